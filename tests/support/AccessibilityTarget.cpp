/*
 * Runs a test window as a child process on X11 with accessibility forced on and talks to it in
 * lines: tell writes to its input, waitFor reads its output until an expected line appears and
 * keeps every line read in m_said, and reports closes the input and waits for a line starting with
 * report.
 */
#include "tests/support/AccessibilityTarget.h"

namespace vesk::testing {

AccessibilityTarget::AccessibilityTarget(const QString& executable, const QStringList& arguments,
                                         QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(executable, arguments);
}

AccessibilityTarget::~AccessibilityTarget()
{
    m_process.kill();
    m_process.waitForFinished();
}

bool AccessibilityTarget::waitFor(const QString& line)
{
    // At most 200 waits of ten seconds each; a wait with no new output ends the search as false.
    for (int reads = 0; reads < 200; ++reads) {
        while (m_process.canReadLine()) {
            // chopped(1) drops the newline; m_said keeps each line, matched or not.
            const QString said = QString::fromUtf8(m_process.readLine()).chopped(1);
            m_said.append(said);
            if (said == line) {
                return true;
            }
        }
        if (!m_process.waitForReadyRead(10000)) {
            return false;
        }
    }
    return false;
}

void AccessibilityTarget::tell(const QString& line)
{
    m_process.write((line + u'\n').toUtf8());
}

bool AccessibilityTarget::reports(const QString& report)
{
    m_process.closeWriteChannel();
    return waitFor(QStringLiteral("report ") + report);
}

} // namespace vesk::testing
