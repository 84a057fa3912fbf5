// The release signing key and the signatures of release archives, for the release pipeline:
//   vesk-update-tool keygen <private-key-file>   writes a new key (0600, never over a file)
//                                                and prints its public key
//   vesk-update-tool sign <private-key-file> <archive>        prints the signature
//   vesk-update-tool verify <public-key> <archive> <signature>
// Keys and signatures are base64; verify exits 0 only for a good signature.

#include "VeskShellCore/base/Error.h"
#include "VeskShellCore/system/RegularFile.h"
#include "VeskShellCore/update/ReleaseArchiveSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

constexpr int usageStatus = 2;

int usage()
{
    std::fputs("usage: vesk-update-tool keygen <private-key-file>\n"
               "       vesk-update-tool sign <private-key-file> <archive>\n"
               "       vesk-update-tool verify <public-key> <archive> <signature>\n",
               stderr);
    return usageStatus;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "vesk-update-tool: %s\n", qPrintable(message));
    return 1;
}

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

int keygen(const QString& path)
{
    const auto keys = ReleaseArchiveSignature::generateKeyPair();
    // Created here, exclusively and private from the first byte: an existing key is never
    // replaced, and nobody else can read the new one.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray text = keys.privateKey.toBase64() + '\n';
    const bool written = ::fchmod(fd, 0600) == 0
                         && ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size())
                         && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(QFile::encodeName(path).constData());
        return fail(QStringLiteral("cannot write %1").arg(path));
    }
    printLine(keys.publicKey.toBase64());
    return 0;
}

QByteArray readPrivateKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("cannot read %1").arg(path));
    const auto key
        = ReleaseArchiveSignature::decodeStrictBase64(file.readAll().trimmed(), ReleaseArchiveSignature::keyLength);
    if (!key)
        throw Error(QStringLiteral("%1 holds no signing key").arg(path));
    return *key;
}

// An archive that cannot be read says nothing, and signs nothing; a FIFO or a device is
// refused at once, never waited on nor read without end.
void requireRegularArchive(const QString& archivePath)
{
    try {
        openRegularFile(archivePath, std::numeric_limits<qint64>::max());
    } catch (const Error& error) {
        throw Error(QStringLiteral("cannot read %1: %2").arg(archivePath, error.description()));
    }
}

int sign(const QString& keyPath, const QString& archivePath)
{
    requireRegularArchive(archivePath);
    printLine(ReleaseArchiveSignature::signFile(readPrivateKey(keyPath), archivePath).toBase64());
    return 0;
}

int verify(const QString& publicKeyText, const QString& archivePath, const QString& signatureText)
{
    const auto publicKey
        = ReleaseArchiveSignature::decodeStrictBase64(publicKeyText.toLatin1(), ReleaseArchiveSignature::keyLength);
    const auto signature = ReleaseArchiveSignature::decodeStrictBase64(signatureText.toLatin1(),
                                                                       ReleaseArchiveSignature::signatureLength);
    if (!publicKey || !signature)
        return fail(QStringLiteral("the public key or the signature is not well-formed base64"));
    requireRegularArchive(archivePath);
    if (!ReleaseArchiveSignature::verifyFile(*publicKey, archivePath, *signature))
        return fail(QStringLiteral("bad signature"));
    std::puts("good signature");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    try {
        const QString command = arguments.value(0);
        if (command == u"keygen" && arguments.size() == 2)
            return keygen(arguments[1]);
        if (command == u"sign" && arguments.size() == 3)
            return sign(arguments[1], arguments[2]);
        if (command == u"verify" && arguments.size() == 4)
            return verify(arguments[1], arguments[2], arguments[3]);
        return usage();
    } catch (const Error& error) {
        return fail(error.description());
    }
}
