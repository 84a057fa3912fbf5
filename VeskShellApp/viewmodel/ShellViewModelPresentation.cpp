// What the window reads of the view model: page texts, tones and flags, each computed from
// the published state on every read.

#include "VeskShellApp/viewmodel/ShellViewModel.h"
#include "VeskShellCore/base/Text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk {

namespace {

using Stage = AppUpdateLifecycleStage;

// "Vesk " + version, the name of a release in the update card.
QString vesk(const QString& version)
{
    return QStringLiteral("Vesk ") + version;
}

// Each word begins upper case, the rest lower case; words are separated by white space,
// which stays as it was.
QString capitalisedWords(const QString& text)
{
    // Upper-cases the first character after any white space and lower-cases the rest; "beta
    // build" becomes "Beta  Build" and "NIGHTLY" becomes "Nightly", with the double space kept.
    QString result;
    // The result has exactly the input's length, so one reservation covers it.
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar character : text) {
        if (character.isSpace()) {
            result.append(character);
            wordStart = true;
            continue;
        }
        result.append(wordStart ? character.toUpper() : character.toLower());
        wordStart = false;
    }
    return result;
}

// An offered update wins over the installed release's manifest; a Current state without a manifest
// gives null. The pointer points into state and is valid only while state lives.
const AppReleaseManifest* offeredOrCurrentManifest(const AppReleaseCheckState& state)
{
    if (const auto* available = state.as<AppReleaseCheckState::Available>())
        return &available->update.manifest;
    if (const auto* current = state.as<AppReleaseCheckState::Current>(); current && current->manifest)
        return &*current->manifest;
    return nullptr;
}

std::optional<QUrl> releaseNotesOf(const AppReleaseCheckState& state)
{
    const AppReleaseManifest* manifest = offeredOrCurrentManifest(state);
    // No manifest or no notes address gives no URL; otherwise whatever parseReleaseURL makes of
    // the stored text is passed on.
    if (!manifest || !manifest->releaseNotesURL)
        return std::nullopt;
    return parseReleaseURL(*manifest->releaseNotesURL);
}

// The sidebar footer's label and the Home row's state, which say the same thing at two lengths.
std::pair<QString, QString> assistantStatusTexts(std::optional<AssistantActivityKind> activity,
                                                 std::optional<AssistantRecoveryAction> action, int failures)
{
    // A running activity outranks any recovery action, and both texts are the same.
    if (activity) {
        QString text;
        switch (*activity) {
        case AssistantActivityKind::installing: text = QStringLiteral("Installing assistant…"); break;
        case AssistantActivityKind::starting: text = QStringLiteral("Starting assistant…"); break;
        case AssistantActivityKind::stopping: text = QStringLiteral("Stopping assistant…"); break;
        case AssistantActivityKind::restarting: text = QStringLiteral("Restarting assistant…"); break;
        case AssistantActivityKind::removing: text = QStringLiteral("Removing assistant…"); break;
        }
        return {text, text};
    }
    // No activity and no recovery action means the assistant is taken to be running.
    if (!action)
        return {QStringLiteral("Assistant running"), QStringLiteral("Running")};
    switch (*action) {
    case AssistantRecoveryAction::install:
        return {QStringLiteral("Assistant not installed"), QStringLiteral("Not installed")};
    case AssistantRecoveryAction::start: return {QStringLiteral("Assistant stopped"), QStringLiteral("Stopped")};
    case AssistantRecoveryAction::retryUpdate:
        // With no failed reconciliation yet the update reads as still finishing; from the first
        // failure on it reads as needing a retry, so 0 failures gives "Finishing update" and 1
        // gives "Update needs retry".
        if (failures < 1)
            return {QStringLiteral("Finishing Assistant update"), QStringLiteral("Finishing update")};
        return {QStringLiteral("Assistant update needs retry"), QStringLiteral("Update needs retry")};
    case AssistantRecoveryAction::checkStatus:
        return {QStringLiteral("Assistant status unavailable"), QStringLiteral("Status unavailable")};
    }
    Q_UNREACHABLE();
    return {};
}

