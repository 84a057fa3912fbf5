#pragma once

#include <QIcon>
#include <QWidget>

#include <optional>

namespace vesk {

// The product's mark, exactly `size` square: the application's icon when it has a usable
// one, otherwise an accent rounded square with the initial. Assistive technologies skip it.
class VeskMark : public QWidget {
    Q_OBJECT

public:
    explicit VeskMark(qreal size, QWidget* parent = nullptr);
    // With the icon given instead of the application's.
    VeskMark(qreal size, std::optional<QIcon> icon, QWidget* parent = nullptr);

    qreal markSize() const { return m_size; }
    bool showsIcon() const { return m_icon.has_value(); }

    // The icon worth showing: none without an application, or for an icon that is null or
    // has no size.
    static std::optional<QIcon> usableIcon(bool applicationExists, const QIcon& icon);
    // The application's window icon, if usable, decided once per process.
    static const std::optional<QIcon>& cachedAppIcon();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    std::optional<QIcon> m_icon;
};

} // namespace vesk
