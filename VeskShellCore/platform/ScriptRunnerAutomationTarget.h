#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/AutomationTarget.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"

#include <QString>

#include <memory>

namespace vesk {

// A program driven through the script runner. Nothing on Linux guards one program's events
// to another, so the permission answer stands on the user's consent for the subject
// (`mail` or `messages`) in the consent ledger, asked for through the authority.
class ScriptRunnerAutomationTarget final : public AutomationTarget {
public:
    ScriptRunnerAutomationTarget(QString runnerPath, QString programPath, CapabilityKind subject,
                                 std::shared_ptr<PrivacyConsentAuthority> consent);

    // The runner is an executable file and the program exists.
    bool isInstalled() const override;
    // Processes of this user whose executable is the program.
    int runningCount() const override;
    // -600 while the program does not run; else 0 for consent given, -1743 for consent refused
    // or restricted, -1744 otherwise. With `prompt`, an undecided subject is put to the user
    // (from a worker thread: the question needs the authority's thread) and read again.
    std::optional<qint32> permissionStatus(bool prompt) const override;
    // Starts the program detached, by its path alone, never through a shell.
    void launch() const override;

private:
    qint32 consentStatus() const;

    QString m_runnerPath;
    QString m_programPath;
    CapabilityKind m_subject;
    std::shared_ptr<PrivacyConsentAuthority> m_consent;
};

} // namespace vesk
