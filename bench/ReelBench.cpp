// What composing a three-input reel costs (two phone-sized photographs of 3 s each and a
// 5 s 1080p clip with sound, 11 s in all), next to the ffmpeg command line doing the same
// job in one pass with the same final encoder settings (libx264 High, superfast, CRF 20, AAC
// 192 kbit/s at 48 kHz, faststart). Fixtures are made with the ffmpeg command line.
//
//   ReelBench [runs]        (default 3 of each, interleaved)
//
// Prints both medians, their ratio and the composition's share of the reel's length.

#include "VeskShellCore/operations/VeskMediaOperations.h"
#include "bench/BenchFigure.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesk;

namespace {

// Runs the ffmpeg command line with only errors shown, forwarded to our standard error, and with
// -y so each run overwrites the previous run's output without asking. It waits with no time limit
// and is true only for a normal exit with code zero.
bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Builds the one-pass reference job. Inputs 0 and 1 are the photographs, each looped at 30 fps for
// 3 s, and input 2 is the clip. Inputs 3 and 4 are 3 s of silent 48 kHz stereo, which give each
// photograph an audio track, as concat with a=1 takes one audio stream per segment.
QStringList commandLineJob(const QString& first, const QString& second, const QString& clip, const QString& output)
{
    // Every video segment is scaled down to fit within 1080x1920, keeping its aspect, then padded
    // with black to exactly that size, at square pixels, 30 fps and yuv420p, so the three segments
    // match for concat. The 4032x3024 landscape becomes 1080x810 with (1920-810)/2 = 555 black
    // rows above and below; the 3024x4032 portrait becomes 1080x1440 with 240.
    const QString fit = QStringLiteral("scale=1080:1920:force_original_aspect_ratio=decrease,"
                                       "pad=1080:1920:(ow-iw)/2:(oh-ih)/2:black,setsar=1,fps=30,format=yuv420p");
    // In the filter graph, the clip's sound is brought to 48 kHz planar float stereo to match the
    // silent tracks. Segments are then joined in order, each video with its own audio: photograph,
    // silence, photograph, silence, clip, its sound.
    return {QStringLiteral("-loop"),
            QStringLiteral("1"),
            QStringLiteral("-framerate"),
            QStringLiteral("30"),
            QStringLiteral("-t"),
            QStringLiteral("3"),
            QStringLiteral("-i"),
            first,
            QStringLiteral("-loop"),
            QStringLiteral("1"),
            QStringLiteral("-framerate"),
            QStringLiteral("30"),
            QStringLiteral("-t"),
            QStringLiteral("3"),
            QStringLiteral("-i"),
            second,
            QStringLiteral("-i"),
            clip,
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-t"),
            QStringLiteral("3"),
            QStringLiteral("-i"),
            QStringLiteral("anullsrc=r=48000:cl=stereo"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-t"),
            QStringLiteral("3"),
            QStringLiteral("-i"),
            QStringLiteral("anullsrc=r=48000:cl=stereo"),
            QStringLiteral("-filter_complex"),
            QStringLiteral("[0:v]%1[v0];[1:v]%1[v1];[2:v]%1[v2];"
                           "[2:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a2];"
                           "[v0][3:a][v1][4:a][v2][a2]concat=n=3:v=1:a=1[v][a]")
                .arg(fit),
            QStringLiteral("-map"),
            QStringLiteral("[v]"),
            QStringLiteral("-map"),
            QStringLiteral("[a]"),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-profile:v"),
            QStringLiteral("high"),
            QStringLiteral("-preset"),
            QStringLiteral("superfast"),
            QStringLiteral("-crf"),
            QStringLiteral("20"),
            QStringLiteral("-g"),
            QStringLiteral("60"),
            QStringLiteral("-colorspace"),
            QStringLiteral("bt709"),
            QStringLiteral("-color_primaries"),
            QStringLiteral("bt709"),
            QStringLiteral("-color_trc"),
            QStringLiteral("bt709"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("192k"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 3;
    QTemporaryDir work;
    const QString first = work.filePath(QStringLiteral("portrait.jpg"));
    const QString second = work.filePath(QStringLiteral("landscape.png"));
    const QString clip = work.filePath(QStringLiteral("clip.mp4"));
    // The fixtures are a 3024x4032 still, a 4032x3024 still, and a 5 s 30 fps 1080p clip with a
    // 440 Hz tone in stereo. The chain of && stops at the first ffmpeg call that fails.
    const bool made
        = ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=s=3024x4032"), QStringLiteral("-frames:v"), QStringLiteral("1"), first})
          && ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=s=4032x3024"), QStringLiteral("-frames:v"), QStringLiteral("1"), second})
          && ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=s=1920x1080:r=30:d=5"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("sine=f=440:d=5:sample_rate=48000"), QStringLiteral("-ac"),
                     QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                     QStringLiteral("aac"), clip});
    if (!made) {
        std::fprintf(stderr, "cannot make the fixtures with ffmpeg\n");
        return 1;
    }

    // The operations load the plug-in from the built application bundle and are given the work
    // folder as well.
    const VeskMediaOperations operations(
        VeskMediaOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns")), work.path());
    // Each input names only its file; its other three fields are left value-initialised.
    const QList<CapabilityMediaComposeInput> inputs{{first, {}, {}, {}}, {second, {}, {}, {}}, {clip, {}, {}, {}}};
    std::vector<double> ours;
    std::vector<double> commandLine;
    double reelSeconds = 0;
    // Our run and the command line's alternate in each round, so a change in the machine's load
    // over the benchmark falls on both sides alike.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The reel's length comes from our composition's result; the last run's value is the one
        // printed and used below.
        reelSeconds = operations
                          .composeNow(CapabilityMediaComposeProfile::instagramReel, inputs,
                                      work.filePath(QStringLiteral("ours.mp4")), 3.0, Bundle::main())
                          .durationSeconds;
        ours.push_back(double(timer.nsecsElapsed()) / 1e9);
        timer.restart();
        // A failed command-line job is reported, but its time is still recorded.
        if (!ffmpeg(commandLineJob(first, second, clip, work.filePath(QStringLiteral("ffmpeg.mp4")))))
            std::fprintf(stderr, "the ffmpeg command line failed\n");
        commandLine.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    const double oursMedian = bench::median(ours);
    const double commandLineMedian = bench::median(commandLine);
    std::printf("%.1f s reel, %d runs each\n", reelSeconds, runs);
    bench::printFigure("ffmpeg command line median", commandLineMedian, "s", "none, the reference");
    bench::printFigure("our reel median", oursMedian / commandLineMedian, "x the command line", "at most 1.5");
    // The composition time as a share of the reel's length: for example, an 11 s reel composed in
    // 1.65 s gives 0.15.
    bench::printFigure("our reel median", oursMedian / reelSeconds, "x the reel's length", "at most 0.2");
    return 0;
}
