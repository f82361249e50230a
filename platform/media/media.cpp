#include "platform/media/media.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/syscalls.h"
#include "platform/media/ffmpeg_p.h"
#include "platform/media/fileinput_p.h"
#include "platform/media/frameconvert_p.h"
#include "platform/media/framebounds_p.h"
#include "platform/media/frameindex_p.h"
#include "platform/media/palettes_p.h"

namespace plat {

namespace {

// The bytes of a memory input and the read position.
struct MemorySource {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

int MemoryRead(void* opaque, uint8_t* buf, int len) {
  auto* m = static_cast<MemorySource*>(opaque);
  const size_t left = m->size - m->pos;
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, static_cast<size_t>(std::max(len, 0)));
  std::memcpy(buf, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

int64_t MemorySeek(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemorySource*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m->size);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(m->pos); break;
    case SEEK_END: base = static_cast<int64_t>(m->size); break;
    default: return -1;
  }
  if (offset > static_cast<int64_t>(m->size) || offset < -static_cast<int64_t>(m->size)) return -1;
  const int64_t p = base + offset;
  if (p < 0 || p > static_cast<int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(p);
  return p;
}

}  // namespace

// --- Reader ------------------------------------------------------------------

namespace {


// a * b, false when the product does not fit.
bool CheckedMul(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// The pixels of a frame one byte of the codec's stream holds at most, 0
// for codecs without such a bound (run-length and dictionary codecs
// describe a blank frame of any size in a few bytes and are bounded by the
// frame limits and kMediaPixelsPerFileByte alone). Codecs that code every
// block of a frame spend at least a bit on each: MPEG-4 Part 2, the H.263
// family and the Microsoft MPEG-4 codecs mark a macroblock of 16 x 16
// pixels skipped with one bit (2048 pixels a byte), JPEG codes the DC of
// every 8 x 8 block with a bit at least (512). The others, which code runs
// of skipped blocks in a few bits, are held to kMediaPixelsPerByte.
int64_t PixelsPerByte(AVCodecID Id) {
  switch (Id) {
    case AV_CODEC_ID_MPEG4: case AV_CODEC_ID_H263: case AV_CODEC_ID_H263P: case AV_CODEC_ID_H263I:
    case AV_CODEC_ID_FLV1: case AV_CODEC_ID_MSMPEG4V1: case AV_CODEC_ID_MSMPEG4V2: case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1: return 2048;
    case AV_CODEC_ID_MJPEG: case AV_CODEC_ID_MJPEGB: return 512;
    case AV_CODEC_ID_MPEG1VIDEO: case AV_CODEC_ID_MPEG2VIDEO: case AV_CODEC_ID_H261: case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_WMV3: case AV_CODEC_ID_VC1: case AV_CODEC_ID_H264: case AV_CODEC_ID_HEVC: case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9: case AV_CODEC_ID_AV1: case AV_CODEC_ID_THEORA: case AV_CODEC_ID_DVVIDEO:
    case AV_CODEC_ID_PRORES: case AV_CODEC_ID_DNXHD: return kMediaPixelsPerByte;
    default: return 0;
  }
}

// The bytes one pixel takes in every copy of a frame held at once: the
// decoded frames in Format (8, the most any format takes, when not known)
// and the converted ones (the reader's three: the rows converted into, the
// rows given out, and the caller's image of the frame before, which a
// failed read keeps).
int64_t CopyBytesPerPixel(int Format, const TMediaFrameBounds& B) {
  int64_t decoded = 8;
  if (Format >= 0) {
    const int block = Av().av_image_get_buffer_size(static_cast<AVPixelFormat>(Format), 256, 256, 1);
    if (block > 0) decoded = (block + 65535) / 65536;
  }
  const AVPixFmtDescriptor* desc = Format >= 0 ? Av().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Format)) : nullptr;
  const bool alpha =
      B.ConvertedAlpha && (!desc || ((desc->flags & AV_PIX_FMT_FLAG_ALPHA) && !(desc->flags & AV_PIX_FMT_FLAG_PAL)));
  return std::max(B.DecodedCopies, 1) * decoded + std::max(B.ConvertedCopies, 0) * (alpha ? 4 : 3);
}

}  // namespace

int64_t TMediaFrameBounds::PixelCap(const AVCodecParameters* Par, int Format) const {
  // The analysis holds the decoder's frame alone, counted as the smallest:
  // one byte a pixel.
  int64_t cap = MaxBytes / (Format == -2 ? 1 + 3 * 3 : CopyBytesPerPixel(Format, *this));
  if (MaxPixels > 0) cap = std::min(cap, MaxPixels);
  if (Quick) cap = std::min(cap, kMediaPreviewPixels);
  int64_t held = 0;
  if (FileBytes > 0 && CheckedMul(FileBytes, kMediaPixelsPerFileByte, held)) cap = std::min(cap, held);
  const int64_t perByte = PixelsPerByte(Par->codec_id);
  if (perByte > 0 && FileBytes > 0 && CheckedMul(FileBytes, perByte, held)) cap = std::min(cap, held);
  return std::clamp<int64_t>(cap, 1, std::numeric_limits<int>::max());
}

struct TMediaReader::Impl {
  std::string fileName;  // a file's name, "" for bytes in memory
  MemorySource memory;
  std::unique_ptr<TMediaFileInput> input;  // a file's bytes, as FFmpeg reads them
  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  // The frames' conversion (it keeps its context and the frame it converts
  // into for the next frame: a frame made anew for each costs its pages
  // again, ten times the conversion), turned as the stream's are shown.
  TFrameConverter converter;
  int stream = -1;
  // The frame size the stream announces (before it is turned).
  int32_t codedWidth = 0, codedHeight = 0;
  // The frames in the order they are shown and where decoding stands.
  TFrameIndex index;
  // The palettes met in the file, by the serial of the packet that carries
  // them.
  TPaletteTrack palettes;