// Starts with a space because it is appended directly after a full sentence in
// telegramSetupSummary.
const QString privacyNote = QStringLiteral(
    " Telegram group privacy is still on for this bot, so plain group messages may not reach Vesk until you disable "
    "Group Privacy in BotFather.");

} // namespace

// The assistant's status lines.

QString ShellViewModel::assistantStatusLabel() const
{
    // Same computation as assistantOverviewState; this takes the long form of the pair.
    return assistantStatusTexts(m_assistantActivity, assistantRecoveryAction(), m_runtimeReconciliationFailureCount)
        .first;
}

QString ShellViewModel::assistantOverviewState() const
{
    return assistantStatusTexts(m_assistantActivity, assistantRecoveryAction(), m_runtimeReconciliationFailureCount)
        .second;
}

QString ShellViewModel::assistantPresenceTooltip() const
{
    // With no account email the tooltip is just the version line.
    const QString account = accountEmailLabel();
    if (account.isEmpty())
        return sidebarVersionLabel();
    return QStringLiteral("Signed in as ") + account + QStringLiteral(" · ") + sidebarVersionLabel();
}

QString ShellViewModel::sidebarVersionLabel() const
{
    const AppReleaseMetadata& metadata = m_appReleaseMetadata;
    // Only the "stable" channel reads as "Version 1.2 (345)"; a "beta" channel reads as "Beta ·
    // 1.2 (345)".
    const QString prefix = metadata.channel == u"stable" ? QStringLiteral("Version ")
                                                         : capitalisedWords(metadata.channel) + QStringLiteral(" · ");
    return prefix + metadata.shortVersion + QStringLiteral(" (") + metadata.buildVersion + u')';
}

QString ShellViewModel::detailResetKey() const
{
    // The key changes whenever what the selected section shows changes. The section's raw value
    // comes first and the parts are joined with '|', so the same facts in two sections give
    // different keys.
    QStringList key{rawValue(m_selectedSection)};
    switch (m_selectedSection) {
    case ShellSection::overview:
        // Overview reacts to liveness, service readiness and the Telegram setup text; the last
        // part is a fixed word.
        key << (m_assistantLiveness == VeskAssistantLiveness::running ? QStringLiteral("running")
                                                                      : QStringLiteral("stopped"))
            << (m_serviceStatus && m_serviceStatus->ready ? QStringLiteral("healthy") : QStringLiteral("attention"))
            << telegramSetupState() << QStringLiteral("On demand");
        break;
    case ShellSection::permissions: {
        QStringList entries;
        // Follows permissionStatuses' order, so the key changes when a kind's state changes or
        // when a kind appears or disappears.
        for (const CapabilityStatus& status : permissionStatuses())
            entries << rawValue(status.kind) + u':' + rawValue(status.state);
        key << entries.join(u',');
        break;
    }
    case ShellSection::telegram:
        key << telegramSetupState()
            << (telegramReady() ? QStringLiteral("telegram-ready") : QStringLiteral("telegram-missing"))
            << (m_doctor && m_doctor->telegram.ownerBound ? QStringLiteral("owner-bound")
                                                          : QStringLiteral("owner-needed"))
            << QString::number(m_doctor ? m_doctor->telegram.authorizedChatCount : 0);
        break;
    case ShellSection::onboarding:
        // A new secret-field reset token changes the key even when the step stays the same.
        key << QString::number(static_cast<int>(m_onboardingStep))
            << m_secretFieldResetToken.toString(QUuid::WithoutBraces).toUpper();
        break;
    case ShellSection::memories: {
        QStringList entries;
        if (m_memoriesReport) {
            for (const PackagedMemoryRecord& memory : m_memoriesReport->memories)
                entries << QString::number(memory.id) + u':' + memory.conversationId + u':'
                               + QString::number(memory.updatedAt) + u':'
                               + (memory.pinned ? QStringLiteral("pinned") : QStringLiteral("normal"));
        }
        key << entries.join(u',');
        // "none" stands for a missing report as well as a report without a create target.
        if (m_memoriesReport && m_memoriesReport->createTarget)
            key << m_memoriesReport->createTarget->source + u':' + m_memoriesReport->createTarget->conversationId;
        else
            key << QStringLiteral("none");
        break;
    }
    }
    return key.join(u'|');
}

