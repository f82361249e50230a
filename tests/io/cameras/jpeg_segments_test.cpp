// A JPEG re-saved keeps its application segments and comments in the order
// they were: data split over several segments of one type (FlashPix
// streams, a camera's numbered blocks) is read back whole only in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/jpeginject.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

namespace jpeg_segments {

// The segments before the scan: marker code and payload.
std::vector<std::pair<uint8_t, std::string>> Segments(const std::string& Jpeg) {
  std::vector<std::pair<uint8_t, std::string>> out;
  size_t at = 2;
  while (at + 4 <= Jpeg.size() && static_cast<uint8_t>(Jpeg[at]) == 0xFF) {
    const auto code = static_cast<uint8_t>(Jpeg[at + 1]);
    if (code == 0xDA) break;
    const size_t n = static_cast<uint8_t>(Jpeg[at + 2]) << 8 | static_cast<uint8_t>(Jpeg[at + 3]);
    out.push_back({code, Jpeg.substr(at + 4, n - 2)});
    at += 2 + n;
  }
  return out;
}

// File loaded and saved as Out; false when either was aborted.
bool ResaveFile(const fs::path& File, const fs::path& Out) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(File.string(), -1);
  if (io->Aborting()) return false;
  io->SaveToFile(Out.string(), -1);
  return !io->Aborting();
}

}  // namespace jpeg_segments

using namespace jpeg_segments;

class JpegSegments : public WithCameraTools {};

// Ten APP2 FlashPix chunks and ten comments, numbered and interleaved, come
// out each in their order.
TEST_F(JpegSegments, SegmentsOfOneTypeKeepTheirOrder) {
  const fs::path plain = dir.Path() / "plain.jpg", file = dir.Path() / "camera.jpg", out = dir.Path() / "out.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  const std::string jpeg = testsupport::ReadAll(plain);
  std::string added;
  std::vector<std::string> fpxr, comments;
  for (int i = 0; i < 10; ++i) {
    fpxr.push_back(std::string("FPXR\0\x01\x02", 7) + "chunk " + std::to_string(i));
    comments.push_back("comment " + std::to_string(i));
    added += JpegSegment(0xE2, fpxr.back()) + JpegSegment(0xFE, comments.back());
  }
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + added + jpeg.substr(2));
  ASSERT_TRUE(ResaveFile(file, out));
  std::vector<std::string> gotFpxr, gotComments;
  for (const auto& [code, payload] : Segments(testsupport::ReadAll(out))) {
    if (code == 0xE2) gotFpxr.push_back(payload);
    if (code == 0xFE) gotComments.push_back(payload);
  }
  EXPECT_EQ(gotFpxr, fpxr);
  EXPECT_EQ(gotComments, comments);
}

// A multi-picture index (an APP2 "MPF" segment) points at pictures stored
// after the JPEG's end, which a re-save does not carry: the index stayed,
// pointing past the new file's end. It goes with what it indexes; the other
// APP2 segments stay.
TEST_F(JpegSegments, AMultiPictureIndexGoesWithThePicturesItIndexes) {
  const fs::path plain = dir.Path() / "plain.jpg", second = dir.Path() / "second.jpg";
  const fs::path file = dir.Path() / "mpo.jpg", out = dir.Path() / "out.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 8x6 gradient:green-white '" + second.string() + "'").c_str()), 0);
  const std::string jpeg = testsupport::ReadAll(plain), other = testsupport::ReadAll(second);
  // The index (big-endian, offsets from its own byte-order mark): version,
  // count, and the entries of the first picture and of the one after the end.
  auto be = [](uint32_t V, int N) {
    std::string s;
    for (int i = N - 1; i >= 0; --i) s += static_cast<char>(V >> (8 * i));
    return s;
  };
  const std::string fpxr = std::string("FPXR\0\x01\x02", 7) + "chunk";
  const uint32_t entries = 8 + 2 + 3 * 12 + 4;
  std::string index = std::string("MPF\0", 4) + "MM" + be(42, 2) + be(8, 4) + be(3, 2) +
                      be(0xB000, 2) + be(7, 2) + be(4, 4) + "0100" +
                      be(0xB001, 2) + be(4, 2) + be(1, 4) + be(2, 4) +
                      be(0xB002, 2) + be(7, 2) + be(32, 4) + be(entries, 4) + be(0, 4);
  // The file: SOI, the index, the FlashPix segment, the rest of the first
  // picture, the second picture.
  const std::string head = JpegSegment(0xE2, fpxr);
  const size_t indexSize = index.size() + 32, markAt = 2 + 4 + 4;
  const size_t secondAt = 2 + 4 + indexSize + head.size() + jpeg.size() - 2;
  index += be(0x20030000, 4) + be(static_cast<uint32_t>(secondAt), 4) + be(0, 4) + be(0, 4);
  index += be(0, 4) + be(static_cast<uint32_t>(other.size()), 4) + be(static_cast<uint32_t>(secondAt - markAt), 4) +
           be(0, 4);
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE2, index) + head + jpeg.substr(2) + other);
  ASSERT_NE(testsupport::Capture("exiftool -s -s -s -NumberOfImages '" + file.string() + "'"), "");

  ASSERT_TRUE(ResaveFile(file, out));
  std::vector<std::string> app2;
  for (const auto& [code, payload] : Segments(testsupport::ReadAll(out)))
    if (code == 0xE2) app2.push_back(payload);
  EXPECT_EQ(app2, std::vector<std::string>{fpxr});
  EXPECT_EQ(testsupport::Capture("exiftool -s -s -s -NumberOfImages '" + out.string() + "'"), "");
}

