// What the renderers do at a source row they cannot read (a picture kept in
// a temporary file whose read fails): a repaint keeps what was drawn and
// goes on; with a TIERenderFailures open, the failure is kept for the caller
// that keeps the picture, and only the first.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/renderfailures.h"
#include "platform/core/exceptions.h"
#include "tests/support/failingreads.h"
#include "tests/support/temporaryfolder.h"

using namespace ie;

TEST(RenderFailures, ARowThatCannotBeReadIsKeptForTheCallerThatAsks) {
  testsupport::TTemporaryFolder temp;
  const std::string folder = temp.Folder();
  TIEBitmap src;
  src.SetMinFileSize(0);
  src.SetLocation(ieFile);
  ASSERT_TRUE(src.Allocate(20, 10, ie24RGB));
  ASSERT_EQ(src.Location(), ieFile);
  src.Fill(0x0000FF);
  TIEBitmap dest;
  ASSERT_TRUE(dest.Allocate(20, 10, ie24RGB));
  const std::vector<std::pair<const char*, std::function<void()>>> renderers = {
      {"RenderToTIEBitmapEx", [&] { src.RenderToTIEBitmapEx(&dest, 0, 0, 20, 10, 0, 0, 20, 10); }},
      {"StretchRectTo", [&] { src.StretchRectTo(&dest, 0, 0, 20, 10, 0, 0, 20, 10, rfNone, 255); }},
  };
  const std::string reason = "Cannot read a temporary file in \"" + folder + "\". Input/output error";
  for (const auto& [what, render] : renderers) {
    SCOPED_TRACE(what);
    // A repaint: swallowed, what was drawn stays.
    src.GetScanLine(0);
    {
      testsupport::TFailingReads eio(folder, 1);
      EXPECT_NO_THROW(render());
      EXPECT_EQ(testsupport::TFailingReads::Failed(), 1);
    }
    // A caller that keeps the picture: the first failure, with its reason.
    src.GetScanLine(0);
    {
      TIERenderFailures failures;
      {
        testsupport::TFailingReads eio(folder, 1);
        render();
        ASSERT_EQ(testsupport::TFailingReads::Failed(), 1);
      }
      render();  // a later drawing that ends does not clear it
      try {
        failures.RethrowFirst();
        ADD_FAILURE() << "nothing raised";
      } catch (const plat::EReadError& e) {
        EXPECT_EQ(e.Message(), reason);
      }
    }
    // Closed: nothing kept any more.
    TIERenderFailures after;
    render();
    EXPECT_NO_THROW(after.RethrowFirst());
  }
}
