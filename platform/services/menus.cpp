/*
 * Builds Qt menus from trees of TMenuItem and routes key presses to the items' shortcuts. Edits to
 * an item climb to the root, whose menu raises OnChange; a main menu also schedules a rebuild of
 * its bar, while a pop-up is filled afresh at each opening. Choices come back through RunItem,
 * keys through the application-wide ShortcutFilter and IsShortCut, and both end in Click. Qt
 * callbacks can arrive after the object they refer to has gone, so the sets of live items, menus
 * and bands are consulted before such a pointer is used.
 */
#include "platform/services/menus.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "platform/services/stdctrls.h"
#include "platform/windowing/controlsupport.h"
#include "platform/windowing/qtkeys.h"
#include "platform/windowing/qtwindows.h"

namespace plat {

namespace {

constexpr const char* MenuIndexError = "Menu index out of range";
constexpr const char* MenuReinsertedError = "Menu inserted twice";

// Items alive now: a Qt action only calls an item that still exists.
std::unordered_set<const TMenuItem*>& LiveItems() {
  // Allocated once and never deleted, so items destroyed during program exit can still take
  // themselves out of it.
  static auto* s = new std::unordered_set<const TMenuItem*>();
  return *s;
}

std::unordered_set<const TMenu*>& LiveMenus() {
  static auto* s = new std::unordered_set<const TMenu*>();
  return *s;
}

void InstallPopupHook();

// The picture of an item as a Qt icon (transparent pixels kept clear).
QIcon IconOf(TCustomImageList* Images, int32_t Index) {
  // An empty icon stands for no picture: no list, the default index -1, or an index past the end
  // of the list.
  if (Images == nullptr || Index < 0 || Index >= Images->Count()) return {};
  TBitmap b;
  if (!Images->GetBitmap(Index, &b)) return {};
  QImage img(b.Width(), b.Height(), QImage::Format_ARGB32);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Each source pixel is four bytes in the order blue, green, red, unused, so pixel 3 reads red
    // from byte 14, green from 13 and blue from 12. GetBitmap paints transparent pixels in a
    // background colour, so the alpha has to come from PixelOpaque.
    for (int32_t x = 0; x < b.Width(); ++x)
      out[x] =
          Images->PixelOpaque(Index, x, y) ? qRgba(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], 255) : qRgba(0, 0, 0, 0);
  }
  return QIcon(QPixmap::fromImage(img));
}

// Item may already be freed when Qt reports the choice, so it is looked up by address before
// anything is read through it. Enabled state is tested now, over the whole parent chain, because
// it may have changed since the Qt menu was filled.
void RunItem(TMenuItem* Item) {
  if (!LiveItems().count(Item)) return;
  GuardedCall(Item, [Item] {
    if (Item->EnabledInTree()) Item->Click();
  });
}

// Fills a Qt menu with the sub-items of Parent.
void FillMenu(QMenu* Menu, TMenuItem* Parent, TCustomImageList* Images) {
  for (int32_t i = 0; i < Parent->Count(); ++i) {
    TMenuItem* it = Parent->Items(i);
    if (!it->Visible()) continue;
    if (it->IsLine()) {
      Menu->addSeparator();
      continue;
    }
    // Qt shows the text after a tab in the shortcut column. No shortcut is set on the QAction
    // itself: ShortcutFilter handles the key, so one press does not run the item twice.
    QString text = QString::fromStdString(it->Caption());
    if (it->ShortCut() != 0) text += QLatin1Char('\t') + QString::fromStdString(ShortCutToText(it->ShortCut()));
    // An item with sub-items becomes a submenu and gets no triggered connection, so choosing it
    // with the mouse opens it and does not run its Click.
    if (it->Count() > 0) {
      QMenu* sub = Menu->addMenu(IconOf(Images, it->ImageIndex()), text);
      sub->setEnabled(it->Enabled());
      FillMenu(sub, it, Images);
      continue;
    }
    QAction* a = Menu->addAction(IconOf(Images, it->ImageIndex()), text);
    a->setEnabled(it->Enabled());
    // An action has to be checkable before setChecked has any effect, hence the order. setChecked
    // does not emit triggered, so filling the menu runs no item.
    a->setCheckable(it->Checked() || it->RadioItem() || it->AutoCheck());
    a->setChecked(it->Checked());
    if (it->Default()) {
      QFont f = a->font();
      f.setBold(true);
      a->setFont(f);
    }
    QObject::connect(a, &QAction::triggered, Menu, [it] { RunItem(it); });
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) { LiveItems().insert(this); }

// The item first leaves its parent, so the parent's list never holds a freed pointer. Each child
// is then popped and its fParent cleared before the delete; otherwise the child's own destructor
// would call Remove on this half-destroyed item.
TMenuItem::~TMenuItem() {
  Destroying();
  LiveItems().erase(this);
  if (fParent != nullptr) fParent->Remove(this);
  while (!fItems.empty()) {
    TMenuItem* c = fItems.back();
    fItems.pop_back();
    c->fParent = nullptr;
    delete c;
  }
}

void TMenuItem::MenuChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  if (TMenu* m = GetParentMenu()) m->MenuChanged();
}

