// The simulated assistant runtime: `vesk-daemon bootstrap <command> ...` and
// `vesk-daemon settings <command> ...` print one JSON reply and exit 0, or print
// "Error: <reason>" on standard error and exit non-zero.
//
// Its files live in the support folder, VESK_RUNTIME_SIM_SUPPORT_DIR when set (tests and
// development), otherwise the fixed support folder the application shares with the runtime.
//
// A runtime that answers slowly, for tests that interrupt the application mid-command: with
// VESK_RUNTIME_SIM_HOLD_DIR set, a command whose name has a file "<name>.hold" there does its
// work, writes "<name>.held" and answers only once the hold file is gone (or its caller is).

#include "VeskShellCore/base/Json.h"
#include "VeskShellCore/system/AccountHome.h"
#include "tools/vesk-runtime-sim/RuntimeSimulator.h"
#include "tools/vesk-runtime-sim/SimulatorFailure.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::sim;

namespace {

QByteArray readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    return input.readAll();
}

void writeAll(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Whether to answer: false when the caller went away while the reply was held.
bool answerWhenReleased(const QProcessEnvironment& environment, const QString& command)
{
    const QString folder = environment.value(QStringLiteral("VESK_RUNTIME_SIM_HOLD_DIR"));
    if (folder.isEmpty() || command.isEmpty() || !QFile::exists(folder + u'/' + command + QStringLiteral(".hold")))
        return true;
    const pid_t caller = ::getppid();
    const QString held = folder + u'/' + command + QStringLiteral(".held");
    SimulatedRuntimeFiles::writeFile(held, QByteArray::number(qint64(::getpid())));
    while (QFile::exists(folder + u'/' + command + QStringLiteral(".hold")) && ::getppid() == caller)
        QThread::msleep(20);
    QFile::remove(held);
    return ::getppid() == caller;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Memories and secret names are the user's alone, as in the application's own files.
    ::umask(077);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments.isEmpty() || arguments == QStringList{QStringLiteral("--help")}) {
        writeAll(arguments.isEmpty() ? stderr : stdout, RuntimeSimulator::usage().toUtf8());
        return arguments.isEmpty() ? 2 : 0;
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString supportVariable = QStringLiteral("VESK_RUNTIME_SIM_SUPPORT_DIR");
    // A blank value would put the state at the root of the file system.
    if (environment.contains(supportVariable) && environment.value(supportVariable).trimmed().isEmpty()) {
        writeAll(stderr, "Error: VESK_RUNTIME_SIM_SUPPORT_DIR is blank; name a folder or unset it\n");
        return 2;
    }
    const SimulatedRuntimeFiles files(environment.value(supportVariable, defaultSupportFolder()));
    const SimulatedAssistantService service(files, QCoreApplication::applicationFilePath());

    if (arguments == QStringList{QStringLiteral("serve")})
        return service.serve();
    try {
        const RuntimeSimulator simulator(files, service, environment);
        const QByteArray reply = json::encodePretty(simulator.run(arguments, readStandardInput));
        if (!answerWhenReleased(environment, arguments.value(1)))
            return 1;
        writeAll(stdout, reply);
        return 0;
    } catch (const SimulatorFailure& failure) {
        writeAll(stderr, "Error: " + failure.description().toUtf8() + '\n');
        return failure.exitStatus();
    } catch (const Error& error) {
        writeAll(stderr, "Error: " + error.description().toUtf8() + '\n');
        return 1;
    }
}
