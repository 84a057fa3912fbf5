#pragma once

#include "VeskShellCore/commands/CapabilityCommands.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/platform/PrivacyPlatform.h"
#include "VeskShellCore/system/Bundle.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QtPlugin>

#include <functional>
#include <memory>

namespace vesk {

// What of the broker needs the desktop's libraries (Xlib, XTest, AT-SPI, GIO, QtGui, libical),
// the capability commands among it, kept in a plug-in of the bundle that a run maps only when
// a command needs it: the helper starts once per command, and the permission commands
// (`status` first of all) need QtCore alone.
class BrokerDesktop {
public:
    using Log = std::function<void(const QString& message)>;

    virtual ~BrokerDesktop() = default;

    // The plug-in of this bundle, mapped on the first call; throws when it cannot be had.
    static BrokerDesktop& load(const Bundle& bundle);

    // The application object the browser engine renders under, set up for a helper without a
    // display. Before any other application object; `argc` and `argv` outlive it.
    virtual std::unique_ptr<QCoreApplication> renderingApplication(int& argc, char** argv) = 0;

    // The privacy platform's probes on this desktop.
    virtual PrivacyPlatform::Probes privacyProbes(std::shared_ptr<const PrivacyConsentAuthority> authority,
                                                  const QProcessEnvironment& environment)
        = 0;

    // The capability commands under `privacy` (its consent authority answers every request),
    // with this program's result head, all on the calling thread; everything they log goes to
    // `log`, the host's log, which the host waits for before it exits.
    virtual std::unique_ptr<CapabilityCommands> commands(std::shared_ptr<PrivacyPlatform> privacy, Bundle bundle,
                                                         CapabilityResultHead head,
                                                         const QProcessEnvironment& environment, Log log)
        = 0;
};

} // namespace vesk

#define VeskBrokerDesktop_iid "ai.velbrin.vesk.BrokerDesktop/1"
Q_DECLARE_INTERFACE(vesk::BrokerDesktop, VeskBrokerDesktop_iid)
