// Maker notes whose offsets reach beyond their declared length (previews,
// a maker's sub-directory, values stored after the note), a Canon note
// whose offsets count from a shifted base (its TIFF footer says where they
// were written for), a big-endian note of the EXIF block's order and a Sony
// phone's note, in camera-like JPEGs built byte by byte: saved again by the
// component (which moves the note), every maker-note value and preview
// exiftool read in the original reads the same, with no new warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "imaging/io/exifblocks.h"
#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Capture;
using testsupport::TExifBytes;

namespace makernote_carry {

bool ToolRuns(const std::string& Command) { return std::system((Command + " > /dev/null 2>&1").c_str()) == 0; }

// The differences of two readings but where the preview starts (a place in
// the file, which moves with the note; the preview itself is compared
// whole).
std::string Differences(const std::map<std::string, std::string>& Before,
                        const std::map<std::string, std::string>& After) {
  return testsupport::TagDifferences(
      Before, After, {"[PreviewIFD] PreviewImageStart", "[Olympus] PreviewImageStart", "[Pentax] PreviewImageStart"});
}

// A maker note's directory in the making: entries (their data inline, or
// at the offsets the builder gives) in the note's byte order.
struct TNote {
  bool Little;
  std::string B;
  std::string N(uint64_t V, int Bytes) const {
    std::string s;
    for (int i = 0; i < Bytes; ++i) s += char(V >> (8 * (Little ? i : Bytes - 1 - i)));
    return s;
  }
  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::string Field;
  };
  // A directory of the entries at the end of B.
  void Dir(const std::vector<TEntry>& Entries) {
    B += N(Entries.size(), 2);
    for (const TEntry& e : Entries) B += N(e.Tag, 2) + N(e.Type, 2) + N(e.Count, 4) + e.Field;
    B += N(0, 4);
  }
  TEntry Inline(uint16_t Tag, uint16_t Type, uint32_t Count, const std::string& Bytes) const {
    return {Tag, Type, Count, (Bytes + std::string(4, '\0')).substr(0, 4)};
  }
  TEntry At(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Offset) const { return {Tag, Type, Count, N(Offset, 4)}; }
};

// A JPEG with an EXIF block of that byte order holding Make, Model and a
// maker note: Build gives the note's bytes (its declared length) and the
// bytes stored right after it, for the note's offset in the block.
std::string CameraJpeg(const std::string& Plain, bool Little, const std::string& Make, const std::string& Model,
                       const std::function<std::pair<std::string, std::string>(uint32_t)>& Build) {
  TExifBytes t(Little);
  const uint32_t at = t.Next();
  const auto [note, beyond] = Build(at);
  t.Add(note + beyond);
  const uint32_t exif = t.Dir({t.E(36864, 7, 4, "0230"), t.E(37121, 7, 4, "\x01\x02\x03\x00"),
                               TExifBytes::TEntry{37500, 7, static_cast<uint32_t>(note.size()), t.N(at, 4)},
                               t.E(40960, 7, 4, "0100"), t.Short(40961, 1), t.Short(40962, 32), t.Short(40963, 24)});
  t.First(t.Dir({t.Ascii(271, Make), t.Ascii(272, Model), t.Rational(282, 72, 1), t.Rational(283, 72, 1),
                 t.Short(296, 2), t.Short(531, 1), t.Long(34665, exif)}));
  return testsupport::JpegWithExif(Plain, t.B);
}

}  // namespace makernote_carry

using namespace makernote_carry;

