#include "VeskShellCore/operations/VeskNativeControlOperations.h"

#include "VeskShellCore/base/DetachedTask.h"
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/platform/AtspiAccessibility.h"
#include "VeskShellCore/platform/X11DesktopSession.h"
#include "VeskShellCore/platform/X11DisplayServer.h"
#include "VeskShellCore/platform/XTestSyntheticInput.h"
#include "VeskShellCore/system/Bundle.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QLocale>
#include <QSet>

#include <array>
#include <cmath>
#include <limits>
#include <thread>

namespace vesk {

namespace {

using namespace std::chrono_literals;

PlatformError controlError(qint64 code, const QString& description)
{
    return PlatformError(QString::fromLatin1(VeskNativeControlOperations::errorDomain), code, description);
}

void assertAccessibilityTrusted(AccessibilityService& accessibility)
{
    if (!accessibility.trusted()) {
        throw controlError(85, QStringLiteral("Accessibility control has not been granted to Vesk."));
    }
}

RunningApplication currentFrontmostApp(DesktopSession& desktop)
{
    std::optional<RunningApplication> frontmost = desktop.frontmostApplication();
    if (!frontmost) {
        throw controlError(92, QStringLiteral("No frontmost macOS application was available."));
    }
    return *std::move(frontmost);
}

// A whole number reads without a fraction, as a checkbox's 0 or 1 should.
QString numberText(double number)
{
    if (number == std::trunc(number) && std::abs(number) < 9.0e15) {
        return QString::number(qint64(number));
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// Typed readers: whatever the element does not answer, or answers with a value of another
// kind, reads as absent.
class Inspector {
public:
    explicit Inspector(AccessibilityService& accessibility) : m_accessibility(accessibility) {}

    std::optional<AccessibilityElement> element(const AccessibilityElement& of, const QString& name) const
    {
        return read<AccessibilityElement>(of, name);
    }

    std::optional<QString> string(const AccessibilityElement& of, const QString& name) const
    {
        const std::optional<AccessibilityValue> value = m_accessibility.attribute(of, name);
        if (!value) {
            return std::nullopt;
        }
        if (const auto* text = std::get_if<QString>(&value->value)) {
            return *text;
        }
        if (const auto* number = std::get_if<double>(&value->value)) {
            return numberText(*number);
        }
        if (const auto* flag = std::get_if<bool>(&value->value)) {
            return *flag ? QStringLiteral("1") : QStringLiteral("0");
        }
        return std::nullopt;
    }

    std::optional<bool> boolean(const AccessibilityElement& of, const QString& name) const
    {
        const std::optional<AccessibilityValue> value = m_accessibility.attribute(of, name);
        if (!value) {
            return std::nullopt;
        }
        if (const auto* flag = std::get_if<bool>(&value->value)) {
            return *flag;
        }
        if (const auto* number = std::get_if<double>(&value->value)) {
            return *number != 0;
        }
        return std::nullopt;
    }

    std::optional<QPointF> point(const AccessibilityElement& of, const QString& name) const
    {
        return read<QPointF>(of, name);
    }

    std::optional<QSizeF> size(const AccessibilityElement& of, const QString& name) const
    {
        return read<QSizeF>(of, name);
    }

    QList<AccessibilityElement> elements(const AccessibilityElement& of, const QString& name) const
    {
        QList<AccessibilityElement> elements;
        if (const auto list = read<AccessibilityValue::ElementList>(of, name)) {
            for (const std::optional<AccessibilityElement>& entry : *list) {
                if (entry) {
                    elements.append(*entry);
                }
            }
        }
        return elements;
    }

    bool valueSettable(const AccessibilityElement& of) const
    {
        return m_accessibility.isSettable(of, QStringLiteral("AXValue")).value_or(false);
    }

private:
    template <class T>
    std::optional<T> read(const AccessibilityElement& of, const QString& name) const
    {
        const std::optional<AccessibilityValue> value = m_accessibility.attribute(of, name);
        if (!value) {
            return std::nullopt;
        }
        if (const auto* typed = std::get_if<T>(&value->value)) {
            return *typed;
        }
        return std::nullopt;
    }

    AccessibilityService& m_accessibility;
};

bool inferEditable(const std::optional<QString>& role, const std::optional<QString>& subrole)
{
    const QString lowerRole = role.value_or(QString()).toLower();
    const QString lowerSubrole = subrole.value_or(QString()).toLower();
    return lowerRole.contains(u"textfield") || lowerRole.contains(u"textarea") || lowerRole.contains(u"searchfield")
           || lowerSubrole.contains(u"search") || lowerSubrole.contains(u"text");
}

QList<AccessibilityElement> childElements(const Inspector& inspector, const AccessibilityElement& element)
{
    QList<AccessibilityElement> children;
    for (const char* name : {"AXChildren", "AXVisibleChildren", "AXContents"}) {
        for (const AccessibilityElement& child : inspector.elements(element, QString::fromLatin1(name))) {
            if (!children.contains(child)) {
                children.append(child);
            }
        }
    }
    return children;
}

qint64 scoreInspectableCandidate(const Inspector& inspector, const AccessibilityElement& element)
{
    const std::optional<QString> role = inspector.string(element, QStringLiteral("AXRole"));
    const std::optional<QString> subrole = inspector.string(element, QStringLiteral("AXSubrole"));
    const std::optional<bool> editable = inspector.boolean(element, QStringLiteral("AXEditable"));
    const bool settable = inspector.valueSettable(element);
    const bool focused = inspector.boolean(element, QStringLiteral("AXFocused")).value_or(false);
    const std::optional<QString> placeholder = inspector.string(element, QStringLiteral("AXPlaceholderValue"));
    const std::optional<QString> identifier = inspector.string(element, QStringLiteral("AXIdentifier"));
    const std::optional<QSizeF> size = inspector.size(element, QStringLiteral("AXSize"));

    const bool roleEditable = inferEditable(role, subrole);
    qint64 score = 0;
    score += focused ? 120 : 0;
    score += editable.value_or(roleEditable) ? 80 : 0;
    score += settable ? 40 : 0;
    score += roleEditable ? 25 : 0;
    score += placeholder && !placeholder->isEmpty() ? 10 : 0;
    score += identifier && !identifier->isEmpty() ? 5 : 0;
    score += size && size->height() > 16 && size->width() > 20 ? 10 : 0;
    return score;
}

// Breadth-first from the root, so that of two equal candidates the one nearer the root wins.
std::optional<AccessibilityElement> findBestInspectableDescendant(const Inspector& inspector,
                                                                  const AccessibilityElement& root)
{
    constexpr int maximumScored = 500;
    constexpr qint64 certainScore = 200;
    constexpr qint64 leastScore = 40;

    QList<AccessibilityElement> queue{root};
    qsizetype front = 0;
    // The queue keeps every visited reference alive, so no handle is reused while we compare.
    QSet<void*> visited{root.handle()};
    std::optional<AccessibilityElement> best;
    qint64 bestScore = std::numeric_limits<qint64>::min();
    for (int processed = 0; front < queue.size() && processed < maximumScored; ++processed) {
        const AccessibilityElement element = queue.at(front++);
        const qint64 score = scoreInspectableCandidate(inspector, element);
        if (score > bestScore) {
            best = element;
            bestScore = score;
            if (score >= certainScore) {
                return best;
            }
        }
        for (const AccessibilityElement& child : childElements(inspector, element)) {
            if (!visited.contains(child.handle())) {
                visited.insert(child.handle());
                queue.append(child);
            }
        }
    }
    return bestScore >= leastScore ? best : std::nullopt;
}

struct ResolvedInspectableContext {
    std::optional<AccessibilityElement> window;
    AccessibilityElement element;
    bool foundByScan = false;
};

ResolvedInspectableContext resolveInspectableElement(AccessibilityService& accessibility,
                                                     const RunningApplication& application)
{
    const Inspector inspector(accessibility);
    const AccessibilityElement app = accessibility.applicationElement(application.processIdentifier);
    std::optional<AccessibilityElement> window;
    for (const char* name : {"AXFocusedWindow", "AXMainWindow", "AXWindow"}) {
        window = inspector.element(app, QString::fromLatin1(name));
        if (window) {
            break;
        }
    }
    if (const auto focused = inspector.element(app, QStringLiteral("AXFocusedUIElement"))) {
        return {window, *focused, false};
    }
    if (const auto found = findBestInspectableDescendant(inspector, window.value_or(app))) {
        return {window, *found, true};
    }
    throw controlError(91, QStringLiteral("Unable to read the focused UI element for the frontmost app."));
}

CapabilityFocusedElementResponse describeFocusedElement(AccessibilityService& accessibility,
                                                        const RunningApplication& application)
{
    const ResolvedInspectableContext context = resolveInspectableElement(accessibility, application);
    const Inspector inspector(accessibility);
    const AccessibilityElement& element = context.element;

    CapabilityFocusedElementResponse response;
    if (const auto position = inspector.point(element, QStringLiteral("AXPosition"))) {
        response.frameX = position->x();
        response.frameY = position->y();
    }
    if (const auto size = inspector.size(element, QStringLiteral("AXSize"))) {
        response.frameWidth = size->width();
        response.frameHeight = size->height();
    }
    // An element outside any window of its own still belongs to the application's front one.
    std::optional<AccessibilityElement> window = inspector.element(element, QStringLiteral("AXWindow"));
    if (!window) {
        window = context.window;
    }
    if (window) {
        response.windowTitle = inspector.string(*window, QStringLiteral("AXTitle"));
    }
    response.role = inspector.string(element, QStringLiteral("AXRole"));
    response.subrole = inspector.string(element, QStringLiteral("AXSubrole"));
    response.identifier = inspector.string(element, QStringLiteral("AXIdentifier"));
    response.elementDescription = inspector.string(element, QStringLiteral("AXDescription"));
    response.title = inspector.string(element, QStringLiteral("AXTitle"));
    response.placeholderValue = inspector.string(element, QStringLiteral("AXPlaceholderValue"));
    if (const auto value = inspector.string(element, QStringLiteral("AXValue"))) {
        response.valuePreview = CapabilityFocusedElementResponse::preview(*value);
    }
    if (const auto selected = inspector.string(element, QStringLiteral("AXSelectedText"))) {
        response.selectedTextPreview = CapabilityFocusedElementResponse::preview(*selected);
    }
    response.roleDescription = inspector.string(element, QStringLiteral("AXRoleDescription"));
    const bool settable = inspector.valueSettable(element);
    const std::optional<bool> editableAttribute = inspector.boolean(element, QStringLiteral("AXEditable"));
    response.focused = inspector.boolean(element, QStringLiteral("AXFocused"));

    response.appName = application.localizedName;
    response.bundleIdentifier = application.bundleIdentifier;
    response.processIdentifier = application.processIdentifier;
    response.valueSettable = settable;
    const bool editable = editableAttribute.value_or(false) || (!editableAttribute && settable)
                          || inferEditable(response.role, response.subrole);
    response.editable = editable;

    using Finding = CapabilityFocusedElementResponse::Finding;
    const bool accepting = editable || settable;
    response.detail = CapabilityFocusedElementResponse::findingDetail(
        context.foundByScan ? (accepting ? Finding::scannedEditableField : Finding::scannedFocusedElement)
                            : (accepting ? Finding::focusedEditable : Finding::focusedElement));
    return response;
}

CapabilityControlResponse writeFocusedValue(AccessibilityService& accessibility, const RunningApplication& application,
                                            const QString& value, const CapabilityResultHead& head)
{
    const ResolvedInspectableContext context = resolveInspectableElement(accessibility, application);
    const Inspector inspector(accessibility);
    const AccessibilityElement& element = context.element;
    const bool settable = inspector.valueSettable(element);
    bool editable = inspector.boolean(element, QStringLiteral("AXEditable")).value_or(settable);
    if (!editable) {
        editable = inferEditable(inspector.string(element, QStringLiteral("AXRole")),
                                 inspector.string(element, QStringLiteral("AXSubrole")));
    }
    if (!settable) {
        throw editable
            ? controlError(94, QStringLiteral("The focused UI element does not support direct value setting."))
            : controlError(93, QStringLiteral("The currently focused UI element is not editable."));
    }
    if (!accessibility.setText(element, QStringLiteral("AXValue"), value)) {
        throw controlError(95, QStringLiteral("macOS did not accept a direct value update for the focused element."));
    }
    return CapabilityControlResponse::valueSet(head.brokerPath, head.bundlePath, text::characterCount(value),
                                               context.foundByScan);
}

// The running application the target names: by identifier before name, whole before part.
RunningApplication findRunningApp(DesktopSession& desktop, const QString& target)
{
    const QString needle = target.toLower();
    QList<RunningApplication> candidates = desktop.runningApplications();
    candidates.removeIf([](const RunningApplication& application) {
        return application.terminated
               || application.activationPolicy == RunningApplication::ActivationPolicy::prohibited;
    });
    using Field = std::optional<QString> RunningApplication::*;
    const auto pass = [&](Field field, bool whole) -> std::optional<RunningApplication> {
        for (const RunningApplication& candidate : candidates) {
            const std::optional<QString>& text = candidate.*field;
            if (text && (whole ? text->toLower() == needle : text->toLower().contains(needle))) {
                return candidate;
            }
        }
        return std::nullopt;
    };
    for (const auto& [field, whole] : std::array<std::pair<Field, bool>, 4>{{
             {&RunningApplication::bundleIdentifier, true},
             {&RunningApplication::localizedName, true},
             {&RunningApplication::bundleIdentifier, false},
             {&RunningApplication::localizedName, false},
         }}) {
        if (auto found = pass(field, whole)) {
            return *std::move(found);
        }
    }
    throw controlError(90, QStringLiteral("No running macOS application matched `%1`. Use the visible app name or "
                                          "bundle id.")
                               .arg(target));
}

// What "/usr/bin/open" is given to launch the application; empty when nothing names it.
QStringList openArguments(const RunningApplication& application)
{
    const auto present = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    if (present(application.bundleIdentifier)) {
        return {QStringLiteral("-b"), *application.bundleIdentifier};
    }
    if (present(application.bundlePath)) {
        return {QStringLiteral("-a"), *application.bundlePath};
    }
    if (present(application.localizedName)) {
        return {QStringLiteral("-a"), *application.localizedName};
    }
    return {};
}

struct SupportedControlKey {
    const char* name;
    quint16 virtualKey;
};

constexpr std::array<SupportedControlKey, 9> supportedControlKeys{{
    {"return", 36},
    {"tab", 48},
    {"escape", 53},
    {"space", 49},
    {"delete", 51},
    {"left", 123},
    {"right", 124},
    {"up", 126},
    {"down", 125},
}};

SupportedControlKey controlKey(const QString& name)
{
    const QString wanted = name == u"enter" ? QStringLiteral("return") : name;
    for (const SupportedControlKey& key : supportedControlKeys) {
        if (wanted == QLatin1String(key.name)) {
            return key;
        }
    }
    QStringList names;
    for (const SupportedControlKey& key : supportedControlKeys) {
        names.append(QString::fromLatin1(key.name));
    }
    throw controlError(64, QStringLiteral("Invalid key. Use one of: ") + names.join(QStringLiteral(", "))
                               + QStringLiteral(", or `enter` as an alias for `return`"));
}

quint64 modifierFlags(const QList<CapabilityKeyModifier>& modifiers)
{
    quint64 flags = 0;
    for (const CapabilityKeyModifier modifier : modifiers) {
        switch (modifier) {
        case CapabilityKeyModifier::command: flags |= SyntheticEvent::commandFlag; break;
        case CapabilityKeyModifier::shift: flags |= SyntheticEvent::shiftFlag; break;
        case CapabilityKeyModifier::option: flags |= SyntheticEvent::optionFlag; break;
        case CapabilityKeyModifier::control: flags |= SyntheticEvent::controlFlag; break;
        }
    }
    return flags;
}

QRectF currentDesktopBounds(const DisplayServer& displays)
{
    const std::unique_ptr<DisplayConnection> connection = displays.connect();
    const auto unavailable
        = [] { return controlError(88, QStringLiteral("Desktop bounds are unavailable for computer control.")); };
    if (!connection) {
        throw unavailable();
    }
    const std::optional<quint32> count = connection->activeDisplayCount();
    if (!count) {
        throw controlError(86, QStringLiteral("Unable to enumerate active displays."));
    }
    const std::optional<QList<quint32>> identifiers = connection->activeDisplays(*count);
    if (!identifiers) {
        throw controlError(87, QStringLiteral("Unable to load active display bounds."));
    }
    QList<QRectF> bounds;
    for (const quint32 display : identifiers->mid(0, *count)) {
        bounds.append(connection->displayBounds(display));
    }
    const QRectF united = unitedDisplayBounds(bounds);
    if (united.width() <= 0 || united.height() <= 0) {
        throw unavailable();
    }
    return united;
}

} // namespace

VeskNativeControlOperations::VeskNativeControlOperations(Platform platform) : m_platform(std::move(platform)) {}

VeskNativeControlOperations::VeskNativeControlOperations()
    : VeskNativeControlOperations(
        defaultPlatform(std::make_shared<PrivacyConsentAuthority>(std::make_shared<PrivacyConsentLedger>())))
{}

VeskNativeControlOperations::Platform
VeskNativeControlOperations::defaultPlatform(std::shared_ptr<const PrivacyConsentAuthority> consent)
{
    auto granted = [consent] { return consent->status(CapabilityKind::accessibility) == PrivacyConsent::authorized; };
    return Platform{std::make_shared<AtspiAccessibility>(std::move(granted)),
                    std::make_shared<X11DesktopSession>(),
                    std::make_shared<XTestSyntheticInput>(),
                    std::make_shared<X11DisplayServer>(),
                    std::make_shared<SystemClock>(),
                    [](std::chrono::microseconds length) { std::this_thread::sleep_for(length); },
                    CapabilityResultHead::ofExecutable(Bundle::main(), QCoreApplication::arguments())};
}

QCoro::Task<CapabilityActiveAppResponse> VeskNativeControlOperations::activeApp() const
{
    const std::optional<RunningApplication> frontmost = m_platform.desktop->frontmostApplication();
    CapabilityActiveAppResponse response{m_platform.head.brokerPath, m_platform.head.bundlePath};
    if (frontmost) {
        response.appName = frontmost->localizedName;
        response.bundleIdentifier = frontmost->bundleIdentifier;
        response.processIdentifier = frontmost->processIdentifier;
    }
    response.detail = CapabilityActiveAppResponse::reportedDetail(frontmost && frontmost->localizedName);
    co_return response;
}

QCoro::Task<CapabilityFocusedElementResponse> VeskNativeControlOperations::focusedElement() const
{
    const std::shared_ptr<AccessibilityService> accessibility = m_platform.accessibility;
    QFuture<void> trust = runDetached([accessibility] { assertAccessibilityTrusted(*accessibility); });
    co_await trust;
    const RunningApplication application = currentFrontmostApp(*m_platform.desktop);
    QFuture<CapabilityFocusedElementResponse> describing
        = runDetached([accessibility, application] { return describeFocusedElement(*accessibility, application); });
    CapabilityFocusedElementResponse response = co_await describing;
    response.brokerPath = m_platform.head.brokerPath;
    response.bundlePath = m_platform.head.bundlePath;
    co_return response;
}

QCoro::Task<bool> VeskNativeControlOperations::waitForFrontmostApp(RunningApplication application,
                                                                   std::chrono::milliseconds timeout) const
{
    const QDateTime deadline = m_platform.clock->now().addMSecs(timeout.count());
    const std::optional<QString> bundleIdentifier = application.bundleIdentifier;
    for (;;) {
        if (!(m_platform.clock->now() < deadline)) {
            co_return false;
        }
        const std::optional<RunningApplication> frontmost = m_platform.desktop->frontmostApplication();
        if (frontmost
            && (frontmost->processIdentifier == application.processIdentifier
                || (bundleIdentifier && !bundleIdentifier->isEmpty()
                    && frontmost->bundleIdentifier == bundleIdentifier))) {
            co_return true;
        }
        // Nobody cancels this wait: a caller that gave up still gets its answer at the
        // deadline, polled at the same pace rather than in a busy loop.
        const CancelToken uncancelled;
        co_await m_platform.clock->sleep(100ms, uncancelled);
    }
}

QCoro::Task<CapabilityAppActivationResponse> VeskNativeControlOperations::activateApp(QString target) const
{
    const QString requested = text::trimmed(target);
    if (requested.isEmpty()) {
        throw controlError(89, QStringLiteral("App target cannot be empty."));
    }
    const RunningApplication application = findRunningApp(*m_platform.desktop, requested);
    const bool accepted = m_platform.desktop->activate(application);
    bool activated = co_await waitForFrontmostApp(application, 1200ms);
    if (!activated) {
        const QStringList arguments = openArguments(application);
        if (!arguments.isEmpty()) {
            const std::shared_ptr<DesktopSession> desktop = m_platform.desktop;
            QFuture<int> launching = runDetached([desktop, arguments] { return desktop->launch(arguments); });
            const int status = co_await launching;
            if (status == 0) {
                activated = co_await waitForFrontmostApp(application, 1500ms);
            }
        }
    }

    using Outcome = CapabilityAppActivationResponse::Outcome;
    CapabilityAppActivationResponse response{m_platform.head.brokerPath, m_platform.head.bundlePath, requested,
                                             activated};
    response.appName = application.localizedName;
    response.bundleIdentifier = application.bundleIdentifier;
    response.processIdentifier = application.processIdentifier;
    response.detail = CapabilityAppActivationResponse::outcomeDetail(
        activated ? Outcome::activated : (accepted ? Outcome::neverFrontmost : Outcome::notSwitched));
    co_return response;
}

QCoro::Task<CapabilityControlResponse> VeskNativeControlOperations::click(double normalizedX, double normalizedY,
                                                                          CapabilityMouseButton button) const
{
    QFuture<CapabilityControlResponse> clicking = runDetached(
        [platform = m_platform, normalizedX, normalizedY, button] {
            assertAccessibilityTrusted(*platform.accessibility);
            const QRectF bounds = currentDesktopBounds(*platform.displays);
            const QPointF point(bounds.x() + normalizedX * bounds.width(), bounds.y() + normalizedY * bounds.height());
            const std::unique_ptr<SyntheticEventStream> stream = platform.input->open();
            if (!stream) {
                throw controlError(81, QStringLiteral("Unable to synthesize mouse events for computer control."));
            }
            const bool right = button == CapabilityMouseButton::right;
            const int index = right ? 1 : 0;
            using Type = SyntheticEvent::Type;
            stream->post({Type::mouseMoved, point, index});
            stream->post({right ? Type::rightMouseDown : Type::leftMouseDown, point, index});
            platform.pause(12ms);
            stream->post({right ? Type::rightMouseUp : Type::leftMouseUp, point, index});
            return CapabilityControlResponse::clicked(platform.head.brokerPath, platform.head.bundlePath, normalizedX,
                                                      normalizedY, point.x(), point.y(), button);
        });
    co_return co_await clicking;
}

QCoro::Task<CapabilityControlResponse> VeskNativeControlOperations::typeText(QString text) const
{
    QFuture<CapabilityControlResponse> typing = runDetached([platform = m_platform, text] {
        assertAccessibilityTrusted(*platform.accessibility);
        if (text.isEmpty()) {
            throw controlError(82, QStringLiteral("Cannot type an empty string."));
        }
        const std::unique_ptr<SyntheticEventStream> stream = platform.input->open();
        if (!stream) {
            throw controlError(83, QStringLiteral("Unable to synthesize keyboard events for text entry."));
        }
        // One code unit per event pair: a character beyond the Basic Multilingual Plane goes
        // out as its two surrogates, a composed character as each of its code points.
        for (const QChar unit : text) {
            SyntheticEvent down{SyntheticEvent::Type::keyDown};
            down.unicodeUnit = unit.unicode();
            SyntheticEvent up = down;
            up.type = SyntheticEvent::Type::keyUp;
            stream->post(down);
            stream->post(up);
            platform.pause(6ms);
        }
        return CapabilityControlResponse::typed(platform.head.brokerPath, platform.head.bundlePath,
                                                text::characterCount(text));
    });
    co_return co_await typing;
}

QCoro::Task<CapabilityControlResponse> VeskNativeControlOperations::setFocusedValue(QString value) const
{
    const std::shared_ptr<AccessibilityService> accessibility = m_platform.accessibility;
    QFuture<void> trust = runDetached([accessibility] { assertAccessibilityTrusted(*accessibility); });
    co_await trust;
    if (value.isEmpty()) {
        throw controlError(82, QStringLiteral("Cannot set an empty string."));
    }
    const RunningApplication application = currentFrontmostApp(*m_platform.desktop);
    QFuture<CapabilityControlResponse> writing
        = runDetached([accessibility, application, value, head = m_platform.head] {
              return writeFocusedValue(*accessibility, application, value, head);
          });
    co_return co_await writing;
}

QCoro::Task<CapabilityControlResponse>
VeskNativeControlOperations::pressKey(QString key, QList<CapabilityKeyModifier> modifiers) const
{
    QFuture<CapabilityControlResponse> pressing = runDetached([platform = m_platform, key, modifiers] {
        assertAccessibilityTrusted(*platform.accessibility);
        const SupportedControlKey control = controlKey(key);
        const std::unique_ptr<SyntheticEventStream> stream = platform.input->open();
        if (!stream) {
            throw controlError(84, QStringLiteral("Unable to synthesize keyboard shortcut events."));
        }
        SyntheticEvent down{SyntheticEvent::Type::keyDown};
        down.virtualKey = control.virtualKey;
        down.flags = modifierFlags(modifiers);
        SyntheticEvent up = down;
        up.type = SyntheticEvent::Type::keyUp;
        stream->post(down);
        platform.pause(8ms);
        stream->post(up);
        return CapabilityControlResponse::keyPressed(platform.head.brokerPath, platform.head.bundlePath,
                                                     QString::fromLatin1(control.name), modifiers);
    });
    co_return co_await pressing;
}

} // namespace vesk
