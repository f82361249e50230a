// One call of the C library failing once, placed by its name and file
// through the fault shim (tests/support/faultshim.c): a stat, an access, a
// change of mode or owner, a folder entry's query, a mkdir, a read of a
// disc's tables, a seek inside FFmpeg's muxer. A query that fails is no
// answer: every run either gives what the run without the fault gives, or
// fails naming the system's reason, the files as they were.
//
// Each test runs this program again under the shim when it is not
// (RunSelfUnderShim), that test alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/gallery.h"
#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/dvdinfo.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/inifiles.h"
#include "platform/core/sysutils.h"
#include "platform/media/media.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/declaredframes.h"
#include "tests/support/externaltools.h"
#include "tests/support/faultshim.h"
#include "tests/support/hair_app_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TFaultShim;
using testsupport::TNamedFault;

const std::string kEIO = plat::SysErrorMessage(EIO);

// Runs the test again under the shim when this process is not under it:
// the caller returns at once then.
bool RunAgainUnderShim() {
  if (TFaultShim::Loaded()) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  EXPECT_EQ(TFaultShim::RunSelfUnderShim(std::string(info->test_suite_name()) + "." + info->name()), 0);
  return true;
}

std::string ReadAll(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& P, const std::string& Bytes) { std::ofstream(P, std::ios::binary) << Bytes; }

