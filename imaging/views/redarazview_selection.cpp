// TRedarAzView selection model: the selection polygon and the other animated
// polygons, the builders (rectangle, ellipse, rounded rectangle, points,
// magic wand, colours, custom masks), moving and resizing, hit tests, and
// the mask's depth, intensity and feathering. The outlines are drawn in
// redarazview_seloutline.cpp.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "imaging/model/geometry.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/colorregion.h"
#include "imaging/views/redarazview.h"

namespace ie {

namespace {

// Nearest integer, halves to even (the default rounding mode).
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The bounds are applied low last, so lo wins if hi is smaller than lo.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(v, hi)); }

// Gives the mask the bitmap's size (keeping what is selected).
void SizeMaskTo(TIEMask* m, TIEBitmap* b) {
  // A mask that already fits is left alone, which makes this cheap to call before each fill.
  if (m->Width() == b->Width() && m->Height() == b->Height()) return;
  if (m->IsEmpty()) {
    // An empty mask has no pixels to carry over, so it is simply allocated anew. A depth of 8 is
    // kept and any other depth becomes 1.
    m->AllocateBits(b->Width(), b->Height(), m->BitsPerPixel() == 8 ? 8 : 1);
  } else {
    m->Resize(b->Width(), b->Height());
    m->SyncRect();
  }
}

// A rounded corner holds at most this many points, whatever the radii ask.
constexpr int64_t MaxCornerPoints = 65536;

}  // namespace

