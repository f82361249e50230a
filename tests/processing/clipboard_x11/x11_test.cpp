// Exchanging images with other programs over a real X server: xclip offers
// ImageMagick's PNG and BMP files and reads back what we copy, which
// ImageMagick then decodes. Run by x11_clipboard.sh (ctest
// processing_clipboard_x11) under Xvfb; skipped elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "tests/processing/clipboard/clip_helpers.h"
#include "tests/support/externaltools.h"
#include "tests/support/guiloop.h"

using namespace ie;
using namespace ietest;
using namespace cliptest;

namespace {

bool OnX11() {
  const char* v = std::getenv("IE_X11_CLIPBOARD");
  return v && std::string(v) == "1";
}

// Hands the clipboard to xclip, offering File as Mime, and waits until the
// system clipboard shows it.
bool OfferWithXclip(const std::string& File, const std::string& Mime) {
  const std::string cmd = "xclip -selection clipboard -t " + Mime + " -i '" + File + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  const TClipboardFormat f = RegisterClipboardFormat(Mime == "image/png" ? "PNG" : Mime);
  return plat::test::ProcessUntil([&] { return IsClipboardFormatAvailable(f); });
}

// Runs Command in the background while this process keeps serving the
// clipboard (the other program asks us for the data), and gives its output.
std::string WhileServing(const std::string& Command) {
  auto out = std::async(std::launch::async, [Command] { return testsupport::Capture(Command); });
  plat::test::ProcessUntil([&] { return out.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return out.get();
}

}  // namespace

TEST(ProcClipboardX11, PngOfxclipPastesExactly) {
  if (!OnX11()) GTEST_SKIP() << "needs the X server of x11_clipboard.sh";
  ASSERT_TRUE(OfferWithXclip(DataPath("photo_rgba.png"), "image/png"));
  ViewProc to(Picture(3, 3, ie24RGB, 0, false));
  PngCodec codec;
  to.proc.PasteFromClipboard();
  ReferencePng().ExpectSame(to.Image());
}

TEST(ProcClipboardX11, BmpOfxclipPastesExactly) {
  if (!OnX11()) GTEST_SKIP() << "needs the X server of x11_clipboard.sh";
  ASSERT_TRUE(OfferWithXclip(DataPath("photo4.bmp"), "image/bmp"));
  ViewProc to(Picture(3, 3, ie24RGB, 0, false));
  to.proc.PasteFromClipboard();
  const std::vector<uint8_t> rgb = ReadFile(DataPath("photo4.rgb"));
  ASSERT_EQ(to.Image()->Width(), 7);
  ASSERT_EQ(to.Image()->Height(), 5);
  for (int32_t i = 0; i < 35; ++i) {
    const TRGB c = to.Image()->GetPixels(i % 7, i / 7);
    EXPECT_TRUE(c.r == rgb[i * 3] && c.g == rgb[i * 3 + 1] && c.b == rgb[i * 3 + 2]) << i;
  }
}

// What we copy reaches other programs as image/png and image/bmp, and
// ImageMagick reads our pixels from both.
TEST(ProcClipboardX11, OtherProgramsReadOurCopy) {
  if (!OnX11()) GTEST_SKIP() << "needs the X server of x11_clipboard.sh";
  ViewProc from(Picture(9, 6, ie24RGB, 11, false));
  ASSERT_TRUE(from.proc.CopyToClipboard(true));
  plat::test::Flush();
  const std::string targets = WhileServing("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  testsupport::TempDir dir;
  for (const char* type : {"png", "bmp"}) {
    const std::string file = (dir.Path() / (std::string("copy.") + type)).string();
    WhileServing(std::string("xclip -selection clipboard -o -t image/") + type + " > '" + file + "'");
    const std::string rgb = testsupport::Capture("convert '" + file + "' -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), size_t{9 * 6 * 3}) << type;
    for (int32_t i = 0; i < 54; ++i) {
      const TRGB c = from.Image()->GetPixels(i % 9, i / 9);
      EXPECT_TRUE(uint8_t(rgb[i * 3]) == c.r && uint8_t(rgb[i * 3 + 1]) == c.g && uint8_t(rgb[i * 3 + 2]) == c.b)
          << type << " " << i;
    }
  }
}
