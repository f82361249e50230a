// The allocation sweep: entries that load, save and edit pictures run again
// and again with one allocation failing, the N-th of the entry's thread
// (support/allocfaults.h: operator new raises, the C allocators answer
// null), for every N (CI: the first and last ones and a fixed part between;
// IE_FULL_SWEEPS=1: every N), and once more counting only allocations of at
// least 64 KiB (the large buffers, each of them failed).
//
// Each run either succeeds with exactly what the run without a fault gave,
// or fails with the cause "out of memory" (never damaged data, an unknown
// format, an empty error or a raw std::bad_alloc); a failed run leaves the
// files of its folder as they were (no temporary file, no half-written
// target), no descriptor open, and a failed operation leaves the picture
// and its undo as they were. The sanitizers watch for the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iostreams.h"
#include "imaging/processing/proc.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/isolation.h"
#include "platform/core/lazylib.h"
#include "platform/core/streams.h"
#include "tests/support/allocfaults.h"
#include "tests/support/externaltools.h"
#include "tests/support/sweepsize.h"
#include "tests/support/temporaryfolder.h"

using namespace ie;
using testsupport::TAllocCount;
using testsupport::TAllocFaults;
using testsupport::TAllocFaultsPaused;

namespace {

namespace fs = std::filesystem;

// --- What a run gives ---------------------------------------------------------

// A run's answer: what it made (Ok), or why it failed; Harm names what a
// failed run changed that it had to leave alone.
struct TOutcome {
  bool Ok = false;
  std::string Text;
  std::string Harm;
};

TOutcome Ok(const std::string& Text) { return {true, Text, ""}; }
TOutcome Failed(const std::string& Why) { return {false, Why, ""}; }

uint64_t Fnv(const void* Data, size_t Size, uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const uint8_t*>(Data);
  for (size_t i = 0; i < Size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Size, format and every pixel's bytes (the alpha channel's too).
std::string Digest(TIEBitmap& B) {
  if (B.IsEmpty()) return "empty";
  uint64_t h = Fnv(nullptr, 0);
  const auto rows = [&](TIEBitmap& b) {
    const auto n = static_cast<size_t>((int64_t{b.Width()} * b.BitCount() + 7) / 8);
    for (int32_t y = 0; y < b.Height(); ++y) h = Fnv(b.GetScanLine(y), n, h);
  };
  rows(B);
  if (B.HasAlphaChannel()) rows(*B.AlphaChannel());
  return std::to_string(B.Width()) + "x" + std::to_string(B.Height()) + "/" + std::to_string(B.PixelFormat()) + "/" +
         std::to_string(h);
}

std::string FileBytes(const fs::path& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Every file of the folder with a digest of its bytes.
std::map<std::string, uint64_t> FolderState(const fs::path& Dir) {
  std::map<std::string, uint64_t> out;
  for (const auto& e : fs::directory_iterator(Dir)) {
    const std::string b = FileBytes(e.path());
    out[e.path().filename().string()] = Fnv(b.data(), b.size());
  }
  return out;
}

std::string Describe(const std::map<std::string, uint64_t>& State) {
  std::string s;
  for (const auto& [name, h] : State) s += name + "(" + std::to_string(h) + ") ";
  return s;
}

int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

bool SaysOutOfMemory(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char c) { return std::tolower(c); });
  return Text.find("out of memory") != std::string::npos || Text.find("not enough memory") != std::string::npos;
}

// Runs Body and turns what it raises into a failed outcome (a raw
// std::bad_alloc marked as such: no entry may let one out).
TOutcome Caught(const std::function<TOutcome()>& Body) {
  try {
    return Body();
  } catch (const std::bad_alloc& e) {
    return Failed(std::string("raw std::bad_alloc: ") + e.what());
  } catch (const std::exception& e) {
    return Failed(e.what());
  }
}

// A small picture with a pattern.
void Picture(TIEBitmap& B, int32_t Seed, int32_t W = 40, int32_t H = 30) {
  B.Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 19 + Seed * 7), uint8_t(y * 23 + Seed), uint8_t((x ^ y) * 11)});
}

// --- The sweep ------------------------------------------------------------------

struct TFigures {
  int64_t Entries = 0, Positions = 0, Runs = 0, Succeeded = 0, FailedCleanly = 0, Faulty = 0, Known = 0;
};

