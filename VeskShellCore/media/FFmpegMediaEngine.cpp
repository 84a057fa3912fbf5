#include "VeskShellCore/media/FFmpegMediaEngine.h"

#include "VeskShellCore/base/PlatformError.h"
#include "VeskShellCore/media/StillImage.h"
#include "VeskShellCore/operations/VeskMediaOperations.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vesk {

namespace {

constexpr int framesPerSecond = VeskMediaOperations::framesPerSecond;
constexpr int sampleRate = 48000;
constexpr int stillImageBitRate = 6'000'000;
// The quickest preset that still writes High profile (CABAC, 8x8 transforms): a picture's
// clip is decoded and encoded again into the reel, and the reel keeps its quality through
// a constant rate factor rather than through a slower search.
constexpr const char* highProfilePreset = "superfast";

PlatformError ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return PlatformError(QStringLiteral("FFmpeg"), code, QString::fromUtf8(text));
}

void check(int result)
{
    if (result < 0)
        throw ffmpegError(result);
}

template <class T>
T* checked(T* pointer)
{
    if (!pointer)
        throw ffmpegError(AVERROR(ENOMEM));
    return pointer;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoFreer>;

Frame newFrame()
{
    return Frame(checked(av_frame_alloc()));
}

Packet newPacket()
{
    return Packet(checked(av_packet_alloc()));
}

// Bounds each step of reading a movie (opening it, laying out its streams, reading one
// packet): a file on a stalled mount, or one that sends the demuxer round in circles, ends
// in FFmpeg's "exit requested" error instead of holding the composition for ever.
class ReadDeadline {
public:
    static constexpr std::chrono::seconds stepLimit{30};

    void arm() { m_deadline = std::chrono::steady_clock::now() + stepLimit; }
    AVIOInterruptCB callback() { return {&ReadDeadline::passed, this}; }

private:
    static int passed(void* deadline)
    {
        return std::chrono::steady_clock::now() > static_cast<ReadDeadline*>(deadline)->m_deadline ? 1 : 0;
    }

    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + stepLimit;
};

// Movies are opened from local files with the MPEG-4/QuickTime demuxer only: a file named
// ".mp4" that is really a playlist or a concatenation script would otherwise pull other
// files or network addresses in. `deadline` must outlive the movie.
Input openMovie(const QString& path, ReadDeadline& deadline)
{
    const AVInputFormat* format = av_find_input_format("mov");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    AVFormatContext* context = checked(avformat_alloc_context());
    context->interrupt_callback = deadline.callback();
    const QByteArray url = "file:" + QFile::encodeName(path);
    deadline.arm();
    const int opened = avformat_open_input(&context, url.constData(), format, &options);
    av_dict_free(&options);
    check(opened);
    Input input(context);
    deadline.arm();
    check(avformat_find_stream_info(input.get(), nullptr));
    return input;
}

int firstStream(const AVFormatContext* input, AVMediaType type)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// The display matrix stores a, b, c, d, tx, ty in 16.16 fixed point, in the same row-vector
// convention as QTransform.
QTransform displayTransform(const AVStream* stream)
{
    const auto* matrix
        = reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return QTransform();
    const auto fixed = [](int32_t value) { return value / 65536.0; };
    return QTransform(fixed(matrix[0]), fixed(matrix[1]), fixed(matrix[3]), fixed(matrix[4]), fixed(matrix[6]),
                      fixed(matrix[7]));
}

Codec openDecoder(const AVStream* stream)
{
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        throw ffmpegError(AVERROR_DECODER_NOT_FOUND);
    Codec codec(checked(avcodec_alloc_context3(decoder)));
    check(avcodec_parameters_to_context(codec.get(), stream->codecpar));
    codec->pkt_timebase = stream->time_base;
    // As many threads as the machine has cores, as the ffmpeg command line decodes; the
    // library's default is one.
    codec->thread_count = 0;
    check(avcodec_open2(codec.get(), decoder, nullptr));
    return codec;
}

// Frames of one stream of a movie in presentation order, decoded on demand.
class StreamDecoder {
public:
    StreamDecoder(const QString& path, AVMediaType type) : m_input(openMovie(path, m_deadline))
    {
        m_index = firstStream(m_input.get(), type);
        if (m_index < 0)
            throw ffmpegError(AVERROR_STREAM_NOT_FOUND);
        m_stream = m_input->streams[m_index];
        m_codec = openDecoder(m_stream);
    }

    // The demuxer keeps the deadline's address.
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // The next frame, or null at the end of the stream.
    AVFrame* next()
    {
        for (;;) {
            const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (received == 0)
                return m_frame.get();
            if (received == AVERROR_EOF)
                return nullptr;
            if (received != AVERROR(EAGAIN))
                throw ffmpegError(received);
            if (m_drained) {
                return nullptr;
            }
            m_deadline.arm();
            const int read = av_read_frame(m_input.get(), m_packet.get());
            if (read == AVERROR_EOF) {
                m_drained = true;
                check(avcodec_send_packet(m_codec.get(), nullptr));
                continue;
            }
            check(read);
            if (m_packet->stream_index == m_index) {
                const int sent = avcodec_send_packet(m_codec.get(), m_packet.get());
                av_packet_unref(m_packet.get());
                check(sent);
            } else {
                av_packet_unref(m_packet.get());
            }
        }
    }

    // A frame's time in seconds from the start of its stream.
    double seconds(const AVFrame* frame) const
    {
        const int64_t start = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
        const int64_t pts = frame->best_effort_timestamp == AV_NOPTS_VALUE ? start : frame->best_effort_timestamp;
        return double(pts - start) * av_q2d(m_stream->time_base);
    }

    AVCodecContext* codec() const { return m_codec.get(); }

private:
    ReadDeadline m_deadline;
    Input m_input;
    int m_index = -1;
    AVStream* m_stream = nullptr;
    Codec m_codec;
    Frame m_frame = newFrame();
    Packet m_packet = newPacket();
    bool m_drained = false;
};

// One MPEG-4 file being written: its H.264 video stream and, when asked, its AAC stream.
class MovieWriter {
public:
    struct Settings {
        QSize size;
        // Average bit rate; zero lets quality govern (constant rate factor).
        int64_t bitRate = 0;
        const char* preset = "medium";
        bool withAudio = false;
        bool fastStart = false;
    };

    MovieWriter(const QString& path, const Settings& settings)
    {
        AVFormatContext* output = nullptr;
        // The muxer reopens the file by this name to move the index to the front.
        const QByteArray name = QFile::encodeName(path);
        check(avformat_alloc_output_context2(&output, nullptr, "mp4", name.constData()));
        m_output.reset(output);
        m_video = openVideoEncoder(settings);
        m_videoStream = addStream(m_video.get());
        if (settings.withAudio) {
            m_audio = openAudioEncoder();
            m_audioStream = addStream(m_audio.get());
        }
        check(avio_open(&m_output->pb, name.constData(), AVIO_FLAG_WRITE));
        AVDictionary* options = nullptr;
        if (settings.fastStart)
            av_dict_set(&options, "movflags", "+faststart", 0);
        const int written = avformat_write_header(m_output.get(), &options);
        av_dict_free(&options);
        check(written);
    }

    void writeVideo(AVFrame* frame) { encode(m_video.get(), m_videoStream, frame); }
    void writeAudio(AVFrame* frame) { encode(m_audio.get(), m_audioStream, frame); }
    AVCodecContext* audio() const { return m_audio.get(); }

    void finish()
    {
        encode(m_video.get(), m_videoStream, nullptr);
        if (m_audio)
            encode(m_audio.get(), m_audioStream, nullptr);
        check(av_write_trailer(m_output.get()));
        check(avio_closep(&m_output->pb));
    }

private:
    struct OutputFreer {
        void operator()(AVFormatContext* context) const
        {
            if (context->pb)
                avio_closep(&context->pb);
            avformat_free_context(context);
        }
    };

    Codec openVideoEncoder(const Settings& settings)
    {
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        if (!encoder)
            throw ffmpegError(AVERROR_ENCODER_NOT_FOUND);
        Codec codec(checked(avcodec_alloc_context3(encoder)));
        codec->width = settings.size.width();
        codec->height = settings.size.height();
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, framesPerSecond};
        codec->framerate = AVRational{framesPerSecond, 1};
        codec->sample_aspect_ratio = AVRational{1, 1};
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_range = AVCOL_RANGE_MPEG;
        codec->gop_size = 2 * framesPerSecond;
        codec->thread_count = 0; // the encoder's own choice for the machine, as the command line's
        if (settings.bitRate > 0)
            codec->bit_rate = settings.bitRate;
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "profile", "high", 0);
        av_dict_set(&options, "preset", settings.preset, 0);
        if (settings.bitRate <= 0)
            av_dict_set(&options, "crf", "20", 0);
        const int opened = avcodec_open2(codec.get(), encoder, &options);
        av_dict_free(&options);
        check(opened);
        return codec;
    }

    Codec openAudioEncoder()
    {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            throw ffmpegError(AVERROR_ENCODER_NOT_FOUND);
        Codec codec(checked(avcodec_alloc_context3(encoder)));
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = sampleRate;
        av_channel_layout_default(&codec->ch_layout, 2);
        codec->bit_rate = 192'000;
        codec->time_base = AVRational{1, sampleRate};
        if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(codec.get(), encoder, nullptr));
        return codec;
    }

    AVStream* addStream(AVCodecContext* codec)
    {
        AVStream* stream = checked(avformat_new_stream(m_output.get(), nullptr));
        check(avcodec_parameters_from_context(stream->codecpar, codec));
        stream->time_base = codec->time_base;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            stream->avg_frame_rate = codec->framerate;
            stream->sample_aspect_ratio = codec->sample_aspect_ratio;
        }
        return stream;
    }

    void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
    {
        check(avcodec_send_frame(codec, frame));
        for (;;) {
            const int received = avcodec_receive_packet(codec, m_packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received);
            // The encoders of FFmpeg 5.1 leave the duration at zero, and the muxer then drops
            // the length of the last frame from the track.
            if (m_packet->duration == 0) {
                m_packet->duration
                    = codec->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : (codec->frame_size > 0 ? codec->frame_size : 1024);
            }
            av_packet_rescale_ts(m_packet.get(), codec->time_base, stream->time_base);
            m_packet->stream_index = stream->index;
            check(av_interleaved_write_frame(m_output.get(), m_packet.get()));
        }
    }

    std::unique_ptr<AVFormatContext, OutputFreer> m_output;
    Codec m_video;
    Codec m_audio;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    Packet m_packet = newPacket();
};

