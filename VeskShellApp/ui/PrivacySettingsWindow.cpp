/*
 * Builds a settings window with the list of panes on the left and a stack of pages on the right,
 * one page per pane, switched together by the list's current row. Pages are built once. refresh
 * fills in only the current page: it reads consent from the ledger for the kinds the ledger
 * decides and calls the Full Disk Access callback for every other kind. refresh runs on show, on
 * activation, on a row change, on each change the path watch reports, and after each Allow or
 * Deny. The watch runs only between showEvent and hideEvent.
 */
#include "VeskShellApp/ui/PrivacySettingsWindow.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace vesk {

namespace {

// unknown, and any value outside the named cases, falls through to "Unknown".
QString consentText(PrivacyConsent consent)
{
    switch (consent) {
    case PrivacyConsent::notDetermined: return QStringLiteral("Not decided yet");
    case PrivacyConsent::restricted: return QStringLiteral("Restricted");
    case PrivacyConsent::denied: return QStringLiteral("Denied");
    case PrivacyConsent::authorized: return QStringLiteral("Allowed");
    case PrivacyConsent::writeOnly: return QStringLiteral("Write only");
    case PrivacyConsent::unknown: break;
    }
    return QStringLiteral("Unknown");
}

// The pane anchor of a kind's settings link ("Privacy_Calendars").
QString anchorOf(CapabilityKind kind)
{
    // The anchor is the decoded query of the kind's settings URL. A kind without a URL gets an
    // empty anchor, which showPrivacyPane never matches.
    const std::optional<QUrl> url = systemSettingsURL(kind);
    return url ? url->query(QUrl::FullyDecoded) : QString();
}

} // namespace

QList<PrivacySettingsWindow::Pane> PrivacySettingsWindow::panes()
{
    // One page per pane, in kind order of the pane's first kind; system audio rides on the
    // screen-recording consent and has no entry of its own.
    const QList<std::pair<QString, QList<CapabilityKind>>> rows{
        {QStringLiteral("Full Disk Access"), {CapabilityKind::fullDiskAccess}},
        {QStringLiteral("Screen & System Audio Recording"), {CapabilityKind::screenRecording}},
        {QStringLiteral("Microphone"), {CapabilityKind::microphone}},
        {QStringLiteral("Accessibility"), {CapabilityKind::accessibility}},
        {QStringLiteral("Calendars"), {CapabilityKind::calendar}},
        {QStringLiteral("Reminders"), {CapabilityKind::reminders}},
        {QStringLiteral("Contacts"), {CapabilityKind::contacts}},
        {QStringLiteral("Automation"), {CapabilityKind::messages, CapabilityKind::mail}},
    };
    QList<Pane> result;
    // A pane's anchor comes from its first kind only, so Automation takes the anchor of messages.
    // Every row lists at least one kind, so first() always has an element.
    for (const auto& [paneTitle, kinds] : rows)
        result.append(Pane{anchorOf(kinds.first()), paneTitle, kinds});
    return result;
}

