// Tree nodes and tree views (declared in comctrls.h).
#include "platform/services/comctrls.h"

#include <algorithm>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"
#include "platform/windowing/controlsupport.h"

namespace plat {

using namespace ctrl_detail;

// ---------------------------------------------------------------------------
// Tree nodes

TTreeNode::~TTreeNode() = default;

void TTreeNode::SetText(const std::string& v) {
  fText = v;
  fOwner->Changed();
}

TTreeNode* TTreeNode::Item(int32_t Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return fChildren[static_cast<size_t>(Index)].get();
}

int32_t TTreeNode::Index() const {
  const auto& sib = fOwner->SiblingsOf(fParent);
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return static_cast<int32_t>(i);
  return -1;
}

int32_t TTreeNode::Level() const {
  int32_t n = 0;
  for (TTreeNode* p = fParent; p != nullptr; p = p->fParent) ++n;
  return n;
}

// Counts in GetNext order, which includes nodes hidden in collapsed branches, so this is not a row
// number in the view.
int32_t TTreeNode::AbsoluteIndex() const {
  int32_t n = 0;
  for (TTreeNode* p = fOwner->GetFirstNode(); p != nullptr; p = p->GetNext(), ++n)
    if (p == this) return n;
  return -1;
}

void TTreeNode::SetExpanded(bool v) {
  if (v == fExpanded) return;
  // With a view the request goes through ChangeExpansion, where OnExpanding or OnCollapsing can
  // refuse it, so callers cannot assume that fExpanded has changed.
  if (TTreeView* tv = fOwner->Owner())
    tv->ChangeExpansion(this, v);
  else
    fExpanded = v;
}

// A refused node does not stop the recursion; its descendants are still asked.
void TTreeNode::Expand(bool Recurse) {
  SetExpanded(true);
  if (Recurse)
    for (auto& c : fChildren) c->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  SetExpanded(false);
  if (Recurse)
    for (auto& c : fChildren) c->Collapse(true);
}

bool TTreeNode::Selected() const { return fOwner->Owner() != nullptr && fOwner->Owner()->Selected() == this; }

void TTreeNode::SetSelected(bool v) {
  TTreeView* tv = fOwner->Owner();
  if (tv == nullptr) return;
  if (v)
    tv->SetSelected(this);
  else if (tv->Selected() == this)
    tv->SetSelected(nullptr);
}

void TTreeNode::SetImageIndex(int32_t v) {
  fImageIndex = v;
  fOwner->Changed();
}

// Index searches the sibling list from the front, so stepping through a long level this way takes
// quadratic time.
TTreeNode* TTreeNode::GetNextSibling() const {
  const auto& sib = fOwner->SiblingsOf(fParent);
  const int32_t i = Index();
  return i >= 0 && i + 1 < static_cast<int32_t>(sib.size()) ? sib[static_cast<size_t>(i + 1)].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const auto& sib = fOwner->SiblingsOf(fParent);
  const int32_t i = Index();
  return i > 0 ? sib[static_cast<size_t>(i - 1)].get() : nullptr;
}

// Steps in depth-first order: the first child, else the next sibling of the node or of its nearest
// ancestor that has one. With A holding B and C, followed by D, the walk is A, B, C, D. Expansion
// plays no part.
TTreeNode* TTreeNode::GetNext() const {
  if (!fChildren.empty()) return fChildren.front().get();
  for (const TTreeNode* n = this; n != nullptr; n = n->fParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

// The node is destroyed by this call, so neither it nor its descendants may be used afterwards.
void TTreeNode::Delete() { fOwner->Delete(this); }

void TTreeNode::MakeVisible() {
  for (TTreeNode* p = fParent; p != nullptr; p = p->fParent) p->SetExpanded(true);
}

TTreeNodes::TTreeNodes(TTreeView* Owner) : fOwner(Owner) {}

TTreeNodes::~TTreeNodes() {
  fOwner = nullptr;
  fRoots.clear();
}

// A null parent stands for the top level, which lets insertion, deletion and index lookup treat
// roots and children alike.
std::vector<std::unique_ptr<TTreeNode>>& TTreeNodes::SiblingsOf(TTreeNode* Parent) {
  return Parent != nullptr ? Parent->fChildren : fRoots;
}

int32_t TTreeNodes::Count() const {
  int32_t n = 0;
  for (TTreeNode* p = GetFirstNode(); p != nullptr; p = p->GetNext()) ++n;
  return n;
}

// Walks from the first node, so looping over the items by index is quadratic. A negative index
// matches nothing and ends in EListError.
TTreeNode* TTreeNodes::Item(int32_t Index) const {
  int32_t n = 0;
  for (TTreeNode* p = GetFirstNode(); p != nullptr; p = p->GetNext(), ++n)
    if (n == Index) return p;
  IndexError(Index);
}

TTreeNode* TTreeNodes::Root(int32_t Index) const {
  if (Index < 0 || Index >= RootCount()) IndexError(Index);
  return fRoots[static_cast<size_t>(Index)].get();
}

// The sibling list owns the new node; the result is a borrowed pointer, taken before the move. At
// beyond the end is cut to the list's size, so it appends.
TTreeNode* TTreeNodes::Insert(TTreeNode* Parent, size_t At, const std::string& S, void* Ptr) {
  auto& sib = SiblingsOf(Parent);
  std::unique_ptr<TTreeNode> n(new TTreeNode(this, Parent));
  n->fText = S;
  n->fData = Ptr;
  TTreeNode* raw = n.get();
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(std::min(At, sib.size())), std::move(n));
  Changed();
  return raw;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) { return AddObject(Sibling, S, nullptr); }

// Appends at the end of Sibling's level, not directly behind Sibling; null means the top level.
TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const std::string& S, void* Ptr) {
  TTreeNode* parent = Sibling != nullptr ? Sibling->fParent : nullptr;
  return Insert(parent, SiblingsOf(parent).size(), S, Ptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) { return AddChildObject(Parent, S, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::string& S, void* Ptr) {
  return Insert(Parent, SiblingsOf(Parent).size(), S, Ptr);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const std::string& S) { return Insert(Parent, 0, S, nullptr); }

void TTreeNodes::Delete(TTreeNode* Node) {
  if (Node == nullptr || Node->fOwner != this) return;
  // The view must hear of it while the nodes still exist, since NodeDeleting climbs parent links
  // from the selection. Erasing the entry then frees the node with its whole subtree.
  if (fOwner != nullptr) fOwner->NodeDeleting(Node);
  auto& sib = SiblingsOf(Node->fParent);
  auto it = std::find_if(sib.begin(), sib.end(), [Node](const auto& p) { return p.get() == Node; });
  if (it != sib.end()) sib.erase(it);
  Changed();
}

void TTreeNodes::Clear() {
  if (fRoots.empty()) return;
  if (fOwner != nullptr && fOwner->Selected() != nullptr) fOwner->SetSelected(nullptr);
  fRoots.clear();
  Changed();
}

void TTreeNodes::EndUpdate() {
  // Nested blocks report once: with two open, the first call silently takes fUpdate from 2 to 1
  // and the second reaches 0 and notifies. A surplus call does nothing.
  if (fUpdate > 0 && --fUpdate == 0) Changed();
}

void TTreeNodes::Changed() {
  if (fUpdate == 0 && fOwner != nullptr) fOwner->NodesChanged();
}

// ---------------------------------------------------------------------------
// TTreeView

TTreeView::TTreeView(TComponent* AOwner) : TCustomControl(AOwner), fItems(std::make_unique<TTreeNodes>(this)) {
  SetControlStyle({csCaptureMouse, csClickEvents, csDoubleClicks, csOpaque});
  fColor = clWindow;
  fWidth = 121;
  fHeight = 97;
  SetTabStop(true);
  SetBorderStyle(bsSingle);
}

TTreeView::~TTreeView() {
  // Marks the view as going before its nodes are freed; NodesChanged and NodeDeleting test
  // csDestroying.
  Destroying();
  fSelected = nullptr;
  fItems.reset();
}

void TTreeView::SetImages(TCustomImageList* v) {
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  // Asks to be told when the image list is freed, so that Notification can drop the pointer before
  // painting uses it.
  if (v != nullptr) FreeNotification(v);
  Invalidate();
}

void TTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

void TTreeView::SetShowLines(bool v) {
  fShowLines = v;
  Invalidate();
}

void TTreeView::SetShowButtons(bool v) {
  fShowButtons = v;
  Invalidate();
}

void TTreeView::SetShowRoot(bool v) {
  fShowRoot = v;
  Invalidate();
}

void TTreeView::SetIndent(int32_t v) {
  fIndent = std::max(v, 1);
  Invalidate();
}

// The result is at least 3, since the line height is at least 1, so dividing by it cannot hit
// zero.
int32_t TTreeView::RowHeight() const {
  int32_t h = FontLineHeight(Font()) + 2;
  if (fImages != nullptr) h = std::max(h, fImages->Height());
  return h;
}

// Lists the nodes in display order, entering a branch when it is expanded. A position in Out is
// the row number used by fTopRow, painting and hit testing; the list goes stale once nodes are
// expanded, collapsed, added or removed.
void TTreeView::Rows(std::vector<TTreeNode*>& Out) const {
  Out.clear();
  if (!fItems) return;
  std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> walk = [&](const auto& list) {
    for (const auto& n : list) {
      Out.push_back(n.get());
      if (n->fExpanded) walk(n->fChildren);
    }
  };
  walk(fItems->fRoots);
}

int32_t TTreeView::VisibleRowCount() const {
  std::vector<TTreeNode*> rows;
  Rows(rows);
  return static_cast<int32_t>(rows.size());
}

TTreeNode* TTreeView::GetNodeAt(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= ClientWidth()) return nullptr;
  std::vector<TTreeNode*> rows;
  Rows(rows);
  // With fTopRow 3 and rows 18 high, Y = 40 gives 3 + 2 = row 5. Space below the last row yields
  // null.
  const int32_t r = fTopRow + Y / RowHeight();
  return r < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(r)] : nullptr;
}

void TTreeView::SetSelected(TTreeNode* Node) {
  if (Node == fSelected) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, Node, allow);
  if (!allow || !IsAlive(this)) return;
  fSelected = Node;
  if (Node != nullptr) {
    // Opening the ancestors must precede Rows, or a node in a collapsed branch would have no row
    // to scroll to. If an expansion is refused, the search below fails and no scrolling happens.
    Node->MakeVisible();
    std::vector<TTreeNode*> rows;
    Rows(rows);
    auto it = std::find(rows.begin(), rows.end(), Node);
    if (it != rows.end()) MakeRowVisible(static_cast<int32_t>(it - rows.begin()));
  }
  Invalidate();
  if (OnChange) OnChange(this, Node);
}