// The BT.709 coefficients for high-definition sources and everything we write; the source's
// own when it states them.
const int* coefficients(AVColorSpace space, int height)
{
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RGB)
        return sws_getCoefficients(height >= 720 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
    return sws_getCoefficients(space);
}

Frame newVideoFrame(QSize size)
{
    Frame frame = newFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    check(av_frame_get_buffer(frame.get(), 0));
    return frame;
}

void fillBlack(AVFrame* frame)
{
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
        std::memset(frame->data[plane], plane == 0 ? 16 : 128, size_t(frame->linesize[plane]) * rows);
    }
}

// Where a clip's picture lands in the frame: the fitted rectangle and how the clip's coded
// picture is turned or mirrored into it (any multiple of a quarter turn, with or without a
// mirror, as display matrices state).
class Placement {
public:
    Placement(const QTransform& transform, QSizeF naturalSize, QSize frameSize)
    {
        const QRectF fitted = transform.mapRect(QRectF(QPointF(0, 0), naturalSize))
                                  .intersected(QRectF(QPointF(0, 0), QSizeF(frameSize)));
        // Even corners and sizes keep the half-size chroma planes aligned with the picture.
        const auto even = [](double value) { return int(std::lround(value / 2)) * 2; };
        m_left = even(fitted.left());
        m_top = even(fitted.top());
        m_width = std::max(2, even(fitted.right()) - m_left);
        m_height = std::max(2, even(fitted.bottom()) - m_top);
        // The direction in which the coded picture's x and y axes point in the frame.
        m_transposed = std::abs(transform.m11()) < std::abs(transform.m12());
        m_flipColumns = (m_transposed ? transform.m12() : transform.m11()) < 0;
        m_flipRows = (m_transposed ? transform.m21() : transform.m22()) < 0;
    }