  ~Impl() {
    Av().av_frame_free(&frame);
    Av().av_packet_free(&pkt);
    Av().avcodec_free_context(&dec);
    Av().avformat_close_input(&fmt);
    if (avio) {
      Av().av_freep(&avio->buffer);
      Av().avio_context_free(&avio);
    }
  }

  // The message of the file's first failed read ("Cannot read file "<name>".
  // <reason>"), empty while every read succeeded (and for bytes in memory).
  std::string ReadFailure() const { return input ? input->ReadFailure() : std::string(); }
};

TMediaReader::TMediaReader() = default;
TMediaReader::~TMediaReader() = default;

namespace {

// The frame size a YUV4MPEG stream's header (its first line, within Head)
// declares; false for another input or a header without one.
bool Y4mFrameSize(const uint8_t* Head, size_t Size, int64_t& Width, int64_t& Height) {
  static constexpr char kMagic[] = "YUV4MPEG2 ";
  constexpr size_t kMagicLength = sizeof kMagic - 1;
  if (!Head || Size < kMagicLength || std::memcmp(Head, kMagic, kMagicLength) != 0) return false;
  Width = Height = 0;
  for (size_t i = kMagicLength; i < Size && Head[i] != '\n';) {
    const uint8_t tag = Head[i++];
    int64_t value = 0;
    bool digits = false;
    for (; i < Size && Head[i] >= '0' && Head[i] <= '9'; ++i) {
      digits = true;
      value = std::min<int64_t>(value * 10 + (Head[i] - '0'), int64_t{1} << 40);
    }
    if (digits && tag == 'W') Width = value;
    if (digits && tag == 'H') Height = value;
    while (i < Size && Head[i] != ' ' && Head[i] != '\n') ++i;
    if (i < Size && Head[i] == ' ') ++i;
  }
  return Width > 0 && Height > 0;
}

}  // namespace

std::string MediaOpenFailure(int Err, const std::string& Url, const uint8_t* Data, size_t Size) {
  // A header is a line of a few tags: its first bytes tell.
  uint8_t head[256];
  static constexpr char kFile[] = "file:";
  if (!Data && Url.rfind(kFile, 0) == 0) {
    Size = 0;
    const int fd = sys::Open(Url.substr(sizeof kFile - 1), O_RDONLY);
    if (fd >= 0) {
      const int64_t n = sys::ReadFull(fd, head, sizeof head);
      Size = n > 0 ? static_cast<size_t>(n) : 0;
      sys::Close(fd);
    }
    Data = head;
  }
  // FFmpeg's YUV4MPEG reader refuses a frame beyond its image size limit
  // with that check's error code plus a few bytes, a code that means a busy
  // device.
  int64_t w = 0, h = 0;
  if (Y4mFrameSize(Data, std::min<size_t>(Size, sizeof head), w, h) &&
      (w > kMaxMediaSide || h > kMaxMediaSide ||
       Av().av_image_get_buffer_size(AV_PIX_FMT_YUV420P, static_cast<int>(w), static_cast<int>(h), 1) < 0))
    return kMediaFramesTooLarge;
  return AvError(Err);
}

bool TMediaReader::IsOpen() const { return fImpl != nullptr; }

void TMediaReader::Close() {
  fImpl.reset();
  fInfo = TMediaStreamInfo{};
}

bool TMediaReader::Open(const std::string& FileName) {
  Close();
  fError.clear();
  if (!AvAvailable(fError)) return false;
  // The name is opened by the rule every reader of a file follows first: a
  // pipe, a device or a file of /proc (a link named .avi to /proc/kmsg) is
  // refused at once with the reason, where the library would wait in its
  // first read for ever.
  try {
    TFileStream probe(FileName, fmOpenRead);
  } catch (const Exception& e) {
    fError = e.Message();
    return false;
  }
  auto impl = std::make_unique<Impl>();
  // The name is a local regular file, opened by the platform's rule and
  // read through its stream, and the file cannot make the library open
  // anything but local files.
  try {
    impl->input = std::make_unique<TMediaFileInput>(std::vector<std::string>{FileName});
  } catch (const EFOpenError& e) {
    fError = e.Message();
    return false;
  }
  AVIOContext* avio = impl->input->Context();
  if (avio) impl->fmt = Av().avformat_alloc_context();
  if (!impl->fmt) {
    fError = "out of memory";
    return false;
  }
  impl->fmt->pb = avio;
  impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int err = Av().avformat_open_input(&impl->fmt, ("file:" + FileName).c_str(), nullptr, &options);
  Av().av_dict_free(&options);
  if (err < 0) {  // the context was freed by the failed open
    fError = impl->ReadFailure();
    if (fError.empty()) fError = "cannot open " + FileName + ": " + MediaOpenFailure(err, "file:" + FileName);
    return false;
  }
  impl->fileName = FileName;
  fImpl = std::move(impl);
  return Setup(true);
}

namespace {

// The frame size a stream's first packets declare to the codec's parser
// (the H.264, HEVC and AV1 parsers read it from the parameter sets and a
// slice header, which the analysis does not pass on), looked at over a few
// packets; false when none is declared.
bool ParsedFrameSize(AVFormatContext* Fmt, int Stream, int64_t& Width, int64_t& Height) {
  const AVCodecParameters* par = Fmt->streams[Stream]->codecpar;
  AVCodecParserContext* parser = Av().av_parser_init(par->codec_id);
  if (!parser) return false;
  parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  AVCodecContext* ctx = Av().avcodec_alloc_context3(nullptr);
  AVPacket* pkt = Av().av_packet_alloc();
  bool found = false;
  if (ctx && pkt && Av().avcodec_parameters_to_context(ctx, par) >= 0) {
    constexpr int kPackets = 16;
    for (int read = 0; read < kPackets && !found && Av().av_read_frame(Fmt, pkt) >= 0; ++read) {
      if (pkt->stream_index == Stream) {
        uint8_t* out = nullptr;
        int outSize = 0;
        Av().av_parser_parse2(parser, ctx, &out, &outSize, pkt->data, pkt->size, pkt->pts, pkt->dts, pkt->pos);
        Width = std::max(parser->width, parser->coded_width);
        Height = std::max(parser->height, parser->coded_height);
        found = Width > 0 && Height > 0;
      }
      Av().av_packet_unref(pkt);
    }
  }
  Av().av_packet_free(&pkt);
  Av().avcodec_free_context(&ctx);
  Av().av_parser_close(parser);
  return found;
}

// The frame size the first video stream's headers declare, read by a second
// opening of the same input (a second reader of Input's files, whose
// failed read is Input's; or the Size bytes at Data) whose analysis opens
// no decoder (the parsers read the headers; the codec white list of the
// input, which FFmpeg gives every decoder its analysis opens, refuses them
// all); false when none is declared. FFmpeg's MPEG-4 decoder takes its tables for a frame before it
// checks the frame's size against its limit, then decodes and conceals
// every block of it: a kilobyte declaring 8190 x 8190 costs its parse here
// (the parser's own tables, 65 MB) rather than seconds of decoding. The
// H.264 decoder takes its tables (26 MB) and a frame (over 100 MB) for
// 51 bytes declaring 8000 x 8000, whose size the analysis leaves to it
// (ParsedFrameSize reads it).
bool DeclaredFrameSize(TMediaFileInput* Input, const uint8_t* Data, size_t Size, int64_t& Width, int64_t& Height) {
  MemorySource memory{Data, Size, 0};
  std::unique_ptr<TMediaFileInput> again = Input != nullptr ? std::make_unique<TMediaFileInput>(*Input) : nullptr;
  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;
  AVDictionary* options = nullptr;
  int err = -1;
  Av().av_dict_set(&options, "codec_whitelist", "-", 0);
  if (again) {
    avio = again->Context();  // the input frees it
  } else {
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kBuffer));
    if (buffer) avio = Av().avio_alloc_context(buffer, kBuffer, 0, &memory, MemoryRead, nullptr, MemorySeek);
    if (!avio) Av().av_free(buffer);
  }
  if (avio) fmt = Av().avformat_alloc_context();
  if (fmt) {
    fmt->pb = avio;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    err = Av().avformat_open_input(&fmt, nullptr, nullptr, &options);
  }
  Av().av_dict_free(&options);
  bool found = false;
  if (err >= 0) {
    Av().avformat_find_stream_info(fmt, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const AVCodecParameters* par = fmt->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      Width = par->width;
      Height = par->height;
      found = (Width > 0 && Height > 0) || ParsedFrameSize(fmt, static_cast<int>(i), Width, Height);
      break;
    }
    Av().avformat_close_input(&fmt);
  }
  if (avio && !again) {
    Av().av_freep(&avio->buffer);
    Av().avio_context_free(&avio);
  }
  return found;
}

}  // namespace