// Faults this sweep found that are not mended yet, each with its reason:
// they are printed, not failed. An entry whose name begins with Entry and
// a fault that holds What.
struct TKnownFault {
  const char* Entry;
  const char* What;
  const char* Why;
};
// None at present: an entry that fails is a fault to mend, not to list.
const std::vector<TKnownFault> kKnownFaults = {};

const TKnownFault* Known(const std::string& Entry, const std::string& Fault) {
  for (const TKnownFault& k : kKnownFaults)
    if (Entry.rfind(k.Entry, 0) == 0 && Fault.find(k.What) != std::string::npos) return &k;
  return nullptr;
}

TFigures& Totals() {
  static TFigures f;
  return f;
}

// An entry: Run does the work in Dir (after Prepare put the entry's files
// there) and answers what it made; the files of Dir are part of the answer.
struct TEntry {
  std::string Name;
  std::function<void(const fs::path& Dir)> Prepare;
  std::function<TOutcome(const fs::path& Dir)> Run;
  // A class of the platform's core, whose documented raise for memory is
  // std::bad_alloc itself (the components' entries turn it into their own
  // error).
  bool Platform = false;
};

// The positions the sweep fails of an entry that makes Count allocations.
bool Takes(const std::string& Name, int64_t At, int64_t Count) {
  const int64_t stride = testsupport::SweepStride(Count, 1, 16);
  return testsupport::SweepPosition(At, Count, stride, static_cast<int64_t>(testsupport::SweepOffset(Name.c_str())));
}

void Sweep(const TEntry& E, size_t MinSize) {
  SCOPED_TRACE(E.Name + (MinSize > 1 ? " (allocations of 64 KiB and more)" : ""));
  testsupport::TempDir dir;
  const fs::path d = dir.Path();
  // The temporary files of pictures and undo snapshots are made there too:
  // one left behind is seen.
  const std::string savedTemp = IETemporaryPath;
  IETemporaryPath = d.string() + "/";
  struct TBack {
    const std::string& Saved;
    ~TBack() { IETemporaryPath = Saved; }
  } back{savedTemp};
  // A first run fills what the library keeps once made (tables, caches),
  // so that the counted run makes only the allocations every run makes.
  E.Prepare(d);
  (void)Caught([&] { return E.Run(d); });
  for (const auto& f : fs::directory_iterator(d)) fs::remove_all(f.path());
  // The run without a fault: what every run that succeeds must give.
  E.Prepare(d);
  TOutcome clean;
  TAllocCount count;
  {
    TAllocFaults counting(-1, MinSize);
    clean = Caught([&] { return E.Run(d); });
    count = counting.End();
  }
  ASSERT_TRUE(clean.Ok) << clean.Text;
  const auto cleanFolder = FolderState(d);
  ++Totals().Entries;
  for (int64_t at = 0; at < count.Counted; ++at) {
    if (!Takes(E.Name, at, count.Counted)) continue;
    SCOPED_TRACE("allocation " + std::to_string(at) + " of " + std::to_string(count.Counted) + " fails");
    for (const auto& f : fs::directory_iterator(d)) fs::remove_all(f.path());
    E.Prepare(d);
    const auto before = FolderState(d);
    const int fds = OpenDescriptors();
    TOutcome got;
    TAllocCount c;
    {
      TAllocFaults failing(at, MinSize);
      got = Caught([&] { return E.Run(d); });
      c = failing.End();
      if (E.Platform && got.Text.rfind("raw std::bad_alloc", 0) == 0) got.Text = "std::bad_alloc: out of memory";
    }
    ++Totals().Runs;
    // A run whose allocations took another path before the chosen one (the
    // pool's threads, a cache) never met it: no position of this run.
    if (!c.Failed) continue;
    ++Totals().Positions;
    const auto after = FolderState(d);
    std::string fault;
    if (got.Ok) {
      ++Totals().Succeeded;
      if (got.Text != clean.Text) fault += "a success unlike the clean run: " + got.Text + " for " + clean.Text + "; ";
      if (after != cleanFolder) fault += "a success whose folder is unlike the clean run's: " + Describe(after) + "; ";
    } else {
      if (!SaysOutOfMemory(got.Text)) fault += "the cause: " + got.Text + "; ";
      if (!got.Harm.empty()) fault += got.Harm;
      if (after != before) fault += "a failed run changed its folder: " + Describe(after) + "; ";
    }
    if (OpenDescriptors() != fds) fault += "a descriptor was left open; ";
    if (fault.empty()) {
      if (!got.Ok) ++Totals().FailedCleanly;
      continue;
    }
    ++Totals().Faulty;
    if (const TKnownFault* k = Known(E.Name, fault)) {
      ++Totals().Known;
      std::printf("known fault (%s): %s at allocation %lld: %s\n", k->Why, E.Name.c_str(), static_cast<long long>(at),
                  fault.c_str());
      continue;
    }
    ADD_FAILURE() << fault;
  }
}

