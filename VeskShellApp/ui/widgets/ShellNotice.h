#pragma once

#include <QWidget>

namespace vesk {

class ShellLabel;
class ShellSymbolLabel;

enum class ShellNoticeKind {
    warning,
    ready,
};

// A notice inside a page: a thin bar in the kind's colour beside the kind's symbol, a title
// and a message that wraps. No background or close control: the page decides when it shows.
class ShellNotice : public QWidget {
    Q_OBJECT

public:
    ShellNotice(ShellNoticeKind kind, const QString& title, const QString& message, QWidget* parent = nullptr);

    ShellNoticeKind kind() const { return m_kind; }
    QString title() const;
    QString message() const;
    void setMessage(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShellNoticeKind m_kind;
    ShellLabel* m_title;
    ShellLabel* m_message;
};

} // namespace vesk
