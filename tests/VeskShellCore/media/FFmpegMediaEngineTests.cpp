// End to end: the media plug-in of the bundle composes generated pictures and a generated
// clip, and the reel is read back with FFmpeg.

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/operations/VeskMediaOperations.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace vesk {
namespace {

// Opaque ARGB values, alpha in the top byte.
constexpr QRgb red = 0xffff0000;
constexpr QRgb blue = 0xff0000ff;
constexpr QRgb green = 0xff00ff00;
constexpr QRgb magenta = 0xffff00ff;
constexpr QRgb black = 0xff000000;

// Turns an FFmpeg return code into a test assertion with FFmpeg's text for it; a failed ASSERT
// ends only this helper, and the caller goes on.
void ok(int result)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    ASSERT_GE(result, 0) << text;
}

// Colours survive H.264 only approximately.
::testing::AssertionResult near(QRgb actual, QRgb expected)
{
    // Sum of the channel differences; a decoded f01008 against red ff0000 gives 15 + 16 + 8 = 39,
    // within the bound of 60.
    const int distance = std::abs(qRed(actual) - qRed(expected)) + std::abs(qGreen(actual) - qGreen(expected))
                         + std::abs(qBlue(actual) - qBlue(expected));
    if (distance <= 60)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QString::number(actual, 16).toStdString() << " is not near "
                                         << QString::number(expected, 16).toStdString();
}

// Splits at width / 2 columns when leftRight, else at height / 2 rows; with a width of 5, columns
// 0 and 1 take first and columns 2 to 4 take second.
QImage halves(QSize size, QRgb first, QRgb second, bool leftRight)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (leftRight ? x < size.width() / 2 : y < size.height() / 2) ? first : second);
    }
    return image;
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // High quality keeps the halves' colours close enough for near() after the reel's own
    // encoding.
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

// A JPEG carrying an Exif block with an orientation and, when given, a preview picture of
// its own, as cameras write them.
QByteArray withExif(const QByteArray& picture, quint16 orientation, const QByteArray& thumbnail = {})
{
    // A big-endian TIFF header; u16 and u32 below write every value high byte first to match it.
    QByteArray tiff("MM\0\x2a", 4);
    const auto u16 = [&](quint16 v) { tiff.append(char(v >> 8)).append(char(v & 0xff)); };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v >> 16));
        u16(quint16(v));
    };
    // Each entry is 12 bytes: tag, type, a count of one and four value bytes; a type 3 value fills
    // the first two and is padded with zeros.
    const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(quint16(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    // The first directory starts at offset 8, right after the header.
    u32(8);
    u16(1);
    entry(0x0112, 3, orientation);
    // Offset of the next directory: 8 header + 2 count + 12 entry + 4 offset = 26; zero ends the
    // chain when there is no preview.
    u32(thumbnail.isEmpty() ? 0 : 26);
    if (!thumbnail.isEmpty()) {
        // The second directory at 26 takes 2 + 3 × 12 + 4 = 42 bytes, so the preview bytes begin
        // at 68, the offset its second entry gives.
        u16(3);
        entry(0x0103, 3, 6);
        entry(0x0201, 4, 68);
        entry(0x0202, 4, quint32(thumbnail.size()));
        // No further directory.
        u32(0);
        tiff.append(thumbnail);
    }
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The two length bytes count themselves but not the marker; a 40-byte body gives a length of
    // 42.
    segment.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xff)).append(body);
    // The segment goes right after the first two bytes, the JPEG start marker, so it comes before
    // everything else in the file.
    return picture.left(2) + segment + picture.mid(2);
}

