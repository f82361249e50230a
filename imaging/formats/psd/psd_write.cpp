#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/psd/psd_p.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/xmppacket.h"

namespace ie {

namespace {

// The document is built in memory (lengths patched as the sections close)
// and written in one piece at the stream's position.
struct TOut {
  std::vector<uint8_t> B;
  void U8(uint32_t v) { B.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    B.insert(B.end(), b, b + n);
  }
  void Str(const char* s) { Bytes(s, std::strlen(s)); }
  size_t Mark(int Width) {
    const size_t at = B.size();
    for (int i = 0; i < Width; ++i) U8(0);
    return at;
  }
  void Patch32(size_t At, uint32_t v) {
    for (int i = 0; i < 4; ++i) B[At + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  void Patch16(size_t At, uint32_t v) {
    B[At] = static_cast<uint8_t>(v >> 8);
    B[At + 1] = static_cast<uint8_t>(v);
  }
  // A 4-byte length at At covering what follows it.
  void Close(size_t At) { Patch32(At, static_cast<uint32_t>(B.size() - At - 4)); }
};

// The mode of a pixel format, and the formats written for it.
bool ModeOf(TIEPixelFormat F, int& Mode) {
  switch (F) {
    case ie1g: Mode = 0; return true;
    case ie8g:
    case ie16g: Mode = 1; return true;
    case ie8p: Mode = 2; return true;
    case ie24RGB:
    case ie48RGB: Mode = 3; return true;
    case ieCMYK: Mode = 4; return true;
    case ieCIELab: Mode = 9; return true;
    default: return false;
  }
}
int ColourChannels(TIEPixelFormat F) {
  switch (F) {
    case ie24RGB:
    case ie48RGB:
    case ieCIELab: return 3;
    case ieCMYK: return 4;
    default: return 1;
  }
}
int DepthOf(TIEPixelFormat F) { return F == ie1g ? 1 : (F == ie16g || F == ie48RGB) ? 16 : 8; }

// PackBits: runs of 4 or more equal bytes (at most 128) become run packets,
// the rest literal packets of at most 128 bytes.
void PackBits(const uint8_t* Row, size_t N, TOut& O) {
  size_t i = 0, lit = 0;  // the pending literal packet starts at i - lit
  auto flush = [&] {
    if (lit == 0) return;
    O.U8(static_cast<uint32_t>(lit - 1));
    O.Bytes(Row + i - lit, lit);
    lit = 0;
  };
  while (i < N) {
    size_t run = 1;
    while (i + run < N && run < 128 && Row[i + run] == Row[i]) ++run;
    if (run >= 4) {
      flush();
      O.U8(static_cast<uint32_t>(257 - run));  // 1 - run as a byte
      O.U8(Row[i]);
      i += run;
    } else {
      ++i;
      if (++lit == 128) flush();
    }
  }
  flush();
}

// The file bytes of channel C (-1 alpha, 0.. colour) of row y.
void ChannelRow(TIEBitmap* B, int C, int32_t y, std::vector<uint8_t>& Row) {
  const int32_t w = B->Width();
  const TIEPixelFormat f = B->PixelFormat();
  const int depth = DepthOf(f);
  Row.assign(static_cast<size_t>((int64_t{w} * depth + 7) / 8), 0);
  if (C < 0) {
    const auto* a = static_cast<const uint8_t*>(B->AlphaChannel()->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      if (depth == 16) {
        Row[2 * static_cast<size_t>(x)] = Row[2 * static_cast<size_t>(x) + 1] = a[x];  // x 257
      } else {
        Row[static_cast<size_t>(x)] = a[x];
      }
    }
    return;
  }
  const auto* p = static_cast<const uint8_t*>(B->GetScanLine(y));
  const int n = ColourChannels(f);
  for (int32_t x = 0; x < w; ++x) {
    const size_t o = static_cast<size_t>(x);
    switch (f) {
      case ie1g: break;
      case ie24RGB: Row[o] = p[3 * x + 2 - C]; break;
      case ie16g:
      case ie48RGB: {
        const uint16_t v = reinterpret_cast<const uint16_t*>(p)[int64_t{x} * n + C];
        Row[2 * o] = static_cast<uint8_t>(v >> 8);
        Row[2 * o + 1] = static_cast<uint8_t>(v);
        break;
      }
      case ieCIELab: Row[o] = static_cast<uint8_t>(p[3 * x + C] + (C == 0 ? 0 : 128)); break;
      default: Row[o] = p[int64_t{x} * n + C]; break;
    }
  }
  if (f == ie1g)
    for (size_t i = 0; i < Row.size(); ++i) Row[i] = static_cast<uint8_t>(~p[i]);
}

// One layer channel: compression 1, the row table, the rows; answers its
// length for the record.
uint32_t LayerChannel(TIEBitmap* B, int C, TOut& O) {
  const size_t start = O.B.size();
  O.U16(1);
  const size_t table = O.Mark(2 * B->Height());
  std::vector<uint8_t> row;
  for (int32_t y = 0; y < B->Height(); ++y) {
    ChannelRow(B, C, y, row);
    const size_t at = O.B.size();
    PackBits(row.data(), row.size(), O);
    O.Patch16(table + 2 * static_cast<size_t>(y), static_cast<uint32_t>(O.B.size() - at));
  }
  return static_cast<uint32_t>(O.B.size() - start);
}

void Resource(TOut& O, uint32_t Id, const void* Data, size_t Size) {
  if (O.B.size() & 1) O.U8(0);
  O.Str("8BIM");
  O.U16(Id);
  O.U16(0);  // empty name
  O.U32(static_cast<uint32_t>(Size));
  O.Bytes(Data, Size);
}

// TransparentIndex: the value of resource 1047, or -1 for none.
void Resources(TOut& O, TIEBitmap* B, TIOParamsVals& P, int32_t TransparentIndex) {
  const size_t len = O.Mark(4);
  uint8_t res[16];
  TOut r;
  r.U32(static_cast<uint32_t>(P.DpiX()) << 16), r.U16(1), r.U16(1);
  r.U32(static_cast<uint32_t>(P.DpiY()) << 16), r.U16(1), r.U16(1);
  std::memcpy(res, r.B.data(), 16);
  Resource(O, 1005, res, 16);
  if (TransparentIndex >= 0) {
    const uint8_t idx[2] = {static_cast<uint8_t>(TransparentIndex >> 8), static_cast<uint8_t>(TransparentIndex)};
    Resource(O, 1047, idx, 2);
  }
  // The other image resources of the picture read (a TIFF page's block, a
  // JPEG's Photoshop block: copyright flag, URL, print settings ...) as they
  // were, but for those this writer makes itself; the IPTC records go with
  // them, their digest brought up to date.
  TIEBitmap* thumb = P.EXIF_Bitmap();
  const bool ownThumbnail = thumb != nullptr && thumb->Width() > 0 && thumb->Height() > 0;
  std::vector<uint8_t> kept = P.TIFF_ImageResources();
  if (kept.empty() && P.JPEG_MarkerList() != nullptr) {
    const std::vector<uint8_t> block = IEPhotoshopBlockOfMarkers(*P.JPEG_MarkerList());
    if (block.size() > 14) kept.assign(block.begin() + 14, block.end());
  }
  std::vector<uint16_t> own = {1005, 1028, 1039, 1047, 1060};
  if (ownThumbnail) own.push_back(1036);
  kept = IEImageResourcesExcept(kept, own);
  if (!kept.empty()) {
    kept.insert(kept.begin(), {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0});
    const std::vector<uint8_t> block = IEPhotoshopBlockWithIPTC(kept.data(), std::ssize(kept), *P.IPTC_Info());
    if (O.B.size() & 1) O.U8(0);
    if (block.size() > 14) O.Bytes(block.data() + 14, block.size() - 14);
  } else if (P.IPTC_Info()->Count() > 0) {
    std::unique_ptr<uint8_t[]> buf;
    int32_t n = 0;
    P.IPTC_Info()->SaveToStandardBuffer(buf, n, false);
    if (n > 0) Resource(O, 1028, buf.get(), static_cast<size_t>(n));
  }
  if (P.HasInputICCProfile() && P.InputICCProfile()->RawLength() > 0)
    Resource(O, 1039, P.InputICCProfile()->Raw(), static_cast<size_t>(P.InputICCProfile()->RawLength()));
  if (ownThumbnail) {
    TMemoryStream jpeg;
    TIOParamsVals jp;
    std::atomic<bool> abort{false};
    TProgressRec pr;
    pr.Aborting = &abort;
    IEEncodeJpeg(&jpeg, thumb, jp, pr);
    if (!abort) {
      const uint32_t w = static_cast<uint32_t>(thumb->Width()), h = static_cast<uint32_t>(thumb->Height());
      TOut t;
      t.U32(1), t.U32(w), t.U32(h), t.U32(w * 3), t.U32(w * h * 3), t.U32(static_cast<uint32_t>(jpeg.Size()));
      t.U16(24), t.U16(1);
      t.Bytes(jpeg.Memory(), static_cast<size_t>(jpeg.Size()));
      Resource(O, 1036, t.B.data(), t.B.size());
    }
  }
  // The packet in one piece, with the extended packet of a JPEG read.
  const std::string xmp =
      P.JPEG_MarkerList() != nullptr ? IEXMPMergedFromMarkers(P.XMP_Info(), *P.JPEG_MarkerList()) : P.XMP_Info();
  if (!xmp.empty()) Resource(O, 1060, xmp.data(), xmp.size());
  if (O.B.size() & 1) O.U8(0);
  O.Close(len);
}

// A layer ready to be written: its bitmap in the document's format with an
// alpha channel, and the mask after it (8-bit grey) when there is one.
struct TPrepared {
  const TIEPSDLayer* Layer;
  std::unique_ptr<TIEBitmap> Bitmap;
  const TIEPSDLayer* Mask = nullptr;
  std::unique_ptr<TIEBitmap> MaskBitmap;
};

// A private copy of B in Format, alpha channel included.
std::unique_ptr<TIEBitmap> CopyAs(TIEBitmap* B, TIEPixelFormat Format) {
  if (B->PixelFormat() != Format) return IECodecConvertedCopy(B, Format);
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(B);
  return copy;
}

}  // namespace

void IEEncodePSD(TStream* Stream, TIOParamsVals& IOParams, TProgressRec& Progress, TIEBitmap* Bitmap,
                 const std::vector<TIEPSDLayer>* Layers) {
  int mode = 0;
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* merged = Bitmap;
  // 32-bit colour goes out as 24-bit colour and alpha, float grey as 16-bit
  // grey (the depths the format is written in).
  if (Bitmap != nullptr && (Bitmap->PixelFormat() == ie32RGB || Bitmap->PixelFormat() == ie32f)) {
    converted = IECodecConvertedCopy(Bitmap, Bitmap->PixelFormat() == ie32f ? ie16g : ie24RGB);
    merged = converted.get();
  }
  // The format's documents are at most 30,000 pixels a side.
  if (!IECodecWritable(Progress, merged, "A PSD document", 30000, 30000)) return;
  if (!ModeOf(merged->PixelFormat(), mode))
    return IECodecFail(Progress, "This kind of picture is not written as PSD");
  const TIEPixelFormat format = merged->PixelFormat();
  const int depth = DepthOf(format), channels = ColourChannels(format);

  // Transparency of a grey, colour or CMYK picture goes with the merged
  // image as one more channel, which a negative layer count marks as its
  // transparency for other readers; a picture written without layers gets
  // one for that, the picture itself with its transparency (an indexed
  // picture names its transparent index instead; bitmap mode has none).
  const bool mergedAlpha =
      format != ie8p && format != ie1g && merged->HasAlphaChannel() && !merged->AlphaChannel()->Full();
  TIEPSDLayer whole;
  whole.Name = "Layer 0";

  // Copies of the layers: the caller's stay as they are.
  std::vector<TPrepared> layers;
  if (Layers == nullptr && mergedAlpha) layers.push_back(TPrepared{&whole, CopyAs(merged, format), nullptr, nullptr});
  if (Layers != nullptr)
    for (size_t i = 0; i < Layers->size(); ++i) {
      const TIEPSDLayer& l = (*Layers)[i];
      if (l.IsMask) continue;
      if (l.Bitmap == nullptr || l.Bitmap->Width() <= 0 || l.Bitmap->Height() <= 0) continue;
      TPrepared p{&l, CopyAs(l.Bitmap.get(), format), nullptr, nullptr};
      if (!p.Bitmap || p.Bitmap->Width() != l.Bitmap->Width())
        return IECodecFail(Progress, "Layer " + std::to_string(i) + " cannot be converted to the document's kind: " +
                                         IEReasonNoMemory);
      if (!p.Bitmap->HasAlphaChannel()) p.Bitmap->AlphaChannel();  // opaque
      if (i + 1 < Layers->size() && (*Layers)[i + 1].IsMask && (*Layers)[i + 1].Bitmap != nullptr &&
          (*Layers)[i + 1].Bitmap->Width() > 0) {
        p.Mask = &(*Layers)[i + 1];
        p.MaskBitmap = CopyAs(p.Mask->Bitmap.get(), ie8g);
        if (!p.MaskBitmap || p.MaskBitmap->Width() <= 0)
          return IECodecFail(Progress, "The mask of layer " + std::to_string(i) + " cannot be converted: " +
                                           IEReasonNoMemory);
      }
      layers.push_back(std::move(p));
    }

  // An indexed image always names its transparency index (resource 1047).
  // Transparent pixels take that index, so it must be one no opaque pixel
  // uses: 255 when it is free, else the highest free index. An opaque image
  // whose pixels use all 256 indices names 65535, which no pixel has; a
  // transparent one then gives index 255 to transparency and its opaque
  // pixels of index 255 take the nearest other palette colour.
  int32_t transparentIndex = -1;
  if (format == ie8p) {
    TIEBitmap* alpha = merged->HasAlphaChannel() && !merged->AlphaChannel()->Full() ? merged->AlphaChannel() : nullptr;
    bool used[256] = {};
    bool anyTransparent = false;
    for (int32_t y = 0; y < merged->Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(merged->GetScanLine(y));
      const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y)) : nullptr;
      for (int32_t x = 0; x < merged->Width(); ++x)
        if (a && a[x] == 0)
          anyTransparent = true;
        else
          used[p[x]] = true;
    }
    for (int32_t i = 255; i >= 0 && transparentIndex < 0; --i)
      if (!used[i]) transparentIndex = i;
    if (anyTransparent) {
      if (!converted) {
        converted = std::make_unique<TIEBitmap>();
        converted->Assign(merged);
        merged = converted.get();
        alpha = merged->AlphaChannel();
      }
      // Every index is taken by opaque pixels: 255 goes to transparency.
      int32_t moved = -1;
      if (transparentIndex < 0) {
        transparentIndex = 255;
        auto entry = [&](int32_t i) { return i < merged->PaletteLength() ? merged->GetPalette(i) : TRGB{}; };
        const TRGB c = entry(255);
        int64_t best = -1;
        for (int32_t i = 0; i < 255; ++i) {
          const TRGB o = entry(i);
          const int64_t d = int64_t{c.r - o.r} * (c.r - o.r) + int64_t{c.g - o.g} * (c.g - o.g) +
                            int64_t{c.b - o.b} * (c.b - o.b);
          if (best < 0 || d < best) best = d, moved = i;
        }
      }
      for (int32_t y = 0; y < merged->Height(); ++y) {
        const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
        auto* p = static_cast<uint8_t*>(merged->GetScanLine(y));
        for (int32_t x = 0; x < merged->Width(); ++x)
          if (a[x] == 0)
            p[x] = static_cast<uint8_t>(transparentIndex);
          else if (p[x] == 255 && moved >= 0)
            p[x] = static_cast<uint8_t>(moved);
      }
    } else if (transparentIndex < 0) {
      transparentIndex = 0xFFFF;
    }
  }

