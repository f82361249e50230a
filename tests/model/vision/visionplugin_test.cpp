// The optional vision plug-in's loader: absent, a library without the
// plug-in's export, and a working stand-in plug-in.
#include <gtest/gtest.h>

#include "imaging/model/iebitmap.h"
#include "imaging/model/visionplugin.h"
#include "platform/core/dynlib.h"

using namespace ie;

namespace {

// The stand-in's counters, read through a load of our own.
struct Counters {
  plat::TDynamicLibrary lib{VISION_TEST_FULL};
  int32_t Refs() const { return *static_cast<int32_t*>(lib.Proc("vision_test_refs")); }
  const int32_t* Last() const { return static_cast<int32_t*>(lib.Proc("vision_test_last")); }
};

}  // namespace

// Every way of not getting the plug-in leaves it unavailable, raises nothing
// and holds no library.
TEST(VisionPlugin, RefusedLibrariesLeaveItUnavailable) {
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {
      {"libvedezavo-not-installed.so", ""},  // the normal case
      {VISION_TEST_NOSYM, "iev_Library_create"},
      {"", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(IELoadVisionLibraryFrom(c.path));
    EXPECT_FALSE(VEDezavoAvailable());
    EXPECT_EQ(IEVisionLibraryInterface(), nullptr);
    EXPECT_NE(IEVisionLibraryError().find(c.error), std::string::npos) << IEVisionLibraryError();
    EXPECT_NO_THROW(IEUnloadVisionLibrary());
    TIEBitmap b(4, 4, ie24RGB);
    EXPECT_EQ(b.GetVEDezavoImage(), nullptr);
  }
  IELoadVisionLibrary();  // the standard name is not installed here
  EXPECT_FALSE(VEDezavoAvailable());
}

TEST(VisionPlugin, LoadUseAndRelease) {
  Counters counters;
  ASSERT_TRUE(counters.lib.Loaded());
  ASSERT_TRUE(IELoadVisionLibraryFrom(VISION_TEST_FULL));
  EXPECT_TRUE(VEDezavoAvailable());
  EXPECT_EQ(counters.Refs(), 1);
  EXPECT_TRUE(IEVisionLibraryError().empty());

  TIEBitmap b(7, 3, ie24RGB);
  EXPECT_NE(b.GetVEDezavoImage(), nullptr);
  EXPECT_EQ(counters.Last()[0], 7);
  EXPECT_EQ(counters.Last()[1], 3);
  EXPECT_EQ(counters.Last()[2], 3);
  EXPECT_EQ(counters.Last()[3], b.RowLen());

  // Loading again releases the interface held first.
  ASSERT_TRUE(IELoadVisionLibraryFrom(VISION_TEST_FULL));
  EXPECT_EQ(counters.Refs(), 1);
  IEUnloadVisionLibrary();
  EXPECT_FALSE(VEDezavoAvailable());
  EXPECT_EQ(counters.Refs(), 0);
  IEUnloadVisionLibrary();  // a second release does nothing
  EXPECT_EQ(counters.Refs(), 0);
  // A refused load after a good one drops the good one too.
  ASSERT_TRUE(IELoadVisionLibraryFrom(VISION_TEST_FULL));
  EXPECT_FALSE(IELoadVisionLibraryFrom(VISION_TEST_NOSYM));
  EXPECT_EQ(counters.Refs(), 0);
  EXPECT_FALSE(VEDezavoAvailable());
}
