#pragma once

#include <QWidget>

namespace vesk {

class ShellLabel;

// The centred stage of the transition pages: the mark, the page's progress indicator and a
// title over a detail, in a column at most 360 wide.
class RootTransitionStage : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `indicator`.
    explicit RootTransitionStage(QWidget* indicator, QWidget* parent = nullptr);

    void showTexts(const QString& title, const QString& detail);
    QString title() const;
    QString detail() const;

private:
    ShellLabel* m_title;
    ShellLabel* m_detail;
};

} // namespace vesk
