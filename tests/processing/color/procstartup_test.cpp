// The processing unit's step in the library's start-up sequence.
#include <gtest/gtest.h>

#include "imaging/model/libinit.h"
#include "imaging/routines/convhelpers.h"
#include "platform/services/clipboard.h"

namespace ie {
namespace {

TEST(ProcessingStartup, IsRegisteredWithTheLibrary) {
  const TIELibraryUnitSteps steps = IEGetLibraryUnit(ieuProcessing);
  EXPECT_TRUE(static_cast<bool>(steps.Startup));
  EXPECT_TRUE(static_cast<bool>(steps.Shutdown));
}

TEST(ProcessingStartup, InitializationRegistersTheRawClipboardFormat) {
  ASSERT_EQ(IELibraryInitCount(), 0);
  IERawClipboardFormat = 0;
  IELibraryInitialize();
  const uint32_t id = IERawClipboardFormat;
  IELibraryFinalize();
  EXPECT_GE(id, CF_FIRSTREGISTERED);
  EXPECT_EQ(GetClipboardFormatName(id), "REDARAZ RAW FORMAT");
  // Names compare without regard to case: the same format.
  EXPECT_EQ(RegisterClipboardFormat("Redaraz Raw Format"), id);
  // A second start-up keeps the same number.
  IERawClipboardFormat = 0;
  IELibraryInitialize();
  EXPECT_EQ(IERawClipboardFormat, id);
  IELibraryFinalize();
}

TEST(ProcessingStartup, ExpansionTableIsReady) {
  IEProcStartup();
  EXPECT_EQ(IEExpansionTable[0x80][0], 255);
  EXPECT_EQ(IEExpansionTable[0x80][3], 0);
  EXPECT_EQ(IEExpansionTable[0x01][21], 255);
}

}  // namespace
}  // namespace ie
