#include "VeskShellCore/platform/AtspiAccessibility.h"

#include <QRect>
#include <QRegularExpression>

#include <atspi/atspi.h>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace vesk {

namespace {

// The one thread that talks to libatspi, for the life of the process: libatspi keeps
// process-wide state and is not safe across threads.
class AtspiThread {
public:
    static AtspiThread& instance()
    {
        static AtspiThread* const thread = new AtspiThread; // its thread may outlive main
        return *thread;
    }

    template <class Body>
    auto call(Body body) -> std::invoke_result_t<Body&>
    {
        std::packaged_task<std::invoke_result_t<Body&>()> task(std::move(body));
        auto answer = task.get_future();
        post([&task] { task(); });
        return answer.get();
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Whether the accessibility bus could be reached; on the thread only.
    bool connected() const { return m_connected; }

private:
    AtspiThread()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        atspi_set_main_context(m_context);
        m_connected = atspi_init() <= 1; // 1: already set up by another part of the program
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Whatever the bus sent meanwhile is handled before the next question.
            while (g_main_context_iteration(m_context, FALSE)) {}
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    GMainContext* m_context = nullptr;
    bool m_connected = false;
};

AtspiAccessible* native(const AccessibilityElement& element)
{
    return static_cast<AtspiAccessible*>(element.handle());
}

// Holds a reference of its own; the last copy gives it back on the libatspi thread.
AccessibilityElement wrap(AtspiAccessible* accessible)
{
    if (!accessible) {
        return {};
    }
    return AccessibilityElement(std::shared_ptr<void>(
        accessible, [](void* object) { AtspiThread::instance().post([object] { g_object_unref(object); }); }));
}

struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink() { g_clear_error(&error); }
    GError** operator&() { return &error; }
    bool failed() const { return error != nullptr; }
};

// Takes a libatspi string and frees it.
std::optional<QString> takeText(gchar* text, const ErrorSink& sink)
{
    if (sink.failed() || !text) {
        g_free(text);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

class States {
public:
    explicit States(AtspiAccessible* accessible) : m_set(atspi_accessible_get_state_set(accessible)) {}
    ~States() { g_clear_object(&m_set); }
    States(const States&) = delete;
    States& operator=(const States&) = delete;

    bool has(AtspiStateType state) const { return m_set && atspi_state_set_contains(m_set, state); }

private:
    AtspiStateSet* m_set;
};

AtspiRole roleOf(AtspiAccessible* accessible)
{
    ErrorSink error;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    return error.failed() ? ATSPI_ROLE_INVALID : role;
}

bool isWindowRole(AtspiRole role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_WINDOW;
}

bool isApplication(AtspiAccessible* accessible)
{
    return roleOf(accessible) == ATSPI_ROLE_APPLICATION;
}

// "push button" → "PushButton".
QString camelCase(const QString& words)
{
    QString result;
    for (const QString& word : words.split(QRegularExpression(QStringLiteral("[ _-]+")), Qt::SkipEmptyParts)) {
        result += word.front().toUpper() + word.mid(1);
    }
    return result;
}

std::optional<QString> roleName(AtspiAccessible* accessible)
{
    const AtspiRole role = roleOf(accessible);
    const States states(accessible);
    switch (role) {
    case ATSPI_ROLE_INVALID: return std::nullopt;
    // Toolkits mark multi-line text; single-line fields often carry neither state.
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
        return states.has(ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    case ATSPI_ROLE_PASSWORD_TEXT: return QStringLiteral("AXTextField");
    case ATSPI_ROLE_PUSH_BUTTON: return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    default: break;
    }
    gchar* name = atspi_role_get_name(role);
    const QString words = QString::fromUtf8(name);
    g_free(name);
    return QStringLiteral("AX") + camelCase(words);
}

QList<AtspiAccessible*> children(AtspiAccessible* accessible)
{
    QList<AtspiAccessible*> result;
    ErrorSink error;
    const gint count = atspi_accessible_get_child_count(accessible, &error);
    for (gint i = 0; !error.failed() && i < count; ++i) {
        ErrorSink childError;
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &childError)) {
            result.append(child);
        }
    }
    return result;
}

AccessibilityValue::ElementList wrapAll(const QList<AtspiAccessible*>& accessibles)
{
    AccessibilityValue::ElementList list;
    for (AtspiAccessible* accessible : accessibles) {
        list.append(wrap(accessible));
    }
    return list;
}

// The first of the application's windows (its own children, whatever role a toolkit gives a
// plain top-level widget) in that state; the others are released.
std::optional<AccessibilityElement> firstWindow(AtspiAccessible* application, AtspiStateType state)
{
    std::optional<AccessibilityElement> found;
    for (AtspiAccessible* child : children(application)) {
        if (!found && States(child).has(state)) {
            found = wrap(child);
        } else {
            g_object_unref(child);
        }
    }
    return found;
}

// The nearest ancestor that is a window: one with a window's role, or else the top-level
// element right under the application.
std::optional<AccessibilityElement> nearestWindow(AtspiAccessible* accessible)
{
    ErrorSink error;
    AtspiAccessible* ancestor = atspi_accessible_get_parent(accessible, &error);
    for (int depth = 0; ancestor && depth < 100; ++depth) {
        ErrorSink parentError;
        AtspiAccessible* parent = atspi_accessible_get_parent(ancestor, &parentError);
        if (isWindowRole(roleOf(ancestor)) || (parent && isApplication(parent))) {
            g_clear_object(&parent);
            return wrap(ancestor);
        }
        g_object_unref(ancestor);
        ancestor = parent;
    }
    g_clear_object(&ancestor);
    return std::nullopt;
}

// The focused element of the active window, looked for breadth-first in a bounded part of
// the tree: AT-SPI has no direct question for it.
std::optional<AccessibilityElement> focusedElement(AtspiAccessible* application)
{
    const std::optional<AccessibilityElement> window = firstWindow(application, ATSPI_STATE_ACTIVE);
    if (!window) {
        return std::nullopt;
    }
    constexpr int searchLimit = 2000;
    QList<AccessibilityElement> queue{*window};
    for (qsizetype next = 0; next < queue.size() && next < searchLimit; ++next) {
        AtspiAccessible* accessible = native(queue.at(next));
        if (States(accessible).has(ATSPI_STATE_FOCUSED)) {
            return queue.at(next);
        }
        for (AtspiAccessible* child : children(accessible)) {
            queue.append(wrap(child));
        }
    }
    return std::nullopt;
}

std::optional<QString> textContents(AtspiAccessible* accessible)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text) {
        return std::nullopt;
    }
    ErrorSink countError;
    const gint count = atspi_text_get_character_count(text, &countError);
    std::optional<QString> result;
    if (!countError.failed()) {
        ErrorSink error;
        result = takeText(atspi_text_get_text(text, 0, count, &error), error);
    }
    g_object_unref(text);
    return result;
}

