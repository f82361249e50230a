// Common controls: page controls with tab sheets, track bars, up-down
// buttons, status bars, tool bars with tool buttons, and tree views.
//
// When events fire:
// - TPageControl::OnChanging / OnChange: only when the user picks a tab;
//   setting ActivePage or ActivePageIndex from code is silent.
// - TTrackBar::OnChange: whenever the position changes (code or user).
// - TUpDown::OnClick: user clicks only; setting Position is silent.
// - TTreeView::OnChange: whenever the selection changes (code or user).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/imglist.h"
#include "platform/services/stdctrls.h"

namespace plat {

class TPageControl;
class TCustomTabControl;

// ---------------------------------------------------------------------------
// Page control

class TTabSheet : public TCustomControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return fPageControl; }
  // Puts the sheet on a page control (as its last page) or takes it off.
  void SetPageControl(TPageControl* v);
  // The position among all pages.
  int32_t PageIndex() const;
  void SetPageIndex(int32_t v);
  // The position among the visible tabs (-1 when the tab is hidden).
  int32_t TabIndex() const;
  bool TabVisible() const { return fTabVisible; }
  void SetTabVisible(bool v);
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v);

 protected:
  void CMTextChanged(TMessage& Message) override;
  // The page is opaque: an invalidation does not erase it, so its paint
  // fills it with its colour (transparent labels on it would otherwise be
  // drawn again over their last text, turning bold).
  void Paint() override;

 private:
  friend class TPageControl;
  TPageControl* fPageControl = nullptr;
  bool fTabVisible = true;
  int32_t fImageIndex = -1;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;
using TDrawTabEvent = std::function<void(TCustomTabControl* Control, int32_t TabIndex, const TRect& Rect, bool Active)>;

// The tab row shared by page controls.
class TCustomTabControl : public TCustomControl {
 public:
  explicit TCustomTabControl(TComponent* AOwner);

  // Fixed tab size (0 = from the caption and the font).
  int32_t TabWidth() const { return fTabWidth; }
  void SetTabWidth(int32_t v);
  int32_t TabHeight() const { return fTabHeight; }
  void SetTabHeight(int32_t v);
  // Tabs drawn by OnDrawTab.
  bool OwnerDraw() const { return fOwnerDraw; }
  void SetOwnerDraw(bool v);
  bool HotTrack() const { return fHotTrack; }
  void SetHotTrack(bool v) { fHotTrack = v; }
  TCustomImageList* Images() const { return fImages; }
  void SetImages(TCustomImageList* v);

  // Tabs that do not fit the width wrap into several rows (the row of the
  // current tab stands next to the page, and the tabs of each row stretch
  // to the width). Without it the tabs stand in one row, and when they do
  // not fit, two arrow buttons at the row's right end scroll it.
  bool MultiLine() const { return fMultiLine; }
  void SetMultiLine(bool v);

  // The rectangle of visible tab Index in client coordinates (empty when
  // there is no such tab). In a scrolled row a tab before the first shown
  // one lies left of the control, one after the arrows right of them.
  TRect TabRect(int32_t Index) const;
  // The area the pages fill.
  virtual TRect DisplayRect() const;
  // The visible tab at a client point, or -1 (a tab's part under the arrow
  // buttons or outside the row does not count).
  int32_t IndexOfTabAt(int32_t X, int32_t Y) const;
  // The rows of tabs (1 for one row, 0 without tabs).
  int32_t RowCount() const;
  // The scrolled row: the first tab shown, and the two arrow buttons
  // (Forward: the right one); empty rectangles while the row fits.
  int32_t FirstVisibleTab() const { return fFirstTab; }
  TRect ScrollButtonRect(bool Forward) const;
  // Scrolls the row so that tab Index shows whole.
  void ScrollTabIntoView(int32_t Index);

  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;
  TDrawTabEvent OnDrawTab;

