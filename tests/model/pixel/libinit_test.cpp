#include "imaging/model/libinit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/model/messages.h"
#include "platform/core/system.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {
namespace {

// Replaces every unit's steps with stand-ins that record their calls (and
// still run the real steps this library registers), and puts the real ones
// back afterwards.
class LibraryInit : public ::testing::Test {
 protected:
  // A use left over from elsewhere would make registrations take effect at once, so the count has
  // to be 0 before anything is saved.
  void SetUp() override {
    ASSERT_EQ(IELibraryInitCount(), 0);
    for (int u = 0; u < IELibraryUnitCount; ++u) saved_[u] = IEGetLibraryUnit(TIELibraryUnit(u));
  }
  void TearDown() override {
    while (IELibraryInitCount() > 0) IELibraryFinalize();
    for (int u = 0; u < IELibraryUnitCount; ++u)
      IERegisterLibraryUnit(TIELibraryUnit(u), saved_[u].Startup, saved_[u].Shutdown);
  }

  // The saved steps are captured by value, and either may be empty, hence the checks. The log uses
  // the unit's value plus one, so the first unit gives "start 1". The entry is written before the
  // real step runs, so it is there even if that step throws.
  void RegisterStandIn(TIELibraryUnit u) {
    const TIELibraryUnitSteps real = saved_[u];
    IERegisterLibraryUnit(
        u,
        [this, u, real] {
          log_.push_back("start " + std::to_string(u + 1));
          if (real.Startup) real.Startup();
        },
        [this, u, real] {
          log_.push_back("stop " + std::to_string(u + 1));
          if (real.Shutdown) real.Shutdown();
        });
  }
  // Registers the units out of numeric order: unit 12, the vision plug-in, comes second and unit
  // 4, ieuJ2000, sixth. A sequence that followed registration would therefore show in the log.
  void RegisterAllShuffled() {
    const TIELibraryUnit shuffled[IELibraryUnitCount] = {
        ieuViews,        ieuVisionPlugin, ieuUtilities, ieuGDIPlus,           ieuTextMemo,    ieuJ2000,
        ieuPresetImages, ieuProcessing,   ieuCCITT,     ieuSharedDefinitions, ieuInputOutput, ieuVectorObjects};
    for (TIELibraryUnit u : shuffled) RegisterStandIn(u);
  }
  // Matches whole entries, so counting "start 1" does not pick up "start 10".
  int Count(const std::string& entry) const { return int(std::count(log_.begin(), log_.end(), entry)); }

