/*
 * Serves contacts from a shared Contents under its mutex, so every store over one Contents sees
 * the same list. While a failure is set, listing, adding and updating throw it, but single lookups
 * and newContact do not. An unknown identifier raises error 200 in this store's domain.
 */
#include "tests/support/InMemoryContactStore.h"

namespace vesk::testing {

namespace {

PlatformError noSuchContact()
{
    return PlatformError(QString::fromLatin1(InMemoryContactStore::errorDomain), 200,
                         QStringLiteral("The contact does not exist."));
}

} // namespace

QList<StoreContact> InMemoryContactStore::contacts() const
{
    const std::lock_guard guard(m_contents->lock);
    if (m_contents->failure)
        throw *m_contents->failure;
    return m_contents->contacts;
}

StoreContact InMemoryContactStore::contact(const QString& identifier) const
{
    const std::lock_guard guard(m_contents->lock);
    for (const StoreContact& contact : m_contents->contacts) {
        if (contact.identifier == identifier)
            return contact;
    }
    throw noSuchContact();
}

StoreContact InMemoryContactStore::newContact() const
{
    const std::lock_guard guard(m_contents->lock);
    StoreContact contact;
    // This only reserves an identifier. The contact is not stored until addContact, and writes
    // counts only adds and updates.
    contact.identifier = QStringLiteral("new-%1").arg(m_contents->nextIdentifier++);
    return contact;
}

void InMemoryContactStore::addContact(const StoreContact& contact)
{
    const std::lock_guard guard(m_contents->lock);
    if (m_contents->failure)
        throw *m_contents->failure;
    m_contents->contacts.append(contact);
    ++m_contents->writes;
}

StoreContact InMemoryContactStore::updateContact(const QString& identifier,
                                                 const std::function<void(StoreContact&)>& change)
{
    const std::lock_guard guard(m_contents->lock);
    if (m_contents->failure)
        throw *m_contents->failure;
    for (StoreContact& stored : m_contents->contacts) {
        if (stored.identifier == identifier) {
            // change runs under the non-recursive lock on the stored contact itself, so it must
            // not call into any store over the same Contents.
            change(stored);
            ++m_contents->writes;
            return stored;
        }
    }
    throw noSuchContact();
}

} // namespace vesk::testing