 protected:
  virtual int32_t TabCount() const = 0;
  virtual std::string TabCaption(int32_t Index) const = 0;
  virtual int32_t TabImage(int32_t Index) const = 0;
  virtual int32_t CurrentTab() const = 0;
  // The user picked tab Index.
  virtual void UserSelectTab(int32_t Index) = 0;
  virtual bool CanChange();
  virtual void Change();
  // Draws tab Index; OnDrawTab when OwnerDraw.
  virtual void DrawTab(int32_t TabIndex, const TRect& Rect, bool Active);
  int32_t RowHeight() const;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  // Left and Right move between the tabs, not the focus between controls.
  void WMGetDlgCode(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CMFontChanged(TMessage& Message) override;
  void WMSize(TMessage& Message) override;

 private:
  // Where every tab stands (client coordinates), the rows and the arrows.
  struct TTabLayout {
    std::vector<TRect> Tabs;
    int32_t Rows = 0;
    bool Arrows = false;
    int32_t RowRight = 0;  // the tabs' right limit (left of the arrows)
    int32_t MaxFirst = 0;  // the last tab the scrolled row can start with
  };
  TTabLayout Layout() const;
  TTabLayout Layout(int32_t FirstTab) const;
  // The first tab shown kept within the scroll range.
  void ClampFirstTab();
  // ScrollButtonRect and IndexOfTabAt of a layout already made.
  TRect ArrowRect(const TTabLayout& L, bool Forward) const;
  static int32_t TabAt(const TTabLayout& L, int32_t X, int32_t Y);

  int32_t fTabWidth = 0;
  int32_t fTabHeight = 0;
  bool fOwnerDraw = false;
  bool fHotTrack = false;
  bool fMultiLine = false;
  int32_t fFirstTab = 0;
  TCustomImageList* fImages = nullptr;
};

class TPageControl : public TCustomTabControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;

  int32_t PageCount() const { return static_cast<int32_t>(fPages.size()); }
  TTabSheet* Pages(int32_t Index) const;
  TTabSheet* ActivePage() const { return fActivePage; }
  // From code: no OnChanging, no OnChange.
  void SetActivePage(TTabSheet* Page);
  // The index of the active page among all pages (-1 when none).
  int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t v);
  // The next (or previous) page with a visible tab after CurrentPage.
  TTabSheet* FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible) const;
  // Moves to the next page as the user would (events fire).
  void SelectNextPage(bool GoForward);

 protected:
  friend class TTabSheet;
  int32_t TabCount() const override;
  std::string TabCaption(int32_t Index) const override;
  int32_t TabImage(int32_t Index) const override;
  int32_t CurrentTab() const override;
  void UserSelectTab(int32_t Index) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void WMSize(TMessage& Message) override;
  // Ctrl+Tab and Ctrl+Shift+Tab, from the tab row or any control on the
  // pages, go to the next and the previous page.
  void CMDialogKey(TMessage& Message) override;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void PagesChanged();
  TTabSheet* VisiblePage(int32_t TabIndex) const;

 private:
  std::vector<TTabSheet*> fPages;
  TTabSheet* fActivePage = nullptr;
};

// ---------------------------------------------------------------------------
// Track bar

enum TTrackBarOrientation : uint8_t { trHorizontal, trVertical };
enum TTickMark : uint8_t { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle : uint8_t { tsNone, tsAuto, tsManual };

// Messages that ask a track bar for its rectangles (LParam = TRect*).
inline constexpr uint32_t TBM_GETTHUMBRECT = WM_USER + 25;
inline constexpr uint32_t TBM_GETCHANNELRECT = WM_USER + 26;

class TTrackBar : public TCustomControl {
 public:
  explicit TTrackBar(TComponent* AOwner);

  int32_t Min() const { return fMin; }
  void SetMin(int32_t v);
  int32_t Max() const { return fMax; }
  void SetMax(int32_t v);
  int32_t Position() const { return fPosition; }
  // Kept within Min..Max; a change fires OnChange.
  void SetPosition(int32_t v);
  int32_t Frequency() const { return fFrequency; }
  void SetFrequency(int32_t v);
  int32_t LineSize() const { return fLineSize; }
  void SetLineSize(int32_t v) { fLineSize = v; }
  int32_t PageSize() const { return fPageSize; }
  void SetPageSize(int32_t v) { fPageSize = v; }
  TTrackBarOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TTrackBarOrientation v);
  TTickMark TickMarks() const { return fTickMarks; }
  void SetTickMarks(TTickMark v);
  TTickStyle TickStyle() const { return fTickStyle; }
  void SetTickStyle(TTickStyle v);
  // The thumb's length across the channel.
  int32_t ThumbLength() const { return fThumbLength; }
  void SetThumbLength(int32_t v);
  bool SliderVisible() const { return fSliderVisible; }
  void SetSliderVisible(bool v);
  // Extra ticks for tsManual.
  void SetTick(int32_t Value);