// Only the root item has fMenu set, so the walk goes to the top first. A subtree not inserted in
// any menu gives nullptr, and its changes then notify nobody.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* r = this;
  while (r->fParent != nullptr) r = r->fParent;
  return r->fMenu;
}

bool TMenuItem::EnabledInTree() const {
  for (const TMenuItem* p = this; p != nullptr; p = p->fParent)
    if (!p->fEnabled) return false;
  return true;
}

void TMenuItem::SetCaption(const std::string& v) {
  if (v == fCaption) return;
  fCaption = v;
  MenuChanged();
}

void TMenuItem::SetShortCut(TShortCut v) {
  if (v == fShortCut) return;
  fShortCut = v;
  MenuChanged();
}

void TMenuItem::SetChecked(bool v) {
  if (v == fChecked) return;
  fChecked = v;
  // Siblings are cleared through the field and not through SetChecked, so the whole switch ends in
  // one MenuChanged. Unchecking a radio item touches no sibling, which can leave a group with
  // nothing checked.
  if (v && fRadioItem && fParent != nullptr)
    for (TMenuItem* s : fParent->fItems)
      if (s != this && s->fRadioItem && s->fGroupIndex == fGroupIndex) s->fChecked = false;
  MenuChanged();
}

void TMenuItem::SetRadioItem(bool v) {
  if (v == fRadioItem) return;
  fRadioItem = v;
  // The mark is dropped first because SetChecked returns early when the value is unchanged; going
  // from false to true makes it clear the other radio items of the group.
  if (v && fChecked) {
    fChecked = false;
    SetChecked(true);
  }
  MenuChanged();
}

void TMenuItem::SetGroupIndex(uint8_t v) {
  fGroupIndex = v;
  MenuChanged();
}

void TMenuItem::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  MenuChanged();
}

void TMenuItem::SetVisible(bool v) {
  if (v == fVisible) return;
  fVisible = v;
  MenuChanged();
}

void TMenuItem::SetDefault(bool v) {
  fDefault = v;
  MenuChanged();
}

void TMenuItem::SetImageIndex(int32_t v) {
  if (v == fImageIndex) return;
  fImageIndex = v;
  MenuChanged();
}

TMenuItem* TMenuItem::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EMenuError(MenuIndexError);
  return fItems[static_cast<size_t>(Index)];
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int32_t Index, TMenuItem* Item) {
  if (Item == nullptr) return;
  // All checks come before the first change, so a throw leaves both items as they were. The walk
  // up the parents refuses an ancestor of this item, which would otherwise close the tree into a
  // loop and make the recursive walks endless.
  if (Item->fParent != nullptr || Item == this) throw EMenuError(MenuReinsertedError);
  for (const TMenuItem* p = this; p != nullptr; p = p->fParent)
    if (p == Item) throw EMenuError(MenuReinsertedError);
  // Index equal to Count() is allowed and appends, which is what Add relies on.
  if (Index < 0 || Index > Count()) throw EMenuError(MenuIndexError);
  fItems.insert(fItems.begin() + Index, Item);
  Item->fParent = this;
  // A checked radio item wins over those already here: inserting checked B into a group where A is
  // checked leaves only B checked. Clearing the field first gets past the early return in
  // SetChecked, and fParent must already be set for the siblings to be found.
  if (Item->fChecked && Item->fRadioItem) {
    Item->fChecked = false;
    Item->SetChecked(true);
  }
  MenuChanged();
}

