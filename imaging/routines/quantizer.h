// TIEQuantizer: chooses a palette of at most NCol colours for an image and
// then answers, for any colour of that image, the index of its palette entry.
// The palette writers, the image model's conversions to paletted formats and
// the colour reduction of the processor use it: create it once per image,
// map every pixel through GetRGBIndex, free it. The palette written by the
// constructor is the one the indices refer to.
//
// In order of preference the constructor
//   - keeps the exact colours of a 24-bit image (grey or not) that has at
//     most NCol of them, in order of first appearance (rows from the top,
//     columns from the left);
//   - takes a paletted (ie8p) source's palette, or a grey ramp from black to
//     white (both included) for grey and non-24-bit sources;
//   - otherwise runs one of two quantizers, chosen by IEQuantizerMethod: a
//     Kohonen self-organising network learning from a subsample of the
//     pixels, or a box splitter over a 32 x 32 x 32 colour histogram that
//     splits the box of largest variance where its halves separate best.
//
// The quantizer keeps a reference to the source (not owned) and reads it only
// in the constructor. Its lookup state is read-only afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// Which quantizer runs when an image has more colours than asked for:
// -1 automatic (box splitting below 128 colours, the network from 128 up),
// 0 the network, 1 box splitting; any other value the network. Box splitting
// serves at most 256 colours; above that the network runs whatever this says.
extern int32_t IEQuantizerMethod;
// Sampling of the network: -1 automatic (every pixel below 2000 pixels, then
// one pixel in up to 30 as the image grows); 0..100 a quality, higher values
// learning from more pixels.
extern int32_t IEQuantizerQuality;

namespace detail {
class TIENeuralQuantizer;
class TIEBoxQuantizer;
}  // namespace detail

class TIEQuantizer : public TObject {
 public:
  // Analyses SrcBitmap and writes the palette into ColorMap, which must hold
  // at least NCol entries (EInvalidArgument otherwise, and for NCol < 1).
  // Entries the chosen method does not produce are left as they were.
  TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol);
  ~TIEQuantizer() override;
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index of cl:
  //   - an ie8p source: the first palette entry equal to cl, the palette
  //     length when none is;
  //   - an exact palette: the position of cl among the image's colours, -1
  //     for a colour the image does not have;
  //   - a grey source: the nearest entry of the ramp from black to white,
  //     Round(cl.r x (NCol - 1) / 255) (red only);
  //   - the network's or the box map's answer;
  //   - 0 otherwise.
  int32_t GetRGBIndex(const TRGB& cl) const;

  // The source's IsGrayScale when the quantizer was made (the palette writers
  // read it to write grey images as such). A 24-bit grey source of at most
  // NCol levels has an exact palette all the same: its index is no level.
  bool GrayScale() const { return fGrayScale; }

 private:
  // The exact palette of a 24-bit source of at most fNCol colours (false,
  // nothing kept, when it has more).
  bool KeepExactColours(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap);
  int32_t fMethod = 0;  // 0 network, 1 box splitting (with fQT set)
  std::unique_ptr<detail::TIENeuralQuantizer> fNeural;
  std::unique_ptr<detail::TIEBoxQuantizer> fBoxes;
  bool fQT = false;  // one of the two quantizers is in use
  bool fGrayScale = false;
  // The exact palette: the image's colours in order of first appearance, and
  // their positions by colour.
  bool fHasSQ = false;
  std::vector<TRGB> fSQ;
  std::unordered_map<uint32_t, int32_t> fSQIndex;
  int32_t fNCol = 0;
  TIEBitmap* fSrcBmp = nullptr;
  // The palette of an ie8p source, with the first position of each colour.
  bool fPaletted = false;
  std::vector<TRGB> fSrcPalette;
  std::unordered_map<uint32_t, int32_t> fSrcPaletteIndex;
};

namespace detail {

// The network quantizer (exposed for tests through TIEQuantizer only).
class TIENeuralQuantizer {
 public:
  // Learns from Src (24-bit) with n neurons and the given quality (-1
  // automatic), and writes n entries into ColorMap.
  TIENeuralQuantizer(TIEBitmap* Src, int32_t n, int32_t Quality, std::span<TRGB> ColorMap);
  int32_t Search(int32_t b, int32_t g, int32_t r) const;
  // The sampling factor the network would use for P pixels at Quality.
  static int32_t SamplingFactor(int64_t P, int32_t Quality);

 private:
  int32_t Contest(int32_t b, int32_t g, int32_t r);
  void AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r);
  void AlterNeigh(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r);
  void Learn(TIEBitmap* Src, int32_t samplefac);
  void UnbiasAndBuildIndex(std::span<TRGB> ColorMap);

  int32_t fNetSize = 0;
  std::vector<int32_t> fNetwork;  // four values per neuron: blue, green, red, index
  int32_t fNetIndex[256] = {};
  std::vector<int32_t> fBias;
  std::vector<int32_t> fFreq;
  std::vector<int32_t> fRadPower;
};

// The box-splitting quantizer.
class TIEBoxQuantizer {
 public:
  // Splits the histogram of Src (24-bit) into at most NCol (<= 256) boxes and
  // writes one entry per box into ColorMap.
  TIEBoxQuantizer(TIEBitmap* Src, int32_t NCol, std::span<TRGB> ColorMap);
  int32_t Lookup(const TRGB& cl) const {
    return fInverse[(static_cast<int32_t>(cl.r >> 3) << 10) | (static_cast<int32_t>(cl.g >> 3) << 5) | (cl.b >> 3)];
  }
  int32_t BoxCount() const { return fBoxCount; }

  struct Box {
    double score = 0;
    double mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int32_t lo[3] = {0, 0, 0};     // inclusive
    int32_t hi[3] = {32, 32, 32};  // exclusive
  };

 private:
  void Stats(Box& box) const;
  bool SplitChannel(const Box& box, int32_t c, Box& lower, Box& upper) const;
  bool Split(int32_t index);

  std::vector<int64_t> fHist;  // 32768 cells, (r5 << 10) | (g5 << 5) | b5
  std::vector<Box> fBoxes;
  std::vector<uint8_t> fInverse;
  int64_t fN = 0;
  int32_t fBoxCount = 0;
};

}  // namespace detail

}  // namespace ie
