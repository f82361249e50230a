// The one-frame GIF writer and the frame preparation it shares with the
// frame insert: work image, colour table through the quantizer, index array.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/gif_p.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"
#include "platform/core/codepages.h"

namespace ie {

namespace gifdetail {

namespace {

std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap* Source, TIEPixelFormat Format) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Allocate(Source->Width(), Source->Height(), Format);
  copy->CopyAndConvertFormat(Source);
  return copy;
}

void SetEntry(TGIFFrame& Frame, int32_t i, const TRGB& c) {
  Frame.Table[3 * i] = c.r;
  Frame.Table[3 * i + 1] = c.g;
  Frame.Table[3 * i + 2] = c.b;
}

// The index of Colour in the first Count entries: the quantizer's answer
// when it is one of them, else the nearest entry.
int32_t IndexOf(const TIEQuantizer* Q, const TRGB* Palette, int32_t Count, const TRGB& Colour) {
  const int32_t i = Q ? Q->GetRGBIndex(Colour) : -1;
  return i >= 0 && i < Count ? i : IENearestPaletteIndex(Palette, Count, Colour);
}

}  // namespace

bool PrepareFrame(TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ForInsert, TProgressRec& Progress,
                  TGIFFrame& Frame) {
  // The descriptor keeps the frame's place and size in 16 bits.
  if (!IECodecWritable(Progress, Bitmap, "A GIF file", 65535, 65535)) return false;
  if (!IECodecSampleSettings(Progress, IOParams, false) ||
      !IECodecSettingIn(Progress, "GIF_Action", IOParams.GIF_Action(), 0, ioGIF_RestorePrev))
    return false;
  if (IOParams.GIF_XPos() < 0 || IOParams.GIF_YPos() < 0 ||
      int64_t{IOParams.GIF_XPos()} + Bitmap->Width() > 65535 || int64_t{IOParams.GIF_YPos()} + Bitmap->Height() > 65535) {
    IECodecRefuseSetting(Progress, "GIF_XPos and GIF_YPos",
                         "place the frame outside the 65,535 x 65,535 pixels a GIF screen holds");
    return false;
  }
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  Frame.Width = W;
  Frame.Height = H;
  const bool alpha = Bitmap->HasAlphaChannel();
  int32_t b = std::clamp(IOParams.BitsPerSample(), 1, 8);
  // One bit leaves no table entry for the transparent index: two bits then.
  if (alpha && b == 1) b = 2;

  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* work = Bitmap;
  // One bit: a 1-bit bitmap is black and white; an image of two colours
  // keeps them (the darker at index 0); any other becomes black and white,
  // except that an inserted frame keeps its colours at 8 bits.
  TRGB pal[256] = {};
  if (b == 1) {
    pal[1] = TRGB{255, 255, 255};
    TRGB c1, c2;
    if (Bitmap->PixelFormat() == ie1g) {
    } else if (auto two = IEConvertTwoColorsTo1Bit(Bitmap, c1, c2)) {
      copy = std::move(two);
      pal[0] = c1;
      pal[1] = c2;
    } else if (ForInsert) {
      b = 8;
    } else {
      copy = ConvertedCopy(Bitmap, ie1g);
    }
    if (copy) work = copy.get();
  }

  const int64_t pixels = int64_t{W} * H;
  Frame.Indices.assign(static_cast<size_t>(pixels) + 9, 0);
  int32_t c = 1 << b;
  if (alpha) {
    c -= 1;
    IOParams.SetGIF_FlagTranspColor(true);
  }
  std::unique_ptr<TIEQuantizer> q;
  if (b == 1) {
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(work->ScanLine(y));
      uint8_t* out = Frame.Indices.data() + int64_t{y} * W;
      for (int32_t x = 0; x < W; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
  } else {
    if (work->PixelFormat() != ie8p && work->PixelFormat() != ie24RGB) {
      copy = ConvertedCopy(Bitmap, ie24RGB);
      work = copy.get();
    }
    if (work->PixelFormat() == ie8p) {
      // Palette indices are kept when they all fit the table (and leave the
      // transparent entry free); otherwise the colours are chosen again.
      bool fits = true;
      for (int32_t y = 0; y < H && fits; ++y) {
        const auto* row = static_cast<const uint8_t*>(work->ScanLine(y));
        fits = *std::max_element(row, row + W) < c;
      }
      if (!fits) {
        copy = ConvertedCopy(Bitmap, ie24RGB);
        work = copy.get();
      }
    }
    q = std::make_unique<TIEQuantizer>(work, std::span<TRGB>(pal, 256), c);
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(work->ScanLine(y));
      uint8_t* out = Frame.Indices.data() + int64_t{y} * W;
      if (work->PixelFormat() == ie8p) {
        std::memcpy(out, row, static_cast<size_t>(W));
        continue;
      }
      // Runs of one colour are common: look each colour up once.
      TRGB last{};
      int32_t lastIndex = -1;
      for (int32_t x = 0; x < W; ++x, row += 3) {
        const TRGB px{row[0], row[1], row[2]};
        if (lastIndex < 0 || !(px == last)) {
          last = px;
          lastIndex = IndexOf(q.get(), pal, c, px);
        }
        out[x] = static_cast<uint8_t>(lastIndex);
      }
    }
  }
  // One bit of transparency takes the middle: alpha below 128 is the
  // transparent entry, 128 and more are shown.
  if (alpha) {
    TIEBitmap* a = Bitmap->AlphaChannel();
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(a->ScanLine(y));
      uint8_t* out = Frame.Indices.data() + int64_t{y} * W;
      for (int32_t x = 0; x < W; ++x)
        if (row[x] < 128) out[x] = static_cast<uint8_t>(c);
    }
  }
  const int32_t entries = b == 1 ? 2 : c;
  const TIEQuantizer* lookup = work->PixelFormat() == ie24RGB ? q.get() : nullptr;
  Frame.Bits = b;
  for (int32_t i = 0; i < entries; ++i) SetEntry(Frame, i, pal[i]);
  Frame.BackgroundIndex = IndexOf(lookup, pal, entries, IOParams.GIF_Background());
  Frame.TranspIndex = alpha ? c : IndexOf(lookup, pal, entries, IOParams.GIF_TranspColor());
  return true;
}

