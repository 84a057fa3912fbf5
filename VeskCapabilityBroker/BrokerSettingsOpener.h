#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// Opens a settings URL with the desktop's opener. The opener may run the URL's handler in
// its own process and outlive the broker, so it never shares the broker's standard streams
// (the caller reads those until they close) and is never waited for.
class BrokerSettingsOpener {
public:
    BrokerSettingsOpener() = delete;

    // `xdg-open`, else `gio open`, both found through PATH.
    static void open(const QString& url);

    // Starts `program` (looked up in PATH) with `arguments`, its three standard streams on
    // /dev/null; returns whether it started.
    static bool startDetached(const QString& program, const QStringList& arguments);
};

} // namespace vesk