bool TMediaFrameBounds::DeclaresTooMuch(const AVFormatContext* Fmt, TMediaFileInput* Input, const uint8_t* Data,
                                        size_t Size) const {
  for (unsigned i = 0; i < Fmt->nb_streams; ++i) {
    const AVCodecParameters* par = Fmt->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    int64_t w = 0, h = 0;
    const int64_t perByte = PixelsPerByte(par->codec_id);
    return perByte > 0 && FileBytes >= 0 && FileBytes < int64_t{kMaxMediaSide} * kMaxMediaSide / perByte &&
           DeclaredFrameSize(Input, Data, Size, w, h) && w * h > PixelCap(par, -2);
  }
  return false;
}

TMediaFrameBounds::TAnalysis TMediaFrameBounds::Analyse(AVFormatContext* Fmt, TMediaFileInput* Input,
                                                        const uint8_t* Data, size_t Size) const {
  if (DeclaresTooMuch(Fmt, Input, Data, Size)) return TAnalysis::kTooLarge;
  return AnalyseStreams(Fmt) ? TAnalysis::kDone : TAnalysis::kFailed;
}

bool TMediaFrameBounds::AnalyseStreams(AVFormatContext* Fmt) const {
  std::vector<AVDictionary*> options(Fmt->nb_streams, nullptr);
  for (unsigned i = 0; i < Fmt->nb_streams; ++i)
    Av().av_dict_set_int(&options[i], "max_pixels", PixelCap(Fmt->streams[i]->codecpar, -2), 0);
  const int analysed = Av().avformat_find_stream_info(Fmt, options.empty() ? nullptr : options.data());
  for (AVDictionary*& d : options) Av().av_dict_free(&d);
  return analysed >= 0;
}

