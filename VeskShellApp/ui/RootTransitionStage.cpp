/*
 * Lays out a transition stage as a group centred in both directions: the mark, an indicator the
 * caller supplies, and a title over a wrapping detail. Stretches above and below keep the group in
 * the middle of the stage's height. The indicator and the texts go through the local centred()
 * row, and the texts sit in a widget capped at 360 wide. showTexts updates both labels together,
 * and the getters read them back.
 */
#include "RootTransitionStage.h"

#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/VeskMark.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vesk {

namespace {

// `widget` as wide as the stage allows up to its maximum width, centred. An alignment would
// hold it at its size hint, too narrow for a detail that wraps.
QHBoxLayout* centred(QWidget* widget)
{
    // The widget takes factor 1 and both stretches take 0, so the widget grows up to its maximum
    // width and the two sides split what is left. With 500 to share, the 360-wide texts leave 70
    // on each side.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(widget, 1);
    row->addStretch(0);
    return row;
}

} // namespace

RootTransitionStage::RootTransitionStage(QWidget* indicator, QWidget* parent)
    : QWidget(parent),
      m_title(new ShellLabel(QString(), shellFont(12, QFont::Medium), ShellForeground::primary)),
      m_detail(new ShellLabel(QString(), shellFont(ShellTextStyle::callout), ShellForeground::secondary))
{
    m_title->setAlignment(Qt::AlignHCenter);
    m_detail->setWrapping(true);
    m_detail->setAlignment(Qt::AlignHCenter);
    auto* texts = new QWidget;
    texts->setMaximumWidth(360);
    // Expanding lets the texts grow to their 360 cap inside centred(), so the detail wraps at that
    // width and not at its narrower size hint.
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(4);
    textColumn->addWidget(m_title);
    textColumn->addWidget(m_detail);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // Equal stretches above and below keep the group vertically centred whatever its height.
    column->addStretch(1);
    column->addWidget(new VeskMark(36), 0, Qt::AlignHCenter);
    column->addLayout(centred(indicator));
    column->addLayout(centred(texts));
    column->addStretch(1);
}

void RootTransitionStage::showTexts(const QString& title, const QString& detail)
{
    m_title->showText(title);
    m_detail->showText(detail);
}

QString RootTransitionStage::title() const
{
    return m_title->text();
}

QString RootTransitionStage::detail() const
{
    return m_detail->text();
}

} // namespace vesk
