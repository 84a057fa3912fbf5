#pragma once

#include <QScrollArea>

namespace vesk {

class OnboardingSection;
class ShellViewModelInterface;

// The first setup, before the dashboard: "Set up this Mac", the notices and the setup
// forms, in a column at most 460 wide from the top of the window.
class OnboardingFlowPage : public QScrollArea {
    Q_OBJECT

public:
    explicit OnboardingFlowPage(ShellViewModelInterface& model, QWidget* parent = nullptr);

    OnboardingSection* section() const { return m_section; }

private:
    OnboardingSection* m_section;
};

} // namespace vesk
