// The jxrlib side of HD Photo: decoding a container of our own making and
// encoding a bitmap. jxrlib's headers define macros with common names
// (Call, Test, FailIf), so they are included in this file only, last.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/codecchild.h"
#include "imaging/formats/codecframe.h"
#include "imaging/formats/hdp/hdp.h"
#include "imaging/formats/hdp/hdp_p.h"
#include "imaging/formats/hdp/hdp_isolate_p.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wcast-qual"
extern "C" {
#include <JXRGlue.h>
}
#pragma GCC diagnostic pop
#undef min
#undef max

#include "platform/core/lazyslot.h"

namespace ie {

// jxrlib (its glue library and, as the glue's dependency, the codec) is
// loaded by the first read or write of an HD Photo, in the calling process:
// the decoding child made by fork only uses what its parent loaded. Its
// functions and pixel-format constants are called through a table; the
// macros after it give the code below the library's own names.
namespace {

#define IE_JXR_FUNCS(X) \
  X(BufferCalcIFDSize) \
  X(BufferCopyIFD) \
  X(CreateWS_Memory) \
  X(PKCodecFactory_CreateFormatConverter) \
  X(PKFormatConverter_Initialize) \
  X(PKImageDecode_Create_WMP) \
  X(PKImageEncode_Create_WMP) \
  X(PKImageEncode_SetEXIFMetadata_WMP) \
  X(PKImageEncode_SetGPSInfoMetadata_WMP) \
  X(PixelFormatLookup) \
  X(GUID_PKPixelFormat16bppGray) \
  X(GUID_PKPixelFormat24bppBGR) \
  X(GUID_PKPixelFormat24bppRGB) \
  X(GUID_PKPixelFormat32bppBGR) \
  X(GUID_PKPixelFormat32bppBGRA) \
  X(GUID_PKPixelFormat32bppCMYK) \
  X(GUID_PKPixelFormat40bppCMYKAlpha) \
  X(GUID_PKPixelFormat32bppPBGRA) \
  X(GUID_PKPixelFormat32bppPRGBA) \
  X(GUID_PKPixelFormat32bppRGBA) \
  X(GUID_PKPixelFormat48bppRGB) \
  X(GUID_PKPixelFormat64bppPRGBA) \
  X(GUID_PKPixelFormat64bppRGBA) \
  X(GUID_PKPixelFormat8bppGray) \
  X(GUID_PKPixelFormatBlackWhite)
struct TJxrApi {
  IE_JXR_FUNCS(PLAT_LAZY_DECLARE)
};
void FillJxr(TLazyLibrary& Lib, TJxrApi& Api) {
  IE_JXR_FUNCS(PLAT_LAZY_RESOLVE)
}
plat::TLazyApiSlot<TJxrApi>& JxrLibrary() {
  static plat::TLazyApiSlot<TJxrApi> slot("the HD Photo library jxrlib", {"libjxrglue.so.0"}, FillJxr);
  return slot;
}
// The table the last successful load gave, read without a lock, so a child
// process made by fork never waits on a lock a thread of its parent held.
const TJxrApi& Jxr() { return JxrLibrary().Loaded(); }

}  // namespace

#define BufferCalcIFDSize Jxr().BufferCalcIFDSize
#define BufferCopyIFD Jxr().BufferCopyIFD
#define CreateWS_Memory Jxr().CreateWS_Memory
#define PKCodecFactory_CreateFormatConverter Jxr().PKCodecFactory_CreateFormatConverter
#define PKFormatConverter_Initialize Jxr().PKFormatConverter_Initialize
#define PKImageDecode_Create_WMP Jxr().PKImageDecode_Create_WMP
#define PKImageEncode_Create_WMP Jxr().PKImageEncode_Create_WMP
#define PKImageEncode_SetEXIFMetadata_WMP Jxr().PKImageEncode_SetEXIFMetadata_WMP
#define PKImageEncode_SetGPSInfoMetadata_WMP Jxr().PKImageEncode_SetGPSInfoMetadata_WMP
#define PixelFormatLookup Jxr().PixelFormatLookup
#define GUID_PKPixelFormat16bppGray (*Jxr().GUID_PKPixelFormat16bppGray)
#define GUID_PKPixelFormat24bppBGR (*Jxr().GUID_PKPixelFormat24bppBGR)
#define GUID_PKPixelFormat24bppRGB (*Jxr().GUID_PKPixelFormat24bppRGB)
#define GUID_PKPixelFormat32bppBGR (*Jxr().GUID_PKPixelFormat32bppBGR)
#define GUID_PKPixelFormat32bppBGRA (*Jxr().GUID_PKPixelFormat32bppBGRA)
#define GUID_PKPixelFormat32bppCMYK (*Jxr().GUID_PKPixelFormat32bppCMYK)
#define GUID_PKPixelFormat40bppCMYKAlpha (*Jxr().GUID_PKPixelFormat40bppCMYKAlpha)
#define GUID_PKPixelFormat32bppPBGRA (*Jxr().GUID_PKPixelFormat32bppPBGRA)
#define GUID_PKPixelFormat32bppPRGBA (*Jxr().GUID_PKPixelFormat32bppPRGBA)
#define GUID_PKPixelFormat32bppRGBA (*Jxr().GUID_PKPixelFormat32bppRGBA)
#define GUID_PKPixelFormat48bppRGB (*Jxr().GUID_PKPixelFormat48bppRGB)
#define GUID_PKPixelFormat64bppPRGBA (*Jxr().GUID_PKPixelFormat64bppPRGBA)
#define GUID_PKPixelFormat64bppRGBA (*Jxr().GUID_PKPixelFormat64bppRGBA)
#define GUID_PKPixelFormat8bppGray (*Jxr().GUID_PKPixelFormat8bppGray)
#define GUID_PKPixelFormatBlackWhite (*Jxr().GUID_PKPixelFormatBlackWhite)

void IESetHDPLibraryNamesForTest(std::vector<std::string> Names) { JxrLibrary().SetNamesForTest(std::move(Names)); }

namespace {

bool SameGUID(const uint8_t* A, const PKPixelFormatGUID& B) { return std::memcmp(A, &B, 16) == 0; }

// What a pixel format of the file becomes: the format jxrlib delivers rows
// in, and the bitmap's format.
struct TTarget {
  const PKPixelFormatGUID* Decode = nullptr;
  TIEPixelFormat Format = ienull;
  int32_t BitsPerPixel = 0;  // of the rows jxrlib delivers
  bool Alpha = false;
  bool Convert = false;  // through jxrlib's format converter
};

bool ChooseTarget(const uint8_t* Guid, TTarget& T) {
  struct Row {
    const PKPixelFormatGUID* Guid;
    TIEPixelFormat Format;
    int32_t Bits;
    bool Alpha;
  };
  static const Row rows[] = {
      {&GUID_PKPixelFormatBlackWhite, ie1g, 1, false},    {&GUID_PKPixelFormat8bppGray, ie8g, 8, false},
      {&GUID_PKPixelFormat16bppGray, ie16g, 16, false},   {&GUID_PKPixelFormat24bppBGR, ie24RGB, 24, false},
      {&GUID_PKPixelFormat24bppRGB, ie24RGB, 24, false},  {&GUID_PKPixelFormat32bppBGR, ie24RGB, 32, false},
      {&GUID_PKPixelFormat48bppRGB, ie48RGB, 48, false},  {&GUID_PKPixelFormat32bppCMYK, ieCMYK, 32, false},
      {&GUID_PKPixelFormat40bppCMYKAlpha, ieCMYK, 40, true},
      {&GUID_PKPixelFormat32bppBGRA, ie24RGB, 32, true},  {&GUID_PKPixelFormat32bppRGBA, ie24RGB, 32, true},
      {&GUID_PKPixelFormat32bppPBGRA, ie24RGB, 32, true}, {&GUID_PKPixelFormat32bppPRGBA, ie24RGB, 32, true},
      {&GUID_PKPixelFormat64bppRGBA, ie48RGB, 64, true},  {&GUID_PKPixelFormat64bppPRGBA, ie48RGB, 64, true},
  };
  for (const Row& r : rows)
    if (SameGUID(Guid, *r.Guid)) {
      T = {r.Guid, r.Format, r.Bits, r.Alpha, false};
      return true;
    }
  // Every other format jxrlib can turn into 24-bit RGB.
  PKPixelInfo pi{};
  pi.pGUIDPixFmt = reinterpret_cast<const PKPixelFormatGUID*>(Guid);
  if (PixelFormatLookup(&pi, LOOKUP_FORWARD) != WMP_errSuccess) return false;
  T = {&GUID_PKPixelFormat24bppRGB, ie24RGB, 24, false, true};
  return true;
}

// Bits per pixel of a format jxrlib knows; 0 when it does not.
int32_t SourceBits(const uint8_t* Guid) {
  PKPixelInfo pi{};
  pi.pGUIDPixFmt = reinterpret_cast<const PKPixelFormatGUID*>(Guid);
  if (PixelFormatLookup(&pi, LOOKUP_FORWARD) != WMP_errSuccess) return 0;
  return static_cast<int32_t>(pi.cbitUnit);
}

// jxrlib's decoder writes some formats at the row length whatever stride it is
// given, so rows are exactly as long as their pixels.
int64_t StrideOf(int64_t Width, int64_t Bits) { return (Width * Bits + 7) / 8; }

}  // namespace

// Decodes the whole image of Container (one of our own making) into Out,
// rows of Stride bytes in the target format. Runs in the child process.
bool HDPDecodePixels(const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, std::vector<uint8_t>& Out) {
  std::vector<uint8_t> data(Container);  // jxrlib's memory stream wants a writable buffer
  WMPStream* ws = nullptr;
  if (CreateWS_Memory(&ws, data.data(), data.size()) != WMP_errSuccess) return false;
  PKImageDecode* dec = nullptr;
  if (PKImageDecode_Create_WMP(&dec) != WMP_errSuccess) {
    ws->Close(&ws);
    return false;
  }
  bool ok = false;
  PKFormatConverter* conv = nullptr;
  if (dec->Initialize(dec, ws) == WMP_errSuccess) {
    dec->fStreamOwner = 1;
    ws = nullptr;
    // Image and alpha plane together when the format has alpha, as jxrlib's
    // own decoder does by default.
    dec->WMP.wmiSCP.uAlphaMode = Spec.Alpha ? 2 : 0;
    PKRect rect{0, 0, static_cast<I32>(Spec.Width), static_cast<I32>(Spec.Height)};
    // A margin of a macroblock's rows after the image.
    Out.assign(static_cast<size_t>(Spec.Stride * (int64_t{Spec.Height} + 16)), 0);
    // Through jxrlib's converter, as its own tools decode: to 24-bit RGB, or
    // to the file's own format.
    PKPixelFormatGUID to;
    dec->GetPixelFormat(dec, &to);
    if (Spec.Convert) to = GUID_PKPixelFormat24bppRGB;
    ok = PKCodecFactory_CreateFormatConverter(&conv) == WMP_errSuccess &&
         PKFormatConverter_Initialize(conv, dec, nullptr, to) == WMP_errSuccess &&
         conv->Copy(conv, &rect, Out.data(), static_cast<U32>(Spec.Stride)) == WMP_errSuccess;
  }
  if (conv != nullptr) conv->Release(&conv);
  if (dec != nullptr) dec->Release(&dec);
  if (ws != nullptr) ws->Close(&ws);
  return ok;
}

namespace {

// Progress 0 at the start and 100 at the end of a read or a write, also when
// an exception passes.
struct TProgressEnds {
  TProgressRec& P;
  explicit TProgressEnds(TProgressRec& Rec) : P(Rec) {
    if (P.fOnProgress) P.fOnProgress(P.Sender, 0);
  }
  ~TProgressEnds() {
    if (P.fOnProgress) P.fOnProgress(P.Sender, 100);
  }
};

// ---------------------------------------------------------------------------
// Reading

void LoadMetadata(TStream* Stream, int64_t Base, TIOParamsVals& IOParams) {
  // The container is a TIFF structure; its first directory holds the EXIF
  // and GPS pointers the TIFF reader follows.
  try {
    Stream->SetPosition(Base);
    IELoadEXIFFromTIFFStream(Stream, IOParams);
  } catch (const EOutOfMemory&) {
    throw;  // the load fails for it
  } catch (...) {
    // Damaged metadata is left out; a failed read fails the load (its file keeps the reason).
  }
}

void Decode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool ParamsOnly) {
  const int64_t base = Stream->Position();
  THDPContainer c;
  TTarget t;
  // The library loads here, before a child process decodes.
  if (!JxrLibrary().Available()) return IECodecFail(Progress, JxrLibrary().Error());
  if (!HDPReadContainer(Stream, c) || !ChooseTarget(c.PixelFormat, t)) return IECodecFail(Progress, "The HD Photo container is damaged or its pixel format is not supported");
  LoadMetadata(Stream, base, IOParams);
  PKPixelInfo pi{};
  pi.pGUIDPixFmt = reinterpret_cast<const PKPixelFormatGUID*>(c.PixelFormat);
  PixelFormatLookup(&pi, LOOKUP_FORWARD);
  const int32_t channels = std::max<int32_t>(1, static_cast<int32_t>(pi.cChannel));
  IOParams.SetBitsPerSample(std::max<int32_t>(1, static_cast<int32_t>(pi.cbitUnit) / channels));
  IOParams.SetSamplesPerPixel(channels);
  IOParams.SetImageCount(1);
  IECodecSetReadDpi(IOParams, static_cast<int32_t>(c.ResX), static_cast<int32_t>(c.ResY));
  if (c.Width > INT32_MAX || c.Height > INT32_MAX) return IECodecFail(Progress, IEReasonTooLarge);
  // A quarter turn of the container's transformation swaps the sides.
  const bool turned = c.Transformation >= 4;
  IECodecSetReadSize(IOParams, static_cast<int32_t>(turned ? c.Height : c.Width),
                     static_cast<int32_t>(turned ? c.Width : c.Height));
  if (ParamsOnly) return;

  // The planes' codestream sizes bound what jxrlib allocates.
  const int64_t srcBits = std::max<int64_t>(SourceBits(c.PixelFormat), t.BitsPerPixel);
  const int64_t stride = StrideOf(c.Width, srcBits);
  if (!IECodecSizeOK(c.Width, c.Height, srcBits) ||
      !IECodecDataCanHold(stride * c.Height, c.Image.Size + c.Alpha.Size, kHDPMaxRatio))
    return IECodecFail(Progress, IEReasonTooLarge);
  std::vector<uint8_t> image(static_cast<size_t>(c.Image.Size)), alpha(static_cast<size_t>(c.Alpha.Size));
  Stream->SetPosition(base + c.Image.Offset);
  IECodecReadExact(Stream, image.data(), c.Image.Size);
  if (!t.Alpha) alpha.clear();
  if (!alpha.empty()) {
    Stream->SetPosition(base + c.Alpha.Offset);
    IECodecReadExact(Stream, alpha.data(), c.Alpha.Size);
  }
  // A black-and-white codestream names its polarity in the low half of byte
  // 11 of its header (output bit depth): 0 for 1 = white, 15 for 1 = black.
  // jxrlib hands back the bits as they were coded, in the polarity named.
  const bool oneIsBlack = t.Format == ie1g && image.size() > 11 && (image[11] & 0x0F) == 15;
  const std::vector<uint8_t> container = HDPBuildContainer(c, image, alpha);
  image = std::vector<uint8_t>();
  alpha = std::vector<uint8_t>();
  THDPDecodeSpec spec{c.Width, c.Height, stride, t.Convert, t.Alpha};
  std::vector<uint8_t> pixels;
  std::string why;
  if (!HDPDecodeIsolated(container, spec, pixels, &why))
    return IECodecFail(Progress, "The HD Photo data could not be decoded" +
                                     (why.empty() ? std::string() : " (the decoding process: " + why + ")"));
  // The pixels as the container's transformation shows them.
  int64_t tw = c.Width, th = c.Height, tstride = stride;
  HDPTransform(pixels, tw, th, tstride, t.BitsPerPixel, c.Transformation);

  const int32_t w = static_cast<int32_t>(tw), h = static_cast<int32_t>(th);
  if (!IECodecAllocate(Bitmap, w, h, t.Format)) return IECodecFail(Progress, IEReasonTooLarge);
  TIEBitmap* a = nullptr;
  if (t.Alpha) {
    a = Bitmap->AlphaChannel();
    a->SetFull(false);
  } else if (Bitmap->HasAlphaChannel()) {
    Bitmap->RemoveAlphaChannel(false, 0);
  }
  const bool rgbOrder = SameGUID(c.PixelFormat, GUID_PKPixelFormat24bppRGB) ||
                        SameGUID(c.PixelFormat, GUID_PKPixelFormat32bppRGBA) ||
                        SameGUID(c.PixelFormat, GUID_PKPixelFormat32bppPRGBA) || t.Convert;
  const bool premultiplied = (pi.grBit & PK_pixfmtPreMul) != 0;
  const size_t rowBytes = static_cast<size_t>(Bitmap->RowLen());
  TIECodecProgress progress(Progress, h, iecpEveryUnit);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(tstride);
    auto* out = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    uint8_t* ar = a != nullptr ? static_cast<uint8_t*>(a->GetScanLine(y)) : nullptr;
    switch (t.Format) {
      case ie1g:
        std::memcpy(out, in, std::min(rowBytes, static_cast<size_t>((int64_t{w} + 7) / 8)));
        if (oneIsBlack)
          for (int64_t i = 0; i < (int64_t{w} + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
        break;
      case ie8g:
      case ie16g: std::memcpy(out, in, std::min(rowBytes, static_cast<size_t>((int64_t{w} * IEBitsPerPixel[t.Format] + 7) / 8))); break;
      case ieCMYK:
        // Inks of 0 for none (and alpha after them, 40 bits a pixel).
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = in + static_cast<size_t>(x) * static_cast<size_t>(t.BitsPerPixel / 8);
          for (int k = 0; k < 4; ++k) out[4 * x + k] = static_cast<uint8_t>(255 - p[k]);
          if (ar != nullptr) ar[x] = p[4];
        }
        break;
      case ie48RGB: {
        auto* o = reinterpret_cast<uint16_t*>(out);
        const int step = t.BitsPerPixel / 16;
        for (int32_t x = 0; x < w; ++x) {
          uint16_t s[4];
          std::memcpy(s, in + static_cast<size_t>(x) * static_cast<size_t>(step) * 2, static_cast<size_t>(step) * 2);
          const uint16_t av = step == 4 ? s[3] : 0xFFFF;
          for (int k = 0; k < 3; ++k)
            o[3 * x + k] = premultiplied && av != 0 ? static_cast<uint16_t>(std::min<uint32_t>(65535, s[k] * 65535u / av))
                                                   : s[k];
          if (ar != nullptr) ar[x] = static_cast<uint8_t>(av >> 8);
        }
        break;
      }
      default: {  // ie24RGB from 24 or 32 bits a pixel
        const int step = t.BitsPerPixel / 8;
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = in + static_cast<size_t>(x) * static_cast<size_t>(step);
          uint8_t b = rgbOrder ? p[2] : p[0], g = p[1], r = rgbOrder ? p[0] : p[2];
          const uint8_t av = t.Alpha ? p[3] : 255;
          if (premultiplied && av != 0 && av != 255) {
            b = static_cast<uint8_t>(std::min(255, b * 255 / av));
            g = static_cast<uint8_t>(std::min(255, g * 255 / av));
            r = static_cast<uint8_t>(std::min(255, r * 255 / av));
          }
          out[3 * x] = b;
          out[3 * x + 1] = g;
          out[3 * x + 2] = r;
          if (ar != nullptr) ar[x] = av;
        }
        break;
      }
    }
    if (!progress.Advance()) break;
  }
  if (a != nullptr) a->SyncFull();
  // Without the native format asked for, everything but black and white is
  // 24-bit RGB.
  if (!IOParams.IsNativePixelFormat() && t.Format != ie1g && t.Format != ie24RGB) Bitmap->SetPixelFormat(ie24RGB);
  // The samples are those of the bitmap made.
  const int32_t made = std::max<int32_t>(1, Bitmap->ChannelCount());
  IOParams.SetBitsPerSample(IEBitsPerPixel[Bitmap->PixelFormat()] / made);
  IOParams.SetSamplesPerPixel(made);
}

