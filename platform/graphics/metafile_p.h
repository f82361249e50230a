// The metafile record player's state, records and objects, shared by the
// player's drawing and object handling (metafile.cpp) and its WMF and EMF
// record playback (metafile_play.cpp). Private to those files.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/codepages.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/raster_p.h"
#include "platform/graphics/region.h"
#include "platform/graphics/text.h"

namespace plat::metafile_detail {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
constexpr double kScreenPpi = 96.0;
constexpr int64_t kMaxObjects = 65536;
constexpr size_t kMaxSavedStates = 1024;
constexpr size_t kMaxPathPoints = 1'000'000;
constexpr size_t kMaxPolyPoints = 1'000'000;
// Pattern brushes larger than this (in pixels) fill grey: the canvas maps
// the whole pattern for every fill.
constexpr int64_t kMaxPatternPixels = 256 * 256;
// Rectangles of regions mapped and filled over one playback, beyond which
// region records are skipped (a small region painted again and again is
// cheap; a huge one painted by every record is not).
constexpr int64_t kRegionBudget = 4'000'000;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A record's bytes: reads past its end give 0 and mark the record short.
struct Rec {
  const uint8_t* p = nullptr;
  int64_t n = 0;
  mutable bool shortRead = false;
  bool Has(int64_t off, int64_t len) const {
    const bool ok = off >= 0 && len >= 0 && off <= n && len <= n - off;
    if (!ok) shortRead = true;
    return ok;
  }
  uint32_t U32(int64_t off) const { return Has(off, 4) ? Get32(p + off) : 0; }
  int32_t I32(int64_t off) const { return static_cast<int32_t>(U32(off)); }
  uint16_t U16(int64_t off) const { return Has(off, 2) ? Get16(p + off) : 0; }
  int16_t I16(int64_t off) const { return static_cast<int16_t>(U16(off)); }
  uint8_t U8(int64_t off) const { return Has(off, 1) ? p[off] : 0; }
  float F32(int64_t off) const {
    const uint32_t u = U32(off);
    float f;
    std::memcpy(&f, &u, 4);
    return std::isfinite(f) ? f : 0.0f;
  }
};

struct DPt {
  double x = 0, y = 0;
};

inline int32_t ClampInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -8.0e6, 8.0e6)));
}

inline TPoint ToPoint(const DPt& d) { return TPoint{ClampInt(d.x), ClampInt(d.y)}; }

// The cubic Bézier curve from p0 through the control points a and b to e, as
// 16 points after p0.
inline void AppendBezier(std::vector<DPt>& out, const DPt& p0, const DPt& a, const DPt& b, const DPt& e) {
  for (int k = 1; k <= 16; ++k) {
    const double t = k / 16.0, u = 1 - t;
    out.push_back({u * u * u * p0.x + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * e.x,
                   u * u * u * p0.y + 3 * u * u * t * a.y + 3 * u * t * t * b.y + t * t * t * e.y});
  }
}

struct PenObj {
  uint32_t style = PS_SOLID;
  double width = 0;  // logical units; 0 = one pixel
  TColorRef color = 0;
};
struct BrushObj {
  uint32_t style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, patterns 3, 5, 6
  TColorRef color = 0xFFFFFF;
  uint32_t hatch = 0;
  // A pattern brush's tile (style 3); a 1-bit tile paints its 0 bits in the
  // text colour and its 1 bits in the background colour.
  std::shared_ptr<TBitmap> pattern;
};
struct FontObj {
  double height = 0;  // logical units (negative: character height)
  int32_t escapement = 0;
  int32_t weight = 400;
  bool italic = false, underline = false, strike = false;
  std::string face;
};
enum ObjKind : uint8_t { okNone, okPen, okBrush, okFont, okRegion, okOther };
// A region's rectangles in logical units (right and bottom exclusive).
struct LRect {
  double l = 0, t = 0, r = 0, b = 0;
};
struct GdiObj {
  ObjKind kind = okNone;
  PenObj pen;
  BrushObj brush;
  FontObj font;
  std::shared_ptr<const std::vector<LRect>> region;
};

struct DCState {
  PenObj pen{PS_SOLID, 0, 0};
  BrushObj brush{0, 0xFFFFFF, 0, {}};
  FontObj font;
  TColorRef textColor = 0;
  TColorRef bkColor = 0xFFFFFF;
  int32_t bkMode = OPAQUE;
  int32_t polyFill = ALTERNATE;
  uint32_t textAlign = 0;
  int32_t rop2 = 13;  // R2_COPYPEN
  int32_t mapMode = 1;
  DPt winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  bool winSet = false;
  TXForm world;
  std::optional<TRegion> clip;  // in canvas pixels
  DPt cur{0, 0};                // logical
  bool arcClockwise = false;    // SETARCDIRECTION AD_CLOCKWISE
};

struct Figure {
  std::vector<DPt> pts;  // destination coordinates
  bool closed = false;
};

class Player {
 public:
  Player(TCanvas* C, const TRect& Dest, const uint8_t* D, int64_t N, int64_t MaxRecords)
      : c(C), dest(Dest), data(D), size(N), maxRecords(MaxRecords) {}

  TMetafilePlayResult Play();