class MakerNoteCarry : public WithCodecs {
 protected:
  void SetUp() override {
    WithCodecs::SetUp();
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed";
    const std::filesystem::path plain = dir.Path() / "plain.jpg", preview = dir.Path() / "preview.jpg";
    ASSERT_TRUE(ToolRuns("convert -size 32x24 gradient:red-blue '" + plain.string() + "'"));
    ASSERT_TRUE(ToolRuns("convert -size 160x120 plasma:fractal -seed 4 -quality 70 '" + preview.string() + "'"));
    Plain = testsupport::ReadAll(plain);
    Preview = testsupport::ReadAll(preview);
  }
  // Saves Source again as Target, with an artist that makes the EXIF block
  // longer so that the note moves.
  void Resave(const std::filesystem::path& Source, const std::filesystem::path& Target) {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(Source.string(), -1);
    ASSERT_FALSE(io->Aborting());
    io->Params().SetEXIF_Artist("Somebody with a rather long name, to move the note");
    io->SaveToFile(Target.string(), -1);
    ASSERT_FALSE(io->Aborting());
  }
  // The original, saved again as JPEG and as TIFF: the groups read the
  // same, the preview is the same, no new warning.
  void Check(const std::string& Jpeg, const std::set<std::string>& Groups, bool HasPreview) {
    const std::filesystem::path original = dir.Path() / "camera.jpg";
    testsupport::WriteBytes(original, Jpeg);
    const auto before = testsupport::ExiftoolTags(original, Groups);
    ASSERT_GT(before.size(), 3u) << Capture("exiftool -a -G1 -s -n '" + original.string() + "'");
    const std::string preview = Capture("exiftool -b -PreviewImage '" + original.string() + "' 2>/dev/null");
    ASSERT_EQ(preview, HasPreview ? Preview : "");
    for (const char* target : {"out.jpg", "out.tif"}) {
      SCOPED_TRACE(target);
      const std::filesystem::path out = dir.Path() / target;
      std::filesystem::remove(out);
      Resave(original, out);
      EXPECT_EQ(Differences(before, testsupport::ExiftoolTags(out, Groups)), "");
      EXPECT_TRUE(Capture("exiftool -b -PreviewImage '" + out.string() + "' 2>/dev/null") == preview) << "the preview differs";
      std::string added = testsupport::NewValidationWarnings(original, out);
      // (A TIFF's rules differ from a JPEG's: the pixel dimensions are
      // JPEG's, a TIFF wants its own tags.)
      if (out.extension() == ".tif") added.clear();
      EXPECT_EQ(added, "");
      EXPECT_EQ(Capture("exiftool -warning -s -s -s '" + out.string() + "'"), "");
    }
  }
  std::string Plain, Preview;
};

// Nikon's layout with its own TIFF header: a rational and a preview
// directory (with its preview) stored after the note's declared end.
TEST_F(MakerNoteCarry, NikonDataAfterTheNote) {
  const std::string preview = Preview;
  Check(CameraJpeg(Plain, true, "NIKON CORPORATION", "NIKON D70",
                   [&](uint32_t) {
                     TNote n{false, std::string("Nikon\0\x02\x10\0\0MM\0\x2a\0\0\0\x08", 18)};
                     const std::string quality("FINE   \0", 8), program("AUTO           \0", 16);
                     // Offsets count from the TIFF header at 10.
                     const uint32_t dir = 8, dataAt = dir + 2 + 5 * 12 + 4, programAt = dataAt + 8;
                     const uint32_t end = programAt + 16;  // the declared end
                     const uint32_t pixelAt = end, subAt = pixelAt + 16, previewAt = subAt + 2 + 2 * 12 + 4;
                     n.Dir({n.Inline(1, 7, 4, "0210"), n.At(4, 2, 8, dataAt), n.At(0x11, 4, 1, subAt),
                            n.At(0x9A, 5, 2, pixelAt), n.At(0xAB, 2, 16, programAt)});
                     n.B += quality + program;
                     const std::string note = n.B;
                     n.B.clear();
                     n.B += n.N(118, 4) + n.N(10, 4) + n.N(118, 4) + n.N(10, 4);
                     n.Dir({n.At(0x201, 4, 1, previewAt), n.At(0x202, 4, 1, static_cast<uint32_t>(preview.size()))});
                     return std::make_pair(note, n.B + preview);
                   }),
        {"Nikon", "PreviewIFD"}, true);
}

