#include <gtest/gtest.h>

#include <vector>

#include "gridfixture.h"
#include "imaging/views/multiimageio.h"

using namespace ie;
using namespace gridtest;

TEST(GridModel, NewGridDefaults) {
  TestGrid g;
  EXPECT_EQ(g.Width(), 180);
  EXPECT_EQ(g.Height(), 90);
  EXPECT_EQ(g.ImageCount(), 0);
  EXPECT_EQ(g.SelectedImage(), -1);
  EXPECT_EQ(g.ThumbWidth(), 100);
  EXPECT_EQ(g.HorizBorder(), 4);
  EXPECT_EQ(g.GridWidth(), 0);
  EXPECT_EQ(g.Style(), iemsACD);
  EXPECT_EQ(g.SelectionColor(), static_cast<TColor>(0xFFA0A0));
  EXPECT_EQ(g.ImageCacheSize(), 10);
  EXPECT_EQ(g.ImageList()->MaxImagesInMemory(), 10);
  EXPECT_EQ(g.MaintainInvisibleImages, 15);
  EXPECT_EQ(g.RedarAzVersion(), "4.1.0");
  EXPECT_EQ(g.IEBitmap(), nullptr);
}

TEST(GridModel, InsertAppendsSelectsAndTellsListeners) {
  std::vector<std::pair<int32_t, int32_t>> seen;
  TestGrid g;
  g.RegisterBitmapChangeEvent([&](TObject*, bool destroying) {
    if (!destroying) seen.emplace_back(g.GetLastOp(), g.GetLastOpIdx());
  });
  std::vector<int32_t> created;
  g.OnCreateImage = [&](TObject*, int32_t idx) { created.push_back(idx); };
  g.InsertImage(0);
  g.InsertImage(g.ImageCount() + 5);  // appended
  EXPECT_EQ(g.ImageCount(), 2);
  EXPECT_EQ(g.SelectedImage(), 1);
  EXPECT_EQ(created, (std::vector<int32_t>{0, 1}));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<int32_t, int32_t>{IEMOpInsert, 0}));
  EXPECT_EQ(seen[1], (std::pair<int32_t, int32_t>{IEMOpInsert, 1}));
  EXPECT_EQ(g.GetLastOp(), 0);  // only meaningful inside a listener
  // InsertImageEx does not select, and the selected image keeps its record.
  g.InsertImageEx(0);
  EXPECT_EQ(g.SelectedImage(), 2);
}

// Which image is selected after a removal (images 0..4, names "0".."4").
TEST(GridModel, RemovalRepairsTheSelection) {
  struct Case {
    int32_t selected, removed;
    std::string selectedName;  // "" for none
  };
  const Case cases[] = {
      {4, 4, "3"},  // the selected last image: the new last image
      {3, 1, "3"},  // an image before it: the same image stays selected
      {1, 3, "1"},  // an image after it: unchanged
      {2, 2, "3"},  // the selected image: the one that moved into its place
      {-1, 2, ""},  // nothing selected stays so
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    TestGrid g;
    for (int i = 0; i < 5; ++i) {
      g.AppendImage();
      g.SetImageFileName(i, std::to_string(i));
    }
    if (c.selected >= 0)
      g.SetSelectedImage(c.selected);
    else
      g.Deselect();
    EXPECT_TRUE(g.RemoveRedarAztry(c.removed));
    EXPECT_EQ(g.ImageCount(), 4);
    EXPECT_EQ(g.ImageFileName(g.SelectedImage()), c.selectedName);
  }
  // Out of range on either side: refused, nothing changes.
  TestGrid g;
  g.AppendImage();
  EXPECT_FALSE(g.RemoveRedarAztry(-1));
  EXPECT_FALSE(g.RemoveRedarAztry(1));
  EXPECT_EQ(g.ImageCount(), 1);
}

TEST(GridModel, MoveRemapsTheMultiSelection) {
  std::vector<int32_t> ops;
  TestGrid g;
  g.SetEnableMultiSelect(true);
  for (int i = 0; i < 4; ++i) {
    g.AppendImage();
    g.SetImageTag(i, i);
  }
  g.Deselect();
  g.MultiSelectImage(0);
  g.MultiSelectImage(2);
  g.RegisterBitmapChangeEvent([&](TObject*, bool destroying) {
    if (destroying) return;
    ops.push_back(g.GetLastOp());
    ops.push_back(g.GetLastOpIdx());
    ops.push_back(g.GetLastOpP1());
  });
  g.MoveImage(2, 0);
  EXPECT_EQ(ops, (std::vector<int32_t>{IEMOpMove, 2, 0}));
  ASSERT_EQ(g.MultiSelectedImagesCount(), 2);
  EXPECT_EQ(g.MultiSelectedImages(0), 1);  // entry 0 became 1
  EXPECT_EQ(g.MultiSelectedImages(1), 0);  // entry 2 became 0
  EXPECT_EQ(g.SelectedImage(), 1);
  EXPECT_EQ(g.ImageTag(0), 2);
  EXPECT_EQ(g.ImageTag(1), 0);
  // Invalid moves are ignored.
  ops.clear();
  g.MoveImage(0, -1);
  g.MoveImage(7, 0);
  g.MoveImage(1, 1);
  EXPECT_TRUE(ops.empty());
}

