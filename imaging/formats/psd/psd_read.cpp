#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/psd/psd_p.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/jpegmarkers.h"

namespace ie {

namespace {

// PackBits: two bytes make at most 128.
constexpr int64_t kPackBitsRatio = 64;
// Photoshop's own limit for version 1 documents.
constexpr int64_t kMaxSide = 30000;

// Bounded big-endian reading over the document's bytes: a read beyond End
// fails the cursor and answers 0.
struct TCursor {
  const uint8_t* Data;
  size_t End, Pos;
  bool Ok = true;
  bool Need(uint64_t n) {
    if (!Ok || n > End - Pos) Ok = false;
    return Ok;
  }
  uint32_t U8() { return Need(1) ? Data[Pos++] : 0; }
  uint32_t U16() {
    if (!Need(2)) return 0;
    const uint32_t v = uint32_t(Data[Pos]) << 8 | Data[Pos + 1];
    Pos += 2;
    return v;
  }
  uint32_t U32() {
    const uint32_t hi = U16();
    return hi << 16 | U16();
  }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  const uint8_t* Take(uint64_t n) {
    if (!Need(n)) return nullptr;
    const uint8_t* p = Data + Pos;
    Pos += static_cast<size_t>(n);
    return p;
  }
  void Skip(uint64_t n) { Take(n); }
  // A cursor over the next n bytes, this one moved past them.
  TCursor Sub(uint64_t n) {
    const size_t from = Pos;
    if (!Need(n)) return TCursor{Data, Pos, Pos, false};
    Pos += static_cast<size_t>(n);
    return TCursor{Data, from + static_cast<size_t>(n), from};
  }
};

struct THeader {
  int32_t Channels = 0, Height = 0, Width = 0, Depth = 0, Mode = 0;
};

bool ParseHeader(const uint8_t* h, THeader& H) {
  if (std::memcmp(h, "8BPS", 4) != 0 || (h[4] << 8 | h[5]) != 1) return false;
  H.Channels = h[12] << 8 | h[13];
  H.Height = static_cast<int32_t>(uint32_t(h[14]) << 24 | uint32_t(h[15]) << 16 | uint32_t(h[16]) << 8 | h[17]);
  H.Width = static_cast<int32_t>(uint32_t(h[18]) << 24 | uint32_t(h[19]) << 16 | uint32_t(h[20]) << 8 | h[21]);
  H.Depth = h[22] << 8 | h[23];
  H.Mode = h[24] << 8 | h[25];
  return H.Channels >= 1 && H.Channels <= 24 && H.Depth >= 1 && H.Depth <= 16 && H.Mode < 10;
}

// The pixel format of a mode and depth, and the channel id of its alpha;
// false for the pairs that are not decoded.
bool FormatOf(const THeader& H, TIEPixelFormat& Format, int& AlphaId) {
  AlphaId = -1000;
  if (H.Depth == 1 && H.Mode == 0) {
    Format = ie1g;
    return true;
  }
  if (H.Depth != 8 && H.Depth != 16) return false;
  const bool wide = H.Depth == 16;
  switch (H.Mode) {
    case 1:
    case 8: Format = wide ? ie16g : ie8g; AlphaId = 1; return true;
    case 7: if (wide) return false; Format = ie8g; AlphaId = 1; return true;
    case 2: if (wide) return false; Format = ie8p; return true;
    case 3: Format = wide ? ie48RGB : ie24RGB; AlphaId = 3; return true;
    case 4: Format = ieCMYK; AlphaId = 4; return true;
    case 9: Format = ieCIELab; AlphaId = 3; return true;
    default: return false;
  }
}

// The state of one call.
struct TReader {
  TReader(TIOParamsVals& P, TProgressRec& Pr) : IOParams(P), Progress(Pr) {}
  TIOParamsVals& IOParams;
  TProgressRec& Progress;
  THeader H;
  TIEPixelFormat Format = ie24RGB;
  int AlphaId = -1000;
  bool Decodable = false;
  std::vector<uint8_t> Palette;  // 768 bytes or empty
  int32_t TransparentIndex = -1;
  bool ThumbnailUsed = false;
  bool ProfileRead = false;
};

// PackBits into exactly Out.size() bytes; false when the data end first.
bool UnpackBits(const uint8_t* In, size_t Size, std::vector<uint8_t>& Out) {
  size_t i = 0, o = 0;
  const size_t want = Out.size();
  while (o < want) {
    if (i >= Size) return false;
    const int8_t n = static_cast<int8_t>(In[i++]);
    if (n >= 0) {
      const size_t count = std::min<size_t>(size_t(n) + 1, want - o);
      if (Size - i < size_t(n) + 1) return false;
      std::memcpy(&Out[o], In + i, count);
      i += size_t(n) + 1;
      o += count;
    } else if (n != -128) {  // -128 is a no-op
      if (i >= Size) return false;
      const size_t count = std::min<size_t>(size_t(1 - n), want - o);
      std::memset(&Out[o], In[i++], count);
      o += count;
    }
  }
  return true;
}

// Stores row y of channel Id (rowBytes of file data) into B.
void StoreRow(TReader& R, TIEBitmap* B, int Id, int32_t y, const std::vector<uint8_t>& Row, int Depth) {
  const int32_t w = B->Width();
  const int step = Depth == 16 ? 2 : 1;  // 16-bit data keep their high bytes
  if (Id == R.AlphaId || (Id == -1 && R.AlphaId != -1000)) {
    TIEBitmap* a = B->AlphaChannel();
    a->SetFull(false);
    auto* out = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) out[x] = Row[static_cast<size_t>(x * step)];
    return;
  }
  auto* out = static_cast<uint8_t*>(B->GetScanLine(y));
  switch (B->PixelFormat()) {
    case ie1g:
      if (Id == 0)
        for (int32_t i = 0; i < (w + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~Row[static_cast<size_t>(i)]);
      break;
    case ie8g:
    case ie8p:
      if (Id == 0) std::memcpy(out, Row.data(), static_cast<size_t>(w));
      break;
    case ie16g:
      if (Id == 0)
        for (int32_t x = 0; x < w; ++x)
          reinterpret_cast<uint16_t*>(out)[x] = static_cast<uint16_t>(Row[2 * x] << 8 | Row[2 * x + 1]);
      break;
    case ie24RGB:
      if (Id >= 0 && Id <= 2)
        for (int32_t x = 0; x < w; ++x) out[3 * x + 2 - Id] = Row[static_cast<size_t>(x)];
      break;
    case ie48RGB:
      if (Id >= 0 && Id <= 2)
        for (int32_t x = 0; x < w; ++x)
          reinterpret_cast<uint16_t*>(out)[3 * x + Id] = static_cast<uint16_t>(Row[2 * x] << 8 | Row[2 * x + 1]);
      break;
    case ieCMYK:
      if (Id >= 0 && Id <= 3)
        for (int32_t x = 0; x < w; ++x) out[4 * x + Id] = Row[static_cast<size_t>(x * step)];
      break;
    case ieCIELab:
      if (Id >= 0 && Id <= 2)
        for (int32_t x = 0; x < w; ++x)
          out[3 * x + Id] = static_cast<uint8_t>(Row[static_cast<size_t>(x * step)] - (Id == 0 ? 0 : 128));
      break;
    default: break;
  }
}

int64_t RowBytes(int64_t Width, int Depth) { return (Width * Depth + 7) / 8; }

// Decodes the rows of one channel from C (compression and row counts read
// by the caller into Compressed and Counts; Counts[i] for row i) into B.
bool DecodeChannel(TReader& R, TCursor& C, bool Compressed, const uint16_t* Counts, TIEBitmap* B, int Id,
                   int Depth) {
  const int32_t h = B->Height();
  std::vector<uint8_t> row(static_cast<size_t>(RowBytes(B->Width(), Depth)));
  for (int32_t y = 0; y < h; ++y) {
    if (Compressed) {
      const uint8_t* p = C.Take(Counts[y]);
      if (p == nullptr || !UnpackBits(p, Counts[y], row)) return false;
    } else {
      const uint8_t* p = C.Take(row.size());
      if (p == nullptr) return false;
      std::memcpy(row.data(), p, row.size());
    }
    StoreRow(R, B, Id, y, row, Depth);
  }
  return true;
}

// The merged image row by row: row y of every channel is decoded and stored
// before row y + 1, so each bitmap row is written while it is in the cache
// (channel after channel would pass over the whole bitmap once per
// channel). C is not moved. False when the data do not hold every row
// (nothing is then said about what was stored).
bool DecodeMergedByRows(TReader& R, const TCursor& C, bool Compressed, const uint16_t* Counts, int Channels,
                        TIEBitmap* B, int Depth) {
  const int32_t h = B->Height();
  const size_t rowBytes = static_cast<size_t>(RowBytes(B->Width(), Depth));
  std::vector<uint64_t> at(static_cast<size_t>(Channels));
  uint64_t pos = C.Pos;
  for (int ch = 0; ch < Channels; ++ch) {
    at[static_cast<size_t>(ch)] = pos;
    if (Compressed)
      for (int32_t y = 0; y < h; ++y) pos += Counts[size_t(ch) * size_t(h) + size_t(y)];
    else
      pos += uint64_t{rowBytes} * uint64_t(h);
  }
  if (!C.Ok || pos > C.End) return false;
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < h; ++y) {
    // Bytes no channel writes are 0, as in a new bitmap.
    std::memset(B->GetScanLine(y), 0, static_cast<size_t>(B->RowLen()));
    for (int ch = 0; ch < Channels; ++ch) {
      const uint8_t* p = C.Data + at[static_cast<size_t>(ch)];
      if (Compressed) {
        const uint16_t n = Counts[size_t(ch) * size_t(h) + size_t(y)];
        if (!UnpackBits(p, n, row)) return false;
        at[static_cast<size_t>(ch)] += n;
      } else {
        std::memcpy(row.data(), p, rowBytes);
        at[static_cast<size_t>(ch)] += rowBytes;
      }
      StoreRow(R, B, ch, y, row, Depth);
    }
  }
  return true;
}

// Reads a channel's compression word and row counts, then its rows.
bool ReadChannelData(TReader& R, TCursor& C, TIEBitmap* B, int Id, int Depth) {
  const uint32_t compression = C.U16();
  if (!C.Ok || compression > 1) return false;
  std::vector<uint16_t> counts;
  if (compression == 1) {
    if (!C.Need(int64_t{B->Height()} * 2)) return false;
    counts.resize(static_cast<size_t>(B->Height()));
    for (uint16_t& n : counts) n = static_cast<uint16_t>(C.U16());
  }
  return DecodeChannel(R, C, compression == 1, counts.data(), B, Id, Depth);
}

void ReadResources(TReader& R, TCursor C, TIEBitmap* Bitmap) {
  while (C.Ok && C.Pos < C.End) {
    if (C.Pos & 1) C.Skip(1);
    const uint8_t* sig = C.Take(4);
    if (sig == nullptr || std::memcmp(sig, "8BIM", 4) != 0) return;
    const uint32_t id = C.U16();
    const uint32_t nameLen = C.U8();
    C.Skip(nameLen + ((nameLen + 1) & 1));
    const uint32_t size = C.U32();
    const uint8_t* d = C.Take(size);
    if (d == nullptr || size < 1) return;
    C.Skip(size & 1);
    if (!C.Ok) C.Ok = true, C.Pos = C.End;  // the padding of the last block may be missing
    switch (id) {
      case 1005:
        if (size >= 12) {
          auto fixed = [d](int at) { return static_cast<int32_t>(uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3]); };
          R.IOParams.SetDpiX(fixed(0) / 65536);
          R.IOParams.SetDpiY(fixed(8) / 65536);
        }
        break;
      case 1028: R.IOParams.IPTC_Info()->LoadFromStandardBuffer(d, static_cast<int32_t>(size)); break;
      case 1036:
        if (size > 28) {
          TMemoryStream m;
          m.Write(d + 28, size - 28);
          m.SetPosition(0);
          auto thumb = std::make_unique<TIEBitmap>();
          TIOParamsVals p;
          std::atomic<bool> abort{false};
          TProgressRec pr;
          pr.Aborting = &abort;
          IEDecodeJpeg(&m, nullptr, thumb.get(), p, pr, false, false, false, false, true, false, -1, false);
          if (!abort && thumb->Width() > 0) {
            if (R.IOParams.GetThumbnail() && Bitmap != nullptr) {
              Bitmap->Assign(thumb.get());
              R.ThumbnailUsed = true;
            }
            R.IOParams.SetEXIF_Bitmap(std::move(thumb));
          }
        }
        break;
      case 1039:
        R.IOParams.InputICCProfile()->LoadFromBuffer(d, static_cast<int32_t>(size));
        R.ProfileRead = true;
        break;
      case 1047:
        if (size >= 2) R.TransparentIndex = d[0] << 8 | d[1];
        break;
      case 1060: R.IOParams.SetXMP_Info(AnsiString(reinterpret_cast<const char*>(d), size)); break;
      default: break;
    }
  }
}