bool TMediaFrameBounds::Reopen(AVFormatContext*& Fmt, int Stream) const {
  AVFormatContext* old = Fmt;
  // Only an input read through the caller's own I/O context can be read
  // again from its first byte.
  if (!old || !old->pb || !(old->flags & AVFMT_FLAG_CUSTOM_IO) || Stream < 0 ||
      static_cast<unsigned>(Stream) >= old->nb_streams)
    return false;
  AVFormatContext* fresh = Av().avformat_alloc_context();
  if (!fresh) return false;
  fresh->pb = old->pb;
  fresh->flags = old->flags;
  fresh->interrupt_callback = old->interrupt_callback;
  fresh->probesize = old->probesize;
  fresh->max_analyze_duration = old->max_analyze_duration;
  AVDictionary* options = nullptr;
  if (old->protocol_whitelist) Av().av_dict_set(&options, "protocol_whitelist", old->protocol_whitelist, 0);
  bool ok = Av().avio_seek(old->pb, 0, SEEK_SET) == 0 &&
            Av().avformat_open_input(&fresh, old->url, old->iformat, &options) >= 0;  // frees fresh on failure
  Av().av_dict_free(&options);
  // The same stream, analysed as it was (its packets' times are worked
  // out from what the analysis finds), its decoders held to the bounds.
  ok = ok && AnalyseStreams(fresh) && static_cast<unsigned>(Stream) < fresh->nb_streams &&
       fresh->streams[Stream]->codecpar->codec_type == old->streams[Stream]->codecpar->codec_type &&
       fresh->streams[Stream]->codecpar->codec_id == old->streams[Stream]->codecpar->codec_id;
  if (!ok) {
    if (fresh) Av().avformat_close_input(&fresh);
    return false;
  }
  Av().avformat_close_input(&old);
  Fmt = fresh;
  return true;
}

bool TMediaFrameBounds::Admits(const AVCodecParameters* Par, int Format) const {
  return int64_t{Par->width} * Par->height <= PixelCap(Par, Format);
}

bool TMediaFrameBounds::HoldDecoder(AVCodecContext* Dec, const AVCodecParameters* Par) const {
  // Counted with the pixel format the decoder gives out; a frame the stream
  // grows to later is held to the same.
  const int format = Dec->pix_fmt != AV_PIX_FMT_NONE ? Dec->pix_fmt : Par->format;
  if (!Admits(Par, format)) return false;
  Dec->max_pixels = PixelCap(Par, format);
  return true;
}

bool TMediaReader::OpenMemory(const uint8_t* Data, size_t Size, bool CountFrames) {
  Close();
  fError.clear();
  if (!AvAvailable(fError)) return false;
  auto impl = std::make_unique<Impl>();
  impl->memory = MemorySource{Data, Size, 0};
  constexpr int kBuffer = 4096;
  auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kBuffer));
  if (buffer) impl->avio = Av().avio_alloc_context(buffer, kBuffer, 0, &impl->memory, MemoryRead, nullptr, MemorySeek);
  if (!impl->avio) Av().av_free(buffer);
  if (impl->avio) impl->fmt = Av().avformat_alloc_context();
  if (!impl->fmt) {
    fError = "out of memory";
    return false;
  }
  impl->fmt->pb = impl->avio;
  impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (!CountFrames) {
    // A quick look: the header and what little analysis it needs.
    impl->fmt->probesize = 32 * 1024;
    impl->fmt->max_analyze_duration = AV_TIME_BASE / 10;
  }
  const int err = Av().avformat_open_input(&impl->fmt, nullptr, nullptr, nullptr);
  if (err < 0) {  // the context was freed by the failed open
    fError = "cannot read the media data: " + MediaOpenFailure(err, "", Data, Size);
    return false;
  }
  fImpl = std::move(impl);
  return Setup(CountFrames);
}

void TMediaReader::SetFrameLimits(int64_t MaxBytes, int64_t MaxPixels) {
  fMaxFrameBytes = std::max<int64_t>(MaxBytes, 0);
  fMaxFramePixels = std::max<int64_t>(MaxPixels, 0);
}

void TMediaReader::SetFrameReduction(int32_t Width, int32_t Height) {
  fReduceWidth = std::max(Width, 0);
  fReduceHeight = std::max(Height, 0);
}

namespace {

// The pixels of the frames the reader's decoders made, counted where each
// takes a frame's buffer (through FFmpeg's own allocator, kept here).
std::atomic<int64_t> gDecodedPixels{0};
std::atomic<int (*)(AVCodecContext*, AVFrame*, int)> gDefaultGetBuffer{nullptr};
int CountedGetBuffer(AVCodecContext* Dec, AVFrame* Frame, int Flags) {
  gDecodedPixels += int64_t{std::max(Frame->width, 0)} * std::max(Frame->height, 0);
  return gDefaultGetBuffer.load()(Dec, Frame, Flags);
}

// A decoder of the stream Par opened, held to Bounds; nullptr, with Why,
// where it cannot be.
AVCodecContext* OpenReaderDecoder(const AVCodecParameters* Par, const TMediaFrameBounds& Bounds, std::string& Why) {
  const AVCodec* codec = Av().avcodec_find_decoder(Par->codec_id);
  if (!codec) {
    Why = "no decoder for the video stream's codec";
    return nullptr;
  }
  AVCodecContext* dec = Av().avcodec_alloc_context3(codec);
  const auto fail = [&](const char* Message) {
    Av().avcodec_free_context(&dec);
    Why = Message;
    return nullptr;
  };
  if (!dec) return fail("out of memory");
  if (Av().avcodec_parameters_to_context(dec, Par) < 0) return fail("bad codec parameters");
  dec->thread_count = 1;
  dec->max_pixels = Bounds.PixelCap(Par, -2);
  if (dec->get_buffer2 && dec->get_buffer2 != CountedGetBuffer) {
    gDefaultGetBuffer = dec->get_buffer2;
    dec->get_buffer2 = CountedGetBuffer;
  }
  if (Av().avcodec_open2(dec, codec, nullptr) < 0) return fail("the decoder cannot be opened");
  if (!Bounds.HoldDecoder(dec, Par)) return fail(kMediaFramesTooLarge);
  // No frame is larger than the stream announces (ReadFrame refuses one):
  // the decoder refuses to make one, before it decodes and conceals every
  // block of it. FFmpeg counts more than a frame's pixels (rows rounded up
  // to their alignment, edges some decoders draw around a frame, and for a
  // small frame of the MPEG decoders some 50,000 pixels): twice the frame
  // with its edges, and a megapixel at least.
  const auto padded = [](int64_t v) { return (v + 64 + 63) / 64 * 64; };
  dec->max_pixels = std::min(dec->max_pixels, std::max(2 * padded(Par->width) * padded(Par->height), int64_t{1} << 20));
  return dec;
}

}  // namespace