    // The size the coded picture is scaled to before it is turned into place.
    QSize scaledSize() const { return m_transposed ? QSize(m_height, m_width) : QSize(m_width, m_height); }

    // Copies the scaled picture into the frame, turned and mirrored into place.
    void place(const AVFrame* scaled, AVFrame* frame) const
    {
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            const int width = m_width >> shift;
            const int height = m_height >> shift;
            const uint8_t* source = scaled->data[plane];
            const int sourceStride = scaled->linesize[plane];
            const int sourceWidth = m_transposed ? height : width;
            const int sourceHeight = m_transposed ? width : height;
            for (int y = 0; y < height; ++y) {
                uint8_t* row
                    = frame->data[plane] + size_t(frame->linesize[plane]) * ((m_top >> shift) + y) + (m_left >> shift);
                if (!m_transposed && !m_flipColumns) {
                    const int v = m_flipRows ? sourceHeight - 1 - y : y;
                    std::memcpy(row, source + size_t(sourceStride) * v, size_t(width));
                    continue;
                }
                for (int x = 0; x < width; ++x) {
                    int u = m_transposed ? y : x;
                    int v = m_transposed ? x : y;
                    if (m_flipColumns)
                        u = sourceWidth - 1 - u;
                    if (m_flipRows)
                        v = sourceHeight - 1 - v;
                    row[x] = source[size_t(sourceStride) * v + u];
                }
            }
        }
    }

