// FFmpeg for the media readers, writers and graphs (private to this folder):
// the table of the functions they call, loaded on first use, and small
// helpers over it.
//
// The libraries are not linked: a program that never touches a video maps
// none of them, and one without FFmpeg installed starts and loses only its
// video features. Every call goes through Av() (or AvDevices() for
// libavdevice), which loads the libraries under the major versions of the
// headers this build was compiled with and raises ELibraryNotAvailable
// ("FFmpeg is not available: ...") when they cannot be had. Inline
// functions of FFmpeg's headers that call into the libraries (av_err2str,
// av_make_error_string ...) must not be used: they would link the library
// again. `nm -u` on the objects lists what slipped through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/lazylib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat {

// The functions called, by the library that exports them.
#define IE_AVUTIL_FUNCS(X)                                                                           \
  X(avutil_version) X(av_log_set_level) X(av_max_alloc) X(av_strerror) X(av_rescale) X(av_rescale_q) \
  X(av_malloc) X(av_free) X(av_freep) X(av_image_get_buffer_size) X(av_dict_set) X(av_dict_set_int) X(av_dict_free)              \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable)                \
  X(av_frame_move_ref) X(av_frame_unref) X(av_pix_fmt_desc_get) X(av_channel_layout_compare)         \
  X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)                 \
  X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read) X(av_audio_fifo_size)           \
  X(av_audio_fifo_write) X(av_display_rotation_get)
#define IE_AVCODEC_FUNCS(X)                                                                               \
  X(avcodec_version) X(av_codec_iterate) X(av_codec_is_encoder) X(avcodec_find_decoder)                   \
  X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(avcodec_find_best_pix_fmt_of_list)           \
  X(avcodec_get_name) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2)                 \
  X(avcodec_flush_buffers) X(avcodec_parameters_from_context) X(avcodec_parameters_to_context)           \
  X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet)        \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_ref) X(av_packet_unref) X(av_packet_move_ref) X(av_new_packet) X(av_packet_get_side_data)    \
  X(av_packet_new_side_data) X(av_packet_rescale_ts) X(avcodec_decode_subtitle2) X(avsubtitle_free)     \
  X(av_parser_init) X(av_parser_parse2) X(av_parser_close)
#define IE_AVFORMAT_FUNCS(X)                                                                              \
  X(avformat_version) X(avformat_alloc_context) X(avformat_alloc_output_context2) X(avformat_free_context) \
  X(avformat_open_input) X(avformat_close_input) X(avformat_find_stream_info) X(avformat_new_stream)       \
  X(avformat_write_header) X(avformat_get_riff_video_tags) X(avformat_get_riff_audio_tags)                 \
  X(av_find_best_stream) X(av_find_input_format) X(av_guess_format) X(av_codec_get_id) X(av_codec_get_tag) \
  X(avformat_query_codec) \
  X(av_read_frame) X(av_seek_frame) X(av_write_frame) X(av_interleaved_write_frame) X(av_write_trailer)    \
  X(avio_alloc_context) X(avio_context_free) X(avio_size) X(avio_seek) X(avio_open) X(avio_closep) X(avio_flush) \
  X(av_stream_get_side_data)
#define IE_SWSCALE_FUNCS(X) \
  X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) \
      X(sws_getCoefficients) X(sws_getColorspaceDetails) X(sws_setColorspaceDetails)
#define IE_SWRESAMPLE_FUNCS(X) \
  X(swresample_version) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) X(swr_get_out_samples) \
      X(swr_set_compensation)
#define IE_AVDEVICE_FUNCS(X) X(avdevice_version) X(avdevice_register_all)

struct TFfmpegApi {
  IE_AVUTIL_FUNCS(PLAT_LAZY_DECLARE)
  IE_AVCODEC_FUNCS(PLAT_LAZY_DECLARE)
  IE_AVFORMAT_FUNCS(PLAT_LAZY_DECLARE)
  IE_SWSCALE_FUNCS(PLAT_LAZY_DECLARE)
  IE_SWRESAMPLE_FUNCS(PLAT_LAZY_DECLARE)
};
struct TFfmpegDeviceApi {
  IE_AVDEVICE_FUNCS(PLAT_LAZY_DECLARE)
};

// The table of libavutil, libavcodec, libavformat, libswscale and
// libswresample, loaded (log output silenced) on the first call; raises
// ELibraryNotAvailable when a library, one of its functions or its major
// version is missing. The failure is remembered.
const TFfmpegApi& Av();
// The table of libavdevice (after Av()'s), with its devices registered.
const TFfmpegDeviceApi& AvDevices();
// Whether Av() (or Av() and AvDevices()) can be had; Why gets the error
// otherwise.
bool AvAvailable(std::string& Why);
bool AvDevicesAvailable(std::string& Why);

// Frames larger than this on a side are refused before anything is allocated.
inline constexpr int32_t kMaxMediaSide = 16384;

// The largest block FFmpeg may allocate at once, set when the libraries load
// (FFmpeg's own limit is 2 GiB). Demuxers allocate and zero sizes a file
// declares before reading what they declare (the RIFF readers an INFO tag
// of up to the INFO list's declared size, which nothing compares with the
// file's size): a hundred bytes could cost gigabytes and, zeroing them,
// seconds to minutes. Above the limit FFmpeg's allocation fails at once and
// the open fails as out of memory. The largest frames in use fit: an 8K
// frame of 4-byte pixels takes 133 MB, an 8192 x 8192 one of 3-byte pixels
// 201 MB (frames of more, up to kMaxMediaSide, are refused as frames that
// cannot be decoded or written).
inline constexpr size_t kMaxMediaAllocation = size_t{256} << 20;

// FFmpeg's text for an error code.
inline std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(err, text, sizeof text);
  return text;
}

class TAtomicFileStream;

// An FFmpeg output over the platform's atomic file stream File (the new
// file under its temporary name): the muxer's writes and seeks go through
// the stream, so every write is checked (and reached by the tests'
// write-fault hook), and a failed one keeps its cause in the stream and
// stops the muxer. nullptr when out of memory.
AVIOContext* NewFileOutput(TAtomicFileStream& File);
// Flushes what the output holds and frees it (Avio becomes nullptr); false
// when a write failed, now or before.
bool CloseFileOutput(AVIOContext*& Avio);

// A time in units of tb as 100-nanosecond units; 0 for no time or no base.
inline int64_t To100ns(int64_t value, AVRational tb) {
  if (value == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return 0;
  return Av().av_rescale_q(value, tb, AVRational{1, 10000000});
}

}  // namespace plat
