/*
 * Builds the page shown while a sign-in link is pending, on the shared scaffold: error notices,
 * two wrapped lines, the inline progress row and two buttons. Each `changed` signal reruns
 * refresh, which picks the "finish signing in" texts or the "check your email" texts by whether a
 * verified sign-in is saved. It also disables both buttons while the model loads. The primary
 * button starts a task that checks the case again before it resumes or resends, and the other
 * button clears the pending request.
 */
#include "MagicLinkPendingPage.h"

#include "VeskShellApp/ui/InlineAuthProgressRow.h"
#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/ui/widgets/ShellLabel.h"
#include "VeskShellApp/ui/widgets/ShellStyle.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Whether a verified sign-in waits is read as the task runs, not when the button was
// pressed: it may have changed in between.
QCoro::Task<void> finishOrResend(CancelToken, QPointer<ShellViewModelInterface> model)
{
    // If the model was destroyed before the task runs, the QPointer is null and the task ends
    // without doing anything.
    if (!model)
        co_return;
    if (model->hasPendingAuthRecovery())
        co_await model->resumePendingSignInIfNeeded();
    else
        co_await model->startSignIn();
}

} // namespace

MagicLinkPendingPage::MagicLinkPendingPage(ShellViewModelInterface& model, QWidget* parent)
    : RootStageScaffold(QString(), QString(), parent),
      m_model(model),
      m_firstLine(new ShellLabel(QString(), shellFont(ShellTextStyle::callout), ShellForeground::primary)),
      m_secondLine(new ShellLabel(QString(), shellFont(ShellTextStyle::callout), ShellForeground::secondary)),
      m_differentEmail(new QPushButton(tr("Use a different email"))),
      m_primary(new PrimaryButton(QString()))
{
    addContent(new RootFeedbackNotices(model, false));
    auto* lines = new QWidget;
    auto* lineColumn = new QVBoxLayout(lines);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(8);
    m_firstLine->setWrapping(true);
    m_secondLine->setWrapping(true);
    lineColumn->addWidget(m_firstLine);
    lineColumn->addWidget(m_secondLine);
    addContent(lines);
    addContent(new InlineAuthProgressRow(model));
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_differentEmail->setAutoDefault(false);
    row->addWidget(m_differentEmail);
    row->addWidget(m_primary);
    addContent(actions);

    // The call replaces this page: the handler touches nothing of the page after it.
    connect(m_differentEmail, &QAbstractButton::clicked, this,
            [model = &m_model] { model->clearPendingSignInRequest(); });
    // The model is handed over as a QPointer rather than the page's reference, so finishOrResend
    // can check that it still exists when it runs.
    connect(m_primary, &QAbstractButton::clicked, this,
            [model = QPointer<ShellViewModelInterface>(&model)] { startTask(finishOrResend, model); });
    connect(&m_model, &ShellViewModelInterface::changed, this, &MagicLinkPendingPage::refresh);
    refresh();
}

void MagicLinkPendingPage::refresh()
{
    const QString label = m_model.pendingSignInEmailLabel();
    // With a saved verified sign-in, the title is "Finish signing in" and the button says "Try
    // again". Otherwise the title is "Check your email" and the button says "Resend link". Both
    // lines embed the same email label read above.
    if (m_model.hasPendingAuthRecovery()) {
        setTitle(tr("Finish signing in"));
        setSummary(tr("Vesk saved this sign-in safely and can finish it on this Mac."));
        m_firstLine->showText(tr("Vesk still has the verified sign-in for ") + label
                              + tr(". Try again to finish configuring this Mac."));
        m_secondLine->showText(tr("You do not need another email link unless this sign-in expires."));
        m_primary->showTitle(tr("Try again"));
    } else {
        setTitle(tr("Check your email"));
        setSummary(tr("Vesk is waiting for the sign-in link to be opened on this Mac."));
        m_firstLine->showText(tr("We sent the link to ") + label
                              + tr(". Open it on this Mac and Vesk will continue automatically."));
        m_secondLine->showText(tr("If it does not arrive, resend it or switch to a different email."));
        m_primary->showTitle(tr("Resend link"));
    }
    // Neither button can be pressed while the model reports loading. The next `changed` signal
    // after loading ends enables them again.
    m_differentEmail->setDisabled(m_model.isLoading());
    m_primary->setDisabled(m_model.isLoading());
}

} // namespace vesk