// A 1920 x 1080 clip, red on the left and blue on the right, with a 1 kHz tone, recorded
// as phones record portrait video: its display matrix turns it a quarter.
void writeTurnedClip(const QString& path, int frames)
{
    AVFormatContext* output = nullptr;
    ok(avformat_alloc_output_context2(&output, nullptr, "mp4", QFile::encodeName(path).constData()));
    // Needs an FFmpeg built with libx264.
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* video = avcodec_alloc_context3(h264);
    video->width = 1920;
    video->height = 1080;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = {1, 30};
    // The mp4 container keeps codec setup in the stream header, not in each packet.
    video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* fast = nullptr;
    // The fastest preset keeps the 1920 x 1080 encode short.
    av_dict_set(&fast, "preset", "ultrafast", 0);
    ok(avcodec_open2(video, h264, &fast));
    av_dict_free(&fast);
    AVStream* videoStream = avformat_new_stream(output, nullptr);
    ok(avcodec_parameters_from_context(videoStream->codecpar, video));
    videoStream->time_base = video->time_base;
    // Nine 32-bit values of display matrix attached to the stream; the rotation written into it is
    // what the reel must honour.
    auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * 4));
    av_display_rotation_set(matrix, -90);

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* audio = avcodec_alloc_context3(aac);
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = 44100;
    av_channel_layout_default(&audio->ch_layout, 1);
    audio->time_base = {1, 44100};
    audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok(avcodec_open2(audio, aac, nullptr));
    AVStream* audioStream = avformat_new_stream(output, nullptr);
    ok(avcodec_parameters_from_context(audioStream->codecpar, audio));
    audioStream->time_base = audio->time_base;

    // The file is opened only after both streams are set up, and the header written before any
    // packet.
    ok(avio_open(&output->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE));
    ok(avformat_write_header(output, nullptr));
    AVPacket* packet = av_packet_alloc();
    // Sends one frame, or null to flush, then writes every packet the encoder has ready. A missing
    // duration becomes one frame for video or one encoder frame of samples for audio. Timestamps
    // go from the codec's time base to the stream's, since writing the header may change the
    // stream's.
    const auto encode = [&](AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        ok(avcodec_send_frame(codec, frame));
        while (avcodec_receive_packet(codec, packet) == 0) {
            if (packet->duration == 0)
                packet->duration = codec->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : codec->frame_size;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok(av_interleaved_write_frame(output, packet));
        }
    };

    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = 1920;
    picture->height = 1080;
    ok(av_frame_get_buffer(picture, 0));
    // On a little-endian host ARGB32 lies in memory as B, G, R, A bytes, the BGRA the scaler is
    // told to read.
    const QImage drawn = halves(QSize(1920, 1080), red, blue, true).convertToFormat(QImage::Format_ARGB32);
    SwsContext* scaler = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
    const uint8_t* source[] = {drawn.constBits()};
    const int stride[] = {int(drawn.bytesPerLine())};
    // Converted once; the same picture is sent for every frame.
    sws_scale(scaler, source, stride, 0, 1080, picture->data, picture->linesize);
    sws_freeContext(scaler);
    for (int k = 0; k < frames; ++k) {
        // At a 1/30 time base, 30 frames make one second.
        picture->pts = k;
        encode(video, videoStream, picture);
    }
    // Flushes frames the encoder still holds back.
    encode(video, videoStream, nullptr);

    AVFrame* tone = av_frame_alloc();
    tone->format = AV_SAMPLE_FMT_FLTP;
    tone->nb_samples = audio->frame_size;
    av_channel_layout_default(&tone->ch_layout, 1);
    ok(av_frame_get_buffer(tone, 0));
    // The sound covers the video's length: 30 frames give 30 × 44100 / 30 = 44100 samples; the
    // last chunk may run a little past.
    const int samples = frames * 44100 / 30;
    for (int start = 0; start < samples; start += audio->frame_size) {
        // The encoder may still hold the previous buffer, so a fresh one is made before writing.
        ok(av_frame_make_writable(tone));
        auto* values = reinterpret_cast<float*>(tone->data[0]);
        for (int i = 0; i < audio->frame_size; ++i)
            values[i] = 0.5f * float(std::sin(2 * M_PI * 1000 * (start + i) / 44100.0));
        // In samples, matching the 1/44100 time base.
        tone->pts = start;
        encode(audio, audioStream, tone);
    }
    encode(audio, audioStream, nullptr);
    ok(av_write_trailer(output));
    avio_closep(&output->pb);
    av_frame_free(&tone);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_free_context(output);
}

