// Every editor given the damaged files of the fuzz corpora as its target (the
// TIFF EXIF injection, page removal and the TIFF page editor's edits over the
// TIFF corpora and the editor's hostile fixtures, the JPEG EXIF, IPTC, XMP
// and profile injections and the JPEG stream tools' copies over the JPEG
// corpus, the GIF frame edits over the GIF corpora): it answers false
// with the reason, or raises with it, and the file stays byte for byte; or
// it writes a file that our reader reads as it read the target (its pages
// counted alike, its picture loaded where the target's loaded) and exiftool
// reads without an error it did not find in the target already. A sweep
// that refused everything would pass all that: every intact file is
// edited by every editor that applies to it (but the few refused on
// purpose, named with the reason), a stated share of each sweep's runs
// writes a file, and exiftool finishes reading all targets but a stated
// few (those it does not finish leave their edits unjudged).
#include <gtest/gtest.h>

#include "tests/support/sweepsize.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "platform/core/streams.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;
namespace fs = std::filesystem;

namespace damaged_targets {

// The files of the fuzz corpora named (folders of the repository's fuzz
// corpora, or of tests/data given as "../../tests/data/...").
std::vector<fs::path> CorpusFiles(const std::vector<std::string>& Targets) {
  std::vector<fs::path> out;
  for (const std::string& t : Targets)
    for (const auto& e : fs::directory_iterator(fs::path(IE_FUZZ_CORPUS) / t))
      if (e.is_regular_file() && e.path().extension() != ".md" && e.path().filename() != "README")
        out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// An edit of a copy tool (In to a new stream, Out): true and the file
// replaced by Out, or false with the file as it was.
bool CopyInto(const fs::path& F, std::string& Why, const std::function<bool(TStream* In, TStream* Out)>& Copy) {
  plat::TMemoryStream in, out;
  in.LoadFromFile(F.string());
  if (!Copy(&in, &out)) {
    Why = "the copy answered false: the data are no JPEG, or its markers are damaged";
    return false;
  }
  out.SaveToFile(F.string());
  return true;
}

// Whether our reader reads the file's parameters, and its pages (-1 when it
// does not; 0 for a file whose pages it does not count).
int32_t OurPages(const fs::path& F) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  try {
    io->ParamsFromFile(F.string());
  } catch (const std::exception&) {
    return -1;
  }
  return io->Aborting() ? -1 : io->Params().ImageCount();
}

// Whether our reader loads the file's first picture whole (no abort).
bool OurLoad(const fs::path& F) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  try {
    io->LoadFromFile(F.string(), -1);
  } catch (const std::exception&) {
    return false;
  }
  return !io->Aborting();
}

// exiftool's Error of each file ("" for none, kUnfinished when it did not
// finish reading it). exiftool walks the shared sub-directories of some
// files of the corpus for ever, so a run is bounded by the processor time
// it may take (a load-independent limit, some five times the most a file
// of the corpora takes alone) as well as by the clock. One exiftool reads
// a few files (its start costs more than a small file), each a command of
// its own whose answer it hands over at once: a run that ends early has
// answered for the files before the one it was reading, and the next run
// starts at that one; a file a run of its own does not finish is marked so.
const std::string kUnfinished = "(exiftool did not finish)";
std::map<std::string, std::string> ExiftoolErrors(const std::vector<fs::path>& Files) {
  std::map<std::string, std::string> out;
  // Reads Files[At...] (at most 16); how many it answered for.
  const auto run = [&](size_t At) {
    const size_t end = std::min(Files.size(), At + 16);
    const fs::path list = Files[At].parent_path() / "exiftool-files.txt";
    {
      std::ofstream f(list);
      for (size_t i = At; i < end; ++i) f << "-s\n-G1\n-Error\n-Warning\n" << Files[i].string() << "\n-execute\n";
      f << "-stay_open\nFalse\n";
    }
    std::istringstream lines(testsupport::Capture("ulimit -t 3; exec timeout 60 exiftool -stay_open True -@ '" +
                                                  list.string() + "' 2>/dev/null"));
    size_t at = At;
    std::string error;
    for (std::string line; at < end && std::getline(lines, line);) {
      if (line == "{ready}") {
        out[Files[at++].string()] = error;
        error.clear();
      } else if (line.rfind("[ExifTool]", 0) == 0 && line.find(" Error ") != std::string::npos) {
        error = line.substr(line.find(" : ") + 3);
      }
    }
    return at - At;
  };
  for (size_t at = 0; at < Files.size();) {
    const size_t answered = run(at);
    at += answered;
    if (answered == 0) out[Files[at++].string()] = kUnfinished;
  }
  return out;
}

