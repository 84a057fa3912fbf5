#include "VeskShellApp/ui/ContentColumn.h"
#include "VeskShellApp/ui/MainShell.h"
#include "VeskShellApp/ui/SidebarFooter.h"
#include "VeskShellApp/ui/sections/OverviewSection.h"
#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/PresenceDot.h"
#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"
#include "VeskShellApp/ui/widgets/ShellNotice.h"
#include "VeskShellApp/ui/widgets/ShellPageSection.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellSidebarRow.h"
#include "VeskShellApp/ui/widgets/ShellTheme.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"
#include "tests/VeskShellApp/support/ShellViewModelHarness.h"
#include "tests/VeskShellApp/support/WidgetTesting.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QStyle>
#include <QTest>

#include <functional>
#include <string>

namespace vesk {
namespace {

using testing::FakeShellViewModel;

// Drags the divider `dx` to the side as a pointer would.
void drag(QSplitterHandle* handle, int dx)
{
    const QPointF start(0, 10);
    const QPointF end(dx, 10);
    QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

// The shell fades its first section in unless motion is off before it is built.
struct MotionOff {
    MotionOff() { Motion::setEnabled(false); }
};

class MainShellTest : public testing::WidgetTest {
protected:
    MainShellTest()
    {
        model.state.rootRoute = ShellRootRoute::dashboard;
        model.state.assistantStatusLabel = QStringLiteral("Assistant running");
        model.state.assistantPresenceTooltip = QStringLiteral("Signed in as kai@example.com · Version 1.4.0 (112)");
        model.state.assistantOverviewState = QStringLiteral("Running");
        model.state.telegramSetupState = QStringLiteral("DM ready");
        model.state.detailResetKey = QStringLiteral("Home|running|healthy|DM ready|On demand");
    }

    MotionOff motionOff;
    FakeShellViewModel model;
    testing::FakeCapabilityManager capabilities;
    QList<QUrl> opened;
    MainShell shell{model, capabilities, [this](const QUrl& url) { opened.append(url); }};
};

TEST_F(MainShellTest, SidebarSelectionAndHighlight)
{
    testing::render(shell, QSize(700, 600));
    SidebarColumn* sidebar = shell.sidebar();
    ShellSidebarRow* home = sidebar->sectionRow(ShellSection::overview);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->text(), QStringLiteral("Home"));
    EXPECT_EQ(home->symbolName(), QStringLiteral("house"));
    EXPECT_TRUE(home->isSelected());
    EXPECT_FALSE(sidebar->feedbackRow()->isSelected());

    // The row of the section shown assigns nothing.
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_TRUE(model.calls.isEmpty());

    // Setup has no row: none is highlighted while it is selected.
    model.state.selectedSection = ShellSection::onboarding;
    model.emitChanged();
    EXPECT_FALSE(home->isSelected());
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(model.calls, QStringList({QStringLiteral("setSelectedSection Home")}));
    EXPECT_TRUE(home->isSelected());
}

TEST_F(MainShellTest, SectionViewIsBuiltOnlyForAnotherSection)
{
    testing::render(shell, QSize(700, 600));
    QWidget* home = shell.detail()->sectionView();
    ASSERT_NE(qobject_cast<OverviewSection*>(home), nullptr);
    // "Show …" may assign the shown section: the view, and its state, stay.
    model.setSelectedSection(ShellSection::overview);
    EXPECT_EQ(shell.detail()->sectionView(), home);
    model.setSelectedSection(ShellSection::onboarding);
    EXPECT_NE(shell.detail()->sectionView(), home);
    EXPECT_EQ(shell.detail()->sectionView()->metaObject()->className(), QStringLiteral("vesk::OnboardingSection"));
}

TEST_F(MainShellTest, FeedbackRowOpensTheSecurePageOnly)
{
    struct Case {
        QString website;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QStringLiteral("https://vesk.example"), QStringLiteral("https://vesk.example/feedback")},
        {QStringLiteral("https://vesk.example/"), QStringLiteral("https://vesk.example/feedback")},
        {QStringLiteral("https://vesk.example/en"), QStringLiteral("https://vesk.example/en/feedback")},
        {QStringLiteral("http://vesk.example"), std::nullopt},
        {QStringLiteral("file:///etc"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& entry : cases) {
        const std::optional<QUrl> website
            = entry.website.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(entry.website));
        const std::optional<QUrl> url = SidebarColumn::feedbackURL(website);
        EXPECT_EQ(url.has_value(), entry.expected.has_value()) << entry.website.toStdString();
        if (url && entry.expected) {
            EXPECT_EQ(url->toString(), *entry.expected);
        }
    }

    testing::render(shell, QSize(700, 600));
    model.state.appReleaseMetadata.websiteURL = QUrl(QStringLiteral("https://vesk.example"));
    QTest::mouseClick(shell.sidebar()->feedbackRow(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://vesk.example/feedback"))}));
    EXPECT_TRUE(model.calls.isEmpty()) << "the selection stays";
    EXPECT_FALSE(shell.sidebar()->feedbackRow()->isSelected());
}

TEST_F(MainShellTest, SidebarWidthAfterResizeAndDrag)
{
    testing::render(shell, QSize(700, 600));
    EXPECT_EQ(shell.sidebar()->width(), 200);
    shell.resize(1100, 600);
    QApplication::processEvents();
    EXPECT_EQ(shell.sidebar()->width(), 200) << "the detail column takes the new width";

    // Dragging the divider stops at 240 and at 200, and never collapses the sidebar.
    for (const auto& [dx, expected] : {std::pair{200, 240}, std::pair{-200, 200}}) {
        drag(shell.handle(1), dx);
        EXPECT_EQ(shell.sidebar()->width(), expected) << dx;
    }
    // Within the range the divider follows the pointer (give or take the handle's grip).
    drag(shell.handle(1), 20);
    EXPECT_GT(shell.sidebar()->width(), 210);
    EXPECT_LT(shell.sidebar()->width(), 230);
    EXPECT_FALSE(shell.isCollapsible(0));
}

TEST_F(MainShellTest, FooterColoursAndInactiveDot)
{
    struct Case {
        std::optional<AssistantActivityKind> activity;
        std::optional<AssistantRecoveryAction> recovery;
        VeskAssistantLiveness liveness;
        QColor color;
        bool active;
    };
    const Case cases[] = {
        {AssistantActivityKind::restarting, AssistantRecoveryAction::start, VeskAssistantLiveness::running,
         ShellTheme::systemBlue(), true},
        {std::nullopt, std::nullopt, VeskAssistantLiveness::running, ShellTheme::accent(), true},
        {std::nullopt, AssistantRecoveryAction::start, VeskAssistantLiveness::stopped, ShellTheme::warn(), false},
        {std::nullopt, std::nullopt, VeskAssistantLiveness::unknown, ShellTheme::accent(), false},
    };
    const SidebarFooter* footer = shell.sidebar()->footer();
    for (const Case& entry : cases) {
        model.state.assistantActivity = entry.activity;
        model.state.assistantRecoveryAction = entry.recovery;
        model.state.assistantLiveness = entry.liveness;
        model.emitChanged();
        EXPECT_EQ(footer->dot().color(), entry.color);
        EXPECT_EQ(footer->dot().isActive(), entry.active);
    }
    EXPECT_EQ(footer->toolTip(), model.state.assistantPresenceTooltip);

    // A long status line stays on one line, cut at its end.
    model.state.assistantStatusLabel
        = QStringLiteral("Assistant update needs retry after the runtime could not repair");
    model.emitChanged();
    testing::render(shell, QSize(700, 600));
    EXPECT_EQ(footer->statusLine(), model.state.assistantStatusLabel);
    const QStringList texts = testing::visibleTexts(*footer);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().endsWith(QChar(0x2026)));
    EXPECT_LE(footer->height(), 40);
}

TEST_F(MainShellTest, NoticeSpacing)
{
    testing::render(shell, QSize(700, 600));
    ContentColumn* detail = shell.detail();
    model.state.lastError = QStringLiteral("Vesk couldn't finish that right now. Please try again.");
    model.state.notice = QStringLiteral("Started the background assistant.");
    model.emitChanged();
    testing::saveScreenshot(testing::render(shell, QSize(700, 600)), QStringLiteral("dashboard-notices"));
    QWidget* content = detail->widget();
    const auto top = [content](const QWidget* widget) { return widget->mapTo(content, QPoint(0, 0)).y(); };
    const auto bottom
        = [content](const QWidget* widget) { return widget->mapTo(content, QPoint(0, widget->height())).y(); };
    EXPECT_EQ(top(detail->errorNotice()), 1 + 18);
    EXPECT_EQ(top(detail->infoNotice()) - bottom(detail->errorNotice()), 10);
    EXPECT_EQ(detail->errorNotice()->mapTo(content, QPoint(0, 0)).x(), 24);

    model.state.lastError.reset();
    model.emitChanged();
    QApplication::processEvents();
    EXPECT_TRUE(detail->errorNotice()->isHidden() || !detail->errorNotice()->isVisibleTo(content));
    EXPECT_EQ(top(detail->infoNotice()), 1 + 18);
    EXPECT_EQ(top(detail->sectionView()) - bottom(detail->infoNotice()), 18);
}

TEST_F(MainShellTest, ScrollReturnsToTopOnShowAndOnKeyChanges)
{
    // Enough notice text to scroll.
    model.state.notice = QString(QStringLiteral("A long confirmation that wraps. ")).repeated(80);
    model.emitChanged();
    testing::render(shell, QSize(700, 300));
    QScrollBar* bar = shell.detail()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    bar->setValue(bar->maximum());
    model.emitChanged(); // the key is unchanged: the position stays
    EXPECT_EQ(bar->value(), bar->maximum());

    model.state.detailResetKey = QStringLiteral("Home|stopped|healthy|DM ready|On demand");
    model.emitChanged();
    EXPECT_EQ(bar->value(), 0);

    bar->setValue(bar->maximum());
    shell.hide();
    shell.show();
    EXPECT_EQ(bar->value(), 0);
}

// Tab goes from control to control: the sidebar's and the detail column's scroll areas, which
// have nothing to act on themselves, take no stop.
TEST_F(MainShellTest, ScrollAreasTakeNoTabStop)
{
    testing::render(shell, QSize(760, 600));
    const QList<QWidget*> stops = testing::tabStops(shell, 12);
    ASSERT_FALSE(stops.isEmpty());
    for (const QWidget* stop : stops) {
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(qobject_cast<const QAbstractScrollArea*>(stop), nullptr) << stop->metaObject()->className();
    }
}

// At the smallest page a memory's texts wrap, its meta line too, so no memory row makes the
// detail column wider than the section's controls do; in a wide window every one of them
// stays on one line.
TEST_F(MainShellTest, MemoryTextsWrapOnlyWhereTheColumnIsNarrow)
{
    PackagedMemoryRecord memory;
    memory.kind = QStringLiteral("preference");
    memory.pinned = true;
    memory.updatedAt = 1741080600000;
    memory.lastUsedAt = 1741080600000;
    PackagedMemoriesReport report;
    report.createTarget = PackagedMemoryCreateTarget{};
    for (const QString& text :
         {QStringLiteral(
              "\u05d0\u05e0\u05d9 \u05d2\u05e8 \u05d1\u05d1\u05e8\u05dc\u05d9\u05df \u05d5\u05d0\u05d5\u05d4\u05d1 "
              "\u05e7\u05e4\u05d4."),
          QStringLiteral("\u0623\u0646\u0627 \u0623\u0639\u064a\u0634 \u0641\u064a \u0628\u0631\u0644\u064a\u0646 "
                         "\u0648\u0623\u062d\u0628 \u0627\u0644\u0642\u0647\u0648\u0629.")}) {
        memory.id += 1;
        memory.text = text;
        report.memories.append(memory);
    }
    model.state.memoriesReport = report;
    model.state.selectedSection = ShellSection::memories;
    model.emitChanged();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const ContentColumn& column = *shell.detail();
    const QList<ShellLazyColumn*> rows = column.sectionView()->findChildren<ShellLazyColumn*>();
    ASSERT_EQ(rows.size(), 1);

    testing::render(shell, QSize(1280, 800));
    for (const QLabel* label : rows.front()->findChildren<QLabel*>())
        EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << label->text().toStdString();

    testing::render(shell, QSize(360, 480));
    const int asked = column.widget()->minimumSizeHint().width();
    // Twice every text of the rows (the edit button's symbol, one character, aside).
    int doubled = 0;
    for (QLabel* label : rows.front()->findChildren<QLabel*>()) {
        if (label->text().size() > 1) {
            label->setText(label->text() + u' ' + label->text());
            ++doubled;
        }
    }
    EXPECT_EQ(doubled, 2 * 5) << "each memory's text and its four meta texts";
    // Layouts keep what they measured until they are next laid out.
    for (QWidget* widget : column.widget()->findChildren<QWidget*>())
        widget->updateGeometry();
    for (QLayout* layout : column.widget()->findChildren<QLayout*>())
        layout->invalidate();
    EXPECT_EQ(column.widget()->minimumSizeHint().width(), asked);
}

// What every section shows at once where the most can go wrong: attention items with
// actions, permissions waiting for a grant, a Telegram bot still to create, memories in three
// scripts and a link with nowhere to break.
void fillEverySection(FakeShellViewModel::State& state)
{
    state.assistantStatusLabel = QStringLiteral("Assistant needs install");
    state.assistantStatusDetail = QStringLiteral("The assistant runtime is not installed on this Mac yet.");
    state.assistantRecoveryAction = AssistantRecoveryAction::install;
    state.assistantOverviewState = QStringLiteral("Not installed");
    state.telegramSetupState = QStringLiteral("Needs bot token");
    state.telegramNeedsAttention = true;
    state.telegramAttentionTitle = QStringLiteral("Telegram needs a bot token");
    state.telegramSetupSummary = QStringLiteral("Create a bot with BotFather and paste its token here.");
    state.telegramGuideActionTitle = QStringLiteral("Create bot and get token");
    state.telegramCapabilityDetailText = QStringLiteral("Vesk talks with you through a Telegram bot of your own.");
    state.telegramCapabilitySummaryRows = {{QStringLiteral("Direct messages"), QStringLiteral("Waiting"), true}};
    state.onboardingSummaryRows = state.telegramCapabilitySummaryRows;
    state.showsAppUpdateAttention = true;
    state.appUpdateTitle = QStringLiteral("Vesk 1.5.0 is available");
    state.appUpdateDetail = QStringLiteral("Downloaded 40%.");
    state.appUpdateActionTitle = QStringLiteral("Install and Relaunch");
    state.memoryCreateTargetSummary = QStringLiteral("New memories go to your assistant.");
    for (const CapabilityKind kind : permissionKinds)
        state.permissionStatuses.append({kind, kind == CapabilityKind::calendar
                                                   ? CapabilityAuthorizationState::notDetermined
                                                   : CapabilityAuthorizationState::restricted});
    state.pendingCapabilityGrant = CapabilityKind::screenRecording;

    PackagedMemoriesReport report;
    report.createTarget = PackagedMemoryCreateTarget{};
    PackagedMemoryRecord memory;
    memory.kind = QStringLiteral("preference");
    memory.pinned = true;
    memory.updatedAt = 1741080600000;
    memory.lastUsedAt = 1741080600000;
    for (const QString& text :
         {QStringLiteral("I take my coffee black, before nine."),
          QStringLiteral("\u05d0\u05e0\u05d9 \u05d2\u05e8 \u05d1\u05d1\u05e8\u05dc\u05d9\u05df."),
          QStringLiteral("\u0623\u0646\u0627 \u0623\u0639\u064a\u0634 \u0641\u064a \u0628\u0631\u0644\u064a\u0646."),
          QStringLiteral("https://example.com/a/long/path/with/nowhere/to/break/at/all")}) {
        memory.id += 1;
        memory.text = text;
        report.memories.append(memory);
    }
    state.memoriesReport = report;
}

TEST_F(MainShellTest, EverySectionFitsTheColumnAtTheSmallestWindow)
{
    fillEverySection(model.state);
    struct Case {
        ShellSection section;
        OnboardingFlowStep step;
    };
    const Case cases[] = {
        {ShellSection::overview, OnboardingFlowStep::telegram},
        {ShellSection::permissions, OnboardingFlowStep::telegram},
        {ShellSection::telegram, OnboardingFlowStep::telegram},
        {ShellSection::memories, OnboardingFlowStep::telegram},
        {ShellSection::onboarding, OnboardingFlowStep::about},
        {ShellSection::onboarding, OnboardingFlowStep::telegram},
        {ShellSection::onboarding, OnboardingFlowStep::preferences},
        {ShellSection::onboarding, OnboardingFlowStep::activate},
    };
    ContentColumn& column = *shell.detail();
    int narrowRows = 0;
    for (const Case& entry : cases) {
        const std::string name = rawValue(entry.section).toStdString() + " at step " + std::to_string(int(entry.step));
        model.state.selectedSection = entry.section;
        model.state.onboardingStep = entry.step;
        model.emitChanged();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::render(shell, QSize(360, 480));
        QApplication::processEvents();

        EXPECT_EQ(column.horizontalScrollBar()->maximum(), 0) << name;
        for (const ShellReflowLayout* row : column.sectionView()->findChildren<ShellReflowLayout*>()) {
            if (row->parentWidget()->isVisibleTo(column.sectionView()))
                narrowRows += row->sharesLine(row->geometry().width()) ? 0 : 1;
        }
        const QRect shown = column.viewport()->rect();
        for (const QWidget* widget : column.sectionView()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(column.sectionView()) || widget->size().isEmpty()
                || !(qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget)
                     || qobject_cast<const QLineEdit*>(widget)))
                continue;
            const QRect drawn(widget->mapTo(column.viewport(), QPoint(0, 0)), widget->size());
            const std::string what = name + ": " + widget->metaObject()->className() + " \""
                                     + widget->property("text").toString().toStdString() + "\"";
            EXPECT_GE(drawn.left(), shown.left()) << what;
            EXPECT_LE(drawn.right(), shown.right()) << what;
            // A button narrower than its title is as tall as its wrapped title needs.
            if (widget->hasHeightForWidth()) {
                EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << what;
            }
        }

        // A wide window keeps every button and state beside its text.
        testing::render(shell, QSize(1280, 800));
        for (const ShellReflowLayout* row : column.sectionView()->findChildren<ShellReflowLayout*>()) {
            if (row->parentWidget()->isVisibleTo(column.sectionView())) {
                EXPECT_TRUE(row->sharesLine(row->geometry().width())) << name;
            }
        }
    }
    EXPECT_GT(narrowRows, 10) << "the smallest window moves buttons and states below their text";
}

// Walks every Tab stop of every section in the light and the dark appearance: `check` gets
// each stop, with what to call it, and the window's picture of the stop's place focused and
// not. At 1280 by 800 every stop shows.
void forEachTabStop(FakeShellViewModel& model, MainShell& shell,
                    const std::function<void(QWidget& stop, const std::string& what, const QImage& focused,
                                             const QImage& unfocused)>& check)
{
    fillEverySection(model.state);
    model.state.memoriesReport->memories.resize(2);
    const ShellSection sections[] = {ShellSection::overview, ShellSection::permissions, ShellSection::telegram,
                                     ShellSection::memories, ShellSection::onboarding};
    for (const bool dark : {false, true}) {
        testing::setApplicationPalette(dark ? testing::darkPalette() : QApplication::style()->standardPalette());
        for (const ShellSection section : sections) {
            model.state.selectedSection = section;
            model.emitChanged();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            testing::render(shell, QSize(1280, 800));
            // Twice round the window at most: the walk ends where it began.
            const QList<QWidget*> walked = testing::tabStops(shell, 80);
            ASSERT_FALSE(walked.isEmpty());
            const QList<QWidget*> stops = walked.mid(0, walked.indexOf(walked.front(), 1));
            EXPECT_GE(stops.size(), 6) << rawValue(section).toStdString();
            for (QWidget* stop : stops) {
                ASSERT_NE(stop, nullptr);
                const std::string what = rawValue(section).toStdString() + (dark ? " dark: " : " light: ")
                                         + stop->metaObject()->className() + " \""
                                         + stop->property("text").toString().toStdString() + "\" "
                                         + stop->accessibleName().toStdString();
                // The stop and a little around it, for a mark drawn outside the control.
                const QRect place = QRect(stop->mapTo(&shell, QPoint(0, 0)), stop->size()).adjusted(-3, -3, 3, 3);
                stop->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(stop->hasFocus()) << what;
                const QImage focused = shell.grab(place).toImage();
                stop->clearFocus();
                check(*stop, what, focused, shell.grab(place).toImage());
            }
        }
    }
}

// A keyboard user sees where Tab went: every stop of every section looks different focused,
// in either appearance.
TEST_F(MainShellTest, EveryTabStopShowsItsFocusInBothAppearances)
{
    forEachTabStop(model, shell, [](QWidget&, const std::string& what, const QImage& focused, const QImage& unfocused) {
        EXPECT_NE(focused, unfocused) << what;
    });
}

// Every focus mark stands out at least 3:1 from what it covers, the floor for focus
// indicators, along at least the length of its control's outline.
TEST_F(MainShellTest, EveryFocusMarkStandsOutThreeToOne)
{
    forEachTabStop(
        model, shell, [](QWidget& stop, const std::string& what, const QImage& focused, const QImage& unfocused) {
            EXPECT_GE(testing::pixelsStandingOut(focused, unfocused), 2 * (stop.width() + stop.height())) << what;
        });
}

// Turns the event loop until a run of turns builds no more rows of `list`.
void settleRows(const ShellLazyColumn& list)
{
    for (int quiet = 0; quiet < 20;) {
        const qsizetype before = list.builtRowCount();
        QApplication::processEvents();
        quiet = list.builtRowCount() == before ? quiet + 1 : 0;
    }
}

// Where the widgets inside one view paint, in the coordinates of a viewport that holds it.
class PaintRecorder final : public QObject {
public:
    PaintRecorder(const QWidget& view, const QWidget& viewport) : m_view(view), m_viewport(viewport)
    {
        QApplication::instance()->installEventFilter(this);
    }
    ~PaintRecorder() override { QApplication::instance()->removeEventFilter(this); }