// --- The entries -------------------------------------------------------------------

// A picture file made by the library's writer for Ext (once) in Dir.
void WriteFixture(const fs::path& Dir, const std::string& Name, int32_t Seed) {
  static std::map<std::string, std::string> made;
  const std::string key = Name + "/" + std::to_string(Seed);
  if (!made.count(key)) {
    testsupport::TempDir tmp;
    TIEBitmap b;
    Picture(b, Seed);
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    const fs::path p = tmp.Path() / Name;
    io->SaveToFile(p.string());
    made[key] = FileBytes(p);
  }
  std::ofstream(Dir / Name, std::ios::binary) << made[key];
}

TOutcome LoadOutcome(TRedarAzIO& IO, TIEBitmap& Image) {
  const TAllocFaultsPaused paused;  // the test's own look
  if (IO.Aborting()) return Failed("aborting: " + IO.LoadError());
  if (!IO.LoadError().empty()) return Failed("an error without Aborting: " + IO.LoadError());
  return Ok(Digest(Image));
}

const char* const kFormats[] = {"pic.bmp", "pic.png", "pic.jpg", "pic.tif", "pic.gif", "pic.pcx", "pic.tga", "pic.ppm"};

std::vector<TEntry> LoadEntries() {
  std::vector<TEntry> out;
  for (const std::string name : kFormats) {
    const auto prepare = [name](const fs::path& Dir) { WriteFixture(Dir, name, 1); };
    // The component and the caller's stream are the test's: made and freed
    // with the counting paused, so the failures fall into the load.
    out.push_back({"LoadFromFile " + name, prepare, [name](const fs::path& Dir) {
                     std::unique_ptr<TIEBitmap> image;
                     std::unique_ptr<TRedarAzIO> io;
                     std::string path;
                     {
                       const TAllocFaultsPaused paused;
                       image = std::make_unique<TIEBitmap>();
                       io = TRedarAzIO::CreateFromBitmap(image.get());
                       path = (Dir / name).string();
                     }
                     io->LoadFromFile(path);
                     const TAllocFaultsPaused paused;
                     return LoadOutcome(*io, *image);
                   }});
    out.push_back({"LoadFromStream " + name, prepare, [name](const fs::path& Dir) {
                     std::unique_ptr<TIEBitmap> image;
                     std::unique_ptr<TRedarAzIO> io;
                     std::unique_ptr<plat::TFileStream> s;
                     {
                       const TAllocFaultsPaused paused;
                       image = std::make_unique<TIEBitmap>();
                       io = TRedarAzIO::CreateFromBitmap(image.get());
                       s = std::make_unique<plat::TFileStream>((Dir / name).string(), plat::fmOpenRead);
                     }
                     io->LoadFromStream(s.get());
                     const TAllocFaultsPaused paused;
                     s.reset();
                     return LoadOutcome(*io, *image);
                   }});
  }
  return out;
}

