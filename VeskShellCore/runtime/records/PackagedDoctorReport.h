#pragma once

// The runtime's readiness report: the whole reply of `bootstrap doctor`, and embedded under
// "doctor" in the service status, the initialise reply and the complete-onboarding reply.
//
// Its decoding is lenient: only five top-level keys are required, and any other key that is
// missing or null takes a fixed default. The provider, sign-in, native and onboarding
// sections are strict once present; the Telegram section never is.

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/runtime/records/BootstrapReadinessItems.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vesk {

struct PackagedDoctorReport {
    // Every key may be missing or null; an empty object is the default section.
    struct TelegramStatus {
        bool botTokenPresent = false;
        std::optional<QString> botTokenSource;
        bool allowlistConfigured = false;
        std::optional<QString> allowlistSource;
        bool bootstrapUsernameConfigured = false;
        bool ownerConfigured = false;
        bool ownerBound = false;
        bool groupChatsConfigured = false;
        std::optional<QString> allowedUsername;
        std::optional<QString> allowedUserID;
        QList<QString> allowedChatIDs;
        QList<QString> pendingChatIDs;
        qint64 discoveredChatCount = 0;
        qint64 authorizedChatCount = 0;
        qint64 pendingChatCount = 0;
        std::optional<QString> botUsername;
        std::optional<bool> canReadAllGroupMessages;
        std::optional<QString> liveReachabilityStatus;
        qint64 reachableChatCount = 0;
        qint64 unreachableChatCount = 0;
        std::optional<QString> liveReachabilityError;

        // Written by hand: every key has a default, and two counts default to the lists' sizes.
        static TelegramStatus fromJson(const QJsonValue& value);
        QJsonObject toJson() const;

        auto fields() const
        {
            return std::tie(botTokenPresent, botTokenSource, allowlistConfigured, allowlistSource,
                            bootstrapUsernameConfigured, ownerConfigured, ownerBound, groupChatsConfigured,
                            allowedUsername, allowedUserID, allowedChatIDs, pendingChatIDs, discoveredChatCount,
                            authorizedChatCount, pendingChatCount, botUsername, canReadAllGroupMessages,
                            liveReachabilityStatus, reachableChatCount, unreachableChatCount, liveReachabilityError);
        }
        friend bool operator==(const TelegramStatus& a, const TelegramStatus& b)
        {
            return equivalent(a.fields(), b.fields());
        }
    };

    struct ProviderStatus {
        std::optional<QString> lockedProvider;
        std::optional<QString> providerSource;
        std::optional<QString> apiKeyEnvKey;
        bool apiKeyPresent = false;
        std::optional<QString> apiKeySource;

        VESK_JSON_RECORD(ProviderStatus, lockedProvider, providerSource, apiKeyEnvKey, apiKeyPresent, apiKeySource)
    };

    struct AuthStatus {
        bool tokenPresent = false;
        std::optional<QString> tokenSource;
        std::optional<QString> accountEmail;
        std::optional<QString> baseURL;

        static constexpr auto jsonMembers()
        {
            using T = AuthStatus;
            return std::tuple{json::member(u"tokenPresent", &T::tokenPresent),
                              json::member(u"tokenSource", &T::tokenSource),
                              json::member(u"accountEmail", &T::accountEmail), json::member(u"baseUrl", &T::baseURL)};
        }
        VESK_JSON_KEYED_RECORD(AuthStatus)
    };

    struct NativeStatus {
        QString bridgeDirectory;
        bool bridgeStatePresent = false;
        bool bridgeRunning = false;
        bool bridgeStateFresh = false;
        std::optional<QString> appBundlePath;
        std::optional<QString> executablePath;
        std::optional<qint64> capabilityReportUpdatedAtMs;
        QList<CapabilityKind> requiredCapabilities;
        bool ready = false;
        QList<CapabilityKind> missingCapabilities;
        QList<CapabilityStatus> capabilities;

        VESK_JSON_RECORD(NativeStatus, bridgeDirectory, bridgeStatePresent, bridgeRunning, bridgeStateFresh,
                         appBundlePath, executablePath, capabilityReportUpdatedAtMs, requiredCapabilities, ready,
                         missingCapabilities, capabilities)
    };

    struct OnboardingStatus {
        bool completed = false;
        bool readyToComplete = false;
        QList<BootstrapOnboardingStep> steps;
        QList<BootstrapNextAction> nextActions;

        VESK_JSON_RECORD(OnboardingStatus, completed, readyToComplete, steps, nextActions)
    };

    QString runtimeMode;
    bool ready = false;
    bool settingsPresent = false;
    bool onboardingCompleted = false;
    QString settingsPath;
    QString appSupportDir;
    QMap<QString, BootstrapDirectoryState> directories;
    TelegramStatus telegram;
    ProviderStatus provider;
    AuthStatus auth;
    NativeStatus native;
    QList<BootstrapRequiredPlatformToolState> requiredPlatformTools;
    OnboardingStatus onboarding;
    QList<BootstrapIssue> issues;

    // Every listed tool installed, and its browser ready where it needs one. A tool's
    // `required` flag is not consulted: whatever the runtime lists must be there.
    bool requiredPlatformToolsReady() const;

    // Written by hand: missing sections take defaults, onboarding's from the top-level flag.
    static PackagedDoctorReport fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    auto fields() const
    {
        return std::tie(runtimeMode, ready, settingsPresent, onboardingCompleted, settingsPath, appSupportDir,
                        directories, telegram, provider, auth, native, requiredPlatformTools, onboarding, issues);
    }
    friend bool operator==(const PackagedDoctorReport& a, const PackagedDoctorReport& b)
    {
        return equivalent(a.fields(), b.fields());
    }
};

} // namespace vesk
