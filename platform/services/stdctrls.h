// The standard controls: labels, buttons, check boxes and radio buttons,
// edit boxes and memos, list boxes and combo boxes, group boxes and scroll
// bars.
//
// Most controls paint themselves on their back buffer through TCanvas (so
// tests see their pixels through PaintTo). Text entry is the exception: an
// edit box, a memo and the edit part of a drop-down combo box hold a Qt text
// field inside their window, so typing, selection, the clipboard and input
// methods behave natively. Keys typed into such a field still pass the
// platform's route first (dialog keys, OnKeyDown, OnKeyPress, menu
// shortcuts).
//
// When events fire, as code relies on it:
// - TCheckBox::OnClick and TRadioButton::OnClick also fire when code changes
//   Checked (a radio button only when it becomes checked).
// - TButton::Click() from code runs the handler and sets the parent form's
//   ModalResult.
// - TEdit/TMemo::OnChange fires on every text change, from code or the user.
// - TComboBox::OnChange and TListBox::OnClick fire on user action only;
//   setting ItemIndex or Text from code is silent.
// - TScrollBar::OnChange fires whenever the position changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/lists.h"
#include "platform/windowing/controls.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/scrollbars.h"
#include "platform/windowing/wincontrol.h"

namespace plat {

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TLeftRight : uint8_t { lrLeftJustify = taLeftJustify, lrRightJustify = taRightJustify };
enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

// The state an owner-drawn item is drawn in.
enum TOwnerDrawStateItem : uint8_t {
  odSelected,
  odGrayed,
  odDisabled,
  odChecked,
  odFocused,
  odDefault,
  odHotLight,
  odInactive,
  odNoAccel,
  odNoFocusRect,
  odReserved1,
  odReserved2,
  odComboBoxEdit
};
using TOwnerDrawState = TSet<TOwnerDrawStateItem, 16>;
using TDrawItemEvent =
    std::function<void(TWinControl* Control, int32_t Index, const TRect& Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int32_t Index, int32_t& Height)>;

// Installs (once) the application-wide key routing of menu shortcuts and
// Alt accelerators (see menus.h); controls with accelerators call it.
void EnsureKeyRouting();

// Draws Text in Rect with the canvas's font; disabled text is embossed (a
// highlight copy one pixel down and right, then the shadow colour), as
// disabled buttons and labels show it.
void DrawControlText(TCanvas* Canvas, const std::string& Text, TRect Rect, uint32_t Format, bool Enabled);

// True when Text holds the accelerator Key ("&Save" has 'S'; "&&" is a plain
// ampersand). Case-insensitive for ASCII letters.
bool IsAccel(char32_t Key, const std::string& Text);
// Text without its accelerator marks ("&&" becomes "&").
std::string StripHotkey(const std::string& Text);

// ---------------------------------------------------------------------------
// Labels

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* AOwner);

  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);
  // With AutoSize the label takes the size of its text (its width too,
  // unless WordWrap is on).
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool v);
  TTextLayout Layout() const { return fLayout; }
  void SetLayout(TTextLayout v);
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool v);
  // Transparent: the parent shows through (no background fill).
  bool Transparent() const { return !ControlStyle().Contains(csOpaque); }
  void SetTransparent(bool v);
  bool ShowAccelChar() const { return fShowAccelChar; }
  void SetShowAccelChar(bool v);
  // The control that gets the focus when the label's accelerator is pressed.
  TWinControl* FocusControl() const { return fFocusControl; }
  void SetFocusControl(TWinControl* v);
  // Sizes the label to its text now.
  void AdjustBounds();
  void SetParent(TWinControl* AParent) override;

 protected:
  void Paint() override;
  void CMTextChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  uint32_t TextFlags() const;

 private:
  TAlignment fAlignment = taLeftJustify;
  bool fAutoSize = true;
  TTextLayout fLayout = tlTop;
  bool fWordWrap = false;
  bool fShowAccelChar = true;
  TWinControl* fFocusControl = nullptr;
};

