// One call of the C library failing once, placed by its name and file
// through the fault shim (tests/support/faultshim.c): a stat, an access, a
// change of mode or owner, a folder entry's query, a mkdir, a read of a
// disc's tables, a seek inside FFmpeg's muxer. A query that fails is no
// answer: every run either gives what the run without the fault gives, or
// fails naming the system's reason, the files as they were.
//
// Each test runs this program again under the shim when it is not
// (RunSelfUnderShim), that test alone.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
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
  // The new file's mode is set on the temporary file beside it (its owner
  // only where the old file's differs: the process's own file needs no
  // fchown, and another user's is refused by AtomicFileStream's tests).
  for (const char* call : {"fchmod"})
    EachCallFails(call, dir.Path().string() + "/", fresh(0640), save, [&](const TOutcome& o) {
      EXPECT_FALSE(o.Ok) << "saved without the old file's mode";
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
// it was linked): each of them, called as the program calls it (its dynamic
// symbol), fails once when the shim is set to fail the next call of its
// kind on the place, and the caller sees the failing answer and the errno
// the shim gave. A call the program comes to import needs a probe here.
struct TProbeFiles {
  std::string Dir, File, Other, Sub, Link, Fresh;
  int Fd = -1, Fd2 = -1, SubFd = -1;
  FILE* Stream = nullptr;
  DIR* Folder = nullptr;
};

template <class Sig, class... A>
auto CallAs(void* Fn, A... Args) {
  return reinterpret_cast<Sig*>(Fn)(Args...);
}

// One probe: the call made once with plausible arguments on the place;
// true when it gave the call's failing answer.
using TProbe = bool (*)(void* Fn, TProbeFiles& F);

// The queries of a path, and of a descriptor, into an answer of type Buf.
template <class Buf>
bool PathQuery(void* Fn, TProbeFiles& F) {
  static Buf answer;
  return CallAs<int(const char*, Buf*)>(Fn, F.File.c_str(), &answer) == -1;
}
template <class Buf>
bool FdQuery(void* Fn, TProbeFiles& F) {
  static Buf answer;
  return CallAs<int(int, Buf*)>(Fn, F.Fd, &answer) == -1;
}

const std::map<std::string, TProbe>& Probes() {
  using P = TProbeFiles;
  static char buf[256];
  static struct stat st;
  static struct stat64 st64;
  static const std::map<std::string, TProbe> probes = {
      // Opens.
      {"open", [](void* f, P& p) { return CallAs<int(const char*, int, ...)>(f, p.File.c_str(), O_RDONLY) == -1; }},
      {"open64", [](void* f, P& p) { return CallAs<int(const char*, int, ...)>(f, p.File.c_str(), O_RDONLY) == -1; }},
      {"openat",
       [](void* f, P& p) { return CallAs<int(int, const char*, int, ...)>(f, AT_FDCWD, p.File.c_str(), O_RDONLY) == -1; }},
      {"openat64",
       [](void* f, P& p) { return CallAs<int(int, const char*, int, ...)>(f, AT_FDCWD, p.File.c_str(), O_RDONLY) == -1; }},
      {"__open_2", [](void* f, P& p) { return CallAs<int(const char*, int)>(f, p.File.c_str(), O_RDONLY) == -1; }},
      {"__open64_2", [](void* f, P& p) { return CallAs<int(const char*, int)>(f, p.File.c_str(), O_RDONLY) == -1; }},
      {"__openat_2",
       [](void* f, P& p) { return CallAs<int(int, const char*, int)>(f, AT_FDCWD, p.File.c_str(), O_RDONLY) == -1; }},
      {"__openat64_2",
       [](void* f, P& p) { return CallAs<int(int, const char*, int)>(f, AT_FDCWD, p.File.c_str(), O_RDONLY) == -1; }},
      {"creat", [](void* f, P& p) { return CallAs<int(const char*, mode_t)>(f, p.Fresh.c_str(), 0600) == -1; }},
      {"creat64", [](void* f, P& p) { return CallAs<int(const char*, mode_t)>(f, p.Fresh.c_str(), 0600) == -1; }},
      {"mkstemp", [](void* f, P& p) { return CallAs<int(char*)>(f, (p.Fresh + "XXXXXX").data()) == -1; }},
      {"mkstemp64", [](void* f, P& p) { return CallAs<int(char*)>(f, (p.Fresh + "XXXXXX").data()) == -1; }},
      {"mkostemp", [](void* f, P& p) { return CallAs<int(char*, int)>(f, (p.Fresh + "XXXXXX").data(), 0) == -1; }},
      {"mkostemp64", [](void* f, P& p) { return CallAs<int(char*, int)>(f, (p.Fresh + "XXXXXX").data(), 0) == -1; }},
      // Transfers, seeks, flushes, closes, sizes.
      {"read", [](void* f, P& p) { return CallAs<ssize_t(int, void*, size_t)>(f, p.Fd, buf, 4) == -1; }},
      {"__read_chk",
       [](void* f, P& p) { return CallAs<ssize_t(int, void*, size_t, size_t)>(f, p.Fd, buf, 4, sizeof buf) == -1; }},
      {"pread", [](void* f, P& p) { return CallAs<ssize_t(int, void*, size_t, off_t)>(f, p.Fd, buf, 4, 0) == -1; }},
      {"pread64", [](void* f, P& p) { return CallAs<ssize_t(int, void*, size_t, off_t)>(f, p.Fd, buf, 4, 0) == -1; }},
      {"readv",
       [](void* f, P& p) {
         iovec v{buf, 4};
         return CallAs<ssize_t(int, const iovec*, int)>(f, p.Fd, &v, 1) == -1;
       }},
      {"write", [](void* f, P& p) { return CallAs<ssize_t(int, const void*, size_t)>(f, p.Fd, "abcd", 4) == -1; }},
      {"pwrite",
       [](void* f, P& p) { return CallAs<ssize_t(int, const void*, size_t, off_t)>(f, p.Fd, "abcd", 4, 0) == -1; }},
      {"pwrite64",
       [](void* f, P& p) { return CallAs<ssize_t(int, const void*, size_t, off_t)>(f, p.Fd, "abcd", 4, 0) == -1; }},
      {"writev",
       [](void* f, P& p) {
         iovec v{const_cast<char*>("abcd"), 4};
         return CallAs<ssize_t(int, const iovec*, int)>(f, p.Fd, &v, 1) == -1;
       }},
      {"sendfile",
       [](void* f, P& p) { return CallAs<ssize_t(int, int, off_t*, size_t)>(f, p.Fd2, p.Fd, nullptr, 4) == -1; }},
      {"sendfile64",
       [](void* f, P& p) { return CallAs<ssize_t(int, int, off_t*, size_t)>(f, p.Fd2, p.Fd, nullptr, 4) == -1; }},
      {"lseek", [](void* f, P& p) { return CallAs<off_t(int, off_t, int)>(f, p.Fd, 1, SEEK_SET) == -1; }},
      {"lseek64", [](void* f, P& p) { return CallAs<off_t(int, off_t, int)>(f, p.Fd, 1, SEEK_SET) == -1; }},
      {"fsync", [](void* f, P& p) { return CallAs<int(int)>(f, p.Fd) == -1; }},
      {"fdatasync", [](void* f, P& p) { return CallAs<int(int)>(f, p.Fd) == -1; }},
      // (A failing close closes the descriptor all the same.)
      {"close",
       [](void* f, P& p) {
         const int fd = std::exchange(p.Fd, -1);
         return CallAs<int(int)>(f, fd) == -1;
       }},
      {"close_range",
       [](void* f, P& p) {
         const unsigned fd = static_cast<unsigned>(std::exchange(p.Fd, -1));
         return CallAs<int(unsigned, unsigned, int)>(f, fd, fd, 0) == -1;
       }},
      {"ftruncate", [](void* f, P& p) { return CallAs<int(int, off_t)>(f, p.Fd, 1) == -1; }},
      {"ftruncate64", [](void* f, P& p) { return CallAs<int(int, off_t)>(f, p.Fd, 1) == -1; }},
      {"truncate", [](void* f, P& p) { return CallAs<int(const char*, off_t)>(f, p.File.c_str(), 1) == -1; }},
      {"truncate64", [](void* f, P& p) { return CallAs<int(const char*, off_t)>(f, p.File.c_str(), 1) == -1; }},
      {"rename",
       [](void* f, P& p) { return CallAs<int(const char*, const char*)>(f, p.Other.c_str(), p.Fresh.c_str()) == -1; }},
      {"renameat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, int, const char*)>(f, AT_FDCWD, p.Other.c_str(), AT_FDCWD,
                                                                p.Fresh.c_str()) == -1;
       }},
      {"renameat2",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, int, const char*, unsigned)>(f, AT_FDCWD, p.Other.c_str(), AT_FDCWD,
                                                                          p.Fresh.c_str(), 0u) == -1;
       }},
      // Folders.
      {"opendir", [](void* f, P& p) { return CallAs<DIR*(const char*)>(f, p.Sub.c_str()) == nullptr; }},
      {"fdopendir", [](void* f, P& p) { return CallAs<DIR*(int)>(f, p.SubFd) == nullptr; }},
      {"scandir",
       [](void* f, P& p) {
         dirent** list = nullptr;
         return CallAs<int(const char*, dirent***, void*, void*)>(f, p.Sub.c_str(), &list, nullptr, nullptr) == -1;
       }},
      {"scandir64",
       [](void* f, P& p) {
         dirent64** list = nullptr;
         return CallAs<int(const char*, dirent64***, void*, void*)>(f, p.Sub.c_str(), &list, nullptr, nullptr) == -1;
       }},
      {"readdir", [](void* f, P& p) { return CallAs<dirent*(DIR*)>(f, p.Folder) == nullptr; }},
      {"readdir64", [](void* f, P& p) { return CallAs<dirent64*(DIR*)>(f, p.Folder) == nullptr; }},
      // Queries.
      {"stat", &PathQuery<struct stat>},
      {"stat64", &PathQuery<struct stat64>},
      {"lstat", &PathQuery<struct stat>},
      {"lstat64", &PathQuery<struct stat64>},
      {"fstat", &FdQuery<struct stat>},
      {"fstat64", &FdQuery<struct stat64>},
      {"fstatat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, struct stat*, int)>(f, AT_FDCWD, p.File.c_str(), &st, 0) == -1;
       }},
      {"fstatat64",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, struct stat64*, int)>(f, AT_FDCWD, p.File.c_str(), &st64, 0) == -1;
       }},
      {"statx",
       [](void* f, P& p) {
         struct statx sx {};
         return CallAs<int(int, const char*, int, unsigned, struct statx*)>(f, AT_FDCWD, p.File.c_str(), 0,
                                                                            STATX_BASIC_STATS, &sx) == -1;
       }},
      {"__xstat",
       [](void* f, P& p) { return CallAs<int(int, const char*, struct stat*)>(f, 1, p.File.c_str(), &st) == -1; }},
      {"__lxstat",
       [](void* f, P& p) { return CallAs<int(int, const char*, struct stat*)>(f, 1, p.File.c_str(), &st) == -1; }},
      {"__fxstat", [](void* f, P& p) { return CallAs<int(int, int, struct stat*)>(f, 1, p.Fd, &st) == -1; }},
      {"access", [](void* f, P& p) { return CallAs<int(const char*, int)>(f, p.File.c_str(), F_OK) == -1; }},
      {"eaccess", [](void* f, P& p) { return CallAs<int(const char*, int)>(f, p.File.c_str(), F_OK) == -1; }},
      {"euidaccess", [](void* f, P& p) { return CallAs<int(const char*, int)>(f, p.File.c_str(), F_OK) == -1; }},
      {"faccessat",
       [](void* f, P& p) { return CallAs<int(int, const char*, int, int)>(f, AT_FDCWD, p.File.c_str(), F_OK, 0) == -1; }},
      {"statfs", &PathQuery<struct statfs>},
      {"statfs64", &PathQuery<struct statfs64>},
      {"fstatfs", &FdQuery<struct statfs>},
      {"fstatfs64", &FdQuery<struct statfs64>},
      {"statvfs", &PathQuery<struct statvfs>},
      {"statvfs64", &PathQuery<struct statvfs64>},
      {"fstatvfs", &FdQuery<struct statvfs>},
      {"fstatvfs64", &FdQuery<struct statvfs64>},
      // Changes of mode, owner, folders and names.
      {"chmod", [](void* f, P& p) { return CallAs<int(const char*, mode_t)>(f, p.File.c_str(), 0600) == -1; }},
      {"fchmod", [](void* f, P& p) { return CallAs<int(int, mode_t)>(f, p.Fd, 0600) == -1; }},
      {"fchmodat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, mode_t, int)>(f, AT_FDCWD, p.File.c_str(), 0600, 0) == -1;
       }},
      {"chown",
       [](void* f, P& p) { return CallAs<int(const char*, uid_t, gid_t)>(f, p.File.c_str(), getuid(), getgid()) == -1; }},
      {"lchown",
       [](void* f, P& p) { return CallAs<int(const char*, uid_t, gid_t)>(f, p.File.c_str(), getuid(), getgid()) == -1; }},
      {"fchown", [](void* f, P& p) { return CallAs<int(int, uid_t, gid_t)>(f, p.Fd, getuid(), getgid()) == -1; }},
      {"fchownat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, uid_t, gid_t, int)>(f, AT_FDCWD, p.File.c_str(), getuid(), getgid(),
                                                                 0) == -1;
       }},
      {"mkdir", [](void* f, P& p) { return CallAs<int(const char*, mode_t)>(f, p.Fresh.c_str(), 0700) == -1; }},
      {"mkdirat",
       [](void* f, P& p) { return CallAs<int(int, const char*, mode_t)>(f, AT_FDCWD, p.Fresh.c_str(), 0700) == -1; }},
      {"mkdtemp", [](void* f, P& p) { return CallAs<char*(char*)>(f, (p.Fresh + "XXXXXX").data()) == nullptr; }},
      {"rmdir", [](void* f, P& p) { return CallAs<int(const char*)>(f, p.Sub.c_str()) == -1; }},
      {"unlink", [](void* f, P& p) { return CallAs<int(const char*)>(f, p.Other.c_str()) == -1; }},
      {"unlinkat",
       [](void* f, P& p) { return CallAs<int(int, const char*, int)>(f, AT_FDCWD, p.Other.c_str(), 0) == -1; }},
      {"remove", [](void* f, P& p) { return CallAs<int(const char*)>(f, p.Other.c_str()) == -1; }},
      {"link",
       [](void* f, P& p) { return CallAs<int(const char*, const char*)>(f, p.File.c_str(), p.Fresh.c_str()) == -1; }},
      {"linkat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, int, const char*, int)>(f, AT_FDCWD, p.File.c_str(), AT_FDCWD,
                                                                     p.Fresh.c_str(), 0) == -1;
       }},
      {"symlink",
       [](void* f, P& p) { return CallAs<int(const char*, const char*)>(f, p.File.c_str(), p.Fresh.c_str()) == -1; }},
      {"symlinkat",
       [](void* f, P& p) {
         return CallAs<int(const char*, int, const char*)>(f, p.File.c_str(), AT_FDCWD, p.Fresh.c_str()) == -1;
       }},
      // Room, maps, duplicates. (posix_fallocate answers the error itself.)
      {"posix_fallocate",
       [](void* f, P& p) {
         const int r = CallAs<int(int, off_t, off_t)>(f, p.Fd, 0, 8);
         errno = r;
         return r != 0;
       }},
      {"posix_fallocate64",
       [](void* f, P& p) {
         const int r = CallAs<int(int, off_t, off_t)>(f, p.Fd, 0, 8);
         errno = r;
         return r != 0;
       }},
      {"fallocate", [](void* f, P& p) { return CallAs<int(int, int, off_t, off_t)>(f, p.Fd, 0, 0, 8) == -1; }},
      {"fallocate64", [](void* f, P& p) { return CallAs<int(int, int, off_t, off_t)>(f, p.Fd, 0, 0, 8) == -1; }},
      {"mmap",
       [](void* f, P& p) {
         return CallAs<void*(void*, size_t, int, int, int, off_t)>(f, nullptr, 4, PROT_READ, MAP_SHARED, p.Fd, 0) ==
                MAP_FAILED;
       }},
      {"mmap64",
       [](void* f, P& p) {
         return CallAs<void*(void*, size_t, int, int, int, off_t)>(f, nullptr, 4, PROT_READ, MAP_SHARED, p.Fd, 0) ==
                MAP_FAILED;
       }},
      {"dup", [](void* f, P& p) { return CallAs<int(int)>(f, p.Fd) == -1; }},
      {"dup2", [](void* f, P& p) { return CallAs<int(int, int)>(f, p.Fd, p.Fd2) == -1; }},
      {"dup3", [](void* f, P& p) { return CallAs<int(int, int, int)>(f, p.Fd, p.Fd2, O_CLOEXEC) == -1; }},
      {"fcntl", [](void* f, P& p) { return CallAs<int(int, int, ...)>(f, p.Fd, F_DUPFD_CLOEXEC, 0) == -1; }},
      {"fcntl64", [](void* f, P& p) { return CallAs<int(int, int, ...)>(f, p.Fd, F_DUPFD_CLOEXEC, 0) == -1; }},
      // The stdio streams.
      {"fopen", [](void* f, P& p) { return CallAs<FILE*(const char*, const char*)>(f, p.File.c_str(), "r") == nullptr; }},
      {"fopen64",
       [](void* f, P& p) { return CallAs<FILE*(const char*, const char*)>(f, p.File.c_str(), "r") == nullptr; }},
      {"freopen",
       [](void* f, P& p) {
         return CallAs<FILE*(const char*, const char*, FILE*)>(f, p.File.c_str(), "r", p.Stream) == nullptr;
       }},
      {"freopen64",
       [](void* f, P& p) {
         return CallAs<FILE*(const char*, const char*, FILE*)>(f, p.File.c_str(), "r", p.Stream) == nullptr;
       }},
      {"fdopen", [](void* f, P& p) { return CallAs<FILE*(int, const char*)>(f, p.Fd, "r") == nullptr; }},
      {"fread",
       [](void* f, P& p) {
         return CallAs<size_t(void*, size_t, size_t, FILE*)>(f, buf, 1, 4, p.Stream) == 0 && ferror(p.Stream);
       }},
      {"fgets",
       [](void* f, P& p) { return CallAs<char*(char*, int, FILE*)>(f, buf, 8, p.Stream) == nullptr && ferror(p.Stream); }},
      {"fgetc", [](void* f, P& p) { return CallAs<int(FILE*)>(f, p.Stream) == EOF && ferror(p.Stream); }},
      {"getc", [](void* f, P& p) { return CallAs<int(FILE*)>(f, p.Stream) == EOF && ferror(p.Stream); }},
      {"fwrite",
       [](void* f, P& p) {
         return CallAs<size_t(const void*, size_t, size_t, FILE*)>(f, "abcd", 1, 4, p.Stream) == 0 && ferror(p.Stream);
       }},
      {"fputs",
       [](void* f, P& p) { return CallAs<int(const char*, FILE*)>(f, "abcd", p.Stream) == EOF && ferror(p.Stream); }},
      {"fputc", [](void* f, P& p) { return CallAs<int(int, FILE*)>(f, 'a', p.Stream) == EOF && ferror(p.Stream); }},
      {"putc", [](void* f, P& p) { return CallAs<int(int, FILE*)>(f, 'a', p.Stream) == EOF && ferror(p.Stream); }},
      {"fflush", [](void* f, P& p) { return CallAs<int(FILE*)>(f, p.Stream) == EOF && ferror(p.Stream); }},
      // (A failing fclose frees the stream all the same.)
      {"fclose", [](void* f, P& p) { return CallAs<int(FILE*)>(f, std::exchange(p.Stream, nullptr)) == EOF; }},
      {"fseek", [](void* f, P& p) { return CallAs<int(FILE*, long, int)>(f, p.Stream, 1, SEEK_SET) == -1; }},
      {"fseeko", [](void* f, P& p) { return CallAs<int(FILE*, off_t, int)>(f, p.Stream, 1, SEEK_SET) == -1; }},
      {"fseeko64", [](void* f, P& p) { return CallAs<int(FILE*, off_t, int)>(f, p.Stream, 1, SEEK_SET) == -1; }},
      // Links, real names, the current folder (the probe runs in the place), times.
      {"readlink",
       [](void* f, P& p) { return CallAs<ssize_t(const char*, char*, size_t)>(f, p.Link.c_str(), buf, sizeof buf) == -1; }},
      {"readlinkat",
       [](void* f, P& p) {
         return CallAs<ssize_t(int, const char*, char*, size_t)>(f, AT_FDCWD, p.Link.c_str(), buf, sizeof buf) == -1;
       }},
      {"realpath",
       [](void* f, P& p) {
         char out[PATH_MAX];
         return CallAs<char*(const char*, char*)>(f, p.Link.c_str(), out) == nullptr;
       }},
      {"__realpath_chk",
       [](void* f, P& p) {
         char out[PATH_MAX];
         return CallAs<char*(const char*, char*, size_t)>(f, p.Link.c_str(), out, sizeof out) == nullptr;
       }},
      {"canonicalize_file_name",
       [](void* f, P& p) {
         char* out = CallAs<char*(const char*)>(f, p.Link.c_str());
         const int e = errno;
         std::free(out);
         errno = e;
         return out == nullptr;
       }},
      {"getcwd",
       [](void* f, P&) {
         char out[PATH_MAX];
         return CallAs<char*(char*, size_t)>(f, out, sizeof out) == nullptr;
       }},
      {"__getcwd_chk",
       [](void* f, P&) {
         char out[PATH_MAX];
         return CallAs<char*(char*, size_t, size_t)>(f, out, sizeof out, sizeof out) == nullptr;
       }},
      {"get_current_dir_name",
       [](void* f, P&) {
         char* out = CallAs<char*()>(f);
         const int e = errno;
         std::free(out);
         errno = e;
         return out == nullptr;
       }},
      {"utime",
       [](void* f, P& p) { return CallAs<int(const char*, const utimbuf*)>(f, p.File.c_str(), nullptr) == -1; }},
      {"utimes",
       [](void* f, P& p) { return CallAs<int(const char*, const timeval*)>(f, p.File.c_str(), nullptr) == -1; }},
      {"lutimes",
       [](void* f, P& p) { return CallAs<int(const char*, const timeval*)>(f, p.File.c_str(), nullptr) == -1; }},
      {"futimes", [](void* f, P& p) { return CallAs<int(int, const timeval*)>(f, p.Fd, nullptr) == -1; }},
      {"futimesat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, const timeval*)>(f, AT_FDCWD, p.File.c_str(), nullptr) == -1;
       }},
      {"utimensat",
       [](void* f, P& p) {
         return CallAs<int(int, const char*, const timespec*, int)>(f, AT_FDCWD, p.File.c_str(), nullptr, 0) == -1;
       }},
      {"futimens", [](void* f, P& p) { return CallAs<int(int, const timespec*)>(f, p.Fd, nullptr) == -1; }},
  };
  return probes;
}

