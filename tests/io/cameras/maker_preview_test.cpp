// A preview that a maker note points at inside the EXIF block, after the
// note: a note of a layout the reader did not know went back as its own
// bytes only, so the preview was lost on every path while its pointers
// stayed. It goes with the note, on a re-save and an unchanged injection.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/makernote.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

class MakerNotePreview : public WithCameraTools {
 protected:
  static std::string PreviewOf(const fs::path& F) {
    return testsupport::Capture("exiftool -b -PreviewImage '" + F.string() + "' 2>/dev/null");
  }
  // exiftool's warnings; it finds a note's offsets suspect wherever an
  // entry's own data lies outside the block, and names a distance that
  // depends on the block: only the kind counts.
  static std::string Warnings(const fs::path& F) {
    const std::string w = testsupport::Capture("exiftool -s -s -s -Warning '" + F.string() + "' 2>/dev/null");
    return std::regex_replace(w, std::regex(R"( \(fix by -?[0-9]+\?\))"), "");
  }
};

// A Minolta camera's EXIF block: IFD0 (Make, the EXIF pointer), Make, the
// EXIF directory and the note, a directory of Entries followed by Data.
// kMinoltaNote is where the note stands, from the block's header.
constexpr uint32_t kMinoltaNote = 8 + 2 + 2 * 12 + 4 + 18 + 2 + 12 + 4;
std::string MinoltaBlock(const std::vector<testsupport::TTiffBytes::TEntry>& Entries, const std::string& Data) {
  using testsupport::TTiffBytes;
  const uint32_t ifd0 = 8, makeAt = ifd0 + 2 + 2 * 12 + 4, exif = makeAt + 18;
  const auto noteLength = static_cast<uint32_t>(2 + Entries.size() * 12 + 4 + Data.size());
  TTiffBytes t;
  EXPECT_EQ(t.Dir({{271, 2, 18, makeAt}, {34665, 4, 1, exif}}), ifd0);
  EXPECT_EQ(t.Add(std::string("Minolta Co., Ltd.\0", 18)), makeAt);
  EXPECT_EQ(t.Dir({{37500, 7, noteLength, kMinoltaNote}}), exif);
  EXPECT_EQ(t.Dir(Entries), kMinoltaNote);
  t.Add(Data);
  EXPECT_EQ(t.B.size(), kMinoltaNote + noteLength);
  t.First(ifd0);
  return t.B;
}

TEST_F(MakerNotePreview, APreviewInsideTheBlockGoesWithItsNote) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue"),
                    small = MadeJpeg("preview.jpg", "16x12 gradient:green-white");
  ASSERT_FALSE(jpeg.empty() || small.empty());
  // The block: IFD0 (Make, the EXIF pointer), the EXIF directory, the note
  // ("SIGMA", zeros, a version, a directory of a serial number and the
  // preview's start and length, offsets from the block's header), the
  // preview.
  TTiffBytes t;
  const uint32_t ifd0 = 8, make = ifd0 + 2 + 2 * 12 + 4, exif = make + 6, note = exif + 2 + 12 + 4;
  const std::string head("SIGMA\0\0\0\x01\0", 10);
  const uint32_t serial = note + 10 + 2 + 3 * 12 + 4;
  const uint32_t noteLength = serial + 8 - note, previewAt = note + noteLength;
  std::string n = head + TTiffBytes::Le(3, 2);
  n += TTiffBytes::Le(0x0002, 2) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(8, 4) + TTiffBytes::Le(serial, 4);
  n += TTiffBytes::Le(0x001A, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(previewAt, 4);
  n += TTiffBytes::Le(0x001B, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) +
       TTiffBytes::Le(static_cast<uint32_t>(small.size()), 4);
  n += TTiffBytes::Le(0, 4) + std::string("1234567\0", 8);
  ASSERT_EQ(n.size(), noteLength);
  ASSERT_EQ(t.Dir({{271, 2, 6, make}, {34665, 4, 1, exif}}), ifd0);
  ASSERT_EQ(t.Add(std::string("SIGMA\0", 6)), make);
  ASSERT_EQ(t.Dir({{37500, 7, noteLength, note}}), exif);
  ASSERT_EQ(t.Add(n), note);
  ASSERT_EQ(t.Add(small), previewAt);
  t.First(ifd0);
  const fs::path file = dir.Path() / "camera.jpg";
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                    jpeg.substr(2));
  ASSERT_EQ(PreviewOf(file), small);
  ASSERT_EQ(Warnings(file), "");

  const fs::path resaved = dir.Path() / "resaved.jpg", injected = dir.Path() / "injected.jpg";
  std::string leftOut;
  ASSERT_EQ(ResaveAndInject(file, resaved, injected, &leftOut), "");
  EXPECT_EQ(leftOut, "");
  for (const fs::path& f : {resaved, injected}) {
    EXPECT_EQ(PreviewOf(f), small) << f;
    EXPECT_EQ(Warnings(f), "") << f;
  }
}

