// TRedarAzVect: text and memo objects: drawing support, text curves, the
// formatted text of memos, rotation and in-place editing with the one-line
// editor and the memo editor.
//
// Not built yet: the view has no in-place editors (MemoEdit is nullptr), so
// no object is ever edited; the operations that need the editors or the
// text layout raise "not available", and the drawing of texts and memos
// draws nothing (TTextState::DrawTextObject).
#include "imaging/model/libinit.h"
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

// The drawing of texts and memos belongs to the text service, which is not
// built yet: the object drawing calls this for every text and memo object
// (after its background picture), and it draws nothing, so a view with such
// objects still paints everything else.
void TRedarAzVect::TTextState::DrawTextObject(TRedarAzVect&, TIECanvas*, int32_t, int32_t, int32_t, int32_t, double,
                                              double, int32_t, bool, TIEVObject&, TRect&) {}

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

std::string TRedarAzVect::GetMemoFormattedString(int32_t) { VectNotAvailable("GetMemoFormattedString"); }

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