int64_t MediaReaderDecodedPixels() { return gDecodedPixels.load(); }

bool TMediaReader::Setup(bool CountFrames) {
  Impl& m = *fImpl;
  // A read that failed is the cause of whatever went wrong after it.
  auto fail = [&](std::string message) {
    const std::string failure = m.ReadFailure();
    fError = failure.empty() ? std::move(message) : failure;
    Close();
    return false;
  };
  // The pixels a frame of a stream may have (TMediaFrameBounds): the
  // limits, a quick look's bound, what any file of its size can hold, and
  // for codecs that code every block what the file's bytes can hold. The
  // stream analysis decodes frames too and is held to the same: a few bytes
  // can declare a huge frame, which it would allocate and clear.
  TMediaFrameBounds bounds;
  bounds.MaxBytes = fMaxFrameBytes;
  bounds.MaxPixels = fMaxFramePixels;
  bounds.Quick = !CountFrames;
  bounds.FileBytes = m.memory.data ? static_cast<int64_t>(m.memory.size) : Av().avio_size(m.fmt->pb);
  // A small file of a codec that codes every block is first held to what
  // its headers declare, before any decoder sees them.
  switch (bounds.Analyse(m.fmt, m.input.get(), m.memory.data, m.memory.size)) {
    case TMediaFrameBounds::TAnalysis::kDone: break;
    case TMediaFrameBounds::TAnalysis::kTooLarge: return fail(kMediaFramesTooLarge);
    case TMediaFrameBounds::TAnalysis::kFailed: return fail("cannot read the stream information");
  }
  for (unsigned i = 0; i < m.fmt->nb_streams; ++i) {
    if (m.fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      m.stream = static_cast<int>(i);
      break;
    }
  }
  if (m.stream < 0) return fail("the file has no video stream");
  AVStream* st = m.fmt->streams[m.stream];
  const AVCodecParameters* par = st->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxMediaSide || par->height > kMaxMediaSide)
    return fail("the video stream has no usable frame size");
  if (!bounds.Admits(par, -2)) return fail(kMediaFramesTooLarge);
  std::string why;
  m.dec = OpenReaderDecoder(par, bounds, why);
  if (!m.dec) return fail(why);
  m.pkt = Av().av_packet_alloc();
  m.frame = Av().av_frame_alloc();
  if (!m.pkt || !m.frame) return fail("out of memory");
  m.codedWidth = par->width;
  m.codedHeight = par->height;
  m.converter.SetOrientation(OrientationOf(st));
  m.converter.Shown(par->width, par->height, fInfo.Width, fInfo.Height);
  fInfo.BitCount = par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24;
  if (par->codec_tag) {
    char tag[4];
    for (int i = 0; i < 4; ++i) tag[i] = static_cast<char>((par->codec_tag >> (8 * i)) & 0xFF);
    fInfo.FourCC.assign(tag, 4);
  }

  // The first packets of a container no seek takes back to are read by
  // opening the input anew, its analysis held to the same bounds.
  m.index.SetRestart([&m, bounds](AVFormatContext*& Fmt) { return bounds.Reopen(Fmt, m.stream); },
                     [&m, bounds](AVCodecContext*& Dec) {
                       std::string ignored;
                       AVCodecContext* renewed = OpenReaderDecoder(m.fmt->streams[m.stream]->codecpar, bounds, ignored);
                       if (!renewed) return false;
                       Av().avcodec_free_context(&Dec);
                       Dec = renewed;
                       return true;
                     });
  if (CountFrames) {
    // One pass over the packets: the frame count and where frames can be
    // sought. Time and memory follow the size of the file.
    int64_t serial = 0;
    while (Av().av_read_frame(m.fmt, m.pkt) >= 0) {
      if (m.pkt->stream_index == m.stream) {
        m.index.Add(m.pkt, m.dec);
        m.palettes.Note(m.pkt, serial++);
      }
      Av().av_packet_unref(m.pkt);
    }
    if (!m.index.Finish()) return fail("the video stream holds no frames");
    fInfo.FrameCount = m.index.Count();
  } else {
    fInfo.FrameCount = std::max<int64_t>(st->nb_frames, 0);
    m.index.AtStart();
  }
  const AVRational rate = m.index.FrameRate(st);
  fInfo.Rate = rate.num > 0 ? rate.num : 0;
  fInfo.Scale = rate.num > 0 ? rate.den : 0;
  if (fInfo.Rate > 0) {
    // 1e7 x Scale / Rate in 100-ns units; a rate whose frame time does not
    // fit (av_rescale answers INT64_MIN) is no rate at all.
    fInfo.AverageTimePerFrame = Av().av_rescale(10000000, fInfo.Scale, fInfo.Rate);
    if (fInfo.AverageTimePerFrame < 0) return fail("the video stream's frame rate is out of range");
  }
  // The length in 100-ns units: the stream's own, the file's, or frames x
  // frame time; a length that does not fit in 64 bits is refused.
  int64_t duration = To100ns(st->duration, st->time_base);
  if (duration <= 0 && m.fmt->duration > 0 && m.fmt->duration != AV_NOPTS_VALUE &&
      !CheckedMul(m.fmt->duration, 10, duration))
    return fail("the video stream's length is out of range");
  if (duration <= 0 && !CheckedMul(fInfo.FrameCount, fInfo.AverageTimePerFrame, duration))
    return fail("the video stream's length is out of range");
  fInfo.Duration = std::max<int64_t>(duration, 0);
  // FFmpeg answered the end of the file where a read failed: frames may be
  // missing from the count and the index.
  if (!m.ReadFailure().empty()) return fail("");
  return true;
}

