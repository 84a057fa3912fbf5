// How quickly the dashboard shows another section: from the view model's assignment of the
// section to the first paint of its view, in the window's root view with motion off, next to
// a bare QStackedWidget switching between the same sections built beforehand (each in a
// scroll area, as the dashboard shows them). Both run offscreen in a window of one size, with
// eight permission rows and 500 memories. The memories' texts are new on every visit, as
// after an edit or a reload, so no measure of an earlier visit serves; the Memories switch is
// also set against a bare QListWidget refilled with the same rows' texts and shown. With 500
// memories shown, the longest turn of the event loop after the scroll bar's handle is dragged
// to the end and while paging up from there through every row; leaving Memories once every row
// has been built so, and the longest turn after that until the section left is deleted. Then,
// with motion on as users have the window, entering Home and entering Memories (500 memories,
// new texts) from Permissions: assignment to first paint (and, for Memories, to the rows on
// screen built), and the longest turn from the assignment until the section's fade is over.
//
//   DashboardSectionBench [rounds]        (default 40 rounds through the four sections)

#include "VeskShellApp/ui/ContentColumn.h"
#include "VeskShellApp/ui/ContentView.h"
#include "VeskShellApp/ui/DashboardSections.h"
#include "VeskShellApp/ui/MainShell.h"
#include "VeskShellApp/ui/ShellShortcutActions.h"
#include "VeskShellApp/ui/widgets/Motion.h"
#include "VeskShellApp/ui/widgets/ShellLazyColumn.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/viewmodel/ShellCapabilityManaging.h"
#include "bench/BenchFigure.h"
#include "tests/VeskShellApp/support/FakeScenePhaseSource.h"
#include "tests/VeskShellApp/support/FakeShellViewModel.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vesk;

namespace {

constexpr QSize windowSize{900, 700};
constexpr int memoryCount = 500;
const QString memoryKinds[] = {QStringLiteral("preference"), QStringLiteral("fact"), QString()};
// 2025-03-04 09:30:00 UTC, one memory an hour before it.
constexpr qint64 newestMemory = 1741080600000;

// The memories as the runtime reports them on one visit: texts of their own for that visit.
PackagedMemoriesReport memoriesReport(int visit)
{
    PackagedMemoriesReport report;
    report.runtimeMode = QStringLiteral("local");
    report.createTarget = PackagedMemoryCreateTarget{};
    for (int id = 1; id <= memoryCount; ++id) {
        PackagedMemoryRecord memory;
        memory.id = id;
        memory.text = QStringLiteral("Memory %1 (visit %2): prefers short answers in the morning and a summary of the "
                                     "day's calendar before nine.")
                          .arg(id)
                          .arg(visit);
        memory.kind = memoryKinds[id % 3];
        memory.pinned = id % 7 == 0;
        memory.createdAt = newestMemory - qint64(id) * 3'600'000;
        memory.updatedAt = memory.createdAt;
        if (id % 2)
            memory.lastUsedAt = newestMemory;
        report.memories.append(memory);
    }
    return report;
}

// The same rows as plain list items: the text over its meta line.
QStringList bareMemoryRows(const PackagedMemoriesReport& report)
{
    const QLocale locale;
    QStringList rows;
    for (const PackagedMemoryRecord& memory : report.memories) {
        QString meta = QStringLiteral("Updated ")
                       + locale.toString(QDateTime::fromMSecsSinceEpoch(memory.updatedAt), QLocale::ShortFormat);
        if (memory.lastUsedAt)
            meta += QStringLiteral(" \u00b7 Used ")
                    + locale.toString(QDateTime::fromMSecsSinceEpoch(*memory.lastUsedAt), QLocale::ShortFormat);
        rows.append(memory.text + u'\n' + meta);
    }
    return rows;
}

class FixedCapabilities final : public ShellCapabilityManaging {
public:
    QCoro::Task<CapabilityStatusReport> statusReport() override { co_return CapabilityStatusReport{}; }
    QCoro::Task<CapabilityStatusReport> request(CapabilityKind) override { return statusReport(); }
    void openSystemSettings(CapabilityKind) override {}
};

// Notes the first paint of the widget it watches.
class PaintWatch final : public QObject {
public:
    bool painted = false;