// ---------------------------------------------------------------------------
// Writing

// A jxrlib stream that appends to a vector (jxrlib's memory stream cannot
// grow).
// jxrlib's encoder does not look at what its stream's writes answer, so a
// write the vector could not take is noted here and fails the save.
struct TVectorStream {
  WMPStream Ws;  // first: jxrlib hands back the WMPStream pointer
  std::vector<uint8_t> Data;
  size_t Pos = 0;
  bool OutOfMemory = false;
};
// The most bytes the vector takes (tests: a buffer whose growth fails).
size_t gVectorLimit = SIZE_MAX;
void (*gEncoderFaultForTest)() = nullptr;
TVectorStream* Self(WMPStream* S) { return reinterpret_cast<TVectorStream*>(S); }
ERR VsClose(WMPStream** S) {
  *S = nullptr;  // the owner frees it
  return WMP_errSuccess;
}
Bool VsEOS(WMPStream* S) { return Self(S)->Pos >= Self(S)->Data.size(); }
ERR VsRead(WMPStream* S, void* P, size_t N) {
  TVectorStream* v = Self(S);
  if (v->Pos > v->Data.size() || N > v->Data.size() - v->Pos) return WMP_errFileIO;
  std::memcpy(P, v->Data.data() + v->Pos, N);
  v->Pos += N;
  return WMP_errSuccess;
}
ERR VsWrite(WMPStream* S, const void* P, size_t N) {
  TVectorStream* v = Self(S);
  try {
    if (v->Pos > gVectorLimit || N > gVectorLimit - v->Pos) throw std::bad_alloc();
    if (v->Data.size() < v->Pos + N) v->Data.resize(v->Pos + N);
  } catch (const std::bad_alloc&) {
    v->OutOfMemory = true;
    return WMP_errOutOfMemory;
  }
  if (N != 0) std::memcpy(v->Data.data() + v->Pos, P, N);
  v->Pos += N;
  return WMP_errSuccess;
}
ERR VsSetPos(WMPStream* S, size_t Pos) {
  Self(S)->Pos = Pos;
  return WMP_errSuccess;
}
ERR VsGetPos(WMPStream* S, size_t* Pos) {
  *Pos = Self(S)->Pos;
  return WMP_errSuccess;
}

