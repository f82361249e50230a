// Frame replay between views and the video and key messages of the view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <tuple>
#include <vector>

#include "platform/windowing/messages.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

struct FakeVideo : TIEVideoNotifier {
  bool connected = true;
  bool Connected() const override { return connected; }
};

}  // namespace

TEST(PostFrames, RingDelayAndReplayLifetime) {
  ShownView src(40, 40), dst(40, 40);
  src.view->IEBitmap()->Allocate(4, 4, ie24RGB);
  dst.view->IEBitmap()->Allocate(2, 2, ie24RGB);
  // Nonsense intervals are ignored; unknown targets end nothing.
  src.view->BeginPostFrames(dst.view, 1000, 0);
  src.view->BeginPostFrames(dst.view, 1000, -5);
  EXPECT_TRUE(src.view->PostFrames().empty());
  src.view->EndPostFrames(dst.view);
  src.view->BeginPostFrames(dst.view, 500, 100);
  src.view->BeginPostFrames(dst.view, 1000, 100);  // replaces the first
  ASSERT_EQ(src.view->PostFrames().size(), 1u);
  TIEPostFramesTarget* p = src.view->PostFrames()[0].get();
  EXPECT_EQ(p->FramesCount(), 11);
  EXPECT_EQ(p->Timer()->Interval(), 100u);
  p->Timer()->SetEnabled(false);  // ticks driven by hand
  // Tick k records a frame whose red value is k; the target first changes at
  // the eleventh tick and then shows the frame of tick k - 10.
  for (int k = 1; k <= 14; ++k) {
    src.view->IEBitmap()->Fill(static_cast<double>(k));
    p->Tick();
    TIEBitmap* shown = dst.view->IEBitmap();
    if (k < 11) {
      EXPECT_EQ(shown->Width(), 2) << k;
    } else {
      ASSERT_EQ(shown->Width(), 4) << k;
      EXPECT_EQ(shown->GetPixels_ie24RGB(0, 0).r, k - 10) << k;
    }
  }
  // A negative delay counts as none: every tick shows the previous frame.
  ShownView other(40, 40);
  src.view->BeginPostFrames(other.view, -300, 50);
  ASSERT_EQ(src.view->PostFrames().size(), 2u);
  EXPECT_EQ(src.view->PostFrames()[1]->FramesCount(), 1);
  // A freed target stops its replay; ending it later is harmless.
  auto gone = std::make_unique<ShownView>(40, 40);
  src.view->BeginPostFrames(gone->view, 200, 100);
  TIEPostFramesTarget* g = src.view->PostFrames().back().get();
  TRedarAzView* goneView = gone->view;
  gone.reset();
  EXPECT_EQ(g->Target(), nullptr);
  EXPECT_FALSE(g->Timer()->Enabled());
  g->Tick();
  src.view->EndPostFrames(goneView);
  src.view->EndPostFrames(dst.view);
  EXPECT_EQ(src.view->PostFrames().size(), 2u);
}

TEST(PostFrames, TheTimerReplays) {
  ShownView src(40, 40), dst(40, 40);
  src.view->IEBitmap()->Allocate(3, 3, ie24RGB);
  src.view->IEBitmap()->Fill(7);
  src.view->BeginPostFrames(dst.view, 20, 10);
  for (int i = 0; i < 100 && dst.view->IEBitmap()->Width() != 3; ++i) {
    Application->ProcessMessages();
    usleep(5000);
  }
  EXPECT_EQ(dst.view->IEBitmap()->Width(), 3);
}

TEST(ViewMessages, VideoMessagesFindLiveSourcesOnly) {
  ShownView s(40, 40);
  int frames = 0, events = 0;
  bool acceptDuring = true;
  auto video = std::make_unique<FakeVideo>();
  s.view->OnDShowNewFrame = [&](TObject*) {
    ++frames;
    acceptDuring = video->AcceptNextFrame;
  };
  s.view->OnDShowEvent = [&](TObject*) { ++events; };
  struct Case {
    uint32_t msg;
    int64_t id;
    bool connected;
    int frames, events;
  } cases[] = {
      {8025, 0, true, 0, 0},                      // no source
      {8025, video->NotifierId(), false, 0, 0},   // not connected
      {8025, video->NotifierId(), true, 1, 0},
      {8026, video->NotifierId(), true, 1, 1},
      {8026, video->NotifierId() + 1000, true, 1, 1},  // unknown id
  };
  for (const Case& c : cases) {
    video->connected = c.connected;
    s.view->Perform(c.msg, 0, static_cast<LPARAM>(c.id));
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(events, c.events);
  }
  EXPECT_FALSE(acceptDuring);
  EXPECT_TRUE(video->AcceptNextFrame);
  // A message posted before its source was freed finds nothing.
  const int64_t id = video->NotifierId();
  video.reset();
  s.view->Perform(8025, 0, static_cast<LPARAM>(id));
  EXPECT_EQ(frames, 1);
}

TEST(ViewMessages, AFrameHandlerMayFreeTheSource) {
  ShownView s(40, 40);
  auto video = std::make_unique<FakeVideo>();
  const int64_t id = video->NotifierId();
  s.view->OnDShowNewFrame = [&](TObject*) { video.reset(); };
  s.view->Perform(8025, 0, static_cast<LPARAM>(id));  // no write to the freed source
  EXPECT_EQ(video, nullptr);
  EXPECT_EQ(TIEVideoNotifier::Find(id), nullptr);
}

TEST(ViewMessages, SpecialAndVirtualKeys) {
  ShownView s(40, 40);
  bool take = false;
  uint16_t seenChar = 0;
  s.view->OnSpecialKey = [&](TObject*, uint16_t CharCode, TShiftState, bool& Handled) {
    seenChar = CharCode;
    EXPECT_FALSE(Handled);
    Handled = take;
  };
  EXPECT_EQ(s.view->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 0);
  EXPECT_EQ(seenChar, VK_TAB);
  take = true;
  EXPECT_EQ(s.view->Perform(CM_WANTSPECIALKEY, VK_LEFT, 0), 1);

  std::vector<std::tuple<uint32_t, uint32_t, bool>> keys;
  s.view->OnVirtualKey = [&](TObject*, uint32_t vk, uint32_t data, bool down) { keys.emplace_back(vk, data, down); };
  s.view->Perform(CN_KEYDOWN, 'A', 0x1E0001);
  s.view->Perform(CN_KEYUP, 'A', 0xC01E0001);
  s.view->Perform(WM_SYSKEYDOWN, VK_F10, 0x20440001);
  s.view->Perform(WM_SYSKEYUP, VK_F10, static_cast<LPARAM>(0xE0440001u));
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], std::make_tuple(uint32_t{'A'}, 0x1E0001u, true));
  EXPECT_EQ(keys[1], std::make_tuple(uint32_t{'A'}, 0xC01E0001u, false));
  EXPECT_EQ(keys[2], std::make_tuple(uint32_t{VK_F10}, 0x20440001u, true));
  EXPECT_EQ(keys[3], std::make_tuple(uint32_t{VK_F10}, 0xE0440001u, false));
}
