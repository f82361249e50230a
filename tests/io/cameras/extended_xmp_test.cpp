// XMP larger than a JPEG segment: a JPEG's extended packet (the standard
// packet naming it by xmpNote:HasExtendedXMP, its chunks in further APP1
// segments) goes into a TIFF's one packet; a packet too large for one
// segment goes into a JPEG as a standard and an extended packet; and what
// cannot be split refuses the save. exiftool (which puts the chunks of a
// JPEG's extended packet together itself) judges tag by tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/jpeginject.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/hashstream.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

namespace extended_xmp {

const std::string kRDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const std::string kStandardName("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kExtensionName("http://ns.adobe.com/xmp/extension/\0", 35);

std::string MD5(const std::string& Data) {
  TIEHashStream hash(IE_CALG_MD5, false);
  hash.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  std::string hex = hash.GetHash();
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

std::string Be32(uint32_t V) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += static_cast<char>(V >> (8 * i));
  return s;
}

// exiftool's XMP tags of File: "[Group] Name" -> value, and its warnings.
std::map<std::string, std::string> XmpTags(const fs::path& File) {
  std::map<std::string, std::string> out;
  std::istringstream lines(
      testsupport::Capture("exiftool -a -G1 -s -n -XMP:all -ExifTool:Warning '" + File.string() + "' 2>&1"));
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    auto [it, added] = out.emplace("[" + line.substr(1, close - 1) + "] " + name, line.substr(colon + 3));
    if (!added) it->second += " | " + line.substr(colon + 3);
  }
  return out;
}

// The standard packet of the JPEG fixture, naming Guid by an attribute or
// (ElementForm) by an element under a prefix of its own.
std::string StandardPacket(const std::string& Guid, bool ElementForm = false) {
  const std::string naming = ElementForm ? "" : " xmpNote:HasExtendedXMP=\"" + Guid + "\"";
  const std::string element = ElementForm ? "<note:HasExtendedXMP xmlns:note=\"http://ns.adobe.com/xmp/note/\">" +
                                                Guid + "</note:HasExtendedXMP>"
                                          : "";
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
         kRDF +
         "\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"" +
         naming +
         ">"
         "<dc:format>image/jpeg</dc:format>" +
         element +
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

// The extended packet: two descriptions, one taking the photoshop
// namespace from rdf:RDF, properties as attributes and as elements.
std::string ExtendedPacket() {
  std::string history(900, 'h');
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRDF +
         "\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Label=\"Salon\">"
         "<photoshop:History>" +
         history +
         "</photoshop:History>"
         "<photoshop:City>Z\xC3\xBCrich</photoshop:City>"
         "<xmp:Rating>4</xmp:Rating></rdf:Description>"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Bob &amp; fringe</rdf:li></rdf:Alt></dc:title>"
         "<dc:subject><rdf:Bag><rdf:li>hair</rdf:li><rdf:li>cut</rdf:li></rdf:Bag></dc:subject>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A chunk segment's payload.
std::string Chunk(const std::string& Guid, uint32_t Full, uint32_t Offset, const std::string& Bytes) {
  return kExtensionName + Guid + Be32(Full) + Be32(Offset) + Bytes;
}

// Jpeg with Segments put after its leading APP0 segment.
std::string WithSegments(const std::string& Jpeg, const std::vector<std::string>& Segments) {
  size_t at = 2;
  if (Jpeg.size() > 6 && static_cast<uint8_t>(Jpeg[3]) == 0xE0)
    at = 4 + ((static_cast<uint8_t>(Jpeg[4]) << 8) | static_cast<uint8_t>(Jpeg[5]));
  std::string s;
  for (const std::string& p : Segments) s += JpegSegment(0xE1, p);
  return Jpeg.substr(0, at) + s + Jpeg.substr(at);
}

// The APP1 payloads of a JPEG before its scan.
std::vector<std::string> App1Payloads(const std::string& Jpeg) {
  std::vector<std::string> out;
  for (size_t at = 2; at + 4 <= Jpeg.size() && static_cast<uint8_t>(Jpeg[at]) == 0xFF;) {
    const auto code = static_cast<uint8_t>(Jpeg[at + 1]);
    if (code == 0xDA || code == 0xD9) break;
    const size_t n = (static_cast<uint8_t>(Jpeg[at + 2]) << 8) | static_cast<uint8_t>(Jpeg[at + 3]);
    if (code == 0xE1) out.push_back(Jpeg.substr(at + 4, n - 2));
    at += 2 + n;
  }
  return out;
}

// The extended packet of a JPEG's chunks, put together by their offsets.
std::string ExtendedOf(const std::string& Jpeg, std::string* Guid) {
  std::map<uint32_t, std::string> chunks;
  for (const std::string& p : App1Payloads(Jpeg))
    if (p.compare(0, kExtensionName.size(), kExtensionName) == 0 && p.size() >= 75) {
      *Guid = p.substr(35, 32);
      uint32_t offset = 0;
      for (int i = 0; i < 4; ++i) offset = (offset << 8) | static_cast<uint8_t>(p[71 + i]);
      chunks[offset] = p.substr(75);
    }
  std::string out;
  for (const auto& [offset, bytes] : chunks) out += bytes;
  return out;
}

// A 4 x 3 grey TIFF page holding Packet under tag 700.
std::string TiffWithXmp(const std::string& Packet) {
  testsupport::TTiffBytes t;
  const uint32_t strip = t.Add(std::string(12, '\x80'));
  const uint32_t xmp = t.Add(Packet);
  auto entries = testsupport::TTiffBytes::Grey(4, 3, strip);
  entries.push_back({700, 1, static_cast<uint32_t>(Packet.size()), xmp});
  t.First(t.Dir(entries));
  return t.B;
}

// A packet of about 150 KB: 1500 properties of 100 bytes in a namespace of
// their own (elements, or attributes of their description), beside a few
// attributes and an array.
std::string LargePacket(bool Attributes) {
  std::string p =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"" +
      kRDF +
      "\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmp:CreatorTool=\"Salon editor\" xmp:Label=\"Bob\">\n"
      "<xmp:Rating>3</xmp:Rating>\n</rdf:Description>\n"
      "<rdf:Description rdf:about=\"\" xmlns:salon=\"http://example.org/salon/1.0/\"";
  std::string elements;
  for (int i = 0; i < 1500; ++i) {
    std::string name = std::to_string(i);
    name = "salon:Note" + std::string(4 - name.size(), '0') + name;
    const std::string value(80 + i % 7, static_cast<char>('a' + i % 26));
    if (Attributes)
      p += "\n " + name + "='" + value + "'";
    else
      elements += "<" + name + ">" + value + "</" + name + ">\n";
  }
  p += ">\n" + elements +
       "<salon:Styles><rdf:Seq><rdf:li>bob</rdf:li><rdf:li>fringe</rdf:li></rdf:Seq></salon:Styles>\n"
       "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n" +
       std::string(2000, ' ') + "\n<?xpacket end=\"w\"?>";
  return p;
}

}  // namespace extended_xmp

using namespace extended_xmp;

class ExtendedXmp : public WithCameraTools {
 protected:
  // A small JPEG holding the standard packet and the extended one in two
  // chunks (the fixture of the first test); "" when ImageMagick failed.
  std::string JpegWithExtension(const std::vector<std::string>& Chunks, const std::string& Guid,
                                bool ElementForm = false) {
    const std::string jpeg = MadeJpeg("plain.jpg", "32x24 gradient:red-blue");
    if (jpeg.empty()) return "";
    std::vector<std::string> segments{kStandardName + StandardPacket(Guid, ElementForm)};
    segments.insert(segments.end(), Chunks.begin(), Chunks.end());
    return WithSegments(jpeg, segments);
  }
  // File loaded and saved as Out (the component's parameters as read).
  static void LoadAndSave(const fs::path& File, const fs::path& Out) {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(File.string(), -1);
    ASSERT_FALSE(io->Aborting()) << File;
    io->SaveToFile(Out.string(), -1);
    ASSERT_FALSE(io->Aborting()) << Out;
  }
  // The XMP packet our reader finds in File.
  static std::string PacketOf(const fs::path& File) {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(File.string(), -1);
    return io->Params().XMP_Info();
  }
};

// A JPEG's extended packet goes into the TIFF's one packet: every XMP tag
// exiftool reads from the JPEG reads the same from the TIFF.
TEST_F(ExtendedXmp, AJpegsExtendedPacketGoesIntoATiff) {
  const std::string extended = ExtendedPacket(), guid = MD5(extended);
  const auto half = static_cast<uint32_t>(extended.size() / 2), full = static_cast<uint32_t>(extended.size());
  for (const bool elementForm : {false, true}) {
    SCOPED_TRACE(elementForm ? "named by an element" : "named by an attribute");
    // (The chunks in the file in the reverse order.)
    const std::string jpeg = JpegWithExtension(
        {Chunk(guid, full, half, extended.substr(half)), Chunk(guid, full, 0, extended.substr(0, half))}, guid,
        elementForm);
    ASSERT_FALSE(jpeg.empty());
    const fs::path in = dir.Path() / "extended.jpg", tif = dir.Path() / "extended.tif";
    testsupport::WriteBytes(in, jpeg);
    const auto before = XmpTags(in);
    ASSERT_EQ(before.count("[XMP-photoshop] History"), 1U) << "exiftool reads no extended packet in the fixture";
    ASSERT_EQ(before.count("[XMP-dc] Subject"), 1U);
    LoadAndSave(in, tif);
    EXPECT_EQ(XmpTags(tif), before);
    // The same through PSD's packet resource.
    const fs::path psd = dir.Path() / "extended.psd";
    LoadAndSave(in, psd);
    EXPECT_EQ(XmpTags(psd), before);
    // Saved as JPEG again, the extension's segments stay as they were.
    const fs::path again = dir.Path() / "again.jpg";
    LoadAndSave(in, again);
    EXPECT_EQ(XmpTags(again), before);
  }
}

// Chunks that do not make up the extended packet named leave the standard
// packet as it is, in the TIFF's tag as read.
TEST_F(ExtendedXmp, ABrokenExtensionLeavesTheStandardPacket) {
  const std::string extended = ExtendedPacket(), guid = MD5(extended);
  const auto half = static_cast<uint32_t>(extended.size() / 2), full = static_cast<uint32_t>(extended.size());
  const std::string first = extended.substr(0, half), second = extended.substr(half);
  const std::string other(32, 'A');
  std::string unbalanced = extended;
  unbalanced.replace(unbalanced.find("</xmp:Rating>"), 13, "</xmp:Ratings>");
  const std::string doctype = "<!DOCTYPE x [ <!ENTITY e \"boom\"> ]>" + extended;
  const std::string notDescription =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRDF + "\"><rdf:Bag/></rdf:RDF></x:xmpmeta>";
  const struct {
    const char* Name;
    std::vector<std::string> Chunks;
    std::string Named;  // the GUID the standard packet names
  } cases[] = {
      {"another GUID", {Chunk(other, full, 0, first), Chunk(other, full, half, second)}, guid},
      {"one chunk of another GUID", {Chunk(guid, full, 0, first), Chunk(other, full, half, second)}, guid},
      {"a gap", {Chunk(guid, full, 0, first), Chunk(guid, full, half + 1, second.substr(1))}, guid},
      {"an overlap", {Chunk(guid, full, 0, first), Chunk(guid, full, half - 1, extended.substr(half - 1))}, guid},
      {"a full length too large", {Chunk(guid, full + 10, 0, first), Chunk(guid, full + 10, half, second)}, guid},
      {"full lengths that differ", {Chunk(guid, full, 0, first), Chunk(guid, full + 1, half, second)}, guid},
      {"a chunk past the full length", {Chunk(guid, half + 4, 0, first), Chunk(guid, half + 4, half, second)}, guid},
      {"a truncated chunk", {Chunk(guid, full, 0, first), Chunk(guid, full, half, second.substr(0, 10))}, guid},
      {"a chunk missing", {Chunk(guid, full, half, second)}, guid},
      {"an offset near 4 GB", {Chunk(guid, full, 0, first), Chunk(guid, full, 0xFFFFFFF0U, second)}, guid},
      {"a header cut short", {Chunk(guid, full, 0, first), kExtensionName + guid + "\0\0"}, guid},
      {"unbalanced XML",
       {Chunk(MD5(unbalanced), full, 0, unbalanced.substr(0, half)),
        Chunk(MD5(unbalanced), full, half, unbalanced.substr(half))},
       MD5(unbalanced)},
      {"a DOCTYPE", {Chunk(MD5(doctype), static_cast<uint32_t>(doctype.size()), 0, doctype)}, MD5(doctype)},
      {"no description",
       {Chunk(MD5(notDescription), static_cast<uint32_t>(notDescription.size()), 0, notDescription)},
       MD5(notDescription)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string jpeg = JpegWithExtension(c.Chunks, c.Named);
    ASSERT_FALSE(jpeg.empty());
    const fs::path in = dir.Path() / "broken.jpg", tif = dir.Path() / "broken.tif";
    testsupport::WriteBytes(in, jpeg);
    LoadAndSave(in, tif);
    EXPECT_EQ(PacketOf(tif), StandardPacket(c.Named));
  }
}

// A packet larger than a segment goes into a JPEG as a standard and an
// extended packet, by a save and by an injection: every XMP tag reads back,
// the standard packet names the MD5 of the extended one, and the JPEG saved
// as TIFF again holds the whole packet.
TEST_F(ExtendedXmp, ALargePacketGoesIntoAJpegSplit) {
  for (const bool attributes : {false, true}) {
    SCOPED_TRACE(attributes ? "properties as attributes" : "properties as elements");
    const std::string packet = LargePacket(attributes);
    ASSERT_GT(packet.size(), 140000U);
    const fs::path in = dir.Path() / "large.tif";
    testsupport::WriteBytes(in, TiffWithXmp(packet));
    auto before = XmpTags(in);
    ASSERT_EQ(before.count("[XMP-salon] Note1499"), 1U) << "exiftool reads no packet in the fixture";
    const std::string plain = MadeJpeg("target.jpg", "32x24 gradient:red-blue");
    ASSERT_FALSE(plain.empty());

    const fs::path saved = dir.Path() / "saved.jpg", injected = dir.Path() / "injected.jpg";
    LoadAndSave(in, saved);
    {
      testsupport::WriteBytes(injected,
                              WithSegments(plain, {kStandardName + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"}));
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(in.string(), -1);
      ASSERT_TRUE(io->InjectJpegMeta(injected.string(), iejmXMP)) << io->InjectionError();
    }
    for (const fs::path& out : {saved, injected}) {
      SCOPED_TRACE(out.filename().string());
      auto after = XmpTags(out);
      ASSERT_EQ(after.count("[XMP-xmpNote] HasExtendedXMP"), 1U);
      std::string guid;
      const std::string extended = ExtendedOf(testsupport::ReadAll(out), &guid);
      EXPECT_EQ(after["[XMP-xmpNote] HasExtendedXMP"], MD5(extended));
      EXPECT_EQ(guid, MD5(extended));
      after.erase("[XMP-xmpNote] HasExtendedXMP");
      EXPECT_EQ(after, before);
      for (const std::string& p : App1Payloads(testsupport::ReadAll(out))) EXPECT_LE(p.size(), 65533U);
      // Back to TIFF: the standard packet and its extension in one.
      const fs::path back = dir.Path() / "back.tif";
      LoadAndSave(out, back);
      auto whole = XmpTags(back);
      whole.erase("[XMP-xmpNote] HasExtendedXMP");
      EXPECT_EQ(whole, before);
    }
  }
}

// A packet over a segment by its padding alone (the room an editor leaves
// after the root element) goes into a JPEG's one segment without it.
TEST_F(ExtendedXmp, APaddedPacketLosesItsPadding) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
      kRDF +
      "\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
      "<xmp:Rating>2</xmp:Rating></rdf:Description></rdf:RDF></x:xmpmeta>" +
      std::string(70000, ' ') + "<?xpacket end=\"w\"?>";
  const fs::path in = dir.Path() / "padded.tif", out = dir.Path() / "padded.jpg";
  testsupport::WriteBytes(in, TiffWithXmp(packet));
  LoadAndSave(in, out);
  EXPECT_EQ(XmpTags(out), XmpTags(in));
  const std::vector<std::string> app1 = App1Payloads(testsupport::ReadAll(out));
  ASSERT_EQ(app1.size(), 1U);
  EXPECT_EQ(app1[0].find(kExtensionName), std::string::npos);
  EXPECT_LT(app1[0].size(), 1000U);
}

// A packet whose standard part cannot be brought under a segment (a comment
// of 70 KB outside the descriptions, which no property takes along) refuses
// the save, naming the file; the injection refuses and leaves the file as
// it was.
TEST_F(ExtendedXmp, AnUnsplittablePacketRefusesTheSave) {
  const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRDF +
                             "\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                             "<xmp:Rating>2</xmp:Rating></rdf:Description><!--" +
                             std::string(70000, 'c') +
                             "--></rdf:RDF></x:xmpmeta>";
  const std::string notXml = "<x:xmpmeta>" + std::string(70000, 'c') + "</x:xmpmeta><extra/>";
  for (const std::string& p : {packet, notXml}) {
    const fs::path in = dir.Path() / "unsplittable.tif", out = dir.Path() / "unsplittable.jpg";
    testsupport::WriteBytes(in, TiffWithXmp(p));
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(in.string(), -1);
    ASSERT_FALSE(io->Aborting());
    ASSERT_EQ(io->Params().XMP_Info(), p);
    std::string message;
    try {
      io->SaveToFile(out.string(), -1);
    } catch (const plat::EWriteError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(out.string()), std::string::npos) << message;
    EXPECT_NE(message.find("XMP packet"), std::string::npos) << message;
    EXPECT_TRUE(io->Aborting());
    EXPECT_FALSE(fs::exists(out));
    const fs::path target = dir.Path() / "target.jpg";
    testsupport::WriteBytes(target, MadeJpeg("target-plain.jpg", "32x24 gradient:red-blue"));
    const std::string was = testsupport::ReadAll(target);
    EXPECT_FALSE(io->InjectJpegMeta(target.string(), iejmXMP));
    EXPECT_NE(io->InjectionError().find("XMP packet"), std::string::npos) << io->InjectionError();
    EXPECT_EQ(testsupport::ReadAll(target), was);
  }
}

// A packet put into a JPEG that had an extended packet of its own (a large
// one, split anew; a small one; none, the XMP cleared): the old chunks go
// with the old standard packet, by a save and by an injection, and only the
// new packet's tags read back, without a warning of chunks left over.
TEST_F(ExtendedXmp, TheOldExtensionGoesWithTheOldPacket) {
  const std::string extended = ExtendedPacket(), oldGuid = MD5(extended);
  const auto full = static_cast<uint32_t>(extended.size());
  const std::string jpeg = JpegWithExtension({Chunk(oldGuid, full, 0, extended)}, oldGuid);
  ASSERT_FALSE(jpeg.empty());
  const std::string small = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + kRDF +
                            "\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                            "xmp:Label=\"Fringe\"/></rdf:RDF></x:xmpmeta>";
  const struct {
    const char* Name;
    std::string Packet;
  } cases[] = {{"a large packet", LargePacket(false)}, {"a small packet", small}, {"the XMP cleared", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path tif = dir.Path() / "wanted.tif", old = dir.Path() / "old.jpg";
    testsupport::WriteBytes(tif, TiffWithXmp(c.Packet));
    testsupport::WriteBytes(old, jpeg);
    const auto wanted = c.Packet.empty() ? std::map<std::string, std::string>{} : XmpTags(tif);
    const fs::path saved = dir.Path() / "saved.jpg", injected = dir.Path() / "injected.jpg";
    {
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->LoadFromFile(old.string(), -1);
      io->Params().SetXMP_Info(c.Packet);
      io->SaveToFile(saved.string(), -1);
      ASSERT_FALSE(io->Aborting());
      testsupport::WriteBytes(injected, jpeg);
      ASSERT_TRUE(io->InjectJpegMeta(injected.string(), iejmXMP)) << io->InjectionError();
    }
    for (const fs::path& out : {saved, injected}) {
      SCOPED_TRACE(out.filename().string());
      for (const std::string& p : App1Payloads(testsupport::ReadAll(out)))
        EXPECT_EQ(p.find(oldGuid), std::string::npos) << "a chunk or a name of the old extension is left";
      auto after = XmpTags(out);
      after.erase("[XMP-xmpNote] HasExtendedXMP");
      EXPECT_EQ(after, wanted);
    }
  }
}

// Properties with comments and processing instructions between them move
// with them into the extended packet (a packet of many comments fits once
// they go), and a description's language goes with its properties: every
// tag reads the same from the JPEG as from the TIFF, and the extended
// packet's description states the language its properties had.
TEST_F(ExtendedXmp, CommentsAndLanguageGoWithTheProperties) {
  std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                       kRDF +
                       "\">\n<rdf:Description rdf:about=\"\" xml:lang=\"de\" "
                       "xmlns:salon=\"http://example.org/salon/1.0/\">\n";
  for (int i = 0; i < 1200; ++i) {
    const std::string name = "salon:Note" + std::to_string(1000 + i);
    packet += "  <!-- note " + std::to_string(i) + " of the salon's records, kept as the editor wrote it -->\n"
              "  <?salon-editor line=\"" + std::to_string(i) + "\"?>\n  <" + name + ">Farbe " +
              std::string(40, static_cast<char>('a' + i % 26)) + "</" + name + ">\n";
  }
  packet += "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  ASSERT_GT(packet.size(), 150000U);
  const fs::path in = dir.Path() / "commented.tif", out = dir.Path() / "commented.jpg";
  testsupport::WriteBytes(in, TiffWithXmp(packet));
  const auto before = XmpTags(in);
  ASSERT_EQ(before.count("[XMP-salon] Note2199"), 1U) << "exiftool reads no packet in the fixture";
  LoadAndSave(in, out);
  auto after = XmpTags(out);
  after.erase("[XMP-xmpNote] HasExtendedXMP");
  EXPECT_EQ(after, before);
  const std::string jpeg = testsupport::ReadAll(out);
  for (const std::string& p : App1Payloads(jpeg)) EXPECT_LE(p.size(), 65533U);
  std::string guid;
  const std::string extension = ExtendedOf(jpeg, &guid);
  EXPECT_NE(extension.find("<rdf:Description rdf:about=\"\""), std::string::npos);
  EXPECT_NE(extension.find(" xml:lang=\"de\""), std::string::npos) << "the language stayed behind";
  EXPECT_NE(extension.find("<?salon-editor line=\"1199\"?>"), std::string::npos);
}