// Quantizer indexes at quality 0, 0.1 ... 1, interpolated between. The
// index's step size grows exponentially past 16, so even steps of index give
// an even fall of quality in decibels; 1 is lossless.
constexpr int32_t kQualityQuantizers[11] = {128, 104, 88, 76, 64, 52, 42, 32, 22, 12, 1};

// The codec settings the options come to, clamped to what the image allows.
struct TCodecSettings {
  U8 Quantizer = 1;
  OVERLAP Overlap = OL_ONE;
  COLORFORMAT Colour = YUV_444;
  BITSTREAMFORMAT Order = FREQUENCY;
  U32 SlicesV = 0, SlicesH = 0;  // tile columns and rows, minus 1
};

int32_t InRange(int32_t V, int32_t Lo, int32_t Hi, int32_t Default) { return V >= Lo && V <= Hi ? V : Default; }

TCodecSettings Settings(const TIEHDPEncoderOptions& O, COLORFORMAT Internal, int32_t W, int32_t H) {
  const TIEHDPEncoderOptions d;
  TCodecSettings s;
  const double quality = O.ImageQuality >= 0 ? O.ImageQuality : 0.9;
  s.Quantizer = static_cast<U8>(O.UseCodecOptions ? InRange(O.Quality, 1, 255, d.Quality)
                                                  : IEHDPQualityToQuantizer(quality));
  static const OVERLAP overlaps[3] = {OL_NONE, OL_ONE, OL_TWO};
  static const COLORFORMAT colours[4] = {Y_ONLY, YUV_420, YUV_422, YUV_444};
  if (O.UseCodecOptions) s.Overlap = overlaps[InRange(O.Overlap, 0, 2, d.Overlap)];
  // Grey, black and white and CMYK have their own colour format.
  s.Colour = Internal != YUV_444 ? Internal
                                 : O.UseCodecOptions ? colours[InRange(O.Subsampling, 0, 3, d.Subsampling)] : YUV_444;
  if (O.Lossless) {
    s.Quantizer = 1;
    if (Internal == YUV_444) s.Colour = YUV_444;
  }
  s.Order = O.FrequencyOrder ? FREQUENCY : SPATIAL;
  // At most a tile a macroblock, and the codestream's limit of 4096.
  const int32_t mbW = (W + 15) / 16, mbH = (H + 15) / 16;
  s.SlicesV = static_cast<U32>(std::min(InRange(O.VerticalTileSlices, 0, 4095, 0), mbW - 1));
  s.SlicesH = static_cast<U32>(std::min(InRange(O.HorizontalTileSlices, 0, 4095, 0), mbH - 1));
  return s;
}

