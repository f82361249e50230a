/*
 * Implements a popup colour picker with a grid of standard and system colours, optional default
 * and custom text entries, and an extra area of hexagonal colour combs. LayoutPopup fixes the
 * rectangles that both hit testing and painting read, so it has to run before either. Mouse and
 * key handlers turn input into a hovered entry, a selected entry or a chosen comb, and
 * FinishSelection hands the result to the owning button and closes the popup. The comb lists are
 * built on demand and emptied when the slider changes the centre brightness. While the custom
 * entry is selected, PlacePopup makes the window taller so that the combs fit below the grid.
 */
#include "app/controls/colorpopup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/controls/colorpickerbutton.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/text.h"
#include "platform/services/stdctrls.h"

namespace hair {

namespace {

struct NamedColor {
  const char* Name;
  TColor Color;
};

constexpr TColor C(uint8_t r, uint8_t g, uint8_t b) { return static_cast<TColor>(RGB(r, g, b)); }

// The position in this table is the entry index used everywhere else, and it also fixes the cell:
// with eight columns, index 10 is row 1, column 2. Reordering rows therefore moves cells on
// screen. FindColorIndex takes the first row whose RGB matches.
constexpr NamedColor kStandard[StandardColorCount] = {
    {"Black", C(0, 0, 0)},
    {"Brown", C(153, 51, 0)},
    {"Olive Green", C(51, 51, 0)},
    {"Dark Green", C(0, 51, 0)},
    {"Dark Teal", C(0, 51, 102)},
    {"Dark blue", C(0, 0, 128)},
    {"Indigo", C(51, 51, 153)},
    {"Gray-80%", C(51, 51, 51)},
    {"Dark Red", C(128, 0, 0)},
    {"Orange", C(255, 102, 0)},
    {"Dark Yellow", C(128, 128, 0)},
    {"Green", C(0, 128, 0)},
    {"Teal", C(0, 128, 128)},
    {"Blue", C(0, 0, 255)},
    {"Blue-Gray", C(102, 102, 153)},
    {"Gray-50%", C(128, 128, 128)},
    {"Red", C(255, 0, 0)},
    {"Light Orange", C(255, 153, 0)},
    {"Lime", C(153, 204, 0)},
    {"Sea Green", C(51, 153, 102)},
    {"Aqua", C(51, 204, 204)},
    {"Light Blue", C(51, 102, 255)},
    {"Violet", C(128, 0, 128)},
    {"Grey-40%", C(150, 150, 150)},
    {"Pink", C(255, 0, 255)},
    {"Gold", C(255, 204, 0)},
    {"Yellow", C(255, 255, 0)},
    {"Bright Green", C(0, 255, 0)},
    {"Turquoise", C(0, 255, 255)},
    {"Sky Blue", C(0, 204, 255)},
    {"Plum", C(153, 51, 102)},
    {"Gray-25%", C(192, 192, 192)},
    {"Rose", C(255, 153, 204)},
    {"Tan", C(255, 204, 153)},
    {"Light Yellow", C(255, 255, 153)},
    {"Light Green", C(204, 255, 204)},
    {"Light Turquoise", C(204, 255, 255)},
    {"Pale Blue", C(153, 204, 255)},
    {"Lavender", C(204, 153, 255)},
    {"White", C(255, 255, 255)},
};

// clang-format off
constexpr const char* kSystemNames[SystemColorCount] = {
    "scroll bar", "background", "active caption", "inactive caption", "menu", "window", "window frame",
    "menu text", "window text", "caption text", "active border", "inactive border", "application workspace",
    "highlight", "highlight text", "button face", "button shadow", "gray text", "button text",
    "inactive caption text", "button highlight", "3D dark shadow", "3D light", "info text", "info background"};
// clang-format on

// The six corner colours of the comb: magenta, red, yellow, green, cyan and
// blue.
constexpr TPickerRgb kCornerColors[6] = {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};

double CosDeg(double d) { return std::cos(d * std::numbers::pi / 180.0); }
double SinDeg(double d) { return std::sin(d * std::numbers::pi / 180.0); }

// The nearest integer, ties to the even one.
int32_t Rnd(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Rounds before clamping, so 0.5 gives 127.5 and then 128. The clamp comes before the narrowing
// cast because a value such as 256 would otherwise wrap to 0; the accumulated steps in
// BuildColorCombs need not land exactly within 0 to 1.
uint8_t Channel(float f) { return static_cast<uint8_t>(std::clamp(Rnd(static_cast<double>(f * 255.0f)), 0, 255)); }

TColorRef ToRef(const TPickerRgb& c) { return RGB(Channel(c.Red), Channel(c.Green), Channel(c.Blue)); }

// Right and bottom edges are exclusive, so two rectangles that share an edge never both claim a
// point.
bool Inside(const TRect& R, int32_t X, int32_t Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

bool InClient(const TControl* C, int32_t X, int32_t Y) {
  return X >= 0 && Y >= 0 && X < C->ClientWidth() && Y < C->ClientHeight();
}

void Shrink(TRect& R, int32_t D) { plat::Inflate(R, -D, -D); }

void Solid(TCanvas* C, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
}

// The first comb of Combs within R pixels of (X, Y) (squared distance), or -1.
int32_t CombAt(const TCombArray& Combs, int32_t X, int32_t Y, int32_t R, int32_t EndR) {
  for (size_t i = 0; i < Combs.size(); ++i) {
    const int64_t dx = X - Combs[i].Position.X, dy = Y - Combs[i].Position.Y;
    const int64_t r = (EndR > 0 && (i == 0 || i + 1 == Combs.size())) ? EndR : R;
    if (dx * dx + dy * dy <= r * r) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

const char* StandardColorName(int32_t Index) {
  return Index >= 0 && Index < StandardColorCount ? kStandard[Index].Name : "";
}

TColor StandardColor(int32_t Index) {
  return Index >= 0 && Index < StandardColorCount ? kStandard[Index].Color : clNone;
}

// The index counts from 0 within the system colours, so callers holding an entry index subtract
// StandardColorCount first. Out of range gives an empty string.
std::string SystemColorName(int32_t Index) {
  if (Index < 0 || Index >= SystemColorCount) return {};
  return std::string("system color: ") + kSystemNames[Index];
}

// Corners of a hexagon standing on a point, at distance 0.5 from its middle, so a scale factor
// equals the full height from tip to tip. Corner 0 is (0, 0.5) and corner 1 about (0.433, 0.25).
// Built once, on first use.
const std::array<TCombCorner, 6>& CombCorners() {
  static const std::array<TCombCorner, 6> corners = [] {
    std::array<TCombCorner, 6> c{};
    for (int j = 0; j < 6; ++j) c[j] = {0.5 * CosDeg(90.0 - 60.0 * j), 0.5 * SinDeg(90.0 - 60.0 * j)};
    return c;
  }();
  return corners;
}

// Lays out one centre comb and Levels - 1 rings around it, ring k holding 6k combs: three levels
// give 1 + 6 + 12 = 19. Colours blend from Centre to the six corner colours. Positions are
// relative to the middle of the comb. The list runs sector by sector, then ring by ring, and
// FCustomIndex stores places in that order, so changing the order changes what a stored index
// means.
TCombArray BuildColorCombs(int32_t Levels, int32_t Radius, TPickerRgb Centre) {
  Levels = std::max(Levels, 1);
  TCombArray combs;
  combs.reserve(static_cast<size_t>(3 * Levels * (Levels - 1) + 1));
  combs.push_back({Point(0, 0), ToRef(Centre)});
  // With a single level there are no rings, and outer below would be 0 and used as a divisor.
  if (Levels < 2) return combs;
  const auto& corner = CombCorners();
  // The table corners lie at 0.5, so this scale puts the outermost comb centres at about 0.866 of
  // Radius, which leaves room for the combs' own extent. For Radius 63 that is about 54.6 pixels.
  const double s = CosDeg(30.0) * 2 * Radius;
  const int32_t outer = Levels - 1;
  for (int j = 0; j < 6; ++j) {
    const int jn = (j + 1) % 6;
    // Corner positions with the axes exchanged: the first corner points
    // right, the others follow clockwise on the screen.
    const double pjx = s * corner[j].Y, pjy = s * corner[j].X;
    const double pnx = s * corner[jn].Y, pny = s * corner[jn].X;
    const TPickerRgb& cj = kCornerColors[j];
    const TPickerRgb& cn = kCornerColors[jn];
    for (int32_t k = 1; k <= outer; ++k) {
      const double f = static_cast<double>(k) / outer;
      const float ff = static_cast<float>(k) / static_cast<float>(outer);
      double x = pjx * f, y = pjy * f;
      const double bx = pnx * f, by = pny * f;
      // Colour of ring k at the sector's first corner, blended in proportion to k / outer. With a
      // white centre and two rings, ring 1 starts at (1, 0.5, 1) on the way to magenta, which
      // ToRef turns into (255, 128, 255).
      TPickerRgb a{Centre.Red + (cj.Red - Centre.Red) * ff, Centre.Green + (cj.Green - Centre.Green) * ff,
                   Centre.Blue + (cj.Blue - Centre.Blue) * ff};
      const TPickerRgb b{Centre.Red + (cn.Red - Centre.Red) * ff, Centre.Green + (cn.Green - Centre.Green) * ff,
                         Centre.Blue + (cn.Blue - Centre.Blue) * ff};
      // Step along the ring's side from A towards B (B itself starts the
      // next sector), accumulating the increments.
      const double dx = (bx - x) / k, dy = (by - y) / k;
      const float fk = static_cast<float>(k);
      const float dr = (b.Red - a.Red) / fk, dg = (b.Green - a.Green) / fk, db = (b.Blue - a.Blue) / fk;
      // Exactly k combs per side: the end corner is left to the next sector, otherwise each corner
      // would appear twice and the reserved count would be wrong. Only the stored position is
      // rounded, x and y keep their fractions, so rounding errors don't add up along the side.
      for (int32_t m = 0; m < k; ++m) {
        combs.push_back({Point(Rnd(x), Rnd(y)), ToRef(a)});
        x += dx;
        y += dy;
        a.Red += dr;
        a.Green += dg;
        a.Blue += db;
      }
    }
  }
  return combs;
}

// Makes 17 combs: a large white one, fifteen greys in two interlocking rows, and a large black
// one. For CombSize 12, dx is 5 and dy is 9, so the greys start at x = 36 and advance by 5, with y
// alternating between 9 and 18. Positions are relative to the top left of the grey strip. White
// and black must stay first and last, since hit testing and painting treat those two places as
// double size.
TCombArray BuildBWCombs(int32_t CombSize) {
  TCombArray combs;
  combs.reserve(17);
  const int32_t dx = Rnd(CosDeg(30.0) * CombSize / 2);
  const int32_t dy = Rnd((SinDeg(30.0) + 1) * CombSize / 2);
  const int32_t y0 = Rnd(3 * (CombSize / 4));
  combs.push_back({Point(CombSize, CombSize), RGB(255, 255, 255)});
  for (int32_t n = 1; n <= 15; ++n) {
    // Steps of 15 from 225 at n = 1 down to 15 at n = 15, so no grey repeats the white or black of
    // the end combs.
    const auto level = static_cast<uint8_t>((16 - n) * 15);
    combs.push_back({Point(Rnd(3.0 * CombSize + (n - 1) * dx), n % 2 ? y0 : y0 + dy), RGB(level, level, level)});
  }
  combs.push_back({Point(Rnd(16.0 * dx + 3 * CombSize + CombSize), CombSize), RGB(0, 0, 0)});
  return combs;
}

// ---------------------------------------------------------------------------
// TColorPopup

TColorPopup::TColorPopup(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csCaptureMouse, csDoubleClicks, csOpaque});
  SetVisible(false);
  SetColor(clBtnFace);
  SetShowHint(true);
  // The hint machinery needs a text to start; HintAt supplies the real one.
  SetHint(" ");
  // The margin has to be known before LayoutPopup, which builds every rectangle from it.
  FMargin = GetSystemMetrics(SM_CXEDGE);
  LayoutPopup();
}

TColorPopup::~TColorPopup() { Destroying(); }

// Null when the owner is not a picker button. The popup can then still be used, so callers test
// the result before going through it.
TColorPickerButton* TColorPopup::Button() const { return dynamic_cast<TColorPickerButton*>(Owner()); }

void TColorPopup::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Assigned, not added, so that the style bits set by the base class are dropped and the window
  // becomes a top-level popup. Together with the desktop as parent, this lets it reach beyond the
  // form that holds the button.
  Params.Style = WS_POPUP | WS_CLIPSIBLINGS;
  Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  Params.WindowClass.style |= CS_SAVEBITS | CS_DBLCLKS;
  Params.WndParent = GetDesktopWindow();
  // A pop-up of the window system: it holds mouse and keyboard while shown.
  Params.ClosesOnClickOutside = true;
}

void TColorPopup::CreateWnd() {
  TCustomControl::CreateWnd();
  // Lays out again because texts, levels or box size may have been set since the constructor did
  // it.
  LayoutPopup();
}

void TColorPopup::SetSelectedColor(TColor v) {
  FCurrentColor = v;
  FindColorIndex(v);
}

void TColorPopup::SetSpacing(int32_t v) {
  v = std::max(v, 0);
  if (v == FSpacing) return;
  FSpacing = v;
  Invalidate();
}

void TColorPopup::SetCustomText(const std::string& v) {
  FCustomText = v;
  // Without this the selection would still name the custom entry, and Paint and PlacePopup would
  // go on showing the comb area for it.
  if (v.empty() && FSelectedIndex == CustomEntry) FSelectedIndex = NoEntry;
}

const TCombArray& TColorPopup::ColorCombs() {
  if (FColorCombs.empty()) BuildCombs();
  return FColorCombs;
}

const TCombArray& TColorPopup::BWCombs() {
  // Tests the colour list, not the grey one, because BuildCombs makes both together and leaves the
  // grey list alone when there is only one level. Testing the grey list could then rebuild on
  // every call.
  if (FColorCombs.empty()) BuildCombs();
  return FBWCombs;
}

void TColorPopup::BuildCombs() {
  FLevels = std::max(FLevels, 1);
  FColorCombs = BuildColorCombs(FLevels, FRadius, FCenterColor);
  if (FLevels >= 2) FBWCombs = BuildBWCombs(FCombSize);
}

// ---- Layout

void TColorPopup::LayoutPopup() {
  const int32_t M = FMargin, S = FSpacing, B = FBoxSize;
  int32_t TW = 0, TH = 0;
  if (HasDefault() || HasCustom()) {
    // A one-pixel bitmap supplies a canvas for measuring text, as the layout also runs from the
    // constructor, before there is a window.
    TBitmap probe(1, 1, pf24bit);
    TCanvas* c = probe.Canvas();
    TFont guiFont;
    c->SetFont(&guiFont);
    const TSize d = c->TextExtent(FDefaultText), u = c->TextExtent(FCustomText);
    TW = std::max(d.cx, u.cx) + 2 * M;
    TH = std::max(d.cy, u.cy) + 4 * M + 2;
  }
  FColumnCount = 8;
  FRowCount = (StandardColorCount + FColumnCount - 1) / FColumnCount;
  FWindowRect = Rect(0, 0, FColumnCount * B + 2 * M + 2 * S, FRowCount * B + 4 * M);
  FRadius = FColumnCount * B * 7 / 16;
  // Adding a half before rounding takes any fractional size up, so neighbouring combs meet without
  // gaps. With radius 63 and seven levels, 63 / 6 = 10.5 becomes 11.
  FCombSize = Rnd(static_cast<double>(FRadius) / (FLevels - 1) + 0.5);

  FDefaultTextRect = Rect(0, 0, 0, 0);
  if (HasDefault()) {
    FWindowRect.Right = std::max(FWindowRect.Right, TW);
    const int32_t w = FWindowRect.Width() - 2 * M;
    FDefaultTextRect = Rect(M + S, 2 * M, M - S + w, 2 * M + TH);
    FWindowRect.Bottom += FDefaultTextRect.Height() + 2 * M;
  }
  if (FShowSysColors) {
    FSysRowCount = (SystemColorCount + FColumnCount - 1) / FColumnCount;
    FWindowRect.Bottom += FSysRowCount * B + 2 * M;
  }
  FCustomTextRect = Rect(0, 0, 0, 0);
  FCustomColorRect = Rect(0, 0, 0, 0);
  if (HasCustom()) {
    FWindowRect.Right = std::max(FWindowRect.Right, TW);
    const int32_t w = FWindowRect.Width() - 2 * M;
    const int32_t t = FWindowRect.Bottom;
    FCustomTextRect = Rect(M + S, t, M - S + w, t + TH);
    FCustomColorRect = Rect(0, 0, B, B);
    Shrink(FCustomColorRect, M + 1);
    // After the shrink, Bottom + M + 1 is B again, so the division centres a full cell of B in the
    // height of the text entry. The swatch ends up at the right end of that entry.
    plat::Offset(FCustomColorRect, FCustomTextRect.Right - B - M,
                 (FCustomTextRect.Height() - FCustomColorRect.Bottom - M - 1) / 2 + FCustomTextRect.Top);
    FWindowRect.Bottom += FCustomTextRect.Height() + 2 * M;
  }
  const int32_t bottom = FWindowRect.Bottom;
  FColorCombRect = Rect(M + S, bottom, M + S + 2 * FRadius, bottom + 2 * FRadius);
  // Starts four pixels above the bottom of the colour comb area, so the two rectangles overlap.
  // Code that tests both asks the grey strip first.
  FBWCombRect = Rect(FColorCombRect.Left, FColorCombRect.Bottom - 4,
                     Rnd(CosDeg(30.0) * 17 * FCombSize / 2) + 6 * FCombSize, FColorCombRect.Bottom + 2 * FCombSize);
  FSliderRect = Rect(FColorCombRect.Right, FColorCombRect.Top + FCombSize, FColorCombRect.Right + 20,
                     FColorCombRect.Bottom - FCombSize);
  SetBounds(Left(), Top(), FWindowRect.Width(), FWindowRect.Height());
}

TRect TColorPopup::EntryRect(int32_t Index) const {
  if (Index == CustomEntry) return FCustomTextRect;
  if (Index == DefaultEntry) return FDefaultTextRect;
  if (Index < 0 || Index > StandardColorCount + SystemColorCount - 1) return Rect(0, 0, 0, 0);
  // System colours simply continue the numbering: with 40 standard colours, index 43 is column 3,
  // row 5. This works because the standard colours fill their last row completely. The extra three
  // margins further down make the gap for the separator.
  const int32_t column = Index % FColumnCount, row = Index / FColumnCount;
  const int32_t left = column * FBoxSize + FMargin + FSpacing;
  int32_t top = HasDefault() ? FDefaultTextRect.Bottom + row * FBoxSize : row * FBoxSize + 2 * FMargin;
  if (Index >= StandardColorCount) top += 3 * FMargin;
  return Rect(left, top, left + FBoxSize, top + FBoxSize);
}

// Maps a grid cell to an entry index, with the system rows following the FRowCount standard rows.
// The last system row may be partly empty: with five standard rows and 25 system colours, row 8
// column 0 is the last colour and column 1 already gives NoEntry.
int32_t TColorPopup::EntryAt(int32_t Row, int32_t Column) const {
  if ((Row == CustomEntry || Column == CustomEntry) && HasCustom()) return CustomEntry;
  if ((Row == DefaultEntry || Column == DefaultEntry) && HasDefault()) return DefaultEntry;
  if (Column < 0 || Column >= FColumnCount || Row < 0) return NoEntry;
  if (Row < FRowCount) {
    const int32_t i = Column + Row * FColumnCount;
    return i < StandardColorCount ? i : NoEntry;
  }
  if (!FShowSysColors) return NoEntry;
  const int32_t i = Column + (Row - FRowCount) * FColumnCount;
  return i < SystemColorCount ? StandardColorCount + i : NoEntry;
}

// Removes the offsets above the grid from Y until whole boxes can be counted. For example, with
// margin 2, box 18, no spacing and no default entry, the point (40, 30) becomes Y = 25, hence row
// 1, column 2, which is entry 10.
int32_t TColorPopup::EntryAtPoint(int32_t X, int32_t Y) const {
  if (HasCustom() && Inside(FCustomTextRect, X, Y)) return CustomEntry;
  if (HasDefault() && Inside(FDefaultTextRect, X, Y)) return DefaultEntry;
  if (HasDefault()) Y -= FDefaultTextRect.Height();
  if (X <= FSpacing) return NoEntry;
  Y -= (5 * FMargin) / 2;
  if (Y < 0) return NoEntry;
  if (FShowSysColors && Y / FBoxSize >= FRowCount) {
    Y -= 3 * FMargin;
    if (Y / FBoxSize < FRowCount) return NoEntry;  // the gap above the system colours
  }
  return EntryAt(Y / FBoxSize, (X - FSpacing) / FBoxSize);
}

int32_t TColorPopup::EntryUnder(int32_t X, int32_t Y) const {
  // While the mouse is captured, positions outside the window arrive too, and they must not hit an
  // entry.
  if (!InClient(this, X, Y)) return NoEntry;
  const int32_t e = EntryAtPoint(X, Y);
  // Rows of system colours that are not shown hold nothing.
  if ((!FShowSysColors && e >= StandardColorCount) || e >= StandardColorCount + SystemColorCount) return NoEntry;
  return e;
}

TColor TColorPopup::EntryColor(int32_t Index) const {
  if (Index >= 0 && Index < StandardColorCount) return kStandard[Index].Color;
  if (Index >= StandardColorCount && Index < StandardColorCount + SystemColorCount)
    return clSystemColor | (Index - StandardColorCount);
  return clNone;
}

int32_t TColorPopup::ColorCombAt(int32_t X, int32_t Y) {
  const TCombArray& combs = ColorCombs();
  // The hit radius is half the comb size, the distance from the middle of a hexagon to its tips.
  return CombAt(combs, X - (FColorCombRect.Left + FRadius), Y - (FColorCombRect.Top + FRadius), FCombSize / 2, 0);
}

int32_t TColorPopup::BWCombAt(int32_t X, int32_t Y) {
  const TCombArray& combs = BWCombs();
  return CombAt(combs, X - FBWCombRect.Left, Y - FBWCombRect.Top, FCombSize / 2, FCombSize);
}

// FCustomIndex holds both lists in one number: i + 1 for colour comb i, -(i + 1) for grey comb i,
// and 0 for none. So 1 is the centre comb and -1 the large white one. The fallback value 0 is also
// black, which is why callers check for a nonzero FCustomIndex first.
TColorRef TColorPopup::ChosenCombColor() {
  if (FCustomIndex > 0) {
    const TCombArray& c = ColorCombs();
    if (static_cast<size_t>(FCustomIndex - 1) < c.size()) return c[static_cast<size_t>(FCustomIndex - 1)].Color;
  } else if (FCustomIndex < 0) {
    const TCombArray& g = BWCombs();
    if (static_cast<size_t>(-FCustomIndex - 1) < g.size()) return g[static_cast<size_t>(-FCustomIndex - 1)].Color;
  }
  return 0;
}

// ---- Selection

void TColorPopup::FindColorIndex(TColor Color) {
  if (Color == clNone) {
    FSelectedIndex = NoEntry;
    return;
  }
  if (Color == clDefault) {
    FSelectedIndex = DefaultEntry;
    return;
  }
  const bool system = (static_cast<uint32_t>(Color) & 0xFF000000u) == static_cast<uint32_t>(clSystemColor);
  if (FShowSysColors && system && (Color & 0xFF) < SystemColorCount) {
    FSelectedIndex = StandardColorCount + (Color & 0xFF);
    return;
  }
  const TColorRef rgb = ColorToRGBValue(Color);
  for (int32_t i = 0; i < StandardColorCount; ++i)
    if (ColorToRGBValue(kStandard[i].Color) == rgb) {
      FSelectedIndex = i;
      return;
    }
  if (FShowSysColors && !system)
    for (int32_t i = 0; i < SystemColorCount; ++i)
      if (ColorToRGBValue(clSystemColor | i) == rgb) {
        FSelectedIndex = StandardColorCount + i;
        return;
      }
  if (FColorCombs.empty()) BuildCombs();
  FCustomIndex = 0;
  FSelectedIndex = NoEntry;
  for (size_t i = 0; i < FBWCombs.size(); ++i)
    if (FBWCombs[i].Color == rgb) {
      FSelectedIndex = CustomEntry;
      FCustomIndex = -static_cast<int32_t>(i + 1);
      return;
    }
  for (size_t i = 0; i < FColorCombs.size(); ++i)
    if (FColorCombs[i].Color == rgb) {
      FSelectedIndex = CustomEntry;
      FCustomIndex = static_cast<int32_t>(i + 1);
      return;
    }
}

void TColorPopup::SelectEntry(int32_t Index) {
  // Choosing the custom entry again therefore leaves the open comb area as it is.
  if (Index == FSelectedIndex) return;
  const bool opensCombs = Index == CustomEntry;
  FSelectedIndex = Index;
  Invalidate();
  // The custom entry grows the window by the comb area.
  if (opensCombs && Visible()) PlacePopup();
}

// Common end of every choice and cancellation. With Cancel set the button gets no colour. A custom
// entry without a chosen comb also reports nothing, while the default entry and NoEntry both lead
// to DoDefaultSelect. The drag state is cleared before closing so that the next opening starts
// fresh. Without an owning button the popup releases the mouse and hides itself.
void TColorPopup::FinishSelection(bool Cancel) {
  TColorPickerButton* b = Button();
  if (!Cancel && b != nullptr) {
    if (FSelectedIndex >= 0 && FSelectedIndex < StandardColorCount + SystemColorCount)
      b->SetSelectionColor(EntryColor(FSelectedIndex));
    else if (FSelectedIndex == CustomEntry) {
      if (FCustomIndex != 0) b->SetSelectionColor(static_cast<TColor>(ChosenCombColor()));
    } else
      b->DoDefaultSelect();
  }
  FSelectionMode = smNone;
  FPressed = false;
  if (b != nullptr)
    b->SetDroppedDown(false);
  else {
    SetMouseCapture(false);
    SetVisible(false);
  }
}

void TColorPopup::PlacePopup() {
  TRect strip = Rect(0, FWindowRect.Bottom - 3, FWindowRect.Right, FWindowRect.Bottom);
  InvalidateRect(&strip, false);
  // The comb area counts towards the height only while the custom entry is selected.
  const int32_t height = FSelectedIndex == CustomEntry ? 2 * FMargin + FBWCombRect.Bottom : FWindowRect.Bottom;
  const int32_t width = FWindowRect.Width();
  TPoint p = Point(-1, 0);
  int32_t buttonTop = 0;
  if (TColorPickerButton* b = Button()) {
    p = b->ClientToScreen(Point(-1, b->Height()));
    buttonTop = b->ClientToScreen(Point(0, 0)).Y;
  }
  const int32_t sw = Screen->Width(), sh = Screen->Height();
  // Prefers the place below the button, then the lowest place that fits, and goes above the button
  // if that would cover it. With a screen height of 1000, a popup of 300 and a button from 780 to
  // 800, 1100 is too low, 700 would cover the button, so the top becomes 480.
  if (p.Y + height > sh) {
    p.Y = sh - height;
    if (p.Y < buttonTop) p.Y = buttonTop - height;
  }
  if (p.X + width > sw) p.X = sw - width;
  // Done after the right edge, so a popup wider than the screen begins at the left border.
  p.X = std::max(p.X, 0);
  // A popup that opens starts with nothing under the pointer.
  if (!Visible()) FHoverIndex = NoEntry;
  SetBounds(p.X, p.Y, width, height);
  SetVisible(true);
  if (HandleAllocated()) SetWindowPos(Handle(), HWND_TOPMOST, p.X, p.Y, width, height, SWP_NOACTIVATE);
  Invalidate();
}

void TColorPopup::Recapture() {
  if (Visible()) SetMouseCapture(true);
}

// ---- Mouse

void TColorPopup::SetHover(int32_t Index) {
  // Mouse moves inside one entry stop here, which avoids a repaint and a restarted hint for each
  // of them.
  if (Index == FHoverIndex) return;
  FHoverIndex = Index;
  Invalidate();
  // Each entry has its own hint: start the hint afresh.
  if (Button() != nullptr && Button()->ShowHint()) {
    TPoint pos;
    GetCursorPos(pos);
    Application->CancelHint();
    Application->HintMouseMessage(this, pos);
  }
}

// Handles a press or drag over the slider, the greys or the colour combs. FSelectionMode remembers
// where the drag began, and the other two areas then ignore it until the button is released. A
// position that hits nothing clears FCustomIndex, so letting go there chooses no comb.
void TColorPopup::HandleCombs(int32_t X, int32_t Y, bool LeftDown) {
  const bool inSliderSpan = X >= FSliderRect.Left && X < FSliderRect.Right;
  // Once a slider drag has begun, only X must stay within the slider; Y may run past either end
  // and is clamped.
  if ((Inside(FSliderRect, X, Y) && FSelectionMode == smNone) || (FSelectionMode == smRamp && inSliderSpan)) {
    if (!LeftDown) return;
    FSelectionMode = smRamp;
    const int32_t h = std::max(FSliderRect.Height(), 1);
    // The top is 1 and the bottom 0: with top 100 and height 100, Y = 125 gives 0.75. FCustomIndex
    // is left alone, so a comb already chosen stays chosen and takes the colour that the new
    // centre gives it.
    FCenterIntensity = std::clamp(1.0f - static_cast<float>(Y - FSliderRect.Top) / static_cast<float>(h), 0.0f, 1.0f);
    FCenterColor = {FCenterIntensity, FCenterIntensity, FCenterIntensity};
    FColorCombs.clear();  // built again with the new centre at the next paint
    Invalidate();
    return;
  }
  if (Inside(FBWCombRect, X, Y) && (FSelectionMode == smNone || FSelectionMode == smBW)) {
    if (LeftDown) {
      FSelectionMode = smBW;
      const int32_t i = BWCombAt(X, Y);
      if (i >= 0) {
        FCustomIndex = -(i + 1);
        Invalidate();
        return;
      }
    }
  }
  if (Inside(FColorCombRect, X, Y) && (FSelectionMode == smNone || FSelectionMode == smColor)) {
    if (LeftDown) {
      FSelectionMode = smColor;
      const int32_t i = ColorCombAt(X, Y);
      if (i >= 0) {
        FCustomIndex = i + 1;
        Invalidate();
        return;
      }
    }
  }
  FCustomIndex = 0;
  Invalidate();
}

void TColorPopup::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const int32_t e = EntryUnder(X, Y);
  SetHover(e);
  if (e == NoEntry && InClient(this, X, Y) && Shift.Contains(ssLeft)) HandleCombs(X, Y, true);
  // Over the slider and the combs the hint follows the pointer.
  if (e == NoEntry && FSelectedIndex == CustomEntry && Button() != nullptr && Button()->ShowHint() &&
      (Inside(FSliderRect, X, Y) || Inside(FColorCombRect, X, Y) || Inside(FBWCombRect, X, Y))) {
    Application->CancelHint();
    Application->HintMouseMessage(this, ClientToScreen(Point(X, Y)));
  }
}

void TColorPopup::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // A press outside the window still arrives through the capture and counts as dismissing the
  // popup.
  if (!InClient(this, X, Y)) {
    FinishSelection(true);
    return;
  }
  FPressed = true;
  SetHover(EntryUnder(X, Y));
  if (FHoverIndex != NoEntry)
    Invalidate();  // drawn pressed
  else
    HandleCombs(X, Y, true);
}

void TColorPopup::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  FPressed = false;
  const int32_t e = EntryUnder(X, Y);
  // The mode is saved before the reset because it tells a released comb from a released slider.
  // Only the first may close the popup; otherwise adjusting the brightness with a comb already
  // chosen would end the selection.
  const TSelectionMode released = FSelectionMode;
  FSelectionMode = smNone;
  const bool combChosen = FSelectedIndex == CustomEntry && FCustomIndex != 0;
  if (e != NoEntry || combChosen) {
    if (e != NoEntry) SelectEntry(e);
    const bool entry = (FSelectedIndex >= 0 && FSelectedIndex < StandardColorCount + SystemColorCount) ||
                       FSelectedIndex == DefaultEntry;
    const bool comb = FSelectedIndex == CustomEntry && (released == smColor || released == smBW);
    if (entry || comb) {
      FinishSelection(false);
      return;
    }
  }
  // The custom entry just opened, or the slider was let go: the popup stays
  // and keeps the mouse.
  Invalidate();
  Recapture();
}