    QList<QRect> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(watched);
            if (widget == &m_view || m_view.isAncestorOf(widget)) {
                const QRect area = static_cast<const QPaintEvent*>(event)->rect();
                painted.append(QRect(widget->mapTo(&m_viewport, area.topLeft()), area.size()));
            }
        }
        return false;
    }

private:
    const QWidget& m_view;
    const QWidget& m_viewport;
};

// Back to 500 memories with motion on, as users have the window: the section fades in drawing
// only what the column shows. Drawn whole on every frame of the fade, the tall section froze
// the window for seconds.
TEST_F(MainShellTest, ALongSectionFadesInDrawingOnlyWhatShows)
{
    model.state.memoriesReport = testing::numberedMemoriesReport(500);
    testing::render(shell, QSize(900, 700));
    Motion::setEnabled(true);
    // The fade runs on the animation clock; the loop turns until it is surely over.
    const auto fadeOver = [] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2 * Motion::quickDuration.count())
            QApplication::processEvents();
        QApplication::processEvents();
    };
    for (const ShellSection section : {ShellSection::memories, ShellSection::permissions}) {
        model.setSelectedSection(section);
        fadeOver();
    }
    ContentColumn& column = *shell.detail();
    model.setSelectedSection(ShellSection::memories);
    PaintRecorder recorder(*column.sectionView(), *column.viewport());
    fadeOver();
    ASSERT_FALSE(recorder.painted.isEmpty());
    const QRect shown = column.viewport()->rect();
    int outside = 0;
    for (const QRect& area : std::as_const(recorder.painted))
        outside += shown.contains(area) ? 0 : 1;
    EXPECT_EQ(outside, 0) << "of " << recorder.painted.size() << " paints";
}