// One layer record: its rectangle, channels and attributes.
struct TRecord {
  int32_t Top, Left, Bottom, Right;
  std::vector<std::pair<int, uint32_t>> Channels;  // id, data length
  TIEPSDLayer Layer;
  bool HasMask = false;
  int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
};

bool SizeFits(int64_t W, int64_t H) { return W >= 0 && H >= 0 && W <= kMaxSide && H <= kMaxSide; }

bool ReadRecord(TCursor& C, TRecord& Rec) {
  Rec.Top = C.S32();
  Rec.Left = C.S32();
  Rec.Bottom = C.S32();
  Rec.Right = C.S32();
  const uint32_t n = C.U16();
  if (!C.Ok || n > 56) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const int id = static_cast<int16_t>(C.U16());
    Rec.Channels.emplace_back(id, C.U32());
  }
  const uint8_t* sig = C.Take(4);
  if (sig == nullptr || std::memcmp(sig, "8BIM", 4) != 0) return false;
  C.Skip(4);  // blend mode key
  Rec.Layer.Transparency = static_cast<int32_t>(C.U8());
  Rec.Layer.Cropped = C.U8() == 0;
  Rec.Layer.Visible = (C.U8() & 2) == 0;
  C.Skip(1);
  TCursor extra = C.Sub(C.U32());
  if (!C.Ok) return false;
  // Layer mask data: the rectangle is in its first 16 bytes whatever its
  // length (20, or 36 with the real mask too).
  TCursor mask = extra.Sub(extra.U32());
  if (mask.End - mask.Pos >= 20) {
    Rec.HasMask = true;
    Rec.MaskTop = mask.S32();
    Rec.MaskLeft = mask.S32();
    Rec.MaskBottom = mask.S32();
    Rec.MaskRight = mask.S32();
  }
  extra.Skip(extra.U32());  // blending ranges
  const uint32_t nameLen = extra.U8();
  if (const uint8_t* p = extra.Take(nameLen)) Rec.Layer.Name.assign(reinterpret_cast<const char*>(p), nameLen);
  extra.Skip((4 - (nameLen + 1) % 4) % 4);
  // The additional information blocks are not used.
  if (!extra.Ok) return false;
  if (!SizeFits(int64_t{Rec.Right} - Rec.Left, int64_t{Rec.Bottom} - Rec.Top)) return false;
  if (Rec.HasMask && !SizeFits(int64_t{Rec.MaskRight} - Rec.MaskLeft, int64_t{Rec.MaskBottom} - Rec.MaskTop))
    Rec.HasMask = false;
  return true;
}

