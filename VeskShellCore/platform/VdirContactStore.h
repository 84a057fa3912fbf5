#pragma once

#include "VeskShellCore/platform/ContactStore.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// Contacts kept as vCard files in the folder layout CardDAV sync tools write:
// <root>/<account>/<address book>/<item>.vcf, one contact per file (cards linked across
// accounts are not unified). Everything is read afresh on every call and in a fixed order
// (folders, then files, by name). Contacts are found by their UID, never by a file name made
// from one; a card without a UID goes by its file's name without ".vcf". A file that does not
// parse, or is not (a link to) a regular file of at most personalDataItemLimit, is skipped and
// logged. New contacts go to the first address book ("local/default", made when there is
// none), in "<UID>.vcf"; writes are atomic and keep every line that did not change, and every
// writer holds a lock on the address book from its read to its write, in every process, and
// reads and writes through the address book's folder as it locked it.
class VdirContactStore final : public ContactStore {
public:
    static constexpr const char* errorDomain = "VeskContactStore";
    // Error codes of the store.
    enum Failure : qint64 { unreadableRoot = 1, noSuchContact = 2, writeFailed = 3 };

    using Log = std::function<void(const QString&)>;

    explicit VdirContactStore(QString root, Log log = defaultLog());

    // VESK_CONTACTS_DIR when set, else the data home's "vesk/contacts".
    static QString defaultRoot(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    static Log defaultLog();

    QList<StoreContact> contacts() const override;
    StoreContact contact(const QString& identifier) const override;
    StoreContact newContact() const override;
    void addContact(const StoreContact& contact) override;
    StoreContact updateContact(const QString& identifier, const std::function<void(StoreContact&)>& change) override;

private:
    struct Item;
    QStringList addressBooks() const;
    // The item `name` of the address book from `bytes`, its file's (absent when that could not
    // be read); absent, and logged, when it cannot be read.
    std::optional<Item> itemOf(const QString& book, const QString& name, const std::optional<QByteArray>& bytes) const;
    // Hands every readable item to `visit` in the store's order until it returns false.
    void visitItems(const std::function<bool(Item&)>& visit) const;
    std::optional<Item> find(const QString& identifier) const;

    QString m_root;
    Log m_log;
};

} // namespace vesk
