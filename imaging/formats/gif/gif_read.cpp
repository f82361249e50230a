// The GIF reader: the block walk, the selected frame's control extension,
// descriptor and colour table, the decoder call and the bitmap.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/gif_p.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/codepages.h"

namespace ie {

namespace gifdetail {

bool SkipSubBlocks(TStream* Stream) {
  const int64_t size = Stream->Size();
  int64_t pos = Stream->Position();
  // A stream in memory is walked in place.
  if (auto* mem = dynamic_cast<plat::TCustomMemoryStream*>(Stream); mem != nullptr && mem->Memory() != nullptr) {
    const auto* p = static_cast<const uint8_t*>(mem->Memory());
    bool complete = false;
    while (pos < size) {
      // Image data come in full sub-blocks of 255 bytes: eight length bytes
      // tested at once are eight loads that do not wait for one another.
      if (pos + 8 * 256 < size && p[pos] == 255 && p[pos + 256] == 255 && p[pos + 512] == 255 &&
          p[pos + 768] == 255 && p[pos + 1024] == 255 && p[pos + 1280] == 255 && p[pos + 1536] == 255 &&
          p[pos + 1792] == 255) {
        pos += 8 * 256;
        continue;
      }
      const uint8_t n = p[pos++];
      if (n == 0) {
        complete = true;
        break;
      }
      pos += n;
    }
    Stream->SetPosition(std::min(pos, size));
    return complete && pos <= size;
  }
  for (;;) {
    uint8_t n;
    if (!ReadByte(Stream, n)) return false;
    if (n == 0) return true;
    pos = Stream->Position() + n;
    if (pos > size) {
      Stream->SetPosition(size);
      return false;
    }
    Stream->SetPosition(pos);
  }
}

bool CopySubBlocks(TStream* In, TStream* Out) {
  uint8_t block[256];
  for (;;) {
    if (!ReadByte(In, block[0])) return false;
    const int64_t n = block[0];
    const int64_t got = n > 0 ? std::max<int64_t>(0, In->Read(block + 1, n)) : 0;
    Out->WriteBuffer(block, 1 + got);
    if (n == 0) return true;
    if (got < n) return false;
  }
}

}  // namespace gifdetail

using namespace gifdetail;

namespace {

// Pixels one byte of LZW data can stand for at most: a 3-bit code of a
// string of up to 4,093 bytes, 8 / 3 codes a byte.
constexpr int64_t kMaxPixelsPerByte = 10923;

void Report(TProgressRec& Progress, int32_t Percent) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Percent);
}

// A colour table of 2 << n entries read into a zero-filled 256-entry table.
bool ReadTable(TStream* Stream, int32_t n, TRGB* Table) {
  uint8_t raw[256 * 3];
  const int32_t count = 2 << n;
  const bool ok = ReadFull(Stream, raw, int64_t{count} * 3);
  for (int32_t i = 0; i < count; ++i) Table[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return ok;
}

// The frame's rows into the bitmap allocated as Format.
void FillBitmap(TIEBitmap* Bitmap, TIEPixelFormat Format, const uint8_t* Index, int32_t W, int32_t H,
                const TRGB* Table) {
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* src = Index + int64_t{y} * W;
    auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    if (Format == ie1g) {
      std::memset(row, 0, static_cast<size_t>((W + 7) / 8));
      for (int32_t x = 0; x < W; ++x)
        if (src[x] & 1) IESetBit(row, x, true);
    } else if (Format == ie8p) {
      std::memcpy(row, src, static_cast<size_t>(W));
    } else {
      for (int32_t x = 0; x < W; ++x) {
        const TRGB& c = Table[src[x]];
        row[0] = c.b;
        row[1] = c.g;
        row[2] = c.r;
        row += 3;
      }
    }
  }
}

// The mask of the transparent index; false when no pixel has it.
bool FillMask(TIEMask* Mask, const uint8_t* Index, int32_t W, int32_t H, uint8_t Transparent) {
  bool any = false;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* src = Index + int64_t{y} * W;
    auto* row = static_cast<uint8_t*>(Mask->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x)
      if (src[x] == Transparent) {
        row[x] = 0;
        any = true;
      }
  }
  return any;
}

}  // namespace

