/*
 * Exercises the native control operations against fakes of the accessibility tree, desktop
 * session, synthetic input, display server and clock, checking each result or error code and
 * message. The fixture fills the shared fakes, and each test then calls operations() to build an
 * operations object over them. Because the fakes are held by shared pointer, a test may change
 * their state after building the object and before a second call, as several tests do. run()
 * drives each coroutine to its end while a timer moves the fake clock forward, so polling sleeps
 * cost no real time. failure() turns a thrown platform error into a code and message pair. The
 * parameterized suites cover the focus scan's scoring, value previews, app matching, activation
 * polling, clicking, typing, key presses and value writes.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskNativeControlOperations.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeAccessibility.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeDesktopSession.h"
#include "tests/support/FakeDisplayServer.h"
#include "tests/support/FakeSyntheticInput.h"

#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::axBool;
using testing::axElement;
using testing::axElements;
using testing::axNumber;
using testing::axPoint;
using testing::axSize;
using testing::axText;
using testing::FakeAccessibility;
using testing::FakeClock;
using testing::FakeDesktopSession;
using testing::FakeDisplayServer;
using testing::FakeScreen;
using testing::FakeSyntheticInput;
using Type = SyntheticEvent::Type;
using Node = FakeAccessibility::Node;
using ::testing::ElementsAre;

// The pid of the frontmost app and of the application element, so the operations reach the fake
// tree through the frontmost process.
constexpr qint32 frontPid = 42;
// Both paths go into every operations object, and the tests expect them echoed at the head of each
// response.
const QString brokerPath = QStringLiteral("/opt/Vesk.app/Contents/MacOS/VeskShellApp");
const QString bundlePath = QStringLiteral("/opt/Vesk.app");

// Builds a running application from pid, localized name and bundle identifier; every other field
// keeps its default, so tests set activation policy, termination or bundle path afterwards.
RunningApplication app(qint32 pid, std::optional<QString> name, std::optional<QString> id)
{
    return RunningApplication{pid, std::move(name), std::move(id)};
}

class NativeControl : public ::testing::Test {
public:
    // Every test starts with "Editor" in front and its pid mapped to the application element;
    // tests that need no frontmost app or a different one overwrite desktop->frontmost.
    NativeControl()
    {
        desktop->frontmost = app(frontPid, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"));
        accessibility->setApplication(frontPid, application);
    }

    // Builds a new operations object over the shared fakes on each call. The input fake's pause
    // function is passed in, so the pauses it records show up in input->pauses and as a 'p' in
    // input->order.
    VeskNativeControlOperations operations() const
    {
        return VeskNativeControlOperations({accessibility,
                                            desktop,
                                            input,
                                            std::make_shared<FakeDisplayServer>(screen),
                                            clock,
                                            input->pause(),
                                            {brokerPath, bundlePath}});
    }

    // Runs the operation to its end, moving virtual time on whenever it waits.
    template <class T>
    T run(QCoro::Task<T> task) const
    {
        // A zero-interval timer fires on each event-loop pass while the task is awaited. Each
        // firing moves the fake clock to its next deadline, so a 100 ms sleep ends at once and is
        // still recorded by clock->sleeps().
        QTimer ticker;
        ticker.callOnTimeout([this] { clock->advanceToNextDeadline(); });
        ticker.start(0);
        // An error thrown by the task leaves through this call, and failure() depends on that to
        // catch it.
        return vesk::testing::awaitResult(task);
    }

    // The code and message of the operation's error; 0 when it succeeded.
    template <class T>
    std::pair<qint64, QString> failure(QCoro::Task<T> task) const
    {
        // A successful run yields {0, empty}, which never equals an expected failure, so an
        // operation that wrongly succeeds still fails the assertion. Every error must also carry
        // the broker's domain.
        try {
            run(std::move(task));
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), QStringLiteral("VeskCapabilityBroker"));
            return {error.code(), error.description()};
        }
        return {0, QString()};
    }

    // Just the code, for tests that do not check the message.
    qint64 failureCode(auto task) const { return failure(std::move(task)).first; }

    // An element of the front window with a label that tells the tests which one was found.
    AccessibilityElement labelled(const QString& label, Node node = {})
    {
        // The description attribute comes back as elementDescription, so a test can tell which
        // element was chosen by its label.
        node.attributes.insert(QStringLiteral("AXDescription"), axText(label));
        return accessibility->add(std::move(node));
    }

    // Creates a labelled window with these children and makes it the application's focused window.
    // That window is the first root the scan tries, ahead of the main window, AXWindow and the
    // application itself.
    AccessibilityElement windowWith(const QList<AccessibilityElement>& children)
    {
        // The window is an element the scan visits and counts too, which the five-hundred-element
        // cases depend on.
        const AccessibilityElement window = labelled(QStringLiteral("window"));
        accessibility->set(window, QStringLiteral("AXChildren"), axElements(children));
        accessibility->set(application, QStringLiteral("AXFocusedWindow"), axElement(window));
        return window;
    }

    // Once AXFocusedUIElement is set, the operation reports this element directly instead of
    // scanning.
    void focus(const AccessibilityElement& element)
    {
        accessibility->set(application, QStringLiteral("AXFocusedUIElement"), axElement(element));
    }

    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeDesktopSession> desktop = std::make_shared<FakeDesktopSession>();
    std::shared_ptr<FakeSyntheticInput> input = std::make_shared<FakeSyntheticInput>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // One 1440 by 900 display at the origin; the click tests replace it before calling
    // operations().
    FakeScreen screen{.displays = {{1, QRectF(0, 0, 1440, 900), {}}}};
    // Declared after accessibility because its initializer adds a node to it, and members are
    // initialized in declaration order.
    AccessibilityElement application = accessibility->add();
};

// The scan cases treat a settable value as worth 40 points, which is enough on its own for the
// element to be chosen.
Node settable(Node node = {})
{
    node.valueSettable = true;
    return node;
}

// Inserts each named attribute into the given node, so it can wrap settable() or be wrapped by it.
Node withAttributes(std::initializer_list<std::pair<const char*, AccessibilityValue>> attributes, Node node = {})
{
    for (const auto& [name, value] : attributes) {
        node.attributes.insert(QString::fromLatin1(name), value);
    }
    return node;
}

// --- Finding the element the user works in ---

struct ScanCase {
    const char* name;
    std::function<void(NativeControl&, FakeAccessibility&)> build;
    std::optional<const char*> found; // the label of the element found; absent: code 91
};

// Each case builds its own tree and names the label expected to win.
class NativeControlScan : public NativeControl, public ::testing::WithParamInterface<ScanCase> {};

// Either the labelled element is found through the scan, or code 91 is expected when nothing
// within reach scores enough.
TEST_P(NativeControlScan, PicksTheBestCandidateBreadthFirst)
{
    GetParam().build(*this, *accessibility);
    auto operations = this->operations();
    if (!GetParam().found) {
        EXPECT_EQ(
            failure(operations.focusedElement()),
            std::pair(qint64(91), QStringLiteral("Unable to read the focused UI element for the frontmost app.")));
        return;
    }
    const CapabilityFocusedElementResponse response = run(operations.focusedElement());
    EXPECT_EQ(response.elementDescription, QString::fromLatin1(*GetParam().found));
    // This phrase in the detail marks a result found by scanning rather than read from a direct
    // focused element.
    EXPECT_TRUE(response.detail.contains(u"after scanning the front window"));
}

// Plain elements carry only a label and score nothing; they exist to use up the scan's 500-element
// budget.
QList<AccessibilityElement> plain(NativeControl& test, int count)
{
    QList<AccessibilityElement> elements;
    for (int i = 0; i < count; ++i) {
        elements.append(test.labelled(QStringLiteral("plain")));
    }
    return elements;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlScan,
    ::testing::Values(
        ScanCase{"FifteenPointsFindNothing",
                 [](NativeControl& t, FakeAccessibility&) {
                     // An identifier and a placeholder together stay below the threshold, so the
                     // only candidate is passed over and the call fails with 91.
                     t.windowWith(
                         {t.labelled(QStringLiteral("hinted"),
                                     withAttributes({{"AXIdentifier", axText(QStringLiteral("name"))},
                                                     {"AXPlaceholderValue", axText(QStringLiteral("Name"))}}))});
                 },
                 std::nullopt},
        ScanCase{
            "FortyPointsAreEnough",
            [](NativeControl& t, FakeAccessibility&) {
                // The plain sibling scores nothing and the settable one reaches 40, which is
                // enough.
                t.windowWith({t.labelled(QStringLiteral("plain")), t.labelled(QStringLiteral("settable"), settable())});
            },
            "settable"},
        ScanCase{"TiesGoToTheElementNearerTheRoot",
                 [](NativeControl& t, FakeAccessibility& ax) {
                     // Breadth-first order visits window, outer, near, later, then deep. All three
                     // settable elements score alike, so near, the first one visited, wins over
                     // its later sibling and over the deeper element.
                     const auto outer = t.labelled(QStringLiteral("outer"));
                     ax.set(outer, QStringLiteral("AXChildren"),
                            axElements({t.labelled(QStringLiteral("deep"), settable())}));
                     t.windowWith({outer, t.labelled(QStringLiteral("near"), settable()),
                                   t.labelled(QStringLiteral("later"), settable())});
                 },
                 "near"},
        ScanCase{"TwoHundredEndsTheScan",
                 [](NativeControl& t, FakeAccessibility&) {
                     // The first element is focused and editable and reaches 200, which stops the
                     // scan. The second element is settable, focused and a text field and would
                     // score higher, but it is never scored.
                     t.windowWith(
                         {t.labelled(QStringLiteral("focused editable"),
                                     withAttributes({{"AXFocused", axBool(true)}, {"AXEditable", axBool(true)}})),
                          t.labelled(QStringLiteral("best"),
                                     settable(withAttributes({{"AXFocused", axBool(true)},
                                                              {"AXRole", axText(QStringLiteral("AXTextField"))}})))});
                 },
                 "focused editable"},
        ScanCase{"FiveHundredElementsAreScored",
                 [](NativeControl& t, FakeAccessibility&) {
                     // The window and 498 plain elements come first: the candidate is the 500th.
                     auto children = plain(t, 498);
                     // Window (1) plus 498 plain elements make 499 visited first, so this element
                     // is the 500th and is still scored.
                     children.append(t.labelled(QStringLiteral("last scored"), settable()));
                     t.windowWith(children);
                 },
                 "last scored"},
        ScanCase{"TheFiveHundredAndFirstIsNot",
                 [](NativeControl& t, FakeAccessibility&) {
                     // Window plus 499 plain elements fill the 500; the settable element would be
                     // the 501st, so it is never scored and the call fails with 91.
                     auto children = plain(t, 499);
                     children.append(t.labelled(QStringLiteral("unscored"), settable()));
                     t.windowWith(children);
                 },
                 std::nullopt},
        ScanCase{"ForeignEntriesAreSkipped",
                 [](NativeControl& t, FakeAccessibility& ax) {
                     const auto window = t.windowWith({});
                     // The null entries stand for list entries that are not elements. The scan
                     // skips them and still finds the field between them.
                     AccessibilityValue::ElementList list{std::nullopt, t.labelled(QStringLiteral("field"), settable()),
                                                          std::nullopt};
                     // Replaces the empty children list that windowWith set with this mixed list.
                     ax.set(window, QStringLiteral("AXChildren"), {list});
                 },
                 "field"},
        ScanCase{"ContentsAndVisibleChildrenAreChildrenToo",
                 [](NativeControl& t, FakeAccessibility& ax) {
                     const auto window = t.windowWith({t.labelled(QStringLiteral("plain"))});
                     // The only settable element sits under AXContents, so it is found only if the
                     // scan treats that attribute as children as well.
                     ax.set(window, QStringLiteral("AXContents"),
                            axElements({t.labelled(QStringLiteral("content"), settable())}));
                 },
                 "content"},
        ScanCase{"MainWindowWhenNoFocusedWindow",
                 [](NativeControl& t, FakeAccessibility& ax) {
                     const auto window = t.labelled(QStringLiteral("main window"));
                     ax.set(window, QStringLiteral("AXChildren"),
                            axElements({t.labelled(QStringLiteral("in main"), settable())}));
                     // The application also gets a settable child outside the window. Choosing "in
                     // main" shows the scan starts at the main window and not at the application.
                     ax.set(t.application, QStringLiteral("AXMainWindow"), axElement(window));
                     ax.set(t.application, QStringLiteral("AXChildren"),
                            axElements({t.labelled(QStringLiteral("outside"), settable())}));
                 },
                 "in main"},
        ScanCase{"AnyWindowWhenNoMainWindow",
                 [](NativeControl& t, FakeAccessibility& ax) {
                     const auto window = t.labelled(QStringLiteral("window"));
                     ax.set(window, QStringLiteral("AXChildren"),
                            axElements({t.labelled(QStringLiteral("in window"), settable())}));
                     // No focused window and no main window are set; only the application's
                     // AXWindow is.
                     ax.set(t.application, QStringLiteral("AXWindow"), axElement(window));
                 },
                 "in window"},
        ScanCase{"TheApplicationWithoutAnyWindow",
                 [](NativeControl& t, FakeAccessibility& ax) {
                     // With no window attribute at all, the scan starts at the application element
                     // itself.
                     ax.set(t.application, QStringLiteral("AXChildren"),
                            axElements({t.labelled(QStringLiteral("in app"), settable())}));
                 },
                 "in app"},
        ScanCase{"SizePointsNeedMoreThanTwentyBySixteen",
                 [](NativeControl& t, FakeAccessibility&) {
                     // All three are settable and tie at 40 unless size adds points. The first,
                     // 20x17, would win a tie, so 21x17 wins only because size points need a width
                     // over 20 and a height over 16.
                     t.windowWith(
                         {t.labelled(QStringLiteral("20 wide"), settable(withAttributes({{"AXSize", axSize(20, 17)}}))),
                          t.labelled(QStringLiteral("16 high"), settable(withAttributes({{"AXSize", axSize(21, 16)}}))),
                          t.labelled(QStringLiteral("21x17"), settable(withAttributes({{"AXSize", axSize(21, 17)}})))});
                 },
                 "21x17"},
        ScanCase{"EditableFalseLeavesOnlyTheRolePoints",
                 [](NativeControl& t, FakeAccessibility&) {
                     // 25 for the text role (not 80) plus 10 for the size stays under a settable 40.
                     t.windowWith({t.labelled(QStringLiteral("read-only field"),
                                              withAttributes({{"AXRole", axText(QStringLiteral("AXTextField"))},
                                                              {"AXEditable", axBool(false)},
                                                              {"AXSize", axSize(100, 20)}})),
                                   t.labelled(QStringLiteral("settable"), settable())});
                 },
                 "settable"},
        ScanCase{"TextRoleWithoutEditableGetsBothRolePoints",
                 [](NativeControl& t, FakeAccessibility&) {
                     // The search subrole counts as a text role. With no AXEditable attribute it
                     // keeps the full role points and beats the settable 40, though it is not
                     // settable itself.
                     t.windowWith(
                         {t.labelled(QStringLiteral("settable"), settable()),
                          t.labelled(QStringLiteral("search subrole"),
                                     withAttributes({{"AXRole", axText(QStringLiteral("AXGroup"))},
                                                     {"AXSubrole", axText(QStringLiteral("AXSearchField"))}}))});
                 },
                 "search subrole"},
        ScanCase{"AStaticTextRoleIsNotEditable",
                 [](NativeControl& t, FakeAccessibility&) {
                     // A static text role earns nothing, so the scan finds no candidate and fails
                     // with 91.
                     t.windowWith({t.labelled(QStringLiteral("static text"),
                                              withAttributes({{"AXRole", axText(QStringLiteral("AXStaticText"))}}))});
                 },
                 std::nullopt}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// roleReads() counts elements whose role the scan read; it adds up across both calls on the same
// fake.
TEST_F(NativeControl, QueuesAReferenceOnceButTwoReferencesToOneElementTwice)
{
    const auto child = labelled(QStringLiteral("child"));
    const auto window = windowWith({child});
    // The same reference now sits in AXChildren and AXVisibleChildren. The scan reads the window
    // and the child once each, giving two reads, because nothing scores and the scan runs to its
    // end.
    accessibility->set(window, QStringLiteral("AXVisibleChildren"), axElements({child}));
    auto operations = this->operations();
    EXPECT_EQ(failureCode(operations.focusedElement()), 91);
    EXPECT_EQ(accessibility->roleReads(), 2);

    // A second, distinct reference to the same child is queued again, adding three reads: window,
    // child, and child once more. Duplicates are recognised by reference, not by the element
    // behind it.
    accessibility->set(window, QStringLiteral("AXVisibleChildren"),
                       axElements({accessibility->anotherReference(child)}));
    EXPECT_EQ(failureCode(operations.focusedElement()), 91);
    EXPECT_EQ(accessibility->roleReads(), 2 + 3);
}

// The focused element is static text, which scores nothing, while the window holds a settable
// field that a scan would pick.
TEST_F(NativeControl, AFocusedElementIsNeverScanned)
{
    const auto label
        = labelled(QStringLiteral("label"), withAttributes({{"AXRole", axText(QStringLiteral("AXStaticText"))}}));
    windowWith({labelled(QStringLiteral("field"), settable())});
    focus(label);
    auto operations = this->operations();
    const CapabilityFocusedElementResponse response = run(operations.focusedElement());
    EXPECT_EQ(response.elementDescription, QStringLiteral("label"));
    EXPECT_EQ(response.detail, QStringLiteral("Reported the currently focused UI element."));
    // A single role read: only the focused element was inspected and the window was never scanned.
    EXPECT_EQ(accessibility->roleReads(), 1);
}

// --- Describing it ---

TEST_F(NativeControl, DescribesTheFocusedElement)
{
    const auto window = windowWith({});
    accessibility->set(window, QStringLiteral("AXTitle"), axText(QStringLiteral("Compose")));
    // Every attribute the response reports is set, so each expected field below traces to one of
    // them.
    const auto field = accessibility->add(settable(withAttributes({
        {"AXRole", axText(QStringLiteral("AXTextField"))},
        {"AXSubrole", axText(QStringLiteral("AXSearchField"))},
        {"AXRoleDescription", axText(QStringLiteral("text field"))},
        {"AXIdentifier", axText(QStringLiteral("to"))},
        {"AXDescription", axText(QStringLiteral("Recipient"))},
        {"AXTitle", axText(QStringLiteral("To"))},
        {"AXPlaceholderValue", axText(QStringLiteral("Name or address"))},
        {"AXValue", axText(QStringLiteral("  ada@example.org\n"))},
        {"AXSelectedText", axText(QStringLiteral("ada"))},
        {"AXFocused", axNumber(1)},
        {"AXPosition", axPoint(10, -20.5)},
        {"AXSize", axSize(300, 24)},
    })));
    focus(field);
    auto operations = this->operations();
    const CapabilityFocusedElementResponse response = run(operations.focusedElement());

    // The leading fields come from the operations object and from the frontmost application set up
    // in the fixture.
    CapabilityFocusedElementResponse expected{brokerPath, bundlePath, QStringLiteral("Editor"),
                                              QStringLiteral("org.example.Editor"), frontPid};
    expected.windowTitle = QStringLiteral("Compose");
    expected.role = QStringLiteral("AXTextField");
    expected.subrole = QStringLiteral("AXSearchField");
    expected.roleDescription = QStringLiteral("text field");
    expected.identifier = QStringLiteral("to");
    expected.elementDescription = QStringLiteral("Recipient");
    expected.title = QStringLiteral("To");
    expected.placeholderValue = QStringLiteral("Name or address");
    // Leading spaces and the trailing line feed are trimmed from the preview.
    expected.valuePreview = QStringLiteral("ada@example.org");
    expected.selectedTextPreview = QStringLiteral("ada");
    expected.valueSettable = true;
    // Expected true although the node has no AXEditable attribute.
    expected.editable = true;
    // AXFocused is given as the number 1 and is read as true.
    expected.focused = true;
    expected.frameX = 10;
    // A negative coordinate, as on a display above the main one, passes through unchanged.
    expected.frameY = -20.5;
    expected.frameWidth = 300;
    expected.frameHeight = 24;
    expected.detail = QStringLiteral("Reported the currently focused editable element.");
    EXPECT_EQ(response, expected);
}

struct PreviewCase {
    const char* name;
    AccessibilityValue value;
    std::optional<QString> preview;
};

class NativeControlPreview : public NativeControl, public ::testing::WithParamInterface<PreviewCase> {};

// A family emoji of seven code units is one character.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

// Returns count user-visible characters: the emoji, a line feed, then count - 2 letters. The loop
// measures text.size() - family.size() + 1, which counts the emoji as one and starts at 2. So
// characters(159) holds the emoji, the line feed and 157 letters.
QString characters(int count)
{
    QString text = family + QStringLiteral("\n");
    while (text.size() - family.size() + 1 < count) {
        text += u'a';
    }
    return text;
}

// The preview shows line feeds as spaces, so the expected text replaces the single one.
QString oneLine(int count)
{
    return characters(count).replace(u'\n', u' ');
}

// The value sits on a focused element, so no scan takes part.
TEST_P(NativeControlPreview, CutsAtOneHundredAndSixtyCharacters)
{
    const auto field = accessibility->add(withAttributes({{"AXValue", GetParam().value}}));
    focus(field);
    auto operations = this->operations();
    EXPECT_EQ(run(operations.focusedElement()).valuePreview, GetParam().preview);
}

// Values up to 160 characters are kept whole; 161 is cut to 159 plus an ellipsis, 160 in all. The
// emoji counts as one, so the cut is by character and not by code unit. "a\nb\n" repeated 50 times
// is 200 characters and becomes "a b " repeated, cut to 159, plus the ellipsis. Carriage returns
// stay, whitespace-only values give no preview, numbers print as written, false as 0, and a point
// gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlPreview,
    ::testing::Values(PreviewCase{"OneHundredFiftyNine", axText(characters(159)), oneLine(159)},
                      PreviewCase{"OneHundredSixty", axText(characters(160)), oneLine(160)},
                      PreviewCase{"OneHundredSixtyOne", axText(characters(161)),
                                  oneLine(159) + QStringLiteral("\u2026")},
                      PreviewCase{"TwoHundredWithLineFeeds", axText(QStringLiteral("a\nb\n").repeated(50)),
                                  QStringLiteral("a b ").repeated(40).left(159) + QStringLiteral("\u2026")},
                      PreviewCase{"OnlyBlanks", axText(QStringLiteral(" \n\r\n\t ")), std::nullopt},
                      PreviewCase{"CarriageReturnsStay", axText(QStringLiteral("a\rb")), QStringLiteral("a\rb")},
                      PreviewCase{"WholeNumber", axNumber(1), QStringLiteral("1")},
                      PreviewCase{"Fraction", axNumber(0.5), QStringLiteral("0.5")},
                      PreviewCase{"Boolean", axBool(false), QStringLiteral("0")},
                      PreviewCase{"Point", axPoint(1, 2), std::nullopt}),
    [](const ::testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.name); });

// The window title comes from the application's focused window unless the element names its own.
TEST_F(NativeControl, APositionWithoutSizeAndTheFrontWindowsTitle)
{
    const auto window = windowWith({});
    accessibility->set(window, QStringLiteral("AXTitle"), axText(QStringLiteral("Front")));
    const auto field = accessibility->add(withAttributes({{"AXPosition", axPoint(5, 6)}}));
    focus(field);
    auto operations = this->operations();
    const CapabilityFocusedElementResponse response = run(operations.focusedElement());
    EXPECT_EQ(response.frameX, 5);
    EXPECT_EQ(response.frameY, 6);
    EXPECT_EQ(response.frameWidth, std::nullopt);
    EXPECT_EQ(response.frameHeight, std::nullopt);
    EXPECT_EQ(response.windowTitle, QStringLiteral("Front"));
    // Absent because the node sets no AXFocused attribute.
    EXPECT_EQ(response.focused, std::nullopt);

    // The element's own window wins over the application's front window.
    const auto own = accessibility->add(withAttributes({{"AXTitle", axText(QStringLiteral("Own"))}}));
    // The operations object is reused; the attribute added after it was built is still seen
    // through the shared fake.
    accessibility->set(field, QStringLiteral("AXWindow"), axElement(own));
    EXPECT_EQ(run(operations.focusedElement()).windowTitle, QStringLiteral("Own"));
}

// scanned puts the element in the focused window for the scan to find; otherwise it is set as the
// focused element.
struct DetailCase {
    const char* name;
    Node node;
    bool scanned;
    bool editable;
    const char* detail;
};

class NativeControlDetail : public NativeControl, public ::testing::WithParamInterface<DetailCase> {};

// Checks both the editable flag and which of the four detail wordings the operation chose.
TEST_P(NativeControlDetail, SaysHowTheElementWasFound)
{
    const auto element = accessibility->add(GetParam().node);
    if (GetParam().scanned) {
        windowWith({element});
    } else {
        focus(element);
    }
    auto operations = this->operations();
    const CapabilityFocusedElementResponse response = run(operations.focusedElement());
    EXPECT_EQ(response.editable, GetParam().editable);
    EXPECT_EQ(response.detail, QString::fromUtf8(GetParam().detail));
}

// A settable slider with AXEditable false reports editable false, yet the detail still says
// editable element. A button with neither gets the plain UI element wording. Found by scan, a
// settable element with no AXEditable reports editable true. A focused element that is not
// editable is described as the likely focused element.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlDetail,
    ::testing::Values(
        DetailCase{"FocusedEditable", withAttributes({{"AXEditable", axBool(true)}}), false, true,
                   "Reported the currently focused editable element."},
        DetailCase{
            "FocusedSettableNotEditable",
            settable(withAttributes({{"AXEditable", axBool(false)}, {"AXRole", axText(QStringLiteral("AXSlider"))}})),
            false, false, "Reported the currently focused editable element."},
        DetailCase{"FocusedButton", withAttributes({{"AXRole", axText(QStringLiteral("AXButton"))}}), false, false,
                   "Reported the currently focused UI element."},
        DetailCase{"ScannedField", settable(), true, true,
                   "Reported the most likely editable field after scanning the front window because the app did not "
                   "expose a direct focused element."},
        DetailCase{"ScannedFocused", withAttributes({{"AXFocused", axBool(true)}, {"AXEditable", axBool(false)}}), true,
                   false,
                   "Reported the most likely focused UI element after scanning the front window because the app did "
                   "not expose a direct focused element."}),
    [](const ::testing::TestParamInfo<DetailCase>& info) { return std::string(info.param.name); });

// With no frontmost app the call gives 92. After trust is withdrawn it gives 85 although there is
// still no frontmost app, so trust is checked before the frontmost app.
TEST_F(NativeControl, FocusedElementChecksTrustThenTheFrontmostApplication)
{
    desktop->frontmost.reset();
    auto operations = this->operations();
    EXPECT_EQ(failure(operations.focusedElement()),
              std::pair(qint64(92), QStringLiteral("No frontmost macOS application was available.")));
    accessibility->isTrusted = false;
    EXPECT_EQ(failure(operations.focusedElement()),
              std::pair(qint64(85), QStringLiteral("Accessibility control has not been granted to Vesk.")));
}

// --- The frontmost application ---

TEST_F(NativeControl, ReportsTheFrontmostApplication)
{
    auto operations = this->operations();
    EXPECT_EQ(run(operations.activeApp()),
              (CapabilityActiveAppResponse{brokerPath, bundlePath, QStringLiteral("Editor"),
                                           QStringLiteral("org.example.Editor"), frontPid,
                                           QStringLiteral("Reported the current frontmost macOS application.")}));

    // Without a localized name the detail switches to the not-reported wording, although a pid and
    // an identifier are still returned.
    desktop->frontmost = app(7, std::nullopt, QStringLiteral("org.example.Nameless"));
    EXPECT_EQ(run(operations.activeApp()),
              (CapabilityActiveAppResponse{brokerPath, bundlePath, std::nullopt, QStringLiteral("org.example.Nameless"),
                                           7, QStringLiteral("No frontmost macOS application was reported.")}));

    desktop->frontmost.reset();
    accessibility->isTrusted = false; // no trust test here
    // activeApp succeeds here with every application field empty.
    EXPECT_EQ(run(operations.activeApp()),
              (CapabilityActiveAppResponse{brokerPath, bundlePath, std::nullopt, std::nullopt, std::nullopt,
                                           QStringLiteral("No frontmost macOS application was reported.")}));
}

// --- Bringing an application forward ---

struct MatchCase {
    const char* target;
    qint32 pid; // 0: code 90
};

class NativeControlMatch : public NativeControl, public ::testing::WithParamInterface<MatchCase> {};

// Worked cases: "ORG.example.writer" matches app 1's identifier case-insensitively and beats app
// 2, whose name is that same text, because identifiers come first. "notes" picks app 1's whole
// name over app 2's identifier that merely contains it. "Writer" is a whole match for none; app
// 1's identifier contains it and wins over the names that contain it.
TEST_P(NativeControlMatch, MatchesIdentifiersBeforeNamesAndWholeBeforePart)
{
    // App 6 gives the matcher an entry with neither a name nor an identifier.
    desktop->running = {
        app(1, QStringLiteral("Notes"), QStringLiteral("org.example.Writer")),
        app(2, QStringLiteral("org.example.writer"), QStringLiteral("org.example.notes-helper")),
        app(3, QStringLiteral("Writer Pro"), QStringLiteral("net.sample.pro")),
        app(6, std::nullopt, std::nullopt),
    };
    RunningApplication hidden = app(4, QStringLiteral("Hidden"), QStringLiteral("org.example.hidden"));
    hidden.activationPolicy = RunningApplication::ActivationPolicy::prohibited;
    RunningApplication gone = app(5, QStringLiteral("Gone"), QStringLiteral("org.example.gone"));
    gone.terminated = true;
    RunningApplication accessory = app(8, QStringLiteral("Palette"), std::nullopt);
    accessory.activationPolicy = RunningApplication::ActivationPolicy::accessory;
    // The prohibited and terminated apps must not match, even by their exact identifier or name;
    // the accessory app can.
    desktop->running << hidden << gone << accessory;
    // Whatever is matched is already in front.
    desktop->frontmost.reset();
    desktop->frontmostAfterActivation = desktop->running.front();
    // For a failing case no pid equals 0, so the first running app stays as the fallback.
    for (const RunningApplication& candidate : desktop->running) {
        if (candidate.processIdentifier == GetParam().pid) {
            desktop->frontmostAfterActivation = candidate;
        }
    }

    const QString target = QString::fromUtf8(GetParam().target);
    auto operations = this->operations();
    if (GetParam().pid == 0) {
        // The message quotes the trimmed target, and no activation may be recorded.
        EXPECT_EQ(failure(operations.activateApp(target)),
                  std::pair(qint64(90), QStringLiteral("No running macOS application matched `%1`. Use the visible app "
                                                       "name or bundle id.")
                                            .arg(text::trimmed(target))));
        EXPECT_TRUE(desktop->activations.isEmpty());
        return;
    }
    const CapabilityAppActivationResponse response = run(operations.activateApp(target));
    EXPECT_EQ(response.processIdentifier, GetParam().pid);
    EXPECT_TRUE(response.activated);
    EXPECT_EQ(response.requestedApp, text::trimmed(target));
}

// " writer pro\n" is trimmed and then matched whole against app 3's name; "pro" and "example" show
// that part matches are accepted when nothing matches whole.
INSTANTIATE_TEST_SUITE_P(Cases, NativeControlMatch,
                         ::testing::Values(MatchCase{"ORG.example.writer", 1}, MatchCase{" writer pro\n", 3},
                                           MatchCase{"notes", 1}, MatchCase{"example", 1}, MatchCase{"pro", 3},
                                           MatchCase{"Writer", 1}, MatchCase{"palette", 8},
                                           MatchCase{"org.example.hidden", 0}, MatchCase{"  Gone ", 0},
                                           MatchCase{"Mail", 0}));

TEST_F(NativeControl, AnEmptyTargetIsRefused)
{
    auto operations = this->operations();
    // A target made only of whitespace is empty once trimmed and is refused with 89.
    EXPECT_EQ(failure(operations.activateApp(QStringLiteral(" \n\t"))),
              std::pair(qint64(89), QStringLiteral("App target cannot be empty.")));
}

struct WaitCase {
    const char* name;
    RunningApplication target;
    // Whether the desktop accepts the activation request; this decides which failure detail is
    // reported.
    bool accepts;
    // The app the fake puts in front after activation; absent leaves the other app in front.
    std::optional<RunningApplication> frontAfterActivation;
    std::optional<int> launchStatus; // absent: nothing brings it forward after a launch
    // Whether a launch puts the target in front.
    bool frontAfterLaunch;
    QStringList launchArguments;      // empty: no launch
    std::chrono::milliseconds waited; // virtual time slept in 100 ms steps
    bool activated;
    const char* detail;
};

class NativeControlWait : public NativeControl, public ::testing::WithParamInterface<WaitCase> {};

// Checks the result, the detail, the recorded launches and the total simulated wait together.
TEST_P(NativeControlWait, PollsEveryHundredMillisecondsAndLaunchesOnce)
{
    const WaitCase& c = GetParam();
    // Another app is in front at the start, so the target has to be brought forward.
    desktop->frontmost = app(1000, QStringLiteral("Other"), QStringLiteral("org.example.Other"));
    desktop->running = {c.target};
    desktop->acceptsActivation = c.accepts;
    desktop->frontmostAfterActivation = c.frontAfterActivation;
    // An absent status is handed to the fake as 0.
    desktop->launchStatus = c.launchStatus.value_or(0);
    if (c.frontAfterLaunch) {
        desktop->frontmostAfterLaunch = c.target;
    }
    auto operations = this->operations();
    const CapabilityAppActivationResponse response
        = run(operations.activateApp(c.target.localizedName.value_or(c.target.bundleIdentifier.value_or(QString()))));

    EXPECT_EQ(response.activated, c.activated);
    EXPECT_EQ(response.detail, QString::fromUtf8(c.detail));
    EXPECT_EQ(response.processIdentifier, c.target.processIdentifier);
    // At most the one expected launch may be recorded.
    EXPECT_EQ(desktop->launches,
              c.launchArguments.isEmpty() ? QList<QStringList>() : QList<QStringList>{c.launchArguments});
    std::chrono::milliseconds slept{0};
    // Every sleep must be exactly one 100 ms step, and the steps must add up to the case's wait.
    for (const auto sleep : clock->sleeps()) {
        EXPECT_EQ(sleep, 100ms);
        slept += sleep;
    }
    EXPECT_EQ(slept, c.waited);
}

RunningApplication withPath(RunningApplication application, QString path)
{
    application.bundlePath = std::move(path);
    return application;
}

// The target shared by most wait cases, and the three details the operation can report.
const RunningApplication target = app(7, QStringLiteral("Notes"), QStringLiteral("org.example.Notes"));
constexpr const char* activatedDetail = "Activated the requested macOS application.";
// Reported when the request was accepted but the target never came to the front.
constexpr const char* neverDetail = "macOS accepted the activation request, but the target app never became frontmost.";
// Reported when the desktop refused the activation request.
constexpr const char* notSwitchedDetail = "macOS did not switch the frontmost app to the requested application.";

// The waits imply twelve 100 ms polls (1200 ms) before a launch, and fifteen more (2700 ms in all)
// after a launch that returned 0 without bringing the app forward. A launch status of 1 ends the
// wait at 1200 ms. A front app with the same identifier but another pid counts as activated; one
// whose identifier differs only in case does not. A launch uses -b with the identifier, else -a
// with the bundle path, else -a with the name; an empty identifier counts as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlWait,
    ::testing::Values(WaitCase{"InFrontAtOnce", target, true, target, 0, false, {}, 0ms, true, activatedDetail},
                      WaitCase{"SameIdentifierOtherProcess",
                               target,
                               true,
                               app(8, QStringLiteral("Helper"), target.bundleIdentifier),
                               0,
                               false,
                               {},
                               0ms,
                               true,
                               activatedDetail},
                      WaitCase{"IdentifierInOtherCase",
                               target,
                               true,
                               app(8, QStringLiteral("Helper"), QStringLiteral("org.example.notes")),
                               1,
                               false,
                               {QStringLiteral("-b"), QStringLiteral("org.example.Notes")},
                               1200ms,
                               false,
                               neverDetail},
                      WaitCase{"LaunchedIntoFront",
                               target,
                               true,
                               std::nullopt,
                               0,
                               true,
                               {QStringLiteral("-b"), QStringLiteral("org.example.Notes")},
                               1200ms,
                               true,
                               activatedDetail},
                      WaitCase{"LaunchedButNeverInFront",
                               target,
                               true,
                               std::nullopt,
                               0,
                               false,
                               {QStringLiteral("-b"), QStringLiteral("org.example.Notes")},
                               2700ms,
                               false,
                               neverDetail},
                      WaitCase{"LaunchFailed",
                               target,
                               false,
                               std::nullopt,
                               1,
                               true,
                               {QStringLiteral("-b"), QStringLiteral("org.example.Notes")},
                               1200ms,
                               false,
                               notSwitchedDetail},
                      WaitCase{"LaunchedByPath",
                               withPath(app(7, QStringLiteral("Notes"), QString()), QStringLiteral("/usr/bin/notes")),
                               false,
                               std::nullopt,
                               0,
                               false,
                               {QStringLiteral("-a"), QStringLiteral("/usr/bin/notes")},
                               2700ms,
                               false,
                               notSwitchedDetail},
                      WaitCase{"LaunchedByName",
                               app(7, QStringLiteral("Notes"), std::nullopt),
                               true,
                               std::nullopt,
                               0,
                               true,
                               {QStringLiteral("-a"), QStringLiteral("Notes")},
                               1200ms,
                               true,
                               activatedDetail}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// --- Clicking ---

TEST_F(NativeControl, ClicksAFractionOfTheWholeDesktop)
{
    // The union of the two displays spans x 0 to 3360 and y -180 to 900. So 0.5, 0.5 maps to 0 +
    // 0.5 × 3360 = 1680 and -180 + 0.5 × 1080 = 360, and 0, 0 maps to the union's top-left corner,
    // (0, -180).
    screen.displays = {{1, QRectF(0, 0, 1440, 900), {}}, {2, QRectF(1440, -180, 1920, 1080), {}}};
    auto operations = this->operations();
    const CapabilityControlResponse response = run(operations.click(0.5, 0.5, CapabilityMouseButton::right));
    EXPECT_EQ(response, CapabilityControlResponse::clicked(brokerPath, bundlePath, 0.5, 0.5, 1680, 360,
                                                           CapabilityMouseButton::right));
    const QPointF point(1680, 360);
    // The last event field is 1 for every right-button event and 0 for every left-button one
    // below.
    EXPECT_THAT(input->events,
                ElementsAre(SyntheticEvent{Type::mouseMoved, point, 1}, SyntheticEvent{Type::rightMouseDown, point, 1},
                            SyntheticEvent{Type::rightMouseUp, point, 1}));
    // Move, button down, a 12 ms pause, then button up.
    EXPECT_EQ(input->order, QStringLiteral("eepe"));
    EXPECT_THAT(input->pauses, ElementsAre(12000us));

    input->events.clear();
    EXPECT_EQ(run(operations.click(0, 0, CapabilityMouseButton::left)).screenY, -180);
    EXPECT_THAT(input->events, ElementsAre(SyntheticEvent{Type::mouseMoved, QPointF(0, -180), 0},
                                           SyntheticEvent{Type::leftMouseDown, QPointF(0, -180), 0},
                                           SyntheticEvent{Type::leftMouseUp, QPointF(0, -180), 0}));
}

struct BoundsCase {
    const char* name;
    FakeScreen screen;
    qint64 code;
};

class NativeControlBounds : public NativeControl, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(NativeControlBounds, FailsWithoutDesktopBounds)
{
    // The screen is set before operations() builds the display server, so that server sees the
    // case's screen.
    screen = GetParam().screen;
    auto operations = this->operations();
    EXPECT_EQ(failureCode(operations.click(0.5, 0.5, CapabilityMouseButton::left)), GetParam().code);
    EXPECT_TRUE(input->events.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlBounds,
    ::testing::Values(BoundsCase{"NoScreen", FakeScreen{.reachable = false}, 88},
                      BoundsCase{"NoDisplays", FakeScreen{}, 88},
                      BoundsCase{"CountFails", FakeScreen{.countFails = true}, 86},
                      BoundsCase{"ListFails", FakeScreen{.listFails = true, .displays = {{1, QRectF(0, 0, 9, 9), {}}}},
                                 87},
                      BoundsCase{"ZeroHeight", FakeScreen{.displays = {{1, QRectF(0, 0, 9, 0), {}}}}, 88}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

// --- Typing and keys ---

struct TypeCase {
    const char* name;
    QString text;
    QList<char16_t> units;
    qint64 length;
};

class NativeControlType : public NativeControl, public ::testing::WithParamInterface<TypeCase> {};

// One key-down and key-up pair per UTF-16 code unit, each carrying that unit, while the reported
// length counts user-visible characters.
TEST_P(NativeControlType, TypesOneEventPairPerCodeUnit)
{
    auto operations = this->operations();
    EXPECT_EQ(run(operations.typeText(GetParam().text)),
              CapabilityControlResponse::typed(brokerPath, bundlePath, GetParam().length));
    QList<SyntheticEvent> expected;
    for (const char16_t unit : GetParam().units) {
        SyntheticEvent down{Type::keyDown};
        down.unicodeUnit = unit;
        SyntheticEvent up = down;
        up.type = Type::keyUp;
        expected << down << up;
    }
    EXPECT_EQ(input->events, expected);
    // For each code unit: down, up, then a 6 ms pause.
    EXPECT_EQ(input->order, QStringLiteral("eep").repeated(GetParam().units.size()));
    EXPECT_EQ(input->pauses, QList<std::chrono::microseconds>(GetParam().units.size(), 6000us));
}

// The combining pair is two units and one character; the emoji is a surrogate pair, two units and
// one character; the precomposed é is one unit each.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlType,
    ::testing::Values(TypeCase{"Blank", QStringLiteral(" "), {u' '}, 1},
                      TypeCase{"Precomposed", QStringLiteral("\u00e9t\u00e9"), {u'\u00e9', u't', u'\u00e9'}, 3},
                      TypeCase{"Combining", QStringLiteral("e\u0301"), {u'e', u'\u0301'}, 1},
                      TypeCase{"BeyondTheBasicPlane", QStringLiteral("\U0001F600"), {0xd83d, 0xde00}, 1}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(NativeControl, PressesANamedKeyWithItsModifiers)
{
    auto operations = this->operations();
    // "enter" is accepted as an alias and reported as "return".
    EXPECT_EQ(run(operations.pressKey(QStringLiteral("enter"),
                                      {CapabilityKeyModifier::command, CapabilityKeyModifier::shift})),
              CapabilityControlResponse::keyPressed(brokerPath, bundlePath, QStringLiteral("return"),
                                                    {CapabilityKeyModifier::command, CapabilityKeyModifier::shift}));
    SyntheticEvent down{Type::keyDown};
    down.virtualKey = 36;
    // 0x120000 is command, 0x100000 as the next case shows on its own, plus shift, 0x20000.
    down.flags = 0x120000;
    SyntheticEvent up = down;
    up.type = Type::keyUp;
    EXPECT_THAT(input->events, ElementsAre(down, up));
    // Down, an 8 ms pause, then up.
    EXPECT_EQ(input->order, QStringLiteral("epe"));
    EXPECT_THAT(input->pauses, ElementsAre(8000us));

    input->events.clear();
    const CapabilityControlResponse twice = run(
        operations.pressKey(QStringLiteral("down"), {CapabilityKeyModifier::command, CapabilityKeyModifier::command}));
    EXPECT_THAT(*twice.modifiers, ElementsAre(CapabilityKeyModifier::command, CapabilityKeyModifier::command));
    EXPECT_EQ(input->events.front().virtualKey, 125);
    EXPECT_EQ(input->events.front().flags, 0x100000u);
    EXPECT_EQ(twice.detail,
              QStringLiteral("Pressed a keyboard key with modifiers through macOS Accessibility control."));

    input->events.clear();
    // No modifiers give an empty list, no flags and the shorter detail wording.
    const CapabilityControlResponse plain = run(operations.pressKey(QStringLiteral("tab"), {}));
    EXPECT_EQ(plain.modifiers, QList<CapabilityKeyModifier>());
    EXPECT_EQ(plain.detail, QStringLiteral("Pressed a keyboard key through macOS Accessibility control."));
    EXPECT_EQ(input->events.front().flags, 0u);
}

TEST_F(NativeControl, RefusesKeysOutsideTheTable)
{
    auto operations = this->operations();
    // Key names must match exactly: no case folding and no trimming; "home" is not in the table,
    // and an empty name is refused as well. Every one gives 64 and no events are posted.
    for (const char* key : {"Enter", " return", "Return", "home", ""}) {
        EXPECT_EQ(failure(operations.pressKey(QString::fromLatin1(key), {})),
                  std::pair(qint64(64), QStringLiteral("Invalid key. Use one of: return, tab, escape, space, delete, "
                                                       "left, right, up, down, or `enter` as an alias for `return`")))
            << key;
    }
    EXPECT_TRUE(input->events.isEmpty());
}

TEST_F(NativeControl, TheTrustTestComesFirst)
{
    accessibility->isTrusted = false;
    screen.reachable = false;
    input->available = false;
    desktop->frontmost.reset();
    auto operations = this->operations();
    // Each operation fails with 85 even though the screen, input and frontmost app are also
    // unavailable.
    EXPECT_EQ(failureCode(operations.typeText(QString())), 85);
    EXPECT_EQ(failureCode(operations.pressKey(QStringLiteral("home"), {})), 85);
    EXPECT_EQ(failureCode(operations.click(0.5, 0.5, CapabilityMouseButton::left)), 85);
    EXPECT_EQ(failureCode(operations.setFocusedValue(QString())), 85);

    accessibility->isTrusted = true;
    // With trust granted, empty text is refused with 82 by both typing and value setting.
    EXPECT_EQ(failure(operations.typeText(QString())),
              std::pair(qint64(82), QStringLiteral("Cannot type an empty string.")));
    EXPECT_EQ(failure(operations.setFocusedValue(QString())),
              std::pair(qint64(82), QStringLiteral("Cannot set an empty string.")));
    // A single space is not empty, so it gets past that check and fails with 92 for lack of a
    // frontmost app.
    EXPECT_EQ(failureCode(operations.setFocusedValue(QStringLiteral(" "))), 92);
}

TEST_F(NativeControl, FailsWhenNoEventsCanBeMade)
{
    // Each operation reports its own code when input events cannot be made.
    input->available = false;
    auto operations = this->operations();
    EXPECT_EQ(failure(operations.click(0.5, 0.5, CapabilityMouseButton::left)),
              std::pair(qint64(81), QStringLiteral("Unable to synthesize mouse events for computer control.")));
    EXPECT_EQ(failure(operations.typeText(QStringLiteral("a"))),
              std::pair(qint64(83), QStringLiteral("Unable to synthesize keyboard events for text entry.")));
    EXPECT_EQ(failure(operations.pressKey(QStringLiteral("tab"), {})),
              std::pair(qint64(84), QStringLiteral("Unable to synthesize keyboard shortcut events.")));
}

// --- Setting the value ---

struct SetValueCase {
    // scanned puts the element in the window for the scan; otherwise it is focused. A nonzero code
    // is the expected failure, and message is the expected error or detail.
    const char* name;
    Node node;
    bool scanned;
    qint64 code; // 0: written
    const char* message;
};

class NativeControlSetValue : public NativeControl, public ::testing::WithParamInterface<SetValueCase> {};

// A value is written only when the element's value is settable and the platform accepts the write.
TEST_P(NativeControlSetValue, WritesOnlyASettableValue)
{
    const SetValueCase& c = GetParam();
    const auto element = accessibility->add(c.node);
    if (c.scanned) {
        windowWith({element});
    } else {
        focus(element);
    }
    auto operations = this->operations();
    // Two spaces, c, a, f, é, a space, the emoji and a space make 9 characters, although the emoji
    // takes two UTF-16 units. So valueSet expects 9, and the value is written untrimmed.
    const QString value = QStringLiteral("  caf\u00e9 \U0001F600 ");
    if (c.code != 0) {
        EXPECT_EQ(failure(operations.setFocusedValue(value)), std::pair(c.code, QString::fromUtf8(c.message)));
        return;
    }
    EXPECT_EQ(run(operations.setFocusedValue(value)),
              CapabilityControlResponse::valueSet(brokerPath, bundlePath, 9, c.scanned));
    // A second write succeeds as well, and its detail depends on whether the element was found by
    // scan.
    EXPECT_EQ(run(operations.setFocusedValue(value)).detail, QString::fromUtf8(c.message));
    // Both writes record the exact untrimmed value.
    EXPECT_THAT(accessibility->node(element).writtenValues, ElementsAre(value, value));
}

// Writing needs a settable value. Editable alone or a text role alone gives 94; neither gives 93,
// as does a settable query that fails with no answer. A settable element that refuses the write
// gives 95.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeControlSetValue,
    ::testing::Values(
        SetValueCase{"SettableNotEditable", settable(withAttributes({{"AXEditable", axBool(false)}})), false, 0,
                     "Updated the focused field value through macOS Accessibility."},
        SetValueCase{"FoundByScan", settable(), true, 0,
                     "Updated the most likely editable field through macOS Accessibility after scanning the front "
                     "window."},
        SetValueCase{"TextRoleNotSettable", withAttributes({{"AXRole", axText(QStringLiteral("AXTextArea"))}}), false,
                     94, "The focused UI element does not support direct value setting."},
        SetValueCase{"EditableNotSettable", withAttributes({{"AXEditable", axBool(true)}}), false, 94,
                     "The focused UI element does not support direct value setting."},
        SetValueCase{"NeitherEditableNorSettable", withAttributes({{"AXRole", axText(QStringLiteral("AXButton"))}}),
                     false, 93, "The currently focused UI element is not editable."},
        SetValueCase{"SettableQueryFails", Node{.valueSettable = std::nullopt}, false, 93,
                     "The currently focused UI element is not editable."},
        SetValueCase{"Refused", Node{.valueSettable = true, .acceptsValue = false}, false, 95,
                     "macOS did not accept a direct value update for the focused element."}),
    [](const ::testing::TestParamInfo<SetValueCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk
