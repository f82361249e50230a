// Metadata blocks as other programs lay them out, crossed with every way the
// library writes a file's metadata: exiftool makes the files (a Photoshop
// block in one segment, over several, two blocks, other programs' APP13
// segments around it, IPTC resources whose size holds a 0x1C byte, extended
// XMP, IPTC in a JPEG's IFD0; a TIFF's IPTC in its IPTC tag, in its image
// resources alone, in both; and every IPTC, Photoshop and common XMP tag
// exiftool can write, each once), the injections, copies and saves run on
// them, and exiftool judges each result: every tag kept, changed as asked,
// or dropped by one of the rules written below. Our reader reads every
// result back to the records it should hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/filestreams.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

namespace metadata_layouts {

using TTags = std::map<std::string, std::string>;

const std::string kEdited = "Edited in the salon";

// The segments of a JPEG before its scan: where each begins, its code and
// its whole length (marker and length field included).
struct TSegment {
  size_t At;
  uint8_t Code;
  size_t Size;
};
std::vector<TSegment> SegmentsBeforeScan(const std::string& Jpeg) {
  std::vector<TSegment> out;
  for (size_t at = 2; at + 4 <= Jpeg.size() && static_cast<uint8_t>(Jpeg[at]) == 0xFF;) {
    const auto code = static_cast<uint8_t>(Jpeg[at + 1]);
    if (code == 0xDA || code == 0xD9) break;
    const size_t n = (static_cast<uint8_t>(Jpeg[at + 2]) << 8) | static_cast<uint8_t>(Jpeg[at + 3]);
    out.push_back({at, code, 2 + n});
    at += 2 + n;
  }
  return out;
}

// The IPTC datasets of the (first) Photoshop block of a JPEG exiftool wrote.
std::string IptcSetsOf(const std::string& Jpeg) {
  for (const TSegment& s : SegmentsBeforeScan(Jpeg)) {
    if (s.Code != 0xED) continue;
    const std::string p = Jpeg.substr(s.At + 4, s.Size - 4);
    for (size_t at = 14; at + 12 <= p.size();) {
      const size_t name = ((1 + static_cast<uint8_t>(p[at + 6])) + 1) / 2 * 2;
      const uint32_t size = (static_cast<uint8_t>(p[at + 6 + name]) << 24) |
                            (static_cast<uint8_t>(p[at + 7 + name]) << 16) |
                            (static_cast<uint8_t>(p[at + 8 + name]) << 8) | static_cast<uint8_t>(p[at + 9 + name]);
      if (p.compare(at, 6, std::string("8BIM\x04\x04", 6)) == 0) return p.substr(at + 10 + name, size);
      at += 10 + name + size + size % 2;
    }
  }
  return {};
}

// A 16 x 12 grey TIFF page whose image resources (a URL and the copyright
// flag, then the IPTC resource holding Sets) sit under tag 34377, with tag
// 33723 holding the same records when InTag.
std::string TiffWithResources(const std::string& Sets, bool InTag) {
  testsupport::TTiffBytes t;
  std::string pixels(16 * 12, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 5);
  const uint32_t strip = t.Add(pixels);
  const std::string r = PhotoshopResource(0x040A, std::string(1, '\1')) + PhotoshopResource(0x040B, "https://example.org/salon") +
                        PhotoshopResource(0x0404, Sets);
  const uint32_t block = t.Add(r);
  auto entries = testsupport::TTiffBytes::Grey(16, 12, strip);
  entries.push_back({34377, 1, static_cast<uint32_t>(r.size()), block});
  if (InTag) {
    std::string sets = Sets;
    while (sets.size() % 4) sets += '\0';
    entries.push_back({33723, 4, static_cast<uint32_t>(sets.size() / 4), t.Add(sets)});
  }
  t.First(t.Dir(entries));
  return t.B;
}

// exiftool's reading of Files in one run: the IPTC, Photoshop and XMP
// groups, the file's IPTC digest and exiftool's warnings.
std::map<std::string, TTags> Readings(const std::vector<fs::path>& Files) {
  return testsupport::ExiftoolTagsOfFiles(Files, [](const std::string& Group, const std::string& Name) {
    // The records of a second IPTC copy (a second Photoshop block, a
    // JPEG's IFD0) read as exiftool's IPTC2 group: wherever the records
    // go, they are the image's IPTC.
    if (Group.rfind("IPTC", 0) == 0) return std::string("IPTC");
    const bool wanted = Group == "Photoshop" || Group.rfind("XMP-", 0) == 0 ||
                        (Group == "ExifTool" && Name == "Warning") || (Group == "File" && Name == "CurrentIPTCDigest");
    return wanted ? Group : std::string();
  });
}

// A reading with the values of a tag read from several copies (" | ")
// sorted, each IPTC value once.
TTags Normal(TTags T) {
  for (auto& [name, value] : T) {
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
      const size_t bar = value.find(" | ", from);
      parts.push_back(value.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 3;
    }
    std::sort(parts.begin(), parts.end());
    // (Two copies of the same records, a TIFF's IPTC tag and its image
    // resources, or two blocks' versions, are one set of records.)
    if (name.rfind("[IPTC] ", 0) == 0) parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    value.clear();
    for (const std::string& p : parts) value += (value.empty() ? "" : " | ") + p;
  }
  return T;
}

// Our reader's IPTC records of File, "record:dataset=value" (the record
// version and the character set, which writers supply, left out), sorted.
std::vector<std::string> OurRecords(const fs::path& File) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(File.string(), -1);
  std::vector<std::string> out;
  const TIEIPTCInfoList& l = *io->Params().IPTC_Info();
  for (int32_t i = 0; i < l.Count(); ++i) {
    const int32_t r = l.GetRecordNumber(i), d = l.GetDataSet(i);
    if ((r == 2 && d == 0) || (r == 1 && d == 90)) continue;
    out.push_back(std::to_string(r) + ":" + std::to_string(d) + "=" + l.Strings(i));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The edit every path that writes IPTC makes: the object name.
void EditIPTC(TIEIPTCInfoList& L) {
  const int32_t i = L.IndexOf(2, 5);
  if (i >= 0)
    L.SetStrings(i, kEdited);
  else
    L.AddStringItem(2, 5, kEdited);
}

struct TLayout {
  std::string Name;
  fs::path File;
  bool Jpeg;
};

// A way of writing a file's metadata: Run writes Out from In; what it
// changes on purpose.
struct TPath {
  const char* Name;
  bool Jpeg, Tiff;   // the inputs it takes
  const char* Ext;   // of what it writes
  bool EditsIPTC;    // the object name becomes kEdited
  bool NewXMP;       // the XMP becomes the small packet below
  bool Saves;        // a save (the resolution block follows the picture's)
  std::function<std::string(const fs::path& In, const fs::path& Out)> Run;  // "" or what failed
};

const std::string kSmallXMP =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Replaced</rdf:li></rdf:Alt></dc:title>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

std::string StreamCopy(const fs::path& In, const fs::path& Out, const std::function<bool(TStream*, TStream*)>& Copy) {
  plat::TFileStream in(In.string(), plat::fmOpenRead);
  plat::TMemoryStream out;
  if (!Copy(&in, &out)) return "the copy answered false";
  testsupport::WriteBytes(Out, std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())));
  return "";
}

