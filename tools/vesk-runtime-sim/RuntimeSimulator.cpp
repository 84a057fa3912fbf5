/*
 * Stands in for the assistant daemon's command line. `run` takes "bootstrap" or "settings", a
 * command and its operands. Under the files' lock it loads the saved state, hands a copy to
 * `runBootstrap` or `runSettings` to change, and writes the state back only if it changed. Replies
 * are JSON built from the shared record types. `serviceStatus`, `doctor`, `connector` and
 * `connectorDetail` derive their reports from that state, the files on disk and the environment.
 * Bad input is thrown as `SimulatorFailure` rather than returned.
 */
#include "tools/vesk-runtime-sim/RuntimeSimulator.h"

#include "VeskShellCore/runtime/records/BootstrapInitRecords.h"
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"
#include "VeskShellCore/runtime/records/RuntimeCommandRecords.h"
#include "tools/vesk-runtime-sim/SimulatorFailure.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace vesk::sim {

namespace {

// Every report carries this mode, so a reader can tell simulated replies from real ones.
const QString kRuntimeMode = QStringLiteral("simulated");
// When given, this operand is always last and means the command's JSON request is on standard
// input; `operand` refuses to take it as a value.
const QString kStdin = QStringLiteral("--stdin");
// The conversation that memories fall into when the create request names none.
const QString kConversationId = QStringLiteral("simulated-conversation");

struct CatalogueEntry {
    const char* id;
    const char* displayName;
    const char* authKind;
};

// Two connectors: one signed into by e-mail, one by API key.
constexpr CatalogueEntry kCatalogue[] = {
    {"google", "Google", "oauth"},
    {"notion", "Notion", "api_key"},
};

// Linear search of the fixed catalogue by id; returns null for an id not in it, which `connector`
// turns into an "Unknown connector" failure.
const CatalogueEntry* catalogueEntry(const QString& id)
{
    for (const CatalogueEntry& entry : kCatalogue) {
        if (id == QLatin1StringView(entry.id))
            return &entry;
    }
    return nullptr;
}

// Built with no exit value, unlike the argument errors below, which pass 2.
SimulatorFailure unknownCommand(const QString& command)
{
    return SimulatorFailure(QStringLiteral("Unknown command: ") + command);
}

// Returns a reference into `operands`, so the list must outlive the result. Index 0 of ["--stdin"]
// fails just as an index past the end does, so a missing id never reads as the literal flag.
const QString& operand(const QStringList& operands, qsizetype index, const char* what)
{
    if (index >= operands.size() || operands.at(index) == kStdin)
        throw SimulatorFailure(QStringLiteral("Missing argument: ") + QString::fromUtf8(what), 2);
    return operands.at(index);
}

// Decodes a T from standard input, but only when the last operand is "--stdin". Standard input is
// never read otherwise, so a command missing the flag fails at once instead of blocking.
template <class T>
T request(const QStringList& operands, const RuntimeSimulator::StandardInput& input)
{
    if (operands.isEmpty() || operands.last() != kStdin)
        throw SimulatorFailure(QStringLiteral("This command reads its request from --stdin"), 2);
    try {
        // A decoding error becomes an argument failure with code 2 and the decoder's description
        // appended.
        return json::decodeDocument<T>(input());
    } catch (const DecodingError& error) {
        throw SimulatorFailure(QStringLiteral("Invalid request: ") + error.description(), 2);
    }
}

// Members of `update` replace those of `base`; objects on both sides are merged member by member.
QJsonObject merged(QJsonObject base, const QJsonObject& update)
{
    // `base` is a copy taken by value, so the caller's object is untouched. For example, base
    // {"a":{"x":1,"y":2},"b":1} merged with {"a":{"y":3},"b":{"z":1}} gives
    // {"a":{"x":1,"y":3},"b":{"z":1}}. Only objects on both sides recurse; arrays and scalars are
    // replaced whole.
    for (auto it = update.begin(); it != update.end(); ++it) {
        const QJsonValue current = base.value(it.key());
        if (current.isObject() && it.value().isObject())
            base.insert(it.key(), merged(current.toObject(), it.value().toObject()));
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

// Fixed on every call: the source, titles and conversation that new memories are filed under.
// `memory-create` copies its titles and source, and reports list it.
PackagedMemoryCreateTarget createTarget()
{
    PackagedMemoryCreateTarget target;
    target.conversationId = kConversationId;
    target.source = QStringLiteral("app");
    target.conversationTitle = QStringLiteral("Notes from the app");
    target.conversationShortTitle = QStringLiteral("App");
    return target;
}

// Wraps one memory in the success envelope that create and update share; `action` is the verb
// ("create") and `status` the outcome ("created").
QJsonObject memoryReply(const QString& action, const QString& status, const PackagedMemoryRecord& memory)
{
    PackagedMemoryMutationEnvelope envelope;
    envelope.ok = true;
    envelope.runtimeMode = kRuntimeMode;
    envelope.action = action;
    envelope.status = status;
    envelope.memory = memory;
    envelope.createTarget = createTarget();
    return envelope.toJson();
}

QJsonObject okReply()
{
    return GenericOKResponse{true}.toJson();
}

} // namespace

RuntimeSimulator::RuntimeSimulator(SimulatedRuntimeFiles files, SimulatedAssistantService service,
                                   QProcessEnvironment environment)
    : m_files(std::move(files)), m_service(std::move(service)), m_environment(std::move(environment))
{}

QString RuntimeSimulator::usage()
{
    // Kept beside the dispatch below: a command added there is listed here.
    return QStringLiteral(
        "usage: vesk-daemon bootstrap <command> [operands] | vesk-daemon settings <command> [operands]\n"
        "bootstrap: status, doctor, install-launch-agent, uninstall-launch-agent, start, restart, stop,\n"
        "  activate --running|--stopped, record-update-activation --stdin, install-core-tools,\n"
        "  prepare-runtime, complete-onboarding, init --stdin, connectors, connector-detail <id>,\n"
        "  connector-install <id>, connector-connect <id> [--email <address>] --stdin,\n"
        "  connector-disconnect <id>, telegram-token-validate --stdin, telegram-binding-status, memories,\n"
        "  memory-create --stdin, memory-update <id> --stdin\n"
        "settings: print, merge --stdin, set-secrets --stdin, delete-secret <name>\n");
}

// Arguments are group, command, then operands. ["bootstrap","connector-detail","google"] runs
// `runBootstrap("connector-detail", ["google"], ...)`. A missing command becomes an empty string,
// which falls through to "Unknown command".
QJsonObject RuntimeSimulator::run(const QStringList& arguments, const StandardInput& standardInput) const
{
    if (arguments.isEmpty())
        throw SimulatorFailure(QStringLiteral("Missing command"), 2);
    const QString& group = arguments.at(0);
    if (group != QLatin1StringView("bootstrap") && group != QLatin1StringView("settings"))
        throw unknownCommand(group);
    const QString command = arguments.value(1);
    const QStringList operands = arguments.mid(2);

    // Held until return, so the load, change and save below form one step with respect to other
    // holders of the lock. An exception thrown by a handler skips the save, leaving the file as it
    // was.
    const auto lock = m_files.lock();
    SimulatedRuntimeState state = m_files.loadState();
    // Snapshot for the change check below.
    const SimulatedRuntimeState before = state;
    // Handlers change `state` in place; settings commands write the settings file themselves,
    // outside this check.
    QJsonObject reply = group == QLatin1StringView("bootstrap") ? runBootstrap(command, operands, standardInput, state)
                                                                : runSettings(command, operands, standardInput, state);
    // Commands that only read leave the file alone: no rewrite, no flush to disk.
    if (!(state == before))
        m_files.saveState(state);
    return reply;
}

QJsonObject RuntimeSimulator::runBootstrap(const QString& command, const QStringList& operands,
                                           const StandardInput& input, SimulatedRuntimeState& state) const
{
    // Read-only reports: nothing in `state` changes, so no save follows.
    if (command == QLatin1StringView("status"))
        return serviceStatus(state).toJson();
    if (command == QLatin1StringView("doctor"))
        return doctor(state).toJson();
    if (command == QLatin1StringView("install-launch-agent")) {
        // The agent starts at load, as the real launch agent does once installed.
        state.launchAgentInstalled = true;
        // A no-op if the service already runs, so its recorded release identity is kept.
        startService(state);
        return launchAgentReply(command, state);
    }
    if (command == QLatin1StringView("uninstall-launch-agent")) {
        // Stop comes before clearing the flag, so the reply's status shows both the service
        // stopped and the agent removed.
        m_service.stop(state);
        state.launchAgentInstalled = false;
        return launchAgentReply(command, state);
    }
    if (command == QLatin1StringView("start") || command == QLatin1StringView("restart")) {
        // Starting installs the launch agent first, as loading an agent needs its file.
        state.launchAgentInstalled = true;
        // Without this stop, `startService` would see the old process running and keep it, along
        // with its old release identity.
        if (command == QLatin1StringView("restart"))
            m_service.stop(state);
        startService(state);
        return launchAgentReply(command, state);
    }
    if (command == QLatin1StringView("stop")) {
        m_service.stop(state);
        return launchAgentReply(command, state);
    }
    if (command == QLatin1StringView("activate")) {
        const QString& flag = operand(operands, 0, "--running or --stopped");
        if (flag != QLatin1StringView("--running") && flag != QLatin1StringView("--stopped"))
            throw SimulatorFailure(QStringLiteral("activate takes --running or --stopped"), 2);
        // Activation is the application's repair of whatever does not match it: it leaves the
        // runtime with everything the release needs, its tools included, and loads the agent
        // afresh, so a running assistant is a new process of the asking release, as the
        // application's wait for a repaired runtime expects.
        state.launchAgentInstalled = true;
        state.coreToolsInstalled = true;
        // Stopping first makes `startService` launch a new process and stamp it with the current
        // environment's identity. With --stopped the service is left down but the agent stays
        // installed.
        m_service.stop(state);
        if (flag == QLatin1StringView("--running"))
            startService(state);
        return launchAgentReply(command, state);
    }
    if (command == QLatin1StringView("record-update-activation")) {
        // Each payload is stored as JSON in arrival order.
        state.updateActivations.append(request<UpdateActivationOutcomePayload>(operands, input).toJson());
        // Only the latest few matter to anyone reading the state.
        while (state.updateActivations.size() > 20)
            state.updateActivations.removeFirst();
        // With a cap of 20, a 21st record drops the oldest, so the list holds the latest twenty.
        return okReply();
    }
    if (command == QLatin1StringView("install-core-tools")) {
        state.coreToolsInstalled = true;
        return okReply();
    }
    if (command == QLatin1StringView("prepare-runtime")) {
        // Creates the logs folder and the folder holding the health file; `doctor` reports these
        // two as "logs" and "data".
        QDir().mkpath(m_files.logsFolder());
        QDir().mkpath(QFileInfo(m_files.healthFile()).absolutePath());
        return okReply();
    }
    if (command == QLatin1StringView("complete-onboarding")) {
        state.onboardingCompleted = true;
        // The reply includes a fresh doctor report, which can only be ready if settings exist and
        // the core tools are installed too.
        return CompleteOnboardingResponse{true, doctor(state)}.toJson();
    }
    if (command == QLatin1StringView("init")) {
        // Settings in the payload are merged into the saved ones, not written over them, so
        // members the payload omits keep their saved values.
        const auto payload = request<BootstrapInitPayload>(operands, input);
        if (payload.settings)
            m_files.saveSettings(
                PackagedSettings::fromJson(merged(m_files.loadSettings().toJson(), payload.settings->toJson())));
        // Either flag marks the tools installed; an absent flag counts as false.
        if (payload.installCoreTools.value_or(false) || payload.forceInstallCoreTools.value_or(false))
            state.coreToolsInstalled = true;
        BootstrapInitResponse reply;
        reply.ok = true;
        reply.runtimeMode = kRuntimeMode;
        reply.appSupportDir = m_files.supportFolder();
        reply.settingsPath = m_files.settingsFile();
        reply.doctor = doctor(state);
        return reply.toJson();
    }
    if (command == QLatin1StringView("connectors")) {
        PackagedConnectorCatalogReport catalogue;
        catalogue.runtimeMode = kRuntimeMode;
        for (const CatalogueEntry& entry : kCatalogue)
            catalogue.connectors.append(connector(QString::fromUtf8(entry.id), state));
        return catalogue.toJson();
    }
    if (command == QLatin1StringView("connector-detail"))
        return connectorDetail(operand(operands, 0, "connector id"), state).toJson();
    if (command == QLatin1StringView("connector-install")) {
        const QString id = operand(operands, 0, "connector id");
        // Called only for its check: an unknown id throws here, before `state.connectors[id]`
        // below would add an entry for it.
        connectorDetail(id, state);
        state.connectors[id].installed = true;
        return connectorReply(QStringLiteral("install"), id, state);
    }
    if (command == QLatin1StringView("connector-connect")) {
        const QString id = operand(operands, 0, "connector id");
        connectorDetail(id, state);
        SimulatedConnector& connector = state.connectors[id];
        // With "--email <address>" the address is taken from the operands and standard input is
        // not read. Otherwise the request must come from --stdin and carry a non-empty API key.
        if (operands.value(1) == QLatin1StringView("--email")) {
            connector.accountEmail = operand(operands, 2, "e-mail");
        } else {
            const auto payload = request<ConnectorConnectPayload>(operands, input);
            if (!payload.apiKey || payload.apiKey->isEmpty())
                throw SimulatorFailure(QStringLiteral("An API key is required"), 2);
            // Only the fact that a key was given is kept; the key itself is dropped here.
            connector.apiKeyPresent = true;
        }
        // Connecting also installs, so a connected connector always reads as installed and, by
        // `connector`, ready.
        connector.installed = true;
        return connectorReply(QStringLiteral("connect"), id, state);
    }
    if (command == QLatin1StringView("connector-disconnect")) {
        const QString id = operand(operands, 0, "connector id");
        connectorDetail(id, state);
        SimulatedConnector& connector = state.connectors[id];
        // The installed flag is kept, so a disconnected connector stays installed but stops being
        // ready.
        connector.accountEmail.reset();
        connector.apiKeyPresent = false;
        return connectorReply(QStringLiteral("disconnect"), id, state);
    }
    if (command == QLatin1StringView("telegram-token-validate")) {
        const auto payload = request<TelegramBotTokenValidationPayload>(operands, input);
        // Digits 1 to 15 long, a colon, then at least 20 of letters, digits, '_' or '-'. "123456:"
        // followed by 20 such characters passes and yields botID 123456; "abc:..." or a short tail
        // fails.
        static const QRegularExpression tokenShape(QStringLiteral("^(\\d{1,15}):[A-Za-z0-9_-]{20,}$"));
        const auto match = tokenShape.match(payload.botToken);
        TelegramBotTokenValidationResult result;
        result.ok = match.hasMatch();
        if (result.ok) {
            result.botUsername = QStringLiteral("vesk_simulated_bot");
            // The first group is at most 15 digits, so it fits a signed 64-bit number.
            result.botID = match.captured(1).toLongLong();
            result.canReadAllGroupMessages = false;
        } else {
            result.error = QStringLiteral("The bot token was not accepted.");
        }
        return result.toJson();
    }
    if (command == QLatin1StringView("telegram-binding-status"))
        return PackagedTelegramBindingStatus{kRuntimeMode, state.telegramOwnerBound}.toJson();
    if (command == QLatin1StringView("memories")) {
        PackagedMemoriesReport report;
        report.runtimeMode = kRuntimeMode;
        report.memories = state.memories;
        report.createTarget = createTarget();
        return report.toJson();
    }
    if (command == QLatin1StringView("memory-create")) {
        const auto payload = request<PackagedMemoryMutationPayload>(operands, input);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const PackagedMemoryCreateTarget target = createTarget();
        PackagedMemoryRecord memory;
        // Post-increment: with `nextMemoryId` at 7 the new memory gets id 7 and the state keeps 8,
        // so ids are not reused.
        memory.id = state.nextMemoryId++;
        memory.conversationId = payload.conversationId.value_or(target.conversationId);
        memory.conversationTitle = target.conversationTitle;
        memory.conversationShortTitle = target.conversationShortTitle;
        memory.text = payload.text;
        memory.kind = QStringLiteral("note");
        memory.source = target.source;
        // Both times start equal; only `memory-update` moves `updatedAt`.
        memory.createdAt = now;
        memory.updatedAt = now;
        state.memories.append(memory);
        return memoryReply(QStringLiteral("create"), QStringLiteral("created"), memory);
    }
    if (command == QLatin1StringView("memory-update")) {
        bool isNumber = false;
        // A non-numeric id is not rejected here; `isNumber` stays false, no memory matches and the
        // "No memory with id" failure below reports the operand as given.
        const qint64 id = operand(operands, 0, "memory id").toLongLong(&isNumber);
        // The id is checked before the request, so a missing id fails before standard input is
        // read.
        const auto payload = request<PackagedMemoryMutationPayload>(operands, input);
        for (PackagedMemoryRecord& memory : state.memories) {
            if (isNumber && memory.id == id) {
                memory.text = payload.text;
                memory.updatedAt = QDateTime::currentMSecsSinceEpoch();
                return memoryReply(QStringLiteral("update"), QStringLiteral("updated"), memory);
            }
        }
        throw SimulatorFailure(QStringLiteral("No memory with id ") + operands.at(0));
    }
    throw unknownCommand(command);
}

QJsonObject RuntimeSimulator::runSettings(const QString& command, const QStringList& operands,
                                          const StandardInput& input, SimulatedRuntimeState& state) const
{
    // Reads the settings file only; the state is untouched, so `run` saves nothing.
    if (command == QLatin1StringView("print"))
        return m_files.loadSettings().toJson();
    if (command == QLatin1StringView("merge")) {
        const auto update = request<PackagedSettings>(operands, input);
        // Same merge as `init`: nested objects in the update are combined member by member with
        // the saved ones.
        m_files.saveSettings(PackagedSettings::fromJson(merged(m_files.loadSettings().toJson(), update.toJson())));
        return SettingsMutationResponse{true, m_files.settingsFile()}.toJson();
    }
    if (command == QLatin1StringView("set-secrets")) {
        // Names are remembered so the readiness report can tell what is configured; values
        // are read and forgotten.
        const auto secrets = request<QMap<QString, QString>>(operands, input);
        // A name already known keeps its place, so each name is held once in order of first
        // setting. The reply lists every key of this request, including those already known.
        for (auto it = secrets.begin(); it != secrets.end(); ++it) {
            if (!state.secretNames.contains(it.key()))
                state.secretNames.append(it.key());
        }
        return SecretsMutationResponse{true, secrets.keys()}.toJson();
    }
    if (command == QLatin1StringView("delete-secret")) {
        const QString name = operand(operands, 0, "secret name");
        // `removeAll` returns how many were removed, so deleting an unknown name reports false and
        // leaves the state, and the file, unchanged.
        const bool existed = state.secretNames.removeAll(name) > 0;
        return SecretDeletionResponse{existed, name}.toJson();
    }
    throw unknownCommand(command);
}

// Status is built from the state after the command's change, so the reply shows its outcome.
QJsonObject RuntimeSimulator::launchAgentReply(const QString& action, const SimulatedRuntimeState& state) const
{
    return LaunchAgentOperationEnvelope{true, kRuntimeMode, action, label(), plistPath(), serviceStatus(state)}
        .toJson();
}

QJsonObject RuntimeSimulator::connectorReply(const QString& action, const QString& id,
                                             const SimulatedRuntimeState& state) const
{
    ConnectorOperationEnvelope envelope;
    envelope.ok = true;
    envelope.runtimeMode = kRuntimeMode;
    envelope.action = action;
    envelope.connectorId = id;
    envelope.detail = connectorDetail(id, state);
    return envelope.toJson();
}

QString RuntimeSimulator::label() const
{
    return QStringLiteral("ai.vesk.assistant.simulated");
}

QString RuntimeSimulator::plistPath() const
{
    // The agent file's path is derived from the state folder; no file is written there by this
    // code.
    return m_files.stateFolder() + QStringLiteral("/LaunchAgents/") + label() + QStringLiteral(".plist");
}

// Derives the launch agent status from two facts: whether the agent is installed, and whether the
// service runs. The validity, spec and enabled flags all simply follow the installed flag.
PackagedServiceStatus RuntimeSimulator::serviceStatus(const SimulatedRuntimeState& state) const
{
    const bool running = m_service.isRunning(state);
    // Uses the user's id, so uid 501 gives "gui/501", and the service target becomes
    // "gui/501/ai.vesk.assistant.simulated".
    const QString domain = QStringLiteral("gui/%1").arg(::getuid());
    PackagedServiceStatus status;
    status.runtimeMode = kRuntimeMode;
    status.label = label();
    status.plistPath = plistPath();
    status.stdoutPath = m_files.logsFolder() + QStringLiteral("/assistant.out.log");
    status.stderrPath = m_files.logsFolder() + QStringLiteral("/assistant.err.log");
    status.domainTarget = domain;
    status.serviceTarget = domain + QLatin1Char('/') + label();
    status.installed = state.launchAgentInstalled;
    status.plistValid = state.launchAgentInstalled;
    status.launchSpecCurrent = state.launchAgentInstalled;
    // Stopping unloads the service, as the real launch agent is booted out.
    status.loaded = state.launchAgentInstalled && running;
    status.enabled = state.launchAgentInstalled;
    status.running = running;
    status.state = running ? QStringLiteral("running") : QStringLiteral("not running");
    status.doctor = doctor(state);
    // Ready needs both a running service and a ready doctor report, so a running service without
    // onboarding is not ready.
    status.ready = running && status.doctor.ready;

    PackagedDaemonRuntimeStatus daemon;
    // True once the health file exists, whether or not the service runs.
    daemon.statePresent = QFileInfo::exists(m_files.healthFile());
    daemon.fresh = running;
    daemon.running = running;
    daemon.processAlive = running;
    daemon.launcherParentMatches = running;
    // The assistant answers with the release that started it; only one started by the
    // asking release is current.
    const bool identityCurrent = !running || state.serviceIdentity == commandIdentity();
    daemon.identityCurrent = identityCurrent;
    // Pid and identity are reported only while running; otherwise they keep their defaults.
    if (running) {
        status.pid = state.servicePid;
        daemon.pid = state.servicePid;
        daemon.identity = state.serviceIdentity;
    }
    status.daemonRuntime = daemon;
    status.runtimeIdentityCurrent = identityCurrent;
    status.attention = PackagedAttentionStatus{};

    // At most one next action: install when the agent is missing, else start when it is stopped,
    // with a matching issue; none once it runs.
    if (!state.launchAgentInstalled) {
        status.nextActions.append({QStringLiteral("install_launch_agent"), QStringLiteral("Install the assistant"),
                                   QStringLiteral("The assistant's background service is not installed."),
                                   QStringLiteral("bootstrap install-launch-agent"), true});
    } else if (!running) {
        status.nextActions.append({QStringLiteral("start_service"), QStringLiteral("Start the assistant"),
                                   QStringLiteral("The assistant's background service is not running."),
                                   QStringLiteral("bootstrap start"), true});
        status.issues.append({QStringLiteral("service_not_running"), QStringLiteral("The assistant is not running.")});
    }
    return status;
}

PackagedRuntimeReleaseIdentity RuntimeSimulator::commandIdentity() const
{
    // An unset variable becomes nullopt, while one set to an empty string stays an empty value, so
    // the two compare as different identities.
    const auto variable = [this](const char* name) -> std::optional<QString> {
        const QString key = QString::fromUtf8(name);
        return m_environment.contains(key) ? std::optional(m_environment.value(key)) : std::nullopt;
    };
    return {variable("VESK_APP_VERSION"), variable("VESK_APP_BUILD_VERSION"), variable("VESK_RELEASE_CHANNEL")};
}

// Only a real start records the identity; calling this while running changes nothing.
void RuntimeSimulator::startService(SimulatedRuntimeState& state) const
{
    if (m_service.isRunning(state))
        return;
    m_service.start(state);
    state.serviceIdentity = commandIdentity();
}

PackagedDoctorReport RuntimeSimulator::doctor(const SimulatedRuntimeState& state) const
{
    PackagedDoctorReport report;
    const bool settingsPresent = m_files.settingsPresent();
    report.runtimeMode = kRuntimeMode;
    report.settingsPresent = settingsPresent;
    report.onboardingCompleted = state.onboardingCompleted;
    report.settingsPath = m_files.settingsFile();
    report.appSupportDir = m_files.supportFolder();
    // The two folders `prepare-runtime` creates, each reported with whether it exists as a
    // directory right now.
    for (const auto& [name, path] : {std::pair{QStringLiteral("logs"), m_files.logsFolder()},
                                     std::pair{QStringLiteral("data"), QFileInfo(m_files.healthFile()).absolutePath()}})
        report.directories.insert(name, {path, QFileInfo(path).isDir()});

    // Presence is judged only by secret names from `set-secrets`; no value is ever kept to check.
    report.telegram.botTokenPresent = state.secretNames.contains(QStringLiteral("TELEGRAM_BOT_TOKEN"));
    report.telegram.ownerBound = state.telegramOwnerBound;
    // Signed in while the sign-in token is stored; the address is the one the settings hold.
    report.auth.tokenPresent = state.secretNames.contains(QStringLiteral("VESK_AUTH_TOKEN"));
    if (report.auth.tokenPresent)
        report.auth.tokenSource = QStringLiteral("secrets");
    if (settingsPresent) {
        // The account address is read only when a settings file exists and has an app section.
        if (const std::optional<AppSettings> app = m_files.loadSettings().app)
            report.auth.accountEmail = app->accountEmail;
    }
    report.provider.apiKeyPresent = state.secretNames.contains(QStringLiteral("OPENROUTER_API_KEY"));
    if (report.provider.apiKeyPresent)
        report.provider.apiKeySource = QStringLiteral("secrets");
    report.native.bridgeDirectory = m_files.supportFolder() + QStringLiteral("/native-bridge");

    BootstrapRequiredPlatformToolState tools;
    tools.name = QStringLiteral("core-tools");
    tools.version = QStringLiteral("1.0.0");
    tools.required = true;
    tools.installed = state.coreToolsInstalled;
    report.requiredPlatformTools.append(tools);

    // Collected separately so the settings onboarding step lists its own issues; the core tools
    // issue goes only to the report.
    QList<QString> settingsIssues;
    if (!settingsPresent) {
        report.issues.append({QStringLiteral("settings_missing"), QStringLiteral("No settings have been saved yet.")});
        settingsIssues.append(QStringLiteral("settings_missing"));
    }
    if (!state.coreToolsInstalled)
        report.issues.append(
            {QStringLiteral("core_tools_missing"), QStringLiteral("The core tools are not installed.")});
    report.onboarding.completed = state.onboardingCompleted;
    // Completion needs only settings, but overall readiness below also needs the core tools and
    // completed onboarding.
    report.onboarding.readyToComplete = settingsPresent;
    report.onboarding.steps.append(
        {QStringLiteral("settings"), QStringLiteral("Save your settings"), settingsPresent, settingsIssues});
    report.ready = settingsPresent && state.coreToolsInstalled && state.onboardingCompleted;
    return report;
}

PackagedConnectorStatus RuntimeSimulator::connector(const QString& id, const SimulatedRuntimeState& state) const
{
    const CatalogueEntry* entry = catalogueEntry(id);
    if (!entry)
        throw SimulatorFailure(QStringLiteral("Unknown connector: ") + id);
    // `value` gives a default connector for an id with no entry yet, so a known but untouched
    // connector reads as not installed and not connected.
    const SimulatedConnector simulated = state.connectors.value(id);
    PackagedConnectorStatus status;
    status.id = id;
    status.displayName = QString::fromUtf8(entry->displayName);
    status.binaryName = QStringLiteral("vesk-") + id;
    status.managedByVesk = true;
    status.availability = QStringLiteral("available");
    status.installed = simulated.installed;
    // Ready needs installation plus either an address or a key.
    status.ready = simulated.installed && (simulated.accountEmail || simulated.apiKeyPresent);
    status.authKind = QString::fromUtf8(entry->authKind);
    status.installable = true;
    return status;
}

PackagedConnectorDetailReport RuntimeSimulator::connectorDetail(const QString& id,
                                                                const SimulatedRuntimeState& state) const
{
    PackagedConnectorDetailReport detail;
    detail.runtimeMode = kRuntimeMode;
    detail.connector = connector(id, state);
    const SimulatedConnector simulated = state.connectors.value(id);
    // Same rule as the ready flag, but without the installed check.
    const bool connected = simulated.accountEmail || simulated.apiKeyPresent;
    detail.connectionState = connected ? QStringLiteral("connected") : QStringLiteral("disconnected");
    detail.detail = connected ? QStringLiteral("Connected") : QStringLiteral("Not connected");
    PackagedConnectorAuthStatus auth;
    auth.credentialsPresent = connected;
    // Only address sign-in lists an account, keyed by the address; a key-only connector shows
    // credentials with no accounts.
    if (simulated.accountEmail) {
        auth.primaryAccountId = *simulated.accountEmail;
        auth.primaryEmail = simulated.accountEmail;
        PackagedConnectorAccount account;
        account.id = *simulated.accountEmail;
        account.email = simulated.accountEmail;
        auth.accounts.append(account);
    }
    detail.authStatus = auth;
    return detail;
}

} // namespace vesk::sim
