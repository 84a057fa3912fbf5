/*
 * Reads and writes the privacy consent ledger, a JSON object that maps each subject's raw value to
 * a consent word. read is the single gatekeeper: it checks the owner, type and permissions of the
 * folder and the file, opens the file without following links, and parses it, returning either
 * entries or a reason for distrust. consent and distrust are thin views over a fresh read. record
 * rereads under a folder lock, merges one entry and rewrites the whole file. consentWords is the
 * one table both conversion functions scan, so a word added there is both written and read.
 */
#include "VeskShellCore/platform/PrivacyConsentLedger.h"

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/AccountHome.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/FileLock.h"
#include "VeskShellCore/system/RegularFile.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// A ledger holds a word for each of a dozen subjects; no real one comes near this.
constexpr qint64 maxLedgerBytes = 1024 * 1024;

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
    // Only unknown has no row, so it is the one consent that yields no word and makes record
    // throw.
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

PrivacyConsentLedger::Reading PrivacyConsentLedger::read() const
{
    const auto untrusted = [this](const QString& reason) {
        return Reading{{}, QStringLiteral("Vesk does not trust the privacy consent file %1: %2.").arg(m_path, reason)};
    };
    // Both folder and file must be owned by the effective user id; the mask 022 tests the
    // group-write and other-write bits.
    const uid_t self = ::geteuid();
    const QString folder = QFileInfo(m_path).absolutePath();
    const std::optional<FileStatus> folderStatus = m_files->linkStatus(folder);
    // When linkStatus gives nothing, the reading is empty with no distrust, the same as a missing
    // ledger.
    if (!folderStatus)
        return {};
    if (folderStatus->type != S_IFDIR || folderStatus->ownerId != self || (folderStatus->mode & 022) != 0)
        return untrusted(QStringLiteral("its folder is not a folder of this account's that only it can change"));
    const std::optional<FileStatus> status = m_files->linkStatus(m_path);
    if (!status)
        return {};
    if (status->type == S_IFLNK)
        return untrusted(QStringLiteral("it is a link"));
    if (status->type != S_IFREG)
        return untrusted(QStringLiteral("it is not a regular file"));
    if (status->ownerId != self)
        return untrusted(QStringLiteral("another account owns it"));
    if ((status->mode & 022) != 0)
        return untrusted(QStringLiteral("other accounts may change it"));
    QByteArray bytes;
    try {
        // Not through a link planted after the check above.
        const UniqueFd file(
            ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file)
            throw FileError(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        requireRegularFile(file.get(), m_path, maxLedgerBytes);
        bytes = readToEnd(file.get(), m_path, maxLedgerBytes);
    } catch (const FileError& error) {
        // Any FileError on open or read, including a file removed between the check and the open,
        // becomes distrust, so record refuses to write over it.
        return Reading{{}, QStringLiteral("Vesk does not trust the privacy consent file: ") + error.description() + u'.'};
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Bytes that fail to parse, and valid JSON that is an array or a scalar, both end here.
    if (!document.isObject())
        return untrusted(QStringLiteral("it does not hold a JSON object"));
    return {document.object(), std::nullopt};
}

std::optional<QString> PrivacyConsentLedger::distrust() const
{
    return read().distrust;
}

PrivacyConsent PrivacyConsentLedger::consent(CapabilityKind subject) const
{
    if (!isSubject(subject))
        return PrivacyConsent::notDetermined;
    const QJsonValue value = read().entries.value(rawValue(subject));
    if (value.isUndefined())
        return PrivacyConsent::notDetermined;
    // A key whose value is a number, a boolean, an object or null reads as unknown rather than as
    // absent; for example, a value of true gives unknown.
    return value.isString() ? privacyConsentFromWord(value.toString()) : PrivacyConsent::unknown;
}

void PrivacyConsentLedger::record(CapabilityKind subject, PrivacyConsent consent) const
{
    const std::optional<QString> word = privacyConsentWord(consent);
    if (!isSubject(subject) || !word)
        throw Error(QStringLiteral("The privacy consent ledger does not record %1 for %2.")
                        .arg(word.value_or(QStringLiteral("an unknown consent")), rawValue(subject)));
    const QString folder = QFileInfo(m_path).absolutePath();
    makeFolder(folder, 0700);
    // Checked before the lock too: a folder that is not ours is not locked, as its lock would
    // guard nothing.
    Reading current = read();
    std::optional<FileLock> lock;
    if (!current.distrust) {
        lock.emplace(folder, FileLock::Links::refuse);
        // Read again under the lock: another writer may have changed the file after the first
        // read, and merging into the stale copy would lose its answer.
        current = read();
    }
    if (current.distrust) {
        ShellDebugLogger::log(QStringLiteral("privacy-consent-ledger event=record-refused subject=") + rawValue(subject)
                              + QStringLiteral(" reason=") + *current.distrust);
        throw Error(*current.distrust + QStringLiteral(" The choice was not saved; the file was left as it is."));
    }
    // insert replaces any earlier word for this subject and keeps every other key as read,
    // including keys this program does not know.
    current.entries.insert(rawValue(subject), *word);
    // A folder made by an earlier version, or by hand, is closed to others too.
    const std::optional<FileStatus> folderStatus = m_files->linkStatus(folder);
    // The mask 0077 is stricter than read's 022 test: it also clears the read and execute bits for
    // group and others.
    if (folderStatus && (folderStatus->mode & 0077) != 0)
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    writeFileAtomically(m_path, QJsonDocument(current.entries).toJson(QJsonDocument::Indented), 0600);
}

} // namespace vesk