// The I/O component with a file loaded, and the picture it loaded into.
struct TLoaded {
  std::unique_ptr<TIEBitmap> Image = std::make_unique<TIEBitmap>();
  std::unique_ptr<TRedarAzIO> IO = TRedarAzIO::CreateFromBitmap(Image.get());
  TRedarAzIO* operator->() const { return IO.get(); }
  TRedarAzIO& operator*() const { return *IO; }
};

std::vector<TPath> Paths() {
  using IO = TLoaded;
  const auto loaded = [](const fs::path& In) {
    IO io;
    io->LoadFromFile(In.string(), -1);
    return io;
  };
  const auto saved = [](TRedarAzIO& IO, const fs::path& Out) {
    IO.SaveToFile(Out.string(), -1);
    return IO.Aborting() ? "the save was aborted" : "";
  };
  const auto copied = [](const fs::path& In, const fs::path& Out) { fs::copy_file(In, Out, fs::copy_options::overwrite_existing); };
  return {
      {"InjectJpegIPTC", true, false, ".jpg", true, false, false,
       [=](const fs::path& In, const fs::path& Out) -> std::string {
         IO io = loaded(In);
         EditIPTC(*io->Params().IPTC_Info());
         copied(In, Out);
         return io->InjectJpegIPTC(Out.string()) ? "" : "refused: " + io->InjectionError();
       }},
      {"InjectJpegIPTCStream", true, false, ".jpg", true, false, false,
       [=](const fs::path& In, const fs::path& Out) {
         IO io = loaded(In);
         EditIPTC(*io->Params().IPTC_Info());
         return StreamCopy(In, Out, [&](TStream* I, TStream* O) { return io->InjectJpegIPTCStream(I, O); });
       }},
      {"the JPEG tools' IPTC copy", true, false, ".jpg", true, false, false,
       [=](const fs::path& In, const fs::path& Out) {
         IO io = loaded(In);
         EditIPTC(*io->Params().IPTC_Info());
         return StreamCopy(In, Out, [&](TStream* I, TStream* O) {
           TProgressRec p;
           return IECopyJpegWithIPTC(I, O, io->Params().IPTC_Info(), p);
         });
       }},
      {"InjectJpegEXIF", true, false, ".jpg", false, false, false,
       [=](const fs::path& In, const fs::path& Out) -> std::string {
         IO io = loaded(In);
         io->Params().SetEXIF_HasEXIFData(true);
         io->Params().SetEXIF_Artist("Edited");
         copied(In, Out);
         return io->InjectJpegEXIF(Out.string()) ? "" : "refused: " + io->InjectionError();
       }},
      {"XMP injection", true, false, ".jpg", false, true, false,
       [=](const fs::path& In, const fs::path& Out) -> std::string {
         IO io = loaded(In);
         io->Params().SetXMP_Info(kSmallXMP);
         copied(In, Out);
         return io->InjectJpegMeta(Out.string(), iejmXMP) ? "" : "refused: " + io->InjectionError();
       }},
      {"saved as JPEG", true, true, ".jpg", false, false, true,
       [=](const fs::path& In, const fs::path& Out) { return saved(*loaded(In), Out); }},
      {"saved as JPEG, IPTC edited", true, true, ".jpg", true, false, true,
       [=](const fs::path& In, const fs::path& Out) {
         IO io = loaded(In);
         EditIPTC(*io->Params().IPTC_Info());
         return saved(*io, Out);
       }},
      {"saved as TIFF", true, true, ".tif", false, false, true,
       [=](const fs::path& In, const fs::path& Out) { return saved(*loaded(In), Out); }},
      {"saved as TIFF, IPTC edited", true, true, ".tif", true, false, true,
       [=](const fs::path& In, const fs::path& Out) {
         IO io = loaded(In);
         EditIPTC(*io->Params().IPTC_Info());
         return saved(*io, Out);
       }},
      {"saved as PSD", true, true, ".psd", false, false, true,
       [=](const fs::path& In, const fs::path& Out) { return saved(*loaded(In), Out); }},
      {"InjectTIFFEXIF", false, true, ".tif", false, false, false,
       [=](const fs::path& In, const fs::path& Out) -> std::string {
         IO io = loaded(In);
         io->Params().SetEXIF_HasEXIFData(true);
         io->Params().SetEXIF_Artist("Edited");
         return io->InjectTIFFEXIF(In.string(), Out.string(), 0) ? "" : "refused";
       }},
      {"the grid saved as TIFF", true, true, ".tif", false, false, true,
       [](const fs::path& In, const fs::path& Out) -> std::string {
         TRedarAzMView grid(nullptr);
         grid.MIO()->LoadFromFiles(In.string(), true, false);
         if (grid.ImageCount() != 1) return "the grid holds " + std::to_string(grid.ImageCount()) + " images";
         grid.MIO()->SaveToFileTIFF(Out.string());
         return grid.MIO()->Aborting() ? "the grid's save was aborted" : "";
       }},
  };
}