bool TMediaReader::Convert(const TMediaFrameRows& Rows, bool Alpha) {
  Impl& m = *fImpl;
  const AVFrame* f = m.frame;
  if (f->width > m.codedWidth || f->height > m.codedHeight) {
    // Larger than the stream announced (a few bytes can make a decoder
    // grow a frame to gigabytes): no frame of this stream.
    fError = "the frame is larger than the stream's frames";
    return false;
  }
  // Halved while the frame as shown stays at least the reduction's size.
  const TOrientation& o = m.converter.Orientation();
  int outW = f->width, outH = f->height;
  if (fReduceWidth > 0 && fReduceHeight > 0) {
    const int boxW = o.transpose ? fReduceHeight : fReduceWidth, boxH = o.transpose ? fReduceWidth : fReduceHeight;
    while (outW / 2 >= boxW && outH / 2 >= boxH) {
      outW = (outW + 1) / 2;
      outH = (outH + 1) / 2;
    }
  }
  if (!m.converter.Convert(f, Alpha, outW, outH, Rows)) {
    fError = "the frame cannot be converted";
    return false;
  }
  return true;
}

bool TMediaReader::ReadFrame(int64_t Index, TMediaFrame& Frame) {
  const TMediaFrameRows rows{[&](int32_t Width, int32_t Height, int32_t BytesPerPixel) {
                               const auto bytes = static_cast<size_t>(Width) * static_cast<size_t>(Height) *
                                                  static_cast<size_t>(BytesPerPixel);
                               if (Frame.Pixels.capacity() != bytes) {
                                 // Given back first: no more than one copy of
                                 // the rows given out.
                                 Frame.Pixels.clear();
                                 Frame.Pixels.shrink_to_fit();
                               }
                               Frame.Pixels.resize(bytes);
                               Frame.Width = Width;
                               Frame.Height = Height;
                               Frame.BytesPerPixel = BytesPerPixel;
                               return true;
                             },
                             [&](int32_t Y) {
                               return Frame.Pixels.data() +
                                      static_cast<size_t>(Y) * static_cast<size_t>(Frame.Width) *
                                          static_cast<size_t>(Frame.BytesPerPixel);
                             }};
  if (ReadFrame(Index, rows, true)) return true;
  Frame = TMediaFrame{};
  return false;
}

bool TMediaReader::ReadFrame(int64_t Index, const TMediaFrameRows& Rows, bool Alpha) {
  if (!fImpl) {
    fError = "no media file is open";
    return false;
  }
  Impl& m = *fImpl;
  const int64_t known = m.index.Count();
  if (Index < 0 || (known > 0 && Index >= known)) {
    fError = "frame index out of range";
    return false;
  }
  // Once a read of the file has failed, FFmpeg's end of the data and the
  // packets it gave may have lost bytes: no frame is given out, and the
  // error is the read's.
  const auto readFailed = [&] {
    fError = m.ReadFailure();
    return !fError.empty();
  };
  if (readFailed()) return false;
  // Another go where decoding passed the frame or ended without it: the
  // frame's start learned on the way, or a key frame earlier (a key frame
  // of an open group of pictures whose frames FFmpeg does not all give
  // decoding from it). A frame missed from the file's start cannot be
  // decoded.
  for (int attempt = 0; attempt < TFrameIndex::kMaxSeeksForFrame; ++attempt) {
    bool sought = false;
    if (!m.index.SeekFor(m.fmt, m.stream, m.dec, Index, sought)) {
      if (!readFailed()) fError = "the stream cannot be sought";
      return false;
    }
    if (sought) m.palettes.Forget();
    for (;;) {
      int r = Av().avcodec_receive_frame(m.dec, m.frame);
      if (r == 0) {
        const int64_t at = m.index.DisplayOf(m.frame);
        if (at == Index) {
          if (MediaFrameDamaged(m.frame)) {
            Av().av_frame_unref(m.frame);
            if (!readFailed()) fError = kMediaFrameDamaged;
            return false;
          }
          const bool ok = !readFailed() && Convert(Rows, Alpha);
          Av().av_frame_unref(m.frame);
          if (ok) fError.clear();
          return ok;
        }
        Av().av_frame_unref(m.frame);
        if (at > Index) break;
        continue;
      }
      if (r != AVERROR(EAGAIN)) break;  // the end
      r = m.index.ReadPacket(m.fmt, m.stream, m.pkt);
      if (r < 0) {
        Av().avcodec_send_packet(m.dec, nullptr);
        continue;
      }
      const int64_t key = m.pkt->pts;
      if (key != AV_NOPTS_VALUE) {
        m.palettes.Note(m.pkt, key);
        m.palettes.Give(m.pkt, key);
      }
      Av().avcodec_send_packet(m.dec, m.pkt);
      Av().av_packet_unref(m.pkt);
    }
    // A landing on a packet flagged a key frame that is none is no attempt:
    // each such packet is left out of every later plan.
    const bool falseStart = m.index.FalseStart();
    if (!m.index.Missed(Index)) break;
    if (falseStart) --attempt;
  }
  if (!readFailed()) fError = "the frame cannot be decoded";
  return false;
}

// --- Writer ------------------------------------------------------------------