// Two XMP packets in one JPEG: the reader takes the first, and the saver put
// the packet it wrote behind the second, so the titles swapped on every
// save. The packet written takes the first one's place; a second save
// writes the same file as the first.
TEST_F(JpegSegments, TwoXmpPacketsKeepTheirOrder) {
  const fs::path plain = dir.Path() / "plain.jpg", file = dir.Path() / "two.jpg";
  const fs::path out = dir.Path() / "out.jpg", again = dir.Path() / "again.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  const std::string jpeg = testsupport::ReadAll(plain);
  const auto packet = [](const std::string& Title) {
    return std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
           "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
           "<rdf:li xml:lang='x-default'>" +
           Title + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  };
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, packet("First")) +
                                    JpegSegment(0xE1, packet("Second")) + jpeg.substr(2));
  const auto titles = [](const fs::path& F) {
    return testsupport::Capture("exiftool -a -s -s -s -XMP:Title '" + F.string() + "'");
  };
  ASSERT_EQ(titles(file), "First\nSecond\n");
  ASSERT_TRUE(ResaveFile(file, out));
  EXPECT_EQ(titles(out), "First\nSecond\n");
  ASSERT_TRUE(ResaveFile(out, again));
  EXPECT_EQ(titles(again), "First\nSecond\n");
  const auto app1 = [](const fs::path& F) {
    std::vector<std::string> out;
    for (const auto& [code, payload] : Segments(testsupport::ReadAll(F)))
      if (code == 0xE1) out.push_back(payload);
    return out;
  };
  EXPECT_EQ(app1(again), app1(out));
}

// A TIFF without EXIF whose page has a description and a document name (and
// nothing else: no resolution, no texts of the EXIF fields), saved as JPEG:
// both go into the JPEG's EXIF block. Before, a page without EXIF data made
// no block, and both were lost.
TEST_F(JpegSegments, ATiffsTextsWithoutExifReachTheJpeg) {
  const fs::path tiff = dir.Path() / "texts.tif", out = dir.Path() / "texts.jpg";
  testsupport::TTiffBytes t;
  const uint32_t strip = t.Add(std::string(16 * 12, '\x80'));
  const uint32_t desc = t.Add(std::string("Desc\0", 5));
  auto entries = testsupport::TTiffBytes::Grey(16, 12, strip);
  entries.push_back({269, 2, 4, [&] { return uint32_t{'D'} | uint32_t{'o'} << 8 | uint32_t{'c'} << 16; }()});
  entries.push_back({270, 2, 5, desc});
  t.First(t.Dir(entries));
  testsupport::WriteBytes(tiff, t.B);
  ASSERT_EQ(testsupport::Capture("exiftool -s -s -s -IFD0:ImageDescription -IFD0:DocumentName '" + tiff.string() + "'"),
            "Desc\nDoc\n");
  ASSERT_TRUE(ResaveFile(tiff, out));
  EXPECT_EQ(testsupport::Capture("exiftool -s -s -s -IFD0:ImageDescription -IFD0:DocumentName '" + out.string() + "'"),
            "Desc\nDoc\n");
}

