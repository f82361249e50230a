// Maker notes of several makers (and of their layouts' variants) in JPEG
// files: our reader gives the values exiftool reads, and after we rewrite the
// file's EXIF block (which moves the note) exiftool still reads the same
// values, a maker's sub-directory included.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

struct Bytes {
  std::string b;
  bool little = true;
  void N(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(char(v >> (8 * (little ? i : n - 1 - i))));
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    N(tag, 2), N(type, 2), N(count, 4), N(value, 4);
  }
};

// The APP1 payload of a little-endian EXIF block with Make and a maker note
// that MakeNote builds for its offset in the block.
std::string CameraExif(const std::string& Make, std::string (*MakeNote)(uint32_t NoteAt)) {
  Bytes t;
  t.b = "II";
  t.N(42, 2), t.N(8, 4);
  const std::string make = Make + '\0';
  const uint32_t makeAt = 8 + 2 + 24 + 4;
  uint32_t exifAt = makeAt + static_cast<uint32_t>(make.size());
  exifAt += exifAt % 2;
  t.N(2, 2), t.Entry(271, 2, static_cast<uint32_t>(make.size()), makeAt), t.Entry(34665, 4, 1, exifAt), t.N(0, 4);
  t.b += make;
  t.b.resize(exifAt, '\0');
  const uint32_t noteAt = exifAt + 2 + 12 + 4;
  const std::string note = MakeNote(noteAt);
  t.N(1, 2), t.Entry(37500, 7, static_cast<uint32_t>(note.size()), noteAt), t.N(0, 4);
  t.b += note;
  return std::string("Exif\0\0", 6) + t.b;
}

// Nikon's second layout: its own big-endian TIFF header, offsets from it.
std::string NikonNote(uint32_t) {
  Bytes n;
  n.little = false;
  n.b = std::string("Nikon\0\x02\x10\0\0MM\0\x2a\0\0\0\x08", 18);
  const std::string q("FINE   \0", 8), wb("AUTO        \0", 13);
  const uint32_t data = 8 + 2 + 3 * 12 + 4;
  n.N(3, 2);
  n.Entry(2, 3, 2, 200);  // ISO 0, 200 (two shorts inline)
  n.Entry(4, 2, static_cast<uint32_t>(q.size()), data);
  n.Entry(5, 2, static_cast<uint32_t>(wb.size()), data + static_cast<uint32_t>(q.size()));
  n.N(0, 4);
  return n.b + q + wb;
}

// FUJIFILM: the directory offset after the signature, offsets from the note.
std::string FujiNote(uint32_t) {
  Bytes n;
  n.b = "FUJIFILM";
  n.N(12, 4);
  const std::string q("NORMAL \0", 8);
  n.N(3, 2);
  n.b += std::string("\0\0\x07\0\x04\0\0\0" "0130", 12);  // Version, UNDEFINED[4]
  n.Entry(0x1000, 2, static_cast<uint32_t>(q.size()), 12 + 2 + 36 + 4);
  n.Entry(0x1001, 3, 1, 3);
  n.N(0, 4);
  return n.b + q;
}

// Panasonic: offsets from the EXIF block's TIFF header.
std::string PanasonicNote(uint32_t At) {
  Bytes n;
  n.b = std::string("Panasonic\0\0\0", 12);
  const std::string lens("LUMIX G VARIO 12-32/F3.5-5.6\0", 29);
  n.N(2, 2);
  n.Entry(1, 3, 1, 2);  // ImageQuality
  n.Entry(0x51, 2, static_cast<uint32_t>(lens.size()), At + 12 + 2 + 24 + 4);
  n.N(0, 4);
  return n.b + lens;
}