class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

// ---------------------------------------------------------------------------
// Buttons

class TButtonControl : public TCustomControl {
 public:
  explicit TButtonControl(TComponent* AOwner);

 protected:
  void WMKillFocus(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  // A completed click by the user (mouse released inside, Space released,
  // the accelerator): a button clicks, a check box toggles, a radio button
  // checks itself.
  virtual void UserClick() = 0;
  // The press the user is making: the button shows pushed while true.
  bool fPressing = false;
  bool fMouseInside = false;
  bool fSpaceDown = false;
};

// A push button. Click() (user or code) sets the parent form's ModalResult
// to the button's ModalResult, then runs OnClick.
class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* AOwner);

  // The default button answers Return (unless another button has the
  // focus); the cancel button answers Escape.
  bool Default() const { return fDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return fCancel; }
  void SetCancel(bool v) { fCancel = v; }
  TModalResult ModalResult() const { return fModalResult; }
  void SetModalResult(TModalResult v) { fModalResult = v; }
  // Whether Return clicks this button now.
  bool Active() const { return fActive; }
  void Click() override;

 protected:
  void UserClick() override { Click(); }
  void Paint() override;
  // Draws the face inside Rect (caption centred); TBitBtn adds its glyph.
  virtual void DrawFace(TCanvas* ACanvas, const TRect& Rect, bool Pushed);
  void CMDialogKey(TMessage& Message) override;
  void CMFocusChanged(TMessage& Message) override;

 private:
  bool fDefault = false;
  bool fCancel = false;
  bool fActive = false;
  TModalResult fModalResult = mrNone;
};

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

class TCustomCheckBox : public TButtonControl {
 public:
  explicit TCustomCheckBox(TComponent* AOwner);

  TCheckBoxState State() const { return fState; }
  // A change fires OnClick, from code as from the user.
  void SetState(TCheckBoxState v);
  bool Checked() const { return fState == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return fAllowGrayed; }
  void SetAllowGrayed(bool v) { fAllowGrayed = v; }
  // Where the text goes: taRightJustify puts the box left of the text.
  TLeftRight Alignment() const { return fAlignment; }
  void SetAlignment(TLeftRight v);

 protected:
  void Paint() override;
  void UserClick() override { Toggle(); }
  virtual void Toggle();

 private:
  TCheckBoxState fState = cbUnchecked;
  bool fAllowGrayed = false;
  TLeftRight fAlignment = lrRightJustify;
};

class TCheckBox : public TCustomCheckBox {
 public:
  using TCustomCheckBox::TCustomCheckBox;
};

// A radio button: checking it unchecks the radio buttons of the same parent.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TComponent* AOwner);

  bool Checked() const { return fChecked; }
  // Becoming checked fires OnClick, from code as from the user.
  void SetChecked(bool v);
  TLeftRight Alignment() const { return fAlignment; }
  void SetAlignment(TLeftRight v);

 protected:
  void Paint() override;
  void UserClick() override { SetChecked(true); }

 private:
  bool fChecked = false;
  TLeftRight fAlignment = lrRightJustify;
};

// ---------------------------------------------------------------------------
// Edit boxes and memos (Qt text fields inside the window)

enum TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };

struct TextFieldHost;