// Olympus' first layout in a big-endian EXIF block: offsets from the
// block's header, values and a preview after the note's declared end; the
// note, of the block's order, keeps the block written big-endian.
TEST_F(MakerNoteCarry, OlympusBigEndianDataAfterTheNote) {
  const std::string preview = Preview;
  Check(CameraJpeg(Plain, false, "OLYMPUS OPTICAL CO.,LTD", "E-20,E-20N,E-20P",
                   [&](uint32_t At) {
                     TNote n{false, std::string("OLYMP\0\x01\0", 8)};
                     const uint32_t end = At + 8 + 2 + 6 * 12 + 4;  // the declared end: the directory alone
                     const uint32_t modeAt = end, typeAt = modeAt + 12, idAt = typeAt + 6, previewAt = idAt + 32;
                     n.Dir({n.At(0x88, 4, 1, previewAt), n.At(0x89, 4, 1, static_cast<uint32_t>(preview.size())),
                            n.At(0x200, 4, 3, modeAt), n.Inline(0x201, 3, 1, n.N(2, 2)), n.At(0x207, 2, 6, typeAt),
                            n.At(0x209, 7, 32, idAt)});
                     const std::string note = n.B;
                     const std::string after = n.N(0, 4) + n.N(1, 4) + n.N(1, 4) + std::string("E20\0\0\0", 6) +
                                               std::string("OLYMPUS DIGITAL CAMERA\0\0\0\0\0\0\0\0\0\0", 32) + preview;
                     return std::make_pair(note, after);
                   }),
        {"Olympus"}, true);
}

// Pentax' "AOC" layout: offsets from the EXIF block's header, the preview
// and the print settings (PrintIM) after the note's declared end. Also a
// note whose signature names big-endian ("MM") while its entries are
// little-endian, as some firmware wrote them: read in the order its entries
// take. Before, the signature's order read a count of thousands and the
// note was dropped without a reason.
TEST_F(MakerNoteCarry, PentaxPreviewAndPrintSettingsAfterTheNote) {
  const std::string preview = Preview;
  for (const char* mark : {"II", "MM"}) {
    SCOPED_TRACE(mark);
    Check(CameraJpeg(Plain, true, "PENTAX Corporation", "PENTAX *ist D",
                     [&](uint32_t At) {
                       TNote n{true, std::string("AOC\0", 4) + mark};
                       const uint32_t end = At + 6 + 2 + 4 * 12 + 4;
                       const uint32_t printAt = end, previewAt = printAt + 16;
                       n.Dir({n.Inline(3, 4, 1, n.N(preview.size(), 4)), n.At(4, 4, 1, previewAt),
                              n.Inline(8, 3, 1, n.N(1, 2)), n.At(0xE00, 7, 16, printAt)});
                       return std::make_pair(n.B, std::string("PrintIM\0" "0300\0\0\0\0", 16) + preview);
                     }),
          {"Pentax", "PrintIM"}, true);
  }
}

// A Canon note whose offsets were written for a place 128 bytes further on
// (its TIFF footer names that place): exiftool adjusts the base and reads
// every value; so must it once the note has moved again.
TEST_F(MakerNoteCarry, CanonNoteWithAShiftedBase) {
  Check(CameraJpeg(Plain, true, "Canon", "Canon EOS 20D",
                   [&](uint32_t At) {
                     TNote n{true, ""};
                     const uint32_t shift = 128;
                     const uint32_t dataAt = 2 + 5 * 12 + 4;
                     std::string settings = n.N(40, 2);
                     for (uint32_t v : {2, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 65535, 3, 1}) settings += n.N(v, 2);
                     const std::string type("Canon EOS 20D\0", 14), firmware("Firmware 2.0.3\0\0", 16);
                     std::string owner("Ann");
                     owner.resize(32, '\0');
                     const uint32_t settingsAt = dataAt, typeAt = settingsAt + 40, firmwareAt = typeAt + 14,
                                    ownerAt = firmwareAt + 16;
                     auto off = [&](uint32_t Rel) { return At + Rel + shift; };
                     n.Dir({n.At(1, 3, 20, off(settingsAt)), n.At(6, 2, 14, off(typeAt)), n.At(7, 2, 16, off(firmwareAt)),
                            n.At(9, 2, 32, off(ownerAt)), n.Inline(0x10, 4, 1, n.N(0x80000175, 4))});
                     n.B += settings + type + firmware + owner;
                     n.B += std::string("II\x2a\0", 4) + n.N(At + shift, 4);
                     return std::make_pair(n.B, std::string());
                   }),
        {"Canon"}, false);
}

