// Actions: named commands with a caption, enabled state, hint, visibility,
// check mark and picture, shown and run by any number of controls, and the
// action lists that group them and supply their pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/windowing/controls.h"

namespace plat {

class TCustomImageList;
class TCustomActionList;

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* AOwner);
  ~TBasicAction() override;

  // Runs OnExecute for the control that asked (Sender may be nil); false
  // when there is nothing to run.
  virtual bool Execute(TControl* Sender = nullptr);
  TNotifyEvent OnExecute;

  // The controls linked to the action, in the order they were linked.
  const std::vector<TControl*>& Clients() const { return fClients; }

 protected:
  // Tells every linked control that the action changed.
  void Change();

 private:
  friend struct ActionAccess;
  std::vector<TControl*> fClients;
};

class TCustomAction : public TBasicAction {
 public:
  explicit TCustomAction(TComponent* AOwner) : TBasicAction(AOwner) {}
  ~TCustomAction() override;

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v);
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& v);
  bool Visible() const { return fVisible; }
  void SetVisible(bool v);
  bool Checked() const { return fChecked; }
  void SetChecked(bool v);
  // The action's picture in its list's image list; -1 for none.
  int32_t ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int32_t v);

  // The list the action belongs to (not owned), or nil. Setting it moves the
  // action to the end of the new list.
  TCustomActionList* ActionList() const { return fActionList; }
  void SetActionList(TCustomActionList* v);

  // A disabled action runs nothing.
  bool Execute(TControl* Sender = nullptr) override;

 private:
  friend class TCustomActionList;
  // Stores a property and tells the linked controls when it changed.
  template <typename T>
  void Store(T& Field, const T& Value);
  std::string fCaption;
  std::string fHint;
  bool fEnabled = true;
  bool fVisible = true;
  bool fChecked = false;
  int32_t fImageIndex = -1;
  TCustomActionList* fActionList = nullptr;
};

class TAction : public TCustomAction {
 public:
  using TCustomAction::TCustomAction;
};

class TCustomActionList : public TComponent {
 public:
  explicit TCustomActionList(TComponent* AOwner) : TComponent(AOwner) {}
  // The actions stay with their owners; they only leave the list.
  ~TCustomActionList() override;

  // The pictures of the actions (not owned), or nil. A change reaches every
  // control linked to one of the actions.
  TCustomImageList* Images() const { return fImages; }
  void SetImages(TCustomImageList* v);

  int32_t ActionCount() const { return static_cast<int32_t>(fActions.size()); }
  // Action Index; nil outside 0 .. ActionCount - 1.
  TCustomAction* Actions(int32_t Index) const;
  int32_t IndexOf(const TCustomAction* Action) const;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TCustomAction;
  std::vector<TCustomAction*> fActions;
  TCustomImageList* fImages = nullptr;
};

class TActionList : public TCustomActionList {
 public:
  using TCustomActionList::TCustomActionList;
};

}  // namespace plat