  // The channel and thumb rectangles in client coordinates (also answered
  // to TBM_GETCHANNELRECT and TBM_GETTHUMBRECT).
  TRect ChannelRect() const;
  TRect ThumbRect() const;

  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WMGetDlgCode(TMessage& Message) override;

 private:
  bool TicksBefore() const;
  bool TicksAfter() const;
  int32_t ThumbBreadth() const;
  int32_t PositionAt(int32_t Offset) const;
  int32_t fMin = 0;
  int32_t fMax = 10;
  int32_t fPosition = 0;
  int32_t fFrequency = 1;
  int32_t fLineSize = 1;
  int32_t fPageSize = 2;
  TTrackBarOrientation fOrientation = trHorizontal;
  TTickMark fTickMarks = tmBottomRight;
  TTickStyle fTickStyle = tsAuto;
  int32_t fThumbLength = 20;
  bool fSliderVisible = true;
  std::vector<int32_t> fTicks;
  bool fDragging = false;
  int32_t fDragOffset = 0;
};

// ---------------------------------------------------------------------------
// Up-down buttons

enum TUDBtnType : uint8_t { btNext, btPrev };
enum TUDOrientation : uint8_t { udHorizontal, udVertical };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TUpDown : public TCustomControl {
 public:
  explicit TUpDown(TComponent* AOwner);

  int32_t Min() const { return fMin; }
  void SetMin(int32_t v) {
    fMin = v;
    SetPosition(fPosition);
  }
  int32_t Max() const { return fMax; }
  void SetMax(int32_t v) {
    fMax = v;
    SetPosition(fPosition);
  }
  int32_t Position() const { return fPosition; }
  // From code: kept within the range, no event.
  void SetPosition(int32_t v);
  int32_t Increment() const { return fIncrement; }
  void SetIncrement(int32_t v) { fIncrement = v; }
  // Past one end the position continues from the other.
  bool Wrap() const { return fWrap; }
  void SetWrap(bool v) { fWrap = v; }
  TUDOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TUDOrientation v);

  // The user pressed a button: OnChanging may refuse, then the position
  // moves by Increment and OnClick runs.
  void ButtonPressed(TUDBtnType Button);

  TUDClickEvent OnClick;
  TUDChangingEvent OnChanging;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMTimer(TMessage& Message) override;
  TUDBtnType ButtonAt(int32_t X, int32_t Y) const;

 private:
  int32_t fMin = 0;
  int32_t fMax = 100;
  int32_t fPosition = 0;
  int32_t fIncrement = 1;
  bool fWrap = false;
  TUDOrientation fOrientation = udVertical;
  int fPressed = -1;  // the button held down, or -1
};

// ---------------------------------------------------------------------------
// Status bar

class TStatusBar;

class TStatusPanel {
 public:
  const std::string& Text() const { return fText; }
  void SetText(const std::string& v);
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t v);
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);

 private:
  friend class TStatusBar;
  TStatusBar* fBar = nullptr;
  std::string fText;
  int32_t fWidth = 50;
  TAlignment fAlignment = taLeftJustify;
};

class TStatusBar : public TCustomControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;

  int32_t PanelCount() const { return static_cast<int32_t>(fPanels.size()); }
  TStatusPanel* Panels(int32_t Index) const;
  TStatusPanel* AddPanel();
  void DeletePanel(int32_t Index);
  void ClearPanels();
  // One panel across the bar showing SimpleText.
  bool SimplePanel() const { return fSimplePanel; }
  void SetSimplePanel(bool v);
  const std::string& SimpleText() const { return fSimpleText; }
  void SetSimpleText(const std::string& v);
  bool SizeGrip() const { return fSizeGrip; }
  void SetSizeGrip(bool v);
  // The rectangle of panel Index (the last one takes the rest of the bar).
  TRect PanelRect(int32_t Index) const;

 protected:
  void Paint() override;

 private:
  std::vector<std::unique_ptr<TStatusPanel>> fPanels;
  bool fSimplePanel = false;
  std::string fSimpleText;
  bool fSizeGrip = true;
};

// ---------------------------------------------------------------------------
// Tool bar

class TToolBar;

