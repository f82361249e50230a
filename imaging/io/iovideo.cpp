// Video files: AVI read and written frame by frame and other media files
// read frame by frame, through the platform's media reader and writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/io/imagelimits.h"
#include "imaging/io/ioentry_p.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/model/strutils.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/graphic.h"
#include "platform/services/uiservices.h"

namespace ie {

double IEFrameDelayMs(int64_t Rate, int64_t Scale) {
  // A stream without a rate has no delay (rather than a division by zero).
  if (Rate <= 0 || Scale <= 0) return 0;
  return 1000.0 / (static_cast<double>(Rate) / static_cast<double>(Scale));
}

TIEMediaTiming IEMediaFileTiming(int64_t Duration, int64_t FrameUnits, int64_t AverageTimePerFrame) {
  TIEMediaTiming t;
  if (Duration <= 0) return t;
  t.Frames = FrameUnits;
  t.Mul = 1;
  if (FrameUnits == Duration && AverageTimePerFrame != 0) {
    // The source counts time only: step through it one mean frame time at once.
    t.Frames = Duration / AverageTimePerFrame;
    t.Mul = AverageTimePerFrame;
  }
  // No frames although the source has a length: nothing can be addressed.
  if (t.Frames <= 0) return TIEMediaTiming{};
  // A frame a counted frame's time: the stream's, where known (a container's
  // declared length may reach beyond its frames: a clip cut between key
  // frames, an edit list), else the mean over the length.
  t.RateMs = t.Mul == 1 && AverageTimePerFrame > 0
                 ? static_cast<double>(AverageTimePerFrame) / 10000.0
                 : (static_cast<double>(Duration) / 10000000.0) / static_cast<double>(t.Frames) * 1000.0;
  t.Ok = true;
  return t;
}

TIEMediaTiming IEMediaTimingOf(const TMediaStreamInfo& Info) {
  // The reader counts frames; a source that cannot is addressed by time.
  const int64_t frameUnits = Info.FrameCount > 0 ? Info.FrameCount : Info.Duration;
  return IEMediaFileTiming(Info.Duration, frameUnits, Info.AverageTimePerFrame);
}

namespace {

// A reader whose frames stay within the image limit every reader keeps
// (all copies of a frame counted) and, MaxPixels > 0, within a preview's
// pixels. nullptr, and Why the reader's error, when it cannot be opened.
std::unique_ptr<TMediaReader> OpenMediaReader(const std::string& FileName, int64_t MaxPixels, std::string& Why) {
  auto reader = std::make_unique<TMediaReader>();
  reader->SetFrameLimits(IECodecMaxImageBytes.load(), MaxPixels);
  if (reader->Open(FileName)) return reader;
  Why = reader->LastError();
  return nullptr;
}

}  // namespace

int32_t IECountMediaFrames(const std::string& FileName, std::string* Why) {
  TMediaReader reader;
  reader.SetFrameLimits(IECodecMaxImageBytes.load());
  if (!reader.Open(FileName)) {
    if (Why) *Why = reader.LastError();
    return 0;
  }
  const TIEMediaTiming t = IEMediaTimingOf(reader.Info());
  if (!t.Ok && Why) *Why = "the video stream has no frames to address";
  return t.Ok ? static_cast<int32_t>(std::min<int64_t>(t.Frames, INT32_MAX)) : 0;
}

// Frame Index of Reader into the working image, with the parameters that
// describe it; BitCount is what the stream stores per pixel. Bilevel frames
// stay bilevel (ie1g, white where the frame is light); every other frame
// becomes 24-bit (the alpha of 32-bit frames is dropped as the stored frame
// format gives it), converted straight into the image's rows: one copy of
// the frame, however large a tiny file may make it. False, and the image as
// it was, when the frame cannot be read.
bool TRedarAzIO::ReadFrameToImage(TMediaReader& Reader, int64_t Index, int32_t BitCount) {
  int32_t width = 0, height = 0;
  if (BitCount == 1) {
    TMediaFrame frame;
    if (!Reader.ReadFrame(Index, frame)) return false;
    width = frame.Width;
    height = frame.Height;
    const int64_t srcRow = static_cast<int64_t>(frame.Width) * frame.BytesPerPixel;
    fIEBitmap->Allocate(frame.Width, frame.Height, ie1g);
    for (int32_t y = 0; y < frame.Height; ++y) {
      auto* dst = static_cast<uint8_t*>(fIEBitmap->ScanLine(y));
      const uint8_t* src = frame.Pixels.data() + y * srcRow;
      std::memset(dst, 0, static_cast<size_t>((frame.Width + 7) / 8));
      for (int32_t x = 0; x < frame.Width; ++x) {
        const uint8_t* p = src + static_cast<int64_t>(x) * frame.BytesPerPixel;
        if (p[0] + p[1] + p[2] >= 384) IESetBit(dst, x, true);
      }
    }
  } else {
    const TMediaFrameRows rows{[&](int32_t Width, int32_t Height, int32_t) {
                                 width = Width;
                                 height = Height;
                                 return fIEBitmap->Allocate(Width, Height, ie24RGB);
                               },
                               [&](int32_t Y) { return static_cast<uint8_t*>(fIEBitmap->ScanLine(Y)); }};
    if (!Reader.ReadFrame(Index, rows, false)) return false;
  }
  switch (BitCount) {
    case 1: fParams->SetBitsPerSample(1); fParams->SetSamplesPerPixel(1); break;
    case 4: fParams->SetBitsPerSample(4); fParams->SetSamplesPerPixel(1); break;
    case 8: fParams->SetBitsPerSample(8); fParams->SetSamplesPerPixel(1); break;
    case 15: fParams->SetBitsPerSample(5); fParams->SetSamplesPerPixel(3); break;
    case 16:
    case 24:
    case 32: fParams->SetBitsPerSample(8); fParams->SetSamplesPerPixel(3); break;
    default: break;
  }
  fParams->SetDpiX(IEDefaultImageDpiX);
  fParams->SetDpiY(IEDefaultImageDpiY);
  fParams->SetWidth(width);
  fParams->SetHeight(height);
  fParams->SetOriginalWidth(width);
  fParams->SetOriginalHeight(height);
  fParams->SetColorMap(nullptr, 0);
  return true;
}

// --- AVI reading ------------------------------------------------------------------------

int32_t TRedarAzIO::OpenAVIFile(const std::string& FileName) {
  SetAborting(false);
  CloseAVIFile();
  fParams->SetImageCount(0);
  fParams->SetFileName(FileName);
  fParams->SetFileType(0);
  std::string why;
  auto reader = OpenMediaReader(FileName, 0, why);
  if (!reader) {
    FailLoad(FileName, why);
    return 0;
  }
  const TMediaStreamInfo& info = reader->Info();
  const auto length = static_cast<int32_t>(std::min<int64_t>(info.FrameCount, INT32_MAX));
  fParams->SetImageCount(length);
  fParams->SetAVI_FrameDelayTime(IEFrameDelayMs(info.Rate, info.Scale));
  fAVIReader = std::move(reader);
  return length;
}

void TRedarAzIO::LoadFromAVI(int32_t FrameIndex) {
  if (TryAsync(ieLoadSaveIndex, [this, FrameIndex] { LoadFromAVI(FrameIndex); })) return;
  SetAborting(false);
  Finishing(this, [&] {
    if (!PrepareBitmap() || !fAVIReader) return 0;
    const TMediaStreamInfo& info = fAVIReader->Info();
    // Unsigned: negative indexes are refused too.
    if (static_cast<uint64_t>(static_cast<uint32_t>(FrameIndex)) >= static_cast<uint64_t>(info.FrameCount)) return 0;
    const bool ok = ReadFrameToImage(*fAVIReader, FrameIndex, info.BitCount);
    fParams->SetImageCount(static_cast<int32_t>(std::min<int64_t>(info.FrameCount, INT32_MAX)));
    fParams->SetAVI_FrameDelayTime(IEFrameDelayMs(info.Rate, info.Scale));
    if (!ok) {
      // A damaged or truncated clip, or a read that failed: the image keeps
      // what it had, the load's error says why.
      FailLoad(fParams->FileName(), fAVIReader->LastError());
      return 0;
    }
    Update();
    return 0;
  });
}

// --- AVI writing ------------------------------------------------------------------------

namespace {

// The compression dialog: the encoders this build writes AVI frames with,
// uncompressed frames first. False when the user cancels.
bool ChooseVideoCodec(std::string& FourCC) {
  const std::vector<TMediaCodecChoice> codecs = MediaAviEncoders();
  TListChoiceRequest request;
  request.Title = "Video Compression";
  request.Prompt = "Compressor:";
  for (const TMediaCodecChoice& c : codecs) request.Items.push_back(c.Name + " [" + Trim(c.FourCC) + "]");
  int32_t index = 0;
  if (!UIServices().ListChoiceDialog(request, index)) return false;
  if (index < 0 || static_cast<size_t>(index) >= codecs.size()) return false;
  FourCC = codecs[static_cast<size_t>(index)].FourCC;
  return true;
}

}  // namespace

TIECreateAVIFileResult TRedarAzIO::CreateAVIFile(const std::string& FileName, double Rate, const std::string& Codec) {
  SetAborting(false);
  CloseAVIFile();
  std::string codec = Codec;
  if (codec.empty() && !ChooseVideoCodec(codec)) {
    // Cancelled: no compressor, nothing left open.
    SetAborting(true);
    return ieaviNOCOMPRESSOR;
  }
  int32_t num = 0, den = 1;
  IEFloatToFraction(num, den, Rate, IEAccuracy{5e-9});
  fAVIRate = num;
  fAVIScale = den;
  fAVICodec = codec;
  fAVIFileName = FileName;
  fAVIWidth = fParams->Width();
  fAVIHeight = fParams->Height();
  fAVIPixels = fParams->BitsPerSample() == 8 && fParams->SamplesPerPixel() == 1 ? TMediaPixels::Pal8
                                                                                 : TMediaPixels::BGR24;
  fAVI_idx = 0;
  auto writer = std::make_unique<TMediaWriter>();
  bool createFailed = false;
  const TMediaWriteResult r =
      writer->Create(FileName, fAVIRate, fAVIScale, codec, fAVIWidth, fAVIHeight, fAVIPixels, createFailed);
  if (createFailed) {
    // No folder, or a target that must not be replaced (read-only, not a
    // regular file): the writer's message names the file and the cause.
    SetAborting(true);
    throw EInvalidGraphic("unable to create AVI file. " + writer->LastError());
  }
  TIECreateAVIFileResult result = ieaviOK;
  switch (r) {
    case TMediaWriteResult::OK: result = ieaviOK; break;
    case TMediaWriteResult::NoCompressor: result = ieaviNOCOMPRESSOR; break;
    case TMediaWriteResult::Memory: result = ieaviMEMORY; break;
    case TMediaWriteResult::Unsupported: result = ieaviUNSUPPORTED; break;
  }
  SetAborting(result != ieaviOK);
  if (result == ieaviOK) fAVIWriter = std::move(writer);
  return result;
}

void TRedarAzIO::SaveToAVI() {
  if (!fAVIWriter || !PrepareBitmap()) return;
  TIEBitmap* image = fIEBitmap;
  if (image->PixelFormat() != ie24RGB && image->PixelFormat() != ie1g) image->SetPixelFormat(ie24RGB);
  // The frame is built from a copy, so the caller's ie1g image stays as it is.
  TIEBitmap copy(image);
  const bool pal8 = fAVIPixels == TMediaPixels::Pal8;
  const bool frameAlpha = !pal8 && copy.HasAlphaChannel();
  const int32_t w = copy.Width(), h = copy.Height();
  if (w <= 0 || h <= 0) return;
  // The stream's format is fixed by its first frame: an image with alpha
  // makes 32-bit frames.
  if (fAVI_idx == 0 && frameAlpha != (fAVIPixels == TMediaPixels::BGRA32) && !pal8) {
    fAVIPixels = frameAlpha ? TMediaPixels::BGRA32 : TMediaPixels::BGR24;
    bool createFailed = false;
    if (fAVIWriter->Create(fAVIFileName, fAVIRate, fAVIScale, fAVICodec, fAVIWidth, fAVIHeight, fAVIPixels,
                           createFailed) != TMediaWriteResult::OK) {
      fAVIWriter.reset();
      SetAborting(true);
      return;
    }
  }
  if (w != fAVIWidth || h != fAVIHeight) {
    // A frame of another size than the stream's cannot be stored.
    SetAborting(true);
    return;
  }
  // Every later frame takes the stream's layout: its alpha is dropped from a
  // 24-bit stream, and a frame without alpha is opaque in a 32-bit one.
  const bool alpha = fAVIPixels == TMediaPixels::BGRA32;
  const int32_t bpp = pal8 ? 1 : alpha ? 4 : 3;
  const int64_t rowLen = static_cast<int64_t>(w) * bpp;
  std::vector<uint8_t> pixels(static_cast<size_t>(rowLen * h));
  std::vector<uint8_t> palette;
  if (pal8) {
    copy.SetPixelFormat(ie8p);
    palette.assign(256 * 4, 0);
    const int32_t n = std::min(copy.PaletteLength(), 256);
    for (int32_t i = 0; i < n; ++i) {
      const TRGB c = copy.GetPalette(i);
      palette[i * 4] = c.b;
      palette[i * 4 + 1] = c.g;
      palette[i * 4 + 2] = c.r;
    }
    for (int32_t y = 0; y < h; ++y) std::memcpy(&pixels[y * rowLen], copy.ScanLine(y), static_cast<size_t>(w));
  } else {
    if (copy.PixelFormat() != ie24RGB) copy.SetPixelFormat(ie24RGB);
    TIEBitmap* a = alpha && frameAlpha ? copy.AlphaChannel() : nullptr;
    for (int32_t y = 0; y < h; ++y) {
      const auto* src = static_cast<const uint8_t*>(copy.ScanLine(y));
      uint8_t* dst = &pixels[y * rowLen];
      if (!alpha) {
        std::memcpy(dst, src, static_cast<size_t>(rowLen));
        continue;
      }
      const auto* as = a ? static_cast<const uint8_t*>(a->ScanLine(y)) : nullptr;
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(dst + x * 4, src + x * 3, 3);
        dst[x * 4 + 3] = as ? as[x] : 255;
      }
    }
  }
  if (!fAVIWriter->WriteFrame(pixels.data(), rowLen, pal8 ? palette.data() : nullptr)) {
    SetAborting(true);
    if (fAVIWriter->WriteFailed()) {
      // A full disk: the clip cannot be finished; the old file stays.
      const std::string message = fAVIWriter->LastError();
      fAVIWriter.reset();
      throw EWriteError(message);
    }
    return;
  }
  ++fAVI_idx;
}

