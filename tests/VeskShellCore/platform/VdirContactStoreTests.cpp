/*
 * Exercises VdirContactStore against a throwaway folder tree, with cards kept two folder levels
 * below the root (such as home/default/a.vcf). The tests check which files it reads and in what
 * order, how identifiers are matched to cards, and where new cards land. They also check that
 * rewrites keep untouched bytes, symbolic links and file modes, including through linked folders
 * and under concurrent saves. The fixture owns the temporary root and builds a fresh store over it
 * on each call, collecting the store's log lines so tests can assert on skipped items. Helpers
 * write small vCards and list every file as sorted relative paths, so the whole tree can be
 * compared at once.
 */
#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/platform/VCard.h"
#include "VeskShellCore/platform/VdirContactStore.h"
#include "tests/support/LinkSwitcher.h"
#include "tests/support/TestFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vesk;

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a missing copy
// shows up as a distinct value.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Builds a vCard 3.0 with CRLF line ends. An empty uid leaves out the UID line, so the store has
// to identify the card some other way. The fixed NOTE line gives rewrites a property they must
// carry through unchanged.
QByteArray card(const QString& uid, const QString& name)
{
    QByteArray bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (!uid.isEmpty())
        bytes += "UID:" + uid.toUtf8() + "\r\n";
    return bytes + "FN:" + name.toUtf8() + "\r\nNOTE:kept\r\nEND:VCARD\r\n";
}

class VdirContactStoreTest : public ::testing::Test {
protected:
    // Each call makes a new store over the same folder, so files written between calls are seen by
    // the next store. The logger lambda captures this, which is why logLines is mutable: it is
    // appended from a const method.
    VdirContactStore store() const
    {
        return VdirContactStore(dir.path(), [this](const QString& line) { logLines.append(line); });
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // The cards carry only FN, and the tests compare these names with the FN text each card was
    // written with.
    QStringList names(const QList<StoreContact>& contacts) const
    {
        QStringList found;
        for (const StoreContact& contact : contacts)
            found.append(contact.givenName);
        return found;
    }

    // Hidden is included so that dot-files and dot-folders such as .sync are listed. Sorting makes
    // the comparison independent of directory iteration order.
    QStringList files() const
    {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(dir.path()).relativeFilePath(it.next()));
        found.sort();
        return found;
    }

    QTemporaryDir dir;
    mutable QStringList logLines;
};

// Covers the reading order and what is left out: the stray card at the root level, the hidden file
// and the .txt file.
TEST_F(VdirContactStoreTest, ReadsFoldersThenFilesByName)
{
    writeTestFile(path(u"work/clients/b.vcf"_qs), card(u"u3"_qs, u"Three"_qs));
    writeTestFile(path(u"work/clients/a.vcf"_qs), card(u"u2"_qs, u"Two"_qs));
    writeTestFile(path(u"home/default/z.vcf"_qs), card(u"u1"_qs, u"One"_qs));
    writeTestFile(path(u"home/default/.hidden.vcf"_qs), card(u"h"_qs, u"Hidden"_qs));
    writeTestFile(path(u"home/default/notes.txt"_qs), card(u"t"_qs, u"Text"_qs));
    writeTestFile(path(u"home/default/broken.vcf"_qs), "BEGIN:VCARD\r\nFN:cut off");
    writeTestFile(path(u"home/default/no-uid.vcf"_qs), card(QString(), u"Plain"_qs));
    writeTestFile(path(u"stray.vcf"_qs), card(u"s"_qs, u"Stray"_qs));
    ASSERT_TRUE(QDir().mkpath(path(u"home/default/folder.vcf"_qs)));

    const QList<StoreContact> contacts = store().contacts();
    // Books come in folder-name order (home before work), then cards in file-name order within
    // each book: no-uid.vcf before z.vcf, and a.vcf before b.vcf.
    EXPECT_EQ(names(contacts), QStringList({u"Plain"_qs, u"One"_qs, u"Two"_qs, u"Three"_qs}));
    // A card without a UID is known by its file name without the .vcf suffix.
    EXPECT_EQ(contacts.first().identifier, u"no-uid"_qs);
    // Only the cut-off card and the folder named like a card are logged. The hidden file, the .txt
    // file and the root-level card are dropped without a line.
    EXPECT_EQ(logLines, QStringList({u"contact-store skipped an unreadable item broken.vcf in home/default"_qs,
                                     u"contact-store skipped an unreadable item folder.vcf in home/default"_qs}));
    EXPECT_EQ(store().contact(u"u2"_qs).givenName, u"Two"_qs);
    EXPECT_EQ(store().contact(u"no-uid"_qs).givenName, u"Plain"_qs);
}

