// Pens, brushes, fonts, colours, the logical-font record, icons and pictures.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/streams.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/picture.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// Each test sets up its own objects and shares no state with the others. Most set a property and
// read back what follows from it elsewhere: a font's fields in its logical-font record, a brush's
// style in the canvas background, an icon's mask in the pixels it leaves alone. Fonts and icons
// also pass through a memory stream, which must be rewound before it is read.
TEST(Colors, EncodingAndSystemColours) {
  EXPECT_EQ(clRed, 0x0000FF);
  // Red is the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x030201.
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
  EXPECT_EQ(ColorToRGB(clBtnFace), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
  EXPECT_EQ(ColorToRGB(clRed), static_cast<TColorRef>(clRed));
  // The palette marker in the top byte survives the conversion; only system colours are looked up.
  EXPECT_EQ(ColorToRGB(static_cast<TColor>(PALETTERGB(9, 9, 9))), PALETTERGB(9, 9, 9));
  // An index outside the table gives 0 rather than an error, which can't be told from black.
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(99), 0u);
}

TEST(LogFont, RecordRoundTripsFieldByField) {
  TFont f;
  f.SetName("DejaVu Sans");
  f.SetHeight(-17);
  f.SetStyle({fsBold, fsItalic});
  f.SetOrientation(450);
  f.SetQuality(fqAntialiased);
  const TLogFontA lf = f.GetLogFont();
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  // Orientation is in tenths of a degree, so 450 is 45 degrees, and setting it sets the escapement
  // too.
  EXPECT_EQ(lf.lfEscapement, 450);
  EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY);
  TMemoryStream s;
  WriteLogFont(s, lf);
  // Five 4-byte integers, eight single bytes and a 32-byte face name: 20 + 8 + 32 = 60, which puts
  // the name at offset 28.
  EXPECT_EQ(s.Size(), 60);
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  int32_t h;
  std::memcpy(&h, p, 4);
  EXPECT_EQ(h, -17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 28)), "DejaVu Sans");
  s.SetPosition(0);
  TFont g;
  g.SetLogFont(ReadLogFont(s));
  EXPECT_EQ(g.Name(), "DejaVu Sans");
  EXPECT_EQ(g.Height(), -17);
  EXPECT_EQ(g.Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(g.Escapement(), 450);
  // A face name without a terminator is cut at 31 characters.
  TLogFontA full;
  std::memset(full.lfFaceName, 'x', 32);
  TMemoryStream t;
  WriteLogFont(t, full);
  t.SetPosition(0);
  EXPECT_EQ(LogFontFaceName(ReadLogFont(t)).size(), 31u);
  SetLogFontFaceName(full, std::string(40, 'y'));
  EXPECT_EQ(LogFontFaceName(full).size(), 31u);
}

TEST(Font, SizeAndHeight) {
  TFont f;
  f.SetSize(12);
  // At 96 dots per inch 12 points are 12 * 96 / 72 = 16 pixels; the minus sign marks a character
  // height rather than a cell height.
  EXPECT_EQ(f.Height(), -16);
  EXPECT_EQ(f.Size(), 12);
  f.SetOrientation(900);
  EXPECT_EQ(f.Escapement(), 900);
  EXPECT_EQ(f.Orientation(), 900);
}

TEST(Brush, ChangesResetTheBackgroundAndPatternTiles) {
  auto b = MakeBitmap(4, 2, pf24bit);
  TCanvas* c = b->Canvas();
  c->Brush()->SetStyle(bsCross);
  EXPECT_EQ(c->BkMode(), TRANSPARENT);
  c->Brush()->SetColor(clRed);  // a colour makes a clear brush solid, but a hatch stays
  EXPECT_EQ(c->Brush()->Style(), bsCross);
  c->Brush()->SetStyle(bsSolid);
  EXPECT_EQ(c->BkMode(), OPAQUE);
  EXPECT_EQ(c->BkColor(), clRed);
  // A 2 x 1 colour pattern repeats from the origin.
  auto pat = MakeBitmap(2, 1, pf24bit, clBlue);
  pat->Canvas()->SetPixels(1, 0, clLime);
  c->Brush()->SetBitmap(pat.get());
  c->FillRect(Rect(0, 0, 4, 2));
  // The two-pixel tile puts blue at columns 0 and 2; the dots are its lime pixels.
  EXPECT_EQ(Picture(*b, clBlue), (std::vector<std::string>{"#.#.", "#.#."}));
  // A 1-bit pattern paints 0 bits in the text colour and 1 bits in the background colour.
  auto mono = MakeBitmap(2, 1, pf1bit, clBlack);
  mono->Canvas()->SetPixels(1, 0, clWhite);
  c->Brush()->SetBitmap(mono.get());
  // The colours are set after the brush, because a brush change resets the canvas background
  // colour and would undo them.
  c->SetTextColor(clYellow);
  c->SetBkColor(clNavy);
  c->FillRect(Rect(0, 0, 4, 1));
  EXPECT_EQ(c->Pixels(0, 0), clYellow);
  EXPECT_EQ(c->Pixels(1, 0), clNavy);
}