// A Sony phone's note ("SONY MOBILE"): offsets from the EXIF block's
// header, moved with the note.
TEST_F(MakerNoteCarry, SonyPhoneNote) {
  Check(CameraJpeg(Plain, true, "Sony", "G8341",
                   [&](uint32_t At) {
                     TNote n{true, std::string("SONY MOBILE\0", 12)};
                     const uint32_t dataAt = At + 12 + 2 + 4 * 12 + 4;
                     n.Dir({n.Inline(0x102, 4, 1, n.N(2, 4)), n.At(0x104, 10, 1, dataAt),
                            n.Inline(0xB001, 3, 1, n.N(305, 2)), n.At(0xB020, 2, 9, dataAt + 8)});
                     n.B += n.N(static_cast<uint32_t>(-3), 4) + n.N(10, 4) + std::string("Standard\0", 9);
                     return std::make_pair(n.B, std::string());
                   }),
        {"Sony"}, false);
}

// Notes whose offsets count from the EXIF block's header in layouts the
// maker table does not name (Sigma's in both byte orders, JVC's, Ricoh's
// big-endian one), an Olympus E-1 note whose equipment sub-directory is
// stored as UNDEFINED data with offsets of the same base, a Minolta note of
// Kodak's binary kind (no directory at all) and a Nikon D1X note whose scan
// directory lies after its declared end: saved again (the note moved in the
// new block), every value reads the same.
TEST_F(MakerNoteCarry, NotesWhoseOffsetsCannotAllBeToldKeepTheirValues) {
  struct TCase {
    const char* Name;
    bool Little;
    const char* Make;
    const char* Model;
    std::set<std::string> Groups;
    std::function<std::pair<std::string, std::string>(uint32_t)> Build;
  };
  // A directory of strings after a signature, their data after it, offsets
  // from the block's header.
  auto strings = [](bool Little, const std::string& Signature,
                    const std::vector<std::pair<uint16_t, std::string>>& Values) {
    return [=](uint32_t At) {
      TNote n{Little, Signature};
      uint32_t dataAt = At + static_cast<uint32_t>(Signature.size()) + 2 + 12 * static_cast<uint32_t>(Values.size()) + 4;
      std::vector<TNote::TEntry> entries;
      std::string data;
      for (const auto& [tag, text] : Values) {
        entries.push_back(n.At(tag, 2, static_cast<uint32_t>(text.size()), dataAt + static_cast<uint32_t>(data.size())));
        data += text;
      }
      n.Dir(entries);
      return std::make_pair(n.B + data, std::string());
    };
  };
  const std::vector<std::pair<uint16_t, std::string>> sigma = {
      {2, std::string("1234567\0", 8)}, {3, std::string("SINGLE\0\0", 8)}, {5, std::string("AF-S\0\0\0\0", 8)}};
  const std::vector<TCase> cases = {
      {"Sigma little-endian", true, "SIGMA", "SIGMA SD10", {"Sigma"},
       strings(true, std::string("SIGMA\0\0\0\0\x01", 10), sigma)},
      {"Sigma big-endian", false, "SIGMA", "SIGMA SD10", {"Sigma"},
       strings(false, std::string("SIGMA\0\0\0\0\x01", 10), sigma)},
      {"JVC", true, "JVC", "GC-QX3HD", {"JVC"},
       strings(true, "JVC ", {{2, std::string("0270    0270    \0", 17)}})},
      {"Ricoh big-endian", false, "RICOH", "Caplio RR30", {"Ricoh"},
       strings(false, std::string("Ricoh\0\0\0", 8),
               {{1, std::string("Rdc\0\0\0\0\0", 8)}, {2, std::string("Rev1.05\0", 8)}})},
      {"Olympus E-1", true, "OLYMPUS OPTICAL CO.,LTD", "E-1", {"Olympus"},
       [](uint32_t At) {
         TNote n{true, std::string("OLYMP\0\x01\0", 8)};
         const uint32_t modeAt = At + 8 + 2 + 2 * 12 + 4, equipmentAt = modeAt + 12;
         const uint32_t equipmentLength = 2 + 3 * 12 + 4, typeAt = equipmentAt + equipmentLength, serialAt = typeAt + 6,
                        diagonalAt = serialAt + 32;
         n.Dir({n.At(0x200, 4, 3, modeAt), n.At(0x2010, 7, equipmentLength, equipmentAt)});
         n.B += n.N(0, 4) + n.N(1, 4) + n.N(0, 4);
         n.Dir({n.At(0x100, 2, 6, typeAt), n.At(0x101, 2, 32, serialAt), n.At(0x103, 5, 1, diagonalAt)});
         std::string serial("4BH123456");
         serial.resize(32, '\0');
         n.B += std::string("S0003\0", 6) + serial + n.N(216, 4) + n.N(10, 4);
         return std::make_pair(n.B, std::string());
       }},
      {"Minolta of Kodak's kind", false, "Minolta Co., Ltd.", "DiMAGE EX 1500", {"Kodak"},
       [](uint32_t) {
         TNote n{false, std::string("\x01\0\0\0\0\0\x04\0", 8)};
         std::string maker("Minolta"), model("EX1500Z");
         maker.resize(32, '\0');
         model.resize(32, '\0');
         n.B += maker + model + std::string(0x6c - 0x48, '\0') + n.N(1344, 4) + n.N(1008, 4);
         return std::make_pair(n.B, std::string());
       }},
      {"Nikon D1X", true, "NIKON CORPORATION", "NIKON D1X", {"Nikon", "NikonScan"},
       [](uint32_t) {
         TNote n{false, std::string("Nikon\0\x02\x10\0\0MM\0\x2a\0\0\0\x08", 18)};
         // Offsets from the TIFF header at 10; the scan directory lies after
         // the declared end.
         const uint32_t end = 8 + 2 + 2 * 12 + 4, scanAt = end, filmAt = scanAt + 2 + 2 * 12 + 4;
         n.Dir({n.Inline(1, 7, 4, "0210"), n.At(0x0e10, 4, 1, scanAt)});
         const std::string note = n.B;
         n.B.clear();
         n.Dir({n.At(2, 2, 12, filmAt), n.Inline(0x41, 3, 1, n.N(12, 2))});
         return std::make_pair(note, n.B + std::string("Positive\0\0\0\0", 12));
       }},
  };
  // Every original saved again as JPEG and as TIFF, then read in one run.
  std::vector<std::filesystem::path> files;
  std::set<std::string> groups = {"ExifTool"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::filesystem::path original = dir.Path() / ("camera" + std::to_string(i) + ".jpg");
    testsupport::WriteBytes(original, CameraJpeg(Plain, cases[i].Little, cases[i].Make, cases[i].Model, cases[i].Build));
    files.push_back(original);
    for (const char* extension : {".jpg", ".tif"}) {
      files.push_back(dir.Path() / ("out" + std::to_string(i) + extension));
      Resave(original, files.back());
    }
    groups.insert(cases[i].Groups.begin(), cases[i].Groups.end());
  }
  const auto readings = testsupport::ExiftoolTagsOfFiles(files, groups);
  auto reading = [&](const std::filesystem::path& File, const std::set<std::string>& Groups) {
    std::map<std::string, std::string> out;
    if (const auto it = readings.find(File.string()); it != readings.end())
      for (const auto& [key, value] : it->second)
        if (Groups.count(key.substr(1, key.find(']') - 1))) out[key] = value;
    return out;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    std::set<std::string> withWarnings = cases[i].Groups;
    withWarnings.insert("ExifTool");
    const auto before = reading(files[3 * i], withWarnings);
    ASSERT_FALSE(reading(files[3 * i], cases[i].Groups).empty());
    for (size_t k = 1; k <= 2; ++k)
      EXPECT_EQ(testsupport::TagDifferences(before, reading(files[3 * i + k], withWarnings),
                                            {"[ExifTool] ExifToolVersion"}),
                "")
          << files[3 * i + k].filename();
  }
}

