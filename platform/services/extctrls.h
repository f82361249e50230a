// Panels, bevels, images, splitters, radio groups and scroll boxes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/picture.h"
#include "platform/services/stdctrls.h"

namespace plat {

enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
using TPanelBevel = TBevelCut;

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* AOwner);

  TBevelCut BevelOuter() const { return fBevelOuter; }
  void SetBevelOuter(TBevelCut v);
  TBevelCut BevelInner() const { return fBevelInner; }
  void SetBevelInner(TBevelCut v);
  int32_t BevelWidth() const { return fBevelWidth; }
  void SetBevelWidth(int32_t v);
  // Space between the bevels, where nothing is aligned.
  int32_t BorderWidth() const { return fBorderWidth; }
  void SetBorderWidth(int32_t v);
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);
  // The room the bevels and the border take on each side.
  int32_t FrameWidth() const;

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void CMTextChanged(TMessage& Message) override;

 private:
  TBevelCut fBevelOuter = bvRaised;
  TBevelCut fBevelInner = bvNone;
  int32_t fBevelWidth = 1;
  int32_t fBorderWidth = 0;
  TAlignment fAlignment = taCenter;
};

class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
};

enum TBevelStyle : uint8_t { bsLowered, bsRaised };
enum TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return fShape; }
  void SetShape(TBevelShape v);
  TBevelStyle Style() const { return fStyle; }
  void SetStyle(TBevelStyle v);

 protected:
  void Paint() override;

 private:
  TBevelShape fShape = bsBox;
  TBevelStyle fStyle = bsLowered;
};

// Shows a picture: at its own size from the top-left, centred, or
// stretched (keeping its proportions with Proportional).
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;

  TPicture* Picture() const { return fPicture.get(); }
  void SetPicture(TPicture* v) { fPicture->Assign(v); }
  bool Stretch() const { return fStretch; }
  void SetStretch(bool v);
  bool Center() const { return fCenter; }
  void SetCenter(bool v);
  bool Proportional() const { return fProportional; }
  void SetProportional(bool v);
  // Draws the picture with its transparent colour left out (a bitmap's
  // bottom-left pixel) so the parent shows through.
  bool Transparent() const { return fTransparent; }
  void SetTransparent(bool v);
  // Takes the size of the picture.
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool v);
  // Where the picture is drawn, in the control's coordinates.
  TRect DestRect() const;

 protected:
  void Paint() override;
  void PictureChanged();

 private:
  std::unique_ptr<TPicture> fPicture;
  bool fStretch = false;
  bool fCenter = false;
  bool fProportional = false;
  bool fTransparent = false;
  bool fAutoSize = false;
};

enum TResizeStyle : uint8_t { rsNone, rsLine, rsUpdate, rsPattern };
using TCanResizeEvent = std::function<void(TObject* Sender, int32_t& NewSize, bool& Accept)>;

// A bar between an aligned control and the rest: dragging it resizes the
// control aligned on the same side just before it.
class TSplitter : public TGraphicControl {
 public:
  explicit TSplitter(TComponent* AOwner);
  // Neither the resized control nor the rest may become smaller.
  int32_t MinSize() const { return fMinSize; }
  void SetMinSize(int32_t v) { fMinSize = std::max(v, 1); }
  TResizeStyle ResizeStyle() const { return fResizeStyle; }
  void SetResizeStyle(TResizeStyle v) { fResizeStyle = v; }
  // The control this splitter resizes (nullptr when none).
  TControl* FindControl() const;

  TCanResizeEvent OnCanResize;
  TNotifyEvent OnMoved;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  int32_t fMinSize = 30;
  TResizeStyle fResizeStyle = rsUpdate;
  TControl* fControl = nullptr;
  TPoint fDownPos;
  int32_t fStartSize = 0;
  bool fMoved = false;
};

// A group box of radio buttons, one per item, in Columns columns.
// ItemIndex is the checked item; a change (code or user) fires OnClick.
class TCustomRadioGroup : public TCustomGroupBox {
 public:
  explicit TCustomRadioGroup(TComponent* AOwner);
  ~TCustomRadioGroup() override;

  TStrings* Items() const { return fItems.get(); }
  void SetItems(TStrings* v) { fItems->Assign(v); }
  int32_t ItemIndex() const { return fItemIndex; }
  // Raises EListError for an index out of range (-1 clears).
  void SetItemIndex(int32_t v);
  int32_t Columns() const { return fColumns; }
  void SetColumns(int32_t v);
  // The radio button of item Index.
  TRadioButton* Buttons(int32_t Index) const;

 protected:
  void WMSize(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;

 private:
  void UpdateButtons();
  void ArrangeButtons();
  void ButtonClicked(TRadioButton* B);
  std::unique_ptr<TStringList> fItems;
  std::vector<TRadioButton*> fButtons;
  int32_t fItemIndex = -1;
  int32_t fColumns = 1;
  bool fUpdating = false;
};

class TRadioGroup : public TCustomRadioGroup {
 public:
  using TCustomRadioGroup::TCustomRadioGroup;
};

// A window whose children can be larger than it: scroll bars appear when
// they reach past its client area and move them.
class TScrollBox : public TCustomControl {
 public:
  explicit TScrollBox(TComponent* AOwner);
  // The scroll offsets (how far the content is moved up and left).
  int32_t HorzPosition() const { return fScrollX; }
  int32_t VertPosition() const { return fScrollY; }
  void ScrollBy(int32_t DeltaX, int32_t DeltaY);
  // Scrolls so that AControl is fully visible where possible.
  void ScrollInView(TControl* AControl);
  // Recomputes the scroll ranges from the children.
  void UpdateScrollBars();

 protected:
  void WMHScroll(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 private:
  void ScrollTo(int32_t X, int32_t Y);
  int32_t fScrollX = 0;
  int32_t fScrollY = 0;
  bool fUpdatingBars = false;
};

}  // namespace plat
