#include <openjpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/codecchild.h"
#include "imaging/formats/codecframe.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/libinit.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/largeblock.h"

namespace ie {

namespace {

// ---------------------------------------------------------------------------
// OpenJPEG runs in a child process (codecchild.h): it crashes, corrupts its
// heap or answers success with samples it never made when one of its
// allocations fails, and none of that may reach the caller. It reads the
// child's copy of the data and writes a buffer the child sends back.

// Bytes in memory as an OpenJPEG stream: the data read, or the buffer written.
struct TOpjMemory {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  std::vector<uint8_t>* Out = nullptr;  // writing
  size_t Pos = 0;
  bool OutOfMemory = false;  // a write the buffer could not take
};
OPJ_SIZE_T OpjRead(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* m = static_cast<TOpjMemory*>(User);
  if (m->Pos >= m->Size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(Count, m->Size - m->Pos);
  std::memcpy(Buffer, m->Data + m->Pos, n);
  m->Pos += n;
  return n;
}
OPJ_SIZE_T OpjWrite(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* m = static_cast<TOpjMemory*>(User);
  try {
    if (m->Out->size() < m->Pos + Count) m->Out->resize(m->Pos + Count);
  } catch (const std::bad_alloc&) {
    m->OutOfMemory = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(m->Out->data() + m->Pos, Buffer, Count);
  m->Pos += Count;
  return Count;
}
OPJ_BOOL OpjSeek(OPJ_OFF_T To, void* User) {
  auto* m = static_cast<TOpjMemory*>(User);
  if (To < 0 || (m->Out == nullptr && static_cast<uint64_t>(To) > m->Size)) return OPJ_FALSE;
  m->Pos = static_cast<size_t>(To);
  return OPJ_TRUE;
}
OPJ_OFF_T OpjSkip(OPJ_OFF_T Count, void* User) {
  auto* m = static_cast<TOpjMemory*>(User);
  int64_t to = static_cast<int64_t>(m->Pos) + Count;
  if (to < 0) return -1;
  // Reading never skips past the end; writing may (the gap is filled later).
  if (m->Out == nullptr) to = std::min<int64_t>(to, static_cast<int64_t>(m->Size));
  const int64_t from = static_cast<int64_t>(m->Pos);
  m->Pos = static_cast<size_t>(to);
  return to - from;
}

// OpenJPEG's error messages, kept for the reason of a failed call. A message
// about memory means an allocation failed: even where OpenJPEG goes on and
// answers success, its samples cannot be trusted.
struct TOpjMessages {
  std::string Text;
  bool OutOfMemory = false;
};
void OpjError(const char* Message, void* User) {
  auto* m = static_cast<TOpjMessages*>(User);
  try {
    std::string text(Message != nullptr ? Message : "");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("memory") != std::string::npos || lower.find("allocat") != std::string::npos)
      m->OutOfMemory = true;
    if (text.empty() || m->Text.size() > 400) return;
    if (!m->Text.empty()) m->Text += "; ";
    m->Text += text;
  } catch (...) {
    m->OutOfMemory = true;  // a message that could not be kept: memory ran out
  }
}
void OpjQuiet(const char*, void*) {}

// The codec and stream of one coding run in the child, freed together.
struct TOpjRun {
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  TOpjMemory Io;
  TOpjMessages Messages;
  // Reading Data, or writing into Out.
  TOpjRun(const std::vector<uint8_t>* Data, std::vector<uint8_t>* Out) {
    if (Data != nullptr) {
      Io.Data = Data->data();
      Io.Size = Data->size();
    }
    Io.Out = Out;
    Stream = opj_stream_create(64 * 1024, Out == nullptr ? OPJ_TRUE : OPJ_FALSE);
    if (Stream == nullptr) throw std::bad_alloc();
    opj_stream_set_user_data(Stream, &Io, nullptr);
    if (Out == nullptr) {
      opj_stream_set_user_data_length(Stream, static_cast<OPJ_UINT64>(Io.Size));
      opj_stream_set_read_function(Stream, OpjRead);
    } else {
      opj_stream_set_write_function(Stream, OpjWrite);
    }
    opj_stream_set_skip_function(Stream, OpjSkip);
    opj_stream_set_seek_function(Stream, OpjSeek);
  }
  // The codec made, its errors kept, its warnings and notes dropped.
  void SetCodec(opj_codec_t* C) {
    if (C == nullptr) throw std::bad_alloc();
    Codec = C;
    opj_set_error_handler(Codec, OpjError, &Messages);
    opj_set_warning_handler(Codec, OpjQuiet, nullptr);
    opj_set_info_handler(Codec, OpjQuiet, nullptr);
  }
  ~TOpjRun() {
    if (Image) opj_image_destroy(Image);
    if (Stream) opj_stream_destroy(Stream);
    if (Codec) opj_destroy_codec(Codec);
  }
  TOpjRun(const TOpjRun&) = delete;
  TOpjRun& operator=(const TOpjRun&) = delete;
};

// What the child answers. A failed call's block holds OpenJPEG's messages.
enum : uint8_t { kOpjFailed = 0, kOpjHeader = 1, kOpjNoMemory = 2, kOpjDecoded = 3, kOpjCoded = 4 };
// A component's samples, packed as narrow as their values allow.
enum : uint8_t { kPackU8 = 1, kPackU16 = 2, kPackS16 = 3, kPackS32 = 4 };

// An image's geometry on the wire: this header, then one TWireComp for each
// component.
struct TWireImage {
  uint32_t X0, Y0, X1, Y1, NumComps;
  int32_t ColorSpace;
  uint32_t Levels;  // the resolution levels the decode left out
};
struct TWireComp {
  uint32_t Dx, Dy, W, H, X0, Y0, Prec, Sgnd, Factor, Alpha;
};

std::vector<uint8_t> ToWire(const opj_image_t& Im, uint32_t Levels) {
  std::vector<uint8_t> out(sizeof(TWireImage) + sizeof(TWireComp) * Im.numcomps);
  const TWireImage h{Im.x0, Im.y0, Im.x1, Im.y1, Im.numcomps, static_cast<int32_t>(Im.color_space), Levels};
  std::memcpy(out.data(), &h, sizeof h);
  for (uint32_t c = 0; c < Im.numcomps; ++c) {
    const opj_image_comp_t& k = Im.comps[c];
    const TWireComp w{k.dx, k.dy, k.w, k.h, k.x0, k.y0, k.prec, k.sgnd, k.factor, k.alpha};
    std::memcpy(out.data() + sizeof h + sizeof w * c, &w, sizeof w);
  }
  return out;
}

// The image the child decoded, held by the caller: OpenJPEG's structures
// over samples of our own.
struct TJ2KImage {
  opj_image_t Image{};
  std::vector<opj_image_comp_t> Comps;
  std::vector<std::vector<int32_t>> Samples;
  uint32_t Levels = 0;

  // The geometry of a header or decoded answer; false when it is no image.
  bool FromWire(const std::vector<uint8_t>& Block) {
    TWireImage h;
    if (Block.size() < sizeof h) return false;
    std::memcpy(&h, Block.data(), sizeof h);
    if (h.NumComps == 0 || h.NumComps > 16384 || Block.size() != sizeof h + sizeof(TWireComp) * h.NumComps)
      return false;
    Comps.assign(h.NumComps, opj_image_comp_t{});
    Samples.clear();
    for (uint32_t c = 0; c < h.NumComps; ++c) {
      TWireComp w;
      std::memcpy(&w, Block.data() + sizeof h + sizeof w * c, sizeof w);
      opj_image_comp_t& k = Comps[c];
      k.dx = w.Dx, k.dy = w.Dy, k.w = w.W, k.h = w.H, k.x0 = w.X0, k.y0 = w.Y0;
      k.prec = w.Prec, k.sgnd = w.Sgnd, k.factor = w.Factor, k.alpha = static_cast<OPJ_UINT16>(w.Alpha);
      k.data = nullptr;
    }
    Image = opj_image_t{};
    Image.x0 = h.X0, Image.y0 = h.Y0, Image.x1 = h.X1, Image.y1 = h.Y1;
    Image.numcomps = h.NumComps;
    Image.color_space = static_cast<OPJ_COLOR_SPACE>(h.ColorSpace);
    Image.comps = Comps.data();
    Levels = h.Levels;
    return true;
  }
};

// What the caller asks the child to decode once it knows the header: the
// resolution levels to leave out (the child answers how many it could).
// Every parameter of the decode call travels here, and the child applies it
// as it is.
struct TJ2KDecodeRequest {
  uint32_t Levels = 0;
};

// Test hook: runs in the child before OpenJPEG does.
void (*gChildFaultForTest)() = nullptr;

// The child's side of a decode: the header, then (after the caller's
// request) the decoded image and its samples. Data: the bytes from the
// start of the file or code stream.
void DecodeInChild(int Fd, const std::vector<uint8_t>& Data, bool Jp2, int32_t Threads) {
  if (gChildFaultForTest != nullptr) gChildFaultForTest();
  TOpjRun run(&Data, nullptr);
  run.SetCodec(opj_create_decompress(Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  const auto fail = [&] {
    const uint8_t status = run.Messages.OutOfMemory ? kOpjNoMemory : kOpjFailed;
    TIECodecChild::Reply(Fd, status, run.Messages.Text.data(), run.Messages.Text.size());
  };
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(run.Codec, &params)) return fail();
  opj_codec_set_threads(run.Codec, Threads);
  if (!opj_read_header(run.Stream, run.Codec, &run.Image) || run.Image == nullptr || run.Image->numcomps == 0 ||
      run.Messages.OutOfMemory)
    return fail();
  std::vector<uint8_t> header = ToWire(*run.Image, 0);
  if (!TIECodecChild::Reply(Fd, kOpjHeader, header.data(), header.size())) return;
  header = std::vector<uint8_t>();
  TJ2KDecodeRequest request;
  if (!TIECodecChild::Await(Fd, &request, sizeof request)) return;  // the caller needed the header only
  uint32_t levels = request.Levels;
  // OpenJPEG refuses more levels than a component has.
  while (levels > 0 && !opj_set_decoded_resolution_factor(run.Codec, levels)) --levels;
  if (levels == 0 && request.Levels > 0) opj_set_decoded_resolution_factor(run.Codec, 0);
  if (!opj_decode(run.Codec, run.Stream, run.Image) || !opj_end_decompress(run.Codec, run.Stream) ||
      run.Messages.OutOfMemory)
    return fail();
  const opj_image_t& im = *run.Image;
  for (uint32_t c = 0; c < im.numcomps; ++c)
    if (im.comps[c].data == nullptr) return fail();
  const std::vector<uint8_t> decoded = ToWire(im, levels);
  if (!TIECodecChild::Reply(Fd, kOpjDecoded, decoded.data(), decoded.size())) return;
  std::vector<uint8_t> packed;
  for (uint32_t c = 0; c < im.numcomps; ++c) {
    const opj_image_comp_t& k = im.comps[c];
    const size_t n = size_t{k.w} * k.h;
    const OPJ_INT32* d = k.data;
    int32_t lo = 0, hi = 0;
    if (n > 0) lo = hi = d[0];
    for (size_t i = 0; i < n; ++i) lo = std::min(lo, d[i]), hi = std::max(hi, d[i]);
    const uint8_t pack = lo >= 0 && hi <= 255       ? kPackU8
                         : lo >= 0 && hi <= 65535   ? kPackU16
                         : lo >= -32768 && hi <= 32767 ? kPackS16
                                                       : kPackS32;
    const size_t each = pack == kPackU8 ? 1 : pack == kPackS32 ? 4 : 2;
    packed.resize(n * each);
    for (size_t i = 0; i < n; ++i) {
      if (pack == kPackU8) {
        packed[i] = static_cast<uint8_t>(d[i]);
      } else if (pack == kPackS32) {
        std::memcpy(packed.data() + 4 * i, &d[i], 4);
      } else {
        const uint16_t v = static_cast<uint16_t>(d[i]);
        std::memcpy(packed.data() + 2 * i, &v, 2);
      }
    }
    if (!TIECodecChild::Reply(Fd, pack, packed.data(), packed.size())) return;
  }
}

// A component's samples from the child's message into the caller's image.
bool Unpack(uint8_t Pack, const std::vector<uint8_t>& Block, opj_image_comp_t& K, std::vector<int32_t>& Samples) {
  const size_t n = size_t{K.w} * K.h;
  const size_t each = Pack == kPackU8 ? 1 : Pack == kPackS32 ? 4 : Pack == kPackU16 || Pack == kPackS16 ? 2 : 0;
  if (each == 0 || Block.size() != n * each) return false;
  Samples.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (Pack == kPackU8) {
      Samples[i] = Block[i];
    } else if (Pack == kPackS32) {
      std::memcpy(&Samples[i], Block.data() + 4 * i, 4);
    } else {
      uint16_t v;
      std::memcpy(&v, Block.data() + 2 * i, 2);
      Samples[i] = Pack == kPackU16 ? int32_t{v} : int32_t{static_cast<int16_t>(v)};
    }
  }
  K.data = Samples.data();
  return true;
}

// How a child ended, after the reason of the call it failed.
std::string ChildFailure(const TIECodecChild& Child, const char* Work) {
  const std::string why = Child.Failure();
  return why.empty() ? std::string() : std::string(" (the ") + Work + " process: " + why + ")";
}

// The reason of a child's failed answer: out of memory, or OpenJPEG's
// messages after Reason.
std::string ChildReason(uint8_t Status, const std::vector<uint8_t>& Messages, const std::string& Reason) {
  if (Status == kOpjNoMemory) return IEReasonNoMemory;
  if (Messages.empty()) return Reason;
  return Reason + " (OpenJPEG: " + std::string(Messages.begin(), Messages.end()) + ")";
}

// ---------------------------------------------------------------------------
// Reading

// Big-endian fields of boxes.
void PutBE16(std::vector<uint8_t>& Out, uint32_t V) {
  Out.push_back(static_cast<uint8_t>(V >> 8));
  Out.push_back(static_cast<uint8_t>(V));
}
void PutBE32(std::vector<uint8_t>& Out, uint32_t V) {
  PutBE16(Out, V >> 16);
  PutBE16(Out, V & 0xFFFF);
}
uint32_t BE32(const uint8_t* P) { return uint32_t{P[0]} << 24 | uint32_t{P[1]} << 16 | uint32_t{P[2]} << 8 | P[3]; }

constexpr uint32_t kBoxCOLR = 0x636F6C72;
constexpr uint32_t kBoxJP2H = 0x6A703268, kBoxRES = 0x72657320, kBoxRESC = 0x72657363, kBoxRESD = 0x72657364;


// YCbCr to RGB: the chroma terms for each 8-bit chroma value, computed once
// in single precision and rounded half to even.
struct TYCbCrTables {
  int CrToR[256], CbToB[256], CrToG[256], CbToG[256];
  TYCbCrTables() {
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    for (int c = 0; c < 256; ++c) {
      const float d = static_cast<float>(c - 128);
      CrToR[c] = static_cast<int>(std::nearbyint((2 - 2 * kr) * d));
      CbToB[c] = static_cast<int>(std::nearbyint((2 - 2 * kb) * d));
      CrToG[c] = -static_cast<int>(std::nearbyint(kr * (2 - 2 * kr) / kg * d));
      CbToG[c] = -static_cast<int>(std::nearbyint(kb * (2 - 2 * kb) / kg * d));
    }
  }
};
const TYCbCrTables& YCbCr() {
  static const TYCbCrTables t;
  return t;
}

enum class TJ2KKind { Grey, RGB, YCbCr };

// One component as the bitmap sees it: its grid and its samples' scaling.
struct TRole {
  const opj_image_comp_t* Comp = nullptr;
  uint32_t Origin = 0, OriginY = 0;  // the image's origin on the decoded grid
  uint32_t StartX = 0, StartY = 0;   // the component's
  std::vector<int32_t> Column;  // bitmap column -> component column
  int64_t Offset = 0;           // added to a signed sample
  int64_t Max = 0;              // the largest unsigned sample
  int Prec = 0;
  bool Plain = false;  // unsigned, 8 to 16 bits, one sample per bitmap column
  // Below 8 bits: each sample's 8-bit value, round(v x 255 / max), so the
  // largest sample is white (4-bit 15 gives 255, not 240), as netpbm scales
  // opj_decompress's samples; the writer's round(v x max / 255) gives the
  // stored value back.
  uint8_t Widened[128] = {};

  // Reduce: the resolution levels left out of the decode (each halves the
  // grids; OpenJPEG keeps the full grids' origins).
  void Bind(const opj_image_t& Im, const opj_image_comp_t& C, int32_t Width, uint32_t Reduce) {
    Comp = &C;
    Origin = Halved(Im.x0, Reduce);
    OriginY = Halved(Im.y0, Reduce);
    StartX = Halved(C.x0, Reduce);
    StartY = Halved(C.y0, Reduce);
    Prec = static_cast<int>(C.prec);
    Max = (int64_t{1} << Prec) - 1;
    Offset = C.sgnd ? int64_t{1} << (Prec - 1) : 0;
    if (Prec < 8)
      for (int64_t v = 0; v <= Max; ++v) Widened[v] = static_cast<uint8_t>((v * 255 + Max / 2) / Max);
    Column.resize(static_cast<size_t>(Width));
    Plain = Offset == 0 && Prec >= 8 && Prec <= 16;
    for (int32_t x = 0; x < Width; ++x) {
      Column[static_cast<size_t>(x)] = Place(Origin + static_cast<uint32_t>(x), C.dx, StartX, C.w);
      Plain = Plain && Column[static_cast<size_t>(x)] == x;
    }
  }
  // The component row or column of image coordinate At, kept inside.
  static int32_t Place(uint32_t At, uint32_t Step, uint32_t Start, uint32_t Size) {
    const int64_t v = int64_t{At / Step} - Start;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, int64_t{Size} - 1));
  }
  // A coordinate of the full grid on one with Reduce levels left out
  // (rounded up, as OpenJPEG places the reduced grids).
  static uint32_t Halved(uint32_t V, uint32_t Reduce) {
    return static_cast<uint32_t>((uint64_t{V} + (uint64_t{1} << Reduce) - 1) >> Reduce);
  }
  const int32_t* Row(const opj_image_t&, int32_t y) const {
    const int32_t r = Place(OriginY + static_cast<uint32_t>(y), Comp->dy, StartY, Comp->h);
    return Comp->data + int64_t{r} * Comp->w;
  }
  // A sample in 8 bits, signed samples moved to unsigned first: the top 8
  // bits of a deeper one, a shallower one scaled (Widened).
  uint8_t To8Bits(int32_t s) const {
    const int64_t v = std::clamp<int64_t>(int64_t{s} + Offset, 0, Max);
    return Prec >= 8 ? static_cast<uint8_t>(v >> (Prec - 8)) : Widened[v];
  }
  // Out[x] = To8Bits of the sample of bitmap column x in the component row S,
  // x < Width.
  void To8BitsRow(const int32_t* S, uint8_t* Out, int32_t Width) const {
    if (Plain) {
      // The same values in 32 bits, in a loop the compiler makes vectors of.
      const int32_t max = static_cast<int32_t>(Max), shift = Prec - 8;
      for (int32_t x = 0; x < Width; ++x) Out[x] = static_cast<uint8_t>(std::clamp(S[x], 0, max) >> shift);
      return;
    }
    for (int32_t x = 0; x < Width; ++x) Out[x] = To8Bits(S[Column[static_cast<size_t>(x)]]);
  }
};

// Red, green and blue rows of bytes into blue-green-red pixels; four pixels
// at a time as three 32-bit words (a byte at a time, the compiler merges
// bytes through partial registers, which stalls).
void InterleaveBGR(const uint8_t* __restrict R, const uint8_t* __restrict G, const uint8_t* __restrict B,
                   uint8_t* __restrict Out, int32_t Width) {
  int32_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 4 <= Width; x += 4, Out += 12) {
      const uint32_t w0 = B[x] | uint32_t(G[x]) << 8 | uint32_t(R[x]) << 16 | uint32_t(B[x + 1]) << 24;
      const uint32_t w1 = G[x + 1] | uint32_t(R[x + 1]) << 8 | uint32_t(B[x + 2]) << 16 | uint32_t(G[x + 2]) << 24;
      const uint32_t w2 = R[x + 2] | uint32_t(B[x + 3]) << 8 | uint32_t(G[x + 3]) << 16 | uint32_t(R[x + 3]) << 24;
      std::memcpy(Out, &w0, 4);
      std::memcpy(Out + 4, &w1, 4);
      std::memcpy(Out + 8, &w2, 4);
    }
  }
  for (; x < Width; ++x, Out += 3) {
    Out[0] = B[x];
    Out[1] = G[x];
    Out[2] = R[x];
  }
}

// The components that carry the colours, in order, and the opacity one.
// OpenJPEG marks opacity (from the JP2 channel definitions) only once the
// image is decoded, so this runs again then.
struct TJ2KRoles {
  std::vector<const opj_image_comp_t*> Colour;
  const opj_image_comp_t* Alpha = nullptr;
  TJ2KKind Kind = TJ2KKind::Grey;
  size_t Count = 1;
};
bool Classify(const opj_image_t& im, bool jp2, TJ2KRoles& R) {
  std::vector<const opj_image_comp_t*>& colour = R.Colour;
  const opj_image_comp_t*& alpha = R.Alpha;
  colour.clear();
  alpha = nullptr;
  for (uint32_t c = 0; c < im.numcomps; ++c) {
    const opj_image_comp_t& k = im.comps[c];
    if (k.dx == 0 || k.dy == 0 || k.prec < 1 || k.prec > 38) return false;
    if (k.alpha != 0) {
      if (alpha == nullptr) alpha = &k;
    } else {
      colour.push_back(&k);
    }
  }
  TJ2KKind& kind = R.Kind;
  switch (im.color_space) {
    case OPJ_CLRSPC_GRAY: kind = colour.size() >= 3 ? TJ2KKind::RGB : TJ2KKind::Grey; break;
    case OPJ_CLRSPC_SRGB: kind = TJ2KKind::RGB; break;
    case OPJ_CLRSPC_SYCC: kind = TJ2KKind::YCbCr; break;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      kind = colour.size() >= 3 ? TJ2KKind::RGB : TJ2KKind::Grey;
      // A bare code stream names no opacity: the component after the
      // colour ones (grey + 1, RGB + 1) is taken as one.
      if (alpha == nullptr && !jp2 && colour.size() == (kind == TJ2KKind::Grey ? 2u : 4u)) {
        alpha = colour.back();
        colour.pop_back();
      }
      break;
    default: return false;
  }
  R.Count = kind == TJ2KKind::Grey ? 1 : 3;
  if (colour.size() < R.Count) return false;
  // Samples beyond 31 bits do not fit OpenJPEG's 32-bit samples.
  for (size_t r = 0; r < R.Count; ++r)
    if (colour[r]->prec > 31) return false;
  if (alpha != nullptr && alpha->prec > 31) alpha = nullptr;

  return true;
}