// Tiles of equal size in macroblocks: Count - 1 sizes, the last tile taking
// the rest.
void UniformTiles(U32* Sizes, U32 SlicesMinus1, int32_t Pixels) {
  const U32 mbs = static_cast<U32>((Pixels + 15) / 16), n = SlicesMinus1 + 1;
  for (U32 i = 0; i < SlicesMinus1; ++i) Sizes[i] = mbs / n;
}

// The EXIF directory of IOParams as jxrlib takes it: the directory at the
// start of the block, its offsets counting from there. Tag is 0x8769 (EXIF)
// or 0x8825 (GPS); empty when IOParams has none.
std::vector<uint8_t> SubDirectory(const std::vector<uint8_t>& Tiff, uint16_t Tag) {
  // Tiff: "II", 42, the first directory's offset, then the block.
  auto g16 = [&](size_t at) { return static_cast<uint16_t>(Tiff[at] | (Tiff[at + 1] << 8)); };
  auto g32 = [&](size_t at) { return static_cast<uint32_t>(g16(at) | (uint32_t{g16(at + 2)} << 16)); };
  if (Tiff.size() < 10 || Tiff[0] != 'I') return {};
  const uint32_t ifd = g32(4);
  if (ifd > Tiff.size() - 2) return {};
  const uint32_t n = g16(ifd);
  for (uint32_t i = 0; i < n && ifd + 2 + 12 * (i + 1) <= Tiff.size(); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (g16(e) != Tag) continue;
    const uint32_t at = g32(e + 8);
    U32 size = 0;
    if (at >= Tiff.size() ||
        BufferCalcIFDSize(Tiff.data(), Tiff.size(), at, WMP_INTEL_ENDIAN, &size) != WMP_errSuccess || size == 0)
      return {};
    std::vector<uint8_t> out(size);
    U32 pos = 0;
    if (BufferCopyIFD(Tiff.data(), static_cast<U32>(Tiff.size()), at, WMP_INTEL_ENDIAN, out.data(), size, &pos) !=
        WMP_errSuccess)
      return {};
    return out;
  }
  return {};
}

