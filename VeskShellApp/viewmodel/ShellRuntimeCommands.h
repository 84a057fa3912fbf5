#pragma once

#include "VeskShellCore/runtime/records/BootstrapInitRecords.h"
#include "VeskShellCore/runtime/records/PackagedConnectorRecords.h"
#include "VeskShellCore/runtime/records/PackagedDoctorReport.h"
#include "VeskShellCore/runtime/records/PackagedMemoryRecords.h"
#include "VeskShellCore/runtime/records/PackagedServiceStatus.h"
#include "VeskShellCore/runtime/records/PackagedSettings.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

namespace vesk {

// The runtime commands the view model runs, so that its flows can be tested against a
// scripted runtime. Each call runs one command and fails with VeskShellError as the runtime
// client does; calls may overlap, and a caller may await them in any order.
class ShellRuntimeCommands {
public:
    virtual ~ShellRuntimeCommands() = default;

    virtual QCoro::Task<PackagedServiceStatus> serviceStatus() = 0;
    virtual QCoro::Task<PackagedSettings> settings() = 0;
    virtual QCoro::Task<PackagedConnectorCatalogReport> connectors() = 0;
    virtual QCoro::Task<PackagedConnectorDetailReport> connectorDetail(QString connectorId) = 0;
    virtual QCoro::Task<PackagedMemoriesReport> memories() = 0;
    virtual QCoro::Task<PackagedMemoryMutationEnvelope> createMemory(QString text) = 0;
    virtual QCoro::Task<PackagedMemoryMutationEnvelope> updateMemory(qint64 memoryId, QString text) = 0;
    virtual QCoro::Task<PackagedDoctorReport> doctor() = 0;
    virtual QCoro::Task<BootstrapInitResponse> initialize(BootstrapInitPayload payload) = 0;
    virtual QCoro::Task<PackagedDoctorReport> completeOnboarding() = 0;
    virtual QCoro::Task<PackagedServiceStatus> installLaunchAgent() = 0;
    virtual QCoro::Task<PackagedServiceStatus> startService() = 0;
    virtual QCoro::Task<PackagedServiceStatus> stopService() = 0;
    virtual QCoro::Task<PackagedServiceStatus> restartService() = 0;
    virtual QCoro::Task<void> prepareRuntimeForLaunch() = 0;
    virtual QCoro::Task<PackagedTelegramBindingStatus> telegramBindingStatus() = 0;
    virtual QCoro::Task<TelegramBotTokenValidationResult> validateTelegramBotToken(QString token) = 0;
    virtual QCoro::Task<void> setSecrets(QMap<QString, QString> secrets) = 0;
    virtual QCoro::Task<void> deleteSecret(QString name) = 0;
    virtual QCoro::Task<void> mergeSettings(PackagedSettings settings) = 0;
};

} // namespace vesk
