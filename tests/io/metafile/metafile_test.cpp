// Metafiles: WMF and EMF files written record by record, played by our
// player and imported by the I/O component; WMF drawings compared with
// libwmf's rendering (wmf2gd).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/iometafile.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "tests/io/metafile/mfbuild.h"
#include "tests/support/externaltools.h"
#include "tests/support/heappeak.h"

using namespace ie;
using mftest::Emf;
using mftest::Wmf;
using testsupport::Capture;
using testsupport::HasTool;

namespace {

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// A 200 x 100 picture (96 units per inch): a red rectangle on the left half.
std::vector<uint8_t> RedLeftHalf(int w = 200, int h = 100) {
  Wmf m;
  m.Window(0, 0, w, h).Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1).Rectangle(0, 0, w / 2, h);
  return m.Bytes(0, 0, w, h, 96);
}

class Metafile : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    io = TRedarAzIO::CreateFromBitmap(&image);
    io->OnFinishWork = [this](TObject*) { ++finishes; };
  }
  void TearDown() override {
    io.reset();
    IEFinalizeRedarAzIO();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = (dir.Path() / name).string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  static TRGB Px(TIEBitmap& b, int x, int y) { return b.GetPixels_ie24RGB(x, y); }
  static bool Is(TRGB p, uint32_t bgr) {
    return p.r == (bgr & 0xFF) && p.g == ((bgr >> 8) & 0xFF) && p.b == ((bgr >> 16) & 0xFF);
  }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  int finishes = 0;
  testsupport::TempDir dir;
};

TEST_F(Metafile, SizingRulesAndCap) {
  struct Case {
    int64_t w, h;
    int32_t reqW, reqH;
    int64_t max;
    int64_t expW, expH;
  } cases[] = {
      {200, 100, 50, -1, 8000, 50, 25},       {200, 100, -1, 50, 8000, 100, 50},
      {200, 100, -1, -1, 8000, 200, 100},     {200, 100, 30, 40, 8000, 30, 40},
      {20000, 10000, -1, -1, 8000, 8000, 4000}, {10000, 20000, -1, -1, 8000, 4000, 8000},
      {20000, 10000, -1, -1, 16000, 16000, 8000},
  };
  for (const Case& c : cases) {
    int64_t w = c.w, h = c.h;
    IEMetafileTargetSize(w, h, c.reqW, c.reqH, c.max);
    EXPECT_EQ(w, c.expW) << c.w << "x" << c.h << " at " << c.reqW << "," << c.reqH;
    EXPECT_EQ(h, c.expH) << c.w << "x" << c.h << " at " << c.reqW << "," << c.reqH;
  }
  // Through the component: the picture's aspect and the parameters.
  TMetafile meta;
  const auto bytes = RedLeftHalf();
  meta.LoadFromBytes(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(meta.Width(), 200);
  EXPECT_EQ(meta.Height(), 100);
  io->ImportMetaFile(&meta, 50, -1, false);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 50);
  EXPECT_EQ(image.Height(), 25);
  EXPECT_EQ(image.PixelFormat(), ie24RGB);
  EXPECT_EQ(io->Params().FileType(), ioWMF);
  EXPECT_EQ(io->Params().DpiX(), IEDefaultImageDpiX);
  EXPECT_TRUE(Is(Px(image, 5, 5), kRed));
  EXPECT_FALSE(Is(Px(image, 45, 5), kRed));
}

TEST_F(Metafile, LargePictureIsCappedAtTheMaximumSide) {
  Wmf m;
  m.Window(0, 0, 20000, 10000).Brush(0, kBlue).Select(0).Rectangle(0, 0, 20000, 10000);
  const auto bytes = m.Bytes(0, 0, 20000, 10000, 96);
  TIEMemStream s(bytes.data(), int64_t(bytes.size()));
  io->ImportMetafile(&s, -1, -1, false);
  EXPECT_EQ(image.Width(), 8000);
  EXPECT_EQ(image.Height(), 4000);
  EXPECT_EQ(finishes, 1);
}

