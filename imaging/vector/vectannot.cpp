// The imaging annotations of a TIFF page as vector objects (vectannot.h).
#include "imaging/vector/vectannot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectunit_p.h"
#include "platform/core/exceptions.h"
#include "platform/core/finally.h"

namespace ie {

namespace {

// The scale the block's font heights are stored at, and the reserved field
// of a mark made here.
constexpr int32_t kTextScale = 7500;
constexpr uint32_t kReservedMark = 0xFF83F;

// The argument is 64 bits wide so that callers can add two 32-bit coordinates first and have the
// sum clamped here instead of overflowing.
int32_t ClampCoord(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -IEAnnotMaxCoord, IEAnnotMaxCoord));
}

// The minimum is taken unsigned, so a stored width with its top bit set becomes the maximum width
// and not a negative number.
int32_t ClampPen(uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, IEAnnotMaxPenWidth)); }

// The block's blue, green, red record as a platform colour.
TColor MarkColor(const TIEAnnotColor& c) {
  TRGB rgb;
  rgb.r = c.rgbRed;
  rgb.g = c.rgbGreen;
  rgb.b = c.rgbBlue;
  return IERGBToColor(rgb);
}

// A platform colour (system colours resolved) as the block stores it.
TIEAnnotColor ColorMark(TColor c) {
  const TRGB rgb = IEColorToRGB(c);
  TIEAnnotColor m;
  m.rgbRed = rgb.r;
  m.rgbGreen = rgb.g;
  m.rgbBlue = rgb.b;
  return m;
}

// Truncation of a scaled font height, kept inside 32 bits.
int32_t ScaledHeight(double v) {
  const double t = std::trunc(v);
  // NaN and the infinities give 0. The clamp comes before the cast because converting a double
  // outside the int32_t range is undefined.
  return std::isfinite(t) ? static_cast<int32_t>(std::clamp(t, -1e9, 1e9)) : 0;
}

// The mark's bounds, clamped.
TRect Bounds(const OIAN_MARK_ATTRIBUTES& a) {
  // Each edge is clamped on its own and the edges are not put in order, so a block with left
  // beyond right keeps them that way.
  return TRect{ClampCoord(a.lrBounds[0]), ClampCoord(a.lrBounds[1]), ClampCoord(a.lrBounds[2]),
               ClampCoord(a.lrBounds[3])};
}

// A mark's point (relative to the bounds' top-left corner) in the view.
TPoint Absolute(const TRect& b, const TPoint& p) {
  return TPoint{ClampCoord(int64_t{b.Left} + p.X), ClampCoord(int64_t{b.Top} + p.Y)};
}

// Font heights change sign and scale on the way in: a stored lfHeight of -90 gives -90 * 1000 /
// 7500 = -12, so 12 is passed on. IEAnnotCopyFromVect applies the inverse.
void SetTextFont(TRedarAzVect& v, int32_t h, const TIEAnnotLogFont& f) {
  TIEVObject& o = v.GetObjRecord(h);
  if (!o.LogFont) o.LogFont.emplace();
  v.SetObjFontHeight(h, -ScaledHeight(double(f.lfHeight) * 1000.0 / kTextScale));
  // The face name may fill its array without a terminating zero, so the length search stops at the
  // end of the field.
  v.SetObjFontName(h, std::string(f.lfFaceName, strnlen(f.lfFaceName, sizeof f.lfFaceName)));
  TFontStyles s;
  // Weights are reduced to bold or not bold: 600 counts as normal. The way back writes just 700 or
  // 400.
  if (f.lfWeight >= 700) s.Include(fsBold);
  if (f.lfItalic != 0) s.Include(fsItalic);
  if (f.lfUnderline != 0) s.Include(fsUnderline);
  if (f.lfStrikeOut != 0) s.Include(fsStrikeOut);
  v.SetObjFontStyles(h, s);
}