// A JP2 palette (box "pclr") and the component mapping that applies it
// (box "cmap"). OpenJPEG expands the palette while it decodes, so the
// components the header shows are the indices, not the image's channels.
struct TJP2Palette {
  std::vector<uint8_t> Columns;  // per palette column: bit 7 signed, bits 0-6 depth - 1
  struct TMap {
    uint16_t Component;
    uint8_t Type;  // 0 the component itself, 1 through a palette column
    uint8_t Column;
  };
  std::vector<TMap> Map;
};

// Reads the palette and mapping boxes of the JP2 header box from Base, and
// puts the stream's position back.
// False when the file has no palette that OpenJPEG applies (both boxes are
// needed). Reads at most a bounded number of boxes, each inside the stream.
bool ReadJP2Palette(TStream* S, int64_t Base, TJP2Palette& P) {
  TIEStreamPositionKeeper keep(S);  // OpenJPEG reads on from where it stands
  const int64_t end = S->Size();
  auto readBox = [&](int64_t At, int64_t Limit, uint32_t& Type, int64_t& Content, int64_t& Next) {
    uint8_t h[16];
    if (At + 8 > Limit) return false;
    S->SetPosition(At);
    if (IECodecReadZeroFilled(S, h, 8) != 8) return false;
    const uint64_t len = uint64_t{h[0]} << 24 | uint64_t{h[1]} << 16 | uint64_t{h[2]} << 8 | h[3];
    Type = uint32_t{h[4]} << 24 | uint32_t{h[5]} << 16 | uint32_t{h[6]} << 8 | h[7];
    Content = At + 8;
    uint64_t total = len;
    if (len == 1) {
      if (IECodecReadZeroFilled(S, h + 8, 8) != 8) return false;
      total = 0;
      for (int i = 8; i < 16; ++i) total = total << 8 | h[i];
      Content = At + 16;
      if (total < 16) return false;
    } else if (len == 0) {
      total = static_cast<uint64_t>(Limit - At);
    } else if (len < 8) {
      return false;
    }
    if (total > static_cast<uint64_t>(Limit - At)) return false;
    Next = At + static_cast<int64_t>(total);
    return true;
  };
  constexpr uint32_t kJP2H = 0x6A703268, kJP2C = 0x6A703263, kPCLR = 0x70636C72, kCMAP = 0x636D6170;
  bool pclr = false, cmap = false;
  int64_t at = Base;
  for (int top = 0; top < 64; ++top) {
    uint32_t type = 0;
    int64_t content = 0, next = 0;
    if (!readBox(at, end, type, content, next) || type == kJP2C) break;
    if (type == kJP2H) {
      int64_t sub = content;
      for (int k = 0; k < 64; ++k) {
        uint32_t t = 0;
        int64_t c = 0, n = 0;
        if (!readBox(sub, next, t, c, n)) break;
        uint8_t b[4];
        if (t == kPCLR && n - c >= 3) {
          S->SetPosition(c);
          if (IECodecReadZeroFilled(S, b, 3) != 3) return false;
          P.Columns.resize(b[2]);
          if (n - c < 3 + b[2] || IECodecReadZeroFilled(S, P.Columns.data(), b[2]) != b[2]) return false;
          pclr = b[2] > 0;
        } else if (t == kCMAP) {
          S->SetPosition(c);
          for (int64_t i = 0; i < std::min<int64_t>((n - c) / 4, 16384); ++i) {
            if (IECodecReadZeroFilled(S, b, 4) != 4) return false;
            P.Map.push_back({static_cast<uint16_t>(b[0] << 8 | b[1]), b[2], b[3]});
          }
          cmap = !P.Map.empty();
        }
        sub = n;
      }
      break;
    }
    at = next;
  }
  return pclr && cmap;
}

