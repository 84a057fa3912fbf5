#include "VeskShellCore/system/AccountHome.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

// One entry of the account or group database, through a reentrant lookup (the log writer
// resolves the home folder on its own thread), growing the buffer for as long as it is short.
// Null when there is no such entry.
template <class Entry, class LookUp>
Entry* lookUpEntry(Entry& entry, std::vector<char>& buffer, int sizeQuery, LookUp lookUp)
{
    const long suggested = ::sysconf(sizeQuery);
    buffer.resize(suggested > 0 ? size_t(suggested) : size_t(16384));
    Entry* found = nullptr;
    while (lookUp(&entry, buffer, &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found;
}

// Calls `use` with every entry of the account or group database, through its enumeration
// (which only one caller at a time may walk: the locator, once at start). False when the walk
// failed before its end.
template <class Entry, class Next, class Use>
bool everyEntry(int sizeQuery, void (*open)(), Next next, void (*close)(), Use use)
{
    const long suggested = ::sysconf(sizeQuery);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    open();
    Entry entry{};
    Entry* found = nullptr;
    int error = 0;
    while ((error = next(&entry, buffer.data(), buffer.size(), &found)) == 0 || error == ERANGE) {
        if (error == ERANGE)
            buffer.resize(buffer.size() * 2);
        else
            use(*found);
    }
    close();
    return error == ENOENT;
}

template <class LookUp>
QString homeFolder(LookUp lookUp)
{
    passwd entry{};
    std::vector<char> buffer;
    const passwd* found = lookUpEntry(entry, buffer, _SC_GETPW_R_SIZE_MAX, lookUp);
    if (found == nullptr || found->pw_dir == nullptr)
        return {};
    return QFile::decodeName(found->pw_dir);
}

} // namespace

QString accountHomeFolder()
{
    return homeFolder([](passwd* entry, std::vector<char>& buffer, passwd** found) {
        return ::getpwuid_r(::getuid(), entry, buffer.data(), buffer.size(), found);
    });
}

QString homeFolderOfUser(const QString& user)
{
    const QByteArray name = QFile::encodeName(user);
    if (name.isEmpty() || name.contains('\0'))
        return {};
    return homeFolder([&name](passwd* entry, std::vector<char>& buffer, passwd** found) {
        return ::getpwnam_r(name.constData(), entry, buffer.data(), buffer.size(), found);
    });
}

bool isPrivateGroupOf(uint userId, uint groupId)
{
    passwd account{};
    std::vector<char> accountBuffer;
    const passwd* user = lookUpEntry(account, accountBuffer, _SC_GETPW_R_SIZE_MAX,
                                     [userId](passwd* entry, std::vector<char>& buffer, passwd** found) {
                                         return ::getpwuid_r(userId, entry, buffer.data(), buffer.size(), found);
                                     });
    if (user == nullptr || user->pw_gid != groupId || user->pw_name == nullptr)
        return false;
    // Every account and every group entry is looked at: another account whose primary group
    // this is, or a second entry of the same id with members of its own, can write what the
    // group may. A database that cannot be read to its end proves nothing.
    bool alone = true;
    const bool accountsRead = everyEntry<passwd>(
        _SC_GETPW_R_SIZE_MAX, ::setpwent, ::getpwent_r, ::endpwent, [&](const passwd& other) {
            alone = alone && (other.pw_gid != groupId || other.pw_uid == userId);
        });
    int entries = 0;
    const bool groupsRead
        = everyEntry<group>(_SC_GETGR_R_SIZE_MAX, ::setgrent, ::getgrent_r, ::endgrent, [&](const group& entry) {
              if (entry.gr_gid != groupId)
                  return;
              ++entries;
              alone = alone && entry.gr_name != nullptr && std::strcmp(entry.gr_name, user->pw_name) == 0;
              for (char** member = entry.gr_mem; member && *member; ++member)
                  alone = alone && std::strcmp(*member, user->pw_name) == 0;
          });
    return accountsRead && groupsRead && alone && entries == 1;
}

QString expandingTilde(const QString& path, const QString& home,
                       const std::function<QString(const QString&)>& homeOfUser)
{
    if (!path.startsWith(u'~'))
        return path;
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    const QString base = user.isEmpty() ? home : homeOfUser(user);
    if (base.isEmpty())
        return path;
    // "~/x" below the root folder is "/x", not "//x".
    return base.endsWith(u'/') && !rest.isEmpty() ? base.chopped(1) + rest : base + rest;
}

QString defaultSupportFolder()
{
    return accountHomeFolder() + QStringLiteral("/Library/Application Support/Vesk");
}

} // namespace vesk
