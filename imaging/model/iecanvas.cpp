#include "imaging/model/iecanvas.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/model/bevel_p.h"
#include "imaging/model/geometry_angles.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/region.h"
#include "platform/graphics/text.h"

namespace ie {

// ---------------------------------------------------------------------------
// Process-wide state

bool IEUseGDIPlus = true;

namespace {

int32_t gLoadCount = 0;

}  // namespace

bool IEGDIPlusLoaded() { return true; }

bool IEGDIPlusAvailable() { return IEUseGDIPlus && IEGDIPlusLoaded(); }

void IEGDIPlusLoad() { ++gLoadCount; }

void IEGDIPlusUnload() {
  if (gLoadCount > 0) --gLoadCount;
}

int32_t IEGDIPlusLoadCount() { return gLoadCount; }

void IEInitGDIPlus() {
  IEUseGDIPlus = true;
  gLoadCount = 0;
}

uint32_t IECanvasARGB(TColor Color, int32_t Alpha) {
  const TColorRef c = ColorToRGB(Color);
  const uint32_t a = static_cast<uint32_t>(std::clamp(Alpha, 0, 255));
  return (a << 24) | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         GetBValue(c);
}

// ---------------------------------------------------------------------------
// TIEPen

TIEPen::TIEPen(TPen* Pen) : fPen(Pen) {
  if (!fPen) throw EInvalidArgument("TIEPen needs a pen to wrap");
  fColor = fPen->Color();
  fWidth = static_cast<float>(fPen->Width());
  fStyle = fPen->Style();
  fMode = fPen->Mode();
}

void TIEPen::SetColor(TColor Value) {
  fColor = Value;
  fPen->SetColor(Value);
}

void TIEPen::SetTransparency(int32_t Value) { fTransparency = Value; }

void TIEPen::SetWidth(float Value) {
  fWidth = Value;
  // The wrapped pen takes the whole part (and stores widths below 1 as 1).
  const double w = std::isfinite(Value) ? std::clamp(static_cast<double>(Value), 0.0, 1e6) : 1.0;
  fPen->SetWidth(static_cast<int32_t>(Trunc(w)));
}

void TIEPen::SetStyle(TPenStyle Value) {
  fStyle = Value;
  fPen->SetStyle(Value);
}

void TIEPen::SetMode(TPenMode Value) {
  fMode = Value;
  fPen->SetMode(Value);
}

void TIEPen::SetLineJoin(TIECanvasPenLineJoin Value) { fLineJoin = Value; }

// The colour follows Color, Transparency and Style at every change, so a pen
// that was clear paints again as soon as it gets another style.
uint32_t TIEPen::GDIPlusColor() const { return IECanvasARGB(fColor, fStyle == psClear ? 0 : fTransparency); }

// ---------------------------------------------------------------------------
// TIEBrush

TIEBrush::TIEBrush(TBrush* Brush) : fBrush(Brush) {
  if (!fBrush) throw EInvalidArgument("TIEBrush needs a brush to wrap");
  fColor = fBrush->Color();
  fStyle = fBrush->Style();
}

void TIEBrush::SetColor(TColor Value) {
  fColor = Value;
  fBrush->SetColor(Value);
}

void TIEBrush::SetTransparency(int32_t Value) { fTransparency = Value; }

void TIEBrush::SetBackColor(TColor Value) { fBackColor = Value; }

void TIEBrush::SetBackTransparency(int32_t Value) { fBackTransparency = Value; }

void TIEBrush::SetStyle(TBrushStyle Value) {
  fStyle = Value;
  fBrush->SetStyle(Value);
}

uint32_t TIEBrush::GDIPlusColor() const { return IECanvasARGB(fColor, fStyle == bsClear ? 0 : fTransparency); }

uint32_t TIEBrush::GDIPlusBackColor() const { return IECanvasARGB(fBackColor, fBackTransparency); }

// ---------------------------------------------------------------------------
// The anti-aliased renderer

namespace {

// What one drawing step paints: a solid colour, or a hatch of an 8 x 8
// pattern aligned to the target's pixels (lines in Fore, the rest in Back).
struct TPaintSource {
  uint32_t Fore = 0;  // 0xAARRGGBB
  bool Hatch = false;
  TBrushStyle Style = bsSolid;
  uint32_t Back = 0;
  TPoint Origin;
};

// One drawing step: a path filled or stroked.
struct TPaintOp {
  QPainterPath Path;  // logical coordinates
  bool Stroke = false;
  bool Segment = false;  // Path is one line from a start to an end point
  QPen Pen;              // geometry of a stroke; its colour is ignored
  TPaintSource Source;
};

// 8 x 8 hatch patterns, leftmost pixel in the top bit; the same lines as the
// plain path's hatch brushes.
constexpr uint8_t kHatchRows[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

bool HatchOn(const TPaintSource& s, int32_t x, int32_t y) {
  const int32_t px = static_cast<int32_t>(((static_cast<int64_t>(x) - s.Origin.X) % 8 + 8) % 8);
  const int32_t py = static_cast<int32_t>(((static_cast<int64_t>(y) - s.Origin.Y) % 8 + 8) % 8);
  return (kHatchRows[s.Style - bsHorizontal][py] >> (7 - px)) & 1;
}

bool Visible(const TPaintSource& s) { return (s.Fore >> 24) != 0 || (s.Hatch && (s.Back >> 24) != 0); }

QColor ToQColor(uint32_t argb) { return QColor::fromRgba(argb); }

QPen StrokePen(const TIEPen& pen) {
  QPen p;
  const float w = pen.Width();
  p.setWidthF(std::isfinite(w) && w > 0 ? std::min(static_cast<double>(w), 1e4) : 0.0);
  p.setCapStyle(Qt::FlatCap);
  p.setMiterLimit(10);
  switch (pen.LineJoin()) {
    case ieljMiter: p.setJoinStyle(Qt::MiterJoin); break;
    case ieljBevel: p.setJoinStyle(Qt::BevelJoin); break;
    case ieljMiterClipped: p.setJoinStyle(Qt::SvgMiterJoin); break;
    default: p.setJoinStyle(Qt::RoundJoin); break;
  }
  switch (pen.Style()) {
    case psDash: p.setStyle(Qt::DashLine); break;
    case psDot: p.setStyle(Qt::DotLine); break;
    case psDashDot: p.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    default: p.setStyle(Qt::SolidLine); break;
  }
  return p;
}

TPaintOp StrokeOp(const QPainterPath& path, const TIEPen& pen) {
  TPaintOp op;
  op.Path = path;
  op.Stroke = true;
  op.Pen = StrokePen(pen);
  op.Source.Fore = pen.GDIPlusColor();
  return op;
}

TPaintOp FillOp(const QPainterPath& path, const TIEBrush& brush, const TCanvas& canvas) {
  TPaintOp op;
  op.Path = path;
  op.Path.setFillRule(Qt::OddEvenFill);
  op.Source.Fore = brush.GDIPlusColor();
  const TBrushStyle s = brush.Style();
  if (s >= bsHorizontal && s <= bsDiagCross) {
    op.Source.Hatch = true;
    op.Source.Style = s;
    op.Source.Back = brush.GDIPlusBackColor();
    op.Source.Origin = canvas.BrushOrigin();
  }
  return op;
}

// Logical coordinates to the painter's: this canvas' transform, then the
// wrapped canvas' world transform (in advanced mode) and viewport origin,
// then, when smoothing, half a pixel, as integer coordinates are pixel
// centres while the painter's pixel (x, y) spans x..x + 1. Without smoothing
// the painter already puts integer coordinates on pixel (x, y) (see
// UnsmoothedSegment for its one-pixel lines).
QTransform DeviceTransform(const TIECanvasTransform& t, const TCanvas& canvas, bool smooth) {
  QTransform m(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
  if (canvas.GraphicsMode() == GM_ADVANCED) {
    const TXForm x = canvas.WorldTransform();
    m *= QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
  }
  const TPoint org = canvas.ViewportOrg();
  const double half = smooth ? 0.5 : 0.0;
  m *= QTransform::fromTranslate(org.X + half, org.Y + half);
  return m;
}

// SourceOver of one premultiplied colour onto another.
inline QRgb Over(QRgb src, QRgb dst) {
  const uint32_t ia = 255 - qAlpha(src);
  auto ch = [&](int s, int d) { return static_cast<int>(s + (d * ia + 127) / 255); };
  return qRgba(ch(qRed(src), qRed(dst)), ch(qGreen(src), qGreen(dst)), ch(qBlue(src), qBlue(dst)),
               ch(qAlpha(src), qAlpha(dst)));
}

// The target pixel at x of a row as 0x00RRGGBB, and back.
uint32_t ReadRGB(const TBitmap& bmp, const uint8_t* row, int32_t x) {
  switch (bmp.FormatBits()) {
    case 1:
    case 4:
    case 8: {
      const int bits = bmp.FormatBits();
      uint32_t index;
      if (bits == 1)
        index = IEGetBit(row, x) ? 1u : 0u;
      else if (bits == 4)
        index = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
      else
        index = row[x];
      const auto& table = bmp.ColorTable();
      if (index >= table.size()) return 0;
      const TRGBQuad q = table[index];
      return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
    }
    case 15:
    case 16: {
      const uint32_t v = row[x * 2] | (static_cast<uint32_t>(row[x * 2 + 1]) << 8);
      uint32_t r, g, b;
      if (bmp.FormatBits() == 15) {
        r = (v >> 10) & 31;
        g = (v >> 5) & 31;
        b = v & 31;
        g = (g << 3) | (g >> 2);
      } else {
        r = (v >> 11) & 31;
        g = (v >> 5) & 63;
        b = v & 31;
        g = (g << 2) | (g >> 4);
      }
      r = (r << 3) | (r >> 2);
      b = (b << 3) | (b >> 2);
      return (r << 16) | (g << 8) | b;
    }
    case 24: {
      const uint8_t* p = row + static_cast<int64_t>(x) * 3;
      return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
    default: {
      const uint8_t* p = row + static_cast<int64_t>(x) * 4;
      return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
  }
}

void WriteRGB(const TBitmap& bmp, uint8_t* row, int32_t x, uint32_t rgb) {
  const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  switch (bmp.FormatBits()) {
    case 1:
    case 4:
    case 8: {
      // The nearest entry of the colour table, as the canvas maps colours.
      const uint32_t index = static_cast<uint32_t>(bmp.NearestColorIndex(r | (g << 8) | (b << 16)));
      const int bits = bmp.FormatBits();
      if (bits == 1) {
        IESetBit(row, x, (index & 1) != 0);
      } else if (bits == 4) {
        uint8_t& v = row[x >> 1];
        if (x & 1)
          v = static_cast<uint8_t>((v & 0xF0) | (index & 0x0F));
        else
          v = static_cast<uint8_t>((v & 0x0F) | ((index & 0x0F) << 4));
      } else {
        row[x] = static_cast<uint8_t>(index);
      }
      break;
    }
    case 15:
    case 16: {
      const uint32_t v = bmp.FormatBits() == 15 ? ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
                                                : ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      row[x * 2] = static_cast<uint8_t>(v);
      row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 24: {
      uint8_t* p = row + static_cast<int64_t>(x) * 3;
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      break;
    }
    default: {
      // Drawing writes 0 to the fourth byte, as all drawing on 32-bit
      // bitmaps does.
      uint8_t* p = row + static_cast<int64_t>(x) * 4;
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
      p[3] = 0;
      break;
    }
  }
}

// Without smoothing the painter draws a one-pixel line from the lower to
// the higher end of its major axis and leaves out the higher end, whichever
// way the line runs. The wrapped canvas draws the start point and leaves out
// the end point, so a line running towards lower coordinates is moved back
// one step along itself (the same pixels of the same line, one step
// further from the end). Returns the line in painter coordinates.
QPainterPath UnsmoothedSegment(const QPainterPath& path, const QTransform& T) {
  const QPointF a = T.map(path.elementAt(0)), b = T.map(path.elementAt(path.elementCount() - 1));
  const QPointF d = b - a;
  const double major = std::max(std::fabs(d.x()), std::fabs(d.y()));
  QPointF shift;
  if (major > 0 && (std::fabs(d.x()) >= std::fabs(d.y()) ? d.x() : d.y()) < 0) shift = -d / major;
  QPainterPath out;
  out.moveTo(a + shift);
  out.lineTo(b + shift);
  return out;
}

// The transparent layer of one paint. A layer of up to a megapixel is kept
// on its thread and serves again when the size is the same (objects painted
// one after another into one target), so painting many shapes does not make
// an image and its paint engine for each; larger layers, and a paint inside
// another (from a change event), get one of their own.
class TLayerLease {
 public:
  TLayerLease(int32_t W, int32_t H) {
    if (!Busy() && Cached().width() == W && Cached().height() == H) {
      fImage = &Cached();
      Busy() = true;
    } else if (!Busy() && int64_t{W} * H <= kMostCachedPixels) {
      Cached() = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
      fImage = &Cached();
      Busy() = true;
    } else {
      fOwn = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
      fImage = &fOwn;
    }
    if (fImage->isNull()) {
      if (fImage != &fOwn) Busy() = false;
      throw EOutOfMemory("Out of memory");
    }
    fImage->fill(Qt::transparent);
  }
  ~TLayerLease() {
    if (fImage != &fOwn) Busy() = false;
  }
  TLayerLease(const TLayerLease&) = delete;
  TLayerLease& operator=(const TLayerLease&) = delete;
  QImage& Image() { return *fImage; }

 private:
  static constexpr int64_t kMostCachedPixels = int64_t{1} << 20;
  static QImage& Cached() {
    thread_local QImage image;
    return image;
  }
  static bool& Busy() {
    thread_local bool busy = false;
    return busy;
  }
  QImage fOwn;
  QImage* fImage = nullptr;
};

// Paints the steps, in order, into a transparent layer over the part of the
// target they can touch, then blends the layer into the target's pixels
// through its clip region.
void Render(TCanvas& canvas, const TIECanvasTransform& world, bool smooth, const std::vector<TPaintOp>& ops) {
  bool any = false;
  for (const TPaintOp& op : ops) any = any || Visible(op.Source);
  if (!any) return;
  // The target (a control canvas fetches it on demand; none raises).
  canvas.ClipRect();
  TBitmap* target = canvas.Target();
  if (!target || target->Empty()) return;

  const QTransform T = DeviceTransform(world, canvas, smooth);
  QRectF bounds;
  for (const TPaintOp& op : ops) {
    if (!Visible(op.Source)) continue;
    QRectF b;
    if (op.Stroke) {
      // What the pen reaches past the path: half its width at ends and
      // round joins, less than its width at bevels and square caps, at most
      // its miter limit in widths at miter joins.
      const double width = std::max(op.Pen.widthF(), 1.0);
      const Qt::PenJoinStyle join = op.Pen.joinStyle();
      const double reach =
          width * (join == Qt::MiterJoin || join == Qt::SvgMiterJoin ? std::max(op.Pen.miterLimit(), 1.0) : 1.0);
      b = T.mapRect(op.Path.boundingRect().adjusted(-reach, -reach, reach, reach));
    } else {
      b = T.map(op.Path).boundingRect();
    }
    bounds = bounds.isNull() ? b : bounds.united(b);
  }
  // The pixels the steps may touch, with a margin for smoothing; kept within
  // 32 bits (a transform may throw shapes far away, or make them undefined).
  const double edges[4] = {std::floor(bounds.left()) - 2, std::floor(bounds.top()) - 2, std::ceil(bounds.right()) + 2,
                           std::ceil(bounds.bottom()) + 2};
  int32_t e[4];
  for (int i = 0; i < 4; ++i) {
    if (std::isnan(edges[i])) return;
    e[i] = static_cast<int32_t>(std::clamp(edges[i], -1e9, 1e9));
  }
  TRect area{e[0], e[1], e[2], e[3]};
  area.Left = std::max(area.Left, 0);
  area.Top = std::max(area.Top, 0);
  area.Right = std::min(area.Right, target->Width());
  area.Bottom = std::min(area.Bottom, target->Height());
  const TRegion* clip = canvas.HasClipRegion() ? &canvas.ClipRegion() : nullptr;
  if (clip) {
    const TRect c = clip->Bounds();
    area.Left = std::max(area.Left, c.Left);
    area.Top = std::max(area.Top, c.Top);
    area.Right = std::min(area.Right, c.Right);
    area.Bottom = std::min(area.Bottom, c.Bottom);
  }
  if (area.IsEmpty()) return;

  const int32_t w = area.Width(), h = area.Height();
  TLayerLease lease(w, h);
  QImage& layer = lease.Image();
  const QTransform toLayer = T * QTransform::fromTranslate(-area.Left, -area.Top);
  QImage coverage;

  for (const TPaintOp& op : ops) {
    if (!Visible(op.Source)) continue;
    const TPaintSource& s = op.Source;
    if (!s.Hatch) {
      QPainter p(&layer);
      p.setRenderHint(QPainter::Antialiasing, smooth);
      p.setTransform(toLayer);
      if (op.Stroke) {
        QPen pen = op.Pen;
        pen.setColor(ToQColor(s.Fore));
        if (!smooth && op.Segment && op.Path.elementCount() == 2 && pen.widthF() <= 1) {
          p.setTransform(QTransform::fromTranslate(-area.Left, -area.Top));
          p.strokePath(UnsmoothedSegment(op.Path, T), pen);
        } else {
          p.strokePath(op.Path, pen);
        }
      } else {
        p.fillPath(op.Path, ToQColor(s.Fore));
      }
      continue;
    }
    // Hatch: the background over the whole shape, then the lines where the
    // pattern has them, each weighted by the shape's coverage.
    if (coverage.isNull()) {
      coverage = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
      if (coverage.isNull()) throw EOutOfMemory("Out of memory");
    }
    coverage.fill(Qt::transparent);
    {
      QPainter p(&coverage);
      p.setRenderHint(QPainter::Antialiasing, smooth);
      p.setTransform(toLayer);
      p.fillPath(op.Path, Qt::white);
    }
    const QRgb fore = qPremultiply(s.Fore);
    const QRgb back = qPremultiply(s.Back);
    for (int32_t y = 0; y < h; ++y) {
      const QRgb* cov = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
      QRgb* dst = reinterpret_cast<QRgb*>(layer.scanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const int c = qAlpha(cov[x]);
        if (c == 0) continue;
        const QRgb src = HatchOn(s, area.Left + x, area.Top + y) ? fore : back;
        if (qAlpha(src) == 0) continue;
        auto scale = [c](int v) { return (v * c + 127) / 255; };
        const QRgb weighted = qRgba(scale(qRed(src)), scale(qGreen(src)), scale(qBlue(src)), scale(qAlpha(src)));
        dst[x] = Over(weighted, dst[x]);
      }
    }
  }

  if (canvas.OnChanging) canvas.OnChanging(&canvas);
  const bool rgb24 = target->FormatBits() == 24;
  for (int32_t y = 0; y < h; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
    const int32_t ty = area.Top + y;
    uint8_t* row = target->ScanLine(ty);
    for (int32_t x = 0; x < w; ++x) {
      const QRgb s = src[x];
      const int a = qAlpha(s);
      if (a == 0) continue;
      const int32_t tx = area.Left + x;
      if (clip && !clip->Contains(tx, ty)) continue;
      if (a == 255 && rgb24) {
        // The common case, written in place: an opaque pixel of a 24-bit row.
        uint8_t* p = row + static_cast<int64_t>(tx) * 3;
        p[0] = static_cast<uint8_t>(qBlue(s));
        p[1] = static_cast<uint8_t>(qGreen(s));
        p[2] = static_cast<uint8_t>(qRed(s));
        continue;
      }
      uint32_t out;
      if (a == 255) {
        out = s & 0x00FFFFFFu;
      } else {
        const QRgb d = 0xFF000000u | ReadRGB(*target, row, tx);
        out = Over(s, d) & 0x00FFFFFFu;
      }
      WriteRGB(*target, row, tx, out);
    }
  }
  target->Changed();
  if (canvas.OnChange) canvas.OnChange(&canvas);
}

QPainterPath LinePath(double x1, double y1, double x2, double y2) {
  QPainterPath path;
  path.moveTo(x1, y1);
  path.lineTo(x2, y2);
  return path;
}

QPainterPath RectPath(double x, double y, double w, double h) {
  QPainterPath path;
  path.addRect(QRectF(x, y, w, h));
  return path;
}

QPainterPath PolyPath(std::span<const TPoint> points, bool close) {
  QPainterPath path;
  path.moveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].X, points[i].Y);
  if (close) path.closeSubpath();
  return path;
}

// The parameter of the point of an ellipse (radii a, b) that lies at the
// angle Degrees from its centre; the painter's arcs are parametric.
double EllipseParameter(double a, double b, double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  return std::atan2(a * std::sin(r), b * std::cos(r)) * 180 / std::numbers::pi;
}

}  // namespace

// ---------------------------------------------------------------------------
// TIECanvas

TIECanvas::TIECanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus) : fCanvas(Canvas) {
  if (!fCanvas) throw Exception("Cannot create TIECanvas. GdipCreateFromHDC failed.");
  fPen = std::make_unique<TIEPen>(fCanvas->Pen());
  fBrush = std::make_unique<TIEBrush>(fCanvas->Brush());
  fUseGDIPlus = UseGDIPlus && IEGDIPlusAvailable();
  // The anti-aliased path draws on the canvas' target: make sure it has one
  // (this raises for a canvas that cannot draw).
  if (fUseGDIPlus) fCanvas->ClipRect();
  fPenPos = fCanvas->PenPos();
  SetSmoothingMode(AntiAlias ? iesmAntialias : iesmBestPerformance);
}

TIECanvas::~TIECanvas() = default;

void TIECanvas::SetSmoothingMode(TIECanvasSmoothingMode Value) {
  fSmoothingMode = Value;
  switch (Value) {
    case iesmBestRenderingQuality:
    case iesmAntialias: fSmooth = true; break;
    case iesmDefault:
    case iesmBestPerformance:
    case iesmNone: fSmooth = false; break;
    default: break;  // not a mode: the smoothing stays as it was
  }
}

void TIECanvas::SetPenPos(const TPoint& Value) {
  fPenPos = Value;
  if (!fUseGDIPlus) fCanvas->SetPenPos(Value);
}

void TIECanvas::MoveTo(int32_t X, int32_t Y) {
  fPenPos = TPoint{X, Y};
  if (!fUseGDIPlus) fCanvas->MoveTo(X, Y);
}

void TIECanvas::LineTo(int32_t X, int32_t Y) {
  if (fUseGDIPlus) {
    TPaintOp op = StrokeOp(LinePath(fPenPos.X, fPenPos.Y, X, Y), *fPen);
    op.Segment = true;
    Render(*fCanvas, fTransform, fSmooth, {op});
  } else
    fCanvas->LineTo(X, Y);
  fPenPos = TPoint{X, Y};
}

void TIECanvas::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (fUseGDIPlus) {
    Render(*fCanvas, fTransform, fSmooth, {StrokeOp(LinePath(X1, Y1, X2, Y2), *fPen)});
  } else {
    const TPoint pts[2] = {{X1, Y1}, {X2, Y2}};
    fCanvas->Polygon(pts);
  }
}

void TIECanvas::DrawLinesPath(std::span<const TIE2DPoint> Points) {
  if (!fUseGDIPlus || Points.size() < 2) return;
  QPainterPath path;
  path.moveTo(Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) path.lineTo(Points[i].X, Points[i].Y);
  Render(*fCanvas, fTransform, fSmooth, {StrokeOp(path, *fPen)});
}

void TIECanvas::FillRect(const TRect& Rect) {
  if (!fUseGDIPlus) {
    fCanvas->FillRect(Rect);
    return;
  }
  int32_t l = std::min(Rect.Left, Rect.Right), r = std::max(Rect.Left, Rect.Right);
  int32_t t = std::min(Rect.Top, Rect.Bottom), b = std::max(Rect.Top, Rect.Bottom);
  const double w = static_cast<double>(r) - l - 1, h = static_cast<double>(b) - t - 1;
  if (w <= 0 || h <= 0) return;
  Render(*fCanvas, fTransform, fSmooth, {FillOp(RectPath(l, t, w, h), *fBrush, *fCanvas)});
}

void TIECanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!fUseGDIPlus) {
    fCanvas->Rectangle(X1, Y1, X2, Y2);
    return;
  }
  const int32_t l = std::min(X1, X2), r = std::max(X1, X2);
  const int32_t t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  const double w = static_cast<double>(r) - l - 1, h = static_cast<double>(b) - t - 1;
  std::vector<TPaintOp> ops;
  if (w > 0 && h > 0) ops.push_back(FillOp(RectPath(l, t, w, h), *fBrush, *fCanvas));
  if (w >= 0 && h >= 0) ops.push_back(StrokeOp(RectPath(l, t, w, h), *fPen));
  Render(*fCanvas, fTransform, fSmooth, ops);
}

void TIECanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!fUseGDIPlus) {
    fCanvas->Ellipse(X1, Y1, X2, Y2);
    return;
  }
  int64_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  const float width = fPen->Width();
  if (width != 1 && std::isfinite(width)) {
    // Keeps small and reversed boxes of wide pens in step with the outline.
    const int64_t h = Round(std::clamp(static_cast<double>(width), 0.0, 1e4) / 2);
    if (x1 > x2) x1 += h;
    if (x1 <= x2 && h >= x2 - x1 - 1) x2 = x1 + h;
    if (x1 > x2 && h >= x1 - x2 - 1) x2 = x1 - h;
    if (y1 > y2) y1 += h;
    if (y2 >= y1 && h >= y2 - y1 - 1) y2 = y1 + h;
    if (y1 > y2 && h >= y1 - y2 - 1) y2 = y1 - h;
    if (x1 == x2 - h) x1 -= h;
    if (y1 == y2 - h) y1 -= h;
    if (x1 == x2) {
      x1 -= h + 1;
      y2 -= h + 1;
    }
    if (y1 == y2) {
      y1 -= h + 1;
      y2 -= h + 1;
    }
    if (x1 > x2) {
      x1 -= h;
      x2 -= h - 1;
    }
  }
  QPainterPath path;
  path.addEllipse(QRectF(static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2 - x1 - 1),
                         static_cast<double>(y2 - y1 - 1)));
  Render(*fCanvas, fTransform, fSmooth, {FillOp(path, *fBrush, *fCanvas), StrokeOp(path, *fPen)});
}