// Tells whether the points form an axis-parallel rectangle, starting at any corner and running
// either way round. Grips, resizing and the moving of rectangles all depend on this test. A
// selection of several sub-polygons has more than four entries and so fails it.
bool IEIsRectPolygon(const TPoint* Points, int32_t Count) {
  if (Count != 4 || !Points) return false;
  // Sides taken cyclically from the closing one: 3-0, 0-1, 1-2, 2-3.
  bool vertical[4];
  for (int32_t i = 0; i < 4; ++i) {
    const TPoint& a = Points[(i + 3) % 4];
    const TPoint& b = Points[i];
    // Exactly one coordinate must change along a side. A slanted side, or one of zero length,
    // rejects the whole polygon.
    if (a.X == b.X && a.Y != b.Y) {
      vertical[i] = true;
    } else if (a.Y == b.Y && a.X != b.X) {
      vertical[i] = false;
    } else {
      return false;
    }
  }
  // Sides must alternate. For (0,0), (10,0), (10,5), (0,5) the sides read vertical, horizontal,
  // vertical, horizontal, so the result is true. Three comparisons are enough, because alternating
  // over four sides also makes the last differ from the first.
  for (int32_t i = 1; i < 4; ++i)
    if (vertical[i] == vertical[i - 1]) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Animated polygons

TPoint* TRedarAzView::PolySelPoints() {
  // The returned pointer looks into the vector's own storage, so adding points or clearing the
  // polygon makes it invalid. An empty polygon gives null.
  auto& pts = SelectionPolygon()->Points;
  return pts.empty() ? nullptr : pts.data();
}

// Separators are entries of the point list and are counted here too, so this is not the number of
// corners when there are several sub-polygons.
int32_t TRedarAzView::PolySelCount() { return SelectionPolygon()->Count(); }

TPoint TRedarAzView::GetPolySel(int32_t idx) {
  const TIEAnimPoly* P = SelectionPolygon();
  // An index out of range yields (0,0), which a caller cannot tell from a real point there; check
  // against PolySelCount first.
  if (idx < 0 || idx >= P->Count()) return TPoint{0, 0};
  return P->Points[idx];
}

// Linear search by handle. The list keeps ownership of the polygon, and the result is null for an
// unknown or deleted handle, which the callers below turn into a silent no-op.
TIEAnimPoly* TRedarAzView::AnimPolygon(int32_t ap) const {
  for (const auto& p : fAnimPolys)
    if (p->Handle == ap) return p.get();
  return nullptr;
}

int32_t TRedarAzView::AnimPolygonNew(TColor VColor1, TColor VColor2, bool VAnimated, bool VSizeable) {
  auto p = std::make_unique<TIEAnimPoly>();
  p->Color1 = VColor1;
  p->Color2 = VColor2;
  p->Animated = VAnimated;
  p->Sizeable = VSizeable;
  // Handles come from a counter that deletion does not turn back, so they are not positions in
  // fAnimPolys and a deleted handle is not handed out again.
  p->Handle = fNextAnimPolyHandle++;
  // Copied now because p is null once it has been moved into the list.
  const int32_t handle = p->Handle;
  const bool first = fAnimPolys.empty();
  fAnimPolys.push_back(std::move(p));
  // Only the first polygon starts the timer here, and not in the designer or for a view with
  // neither owner nor parent. Later starts come from RepaintOutlines.
  if (first && !ComponentState().Contains(csDesigning) && (Owner() || Parent())) {
    EnsureOutlineTimer();
    fAnimPolyTimer->SetEnabled(true);
  }
  return handle;
}

void TRedarAzView::AnimPolygonAddPt(int32_t ap, int32_t x, int32_t y) {
  TIEAnimPoly* P = AnimPolygon(ap);
  if (!P) return;
  PolyAddPoint(P, x, y);
  RepaintOutlines();
}

void TRedarAzView::AnimPolygonClear(int32_t ap) {
  TIEAnimPoly* P = AnimPolygon(ap);
  if (!P) return;
  PolyClear(P);
  RepaintOutlines();
}

void TRedarAzView::AnimPolygonEnabled(int32_t ap, bool Value) {
  TIEAnimPoly* P = AnimPolygon(ap);
  if (!P) return;
  P->Enabled = Value;
  RepaintOutlines();
}

void TRedarAzView::AnimPolygonDel(int32_t ap) {
  // The selection polygon lives as long as the view.
  if (ap == 0 || ap == SelectionPolygon()->Handle) return;
  // Erasing destroys the polygon, so pointers obtained from AnimPolygon for this handle become
  // invalid.
  auto it = std::find_if(fAnimPolys.begin(), fAnimPolys.end(), [ap](const auto& p) { return p->Handle == ap; });
  if (it == fAnimPolys.end()) return;
  fAnimPolys.erase(it);
  RepaintOutlines();
}

void TRedarAzView::PolyAddPoint(TIEAnimPoly* P, int32_t x, int32_t y) {
  auto& pts = P->Points;
  // The array grows by doubling.
  if (pts.size() == pts.capacity()) pts.reserve(std::max<size_t>(pts.capacity() * 2, pts.size() + 1));
  pts.push_back(TPoint{x, y});
  // The box X1..Y2 is set afresh by the second point and only grows after that. Points (10,5) and
  // (3,8) give X1=3, Y1=5, X2=10, Y2=8. A single point leaves the box as it was.
  if (pts.size() == 2) {
    P->X1 = std::min(pts[0].X, x);
    P->Y1 = std::min(pts[0].Y, y);
    P->X2 = std::max(pts[0].X, x);
    P->Y2 = std::max(pts[0].Y, y);
  } else if (pts.size() > 2) {
    P->X1 = std::min(P->X1, x);
    P->Y1 = std::min(P->Y1, y);
    P->X2 = std::max(P->X2, x);
    P->Y2 = std::max(P->Y2, y);
  }
  fSel = true;
}

void TRedarAzView::PolyAddSeparator(TIEAnimPoly* P) {
  // Refuses a separator at the start or right after another one, so no empty sub-polygon arises.
  if (P->Points.empty() || IEIsSeparator(P->Points.back())) return;
  // Pushed directly and not through PolyAddPoint, which would stretch the box to the marker's
  // coordinates.
  P->Points.push_back(TPoint{IEAnimPolySeparator, IEAnimPolySeparator});
}

// Frees the memory as well as the points. The box keeps its old values until two new points have
// been added, so do not read it from a cleared polygon.
void TRedarAzView::PolyClear(TIEAnimPoly* P) {
  P->Points.clear();
  P->Points.shrink_to_fit();
}

void TRedarAzView::RemoveLastSubPolygon() {
  TIEAnimPoly* P = SelectionPolygon();
  auto& pts = P->Points;
  // Walks back to the last separator. With A B | C D, n stops at 3 and the list is cut to the two
  // entries A B; without a separator n reaches 0 and everything goes.
  size_t n = pts.size();
  while (n > 0 && !IEIsSeparator(pts[n - 1])) --n;
  // n is one past the last separator; the separator goes too.
  pts.resize(n > 0 ? n - 1 : 0);
  if (pts.empty()) PolyClear(P);
  RepaintOutlines();
}

void TRedarAzView::RemoveLastSelPoint() {
  auto& pts = SelectionPolygon()->Points;
  if (pts.empty()) return;
  // Separators left at the end are dropped as well, so the next removal or added point works on
  // the sub-polygon before. Nothing is repainted here; that is up to the caller.
  pts.pop_back();
  while (!pts.empty() && IEIsSeparator(pts.back())) pts.pop_back();
}

// ---------------------------------------------------------------------------
// Builders

int32_t TRedarAzView::SelXToBmp(int32_t x) const {
  return fSelectionBase == iesbClientArea ? CurrentLayer()->ConvXScr2Bmp(x) : x;
}
int32_t TRedarAzView::SelYToBmp(int32_t y) const {
  return fSelectionBase == iesbClientArea ? CurrentLayer()->ConvYScr2Bmp(y) : y;
}
// Lengths are only scaled, since the position of the view has no bearing on them. The result is
// truncated: a width of 15 at a factor of 0.5 becomes 7.
int32_t TRedarAzView::SelWToBmp(int32_t w) const {
  return fSelectionBase == iesbClientArea ? static_cast<int32_t>(std::trunc(w * f100DZoomX)) : w;
}
int32_t TRedarAzView::SelHToBmp(int32_t h) const {
  return fSelectionBase == iesbClientArea ? static_cast<int32_t>(std::trunc(h * f100DZoomY)) : h;
}

// Common start of the polygon builders, to be called after their argument checks, since it already
// changes the old selection. The builder then adds its points and FinishBuild, or the caller's own
// EndSelect, brings them into the mask.
void TRedarAzView::BeginBuild(TIESelOp Op) {
  SizeMaskTo(fSelectionMask.get(), fIEBitmap);
  fSel = true;
  TIEAnimPoly* P = SelectionPolygon();
  // When adding, a separator keeps the new points from being joined to the previous outline. With
  // no polygon present there is nothing to separate.
  if (Op == iespAdd && P->Count() > 0) {
    PolyAddSeparator(P);
  } else {
    PolyClear(P);
  }
  if (Op == iespReplace) fSelectionMask->Empty();
}

void TRedarAzView::FinishBuild() {
  // The mask must be filled before the outline is shown, because EndSelect may find that nothing
  // is selected and drop the polygon.
  EndSelect();
  fDBToDraw = true;
  ShowSelectionOutline();
}

void TRedarAzView::ShowSelectionOutline() {
  // DeSelect switches the polygon off and the painting skips disabled ones, so each new selection
  // has to switch it on again.
  SelectionPolygon()->Enabled = true;
  RepaintOutlines();
}

// Turns the polygon into mask pixels. It draws on top of what the mask holds, so a caller that
// wants the old pixels gone must empty the mask first.
void TRedarAzView::EndSelect() {
  TIEAnimPoly* P = SelectionPolygon();
  if (P->Count() > 0) {
    SizeMaskTo(fSelectionMask.get(), fIEBitmap);
    fSelectionMask->DrawPolygon(SelectionIntensity(), P->Points.data(), P->Count());
  }
  // If not a single pixel ended up selected, for instance with a polygon that has no area, the
  // selection is given up and its points are discarded.
  if (fSelectionMask->IsEmpty()) {
    fSel = false;
    PolyClear(P);
  }
}

// Builds the four corners only. It does not fill the mask, so the caller must follow with
// EndSelect or FinishBuild, as Select does. x2 and y2 are exclusive edges, and a rectangle without
// width or height returns before anything is changed.
void TRedarAzView::SelectRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op, bool Square,
                                   bool ShiftInside) {
  if (x1 == x2 || y1 == y2) return;
  x1 = SelXToBmp(x1);
  y1 = SelYToBmp(y1);
  x2 = SelXToBmp(x2);
  y2 = SelYToBmp(y2);
  BeginBuild(Op);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  const double ratio = fSelectionAspectRatio;
  // With Square set, a ratio of -1 makes the height equal to the signed width, so the second
  // corner always lies below and right of the first, or above and left of it.
  if (Square && ratio == -1) {
    y2 = y1 + (x2 - x1);
  } else if (ratio > 0) {
    // The ratio is height over width. With ratio 0.5, x1=10, x2=110 and y1=20, y2 becomes 70.
    y2 = RoundEven((x2 - x1) * ratio) + y1;
    if (y2 >= H) {
      // Solves the ratio for x2 so that the lower edge falls on row H-1. In the example above with
      // H=60, x2 = (39 + 5) / 0.5 = 88; y2 itself is brought back by the clamp below.
      x2 = RoundEven((H - y1 - 1 + x1 * ratio) / ratio);
    } else if (y2 < 0) {
      x2 = RoundEven((x1 * ratio - y1) / ratio);
    }
  }
  if (ShiftInside) {
    // Moves both ends by the same amount, so the size is kept. For a size of 100, the pair -5, 20
    // becomes 0, 25 and the pair 90, 110 becomes 79, 99.
    auto shift = [](int32_t& a, int32_t& b, int32_t size) {
      const int32_t lo = std::min(a, b);
      if (lo < 0) {
        a -= lo;
        b -= lo;
      }
      const int32_t hi = std::max(a, b);
      if (hi >= size) {
        a -= hi - (size - 1);
        b -= hi - (size - 1);
      }
    };
    shift(x1, x2, W);
    shift(y1, y2, H);
  }
  // Sorting gives the point order top left, top right, bottom right, bottom left, which GetGripAt
  // relies on.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The first corner is held to W-1 and H-1 but the second may reach W and H, as it lies one past
  // the last selected pixel.
  x1 = Clamp(x1, 0, W - 1);
  y1 = Clamp(y1, 0, H - 1);
  x2 = Clamp(x2, 0, W);
  y2 = Clamp(y2, 0, H);
  TIEAnimPoly* P = SelectionPolygon();
  PolyAddPoint(P, x1, y1);
  PolyAddPoint(P, x2, y1);
  PolyAddPoint(P, x2, y2);
  PolyAddPoint(P, x1, y2);
}

