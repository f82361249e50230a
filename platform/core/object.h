// The root of the platform's object model: TObject, TPersistent (Assign) and
// TComponent (owner tree, names, tags, free notification, component state).
//
// Ownership: a component created with an owner is freed by that owner; one
// created without an owner belongs to whoever created it (hold it in a
// std::unique_ptr). Deleting an owned component directly is allowed: it leaves
// its owner's list first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/set.h"

namespace plat {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The class name without namespace, as the platform reports it ("TBitmap").
  std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
 public:
  // Copies Source into this object. The default asks Source to assign itself
  // to this (AssignTo); with neither side knowing the other it raises
  // EConvertError "Cannot assign a <source> to a <target>".
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
};

enum TComponentStateItem : uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateItem, 16>;

enum TOperation : uint8_t { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;

  TComponent* Owner() const { return fOwner; }
  int ComponentCount() const { return static_cast<int>(fComponents.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // Finds an owned component by name (case-insensitive), or nullptr.
  TComponent* FindComponent(const std::string& AName) const;

  const std::string& Name() const { return fName; }
  virtual void SetName(const std::string& NewName);
  intptr_t Tag() const { return fTag; }
  void SetTag(intptr_t v) { fTag = v; }
  const TComponentState& ComponentState() const { return fComponentState; }

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, newest first.
  void DestroyComponents();

  // Asks to be told (through Notification(this, opRemove)) when AComponent is
  // freed. The link is mutual: whichever goes first tells the other.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);
  // The components linked by FreeNotification (a copy: the caller may change
  // the links while it walks them).
  std::vector<TComponent*> FreeNotifies() const { return fFreeNotifies; }

 protected:
  // Called when a component this one owns or watches is inserted or removed.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Marks the start of destruction; derived destructors may test csDestroying.
  void Destroying() { fComponentState.Include(csDestroying); }
  void SetComponentState(const TComponentState& s) { fComponentState = s; }
  void IncludeState(TComponentStateItem s) { fComponentState.Include(s); }
  void ExcludeState(TComponentStateItem s) { fComponentState.Exclude(s); }

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void NotifyAll(TComponent* AComponent, TOperation Operation);

  TComponent* fOwner = nullptr;
  std::vector<TComponent*> fComponents;
  std::vector<TComponent*> fFreeNotifies;
  std::string fName;
  intptr_t fTag = 0;
  TComponentState fComponentState;
};

// Frees an object and clears the pointer (the platform's FreeAndNil).
template <typename T>
void FreeAndNil(T*& p) {
  T* tmp = p;
  p = nullptr;
  delete tmp;
}

}  // namespace plat
