// Every photo of the camera corpus (real cameras' files, of many makers and
// both byte orders, tests/data/cameras) through every path a photo
// takes here: re-saved as JPEG, saved as TIFF and back, its metadata
// injected unchanged, and each edit a user makes (artist, GPS position,
// comment, IPTC keyword). exiftool reads each file before and after (one run
// over all the files of a path): only what the path asked for may change,
// besides the tags that describe the new file's own picture and layout,
// each named below with the reason, and exiftool finds no new warning.
// CI runs each path over every second photo (the paths between them over
// every photo); IE_FULL_SWEEPS=1 runs each over all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/iounit.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"
#include "tests/io/cameras/camera_shapes.h"
#include "tests/io/cameras/exiftool_tags.h"
#include "tests/support/externaltools.h"
#include "tests/support/sweepsize.h"

#ifndef IE_CAMERA_CORPUS
#error "IE_CAMERA_CORPUS names the camera corpus folder (tests/CMakeLists.txt)"
#endif

using namespace ie;
namespace fs = std::filesystem;

namespace camera_corpus {

bool IsJpeg(const fs::path& P) { return P.extension() == ".jpg"; }

// Whether the picture of File has an alpha channel, opaque throughout.
bool OpaqueAlpha(const fs::path& File) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(File.string(), -1);
  if (io->Aborting() || !image.HasAlphaChannel()) return false;
  image.AlphaChannel()->SyncFull();
  return image.AlphaChannel()->Full();
}

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(IE_CAMERA_CORPUS, ec))
    if (e.is_regular_file() && (e.path().extension() == ".jpg" || e.path().extension() == ".tif"))
      out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The tags that describe how a TIFF page's picture is coded and laid out:
// exiftool writes them as it writes any tag, which would make the page
// another picture or none, so they are left out of the TIFF made below.
const std::set<std::string> kPageCoding = {
    "ImageWidth",  "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation", "FillOrder",
    "SamplesPerPixel", "RowsPerStrip", "PlanarConfiguration", "Predictor", "ColorMap", "TileWidth", "TileLength",
    "ExtraSamples", "SampleFormat", "SubfileType", "OldSubfileType", "JPEGTables", "YCbCrSubSampling",
    "T4Options", "T6Options", "StripOffsets", "StripByteCounts", "TileOffsets", "TileByteCounts",
    // (exiftool writes this one as four bytes of text in the value field of
    // a DOUBLE entry, which then points past the file's end, and a page
    // whose values lie past the file's end reads as a file cut short.)
    "GeoTiffDoubleParams",
    // (The page's IPTC records, which the IPTC tests take through the
    // paths: exiftool writes a number there, which holds no record.)
    "IPTC-NAA"};

// A JPEG and a TIFF page (small pictures ImageMagick makes) holding every
// tag exiftool can write into the first directory and the EXIF, GPS and
// interoperability directories (exiftool_tags.h), in Folder; empty when the
// tools could not make them. Refused gets the tags exiftool took no value of.
std::vector<fs::path> EveryTagFiles(const fs::path& Folder, std::string& Refused) {
  const std::vector<exiftool_tags::TTag> tags = exiftool_tags::WritableTags();
  if (tags.empty()) return {};
  const fs::path jpeg = Folder / "every_exif_tag.jpg", tiff = Folder / "every_exif_tag_page.tif";
  if (std::system(("convert -size 32x24 gradient:red-blue '" + jpeg.string() + "'").c_str()) != 0 ||
      std::system(("convert -size 32x24 gradient:red-blue -depth 8 -compress none '" + tiff.string() + "'").c_str()) !=
          0)
    return {};
  for (const auto& [file, skip] : {std::pair{jpeg, std::set<std::string>{}}, std::pair{tiff, kPageCoding}})
    for (const std::string& t : exiftool_tags::WriteTags(file, tags, skip))
      Refused += file.filename().string() + ": " + t + "\n";
  return {jpeg, tiff};
}

// The shapes the photos lack (camera_shapes.h), made in Folder from small
// pictures ImageMagick makes; empty when it could not.
std::vector<fs::path> ShapeFiles(const fs::path& Folder) {
  const fs::path plain = Folder / "shape_plain.jpg", preview = Folder / "shape_preview.jpg";
  if (std::system(("convert -size 32x24 gradient:red-blue '" + plain.string() + "'").c_str()) != 0 ||
      std::system(("convert -size 16x12 gradient:green-white '" + preview.string() + "'").c_str()) != 0)
    return {};
  std::vector<fs::path> out =
      camera_shapes::ShapeFiles(Folder, testsupport::ReadAll(plain), testsupport::ReadAll(preview));
  fs::remove(plain);
  fs::remove(preview);
  return out;
}

// exiftool's readings (-a -G1 -s -n) of many files in one run: per file,
// "[Group] Name" -> values (a tag read twice in one group, as maker notes
// and warnings can be, holds its values in order, joined by " | ").
using TReading = std::map<std::string, std::string>;

