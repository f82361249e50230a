// TIEBitmap: the self-describing "TIEBITMAPRAW" block (layer files, undo
// records, the private clipboard format) and the digest of a bitmap's rows.
//
// Layout, little-endian, n palette entries, H rows of R bytes:
//   0   12  "TIEBITMAPRAW"
//   12  4   version (written 0; any version from 0 up reads the same way)
//   16  4   n
//   20  3n  palette entries (blue, green, red)
//   +0  4   Width          +4  4  Height       +8  1  PixelFormat ordinal
//   +9  1   Full           +10 4  PaletteUsed  +14 8  BlackValue (double)
//   +22 8   WhiteValue     +30 16 ChannelOffset[0..3]
//   +46 1   EnableChannelOffset   +47 4 Contrast  +51 4 BitAlignment
//   +55 H x R  rows, row index 0 first, padding included
//   then 1  has-alpha flag; when 1: H x Ra alpha rows and 1 byte alpha Full.
//
// Blocks come from files and from other processes through the clipboard, so
// the reader checks every field and every read: a block that describes no
// image, or claims more bytes than it holds, is refused.
#include <algorithm>
#include <cstring>
#include <limits>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/hashstream.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

namespace ie {

using namespace bitmap_internal;

namespace {

constexpr char kSignature[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int64_t kHeaderFixed = 75;  // header bytes besides the palette
// When the source cannot tell its size, blocks whose rows (or alpha rows)
// would take more than this are refused rather than allocated on trust.
constexpr int64_t kMaxUnsizedImageBytes = int64_t(1) << 28;

// Where the writer puts bytes: a caller's buffer or a stream.
class RawSink {
 public:
  RawSink(void* Buffer, TStream* Stream) : buf_(static_cast<uint8_t*>(Buffer)), stream_(Stream) {}
  void Put(const void* p, int64_t n) {
    if (n <= 0) return;
    if (buf_) {
      std::memcpy(buf_, p, static_cast<size_t>(n));
      buf_ += n;
    } else {
      stream_->WriteBuffer(p, n);
    }
  }
  template <typename T>
  void Value(const T& v) {
    Put(&v, sizeof(T));
  }
  TStream* Stream() const { return buf_ ? nullptr : stream_; }

 private:
  uint8_t* buf_;
  TStream* stream_;
};

// Where the reader takes bytes from: a caller's buffer of known size or a
// stream. Every read is exact or fails.
class RawSource {
 public:
  RawSource(const void* Buffer, int64_t Size, TStream* Stream)
      : buf_(static_cast<const uint8_t*>(Buffer)), left_(Size), stream_(Stream) {}
  bool Get(void* p, int64_t n) {
    if (n < 0) return false;
    if (n == 0) return true;
    if (buf_) {
      if (n > left_) return false;
      std::memcpy(p, buf_, static_cast<size_t>(n));
      buf_ += n;
      left_ -= n;
      return true;
    }
    auto* d = static_cast<uint8_t*>(p);
    int64_t done = 0;
    while (done < n) {
      const int64_t r = stream_->Read(d + done, n - done);
      if (r <= 0) return false;
      done += r;
    }
    return true;
  }
  template <typename T>
  bool Value(T& v) {
    return Get(&v, sizeof(T));
  }
  // Bytes still available, or -1 when the source cannot tell.
  int64_t Remaining() {
    if (buf_) return left_;
    const int64_t size = stream_->Size();
    const int64_t pos = stream_->Position();
    if (size < 0 || pos < 0) return -1;
    return size > pos ? size - pos : 0;
  }

 private:
  const uint8_t* buf_;
  int64_t left_;
  TStream* stream_;
};

}  // namespace

int64_t TIEBitmap::CalcRAWSize() {
  int64_t size = kHeaderFixed + 1 + 3 * static_cast<int64_t>(fRGBPaletteLen) + RowLen() * fHeight;
  if (fAlphaChannel) size += fAlphaChannel->RowLen() * fAlphaChannel->fHeight + 1;
  return size;
}

void TIEBitmap::SaveRAWToBufferOrStream(void* Buffer, TStream* Stream) {
  if (!Buffer && !Stream) return;
  RawSink out(Buffer, Stream);
  const int64_t R = RowLen();
  const int32_t H = fHeight;
  out.Put(kSignature, sizeof(kSignature));
  out.Value(int32_t{0});
  out.Value(int32_t{fRGBPaletteLen});
  if (fRGBPaletteLen > 0) out.Put(fRGBPalette.get(), 3 * static_cast<int64_t>(fRGBPaletteLen));
  out.Value(int32_t{fWidth});
  out.Value(int32_t{H});
  out.Value(static_cast<uint8_t>(fPixelFormat));
  out.Value(static_cast<uint8_t>(fFull ? 1 : 0));
  out.Value(int32_t{fPaletteUsed});
  out.Value(fBlackValue);
  out.Value(fWhiteValue);
  for (int32_t v : fChannelOffset) out.Value(v);
  out.Value(static_cast<uint8_t>(fEnableChannelOffset ? 1 : 0));
  out.Value(int32_t{fContrast});
  out.Value(int32_t{fBitAlignment});

  // Size the stream once for the rows instead of growing it row by row.
  if (TStream* s = out.Stream()) {
    try {
      const int64_t need = s->Position() + R * H;
      if (s->Size() < need) s->SetSize(need);
    } catch (const Exception&) {}
  }
  // Formats without stored pixels (ieVirtual) have no rows to write, however
  // tall the image is.
  if (R > 0) {
    AccessScope scope(this, TIEDataAccess{iedRead});
    for (int32_t r = 0; r < H; ++r) out.Put(GetScanLine(r), R);
  }
  out.Value(static_cast<uint8_t>(fAlphaChannel ? 1 : 0));
  if (fAlphaChannel) {
    TIEBitmap* a = fAlphaChannel.get();
    const int64_t Ra = a->RowLen();
    if (TStream* s = out.Stream()) {
      try {
        s->SetSize(s->Size() + Ra * a->fHeight);
      } catch (const Exception&) {}
    }
    AccessScope scope(a, TIEDataAccess{iedRead});
    for (int32_t r = 0; r < a->fHeight; ++r) out.Put(a->GetScanLine(r), Ra);
    out.Value(static_cast<uint8_t>(a->fFull ? 1 : 0));
  }
}

bool TIEBitmap::LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, TStream* Stream) {
  if (Buffer ? BufferSize < 0 : !Stream) return false;
  RawSource in(Buffer, Buffer ? BufferSize : 0, Stream);

  char sig[12];
  if (!in.Get(sig, sizeof(sig)) || std::memcmp(sig, kSignature, sizeof(sig)) != 0) return false;
  int32_t version = 0;
  if (!in.Value(version) || version < 0) return false;
  int32_t n = 0;
  if (!in.Value(n) || n < 0 || n > 256) return false;
  TRGB palette[256];
  if (!in.Get(palette, 3 * static_cast<int64_t>(n))) return false;

  int32_t W = 0, H = 0, paletteUsed = 0, contrast = 0, align = 0;
  uint8_t pf = 0, full = 0, enableOffsets = 0;
  double black = 0, white = 0;
  int32_t offsets[4] = {};
  if (!in.Value(W) || !in.Value(H) || !in.Value(pf) || !in.Value(full) || !in.Value(paletteUsed) || !in.Value(black) ||
      !in.Value(white) || !in.Get(offsets, sizeof(offsets)) || !in.Value(enableOffsets) || !in.Value(contrast) ||
      !in.Value(align))
    return false;

  // Fields that describe no image leave the bitmap as it was.
  if (W < 0 || H < 0 || pf >= IEPixelFormatCount || align < 8 || align % 8 != 0 || align > 4096) return false;
  const TIEPixelFormat format = static_cast<TIEPixelFormat>(pf);
  const bool empty = W == 0 || H == 0 || format == ienull;
  const int64_t R = empty ? 0 : IEBitmapRowLen(W, IEBitsPerPixel[format], align);
  if (R > 0 && H > std::numeric_limits<int64_t>::max() / 4 / R) return false;
  const int64_t rowBytes = R * H;
  const int64_t remaining = in.Remaining();
  if (remaining >= 0 ? rowBytes + 1 > remaining : rowBytes > kMaxUnsizedImageBytes) return false;

  auto failEmpty = [this] {
    FreeImage(true);
    return false;
  };

  if (align != fBitAlignment) {
    FreeImage(false);
    SetBitAlignment(align);
  }
  if (empty) {
    FreeImage(true);
    fPixelFormat = format;
  } else if (!Allocate(W, H, format) || fPixelFormat != format || fRowLen != R) {
    return failEmpty();
  }
  fFull = full != 0;
  fPaletteUsed = paletteUsed;
  fBlackValue = black;
  fWhiteValue = white;
  for (int i = 0; i < 4; ++i) fChannelOffset[i] = offsets[i];
  fEnableChannelOffset = enableOffsets != 0;
  fContrast = contrast;
  if (n > 0) {
    AllocatePalette(n);
    std::copy_n(palette, n, fRGBPalette.get());
    SyncVclPalette();
  }

  // Formats without stored pixels (ieVirtual) carry no rows to read.
  if (!empty && R > 0) {
    bool rowsRead = true;
    {
      AccessScope scope(this, TIEDataAccess{iedWrite});
      for (int32_t r = 0; r < H && rowsRead; ++r) {
        void* row = GetScanLine(r);
        rowsRead = row && in.Get(row, R);
      }
    }
    if (!rowsRead) return failEmpty();
  }

  uint8_t hasAlpha = 0;
  if (!in.Value(hasAlpha)) return failEmpty();
  if (hasAlpha == 0) {
    fAlphaChannel.reset();
    return true;
  }
  if (fIsAlpha) return failEmpty();  // an alpha channel has no alpha channel of its own
  if (empty) {
    fAlphaChannel.reset();
    uint8_t alphaFull = 0;
    return in.Value(alphaFull) ? true : failEmpty();
  }
  // Check the alpha rows against the bytes left before making room for them.
  auto fits = [&](int64_t rowLen) {
    const int64_t left = in.Remaining();
    if (rowLen <= 0) return true;
    if (left < 0) return H <= kMaxUnsizedImageBytes / rowLen;
    return H <= (left - 1) / rowLen;
  };
  const int64_t expectedRa = fAlphaChannel ? fAlphaChannel->RowLen() : IEBitmapRowLen(W, 8, 32);
  if (!fits(expectedRa)) return failEmpty();
  if (!fAlphaChannel) {
    // Its rows come from the block: no need to fill it first.
    auto fresh = std::make_unique<TIEBitmap>();
    fresh->fIsAlpha = true;
    fresh->fLocation = fLocation == ieTBitmap ? ieMemory : fLocation;
    fresh->fMinFileSize = fMinFileSize;
    fresh->Allocate(W, H, ie8g);
    fAlphaChannel = std::move(fresh);
  }
  TIEBitmap* a = fAlphaChannel.get();
  if (a->IsEmpty() || a->fWidth != W || a->fHeight != H) return failEmpty();
  const int64_t Ra = a->RowLen();
  if (!fits(Ra)) return failEmpty();
  bool rowsRead = true;
  {
    AccessScope scope(a, TIEDataAccess{iedWrite});
    for (int32_t r = 0; r < H && rowsRead; ++r) {
      void* row = a->GetScanLine(r);
      rowsRead = row && in.Get(row, Ra);
    }
  }
  if (!rowsRead) return failEmpty();
  uint8_t alphaFull = 0;
  if (!in.Value(alphaFull)) return failEmpty();
  a->fFull = alphaFull != 0;
  return true;
}

std::string TIEBitmap::GetHash(uint16_t AlgId) {
  TIEHashStream hash(AlgId, false);
  AccessScope scope(this, TIEDataAccess{iedRead});
  const int64_t R = RowLen();
  for (int32_t r = R > 0 ? fHeight - 1 : -1; r >= 0; --r) {
    const void* row = GetRow(r);
    if (row) hash.Write(row, R);
    FreeRow(r);
  }
  if (fPixelFormat == ie8p && fRGBPalette && fRGBPaletteLen > 0)
    hash.Write(fRGBPalette.get(), 3 * static_cast<int64_t>(fRGBPaletteLen));
  return hash.GetHash();
}

}  // namespace ie
