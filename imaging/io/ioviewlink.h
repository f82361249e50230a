// What the I/O component uses of the image view it is attached to.
//
// The views sit above input/output, so input/output never includes them: the
// view base implements this interface, and the component holds the view
// through it. The view keeps a list of listeners it calls when it replaces
// its displayed image and, once, when it goes away; it also handles the
// private messages the component posts to its window from background work:
//   IEM_UPDATE (8024): the image changed; the view calls its Update.
//   IEM_PROGRESS (8027, percent in wParam): the view raises its OnProgress.
//   IEM_FINISHWORK (8028): the view raises its OnFinishWork.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/io/iolayers.h"

#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/windowing/messages.h"

namespace plat {
class TBitmap;
}

namespace ie {
using namespace plat;

class TIEBitmap;

inline constexpr uint32_t IEM_UPDATE = 8024;
inline constexpr uint32_t IEM_NEWFRAME = 8025;
inline constexpr uint32_t IEM_EVENT = 8026;
inline constexpr uint32_t IEM_PROGRESS = 8027;
inline constexpr uint32_t IEM_FINISHWORK = 8028;

// (the view, destroying)
using TIEIOViewListener = std::function<void(TObject* Sender, bool Destroying)>;

class TIEIOView {
 public:
  virtual ~TIEIOView() = default;
  // The view as a component (the component asks it for removal notices).
  virtual TComponent* IOViewComponent() = 0;
  // The displayed platform bitmap and image; either may be nullptr.
  virtual TBitmap* IOViewBitmap() = 0;
  virtual TIEBitmap* IOViewIEBitmap() = 0;
  virtual int32_t IOViewDpiX() = 0;
  virtual int32_t IOViewDpiY() = 0;
  virtual TColor IOViewBackground() = 0;
  virtual void IOViewSetBackground(TColor Value) = 0;
  // A multi-image view: the component never changes its background.
  virtual bool IOViewIsMultiImage() { return false; }
  // The view repaints its image (its Update), and is told that it changed.
  virtual void IOViewUpdate() = 0;
  virtual void IOViewImageChange() = 0;
  // The view sits in a parent window.
  virtual bool IOViewHasParent() = 0;
  virtual bool IOViewHandleAllocated() = 0;
  // The view's window, created when it does not exist yet (GUI thread only).
  virtual HWND IOViewHandle() = 0;
  // Adds a listener; the result identifies it for removal.
  virtual void* IOViewAddListener(TIEIOViewListener Listener) = 0;
  // Removes a listener; an unknown or null handle is ignored.
  virtual void IOViewRemoveListener(void* Handle) = 0;
  // A worker of the component writes the view's image from now on until the
  // matching end: the view must neither render nor measure it meanwhile (the
  // image view holds its paint and update locks). Calls nest; both come on
  // the GUI thread.
  virtual void IOViewBeginBackgroundWork() {}
  virtual void IOViewEndBackgroundWork() {}

  // Layers (the image view; other views have none and answer false).
  virtual bool IOViewHasLayers() { return false; }
  // Removes every layer but layer 0, which gets the defaults of a base layer.
  virtual void IOViewClearLayers() {}
  // Takes the layers a file gave (their bitmaps move into the view): into
  // layer 0 and new layers after it with Replace, else into new layers. A
  // first layer away from (0, 0) is put over a transparent, locked base of
  // Width x Height.
  virtual void IOViewLoadLayers(std::vector<TIEIOLayer>& Layers, bool Replace, int32_t Width, int32_t Height) {}
  // Copies of the view's layers, and all of them drawn together into Merged
  // (in layer 0's pixel format); false for a view without layers.
  virtual bool IOViewSaveLayers(std::vector<TIEIOLayer>& Layers, TIEBitmap& Merged) { return false; }
};

}  // namespace ie