// Nikon's layout with its own TIFF header, as the 2.00 variant writes it:
// a version, a quality text, and a preview sub-directory (tag 0x11) whose
// image lies after it, all counted from the note's header.
std::string Nikon200Note(uint32_t) {
  Bytes n;
  n.little = false;
  n.b = std::string("Nikon\0\x02\x00\0\0MM\0\x2a\0\0\0\x08", 18);
  const std::string q("FINE   \0", 8);
  const uint32_t dir = 8, qAt = dir + 2 + 3 * 12 + 4, sub = qAt + 8, preview = sub + 2 + 2 * 12 + 4;
  n.N(3, 2);
  n.b += std::string("\0\x01\0\x07\0\0\0\x04" "0200", 12);  // MakerNoteVersion, UNDEFINED[4]
  n.Entry(4, 2, static_cast<uint32_t>(q.size()), qAt);
  n.Entry(0x11, 4, 1, sub);
  n.N(0, 4);
  n.b += q;
  n.N(2, 2);
  n.Entry(0x201, 4, 1, preview);
  n.Entry(0x202, 4, 1, 4);
  n.N(0, 4);
  n.b += std::string("\xFF\xD8\xFF\xD9", 4);
  return n.b;
}

// Olympus' first layout: "OLYMP", 0, version 1, 0, then a directory in the
// EXIF block's byte order whose offsets count from the block's header.
std::string OlympusNote(uint32_t At) {
  Bytes n;
  n.b = std::string("OLYMP\0\x01\0", 8);
  const std::string type("D4040\0", 6);
  const uint32_t data = At + 8 + 2 + 3 * 12 + 4;
  n.N(3, 2);
  n.Entry(0x200, 4, 3, data);  // SpecialMode: 3 LONGs
  n.Entry(0x201, 3, 1, 2);     // Quality
  n.Entry(0x207, 2, static_cast<uint32_t>(type.size()), data + 12);
  n.N(0, 4);
  n.N(0, 4), n.N(7, 4), n.N(1, 4);
  return n.b + type;
}

// Olympus' later layout: "OLYMPUS", 0, "II", version 3, then a directory
// whose offsets count from the note's start.
std::string OlympusIINote(uint32_t) {
  Bytes n;
  n.b = std::string("OLYMPUS\0II\x03\0", 12);
  const uint32_t data = 12 + 2 + 2 * 12 + 4;
  n.N(2, 2);
  n.b += std::string("\0\0\x07\0\x04\0\0\0" "0100", 12);  // MakerNoteVersion, UNDEFINED[4]
  n.Entry(0x200, 4, 3, data);                               // SpecialMode
  n.N(0, 4);
  n.N(0, 4), n.N(9, 4), n.N(1, 4);
  return n.b;
}

// The value exiftool's JSON gives for Name (a string without its quotes, or
// the number's text); empty when absent.
std::string JsonValue(const std::string& Json, const std::string& Name) {
  const std::string key = "\"" + Name + "\": ";
  const size_t at = Json.find(key);
  if (at == std::string::npos) return {};
  size_t p = at + key.size();
  if (Json[p] == '"') {
    const size_t end = Json.find('"', p + 1);
    return Json.substr(p + 1, end - p - 1);
  }
  const size_t end = Json.find_first_of(",\n}", p);
  return Json.substr(p, end - p);
}

struct Tag {
  uint16_t Code;
  const char* Name;  // exiftool's
  char Kind;         // 'i' integer, 'a' integers, 's' text, 'r' raw bytes
};

std::string OurValue(const TIETagsHandler& H, const Tag& T) {
  switch (T.Kind) {
    case 'i': return std::to_string(H.GetInteger(T.Code));
    case 'a': {
      std::string s;
      for (int32_t v : H.GetIntegerArray(T.Code)) s += (s.empty() ? "" : " ") + std::to_string(v);
      return s;
    }
    case 's': return H.GetString(T.Code);
    default: {
      const std::vector<uint8_t> raw = H.GetRawData(T.Code);
      return {raw.begin(), raw.end()};
    }
  }
}

void Paint(TIEBitmap& b) {
  b.Allocate(16, 8, ie24RGB);
  b.Fill(0x4080C0);
}

}  // namespace