bool ShellViewModel::assistantLifecycleControlsDisabled() const
{
    // The controls stay disabled until a first service status arrives, and also while a save runs
    // or an update holds the assistant.
    return m_isLoading || !m_serviceStatus || assistantLockedByUpdate();
}

// The application's own update.

QString ShellViewModel::appUpdateTitle() const
{
    const AppUpdateLifecycle& lifecycle = m_appUpdateLifecycle;
    switch (lifecycle.stage) {
    case Stage::idle:
        // When the updater is idle, the release check alone can still announce an offered version,
        // for example "Vesk 2.1 is available."
        if (const auto* available = m_appReleaseState.as<AppReleaseCheckState::Available>())
            return vesk(available->update.manifest.version) + QStringLiteral(" is available.");
        return QStringLiteral("App update");
    case Stage::permission: return QStringLiteral("Check for updates automatically?");
    case Stage::checking: return QStringLiteral("Checking for updates…");
    case Stage::available:
        // The target version is used when the lifecycle knows it; otherwise a generic sentence is
        // shown.
        return lifecycle.target ? vesk(lifecycle.target->version) + QStringLiteral(" is available.")
                                : QStringLiteral("A Vesk update is available.");
    case Stage::downloading:
        return lifecycle.target ? QStringLiteral("Downloading ") + vesk(lifecycle.target->version) + u'…'
                                : QStringLiteral("Downloading Vesk…");
    case Stage::preparing: return QStringLiteral("Preparing update…");
    case Stage::stoppingAssistant: return QStringLiteral("Stopping Assistant…");
    case Stage::installing: return QStringLiteral("Installing update…");
    case Stage::startingAssistant: return QStringLiteral("Starting Assistant…");
    case Stage::finishing: return QStringLiteral("Finishing update…");
    case Stage::complete:
        return lifecycle.target ? vesk(lifecycle.target->version) + QStringLiteral(" is ready.")
                                : QStringLiteral("Vesk is up to date.");
    case Stage::cancelled: return QStringLiteral("Update cancelled.");
    case Stage::failed:
        // A failure without a recorded stage is worded as a failed check.
        switch (lifecycle.failureStage.value_or(AppUpdateFailureStage::checking)) {
        case AppUpdateFailureStage::checking: return QStringLiteral("Vesk couldn't check for updates.");
        case AppUpdateFailureStage::downloading: return QStringLiteral("Vesk couldn't download the update.");
        case AppUpdateFailureStage::preparing: return QStringLiteral("Vesk couldn't prepare the update.");
        case AppUpdateFailureStage::installing: return QStringLiteral("Vesk couldn't install the update.");
        case AppUpdateFailureStage::activation: return QStringLiteral("Assistant update failed.");
        }
    }
    Q_UNREACHABLE();
    return {};
}

QString ShellViewModel::appUpdateDetail() const
{
    const AppUpdateLifecycle& lifecycle = m_appUpdateLifecycle;
    switch (lifecycle.stage) {
    // When idle the detail comes from the release manifest's summary.
    case Stage::idle: return appUpdateSummaryFromManifest();
    case Stage::permission:
        return QStringLiteral(
            "Vesk can periodically check its current release channel. No system profile information is sent.");
    case Stage::checking: return QStringLiteral("Looking for a newer version on this release channel.");
    case Stage::available:
        // An information URL means the update cannot be applied in place, so the text points to
        // the download page instead.
        return lifecycle.informationURL ? QStringLiteral("This update must be installed from the Vesk download page.")
                                        : QStringLiteral("Vesk will update and reopen automatically.");
    case Stage::downloading:
        if (lifecycle.progress) {
            // The driver's share may stray past either end, or be no number at all; the text
            // never says more than all, and reads a share it cannot tell as none, as the bar
            // draws it.
            const double share = std::isfinite(*lifecycle.progress) ? std::clamp(*lifecycle.progress, 0.0, 1.0) : 0.0;
            // For example, 0.456 shows "Downloaded 46%.", 1.3 shows 100%, and NaN shows 0%.
            return QStringLiteral("Downloaded ") + QString::number(std::lround(share * 100)) + QStringLiteral("%.");
        }
        return QStringLiteral("Downloading securely.");
    case Stage::preparing: return QStringLiteral("Verifying and preparing the downloaded update.");
    case Stage::stoppingAssistant:
        return QStringLiteral("Vesk is safely stopping the current Assistant before installation.");
    case Stage::installing: return QStringLiteral("Vesk will quit and relaunch automatically.");
    case Stage::startingAssistant: return QStringLiteral("Finishing the update.");
    case Stage::finishing: return QStringLiteral("Applying the update.");
    case Stage::complete: return {};
    case Stage::cancelled: return QStringLiteral("Nothing was installed. You can try again when you're ready.");
    case Stage::failed:
        if (lifecycle.failureStage == AppUpdateFailureStage::activation)
            return QStringLiteral("Vesk was updated, but the Assistant needs to restart.");
        // The updater's reason (not enough free space, an archive that would not unpack) in
        // place of the general advice.
        return lifecycle.failureDetail.value_or(
            QStringLiteral("Vesk is still using the current version. Try the update again."));
    }
    Q_UNREACHABLE();
    return {};
}