// The resolution of a JP2 file from Base, in dots per inch: the capture
// resolution box of its header box, else the default display resolution
// box; 0 where there is none. With Space, also the enumerated colour space
// of its colour box (0 where there is none). The stream's position is put
// back. Reads a bounded number of boxes, each inside the stream.
void ReadJP2Resolution(TStream* S, int64_t Base, int32_t& DpiX, int32_t& DpiY, uint32_t* Space = nullptr) {
  DpiX = DpiY = 0;
  TIEStreamPositionKeeper keep(S);
  const int64_t end = S->Size();
  // The boxes of [At, Limit): type, content and length (8-byte headers;
  // the header box and its parts are never longer ones in practice).
  struct TBox {
    uint32_t Type;
    int64_t Content, Next;
  };
  auto boxes = [&](int64_t At, int64_t Limit) {
    std::vector<TBox> list;
    for (int k = 0; k < 64 && At + 8 <= Limit; ++k) {
      uint8_t h[8];
      S->SetPosition(At);
      if (IECodecReadZeroFilled(S, h, 8) != 8) break;
      const uint32_t len = BE32(h);
      if (len < 8 || At + len > Limit) break;
      list.push_back({BE32(h + 4), At + 8, At + len});
      At += len;
    }
    return list;
  };
  for (const TBox& top : boxes(Base, end)) {
    if (top.Type != kBoxJP2H) continue;
    for (const TBox& sub : boxes(top.Content, top.Next)) {
      if (sub.Type == kBoxCOLR && Space != nullptr && *Space == 0 && sub.Next - sub.Content >= 7) {
        uint8_t b[7];
        S->SetPosition(sub.Content);
        if (IECodecReadZeroFilled(S, b, 7) == 7 && b[0] == 1) *Space = BE32(b + 3);
      }
      if (sub.Type != kBoxRES) continue;
      bool capture = false;
      for (const TBox& r : boxes(sub.Content, sub.Next)) {
        if ((r.Type != kBoxRESC && r.Type != kBoxRESD) || r.Next - r.Content < 10 || (capture && r.Type == kBoxRESD))
          continue;
        uint8_t b[10];
        S->SetPosition(r.Content);
        if (IECodecReadZeroFilled(S, b, 10) != 10) continue;
        auto dpi = [](uint32_t N, uint32_t D, int8_t E) -> int32_t {
          if (N == 0 || D == 0) return 0;
          const double v = N / static_cast<double>(D) * std::pow(10.0, E) * 0.0254;
          return v >= 1 && v < 1e6 ? static_cast<int32_t>(std::lround(v)) : 0;
        };
        DpiY = dpi(uint32_t{b[0]} << 8 | b[1], uint32_t{b[2]} << 8 | b[3], static_cast<int8_t>(b[8]));
        DpiX = dpi(uint32_t{b[4]} << 8 | b[5], uint32_t{b[6]} << 8 | b[7], static_cast<int8_t>(b[9]));
        capture = r.Type == kBoxRESC;
      }
    }
    break;
  }
}

