// Frame replay between views, the video sources' registry, and the view's
// video, special-key and virtual-key message handlers.
#include "imaging/views/postframes.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "imaging/views/redarazview.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

namespace ie {

// ---------------------------------------------------------------------------
// Replay

TIEPostFramesTarget::TIEPostFramesTarget(TRedarAzView* Source, TRedarAzView* Target, int32_t Delay, int32_t Interval)
    : TComponent(nullptr), FSource(Source), FTarget(Target), FDelay(Delay), FInterval(Interval) {
  // The ring gets one slot more than the whole intervals in the delay: Delay 100 and Interval 30
  // give 100 / 30 + 1 = 4. The division relies on BeginPostFrames having refused an Interval below
  // 1.
  const int32_t frames = FDelay / FInterval + 1;
  for (int32_t i = 0; i < frames; ++i) FBuffers.push_back(std::make_unique<TIEBitmap>());
  // The target's removal then arrives in Notification. The source needs no such watch: it owns
  // this object and clears fPostFrames in its destructor.
  FTarget->FreeNotification(this);
  FTimer = std::make_unique<TTimer>(nullptr);
  FTimer->OnTimer = [this](TObject*) { Tick(); };
  FTimer->SetInterval(static_cast<uint32_t>(FInterval));
  FTimer->SetEnabled(true);
}

TIEPostFramesTarget::~TIEPostFramesTarget() {
  // The timer goes first so that no tick runs during the rest of the teardown. A null FTarget
  // means Notification already saw the target go, which leaves nothing to unregister.
  FTimer.reset();
  if (FTarget != nullptr) FTarget->RemoveFreeNotification(this);
}

void TIEPostFramesTarget::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FTarget) {
    FTarget = nullptr;
    FTimer->SetEnabled(false);
  }
}

void TIEPostFramesTarget::Tick() {
  if (FTarget == nullptr) return;
  const auto count = static_cast<int32_t>(FBuffers.size());
  // With Delay 100 and Interval 50 there are three slots: ticks 1 and 2 only record, into slots 0
  // and 1; tick 3 reaches 150, shows slot 0 and records into slot 2. Tick 4 shows slot 1 and
  // reuses slot 0.
  FElapsed += FInterval;
  if (FElapsed > FDelay) {
    FTarget->IEBitmap()->Assign(FBuffers[static_cast<size_t>(FNextToRead)].get());
    FTarget->Update();
    FNextToRead = (FNextToRead + 1) % count;
    FElapsed = FDelay + 1;  // stays past the delay without overflowing
  }
  FBuffers[static_cast<size_t>(FNextToWrite)]->Assign(FSource->IEBitmap());
  FNextToWrite = (FNextToWrite + 1) % count;
}

void TRedarAzView::BeginPostFrames(TRedarAzView* Target, int32_t Delay, int32_t Interval) {
  if (Target == nullptr || Interval < 1) return;
  // An earlier replay from this view to the same target ends here, so a second call restarts it
  // with new buffers and timings.
  EndPostFrames(Target);
  fPostFrames.push_back(std::make_unique<TIEPostFramesTarget>(this, Target, std::max(0, Delay), Interval));
}

void TRedarAzView::EndPostFrames(TRedarAzView* Target) {
  auto it = std::find_if(fPostFrames.begin(), fPostFrames.end(),
                         [Target](const auto& p) { return p->Target() == Target; });
  if (it != fPostFrames.end()) fPostFrames.erase(it);
}

// ---------------------------------------------------------------------------
// Video sources

namespace {
std::mutex& NotifierLock() {
  static std::mutex m;
  return m;
}
std::map<int64_t, TIEVideoNotifier*>& Notifiers() {
  static std::map<int64_t, TIEVideoNotifier*> m;
  return m;
}
// Guarded by NotifierLock. Ids count up and are not handed out again when a source is destroyed,
// so an old message cannot reach a newer source.
int64_t gNextNotifierId = 1;
}  // namespace

TIEVideoNotifier::TIEVideoNotifier() {
  std::lock_guard<std::mutex> g(NotifierLock());
  fId = gNextNotifierId++;
  Notifiers()[fId] = this;
}

TIEVideoNotifier::~TIEVideoNotifier() {
  std::lock_guard<std::mutex> g(NotifierLock());
  Notifiers().erase(fId);
}

