// The read sweep: every way the library reads a file (a load of every format,
// the grid's loads and its save, the TIFF, GIF, DCX and JPEG editors and the
// EXIF injections, undo, layers files, the settings file) run again and
// again with one read failing: the N-th read of the files in the entry's
// folder, for every N, with EIO, and once more cut short to half of what
// it asked. The temporary files of the image stores and of the undo
// snapshots are made in that folder, so their reads fail in turn too.
//
// Each run either succeeds with exactly what the run without a fault gave,
// or fails with the cause (the system's "Input/output error"); the file it
// read is as it was (an editor that failed left it alone); and nothing
// crashes (the sanitizers watch). A short read is no failure at all: the
// file has not ended.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/inifiles.h"
#include "tests/io/metafile/mfbuild.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"
#include "tests/support/testdata.h"

using namespace ie;
using testsupport::TFailingReads;

namespace {

namespace fs = std::filesystem;

// --- What a run gives -------------------------------------------------------

// "ok <digest of what it made>" or "failed <the reason>".
struct TOutcome {
  bool Ok = false;
  std::string Text;
};

TOutcome Ok(const std::string& Digest) { return {true, Digest}; }
TOutcome Failed(const std::string& Why) { return {false, Why}; }

uint64_t Fnv(const void* Data, size_t Size, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::string Hex(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Size, format and the bytes of every pixel (rows without their padding),
// the alpha channel's too, and the palette of a palette image.
std::string Digest(TIEBitmap* B) {
  if (B == nullptr || B->IsEmpty()) return "empty";
  uint64_t h = Fnv(nullptr, 0);
  const auto rows = [&](TIEBitmap* b) {
    const auto n = static_cast<size_t>((int64_t{b->Width()} * b->BitCount() + 7) / 8);
    for (int32_t y = 0; y < b->Height(); ++y) h = Fnv(b->GetScanLine(y), n, h);
  };
  rows(B);
  if (B->HasAlphaChannel()) rows(B->AlphaChannel());
  if (B->PixelFormat() == ie8p)
    for (int32_t i = 0; i < B->PaletteLength(); ++i) {
      const TRGB c = B->GetPalette(i);
      h = Fnv(&c, sizeof c, h);
    }
  return std::to_string(B->Width()) + "x" + std::to_string(B->Height()) + "/" + std::to_string(B->PixelFormat()) +
         (B->HasAlphaChannel() ? "a" : "") + "/" + Hex(h);
}

std::string FileDigest(const std::string& Path) {
  if (!fs::exists(Path)) return "no file";
  const std::string s = testsupport::ReadAll(Path);
  return std::to_string(s.size()) + "/" + Hex(Fnv(s.data(), s.size()));
}

// A load by the I/O component: the picture, or Aborting with its reason.
TOutcome LoadOutcome(TRedarAzIO& IO, TIEBitmap& Image) {
  if (IO.Aborting()) return Failed("aborting: " + IO.LoadError());
  return Ok(Digest(&Image));
}

// Every image of the grid, and whether its load ended early.
TOutcome GridOutcome(TRedarAzMView& Grid) {
  std::string out;
  for (int32_t i = 0; i < Grid.ImageCount(); ++i) {
    TIEBitmap b;
    Grid.CopyToIEBitmap(i, &b);
    out += Digest(&b) + " ";
  }
  if (Grid.MIO()->Aborting()) return Failed("aborting after " + out);
  return Ok(out);
}

// --- The fixtures -----------------------------------------------------------

// A small picture with a pattern (and, with Alpha, an alpha channel).
// (Large enough that its files take more than one read of the readers' buffers.)
void Picture(TIEBitmap& B, int32_t Seed, bool Alpha = false, int32_t W = 72, int32_t H = 48) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 19 + Seed * 7), uint8_t(y * 23 + Seed), uint8_t((x ^ y) * 11)});
  if (Alpha)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) B.SetAlpha(x, y, uint8_t(255 - x * 9));
}