// A preview stored after the JPEG's end, which a Minolta note (of the
// layout that starts with its directory) points at: as the entry's own
// UNDEFINED data (0x0081), or by a start and a length (0x0088, 0x0089).
// Every lossless injection copies those bytes as they are; one that grows
// a segment before the image data moves them, and the pointers follow
// them: the EXIF injections build the block again, the others (which copy
// the EXIF segment) set its pointers in place. A re-save (as JPEG or TIFF)
// writes the preview inside the EXIF data after the note, its pointers set
// there.
TEST_F(MakerNotePreview, APreviewAfterTheJpegEndIsFollowedByItsPointers) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue"),
                    small = MadeJpeg("preview.jpg", "16x12 gradient:green-white");
  ASSERT_FALSE(jpeg.empty() || small.empty());
  const auto length = static_cast<uint32_t>(small.size());
  struct Case {
    const char* name;
    // The note's entries, given where the preview stands from the block's
    // header.
    std::function<std::vector<TTiffBytes::TEntry>(uint32_t)> entries;
  };
  const Case cases[] = {
      {"the entry's own data",
       [&](uint32_t At) {
         return std::vector<TTiffBytes::TEntry>{{0x0000, 7, 4, 0x304C544D}, {0x0081, 7, length, At}};
       }},
      {"a start and a length",
       [&](uint32_t At) {
         return std::vector<TTiffBytes::TEntry>{{0x0000, 7, 4, 0x304C544D}, {0x0088, 4, 1, At}, {0x0089, 4, 1, length}};
       }},
  };
  // The other segments the camera wrote after the EXIF block (an XMP
  // packet, IPTC records, a colour profile), which their injections replace
  // where they stand; each injection below grows its segment by 400 bytes
  // or more.
  const std::string xmpName("http://ns.adobe.com/xap/1.0/\0", 29);
  auto xmp = [](const std::string& Padding) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/jpeg"
           "</dc:format></rdf:Description></rdf:RDF>" + Padding + "</x:xmpmeta>";
  };
  const std::string iptc = std::string("\x1C\x02\x00\x00\x02\x00\x04", 7) + '\0';  // the record's version, padded
  const std::string photoshop = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0", 25) +
                                static_cast<char>(iptc.size()) + iptc;
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  ASSERT_TRUE(srgb.IsValid());
  const std::string profile(reinterpret_cast<const char*>(srgb.Raw()), static_cast<size_t>(srgb.RawLength()));
  // The profile again with 400 bytes more after its tags (its size field
  // says so).
  std::string larger = profile + std::string(400, '\0');
  for (int k = 0; k < 4; ++k) larger[static_cast<size_t>(k)] = static_cast<char>(larger.size() >> (24 - 8 * k));
  TIEICC largerProfile;
  largerProfile.LoadFromBuffer(reinterpret_cast<const uint8_t*>(larger.data()), static_cast<int32_t>(larger.size()));
  ASSERT_TRUE(largerProfile.IsValid());

  struct Injection {
    const char* name;
    // Changes the parameters read from the file and injects them into
    // File; false when the injection failed.
    std::function<bool(TRedarAzIO&, const fs::path& File)> inject;
  };
  const Injection injections[] = {
      {"EXIF",
       [](TRedarAzIO& Io, const fs::path& F) {
         Io.Params().SetEXIF_ImageDescription(std::string(400, 'd'));
         return Io.InjectJpegEXIF(F.string());
       }},
      {"comment",
       [](TRedarAzIO& Io, const fs::path& F) {
         Io.Params().SetEXIF_UserComment(std::string(400, 'c'));
         return Io.InjectJpegEXIF(F.string());
       }},
      {"IPTC",
       [](TRedarAzIO& Io, const fs::path& F) {
         Io.Params().IPTC_Info()->AddStringItem(2, 120, std::string(400, 'i'));
         return Io.InjectJpegIPTC(F.string());
       }},
      {"XMP",
       [&](TRedarAzIO& Io, const fs::path& F) {
         Io.Params().SetXMP_Info(xmp(std::string(400, ' ')));
         return Io.InjectJpegMeta(F.string(), iejmXMP);
       }},
      {"ICC",
       [&](TRedarAzIO& Io, const fs::path& F) {
         Io.Params().InputICCProfile()->Assign(&largerProfile);
         return Io.InjectJpegMeta(F.string(), iejmICC);
       }},
      {"the JPEG unit's EXIF copy",
       [](TRedarAzIO& Io, const fs::path& F) {
         Io.Params().SetEXIF_ImageDescription(std::string(400, 'd'));
         TMemoryStream in, out;
         in.LoadFromFile(F.string());
         TProgressRec progress;
         if (!IECopyJpegWithEXIF(&in, &out, Io.Params(), progress)) return false;
         out.SaveToFile(F.string());
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The block: IFD0 (Make, the EXIF pointer), the EXIF directory, the note
    // (a directory of two entries, offsets from the block's header); the
    // other segments; the preview after the JPEG's end and other data of
    // the camera's (as some store it there), where the segments' sizes put
    // it. (exiftool looks for a preview in the first KB after the JPEG's end
    // whatever the pointers say; this one lies beyond, so only the pointers
    // lead to it.)
    const auto count = static_cast<uint32_t>(c.entries(0).size());
    const uint32_t blockLength = kMinoltaNote + 2 + count * 12 + 4;
    const std::string others = JpegSegment(0xE1, xmpName + xmp("")) + JpegSegment(0xED, photoshop) +
                               JpegSegment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + profile);
    const std::string cameraData(1500, 'x');
    const auto previewAt =
        static_cast<uint32_t>(jpeg.size() + others.size() + cameraData.size()) + 4 + 6 + blockLength - (2 + 4 + 6);
    const std::string block = MinoltaBlock(c.entries(previewAt), "");
    ASSERT_FALSE(HasFailure());
    const fs::path file = dir.Path() / "camera.jpg";
    testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + block) + others +
                                      jpeg.substr(2) + cameraData + small);
    ASSERT_EQ(PreviewOf(file), small);
    const std::string before = Warnings(file);

    for (const Injection& i : injections) {
      SCOPED_TRACE(i.name);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(file.string(), -1);
      ASSERT_FALSE(io->Aborting());
      const fs::path injected = dir.Path() / "injected.jpg";
      fs::copy_file(file, injected, fs::copy_options::overwrite_existing);
      ASSERT_TRUE(i.inject(*io, injected)) << io->InjectionError();
      EXPECT_GE(fs::file_size(injected), fs::file_size(file) + 400);
      EXPECT_EQ(PreviewOf(injected), small);
      EXPECT_EQ(Warnings(injected), before);
    }

    // (Before, a re-save left the preview and its pointers out.)
    for (const char* name : {"resaved.jpg", "resaved.tif"}) {
      SCOPED_TRACE(name);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(file.string(), -1);
      ASSERT_FALSE(io->Aborting());
      const fs::path resaved = dir.Path() / name;
      io->SaveToFile(resaved.string(), -1);
      ASSERT_FALSE(io->Aborting());
      EXPECT_EQ(io->Params().EXIF_MakerNote()->EntriesLeftOut(), 0);
      EXPECT_EQ(io->Params().EXIF_MakerNoteLeftOut(), "");
      EXPECT_EQ(PreviewOf(resaved), small);
      EXPECT_EQ(Warnings(resaved), "");
    }
  }
}

