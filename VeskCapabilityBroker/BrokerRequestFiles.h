#pragma once

#include "VeskShellCore/capability/CapabilityContactsRecords.h"
#include "VeskShellCore/capability/CapabilityMediaRecords.h"
#include "VeskShellCore/system/FileAccess.h"

#include <QString>

#include <memory>
#include <optional>

namespace vesk {

// What `pdf-render-html` reads from its request file; only the broker knows this record.
struct PDFRenderRequest {
    QString html{};
    QString outputPath{};
    std::optional<QString> title{};
    std::optional<CapabilityPDFPaperSize> paperSize{};
    std::optional<bool> landscape{};

    VESK_JSON_RECORD(PDFRenderRequest, html, outputPath, title, paperSize, landscape)
};

// The JSON request files of `contacts-save`, `media-compose` and `pdf-render-html`: read
// whole (only a regular file of at most maxCapabilityRequestFileBytes, opened without
// blocking, so a FIFO or /dev/zero is refused at once), decoded strictly and checked before
// the command's operation starts. The files are
// only read, never changed. A file that cannot be read is a POSIX error, one that does not
// decode the decoder's error, a failed check a PlatformError ("VeskCapabilityBroker", 64).
class BrokerRequestFiles {
public:
    // A relative path is taken from `workingFolder`.
    explicit BrokerRequestFiles(std::shared_ptr<const FileAccess> files = std::make_shared<FileAccess>(),
                                QString workingFolder = currentFolder());

    static QString currentFolder();

    CapabilityContactSaveRequest readContactSaveRequest(const QString& path) const;
    CapabilityMediaComposeRequest readMediaComposeRequest(const QString& path) const;
    // The HTML and the output path come back trimmed; the rest as decoded.
    PDFRenderRequest readPDFRenderRequest(const QString& path) const;

private:
    QByteArray read(const QString& path) const;

    std::shared_ptr<const FileAccess> m_files;
    QString m_workingFolder;
};

} // namespace vesk
