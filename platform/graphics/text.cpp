// Text on the canvas: fonts through Qt and fontconfig, glyphs rendered into
// a coverage image with QPainter and composed onto the target through the
// same pixel writer as every other drawing call (so every pixel format,
// the clip and the transform apply).
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <iterator>
#include <mutex>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/raster_p.h"

namespace plat {

using detail::CanvasAccess;
using detail::DPoint;
using detail::Painter;

namespace {

// Measures text and draws it on a TCanvas, with Qt supplying fonts and glyph shapes. The measuring
// and drawing methods turn the canvas font into a QFont with MakeFont, which throws when no GUI
// application exists, and take their heights from MetricsOf. ExtTextOut and DrawText work out
// position, clip and transform, then pass one TextRun at a time to DrawRun. DrawRun renders the
// glyphs into a temporary image and uses only its alpha to blend the text colour into the target
// through Painter. Changing comes before the pixels are touched and Changed after.
void RequireGui() {
  // The cast gives null both when no application object exists and when it is a plain
  // QCoreApplication, so either case throws.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    throw EInvalidOperation("Text needs the GUI application to be running");
}

// The Qt font of a TFont. A negative height is the em size in pixels; a
// positive one is the cell height (ascent + descent), reached by scaling.
QFont MakeFont(const TFont& f) {
  RequireGui();
  QFont q(QString::fromStdString(FontFaceSubstitute(f.Name())));
  q.setStyleStrategy(f.Quality() == fqNonAntialiased || f.Quality() == fqDraft ? QFont::NoAntialias
                                                                               : QFont::PreferAntialias);
  // Without kerning an advance does not depend on the neighbouring pair of letters.
  q.setKerning(false);
  q.setBold(f.Style().Contains(fsBold));
  q.setItalic(f.Style().Contains(fsItalic));
  q.setUnderline(f.Style().Contains(fsUnderline));
  q.setStrikeOut(f.Style().Contains(fsStrikeOut));
  if (f.Pitch() == fpFixed) {
    q.setFixedPitch(true);
    q.setStyleHint(QFont::Monospace);
  }
  int px;
  const int32_t h = f.Height();
  if (h < 0) {
    px = -h;
  } else if (h > 0) {
    // Qt takes only an em size, so the font is measured once at h pixels and scaled by h / cell.
    // With h = 16 and a measured cell of 19, px is 256 / 19 = 13.47, rounded to 13.
    QFont t = q;
    t.setPixelSize(h);
    const QFontMetrics m(t);
    const int cell = std::max(1, m.ascent() + m.descent());
    px = static_cast<int>(std::lround(static_cast<double>(h) * h / cell));
  } else {
    px = 13;
  }
  // The size is held within 1 to 4096 pixels, so a tiny scaled height cannot round down to zero,
  // which Qt rejects.
  q.setPixelSize(std::clamp(px, 1, 4096));
  return q;
}

struct Metrics {
  int ascent, descent, height, internalLeading, externalLeading;
};

// Expects a font sized in pixels, as MakeFont leaves it: QFont reports a pixel size of -1 for one
// sized in points, which would spoil the internal leading. Height is ascent plus descent, without
// the line gap, which is kept apart as external leading.
Metrics MetricsOf(const QFont& q) {
  const QFontMetrics m(q);
  Metrics r;
  r.ascent = m.ascent();
  r.descent = m.descent();
  r.height = r.ascent + r.descent;
  r.internalLeading = std::max(0, r.height - q.pixelSize());
  r.externalLeading = std::max(0, m.leading());
  return r;
}

// Maps logical coordinates to target pixels. Qt multiplies row vectors, so the left factor acts
// first: the world transform, used only in GM_ADVANCED, then the shift by the viewport origin.
QTransform WorldOf(const TCanvas& c) {
  QTransform w;
  if (c.GraphicsMode() == GM_ADVANCED) {
    const TXForm x = c.WorldTransform();
    w = QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
  }
  const TPoint o = c.ViewportOrg();
  return w * QTransform::fromTranslate(o.X, o.Y);
}

// Bounding box of a polygon in target pixels.
TRect BoundsOf(const QPolygonF& p) {
  // Edges are rounded outward so that partly covered pixels are included: a span from 2.3 to 7.1
  // becomes 2 to 8, right edge exclusive.
  const QRectF r = p.boundingRect();
  return TRect{static_cast<int32_t>(std::floor(r.left())), static_cast<int32_t>(std::floor(r.top())),
               static_cast<int32_t>(std::ceil(r.right())), static_cast<int32_t>(std::ceil(r.bottom()))};
}

// One run of text drawn with its top-left (in the text's own frame) at the
// local origin; the caller's transform places it.
struct TextRun {
  QString text;
  // Borrowed, not copied: the array must outlive the run and hold one entry for each UTF-16 unit
  // of text.
  const int32_t* dx = nullptr;  // advances per character, or nullptr
  int underlineChar = -1;       // a mnemonic to underline, or -1
};

int RunWidth(const QFontMetrics& m, const TextRun& run) {
  // Explicit advances replace the font's own widths entirely, so advances of 7, 6 and 7 make a run
  // 20 wide whatever the glyphs measure.
  if (!run.dx) return m.horizontalAdvance(run.text);
  int w = 0;
  for (qsizetype i = 0; i < run.text.size(); ++i) w += run.dx[i];
  return w;
}

// Draws a run. local->device is `toDevice`; (ox, oy) is the top-left of the
// text cell in the local frame. `clip` (target pixels) limits everything.
void DrawRun(TCanvas& c, Painter& p, const QFont& font, const QTransform& toDevice, double ox, double oy,
             const TextRun& run, const std::optional<TRect>& clip, bool opaqueCell) {
  const QFontMetrics m(font);
  const Metrics mt = MetricsOf(font);
  const int w = RunWidth(m, run);
  const QRectF cell(ox, oy, w, mt.height);
  // Room for italic overhang and glyphs reaching outside their cell.
  const QRectF room = cell.adjusted(-mt.height, -2, mt.height, 2);
  // The image made below has exactly the size of this area, so cutting it to the target and the
  // clip first also bounds the memory used. An empty result means nothing is visible.
  TRect area = Intersect(BoundsOf(toDevice.map(QPolygonF(room))), p.Bounds());
  if (clip) area = Intersect(area, *clip);
  if (area.IsEmpty()) return;

  const uint32_t textRGB = ColorToRGB(c.TextColor()) & 0xFFFFFFu;
  // The background goes down before the glyphs are blended, because the blending reads the target
  // back. The cell is filled as a polygon, not a rectangle, since rotation or shear may have
  // turned it.
  if (opaqueCell) {
    const QPolygonF q = toDevice.map(QPolygonF(cell));
    detail::Contour poly;
    for (const QPointF& pt : q) poly.push_back({pt.x(), pt.y()});
    detail::PaintSource bk;
    bk.value = p.Map().FromColor(c.BkColor());
    for (const detail::Span& s : detail::ScanPolygons({poly}, WINDING, area.Top, area.Bottom)) {
      // Spans are cut to the area on the left and right here; the top and bottom limits were
      // already given to ScanPolygons.
      const int32_t a = std::max(s.x0, area.Left), b = std::min(s.x1, area.Right);
      if (a < b) p.FillSpan(s.y, a, b, bk);
    }
  }

  QImage img(area.Width(), area.Height(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // The enclosing braces end the QPainter before the image's pixels are read below.
    QPainter qp(&img);
    const bool aa = !(font.styleStrategy() & QFont::NoAntialias);
    qp.setRenderHint(QPainter::TextAntialiasing, aa);
    qp.setRenderHint(QPainter::Antialiasing, aa);
    // The extra shift puts target pixel (area.Left, area.Top) at image pixel (0, 0); the blending
    // loop undoes it when it indexes line.
    qp.setTransform(toDevice * QTransform::fromTranslate(-area.Left, -area.Top));
    qp.setFont(font);
    // The colour of the pen does not reach the target: only alpha is read back, and textRGB
    // supplies the colour.
    qp.setPen(Qt::white);
    // Qt places text by its baseline, whereas oy is the top of the cell, so the ascent is added.
    const double baseline = oy + mt.ascent;
    if (!run.dx) {
      qp.drawText(QPointF(ox, baseline), run.text);
    } else {
      double x = ox;
      for (qsizetype i = 0; i < run.text.size(); ++i) {
        qp.drawText(QPointF(x, baseline), QString(run.text[i]));
        x += run.dx[i];
      }
    }
    if (run.underlineChar >= 0 && run.underlineChar < run.text.size()) {
      // The mnemonic line is a bar one unit high, just under the baseline. Its position comes from
      // font advances, not from dx; DrawText, which sets underlineChar, leaves dx null.
      const double ux = ox + m.horizontalAdvance(run.text.left(run.underlineChar));
      const double uw = m.horizontalAdvance(run.text.mid(run.underlineChar, 1));
      qp.fillRect(QRectF(ux, baseline + 1, uw, 1), Qt::white);
    }
  }
  const bool aa = !(font.styleStrategy() & QFont::NoAntialias);
  for (int32_t y = area.Top; y < area.Bottom; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y - area.Top));
    p.ForClipped(y, area.Left, area.Right, [&](int32_t a, int32_t b) {
      for (int32_t x = a; x < b; ++x) {
        int alpha = qAlpha(line[x - area.Left]);
        if (alpha == 0) continue;
        // Without antialiasing a pixel is either set or left alone, with the threshold at alpha
        // 128. Full coverage takes the same path and skips reading the target.
        if (!aa || alpha == 255) {
          if (alpha < 128) continue;
          p.Set(x, y, p.Map().FromRGB(textRGB));
          continue;
        }
        const uint32_t d = p.Map().ToRGB(p.Get(x, y));
        auto mix = [&](uint8_t t, uint8_t u) {
          // Adding 127 rounds to the nearest value. With text 0 over a target of 200 at alpha 64,
          // this gives (0 + 200 * 191 + 127) / 255 = 150.
          return static_cast<uint8_t>((t * alpha + u * (255 - alpha) + 127) / 255);
        };
        p.Set(x, y,
              p.Map().FromRGB(RGB(mix(GetRValue(textRGB), GetRValue(d)), mix(GetGValue(textRGB), GetGValue(d)),
                                  mix(GetBValue(textRGB), GetBValue(d)))));
      }
    });
  }
}

// The transform from a text frame whose origin is the reference point
// (X, Y), rotated by the font's escapement, to target pixels.
QTransform TextFrame(const TCanvas& c, double X, double Y, int32_t escapement) {
  QTransform r;
  // Escapement is in tenths of a degree, counter-clockwise, while Qt's positive angles turn
  // clockwise on a y-down surface, hence the sign. 900 becomes -90 degrees and the text runs
  // upward. Rotation comes first, so it turns about the reference point.
  r.rotate(-escapement / 10.0);
  return r * QTransform::fromTranslate(X, Y) * WorldOf(c);
}

// Offset of the cell's top-left from the reference point, by alignment.
QPointF AlignOffset(uint32_t align, int width, const Metrics& mt) {
  double ox = 0, oy = 0;
  // TA_CENTER contains the TA_RIGHT bit, so the whole mask has to be compared, and before the test
  // for right; otherwise centred text would be taken as right-aligned. TA_BASELINE and TA_BOTTOM
  // overlap in the same way.
  if ((align & TA_CENTER) == TA_CENTER)
    ox = -width / 2.0;
  else if (align & TA_RIGHT)
    ox = -width;
  if ((align & TA_BASELINE) == TA_BASELINE)
    oy = -mt.ascent;
  else if (align & TA_BOTTOM)
    oy = -mt.height;
  // Centring an odd width gives a half pixel; rounding down keeps the origin whole, so a width of
  // 51 yields -26.
  return {std::floor(ox), oy};
}

// Target-pixel rectangle of a logical one (bounding box under transforms).
TRect DeviceRectOf(const TCanvas& c, const TRect& r) {
  const QTransform w = WorldOf(c);
  return BoundsOf(w.map(QPolygonF(QRectF(r.Left, r.Top, r.Width(), r.Height()))));
}

std::string ToUtf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace

std::string FontFaceSubstitute(const std::string& Name) {
  static const char* const kDialogFaces[] = {"Tahoma", "MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg",
                                             "MS Shell Dlg 2", "Helv"};
  static const char* const kSubstitute = "Liberation Sans";
  // This return must stay ahead of call_once: before the application exists the font database
  // cannot be asked, and an answer stored then would stick for the whole process.
  if (QCoreApplication::instance() == nullptr) return Name;
  // Which dialog faces map, decided once: an installed face of that name
  // wins, and without the substitute fontconfig chooses as before.
  static std::once_flag once;
  static bool maps[std::size(kDialogFaces)] = {};
  std::call_once(once, [] {
    const bool substitute = QFontDatabase::hasFamily(QString::fromLatin1(kSubstitute));
    for (size_t i = 0; i < std::size(kDialogFaces); ++i)
      maps[i] = substitute && !QFontDatabase::hasFamily(QString::fromLatin1(kDialogFaces[i]));
  });
  // Names compare without case, as the window system's font mapper does.
  const std::string name = Trim(Name);
  // Only the comparison uses the trimmed name; a name that is not mapped is returned just as it
  // was given.
  for (size_t i = 0; i < std::size(kDialogFaces); ++i)
    if (maps[i] && SameText(name, kDialogFaces[i])) return kSubstitute;
  return Name;
}

bool FontFaceAvailable(const std::string& Name) {
  if (QCoreApplication::instance() == nullptr) return false;
  // A dialog face that is mapped counts as available, since text in it will be drawn with the
  // substitute.
  return FontFaceSubstitute(Name) != Name || QFontDatabase::hasFamily(QString::fromStdString(Name).trimmed());
}

// ---------------------------------------------------------------------------

bool TCanvas::ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const std::string& Text,
                         const int32_t* Dx) {
  TBitmap& target = CanvasAccess::RequireTarget(*this);
  const QFont font = MakeFont(*fFont);
  const Metrics mt = MetricsOf(font);
  const QFontMetrics m(font);
  TextRun run;
  run.text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  run.dx = Dx;
  const int width = RunWidth(m, run);
  double rx = X, ry = Y;
  // With TA_UPDATECP the pen position is the reference point and X and Y are ignored.
  if (fTextAlign & TA_UPDATECP) {
    rx = fPenPos.X;
    ry = fPenPos.Y;
  }
  Changing();
  {
    Painter p(target, CanvasAccess::Clip(*this));
    std::optional<TRect> clip;
    // The rectangle is filled before the text and separately from the cell background, which
    // depends on fBkMode. Both can apply in one call.
    if (Rect && (Options & ETO_OPAQUE)) {
      detail::PaintSource bk;
      bk.value = p.Map().FromColor(fBkColor);
      const TRect d = DeviceRectOf(*this, *Rect);
      for (int32_t y = d.Top; y < d.Bottom; ++y) p.FillSpan(y, d.Left, d.Right, bk);
    }
    if (Rect && (Options & ETO_CLIPPED)) clip = DeviceRectOf(*this, *Rect);
    const QPointF off = AlignOffset(fTextAlign, width, mt);
    const QTransform frame = TextFrame(*this, rx, ry, fFont->Escapement());
    if (!run.text.isEmpty()) DrawRun(*this, p, font, frame, off.x(), off.y(), run, clip, fBkMode == OPAQUE);
  }
  if (fTextAlign & TA_UPDATECP) {
    // The pen advances along the rotated baseline. For a width of 50 and an escapement of 900, X
    // stays put and Y drops by 50, because y grows downward.
    const double a = fFont->Escapement() / 10.0 * std::numbers::pi / 180.0;
    fPenPos.X += static_cast<int32_t>(std::lround(width * std::cos(a)));
    fPenPos.Y -= static_cast<int32_t>(std::lround(width * std::sin(a)));
  }
  CanvasAccess::Changed(*this);
  return true;
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  ExtTextOut(X, Y, fTextFlags, nullptr, Text);
  // With TA_UPDATECP ExtTextOut has already moved the pen, and moving it again would count the
  // width twice.
  if (!(fTextAlign & TA_UPDATECP)) MoveTo(X + TextWidth(Text), Y);
}

void TCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::string& Text) {
  // The text is always clipped to Rect; the brush style only decides whether the rectangle is
  // filled first. The fill itself uses the background colour, not the brush colour.
  uint32_t options = ETO_CLIPPED | fTextFlags;
  if (fBrush->Style() != bsClear) options |= ETO_OPAQUE;
  ExtTextOut(X, Y, options, &Rect, Text);
}

TSize TCanvas::TextExtent(const std::string& Text) {
  const QFont font = MakeFont(*fFont);
  const QFontMetrics m(font);
  const Metrics mt = MetricsOf(font);
  return TSize{m.horizontalAdvance(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()))), mt.height};
}

bool TCanvas::GetTextMetrics(TTextMetric& tm) {
  const QFont font = MakeFont(*fFont);
  const QFontMetrics m(font);
  const Metrics mt = MetricsOf(font);
  // Resetting the whole structure first keeps old values of the caller out of fields that are not
  // assigned below.
  tm = TTextMetric{};
  tm.tmHeight = mt.height;
  tm.tmAscent = mt.ascent;
  tm.tmDescent = mt.descent;
  tm.tmInternalLeading = mt.internalLeading;
  tm.tmExternalLeading = mt.externalLeading;
  tm.tmAveCharWidth = m.averageCharWidth();
  tm.tmMaxCharWidth = m.maxWidth();
  tm.tmWeight = fFont->Style().Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  tm.tmItalic = fFont->Style().Contains(fsItalic);
  tm.tmUnderlined = fFont->Style().Contains(fsUnderline);
  tm.tmStruckOut = fFont->Style().Contains(fsStrikeOut);
  // As the platform has it, the low bit set means a variable pitch.
  tm.tmPitchAndFamily = fFont->Pitch() == fpFixed ? 0 : 1;
  tm.tmCharSet = fFont->Charset();
  return true;
}