TEST(Icon, MaskKeepsTheBackgroundAndFilesRoundTrip) {
  auto color = MakeBitmap(2, 2, pf24bit, clRed);
  auto mask = MakeBitmap(2, 2, pf1bit, clBlack);
  mask->Canvas()->SetPixels(1, 1, clWhite);  // transparent pixel
  // By the icon convention a set mask bit keeps the background and the colour is then combined by
  // exclusive or, so black there leaves the background as it was.
  color->Canvas()->SetPixels(1, 1, clBlack);
  TIcon icon;
  icon.SetFromBitmaps(color.get(), mask.get());
  EXPECT_EQ(icon.Width(), 2);
  auto dst = MakeBitmap(2, 2, pf24bit, clLime);
  dst->Canvas()->Draw(0, 0, &icon);
  EXPECT_EQ(dst->Canvas()->Pixels(0, 0), clRed);
  EXPECT_EQ(dst->Canvas()->Pixels(1, 1), clLime);

  TMemoryStream s;
  icon.SaveToStream(s);
  s.SetPosition(0);
  TIcon back;
  back.LoadFromStream(s);
  auto dst2 = MakeBitmap(2, 2, pf24bit, clLime);
  dst2->Canvas()->Draw(0, 0, &back);
  EXPECT_EQ(dst2->Canvas()->Pixels(0, 0), clRed);
  EXPECT_EQ(dst2->Canvas()->Pixels(1, 1), clLime);

  TMemoryStream junk;
  // The first six bytes are a valid icon directory announcing one image, but text stands where its
  // entry should be, so the size and offset read from it point far outside the data. The length is
  // explicit because the literal holds zero bytes.
  junk.WriteBuffer("\0\0\1\0\1\0garbage-garbage-garbage", 28);
  junk.SetPosition(0);
  TIcon bad;
  EXPECT_THROW(bad.LoadFromStream(junk), EInvalidGraphic);
  // A 3 x 3 mask does not fit the 2 x 2 colour bitmap.
  auto wrong = MakeBitmap(3, 3, pf1bit);
  EXPECT_THROW(icon.SetFromBitmaps(color.get(), wrong.get()), EInvalidGraphic);
}

TEST(Picture, HoldsAndCopiesGraphics) {
  TPicture p;
  int changes = 0;
  p.OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(p.Width(), 0);
  // Asking an empty picture for its bitmap creates one, and resizing that bitmap reaches the
  // picture's own OnChange.
  p.Bitmap()->SetSize(5, 4);
  EXPECT_EQ(p.Width(), 5);
  EXPECT_GT(changes, 0);
  TPicture q;
  q.Assign(&p);
  // Assigning gives the second picture its own bitmap, so later changes to one do not show in the
  // other.
  EXPECT_NE(q.Bitmap(), p.Bitmap());
  EXPECT_EQ(q.Height(), 4);
  // Asking for an icon while a bitmap is held replaces the bitmap with an empty icon, hence the
  // width of 0 below.
  EXPECT_TRUE(dynamic_cast<TIcon*>(q.Icon()) != nullptr);
  EXPECT_EQ(q.Width(), 0);
  EXPECT_THROW(q.LoadFromFile("picture.xyz"), EInvalidGraphic);
  q.Assign(nullptr);
  EXPECT_EQ(q.Graphic(), nullptr);
}

}  // namespace
