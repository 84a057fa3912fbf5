#include "VeskCapabilityBroker/BrokerCommandLine.h"
#include "VeskCapabilityBroker/BrokerDesktop.h"
#include "VeskCapabilityBroker/BrokerDispatch.h"
#include "VeskCapabilityBroker/BrokerOutput.h"
#include "VeskCapabilityBroker/BrokerStandardStreams.h"
#include "VeskCapabilityBroker/BrokerSystemOperations.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/system/Bundle.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace vesk;

namespace {

// Ends the run without static destructors: the browser and media engines may still have
// threads of their own, and nothing of ours needs tearing down.
[[noreturn]] void finish(int status)
{
    std::fflush(nullptr);
    ShellDebugLogger::waitUntilWritten();
    ::_exit(status);
}

[[noreturn]] void fail(const BrokerStandardStreams& streams, const Error& error)
{
    BrokerOutput::writeFailure(error, streams.error());
    finish(1);
}

[[noreturn]] void failUnexpectedly(const BrokerStandardStreams& streams, const char* what)
{
    fail(streams, PlatformError(QStringLiteral("VeskCapabilityBroker"), 1, QString::fromLocal8Bit(what)));
}

void logQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    ShellDebugLogger::log(QStringLiteral("capability-broker qt: ") + message);
}

QCoro::Task<void> runCommand(BrokerCommand command, QStringList arguments, BrokerStandardStreams streams)
{
    try {
        const BrokerDispatch dispatch(std::make_shared<BrokerSystemOperations>(arguments));
        QCoro::Task<QJsonObject> running = dispatch.run(std::move(command));
        const QJsonObject record = co_await running;
        BrokerOutput::writeJSON(record, streams.output());
    } catch (const Error& error) {
        fail(streams, error);
    } catch (const std::exception& error) {
        failUnexpectedly(streams, error.what());
    }
    finish(0);
}

} // namespace

int main(int argc, char* argv[])
{
    // A reader that went away is a failed write, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    const BrokerStandardStreams streams = BrokerStandardStreams::divert();
    qInstallMessageHandler(logQtMessage);

    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromUtf8(argv[index]));
    std::optional<BrokerCommand> command;
    try {
        command = BrokerCommandLine::parseCommand(arguments.mid(1));
    } catch (const Error& error) {
        fail(streams, error);
    }

    // The runtime's arguments are not Qt's nor the browser engine's: either would take
    // options (platform, plug-in paths, engine switches) from them.
    int qtArgumentCount = 1;
    char* qtArguments[] = {argv[0], nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (std::holds_alternative<broker::PdfRenderHTML>(*command)) {
        try {
            application = BrokerDesktop::load(Bundle::main()).renderingApplication(qtArgumentCount, qtArguments);
        } catch (const Error& error) {
            fail(streams, error);
        }
    } else {
        application = std::make_unique<QCoreApplication>(qtArgumentCount, qtArguments);
    }

    std::optional<QCoro::Task<void>> running;
    QTimer::singleShot(0, application.get(), [&] { running.emplace(runCommand(*command, arguments, streams)); });
    application->exec();
    // The command ends the process; the loop never returns.
    finish(1);
}
