// The marker-level tools: start search, length, and the IPTC and EXIF copies
// (placement of the new block, refusal of blocks no segment can hold, damaged
// markers).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpegmarkers.h"
#include "jpegtest.h"

using namespace ie;
using namespace jpegtest;

namespace {

// A marker stream: SOI, the given segments (code and payload), then a scan
// with entropy bytes and EOI.
Bytes Stream(const std::vector<std::pair<int, std::string>>& segments) {
  Bytes b = {0xFF, 0xD8};
  for (const auto& [code, payload] : segments) {
    const size_t n = payload.size() + 2;
    b.insert(b.end(), {0xFF, static_cast<uint8_t>(code), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    b.insert(b.end(), payload.begin(), payload.end());
  }
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9});
  return b;
}

// The codes of the segments before the scan, and the payload of each.
std::vector<std::string> Segments(const Bytes& b) {
  std::vector<std::string> out;
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA) {
    const size_t n = static_cast<size_t>(b[i + 2] << 8 | b[i + 3]);
    char code[8];
    std::snprintf(code, sizeof code, "%02X:", b[i + 1]);
    out.push_back(code + std::string(b.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                     b.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2 + n, b.size()))));
    i += 2 + n;
  }
  return out;
}

struct CopyResult {
  bool ok;
  Bytes out;
};

CopyResult CopyEXIF(const Bytes& in, const std::string& block) {
  TMemoryStream s, o;
  Fill(s, in);
  TProgressRec p;
  CopyResult r;
  r.ok = IECopyJpegWithEXIFBlock(&s, &o, block.data(), static_cast<int64_t>(block.size()), p);
  r.out.assign(static_cast<uint8_t*>(o.Memory()), static_cast<uint8_t*>(o.Memory()) + o.Size());
  return r;
}

const std::string kExif = std::string("Exif\0\0", 6) + "new";