TEST(ShimReach, EveryImportedFileCallFailsThroughTheShim) {
  if (RunAgainUnderShim()) return;
  std::ifstream list(IE_SHIM_IMPORTS);
  ASSERT_TRUE(list) << IE_SHIM_IMPORTS;
  testsupport::TempDir tmp;
  // The place as the system names it: the current folder is compared with it.
  const std::string dir = fs::canonical(tmp.Path()).string();
  const fs::path home = fs::current_path();
  // A fault the C library gives no file call on its own.
  constexpr int kFault = ENOTRECOVERABLE;
  // The imported calls first, then the other calls a probe is kept for
  // (the shim's calls the program may come to import).
  std::vector<std::string> names;
  for (std::string name; std::getline(list, name);) names.push_back(name);
  const size_t imported = names.size();
  for (const auto& [name, probe] : Probes())
    if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(imported), name) ==
        names.begin() + static_cast<std::ptrdiff_t>(imported))
      names.push_back(name);
  std::vector<std::string> unprobed;
  std::set<std::string> kinds;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string kind = TFaultShim::KindOf(name);
    const auto probe = Probes().find(name);
    if (kind.empty() || probe == Probes().end()) {
      unprobed.push_back(name);
      continue;
    }
    kinds.insert(kind);
    void* const fn = dlsym(RTLD_DEFAULT, name.c_str());
    ASSERT_NE(fn, nullptr);
    // Fresh files, opened on the place (so that the shim knows their
    // descriptors), outside the fault.
    const std::string run = dir + "/" + name;
    TProbeFiles files{run, run + "/file", run + "/other", run + "/sub", run + "/link", run + "/fresh"};
    {
      TFaultShim setup(dir);
      fs::create_directories(files.Sub);
      WriteAll(files.File, "contents");
      WriteAll(files.Other, "other");
      fs::create_symlink(files.File, files.Link);
      files.Fd = ::open(files.File.c_str(), O_RDWR | O_CLOEXEC);
      files.Fd2 = ::open(files.Other.c_str(), O_RDWR | O_CLOEXEC);
      files.SubFd = ::open(files.Sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      files.Stream = std::fopen(files.File.c_str(), "r+");
      files.Folder = ::opendir(run.c_str());
      ASSERT_TRUE(files.Fd >= 0 && files.Fd2 >= 0 && files.SubFd >= 0 && files.Stream && files.Folder);
    }
    if (kind == "getcwd") fs::current_path(run);
    bool failed = false;
    int error = 0;
    long fired = 0, calls = 0;
    {
      TFaultShim fault(dir, kind, 0, "error", kFault);
      errno = 0;
      failed = probe->second(fn, files);
      error = errno;
      fired = TFaultShim::Fired();
      calls = TFaultShim::Calls(kind);
    }
    if (kind == "getcwd") fs::current_path(home);
    EXPECT_TRUE(failed) << name << " answered as if it had worked";
    EXPECT_EQ(error, kFault) << name << ": " << std::strerror(error);
    EXPECT_EQ(fired, 1) << name << ": the shim made " << fired << " faults";
    EXPECT_EQ(calls, 1) << name << ": the shim saw " << calls << " calls of " << kind;
    if (files.Fd >= 0) ::close(files.Fd);
    ::close(files.Fd2);
    ::close(files.SubFd);
    if (files.Stream) std::fclose(files.Stream);
    ::closedir(files.Folder);
  }
  EXPECT_GT(imported, 40u);
  EXPECT_TRUE(unprobed.empty()) << "file calls the shim does not stand in for, or with no probe here: "
                                << ::testing::PrintToString(unprobed);
  std::printf("shim: %zu imported file calls and %zu more of its own in %zu kinds probed\n", imported,
              names.size() - imported, kinds.size());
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
