// Dragging inside the application: a control starts a drag (BeginDrag), the
// controls under the pointer are asked whether they accept the source
// (DragOver), and the drop goes to the one that accepts (DragDrop); the
// source hears the end (EndDrag). Escape or a drop where nothing accepts
// cancels. This is not the desktop's drag and drop between programs.
#pragma once

#include <cstdint>

#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/windowing/controls.h"

namespace plat {

// The object being dragged. The default one made for a control refers to it.
class TDragObject : public TObject {
 public:
  TDragObject() = default;
  ~TDragObject() override = default;
  // The drag target under the pointer, and the pointer in screen coordinates.
  TControl* DragTarget() const { return fDragTarget; }
  TPoint DragPos() const { return fDragPos; }
  // The cursor to show over a target that accepts or refuses.
  virtual TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y);
  bool Cancelling() const { return fCancelling; }

 private:
  friend struct DragManager;
  TControl* fDragTarget = nullptr;
  TPoint fDragPos;
  bool fCancelling = false;
};

// The drag object of a control (the source of a drag started by it).
class TDragControlObject : public TDragObject {
 public:
  explicit TDragControlObject(TControl* AControl) : fControl(AControl) {}
  TControl* Control() const { return fControl; }
  TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y) override;

 private:
  TControl* fControl;
};

// The control under a screen point among the application's shown windows
// (the deepest one, graphic controls included), or nullptr.
TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled);
// The drag in progress, or nullptr.
TDragObject* CurrentDragObject();
// Cancels a drag in progress (as Escape does).
void CancelDrag();

}  // namespace plat