// What exiftool should read from what Path wrote of a file it read Before
// from (a JPEG when FromJpeg); the rules of what a path drops or changes.
TTags Expected(TTags Before, const TPath& Path, bool FromJpeg, const TTags& SmallXMP) {
  const std::string to = Path.Ext;
  if (Path.EditsIPTC) Before["[IPTC] ObjectName"] = kEdited;
  if (Path.NewXMP) {
    std::erase_if(Before, [](const auto& T) { return T.first.rfind("[XMP-", 0) == 0; });
    Before.insert(SmallXMP.begin(), SmallXMP.end());
  }
  // A save writes the picture's resolution into the Photoshop resolution
  // block, and a PSD always has one.
  if (Path.Saves && (to == ".jpg" || to == ".psd"))
    for (const char* t : {"[Photoshop] XResolution", "[Photoshop] YResolution", "[Photoshop] DisplayedUnitsX",
                          "[Photoshop] DisplayedUnitsY"})
      Before.erase(t);
  // A JPEG's block goes into a TIFF's image resources without its IPTC
  // digest (the TIFF's records are in its IPTC tag).
  if (FromJpeg && to == ".tif") Before.erase("[Photoshop] IPTCDigest");
  // (The extension's GUID is the MD5 of what it holds.)
  Before.erase("[XMP-xmpNote] HasExtendedXMP");
  return Before;
}

