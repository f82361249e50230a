/*
 * Puts one registered and one standard format on the clipboard, then checks that the registered
 * name is listed with its id and found again whatever its case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/model/fileutils.h"
#include "platform/services/clipboard.h"

using namespace ie;

TEST(ClipboardHelpers, NamesListRegisteredFormatsWithTheirIds) {
  const plat::TClipboardFormat raw = plat::RegisterClipboardFormat("REDARAZ RAW FORMAT");
  ASSERT_TRUE(IEOpenClipboard());
  plat::EmptyClipboard();
  plat::SetClipboardData(raw, std::vector<uint8_t>{1, 2, 3});
  plat::Clipboard()->SetAsText("hello");  // a standard format: no name, not listed
  plat::CloseClipboard();

  auto names = IEGetClipboardFormatNames();
  ASSERT_EQ(names->Count(), 1);
  EXPECT_EQ(names->Strings(0), "REDARAZ RAW FORMAT");
  // The id travels in the entry's object slot, so the pointer is cast back.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(names->Objects(0)), raw);

  EXPECT_EQ(IEFindClipboardFormat("redaraz raw format"), raw);  // case ignored
  EXPECT_EQ(IEFindClipboardFormat("REDARAZ VECT"), 0u);
}
