#include "VeskShellCore/platform/AtspiAccessibility.h"

#include <QRect>
#include <QRegularExpression>

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace vesk {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long one question may take. A program busy with a large window or a loaded machine
// may take a while; one that leaves a question unanswered this long is stopped or hung, as the
// desktop itself calls a window that has not answered for five seconds not responding.
constexpr std::chrono::milliseconds answerTimeout = 5000ms;
// How long reaching the bus may take, the session bus starting the accessibility bus included;
// also how long the registry may take to show that the bus is up.
constexpr std::chrono::milliseconds connectTimeout = 1000ms;
// How long the walk through a window that offers no search of its own may look for the
// focused element: far beyond what a window of tens of thousands of elements takes.
constexpr std::chrono::milliseconds walkLimit = 10000ms;

constexpr const char* registryName = "org.a11y.atspi.Registry";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* nullPath = "/org/a11y/atspi/null";
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr const char* editableTextInterface = "org.a11y.atspi.EditableText";
constexpr const char* valueInterface = "org.a11y.atspi.Value";
constexpr const char* componentInterface = "org.a11y.atspi.Component";
constexpr const char* collectionInterface = "org.a11y.atspi.Collection";

// One element on the accessibility bus: the program's connection name and the object's path.
struct Reference {
    std::string bus;
    std::string path;
    auto operator<=>(const Reference&) const = default;
};

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// One method call to an element, for `AtspiThread::askAll`.
struct Question {
    Reference target;
    const char* interface;
    const char* method;
    const char* replyType;
};

struct ErrorSink {
    GError* error = nullptr;
    ~ErrorSink() { g_clear_error(&error); }
    GError** operator&() { return &error; }
    bool is(GQuark domain, int code) const { return g_error_matches(error, domain, code); }
};

// Runs the context until `done` holds or the deadline passes; false at the deadline.
template <class Done>
bool iterateUntil(GMainContext* context, Done done, Clock::time_point deadline)
{
    bool late = false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    GSource* timer = g_timeout_source_new(guint(std::max<qint64>(left.count(), 0)));
    g_source_set_callback(
        timer,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &late, nullptr);
    g_source_attach(timer, context);
    while (!done() && !late) {
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    return done();
}

// The one thread that talks to the accessibility bus, for the life of the process. It owns a
// connection of its own and a GLib main context that only it runs: the bus's traffic never
// depends on, nor waits for, the dispatcher of Qt's main thread or of any other library's
// connection. Every question is bounded by `answerTimeout`.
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

    // The reply to one method call, of the reply type; null when the bus is out of reach,
    // the program does not answer in time or answers with an error. On the thread only.
    Variant ask(const Reference& target, const char* interface, const char* method, GVariant* parameters,
                const char* replyType)
    {
        const Variant sunk(parameters ? g_variant_ref_sink(parameters) : nullptr);
        GDBusConnection* bus = connection();
        if (!bus || m_unanswering.contains(target.bus)) {
            return nullptr;
        }
        ErrorSink error;
        GVariant* reply = g_dbus_connection_call_sync(bus, target.bus.c_str(), target.path.c_str(), interface, method,
                                                      sunk.get(), G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                      int(answerTimeout.count()), nullptr, &error);
        noteFailure(target.bus, error);
        return Variant(reply);
    }

    // The replies to questions without parameters, in their order, each as `ask` gives it.
    // They are all sent before the first reply is awaited, so a walk over thousands of
    // elements waits for the programs' work, not for thousands of round trips.
    std::vector<Variant> askAll(const std::vector<Question>& questions)
    {
        struct Pending {
            AtspiThread* thread;
            const Question* question;
            Variant* reply;
            std::size_t* outstanding;
        };
        std::vector<Variant> replies(questions.size());
        std::size_t outstanding = 0;
        GDBusConnection* bus = connection();
        for (std::size_t i = 0; bus && i < questions.size(); ++i) {
            const Question& question = questions[i];
            if (m_unanswering.contains(question.target.bus)) {
                continue;
            }
            ++outstanding;
            g_dbus_connection_call(
                bus, question.target.bus.c_str(), question.target.path.c_str(), question.interface, question.method,
                nullptr, G_VARIANT_TYPE(question.replyType), G_DBUS_CALL_FLAGS_NONE, int(answerTimeout.count()),
                nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                    ErrorSink error;
                    pending->reply->reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
                    pending->thread->noteFailure(pending->question->target.bus, error);
                    --*pending->outstanding;
                },
                new Pending{this, &question, &replies[i], &outstanding});
        }
        // Every call ends, answered or timed out, and only this thread runs its callback.
        while (outstanding > 0) {
            g_main_context_iteration(m_context, TRUE);
        }
        return replies;
    }

    // Whether the accessibility bus can be reached and its registry answers, within the time
    // of reaching the bus; on the thread only.
    bool registryAnswers()
    {
        GDBusConnection* bus = connection();
        if (!bus) {
            return false;
        }
        GVariant* reply = g_dbus_connection_call_sync(bus, registryName, rootPath, accessibleInterface, "GetChildren",
                                                      nullptr, G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE,
                                                      int(connectTimeout.count()), nullptr, nullptr);
        if (!reply) {
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

private:
    AtspiThread() : m_context(g_main_context_new())
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        // Whatever GIO hands back to "the thread's context" (finished connections, late
        // answers) comes here, and nowhere else.
        g_main_context_push_thread_default(m_context);
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            while (g_main_context_iteration(m_context, FALSE)) {}
            job();
        }
    }

    GDBusConnection* connection()
    {
        if (m_connection && g_dbus_connection_is_closed(m_connection)) {
            g_clear_object(&m_connection);
        }
        if (!m_connection) {
            const Clock::time_point deadline = Clock::now() + connectTimeout;
            const std::optional<std::string> address = busAddress(deadline);
            if (address) {
                m_connection = connect(*address, deadline);
            }
        }
        return m_connection;
    }

    // Where the accessibility bus listens: as the session's accessibility launcher says.
    std::optional<std::string> busAddress(Clock::time_point deadline)
    {
        if (const char* given = g_getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
            return std::string(given);
        }
        gchar* sessionAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!sessionAddress) {
            return std::nullopt;
        }
        GDBusConnection* session = connect(sessionAddress, deadline);
        g_free(sessionAddress);
        if (!session) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        GVariant* reply = g_dbus_connection_call_sync(
            session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, int(std::max<qint64>(left.count(), 1)), nullptr, nullptr);
        g_dbus_connection_close(session, nullptr, nullptr, nullptr);
        g_object_unref(session);
        if (!reply) {
            return std::nullopt;
        }
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        std::optional<std::string> address = *text ? std::optional(std::string(text)) : std::nullopt;
        g_variant_unref(reply);
        return address;
    }

    // A private connection to the bus at the address, made before the deadline or not at all.
    GDBusConnection* connect(const std::string& address, Clock::time_point deadline)
    {
        struct Pending {
            GDBusConnection* connection = nullptr;
            bool finished = false;
            bool abandoned = false;
        };
        auto* pending = new Pending;
        GCancellable* cancellable = g_cancellable_new();
        g_dbus_connection_new_for_address(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                GDBusConnection* made = g_dbus_connection_new_for_address_finish(result, nullptr);
                if (pending->abandoned) {
                    if (made) {
                        g_dbus_connection_close(made, nullptr, nullptr, nullptr);
                        g_object_unref(made);
                    }
                    delete pending;
                    return;
                }
                pending->connection = made;
                pending->finished = true;
            },
            pending);
        const bool finished = iterateUntil(
            m_context, [pending] { return pending->finished; }, deadline);
        if (!finished) {
            // The callback still comes, on this thread's context, and cleans up after itself.
            pending->abandoned = true;
            g_cancellable_cancel(cancellable);
        }
        g_object_unref(cancellable);
        if (!finished) {
            return nullptr;
        }
        GDBusConnection* made = pending->connection;
        delete pending;
        return made;
    }

    void noteFailure(const std::string& bus, const ErrorSink& error)
    {
        if (error.is(G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
            awaitAnswer(bus);
        } else if (error.is(G_IO_ERROR, G_IO_ERROR_CLOSED)) {
            g_clear_object(&m_connection);
        }
    }

    // A program that let a question time out gets no more questions until it answers a ping:
    // otherwise every read of a search would wait out the timeout again.
    void awaitAnswer(const std::string& bus)
    {
        if (!m_connection || !m_unanswering.insert(bus).second) {
            return;
        }
        g_dbus_connection_call(
            m_connection, bus.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (reply) {
                    g_variant_unref(reply);
                }
                auto* name = static_cast<std::string*>(data);
                AtspiThread::instance().m_unanswering.erase(*name);
                delete name;
            },
            new std::string(bus));
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    GMainContext* const m_context;
    GDBusConnection* m_connection = nullptr;
    std::set<std::string> m_unanswering;
};