// The header of a PSD file, which exiftool reads in the Photoshop group.
bool IsPSDHeaderField(const std::string& Name) {
  for (const char* f : {"BitDepth", "ColorMode", "Compression", "ImageHeight", "ImageWidth", "NumChannels"})
    if (Name == std::string("[Photoshop] ") + f) return true;
  return false;
}

TTags Comparable(TTags T, const TPath& Path) {
  T.erase("[XMP-xmpNote] HasExtendedXMP");
  T.erase("[File] CurrentIPTCDigest");
  // The digest follows the records as written (checked apart).
  if (T.count("[Photoshop] IPTCDigest")) T["[Photoshop] IPTCDigest"] = "(the records' digest)";
  if (Path.Saves && (std::string(Path.Ext) == ".jpg" || std::string(Path.Ext) == ".psd"))
    for (const char* t : {"[Photoshop] XResolution", "[Photoshop] YResolution", "[Photoshop] DisplayedUnitsX",
                          "[Photoshop] DisplayedUnitsY"})
      T.erase(t);
  if (std::string(Path.Ext) == ".psd") std::erase_if(T, [](const auto& E) { return IsPSDHeaderField(E.first); });
  return T;
}

}  // namespace metadata_layouts

using namespace metadata_layouts;

class MetadataLayouts : public WithCameraTools {
 protected:
  // Runs exiftool with Args on File (in place); false when it failed.
  static bool Exiftool(const fs::path& File, const std::string& Args) {
    return testsupport::Succeeds("exiftool -q -m -n -overwrite_original " + Args + " '" + File.string() + "' 2>/dev/null");
  }
  // exiftool's writable tags of a group, as "-Group:Tag=Value" arguments
  // (numbers as written, -n): dates and times get values of their form,
  // every other tag 1.
  static std::string AllWritable(const std::string& Group) {
    std::istringstream words(testsupport::Capture("exiftool -listw -" + Group + ":all"));
    std::string args, w;
    words >> w >> w >> w;  // "Writable <group> tags:"
    while (words >> w) {
      if (w.find_first_of("[]") != std::string::npos || w == "IPTC" || w == "IPTCDigest" ||
          w.find("Thumbnail") != std::string::npos)
        continue;
      std::string value = "1";
      if (w.find("Date") != std::string::npos || w.find("When") != std::string::npos) value = "2021:03:04 05:06:07";
      else if (w.find("Time") != std::string::npos && Group == "IPTC") value = "05:06:07";
      args += " '-" + Group + ":" + w + "=" + value + "'";
    }
    return args;
  }

