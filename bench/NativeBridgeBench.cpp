// How fast the bridge answers the runtime: request files dropped atomically (written under a
// hidden name, then renamed) one at a time at random moments, each timed until its response
// appears; then a thousand dropped at once, each of which must be answered exactly once and
// removed.
//
//   NativeBridgeBench [requests]        (default 250 timed requests)
//
// The bridge runs on its own thread with the system clock; "status" requests are answered
// from a permission manager that returns a fixed report at once.

#include "VeskShellApp/bridge/NativeCapabilityAppBridge.h"
#include "VeskShellCore/commands/SystemCapabilityCommands.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

class FixedPermissionManager final : public ShellCapabilityManaging {
public:
    QCoro::Task<CapabilityStatusReport> statusReport() override
    {
        co_return CapabilityStatusReport{"Vesk.app", std::nullopt, {}};
    }
    QCoro::Task<CapabilityStatusReport> request(CapabilityKind) override { return statusReport(); }
    void openSystemSettings(CapabilityKind) override {}
};

void drop(const QString& requests, const QString& name)
{
    const QString hidden = requests + QStringLiteral("/.") + name + QStringLiteral(".part");
    QFile file(hidden);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral(R"({"id": "%1", "action": "status"})").arg(name).toUtf8());
    file.close();
    QFile::rename(hidden, requests + QLatin1Char('/') + name);
}

// Serves the GUI thread's events (the permission manager lives there) until `done` holds.
template <class Condition>
bool waitUntil(Condition done, qint64 limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(200, QString::fromLocal8Bit(argv[1]).toInt()) : 250;
    QTemporaryDir home;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("VESK_DATA_DIR"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));

    auto authority = std::make_shared<PrivacyConsentAuthority>(
        std::make_shared<PrivacyConsentLedger>(PrivacyConsentLedger::defaultPath(environment)));
    NativeCapabilityAppBridge::Collaborators collaborators;
    collaborators.permissions = std::make_shared<FixedPermissionManager>();
    collaborators.permissionsContext = &app;
    collaborators.operations = std::make_shared<SystemCapabilityCommands>(
        std::make_shared<PrivacyPlatform>(authority,
                                          PrivacyPlatform::Probes{[] { return false; }, [] { return false; }}),
        Bundle::main(), CapabilityResultHead::ofOperation(Bundle::main()), environment,
        SystemCapabilityCommands::onThreadOf(&app));
    auto* bridge = new NativeCapabilityAppBridge(environment, home.path(), Bundle::main(), collaborators);
    auto started = bridge->start();
    QCoro::waitFor(started);
    const QString requestsDir = bridge->requestsDir();
    const QString responsesDir = bridge->responsesDir();

    // The runtime drops requests whenever it likes, not in step with the bridge's passes: each
    // one waits a random part of the 0.25 s pause first, uncounted.
    std::vector<double> latencies;
    for (int i = 0; i < requests; ++i) {
        const QString name = QStringLiteral("timed-%1.json").arg(i);
        const qint64 gap = QRandomGenerator::global()->bounded(250);
        waitUntil([] { return false; }, gap);
        QElapsedTimer timer;
        timer.start();
        drop(requestsDir, name);
        if (!waitUntil([&] { return QFile::exists(responsesDir + QLatin1Char('/') + name); }, 10'000)) {
            std::fprintf(stderr, "no response to %s\n", qPrintable(name));
            return 1;
        }
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    bench::printFigure("request-to-response latency p50", latencies[latencies.size() / 2], "ms", "<= 150 ms");
    bench::printFigure("request-to-response latency p95", latencies[latencies.size() * 95 / 100], "ms",
                       "none, for reference");

    constexpr int burst = 1000;
    QElapsedTimer burstTimer;
    burstTimer.start();
    for (int i = 0; i < burst; ++i)
        drop(requestsDir, QStringLiteral("burst-%1.json").arg(i));
    const bool answered = waitUntil(
        [&] {
            return QDir(requestsDir).isEmpty(QDir::Files | QDir::NoDotAndDotDot)
                   && QDir(responsesDir).entryList({QStringLiteral("burst-*.json")}, QDir::Files).size() == burst;
        },
        120'000);
    bench::printFigure("1000 dropped at once, all answered", burstTimer.nsecsElapsed() / 1e6, "ms",
                       "every one answered once and removed");
    QFile log(bridge->bridgeLog().path());
    log.open(QIODevice::ReadOnly);
    const QString lines = QString::fromUtf8(log.readAll());
    int answeredOnce = 0;
    for (int i = 0; i < burst; ++i) {
        if (lines.count(QStringLiteral("processRequest start burst-%1.json ").arg(i)) == 1)
            ++answeredOnce;
    }
    bench::printFigure("burst requests with exactly one start line", answeredOnce, "of 1000", "1000");
    bridge->stopForQuit();
    return answered && answeredOnce == burst ? 0 : 1;
}