// ---- Keys

int32_t TColorPopup::NextEntry(uint16_t Key) const {
  const int32_t first = 0, last = LastCell();
  const int32_t backward = HasDefault() ? DefaultEntry : HasCustom() ? CustomEntry : last;
  const int32_t forward = HasCustom() ? CustomEntry : HasDefault() ? DefaultEntry : first;
  const bool back = Key == VK_LEFT || Key == VK_UP;
  int32_t s = FHoverIndex != NoEntry ? FHoverIndex : FSelectedIndex;
  if ((s == CustomEntry && !HasCustom()) || (s == DefaultEntry && !HasDefault()) || s > last) s = NoEntry;
  if (s == CustomEntry) return back ? last : (HasDefault() ? DefaultEntry : first);
  if (s == DefaultEntry) return back ? (HasCustom() ? CustomEntry : last) : first;
  if (s == NoEntry) {
    // As from row 0, column -1.
    if (Key == VK_RIGHT) return first;
    return back ? backward : forward;
  }
  switch (Key) {
    case VK_LEFT: return s == first ? backward : s - 1;
    case VK_RIGHT: return s == last ? forward : s + 1;
    case VK_UP: return s - FColumnCount < 0 ? backward : s - FColumnCount;
    case VK_DOWN: return s + FColumnCount > last ? forward : s + FColumnCount;
    default: return s;
  }
}

