#pragma once

#include "VeskShellCore/platform/ConsentPromptProvider.h"

#include <QPointer>
#include <QWidget>

namespace vesk {

// The application's privacy question: a small window that names the capability and what
// Vesk uses it for, with "Allow" and "Don't Allow". It never blocks the event loop; the
// answer resumes the asker. Closing the window answers nothing and records nothing.
class ConsentDialogPrompt final : public ConsentPromptProvider {
public:
    explicit ConsentDialogPrompt(QWidget* parent = nullptr);

    QCoro::Task<ConsentAnswer> ask(CapabilityKind subject) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace vesk