// The parameters every injection writes: EXIF, IPTC and XMP of their own.
void Fill(TIOParamsVals& P) {
  P.SetEXIF_HasEXIFData(true);
  P.SetEXIF_Artist("Salon Ann");
  P.SetEXIF_ExposureTime(0.004);
  P.IPTC_Info()->AddStringItem(2, 25, "Salon");
  P.SetXMP_Info(
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
      "<?xpacket end='w'?>");
}

struct TEditor {
  const char* Name;
  // Edits File in place: true, false (with the reason in Why) or raises.
  std::function<bool(const fs::path& File, std::string& Why)> Edit;
  // The pages a file of Pages has after the edit.
  std::function<int32_t(int32_t Pages)> PagesAfter = [](int32_t Pages) { return Pages; };
  // Whether the edit applies to a file of Pages (one that takes a page away
  // needs two).
  std::function<bool(int32_t Pages)> Applies = [](int32_t) { return true; };
};

// The share of each sweep's runs that must write a file read back whole
// (a little under what the corpora give now: most of their files are
// damaged on purpose), and the targets exiftool may not finish reading
// (files whose shared sub-directories it walks for ever).
constexpr double kTiffEditorsWritten = 0.85, kJpegInjectionsWritten = 0.95, kGifWritten = 0.3,
                 kPageEditorWritten = 0.55, kJpegToolsWritten = 0.8;
constexpr int kTiffEditorsUnfinished = 1, kPageEditorUnfinished = 1;

// Files of the corpora that look intact (our reader loads them, exiftool
// reads them without an error) and that an editor refuses on purpose (""
// for every editor), with the reason.
const std::map<std::pair<std::string, std::string>, std::string> kRefusedOnPurpose = {
    {{"overlapping_strips.tif", ""},
     "its strips share their bytes over and over: a copy would pass the edit's output budget"},
    {{"strip_past_end.tif", ""}, "its strip runs past the end of the file: the page editor refuses such a page"},
    {{"cmyk.jpg", "EXIF copy"}, "the JPEG tools' copy places the block after an APP0 or APP1 segment, which it lacks"},
    {{"rgb.jpg", "EXIF copy"}, "the JPEG tools' copy places the block after an APP0 or APP1 segment, which it lacks"},
};
bool RefusedOnPurpose(const fs::path& File, const std::string& Editor) {
  const std::string name = File.filename().string();
  return kRefusedOnPurpose.count({name, ""}) || kRefusedOnPurpose.count({name, Editor});
}

// An edit that takes a page or a frame away applies to a file of two.
bool TwoOrMore(int32_t Pages) { return Pages > 1; }
int32_t OneLess(int32_t Pages) { return Pages > 1 ? Pages - 1 : Pages; }

}  // namespace damaged_targets

using namespace damaged_targets;

class DamagedTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool is needed (tools/setup.sh installs it)";
    IEInitializeRedarAzIO();
  }
  void TearDown() override {
    if (!IsSkipped()) IEFinalizeRedarAzIO();
  }
  // Runs every editor over every file; the failures, one per line. An
  // intact file (our reader loads it whole, exiftool reads it without an
  // error) is edited by every editor that applies to it; of all the runs
  // at least the share Written writes a file read back whole; exiftool
  // finishes reading every target but at most Unfinished of them (each
  // one it does not is a target no edit of which it judges).
  std::string Sweep(const std::vector<fs::path>& Files, const std::vector<TEditor>& Editors, double Written,
                    int Unfinished = 0) {
    std::string failures;
    int runs = 0, refused = 0, intact = 0;
    struct TWritten {
      fs::path In, Out;
      std::string Where;
    };
    std::vector<TWritten> written;
    std::vector<fs::path> inputs;
    for (size_t i = 0; i < Files.size(); ++i) {
      inputs.push_back(dir.Path() / ("in" + std::to_string(i) + Files[i].extension().string()));
      testsupport::WriteBytes(inputs.back(), testsupport::ReadAll(Files[i]));
    }
    // exiftool's errors: of the targets first, then of what was written
    // from the targets it finished reading (the others have no judge).
    std::map<std::string, std::string> errors = ExiftoolErrors(inputs);
    const auto error = [&](const fs::path& F) {
      const auto it = errors.find(F.string());
      return it == errors.end() ? std::string() : it->second;
    };
    int unfinished = 0;
    for (const fs::path& in : inputs)
      if (error(in) == kUnfinished) ++unfinished;
    for (size_t i = 0; i < Files.size(); ++i) {
      const fs::path& in = inputs[i];
      const std::string bytes = testsupport::ReadAll(in);
      const int32_t pages = OurPages(in);
      const bool loads = OurLoad(in);
      const bool whole = loads && error(in).empty();
      if (whole) ++intact;
      for (size_t k = 0; k < Editors.size(); ++k) {
        const TEditor& e = Editors[k];
        const fs::path target =
            dir.Path() / ("out" + std::to_string(i) + "_" + std::to_string(k) + Files[i].extension().string());
        testsupport::WriteBytes(target, bytes);
        std::string why;
        bool ok = false, raised = false;
        try {
          ok = e.Edit(target, why);
        } catch (const std::exception& x) {
          raised = true;
          why = x.what();
        }
        ++runs;
        const std::string where =
            Files[i].parent_path().filename().string() + "/" + Files[i].filename().string() + ", " + e.Name;
        if (!ok) {
          ++refused;
          if (why.empty()) failures += where + ": " + (raised ? "raised" : "false") + " without a reason\n";
          if (testsupport::ReadAll(target) != bytes) failures += where + ": refused, but the file changed\n";
          if (whole && e.Applies(pages) && !RefusedOnPurpose(Files[i], e.Name))
            failures += where + ": an intact file was refused: " + why + "\n";
          continue;
        }
        if (const int32_t after = OurPages(target); pages > 0 && after != e.PagesAfter(pages))
          failures += where + ": our reader read " + std::to_string(pages) + " pages before, " + std::to_string(after) +
                      " after\n";
        if (loads && !OurLoad(target)) failures += where + ": our reader loaded the picture before, not after\n";
        written.push_back({in, target, where});
      }
    }
    std::vector<fs::path> outputs;
    for (const TWritten& w : written)
      if (error(w.In) != kUnfinished) outputs.push_back(w.Out);
    errors.merge(ExiftoolErrors(outputs));
    int judged = 0;
    for (const TWritten& w : written) {
      if (error(w.In) == kUnfinished) continue;  // no judge for this target
      ++judged;
      if (const std::string after = error(w.Out); !after.empty() && after != error(w.In))
        failures += w.Where + ": exiftool reads \"" + after + "\"\n";
    }
    std::printf(
        "%zu files (%d intact, %d exiftool did not finish), %d runs: %d refused with the file as it was, %zu written "
        "and read whole (%d judged by exiftool)\n",
        Files.size(), intact, unfinished, runs, refused, written.size(), judged);
    if (intact == 0) failures += "no file of the corpora is intact\n";
    if (static_cast<double>(written.size()) < Written * runs)
      failures += std::to_string(written.size()) + " of " + std::to_string(runs) + " runs wrote a file, fewer than " +
                  std::to_string(static_cast<int>(Written * 100)) + " %\n";
    if (unfinished > Unfinished)
      failures += "exiftool did not finish " + std::to_string(unfinished) + " targets, more than " +
                  std::to_string(Unfinished) + "\n";
    return failures;
  }
  testsupport::TempDir dir;
};