Variant ask(const Reference& target, const char* interface, const char* method, GVariant* parameters,
            const char* replyType)
{
    return AtspiThread::instance().ask(target, interface, method, parameters, replyType);
}

// Handed-out references, so that every read naming one element gives the same reference
// while any copy of it lives, as the inspection compares elements by reference.
class References {
public:
    static AccessibilityElement wrap(const Reference& reference)
    {
        static References* const references = new References; // released references may come late
        return references->find(reference);
    }

private:
    AccessibilityElement find(const Reference& reference)
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_live.find(reference); found != m_live.end()) {
            if (std::shared_ptr<void> live = found->second.lock()) {
                return AccessibilityElement(std::move(live));
            }
        }
        std::shared_ptr<void> made(new Reference(reference), [this](void* object) {
            auto* released = static_cast<Reference*>(object);
            const std::lock_guard lock(m_mutex);
            if (const auto found = m_live.find(*released); found != m_live.end() && found->second.expired()) {
                m_live.erase(found);
            }
            delete released;
        });
        m_live[reference] = made;
        return AccessibilityElement(std::move(made));
    }

    std::mutex m_mutex;
    std::map<Reference, std::weak_ptr<void>> m_live;
};

const Reference& native(const AccessibilityElement& element)
{
    return *static_cast<const Reference*>(element.handle());
}