// Appends one object for a mark of a known type; an unknown type adds nothing. The meaning of the
// two colours depends on the type, so each case assigns them itself.
void AddMark(TRedarAzVect& v, const TIEImagingObject& m) {
  const OIAN_MARK_ATTRIBUTES& a = m.attrib;
  const TRect b = Bounds(a);
  const TColor c1 = MarkColor(a.rgbColor1), c2 = MarkColor(a.rgbColor2);
  // Used by the line types only; boxes carry a highlight flag of their own. IEAnnotCopyFromVect
  // reads a transparency below 200 as highlighting, so 127 and 255 fall on the right sides of that
  // limit.
  const int32_t transparency = a.bHighlighting != 0 ? 127 : 255;
  switch (a.uType) {
    case ieamImageEmbedded: {
      const int32_t h = v.AddNewObject();
      v.SetObjKind(h, iekBITMAP);
      v.SetObjRect(h, b);
      // A mark without an image still becomes a bitmap object, just with no bitmap set. The mark
      // keeps ownership of its image.
      if (m.image) v.SetObjBitmap(h, m.image.get());
      break;
    }
    case ieamStraightLine: {
      const int32_t h = v.AddNewObject();
      v.SetObjKind(h, iekLINE);
      // A line short of its two points runs over its bounds.
      const TPoint p = m.points.size() >= 2 ? Absolute(b, m.points[0]) : TPoint{b.Left, b.Top};
      const TPoint q = m.points.size() >= 2 ? Absolute(b, m.points[1]) : TPoint{b.Right, b.Bottom};
      // The rectangle holds the start and end points, not sorted edges, so Left may exceed Right
      // when the line runs leftwards.
      v.SetObjRect(h, TRect{p.X, p.Y, q.X, q.Y});
      v.SetObjPenColor(h, c1);
      v.SetObjPenStyle(h, psSolid);
      v.SetObjPenWidth(h, ClampPen(a.uLineSize));
      v.SetObjBeginShape(h, iesNONE);
      v.SetObjEndShape(h, iesNONE);
      v.SetObjTransparency(h, transparency);
      break;
    }
    case ieamFreehandLine: {
      const int32_t h = v.AddNewObject();
      v.SetObjKind(h, iekPOLYLINE);
      if (m.points.empty()) {
        v.SetObjRect(h, b);
      } else {
        std::vector<TPoint> pts;
        pts.reserve(m.points.size());
        // Mark points are relative to the bounds: with bounds starting at (100, 50), the point (5,
        // 7) lands at (105, 57).
        for (const TPoint& p : m.points) pts.push_back(Absolute(b, p));
        v.SetObjPolylinePoints(h, pts);
      }
      v.SetObjPenColor(h, c1);
      v.SetObjPenStyle(h, psSolid);
      v.SetObjPenWidth(h, ClampPen(a.uLineSize));
      v.SetObjTransparency(h, transparency);
      break;
    }
    case ieamHollowRect:
    case ieamFilledRect: {
      const int32_t h = v.AddNewObject();
      v.SetObjKind(h, iekBOX);
      v.SetObjRect(h, b);
      // The brush style set here is what IEAnnotCopyFromVect later tests to tell a hollow box from
      // a filled one, so bsClear must stay with the hollow case.
      if (a.uType == ieamHollowRect) {
        v.SetObjPenColor(h, c1);
        v.SetObjPenWidth(h, ClampPen(a.uLineSize));
        v.SetObjPenStyle(h, psSolid);
        v.SetObjBrushStyle(h, bsClear);
        v.SetObjMemoCharsBrushStyle(h, bsClear);
      } else {
        v.SetObjBrushColor(h, c1);
        v.SetObjBrushStyle(h, bsSolid);
        v.SetObjMemoCharsBrushStyle(h, bsSolid);
        v.SetObjPenStyle(h, psClear);
      }
      v.SetObjBoxHighlight(h, a.bHighlighting != 0);
      break;
    }
    case ieamTypedText:
    case ieamTextFromFile:
    case ieamTextStamp:
    case ieamAttachANote: {
      const int32_t h = v.AddNewObject();
      v.SetObjKind(h, iekMEMO);
      v.SetObjRect(h, b);
      // For a note the first colour is the paper and the second the pen; for the other text types
      // the first colour is the pen and the brush is clear. On the way back a clear brush means
      // typed text, so stamps and text from files return as typed text.
      const bool note = a.uType == ieamAttachANote;
      v.SetObjPenColor(h, note ? c2 : c1);
      v.SetObjBrushColor(h, note ? c1 : clWhite);
      v.SetObjBrushStyle(h, note ? bsSolid : bsClear);
      v.SetObjMemoCharsBrushStyle(h, note ? bsSolid : bsClear);
      v.SetObjMemoBorderStyle(h, psClear);
      SetTextFont(v, h, a.lfFont);
      v.SetObjTextAlign(h, iejLeft);
      v.SetObjFontLocked(h, true);
      v.SetObjText(h, m.text);
      break;
    }
    default: break;
  }
}

// The object's text with every line feed written as carriage return and
// line feed.
std::string MarkText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == '\n') out.push_back('\r');
    out.push_back(ch);
  }
  return out;
}

