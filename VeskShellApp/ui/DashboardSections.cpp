/*
 * Maps each dashboard section to its sidebar order, a symbol name string and a newly built section
 * view; callers own the views returned.
 */
#include "VeskShellApp/ui/DashboardSections.h"

#include "VeskShellApp/ui/sections/MemoriesSection.h"
#include "VeskShellApp/ui/sections/OnboardingSection.h"
#include "VeskShellApp/ui/sections/OverviewSection.h"
#include "VeskShellApp/ui/sections/PermissionsSection.h"
#include "VeskShellApp/ui/sections/TelegramSection.h"

namespace vesk {

QList<ShellSection> DashboardSections::sidebarSections()
{
    // Onboarding is left out, so it has a symbol and a view but no sidebar row.
    return {ShellSection::overview, ShellSection::permissions, ShellSection::telegram, ShellSection::memories};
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
    // A value outside the enum's cases gets an empty name.
    return {};
}

QWidget* DashboardSections::makeView(ShellSection section, ShellViewModelInterface& model,
                                     ShellCapabilityManaging& capabilities)
{
    switch (section) {
    case ShellSection::overview: return new OverviewSection(model);
    case ShellSection::permissions: return new PermissionsSection(model, capabilities);
    case ShellSection::telegram: return new TelegramSection(model);
    case ShellSection::onboarding: return new OnboardingSection(model);
    case ShellSection::memories: return new MemoriesSection(model);
    }
    // Here the same fallback gives the caller null, which ContentColumn's showSection checks
    // before adding a view.
    return nullptr;
}

} // namespace vesk
