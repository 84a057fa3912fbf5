// The broker's `focused-element` from start to exit on windows of a thousand fields, the last
// one focused, next to the same call on the two-field windows, in Qt and in GTK 3; run inside
// the test session (an X server and an accessibility bus), as `./vesk-dev bench` runs it.
#include "VeskShellCore/platform/PrivacyConsentLedger.h"
#include "bench/BenchFigure.h"
#include "tests/support/AccessibilityTarget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const QString broker = QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/Helpers/VeskCapabilityBroker");

// One toolkit under test: a label for its figures, the target program that shows its windows, and
// the application name the broker activates.
struct Toolkit {
    const char* name;
    QString executable;
    QString application;
};

// The broker's output; exits the benchmark when it fails.
QByteArray runBroker(const QProcessEnvironment& environment, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(broker, arguments);
    // A broker run that does not finish within 60 s or exits with a nonzero code ends the whole
    // benchmark, printing its standard error, rather than yielding a timing.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "broker %s failed: %s\n", qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return process.readAllStandardOutput();
}

// The median milliseconds of `focused-element` on the toolkit's window of `fields` fields (none:
// its two-field window), its last field focused.
double medianCall(const QProcessEnvironment& environment, const Toolkit& toolkit, int fields)
{
    // The target gets the field count as its one argument; with no argument it shows its two-field
    // window.
    const QStringList arguments = fields ? QStringList{QString::number(fields)} : QStringList{};
    vesk::testing::AccessibilityTarget target(toolkit.executable, arguments);
    // The name the target reports for the field it focuses: "entry 999" for 1000 fields, or
    // "password" in the two-field window.
    const QString last = fields ? QStringLiteral("entry %1").arg(fields - 1) : QStringLiteral("password");
    if (!target.waitFor(QStringLiteral("ready"))) {
        std::fprintf(stderr, "%s window did not show\n", toolkit.name);
        std::exit(1);
    }
    runBroker(environment, {QStringLiteral("activate-app"), QStringLiteral("--app"), toolkit.application});
    // Index fields - 1 in the large window, index 1 in the two-field one; the wait below holds
    // until the target answers "focus" followed by that field's name.
    target.tell(QStringLiteral("focus %1").arg(fields ? fields - 1 : 1));
    if (!target.waitFor(QStringLiteral("focus ") + last)) {
        std::fprintf(stderr, "%s window did not take the focus\n", toolkit.name);
        std::exit(1);
    }
    // Every call's output must contain this text: the entry's name, or AXSecureTextField for the
    // two-field window's password field.
    const QByteArray expected = fields ? last.toUtf8() : QByteArray("AXSecureTextField");
    std::vector<double> times;
    // Eleven runs, so the median is the sixth time in sorted order.
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray described = runBroker(environment, {QStringLiteral("focused-element")});
        // Timed before the output is checked, so the check is not counted.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!described.contains(expected)) {
            std::fprintf(stderr, "%s: the focused field was not named: %s\n", toolkit.name, described.constData());
            std::exit(1);
        }
    }
    return vesk::bench::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The ledger path below is derived from this same environment that the broker runs with.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Accessibility consent is recorded before any broker call is made.
    vesk::PrivacyConsentLedger(vesk::PrivacyConsentLedger::defaultPath(environment))
        .record(vesk::CapabilityKind::accessibility, vesk::PrivacyConsent::authorized);

    const Toolkit toolkits[] = {
        {"Qt", QStringLiteral(VESK_BINARY_DIR "/tests/vesk-accessibility-target"),
         QStringLiteral("VeskAccessibilityTarget")},
        {"GTK", QStringLiteral(VESK_BINARY_DIR "/tests/vesk-gtk-accessibility-target"),
         QStringLiteral("VeskGtkAccessibilityTarget")},
    };
    for (const Toolkit& toolkit : toolkits) {
        // Each toolkit's two-field window is measured first and then its 1000-field one, in a
        // separate target each.
        const double small = medianCall(environment, toolkit, 0);
        const double large = medianCall(environment, toolkit, 1000);
        const QByteArray name = toolkit.name;
        vesk::bench::printFigure(name + " focused-element on two fields, start to exit, median of 11", small, "ms",
                                 "-");
        vesk::bench::printFigure(name + " focused-element on 1,000 fields, the last focused, median of 11", large, "ms",
                                 "< 1000");
        // For example, 300 ms on 1000 fields over 120 ms on two fields gives 2.5x, within the
        // bound of 3.
        vesk::bench::printFigure(name + " 1,000 fields / two fields", large / small, "x", "<= 3");
    }
    return 0;
}
