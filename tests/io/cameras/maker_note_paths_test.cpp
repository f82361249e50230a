// The maker notes of every maker the camera corpus holds, copied by
// exiftool into a small JPEG and a small TIFF page this test makes, through
// every path that writes a photo's EXIF data (the JPEG paths from the
// photo itself too): the JPEG and TIFF EXIF
// injections of the parameters read (by a load and by a parameter read,
// nothing changed), a save as JPEG and as TIFF, and the TIFF page editor's
// write-back. Each path keeps the note (exiftool reads every tag of it as
// before, but for the places of data that moved, and no new warning), or
// names the loss in EXIF_MakerNoteLeftOut; a named loss is a fault where
// another path kept the same note, but for a JPEG whose EXIF segment cannot
// hold it. CI takes the first photo of each maker and every second of the
// others; IE_FULL_SWEEPS=1 takes every photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "imaging/io/tiffhandler.h"
#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/sweepsize.h"
#include "tests/support/testdata.h"

namespace maker_note_paths {

using namespace ie;
namespace fs = std::filesystem;

using TReading = std::map<std::string, std::string>;

// exiftool's readings of the maker notes of Files (family-1 group, the
// maker's) and its warnings.
std::map<std::string, TReading> NoteReadings(const std::vector<fs::path>& Files) {
  return testsupport::ExiftoolTagsOfFiles(
      Files, [](const std::string& Group, const std::string&) { return Group; }, "-MakerNotes:all -Warning");
}

// The tags that say where a note's data lie in the file: a path that moves
// the note moves them.
bool IsPlace(const std::string& Key) {
  static const std::regex place(R"(.*(Offset|Start|Address)s?$)");
  return std::regex_match(Key, place);
}

// What a path lost of Before, one line each ("" when it kept the note):
// every tag read as before (a place only present), no new warning (the
// distance exiftool guesses a note's offsets off by is no new warning).
std::string Lost(const TReading& Before, const TReading& After) {
  std::string d;
  for (const auto& [k, v] : Before) {
    if (k == "[ExifTool] Warning") continue;
    const auto it = After.find(k);
    if (it == After.end())
      d += "  - " + k + ": " + v + "\n";
    else if (it->second != v && !IsPlace(k))
      d += "  ~ " + k + ": " + v + " -> " + it->second + "\n";
  }
  const auto warnings = [](const TReading& R) {
    const auto it = R.find("[ExifTool] Warning");
    return it == R.end() ? std::string() : std::regex_replace(it->second, std::regex(R"(\(fix by -?[0-9]+\?\))"), "");
  };
  if (const std::string w = warnings(After); !w.empty() && w != warnings(Before)) d += "  warning " + w + "\n";
  return d;
}

// The preview exiftool extracts from F's maker note ("" for none).
std::string PreviewOf(const fs::path& F) {
  return testsupport::Capture("exiftool -b -PreviewImage '" + F.string() + "' 2>/dev/null");
}

struct TPath {
  const char* Name;
  bool FromTiff;          // the TIFF target's path (else the JPEG's)
  const char* Extension;  // of what it writes
  // Writes Out from Target; false, with the reason, when it failed. The
  // reason a note was left out goes to LeftOut.
  std::function<bool(const fs::path& Target, const fs::path& Out, std::string& Why, std::string& LeftOut)> Run;
};

// The parameters of Target (by a load, or a parameter read) injected into
// a copy, Out.
bool InjectInto(const fs::path& Target, const fs::path& Out, bool Load, std::string& Why, std::string& LeftOut) {
  fs::copy_file(Target, Out, fs::copy_options::overwrite_existing);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  if (Load)
    io->LoadFromFile(Target.string(), -1);
  else
    io->ParamsFromFile(Target.string());
  if (io->Aborting()) {
    Why = "not read: " + io->LoadError();
    return false;
  }
  const bool ok = Target.extension() == ".tif" ? io->InjectTIFFEXIF(Out.string(), 0) : io->InjectJpegEXIF(Out.string());
  Why = io->InjectionError();
  LeftOut = io->Params().EXIF_MakerNoteLeftOut();
  return ok;
}

// Target loaded and saved as Out (its extension naming the format).
bool SaveAs(const fs::path& Target, const fs::path& Out, std::string& Why, std::string& LeftOut) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(Target.string(), -1);
  if (io->Aborting()) {
    Why = "not loaded: " + io->LoadError();
    return false;
  }
  io->SaveToFile(Out.string(), -1);
  Why = io->Aborting() ? "the save was aborted" : "";
  LeftOut = io->Params().EXIF_MakerNoteLeftOut();
  return !io->Aborting();
}