void TIECanvas::Polygon(std::span<const TPoint> Points) {
  if (!fUseGDIPlus) {
    fCanvas->Polygon(Points);
    return;
  }
  if (Points.size() < 2) return;
  const QPainterPath path = PolyPath(Points, true);
  // Outline first: the fill then covers the inner half of a wide outline.
  Render(*fCanvas, fTransform, fSmooth, {StrokeOp(path, *fPen), FillOp(path, *fBrush, *fCanvas)});
}

void TIECanvas::Polyline(std::span<const TPoint> Points) {
  if (!fUseGDIPlus) {
    fCanvas->Polyline(Points);
    return;
  }
  if (Points.size() < 2) return;
  Render(*fCanvas, fTransform, fSmooth, {StrokeOp(PolyPath(Points, false), *fPen)});
}

void TIECanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (!fUseGDIPlus) {
    fCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(X1) + X2) / 2);
  const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(Y1) + Y2) / 2);
  // Clockwise on screen from the end ray back to the start ray covers the
  // same arc as counter-clockwise from the start ray to the end ray.
  const double start = -IELineAngle(cx, cy, X4, Y4) * 180 / std::numbers::pi;
  double sweep = IEAngle3Points(X3, Y3, cx, cy, X4, Y4) * 180 / std::numbers::pi;
  // Rays that coincide close the ellipse, as on the plain path.
  if (sweep == 0) sweep = 360;
  const double w = static_cast<double>(X2) - X1 + 1, h = static_cast<double>(Y2) - Y1 + 1;
  if (w <= 0 || h <= 0) return;
  const QRectF box(X1, Y1, w, h);
  double t0, tsweep;
  if (sweep >= 360) {
    t0 = start;
    tsweep = 360;
  } else {
    t0 = EllipseParameter(w / 2, h / 2, start);
    tsweep = EllipseParameter(w / 2, h / 2, start + sweep) - t0;
    while (tsweep <= 0) tsweep += 360;
    while (tsweep > 360) tsweep -= 360;
  }
  // The painter's angles run counter-clockwise.
  QPainterPath path;
  path.arcMoveTo(box, -t0);
  path.arcTo(box, -t0, -tsweep);
  Render(*fCanvas, fTransform, fSmooth, {StrokeOp(path, *fPen)});
}

void TIECanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  if (!fUseGDIPlus) {
    fCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  const double l = std::min(X1, X2), r = std::max(X1, X2);
  const double t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  const double w = r - l, h = b - t;
  // A corner ellipse larger than the rectangle shrinks to its size.
  const double cw = std::min(static_cast<double>(X3), w), ch = std::min(static_cast<double>(Y3), h);
  QPainterPath path;
  if (cw <= 0 || ch <= 0) {
    path.moveTo(l, t);
    path.lineTo(r, t);
    path.lineTo(r, b);
    path.lineTo(l, b);
    path.closeSubpath();
  } else {
    const QRectF tl(l, t, cw, ch), tr(l + w - cw, t, cw, ch), br(l + w - cw, t + h - ch, cw, ch),
        bl(l, t + h - ch, cw, ch);
    // Clockwise on screen from the top-left corner; the painter's angles run
    // counter-clockwise.
    path.arcMoveTo(tl, -180);
    path.arcTo(tl, -180, -90);
    path.arcTo(tr, -270, -90);
    path.arcTo(br, 0, -90);
    path.arcTo(bl, -90, -90);
    path.lineTo(l, t + h - ch);
    path.lineTo(l, t + ch / 2);
  }
  Render(*fCanvas, fTransform, fSmooth, {FillOp(path, *fBrush, *fCanvas), StrokeOp(path, *fPen)});
}