// The components an image will have once OpenJPEG has applied the palette:
// each mapping entry takes its component's grid, and a palette column's
// depth and sign. False when the mapping names what is not there.
bool ExpandedComponents(const opj_image_t& Im, const TJP2Palette& P, std::vector<opj_image_comp_t>& Out) {
  Out.clear();
  for (const TJP2Palette::TMap& m : P.Map) {
    if (m.Component >= Im.numcomps) return false;
    opj_image_comp_t c = Im.comps[m.Component];
    if (m.Type == 1) {
      if (m.Column >= P.Columns.size()) return false;
      c.prec = (P.Columns[m.Column] & 0x7Fu) + 1;
      c.sgnd = P.Columns[m.Column] >> 7;
    }
    c.alpha = 0;
    c.data = nullptr;
    Out.push_back(c);
  }
  return !Out.empty();
}

void Decode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool ParamsOnly) {
  const bool jp2 = IEDetectJP2(Stream);
  if (!jp2 && !IEDetectJ2K(Stream)) return IECodecFail(Progress, IEReasonNotFormat);
  // The tile grid and sizes are judged before OpenJPEG reads the header.
  TJ2KSize size;
  if (!IEReadJ2KSize(Stream, size)) return IECodecFail(Progress, "The JPEG 2000 header is damaged");
  if (const char* refusal = IEJ2KSizeRefusal(size, !ParamsOnly)) return IECodecFail(Progress, refusal);
  const int64_t base = Stream->Position();
  // OpenJPEG reads the child's copy of the data.
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(0, Stream->Size() - base)));
  IECodecReadExact(Stream, data.data(), std::ssize(data));
  // The code blocks decode on the processor cores the library is set to use
  // (the samples do not depend on the count); a build of OpenJPEG without
  // threads ignores it. A small picture decodes on this thread alone, as the
  // library's own bands take it (OpenJPEG's pool would cost more than its
  // blocks).
  const int64_t work = std::min<int64_t>(size.Width, 1 << 30) * std::min<int64_t>(size.Height, 1 << 30) * 4;
  const int32_t opjThreads = IEBandThreads(work) > 1 ? std::max(1, IEGetProcessorCoreCount()) : 1;
  TIECodecChild child;
  const auto childFailed = [&](const char* Reason) {
    child.Finish(TIECodecChild::DeadlineFor(1, 0, 0));
    return IECodecFail(Progress, child.OutOfMemory() ? std::string(IEReasonNoMemory)
                                                     : std::string(Reason) + ChildFailure(child, "decoding"));
  };
  if (!child.Start([&](int Fd) { DecodeInChild(Fd, data, jp2, opjThreads); }))
    return childFailed("The JPEG 2000 data could not be decoded");
  uint8_t status = kOpjFailed;
  std::vector<uint8_t> answer;
  // The header's answer is small: its components' geometry, or OpenJPEG's
  // messages.
  const uint64_t headerBytes = sizeof(TWireImage) + sizeof(TWireComp) * 16384;
  if (!child.Receive(status, answer, headerBytes, TIECodecChild::DeadlineFor(10, std::ssize(data), 16 << 20)))
    return childFailed("The JPEG 2000 header could not be read");
  TJ2KImage decoded;
  if (status != kOpjHeader) {
    child.Finish(TIECodecChild::DeadlineFor(1, 0, 0));
    return IECodecFail(Progress, ChildReason(status, answer, "The JPEG 2000 header is damaged"));
  }
  if (!decoded.FromWire(answer)) return childFailed("The JPEG 2000 header is damaged");
  const opj_image_t& im = decoded.Image;
  const int64_t width = int64_t{im.x1} - im.x0, height = int64_t{im.y1} - im.y0;

  // With a palette the image is classified by the components it will have.
  TJP2Palette palette;
  std::vector<opj_image_comp_t> expanded;
  if (jp2 && ReadJP2Palette(Stream, base, palette) && !ExpandedComponents(im, palette, expanded))
    return IECodecFail(Progress, "The palette's component mapping names what is not there");
  opj_image_t header = im;
  if (!expanded.empty()) {
    header.numcomps = static_cast<OPJ_UINT32>(expanded.size());
    header.comps = expanded.data();
  }
  // The colour box's space, which OpenJPEG gives the image only once it
  // decoded it (sYCC: YCbCr components).
  int32_t dpiX = 0, dpiY = 0;
  uint32_t space = 0;
  if (jp2) ReadJP2Resolution(Stream, base, dpiX, dpiY, &space);
  if (space == 18 && (header.color_space == OPJ_CLRSPC_UNKNOWN || header.color_space == OPJ_CLRSPC_UNSPECIFIED))
    header.color_space = OPJ_CLRSPC_SYCC;
  TJ2KRoles roles;
  if (!Classify(header, jp2, roles)) return IECodecFail(Progress, IEReasonUnsupported);
  const int32_t bits = static_cast<int32_t>(roles.Colour[0]->prec);
  IOParams.SetBitsPerSample(bits);
  IOParams.SetSamplesPerPixel(static_cast<int32_t>(roles.Count));
  IOParams.SetImageCount(1);
  // Grey or colour components (a palette's colours are colour).
  IOParams.SetJ2000_ColorSpace(roles.Kind == TJ2KKind::Grey    ? ioJ2000_GRAYLEV
                               : roles.Kind == TJ2KKind::YCbCr ? ioJ2000_YCbCr
                                                               : ioJ2000_RGB);
  IECodecSetReadDpi(IOParams, dpiX, dpiY);
  // Scalable by rate: quality layers first; by resolution: resolutions
  // first (the orders of position or component first name neither).
  if (size.Progression == 0) IOParams.SetJ2000_ScalableBy(ioJ2000_Rate);
  if (size.Progression == 1 || size.Progression == 2) IOParams.SetJ2000_ScalableBy(ioJ2000_Resolution);
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    return IECodecFail(Progress, IEReasonDamaged);
  // A reduced load (the automatic scale with a wanted size, as a JPEG's):
  // the most resolution levels left out that still give the wanted size,
  // as many as every component has.
  const int32_t wantW = IOParams.Width(), wantH = IOParams.Height();
  const bool reduce = !ParamsOnly && IOParams.JPEG_Scale() == ioJPEG_AUTOCALC && wantW > 0 && wantH > 0;
  IECodecSetReadSize(IOParams, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (ParamsOnly) return;
  uint32_t levels = 0;
  const auto reducedSide = [&](uint32_t From, uint32_t To, uint32_t Levels) {
    return int64_t{TRole::Halved(To, Levels)} - TRole::Halved(From, Levels);
  };
  if (reduce) {
    while (levels < 31 && reducedSide(im.x0, im.x1, levels + 1) >= wantW &&
           reducedSide(im.y0, im.y1, levels + 1) >= wantH)
      ++levels;
  }
  // (OpenJPEG refuses more levels than a component has: the child leaves
  // out fewer then, which gives larger sides.)
  if (reducedSide(im.x0, im.x1, levels) <= 0 || reducedSide(im.y0, im.y1, levels) <= 0)
    return IECodecFail(Progress, IEReasonDamaged);

  // OpenJPEG holds every component as 32-bit samples: the data must be able
  // to make them before it decodes.
  // (A palette's components are made while the indices are still held.)
  int64_t sampleBytes = 0;
  for (const opj_image_t* i : {&im, static_cast<const opj_image_t*>(&header)}) {
    if (i == &header && expanded.empty()) break;
    for (uint32_t c = 0; c < i->numcomps; ++c) {
      const opj_image_comp_t& k = i->comps[c];
      sampleBytes += ((width + k.dx - 1) / k.dx) * ((height + k.dy - 1) / k.dy) * 4;
      if (sampleBytes > IECodecMaxImageBytes.load()) return IECodecFail(Progress, IEReasonTooLarge);
    }
  }
  const bool mono = roles.Count == 1 && bits == 1 && roles.Alpha == nullptr;
  const TIEPixelFormat pf = mono ? ie1g : ie24RGB;
  if (!IECodecSizeOK(width, height, 24) ||
      !IECodecDataCanHold(sampleBytes, std::ssize(data), IEJ2KMaxRatio))
    return IECodecFail(Progress, IEReasonTooLarge);
  // The child decodes, then sends the image's geometry and each component's
  // samples. Thirty seconds, and one more for every 2 MB of samples.
  const auto deadline = TIECodecChild::DeadlineFor(30, sampleBytes, 2 << 20);
  const uint32_t wantedLevels = levels;
  TJ2KDecodeRequest request;
  request.Levels = levels;
  const size_t components = std::max<size_t>(im.numcomps, expanded.size());
  if (!child.Send(&request, sizeof request, deadline) || !child.Receive(status, answer, headerBytes, deadline))
    return childFailed("The JPEG 2000 data could not be decoded");
  if (status != kOpjDecoded) {
    child.Finish(TIECodecChild::DeadlineFor(1, 0, 0));
    return IECodecFail(Progress, ChildReason(status, answer, "The JPEG 2000 data are damaged or cut short"));
  }
  if (!decoded.FromWire(answer) || decoded.Levels > wantedLevels || im.numcomps > components)
    return childFailed("The JPEG 2000 data could not be decoded");
  levels = decoded.Levels;
  decoded.Samples.resize(im.numcomps);
  for (uint32_t c = 0; c < im.numcomps; ++c) {
    opj_image_comp_t& k = decoded.Comps[c];
    if (k.w == 0 || k.h == 0 || k.w > width || k.h > height) return IECodecFail(Progress, IEReasonDamaged);
    if (!child.Receive(status, answer, uint64_t{k.w} * k.h * 4, deadline) ||
        !Unpack(status, answer, k, decoded.Samples[c]))
      return childFailed("The JPEG 2000 data could not be decoded");
  }
  answer = std::vector<uint8_t>();
  data = std::vector<uint8_t>();
  child.End();
  const int64_t outW = reducedSide(im.x0, im.x1, levels), outH = reducedSide(im.y0, im.y1, levels);
  if (outW <= 0 || outH <= 0) return IECodecFail(Progress, IEReasonDamaged);
  if (!Classify(im, jp2, roles) || roles.Count != static_cast<size_t>(IOParams.SamplesPerPixel()))
    return IECodecFail(Progress, IEReasonUnsupported);
  const TJ2KKind kind = roles.Kind;
  const opj_image_comp_t* alpha = mono ? nullptr : roles.Alpha;
  TIEBitmap* alphaMap = nullptr;
  {
    // The target is written once, row by row, after a decode of a second or
    // more: it takes 4 KB pages (platform/core/largeblock.h).
    plat::TSmallPages smallPages;
    if (!IECodecAllocate(Bitmap, outW, outH, pf)) return IECodecFail(Progress, IEReasonTooLarge);
    if (alpha != nullptr) alphaMap = Bitmap->AlphaChannel();
  }
  // The size delivered; the original size stays the whole picture's.
  IOParams.SetWidth(static_cast<int32_t>(outW));
  IOParams.SetHeight(static_cast<int32_t>(outH));

  const int32_t w = static_cast<int32_t>(outW), h = static_cast<int32_t>(outH);
  TRole role[3], opacity;
  for (size_t r = 0; r < roles.Count; ++r) role[r].Bind(im, *roles.Colour[r], w, levels);
  if (alpha != nullptr) {
    opacity.Bind(im, *alpha, w, levels);
    alphaMap->SetFull(false);
  }
  const TYCbCrTables& t = YCbCr();
  // One bitmap row (and its alpha) from the components; Bytes: three rows of
  // w bytes of the caller's.
  auto convertRow = [&](int32_t y, std::vector<uint8_t>* Bytes) {
    auto* out = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    const int32_t* s0 = role[0].Row(im, y);
    if (mono) {
      std::memset(out, 0, static_cast<size_t>((w + 7) / 8));
      for (int32_t x = 0; x < w; ++x)
        if (role[0].To8Bits(s0[role[0].Column[static_cast<size_t>(x)]]) != 0) IESetBit(out, x, true);
    } else if (roles.Count == 1) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t g = role[0].To8Bits(s0[role[0].Column[static_cast<size_t>(x)]]);
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
      }
    } else {
      // Each component's 8-bit values into a row of bytes, then interleaved.
      role[0].To8BitsRow(s0, Bytes[0].data(), w);
      role[1].To8BitsRow(role[1].Row(im, y), Bytes[1].data(), w);
      role[2].To8BitsRow(role[2].Row(im, y), Bytes[2].data(), w);
      const uint8_t *b0 = Bytes[0].data(), *b1 = Bytes[1].data(), *b2 = Bytes[2].data();
      if (kind == TJ2KKind::RGB) {
        InterleaveBGR(b0, b1, b2, out, w);
      } else {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t a = b0[x], b = b1[x], c = b2[x];
          out[3 * x + 2] = static_cast<uint8_t>(std::clamp(a + t.CrToR[c], 0, 255));
          out[3 * x + 1] = static_cast<uint8_t>(std::clamp(a + t.CbToG[b] + t.CrToG[c], 0, 255));
          out[3 * x] = static_cast<uint8_t>(std::clamp(a + t.CbToB[b], 0, 255));
        }
      }
    }
    if (alphaMap != nullptr) {
      auto* ar = static_cast<uint8_t*>(alphaMap->GetScanLine(y));
      const int32_t* sa = opacity.Row(im, y);
      for (int32_t x = 0; x < w; ++x) ar[x] = opacity.To8Bits(sa[opacity.Column[static_cast<size_t>(x)]]);
    }
  };
  auto rowBytes = [&](std::vector<uint8_t>* Bytes) {
    if (!mono && roles.Count > 1)
      for (int i = 0; i < 3; ++i) Bytes[i].resize(static_cast<size_t>(w));
  };
  TIECodecProgress progress(Progress, h, iecpEveryUnit);
  // A bitmap in memory (every row address valid at once) takes its rows on
  // the library's threads, as OpenJPEG decoded on them: blocks of rows, each
  // block in bands, progress after each block. A bitmap in a file takes
  // them one at a time.
  const bool inMemory = Bitmap->Location() == ieMemory && (alphaMap == nullptr || alphaMap->Location() == ieMemory);
  const int32_t threads = inMemory ? IEBandThreads(int64_t{w} * h * 4) : 1;
  if (threads <= 1) {
    std::vector<uint8_t> bytes[3];
    rowBytes(bytes);
    for (int32_t y = 0; y < h; ++y) {
      convertRow(y, bytes);
      if (!progress.Advance()) break;
    }
    return;
  }
  const int32_t block = threads * 64;
  for (int32_t y0 = 0; y0 < h; y0 += block) {
    const int32_t n = std::min(block, h - y0);
    IERunBands(n, threads, [&](int32_t First, int32_t Number) {
      std::vector<uint8_t> bytes[3];
      rowBytes(bytes);
      for (int32_t y = y0 + First; y < y0 + First + Number; ++y) convertRow(y, bytes);
    });
    if (!progress.Advance(n)) break;
  }
}