void TRedarAzView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op) {
  SelectRectangle(x1, y1, x2, y2, Op, false, false);
  if (Op == iespReplace) fSelectionMask->Empty();
  FinishBuild();
}

void TRedarAzView::SelectEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, TIESelOp Op) {
  CenterX = SelXToBmp(CenterX);
  CenterY = SelYToBmp(CenterY);
  Width = SelWToBmp(Width);
  Height = SelHToBmp(Height);
  // Checked after the conversion, since a small client size can truncate to zero. The previous
  // selection is still untouched at this point.
  if (Width <= 0 || Height <= 0) return;
  BeginBuild(Op);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  const int32_t a = Width / 2, b = Height / 2;
  const double twoPi = 2 * std::numbers::pi;
  // One point for about every four pixels of the smaller radius's circumference, and at least
  // three. Radii 50 and 30 give trunc(188.5) / 4 = 47 points.
  const int64_t n = std::max<int64_t>(static_cast<int64_t>(std::trunc(std::min(a, b) * twoPi)) / 4, 3);
  TIEAnimPoly* P = SelectionPolygon();
  for (int64_t k = 0; k < n; ++k) {
    const double angle = twoPi / static_cast<double>(n) * static_cast<double>(k);
    const int32_t x = RoundEven(std::cos(angle) * a + CenterX);
    const int32_t y = RoundEven(std::sin(angle) * b + CenterY);
    // Clamping each point flattens an ellipse that overhangs the bitmap along the border.
    PolyAddPoint(P, Clamp(x, 0, W), Clamp(y, 0, H));
  }
  FinishBuild();
}