void PutControlExtension(const TGIFFrame& Frame, const TIOParamsVals& IOParams, uint8_t* Out) {
  Out[0] = 0x21;
  Out[1] = 0xF9;
  Out[2] = 4;
  Out[3] = static_cast<uint8_t>(((IOParams.GIF_Action() & 7) << 2) | (IOParams.GIF_FlagTranspColor() ? 1 : 0));
  PutU16(Out + 4, static_cast<uint32_t>(IOParams.GIF_DelayTime()) & 0xFFFF);
  Out[6] = static_cast<uint8_t>(Frame.TranspIndex);
  Out[7] = 0;
}

void PutDescriptor(const TGIFFrame& Frame, const TIOParamsVals& IOParams, uint8_t Packed, uint8_t* Out) {
  Out[0] = 0x2C;
  PutU16(Out + 1, static_cast<uint32_t>(IOParams.GIF_XPos()));
  PutU16(Out + 3, static_cast<uint32_t>(IOParams.GIF_YPos()));
  PutU16(Out + 5, static_cast<uint32_t>(Frame.Width));
  PutU16(Out + 7, static_cast<uint32_t>(Frame.Height));
  Out[9] = static_cast<uint8_t>(Packed | (IOParams.GIF_Interlaced() ? 0x40 : 0));
}

}  // namespace gifdetail

using namespace gifdetail;

