/*
 * Reads a video's duration and, on request, writes one of its frames as an upright JPEG, using
 * FFmpeg through a table of function pointers. The inspection opens the source, reads the stream
 * information, seeks, decodes one frame, scales and turns it, then stores it by rename. A Session
 * owns the FFmpeg objects, so an early return frees whatever exists by then. One Deadline, armed
 * first for opening and again for decoding, is polled by FFmpeg during input and by the decode
 * loop.
 */
#include "core/services/thumbnail/video_frames.h"

#include "core/io/byte_source.h"
#include "core/services/thumbnail/ffmpeg_api.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kMaxSide = 8192;
constexpr int kIoBuffer = 64 * 1024;

// The demuxers of files that hold their own video: none of them opens another file or address
// (the MP4 reader's external references stay off, as by default).
constexpr const char *kContainers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,asf,flv,live_flv,mpeg,mpegts,mpegvideo,"
                                    "m4v,h264,hevc,vc1,ogg,rm,nut,mxf,dv,wtv,ivf,nuv,nsv,yuv4mpegpipe,obu,av1";

// Arming again restarts the clock with a new limit. Before the first arming the clock is invalid
// and the deadline does not count as passed.
struct Deadline {
    QElapsedTimer clock;
    qint64 limitMs = 0;
    void arm(std::chrono::milliseconds limit)
    {
        clock.start();
        limitMs = limit.count();
    }
    bool passed() const { return clock.isValid() && clock.elapsed() > limitMs; }
};

// FFmpeg calls this during blocking input; a nonzero answer aborts the operation with an error.
int interrupted(void *opaque) { return static_cast<Deadline *>(opaque)->passed() ? 1 : 0; }

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    try {
        const qint64 n = static_cast<ByteSource *>(opaque)->read(reinterpret_cast<char *>(buffer), size);
        // FFmpeg expects an explicit end-of-file code from a read callback, not 0. Exceptions are
        // turned into codes too, since they must not unwind through C code.
        return n > 0 ? int(n) : AVERROR_EOF;
    } catch (...) {
        return AVERROR(EIO);
    }
}

int64_t seekPacket(void *opaque, int64_t offset, int whence)
{
    auto *reader = static_cast<ByteSource *>(opaque);
    try {
        // A size query, which must not move the reader. Otherwise just absolute offsets are
        // accepted, with the FORCE bit masked out because it is only a hint.
        if (whence & AVSEEK_SIZE)
            return reader->size();
        if ((whence & ~AVSEEK_FORCE) != SEEK_SET)
            return -1;
        reader->seek(offset);
        return offset;
    } catch (...) {
        return -1;
    }
}

// Everything one inspection holds, freed in the right order.
struct Session {
    const FfmpegApi &av;
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *scaler = nullptr;
    AVDictionary *options = nullptr;

    explicit Session(const FfmpegApi &api) : av(api) {}
    ~Session()
    {
        if (scaler)
            av.sws_freeContext(scaler);
        if (frame)
            av.av_frame_free(&frame);
        if (packet)
            av.av_packet_free(&packet);
        if (codec)
            av.avcodec_free_context(&codec);
        if (format)
            av.avformat_close_input(&format);
        // Freed after the format context, whose demuxer reads through it; with
        // AVFMT_FLAG_CUSTOM_IO closing the input leaves it alone. The buffer is taken from io
        // because FFmpeg may have replaced the one first allocated.
        if (io) {
            av.av_free(io->buffer);
            av.avio_context_free(&io);
        }
        if (options)
            av.av_dict_free(&options);
    }
};

// Degrees the picture turns clockwise to stand upright (0, 90, 180 or 270).
int uprightTurn(const FfmpegApi &av, const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *matrix = av.av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double angle = av.av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (std::isnan(angle))
        return 0;
    // FFmpeg's angle is counterclockwise, hence the minus, and is rounded to the nearest quarter
    // turn. An angle of -90 gives 90; an angle of 90 gives -90, which becomes 270.
    int turn = int(std::lround(-angle / 90.0)) * 90 % 360;
    return turn < 0 ? turn + 360 : turn;
}

