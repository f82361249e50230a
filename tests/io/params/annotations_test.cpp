// The annotation block: marks read and written byte for byte, the font-height
// rescaling, and damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/annotations.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

OIAN_MARK_ATTRIBUTES Attr(uint32_t type) {
  OIAN_MARK_ATTRIBUTES a;
  a.uType = type;
  a.lrBounds[0] = 10, a.lrBounds[1] = 20, a.lrBounds[2] = 110, a.lrBounds[3] = 70;
  a.rgbColor1 = {1, 2, 3, 0};
  a.uLineSize = 3;
  a.bVisible = -1;
  a.dwReserved4 = 0xFF83F;
  std::strcpy(a.lfFont.lfFaceName, "Arial");
  return a;
}

std::unique_ptr<TIEImagingObject> Mark(uint32_t type) {
  auto o = std::make_unique<TIEImagingObject>();
  o->attrib = Attr(type);
  return o;
}

int32_t Int(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

}  // namespace

TEST(ImagingAnnot, HollowRectangleBlockHasTheDefaultsAndRoundTripsByteForByte) {
  TIEImagingAnnot a;
  a.AddObject(Mark(ieamHollowRect));
  const std::vector<uint8_t> block = a.SaveToStandardBuffer();
  // Header, the two default named blocks "OiGroup" "0" and "OiIndex" "1".
  ASSERT_GT(block.size(), 8u + 2 * 26u + 8u + 164u);
  EXPECT_EQ(Int(block, 0), 0);
  EXPECT_EQ(Int(block, 4), 1);
  EXPECT_EQ(Int(block, 8), 2);
  EXPECT_EQ(Int(block, 12), 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 16), 8), std::string("OiGroup\0", 8));
  EXPECT_EQ(Int(block, 24), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 28), 2), std::string("0\0", 2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 38), 8), std::string("OiIndex\0", 8));
  EXPECT_EQ(Int(block, 52), 5);
  EXPECT_EQ(Int(block, 56), 164);
  EXPECT_EQ(std::memcmp(block.data() + 60, &a.GetObject(0)->attrib, 164), 0);

  TIEImagingAnnot b;
  b.SetUserChanged(true);
  b.LoadFromStandardBuffer(block.data(), static_cast<int64_t>(block.size()));
  EXPECT_FALSE(b.UserChanged());
  ASSERT_EQ(b.ObjectsCount(), 1);
  EXPECT_EQ(std::memcmp(&b.GetObject(0)->attrib, &a.GetObject(0)->attrib, 164), 0);
  EXPECT_EQ(b.SaveToStandardBuffer(), block);
  // Loading again appends.
  b.LoadFromStandardBuffer(block.data(), static_cast<int64_t>(block.size()));
  EXPECT_EQ(b.ObjectsCount(), 2);
  EXPECT_THROW(b.GetObject(2), EListError);
}

