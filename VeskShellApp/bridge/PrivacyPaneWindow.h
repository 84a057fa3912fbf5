#pragma once

#include <QString>

class QObject;

namespace vesk {

// The window where the system's privacy settings links open, as the capability services use
// it. The application makes it over the services' consent ledger, so that the services hold
// no window of their own; it lives on the GUI thread.
class PrivacyPaneWindow {
public:
    virtual ~PrivacyPaneWindow() = default;

    // Shows and raises the window on the pane an anchor names ("Privacy_Calendars"); an
    // unknown or empty anchor shows the first page.
    virtual void showPrivacyPane(const QString& anchor) = 0;
    // The window's own object: the bridge runs its GUI-thread work in its context, so that
    // work ends with the window.
    virtual QObject* context() = 0;
};

} // namespace vesk
