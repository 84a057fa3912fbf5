#include "VeskShellCore/platform/PrivacyConsentLedger.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr std::array<std::pair<PrivacyConsent, const char16_t*>, 5> consentWords{{
    {PrivacyConsent::notDetermined, u"not_determined"},
    {PrivacyConsent::restricted, u"restricted"},
    {PrivacyConsent::denied, u"denied"},
    {PrivacyConsent::authorized, u"authorized"},
    {PrivacyConsent::writeOnly, u"write_only"},
}};

} // namespace

std::optional<QString> privacyConsentWord(PrivacyConsent consent)
{
    for (const auto& [value, word] : consentWords) {
        if (value == consent)
            return QString::fromUtf16(word);
    }
    return std::nullopt;
}

PrivacyConsent privacyConsentFromWord(const QString& word)
{
    for (const auto& [value, stored] : consentWords) {
        if (word == QStringView(stored))
            return value;
    }
    return PrivacyConsent::unknown;
}

PrivacyConsentLedger::PrivacyConsentLedger(QString path, std::shared_ptr<const FileAccess> files)
    : m_path(std::move(path)), m_files(std::move(files))
{}

QString PrivacyConsentLedger::defaultPath(const QProcessEnvironment& environment)
{
    // The XDG base-directory rules ignore a relative XDG_CONFIG_HOME.
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = accountHomeFolder() + QStringLiteral("/.config");
    return QDir::cleanPath(configHome + QStringLiteral("/vesk/privacy-consent.json"));
}

bool PrivacyConsentLedger::isSubject(CapabilityKind kind)
{
    return kind != CapabilityKind::fullDiskAccess && kind != CapabilityKind::iCloud;
}

QJsonObject PrivacyConsentLedger::trustedEntries() const
{
    const std::optional<FileStatus> status = m_files->status(m_path);
    if (!status || status->ownerId != ::geteuid() || (status->mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    try {
        return QJsonDocument::fromJson(m_files->readAll(m_path)).object();
    } catch (const FileError&) {
        return {};
    }
}

PrivacyConsent PrivacyConsentLedger::consent(CapabilityKind subject) const
{
    if (!isSubject(subject))
        return PrivacyConsent::notDetermined;
    const QJsonValue value = trustedEntries().value(rawValue(subject));
    if (value.isUndefined())
        return PrivacyConsent::notDetermined;
    return value.isString() ? privacyConsentFromWord(value.toString()) : PrivacyConsent::unknown;
}

void PrivacyConsentLedger::record(CapabilityKind subject, PrivacyConsent consent) const
{
    const std::optional<QString> word = privacyConsentWord(consent);
    if (!isSubject(subject) || !word)
        throw Error(QStringLiteral("The privacy consent ledger does not record %1 for %2.")
                        .arg(word.value_or(QStringLiteral("an unknown consent")), rawValue(subject)));
    QJsonObject entries = trustedEntries();
    entries.insert(rawValue(subject), *word);
    const QString folder = QFileInfo(m_path).absolutePath();
    makeFolder(folder, 0700);
    // A folder made by an earlier version, or by hand, is closed to others too.
    const std::optional<FileStatus> folderStatus = m_files->status(folder);
    if (folderStatus && folderStatus->ownerId == ::geteuid() && (folderStatus->mode & 0077) != 0)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    writeFileAtomically(m_path, QJsonDocument(entries).toJson(QJsonDocument::Indented), 0600);
}

} // namespace vesk