void TRedarAzView::SelectRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t RoundWidth,
                                   int32_t RoundHeight, TIESelOp Op) {
  Left = SelXToBmp(Left);
  Top = SelYToBmp(Top);
  Right = SelXToBmp(Right);
  Bottom = SelYToBmp(Bottom);
  RoundWidth = SelWToBmp(RoundWidth);
  RoundHeight = SelHToBmp(RoundHeight);
  BeginBuild(Op);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  // Points per corner: radii of 20 and 10 ask for 200, while 300 by 300 would ask for 90000 and is
  // capped. The product is taken in 64 bits so large radii cannot overflow it.
  const int64_t N = std::min<int64_t>(int64_t{RoundWidth} * RoundHeight, MaxCornerPoints);
  if (RoundWidth > 0 && RoundHeight > 0 && N > 0) {
    std::vector<TPoint> curve(static_cast<size_t>(N));
    TIEAnimPoly* P = SelectionPolygon();
    // All four curves are computed from the vertical side towards the horizontal one. Reading
    // every second curve backwards makes the corners follow each other clockwise, so the joining
    // lines become the straight sides instead of crossing the shape.
    auto corner = [&](TPoint P0, TPoint P1, TPoint P3, bool rising) {
      IEBezierPoints(P0, P1, P3, P3, curve.data(), static_cast<int32_t>(N));
      for (int64_t i = 0; i < N; ++i) {
        const TPoint& q = curve[static_cast<size_t>(rising ? i : N - 1 - i)];
        PolyAddPoint(P, Clamp(q.X, 0, W), Clamp(q.Y, 0, H));
      }
    };
    corner({Left, Top + RoundHeight}, {Left, Top}, {Left + RoundWidth, Top}, true);
    corner({Right, Top + RoundHeight}, {Right, Top}, {Right - RoundWidth, Top}, false);
    corner({Right, Bottom - RoundHeight}, {Right, Bottom}, {Right - RoundWidth, Bottom}, true);
    corner({Left, Bottom - RoundHeight}, {Left, Bottom}, {Left + RoundWidth, Bottom}, false);
  }
  FinishBuild();
}

// Only client coordinates are converted and clamped; bitmap coordinates are stored as given. The
// mask is not touched, so EndSelect has to follow once the polygon is complete.
void TRedarAzView::AddSelPoint(int32_t x, int32_t y) {
  if (fSelectionBase == iesbClientArea) {
    x = Clamp(CurrentLayer()->ConvXScr2Bmp(x), 0, fIEBitmap->Width());
    y = Clamp(CurrentLayer()->ConvYScr2Bmp(y), 0, fIEBitmap->Height());
  }
  PolyAddPoint(SelectionPolygon(), x, y);
  ShowSelectionOutline();
}

void TRedarAzView::AddSelBreak() { PolyAddSeparator(SelectionPolygon()); }

void TRedarAzView::SelectMagicWand(int32_t x, int32_t y, TIESelOp Op) {
  x = SelXToBmp(x);
  y = SelYToBmp(y);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  // A click outside the bitmap does nothing, not even with iespReplace.
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  TIEAnimPoly* P = SelectionPolygon();
  // The inclusive mode yields an outline and so goes through the polygon and EndSelect. The other
  // modes write straight into the mask and build no polygon.
  if (fMagicWandMode == iewInclusive) {
    int32_t count = 0;
    // The outline is a new array owned here; count is set by the call, and without points the
    // current selection stays.
    std::unique_ptr<TPoint[]> pts(IEMagicWandOutline(fIEBitmap, x, y, fMagicWandMaxFilter, fMagicWandTolerance, count));
    if (count > 0 && pts) {
      SizeMaskTo(fSelectionMask.get(), fIEBitmap);
      fSel = true;
      if (Op == iespAdd && P->Count() > 0) {
        PolyAddSeparator(P);
      } else {
        PolyClear(P);
        fSelectionMask->Empty();
      }
      for (int32_t i = 0; i < count; ++i) PolyAddPoint(P, Clamp(pts[i].X, 0, W), Clamp(pts[i].Y, 0, H));
      if (Op == iespReplace) fSelectionMask->Empty();
      EndSelect();
      ShowSelectionOutline();
    }
  } else {
    ClearForMaskSelection(Op);
    if (fMagicWandMode == iewExclusive) {
      IEFloodFillToMask(fIEBitmap, x, y, fMagicWandMaxFilter, fMagicWandTolerance, fSelectionMask.get(),
                        SelectionIntensity());
    } else {
      IEColorRangeToMask(fIEBitmap, x, y, fMagicWandTolerance, fSelectionMask.get(), SelectionIntensity());
    }
    // The fill bypasses EndSelect, so fSel has to be worked out from the mask here.
    fSel = !fSelectionMask->IsEmpty();
    ShowSelectionOutline();
  }
  fDBToDraw = true;
  RepaintOutlines();
}