StatusTone ShellViewModel::appUpdateTone() const
{
    switch (m_appUpdateLifecycle.stage) {
    // Cancelled and failed stages warn, and a completed update reads as ready.
    case Stage::cancelled:
    case Stage::failed: return StatusTone::warning;
    case Stage::complete: return StatusTone::ready;
    case Stage::idle:
        // When idle the tone follows the release check: current is ready, available or checking is
        // neutral, failed warns, and any other check state is muted.
        if (m_appReleaseState.is<AppReleaseCheckState::Current>())
            return StatusTone::ready;
        if (m_appReleaseState.is<AppReleaseCheckState::Available>()
            || m_appReleaseState.is<AppReleaseCheckState::Checking>())
            return StatusTone::neutral;
        if (m_appReleaseState.is<AppReleaseCheckState::Failed>())
            return StatusTone::warning;
        return StatusTone::muted;
    // Every stage in progress reads as neutral.
    default: return StatusTone::neutral;
    }
}

QString ShellViewModel::appUpdateActionTitle() const
{
    const AppUpdateLifecycle& lifecycle = m_appUpdateLifecycle;
    const bool releaseAvailable = m_appReleaseState.is<AppReleaseCheckState::Available>();
    // Stages with their own action return here; checking or downloading without cancel, cancelled
    // or failed without retry, and the other stages fall through to the general titles below.
    switch (lifecycle.stage) {
    case Stage::permission: return QStringLiteral("Allow");
    case Stage::checking:
    case Stage::downloading:
        if (lifecycle.canCancel)
            return QStringLiteral("Cancel");
        break;
    case Stage::available:
        return lifecycle.informationURL ? QStringLiteral("Open download page") : QStringLiteral("Update now");
    case Stage::cancelled:
    case Stage::failed:
        if (lifecycle.canRetry)
            return QStringLiteral("Try again");
        break;
    default: break;
    }
    // A configured updater reads as an in-app action; without one the button leads to the web. For
    // example, idle with no release offered and no updater gives "Open download page".
    if (m_appUpdater && m_appUpdater->isConfigured())
        return releaseAvailable ? QStringLiteral("Update now") : QStringLiteral("Check in app");
    return releaseAvailable ? QStringLiteral("Download update") : QStringLiteral("Open download page");
}

bool ShellViewModel::appUpdatePrimaryActionDisabled() const
{
    // Kept in step with performAppUpdatePrimaryAction: the stages left enabled here are those that
    // do something there.
    switch (m_appUpdateLifecycle.stage) {
    case Stage::permission:
    case Stage::cancelled:
    case Stage::failed: return false;
    case Stage::checking:
    case Stage::downloading: return !m_appUpdateLifecycle.canCancel;
    case Stage::idle:
    case Stage::available:
        // Without a configured updater the button opens the download page, which is always
        // possible.
        if (!m_appUpdater || !m_appUpdater->isConfigured())
            return false;
        // A configured updater that cannot check right now disables the button.
        return !(m_appUpdater && m_appUpdater->canCheckForUpdates());
    // From preparing to complete there is nothing to press.
    default: return true;
    }
}