void TColorPopup::KeyDown(uint16_t& Key, TShiftState Shift) {
  switch (Key) {
    case VK_RETURN:
    case VK_SPACE:
      Key = 0;
      // Set directly, not through SelectEntry, which would enlarge the window for the combs just
      // before it closes.
      FSelectedIndex = FHoverIndex;
      FinishSelection(false);
      return;
    case VK_ESCAPE:
      Key = 0;
      FinishSelection(true);
      return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      // Key must be read here before the next line sets it to 0, which marks it as handled.
      SetHover(NextEntry(Key));
      Key = 0;
      return;
    default: TCustomControl::KeyDown(Key, Shift);
  }
}

void TColorPopup::WMSysKeyDown(TMessage& Message) {
  const auto key = static_cast<char32_t>(Message.WParam);
  if (HasDefault() && IsAccel(key, FDefaultText)) {
    FSelectedIndex = DefaultEntry;
    FinishSelection(false);
    return;
  }
  // With the combs already open the key goes on to the base class. Unlike the default entry's key,
  // this one keeps the popup open so that a comb can be picked.
  if (HasCustom() && FSelectedIndex != CustomEntry && IsAccel(key, FCustomText)) {
    SelectEntry(CustomEntry);
    return;
  }
  TCustomControl::WMSysKeyDown(Message);
}

