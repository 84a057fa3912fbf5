#pragma once

#include <QAbstractButton>

namespace vesk {

class QuickTween;

// A row of the sidebar: a symbol and a title on a rounded background that shows the
// selection (with an accent bar) or, fading in and out, the pointer hovering over it.
class ShellSidebarRow : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    ShellSidebarRow(const QString& title, const QString& symbol, bool isSelected, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    bool m_selected;
    QuickTween* m_hover;
};

} // namespace vesk
