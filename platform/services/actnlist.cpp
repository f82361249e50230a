/*
 * Ties actions to the controls that show and run them and to the lists that group them. The first
 * action constructed installs hooks that route linking, applying and executing to the code here. A
 * setter that really changes a value calls Change, which tells the linked controls. Lists and
 * actions point at each other without owning, so either destructor undoes the membership.
 * Replacing or losing a list's images also reaches the controls, through its actions.
 */
#include "platform/services/actnlist.h"

#include <algorithm>

#include "platform/services/imglist.h"

namespace plat {

// Linking twice keeps one entry and unlinking an absent control does nothing, so Change tells a
// control once.
struct ActionAccess {
  static void Link(TBasicAction* A, TControl* Client, bool Add) {
    auto& c = A->fClients;
    auto it = std::find(c.begin(), c.end(), Client);
    if (Add && it == c.end()) c.push_back(Client);
    if (!Add && it != c.end()) c.erase(it);
  }
};

namespace {

// The platform's handling of a linked action: the control takes what it shows
// of a TCustomAction; with CheckDefaults only where it still has its default.
void ApplyAction(TComponent* Action, TControl* Client, bool CheckDefaults) {
  auto* a = dynamic_cast<TCustomAction*>(Action);
  if (a == nullptr) return;
  // With CheckDefaults a caption the control already has stays, while an empty one is filled.
  // Enabled and Visible count as default when true, so a control already disabled stays disabled.
  if (!CheckDefaults || Client->Caption().empty()) Client->SetCaption(a->Caption());
  if (!CheckDefaults || Client->Enabled()) Client->SetEnabled(a->Enabled());
  if (!CheckDefaults || Client->Hint().empty()) Client->SetHint(a->Hint());
  if (!CheckDefaults || Client->Visible()) Client->SetVisible(a->Visible());
}

void InstallActionHooks() {
  // The static initializer runs once, so later constructors leave the hooks alone.
  static const bool installed = [] {
    TActionLinkHooks h;
    h.Link = [](TComponent* Action, TControl* Client, bool Add) {
      if (auto* a = dynamic_cast<TBasicAction*>(Action)) ActionAccess::Link(a, Client, Add);
    };
    h.Apply = ApplyAction;
    h.Execute = [](TComponent* Action, TControl* Sender) {
      auto* a = dynamic_cast<TBasicAction*>(Action);
      // The virtual call lets TCustomAction refuse while it is disabled.
      return a != nullptr && a->Execute(Sender);
    };
    SetActionLinkHooks(std::move(h));
    return true;
  }();
  (void)installed;
}

}  // namespace

TBasicAction::TBasicAction(TComponent* AOwner) : TComponent(AOwner) { InstallActionHooks(); }

// The linked controls let go of the action through its free notification.
TBasicAction::~TBasicAction() = default;

bool TBasicAction::Execute(TControl* Sender) {
  if (!OnExecute) return false;
  OnExecute(Sender != nullptr ? static_cast<TObject*>(Sender) : this);
  return true;
}

void TBasicAction::Change() {
  // A control's handler may unlink controls; walk a copy and skip the gone.
  const std::vector<TControl*> clients = fClients;
  for (TControl* c : clients)
    if (std::find(fClients.begin(), fClients.end(), c) != fClients.end()) c->ActionChanged();
}

// Leaving the list calls Change, which must happen here, while the caption and other fields still
// exist for the linked controls to read.
TCustomAction::~TCustomAction() { SetActionList(nullptr); }

template <typename T>
void TCustomAction::Store(T& Field, const T& Value) {
  // An equal value ends here, so a control writing back what it was just given starts no new round
  // of notices.
  if (Field == Value) return;
  Field = Value;
  Change();
}

void TCustomAction::SetCaption(const std::string& v) { Store(fCaption, v); }
void TCustomAction::SetEnabled(bool v) { Store(fEnabled, v); }
void TCustomAction::SetHint(const std::string& v) { Store(fHint, v); }
void TCustomAction::SetVisible(bool v) { Store(fVisible, v); }
void TCustomAction::SetChecked(bool v) { Store(fChecked, v); }
void TCustomAction::SetImageIndex(int32_t v) { Store(fImageIndex, v); }

void TCustomAction::SetActionList(TCustomActionList* v) {
  if (v == fActionList) return;
  if (fActionList != nullptr) {
    auto& list = fActionList->fActions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  fActionList = v;
  if (v != nullptr) v->fActions.push_back(this);
  // The picture index refers to the list's images, so controls are told once both lists are up to
  // date.
  Change();
}

bool TCustomAction::Execute(TControl* Sender) { return fEnabled && TBasicAction::Execute(Sender); }

// SetActionList erases the action from fActions, so each pass shortens the vector until it is
// empty.
TCustomActionList::~TCustomActionList() {
  while (!fActions.empty()) fActions.back()->SetActionList(nullptr);
}

void TCustomActionList::SetImages(TCustomImageList* v) {
  if (v == fImages) return;
  if (fImages != nullptr) RemoveFreeNotification(fImages);
  fImages = v;
  // This registration brings the opRemove notice on which Notification clears fImages.
  if (v != nullptr) FreeNotification(v);
  // Change runs control code that may move actions between lists, so the loop walks a copy.
  const std::vector<TCustomAction*> actions = fActions;
  for (TCustomAction* a : actions) a->Change();
}

TCustomAction* TCustomActionList::Actions(int32_t Index) const {
  if (Index < 0 || Index >= ActionCount()) return nullptr;
  return fActions[static_cast<size_t>(Index)];
}

int32_t TCustomActionList::IndexOf(const TCustomAction* Action) const {
  auto it = std::find(fActions.begin(), fActions.end(), Action);
  return it == fActions.end() ? -1 : static_cast<int32_t>(it - fActions.begin());
}

void TCustomActionList::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || fImages == nullptr || AComponent != fImages) return;
  fImages = nullptr;
  const std::vector<TCustomAction*> actions = fActions;
  for (TCustomAction* a : actions) a->Change();
}

}  // namespace plat
