/*
 * Hands out the two tool-bar extension icons with an engine that asks the base style for the icon
 * only when it is first drawn or measured; every other standard icon comes straight from the base
 * style. The engine keeps the request's style, option and widget, looks the icon up once and
 * answers each paint, pixmap and size query from that cached icon.
 */
#include "VeskShellApp/ui/widgets/ShellDeferredIconStyle.h"

#include <QIconEngine>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

#include <optional>

namespace vesk {

namespace {

// Asks the style for its icon, as it was asked, on first use and answers from that icon
// afterwards.
class DeferredIconEngine final : public QIconEngine {
public:
    DeferredIconEngine(QPointer<QStyle> style, QStyle::StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget)
        : m_style(std::move(style)), m_which(which), m_widget(widget)
    {
        // The option is copied because the icon is used after this call returns; a null option
        // stays empty and is passed on as null.
        if (option)
            m_option = *option;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // A clone copies whatever has been looked up so far, so a copy made before first use looks the
    // icon up on its own.
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }
    QString key() const override { return QStringLiteral("vesk-deferred"); }

private:
    const QIcon& icon()
    {
        // If the style has been deleted by then, the icon becomes an empty one and stays empty.
        if (!m_icon)
            m_icon
                = m_style ? m_style->standardIcon(m_which, m_option ? &*m_option : nullptr, m_widget.data()) : QIcon();
        return *m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QStyleOption> m_option;
    QPointer<const QWidget> m_widget;
    std::optional<QIcon> m_icon;
};

} // namespace

ShellDeferredIconStyle::ShellDeferredIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ShellDeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // The engine asks baseStyle() rather than this proxy, so the deferred lookup does not come
    // back here and defer again.
    return QIcon(new DeferredIconEngine(baseStyle(), icon, option, widget));
}

} // namespace vesk