// Allocates B for a channel whose data length is Length; false when the size
// is refused or the data cannot make it.
bool AllocateFor(TIEBitmap* B, int64_t W, int64_t H, TIEPixelFormat Format, int Depth, int64_t Length) {
  if (B->Width() == W && B->Height() == H && B->PixelFormat() == Format) return true;
  const int64_t bytes = RowBytes(W, Depth) * H;
  return IECodecDataCanHold(bytes, Length, kPackBitsRatio) && IECodecAllocate(B, W, H, Format);
}

void ReadLayers(TReader& R, TCursor C, bool LoadLayers, std::vector<TIEPSDLayer>& Out) {
  TCursor info = C.Sub(C.U32());
  if (!C.Ok) return;
  const int32_t count = std::abs(static_cast<int16_t>(info.U16()));
  // A single layer is read even when layers are not asked for: its
  // transparency is the image's.
  if (count >= 2 && !LoadLayers) return;
  std::vector<TRecord> records(static_cast<size_t>(std::min<int64_t>(count, (info.End - info.Pos) / 18)));
  size_t good = 0;
  for (TRecord& rec : records) {
    if (!ReadRecord(info, rec)) break;  // the records after it lose their step
    ++good;
  }
  records.resize(good);
  TIECodecProgress progress(R.Progress, std::max<int64_t>(1, count), iecpEveryUnit);
  for (TRecord& rec : records) {
    // The channels' data lie one after another; each is bounded by its length.
    const int64_t w = int64_t{rec.Right} - rec.Left, h = int64_t{rec.Bottom} - rec.Top;
    rec.Layer.PosX = rec.Left;
    rec.Layer.PosY = rec.Top;
    TIEPSDLayer mask;
    mask.IsMask = true;
    mask.Visible = false;
    bool ok = true, masked = false;
    for (const auto& [id, length] : rec.Channels) {
      TCursor data = info.Sub(length);
      if (!data.Ok) {
        ok = false;
        break;
      }
      if (!ok || w == 0 || h == 0) continue;
      if (id == -2) {
        if (!rec.HasMask) continue;
        const int64_t mw = int64_t{rec.MaskRight} - rec.MaskLeft, mh = int64_t{rec.MaskBottom} - rec.MaskTop;
        if (mw == 0 || mh == 0) continue;
        mask.PosX = rec.MaskLeft;
        mask.PosY = rec.MaskTop;
        TReader gray = R;  // a mask is 8-bit grey whatever the document
        gray.AlphaId = -1000;
        ok = AllocateFor(mask.Bitmap.get(), mw, mh, ie8g, 8, length) &&
             ReadChannelData(gray, data, mask.Bitmap.get(), 0, 8);
        masked = ok;
        continue;
      }
      ok = AllocateFor(rec.Layer.Bitmap.get(), w, h, R.Format, R.H.Depth, length) &&
           ReadChannelData(R, data, rec.Layer.Bitmap.get(), id, R.H.Depth);
    }
    // Empty and damaged layers are left out, with their masks.
    if (ok && w > 0 && h > 0 && rec.Layer.Bitmap->Width() == w) {
      if (R.Format == ie8p) rec.Layer.Bitmap->SetPaletteUsed(0);
      Out.push_back(std::move(rec.Layer));
      if (masked) Out.push_back(std::move(mask));
    }
    progress.Advance();
  }
}