std::optional<QString> selectedText(AtspiAccessible* accessible)
{
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (!text) {
        return std::nullopt;
    }
    std::optional<QString> result;
    ErrorSink countError;
    if (atspi_text_get_n_selections(text, &countError) > 0 && !countError.failed()) {
        ErrorSink rangeError;
        if (AtspiRange* range = atspi_text_get_selection(text, 0, &rangeError)) {
            ErrorSink error;
            result = takeText(atspi_text_get_text(text, range->start_offset, range->end_offset, &error), error);
            g_free(range);
        }
    }
    g_object_unref(text);
    return result;
}

std::optional<double> currentValue(AtspiAccessible* accessible)
{
    AtspiValue* value = atspi_accessible_get_value_iface(accessible);
    if (!value) {
        return std::nullopt;
    }
    ErrorSink error;
    const double current = atspi_value_get_current_value(value, &error);
    g_object_unref(value);
    return error.failed() ? std::nullopt : std::optional(current);
}

std::optional<QRect> screenExtents(AtspiAccessible* accessible)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
    if (!component) {
        return std::nullopt;
    }
    ErrorSink error;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (!rect || error.failed()) {
        g_free(rect);
        return std::nullopt;
    }
    const QRect result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    return result;
}

std::optional<QString> objectAttribute(AtspiAccessible* accessible, const char* key)
{
    ErrorSink error;
    GHashTable* attributes = atspi_accessible_get_attributes(accessible, &error);
    if (!attributes) {
        return std::nullopt;
    }
    std::optional<QString> result;
    if (const auto* value = static_cast<const gchar*>(g_hash_table_lookup(attributes, key))) {
        result = QString::fromUtf8(value);
    }
    g_hash_table_unref(attributes);
    return result;
}

