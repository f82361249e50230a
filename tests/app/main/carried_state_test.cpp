// The state one change leaves for the next action, across the change of
// photo, of style, a crop, a flip, Ctrl+Z, a record to the gallery and one
// reopened from it: every control that shows a value shows the value in
// effect, and one touch changes only what it names. Before each change the style was recoloured
// (blue +140, brightness +30) with the haircut tool chosen; after it:
// - the eight dials show no change (their zero), and each dial or flip that
//   is enabled acts when touched (one that cannot act is disabled), a dial
//   giving the layer as it was before the touch with its own change only;
// - the colour mix mixes at the level the dial shows into the style, where
//   it acts, in the colour the picker shows (the spray's too);
// - the pressed tool button is the tool a drag on the style uses.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/jvairbrush.h"
#include "app/controls/lbspeedbutton.h"
#include "app/gallery.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/imagegrid.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using ie::TIEBitmap;

const QColor kHair(90, 60, 30), kMark(200, 40, 40);

// A style: a flat block with a mark on its left, so a flip changes it.
void WriteMarkedStyle(const fs::path& P) {
  fs::create_directories(P.parent_path());
  QImage img(60, 50, QImage::Format_ARGB32);
  img.fill(QColor(255, 255, 255, 0));
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 50; ++x) img.setPixelColor(x, y, x < 18 ? kMark : kHair);
  ASSERT_TRUE(img.save(QString::fromStdString(P.string()), "PNG"));
}

class CarriedState : public HairAppFixedClock {
 protected:
  ie::TIELayer* L(int I) { return main->Image1->Layer(I); }
  TPoint At(int Layer, int X, int Y) { return {L(Layer)->ConvXBmp2Scr(X), L(Layer)->ConvYBmp2Scr(Y)}; }
  void Dial(TjanTracker* D, int32_t Value) {
    D->SetValue(Value);
    D->onChangedValue(D, Value);
  }
  // Every layer's pixels and place.
  struct TState {
    std::vector<std::unique_ptr<TIEBitmap>> pixels;
    std::vector<std::array<int32_t, 4>> places;
  };
  TState Now() {
    TState s;
    for (int i = 0; i < main->Image1->LayersCount(); ++i) {
      s.pixels.push_back(std::make_unique<TIEBitmap>());
      s.pixels.back()->Assign(L(i)->Bitmap());
      s.places.push_back({L(i)->PosX, L(i)->PosY, L(i)->Width(), L(i)->Height()});
    }
    return s;
  }
  bool SameLayer(const TState& A, int I) {
    return I < static_cast<int>(A.pixels.size()) && I < main->Image1->LayersCount() &&
           SamePixels(A.pixels[static_cast<size_t>(I)].get(), L(I)->Bitmap());
  }
  bool SamePlaces(const TState& A) {
    const TState b = Now();
    return A.places == b.places;
  }

  // The style recoloured with the haircut tool chosen: the state each change
  // of the table starts from.
  void Ready() {
    WriteSampleData();
    for (const char* n : {"1.PNG", "2.PNG", "3.PNG"}) WriteMarkedStyle(root / "Styles2" / "Medium and Dark" / n);
    Create();
    main->FormActivate(main.get());
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_TRUE(main->CreatePersonFolder("Ana"));
    ASSERT_EQ(main->Image1->LayersCurrent(), 1);
    main->BT_DRAWClick(main->BT_DRAW);
    Dial(main->BlueDial, 140);
    Dial(main->BrightnessDial, 30);
    ASSERT_EQ(main->BlueDial->Value(), 140);
  }

