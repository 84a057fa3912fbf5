#pragma once

#include <QWidget>

class QPushButton;

namespace vesk {

class PrimaryButton;
class ShellLabel;
class ShellViewModelInterface;

// The bar at the foot of every page but the dashboard while the update framework asks
// whether to check for updates automatically: the question, its explanation, "Allow" and
// "Not now".
class UpdatePermissionBanner : public QWidget {
    Q_OBJECT

public:
    explicit UpdatePermissionBanner(ShellViewModelInterface& model, QWidget* parent = nullptr);

    PrimaryButton* allowButton() const { return m_allow; }
    QPushButton* notNowButton() const { return m_notNow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ShellViewModelInterface& m_model;
    ShellLabel* m_title;
    ShellLabel* m_detail;
    PrimaryButton* m_allow;
    QPushButton* m_notNow;
};

} // namespace vesk