// What readReel learns of a file: stream properties, a count of decoded video frames, the chosen
// frames as images and per-second loudness.
struct ReelReading {
    int width = 0;
    int height = 0;
    AVRational frameRate{};
    int videoProfile = 0;
    double durationSeconds = 0;
    int sampleRate = 0;
    int channels = 0;
    qsizetype frameCount = 0;
    QMap<qsizetype, QImage> frames; // the frames asked for, by index
    QList<double> loudness;         // root mean square of the sound, per second
};

// Decodes every packet of the best video and audio streams, counting video frames, converting only
// the wanted ones to images and summing the squares of the audio samples per second.
ReelReading readReel(const QString& path, const QList<qsizetype>& wantedFrames)
{
    ReelReading reading;
    AVFormatContext* input = nullptr;
    EXPECT_EQ(avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
    // A failed open leaves input null, so an empty reading comes back.
    if (!input)
        return reading;
    avformat_find_stream_info(input, nullptr);
    // The container's duration is in AV_TIME_BASE units.
    reading.durationSeconds = double(input->duration) / AV_TIME_BASE;
    const int videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Slot 0 holds the video decoder and slot 1 the audio decoder.
    AVCodecContext* decoders[2] = {};
    for (int i : {videoIndex, audioIndex}) {
        if (i < 0)
            continue;
        const AVStream* stream = input->streams[i];
        AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id));
        avcodec_parameters_to_context(codec, stream->codecpar);
        avcodec_open2(codec, codec->codec, nullptr);
        decoders[i == videoIndex ? 0 : 1] = codec;
    }
    const AVStream* videoStream = input->streams[videoIndex];
    reading.width = videoStream->codecpar->width;
    reading.height = videoStream->codecpar->height;
    reading.frameRate = videoStream->avg_frame_rate;
    reading.videoProfile = videoStream->codecpar->profile;
    if (audioIndex >= 0) {
        reading.sampleRate = input->streams[audioIndex]->codecpar->sample_rate;
        reading.channels = input->streams[audioIndex]->codecpar->ch_layout.nb_channels;
    }
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    QList<double> sums;
    QList<qint64> counts;
    qint64 samplesSeen = 0;
    // Takes every frame the decoder has ready for the given slot.
    const auto drain = [&](int which) {
        while (avcodec_receive_frame(decoders[which], frame) == 0) {
            if (which == 0) {
                // Every decoded frame is counted, wanted or not, so the indices follow the order
                // in which frames come out of the decoder.
                const qsizetype index = reading.frameCount++;
                if (!wantedFrames.contains(index))
                    continue;
                // The scaler may write past a line's end; it gets a padded frame of its own.
                AVFrame* rgb = av_frame_alloc();
                rgb->format = AV_PIX_FMT_BGRA;
                rgb->width = frame->width;
                rgb->height = frame->height;
                av_frame_get_buffer(rgb, 0);
                // The cached context is reused while the frame size and format stay the same.
                scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                              frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
                // The QImage only wraps rgb's buffer; copy() keeps the pixels alive after rgb is
                // freed on the next line. On a little-endian host BGRA bytes read as RGB32.
                reading.frames[index]
                    = QImage(rgb->data[0], rgb->width, rgb->height, rgb->linesize[0], QImage::Format_RGB32).copy();
                av_frame_free(&rgb);
            } else {
                // Only the first plane is read, as floats. A sample's second is its running index
                // over the rate: at 48000 Hz, sample 100000 falls in second 2. The lists grow as
                // new seconds appear.
                for (int i = 0; i < frame->nb_samples; ++i, ++samplesSeen) {
                    const qsizetype second = samplesSeen / frame->sample_rate;
                    while (sums.size() <= second) {
                        sums.append(0);
                        counts.append(0);
                    }
                    const float value = reinterpret_cast<const float*>(frame->extended_data[0])[i];
                    sums[second] += double(value) * value;
                    ++counts[second];
                }
            }
        }
    };
    while (av_read_frame(input, packet) == 0) {
        // Packets of any other stream are skipped.
        const int which = packet->stream_index == videoIndex ? 0 : packet->stream_index == audioIndex ? 1 : -1;
        if (which >= 0) {
            avcodec_send_packet(decoders[which], packet);
            drain(which);
        }
        av_packet_unref(packet);
    }
    for (int which : {0, 1}) {
        if (decoders[which]) {
            // A null packet asks the decoder for the frames it still holds.
            avcodec_send_packet(decoders[which], nullptr);
            drain(which);
            avcodec_free_context(&decoders[which]);
        }
    }
    for (qsizetype i = 0; i < sums.size(); ++i)
        reading.loudness.append(std::sqrt(sums[i] / std::max<qint64>(counts[i], 1)));
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&input);
    return reading;
}

