// Every save and edit meets a disk that fails under it: one table of every
// way the library and the program write a file (each image writer by its
// own entry point, the grid's multi-page saves and videos, the TIFF, GIF and
// DCX editors, metadata injections, PostScript and PDF documents, layers,
// selection, state, object and snapshot files, parameter files, the hash
// stream, the platform's writers, the print log, the PDF printer's file
// that Qt's PDF writer makes, a recording that FFmpeg's muxer makes, a
// gallery record and the program's settings), each run once per failing
// call at every position (CI: the first of each kind of call, the first and
// last ones and a fixed part between; IE_FULL_SWEEPS=1: every position):
// the N-th write, room reservation, fsync, close, rename or size change
// fails (EIO once, as a disk that fails for a moment; "No space left" or
// "File too large" from then on, as a disk that stays full or a file-size
// limit). After every run either the write answered success and the files
// are those a run without faults leaves, or it reported the failure naming
// the cause and every file is as it was, byte for byte; no temporary file
// is left over, and nothing crashes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/gallery.h"
#include "app/controls/bmspinedit.h"
#include "app/opcoes.h"
#include "app/settings.h"
#include "imaging/acquisition/directshow.h"
#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/formats/codecframe.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/formats/hdp/hdp.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pdf/pdf.h"
#include "imaging/formats/png/png.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/formats/ps/ps.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/rawpixels/rawpixels.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/dicomtags.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/pagedocs.h"
#include "imaging/io/pdfobjects.h"
#include "imaging/model/encodings.h"
#include "imaging/model/filebuffer.h"
#include "imaging/model/imagestore.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "imaging/views/ielayer.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/printparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/hashstream.h"
#include "imaging/processing/dialogparams.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/filestreams.h"
#include "platform/core/inifiles.h"
#include "platform/core/lists.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/graphics/picture.h"
#include "platform/media/capture.h"
#include "platform/media/media.h"
#include "platform/services/printers.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/callfaults.h"
#include "tests/support/failingreads.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/otheruser.h"
#include "tests/support/sweepcredit.h"
#include "tests/support/sweepsize.h"

namespace hair::test {
namespace {

using namespace ie;
using testsupport::TCallFault;

// The regular files below a folder (names relative to it) and their bytes.
using TFiles = std::map<std::string, std::string>;

TFiles FilesOf(const fs::path& Dir) {
  TFiles files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files[fs::relative(it->path(), Dir).string()] = ReadText(it->path());
  }
  return files;
}

// Puts Dir back to Files: every other file goes, every file of Files gets
// its bytes.
void RestoreFiles(const fs::path& Dir, const TFiles& Files) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && Files.count(fs::relative(it->path(), Dir).string()) == 0) fs::remove(it->path());
  for (const auto& [name, bytes] : Files) {
    const fs::path p = Dir / name;
    if (fs::exists(p) && ReadText(p) == bytes) continue;
    WriteText(p, bytes);
  }
}

// The time a document was made, or a log's line was written, which two
// runs need not share.
std::string WithoutDates(const std::string& Name, const std::string& Bytes) {
  static const std::regex ps("%%CreationDate: [^\r\n]*"), pdf("\\(D:[0-9]{14}[^)]*\\)"),
      log("(^|\n)[^\n]* : ");
  const std::string text = std::regex_replace(std::regex_replace(Bytes, ps, "%%CreationDate: -"), pdf, "(D:-)");
  return fs::path(Name).extension() == ".log" ? std::regex_replace(text, log, "$1- : ") : text;
}

// What differs between two sets of files, for the failure message; empty
// when they are the same.
std::string Differences(const TFiles& Want, const TFiles& Got) {
  std::string d;
  for (const auto& [name, bytes] : Want) {
    auto it = Got.find(name);
    if (it == Got.end())
      d += " " + name + " is missing;";
    else if (WithoutDates(name, it->second) != WithoutDates(name, bytes))
      d += " " + name + " differs (" + std::to_string(it->second.size()) + " bytes, not " +
           std::to_string(bytes.size()) + ");";
  }
  for (const auto& [name, bytes] : Got)
    if (Want.count(name) == 0) d += " " + name + " is left over;";
  return d;
}

const char* CallName(plat::TFileCall C) {
  switch (C) {
    case plat::fcWrite: return "write";
    case plat::fcReserve: return "reserve";
    case plat::fcSync: return "fsync";
    case plat::fcRename: return "rename";
    case plat::fcClose: return "close";
    case plat::fcTruncate: return "truncate";
    case plat::fcOpen: return "open";
    case plat::fcSeek: return "seek";
    case plat::fcFolder: return "folder";
  }
  return "?";
}

// One way of writing files. Dir is the entry's own folder: its files are
// those the write replaces or changes, and the library's temporary folder
// is Dir/.tmp while it runs (so the image store's and the PDF writer's
// temporary files meet the faults too). Name is the public function the
// entry runs (tools/sweep_entries.py write checks that every public writer
// is named here or in not_swept.txt).
struct TEntry {
  using TDir = std::function<void(const fs::path&)>;
  TEntry(std::string N, TDir O, std::function<std::string(const fs::path&)> W, TDir B = {}, bool T = true)
      : Name(std::move(N)), Originals(std::move(O)), Write(std::move(W)), Before(std::move(B)), TempInDir(T) {}
  std::string Name;
  // Writes the files the write starts from (once, before the dry run).
  std::function<void(const fs::path& Dir)> Originals;
  // The write; answers "" for success, else the failure it reported
  // (an error it raised is taken by the harness).
  std::function<std::string(const fs::path& Dir)> Write;
  // Before every run: what the write needs afresh (a view's layers), made
  // before the faults begin.
  std::function<void(const fs::path& Dir)> Before;
  // The library's temporary folder in Dir (its calls failed too). Not for
  // the program's writes: its thumbnail grids keep their stores from one
  // run to the next, so their calls are not the same in every run.
  bool TempInDir;
};

// Writes with one working image: a small pattern with a few colours.
std::unique_ptr<TRedarAzIO> PictureIO(TIEBitmap& Bmp, TIEPixelFormat Format = ie24RGB) {
  Bmp.Assign(ie::test::Pattern(24, 16, Format).get());
  return TRedarAzIO::CreateFromBitmap(&Bmp);
}

std::string IOResult(TRedarAzIO& IO) { return IO.Aborting() ? "Aborting" : ""; }

// A file made by the library before the faults: the originals of edits.
void SavePicture(const fs::path& P, int32_t Pages = 1) {
  TIEBitmap b;
  auto io = PictureIO(b);
  io->SaveToFile(P.string());
  const std::string ext = P.extension().string();
  for (int32_t i = 1; i < Pages; ++i) {
    b.Assign(ie::test::Pattern(24, 16, ie24RGB, 7 + i).get());
    if (ext == ".tif")
      io->InsertToFileTIFF(P.string());
    else if (ext == ".gif")
      io->InsertToFileGIF(P.string());
    else
      io->InsertToFileDCX(P.string());
  }
}

// The stream a caller hands to a writer into a stream: a file stream over a
// new file that replaces the caller's file only when the writer answered
// success and Commit brought every byte to the disk. Its writes go to the
// system as the writer makes them (no write-behind buffer holds a small
// writer's bytes until Commit), so a write that fails fails within the
// writer's call. It notes each write it answered short, so that a writer
// that was told and answered success all the same is caught. (A size change
// it refuses may be a writer's hint, as room asked for ahead: what the
// writer then wrote is judged by the bytes.)
class TCallerStream : public plat::TAtomicFileStream {
 public:
  explicit TCallerStream(const std::string& FileName) : plat::TAtomicFileStream(FileName) { UseBuffer(false); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t n = plat::TAtomicFileStream::Write(Buffer, Count);
    if (n < Count) Refused = true;
    return n;
  }
  bool Refused = false;
};

// A writer into the caller's stream: Out is the caller's stream; In, when
// the entry names an input, a file stream reading that file. Answers "" for
// success, else the failure it reported.
using TStreamWrite = std::function<std::string(plat::TStream* In, plat::TStream* Out)>;

// How the caller's stream of a writer into a stream stands to its input.
enum class TOver {
  NewFile,  // a new file (out.bin) in place of an old one; the input, if any, read from its own stream
  InPlace,  // the input file itself: the stream holds its bytes, rewritten in place, and replaces it
};

// An entry that runs a writer into the caller's stream, as a caller runs
// it: into a file stream of its own that replaces the file only when the
// writer went well. Input ("" none) is made before, by the library: a
// JPEG photo, a TIFF, GIF or DCX of two pages, or "blank" bytes.
TEntry StreamEntry(const std::string& Name, const std::string& Input, TOver Over, TStreamWrite Write) {
  return {Name,
          [Input](const fs::path& D) {
            if (!Input.empty()) SavePicture(D / Input, fs::path(Input).extension() == ".jpg" ? 1 : 2);
            WriteText(D / "out.bin", "old output");
          },
          [Input, Over, Write](const fs::path& D) {
            const bool inPlace = Over == TOver::InPlace;
            std::unique_ptr<plat::TFileStream> in;
            if (!Input.empty() && !inPlace)
              in = std::make_unique<plat::TFileStream>((D / Input).string(), plat::fmOpenRead);
            TCallerStream out((D / (inPlace ? Input : "out.bin")).string());
            if (inPlace) {
              // The caller's copy of the file, all on the disk before the edit.
              const std::string old = ReadText(D / Input);
              out.WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
              if (!out.Flush()) out.CheckWrites();
              out.Seek(0, plat::soBeginning);
            }
            const std::string result = Write(in.get(), &out);
            if (!result.empty()) return result;
            if (out.Refused) {
              ADD_FAILURE() << "answered success after its stream refused a write";
              return std::string("success after a refused write");
            }
            out.Commit();
            return std::string();
          }};
}

class WriteSweep : public HairAppFixture {
 protected:
  void TearDown() override {
    SetGalleryClock(nullptr);
    HairAppFixture::TearDown();
  }

  // What the writes of the table work on: the program with a photo and a
  // style over it, a person's gallery folder and the preferences window; a
  // grid of three small pictures, a vector view with two objects and a
  // short video.
  void ReadyWriters() {
    SetGalleryClock([this] { return now; });
    ReadyWithFlatStyle(QColor(100, 100, 100));
    fs::create_directories(root / "Gallery");
    ASSERT_TRUE(main->CreatePersonFolder("Ana"));
    grid = std::make_unique<TRedarAzMView>(nullptr);
    for (uint32_t seed : {1u, 2u, 3u}) grid->AppendImage(ie::test::Pattern(20, 14, ie24RGB, seed).get());
    grid->Deselect();
    vect = std::make_unique<TRedarAzVect>(nullptr);
    vect->IEBitmap()->Assign(ie::test::Pattern(30, 20, ie24RGB).get());
    for (int i = 0; i < 2; ++i) {
      const int32_t h = vect->AddNewObject();
      vect->SetObjRect(h, TRect{2 + i, 3, 12 + i, 9});
    }
    // Three frames of ffmpeg's test pattern, uncompressed.
    clip = root / "clip.avi";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -frames:v 3 -c:v rawvideo "
                           "-pix_fmt bgr24 '" + clip.string() + "'").c_str()),
              0);
  }
  // The folder of a program entry's writes.
  fs::path ProgramFolder(const TEntry& Entry, const fs::path& Sandbox) const {
    return Entry.Name == "gallery record"             ? root / "Gallery" / "Ana"
           : Entry.Name == "EnsureSettingsFile"       ? Sandbox / "settings"
           : Entry.Name == "WriteDefaultSettingsFile" ? Sandbox / "defaults"
                                                      : root;
  }
  // A library entry's own folder below Sandbox, named after it.
  static fs::path EntryFolder(const TEntry& Entry, const fs::path& Sandbox) {
    std::string folder = Entry.Name;
    for (char& c : folder)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return Sandbox / folder;
  }

  std::vector<TEntry> LibraryEntries();
  // The writers into the caller's stream, each run by its own entry point.
  void StreamEntries(std::vector<TEntry>& e);
  std::vector<TEntry> ProgramEntries();

  // Runs Entry without faults, then once for each failing call, at every
  // position.
  void Sweep(const TEntry& Entry, const fs::path& Dir);
  // Runs Entry once in each hostile neighbour's environment (see below);
  // Theirs is the neighbour's own folder. Answers the runs made.
  int32_t Neighbours(const TEntry& Entry, const fs::path& Dir, const fs::path& Theirs);

  std::unique_ptr<TRedarAzMView> grid;
  std::unique_ptr<TRedarAzVect> vect;
  fs::path clip;  // a short video the recording plays
  int64_t now = 1700000000;
};