TEST(JPEGTools, IPTCCopyPlacesTheBlock) {
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 120, "caption");
  std::unique_ptr<uint8_t[]> buf;
  int32_t len = 0;
  iptc.SaveToStandardBuffer(buf, len, true);
  const std::string block(reinterpret_cast<char*>(buf.get()), static_cast<size_t>(len));
  const std::string app13 = "ED:" + block;
  // An old Photoshop block (the copyright flag, a URL and records) over two
  // segments: the new one holds its other resources and the new records,
  // in the place of its first segment.
  const std::string header("Photoshop 3.0\0", 14);
  const std::string flag = std::string("8BIM\x04\x0A\0\0\0\0\0\x01\x01\0", 14);
  const std::string url = std::string("8BIM\x04\x0B\0\0\0\0\0\x04", 12) + "http";
  const std::string records = std::string("8BIM\x04\x04\0\0\0\0\0\x08\x1C\x02\x78\0\x03old", 20);
  const std::string resources = flag + url + records;
  const std::vector<uint8_t> joined = [&] {
    const std::string b = header + flag + url;
    return IEPhotoshopBlockWithIPTC(reinterpret_cast<const uint8_t*>(b.data()), std::ssize(b), iptc);
  }();
  const std::string kept = "ED:" + std::string(joined.begin(), joined.end());
  struct {
    const char* name;
    std::vector<std::pair<int, std::string>> in;
    std::vector<std::string> want;
  } cases[] = {
      {"after APP0 and APP1, before DQT",
       {{0xE0, "JFIF"}, {0xE1, "Exif"}, {0xDB, "q"}},
       {"E0:JFIF", "E1:Exif", app13, "DB:q"}},
      {"in the old block's place",
       {{0xE0, "JFIF"}, {0xED, header + records}, {0xE1, "Exif"}, {0xDB, "q"}},
       {"E0:JFIF", app13, "E1:Exif", "DB:q"}},
      {"right after SOI when DQT comes first", {{0xDB, "q"}, {0xC4, "h"}}, {app13, "DB:q", "C4:h"}},
      {"the old block over two segments, its other resources kept",
       {{0xE0, "JFIF"}, {0xED, header + resources.substr(0, 17)}, {0xE1, "Exif"},
        {0xED, header + resources.substr(17)}, {0xDB, "q"}},
       {"E0:JFIF", kept, "E1:Exif", "DB:q"}},
      {"another program's APP13 stays",
       {{0xE0, "JFIF"}, {0xED, std::string("Adobe_CM\0data", 13)}, {0xE1, "Exif"}, {0xDB, "q"}},
       {"E0:JFIF", std::string("ED:Adobe_CM\0data", 16), "E1:Exif", app13, "DB:q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes in = Stream(c.in);
    TMemoryStream s, o;
    Fill(s, in);
    TProgressRec p;
    EXPECT_TRUE(IECopyJpegWithIPTC(&s, &o, &iptc, p));
    const Bytes out(static_cast<uint8_t*>(o.Memory()), static_cast<uint8_t*>(o.Memory()) + o.Size());
    EXPECT_EQ(Segments(out), c.want);
    // The scan and the end are copied unchanged.
    EXPECT_TRUE(std::equal(in.end() - 13, in.end(), out.end() - 13));
  }
}

TEST(JPEGTools, EXIFCopyReplacesTheOldBlockAndRefusesWhatNoSegmentHolds) {
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  // XMP in the first APP1, EXIF in the second: the XMP stays, the new EXIF
  // follows it, the old EXIF goes. With an APP0 the block follows the APP0.
  CopyResult r = CopyEXIF(Stream({{0xE1, xmp}, {0xE1, "Exif old"}, {0xDB, "q"}}), kExif);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(Segments(r.out), (std::vector<std::string>{"E1:" + xmp, "E1:" + kExif, "DB:q"}));
  r = CopyEXIF(Stream({{0xE0, "JFIF"}, {0xE1, xmp}, {0xE1, "Exif old"}, {0xDB, "q"}}), kExif);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(Segments(r.out), (std::vector<std::string>{"E0:JFIF", "E1:" + kExif, "E1:" + xmp, "DB:q"}));
  // Without APP0 or APP1 there is no place: false.
  r = CopyEXIF(Stream({{0xDB, "q"}}), kExif);
  EXPECT_FALSE(r.ok);
  // A payload of 65533 bytes fits; one byte more is refused and nothing written.
  const std::string fits = kExif + std::string(65533 - kExif.size(), 'x');
  r = CopyEXIF(Stream({{0xE0, "JFIF"}}), fits);
  EXPECT_TRUE(r.ok);
  // SOI (2) and APP0 (8), then the new segment counting 65535 bytes.
  EXPECT_EQ((Bytes(r.out.begin() + 10, r.out.begin() + 14)), (Bytes{0xFF, 0xE1, 0xFF, 0xFF}));
  r = CopyEXIF(Stream({{0xE0, "JFIF"}}), fits + "x");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.out.empty());
  // Damage: a segment length below 2, and a reserved code after FF.
  Bytes badLength = Stream({{0xE0, "JFIF"}});
  badLength[4] = 0, badLength[5] = 1;
  EXPECT_FALSE(CopyEXIF(badLength, kExif).ok);
  Bytes reserved = Stream({{0xE0, "JFIF"}});
  reserved[3] = 0x05;
  EXPECT_FALSE(CopyEXIF(reserved, kExif).ok);
  // From the parameters: the TIFF unit's writer makes the block.
  TMemoryStream s, o;
  Fill(s, Stream({{0xE0, "JFIF"}}));
  TIOParamsVals params;
  params.SetEXIF_HasEXIFData(true);
  params.SetEXIF_Orientation(6);
  TProgressRec p;
  ASSERT_TRUE(IECopyJpegWithEXIF(&s, &o, params, p));
  const auto* out = static_cast<const char*>(o.Memory());
  const std::string text(out, static_cast<size_t>(o.Size()));
  EXPECT_NE(text.find(std::string("Exif\0\0II*\0", 10)), std::string::npos);
}

TEST(JPEGTools, StartSearchAndLength) {
  const Bytes jpeg = ReadBytes(DataPath("baseline.jpg"));
  struct {
    size_t junk;
    bool search;
    int64_t want;
  } cases[] = {{0, false, 0}, {0, true, 0}, {1, false, -1}, {100, true, 100}, {149, true, 149}, {150, true, -1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.junk);
    Bytes b(c.junk, 0x20);
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    TMemoryStream s;
    Fill(s, b);
    EXPECT_EQ(IEJpegFindStart(&s, c.search), c.want);
    EXPECT_EQ(s.Position(), 0);
  }
  TMemoryStream shortStream;
  Fill(shortStream, Bytes{0xFF, 0xD8});
  EXPECT_EQ(IEJpegFindStart(&shortStream, true), -1);

  // The length up to and including the end marker, trailing data left out.
  Bytes withTail = jpeg;
  withTail.insert(withTail.end(), {1, 2, 3, 0xFF, 0xD9, 4});
  TMemoryStream s;
  Fill(s, withTail);
  EXPECT_EQ(IEGetJpegLength(&s), static_cast<int64_t>(jpeg.size()));
  EXPECT_EQ(s.Position(), 0);
  // A damaged segment length stops the measure where it is.
  Bytes damaged = Stream({{0xE0, "JFIF"}});
  damaged[4] = 0, damaged[5] = 0;
  TMemoryStream d;
  Fill(d, damaged);
  EXPECT_EQ(IEGetJpegLength(&d), 6);
}

}  // namespace