void IEDecodeGIFWalk(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& IOParams,
                     TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha,
                     TIEGIFWalk* Walk) {
  FrameCount = 0;
  const int64_t origin = Stream->Position();
  Report(Progress, 0);
  if (IECodecAborting(Progress)) return;
  const int64_t size = Stream->Size();
  uint8_t gce[4] = {};  // packed, delay (2 bytes), transparent index

  uint8_t h[13];
  if (!ReadFull(Stream, h, 13) || std::memcmp(h, "GIF", 3) != 0) return IECodecFail(Progress, IEReasonNotFormat);
  IOParams.SetGIF_Version(std::string(reinterpret_cast<const char*>(h), 6));
  IOParams.SetGIF_WinWidth(GetU16(h + 6));
  IOParams.SetGIF_WinHeight(GetU16(h + 8));
  IOParams.SetGIF_Ratio(h[12]);
  IECodecSetReadDpi(IOParams, 0, 0);
  IOParams.SetSamplesPerPixel(1);

  TRGB global[256] = {};
  const bool hasGlobal = (h[10] & 0x80) != 0;
  const int32_t globalN = h[10] & 7;
  if (hasGlobal) {
    ReadTable(Stream, globalN, global);
    IOParams.SetGIF_Background(global[h[11]]);
  }
  if (Stream->Position() >= size) IECodecFail(Progress, IEReasonCut);

  const int32_t wanted = IOParams.GIF_ImageIndex();
  // A walk that already passed the frames before the wanted one resumes
  // where it stopped, and stops after the wanted frame: the number of frames
  // and every frame's comments are those its first whole walk found.
  const bool resume = Walk != nullptr && Walk->Known && Walk->NextFrame >= 0 && Walk->NextFrame <= wanted &&
                      Walk->Origin == origin && !IECodecAborting(Progress);
  const int32_t resumedFrom = resume ? Walk->NextFrame : 0;
  if (resume) {
    Stream->SetPosition(origin + Walk->NextOffset);
    FrameCount = resumedFrom;
  }
  // What this walk collected, each with the number of frames met before it
  // (a resumed walk adds them to IOParams only at its end).
  std::vector<std::pair<int32_t, std::string>> comments;
  bool delivered = false;             // the wanted frame was read whole
  while (!IECodecAborting(Progress)) {
    uint8_t b;
    if (!ReadByte(Stream, b) || Stream->Position() >= size) break;  // the trailer, or what stands for it
    if (b == 0x3B) break;
    if (b == 0x21) {
      uint8_t label;
      if (!ReadByte(Stream, label)) break;
      if (label == 0xF9 && FrameCount == wanted) {
        uint8_t n;
        if (ReadByte(Stream, n) && n > 0) {
          uint8_t body[255];
          ReadFull(Stream, body, n);
          std::memset(gce, 0, 4);
          std::memcpy(gce, body, std::min<size_t>(n, 4));
          SkipSubBlocks(Stream);
        }
      } else if (label == 0xFE) {
        uint8_t n;
        while (ReadByte(Stream, n) && n != 0) {
          char text[256];
          const bool whole = ReadFull(Stream, text, n);
          const size_t len = strnlen(text, n);
          if (len > 0) {
            comments.emplace_back(FrameCount, AnsiToUtf8(std::string_view(text, len)));
            if (!resume) IOParams.GIF_Comments()->Add(comments.back().second);
          }
          if (!whole) break;
        }
      } else {
        SkipSubBlocks(Stream);
      }
      continue;
    }
    if (b != 0x2C) continue;  // stray bytes between blocks

    uint8_t d[9];
    const bool descriptor = ReadFull(Stream, d, 9);
    const bool hasLocal = (d[8] & 0x80) != 0;
    const bool interlaced = (d[8] & 0x40) != 0;
    TRGB local[256] = {};
    if (hasLocal) ReadTable(Stream, d[8] & 7, local);
    if (!descriptor) {
      // Damage in the frame asked for is an error; further on it only ends
      // the walk.
      if (FrameCount == wanted) IECodecFail(Progress, IEReasonDamaged);
      break;
    }
    if (FrameCount != wanted) {
      uint8_t codeSize;
      const bool whole = ReadByte(Stream, codeSize) && SkipSubBlocks(Stream);
      ++FrameCount;  // a frame cut short still counts: what it has can be read
      if (!whole) break;
      continue;
    }

    // The selected frame; it counts whatever its data hold.
    ++FrameCount;
    Report(Progress, 30);
    if (IECodecAborting(Progress)) break;
    const TRGB* table = hasLocal ? local : global;
    const int32_t w = GetU16(d + 4), fh = GetU16(d + 6);
    IOParams.SetGIF_TranspColor(table[gce[3]]);
    IOParams.SetGIF_XPos(GetU16(d));
    IOParams.SetGIF_YPos(GetU16(d + 2));
    IOParams.SetWidth(w);
    IOParams.SetHeight(fh);
    IOParams.SetOriginalWidth(w);
    IOParams.SetOriginalHeight(fh);
    IOParams.SetGIF_DelayTime(GetU16(gce + 1));
    IOParams.SetGIF_FlagTranspColor((gce[0] & 1) != 0);
    IOParams.SetGIF_Action(static_cast<TIEGIFAction>((gce[0] >> 2) & 7));
    IOParams.SetGIF_Interlaced(interlaced);

    // A frame without any table reads its indices as grey levels.
    TRGB grey[256];
    int32_t bits;
    if (hasLocal || hasGlobal) {
      bits = (hasLocal ? (d[8] & 7) : globalN) + 1;
    } else {
      for (int32_t i = 0; i < 256; ++i) grey[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
      table = grey;
      bits = 8;
    }
    const int32_t colours = 1 << bits;

    if (ParamsOnly) {
      uint8_t codeSize;
      const bool ok = ReadByte(Stream, codeSize) && SkipSubBlocks(Stream);
      IOParams.SetColorMap(table, colours);
      IOParams.SetBitsPerSample(bits);
      if (!ok) break;
      delivered = true;
      if (Walk) {
        Walk->NextFrame = FrameCount;
        Walk->NextOffset = Stream->Position() - origin;
      }
      if (resume) break;
      continue;
    }

    // Whether the image data are whole (a cut frame is delivered with the
    // abort flag), and how many bytes they take.
    const int64_t dataPos = Stream->Position();
    uint8_t codeSize;
    const bool whole = ReadByte(Stream, codeSize) && SkipSubBlocks(Stream);
    const int64_t dataBytes = Stream->Position() - dataPos;
    Stream->SetPosition(dataPos);
    // Sizes: a frame must fit the memory limit and what its own data can
    // code (not the bytes of the frames after it, which removing them would
    // take away).
    const bool blackWhite = bits == 1 && table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255};
    const TIEPixelFormat format = blackWhite ? ie1g : (IOParams.IsNativePixelFormat() ? ie8p : ie24RGB);
    const int64_t pixels = int64_t{w} * fh;
    if (w == 0 || fh == 0 || !IECodecSizeOK(w, fh, format == ie24RGB ? 24 : 8) ||
        pixels / kMaxPixelsPerByte > dataBytes) {
      IECodecFail(Progress, IEReasonTooLarge);
      break;
    }

    std::vector<uint8_t> index;
    try {
      index.assign(static_cast<size_t>(pixels), 0);
    } catch (const std::bad_alloc&) {
      IECodecFail(Progress, IEReasonNoMemory);
      break;
    }
    const TGIFLZWDecompFunc decode = DecoderOf(IOParams);
    if (decode) decode(Stream, fh, w, interlaced, reinterpret_cast<char*>(index.data()));
    if (!decode || Stream->Position() == dataPos) {
      IECodecFail(Progress, "The frame's LZW data are damaged (or no LZW decoder is installed)");
      break;
    }
    Report(Progress, 70);
    if (IECodecAborting(Progress)) break;

    IOParams.SetColorMap(table, colours);
    IOParams.SetBitsPerSample(bits);
    if (!IECodecAllocate(Bitmap, w, fh, format)) {
      IECodecFail(Progress, IEReasonTooLarge);
      break;
    }
    if (format == ie8p) {
      for (int32_t i = 0; i < colours; ++i) Bitmap->SetPalette(i, table[i]);
      Bitmap->SetPaletteUsed(colours);
    }
    FillBitmap(Bitmap, format, index.data(), w, fh, table);
    if (!IgnoreAlpha && IOParams.GIF_FlagTranspColor()) {
      if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
      AlphaMask->AllocateBits(w, fh, 8);
      AlphaMask->Fill(255);
      if (FillMask(AlphaMask.get(), index.data(), w, fh, gce[3])) {
        AlphaMask->SyncFull();
      } else {
        AlphaMask.reset();
      }
    }
    if (!whole) {
      IECodecFail(Progress, IEReasonCut);
      break;
    }
    delivered = true;
    if (Walk) {
      Walk->NextFrame = FrameCount;
      Walk->NextOffset = Stream->Position() - origin;
    }
    if (resume) break;
  }
  if (Walk) {
    if (resume && delivered && !IECodecAborting(Progress)) {
      // The walk from the start would have gone on to the trailer.
      FrameCount = Walk->Total;
      for (const auto& c : Walk->Comments) IOParams.GIF_Comments()->Add(c.second);
    } else if (resume) {
      // It would have stopped where this one did: the comments before the
      // place this walk resumed from, then the ones it met.
      for (const auto& c : Walk->Comments)
        if (c.first < resumedFrom) IOParams.GIF_Comments()->Add(c.second);
      for (const auto& c : comments) IOParams.GIF_Comments()->Add(c.second);
    } else {
      Walk->Origin = origin;
      Walk->Total = FrameCount;
      Walk->Comments = std::move(comments);
    }
    // Only a walk that delivered its frame whole can be resumed after it.
    Walk->Known = delivered && !IECodecAborting(Progress);
    if (!Walk->Known) Walk->NextFrame = -1;
  }
  // A stream without any frame holds no picture.
  if (FrameCount == 0) IECodecFail(Progress, "The file holds no frame");
  IOParams.SetImageCount(FrameCount);
  if (!IECodecAborting(Progress)) Report(Progress, 100);
}

void IEDecodeGIF(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParamsVals& IOParams,
                 TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  IEDecodeGIFWalk(Stream, Bitmap, FrameCount, IOParams, Progress, ParamsOnly, AlphaMask, IgnoreAlpha, nullptr);
}

}  // namespace ie
