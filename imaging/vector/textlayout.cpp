// TIETextControl::PaintTo: the line layout of the memo editor.
//
// Each line is laid out in two passes over the same characters: a measuring
// pass from the line start finds the line's height, its greatest internal
// leading and descent and where it wraps (after the last space that fits, or
// before the first character that does not); a drawing pass then draws the
// characters from the alignment offset, stretched by the justification
// factor. The layout runs in unzoomed units; with a zoom other than 1 the
// characters are recorded and drawn scaled afterwards, so line breaks do not
// depend on the zoom.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/model/iecanvas.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/textcontrol_p.h"
#include "platform/core/codepages.h"

namespace ie {

namespace {

// Positions and sizes stay inside +-2^30, so that sums of two of them never
// overflow: a memo's line spacing, fixed height and margins come from
// streams unchecked, and a text of many lines adds its spacing up.
constexpr int64_t kLimit = int64_t{1} << 30;

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit)); }

// Toward zero, held inside the same range (NaN gives 0).
int32_t Trunc(double v) {
  if (std::isnan(v)) return 0;
  const double limit = static_cast<double>(kLimit);
  return static_cast<int32_t>(std::clamp(std::trunc(v), -limit, limit));
}

// One character recorded for the zoomed drawing (unzoomed target position).
struct ZoomRecord {
  int32_t x, y;
  char ch;
  int32_t index;
  bool selected;
};

std::string Glyph(char c) {
  const uint8_t u = static_cast<uint8_t>(c);
  if (u < 31 || u == 127) return " ";
  return AnsiToUtf8(std::string_view(&c, 1));
}

}  // namespace

struct TIETextControl::Layout {
  TIETextControl& c;
  TCanvas* cv;
  int32_t DestX, DestY, W1, H1, x0, y0;
  TRect clip;
  bool zoomed;
  std::vector<ZoomRecord> records;
  // The target columns that can show anything: the text's clip rectangle
  // within the canvas' clip.
  int64_t visLeft = 0, visRight = 0;

  int32_t n = 0;
  int32_t p = 0, lineStart = 0;
  bool measuring = true;
  int32_t lineTop = 0, x = 0, advance = 0, gapStart = 0;
  int32_t lineH = 0, maxLead = 0, maxDesc = 0;
  int32_t lastH = 0, lastLead = 0, lastDesc = 0;
  int32_t wrap = -1;
  double factor = 1.0;
  int32_t firstSeen = -1;
  int32_t counted = 0, lineBreaks = 0;
  bool stop = false;

  char At(int32_t i) const { return i >= 0 && i < n ? c.fText[static_cast<size_t>(i)] : '\0'; }
  size_t U(int32_t i) const { return static_cast<size_t>(i); }

  // Puts the format of character i (or Info) on the canvas, each property
  // only when it differs.
  void PutFormat(const TIECharInfo& ci) {
    TFont* f = cv->Font();
    TBrush* b = cv->Brush();
    if (c.fIsFontLocked) {
      TFont* d = c.fDefaultFont.get();
      if (f->Name() != d->Name()) f->SetName(d->Name());
      if (f->Height() != d->Height()) f->SetHeight(d->Height());
      if (!(f->Style() == d->Style())) f->SetStyle(d->Style());
      if (!c.ForceDefaultColors) {
        if (f->Color() != d->Color()) f->SetColor(d->Color());
        if (b->Color() != c.fDefaultFontBrush->Color()) b->SetColor(c.fDefaultFontBrush->Color());
      }
      // The style after the colour: a colour makes a clear brush solid.
      if (b->Style() != c.fDefaultFontBrush->Style()) b->SetStyle(c.fDefaultFontBrush->Style());
      return;
    }
    const std::string name = ci.Name();
    if (f->Name() != name) f->SetName(name);
    if (f->Height() != ci.height) f->SetHeight(ci.height);
    const TFontStyles st = TextStylesOf(ci.style);
    if (!(f->Style() == st)) f->SetStyle(st);
    if (!c.ForceDefaultColors) {
      if (f->Color() != ci.color) f->SetColor(ci.color);
      if (b->Color() != ci.brushColor) b->SetColor(ci.brushColor);
    }
    const TBrushStyle bs = static_cast<TBrushStyle>(std::min<uint8_t>(ci.brushStyle, bsDiagCross));
    if (b->Style() != bs) b->SetStyle(bs);
  }

