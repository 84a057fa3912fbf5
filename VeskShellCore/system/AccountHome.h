#pragma once

#include <QString>

namespace vesk {

// The current account's home folder from the account database, never from HOME: the
// assistant runtime finds our support files there whatever environment we were started in.
// Empty when the account has no entry.
QString accountHomeFolder();

// "<home>/Library/Application Support/Vesk", the support folder the runtime shares with us.
QString defaultSupportFolder();

} // namespace vesk
