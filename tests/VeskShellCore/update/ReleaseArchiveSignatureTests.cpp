/*
 * Tests the release archive signing helpers and the command-line tool built on them. In-process
 * tests check that a signature verifies only for the signer's public key over the exact signed
 * bytes, and that signing a file equals signing its bytes. They also check that base64 decoding
 * accepts only the canonical padded form of the expected length. The tool test runs the built
 * binary as a child process and checks keygen, sign and verify, including exit codes and error
 * text for tampered, missing, never-ending and malformed inputs.
 */
#include "VeskShellCore/update/ReleaseArchiveSignature.h"
#include "tests/support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk;
namespace Signature = vesk::ReleaseArchiveSignature;

namespace {

// Toggles the lowest bit of one byte in a copy, the smallest change that must still break
// verification.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Waits up to 30 seconds; a timeout or crash returns the default ToolRun, whose exitCode of -1
// matches no expected code. Trimming removes the trailing newline so the printed key and signature
// can be passed back in as arguments.
ToolRun runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VESK_BINARY_DIR "/tools/vesk-update-tool/vesk-update-tool"), arguments);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput().trimmed(), process.readAllStandardError().trimmed()};
}

} // namespace

TEST(ReleaseArchiveSignature, AcceptsOnlyTheSignerAndTheSignedBytes)
{
    const auto keys = Signature::generateKeyPair();
    const auto other = Signature::generateKeyPair();
    const QByteArray archive = QByteArray(4096, 'x') + "tail";
    const QByteArray signature = Signature::sign(keys.privateKey, archive);

    EXPECT_EQ(Signature::publicKeyOf(keys.privateKey), keys.publicKey);
    // The signature has a fixed length; every case below changes the message, the signature or the
    // key by one bit or one byte, or leaves the signature empty, and all must fail.
    EXPECT_EQ(signature.size(), Signature::signatureLength);
    EXPECT_TRUE(Signature::verify(keys.publicKey, archive, signature));
    EXPECT_FALSE(Signature::verify(keys.publicKey, flipped(archive, 100), signature));
    EXPECT_FALSE(Signature::verify(keys.publicKey, archive.chopped(1), signature));
    EXPECT_FALSE(Signature::verify(keys.publicKey, archive + 'x', signature));
    EXPECT_FALSE(Signature::verify(keys.publicKey, archive, flipped(signature, 10)));
    EXPECT_FALSE(Signature::verify(other.publicKey, archive, signature));
    EXPECT_FALSE(Signature::verify(keys.publicKey, archive, signature.chopped(1)));
    EXPECT_FALSE(Signature::verify(keys.publicKey.chopped(1), archive, signature));
    EXPECT_FALSE(Signature::verify(keys.publicKey, archive, QByteArray()));
}