void TColorPopup::WMGetDlgCode(TMessage& Message) {
  // Asks a surrounding dialog to leave arrows, Return and Escape to this control, since KeyDown
  // depends on them.
  Message.Result = DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
}

// ---- Closing

void TColorPopup::Dispatch(TMessage& Message) {
  // The application lost the activation: close, cancelled.
  if (Message.Msg == WM_ACTIVATEAPP && Message.WParam == 0 && Visible()) {
    FinishSelection(true);
    return;
  }
  TCustomControl::Dispatch(Message);
}

// The base class is not called, so a close request becomes a cancelled selection and doesn't
// destroy the window.
void TColorPopup::WMClose(TMessage& Message) {
  (void)Message;
  if (Visible()) FinishSelection(true);
}

void TColorPopup::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  if (TColorPickerButton* b = Button(); b != nullptr && b->DroppedDown()) b->SetDroppedDown(false);
}

// ---- Hints

bool TColorPopup::HintAt(const TPoint& P, THintInfo& Info) {
  TColorPickerButton* b = Button();
  if (b == nullptr || !b->ShowHint()) return false;
  const int32_t e = EntryUnder(P.X, P.Y);
  if (e >= 0) {
    Info.HintStr = e < StandardColorCount ? kStandard[e].Name : SystemColorName(e - StandardColorCount);
    Info.CursorRect = EntryRect(e);
    return true;
  }
  const TRect atPointer = Rect(P.X, P.Y, P.X + 1, P.Y + 1);
  if (e == DefaultEntry || e == CustomEntry) {
    std::string s = b->EntryHint(e);
    if (s.empty()) s = b->Hint();
    Info.HintStr = s;
    Info.CursorRect = EntryRect(e);
    return !s.empty();
  }
  if (FSelectedIndex == CustomEntry) {
    if (Inside(FSliderRect, P.X, P.Y)) {
      Info.HintStr = Format("Intensity: %d%%", {Rnd(FCenterIntensity * 100.0)});
      Info.HintPos = ClientToScreen(Point(FSliderRect.Right, P.Y - 8));
      Info.HideTimeout = 5000;
      Info.CursorRect = atPointer;
      return true;
    }
    TColorRef comb = 0;
    bool over = false;
    // During a drag the hint names the chosen comb, the same one that is outlined and would be
    // taken on release.
    if (FPressed && FCustomIndex != 0) {
      comb = ChosenCombColor();
      over = true;
    } else if (const int32_t g = Inside(FBWCombRect, P.X, P.Y) ? BWCombAt(P.X, P.Y) : -1; g >= 0) {
      comb = FBWCombs[static_cast<size_t>(g)].Color;
      over = true;
    } else if (const int32_t c = Inside(FColorCombRect, P.X, P.Y) ? ColorCombAt(P.X, P.Y) : -1; c >= 0) {
      comb = FColorCombs[static_cast<size_t>(c)].Color;
      over = true;
    }
    if (over) {
      Info.HintStr = Format("red: %d, green: %d, blue: %d",
                            {int32_t(GetRValue(comb)), int32_t(GetGValue(comb)), int32_t(GetBValue(comb))});
      Info.HideTimeout = 5000;
      Info.CursorRect = atPointer;
      return true;
    }
  }
  Info.HintStr = b->EntryHint(NoEntry);
  Info.CursorRect = atPointer;
  return !Info.HintStr.empty();
}