TEST(GridModel, MoveSelectedImagesToAndDeleteSelected) {
  TestGrid g;
  g.SetEnableMultiSelect(true);
  for (int i = 0; i < 5; ++i) {
    g.AppendImage();
    g.SetImageTag(i, i);
  }
  g.Deselect();
  g.MultiSelectImage(3);
  g.MultiSelectImage(1);
  g.MoveSelectedImagesTo(0);
  std::vector<int32_t> tags;
  for (int i = 0; i < 5; ++i) tags.push_back(g.ImageTag(i));
  EXPECT_EQ(tags, (std::vector<int32_t>{3, 1, 0, 2, 4}));
  EXPECT_EQ(g.MultiSelectedImages(0), 0);
  EXPECT_EQ(g.MultiSelectedImages(1), 1);
  g.DeleteSelectedImages();
  tags.clear();
  for (int i = 0; i < g.ImageCount(); ++i) tags.push_back(g.ImageTag(i));
  EXPECT_EQ(tags, (std::vector<int32_t>{0, 2, 4}));
}

// Moving the selection tells the listeners one move per record, so the
// parameters of MIO stay with their images: forwards, backwards, to the end,
// one image or several, the anchor itself selected.
TEST(GridModel, MovingTheSelectionKeepsTheParametersInStep) {
  const struct {
    std::vector<int32_t> selected;
    int32_t before;
    std::vector<int32_t> tags;
  } cases[] = {
      {{3, 1}, 0, {3, 1, 0, 2, 4}}, {{0}, 3, {1, 2, 0, 3, 4}},    {{0, 4, 2}, 5, {1, 3, 0, 4, 2}},
      {{4, 1}, 2, {0, 4, 1, 2, 3}}, {{2, 0}, 2, {1, 2, 0, 3, 4}}, {{1, 2}, 3, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    TestGrid g;
    g.SetEnableMultiSelect(true);
    for (int i = 0; i < 5; ++i) {
      g.AppendImage();
      g.SetImageTag(i, i);
      g.MIO()->Params(i)->SetFileName(std::to_string(i));
    }
    g.Deselect();
    for (int32_t i : c.selected) g.MultiSelectImage(i);
    g.MoveSelectedImagesTo(c.before);
    std::vector<int32_t> tags;
    for (int i = 0; i < 5; ++i) {
      tags.push_back(g.ImageTag(i));
      EXPECT_EQ(g.MIO()->Params(i)->FileName(), std::to_string(g.ImageTag(i))) << i;
    }
    EXPECT_EQ(tags, c.tags) << c.before;
    EXPECT_EQ(g.ImageTag(g.SelectedImage()), c.selected.front());
  }
}

TEST(GridModel, SortKeepsTheSelectedPositionAndSwapsThroughListeners) {
  int swaps = 0;
  TestGrid g;
  const int32_t keys[] = {5, 1, 4, 2, 3};
  for (int i = 0; i < 5; ++i) {
    g.AppendImage();
    g.SetImageTag(i, keys[i]);
  }
  g.SetSelectedImage(1);
  g.RegisterBitmapChangeEvent([&](TObject*, bool destroying) { swaps += !destroying && g.GetLastOp() == IEMOpSwap; });
  g.Sort([&](int32_t a, int32_t b) { return g.ImageTag(a) - g.ImageTag(b); });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g.ImageTag(i), i + 1);
  EXPECT_EQ(g.SelectedImage(), 1);  // the position, not the image
  EXPECT_GT(swaps, 0);
}

TEST(GridModel, AccessorsAndNameIdExclusion) {
  TestGrid g;
  g.AppendImage();
  g.SetImageID(0, 7);
  EXPECT_EQ(g.ImageID(0), 7);
  g.SetImageFileName(0, "a.jpg");
  EXPECT_EQ(g.ImageID(0), -1);
  EXPECT_EQ(g.ImageFileName(0), "a.jpg");
  g.SetImageID(0, 9);
  EXPECT_EQ(g.ImageFileName(0), "");
  EXPECT_FALSE(g.Entry(0)->HasName);
  g.SetImageFileName(0, "");
  EXPECT_TRUE(g.Entry(0)->HasName);  // an empty name still counts

  // Out of range: the defaults, and nothing set.
  for (int32_t idx : {-1, 1, 100}) {
    SCOPED_TRACE(idx);
    g.SetImageTag(idx, 5);
    g.SetImageDelayTime(idx, 5);
    EXPECT_EQ(g.ImageTag(idx), -1);
    EXPECT_EQ(g.ImageID(idx), -1);
    EXPECT_EQ(g.ImageFileName(idx), "");
    EXPECT_EQ(g.ImageUserPointer(idx), nullptr);
    EXPECT_EQ(g.ImageBackground(idx), 0);
    EXPECT_EQ(g.ImageDelayTime(idx), 0);
    EXPECT_EQ(g.ImageWidth(idx), 0);
    EXPECT_EQ(g.ImageOriginalWidth(idx), 0);
    EXPECT_EQ(g.ImageBitCount(idx), 0);
    EXPECT_EQ(g.ImageTopText(idx), nullptr);
  }
  // A new record takes the grid's background and empty captions.
  g.SetBackground(clTeal);
  g.AppendImage();
  EXPECT_EQ(g.ImageBackground(1), clTeal);
  EXPECT_EQ(g.ImageTopText(1)->Background, clTeal);
  EXPECT_EQ(g.ImageBottomText(1)->Caption(), "");
  EXPECT_EQ(g.ImageInfoText(1)->Position(), iemtpInfo);
}

