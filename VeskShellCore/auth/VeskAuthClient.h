#pragma once

#include "VeskShellCore/auth/VeskAuthError.h"
#include "VeskShellCore/base/Json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <optional>
#include <tuple>

class QNetworkAccessManager;

namespace vesk {

struct VeskAuthStartResponse {
    bool ok = false;
    QString status;

    VESK_JSON_RECORD(VeskAuthStartResponse, ok, status)
};

struct VeskAuthRedeemResponse {
    struct RuntimeKey {
        QString id;
        QString label;
        double weeklyLimitUSD = 0;
        QString limitReset;
        QString guardrailID;

        static constexpr auto jsonMembers()
        {
            using T = RuntimeKey;
            return std::tuple{json::member(u"id", &T::id), json::member(u"label", &T::label),
                              json::member(u"weekly_limit_usd", &T::weeklyLimitUSD),
                              json::member(u"limit_reset", &T::limitReset),
                              json::member(u"guardrail_id", &T::guardrailID)};
        }
        VESK_JSON_KEYED_RECORD(RuntimeKey)
    };

    bool ok = false;
    QString accountEmail;
    QString userID;
    QString deviceID;
    QString authToken;
    qint64 authTokenExpiresAt = 0;
    QString openRouterAPIKey;
    QString openRouterKeyHash;
    RuntimeKey runtimeKey;

    static constexpr auto jsonMembers()
    {
        using T = VeskAuthRedeemResponse;
        return std::tuple{json::member(u"ok", &T::ok),
                          json::member(u"account_email", &T::accountEmail),
                          json::member(u"user_id", &T::userID),
                          json::member(u"device_id", &T::deviceID),
                          json::member(u"auth_token", &T::authToken),
                          json::member(u"auth_token_expires_at", &T::authTokenExpiresAt),
                          json::member(u"openrouter_api_key", &T::openRouterAPIKey),
                          json::member(u"openrouter_key_hash", &T::openRouterKeyHash),
                          json::member(u"runtime_key", &T::runtimeKey)};
    }
    VESK_JSON_KEYED_RECORD(VeskAuthRedeemResponse)
};

// The sign-in service: asks it to e-mail a sign-in link, and redeems the link's grant with
// the PKCE verifier for this Mac's credentials. Keeps nothing between calls and logs
// nothing; the values go out exactly as given and the replies come back uninterpreted.
//
// Failures: VeskAuthError for a refused base URL, an HTTP error status or an unreadable
// answer; NetworkError when no HTTP answer arrived at all.
class VeskAuthClient {
public:
    // The build's sign-in service, used when neither a base URL nor VESK_AUTH_BASE_URL is given.
    static QString defaultBaseURL();

    // A given base URL is taken as it is. Otherwise VESK_AUTH_BASE_URL, trimmed, when the
    // variable is present at all (a blank value is refused, not replaced by the default).
    // `network` is the manager requests go out on; none means the process's shared one,
    // which must then be used from the thread that first made a client.
    explicit VeskAuthClient(std::optional<QUrl> baseURL = std::nullopt,
                            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                            QNetworkAccessManager* network = nullptr);

    const QUrl& baseURL() const noexcept { return m_baseURL; }

    // POST /v1/auth/start
    QCoro::Task<VeskAuthStartResponse> requestSignInLink(const QString& email, const QString& installationID,
                                                         const QString& codeChallenge, const QString& clientState,
                                                         const std::optional<QString>& appVersion,
                                                         const QString& platform) const;

    // POST /v1/auth/redeem
    QCoro::Task<VeskAuthRedeemResponse> redeem(const QString& grant, const QString& installationID,
                                               const QString& codeVerifier, const QString& clientState,
                                               const std::optional<QString>& appVersion,
                                               const std::optional<QString>& deviceName) const;

private:
    QUrl endpoint(QStringView path) const;

    QUrl m_baseURL;
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace vesk
