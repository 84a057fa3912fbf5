/*
 * Builds the attention page on the scaffold: the model's notices, then a right-aligned "Try again"
 * button that starts recoverLaunchState as a task. refresh keeps the button disabled while the
 * model reports it is loading. It runs once at construction and again on every changed signal.
 */
#include "RuntimeAttentionPage.h"

#include "VeskShellApp/ui/RootFeedbackNotices.h"
#include "VeskShellApp/ui/widgets/PrimaryButton.h"
#include "VeskShellApp/viewmodel/ShellViewModelInterface.h"
#include "VeskShellCore/base/UnstructuredTask.h"

#include <QHBoxLayout>
#include <QPointer>

namespace vesk {

namespace {

// The model arrives as a QPointer; if it was destroyed before the task runs, the pointer is null
// and the task ends without calling it.
QCoro::Task<void> recoverLaunchState(CancelToken, QPointer<ShellViewModelInterface> model)
{
    if (model)
        co_await model->recoverLaunchState();
}

} // namespace

RuntimeAttentionPage::RuntimeAttentionPage(ShellViewModelInterface& model, QWidget* parent)
    : RootStageScaffold(tr("Vesk needs attention"),
                        tr("Vesk couldn't check this Mac's current state. Try again to refresh the app."), parent),
      m_model(model),
      m_tryAgain(new PrimaryButton(tr("Try again")))
{
    addContent(new RootFeedbackNotices(model, true));
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(m_tryAgain);
    addContent(actions);

    // The lambda captures a QPointer, not the reference, so a model destroyed first reaches the
    // task as null rather than dangling.
    connect(m_tryAgain, &QAbstractButton::clicked, this,
            [model = QPointer<ShellViewModelInterface>(&model)] { startTask(recoverLaunchState, model); });
    connect(&m_model, &ShellViewModelInterface::changed, this, &RuntimeAttentionPage::refresh);
    // Sets the button's state now, before the first changed signal arrives.
    refresh();
}

void RuntimeAttentionPage::refresh()
{
    m_tryAgain->setDisabled(m_model.isLoading());
}

} // namespace vesk