TEST_F(DamagedTargets, TiffEditors) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  Fill(io->Params());
  const std::vector<TEditor> editors = {
      {"EXIF injection",
       [&](const fs::path& F, std::string& Why) {
         const bool ok = io->InjectTIFFEXIF(F.string(), 0);
         Why = io->InjectionError();
         return ok;
       }},
      {"page removal",
       [&](const fs::path& F, std::string& Why) {
         plat::TMemoryStream s;
         s.LoadFromFile(F.string());
         if (s.Size() == 0) {
           Why = "empty";
           return false;
         }
         const int32_t kept = IERemoveTIFFPages(&s, {1});
         if (kept == 0) {
           Why = "no TIFF";
           return false;
         }
         s.SaveToFile(F.string());
         return true;
       },
       OneLess, TwoOrMore},
  };
  const std::string failures =
      Sweep(CorpusFiles({"fuzz_format_tiff", "fuzz_format_tiff_edit", "fuzz_format_tiff_ifd", "fuzz_io_tiffhandler"}),
            editors, kTiffEditorsWritten, kTiffEditorsUnfinished);
  EXPECT_EQ(failures, "");
}

TEST_F(DamagedTargets, JpegInjections) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  Fill(io->Params());
  std::vector<TEditor> editors;
  for (const auto& [name, kind] : {std::pair{"EXIF injection", iejmEXIF},
                                   {"IPTC injection", iejmIPTC},
                                   {"XMP injection", iejmXMP},
                                   {"profile injection", iejmICC}})
    editors.push_back({name, [&io, kind = kind](const fs::path& F, std::string& Why) {
                         const bool ok = io->InjectJpegMeta(F.string(), kind);
                         Why = io->InjectionError();
                         return ok;
                       }});
  EXPECT_EQ(Sweep(CorpusFiles({"fuzz_format_jpeg"}), editors, kJpegInjectionsWritten), "");
}

// The GIF frame edits: the second frame removed, a frame inserted second,
// the header's screen and looping block updated.
TEST_F(DamagedTargets, GifFrameEdits) {
  TIEBitmap frame(8, 8, ie24RGB);
  const std::vector<TEditor> editors = {
      {"frame removal",
       [](const fs::path& F, std::string& Why) {
         const std::string before = testsupport::ReadAll(F);
         const int32_t kept = IERemoveGIFFileFrame(F.string(), 1, true);
         if (testsupport::ReadAll(F) != before) return true;
         Why = kept == 0 ? "no GIF" : "left as it was: damaged, or one frame";
         return false;
       },
       OneLess, TwoOrMore},
      {"frame insertion",
       [&](const fs::path& F, std::string& Why) {
         TIOParamsVals p(nullptr);
         p.SetGIF_ImageIndex(1);
         TProgressRec progress;
         std::atomic<bool> abort{false};
         progress.Aborting = &abort;
         if (IEInsertGIFFileFrame(F.string(), &frame, p, progress) > 0 && !abort) return true;
         Why = "no GIF, or its image data are cut short";
         return false;
       },
       [](int32_t Pages) { return Pages + 1; }},
      {"header update",
       [](const fs::path& F, std::string&) {
         IEUpdateGIFFileHeader(F.string(), 0, 64, 64);
         return true;
       }},
  };
  // (The corpora hold damaged files only: two intact animations join them.)
  std::vector<fs::path> files = CorpusFiles({"fuzz_format_gif", "fuzz_format_giflzw"});
  for (const char* frames : {"xc:red xc:blue", "xc:red xc:green xc:blue"}) {
    files.push_back(dir.Path() / ("made" + std::to_string(files.size()) + ".gif"));
    ASSERT_EQ(std::system(("convert -size 8x8 " + std::string(frames) + " -loop 0 '" + files.back().string() + "'")
                              .c_str()),
              0);
  }
  EXPECT_EQ(Sweep(files, editors, kGifWritten), "");
}

