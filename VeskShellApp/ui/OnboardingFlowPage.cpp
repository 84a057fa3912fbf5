/*
 * Builds the first-setup page inside a scroll area: a header of the mark and "Set up this Mac",
 * the feedback notices with the "Updated" notice allowed, and the onboarding section. They are
 * stacked from the top and handed to RootPageLayout::fill.
 */
#include "OnboardingFlowPage.h"

#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/RootPageLayout.h"
#include "VeskShellApp/ui/sections/OnboardingSection.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/VeskMark.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

OnboardingFlowPage::OnboardingFlowPage(ShellViewModelInterface& model, QWidget* parent)
    : QScrollArea(parent), m_section(new OnboardingSection(model))
{
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new VeskMark(22));
    header->addWidget(
        new ShellLabel(tr("Set up this Mac"), shellFont(13, QFont::DemiBold), ShellForeground::secondary));
    header->addStretch(1);

    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(28, 24, 28, 32);
    stack->setSpacing(18);
    stack->addLayout(header);
    stack->addWidget(new RootFeedbackNotices(model, true));
    stack->addWidget(m_section);
    // 460 + 2 * 28 = 516, which is the 460-wide content plus the 28 left and right margins set on
    // the stack above.
    RootPageLayout::fill(*this, column, 460 + 2 * 28, Qt::AlignTop);
}

} // namespace vesk
