#pragma once

#include "VeskShellCore/auth/VeskAuthSessionRecords.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// What the sign-in flow keeps in user defaults across restarts: the installation id, the
// pending sign-in (whose PKCE verifier must stay on this Mac), a sign-out in progress and
// the assistant's desired state. Caches nothing; never throws. A record that no longer
// decodes reads as absent and is left where it is until overwritten or cleared.
//
// The defaults file holds the code verifier, so it is kept readable by its owner only.
class VeskAuthSessionStore {
public:
    using Now = std::function<QDateTime()>;

    static constexpr const char* installationIDKey = "ai.velbrin.vesk.auth.installation-id";
    static constexpr const char* pendingSessionKey = "ai.velbrin.vesk.auth.pending-session";
    static constexpr const char* signOutTransactionKey = "ai.velbrin.vesk.auth.sign-out-transaction";
    static constexpr const char* assistantDesiredStateKey = "ai.velbrin.vesk.assistant-desired-state";

    explicit VeskAuthSessionStore(std::shared_ptr<QSettings> userDefaults = standardUserDefaults(),
                                  Now now = &QDateTime::currentDateTimeUtc);

    // The application's own defaults domain, named after its bundle identifier.
    static std::shared_ptr<QSettings> standardUserDefaults();

    // Created (a random lower-case UUID) and stored on first use.
    QString installationID() const;

    std::optional<VeskPendingAuthSession> pendingSession() const;
    void persistPendingSession(const VeskPendingAuthSession& session) const;
    void clearPendingSession() const;

    std::optional<VeskAuthSignOutTransaction> signOutTransaction() const;
    void persistSignOutTransaction(const VeskAuthSignOutTransaction& transaction) const;
    void clearSignOutTransaction() const;

    std::optional<VeskAuthAssistantResumeIntent> assistantDesiredState() const;
    void persistAssistantDesiredState(const VeskAuthAssistantResumeIntent& state) const;
    // The stored desired state, or one made from the flags and stored when there is none.
    VeskAuthAssistantResumeIntent seedAssistantDesiredStateIfAbsent(bool installed, bool running) const;

    // Makes a fresh verifier and client state, stores the pending session (replacing any
    // earlier one) and returns what the link request sends.
    VeskPreparedAuthRequest prepareSignIn(const QString& email) const;

private:
    template <class T>
    std::optional<T> readRecord(const char* key) const;
    void writeRecord(const char* key, const QJsonObject& json) const;
    void remove(const char* key) const;
    void write(const char* key, const QVariant& value) const;

    std::shared_ptr<QSettings> m_userDefaults;
    Now m_now;
};

} // namespace vesk