AccessibilityElement wrap(const Reference& reference)
{
    return References::wrap(reference);
}

std::optional<Reference> referenceIn(GVariant* pair)
{
    const gchar* bus = nullptr;
    const gchar* path = nullptr;
    g_variant_get(pair, "(&s&o)", &bus, &path);
    if (!*bus || std::string_view(path) == nullPath) {
        return std::nullopt;
    }
    return Reference{bus, path};
}

// A property of one of the element's interfaces, of the given type; null when absent.
Variant property(const Reference& element, const char* interface, const char* name, const char* type)
{
    const Variant reply
        = ask(element, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!reply) {
        return nullptr;
    }
    Variant value(g_variant_get_child_value(reply.get(), 0));
    Variant inner(g_variant_get_variant(value.get()));
    return g_variant_is_of_type(inner.get(), G_VARIANT_TYPE(type)) ? std::move(inner) : nullptr;
}

std::optional<QString> stringProperty(const Reference& element, const char* interface, const char* name)
{
    const Variant value = property(element, interface, name, "s");
    if (!value) {
        return std::nullopt;
    }
    return QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
}

// The first string of a reply such as "(s)".
std::optional<QString> replyText(const Variant& reply)
{
    if (!reply) {
        return std::nullopt;
    }
    const gchar* text = nullptr;
    g_variant_get_child(reply.get(), 0, "&s", &text);
    return QString::fromUtf8(text);
}

