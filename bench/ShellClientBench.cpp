// How much one runtime command through the client costs beyond running the runtime program
// itself: `VeskShellClient::serviceStatus` against the simulated runtime, next to spawning
// the same program with the same arguments directly and reading its output.
//
//   ShellClientBench [calls]        (default 200 of each, interleaved)
//
// Prints both medians and the client's overhead as a share of the direct spawn.

#include "VeskShellCore/runtime/VeskShellClient.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

double timeClientCall(const VeskShellClient& client)
{
    QElapsedTimer timer;
    timer.start();
    auto task = client.serviceStatus();
    QCoro::waitFor(task);
    return double(timer.nsecsElapsed()) / 1e6;
}

double timeDirectSpawn(const VeskRuntimeDescriptor& runtime)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setWorkingDirectory(runtime.runtimeRoot);
    process.start(runtime.bootstrapCLIPath, {QStringLiteral("bootstrap"), QStringLiteral("status")});
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (process.exitCode() != 0 || output.isEmpty())
        std::fprintf(stderr, "direct spawn failed\n");
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int calls = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;
    QTemporaryDir support;
    // The runtime's files and our debug log go to a scratch folder, not the home folder.
    qputenv("VESK_RUNTIME_SIM_SUPPORT_DIR", support.path().toUtf8());
    qputenv("VESK_APP_SUPPORT_DIR", support.path().toUtf8());

    const VeskRuntimeDescriptor runtime = VeskRuntimeDescriptor::forManifest(
        VeskRuntimeDescriptor::Source::explicitEnvironment, QStringLiteral(VESK_SIMULATED_RUNTIME_MANIFEST));
    const VeskShellClient client(runtime, [] { return QVariantMap(); });

    for (int warmUp = 0; warmUp < 10; ++warmUp) {
        timeClientCall(client);
        timeDirectSpawn(runtime);
    }
    std::vector<double> viaClient;
    std::vector<double> direct;
    for (int call = 0; call < calls; ++call) {
        viaClient.push_back(timeClientCall(client));
        direct.push_back(timeDirectSpawn(runtime));
    }
    const double clientMedian = bench::median(viaClient);
    const double directMedian = bench::median(direct);
    std::printf("calls each: %d\n", calls);
    bench::printFigure("direct spawn median", directMedian, "ms", "none, the reference");
    bench::printFigure("client call median", clientMedian, "ms", "within 15% of the direct spawn");
    bench::printFigure("client overhead", 100.0 * (clientMedian - directMedian) / directMedian, "% of the direct spawn",
                       "at most 15%");
    return 0;
}