private:
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_transposed = false;
    bool m_flipColumns = false;
    bool m_flipRows = false;
};

// Scales decoded pictures, whatever their format, to a BT.709 YUV 4:2:0 picture.
class PictureScaler {
public:
    explicit PictureScaler(QSize size) : m_size(size), m_scaled(newVideoFrame(size)) {}

    const AVFrame* scale(const AVFrame* source)
    {
        m_context.reset(sws_getCachedContext(m_context.release(), source->width, source->height,
                                             AVPixelFormat(source->format), m_size.width(), m_size.height(),
                                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        checked(m_context.get());
        const int sourceRange = source->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        const bool rgb = AVPixelFormat(source->format) == AV_PIX_FMT_BGRA;
        sws_setColorspaceDetails(m_context.get(), coefficients(source->colorspace, source->height),
                                 rgb ? 1 : sourceRange, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        check(sws_scale(m_context.get(), source->data, source->linesize, 0, source->height, m_scaled->data,
                        m_scaled->linesize));
        return m_scaled.get();
    }

private:
    QSize m_size;
    Frame m_scaled;
    Scaler m_context;
};

// Sound of the reel: every segment's first audio stream converted to 48 kHz stereo, cut or
// padded with silence to the segment's length, and encoded in the encoder's frame size.
class SoundTrack {
public:
    explicit SoundTrack(MovieWriter& writer) : m_writer(writer), m_codec(writer.audio())
    {
        m_fifo.reset(checked(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, m_codec->frame_size)));
    }

    void addSegment(const MediaReelSegment& segment, double startSeconds)
    {
        const int64_t end = std::llround((startSeconds + segment.durationSeconds) * sampleRate);
        int64_t wanted = end - m_samplesQueued;
        if (segment.hasAudio && wanted > 0)
            wanted -= addDecoded(segment.path, wanted);
        if (wanted > 0)
            addSilence(wanted);
        encodeQueued(false);
    }

    void finish() { encodeQueued(true); }

private:
    int64_t addDecoded(const QString& path, int64_t wanted)
    {
        StreamDecoder decoder(path, AVMEDIA_TYPE_AUDIO);
        Resampler resampler;
        AVChannelLayout stereo;
        av_channel_layout_default(&stereo, 2);
        SwrContext* context = nullptr;
        check(swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLTP, sampleRate, &decoder.codec()->ch_layout,
                                  decoder.codec()->sample_fmt, decoder.codec()->sample_rate, 0, nullptr));
        resampler.reset(context);
        check(swr_init(resampler.get()));
        int64_t added = 0;
        Frame converted = newFrame();
        const auto take = [&](const AVFrame* frame) {
            av_frame_unref(converted.get());
            converted->format = AV_SAMPLE_FMT_FLTP;
            converted->sample_rate = sampleRate;
            check(av_channel_layout_copy(&converted->ch_layout, &stereo));
            converted->nb_samples = int(swr_get_out_samples(resampler.get(), frame ? frame->nb_samples : 0));
            if (converted->nb_samples <= 0)
                return;
            check(av_frame_get_buffer(converted.get(), 0));
            const int made = swr_convert(resampler.get(), converted->data, converted->nb_samples,
                                         frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                         frame ? frame->nb_samples : 0);
            check(made);
            const int kept = int(std::min<int64_t>(made, wanted - added));
            if (kept > 0) {
                check(av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted->data), kept));
                added += kept;
            }
        };
        while (added < wanted) {
            const AVFrame* frame = decoder.next();
            take(frame);
            if (!frame)
                break;
        }
        m_samplesQueued += added;
        return added;
    }

    void addSilence(int64_t samples)
    {
        Frame silence = newFrame();
        silence->format = AV_SAMPLE_FMT_FLTP;
        silence->nb_samples = int(std::min<int64_t>(samples, sampleRate));
        av_channel_layout_default(&silence->ch_layout, 2);
        check(av_frame_get_buffer(silence.get(), 0));
        for (int64_t left = samples; left > 0;) {
            const int count = int(std::min<int64_t>(left, silence->nb_samples));
            av_samples_set_silence(silence->data, 0, count, 2, AV_SAMPLE_FMT_FLTP);
            check(av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(silence->data), count));
            left -= count;
        }
        m_samplesQueued += samples;
    }

    void encodeQueued(bool all)
    {
        const int frameSize = m_codec->frame_size;
        while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
            Frame frame = newFrame();
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = sampleRate;
            frame->nb_samples = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
            check(av_channel_layout_copy(&frame->ch_layout, &m_codec->ch_layout));
            check(av_frame_get_buffer(frame.get(), 0));
            check(av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples));
            frame->pts = m_samplesEncoded;
            m_samplesEncoded += frame->nb_samples;
            m_writer.writeAudio(frame.get());
        }
    }

    MovieWriter& m_writer;
    AVCodecContext* m_codec;
    Fifo m_fifo;
    int64_t m_samplesQueued = 0;
    int64_t m_samplesEncoded = 0;
};