std::optional<QString> nonEmpty(std::optional<QString> text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

class States {
public:
    explicit States(const Reference& element) : States(ask(element, accessibleInterface, "GetState", nullptr, "(au)"))
    {}

    // From the reply to "GetState"; none when there is none.
    explicit States(const Variant& reply)
    {
        if (!reply) {
            return;
        }
        GVariantIter* words = nullptr;
        g_variant_get(reply.get(), "(au)", &words);
        guint32 word = 0;
        for (int index = 0; index < 2 && g_variant_iter_next(words, "u", &word); ++index) {
            m_bits |= quint64(word) << (32 * index);
        }
        g_variant_iter_free(words);
    }

    bool has(AtspiStateType state) const { return (m_bits >> state) & 1; }

private:
    quint64 m_bits = 0;
};

AtspiRole roleOf(const Reference& element)
{
    const Variant reply = ask(element, accessibleInterface, "GetRole", nullptr, "(u)");
    if (!reply) {
        return ATSPI_ROLE_INVALID;
    }
    guint32 role = ATSPI_ROLE_INVALID;
    g_variant_get(reply.get(), "(u)", &role);
    return AtspiRole(role);
}

bool implements(const Reference& element, const char* interface)
{
    const Variant reply = ask(element, accessibleInterface, "GetInterfaces", nullptr, "(as)");
    if (!reply) {
        return false;
    }
    const gchar** names = nullptr;
    g_variant_get(reply.get(), "(^a&s)", &names);
    bool found = false;
    for (const gchar** name = names; name && *name && !found; ++name) {
        found = std::string_view(*name) == interface;
    }
    g_free(names);
    return found;
}

bool isWindowRole(AtspiRole role)
{
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_WINDOW;
}

bool isApplication(const Reference& element)
{
    return roleOf(element) == ATSPI_ROLE_APPLICATION;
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

std::optional<QString> roleName(const Reference& element)
{
    const AtspiRole role = roleOf(element);
    switch (role) {
    case ATSPI_ROLE_INVALID: return std::nullopt;
    // Toolkits mark multi-line text; single-line fields often carry neither state.
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
        return States(element).has(ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                           : QStringLiteral("AXTextField");
    case ATSPI_ROLE_PASSWORD_TEXT: return QStringLiteral("AXTextField");
    case ATSPI_ROLE_PUSH_BUTTON: return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX: return QStringLiteral("AXCheckBox");
    default: break;
    }
    // libatspi's table of role names; nothing of it talks to the bus.
    gchar* name = atspi_role_get_name(role);
    const QString words = QString::fromUtf8(name);
    g_free(name);
    return QStringLiteral("AX") + camelCase(words);
}

// The elements of a reply to "GetChildren"; none when there is none.
QList<Reference> childrenIn(const Variant& reply)
{
    QList<Reference> result;
    if (!reply) {
        return result;
    }
    Variant list(g_variant_get_child_value(reply.get(), 0));
    const gsize count = g_variant_n_children(list.get());
    for (gsize i = 0; i < count; ++i) {
        const Variant pair(g_variant_get_child_value(list.get(), i));
        if (const std::optional<Reference> child = referenceIn(pair.get())) {
            result.append(*child);
        }
    }
    return result;
}

QList<Reference> children(const Reference& element)
{
    return childrenIn(ask(element, accessibleInterface, "GetChildren", nullptr, "(a(so))"));
}

std::optional<Reference> parentOf(const Reference& element)
{
    const Variant value = property(element, accessibleInterface, "Parent", "(so)");
    return value ? referenceIn(value.get()) : std::nullopt;
}

AccessibilityValue::ElementList wrapAll(const QList<Reference>& references)
{
    AccessibilityValue::ElementList list;
    for (const Reference& reference : references) {
        list.append(wrap(reference));
    }
    return list;
}

// The first of the application's windows (its own children, whatever role a toolkit gives a
// plain top-level widget) in that state.
std::optional<Reference> firstWindow(const Reference& application, AtspiStateType state)
{
    for (const Reference& child : children(application)) {
        if (States(child).has(state)) {
            return child;
        }
    }
    return std::nullopt;
}

// The nearest ancestor that is a window: one with a window's role, or else the top-level
// element right under the application.
std::optional<Reference> nearestWindow(const Reference& element)
{
    std::optional<Reference> ancestor = parentOf(element);
    for (int depth = 0; ancestor && depth < 100; ++depth) {
        const std::optional<Reference> parent = parentOf(*ancestor);
        if (isWindowRole(roleOf(*ancestor)) || (parent && isApplication(*parent))) {
            return ancestor;
        }
        ancestor = parent;
    }
    return std::nullopt;
}

// The first element below the window whose state says it has the focus, as the window's own
// search finds it: one question, however large the window.
std::optional<Reference> searchedFocus(const Reference& window)
{
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    for (int word = 0; word < 2; ++word) {
        const int bit = ATSPI_STATE_FOCUSED - 32 * word;
        g_variant_builder_add(&states, "i", bit >= 0 && bit < 32 ? gint32(1u << bit) : 0);
    }
    // Every element holding all of those states, whatever its attributes, roles and interfaces.
    GVariant* rule
        = g_variant_new("(aiia{ss}iaiiasib)", &states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                        nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
    const Variant reply
        = ask(window, collectionInterface, "GetMatches",
              g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, guint32(ATSPI_Collection_SORT_ORDER_CANONICAL), 1, TRUE),
              "(a(so))");
    if (!reply) {
        return std::nullopt;
    }
    const Variant list(g_variant_get_child_value(reply.get(), 0));
    if (g_variant_n_children(list.get()) == 0) {
        return std::nullopt;
    }
    const Variant first(g_variant_get_child_value(list.get(), 0));
    return referenceIn(first.get());
}

// The replies of every element to one question of the Accessible interface, asked at once.
std::vector<Variant> askEach(const QList<Reference>& elements, const char* method, const char* replyType)
{
    std::vector<Question> questions;
    for (const Reference& element : elements) {
        questions.push_back({element, accessibleInterface, method, replyType});
    }
    return AtspiThread::instance().askAll(questions);
}

// The first element holding the focus, breadth-first from the window, for windows without a
// search of their own. Hidden elements are looked into too: a scrolled view's viewport may
// not say it is showing while its fields are. An element that manages its descendants (a
// table of a million cells) holds the focus itself when one of them has it, and is not
// looked into. Each level's questions go out together, and the walk gives up after
// `walkLimit`, not after some number of elements, which a real window would reach.
std::optional<Reference> walkedFocus(const Reference& window)
{
    const Clock::time_point deadline = Clock::now() + walkLimit;
    QList<Reference> level{window};
    while (!level.isEmpty() && Clock::now() < deadline) {
        const std::vector<Variant> states = askEach(level, "GetState", "(au)");
        QList<Reference> parents;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const States state(states[i]);
            if (state.has(ATSPI_STATE_FOCUSED)) {
                return level.at(i);
            }
            if (!state.has(ATSPI_STATE_MANAGES_DESCENDANTS)) {
                parents.append(level.at(i));
            }
        }
        level.clear();
        for (const Variant& reply : askEach(parents, "GetChildren", "(a(so))")) {
            level.append(childrenIn(reply));
        }
    }
    return std::nullopt;
}

// The focused element of the active window. AT-SPI has no direct question for it: the
// window's own search finds it where the toolkit offers one, else a walk over the window.
std::optional<Reference> focusedElement(const Reference& application)
{
    const std::optional<Reference> window = firstWindow(application, ATSPI_STATE_ACTIVE);
    if (!window) {
        return std::nullopt;
    }
    return implements(*window, collectionInterface) ? searchedFocus(*window) : walkedFocus(*window);
}

std::optional<QString> textRange(const Reference& element, gint32 start, gint32 end)
{
    return replyText(ask(element, textInterface, "GetText", g_variant_new("(ii)", start, end), "(s)"));
}

std::optional<QString> textContents(const Reference& element)
{
    if (!implements(element, textInterface)) {
        return std::nullopt;
    }
    const Variant count = property(element, textInterface, "CharacterCount", "i");
    if (!count) {
        return std::nullopt;
    }
    return textRange(element, 0, g_variant_get_int32(count.get()));
}

std::optional<QString> selectedText(const Reference& element)
{
    if (!implements(element, textInterface)) {
        return std::nullopt;
    }
    const Variant selections = ask(element, textInterface, "GetNSelections", nullptr, "(i)");
    gint32 count = 0;
    if (selections) {
        g_variant_get(selections.get(), "(i)", &count);
    }
    if (count <= 0) {
        return std::nullopt;
    }
    const Variant range = ask(element, textInterface, "GetSelection", g_variant_new("(i)", 0), "(ii)");
    if (!range) {
        return std::nullopt;
    }
    gint32 start = 0;
    gint32 end = 0;
    g_variant_get(range.get(), "(ii)", &start, &end);
    return textRange(element, start, end);
}

std::optional<double> currentValue(const Reference& element)
{
    if (!implements(element, valueInterface)) {
        return std::nullopt;
    }
    const Variant value = property(element, valueInterface, "CurrentValue", "d");
    return value ? std::optional(g_variant_get_double(value.get())) : std::nullopt;
}

std::optional<QRect> screenExtents(const Reference& element)
{
    if (!implements(element, componentInterface)) {
        return std::nullopt;
    }
    const Variant reply = ask(element, componentInterface, "GetExtents",
                              g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)), "((iiii))");
    if (!reply) {
        return std::nullopt;
    }
    gint32 x = 0;
    gint32 y = 0;
    gint32 width = 0;
    gint32 height = 0;
    g_variant_get(reply.get(), "((iiii))", &x, &y, &width, &height);
    return QRect(x, y, width, height);
}