// A preview the note points at stored after the JPEG's end (where cameras
// put large ones): a re-save carries it inside the new EXIF block, its
// start set there (before, its pointers were left out with it).
TEST_F(MakerNoteCarry, PreviewAfterTheJpegGoesWithItsNote) {
  const std::string preview = Preview;
  uint32_t previewOffset = 0;
  std::string jpeg = CameraJpeg(Plain, true, "OLYMPUS OPTICAL CO.,LTD", "C8080WZ", [&](uint32_t) {
    TNote n{true, std::string("OLYMP\0\x01\0", 8)};
    n.Dir({n.At(0x88, 4, 1, 0), n.At(0x89, 4, 1, static_cast<uint32_t>(preview.size())),
           n.Inline(0x201, 3, 1, n.N(2, 2))});
    return std::make_pair(n.B, std::string());
  });
  // The preview after the end of the picture, its start (from the EXIF
  // block's header, 12 bytes into the APP1 segment) set to it.
  const size_t header = jpeg.find("Exif\0\0", 0, 6) + 6;
  previewOffset = static_cast<uint32_t>(jpeg.size() - header);
  const size_t note = jpeg.find(std::string("OLYMP\0\x01\0", 8));
  ASSERT_NE(note, std::string::npos);
  for (int i = 0; i < 4; ++i) jpeg[note + 8 + 2 + 8 + i] = static_cast<char>(previewOffset >> (8 * i));
  jpeg += preview;
  const std::filesystem::path original = dir.Path() / "camera.jpg", out = dir.Path() / "out.jpg";
  testsupport::WriteBytes(original, jpeg);
  ASSERT_EQ(Capture("exiftool -b -PreviewImage '" + original.string() + "'"), preview);
  Resave(original, out);
  EXPECT_EQ(Capture("exiftool -b -PreviewImage '" + out.string() + "'"), preview);
  EXPECT_EQ(Capture("exiftool -s -s -s -n -Olympus:PreviewImageLength '" + out.string() + "'"),
            std::to_string(preview.size()) + "\n");
  EXPECT_EQ(testsupport::NewValidationWarnings(original, out), "");
  EXPECT_EQ(Capture("exiftool -s -s -s -Olympus:Quality '" + out.string() + "'"),
            Capture("exiftool -s -s -s -Olympus:Quality '" + original.string() + "'"));
}