void TRedarAzView::SelectColors(TRGB StartColor, TRGB FinalColor, TIESelOp Op) {
  // Sorting each channel by itself lets the two colours be given in any order. The bounds are
  // inclusive, so equal colours select exactly that colour.
  const uint8_t r0 = std::min(StartColor.r, FinalColor.r), r1 = std::max(StartColor.r, FinalColor.r);
  const uint8_t g0 = std::min(StartColor.g, FinalColor.g), g1 = std::max(StartColor.g, FinalColor.g);
  const uint8_t b0 = std::min(StartColor.b, FinalColor.b), b1 = std::max(StartColor.b, FinalColor.b);
  ClearForMaskSelection(Op);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height(), v = SelectionIntensity();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TRGB p = fIEBitmap->GetPixels(x, y);
      if (p.r >= r0 && p.r <= r1 && p.g >= g0 && p.g <= g1 && p.b >= b0 && p.b <= b1) fSelectionMask->SetPixel(x, y, v);
    }
  SelectCustom();
}

// Prepares the mask for the selections that write pixels directly. Emptying comes before sizing,
// so a replaced mask of another size is allocated afresh and not resized with its old contents.
void TRedarAzView::ClearForMaskSelection(TIESelOp Op) {
  if (Op == iespReplace) {
    PolyClear(SelectionPolygon());
    fSelectionMask->Empty();
  }
  SizeMaskTo(fSelectionMask.get(), fIEBitmap);
}

void TRedarAzView::SelectColors(TRGB Color, TIESelOp Op) { SelectColors(Color, Color, Op); }

void TRedarAzView::SelectColors(int32_t ColorIndex, TIESelOp Op) {
  // Indices exist only in the 8-bit palette format; for other formats the call has no effect and
  // the old selection remains.
  if (fIEBitmap->PixelFormat() != ie8p) return;
  ClearForMaskSelection(Op);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height(), v = SelectionIntensity();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (fIEBitmap->GetPixels_ie8(x, y) == ColorIndex) fSelectionMask->SetPixel(x, y, v);
  SelectCustom();
}

// To be called after the mask has been written directly. It derives fSel from the mask and shows
// the outline, leaving the polygon's points alone.
void TRedarAzView::SelectCustom() {
  fSel = !fSelectionMask->IsEmpty();
  fDBToDraw = true;
  ShowSelectionOutline();
}