namespace jpeg_segments {

// An IPTC dataset of record 2: tag, length, the value.
std::string Dataset(uint8_t Number, const std::string& Value) {
  return std::string{'\x1C', '\x02', static_cast<char>(Number), static_cast<char>(Value.size() >> 8),
                     static_cast<char>(Value.size() & 0xFF)} +
         Value;
}

// The application segments before the scan, each as its code and the
// identifier its payload starts with (up to its first zero byte).
std::vector<std::string> SegmentKinds(const fs::path& F) {
  std::vector<std::string> out;
  for (const auto& [code, payload] : Segments(testsupport::ReadAll(F)))
    if (code >= 0xE0 && code <= 0xEF) out.push_back(std::to_string(code) + " " + payload.substr(0, payload.find('\0')));
  return out;
}

}  // namespace jpeg_segments

// A JPEG as cameras and editors lay it out: the JFIF header, the Exif
// segment, an XMP packet, a Photoshop block with IPTC records. The
// parameters read from it injected unchanged, XMP or IPTC: every segment
// stays where it was (before, the injected one went ahead of the Exif
// segment, which the Exif standard wants first). A file without XMP gets
// its new packet after the Exif segment.
TEST_F(JpegSegments, AnInjectionKeepsEachSegmentWhereItWas) {
  const fs::path plain = dir.Path() / "plain.jpg", file = dir.Path() / "camera.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  const std::string jpeg = testsupport::ReadAll(plain);
  ASSERT_EQ(jpeg.compare(2, 2, "\xFF\xE0"), 0);  // ImageMagick's JFIF header
  const size_t jfif = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  testsupport::TTiffBytes t;
  const uint32_t make = t.Add(std::string("Salon\0", 6));
  t.First(t.Dir({{271, 2, 6, make}}));
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                          "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                          "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/jpeg</dc:format>"
                          "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string iptc = Dataset(0, std::string("\0\x04", 2)) + Dataset(25, "salon");
  const std::string photoshop = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0", 25) +
                                static_cast<char>(iptc.size()) + iptc;
  const std::string exif = JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B);
  for (const bool withXmp : {true, false}) {
    SCOPED_TRACE(withXmp ? "with XMP" : "without XMP");
    testsupport::WriteBytes(file, jpeg.substr(0, jfif) + exif + (withXmp ? JpegSegment(0xE1, xmp) : "") +
                                      JpegSegment(0xED, photoshop) + jpeg.substr(jfif));
    const std::vector<std::string> before = SegmentKinds(file);
    for (const bool xmpInjection : {true, false}) {
      SCOPED_TRACE(xmpInjection ? "XMP injection" : "IPTC injection");
      const fs::path out = dir.Path() / "injected.jpg";
      fs::copy_file(file, out, fs::copy_options::overwrite_existing);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->ParamsFromFile(file.string());
      ASSERT_FALSE(io->Aborting());
      if (!withXmp && xmpInjection) io->Params().SetXMP_Info(xmp.substr(29));
      ASSERT_TRUE(xmpInjection ? io->InjectJpegMeta(out.string(), iejmXMP) : io->InjectJpegIPTC(out.string()))
          << io->InjectionError();
      std::vector<std::string> expected = before;
      if (!withXmp && xmpInjection) expected.insert(expected.begin() + 2, "225 http://ns.adobe.com/xap/1.0/");
      EXPECT_EQ(SegmentKinds(out), expected);
    }
  }
}

