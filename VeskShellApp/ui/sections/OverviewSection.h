#pragma once

#include "VeskShellApp/viewmodel/values/StatusTone.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vesk {

class AppUpdateAttentionRow;
class PresenceDot;
class PrimaryButton;
class ShellElidedLabel;
class ShellLabel;
class ShellPageSection;
class ShellRowDivider;
class ShellViewModelInterface;

// The dashboard's Home: three status lines (assistant, Telegram, permissions) and, only
// when something needs the user, a second block with the update row and the assistant
// and Telegram items, each with its action.
class OverviewSection : public QWidget {
    Q_OBJECT

public:
    struct StatusRowData {
        QString label;
        QString value;
        StatusTone tone = StatusTone::neutral;

        friend bool operator==(const StatusRowData&, const StatusRowData&) = default;
    };

    struct AttentionItem {
        QString title;
        QString detail;
        std::optional<QString> actionTitle;
        bool actionDisabled = false;
        std::function<void()> action;
    };

    explicit OverviewSection(ShellViewModelInterface& model, QWidget* parent = nullptr);

    QList<StatusRowData> statusRows() const;
    QList<AttentionItem> attentionItems() const;
    // The second block's title; none while it does not show.
    std::optional<QString> attentionTitle() const;

    AppUpdateAttentionRow* updateRow() const { return m_updateRow; }
    const ShellPageSection* attentionSection() const { return m_attention; }

private:
    struct StatusLine {
        ShellLabel* label;
        PresenceDot* dot;
        ShellElidedLabel* value;
    };
    struct ItemLine {
        QWidget* box;
        ShellLabel* title;
        ShellLabel* detail;
        PrimaryButton* button;
        std::function<void()> action;
    };

    StatusLine addStatusLine();
    ItemLine addItemLine();
    std::optional<AttentionItem> assistantItem() const;
    std::optional<AttentionItem> telegramItem() const;
    void showItem(ItemLine& line, const std::optional<AttentionItem>& item);
    void refresh();

    ShellViewModelInterface& m_model;
    QList<StatusLine> m_statusLines;
    ShellPageSection* m_attention;
    AppUpdateAttentionRow* m_updateRow;
    ShellRowDivider* m_updateDivider;
    ItemLine m_assistantLine;
    ShellRowDivider* m_itemDivider;
    ItemLine m_telegramLine;
};

} // namespace vesk