std::map<std::string, TReading> ReadAll(const std::vector<fs::path>& Files) {
  std::map<std::string, TReading> out;
  if (Files.empty()) return out;
  testsupport::TempDir list;
  const fs::path args = list.Path() / "files.txt";
  {
    std::ofstream f(args);
    for (const fs::path& p : Files) f << p.string() << "\n";
  }
  std::istringstream lines(
      testsupport::Capture("exiftool -a -G1 -s -n -api LargeFileSupport=1 -@ '" + args.string() + "' 2>&1"));
  TReading* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("======== ", 0) == 0) {
      current = &out[line.substr(9)];
      continue;
    }
    // A single file is read without the header line.
    if (current == nullptr && Files.size() == 1) current = &out[Files[0].string()];
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (current == nullptr || line.empty() || line[0] != '[' || close == std::string::npos ||
        colon == std::string::npos)
      continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string key = "[" + line.substr(1, close - 1) + "] " + name;
    const std::string value = line.substr(colon + 3);
    auto [it, added] = current->emplace(key, value);
    if (!added) it->second += " | " + value;
  }
  return out;
}

// The tags a path may change whatever it did, with the reason. A pattern
// matches the whole "[Group] Name"; a tag of an exception that only adds
// must keep a value it had, one that only removes must not appear.
// ieDefault: the tag may go where it held its default value, Default;
// ieCleared: it may read 0 or go.
// ieFirstKept: a tag read twice (from two blocks) may keep its first value
// only.
enum TChange : uint8_t { ieAny, ieAdded, ieRemoved, ieDefault, ieCleared, ieFirstKept };
struct TException {
  const char* Pattern;
  TChange Change;
  const char* Reason;
  const char* Default = nullptr;
};
using TExceptions = std::vector<TException>;

// Every path: the file system's view of a new file and exiftool's own.
const TExceptions kAlways = {
    {R"(\[System\] (FileName|Directory|FileSize|FileModifyDate|FileAccessDate|FileInodeChangeDate|FilePermissions))",
     ieAny, "the file's name, folder, size, dates and permissions"},
    {R"(\[ExifTool\] ExifToolVersion)", ieAny, "exiftool's version"},
    {R"(\[File\] (FileSize|ExifByteOrder))", ieAny, "the blocks are laid out anew (the EXIF block little-endian)"},
    {R"(\[IFD1\] (ThumbnailOffset|ThumbnailLength|StripOffsets))", ieAny, "where the thumbnail lies in the new block"},
    {R"(\[[A-Za-z0-9]+\] (PreviewImageStart|JpgFromRawStart|OtherImageStart|ThumbnailOffset))", ieAny,
     "where a preview that a maker note points at lies: it moves with the note"},
    {R"(\[[A-Za-z0-9]+\] (PreviewImageLength|PreviewImage))", ieCleared,
     "a preview a maker note points at past the EXIF block that a new file cannot carry (past the file's end "
     "already): its pointers go with it, set to 0"},
    // A JPEG's EXIF block needs these (EXIF 2.3, 4.6.3 and 4.6.5); a writer
    // gives them where the camera or an editor left them out.
    {R"(\[ExifIFD\] (ExifVersion|FlashpixVersion|ComponentsConfiguration|ColorSpace))", ieAdded,
     "mandatory in a JPEG's EXIF block, added where the file lacked it"},
    {R"(\[IFD0\] (YCbCrPositioning|Orientation|XResolution|YResolution|ResolutionUnit))", ieAdded,
     "mandatory in a JPEG's EXIF block, added where the file lacked it (the resolution the JFIF header states)"},
    {R"(\[IFD1\] Compression)", ieAdded, "mandatory in a thumbnail's directory"},
    {R"(\[GPS\] GPSVersionID)", ieAdded, "mandatory in a GPS directory"},
    {R"(\[(IFD0|ExifIFD)\] Padding)", ieRemoved,
     "room an editor reserved to rewrite the block it wrote in place; a block written anew has no use for it"},
};

// A picture coded anew by our writers: its coding, size and layout.
const TExceptions kRecoded = {
    {R"(\[File\] (FileType|FileTypeExtension|MIMEType|EncodingProcess|YCbCrSubSampling))", ieAny,
     "the new file's type and the coding of its picture"},
    {R"(\[JFIF\] JFIFVersion)", ieAny, "the version of the JPEG writer's JFIF header"},
    // (A resolution the file stated stays as it was.)
    {R"(\[JFIF\] (ResolutionUnit|XResolution|YResolution))", ieAdded,
     "the resolution of the picture in the JPEG writer's JFIF header, where the file had none"},
    {R"(\[Adobe\] (DCTEncodeVersion|APP14Flags0|APP14Flags1|ColorTransform))", ieAny,
     "the Adobe header a JPEG writer adds for its colour transform"},
    // (The samples of a pixel are not among them: a page that loses its
    // alpha channel on the way loses data.)
    {R"(\[IFD0\] (Compression|PhotometricInterpretation|StripOffsets|RowsPerStrip|StripByteCounts|)"
     R"(PlanarConfiguration|Predictor|FillOrder|T4Options|T6Options|TileWidth|TileLength|TileOffsets|)"
     R"(TileByteCounts|SubfileType|OldSubfileType|JPEGTables|YCbCrSubSampling))",
     ieAny, "the coding and layout of the picture in a TIFF page"},
    {R"(\[ExifIFD\] (ExifImageWidth|ExifImageHeight|CompressedBitsPerPixel))", ieAny,
     "the pixel dimensions and bits per pixel of the coded picture"},
    {R"(\[Composite\] (ScaleFactor35efl|FocalLength35efl|FOV|CircleOfConfusion|HyperfocalDistance|Lens35efl))",
     ieAny,
     "derived by exiftool from the picture's size in pixels as the EXIF block states it (ExifImageWidth and "
     "ExifImageHeight), which the coded picture gives"},
};

