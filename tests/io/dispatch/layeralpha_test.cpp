// A PSD layer's alpha placed on the merged image, offsets inside, outside and
// negative.
#include <gtest/gtest.h>

#include "imaging/io/ioutils.h"
#include "imaging/model/iebitmap.h"

using namespace ie;

namespace {

TEST(LayerAlpha, TheLayerLandsAtItsOffsetAndIsCutAtTheEdges) {
  struct Case {
    int32_t posX, posY;
    // Where the layer's own (0, 0) and (2, 1) land; -1: outside.
    int32_t opaqueCount;
  };
  // A 3 x 2 layer, opaque, on a 5 x 4 image.
  const Case cases[] = {
      {0, 0, 6}, {2, 2, 6}, {3, 3, 2}, {-1, 0, 4}, {-2, -1, 1}, {-3, 0, 0}, {5, 0, 0}, {-2147483647, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.posX) + "," + std::to_string(c.posY));
    TIEBitmap image(5, 4, ie24RGB);
    TIEBitmap layer(3, 2, ie8g);
    layer.Fill(255);
    IEPlaceLayerAlpha(&image, &layer, c.posX, c.posY);
    TIEBitmap* a = image.AlphaChannel();
    ASSERT_EQ(a->Width(), 5);
    ASSERT_EQ(a->Height(), 4);
    int32_t opaque = 0;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        const bool inside = x >= c.posX && x < int64_t{c.posX} + 3 && y >= c.posY && y < c.posY + 2;
        EXPECT_EQ(a->GetPixels_ie8(x, y), inside ? 255 : 0) << x << "," << y;
        opaque += a->GetPixels_ie8(x, y) == 255;
      }
    EXPECT_EQ(opaque, c.opaqueCount);
  }
}

}  // namespace