  // Measures character i (control characters as a space); in the measuring
  // pass its metrics raise the line's. Returns the width.
  int32_t Measure(int32_t i) {
    PutFormat(c.FormatOf(i < n ? i : n - 1));
    const size_t k = U(i);
    if (c.fCacheW[k] == 0) c.fCacheW[k] = cv->TextWidth(Glyph(At(i)));
    if (c.fCacheH[k] == 0) {
      if (c.GlobalFixedHeight != 0) {
        c.fCacheH[k] = c.GlobalFixedHeight;
        c.fCacheLeading[k] = c.fCacheDescent[k] = 0;
      } else {
        TTextMetric tm;
        cv->GetTextMetrics(tm);
        c.fCacheH[k] = tm.tmHeight;
        c.fCacheLeading[k] = std::abs(tm.tmInternalLeading);
        c.fCacheDescent[k] = std::abs(tm.tmDescent);
      }
    }
    if (measuring) {
      lastH = c.fCacheH[k];
      lastLead = c.fCacheLeading[k];
      lastDesc = c.fCacheDescent[k];
      lineH = std::max(lineH, lastH);
      maxLead = std::max(maxLead, lastLead);
      maxDesc = std::max(maxDesc, lastDesc);
    }
    return c.fCacheW[k];
  }

  // The alignment offset of the line ending at e; sets the justification
  // factor. Offsets are relative to the text box, so margins do not shift
  // right and centred lines.
  int32_t AlignOffset(int32_t e) {
    factor = 1.0;
    TIEAlignment align;
    if (c.fIsFontLocked)
      align = c.DefaultAlign;
    else {
      const int32_t a = std::max(0, e - 1);
      align = static_cast<TIEAlignment>(a >= n ? c.InsertingCharInfo.align : c.FormatOf(a).align);
    }
    if (align == iejLeft) return 0;
    int32_t k = e - 1;
    if (At(k) == '\0' && k >= n) --k;
    if (At(k) == '\n') --k;
    if (At(k) == ' ') --k;
    if (k < lineStart || k < 0) return 0;
    const int64_t right = int64_t{c.fPosX[U(k)]} - x0 + c.fCacheW[U(k)];
    switch (align) {
      case iejRight: return Sat(W1 - right - 1);
      case iejCenter: return Sat((W1 - right) / 2);
      case iejJustify: {
        const bool paraEnd = At(k + 1) == '\0' || At(k + 1) == '\n' || (k + 2 >= n && At(k + 2) == '\0');
        if (!paraEnd && right + 1 != 0) factor = static_cast<double>(W1) / static_cast<double>(right + 1);
        return 0;
      }
      default:
        return 0;
    }
  }

  void StartDrawing(int32_t e) {
    measuring = false;
    p = lineStart;
    gapStart = 0;
    advance = x = AlignOffset(e);
  }

  void NextLine() {
    if (c.WriteFormattedString) c.FormattedString += '\n';
    lineTop = Sat(int64_t{lineTop} + lineH + c.GlobalLineSpace);
    lineStart = p;
    measuring = true;
    lineH = lastH;
    maxLead = lastLead;
    maxDesc = lastDesc;
    wrap = -1;
    advance = x = gapStart = 0;
    factor = 1.0;
  }

  // The wrap position for the character i that does not fit.
  int32_t FindWrap(int32_t i) {
    for (int32_t j = i; j >= lineStart; --j)
      if (At(j) == ' ') return j + 1;
    return i;
  }

  void Emit(int32_t X, int32_t Y, char ch, int32_t index, bool selected) {
    if (zoomed) {
      records.push_back(ZoomRecord{X, Y, ch, index, selected});
      return;
    }
    cv->ExtTextOut(X, Y, ETO_CLIPPED, &clip, Glyph(ch));
  }

  void Invert() {
    cv->Brush()->SetColor(cv->Brush()->Color() ^ 0xFFFFFF);
    cv->Font()->SetColor(cv->Font()->Color() ^ 0xFFFFFF);
    cv->Brush()->SetStyle(bsSolid);
  }

