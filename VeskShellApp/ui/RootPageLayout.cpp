#include "RootPageLayout.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vesk {

void RootPageLayout::fill(QScrollArea& area, QWidget* column, int maximumWidth, Qt::Alignment alignment)
{
    column->setMaximumWidth(maximumWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* canvas = new QWidget;
    auto* rows = new QVBoxLayout(canvas);
    rows->setContentsMargins(0, 0, 0, 0);
    if (alignment.testFlag(Qt::AlignVCenter))
        rows->addStretch(1);
    // The column takes the width up to its maximum, the two sides share what is left; an
    // alignment would hold the column at its size hint instead.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    rows->addLayout(row);
    rows->addStretch(1);

    area.setFrameShape(QFrame::NoFrame);
    // The page is read, not acted on: Tab goes to its controls, a click still lets the keys
    // scroll it.
    area.setFocusPolicy(Qt::ClickFocus);
    // Text wraps to the column; a page whose controls still need more width than the window
    // gives scrolls sideways rather than hiding them.
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area.setWidgetResizable(true);
    area.setWidget(canvas);
    canvas->setAutoFillBackground(false);
    area.viewport()->setAutoFillBackground(false);
}

} // namespace vesk