std::vector<TMediaCodecChoice> MediaAviEncoders() {
  std::string why;
  if (!AvAvailable(why)) return {};
  std::vector<TMediaCodecChoice> list;
  const AVCodecTag* tables[] = {Av().avformat_get_riff_video_tags(), nullptr};
  void* it = nullptr;
  while (const AVCodec* c = Av().av_codec_iterate(&it)) {
    if (!Av().av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO || c->id == AV_CODEC_ID_RAWVIDEO) continue;
    // One entry per codec: the encoder Create picks for its code.
    if (Av().avcodec_find_encoder(c->id) != c) continue;
    if (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE)) continue;
    const unsigned int tag = Av().av_codec_get_tag(tables, c->id);
    if (tag == 0 || Av().av_codec_get_id(tables, tag) != c->id) continue;
    // Only encoders that open for small 24-bit frames are offered.
    AVCodecContext* enc = Av().avcodec_alloc_context3(c);
    if (!enc) continue;
    enc->width = 64;
    enc->height = 64;
    enc->time_base = AVRational{1, 25};
    enc->framerate = AVRational{25, 1};
    enc->gop_size = 0;
    enc->thread_count = 1;
    enc->pix_fmt = c->pix_fmts ? Av().avcodec_find_best_pix_fmt_of_list(c->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr)
                               : AV_PIX_FMT_YUV420P;
    const bool opens = Av().avcodec_open2(enc, c, nullptr) >= 0;
    Av().avcodec_free_context(&enc);
    if (!opens) continue;
    std::string code(4, ' ');
    for (int i = 0; i < 4; ++i) code[static_cast<size_t>(i)] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    list.push_back({c->long_name ? c->long_name : c->name, code});
  }
  std::sort(list.begin(), list.end(),
            [](const TMediaCodecChoice& a, const TMediaCodecChoice& b) { return a.Name < b.Name; });
  list.insert(list.begin(), TMediaCodecChoice{"Full frames (uncompressed)", "DIB "});
  return list;
}

struct TMediaWriter::Impl {
  // The new file: a hidden temporary name beside the target until Finish.
  std::unique_ptr<TAtomicFileStream> file;
  AVIOContext* avio = nullptr;
  AVFormatContext* oc = nullptr;
  AVStream* st = nullptr;
  AVCodecContext* enc = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* input = nullptr;  // the caller's frame, for swscale
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  TMediaPixels pixels = TMediaPixels::BGR24;
  bool headerWritten = false;

  ~Impl() {
    Av().sws_freeContext(sws);
    Av().av_frame_free(&input);
    Av().av_frame_free(&frame);
    Av().av_packet_free(&pkt);
    Av().avcodec_free_context(&enc);
    Av().avformat_free_context(oc);
    CloseOutput();
  }

  bool CloseOutput() { return CloseFileOutput(avio); }

