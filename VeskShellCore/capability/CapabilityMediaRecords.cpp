/*
 * Computes PDF page sizes and the page-count sentence.
 */
#include "VeskShellCore/capability/CapabilityMediaRecords.h"

namespace vesk {

QSizeF pageSize(CapabilityPDFPaperSize paperSize, bool landscape)
{
    // 612 x 792 points is US Letter and 595 x 842 is A4; any value other than letter gives A4.
    const QSizeF portrait = paperSize == CapabilityPDFPaperSize::letter ? QSizeF(612, 792) : QSizeF(595, 842);
    return landscape ? portrait.transposed() : portrait;
}

QString CapabilityPDFRenderResponse::renderedDetail(qint64 pageCount)
{
    if (pageCount == 1)
        return QStringLiteral("Rendered HTML into a PDF.");
    // For example, 3 gives "a 3-page PDF".
    return QStringLiteral("Rendered HTML into a %1-page PDF.").arg(pageCount);
}

} // namespace vesk
