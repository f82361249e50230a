/*
 * Builds the small button bitmaps from code instead of loading image files. LbResourceBitmap
 * either fills the arrow pixel by pixel or looks the name up in a table of stroke lists, which
 * DrawStrokes then plots three times: once in colour and twice for the disabled cell. The table is
 * shared and read-only, while each successful call hands the caller a new bitmap to own.
 */
#include <string_view>
#include <vector>

#include "app/controls/lbresources_p.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/canvas.h"

namespace hair {

using namespace plat;

namespace {

// The key colour the kind glyphs are drawn on (their bottom-left pixel).
constexpr TColor kGlyphKey = 0x808000;  // RGB(0, 128, 128)

struct Stroke {
  std::vector<TPoint> Points;
};

struct KindPicture {
  // A view of a string literal, so it stays valid for the whole run.
  std::string_view Name;
  TColor Color;
  std::vector<Stroke> Strokes;  // in an 18 x 18 cell
};

// The table is built on the first call and then kept, so the returned reference stays valid.
const std::vector<KindPicture>& Pictures() {
  static const std::vector<KindPicture> kPictures = {
      {"LBOK", RGB(0, 128, 0), {{{{3, 9}, {7, 13}, {14, 4}}}}},
      {"LBCANCEL", RGB(192, 0, 0), {{{{4, 4}, {13, 13}}}, {{{13, 4}, {4, 13}}}}},
      {"LBHELP", RGB(0, 0, 160), {{{{5, 6}, {6, 3}, {9, 2}, {12, 3}, {13, 6}, {9, 9}, {9, 11}}}, {{{9, 14}, {9, 15}}}}},
      {"LBYES", RGB(0, 128, 0), {{{{3, 9}, {7, 13}, {14, 4}}}}},
      {"LBNO", RGB(192, 0, 0), {{{{4, 4}, {13, 4}, {13, 13}, {4, 13}, {4, 4}}}, {{{4, 13}, {13, 4}}}}},
      {"LBCLOSE", RGB(96, 64, 0), {{{{4, 2}, {13, 2}, {13, 15}, {4, 15}, {4, 2}}}, {{{10, 8}, {10, 10}}}}},
      {"LBABORT", RGB(192, 0, 0), {{{{4, 4}, {13, 13}}}, {{{13, 4}, {4, 13}}}, {{{2, 9}, {15, 9}}}}},
      {"LBRETRY",
       RGB(0, 0, 160),
       {{{{13, 5}, {9, 3}, {5, 4}, {3, 8}, {4, 12}, {8, 14}, {12, 13}, {14, 10}}}, {{{13, 2}, {13, 6}, {9, 6}}}}},
      {"LBIGNORE", RGB(96, 96, 96), {{{{3, 6}, {14, 6}}}, {{{3, 11}, {14, 11}}}}},
      {"LBALL", RGB(0, 128, 0), {{{{1, 9}, {4, 12}, {10, 4}}}, {{{7, 10}, {9, 12}, {16, 4}}}}},
  };
  return kPictures;
}

// Shifts a copy of the points, because the table serves all three passes and later calls too.
void DrawStrokes(TCanvas* C, const KindPicture& K, int32_t OffsetX, TColor Color) {
  C->Pen()->SetColor(Color);
  C->Pen()->SetWidth(2);
  for (const Stroke& s : K.Strokes) {
    std::vector<TPoint> pts;
    for (const TPoint& p : s.Points) pts.push_back(Point(p.X + OffsetX, p.Y));
    C->Polyline(pts);
  }
}

std::unique_ptr<TBitmap> Arrow() {
  auto b = std::make_unique<TBitmap>(5, 3, pf24bit);
  TCanvas* C = b->Canvas();
  C->Brush()->SetColor(clWhite);
  C->FillRect(Rect(0, 0, 5, 3));
  // Each row loses a pixel at both ends: row 0 covers x 0 to 4, row 1 covers 1 to 3, row 2 just 2.
  // The corner (0, 2) stays white and so gives the background colour.
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t x = row; x < 5 - row; ++x) C->SetPixels(x, row, clBlack);
  return b;
}

}  // namespace

std::unique_ptr<TBitmap> LbResourceBitmap(const std::string& Name) {
  if (Name == "LBARROW") return Arrow();
  for (const KindPicture& k : Pictures()) {
    if (k.Name != Name) continue;
    const int32_t h = Name == "LBALL" ? 19 : 18;
    auto b = std::make_unique<TBitmap>(36, h, pf24bit);
    TCanvas* C = b->Canvas();
    // The strokes stay clear of the bottom-left corner, so that pixel keeps the key colour.
    C->Brush()->SetColor(kGlyphKey);
    C->FillRect(Rect(0, 0, 36, h));
    DrawStrokes(C, k, 0, k.Color);
    // The disabled cell: an etched copy, white shifted by one under grey.
    DrawStrokes(C, k, 19, clWhite);
    // Grey goes on last and covers the white where they overlap, leaving a white rim on the right.
    // A point at x 3 lands at 21 in grey and at 22 in white.
    DrawStrokes(C, k, 18, clGray);
    return b;
  }
  throw EInvalidArgument("Resource " + Name + " not found");
}

}  // namespace hair