bool isPassword(AtspiAccessible* accessible)
{
    return roleOf(accessible) == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<AccessibilityValue> read(AtspiAccessible* accessible, const QString& name)
{
    const auto text = [](std::optional<QString> value) -> std::optional<AccessibilityValue> {
        if (!value) {
            return std::nullopt;
        }
        return AccessibilityValue{*std::move(value)};
    };
    const auto element = [](std::optional<AccessibilityElement> value) -> std::optional<AccessibilityValue> {
        if (!value) {
            return std::nullopt;
        }
        return AccessibilityValue{*std::move(value)};
    };
    ErrorSink error;
    if (name == u"AXRole") {
        return text(roleName(accessible));
    }
    if (name == u"AXSubrole") {
        return text(isPassword(accessible) ? std::optional(QStringLiteral("AXSecureTextField")) : std::nullopt);
    }
    if (name == u"AXTitle") {
        return text(nonEmpty(takeText(atspi_accessible_get_name(accessible, &error), error)));
    }
    if (name == u"AXDescription") {
        return text(nonEmpty(takeText(atspi_accessible_get_description(accessible, &error), error)));
    }
    if (name == u"AXRoleDescription") {
        return text(nonEmpty(takeText(atspi_accessible_get_localized_role_name(accessible, &error), error)));
    }
    if (name == u"AXIdentifier") {
        return text(nonEmpty(takeText(atspi_accessible_get_accessible_id(accessible, &error), error)));
    }
    if (name == u"AXPlaceholderValue") {
        return text(objectAttribute(accessible, "placeholder-text"));
    }
    if (name == u"AXValue") {
        // A toolkit may hand out what a password field holds; we never pass it on.
        if (isPassword(accessible)) {
            return std::nullopt;
        }
        if (auto contents = textContents(accessible)) {
            return text(contents);
        }
        if (const auto number = currentValue(accessible)) {
            return AccessibilityValue{*number};
        }
        return std::nullopt;
    }
    if (name == u"AXSelectedText") {
        return isPassword(accessible) ? std::nullopt : text(selectedText(accessible));
    }
    if (name == u"AXEditable") {
        AtspiText* textInterface = atspi_accessible_get_text_iface(accessible);
        if (!textInterface) {
            return std::nullopt;
        }
        g_object_unref(textInterface);
        return AccessibilityValue{States(accessible).has(ATSPI_STATE_EDITABLE)};
    }
    if (name == u"AXFocused") {
        const States states(accessible);
        if (!states.has(ATSPI_STATE_FOCUSABLE)) {
            return std::nullopt;
        }
        return AccessibilityValue{states.has(ATSPI_STATE_FOCUSED)};
    }
    if (name == u"AXPosition" || name == u"AXSize") {
        const std::optional<QRect> extents = screenExtents(accessible);
        if (!extents) {
            return std::nullopt;
        }
        return name == u"AXPosition" ? AccessibilityValue{QPointF(extents->topLeft())}
                                     : AccessibilityValue{QSizeF(extents->size())};
    }
    if (name == u"AXFocusedWindow") {
        return isApplication(accessible) ? element(firstWindow(accessible, ATSPI_STATE_ACTIVE)) : std::nullopt;
    }
    if (name == u"AXMainWindow") {
        return isApplication(accessible) ? element(firstWindow(accessible, ATSPI_STATE_SHOWING)) : std::nullopt;
    }
    if (name == u"AXWindow") {
        return element(nearestWindow(accessible));
    }
    if (name == u"AXFocusedUIElement") {
        return isApplication(accessible) ? element(focusedElement(accessible)) : std::nullopt;
    }
    if (name == u"AXChildren") {
        return AccessibilityValue{wrapAll(children(accessible))};
    }
    if (name == u"AXVisibleChildren") {
        QList<AtspiAccessible*> showing = children(accessible);
        showing.removeIf([](AtspiAccessible* child) {
            if (States(child).has(ATSPI_STATE_SHOWING)) {
                return false;
            }
            g_object_unref(child);
            return true;
        });
        return AccessibilityValue{wrapAll(showing)};
    }
    if (name == u"AXContents") {
        return AccessibilityValue{AccessibilityValue::ElementList()};
    }
    return std::nullopt;
}

bool editableText(AtspiAccessible* accessible)
{
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible);
    if (!editable) {
        return false;
    }
    g_object_unref(editable);
    return States(accessible).has(ATSPI_STATE_EDITABLE);
}

} // namespace