// The picture is drawn straight into the image (one picture's memory: an
// 8000 x 8000 frame took two, 366 MB), with the bytes a drawing on a
// device bitmap gives, and the alpha channel from a drawing over a key
// colour.
TEST_F(Metafile, ThePictureIsDrawnIntoTheImageItself) {
  const int W = 2000, H = 1000;
  Wmf m;
  m.Window(0, 0, W, H).Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1).Rectangle(0, 0, W / 2, H);
  m.Brush(0, kBlue).Select(2).Ellipse(W / 4, H / 4, 3 * W / 4, 3 * H / 4);
  const auto bytes = m.Bytes(0, 0, W, H, 96);
  TMetafile meta;
  meta.LoadFromBytes(bytes.data(), int64_t(bytes.size()));
  // The drawing on a device bitmap, over the background and over the key.
  auto reference = [&](TColor Background) {
    auto b = std::make_unique<TBitmap>(W, H, pf24bit);
    b->Canvas()->Brush()->SetStyle(bsSolid);
    b->Canvas()->Brush()->SetColor(Background);
    b->Canvas()->FillRect(TRect{0, 0, W, H});
    b->Canvas()->Draw(0, 0, &meta);
    return b;
  };
  const auto plain = reference(io->Background());
  const auto keyed = reference(static_cast<TColor>(0x010203));
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha);
    const int64_t peak = testsupport::PeakHeapDuring([&] { io->ImportMetaFile(&meta, W, H, withAlpha); });
    ASSERT_FALSE(io->Aborting());
    ASSERT_EQ(image.Width(), W);
    ASSERT_EQ(image.Height(), H);
    int rows = 0, alphaRows = 0;
    for (int y = 0; y < H; ++y) {
      rows += std::memcmp(image.ScanLine(y), plain->ScanLine(y), size_t{W} * 3) != 0;
      if (!withAlpha) continue;
      const uint8_t* k = keyed->ScanLine(y);
      const auto* a = static_cast<const uint8_t*>(image.AlphaChannel()->ScanLine(y));
      for (int x = 0; x < W; ++x)
        if (a[x] != ((k[3 * x] == 1 && k[3 * x + 1] == 2 && k[3 * x + 2] == 3) ? 0 : 255)) {
          ++alphaRows;
          break;
        }
    }
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(alphaRows, 0);
    EXPECT_EQ(image.HasAlphaChannel(), withAlpha);
    const int64_t picture = int64_t{W} * H * 3, alpha = withAlpha ? int64_t{W} * H : 0;
    if (peak >= 0) {
      EXPECT_LT(peak, picture + alpha + picture / 4);
    }
  }
}

TEST_F(Metafile, ZeroSizeDoesNothingAndEmptyPictureAborts) {
  image.Allocate(3, 3, ie24RGB);
  image.Fill(0x123456);
  TMetafile meta;
  const auto bytes = RedLeftHalf();
  meta.LoadFromBytes(bytes.data(), int64_t(bytes.size()));
  io->SetAborting(false);
  io->ImportMetaFile(&meta, 0, 50, true);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 3);
  // A picture of no size.
  const auto empty = Wmf().Bytes(0, 0, 0, 0, 96);
  TMetafile none;
  none.LoadFromBytes(empty.data(), int64_t(empty.size()));
  io->ImportMetaFile(&none, -1, -1, false);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(image.Width(), 3);
  // Bytes that are no metafile raise the graphics error after the finish event.
  std::vector<uint8_t> junk(64, 7);
  TIEMemStream s(junk.data(), int64_t(junk.size()));
  EXPECT_THROW(io->ImportMetafile(&s, -1, -1, false), EInvalidGraphic);
  EXPECT_EQ(finishes, 1);
}

