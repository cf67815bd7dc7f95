#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include "core/io/lazy_library.h"

// The FFmpeg functions the thumbnail and duration code calls, from libraries opened on first
// use (FFmpeg and its codecs stay out of the process until the first thumbnail).
#define QM_AVFORMAT_FUNCTIONS(X)                                                                              \
    X(avformat_alloc_context) X(avformat_open_input) X(avformat_find_stream_info) X(av_find_best_stream)       \
    X(av_read_frame) X(av_seek_frame) X(avformat_close_input) X(avio_alloc_context) X(avio_context_free)       \
    X(av_stream_get_side_data) X(avformat_free_context)
#define QM_AVCODEC_FUNCTIONS(X)                                                                               \
    X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_parameters_to_context) X(avcodec_open2)       \
    X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_free_context) X(av_packet_alloc)                \
    X(av_packet_free) X(av_packet_unref) X(avcodec_flush_buffers)
#define QM_AVUTIL_FUNCTIONS(X)                                                                                \
    X(av_frame_alloc) X(av_frame_free) X(av_dict_set) X(av_dict_free) X(av_malloc) X(av_free)                 \
    X(av_log_set_level) X(av_display_rotation_get) X(av_strerror) X(av_rescale_q)
#define QM_SWSCALE_FUNCTIONS(X) X(sws_getContext) X(sws_scale) X(sws_freeContext)

struct FfmpegApi {
    QM_AVFORMAT_FUNCTIONS(QM_LAZY_POINTER)
    QM_AVCODEC_FUNCTIONS(QM_LAZY_POINTER)
    QM_AVUTIL_FUNCTIONS(QM_LAZY_POINTER)
    QM_SWSCALE_FUNCTIONS(QM_LAZY_POINTER)
};

namespace Ffmpeg {
// The table, opened once (thread-safe); null when FFmpeg cannot be used (see errorText()).
const FfmpegApi *api();
QString errorText();
// The text of an FFmpeg error code.
QString describe(int error);
} // namespace Ffmpeg