// The TIFF page editor: a file read and written as it is, its second page
// deleted, a copy of its first page appended (and, in the full sweep, its
// first and last pages exchanged); over the editor's fuzz corpora and
// hostile fixtures (IE_FULL_SWEEPS=1: over every TIFF corpus).
TEST_F(DamagedTargets, TiffPageEditor) {
  const bool full = testsupport::FullSweeps();
  // Reads F into H: false with the reason when it is no TIFF.
  const auto read = [](TIETIFFHandler& H, const fs::path& F, std::string& Why) {
    if (H.ReadFile(F.string()) && H.GetPagesCount() > 0) return true;
    Why = "no TIFF the editor reads";
    return false;
  };
  std::vector<TEditor> editors = {
      {"page editor, written as read",
       [&](const fs::path& F, std::string& Why) {
         TIETIFFHandler h;
         if (!read(h, F, Why)) return false;
         h.WriteFile(F.string());
         return true;
       }},
      {"page editor, second page deleted",
       [&](const fs::path& F, std::string& Why) {
         TIETIFFHandler h;
         if (!read(h, F, Why)) return false;
         if (h.GetPagesCount() < 2) {
           Why = "one page";
           return false;
         }
         h.DeletePage(1);
         h.WriteFile(F.string());
         return true;
       },
       OneLess, TwoOrMore},
      {"page editor, first page copied to the end",
       [&](const fs::path& F, std::string& Why) {
         TIETIFFHandler h, source;
         if (!read(h, F, Why) || !read(source, F, Why)) return false;
         if (h.InsertPage(-1, &source, 0) < 0) {
           Why = "the page was not inserted";
           return false;
         }
         h.WriteFile(F.string());
         return true;
       },
       [](int32_t Pages) { return Pages + 1; }},
  };
  std::vector<std::string> corpora = {"fuzz_format_tiff_edit", "fuzz_io_tiffhandler", "../../tests/data/io/tiffhandler"};
  if (full) {
    editors.push_back({"page editor, first and last pages exchanged", [&](const fs::path& F, std::string& Why) {
                         TIETIFFHandler h;
                         if (!read(h, F, Why)) return false;
                         h.ExchangePage(0, h.GetPagesCount() - 1);
                         h.WriteFile(F.string());
                         return true;
                       }});
    corpora.insert(corpora.end(), {"fuzz_format_tiff", "fuzz_format_tiff_ifd"});
  }
  EXPECT_EQ(Sweep(CorpusFiles(corpora), editors, kPageEditorWritten, kPageEditorUnfinished), "");
}

// The JPEG stream tools' copies with a new IPTC or EXIF block.
TEST_F(DamagedTargets, JpegStreamTools) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  Fill(io->Params());
  const std::vector<TEditor> editors = {
      {"IPTC copy",
       [&](const fs::path& F, std::string& Why) {
         return CopyInto(F, Why, [&](TStream* In, TStream* Out) {
           TProgressRec progress;
           return IECopyJpegWithIPTC(In, Out, io->Params().IPTC_Info(), progress);
         });
       }},
      {"EXIF copy",
       [&](const fs::path& F, std::string& Why) {
         return CopyInto(F, Why, [&](TStream* In, TStream* Out) {
           TProgressRec progress;
           return IECopyJpegWithEXIF(In, Out, io->Params(), progress);
         });
       }},
  };
  EXPECT_EQ(Sweep(CorpusFiles({"fuzz_format_jpeg"}), editors, kJpegToolsWritten), "");
}
