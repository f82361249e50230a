// TRedarAzVect: text and memo objects: drawing support, text curves, the
// formatted text of memos, rotation and in-place editing with the one-line
// editor and the memo editor.
//
// Memos are drawn through the memo editor control. Not built yet: the view
// has no in-place editors (MemoEdit is nullptr), so no object is ever
// edited; the operations that need the editors raise "not available", and
// single-line texts draw nothing.
#include <algorithm>
#include <cstdlib>

#include "imaging/model/iecanvas.h"
#include "imaging/model/libinit.h"
#include "platform/graphics/bitmap.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/textobjects.h"
#include "imaging/vector/vectnotavail_p.h"
#include "imaging/vector/vecttext_p.h"
#include "imaging/vector/vectunit_p.h"

namespace ie {

// The memo editor's unit: its start-up registers the "REDARAZ TEXTMEMO"
// clipboard format; its clean-up has nothing to do.
void IERegisterTextMemoServices() {
  IERegisterLibraryUnit(ieuTextMemo, [] { TextMemoClipboardFormat(); }, [] {});
}

void TRedarAzVect::CreateTextEditors() {}

// Draws a memo through a temporary editor control lent the object's text,
// formats and format indexes (taken back afterwards, with any format Init
// made), so that a memo looks the same drawn and edited. Single-line texts
// are not drawn yet.
void TRedarAzVect::TTextState::DrawTextObject(TRedarAzVect& v, TIECanvas* Canvas, int32_t x1, int32_t y1, int32_t x2,
                                              int32_t y2, double, double zy, int32_t hobj, bool DrawingAlpha,
                                              TIEVObject& Obj, TRect&) {
  if (Obj.Kind != iekMEMO || hobj == v.fTextEditing) return;
  TIETextControl t(nullptr);
  t.LendText(Obj.Text ? std::move(*Obj.Text) : std::string(),
             Obj.TextFormatRef ? std::move(*Obj.TextFormatRef) : std::vector<int32_t>(),
             Obj.TextFormat ? std::move(*Obj.TextFormat) : TIECharInfoList());
  t.Zoom = zy;
  t.MarginLeft = Obj.MemoMarginLeft;
  t.MarginTop = Obj.MemoMarginTop;
  t.MarginRight = Obj.MemoMarginRight;
  t.MarginBottom = Obj.MemoMarginBottom;
  if (Obj.LogFont) t.DefaultFont()->SetLogFont(*Obj.LogFont);
  t.DefaultFont()->SetColor(Obj.PenColor);
  // Colours before styles: a colour makes a clear brush solid.
  t.DefaultFontBrush()->SetColor(Obj.BrushColor);
  t.DefaultFontBrush()->SetStyle(Obj.MemoCharsBrushStyle);
  t.DefaultAlign = Obj.TextAlign;
  t.Brush()->SetColor(Obj.BrushColor);
  t.Brush()->SetStyle(Obj.BrushStyle);
  t.ForceDefaultColors = DrawingAlpha;
  t.IsDrawingAlpha = DrawingAlpha;
  t.SetIsFontLocked(Obj.FontLocked);
  t.AutoSize = Obj.TextAutoSize;
  t.GlobalLineSpace = Obj.LineSpace;
  t.BorderPen()->SetColor(Obj.MemoBorderColor);
  t.BorderPen()->SetStyle(Obj.MemoBorderStyle);
  t.GlobalFixedHeight = Obj.MemoFixedHeight;
  t.WriteFormattedString = v.fText->fMemoWriteFormattedString == &Obj;
  t.Init();
  t.PaintTo(Canvas, std::min(x1, x2), std::min(y1, y2), std::abs(Obj.x2 - Obj.x1) + 1, std::abs(Obj.y2 - Obj.y1) + 1);
  std::string text;
  std::vector<int32_t> refs;
  TIECharInfoList formats;
  t.TakeText(text, refs, formats);
  Obj.Text = std::move(text);
  Obj.TextFormatRef = std::move(refs);
  Obj.TextFormat = std::move(formats);
  v.fText->fMemoFormattedString = t.FormattedString;
}

// Not built: no editor can start, so the view leaves edit mode again and
// says so.
void TRedarAzVect::TTextState::StartEditor(TRedarAzVect& v) {
  const int32_t h = v.fTextEditing;
  v.fTextEditing = -1;
  if (h < 0 || !v.IsValidObj(h) || !v.GetObjRecord(h).TextEditable) return;
  VectNotAvailable("in-place text editing");
}

void TRedarAzVect::DoEndTextEdit(bool) {
  if (fTextEditing < 0) return;
  VectNotAvailable("in-place text editing");
}

void TRedarAzVect::PlaceTextEditor() {
  if (fTextEditing < 0) return;
  VectNotAvailable("in-place text editing");
}

// The memo is laid out on a scratch bitmap, never on the view's picture: a
// query must not change the image. The layout does not depend on the
// target's size (drawing outside it is clipped), so one pixel is enough.
std::string TRedarAzVect::GetMemoFormattedString(int32_t hobj) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.Kind == iekMEMO) {
    TBitmap scratch;
    scratch.SetPixelFormat(pf24bit);
    scratch.SetSize(1, 1);
    TIECanvas c(scratch.Canvas(), false, true);
    TRect extent;
    fText->fMemoWriteFormattedString = &o;
    try {
      TTextState::DrawTextObject(*this, &c, o.x1, o.y1, o.x2, o.y2, 1.0, 1.0, hobj, false, o, extent);
    } catch (...) {
      fText->fMemoWriteFormattedString = nullptr;
      throw;
    }
    fText->fMemoWriteFormattedString = nullptr;
  }
  return fText->fMemoFormattedString;
}

void TRedarAzVect::StretchTextRect(int32_t) { VectNotAvailable("StretchTextRect"); }

void TRedarAzVect::SetObjTextCurve(int32_t hobj, double x, double y) {
  GetObjRecord(hobj).CurvedPos.push_back(TDPoint{x, y});
}

void TRedarAzVect::SetObjTextCurveShape(int32_t, TIECurve, int32_t, bool) { VectNotAvailable("SetObjTextCurveShape"); }

void TRedarAzVect::SetObjTextCurveFromPolyline(int32_t, int32_t) { VectNotAvailable("SetObjTextCurveFromPolyline"); }

void TRedarAzVect::SetObjTextEditMode(int32_t) { VectNotAvailable("ObjTextEditMode"); }

// Without an edited memo: a default font and iejLeft.
std::unique_ptr<TIEMemoEditCharInfo> TRedarAzVect::MemoEditingGetCharInfo() {
  if (fTextEditing >= 0) VectNotAvailable("MemoEditingGetCharInfo");
  return std::make_unique<TIEMemoEditCharInfo>();
}

// Without an edited memo: nothing.
void TRedarAzVect::MemoEditingSetCharInfo(TIEMemoEditCharInfo*) {
  if (fTextEditing >= 0) VectNotAvailable("MemoEditingSetCharInfo");
}

TNotifyEvent TRedarAzVect::OnTextEditCursorMoved() const { VectNotAvailable("OnTextEditCursorMoved"); }

void TRedarAzVect::SetOnTextEditCursorMoved(TNotifyEvent) { VectNotAvailable("OnTextEditCursorMoved"); }

void TRedarAzVect::RotateObject(int32_t, double, TIERotateCenter) { VectNotAvailable("RotateObject"); }

void TRedarAzVect::RotateAllObjects(double, TIERotateCenter) { VectNotAvailable("RotateAllObjects"); }

}  // namespace ie
