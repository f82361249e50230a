// Previews and the automatic display: the colour and hairstyles previews'
// files and list, gaps in the style numbering, the style layer as it was
// afterwards, and the display stepped by its timer's handler.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "app/gallery.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/exceptions.h"
#include "platform/windowing/application.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

class Previews : public HairAppFixture {
 protected:
  fs::path Preview(const std::string& Name) { return root / "Preview" / Name; }
  std::vector<std::string> Captions() {
    std::vector<std::string> c;
    for (int32_t i = 0; i < main->IEMV_Preview->ImageCount(); ++i)
      c.push_back(main->IEMV_Preview->ImageBottomText(i)->Caption());
    return c;
  }
  void ExpectStyleLayerAsBefore(int32_t X, int32_t Y, int32_t W, int32_t H) {
    ie::TIELayer* l = main->Image1->Layer(1);
    EXPECT_EQ(l->PosX, X);
    EXPECT_EQ(l->PosY, Y);
    EXPECT_EQ(l->ResizedWidth, W);
    EXPECT_EQ(l->ResizedHeight, H);
    EXPECT_TRUE(SamePixels(l->Bitmap(), main->IEV_HairOrig->IEBitmap()));
  }
};

TEST_F(Previews, ColourPreviewWritesTwentyPicturesListedInNumberOrder) {
  ReadyWithFlatStyle(QColor(100, 100, 100));
  fs::create_directories(root / "Preview" / "keep");
  WriteText(Preview("old.png"), "x");
  ie::TIELayer* l = main->Image1->Layer(1);
  const int32_t x = l->PosX, y = l->PosY, w = l->ResizedWidth, h = l->ResizedHeight;
  main->Show();
  main->BT_CORESClick(main.get());
  // The list opens at its first row.
  EXPECT_EQ(main->IEMV_Preview->ViewY(), 0);
  main->Hide();
  for (int n = 1; n <= 20; ++n) EXPECT_TRUE(fs::exists(Preview(std::to_string(n) + ".png"))) << n;
  EXPECT_FALSE(fs::exists(Preview("old.png")));
  EXPECT_TRUE(fs::is_directory(root / "Preview" / "keep"));
  std::vector<std::string> expected;
  for (int n = 1; n <= 20; ++n) expected.push_back(std::to_string(n));
  EXPECT_EQ(Captions(), expected);
  EXPECT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet5);
  ExpectStyleLayerAsBefore(x, y, w, h);
  EXPECT_EQ(plat::Screen->Cursor(), plat::crDefault);
}

// Both previews give the style layer back as it was shown: a recolour (or
// a stroke) not yet kept in the style's restore base stays.
TEST_F(Previews, PreviewsGiveTheStyleBackAsShown) {
  ReadyWithFlatStyle(QColor(100, 100, 100));
  main->Image1->SetLayersCurrent(1);
  main->BrightnessDial->SetValue(60);
  main->BrightnessDial->onChangedValue(main->BrightnessDial, 60);
  ie::TIEBitmap adjusted;
  adjusted.Assign(main->Image1->Layer(1)->Bitmap());
  ASSERT_FALSE(SamePixels(&adjusted, main->IEV_HairOrig->IEBitmap()));
  main->Show();
  for (auto preview : {&TF_HAIR::BT_CORESClick, &TF_HAIR::BT_PREVIEWClick}) {
    (main.get()->*preview)(main.get());
    EXPECT_TRUE(SamePixels(&adjusted, main->Image1->Layer(1)->Bitmap())) << "the preview dropped the recolour";
  }
  main->Hide();
}