void TColorPopup::CMHintShow(TMessage& Message) {
  auto* info = reinterpret_cast<THintInfo*>(Message.LParam);
  if (info == nullptr) return;
  // The hint message reads 0 as show and 1 as suppress, the reverse of the bool from HintAt.
  Message.Result = HintAt(info->CursorPos, *info) ? 0 : 1;
}

// ---- Painting

void TColorPopup::DrawEntryFrame(TCanvas* C, const TRect& R, int32_t Index) {
  const bool selected = Index == FSelectedIndex, hovered = Index == FHoverIndex;
  Solid(C, selected && !hovered ? clBtnHighlight : clBtnFace);
  C->FillRect(R);
  TRect e = R;
  if (selected || (hovered && FPressed))
    DrawEdge(C, e, BDR_SUNKENOUTER, BF_RECT);
  else if (hovered)
    DrawEdge(C, e, BDR_RAISEDINNER, BF_RECT);
}

void TColorPopup::DrawSeparator(TCanvas* C, int32_t Y, int32_t X1, int32_t X2) {
  if (X2 <= X1) return;
  // The rectangle has no height because only its top edge is drawn, which gives a horizontal
  // etched line.
  TRect r = Rect(X1, Y, X2, Y);
  DrawEdge(C, r, EDGE_ETCHED, BF_TOP);
}

