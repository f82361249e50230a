#include <gtest/gtest.h>

#include "app/controls/lbbuttons.h"
#include "tests/app/buttons/kit_helpers.h"

namespace hair {
namespace {

using test::Face;
using test::GlyphStrip;
using test::InkBox;
using test::kCellColors;
using test::Px;

TEST(LbColorStyle, PresetsFillEveryOutput) {
  struct Case {
    TLbColorStyle Style;
    TColor Color, Light, Shadow, Down, Hot, Font;
    bool Flat, Modern, Quicken;
  };
  const Case cases[] = {
      {lcsGold, RGB(192, 192, 0), clYellow, clOlive, clNone, RGB(223, 223, 0), clBlack, false, true, false},
      {lcsChrome, clSilver, clWhite, clGray, clNone, clNone, clBlack, false, true, false},
      {lcsBlue, RGB(0, 128, 255), clAqua, clBlue, clNone, clNone, clBlack, false, true, false},
      {lcsRed, clRed, RGB(255, 192, 192), RGB(192, 0, 0), clNone, clNone, clBlack, false, true, false},
      {lcsUltraFlat1, clBtnFace, RGB(132, 146, 181), RGB(132, 146, 181), RGB(132, 146, 181), RGB(214, 211, 222),
       clBlack, true, false, false},
      {lcsUltraFlat2, clBtnFace, clBlack, clBlack, RGB(188, 218, 36), RGB(228, 246, 140), clBlack, true, false, false},
      {lcsUltraFlatXP, RGB(219, 216, 209), RGB(132, 146, 181), RGB(133, 146, 181), RGB(133, 146, 181),
       RGB(182, 189, 210), clBlack, true, false, false},
      {lcsAqua, RGB(148, 206, 236), RGB(212, 230, 252), clBlack, clNone, clNone, clBlack, false, true, false},
      {lcsDefault, clBtnFace, clWhite, clGray, clNone, clNone, clBlack, false, false, false},
      {lcsQuicken, RGB(0, 48, 96), clSilver, clSilver, RGB(41, 101, 173), RGB(156, 174, 206), clWhite, false, false,
       true},
  };
  for (const Case& c : cases) {
    // Start from values no preset holds, so every output must be written.
    TColor color = 1, light = 1, shadow = 1, down = 1, hot = 1, font = 1;
    bool flat = !c.Flat, modern = !c.Modern, quicken = !c.Quicken;
    GetLbColorStyle(c.Style, color, light, shadow, down, hot, font, flat, modern, quicken);
    SCOPED_TRACE(static_cast<int>(c.Style));
    EXPECT_EQ(color, c.Color);
    EXPECT_EQ(light, c.Light);
    EXPECT_EQ(shadow, c.Shadow);
    EXPECT_EQ(down, c.Down);
    EXPECT_EQ(hot, c.Hot);
    EXPECT_EQ(font, c.Font);
    EXPECT_EQ(flat, c.Flat);
    EXPECT_EQ(modern, c.Modern);
    EXPECT_EQ(quicken, c.Quicken);
  }
  // lcsCustom only resets the flat flag and the font colour.
  TColor color = 1, light = 2, shadow = 3, down = 4, hot = 5, font = 6;
  bool flat = true, modern = true, quicken = true;
  GetLbColorStyle(lcsCustom, color, light, shadow, down, hot, font, flat, modern, quicken);
  EXPECT_EQ(font, clBlack);
  EXPECT_FALSE(flat);
  EXPECT_EQ(color + light + shadow + down + hot, 15u);
}

TLbFaceParams Plain(int32_t W = 40, int32_t H = 24) {
  TLbFaceParams p;
  p.Width = W;
  p.Height = H;
  p.Color = RGB(10, 20, 30);
  p.HotTrackColor = RGB(200, 101, 55);
  p.LightColor = clWhite;
  p.ShadowColor = clBlack;
  return p;
}

TEST(LbFace, FaceColourFollowsHotStepDownAndEnabled) {
  struct Case {
    int32_t Step;
    bool Down, Enabled;
    TColor WhenDown;
    TColor Expected;
  };
  const Case cases[] = {
      {0, false, true, clNone, RGB(10, 20, 30)},
      {8, false, true, clNone, RGB(200, 101, 55)},
      // (10 + 200) / 2, (20 + 101) / 2 = 60.5, (30 + 55) / 2 = 42.5: truncated.
      {4, false, true, clNone, RGB(105, 60, 42)},
      {2, false, true, clNone, RGB(57, 40, 36)},
      {8, true, true, RGB(1, 2, 3), RGB(1, 2, 3)},
      {8, true, true, clNone, RGB(200, 101, 55)},
      // A disabled face takes neither the hot nor the down colour.
      {8, true, false, RGB(1, 2, 3), RGB(10, 20, 30)},
  };
  for (const Case& c : cases) {
    TLbFaceParams p = Plain();
    p.HotTrackStep = c.Step;
    p.Down = c.Down;
    p.Enabled = c.Enabled;
    p.ColorWhenDown = c.WhenDown;
    auto b = Face(p);
    EXPECT_EQ(Px(*b, 20, 12), c.Expected) << c.Step << " " << c.Down << " " << c.Enabled;
    EXPECT_EQ(LbHotTrackColor(p.Color, p.HotTrackColor, c.Step), c.Step == 4   ? RGB(105, 60, 42)
                                                                 : c.Step == 2 ? RGB(57, 40, 36)
                                                                 : c.Step == 8 ? RGB(200, 101, 55)
                                                                               : RGB(10, 20, 30));
  }
}

// The glyph cell shown for each cell count and state, and the one-pixel
// press offset (never for a disabled face).
TEST(LbFace, GlyphCellTable) {
  struct State {
    const char* Name;
    bool Down, Hot, Enabled;
  };
  const State states[] = {{"normal", false, false, true}, {"disabled", false, false, false},
                          {"down", true, false, true},    {"hot", false, true, true},
                          {"down+hot", true, true, true}, {"disabled+down", true, false, false}};
  // Expected cell per count (1..4) and state, in the order above.
  const int expected[4][6] = {
      {0, 0, 0, 0, 0, 0},  // one cell: always cell 0
      {0, 1, 0, 0, 0, 1},  // two: the second only when disabled
      {0, 1, 2, 0, 2, 1},  // three: the third when down
      {0, 1, 2, 3, 2, 1},  // four: the fourth when hot and not down
  };
  for (int32_t n = 1; n <= 4; ++n) {
    auto strip = GlyphStrip(n);
    for (int s = 0; s < 6; ++s) {
      TLbFaceParams p = Plain(40, 30);
      p.Glyph = strip.get();
      p.NumGlyphs = n;
      p.Down = states[s].Down;
      p.Hot = states[s].Hot;
      p.Enabled = states[s].Enabled;
      auto b = Face(p);
      // Empty caption, glyph left, centred: x = (40 - 10) div 2 + d, y = (30 - 10) div 2 + d.
      const int d = p.Down && p.Enabled ? 1 : 0;
      EXPECT_EQ(Px(*b, 15 + 2 + d, 10 + 2 + d), kCellColors[expected[n - 1][s]]) << n << " " << states[s].Name;
      EXPECT_EQ(Px(*b, 15 + 7 + d, 10 + 7 + d), kCellColors[expected[n - 1][s]]) << n << " " << states[s].Name;
      // The cell's background is transparent: the face shows there.
      EXPECT_EQ(Px(*b, 15 + d, 10 + d), p.Color) << n << " " << states[s].Name;
    }
  }
}

// Where the glyph goes when the caption is empty, for every layout and
// alignment, up and down.
TEST(LbFace, GlyphPlacementWithoutCaption) {
  struct Case {
    TLbButtonLayout Layout;
    TAlignment Align;
    int32_t X, Y;  // up; down adds one to each
  };
  // W = 61, H = 31, cell 10 x 10.
  const Case cases[] = {
      {blGlyphLeft, taCenter, 25, 10},
      {blGlyphLeft, taLeftJustify, 4, 10},
      {blGlyphLeft, taRightJustify, 47, 10},
      {blGlyphRight, taCenter, 25, 10},
      {blGlyphRight, taLeftJustify, 4, 10},
      {blGlyphRight, taRightJustify, 47, 10},
      // Top and bottom: total = 0 + 10 + 4, so y = (31 - 14) div 2 = 8.
      {blGlyphTop, taCenter, 25, 8},
      {blGlyphTop, taLeftJustify, 4, 8},
      {blGlyphTop, taRightJustify, 47, 8},
      {blGlyphBottom, taCenter, 25, 8},
  };
  auto strip = GlyphStrip(1);
  for (const Case& c : cases)
    for (int d = 0; d <= 1; ++d) {
      TLbFaceParams p = Plain(61, 31);
      p.Glyph = strip.get();
      p.NumGlyphs = 1;
      p.Layout = c.Layout;
      p.Alignment = c.Align;
      p.Down = d == 1;
      p.ColorWhenDown = p.Color;
      auto b = Face(p);
      const TRect ink = InkBox(*b, Rect(2, 2, 59, 29), p.Color);
      EXPECT_EQ(ink.Left, c.X + 2 + d) << c.Layout << " " << c.Align << " " << d;
      EXPECT_EQ(ink.Top, c.Y + 2 + d) << c.Layout << " " << c.Align << " " << d;
    }
}

// Without WordWrap the caption loses characters at its end until it fits
// the text box; with WordWrap it wraps onto more lines instead.
TEST(LbFace, CaptionIsCutOrWrapped) {
  const std::string caption = "Wiederholen Wiederholen";
  TLbFaceParams p = Plain(60, 60);
  p.Caption = caption;
  p.Alignment = taLeftJustify;
  p.Font = nullptr;
  auto cut = Face(p);
  const int32_t tw = 60 - 8;
  // The longest prefix that fits, drawn as the caption, gives the same face.
  TBitmap probe(1, 1, pf24bit);
  std::string fit = caption;
  while (!fit.empty() && probe.Canvas()->TextWidth(fit) > tw) fit.pop_back();
  ASSERT_LT(fit.size(), caption.size());
  ASSERT_FALSE(fit.empty());
  TLbFaceParams q = p;
  q.Caption = fit;
  auto same = Face(q);
  const TRect inkCut = InkBox(*cut, Rect(1, 1, 59, 59), p.Color);
  EXPECT_EQ(inkCut, InkBox(*same, Rect(1, 1, 59, 59), p.Color));
  EXPECT_LE(inkCut.Right, 4 + tw);
  EXPECT_GE(inkCut.Left, 4);

  p.WordWrap = true;
  auto wrapped = Face(p);
  const TRect inkWrap = InkBox(*wrapped, Rect(1, 1, 59, 59), p.Color);
  const int32_t line = probe.Canvas()->TextHeight("W");
  EXPECT_GE(inkWrap.Height(), line + line / 2) << "the caption wraps onto a second line";
  EXPECT_LE(inkCut.Height(), line);
}

// A disabled face that is down draws as up, with glyph cell 1 and grey text.
TEST(LbFace, DisabledDownFaceIsUpAndGrey) {
  auto strip = GlyphStrip(2);
  TFont font;
  font.SetName("DejaVu Sans");
  font.SetHeight(-20);
  font.SetStyle({fsBold});
  font.SetColor(clBlack);
  TLbFaceParams p = Plain(80, 40);
  p.Color = clWhite;
  p.LightColor = RGB(0, 0, 255);
  p.ShadowColor = RGB(255, 0, 0);
  p.Glyph = strip.get();
  p.NumGlyphs = 2;
  p.Caption = "I";
  p.Alignment = taLeftJustify;
  p.Font = &font;
  p.Down = true;
  p.Enabled = false;
  auto b = Face(p);
  // Border in the up colours: light at top-left, shadow at bottom-right.
  EXPECT_EQ(Px(*b, 0, 0), p.LightColor);
  EXPECT_EQ(Px(*b, 79, 39), p.ShadowColor);
  // Cell 1, not shifted: glyph at x = 4, y = (40 - 10) div 2.
  EXPECT_EQ(Px(*b, 4 + 2, 15 + 2), kCellColors[1]);
  EXPECT_EQ(Px(*b, 4 + 1, 15 + 1), clWhite);
  // Every text pixel lies between grey and white; the darkest is grey.
  int darkest = 255;
  for (int32_t y = 2; y < 38; ++y)
    for (int32_t x = 18; x < 78; ++x) {
      const TColor c = Px(*b, x, y);
      EXPECT_EQ(GetRValue(c), GetBValue(c));
      darkest = std::min<int>(darkest, GetRValue(c));
    }
  EXPECT_EQ(darkest, 128);
}

TEST(LbFace, FlatBorderOnlyWhileHotOrDown) {
  struct Case {
    bool Flat, Hot, Down, Enabled, Border;
  };
  const Case cases[] = {
      {false, false, false, true, true}, {true, false, false, true, false}, {true, true, false, true, true},
      {true, false, true, true, true},   {true, true, false, false, false}, {false, false, false, false, true},
  };
  for (const TLbButtonStyle style : {bsNormal, bsEncarta, bsOld})
    for (const Case& c : cases) {
      TLbFaceParams p = Plain();
      p.Style = style;
      p.HotTrackColor = clNone;
      p.LightColor = RGB(0, 255, 0);
      p.Flat = c.Flat;
      p.Hot = c.Hot;
      p.Down = c.Down;
      p.Enabled = c.Enabled;
      auto b = Face(p);
      const TColor corner = Px(*b, 0, 5);
      EXPECT_EQ(corner != p.Color, c.Border) << style << " " << c.Flat << c.Hot << c.Down << c.Enabled;
    }
}

// The modern face's two ramps of 32 bands: light to face colour down to
// H div 4 + d, then face colour back to light.
TEST(LbFace, ModernGradientBands) {
  for (const bool down : {false, true}) {
    TLbFaceParams p = Plain(40, 80);
    p.Style = bsModern;
    p.HotTrackColor = clNone;
    p.Color = RGB(0, 62, 31);
    p.LightColor = RGB(248, 0, 124);
    p.Down = down;
    auto b = Face(p);
    const int32_t d = down ? 1 : 0, mid = 80 / 4 + d;
    auto expect = [&](int32_t top, int32_t bottom, TColor c0, TColor c1) {
      const int32_t s = bottom - top, bh = s / 31 + 1;
      // Bands overlap by a row where s is not a multiple of 31; the later
      // band is drawn over the earlier one.
      for (int32_t y = std::max(top, 2); y < std::min(bottom, 78); ++y) {
        int32_t band = -1;
        for (int32_t i = 0; i < 32; ++i)
          if (y >= top + (i * s) / 31 && y < std::min(top + (i * s) / 31 + bh, bottom)) band = i;
        ASSERT_GE(band, 0) << y;
        auto ch = [&](uint8_t a, uint8_t z) { return static_cast<uint8_t>(a + band * (z - a) / 31.0); };
        const TColor want =
            RGB(ch(GetRValue(c0), GetRValue(c1)), ch(GetGValue(c0), GetGValue(c1)), ch(GetBValue(c0), GetBValue(c1)));
        EXPECT_EQ(Px(*b, 20, y), want) << y << " band " << band;
      }
    };
    expect(mid, 79, p.Color, p.LightColor);
    expect(2, mid, p.LightColor, p.Color);
    // Corners stay the key colour, so the parent shows through them.
    EXPECT_EQ(Px(*b, 0, 0), clLbFaceKey);
    EXPECT_EQ(Px(*b, 39, 79), clLbFaceKey);
  }
}

// One sheet of every style in every state, without captions (text pixels
// depend on the fonts of the machine).
TEST(LbFace, GoldenSheet) {
  const int32_t W = 44, H = 26;
  auto strip = GlyphStrip(4);
  auto sheet = test::Filled(8 * (W + 4), 6 * (H + 4), RGB(96, 160, 224));
  for (int style = 0; style < 6; ++style)
    for (int col = 0; col < 8; ++col) {
      TLbFaceParams p;
      p.Width = W;
      p.Height = H;
      p.Style = static_cast<TLbButtonStyle>(style);
      p.Color = RGB(192, 220, 192);
      p.LightColor = clWhite;
      p.ShadowColor = RGB(64, 96, 64);
      p.HotTrackColor = RGB(255, 224, 128);
      p.ColorWhenDown = clSilver;
      p.Glyph = strip.get();
      p.NumGlyphs = 4;
      switch (col) {
        case 1: p.Hot = true, p.HotTrackStep = 8; break;
        case 2: p.Down = true; break;
        case 3: p.Enabled = false; break;
        case 4: p.Flat = true; break;
        case 5: p.Flat = true, p.Hot = true, p.HotTrackStep = 4; break;
        case 6: p.HasPopupMenu = true, p.Alignment = taLeftJustify; break;
        case 7: p.Transparent = true, p.Layout = blGlyphTop; break;
        default: break;
      }
      auto face = Face(p);
      face->SetTransparentColor(clLbFaceKey);
      face->SetTransparent(true);
      sheet->Canvas()->Draw(2 + col * (W + 4), 2 + style * (H + 4), face.get());
    }
  test::ExpectGolden(*sheet, "lbfaces");
}

}  // namespace
}  // namespace hair
