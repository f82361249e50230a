// Work that was neither saved nor recorded is never replaced without the
// question closing asks: every action that puts another photo in the view
// (Open, a click in the photo strip, Paste, a gallery record, a camera
// picture) or another style over the work on the style (a style of the
// list, the automatic display) asks first; Cancel, and a save cancelled
// after Yes, leave everything as it was; No lets the work go; Yes saves it
// first.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/controls/lbspeedbutton.h"
#include "app/gallery.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioacquire.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/devices/fakedevice.h"
#include "platform/services/clipboard.h"
#include "platform/services/menus.h"
#include "platform/windowing/timers.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using ie::TIEBitmap;

const std::string kQuestion = "neither saved nor recorded";

// What the work is: both layers' pixels, the style's place and size, the
// photo's name, the style's number, whether the work counts as unsaved,
// the steps Ctrl+Z can take back, and whether the display runs.
struct Work {
  TIEBitmap photo, style;
  std::array<int32_t, 4> place{};
  std::string photoName, styleNumber;
  bool unsaved = false;
  int32_t steps = 0;
  bool displayRuns = false;
};

class ReplacingWork : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    // The fake camera alone among the devices.
    auto manager = plat::DefaultDeviceManager();
    fake = plat::CreateFakeBackend({plat::FakeCameraScript()});
    manager->RemoveBackend("gphoto2");
    manager->RemoveBackend("sane");
    manager->AddBackend(fake);
  }
  void TearDown() override {
    if (main) main->Hide();
    SetGalleryClock(nullptr);
    HairAppFixture::TearDown();
    plat::DefaultDeviceManager()->RemoveBackend("fake");
  }

  // The sample data, the window shown, the sample photo opened.
  void Ready() {
    CopySampleData();
    Create();
    main->FormActivate(main.get());
    main->Show();
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
  }
  ie::TIELayer* L(int i) { return main->Image1->Layer(i); }
  ie::TRedarAzProc* Proc() { return dynamic_cast<ie::TRedarAzProc*>(main->Image1->Proc()); }

  // A haircut stroke across the middle of the style's hair: work on the
  // style's own pixels.
  void CutTheStyle() {
    main->BT_DRAWClick(main->BT_DRAW);
    main->Image1->SetLayersCurrent(1);
    ie::TIELayer* s = L(1);
    const int32_t w = s->Bitmap()->Width();
    int32_t y = 0;
    while (y < s->Bitmap()->Height() - 1 && s->Bitmap()->GetAlpha(w / 2, y) != 255) ++y;
    y += 8;
    const auto at = [&](int32_t X) { return TPoint{s->ConvXBmp2Scr(X), s->ConvYBmp2Scr(y)}; };
    TIEBitmap before;
    before.Assign(s->Bitmap());
    {
      ViewMouse m(main->Image1);
      m.Drag({at(w / 4), at(w / 2), at(3 * w / 4)});
    }
    ASSERT_FALSE(SamePixels(&before, s->Bitmap())) << "the stroke cut nothing";
    ASSERT_TRUE(main->HasUnsavedWork());
  }

  std::unique_ptr<Work> Now() {
    auto w = std::make_unique<Work>();
    w->photo.Assign(L(0)->Bitmap());
    if (main->Image1->LayersCount() >= 2) {
      w->style.Assign(L(1)->Bitmap());
      w->place = {L(1)->PosX, L(1)->PosY, L(1)->Width(), L(1)->Height()};
    }
    w->photoName = main->LbFN->Caption();
    w->styleNumber = main->State().ARQ2;
    w->unsaved = main->HasUnsavedWork();
    w->steps = Proc()->UndoCount();
    w->displayRuns = main->Timer1->Enabled();
    return w;
  }
  bool Shows(const Work& A) {
    auto n = Now();
    return A.place == n->place && A.photoName == n->photoName && A.styleNumber == n->styleNumber &&
           A.unsaved == n->unsaved && A.steps == n->steps && A.displayRuns == n->displayRuns &&
           SamePixels(const_cast<TIEBitmap*>(&A.photo), &n->photo) &&
           SamePixels(const_cast<TIEBitmap*>(&A.style), &n->style);
  }

  // A click on thumbnail Idx of Grid (on its tab), as the window system
  // delivers it.
  void ClickThumbnail(ie::TRedarAzMView* Grid, TTabSheet* Tab, int32_t Idx) {
    main->jvPageControl1->SetActivePage(Tab);
    for (int y = 0; y < Grid->ClientHeight(); y += 4)
      for (int x = 0; x < Grid->ClientWidth(); x += 4)
        if (Grid->ImageAtPos(x, y, true) == Idx) {
          const TPoint at = Grid->ClientToScreen({x, y});
          plat::ResetInputState();
          plat::DeliverMouse(Grid, WM_LBUTTONDOWN, MK_LBUTTON, at);
          plat::DeliverMouse(Grid, WM_LBUTTONUP, 0, at);
          plat::ResetInputState();
          return;
        }
    ADD_FAILURE() << "thumbnail " << Idx << " is not on " << Grid->Name();
  }
  int32_t IndexOf(ie::TRedarAzMView* Grid, const std::string& Caption) {
    for (int32_t i = 0; i < Grid->ImageCount(); ++i)
      if (Grid->ImageBottomText(i)->Caption() == Caption) return i;
    ADD_FAILURE() << "no " << Caption << " in " << Grid->Name();
    return -1;
  }

  std::shared_ptr<plat::TFakeBackend> fake;
};