namespace {
// Returns false for an empty string and leaves cp unset, so callers must test the result before
// using cp. Characters after the first are ignored.
bool FirstCodePoint(const std::string& s, char32_t& cp) {
  const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  const auto ucs = q.toUcs4();
  if (ucs.isEmpty()) return false;
  cp = ucs[0];
  return true;
}
}  // namespace

bool TCanvas::GetGlyphMetrics(const std::string& Character, TGlyphMetrics& gm) {
  char32_t cp;
  if (!FirstCodePoint(Character, cp)) return false;
  const QFont font = MakeFont(*fFont);
  const QFontMetrics m(font);
  // A character the font lacks fails here, before gm is touched.
  if (!m.inFontUcs4(cp)) return false;
  const QString s = QString::fromUcs4(&cp, 1);
  const QRect r = m.tightBoundingRect(s);
  gm = TGlyphMetrics{};
  gm.gmBlackBoxX = static_cast<uint32_t>(std::max(r.width(), 0));
  gm.gmBlackBoxY = static_cast<uint32_t>(std::max(r.height(), 0));
  // Qt measures the box from the baseline with y downward, while the glyph origin counts upward: a
  // top of -10 becomes 10.
  gm.gmptGlyphOrigin = TPoint{r.left(), -r.top()};
  gm.gmCellIncX = static_cast<int16_t>(m.horizontalAdvance(s));
  gm.gmCellIncY = 0;
  return true;
}

