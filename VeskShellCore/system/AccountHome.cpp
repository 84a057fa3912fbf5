#include "VeskShellCore/system/AccountHome.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vesk {

QString accountHomeFolder()
{
    // The reentrant lookup: the log writer resolves the home folder on its own thread.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : size_t(16384));
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr)
        return {};
    return QFile::decodeName(found->pw_dir);
}

QString defaultSupportFolder()
{
    return accountHomeFolder() + QStringLiteral("/Library/Application Support/Vesk");
}

} // namespace vesk
