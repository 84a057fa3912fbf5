// The real privacy question, ended every way a user, the window manager or the application
// can end it: each ending answers the asker once, the ledger holds what the answer says, and
// the next request for the subject is answered.

#include "VeskShellApp/ui/ConsentDialogPrompt.h"
#include "VeskShellCore/platform/PrivacyConsentAuthority.h"
#include "tests/support/EventLoop.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk;
using vesk::testing::awaitResult;
using vesk::testing::processEventsUntil;

namespace {

struct Ending {
    const char* name;
    // Ends the question shown in `dialog`, a child of `parent`; either may be deleted.
    std::function<void(QDialog* dialog, QWidget*& parent)> end;
    bool granted;
    PrivacyConsent recorded;
};

void click(QDialog* dialog, const char* button)
{
    dialog->findChild<QPushButton*>(button)->click();
}

const Ending endings[] = {
    {"Allow", [](QDialog* dialog, QWidget*&) { click(dialog, "allow"); }, true, PrivacyConsent::authorized},
    {"Don't Allow", [](QDialog* dialog, QWidget*&) { click(dialog, "refuse"); }, false, PrivacyConsent::denied},
    {"Escape", [](QDialog* dialog, QWidget*&) { QTest::keyClick(dialog, Qt::Key_Escape); }, false,
     PrivacyConsent::denied},
    // As the window manager's close button does it: a spontaneous close of the window.
    {"window closed", [](QDialog* dialog, QWidget*&) { dialog->windowHandle()->close(); }, false,
     PrivacyConsent::notDetermined},
    {"dialog destroyed", [](QDialog* dialog, QWidget*&) { delete dialog; }, false, PrivacyConsent::notDetermined},
    {"parent destroyed",
     [](QDialog*, QWidget*& parent) {
         delete parent;
         parent = nullptr;
     },
     false, PrivacyConsent::notDetermined},
    {"application quitting",
     [](QDialog*, QWidget*&) {
         QTimer::singleShot(0, qApp, &QCoreApplication::quit);
         QApplication::exec();
     },
     false, PrivacyConsent::notDetermined},
};

QDialog* shownQuestion()
{
    QDialog* dialog = nullptr;
    processEventsUntil([&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* candidate = qobject_cast<QDialog*>(widget);
            if (candidate && candidate->objectName() == "consent-calendar" && candidate->isVisible())
                dialog = candidate;
        }
        return dialog != nullptr;
    });
    return dialog;
}

TEST(ConsentDialogPrompt, EveryEndingAnswersOnceAndTheNextRequestIsAnswered)
{
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        QTemporaryDir folder;
        auto ledger = std::make_shared<PrivacyConsentLedger>(folder.path() + "/vesk/privacy-consent.json");
        auto* parent = new QWidget;
        PrivacyConsentAuthority authority(ledger, std::make_shared<ConsentDialogPrompt>(parent));

        QCoro::Task<bool> asking = authority.requestAccess(CapabilityKind::calendar);
        QDialog* dialog = shownQuestion();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->parentWidget(), parent);
        ending.end(dialog, parent);
        ASSERT_TRUE(processEventsUntil([&] { return asking.isReady(); }));
        EXPECT_EQ(awaitResult(asking), ending.granted);
        EXPECT_EQ(ledger->consent(CapabilityKind::calendar), ending.recorded);

        QCoro::Task<bool> next = authority.requestAccess(CapabilityKind::calendar);
        if (ending.recorded == PrivacyConsent::notDetermined) {
            // Nothing was recorded, so the question comes again, and is answered.
            QDialog* asked = shownQuestion();
            ASSERT_TRUE(asked);
            click(asked, "allow");
        }
        ASSERT_TRUE(processEventsUntil([&] { return next.isReady(); }));
        EXPECT_EQ(awaitResult(next), ending.recorded == PrivacyConsent::notDetermined || ending.granted);
        delete parent;
    }
}

} // namespace