// Items does the range check and throws before the list is touched. The notification is sent from
// this item, since the removed one no longer has a path to the menu.
void TMenuItem::Delete(int32_t Index) {
  TMenuItem* it = Items(Index);
  fItems.erase(fItems.begin() + Index);
  it->fParent = nullptr;
  MenuChanged();
}

void TMenuItem::Remove(TMenuItem* Item) {
  const int32_t i = IndexOf(Item);
  if (i < 0) throw EMenuError(MenuIndexError);
  Delete(i);
}

// Each deleted item removes itself from fItems through its parent link in the destructor, and that
// is what ends the loop.
void TMenuItem::Clear() {
  while (!fItems.empty()) delete fItems.back();
}

int32_t TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

// Looks at direct sub-items only and returns the first match, ignoring letter case. The casts to
// unsigned char are needed because tolower is undefined for negative char values.
TMenuItem* TMenuItem::Find(const std::string& ACaption) const {
  const std::string want = StripHotkey(ACaption);
  for (TMenuItem* i : fItems) {
    const std::string have = StripHotkey(i->fCaption);
    if (have.size() == want.size() && std::equal(have.begin(), have.end(), want.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return i;
  }
  return nullptr;
}

// Tests only this item's own flag; RunItem and IsShortCut have already ruled out disabled parents.
// The check mark changes before OnClick, so the handler sees the new state. With AutoCheck a plain
// item flips at each click, while a radio item stays checked when clicked again.
void TMenuItem::Click() {
  if (!fEnabled) return;
  if (fAutoCheck) SetChecked(fRadioItem ? true : !fChecked);
  if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------------------
// TMenu

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner) {
  // The root is owned by this menu and is the one item with fMenu set, which is how every item
  // below it finds the menu.
  fItems = new TMenuItem(this);
  fItems->fMenu = this;
  LiveMenus().insert(this);
  EnsureKeyRouting();
}

TMenu::~TMenu() {
  Destroying();
  LiveMenus().erase(this);
  // The root item is freed after this object: it must not call back.
  if (fItems != nullptr) fItems->fMenu = nullptr;
}

void TMenu::SetImages(TCustomImageList* v) {
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  if (v != nullptr) FreeNotification(v);
  MenuChanged();
}

// Drops pointers to components that are being freed. fItems can therefore become nullptr, which is
// why users of the root test for it.
void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
  if (Operation == opRemove && AComponent == fItems) fItems = nullptr;
}

void TMenu::MenuChanged() {
  if (ComponentState().Contains(csDestroying)) return;
  if (OnChange) OnChange(this);
}

namespace {
// Depth-first in menu order, an item before its own sub-items, so the first of several items with
// the same key wins. With EnabledOnly a disabled item is skipped together with everything below
// it. Visibility plays no part.
TMenuItem* FindIn(TMenuItem* Root, TShortCut Key, bool EnabledOnly) {
  if (Root == nullptr) return nullptr;
  for (int32_t i = 0; i < Root->Count(); ++i) {
    TMenuItem* it = Root->Items(i);
    if (EnabledOnly && !it->Enabled()) continue;
    if (it->ShortCut() == Key && !it->IsLine()) return it;
    if (TMenuItem* r = FindIn(it, Key, EnabledOnly)) return r;
  }
  return nullptr;
}
}  // namespace

// Key 0 means no shortcut; without the test it would match the first item that has none.
TMenuItem* TMenu::FindItem(TShortCut Key) const { return Key == 0 ? nullptr : FindIn(fItems, Key, false); }

bool TMenu::IsShortCut(TShortCut Key) {
  if (Key == 0) return false;
  // Items under a disabled parent are out of reach, as the user sees them.
  TMenuItem* it = FindIn(fItems, Key, true);
  if (it == nullptr) return false;
  it->Click();
  return true;
}

// ---------------------------------------------------------------------------
// The menu bar band of a form

static std::unordered_set<const MenuBarBand*>& LiveBands() {
  static auto* s = new std::unordered_set<const MenuBarBand*>();
  return *s;
}

// The strip at the top of a form that hosts the QMenuBar. The bar is created on the first Rebuild
// that finds a window, and is a child of that window's widget; should the widget go, the QPointer
// turns null and the next Rebuild makes a new bar.
struct MenuBarBand : public TCustomControl {
  MenuBarBand(TComponent* AOwner, TMainMenu* Menu) : TCustomControl(AOwner), fMenu(Menu) {
    SetControlStyle({csOpaque});
    fColor = clBtnFace;
    LiveBands().insert(this);
  }
  ~MenuBarBand() override { LiveBands().erase(this); }
  void Rebuild() {
    // Cleared before the early returns, so a rebuild that finds no window does not block later
    // requests.
    fPending = false;
    if (!HandleAllocated()) return;
    QWidget* host = ExistingWidgetOf(this);
    if (host == nullptr) return;
    if (!fBar) {
      fBar = new QMenuBar(host);
      // Keeps the bar inside the band on platforms that would otherwise move it to a menu bar of
      // their own.
      fBar->setNativeMenuBar(false);
    }
    fBar->clear();
    TMenuItem* root = fMenu->Items();
    if (root == nullptr) return;
    for (int32_t i = 0; i < root->Count(); ++i) {
      TMenuItem* it = root->Items(i);
      if (!it->Visible() || it->IsLine()) continue;
      if (it->Count() > 0) {
        QMenu* sub = fBar->addMenu(QString::fromStdString(it->Caption()));
        sub->setEnabled(it->Enabled());
        FillMenu(sub, it, fMenu->Images());
      } else {
        QAction* a = fBar->addAction(QString::fromStdString(it->Caption()));
        a->setEnabled(it->Enabled());
        QObject::connect(a, &QAction::triggered, fBar, [it] { RunItem(it); });
      }
    }
    fBar->setGeometry(0, 0, ClientWidth(), ClientHeight());
    fBar->show();
  }
  // Gathers a burst of changes into one rebuild on a later turn of the event loop: adding ten
  // items schedules one Rebuild, not ten. The delay also means that an item which changes its own
  // check mark when clicked does not have the bar cleared at that very moment.
  void ScheduleRebuild() {
    if (fPending) return;
    fPending = true;
    QPointer<QObject> guard = HandleAllocated() ? static_cast<QObject*>(ExistingWidgetOf(this)) : nullptr;
    // Without a window there is nothing to fill yet; CreateWnd calls Rebuild once the window
    // exists.
    if (!guard) {
      fPending = false;
      return;
    }
    // The window may outlive the band for a moment: ask first.
    QTimer::singleShot(0, guard.data(), [this] {
      if (LiveBands().count(this)) Rebuild();
    });
  }

 protected:
  void CreateWnd() override {
    TCustomControl::CreateWnd();
    Rebuild();
  }
  void WMSize(TMessage& M) override {
    TCustomControl::WMSize(M);
    if (fBar) fBar->setGeometry(0, 0, ClientWidth(), ClientHeight());
  }

 private:
  // Stays valid because a main menu detaches from its form in its destructor, and detaching
  // deletes this band.
  TMainMenu* fMenu;
  QPointer<QMenuBar> fBar;
  bool fPending = false;
};

namespace {
constexpr int32_t kBarHeight = 21;
}

TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}

