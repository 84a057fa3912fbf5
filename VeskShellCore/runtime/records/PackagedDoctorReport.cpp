/*
 * Decodes and encodes the readiness report and its Telegram section by hand, and judges whether
 * the listed platform tools are ready. The top-level decoder reads five keys as required and gives
 * every other key a default; the onboarding default copies the top-level flag, which is why that
 * flag is read first. The Telegram decoder reads each key with a default, and two of its counts
 * fall back to the sizes of lists read before them. The writers put back every field under the key
 * it was read from, so a count kept apart from its list stays so.
 */
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"

#include <algorithm>

namespace vesk {

using TelegramStatus = PackagedDoctorReport::TelegramStatus;
using ProviderStatus = PackagedDoctorReport::ProviderStatus;
using AuthStatus = PackagedDoctorReport::AuthStatus;
using NativeStatus = PackagedDoctorReport::NativeStatus;
using OnboardingStatus = PackagedDoctorReport::OnboardingStatus;

TelegramStatus TelegramStatus::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    TelegramStatus status;
    status.botTokenPresent = reader.value<bool>(u"botTokenPresent", false);
    status.botTokenSource = reader.optional<QString>(u"botTokenSource");
    status.allowlistConfigured = reader.value<bool>(u"allowlistConfigured", false);
    status.allowlistSource = reader.optional<QString>(u"allowlistSource");
    status.bootstrapUsernameConfigured = reader.value<bool>(u"bootstrapUsernameConfigured", false);
    status.ownerConfigured = reader.value<bool>(u"ownerConfigured", false);
    status.ownerBound = reader.value<bool>(u"ownerBound", false);
    status.groupChatsConfigured = reader.value<bool>(u"groupChatsConfigured", false);
    status.allowedUsername = reader.optional<QString>(u"allowedUsername");
    // The JSON key is "allowedUserId"; only the field's name spells "ID", and the writer uses the
    // same key.
    status.allowedUserID = reader.optional<QString>(u"allowedUserId");
    status.allowedChatIDs = reader.value<QList<QString>>(u"allowedChatIds", {});
    status.pendingChatIDs = reader.value<QList<QString>>(u"pendingChatIds", {});
    // This count has no list to fall back on, so a missing value reads as 0.
    status.discoveredChatCount = reader.value<qint64>(u"discoveredChatCount", 0);
    // A missing count is taken from its list; a count that is sent is kept as it is, even
    // when it disagrees with the list.
    status.authorizedChatCount = reader.value<qint64>(u"authorizedChatCount", status.allowedChatIDs.size());
    // Must follow the list reads above, or the defaults would see empty lists and give 0.
    // {"pendingChatIds":["a","b"]} gives 2; adding "pendingChatCount":5 keeps 5.
    status.pendingChatCount = reader.value<qint64>(u"pendingChatCount", status.pendingChatIDs.size());
    status.botUsername = reader.optional<QString>(u"botUsername");
    // Kept optional, unlike the flags above, so an absent value stays apart from false.
    status.canReadAllGroupMessages = reader.optional<bool>(u"canReadAllGroupMessages");
    status.liveReachabilityStatus = reader.optional<QString>(u"liveReachabilityStatus");
    // Neither reachability count has a list behind it; each missing one reads as 0.
    status.reachableChatCount = reader.value<qint64>(u"reachableChatCount", 0);
    status.unreachableChatCount = reader.value<qint64>(u"unreachableChatCount", 0);
    status.liveReachabilityError = reader.optional<QString>(u"liveReachabilityError");
    return status;
}

