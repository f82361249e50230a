/*
 * Reports runtime class names, passes assignments between objects and maintains the component
 * tree. InsertComponent and RemoveComponent change an owner's list and use NotifyAll to tell the
 * owner and its other children. FreeNotification adds a mutual link outside the tree, stored in
 * both components' lists. Destruction cuts those links first, then frees the children, then leaves
 * the owner.
 */
#include "platform/core/object.h"

#include <cxxabi.h>
#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/core/exceptions.h"

namespace plat {

// Uses the dynamic type, then cuts everything up to the last "::". For "plat::TComponent" rfind
// gives 4 and substr(6) leaves "TComponent".
std::string TObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the mangled name is used instead.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : mangled;
  auto pos = name.rfind("::");
  return pos == std::string::npos ? name : name.substr(pos + 2);
}

// Double dispatch: a class that does not override Assign lets Source try through AssignTo, whose
// base version raises the error.
void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + ClassName());
}

void TPersistent::AssignTo(TPersistent* Dest) {
  std::string src = ClassName();
  throw EConvertError("Cannot assign a " + src + " to a " + (Dest ? Dest->ClassName() : "nil"));
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell every watcher that this component goes away.
  while (!fFreeNotifies.empty()) {
    TComponent* other = fFreeNotifies.back();
    // Popped before the call because Notification edits these lists too; the loop reads back()
    // afresh each time.
    fFreeNotifies.pop_back();
    auto& theirs = other->fFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // Null when the owner's DestroyComponents is deleting this component, since Remove has already
  // cleared it.
  if (fOwner) fOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return fComponents[static_cast<size_t>(index)];
}

// A linear search, giving -1 for a component without an owner.
int TComponent::ComponentIndex() const {
  if (!fOwner) return -1;
  auto& v = fOwner->fComponents;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : fComponents)
    if (strcasecmp(c->fName.c_str(), AName.c_str()) == 0) return c;
  return nullptr;
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == fName) return;
  if (fOwner && !NewName.empty()) {
    TComponent* other = fOwner->FindComponent(NewName);
    // Names are compared without case, so changing "edit1" to "Edit1" finds this component itself
    // and is allowed. Empty names skip the check and may repeat.
    if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
  }
  fName = NewName;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->fOwner == this) return;
  // A component has one owner at a time, so the old one is told and lets go first.
  if (AComponent->fOwner) AComponent->fOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  NotifyAll(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->fOwner != this) return;
  // Sent before Remove, so handlers still see the component in the list with its owner set.
  NotifyAll(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
  fComponents.push_back(AComponent);
  AComponent->fOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  fComponents.erase(std::remove(fComponents.begin(), fComponents.end(), AComponent), fComponents.end());
  AComponent->fOwner = nullptr;
}

void TComponent::NotifyAll(TComponent* AComponent, TOperation Operation) {
  // The owner and every owned component hear of insertions and removals.
  Notification(AComponent, Operation);
  // Walks a copy because a handler may change fComponents.
  std::vector<TComponent*> copy = fComponents;
  for (TComponent* c : copy)
    if (c != AComponent) c->Notification(AComponent, Operation);
}

void TComponent::DestroyComponents() {
  while (!fComponents.empty()) {
    TComponent* c = fComponents.back();
    // Unlinking before delete keeps the child's destructor from calling back into RemoveComponent,
    // and makes the loop advance.
    Remove(c);
    delete c;
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Both lists are checked for duplicates, so repeated requests leave one link on each side.
  if (std::find(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent) == fFreeNotifies.end())
    fFreeNotifies.push_back(AComponent);
  auto& theirs = AComponent->fFreeNotifies;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
  IncludeState(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  fFreeNotifies.erase(std::remove(fFreeNotifies.begin(), fFreeNotifies.end(), AComponent), fFreeNotifies.end());
  auto& theirs = AComponent->fFreeNotifies;
  theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // An override that does not call this base version leaves the link in place.
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
}

}  // namespace plat
