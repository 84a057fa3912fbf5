#pragma once

#include "VeskShellApp/ui/widgets/ShellTheme.h"

#include <QWidget>

class QVariantAnimation;

namespace vesk {

// The small indeterminate progress indicator: twelve spokes turning in the tint. It turns
// only while shown, and not at all with motion off.
class ShellSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ShellSpinner(ShellForeground tint = ShellForeground::accent, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ShellForeground m_tint;
    int m_phase = 0;
    QVariantAnimation* m_animation;
};

} // namespace vesk