// A Minolta note as cameras of that maker write it: settings before the
// preview's start and length, PrintIM data and more settings after them;
// the preview after the JPEG's end, of a size that fits an EXIF segment
// with the rest, or not. A re-save carries the preview with its note (its
// start set to where it lands) and every other entry as it was: a JPEG
// whose EXIF segment cannot hold the larger one holds it after its end, as
// the camera stored it (before, the preview and its entries were left
// out), written to a file or to a stream; read again, the note holds it,
// and a second save carries it as the first did. So does a JPEG saved from
// the TIFF, which holds the preview inside its EXIF data (before, the
// whole note was left out there, every entry lost).
TEST_F(MakerNotePreview, AMinoltaPreviewAfterTheJpegEndIsCarriedWithEveryEntry) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue");
  std::string preview = MadeJpeg("preview.jpg", "64x48 plasma:");
  ASSERT_FALSE(jpeg.empty() || preview.empty());
  const std::string printIM = std::string("PrintIM\0" "0300\0\0\0\0", 16);
  for (const size_t size : {size_t{59000}, size_t{68000}}) {
    SCOPED_TRACE(size);
    // The preview without its JFIF header, padded with a comment after its
    // first table, its first byte 0 (as the cameras write it: 00 D8 FF DB).
    std::string p = preview;
    if (p.compare(2, 2, "\xFF\xE0") == 0) p.erase(2, 2 + ((uint8_t(p[4]) << 8) | uint8_t(p[5])));
    ASSERT_EQ(p.compare(2, 2, "\xFF\xDB"), 0);
    const size_t table = 4 + ((uint8_t(p[4]) << 8) | uint8_t(p[5]));
    p.insert(table, JpegSegment(0xFE, std::string(size - p.size() - 4, 'p')));
    const std::string extracted = p;  // (exiftool gives it back with FF first)
    p[0] = '\0';
    const auto previewLength = static_cast<uint32_t>(p.size());
    const uint32_t entries = 6, settingsAt = kMinoltaNote + 2 + entries * 12 + 4, printAt = settingsAt + 8;
    const uint32_t blockLength = printAt + 16;
    const uint32_t previewAt = static_cast<uint32_t>(jpeg.size()) + 4 + 6 + blockLength - (2 + 4 + 6);
    const std::string block = MinoltaBlock({{0x0000, 7, 4, 0x304C544D},
                                            {0x0001, 4, 2, settingsAt},
                                            {0x0088, 4, 1, previewAt},
                                            {0x0089, 4, 1, previewLength},
                                            {0x0100, 4, 1, 5},
                                            {0x0E00, 7, 16, printAt}},
                                           TTiffBytes::Le(7, 4) + TTiffBytes::Le(9, 4) + printIM);
    ASSERT_FALSE(HasFailure());
    const fs::path file = dir.Path() / "camera.jpg";
    testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + block) +
                                      jpeg.substr(2) + p);
    auto noteTags = [](const fs::path& F) {
      std::map<std::string, std::string> m = testsupport::ExiftoolTags(F, {"Minolta", "PrintIM"});
      m.erase("[Minolta] PreviewImageStart");
      return m;
    };
    const std::map<std::string, std::string> before = noteTags(file);
    ASSERT_EQ(before.count("[Minolta] PreviewImageLength"), 1u);
    ASSERT_EQ(before.count("[PrintIM] PrintIMVersion"), 1u);
    auto lengthOf = [](const fs::path& F) {
      return testsupport::Capture("exiftool -s -s -s -PreviewImageLength '" + F.string() + "' 2>/dev/null");
    };

    // Our reader's view of a file's note: its entries and the preview's
    // length.
    auto ours = [](const fs::path& F) {
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(F.string(), -1);
      const TIETagsHandler* n = io->Params().EXIF_MakerNote();
      return std::pair{n->TagsCount(), n->GetInteger(0x0089)};
    };
    const auto ourBefore = ours(file);
    ASSERT_EQ(ourBefore, std::pair(6, static_cast<int32_t>(previewLength)));

    const std::map<std::string, std::string> from{{"again.jpg", "resaved.jpg"}, {"fromtif.jpg", "resaved.tif"}};
    for (const char* name : {"resaved.jpg", "streamed.jpg", "resaved.tif", "again.jpg", "fromtif.jpg"}) {
      SCOPED_TRACE(name);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      // (The second save starts from the first.)
      const bool again = from.count(name) != 0;
      io->LoadFromFile((again ? dir.Path() / from.at(name) : file).string(), -1);
      ASSERT_FALSE(io->Aborting());
      // (A preview the first save put inside the block is no longer held.)
      const bool inside = again && (size < 65000 || std::string(name) == "fromtif.jpg");
      ASSERT_EQ(io->Params().EXIF_MakerNote()->HoldsPreviews(), !inside);
      const fs::path resaved = dir.Path() / name;
      if (std::string(name) == "streamed.jpg") {
        plat::TMemoryStream stream;
        io->SaveToStreamJpeg(&stream);
        ASSERT_FALSE(io->Aborting());
        stream.SaveToFile(resaved.string());
      } else {
        io->SaveToFile(resaved.string(), -1);
        ASSERT_FALSE(io->Aborting());
      }
      EXPECT_EQ(io->Params().EXIF_MakerNoteLeftOut(), "");
      EXPECT_EQ(lengthOf(resaved), std::to_string(previewLength) + "\n");
      EXPECT_EQ(PreviewOf(resaved), extracted);
      EXPECT_EQ(noteTags(resaved), before);
      EXPECT_EQ(Warnings(resaved), Warnings(file));
      EXPECT_EQ(ours(resaved), ourBefore);
    }
  }
}

