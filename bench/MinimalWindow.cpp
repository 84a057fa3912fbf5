// The yardstick for the application's launch: a bare QMainWindow of the same size and title.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vesk"));
    window.resize(600, 600);
    window.show();
    return app.exec();
}