// These three adapters are what gets installed in the hooks. The first two resolve a generic
// target to a vector view, which throws when there is none, so the copy functions receive a valid
// pointer.
void AnnotCopyToVectHook(TIEImagingAnnot& Annot, TObject* Target) {
  IEAnnotCopyToVect(Annot, IEAnnotTargetView(Annot, Target));
}
void AnnotCopyFromVectHook(TIEImagingAnnot& Annot, TObject* Target) {
  IEAnnotCopyFromVect(Annot, IEAnnotTargetView(Annot, Target));
}
void AnnotDrawToBitmapHook(TIEImagingAnnot& Annot, TIEBitmap* Target, bool Antialias) {
  IEAnnotDrawToBitmap(Annot, Target, Antialias);
}

}  // namespace

TRedarAzVect* IEAnnotTargetView(TIEImagingAnnot& Annot, TObject* Target) {
  // Without a target the view is looked up through the owner: the annotations' parent parameters,
  // their IO object, then its attached view. A break in that chain leaves Target null.
  if (Target == nullptr) {
    auto* params = dynamic_cast<TIOParamsVals*>(Annot.Parent());
    TIOParamsOwner* io = params != nullptr ? params->RedarAzIO() : nullptr;
    Target = io != nullptr ? io->ParamsAttachedView() : nullptr;
  }
  // A dynamic_cast of null gives null, so a missing view and a target of the wrong class both end
  // in the throw below, with different messages.
  auto* v = dynamic_cast<TRedarAzVect*>(Target);
  if (v == nullptr)
    throw EInvalidCast(Target == nullptr ? "Invalid type cast: the annotations have no vector view to work on"
                                         : "Invalid type cast: the annotations' target is not a TRedarAzVect");
  return v;
}

void IEAnnotCopyToVect(const TIEImagingAnnot& Annot, TRedarAzVect* Target) {
  if (Target == nullptr) throw EInvalidCast("Invalid type cast: the annotations' target is not a TRedarAzVect");
  Target->LockUpdate();
  {
    // Created only after the lock has been taken, and run on leaving the block, so an exception
    // from AddMark still unlocks the view. Marks are appended in index order to whatever the view
    // already holds.
    Finally unlock([Target] { Target->UnLockUpdate(); });
    for (int32_t i = 0; i < Annot.ObjectsCount(); ++i) AddMark(*Target, *Annot.GetObject(i));
  }
}