bool ShellViewModel::showsAppUpdateToolbarAction() const
{
    const Stage stage = m_appUpdateLifecycle.stage;
    // Either the lifecycle itself offers an update, or, while idle, the release check found one.
    return stage == Stage::available
           || (stage == Stage::idle && m_appReleaseState.is<AppReleaseCheckState::Available>());
}

bool ShellViewModel::showsAppUpdateAttention() const
{
    // Any stage in progress draws attention, and so does an idle updater with a release on offer.
    return m_appUpdateLifecycle.stage != Stage::idle || m_appReleaseState.is<AppReleaseCheckState::Available>();
}

bool ShellViewModel::appUpdateMenuDisabled() const
{
    switch (m_appUpdateLifecycle.stage) {
    // The menu locks from download through finishing, so nothing new can be started mid-install.
    case Stage::downloading:
    case Stage::preparing:
    case Stage::stoppingAssistant:
    case Stage::installing:
    case Stage::startingAssistant:
    case Stage::finishing: return true;
    // Outside those stages the menu is locked only while a manual check runs.
    default: return m_isCheckingForAppUpdates;
    }
}

bool ShellViewModel::canOpenAppReleaseNotes() const
{
    // Either the lifecycle knows a notes address or the release check's manifest gives one.
    return m_appUpdateLifecycle.releaseNotesURL || releaseNotesOf(m_appReleaseState);
}

void ShellViewModel::performAppUpdatePrimaryAction()
{
    const AppUpdateLifecycle& lifecycle = m_appUpdateLifecycle;
    ShellAppUpdating* const updater = m_appUpdater;
    // Each handled case returns, so with no updater the press does nothing; a case that breaks
    // falls back to opening the download.
    switch (lifecycle.stage) {
    case Stage::permission:
        if (updater)
            updater->respondToPermission(true);
        return;
    case Stage::checking:
    case Stage::downloading:
        if (!lifecycle.canCancel)
            break;
        if (updater)
            updater->cancelUpdate();
        return;
    case Stage::available:
        // Without an information URL an offered update falls through to openAppUpdateDownload.
        if (!lifecycle.informationURL)
            break;
        if (updater)
            updater->openInformationURL();
        return;
    case Stage::cancelled:
    case Stage::failed:
        // Without a retry the button reads as a download or check, and does that: a retry
        // of a driver that never started would leave it checking for good.
        if (!lifecycle.canRetry)
            break;
        if (updater)
            updater->retry();
        return;
    default: break;
    }
    openAppUpdateDownload();
}

void ShellViewModel::openAppReleaseNotes()
{
    // The lifecycle's notes address outranks the check state's and is opened by the updater, not
    // directly.
    if (m_appUpdateLifecycle.releaseNotesURL) {
        if (m_appUpdater)
            m_appUpdater->openReleaseNotes();
        return;
    }
    // With neither address nothing opens, which matches canOpenAppReleaseNotes returning false.
    if (const std::optional<QUrl> notes = releaseNotesOf(m_appReleaseState))
        m_openURL(*notes);
}

// Permissions.

QList<CapabilityStatus> ShellViewModel::permissionStatuses() const
{
    // Order comes from permissionKinds, not from capabilityStatuses. A kind with no status is left
    // out, and a listed kind outside permissionKinds is dropped.
    const QList<CapabilityStatus> listed = capabilityStatuses();
    QList<CapabilityStatus> statuses;
    for (const CapabilityKind kind : permissionKinds) {
        // A kind listed twice keeps its first status.
        const auto found = std::find_if(listed.cbegin(), listed.cend(),
                                        [kind](const CapabilityStatus& status) { return status.kind == kind; });
        if (found != listed.cend())
            statuses.append(*found);
    }
    return statuses;
}

// Telegram.

bool ShellViewModel::telegramReady() const
{
    // Readiness here means only that a bot token is stored; owner binding and groups are judged
    // elsewhere.
    return m_doctor && m_doctor->telegram.botTokenPresent;
}

