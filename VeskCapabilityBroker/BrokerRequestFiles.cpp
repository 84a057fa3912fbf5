/*
 * Reads broker request files relative to a fixed working folder, decodes each into its record and
 * rejects records that lack required fields. Each reader throws instead of returning a partial
 * record.
 */
#include "VeskCapabilityBroker/BrokerRequestFiles.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/base/Text.h"
#include "VeskShellCore/capability/CapabilityRequestFile.h"

#include <QDir>

#include <cerrno>

namespace vesk {

namespace {

void check(bool failed, const char* message)
{
    // Every failed check throws code 64 in the broker's domain, so all three readers fail the same
    // way.
    if (failed)
        throw PlatformError(QStringLiteral("VeskCapabilityBroker"), 64, QString::fromLatin1(message));
}

bool isBlank(const QString& text)
{
    // A value made only of whitespace counts as missing, as an empty one does.
    return text::trimmed(text).isEmpty();
}

} // namespace

BrokerRequestFiles::BrokerRequestFiles(std::shared_ptr<const FileAccess> files, QString workingFolder)
    : m_files(std::move(files)), m_workingFolder(std::move(workingFolder))
{}

QString BrokerRequestFiles::currentFolder()
{
    return QDir::currentPath();
}

QByteArray BrokerRequestFiles::read(const QString& path) const
{
    // Lexically standardised: "." and ".." components go before the file is opened.
    const QString location = QDir::cleanPath(QDir(m_workingFolder).absoluteFilePath(path));
    try {
        return m_files->readRegularFile(location, maxCapabilityRequestFileBytes);
    } catch (const FileError& error) {
        // The reader's own error number says what happened; looking at the file again
        // afterwards could tell another story (a file that reports no size, or that changed).
        throw PlatformError::posix(error.errorNumber() != 0 ? error.errorNumber() : EACCES, error.description());
    }
}

CapabilityContactSaveRequest BrokerRequestFiles::readContactSaveRequest(const QString& path) const
{
    CapabilityContactSaveRequest request = json::decodeDocument<CapabilityContactSaveRequest>(read(path));
    check(isBlank(request.name), "Contact save request is missing a name.");
    return request;
}

CapabilityMediaComposeRequest BrokerRequestFiles::readMediaComposeRequest(const QString& path) const
{
    CapabilityMediaComposeRequest request = json::decodeDocument<CapabilityMediaComposeRequest>(read(path));
    // Only whether the list is empty is checked; each input passes as decoded.
    check(request.inputs.isEmpty(), "Media compose request is missing inputs.");
    check(isBlank(request.outputPath), "Media compose request is missing an output path.");
    return request;
}

PDFRenderRequest BrokerRequestFiles::readPDFRenderRequest(const QString& path) const
{
    PDFRenderRequest request = json::decodeDocument<PDFRenderRequest>(read(path));
    check(isBlank(request.html), "PDF render request is missing HTML content.");
    check(isBlank(request.outputPath), "PDF render request is missing an output path.");
    // Trimming comes after the checks, which have already ruled out blank values. The caller gets
    // both strings without the whitespace around them.
    request.html = text::trimmed(request.html);
    request.outputPath = text::trimmed(request.outputPath);
    return request;
}

} // namespace vesk
