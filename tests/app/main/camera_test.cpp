// The camera tab on the fake camera: choosing the camera fills the strip
// with its thumbnails, and a click brings the picture in as the photo.
#include "app/controls/lbspeedbutton.h"
#include "platform/devices/fakedevice.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioacquire.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {

namespace {

class CameraTab : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    // Only the fake camera: the device choice lists it alone.
    auto manager = plat::DefaultDeviceManager();
    fake = plat::CreateFakeBackend({plat::FakeCameraScript()});
    manager->RemoveBackend("gphoto2");
    manager->RemoveBackend("sane");
    manager->AddBackend(fake);
    CopySampleData();
    Create();
    main->FormActivate(main.get());
  }
  void TearDown() override {
    HairAppFixture::TearDown();
    plat::DefaultDeviceManager()->RemoveBackend("fake");
  }
  void ClickThumbnail(int32_t Idx) {
    ie::TRedarAzMView* grid = main->IEMV_Camera;
    main->Show();
    for (int y = 0; y < grid->ClientHeight(); y += 4)
      for (int x = 0; x < grid->ClientWidth(); x += 4)
        if (grid->ImageAtPos(x, y, true) == Idx) {
          const TPoint at = grid->ClientToScreen({x, y});
          plat::DeliverMouse(grid, WM_LBUTTONDOWN, MK_LBUTTON, at);
          plat::DeliverMouse(grid, WM_LBUTTONUP, 0, at);
          main->Hide();
          return;
        }
    main->Hide();
    ADD_FAILURE() << "thumbnail " << Idx << " is not on the grid";
  }
  std::shared_ptr<plat::TFakeBackend> fake;
};

}  // namespace

TEST_F(CameraTab, ThumbnailsAppearAndAClickBringsThePictureInAsThePhoto) {
  main->State().PERCW = 1.5;
  scripted->ExpectListChoice("Fake Camera");
  main->BT_CAMERA->Click();
  EXPECT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet6);
  ie::TRedarAzMView* grid = main->IEMV_Camera;
  ASSERT_EQ(grid->ImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    ie::TIEBitmap* thumb = grid->GetTIEBitmap(i);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->Width(), 80);
    EXPECT_EQ(thumb->Height(), 60);
    // The fake pictures differ in blue: 40 x (picture number) + 60.
    EXPECT_EQ(thumb->GetPixels(10, 10).b, 40 * (i + 1) + 60);
    grid->ReleaseBitmap(i, false);
  }

  ClickThumbnail(1);
  ASSERT_EQ(main->Image1->LayersCount(), 2);  // the photo and the first style over it
  ie::TIEBitmap* photo = main->Image1->Layer(0)->Bitmap();
  // The picture is fitted into the view as an opened photo (wider than the
  // view's shape: its width), the whole of it kept; the restore base is
  // the picture as shown, so "Original" never brings back another size.
  const int32_t cw = main->Image1->ClientWidth();
  ASSERT_GT(320 * main->Image1->ClientHeight(), 240 * cw);
  EXPECT_EQ(photo->Width(), cw);
  EXPECT_NEAR(photo->Height(), 240.0 * cw / 320, 1);
  EXPECT_EQ(photo->GetPixels(photo->Width() / 2, photo->Height() / 2).b, 140);
  EXPECT_GT(photo->GetPixels(photo->Width() - 1, 0).r, 200);
  EXPECT_GT(photo->GetPixels(0, photo->Height() - 1).g, 200);
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), photo));
  EXPECT_EQ(main->State().PERCW, 1.5);  // the zoom stays
}

