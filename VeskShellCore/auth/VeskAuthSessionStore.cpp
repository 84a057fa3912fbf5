#include "VeskShellCore/auth/VeskAuthSessionStore.h"

#include "VeskShellCore/auth/VeskAuthPKCE.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Two UUIDs back to back in upper case: 72 characters, all within the PKCE verifier alphabet.
QString twoUuids()
{
    const QString first = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return (first + second).toUpper();
}

// Creates the file owner-only before its first write, so the verifier never sits in a
// file others can read, not even between the write and the next permission change.
void createPrivately(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        file.close();
}

// QSettings guards a write with "<file>.lock". A writer killed between creating that file
// and writing its process id into it leaves it empty, and the next write then waits on
// the main thread for it to age (30 s). Our writers hold a lock on the folder for the
// whole write, which the kernel drops when its holder dies; under it, a lock file that
// no living writer holds open can only be a killed writer's, and it goes at once.
class WriterLock {
public:
    explicit WriterLock(const QString& settingsFile)
        : m_folder(::open(QFile::encodeName(QFileInfo(settingsFile).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_folder < 0)
            return;
        while (::flock(m_folder, LOCK_EX) != 0 && errno == EINTR) {}
        // Fails, leaving the file, while a writer holds it.
        QLockFile(settingsFile + QStringLiteral(".lock")).removeStaleLockFile();
    }
    ~WriterLock()
    {
        if (m_folder >= 0)
            ::close(m_folder);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    int m_folder;
};

} // namespace

VeskAuthSessionStore::VeskAuthSessionStore(std::shared_ptr<QSettings> userDefaults, Now now)
    : m_userDefaults(std::move(userDefaults)), m_now(std::move(now))
{}

std::shared_ptr<QSettings> VeskAuthSessionStore::standardUserDefaults()
{
    return std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("ai.velbrin.vesk"));
}

void VeskAuthSessionStore::write(const char* name, const QVariant& value) const
{
    createPrivately(m_userDefaults->fileName());
    const WriterLock lock(m_userDefaults->fileName());
    if (value.isValid())
        m_userDefaults->setValue(key(name), value);
    else
        m_userDefaults->remove(key(name));
    m_userDefaults->sync();
    // The file may have come from elsewhere or been replaced by the write; tighten it every time.
    QFile::setPermissions(m_userDefaults->fileName(), ownerOnly);
}

void VeskAuthSessionStore::remove(const char* name) const
{
    write(name, QVariant());
}

QString VeskAuthSessionStore::installationID() const
{
    const QVariant stored = m_userDefaults->value(key(installationIDKey));
    if (stored.typeId() == QMetaType::QString) {
        const QString trimmed = text::trimmed(stored.toString());
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    write(installationIDKey, created);
    return created;
}

template <class T>
std::optional<T> VeskAuthSessionStore::readRecord(const char* name) const
{
    const QVariant stored = m_userDefaults->value(key(name));
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    try {
        return T::fromJson(json::parse(stored.toByteArray()));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void VeskAuthSessionStore::writeRecord(const char* name, const QJsonObject& json) const
{
    write(name, QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<VeskPendingAuthSession> VeskAuthSessionStore::pendingSession() const
{
    return readRecord<VeskPendingAuthSession>(pendingSessionKey);
}

void VeskAuthSessionStore::persistPendingSession(const VeskPendingAuthSession& session) const
{
    writeRecord(pendingSessionKey, session.toJson());
}

void VeskAuthSessionStore::clearPendingSession() const
{
    remove(pendingSessionKey);
}

std::optional<VeskAuthSignOutTransaction> VeskAuthSessionStore::signOutTransaction() const
{
    return readRecord<VeskAuthSignOutTransaction>(signOutTransactionKey);
}

void VeskAuthSessionStore::persistSignOutTransaction(const VeskAuthSignOutTransaction& transaction) const
{
    writeRecord(signOutTransactionKey, transaction.toJson());
}

void VeskAuthSessionStore::clearSignOutTransaction() const
{
    remove(signOutTransactionKey);
}

std::optional<VeskAuthAssistantResumeIntent> VeskAuthSessionStore::assistantDesiredState() const
{
    return readRecord<VeskAuthAssistantResumeIntent>(assistantDesiredStateKey);
}

void VeskAuthSessionStore::persistAssistantDesiredState(const VeskAuthAssistantResumeIntent& state) const
{
    writeRecord(assistantDesiredStateKey, state.toJson());
}

VeskAuthAssistantResumeIntent VeskAuthSessionStore::seedAssistantDesiredStateIfAbsent(bool installed,
                                                                                      bool running) const
{
    if (auto stored = assistantDesiredState())
        return *stored;
    const VeskAuthAssistantResumeIntent seeded(installed, running);
    persistAssistantDesiredState(seeded);
    return seeded;
}

VeskPreparedAuthRequest VeskAuthSessionStore::prepareSignIn(const QString& email) const
{
    std::optional<VeskAuthAssistantResumeIntent> resumeIntent;
    if (const auto transaction = signOutTransaction())
        resumeIntent = transaction->resumeIntent;
    else
        resumeIntent = assistantDesiredState();

    const QString codeVerifier = twoUuids();
    const QString clientState = twoUuids();
    const VeskPendingAuthSession session{text::trimmed(email).toLower(), codeVerifier, clientState, m_now(),
                                         resumeIntent};
    persistPendingSession(session);
    return {installationID(), session, VeskAuthPKCE::s256CodeChallenge(codeVerifier)};
}

} // namespace vesk
