// The grid's operations over many images: blank-page removal, the preset
// thumbnail frames and the checks of the transition frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/model/libinit.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/presetframes.h"
#include "platform/core/exceptions.h"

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