// Detaching has to happen here and not in ~TMenu: SetFormMenu finds the old menu through FormMenu,
// which needs this object still listed in LiveMenus and still a TMainMenu to dynamic_cast.
TMainMenu::~TMainMenu() {
  Destroying();
  if (fForm != nullptr) SetFormMenu(fForm, nullptr);
}

int32_t TMainMenu::BarHeight() const { return fBand != nullptr ? fBand->Height() : 0; }

void TMainMenu::MenuChanged() {
  TMenu::MenuChanged();
  if (fBand != nullptr) static_cast<MenuBarBand*>(fBand)->ScheduleRebuild();
}

// The form or the band may be freed first. Forgetting the pointers keeps the destructor and
// MenuChanged from reaching freed objects.
void TMainMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == fBand) fBand = nullptr;
  if (AComponent == fForm) {
    fForm = nullptr;
    fBand = nullptr;  // freed with the form
  }
}

void SetFormMenu(TCustomForm* Form, TMainMenu* Menu) {
  if (Form == nullptr) return;
  // Takes the previous menu off. Its pointers and notifications are cleared before the band is
  // deleted, and the band's height is read while it still exists. The form gives back the height
  // it gained: 300 grew to 321 with the band, and 321 - 21 is 300 again.
  if (TMainMenu* old = FormMenu(Form); old != nullptr && old != Menu) {
    TControl* band = old->fBand;
    old->fBand = nullptr;
    old->fForm = nullptr;
    old->RemoveFreeNotification(Form);
    if (band != nullptr) {
      const int32_t h = band->Height();
      old->RemoveFreeNotification(band);
      delete band;
      Form->SetHeight(Form->Height() - h);
    }
  }
  // Attaching the same menu to the same form again changes nothing, so the form does not grow
  // twice.
  if (Menu == nullptr || Menu->fForm == Form) return;
  // A menu serves one form at a time, so it leaves the other form first, which shrinks back.
  if (Menu->fForm != nullptr) SetFormMenu(Menu->fForm, nullptr);
  Menu->fForm = Form;
  Menu->FreeNotification(Form);
  auto* band = new MenuBarBand(Form, Menu);
  Menu->fBand = band;
  Menu->FreeNotification(band);
  band->SetHeight(kBarHeight);
  band->SetAlign(alTop);
  band->SetParent(Form);
  band->SendToBack();
  Form->SetHeight(Form->Height() + kBarHeight);
  // Covers a band whose window already exists at this point; if there is none yet, the call does
  // nothing.
  band->ScheduleRebuild();
}