void TRedarAzView::DeSelect() {
  TIEAnimPoly* P = SelectionPolygon();
  // Only the repaint of a visible selection depends on fSel. The clearing below runs regardless,
  // which also ends a gesture that has not selected anything yet.
  if (fSel) {
    fSel = false;
    P->Enabled = false;
    RepaintOutlines();
  }
  PolyClear(P);
  fSelectionMask->Empty();
  fPolySelecting = fLassoSelecting = fRectSelecting = fCircleSelecting = false;
  HideRubberBand();
  fRectMoving = false;
  fGripResizing = ieNone;
  fSelectMoving = -1;
  RestoreCursor();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

// ---------------------------------------------------------------------------
// Moving and resizing

void TRedarAzView::MoveSelection(int32_t OffsetX, int32_t OffsetY) {
  TIEAnimPoly* P = SelectionPolygon();
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  const bool cut = fSelectionOptions.Contains(iesoCutBorders);
  const bool rect = IEIsRectPolygon(PolySelPoints(), P->Count());
  if (rect) {
    // While this is set GestureRunning is true, so SelX1 and its companions answer from the
    // polygon's box and not from the mask emptied on the next line.
    fRectMoving = true;
    fSelectionMask->Empty();
  } else {
    fSelectionMask->TranslateBitmap(OffsetX, OffsetY, cut);
  }
  int32_t dx = OffsetX, dy = OffsetY;
  if (dx != 0 || dy != 0) {
    // Shortens the step so the box stops at the border. With W=100, X2=90 and dx=20, dx becomes 10
    // and the box ends at 100.
    const auto reduce = [&] {
      if (P->X1 + dx < 0) dx = -P->X1;
      if (P->X2 + dx >= W) dx = W - P->X2;
      if (P->Y1 + dy < 0) dy = -P->Y1;
      if (P->Y2 + dy >= H) dy = H - P->Y2;
    };
    const auto outside = [&] { return P->X1 + dx >= W || P->Y1 + dy >= H || P->X2 + dx <= 0 || P->Y2 + dy <= 0; };
    // Without iesoCutBorders the box stays inside the bitmap. With it, the box may overhang, and
    // is pulled back only when it would leave the bitmap completely.
    if (!cut || outside()) {
      reduce();
      if (!cut && outside()) dx = dy = 0;
    }
    // An overhanging part is cut for good: a box from 70 to 90 moved by 20 in a width of 100
    // becomes 90 to 100, and moving it back does not restore the width.
    P->X1 = Clamp(P->X1 + dx, 0, W);
    P->Y1 = Clamp(P->Y1 + dy, 0, H);
    P->X2 = Clamp(P->X2 + dx, 0, W);
    P->Y2 = Clamp(P->Y2 + dy, 0, H);
    for (TPoint& q : P->Points) {
      // A separator must keep its exact value; shifted or clamped it would turn into an ordinary
      // point and join two sub-polygons.
      if (IEIsSeparator(q)) continue;
      q.X = Clamp(q.X + dx, 0, W);
      q.Y = Clamp(q.Y + dy, 0, H);
    }
    RepaintOutlines();
  }
  // A rectangle (also one that did not move) is filled into the mask again.
  EndSelect();
  fRectMoving = false;
  fDBToDraw = true;
  RepaintOutlines();
}

// Must run before the first SelectionResize of a drag: with a fixed aspect the box is computed
// from these start values on each step, so rounding does not add up.
void TRedarAzView::BeginSelectionResize(TIEGrip Grip) {
  const TIEAnimPoly* P = SelectionPolygon();
  fGripResizing = Grip;
  fResizeStartX1 = P->X1;
  fResizeStartY1 = P->Y1;
  fResizeStartX2 = P->X2;
  fResizeStartY2 = P->Y2;
}

void TRedarAzView::EndSelectionResize() {
  fGripResizing = ieNone;
  // Needed because EndSelect only adds pixels; without it a shrunken rectangle would keep its
  // former area selected.
  fSelectionMask->Empty();
  EndSelect();
  fDBToDraw = true;
  RepaintOutlines();
}

// One step of a grip drag, taking client coordinates whatever fSelectionBase says. The returned
// grip may differ from the one passed in and must be used for the next step. The mask is left as
// it was until EndSelectionResize.
TIEGrip TRedarAzView::SelectionResize(TIEGrip Grip, int32_t x, int32_t y, bool KeepAspect) {
  TIEAnimPoly* P = SelectionPolygon();
  if (!IEIsRectPolygon(PolySelPoints(), P->Count())) return Grip;
  x = CurrentLayer()->ConvXScr2Bmp(x);
  y = CurrentLayer()->ConvYScr2Bmp(y);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  int32_t X1 = P->X1, Y1 = P->Y1, X2 = P->X2, Y2 = P->Y2;
  if (KeepAspect || fSelectionAspectRatio > 0) {
    const int32_t sx1 = fResizeStartX1, sy1 = fResizeStartY1, sx2 = fResizeStartX2, sy2 = fResizeStartY2;
    double d;
    // d is width over height, the inverse of the ratio setting: a ratio of 0.5 gives 2, as does a
    // start box of 40 by 20. The setting takes precedence over the start box.
    if (fSelectionAspectRatio > 0) {
      d = 1.0 / fSelectionAspectRatio;
    } else {
      d = sy2 != sy1 ? static_cast<double>(sx2 - sx1) / (sy2 - sy1) : 1.0;
    }
    if (d <= 0) d = 1.0;
    // A side grip moves only one coordinate, so under a fixed aspect it acts as a corner grip.
    if (Grip == ieLeftSide || Grip == ieTopSide) Grip = ieTopLeft;
    if (Grip == ieRightSide || Grip == ieBottomSide) Grip = ieBottomRight;
    // The free coordinate follows x through d from the corner opposite the
    // grip; x steps inwards while y would leave the bitmap.
    const auto follow = [&](int32_t xx) -> int32_t {
      switch (Grip) {
        case ieTopLeft: return RoundEven(sy2 + 1 - (sx2 + 1 - xx) / d);
        case ieTopRight: return RoundEven(sy2 + 1 - (xx - sx1 + 1) / d);
        case ieBottomRight: return RoundEven(sy1 + (xx - sx1 + 1) / d);
        default: return RoundEven(sy1 + (sx2 + 1 - xx) / d);
      }
    };
    const int32_t inward = (Grip == ieTopLeft || Grip == ieBottomLeft) ? 1 : -1;
    y = follow(x);
    // With a start corner of (10,10), d=2, H=35 and the bottom right grip at x=69, y would be 40;
    // x steps back to 59, where y is 35. The guard bounds the loop if no x fits.
    for (int32_t guard = 0; guard < 1 << 20 && (y < 0 || y > H); ++guard) {
      x += inward;
      y = follow(x);
    }
    X1 = sx1;
    Y1 = sy1;
    X2 = sx2;
    Y2 = sy2;
  }
  switch (Grip) {
    case ieTopLeft: X1 = x, Y1 = y; break;
    // The pixel under the pointer belongs to the selection, hence the +1 on the exclusive right
    // and lower edges.
    case ieTopRight: X2 = x + 1, Y1 = y; break;
    case ieBottomRight: X2 = x + 1, Y2 = y + 1; break;
    case ieBottomLeft: X1 = x, Y2 = y + 1; break;
    case ieLeftSide: X1 = x; break;
    case ieRightSide: X2 = x + 1; break;
    case ieTopSide: Y1 = y; break;
    case ieBottomSide: Y2 = y + 1; break;
    default: return Grip;
  }
  // A side of zero length would fail IEIsRectPolygon, and the next step of the drag would then do
  // nothing.
  if (X1 == X2) ++X2;
  if (Y1 == Y2) ++Y2;
  if (X1 > X2) {
    std::swap(X1, X2);
    // Dragging the right side past the left one swaps the edges, so the pointer now holds the left
    // side. The table is indexed by the grip's value and must follow the order of TIEGrip.
    static constexpr TIEGrip mirrorH[] = {ieNone,     ieRightSide, ieLeftSide,   ieTopSide,     ieBottomSide,
                                          ieTopRight, ieTopLeft,   ieBottomLeft, ieBottomRight, ieRotationCenter};
    Grip = mirrorH[Grip];
  }
  if (Y1 > Y2) {
    std::swap(Y1, Y2);
    static constexpr TIEGrip mirrorV[] = {ieNone,       ieLeftSide,    ieRightSide, ieBottomSide, ieTopSide,
                                          ieBottomLeft, ieBottomRight, ieTopRight,  ieTopLeft,    ieRotationCenter};
    Grip = mirrorV[Grip];
  }
  PolyClear(P);
  X1 = Clamp(X1, 0, W);
  Y1 = Clamp(Y1, 0, H);
  X2 = Clamp(X2, 0, W);
  Y2 = Clamp(Y2, 0, H);
  // Starting from a cleared polygon lets PolyAddPoint rebuild the box as well as the corners.
  PolyAddPoint(P, X1, Y1);
  PolyAddPoint(P, X2, Y1);
  PolyAddPoint(P, X2, Y2);
  PolyAddPoint(P, X1, Y2);
  fGripResizing = Grip;
  RepaintOutlines();
  return Grip;
}

// ---------------------------------------------------------------------------
// Hit tests

TIEGrip TRedarAzView::GetGripAt(int32_t x, int32_t y) {
  const TIEAnimPoly* P = SelectionPolygon();
  if (!P->Enabled || !P->Sizeable || fRectSelecting || !IEIsRectPolygon(P->Points.data(), P->Count())) return ieNone;
  const TIELayer* L = CurrentLayer();
  // Matches the point order that SelectRectangle and SelectionResize produce. Corners are tried
  // before sides, since they also lie on two sides.
  static constexpr TIEGrip corners[4] = {ieTopLeft, ieTopRight, ieBottomRight, ieBottomLeft};
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t cx = L->ConvXBmp2Scr(P->Points[i].X), cy = L->ConvYBmp2Scr(P->Points[i].Y);
    if (std::abs(x - cx) <= fGripSize && std::abs(y - cy) <= fGripSize) return corners[i];
  }
  const int32_t bx1 = L->ConvXBmp2Scr(P->X1), by1 = L->ConvYBmp2Scr(P->Y1);
  const int32_t bx2 = L->ConvXBmp2Scr(P->X2), by2 = L->ConvYBmp2Scr(P->Y2);
  // Sides respond within two pixels, over their whole length.
  const bool inY = y >= by1 && y <= by2, inX = x >= bx1 && x <= bx2;
  if (inY && std::abs(x - bx1) < 3) return ieLeftSide;
  if (inY && std::abs(x - bx2) < 3) return ieRightSide;
  if (inX && std::abs(y - by1) < 3) return ieTopSide;
  if (inX && std::abs(y - by2) < 3) return ieBottomSide;
  return ieNone;
}