void ApplyPalette(TReader& R, TIEBitmap* B) {
  if (B->PixelFormat() != ie8p) return;
  for (int i = 0; i < 256; ++i)
    B->SetPalette(i, TRGB{R.Palette.empty() ? uint8_t(i) : R.Palette[512 + static_cast<size_t>(i)],
                          R.Palette.empty() ? uint8_t(i) : R.Palette[256 + static_cast<size_t>(i)],
                          R.Palette.empty() ? uint8_t(i) : R.Palette[static_cast<size_t>(i)]});
  if (R.TransparentIndex < 0 || R.TransparentIndex > 255) return;
  // An index no pixel has makes no transparency (writers name one in every
  // indexed document).
  bool any = false;
  for (int32_t y = 0; y < B->Height() && !any; ++y) {
    const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
    any = std::find(p, p + B->Width(), static_cast<uint8_t>(R.TransparentIndex)) != p + B->Width();
  }
  if (!any) return;
  TIEBitmap* a = B->AlphaChannel();
  a->SetFull(false);
  for (int32_t y = 0; y < B->Height(); ++y) {
    std::vector<uint8_t> idx(static_cast<const uint8_t*>(B->GetScanLine(y)),
                             static_cast<const uint8_t*>(B->GetScanLine(y)) + B->Width());
    auto* ar = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < B->Width(); ++x) ar[x] = idx[static_cast<size_t>(x)] == R.TransparentIndex ? 0 : 255;
  }
}

