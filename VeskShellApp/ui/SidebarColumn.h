#pragma once

#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace vesk {

class ShellSidebarRow;
class ShellViewModelInterface;
class SidebarFooter;

// The dashboard's sidebar: the product header, a row per listed section, the feedback row
// and the assistant's footer. A row selects its section unless it is already selected.
class SidebarColumn : public QWidget {
    Q_OBJECT

public:
    using URLOpener = std::function<void(const QUrl&)>;

    SidebarColumn(ShellViewModelInterface& model, URLOpener openURL, QWidget* parent = nullptr);

    // The maker's feedback page under the website of the build: https only, else none.
    static std::optional<QUrl> feedbackURL(const std::optional<QUrl>& website);

    ShellSidebarRow* sectionRow(ShellSection section) const;
    ShellSidebarRow* feedbackRow() const { return m_feedback; }
    SidebarFooter* footer() const { return m_footer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void openFeedback();

    ShellViewModelInterface& m_model;
    URLOpener m_openURL;
    QList<std::pair<ShellSection, ShellSidebarRow*>> m_rows;
    ShellSidebarRow* m_feedback;
    SidebarFooter* m_footer;
};

} // namespace vesk
