/*
 * Checks component ownership, naming and free notifications, the error from an unsupported Assign,
 * and set arithmetic. The component tests share Probe, which writes the notifications it hears and
 * its own destruction to a log held by the test, so the order of entries shows the order of
 * teardown. The log must be declared before the probes, because their destructors still write to
 * it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/object.h"
#include "platform/core/set.h"

using namespace plat;

namespace {

// Records the notifications it hears and its own destruction.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<std::string>* log, std::string name) : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  // Runs before the TComponent destructor, so Name() still works and this entry precedes any that
  // the base's teardown causes.
  ~Probe() override { log_->push_back("free " + Name()); }

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    log_->push_back(Name() + (op == opInsert ? " +" : " -") + c->Name());
  }

 private:
  std::vector<std::string>* log_;
};

}  // namespace

TEST(Component, OwnerFreesOwnedComponentsNewestFirst) {
  std::vector<std::string> log;
  {
    auto owner = std::make_unique<Probe>(nullptr, &log, "owner");
    new Probe(owner.get(), &log, "a");
    new Probe(owner.get(), &log, "b");
    EXPECT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->FindComponent("B")->Name(), "b");  // names match case-insensitively
    log.clear();
  }
  // The owner's own destructor body runs first; each child then leaves the list.
  ASSERT_EQ(log.size(), 3u);
  // No "owner -b" appears: once the ~Probe body is done, virtual calls on owner reach
  // TComponent::Notification, which doesn't log.
  EXPECT_EQ(log[0], "free owner");
  EXPECT_EQ(log[1], "free b");
  EXPECT_EQ(log[2], "free a");
}

TEST(Component, DeletingAnOwnedComponentLeavesItsOwner) {
  std::vector<std::string> log;
  Probe owner(nullptr, &log, "owner");
  auto* a = new Probe(&owner, &log, "a");
  // The deleted child leaves the owner's list, so the owner won't free it a second time.
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_THROW(owner.Components(0), EListError);
}

TEST(Component, FreeNotificationReachesWatcherAndSetsState) {
  std::vector<std::string> log;
  Probe watcher(nullptr, &log, "watcher");
  auto target = std::make_unique<Probe>(nullptr, &log, "target");
  EXPECT_TRUE(watcher.ComponentState().Empty());
  target->FreeNotification(&watcher);
  EXPECT_TRUE(target->ComponentState() == TComponentState{csFreeNotification});
  log.clear();
  target.reset();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "free target");
  // Sent from the base destructor, while the target's name can still be read.
  EXPECT_EQ(log[1], "watcher -target");
}

TEST(Component, DuplicateNameUnderOneOwnerIsRefused) {
  std::vector<std::string> log;
  Probe owner(nullptr, &log, "owner");
  new Probe(&owner, &log, "x");
  auto* y = new Probe(&owner, &log, "y");
  // Differs from "x" only in case, which still counts as a duplicate.
  EXPECT_THROW(y->SetName("X"), EComponentError);
}

TEST(Persistent, AssignWithoutSupportRaisesConvertError) {
  TPersistent a, b;
  try {
    a.Assign(&b);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPersistent to a TPersistent");
  }
}

enum Shift : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft };

TEST(Set, OperationsAndExactEquality) {
  TSet<Shift> s{ssShift, ssCtrl};
  EXPECT_TRUE(s.Contains(ssCtrl));
  EXPECT_FALSE(s.Contains(ssAlt));
  EXPECT_TRUE((TSet<Shift>{ssShift}) <= s);
  EXPECT_FALSE(s <= TSet<Shift>{ssShift});
  EXPECT_EQ(s - ssShift, TSet<Shift>{ssCtrl});
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((s * TSet<Shift>{ssCtrl, ssLeft}), TSet<Shift>{ssCtrl});
  EXPECT_EQ((s + TSet<Shift>{ssLeft}).Count(), 3u);
}
