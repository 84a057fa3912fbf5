/*
 * Checks, case by case, that each VeskShellClient operation runs the expected runtime program with
 * exactly the expected arguments and standard input, and hands back the part of the reply that its
 * record type decodes. The fixture writes two sh scripts into a temporary runtime folder. Each
 * script records its own name, its NUL-separated arguments and, when the last argument is --stdin,
 * its standard input into a shared record folder, then prints the reply file. prepare must run
 * before every call, because it empties that folder and writes the reply the script will print. A
 * second test feeds replies with a missing or mistyped member and expects an InvalidResponse
 * error.
 */
#include "VeskShellCore/runtime/VeskShellClient.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/support/EventLoop.h"
#include "tests/support/RecordFixtures.h"
#include "tests/support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace vesk {
namespace {

using vesk::testing::dataObject;
using vesk::testing::parseObject;

// Waits for the task through the support helper awaitResult and turns its record back into JSON,
// so every case can be compared as one QJsonValue whatever record type the operation returns.
template <class T>
QJsonValue returned(QCoro::Task<T>&& task)
{
    return vesk::testing::awaitResult(std::move(task)).toJson();
}

// Overload for operations with no result: it still waits for the task, so a thrown VeskShellError
// reaches the caller, and it yields a null QJsonValue to match the null expectedReturn of those
// cases.
QJsonValue returned(QCoro::Task<void>&& task)
{
    vesk::testing::awaitResult(std::move(task));
    return QJsonValue();
}

// What the caller should get back: the decoded record, written out again.
template <class T>
QJsonValue expected(const QJsonValue& part)
{
    // Round-tripping through fromJson and toJson makes the expectation ignore members the record
    // does not keep, so a reply may carry extras such as ok or runtimeMode around the returned
    // part.
    return T::fromJson(part).toJson();
}

// Takes the object by value, so the caller's copy is untouched and the result can be nested
// inline, as the reply builders below do.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

// Copy of the object minus one key; the failure test uses it to strip a required member from an
// otherwise valid reply.
QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// Detail report used both as the whole reply of connectorDetail and as the detail member of
// connectorReply, which is why every connector operation expects the same detailReturn.
QJsonObject connectorDetailJson()
{
    return parseObject(R"({"runtimeMode": "packaged", "connectionState": "connected", "detail": "Signed in",
        "connector": {"id": "google", "displayName": "Google", "binaryName": "vesk-google", "managedByVesk": true,
                      "availability": "available", "installed": true, "ready": true, "updateAvailable": false,
                      "authServices": [], "installable": true}})");
}

// Envelope with ok false and status refused; the memory cases expect it decoded and returned in
// full, so a refusal inside the reply does not make the client throw.
QJsonObject memoryEnvelopeJson()
{
    return parseObject(R"({"ok": false, "runtimeMode": "packaged", "action": "create", "status": "refused",
        "memory": {"id": 42, "conversationId": "c", "conversationTitle": "T", "conversationShortTitle": "t",
                   "text": "Prefers tea", "kind": "note", "source": "app", "pinned": false, "createdAt": 1,
                   "updatedAt": 2}})");
}

// Reply of the launch agent and service operations. Only its status member, the service-status
// fixture, is handed back, hence statusReturn in those cases; the failure test shows plistPath is
// still required.
QJsonObject launchAgentReply()
{
    // `ok` false on purpose: the status comes back all the same.
    return with(parseObject(R"({"ok": false, "runtimeMode": "packaged", "action": "stop",
                                "label": "com.vesk.assistant", "plistPath": "/Library/LaunchAgents/a.plist"})"),
                QStringLiteral("status"), dataObject("service-status.json"));
}

// Reply of the connector operations: only the detail member is returned, yet the failure test
// shows that action must be present too.
QJsonObject connectorReply()
{
    return with(parseObject(R"({"ok": true, "runtimeMode": "packaged", "action": "connect",
                                "connectorId": "google", "authorizationUrl": null})"),
                QStringLiteral("detail"), connectorDetailJson());
}

// Reply of completeOnboarding: ok plus a doctor member, of which only the doctor report is
// returned; dropping ok makes the call fail.
QJsonObject doctorReply()
{
    return with(parseObject(R"({"ok": true})"), QStringLiteral("doctor"), dataObject("doctor-report.json"));
}