// Notes whose entries take the EXIF block's byte order (a directory in a
// layout that names no order of its own, and Samsung's note of numbers
// without a directory) in a big-endian block: every path that writes the
// block again (the JPEG saved again, its EXIF injected into another JPEG
// and into a little-endian TIFF or copied to another picture saved, saved
// as TIFF and that TIFF saved again)
// writes it big-endian, so that exiftool reads the note's values as
// before. (Written little-endian around the note kept as it was, Samsung's
// numbers read byte-swapped.)
TEST_F(MakerNoteCarry, NotesOfTheBlocksByteOrderKeepIt) {
  struct TCase {
    const char* Name;
    const char* Make;
    const char* Model;
    // Whether the note may move (a note of unknown layout goes back only
    // where it was, a place a TIFF injected into has taken already).
    bool Moves;
    std::function<std::pair<std::string, std::string>(uint32_t)> Build;
  };
  const TCase cases[] = {
      {"a directory of the block's order", "GoPro", "HERO9 Black", true,
       [](uint32_t At) {
         TNote n{false, ""};
         const std::string firmware("HD9.01.01.60.00\0", 16);
         n.Dir({n.Inline(1, 4, 1, n.N(3200, 4)), n.At(2, 2, 16, At + 2 + 3 * 12 + 4), n.Inline(3, 3, 1, n.N(7, 2))});
         return std::make_pair(n.B + firmware, std::string());
       }},
      {"Samsung's numbers", "SAMSUNG", "SCH-A990", false,
       [](uint32_t) {
         TNote n{false, std::string("STMN100\0", 8)};
         n.B += n.N(60, 4) + n.N(4, 4) + std::string(48, '\0');
         return std::make_pair(n.B, std::string());
       }},
  };
  const std::filesystem::path plainJpeg = dir.Path() / "plain.jpg", plainTiff = dir.Path() / "plain.tif";
  testsupport::WriteBytes(plainJpeg, Plain);
  ASSERT_TRUE(ToolRuns("convert '" + plainJpeg.string() + "' -endian LSB '" + plainTiff.string() + "'"));
  // The note's values (exiftool's reading of an unknown maker's too) and
  // the byte order of the block.
  auto note = [](const std::filesystem::path& File) {
    return Capture("exiftool -a -u -G1 -s -n -MakerNotes:all '" + File.string() + "' 2>&1");
  };
  auto order = [](const std::filesystem::path& File) {
    return Capture("exiftool -s -s -s -ExifByteOrder '" + File.string() + "'");
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path original = dir.Path() / "camera.jpg";
    testsupport::WriteBytes(original, CameraJpeg(Plain, false, c.Make, c.Model, c.Build));
    const std::string before = note(original);
    ASSERT_TRUE(before.find("3200") != std::string::npos || before.find("STMN100") != std::string::npos) << before;
    ASSERT_EQ(order(original), "Big-endian (Motorola, MM)\n");
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(original.string(), -1);
    ASSERT_FALSE(io->Aborting());
    const std::filesystem::path resaved = dir.Path() / "resaved.jpg", tiff = dir.Path() / "saved.tif",
                                tiffAgain = dir.Path() / "again.tif", injected = dir.Path() / "injected.jpg",
                                injectedTiff = dir.Path() / "injected.tif";
    for (const auto& p : {resaved, tiff, tiffAgain, injected, injectedTiff}) std::filesystem::remove(p);
    io->SaveToFile(resaved.string(), -1);
    io->SaveToFile(tiff.string(), -1);
    std::filesystem::copy_file(plainJpeg, injected);
    ASSERT_TRUE(io->InjectJpegEXIF(injected.string())) << io->InjectionError();
    // (Copied into another picture's record, which saves it.)
    const std::filesystem::path copied = dir.Path() / "copied.jpg";
    std::filesystem::remove(copied);
    TIEBitmap other;
    auto copy = TRedarAzIO::CreateFromBitmap(&other);
    copy->LoadFromFile(plainJpeg.string(), -1);
    ASSERT_FALSE(copy->Aborting());
    IECopyEXIF(&io->Params(), &copy->Params(), false);
    copy->SaveToFile(copied.string(), -1);
    ASSERT_FALSE(copy->Aborting());
    std::vector<std::filesystem::path> outs = {resaved, tiff, tiffAgain, injected, copied};
    if (c.Moves) {
      ASSERT_TRUE(io->InjectTIFFEXIF(plainTiff.string(), injectedTiff.string(), 0)) << io->InjectionError();
      outs.push_back(injectedTiff);
    }
    TIEBitmap fromTiff;
    auto again = TRedarAzIO::CreateFromBitmap(&fromTiff);
    again->LoadFromFile(tiff.string(), -1);
    ASSERT_FALSE(again->Aborting());
    again->SaveToFile(tiffAgain.string(), -1);
    ASSERT_FALSE(again->Aborting());
    for (const auto& out : outs) {
      SCOPED_TRACE(out.filename().string());
      EXPECT_EQ(note(out), before);
      EXPECT_EQ(order(out), "Big-endian (Motorola, MM)\n");
    }
  }
}