TEST_F(Previews, HairstylesPreviewFollowsTheListWithItsGaps) {
  WriteSampleData();
  fs::remove(root / "Styles2" / "Medium and Dark" / "2.PNG");
  WriteStyle(root / "Styles2" / "Medium and Dark" / "10.PNG", 50, 90);
  Create();
  main->FormActivate(main.get());
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  main->State().PERCW = main->State().PERCH = 1.5;
  main->ApplyHairstyle("1.PNG");
  ie::TIELayer* l = main->Image1->Layer(1);
  l->PosX = 7;
  l->PosY = 9;
  const int32_t w = l->ResizedWidth, h = l->ResizedHeight;
  const int32_t photoW = main->Image1->Layer(0)->Bitmap()->Width();

  main->BT_PREVIEWClick(main.get());
  for (const char* n : {"1", "3", "10"}) {
    SCOPED_TRACE(n);
    const fs::path f = Preview(std::string(n) + ".png");
    ASSERT_TRUE(fs::exists(f));
    ie::TIEBitmap bmp;
    auto io = ie::TRedarAzIO::CreateFromBitmap(&bmp);
    io->LoadFromFilePNG(f.string());
    EXPECT_EQ(bmp.Width(), photoW);
  }
  EXPECT_FALSE(fs::exists(Preview("2.png")));
  // Listed in the style list's own order (numbers beyond the count stay in
  // name order there too).
  std::vector<std::string> styles;
  for (int32_t i = 0; i < main->IEMV_Styles->ImageCount(); ++i)
    styles.push_back(main->IEMV_Styles->ImageBottomText(i)->Caption());
  EXPECT_EQ(Captions(), styles);
  EXPECT_EQ(Captions().size(), 3u);
  EXPECT_EQ(main->DRLabel11->Caption(), "Styles2");
  EXPECT_EQ(main->DRLabel9->Caption(), "Medium and Dark");
  ExpectStyleLayerAsBefore(7, 9, w, h);
}

TEST_F(Previews, NothingWithoutAStyleLayer) {
  WriteSampleData();
  Create();
  main->FormActivate(main.get());
  main->BT_CORESClick(main.get());
  main->BT_PREVIEWClick(main.get());
  main->AutomaticHairstylesSequence1Click(main.get());
  EXPECT_FALSE(main->Timer1->Enabled());
  EXPECT_TRUE(fs::is_empty(root / "Preview") || !fs::exists(root / "Preview"));
  // A flat one-layer picture (a gallery record's result) lists no previews.
  OpenPhoto(root / "Photos" / "Mold.JPG");
  main->BT_CORESClick(main.get());
  main->Image1->LayersMergeAll();
  main->RefrescaPreview();
  EXPECT_EQ(main->IEMV_Preview->ImageCount(), 20);  // the earlier list stays
  main->IEMV_Preview->Clear();
  main->RefrescaPreview();
  EXPECT_EQ(main->IEMV_Preview->ImageCount(), 0);
}

// A preview folder that cannot be made ends either preview with the folder
// and the reason, before anything is written; the list shows what it did.
TEST_F(Previews, AFolderThatCannotBeMadeEndsThePreviewWithItsReason) {
  ReadyWithFlatStyle(QColor(100, 100, 100));
  main->BT_CORESClick(main.get());
  ASSERT_EQ(main->IEMV_Preview->ImageCount(), 20);
  fs::remove_all(root / "Preview");
  WriteText(root / "Preview", "not a folder");
  for (const auto& preview : std::vector<std::function<void()>>{[&] { main->BT_CORESClick(main.get()); },
                                                                 [&] { main->BT_PREVIEWClick(main.get()); },
                                                                 [&] { main->RefrescaPreview(); }}) {
    try {
      preview();
      ADD_FAILURE() << "a preview without its folder answered success";
    } catch (const plat::EInOutError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find((root / "Preview").string() + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(plat::SysErrorMessage(EEXIST)), std::string::npos) << message;
    }
  }
  EXPECT_EQ(ReadText(root / "Preview"), "not a folder");
  EXPECT_EQ(main->IEMV_Preview->ImageCount(), 20);
  EXPECT_EQ(plat::Screen->Cursor(), plat::crDefault);
}

