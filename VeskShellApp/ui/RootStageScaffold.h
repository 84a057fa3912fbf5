#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace vesk {

class ShellLabel;

// The layout three of the pages before the dashboard share: the mark and "Vesk", a title, a
// summary and the page's own elements, in a column at most 460 wide, centred, scrolling
// when it does not fit.
class RootStageScaffold : public QScrollArea {
    Q_OBJECT

public:
    RootStageScaffold(const QString& title, const QString& summary, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSummary(const QString& summary);
    QString title() const;
    QString summary() const;
    // Appends one of the page's elements (taking ownership), 8 below what comes before.
    void addContent(QWidget* element);

private:
    ShellLabel* m_title;
    ShellLabel* m_summary;
    QVBoxLayout* m_column;
};

} // namespace vesk