std::vector<TEntry> WriteSweep::LibraryEntries() {
  std::vector<TEntry> e;
  // Every writer of a single picture by its own entry point, over a file
  // that was there, and the dispatch by the extension.
  using TSave = void (TRedarAzIO::*)(const std::string&);
  const struct {
    const char* Name;
    const char* Ext;
    TSave Save;  // nullptr: TRedarAzIO::SaveToFile
  } writers[] = {
      {"TRedarAzIO::SaveToFileBMP", "bmp", &TRedarAzIO::SaveToFileBMP},
      {"TRedarAzIO::SaveToFilePNG", "png", &TRedarAzIO::SaveToFilePNG},
      {"TRedarAzIO::SaveToFileJpeg", "jpg", &TRedarAzIO::SaveToFileJpeg},
      {"TRedarAzIO::SaveToFileTIFF", "tif", &TRedarAzIO::SaveToFileTIFF},
      {"TRedarAzIO::SaveToFileGIF", "gif", &TRedarAzIO::SaveToFileGIF},
      {"TRedarAzIO::SaveToFilePCX", "pcx", &TRedarAzIO::SaveToFilePCX},
      {"TRedarAzIO::SaveToFileTGA", "tga", &TRedarAzIO::SaveToFileTGA},
      {"TRedarAzIO::SaveToFilePXM", "ppm", &TRedarAzIO::SaveToFilePXM},
      {"TRedarAzIO::SaveToFilePXM of a pbm", "pbm", &TRedarAzIO::SaveToFilePXM},
      {"TRedarAzIO::SaveToFileWBMP", "wbmp", &TRedarAzIO::SaveToFileWBMP},
      {"TRedarAzIO::SaveToFileICO", "ico", &TRedarAzIO::SaveToFileICO},
      {"TRedarAzIO::SaveToFilePS", "ps", &TRedarAzIO::SaveToFilePS},
      {"TRedarAzIO::SaveToFilePDF", "pdf", &TRedarAzIO::SaveToFilePDF},
      {"TRedarAzIO::SaveToFileJP2", "jp2", &TRedarAzIO::SaveToFileJP2},
      {"TRedarAzIO::SaveToFileJ2K", "j2k", &TRedarAzIO::SaveToFileJ2K},
      {"TRedarAzIO::SaveToFilePSD", "psd", &TRedarAzIO::SaveToFilePSD},
      {"TRedarAzIO::SaveToFileDCX", "dcx", &TRedarAzIO::SaveToFileDCX},
      {"TRedarAzIO::SaveToFileHDP", "hdp", &TRedarAzIO::SaveToFileHDP},
      {"TRedarAzIO::SaveToFile", "png", nullptr},
  };
  for (const auto& w : writers) {
    const std::string name = std::string("picture.") + w.Ext;
    const bool bilevel = std::string(w.Ext) == "pbm" || std::string(w.Ext) == "wbmp";
    e.push_back({w.Name, [name](const fs::path& D) { WriteText(D / name, "old picture"); },
                 [name, bilevel, save = w.Save](const fs::path& D) {
                   TIEBitmap b;
                   auto io = PictureIO(b, bilevel ? ie1g : ie24RGB);
                   if (save != nullptr)
                     (io.get()->*save)((D / name).string());
                   else
                     io->SaveToFile((D / name).string());
                   return IOResult(*io);
                 }});
  }
  e.push_back({"TRedarAzIO::SaveToFileBMPRAW", [](const fs::path& D) { WriteText(D / "picture.raw", "old picture"); },
               [](const fs::path& D) {
                 TIEBitmap b;
                 auto io = PictureIO(b);
                 io->SaveToFileBMPRAW((D / "picture.raw").string());
                 return IOResult(*io);
               }});
  e.push_back({"TRedarAzIO::SaveToText", [](const fs::path& D) { WriteText(D / "picture.txt", "old text"); },
               [](const fs::path& D) {
                 TIEBitmap b;
                 auto io = PictureIO(b);
                 io->SaveToText((D / "picture.txt").string(), ioPNG, ietfBase64);
                 return IOResult(*io);
               }});
  // The page editors and the metadata written into files that exist, done
  // by a component holding a new picture: the file made before (its pages)
  // and the edit, which answers whether it was done.
  struct TEdit {
    const char* Name;
    const char* File;
    int32_t Pages;
    std::function<bool(TRedarAzIO&, const std::string&)> Edit;
  };
  const TEdit edits[] = {
      {"TIFF insert", "pages.tif", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetTIFF_ImageIndex(1);
         return io.InsertToFileTIFF(f) >= 0;
       }},
      {"TIFF replace", "pages.tif", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetTIFF_ImageIndex(0);
         return io.ReplaceFileTIFF(f) >= 0;
       }},
      {"TIFF remove page", "pages.tif", 3,
       [](TRedarAzIO&, const std::string& f) { return IERemoveTIFFFilePage(f, 1) >= 0; }},
      {"TIFF handler", "pages.tif", 2,
       [](TRedarAzIO&, const std::string& f) {
         TIETIFFHandler(f).WriteFile(f);
         return true;
       }},
      {"GIF insert", "frames.gif", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetGIF_ImageIndex(1);
         return io.InsertToFileGIF(f) >= 0;
       }},
      {"GIF replace", "frames.gif", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetGIF_ImageIndex(1);
         return io.ReplaceFileGIF(f) >= 0;
       }},
      {"GIF remove frame", "frames.gif", 3,
       [](TRedarAzIO&, const std::string& f) { return IERemoveGIFFileFrameW(f, 1) >= 0; }},
      {"GIF header", "frames.gif", 2,
       [](TRedarAzIO&, const std::string& f) {
         IEUpdateGIFFileHeader(f, 3, 40, 40);
         return true;
       }},
      {"DCX insert", "pages.dcx", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetDCX_ImageIndex(1);
         io.InsertToFileDCX(f);
         return true;
       }},
      {"JPEG EXIF", "photo.jpg", 1,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetEXIF_HasEXIFData(true);
         io.Params().SetEXIF_Make("Maker");
         return io.InjectJpegEXIF(f);
       }},
      {"JPEG IPTC", "photo.jpg", 1,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().IPTC_Info()->AddStringItem(2, 5, "Title");
         return io.InjectJpegIPTC(f);
       }},
      {"TIFF EXIF", "pages.tif", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetEXIF_HasEXIFData(true);
         io.Params().SetEXIF_Make("Maker");
         return io.InjectTIFFEXIF(f, 1);
       }},
      {"TIFF EXIF to another file", "pages.tif", 2,
       [](TRedarAzIO& io, const std::string& f) {
         io.Params().SetEXIF_HasEXIFData(true);
         io.Params().SetEXIF_Artist("Someone");
         return io.InjectTIFFEXIF(f, fs::path(f).replace_filename("out.tif").string(), 0);
       }},
  };
  for (const TEdit& edit : edits) {
    const std::string file = edit.File;
    const int32_t pages = edit.Pages;
    e.push_back({edit.Name,
                 [file, pages](const fs::path& D) {
                   SavePicture(D / file, pages);
                   WriteText(D / "out.tif", "old output");
                 },
                 [file, f = edit.Edit](const fs::path& D) {
                   TIEBitmap b;
                   auto io = PictureIO(b);
                   const bool done = f(*io, (D / file).string());
                   return !done ? std::string("refused") : IOResult(*io);
                 }});
  }
  // The JPEG copiers, as a caller runs them: from the photo into a file
  // stream of its own that replaces the copy only when the copy went well.
  using TCopy = std::function<bool(plat::TStream*, plat::TStream*)>;
  const std::pair<const char*, TCopy> copiers[] = {
      {"IECopyJpegWithEXIF(plat::TStream *, plat::TStream *, ie::TIOParamsVals &)",
       [](plat::TStream* In, plat::TStream* Out) {
         TIOParamsVals p;
         p.SetEXIF_HasEXIFData(true);
         p.SetEXIF_Make("Maker");
         return IECopyJpegWithEXIF(In, Out, p);
       }},
      {"IECopyJpegWithEXIF(plat::TStream *, plat::TStream *, ie::TIOParamsVals &, ie::TProgressRec &)",
       [](plat::TStream* In, plat::TStream* Out) {
         TIOParamsVals p;
         p.SetEXIF_HasEXIFData(true);
         p.SetEXIF_Make("Maker");
         TProgressRec progress;
         return IECopyJpegWithEXIF(In, Out, p, progress);
       }},
      {"IECopyJpegWithIPTC(plat::TStream *, plat::TStream *, ie::TIOParamsVals &)",
       [](plat::TStream* In, plat::TStream* Out) {
         TIOParamsVals p;
         p.IPTC_Info()->AddStringItem(2, 5, "Title");
         return IECopyJpegWithIPTC(In, Out, p);
       }},
      {"IECopyJpegWithIPTC(plat::TStream *, plat::TStream *, ie::TIEIPTCInfoList *, ie::TProgressRec &)",
       [](plat::TStream* In, plat::TStream* Out) {
         TIEIPTCInfoList iptc;
         iptc.AddStringItem(2, 5, "Title");
         TProgressRec progress;
         return IECopyJpegWithIPTC(In, Out, &iptc, progress);
       }},
  };
  for (const auto& [name, copy] : copiers) {
    e.push_back({name,
                 [](const fs::path& D) {
                   SavePicture(D / "photo.jpg", 1);
                   WriteText(D / "copy.jpg", "old copy");
                 },
                 [copy = copy](const fs::path& D) {
                   plat::TFileStream in((D / "photo.jpg").string(), plat::fmOpenRead);
                   plat::TAtomicFileStream out((D / "copy.jpg").string());
                   if (!copy(&in, &out)) return std::string("refused");
                   out.Commit();
                   return std::string();
                 }});
  }
  StreamEntries(e);
  // Documents of several pages, one page per call.
  for (const bool pdf : {false, true}) {
    const std::string name = pdf ? "book.pdf" : "book.ps";
    e.push_back({pdf ? "PDF document" : "PS document", [name](const fs::path& D) { WriteText(D / name, "old book"); },
                 [name, pdf](const fs::path& D) {
                   TIEBitmap b;
                   auto io = PictureIO(b);
                   pdf ? io->CreatePDFFile((D / name).string()) : io->CreatePSFile((D / name).string());
                   // A program that goes on after a page that failed, and
                   // closes the document all the same.
                   std::string failed;
                   for (int32_t page = 0; page < 3; ++page) {
                     b.Assign(ie::test::Pattern(24, 16, ie24RGB, 3 + page).get());
                     try {
                       pdf ? io->SaveToPDF() : io->SaveToPS();
                     } catch (const std::exception& e) {
                       failed += std::string(e.what()) + "; ";
                     }
                   }
                   try {
                     pdf ? io->ClosePDFFile() : io->ClosePSFile();
                   } catch (const std::exception& e) {
                     failed += e.what();
                   }
                   return io->Aborting() && failed.empty() ? "Aborting" : failed;
                 }});
  }
  // The grid saved as one file, by each format's entry point and by the
  // extension; the grid keeps its store in the temporary folder of the run.
  const struct {
    const char* Name;
    const char* Ext;
    std::function<void(TRedarAzMIO&, const std::string&)> Save;
  } grids[] = {
      {"TRedarAzMIO::SaveToFileGIF", "gif", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFileGIF(F); }},
      {"TRedarAzMIO::SaveToFileTIFF", "tif", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFileTIFF(F); }},
      {"TRedarAzMIO::SaveToFileDCX", "dcx", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFileDCX(F); }},
      {"TRedarAzMIO::SaveToFileICO", "ico", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFileICO(F); }},
      {"TRedarAzMIO::SaveToFilePS", "ps", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFilePS(F); }},
      {"TRedarAzMIO::SaveToFilePDF", "pdf", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFilePDF(F); }},
      // No compression dialog: uncompressed frames.
      {"TRedarAzMIO::SaveToFileAVI", "avi", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFileAVI(F, "DIB "); }},
      {"TRedarAzMIO::SaveToFile", "tif", [](TRedarAzMIO& M, const std::string& F) { M.SaveToFile(F); }},
  };
  for (const auto& g : grids) {
    const std::string name = std::string("grid.") + g.Ext;
    e.push_back({g.Name, [name](const fs::path& D) { WriteText(D / name, "old grid file"); },
                 [this, name, save = g.Save](const fs::path& D) {
                   save(*grid->MIO(), (D / name).string());
                   return grid->MIO()->Aborting() ? "Aborting" : "";
                 }});
  }
  e.push_back({"TRedarAzMView::GetImageToFile", [](const fs::path& D) { WriteText(D / "cell.png", "old cell"); },
               [this](const fs::path& D) {
                 return grid->GetImageToFile(1, (D / "cell.png").string()) ? std::string() : std::string("refused");
               }});
  // A video of frames written one by one.
  e.push_back({"TRedarAzIO::CreateAVIFile", [](const fs::path& D) { WriteText(D / "clip.avi", "old clip"); },
               [](const fs::path& D) {
                 TIEBitmap b;
                 auto io = PictureIO(b);
                 io->Params().SetWidth(b.Width());
                 io->Params().SetHeight(b.Height());
                 if (io->CreateAVIFile((D / "clip.avi").string(), 5, "DIB ") != ieaviOK) return std::string("refused");
                 for (uint32_t frame = 0; frame < 3; ++frame) {
                   b.Assign(ie::test::Pattern(24, 16, ie24RGB, 11 + frame).get());
                   io->SaveToAVI();
                 }
                 io->CloseAVIFile();
                 return IOResult(*io);
               }});
  // The same by the media writer's own entry points.
  e.push_back({"media writer", [](const fs::path& D) { WriteText(D / "frames.avi", "old frames"); },
               [](const fs::path& D) {
                 constexpr int32_t kWidth = 24, kHeight = 16;
                 plat::TMediaWriter w;
                 bool createFailed = false;
                 if (w.Create((D / "frames.avi").string(), 5, 1, "DIB ", kWidth, kHeight, plat::TMediaPixels::BGR24,
                              createFailed) != plat::TMediaWriteResult::OK)
                   return createFailed ? w.LastError() : std::string("refused");
                 std::vector<uint8_t> rows(size_t{kWidth} * 3 * kHeight);
                 for (uint32_t frame = 0; frame < 3; ++frame) {
                   for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + frame * 31);
                   if (!w.WriteFrame(rows.data(), kWidth * 3)) return "frame refused: " + w.LastError();
                 }
                 return w.Finish() ? std::string() : w.LastError();
               }});
  e.push_back({"TRedarAzMView::SaveSnapshot", [](const fs::path& D) { WriteText(D / "grid.snap", "old snapshot"); },
               [this](const fs::path& D) {
                 grid->SaveSnapshot((D / "grid.snap").string(), true, true, true);
                 return std::string();
               }});
  // The view's and the objects' files.
  e.push_back({"TRedarAzView::LayersSaveToFile", [](const fs::path& D) { WriteText(D / "view.lyr", "old layers"); },
               [this](const fs::path& D) {
                 main->Image1->LayersSaveToFile((D / "view.lyr").string(), -2);
                 return std::string();
               }});
  e.push_back({"TRedarAzView::SaveSelectionToFile", [](const fs::path& D) { WriteText(D / "view.sel", "old selection"); },
               [this](const fs::path& D) {
                 main->Image1->Select(3, 3, 20, 20);
                 main->Image1->SaveSelectionToFile((D / "view.sel").string());
                 return std::string();
               }});
  e.push_back({"TRedarAzVect::SaveToFileIEV", [](const fs::path& D) { WriteText(D / "objects.iev", "old objects"); },
               [this](const fs::path& D) {
                 vect->SaveToFileIEV((D / "objects.iev").string());
                 return std::string();
               }});
  e.push_back({"TRedarAzVect::SaveToFileAll", [](const fs::path& D) { WriteText(D / "objects.all", "old objects"); },
               [this](const fs::path& D) {
                 vect->SaveToFileAll((D / "objects.all").string(), -1);
                 return std::string();
               }});
  // Parameter files.
  e.push_back({"TIOParamsVals::SaveToFile", [](const fs::path& D) { WriteText(D / "params.iop", "old params"); },
               [](const fs::path& D) {
                 TIOParamsVals p;
                 p.SetJPEG_Quality(77);
                 // (Its marker and IPTC lists are written by their own stream writers.)
                 p.JPEG_MarkerList()->AddMarker(0xFE, "stored comment", 14);
                 p.IPTC_Info()->AddStringItem(2, 120, "stored caption");
                 p.SaveToFile((D / "params.iop").string());
                 return std::string();
               }});
  e.push_back({"TIOPrintPreviewParams::SaveToFile", [](const fs::path& D) { WriteText(D / "print.ipp", "old params"); },
               [](const fs::path& D) {
                 TIOPrintPreviewParams p;
                 p.SaveToFile((D / "print.ipp").string());
                 return std::string();
               }});
  e.push_back({"TIPDialogParams::SaveToFile", [](const fs::path& D) { WriteText(D / "dialog.idp", "old params"); },
               [](const fs::path& D) {
                 TIPDialogParams p;
                 p.SaveToFile((D / "dialog.idp").string());
                 return std::string();
               }});
  e.push_back({"IESaveGraphFilter", [](const fs::path& D) { WriteText(D / "sharpen.flt", "old filter"); },
               [](const fs::path& D) {
                 TGraphFilter f;
                 f.Values[1][1] = 5;
                 f.Divisor = 1;
                 IESaveGraphFilter((D / "sharpen.flt").string(), f);
                 return std::string();
               }});
  e.push_back({"TIEHashStream::SaveToFile", [](const fs::path& D) { WriteText(D / "digest.bin", "old digest"); },
               [](const fs::path& D) {
                 TIEHashStream h(IE_CALG_MD5, true);
                 h.WriteBuffer(std::string(3000, 'n').data(), 3000);
                 h.SaveToFile((D / "digest.bin").string());
                 return std::string();
               }});
  // The platform's writers.
  e.push_back({"TStrings::SaveToFile", [](const fs::path& D) { WriteText(D / "lines.txt", "old lines\n"); },
               [](const fs::path& D) {
                 plat::TStringList l;
                 l.Add("first");
                 l.Add("second");
                 l.SaveToFile((D / "lines.txt").string());
                 return std::string();
               }});
  e.push_back({"TCustomMemoryStream::SaveToFile", [](const fs::path& D) { WriteText(D / "bytes.bin", "old bytes"); },
               [](const fs::path& D) {
                 plat::TMemoryStream m;
                 m.WriteBuffer(std::string(5000, 'b').data(), 5000);
                 m.SaveToFile((D / "bytes.bin").string());
                 return std::string();
               }});
  e.push_back({"TMemIniFile::UpdateFile", [](const fs::path& D) { WriteText(D / "some.ini", "[A]\nx=1\n"); },
               [](const fs::path& D) {
                 plat::TMemIniFile ini((D / "some.ini").string());
                 ini.WriteString("A", "x", "2");
                 ini.WriteString("B", "y", "3");
                 ini.UpdateFile();
                 return std::string();
               }});
  e.push_back({"TRedarAzView::SaveState", [](const fs::path& D) { WriteText(D / "view.state", "old state"); },
               [this](const fs::path& D) {
                 main->Image1->SaveState((D / "view.state").string());
                 return std::string();
               }});
  e.push_back({"TRedarAzVect::SaveObjectsToTIFF", [](const fs::path& D) { SavePicture(D / "objects.tif", 2); },
               [this](const fs::path& D) {
                 vect->SaveObjectsToTIFF((D / "objects.tif").string(), 1);
                 return std::string();
               }});
  e.push_back({"TIETIFFHandler::SaveTagToFile",
               [](const fs::path& D) {
                 SavePicture(D / "pages.tif", 1);
                 WriteText(D / "tag.bin", "old tag");
               },
               [](const fs::path& D) {
                 TIETIFFHandler h((D / "pages.tif").string());
                 // The strips' offsets: data of more than four bytes.
                 h.SaveTagToFile(0, h.FindTag(0, 273), (D / "tag.bin").string());
                 return std::string();
               }});
  e.push_back(StreamEntry("TStrings::SaveToStream", "", TOver::NewFile, [](plat::TStream*, plat::TStream* Out) {
    plat::TStringList l;
    for (int i = 0; i < 300; ++i) l.Add("line " + std::to_string(i));
    l.SaveToStream(Out);
    return std::string();
  }));
  e.push_back(StreamEntry("TCustomMemoryStream::SaveToStream", "", TOver::NewFile,
                          [](plat::TStream*, plat::TStream* Out) {
                            plat::TMemoryStream m;
                            m.WriteBuffer(std::string(5000, 'b').data(), 5000);
                            m.SaveToStream(Out);
                            return std::string();
                          }));
  e.push_back({"WriteFileAtomic(const std::string &, const std::string &)",
               [](const fs::path& D) { WriteText(D / "whole.txt", "old text"); },
               [](const fs::path& D) {
                 plat::WriteFileAtomic((D / "whole.txt").string(), std::string(6000, 't'));
                 return std::string();
               }});
  e.push_back({"WriteFileAtomic(const std::string &, const void *, int64_t)",
               [](const fs::path& D) { WriteText(D / "whole.bin", "old bytes"); },
               [](const fs::path& D) {
                 const std::string bytes(7000, 'w');
                 plat::WriteFileAtomic((D / "whole.bin").string(), bytes.data(), static_cast<int64_t>(bytes.size()));
                 return std::string();
               }});
  // The print log: a new log in place of an old one, and a line added to a
  // log.
  struct TNoLog {
    ~TNoLog() { IESetPrintLogFile(""); }
  };
  e.push_back({"IESetPrintLogFile", [](const fs::path& D) { WriteText(D / "print.log", "old log\n"); },
               [](const fs::path& D) {
                 TNoLog noLog;
                 IESetPrintLogFile((D / "print.log").string());
                 return std::string();
               }});
  e.push_back({"IEWritePrintLog", [](const fs::path& D) { WriteText(D / "print.log", "old log\n"); },
               [](const fs::path& D) {
                 TNoLog noLog;
                 IEWritePrintLog("a line of the log");
                 return std::string();
               },
               [](const fs::path& D) {
                 IESetPrintLogFile((D / "print.log").string());
                 WriteText(D / "print.log", "old log\n");
               }});
  // Qt's PDF writer behind the PDF printer: two pages into the file a
  // printer set-up named.
  e.push_back({"TPdfPrinterDevice::EndDoc", [](const fs::path& D) { WriteText(D / "print.pdf", "old print"); },
               [](const fs::path& D) {
                 auto device = std::make_unique<plat::TPdfPrinterDevice>(72);
                 // TPdfPrinterDevice::SetOutputFile names the file.
                 device->SetOutputFile((D / "print.pdf").string());
                 std::vector<std::unique_ptr<plat::TPrinterDevice>> list;
                 list.push_back(std::move(device));
                 plat::TPrinter printer(std::move(list));
                 printer.SetTitle("sweep");
                 printer.BeginDoc();
                 for (int32_t page = 0; page < 2; ++page) {
                   if (page > 0) printer.NewPage();
                   printer.Canvas()->Brush()->SetColor(page == 0 ? plat::clRed : plat::clBlue);
                   printer.Canvas()->FillRect(plat::Rect(20, 20, 120, 90));
                 }
                 printer.EndDoc();
                 return std::string();
               }});
  // FFmpeg's muxer behind a recording: every frame of a short clip played
  // as fast as it decodes, recorded, and the recording finished by Stop.
  e.push_back({"TMediaGraph::Stop", [](const fs::path& D) { WriteText(D / "take.avi", "old take"); },
               [this](const fs::path& D) {
                 plat::TMediaGraph g;
                 plat::TMediaGraphSetup s;
                 s.FileInput = {clip.string()};
                 s.FreeRunning = true;
                 s.FileOutput = (D / "take.avi").string();
                 s.Container = "avi";
                 if (!g.Open(s)) return "not opened: " + g.LastError();
                 g.Run();
                 if (!plat::test::ProcessUntil([&] { return g.EndOfStream() || !g.LastError().empty(); }))
                   return std::string("the clip did not end");
                 g.Stop();
                 return g.LastError();
               }});
  // The video graph's description.
  e.push_back({"TIEDirectShow::SaveGraph", [](const fs::path& D) { WriteText(D / "graph.txt", "old graph"); },
               [this](const fs::path& D) {
                 TIEDirectShow ds;
                 ds.SetFileInput(clip.string());
                 ds.Connect();
                 ds.SaveGraph((D / "graph.txt").string());
                 ds.Disconnect();
                 return std::string();
               }});
  return e;
}