// Size is the height from tip to tip. For Size 12 around (0, 0) the first corners are (0, 6), (5,
// 3) and (5, -3).
void TColorPopup::DrawHexagon(TCanvas* C, int32_t CX, int32_t CY, int32_t Size) {
  const auto& corner = CombCorners();
  TPoint pts[6];
  for (int j = 0; j < 6; ++j) pts[j] = Point(Rnd(CX + Size * corner[j].X), Rnd(CY + Size * corner[j].Y));
  C->Polygon(pts);
}

// Draws the combs and the slider into a bitmap and copies it over in one step, which avoids
// flicker during a drag. Vertical positions inside are relative to the top of the colour comb
// area, hence the repeated subtraction of top.
void TColorPopup::DrawCombArea(TCanvas* Target) {
  const int32_t M = FMargin;
  const int32_t width = ClientWidth();
  const int32_t height = FColorCombRect.Height() + FBWCombRect.Height() + 2 * M;
  if (width <= 0 || height <= 0) return;
  TBitmap area(width, height, pf32bit);
  TCanvas* C = area.Canvas();
  Solid(C, clBtnFace);
  C->FillRect(Rect(0, 0, width, height));
  C->Pen()->SetStyle(psClear);
  const int32_t top = FColorCombRect.Top;
  const int32_t cx = FColorCombRect.Left + FRadius, cy = FRadius;
  for (const TCombEntry& e : ColorCombs()) {
    Solid(C, static_cast<TColor>(e.Color));
    DrawHexagon(C, cx + e.Position.X, cy + e.Position.Y, FCombSize);
  }
  // XOR with white inverts the pixels below, so the outline shows on light and dark combs alike.
  // The pen is put back afterwards because the grey combs drawn next rely on a clear pen and copy
  // mode.
  auto outline = [&](int32_t X, int32_t Y, int32_t Size) {
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(2);
    C->Pen()->SetColor(clWhite);
    C->Pen()->SetMode(pmXor);
    C->Brush()->SetStyle(bsClear);
    DrawHexagon(C, X, Y, Size);
    C->Pen()->SetMode(pmCopy);
    C->Pen()->SetWidth(1);
    C->Pen()->SetStyle(psClear);
  };
  // Drawn after all colour combs, or neighbours painted later would cover parts of the outline.
  if (FCustomIndex > 0 && static_cast<size_t>(FCustomIndex - 1) < FColorCombs.size()) {
    const TCombEntry& e = FColorCombs[static_cast<size_t>(FCustomIndex - 1)];
    outline(cx + e.Position.X, cy + e.Position.Y, FCombSize);
  }
  const int32_t gx = FColorCombRect.Left, gy = FBWCombRect.Top - top;
  for (size_t i = 0; i < FBWCombs.size(); ++i) {
    const bool end = i == 0 || i + 1 == FBWCombs.size();
    Solid(C, static_cast<TColor>(FBWCombs[i].Color));
    // Double size here matches the larger hit radius that BWCombAt passes for the two end combs.
    DrawHexagon(C, gx + FBWCombs[i].Position.X, gy + FBWCombs[i].Position.Y, end ? 2 * FCombSize : FCombSize);
  }
  if (FCustomIndex < 0 && static_cast<size_t>(-FCustomIndex - 1) < FBWCombs.size()) {
    const size_t i = static_cast<size_t>(-FCustomIndex - 1);
    const bool end = i == 0 || i + 1 == FBWCombs.size();
    outline(gx + FBWCombs[i].Position.X, gy + FBWCombs[i].Position.Y, end ? 2 * FCombSize : FCombSize);
  }
  // The brightness slider: a ramp from white at the top to black, and a
  // pointer at the centre's intensity.
  const int32_t h = FSliderRect.Height() - 1;
  const int32_t sx = FSliderRect.Left, sy = FSliderRect.Top - top;
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  // One line per pixel row, from 255 at s = 0 to 0 at s = h. The test of h also keeps the division
  // from running with zero.
  for (int32_t s = 0; s <= h && h > 0; ++s) {
    const auto g = static_cast<uint8_t>(Rnd(static_cast<double>(h - s) * 255 / h));
    C->Pen()->SetColor(static_cast<TColor>(RGB(g, g, g)));
    C->MoveTo(sx, sy + s);
    C->LineTo(sx + 10, sy + s);
  }
  // Uses the same direction as the ramp: intensity 0.75 with h = 100 puts the pointer 25 rows
  // below the top.
  const int32_t tx = sx + 11, ty = sy + Rnd((1.0 - FCenterIntensity) * h);
  C->Pen()->SetColor(clBlack);
  Solid(C, clBlack);
  const TPoint tri[3] = {Point(tx, ty), Point(tx + 5, ty - 3), Point(tx + 5, ty + 3)};
  C->Polygon(tri);
  Solid(C, clRed);
  for (const TRect& r : {FColorCombRect, FBWCombRect, FSliderRect})
    C->FrameRect(Rect(r.Left, r.Top - top, r.Right, r.Bottom - top));
  Target->Draw(0, top, &area);
}