std::optional<QString> objectAttribute(const Reference& element, const char* key)
{
    const Variant reply = ask(element, accessibleInterface, "GetAttributes", nullptr, "(a{ss})");
    if (!reply) {
        return std::nullopt;
    }
    const Variant attributes(g_variant_get_child_value(reply.get(), 0));
    const gchar* value = nullptr;
    if (!g_variant_lookup(attributes.get(), key, "&s", &value)) {
        return std::nullopt;
    }
    return QString::fromUtf8(value);
}

bool isPassword(const Reference& element)
{
    return roleOf(element) == ATSPI_ROLE_PASSWORD_TEXT;
}

std::optional<AccessibilityValue> read(const Reference& accessible, const QString& name)
{
    const auto text = [](std::optional<QString> value) -> std::optional<AccessibilityValue> {
        if (!value) {
            return std::nullopt;
        }
        return AccessibilityValue{*std::move(value)};
    };
    const auto element = [](const std::optional<Reference>& value) -> std::optional<AccessibilityValue> {
        if (!value) {
            return std::nullopt;
        }
        return AccessibilityValue{wrap(*value)};
    };
    if (name == u"AXRole") {
        return text(roleName(accessible));
    }
    if (name == u"AXSubrole") {
        return text(isPassword(accessible) ? std::optional(QStringLiteral("AXSecureTextField")) : std::nullopt);
    }
    if (name == u"AXTitle") {
        return text(nonEmpty(stringProperty(accessible, accessibleInterface, "Name")));
    }
    if (name == u"AXDescription") {
        return text(nonEmpty(stringProperty(accessible, accessibleInterface, "Description")));
    }
    if (name == u"AXRoleDescription") {
        return text(nonEmpty(replyText(ask(accessible, accessibleInterface, "GetLocalizedRoleName", nullptr, "(s)"))));
    }
    if (name == u"AXIdentifier") {
        return text(nonEmpty(stringProperty(accessible, accessibleInterface, "AccessibleId")));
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
        if (!implements(accessible, textInterface)) {
            return std::nullopt;
        }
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
        QList<Reference> showing = children(accessible);
        showing.removeIf([](const Reference& child) { return !States(child).has(ATSPI_STATE_SHOWING); });
        return AccessibilityValue{wrapAll(showing)};
    }
    if (name == u"AXContents") {
        return AccessibilityValue{AccessibilityValue::ElementList()};
    }
    return std::nullopt;
}

