#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"

#include <QWidget>

#include <functional>
#include <memory>

class QListWidget;
class QStackedWidget;

namespace vesk {

// The application's own Privacy settings, where the system's settings panes point: a page per
// pane, and on it each capability the consent ledger decides, its state, and "Allow" and
// "Deny", which write the ledger. Full Disk Access has no consent: its page shows what the
// scan of protected places found.
class PrivacySettingsWindow final : public QWidget {
public:
    PrivacySettingsWindow(std::shared_ptr<const PrivacyConsentLedger> ledger,
                          std::function<CapabilityStatus()> fullDiskAccessStatus, QWidget* parent = nullptr);

    // Shows and raises the window on the pane an anchor names ("Privacy_Calendars"); an
    // unknown or empty anchor shows the first page.
    void showPrivacyPane(const QString& anchor);

    // The anchor of the page on show.
    QString currentPane() const;

private:
    struct Pane {
        QString anchor;
        QString title;
        QList<CapabilityKind> kinds;
    };
    static QList<Pane> panes();
    QWidget* buildPage(const Pane& pane);
    void refresh();

    std::shared_ptr<const PrivacyConsentLedger> m_ledger;
    std::function<CapabilityStatus()> m_fullDiskAccessStatus;
    QList<Pane> m_panes;
    QListWidget* m_list = nullptr;
    QStackedWidget* m_pages = nullptr;
};

} // namespace vesk
