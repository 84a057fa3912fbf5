#include "ContentColumn.h"

#include "VeskShellApp/ui/DashboardSections.h"
#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int sideMargin = 24;

QWidget* padded(QWidget* content, QMargins margins)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    return box;
}

} // namespace

ContentColumn::ContentColumn(ShellViewModelInterface& model, ShellCapabilityManaging& capabilities, QWidget* parent)
    : QScrollArea(parent),
      m_model(model),
      m_capabilities(capabilities),
      m_error(new ShellNotice(ShellNoticeKind::warning, tr("Needs attention"), QString())),
      m_notice(new ShellNotice(ShellNoticeKind::ready, tr("Updated"), QString()))
{
    m_errorBox = padded(m_error, QMargins(sideMargin, 18, sideMargin, 0));
    m_noticeBox = padded(m_notice, QMargins(sideMargin, 18, sideMargin, 0));
    m_sectionBox = padded(nullptr, QMargins(sideMargin, 18, sideMargin, 28));

    auto* content = new QWidget;
    m_stack = new QVBoxLayout(content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    // The top anchor: the notices sit inside the scrolled content, so the top shows them.
    m_stack->addSpacing(1);
    m_stack->addWidget(m_errorBox);
    m_stack->addWidget(m_noticeBox);
    m_stack->addWidget(m_sectionBox);
    m_stack->addStretch(1);

    setWidget(content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the sections' controls, whose keys the column scrolls with; a click on the
    // column still gives them to it.
    setFocusPolicy(Qt::ClickFocus);
    // Text wraps to the column; a section whose controls still need more width than the
    // window gives scrolls sideways rather than hiding them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    connect(&m_model, &ShellViewModelInterface::changed, this, &ContentColumn::refresh);
    refresh();
}

void ContentColumn::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    scrollToTop();
}

void ContentColumn::refresh()
{
    const std::optional<QString>& error = m_model.lastError();
    const std::optional<QString>& notice = m_model.notice();
    m_error->setMessage(error.value_or(QString()));
    setShown(*m_errorBox, error.has_value());
    m_notice->setMessage(notice.value_or(QString()));
    m_noticeBox->layout()->setContentsMargins(sideMargin, error ? 10 : 18, sideMargin, 0);
    setShown(*m_noticeBox, notice.has_value());

    showSection(m_model.selectedSection());

    const QString key = m_model.detailResetKey();
    const bool keyChanged = m_resetKey && *m_resetKey != key;
    m_resetKey = key;
    if (keyChanged && isVisible())
        scrollToTop();
}

void ContentColumn::showSection(ShellSection section)
{
    if (m_shownSection == section)
        return;
    m_shownSection = section;
    if (m_sectionView) {
        // The old view may be the one whose button asked for the switch: let it return first.
        m_sectionView->hide();
        m_sectionBox->layout()->removeWidget(m_sectionView);
        m_sectionView->deleteLater();
    }
    m_sectionView = DashboardSections::makeView(section, m_model, m_capabilities);
    if (!m_sectionView)
        return;
    m_sectionBox->layout()->addWidget(m_sectionView);
    Motion::fadeIn(*m_sectionView);
}

void ContentColumn::scrollToTop()
{
    verticalScrollBar()->setValue(0);
}

} // namespace vesk