// A photo written anew: a JPEG's multi-picture index states the sizes and
// places of the file's pictures (the one picture of the corpus's file), which
// a new file changes, and of those after the JPEG's end, which it does not
// carry.
const TExceptions kMultiPictureIndex = {
    {R"(\[MPF0\] (MPFVersion|NumberOfImages))", ieRemoved, "the multi-picture index"},
    {R"(\[MPImage1\] (DependentImage1EntryNumber|DependentImage2EntryNumber|MPImageFlags|MPImageFormat|)"
     R"(MPImageLength|MPImageStart|MPImageType))",
     ieRemoved, "the multi-picture index's entry of the main picture"},
};

// A JPEG's EXIF block, written anew or injected.
const TExceptions kJpegOut = {
    {R"(\[IFD0\] (ImageWidth|ImageHeight|BitsPerSample|Compression|PhotometricInterpretation|SamplesPerPixel|)"
     R"(PlanarConfiguration|SampleFormat|ExtraSamples))",
     ieRemoved,
     "a TIFF page's layout, which EXIF does not record for a JPEG's picture: the JPEG's own header gives its size "
     "and coding"},
};

// A TIFF written anew (saved, or its metadata injected).
const TExceptions kTiffOut = {
    {R"(\[IFD0\] (StripOffsets|TileOffsets))", ieAny, "where the page's data lie in the file written anew"},
};

// A JPEG saved as TIFF: what a TIFF has no place for.
const TExceptions kJpegToTiff = {
    {R"(\[IFD1\] (ImageWidth|ImageHeight|BitsPerSample|Compression|PhotometricInterpretation|Make|Model|)"
     R"(ModifyDate|Orientation|SamplesPerPixel|RowsPerStrip|StripOffsets|StripByteCounts|XResolution|YResolution|)"
     R"(ResolutionUnit|YCbCrPositioning|ThumbnailOffset|ThumbnailLength|ThumbnailImage))",
     ieRemoved,
     "the EXIF thumbnail: a TIFF's next directory is a page of the picture, so a page written from a JPEG has none"},
    {R"(\[File\] (ColorComponents|BitsPerSample|ImageWidth|ImageHeight))", ieRemoved,
     "the JPEG's frame header, which a TIFF has none of (the picture's size is checked apart)"},
    {R"(\[JFIF\] (JFIFVersion|ResolutionUnit|XResolution|YResolution))", ieRemoved,
     "the JFIF header, which a TIFF has none of (the resolution it states becomes the page's)"},
    {R"(\[IFD0\] (SamplesPerPixel|BitsPerSample))", ieAny,
     "the samples of the page's pixels, where a JPEG's EXIF block may state others"},
    {R"(\[IFD0\] (ImageWidth|ImageHeight))", ieAny,
     "the page's size, where a JPEG's EXIF block may state another (the picture's size is checked apart)"},
    {R"(\[Composite\] (Aperture|ShutterSpeed))", ieRemoved,
     "derived by exiftool from a segment left out below where the EXIF block states no exposure"},
    {R"(\[IFD0\] (XResolution|YResolution|ResolutionUnit))", ieAny,
     "the page's resolution: the picture's, which a JPEG states in its JFIF header, where its EXIF block says "
     "another"},
    {R"(\[File\] Comment)", ieRemoved, "a JPEG comment segment, which a TIFF has no place for"},
    {R"(\[XMP-[A-Za-z0-9]+\] .*)", ieFirstKept,
     "a second XMP packet of a JPEG: a TIFF page holds one (tag 700), the first, which the JPEG's reader takes"},
    // The tags the corpus's photos hold in those segments, each named.
    {R"(\[JFXX\] ThumbnailImage)", ieRemoved, "the JFIF extension's thumbnail, which a TIFF has no place for"},
    {R"(\[CIFF\] (ApertureValue|BaseISO|CanonFileDescription|CanonFirmwareVersion|CanonImageType|ColorBW|)"
     R"(ColorBitDepth|ComponentBitDepth|DateTimeOriginal|ExposureCompensation|FileFormat|FileNumber|)"
     R"(FlashGuideNumber|FlashThreshold|FocalLength|FocalPlaneXSize|FocalPlaneYSize|FocalType|FreeBytes|)"
     R"(ImageHeight|ImageWidth|Make|MeasuredEV|Model|OriginalFileName|OwnerName|PixelAspectRatio|)"
     R"(ROMOperationMode|RecordID|Rotation|ShutterReleaseMethod|ShutterReleaseTiming|ShutterSpeedValue|)"
     R"(TargetCompressionRatio|TargetDistanceSetting|TargetImageType|ThumbnailFileName|TimeZoneCode|TimeZoneInfo))",
     ieRemoved, "a camera's heap in a JPEG application segment (CIFF), which a TIFF has no place for"},
    {R"(\[PictureInfo\] (CameraType|ColorMode|ContTake|DateTimeOriginal|ExposureTime|FNumber|Flash|ID|)"
     R"(ImageSize|Macro|PicLen|Protect|Resolution|S0|SerialNumber|T0|TagB|TagQ|TagR|ThmLen|Version|Zoom))",
     ieRemoved, "a camera's picture information segment, which a TIFF has no place for"},
    {R"(\[MetaIFD\] (CameraOwner|MetadataNumber))", ieRemoved,
     "a camera's meta segment, which a TIFF has no place for"},
    {R"(\[KodakBordersIFD\] (BorderID|BorderLocation|BorderName|BorderType|BordersVersion|WatermarkType))",
     ieRemoved, "the borders directory of a camera's meta segment"},
    {R"(\[KodakEffectsIFD\] (DigitalEffectsName|DigitalEffectsType|DigitalEffectsVersion))", ieRemoved,
     "the effects directory of a camera's meta segment"},
    {R"(\[Photoshop\] IPTCDigest)", ieRemoved,
     "the digest of the image resources' IPTC records, which go to the TIFF's IPTC tag instead"},
    {R"(\[File\] CurrentIPTCDigest)", ieAny,
     "exiftool's digest of the IPTC bytes: the TIFF's IPTC tag holds the records padded to whole LONGs"},
};