// What a codec's progress record says: "" or the reason it aborted.
struct TCodecRun {
  TCodecRun() {
    Progress.Aborting = &Aborting;
    Progress.FailReason = &Reason;
  }
  std::string Result() const { return Aborting ? "aborted: " + Reason : std::string(); }
  std::atomic<bool> Aborting{false};
  std::string Reason;
  TProgressRec Progress;
};

// The EXIF block a JPEG copier is given: "Exif", two zero bytes, the TIFF
// structure the library's EXIF writer makes of a few fields.
std::vector<uint8_t> ExifPayload() {
  TIOParamsVals p;
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("Maker");
  const auto payloads = IEJpegMetaPayloads(iejmEXIF, p);
  return payloads.empty() ? std::vector<uint8_t>() : payloads.front();
}

void WriteSweep::StreamEntries(std::vector<TEntry>& e) {
  // The I/O component's writers into a stream, each format's own and the
  // one that takes the format.
  using TSave = void (TRedarAzIO::*)(plat::TStream*);
  const struct {
    const char* Name;
    TSave Save;  // nullptr: TRedarAzIO::SaveToStream as PNG
    bool Bilevel;
  } savers[] = {
      {"TRedarAzIO::SaveToStreamBMP", &TRedarAzIO::SaveToStreamBMP, false},
      {"TRedarAzIO::SaveToStreamBMPRAW", &TRedarAzIO::SaveToStreamBMPRAW, false},
      {"TRedarAzIO::SaveToStreamDCX", &TRedarAzIO::SaveToStreamDCX, false},
      {"TRedarAzIO::SaveToStreamGIF", &TRedarAzIO::SaveToStreamGIF, false},
      {"TRedarAzIO::SaveToStreamHDP", &TRedarAzIO::SaveToStreamHDP, false},
      {"TRedarAzIO::SaveToStreamICO", &TRedarAzIO::SaveToStreamICO, false},
      {"TRedarAzIO::SaveToStreamJ2K", &TRedarAzIO::SaveToStreamJ2K, false},
      {"TRedarAzIO::SaveToStreamJP2", &TRedarAzIO::SaveToStreamJP2, false},
      {"TRedarAzIO::SaveToStreamJpeg", &TRedarAzIO::SaveToStreamJpeg, false},
      {"TRedarAzIO::SaveToStreamPCX", &TRedarAzIO::SaveToStreamPCX, false},
      {"TRedarAzIO::SaveToStreamPDF", &TRedarAzIO::SaveToStreamPDF, false},
      {"TRedarAzIO::SaveToStreamPNG", &TRedarAzIO::SaveToStreamPNG, false},
      {"TRedarAzIO::SaveToStreamPS", &TRedarAzIO::SaveToStreamPS, false},
      {"TRedarAzIO::SaveToStreamPSD", &TRedarAzIO::SaveToStreamPSD, false},
      {"TRedarAzIO::SaveToStreamPXM", &TRedarAzIO::SaveToStreamPXM, false},
      {"TRedarAzIO::SaveToStreamTGA", &TRedarAzIO::SaveToStreamTGA, false},
      {"TRedarAzIO::SaveToStreamTIFF", &TRedarAzIO::SaveToStreamTIFF, false},
      {"TRedarAzIO::SaveToStreamWBMP", &TRedarAzIO::SaveToStreamWBMP, true},
      {"TRedarAzIO::SaveToStream", nullptr, false},
  };
  for (const auto& w : savers)
    e.push_back(StreamEntry(w.Name, "", TOver::NewFile,
                            [save = w.Save, bilevel = w.Bilevel](plat::TStream*, plat::TStream* Out) {
                              TIEBitmap b;
                              auto io = PictureIO(b, bilevel ? ie1g : ie24RGB);
                              if (save != nullptr)
                                (io.get()->*save)(Out);
                              else
                                io->SaveToStream(Out, ioPNG);
                              return IOResult(*io);
                            }));
  // The grid's writers into a stream.
  const std::pair<const char*, std::function<void(TRedarAzMIO&, plat::TStream*)>> grids[] = {
      {"TRedarAzMIO::SaveToStreamGIF", [](TRedarAzMIO& M, plat::TStream* S) { M.SaveToStreamGIF(S); }},
      {"TRedarAzMIO::SaveToStreamTIFF", [](TRedarAzMIO& M, plat::TStream* S) { M.SaveToStreamTIFF(S); }},
      {"TRedarAzMIO::SaveToStreamDCX", [](TRedarAzMIO& M, plat::TStream* S) { M.SaveToStreamDCX(S); }},
      {"TRedarAzMIO::SaveToStreamICO", [](TRedarAzMIO& M, plat::TStream* S) { M.SaveToStreamICO(S); }},
      {"TRedarAzMIO::SaveToStreamPS", [](TRedarAzMIO& M, plat::TStream* S) { M.SaveToStreamPS(S); }},
      {"TRedarAzMIO::SaveToStreamPDF", [](TRedarAzMIO& M, plat::TStream* S) { M.SaveToStreamPDF(S); }},
  };
  for (const auto& [name, save] : grids)
    e.push_back(StreamEntry(name, "", TOver::NewFile, [this, save = save](plat::TStream*, plat::TStream* Out) {
      save(*grid->MIO(), Out);
      return std::string(grid->MIO()->Aborting() ? "Aborting" : "");
    }));
  // The metadata injections and page editors over the caller's streams: a
  // copy from a file's stream into a new one, or an edit of the stream that
  // holds the file.
  const auto answered = [](bool Done) { return Done ? std::string() : std::string("refused"); };
  const auto injection = [](auto Inject) {
    return [Inject](plat::TStream* In, plat::TStream* Out) {
      TIEBitmap b;
      auto io = PictureIO(b);
      io->Params().SetEXIF_HasEXIFData(true);
      io->Params().SetEXIF_Make("Maker");
      io->Params().IPTC_Info()->AddStringItem(2, 5, "Title");
      const bool done = Inject(*io, In, Out);
      return done ? IOResult(*io) : "refused: " + io->InjectionError();
    };
  };
  e.push_back(StreamEntry("TRedarAzIO::InjectJpegEXIFStream", "photo.jpg", TOver::NewFile,
                          injection([](TRedarAzIO& IO, plat::TStream* In, plat::TStream* Out) {
                            return IO.InjectJpegEXIFStream(In, Out);
                          })));
  e.push_back(StreamEntry("TRedarAzIO::InjectJpegIPTCStream", "photo.jpg", TOver::NewFile,
                          injection([](TRedarAzIO& IO, plat::TStream* In, plat::TStream* Out) {
                            return IO.InjectJpegIPTCStream(In, Out);
                          })));
  e.push_back(StreamEntry("TRedarAzIO::InjectJpegMetaStream", "photo.jpg", TOver::NewFile,
                          injection([](TRedarAzIO& IO, plat::TStream* In, plat::TStream* Out) {
                            return IO.InjectJpegMetaStream(In, Out, iejmEXIF);
                          })));
  e.push_back(StreamEntry("TRedarAzIO::InjectTIFFEXIF(plat::TStream *, plat::TStream *, int32_t)", "pages.tif",
                          TOver::NewFile, injection([](TRedarAzIO& IO, plat::TStream* In, plat::TStream* Out) {
                            return IO.InjectTIFFEXIF(In, Out, 1);
                          })));
  using TPageEdit = int32_t (TRedarAzIO::*)(plat::TStream*);
  const std::tuple<const char*, int32_t, TPageEdit> pageEdits[] = {
      {"TRedarAzIO::InsertToStreamTIFF", 1, &TRedarAzIO::InsertToStreamTIFF},
      {"TRedarAzIO::ReplaceStreamTIFF", 0, &TRedarAzIO::ReplaceStreamTIFF},
  };
  for (const auto& [name, index, edit] : pageEdits)
    e.push_back(StreamEntry(name, "pages.tif", TOver::InPlace,
                            [index = index, edit = edit](plat::TStream*, plat::TStream* Out) {
                              TIEBitmap b;
                              auto io = PictureIO(b);
                              io->Params().SetTIFF_ImageIndex(index);
                              return (io.get()->*edit)(Out) > 0 ? IOResult(*io) : "refused: " + io->LoadError();
                            }));
  e.push_back(StreamEntry("IEInjectEXIFIntoTIFF", "pages.tif", TOver::NewFile,
                          [answered](plat::TStream* In, plat::TStream* Out) {
                            TIOParamsVals p;
                            p.SetEXIF_HasEXIFData(true);
                            p.SetEXIF_Make("Maker");
                            return answered(IEInjectEXIFIntoTIFF(In, Out, "", "", 1, p));
                          }));
  e.push_back(
      StreamEntry("IEInjectTIFFEXIFHook", "pages.tif", TOver::InPlace, [answered](plat::TStream*, plat::TStream* Out) {
        // Its input and output the same stream.
        TIOParamsVals p;
        p.SetEXIF_HasEXIFData(true);
        p.SetEXIF_Artist("Someone");
        return answered(IEInjectTIFFEXIFHook(Out, Out, "", "", 0, p));
      }));
  e.push_back(StreamEntry("IECopyJpegWithSegments", "photo.jpg", TOver::NewFile,
                          [answered](plat::TStream* In, plat::TStream* Out) {
                            return answered(IECopyJpegWithSegments(In, Out, iejmEXIF, {ExifPayload()}));
                          }));
  e.push_back(StreamEntry(
      "IECopyJpegWithEXIFBlock", "photo.jpg", TOver::NewFile, [](plat::TStream* In, plat::TStream* Out) {
        const std::vector<uint8_t> block = ExifPayload();
        std::string why;
        TProgressRec progress;
        progress.FailReason = &why;
        return IECopyJpegWithEXIFBlock(In, Out, block.data(), static_cast<int64_t>(block.size()), progress)
                   ? std::string()
                   : "refused: " + why;
      }));
  e.push_back(StreamEntry("TIETIFFHandler::WriteStream", "pages.tif", TOver::NewFile,
                          [](plat::TStream* In, plat::TStream* Out) {
                            TIETIFFHandler h(In);
                            h.WriteStream(Out);
                            return std::string();
                          }));
  // The views', the objects', the grid's and the parameter records' writers
  // into a stream, which answer nothing (a failure raises).
  const std::pair<const char*, std::function<void(plat::TStream*)>> writers[] = {
      {"TRedarAzView::LayersSaveToStream", [this](plat::TStream* Out) { main->Image1->LayersSaveToStream(Out, -2); }},
      {"TRedarAzView::LayerSaveInfo", [this](plat::TStream* Out) { main->Image1->LayerSaveInfo(0, Out, true); }},
      {"TRedarAzView::SaveSelectionToStream",
       [this](plat::TStream* Out) {
         main->Image1->Select(3, 3, 20, 20);
         main->Image1->SaveSelectionToStream(Out);
       }},
      {"TRedarAzView::SaveState(plat::TStream *)", [this](plat::TStream* Out) { main->Image1->SaveState(Out); }},
      {"TRedarAzVect::SaveToStreamIEV", [this](plat::TStream* Out) { vect->SaveToStreamIEV(Out); }},
      {"TRedarAzVect::SaveObjectsToStream", [this](plat::TStream* Out) { vect->SaveObjectsToStream(Out); }},
      {"TRedarAzVect::SaveToStreamAll", [this](plat::TStream* Out) { vect->SaveToStreamAll(Out, -1); }},
      {"TRedarAzVect::SaveAllToStream", [this](plat::TStream* Out) { vect->SaveAllToStream(Out); }},
      {"TRedarAzMView::SaveSnapshot(plat::TStream *, bool, bool, bool)",
       [this](plat::TStream* Out) { grid->SaveSnapshot(Out, true, true, true); }},
      {"TIOParamsVals::SaveToStream",
       [](plat::TStream* Out) {
         TIOParamsVals p;
         p.SetJPEG_Quality(77);
         p.JPEG_MarkerList()->AddMarker(0xFE, "stored comment", 14);
         p.IPTC_Info()->AddStringItem(2, 120, "stored caption");
         p.SaveToStream(Out);
       }},
      {"TIOPrintPreviewParams::SaveToStream",
       [](plat::TStream* Out) {
         TIOPrintPreviewParams p;
         p.SaveToStream(Out);
       }},
      {"TIPDialogParams::SaveToStream",
       [](plat::TStream* Out) {
         TIPDialogParams p;
         p.SaveToStream(Out);
       }},
      {"TIEHashStream::SaveToStream",
       [](plat::TStream* Out) {
         TIEHashStream h(IE_CALG_MD5, true);
         h.WriteBuffer(std::string(3000, 'n').data(), 3000);
         h.SaveToStream(Out);
       }},
      // The parts of the library's files and the helpers the writers
      // build them with, each into the caller's stream.
      {"TIEBitmap::SaveRAWToBufferOrStream",
       [](plat::TStream* Out) {
         TIEBitmap b;
         b.Assign(ie::test::Pattern(24, 16, ie24RGB).get());
         b.SaveRAWToBufferOrStream(nullptr, Out);
       }},
      {"TIELayer::SaveInfo", [this](plat::TStream* Out) { main->Image1->Layer(0)->SaveInfo(Out, true); }},
      {"TIEVirtualImageList::SaveToStream",
       [](plat::TStream* Out) {
         TIEVirtualImageList list("sweep", false);
         list.AddIEBitmap(ie::test::Pattern(24, 16, ie24RGB).get());
         list.SaveToStream(Out);
       }},
      {"TIEIPTCInfoList::SaveToStream",
       [](plat::TStream* Out) {
         TIEIPTCInfoList l;
         l.AddStringItem(2, 120, "stored caption");
         l.SaveToStream(Out);
       }},
      {"TIEMarkerList::SaveToStream",
       [](plat::TStream* Out) {
         TIEMarkerList l;
         l.AddMarker(0xFE, "stored comment", 14);
         l.SaveToStream(Out);
       }},
      {"TIEICC::SaveToStream",
       [](plat::TStream* Out) {
         TIEICC icc;
         icc.Assign_sRGBProfile();
         icc.SaveToStream(Out, true);
       }},
      {"TIEDICOMTags::SaveToStream",
       [](plat::TStream* Out) {
         TIEDICOMTags tags;
         const std::string name = "Sweep^Patient";
         auto data = std::make_unique<uint8_t[]>(name.size() + 1);
         std::memcpy(data.get(), name.c_str(), name.size() + 1);
         tags.AddTag(0x0010, 0x0010, "PN", std::move(data), static_cast<int32_t>(name.size()));
         tags.SaveToStream(Out);
       }},
      {"IEWriteAnsiString", [](plat::TStream* Out) { IEWriteAnsiString(Out, std::string(3000, 'a')); }},
      {"IEWriteWideString", [](plat::TStream* Out) { IEWriteWideString(Out, "wide \xc3\xa9 text"); }},
      {"IEWriteStringList",
       [](plat::TStream* Out) {
         plat::TStringList l;
         l.Add("first");
         l.Add("second");
         IEWriteStringList(Out, &l);
       }},
      {"IEStreamWriteLine", [](plat::TStream* Out) { IEStreamWriteLine(Out, "a line of text"); }},
      {"IEStreamWriteChecked",
       [](plat::TStream* Out) {
         bool aborting = false;
         const std::string bytes(5000, 'c');
         IEStreamWriteChecked(Out, aborting, bytes.data(), 5000);
         if (aborting) Out->RaiseWriteError();
       }},
      {"IEStreamToBase64Text",
       [](plat::TStream* Out) {
         plat::TMemoryStream in;
         in.WriteBuffer(std::string(3000, 'b').data(), 3000);
         in.SetPosition(0);
         IEStreamToBase64Text(&in, Out, 76);
       }},
      {"IECopyStream",
       [](plat::TStream* Out) {
         plat::TMemoryStream in;
         in.WriteBuffer(std::string(5000, 'd').data(), 5000);
         IECopyStream(Out, &in, 0);
       }},
      {"TIEBufferedWriteStream::TIEBufferedWriteStream",
       [](plat::TStream* Out) {
         TIEBufferedWriteStream w(Out, 1000);
         w.WriteBuffer(std::string(5000, 'w').data(), 5000);
         w.Flush();
       }},
      {"IEPDFWriteHeader", [](plat::TStream* Out) { IEPDFWriteHeader(Out); }},
      {"IEPDFWriteObjects",
       [](plat::TStream* Out) {
         TIEPDFObjectList list;
         IEPDFCreateCatalog(list);
         IEPDFWriteObjects(Out, list);
       }},
      {"IEPDFWriteXRefAndTrailer",
       [](plat::TStream* Out) {
         TIEPDFObjectList list;
         IEPDFCreateCatalog(list);
         TIEPDFDictionaryObject info;
         IEPDFWriteXRefAndTrailer(Out, list, &info);
       }},
      {"TIEPDFNumericObject::Write", [](plat::TStream* Out) { TIEPDFNumericObject(2.5).Write(Out); }},
      {"TIEPDFBooleanObject::Write", [](plat::TStream* Out) { TIEPDFBooleanObject(true).Write(Out); }},
      {"TIEPDFStringObject::Write", [](plat::TStream* Out) { TIEPDFStringObject("a (string)").Write(Out); }},
      {"TIEPDFNameObject::Write", [](plat::TStream* Out) { TIEPDFNameObject("Name").Write(Out); }},
      {"TIEPDFRefObject::Write", [](plat::TStream* Out) { TIEPDFRefObject(5, 0).Write(Out); }},
      {"TIEPDFArrayObject::Write",
       [](plat::TStream* Out) {
         TIEPDFArrayObject a;
         a.Add(new TIEPDFNumericObject(1));
         a.Add(new TIEPDFNameObject("Two"));
         a.Write(Out);
       }},
      {"TIEPDFDictionaryObject::Write",
       [](plat::TStream* Out) {
         TIEPDFDictionaryObject d;
         d.Add("Type", new TIEPDFNameObject("Page"));
         d.Add("Count", new TIEPDFNumericObject(3));
         d.Write(Out);
       }},
      {"TIEPDFStreamObject::Write",
       [](plat::TStream* Out) {
         const std::string data(3000, 's');
         TIEPDFStreamObject(data.data(), static_cast<int64_t>(data.size())).Write(Out);
       }},
  };
  for (const auto& [name, write] : writers)
    e.push_back(StreamEntry(name, "", TOver::NewFile, [write = write](plat::TStream*, plat::TStream* Out) {
      write(Out);
      return std::string();
    }));
  e.push_back(StreamEntry("TRedarAzMView::GetImageToStream", "", TOver::NewFile,
                          [this, answered](plat::TStream*, plat::TStream* Out) {
                            return answered(grid->GetImageToStream(1, Out, ioPNG));
                          }));
  // The formats' encoders into the caller's stream.
  using TEncode = std::function<void(plat::TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&)>;
  const std::pair<const char*, TEncode> encoders[] = {
      {"IEEncodeBMP",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeBMP(S, B, P, R, true); }},
      {"IEEncodeBMPRAW",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeBMPRAW(S, B, P, R); }},
      {"IEEncodeGIF",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeGIF(S, B, P, R); }},
      {"IEEncodeHDP",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeHDP(S, B, P, R); }},
      {"IEEncodeICO",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) {
         const TSize sizes[] = {{16, 16}};
         const int32_t bits[] = {24};
         IEEncodeICO(S, B, P, R, sizes, bits);
       }},
      {"IEEncodeJ2000",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeJ2000(S, B, P, R, 0); }},
      {"IEEncodeJpeg",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeJpeg(S, B, P, R); }},
      {"IEEncodePCX",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePCX(S, B, P, R); }},
      {"IEEncodePDF",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePDF(S, B, P, R); }},
      {"IEEncodePNG",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePNG(S, B, P, R, nullptr); }},
      {"IEEncodePS", [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePS(S, B, P, R); }},
      {"IEEncodePSD",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePSD(S, P, R, B, nullptr); }},
      {"IEEncodePXM",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePXM(S, B, P, R); }},
      {"IEEncodeTGA",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeTGA(S, B, P, R, nullptr); }},
      {"IEEncodeTIFF",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodeTIFF(S, false, B, P, R); }},
      {"IEFormatWrite",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEFormatWrite(ioTIFF, S, B, P, R); }},
      {"IEEncodePageJpeg",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { IEEncodePageJpeg(S, B, P, R); }},
      {"IEEncodeHDPWith",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) {
         TIEHDPEncoderOptions options;
         options.Lossless = true;
         IEEncodeHDPWith(S, B, P, R, options);
       }},
  };
  for (const auto& [name, encode] : encoders)
    e.push_back(StreamEntry(name, "", TOver::NewFile, [encode = encode](plat::TStream*, plat::TStream* Out) {
      TIEBitmap b;
      auto io = PictureIO(b);
      TCodecRun run;
      encode(Out, &b, io->Params(), run.Progress);
      return run.Result();
    }));
  // The editors of a file that the I/O component's editors run, by their
  // own entry points.
  const std::tuple<const char*, const char*, std::function<std::string(const std::string&)>> fileEdits[] = {
      {"TRedarAzIO::InjectJpegMeta", "photo.jpg",
       [](const std::string& F) {
         TIEBitmap b;
         auto io = PictureIO(b);
         io->Params().SetEXIF_HasEXIFData(true);
         io->Params().SetEXIF_Make("Maker");
         return io->InjectJpegMeta(F, iejmEXIF) ? IOResult(*io) : "refused: " + io->InjectionError();
       }},
      {"IEInsertGIFFileFrame", "frames.gif",
       [](const std::string& F) {
         TIEBitmap b;
         auto io = PictureIO(b);
         io->Params().SetGIF_ImageIndex(1);
         TCodecRun run;
         const int32_t n = IEInsertGIFFileFrame(F, &b, io->Params(), run.Progress);
         return !run.Result().empty() ? run.Result() : n > 0 ? std::string() : std::string("refused");
       }},
      {"IERemoveGIFFileFrame", "frames.gif",
       [](const std::string& F) {
         return IERemoveGIFFileFrame(F, 1, true) > 0 ? std::string() : std::string("refused");
       }},
      {"TIEBitmap::Write(const std::string &, plat::TObject *)", "picture.png",
       [](const std::string& F) {
         TIEBitmap b;
         b.Assign(ie::test::Pattern(24, 16, ie24RGB).get());
         return b.Write(F) ? std::string() : std::string("refused");
       }},
  };
  for (const auto& [name, file, edit] : fileEdits)
    e.push_back({name,
                 [file = std::string(file)](const fs::path& D) {
                   if (file == "picture.png")
                     WriteText(D / file, "old picture");
                   else
                     SavePicture(D / file, fs::path(file).extension() == ".jpg" ? 1 : 2);
                 },
                 [file = std::string(file), edit = edit](const fs::path& D) { return edit((D / file).string()); }});
  e.push_back(StreamEntry("TIEBitmap::Write(plat::TStream *, int32_t, plat::TObject *)", "", TOver::NewFile,
                          [](plat::TStream*, plat::TStream* Out) {
                            TIEBitmap b;
                            b.Assign(ie::test::Pattern(24, 16, ie24RGB).get());
                            return b.Write(Out, ioPNG) ? std::string() : std::string("refused");
                          }));
  // Encoders and documents of other shapes.
  const std::pair<const char*, std::function<std::string(plat::TStream*)>> others[] = {
      {"IEEncodeWBMP",
       [](plat::TStream* Out) {
         TIEBitmap b;
         b.Assign(ie::test::Pattern(24, 16, ie1g).get());
         TCodecRun run;
         IEEncodeWBMP(Out, &b, run.Progress);
         return run.Result();
       }},
      {"IEEncodeICOImages",
       [](plat::TStream* Out) {
         TIEBitmap a, b;
         a.Assign(ie::test::Pattern(16, 16, ie24RGB).get());
         b.Assign(ie::test::Pattern(32, 32, ie24RGB, 5).get());
         TIOParamsVals pa, pb;
         const TIEICOImage images[] = {{&a, &pa}, {&b, &pb}};
         TCodecRun run;
         IEEncodeICOImages(Out, images, run.Progress);
         return run.Result();
       }},
      {"IECodecWrite",
       [](plat::TStream* Out) {
         const std::string bytes(5000, 'c');
         TCodecRun run;
         IECodecWrite(Out, bytes.data(), 5000, run.Progress);
         return run.Result();
       }},
      {"PS document into a stream",
       [](plat::TStream* Out) {
         TIEBitmap b;
         auto io = PictureIO(b);
         TCodecRun run;
         auto doc = IECreatePSDocument(Out, io->Params());
         IEAddPSPage(doc.get(), Out, &b, io->Params(), run.Progress);
         IEClosePSDocument(doc.get(), Out);
         return run.Result();
       }},
      {"PDF document into a stream",
       [](plat::TStream* Out) {
         TIEBitmap b;
         auto io = PictureIO(b);
         TCodecRun run;
         auto doc = IECreatePDFDocument(io->Params());
         IEAddPDFPage(doc.get(), &b, io->Params(), run.Progress);
         IEClosePDFDocument(doc.get(), Out, io->Params());
         return run.Result();
       }},
      {"IEBeginPageDocument",
       [](plat::TStream* Out) {
         TIEBitmap b;
         auto io = PictureIO(b);
         TCodecRun run;
         auto doc = IEBeginPageDocument(ioPDF, Out, io->Params());
         doc->AddPage(&b, io->Params(), run.Progress);
         doc->Close(io->Params());
         return run.Result();
       }},
  };
  for (const auto& [name, write] : others)
    e.push_back(StreamEntry(name, "", TOver::NewFile, [write = write](plat::TStream*, plat::TStream* Out) { return write(Out); }));
  // The coders under the writers, each by its own entry point over the
  // caller's stream. A coder that tells a short write only by its abort
  // flag (or its answer) is followed, as its callers follow it, by the
  // stream's error.
  const auto told = [](plat::TStream* Out, bool Failed) {
    if (Failed) Out->RaiseWriteError();
    return std::string();
  };
  // The bilevel rows of a 64 x 40 pattern (bit 1 black), each coder over
  // every row and its strip's end.
  using TRowCoder = std::function<void(const uint8_t* Row, int32_t Width, plat::TStream*, uint8_t& Byte,
                                       int32_t& Bits, std::vector<uint8_t>& Ref, std::atomic<bool>* Aborting)>;
  const std::pair<const char*, TRowCoder> rowCoders[] = {
      {"IEEncodeCCITTRowMH",
       [](const uint8_t* R, int32_t W, plat::TStream* S, uint8_t&, int32_t&, std::vector<uint8_t>&,
          std::atomic<bool>* A) {
         if (R != nullptr) IEEncodeCCITTRowMH(R, W, S, A, 1);
       }},
      {"IEEncodeCCITTRow1D",
       [](const uint8_t* R, int32_t W, plat::TStream* S, uint8_t& B, int32_t& N, std::vector<uint8_t>&,
          std::atomic<bool>* A) {
         if (R != nullptr) IEEncodeCCITTRow1D(R, W, S, B, N, A, 1);
         else IEFlushCCITTPending(S, B, N, A, 1);
       }},
      {"IEEncodeCCITTRowG3_1D",
       [](const uint8_t* R, int32_t W, plat::TStream* S, uint8_t& B, int32_t& N, std::vector<uint8_t>&,
          std::atomic<bool>* A) {
         if (R != nullptr) IEEncodeCCITTRowG3_1D(R, W, S, B, N, A, 2);
         else IEFlushCCITTPending(S, B, N, A, 2);
       }},
      {"IEEncodeCCITTRowG3_2D",
       [](const uint8_t* R, int32_t W, plat::TStream* S, uint8_t& B, int32_t& N, std::vector<uint8_t>& Ref,
          std::atomic<bool>* A) {
         IEEncodeCCITTRowG3_2D(R, W, S, B, N, Ref, A, 1);
         if (R == nullptr) IEFlushCCITTPending(S, B, N, A, 1);
       }},
      {"IEEncodeCCITTRowG4",
       [](const uint8_t* R, int32_t W, plat::TStream* S, uint8_t& B, int32_t& N, std::vector<uint8_t>& Ref,
          std::atomic<bool>* A) { IEEncodeCCITTRowG4(R, W, S, B, N, Ref, A, 1); }},
  };
  for (const auto& [name, coder] : rowCoders)
    e.push_back(StreamEntry(name, "", TOver::NewFile, [coder = coder, told](plat::TStream*, plat::TStream* Out) {
      TIEBitmap b;
      b.Assign(ie::test::Pattern(64, 40, ie1g).get());
      uint8_t pendingByte = 0;
      int32_t pendingBits = 0;
      std::vector<uint8_t> ref;
      std::atomic<bool> aborting{false};
      for (int32_t y = 0; y < b.Height() && !aborting; ++y)
        coder(static_cast<const uint8_t*>(b.ScanLine(y)), b.Width(), Out, pendingByte, pendingBits, ref, &aborting);
      if (!aborting) coder(nullptr, b.Width(), Out, pendingByte, pendingBits, ref, &aborting);
      return told(Out, aborting);
    }));
  // Palette indices of a 64 x 40 picture, for the GIF coders.
  const auto indices = [] {
    std::vector<char> v(64 * 40);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<char>((i * 7 + i / 64 * 3) % 29);
    return v;
  };
  const std::pair<const char*, std::function<std::string(plat::TStream*)>> coders[] = {
      {"IECompressGIFLZW",
       [indices](plat::TStream* Out) {
         std::vector<char> v = indices();
         IECompressGIFLZW(Out, 40, 64, false, v.data(), 8);
         return std::string();
       }},
      {"IECompressGIFRLE",
       [indices](plat::TStream* Out) {
         std::vector<char> v = indices();
         IECompressGIFRLE(Out, 40, 64, true, v.data(), 8);
         return std::string();
       }},
      {"IECompressTIFFLZW",
       [](plat::TStream* Out) {
         TIEBitmap b;
         b.Assign(ie::test::Pattern(64, 40, ie24RGB).get());
         void* state = nullptr;
         for (int32_t y = 0; y < b.Height(); ++y)
           IECompressTIFFLZW(static_cast<uint8_t*>(b.ScanLine(y)), b.Width() * 3, Out, state);
         IECompressTIFFLZW(nullptr, 0, Out, state);
         return std::string();
       }},
      {"IEEncodeJpegSamples",
       [](plat::TStream* Out) {
         TIEBitmap b;
         b.Assign(ie::test::Pattern(64, 40, ie24RGB).get());
         TCodecRun run;
         IEEncodeJpegSamples(Out, b.Width(), b.Height(), 3, 80,
                             [&b](int32_t Row) { return static_cast<const uint8_t*>(b.ScanLine(Row)); }, run.Progress);
         return run.Result();
       }},
      {"IEIconToStream",
       [told](plat::TStream* Out) {
         plat::TBitmap colour(32, 32, plat::pf24bit), mask(32, 32, plat::pf1bit);
         colour.Canvas()->Brush()->SetColor(plat::clTeal);
         colour.Canvas()->FillRect(plat::Rect(0, 0, 32, 32));
         colour.Canvas()->SetPixels(3, 4, plat::clRed);
         mask.Canvas()->Brush()->SetColor(plat::clBlack);
         mask.Canvas()->FillRect(plat::Rect(0, 0, 32, 32));
         mask.Canvas()->SetPixels(1, 1, plat::clWhite);
         plat::TIcon icon;
         icon.SetFromBitmaps(&colour, &mask);
         return told(Out, !IEIconToStream(Out, &icon));
       }},
      // An image store's temporary file (in the entry's folder) copied into
      // the stream.
      {"TIEFileBuffer::CopyTo",
       [](plat::TStream* Out) {
         TIEFileBuffer store;
         if (!store.AllocateFile(300000, "sweep", true)) return "refused: " + store.LastError();
         auto* block = static_cast<uint8_t*>(store.Map(0, 300000, TIEDataAccess{iedWrite}));
         if (block == nullptr) return std::string("no block");
         for (int32_t i = 0; i < 300000; ++i) block[i] = static_cast<uint8_t>(i * 13 + i / 1000);
         store.UnMap(block);
         if (store.Damaged()) return "damaged: " + store.LastError();
         store.CopyTo(Out, 0, 300000);
         return std::string();
       }},
      // The header a stream save puts before a picture.
      {"IEBeginStreamHeader",
       [](plat::TStream* Out) {
         const int64_t at = IEBeginStreamHeader(Out);
         const std::string data(3000, 'd');
         Out->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
         IEEndStreamHeader(Out, at, iehTIFF);
         return std::string();
       }},
  };
  for (const auto& [name, write] : coders)
    e.push_back(StreamEntry(name, "", TOver::NewFile, [write = write](plat::TStream*, plat::TStream* Out) { return write(Out); }));
  // The page editors of the formats over the stream that holds the file.
  const auto pages = [](int32_t Count) { return Count > 0 ? std::string() : std::string("refused"); };
  e.push_back(StreamEntry("IEInsertTIFFPage", "pages.tif", TOver::InPlace, [pages](plat::TStream*, plat::TStream* Out) {
    // The page: a TIFF the library made in memory.
    TIEBitmap b;
    auto io = PictureIO(b);
    plat::TMemoryStream page;
    io->SaveToStreamTIFF(&page);
    page.Seek(0, plat::soBeginning);
    return pages(IEInsertTIFFPage(Out, &page, 1));
  }));
  e.push_back(StreamEntry("IERemoveTIFFPage", "pages.tif", TOver::InPlace,
                          [pages](plat::TStream*, plat::TStream* Out) { return pages(IERemoveTIFFPage(Out, 0)); }));
  e.push_back(StreamEntry("IERemoveTIFFPages", "pages.tif", TOver::InPlace,
                          [pages](plat::TStream*, plat::TStream* Out) { return pages(IERemoveTIFFPages(Out, {1})); }));
  e.push_back(StreamEntry("IERemoveGIFFrame", "frames.gif", TOver::InPlace, [](plat::TStream*, plat::TStream* Out) {
    bool complete = false;
    const int32_t kept = IERemoveGIFFrame(Out, 1, true, &complete);
    return kept > 0 && complete ? std::string() : std::string("refused");
  }));
  e.push_back(StreamEntry("IEUpdateGIFHeader", "frames.gif", TOver::InPlace, [](plat::TStream*, plat::TStream* Out) {
    IEUpdateGIFHeader(Out, 3, 40, 40);
    return std::string();
  }));
  e.push_back(StreamEntry("IEGrowGIFScreen", "frames.gif", TOver::InPlace, [](plat::TStream*, plat::TStream* Out) {
    IEGrowGIFScreen(Out, 50, 50);
    return std::string();
  }));
  using TInsert = std::function<int32_t(plat::TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&)>;
  const std::tuple<const char*, const char*, TInsert> inserts[] = {
      {"IEInsertGIFFrame", "frames.gif",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { return IEInsertGIFFrame(S, B, P, R); }},
      {"IEInsertDCXPage", "pages.dcx",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) { return IEInsertDCXPage(S, B, P, R); }},
      {"IEFormatInsertPage", "pages.tif",
       [](plat::TStream* S, TIEBitmap* B, TIOParamsVals& P, TProgressRec& R) {
         return IEFormatInsertPage(ioTIFF, S, B, P, R);
       }},
  };
  for (const auto& [name, input, insert] : inserts)
    e.push_back(StreamEntry(name, input, TOver::InPlace, [insert = insert](plat::TStream*, plat::TStream* Out) {
      TIEBitmap b;
      auto io = PictureIO(b);
      io->Params().SetImageIndex(1);
      io->Params().SetGIF_ImageIndex(1);
      io->Params().SetDCX_ImageIndex(1);
      TCodecRun run;
      const int32_t n = insert(Out, &b, io->Params(), run.Progress);
      return !run.Result().empty() ? run.Result() : n > 0 ? std::string() : std::string("refused");
    }));
  e.push_back(
      StreamEntry("IEFormatRemovePage", "pages.tif", TOver::InPlace,
                  [pages](plat::TStream*, plat::TStream* Out) { return pages(IEFormatRemovePage(ioTIFF, Out, 1)); }));
}

