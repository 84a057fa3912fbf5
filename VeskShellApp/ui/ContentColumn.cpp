#include "ContentColumn.h"

#include "VeskShellApp/ui/DashboardSections.h"
#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMetaObject>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace vesk {

namespace {

constexpr int sideMargin = 24;
// What one turn of the event loop spends on deleting a view left behind: a third of a 60 Hz
// frame.
constexpr std::chrono::milliseconds releaseBudget{5};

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

    // Taken to its end (End, or the scroll bar's own "Bottom"), the column keeps to its end
    // while what it holds grows or shrinks, as rows built near the end take their own
    // heights, until the user scrolls or moves the focus. It goes back to the end once every
    // other listener has had its say: a list keeping its rows in place moves the bar on the
    // same signal.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this](int action) { m_atEnd = action == QAbstractSlider::SliderToMaximum; });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && isAncestorOf(now))
            m_atEnd = false;
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        if (m_atEnd)
            QMetaObject::invokeMethod(
                bar, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
    });

    connect(&m_model, &ShellViewModelInterface::changed, this, &ContentColumn::refresh);
    refresh();
}

void ContentColumn::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    scrollToTop();
}

void ContentColumn::keyPressEvent(QKeyEvent* event)
{
    // The scroll area pages and steps; the ends are ours. A control that has a use for Home
    // and End (a text field) keeps them, and the rest reach the column from the focused one.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool toEnd = event->key() == Qt::Key_End;
    if ((toEnd || event->key() == Qt::Key_Home) && (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier)) {
        verticalScrollBar()->triggerAction(toEnd ? QAbstractSlider::SliderToMaximum : QAbstractSlider::SliderToMinimum);
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

bool ContentColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sectionView && event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        m_awaitingPaint = false;
        queueRelease();
    }
    return QScrollArea::eventFilter(watched, event);
}

void ContentColumn::refresh()
{
    const std::optional<QString>& error = m_model.lastError();
    const std::optional<QString>& notice = m_model.notice();
    const bool noticesChange
        = error.has_value() == m_errorBox->isHidden() || notice.has_value() == m_noticeBox->isHidden()
          || m_error->message() != error.value_or(QString()) || m_notice->message() != notice.value_or(QString());
    const int scrolled = verticalScrollBar()->value();
    const int sectionTop = m_sectionBox->y();
    m_error->setMessage(error.value_or(QString()));
    setShown(*m_errorBox, error.has_value());
    m_notice->setMessage(notice.value_or(QString()));
    m_noticeBox->layout()->setContentsMargins(sideMargin, error ? 10 : 18, sideMargin, 0);
    setShown(*m_noticeBox, notice.has_value());
    // A notice that comes, changes or goes at the top while the user is further down leaves
    // what they are looking at where it is.
    if (noticesChange && scrolled > 0 && isVisible()) {
        m_stack->activate();
        verticalScrollBar()->setValue(scrolled + m_sectionBox->y() - sectionTop);
    }

    const bool sameSection = m_shownSection == m_model.selectedSection();
    showSection(m_model.selectedSection());

    const QString key = m_model.detailResetKey();
    const bool keyChanged = m_resetKey && *m_resetKey != key;
    m_resetKey = key;
    // The memory list keeps the user's place through its own changes (an edit, a new memory,
    // a reload), which change the key too.
    if (keyChanged && isVisible() && !(sameSection && m_shownSection == ShellSection::memories))
        scrollToTop();
}

void ContentColumn::showSection(ShellSection section)
{
    if (m_shownSection == section)
        return;
    m_shownSection = section;
    if (m_sectionView)
        retire(*m_sectionView);
    m_sectionView = DashboardSections::makeView(section, m_model, m_capabilities);
    // What was left behind goes on the turns after the new view first paints.
    m_awaitingPaint = m_sectionView && isVisible();
    if (m_awaitingPaint)
        m_sectionView->installEventFilter(this);
    queueRelease();
    if (!m_sectionView)
        return;
    m_sectionBox->layout()->addWidget(m_sectionView);
    Motion::fadeIn(*m_sectionView);
}

void ContentColumn::retire(QWidget& view)
{
    view.hide();
    view.removeEventFilter(this);
    m_sectionBox->layout()->removeWidget(&view);
    m_model.disconnect(&view);
    for (QObject* part : view.findChildren<QObject*>())
        m_model.disconnect(part);
    // Deleted on a later turn: the view may be the one whose button asked for the switch.
    m_retired.append(&view);
}

void ContentColumn::queueRelease()
{
    if (m_releaseQueued || m_awaitingPaint || m_retired.isEmpty())
        return;
    m_releaseQueued = true;
    QMetaObject::invokeMethod(this, &ContentColumn::releaseRetired, Qt::QueuedConnection);
}

void ContentColumn::releaseRetired()
{
    m_releaseQueued = false;
    if (m_awaitingPaint)
        return;
    const QDeadlineTimer deadline(releaseBudget);
    while (!m_retired.isEmpty() && !deadline.hasExpired()) {
        QWidget* view = m_retired.constFirst();
        const QList<ShellLazyColumn*> lists = view->findChildren<ShellLazyColumn*>();
        const bool emptied = std::all_of(lists.cbegin(), lists.cend(),
                                         [&deadline](ShellLazyColumn* list) { return list->releaseRows(deadline); });
        if (!emptied || deadline.hasExpired())
            break;
        delete view;
        m_retired.removeFirst();
    }
    queueRelease();
}

void ContentColumn::scrollToTop()
{
    m_atEnd = false;
    verticalScrollBar()->setValue(0);
}

} // namespace vesk
