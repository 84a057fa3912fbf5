#include "VeskShellApp/ui/ConsentDialogPrompt.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

ConsentDialogPrompt::ConsentDialogPrompt(QWidget* parent) : m_parent(parent) {}

QCoro::Task<ConsentAnswer> ConsentDialogPrompt::ask(CapabilityKind subject)
{
    QPointer<QDialog> dialog = new QDialog(m_parent);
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

    // Only a button gives an answer; Escape and the window's close button leave it open.
    auto answer = std::make_shared<ConsentAnswer>(ConsentAnswer::notAsked);
    QObject::connect(allow, &QPushButton::clicked, dialog, [answer, dialog] {
        *answer = ConsentAnswer::allowed;
        dialog->done(QDialog::Accepted);
    });
    QObject::connect(refuse, &QPushButton::clicked, dialog, [answer, dialog] {
        *answer = ConsentAnswer::refused;
        dialog->done(QDialog::Rejected);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    co_await qCoro(dialog.data(), &QDialog::finished);
    co_return *answer;
}

} // namespace vesk