TEST(ImagingAnnot, EveryKindOfMarkRoundTrips) {
  TIEImagingAnnot a;
  auto line = Mark(ieamStraightLine);
  line->points = {{100, 50}, {0, 0}};
  a.AddObject(std::move(line));
  auto free = Mark(ieamFreehandLine);
  free->points = {{1, 2}, {3, 4}, {5, 6}};
  a.AddObject(std::move(free));
  auto text = Mark(ieamTypedText);
  text->attrib.lfFont.lfHeight = 75;
  text->text = "Hello\r\nsalon";
  a.AddObject(std::move(text));
  auto note = Mark(ieamAttachANote);
  note->attrib.lfFont.lfHeight = 75;
  note->text = "note";
  a.AddObject(std::move(note));
  auto img = Mark(ieamImageEmbedded);
  img->image = std::make_unique<TIEBitmap>();
  img->image->Allocate(5, 3, ie24RGB);
  img->image->Fill(0x102030);
  a.AddObject(std::move(img));
  a.AddObject(Mark(ieamImageReference));  // kept, without named blocks

  const std::vector<uint8_t> block = a.SaveToStandardBuffer();
  TIEImagingAnnot b;
  b.LoadFromStandardBuffer(block.data(), static_cast<int64_t>(block.size()));
  ASSERT_EQ(b.ObjectsCount(), 6);
  EXPECT_EQ(b.GetObject(0)->points, (std::vector<TPoint>{{100, 50}, {0, 0}}));
  EXPECT_EQ(b.GetObject(1)->pointsLen(), 3);
  EXPECT_EQ(b.GetObject(2)->text, "Hello\r\nsalon");
  EXPECT_EQ(b.GetObject(2)->attrib.lfFont.lfHeight, 75);
  EXPECT_EQ(b.GetObject(3)->attrib.lfFont.lfHeight, 75);
  ASSERT_TRUE(b.GetObject(4)->image);
  EXPECT_EQ(b.GetObject(4)->image->Width(), 5);
  EXPECT_EQ(b.GetObject(4)->image->GetPixels_ie24RGB(4, 2).r, 0x30);  // TColor 0x102030 is red 0x30
  EXPECT_EQ(b.GetObject(5)->attrib.uType, 2u);
  // What was read writes the same block again.
  EXPECT_EQ(b.SaveToStandardBuffer(), block);
  // A height of 80 comes back as 75: the rescaling truncates.
  b.GetObject(3)->attrib.lfFont.lfHeight = 80;
  const std::vector<uint8_t> with80 = b.SaveToStandardBuffer();
  TIEImagingAnnot d;
  d.LoadFromStandardBuffer(with80.data(), static_cast<int64_t>(with80.size()));
  EXPECT_EQ(d.GetObject(3)->attrib.lfFont.lfHeight, 75);
  b.GetObject(3)->attrib.lfFont.lfHeight = 75;
  // A deep copy.
  TIEImagingAnnot c;
  c.Assign(&b);
  EXPECT_EQ(c.SaveToStandardBuffer(), block);
  EXPECT_NE(c.GetObject(4)->image.get(), b.GetObject(4)->image.get());
  // No marks: no block.
  c.Clear();
  EXPECT_TRUE(c.SaveToStandardBuffer().empty());
}

TEST(ImagingAnnot, DamagedBlocksKeepTheMarksReadBefore) {
  TIEImagingAnnot a;
  auto line = Mark(ieamFreehandLine);
  line->points = {{1, 1}, {2, 2}};
  a.AddObject(std::move(line));
  a.AddObject(Mark(ieamHollowRect));
  const std::vector<uint8_t> block = a.SaveToStandardBuffer();
  // Cut anywhere: never a mark whose attributes were cut, never a read
  // outside (the sanitizers watch).
  const uint8_t attrHead[8] = {5, 0, 0, 0, 164, 0, 0, 0};
  size_t second = 0;
  for (size_t i = 0, seen = 0; i + 8 <= block.size(); ++i)
    if (std::memcmp(block.data() + i, attrHead, 8) == 0 && ++seen == 2) second = i + 8 + 164;
  ASSERT_GT(second, 0u);
  for (size_t n = 0; n <= block.size(); ++n) {
    TIEImagingAnnot b;
    b.LoadFromStandardBuffer(block.data(), static_cast<int64_t>(n));
    EXPECT_LE(b.ObjectsCount(), n < second ? 1 : 2) << n;
  }
  // A point count far beyond its block: only the points the block holds.
  std::vector<uint8_t> bad = block;
  for (size_t i = 0; i + 8 <= bad.size(); ++i)
    if (std::memcmp(bad.data() + i, "OiAnoDat", 8) == 0) {
      const int32_t huge = 0x7FFFFFFF;
      std::memcpy(bad.data() + i + 12 + 4, &huge, 4);
    }
  TIEImagingAnnot b;
  b.LoadFromStandardBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  ASSERT_EQ(b.ObjectsCount(), 2);
  EXPECT_EQ(b.GetObject(0)->pointsLen(), 2);
}

TEST(ImagingAnnot, VectorConversionsNeedTheVectorLibrary) {
  TIEImagingAnnot a;
  EXPECT_THROW(a.CopyToTRedarAzVect(nullptr), ENotImplemented);
  EXPECT_THROW(a.CopyFromTRedarAzVect(nullptr), ENotImplemented);
  TIEBitmap b;
  EXPECT_THROW(a.DrawToBitmap(&b, true), ENotImplemented);
}