  // The merged colours composited over white (the layers keep them exact).
  if (mergedAlpha) {
    if (!converted) {
      converted = std::make_unique<TIEBitmap>();
      converted->Assign(merged);
      merged = converted.get();
    }
    IEPSDEachSampleUnderAlpha(*merged, IEPSDOverWhite);
  }

  const int mergedChannels = channels + (mergedAlpha ? 1 : 0);

  TOut O;
  O.Str("8BPS");
  O.U16(1);
  O.Mark(6);
  O.U16(static_cast<uint32_t>(mergedChannels));
  O.U32(static_cast<uint32_t>(merged->Height()));
  O.U32(static_cast<uint32_t>(merged->Width()));
  O.U16(static_cast<uint32_t>(depth));
  O.U16(static_cast<uint32_t>(mode));
  if (format == ie8p) {
    O.U32(768);
    for (int plane = 0; plane < 3; ++plane)
      for (int i = 0; i < 256; ++i) {
        const TRGB c = i < merged->PaletteLength() ? merged->GetPalette(i) : TRGB{};
        O.U8(plane == 0 ? c.r : plane == 1 ? c.g : c.b);
      }
  } else {
    O.U32(0);
  }
  Resources(O, merged, IOParams, transparentIndex);

  const size_t section = O.Mark(4);
  if (!layers.empty()) {
    const size_t info = O.Mark(4);
    // A negative count says that the merged image's extra channel is its
    // transparency.
    const auto count = static_cast<int16_t>(layers.size());
    O.U16(static_cast<uint16_t>(mergedAlpha ? -count : count));
    std::vector<std::vector<size_t>> lengthAt(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
      const TPrepared& p = layers[i];
      TIEBitmap* b = p.Bitmap.get();
      O.U32(static_cast<uint32_t>(p.Layer->PosY));
      O.U32(static_cast<uint32_t>(p.Layer->PosX));
      O.U32(static_cast<uint32_t>(p.Layer->PosY + b->Height()));
      O.U32(static_cast<uint32_t>(p.Layer->PosX + b->Width()));
      O.U16(static_cast<uint32_t>(channels + 1 + (p.Mask ? 1 : 0)));
      auto entry = [&](int id) {
        O.U16(static_cast<uint16_t>(id));
        lengthAt[i].push_back(O.Mark(4));
      };
      entry(-1);
      for (int c = 0; c < channels; ++c) entry(c);
      if (p.Mask) entry(-2);
      O.Str("8BIMnorm");
      O.U8(static_cast<uint32_t>(std::clamp(p.Layer->Transparency, 0, 255)));
      O.U8(0);
      O.U8(p.Layer->Visible ? 0 : 2);
      O.U8(0);
      const size_t extra = O.Mark(4);
      if (p.Mask) {
        O.U32(20);
        O.U32(static_cast<uint32_t>(p.Mask->PosY));
        O.U32(static_cast<uint32_t>(p.Mask->PosX));
        O.U32(static_cast<uint32_t>(p.Mask->PosY + p.MaskBitmap->Height()));
        O.U32(static_cast<uint32_t>(p.Mask->PosX + p.MaskBitmap->Width()));
        O.U32(0);
      } else {
        O.U32(0);
      }
      O.U32(0);  // blending ranges
      // The length byte holds at most 255 characters.
      const size_t n = std::min<size_t>(p.Layer->Name.size(), 255);
      O.U8(static_cast<uint32_t>(n));
      O.Bytes(p.Layer->Name.data(), n);
      while ((O.B.size() - extra - 4) % 4 != 0) O.U8(0);
      O.Close(extra);
    }
    TIECodecProgress progress(Progress, static_cast<int64_t>(layers.size()), iecpEveryUnit);
    for (size_t i = 0; i < layers.size(); ++i) {
      TPrepared& p = layers[i];
      size_t k = 0;
      O.Patch32(lengthAt[i][k++], LayerChannel(p.Bitmap.get(), -1, O));
      for (int c = 0; c < channels; ++c) O.Patch32(lengthAt[i][k++], LayerChannel(p.Bitmap.get(), c, O));
      if (p.Mask) O.Patch32(lengthAt[i][k++], LayerChannel(p.MaskBitmap.get(), 0, O));
      progress.Advance();
    }
    O.Close(info);
    O.U32(0);  // global layer mask info
  }
  O.Close(section);

  // Merged image: PackBits, one row table for every channel.
  O.U16(1);
  const int32_t h = merged->Height();
  const size_t table = O.Mark(2 * static_cast<size_t>(mergedChannels) * static_cast<size_t>(h));
  std::vector<uint8_t> row;
  for (int c = 0; c < mergedChannels; ++c)
    for (int32_t y = 0; y < h; ++y) {
      ChannelRow(merged, c < channels ? c : -1, y, row);
      const size_t at = O.B.size();
      PackBits(row.data(), row.size(), O);
      O.Patch16(table + 2 * (static_cast<size_t>(c) * static_cast<size_t>(h) + static_cast<size_t>(y)),
                static_cast<uint32_t>(O.B.size() - at));
    }
  Stream->WriteBuffer(O.B.data(), static_cast<int64_t>(O.B.size()));
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(depth);
  IOParams.SetSamplesPerPixel(mergedChannels);
}

}  // namespace ie
