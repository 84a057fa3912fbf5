#pragma once

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace vesk {

class ShellLabel;

// A titled block of a page: an optional header row (the title, then the trailing view at
// the far end) above the content. Without a title there is no header, and the trailing
// view does not show.
class ShellPageSection : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `trailing`.
    explicit ShellPageSection(std::optional<QString> title, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setTitle(const std::optional<QString>& title);
    // The section's content, stacked 10 apart.
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QWidget* m_header;
    ShellLabel* m_title;
    QVBoxLayout* m_content;
};

} // namespace vesk