// The ASCII value of a first-directory tag of the block, or "".
std::string AsciiTag(const std::vector<uint8_t>& Tiff, uint16_t Tag) {
  auto g16 = [&](size_t at) { return static_cast<uint16_t>(Tiff[at] | (Tiff[at + 1] << 8)); };
  auto g32 = [&](size_t at) { return static_cast<uint32_t>(g16(at) | (uint32_t{g16(at + 2)} << 16)); };
  if (Tiff.size() < 10 || Tiff[0] != 'I') return {};
  const uint32_t ifd = g32(4);
  if (ifd > Tiff.size() - 2) return {};
  const uint32_t n = g16(ifd);
  for (uint32_t i = 0; i < n && ifd + 2 + 12 * (i + 1) <= Tiff.size(); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (g16(e) != Tag || g16(e + 2) != 2) continue;
    const uint32_t count = g32(e + 4);
    const size_t at = count <= 4 ? e + 8 : g32(e + 8);
    if (at > Tiff.size() || count > Tiff.size() - at) return {};
    std::string s(reinterpret_cast<const char*>(Tiff.data() + at), count);
    return s.substr(0, s.find('\0'));
  }
  return {};
}

// jxrlib encoder, released with its stream.
struct TEncoder {
  PKImageEncode* Enc = nullptr;
  ~TEncoder() {
    if (Enc != nullptr) Enc->Release(&Enc);
  }
};