// The frame as an upright picture of its display shape, fitted into the box.
QImage toPicture(Session &s, const AVStream *stream, QSize box, QString *error)
{
    const AVFrame *f = s.frame;
    double sar = 1.0;
    // The frame's own pixel shape wins over the stream's; with neither, pixels count as square. A
    // 1440x1080 frame with ratio 4:3 is shown as 1920x1080.
    const AVRational ratio = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : stream->sample_aspect_ratio;
    if (ratio.num > 0 && ratio.den > 0)
        sar = double(ratio.num) / ratio.den;
    double displayWidth = f->width * sar;
    double displayHeight = f->height;
    const int turn = uprightTurn(s.av, stream);
    if (turn == 90 || turn == 270)
        std::swap(displayWidth, displayHeight);
    // The 1.0 keeps small pictures from being enlarged. A 1920x1080 frame turned by 90 displays as
    // 1080x1920; in a 320x320 box the scale is 1/6, the output 180x320, and the scaler makes
    // 320x180 before the turn.
    const double scale = std::min({double(box.width()) / displayWidth, double(box.height()) / displayHeight, 1.0});
    int outWidth = std::max(1, int(std::lround(displayWidth * scale)));
    int outHeight = std::max(1, int(std::lround(displayHeight * scale)));
    // Scaled before turning: the scaler's output has the frame's own orientation.
    const int scaledWidth = (turn == 90 || turn == 270) ? outHeight : outWidth;
    const int scaledHeight = (turn == 90 || turn == 270) ? outWidth : outHeight;

    s.scaler = s.av.sws_getContext(f->width, f->height, AVPixelFormat(f->format), scaledWidth, scaledHeight,
                                   AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!s.scaler) {
        *error = QStringLiteral("The picture cannot be scaled");
        return {};
    }
    QImage image(scaledWidth, scaledHeight, QImage::Format_ARGB32);
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    s.av.sws_scale(s.scaler, f->data, f->linesize, 0, f->height, planes, strides);
    // JPEG has no alpha channel, so it is dropped before writing.
    QImage opaque = image.convertToFormat(QImage::Format_RGB32);
    if (turn != 0)
        opaque = opaque.transformed(QTransform().rotate(turn));
    return opaque;
}

bool writeJpeg(const QImage &image, const QString &output, QString *error)
{
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString temporary = VideoFrames::temporaryNameFor(output);
    {
        // The inner scope destroys the writer, and so closes its file, before the rename.
        QImageWriter writer(temporary, "jpeg");
        writer.setQuality(80);
        if (!writer.write(image)) {
            *error = QStringLiteral("The picture cannot be written: ") + writer.errorString();
            QFile::remove(temporary);
            return false;
        }
    }
    if (!VideoFrames::replaceFile(temporary, output)) {
        *error = QStringLiteral("The picture cannot be stored");
        return false;
    }
    return true;
}

// Reads packets of the stream until a frame comes out; false at the end or on a failure.
bool decodeOne(Session &s, int streamIndex, const Deadline &deadline)
{
    for (;;) {
        // Checked on each round because the interrupt callback covers input, not time spent in the
        // decoder.
        if (deadline.passed())
            return false;
        const int received = s.av.avcodec_receive_frame(s.codec, s.frame);
        if (received == 0)
            return true;
        // EAGAIN means the decoder wants another packet; other codes, its end included, stop the
        // search.
        if (received != AVERROR(EAGAIN))
            return false;
        const int read = s.av.av_read_frame(s.format, s.packet);
        if (read < 0) {
            // The end: what the decoder still holds.
            s.av.avcodec_send_packet(s.codec, nullptr);
            // The null packet puts the decoder into draining mode, releasing frames held back for
            // reordering. It accepts no further packets until its buffers are flushed.
            return s.av.avcodec_receive_frame(s.codec, s.frame) == 0;
        }
        // The send result is ignored, so a damaged packet is passed over and the loop tries the
        // next one.
        if (s.packet->stream_index == streamIndex)
            s.av.avcodec_send_packet(s.codec, s.packet);
        s.av.av_packet_unref(s.packet);
    }
}

} // namespace