// A block that holds its thumbnail before the maker note and a large preview
// the note points at after it, as cameras lay theirs out (Sigma's DP1, a
// Minolta whose preview is the note's tag 0x0081, one whose preview begins
// with 00 D8, as Minolta's DiMAGE cameras write its first byte): the whole
// block fits a JPEG segment, and so does every block written from it, on a
// first save and on a second. The
// note kept at the place it was read from left the space before it to the
// directories, so the block passed a segment and the thumbnail was dropped
// without a word (or the note with it); a preview whose first byte is 0
// was not one, so the note moved without it and its pointers led astray.
TEST_F(MakerNotePreview, ABlockWithNoteThumbnailAndPreviewFitsASegmentAgain) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue");
  std::string thumbnail = MadeJpeg("thumb.jpg", "40x30 plasma:"), preview = MadeJpeg("preview.jpg", "64x48 plasma:");
  ASSERT_FALSE(jpeg.empty() || thumbnail.empty() || preview.empty());
  // Without the JFIF header (Minolta's previews begin FF D8 FF DB), padded
  // with a comment to 10 and 40 KB.
  auto sized = [](std::string J, size_t Size) {
    if (J.compare(2, 2, "\xFF\xE0") == 0) J.erase(2, 2 + ((uint8_t(J[4]) << 8) | uint8_t(J[5])));
    const size_t pad = Size - J.size() - 4;
    return J.substr(0, 2) + JpegSegment(0xFE, std::string(pad, 'p')) + J.substr(2);
  };
  thumbnail = sized(thumbnail, 10000);
  const std::string small = preview;
  // (The larger preview leaves the block a few hundred bytes short of a
  // segment's limit.)
  for (const size_t previewSize : {size_t{40000}, size_t{55200}}) {
  SCOPED_TRACE(previewSize);
  preview = sized(small, previewSize);
  const auto previewLength = static_cast<uint32_t>(preview.size());
  struct Case {
    const char* name;
    std::string make;
    // The note, given where it stands and where the preview follows it,
    // and the preview's first byte.
    std::function<std::string(uint32_t Note, uint32_t Preview)> note;
    char first;
  };
  const Case cases[] = {
      {"Sigma, a start and a length", std::string("SIGMA\0", 6),
       [&](uint32_t Note, uint32_t Preview) {
         const uint32_t serial = Note + 10 + 2 + 3 * 12 + 4;
         std::string n = std::string("SIGMA\0\0\0\x01\0", 10) + TTiffBytes::Le(3, 2);
         n += TTiffBytes::Le(0x0002, 2) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(8, 4) + TTiffBytes::Le(serial, 4);
         n += TTiffBytes::Le(0x001A, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(Preview, 4);
         n += TTiffBytes::Le(0x001B, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(previewLength, 4);
         return n + TTiffBytes::Le(0, 4) + std::string("1234567\0", 8);
       },
       '\xFF'},
      {"Minolta, the preview as the note's data", std::string("Minolta Co., Ltd.\0", 18),
       [&](uint32_t, uint32_t Preview) {
         std::string n = TTiffBytes::Le(2, 2);
         n += TTiffBytes::Le(0x0000, 2) + TTiffBytes::Le(7, 2) + TTiffBytes::Le(4, 4) + std::string("MLT0");
         n += TTiffBytes::Le(0x0081, 2) + TTiffBytes::Le(7, 2) + TTiffBytes::Le(previewLength, 4) +
              TTiffBytes::Le(Preview, 4);
         return n + TTiffBytes::Le(0, 4);
       },
       '\xFF'},
      {"Minolta, a start and a length, the preview from 00 D8", std::string("Minolta Co., Ltd.\0", 18),
       [&](uint32_t, uint32_t Preview) {
         std::string n = TTiffBytes::Le(3, 2);
         n += TTiffBytes::Le(0x0000, 2) + TTiffBytes::Le(7, 2) + TTiffBytes::Le(4, 4) + std::string("MLT0");
         n += TTiffBytes::Le(0x0088, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(Preview, 4);
         n += TTiffBytes::Le(0x0089, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(previewLength, 4);
         return n + TTiffBytes::Le(0, 4);
       },
       '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // IFD0 (Make, the EXIF pointer, IFD1 next), Make, the EXIF directory,
    // IFD1 (a JPEG thumbnail), the thumbnail, the note, the preview.
    const uint32_t ifd0 = 8, make = ifd0 + 2 + 2 * 12 + 4;
    const auto makeLength = static_cast<uint32_t>(c.make.size());
    const uint32_t exif = make + makeLength + (makeLength & 1), ifd1 = exif + 2 + 12 + 4, thumbAt = ifd1 + 2 + 3 * 12 + 4;
    const auto thumbLength = static_cast<uint32_t>(thumbnail.size());
    const uint32_t note = thumbAt + thumbLength + (thumbLength & 1);
    std::string n = c.note(note, 0);
    const uint32_t previewAt = note + static_cast<uint32_t>(n.size());
    n = c.note(note, previewAt);
    TTiffBytes t;
    ASSERT_EQ(t.Dir({{271, 2, makeLength, make}, {34665, 4, 1, exif}}, ifd1), ifd0);
    ASSERT_EQ(t.Add(c.make), make);
    ASSERT_EQ(t.Dir({{37500, 7, static_cast<uint32_t>(n.size()), note}}), exif);
    ASSERT_EQ(t.Dir({{259, 3, 1, 6}, {513, 4, 1, thumbAt}, {514, 4, 1, thumbLength}}), ifd1);
    ASSERT_EQ(t.Add(thumbnail), thumbAt);
    ASSERT_EQ(t.Add(n), note);
    ASSERT_EQ(t.Add(std::string(1, c.first) + preview.substr(1)), previewAt);
    t.First(ifd0);
    ASSERT_LT(t.B.size() + 6, 65533u);
    const fs::path file = dir.Path() / "camera.jpg";
    testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                      jpeg.substr(2));
    // (exiftool extracts no preview that begins 00 D8; its length it reads.)
    auto lengthOf = [](const fs::path& F) {
      return testsupport::Capture("exiftool -s -s -s -PreviewImageLength '" + F.string() + "' 2>/dev/null");
    };
    const std::string previewRead = PreviewOf(file), length = lengthOf(file);
    if (c.first == '\xFF') {
      ASSERT_EQ(previewRead, preview);
    } else {
      ASSERT_EQ(length, std::to_string(previewLength) + "\n");
    }
    const std::string thumbnailRead = testsupport::Capture("exiftool -b -ThumbnailImage '" + file.string() + "'");
    ASSERT_EQ(thumbnailRead, thumbnail);
    const std::string warnings = Warnings(file);

    const fs::path resaved = dir.Path() / "resaved.jpg", injected = dir.Path() / "injected.jpg";
    std::string leftOut;
    ASSERT_EQ(ResaveAndInject(file, resaved, injected, &leftOut), "");
    EXPECT_EQ(leftOut, "");
    // A second save writes what the first did.
    const fs::path again = dir.Path() / "again.jpg";
    {
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(resaved.string(), -1);
      ASSERT_FALSE(io->Aborting());
      io->SaveToFile(again.string(), -1);
      ASSERT_FALSE(io->Aborting());
    }
    for (const fs::path& f : {resaved, injected, again}) {
      SCOPED_TRACE(f.filename().string());
      EXPECT_EQ(PreviewOf(f), previewRead);
      EXPECT_EQ(lengthOf(f), length);
      EXPECT_EQ(testsupport::Capture("exiftool -b -ThumbnailImage '" + f.string() + "'"), thumbnail);
      EXPECT_EQ(Warnings(f), warnings);
    }
  }
  }
}

// A DiMAGE Z3's photo as the camera wrote it: the corpus's copy (its note
// of fifteen entries, as the camera stored it) with its preview put back
// where the note says, 47,355 bytes some two megabytes after the JPEG's
// end, other data of the camera's between (the collector cut the file
// before them). Re-saved as JPEG or as TIFF, and its EXIF data injected
// unchanged, the note keeps every entry and its preview, which exiftool
// reads as before, with no new warning.
TEST_F(MakerNotePreview, ADiMAGEZ3sPreviewAtItsPlaceGoesWithItsNote) {
  std::string photo = testsupport::ReadAll(testsupport::TestDataFile("cameras/Konica_Minolta_DiMAGE_Z3.jpg"));
  ASSERT_EQ(photo.compare(24, 6, std::string("Exif\0\0", 6)), 0);
  const uint32_t header = 30, start = 2019319, length = 47355;
  std::string preview = MadeJpeg("preview.jpg", "160x120 plasma:");
  ASSERT_FALSE(preview.empty());
  ASSERT_LT(preview.size() + 4, length);
  preview = preview.substr(0, 2) + JpegSegment(0xFE, std::string(length - preview.size() - 4, 'p')) + preview.substr(2);
  ASSERT_EQ(preview.size(), length);
  ASSERT_LT(photo.size(), header + start);
  photo += std::string(header + start - photo.size(), '\0') + preview;
  const fs::path file = dir.Path() / "z3.jpg";
  testsupport::WriteBytes(file, photo);
  ASSERT_EQ(PreviewOf(file), preview);
  const auto noteTags = [](const fs::path& F) {
    std::map<std::string, std::string> m = testsupport::ExiftoolTags(F, {"Minolta"});
    m.erase("[Minolta] PreviewImageStart");
    return m;
  };
  const std::map<std::string, std::string> before = noteTags(file);
  ASSERT_EQ(before.at("[Minolta] PreviewImageLength"), std::to_string(length));
  const std::string warnings = Warnings(file);
  const fs::path resaved = dir.Path() / "resaved.jpg", injected = dir.Path() / "injected.jpg";
  std::string leftOut;
  ASSERT_EQ(ResaveAndInject(file, resaved, injected, &leftOut), "");
  const fs::path tiff = dir.Path() / "resaved.tif", again = dir.Path() / "again.jpg";
  for (const auto& [from, to] : {std::pair{file, tiff}, std::pair{resaved, again}}) {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(from.string(), -1);
    ASSERT_FALSE(io->Aborting());
    io->SaveToFile(to.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(io->Params().EXIF_MakerNoteLeftOut(), "") << to;
  }
  for (const fs::path& f : {resaved, injected, tiff, again}) {
    SCOPED_TRACE(f.filename().string());
    EXPECT_EQ(PreviewOf(f), preview);
    EXPECT_EQ(noteTags(f), before);
    EXPECT_EQ(Warnings(f), warnings);
  }
}

// A Sigma note whose preview lies after the JPEG's end, too large for the
// EXIF segment with the rest (as a first save of a Sigma DP1's photo
// leaves it, the preview moved there from inside the block): a save keeps
// it after the new JPEG's end, its start set there, and so does a second
// save of that file. Before, Sigma's start and length were not known as a
// preview's past the block: the save wrote no preview and left the start
// past the new file's end, without a word.
TEST_F(MakerNotePreview, ASigmaPreviewAfterTheJpegEndSurvivesTwoSaves) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue");
  std::string preview = MadeJpeg("preview.jpg", "64x48 plasma:");
  ASSERT_FALSE(jpeg.empty() || preview.empty());
  preview = preview.substr(0, 2) + JpegSegment(0xFE, std::string(68000 - preview.size() - 4, 'p')) + preview.substr(2);
  const auto previewLength = static_cast<uint32_t>(preview.size());
  const uint32_t ifd0 = 8, make = ifd0 + 2 + 2 * 12 + 4, exif = make + 6, note = exif + 2 + 12 + 4;
  const uint32_t serial = note + 10 + 2 + 3 * 12 + 4, noteLength = serial + 8 - note;
  const uint32_t blockLength = note + noteLength;
  // After the JPEG's end, counted from the block's header (SOI, the
  // segment's marker and length, "Exif\0\0").
  const auto previewAt = static_cast<uint32_t>(jpeg.size()) + 4 + 6 + blockLength - (2 + 4 + 6);
  std::string n = std::string("SIGMA\0\0\0\x01\0", 10) + TTiffBytes::Le(3, 2);
  n += TTiffBytes::Le(0x0002, 2) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(8, 4) + TTiffBytes::Le(serial, 4);
  n += TTiffBytes::Le(0x001A, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(previewAt, 4);
  n += TTiffBytes::Le(0x001B, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(previewLength, 4);
  n += TTiffBytes::Le(0, 4) + std::string("1234567\0", 8);
  ASSERT_EQ(n.size(), noteLength);
  TTiffBytes t;
  ASSERT_EQ(t.Dir({{271, 2, 6, make}, {34665, 4, 1, exif}}), ifd0);
  ASSERT_EQ(t.Add(std::string("SIGMA\0", 6)), make);
  ASSERT_EQ(t.Dir({{37500, 7, noteLength, note}}), exif);
  ASSERT_EQ(t.Add(n), note);
  t.First(ifd0);
  const fs::path file = dir.Path() / "sigma.jpg";
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                    jpeg.substr(2) + preview);
  ASSERT_EQ(PreviewOf(file), preview);
  const fs::path first = dir.Path() / "first.jpg", second = dir.Path() / "second.jpg";
  for (const auto& [from, to] : {std::pair{file, first}, std::pair{first, second}}) {
    SCOPED_TRACE(to.filename().string());
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(from.string(), -1);
    ASSERT_FALSE(io->Aborting());
    io->SaveToFile(to.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(io->Params().EXIF_MakerNoteLeftOut(), "");
    EXPECT_EQ(PreviewOf(to), preview);
    EXPECT_EQ(Warnings(to), "");
  }
}