void ToRGB(TReader& R, TIEBitmap* B) {
  if (B->PixelFormat() == ie1g || B->PixelFormat() == ie24RGB) return;
  TIOParamsVals& P = R.IOParams;
  if (R.ProfileRead && IEUseColorManagement && P.InputICCProfile()->IsValid() &&
      !P.InputICCProfile()->IsApplied() && P.OutputICCProfile()->IsValid() &&
      P.InputICCProfile()->ConvertBitmap(B, ie24RGB, P.OutputICCProfile()))
    return;
  B->SetPixelFormat(ie24RGB);
}

// The colours of the only layer, when it is the whole picture as it shows
// (at the origin, of the image's size and format, visible, fully opaque)
// into Image; false, Image untouched, otherwise.
bool TakeWholeLayerColours(const std::vector<TIEPSDLayer>& Layers, TIEBitmap& Image) {
  if (Layers.size() != 1) return false;
  const TIEPSDLayer& l = Layers.front();
  TIEBitmap* b = l.Bitmap.get();
  if (l.IsMask || !l.Visible || l.Transparency != 255 || l.PosX != 0 || l.PosY != 0 || b == nullptr ||
      b->Width() != Image.Width() || b->Height() != Image.Height() || b->PixelFormat() != Image.PixelFormat())
    return false;
  const size_t bytes = static_cast<size_t>(Image.Width()) * static_cast<size_t>(IEBitsPerPixel[Image.PixelFormat()] / 8);
  for (int32_t y = 0; y < Image.Height(); ++y) std::memcpy(Image.GetScanLine(y), b->GetScanLine(y), bytes);
  return true;
}