TIEVideoNotifier* TIEVideoNotifier::Find(int64_t Id) {
  std::lock_guard<std::mutex> g(NotifierLock());
  auto it = Notifiers().find(Id);
  return it == Notifiers().end() ? nullptr : it->second;
}

TIEVideoNotifier* TIEVideoNotifier::FindByWindow(HWND Wnd) {
  // Zero is also the default VideoWindow, so without this test it would match a source that draws
  // into no window.
  if (Wnd == 0) return nullptr;
  std::lock_guard<std::mutex> g(NotifierLock());
  // The map runs in ascending id order, so the oldest matching source wins. VideoWindow is called
  // with the lock held and must not call Find or create or destroy a notifier, as the mutex is not
  // recursive.
  for (const auto& [id, v] : Notifiers())
    if (v->VideoWindow() == Wnd) return v;
  return nullptr;
}

void TRedarAzView::PaintVideo() {
  TIEVideoNotifier* v = TIEVideoNotifier::FindByWindow(Handle());
  TIELayer* L = CurrentLayer();
  if (v == nullptr || L == nullptr || !v->VideoShown()) return;
  int32_t vw = 0, vh = 0;
  v->GetVideoRenderNativeSize(vw, vh);
  TIEBitmap* b = L->Bitmap();
  if (vw > 0 && vh > 0 && b != nullptr && b->Width() > 0 && b->Height() > 0) {
    // The part of the layer's bitmap on screen, in video pixels.
    const double rx = static_cast<double>(b->Width()) / vw;
    // For a 320 x 240 bitmap of a 640 x 480 video both ratios are 0.5, so XSrc 10 becomes 20 and
    // WidthSrc 100 becomes 200.
    const double ry = static_cast<double>(b->Height()) / vh;
    const TIEDrawingInfo& d = L->DrawingInfo;
    const auto x = static_cast<int32_t>(d.XSrc / rx), y = static_cast<int32_t>(d.YSrc / ry);
    const auto w = static_cast<int32_t>(d.WidthSrc / rx), h = static_cast<int32_t>(d.HeightSrc / ry);
    v->SetVideoRenderRect(Rect(x, y, x + w, y + h), Rect(d.XDst, d.YDst, d.XDst + d.WidthDst, d.YDst + d.HeightDst));
  }
  v->RepaintVideo(Handle(), Canvas());
}

// ---------------------------------------------------------------------------
// Messages

bool TRedarAzView::HandleVideoAndKeyMessage(TMessage& Message) {
  // True tells TRedarAzView::Dispatch that the message is finished; false lets it try its own
  // cases and then TIEView.
  switch (Message.Msg) {
    case 8025: {
      const auto id = static_cast<int64_t>(Message.LParam);
      TIEVideoNotifier* v = TIEVideoNotifier::Find(id);
      if (v != nullptr && v->Connected() && OnDShowNewFrame) {
        v->AcceptNextFrame = false;
        // The handler may free the source: it is looked up again after.
        auto accept = [id] {
          if (TIEVideoNotifier* again = TIEVideoNotifier::Find(id)) again->AcceptNextFrame = true;
        };
        try {
          OnDShowNewFrame(this);
        } catch (...) {
          accept();
          throw;
        }
        accept();
      }
      return true;
    }
    case 8026: {
      TIEVideoNotifier* v = TIEVideoNotifier::Find(static_cast<int64_t>(Message.LParam));
      if (v != nullptr && v->Connected() && OnDShowEvent) OnDShowEvent(this);
      return true;
    }
    case CM_WANTSPECIALKEY: {
      // The base class runs first, and its Result stands unless the handler sets handled. The call
      // must stay qualified: a plain Dispatch would come back to this method.
      TIEView::Dispatch(Message);
      bool handled = false;
      if (OnSpecialKey)
        OnSpecialKey(this, static_cast<uint16_t>(Message.WParam), KeyDataToShiftState(Message.LParam), handled);
      if (handled) Message.Result = 1;
      return true;
    }
    case CN_KEYDOWN:
    case CN_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      TIEView::Dispatch(Message);
      if (OnVirtualKey)
        OnVirtualKey(this, static_cast<uint32_t>(Message.WParam), static_cast<uint32_t>(Message.LParam),
                     Message.Msg == CN_KEYDOWN || Message.Msg == WM_SYSKEYDOWN);
      return true;
    default: return false;
  }
}

}  // namespace ie
