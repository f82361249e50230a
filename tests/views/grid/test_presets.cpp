#include <gtest/gtest.h>

#include <QImage>

#include "imaging/views/presetframes.h"

using namespace ie;

// The four frames, decoded by Qt's PNG reader: the sizes and kinds the grid
// expects, an opening where the rectangle says, and a frame around it.
TEST(PresetFrames, FourFramesWithTheirOpenings) {
  IEInitPresetImages();
  const auto& list = IEPresetImages();
  ASSERT_EQ(list.size(), 4u);
  struct Want {
    int w, h;
    QImage::Format format;
    TRect thumb;
  };
  const Want want[4] = {{162, 159, QImage::Format_ARGB32, {18, 29, 140, 119}},
                        {112, 100, QImage::Format_RGB32, {13, 1, 95, 98}},
                        {163, 108, QImage::Format_Indexed8, {30, 14, 147, 92}},
                        {150, 150, QImage::Format_Indexed8, {17, 17, 131, 131}}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TIEPresetImage& p = *list[static_cast<size_t>(i)];
    EXPECT_EQ(p.FileFormat, 8);
    EXPECT_EQ(p.ThumbRect, want[i].thumb);
    ASSERT_NE(p.Data, nullptr);
    QImage img;
    ASSERT_TRUE(img.loadFromData(static_cast<const uchar*>(p.Data), p.Size, "PNG"));
    EXPECT_EQ(img.width(), want[i].w);
    EXPECT_EQ(img.height(), want[i].h);
    EXPECT_EQ(img.format(), want[i].format);
    // The opening's centre differs from the frame's edge.
    const QRgb inside = img.pixel((want[i].thumb.Left + want[i].thumb.Right) / 2,
                                  (want[i].thumb.Top + want[i].thumb.Bottom) / 2);
    EXPECT_NE(inside, img.pixel(2, want[i].h / 2)) << "left band";
  }
  IEFreePresetImages();
  EXPECT_TRUE(IEPresetImages().empty());
}