// The fixture files, made once by the library's own writers (and a few
// taken from the test data) in a folder of their own: name -> bytes.
class TFixtures {
 public:
  static const std::string& Bytes(const std::string& Name) {
    static TFixtures f;
    const auto it = f.fFiles.find(Name);
    if (it == f.fFiles.end()) throw plat::Exception("no fixture " + Name);
    return it->second;
  }

 private:
  TFixtures() {
    const std::string dir = fDir.Path().string() + "/";
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    auto save = [&](const std::string& Name, int32_t Seed, bool Alpha, const std::function<void(TIOParamsVals&)>& Set) {
      Picture(b, Seed, Alpha);
      io->Params().ResetInfo();
      if (Set) Set(io->Params());
      io->SaveToFile(dir + Name);
      EXPECT_FALSE(io->Aborting()) << Name;
      Take(dir, Name);
    };
    save("pic.bmp", 1, false, nullptr);
    save("pic.png", 2, true, nullptr);
    save("pic.jpg", 3, false, [](TIOParamsVals& P) {
      P.SetEXIF_HasEXIFData(true);
      P.SetEXIF_Make("Sweep");
      P.SetEXIF_Model("Reader");
    });
    save("pic.pcx", 4, false, nullptr);
    save("pic.tga", 5, true, nullptr);
    save("pic.ppm", 6, false, nullptr);
    save("pic.wbmp", 7, false, nullptr);
    save("pic.j2k", 8, false, nullptr);
    save("pic.jp2", 9, false, nullptr);
    save("pic.wdp", 10, false, nullptr);
    // Run-length bitmaps: palette pictures.
    for (const char* rle : {"rle8.bmp", "rle4.bmp"}) {
      Picture(b, 11, false);
      b.SetPixelFormat(ie8p);
      io->Params().ResetInfo();
      io->Params().SetBitsPerSample(std::string(rle) == "rle8.bmp" ? 8 : 4);
      io->Params().SetSamplesPerPixel(1);
      io->Params().SetBMP_Compression(ioBMP_RLE);
      io->SaveToFile(dir + rle);
      EXPECT_FALSE(io->Aborting()) << rle;
      Take(dir, rle);
    }
    // Three pages or frames.
    for (const char* multi : {"pages.tif", "frames.gif", "pages.dcx"}) {
      const std::string name = dir + multi;
      for (int32_t page = 0; page < 3; ++page) {
        Picture(b, 20 + page, false, 40 - page, 30 + page);
        io->Params().ResetInfo();
        io->Params().SetImageIndex(page);
        io->Params().SetTIFF_ImageIndex(page);
        io->Params().SetGIF_ImageIndex(page);
        if (page == 0)
          io->SaveToFile(name);
        else if (std::string(multi) == "pages.tif")
          io->InsertToFileTIFF(name);
        else if (std::string(multi) == "frames.gif")
          io->InsertToFileGIF(name);
        else
          io->InsertToFileDCX(name);
        EXPECT_FALSE(io->Aborting()) << multi << " " << page;
      }
      Take(dir, multi);
    }
    // A layers file of two layers.
    {
      TRedarAzView view(nullptr);
      Picture(b, 30, false);
      view.IEBitmap()->Assign(&b);
      view.Update();
      const int32_t l = view.LayersAdd(5, 4, ie24RGB, 2, 3);
      view.Layer(l)->Bitmap()->Fill(static_cast<double>(0x204080));
      view.LayersSaveToFile(dir + "two.lyr", -1);
      Take(dir, "two.lyr");
    }
    // A settings file.
    plat::WriteFileAtomic(dir + "px2012.ini",
                          "[Plexaro 2012]\nVersion=2012\nThumbsSize=185\nAutoTime=3\n\n[Window]\nLeft=10\n");
    Take(dir, "px2012.ini");
    // Metafiles.
    {
      mftest::Wmf w;
      w.Window(0, 0, 40, 20).Brush(0, 0x0000FF).Select(0).Rectangle(0, 0, 10, 20);
      fFiles["pic.wmf"] = ToString(w.Bytes(0, 0, 40, 20, 96));
      mftest::Emf e;
      e.Brush(1, 0, 0xFF0000).Select(1).Rectangle(0, 0, 21, 21);
      fFiles["pic.emf"] = ToString(e.Bytes(20, 20));
    }
    // Formats the library does not write: files of the test data.
    for (const auto& [name, data] : std::map<std::string, std::string>{
             {"pic.ico", "formats/ico/multi.ico"},
             {"pic.cur", "formats/ico/pointer.cur"},
             {"frames.dcm", "formats/dicom/mf8.dcm"},
             {"rle.dcm", "formats/dicom/mr_rle.dcm"},
             {"deflated.dcm", "formats/dicom/deflated.dcm"},
             {"jpeg.dcm", "formats/dicom/grey12_jpeg.dcm"},
             {"cfa.nef", "formats/raw/cfa.dng"}})
      fFiles[name] = ToString(testsupport::ReadTestFile(testsupport::TestDataFile(data)));
    // PSD through ImageMagick (a document with a layer).
    const std::string psd = dir + "pic.psd";
    EXPECT_EQ(std::system(("convert -size 12x8 gradient:red-blue -size 12x8 xc:'#30a050' -depth 8 '" + psd + "'").c_str()),
              0);
    Take(dir, "pic.psd");
  }
  static std::string ToString(const std::vector<uint8_t>& V) { return std::string(V.begin(), V.end()); }
  void Take(const std::string& Dir, const std::string& Name) { fFiles[Name] = testsupport::ReadAll(Dir + Name); }