  bool Drain() {
    for (;;) {
      const int r = Av().avcodec_receive_packet(enc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      Av().av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (Av().av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
  }
};

TMediaWriter::TMediaWriter() = default;
TMediaWriter::~TMediaWriter() { Abandon(); }

bool TMediaWriter::IsOpen() const { return fImpl != nullptr; }

void TMediaWriter::Abandon() { fImpl.reset(); }

std::string TMediaWriter::WriteFailure(const std::string& Otherwise) {
  if (fImpl && fImpl->file && fImpl->file->WriteError() != 0) {
    try {
      fImpl->file->CheckWrites();
    } catch (const Exception& e) {
      fWriteFailed = true;
      return e.Message();
    }
  }
  return Otherwise;
}

TMediaWriteResult TMediaWriter::Create(const std::string& FileName, int32_t Rate, int32_t Scale,
                                       const std::string& FourCC, int32_t Width, int32_t Height,
                                       TMediaPixels Pixels, bool& CreateFailed) {
  Abandon();
  CreateFailed = false;
  fWriteFailed = false;
  fFrames = 0;
  if (!AvAvailable(fError)) return TMediaWriteResult::Unsupported;
  auto impl = std::make_unique<Impl>();
  impl->pixels = Pixels;
  try {
    // Refuses what must not be replaced (a read-only file, a device).
    impl->file = std::make_unique<TAtomicFileStream>(FileName);
  } catch (const Exception& e) {
    CreateFailed = true;
    fError = e.Message();
    return TMediaWriteResult::Unsupported;
  }
  impl->avio = NewFileOutput(*impl->file);
  if (!impl->avio || Av().avformat_alloc_output_context2(&impl->oc, nullptr, "avi", FileName.c_str()) < 0 || !impl->oc) {
    fError = "out of memory";
    return TMediaWriteResult::Memory;
  }
  impl->oc->pb = impl->avio;
  impl->oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  fImpl = std::move(impl);
  Impl& w = *fImpl;
  auto fail = [&](TMediaWriteResult r, std::string message) {
    fError = std::move(message);
    Abandon();
    return r;
  };
  // A code shorter than four characters is padded with blanks.
  std::string code = FourCC.substr(0, 4);
  code.resize(4, ' ');
  const bool raw = code == "DIB " || code == "RGB " || code == "RAW " || code == std::string(4, '\0') ||
                   code == "    ";
  AVCodecID id = AV_CODEC_ID_RAWVIDEO;
  uint32_t tag = 0;
  if (!raw) {
    tag = MKTAG(code[0], code[1], code[2], code[3]);
    const AVCodecTag* tables[] = {Av().avformat_get_riff_video_tags(), nullptr};
    id = Av().av_codec_get_id(tables, tag);
  }
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : Av().avcodec_find_encoder(id);
  if (!codec) return fail(TMediaWriteResult::NoCompressor, "no encoder for the code \"" + code + "\"");
  if (Rate <= 0 || Scale <= 0 || Width <= 0 || Height <= 0 || Width > kMaxMediaSide || Height > kMaxMediaSide)
    return fail(TMediaWriteResult::Unsupported, "bad frame rate or frame size");
  w.st = Av().avformat_new_stream(w.oc, nullptr);
  w.enc = Av().avcodec_alloc_context3(codec);
  w.frame = Av().av_frame_alloc();
  w.pkt = Av().av_packet_alloc();
  if (!w.st || !w.enc || !w.frame || !w.pkt) return fail(TMediaWriteResult::Memory, "out of memory");
  const AVPixelFormat src = Pixels == TMediaPixels::Pal8    ? AV_PIX_FMT_PAL8
                            : Pixels == TMediaPixels::BGRA32 ? AV_PIX_FMT_BGRA
                                                             : AV_PIX_FMT_BGR24;
  w.enc->width = Width;
  w.enc->height = Height;
  w.enc->time_base = AVRational{Scale, Rate};
  w.enc->framerate = AVRational{Rate, Scale};
  w.enc->gop_size = 0;  // every frame a key frame
  w.enc->thread_count = 1;
  if (raw) {
    w.enc->pix_fmt = src;
  } else {
    w.enc->pix_fmt = codec->pix_fmts
                         ? Av().avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, src, Pixels == TMediaPixels::BGRA32, nullptr)
                         : AV_PIX_FMT_YUV420P;
    w.enc->codec_tag = tag;
  }
  if (w.oc->oformat->flags & AVFMT_GLOBALHEADER) w.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (Av().avcodec_open2(w.enc, codec, nullptr) < 0)
    return fail(TMediaWriteResult::Unsupported, "the encoder does not take these frames");
  if (Av().avcodec_parameters_from_context(w.st->codecpar, w.enc) < 0)
    return fail(TMediaWriteResult::Memory, "out of memory");
  w.st->time_base = w.enc->time_base;
  w.st->avg_frame_rate = w.enc->framerate;
  if (Av().avformat_write_header(w.oc, nullptr) < 0)
    return fail(TMediaWriteResult::Unsupported, "the AVI header cannot be written");
  w.headerWritten = true;
  w.frame->format = w.enc->pix_fmt;
  w.frame->width = Width;
  w.frame->height = Height;
  if (Av().av_frame_get_buffer(w.frame, 0) < 0) return fail(TMediaWriteResult::Memory, "out of memory");
  if (w.enc->pix_fmt != src) {
    w.sws = Av().sws_getContext(Width, Height, src, Width, Height, w.enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!w.sws) return fail(TMediaWriteResult::Unsupported, "the frames cannot be converted for the encoder");
    w.input = Av().av_frame_alloc();
    if (!w.input) return fail(TMediaWriteResult::Memory, "out of memory");
    w.input->format = src;
    w.input->width = Width;
    w.input->height = Height;
    if (Av().av_frame_get_buffer(w.input, 0) < 0) return fail(TMediaWriteResult::Memory, "out of memory");
  }
  return TMediaWriteResult::OK;
}

bool TMediaWriter::WriteFrame(const uint8_t* Pixels, int64_t RowLen, const uint8_t* Palette) {
  if (!fImpl || !Pixels) return false;
  Impl& w = *fImpl;
  const int bpp = w.pixels == TMediaPixels::Pal8 ? 1 : w.pixels == TMediaPixels::BGRA32 ? 4 : 3;
  if (RowLen < static_cast<int64_t>(w.enc->width) * bpp || RowLen > std::numeric_limits<int>::max()) return false;
  if (Av().av_frame_make_writable(w.frame) < 0) return false;
  // FFmpeg's palette: 256 native-endian 0xAARRGGBB words.
  uint32_t palette[256] = {};
  if (w.pixels == TMediaPixels::Pal8) {
    if (!Palette) return false;
    for (int i = 0; i < 256; ++i)
      palette[i] = 0xFF000000u | (uint32_t{Palette[i * 4 + 2]} << 16) | (uint32_t{Palette[i * 4 + 1]} << 8) |
                   uint32_t{Palette[i * 4]};
  }
  // The caller's rows go into the encoder's frame, or into a frame of
  // FFmpeg's own that swscale converts from: its vector code reads whole
  // blocks of pixels past a row's end (beyond the caller's last row).
  AVFrame* rows = w.sws ? w.input : w.frame;
  for (int y = 0; y < w.enc->height; ++y)
    std::memcpy(rows->data[0] + static_cast<int64_t>(y) * rows->linesize[0], Pixels + y * RowLen,
                static_cast<size_t>(w.enc->width) * bpp);
  if (w.pixels == TMediaPixels::Pal8) std::memcpy(rows->data[1], palette, sizeof palette);
  if (w.sws) Av().sws_scale(w.sws, rows->data, rows->linesize, 0, w.enc->height, w.frame->data, w.frame->linesize);
  w.frame->pts = fFrames;
  w.frame->pict_type = AV_PICTURE_TYPE_I;
  if (Av().avcodec_send_frame(w.enc, w.frame) < 0 || !w.Drain()) {
    fError = WriteFailure("the encoder failed");
    return false;
  }
  ++fFrames;
  return true;
}

bool TMediaWriter::Finish() {
  if (!fImpl) return false;
  Impl& w = *fImpl;
  bool ok = Av().avcodec_send_frame(w.enc, nullptr) >= 0 && w.Drain();
  ok = Av().av_write_trailer(w.oc) >= 0 && ok;
  ok = w.CloseOutput() && ok;
  w.oc->pb = nullptr;
  if (!ok) {
    fError = WriteFailure("the AVI file cannot be finished");
    Abandon();
    return false;
  }
  try {
    // Flushed to disk and renamed over the target.
    w.file->Commit();
  } catch (const Exception& e) {
    fWriteFailed = true;
    fError = e.Message();
    Abandon();
    return false;
  }
  fImpl.reset();
  return true;
}

}  // namespace plat
