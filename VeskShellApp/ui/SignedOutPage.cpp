/*
 * Builds the sign-in form on the scaffold: notices, an email field inside OnboardingField, an
 * inline auth progress row, and a right-aligned send button. Each user edit writes the field's
 * text into the model's form, and refresh writes the form's accountEmail back into the field. The
 * send button starts startSignIn as a task and is disabled while the model is loading.
 */
#include "SignedOutPage.h"

#include "VeskShellApp/ui/InlineAuthProgressRow.h"
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/widgets/OnboardingField.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellTextField.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>

namespace vesk {

namespace {

// Returns without calling anything when the model has been destroyed before the task runs.
QCoro::Task<void> startSignIn(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (model)
        co_await model->startSignIn();
}

} // namespace

SignedOutPage::SignedOutPage(ShellViewModelInterface& model, QWidget* parent)
    : RootStageScaffold(tr("Sign in"),
                        tr("Use the email linked to your Vesk account. We'll send a one-tap sign-in link you can open "
                           "on this Mac."),
                        parent),
      m_model(model),
      m_email(new ShellTextField(tr("you@example.com"))),
      m_send(new PrimaryButton(tr("Send sign-in link")))
{
    m_email->setObjectName(QStringLiteral("account-email"));
    // Notices come first, above the field, so an error from a failed send shows at the top of the
    // form.
    addContent(new RootFeedbackNotices(model, true));
    addContent(
        new OnboardingField(tr("Email"), tr("The link only works on this Mac for the next 15 minutes."), m_email));
    addContent(new InlineAuthProgressRow(model));
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch(1);
    row->addWidget(m_send);
    addContent(actions);

    // textEdited fires for the user's typing and not for text set in code, so refresh writing the
    // model's value back does not loop into setFormText.
    connect(m_email, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setFormText(OnboardingFormState::TextField::accountEmail, text); });
    // The lambda captures a QPointer, not the reference, so a destroyed model reaches the task as
    // null.
    connect(m_send, &QAbstractButton::clicked, this,
            [model = QPointer<ShellViewModelInterface>(&model)] { startTask(startSignIn, model); });
    connect(&m_model, &ShellViewModelInterface::changed, this, &SignedOutPage::refresh);
    refresh();
}

void SignedOutPage::showEvent(QShowEvent* event)
{
    // The base handler runs first. Spontaneous show events come from the window system, for
    // example when the window is restored, so skipping them leaves focus where the user left it.
    RootStageScaffold::showEvent(event);
    // The page is a form of one field: typing goes straight into it.
    if (!event->spontaneous())
        m_email->setFocus(Qt::OtherFocusReason);
}

void SignedOutPage::refresh()
{
    // This runs on every change, so the field follows the form even when the model itself edits or
    // clears the email.
    m_email->showText(m_model.form().accountEmail);
    m_send->setDisabled(m_model.isLoading());
}

} // namespace vesk
