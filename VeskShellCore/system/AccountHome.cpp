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
    group entry{};
    std::vector<char> groupBuffer;
    const group* found = lookUpEntry(entry, groupBuffer, _SC_GETGR_R_SIZE_MAX,
                                     [groupId](group* entry, std::vector<char>& buffer, group** found) {
                                         return ::getgrgid_r(groupId, entry, buffer.data(), buffer.size(), found);
                                     });
    if (found == nullptr || found->gr_name == nullptr || std::strcmp(found->gr_name, user->pw_name) != 0)
        return false;
    for (char** member = found->gr_mem; member && *member; ++member) {
        if (std::strcmp(*member, user->pw_name) != 0)
            return false;
    }
    return true;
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