TEST(ReleaseArchiveSignature, VerifiesWholeFilesEmptyOnesIncluded)
{
    const QTemporaryDir folder;
    const auto keys = Signature::generateKeyPair();
    const QString archive = writeTestFile(folder.filePath("a.tar.gz"), QByteArray(100'000, 'a'));
    const QString empty = writeTestFile(folder.filePath("empty"), QByteArray());

    const QByteArray signature = Signature::signFile(keys.privateKey, archive);
    // signFile must equal sign over the same bytes, so the two paths give interchangeable
    // signatures. A zero-byte file signs and verifies, another file's signature does not match it,
    // and a missing file just yields false.
    EXPECT_EQ(signature, Signature::sign(keys.privateKey, QByteArray(100'000, 'a')));
    EXPECT_TRUE(Signature::verifyFile(keys.publicKey, archive, signature));
    EXPECT_TRUE(Signature::verifyFile(keys.publicKey, empty, Signature::signFile(keys.privateKey, empty)));
    EXPECT_FALSE(Signature::verifyFile(keys.publicKey, empty, signature));
    EXPECT_FALSE(Signature::verifyFile(keys.publicKey, folder.filePath("missing"), signature));
}

TEST(ReleaseArchiveSignature, DecodesOnlyCanonicalBase64OfTheExpectedLength)
{
    const QByteArray key(32, '\x07');
    const QByteArray canonical = key.toBase64();
    EXPECT_EQ(Signature::decodeStrictBase64(canonical, 32), key);

    // Each refused text is one step from the canonical form: dropped padding, added whitespace,
    // the URL-safe alphabet, nonzero filler bits, or a decoded length of 31 or 33 instead of 32.
    const struct {
        const char* name;
        QByteArray text;
    } refused[] = {
        {"unpadded", canonical.chopped(1)},
        {"trailing line break", canonical + '\n'},
        {"inner space", canonical.left(8) + ' ' + canonical.mid(8)},
        {"url alphabet", QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding)},
        // The last character of 0x07 0x07 is 'c' (011100); 'd' sets an unused bit.
        {"filler bits set", canonical.left(42) + "d="},
        {"too short", QByteArray(31, '\x07').toBase64()},
        {"too long", QByteArray(33, '\x07').toBase64()},
        {"empty", QByteArray()},
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text.name);
        EXPECT_FALSE(Signature::decodeStrictBase64(text.text, 32).has_value());
    }
}

TEST(ReleaseArchiveSignature, ToolMakesAPrivateKeyOnceSignsAndVerifies)
{
    const QTemporaryDir folder;
    const QString keyFile = folder.filePath("signing.key");
    const QString archive = writeTestFile(folder.filePath("Vesk.tar.gz"), "archive bytes");
    const QString tampered = writeTestFile(folder.filePath("tampered.tar.gz"), "archive bytez");

    const ToolRun keygen = runTool({QStringLiteral("keygen"), keyFile});
    ASSERT_EQ(keygen.exitCode, 0);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    // Only the rwx bits are compared, expecting the key file to be readable and writable by its
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const QByteArray publicKey = keygen.output;
    EXPECT_TRUE(Signature::decodeStrictBase64(publicKey, 32).has_value());

    QFile key(keyFile);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray keyText = key.readAll();
    // A second keygen on the same path must fail, and re-reading through the rewound handle shows
    // the key bytes unchanged.
    EXPECT_NE(runTool({QStringLiteral("keygen"), keyFile}).exitCode, 0);
    key.seek(0);
    EXPECT_EQ(key.readAll(), keyText);

    const ToolRun sign = runTool({QStringLiteral("sign"), keyFile, archive});
    ASSERT_EQ(sign.exitCode, 0);
    const QString signature = QString::fromLatin1(sign.output);
    // Exit code 0 means verified, and 1 means a rejected signature or an unreadable input.
    EXPECT_EQ(runTool({QStringLiteral("verify"), QString::fromLatin1(publicKey), archive, signature}).exitCode, 0);
    EXPECT_EQ(runTool({QStringLiteral("verify"), QString::fromLatin1(publicKey), tampered, signature}).exitCode, 1);
    const ToolRun missing = runTool({QStringLiteral("verify"), QString::fromLatin1(publicKey), archive + ".gone", signature});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.errors.startsWith("vesk-update-tool: cannot read " + QFile::encodeName(archive) + ".gone"))
        << missing.errors.toStdString();
    // A FIFO is refused at once, nobody will ever write into it, and a device that never ends
    // is not read: neither is signed nor verified.
    const QString fifo = folder.filePath("Vesk.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each unreadable input is tried with both verify and sign, and each must exit 1, print
    // nothing on standard output, and report "cannot read" with the path.
    for (const QString& unreadable : {fifo, QStringLiteral("/dev/zero")}) {
        for (const QStringList& command :
             {QStringList{QStringLiteral("verify"), QString::fromLatin1(publicKey), unreadable, signature},
              QStringList{QStringLiteral("sign"), keyFile, unreadable}}) {
            SCOPED_TRACE(command.join(' ').toStdString());
            const ToolRun refused = runTool(command);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_EQ(refused.output, QByteArray());
            EXPECT_TRUE(refused.errors.startsWith("vesk-update-tool: cannot read " + QFile::encodeName(unreadable)))
                << refused.errors.toStdString();
        }
    }
    const QString otherKey = QString::fromLatin1(Signature::generateKeyPair().publicKey.toBase64());
    EXPECT_EQ(runTool({QStringLiteral("verify"), otherKey, archive, signature}).exitCode, 1);
    // A key that is not base64 fails verification with exit code 1, while a verify missing its
    // signature argument is a usage error with exit code 2.
    EXPECT_EQ(runTool({QStringLiteral("verify"), QStringLiteral("not base64"), archive, signature}).exitCode, 1);
    EXPECT_EQ(runTool({QStringLiteral("verify"), QString::fromLatin1(publicKey), archive}).exitCode, 2);
}
