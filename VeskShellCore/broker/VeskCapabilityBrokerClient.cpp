/*
 * Runs the capability broker as a child process and decodes its standard output into a record.
 * runJSON hands the blocking work to runDetached and awaits the returned future. The work logs the
 * start and runs the broker through runProcess, which throws on a non-zero exit. It then decodes
 * the output, logging either success or the decode failure. status and request only choose the
 * arguments.
 */
#include "VeskShellCore/broker/VeskCapabilityBrokerClient.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/broker/VeskCapabilityBrokerLocator.h"
#include "VeskShellCore/system/ChildProcess.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>

namespace vesk {

namespace {

QString outputFields(const ChildProcessOutcome& outcome)
{
    return QStringLiteral(" durationMs=") + QString::number(outcome.durationMs) + QStringLiteral(" stdoutBytes=")
           + QString::number(outcome.standardOutput.size()) + QStringLiteral(" stderrBytes=")
           + QString::number(outcome.standardError.size());
}

QString previews(const ChildProcessOutcome& outcome)
{
    return QStringLiteral(" stdoutPreview=") + ShellDebugLogger::preview(outcome.standardOutput, 0)
           + QStringLiteral(" stderrPreview=") + ShellDebugLogger::preview(outcome.standardError, 0);
}

// Runs the broker to its end on the calling thread; the outputs on exit status 0.
ChildProcessOutcome runProcess(const QString& brokerPath, const QStringList& arguments)
{
    ChildProcessSpec spec;
    spec.program = brokerPath;
    spec.arguments = arguments;
    spec.environment = QProcessEnvironment::systemEnvironment();
    const ChildProcessOutcome outcome = runChildProcess(spec);
    // Only exit status 0 counts as success; a failed run's sizes and output previews go to the
    // debug log before the throw.
    if (outcome.exitStatus == 0)
        return outcome;
    ShellDebugLogger::log(QStringLiteral("capability-broker command=process_failed args=") + arguments.join(u' ')
                          + QStringLiteral(" status=") + QString::number(outcome.exitStatus) + outputFields(outcome)
                          + previews(outcome));
    // The command text is the broker path followed by the arguments. Standard error that is not
    // valid UTF-8 becomes empty, which the error's message then turns into its generic sentence.
    throw VeskShellError::processFailed((QStringList{brokerPath} + arguments).join(u' '), outcome.exitStatus,
                                        text::trimmed(text::decodeUtf8(outcome.standardError).value_or(QString())));
}

} // namespace

VeskCapabilityBrokerClient::VeskCapabilityBrokerClient(QString brokerPath) : m_brokerPath(std::move(brokerPath)) {}

VeskCapabilityBrokerClient::VeskCapabilityBrokerClient(const QProcessEnvironment& environment, const FileAccess& files)
    : m_brokerPath(VeskCapabilityBrokerLocator::resolve(files, environment))
{}

template <class Record>
QCoro::Task<Record> VeskCapabilityBrokerClient::runJSON(QStringList arguments) const
{
    // The path and the arguments are copied into the job, so it holds no reference to this client.
    const QString brokerPath = m_brokerPath;
    QFuture<Record> running = runDetached([brokerPath, arguments] {
        // The label uses only the broker's file name, so the success and decode-failure lines omit
        // its directory.
        const QString label = (QStringList{QFileInfo(brokerPath).fileName()} + arguments).join(u' ');
        ShellDebugLogger::log(QStringLiteral("capability-broker command=start args=") + arguments.join(u' '));
        const ChildProcessOutcome outcome = runProcess(brokerPath, arguments);
        // Only a DecodingError is caught and turned into invalidResponse; runProcess's
        // processFailed passes through unchanged.
        try {
            Record record = json::decodeDocument<Record>(outcome.standardOutput);
            ShellDebugLogger::log(QStringLiteral("capability-broker command=ok label=") + label
                                  + outputFields(outcome));
            return record;
        } catch (const DecodingError& error) {
            ShellDebugLogger::log(QStringLiteral("capability-broker command=decode_failed label=") + label
                                  + outputFields(outcome) + previews(outcome) + QStringLiteral(" error=")
                                  + error.description());
            throw VeskShellError::invalidResponse(QStringLiteral("Unable to decode CLI response: ")
                                                  + error.description());
        }
    });
    // The job's record, or its exception, reaches the caller through the awaited future.
    co_return co_await running;
}

QCoro::Task<CapabilityStatusReport> VeskCapabilityBrokerClient::status() const
{
    return runJSON<CapabilityStatusReport>({QStringLiteral("status")});
}

QCoro::Task<CapabilityRequestResponse> VeskCapabilityBrokerClient::request(CapabilityKind kind) const
{
    return runJSON<CapabilityRequestResponse>({QStringLiteral("request"), rawValue(kind)});
}

} // namespace vesk