bool editableText(const Reference& element)
{
    return implements(element, editableTextInterface) && States(element).has(ATSPI_STATE_EDITABLE);
}

const Reference registryRoot{registryName, rootPath};

} // namespace

AtspiAccessibility::AtspiAccessibility(std::function<bool()> consentGranted)
    : m_consentGranted(std::move(consentGranted))
{}

bool AtspiAccessibility::trusted()
{
    return m_consentGranted && m_consentGranted();
}

bool AtspiAccessibility::registryAnswers()
{
    return AtspiThread::instance().call([] { return AtspiThread::instance().registryAnswers(); });
}

AccessibilityElement AtspiAccessibility::applicationElement(qint32 processIdentifier)
{
    return AtspiThread::instance().call([processIdentifier] {
        const Reference daemon{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
        for (const Reference& application : children(registryRoot)) {
            const Variant reply = ask(daemon, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                      g_variant_new("(s)", application.bus.c_str()), "(u)");
            guint32 process = 0;
            if (reply) {
                g_variant_get(reply.get(), "(u)", &process);
            }
            if (reply && qint32(process) == processIdentifier) {
                return wrap(application);
            }
        }
        return AccessibilityElement();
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
        const Reference& target = native(element);
        if (!implements(target, editableTextInterface)) {
            return false;
        }
        const Variant reply = ask(target, editableTextInterface, "SetTextContents",
                                  g_variant_new("(s)", text.toUtf8().constData()), "(b)");
        gboolean accepted = FALSE;
        if (reply) {
            g_variant_get(reply.get(), "(b)", &accepted);
        }
        return bool(accepted);
    });
}

} // namespace vesk