  std::vector<TLayout> Layouts() {
    std::vector<TLayout> out;
    const fs::path base = dir.Path() / "base.jpg", thumb = dir.Path() / "thumb.jpg";
    if (std::system(("convert -size 64x48 gradient:red-blue -quality 90 '" + base.string() + "' && convert -size 260x260 xc: "
                     "+noise Random -quality 100 '" + thumb.string() + "'").c_str()) != 0)
      return {};
    const std::string common =
        "-EXIF:Artist=Ann -IPTC:ObjectName=Salon -IPTC:City=Paris -IPTC:Keywords=bob -IPTC:Keywords=fringe "
        "-Photoshop:CopyrightFlag=1 -Photoshop:URL=https://example.org/salon '-XMP-dc:Title=Bob cut'";
    auto jpeg = [&](const std::string& Name, const std::string& Args) {
      const fs::path f = dir.Path() / (Name + ".jpg");
      fs::copy_file(base, f, fs::copy_options::overwrite_existing);
      EXPECT_TRUE(Exiftool(f, Args)) << Name;
      return f;
    };
    auto spliced = [&](const std::string& Name, const fs::path& From, const std::function<std::string(const std::string&)>& Edit) {
      const fs::path f = dir.Path() / (Name + ".jpg");
      testsupport::WriteBytes(f, Edit(testsupport::ReadAll(From)));
      return f;
    };
    const fs::path one = jpeg("one-segment", common);
    out.push_back({"a Photoshop block in one segment", one, true});
    out.push_back({"a Photoshop block over several segments",
                   jpeg("several-segments", common + " '-Photoshop:PhotoshopThumbnail<=" + thumb.string() + "'"), true});
    // A second block of its own, as some editors add one.
    const fs::path credit = jpeg("credit", "'-IPTC:Credit=This is credit number two'");
    const std::string second = [&] {
      const std::string c = testsupport::ReadAll(credit);
      for (const TSegment& s : SegmentsBeforeScan(c))
        if (s.Code == 0xED) return c.substr(s.At, s.Size);
      return std::string();
    }();
    out.push_back({"two Photoshop blocks", spliced("two-blocks", one, [&](const std::string& J) {
                     for (const TSegment& s : SegmentsBeforeScan(J))
                       if (s.Code == 0xED) return J.substr(0, s.At + s.Size) + second + J.substr(s.At + s.Size);
                     return J;
                   }), true});
    out.push_back({"other programs' APP13 segments around the block", spliced("foreign", one, [&](const std::string& J) {
                     const std::string foreign = JpegSegment(0xED, std::string("Adobe_CM\0\x01\x02\x03", 12));
                     for (const TSegment& s : SegmentsBeforeScan(J))
                       if (s.Code == 0xED)
                         return J.substr(0, s.At) + foreign + J.substr(s.At, s.Size) + foreign + J.substr(s.At + s.Size);
                     return J;
                   }), true});
    // IPTC resources of these sizes: the record version (7 bytes) and a
    // caption.
    for (const uint32_t size : {0x1Cu, 0x1C00u, 0x1C1Cu, 0x1CFFu}) {
      char name[32];
      std::snprintf(name, sizeof name, "size-%04X", size);
      out.push_back({std::string("an IPTC resource of 0x") + (name + 5) + " bytes",
                     jpeg(name, "'-IPTC:Caption-Abstract=" + std::string(size - 12, 'c') + "'"), true});
    }
    out.push_back({"extended XMP", jpeg("extended-xmp", common + " '-XMP-dc:Description=" + std::string(90000, 'd') + "'"),
                   true});
    // IPTC records in the EXIF block's IFD0 (tag 33723) alone.
    const std::string sets = IptcSetsOf(testsupport::ReadAll(one));
    const fs::path setsFile = dir.Path() / "sets.bin";
    testsupport::WriteBytes(setsFile, sets);
    out.push_back({"IPTC in the EXIF block's IFD0", jpeg("ifd0", "-EXIF:Artist=Ann '-EXIF:IPTC-NAA<=" + setsFile.string() + "'"),
                   true});
    std::string every = AllWritable("IPTC") + AllWritable("Photoshop");
    for (const char* g : {"XMP-dc", "XMP-xmp", "XMP-photoshop", "XMP-xmpRights", "XMP-Iptc4xmpCore", "XMP-Iptc4xmpExt",
                          "XMP-xmpMM", "XMP-tiff", "XMP-exif", "XMP-aux"})
      every += AllWritable(g);
    every += " '-Photoshop:PhotoshopThumbnail<=" + thumb.string() + "'";
    out.push_back({"every writable IPTC, Photoshop and XMP tag", jpeg("every-tag", "-EXIF:Artist=Ann" + every), true});
    // TIFF files.
    const fs::path tif = dir.Path() / "iptc-tag.tif";
    EXPECT_EQ(std::system(("convert '" + base.string() + "' -compress none '" + tif.string() + "'").c_str()), 0);
    EXPECT_TRUE(Exiftool(tif, common));
    out.push_back({"a TIFF's IPTC tag", tif, false});
    const fs::path resourcesOnly = dir.Path() / "resources-only.tif", both = dir.Path() / "both.tif";
    testsupport::WriteBytes(resourcesOnly, TiffWithResources(sets, false));
    testsupport::WriteBytes(both, TiffWithResources(sets, true));
    out.push_back({"a TIFF's image resources alone", resourcesOnly, false});
    out.push_back({"a TIFF's IPTC tag and image resources", both, false});
    const fs::path everyTif = dir.Path() / "every-tag.tif";
    fs::copy_file(tif, everyTif, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(Exiftool(everyTif, every));
    out.push_back({"every writable tag in a TIFF", everyTif, false});
    return out;
  }
};

TEST_F(MetadataLayouts, EveryPathKeepsEveryBlockAsOtherProgramsLayItOut) {
  const std::vector<TLayout> layouts = Layouts();
  ASSERT_FALSE(layouts.empty()) << "ImageMagick could not make the base picture";
  const fs::path smallFile = dir.Path() / "small.xmp";
  testsupport::WriteBytes(smallFile, kSmallXMP);
  const std::vector<TPath> paths = Paths();

  struct TRun {
    const TLayout* Layout;
    const TPath* Path;
    fs::path Out;
  };
  std::vector<TRun> runs;
  std::vector<fs::path> read{smallFile};
  for (const TLayout& l : layouts) read.push_back(l.File);
  int n = 0;
  for (const TLayout& l : layouts)
    for (const TPath& p : paths) {
      if (!(l.Jpeg ? p.Jpeg : p.Tiff)) continue;
      const fs::path out = dir.Path() / ("out-" + std::to_string(n++) + p.Ext);
      const std::string failed = p.Run(l.File, out);
      EXPECT_EQ(failed, "") << l.Name << " / " << p.Name;
      if (!failed.empty()) continue;
      runs.push_back({&l, &p, out});
      read.push_back(out);
    }
  const std::map<std::string, TTags> readings = Readings(read);
  TTags smallXMP = readings.at(smallFile.string());
  std::erase_if(smallXMP, [](const auto& T) { return T.first.rfind("[XMP-", 0) != 0; });
  for (const TLayout& l : layouts) {
    const TTags& r = readings.at(l.File.string());
    if (l.Name.find("every") != std::string::npos) {
      // exiftool wrote each kind of tag.
      size_t iptc = 0, photoshop = 0, xmp = 0;
      for (const auto& [name, value] : r) {
        iptc += name.rfind("[IPTC]", 0) == 0;
        photoshop += name.rfind("[Photoshop]", 0) == 0;
        xmp += name.rfind("[XMP-", 0) == 0;
      }
      EXPECT_GE(iptc, 80U) << l.Name;
      EXPECT_GE(photoshop, 5U) << l.Name;
      EXPECT_GE(xmp, 300U) << l.Name;
      std::printf("%s: %zu IPTC, %zu Photoshop and %zu XMP tags\n", l.Name.c_str(), iptc, photoshop, xmp);
    } else {
      EXPECT_EQ(r.count("[IPTC] ObjectName") + r.count("[IPTC] Caption-Abstract") + r.count("[IPTC] Credit"), 
                l.Name.find("two") != std::string::npos ? 2U : 1U) << l.Name << ": exiftool reads no records";
    }
  }
  size_t compared = 0;
  for (const TRun& run : runs) {
    SCOPED_TRACE(run.Layout->Name + " / " + run.Path->Name);
    const TTags before = readings.at(run.Layout->File.string());
    const TTags& after = readings.at(run.Out.string());
    const TTags want = Normal(Comparable(Expected(before, *run.Path, run.Layout->Jpeg, smallXMP), *run.Path));
    const TTags got = Normal(Comparable(after, *run.Path));
    EXPECT_EQ(testsupport::TagDifferences(want, got), "");
    // The IPTC digest, where there is one, is the records'.
    if (after.count("[Photoshop] IPTCDigest") && after.count("[File] CurrentIPTCDigest")) {
      EXPECT_EQ(after.at("[Photoshop] IPTCDigest"), after.at("[File] CurrentIPTCDigest"));
    }
    // Our reader reads back the records the path should leave.
    std::vector<std::string> wanted = OurRecords(run.Layout->File);
    if (run.Path->EditsIPTC) {
      std::erase_if(wanted, [](const std::string& R) { return R.rfind("2:5=", 0) == 0; });
      wanted.push_back("2:5=" + kEdited);
      std::sort(wanted.begin(), wanted.end());
    }
    EXPECT_EQ(OurRecords(run.Out), wanted);
    ++compared;
  }
  ::testing::Test::RecordProperty("runs", std::to_string(compared));
  std::printf("%zu layouts, %zu paths, %zu runs judged by exiftool\n", layouts.size(), paths.size(), compared);
}
