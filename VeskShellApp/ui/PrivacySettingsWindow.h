#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "VeskShellCore/system/PathWatch.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace vesk {

// The application's own Privacy settings, where the system's settings panes point: a page per
// pane, and on it each capability the consent ledger decides, its state, and "Allow" and
// "Deny", which write the ledger. Full Disk Access has no consent: its page shows what the
// scan of protected places found.
//
// While it shows, it follows the ledger: another process, another window or a hand edit
// shows at once, whatever happens to the file, its folder or the folders and links above it
// (renamed away and made again, or made only after the window opened), and the ledger is read
// again whenever the window is shown or activated. Changes beside the ledger's way, such as a
// busy home folder, read nothing. Hidden, it watches nothing. A ledger the
// application does not trust is named at the top, with the reason; its answers count as
// undecided and it is never written over. A choice that cannot be saved says so in the same
// place.
class PrivacySettingsWindow final : public QWidget {
public:
    PrivacySettingsWindow(std::shared_ptr<const PrivacyConsentLedger> ledger,
                          std::function<CapabilityStatus()> fullDiskAccessStatus, QWidget* parent = nullptr);

    // Shows and raises the window on the pane an anchor names ("Privacy_Calendars"); an
    // unknown or empty anchor shows the first page.
    void showPrivacyPane(const QString& anchor);

    // The anchor of the page on show.
    QString currentPane() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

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
    // Why the ledger is not trusted, or why the last choice could not be saved.
    QLabel* m_notice = nullptr;
    PathWatch* m_ledgerWatch = nullptr;
};

} // namespace vesk
