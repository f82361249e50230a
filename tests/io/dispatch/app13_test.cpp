// The resolution block of the Photoshop image resources in a JPEG's APP13
// marker, rewritten before a save, and its checks against damaged blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/ioutils.h"
#include "imaging/io/jpegmarkers.h"

using namespace ie;

namespace {

// "Photoshop 3.0", then resource 1005 with a name of NameLength characters
// and a data size of Size, followed by Tail bytes.
std::string Block(int NameLength, uint32_t Size, size_t Tail) {
  std::string b = std::string("Photoshop 3.0", 14) + "8BIM";
  b += '\x03';
  b += '\xED';
  b += static_cast<char>(NameLength);
  b += std::string(static_cast<size_t>(NameLength), 'n');
  if ((NameLength + 1) % 2) b += '\0';
  for (int i = 3; i >= 0; --i) b += static_cast<char>((Size >> (8 * i)) & 0xFF);
  b += std::string(Tail, '\x55');
  return b;
}

TEST(APP13Resolution, WritesTheBlockInFixedPointInches) {
  for (int nameLength : {0, 1, 4}) {
    SCOPED_TRACE(nameLength);
    TIEMarkerList markers;
    const std::string block = Block(nameLength, 16, 16);
    markers.AddMarker(0xE0, "JFIF", 4);
    markers.AddMarker(0xED, block.data(), static_cast<int64_t>(block.size()));
    ASSERT_TRUE(IEUpdateAPP13Resolution(&markers, 300, 72));
    const uint8_t* d = markers.GetMarkerData(1);
    const size_t at = block.size() - 16;
    const uint8_t expected[16] = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x00, 0x48, 0, 0, 0, 1, 0, 1};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + at), 16),
              std::string(reinterpret_cast<const char*>(expected), 16));
    EXPECT_EQ(markers.GetMarkerLength(1), block.size());
  }
}

TEST(APP13Resolution, DamagedBlocksAreLeftAlone) {
  struct Case {
    const char* what;
    std::string block;
  };
  const std::string good = Block(2, 16, 16);
  const Case cases[] = {
      {"no resolution resource", std::string("Photoshop 3.0", 14) + "8BIM\x04\x04" + std::string(30, 'x')},
      {"signature at the very end", std::string("8BIM\x03\xED", 6)},
      {"name runs past the end", Block(250, 16, 0).substr(0, 25)},
      {"size field cut", good.substr(0, good.size() - 18)},
      {"size below 16", Block(0, 15, 16)},
      {"data cut", good.substr(0, good.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEMarkerList markers;
    markers.AddMarker(0xED, c.block.data(), static_cast<int64_t>(c.block.size()));
    EXPECT_FALSE(IEUpdateAPP13Resolution(&markers, 300, 300));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers.GetMarkerData(0)), markers.GetMarkerLength(0)),
              c.block);
  }
  TIEMarkerList none;
  EXPECT_FALSE(IEUpdateAPP13Resolution(&none, 300, 300));
}

// The resolution resource is found by walking the resources by their
// sizes: another program's APP13 segment before the block, and the bytes
// of a resolution resource inside a caption's data, stay as they were; the
// real one, in the block's second segment, is written, each segment keeping
// its size.
TEST(APP13Resolution, TheResourceIsFoundAmongTheOthersOverSegments) {
  const std::string fake = std::string("8BIM\x03\xED\0\0\0\0\0\x10", 12) + std::string(16, 'f');
  const std::string caption = std::string("\x1C\x02\x78\0", 4) + static_cast<char>(fake.size()) + fake;
  std::string iptc = std::string("8BIM\x04\x04\0\0\0\0\0", 11) + static_cast<char>(caption.size()) + caption;
  if (iptc.size() % 2) iptc += '\0';
  const std::string resolution = Block(0, 16, 16).substr(14);
  const std::string header("Photoshop 3.0", 14);
  const std::string first = header + iptc, second = header + resolution;
  TIEMarkerList markers;
  markers.AddMarker(0xED, "Adobe_CM\0\x03\xED", 11);
  markers.AddMarker(0xED, first.data(), std::ssize(first));
  markers.AddMarker(0xED, second.data(), std::ssize(second));
  ASSERT_TRUE(IEUpdateAPP13Resolution(&markers, 300, 72));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers.GetMarkerData(0)), markers.GetMarkerLength(0)),
            std::string("Adobe_CM\0\x03\xED", 11));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers.GetMarkerData(1)), markers.GetMarkerLength(1)), first);
  ASSERT_EQ(markers.GetMarkerLength(2), second.size());
  const uint8_t expected[16] = {0x01, 0x2C, 0, 0, 0, 1, 0, 1, 0x00, 0x48, 0, 0, 0, 1, 0, 1};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers.GetMarkerData(2)) + second.size() - 16, 16),
            std::string(reinterpret_cast<const char*>(expected), 16));
  // The resource split between the two segments is written across them.
  const std::string whole = iptc + resolution;
  const std::string a = header + whole.substr(0, iptc.size() + 20), b = header + whole.substr(iptc.size() + 20);
  TIEMarkerList split;
  split.AddMarker(0xED, a.data(), std::ssize(a));
  split.AddMarker(0xED, b.data(), std::ssize(b));
  ASSERT_TRUE(IEUpdateAPP13Resolution(&split, 300, 72));
  const std::vector<uint8_t> joined = IEPhotoshopBlockOfMarkers(split);
  EXPECT_EQ(std::string(joined.end() - 16, joined.end()), std::string(reinterpret_cast<const char*>(expected), 16));
  EXPECT_EQ(split.GetMarkerLength(0), a.size());
}

}  // namespace
