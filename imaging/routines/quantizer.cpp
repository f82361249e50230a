// TIEQuantizer: the source analysis (palette, grey ramp, exact colours) and
// the choice between the two quantizers (quantizer_neural.cpp,
// quantizer_boxes.cpp).
#include "imaging/routines/quantizer.h"

#include <algorithm>

#include "imaging/model/bitmapaccess.h"
#include "platform/core/exceptions.h"

namespace ie {

int32_t IEQuantizerMethod = -1;
int32_t IEQuantizerQuality = -1;

namespace {

uint32_t ColorKey(const TRGB& c) {
  return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b;
}

}  // namespace

TIEQuantizer::TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol) {
  if (!SrcBitmap) throw EInvalidArgument("TIEQuantizer: no source bitmap");
  if (NCol < 1) throw EInvalidArgument("TIEQuantizer: at least one colour is needed");
  if (static_cast<int64_t>(ColorMap.size()) < NCol)
    throw EInvalidArgument("TIEQuantizer: the colour map is shorter than the number of colours");

  fSrcBmp = SrcBitmap;
  fNCol = NCol;
  AccessScope access(SrcBitmap, TIEDataAccess{iedRead});
  fGrayScale = SrcBitmap->IsGrayScale();
  const TIEPixelFormat pf = SrcBitmap->PixelFormat();

  // A 24-bit picture (grey or not) keeps its colours when there are few
  // enough of them.
  if (pf == ie24RGB && KeepExactColours(SrcBitmap, ColorMap)) return;

  if (fGrayScale || pf != ie24RGB) {
    if (pf == ie8p) {
      // The palette itself; GetRGBIndex answers by the same palette.
      fPaletted = true;
      const int32_t len = std::max(0, SrcBitmap->PaletteLength());
      fSrcPalette.resize(static_cast<size_t>(len));
      for (int32_t i = 0; i < len; ++i) {
        fSrcPalette[static_cast<size_t>(i)] = SrcBitmap->GetPalette(i);
        fSrcPaletteIndex.emplace(ColorKey(fSrcPalette[static_cast<size_t>(i)]), i);
      }
      const int32_t n = std::min(NCol, len);
      for (int32_t i = 0; i < n; ++i) ColorMap[static_cast<size_t>(i)] = fSrcPalette[static_cast<size_t>(i)];
    } else {
      // A ramp from black to white, both ends included (GetRGBIndex gives
      // the nearest entry).
      for (int32_t i = 0; i < NCol; ++i) {
        const auto v = static_cast<uint8_t>(NCol == 1 ? 0 : (255 * i + (NCol - 1) / 2) / (NCol - 1));
        ColorMap[static_cast<size_t>(i)] = TRGB{v, v, v};
      }
    }
    return;
  }

  // Too many colours: one of the quantizers. Box splitting holds 256 boxes,
  // so more colours always go to the network.
  if (IEQuantizerMethod == -1)
    fMethod = NCol < 128 ? 1 : 0;
  else if (IEQuantizerMethod == 1)
    fMethod = 1;
  else
    fMethod = 0;
  if (NCol > 256) fMethod = 0;
  if (fMethod == 0)
    fNeural = std::make_unique<detail::TIENeuralQuantizer>(SrcBitmap, NCol, IEQuantizerQuality, ColorMap);
  else
    fBoxes = std::make_unique<detail::TIEBoxQuantizer>(SrcBitmap, NCol, ColorMap);
  fQT = true;
}

bool TIEQuantizer::KeepExactColours(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap) {
  std::vector<TRGB> found;
  std::unordered_map<uint32_t, int32_t> index;
  const int32_t w = SrcBitmap->Width(), h = SrcBitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const TRGB*>(SrcBitmap->GetScanLine(y));
    if (!row) continue;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t key = ColorKey(row[x]);
      if (index.count(key)) continue;
      if (static_cast<int32_t>(found.size()) >= fNCol) return false;
      index.emplace(key, static_cast<int32_t>(found.size()));
      found.push_back(row[x]);
    }
  }
  std::copy(found.begin(), found.end(), ColorMap.begin());
  fSQ = std::move(found);
  fSQIndex = std::move(index);
  fHasSQ = true;
  return true;
}

TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::GetRGBIndex(const TRGB& cl) const {
  if (fHasSQ) {
    const auto it = fSQIndex.find(ColorKey(cl));
    return it == fSQIndex.end() ? -1 : it->second;
  }
  // A paletted source answers by the palette it gave, grey or not.
  if (fPaletted) {
    const auto it = fSrcPaletteIndex.find(ColorKey(cl));
    return it == fSrcPaletteIndex.end() ? static_cast<int32_t>(fSrcPalette.size()) : it->second;
  }
  if (fGrayScale) return (cl.r * (fNCol - 1) + 127) / 255;
  if (fQT) {
    if (fMethod == 0 && fNeural) return fNeural->Search(cl.b, cl.g, cl.r);
    if (fMethod == 1 && fBoxes) return fBoxes->Lookup(cl);
    return 0;
  }
  return 0;
}

}  // namespace ie