// ---------------------------------------------------------------------------
// Writing

// A resolution in dots per inch as the numerator, denominator and exponent
// of pixels per metre (N / D x 10^E): D is 254 and E as small as lets N fit
// 16 bits, so whole resolutions up to 655 read back exactly.
void PutResolution(int32_t Dpi, uint32_t& N, uint32_t& D, int8_t& E) {
  const int64_t dpi = std::clamp<int64_t>(Dpi, 1, 65535);
  D = 254;
  E = 2;
  int64_t n = dpi * 100;
  while (n > 65535) n /= 10, ++E;
  N = static_cast<uint32_t>(n);
}

// The JP2 file Data with a resolution box (capture resolution, "resc")
// added at the end of its header box; Data unchanged when it has none.
std::vector<uint8_t> WithResolutionBox(std::vector<uint8_t> Data, int32_t DpiX, int32_t DpiY) {
  size_t at = 0;
  while (at + 8 <= Data.size()) {
    const uint32_t len = BE32(Data.data() + at), type = BE32(Data.data() + at + 4);
    if (len < 8 || at + len > Data.size()) break;  // (OpenJPEG's header box is an ordinary one)
    if (type == kBoxJP2H) {
      uint32_t vn, vd, hn, hd;
      int8_t ve, he;
      PutResolution(DpiY, vn, vd, ve);
      PutResolution(DpiX, hn, hd, he);
      std::vector<uint8_t> res;
      PutBE32(res, 8 + 8 + 10);
      PutBE32(res, kBoxRES);
      PutBE32(res, 8 + 10);
      PutBE32(res, kBoxRESC);
      PutBE16(res, vn), PutBE16(res, vd), PutBE16(res, hn), PutBE16(res, hd);
      res.push_back(static_cast<uint8_t>(ve));
      res.push_back(static_cast<uint8_t>(he));
      Data.insert(Data.begin() + static_cast<std::ptrdiff_t>(at + len), res.begin(), res.end());
      const uint32_t grown = len + static_cast<uint32_t>(res.size());
      for (int i = 0; i < 4; ++i) Data[at + i] = static_cast<uint8_t>(grown >> (24 - 8 * i));
      break;
    }
    at += len;
  }
  return Data;
}