const std::vector<TPath>& Paths() {
  static const std::vector<TPath> paths = {
      {"JPEG EXIF injection after a load", false, ".jpg",
       [](const fs::path& T, const fs::path& O, std::string& W, std::string& L) {
         return InjectInto(T, O, true, W, L);
       }},
      {"JPEG EXIF injection after a parameter read", false, ".jpg",
       [](const fs::path& T, const fs::path& O, std::string& W, std::string& L) {
         return InjectInto(T, O, false, W, L);
       }},
      {"JPEG saved as JPEG", false, ".jpg", SaveAs},
      {"JPEG saved as TIFF", false, ".tif", SaveAs},
      {"TIFF EXIF injection after a load", true, ".tif",
       [](const fs::path& T, const fs::path& O, std::string& W, std::string& L) {
         return InjectInto(T, O, true, W, L);
       }},
      {"TIFF EXIF injection after a parameter read", true, ".tif",
       [](const fs::path& T, const fs::path& O, std::string& W, std::string& L) {
         return InjectInto(T, O, false, W, L);
       }},
      {"TIFF saved as TIFF", true, ".tif", SaveAs},
      {"TIFF saved as JPEG", true, ".jpg", SaveAs},
      {"TIFF page editor's write-back", true, ".tif",
       [](const fs::path& T, const fs::path& O, std::string& W, std::string& L) {
         TIETIFFHandler editor(T.string());
         if (editor.GetPagesCount() == 0) {
           W = "the editor read no page";
           return false;
         }
         editor.WriteFile(O.string());
         L = editor.MakerNoteLeftOut();
         return true;
       }},
  };
  return paths;
}

}  // namespace maker_note_paths

class MakerNotePaths : public WithCameraTools {};

