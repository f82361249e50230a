// The grid's operations over many images: blank-page removal, the preset
// thumbnail frames, the transition frames and the frame change with a
// transition.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "imaging/model/libinit.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/presetframes.h"
#include "platform/core/exceptions.h"
#include "platform/windowing/application.h"

using namespace ie;

namespace {

// A white page; a "text" page has black lines over a third of it.
std::unique_ptr<TIEBitmap> Page(bool text) {
  auto b = std::make_unique<TIEBitmap>(30, 30, ie24RGB);
  b->Fill(0xFFFFFF);
  if (text)
    for (int32_t y = 0; y < 30; y += 3)
      for (int32_t x = 0; x < 30; ++x) b->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  return b;
}

// The grid of pages by code ('b' blank, 't' text); IDs keep the order.
void Pages(TRedarAzMView& g, const std::string& codes) {
  for (size_t i = 0; i < codes.size(); ++i) {
    auto p = Page(codes[i] == 't');
    g.AppendImage(p.get());
    g.SetImageID(static_cast<int32_t>(i), static_cast<int32_t>(i));
  }
}

std::vector<int32_t> Ids(TRedarAzMView& g) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < g.ImageCount(); ++i) r.push_back(g.ImageID(i));
  return r;
}

}  // namespace

TEST(GridBatch, RemoveBlankPages) {
  struct Case {
    std::string pages;
    double tolerance;
    bool complete, leftToRight;
    int32_t removed;
    std::vector<int32_t> left;
  };
  const Case cases[] = {
      {"bbtb", 0.1, false, true, 2, {2, 3}},
      {"bbtb", 0.1, true, true, 3, {2}},
      {"bbtb", 0.1, false, false, 1, {0, 1, 2}},
      {"bbtb", 0.1, true, false, 3, {2}},
      {"bbtb", 0.5, true, true, 4, {}},  // a third covered counts as blank at 0.5
      {"tb", 0.1, false, true, 0, {0, 1}},
      {"", 0.1, true, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " " << c.tolerance << " " << c.complete << c.leftToRight);
    TRedarAzMView g(nullptr);
    Pages(g, c.pages);
    EXPECT_EQ(g.RemoveBlankPages(c.tolerance, c.complete, c.leftToRight), c.removed);
    EXPECT_EQ(Ids(g), c.left);
  }
}

TEST(GridBatch, PresetThumbnailFrame) {
  // The frames are PNG pictures: the library (codecs, presets) is started.
  struct Library {
    Library() { IELibraryInitialize(); }
    ~Library() { IELibraryFinalize(); }
  } library;
  TRedarAzMView g(nullptr);
  const int32_t w = g.ThumbWidth();
  g.SetPresetThumbnailFrame(IEPresetImageCount, clRed, clBlue);  // no such preset
  g.SetPresetThumbnailFrame(-1, clRed, clBlue);
  EXPECT_EQ(g.ThumbnailFrame(), nullptr);
  EXPECT_EQ(g.ThumbWidth(), w);
  EXPECT_TRUE(g.ShowText());

  // White leaves the frame as drawn; red keeps only the red channel of the
  // normal frame and blue only the blue one of the selected frame.
  TRedarAzMView plain(nullptr);
  plain.SetPresetThumbnailFrame(0, clWhite, clWhite);
  g.SetPresetThumbnailFrame(0, clRed, clBlue);
  ASSERT_NE(g.ThumbnailFrame(), nullptr);
  ASSERT_NE(g.ThumbnailFrameSelected(), nullptr);
  TIEBitmap* f = plain.ThumbnailFrame();
  EXPECT_EQ(g.ThumbWidth(), f->Width());
  EXPECT_EQ(g.ThumbHeight(), f->Height());
  EXPECT_EQ(g.ThumbnailFrameRect, IEPresetImages()[0]->ThumbRect);
  EXPECT_FALSE(g.ShowText());
  EXPECT_EQ(g.Style(), iemsFlat);
  EXPECT_EQ(g.SelectionWidth(), 0);
  int32_t lit = 0;
  for (int32_t y = 0; y < f->Height(); y += 3)
    for (int32_t x = 0; x < f->Width(); x += 3) {
      const TRGB o = f->GetPixels_ie24RGB(x, y);
      const TRGB n = g.ThumbnailFrame()->GetPixels_ie24RGB(x, y);
      const TRGB s = g.ThumbnailFrameSelected()->GetPixels_ie24RGB(x, y);
      ASSERT_EQ(n.r, o.r);
      ASSERT_EQ(n.g + n.b, 0);
      ASSERT_EQ(s.b, o.b);
      ASSERT_EQ(s.r + s.g, 0);
      lit += o.r > 0;
    }
  EXPECT_GT(lit, 0);
}

