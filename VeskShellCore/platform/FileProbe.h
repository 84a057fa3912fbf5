#pragma once

#include "VeskShellCore/base/PlatformError.h"

#include <QString>

namespace vesk {

// The file-manager questions the access probes ask: whether something exists (links
// followed), list a folder, read one byte of a file. Failures are PlatformErrors as a file
// manager reports them: a missing item is the file domain's `noSuchFile`, a refused one its
// `noReadPermission` with the POSIX error as the underlying one, anything else the POSIX
// error. Tests override single questions, for example to refuse access when running as root.
class FileProbe {
public:
    virtual ~FileProbe() = default;

    struct Existence {
        bool exists = false;
        bool isDirectory = false;
    };

    virtual Existence existence(const QString& path) const;
    // Reads every entry of the folder and discards them.
    virtual void listFolder(const QString& path) const;
    // Reads at most one byte. Never waits for a writer: a FIFO or device is opened without
    // blocking.
    virtual void readOneByte(const QString& path) const;

    // The error an operating-system call on `path` reported through `errorNumber`.
    static PlatformError fileError(int errorNumber, const QString& path);
};

} // namespace vesk
