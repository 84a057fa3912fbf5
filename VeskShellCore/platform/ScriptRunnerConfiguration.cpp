/*
 * Builds the script runner configuration from the environment, keeping each default path unless
 * its variable is set and not empty; this function leaves the time limit at its default.
 */
#include "VeskShellCore/platform/ScriptRunnerConfiguration.h"

namespace vesk {

ScriptRunnerConfiguration ScriptRunnerConfiguration::fromEnvironment(const QProcessEnvironment& environment)
{
    ScriptRunnerConfiguration configuration;
    const auto take = [&environment](const char* name, QString& field) {
        const QString value = environment.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            field = value;
    };
    take("VESK_SCRIPT_RUNNER", configuration.runnerPath);
    take("VESK_MAIL_APP_PATH", configuration.mailAppPath);
    take("VESK_MESSAGES_APP_PATH", configuration.messagesAppPath);
    return configuration;
}

} // namespace vesk
