// TRedarAzVect: in-place editing of text and memo objects. A text object is
// edited in a one-line TIEEdit, a memo in the view's memo editor MemoEdit;
// both are child controls laid over the object and follow zoom and scroll.
// A memo's text, format indexes and formats are lent to MemoEdit for the
// edit (moved, not copied) and taken back when it ends.
#include <cmath>

#include "imaging/vector/redarazvect.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/textcontrol_p.h"
#include "imaging/vector/textobjects.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vecttext_p.h"
#include "platform/core/codepages.h"
#include "platform/core/system.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

namespace ie {

namespace {

// The face name and styles of a font record.
void FaceAndStyles(TFont* Font, const TLogFontA& lf) {
  Font->SetName(LogFontFaceName(lf));
  // Built from an empty set, so no style of a previously edited object survives. Bold starts at
  // weight 700; 600 stays regular.
  TFontStyles st;
  if (lf.lfWeight >= 700) st.Include(fsBold);
  if (lf.lfItalic) st.Include(fsItalic);
  if (lf.lfUnderline) st.Include(fsUnderline);
  if (lf.lfStrikeOut) st.Include(fsStrikeOut);
  Font->SetStyle(st);
}

}  // namespace

// Both editors are created hidden and reused for each edit. Their visibility later tells which one
// is active, and the other methods use the pointers unchecked, so this has to run before them.
void TRedarAzVect::CreateTextEditors() {
  fTextEdit = new TIEEdit(this);
  fTextEdit->SetVisible(false);
  fMemoEdit = new TIETextControl(this);
  fMemoEdit->SetVisible(false);
}

// Greek and Russian systems get their character set for the typed text.
void TRedarAzVect::TTextState::ApplySystemCharset(TRedarAzVect& v) {
  switch (PRIMARYLANGID(GetUserDefaultLangID())) {
    case 0x08: v.Font()->SetCharset(161); break;
    case 0x19: v.Font()->SetCharset(204); break;
    default: break;
  }
}

// Expects fTextEditing to be set already. An object that is invalid, not editable or of another
// kind sets it back to -1, which the other methods read as no edit in progress.
void TRedarAzVect::TTextState::StartEditor(TRedarAzVect& v) {
  const int32_t h = v.fTextEditing;
  if (h < 0) return;
  if (!v.IsValidObj(h) || !v.GetObjRecord(h).TextEditable) {
    v.fTextEditing = -1;
    return;
  }
  TIEVObject& o = v.GetObjRecord(h);
  TWinControl* edit = nullptr;
  if (o.Kind == iekTEXT) {
    TIEEdit* e = v.fTextEdit;
    e->SetParent(&v);
    e->SetBorderStyle(bsNone);
    e->SetCtl3D(false);
    v.PlaceTextEditor();
    ApplySystemCharset(v);
    e->OnKeyDown = [&v](TObject*, uint16_t& Key, TShiftState Shift) { TextEditKeyDown(v, Key, Shift); };
    e->OnChange = [&v](TObject*) { TextEditChange(v); };
    // The object stores ANSI text and the control works in UTF-8; DoEndTextEdit converts back. An
    // object without text starts empty.
    e->SetText(AnsiToUtf8(o.Text ? *o.Text : std::string()));
    e->Show();
    if (e->CanFocus()) e->SetFocus();
    edit = e;
  } else if (o.Kind == iekMEMO) {
    TIETextControl* m = v.fMemoEdit;
    m->UnderBuffer = v.BackBuffer();
    m->SetParent(&v);
    v.PlaceTextEditor();
    ApplySystemCharset(v);
    m->OnKeyDown = [&v](TObject*, uint16_t& Key, TShiftState Shift) { MemoEditKeyDown(v, Key, Shift); };
    LendMemo(*m, o);
    // Has to follow the lending, as it builds the counts and caches for the new blocks before the
    // control is shown.
    m->Init();
    m->Show();
    if (m->CanFocus()) m->SetFocus();
    edit = m;
  } else {
    v.fTextEditing = -1;
    return;
  }
  if (v.OnActivateTextEdit) v.OnActivateTextEdit(&v);
  if (v.OnTextEdit) v.OnTextEdit(&v, h, edit);
}

void TRedarAzVect::PlaceTextEditor() {
  if (fTextEditing < 0 || !IsValidObj(fTextEditing)) return;
  TIEVObject& o = GetObjRecord(fTextEditing);
  TRect r = TDrawState::ClientFrame(*this, o);
  // The frame can come out reversed, and the bounds below need a width and height that are not
  // negative.
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  const TLogFontA lf = TTextState::ObjectLogFont(o);
  if (o.Kind == iekTEXT) {
    TIEEdit* e = fTextEdit;
    e->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    e->SetColor(o.BrushStyle != bsSolid ? Background() : o.BrushColor);
    FaceAndStyles(e->Font(), lf);
    e->Font()->SetColor(o.PenColor);
    // A font height of 0 means the text fills the box. Otherwise the height follows the zoom
    // percentage: 20 at Zoom 150 becomes 30.
    e->Font()->SetHeight(lf.lfHeight == 0 ? r.Bottom - r.Top : VectTrunc(lf.lfHeight * Zoom() / 100));
  } else if (o.Kind == iekMEMO) {
    TIETextControl* m = fMemoEdit;
    TTextState::SetupMemoControl(*m, o);
    // Percentage to factor, 150 becoming 1.5; the memo editor lays out unzoomed and scales when
    // drawing.
    m->Zoom = ZoomY() / 100;
    // Counts both edges of the frame: from 10 to 50 is 41 pixels.
    m->SetBounds(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1);
    m->Invalidate();
  }
}

// Stores the result of the edit and puts the visible editor away. The object is looked up again
// because it may have been deleted meanwhile, in which case nothing is stored. While the view is
// being destroyed, the automatic sizing and the return of the focus are skipped.
void TRedarAzVect::DoEndTextEdit(bool ViewDestroying) {
  if (fTextEditing < 0) return;
  TIEVObject* o = IsValidObj(fTextEditing) ? &GetObjRecord(fTextEditing) : nullptr;
  if (fTextEdit->Visible()) {
    const std::string typed = fTextEdit->Text();
    if (o && o->Kind == iekTEXT) {
      o->Text = Utf8ToAnsi(typed);
      if (o->TextAutoSize && !ViewDestroying)
        o->x2 = o->x1 + VectTrunc(TTextState::MeasureText(fTextEdit->Font(), typed).cx / (ZoomX() / 100));
    }
    fTextEdit->OnKeyDown = nullptr;
    fTextEdit->OnChange = nullptr;
    fTextEdit->Hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else if (fMemoEdit->Visible()) {
    // Must run before the blocks leave the control, so that the object does not keep formats whose
    // characters were deleted or restyled.
    fMemoEdit->RemoveUnreferenced();
    if (o && o->Kind == iekMEMO) {
      if (o->TextAutoSize && !ViewDestroying)
        o->y2 = o->y1 + VectTrunc(fMemoEdit->ClientHeight() / (ZoomY() / 100));
      TTextState::TakeMemo(*fMemoEdit, *o);
    } else {
      // The object went away while edited: the blocks go with the editor.
      std::string t;
      std::vector<int32_t> r;
      TIECharInfoList f;
      fMemoEdit->TakeText(t, r, f);
    }
    fMemoEdit->OnKeyDown = nullptr;
    // The back buffer belongs to the view, so the editor drops its pointer when the edit ends.
    fMemoEdit->UnderBuffer = nullptr;
    fMemoEdit->Hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  }
  if (!ViewDestroying && CanFocus()) SetFocus();
  DoVectorialChanged();
}

void TRedarAzVect::TTextState::TextEditKeyDown(TRedarAzVect& v, uint16_t& Key, TShiftState Shift) {
  // The application's handler goes first and gets Key by reference, so by changing it, it can
  // suppress or replace the handling below.
  if (v.OnTextKeyDown) v.OnTextKeyDown(&v, v.fTextEdit, Key, Shift);
  if (Key == VK_RETURN) {
    Key = 0;
    v.CancelInteracts();
    v.DoVectorialChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // Sent before the cancel, because DoEndTextEdit stores whatever text the control holds at that
    // moment.
    v.fTextEdit->Perform(WM_UNDO);
    v.CancelInteracts();
  }
}

// Return is not caught here as it is for the one-line editor, since the memo editor's own KeyDown
// turns it into a line feed.
void TRedarAzVect::TTextState::MemoEditKeyDown(TRedarAzVect& v, uint16_t& Key, TShiftState Shift) {
  if (v.OnTextKeyDown) v.OnTextKeyDown(&v, v.fMemoEdit, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    v.CancelInteracts();
  }
}

// A text that fits its box grows with what is typed.
void TRedarAzVect::TTextState::TextEditChange(TRedarAzVect& v) {
  if (v.fTextEditing < 0 || !v.IsValidObj(v.fTextEditing)) return;
  TIEVObject& o = v.GetObjRecord(v.fTextEditing);
  if (o.Kind != iekTEXT || !o.TextAutoSize) return;
  TIEEdit* e = v.fTextEdit;
  const int32_t tw = MeasureText(e->Font(), e->Text()).cx;
  e->SetWidth(tw);
  // Leaves room for one more wide letter while typing: 80 pixels of text plus 12 for the "M" at
  // ZoomX 200 give 46 units.
  o.x2 = o.x1 + VectTrunc((tw + MeasureText(e->Font(), "M").cx) / (v.ZoomX() / 100));
  v.Update();
}

void TRedarAzVect::SetObjTextEditMode(int32_t hobj) {
  if (hobj == fTextEditing) return;
  // Comes while fTextEditing still names the old object, which DoEndTextEdit needs to find where
  // the text belongs. A negative hobj therefore just ends the current edit.
  CancelInteracts();
  if (hobj < 0) return;
  UnSelAllObjects();
  AddSelObject(hobj);
  fTextEditing = hobj;
  TTextState::StartEditor(*this);
  Update();
}

void TRedarAzVect::WMSetFocus(TMessage& Message) {
  TRedarAzView::WMSetFocus(Message);
  if (fTextEditing < 0) return;
  TWinControl* e = fMemoEdit->Visible() ? static_cast<TWinControl*>(fMemoEdit)
                                          : static_cast<TWinControl*>(fTextEdit);
  // The visibility test matters because fTextEditing is set before StartEditor shows the editor.
  if (e->Visible() && e->CanFocus()) e->SetFocus();
}

// ---- The format of the memo being edited -------------------------------------------

bool TRedarAzVect::TTextState::MemoEditing(const TRedarAzVect& v) {
  // Both tests are needed: fTextEditing is also set while a one-line text is edited.
  return v.fTextEditing >= 0 && v.fMemoEdit->Visible();
}

// The result is never null; outside a memo edit it holds the defaults. During one it describes the
// format the next typed character will get, not that of the whole selection.
std::unique_ptr<TIEMemoEditCharInfo> TRedarAzVect::MemoEditingGetCharInfo() {
  auto info = std::make_unique<TIEMemoEditCharInfo>();
  if (!TTextState::MemoEditing(*this)) return info;
  const TIECharInfo& ci = fMemoEdit->InsertingCharInfo;
  info->Font->SetName(ci.Name());
  info->Font->SetHeight(ci.height);
  info->Font->SetStyle(TextStylesOf(ci.style));
  info->Font->SetColor(ci.color);
  info->Align = static_cast<TIEAlignment>(ci.align);
  return info;
}

void TRedarAzVect::MemoEditingSetCharInfo(TIEMemoEditCharInfo* info) {
  if (!info || !TTextState::MemoEditing(*this)) return;
  fMemoEdit->SetXFont(info->Font.get());
  // Applied only on a difference, because InsertAlign rewrites the format of each character in the
  // caret's paragraph.
  if (info->Align != static_cast<TIEAlignment>(fMemoEdit->InsertingCharInfo.align)) fMemoEdit->InsertAlign(info->Align);
  fMemoEdit->Update();
  if (fMemoEdit->CanFocus()) fMemoEdit->SetFocus();
}

TNotifyEvent TRedarAzVect::OnTextEditCursorMoved() const { return fMemoEdit->OnCursorMoved; }

// The handler is kept in the memo editor itself, so it stays set from one edit to the next;
// DoEndTextEdit does not clear it.
void TRedarAzVect::SetOnTextEditCursorMoved(TNotifyEvent Value) { fMemoEdit->OnCursorMoved = std::move(Value); }

}  // namespace ie