    void watch(QWidget& widget)
    {
        painted = false;
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Shows `window` at `size` and waits until it is on screen.
bool showOnScreen(QWidget& window, QSize size)
{
    window.resize(size);
    window.show();
    if (QTest::qWaitForWindowExposed(&window))
        return true;
    std::fprintf(stderr, "a window never came on screen\n");
    return false;
}

// A signed-in dashboard with a full permission list and memory list.
void fill(testing::FakeShellViewModel& model)
{
    auto& state = model.state;
    state.rootRoute = ShellRootRoute::dashboard;
    // The last sidebar section, so that the first switch, to Home, builds a view.
    state.selectedSection = ShellSection::memories;
    state.isSignedIn = true;
    state.hasCompletedInitialRefresh = true;
    state.accountEmailLabel = QStringLiteral("kai@example.com");
    state.assistantStatusLabel = QStringLiteral("Assistant running");
    state.assistantOverviewState = QStringLiteral("Running");
    state.assistantPresenceTooltip = QStringLiteral("Signed in as kai@example.com · Version 1.4.0 (112)");
    state.sidebarVersionLabel = QStringLiteral("Version 1.4.0 (112)");
    state.assistantLiveness = VeskAssistantLiveness::running;
    state.assistantLifecycleIsRunning = true;
    state.assistantCommandState = AssistantCommandState::running;
    state.telegramReady = true;
    state.telegramSetupState = QStringLiteral("DM ready");
    state.telegramSetupSummary = QStringLiteral("Open Telegram and send the bot a private message.");
    state.telegramCapabilityDetailText = QStringLiteral("Vesk answers your private messages to the bot.");
    state.detailResetKey = QStringLiteral("Home|running|healthy|DM ready|On demand");

    const CapabilityAuthorizationState states[] = {
        CapabilityAuthorizationState::granted,
        CapabilityAuthorizationState::notDetermined,
        CapabilityAuthorizationState::denied,
    };
    int index = 0;
    for (const CapabilityKind kind : permissionKinds)
        state.permissionStatuses.append(CapabilityStatus{kind, states[index++ % 3], QString(), std::nullopt, {}});
    state.memoriesReport = memoriesReport(0);
}

// Times `change` (which must make `target()` the view to be painted) up to the end of the
// event pass that first paints that view; the old view's deferred deletion is counted, as the
// event loop would run it in the same pass.
double timeSwitch(const std::function<void()>& change, const std::function<QWidget*()>& target, PaintWatch& watch)
{
    QElapsedTimer timer;
    timer.start();
    change();
    watch.watch(*target());
    while (!watch.painted) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    target()->removeEventFilter(&watch);
    return elapsed;
}

// Turns the event loop for `duration` after `change`; returns the longest turn, `change`'s
// own included, in milliseconds.
double longestTurnFor(std::chrono::milliseconds duration, const std::function<void()>& change)
{
    QElapsedTimer clock;
    clock.start();
    change();
    double longest = double(clock.nsecsElapsed()) / 1e6;
    QElapsedTimer turn;
    while (clock.elapsed() < duration.count()) {
        turn.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
    }
    return longest;
}

// Turns the event loop until the memory list has built nothing for a while; returns the
// longest turn, in milliseconds.
double longestTurnUntilBuilt(const ShellLazyColumn& list)
{
    double longest = 0;
    QElapsedTimer turn;
    for (int quiet = 0; quiet < 20;) {
        const qsizetype before = list.builtRowCount();
        turn.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        quiet = list.builtRowCount() == before ? quiet + 1 : 0;
    }
    return longest;
}

// Whether built rows lie at the top and at the bottom of the part of `list` that shows.
bool showsItsRows(const ShellLazyColumn& list)
{
    const QRect seen = list.visibleRegion().boundingRect();
    return !seen.isEmpty() && list.childAt(seen.topLeft()) && list.childAt(seen.bottomLeft());
}

} // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installShellStyle(app);
    Motion::setEnabled(false);
    const int rounds = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 40;
    const QList<ShellSection> sections = DashboardSections::sidebarSections();