AtspiAccessibility::AtspiAccessibility(std::function<bool()> consentGranted)
    : m_consentGranted(std::move(consentGranted))
{}

bool AtspiAccessibility::trusted()
{
    if (!m_consentGranted || !m_consentGranted()) {
        return false;
    }
    return AtspiThread::instance().call([] {
        if (!AtspiThread::instance().connected()) {
            return false;
        }
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) {
            return false;
        }
        ErrorSink error;
        atspi_accessible_get_child_count(desktop, &error);
        g_object_unref(desktop);
        return !error.failed();
    });
}

AccessibilityElement AtspiAccessibility::applicationElement(qint32 processIdentifier)
{
    return AtspiThread::instance().call([processIdentifier] {
        AccessibilityElement found;
        if (!AtspiThread::instance().connected()) {
            return found;
        }
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) {
            return found;
        }
        for (AtspiAccessible* application : children(desktop)) {
            ErrorSink error;
            if (found.isNull() && qint32(atspi_accessible_get_process_id(application, &error)) == processIdentifier
                && !error.failed()) {
                // Every read goes to the application itself, never to what libatspi kept.
                atspi_accessible_set_cache_mask(application, ATSPI_CACHE_NONE);
                found = wrap(application);
            } else {
                g_object_unref(application);
            }
        }
        g_object_unref(desktop);
        return found;
    });
}

std::optional<AccessibilityValue> AtspiAccessibility::attribute(const AccessibilityElement& element,
                                                                const QString& name)
{
    if (element.isNull()) {
        return std::nullopt;
    }
    return AtspiThread::instance().call([&element, &name] { return read(native(element), name); });
}

std::optional<bool> AtspiAccessibility::isSettable(const AccessibilityElement& element, const QString& name)
{
    if (element.isNull()) {
        return std::nullopt;
    }
    if (name != u"AXValue") {
        return false;
    }
    return AtspiThread::instance().call([&element] { return std::optional(editableText(native(element))); });
}

bool AtspiAccessibility::setText(const AccessibilityElement& element, const QString& name, const QString& text)
{
    if (element.isNull() || name != u"AXValue") {
        return false;
    }
    return AtspiThread::instance().call([&element, &text] {
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(native(element));
        if (!editable) {
            return false;
        }
        ErrorSink error;
        const bool accepted
            = atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), &error) && !error.failed();
        g_object_unref(editable);
        return accepted;
    });
}

} // namespace vesk
