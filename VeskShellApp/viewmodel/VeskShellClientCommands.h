/*
 * Declares the final adapter that runs ShellRuntimeCommands through a VeskShellClient held by
 * value. It is built from a client moved in, overrides every command with a plain forward, and
 * exposes the client read-only for code that needs it directly.
 */
#pragma once

#include "VeskShellApp/viewmodel/ShellRuntimeCommands.h"
#include "VeskShellCore/runtime/VeskShellClient.h"

namespace vesk {

// The runtime commands as the packaged runtime's client runs them.
class VeskShellClientCommands final : public ShellRuntimeCommands {
public:
    // Explicit, so a VeskShellClient never turns into a commands object implicitly.
    explicit VeskShellClientCommands(VeskShellClient client) : m_client(std::move(client)) {}

    // The reference stays valid only as long as this adapter lives.
    const VeskShellClient& client() const noexcept { return m_client; }

    QCoro::Task<PackagedServiceStatus> serviceStatus() override;
    QCoro::Task<PackagedSettings> settings() override;
    QCoro::Task<PackagedConnectorCatalogReport> connectors() override;
    QCoro::Task<PackagedConnectorDetailReport> connectorDetail(QString connectorId) override;
    QCoro::Task<PackagedMemoriesReport> memories() override;
    QCoro::Task<PackagedMemoryMutationEnvelope> createMemory(QString text) override;
    QCoro::Task<PackagedMemoryMutationEnvelope> updateMemory(qint64 memoryId, QString text) override;
    QCoro::Task<PackagedDoctorReport> doctor() override;
    QCoro::Task<BootstrapInitResponse> initialize(BootstrapInitPayload payload) override;
    QCoro::Task<PackagedDoctorReport> completeOnboarding() override;
    QCoro::Task<PackagedServiceStatus> installLaunchAgent() override;
    QCoro::Task<PackagedServiceStatus> startService() override;
    QCoro::Task<PackagedServiceStatus> stopService() override;
    QCoro::Task<PackagedServiceStatus> restartService() override;
    QCoro::Task<void> prepareRuntimeForLaunch() override;
    QCoro::Task<PackagedTelegramBindingStatus> telegramBindingStatus() override;
    QCoro::Task<TelegramBotTokenValidationResult> validateTelegramBotToken(QString token) override;
    QCoro::Task<void> setSecrets(QMap<QString, QString> secrets) override;
    QCoro::Task<void> deleteSecret(QString name) override;
    QCoro::Task<void> mergeSettings(PackagedSettings settings) override;

private:
    // Held by value, so each adapter owns its own client and no other state.
    VeskShellClient m_client;
};

} // namespace vesk