// Index errors come before anything changes.
TEST(GridBatch, TransitionFramesChecks) {
  struct Case {
    int32_t images, idx, frames;
    TIETransitionType effect;
    const char* error;  // nullptr: nothing happens
  };
  const Case cases[] = {
      {2, -1, 3, TIETransitionType(1), "Invalid Index"},
      {2, 3, 3, TIETransitionType(1), "Invalid Index"},
      {0, 0, 3, TIETransitionType(1), "Invalid Index"},
      {2, 0, 3, iettPanZoom, "Invalid index for iettPanZoom"},
      {2, 1, 0, TIETransitionType(1), nullptr},
      {2, 1, 1, iettPanZoom, nullptr},  // pan and zoom needs two frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.images << " " << c.idx << " " << c.frames);
    TRedarAzMView g(nullptr);
    Pages(g, std::string(static_cast<size_t>(c.images), 'b'));
    if (c.error) {
      try {
        g.InsertTransitionFrames(c.idx, c.frames, c.effect, 10, 10);
        ADD_FAILURE() << "no exception";
      } catch (const ENotImplemented&) {
        ADD_FAILURE() << "not the index error";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    } else {
      EXPECT_NO_THROW(g.InsertTransitionFrames(c.idx, c.frames, c.effect, 10, 10));
    }
    EXPECT_EQ(g.ImageCount(), c.images);
  }
}

namespace {

// A grid of solid 10 x 10 images of the given 0xRRGGBB colours.
void Solids(TRedarAzMView& g, std::initializer_list<uint32_t> colours) {
  for (uint32_t c : colours) {
    TIEBitmap b(10, 10, ie24RGB);
    b.Fill(c);
    g.AppendImage(&b);
  }
}

uint32_t Centre(TRedarAzMView& g, int32_t i) {
  TIEBitmap b;
  g.CopyToIEBitmap(i, &b);
  const TRGB p = b.GetPixels_ie24RGB(5, 5);
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

// A cross fade of one channel at a progress in per cent.
uint32_t Mix(uint32_t a, uint32_t b, int32_t percent) {
  const uint32_t s = static_cast<uint32_t>(percent * 1024 / 100);
  uint32_t r = 0;
  for (int32_t sh = 0; sh <= 16; sh += 8)
    r |= ((((a >> sh) & 0xFF) * (1024 - s) + ((b >> sh) & 0xFF) * s) >> 10) << sh;
  return r;
}

}  // namespace

// Frames between two images leave out both ends; a blank start is the
// first frame, a blank end the last; each frame is inserted in order.
TEST(GridBatch, TransitionFramesPositionsAndProgress) {
  // Red equals blue in every colour, so channel order does not matter.
  const uint32_t a = 0x000000, b = 0xC864C8, c = 0xFFFFFF, bg = 0x305030;
  struct Case {
    int32_t idx, frames;
    int32_t first;                // index of the first inserted frame
    uint32_t from, to;            // the pictures faded between
    std::vector<int32_t> percent; // the frames' progress
  };
  const Case cases[] = {
      {2, 3, 2, b, c, {25, 50, 75}},
      {0, 4, 0, bg, a, {0, 25, 50, 75}},
      {3, 4, 3, c, bg, {25, 50, 75, 100}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.idx);
    TRedarAzMView g(nullptr);
    Solids(g, {a, b, c});
    g.InsertTransitionFrames(k.idx, k.frames, TIETransitionType(1), 10, 10, static_cast<TColor>(bg));
    ASSERT_EQ(g.ImageCount(), 3 + k.frames);
    for (int32_t j = 0; j < k.frames; ++j)
      EXPECT_EQ(Centre(g, k.first + j), Mix(k.from, k.to, k.percent[static_cast<size_t>(j)])) << j;
    // The images around keep their places.
    EXPECT_EQ(Centre(g, k.idx == 0 ? k.frames : 0), a);
    EXPECT_EQ(Centre(g, g.ImageCount() - 1 - (k.idx == 3 ? k.frames : 0)), c);
  }
}

// With a transition effect, changing the visible frame runs it between the
// two renderings; the run ends by itself and leaves the new frame shown.
TEST(GridBatch, VisibleFrameChangeRunsTheTransition) {
  TRedarAzMView g(nullptr);
  Solids(g, {0x000000, 0xFFFFFF, 0x808080});
  g.TransitionEffect = TIETransitionType(5);
  g.TransitionDuration = 20;
  g.SetVisibleFrame(1);
  EXPECT_EQ(g.VisibleFrame(), 1);
  EXPECT_TRUE(g.TransitionRunning());
  EXPECT_EQ(g.LockPaintCount(), 1);
  for (int i = 0; i < 2000 && g.TransitionRunning(); ++i) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(g.TransitionRunning());
  EXPECT_EQ(g.LockPaintCount(), 0);
  // The morphing sequence comes from the vector library, not started here.
  EXPECT_THROW(g.CreateMorphingSequence(nullptr, nullptr, 3), ENotImplemented);
  // Without an effect the frame changes at once.
  g.TransitionEffect = iettNone;
  g.SetVisibleFrame(2);
  EXPECT_FALSE(g.TransitionRunning());
  EXPECT_EQ(g.VisibleFrame(), 2);
}