class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  ~TCustomEdit() override;

  // 0 = no limit. Longer text set from code is kept; typing stops at the
  // limit.
  int32_t MaxLength() const { return fMaxLength; }
  void SetMaxLength(int32_t v);
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool v);
  // Shows this character for every character typed (0 = plain text).
  char32_t PasswordChar() const { return fPasswordChar; }
  void SetPasswordChar(char32_t v);
  TEditCharCase CharCase() const { return fCharCase; }
  void SetCharCase(TEditCharCase v);
  // Select the whole text when the box gets the focus.
  bool AutoSelect() const { return fAutoSelect; }
  void SetAutoSelect(bool v) { fAutoSelect = v; }
  bool HideSelection() const { return fHideSelection; }
  void SetHideSelection(bool v) { fHideSelection = v; }
  bool Modified() const { return fModified; }
  void SetModified(bool v) { fModified = v; }

  // Selection in characters (code points), 0-based.
  int32_t SelStart() const;
  void SetSelStart(int32_t v);
  int32_t SelLength() const;
  void SetSelLength(int32_t v);
  std::string SelText() const;
  // Replaces the selection (typing it, as far as OnChange is concerned).
  void SetSelText(const std::string& v);
  void SelectAll();
  void ClearSelection();
  void Clear() { SetText(""); }
  // The clipboard and undo. Keys typed in the field arrive as WM_CUT,
  // WM_COPY, WM_PASTE and WM_UNDO, handled here unless a subclass takes the
  // message first (WndProc or Dispatch). EM_SETRECTNP (LParam = TRect*) sets
  // the text area.
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();

  // OnChange fires on every change of the text (code or user).
  TNotifyEvent OnChange;

 protected:
  friend struct TextFieldHost;
  virtual void Change();
  void CreateWnd() override;
  void CreateParams(TCreateParams& Params) override;
  void DestroyWnd() override;
  void WMSize(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  void DoEnter() override;
  void CMTextChanged(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  virtual bool MultiLine() const { return false; }
  void ApplyFormatRect();

  std::unique_ptr<TextFieldHost> fField;
  // The text area set with EM_SETRECTNP (client coordinates).
  TRect fFormatRect;
  bool fHasFormatRect = false;
  int32_t fMaxLength = 0;
  bool fReadOnly = false;
  char32_t fPasswordChar = 0;
  TEditCharCase fCharCase = ecNormal;
  bool fAutoSelect = true;
  bool fHideSelection = true;
  bool fModified = false;
  int32_t fSelStart = 0;
  int32_t fSelLength = 0;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

class TCustomMemo : public TCustomEdit {
 public:
  explicit TCustomMemo(TComponent* AOwner);
  ~TCustomMemo() override;

  // The text as lines (separated by line feeds in Text).
  TStrings* Lines() const { return fLines.get(); }
  void SetLines(TStrings* v) { fLines->Assign(v); }
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool v);
  TScrollStyle ScrollBars() const { return fScrollBars; }
  void SetScrollBars(TScrollStyle v);
  // Return and Tab go into the text (else they are dialog keys).
  bool WantReturns() const { return fWantReturns; }
  void SetWantReturns(bool v) { fWantReturns = v; }
  bool WantTabs() const { return fWantTabs; }
  void SetWantTabs(bool v) { fWantTabs = v; }
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);

 protected:
  bool MultiLine() const override { return true; }
  void CreateWnd() override;
  void WMGetDlgCode(TMessage& Message) override;

 private:
  std::unique_ptr<TStrings> fLines;
  bool fWordWrap = true;
  TScrollStyle fScrollBars = ssNone;
  bool fWantReturns = true;
  bool fWantTabs = false;
  TAlignment fAlignment = taLeftJustify;
};

class TMemo : public TCustomMemo {
 public:
  using TCustomMemo::TCustomMemo;
};

// ---------------------------------------------------------------------------
// List boxes

enum TListBoxStyle : uint8_t { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };

class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;

  TStrings* Items() const { return fItems.get(); }
  void SetItems(TStrings* v) { fItems->Assign(v); }
  TListBoxStyle Style() const { return fStyle; }
  void SetStyle(TListBoxStyle v);
  // Height of an item (fixed styles); 0 takes the font's line height.
  int32_t ItemHeight() const;
  void SetItemHeight(int32_t v);
  bool Sorted() const { return fSorted; }
  void SetSorted(bool v);
  // -1 = no item. Setting it from code fires nothing.
  int32_t ItemIndex() const { return fItemIndex; }
  void SetItemIndex(int32_t v);
  bool MultiSelect() const { return fMultiSelect; }
  void SetMultiSelect(bool v);
  // With MultiSelect: Shift extends and Ctrl toggles (else every click
  // toggles its item).
  bool ExtendedSelect() const { return fExtendedSelect; }
  void SetExtendedSelect(bool v) { fExtendedSelect = v; }
  bool Selected(int32_t Index) const;
  void SetSelected(int32_t Index, bool v);
  int32_t SelCount() const;
  void ClearSelection();
  void SelectAll();
  int32_t TopIndex() const { return fTopIndex; }
  void SetTopIndex(int32_t v);
  int32_t Count() const { return fItems->Count(); }
  void Clear() { fItems->Clear(); }

  // The rectangle of item Index in client coordinates (it may lie outside
  // the visible area).
  TRect ItemRect(int32_t Index) const;
  // The item at a client point: -1 outside the items, or with Existing
  // false, the last index + 1 below the last item.
  int32_t ItemAtPos(const TPoint& Pos, bool Existing) const;

  // The canvas items are drawn on (the owner-draw handler draws here).
  TCanvas* Canvas() { return TCustomControl::Canvas(); }

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  void Paint() override;
  // Draws item Index: OnDrawItem for owner-drawn styles, else the text.
  virtual void DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State);
  virtual void MeasureItem(int32_t Index, int32_t& Height);
  void CreateParams(TCreateParams& Params) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WMVScroll(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void ItemsChanged();
  void UpdateScrollBar();
  int32_t VisibleCount() const;
  int32_t ItemTop(int32_t Index) const;
  int32_t HeightOf(int32_t Index) const;
  // A user's selection of Index (mouse or keys) with the shift state.
  void UserSelect(int32_t Index, TShiftState Shift, bool FromKey);

  std::unique_ptr<TStringList> fItems;
  std::vector<uint8_t> fSelected;  // per item, with MultiSelect
  TListBoxStyle fStyle = lbStandard;
  int32_t fItemHeight = 0;
  bool fSorted = false;
  int32_t fItemIndex = -1;
  int32_t fAnchor = -1;
  bool fMultiSelect = false;
  bool fExtendedSelect = true;
  int32_t fTopIndex = 0;
  bool fMouseSelecting = false;
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};

// ---------------------------------------------------------------------------
// Combo boxes

enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboListPopup;

class TCustomComboBox : public TCustomControl {
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;

  TStrings* Items() const { return fItems.get(); }
  void SetItems(TStrings* v) { fItems->Assign(v); }
  // csDropDown and csSimple have an edit field; the others show the
  // selected item (owner-drawn for csOwnerDraw*).
  TComboBoxStyle Style() const { return fStyle; }
  void SetStyle(TComboBoxStyle v);
  bool Sorted() const { return fSorted; }
  void SetSorted(bool v);
  // -1 = none. Setting it from code updates Text and fires nothing.
  int32_t ItemIndex() const { return fItemIndex; }
  void SetItemIndex(int32_t v);
  int32_t ItemHeight() const;
  void SetItemHeight(int32_t v);
  int32_t DropDownCount() const { return fDropDownCount; }
  void SetDropDownCount(int32_t v) { fDropDownCount = v < 1 ? 1 : v; }
  int32_t MaxLength() const { return fMaxLength; }
  void SetMaxLength(int32_t v);
  // The edit text; setting it selects the item of that text if any (from
  // code: no OnChange).
  void SetText(const std::string& v);
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  int32_t SelStart() const;
  void SetSelStart(int32_t v);
  int32_t SelLength() const;
  void SetSelLength(int32_t v);
  void SelectAll();
  void Clear();

  // The canvas OnDrawItem draws on: the face or the drop-down list, with the
  // brush set for the item's state.
  TCanvas* Canvas();