enum TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* AOwner);

  TToolButtonStyle Style() const { return fStyle; }
  void SetStyle(TToolButtonStyle v);
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v);
  // A check button stays down after a click; grouped check buttons next to
  // each other act as a radio group. Setting Down from code fires nothing.
  bool Down() const { return fDown; }
  void SetDown(bool v);
  bool Grouped() const { return fGrouped; }
  void SetGrouped(bool v) { fGrouped = v; }
  bool AllowAllUp() const { return fAllowAllUp; }
  void SetAllowAllUp(bool v) { fAllowAllUp = v; }
  TToolBar* ToolBar() const;
  void Click() override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;

 private:
  TToolButtonStyle fStyle = tbsButton;
  int32_t fImageIndex = -1;
  bool fDown = false;
  bool fGrouped = false;
  bool fAllowAllUp = false;
  bool fPressing = false;
  bool fHot = false;
};

enum TTBDrawingStyle : uint8_t { tbdsNormal, tbdsGradient };

// A bar that lines its controls up from left to right (in the order of
// their Left), wrapping when Wrapable. Tool buttons take the button size.
class TToolBar : public TCustomControl {
 public:
  explicit TToolBar(TComponent* AOwner);

  TCustomImageList* Images() const { return fImages; }
  void SetImages(TCustomImageList* v);
  TCustomImageList* DisabledImages() const { return fDisabledImages; }
  void SetDisabledImages(TCustomImageList* v);
  int32_t ButtonWidth() const { return fButtonWidth; }
  void SetButtonWidth(int32_t v);
  int32_t ButtonHeight() const { return fButtonHeight; }
  void SetButtonHeight(int32_t v);
  bool Flat() const { return fFlat; }
  void SetFlat(bool v);
  bool ShowCaptions() const { return fShowCaptions; }
  void SetShowCaptions(bool v);
  int32_t Indent() const { return fIndent; }
  void SetIndent(int32_t v);
  bool Wrapable() const { return fWrapable; }
  void SetWrapable(bool v);
  // tbdsGradient fills the bar from GradientStartColor (left) to
  // GradientEndColor (right).
  TTBDrawingStyle DrawingStyle() const { return fDrawingStyle; }
  void SetDrawingStyle(TTBDrawingStyle v);
  TColor GradientStartColor() const { return fGradientStart; }
  void SetGradientStartColor(TColor v);
  TColor GradientEndColor() const { return fGradientEnd; }
  void SetGradientEndColor(TColor v);
  int32_t ButtonCount() const;
  TToolButton* Buttons(int32_t Index) const;

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TCustomImageList* fImages = nullptr;
  TCustomImageList* fDisabledImages = nullptr;
  int32_t fButtonWidth = 23;
  int32_t fButtonHeight = 22;
  bool fFlat = true;
  bool fShowCaptions = false;
  int32_t fIndent = 0;
  bool fWrapable = true;
  TTBDrawingStyle fDrawingStyle = tbdsNormal;
  TColor fGradientStart = clWindow;
  TColor fGradientEnd = clBtnFace;
};

// ---------------------------------------------------------------------------
// Tree view

class TTreeNodes;
class TTreeView;

