// av_library.h - the encoding libraries (libavformat, libavcodec,
// libavutil, libswscale), loaded when a recording first needs them, and
// the filter library (libavfilter), loaded when a GIF first needs a
// palette made for its pictures.
//
// They bring about 130 shared libraries with them (network, disc and codec
// libraries the recorders never use); loaded at the program's start they
// took some 50 ms before the first instruction of a run that records no
// video, or none at all. So the program does not link them: the first
// MP4 or MKV recording (or the check of its sound rate) opens the versions
// the program was built against and takes the functions below from them.
//
// Call sites say av().avcodec_open2(...) where they would say
// avcodec_open2(...); the types, constants and inline helpers are the
// libraries' own headers'.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

namespace host {

// The functions taken, by library.
#define BBS_AV_FUNCTIONS(X)                                                                                           \
    X(avutil, av_channel_layout_copy)                                                                                 \
    X(avutil, av_channel_layout_default)                                                                              \
    X(avutil, av_dict_free)                                                                                           \
    X(avutil, av_dict_set)                                                                                            \
    X(avutil, av_dict_set_int)                                                                                        \
    X(avutil, av_frame_alloc)                                                                                         \
    X(avutil, av_frame_free)                                                                                          \
    X(avutil, av_frame_get_buffer)                                                                                    \
    X(avutil, av_frame_make_writable)                                                                                 \
    X(avutil, av_log_format_line2)                                                                                    \
    X(avutil, av_log_set_callback)                                                                                    \
    X(avutil, av_log_set_level)                                                                                       \
    X(avutil, av_rescale_q)                                                                                           \
    X(avutil, av_rescale_q_rnd)                                                                                       \
    X(avutil, av_strerror)                                                                                            \
    X(avcodec, av_packet_alloc)                                                                                       \
    X(avcodec, av_packet_free)                                                                                        \
    X(avcodec, av_packet_unref)                                                                                       \
    X(avcodec, av_packet_rescale_ts)                                                                                  \
    X(avcodec, avcodec_alloc_context3)                                                                                \
    X(avcodec, avcodec_find_encoder)                                                                                  \
    X(avcodec, avcodec_find_encoder_by_name)                                                                          \
    X(avcodec, avcodec_free_context)                                                                                  \
    X(avcodec, avcodec_open2)                                                                                         \
    X(avcodec, avcodec_parameters_from_context)                                                                       \
    X(avcodec, avcodec_receive_packet)                                                                                \
    X(avcodec, avcodec_send_frame)                                                                                    \
    X(avformat, av_interleaved_write_frame)                                                                           \
    X(avformat, av_read_frame)                                                                                        \
    X(avformat, av_write_trailer)                                                                                     \
    X(avformat, avformat_alloc_output_context2)                                                                       \
    X(avformat, avformat_close_input)                                                                                 \
    X(avformat, avformat_free_context)                                                                                \
    X(avformat, avformat_new_stream)                                                                                  \
    X(avformat, avformat_open_input)                                                                                  \
    X(avformat, avformat_write_header)                                                                                \
    X(avformat, avio_closep)                                                                                          \
    X(avformat, avio_open)                                                                                            \
    X(swscale, sws_freeContext)                                                                                       \
    X(swscale, sws_getCoefficients)                                                                                   \
    X(swscale, sws_getContext)                                                                                        \
    X(swscale, sws_scale)                                                                                             \
    X(swscale, sws_setColorspaceDetails)

// The filter library's functions, taken apart: only a GIF in a look of
// more colours than a GIF holds needs it (gif_palette.h).
#define BBS_AV_FILTER_FUNCTIONS(X)                                                                                    \
    X(avfilter, av_buffersink_get_frame)                                                                              \
    X(avfilter, av_buffersrc_add_frame_flags)                                                                         \
    X(avfilter, avfilter_get_by_name)                                                                                 \
    X(avfilter, avfilter_graph_alloc)                                                                                 \
    X(avfilter, avfilter_graph_config)                                                                                \
    X(avfilter, avfilter_graph_create_filter)                                                                         \
    X(avfilter, avfilter_graph_free)                                                                                  \
    X(avfilter, avfilter_graph_parse_ptr)                                                                             \
    X(avfilter, avfilter_inout_alloc)                                                                                 \
    X(avfilter, avfilter_inout_free)                                                                                  \
    X(avutil, av_frame_unref)                                                                                         \
    X(avutil, av_strdup)

struct AvLibrary {
#define BBS_AV_POINTER(library, name) decltype(&::name) name = nullptr;
    BBS_AV_FUNCTIONS(BBS_AV_POINTER)
    BBS_AV_FILTER_FUNCTIONS(BBS_AV_POINTER)
#undef BBS_AV_POINTER
};

// Opens the libraries (once; later calls say what the first found). False,
// with the reason (the library or function that is missing), when they
// cannot be used.
bool load_av_library(std::string& error);

// The filter library's functions as well (after the others); false, with
// the reason, when they cannot be used.
bool load_av_filter_library(std::string& error);

// The functions; load_av_library (and for the filters
// load_av_filter_library) must have succeeded.
const AvLibrary& av();

// The libraries' log is never printed: their last error line since the
// last call is kept here ("" when none).
std::string take_av_message();

// The libraries' text for an error code (AVERROR(...)).
std::string av_error_text(int code);

} // namespace host