namespace {

void Report(TProgressRec& Progress, int32_t Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}

// The comment extension: each non-empty line as sub-blocks of at most 255
// bytes (a line of 600 bytes takes three), then the zero byte.
std::string CommentExtension(TStrings* Lines) {
  std::string out = "\x21\xFE";
  for (int32_t i = 0; Lines != nullptr && i < Lines->Count(); ++i) {
    const std::string text = Utf8ToAnsi(Lines->Strings(i));
    for (size_t at = 0; at < text.size(); at += 255) {
      const size_t n = std::min<size_t>(255, text.size() - at);
      out.push_back(static_cast<char>(n));
      out.append(text, at, n);
    }
  }
  out.push_back('\0');
  return out;
}

}  // namespace

void IEEncodeGIF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  Report(Progress, 0);
  if (IECodecAborting(Progress)) return;
  const TGIFLZWCompFunc encode = EncoderOf(IOParams);
  if (!encode) return IECodecFail(Progress, "No GIF encoder is installed (GIF_LZWCompFunc and the encoder hook are empty)");
  // The versions are GIF87a and GIF89a.
  const std::string asked = IOParams.GIF_Version();
  if (asked != "GIF87a" && asked != "GIF89a")
    return IECodecRefuseSetting(Progress, "GIF_Version", "\"" + asked + "\" is no GIF version (GIF87a and GIF89a are)");
  TGIFFrame f;
  if (!PrepareFrame(Bitmap, IOParams, false, Progress, f)) return;
  Report(Progress, 30);
  if (IECodecAborting(Progress)) return;

  const int32_t b = f.Bits;
  // GIF87a has no extension blocks: a frame with a transparent colour or a
  // delay, or comments, make a GIF89a file; without them a GIF87a file
  // holds no disposal either.
  const std::string comments = CommentExtension(IOParams.GIF_Comments());
  const bool extensions = IOParams.GIF_FlagTranspColor() || (IOParams.GIF_DelayTime() & 0xFFFF) != 0 ||
                          comments.size() > 3 || asked == "GIF89a";
  const std::string head = extensions ? "GIF89a" : "GIF87a";
  // The logical screen: GIF_WinWidth x GIF_WinHeight, grown to hold the
  // frame where it is placed.
  const int32_t screenW = std::clamp(IOParams.GIF_WinWidth(), IOParams.GIF_XPos() + f.Width, 65535);
  const int32_t screenH = std::clamp(IOParams.GIF_WinHeight(), IOParams.GIF_YPos() + f.Height, 65535);
  uint8_t screen[7];
  PutU16(screen, static_cast<uint32_t>(screenW));
  PutU16(screen + 2, static_cast<uint32_t>(screenH));
  screen[4] = static_cast<uint8_t>(0x80 | ((b - 1) << 4) | (b - 1));
  screen[5] = static_cast<uint8_t>(f.BackgroundIndex);
  screen[6] = 0;
  IECodecWrite(Stream, head.data(), 6, Progress);
  IECodecWrite(Stream, screen, 7, Progress);
  IECodecWrite(Stream, f.Table, int64_t{3} << b, Progress);
  uint8_t gce[8];
  PutControlExtension(f, IOParams, gce);
  if (extensions) IECodecWrite(Stream, gce, 8, Progress);
  uint8_t desc[10];
  PutDescriptor(f, IOParams, 0, desc);
  IECodecWrite(Stream, desc, 10, Progress);
  Report(Progress, 70);
  if (IECodecAborting(Progress)) return;
  encode(Stream, f.Height, f.Width, IOParams.GIF_Interlaced(), reinterpret_cast<char*>(f.Indices.data()), b);
  if (extensions) IECodecWrite(Stream, comments.data(), static_cast<int64_t>(comments.size()), Progress);
  const uint8_t trailer = 0x3B;
  IECodecWrite(Stream, &trailer, 1, Progress);
  if (IECodecAborting(Progress)) return;
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(b);
  IOParams.SetSamplesPerPixel(1);
  IOParams.SetGIF_Version(head);
  IOParams.SetGIF_WinWidth(screenW);
  IOParams.SetGIF_WinHeight(screenH);
  Report(Progress, 100);
}

}  // namespace ie
