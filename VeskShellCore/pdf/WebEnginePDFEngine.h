#pragma once

#include "VeskShellCore/operations/PDFEngine.h"

#include <QObject>

namespace vesk {

// The PDF engine on QtWebEngine and QtPdf: each page lives in an off-the-record profile that
// lets it read no local file but its own document, and prints through the browser engine's
// PDF printer at the exact paper size with no margins.
class WebEnginePDFEngine final : public QObject, public PDFEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeskPDFEngine_iid)
    Q_INTERFACES(vesk::PDFEngine)

public:
    std::unique_ptr<Page> createPage(QSizeF pageSize) override;
    std::optional<qint64> pageCount(const QString& pdfPath) override;
};

} // namespace vesk