TEST_F(Previews, AutomaticDisplayStepsThroughTheListAndEndsInMoveMode) {
  struct Case {
    const char* autoTime;
    uint32_t interval;
  };
  for (const Case c : {Case{"3", 3000u}, Case{"x", 1000u}}) {
    SCOPED_TRACE(c.autoTime);
    WriteSampleData(std::string("[Plexaro 2012]\nAutoTime=") + c.autoTime + "\nStylesButton=Styles2\nTypeButton=Medium and Dark\n");
    scripted->ExpectMessage(plat::mrOk);  // the replaced settings are named at start-up, if any
    Create();
    main->FormActivate(main.get());
    scripted->Clear();
    OpenPhoto(root / "Photos" / "Mold.JPG");
    main->ApplyHairstyle("3.PNG");
    main->AutomaticHairstylesSequence1Click(main.get());
    ASSERT_TRUE(main->Timer1->Enabled());
    EXPECT_EQ(main->Timer1->Interval(), c.interval);
    EXPECT_TRUE(main->BT_AUTO->Down());
    const int32_t n = main->IEMV_Styles->ImageCount();
    ASSERT_EQ(n, 3);
    for (int32_t i = 1; i <= n; ++i) {
      main->Timer1Timer(main->Timer1);
      EXPECT_EQ(main->State().ARQ2, std::to_string(i));
      EXPECT_EQ(main->IEMV_Styles->SelectedImage(), i - 1);
      EXPECT_EQ(main->Caption(), main->State().CAP + " - Styles2 - Medium and Dark: " + std::to_string(i));
      EXPECT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet2);
      EXPECT_EQ(plat::Screen->Cursor(), plat::crHourGlass);
    }
    main->Timer1Timer(main->Timer1);
    EXPECT_FALSE(main->Timer1->Enabled());
    EXPECT_TRUE(main->BT_SCROLL->Down());
    EXPECT_EQ(plat::Screen->Cursor(), plat::crDefault);

    // Toggled off half way: the move mode.
    main->AutomaticHairstylesSequence1Click(main.get());
    main->Timer1Timer(main->Timer1);
    main->AutomaticHairstylesSequence1Click(main.get());
    EXPECT_FALSE(main->Timer1->Enabled());
    EXPECT_TRUE(main->BT_SCROLL->Down());
    EXPECT_EQ(plat::Screen->Cursor(), plat::crDefault);
    main.reset();
    about.reset();
    prefs.reset();
    side.reset();
  }
}

// The selection made before the automatic display rules the commands while
// the styles go by (only its outline is hidden): Copy copies its box, not
// the whole picture, at every step. When the display ends, by its last
// style or by a toggle, its button is released.
TEST_F(Previews, AutomaticDisplayKeepsTheSelectionAndReleasesItsButton) {
  WriteSampleData();
  Create();
  main->FormActivate(main.get());
  OpenPhoto(root / "Photos" / "Mold.JPG");
  // The photo's box (200, 150) - (300, 230), away from the style.
  ie::TIEBitmap box;
  box.Assign(main->Image1->Layer(0)->Bitmap());
  ie::TRedarAzProc::CreateFromBitmap(&box)->Crop(200, 150, 299, 229);
  ASSERT_EQ(box.Width(), 100);
  const auto copied = [&] {
    auto b = std::make_unique<ie::TIEBitmap>(2, 2, ie::ie24RGB);
    ie::TRedarAzProc::CreateFromBitmap(b.get())->PasteFromClipboard();
    if (b->Width() != box.Width() || b->Height() != box.Height()) return false;
    for (int y = 0; y < box.Height(); ++y)
      for (int x = 0; x < box.Width(); ++x) {
        const ie::TRGB p = b->GetPixels(x, y), q = box.GetPixels(x, y);
        if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
      }
    return true;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "to its end" : "toggled off");
    main->Image1->SetLayersCurrent(0);
    main->Image1->Select(200, 150, 300, 230);
    ASSERT_TRUE(main->Image1->Selected());
    main->Copiar1Click(main.get());
    ASSERT_TRUE(copied());
    main->BT_AUTOClick(main->BT_AUTO);
    ASSERT_TRUE(main->Timer1->Enabled());
    EXPECT_TRUE(main->BT_AUTO->Down());
    const int32_t steps = run == 0 ? main->IEMV_Styles->ImageCount() : 1;
    for (int32_t i = 0; i < steps; ++i) {
      main->Timer1Timer(main->Timer1);
      EXPECT_FALSE(main->Image1->VisibleSelection()) << "step " << i;
      main->Copiar1Click(main.get());
      EXPECT_TRUE(copied()) << "Copy at step " << i << " took another picture than the selection's";
    }
    if (run == 0)
      main->Timer1Timer(main->Timer1);  // after the last style
    else
      main->BT_AUTOClick(main->BT_AUTO);
    EXPECT_FALSE(main->Timer1->Enabled());
    EXPECT_FALSE(main->BT_AUTO->Down()) << "the button stays pressed after the display";
    EXPECT_TRUE(main->BT_SCROLL->Down());
  }
}

}  // namespace
}  // namespace hair::test
