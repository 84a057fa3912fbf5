/*
 * Implements the vCard contact store over a root of account folders, each holding address-book
 * folders. addressBooks lists the book paths. visitItems reads and parses each .vcf file of each
 * book through itemOf and hands the result to a callback that can stop the walk; find, contacts
 * and contact are built on that walk. addContact and updateContact write under a FileLock on the
 * book folder, using the lock's descriptor both for the existence check or re-read and for the
 * atomic write. Errors from the file helpers are turned into PlatformErrors of this store's
 * domain.
 */
#include "VeskShellCore/platform/VdirContactStore.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/platform/PersonalDataItem.h"
#include "VeskShellCore/platform/PersonalDataRoot.h"
#include "VeskShellCore/platform/VCard.h"
#include "VeskShellCore/system/AtomicFile.h"
#include "VeskShellCore/system/FileLock.h"
#include "VeskShellCore/system/ShellDebugLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

namespace vesk {

namespace {

// The address book new contacts go to when the root has none.
constexpr const char* implicitAddressBook = "local/default";

// Tags the failure code and message with the store's error domain, so callers can tell this
// store's errors from others by domain and code.
PlatformError storeError(VdirContactStore::Failure failure, const QString& description)
{
    return PlatformError(QString::fromLatin1(VdirContactStore::errorDomain), failure, description);
}

} // namespace

// One parsed contact file: its full path, the parsed card kept so a rewrite can start from it, and
// the contact read from it.
struct VdirContactStore::Item {
    QString path;
    VCard card;
    StoreContact contact;
};

// The root is cleaned so that joins with '/' and the relativeFilePath in log messages carry no
// doubled or trailing separators.
VdirContactStore::VdirContactStore(QString root, Log log)
    : m_root(QDir::cleanPath(std::move(root))), m_log(std::move(log))
{}

QString VdirContactStore::defaultRoot(const QProcessEnvironment& environment)
{
    return personalDataRoot(environment, QStringLiteral("VESK_CONTACTS_DIR"), QStringLiteral("contacts"));
}

VdirContactStore::Log VdirContactStore::defaultLog()
{
    return [](const QString& message) { ShellDebugLogger::log(message); };
}

// A missing root is not an error and yields no books, so a fresh install reads as empty. A root
// that exists but is not a readable folder throws unreadableRoot. Books are the second level: root
// R with account 'a' holding 'x' and 'y' gives R/a/x and R/a/y.
QStringList VdirContactStore::addressBooks() const
{
    const QFileInfo root(m_root);
    if (!root.exists())
        return {};
    if (!root.isDir() || !root.isReadable())
        throw storeError(unreadableRoot, QStringLiteral("The contacts folder cannot be read."));
    QStringList books;
    for (const QString& account : personalDataFolders(m_root)) {
        for (const QString& book : personalDataFolders(m_root + u'/' + account))
            books.append(m_root + u'/' + account + u'/' + book);
    }
    return books;
}

std::optional<VdirContactStore::Item> VdirContactStore::itemOf(const QString& book, const QString& name,
                                                               const std::optional<QByteArray>& bytes) const
{
    // Bytes that could not be read and bytes that fail to parse are treated alike: both are logged
    // with the file name and the book's path relative to the root, then dropped.
    std::optional<VCard> card = bytes ? VCard::parse(*bytes) : std::nullopt;
    if (!card) {
        m_log(QStringLiteral("contact-store skipped an unreadable item %1 in %2")
                  .arg(name, QDir(m_root).relativeFilePath(book)));
        return std::nullopt;
    }
    // The file name minus its four-character '.vcf' suffix is handed to the card, so 'abc.vcf'
    // gives 'abc'.
    return Item{book + u'/' + name, *card, card->contact(name.chopped(4))};
}

void VdirContactStore::visitItems(const std::function<bool(Item&)>& visit) const
{
    for (const QString& book : addressBooks()) {
        for (const QString& name : personalDataItemNames(book, QStringLiteral(".vcf"))) {
            std::optional<Item> item = itemOf(book, name, readPersonalDataItem(book + u'/' + name));
            // Unreadable items are skipped without calling visit. A false from visit ends the
            // whole walk, across the remaining books too.
            if (item && !visit(*item))
                return;
        }
    }
}

std::optional<VdirContactStore::Item> VdirContactStore::find(const QString& identifier) const
{
    std::optional<Item> found;
    // Stops at the first match in walk order, so with duplicate UIDs the earliest file wins. The
    // item is moved out because the walk discards it afterwards.
    visitItems([&](Item& item) {
        if (item.contact.identifier != identifier)
            return true;
        found = std::move(item);
        return false;
    });
    return found;
}

QList<StoreContact> VdirContactStore::contacts() const
{
    QList<StoreContact> found;
    visitItems([&](Item& item) {
        // Moving is fine here, since visitItems drops the item once visit returns.
        found.append(std::move(item.contact));
        return true;
    });
    return found;
}

StoreContact VdirContactStore::contact(const QString& identifier) const
{
    std::optional<Item> item = find(identifier);
    if (!item)
        throw storeError(noSuchContact, QStringLiteral("The contact no longer exists."));
    return item->contact;
}

StoreContact VdirContactStore::newContact() const
{
    StoreContact contact;
    // The brace-less form is exactly what addContact accepts as a file name, so contacts made here
    // are stored as '<uuid>.vcf'.
    contact.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return contact;
}

void VdirContactStore::addContact(const StoreContact& contact)
{
    const QStringList books = addressBooks();
    // With no books at all, R/local/default is used and created below; otherwise the first book in
    // list order is used.
    const QString book = books.isEmpty() ? m_root + u'/' + QLatin1String(implicitAddressBook) : books.first();
    // The file is named after the identifier only when that is one of our own UUIDs.
    const QUuid uuid = QUuid::fromString(contact.identifier);
    // Any identifier not equal to a QUuid's brace-less lowercase text gets a fresh random file
    // name. For example, a braced or upper-case UUID, or free text, is renamed this way, so a file
    // name is never built from outside text.
    const QString fileName = uuid.isNull() || uuid.toString(QUuid::WithoutBraces) != contact.identifier
                                 ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                 : contact.identifier;
    const QString name = fileName + QStringLiteral(".vcf");
    try {
        // Created before locking so the lock has a folder to take. Mode 0700 limits it to the
        // owning user.
        makeFolder(book, 0700);
        const FileLock lock(book, FileLock::Links::follow);
        struct stat status {};
        // Checked relative to the locked folder and without following links, so even a dangling
        // link of that name counts as taken and is never overwritten.
        if (::fstatat(lock.descriptor(), QFile::encodeName(name).constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            throw Error(QStringLiteral("A contact file of that name already exists."));
        writeFileAtomically(lock.descriptor(), QFile::encodeName(name), VCard::create(contact), 0600);
    } catch (const Error& error) {
        throw storeError(writeFailed, error.description());
    }
}

StoreContact VdirContactStore::updateContact(const QString& identifier,
                                             const std::function<void(StoreContact&)>& change)
{
    // This unlocked lookup only finds which file to lock; the result is checked again under the
    // lock.
    const std::optional<Item> located = find(identifier);
    if (!located)
        throw storeError(noSuchContact, QStringLiteral("The contact no longer exists."));
    const QFileInfo where(located->path);
    try {
        const FileLock lock(where.path(), FileLock::Links::follow);
        // Read again under the lock, another writer may have saved the card since, and through
        // the folder locked: a sync tool may point the book's link at a new copy meanwhile.
        const PersonalDataItemFile file(lock.descriptor(), where.fileName(), m_root);
        const std::optional<Item> item = itemOf(where.path(), where.fileName(), file.read());
        // The re-read may find the file gone, unreadable, or now holding another UID; each of
        // these reports noSuchContact instead of writing over it.
        if (!item || item->contact.identifier != identifier)
            throw storeError(noSuchContact, QStringLiteral("The contact no longer exists."));
        StoreContact changed = item->contact;
        change(changed);
        // The card gets both the contact as read and as changed. The result is written through the
        // same locked-folder handle it was read from.
        file.write(item->card.updated(item->contact, changed));
        return changed;
    } catch (const PlatformError&) {
        throw;
    } catch (const Error& error) {
        throw storeError(writeFailed, error.description());
    }
}

} // namespace vesk