// A camera picture that replaces the work puts the move tool down, as the
// other photo paths do: the first drag places the style, whatever tool the
// last photo was retouched with.
TEST_F(CameraTab, APictureBroughtInChoosesTheMoveTool) {
  scripted->ExpectListChoice("Fake Camera");
  main->BT_CAMERA->Click();
  ClickThumbnail(0);
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  main->BT_DRAWClick(main->BT_DRAW);
  ASSERT_TRUE(main->State().PINTA);
  ClickThumbnail(2);
  EXPECT_FALSE(main->State().PINTA) << "the haircut is still the tool";
  EXPECT_TRUE(main->BT_SCROLL->Down());
  EXPECT_TRUE(main->Image1->MouseInteract().Contains(ie::miMoveLayers));
}

// The device is the camera strip's: its front end offers WIA devices only
// (the device list, not the list of every source) and selects WIA, and the
// thumbnails are the items of the strip's own WIA component, which keeps no
// pointer to the bitmap a picture came through.
TEST_F(CameraTab, TheChoiceAndThePicturesGoThroughTheStripsComponent) {
  ie::TRedarAzMIO* mio = main->IEMV_Camera->MIO();
  ASSERT_NE(mio->AcquireObjects()->SelectedSourceApi(), ie::ieaWIA);
  scripted->ExpectListChoice("Fake Camera");
  main->BT_CAMERA->Click();
  ASSERT_EQ(scripted->Pending(), 0u);
  ASSERT_FALSE(scripted->Shown().empty());
  EXPECT_EQ(scripted->Shown().back().Caption, "Select Device");
  EXPECT_EQ(mio->AcquireObjects()->SelectedSourceApi(), ie::ieaWIA);
  const ie::TIEAcquireSource source = mio->SelectedAcquireSource();
  EXPECT_EQ(source.Api, ie::ieaWIA);
  EXPECT_EQ(source.Name, "Fake Camera");

  ie::TIEWia* wia = mio->WIAParams();
  ASSERT_NE(wia->Device(), nullptr);
  std::vector<void*> images;
  for (const auto& item : wia->Device()->Children)
    if (item->ItemType.Contains(ie::witImage)) images.push_back(item.get());
  ASSERT_EQ(main->IEMV_Camera->ImageCount(), static_cast<int32_t>(images.size()));
  for (int32_t i = 0; i < main->IEMV_Camera->ImageCount(); ++i)
    EXPECT_EQ(main->IEMV_Camera->ImageUserPointer(i), images[static_cast<size_t>(i)]);

  ClickThumbnail(0);
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_EQ(wia->ProcessingBitmap, nullptr);
}

TEST_F(CameraTab, ACameraThatGoesAwayLeavesThePhotoAsItWas) {
  scripted->ExpectListChoice("Fake Camera");
  main->BT_CAMERA->Click();
  ASSERT_EQ(main->IEMV_Camera->ImageCount(), 3);
  ClickThumbnail(0);
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  ie::TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());

  fake->Device("fake:camera")->Disconnect();
  scripted->ExpectMessage(mrOk, "The device is no longer connected.");
  ClickThumbnail(2);
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_TRUE(SamePixels(&before, main->Image1->Layer(0)->Bitmap()));
}

TEST_F(CameraTab, ChoosingAgainKeepsTheStripUsable) {
  scripted->ExpectListChoice("Fake Camera");
  main->BT_CAMERA->Click();
  // A cancelled choice says there is no camera and leaves the strip as it was.
  scripted->ExpectListChoice(std::nullopt).ExpectMessage(mrOk, "There is no connected camera or scanner.");
  main->BT_CAMERA->Click();
  ASSERT_EQ(main->IEMV_Camera->ImageCount(), 3);
  scripted->ExpectListChoice("Fake Camera");
  main->CapturaTWAIN1->Click();  // the menu command does the same; the strip is rebuilt
  EXPECT_EQ(scripted->Pending(), 0u);
  ASSERT_EQ(main->IEMV_Camera->ImageCount(), 3);
  ClickThumbnail(2);
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_EQ(main->Image1->Layer(0)->Bitmap()->GetPixels(5, 5).b, 180);
}

}  // namespace hair::test
