// A small window for the native control tests: a name field with a placeholder and a
// password field. It says on standard output when it is first painted (so it is on the screen
// and can take the focus), which field has the focus
// and what each field holds, and, once its standard input closes, what both fields hold.

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// Says "ready" once it has been painted for the first time.
class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (!m_painted) {
            m_painted = true;
            say(QStringLiteral("ready"));
        }
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeskAccessibilityTarget"));

    Window window;
    window.setWindowTitle(QStringLiteral("Accessibility target"));
    auto* layout = new QFormLayout(&window);
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    name->setPlaceholderText(QStringLiteral("Your name"));
    auto* password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    layout->addRow(QStringLiteral("Name"), name);
    layout->addRow(QStringLiteral("Password"), password);

    for (QLineEdit* field : {name, password}) {
        QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
            say(QStringLiteral("text %1 %2").arg(field->objectName(), text));
        });
    }
    QObject::connect(&application, &QApplication::focusChanged, &application, [](QWidget*, QWidget* now) {
        if (now) {
            say(QStringLiteral("focus ") + now->objectName());
        }
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            say(QStringLiteral("report %1|%2").arg(name->text(), password->text()));
            QApplication::quit();
        }
    });

    window.resize(400, 120);
    window.show();
    return QApplication::exec();
}