// A JPEG whose JFIF header states an aspect ratio and no resolution (unit
// 0): a JPEG written anew states the picture's resolution there, which its
// EXIF block gives. Only for a file whose JFIF header has unit 0.
const TExceptions kJfifAspectOnly = {
    {R"(\[JFIF\] (ResolutionUnit|XResolution|YResolution))", ieAny,
     "the picture's resolution (the EXIF block's) in a JFIF header that stated only an aspect ratio"},
};

// A page whose alpha channel is opaque throughout: the TIFF writer leaves
// such a channel out (it holds nothing), so the page's samples go from 4 to
// 3. Only for a file whose alpha the test found opaque.
const TExceptions kOpaqueAlphaLeftOut = {
    {R"(\[IFD0\] (SamplesPerPixel|BitsPerSample|SampleFormat))", ieAny,
     "the samples of a pixel, without the opaque alpha sample"},
    {R"(\[IFD0\] ExtraSamples)", ieRemoved, "the opaque alpha sample"},
};

// A TIFF saved as JPEG.
const TExceptions kTiffToJpeg = {
    {R"(\[IFD0\] (XResolution|YResolution|ResolutionUnit))", ieAny,
     "the page's resolution, which the JPEG states in its JFIF header (and its EXIF block where it has one)"},
    {R"(\[IFD0\] Orientation)", ieDefault,
     "the usual orientation, which a JPEG without other EXIF data states by having none", "1"},
    {R"(\[File\] (ColorComponents|BitsPerSample|ImageWidth|ImageHeight))", ieAdded,
     "the JPEG's frame header (the picture's size is checked apart)"},
};

// What the paths compared, for the figures the suite prints at its end:
// the files and paths run, the tags compared (those either reading has) and
// those read the same, the rules named and those that excused a change.
struct TFigures {
  std::set<std::string> Files;
  size_t Paths = 0, Runs = 0, Tags = 0, Identical = 0;
  std::set<const TException*> Named, Used;
};
TFigures& Figures() {
  static TFigures f;
  return f;
}

