#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/commands/CapabilityStatusBuilder.h"
#include "VeskShellCore/operations/CapabilityResultHead.h"
#include "VeskShellCore/system/Bundle.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// The broker's own permissions: the state of each capability as this process has it (the
// same ledger and probes the application reads), the report the permission commands print,
// requests that never show a question, the gate in front of the Mail and Messages commands,
// and the opener of a permission's settings pane. Only the gate fails.
class BrokerPermissions {
public:
    struct Collaborators : CapabilityStatusSources {
        // Starts whatever shows a settings URL and returns at once.
        std::function<void(const QString& url)> openURL;
    };

    // `arguments` are the program's, its path first.
    BrokerPermissions(Bundle bundle, QStringList arguments, Collaborators collaborators);

    // The current statuses, never asking, with `overriding` in place of its kind's entry
    // (appended when the list has none), under this program's paths.
    QCoro::Task<CapabilityStatusReport> capabilityReport(std::optional<CapabilityStatus> overriding = {}) const;
    // Puts the kind's request to the platform where one exists, then reports afresh. The
    // helper never shows a question, so nothing is recorded.
    QCoro::Task<CapabilityStatusReport> requestCapability(CapabilityKind kind) const;
    // Throws code 74 when the request's report has no entry for the kind and 75 when the
    // entry is not granted.
    QCoro::Task<CapabilityStatusReport> ensureCapabilityGranted(CapabilityKind kind) const;
    // Nothing for a kind without a pane.
    void openSystemSettings(CapabilityKind kind) const;
    // `brokerPath`: the executable, else the first argument, else "VeskCapabilityBroker";
    // `bundlePath` only for an ".app" bundle.
    CapabilityResultHead paths() const;

private:
    Bundle m_bundle;
    QStringList m_arguments;
    Collaborators m_collaborators;
    CapabilityStatusBuilder m_statuses{CapabilityStatusBuilder::Voice::broker};
};

} // namespace vesk