// Home and End, alone or with Ctrl, take the detail column to its ends from the control that
// has the focus; at the end the last memory shows.
TEST_F(MainShellTest, HomeAndEndReachTheEndsOfTheColumn)
{
    model.state.memoriesReport = testing::numberedMemoriesReport(500);
    model.state.selectedSection = ShellSection::memories;
    model.emitChanged();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::render(shell, QSize(900, 700));
    QApplication::setActiveWindow(&shell);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    ContentColumn& column = *shell.detail();
    const ShellLazyColumn& list = *column.sectionView()->findChild<ShellLazyColumn*>();
    testing::buttonTitled(*column.sectionView(), QStringLiteral("Add memory"))->setFocus(Qt::TabFocusReason);
    const auto lastMemoryShows = [&column] {
        for (const QLabel* label : column.sectionView()->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("Memory 500:")) && label->isVisible())
                return column.viewport()->rect().contains(
                    QRect(label->mapTo(column.viewport(), QPoint(0, 0)), label->size()));
        }
        return false;
    };
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool toEnd;
    };
    const Case cases[] = {{Qt::Key_End, Qt::NoModifier, true},
                          {Qt::Key_Home, Qt::NoModifier, false},
                          {Qt::Key_End, Qt::ControlModifier, true},
                          {Qt::Key_Home, Qt::ControlModifier, false}};
    QScrollBar& bar = *column.verticalScrollBar();
    for (const Case& entry : cases) {
        SCOPED_TRACE(QKeySequence(int(entry.key) | int(entry.modifiers)).toString().toStdString());
        QTest::keyClick(QApplication::focusWidget(), entry.key, entry.modifiers);
        settleRows(list);
        if (entry.toEnd) {
            EXPECT_GT(bar.value(), 0);
            EXPECT_EQ(bar.value(), bar.maximum());
            EXPECT_TRUE(lastMemoryShows());
        } else {
            EXPECT_EQ(bar.value(), 0);
        }
    }
}