std::vector<TEntry> WriteSweep::ProgramEntries() {
  std::vector<TEntry> e;
  // A gallery record: its layers file and its picture, both or neither.
  e.push_back({"gallery record", [](const fs::path&) {},
               [this](const fs::path&) {
                 // A failed record says so in a message box.
                 const size_t shown = scripted->Shown().size();
                 scripted->ExpectMessage(plat::mrOk);
                 main->BT_GALLERYClick(main.get());
                 scripted->Clear();
                 return scripted->Shown().size() > shown ? scripted->Shown().back().Text : std::string();
               },
               [this](const fs::path&) { OpenPhoto(root / "Photos" / "Mold.JPG"); }, false});
  // The settings file a start writes where there is none.
  // A complete settings file where there is none.
  e.push_back({"WriteDefaultSettingsFile", [](const fs::path&) {},
               [](const fs::path& D) {
                 return WriteDefaultSettingsFile((D / "px2012.ini").string(), THairSettings{}) ? std::string()
                                                                                                : "not written";
               }});
  e.push_back({"EnsureSettingsFile", [](const fs::path&) {},
               [](const fs::path& D) { return EnsureSettingsFile((D / "px2012.ini").string(), THairSettings{}); }});
  // The preferences, saved from their window.
  e.push_back({"preferences", [](const fs::path&) {},
               [this](const fs::path&) {
                 prefs->JvSpinEdit1->SetValue(150);
                 prefs->jvSpinEdit2->SetValue(7);
                 prefs->BT_GRAVARClick(prefs.get());
                 return std::string();
               },
               {}, false});
  return e;
}

