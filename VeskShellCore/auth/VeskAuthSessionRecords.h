#pragma once

// The values that carry a sign-in and a sign-out across restarts of the application. They
// live in user defaults as compact JSON with camel-case keys; `createdAt` is written as the
// seconds since 2001-01-01 00:00:00 UTC, the form earlier builds stored and still read.

#include "VeskShellCore/base/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

// The state of the background assistant to restore once a sign-in or sign-out is over.
struct VeskAuthAssistantResumeIntent {
    bool wasInstalled = false;
    bool wasRunning = false;

    VeskAuthAssistantResumeIntent() = default;
    // A running assistant always counts as installed. Decoding keeps what was written.
    VeskAuthAssistantResumeIntent(bool wasInstalled, bool wasRunning)
        : wasInstalled(wasInstalled || wasRunning), wasRunning(wasRunning)
    {}

    VESK_JSON_RECORD(VeskAuthAssistantResumeIntent, wasInstalled, wasRunning)
};

enum class VeskAuthSignOutPhase {
    stopping,
    assistantStopped,
    signedOut,
};

template <>
struct EnumStrings<VeskAuthSignOutPhase> {
    static constexpr std::string_view typeName = "VeskAuthSignOutPhase";
    static constexpr std::array<std::pair<VeskAuthSignOutPhase, std::string_view>, 3> entries{{
        {VeskAuthSignOutPhase::stopping, "stopping"},
        {VeskAuthSignOutPhase::assistantStopped, "assistant_stopped"},
        {VeskAuthSignOutPhase::signedOut, "signed_out"},
    }};
};

// A sign-out in progress.
struct VeskAuthSignOutTransaction {
    VeskAuthAssistantResumeIntent resumeIntent;
    VeskAuthSignOutPhase phase = VeskAuthSignOutPhase::stopping;

    VESK_JSON_RECORD(VeskAuthSignOutTransaction, resumeIntent, phase)
};

// A sign-in link has been requested and not yet redeemed.
struct VeskPendingAuthSession {
    QString email;
    QString codeVerifier;
    QString clientState;
    QDateTime createdAt;
    std::optional<VeskAuthAssistantResumeIntent> assistantResumeIntent;

    static constexpr auto jsonMembers()
    {
        using T = VeskPendingAuthSession;
        return std::tuple{json::member(u"email", &T::email), json::member(u"codeVerifier", &T::codeVerifier),
                          json::member(u"clientState", &T::clientState),
                          json::member<ReferenceSeconds>(u"createdAt", &T::createdAt),
                          json::member(u"assistantResumeIntent", &T::assistantResumeIntent)};
    }
    VESK_JSON_KEYED_RECORD(VeskPendingAuthSession)

private:
    // A date as the seconds since 2001-01-01 00:00:00 UTC.
    struct ReferenceSeconds {
        static QDateTime decode(const QJsonValue& value);
        static QJsonValue encode(const QDateTime& date);
    };
};

// What one sign-in link request sends; never stored as such.
struct VeskPreparedAuthRequest {
    QString installationID;
    VeskPendingAuthSession pendingSession;
    QString codeChallenge;

    auto fields() const { return std::tie(installationID, pendingSession, codeChallenge); }
    friend bool operator==(const VeskPreparedAuthRequest& a, const VeskPreparedAuthRequest& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
