// The program's start-up list (the test main calls it, as a program's entry
// does): every library's units start with the library and stop with it.
#include <gtest/gtest.h>

#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/proc.h"
#include "imaging/views/presetframes.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"

using namespace ie;

TEST(StartUp, TheRegistrationListStartsAndStopsEveryUnit) {
  ASSERT_EQ(IELibraryInitCount(), 0);
  // Registered, not started: the hooks that need no state are in already.
  for (TIELibraryUnit u : {ieuGDIPlus, ieuInputOutput, ieuProcessing, ieuViews, ieuPresetImages})
    EXPECT_TRUE(static_cast<bool>(IEGetLibraryUnit(u).Startup)) << static_cast<int>(u);
  EXPECT_TRUE(IEFormatProbeInstalled(iepLYR));
  EXPECT_TRUE(IEFormatProbeInstalled(iepPNG));
  EXPECT_FALSE(IEIORegistryStarted());

  IELibraryInitialize();
  EXPECT_TRUE(IEIORegistryStarted());
  EXPECT_NE(IEGlobalXORPen(), nullptr);
  EXPECT_EQ(IEPresetImages().size(), static_cast<size_t>(IEPresetImageCount));
  {
    // A program that reaches the component only through its view gets it.
    TRedarAzView view(nullptr);
    EXPECT_NE(dynamic_cast<TRedarAzProc*>(view.Proc()), nullptr);
  }
  IELibraryFinalize();
  EXPECT_FALSE(IEIORegistryStarted());
  EXPECT_EQ(IEGlobalXORPen(), nullptr);
  EXPECT_TRUE(IEPresetImages().empty());
}