// The link is kept in the menu and not in the form, so the live menus are searched for one naming
// this form. SetFormMenu removes the old menu before adding another, so at most one matches.
TMainMenu* FormMenu(const TCustomForm* Form) {
  if (Form == nullptr) return nullptr;
  for (const TMenu* m : LiveMenus())
    if (auto* mm = dynamic_cast<const TMainMenu*>(m); mm != nullptr && mm->Form() == Form)
      return const_cast<TMainMenu*>(mm);
  return nullptr;
}

// ---------------------------------------------------------------------------
// TPopupMenu

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) { InstallPopupHook(); }

TPopupMenu::~TPopupMenu() {
  Destroying();
  CloseMenu();
}

void TPopupMenu::SetPopupComponent(TComponent* v) {
  if (fPopupComponent != nullptr) RemoveFreeNotification(fPopupComponent);
  fPopupComponent = v;
  if (v != nullptr) FreeNotification(v);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fPopupComponent) fPopupComponent = nullptr;
}

bool TPopupMenu::IsOpen() const {
  auto* m = static_cast<QMenu*>(fOpenMenu);
  return m != nullptr && m->isVisible();
}

// The pointer is cleared first, so IsOpen is already false while close runs. deleteLater also
// frees a menu that was hidden without a close; asking twice, here and through WA_DeleteOnClose,
// still deletes it once, and the delay lets this be called from the menu's own signals.
void TPopupMenu::CloseMenu() {
  if (auto* m = static_cast<QMenu*>(fOpenMenu)) {
    fOpenMenu = nullptr;
    m->close();
    m->deleteLater();
  }
}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  CloseMenu();
  // Runs before the Qt menu is filled, so items the handler adds, hides or checks show up in this
  // opening.
  if (OnPopup) OnPopup(this);
  if (Items() == nullptr) return;
  auto* m = new QMenu();
  m->setAttribute(Qt::WA_DeleteOnClose);
  FillMenu(m, Items(), Images());
  fOpenMenu = m;
  // The old QMenu is deleted late, possibly after Popup has opened a new one. Comparing with m
  // keeps that late signal from clearing the pointer to the newer menu, and the LiveMenus test
  // comes first in case this object has gone.
  QObject::connect(m, &QObject::destroyed, m, [this, m] {
    if (LiveMenus().count(this) && fOpenMenu == m) fOpenMenu = nullptr;
  });
  QPoint at(X, Y);
  // The width is known only once the menu is filled. With X = 500 and a width of 120, paRight
  // starts at 380, so that X is the right edge, and paCenter starts at 440.
  const int w = m->sizeHint().width();
  if (fAlignment == paRight) at.rx() -= w;
  if (fAlignment == paCenter) at.rx() -= w / 2;
  m->popup(at);
}

// ---------------------------------------------------------------------------
// Shortcut routing and the pop-up hook