void TColorPopup::Paint() {
  // A slider move empties the list, so it is rebuilt here before anything below needs a comb
  // colour.
  if (FColorCombs.empty()) BuildCombs();
  TCanvas* C = Canvas();
  const int32_t M = FMargin, S = FSpacing;
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  Solid(C, clBtnFace);
  C->FillRect(client);
  TFont guiFont;
  C->SetFont(&guiFont);
  const uint32_t textFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

  if (HasDefault()) {
    TRect r = FDefaultTextRect;
    Solid(C, clBtnFace);
    C->FillRect(r);
    Shrink(r, 1);
    DrawEntryFrame(C, r, DefaultEntry);
    TRect inner = r;
    Shrink(inner, M + 1);
    Solid(C, clBtnShadow);
    C->FrameRect(inner);
    C->Brush()->SetStyle(bsClear);
    C->DrawText(FDefaultText, r, textFlags);
  }
  auto cell = [&](int32_t i) {
    const TRect r = EntryRect(i);
    DrawEntryFrame(C, r, i);
    TRect inner = r;
    Shrink(inner, M + 1);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(clGray);
    Solid(C, EntryColor(i));
    C->Rectangle(inner);
  };
  for (int32_t i = 0; i < StandardColorCount; ++i) cell(i);
  if (FShowSysColors) {
    int32_t y = FRowCount * FBoxSize + M;
    if (HasDefault()) y += FDefaultTextRect.Bottom;
    DrawSeparator(C, y, M + S, FCustomTextRect.Width() - M - S);
    for (int32_t i = 0; i < SystemColorCount; ++i) cell(StandardColorCount + i);
  }
  if (HasCustom()) {
    DrawSeparator(C, FCustomTextRect.Top - 2 * M, FCustomTextRect.Left, FCustomTextRect.Right);
    TRect r = FCustomTextRect;
    plat::Inflate(r, -1, 0);
    DrawEntryFrame(C, r, CustomEntry);
    C->Brush()->SetStyle(bsClear);
    C->DrawText(FCustomText, r, textFlags);
    if (FCustomIndex != 0) {
      C->Pen()->SetStyle(psSolid);
      C->Pen()->SetColor(clGray);
      Solid(C, static_cast<TColor>(ChosenCombColor()));
      C->Rectangle(FCustomColorRect);
    } else {
      Solid(C, clBtnShadow);
      C->FrameRect(FCustomColorRect);
    }
  }
  // Comes after the entries and before the window edge, because the copied bitmap spans the full
  // client width and would wipe out the raised border at both sides.
  if (FSelectedIndex == CustomEntry) DrawCombArea(C);
  TRect edge = client;
  DrawEdge(C, edge, EDGE_RAISED, BF_RECT);
}

}  // namespace hair