TEST_F(Metafile, AlphaMarksWhatThePictureLeavesUnpainted) {
  Wmf m;
  m.Window(0, 0, 40, 20).Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1).Rectangle(0, 0, 10, 20);
  m.Brush(0, 0x010203).Select(2).Rectangle(10, 0, 20, 20);  // the key colour itself
  const std::string p = Write("a.wmf", m.Bytes(0, 0, 40, 20, 96));
  io->SetBackground(0xFFFFFF);
  io->ImportMetafile(p, -1, -1, true);
  ASSERT_TRUE(image.HasAlphaChannel());
  TIEBitmap* a = image.AlphaChannel();
  EXPECT_EQ(a->GetPixels_ie8(5, 10), 255);
  EXPECT_EQ(a->GetPixels_ie8(15, 10), 0);
  EXPECT_EQ(a->GetPixels_ie8(30, 10), 0);
  EXPECT_TRUE(Is(Px(image, 30, 10), 0xFFFFFF));  // the background under the transparent part
  EXPECT_EQ(io->Params().FileName(), p);
  EXPECT_EQ(finishes, 1);
}

TEST_F(Metafile, LoadingByNameAndParametersOnly) {
  const std::string wmf = Write("pic.wmf", RedLeftHalf());
  io->LoadFromFile(wmf);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 200);
  EXPECT_TRUE(image.HasAlphaChannel());
  EXPECT_EQ(io->Params().FileType(), ioWMF);
  // By content from a stream, and parameters alone of an EMF.
  Emf e;
  e.Brush(1, 0, kGreen).Select(1).Rectangle(0, 0, 30, 30);
  const auto emf = e.Bytes(64, 48);
  TIEMemStream s(emf.data(), int64_t(emf.size()));
  io->LoadFromStream(&s);
  EXPECT_EQ(io->Params().FileType(), ioEMF);
  EXPECT_EQ(image.Width(), 64);
  EXPECT_EQ(image.Height(), 48);
  const std::string emfPath = Write("pic.emf", emf);
  TIEBitmap other;
  auto io2 = TRedarAzIO::CreateFromBitmap(&other);
  io2->ParamsFromFile(emfPath);
  EXPECT_EQ(io2->Params().FileType(), ioEMF);
  EXPECT_EQ(io2->Params().Width(), 64);
  EXPECT_EQ(io2->Params().Height(), 48);
  EXPECT_EQ(other.Width(), 0);
}

