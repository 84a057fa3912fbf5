#pragma once

#include <QUuid>
#include <QWidget>

class QPushButton;

namespace vesk {

class OnboardingField;
class PresenceDot;
class PrimaryButton;
class ShellLabel;
class ShellSummaryList;
class ShellTextField;
class ShellViewModelInterface;

// How far the assistant's Telegram connection has come, and the place to save or replace the
// bot token. Every text comes from the view model; the token field holds only what the user
// types, never the stored token.
class TelegramSection : public QWidget {
    Q_OBJECT

public:
    // The prefix of the token field's object name; the view model's reset token follows.
    static inline const QString tokenFieldPrefix = QStringLiteral("telegram-capability-secret-");

    explicit TelegramSection(ShellViewModelInterface& model, QWidget* parent = nullptr);

    ShellTextField* tokenField() const { return m_tokenField; }
    OnboardingField* tokenRow() const { return m_tokenRow; }
    PrimaryButton* saveButton() const { return m_save; }
    QPushButton* guideButton() const { return m_guide; }
    PresenceDot* headerDot() const { return m_headerDot; }

private:
    ShellTextField* newTokenField();
    void refresh();

    ShellViewModelInterface& m_model;
    PresenceDot* m_headerDot;
    ShellLabel* m_headerLabel;
    ShellLabel* m_detail;
    ShellSummaryList* m_summaryList;
    OnboardingField* m_tokenRow;
    ShellTextField* m_tokenField = nullptr;
    QUuid m_tokenFieldToken;
    QPushButton* m_guide;
    PrimaryButton* m_save;
};

} // namespace vesk