void IEAnnotCopyFromVect(TIEImagingAnnot& Annot, TRedarAzVect* Target) {
  if (Target == nullptr) throw EInvalidCast("Invalid type cast: the annotations' target is not a TRedarAzVect");
  // The marks are made aside and swapped in, so a failure leaves the old ones.
  std::vector<std::unique_ptr<TIEImagingObject>> made;
  TRedarAzVect& v = *Target;
  for (int32_t i = 0; i < v.ObjectsCount(); ++i) {
    const int32_t h = v.GetObjFromIndex(i);
    const TIEVObject& o = v.GetObjRecord(h);
    auto m = std::make_unique<TIEImagingObject>();
    OIAN_MARK_ATTRIBUTES& a = m->attrib;
    a.dwReserved4 = kReservedMark;
    a.bVisible = -1;
    // Bounds are sorted while points keep their direction: a line from (90, 20) to (10, 60) gets
    // bounds 10, 20, 90, 60 and the relative points (80, 0) and (0, 40).
    a.lrBounds[0] = std::min(o.x1, o.x2);
    a.lrBounds[1] = std::min(o.y1, o.y2);
    a.lrBounds[2] = std::max(o.x1, o.x2);
    a.lrBounds[3] = std::max(o.y1, o.y2);
    const auto rel = [&](int32_t x, int32_t y) {
      return TPoint{static_cast<int32_t>(int64_t{x} - a.lrBounds[0]), static_cast<int32_t>(int64_t{y} - a.lrBounds[1])};
    };
    switch (o.Kind) {
      case iekLINE:
      case iekPOLYLINE:
        a.uType = o.Kind == iekLINE ? ieamStraightLine : ieamFreehandLine;
        a.rgbColor1 = ColorMark(o.PenColor);
        a.uLineSize = static_cast<uint32_t>(std::max(o.PenWidth, 0));
        a.bHighlighting = o.Transparency < 200 ? 1 : 0;
        if (o.Kind == iekLINE) {
          m->points = {rel(o.x1, o.y1), rel(o.x2, o.y2)};
        } else {
          for (int32_t p = 0; p < o.PolyPointsCount(); ++p) {
            const TPoint s = o.ShownPolyPoint(p);
            m->points.push_back(rel(s.X, s.Y));
          }
        }
        break;
      case iekBOX:
        // Any brush style other than clear makes a filled mark, which records the brush colour but
        // neither pen colour nor pen width.
        if (o.BrushStyle == bsClear) {
          a.uType = ieamHollowRect;
          a.rgbColor1 = ColorMark(o.PenColor);
          a.uLineSize = static_cast<uint32_t>(std::max(o.PenWidth, 0));
        } else {
          a.uType = ieamFilledRect;
          a.rgbColor1 = ColorMark(o.BrushColor);
        }
        a.bHighlighting = o.BoxHighlight ? 1 : 0;
        break;
      case iekBITMAP:
        a.uType = ieamImageEmbedded;
        // The mark gets its own bitmap, filled by Assign, so it doesn't depend on the view's
        // lifetime. An object without a bitmap gives a mark without an image.
        if (TIEBitmap* bmp = v.ObjBitmap(h)) {
          m->image = std::make_unique<TIEBitmap>();
          m->image->Assign(bmp);
        }
        break;
      case iekTEXT:
      case iekMEMO:
        if (o.BrushStyle == bsClear) {
          a.uType = ieamTypedText;
          a.rgbColor1 = ColorMark(o.PenColor);
        } else {
          a.uType = ieamAttachANote;
          a.rgbColor1 = ColorMark(o.BrushColor);
          a.rgbColor2 = ColorMark(o.PenColor);
        }
        if (o.LogFont) {
          const TLogFontA& f = *o.LogFont;
          // The inverse of SetTextFont: a height of 12 is stored as -90, and 13 gives 97.5,
          // truncated and stored as -97.
          a.lfFont.lfHeight = -ScaledHeight(double(f.lfHeight) * kTextScale / 1000.0);
          // The copy takes the size of the destination field, so the source array must be at least
          // that long. The last byte is then zeroed to guarantee a terminator.
          std::memcpy(a.lfFont.lfFaceName, f.lfFaceName, sizeof a.lfFont.lfFaceName);
          a.lfFont.lfFaceName[sizeof a.lfFont.lfFaceName - 1] = 0;
          a.lfFont.lfWeight = f.lfWeight >= 700 ? 700 : 400;
          a.lfFont.lfItalic = f.lfItalic != 0;
          a.lfFont.lfUnderline = f.lfUnderline != 0;
          a.lfFont.lfStrikeOut = f.lfStrikeOut != 0;
        } else {
          a.lfFont.lfWeight = 400;
        }
        m->hasText = true;
        // An object with no text still yields a text mark, with an empty string.
        m->text = MarkText(o.Text.value_or(std::string()));
        break;
      // This continues the for loop, not the switch, so the unfinished mark is dropped and there
      // may be fewer marks than objects.
      default: continue;  // no mark for the other kinds
    }
    made.push_back(std::move(m));
  }
  // Reached only once all marks have been built. From here the old marks are gone and ownership of
  // the new ones moves to Annot.
  Annot.Clear();
  for (auto& m : made) Annot.AddObject(std::move(m));
}

void IEAnnotDrawToBitmap(const TIEImagingAnnot& Annot, TIEBitmap* Target, bool Antialias) {
  if (Target == nullptr || Annot.ObjectsCount() == 0) return;
  // A temporary vector layer without a parent does the drawing and is destroyed on return, so no
  // existing view is changed.
  TRedarAzVect v(nullptr);
  IEAnnotCopyToVect(Annot, &v);
  v.SetObjGraphicRender(true);
  v.DrawObjectsToBitmap(Target, Antialias, true);
}

bool IEHasAnnotations(const TIOParamsVals& Params) {
  // The presence test comes first, so ImagingAnnot() is called only when there are annotations.
  // The cast removes const for that call.
  return Params.HasImagingAnnot() && const_cast<TIOParamsVals&>(Params).ImagingAnnot()->ObjectsCount() > 0;
}

void IEMergeAnnotations(const TIEImagingAnnot& Annot, TRedarAzVect* View) {
  if (View == nullptr || Annot.ObjectsCount() == 0) return;
  IEAnnotCopyToVect(Annot, View);
  // The bitmap is converted before the objects are drawn into it, so that their colours land on
  // 24-bit pixels.
  View->IEBitmap()->SetPixelFormat(ie24RGB);
  View->CopyObjectsToBack(false, true);
  // Must follow the copy to the bitmap, which needs the objects. It empties the whole view,
  // including objects that were there before the merge.
  View->RemoveAllObjects();
  View->Update();
}

// Callers that go through the hooks reach the functions here only after this has run.
void IERegisterAnnotationServices() {
  IEAnnotCopyToVectHook.Install(&AnnotCopyToVectHook);
  IEAnnotCopyFromVectHook.Install(&AnnotCopyFromVectHook);
  IEAnnotDrawToBitmapHook.Install(&AnnotDrawToBitmapHook);
}

}  // namespace ie