namespace VideoFrames {

QString temporaryNameFor(const QString &target)
{
    // The suffix is a random number as 16 zero-padded hex digits: 255 would give
    // ".tmp-00000000000000ff". Staying in the target's directory keeps the rename within one file
    // system.
    return target + QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

bool replaceFile(const QString &temporary, const QString &target)
{
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(temporary);
    return false;
}

FrameResult inspect(const FrameRequest &request)
{
    FrameResult result;
    const FfmpegApi *api = Ffmpeg::api();
    if (!api) {
        result.error = Ffmpeg::errorText();
        return result;
    }
    Session s(*api);
    Deadline deadline;
    deadline.arm(request.openLimit);

    s.format = api->avformat_alloc_context();
    if (!s.format) {
        result.error = QStringLiteral("Out of memory");
        return result;
    }
    s.format->interrupt_callback.callback = &interrupted;
    s.format->interrupt_callback.opaque = &deadline;
    s.format->probesize = 2 * 1024 * 1024;
    s.format->max_analyze_duration = 2 * AV_TIME_BASE;

    QByteArray url;
    api->av_dict_set(&s.options, "format_whitelist", kContainers, 0);
    if (request.reader) {
        // Nothing is opened besides the reader's bytes.
        api->av_dict_set(&s.options, "protocol_whitelist", "none", 0);
        auto *buffer = static_cast<unsigned char *>(api->av_malloc(kIoBuffer));
        s.io = api->avio_alloc_context(buffer, kIoBuffer, 0, request.reader, &readPacket, nullptr, &seekPacket);
        if (!s.io) {
            // Until the I/O context exists, Session does not know this buffer, so it is freed by
            // hand.
            api->av_free(buffer);
            result.error = QStringLiteral("Out of memory");
            return result;
        }
        s.format->pb = s.io;
        s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
        const bool remote = request.source.startsWith(u"http://") || request.source.startsWith(u"https://");
        url = remote ? request.source.toUtf8() : QFile::encodeName(request.source);
        api->av_dict_set(&s.options, "protocol_whitelist", remote ? "http,https,tcp,tls" : "file", 0);
        if (request.source.startsWith(u"https://")) {
            api->av_dict_set(&s.options, "tls_verify", "1", 0);
            if (QFile::exists(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")))
                api->av_dict_set(&s.options, "ca_file", "/etc/ssl/certs/ca-certificates.crt", 0);
        }
    }

    // Opened through a copy of the pointer, so s.format needs updating on both outcomes. A failed
    // open frees the context, and a stale s.format would be closed again by Session.
    AVFormatContext *opened = s.format;
    int rc = api->avformat_open_input(&opened, request.reader ? nullptr : url.constData(), nullptr, &s.options);
    if (rc < 0) {
        s.format = nullptr; // freed by the failed open
        result.error = deadline.passed() ? QStringLiteral("Opening took too long") : Ffmpeg::describe(rc);
        return result;
    }
    s.format = opened;
    rc = api->avformat_find_stream_info(s.format, nullptr);
    // A failure other than a timeout is tolerated, as the header may already have given a duration
    // and usable stream parameters.
    if (rc < 0 && deadline.passed()) {
        result.error = QStringLiteral("Reading the stream took too long");
        return result;
    }
    // The container's duration is in microseconds: 12500000 becomes 12500 ms.
    if (s.format->duration > 0 && s.format->duration != AV_NOPTS_VALUE)
        result.durationMs = s.format->duration / (AV_TIME_BASE / 1000);

    const int index = api->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream *stream = index >= 0 ? s.format->streams[index] : nullptr;
    // Fallback in the stream's own units: 450000 at a time base of 1/90000 is 5000 ms.
    if (!result.durationMs && stream && stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        result.durationMs = api->av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    if (request.box.isEmpty())
        return result;
    if (!stream) {
        result.error = QStringLiteral("No video stream");
        return result;
    }
    const AVCodecParameters *parameters = stream->codecpar;
    // Refused before a decoder is set up for it. The decoded frame is measured again later, since
    // its size can differ from the one declared here.
    if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxSide || parameters->height > kMaxSide) {
        result.error = QStringLiteral("Picture size %1x%2 refused").arg(parameters->width).arg(parameters->height);
        return result;
    }
    const AVCodec *decoder = api->avcodec_find_decoder(parameters->codec_id);
    if (!decoder) {
        result.error = QStringLiteral("No decoder for this video");
        return result;
    }
    s.codec = api->avcodec_alloc_context3(decoder);
    s.packet = api->av_packet_alloc();
    s.frame = api->av_frame_alloc();
    if (!s.codec || !s.packet || !s.frame || api->avcodec_parameters_to_context(s.codec, parameters) < 0) {
        result.error = QStringLiteral("Out of memory");
        return result;
    }
    // Has to be set before avcodec_open2, which creates the decoder's threads.
    s.codec->thread_count = 1;
    deadline.arm(request.decodeLimit);
    if ((rc = api->avcodec_open2(s.codec, decoder, nullptr)) < 0) {
        result.error = Ffmpeg::describe(rc);
        return result;
    }

    // The key frame at or after min(5 s, a tenth of the duration); the first frame otherwise.
    bool decoded = false;
    if (result.durationMs && *result.durationMs > 0) {
        // A 120 s video gives 5000 ms and a 20 s one 2000 ms; below 10 ms the target is 0 and the
        // seek is skipped.
        const qint64 targetMs = std::min<qint64>(5000, *result.durationMs / 10);
        // Stream timestamps need not begin at zero, so the start time is added: 2000 ms at 1/90000
        // is 180000 units past the start.
        const int64_t target = api->av_rescale_q(targetMs, AVRational{1, 1000}, stream->time_base)
                             + (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
        if (targetMs > 0 && api->av_seek_frame(s.format, index, target, 0) >= 0)
            decoded = decodeOne(s, index, deadline);
    }
    if (!decoded && !deadline.passed()) {
        // The first attempt may have left the decoder draining or holding frames from the other
        // position, so it is flushed before reading from the start.
        api->avcodec_flush_buffers(s.codec);
        api->av_seek_frame(s.format, index, stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0,
                           AVSEEK_FLAG_BACKWARD);
        decoded = decodeOne(s, index, deadline);
    }
    if (!decoded) {
        result.error = deadline.passed() ? QStringLiteral("Decoding took too long") : QStringLiteral("No picture could be decoded");
        return result;
    }
    if (s.frame->width <= 0 || s.frame->height <= 0 || s.frame->width > kMaxSide || s.frame->height > kMaxSide) {
        result.error = QStringLiteral("Picture size refused");
        return result;
    }
    QString error;
    const QImage picture = toPicture(s, stream, request.box, &error);
    if (picture.isNull()) {
        result.error = error;
        return result;
    }
    if (!writeJpeg(picture, request.output, &error)) {
        result.error = error;
        return result;
    }
    result.pictureWritten = true;
    return result;
}

} // namespace VideoFrames