// An edit saved far down the list, as the view model publishes it (the list again, with the
// memory's new text and time, and the notice that says so), leaves the column where it was:
// the memories on screen stay in place, the edited one among them.
TEST_F(MainShellTest, AnEditFarDownLeavesTheColumnWhereItWas)
{
    model.state.memoriesReport = testing::numberedMemoriesReport(500);
    model.state.selectedSection = ShellSection::memories;
    // The view model's key for Memories signs every memory's id and time.
    model.state.detailResetKey = QStringLiteral("Memories|as loaded");
    model.emitChanged();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::render(shell, QSize(900, 700));
    ContentColumn& column = *shell.detail();
    const ShellLazyColumn& list = *column.sectionView()->findChild<ShellLazyColumn*>();
    column.verticalScrollBar()->setValue(column.verticalScrollBar()->maximum() - 200);
    settleRows(list);
    // Where the label that starts with `start` shows in the column.
    const auto shownAt = [&column](const QString& start) {
        for (const QLabel* label : column.sectionView()->findChildren<QLabel*>()) {
            if (label->text().startsWith(start) && label->isVisible())
                return label->mapTo(column.viewport(), QPoint(0, 0)).y();
        }
        return -1;
    };
    const int edited = shownAt(QStringLiteral("Memory 495:"));
    const int unchanged = shownAt(QStringLiteral("Memory 493:"));
    ASSERT_GT(edited, 0);
    ASSERT_GT(unchanged, 0);

    PackagedMemoryRecord& memory = model.state.memoriesReport->memories[494];
    memory.text += QStringLiteral(" Always.");
    memory.updatedAt += 60'000;
    model.state.detailResetKey = QStringLiteral("Memories|as edited");
    model.emitChanged();
    model.state.notice = QStringLiteral("Updated the memory for this Vesk install.");
    model.emitChanged();
    settleRows(list);
    EXPECT_EQ(shownAt(QStringLiteral("Memory 495:")), edited);
    EXPECT_EQ(shownAt(QStringLiteral("Memory 493:")), unchanged);
}

TEST_F(MainShellTest, Pictures)
{
    model.state.assistantLiveness = VeskAssistantLiveness::running;
    model.emitChanged();
    testing::saveScreenshot(testing::render(shell, QSize(760, 600)), QStringLiteral("dashboard-home-light"));
    testing::setApplicationPalette(testing::darkPalette());
    testing::saveScreenshot(testing::render(shell, QSize(760, 600)), QStringLiteral("dashboard-home-dark"));
}

} // namespace
} // namespace vesk