void Encode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
            const TIEHDPEncoderOptions& Options) {
  if (!JxrLibrary().Available()) return IECodecFail(Progress, JxrLibrary().Error());
  if (!IECodecWritable(Progress, Bitmap, "An HD Photo file")) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool alpha = Bitmap->HasAlphaChannel() && !Bitmap->AlphaChannel()->Full();
  if (pf != ie1g && pf != ie8g && pf != ie16g && pf != ieCMYK && pf != ie48RGB) pf = ie24RGB;
  // The grey and black-and-white formats have no alpha plane: a picture
  // with transparency goes out in colour with it (16-bit grey in 16-bit
  // colour).
  if (alpha && (pf == ie1g || pf == ie8g)) pf = ie24RGB;
  if (alpha && pf == ie16g) pf = ie48RGB;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = Bitmap;
  if (pf != Bitmap->PixelFormat()) {
    copy = IECodecConvertedCopy(Bitmap, pf);
    if (!copy) return IECodecFail(Progress, IEReasonNoMemory);
    src = copy.get();
  }
  const PKPixelFormatGUID* guid = nullptr;
  int32_t bits = 0;
  COLORFORMAT internal = YUV_444;
  switch (pf) {
    case ie1g: guid = &GUID_PKPixelFormatBlackWhite; bits = 1; internal = Y_ONLY; break;
    case ie8g: guid = &GUID_PKPixelFormat8bppGray; bits = 8; internal = Y_ONLY; break;
    case ie16g: guid = &GUID_PKPixelFormat16bppGray; bits = 16; internal = Y_ONLY; break;
    case ieCMYK:
      guid = alpha ? &GUID_PKPixelFormat40bppCMYKAlpha : &GUID_PKPixelFormat32bppCMYK;
      bits = alpha ? 40 : 32;
      internal = CMYK;
      break;
    case ie48RGB: guid = alpha ? &GUID_PKPixelFormat64bppRGBA : &GUID_PKPixelFormat48bppRGB; bits = alpha ? 64 : 48; break;
    default: guid = alpha ? &GUID_PKPixelFormat32bppBGRA : &GUID_PKPixelFormat24bppBGR; bits = alpha ? 32 : 24; break;
  }
  const int64_t stride = StrideOf(w, bits);
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(static_cast<size_t>(stride * h), 0);
  } catch (const std::bad_alloc&) {
    return IECodecFail(Progress, IEReasonNoMemory);
  }
  TIECodecProgress progress(Progress, h, iecpEveryUnit);
  for (int32_t y = 0; y < h; ++y) {
    const auto* in = static_cast<const uint8_t*>(src->GetScanLine(y));
    uint8_t* out = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const uint8_t* ar = alpha ? static_cast<const uint8_t*>(src->AlphaChannel()->GetScanLine(y)) : nullptr;
    if (pf == ieCMYK) {
      // Inks of 0 for none, alpha after them.
      const int32_t step = alpha ? 5 : 4;
      for (int32_t x = 0; x < w; ++x) {
        for (int k = 0; k < 4; ++k) out[step * x + k] = static_cast<uint8_t>(255 - in[4 * x + k]);
        if (alpha) out[step * x + 4] = ar[x];
      }
    } else if (pf == ie48RGB && alpha) {
      auto* o = reinterpret_cast<uint16_t*>(out);
      const auto* s = reinterpret_cast<const uint16_t*>(in);
      for (int32_t x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) o[4 * x + k] = s[3 * x + k];
        o[4 * x + 3] = static_cast<uint16_t>(ar[x] * 257);
      }
    } else if (alpha) {
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(out + 4 * x, in + 3 * x, 3);
        out[4 * x + 3] = ar[x];
      }
    } else {
      std::memcpy(out, in, static_cast<size_t>((int64_t{w} * bits + 7) / 8));
    }
    if (!progress.Advance()) return;  // stopped: nothing is written
  }

  TCodecSettings set = Settings(Options, internal, w, h);
  // Black and white has no levels to spare: quantizing it turns pixels
  // over, so it is always coded without loss.
  if (pf == ie1g) set.Quantizer = 1;
  CWMIStrCodecParam scp{};
  scp.bVerbose = 0;
  scp.cfColorFormat = set.Colour;
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = set.Order;
  scp.bProgressiveMode = 1;
  scp.olOverlap = set.Overlap;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = alpha ? 2 : 0;
  scp.uiDefaultQPIndex = set.Quantizer;
  scp.uiDefaultQPIndexAlpha = set.Quantizer;
  scp.cNumOfSliceMinus1V = set.SlicesV;
  scp.cNumOfSliceMinus1H = set.SlicesH;
  UniformTiles(scp.uiTileX, set.SlicesV, w);
  UniformTiles(scp.uiTileY, set.SlicesH, h);
  // 1 = white, as in the bitmap (set, the flag would name 1 = black).
  scp.bBlackWhite = 0;

  // Metadata: the EXIF and GPS directories, and the descriptive fields of
  // the first directory, as jxrlib writes them into the container.
  std::vector<uint8_t> exif, gps;
  std::string text[7];
  DESCRIPTIVEMETADATA descriptive{};
  bool anyText = false;
  if (IOParams.EXIF_HasEXIFData()) {
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(IOParams, false);
    exif = SubDirectory(block, 0x8769);
    gps = SubDirectory(block, 0x8825);
    static const uint16_t tags[7] = {0x010E, 0x010F, 0x0110, 0x0131, 0x0132, 0x013B, 0x8298};
    DPKPROPVARIANT* slots[7] = {&descriptive.pvarImageDescription, &descriptive.pvarCameraMake,
                                &descriptive.pvarCameraModel,       &descriptive.pvarSoftware,
                                &descriptive.pvarDateTime,          &descriptive.pvarArtist,
                                &descriptive.pvarCopyright};
    for (int i = 0; i < 7; ++i) {
      text[i] = AsciiTag(block, tags[i]);
      if (text[i].empty()) continue;
      slots[i]->vt = DPKVT_LPSTR;
      slots[i]->VT.pszVal = text[i].data();
      anyText = true;
    }
  }
  const int32_t dpiX = IECodecWriteDpiX(IOParams.DpiX()), dpiY = IECodecWriteDpiY(IOParams.DpiY());

  // jxrlib codes in a child process (hdp_isolate.cpp): it crashes when an
  // allocation of its own fails. The child answers with the file's bytes.
  const uint8_t kCoded = 1, kRefused = 0, kNoMemory = 2;
  const auto code = [&](int Fd) {
    if (gEncoderFaultForTest != nullptr) gEncoderFaultForTest();
    TVectorStream vs;
    vs.Ws.fMem = 0;
    vs.Ws.Close = VsClose;
    vs.Ws.EOS = VsEOS;
    vs.Ws.Read = VsRead;
    vs.Ws.Write = VsWrite;
    vs.Ws.SetPos = VsSetPos;
    vs.Ws.GetPos = VsGetPos;
    TEncoder e;
    bool ok = PKImageEncode_Create_WMP(&e.Enc) == WMP_errSuccess &&
              e.Enc->Initialize(e.Enc, &vs.Ws, &scp, sizeof scp) == WMP_errSuccess;
    if (ok) {
      e.Enc->WMP.wmiSCP.uAlphaMode = scp.uAlphaMode;
      ok = e.Enc->SetPixelFormat(e.Enc, *guid) == WMP_errSuccess && e.Enc->SetSize(e.Enc, w, h) == WMP_errSuccess &&
           e.Enc->SetResolution(e.Enc, static_cast<Float>(dpiX), static_cast<Float>(dpiY)) == WMP_errSuccess;
    }
    if (ok && !exif.empty())
      ok = PKImageEncode_SetEXIFMetadata_WMP(e.Enc, exif.data(), static_cast<U32>(exif.size())) == WMP_errSuccess;
    if (ok && !gps.empty())
      ok = PKImageEncode_SetGPSInfoMetadata_WMP(e.Enc, gps.data(), static_cast<U32>(gps.size())) == WMP_errSuccess;
    if (ok && anyText) ok = e.Enc->SetDescriptiveMetadata(e.Enc, &descriptive) == WMP_errSuccess;
    if (ok)
      ok = e.Enc->WritePixels(e.Enc, static_cast<U32>(h), pixels.data(), static_cast<U32>(stride)) == WMP_errSuccess;
    // A write the stream could not take leaves a file cut short, whatever
    // the encoder answered.
    const uint8_t status = vs.OutOfMemory ? kNoMemory : ok ? kCoded : kRefused;
    TIECodecChild::Reply(Fd, status, vs.Data.data(), status == kCoded ? vs.Data.size() : 0);
  };
  std::vector<uint8_t> file;
  uint8_t status = kRefused;
  {
    TIECodecChild child;
    // Ten seconds, and one more for every 4 MB of pixels.
    const auto deadline = TIECodecChild::DeadlineFor(10, stride * h, 4 << 20);
    // A file larger than its pixels by more than its headers is no file of
    // the encoder's.
    const uint64_t most = static_cast<uint64_t>(stride * h) * 2 + (1 << 20) + exif.size() + gps.size();
    const bool answered = child.Start(code) && child.Receive(status, file, most, deadline);
    if (answered) child.End();
    child.Finish(deadline);
    if (!answered)
      return IECodecFail(Progress, child.OutOfMemory() ? std::string(IEReasonNoMemory)
                                                       : "jxrlib could not code the picture (the coding process: " +
                                                             child.Failure() + ")");
  }
  if (status == kNoMemory) return IECodecFail(Progress, IEReasonNoMemory);
  if (status != kCoded) return IECodecFail(Progress, "jxrlib could not code the picture");
  if (!IECodecWrite(Stream, file.data(), static_cast<int64_t>(file.size()), Progress)) return;
  // What was written, as a reader of the file finds it.
  PKPixelInfo pi{};
  pi.pGUIDPixFmt = guid;
  if (PixelFormatLookup(&pi, LOOKUP_FORWARD) == WMP_errSuccess) {
    const int32_t channels = std::max<int32_t>(1, static_cast<int32_t>(pi.cChannel));
    IOParams.SetBitsPerSample(std::max<int32_t>(1, static_cast<int32_t>(pi.cbitUnit) / channels));
    IOParams.SetSamplesPerPixel(channels);
  }
}

}  // namespace