std::vector<TEntry> SaveEntries() {
  std::vector<TEntry> out;
  for (const std::string name : {"pic.bmp", "pic.png", "pic.jpg", "pic.tif", "pic.gif"}) {
    out.push_back({"SaveToFile " + name + " over an older file",
                   [name](const fs::path& Dir) { WriteFixture(Dir, name, 2); },
                   [name](const fs::path& Dir) {
                     std::unique_ptr<TIEBitmap> b;
                     std::unique_ptr<TRedarAzIO> io;
                     std::string path;
                     {
                       const TAllocFaultsPaused paused;  // the picture and the component are the test's
                       b = std::make_unique<TIEBitmap>();
                       Picture(*b, 1);
                       io = TRedarAzIO::CreateFromBitmap(b.get());
                       path = (Dir / name).string();
                     }
                     io->SaveToFile(path);
                     const TAllocFaultsPaused paused;
                     if (io->Aborting()) return Failed("aborting");
                     return Ok("saved");
                   }});
  }
  out.push_back({"WriteFileAtomic over an older file",
                 [](const fs::path& Dir) { std::ofstream(Dir / "data.bin", std::ios::binary) << "old bytes"; },
                 [](const fs::path& Dir) {
                   const std::string data(100000, 'n');
                   plat::WriteFileAtomic((Dir / "data.bin").string(), data.data(), static_cast<int64_t>(data.size()));
                   return Ok("written");
                 },
                 true});
  out.push_back({"TFileStream and TIEWideFileStream reading a file",
                 [](const fs::path& Dir) { std::ofstream(Dir / "data.bin", std::ios::binary) << "some bytes"; },
                 [](const fs::path& Dir) {
                   std::string got(10, ' ');
                   plat::TFileStream a((Dir / "data.bin").string(), plat::fmOpenRead);
                   a.ReadBuffer(got.data(), 10);
                   TIEWideFileStream b((Dir / "data.bin").string(), plat::fmOpenRead);
                   b.ReadBuffer(got.data(), 10);
                   return Ok(got);
                 },
                 true});
  return out;
}

// An operation with undo on a fresh picture: the picture and the undo count
// it leaves; a failed one must leave both as they were.
TEntry Operation(const std::string& Name, const std::function<void(TRedarAzProc&)>& Op) {
  return {Name, [](const fs::path&) {},
          [Op](const fs::path&) {
            std::unique_ptr<TIEBitmap> picture;
            std::unique_ptr<TRedarAzProc> proc;
            std::string original;
            {
              const TAllocFaultsPaused paused;
              picture = std::make_unique<TIEBitmap>();
              Picture(*picture, 3);
              original = Digest(*picture);
              proc = TRedarAzProc::CreateFromBitmap(picture.get());
              proc->SetAutoUndo(true);
              proc->SetUndoLimit(4);
            }
            TOutcome out = Caught([&] {
              Op(*proc);
              return Ok("");
            });
            const TAllocFaultsPaused paused;
            TIEBitmap& b = *picture;
            const std::string now = Digest(b);
            if (out.Ok) return Ok(now + " undo " + std::to_string(proc->UndoCount()));
            if (now != original) out.Harm += "the picture changed; ";
            if (proc->UndoCount() != 0) out.Harm += "an undo step was kept; ";
            return out;
          }};
}

std::vector<TEntry> OperationEntries() {
  return {
      Operation("Rotate", [](TRedarAzProc& P) { P.Rotate(30); }),
      Operation("Resample", [](TRedarAzProc& P) { P.Resample(30, 20, rfTriangle); }),
      Operation("Blur", [](TRedarAzProc& P) { P.Blur(2); }),
      Operation("ConvertToGray", [](TRedarAzProc& P) { P.ConvertToGray(); }),
      Operation("ConvertTo 16 colours", [](TRedarAzProc& P) { P.ConvertTo(16); }),
      Operation("Convolve", [](TRedarAzProc& P) {
        const double k[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
        P.Convolve(k, 3, 3, 1);
      }),
      Operation("Negative", [](TRedarAzProc& P) { P.Negative(); }),
      Operation("Flip", [](TRedarAzProc& P) { P.Flip(fdHorizontal); }),
  };
}

void SweepAll(const std::vector<TEntry>& Entries) {
  for (const TEntry& e : Entries) {
    Sweep(e, 1);
    Sweep(e, 64 * 1024);
  }
}

}  // namespace