bool TTreeView::ChangeExpansion(TTreeNode* Node, bool Expand) {
  bool allow = true;
  if (Expand && OnExpanding) OnExpanding(this, Node, allow);
  if (!Expand && OnCollapsing) OnCollapsing(this, Node, allow);
  if (!allow || !IsAlive(this)) return false;
  Node->fExpanded = Expand;
  // The selection moves up out of a collapsed branch.
  if (!Expand && fSelected != nullptr)
    for (TTreeNode* p = fSelected->fParent; p != nullptr; p = p->fParent)
      if (p == Node) {
        // Collapsing the selected node itself does not get here, since the search starts at its
        // parent. If a handler destroys the view, the result is still true because the node did
        // collapse.
        SetSelected(Node);
        if (!IsAlive(this)) return true;
        break;
      }
  // Scroll state is renewed before OnExpanded or OnCollapsed runs, even inside an update block,
  // since this call bypasses fUpdate.
  NodesChanged();
  if (Expand && OnExpanded) OnExpanded(this, Node);
  if (!Expand && OnCollapsed) OnCollapsed(this, Node);
  return true;
}

// Drops the selection when Node is the selected node or one of its ancestors. OnChanging is not
// asked, because the deletion cannot be refused here; OnChange gets null.
void TTreeView::NodeDeleting(TTreeNode* Node) {
  if (fSelected == nullptr) return;
  for (TTreeNode* p = fSelected; p != nullptr; p = p->fParent)
    if (p == Node) {
      fSelected = nullptr;
      if (OnChange && !ComponentState().Contains(csDestroying)) OnChange(this, nullptr);
      return;
    }
}