TEST(GridModel, LockCounters) {
  TestGrid g;
  g.LockPaint();
  g.LockPaint();
  EXPECT_EQ(g.UnLockPaint(), 1);
  EXPECT_EQ(g.NPUnLockPaint(), 0);
  EXPECT_EQ(g.UnLockPaint(), 0);
  g.LockUpdate();
  EXPECT_EQ(g.LockUpdateCount(), 1);
  EXPECT_EQ(g.UnLockUpdate(), 0);
  EXPECT_EQ(g.UnLockUpdate(), 0);
}

// The multi-image component keeps one parameters record per image and moves
// the records with the images.
TEST(GridModel, ParametersFollowTheImages) {
  TestGrid g;
  for (int32_t i = 0; i < 3; ++i) g.AppendImage();
  TRedarAzMIO* mio = g.MIO();
  ASSERT_EQ(mio, g.MIO());
  ASSERT_EQ(mio->ParamsCount(), 3);
  EXPECT_EQ(mio->Params(3), nullptr);
  EXPECT_EQ(mio->Params(-1), nullptr);
  // Each record names its image by its tag.
  for (int32_t i = 0; i < 3; ++i) {
    g.SetImageTag(i, i);
    mio->Params(i)->SetFileName("image" + std::to_string(i));
  }
  mio->Params(2)->SetJPEG_Quality(33);
  TIOParamsVals* moved = mio->Params(0);
  g.MoveImage(0, 2);  // tags 1 2 0
  EXPECT_EQ(mio->Params(2), moved);
  g.SwapImages(0, 1);  // 2 1 0
  g.InsertImageEx(3);  // 2 1 0 new
  g.InsertImageEx(1);  // 2 new 1 0 new
  g.DeleteImage(3);    // 2 new 1 new
  g.Sort([&](int32_t a, int32_t b) { return g.ImageTag(a) - g.ImageTag(b); });
  ASSERT_EQ(mio->ParamsCount(), g.ImageCount());
  for (int32_t i = 0; i < g.ImageCount(); ++i) {
    const std::string name = mio->Params(i)->FileName();
    if (!name.empty()) {
      EXPECT_EQ(name, "image" + std::to_string(g.ImageTag(i))) << i;
    }
  }
  // A new image takes the encoding options of the record it is inserted at.
  const int32_t at = [&] {
    for (int32_t i = 0; i < g.ImageCount(); ++i)
      if (mio->Params(i)->FileName() == "image2") return i;
    return -1;
  }();
  g.InsertImageEx(at);
  EXPECT_EQ(mio->Params(at)->JPEG_Quality(), 33);
  EXPECT_TRUE(mio->Params(at)->FileName().empty());
}

TEST(GridModel, ParametersComponentOutlivesOrNotItsGrid) {
  // A component of its own, attached to a grid that goes first.
  TRedarAzMIO mio(nullptr);
  {
    TestGrid g;
    g.AppendImage();
    g.AppendImage();
    mio.SetAttachedMView(&g);
    EXPECT_EQ(mio.ParamsCount(), 2);
    g.DeleteImage(0);
    EXPECT_EQ(mio.ParamsCount(), 1);
  }
  // The grid told every removal before it went.
  EXPECT_EQ(mio.AttachedMView(), nullptr);
  EXPECT_EQ(mio.ParamsCount(), 0);
  mio.SetAttachedMView(nullptr);
  // A grid's own component goes with the grid; another one attached to it
  // keeps working after a detach.
  auto g = std::make_unique<TestGrid>();
  g->AppendImage();
  g->MIO();
  mio.SetAttachedMView(g.get());
  EXPECT_EQ(mio.ParamsCount(), 1);
  mio.SetAttachedMView(nullptr);
  g->AppendImage();
  EXPECT_EQ(mio.ParamsCount(), 1);
  EXPECT_EQ(g->MIO()->ParamsCount(), 2);
  g.reset();
}