void Decode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool LoadLayers,
            std::vector<TIEPSDLayer>* Layers) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 0);
  const int64_t size = Stream->Size() - Stream->Position();
  if (size < 26) return IECodecFail(Progress, IEReasonCut);
  // A stream in memory is parsed in place; any other is read once into a
  // block that needs no clearing, as every byte of it is written.
  const uint8_t* bytes = nullptr;
  std::unique_ptr<uint8_t[]> owned;
  if (auto* memory = dynamic_cast<plat::TCustomMemoryStream*>(Stream); memory != nullptr && memory->Memory() != nullptr) {
    bytes = static_cast<const uint8_t*>(memory->Memory()) + memory->Position();
    memory->SetPosition(memory->Position() + size);
  } else {
    owned = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    Stream->ReadBuffer(owned.get(), size);
    bytes = owned.get();
  }
  TReader R(IOParams, Progress);
  if (!ParseHeader(bytes, R.H)) return IECodecFail(Progress, IEReasonNotFormat);
  TCursor C{bytes, static_cast<size_t>(size), 26};
  IOParams.SetImageCount(1);
  IECodecSetReadSize(IOParams, R.H.Width, R.H.Height);
  IOParams.SetBitsPerSample(R.H.Depth);
  IOParams.SetSamplesPerPixel(R.H.Channels);
  IOParams.SetDpiX(96);
  IOParams.SetDpiY(96);
  R.Decodable = FormatOf(R.H, R.Format, R.AlphaId);

  TCursor colourData = C.Sub(C.U32());
  if (colourData.End - colourData.Pos == 768) R.Palette.assign(colourData.Data + colourData.Pos, colourData.Data + colourData.End);
  TCursor resources = C.Sub(C.U32());
  if (!C.Ok) return IECodecFail(Progress, IEReasonDamaged);
  ReadResources(R, resources, Bitmap);
  if (Bitmap == nullptr) return;
  if (!R.Decodable) return IECodecFail(Progress, IEReasonUnsupported);

  const uint32_t layerLength = C.U32();
  TCursor layerSection = C.Sub(layerLength);
  if (!C.Ok) return IECodecFail(Progress, IEReasonDamaged);
  std::vector<TIEPSDLayer> read;
  if (Layers != nullptr && !R.ThumbnailUsed && layerLength > 0) ReadLayers(R, layerSection, LoadLayers, read);

  if ((!LoadLayers || read.empty()) && !R.ThumbnailUsed) {
    if (!SizeFits(R.H.Width, R.H.Height) || R.H.Width == 0 || R.H.Height == 0) return IECodecFail(Progress, IEReasonTooLarge);
    const bool compressed = C.U16() == 1;
    const int64_t rows = int64_t{R.H.Channels} * R.H.Height;
    std::vector<uint16_t> counts;
    if (compressed) {
      if (!C.Need(rows * 2)) return IECodecFail(Progress, IEReasonCut);
      counts.resize(static_cast<size_t>(rows));
      for (uint16_t& n : counts) n = static_cast<uint16_t>(C.U16());
    }
    // The bitmap's own content stays until the data are known to be there.
    if (!C.Ok || !IECodecSizeOK(R.H.Width, R.H.Height, IEBitsPerPixel[R.Format] > 0 ? IEBitsPerPixel[R.Format] : 32) ||
        !IECodecDataCanHold(RowBytes(R.H.Width, R.H.Depth) * R.H.Height, int64_t(C.End - C.Pos), kPackBitsRatio))
      return IECodecFail(Progress, IEReasonTooLarge);
    // A bitmap of its own memory is decoded into directly, left as a copy
    // into it would leave it (every byte written or 0, no alpha): one of the
    // document's size and format in memory keeps its block (its pages are
    // already there), another is made anew. A platform bitmap or one of
    // another row alignment takes a copy.
    std::unique_ptr<TIEBitmap> temporary;
    TIEBitmap* target = Bitmap;
    if (Bitmap->Location() == ieTBitmap || Bitmap->EncapsulatedFromTBitmap() || Bitmap->IsAlpha() ||
        Bitmap->BitAlignment() != 32) {
      temporary = std::make_unique<TIEBitmap>();
      target = temporary.get();
    } else if (Bitmap->Location() == ieMemory && !Bitmap->EncapsulatedFromMemory() && R.Format != ie8p &&
               Bitmap->Width() == R.H.Width && Bitmap->Height() == R.H.Height && Bitmap->PixelFormat() == R.Format) {
      Bitmap->RemoveAlphaChannel(false, clWhite);
      Bitmap->SetFull(false);
    } else {
      Bitmap->FreeImage(true);
    }
    if (!IECodecAllocate(target, R.H.Width, R.H.Height, R.Format)) return IECodecFail(Progress, IEReasonTooLarge);
    bool ok = DecodeMergedByRows(R, C, compressed, counts.data(), R.H.Channels, target, R.H.Depth);
    if (!ok) {
      // Damaged data: channel after channel, as far as each goes, into a
      // bitmap emptied again.
      target->FreeImage(true);
      if (!IECodecAllocate(target, R.H.Width, R.H.Height, R.Format)) return IECodecFail(Progress, IEReasonTooLarge);
      ok = true;
      for (int i = 0; i < R.H.Channels && ok; ++i)
        ok = DecodeChannel(R, C, compressed, counts.data() + (compressed ? size_t(i) * size_t(R.H.Height) : 0),
                           target, i, R.H.Depth);
    }
    if (ok && target->HasAlphaChannel() && !target->AlphaChannel()->Full()) {
      // The merged colours are composited over white: the single layer of
      // the whole picture holds them exactly, else they are divided out.
      std::vector<TIEPSDLayer> own;
      if (Layers == nullptr && layerLength > 0) ReadLayers(R, layerSection, false, own);
      if (!TakeWholeLayerColours(Layers != nullptr ? read : own, *target))
        IEPSDEachSampleUnderAlpha(*target, IEPSDFromWhite);
    }
    ApplyPalette(R, target);
    if (!IOParams.IsNativePixelFormat()) ToRGB(R, target);
    if (temporary) Bitmap->Assign(temporary.get());
    if (!ok) IECodecFail(Progress, IEReasonCut);
  }
  for (TIEPSDLayer& l : read) {
    ApplyPalette(R, l.Bitmap.get());
    if (!IOParams.IsNativePixelFormat() && !l.IsMask) ToRGB(R, l.Bitmap.get());
    Layers->push_back(std::move(l));
  }
}

}  // namespace

