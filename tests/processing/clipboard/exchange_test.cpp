// Copy and paste between processors, with other programs' images (PNG and
// BMP files made by ImageMagick) and with hostile clipboard blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/dib.h"
#include "tests/processing/clipboard/clip_helpers.h"
#include "tests/processing/proc/testview.h"

using namespace ie;
using namespace ietest;
using namespace cliptest;

namespace {

// Every paste of what the clipboard holds leaves the image and the undo
// stack as they were.
void ExpectEveryPasteRefused(const std::string& what) {
  ViewProc target(Picture(8, 6, ie24RGB, 1, false));
  target.view.SelectRect(1, 1, 5, 4);
  const std::string before = Hash(target.Image());
  target.proc.PasteFromClipboard();
  target.proc.PointPasteFromClip(0, 0, true);
  target.proc.SelPasteFromClipStretch(true);
  target.proc.SelPasteFromClip(true, true);
  target.proc.SelPasteFromClip(false, false);
  EXPECT_EQ(Hash(target.Image()), before) << what;
  EXPECT_EQ(target.proc.UndoCount(), 0) << what;
}

}  // namespace

// The raw block carries every pixel format, the palette and the alpha
// channel from one view to another; the paste is one undo step.
TEST(ProcClipboard, CopyInOneViewPastesExactlyInAnother) {
  struct Case {
    TIEPixelFormat pf;
    bool alpha;
  };
  const Case cases[] = {{ie24RGB, true}, {ie48RGB, true}, {ie8p, false},  {ie8g, true},
                        {ie16g, false},  {ie1g, false},   {ie32f, false}, {ieCIELab, true}};
  for (const Case& c : cases) {
    ViewProc from(Picture(9, 7, c.pf, 3, c.alpha));
    ViewProc to(Picture(4, 3, ie24RGB, 90, false));
    const std::string before = Hash(to.Image());
    ASSERT_TRUE(from.proc.CopyToClipboard(true)) << int(c.pf);
    EXPECT_TRUE(to.proc.IsClipboardAvailable());
    to.proc.PasteFromClipboard();
    EXPECT_EQ(Hash(to.Image()), Hash(from.Image())) << int(c.pf);
    ASSERT_EQ(to.proc.UndoCount(), 1);
    EXPECT_EQ(to.proc.GetUndoCaptions(0), "PasteFromClipboard");
    EXPECT_EQ(to.finished, 0);  // pastes raise no finish notification
    to.proc.Undo();
    EXPECT_EQ(Hash(to.Image()), before) << int(c.pf);
    EXPECT_EQ(from.proc.UndoCount(), 0);  // copying changes nothing
  }
}

// Without the internal format only a 24-bit DIB goes (at the view's
// resolution), and the paste gives the 24-bit picture without alpha.
TEST(ProcClipboard, CopyWithoutInternalFormatPlacesA24BitDibOnly) {
  ViewProc from(Picture(6, 4, ie48RGB, 7, true));
  from.view.SetDPI(150, 75);
  ASSERT_TRUE(from.proc.CopyToClipboard(false));
  EXPECT_FALSE(IsClipboardFormatAvailable(RawFormat()));
  const auto dib = GetClipboardData(CF_DIB);
  ASSERT_TRUE(dib && dib->size() >= 40);
  int16_t bitCount = 0;
  int32_t ppmX = 0, ppmY = 0;
  std::memcpy(&bitCount, dib->data() + 14, 2);
  std::memcpy(&ppmX, dib->data() + 24, 4);
  std::memcpy(&ppmY, dib->data() + 28, 4);
  EXPECT_EQ(bitCount, 24);
  EXPECT_EQ(ppmX, IEDpiToPelsPerMeter(150));
  EXPECT_EQ(ppmY, IEDpiToPelsPerMeter(75));

  ViewProc to(Picture(2, 2, ie8g, 0, false));
  to.proc.PasteFromClipboard();
  TIEBitmap expected;
  expected.Assign(from.Image());
  expected.RemoveAlphaChannel(false, clWhite);
  expected.SetPixelFormat(ie24RGB);
  EXPECT_EQ(Hash(to.Image()), Hash(&expected));
}

// Clipboard blocks come from any program: a raw block that does not hold
// what it claims is refused by every paste, before the undo step.
TEST(ProcClipboard, HostileRawBlocksAreRefusedWithTheImageUnchanged) {
  auto sample = Picture(4, 3, ie24RGB, 5, true);
  const std::vector<uint8_t> good = RawBlock(sample.get());
  // Offsets in the block of a bitmap without palette.
  constexpr size_t kW = 20, kH = 24, kPf = 28, kAlign = 71, kPalette = 16;
  auto patched = [&](size_t at, const void* v, size_t n) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, v, n);
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
  const int32_t huge = std::numeric_limits<int32_t>::max(), minusOne = -1, zero = 0, seven = 7, many = 300;
  const uint8_t badFormat = 200, virtualFormat = ieVirtual;
  const std::vector<std::vector<uint8_t>> blocks = {
      {},
      cut(11),
      cut(40),
      cut(good.size() - 1),                  // no alpha Full byte
      cut(good.size() - 10),                 // alpha rows cut short
      patched(0, "XIEBITMAPRAW", 12),        // signature
      patched(kW, &huge, 4),                 // width far beyond the bytes
      patched(kH, &huge, 4),                 // height far beyond the bytes
      patched(kW, &minusOne, 4),             // negative width
      patched(kPf, &badFormat, 1),           // no such pixel format
      patched(kPf, &virtualFormat, 1),       // a virtual image has no pixels to paste
      patched(kAlign, &zero, 4),             // row alignment
      patched(kAlign, &seven, 4),            //
      patched(kPalette, &many, 4),           // palette count
      patched(kPalette, &minusOne, 4),       //
      std::vector<uint8_t>(good.size(), 0),  // zeros
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].empty()) {
      EmptyClipboard();  // an empty block cannot be placed: the empty clipboard instead
    } else {
      ASSERT_TRUE(SetClipboardData(RawFormat(), blocks[i]));
    }
    ExpectEveryPasteRefused("block " + std::to_string(i));
  }
}

