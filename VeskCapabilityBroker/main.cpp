#include <QCoreApplication>

#include <cstdio>

// Until its commands exist the helper answers every call with its usage and the status for a
// wrong invocation, so a caller can tell "not built" from success.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::fputs("usage: VeskCapabilityBroker <command> [arguments] (this build has no commands yet)\n", stderr);
    return 64;
}
