// Menus: TMenuItem trees, the main menu of a form and pop-up menus, with
// "&" accelerators in captions, shortcuts, separators ("-"), check marks,
// radio items and pictures from an image list.
//
// The main menu shows as a menu bar across the top of its form (a band
// aligned alTop inside the client area; attaching it makes the form taller
// by the band so the other controls keep their room). A pop-up menu opens
// without blocking (Popup returns at once; the chosen item's Click runs from
// the loop).
//
// Shortcuts: a key pressed in a window is offered, before the focused
// control sees it, to the pop-up menus of the focused control and its
// parents, then to the main menu of its form. The first enabled item with
// that shortcut, whose parent items are all enabled, is clicked and the key
// goes no further. Alt with a letter or digit that no menu takes goes to the
// form's controls as an accelerator (CM_DIALOGCHAR: a button's "&Retry").
// Editing keys typed into a text field (Ctrl+C, Del ...) stay with the field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/object.h"
#include "platform/services/imglist.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/keys.h"

namespace plat {

class TMenu;

class EMenuError : public Exception {
 public:
  using Exception::Exception;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  // Frees the sub-items too, and leaves its parent item.
  ~TMenuItem() override;

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v);
  TShortCut ShortCut() const { return fShortCut; }
  void SetShortCut(TShortCut v);
  bool Checked() const { return fChecked; }
  // Checking a radio item unchecks the radio items of the same GroupIndex
  // under the same parent.
  void SetChecked(bool v);
  bool RadioItem() const { return fRadioItem; }
  void SetRadioItem(bool v);
  uint8_t GroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(uint8_t v);
  // Click toggles Checked first (radio items: checks).
  bool AutoCheck() const { return fAutoCheck; }
  void SetAutoCheck(bool v) { fAutoCheck = v; }
  // A disabled item with sub-items disables its whole submenu.
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v);
  bool Visible() const { return fVisible; }
  void SetVisible(bool v);
  bool Default() const { return fDefault; }
  void SetDefault(bool v);
  // Index into the menu's image list (-1 = none).
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& v) { fHint = v; }

  // ---- Sub-items
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // Raises EMenuError "Menu index out of range" for a bad index.
  TMenuItem* Items(int32_t Index) const;
  // Adding an item that already has a parent raises EMenuError
  // "Menu inserted twice".
  void Add(TMenuItem* Item);
  void Insert(int32_t Index, TMenuItem* Item);
  // Delete takes the item out (without freeing it); Remove the same by item.
  void Delete(int32_t Index);
  void Remove(TMenuItem* Item);
  // Frees every sub-item.
  void Clear();
  int32_t IndexOf(const TMenuItem* Item) const;
  // The sub-item with this caption (accelerator marks ignored), or nullptr.
  TMenuItem* Find(const std::string& ACaption) const;
  TMenuItem* Parent() const { return fParent; }
  int32_t MenuIndex() const { return fParent != nullptr ? fParent->IndexOf(this) : -1; }
  // The menu whose tree holds this item, or nullptr.
  TMenu* GetParentMenu() const;
  // A separator: the caption "-".
  bool IsLine() const { return fCaption == "-"; }
  // Whether this item and every parent item are enabled.
  bool EnabledInTree() const;

  // Runs the item as the user would: nothing when disabled; AutoCheck
  // toggles; then OnClick.
  virtual void Click();

  TNotifyEvent OnClick;

 protected:
  // Tells the menu that its look changed.
  void MenuChanged();

 private:
  friend class TMenu;
  std::string fCaption;
  TShortCut fShortCut = 0;
  bool fChecked = false;
  bool fRadioItem = false;
  uint8_t fGroupIndex = 0;
  bool fAutoCheck = false;
  bool fEnabled = true;
  bool fVisible = true;
  bool fDefault = false;
  int32_t fImageIndex = -1;
  std::string fHint;
  std::vector<TMenuItem*> fItems;
  TMenuItem* fParent = nullptr;
  TMenu* fMenu = nullptr;  // set on the root item only
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* AOwner);
  ~TMenu() override;

  // The root item; its sub-items are the menu's entries.
  TMenuItem* Items() const { return fItems; }
  TCustomImageList* Images() const { return fImages; }
  void SetImages(TCustomImageList* v);
  // Clicks the item with this shortcut (see the header notes); true when one
  // was clicked.
  bool IsShortCut(TShortCut Key);
  // The item with this shortcut anywhere in the tree, or nullptr.
  TMenuItem* FindItem(TShortCut Key) const;

  TNotifyEvent OnChange;

 protected:
  friend class TMenuItem;
  virtual void MenuChanged();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TMenuItem* fItems;
  TCustomImageList* fImages = nullptr;
};

struct MenuBarBand;

class TMainMenu : public TMenu {
 public:
  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;
  // The form showing this menu (see SetFormMenu).
  TCustomForm* Form() const { return fForm; }
  // The height of the menu bar band (0 while not attached).
  int32_t BarHeight() const;

 protected:
  void MenuChanged() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend void SetFormMenu(TCustomForm* Form, TMainMenu* Menu);
  TCustomForm* fForm = nullptr;
  TControl* fBand = nullptr;
};

// Makes Menu the main menu of Form (nullptr takes it away).
void SetFormMenu(TCustomForm* Form, TMainMenu* Menu);
// The main menu of Form, or nullptr.
TMainMenu* FormMenu(const TCustomForm* Form);

enum TPopupAlignment : uint8_t { paLeft, paRight, paCenter };

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  // Shows the menu at a screen point; OnPopup runs first.
  virtual void Popup(int32_t X, int32_t Y);
  // Closes the menu if it is open.
  void CloseMenu();
  bool IsOpen() const;
  // Open on a right click of a control that names this menu.
  bool AutoPopup() const { return fAutoPopup; }
  void SetAutoPopup(bool v) { fAutoPopup = v; }
  TPopupAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TPopupAlignment v) { fAlignment = v; }
  // The control the menu was last opened for.
  TComponent* PopupComponent() const { return fPopupComponent; }
  void SetPopupComponent(TComponent* v);

  TNotifyEvent OnPopup;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool fAutoPopup = true;
  TPopupAlignment fAlignment = paLeft;
  TComponent* fPopupComponent = nullptr;
  void* fOpenMenu = nullptr;  // the QMenu while open
};

// Shortcut text, as menus show it: "Ctrl+S", "Shift+Del", "F3". Modifiers
// in the order Shift, Ctrl, Alt. 0 gives "".
std::string ShortCutToText(TShortCut ShortCut);
// The reverse; unknown text gives 0. Modifier names and key names are
// case-insensitive.
TShortCut TextToShortCut(const std::string& Text);

}  // namespace plat