QJsonObject TelegramStatus::toJson() const
{
    // Counts are written as held, so one that disagreed with its list on input is written back
    // unchanged.
    return json::ObjectWriter()
        .set(QStringLiteral("botTokenPresent"), botTokenPresent)
        .set(QStringLiteral("botTokenSource"), botTokenSource)
        .set(QStringLiteral("allowlistConfigured"), allowlistConfigured)
        .set(QStringLiteral("allowlistSource"), allowlistSource)
        .set(QStringLiteral("bootstrapUsernameConfigured"), bootstrapUsernameConfigured)
        .set(QStringLiteral("ownerConfigured"), ownerConfigured)
        .set(QStringLiteral("ownerBound"), ownerBound)
        .set(QStringLiteral("groupChatsConfigured"), groupChatsConfigured)
        .set(QStringLiteral("allowedUsername"), allowedUsername)
        .set(QStringLiteral("allowedUserId"), allowedUserID)
        .set(QStringLiteral("allowedChatIds"), allowedChatIDs)
        .set(QStringLiteral("pendingChatIds"), pendingChatIDs)
        .set(QStringLiteral("discoveredChatCount"), discoveredChatCount)
        .set(QStringLiteral("authorizedChatCount"), authorizedChatCount)
        .set(QStringLiteral("pendingChatCount"), pendingChatCount)
        .set(QStringLiteral("botUsername"), botUsername)
        .set(QStringLiteral("canReadAllGroupMessages"), canReadAllGroupMessages)
        .set(QStringLiteral("liveReachabilityStatus"), liveReachabilityStatus)
        .set(QStringLiteral("reachableChatCount"), reachableChatCount)
        .set(QStringLiteral("unreachableChatCount"), unreachableChatCount)
        .set(QStringLiteral("liveReachabilityError"), liveReachabilityError)
        .object();
}

bool PackagedDoctorReport::requiredPlatformToolsReady() const
{
    // An empty tool list gives true, since `all_of` holds on no elements.
    return std::all_of(requiredPlatformTools.begin(), requiredPlatformTools.end(), [](const auto& tool) {
        // A tool with browserRequired true, installed true and browserReady absent is not ready,
        // because the absent value counts as false.
        return tool.installed && (!tool.browserRequired || tool.browserReady.value_or(false));
    });
}

// Keys are read in a fixed order, so a reply failing on several keys always names the same
// one; the onboarding flag comes first because the default onboarding section copies it.
PackagedDoctorReport PackagedDoctorReport::fromJson(const QJsonValue& value)
{
    const json::ObjectReader reader(value);
    PackagedDoctorReport report;
    report.onboardingCompleted = reader.required<bool>(u"onboardingCompleted");
    report.runtimeMode = reader.required<QString>(u"runtimeMode");
    report.ready = reader.required<bool>(u"ready");
    // `settingsPresent` is the one top-level flag with a default; a missing value reads as false.
    report.settingsPresent = reader.value<bool>(u"settingsPresent", false);
    report.settingsPath = reader.required<QString>(u"settingsPath");
    report.appSupportDir = reader.required<QString>(u"appSupportDir");
    report.directories = reader.value<QMap<QString, BootstrapDirectoryState>>(u"directories", {});
    report.telegram = reader.value<TelegramStatus>(u"telegram", {});
    report.provider = reader.value<ProviderStatus>(u"provider", {});
    report.auth = reader.value<AuthStatus>(u"auth", {});
    report.native = reader.value<NativeStatus>(u"native", {});
    report.requiredPlatformTools
        = reader.value<QList<BootstrapRequiredPlatformToolState>>(u"requiredPlatformTools", {});
    // With "onboardingCompleted":true and no "onboarding" key, the section reads completed true,
    // readyToComplete false and no steps. A present "onboarding" object keeps its own `completed`,
    // even when it disagrees with the top-level flag.
    OnboardingStatus defaultOnboarding;
    defaultOnboarding.completed = report.onboardingCompleted;
    report.onboarding = reader.value<OnboardingStatus>(u"onboarding", defaultOnboarding);
    report.issues = reader.value<QList<BootstrapIssue>>(u"issues", {});
    return report;
}

QJsonObject PackagedDoctorReport::toJson() const
{
    // Every top-level field is written, defaults included, so a report decoded from only its five
    // required keys is written back with all of its sections.
    return json::ObjectWriter()
        .set(QStringLiteral("runtimeMode"), runtimeMode)
        .set(QStringLiteral("ready"), ready)
        .set(QStringLiteral("settingsPresent"), settingsPresent)
        .set(QStringLiteral("onboardingCompleted"), onboardingCompleted)
        .set(QStringLiteral("settingsPath"), settingsPath)
        .set(QStringLiteral("appSupportDir"), appSupportDir)
        .set(QStringLiteral("directories"), directories)
        .set(QStringLiteral("telegram"), telegram)
        .set(QStringLiteral("provider"), provider)
        .set(QStringLiteral("auth"), auth)
        .set(QStringLiteral("native"), native)
        .set(QStringLiteral("requiredPlatformTools"), requiredPlatformTools)
        .set(QStringLiteral("onboarding"), onboarding)
        .set(QStringLiteral("issues"), issues)
        .object();
}

} // namespace vesk