  // User changes only: picking an item (list, keys) or typing.
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  friend class TComboListPopup;
  friend struct TextFieldHost;
  virtual void Change();
  virtual void Select();
  virtual void DropDown();
  virtual void CloseUp();
  virtual void DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State);
  virtual void MeasureItem(int32_t Index, int32_t& Height);
  // Draws an item on ACanvas (the face or the list) through DrawItem.
  void DrawItemOn(TCanvas* ACanvas, int32_t Index, const TRect& Rect, TOwnerDrawState State);
  void Paint() override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void WMSize(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char32_t& Key) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  bool HasEdit() const { return fStyle == csDropDown || fStyle == csSimple; }
  bool OwnerDraw() const { return fStyle == csOwnerDrawFixed || fStyle == csOwnerDrawVariable; }
  TRect ButtonRect() const;
  // The user picked Index (list or keys).
  void UserPick(int32_t Index);
  void ItemsChanged();
  void SyncTextFromIndex();

  std::unique_ptr<TStringList> fItems;
  std::unique_ptr<TextFieldHost> fField;
  std::unique_ptr<TCanvas> fItemCanvas;
  TComboListPopup* fPopup = nullptr;
  TComboBoxStyle fStyle = csDropDown;
  bool fSorted = false;
  int32_t fItemIndex = -1;
  int32_t fItemHeight = 0;
  int32_t fDropDownCount = 8;
  int32_t fMaxLength = 0;
  bool fUserTyping = false;
  bool fDrawing = false;
};

class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
};

// ---------------------------------------------------------------------------
// Group box

class TCustomGroupBox : public TCustomControl {
 public:
  explicit TCustomGroupBox(TComponent* AOwner);

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void CMTextChanged(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
};

class TGroupBox : public TCustomGroupBox {
 public:
  using TCustomGroupBox::TCustomGroupBox;
};

// ---------------------------------------------------------------------------
// Scroll bar control

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int32_t& ScrollPos)>;

class TScrollBar : public TCustomControl {
 public:
  explicit TScrollBar(TComponent* AOwner);

  TScrollBarKind Kind() const { return fKind; }
  void SetKind(TScrollBarKind v);
  int32_t Min() const { return fMin; }
  int32_t Max() const { return fMax; }
  int32_t Position() const { return fPosition; }
  void SetMin(int32_t v) { SetParams(fPosition, v, fMax); }
  void SetMax(int32_t v) { SetParams(fPosition, fMin, v); }
  // Kept within Min..Max - PageSize + 1; a change fires OnChange.
  void SetPosition(int32_t v) { SetParams(v, fMin, fMax); }
  // Raises EInvalidOperation "Scroll bar property out of range" when
  // AMax < AMin.
  void SetParams(int32_t APosition, int32_t AMin, int32_t AMax);
  int32_t PageSize() const { return fPageSize; }
  void SetPageSize(int32_t v);
  int32_t SmallChange() const { return fSmallChange; }
  void SetSmallChange(int32_t v) { fSmallChange = v; }
  int32_t LargeChange() const { return fLargeChange; }
  void SetLargeChange(int32_t v) { fLargeChange = v; }

  // The thumb's rectangle in client coordinates.
  TRect ThumbRect() const;

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

 protected:
  virtual void Change();
  virtual void Scroll(TScrollCode ScrollCode, int32_t& ScrollPos);
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WMGetDlgCode(TMessage& Message) override;

 private:
  void DoScroll(TScrollCode Code, int32_t Pos);
  int32_t ArrowSize() const;
  int32_t TrackLength() const;
  int32_t PosFromOffset(int32_t Offset) const;
  TScrollBarKind fKind = sbHorizontal;
  int32_t fMin = 0;
  int32_t fMax = 100;
  int32_t fPosition = 0;
  int32_t fPageSize = 0;
  int32_t fSmallChange = 1;
  int32_t fLargeChange = 1;
  bool fDragging = false;
  int32_t fDragOffset = 0;
};

}  // namespace plat