// Asks the mask and not the polygon, so it also works for selections by colour, which have no
// points.
bool TRedarAzView::IsPointInsideSelection(int32_t x, int32_t y) {
  return fSelectionMask->IsPointInside(SelXToBmp(x), SelYToBmp(y));
}

// ---------------------------------------------------------------------------
// Settings of the selection

void TRedarAzView::SetSelectionOptions(TIESelectionOptions Value) {
  fSelectionOptions = Value;
  // The polygon holds its own copies of these two options, and the painting and the hit test read
  // those copies.
  SelectionPolygon()->Animated = Value.Contains(iesoAnimated);
  SelectionPolygon()->Sizeable = Value.Contains(iesoSizeable);
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TRedarAzView::SetVisibleSelection(bool Value) {
  fVisibleSelection = Value;
  SelectionPolygon()->Enabled = Value;
  RepaintOutlines();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TRedarAzView::SetSelectionGridSize(int32_t Value) {
  fSelectionGridWidth = fSelectionGridHeight = Value;
  RepaintOutlines();
}

void TRedarAzView::SetSelectionMaskDepth(int32_t Value) {
  if ((Value != 1 && Value != 8) || Value == fSelectionMaskDepth) return;
  // The old pixels do not survive the new depth, so the selection is dropped before the mask is
  // reallocated. The intensity then becomes the full value of the new depth.
  if (fSel) DeSelect();
  fSelectionMaskDepth = Value;
  fSelectionMask->AllocateBits(fSelectionMask->Width(), fSelectionMask->Height(), Value);
  fSelectionIntensity = Value == 1 ? 1 : 255;
}

void TRedarAzView::SetSelectionIntensity(int32_t Value) {
  fSelectionIntensity = Value;
  // The value is stored in any case for later fills; only an existing 8-bit selection is rewritten
  // at once.
  if (!fSel || fSelectionMask->BitsPerPixel() != 8 || fSelectionMask->IsEmpty()) return;
  const uint8_t v = static_cast<uint8_t>(Value);
  for (int32_t y = fSelectionMask->Y1(); y <= fSelectionMask->Y2(); ++y) {
    auto* row = static_cast<uint8_t*>(fSelectionMask->GetScanLine(y));
    // Each pixel that is not zero gets the same value, so the soft edge of a feathered selection
    // is lost.
    for (int32_t x = fSelectionMask->X1(); x <= fSelectionMask->X2(); ++x)
      if (row[x] != 0) row[x] = v;
  }
}

void TRedarAzView::MakeSelectionFeather(double radius) {
  if (!fSel || fSelectionMask->BitsPerPixel() != 8 || fSelectionMask->IsEmpty()) return;
  // The outline no longer describes the blurred mask. If it stayed, a later EndSelect would draw
  // it over the soft edge at full intensity.
  PolyClear(SelectionPolygon());
  TIEMask* m = fSelectionMask.get();
  const int32_t W = m->Width(), H = m->Height();
  // The rows, wrapped as a grey bitmap without copying (both bottom-up).
  TIEBitmap gray;
  gray.EncapsulateMemory(m->Bits(), W, H, ie8g, false, ieboBOTTOMLEFT);
  // The blur radius is five times the argument, truncated, and at least 1: 2.5 gives 12 and 0.1
  // gives 1. The blurred area grows by r on each side to make room for the soft edge, but stays
  // within the mask.
  const int32_t r = std::max(static_cast<int32_t>(std::trunc(radius * 5)), 1);
  IEBlurGray8(&gray, std::max(m->X1() - r, 0), std::max(m->Y1() - r, 0), std::min(m->X2() + r, W - 1),
              std::min(m->Y2() + r, H - 1), r);
  // The blur wrote to the bits directly, so the mask's own bookkeeping has to be renewed before
  // IsEmpty is asked.
  m->SyncRect();
  m->SyncFull();
  fSel = !m->IsEmpty();
  fDBToDraw = true;
  ShowSelectionOutline();
}

void TRedarAzView::SetSelectionAspectRatio(double Value) {
  if (Value == fSelectionAspectRatio) return;
  fSelectionAspectRatio = Value;
  // Any ratio but zero makes the selection sizeable, and zero takes that option away, whatever was
  // set before.
  SetSelectionOptions(Value != 0 ? fSelectionOptions + iesoSizeable : fSelectionOptions - iesoSizeable);
}

// Positive values are an interval for the timer. A negative value is only stored;
// PaintSelectionOverlay reads it as the share of time the outline may use.
void TRedarAzView::SetDelayTimer(int32_t Value) {
  fDelayTimer = Value;
  if (Value > 0) {
    EnsureOutlineTimer();
    fAnimPolyTimer->SetInterval(Value);
  }
}

// Selection rectangle: the polygon's box while a gesture draws or drags it,
// else the mask's.
int32_t TRedarAzView::SelX1() { return GestureRunning() ? SelectionPolygon()->X1 : fSelectionMask->X1(); }
int32_t TRedarAzView::SelY1() { return GestureRunning() ? SelectionPolygon()->Y1 : fSelectionMask->Y1(); }
// The polygon's right edge is exclusive and the mask's is inclusive, hence the -1. A box from 10
// to 20 gives 19, and GetSelectedRect makes it a width of 10.
int32_t TRedarAzView::SelX2() { return GestureRunning() ? SelectionPolygon()->X2 - 1 : fSelectionMask->X2(); }
int32_t TRedarAzView::SelY2() { return GestureRunning() ? SelectionPolygon()->Y2 - 1 : fSelectionMask->Y2(); }

TIERectangle TRedarAzView::GetSelectedRect() {
  if (fSel) return IEMakeRectangle(SelX1(), SelY1(), SelX2() - SelX1() + 1, SelY2() - SelY1() + 1);
  // Without a selection the whole bitmap counts as selected.
  return IEMakeRectangle(0, 0, fIEBitmap->Width(), fIEBitmap->Height());
}

// During these gestures the polygon runs ahead of the mask, so the selection rectangle is taken
// from the polygon. The outline timer also holds the dashes still meanwhile.
bool TRedarAzView::GestureRunning() const {
  return fPolySelecting || fLassoSelecting || fRectSelecting || fCircleSelecting || fRectMoving ||
         fGripResizing != ieNone;
}

}  // namespace ie
