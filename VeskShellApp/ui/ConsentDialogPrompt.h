#pragma once

#include "VeskShellCore/platform/ConsentPromptProvider.h"

#include <QPointer>
#include <QWidget>

namespace vesk {

// The application's privacy question: a small window that names the capability and what
// Vesk uses it for, with "Allow" and "Don't Allow". It never blocks the event loop; the
// answer resumes the asker, whichever way the question ends, and exactly once: "Allow"
// allows; "Don't Allow" and Escape refuse; closing the window, destroying it or its parent,
// and quitting the application answer nothing (nothing is recorded, so it is asked again).
class ConsentDialogPrompt final : public ConsentPromptProvider {
public:
    explicit ConsentDialogPrompt(QWidget* parent = nullptr);

    QCoro::Task<ConsentAnswer> ask(CapabilityKind subject) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace vesk