  testsupport::TempDir fDir;
  std::map<std::string, std::string> fFiles;
};

// --- The entries ------------------------------------------------------------

struct TEntry {
  using TRun = std::function<TOutcome(const std::string& Path, const std::string& Folder)>;
  TEntry(std::string AName, std::string AFixture, TRun ARun, bool AEdits = false, std::string AMade = "",
         int32_t APages = 0)
      : Name(std::move(AName)),
        Fixture(std::move(AFixture)),
        Run(std::move(ARun)),
        Edits(AEdits),
        Made(std::move(AMade)),
        Pages(APages) {}
  std::string Name;
  std::string Fixture;  // the file the run is given (in the sweep's folder)
  // Runs the entry on Path (a copy of the fixture); Folder is the sweep's
  // folder, where the run may make files of its own.
  TRun Run;
  bool Edits = false;  // the entry changes Path when it succeeds
  // The file the run makes or edits, judged once, after the run without a
  // fault, by an independent reader (every run with a fault that succeeds
  // must then make the same bytes): its name in the folder ("" for Path),
  // and the pages the reader must find in it.
  std::string Made;
  int32_t Pages = 0;
};

TOutcome LoadWith(const std::string& Path, const std::function<void(TRedarAzIO&, const std::string&)>& Load) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  Load(*io, Path);
  return LoadOutcome(*io, image);
}

TOutcome Load(const std::string& Path, const std::string&) {
  return LoadWith(Path, [](TRedarAzIO& IO, const std::string& P) { IO.LoadFromFile(P); });
}

TOutcome GridLoad(const std::string& Path, const std::string&) {
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromFile(Path);
  return GridOutcome(grid);
}

// An editor's result: the file it wrote (and what it answered).
TOutcome Edited(bool Answer, const std::string& Path, TRedarAzIO* IO = nullptr) {
  if (!Answer) return Failed("refused" + (IO != nullptr ? ": " + IO->LoadError() + IO->InjectionError() : ""));
  return Ok(FileDigest(Path));
}