  std::vector<std::string> log_;
  // Indexed by the unit's enum value.
  TIELibraryUnitSteps saved_[IELibraryUnitCount];
};

TEST_F(LibraryInit, StepsRunInTheFixedOrdersWhateverTheRegistrationOrder) {
  RegisterAllShuffled();
  IELibraryInitialize();
  const std::vector<std::string> startups = {"start 1", "start 2", "start 3", "start 4",  "start 5",  "start 6",
                                             "start 7", "start 8", "start 9", "start 10", "start 11", "start 12"};
  EXPECT_EQ(log_, startups);
  log_.clear();
  IELibraryFinalize();
  // Not the mirror of the start-up: the vision plug-in goes last.
  const std::vector<std::string> shutdowns = {"stop 11", "stop 10", "stop 9", "stop 8", "stop 7", "stop 6",
                                              "stop 5",  "stop 4",  "stop 3", "stop 2", "stop 1", "stop 12"};
  EXPECT_EQ(log_, shutdowns);
}

TEST_F(LibraryInit, CountsItsUses) {
  // The use count goes 0, 1, 2, 1, 0 and stays at 0 on the surplus finalize. The log is not
  // cleared in between, so the counts after the second cycle are totals of 2.
  RegisterAllShuffled();
  IELibraryFinalize();  // without an initialize: nothing
  EXPECT_TRUE(log_.empty());

  IELibraryInitialize();
  IELibraryInitialize();
  EXPECT_EQ(IELibraryInitCount(), 2);
  EXPECT_EQ(Count("start 1"), 1);
  IELibraryFinalize();  // one use is left: the library stays up
  EXPECT_EQ(Count("stop 1"), 0);
  IELibraryFinalize();
  EXPECT_EQ(Count("stop 1"), 1);
  IELibraryFinalize();  // one too many: nothing
  EXPECT_EQ(Count("stop 1"), 1);
  EXPECT_EQ(IELibraryInitCount(), 0);

  // A new cycle runs every start-up again.
  IELibraryInitialize();
  EXPECT_EQ(Count("start 1"), 2);
  EXPECT_EQ(Count("start 12"), 2);
  IELibraryFinalize();
  EXPECT_EQ(Count("stop 12"), 2);
}

// Unit 4 throws, so units 1 to 3 have started but no use is counted, and the finalize that follows
// runs no shutdown. The retry begins at unit 1 again, which gives "start 1" twice but "start 12"
// once.
TEST_F(LibraryInit, FailingStartupIsNotCounted) {
  RegisterAllShuffled();
  bool fail = true;
  IERegisterLibraryUnit(
      ieuJ2000,
      [&] {
        log_.push_back("start 4");
        if (fail) throw std::runtime_error("codec library missing");
      },
      nullptr);
  EXPECT_THROW(IELibraryInitialize(), std::runtime_error);
  EXPECT_EQ(IELibraryInitCount(), 0);
  EXPECT_EQ(Count("start 5"), 0);
  IELibraryFinalize();
  EXPECT_EQ(Count("stop 1"), 0);

  fail = false;
  IELibraryInitialize();  // every start-up again, from the first
  EXPECT_EQ(Count("start 1"), 2);
  EXPECT_EQ(Count("start 12"), 1);
  EXPECT_EQ(IELibraryInitCount(), 1);
}

TEST_F(LibraryInit, FailingShutdownStillRunsTheOthers) {
  RegisterAllShuffled();
  IERegisterLibraryUnit(ieuViews, nullptr, [] { throw std::runtime_error("pen"); });
  IELibraryInitialize();
  EXPECT_THROW(IELibraryFinalize(), std::runtime_error);
  EXPECT_EQ(Count("stop 7"), 1);
  // Unit 12 is last in the shutdown order, so its entry shows that the sequence went on past the
  // exception before it was raised to the caller.
  EXPECT_EQ(Count("stop 12"), 1);
  EXPECT_EQ(IELibraryInitCount(), 0);
  // Replaces the throwing step, which would otherwise throw again when TearDown finalizes the use
  // opened below.
  RegisterStandIn(ieuViews);
  IELibraryInitialize();  // and the library can start again
  EXPECT_EQ(Count("start 1"), 2);
}

TEST_F(LibraryInit, StepsMayUseTheLibrary) {
  RegisterAllShuffled();
  // A start-up that creates a component initializes the library again: that
  // use is counted, the sequence does not start over.
  IERegisterLibraryUnit(
      ieuProcessing,
      [&] {
        log_.push_back("start 7");
        IELibraryInitialize();
      },
      [] { IELibraryFinalize(); });
  IELibraryInitialize();
  EXPECT_EQ(Count("start 1"), 1);
  EXPECT_EQ(IELibraryInitCount(), 2);

  // A unit registering while the library is up is started at once.
  IERegisterLibraryUnit(
      ieuCCITT, [&] { log_.push_back("late 9"); }, nullptr);
  EXPECT_EQ(Count("late 9"), 1);
  // The first call only takes the count from 2 to 1. The second runs the shutdowns, where unit 7
  // finalizes once more from inside the sequence; "stop 1" must still be logged just once.
  IELibraryFinalize();
  IELibraryFinalize();
  EXPECT_EQ(Count("stop 1"), 1);
}

TEST_F(LibraryInit, UtilitiesSettings) {
  // These four values differ from the expected defaults, so the checks below pass only if the
  // start-up sets them again.
  IEGrayWeightRed = 30;
  IEDefaultDialogZoomFilter = rfNone;
  IEMinFileSizeOverride = 1000;
  IEFragmentedMemory = false;
  IELibraryInitialize();
  EXPECT_EQ(IEGrayWeightRed, 21);
  EXPECT_EQ(IEGrayWeightGreen, 71);
  EXPECT_EQ(IEGrayWeightBlue, 8);
  EXPECT_EQ(IEProcessorCoreCache, -1);
  EXPECT_EQ(IEWindowsVersion, 9);
  EXPECT_TRUE(IEIsNTPlatform);
  EXPECT_EQ(IEDefaultDialogZoomFilter, rfFastLinear);
  EXPECT_EQ(IEMinFileSizeOverride, -1);
  EXPECT_TRUE(IEMemoryToFileFallback);
  EXPECT_TRUE(IEFragmentedMemory);
  EXPECT_FALSE(IECenterWindowHook);
  EXPECT_EQ(IEGetLanguageMessage(0, msEnglish), "Preview");
  EXPECT_FALSE(IEIsRemoteSession());

  // The cosine table rises from 0 to 128 and never falls.
  EXPECT_EQ(IECosineTable[0], 0);
  EXPECT_EQ(IECosineTable[1], 0);
  EXPECT_EQ(IECosineTable[127], 64);
  EXPECT_EQ(IECosineTable[128], 64);
  EXPECT_EQ(IECosineTable[255], 128);
  // Equal neighbours are allowed, such as entries 127 and 128, which are both 64.
  EXPECT_TRUE(std::is_sorted(std::begin(IECosineTable), std::end(IECosineTable)));
}

TEST_F(LibraryInit, ProcessorCoresAreCountedOnceOnFirstUse) {
  IELibraryInitialize();
  plat::SetPhysicalCoreCountOverride(3);
  EXPECT_EQ(IEGetProcessorCoreCount(), 3);
  plat::SetPhysicalCoreCountOverride(5);
  EXPECT_EQ(IEGetProcessorCoreCount(), 3);  // cached
  // With an override of 0, the count asked for at the end must still come out as at least 1.
  plat::SetPhysicalCoreCountOverride(0);
  IELibraryFinalize();
  IELibraryInitialize();  // the start-up clears the cache
  EXPECT_EQ(IEProcessorCoreCache, -1);
  EXPECT_GE(IEGetProcessorCoreCount(), 1);
}

TEST_F(LibraryInit, DialogFont) {
  struct Case {
    uint8_t version;
    std::vector<std::string> installed;
    const char* name;
    int32_t height;
  };
  const Case cases[] = {
      {7, {"Segoe UI", "Tahoma"}, "Segoe UI", -12},
      {9, {"Segoe UI"}, "Segoe UI", -12},
      {6, {"Segoe UI", "Tahoma"}, "Tahoma", -11},  // before Vista
      {9, {"Tahoma"}, "Tahoma", -11},
      {9, {}, "DejaVu Sans", -11},
  };
  for (const Case& c : cases) {
    // Stands in for the system's font lookup, so the choice depends only on the version and the
    // list in each case. The last case finds nothing installed and still gets a name, the
    // fallback.
    auto installed = [&](const std::string& n) {
      return std::find(c.installed.begin(), c.installed.end(), n) != c.installed.end();
    };
    TIEDialogFontFace face = IEDialogFontFace(c.version, installed);
    EXPECT_EQ(face.Name, c.name) << int(c.version);
    EXPECT_EQ(face.Height, c.height) << int(c.version);
  }

  IELibraryInitialize();
  // Here the library makes its own choice, expected to match the fallback case above: the same
  // name and a height of -11.
  plat::TFont* font = IEGetDialogFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Name(), "DejaVu Sans");
  EXPECT_EQ(font->Height(), -11);
  EXPECT_EQ(font->Charset(), plat::DEFAULT_CHARSET);
  EXPECT_TRUE(font->Style().Empty());
  EXPECT_EQ(IEGetDialogFont(), font);  // one shared font
  IELibraryFinalize();
}

}  // namespace
}  // namespace ie
