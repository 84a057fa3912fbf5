#pragma once

#include "VeskShellCore/system/Bundle.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The two fields every capability result begins with: who answered (`brokerPath`) and, for a
// program inside an ".app" bundle, that bundle (`bundlePath`). Each family of results words
// the first a little differently; every variant lives here, so a rule is stated once.
struct CapabilityResultHead {
    QString brokerPath;
    std::optional<QString> bundlePath;

    // Calendar, todos, contacts, iCloud and file access: the bundle folder's name, else the
    // bundle's executable, else "Vesk.app".
    static CapabilityResultHead ofOperation(const Bundle& bundle);
    // Local file access: the bundle folder's name, else "Vesk.app" (no executable step).
    static CapabilityResultHead ofFileAccess(const Bundle& bundle);
    // Media composition and Accessibility control: the executable's path, else the program's
    // first command-line argument (of `arguments`), else "VeskCapabilityBroker".
    static CapabilityResultHead ofExecutable(const Bundle& bundle, const QStringList& arguments);

    // The bundle folder's path when its extension is exactly "app"; absent otherwise.
    static std::optional<QString> appBundlePath(const Bundle& bundle);
    // The bundle folder's last path component; empty for a bundle without one (the root).
    static QString bundleFolderName(const Bundle& bundle);
};

} // namespace vesk