class TTreeNode {
 public:
  ~TTreeNode();
  const std::string& Text() const { return fText; }
  void SetText(const std::string& v);
  void* Data() const { return fData; }
  void SetData(void* v) { fData = v; }
  TTreeNode* Parent() const { return fParent; }
  int32_t Count() const { return static_cast<int32_t>(fChildren.size()); }
  TTreeNode* Item(int32_t Index) const;
  bool HasChildren() const { return !fChildren.empty(); }
  int32_t Index() const;
  int32_t Level() const;
  int32_t AbsoluteIndex() const;
  bool Expanded() const { return fExpanded; }
  void SetExpanded(bool v);
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  bool Selected() const;
  void SetSelected(bool v);
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v);
  int32_t SelectedIndex() const { return fSelectedIndex; }
  void SetSelectedIndex(int32_t v) { fSelectedIndex = v; }
  TTreeNode* GetFirstChild() const { return fChildren.empty() ? nullptr : fChildren.front().get(); }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  // The next node in tree order (children first).
  TTreeNode* GetNext() const;
  TTreeNodes* Owner() const { return fOwner; }
  // Deletes this node and its children.
  void Delete();
  // Makes every parent expanded.
  void MakeVisible();

 private:
  friend class TTreeNodes;
  friend class TTreeView;
  TTreeNode(TTreeNodes* Owner, TTreeNode* Parent) : fOwner(Owner), fParent(Parent) {}
  TTreeNodes* fOwner;
  TTreeNode* fParent;
  std::vector<std::unique_ptr<TTreeNode>> fChildren;
  std::string fText;
  void* fData = nullptr;
  bool fExpanded = false;
  int32_t fImageIndex = -1;
  int32_t fSelectedIndex = -1;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TTreeView* Owner);
  ~TTreeNodes();
  // Every node, in tree order.
  int32_t Count() const;
  TTreeNode* Item(int32_t Index) const;
  TTreeNode* GetFirstNode() const { return fRoots.empty() ? nullptr : fRoots.front().get(); }
  // A node after the last sibling of Sibling (a root when Sibling is null).
  TTreeNode* Add(TTreeNode* Sibling, const std::string& S);
  TTreeNode* AddObject(TTreeNode* Sibling, const std::string& S, void* Ptr);
  // A node as the last child of Parent (a root when Parent is null).
  TTreeNode* AddChild(TTreeNode* Parent, const std::string& S);
  TTreeNode* AddChildObject(TTreeNode* Parent, const std::string& S, void* Ptr);
  TTreeNode* AddChildFirst(TTreeNode* Parent, const std::string& S);
  void Delete(TTreeNode* Node);
  void Clear();
  void BeginUpdate() { ++fUpdate; }
  void EndUpdate();
  TTreeView* Owner() const { return fOwner; }
  int32_t RootCount() const { return static_cast<int32_t>(fRoots.size()); }
  TTreeNode* Root(int32_t Index) const;

 private:
  friend class TTreeNode;
  friend class TTreeView;
  std::vector<std::unique_ptr<TTreeNode>>& SiblingsOf(TTreeNode* Parent);
  TTreeNode* Insert(TTreeNode* Parent, size_t At, const std::string& S, void* Ptr);
  void Changed();
  TTreeView* fOwner;
  std::vector<std::unique_ptr<TTreeNode>> fRoots;
  int32_t fUpdate = 0;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;

class TTreeView : public TCustomControl {
 public:
  explicit TTreeView(TComponent* AOwner);
  ~TTreeView() override;

  TTreeNodes* Items() const { return fItems.get(); }
  TTreeNode* Selected() const { return fSelected; }
  // Selects Node (nullptr clears); fires OnChanging and OnChange.
  void SetSelected(TTreeNode* Node);
  TCustomImageList* Images() const { return fImages; }
  void SetImages(TCustomImageList* v);
  bool ShowLines() const { return fShowLines; }
  void SetShowLines(bool v);
  bool ShowButtons() const { return fShowButtons; }
  void SetShowButtons(bool v);
  bool ShowRoot() const { return fShowRoot; }
  void SetShowRoot(bool v);
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool v) { fReadOnly = v; }
  int32_t Indent() const { return fIndent; }
  void SetIndent(int32_t v);
  void FullExpand();
  void FullCollapse();
  // The node on the row at a client point, or nullptr.
  TTreeNode* GetNodeAt(int32_t X, int32_t Y) const;
  // Rows shown now (nodes whose parents are all expanded).
  int32_t VisibleRowCount() const;
  int32_t TopRow() const { return fTopRow; }
  int32_t RowHeight() const;

  TTVChangingEvent OnChanging;
  TTVChangedEvent OnChange;
  TTVExpandingEvent OnExpanding;
  TTVExpandedEvent OnExpanded;
  TTVExpandingEvent OnCollapsing;
  TTVExpandedEvent OnCollapsed;

 protected:
  friend class TTreeNode;
  friend class TTreeNodes;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WMVScroll(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Expanding or collapsing a node, with the events.
  bool ChangeExpansion(TTreeNode* Node, bool Expand);
  void NodeDeleting(TTreeNode* Node);
  void NodesChanged();
  void Rows(std::vector<TTreeNode*>& Out) const;
  void UpdateScrollBar();
  void MakeRowVisible(int32_t Row);

 private:
  std::unique_ptr<TTreeNodes> fItems;
  TTreeNode* fSelected = nullptr;
  TCustomImageList* fImages = nullptr;
  bool fShowLines = true;
  bool fShowButtons = true;
  bool fShowRoot = true;
  bool fReadOnly = false;
  int32_t fIndent = 19;
  int32_t fTopRow = 0;
};

}  // namespace plat