mode_t ModeOf(const fs::path& P) {
  struct stat st {};
  EXPECT_EQ(::stat(P.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// What a run gave: success, or the message of what it raised.
struct TOutcome {
  bool Ok = true;
  std::string Error;
};

TOutcome Outcome(const std::function<void()>& Body) {
  TOutcome o;
  try {
    Body();
  } catch (const std::exception& e) {
    o.Ok = false;
    o.Error = e.what();
  }
  return o;
}

// Every call Call makes on Path during Body failing in turn (EIO, once):
// Fresh sets the files up before each run, Check judges each run's
// outcome. Returns the number of calls (at least one is expected).
long EachCallFails(const std::string& Call, const std::string& Path, const std::function<void()>& Fresh,
                   const std::function<TOutcome()>& Body, const std::function<void(const TOutcome&)>& Check) {
  Fresh();
  long calls = 0;
  {
    TNamedFault count(Call, Path, -1, 0);
    const TOutcome clean = Body();
    EXPECT_TRUE(clean.Ok) << clean.Error;
    calls = TNamedFault::Matched();
  }
  EXPECT_GT(calls, 0) << "no " << Call << " of " << Path;
  for (long at = 0; at < calls; ++at) {
    SCOPED_TRACE(Call + " #" + std::to_string(at) + " of " + std::to_string(calls) + " on " + Path);
    Fresh();
    TOutcome o;
    {
      TNamedFault fault(Call, Path, at, EIO);
      o = Body();
      EXPECT_TRUE(TNamedFault::Fired()) << "the fault did not fire";
    }
    Check(o);
  }
  return calls;
}

class QueryFaults : public ::testing::Test {
 protected:
  void SetUp() override { ie::IEInitializeRedarAzIO(); }
  void TearDown() override { ie::IEFinalizeRedarAzIO(); }
  fs::path Path(const char* Name) const { return dir.Path() / Name; }
  testsupport::TempDir dir;
};

// --- Inserts into a file of pages -------------------------------------------

int32_t PagesOf(int32_t FileType, const fs::path& P) {
  plat::TMemoryStream s;
  s.LoadFromFile(P.string());
  s.SetPosition(0);
  return ie::IEFormatCountPages(FileType, &s);
}

// An insert whose stat of the file fails does not take the file for a new
// one: it fails with the reason and the old pages stay.
TEST_F(QueryFaults, AnInsertIntoAFileOfPagesNeverTakesAFailedStatForNoFile) {
  if (RunAgainUnderShim()) return;
  struct TFormat {
    const char* Name;
    int32_t FileType;
    std::function<void(ie::TRedarAzIO&, const std::string&)> Insert;
  };
  const TFormat formats[] = {
      {"pages.tif", ie::ioTIFF, [](ie::TRedarAzIO& io, const std::string& f) { io.InsertToFileTIFF(f); }},
      {"pages.gif", ie::ioGIF, [](ie::TRedarAzIO& io, const std::string& f) { io.InsertToFileGIF(f); }},
      {"pages.dcx", ie::ioDCX, [](ie::TRedarAzIO& io, const std::string& f) { io.InsertToFileDCX(f); }},
  };
  for (const TFormat& f : formats) {
    SCOPED_TRACE(f.Name);
    const fs::path file = Path(f.Name);
    ie::TIEBitmap bmp;
    auto io = ie::TRedarAzIO::CreateFromBitmap(&bmp);
    // Two pages.
    std::string original;
    {
      fs::remove(file);
      for (uint32_t page = 0; page < 2; ++page) {
        bmp.Assign(ie::test::Pattern(24, 16, ie::ie24RGB, 3 + page).get());
        f.Insert(*io, file.string());
      }
      ASSERT_EQ(PagesOf(f.FileType, file), 2);
      original = ReadAll(file);
    }
    bmp.Assign(ie::test::Pattern(24, 16, ie::ie24RGB, 9).get());
    EachCallFails(
        "stat", file.string(), [&] { WriteAll(file, original); },
        [&] {
          return Outcome([&] {
            f.Insert(*io, file.string());
            if (io->Aborting()) throw std::runtime_error("aborted");
          });
        },
        [&](const TOutcome& o) {
          if (o.Ok) {
            EXPECT_EQ(PagesOf(f.FileType, file), 3);
          } else {
            EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
            EXPECT_TRUE(ReadAll(file) == original) << "the old pages are lost";
          }
        });
  }
}

// --- Atomic saves over a file ---------------------------------------------------

// A save over a read-only file is refused whatever query fails on the way;
// one over a private file keeps its mode, or fails with the reason when it
// cannot (a failed fchmod or fchown), the old file as it was; an access
// that fails is reported as what it is, not as a read-only file.
TEST_F(QueryFaults, AnAtomicSaveKeepsTheOldFilesModeOrFailsWithTheReason) {
  if (RunAgainUnderShim()) return;
  const fs::path file = Path("kept.dat");
  const std::string old = "the old bytes";
  const auto fresh = [&](mode_t Mode) {
    return [&, Mode] {
      ::chmod(file.c_str(), 0600);
      WriteAll(file, old);
      ASSERT_EQ(::chmod(file.c_str(), Mode), 0);
    };
  };
  const auto save = [&] { return Outcome([&] { plat::WriteFileAtomic(file.string(), std::string("new bytes")); }); };
  // A read-only file: refused at every failing query, never replaced.
  for (const char* call : {"stat", "lstat", "access"}) {
    SCOPED_TRACE(call);
    fresh(0444)();
    {
      TNamedFault count(call, file.string(), -1, 0);
      EXPECT_FALSE(save().Ok);
    }
    const long calls = TNamedFault::Matched();
    for (long at = 0; at < calls; ++at) {
      fresh(0444)();
      TOutcome o;
      {
        TNamedFault fault(call, file.string(), at, EIO);
        o = save();
      }
      EXPECT_FALSE(o.Ok) << "a read-only file was replaced";
      EXPECT_EQ(ReadAll(file), old);
      EXPECT_EQ(ModeOf(file), 0444u);
    }
  }
  // A private file: the new one is private too, or the save fails.
  for (const char* call : {"stat", "lstat", "access"})
    EachCallFails(call, file.string(), fresh(0600), save, [&](const TOutcome& o) {
      if (o.Ok) {
        EXPECT_EQ(ReadAll(file), "new bytes");
      } else {
        EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
        EXPECT_EQ(o.Error.find("read-only"), std::string::npos) << o.Error;
        EXPECT_EQ(ReadAll(file), old);
      }
      EXPECT_EQ(ModeOf(file), 0600u);
    });
  // The new file's mode and owner are set on the temporary file beside it.
  for (const char* call : {"fchmod", "fchown"})
    EachCallFails(call, dir.Path().string() + "/", fresh(0640), save, [&](const TOutcome& o) {
      EXPECT_FALSE(o.Ok) << "saved without the old file's " << (std::string(call) == "fchmod" ? "mode" : "owner");
      EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
      EXPECT_EQ(ReadAll(file), old);
      EXPECT_EQ(ModeOf(file), 0640u);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
          << "the temporary file stayed";
    });
}

// --- Queries that answer, or raise ------------------------------------------------

// Folder listings: an entry whose query fails fails the listing; it is not
// left out.
TEST_F(QueryFaults, AListingFailsWhenAnEntrysQueryFails) {
  if (RunAgainUnderShim()) return;
  const fs::path folder = Path("listed");
  fs::create_directories(folder / "sub");
  for (const char* name : {"a.jpg", "b.jpg", "c.png"}) WriteAll(folder / name, name);
  const std::vector<std::string> all{"a.jpg", "b.jpg", "c.png", "sub"};
  const auto list = [&] {
    std::vector<std::string> names;
    const TOutcome o = Outcome([&] { names = plat::ListFolderNames(folder.string()); });
    return std::pair{o, names};
  };
  const auto dirContent = [&] {
    std::vector<std::string> names;
    const TOutcome o = Outcome([&] {
      ie::TIEDirContent content(folder.string() + "/*");
      for (std::string n; content.getItem(n, true, true);) names.push_back(n);
    });
    return std::pair{o, names};
  };
  for (const auto& lister : {std::function(list), std::function(dirContent)}) {
    std::pair<TOutcome, std::vector<std::string>> last;
    EachCallFails(
        "stat", folder.string() + "/", [] {},
        [&] {
          last = lister();
          return last.first;
        },
        [&](const TOutcome& o) {
          if (o.Ok) {
            std::vector<std::string> names = last.second;
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, all) << "success without every entry";
          } else {
            EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
          }
        });
  }
}

// The file helpers: a query that fails raises with the reason; a folder
// that cannot be made keeps its reason (errno).
TEST_F(QueryFaults, FileQueriesAnswerOrRaiseAndForceDirectoriesKeepsItsCause) {
  if (RunAgainUnderShim()) return;
  const fs::path file = Path("there.txt");
  WriteAll(file, "x");
  for (const auto& query : std::vector<std::function<bool()>>{
           [&] { return plat::FileExists(file.string()); },
           [&] { return ie::IEFileExists(file.string()); },
           [&] { return plat::RegularFileExists(file.string()); },
           [&] { return plat::FileGetAttr(file.string()) >= 0; },
           [&] { return ie::IEDirectoryExists(file.string()); },
           [&] { return ie::TIETIFFHandler().ReadFile(file.string()) || true; },
       }) {
    TOutcome o;
    {
      TNamedFault fault("stat", file.string(), 0, EIO);
      bool yes = false;
      o = Outcome([&] { yes = query(); });
      if (TNamedFault::Fired() && o.Ok) ADD_FAILURE() << "a failed stat answered " << yes;
    }
    if (!o.Ok) {
      EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
    }
  }
  // A name too long is the platform's exception; a missing file is "no".
  const std::string tooLong = (dir.Path() / std::string(300, 'n')).string() + ".tif";
  EXPECT_THROW(ie::TIETIFFHandler().ReadFile(tooLong), plat::Exception);
  EXPECT_FALSE(ie::TIETIFFHandler().ReadFile(Path("missing.tif").string()));
  EXPECT_FALSE(plat::FileExists(Path("missing.tif").string()));
  EXPECT_FALSE(plat::FileExists((file / "below-a-file").string()));

  // ForceDirectories: a mkdir that fails keeps its errno; a query that
  // fails raises.
  const fs::path deep = Path("a") / "b" / "c";
  {
    TNamedFault fault("mkdir", dir.Path().string() + "/", 1, EIO);
    errno = 0;
    EXPECT_FALSE(plat::ForceDirectories(deep.string()));
    EXPECT_EQ(errno, EIO);
  }
  fs::remove_all(Path("a"));
  EachCallFails(
      "stat", (Path("a") / "b").string() + "/", [&] { fs::remove_all(Path("a")); },
      [&] {
        return Outcome([&] {
          if (!plat::ForceDirectories(deep.string())) throw std::runtime_error(plat::SysErrorMessage(errno));
        });
      },
      [&](const TOutcome& o) {
        if (o.Ok) {
          EXPECT_TRUE(fs::is_directory(deep));
        }
        if (!o.Ok) {
          EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
        }
      });
}

// A settings file whose stat fails is not taken for a missing one: a file
// another writer made meanwhile is read again before a write (not replaced
// by this object's few lines), and one whose stat fails as it is read is a
// file that cannot be read, its reason kept and every write refused.
TEST_F(QueryFaults, SettingsNeverTakeAFailedStatForNoFile) {
  if (RunAgainUnderShim()) return;
  const fs::path file = Path("settings.ini");
  plat::TIniFile ini(file.string());
  WriteAll(file, "[Other]\nKey=theirs\n");
  {
    TNamedFault fault("stat", file.string(), 0, EIO);
    ini.WriteString("Mine", "Key", "1");
    EXPECT_TRUE(TNamedFault::Fired());
  }
  EXPECT_EQ(ReadAll(file), "[Other]\nKey=theirs\n\n[Mine]\nKey=1\n");

  WriteAll(file, "[Other]\nKey=theirs\n");
  {
    TNamedFault fault("stat", file.string(), 0, EIO);
    plat::TIniFile failed(file.string());
    EXPECT_TRUE(TNamedFault::Fired());
    EXPECT_NE(failed.ReadError().find(kEIO), std::string::npos) << failed.ReadError();
    EXPECT_NE(failed.ReadError().find(file.string()), std::string::npos) << failed.ReadError();
    plat::TMemIniFile mem(file.string());  // the fault fired: this one reads
    EXPECT_EQ(mem.ReadString("Other", "Key", ""), "theirs");
  }
  {
    TNamedFault fault("stat", file.string(), 0, EIO);
    plat::TMemIniFile failed(file.string());
    failed.WriteString("Mine", "Key", "1");
    try {
      failed.UpdateFile();
      ADD_FAILURE() << "a file whose stat failed was replaced";
    } catch (const plat::EIniFileException& e) {
      EXPECT_NE(std::string(e.what()).find(kEIO), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadAll(file), "[Other]\nKey=theirs\n");
}

// Links, real names and the current folder: a save through a link whose
// readlink fails writes nothing and gives the reason; a real name or the
// current folder that cannot be had raises with it.
TEST_F(QueryFaults, ALinkARealNameOrTheCurrentFolderThatCannotBeReadGivesTheReason) {
  if (RunAgainUnderShim()) return;
  const fs::path target = Path("target.txt"), link = Path("link.txt");
  WriteAll(target, "old");
  fs::create_symlink(target, link);
  std::vector<std::pair<std::string, std::function<void()>>> cases{
      {"readlink", [&] { plat::WriteFileAtomic(link.string(), std::string("new")); }},
      {"realpath", [&] { (void)plat::QueryRealPath(link.string()); }},
  };
  for (const auto& [call, body] : cases) {
    SCOPED_TRACE(call);
    TOutcome o;
    {
      TNamedFault fault(call, link.string(), 0, EIO);
      o = Outcome(body);
      EXPECT_TRUE(TNamedFault::Fired());
    }
    EXPECT_FALSE(o.Ok);
    EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(target), "old");
  }
  const std::string here = fs::current_path().string() + "/";
  TOutcome o;
  {
    TNamedFault fault("getcwd", here, 0, EIO);
    o = Outcome([] { (void)plat::QueryCurrentFolder(); });
    EXPECT_TRUE(TNamedFault::Fired());
  }
  EXPECT_FALSE(o.Ok);
  EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
}

// Content detection: a stat that fails is the load's reason, not a file
// "of another format than its name says".
TEST_F(QueryFaults, ContentDetectionGivesTheReasonOfAFailedStat) {
  if (RunAgainUnderShim()) return;
  const fs::path file = Path("photo.jpg");
  {
    ie::TIEBitmap bmp;
    bmp.Assign(ie::test::Pattern(24, 16, ie::ie24RGB).get());
    ie::TRedarAzIO::CreateFromBitmap(&bmp)->SaveToFileJpeg(file.string());
  }
  EachCallFails(
      "stat", file.string(), [] {},
      [&] {
        ie::TIEBitmap bmp;
        auto io = ie::TRedarAzIO::CreateFromBitmap(&bmp);
        io->ParamsFromFile(file.string());
        TOutcome o;
        if (io->Aborting() || io->Params().FileType() != ie::ioJPEG) o = {false, io->LoadError()};
        return o;
      },
      [&](const TOutcome& o) {
        if (!o.Ok) {
          EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
        }
      });
  std::string readError;
  {
    TNamedFault fault("stat", file.string(), 0, EIO);
    EXPECT_EQ(ie::IEDetectFileFormat(file.string(), false, readError), ie::ioUnknown);
  }
  EXPECT_NE(readError.find(kEIO), std::string::npos) << readError;
}

// --- Discs and videos ------------------------------------------------------------

std::string BigEndian32(uint32_t V) {
  return std::string{static_cast<char>(V >> 24), static_cast<char>(V >> 16), static_cast<char>(V >> 8),
                     static_cast<char>(V)};
}

// A disc's tables that cannot be read are not empty tables: opening the
// disc raises with the file and the reason.
TEST_F(QueryFaults, ADiscWhoseTablesCannotBeReadIsNotOpened) {
  if (RunAgainUnderShim()) return;
  const fs::path video = Path("disc") / "VIDEO_TS";
  fs::create_directories(video);
  // The video manager: one title, in title set 1 (its table at sector 1).
  std::string vmg(4096, '\0');
  vmg.replace(0, 12, "DVDVIDEO-VMG");
  vmg.replace(0xC4, 4, BigEndian32(1));
  vmg[2048 + 1] = 1;  // one title
  vmg[2048 + 8 + 1] = 1;
  vmg[2048 + 8 + 6] = 1;  // title set 1
  vmg[2048 + 8 + 7] = 1;
  WriteAll(video / "VIDEO_TS.IFO", vmg);
  std::string vts(4096, '\0');
  vts.replace(0, 12, "DVDVIDEO-VTS");
  WriteAll(video / "VTS_01_0.IFO", vts);
  ASSERT_TRUE(ie::TIEDvdInfo::Open(video.string()));
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
    SCOPED_TRACE(name);
    TOutcome o;
    {
      TNamedFault fault("read", (video / name).string(), 0, EIO);
      o = Outcome([&] { ie::TIEDvdInfo::Open(video.string()); });
      EXPECT_TRUE(TNamedFault::Fired());
    }
    EXPECT_FALSE(o.Ok) << "a disc whose " << name << " cannot be read was opened";
    EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
    EXPECT_NE(o.Error.find(name), std::string::npos) << o.Error;
  }
}

// A video file is opened by the platform's rule alone: FFmpeg opens no
// file by name, not even for the second look at a small file's headers.
// And a file whose size cannot be told is not played without the bound
// its size sets.
TEST_F(QueryFaults, VideoFilesAreOpenedOnlyThroughThePlatform) {
  if (RunAgainUnderShim()) return;
  const fs::path file = Path("declared.m4v");
  WriteAll(file, testsupport::Mpeg4Declaring(8190, 8190));
  {
    TNamedFault count("open", file.string(), -1, 0);
    plat::TMediaReader reader;
    EXPECT_FALSE(reader.Open(file.string()));
    // The platform's two opens of the reader (FFmpeg's own made a third).
    EXPECT_EQ(TNamedFault::Matched(), 2) << "the file was opened by name outside the platform";
  }
  {
    TNamedFault count("open", file.string(), -1, 0);
    ie::TIEDirectShow ds;
    ds.SetFileInput(file.string());
    ds.Connect();
    // The platform's one open of its video source (FFmpeg's own made a second).
    EXPECT_EQ(TNamedFault::Matched(), 1) << "the file was opened by name outside the platform";
  }
  const fs::path clip = Path("clip.avi");
  {
    ie::TIEBitmap bmp;
    bmp.Assign(ie::test::Pattern(32, 16, ie::ie24RGB).get());
    auto io = ie::TRedarAzIO::CreateFromBitmap(&bmp);
    io->Params().SetWidth(32);
    io->Params().SetHeight(16);
    ASSERT_EQ(io->CreateAVIFile(clip.string(), 5, "DIB "), ie::ieaviOK);
    for (int frame = 0; frame < 3; ++frame) io->SaveToAVI();
    io->CloseAVIFile();
  }
  {
    TNamedFault fault("stat", clip.string(), 0, EIO);
    ie::TIEDirectShow ds;
    ds.SetFileInput(clip.string());
    ds.Connect();
    EXPECT_NE(ds.LastError().find(kEIO), std::string::npos) << "played without its size: " << ds.LastError();
  }
}

// A seek that fails inside FFmpeg's muxer is no success: the clip is not
// committed (a corrupt file with the sizes at the wrong place), the call
// fails with the reason and the old file stays.
TEST_F(QueryFaults, AnAviWhoseSeekFailsInsideTheMuxerIsNotCommitted) {
  if (RunAgainUnderShim()) return;
  const fs::path clip = Path("clip.avi");
  const auto write = [&] {
    return Outcome([&] {
      ie::TIEBitmap bmp;
      bmp.Assign(ie::test::Pattern(32, 16, ie::ie24RGB).get());
      auto io = ie::TRedarAzIO::CreateFromBitmap(&bmp);
      io->Params().SetWidth(32);
      io->Params().SetHeight(16);
      if (io->CreateAVIFile(clip.string(), 5, "DIB ") != ie::ieaviOK) throw std::runtime_error("refused");
      for (uint32_t frame = 0; frame < 3; ++frame) {
        bmp.Assign(ie::test::Pattern(32, 16, ie::ie24RGB, 11 + frame).get());
        io->SaveToAVI();
      }
      io->CloseAVIFile();
      if (io->Aborting()) throw std::runtime_error("aborted");
    });
  };
  ASSERT_TRUE(write().Ok);
  const std::string reference = ReadAll(clip);
  const long calls = EachCallFails(
      "lseek", dir.Path().string() + "/", [&] { WriteAll(clip, "the old clip"); }, write,
      [&](const TOutcome& o) {
        if (o.Ok) {
          EXPECT_TRUE(ReadAll(clip) == reference) << "a clip other than the one written was committed";
        } else {
          EXPECT_NE(o.Error.find(kEIO), std::string::npos) << o.Error;
          EXPECT_EQ(ReadAll(clip), "the old clip");
        }
      });
  EXPECT_GE(calls, 2);
}

// The shim stands in for every file call this program imports (listed when
// it was linked): a call the program comes to import joins the sweeps by
// its kind, or fails here.
TEST(ShimReach, EveryImportedFileCallIsFailedByTheShim) {
  if (RunAgainUnderShim()) return;
  std::ifstream list(IE_SHIM_IMPORTS);
  ASSERT_TRUE(list) << IE_SHIM_IMPORTS;
  std::vector<std::string> missing;
  std::set<std::string> kinds;
  int imported = 0;
  for (std::string name; std::getline(list, name);) {
    ++imported;
    const std::string kind = TFaultShim::KindOf(name);
    if (kind.empty())
      missing.push_back(name);
    else
      kinds.insert(kind);
  }
  EXPECT_GT(imported, 40);
  EXPECT_TRUE(missing.empty()) << "imported file calls the shim does not fail: " << ::testing::PrintToString(missing);
  std::printf("shim: %d imported file calls in %zu kinds\n", imported, kinds.size());
}

}  // namespace

namespace hair::test {
namespace {

// The program's gallery: a record whose layers file cannot be asked about
// is not opened as a picture without layers (saved again, it would lose
// them); the view stays as it was and the message gives the reason.
class GalleryFaults : public HairAppFixedClock {
};

TEST_F(GalleryFaults, ARecordWhoseLayersFileCannotBeAskedAboutIsNotOpenedFlat) {
  if (RunAgainUnderShim()) return;
  ReadyWithFlatStyle(QColor(100, 100, 100));
  fs::create_directories(root / "Gallery");
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  main->BT_GALLERYClick(main.get());
  const fs::path png = root / "Gallery" / "Ana" / "1700000000.png";
  const fs::path lyr = root / "Gallery" / "Ana" / "1700000000.lyr";
  ASSERT_TRUE(fs::exists(lyr));
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ie::TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  scripted->ExpectMessage(plat::mrOk, kEIO);
  {
    TNamedFault fault("stat", fs::weakly_canonical(lyr).string(), 0, EIO);
    EXPECT_FALSE(main->OpenGalleryRecord(png.string()));
    EXPECT_TRUE(TNamedFault::Fired());
  }
  EXPECT_EQ(scripted->Pending(), 0u);
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_TRUE(SamePixels(main->Image1->Layer(0)->Bitmap(), &before));
  // And without the fault, the record opens with its layers.
  ASSERT_TRUE(main->OpenGalleryRecord(png.string()));
  EXPECT_EQ(main->Image1->LayersCount(), 2);
}

}  // namespace
}  // namespace hair::test
