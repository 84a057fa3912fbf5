#include "VeskShellApp/ui/ConsentDialogPrompt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace vesk {

namespace {

// One question's answer, given once: the first ending counts and later ones are ignored.
// The asker waits on the future, not on a signal of the dialog, so a dialog that deletes
// itself as it closes can never take the answer with it.
class Question {
public:
    Question() { m_answer.start(); }

    QFuture<ConsentAnswer> future() { return m_answer.future(); }

    void finish(ConsentAnswer answer)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_answer.addResult(answer);
        m_answer.finish();
    }

private:
    QPromise<ConsentAnswer> m_answer;
    bool m_finished = false;
};

// Escape refuses, as it presses the refusing button of any dialog; closing the window
// (which QDialog would also turn into a refusal) only puts the question away.
class ConsentDialog final : public QDialog {
public:
    ConsentDialog(QWidget* parent, std::shared_ptr<Question> question)
        : QDialog(parent), m_question(std::move(question))
    {}

    void reject() override
    {
        m_question->finish(m_closing ? ConsentAnswer::notAsked : ConsentAnswer::refused);
        QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        m_closing = true;
        QDialog::closeEvent(event);
        m_closing = false;
        if (event->isAccepted())
            m_question->finish(ConsentAnswer::notAsked);
    }

private:
    std::shared_ptr<Question> m_question;
    bool m_closing = false;
};

} // namespace

ConsentDialogPrompt::ConsentDialogPrompt(QWidget* parent) : m_parent(parent) {}

QCoro::Task<ConsentAnswer> ConsentDialogPrompt::ask(CapabilityKind subject)
{
    auto question = std::make_shared<Question>();
    QFuture<ConsentAnswer> answer = question->future();
    QPointer<QDialog> dialog = new ConsentDialog(m_parent, question);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setObjectName(QStringLiteral("consent-") + rawValue(subject));
    dialog->setWindowTitle(QStringLiteral("Vesk"));
    auto* heading = new QLabel(QStringLiteral("Allow Vesk to use %1?").arg(title(subject)), dialog);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto* summary = new QLabel(shortSummary(subject), dialog);
    summary->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* refuse = buttons->addButton(QStringLiteral("Don't Allow"), QDialogButtonBox::RejectRole);
    QPushButton* allow = buttons->addButton(QStringLiteral("Allow"), QDialogButtonBox::AcceptRole);
    refuse->setObjectName(QStringLiteral("refuse"));
    allow->setObjectName(QStringLiteral("allow"));
    allow->setDefault(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(heading);
    layout->addWidget(summary);
    layout->addWidget(buttons);

    QObject::connect(allow, &QPushButton::clicked, dialog, [question, dialog] {
        question->finish(ConsentAnswer::allowed);
        dialog->accept();
    });
    QObject::connect(refuse, &QPushButton::clicked, dialog, &QDialog::reject);
    // Gone without an answer: destroyed with its parent, or by whoever held it.
    QObject::connect(dialog, &QObject::destroyed, [question] { question->finish(ConsentAnswer::notAsked); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, dialog, [question, dialog] {
        question->finish(ConsentAnswer::notAsked);
        dialog->close();
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    co_return co_await answer;
}

} // namespace vesk
