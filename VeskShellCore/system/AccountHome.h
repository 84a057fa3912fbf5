#pragma once

#include <QString>

#include <functional>

namespace vesk {

// The current account's home folder from the account database, never from HOME: the
// assistant runtime finds our support files there whatever environment we were started in.
// Empty when the account has no entry.
QString accountHomeFolder();

// The home folder of the account named `user`; empty when there is no such account.
QString homeFolderOfUser(const QString& user);

// A path with its leading tilde expanded: "~" and "~/..." below `home`, "~user/..." below
// that account's home folder (`homeOfUser`); anything else, an unknown account included, is
// returned unchanged.
QString expandingTilde(const QString& path, const QString& home,
                       const std::function<QString(const QString&)>& homeOfUser = homeFolderOfUser);

// Whether `groupId` is the private group of the account `userId`, as Debian makes one for each
// account: the account's primary group, of the account's own name, with no other member, the
// primary group of no other account and the id of no other group entry. A file only that group
// may write is one only its owner may write; where every user has such a group the usual umask
// is 002. A database that cannot be read counts as a group shared.
bool isPrivateGroupOf(uint userId, uint groupId);

// "<home>/Library/Application Support/Vesk", the support folder the runtime shares with us.
QString defaultSupportFolder();

} // namespace vesk