// One way of replacing the work: what it needs answered before the question
// (a file chosen), and the action itself.
struct Way {
  const char* name;
  bool photo;  // another photo (else another style over the same photo)
  std::function<void()> before;
  std::function<void()> act;
  // The list clicked, when it shows the photo or style on screen: after
  // Cancel it shows the one that stays (Caption), not the one refused.
  ie::TRedarAzMView* list = nullptr;
  const char* stays = nullptr;
};

TEST_F(ReplacingWork, EveryActionThatReplacesTheWorkAsksAndCancelKeepsEverything) {
  Ready();
  // A gallery record of the photo as opened, and the fake camera's pictures
  // in the camera strip; then the photo again, nothing done to it.
  SetGalleryClock([] { return int64_t{1700000000}; });
  fs::create_directories(root / "Gallery");
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  main->BT_GALLERYClick(main.get());
  ASSERT_TRUE(fs::exists(root / "Gallery" / "Ana" / "1700000000.lyr"));
  scripted->ExpectListChoice("Fake Camera");
  main->BT_CAMERA->Click();
  ASSERT_EQ(main->IEMV_Camera->ImageCount(), 3);
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ASSERT_FALSE(main->HasUnsavedWork());

  TIEBitmap clip(200, 150, ie::ie24RGB);
  clip.Fill(static_cast<double>(0x3060C0));
  const Way ways[] = {
      {"Open", true,
       [&] {
         TScriptedFileAnswer answer;
         answer.Files = {(root / "Photos" / "Astronaut.JPG").string()};
         scripted->ExpectFileDialog(answer);
       },
       [&] { main->AbrirFoto1->Click(); }},
      {"a click in the photo strip", true, [] {},
       [&] {
         main->RefrescaFotos();
         ClickThumbnail(main->IEMV_Fotos, main->TabSheet1, IndexOf(main->IEMV_Fotos, "Astronaut"));
       },
       main->IEMV_Fotos, "Mold"},
      {"Paste", true, [&] { ASSERT_TRUE(ie::TRedarAzProc::CreateFromBitmap(&clip)->CopyToClipboard()); },
       [&] { main->Colar1->Click(); }},
      {"a gallery record", true, [] {},
       [&] {
         main->RefrescaGaleria("Ana");
         ClickThumbnail(main->IEMV_Gallery, main->TabSheet4, 0);
       }},
      {"a camera picture", true, [] {}, [&] { ClickThumbnail(main->IEMV_Camera, main->TabSheet6, 1); }},
      {"a style of the list", false, [] {},
       [&] {
         main->RefrescaCabelos();
         ClickThumbnail(main->IEMV_Styles, main->TabSheet2, IndexOf(main->IEMV_Styles, "2"));
       },
       main->IEMV_Styles, "1"},
      {"the automatic display (Ctrl+A)", false, [] {}, [&] { main->AutomaticHairstylesSequence1->Click(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // The style in the list's first place, cut.
    const fs::path mold = root / "Photos" / "Mold.JPG";
    if (main->LbFN->Caption() != mold.string() || main->State().ARQ2 != "1" || main->Image1->LayersCount() < 2) {
      if (main->HasUnsavedWork())
        OpenPhotoLettingWorkGo(mold);
      else
        OpenPhoto(mold);
    }
    CutTheStyle();
    auto work = Now();

    // Cancel: everything as it was.
    way.before();
    scripted->ExpectMessage(mrCancel, kQuestion);
    way.act();
    EXPECT_EQ(scripted->Pending(), 0u) << "no question";
    EXPECT_TRUE(Shows(*work)) << "Cancel changed the work";
    if (way.list != nullptr) {
      EXPECT_EQ(way.list->SelectedImage(), IndexOf(way.list, way.stays)) << "the list shows the refused one";
      int32_t selected = 0;
      for (int32_t i = 0; i < way.list->ImageCount(); ++i) selected += way.list->IsSelected(i);
      EXPECT_EQ(selected, 1);
    }
    // Yes, then the save dialog cancelled: nothing saved, nothing replaced.
    way.before();
    scripted->ExpectMessage(mrYes, kQuestion).ExpectFileDialog({});
    way.act();
    EXPECT_EQ(scripted->Pending(), 0u);
    EXPECT_TRUE(Shows(*work)) << "a cancelled save let the work go";
    // Ctrl+Z still takes back the cut.
    ASSERT_GT(Proc()->UndoCount(), 0);
    // No: the work goes.
    way.before();
    scripted->ExpectMessage(mrNo, kQuestion);
    way.act();
    EXPECT_EQ(scripted->Pending(), 0u);
    if (way.photo) {
      EXPECT_FALSE(SamePixels(&work->photo, L(0)->Bitmap())) << "the photo was not replaced";
      EXPECT_FALSE(main->HasUnsavedWork());
    } else {
      if (main->Timer1->Enabled()) {
        main->Timer1Timer(main->Timer1);
        main->AutomaticHairstylesSequence1->Click();  // stops the display
      }
      EXPECT_FALSE(SamePixels(&work->style, L(1)->Bitmap())) << "the style was not replaced";
      EXPECT_TRUE(SamePixels(&work->photo, L(0)->Bitmap()));
    }
  }
}

// Yes saves the work first; the photo is replaced only then, and the new
// photo, with nothing done to it, closes without a question.
TEST_F(ReplacingWork, YesSavesTheWorkBeforeItIsReplaced) {
  Ready();
  CutTheStyle();
  const fs::path saved = root / "Photos" / "before.png";
  TScriptedFileAnswer open, save;
  open.Files = {(root / "Photos" / "Astronaut.JPG").string()};
  save.Files = {saved.string()};
  scripted->ExpectFileDialog(open).ExpectMessage(mrYes, kQuestion).ExpectFileDialog(save);
  main->AbrirFoto1->Click();
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_EQ(main->LbFN->Caption(), (root / "Photos" / "Astronaut.JPG").string());
  EXPECT_FALSE(main->HasUnsavedWork());
  main->Sair1->Click();
  EXPECT_FALSE(main->Visible());
}

// Another style keeps the photo's work and the style's place and size: a
// style only dragged into place, or a photo cut with the style untouched,
// goes on to the next style without a question.
TEST_F(ReplacingWork, AnotherStyleAsksOnlyForWorkOnTheStyleItself) {
  Ready();
  main->BT_SCROLLClick(main->BT_SCROLL);
  ie::TIELayer* s = L(1);
  ie::TIEBitmap* b = s->Bitmap();
  int32_t y = 0;
  while (y < b->Height() - 1 && b->GetAlpha(b->Width() / 2, y) != 255) ++y;
  {
    ViewMouse m(main->Image1);
    const TPoint p{s->ConvXBmp2Scr(b->Width() / 2), s->ConvYBmp2Scr(y + 6)};
    m.Drag({p, {p.X + 15, p.Y + 10}, {p.X + 30, p.Y + 20}});
  }
  ASSERT_TRUE(main->HasUnsavedWork());
  const int32_t x = s->PosX;
  main->RefrescaCabelos();
  ClickThumbnail(main->IEMV_Styles, main->TabSheet2, IndexOf(main->IEMV_Styles, "2"));
  EXPECT_EQ(main->State().ARQ2, "2");
  EXPECT_EQ(s->PosX, x);
  // Cancelled: the list shows the style that stays.
  CutTheStyle();
  scripted->ExpectMessage(mrCancel, kQuestion);
  ClickThumbnail(main->IEMV_Styles, main->TabSheet2, IndexOf(main->IEMV_Styles, "3"));
  EXPECT_EQ(main->State().ARQ2, "2");
  EXPECT_EQ(main->IEMV_Styles->SelectedImage(), IndexOf(main->IEMV_Styles, "2"));
}

// Showing and hiding the style ("Show Hairstyle" Ins, "Hide Hairstyle" Del)
// change the result shown: unsaved work once a result was saved, until the
// style is as it was in the saved one. On a photo just opened nothing was
// done yet, and a tool that hides the style while in use changes nothing.
TEST_F(ReplacingWork, ShowingOrHidingTheStyleIsWorkAgainstTheResultSaved) {
  Ready();
  main->ApagarCabelo1->Click();
  EXPECT_FALSE(main->HasUnsavedWork()) << "hidden on a photo just opened";
  main->Inserir1->Click();
  EXPECT_FALSE(main->HasUnsavedWork()) << "shown on a photo just opened";

  TScriptedFileAnswer save;
  save.Files = {(root / "Photos" / "styled.png").string()};
  scripted->ExpectFileDialog(save);
  main->Salvarcomo1Click(main.get());
  ASSERT_EQ(scripted->Pending(), 0u);
  ASSERT_FALSE(main->HasUnsavedWork());
  main->ApagarCabelo1->Click();
  EXPECT_TRUE(main->HasUnsavedWork()) << "hidden after a save with the style";
  main->Inserir1->Click();
  EXPECT_FALSE(main->HasUnsavedWork()) << "shown again as saved";
  main->BT_SQUAREClick(main->BT_SQUARE);
  ASSERT_FALSE(L(1)->Visible);
  EXPECT_FALSE(main->HasUnsavedWork()) << "hidden by the rectangle while in use";
  main->ApagarCabelo1->Click();
  EXPECT_TRUE(main->HasUnsavedWork()) << "hidden by the user under the rectangle";
  main->BT_SCROLLClick(main->BT_SCROLL);
  EXPECT_FALSE(L(1)->Visible);
  EXPECT_TRUE(main->HasUnsavedWork());
}

}  // namespace
}  // namespace hair::test

namespace hair::test {
namespace {

// The lists show what the view shows: the style list the style laid, by
// Open and by a click in the photo strip too (the title names it); the
// photo strip and the gallery list the photo or record that stays when
// the one clicked does not open.
TEST_F(ReplacingWork, TheListsShowWhatTheViewShows) {
  Ready();
  const auto chosen = [](ie::TRedarAzMView* Grid) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Grid->ImageCount(); ++i)
      if (Grid->IsSelected(i)) out.push_back(i);
    return out;
  };
  using Chosen = std::vector<int32_t>;
  main->RefrescaCabelos();
  ASSERT_GE(IndexOf(main->IEMV_Styles, "1"), 0);
  // Open laid style 1 (the list refilled since).
  EXPECT_EQ(chosen(main->IEMV_Styles), Chosen{IndexOf(main->IEMV_Styles, "1")}) << "after Open";
  // Another style clicked: that one.
  ClickThumbnail(main->IEMV_Styles, main->TabSheet2, IndexOf(main->IEMV_Styles, "2"));
  EXPECT_EQ(main->State().ARQ2, "2");
  EXPECT_EQ(chosen(main->IEMV_Styles), Chosen{IndexOf(main->IEMV_Styles, "2")});
  // A photo from the strip lays the first style again: the list says so.
  main->RefrescaFotos();
  scripted->ExpectMessage(mrNo, kQuestion);
  ClickThumbnail(main->IEMV_Fotos, main->TabSheet1, IndexOf(main->IEMV_Fotos, "Astronaut"));
  ASSERT_NE(main->LbFN->Caption().find("Astronaut"), std::string::npos);
  EXPECT_NE(main->Caption().find(": 1"), std::string::npos) << main->Caption();
  EXPECT_EQ(chosen(main->IEMV_Styles), Chosen{IndexOf(main->IEMV_Styles, "1")}) << "after a click in the strip";
  // Another collection lists other styles: none of them is the one laid.
  main->SelectCollection("Styles2");
  EXPECT_EQ(chosen(main->IEMV_Styles), Chosen{});

  // A photo of the strip whose file went: the strip shows the one that stays.
  fs::copy_file(root / "Photos" / "Mold.JPG", root / "Photos" / "Gone.JPG");
  main->RefrescaFotos();
  const int32_t gone = IndexOf(main->IEMV_Fotos, "Gone");
  ASSERT_GE(gone, 0);
  fs::remove(root / "Photos" / "Gone.JPG");
  scripted->ExpectMessage(mrOk, "Gone.JPG");
  ClickThumbnail(main->IEMV_Fotos, main->TabSheet1, gone);
  EXPECT_EQ(scripted->Pending(), 0u) << "no error box";
  ASSERT_NE(main->LbFN->Caption().find("Astronaut"), std::string::npos);
  EXPECT_EQ(chosen(main->IEMV_Fotos), Chosen{IndexOf(main->IEMV_Fotos, "Astronaut")});

  // A record that does not reopen (its text gone from the picture): the
  // gallery list shows the record the view shows, and none while the view
  // shows a photo.
  SetGalleryClock([] { return int64_t{1700000000}; });
  fs::create_directories(root / "Gallery");
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  main->BT_GALLERYClick(main.get());
  main->BT_GALLERYClick(main.get());
  const fs::path good = root / "Gallery" / "Ana" / "1700000000.png", bad = root / "Gallery" / "Ana" / "1700000001.png";
  ASSERT_TRUE(fs::exists(bad));
  {
    ie::TIEBitmap plain(40, 30, ie::ie24RGB);
    plain.Fill(0.0);
    ie::TRedarAzIO::CreateFromBitmap(&plain)->SaveToFilePNG(bad.string());
  }
  main->RefrescaGaleria("Ana");
  const auto record = [&](const fs::path& P) {
    for (int32_t i = 0; i < main->IEMV_Gallery->ImageCount(); ++i)
      if (main->IEMV_Gallery->ImageFileName(i) == P.string()) return i;
    return -1;
  };
  ClickThumbnail(main->IEMV_Gallery, main->TabSheet4, record(good));
  ASSERT_EQ(chosen(main->IEMV_Gallery), Chosen{record(good)});
  scripted->ExpectMessage(mrOk, "is damaged");
  ClickThumbnail(main->IEMV_Gallery, main->TabSheet4, record(bad));
  EXPECT_EQ(scripted->Pending(), 0u) << "no error box";
  EXPECT_EQ(chosen(main->IEMV_Gallery), Chosen{record(good)}) << "the list shows the record that did not open";
  OpenPhoto(root / "Photos" / "Mold.JPG");
  scripted->ExpectMessage(mrOk, "is damaged");
  ClickThumbnail(main->IEMV_Gallery, main->TabSheet4, record(bad));
  EXPECT_EQ(chosen(main->IEMV_Gallery), Chosen{}) << "the view shows a photo, no record";
}

}  // namespace
}  // namespace hair::test