// The public entries an entry of the table runs, where its name is a
// description (tools/sweep_entries.py credits the entries a sweep ran).
std::vector<std::string> EntriesRun(const std::string& Name) {
  static const std::map<std::string, std::vector<std::string>> runs = {
      {"TIFF insert", {"TRedarAzIO::InsertToFileTIFF"}},
      {"TIFF replace", {"TRedarAzIO::ReplaceFileTIFF"}},
      {"TIFF remove page", {"IERemoveTIFFFilePage"}},
      {"TIFF handler", {"TIETIFFHandler::WriteFile"}},
      {"GIF insert", {"TRedarAzIO::InsertToFileGIF"}},
      {"GIF replace", {"TRedarAzIO::ReplaceFileGIF"}},
      {"GIF remove frame", {"IERemoveGIFFileFrameW"}},
      {"GIF header", {"IEUpdateGIFFileHeader"}},
      {"DCX insert", {"TRedarAzIO::InsertToFileDCX"}},
      {"JPEG EXIF", {"TRedarAzIO::InjectJpegEXIF"}},
      {"JPEG IPTC", {"TRedarAzIO::InjectJpegIPTC"}},
      {"TIFF EXIF", {"TRedarAzIO::InjectTIFFEXIF(const std::string &, int32_t)"}},
      {"TIFF EXIF to another file", {"TRedarAzIO::InjectTIFFEXIF(const std::string &, const std::string &, int32_t)"}},
      {"TRedarAzIO::SaveToFilePXM of a pbm", {"TRedarAzIO::SaveToFilePXM"}},
      {"PDF document", {"TRedarAzIO::CreatePDFFile", "TRedarAzIO::SaveToPDF", "TRedarAzIO::ClosePDFFile"}},
      {"PS document", {"TRedarAzIO::CreatePSFile", "TRedarAzIO::SaveToPS", "TRedarAzIO::ClosePSFile"}},
      {"PS document into a stream", {"IECreatePSDocument", "IEClosePSDocument"}},
      {"PDF document into a stream", {"IEClosePDFDocument"}},
      {"IEEncodeCCITTRow1D", {"IEEncodeCCITTRow1D", "IEFlushCCITTPending"}},
      {"IEBeginStreamHeader", {"IEBeginStreamHeader", "IEEndStreamHeader"}},
      {"media writer", {"TMediaWriter::Create", "TMediaWriter::WriteFrame", "TMediaWriter::Finish"}},
      // One overload of several.
      {"TRedarAzMView::SaveSnapshot", {"TRedarAzMView::SaveSnapshot(const std::string &, bool, bool, bool)"}},
      {"TRedarAzView::SaveState", {"TRedarAzView::SaveState(const std::string &)"}},
  };
  const auto it = runs.find(Name);
  return it != runs.end() ? it->second : std::vector<std::string>{Name};
}