// A picture's clip, written with the encoder's quick settings, stays High profile.
TEST(MediaEngineEndToEnd, APictureBecomesAHighProfileClipOfItsFrames)
{
    QTemporaryDir work;
    const QString png = work.filePath(QStringLiteral("square.png"));
    // All red, both halves the same colour.
    ASSERT_TRUE(halves(QSize(100, 100), red, red, true).save(png));
    const QString clip = work.filePath(QStringLiteral("image-0.mp4"));
    // pluginEngine returns something callable; calling it yields the engine from the bundle's
    // plug-ins folder under the build directory.
    MediaEngine& engine
        = VeskMediaOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns"))();
    // A portrait 1080 x 1920 clip, four frames long.
    engine.writeImageClip(png, QStringLiteral("square.png"), clip, QSize(1080, 1920), 4);

    // Frame 3 is the last of the four.
    const ReelReading reading = readReel(clip, {3});
    EXPECT_EQ(reading.width, 1080);
    EXPECT_EQ(reading.height, 1920);
    EXPECT_EQ(reading.videoProfile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(reading.frameCount, 4);
    ASSERT_EQ(reading.frames.size(), 1);
    // Scaled up to 1080 x 1080 from y = 420.
    EXPECT_TRUE(near(reading.frames[3].pixel(540, 960), red));
    // Above the picture's top edge at y = 420, where (1920 − 1080) / 2 leaves black.
    EXPECT_TRUE(near(reading.frames[3].pixel(540, 200), black));
}

// A photograph beyond the decoding bound (twice the frame's longer side) is decoded smaller,
// keeping its shape and the turn its Exif block asks for.
TEST(MediaEngineEndToEnd, ALargeTurnedPhotographKeepsItsShape)
{
    QTemporaryDir work;
    // Stored 4000 x 3000, red left of blue; turned a quarter clockwise it stands 3000 x 4000,
    // red above blue.
    QImage stored(QSize(4000, 3000), QImage::Format_RGB32);
    stored.fill(blue);
    // The left 2000 columns are red.
    QPainter(&stored).fillRect(0, 0, 2000, 3000, QColor(red));
    const QString photo = writeTestFile(work.filePath(QStringLiteral("large.jpg")), withExif(jpeg(stored), 6));
    const QString clip = work.filePath(QStringLiteral("image-0.mp4"));
    MediaEngine& engine
        = VeskMediaOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns"))();
    engine.writeImageClip(photo, QStringLiteral("large.jpg"), clip, QSize(1080, 1920), 1);

    const ReelReading reading = readReel(clip, {0});
    ASSERT_EQ(reading.frames.size(), 1);
    const QImage& frame = reading.frames[0];
    // Fitted to 1080 x 1440 from y = 240.
    EXPECT_TRUE(near(frame.pixel(540, 180), black));
    EXPECT_TRUE(near(frame.pixel(540, 300), red));
    // The picture spans y = 240 to 1680, so its upper half is red and its lower half blue.
    EXPECT_TRUE(near(frame.pixel(540, 1620), blue));
    EXPECT_TRUE(near(frame.pixel(540, 1740), black));
}

// A picture shown for 3.01 s takes 91 frames (3.01 x 30 rounded up), and the reel holds those
// frames and says it lasts 91/30 s: the clip's length is read exactly, not as its movie header
// rounds it up to the millisecond.
TEST(MediaEngineEndToEnd, AReelHoldsThePicturesFramesAndReportsTheirLength)
{
    QTemporaryDir work;
    const QString png = work.filePath(QStringLiteral("square.png"));
    ASSERT_TRUE(halves(QSize(100, 100), red, red, true).save(png));
    const VeskMediaOperations operations(
        VeskMediaOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns")), work.path());
    const QString output = work.filePath(QStringLiteral("reel.mp4"));
    // One picture input with its other fields left empty; 3.01 is the time each picture is shown.
    const CapabilityMediaComposeResponse response = testing::awaitResult(operations.compose(
        CapabilityMediaComposeProfile::instagramReel, {{png, {}, {}, {}}}, output, 3.01, Bundle(work.path())));

    // 91 / 30 ≈ 3.0333 s, not the 3.01 asked for.
    EXPECT_NEAR(response.durationSeconds, 91.0 / 30, 1e-9);
    // No frames are wanted, so only the count is read.
    EXPECT_EQ(readReel(output, {}).frameCount, 91);
}

TEST(MediaEngineEndToEnd, ComposesPicturesAndATurnedClipWithSoundIntoAVerticalReel)
{
    QTemporaryDir work;
    const QString png = work.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(halves(QSize(400, 300), red, red, true).save(png));
    // Stored 200 x 100, green above blue; the camera says to turn it a quarter clockwise.
    const QString turned = writeTestFile(work.filePath(QStringLiteral("turned.jpg")),
                                         withExif(jpeg(halves(QSize(200, 100), green, blue, false)), 6));
    // The embedded preview differs from the picture itself.
    const QString previewed = writeTestFile(work.filePath(QStringLiteral("previewed.jpg")),
                                            withExif(jpeg(halves(QSize(300, 600), green, green, true)), 1,
                                                     jpeg(halves(QSize(80, 160), magenta, magenta, true))));
    const QString clip = work.filePath(QStringLiteral("portrait.mp4"));
    // Thirty frames at 30 per second: a one-second clip.
    writeTurnedClip(clip, 30);

    const VeskMediaOperations operations(
        VeskMediaOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns")), work.path());
    const QString output = work.filePath(QStringLiteral("reel.mp4"));
    const QList<CapabilityMediaComposeInput> inputs{
        {png, {}, {}, {}}, {clip, {}, {}, {}}, {turned, {}, {}, {}}, {previewed, {}, {}, {}}};
    const CapabilityMediaComposeResponse response = testing::awaitResult(
        operations.compose(CapabilityMediaComposeProfile::instagramReel, inputs, output, 3.0, Bundle(work.path())));
    // Three pictures at 3 s each and the one-second clip: 10 s.
    EXPECT_NEAR(response.durationSeconds, 10.0, 0.05);
    EXPECT_EQ(response.inputCount, 4);

    // The middle frame of each input: picture 0–89, clip 90–119, turned photograph 120–209,
    // previewed picture 210–299.
    const ReelReading reel = readReel(output, {45, 105, 165, 255});
    EXPECT_EQ(reel.width, 1080);
    EXPECT_EQ(reel.height, 1920);
    EXPECT_EQ(av_cmp_q(reel.frameRate, AVRational{30, 1}), 0);
    EXPECT_EQ(reel.videoProfile, FF_PROFILE_H264_HIGH);
    EXPECT_NEAR(reel.durationSeconds, 10.0, 0.1);
    EXPECT_GE(reel.frameCount, 300);
    EXPECT_LE(reel.frameCount, 302);
    // The clip's 44.1 kHz mono sound comes out at 48 kHz in two channels.
    EXPECT_EQ(reel.sampleRate, 48000);
    EXPECT_EQ(reel.channels, 2);
    ASSERT_EQ(reel.frames.size(), 4);

    // 400 x 300 scaled up to 1080 x 810 from y = 555, black above and below.
    const QImage& first = reel.frames[45];
    // 1080 / 400 = 2.7 and 300 × 2.7 = 810, so the picture covers y = 555 to 1365; 300 and 1600
    // fall outside it.
    EXPECT_TRUE(near(first.pixel(540, 300), black));
    EXPECT_TRUE(near(first.pixel(540, 960), red));
    EXPECT_TRUE(near(first.pixel(540, 1600), black));
    // The clip fills the frame, turned as the ffmpeg command line's autorotation shows this
    // file (its first frame from `ffmpeg -i clip.mp4 -frames:v 1`): the left half at the bottom.
    const QImage& portrait = reel.frames[105];
    EXPECT_TRUE(near(portrait.pixel(540, 200), blue));
    EXPECT_TRUE(near(portrait.pixel(540, 1700), red));
    EXPECT_TRUE(near(portrait.pixel(20, 20), blue));
    EXPECT_TRUE(near(portrait.pixel(1060, 1900), red));
    // The Exif-turned photograph stands upright, 1080 wide: its top (green) now on the right.
    const QImage& upright = reel.frames[165];
    EXPECT_TRUE(near(upright.pixel(100, 960), blue));
    EXPECT_TRUE(near(upright.pixel(980, 960), green));
    // The picture itself, not its preview.
    EXPECT_TRUE(near(reel.frames[255].pixel(540, 960), green));

    // Sound only while the clip plays.
    ASSERT_GE(reel.loudness.size(), 9);
    EXPECT_LT(reel.loudness[1], 0.01);
    EXPECT_GT(reel.loudness[3], 0.1);
    EXPECT_LT(reel.loudness[5], 0.01);
}

// Among good inputs, a movie that is a FIFO and one that is no movie at all are each named in
// the composition's own failure, as a picture that cannot be read is; the FIFO is never waited on.
TEST(MediaEngineEndToEnd, NamesTheMovieThatCannotBeReadAmongGoodInputs)
{
    QTemporaryDir work;
    const QString png = work.filePath(QStringLiteral("square.png"));
    ASSERT_TRUE(halves(QSize(100, 100), red, red, true).save(png));
    const QString clip = work.filePath(QStringLiteral("portrait.mp4"));
    writeTurnedClip(clip, 30);
    const QString pipe = work.filePath(QStringLiteral("pipe.mp4"));
    // A FIFO opened for reading blocks until some writer appears, so any attempt to open it would
    // hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // 4096 bytes of 'x', which no demuxer takes for a movie.
    const QString broken = writeTestFile(work.filePath(QStringLiteral("broken.mov")), QByteArray(4096, 'x'));

    const VeskMediaOperations operations(
        VeskMediaOperations::pluginEngine(QStringLiteral(VESK_BINARY_DIR "/Vesk.app/Contents/PlugIns")), work.path());
    // Each bad file sits between a good clip and a good picture, and must still be the one named.
    for (const QString& bad : {pipe, broken}) {
        try {
            testing::awaitResult(operations.compose(CapabilityMediaComposeProfile::instagramReel,
                                                    {{clip, {}, {}, {}}, {bad, {}, {}, {}}, {png, {}, {}, {}}},
                                                    work.filePath(QStringLiteral("reel.mp4")), 3.0,
                                                    Bundle(work.path())));
            ADD_FAILURE() << "composed " << bad.toStdString();
        } catch (const PlatformError& error) {
            // The error comes from the composition itself, not from FFmpeg.
            EXPECT_EQ(error.domain(), u"VeskMediaOperations");
            EXPECT_EQ(error.code(), 64);
            EXPECT_EQ(error.description(), "Media input has no playable duration: " + QFileInfo(bad).fileName());
        }
    }
}

} // namespace
} // namespace vesk