void TRedarAzIO::CloseAVIFile() {
  fAVIReader.reset();
  if (!fAVIWriter) return;
  const std::unique_ptr<TMediaWriter> writer = std::move(fAVIWriter);
  if (writer->Finish()) return;
  SetAborting(true);
  // What cannot be written is said as every writer says it: the file and
  // the cause.
  if (writer->WriteFailed()) throw EWriteError(writer->LastError());
}

void TRedarAzIO::AbandonAVIFile() {
  fAVIReader.reset();
  fAVIWriter.reset();
}

// --- Media files ------------------------------------------------------------------------

int32_t TRedarAzIO::OpenMediaFile(const std::string& FileName, int64_t MaxFramePixels) {
  CloseMediaFile();
  SetAborting(true);
  std::string why;
  auto reader = OpenMediaReader(FileName, MaxFramePixels, why);
  if (!reader) {
    FailLoad(FileName, why);
    return 0;
  }
  const TMediaStreamInfo& info = reader->Info();
  const TIEMediaTiming t = IEMediaTimingOf(info);
  fOpenMediaFile = std::move(reader);
  if (!t.Ok) return 0;
  fOpenMediaFileMul = t.Mul;
  fOpenMediaFileRate = t.RateMs;
  SetAborting(false);
  fParams->SetImageCount(static_cast<int32_t>(t.Frames));
  fParams->SetFileType(0);
  fParams->SetFileName(FileName);
  fParams->SetWidth(info.Width);
  fParams->SetHeight(info.Height);
  fParams->SetOriginalWidth(info.Width);
  fParams->SetOriginalHeight(info.Height);
  return static_cast<int32_t>(t.Frames);
}