// A comparison of one file's readings: differences not explained by an
// exception or by what the path asked, one per line.
std::string Compare(const TReading& Before, const TReading& After, const std::vector<const TExceptions*>& Allowed,
                    const std::map<std::string, std::string>& Asked) {
  std::vector<std::pair<std::regex, const TException*>> allowed;
  for (const TExceptions* list : Allowed)
    for (const TException& e : *list) {
      allowed.emplace_back(std::regex(e.Pattern), &e);
      Figures().Named.insert(&e);
    }
  auto excused = [&](const std::string& Key, TChange Change, const std::string& Old = "") {
    const auto it = std::find_if(allowed.begin(), allowed.end(), [&](const auto& r) {
      const TException& e = *r.second;
      const bool kind = e.Change == ieAny || e.Change == Change ||
                        (e.Change == ieDefault && Change == ieRemoved && Old == e.Default) ||
                        (e.Change == ieCleared && (Change == ieRemoved || Change == ieCleared));
      return kind && std::regex_match(Key, r.first);
    });
    if (it == allowed.end()) return false;
    Figures().Used.insert(it->second);
    return true;
  };
  std::set<std::string> keys;
  for (const TReading* r : {&Before, &After})
    for (const auto& kv : *r) keys.insert(kv.first);
  Figures().Tags += keys.size();
  for (const auto& [k, v] : Before)
    if (const auto it = After.find(k); it != After.end() && it->second == v) ++Figures().Identical;
  const std::string warning = "[ExifTool] Warning";
  std::string d;
  // The picture's size, as the JPEG's frame header or the TIFF page states
  // it, never changes (the tags that state it may go from one to the other).
  const auto size = [](const TReading& R) {
    for (const char* group : {"[File] ", "[IFD0] "}) {
      const auto w = R.find(std::string(group) + "ImageWidth"), h = R.find(std::string(group) + "ImageHeight");
      if (w != R.end() && h != R.end()) return w->second + " x " + h->second;
    }
    return std::string();
  };
  if (size(Before) != size(After)) d += "  the picture's size " + size(Before) + " -> " + size(After) + "\n";
  for (const auto& [k, v] : Asked) {
    const auto it = After.find(k);
    if (it == After.end())
      d += "  missing " + k + " (asked " + v + ")\n";
    else if (it->second != v)
      d += "  " + k + ": asked " + v + ", reads " + it->second + "\n";
  }
  for (const auto& [k, v] : Before) {
    if (Asked.count(k) || k == warning) continue;
    const auto it = After.find(k);
    if (it == After.end()) {
      if (!excused(k, ieRemoved, v)) d += "  - " + k + ": " + v + "\n";
    } else if (it->second != v && !excused(k, it->second == "0" ? ieCleared : ieAny) &&
               !(v.find(" | ") != std::string::npos && it->second == v.substr(0, v.find(" | ")) &&
                 excused(k, ieFirstKept))) {
      d += "  ~ " + k + ": " + v + " -> " + it->second + "\n";
    }
  }
  for (const auto& [k, v] : After)
    if (!Asked.count(k) && k != warning && !Before.count(k) && !excused(k, ieAdded)) d += "  + " + k + ": " + v + "\n";
  // Warnings: none that the original did not have (exiftool's guess at how
  // far a maker note's offsets are off is the same warning whatever it
  // guesses).
  const auto warnings = [&](const TReading& R) {
    const std::regex guess(R"(\(fix by -?[0-9]+\?\))");
    std::set<std::string> out;
    const auto it = R.find(warning);
    if (it == R.end()) return out;
    const std::string& all = it->second;
    for (size_t at = 0; at <= all.size();) {
      const size_t bar = all.find(" | ", at);
      out.insert(std::regex_replace(all.substr(at, bar == std::string::npos ? std::string::npos : bar - at), guess,
                                    "(fix by ?)"));
      if (bar == std::string::npos) break;
      at = bar + 3;
    }
    return out;
  };
  const std::set<std::string> old = warnings(Before);
  for (const std::string& w : warnings(After))
    if (!old.count(w)) d += "  warning " + w + "\n";
  return d;
}

}  // namespace camera_corpus

using namespace camera_corpus;

class CameraCorpus : public ::testing::Test {
 protected:
  static constexpr size_t kShapes = 10;  // camera_shapes.h
  static void SetUpTestSuite() {
    if (!testsupport::HasTool("exiftool -ver")) return;
    files_ = new std::vector<fs::path>(CorpusFiles());
    made_ = new testsupport::TempDir;
    refused_ = new std::string;
    madeFiles_ = EveryTagFiles(made_->Path(), *refused_);
    const std::vector<fs::path> shapes = ShapeFiles(made_->Path());
    madeFiles_.insert(madeFiles_.end(), shapes.begin(), shapes.end());
    files_->insert(files_->end(), madeFiles_.begin(), madeFiles_.end());
    originals_ = new std::map<std::string, TReading>(ReadAll(*files_));
  }
  static void TearDownTestSuite() {
    const TFigures& f = Figures();
    if (f.Runs > 0)
      std::printf("camera corpus: %zu files, %zu paths, %zu runs, %zu tags compared, %zu identical (%.1f %%), "
                  "%zu rules named, %zu of them applied\n",
                  f.Files.size(), f.Paths, f.Runs, f.Tags, f.Identical, 100.0 * double(f.Identical) / double(f.Tags),
                  f.Named.size(), f.Used.size());
    delete files_;
    delete originals_;
    delete made_;
    delete refused_;
    files_ = nullptr;
    originals_ = nullptr;
    made_ = nullptr;
    refused_ = nullptr;
  }
  void SetUp() override {
    if (files_ == nullptr) GTEST_SKIP() << "exiftool is needed (tools/setup.sh installs it)";
    ASSERT_EQ(madeFiles_.size(), 2u + kShapes) << "exiftool and ImageMagick made no files of every tag or shapes";
    ASSERT_EQ(files_->size(), 49u + 2u + kShapes) << "the camera corpus at " << IE_CAMERA_CORPUS;
    IEInitializeRedarAzIO();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    IEFinalizeRedarAzIO();
  }

