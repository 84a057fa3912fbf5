/*
 * Builds a page section as a vertical column: a header widget whose reflow layout holds the
 * wrapping title and an optional trailing widget, then a nested content layout that callers fill
 * through contentLayout(). The trailing widget lives inside the header, so setTitle hides both
 * when it hides the header.
 */
#include "ShellPageSection.h"

#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellReflowLayout.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/ui/widgets/WidgetVisibility.h"

#include <QVBoxLayout>

namespace vesk {

ShellPageSection::ShellPageSection(std::optional<QString> title, QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      m_header(new QWidget(this)),
      m_title(new ShellLabel(QString(), shellFont(13, QFont::DemiBold), ShellForeground::primary, m_header))
{
    m_title->setWrapping(true);
    auto* header = new ShellReflowLayout(m_header);
    header->setSpacing(8);
    header->setLeading(m_title);
    if (trailing)
        header->setTrailing(trailing, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    column->addLayout(m_content);
    // Runs last because setTitle needs both m_header and m_title already built.
    setTitle(title);
}

void ShellPageSection::setTitle(const std::optional<QString>& title)
{
    m_title->showText(title.value_or(QString()));
    // Only a missing title hides the header. An empty string still shows it, with a blank title
    // beside the trailing widget.
    setShown(*m_header, title.has_value());
}

} // namespace vesk