// The entries run TRedarAzIO::LoadFromFile, TRedarAzIO::LoadFromFileAuto,
// TRedarAzIO::LoadFromFileTIFF, TRedarAzIO::LoadFromFileGIF and the grid's
// TRedarAzMIO::LoadFromFile (tools/sweep_entries.py read lists every reader
// and checks it is named here or in not_swept.txt).
std::vector<TEntry> Entries() {
  std::vector<TEntry> e;
  // Loads of every format, by extension; some by content too.
  for (const char* f : {"pic.bmp", "rle8.bmp", "rle4.bmp", "pic.png", "pic.jpg", "pic.pcx", "pic.tga", "pic.ppm",
                        "pic.wbmp", "pic.j2k", "pic.jp2", "pic.wdp", "pages.tif", "frames.gif", "pages.dcx", "pic.ico",
                        "pic.cur", "frames.dcm", "rle.dcm", "deflated.dcm", "jpeg.dcm", "cfa.nef", "pic.psd",
                        "pic.wmf", "pic.emf"})
    e.push_back({std::string("load ") + f, f, Load});
  for (const char* f : {"pic.jpg", "pages.tif", "frames.gif", "pic.png"})
    e.push_back({std::string("load by content ") + f, f, [](const std::string& P, const std::string&) {
                   return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.LoadFromFileAuto(N); });
                 }});
  e.push_back({"last page of pages.tif", "pages.tif", [](const std::string& P, const std::string&) {
                 return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) {
                   IO.Params().SetTIFF_ImageIndex(2);
                   IO.LoadFromFileTIFF(N);
                 });
               }});
  e.push_back({"third frame of frames.gif", "frames.gif", [](const std::string& P, const std::string&) {
                 return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) {
                   IO.Params().SetGIF_ImageIndex(2);
                   IO.LoadFromFileGIF(N);
                 });
               }});
  e.push_back({"parameters of pic.jpg", "pic.jpg", [](const std::string& P, const std::string&) {
                 TIEBitmap image;
                 auto io = TRedarAzIO::CreateFromBitmap(&image);
                 io->ParamsFromFile(P);
                 if (io->Params().FileType() == 0) return Failed("file type 0: " + io->LoadError());
                 return Ok(io->Params().EXIF_Make() + "/" + std::to_string(io->Params().Width()));
               }});
  // The grid's loads, and a save that reads the grid's image store back.
  for (const char* f : {"pages.tif", "frames.gif", "pages.dcx", "frames.dcm", "pic.ico"})
    e.push_back({std::string("grid load ") + f, f, GridLoad});
  // Each page, read from the grid's image store, written to a new file.
  for (const auto& [f, out] : std::map<std::string, std::string>{
           {"pages.tif", "out.tif"}, {"frames.gif", "out.gif"}, {"pages.dcx", "out.dcx"}})
    e.push_back({"grid save of " + f, f,
                 [Out = out](const std::string& P, const std::string& Folder) {
                   TRedarAzMView grid(nullptr);
                   grid.MIO()->LoadFromFile(P);
                   if (grid.MIO()->Aborting()) return GridOutcome(grid);
                   const std::string to = Folder + Out;
                   fs::remove(to);
                   grid.MIO()->SaveToFile(to);
                   if (grid.MIO()->Aborting()) return Failed("aborting the save");
                   return Ok(FileDigest(to));
                 },
                 false, out, 3});
  // Editors and injections: each changes its file in place, given a picture
  // to insert.
  using TEdit = std::function<bool(TRedarAzIO&, const std::string&)>;
  const struct {
    const char* Name;
    const char* Fixture;
    TEdit Edit;
    int32_t Pages;  // in the edited file
  } edits[] = {
      {"InjectJpegEXIF", "pic.jpg",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetEXIF_HasEXIFData(true);
         IO.Params().SetEXIF_Make("Injected");
         return IO.InjectJpegEXIF(P);
       },
       1},
      {"InjectJpegIPTC", "pic.jpg",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().IPTC_Info()->AddStringItem(2, 5, "Swept");
         return IO.InjectJpegIPTC(P);
       },
       1},
      {"InjectTIFFEXIF", "pages.tif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetEXIF_HasEXIFData(true);
         IO.Params().SetEXIF_Make("Injected");
         return IO.InjectTIFFEXIF(P, 1);
       },
       3},
      {"insert a TIFF page", "pages.tif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetTIFF_ImageIndex(1);
         IO.InsertToFileTIFF(P);
         return !IO.Aborting();
       },
       4},
      {"insert a GIF frame", "frames.gif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetGIF_ImageIndex(1);
         IO.InsertToFileGIF(P);
         return !IO.Aborting();
       },
       4},
      {"replace a TIFF page", "pages.tif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetTIFF_ImageIndex(1);
         IO.ReplaceFileTIFF(P);
         return !IO.Aborting();
       },
       3},
      {"replace a GIF frame", "frames.gif",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetGIF_ImageIndex(1);
         IO.ReplaceFileGIF(P);
         return !IO.Aborting();
       },
       3},
      {"insert a DCX page", "pages.dcx",
       [](TRedarAzIO& IO, const std::string& P) {
         IO.Params().SetImageIndex(1);
         IO.InsertToFileDCX(P);
         return !IO.Aborting();
       },
       4},
      {"remove a TIFF page", "pages.tif", [](TRedarAzIO&, const std::string& P) { return IERemoveTIFFFilePage(P, 1) == 2; },
       2},
      {"remove a GIF frame", "frames.gif",
       [](TRedarAzIO&, const std::string& P) { return IERemoveGIFFileFrameW(P, 1) == 2; }, 2},
  };
  for (const auto& x : edits)
    e.push_back({x.Name, x.Fixture,
                 [Edit = x.Edit](const std::string& P, const std::string&) {
                   TIEBitmap image;
                   Picture(image, 40);
                   auto io = TRedarAzIO::CreateFromBitmap(&image);
                   return Edited(Edit(*io, P), P, io.get());
                 },
                 true, "", x.Pages});
  e.push_back({"TIFF editor", "pages.tif",
               [](const std::string& P, const std::string&) {
                 TIETIFFHandler h;
                 if (!h.ReadFile(P)) return Failed("not read");
                 h.DeletePage(0);
                 h.WriteFile(P);
                 return Ok(FileDigest(P));
               },
               true, "", 2});
  // A metafile drawn into a picture of a size of the caller's.
  e.push_back({"import pic.wmf", "pic.wmf", [](const std::string& P, const std::string&) {
                 return LoadWith(P, [](TRedarAzIO& IO, const std::string& N) { IO.ImportMetafile(N, 30, 20, true); });
               }});
  // Undo from a snapshot in a temporary file of the folder.
  e.push_back({"undo", "pic.png", [](const std::string& P, const std::string&) {
                 TIEBitmap image;
                 auto io = TRedarAzIO::CreateFromBitmap(&image);
                 io->LoadFromFile(P);
                 if (io->Aborting()) return Failed("aborting: " + io->LoadError());
                 auto proc = TRedarAzProc::CreateFromBitmap(&image);
                 proc->SetAutoUndo(true);
                 proc->SetUndoLocation(ieFile);
                 proc->Negative();
                 const std::string changed = Digest(&image);
                 try {
                   proc->Undo();
                 } catch (const plat::Exception& x) {
                   // The picture is left as it was.
                   if (Digest(&image) != changed) return Failed("undo changed the picture and failed");
                   throw;
                 }
                 return Ok(Digest(&image));
               }});
  // Layers files.
  e.push_back({"layers file", "two.lyr", [](const std::string& P, const std::string&) {
                 TRedarAzView view(nullptr);
                 if (!view.LayersLoadFromFile(P)) return Failed("refused: " + view.IO()->LoadError());
                 std::string out;
                 for (int32_t i = 0; i < view.LayersCount(); ++i) out += Digest(view.Layer(i)->Bitmap()) + " ";
                 return Ok(out);
               }});
  // The settings file: read, and written back with a change.
  e.push_back({"settings", "px2012.ini", [](const std::string& P, const std::string&) {
                 plat::TIniFile ini(P);
                 if (!ini.ReadError().empty()) return Failed(ini.ReadError());
                 return Ok(ini.ReadString("Plexaro 2012", "Version", "") + "/" +
                           std::to_string(ini.ReadInteger("Plexaro 2012", "ThumbsSize", 0)));
               }});
  e.push_back({"settings written", "px2012.ini",
               [](const std::string& P, const std::string&) {
                 plat::TMemIniFile ini(P);
                 ini.WriteString("Plexaro 2012", "AutoTime", "7");
                 ini.UpdateFile();
                 return Ok(FileDigest(P));
               },
               true});
  return e;
}