  // Draws character i of width w; false ends the layout.
  bool Draw(int32_t i, int32_t w) {
    const int32_t left = Sat(int64_t{DestX} + x0 + x);
    const int32_t base = Sat(int64_t{DestY} + y0 + lineTop + lineH - maxLead);
    const bool sel = i >= c.fSelStart && i < c.fSelStop;
    if (sel) Invert();
    if (advance != x && gapStart < x) {
      // A justified gap is filled with a space at every column; only the
      // columns whose space can show are drawn (a gap may be as wide as the
      // box, which a stream may make millions of pixels wide).
      int64_t from = gapStart, to = x;
      ShownColumns(from, to);
      for (int64_t col = from; col < to; ++col) Emit(Sat(int64_t{DestX} + x0 + col), base, ' ', i, sel);
    }
    Emit(left, base, At(i), i, sel);
    if (c.WriteFormattedString) {
      if (base > int64_t{DestY} + y0 + H1) return false;
      c.FormattedString += At(i);
    }
    if (c.AutoSize && c.Visible() && c.Parent() && int64_t{base} + maxDesc > int64_t{DestY} + y0 + H1) {
      c.SetHeight(Trunc((static_cast<double>(base) + maxDesc + lineH) * c.Zoom));
      stop = true;
      return false;
    }
    ++counted;
    if (c.fInsertPos == i) {
      c.fCaretX = Sat(int64_t{x0} + x);
      c.fCaretY = Sat(int64_t{y0} + lineTop);
      c.fCaretH = lineH;
    } else if (c.fInsertPos > i) {
      c.fCaretX = Sat(int64_t{x0} + x + w);
      c.fCaretY = Sat(int64_t{y0} + lineTop);
      c.fCaretH = lineH;
    }
    return true;
  }

  void Run() {
    n = c.TextLength();
    while (true) {
      const int32_t i = p;
      c.fPosX[U(i)] = Sat(int64_t{x0} + x);
      c.fPosY[U(i)] = Sat(int64_t{y0} + lineTop);
      const char ch = At(i);
      if (i >= n) {
        if (!measuring) return;
        StartDrawing(i);
        wrap = -1;
        continue;
      }
      if (ch == '\n') {
        if (firstSeen < 0) firstSeen = i;
        Measure(i);
        ++p;
        if (c.fInsertPos == firstSeen && i == firstSeen) {
          c.fCaretX = x0;
          c.fCaretY = y0;
          c.fCaretH = lineH;
        }
        if (i < c.fInsertPos) {
          c.fCaretX = x0;
          c.fCaretY = Sat(int64_t{y0} + lineTop + lineH);
          c.fCaretH = lineH;
        }
        if (!measuring) ++lineBreaks;
        if (measuring) {
          StartDrawing(i);
        } else if (p < n) {
          NextLine();
        } else {
          return;
        }
        continue;
      }
      if (firstSeen < 0) firstSeen = i;
      if (measuring) ++counted;
      if (!measuring && i == wrap) {
        NextLine();
        continue;
      }
      const int32_t w = Measure(i);
      if (measuring && int64_t{x} + w + 2 >= W1) {
        wrap = FindWrap(i);
        StartDrawing(wrap);
        // Not even the line's first character fits: the rest is not drawn.
        if (wrap == lineStart) return;
        continue;
      }
      if (!measuring && !Draw(i, w)) return;
      advance = Sat(int64_t{advance} + w);
      gapStart = Sat(int64_t{x} + w);
      x = Trunc(advance * factor);
      ++p;
    }
  }

  // Narrows the layout columns [From, To) (unzoomed, from x0) to those where
  // a space drawn could reach the visible columns.
  void ShownColumns(int64_t& From, int64_t& To) {
    if (To - From < 64) return;
    const double z = zoomed ? c.Zoom : 1.0;
    if (!(z > 0)) return;
    const double space = static_cast<double>(std::max(1, cv->TextWidth(" "))) * std::max(z, 1.0) + 2;
    const double lo = std::floor((static_cast<double>(visLeft) - space - DestX) / z) - x0 - 1;
    const double hi = std::ceil((static_cast<double>(visRight) + 2 - DestX) / z) - x0 + 1;
    From = std::max(From, static_cast<int64_t>(std::clamp(lo, -1e12, 1e12)));
    To = std::min(To, static_cast<int64_t>(std::clamp(hi, -1e12, 1e12)));
  }