// IPTC records in the EXIF block's first directory (tag 33723) beside a
// Photoshop block with records of its own, some of them the same: a save
// as JPEG or as TIFF, and an EXIF or IPTC injection of the parameters read,
// keep every dataset of both (before, those of the EXIF block were lost
// wherever the Photoshop block had records).
TEST_F(JpegSegments, IptcInTheExifBlockBesideAPhotoshopBlockIsKept) {
  const fs::path plain = dir.Path() / "plain.jpg", file = dir.Path() / "iptc.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  const std::string jpeg = testsupport::ReadAll(plain);
  const std::string own = Dataset(0, std::string("\0\x04", 2)) + Dataset(25, "salon") + Dataset(105, "Cut");
  const std::string inBlock = Dataset(0, std::string("\0\x04", 2)) + Dataset(25, "salon") + Dataset(60, "101500+0000") +
                              Dataset(120, "A caption") + Dataset(10, "5");
  testsupport::TTiffBytes t;
  std::string padded = inBlock + std::string(inBlock.size() % 4 ? 4 - inBlock.size() % 4 : 0, '\0');
  const uint32_t records = t.Add(padded);
  const uint32_t make = t.Add(std::string("Salon\0", 6));
  t.First(t.Dir({{271, 2, 6, make}, {33723, 4, static_cast<uint32_t>(padded.size() / 4), records}}));
  const std::string photoshop =
      std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0", 25) + static_cast<char>(own.size()) + own;
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                    JpegSegment(0xED, photoshop + (own.size() % 2 ? std::string(1, '\0') : "")) +
                                    jpeg.substr(2));
  const auto datasets = [](const fs::path& F) {
    return testsupport::Capture("exiftool -s -s -IPTC:Keywords -IPTC:Headline -IPTC:TimeCreated -IPTC:Caption-Abstract "
                                "-IPTC:Urgency '" + F.string() + "' 2>/dev/null");
  };
  const std::string all = datasets(file);
  ASSERT_NE(all.find("Keywords: salon"), std::string::npos) << all;
  ASSERT_NE(all.find("Headline: Cut"), std::string::npos) << all;
  // (exiftool reads the Photoshop block's records; the block's others it
  // reads only when they stand alone: what every output must hold.)
  const std::string wanted = "Keywords: salon\nHeadline: Cut\nTimeCreated: 10:15:00+00:00\nCaption-Abstract: A caption\n"
                             "Urgency: 5 (normal urgency)\n";
  const auto sorted = [](const std::string& S) {
    std::vector<std::string> lines;
    std::istringstream in(S);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const char* path : {"saved.jpg", "saved.tif", "exif.jpg", "iptc.jpg"}) {
    SCOPED_TRACE(path);
    const fs::path out = dir.Path() / ("out_" + std::string(path));
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(file.string(), -1);
    ASSERT_FALSE(io->Aborting());
    if (std::string(path).rfind("saved", 0) == 0) {
      io->SaveToFile(out.string(), -1);
      ASSERT_FALSE(io->Aborting());
    } else {
      fs::copy_file(file, out, fs::copy_options::overwrite_existing);
      ASSERT_TRUE(std::string(path) == "exif.jpg" ? io->InjectJpegEXIF(out.string()) : io->InjectJpegIPTC(out.string()))
          << io->InjectionError();
    }
    EXPECT_EQ(sorted(datasets(out)), sorted(wanted));
  }
}

// A photo whose picture changed size (its canvas cut, as a resize or a crop
// leaves it) saved as JPEG: the EXIF pixel dimensions are the new
// picture's, every other EXIF tag as a save of the unchanged photo writes
// it (before, they kept the old size). The unchanged photo keeps its own.
TEST_F(JpegSegments, APictureOfAnotherSizeStatesItsOwnSize) {
  const auto exifTags = [](const fs::path& F) {
    auto r = testsupport::ExiftoolTags(F, {"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1"});
    r.erase("[IFD1] ThumbnailOffset");
    return r;
  };
  for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "gps_DSCN0010.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path photo = testsupport::TestDataFile(std::string("cameras/") + name);
    const fs::path same = dir.Path() / "same.jpg", smaller = dir.Path() / "smaller.jpg";
    std::map<std::string, std::string> readings[2];
    int32_t width = 0, height = 0;
    for (const bool resized : {false, true}) {
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(photo.string(), -1);
      ASSERT_FALSE(io->Aborting());
      width = image.Width() / 2, height = image.Height() / 2;
      if (resized) image.Resize(width, height, 0, 255, iehLeft, ievTop);
      const fs::path out = resized ? smaller : same;
      io->SaveToFile(out.string(), -1);
      ASSERT_FALSE(io->Aborting());
      readings[resized] = exifTags(out);
    }
    const std::map<std::string, std::string> original = exifTags(photo);
    ASSERT_TRUE(original.count("[ExifIFD] ExifImageWidth"));
    EXPECT_EQ(readings[0].at("[ExifIFD] ExifImageWidth"), original.at("[ExifIFD] ExifImageWidth"));
    EXPECT_EQ(readings[1].at("[ExifIFD] ExifImageWidth"), std::to_string(width));
    EXPECT_EQ(readings[1].at("[ExifIFD] ExifImageHeight"), std::to_string(height));
    EXPECT_EQ(testsupport::TagDifferences(readings[0], readings[1],
                                          {"[ExifIFD] ExifImageWidth", "[ExifIFD] ExifImageHeight"}),
              "");
  }
}