void TRedarAzIO::LoadFromMediaFile(int32_t FrameIndex) {
  if (!fOpenMediaFile) return;
  SetAborting(false);
  fParams->SetImageIndex(FrameIndex);
  if (!PrepareBitmap()) return;
  const TMediaStreamInfo& info = fOpenMediaFile->Info();
  int64_t index = FrameIndex;
  // Time-addressed sources: the position in 100-ns units back to a frame.
  if (fOpenMediaFileMul > 1 && info.AverageTimePerFrame > 0)
    index = static_cast<int64_t>(FrameIndex) * fOpenMediaFileMul / info.AverageTimePerFrame;
  // A thumbnail's load (JPEG's automatic scale and the cell's size, as the
  // grid asks for them) takes the frame from a reduced decode.
  const bool thumb = fParams->JPEG_Scale() == ioJPEG_AUTOCALC && fParams->Width() > 0 && fParams->Height() > 0;
  fOpenMediaFile->SetFrameReduction(thumb ? fParams->Width() : 0, thumb ? fParams->Height() : 0);
  if (!ReadFrameToImage(*fOpenMediaFile, index, info.BitCount)) {
    FailLoad(fParams->FileName(), fOpenMediaFile->LastError());
    return;
  }
  fParams->SetOriginalWidth(info.Width);
  fParams->SetOriginalHeight(info.Height);
  fParams->SetMEDIAFILE_FrameDelayTime(fOpenMediaFileRate);
  Update();
}

void TRedarAzIO::CloseMediaFile() { fOpenMediaFile.reset(); }

}  // namespace ie