void Encode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, int32_t Format) {
  if (!IECodecWritable(Progress, Bitmap, "A JPEG 2000 file")) return;
  if (!IECodecSampleSettings(Progress, IOParams, false) ||
      !IECodecSettingIn(Progress, "J2000_ColorSpace", IOParams.J2000_ColorSpace(), 0, ioJ2000_YCbCr) ||
      !IECodecSettingIn(Progress, "J2000_ScalableBy", IOParams.J2000_ScalableBy(), 0, ioJ2000_Resolution))
    return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool mono = Bitmap->PixelFormat() == ie1g;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = Bitmap;
  // Black and white is written as 8-bit grey (0 and 255): readers take a
  // 1-bit component for black and middle grey, or for black and white.
  // Fewer than 8 bits of one sample describe a palette's indices, not the
  // precision of its colours, which take 8 bits. 16-bit grey and 48-bit
  // colour give their samples as they are; other pictures their 24-bit
  // colours.
  if (mono) {
    IOParams.SetBitsPerSample(8);
    IOParams.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  } else if (Bitmap->PixelFormat() != ie24RGB && Bitmap->PixelFormat() != ie16g &&
             Bitmap->PixelFormat() != ie48RGB) {
    copy = IECodecConvertedCopy(Bitmap, ie24RGB);
    if (!copy) return IECodecFail(Progress, IEReasonNoMemory);
    src = copy.get();
  }
  const TIEPixelFormat sf = src->PixelFormat();
  if (IOParams.SamplesPerPixel() == 1 && IOParams.BitsPerSample() < 8) IOParams.SetBitsPerSample(8);
  const int32_t bits = std::clamp(IOParams.BitsPerSample(), 1, 16);
  const bool grey = IOParams.J2000_ColorSpace() == ioJ2000_GRAYLEV;
  // YCbCr components, named so in a JP2 file's colour box; a code stream
  // names no colour space, so there YCbCr goes as RGB components with the
  // code stream's colour transform, as RGB does.
  const bool ycc = !grey && Format == 0 && IOParams.J2000_ColorSpace() == ioJ2000_YCbCr;
  // Transparency as one more component, flagged as alpha (the JP2 file
  // names it so in a channel definition), after the grey or colour ones.
  const bool withAlpha = src->HasAlphaChannel() && !src->AlphaChannel()->Full();
  const uint32_t colours = grey ? 1 : 3, comps = colours + (withAlpha ? 1 : 0);
  opj_image_cmptparm_t cp[4];
  std::memset(cp, 0, sizeof cp);
  for (uint32_t c = 0; c < comps; ++c) {
    cp[c].dx = cp[c].dy = 1;
    cp[c].w = static_cast<uint32_t>(w);
    cp[c].h = static_cast<uint32_t>(h);
    cp[c].prec = static_cast<uint32_t>(bits);
    cp[c].sgnd = 0;
  }
  // The image's samples, made here; the child codes them (a JP2 file's
  // header box then takes the resolution, which OpenJPEG does not write).
  struct TImage {
    opj_image_t* Image = nullptr;
    ~TImage() {
      if (Image != nullptr) opj_image_destroy(Image);
    }
  } image;
  image.Image = opj_image_create(comps, cp, grey ? OPJ_CLRSPC_GRAY : ycc ? OPJ_CLRSPC_SYCC : OPJ_CLRSPC_SRGB);
  if (image.Image == nullptr) return IECodecFail(Progress, IEReasonNoMemory);
  opj_image_t& im = *image.Image;
  im.x0 = im.y0 = 0;
  im.x1 = static_cast<uint32_t>(w);
  im.y1 = static_cast<uint32_t>(h);
  if (withAlpha) im.comps[colours].alpha = 1;

  const double maxval = std::ldexp(1.0, bits) - 1;
  // Samples to the precision's range, rounded (at 4 bits 128 gives 8, not
  // 7), so a reader scaling back gets the nearest value: 8-bit ones from
  // 255, 16-bit ones from 65535.
  auto scale = [maxval](int v) { return static_cast<int32_t>(std::floor(v / 255.0 * maxval + 0.5)); };
  auto scale16 = [maxval](int v) { return static_cast<int32_t>(std::floor(v / 65535.0 * maxval + 0.5)); };
  // Red, green and blue in the precision's range to Y, Cb and Cr.
  const double half = std::ldexp(1.0, bits - 1);
  auto toYCC = [&](int32_t* c) {
    const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    const double cb = (c[2] - y) / 1.772 + half, cr = (c[0] - y) / 1.402 + half;
    c[0] = static_cast<int32_t>(std::clamp(std::floor(y + 0.5), 0.0, maxval));
    c[1] = static_cast<int32_t>(std::clamp(std::floor(cb + 0.5), 0.0, maxval));
    c[2] = static_cast<int32_t>(std::clamp(std::floor(cr + 0.5), 0.0, maxval));
  };
  TIECodecProgress progress(Progress, h, iecpEveryUnit);
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(src->GetScanLine(y));
    const auto* words = reinterpret_cast<const uint16_t*>(row);
    const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      if (mono) {
        im.comps[0].data[at + x] = IEGetBit(row, x) ? 255 : 0;
        continue;
      }
      int32_t c[3];
      if (sf == ie16g) {
        c[0] = c[1] = c[2] = scale16(words[x]);
        if (grey) {
          im.comps[0].data[at + x] = c[0];
          continue;
        }
      } else if (sf == ie48RGB) {
        const int r = words[3 * x], g = words[3 * x + 1], b = words[3 * x + 2];
        if (grey) {
          im.comps[0].data[at + x] = scale16((r * 21 + g * 71 + b * 8) / 100);
          continue;
        }
        c[0] = scale16(r), c[1] = scale16(g), c[2] = scale16(b);
      } else {
        const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        if (grey) {
          im.comps[0].data[at + x] = scale(IEGrayLevel(r, g, b));
          continue;
        }
        c[0] = scale(r), c[1] = scale(g), c[2] = scale(b);
      }
      if (ycc) toYCC(c);
      im.comps[0].data[at + x] = c[0];
      im.comps[1].data[at + x] = c[1];
      im.comps[2].data[at + x] = c[2];
    }
    if (withAlpha) {
      const auto* a = static_cast<const uint8_t*>(src->AlphaChannel()->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) im.comps[colours].data[at + x] = scale(a[x]);
    }
    // Stopped early, the image is coded all the same: the rest stays 0.
    if (!progress.Advance()) break;
  }

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  const double rate = IOParams.J2000_Rate();
  params.tcp_rates[0] = (rate > 0 && rate < 1) ? static_cast<float>(1.0 / rate) : 0.0f;
  params.prog_order = IOParams.J2000_ScalableBy() == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  params.irreversible = 0;
  // OpenJPEG refuses more resolution levels than the smaller side allows.
  int levels = params.numresolution;
  while (levels > 1 && (int64_t{1} << (levels - 1)) > std::min(w, h)) --levels;
  params.numresolution = levels;
  params.tcp_mct = comps >= 3 && !ycc ? 1 : 0;

  const auto code = [&](int Fd) {
    if (gChildFaultForTest != nullptr) gChildFaultForTest();
    std::vector<uint8_t> coded;
    TOpjRun run(nullptr, &coded);
    run.SetCodec(opj_create_compress(Format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    const bool ok = opj_setup_encoder(run.Codec, &params, &im) && opj_start_compress(run.Codec, &im, run.Stream) &&
                    opj_encode(run.Codec, run.Stream) && opj_end_compress(run.Codec, run.Stream);
    opj_stream_destroy(run.Stream);  // flushes what is buffered
    run.Stream = nullptr;
    if (ok && !run.Io.OutOfMemory && !run.Messages.OutOfMemory) {
      TIECodecChild::Reply(Fd, kOpjCoded, coded.data(), coded.size());
      return;
    }
    const uint8_t status = run.Io.OutOfMemory || run.Messages.OutOfMemory ? kOpjNoMemory : kOpjFailed;
    TIECodecChild::Reply(Fd, status, run.Messages.Text.data(), run.Messages.Text.size());
  };
  // The samples' bytes, and a second for every 4 MB of them.
  const int64_t sampleBytes = int64_t{w} * h * comps * 4;
  const auto deadline = TIECodecChild::DeadlineFor(30, sampleBytes, 4 << 20);
  TIECodecChild child;
  uint8_t status = kOpjFailed;
  std::vector<uint8_t> coded;
  // A code stream larger than its samples by more than its markers is none
  // of OpenJPEG's.
  if (!child.Start(code) ||
      !child.Receive(status, coded, static_cast<uint64_t>(sampleBytes) * 2 + (1 << 20), deadline)) {
    child.Finish(deadline);
    return IECodecFail(Progress, child.OutOfMemory()
                                     ? std::string(IEReasonNoMemory)
                                     : "OpenJPEG could not code the picture" + ChildFailure(child, "coding"));
  }
  child.End();
  if (status != kOpjCoded) return IECodecFail(Progress, ChildReason(status, coded, "OpenJPEG could not code the picture"));
  if (Format == 0)
    coded = WithResolutionBox(std::move(coded), IECodecWriteDpiX(IOParams.DpiX()), IECodecWriteDpiY(IOParams.DpiY()));
  if (!IECodecWrite(Stream, coded.data(), std::ssize(coded), Progress)) return;
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(bits);
  IOParams.SetSamplesPerPixel(static_cast<int32_t>(colours));  // (as the reader counts them: without alpha)
  IOParams.SetJ2000_ColorSpace(grey ? ioJ2000_GRAYLEV : ycc ? ioJ2000_YCbCr : ioJ2000_RGB);
}

}  // namespace