// The frame index at which a time in seconds begins; a hair of slack absorbs rounding.
int64_t frameAt(double seconds)
{
    return int64_t(std::ceil(seconds * framesPerSecond - 1e-6));
}

// The movie's length: its longest stream's, counted in that stream's own time base. The
// container's summary is rounded to a coarser scale (an MPEG-4 movie header counts whole
// milliseconds, rounded up), and laying clips end to end by it would add a frame here and there.
std::optional<double> movieDuration(const AVFormatContext* input)
{
    std::optional<double> longest;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            longest = std::max(longest.value_or(0), double(stream->duration) * av_q2d(stream->time_base));
        }
    }
    if (!longest && input->duration != AV_NOPTS_VALUE && input->duration > 0)
        longest = double(input->duration) / AV_TIME_BASE;
    return longest;
}

} // namespace

FFmpegMediaEngine::FFmpegMediaEngine()
{
    // The helper's output is its one JSON document; the encoders' statistics are noise.
    av_log_set_level(AV_LOG_QUIET);
}

MediaClipProbe FFmpegMediaEngine::probe(const QString& path)
{
    ReadDeadline deadline;
    const Input input = openMovie(path, deadline);
    MediaClipProbe probe;
    probe.durationSeconds = movieDuration(input.get());
    const int video = firstStream(input.get(), AVMEDIA_TYPE_VIDEO);
    if (video >= 0) {
        const AVStream* stream = input->streams[video];
        probe.hasVideo = true;
        probe.naturalSize = QSizeF(stream->codecpar->width, stream->codecpar->height);
        probe.preferredTransform = displayTransform(stream);
    }
    probe.hasAudio = firstStream(input.get(), AVMEDIA_TYPE_AUDIO) >= 0;
    return probe;
}