// The hooks fail what they are asked to: the chosen allocation of each
// kind, once, and count the others.
TEST(AllocFaults, TheChosenAllocationFailsOnce) {
  const struct {
    const char* What;
    bool (*Allocates)();  // false when the allocation failed
  } kinds[] = {
      {"operator new", [] {
         try {
           delete new int(1);
           return true;
         } catch (const std::bad_alloc&) {
           return false;
         }
       }},
      {"operator new[] (nothrow)", [] {
         int* p = new (std::nothrow) int[100];
         delete[] p;
         return p != nullptr;
       }},
      {"malloc", [] {
         void* volatile p = std::malloc(100);
         std::free(p);
         return p != nullptr;
       }},
      {"calloc", [] {
         void* volatile p = std::calloc(10, 10);
         std::free(p);
         return p != nullptr;
       }},
      {"realloc", [] {
         void* volatile p = std::realloc(nullptr, 100);
         std::free(p);
         return p != nullptr;
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.What);
    TAllocFaults failing(1);
    const bool first = k.Allocates(), second = k.Allocates(), third = k.Allocates();
    const TAllocCount c = failing.End();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(third);
    // (A raised std::bad_alloc takes an allocation of its own.)
    EXPECT_GE(c.Counted, 3);
    EXPECT_TRUE(c.Failed);
  }
}

// --- Single faults, each at its cause ---------------------------------------------

// A picture moved to a file (as an undo snapshot is) whose move meets a
// failed allocation stays whole where it was; one moved keeps its pixels.
TEST(AllocFaults, APictureMovedToAFileKeepsItsPixelsWhateverAllocationFails) {
  testsupport::TTemporaryFolder temp;
  TIEBitmap model;
  Picture(model, 5);
  const std::string want = Digest(model);
  int64_t failed = 0;
  for (int64_t at = 0;; ++at) {
    SCOPED_TRACE("allocation " + std::to_string(at));
    TIEBitmap b;
    Picture(b, 5);
    ASSERT_EQ(b.Location(), ieMemory);
    b.SetMinFileSize(0);
    TAllocFaults failing(at);
    try {
      b.SetLocation(ieFile);
    } catch (const std::exception& e) {
      EXPECT_TRUE(SaysOutOfMemory(plat::ExceptionText(e))) << e.what();
    }
    const TAllocCount c = failing.End();
    EXPECT_EQ(Digest(b), want);
    if (!c.Failed) {
      EXPECT_EQ(b.Location(), ieFile);
      break;
    }
    ++failed;
  }
  EXPECT_GT(failed, 0);
}

// An optional library whose load fails for want of memory (the system's
// loader cannot have its blocks: every allocation of 512 bytes or more
// fails while it loads, the loader's messages still can be made) is tried
// again by the next use; a missing one stays remembered.
TEST(AllocFaults, AnOptionalLibraryThatFailedForMemoryLoadsLater) {
  struct TApi {
    void* Open = nullptr;
  };
  const auto fill = [](plat::TLazyLibrary& Lib, TApi& Api) { Api.Open = Lib.Symbol("dvdnav_open"); };
  // A library this program never loads otherwise.
  plat::TLazyApi<TApi> api("libdvdnav", {"libdvdnav.so.4"}, fill);
  {
    TAllocFaults shortOfMemory(0, 512, true);
    EXPECT_EQ(api.TryGet(), nullptr);
    EXPECT_TRUE(shortOfMemory.End().Failed);
  }
  EXPECT_NE(api.TryGet(), nullptr) << api.Error();
  plat::TLazyApi<TApi> missing("nothing", {"libie-no-such-name.so.1"}, fill);
  EXPECT_EQ(missing.TryGet(), nullptr);
  EXPECT_EQ(missing.TryGet(), nullptr);
}

// --- The sweeps ---------------------------------------------------------------------

class AllocSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

TEST_F(AllocSweep, Loads) { SweepAll(LoadEntries()); }
TEST_F(AllocSweep, SavesOverAnOlderFile) { SweepAll(SaveEntries()); }
TEST_F(AllocSweep, OperationsWithUndo) { SweepAll(OperationEntries()); }

TEST_F(AllocSweep, Figures) {
  const TFigures& t = Totals();
  std::printf("allocation sweep: %lld entry sweeps, %lld runs, %lld positions failed, %lld succeeded as the clean run, "
              "%lld failed cleanly, %lld faulty (%lld of them known)\n",
              static_cast<long long>(t.Entries), static_cast<long long>(t.Runs), static_cast<long long>(t.Positions),
              static_cast<long long>(t.Succeeded), static_cast<long long>(t.FailedCleanly),
              static_cast<long long>(t.Faulty), static_cast<long long>(t.Known));
}