bool TCanvas::GetCharABCWidths(const std::string& Character, TABC& abc) {
  char32_t cp;
  if (!FirstCodePoint(Character, cp)) return false;
  const QFont font = MakeFont(*fFont);
  const QFontMetrics m(font);
  const QString s = QString::fromUcs4(&cp, 1);
  // A character outside the basic plane takes two UTF-16 units, and the bearing calls accept just
  // one QChar. Its whole advance is then reported as the B width.
  if (s.size() != 1) {
    abc = TABC{0, static_cast<uint32_t>(m.horizontalAdvance(s)), 0};
    return true;
  }
  const int a = m.leftBearing(s[0]), c = m.rightBearing(s[0]);
  const int adv = m.horizontalAdvance(s);
  // B is what remains of the advance, so A + B + C equals it unless B is held at 0. An advance of
  // 8 with A = 1 and C = -1 gives B = 8; the negative C is overhang.
  abc = TABC{a, static_cast<uint32_t>(std::max(0, adv - a - c)), c};
  return true;
}

// ---------------------------------------------------------------------------
// DrawText

namespace {

// Removes mnemonic ampersands ("&&" is one ampersand); returns the index of
// the character to underline or -1.
int StripPrefix(QString& s, bool hideOnly) {
  QString out;
  int underline = -1;
  for (qsizetype i = 0; i < s.size(); ++i) {
    // An ampersand at the very end has nothing to mark and stays in the text. "&Save" gives "Save"
    // and 0; "A && B" gives "A & B" and -1. Only the first mnemonic is reported, and with hideOnly
    // none is.
    if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
      ++i;
      if (s[i] != QLatin1Char('&') && underline < 0 && !hideOnly) underline = static_cast<int>(out.size());
    }
    out += s[i];
  }
  s = out;
  return underline;
}

