/*
 * Satisfies ShellRuntimeCommands by forwarding each call to the owned VeskShellClient, moving
 * by-value arguments through and returning the client's task unchanged. No function here awaits
 * anything, so none is a coroutine of its own: work and failures happen when the caller awaits the
 * returned task. The adapter holds no state besides the client.
 */
#include "VeskShellApp/viewmodel/VeskShellClientCommands.h"

namespace vesk {

QCoro::Task<PackagedServiceStatus> VeskShellClientCommands::serviceStatus()
{
    return m_client.serviceStatus();
}

QCoro::Task<PackagedSettings> VeskShellClientCommands::settings()
{
    return m_client.settings();
}

QCoro::Task<PackagedConnectorCatalogReport> VeskShellClientCommands::connectors()
{
    return m_client.connectors();
}

QCoro::Task<PackagedConnectorDetailReport> VeskShellClientCommands::connectorDetail(QString connectorId)
{
    return m_client.connectorDetail(std::move(connectorId));
}

QCoro::Task<PackagedMemoriesReport> VeskShellClientCommands::memories()
{
    return m_client.memories();
}

QCoro::Task<PackagedMemoryMutationEnvelope> VeskShellClientCommands::createMemory(QString text)
{
    return m_client.createMemory(std::move(text));
}

QCoro::Task<PackagedMemoryMutationEnvelope> VeskShellClientCommands::updateMemory(qint64 memoryId, QString text)
{
    return m_client.updateMemory(memoryId, std::move(text));
}

QCoro::Task<PackagedDoctorReport> VeskShellClientCommands::doctor()
{
    return m_client.doctor();
}

// The payload's optional settings and install flags go through as given; the response carries the
// doctor report.
QCoro::Task<BootstrapInitResponse> VeskShellClientCommands::initialize(BootstrapInitPayload payload)
{
    return m_client.initialize(std::move(payload));
}

QCoro::Task<PackagedDoctorReport> VeskShellClientCommands::completeOnboarding()
{
    return m_client.completeOnboarding();
}

QCoro::Task<PackagedServiceStatus> VeskShellClientCommands::installLaunchAgent()
{
    return m_client.installLaunchAgent();
}

QCoro::Task<PackagedServiceStatus> VeskShellClientCommands::startService()
{
    return m_client.startService();
}

// The returned status is what callers inspect to learn whether the assistant really stopped.
QCoro::Task<PackagedServiceStatus> VeskShellClientCommands::stopService()
{
    return m_client.stopService();
}

QCoro::Task<PackagedServiceStatus> VeskShellClientCommands::restartService()
{
    return m_client.restartService();
}

QCoro::Task<void> VeskShellClientCommands::prepareRuntimeForLaunch()
{
    return m_client.prepareRuntimeForLaunch();
}

QCoro::Task<PackagedTelegramBindingStatus> VeskShellClientCommands::telegramBindingStatus()
{
    return m_client.telegramBindingStatus();
}

QCoro::Task<TelegramBotTokenValidationResult> VeskShellClientCommands::validateTelegramBotToken(QString token)
{
    // The result's ok flag and optional error are what validateTelegramBotTokenInput turns into a
    // user-facing error.
    return m_client.validateTelegramBotToken(std::move(token));
}

QCoro::Task<void> VeskShellClientCommands::setSecrets(QMap<QString, QString> secrets)
{
    // The map is passed whole; the Telegram flow sends a single TELEGRAM_BOT_TOKEN entry.
    return m_client.setSecrets(std::move(secrets));
}

QCoro::Task<void> VeskShellClientCommands::deleteSecret(QString name)
{
    return m_client.deleteSecret(std::move(name));
}

QCoro::Task<void> VeskShellClientCommands::mergeSettings(PackagedSettings settings)
{
    return m_client.mergeSettings(std::move(settings));
}

} // namespace vesk
