// The least a QtCore program does to print what `VeskCapabilityBroker status` prints: the
// yardstick of BrokerStatusBench. Prints the file named by its argument.
#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QFile file(QCoreApplication::arguments().value(1));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    return ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size())) == bytes.size() ? 0 : 1;
}