// Drops characters from the end until the rest fits with the dots. When not even the dots fit they
// are returned alone, so the result can be wider than width.
QString EndEllipsis(const QFontMetrics& m, const QString& s, int width) {
  if (m.horizontalAdvance(s) <= width) return s;
  const QString dots = QStringLiteral("...");
  QString t = s;
  while (!t.isEmpty() && m.horizontalAdvance(t + dots) > width) t.chop(1);
  return t + dots;
}

QString PathEllipsis(const QFontMetrics& m, const QString& s, int width) {
  if (m.horizontalAdvance(s) <= width) return s;
  // Either kind of slash separates. The last part keeps its slash and the folders before it are
  // shortened from their end, so "C:\dir\file.txt" may become "C:\d...\file.txt". If the last part
  // does not fit either, EndEllipsis cuts it too.
  const qsizetype slash = std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
  const QString tail = slash >= 0 ? s.mid(slash) : s;
  QString head = slash >= 0 ? s.left(slash) : QString();
  const QString dots = QStringLiteral("...");
  while (!head.isEmpty() && m.horizontalAdvance(head + dots + tail) > width) head.chop(1);
  if (m.horizontalAdvance(head + dots + tail) <= width) return head + dots + tail;
  return EndEllipsis(m, dots + tail, width);
}

