/*
 * Runs drag and drop inside the application as a small state machine over one shared DragState.
 * BeginDrag records the source and captures the mouse; DragMouseMove turns the pending drag into a
 * started one once the pointer has moved far enough, and DragTo then tells targets about enter,
 * move and leave through CM_DRAG. DragMouseUp, EndDrag and CancelDrag finish through DragDone, or
 * just drop a drag that never started. Handlers called on the way may end the drag or free
 * controls, so the state is checked again after them.
 */
#include "platform/windowing/drag.h"

#include <cstdlib>
#include <memory>

#include "platform/windowing/application.h"
#include "platform/windowing/internal_p.h"

namespace plat {

namespace {

// A drag is pending while Source is set and Started is false, and running once both are set.
// Object is the drag object in use; Owned holds it only when BeginDrag created it, so an object
// supplied by DoStartDrag is not freed here.
struct DragState {
  TControl* Source = nullptr;
  TDragObject* Object = nullptr;
  std::unique_ptr<TDragObject> Owned;
  bool Started = false;
  TPoint StartPos;
  int32_t Threshold = 5;
  TControl* Target = nullptr;
  bool Accepted = false;
  TCursor SavedCursor = crDefault;
};

DragState& Drag() {
  static auto* d = new DragState();
  return *d;
}

LPARAM Param(TDragObject* o) { return reinterpret_cast<LPARAM>(o); }

}  // namespace

// Writes the position, target and cancelling flag of a drag object on behalf of the functions
// below.
struct DragManager {
  static void SetPos(TDragObject* o, const TPoint& p, TControl* target) {
    o->fDragPos = p;
    o->fDragTarget = target;
  }
  static void SetCancelling(TDragObject* o, bool v) { o->fCancelling = v; }
};

TCursor TDragObject::GetDragCursor(bool Accepted, int32_t X, int32_t Y) {
  (void)X;
  (void)Y;
  return Accepted ? crDrag : crNoDrop;
}

TCursor TDragControlObject::GetDragCursor(bool Accepted, int32_t X, int32_t Y) {
  (void)X;
  (void)Y;
  return Accepted ? fControl->DragCursor() : crNoDrop;
}

// The first showing window that contains Pos decides the result; windows beneath it are not
// considered. Hint windows are skipped so that a hint under the pointer does not hide the real
// target.
TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled) {
  std::vector<TWinControl*> tops = TopLevelWindows();
  // Newest windows lie on top.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    TWinControl* w = *it;
    if (!w->IsShowing()) continue;
    if (dynamic_cast<THintWindow*>(w) != nullptr) continue;
    const TPoint o = w->ClientOrigin();
    const int32_t b = w->BorderWidthNC();
    // Width and Height include the border but ClientOrigin lies inside it, so the border is
    // subtracted first. With a client origin at X 104, a border of 4 and a width of 200, X from
    // 100 to 299 counts as inside.
    if (Pos.X < o.X - b || Pos.Y < o.Y - b || Pos.X >= o.X - b + w->Width() || Pos.Y >= o.Y - b + w->Height()) continue;
    TWinControl* c = w;
    // Descends one windowed control at a time. It stops at a control without a window, which
    // cannot hold children, or at the window itself when no child is hit.
    for (;;) {
      TControl* child = c->ControlAtPos(c->ScreenToClient(Pos), AllowDisabled, true);
      if (child == nullptr) return c;
      auto* wc = dynamic_cast<TWinControl*>(child);
      if (wc == nullptr) return child;
      c = wc;
    }
  }
  return nullptr;
}

// Null while the drag is still pending, although DragActive already answers true then.
TDragObject* CurrentDragObject() {
  DragState& d = Drag();
  return (d.Source != nullptr && d.Started) ? d.Object : nullptr;
}

bool DragActive() { return Drag().Source != nullptr; }

static void DragTo(const TPoint& Pos) {
  DragState& d = Drag();
  TControl* target = FindDragTarget(Pos, false);
  DragManager::SetPos(d.Object, Pos, target);
  if (target != d.Target) {
    TControl* old = d.Target;
    // Cleared before the leave message, so that a handler which ends the drag does not cause a
    // second leave to the same control.
    d.Target = nullptr;
    d.Accepted = false;
    if (old != nullptr && WindowingAccess::IsAlive(old)) old->Perform(CM_DRAG, dmDragLeave, Param(d.Object));
    if (Drag().Source == nullptr) return;
    d.Target = target;
    if (target != nullptr) d.Accepted = target->Perform(CM_DRAG, dmDragEnter, Param(d.Object)) != 0;
  } else if (target != nullptr) {
    d.Accepted = target->Perform(CM_DRAG, dmDragMove, Param(d.Object)) != 0;
  }
  // The handler may have ended the drag, which resets the state and leaves Object null.
  if (d.Source == nullptr) return;
  Screen->SetCursor(d.Object->GetDragCursor(d.Accepted, Pos.X, Pos.Y));
}