PrivacySettingsWindow::PrivacySettingsWindow(std::shared_ptr<const PrivacyConsentLedger> ledger,
                                             std::function<CapabilityStatus()> fullDiskAccessStatus, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_ledger(std::move(ledger)),
      m_fullDiskAccessStatus(std::move(fullDiskAccessStatus)),
      m_panes(panes())
{
    setWindowTitle(QStringLiteral("Privacy & Security"));
    setObjectName(QStringLiteral("privacy-settings"));
    m_list = new QListWidget(this);
    m_pages = new QStackedWidget(this);
    for (const Pane& pane : m_panes) {
        m_list->addItem(pane.title);
        m_pages->addWidget(buildPage(pane));
    }
    // Measured only after all the titles are added, so the list is as wide as its widest title
    // plus 24.
    m_list->setFixedWidth(m_list->sizeHintForColumn(0) + 24);
    // A list row and a stack index name the same pane because both were filled from m_panes in the
    // same order.
    connect(m_list, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // Connected after the page switch, so refresh runs once the new page is already current.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("ledger-notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    // Made here, but started in showEvent and stopped in hideEvent. Each change it reports reruns
    // refresh.
    m_ledgerWatch = new PathWatch(
        m_ledger->path(), [this] { refresh(); }, std::chrono::milliseconds(250), this);
    auto* panes = new QHBoxLayout;
    panes->addWidget(m_list);
    panes->addWidget(m_pages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_notice);
    layout->addLayout(panes, 1);
    // The first row is chosen only now, after m_notice and the watch exist, because a row change
    // runs refresh, which uses both.
    m_list->setCurrentRow(0);
    resize(640, 360);
}

QWidget* PrivacySettingsWindow::buildPage(const Pane& pane)
{
    // The page is named by its anchor, and each label and button by a prefix plus the kind's raw
    // value. refresh finds the state and detail labels again by these names.
    auto* page = new QWidget(m_pages);
    page->setObjectName(pane.anchor);
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto* heading = new QLabel(pane.title, page);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.3);
    heading->setFont(headingFont);
    // The heading spans all four columns: name, state, Allow and Deny.
    grid->addWidget(heading, row++, 0, 1, 4);
    for (const CapabilityKind kind : pane.kinds) {
        auto* name = new QLabel(title(kind), page);
        auto* state = new QLabel(page);
        state->setObjectName(QStringLiteral("state-") + rawValue(kind));
        grid->addWidget(name, row, 0);
        grid->addWidget(state, row, 1);
        // Kinds the ledger decides get Allow and Deny in columns 2 and 3. Any other kind gets a
        // wrapped detail label on the next row. For Full Disk Access that gives the heading on row
        // 0, name and state on row 1, detail on row 2, the note on row 3 and the stretch on row 4.
        if (PrivacyConsentLedger::isSubject(kind)) {
            auto* allow = new QPushButton(QStringLiteral("Allow"), page);
            auto* deny = new QPushButton(QStringLiteral("Deny"), page);
            allow->setObjectName(QStringLiteral("allow-") + rawValue(kind));
            deny->setObjectName(QStringLiteral("deny-") + rawValue(kind));
            grid->addWidget(allow, row, 2);
            grid->addWidget(deny, row, 3);
            // On failure, refresh runs first and the notice is set after it, so refresh's own
            // notice update does not wipe the error. The error stays until the next refresh.
            const auto decide = [this, kind](PrivacyConsent consent) {
                try {
                    m_ledger->record(kind, consent);
                    refresh();
                } catch (const Error& error) {
                    refresh();
                    m_notice->setText(error.description());
                    m_notice->show();
                }
            };
            connect(allow, &QPushButton::clicked, this, [decide] { decide(PrivacyConsent::authorized); });
            connect(deny, &QPushButton::clicked, this, [decide] { decide(PrivacyConsent::denied); });
        } else {
            auto* detail = new QLabel(page);
            detail->setObjectName(QStringLiteral("detail-") + rawValue(kind));
            detail->setWordWrap(true);
            grid->addWidget(detail, ++row, 0, 1, 4);
        }
        ++row;
    }
    auto* note = new QLabel(QStringLiteral("On this computer these choices record your consent for Vesk; they do not "
                                           "stop other programs from reading the same data."),
                            page);
    note->setWordWrap(true);
    grid->addWidget(note, row++, 0, 1, 4);
    // The empty row after the note takes all the spare height, so the rows stay packed at the top.
    grid->setRowStretch(row, 1);
    // Column 1, the state, takes the spare width.
    grid->setColumnStretch(1, 1);
    return page;
}

void PrivacySettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Watched first, then read: a change in between is reported, not lost.
    m_ledgerWatch->start();
    refresh();
}

void PrivacySettingsWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_ledgerWatch->stop();
}

void PrivacySettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only gaining activation reads the ledger again; losing activation does nothing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refresh();
}

void PrivacySettingsWindow::refresh()
{
    // A distrusted ledger shows its reason with the note appended. Otherwise the notice is emptied
    // and hidden, which also clears an earlier save error.
    const std::optional<QString> distrust = m_ledger->distrust();
    m_notice->setText(distrust ? *distrust + QStringLiteral(" Choices made here are not saved until it is fixed.")
                                 : QString());
    m_notice->setVisible(distrust.has_value());
    // Only the current page is filled. Other pages keep old text until they are chosen, when the
    // row change refreshes them.
    QWidget* page = m_pages->currentWidget();
    const Pane& pane = m_panes.at(m_pages->currentIndex());
    for (const CapabilityKind kind : pane.kinds) {
        auto* state = page->findChild<QLabel*>(QStringLiteral("state-") + rawValue(kind));
        if (PrivacyConsentLedger::isSubject(kind)) {
            state->setText(consentText(m_ledger->consent(kind)));
            continue;
        }
        // The scan alone decides Full Disk Access, so it is read afresh whenever it shows.
        const CapabilityStatus status = m_fullDiskAccessStatus();
        // The state label shows the raw name of the status state. The detail label joins the
        // status detail and, when there is one, a space and the remediation.
        state->setText(rawValue(status.state));
        page->findChild<QLabel*>(QStringLiteral("detail-") + rawValue(kind))
            ->setText(status.detail + (status.remediation ? QStringLiteral(" ") + *status.remediation : QString()));
    }
}

void PrivacySettingsWindow::showPrivacyPane(const QString& anchor)
{
    // The index stays 0 unless a pane's anchor equals a non-empty anchor; if several match, the
    // last one wins.
    int index = 0;
    for (qsizetype i = 0; i < m_panes.size(); ++i) {
        if (!anchor.isEmpty() && m_panes.at(i).anchor == anchor)
            index = int(i);
    }
    // setCurrentRow refreshes only when the row actually changes. The explicit refresh covers
    // choosing the row already on show, which emits nothing.
    m_list->setCurrentRow(index);
    refresh();
    show();
    raise();
    activateWindow();
}

QString PrivacySettingsWindow::currentPane() const
{
    return m_panes.at(m_pages->currentIndex()).anchor;
}

} // namespace vesk