  // Draws the recorded characters scaled by the zoom.
  void DrawZoomed() {
    const double z = c.Zoom;
    for (size_t r = 0; r < records.size(); ++r) {
      const ZoomRecord& rec = records[r];
      PutFormat(c.FormatOf(rec.index));
      cv->Font()->SetHeight(Trunc(cv->Font()->Height() * z));
      const int32_t zx = Sat(int64_t{DestX} + Trunc((static_cast<double>(rec.x) - DestX) * z));
      const int32_t zy = Sat(int64_t{DestY} + Trunc((static_cast<double>(rec.y) - DestY) * z));
      if (rec.selected) Invert();
      if (r + 1 < records.size() && records[r + 1].y == rec.y) {
        const int32_t nx = Sat(int64_t{DestX} + Trunc((static_cast<double>(records[r + 1].x) - DestX) * z));
        const int32_t step = std::max(1, cv->TextWidth(" "));
        // The spaces between two records, from the first that can reach the
        // visible columns to the last that starts before their end.
        int64_t sx = zx;
        if (visLeft - step - 2 > sx) sx += (visLeft - step - 2 - sx) / step * step;
        const int64_t end = std::min<int64_t>(nx, visRight + 2);
        for (; sx < end; sx += step) cv->ExtTextOut(static_cast<int32_t>(sx), zy, ETO_CLIPPED, &clip, " ");
      }
      cv->ExtTextOut(zx, zy, ETO_CLIPPED, &clip, Glyph(rec.ch));
    }
    for (int32_t i = 0; i < n; ++i) {
      if (c.fPosX[U(i)] >= 0) c.fPosX[U(i)] = Trunc(c.fPosX[U(i)] * z);
      if (c.fPosY[U(i)] >= 0) c.fPosY[U(i)] = Trunc(c.fPosY[U(i)] * z);
    }
    c.fCaretX = Trunc(c.fCaretX * z);
    c.fCaretY = Trunc(c.fCaretY * z);
    c.fCaretH = Trunc(c.fCaretH * z);
  }
};

void TIETextControl::PaintTo(TIECanvas* DestCanvas, int32_t DestX, int32_t DestY, int32_t NonZoomDestWidth,
                             int32_t NonZoomDestHeight) {
  if (NonZoomDestWidth <= 1 || NonZoomDestHeight <= 1) return;
  FormattedString.clear();
  ResizeCaches();
  TCanvas* cv = DestCanvas->GDICanvas();
  const double W = NonZoomDestWidth, H = NonZoomDestHeight;

  // Frame and background.
  TPen* pen = cv->Pen();
  pen->SetWidth(1);
  cv->Font()->SetColor(fDefaultFont->Color());
  pen->SetColor(fDefaultFont->Color());
  pen->SetStyle(fBorderPen->Style());
  if (!ForceDefaultColors) pen->SetColor(fBorderPen->Color());
  pen->SetMode(pmCopy);
  cv->Brush()->SetColor(fBrush->Color());
  cv->Brush()->SetStyle(fBrush->Style());
  cv->Rectangle(DestX, DestY, Sat(int64_t{DestX} + Trunc(std::round(W * Zoom))),
                Sat(int64_t{DestY} + Trunc(std::round(H * Zoom))));
  pen->SetStyle(psSolid);

  Layout L{*this, cv, DestX, DestY, 0, 0, 0, 0, TRect{}, Zoom != 1.0, {}};
  L.W1 = Trunc(W - W * MarginRight / 100 - W * MarginLeft / 100) - 2;
  L.H1 = Trunc(H - H * MarginBottom / 100 - H * MarginTop / 100) - 2;
  L.x0 = Trunc(W * MarginLeft / 100) + 1;
  L.y0 = Trunc(H * MarginTop / 100) + 1;
  L.clip = TRect{Trunc(L.x0 * Zoom + DestX), Trunc(L.y0 * Zoom + DestY), Trunc(L.x0 * Zoom + DestX + L.W1 * Zoom),
                 Trunc(L.y0 * Zoom + DestY + L.H1 * Zoom)};
  const TRect shown = cv->ClipRect();
  L.visLeft = std::max(L.clip.Left, shown.Left);
  L.visRight = std::min(L.clip.Right, shown.Right);

  const uint32_t oldAlign = cv->SetTextAlign(TA_BASELINE | TA_LEFT);
  if (!fText.empty()) L.Run();
  if (L.stop) {
    cv->SetTextAlign(oldAlign);
    return;
  }
  if (L.counted == 0 && L.lineBreaks == 0) {
    L.PutFormat(fIsFontLocked ? DefaultCharInfo() : InsertingCharInfo);
    TTextMetric tm;
    cv->GetTextMetrics(tm);
    fCaretX = L.x0;
    fCaretY = L.y0;
    fCaretH = tm.tmHeight;
  }
  if (L.zoomed) L.DrawZoomed();
  if (AutoSize && Visible() && Parent() && int64_t{fCaretY} + fCaretH > Trunc(L.H1 * Zoom))
    SetHeight(Sat(int64_t{fCaretY} + fCaretH + L.maxDesc));
  const size_t k = static_cast<size_t>(std::clamp(fInsertPos, 0, TextLength()));
  fPosX[k] = fCaretX;
  fPosY[k] = fCaretY;
  cv->SetTextAlign(oldAlign);
}

}  // namespace ie