  // One path: Make writes the output for a corpus file (false: the path
  // failed, which is reported); Asked gives the tags it asked to change
  // with the values exiftool should read; Allowed the exceptions.
  using TMake = std::function<bool(const fs::path& Source, const fs::path& Out, std::string& Why)>;
  using TAsked = std::function<std::map<std::string, std::string>(const fs::path& Source, const TReading& Before)>;
  void Sweep(const std::string& Extension, const std::function<bool(const fs::path&)>& Takes, const TMake& Make,
             const std::vector<const TExceptions*>& Allowed, const TAsked& Asked = nullptr) {
    std::vector<fs::path> outs;
    std::vector<fs::path> sources;
    std::string failures;
    // CI takes every second file of the corpus the path takes, from the
    // test's own place on (the paths between them take every file), and
    // the files made here, of every tag and of the shapes (IE_FULL_SWEEPS=1:
    // every file).
    const size_t offset = testsupport::SweepOffset(::testing::UnitTest::GetInstance()->current_test_info()->name());
    size_t taken = 0;
    for (const fs::path& f : *files_) {
      if (!Takes(f)) continue;
      const bool everyTag = std::find(madeFiles_.begin(), madeFiles_.end(), f) != madeFiles_.end();
      if (!everyTag && !testsupport::SweepTakes(taken++, 2, offset)) continue;
      const fs::path out = dir_.Path() / (f.stem().string() + (Extension.empty() ? f.extension().string() : Extension));
      std::string why;
      bool ok = false;
      try {
        ok = Make(f, out, why);
      } catch (const std::exception& e) {
        why = e.what();
      }
      if (!ok) {
        failures += f.filename().string() + ": the path failed: " + why + "\n";
        continue;
      }
      outs.push_back(out);
      sources.push_back(f);
    }
    const std::map<std::string, TReading> after = ReadAll(outs);
    ++Figures().Paths;
    Figures().Runs += outs.size();
    for (const fs::path& f : sources) Figures().Files.insert(f.filename().string());
    for (size_t i = 0; i < outs.size(); ++i) {
      const TReading& before = originals_->at(sources[i].string());
      const auto it = after.find(outs[i].string());
      if (it == after.end()) {
        failures += sources[i].filename().string() + ": exiftool read nothing\n";
        continue;
      }
      std::vector<const TExceptions*> allowed = Allowed;
      allowed.push_back(IsJpeg(outs[i]) ? &kJpegOut : &kTiffOut);
      if (before.count("[IFD0] ExtraSamples") && OpaqueAlpha(sources[i])) allowed.push_back(&kOpaqueAlphaLeftOut);
      if (const auto unit = before.find("[JFIF] ResolutionUnit"); unit != before.end() && unit->second == "0")
        allowed.push_back(&kJfifAspectOnly);
      const std::string d = Compare(before, it->second, allowed, Asked ? Asked(sources[i], before) : TAsked::result_type{});
      if (!d.empty()) failures += sources[i].filename().string() + ":\n" + d;
    }
    EXPECT_TRUE(failures.empty()) << failures;
  }

  static std::vector<fs::path>* files_;
  static std::map<std::string, TReading>* originals_;
  // The files of every writable tag (EveryTagFiles) and of the shapes
  // (ShapeFiles), their folder, and the tags exiftool would not write into
  // the first.
  static std::vector<fs::path> madeFiles_;
  static testsupport::TempDir* made_;
  static std::string* refused_;
  testsupport::TempDir dir_;
};

std::vector<fs::path>* CameraCorpus::files_ = nullptr;
std::map<std::string, TReading>* CameraCorpus::originals_ = nullptr;
std::vector<fs::path> CameraCorpus::madeFiles_;
testsupport::TempDir* CameraCorpus::made_ = nullptr;
std::string* CameraCorpus::refused_ = nullptr;

namespace camera_corpus {

bool Resave(const fs::path& Source, const fs::path& Out, std::string& Why,
            const std::function<void(TIOParamsVals&)>& Edit = nullptr) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(Source.string(), -1);
  if (io->Aborting()) {
    Why = "the load was aborted: " + io->LoadError();
    return false;
  }
  if (Edit) Edit(io->Params());
  io->SaveToFile(Out.string(), -1);
  if (io->Aborting()) Why = "the save was aborted";
  return !io->Aborting();
}

// The parameters read from Source (by ParamsFromFile, or with the picture
// by a load), Edit applied, injected into a copy.
bool Inject(const fs::path& Source, const fs::path& Out, std::string& Why,
            const std::function<void(TIOParamsVals&)>& Edit, bool Iptc = false, bool Load = false) {
  fs::copy_file(Source, Out, fs::copy_options::overwrite_existing);
  fs::permissions(Out, fs::perms::owner_read | fs::perms::owner_write);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  if (Load)
    io->LoadFromFile(Source.string(), -1);
  else
    io->ParamsFromFile(Source.string());
  if (io->Aborting()) {
    Why = "the parameters were not read";
    return false;
  }
  if (Edit) Edit(io->Params());
  bool ok = false;
  if (!IsJpeg(Source))
    ok = io->InjectTIFFEXIF(Out.string(), 0);
  else if (Iptc)
    ok = io->InjectJpegIPTC(Out.string());
  else
    ok = io->InjectJpegEXIF(Out.string());
  if (!ok) Why = "the injection answered false " + io->InjectionError();
  return ok;
}