void TTreeView::NodesChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  // Keeps the last page filled: 20 rows with room for 8 allow a top row up to 12, and when
  // collapsing leaves 5 rows it returns to 0.
  fTopRow = std::clamp(fTopRow, 0, std::max(0, VisibleRowCount() - ClientHeight() / RowHeight()));
  UpdateScrollBar();
  Invalidate();
}

void TTreeView::FullExpand() {
  for (TTreeNode* p = fItems->GetFirstNode(); p != nullptr; p = p->GetNext())
    if (p->HasChildren()) p->SetExpanded(true);
}

// Outer nodes close before inner ones, so a selection deep inside moves straight to the outermost
// node that closes.
void TTreeView::FullCollapse() {
  for (TTreeNode* p = fItems->GetFirstNode(); p != nullptr; p = p->GetNext())
    if (p->HasChildren()) p->SetExpanded(false);
}

void TTreeView::UpdateScrollBar() {
  if (!HandleAllocated()) return;
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // nMax is the last row's index: 20 rows and a page of 8 give 19, and the furthest position 19 -
  // 8 + 1 = 12 agrees with WMVScroll.
  si.nMax = std::max(0, VisibleRowCount() - 1);
  si.nPage = static_cast<uint32_t>(std::max(1, ClientHeight() / RowHeight()));
  si.nPos = fTopRow;
  SetScrollInfo(SB_VERT, si, true);
}

