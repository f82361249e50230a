// A TIFF page's image resources block (tag 34377: resolution, copyright
// flag, URL ... as an editor stores them) comes back from a re-save as it
// was read: the same bytes under the same type, every resource exiftool
// reads the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>
#include <string>

#include "imaging/io/jpegmarkers.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

namespace image_resources {

// Resolution info (300.5 dpi both ways), the copyright flag and a URL.
std::string Resources() {
  const std::string res = BigEndianBytes(0x012C8000, 4) + BigEndianBytes(1, 2) + BigEndianBytes(1, 2) + BigEndianBytes(0x012C8000, 4) + BigEndianBytes(1, 2) + BigEndianBytes(1, 2);
  return PhotoshopResource(0x03ED, res) + PhotoshopResource(0x040A, std::string(1, '\1')) +
         PhotoshopResource(0x040B, "https://example.org/salon");
}

// A 4 x 3 grey page holding Resources() under tag 34377 of Type.
std::string PageWithResources(uint16_t Type) {
  testsupport::TTiffBytes t;
  const uint32_t strip = t.Add(std::string(12, '\x80'));
  const std::string r = Resources();
  const uint32_t block = t.Add(r);
  auto entries = testsupport::TTiffBytes::Grey(4, 3, strip);
  entries.push_back({34377, Type, static_cast<uint32_t>(r.size()), block});
  t.First(t.Dir(entries));
  return t.B;
}

// tiffdump's line for tag 34377, or "".
std::string DumpLine(const fs::path& File) {
  const std::string dump = testsupport::Capture("tiffdump '" + File.string() + "' 2>&1");
  const size_t at = dump.find("34377 (0x8649)");
  return at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
}

// IPTC datasets: 2:05 ObjectName and 2:25 Keywords.
std::string IptcSets(const std::string& Name, const std::string& Keyword) {
  const auto set = [](uint8_t Id, const std::string& V) {
    return std::string("\x1c\x02", 2) + static_cast<char>(Id) + BigEndianBytes(static_cast<uint32_t>(V.size()), 2) + V;
  };
  return set(5, Name) + set(25, Keyword);
}

// A 4 x 3 grey page whose resources (a URL, then the IPTC resource holding
// Iptc) sit under tag 34377, with tag 33723 holding the same records unless
// ResourcesOnly.
std::string PageWithIptc(const std::string& Iptc, bool ResourcesOnly) {
  testsupport::TTiffBytes t;
  const uint32_t strip = t.Add(std::string(12, '\x80'));
  const std::string r = PhotoshopResource(0x040B, "https://example.org/salon") + PhotoshopResource(0x0404, Iptc);
  const uint32_t block = t.Add(r);
  auto entries = testsupport::TTiffBytes::Grey(4, 3, strip);
  entries.push_back({34377, 7, static_cast<uint32_t>(r.size()), block});
  if (!ResourcesOnly) {
    std::string sets = Iptc;
    while (sets.size() % 4) sets += '\0';
    entries.push_back({33723, 4, static_cast<uint32_t>(sets.size() / 4), t.Add(sets)});
  }
  t.First(t.Dir(entries));
  return t.B;
}

// Every value exiftool reads for the IPTC tag Name, from every copy of the
// records in the file, sorted.
std::vector<std::string> IptcValues(const fs::path& File, const std::string& Name) {
  std::istringstream lines(testsupport::Capture("exiftool -a -s3 -IPTC:" + Name + " '" + File.string() + "' 2>/dev/null"));
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace image_resources

using namespace image_resources;

class ImageResources : public WithCameraTools {};

TEST_F(ImageResources, ATiffReSavedKeepsThemAsStored) {
  if (!testsupport::HasTool("command -v tiffdump")) GTEST_SKIP() << "tiffdump is needed (tools/setup.sh installs libtiff-tools)";
  const struct {
    uint16_t Type;
    const char* Name;
  } cases[] = {{1, "BYTE (1)"}, {7, "UNDEFINED (7)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path in = dir.Path() / "page.tif", out = dir.Path() / "resaved.tif";
    testsupport::WriteBytes(in, PageWithResources(c.Type));
    const auto before = testsupport::ExiftoolTags(in, {"Photoshop"});
    ASSERT_EQ(before.count("[Photoshop] URL"), 1U) << "the fixture's resources are not read";
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(in.string(), -1);
    ASSERT_FALSE(io->Aborting());
    io->SaveToFile(out.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(testsupport::ExiftoolTags(out, {"Photoshop"}), before);
    const std::string line = DumpLine(out);
    EXPECT_NE(line.find(c.Name), std::string::npos) << line;
    EXPECT_NE(line.find(" " + std::to_string(Resources().size()) + "<"), std::string::npos) << line;
    EXPECT_NE(testsupport::ReadAll(out).find(Resources()), std::string::npos) << "the block's bytes changed";
    // Another picture loaded into the same component leaves them behind.
    io->LoadFromFile(out.string(), -1);
    EXPECT_EQ(io->Params().TIFF_ImageResources().size(), Resources().size());
    const fs::path plain = dir.Path() / "plain.tif", plainOut = dir.Path() / "plain-resaved.tif";
    testsupport::TTiffBytes t;
    const uint32_t strip = t.Add(std::string(12, '\x40'));
    t.First(t.Dir(testsupport::TTiffBytes::Grey(4, 3, strip)));
    testsupport::WriteBytes(plain, t.B);
    io->LoadFromFile(plain.string(), -1);
    io->SaveToFile(plainOut.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(DumpLine(plainOut), "");
  }
}

// Copying the parameters (a grid's save) brings them along.
TEST_F(ImageResources, AssignCopiesThem) {
  TIOParamsVals a, b;
  a.SetTIFF_ImageResources({1, 2, 3, 4, 5}, 7);
  b.Assign(&a);
  EXPECT_EQ(b.TIFF_ImageResources(), a.TIFF_ImageResources());
  EXPECT_EQ(b.TIFF_ImageResourcesType(), 7);
  b.ResetInfo();
  EXPECT_TRUE(b.TIFF_ImageResources().empty());
}

// The block's copy of the page's IPTC records follows an edit of them: no
// reader finds the old records after the edit. A page whose records live in
// its block alone (no IPTC tag) is read with them, and keeps them there,
// edited or not, without a second copy in an IPTC tag.
TEST_F(ImageResources, TheirIptcCopyFollowsAnEditOfTheRecords) {
  using V = std::vector<std::string>;
  const std::string iptc = IptcSets("Old caption", "fringe");
  const struct {
    const char* Name;
    bool ResourcesOnly;
    void (*Edit)(TIEIPTCInfoList&);
    V Names, Keywords;
  } cases[] = {
      {"a record changed", false,
       [](TIEIPTCInfoList& L) { L.SetStrings(L.IndexOf(2, 5), "New caption"); },
       {"New caption", "New caption"}, {"fringe", "fringe"}},
      {"a record added", false, [](TIEIPTCInfoList& L) { L.AddStringItem(2, 25, "bob"); },
       {"Old caption", "Old caption"}, {"fringe, bob", "fringe, bob"}},
      {"every record removed", false, [](TIEIPTCInfoList& L) { L.Clear(); }, {}, {}},
      {"nothing changed", false, [](TIEIPTCInfoList&) {}, {"Old caption", "Old caption"}, {"fringe", "fringe"}},
      {"records in the block only, one added", true, [](TIEIPTCInfoList& L) { L.AddStringItem(2, 25, "bob"); },
       {"Old caption"}, {"fringe, bob"}},
      {"records in the block only, nothing changed", true, [](TIEIPTCInfoList&) {}, {"Old caption"}, {"fringe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path in = dir.Path() / "iptc.tif", out = dir.Path() / "iptc-saved.tif";
    const std::string page = PageWithIptc(iptc, c.ResourcesOnly);
    testsupport::WriteBytes(in, page);
    const V read = c.ResourcesOnly ? V{"Old caption"} : V{"Old caption", "Old caption"};
    ASSERT_EQ(IptcValues(in, "ObjectName"), read) << "the fixture's records are not read";
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(in.string(), -1);
    ASSERT_FALSE(io->Aborting());
    ASSERT_EQ(io->Params().IPTC_Info()->Count(), 2) << "the page's records are not read";
    c.Edit(*io->Params().IPTC_Info());
    io->SaveToFile(out.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(IptcValues(out, "ObjectName"), c.Names);
    EXPECT_EQ(IptcValues(out, "Keywords"), c.Keywords);
    EXPECT_EQ(testsupport::ExiftoolTags(out, {"Photoshop"}).count("[Photoshop] URL"), 1U);
    if (std::string(c.Name).find("nothing changed") != std::string::npos) {
      EXPECT_NE(testsupport::ReadAll(out).find(PhotoshopResource(0x0404, iptc)), std::string::npos)
          << "the block's IPTC resource changed";
    }
  }
}

// A TIFF page saved as JPEG carries its image resources in the Photoshop
// block (APP13), with the page's IPTC records: edited, the new ones; the
// block's own when they are the page's only copy.
TEST_F(ImageResources, ATiffSavedAsJpegCarriesThemInItsPhotoshopBlock) {
  using V = std::vector<std::string>;
  const fs::path in = dir.Path() / "page.tif", out = dir.Path() / "page.jpg";
  testsupport::WriteBytes(in, PageWithResources(7));
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(in.string(), -1);
  io->SaveToFile(out.string(), -1);
  ASSERT_FALSE(io->Aborting());
  const auto tiff = testsupport::ExiftoolTags(in, {"Photoshop"}), jpeg = testsupport::ExiftoolTags(out, {"Photoshop"});
  for (const char* tag : {"[Photoshop] URL", "[Photoshop] CopyrightFlag"}) {
    ASSERT_EQ(tiff.count(tag), 1U) << tag;
    EXPECT_EQ(jpeg.count(tag) ? jpeg.at(tag) : "(none)", tiff.at(tag)) << tag;
  }

  const std::string iptc = IptcSets("Old caption", "fringe");
  const struct {
    const char* Name;
    bool ResourcesOnly, Edit;
    V Names;
  } cases[] = {
      {"records in the IPTC tag and the block, edited", false, true, {"New caption"}},
      {"records in the IPTC tag and the block", false, false, {"Old caption"}},
      {"records in the block only", true, false, {"Old caption"}},
      {"records in the block only, edited", true, true, {"New caption"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::WriteBytes(in, PageWithIptc(iptc, c.ResourcesOnly));
    io->LoadFromFile(in.string(), -1);
    ASSERT_FALSE(io->Aborting());
    if (c.Edit) io->Params().IPTC_Info()->SetStrings(io->Params().IPTC_Info()->IndexOf(2, 5), "New caption");
    io->SaveToFile(out.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(IptcValues(out, "ObjectName"), c.Names);
    EXPECT_EQ(testsupport::ExiftoolTags(out, {"Photoshop"}).count("[Photoshop] URL"), 1U);
  }
}

// A Photoshop block larger than a segment goes over several APP13
// segments, each beginning with its header: the records after the first
// segment are read, a JPEG saved as TIFF keeps every resource, and an IPTC
// edit writes the whole block again over as many segments as it needs.
TEST_F(ImageResources, APhotoshopBlockOverSeveralSegmentsIsReadAndWrittenWhole) {
  const std::string jpeg = MadeJpeg("plain.jpg", "32x24 gradient:red-blue");
  ASSERT_FALSE(jpeg.empty()) << "ImageMagick's convert is needed (tools/setup.sh installs it)";
  std::string large(100000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  const std::string header("Photoshop 3.0\0", 14);
  const std::string resources = PhotoshopResource(0x040B, "https://example.org/salon") + PhotoshopResource(0x0FA0, large) +
                                PhotoshopResource(0x0404, IptcSets("Old caption", "fringe"));
  std::string segments;
  for (size_t at = 0; at < resources.size(); at += 65000) {
    const std::string payload = header + resources.substr(at, 65000);
    segments += std::string("\xFF\xED", 2) + BigEndianBytes(static_cast<uint32_t>(payload.size() + 2), 2) + payload;
  }
  const fs::path in = dir.Path() / "large-block.jpg", tiff = dir.Path() / "large-block.tif",
                 out = dir.Path() / "large-block-edited.jpg";
  testsupport::WriteBytes(in, jpeg.substr(0, 2) + segments + jpeg.substr(2));
  ASSERT_EQ(IptcValues(in, "ObjectName"), std::vector<std::string>{"Old caption"}) << "exiftool reads the fixture";

  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(in.string(), -1);
  ASSERT_FALSE(io->Aborting());
  TIEIPTCInfoList& iptc = *io->Params().IPTC_Info();
  ASSERT_GE(iptc.IndexOf(2, 5), 0) << "the records in the last segment are not read";
  EXPECT_EQ(iptc.Strings(iptc.IndexOf(2, 5)), "Old caption");

  io->SaveToFile(tiff.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(IptcValues(tiff, "ObjectName"), std::vector<std::string>{"Old caption"});
  EXPECT_EQ(testsupport::ExiftoolTags(tiff, {"Photoshop"}).count("[Photoshop] URL"), 1U);
  EXPECT_NE(testsupport::ReadAll(tiff).find(PhotoshopResource(0x0FA0, large)), std::string::npos)
      << "the large resource is not in the TIFF whole";

  iptc.SetStrings(iptc.IndexOf(2, 5), "New caption");
  io->SaveToFile(out.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(IptcValues(out, "ObjectName"), std::vector<std::string>{"New caption"});
  EXPECT_EQ(testsupport::ExiftoolTags(out, {"Photoshop"}).count("[Photoshop] URL"), 1U);
  EXPECT_EQ(testsupport::ExiftoolTags(out, {"ExifTool"}).count("[ExifTool] Warning"), 0U);
  TIEBitmap back;
  auto reader = TRedarAzIO::CreateFromBitmap(&back);
  reader->LoadFromFile(out.string(), -1);
  ASSERT_FALSE(reader->Aborting());
  const std::vector<uint8_t> block = IEPhotoshopBlockOfMarkers(*reader->Params().JPEG_MarkerList());
  EXPECT_NE(std::string(block.begin(), block.end()).find(PhotoshopResource(0x0FA0, large)), std::string::npos)
      << "the large resource is not in the JPEG's block whole";
}

// A JPEG whose JFIF header states an aspect ratio (unit 0, 100:100) and no
// resolution, and whose Photoshop block says 72 dpi: the picture is 72 dpi,
// and a re-save keeps the Photoshop resolution. Before, the aspect ratio was
// read as 100 dpi and the re-save wrote that into the Photoshop block.
TEST_F(ImageResources, AJfifAspectRatioIsNoResolution) {
  const fs::path plain = dir.Path() / "plain.jpg", file = dir.Path() / "aspect.jpg", out = dir.Path() / "out.jpg";
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:red-blue '" + plain.string() + "'").c_str()), 0);
  std::string jpeg = testsupport::ReadAll(plain);
  ASSERT_EQ(jpeg.compare(2, 2, "\xFF\xE0"), 0);
  ASSERT_EQ(jpeg.compare(6, 5, std::string("JFIF\0", 5)), 0);
  jpeg.replace(13, 5, std::string("\0\0\x64\0\x64", 5));  // unit 0, 100:100
  const std::string res = BigEndianBytes(72u << 16, 4) + BigEndianBytes(1, 2) + BigEndianBytes(1, 2) +
                          BigEndianBytes(72u << 16, 4) + BigEndianBytes(1, 2) + BigEndianBytes(1, 2);
  const size_t app0End = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
  testsupport::WriteBytes(file, jpeg.substr(0, app0End) +
                                    JpegSegment(0xED, std::string("Photoshop 3.0\0", 14) + PhotoshopResource(0x03ED, res)) +
                                    jpeg.substr(app0End));
  ASSERT_EQ(testsupport::Capture("exiftool -s -s -s -JFIF:ResolutionUnit -Photoshop:XResolution '" + file.string() + "'"),
            "None\n72\n");
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(file.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(io->Params().DpiX(), 72);
  EXPECT_EQ(io->Params().DpiY(), 72);
  io->SaveToFile(out.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(testsupport::Capture("exiftool -s -s -s -Photoshop:XResolution -Photoshop:YResolution '" + out.string() + "'"),
            "72\n72\n");
}
