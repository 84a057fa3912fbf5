// libsecret's headers use identifiers that Qt defines as macros unless QT_NO_KEYWORDS is set;
// they come first all the same so the order never matters.
#include "VeskShellCore/platform/SecretServiceKeychain.h"

#include <condition_variable>
#include <libsecret/secret.h>
#include <mutex>
#include <thread>

namespace vesk {

namespace {

const SecretSchema& genericPasswordSchema()
{
    // Items are matched by service and account alone, whoever stored them, as keychain
    // generic passwords are.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "ai.velbrin.vesk.GenericPassword";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// The attribute table of one (service, account) pair, or of a whole service when there is no
// account; owns the UTF-8 texts it points at.
class ItemAttributes {
public:
    ItemAttributes(const QString& service, const std::optional<QString>& account)
        : m_service(service.toUtf8()),
          m_account(account.value_or(QString()).toUtf8()),
          m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(m_table, const_cast<char*>("service"), m_service.data());
        if (account)
            g_hash_table_insert(m_table, const_cast<char*>("account"), m_account.data());
    }
    ~ItemAttributes() { g_hash_table_unref(m_table); }
    ItemAttributes(const ItemAttributes&) = delete;
    ItemAttributes& operator=(const ItemAttributes&) = delete;

    GHashTable* table() const { return m_table; }
    const char* service() const { return m_service.constData(); }

private:
    QByteArray m_service;
    QByteArray m_account;
    GHashTable* m_table;
};

struct ErrorGuard {
    GError* error = nullptr;
    ~ErrorGuard()
    {
        if (error)
            g_error_free(error);
    }
};

qint32 statusOf(const GError* error)
{
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_NO_SUCH_OBJECT: return keychainStatus::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return keychainStatus::duplicateItem;
        case SECRET_ERROR_IS_LOCKED: return keychainStatus::interactionNotAllowed;
        default: return keychainStatus::internalComponent;
        }
    }
    // A missing or silent bus, a service that is not running, and our own deadline alike.
    return keychainStatus::notAvailable;
}

// Attributes travel as C strings, so a NUL would cut "alice\0x" down to "alice" and reach
// another account's item.
bool usableNames(const QString& service, const QString& account)
{
    return !service.contains(QChar(0)) && !account.contains(QChar(0));
}

bool usableItem(const QString& service, const QString& account, const QByteArray& data)
{
    return usableNames(service, account) && data.size() <= maximumKeychainSecretSize;
}

SecretValue* textValue(const QByteArray& data)
{
    return secret_value_new(data.constData(), data.size(), "text/plain");
}

// Runs one libsecret call with a cancellable that a watchdog cancels when the reply
// timeout passes; libsecret then fails the call with a cancellation error.
template <class Call>
auto withDeadline(std::chrono::milliseconds timeout, Call call)
{
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, timeout, [&] { return done; }))
            g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

// Removes every item that matches the attributes.
qint32 clearItems(const ItemAttributes& attributes, std::chrono::milliseconds timeout)
{
    return withDeadline(timeout, [&](GCancellable* cancellable) {
        ErrorGuard guard;
        const gboolean removed
            = secret_password_clearv_sync(&genericPasswordSchema(), attributes.table(), cancellable, &guard.error);
        if (guard.error)
            return statusOf(guard.error);
        return removed ? keychainStatus::success : keychainStatus::itemNotFound;
    });
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds replyTimeout) : m_replyTimeout(replyTimeout) {}

qint32 SecretServiceKeychain::updateItems(const QString& service, const QString& account, const QByteArray& data)
{
    if (!usableItem(service, account, data))
        return keychainStatus::parameterError;
    const ItemAttributes attributes(service, account);
    return withDeadline(m_replyTimeout, [&](GCancellable* cancellable) {
        ErrorGuard guard;
        GList* items = secret_service_search_sync(
            nullptr, &genericPasswordSchema(), attributes.table(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), cancellable, &guard.error);
        if (guard.error)
            return statusOf(guard.error);
        if (!items)
            return keychainStatus::itemNotFound;
        SecretValue* value = textValue(data);
        qint32 status = keychainStatus::success;
        for (GList* item = items; item && status == keychainStatus::success; item = item->next) {
            if (!secret_item_set_secret_sync(SECRET_ITEM(item->data), value, cancellable, &guard.error))
                status = guard.error ? statusOf(guard.error) : keychainStatus::internalComponent;
        }
        secret_value_unref(value);
        g_list_free_full(items, g_object_unref);
        return status;
    });
}

qint32 SecretServiceKeychain::addItem(const QString& service, const QString& account, const QByteArray& data)
{
    if (!usableItem(service, account, data))
        return keychainStatus::parameterError;
    const ItemAttributes attributes(service, account);
    return withDeadline(m_replyTimeout, [&](GCancellable* cancellable) {
        ErrorGuard guard;
        SecretValue* value = textValue(data);
        // The Secret Service requires a label; the service name is what the keychain shows
        // for a generic password that was given none.
        const gboolean stored = secret_password_storev_binary_sync(&genericPasswordSchema(), attributes.table(),
                                                                   SECRET_COLLECTION_DEFAULT, attributes.service(),
                                                                   value, cancellable, &guard.error);
        secret_value_unref(value);
        if (stored)
            return keychainStatus::success;
        return guard.error ? statusOf(guard.error) : keychainStatus::internalComponent;
    });
}

KeychainBackend::CopyResult SecretServiceKeychain::copyItemData(const QString& service, const QString& account)
{
    if (!usableNames(service, account))
        return CopyResult{keychainStatus::parameterError, std::nullopt};
    const ItemAttributes attributes(service, account);
    return withDeadline(m_replyTimeout, [&](GCancellable* cancellable) {
        ErrorGuard guard;
        SecretValue* value = secret_password_lookupv_binary_sync(&genericPasswordSchema(), attributes.table(),
                                                                 cancellable, &guard.error);
        if (guard.error)
            return CopyResult{statusOf(guard.error), std::nullopt};
        if (!value)
            return CopyResult{keychainStatus::itemNotFound, std::nullopt};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        CopyResult result{keychainStatus::success, QByteArray(bytes, static_cast<qsizetype>(length))};
        secret_value_unref(value);
        return result;
    });
}

qint32 SecretServiceKeychain::deleteItems(const QString& service, const QString& account)
{
    if (!usableNames(service, account))
        return keychainStatus::parameterError;
    return clearItems(ItemAttributes(service, account), m_replyTimeout);
}

qint32 SecretServiceKeychain::deleteServiceItems(const QString& service)
{
    if (!usableNames(service, QString()))
        return keychainStatus::parameterError;
    return clearItems(ItemAttributes(service, std::nullopt), m_replyTimeout);
}

qint32 SecretServiceKeychain::findItem(const QString& service, const QString& account)
{
    if (!usableNames(service, account))
        return keychainStatus::parameterError;
    const ItemAttributes attributes(service, account);
    return withDeadline(m_replyTimeout, [&](GCancellable* cancellable) {
        ErrorGuard guard;
        // Neither unlocks nor loads secrets: the attributes alone say whether it is there.
        GList* items = secret_service_search_sync(nullptr, &genericPasswordSchema(), attributes.table(),
                                                  SECRET_SEARCH_NONE, cancellable, &guard.error);
        if (guard.error)
            return statusOf(guard.error);
        const qint32 status = items ? keychainStatus::success : keychainStatus::itemNotFound;
        g_list_free_full(items, g_object_unref);
        return status;
    });
}

} // namespace vesk