// In CI, the positions of an entry's calls that fail besides the first of
// each kind and the first and last ones: every kWriteEvery-th, and at most
// about kWriteMost of them.
constexpr int64_t kWriteEvery = 3, kWriteMost = 60;

void WriteSweep::Sweep(const TEntry& Entry, const fs::path& Dir) {
  SCOPED_TRACE(Entry.Name);
  const auto started = std::chrono::steady_clock::now();
  if (Entry.TempInDir) fs::create_directories(Dir / ".tmp");
  struct TempHere {
    explicit TempHere(const std::string& Folder) {
      if (!Folder.empty()) IETemporaryPath = Folder;
    }
    ~TempHere() { IETemporaryPath = saved; }
    std::string saved = IETemporaryPath;
  } temp(Entry.TempInDir ? (Dir / ".tmp").string() + "/" : std::string());
  const auto run = [&]() -> std::string {
    try {
      return Entry.Write(Dir);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  };
  Entry.Originals(Dir);
  const TFiles originals = FilesOf(Dir);
  // The dry run: what a write without faults leaves, and its calls.
  if (Entry.Before) Entry.Before(Dir);
  std::vector<plat::TFileCall> kinds;
  {
    TCallFault count(Dir.string(), testsupport::kAllWriteCalls);
    const std::string result = run();
    ASSERT_EQ(result, "") << "the write fails without a fault";
    kinds = TCallFault::Kinds();
  }
  const TFiles written = FilesOf(Dir);
  ASSERT_NE(Differences(originals, written), "") << "the write changed nothing";
  ASSERT_FALSE(kinds.empty()) << "no call met the faults";
  // Every position, each failed in turn (CI: the first position of each
  // kind of call, the first and last positions and every kWriteEvery-th
  // between; testsupport::SweepPosition).
  int32_t runs = 0;
  std::set<plat::TFileCall> met;
  const size_t offset = testsupport::SweepOffset(Entry.Name.c_str());
  const int64_t count = static_cast<int64_t>(kinds.size());
  const int64_t stride = testsupport::SweepStride(count, kWriteEvery, kWriteMost);
  for (size_t at = 0; at < kinds.size(); ++at) {
    const bool firstOfItsKind = met.insert(kinds[at]).second;
    if (!firstOfItsKind && !testsupport::SweepPosition(static_cast<int64_t>(at), count, stride, static_cast<int64_t>(offset)))
      continue;
    // Each position fails once with EIO and, from then on, with a full disk
    // or a file-size limit by turns.
    const int persistent = at % 2 == 0 ? ENOSPC : EFBIG;
    for (const auto& [error, once] : {std::pair{EIO, true}, std::pair{persistent, false}}) {
      SCOPED_TRACE(std::string(CallName(kinds[at])) + " #" + std::to_string(at) + " fails with " +
                   plat::SysErrorMessage(error) + (once ? ", once" : ", from then on"));
      RestoreFiles(Dir, originals);
      if (Entry.Before) Entry.Before(Dir);
      std::string result;
      int32_t failed = 0;
      {
        TCallFault fault(Dir.string(), testsupport::kAllWriteCalls, static_cast<int32_t>(at), error, once);
        result = run();
        failed = TCallFault::Failed();
      }
      ++runs;
      EXPECT_GT(failed, 0) << "the call was not reached";
      const TFiles now = FilesOf(Dir);
      if (result.empty()) {
        // A write that answers success has written everything.
        EXPECT_EQ(Differences(written, now), "") << "success answered with other files";
      } else {
        EXPECT_NE(result.find(plat::SysErrorMessage(error)), std::string::npos)
            << "the failure does not name its cause: " << result;
        EXPECT_EQ(Differences(originals, now), "") << "a failed write changed the files: " << result;
      }
    }
  }
  RestoreFiles(Dir, originals);
  std::map<std::string, int> byKind;
  for (plat::TFileCall k : kinds) ++byKind[CallName(k)];
  std::string calls;
  for (const auto& [kind, n] : byKind) calls += " " + kind + " " + std::to_string(n);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  RecordProperty(Entry.Name, std::to_string(kinds.size()) + " calls (" + calls.substr(1) + "), " +
                                 std::to_string(runs) + " runs, " + std::to_string(ms) + " ms");
  if (!HasFailure())
    for (const std::string& name : EntriesRun(Entry.Name)) testsupport::CreditSweptEntry("write", name);
}

// --- A hostile neighbour ---------------------------------------------------
//
// Another user (uid 65534) shares the folders the writes go to: each folder
// a write puts a file in is sticky and every user may write it (as a shared
// temporary or group folder is), and the neighbour has been there first:
//   - a link of theirs at each name the write makes or replaces, to a file
//     of theirs (holding the bytes the name held);
//   - a link of theirs at each such name, to a name in their folder that
//     does not exist yet;
//   - the neighbour watches the folder and is faster: a link of theirs at
//     each of the first names the write is about to create (its temporary
//     names included).
// Judged by the neighbour's files, which stay as they were (no file of
// theirs changes, none is added), and by what the caller is told: success
// only when the user's own files were written (regular files, not links,
// of the size a write in a private folder makes); else a failure.

enum class TNeighbourPlot { LinkToTheirFile, DanglingLink, ClaimsNewNames };
constexpr const char* kPlotNames[] = {"a link of theirs to their file at the name",
                                      "a link of theirs to a new name in their folder",
                                      "the first names made, claimed first"};

// The fcOpen hook of the neighbour who claims new names: a link of theirs
// at the first kClaims names under Folder that do not exist when they are
// opened.
struct TClaimer {
  static constexpr int kClaims = 3;
  static inline std::string Folder, Theirs;
  static inline int Claims = 0;
  static int OnCall(plat::TFileCall Call, const char* Path, int64_t) {
    if (Call != plat::fcOpen || Claims >= kClaims) return 0;
    const std::string path = Path;
    struct stat st {};
    if (path.rfind(Folder, 0) != 0 || path.back() == '/' || ::lstat(Path, &st) == 0) return 0;
    testsupport::PlantLink(Theirs + "/claimed-" + std::to_string(Claims), path);
    ++Claims;
    return 0;
  }
};

// The writes that take a name only when nothing is there: the settings
// file is written when missing (a file there, the neighbour's included, is
// the one read), a gallery record takes the next free time stamp.
bool WritesOnlyFreeNames(const std::string& Entry) {
  return Entry == "EnsureSettingsFile" || Entry == "WriteDefaultSettingsFile" || Entry == "gallery record";
}

int32_t WriteSweep::Neighbours(const TEntry& Entry, const fs::path& Dir, const fs::path& Theirs) {
  SCOPED_TRACE(Entry.Name);
  if (Entry.TempInDir) fs::create_directories(Dir / ".tmp");
  struct TempHere {
    explicit TempHere(const std::string& Folder) {
      if (!Folder.empty()) IETemporaryPath = Folder;
    }
    ~TempHere() { IETemporaryPath = saved; }
    std::string saved = IETemporaryPath;
  } temp(Entry.TempInDir ? (Dir / ".tmp").string() + "/" : std::string());
  const auto run = [&]() -> std::string {
    try {
      return Entry.Write(Dir);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  };
  // Every link below Dir goes (before the files are put back: a link to a
  // file with the right bytes would pass for it).
  const auto removeLinks = [&] {
    std::vector<fs::path> links;
    for (const auto& e : fs::recursive_directory_iterator(Dir))
      if (e.is_symlink()) links.push_back(e.path());
    for (const fs::path& l : links) fs::remove(l);
  };
  Entry.Originals(Dir);
  const TFiles originals = FilesOf(Dir);
  if (Entry.Before) Entry.Before(Dir);
  EXPECT_EQ(run(), "") << "the write fails in a private folder";
  const TFiles written = FilesOf(Dir);
  std::vector<std::string> targets;
  for (const auto& [name, bytes] : written) {
    const auto old = originals.find(name);
    if (old == originals.end() || WithoutDates(name, old->second) != WithoutDates(name, bytes)) targets.push_back(name);
  }
  EXPECT_FALSE(targets.empty()) << "the write changed nothing";
  // The folders of the targets, shared for the runs.
  std::map<fs::path, fs::perms> folders;
  for (const std::string& t : targets) {
    const fs::path f = (Dir / t).parent_path();
    folders.emplace(f, fs::status(f).permissions());
  }
  int32_t runs = 0;
  for (const TNeighbourPlot plot :
       {TNeighbourPlot::LinkToTheirFile, TNeighbourPlot::DanglingLink, TNeighbourPlot::ClaimsNewNames}) {
    SCOPED_TRACE(kPlotNames[static_cast<int>(plot)]);
    removeLinks();
    RestoreFiles(Dir, originals);
    if (Entry.Before) Entry.Before(Dir);
    fs::remove_all(Theirs);
    fs::create_directories(Theirs);
    std::string made;  // what failed of making the neighbour's files
    for (const auto& [f, perms] : folders) fs::permissions(f, fs::perms::all | fs::perms::sticky_bit);
    for (size_t i = 0; i < targets.size() && plot != TNeighbourPlot::ClaimsNewNames; ++i) {
      const fs::path at = Dir / targets[i], their = Theirs / ("file-" + std::to_string(i));
      if (plot == TNeighbourPlot::LinkToTheirFile) {
        const auto old = originals.find(targets[i]);
        WriteText(their, old != originals.end() ? old->second : "their file " + std::to_string(i));
        made += testsupport::GiveTo(their.string(), 0666);
      }
      fs::remove(at);
      made += testsupport::PlantLink(their.string(), at.string());
    }
    made += testsupport::GiveTo(Theirs.string(), 0777);
    if (!made.empty()) {
      ADD_FAILURE() << "the neighbour's files could not be made: " << made;
      return runs;
    }
    const TFiles theirsBefore = FilesOf(Theirs);
    std::string result;
    {
      TClaimer::Folder = Dir.string() + "/";
      TClaimer::Theirs = Theirs.string();
      TClaimer::Claims = 0;
      std::optional<plat::TScopedHook<int(plat::TFileCall, const char*, int64_t)>> watch;
      if (plot == TNeighbourPlot::ClaimsNewNames) watch.emplace(plat::FileCallFaultHook, &TClaimer::OnCall);
      result = run();
    }
    ++runs;
    for (const auto& [f, perms] : folders) fs::permissions(f, perms);
    EXPECT_EQ(Differences(theirsBefore, FilesOf(Theirs)), "") << "the neighbour's files changed: " << result;
    if (result.empty()) {
      for (const std::string& t : targets) {
        const fs::path at = Dir / t;
        if (fs::is_regular_file(fs::symlink_status(at))) {
          // (Its size: its bytes are the sweep's to judge, and a colour
          // profile made by the write carries the second it was made.)
          EXPECT_EQ(ReadText(at).size(), written.at(t).size()) << t;
          continue;
        }
        // The name still the neighbour's link: a success only for a write
        // that takes a name only when it is free.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at)) && WritesOnlyFreeNames(Entry.Name))
            << t << ": success, and no file of the user's own";
      }
    }
  }
  removeLinks();
  RestoreFiles(Dir, originals);
  fs::remove_all(Theirs);
  return runs;
}

// The library's entries are dealt to kWriteParts tests in turn, so that the
// test program's shards share them; the program's entries, which share the
// program's folders, run in the first part (the gallery record's read
// sweep, the next test in the list, shares a shard with the last one).
constexpr int kWriteParts = 3;
class WriteSweepPart : public WriteSweep, public ::testing::WithParamInterface<int> {};

TEST_P(WriteSweepPart, EveryWriteKeepsTheOldFileOrWritesTheWholeNewOne) {
  ReadyWriters();
  if (HasFatalFailure()) return;

  // The library's files in memory where the system has a folder there
  // (every run syncs its files: on a disk that is most of the sweep's time).
  fs::path sandbox = root / "sweep";
  std::string shm = "/dev/shm/ie-write-sweep-XXXXXX";
  if (fs::is_directory("/dev/shm") && ::mkdtemp(shm.data()) != nullptr) sandbox = shm;
  struct TRemove {
    fs::path Dir;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Dir, ec);
    }
  } removeSandbox{sandbox};
  const std::vector<TEntry> library = LibraryEntries();
  for (size_t i = 0; i < library.size(); ++i) {
    if (static_cast<int>(i % kWriteParts) != GetParam()) continue;
    Sweep(library[i], EntryFolder(library[i], sandbox));
    if (HasFatalFailure()) return;
  }
  if (GetParam() != 0) return;
  for (const TEntry& entry : ProgramEntries()) {
    Sweep(entry, ProgramFolder(entry, sandbox));
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, WriteSweepPart, ::testing::Range(0, kWriteParts));

// Every write of the table above with a hostile neighbour (see Neighbours).
TEST_P(WriteSweepPart, AHostileNeighbourNeverGetsTheWrite) {
  if (!testsupport::CanActAsOtherUsers()) GTEST_SKIP() << testsupport::TestsNeedRoot();
  ReadyWriters();
  if (HasFatalFailure()) return;
  // The neighbour's folder, outside the data root.
  std::string elsewhere = (fs::temp_directory_path() / "ie-neighbour-XXXXXX").string();
  ASSERT_NE(::mkdtemp(elsewhere.data()), nullptr);
  struct TRemove {
    fs::path Dir;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Dir, ec);
    }
  } removeElsewhere{elsewhere};
  const fs::path sandbox = root / "neighbours", theirs = fs::path(elsewhere) / "theirs";
  int32_t writers = 0, runs = 0;
  const std::vector<TEntry> library = LibraryEntries();
  for (size_t i = 0; i < library.size(); ++i) {
    if (static_cast<int>(i % kWriteParts) != GetParam()) continue;
    runs += Neighbours(library[i], EntryFolder(library[i], sandbox), theirs);
    ++writers;
    if (HasFatalFailure()) return;
  }
  if (GetParam() == 0) {
    for (const TEntry& entry : ProgramEntries()) {
      runs += Neighbours(entry, ProgramFolder(entry, sandbox), theirs);
      ++writers;
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("neighbours", std::to_string(writers) + " writers, 3 environments, " + std::to_string(runs) + " runs");
}

// A gallery record read back with each of its reads failing in turn (EIO,
// or cut to half or to one byte less): the record opens as it does without
// a fault, or the program says why with the system's reason and the view
// keeps what it showed.
TEST_F(WriteSweep, AGalleryRecordOpensWholeOrNotAtAll) {
  using testsupport::TFailingReads;
  SetGalleryClock([this] { return now; });
  ReadyWithFlatStyle(QColor(100, 100, 100));
  fs::create_directories(root / "Gallery");
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  main->BT_GALLERYClick(main.get());
  const fs::path folder = root / "Gallery" / "Ana";
  const std::string png = (folder / (std::to_string(now) + ".png")).string();
  ASSERT_TRUE(fs::exists(png));
  // What the view shows: each layer's pixels and place.
  const auto shown = [this] {
    std::string s;
    for (int32_t i = 0; i < main->Image1->LayersCount(); ++i) {
      ie::TIELayer* l = main->Image1->Layer(i);
      ie::TIEBitmap* b = l->Bitmap();
      s += std::to_string(l->PosX) + "," + std::to_string(l->PosY) + " " + std::to_string(b->Width()) + "x" +
           std::to_string(b->Height()) + ":";
      for (int32_t y = 0; y < b->Height(); y += 3)
        for (int32_t x = 0; x < b->Width(); x += 3) {
          const TRGB p = b->GetPixels(x, y);
          s += static_cast<char>(p.r ^ p.g ^ p.b);
        }
      s += ";";
    }
    return s;
  };
  int64_t reads = 0;
  {
    TFailingReads count(folder.string());
    ASSERT_TRUE(main->OpenGalleryRecord(png));
    reads = TFailingReads::Reads();
  }
  const std::string opened = shown();
  ASSERT_GT(reads, 1);
  // (CI: the first and last reads and every kWriteEvery-th between.)
  for (int64_t n = 1; n <= reads; ++n)
    for (const auto kind : {TFailingReads::Error, TFailingReads::Short, TFailingReads::OneShort}) {
      if (!testsupport::SweepPosition(n - 1, reads, testsupport::SweepStride(reads, kWriteEvery, kWriteMost))) continue;
      SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) +
                   (kind == TFailingReads::Error ? " fails" : " is cut short"));
      OpenPhoto(root / "Photos" / "Mold.JPG");
      const std::string before = shown();
      const size_t messages = scripted->Shown().size();
      scripted->ExpectMessage(plat::mrOk);
      bool answer = false;
      {
        TFailingReads fault(folder.string(), n, kind);
        answer = main->OpenGalleryRecord(png);
        if (kind == TFailingReads::Error) {
          EXPECT_EQ(TFailingReads::Failed(), 1) << "the fault did not fire";
        }
      }
      scripted->Clear();
      if (answer) {
        EXPECT_EQ(scripted->Shown().size(), messages) << scripted->Shown().back().Text;
        EXPECT_TRUE(shown() == opened) << "opened otherwise than without a fault";
      } else {
        EXPECT_EQ(kind, TFailingReads::Error) << "a short read failed the record";
        ASSERT_GT(scripted->Shown().size(), messages) << "refused without a word";
        EXPECT_NE(scripted->Shown().back().Text.find("Input/output error"), std::string::npos)
            << scripted->Shown().back().Text;
        EXPECT_TRUE(shown() == before) << "a record that failed changed the view";
      }
      if (HasFailure()) return;
    }
  RecordProperty("TF_HAIR::OpenGalleryRecord", std::to_string(reads) + " reads");
  testsupport::CreditSweptEntry("read", "TF_HAIR::OpenGalleryRecord");
}

}  // namespace
}  // namespace hair::test