namespace {

// Keys a text field keeps for itself.
bool IsEditingKey(uint16_t VK, TShiftState S) {
  const bool ctrl = S.Contains(ssCtrl), alt = S.Contains(ssAlt);
  if (alt) return false;
  switch (VK) {
    case VK_BACK:
    case VK_DELETE:
    case VK_INSERT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END: return true;
    default: break;
  }
  // Without Ctrl, anything that types a character stays with the field, from space (0x20) to Z
  // (0x5A), plus the number pad and punctuation keys. F3, Enter and Esc fall outside these ranges
  // and can still be shortcuts.
  if (!ctrl)
    return (VK >= 0x20 && VK <= 0x5A) || (VK >= VK_NUMPAD0 && VK <= VK_DIVIDE) || (VK >= VK_OEM_1 && VK <= VK_OEM_7);
  // With Ctrl only these six letters stay, so Ctrl+S typed in a text field still reaches the
  // menus.
  return VK == 'A' || VK == 'C' || VK == 'V' || VK == 'X' || VK == 'Z' || VK == 'Y';
}

// Installed on the application object, so it sees a key press before the widget does. Returning
// true swallows the key; false lets it go on as usual.
class ShortcutFilter : public QObject {
 public:
  bool eventFilter(QObject* Obj, QEvent* E) override {
    if (E->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(Obj);
    if (w == nullptr) return false;
    // The control the key is for: the widget's own or that of a parent in
    // the same window. The walk stops at the window's edge: a dialog of
    // another kind (the file dialogs, message boxes) has the main window as
    // its parent, and its keys are its own, never the main menu's shortcuts.
    QWidget* win = nullptr;
    for (QWidget* p = w; p != nullptr && win == nullptr; p = p->isWindow() ? nullptr : p->parentWidget())
      if (IsControlWindow(p)) win = p;
    TWinControl* const winControl = win != nullptr ? ControlOfWidget(win) : nullptr;
    if (winControl == nullptr) return false;
    // While a modal window is open it takes every key: no shortcut of a
    // window behind it runs.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && win->window() != modal) return false;
    // Only the widget the key is meant for (not its parents on the way up).
    if (w != QApplication::focusWidget() && w != win && !IsControlWindow(w) && qobject_cast<QLineEdit*>(w) == nullptr &&
        qobject_cast<QPlainTextEdit*>(w) == nullptr)
      return false;
    auto* k = static_cast<QKeyEvent*>(E);
    const uint16_t vk = QtKeyToVK(k->key(), k->modifiers(), k->nativeVirtualKey());
    // Unknown keys and Shift, Ctrl or Alt pressed alone are never shortcuts by themselves.
    if (vk == 0 || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return false;
    const TShiftState s = QtShiftState(k->modifiers());
    const bool textField = qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QPlainTextEdit*>(w) != nullptr;
    if (textField && IsEditingKey(vk, s)) return false;
    const TShortCut sc = ShortCut(vk, s);
    TWinControl* top = winControl;
    while (top->Parent() != nullptr) top = top->Parent();
    TWinControl* focused = FindFocusedControl();
    // The search starts at the focused control only if it lies in this window's tree; otherwise it
    // starts at the window's own control.
    TControl* target = (focused != nullptr && top->ContainsControl(focused)) ? focused : winControl;
    bool handled = false;
    GuardedCall(target, [&] {
      // Goes from the target up to its outermost parent, so the pop-up menu nearest to the focus
      // takes the key first.
      for (TControl* c = target; c != nullptr && !handled; c = c->Parent())
        if (auto* pm = dynamic_cast<TPopupMenu*>(c->PopupMenu()); pm != nullptr && LiveMenus().count(pm))
          handled = pm->IsShortCut(sc);
      if (handled) return;
      TCustomForm* form = GetParentForm(target);
      if (form == nullptr) form = dynamic_cast<TCustomForm*>(top);
      // Asked only when no pop-up menu took the key; a null form simply has no menu. In the
      // accelerator step that follows, letters are passed in lower case: R is 82, and 82 + 32 is
      // 114, 'r'. Digits go unchanged.
      if (TMainMenu* mm = FormMenu(form)) handled = mm->IsShortCut(sc);
      // Alt with a letter or digit is an accelerator of the form's controls
      // (a button's "&Retry").
      if (!handled && form != nullptr && s == TShiftState{ssAlt} &&
          ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        handled = form->Perform(CM_DIALOGCHAR, static_cast<WPARAM>(vk >= 'A' ? vk + 32 : vk), 0) != 0;
    });
    return handled;
  }
};

}  // namespace

// Called by every TMenu constructor, but installs one filter. Before the application object exists
// it returns without setting the flag, so a menu created later tries again.
void EnsureKeyRouting() {
  static bool installed = false;
  if (installed || QCoreApplication::instance() == nullptr) return;
  installed = true;
  auto* filter = new ShortcutFilter();
  filter->setParent(QCoreApplication::instance());  // freed with the application
  QCoreApplication::instance()->installEventFilter(filter);
}

namespace {

void InstallPopupHook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetPopupMenuHook([](TComponent* Menu, TControl* Control, const TPoint& ScreenPos) {
    auto* pm = dynamic_cast<TPopupMenu*>(Menu);
    if (pm == nullptr || !pm->AutoPopup()) return;
    // Set before Popup, so that an OnPopup handler can already ask which control was clicked.
    pm->SetPopupComponent(Control);
    pm->Popup(ScreenPos.X, ScreenPos.Y);
  });
}

// ---------------------------------------------------------------------------
// Shortcut text

struct KeyName {
  uint16_t VK;
  const char* Name;
};
// Holds only the names KeyText cannot compute. TextToShortCut reads them back through KeyText, so
// an entry added here works in both directions.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},      {VK_TAB, "Tab"},     {VK_ESCAPE, "Esc"},     {VK_RETURN, "Enter"},  {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"},     {VK_NEXT, "PgDn"},   {VK_END, "End"},        {VK_HOME, "Home"},     {VK_LEFT, "Left"},
    {VK_UP, "Up"},          {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},      {VK_INSERT, "Ins"},    {VK_DELETE, "Del"},
    {VK_MULTIPLY, "Num *"}, {VK_ADD, "Num +"},   {VK_SUBTRACT, "Num -"}, {VK_DECIMAL, "Num ."}, {VK_DIVIDE, "Num /"},
};

// Virtual key codes of digits and capital letters equal their ASCII codes, so they convert
// directly; VK_F5 gives "F5" and VK_NUMPAD7 "Num 7". An empty result means the key has no name.
std::string KeyText(uint16_t VK) {
  if ((VK >= '0' && VK <= '9') || (VK >= 'A' && VK <= 'Z')) return std::string(1, static_cast<char>(VK));
  if (VK >= VK_F1 && VK <= VK_F24) return "F" + std::to_string(VK - VK_F1 + 1);
  if (VK >= VK_NUMPAD0 && VK <= VK_NUMPAD9) return "Num " + std::to_string(VK - VK_NUMPAD0);
  for (const KeyName& k : kKeyNames)
    if (k.VK == VK) return k.Name;
  return {};
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The low byte is the key and the modifiers are separate bits above it. A key without a name gives
// an empty text even when modifiers are set.
std::string ShortCutToText(TShortCut SC) {
  const std::string key = KeyText(static_cast<uint16_t>(SC & 0xFF));
  if (key.empty()) return {};
  std::string r;
  if (SC & scShift) r += "Shift+";
  if (SC & scCtrl) r += "Ctrl+";
  if (SC & scAlt) r += "Alt+";
  return r + key;
}

TShortCut TextToShortCut(const std::string& Text) {
  TShortCut mods = 0;
  std::string rest = Text;
  // Strips modifier prefixes until a pass finds none, so their order is free: "ctrl+shift+del"
  // loses "ctrl+" in the first pass and "shift+" in the second, leaving "del". A prefix must be
  // followed by something, so "Ctrl+" alone is kept as the key name, matches nothing and gives 0.
  for (;;) {
    bool found = false;
    for (const auto& [name, bit] :
         {std::pair<const char*, TShortCut>{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}}) {
      const std::string n = name;
      if (rest.size() > n.size() && SameText(rest.substr(0, n.size()), n)) {
        mods |= bit;
        rest = rest.substr(n.size());
        found = true;
      }
    }
    if (!found) break;
  }
  // Compares the rest with the name of each key code in turn, which keeps this the inverse of
  // ShortCutToText. Matching the whole remainder lets "Ctrl+Num +" work although the key name
  // itself contains a plus.
  for (uint16_t vk = 1; vk < 0xFF; ++vk) {
    const std::string k = KeyText(vk);
    if (!k.empty() && SameText(k, rest)) return static_cast<TShortCut>(mods | vk);
  }
  return 0;
}

}  // namespace plat