TEST_F(MakerNotePaths, EveryMakersNoteIsKeptOrItsLossNamedWhereNoPathKeepsIt) {
  using namespace maker_note_paths;
  std::vector<fs::path> photos;
  for (const auto& e : fs::directory_iterator(testsupport::TestDataFile("cameras")))
    if (e.path().extension() == ".jpg") photos.push_back(e.path());
  std::sort(photos.begin(), photos.end());
  // The photos with a note, by maker (the group exiftool reads the note in).
  const std::map<std::string, TReading> notes = NoteReadings(photos);
  std::map<std::string, std::vector<fs::path>> byMaker;
  for (const fs::path& p : photos) {
    const auto it = notes.find(p.string());
    if (it == notes.end()) continue;
    const auto tag = std::find_if(it->second.begin(), it->second.end(),
                                  [](const auto& kv) { return kv.first.rfind("[ExifTool]", 0) != 0; });
    if (tag != it->second.end()) byMaker[tag->first.substr(1, tag->first.find(']') - 1)].push_back(p);
  }
  ASSERT_GE(byMaker.size(), 10u);
  // The targets: a JPEG and a TIFF page with each photo's EXIF data and note.
  const std::string jpeg = MadeJpeg("plain.jpg", "32x24 gradient:red-blue");
  const fs::path page = dir.Path() / "plain.tif";
  ASSERT_EQ(
      std::system(("convert -size 32x24 gradient:red-blue -depth 8 -compress none '" + page.string() + "'").c_str()),
      0);
  struct TSource {
    std::string Maker;
    fs::path Photo, Jpeg, Tiff;
  };
  std::vector<TSource> sources;
  std::vector<fs::path> targets;
  size_t k = 0;
  for (const auto& [maker, files] : byMaker)
    for (size_t i = 0; i < files.size(); ++i) {
      if (i > 0 && !testsupport::SweepTakes(k++, 2)) continue;
      TSource s{maker, files[i], dir.Path() / (files[i].stem().string() + "_note.jpg"),
                dir.Path() / (files[i].stem().string() + "_note.tif")};
      testsupport::WriteBytes(s.Jpeg, jpeg);
      fs::copy_file(page, s.Tiff, fs::copy_options::overwrite_existing);
      for (const fs::path& t : {s.Jpeg, s.Tiff})
        ASSERT_EQ(testsupport::Capture("exiftool -q -q -overwrite_original -tagsFromFile '" + s.Photo.string() +
                                       "' -exif:all -makernotes '" + t.string() + "' 2>&1"),
                  "")
            << t;
      targets.insert(targets.end(), {s.Jpeg, s.Tiff, s.Photo});
      sources.push_back(s);
    }
  const std::map<std::string, TReading> before = NoteReadings(targets);
  // Every path over every target; the outputs read in one run per path.
  std::string failures;
  size_t runs = 0, tags = 0, identical = 0, kept = 0, named = 0, uncopied = 0;
  std::map<fs::path, std::map<std::string, std::string>> lost;  // source -> path -> what it lost
  std::map<fs::path, std::set<std::string>> keptBy, namedBy;
  for (const TPath& path : Paths()) {
    std::vector<fs::path> outs;
    struct TRan {
      const TSource* Source;
      fs::path Target;
      std::string LeftOut;
    };
    std::vector<TRan> ran;
    for (const TSource& s : sources)
      for (const fs::path& target :
           path.FromTiff ? std::vector<fs::path>{s.Tiff} : std::vector<fs::path>{s.Jpeg, s.Photo}) {
        const fs::path out =
            dir.Path() / (target.stem().string() + "_" + std::to_string(&path - Paths().data()) + path.Extension);
        std::string why, leftOut;
        bool ok = false;
        try {
          ok = path.Run(target, out, why, leftOut);
        } catch (const std::exception& e) {
          why = e.what();
        }
        if (!ok) {
          failures += s.Photo.filename().string() + ", " + path.Name + ": failed: " + why + "\n";
          continue;
        }
        outs.push_back(out);
        ran.push_back({&s, target, leftOut});
      }
    const std::map<std::string, TReading> after = NoteReadings(outs);
    for (size_t i = 0; i < outs.size(); ++i) {
      const TSource& s = *ran[i].Source;
      const TReading& was = before.at(ran[i].Target.string());
      if (std::none_of(was.begin(), was.end(), [](const auto& kv) { return kv.first.rfind("[ExifTool]", 0) != 0; })) {
        ++uncopied;  // (exiftool copied no note into this target)
        continue;
      }
      const auto it = after.find(outs[i].string());
      const TReading now = it == after.end() ? TReading{} : it->second;
      ++runs;
      for (const auto& [key, value] : was) {
        ++tags;
        if (const auto n = now.find(key); n != now.end() && (n->second == value || IsPlace(key))) ++identical;
      }
      std::string d = Lost(was, now);
      // A JPEG's Canon CIFF segment (an APP0 block exiftool reads among the
      // notes) has no place in a TIFF; a preview the photo points at past
      // its own end (the collector cut the file) is nothing to keep.
      if (std::string(path.Extension) == ".tif") d = std::regex_replace(d, std::regex(R"(  - \[CIFF\] [^\n]*\n)"), "");
      if (!ran[i].LeftOut.empty() && PreviewOf(ran[i].Target).empty())
        d = std::regex_replace(d, std::regex(R"(  - \[[A-Za-z]+\] PreviewImage[A-Za-z]*: [^\n]*\n)"), "");
      const std::string where = ran[i].Target.filename().string() + " (" + s.Maker + "), " + path.Name;
      if (d.empty()) {
        ++kept;
        keptBy[s.Photo].insert(path.Name);
      } else if (ran[i].LeftOut.empty()) {
        failures += where + ": the note was lost without a word:\n" + d;
      } else {
        ++named;
        // A JPEG's EXIF segment may be too small for a note another path
        // keeps.
        if (std::string(path.Extension) != ".jpg" || ran[i].LeftOut.find("JPEG segment") == std::string::npos)
          namedBy[s.Photo].insert(path.Name);
        lost[s.Photo][path.Name] = ran[i].LeftOut + "\n" + d;
      }
    }
  }
  for (const auto& [photo, paths] : namedBy)
    if (!keptBy[photo].empty())
      for (const std::string& p : paths)
        failures += photo.filename().string() + ", " + p + ": left out (" + lost[photo][p] + ") where " +
                    *keptBy[photo].begin() + " kept it\n";
  std::printf(
      "maker notes: %zu photos of %zu makers, %zu paths, %zu runs (%zu without a copied note), %zu tags "
      "compared, %zu read the same (%.1f %%), %zu notes kept, %zu losses named\n",
      sources.size(), byMaker.size(), Paths().size(), runs, uncopied, tags, identical,
      tags > 0 ? 100.0 * double(identical) / double(tags) : 0.0, kept, named);
  EXPECT_EQ(failures, "");
  EXPECT_GT(kept, runs / 2);
}
