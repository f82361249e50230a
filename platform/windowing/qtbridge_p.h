// The Qt side of the windowing layer (private to platform/windowing; code
// elsewhere in the platform that embeds Qt widgets uses qtwindows.h).
//
// Every windowed control's window is a TQtWindow: it forwards the window
// system's input to the control as messages and shows the control's
// composed buffer when Qt asks it to paint.
#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/windowing/internal_p.h"
#include "platform/windowing/qtwindows.h"

namespace plat {

class TQtWindow : public QWidget {
 public:
  TQtWindow(TWinControl* Control, QWidget* Parent, Qt::WindowFlags Flags);
  ~TQtWindow() override;
  TWinControl* Control() const { return fControl; }
  void Detach() { fControl = nullptr; }
  // Set while the platform itself moves or sizes the window, so the resize
  // and move events it causes are not fed back.
  bool fApplyingGeometry = false;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void Mouse(QMouseEvent* e, uint32_t Msg);
  void PrefaultBackingStore();
  TWinControl* fControl;
  // On a top-level window: the pixels of its backing store last mapped by
  // PrefaultBackingStore.
  const void* fPrefaultedStore = nullptr;
};

// A window timer or TTimer's Qt timer; safe to stop and drop from inside
// its own tick.
class TimerHost {
 public:
  TimerHost() = default;
  ~TimerHost();
  void Start(uint32_t Ms, std::function<void()> Tick);
  void Stop();
  bool Active() const;

 private:
  QTimer* fTimer = nullptr;
  std::function<void()> fTick;
  bool fInTick = false;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

struct ScrollBarState {
  int32_t Min = 0;
  int32_t Max = 0;
  uint32_t Page = 0;
  int32_t Pos = 0;
  int32_t TrackPos = 0;
  bool Visible = false;
  uint32_t Arrows = 0;  // ESB_*
  QPointer<QScrollBar> Bar;
};

struct WinControlImpl {
  explicit WinControlImpl(TWinControl* o) : Owner(o) {}
  TWinControl* Owner;
  QPointer<TQtWindow> Widget;
  std::atomic<HWND> Handle{0};
  TCreateParams Params;  // of the current window
  bool ParamsValid = false;
  ScrollBarState Bars[2];
  std::vector<TWinControl*> TabList;
  // Paint bookkeeping, client coordinates.
  TRegion ContentDirty;  // must be painted by Paint
  TRegion EraseDirty;    // ... with WM_ERASEBKGND first
  TRegion OverlayDirty;  // only the overlays changed
  TRegion Validated;     // dropped by ValidateRect
  bool BufferValid = false;
  std::unique_ptr<TBitmap> Compose;
  std::unique_ptr<TCanvas> ComposeCanvas;
  std::vector<std::pair<TObject*, TOverlayPaintEvent>> Overlays;
  std::map<uintptr_t, std::unique_ptr<TimerHost>> Timers;
};

WinControlImpl* ImplOf(TWinControl* Control);

// The Qt cursor of a cursor handle (cursors.cpp).
QCursor QtCursorOf(HCURSOR Cursor);

}  // namespace plat
