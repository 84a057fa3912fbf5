#pragma once

#include "VeskShellApp/ui/widgets/ShellWrappingButton.h"

class QPainterPath;
class QRectF;

namespace vesk {

// The accent-filled action button: a capsule with near-black green text. Pressing changes
// its opacity only. It is never a dialog's default button, so Return stays with the
// focused field.
class PrimaryButton : public ShellWrappingButton {
    Q_OBJECT

public:
    explicit PrimaryButton(const QString& title, QWidget* parent = nullptr);

    // Replaces the title only when it differs.
    void showTitle(const QString& title);
    // A symbol drawn before the title; an empty name draws none.
    void setSymbol(const QString& symbolName);
    QString symbolName() const { return m_symbolName; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QString symbolText() const;
    // A capsule on one line; a title on more lines keeps the ends of one.
    QPainterPath outline(const QRectF& rect) const;

    QString m_symbolName;
};

} // namespace vesk
