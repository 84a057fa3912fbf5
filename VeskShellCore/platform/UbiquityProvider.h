#pragma once

#include "VeskShellCore/system/AccountHome.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// iCloud as the file manager would report it, laid out as a sync client keeps it on disk:
// the user's iCloud Drive is "<home>/Library/Mobile Documents/com~apple~CloudDocs", and the
// container of an identifier is the folder of that identifier, with "." written as "~", in
// "Mobile Documents". Someone counts as signed in while the iCloud Drive folder exists.
class UbiquityProvider {
public:
    // The account's home folder from the account database, never from HOME.
    explicit UbiquityProvider(QString homeFolder = accountHomeFolder());
    virtual ~UbiquityProvider() = default;

    // The iCloud Drive folder, whether or not it exists.
    QString driveRoot() const;
    // Whether an iCloud account with iCloud Drive is signed in.
    virtual bool hasIdentityToken() const;
    // The local folder of the container `identifier` (the first of `entitledContainers` when
    // absent), made (owner-only) when missing; absent while signed out, for an identifier
    // that cannot name one folder, or when the folder cannot be made.
    virtual std::optional<QString> containerPath(const std::optional<QString>& identifier,
                                                 const QStringList& entitledContainers) const;

private:
    QString m_home;
};

} // namespace vesk