  // A dial touched by one step of Delta: enabled exactly when it acts, and
  // then the current layer is the layer before with the dial's own change
  // (Expected applies it) and nothing else changed.
  void TouchDial(const char* Name, TjanTracker* D, int32_t Delta,
                 const std::function<void(ie::TRedarAzProc*)>& Expected) {
    SCOPED_TRACE(Name);
    const TState before = Now();
    const int current = main->Image1->LayersCurrent();
    const bool enabled = D->Enabled();
    Dial(D, D->Value() + Delta);
    bool acts = false;
    for (int i = 0; i < main->Image1->LayersCount(); ++i) acts = acts || !SameLayer(before, i);
    EXPECT_EQ(enabled, acts) << (enabled ? "enabled, and moving it changes nothing"
                                          : "disabled, yet it acts (or its value moved without acting)");
    if (!acts) {
      // A dial that does nothing keeps showing no change.
      D->SetValue(D->Value() - Delta);
      return;
    }
    TIEBitmap want;
    want.Assign(before.pixels[static_cast<size_t>(current)].get());
    Expected(ie::TRedarAzProc::CreateFromBitmap(&want).get());
    EXPECT_TRUE(SamePixels(&want, L(current)->Bitmap())) << "the touch changed more than its dial names";
    for (int i = 0; i < main->Image1->LayersCount(); ++i)
      if (i != current) {
        EXPECT_TRUE(SameLayer(before, i)) << "another layer changed: " << i;
      }
  }

  void CheckDials() {
    for (TjanTracker* d : {main->RedDial, main->GreenDial, main->BlueDial, main->BrightnessDial, main->ContrastDial,
                           main->SaturationDial, main->SharpenDial, main->DropShadowDial})
      EXPECT_EQ(d->Value(), 0) << d->Name() << " shows a change that is no longer the one in effect";
    TouchDial("red", main->RedDial, 30, [](ie::TRedarAzProc* p) { p->IntensityRGBAll(30, 0, 0); });
    TouchDial("brightness", main->BrightnessDial, 20,
              [](ie::TRedarAzProc* p) { p->AdjustBrightnessContrastSaturation(20, 0, 0); });
    TouchDial("sharpen", main->SharpenDial, 5, [](ie::TRedarAzProc* p) { p->Sharpen(5, 4); });
    // Flip: enabled exactly when it mirrors the style.
    const TState before = Now();
    const bool enabled = main->Flip1->Enabled();
    main->Flip1Click(main->Flip1);
    const bool acts = main->Image1->LayersCount() >= 2 && !SameLayer(before, 1);
    EXPECT_EQ(enabled, acts) << "flip";
  }

  // The mix at the level shown, in the colour shown, where it acts (the
  // style current); the spray takes the picker's colour.
  void CheckMix() {
    const int32_t m = main->ColorMixDial->Value();
    const bool styleCurrent = main->Image1->LayersCount() >= 2 && main->Image1->LayersCurrent() == 1;
    const TState before = Now();
    const ie::TRGB was = styleCurrent ? L(1)->Bitmap()->GetPixels(40, 25) : ie::TRGB{};
    main->OvalButton1->SetSelectionColor(0x0000FF);  // pure red
    EXPECT_EQ(main->AirBrush->Color(), main->OvalButton1->SelectionColor());
    if (!styleCurrent) {
      for (int i = 0; i < main->Image1->LayersCount(); ++i) {
        EXPECT_TRUE(SameLayer(before, i)) << i;
      }
      return;
    }
    const ie::TRGB is = L(1)->Bitmap()->GetPixels(40, 25);
    const auto blend = [m](int hair, int colour) { return (hair * (100 - m) + colour * m + 50) / 100; };
    EXPECT_NEAR(is.r, blend(was.r, 255), 1);
    EXPECT_NEAR(is.g, blend(was.g, 0), 1);
    EXPECT_NEAR(is.b, blend(was.b, 0), 1);
    EXPECT_TRUE(SameLayer(before, 0)) << "the mix changed the photo";
  }

  // The tool button shown pressed is the tool a drag uses: the move mode
  // moves the style and paints nothing, the haircut paints and moves
  // nothing.
  void CheckTool() {
    const bool move = main->BT_SCROLL->Down(), cut = main->BT_DRAW->Down();
    ASSERT_NE(move, cut) << "one of the two tools shows pressed";
    const TState before = Now();
    {
      // Shown for the mouse: a drag hits the layers as drawn.
      main->Show();
      ViewMouse mouse(main->Image1);
      const TPoint from = At(main->Image1->LayersCount() >= 2 && L(1)->Visible ? 1 : 0, 30, 25);
      mouse.Drag({from, {from.X + 9, from.Y + 4}, {from.X + 14, from.Y + 6}});
    }
    main->Hide();
    bool painted = false;
    for (int i = 0; i < main->Image1->LayersCount(); ++i) painted = painted || !SameLayer(before, i);
    const bool moved = !SamePlaces(before);
    EXPECT_EQ(moved, move) << (move ? "the move mode shows, and the style did not move" : "the style moved");
    EXPECT_EQ(painted, cut) << (cut ? "the haircut shows, and nothing was cut" : "a drag painted");
  }
};