QString ExpandTabs(const QFontMetrics& m, const QString& s, int tabWidth) {
  if (!s.contains(QLatin1Char('\t'))) return s;
  QString out;
  for (QChar ch : s) {
    if (ch != QLatin1Char('\t')) {
      out += ch;
      continue;
    }
    const int w = m.horizontalAdvance(out);
    // The next stop lies strictly to the right: with stops every 56 pixels, text 60 wide goes on
    // to 112, and text exactly 56 wide does too. tabWidth must not be zero; DrawText passes at
    // least 1.
    const int next = (w / tabWidth + 1) * tabWidth;
    do out += QLatin1Char(' ');
    while (m.horizontalAdvance(out) < next);
  }
  return out;
}

// Greedy wrapping at spaces; a word wider than the width keeps its own line.
QStringList Wrap(const QFontMetrics& m, const QString& para, int width) {
  QStringList lines;
  const QStringList words = para.split(QLatin1Char(' '));
  QString line;
  bool has = false;
  for (const QString& w : words) {
    // Double spaces produce empty words, and joining with a space restores them. The flag has, not
    // an empty line, tells whether a word was taken, so a leading space survives.
    const QString candidate = has ? line + QLatin1Char(' ') + w : w;
    if (has && m.horizontalAdvance(candidate) > width) {
      // The space at the break belongs to neither line; DrawText counts on exactly one dropped
      // character per break when it moves the underline index.
      lines << line;
      line = w;
    } else {
      line = candidate;
    }
    has = true;
  }
  lines << line;
  return lines;
}

}  // namespace

