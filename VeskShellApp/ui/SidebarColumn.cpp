/*
 * Builds the dashboard sidebar: a header, a scrolling stack of rows, and the footer. The stack
 * holds one row per section from DashboardSections, followed by a feedback row. Clicking a section
 * row asks the model to select that section. refresh, run on every changed signal, marks only the
 * row for the section the model reports as selected. The feedback row builds its address from the
 * release metadata's website through feedbackURL and passes it to the injected opener, which is
 * skipped when no address results. paintEvent draws the tinted background and the right-hand
 * divider.
 */
#include "SidebarColumn.h"

#include "VeskShellApp/ui/DashboardSections.h"
#include "VeskShellApp/ui/SidebarFooter.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellSidebarRow.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "VeskShellApp/ui/widgets/VeskMark.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk {

SidebarColumn::SidebarColumn(ShellViewModelInterface& model, URLOpener openURL, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_openURL(std::move(openURL)),
      m_feedback(new ShellSidebarRow(tr("Feedback"), QStringLiteral("bubble.left"), false)),
      m_footer(new SidebarFooter(model))
{
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 18, 14, 14);
    headerRow->setSpacing(8);
    headerRow->addWidget(new VeskMark(16));
    headerRow->addWidget(
        new ShellLabel(QStringLiteral("Vesk"), shellFont(13, QFont::DemiBold), ShellForeground::primary));
    headerRow->addStretch(1);

    auto* rows = new QWidget;
    auto* rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(8, 0, 8, 12);
    rowStack->setSpacing(2);
    // Rows follow the order of sidebarSections; m_rows keeps each section paired with its row for
    // sectionRow and refresh.
    for (const ShellSection section : DashboardSections::sidebarSections()) {
        auto* row = new ShellSidebarRow(rawValue(section), DashboardSections::symbol(section), false);
        connect(row, &QAbstractButton::clicked, this, [this, section] {
            if (m_model.selectedSection() != section)
                m_model.setSelectedSection(section);
        });
        rowStack->addWidget(row);
        m_rows.append({section, row});
    }
    // The feedback row comes after the section rows, and the stretch below packs them all to the
    // top of the scroll area.
    rowStack->addWidget(m_feedback);
    rowStack->addStretch(1);
    connect(m_feedback, &QAbstractButton::clicked, this, &SidebarColumn::openFeedback);

    auto* scroll = new QScrollArea;
    scroll->setWidget(rows);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the rows themselves.
    scroll->setFocusPolicy(Qt::ClickFocus);
    // With no sideways scrolling and a resizable widget, the rows always take the sidebar's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    rows->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    // Only the scroll area stretches, so the header and footer keep their height and the rows get
    // the rest.
    column->addWidget(scroll, 1);
    column->addWidget(m_footer);

    connect(&m_model, &ShellViewModelInterface::changed, this, &SidebarColumn::refresh);
    refresh();
}

std::optional<QUrl> SidebarColumn::feedbackURL(const std::optional<QUrl>& website)
{
    if (!website)
        return std::nullopt;
    QString text = website->toString();
    // Every trailing slash is removed first, so a website ending in "/" or "//" gives the same
    // ".../feedback" as one ending in neither.
    while (text.endsWith(u'/'))
        text.chop(1);
    // StrictMode leaves malformed text invalid instead of repairing it, so the check below rejects
    // it.
    const QUrl url(text + QStringLiteral("/feedback"), QUrl::StrictMode);
    // The page opens in the browser with the user's session there: never over plain HTTP.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

ShellSidebarRow* SidebarColumn::sectionRow(ShellSection section) const
{
    // Linear search; a section that has no row gives nullptr.
    for (const auto& [rowSection, row] : m_rows) {
        if (rowSection == section)
            return row;
    }
    return nullptr;
}

void SidebarColumn::refresh()
{
    const ShellSection selected = m_model.selectedSection();
    for (const auto& [section, row] : m_rows)
        row->setSelected(section == selected);
}

void SidebarColumn::paintEvent(QPaintEvent*)
{
    // A faint veil over the window colour sets the sidebar apart from the detail column.
    QPainter painter(this);
    // The window colour is filled first so the 0.04-alpha veil blends over an opaque base. The
    // last fill is a full-opacity 1-pixel line at x = width() - 1.
    QColor veil = ShellTheme::divider();
    veil.setAlphaF(0.04);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), veil);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), ShellTheme::divider());
}

void SidebarColumn::openFeedback()
{
    // Nothing opens when the metadata has no website or when the website fails feedbackURL's
    // checks.
    if (const std::optional<QUrl> url = feedbackURL(m_model.appReleaseMetadata().websiteURL))
        m_openURL(*url);
}

} // namespace vesk