// Another program's BMP file (image/bmp) pastes exactly as ImageMagick reads
// it; damaged ones paste nothing.
TEST(ProcClipboard, BmpFilesOfOtherProgramsPasteExactlyOrNotAtAll) {
  const TClipboardFormat bmpFormat = RegisterClipboardFormat("image/bmp");
  for (const char* name : {"photo24", "photo4"}) {
    ASSERT_TRUE(SetClipboardData(bmpFormat, ReadFile(DataPath(std::string(name) + ".bmp"))));
    ViewProc to(Picture(3, 3, ie24RGB, 0, false));
    EXPECT_TRUE(to.proc.IsClipboardAvailable());
    to.proc.PasteFromClipboard();
    const std::vector<uint8_t> rgb = ReadFile(DataPath(std::string(name) + ".rgb"));
    ASSERT_EQ(to.Image()->Width(), 7) << name;
    ASSERT_EQ(to.Image()->Height(), 5) << name;
    ASSERT_EQ(rgb.size(), 105u);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const TRGB c = to.Image()->GetPixels(x, y);
        const uint8_t* p = &rgb[static_cast<size_t>((y * 7 + x) * 3)];
        EXPECT_TRUE(c.r == p[0] && c.g == p[1] && c.b == p[2]) << name << " " << x << "," << y;
      }
  }

  const std::vector<uint8_t> good = ReadFile(DataPath("photo24.bmp"));
  auto patched = [&](size_t at, uint32_t v, size_t n) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, n);
    return b;
  };
  const std::vector<std::vector<uint8_t>> files = {
      std::vector<uint8_t>(good.begin(), good.begin() + 13),  // shorter than the file header
      std::vector<uint8_t>(good.begin(), good.end() - 4),     // rows cut short
      patched(0, 0x5858, 2),                                  // not "BM"
      patched(10, 0xFFFFFF00u, 4),                            // rows offset past the end
      patched(10, 2, 4),                                      // rows offset inside the file header
      patched(14, 12, 4),                                     // information header of 12 bytes
      patched(18, 0x7FFFFFFF, 4),                             // width
      patched(22, 0x40000000, 4),                             // height
      patched(28, 7, 2),                                      // bits per pixel
      patched(30, 1, 4),                                      // run-length compression
      patched(30, 99, 4),                                     // unknown compression
      patched(46, 1000, 4),                                   // colours used
  };
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(SetClipboardData(bmpFormat, files[i]));
    ExpectEveryPasteRefused("file " + std::to_string(i));
  }
}

// A PNG that another program put on the clipboard as image/png: the PNG
// codec decodes it with its alpha; without the codec the paste says so and
// changes nothing; a damaged PNG pastes nothing.
TEST(ProcClipboard, PngOfAnotherProgramPastesExactly) {
  const ReferencePng ref;
  ASSERT_FALSE(ref.png.empty());
  ASSERT_TRUE(SetClipboardData(RegisterClipboardFormat("PNG"), ref.png));
  {
    ViewProc to(Picture(3, 2, ie24RGB, 0, false));
    EXPECT_TRUE(to.proc.IsClipboardAvailable());
    PngCodec codec;
    to.proc.PasteFromClipboard();
    ref.ExpectSame(to.Image());
    EXPECT_EQ(to.proc.GetUndoCaptions(0), "PasteFromClipboard");
  }
  {
    // No PNG codec in the build.
    ViewProc to(Picture(3, 2, ie24RGB, 0, false));
    const std::string before = Hash(to.Image());
    EXPECT_THROW(to.proc.PasteFromClipboard(), ENotImplemented);
    EXPECT_EQ(Hash(to.Image()), before);
    EXPECT_EQ(to.proc.UndoCount(), 0);
  }
  {
    // Damaged PNG data pastes nothing.
    PngCodec codec;
    std::vector<uint8_t> damaged(ref.png.begin(), ref.png.begin() + 30);
    ASSERT_TRUE(SetClipboardData(RegisterClipboardFormat("PNG"), damaged));
    ViewProc to(Picture(3, 2, ie24RGB, 0, false));
    const std::string before = Hash(to.Image());
    to.proc.PasteFromClipboard();
    EXPECT_EQ(Hash(to.Image()), before);
    EXPECT_EQ(to.proc.UndoCount(), 0);
  }
}

TEST(ProcClipboard, NothingToPasteTakesNoUndoStep) {
  plat::Clipboard()->SetAsText("just text");
  EXPECT_FALSE(ViewProc(Picture(2, 2, ie24RGB, 0, false)).proc.IsClipboardAvailable());
  ExpectEveryPasteRefused("text");
}
