#include "VeskShellCore/system/AccountHome.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

// The home folder of the account `lookUp` finds, through a reentrant lookup: the log writer
// resolves the home folder on its own thread.
template <class LookUp>
QString homeFolder(LookUp lookUp)
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    passwd entry{};
    passwd* found = nullptr;
    while (lookUp(&entry, buffer, &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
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