// Scrolls by the least amount: with a page of 8 and top row 0, row 10 makes the top row 3.
// Repainting is left to the caller.
void TTreeView::MakeRowVisible(int32_t Row) {
  const int32_t page = std::max(1, ClientHeight() / RowHeight());
  if (Row < fTopRow) fTopRow = Row;
  if (Row >= fTopRow + page) fTopRow = Row - page + 1;
  UpdateScrollBar();
}

void TTreeView::WMVScroll(TMessage& M) {
  const int32_t page = std::max(1, ClientHeight() / RowHeight());
  const int32_t last = std::max(0, VisibleRowCount() - page);
  const auto top = ScrollRequestPos(M.WParam, fTopRow, 1, page, last);
  if (!top) return;
  fTopRow = std::clamp(*top, 0, last);
  UpdateScrollBar();
  Invalidate();
}

void TTreeView::WMSize(TMessage& M) {
  TCustomControl::WMSize(M);
  NodesChanged();
}

void TTreeView::WMGetDlgCode(TMessage& M) { M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TTreeView::Paint() {
  TCanvas* C = Canvas();
  const TRect client = Rect(0, 0, ClientWidth(), ClientHeight());
  Fill(C, client, Color());
  std::vector<TTreeNode*> rows;
  Rows(rows);
  const int32_t rh = RowHeight();
  C->SetFont(Font());
  for (int32_t r = fTopRow; r < static_cast<int32_t>(rows.size()); ++r) {
    const int32_t y = (r - fTopRow) * rh;
    if (y >= client.Bottom) break;
    TTreeNode* n = rows[static_cast<size_t>(r)];
    // Showing the root level shifts the nodes one step right, making a column for root buttons;
    // without it roots sit at level 0 and get none. MouseDown repeats this sum and must stay in
    // step.
    const int32_t level = n->Level() + (fShowRoot ? 1 : 0);
    int32_t x = level * fIndent;
    if (fShowButtons && n->HasChildren() && level > 0) {
      const int32_t bx = x - fIndent / 2 - 4, by = y + rh / 2 - 4;
      C->Pen()->SetStyle(psSolid);
      C->Pen()->SetColor(clGrayText);
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(clWindow);
      C->Rectangle(bx, by, bx + 9, by + 9);
      C->Pen()->SetColor(clWindowText);
      C->MoveTo(bx + 2, by + 4);
      C->LineTo(bx + 7, by + 4);
      if (!n->Expanded()) {
        C->MoveTo(bx + 4, by + 2);
        C->LineTo(bx + 4, by + 7);
      }
    }
    if (fImages != nullptr) {
      const int32_t img = n == fSelected && n->SelectedIndex() >= 0 ? n->SelectedIndex() : n->ImageIndex();
      if (img >= 0) fImages->Draw(C, x, y + (rh - fImages->Height()) / 2, img, Enabled());
      // The width is added even when no image was drawn, which keeps captions aligned.
      x += fImages->Width() + 2;
    }
    const int32_t tw = C->TextWidth(n->Text()) + 4;
    const TRect tr = Rect(x, y, x + tw, y + rh);
    const bool sel = n == fSelected;
    Fill(C, tr, sel ? clHighlight : Color());
    C->Brush()->SetStyle(bsClear);
    C->Font()->SetColor(!Enabled() ? clGrayText : sel ? clHighlightText : Font()->Color());
    C->TextOut(x + 2, y + 1, n->Text());
    C->Font()->SetColor(Font()->Color());
    if (sel && Focused()) DrawFocusRect(C, tr);
  }
}

void TTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Enabled() && (Button == mbLeft || Button == mbRight)) {
    if (CanFocus() && !Focused()) SetFocus();
    if (TTreeNode* n = GetNodeAt(X, Y)) {
      const int32_t level = n->Level() + (fShowRoot ? 1 : 0);
      const int32_t buttonRight = level * fIndent;
      // A left click before the caption column toggles a parent, and a double click toggles it
      // anywhere in the row. Level 3 with indent 19 puts that edge at 57, and a leaf is selected
      // from X = 38 on.
      if (Button == mbLeft && n->HasChildren() && (X < buttonRight || Shift.Contains(ssDouble)))
        n->SetExpanded(!n->Expanded());
      else if (X >= buttonRight - fIndent)
        SetSelected(n);
    }
  }
  if (IsAlive(this)) TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TTreeView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  std::vector<TTreeNode*> rows;
  Rows(rows);
  if (rows.empty()) return;
  auto it = std::find(rows.begin(), rows.end(), fSelected);
  // Without a visible selection cur is -1, so Down picks row 0 and Up is held at row 0 as well.
  const int32_t cur = it == rows.end() ? -1 : static_cast<int32_t>(it - rows.begin());
  const int32_t last = static_cast<int32_t>(rows.size()) - 1;
  switch (Key) {
    case VK_UP: SetSelected(rows[static_cast<size_t>(std::max(0, cur - 1))]); break;
    case VK_DOWN: SetSelected(rows[static_cast<size_t>(std::min(last, cur + 1))]); break;
    case VK_HOME: SetSelected(rows.front()); break;
    case VK_END: SetSelected(rows.back()); break;
    case VK_RIGHT:
      // The first press opens the node and the next moves to its first child; Left mirrors this by
      // closing, then going to the parent.
      if (fSelected != nullptr && fSelected->HasChildren()) {
        if (!fSelected->Expanded())
          fSelected->SetExpanded(true);
        else
          SetSelected(fSelected->GetFirstChild());
      }
      break;
    case VK_LEFT:
      if (fSelected != nullptr) {
        if (fSelected->Expanded())
          fSelected->SetExpanded(false);
        else if (fSelected->Parent() != nullptr)
          SetSelected(fSelected->Parent());
      }
      break;
    default: return;
  }
  Key = 0;
}

}  // namespace plat