bool IEDetectHDPhoto(TStream* Stream) {
  uint8_t h[4];
  if (!IECodecPeek(Stream, h, 4) || h[0] != 'I' || h[1] != 'I' || h[2] != 0xBC || h[3] != 0x01) return false;
  try {
    THDPContainer c;
    return HDPReadContainer(Stream, c);
  } catch (...) {
    return false;
  }
}

void IEDecodeHDP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly) {
  const TProgressEnds ends(Progress);
  IECodecContain(Progress, [&] { Decode(Stream, Bitmap, IOParams, Progress, ParamsOnly); });
}

void IEEncodeHDP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  TIEHDPEncoderOptions o;
  o.ImageQuality = IOParams.HDP_ImageQuality();
  o.Lossless = IOParams.HDP_Lossless();
  IEEncodeHDPWith(Stream, Bitmap, IOParams, Progress, o);
}

void IEEncodeHDPWith(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     const TIEHDPEncoderOptions& Options) {
  const TProgressEnds ends(Progress);
  IECodecContain(Progress, [&] { Encode(Stream, Bitmap, IOParams, Progress, Options); });
}

void IESetHDPWriteBufferLimitForTest(size_t Bytes) { gVectorLimit = Bytes; }
void IESetHDPEncoderFaultForTest(void (*Fault)()) { gEncoderFaultForTest = Fault; }

