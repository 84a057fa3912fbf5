#pragma once

#include "VeskShellApp/viewmodel/ShellViewModelTypes.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace vesk {

class OnboardingField;
class PrimaryButton;
class ShellLabel;
class ShellProgressBar;
class ShellSummaryList;
class ShellTextField;
class ShellViewModelInterface;

// The setup flow: a progress header, the form of the view model's current step and the
// bar that moves between steps or starts the activation. It draws whatever step the view
// model holds; the view model keeps the step within the flow.
class OnboardingSection : public QWidget {
    Q_OBJECT

public:
    // The prefix of the token field's object name; the view model's reset token follows.
    static inline const QString tokenFieldPrefix = QStringLiteral("telegram-secret-");
    // What an empty token field shows: a made-up token in the shape BotFather gives.
    static QString tokenPlaceholder();

    explicit OnboardingSection(ShellViewModelInterface& model, QWidget* parent = nullptr);

    // The step title, the counter ("Step 1 of 2") and the bar's fraction.
    QString stepTitle() const;
    QString stepCounter() const;
    double progressFraction() const;
    // The form showing.
    QWidget* currentForm() const;
    ShellTextField* tokenField() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void focusStepForm();
    QWidget* buildAboutForm();
    QWidget* buildTelegramForm();
    QWidget* buildPreferencesForm();
    QWidget* buildActivateForm();
    QWidget* buildActionBar();
    ShellTextField* boundField(const QString& placeholder, int field);
    ShellTextField* newTokenField();
    void refresh();
    void pressPrimary();

    ShellViewModelInterface& m_model;
    ShellLabel* m_title;
    ShellLabel* m_counter;
    ShellProgressBar* m_bar;
    QWidget* m_forms[4] = {};
    // The step whose form last took the keyboard focus.
    std::optional<OnboardingFlowStep> m_focusedStep;
    QList<std::pair<ShellTextField*, int>> m_boundFields;
    OnboardingField* m_tokenRow = nullptr;
    ShellTextField* m_tokenField = nullptr;
    QUuid m_tokenFieldToken;
    QPushButton* m_guide = nullptr;
    ShellLabel* m_telegramSummary = nullptr;
    ShellSummaryList* m_summaryList = nullptr;
    ShellLabel* m_readyNote = nullptr;
    ShellLabel* m_missingNote = nullptr;
    QPushButton* m_back = nullptr;
    PrimaryButton* m_primary = nullptr;
};

} // namespace vesk