bool IEDetectPSD(TStream* Stream) {
  uint8_t h[26];
  THeader H;
  return IECodecPeek(Stream, h, 26) && ParseHeader(h, H);
}

void IEDecodePSD(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool LoadLayers, std::vector<TIEPSDLayer>* Layers) {
  IECodecContain(Progress, [&] { Decode(Stream, Bitmap, IOParams, Progress, LoadLayers, Layers); });
}

}  // namespace ie

namespace ie {

void IEInstallPSDCodec() {
  TIEFormatCodec psd;
  // Input/output's hooks pass no layer list: the merged image is read and
  // written.
  psd.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodePSD(Stream, Preview ? nullptr : Bitmap, IOParams, Progress, false, nullptr);
  };
  // Without a view's layers the bitmap is written alone.
  psd.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    IEEncodePSD(Stream, IOParams, Progress, Bitmap, nullptr);
  };
  IESetFormatCodec(ioPSD, psd);
  IESetFormatProbe(iepPSD, IEDetectPSD);
  // With an image view attached, input/output reads and writes its layers.
  TIELayersCodec layered;
  layered.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    bool LoadLayers, std::vector<TIEIOLayer>& Layers) {
    IEDecodePSD(Stream, Bitmap, IOParams, Progress, LoadLayers, &Layers);
  };
  layered.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     const std::vector<TIEIOLayer>& Layers) { IEEncodePSD(Stream, IOParams, Progress, Bitmap, &Layers); };
  IESetLayersCodec(ioPSD, layered);
}

void IERemovePSDCodec() {
  IESetFormatCodec(ioPSD, {});
  IESetLayersCodec(ioPSD, {});
  IESetFormatProbe(iepPSD, {});
}

}  // namespace ie