int32_t TCanvas::DrawText(std::string& Text, TRect& Rect, uint32_t Format) {
  TBitmap& target = CanvasAccess::RequireTarget(*this);
  const QFont font = MakeFont(*fFont);
  const QFontMetrics m(font);
  const Metrics mt = MetricsOf(font);
  const int lineH = mt.height + ((Format & DT_EXTERNALLEADING) ? mt.externalLeading : 0);
  const int width = Rect.Width();
  QString all = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  if (Format & DT_EXPANDTABS) all = ExpandTabs(m, all, std::max(1, 8 * m.averageCharWidth()));

  QStringList paras;
  if (Format & DT_SINGLELINE) {
    all.remove(QLatin1Char('\r'));
    all.remove(QLatin1Char('\n'));
    paras << all;
  } else {
    // Pairs are replaced before single carriage returns, or each CR LF would make two line breaks.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    paras = all.split(QLatin1Char('\n'));
  }
  struct Line {
    QString text;
    int underline;
  };
  std::vector<Line> lines;
  for (QString para : paras) {
    int underline = -1;
    if (!(Format & DT_NOPREFIX)) underline = StripPrefix(para, (Format & DT_HIDEPREFIX) != 0);
    QStringList parts;
    if ((Format & DT_WORDBREAK) && !(Format & DT_SINGLELINE))
      parts = Wrap(m, para, width);
    else
      parts << para;
    for (const QString& part : parts) {
      Line l{part, -1};
      if (underline >= 0 && underline < part.size()) l.underline = underline;
      // Makes the index relative to the next part, the 1 standing for the dropped space. "Save
      // &all" has index 5; if it wraps after "Save", 5 - 5 = 0 marks the "a" of "all". Once past
      // its part the index is negative and matches no more.
      underline -= static_cast<int>(part.size()) + 1;
      if (Format & DT_PATH_ELLIPSIS)
        l.text = PathEllipsis(m, l.text, width);
      else if (Format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
        l.text = EndEllipsis(m, l.text, width);
      // Shortening may have cut off the underlined character, in which case the mark goes too.
      if (l.text != part && l.underline >= l.text.size()) l.underline = -1;
      lines.push_back(l);
    }
  }
  // Done ahead of the DT_CALCRECT return, so a call that only measures also hands back the
  // shortened text.
  if ((Format & DT_MODIFYSTRING) && (Format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))) {
    QStringList texts;
    for (const Line& l : lines) texts << l.text;
    Text = ToUtf8(texts.join(QLatin1Char('\n')));
  }
  const int total = lineH * static_cast<int>(lines.size());
  // Measuring changes only the right and bottom of Rect and returns before Changing, so no pixel
  // is touched.
  if (Format & DT_CALCRECT) {
    int maxW = 0;
    for (const Line& l : lines) maxW = std::max(maxW, m.horizontalAdvance(l.text));
    Rect.Right = Rect.Left + maxW;
    Rect.Bottom = Rect.Top + total;
    return total;
  }
  int top = Rect.Top;
  if (Format & DT_SINGLELINE) {
    if (Format & DT_VCENTER)
      top = Rect.Top + (Rect.Height() - lineH) / 2;
    else if (Format & DT_BOTTOM)
      top = Rect.Bottom - lineH;
  }
  Changing();
  {
    Painter p(target, CanvasAccess::Clip(*this));
    std::optional<TRect> clip;
    // With DT_NOCLIP the optional stays empty, and the canvas clip and target bounds are the
    // remaining limits.
    if (!(Format & DT_NOCLIP)) clip = DeviceRectOf(*this, Rect);
    int y = top;
    for (const Line& l : lines) {
      const int lw = m.horizontalAdvance(l.text);
      int x = Rect.Left;
      if (Format & DT_CENTER)
        x = Rect.Left + (width - lw) / 2;
      else if (Format & DT_RIGHT)
        x = Rect.Right - lw;
      if (!l.text.isEmpty()) {
        TextRun run;
        run.text = l.text;
        run.underlineChar = l.underline;
        // Alignment is already contained in x and y, so the cell offset is zero. The zero
        // escapement keeps these lines level even if the font has one.
        DrawRun(*this, p, font, TextFrame(*this, x, y, 0), 0, 0, run, clip, fBkMode == OPAQUE);
      }
      y += lineH;
    }
  }
  CanvasAccess::Changed(*this);
  // The result is measured from the top of Rect to the bottom of the text, so it includes any
  // shift from vertical alignment: 12 + 16 = 28 for the centred line above.
  return top - Rect.Top + total;
}

int32_t TCanvas::DrawText(const std::string& Text, TRect& Rect, uint32_t Format) {
  std::string copy = Text;
  // The flag is masked because the caller's string is const; the copy only satisfies the other
  // overload.
  return DrawText(copy, Rect, Format & ~DT_MODIFYSTRING);
}

}  // namespace plat
