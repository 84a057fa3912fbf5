#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vesk::testing {

// One of the native control tests' windows (`vesk-accessibility-target`, Qt, or
// `vesk-gtk-accessibility-target`, GTK 3), started on the X server of `environment` with its
// accessibility on, and what it says on its standard output.
class AccessibilityTarget {
public:
    explicit AccessibilityTarget(const QString& executable, const QStringList& arguments = {},
                                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~AccessibilityTarget();

    qint32 pid() const { return qint32(m_process.processId()); }

    // Reads what the window says until it says `line`; false when it never does.
    bool waitFor(const QString& line);

    // Says a line to it, such as "focus 12".
    void tell(const QString& line);

    // Closes its input, so it reports both fields and quits.
    bool reports(const QString& report);

    const QStringList& said() const { return m_said; }

private:
    QProcess m_process;
    QStringList m_said;
};

} // namespace vesk::testing