    testing::FakeShellViewModel model;
    fill(model);
    FixedCapabilities capabilities;
    PaintWatch watch;

    // Switches by the section switched to, in sidebar order.
    std::vector<std::vector<double>> switches(std::size_t(sections.size()));
    int visit = 0;
    QSize detailSize;
    std::vector<double> jumpTurns;
    std::vector<double> pagingTurns;
    std::vector<double> leavings;
    std::vector<double> afterLeavings;
    std::vector<double> homeEntries;
    std::vector<double> memoriesEntries;
    std::vector<double> homeEntryTurns;
    std::vector<double> memoriesEntryTurns;
    std::vector<double> memoriesFilled;
    {
        testing::FakeScenePhaseSource phase;
        ShellShortcutActions shortcuts(model);
        QMainWindow window;
        auto* content = new ContentView(model, nullptr, phase, shortcuts, capabilities, [](const QUrl&) {});
        window.setCentralWidget(content);
        if (!showOnScreen(window, windowSize))
            return 1;
        auto* shell = qobject_cast<MainShell*>(content->page());
        if (!shell) {
            std::fprintf(stderr, "the window shows no dashboard\n");
            return 1;
        }
        ContentColumn* detail = shell->detail();
        const auto shownView = [detail] { return detail->sectionView(); };
        // One untimed round builds what is built once (fonts, styles, caches).
        for (int round = -1; round < rounds; ++round) {
            for (qsizetype index = 0; index < sections.size(); ++index) {
                const ShellSection section = sections[index];
                // Published with the switch, as a reload that lands with it would be.
                if (section == ShellSection::memories)
                    model.state.memoriesReport = memoriesReport(++visit);
                const double elapsed
                    = timeSwitch([&model, section] { model.setSelectedSection(section); }, shownView, watch);
                if (round >= 0)
                    switches[std::size_t(index)].push_back(elapsed);
                model.calls.clear();
            }
        }
        detailSize = detail->viewport()->size();

        // Memories shown afresh each round: the handle dragged to the end, then every row built
        // by paging down, then Home selected.
        for (int round = -1; round < rounds / 4; ++round) {
            model.setSelectedSection(ShellSection::overview);
            model.state.memoriesReport = memoriesReport(++visit);
            timeSwitch([&model] { model.setSelectedSection(ShellSection::memories); }, shownView, watch);
            auto* list = detail->sectionView()->findChild<ShellLazyColumn*>();
            longestTurnUntilBuilt(*list);
            QScrollBar* bar = detail->verticalScrollBar();
            QElapsedTimer jump;
            jump.start();
            bar->setValue(bar->maximum());
            // Read before the turns that follow: as an argument beside them it could be read
            // after them, and count them all.
            const double dragged = double(jump.nsecsElapsed()) / 1e6;
            const double jumpTurn = std::max(dragged, longestTurnUntilBuilt(*list));
            double pagingTurn = 0;
            while (list->builtRowCount() < list->rowCount()) {
                bar->setValue(bar->value() - bar->pageStep());
                pagingTurn = std::max(pagingTurn, longestTurnUntilBuilt(*list));
            }
            const QPointer<QWidget> left = detail->sectionView();
            const double leaving
                = timeSwitch([&model] { model.setSelectedSection(ShellSection::overview); }, shownView, watch);
            double afterLeaving = 0;
            QElapsedTimer turn;
            while (left) {
                turn.start();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
                afterLeaving = std::max(afterLeaving, double(turn.nsecsElapsed()) / 1e6);
            }
            if (round >= 0) {
                jumpTurns.push_back(jumpTurn);
                pagingTurns.push_back(pagingTurn);
                leavings.push_back(leaving);
                afterLeavings.push_back(afterLeaving);
            }
        }

        // With motion on: from Permissions, once its own fade and the section left are done,
        // to Home and to Memories, each entry timed to its first paint and turned until its
        // fade is over.
        Motion::setEnabled(true);
        const auto fadeLength = 2 * Motion::quickDuration;
        for (int round = -1; round < rounds / 4; ++round) {
            for (const ShellSection section : {ShellSection::overview, ShellSection::memories}) {
                longestTurnFor(fadeLength, [&model] { model.setSelectedSection(ShellSection::permissions); });
                if (section == ShellSection::memories)
                    model.state.memoriesReport = memoriesReport(++visit);
                QElapsedTimer entry;
                entry.start();
                const double firstPaint
                    = timeSwitch([&model, section] { model.setSelectedSection(section); }, shownView, watch);
                if (section == ShellSection::memories) {
                    const auto* list = detail->sectionView()->findChild<ShellLazyColumn*>();
                    while (!showsItsRows(*list))
                        QCoreApplication::processEvents();
                    if (round >= 0)
                        memoriesFilled.push_back(double(entry.nsecsElapsed()) / 1e6);
                }
                model.setSelectedSection(ShellSection::permissions);
                longestTurnFor(fadeLength, [] {});
                if (section == ShellSection::memories)
                    model.state.memoriesReport = memoriesReport(++visit);
                const double longest
                    = longestTurnFor(fadeLength, [&model, section] { model.setSelectedSection(section); });
                if (round >= 0) {
                    (section == ShellSection::memories ? memoriesEntries : homeEntries).push_back(firstPaint);
                    (section == ShellSection::memories ? memoriesEntryTurns : homeEntryTurns).push_back(longest);
                }
            }
        }
        Motion::setEnabled(false);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Built after the dashboard is gone: its views, listening to the same view model, would
    // otherwise be counted in the dashboard's figures.
    std::vector<std::vector<double>> bareSwitches(std::size_t(sections.size()));
    {
        QStackedWidget stack;
        QList<QWidget*> views;
        for (const ShellSection section : sections) {
            auto* scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            QWidget* view = DashboardSections::makeView(section, model, capabilities);
            scroll->setWidget(view);
            stack.addWidget(scroll);
            views.append(view);
        }
        if (!showOnScreen(stack, detailSize))
            return 1;
        for (int round = -1; round < rounds; ++round) {
            for (int index = 0; index < views.size(); ++index) {
                // The first page shows already at the start of each round's first switch.
                const int page = (index + 1) % int(views.size());
                const double elapsed = timeSwitch([&stack, page] { stack.setCurrentIndex(page); },
                                                  [&views, page] { return views[page]; }, watch);
                if (round >= 0)
                    bareSwitches[std::size_t(page)].push_back(elapsed);
            }
        }
    }

    // The Memories rows in a bare list, refilled with new texts and shown on every visit.
    std::vector<double> bareMemories;
    {
        QStackedWidget stack;
        stack.addWidget(new QWidget);
        auto* list = new QListWidget;
        list->setFrameShape(QFrame::NoFrame);
        list->setWordWrap(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        stack.addWidget(list);
        if (!showOnScreen(stack, detailSize))
            return 1;
        for (int round = -1; round < rounds; ++round) {
            const QStringList rows = bareMemoryRows(memoriesReport(++visit));
            stack.setCurrentIndex(0);
            QCoreApplication::processEvents();
            const double elapsed = timeSwitch(
                [&stack, list, &rows] {
                    list->clear();
                    list->addItems(rows);
                    stack.setCurrentIndex(1);
                },
                [list] { return list->viewport(); }, watch);
            if (round >= 0)
                bareMemories.push_back(elapsed);
        }
    }

    // Each section on its own: the heaviest would hide behind the others in one median.
    std::vector<double> all;
    std::vector<double> bareAll;
    for (qsizetype index = 0; index < sections.size(); ++index) {
        const auto& own = switches[std::size_t(index)];
        const auto& bareOwn = bareSwitches[std::size_t(index)];
        all.insert(all.end(), own.begin(), own.end());
        bareAll.insert(bareAll.end(), bareOwn.begin(), bareOwn.end());
        const QByteArray name = rawValue(sections[index]).toUtf8();
        const QByteArray figure = "switch to " + name + ", assignment to first paint, median";
        bench::printFigure(figure.constData(), bench::median(own), "ms", "<= 16.7 ms");
        const QByteArray bareFigure = "bare QStackedWidget switch to " + name + ", median";
        bench::printFigure(bareFigure.constData(), bench::median(bareOwn), "ms", "none, for reference");
    }
    const double section = bench::median(all);
    const double bare = bench::median(bareAll);
    bench::printFigure("dashboard section switch, assignment to first paint, median", section, "ms", "<= 16.7 ms");
    bench::printFigure("bare QStackedWidget switch between the prebuilt sections, median", bare, "ms",
                       "none, for reference");
    bench::printFigure("section switch over the bare switch", section / bare, "x", "<= 2");
    const double memories = bench::median(switches[std::size_t(sections.indexOf(ShellSection::memories))]);
    const double bareList = bench::median(bareMemories);
    bench::printFigure("bare QListWidget refilled with the 500 memory rows and shown, median", bareList, "ms",
                       "none, for reference");
    bench::printFigure("switch to Memories (500 memories, new texts) over the bare list", memories / bareList, "x",
                       "<= 2");
    bench::printFigure("longest event-loop turn after a jump to the end of 500 memories, worst round",
                       *std::max_element(jumpTurns.begin(), jumpTurns.end()), "ms", "<= 16.7 ms");
    bench::printFigure("longest event-loop turn paging up from there through the 500 memories, worst round",
                       *std::max_element(pagingTurns.begin(), pagingTurns.end()), "ms", "<= 16.7 ms");
    bench::printFigure("leaving Memories with 500 memories built, to Home's first paint, median",
                       bench::median(leavings), "ms", "<= 16.7 ms");
    bench::printFigure("longest event-loop turn from there until the left section is deleted, worst round",
                       *std::max_element(afterLeavings.begin(), afterLeavings.end()), "ms", "<= 16.7 ms");
    const double homeEntry = bench::median(homeEntries);
    const double memoriesEntry = bench::median(memoriesEntries);
    bench::printFigure("enter Home with motion on, assignment to first paint, median", homeEntry, "ms", "<= 16.7 ms");
    bench::printFigure("enter Memories (500 memories, new texts) with motion on, assignment to first paint, median",
                       memoriesEntry, "ms", "<= 16.7 ms");
    bench::printFigure("entering Memories over entering Home, motion on", memoriesEntry / homeEntry, "x", "<= 2");
    bench::printFigure("enter Memories with motion on, assignment to the rows on screen built, median",
                       bench::median(memoriesFilled), "ms", "none, for reference");
    bench::printFigure("longest event-loop turn entering Home with motion on, until the fade is over, worst round",
                       *std::max_element(homeEntryTurns.begin(), homeEntryTurns.end()), "ms", "<= 16.7 ms");
    bench::printFigure(
        "longest event-loop turn entering Memories (500 memories) with motion on, until the fade is over, worst round",
        *std::max_element(memoriesEntryTurns.begin(), memoriesEntryTurns.end()), "ms", "<= 16.7 ms");
    return 0;
}
