/*
 * Reports on and launches a program driven through a script runner, answering permission questions
 * from the consent authority. runningCount scans /proc for this user's processes whose exe link
 * resolves to the program. permissionStatus uses that count to report unreachable, optionally
 * prompts, then maps the consent through consentStatus.
 */
#include "VeskShellCore/platform/ScriptRunnerAutomationTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

using namespace automationStatus;

ScriptRunnerAutomationTarget::ScriptRunnerAutomationTarget(QString runnerPath, QString programPath,
                                                           CapabilityKind subject,
                                                           std::shared_ptr<PrivacyConsentAuthority> consent)
    : m_runnerPath(std::move(runnerPath)),
      m_programPath(std::move(programPath)),
      m_subject(subject),
      m_consent(std::move(consent))
{}

bool ScriptRunnerAutomationTarget::isInstalled() const
{
    const QFileInfo runner(m_runnerPath);
    return runner.isFile() && runner.isExecutable() && QFileInfo::exists(m_programPath);
}

int ScriptRunnerAutomationTarget::runningCount() const
{
    // canonicalFilePath is empty when the program does not exist, so the count is zero; resolving
    // links here lets the path match the resolved targets of /proc exe links.
    const QString program = QFileInfo(m_programPath).canonicalFilePath();
    if (program.isEmpty())
        return 0;
    const uid_t self = getuid();
    int count = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool isNumber = false;
        pid.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        const QByteArray folder = QByteArrayLiteral("/proc/") + pid.toLatin1();
        struct stat status {};
        // Only processes of this real user id count; a stat failure, such as a process that exited
        // during the scan, is skipped.
        if (::stat(folder.constData(), &status) != 0 || status.st_uid != self)
            continue;
        if (QFileInfo(QString::fromLatin1(folder + "/exe")).symLinkTarget() == program)
            ++count;
    }
    return count;
}

qint32 ScriptRunnerAutomationTarget::consentStatus() const
{
    switch (m_consent->status(m_subject)) {
    case PrivacyConsent::authorized: return allowed;
    case PrivacyConsent::denied:
    case PrivacyConsent::restricted: return refused;
    // notDetermined, writeOnly and unknown all land here.
    default: return notAsked;
    }
}

std::optional<qint32> ScriptRunnerAutomationTarget::permissionStatus(bool prompt) const
{
    if (runningCount() == 0)
        return unreachable;
    // The blocking answer is discarded; consentStatus reads the status again, which also covers a
    // quit that ended the wait.
    if (prompt && m_consent->status(m_subject) == PrivacyConsent::notDetermined)
        m_consent->requestAccessBlocking(m_subject);
    return consentStatus();
}

void ScriptRunnerAutomationTarget::launch() const
{
    QProcess::startDetached(m_programPath, {});
}

} // namespace vesk