class MakerNotesWithExiftool : public WithCodecs {};

TEST_F(MakerNotesWithExiftool, ReadAsExiftoolReadsThemAndStillReadableAfterRewriting) {
  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  struct Case {
    const char* make;
    std::string (*note)(uint32_t);
    std::vector<Tag> tags;
    std::vector<const char*> more;  // exiftool's names of values no entry of ours holds
  };
  const Case cases[] = {
      {"NIKON CORPORATION", NikonNote, {{2, "ISO", 'a'}, {4, "Quality", 's'}, {5, "WhiteBalance", 's'}}, {}},
      {"FUJIFILM", FujiNote, {{0, "Version", 'r'}, {0x1000, "Quality", 's'}, {0x1001, "Sharpness", 'i'}}, {}},
      {"Panasonic", PanasonicNote, {{1, "ImageQuality", 'i'}, {0x51, "LensType", 's'}}, {}},
      {"NIKON", Nikon200Note, {{1, "MakerNoteVersion", 'r'}, {4, "Quality", 's'}, {0x11, "", 'i'}},
       {"PreviewImageLength"}},
      {"OLYMPUS OPTICAL CO.,LTD", OlympusNote,
       {{0x200, "SpecialMode", 'a'}, {0x201, "Quality", 'i'}, {0x207, "CameraType", 's'}},
       {}},
      {"OLYMPUS IMAGING CORP.", OlympusIINote, {{0, "MakerNoteVersion", 'r'}, {0x200, "SpecialMode", 'a'}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    const std::filesystem::path original = dir.Path() / "camera.jpg", resaved = dir.Path() / "resaved.jpg";
    {
      TIEBitmap image;
      Paint(image);
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      const std::string exif = CameraExif(c.make, c.note);
      io->Params().JPEG_MarkerList()->AddMarker(0xE1, exif.data(), static_cast<int64_t>(exif.size()));
      io->SaveToFile(original.string(), -1);
      ASSERT_FALSE(io->Aborting());
    }
    const std::string before = testsupport::Capture("exiftool -n -j -MakerNotes:all " + original.string());
    TIEBitmap loaded;
    auto io = TRedarAzIO::CreateFromBitmap(&loaded);
    io->LoadFromFile(original.string(), -1);
    ASSERT_FALSE(io->Aborting());
    const TIETagsHandler* note = io->Params().EXIF_MakerNote();
    ASSERT_EQ(note->TagsCount(), static_cast<int32_t>(c.tags.size())) << before;
    for (const Tag& t : c.tags) {
      if (*t.Name == 0) continue;
      const std::string expected = JsonValue(before, t.Name);
      EXPECT_FALSE(expected.empty()) << t.Name << "\n" << before;
      EXPECT_EQ(OurValue(*note, t), expected) << t.Name;
    }
    // Rewritten with a longer EXIF block: the note moves.
    io->Params().SetEXIF_Artist("Somebody with a rather long name, to move the note");
    io->SaveToFile(resaved.string(), -1);
    ASSERT_FALSE(io->Aborting());
    const std::string after = testsupport::Capture("exiftool -n -j -MakerNotes:all -Warning " + resaved.string());
    EXPECT_EQ(after.find("Warning"), std::string::npos) << after;
    for (const Tag& t : c.tags) EXPECT_EQ(JsonValue(after, t.Name), JsonValue(before, t.Name)) << t.Name;
    for (const char* name : c.more) {
      EXPECT_FALSE(JsonValue(before, name).empty()) << name << "\n" << before;
      EXPECT_EQ(JsonValue(after, name), JsonValue(before, name)) << name;
    }
    // The Nikon note's preview, in its sub-directory, is still there.
    if (!c.more.empty()) {
      EXPECT_EQ(testsupport::Capture("exiftool -b -PreviewImage " + resaved.string()),
                std::string("\xFF\xD8\xFF\xD9", 4));
    }
  }
}
