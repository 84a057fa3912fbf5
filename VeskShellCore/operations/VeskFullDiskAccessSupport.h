#pragma once

#include "VeskShellCore/capability/CapabilityVocabulary.h"
#include "VeskShellCore/platform/FileProbe.h"
#include "VeskShellCore/system/Bundle.h"

#include <QString>

#include <memory>

namespace vesk {

// Full Disk Access as the capability report shows it, decided by touching the places that
// hold the same kinds of private data as the platform's protected ones (keyrings, mail and
// browser profiles) and that a sandbox withholds: the first readable one grants, the first
// refusal denies, and a scan that finds neither reports denied too. No consent is recorded
// for it: the scan alone decides.
class VeskFullDiskAccessSupport {
public:
    struct ProtectedLocation {
        const char* relativePath;
        const char* label;
    };
    // In the order they are touched.
    static constexpr ProtectedLocation protectedLocations[] = {
        {".local/share/keyrings", "~/.local/share/keyrings"},
        {".thunderbird", "~/.thunderbird"},
        {".local/share/evolution", "~/.local/share/evolution"},
        {".mozilla", "~/.mozilla"},
    };

    explicit VeskFullDiskAccessSupport(std::shared_ptr<const FileProbe> probe = std::make_shared<FileProbe>());

    // `bundle` is not consulted; it keeps the call shaped like the other status functions.
    CapabilityStatus status(const Bundle& bundle, const QString& homeDirectoryPath) const;

private:
    std::shared_ptr<const FileProbe> m_probe;
};

} // namespace vesk
