// What installing a release costs beyond unpacking it at all: a 20 MiB bundle-shaped
// .tar.gz, its signature check alone, the whole installation (signature, unpacking with our
// checks, the bundle check, the switch of "current" with its flushes), and `tar -xf` followed
// by `sync -f` of the same archive.
//
//   UpdateInstallBench [runs]        (default 9 of each, interleaved)
//
// Prints the three medians and the installation's multiple of tar and sync.

#include "VeskShellApp/update/GlintInstallRoot.h"
#include "VeskShellApp/update/GlintReleaseArchive.h"
#include "VeskShellCore/update/ReleaseArchiveSignature.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace vesk;

namespace {

// Builds a 20 MiB release bundle, packs it with tar, and signs the archive with a key pair made
// for this run. Each run then times three things: the signature check alone; a whole installation
// into an install root reset to 1.0.0; and a plain tar extraction plus sync into an emptied
// folder. Each timing goes into its own vector, and bench helpers reduce each vector to a median.
// The final figure divides the install median by the tar median. freshRoot must run before every
// install, because the previous install left 1.2.0-120 in the root as well.
QByteArray infoPlist(const char* version, const char* build)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleExecutable</key><string>VeskShellApp</string>"
                      "<key>CFBundleShortVersionString</key><string>")
           + version + "</string><key>CFBundleVersion</key><string>" + build
           + "</string><key>VeskReleaseChannel</key><string>stable</string></dict></plist>\n";
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // mkpath creates every missing parent folder, so nested paths such as Resources/7/item127.dat
    // can be written directly.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed open or a short write ends the bench with exit code 1, so no timing is ever taken
    // of a partial bundle.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    // Adds execute bits for owner, group and other on top of whatever permissions the file already
    // has.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// A Vesk.app of 1.2.0 (120): an 8 MiB executable, 40 libraries and 300 small resources, about
// 20 MiB in all, of random (incompressible) bytes so the archive is as large as the bundle.
void makeBundle(const QString& folder)
{
    auto* random = QRandomGenerator::global();
    // fillRange fills size/4 32-bit words, and every size used here is a multiple of 4, so all
    // bytes get written; for example, 6 KiB gives 1536 words.
    const auto bytes = [&](qsizetype size) {
        QByteArray data(size, Qt::Uninitialized);
        random->fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
        return data;
    };
    const QString contents = folder + "/Vesk.app/Contents";
    writeFile(contents + "/Info.plist", infoPlist("1.2.0", "120"));
    writeFile(contents + "/MacOS/VeskShellApp", bytes(8 * 1024 * 1024), true);
    // 40 libraries of 256 KiB each make 10 MiB.
    for (int i = 0; i < 40; ++i)
        writeFile(contents + QStringLiteral("/Frameworks/lib%1.so").arg(i), bytes(256 * 1024));
    // i % 20 spreads the 300 items over 20 resource folders, 15 per folder. 300 × 6 KiB is about
    // 1.76 MiB, so the bundle is about 8 + 10 + 1.76 MiB.
    for (int i = 0; i < 300; ++i)
        writeFile(contents + QStringLiteral("/Resources/%1/item%2.dat").arg(i % 20).arg(i), bytes(6 * 1024));
}

void run(const QString& program, const QStringList& arguments)
{
    // QProcess::execute returns the exit code, or a negative value if the program could not start
    // or crashed. Anything but 0 stops the bench.
    if (QProcess::execute(program, arguments) != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
}

// A fresh install root holding release 1.0.0 as current.
GlintInstallRoot freshRoot(const QString& path)
{
    // Wipes the root, including the previous run's 1.2.0 install, so each install starts from the
    // same state.
    QDir(path).removeRecursively();
    // Only the Info.plist of 1.0.0 is written. The current link that follows is relative, so it
    // resolves inside the root folder.
    writeFile(path + "/versions/1.0.0-100/Vesk.app/Contents/Info.plist", infoPlist("1.0.0", "100"));
    ::symlink("versions/1.0.0-100", QFile::encodeName(path + "/current").constData());
    return GlintInstallRoot(path);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // A count below 3, or a non-numeric argument (which atoi turns into 0), is raised to 3.
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    QTemporaryDir work;
    makeBundle(work.filePath("source"));
    const QString archive = work.filePath("Vesk-1.2.0.tar.gz");
    // -C makes Vesk.app the top-level entry in the archive, so unpacking gives unpacked/Vesk.app.
    run("tar", {"-C", work.filePath("source"), "-czf", archive, "Vesk.app"});
    const auto keys = ReleaseArchiveSignature::generateKeyPair();
    const QByteArray signature = ReleaseArchiveSignature::signFile(keys.privateKey, archive);
    std::printf("archive: %.1f MiB\n", double(QFileInfo(archive).size()) / (1024 * 1024));

    std::vector<double> verifying;
    std::vector<double> installing;
    std::vector<double> tarring;
    // All three measurements run inside one loop, so any drift in machine load affects each of
    // them alike.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!ReleaseArchiveSignature::verifyFile(keys.publicKey, archive, signature))
            return 1;
        verifying.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Resetting the root happens before the timer restarts, so it is not counted in the
        // install time.
        const GlintInstallRoot root = freshRoot(work.filePath("root"));
        timer.restart();
        // The signature check is timed again here because it is part of a whole installation.
        if (!ReleaseArchiveSignature::verifyFile(keys.publicKey, archive, signature))
            return 1;
        const QString staging = root.makeStagingFolder();
        const QString unpacked = staging + "/unpacked";
        QDir().mkdir(unpacked);
        GlintReleaseArchive::extract(archive, unpacked, {}, {});
        GlintReleaseArchive::checkBundle(unpacked, "1.2.0", "120", "stable");
        root.prune(root.install(unpacked, "1.2.0-120"));
        // Removing the staging folder is counted in the install time.
        QDir(staging).removeRecursively();
        installing.push_back(double(timer.nsecsElapsed()) / 1e6);

        const QString plain = work.filePath("plain");
        // The folder is emptied and recreated before the timer starts, so tar always extracts into
        // an empty folder.
        QDir(plain).removeRecursively();
        QDir().mkdir(plain);
        timer.restart();
        run("tar", {"-C", plain, "-xf", archive});
        // sync -f flushes the filesystem holding the folder, matching the flushes that
        // installation performs.
        run("sync", {"-f", plain});
        tarring.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double tarMedian = bench::median(tarring);
    bench::printFigure("signature check median", bench::median(verifying), "ms", "none, a share of the install");
    bench::printFigure("tar -xf and sync -f median", tarMedian, "ms", "none, the reference");
    bench::printFigure("whole install median", bench::median(installing), "ms", "none");
    // The ratio divides the two medians; for example, 300 ms against 240 ms gives 1.25, within the
    // stated limit of 1.5.
    bench::printFigure("whole install", bench::median(installing) / tarMedian, "x the reference", "at most 1.5");
    return 0;
}