TEST_F(Metafile, EnhancedRecordsTransformsPathsAndBitmaps) {
  Emf e;
  e.Pen(1, 5, 0, 0).Select(1);                             // no outline
  e.Brush(2, 0, kRed).Select(2).Rectangle(0, 0, 10, 10);  // 10 x 10 red at the origin
  e.WorldTransform(2, 0, 0, 2, 50, 0);                     // doubled, moved right by 50
  e.Brush(3, 0, kBlue).Select(3).Rectangle(0, 0, 10, 10);  // 20 x 20 blue at (50, 0)
  e.WorldTransform(1, 0, 0, 1, 0, 0);
  // A path with a hole (alternate fill): a green frame.
  e.Rec(59, {});
  e.Polygon({{0, 40}, {40, 40}, {40, 80}, {0, 80}});
  e.Polygon({{10, 50}, {30, 50}, {30, 70}, {10, 70}});
  e.Rec(60, {});
  e.Brush(4, 0, kGreen).Select(4).Rec(62, {0, 0, 0, 0});
  // A 2 x 2 DIB stretched to 20 x 20 at (60, 60).
  e.StretchDIBits(60, 60, 20, 20, 2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  const auto bytes = e.Bytes(100, 100);
  TBitmap bmp(100, 100, pf24bit);
  bmp.Canvas()->Brush()->SetColor(0xFFFFFF);
  bmp.Canvas()->FillRect(TRect{0, 0, 100, 100});
  const TMetafilePlayResult r = PlayMetafileBytes(bmp.Canvas(), TRect{0, 0, 100, 100}, bytes.data(), int64_t(bytes.size()));
  EXPECT_TRUE(r.Recognised);
  EXPECT_TRUE(r.Complete);
  TCanvas* c = bmp.Canvas();
  EXPECT_EQ(c->Pixels(5, 5), TColor(kRed));
  EXPECT_EQ(c->Pixels(60, 15), TColor(kBlue));
  EXPECT_EQ(c->Pixels(45, 15), TColor(0xFFFFFF));
  EXPECT_EQ(c->Pixels(5, 45), TColor(kGreen));    // the frame
  EXPECT_EQ(c->Pixels(20, 60), TColor(0xFFFFFF));  // the hole
  // DIB pixels: top-left red (RGB 0xFF0000 is BGR 0x0000FF), bottom-right white.
  EXPECT_EQ(c->Pixels(64, 64), TColor(0x0000FF));
  EXPECT_EQ(c->Pixels(75, 75), TColor(0xFFFFFF));
  EXPECT_EQ(c->Pixels(75, 64), TColor(0x00FF00));
}

TEST_F(Metafile, TextOfBothKindsIsDrawn) {
  // EMF: a 20-pixel font and "Hi" in UTF-16 (EXTTEXTOUTW).
  Emf e;
  std::vector<uint8_t> font;
  mftest::Put32(font, 1);
  for (int32_t v : {-20, 0, 0, 0, 700}) mftest::Put32(font, uint32_t(v));
  for (int i = 0; i < 8; ++i) font.push_back(0);
  for (char16_t ch : std::u16string(u"DejaVu Sans")) mftest::Put16(font, ch);
  font.resize(4 + 92, 0);
  e.RecBytes(82, font).Select(1).Rec(18, {1});  // transparent background
  std::vector<uint8_t> text;
  for (int i = 0; i < 4; ++i) mftest::Put32(text, 0);
  mftest::Put32(text, 1);  // GM_COMPATIBLE
  mftest::Put32(text, 0);
  mftest::Put32(text, 0);
  for (int32_t v : {5, 5, 2, 76, 0, 0, 0, 0, 0, 0}) mftest::Put32(text, uint32_t(v));  // the string at 76
  mftest::Put16(text, 'H');
  mftest::Put16(text, 'i');
  e.RecBytes(84, text);
  const auto eb = e.Bytes(60, 40);
  // WMF: TEXTOUT with the default font.
  Wmf w;
  w.Window(0, 0, 60, 40).Rec(0x0521, {2, 0x6948, 5, 5});
  const auto wb = w.Bytes(0, 0, 60, 40, 96);
  for (const auto* bytes : {&eb, &wb}) {
    TBitmap bmp(60, 40, pf24bit);
    bmp.Canvas()->Brush()->SetColor(0xFFFFFF);
    bmp.Canvas()->FillRect(TRect{0, 0, 60, 40});
    const auto r = PlayMetafileBytes(bmp.Canvas(), TRect{0, 0, 60, 40}, bytes->data(), int64_t(bytes->size()));
    EXPECT_TRUE(r.Complete);
    int dark = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        if ((bmp.Canvas()->Pixels(x, y) & 0xFF) < 128) ++dark;
    EXPECT_GT(dark, 20) << (bytes == &eb ? "EMF" : "WMF");
  }
}

TEST_F(Metafile, DamagedRecordsKeepWhatWasDrawn) {
  // A rectangle, then a record that claims more bytes than the file has.
  Wmf m;
  m.Window(0, 0, 40, 40).Brush(0, kBlue).Select(0).Rectangle(0, 0, 20, 20);
  std::vector<uint8_t> bad;
  mftest::Put32(bad, 100000);
  mftest::Put16(bad, 0x041B);
  for (int i = 0; i < 4; ++i) mftest::Put16(bad, 30);
  m.Raw(bad);
  auto bytes = m.Bytes(0, 0, 40, 40, 96);
  bytes.resize(bytes.size() - 6);  // no end record
  const std::string p = Write("bad.wmf", bytes);
  io->ImportMetafile(p, -1, -1, false);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(image.Width(), 40);
  EXPECT_TRUE(Is(Px(image, 5, 5), kBlue));
  // EMF: a polygon whose point count runs past its record.
  Emf e;
  e.Brush(1, 0, kRed).Select(1).Rectangle(0, 0, 5, 5);
  std::vector<uint8_t> body(16, 0);
  mftest::Put32(body, 0x7FFFFFFF);
  e.RecBytes(3, body);
  const auto eb = e.Bytes(10, 10);
  TBitmap bmp(10, 10, pf24bit);
  const auto r = PlayMetafileBytes(bmp.Canvas(), TRect{0, 0, 10, 10}, eb.data(), int64_t(eb.size()));
  EXPECT_FALSE(r.Complete);
  EXPECT_EQ(bmp.Canvas()->Pixels(2, 2), TColor(kRed));
}

TEST_F(Metafile, MergeCoversOnePixelLessThanItsSize) {
  image.Allocate(60, 60, ie24RGB);
  image.Fill(0xFFFFFF);
  Wmf m;
  m.Window(0, 0, 20, 20).Pen(5, 0, 0).Select(0).Brush(0, kRed).Select(1).Rectangle(0, 0, 21, 21);
  const std::string p = Write("m.wmf", m.Bytes(0, 0, 20, 20, 96));
  io->MergeMetafile(p, 10, 10, -1, -1);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 60);
  EXPECT_TRUE(Is(Px(image, 10, 10), kRed));
  EXPECT_TRUE(Is(Px(image, 28, 28), kRed));
  EXPECT_TRUE(Is(Px(image, 29, 29), 0xFFFFFF));
  EXPECT_TRUE(Is(Px(image, 9, 9), 0xFFFFFF));
  EXPECT_EQ(finishes, 1);
  // Merged partly outside the image: clipped.
  io->MergeMetafile(p, 50, 50, -1, -1);
  EXPECT_TRUE(Is(Px(image, 59, 59), kRed));
}