QString ShellViewModel::telegramSetupState() const
{
    // The checks run from the earliest setup step to the latest, and the first unmet one names the
    // state.
    if (!m_doctor)
        return QStringLiteral("Needs setup");
    const auto& telegram = m_doctor->telegram;
    if (!telegram.botTokenPresent)
        return QStringLiteral("Needs bot token");
    // Before the owner's first private message, a seen group is reported as discovered; without
    // one, Vesk waits.
    if (!telegram.ownerBound)
        return telegram.discoveredChatCount < 1 ? QStringLiteral("Waiting for first message")
                                                : QStringLiteral("Group discovered");
    // With the owner bound but no authorised chat, direct messages alone are ready.
    if (telegram.authorizedChatCount < 1)
        return QStringLiteral("DM ready");
    if (telegram.liveReachabilityStatus == u"reachable")
        return QStringLiteral("Group reachable");
    if (telegram.liveReachabilityStatus == u"mixed")
        return QStringLiteral("Group partially reachable");
    // Any other reachability value, "unreachable" and "error" included, reads as configured. For
    // example, 2 authorised chats with status "mixed" give "Group partially reachable".
    return QStringLiteral("Group configured");
}

bool ShellViewModel::telegramNeedsAttention() const
{
    // An unfinished setup always needs attention.
    if (!telegramReady() || !m_doctor || !m_doctor->telegram.ownerBound)
        return true;
    const auto& telegram = m_doctor->telegram;
    // With the owner bound, attention is needed only when a group is authorised and not every
    // group answers live; zero groups needs none.
    return telegram.authorizedChatCount >= 1
           && (telegram.liveReachabilityStatus == u"unreachable" || telegram.liveReachabilityStatus == u"mixed");
}

QString ShellViewModel::telegramAttentionTitle() const
{
    if (!telegramReady())
        return QStringLiteral("Telegram still needs to be finished.");
    if (!m_doctor)
        return QStringLiteral("Telegram needs attention.");
    const auto& telegram = m_doctor->telegram;
    if (!telegram.ownerBound)
        return QStringLiteral("Open Telegram to start Vesk.");
    if (telegram.authorizedChatCount == 0)
        return QStringLiteral("Telegram DM access is ready.");
    if (telegram.liveReachabilityStatus == u"unreachable")
        return QStringLiteral("Vesk's saved Telegram group is no longer live.");
    if (telegram.liveReachabilityStatus == u"mixed")
        return QStringLiteral("One or more Telegram groups need to be reconnected.");
    // Reached when at least one group is authorised and reachability is neither "unreachable" nor
    // "mixed".
    return QStringLiteral("Vesk is waiting for a Telegram group.");
}

QString ShellViewModel::telegramSetupSummary() const
{
    if (!m_doctor)
        return QStringLiteral(
            "Add the bot token from the real BotFather account. Vesk will learn your Telegram user id "
            "from the first private message you send to the bot.");
    const auto& telegram = m_doctor->telegram;
    if (!telegram.botTokenPresent)
        return QStringLiteral(
            "Add the bot token from the real BotFather account, then start Vesk and send the bot a private message.");
    QString base;
    // Discovered groups without a bound owner get their own text, ahead of the plain unbound case.
    if (!telegram.ownerBound && telegram.discoveredChatCount >= 1) {
        base = QStringLiteral("Vesk has seen one or more groups, but the first private Telegram message still needs to "
                              "bind your account before group use is enabled.");
    } else if (!telegram.ownerBound) {
        base = QStringLiteral("Open Telegram and send the bot a private message. Vesk will bind this Mac to your "
                              "numeric Telegram user id and start onboarding in chat.");
    } else if (telegram.authorizedChatCount < 1) {
        base
            = QStringLiteral("DM access is ready. Groups and topics are optional; add the bot to a group later only if "
                             "that helps keep your Vesk conversations organized.");
    } else if (telegram.liveReachabilityStatus == u"reachable") {
        base = QStringLiteral("Owner binding is complete and Telegram confirms that at least one configured group is "
                              "currently reachable. Topic routing stays automatic inside reachable groups.");
    } else if (telegram.liveReachabilityStatus == u"mixed") {
        base = QStringLiteral("Owner binding is complete. Telegram confirms that at least one configured group is "
                              "reachable, but one or more saved group bindings no longer respond live.");
    } else if (telegram.liveReachabilityStatus == u"unreachable") {
        base = QStringLiteral("Owner binding is complete and groups are configured, but Telegram did not confirm any "
                              "saved group as currently reachable. Re-add the bot or use a fresh group if an older "
                              "binding went stale.");
    } else if (telegram.liveReachabilityStatus == u"error") {
        base = QStringLiteral("Owner binding is complete and groups are configured, but Vesk couldn't verify live "
                              "Telegram reachability right now.");
    } else {
        base = QStringLiteral("Owner binding is complete and at least one group is configured. Topic routing stays "
                              "automatic inside groups that Telegram still delivers.");
    }
    // Only an explicit false adds the privacy note; any other value leaves the summary as is.
    if (telegram.canReadAllGroupMessages == false)
        base += privacyNote;
    return base;
}