void TIECanvas::Rotate(double Angle) {
  if (!fUseGDIPlus) return;
  QTransform m(fTransform.m11, fTransform.m12, fTransform.m21, fTransform.m22, fTransform.dx, fTransform.dy);
  m.rotate(Angle);
  fTransform = TIECanvasTransform{m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
}

void TIECanvas::Translate(double dx, double dy) {
  if (!fUseGDIPlus) return;
  QTransform m(fTransform.m11, fTransform.m12, fTransform.m21, fTransform.m22, fTransform.dx, fTransform.dy);
  m.translate(dx, dy);
  fTransform = TIECanvasTransform{m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
}

void TIECanvas::ResetTransform() {
  if (fUseGDIPlus) fTransform = TIECanvasTransform{};
}

void TIECanvas::TextRectEx(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  const uint32_t flags = fCanvas->TextFlags();
  if ((flags & ETO_RTLREADING) && fCanvas->CanvasOrientation() == coRightToLeft) X += fCanvas->TextWidth(Text) + 1;
  fCanvas->ExtTextOut(X, Y, flags | ETO_CLIPPED, &Rect, Text);
}

// ---------------------------------------------------------------------------
// Frames and hint boxes

void IEDraw3DFrame(TIECanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2) {
  bevel_detail::DrawBevel(Canvas, x1, y1, x2, y2, Color1, Color2);
}

void IEDrawHintBoxSaved(TCanvas* Canvas, int32_t& X, int32_t& Y, const std::string& Text, TFont* Font, TBrush* Brush,
                        std::unique_ptr<TBitmap>& SaveBitmap, int32_t BoundWidth, int32_t BoundHeight,
                        TColor LightColor, TColor DarkColor) {
  if (!Canvas) return;
  if (Font) Canvas->SetFont(Font);
  if (Brush) Canvas->SetBrush(Brush);
  const TSize extent = Canvas->TextExtent(Text);
  const int32_t w = extent.cx + 12;
  const int32_t h = extent.cy + 12;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  X = std::min(X, BoundWidth - 1 - w);
  Y = std::min(Y, BoundHeight - 1 - h);
  SaveBitmap = std::make_unique<TBitmap>(w, h, pf24bit);
  BitBlt(SaveBitmap->Canvas(), 0, 0, w, h, Canvas, X, Y, SRCCOPY);
  Canvas->FillRect(TRect{X + 6, Y + 6, X + w, Y + h});
  IEDraw3DFrame(Canvas, X + 6, Y + 6, X + w - 1, Y + h - 1, LightColor, DarkColor);
  Canvas->TextOut(X + 9, Y + 9, Text);
}

void IEDrawHintBoxTranslucent(TCanvas* Canvas, int32_t& X, int32_t& Y, const std::string& Text,
                              const std::string& SizeText) {
  if (!Canvas) return;
  TIECanvas c(Canvas, true, true);
  c.Font()->SetName("Arial");
  c.Font()->SetSize(9);
  c.Font()->SetColor(clBlack);
  c.Brush()->SetColor(static_cast<TColor>(0x60FFFF));
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetTransparency(128);
  const int32_t w = std::max(c.TextWidth(Text), c.TextWidth(SizeText)) + 12;
  const int32_t h = c.TextHeight(Text) + 12;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  c.FillRect(TRect{X + 6, Y + 6, X + w, Y + h});
  IEDraw3DFrame(&c, X + 6, Y + 6, X + w - 1, Y + h - 1, clWhite, static_cast<TColor>(0x808080));
  c.Brush()->SetStyle(bsClear);
  c.TextOut(X + 9, Y + 9, Text);
}

}  // namespace ie