bool IEDetectJP2(TStream* Stream) {
  uint8_t b[12];
  static const uint8_t sig[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  return IECodecPeek(Stream, b, 12) && std::memcmp(b, sig, 12) == 0;
}

bool IEDetectJ2K(TStream* Stream) {
  uint8_t b[4];
  return IECodecPeek(Stream, b, 4) && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}

void IEDecodeJ2000(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   bool ParamsOnly) {
  IECodecContain(Progress, [&] { Decode(Stream, Bitmap, IOParams, Progress, ParamsOnly); });
}

void IEEncodeJ2000(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                   int32_t Format) {
  IECodecContain(Progress, [&] { Encode(Stream, Bitmap, IOParams, Progress, Format); });
}

void IESetJ2KChildFaultForTest(void (*Fault)()) { gChildFaultForTest = Fault; }

void IEInstallJ2000Codecs() {
  TIEFormatCodec jp2, j2k;
  jp2.Read = j2k.Read = IEDecodeJ2000;
  jp2.Write = [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeJ2000(S, B, P, R, 0); };
  j2k.Write = [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeJ2000(S, B, P, R, 1); };
  IESetFormatCodec(ioJP2, jp2);
  IESetFormatCodec(ioJ2K, j2k);
  IESetFormatProbe(iepJP2, IEDetectJP2);
  IESetFormatProbe(iepJ2K, IEDetectJ2K);
}

void IERemoveJ2000Codecs() {
  IESetFormatCodec(ioJP2, {});
  IESetFormatCodec(ioJ2K, {});
  IESetFormatProbe(iepJP2, {});
  IESetFormatProbe(iepJ2K, {});
}

}  // namespace ie