// --- The sweep --------------------------------------------------------------

TOutcome Guarded(const TEntry& E, const std::string& Path, const std::string& Folder) {
  try {
    return E.Run(Path, Folder);
  } catch (const std::exception& x) {
    return Failed(std::string("raised: ") + x.what());
  }
}

void Sweep(const TEntry& E) {
  SCOPED_TRACE(E.Name);
  testsupport::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  struct TTemp {
    std::string Saved = IETemporaryPath;
    ~TTemp() { IETemporaryPath = Saved; }
  } temp;
  IETemporaryPath = folder;
  const std::string path = folder + E.Fixture;
  const std::string& original = TFixtures::Bytes(E.Fixture);
  const auto fresh = [&] {
    for (const auto& f : fs::directory_iterator(folder)) fs::remove_all(f.path());
    std::ofstream(path, std::ios::binary) << original;
  };
  fresh();
  TOutcome reference;
  int64_t reads = 0;
  {
    TFailingReads count(folder);
    reference = Guarded(E, path, folder);
    reads = TFailingReads::Reads();
  }
  ASSERT_TRUE(reference.Ok) << reference.Text;
  ASSERT_GT(reads, 0);
  if (E.Pages > 0) {
    // ImageMagick reads every page of what the run made, without a word.
    const std::string made = E.Made.empty() ? path : folder + E.Made;
    const std::string pages = testsupport::Capture("identify '" + made + "' 2>&1 >/dev/null; identify -format '%s\\n' '" +
                                                   made + "' 2>/dev/null | wc -l");
    EXPECT_EQ(pages, std::to_string(E.Pages) + "\n") << made;
  }
  const std::string edited = testsupport::ReadAll(path);
  // Every read of a run of up to 40 reads; of a longer one the first 16,
  // 16 spread over the middle and the last 8.
  std::set<int64_t> positions;
  for (int64_t n = 1; n <= reads; ++n)
    if (reads <= 40 || n <= 16 || n > reads - 8) positions.insert(n);
  for (int64_t k = 1; reads > 40 && k <= 16; ++k) positions.insert(16 + k * (reads - 24) / 17);
  for (const int64_t n : positions)
    for (const auto kind : {TFailingReads::Error, TFailingReads::Short}) {
      SCOPED_TRACE((kind == TFailingReads::Error ? "read " : "short read ") + std::to_string(n) + " of " +
                   std::to_string(reads));
      fresh();
      TOutcome o;
      {
        TFailingReads faults(folder, n, kind);
        o = Guarded(E, path, folder);
      }
      const std::string now = testsupport::ReadAll(path);
      if (o.Ok) {
        EXPECT_EQ(o.Text, reference.Text);
        EXPECT_TRUE(now == (E.Edits ? edited : original)) << "the file is neither as it was nor as edited";
      } else {
        EXPECT_EQ(kind, TFailingReads::Error) << "a short read failed: " << o.Text;
        EXPECT_NE(o.Text.find("Input/output error"), std::string::npos) << "failed without the cause: " << o.Text;
        EXPECT_TRUE(now == original) << "a failed run changed the file";
      }
    }
}

class ReadSweep : public ::testing::TestWithParam<size_t> {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

const std::vector<TEntry>& AllEntries() {
  static const std::vector<TEntry> entries = Entries();
  return entries;
}

TEST_P(ReadSweep, EveryReadFailsInTurn) { Sweep(AllEntries()[GetParam()]); }

INSTANTIATE_TEST_SUITE_P(Entries, ReadSweep, ::testing::Range<size_t>(0, AllEntries().size()),
                         [](const ::testing::TestParamInfo<size_t>& Info) {
                           std::string name;
                           for (char c : AllEntries()[Info.param].Name)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