int32_t IEHDPQualityToQuantizer(double Quality) {
  if (!(Quality < 1.0)) return 1;
  const double q = std::max(0.0, Quality) * 10.0;
  const int i = std::min(9, static_cast<int>(q));
  const double f = q - i;
  return static_cast<int32_t>(std::lround(kQualityQuantizers[i] + (kQualityQuantizers[i + 1] - kQualityQuantizers[i]) * f));
}

int32_t IECountHDPFrames(TStream* Stream) {
  THDPContainer c;
  try {
    return HDPReadContainer(Stream, c) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void IEInstallHDPCodec() {
  TIEFormatCodec hdp;
  hdp.Read = IEDecodeHDP;
  hdp.Write = IEEncodeHDP;
  IESetFormatCodec(ioHDP, hdp);
  IESetFormatProbe(iepHDP, IEDetectHDPhoto);
  TIEFormatPages pages;
  pages.Count = IECountHDPFrames;
  IESetFormatPages(ioHDP, pages);
  IESetWICAvailability([] { return true; });
}

void IERemoveHDPCodec() {
  IESetFormatCodec(ioHDP, {});
  IESetFormatPages(ioHDP, {});
  IESetWICAvailability({});
  IESetFormatProbe(iepHDP, {});
}

}  // namespace ie