// Our rendering of a WMF beside libwmf's: the same pixels almost everywhere
// (edges of curves may differ by a pixel).
TEST_F(Metafile, DrawingAgreesWithLibwmf) {
  if (!HasTool("which wmf2gd") || !HasTool("convert -version"))
    GTEST_SKIP() << "wmf2gd (libwmf-bin) or ImageMagick missing (tools/setup.sh installs them)";
  Wmf m;
  m.Window(0, 0, 200, 150);
  // libwmf sizes its picture by what is drawn: a white page first.
  m.Pen(5, 0, 0).Select(0).Brush(0, 0xFFFFFF).Select(1).Rectangle(0, 0, 201, 151).Delete(0).Delete(1);
  m.Pen(0, 1, 0).Select(0);
  m.Brush(0, kRed).Select(1).Rectangle(10, 10, 90, 60);
  // libwmf leaves ellipses unfilled: an outline only.
  m.Brush(1, 0).Select(2).Ellipse(100, 20, 190, 80);
  m.Brush(0, kGreen).Select(3).Polygon({{20, 140}, {100, 80}, {180, 140}});
  m.MoveTo(0, 75).LineTo(199, 75);
  const std::string p = Write("ref.wmf", m.Bytes(0, 0, 200, 150, 96));
  const std::string png = (dir.Path() / "ref.png").string();
  ASSERT_EQ(std::system(("wmf2gd -t png --maxwidth=200 --maxheight=150 --maxsize -o '" + png + "' '" + p + "' 2>/dev/null").c_str()), 0);
  const std::string raw = Capture("convert '" + png + "' -alpha off -sample 200x150! -depth 8 rgb:-");
  ASSERT_EQ(raw.size(), size_t(200 * 150 * 3));
  io->SetBackground(0xFFFFFF);
  io->ImportMetafile(p, 200, 150, false);
  ASSERT_EQ(image.Width(), 200);
  // A pixel differs when no pixel of libwmf's within two pixels has its
  // colour (the two round edges of scaled shapes differently).
  auto close = [&](const TRGB& a, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= 200 || yy >= 150) continue;
        const auto* b = reinterpret_cast<const uint8_t*>(raw.data()) + (yy * 200 + xx) * 3;
        if (std::abs(a.r - b[0]) + std::abs(a.g - b[1]) + std::abs(a.b - b[2]) <= 60) return true;
      }
    return false;
  };
  int differ = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      if (!close(Px(image, x, y), x, y)) ++differ;
  EXPECT_LT(differ, 200 * 150 / 200) << "pixels that differ from libwmf's rendering";
}

}  // namespace
