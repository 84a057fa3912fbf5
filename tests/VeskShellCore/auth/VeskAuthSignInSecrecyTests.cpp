// A whole e-mail-link sign-in (prepare, start, redeem under grant recovery) against a
// loopback service, then a search of everything it left on disk and every message it
// printed: its secrets may sit only in the keychain and the owner-only defaults file.

#include "VeskShellCore/auth/VeskAuthClient.h"
#include "VeskShellCore/auth/VeskAuthRecoveryStore.h"
#include "VeskShellCore/auth/VeskAuthSessionStore.h"
#include "VeskShellCore/system/ShellDebugLogger.h"
#include "tests/support/EventLoop.h"
#include "tests/support/InMemoryKeychain.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::LoopbackHttpServer;

namespace {

// Every Qt message printed during the run, collected by captureMessage and searched for secrets at
// the end.
QStringList capturedMessages;
std::mutex capturedMutex;

// Installed as the Qt message handler; Qt calls it on whichever thread logs, hence the mutex.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const std::lock_guard lock(capturedMutex);
    capturedMessages.append(message);
}

class SignInSecrecy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previous value is saved for TearDown; the variable then points into root, so
        // anything placed under that folder lies inside the directory the test searches.
        m_previousSupportFolder = qgetenv("VESK_APP_SUPPORT_DIR");
        qputenv("VESK_APP_SUPPORT_DIR", root.filePath(QStringLiteral("support")).toUtf8());
        m_previousHandler = qInstallMessageHandler(captureMessage);
    }

    void TearDown() override
    {
        // Runs before the handler and the variable are restored, while both still point at the
        // test's capture and folder.
        ShellDebugLogger::waitUntilWritten();
        qInstallMessageHandler(m_previousHandler);
        qputenv("VESK_APP_SUPPORT_DIR", m_previousSupportFolder);
    }

    QTemporaryDir root;

private:
    QByteArray m_previousSupportFolder;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(SignInSecrecy, SecretsStayInTheKeychainAndTheOwnerOnlyDefaults)
{
    // Each secret is a distinctive string, so a plain substring search is unlikely to match
    // anything else.
    const QString emailName = QStringLiteral("quiet.heron");
    const QString emailDomain = QStringLiteral("hidden-meadow.example");
    const QString grant = QStringLiteral("grant-7d1f0c9a4e");
    const QString authToken = QStringLiteral("vesk-token-52b8e61f");
    const QString apiKey = QStringLiteral("sk-or-v1-93ac0d7be2");

    // Two queued replies are consumed in order: the first for the link request, the second for the
    // redeem.
    LoopbackHttpServer server;
    server.enqueue(LoopbackHttpServer::json(200, "OK", R"({"ok":true,"status":"sent"})"));
    server.enqueue(LoopbackHttpServer::json(200, "OK",
                                            QStringLiteral(R"({"ok":true,"account_email":"%1@%2",
        "user_id":"u-1","device_id":"d-1","auth_token":"%3","auth_token_expires_at":1893456000,
        "openrouter_api_key":"%4","openrouter_key_hash":"h-1","runtime_key":{"id":"k-1","label":"Mac",
        "weekly_limit_usd":5,"limit_reset":"weekly","guardrail_id":"g-1"}})")
                                                .arg(emailName, emailDomain, authToken, apiKey)
                                                .toUtf8()));

    // Placed inside root, so the directory walk reaches it and applies the defaults-only rule.
    const QString defaultsPath = root.filePath(QStringLiteral("Preferences/ai.velbrin.vesk.ini"));
    const VeskAuthSessionStore sessions(std::make_shared<QSettings>(defaultsPath, QSettings::IniFormat));
    const auto keychain = std::make_shared<vesk::testing::InMemoryKeychain>();
    // The keychain lives in memory, so nothing stored there reaches the searched disk.
    const VeskAuthRecoveryStore recovery(KeychainStore(QStringLiteral("Vesk"), keychain));
    const VeskAuthClient client(server.baseUrl());

    const VeskPreparedAuthRequest prepared = sessions.prepareSignIn(emailName + u'@' + emailDomain);
    const VeskPendingAuthSession session = prepared.pendingSession;
    awaitResult(client.requestSignInLink(session.email, prepared.installationID, prepared.codeChallenge,
                                         session.clientState, QStringLiteral("1.0"), QStringLiteral("macos")));

    const QString installationID = sessions.installationID();
    // The redeem runs under grant recovery; a successful commit reports the recovery grant as
    // cleared. The lambda holds copies of client, grant, ID and session.
    const auto commit = awaitResult(withRecoverableAuthGrant(grant, recovery, [client, grant, installationID, session] {
        return client.redeem(grant, installationID, session.codeVerifier, session.clientState, QStringLiteral("1.0"),
                             QStringLiteral("Test Mac"));
    }));
    EXPECT_EQ(commit.value.authToken, authToken);
    EXPECT_TRUE(commit.recoveryGrantCleared);
    // Exactly the two queued exchanges took place.
    ASSERT_EQ(server.requests().size(), 2);
    // The verifier went out with the redeem only, never with the link request.
    EXPECT_FALSE(server.requests()[0].body.contains(session.codeVerifier.toUtf8()));
    EXPECT_TRUE(server.requests()[1].body.contains(session.codeVerifier.toUtf8()));

    // Called again before the search, after every sign-in call has finished.
    ShellDebugLogger::waitUntilWritten();
    const QStringList everywhere
        = {emailName, emailDomain, session.codeVerifier, session.clientState, grant, authToken, apiKey};
    // The defaults file may hold the pending session's email, verifier and state, but never the
    // grant, token or key.
    const QStringList neverInDefaults = {grant, authToken, apiKey};

    QStringList searched;
    // Hidden and System are included, so dotfiles and lock files are read too.
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray contents = file.readAll();
        searched.append(path);
        const bool isDefaults = path == defaultsPath;
        for (const QString& secret : isDefaults ? neverInDefaults : everywhere)
            EXPECT_FALSE(contents.contains(secret.toUtf8())) << path.toStdString() << " holds " << secret.toStdString();
    }
    // Without this check, the defaults-only rule could pass without the file ever having been
    // examined.
    EXPECT_TRUE(searched.contains(defaultsPath));
    const auto othersMayAccess = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                 | QFile::WriteOther | QFile::ExeOther;
    // No group or other bits at all, execute included.
    EXPECT_EQ(QFile::permissions(defaultsPath) & othersMayAccess, QFile::Permissions());

    // Held while reading, since another thread could still append through the handler.
    const std::lock_guard lock(capturedMutex);
    for (const QString& message : std::as_const(capturedMessages)) {
        for (const QString& secret : everywhere)
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
}

} // namespace