struct TChange {
  const char* Name;
  void (*Run)(CarriedState&, TF_HAIR&, plat::TScriptedUIServices&, const fs::path&);
};

const TChange kChanges[] = {
    {"another photo",
     [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices& s, const fs::path& root) {
       TScriptedFileAnswer answer;
       answer.Files = {(root / "Photos" / "Mold.JPG").string()};
       s.ExpectFileDialog(answer).ExpectMessage(mrNo, "another photo");
       w.BT_ABRIRClick(&w);
     }},
    {"another style",
     [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices& s, const fs::path&) {
       s.ExpectMessage(mrNo, "another hairstyle");
       w.IEMV_Styles->SetSelectedImage(1);
       w.IEMV_StylesImageSelect(w.IEMV_Styles, 1);
     }},
    {"crop",
     [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices&, const fs::path&) {
       w.BT_SQUAREClick(w.BT_SQUARE);
       w.Image1->Select(4, 6, 100, 120);
       w.BT_CROPClick(w.BT_CROP);
     }},
    {"flip", [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices&, const fs::path&) { w.Flip1Click(w.Flip1); }},
    {"Ctrl+Z", [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices&, const fs::path&) { w.Desfazer1->Click(); }},
    {"a colour from the HSV box, then Ctrl+Z",
     [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices&, const fs::path&) {
       // The R/G/B dials show the colour mixed in; once it is taken back
       // they show the colour in effect before it (none).
       w.HSVBox1->SetHue(200);
       w.HSVBox1->SetSat(80);
       w.HSVBox1->SetVal(90);
       w.HSVBox1Click(w.HSVBox1);
       ASSERT_NE(w.BlueDial->Value(), 0);
       w.Desfazer1->Click();
     }},
    {"record to the gallery",
     [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices&, const fs::path&) { w.BT_GALLERYClick(&w); }},
    {"a record reopened from the gallery",
     [](CarriedState&, TF_HAIR& w, plat::TScriptedUIServices& s, const fs::path& root) {
       // Recorded, then the style shown and mixed with a colour from the
       // HSV box, which the colour dials show as their zero (unsaved work):
       // the record, with its layers, takes the view's place.
       w.BT_GALLERYClick(&w);
       w.Inserir1Click(&w);
       w.HSVBox1->SetHue(200);
       w.HSVBox1->SetSat(80);
       w.HSVBox1->SetVal(90);
       w.HSVBox1Click(w.HSVBox1);
       ASSERT_NE(w.BlueDial->Value(), 0);
       s.ExpectMessage(mrNo, "another photo");
       ASSERT_TRUE(w.OpenGalleryRecord((root / "Gallery" / "Ana" / "1700000000.png").string()));
       // Its style shows, as after "Show Hairstyle", the state the other rows check.
       w.Inserir1Click(&w);
     }},
};

TEST_F(CarriedState, EveryControlShowsTheValueInEffectAfterEachChange) {
  for (const TChange& c : kChanges) {
    SCOPED_TRACE(c.Name);
    side.reset();
    prefs.reset();
    about.reset();
    main.reset();
    fs::remove_all(root / "Gallery");
    Ready();
    c.Run(*this, *main, *scripted, root);
    EXPECT_EQ(scripted->Pending(), 0u) << "a question the change should ask was not asked";
    scripted->Clear();
    CheckDials();
    CheckMix();
    CheckTool();
    EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected.front());
    unexpected.clear();
  }
}

}  // namespace
}  // namespace hair::test
