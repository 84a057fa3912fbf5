#pragma once

#include "VeskShellApp/update/AppUpdateLifecycle.h"

#include <QWidget>

class QPushButton;

namespace vesk {

class PrimaryButton;
class ShellLabel;
class ShellProgressBar;
class ShellSpinner;
class ShellSymbolLabel;
class ShellViewModelInterface;

// The Home section's row for the application's own update: a symbol and headline by
// stage, the explanation, progress while a step runs, and the one action the stage offers
// ("Allow" and "Not now" while asking whether to check automatically).
class AppUpdateAttentionRow : public QWidget {
    Q_OBJECT

public:
    explicit AppUpdateAttentionRow(ShellViewModelInterface& model, QWidget* parent = nullptr);

    static QString statusSymbol(AppUpdateLifecycleStage stage);
    // Whether the stage offers the view model's primary update action as a button.
    static bool shouldShowPrimaryAction(const ShellViewModelInterface& model);

    ShellSymbolLabel* symbol() const { return m_symbol; }
    // The indicator showing, if any: the spinner without a measure, else the bar.
    QWidget* progressIndicator() const;
    PrimaryButton* primaryButton() const { return m_primary; }
    PrimaryButton* allowButton() const { return m_allow; }
    QPushButton* notNowButton() const { return m_notNow; }

private:
    void refresh();
    void answerNotNow();

    ShellViewModelInterface& m_model;
    ShellSymbolLabel* m_symbol;
    ShellLabel* m_title;
    ShellLabel* m_detail;
    ShellSpinner* m_spinner;
    ShellProgressBar* m_bar;
    QWidget* m_permissionRow;
    PrimaryButton* m_allow;
    QPushButton* m_notNow;
    QWidget* m_primaryRow;
    PrimaryButton* m_primary;
};

} // namespace vesk