static void DragDone(bool Drop) {
  DragState& d = Drag();
  if (d.Source == nullptr) return;
  // Take the state out first: handlers may start another drag.
  TControl* source = d.Source;
  TDragObject* obj = d.Object;
  // Keeps an object made by BeginDrag alive through the messages below, since resetting the state
  // would otherwise free it.
  std::unique_ptr<TDragObject> owned = std::move(d.Owned);
  TControl* target = d.Target;
  const bool accepted = d.Accepted && d.Started;
  const TCursor saved = d.SavedCursor;
  d = DragState();
  if (source->MouseCapture()) source->SetMouseCapture(false);
  Screen->SetCursor(saved);
  const TPoint pos = obj->DragPos();
  DragManager::SetCancelling(obj, !Drop);
  if (target != nullptr && WindowingAccess::IsAlive(target)) {
    if (Drop && accepted)
      target->Perform(CM_DRAG, dmDragDrop, Param(obj));
    else
      target->Perform(CM_DRAG, dmDragLeave, Param(obj));
  }
  if (WindowingAccess::IsAlive(source)) {
    // Liveness is tested again because the drop handler may have freed the target. Without an
    // accepted drop the source gets a null target and the point (0, 0).
    TControl* endTarget = (Drop && accepted && WindowingAccess::IsAlive(target)) ? target : nullptr;
    const TPoint p = endTarget != nullptr ? endTarget->ScreenToClient(pos) : Point(0, 0);
    WindowingAccess::CallDoEndDrag(source, endTarget, p.X, p.Y);
  }
}

bool DragMouseMove(const TPoint& ScreenPos) {
  DragState& d = Drag();
  if (d.Source == nullptr) return false;
  if (!d.Started) {
    // Reaching the threshold on either axis is enough. From (100, 100) with a threshold of 5,
    // (104, 104) keeps the drag pending and (105, 100) starts it.
    if (std::abs(ScreenPos.X - d.StartPos.X) < d.Threshold && std::abs(ScreenPos.Y - d.StartPos.Y) < d.Threshold)
      return false;
    d.Started = true;
    d.SavedCursor = Screen->Cursor();
  }
  DragTo(ScreenPos);
  return true;
}

bool DragMouseUp(const TPoint& ScreenPos) {
  DragState& d = Drag();
  if (d.Source == nullptr) return false;
  if (!d.Started) {
    // The pointer never moved far enough: an ordinary click.
    d = DragState();
    return false;
  }
  // Brings the target and its acceptance up to date at the release point before the drop is
  // decided.
  DragTo(ScreenPos);
  DragDone(true);
  return true;
}

void CancelDrag() {
  DragState& d = Drag();
  if (d.Source == nullptr) return;
  // No target has heard of a pending drag and the cursor is unchanged, so only the capture is
  // given back and no end-drag call is made.
  if (!d.Started) {
    TControl* s = d.Source;
    d = DragState();
    if (s->MouseCapture()) s->SetMouseCapture(false);
    return;
  }
  DragDone(false);
}

// Removes a dying control from the state so that no later message goes to it. If the source dies,
// the drag ends without messages, and the cursor is restored only if the drag had started.
void DragControlDestroying(TControl* C) {
  DragState& d = Drag();
  if (d.Source == nullptr) return;
  if (d.Target == C) {
    d.Target = nullptr;
    d.Accepted = false;
  }
  if (d.Source == C) {
    const TCursor saved = d.SavedCursor;
    const bool started = d.Started;
    d = DragState();
    if (started) Screen->SetCursor(saved);
  }
}

// ---------------------------------------------------------------------------
// TControl's side

void TControl::BeginDrag(bool Immediate, int32_t Threshold) {
  DragState& d = Drag();
  if (d.Source != nullptr) return;
  TDragObject* obj = nullptr;
  DoStartDrag(obj);
  std::unique_ptr<TDragObject> owned;
  if (obj == nullptr) {
    owned = std::make_unique<TDragControlObject>(this);
    obj = owned.get();
  }
  d.Source = this;
  d.Object = obj;
  d.Owned = std::move(owned);
  d.Threshold = Threshold < 0 ? Mouse->DragThreshold() : Threshold;
  GetCursorPos(d.StartPos);
  d.Started = false;
  d.SavedCursor = Screen->Cursor();
  WindowingAccess::SetCaptureControl(this, true);
  // Marks the drag started and looks for a target at the start position, without waiting for a
  // mouse move.
  if (Immediate) {
    d.Started = true;
    DragTo(d.StartPos);
  }
}

void TControl::EndDrag(bool Drop) {
  if (Drag().Source == this) {
    // A pending drag is cancelled even when Drop is true.
    if (!Drag().Started) {
      CancelDrag();
      return;
    }
    DragDone(Drop);
  }
}

bool TControl::Dragging() const { return Drag().Source == this; }

}  // namespace plat
