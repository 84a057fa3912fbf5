/*
 * Builds the shared scrolling page that the pre-dashboard pages extend. The constructor lays out a
 * header row with the mark and product name, then the title and summary labels, in one vertical
 * layout kept in m_column. It hands that column to RootPageLayout::fill, which puts it in this
 * scroll area centred both ways. The setters and getters read and write the two labels, and
 * addContent appends each later element to the same layout, below the summary.
 */
#include "RootStageScaffold.h"

#include "VeskShellApp/ui/RootPageLayout.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/VeskMark.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

RootStageScaffold::RootStageScaffold(const QString& title, const QString& summary, QWidget* parent)
    : QScrollArea(parent),
      m_title(new ShellLabel(title, shellFont(17, QFont::DemiBold), ShellForeground::primary)),
      m_summary(new ShellLabel(summary, shellFont(ShellTextStyle::callout), ShellForeground::secondary))
{
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 4);
    headerRow->setSpacing(10);
    headerRow->addWidget(new VeskMark(24));
    headerRow->addWidget(new ShellLabel(tr("Vesk"), shellFont(ShellTextStyle::headline), ShellForeground::secondary));
    headerRow->addStretch(1);

    // Wrapping lets a long title or summary fold within the column instead of widening it.
    m_title->setWrapping(true);
    m_summary->setWrapping(true);
    auto* column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(28, 28, 28, 28);
    m_column->setSpacing(14);
    m_column->addWidget(header);
    m_column->addWidget(m_title);
    m_column->addWidget(m_summary);

    // The cap is the 460-wide text plus the 28 margin on each side, 516 in all, so the text itself
    // never runs wider than 460.
    RootPageLayout::fill(*this, column, 460 + 2 * 28, Qt::AlignCenter);
}

void RootStageScaffold::setTitle(const QString& title)
{
    m_title->showText(title);
}

void RootStageScaffold::setSummary(const QString& summary)
{
    m_summary->showText(summary);
}

QString RootStageScaffold::title() const
{
    return m_title->text();
}

QString RootStageScaffold::summary() const
{
    return m_summary->text();
}

void RootStageScaffold::addContent(QWidget* element)
{
    // Each call adds its own 8 spacer before the element, so every appended element gets the same
    // extra gap from the one above.
    m_column->addSpacing(8);
    m_column->addWidget(element);
}

} // namespace vesk