// Its serialized form is the request expected in the recordUpdateActivationOutcome case. The uuid
// is written upper-case here but expected lower-case there, and several arguments, including the
// phase, both timestamps, the 7 and the trailing string, do not appear in that request at all.
AppUpdateActivationRecord activationRecord()
{
    return AppUpdateActivationRecord(
        1, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")),
        AppUpdateReleaseIdentity(QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("stable")),
        AppUpdateReleaseIdentity(QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("stable")), true, true,
        7, AppUpdateActivationPhase::recoveringAfterRelaunch, QDateTime::currentDateTimeUtc(),
        QDateTime::currentDateTimeUtc(), 2, QStringLiteral("assistant_stop_timeout"));
}

using Call = std::function<QJsonValue(const VeskShellClient&)>;

// One row of the table-driven test: how to call the operation, what the script must have recorded,
// what it prints and what the call must return.
struct CommandCase {
    const char* label;
    Call call;
    const char* program;                // which of the two programs ran
    QStringList arguments;              // exactly, one entry per argument
    std::optional<QJsonObject> request; // the standard-input document, when one is sent
    // The JSON the script prints on standard output for this case.
    QJsonObject reply;
    QJsonValue expectedReturn; // null for operations that return nothing
};

// The runtime's two programs are scripts here that record what they were given and print
// the reply each case puts in place.
class ShellClientCommandsTest : public ::testing::Test {
protected:
    // Builds a descriptor for a manifest path that is never written, then points both program
    // paths at the recording scripts so that no real runtime runs.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("rt/bin")));
        m_runtime = VeskRuntimeDescriptor::forManifest(VeskRuntimeDescriptor::Source::explicitEnvironment,
                                                       m_dir.filePath("rt/manifest.json"));
        m_runtime.bootstrapCLIPath = writeProgram("bootstrap-cli");
        m_runtime.settingsCLIPath = writeProgram("settings-cli");
    }
    // Waits for the debug logger to finish, since VESK_APP_SUPPORT_DIR points inside m_dir, which
    // is deleted with the fixture.
    void TearDown() override { ShellDebugLogger::waitUntilWritten(); }

    // The record folder path is embedded between single quotes in the script, so it must not
    // itself contain a quote. The argument file is created empty first, so a run with no arguments
    // still leaves one.
    QString writeProgram(const QString& name)
    {
        const QString path = m_dir.filePath("rt/bin/" + name);
        const QByteArray record = QFile::encodeName(m_dir.filePath("record"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Each argument is written followed by a NUL byte, so arguments with spaces or a leading
        // hyphen, such as "-g mail", stay whole; standard input is copied only when --stdin is the
        // last argument.
        file.write("#!/bin/sh\nrecord='" + record
                   + "'\n"
                     "printf '%s' '"
                   + name.toUtf8()
                   + "' > \"$record/program\"\n"
                     ": > \"$record/arguments\"\n"
                     "last=''\n"
                     "for argument in \"$@\"; do printf '%s\\0' \"$argument\" >> \"$record/arguments\"; "
                     "last=\"$argument\"; done\n"
                     "if [ \"$last\" = --stdin ]; then cat > \"$record/stdin\"; fi\n"
                     "cat \"$record/reply\"\n");
        file.close();
        // Owner read, write and execute, enough for the client to run the script directly by its
        // path.
        EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }

    // Removes the previous case's record folder first, so a stdin file left by an earlier case
    // cannot make the current case look as if it sent input.
    void prepare(const QJsonObject& reply)
    {
        QDir(m_dir.filePath("record")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("record")));
        QFile file(m_dir.filePath("record/reply"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json::encodePretty(reply));
    }

    // Returns empty bytes when the script never wrote the file.
    QByteArray recorded(const char* name) const
    {
        QFile file(m_dir.filePath(QStringLiteral("record/") + QString::fromUtf8(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Existence check, separate from recorded, because an empty standard input and no standard
    // input at all must be told apart.
    bool wasRecorded(const char* name) const
    {
        return QFile::exists(m_dir.filePath(QStringLiteral("record/") + QString::fromUtf8(name)));
    }

    // Splits the NUL-terminated list back into arguments. Example: the bytes delete-secret\0\0
    // give "delete-secret" and then an empty entry, since the lone NUL yields left(0), an empty
    // string. Every argument ends with a NUL, so indexOf never returns -1 on script output.
    QStringList recordedArguments() const
    {
        QStringList arguments;
        QByteArray all = recorded("arguments");
        while (!all.isEmpty()) {
            const qsizetype end = all.indexOf('\0');
            arguments.append(QString::fromUtf8(all.left(end)));
            all.remove(0, end + 1);
        }
        return arguments;
    }

    // A fresh client for each call over the fixture's descriptor; the callable argument returns an
    // empty QVariantMap each time.
    VeskShellClient client() const
    {
        return VeskShellClient(m_runtime, [] { return QVariantMap(); });
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so the temporary folder already exists when its path is computed; the
    // variable is set for the fixture's lifetime.
    vesk::testing::ScopedVariable m_logFolder{"VESK_APP_SUPPORT_DIR", m_dir.filePath("support").toUtf8()};
    VeskRuntimeDescriptor m_runtime;
};

// Builds the table of cases. The lambdas b and s prefix each argument list with bootstrap or
// settings, the first argument the scripts receive.
std::vector<CommandCase> commandCases()
{
    const QJsonObject status = dataObject("service-status.json");
    const QJsonObject doctor = dataObject("doctor-report.json");
    const QJsonObject ok = parseObject(R"({"ok": true})");
    // Null value: the expected return of operations that hand back nothing.
    const QJsonValue nothing;
    const QJsonValue statusReturn = expected<PackagedServiceStatus>(status);
    const QJsonValue detailReturn = expected<PackagedConnectorDetailReport>(connectorDetailJson());
    const QJsonObject settingsJson = parseObject(R"({"schema_version": 1, "app": {"account_email": "a@b.example"},
                                                     "auth": {"base_url": "https://auth.example/v1"}})");
    // Init request: the settings object nested under settings next to install_core_tools, sent
    // whole on standard input.
    const QJsonObject initPayloadJson
        = with(parseObject(R"({"install_core_tools": true})"), QStringLiteral("settings"), settingsJson);
    const QJsonObject initReply = with(parseObject(R"({"ok": true, "runtimeMode": "packaged",
                                                       "appSupportDir": "/s", "settingsPath": "/s/settings.json"})"),
                                       QStringLiteral("doctor"), doctor);
    const QJsonObject connectors = parseObject(R"({"runtimeMode": "packaged", "connectors": []})");
    // ok false in a token validation result is decoded and returned, not thrown.
    const QJsonObject tokenResult = parseObject(R"({"ok": false, "error": "Unauthorized"})");
    const QJsonObject binding = parseObject(R"({"runtimeMode": "packaged", "ownerBound": true})");
    const QJsonObject memories = parseObject(R"({"runtimeMode": "packaged", "memories": []})");
    const QJsonObject launch = launchAgentReply();
    const QJsonObject connector = connectorReply();
    const auto b = [](std::initializer_list<const char*> words) {
        QStringList list{QStringLiteral("bootstrap")};
        for (const char* word : words)
            list.append(QString::fromUtf8(word));
        return list;
    };
    const auto s = [](std::initializer_list<const char*> words) {
        QStringList list{QStringLiteral("settings")};
        for (const char* word : words)
            list.append(QString::fromUtf8(word));
        return list;
    };

    // Cases worth noting: "-g mail" must reach connector-detail as one argument; the token keeps
    // its surrounding spaces; disconnectConnector leaves out --email for a missing, empty or
    // whitespace-only address but passes a padded one unchanged; updateMemory passes -7 as its own
    // argument.
    return {
        {"serviceStatus", [](auto& c) { return returned(c.serviceStatus()); }, "bootstrap-cli", b({"status"}),
         std::nullopt, status, statusReturn},
        {"stopService", [](auto& c) { return returned(c.stopService()); }, "bootstrap-cli", b({"stop"}), std::nullopt,
         launch, statusReturn},
        {"activateService running", [](auto& c) { return returned(c.activateService(true)); }, "bootstrap-cli",
         b({"activate", "--running"}), std::nullopt, launch, statusReturn},
        {"activateService stopped", [](auto& c) { return returned(c.activateService(false)); }, "bootstrap-cli",
         b({"activate", "--stopped"}), std::nullopt, launch, statusReturn},
        {"recordUpdateActivationOutcome",
         [](auto& c) { return returned(c.recordUpdateActivationOutcome(activationRecord())); }, "bootstrap-cli",
         b({"record-update-activation", "--stdin"}),
         parseObject(R"({"update_id": "0f8fad5b-d9cb-469f-a165-70867728950e", "source_version": "1.4.0",
                         "source_build": "140", "target_version": "1.5.0", "target_build": "150",
                         "channel": "stable", "assistant_was_running": true, "recovery_attempts": 2})"),
         ok, nothing},
        {"doctor", [](auto& c) { return returned(c.doctor()); }, "bootstrap-cli", b({"doctor"}), std::nullopt, doctor,
         expected<PackagedDoctorReport>(doctor)},
        {"connectors", [](auto& c) { return returned(c.connectors()); }, "bootstrap-cli", b({"connectors"}),
         std::nullopt, connectors, expected<PackagedConnectorCatalogReport>(connectors)},
        {"connectorDetail with a hyphen and a space",
         [](auto& c) { return returned(c.connectorDetail(QStringLiteral("-g mail"))); }, "bootstrap-cli",
         b({"connector-detail", "-g mail"}), std::nullopt, connectorDetailJson(), detailReturn},
        {"validateTelegramBotToken",
         [](auto& c) { return returned(c.validateTelegramBotToken(QStringLiteral(" 123:abc "))); }, "bootstrap-cli",
         b({"telegram-token-validate", "--stdin"}), parseObject(R"({"bot_token": " 123:abc "})"), tokenResult,
         expected<TelegramBotTokenValidationResult>(tokenResult)},
        {"telegramBindingStatus", [](auto& c) { return returned(c.telegramBindingStatus()); }, "bootstrap-cli",
         b({"telegram-binding-status"}), std::nullopt, binding, expected<PackagedTelegramBindingStatus>(binding)},
        {"memories", [](auto& c) { return returned(c.memories()); }, "bootstrap-cli", b({"memories"}), std::nullopt,
         memories, expected<PackagedMemoriesReport>(memories)},
        {"createMemory", [](auto& c) { return returned(c.createMemory(QStringLiteral("Prefers tea"))); },
         "bootstrap-cli", b({"memory-create", "--stdin"}), parseObject(R"({"text": "Prefers tea"})"),
         memoryEnvelopeJson(), expected<PackagedMemoryMutationEnvelope>(memoryEnvelopeJson())},
        {"updateMemory", [](auto& c) { return returned(c.updateMemory(42, QStringLiteral("Tea, no sugar"))); },
         "bootstrap-cli", b({"memory-update", "42", "--stdin"}), parseObject(R"({"text": "Tea, no sugar"})"),
         memoryEnvelopeJson(), expected<PackagedMemoryMutationEnvelope>(memoryEnvelopeJson())},
        {"updateMemory negative id", [](auto& c) { return returned(c.updateMemory(-7, QStringLiteral("x"))); },
         "bootstrap-cli", b({"memory-update", "-7", "--stdin"}), parseObject(R"({"text": "x"})"), memoryEnvelopeJson(),
         expected<PackagedMemoryMutationEnvelope>(memoryEnvelopeJson())},
        {"installConnector", [](auto& c) { return returned(c.installConnector(QStringLiteral("google"), false)); },
         "bootstrap-cli", b({"connector-install", "google"}), std::nullopt, connector, detailReturn},
        {"installConnector forced",
         [](auto& c) { return returned(c.installConnector(QStringLiteral("google"), true)); }, "bootstrap-cli",
         b({"connector-install", "google", "--force"}), std::nullopt, connector, detailReturn},
        {"connectConnector",
         [](auto& c) { return returned(c.connectConnector(QStringLiteral("google"), QStringLiteral("a@b.example"))); },
         "bootstrap-cli", b({"connector-connect", "google", "--email", "a@b.example"}), std::nullopt, connector,
         detailReturn},
        {"connectAPIKeyConnector",
         [](auto& c) { return returned(c.connectAPIKeyConnector(QStringLiteral("notion"), QStringLiteral("sk-9"))); },
         "bootstrap-cli", b({"connector-connect", "notion", "--stdin"}), parseObject(R"({"api_key": "sk-9"})"),
         connector, detailReturn},
        {"disconnectConnector without e-mail",
         [](auto& c) { return returned(c.disconnectConnector(QStringLiteral("google"), std::nullopt)); },
         "bootstrap-cli", b({"connector-disconnect", "google"}), std::nullopt, connector, detailReturn},
        {"disconnectConnector empty e-mail",
         [](auto& c) { return returned(c.disconnectConnector(QStringLiteral("google"), QString())); }, "bootstrap-cli",
         b({"connector-disconnect", "google"}), std::nullopt, connector, detailReturn},
        {"disconnectConnector blank e-mail",
         [](auto& c) { return returned(c.disconnectConnector(QStringLiteral("google"), QStringLiteral(" \n\t "))); },
         "bootstrap-cli", b({"connector-disconnect", "google"}), std::nullopt, connector, detailReturn},
        {"disconnectConnector padded e-mail",
         [](auto& c) { return returned(c.disconnectConnector(QStringLiteral("google"), QStringLiteral(" a@b "))); },
         "bootstrap-cli", b({"connector-disconnect", "google", "--email", " a@b "}), std::nullopt, connector,
         detailReturn},
        {"settings", [](auto& c) { return returned(c.settings()); }, "settings-cli", s({"print"}), std::nullopt,
         settingsJson, expected<PackagedSettings>(settingsJson)},
        {"initialize",
         [initPayloadJson](auto& c) { return returned(c.initialize(BootstrapInitPayload::fromJson(initPayloadJson))); },
         "bootstrap-cli", b({"init", "--stdin"}), initPayloadJson, initReply,
         expected<BootstrapInitResponse>(initReply)},
        {"mergeSettings",
         [settingsJson](auto& c) { return returned(c.mergeSettings(PackagedSettings::fromJson(settingsJson))); },
         "settings-cli", s({"merge", "--stdin"}), settingsJson,
         parseObject(R"({"ok": true, "settingsPath": "/s/settings.json"})"), nothing},
        {"setSecrets",
         [](auto& c) {
             // Two secrets, one with a space in its name and one with an empty value, both
             // expected on standard input as given. The empty case after this one still sends
             // --stdin with an empty object.
             return returned(c.setSecrets(
                 {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk/1")}, {QStringLiteral("A B"), QString()}}));
         },
         "settings-cli", s({"set-secrets", "--stdin"}), parseObject(R"({"OPENAI_API_KEY": "sk/1", "A B": ""})"),
         parseObject(R"({"ok": true, "wroteAccounts": ["OPENAI_API_KEY", "A B"]})"), nothing},
        {"setSecrets empty", [](auto& c) { return returned(c.setSecrets({})); }, "settings-cli",
         s({"set-secrets", "--stdin"}), QJsonObject(), parseObject(R"({"ok": true, "wroteAccounts": []})"), nothing},
        {"deleteSecret empty name", [](auto& c) { return returned(c.deleteSecret(QString())); }, "settings-cli",
         s({"delete-secret", ""}), std::nullopt, parseObject(R"({"ok": false, "account": ""})"), nothing},
        {"installCoreTools", [](auto& c) { return returned(c.installCoreTools()); }, "bootstrap-cli",
         b({"install-core-tools"}), std::nullopt, ok, nothing},
        {"prepareRuntimeForLaunch", [](auto& c) { return returned(c.prepareRuntimeForLaunch()); }, "bootstrap-cli",
         b({"prepare-runtime"}), std::nullopt, ok, nothing},
        {"completeOnboarding", [](auto& c) { return returned(c.completeOnboarding()); }, "bootstrap-cli",
         b({"complete-onboarding"}), std::nullopt, doctorReply(), expected<PackagedDoctorReport>(doctor)},
        {"installLaunchAgent", [](auto& c) { return returned(c.installLaunchAgent()); }, "bootstrap-cli",
         b({"install-launch-agent"}), std::nullopt, launch, statusReturn},
        {"startService", [](auto& c) { return returned(c.startService()); }, "bootstrap-cli", b({"start"}),
         std::nullopt, launch, statusReturn},
        {"restartService", [](auto& c) { return returned(c.restartService()); }, "bootstrap-cli", b({"restart"}),
         std::nullopt, launch, statusReturn},
        {"uninstallLaunchAgent", [](auto& c) { return returned(c.uninstallLaunchAgent()); }, "bootstrap-cli",
         b({"uninstall-launch-agent"}), std::nullopt, launch, statusReturn},
    };
}

// For each case, resets the record folder, runs the operation, then checks the program name, the
// exact argument list, the standard input or its absence, and the returned JSON. SCOPED_TRACE tags
// failures with the case label; ASSERT_NO_THROW ends the whole test at the first case that throws.
TEST_F(ShellClientCommandsTest, EachOperationRunsItsCommandLineAndHandsBackItsPartOfTheReply)
{
    for (const CommandCase& c : commandCases()) {
        SCOPED_TRACE(c.label);
        prepare(c.reply);
        QJsonValue result;
        ASSERT_NO_THROW(result = c.call(client()));
        EXPECT_EQ(QString::fromUtf8(recorded("program")), QString::fromUtf8(c.program));
        EXPECT_EQ(recordedArguments(), c.arguments);
        if (c.request) {
            // Parsed and compared as objects, so key order and formatting in what the client
            // writes do not matter.
            EXPECT_EQ(json::parse(recorded("stdin")).toObject(), *c.request);
        } else {
            EXPECT_FALSE(wasRecorded("stdin"));
        }
        EXPECT_EQ(result, c.expectedReturn);
    }
}

// Each reply lacks a member the client requires, or has ok of the wrong type, even where that
// member is not part of what the operation returns. Every call must throw a VeskShellError of kind
// InvalidResponse whose description starts with the fixed prefix.
TEST_F(ShellClientCommandsTest, RepliesThatLackARequiredMemberFailEvenWhenOnlyPartIsReturned)
{
    struct FailureCase {
        const char* label;
        Call call;
        QJsonObject reply;
    };
    const FailureCase cases[] = {
        {"launch agent without plistPath", [](auto& c) { return returned(c.stopService()); },
         without(launchAgentReply(), QStringLiteral("plistPath"))},
        {"connector without action", [](auto& c) { return returned(c.installConnector(QStringLiteral("g"), false)); },
         without(connectorReply(), QStringLiteral("action"))},
        {"onboarding without ok", [](auto& c) { return returned(c.completeOnboarding()); },
         without(doctorReply(), QStringLiteral("ok"))},
        {"merge without settingsPath",
         [](auto& c) {
             // A minimal settings object; it is the reply, not this request, that lacks
             // settingsPath.
             return returned(c.mergeSettings(PackagedSettings::fromJson(parseObject(R"({"schema_version": 1})"))));
         },
         parseObject(R"({"ok": true})")},
        {"secrets without wroteAccounts", [](auto& c) { return returned(c.setSecrets({})); },
         parseObject(R"({"ok": true})")},
        {"deletion without account", [](auto& c) { return returned(c.deleteSecret(QStringLiteral("x"))); },
         parseObject(R"({"ok": true})")},
        {"core tools without ok", [](auto& c) { return returned(c.installCoreTools()); }, QJsonObject()},
        {"prepare with ok as text", [](auto& c) { return returned(c.prepareRuntimeForLaunch()); },
         parseObject(R"({"ok": "true"})")},
        {"outcome with ok null", [](auto& c) { return returned(c.recordUpdateActivationOutcome(activationRecord())); },
         parseObject(R"({"ok": null})")},
    };
    // A call that returns normally is reported as a failure; an exception of any other type
    // escapes the catch, and gtest fails the test.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        prepare(c.reply);
        try {
            c.call(client());
            ADD_FAILURE() << "no failure";
        } catch (const VeskShellError& error) {
            EXPECT_NE(error.as<VeskShellError::InvalidResponse>(), nullptr);
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Invalid packaged runtime response: ")))
                << error.description().toStdString();
        }
    }
}

} // namespace
} // namespace vesk