void FFmpegMediaEngine::writeImageClip(const QString& imagePath, const QString& imageName, const QString& clipPath,
                                       QSize renderSize, qint64 frameCount)
{
    QFile::remove(clipPath);
    // Twice the frame's longer side: what is decoded (more than half of that) is never smaller
    // than where it is drawn.
    const QImage picture
        = decodeStillImage(imagePath, imageName, 2 * std::max(renderSize.width(), renderSize.height()));
    QImage drawn = fittedOnBlack(picture, renderSize).convertToFormat(QImage::Format_ARGB32);

    Frame source = newFrame();
    source->format = AV_PIX_FMT_BGRA; // Format_ARGB32 is B, G, R, A in memory on little-endian machines
    source->width = drawn.width();
    source->height = drawn.height();
    source->data[0] = drawn.bits();
    source->linesize[0] = int(drawn.bytesPerLine());
    source->colorspace = AVCOL_SPC_BT709;
    PictureScaler scaler(renderSize);
    Frame frame = newVideoFrame(renderSize);
    check(av_frame_copy(frame.get(), scaler.scale(source.get())));

    MovieWriter writer(clipPath, {renderSize, stillImageBitRate, highProfilePreset, false, false});
    for (qint64 k = 0; k < frameCount; ++k) {
        frame->pts = k;
        writer.writeVideo(frame.get());
    }
    writer.finish();
}

void FFmpegMediaEngine::writeReel(const QList<MediaReelSegment>& segments, const QString& outputPath, QSize renderSize,
                                  bool withAudio)
{
    MovieWriter writer(outputPath, {renderSize, 0, highProfilePreset, withAudio, true});
    std::optional<SoundTrack> sound;
    if (withAudio)
        sound.emplace(writer);
    Frame frame = newVideoFrame(renderSize);
    double cursor = 0;
    for (const MediaReelSegment& segment : segments) {
        StreamDecoder decoder(segment.path, AVMEDIA_TYPE_VIDEO);
        const QSizeF naturalSize(decoder.codec()->width, decoder.codec()->height);
        const Placement placement(segment.transform, naturalSize, renderSize);
        PictureScaler scaler(placement.scaledSize());
        Frame shown = newFrame();
        bool haveShown = false;
        AVFrame* upcoming = decoder.next();
        const int64_t first = frameAt(cursor);
        const int64_t last = frameAt(cursor + segment.durationSeconds);
        for (int64_t index = first; index < last; ++index) {
            const double at = double(index) / framesPerSecond - cursor + 1e-6;
            // Shown is the last decoded picture that starts at or before this frame's time.
            bool changed = false;
            while (upcoming && (!haveShown || decoder.seconds(upcoming) <= at)) {
                av_frame_unref(shown.get());
                av_frame_move_ref(shown.get(), upcoming);
                haveShown = true;
                changed = true;
                upcoming = decoder.next();
            }
            if (changed || index == first) {
                check(av_frame_make_writable(frame.get()));
                fillBlack(frame.get());
                if (haveShown)
                    placement.place(scaler.scale(shown.get()), frame.get());
            }
            frame->pts = index;
            writer.writeVideo(frame.get());
        }
        if (sound)
            sound->addSegment(segment, cursor);
        cursor += segment.durationSeconds;
    }
    if (sound)
        sound->finish();
    writer.finish();
}

} // namespace vesk
