// A small window for the native control tests: a name field with a placeholder and a
// password field. It says on standard output when it is first painted (so it is on the screen
// and can take the focus), which field has the focus
// and what each field holds, and, once its standard input closes, what both fields hold.
//
// Given a number N, it is a window of the size real forms reach instead: N labelled fields
// "entry 0" to "entry N-1", each holding its own name, in a scrolled view. A line "focus I"
// on its standard input gives field I the focus.

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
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

// The N fields, in a scrolled view that shows a few of them.
void addFields(QWidget& window, int count, QList<QLineEdit*>& fields)
{
    auto* form = new QWidget;
    auto* layout = new QFormLayout(form);
    for (int i = 0; i < count; ++i) {
        auto* field = new QLineEdit(QStringLiteral("entry %1").arg(i));
        field->setObjectName(field->text());
        layout->addRow(QStringLiteral("Field %1").arg(i), field);
        fields.append(field);
    }
    auto* scrolled = new QScrollArea;
    scrolled->setWidget(form);
    scrolled->setWidgetResizable(true);
    (new QVBoxLayout(&window))->addWidget(scrolled);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VeskAccessibilityTarget"));

    Window window;
    window.setWindowTitle(QStringLiteral("Accessibility target"));
    QList<QLineEdit*> fields;
    auto* name = new QLineEdit;
    auto* password = new QLineEdit;
    if (argc > 1) {
        addFields(window, QString::fromLocal8Bit(argv[1]).toInt(), fields);
        fields.first()->setFocus();
    } else {
        auto* layout = new QFormLayout(&window);
        name->setObjectName(QStringLiteral("name"));
        name->setPlaceholderText(QStringLiteral("Your name"));
        password->setObjectName(QStringLiteral("password"));
        password->setEchoMode(QLineEdit::Password);
        layout->addRow(QStringLiteral("Name"), name);
        layout->addRow(QStringLiteral("Password"), password);
        fields = {name, password};
    }

    for (QLineEdit* field : fields) {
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
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[256];
        const ssize_t length = read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0) {
            input.setEnabled(false);
            say(QStringLiteral("report %1|%2").arg(name->text(), password->text()));
            QApplication::quit();
            return;
        }
        pending.append(buffer, length);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("focus ")) {
                if (QLineEdit* field = fields.value(line.mid(6).toInt())) {
                    field->setFocus();
                }
            }
        }
    });

    window.resize(400, argc > 1 ? 300 : 120);
    window.show();
    return QApplication::exec();
}
