// Delayed replay of a view on another view (TIEPostFramesTarget), and the
// video sources whose frame and event messages a view handles.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "platform/core/object.h"
#include "platform/core/types.h"
#include "platform/windowing/messages.h"
#include "platform/windowing/timers.h"

namespace plat {
class TCanvas;
}

namespace ie {
using namespace plat;

class TRedarAzView;

// Every Interval ms records the source's current image into a ring of
// Delay / Interval + 1 frames and, once Delay ms have passed, shows the frame
// recorded Delay ms earlier on the target. A target that is freed ends the
// replay (the timer stops).
class TIEPostFramesTarget : public TComponent {
 public:
  // Interval must be at least 1 and Delay at least 0 (the view checks).
  TIEPostFramesTarget(TRedarAzView* Source, TRedarAzView* Target, int32_t Delay, int32_t Interval);
  ~TIEPostFramesTarget() override;

  TRedarAzView* Target() const { return FTarget; }
  int32_t FramesCount() const { return static_cast<int32_t>(FBuffers.size()); }
  int32_t Elapsed() const { return FElapsed; }
  int32_t NextToRead() const { return FNextToRead; }
  int32_t NextToWrite() const { return FNextToWrite; }
  TTimer* Timer() const { return FTimer.get(); }
  // One timer tick (the timer calls it).
  void Tick();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TRedarAzView* FSource;
  TRedarAzView* FTarget;
  int32_t FDelay;
  int32_t FInterval;
  std::unique_ptr<TTimer> FTimer;
  std::vector<std::unique_ptr<TIEBitmap>> FBuffers;
  int32_t FElapsed = 0;
  int32_t FNextToRead = 0;
  int32_t FNextToWrite = 0;
};

// A video source that posts new-frame (8025) and graph-event (8026) messages
// to views. The messages carry the source's id (NotifierId), never its
// address: a source freed before its message is handled is simply not found.
class TIEVideoNotifier {
 public:
  TIEVideoNotifier();
  virtual ~TIEVideoNotifier();
  TIEVideoNotifier(const TIEVideoNotifier&) = delete;
  TIEVideoNotifier& operator=(const TIEVideoNotifier&) = delete;

  // The value to put in the messages' LParam (never 0).
  int64_t NotifierId() const { return fId; }
  virtual bool Connected() const = 0;
  // Cleared while a view's new-frame event runs.
  std::atomic<bool> AcceptNextFrame{true};

  // The live source of an id, or nullptr.
  static TIEVideoNotifier* Find(int64_t Id);

  // Video drawn into a window (a windowless renderer): the window it draws
  // into (0: none), whether it draws now, the size of its frames, the part
  // of the frame shown and where, and the drawing itself, which the view
  // calls while it paints. A source draws nothing unless it says so.
  virtual HWND VideoWindow() const { return 0; }
  virtual bool VideoShown() { return false; }
  virtual void GetVideoRenderNativeSize(int32_t& Width, int32_t& Height) { Width = Height = 0; }
  virtual void SetVideoRenderRect(const TRect& /*SrcRect*/, const TRect& /*DstRect*/) {}
  virtual void RepaintVideo(HWND /*Wnd*/, TCanvas* /*DC*/) {}
  // The first live source drawing into Wnd, or nullptr (GUI thread).
  static TIEVideoNotifier* FindByWindow(HWND Wnd);

 private:
  int64_t fId;
};

}  // namespace ie