QList<ShellSummaryRow> ShellViewModel::telegramCapabilitySummaryRows() const
{
    // Until a doctor report exists only the token row is shown, marked as checking.
    if (!m_doctor)
        return {{QStringLiteral("Token"), QStringLiteral("Checking"), true}};
    const auto& telegram = m_doctor->telegram;
    QString groups;
    if (telegram.authorizedChatCount < 1)
        groups = QStringLiteral("Optional");
    else
        groups = QString::number(telegram.authorizedChatCount) + QStringLiteral(" ready");
    return {
        {QStringLiteral("Token"), telegram.botTokenPresent ? QStringLiteral("Saved") : QStringLiteral("Missing"), true},
        {QStringLiteral("Bot"),
         telegram.botTokenPresent ? telegramBotDisplayName(telegram.botUsername) : QStringLiteral("Not connected"),
         false},
        {QStringLiteral("First message"), telegram.ownerBound ? QStringLiteral("Received") : QStringLiteral("Needed"),
         false},
        {QStringLiteral("Groups"), groups, false},
    };
}

QString ShellViewModel::telegramCapabilityDetailText() const
{
    // A missing report is treated like a missing token.
    if (!m_doctor || !m_doctor->telegram.botTokenPresent)
        return QStringLiteral("Add the Telegram bot token from BotFather so Vesk can receive your messages.");
    const auto& telegram = m_doctor->telegram;
    if (!telegram.ownerBound)
        return QStringLiteral(
            "The bot token is saved. Open Telegram and send the bot a private message to finish connecting Vesk.");
    if (telegram.authorizedChatCount >= 1)
        return QStringLiteral(
            "Telegram is connected. Replace the token only when you rotate it or switch to a different bot.");
    return QStringLiteral("Telegram DM access is ready. Groups and topics are optional and can be added later.");
}

QString ShellViewModel::telegramGuideActionTitle() const
{
    // telegramReady guarantees m_doctor is set, so the dereference below is reached only with a
    // report.
    if (!telegramReady())
        return QStringLiteral("Create bot and get token");
    // A bot username that trimmedOrAbsent returns makes the button open the bot itself; otherwise
    // it opens the guide.
    return text::trimmedOrAbsent(m_doctor->telegram.botUsername.value_or(QString()))
               ? QStringLiteral("Open Telegram")
               : QStringLiteral("Open Telegram guide");
}

void ShellViewModel::openRelevantTelegramGuide()
{
    if (telegramReady()) {
        if (const std::optional<QString> name
            = text::trimmedOrAbsent(m_doctor->telegram.botUsername.value_or(QString()))) {
            // Strips '@' from both ends, so "@@vesk_bot@" becomes "vesk_bot"; a name made only of
            // '@' leaves start equal to end.
            qsizetype start = 0;
            qsizetype end = name->size();
            while (start < end && name->at(start) == u'@')
                ++start;
            while (end > start && name->at(end - 1) == u'@')
                --end;
            // The bare name is one path segment: whatever it holds cannot reach another
            // page or host.
            const QByteArray segment = QUrl::toPercentEncoding(name->mid(start, end - start));
            const QUrl address(QStringLiteral("https://t.me/") + QString::fromLatin1(segment), QUrl::StrictMode);
            // An empty bare name, or an address QUrl rejects in strict mode, falls back to the
            // general guide.
            if (end > start && address.isValid()) {
                m_openURL(address);
                return;
            }
        }
    }
    // Reached when the bot token is missing, when the username is absent, or when no valid bot
    // address can be built.
    openTelegramBotGuide();
}

} // namespace vesk