// Saved through the grid: the file loaded into a thumbnail grid and the
// image saved from it with the parameters the grid keeps for it.
bool GridSave(const fs::path& Source, const fs::path& Out, std::string& Why) {
  TRedarAzMView grid(nullptr);
  grid.AppendImage();
  if (!grid.SetImageFromFile(0, Source.string())) {
    Why = "the grid did not load it";
    return false;
  }
  if (!grid.GetImageToFile(0, Out.string())) Why = "the grid's save answered false";
  return fs::exists(Out) && Why.empty();
}

// The TIFF page editor: a page inserted at the end and written, then the
// file read again, that page deleted and written again.
bool PageEdit(const fs::path& Tiff, const fs::path& Out, std::string& Why) {
  const fs::path with = Out.parent_path() / (Out.stem().string() + "_with_page.tif");
  {
    TIETIFFHandler editor(Tiff.string());
    const int32_t pages = editor.GetPagesCount();
    TIEBitmap page(12, 8, ie24RGB);
    page.Fill(128);
    auto io = TRedarAzIO::CreateFromBitmap(&page);
    if (pages == 0 || !editor.InsertPageAsImage(io.get(), pages)) {
      Why = "the page was not inserted";
      return false;
    }
    editor.WriteFile(with.string());
  }
  TIETIFFHandler editor(with.string());
  if (editor.GetPagesCount() < 2) {
    Why = "the file written with the new page reads " + std::to_string(editor.GetPagesCount()) + " pages";
    return false;
  }
  editor.DeletePage(editor.GetPagesCount() - 1);
  editor.WriteFile(Out.string());
  return true;
}

bool All(const fs::path&) { return true; }
bool Jpegs(const fs::path& P) { return IsJpeg(P); }
bool Tiffs(const fs::path& P) { return !IsJpeg(P); }

}  // namespace camera_corpus

// The tags of JPEG files only, which a TIFF page leaves out.
const TExceptions kJpegOnly = {
    {R"(\[ExifIFD\] ComponentsConfiguration)", ieRemoved, "the component order of a JPEG's YCbCr coding"},
    {R"(\[InteropIFD\] InteropIndex)", ieRemoved, "a rule of JPEG camera files (DCF)"},
};

// A JPEG that went through a TIFF page: the component order its EXIF block
// states is the new JPEG's own (the TIFF page left it out).
const TExceptions kBackToJpeg = {
    {R"(\[ExifIFD\] ComponentsConfiguration)", ieAny, "the component order of the new JPEG's YCbCr coding"},
};

// What the edits write.
const char kArtist[] = "Salon Ann";
const char kComment[] = "Gr\xC3\xBC\xC3\x9F" "e aus dem Salon";

TEST_F(CameraCorpus, JpegResavedAsJpeg) {
  Sweep(".jpg", Jpegs, [](const fs::path& s, const fs::path& o, std::string& w) { return Resave(s, o, w); },
        {&kAlways, &kRecoded, &kMultiPictureIndex});
}

// Saved in its own format, and the file saved again: the second save
// changes nothing the first kept (two XMP packets swapped places on every
// save).
TEST_F(CameraCorpus, SavedTwiceInItsOwnFormat) {
  Sweep(
      "", All,
      [](const fs::path& s, const fs::path& o, std::string& w) {
        const fs::path first = o.parent_path() / (o.stem().string() + "_first" + o.extension().string());
        return Resave(s, first, w) && Resave(first, o, w);
      },
      {&kAlways, &kRecoded, &kMultiPictureIndex});
}

TEST_F(CameraCorpus, JpegSavedAsTiff) {
  Sweep(".tif", Jpegs, [](const fs::path& s, const fs::path& o, std::string& w) { return Resave(s, o, w); },
        {&kAlways, &kRecoded, &kJpegOnly, &kJpegToTiff, &kMultiPictureIndex});
}

TEST_F(CameraCorpus, TiffSavedAsJpeg) {
  Sweep(".jpg", Tiffs, [](const fs::path& s, const fs::path& o, std::string& w) { return Resave(s, o, w); },
        {&kAlways, &kRecoded, &kTiffToJpeg});
}

TEST_F(CameraCorpus, MetadataInjectedUnchanged) {
  Sweep("", All, [](const fs::path& s, const fs::path& o, std::string& w) { return Inject(s, o, w, nullptr); },
        {&kAlways});
}

// The same with the parameters a load of the picture read (the load's
// working resolution stands in for none, never in the EXIF fields).
TEST_F(CameraCorpus, MetadataInjectedUnchangedAfterALoad) {
  Sweep("", All,
        [](const fs::path& s, const fs::path& o, std::string& w) { return Inject(s, o, w, nullptr, false, true); },
        {&kAlways});
}

TEST_F(CameraCorpus, ArtistEdited) {
  Sweep(
      "", All,
      [](const fs::path& s, const fs::path& o, std::string& w) {
        return Inject(s, o, w, [](TIOParamsVals& p) { p.SetEXIF_Artist(kArtist); });
      },
      {&kAlways}, [](const fs::path&, const TReading&) { return std::map<std::string, std::string>{{"[IFD0] Artist", kArtist}}; });
}

