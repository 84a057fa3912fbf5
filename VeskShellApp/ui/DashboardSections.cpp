#include "DashboardSections.h"

#include "VeskShellApp/ui/sections/OnboardingSection.h"
#include "VeskShellApp/ui/sections/OverviewSection.h"

namespace vesk {

QList<ShellSection> DashboardSections::sidebarSections()
{
    return {ShellSection::overview};
}

QString DashboardSections::symbol(ShellSection section)
{
    switch (section) {
    case ShellSection::overview: return QStringLiteral("house");
    case ShellSection::permissions: return QStringLiteral("hand.raised");
    case ShellSection::telegram: return QStringLiteral("paperplane");
    case ShellSection::onboarding: return QStringLiteral("person.crop.circle.badge.checkmark");
    case ShellSection::memories: return QStringLiteral("book.closed");
    }
    return {};
}

QWidget* DashboardSections::makeView(ShellSection section, ShellViewModelInterface& model,
                                     ShellCapabilityManaging& capabilities)
{
    Q_UNUSED(capabilities);
    switch (section) {
    case ShellSection::overview: return new OverviewSection(model);
    case ShellSection::onboarding: return new OnboardingSection(model);
    case ShellSection::permissions:
    case ShellSection::telegram:
    case ShellSection::memories: return nullptr;
    }
    return nullptr;
}

} // namespace vesk