// Each identifier must match a card the store read. "a" is a file name, but its card has UID u1,
// so it is not an identifier; u2 is unknown; and the path-like name must not reach outside.vcf.
TEST_F(VdirContactStoreTest, LooksIdentifiersUpAndNeverMakesThemIntoPaths)
{
    writeTestFile(path(u"home/default/a.vcf"_qs), card(u"u1"_qs, u"One"_qs));
    writeTestFile(path(u"outside.vcf"_qs), card(QString(), u"Outside"_qs));
    for (const QString& identifier : {u"../../outside"_qs, u"a"_qs, u"u2"_qs, u""_qs}) {
        try {
            store().updateContact(identifier, [](StoreContact& contact) {
                contact.phoneNumbers = {{std::nullopt, u"1"_qs}};
            });
            ADD_FAILURE() << "updated " << identifier.toStdString();
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), u"VeskContactStore"_qs);
            EXPECT_EQ(error.code(), VdirContactStore::noSuchContact);
        }
    }
    // No file appeared or went away, so no identifier was turned into a path to create.
    EXPECT_EQ(files(), QStringList({u"home/default/a.vcf"_qs, u"outside.vcf"_qs}));
}

// With no books at all, a new card goes under local/default, named by its UUID identifier.
TEST_F(VdirContactStoreTest, NewContactsGoToTheFirstAddressBookOrAMadeDefault)
{
    VdirContactStore empty = store();
    StoreContact contact = empty.newContact();
    EXPECT_FALSE(QUuid::fromString(contact.identifier).isNull());
    contact.givenName = u"New"_qs;
    empty.addContact(contact);
    const QString file = u"local/default/"_qs + contact.identifier + u".vcf"_qs;
    EXPECT_EQ(files(), QStringList{file});
    // Masking out the owner and user read/write bits leaves nothing, so the new file is readable
    // and writable by its owner alone.
    EXPECT_EQ(QFileInfo(path(file)).permissions()
                  & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    // The added contact reads back equal to what was saved.
    EXPECT_EQ(store().contact(contact.identifier), contact);

    // An identifier that is not one of ours names no file.
    writeTestFile(path(u"a/book/x.vcf"_qs), card(u"x"_qs, u"X"_qs));
    // Now a/book exists and sorts before local/default, so it is the first book and receives the
    // new card.
    StoreContact foreign = store().newContact();
    foreign.identifier = u"../../escape"_qs;
    store().addContact(foreign);
    const QStringList all = files();
    // The three files are the first UUID card, x.vcf and the new card; nothing was written outside
    // the tree.
    EXPECT_EQ(all.size(), 3);
    // The new card sits beside x.vcf in a/book, under a name that does not follow the path-like
    // identifier.
    EXPECT_EQ(QDir(path(u"a/book"_qs)).entryList(QDir::Files).size(), 2);
    // The identifier itself is kept in the card, so lookup by it still works.
    EXPECT_EQ(store().contact(u"../../escape"_qs).identifier, u"../../escape"_qs);
}

// Adding one email must insert only its line before END:VCARD. The UID, FN and NOTE lines and
// their order stay byte for byte. The label "work" becomes TYPE=WORK.
TEST_F(VdirContactStoreTest, UpdatesRewriteOnlyWhatChanged)
{
    const QByteArray original = card(u"u1"_qs, u"One"_qs);
    writeTestFile(path(u"home/default/a.vcf"_qs), original);
    const StoreContact saved = store().updateContact(u"u1"_qs, [](StoreContact& contact) {
        contact.emailAddresses.append({u"work"_qs, u"one@example.org"_qs});
    });
    EXPECT_EQ(saved.emailAddresses.size(), 1);
    QFile file(path(u"home/default/a.vcf"_qs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray expected = original;
    expected.replace("END:VCARD", "EMAIL;TYPE=WORK:one@example.org\r\nEND:VCARD");
    EXPECT_EQ(file.readAll(), expected);
}

// A name part another program wrote with a bare CR, which escaping cannot carry, stays as it
// is when another part of the name changes.
TEST_F(VdirContactStoreTest, ChangingOneNamePartKeepsTheOthersByteForByte)
{
    // N's middle part holds a bare CR, and its prefix holds an escaped comma. ORG's second and
    // third parts also carry bare CRs.
    const QByteArray head = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\n";
    writeTestFile(path(u"home/default/a.vcf"_qs),
                  head + "N:Doe;John;Mid\rdle;Dr.\\, med;\r\nFN:John Doe\r\nORG:Acme;Lab\rA;Floor\r2\r\nEND:VCARD\r\n");
    const StoreContact saved = store().updateContact(u"u1"_qs, [](StoreContact& contact) {
        EXPECT_EQ(contact.middleName, u"Mid\rdle"_qs);
        contact.givenName = u"Johnny"_qs;
        contact.organizationName = u"Acme Corp"_qs;
    });
    QFile file(path(u"home/default/a.vcf"_qs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Only N's second part changed; the CR-bearing middle part and the escaped comma in the prefix
    // come out exactly as read.
    EXPECT_TRUE(text.startsWith(head + "N:Doe;Johnny;Mid\rdle;Dr.\\, med;\r\nFN:")) << text.constData();
    // ORG's first part changed while the parts after it, with their CRs, stayed as written.
    EXPECT_TRUE(text.contains("\r\nORG:Acme Corp;Lab\rA;Floor\r2\r\n")) << text.constData();
    // Both a fresh read and the value returned by the update keep the bare CR in the middle name.
    EXPECT_EQ(store().contact(u"u1"_qs).middleName, u"Mid\rdle"_qs);
    EXPECT_EQ(saved.middleName, u"Mid\rdle"_qs);
}

// Three kinds of item: a plain file, a link to a hidden file inside the store, and a link to a
// file outside it. The first two are rewritten through; the outside one is refused with
// writeFailed. In every case the link stays a link and the mode bits stay as set.
TEST_F(VdirContactStoreTest, ARewriteKeepsALinkALinkAndTheModeOfTheFile)
{
    QTemporaryDir outside;
    const struct {
        const char* name;
        QString target; // where the item's bytes are; the item links there when not itself
        QFileDevice::Permissions mode;
        // Whether the save must succeed and its email reach the target.
        bool written;
    } cases[]{
        {"plain", path(u"home/default/plain.vcf"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, true},
        {"inside", path(u".sync/inside.vcf"_qs), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther, true},
        {"outside", outside.filePath(u"outside.vcf"_qs), QFile::ReadOwner | QFile::WriteOwner, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString item = path(u"home/default/"_qs + QLatin1String(c.name) + u".vcf"_qs);
        writeTestFile(c.target, card(QLatin1String(c.name), u"One"_qs));
        ASSERT_TRUE(QFile::setPermissions(c.target, c.mode));
        // Only items whose bytes live elsewhere are made into links.
        if (c.target != item) {
            ASSERT_TRUE(QFile::link(c.target, item));
        }
        const auto addMail = [](StoreContact& contact) { contact.emailAddresses.append({u"work"_qs, u"a@b.org"_qs}); };
        try {
            store().updateContact(QLatin1String(c.name), addMail);
            EXPECT_TRUE(c.written);
        } catch (const PlatformError& error) {
            EXPECT_FALSE(c.written);
            EXPECT_EQ(error.code(), VdirContactStore::writeFailed);
        }
        // Written or refused, the item is still a link exactly when it started as one, so the
        // store writes through the link instead of replacing it with a file.
        EXPECT_EQ(QFileInfo(item).isSymLink(), c.target != item);
        QFile file(c.target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().contains("a@b.org"), c.written);
        // Owner, group and others; the "user" bits only repeat the owner's for the file's owner.
        EXPECT_EQ(QFile::permissions(c.target) & 0x7077, c.mode);
    }
}

// A sync tool may keep the contacts elsewhere and the user link them in: the whole root, or
// one address book. Saves go through the links into the real folders, and the links stay.
TEST_F(VdirContactStoreTest, SavesGoThroughFoldersTheUserLinkedElsewhere)
{
    // Runs once with only the address book linked in and once with the whole root linked.
    for (const bool linkedRoot : {false, true}) {
        SCOPED_TRACE(linkedRoot ? "root" : "address book");
        QTemporaryDir elsewhere;
        QTemporaryDir parent;
        const QString root = parent.filePath(u"contacts"_qs);
        // With a linked root, elsewhere stands for the whole store, so the book is home/default
        // inside it. With a linked book, elsewhere is the book itself.
        const QString book = linkedRoot ? elsewhere.filePath(u"home/default"_qs) : elsewhere.path();
        writeTestFile(book + u"/a.vcf"_qs, card(u"u1"_qs, u"One"_qs));
        if (linkedRoot) {
            ASSERT_TRUE(QFile::link(elsewhere.path(), root));
        } else {
            ASSERT_TRUE(QDir().mkpath(root + u"/home"_qs));
            ASSERT_TRUE(QFile::link(elsewhere.path(), root + u"/home/default"_qs));
        }
        VdirContactStore linked(root, [](const QString&) {});
        linked.updateContact(u"u1"_qs, [](StoreContact& contact) { contact.familyName = u"Changed"_qs; });
        StoreContact added = linked.newContact();
        added.givenName = u"Two"_qs;
        linked.addContact(added);

        EXPECT_EQ(linked.contact(u"u1"_qs).familyName, u"Changed"_qs);
        // The new card lands in the real folder behind the link.
        EXPECT_TRUE(QFile::exists(book + u'/' + added.identifier + u".vcf"_qs));
        // The link the user made is still a link after both saves.
        EXPECT_TRUE(QFileInfo(linkedRoot ? root : root + u"/home/default"_qs).isSymLink());
    }
}

// A sync tool publishes each new copy of an address book by renaming a link over the old one,
// while saves run. Each save locks, reads and writes one copy, so every acknowledged save stays
// in the copy it went to, and no save carries one copy's card into the other.
TEST_F(VdirContactStoreTest, SavesWhileTheBooksLinkIsSwitchedEachStayInTheCopyTheyWentTo)
{
    // Both copies start with the same card, so a save into either copy finds mira.
    const QStringList copies{path(u"sync/copy-a"_qs), path(u"sync/copy-b"_qs)};
    for (const QString& copy : copies)
        writeTestFile(copy + u"/mira.vcf"_qs, card(u"mira"_qs, u"Mira"_qs));
    const QString root = path(u"contacts"_qs);
    ASSERT_TRUE(QDir().mkpath(root + u"/home"_qs));
    // 16 writers of 20 saves give 320 phone numbers. Each is unique by writer and save index, for
    // example "+1 555 3 7".
    constexpr int writers = 16;
    constexpr int savesEach = 20;
    std::mutex guard;
    QStringList acknowledged;
    QStringList failures;
    {
        // The switcher's scope closes before the copies are read, so the checks below run after it
        // has been destroyed.
        const vesk::testing::LinkSwitcher switcher(root + u"/home/default"_qs, copies);
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&, writer] {
                // Each thread has its own store over the same root, so no in-process object is
                // shared between saves.
                VdirContactStore store(root, [](const QString&) {});
                for (int save = 0; save < savesEach; ++save) {
                    const QString phone = QStringLiteral("+1 555 %1 %2").arg(writer).arg(save);
                    try {
                        store.updateContact(u"mira"_qs, [&](StoreContact& contact) {
                            contact.phoneNumbers.append({std::nullopt, phone});
                        });
                        // guard serialises the two shared lists across threads.
                        const std::lock_guard lock(guard);
                        acknowledged.append(phone);
                    } catch (const Error& error) {
                        const std::lock_guard lock(guard);
                        failures.append(error.description());
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_GT(switcher.switches(), 0);
        EXPECT_FALSE(switcher.failed());
    }
    // Every one of the 320 saves must have been acknowledged.
    EXPECT_EQ(acknowledged.size(), writers * savesEach) << failures.join(u'\n').toStdString();
    QSet<QString> kept;
    // Phone numbers from both copies are pooled, because a save may have gone to either one.
    for (const QString& copy : copies) {
        const std::optional<VCard> saved = VCard::parse(contents(copy + u"/mira.vcf"_qs));
        ASSERT_TRUE(saved.has_value()) << copy.toStdString();
        for (const LabeledValue<QString>& phone : saved->contact(QString()).phoneNumbers)
            kept.insert(phone.value);
    }
    QStringList lost;
    // A save counts as lost when its number is in neither copy.
    for (const QString& phone : acknowledged) {
        if (!kept.contains(phone))
            lost.append(phone);
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " acknowledged saves lost: " << lost.join(u", "_qs).toStdString();
}

// A sync tool may keep each item of a book it publishes through a link as a link to a file of its
// own inside that book. Such an item is saved where it links, while that place is inside the
// book as it really is or inside the store; a link that leaves both is refused, and the link
// stays a link.
TEST_F(VdirContactStoreTest, AnItemLinkInALinkedBookIsJudgedByWhereTheBookReallyIs)
{
    QTemporaryDir outside;
    const QString root = path(u"contacts"_qs);
    const QString book = path(u"sync/book"_qs);
    ASSERT_TRUE(QDir().mkpath(root + u"/home"_qs));
    ASSERT_TRUE(QDir().mkpath(book));
    // home/default points at sync/book, so the book's real place is outside the store root.
    ASSERT_TRUE(QFile::link(book, root + u"/home/default"_qs));
    const struct {
        const char* name;
        QString target; // where the item's bytes are
        QString link;   // what the item's link says
        bool written;
    } cases[]{
        {"relative", book + u"/.data/relative.vcf"_qs, u".data/relative.vcf"_qs, true},
        {"absolute", book + u"/.data/absolute.vcf"_qs, book + u"/.data/absolute.vcf"_qs, true},
        {"store", root + u"/.data/store.vcf"_qs, root + u"/.data/store.vcf"_qs, true},
        {"sibling", path(u"sync/other/sibling.vcf"_qs), u"../other/sibling.vcf"_qs, false},
        {"outside", outside.filePath(u"outside.vcf"_qs), outside.filePath(u"outside.vcf"_qs), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString item = book + u'/' + QLatin1String(c.name) + u".vcf"_qs;
        writeTestFile(c.target, card(QLatin1String(c.name), u"One"_qs));
        ASSERT_TRUE(QFile::setPermissions(c.target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // ::symlink stores the link text exactly as written, so the relative cases stay relative.
        ASSERT_EQ(::symlink(QFile::encodeName(c.link).constData(), QFile::encodeName(item).constData()), 0);
        VdirContactStore linked(root, [](const QString&) {});
        try {
            linked.updateContact(QLatin1String(c.name), [](StoreContact& contact) {
                contact.emailAddresses.append({u"work"_qs, u"a@b.org"_qs});
            });
            EXPECT_TRUE(c.written);
        } catch (const PlatformError& error) {
            EXPECT_FALSE(c.written) << error.description().toStdString();
            EXPECT_EQ(error.code(), VdirContactStore::writeFailed);
            // A refusal names the item and gives this exact message.
            EXPECT_EQ(error.description(),
                      u"The item "_qs + QLatin1String(c.name) + u".vcf links to a place outside the store."_qs);
        }
        EXPECT_TRUE(QFileInfo(item).isSymLink());
        EXPECT_EQ(contents(c.target).contains("a@b.org"), c.written);
        // The target's mode is the same whether it was rewritten or left alone.
        EXPECT_EQ(QFile::permissions(c.target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
}

// XDG_DATA_HOME gets vesk/contacts appended, and its trailing slash does not double up.
// VESK_CONTACTS_DIR, once set, wins and is used trimmed of spaces and its trailing slash.
TEST_F(VdirContactStoreTest, RootFromTheEnvironment)
{
    QProcessEnvironment environment;
    environment.insert(u"XDG_DATA_HOME"_qs, u"/data/home/"_qs);
    EXPECT_EQ(VdirContactStore::defaultRoot(environment), u"/data/home/vesk/contacts"_qs);
    environment.insert(u"VESK_CONTACTS_DIR"_qs, u" /sync/cards/ "_qs);
    EXPECT_EQ(VdirContactStore::defaultRoot(environment), u"/sync/cards"_qs);
}

} // namespace
