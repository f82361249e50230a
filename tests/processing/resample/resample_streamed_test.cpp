// The kernel resampler fed row by row (TIEStreamedResample): the target's
// bytes are those of resampling the whole source, and only a ring of rows
// of the target's width is held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/routines/resample.h"
#include "imaging/routines/resample_internal_p.h"
#include "tests/processing/resample/resample_test_util.h"
#include "tests/support/heappeak.h"

namespace ie {
namespace {

using namespace resample_test;

// Src fed row by row into a new target of W x H.
std::unique_ptr<TIEBitmap> Streamed(TIEBitmap* Src, int32_t W, int32_t H, TResampleFilter Filter) {
  auto out = MakeBitmap(W, H, ie24RGB);
  TIEStreamedResample s(Src->Width(), Src->Height(), out.get(), Filter);
  for (int32_t y = 0; y < Src->Height(); ++y) {
    EXPECT_FALSE(s.Done()) << "done before source row " << y;
    s.Put(static_cast<const uint8_t*>(Src->GetScanLine(y)));
  }
  EXPECT_TRUE(s.Done());
  return out;
}

// Shrinking (by about the factors of a photo opened for the view, to an
// extreme one whose windows pass 512 rows), enlarging, one axis of each,
// the same size, odd sizes and a one-pixel source, with the vector routes
// and without: the bytes of IEResampleBitmap.
TEST(ResampleStreamed, GivesTheBytesOfTheWholeResampling) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  const Case cases[] = {{400, 300, 170, 128}, {401, 299, 128, 96}, {250, 188, 160, 120}, {97, 61, 40, 30},
                        {40, 30, 97, 61},     {120, 90, 60, 135},  {64, 48, 64, 48},     {1, 1, 7, 5},
                        {2, 1, 5, 3},         {33, 1400, 9, 2},    {3, 7, 3, 2}};
  for (const bool simd : {true, false}) {
    resample_detail::ResampleSetSimdEnabled(simd);
    for (const Case& c : cases)
      for (const TResampleFilter f : {rfLanczos3, rfTriangle, rfMitchell}) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh) + " filter " + std::to_string(int(f)) + (simd ? " simd" : " plain"));
        auto src = Random24(c.sw, c.sh, static_cast<uint32_t>(c.sw * 31 + c.sh));
        auto whole = MakeBitmap(c.dw, c.dh, ie24RGB);
        IEResampleBitmap(src.get(), whole.get(), f);
        auto streamed = Streamed(src.get(), c.dw, c.dh, f);
        EXPECT_EQ(Bytes(streamed.get()), Bytes(whole.get()));
      }
  }
  resample_detail::ResampleSetSimdEnabled(true);
}

// What it holds is a few rows of the target's width, not the source's size:
// a 2000 x 1500 source (9 MB) fitted to 320 x 240 takes well under a tenth
// of the source's bytes besides the target.
TEST(ResampleStreamed, HoldsARingOfRowsNotThePicture) {
  std::vector<uint8_t> row(3 * 2000);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
  auto out = MakeBitmap(320, 240, ie24RGB);
  const int64_t peak = testsupport::PeakHeapDuring([&] {
    TIEStreamedResample s(2000, 1500, out.get(), rfLanczos3);
    for (int32_t y = 0; y < 1500; ++y) s.Put(row.data());
    EXPECT_TRUE(s.Done());
  });
  if (peak >= 0) EXPECT_LT(peak, 2000 * 1500 * 3 / 10);
}

}  // namespace
}  // namespace ie