 private:
  // --- mapping -------------------------------------------------------------
  DPt MapModeScale() const;
  DPt ToDevice(double x, double y) const;
  DPt Map(double x, double y) const;
  // The destination pixels per logical unit (for widths and heights).
  double LinearScale() const;
  double ScaleY() const;
  bool AxisAligned() const;
  bool Huge(const DPt& a, const DPt& b) const;

  // --- state to canvas -------------------------------------------------------
  void ApplyPen();
  void ApplyBrush();
  void ApplyFont();
  void ApplyClip();
  int32_t PenModeOfRop2() const;

  // --- drawing -------------------------------------------------------------
  // The canvas's drawing area widened by Margin pixels, and how far the
  // current pen reaches beyond a path.
  detail::DBox Window(double Margin) const;
  double PenReach();
  // A path in destination coordinates with the current pen, cut to what
  // can show.
  void StrokeDest(const std::vector<DPt>& d, bool closed);
  void PolylineL(const std::vector<DPt>& logical, bool closed);
  void PolygonDest(const std::vector<std::vector<DPt>>& contours, bool fill, bool outline);
  void ShapeRect(double l, double t, double r, double b, int kind, double rw = 0, double rh = 0);
  // The ellipse of centre (cx, cy) and semi-axes ax, ay (logical units) as
  // destination points, within a quarter pixel of the curve where it can
  // show.
  std::vector<DPt> EllipsePoints(double cx, double cy, double ax, double ay);
  void ArcLike(int kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye);
  void Text(double x, double y, const std::string& utf8, uint32_t options, const TRect* rect);
  void DrawDIB(double xd, double yd, double wd, double hd, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
               const Rec& r, int64_t offBmi, int64_t cbBmi, int64_t offBits, int64_t cbBits, uint32_t rop);
  void DrawPackedDIB(double xd, double yd, double wd, double hd, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
                     const uint8_t* dib, int64_t n, uint32_t rop);
  void PatBltL(double x, double y, double w, double h, uint32_t rop);
  void ClipRectL(double l, double t, double r, double b, bool exclude);
  // Lines from the current position through the points (in a path bracket:
  // the current figure goes on); the current position becomes the last.
  void LinesToL(const std::vector<DPt>& logical);
  // The arc of the ellipse in (l, t, r, b) from the ray towards (xs, ys) to
  // the ray towards (xe, ye), counter-clockwise, as logical points.
  std::vector<DPt> ArcPointsL(double l, double t, double r, double b, double xs, double ys, double xe, double ye) const;
  void AngleArc(const Rec& r);
  void PolyDraw(const Rec& r, bool small);

  // regions
  TRegion DeviceRegion(const std::vector<LRect>& rects);
  bool RegionAffordable(size_t rects);
  void PaintRegion(const TRegion& rgn, const BrushObj& brush);
  void FrameRegion(const TRegion& rgn, const BrushObj& brush, double w, double h);
  void InvertRegion(const TRegion& rgn);
  std::optional<BrushObj> BrushAt(uint32_t index) const;
  const std::vector<LRect>* RegionAt(uint32_t index) const;
  void WmfRegionRecord(uint16_t func, const Rec& r);
  void EmfRegionRecord(uint32_t type, const Rec& r);
  void GradientRects(const Rec& r);
  static std::shared_ptr<const std::vector<LRect>> EmfRegionData(const Rec& r, int64_t off, int64_t cb);
  static std::shared_ptr<TBitmap> PatternFromDIB(const uint8_t* dib, int64_t n, bool mono);
  void SetClipRegion(const TRegion& rgn, int32_t mode);
  void OffsetClipL(double dx, double dy);
  void FloodFillL(double x, double y, TColorRef color, bool surface);
  static void ScaleExtent(DPt& ext, double xNum, double xDenom, double yNum, double yDenom);

  // path helpers
  void PathMoveTo(const DPt& d);
  void PathLineTo(const DPt& d);
  std::vector<std::vector<DPt>> PathContours() const;

  // --- objects -------------------------------------------------------------
  int32_t AddWmfObject(const GdiObj& o);
  void SelectObject(uint32_t index);
  void DeleteObject(uint32_t index);
  void SaveDC();
  void RestoreDC(int32_t n);

  // --- records -------------------------------------------------------------
  bool PlayWmf(int64_t start);
  bool PlayEmf();
  void WmfRecord(uint16_t func, const Rec& r, uint32_t words);
  void EmfRecord(uint32_t type, const Rec& r);
  void EmfPoly(uint32_t type, const Rec& r, bool small);
  void EmfPolyPoly(uint32_t type, const Rec& r, bool small);

  TCanvas* c;
  TRect dest;
  const uint8_t* data;
  int64_t size;
  int64_t maxRecords;
  int64_t records = 0;
  bool emf = false;
  // The picture frame in device units (EMF) or logical units (WMF).
  double frameL = 0, frameT = 0, frameW = 1, frameH = 1;
  DPt devPerMm{96 / 25.4, 96 / 25.4};
  DCState dc;
  std::vector<DCState> saved;
  std::vector<GdiObj> objects;
  // Path bracket (EMF).
  bool inPath = false;
  std::vector<Figure> path;
  bool pathValid = false;
  bool textFailed = false;
  std::optional<TRegion> baseClip;
  TPoint canvasOrigin{0, 0};
  int64_t regionWork = 0;
};

}  // namespace plat::metafile_detail