TEST_F(CameraCorpus, GpsEdited) {
  Sweep(
      "", All,
      [](const fs::path& s, const fs::path& o, std::string& w) {
        return Inject(s, o, w, [](TIOParamsVals& p) {
          p.SetEXIF_GPSLatitudeRef("N");
          p.SetEXIF_GPSLatitudeDegrees(43);
          p.SetEXIF_GPSLatitudeMinutes(30);
          p.SetEXIF_GPSLatitudeSeconds(0);
          p.SetEXIF_GPSLongitudeRef("E");
          p.SetEXIF_GPSLongitudeDegrees(11);
          p.SetEXIF_GPSLongitudeMinutes(15);
          p.SetEXIF_GPSLongitudeSeconds(0);
        });
      },
      {&kAlways}, [](const fs::path&, const TReading&) {
        return std::map<std::string, std::string>{{"[GPS] GPSLatitudeRef", "N"},
                                                  {"[GPS] GPSLatitude", "43.5"},
                                                  {"[GPS] GPSLongitudeRef", "E"},
                                                  {"[GPS] GPSLongitude", "11.25"},
                                                  {"[Composite] GPSLatitude", "43.5"},
                                                  {"[Composite] GPSLongitude", "11.25"},
                                                  {"[Composite] GPSPosition", "43.5 11.25"}};
      });
}

TEST_F(CameraCorpus, CommentEdited) {
  Sweep(
      "", All,
      [](const fs::path& s, const fs::path& o, std::string& w) {
        return Inject(s, o, w, [](TIOParamsVals& p) { p.SetEXIF_UserComment(kComment); });
      },
      {&kAlways},
      [](const fs::path&, const TReading&) { return std::map<std::string, std::string>{{"[ExifIFD] UserComment", kComment}}; });
}

// The records a new keyword changes besides the keywords.
const TExceptions kIptcEdit = {
    {R"(\[IPTC\] ApplicationRecordVersion)", ieAdded, "the record version that leads every application record"},
    {R"(\[(Photoshop|File)\] (IPTCDigest|CurrentIPTCDigest))", ieAny, "the digest of the records, which changed"},
};

TEST_F(CameraCorpus, IptcEdited) {
  Sweep(
      "", All,
      [](const fs::path& s, const fs::path& o, std::string& w) {
        auto add = [](TIOParamsVals& p) { p.IPTC_Info()->AddStringItem(2, 25, "Salon"); };
        // A TIFF's records go in with the page saved anew.
        return IsJpeg(s) ? Inject(s, o, w, add, true) : Resave(s, o, w, add);
      },
      {&kAlways, &kIptcEdit, &kRecoded},
      [](const fs::path&, const TReading& Before) {
        const auto it = Before.find("[IPTC] Keywords");
        return std::map<std::string, std::string>{
            {"[IPTC] Keywords", it == Before.end() ? "Salon" : it->second + ", Salon"}};
      });
}

TEST_F(CameraCorpus, JpegSavedThroughTheGrid) {
  Sweep(".jpg", Jpegs, GridSave, {&kAlways, &kRecoded, &kMultiPictureIndex});
}

TEST_F(CameraCorpus, TiffSavedThroughTheGrid) {
  Sweep(".tif", Tiffs, GridSave, {&kAlways, &kRecoded});
}

TEST_F(CameraCorpus, TiffPagesInsertedAndDeleted) {
  Sweep(".tif", Tiffs, PageEdit, {&kAlways});
}

// A JPEG saved as TIFF (beside Out), then taken on by Then.
std::function<bool(const fs::path&, const fs::path&, std::string&)> ViaTiff(bool (*Then)(const fs::path&, const fs::path&, std::string&)) {
  return [Then](const fs::path& s, const fs::path& o, std::string& w) {
    const fs::path tiff = o.parent_path() / (o.stem().string() + "_saved.tif");
    return Resave(s, tiff, w) && Then(tiff, o, w);
  };
}

// A JPEG saved as TIFF, then through the page editor: its EXIF block, maker
// note included, now a TIFF's.
TEST_F(CameraCorpus, JpegSavedAsTiffThenPagesInsertedAndDeleted) {
  Sweep(".tif", Jpegs, ViaTiff(PageEdit), {&kAlways, &kRecoded, &kJpegOnly, &kJpegToTiff, &kMultiPictureIndex});
}

// A JPEG saved as TIFF and the TIFF saved as JPEG again: what a TIFF page
// leaves out stays out, and the JPEG's own mandatory tags come back.
TEST_F(CameraCorpus, JpegSavedAsTiffAndBack) {
  Sweep(".jpg", Jpegs, ViaTiff([](const fs::path& s, const fs::path& o, std::string& w) { return Resave(s, o, w); }),
        {&kAlways, &kRecoded, &kJpegOnly, &kJpegToTiff, &kTiffToJpeg, &kBackToJpeg, &kMultiPictureIndex});
}
