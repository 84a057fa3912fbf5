#pragma once

#include <QWidget>

namespace vesk {

class PresenceDot;
class ShellElidedLabel;
class ShellViewModelInterface;

// The foot of the sidebar: the assistant's presence dot and its status line, with who is
// signed in and the build as the tooltip.
class SidebarFooter : public QWidget {
    Q_OBJECT

public:
    explicit SidebarFooter(ShellViewModelInterface& model, QWidget* parent = nullptr);

    const PresenceDot& dot() const { return *m_dot; }
    QString statusLine() const;

private:
    void refresh();

    ShellViewModelInterface& m_model;
    PresenceDot* m_dot;
    ShellElidedLabel* m_status;
};

} // namespace vesk
