// Pairs of actions in the main window: every tool and command, then the
// ways the work leaves the program and the ways back (Print, Copy, Save,
// Ctrl+Z, Record to Gallery, close), with the undo list empty, partly full
// and full. Print, Copy and Save give one picture, the one the view shows
// (worked out here from the layers); Ctrl+Z takes back one step; Record
// writes that picture too; a close asks unless the work shown was saved or
// recorded (showing or hiding the style after a save included).
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "app/gallery.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/imagegrid.h"
#include "platform/services/printers.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/printpreview.h"
#include "tests/support/sweepsize.h"

namespace hair::test {
// Print from the main window: Act runs on the print preview once it is up
// (the preview is cancelled unless Act closed it). False when none came.
inline bool PrintPreview(TF_HAIR& Main, const std::function<void(ie::TIEPrintFormBase&)>& Act) {
  return testsupport::RunPrintPreview<ie::TIEPrintFormBase>([&] { Main.BT_IMPRIMIRClick(Main.BT_IMPRIMIR); }, Act);
}
}  // namespace hair::test

namespace hair::test::pairs {
namespace {

using ie::TIEBitmap;

const QColor kHair(90, 60, 30);
const std::string kQuestion = "neither saved nor recorded";

// The undo list before the first action: empty, partly full (four moves of
// the style), full (eleven moves: the oldest pushed out).
enum class TFill { Empty, Partly, Full };
const char* FillName(TFill F) { return F == TFill::Empty ? "empty" : F == TFill::Partly ? "partly" : "full"; }

class ActionPairs;
// An action of the table. Works: it changes the work on the way (a stroke
// taken back by "Original" too), so that a close asks until it is kept.
// Steps: the presses of Ctrl+Z that give the work before it back (0: not
// checked). Hides: it hides the style by the user's choice ("Hide
// Hairstyle"); else the style is part of the result. Saves: it saves the
// result on the way (the work before it is kept then).
struct TAction {
  const char* Name;
  bool Works;
  int Steps;
  void (*Run)(ActionPairs&);
  bool Hides = false;
  bool Saves = false;
};

class ActionPairs : public HairAppFixture, public ::testing::WithParamInterface<std::tuple<TFill, int>> {
 public:
  void SetUp() override {
    HairAppFixture::SetUp();
    SetGalleryClock([] { return int64_t{1700000000}; });
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::make_unique<TMemoryPrinterDevice>("memory", 50));
    previousPrinter = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  }
  void TearDown() override {
    SetGalleryClock(nullptr);
    plat::SetPrinter(std::move(previousPrinter));
    HairAppFixture::TearDown();
  }

  TF_HAIR* W() { return main.get(); }
  ie::TIELayer* L(int I) { return main->Image1->Layer(I); }
  TPoint At(int Layer, int X, int Y) { return {L(Layer)->ConvXBmp2Scr(X), L(Layer)->ConvYBmp2Scr(Y)}; }
  void Drag(const std::vector<TPoint>& Path) {
    ViewMouse m(main->Image1);
    m.Drag(Path);
  }
  void Click(TPoint P, bool Right = false) {
    ViewMouse m(main->Image1);
    m.Send(Right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, Right ? MK_RBUTTON : MK_LBUTTON, P);
    m.Send(Right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, P);
  }
  // A stroke across the style's block (from (10, 10) to (50, 40) of its
  // picture), on the style layer.
  void Stroke() {
    main->Image1->SetLayersCurrent(1);
    Drag({At(1, 14, 25), At(1, 22, 27), At(1, 30, 25), At(1, 46, 24)});
  }
  void Dial(TjanTracker* D, int32_t Value) {
    D->SetValue(Value);
    D->onChangedValue(D, Value);
  }
  void MoveStyle(int Dx, int Dy) {
    main->BT_SCROLLClick(main->BT_SCROLL);
    const TPoint from = At(1, 30, 25);
    Drag({from, {from.X + Dx, from.Y + Dy}});
  }

  // What the view shows of the result: the photo layer, the style over it
  // where it is shown (opaque or transparent; the blend of an edge pixel
  // is left to the merge). Colours as 0xRRGGBB; -1 marks a pixel that is
  // not checked. Rows are read whole (the pictures are large).
  struct TShown {
    int32_t W = 0, H = 0;
    std::vector<int32_t> Rgb;
  };
  static int32_t RgbAt(const uint8_t* Bgr, int32_t X) {
    return Bgr[3 * X + 2] << 16 | Bgr[3 * X + 1] << 8 | Bgr[3 * X];
  }
  TShown Shown() {
    TShown s;
    ie::TIELayer* photo = L(0);
    TIEBitmap* p = photo->Bitmap();
    EXPECT_EQ(photo->Width(), p->Width()) << "the photo is shown at another size";
    EXPECT_EQ(p->PixelFormat(), ie::ie24RGB);
    s.W = p->Width();
    s.H = p->Height();
    s.Rgb.resize(static_cast<size_t>(s.W) * s.H);
    ie::TIELayer* style = main->Image1->LayersCount() >= 2 && L(1)->Visible ? L(1) : nullptr;
    TIEBitmap* b = style != nullptr ? style->Bitmap() : nullptr;
    if (b != nullptr) {
      EXPECT_EQ(style->Width(), b->Width()) << "the style is shown at another size";
      EXPECT_EQ(b->PixelFormat(), ie::ie24RGB);
    }
    TIEBitmap* alpha = b != nullptr ? b->AlphaChannelOpt() : nullptr;
    for (int32_t y = 0; y < s.H; ++y) {
      const auto* row = static_cast<const uint8_t*>(p->GetScanLine(y));
      int32_t* out = &s.Rgb[static_cast<size_t>(y) * s.W];
      for (int32_t x = 0; x < s.W; ++x) out[x] = RgbAt(row, x);
      if (b == nullptr) continue;
      const int32_t sy = y + photo->PosY - style->PosY;
      if (sy < 0 || sy >= b->Height()) continue;
      const auto* srow = static_cast<const uint8_t*>(b->GetScanLine(sy));
      const auto* arow = alpha != nullptr ? static_cast<const uint8_t*>(alpha->GetScanLine(sy)) : nullptr;
      for (int32_t sx = std::max(0, photo->PosX - style->PosX); sx < b->Width(); ++sx) {
        const int32_t x = sx + style->PosX - photo->PosX;
        if (x >= s.W) break;
        const int a = arow != nullptr ? arow[sx] : 255;
        if (a == 255) out[x] = RgbAt(srow, sx);
        if (a != 0 && a != 255) out[x] = -1;
      }
    }
    return s;
  }
  // A picture (as rows of 0xRRGGBB) against the one the view shows: empty
  // when it has the same size and every checked pixel lies within
  // Tolerance (the record's text sits in the lowest bits); else what
  // differs.
  static std::string Differs(const TShown& S, int32_t W, int32_t H,
                             const std::function<void(int32_t, std::vector<int32_t>&)>& Row, int Tolerance = 0) {
    if (W != S.W || H != S.H)
      return "size " + std::to_string(W) + "x" + std::to_string(H) + ", shown " + std::to_string(S.W) + "x" +
             std::to_string(S.H);
    int bad = 0, fx = -1, fy = -1;
    std::vector<int32_t> row(static_cast<size_t>(W));
    for (int y = 0; y < H; ++y) {
      Row(y, row);
      for (int x = 0; x < W; ++x) {
        const int32_t want = S.Rgb[static_cast<size_t>(y) * W + x], got = row[static_cast<size_t>(x)];
        if (want < 0) continue;
        const int d = std::max({std::abs((got >> 16 & 255) - (want >> 16 & 255)),
                                std::abs((got >> 8 & 255) - (want >> 8 & 255)), std::abs((got & 255) - (want & 255))});
        if (d > Tolerance && bad++ == 0) {
          fx = x;
          fy = y;
        }
      }
    }
    if (bad == 0) return {};
    return std::to_string(bad) + " pixels differ, the first at " + std::to_string(fx) + "," + std::to_string(fy);
  }
  static std::string Differs(const TShown& S, TIEBitmap* B, int Tolerance = 0) {
    if (B->PixelFormat() != ie::ie24RGB) return "not a 24-bit picture";
    return Differs(
        S, B->Width(), B->Height(),
        [B](int32_t y, std::vector<int32_t>& Out) {
          const auto* r = static_cast<const uint8_t*>(B->GetScanLine(y));
          for (size_t x = 0; x < Out.size(); ++x) Out[x] = RgbAt(r, static_cast<int32_t>(x));
        },
        Tolerance);
  }
  static std::string Differs(const TShown& S, const QImage& Image, int Tolerance = 0) {
    const QImage I = Image.convertToFormat(QImage::Format_RGB32);
    return Differs(
        S, I.width(), I.height(),
        [&I](int32_t y, std::vector<int32_t>& Out) {
          const auto* r = reinterpret_cast<const QRgb*>(I.constScanLine(y));
          for (size_t x = 0; x < Out.size(); ++x) Out[x] = static_cast<int32_t>(r[x] & 0xFFFFFF);
        },
        Tolerance);
  }
  // The same rows (and alpha rows), byte for byte.
  static bool SameRows(TIEBitmap* A, TIEBitmap* B) {
    if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat() ||
        A->HasAlphaChannel() != B->HasAlphaChannel())
      return false;
    const size_t n = (static_cast<size_t>(A->Width()) * A->BitCount() + 7) / 8;
    for (int32_t y = 0; y < A->Height(); ++y)
      if (std::memcmp(A->GetScanLine(y), B->GetScanLine(y), n) != 0) return false;
    return !A->HasAlphaChannel() || SameRows(A->AlphaChannelOpt(), B->AlphaChannelOpt());
  }

  // The outputs. Print: what the print preview got (the preview closed
  // unprinted once it is up).
  std::unique_ptr<TIEBitmap> Printed() {
    EXPECT_TRUE(PrintPreview(*main, [](ie::TIEPrintFormBase&) {})) << "no print preview";
    auto b = std::make_unique<TIEBitmap>();
    b->Assign(main->IEV_Aux->IEBitmap());
    return b;
  }
  std::unique_ptr<TIEBitmap> Copied() {
    main->BT_COPYClick(main->BT_COPY);
    auto b = std::make_unique<TIEBitmap>(2, 2, ie::ie24RGB);
    ie::TRedarAzProc::CreateFromBitmap(b.get())->PasteFromClipboard();
    return b;
  }
  QImage Saved(const fs::path& File) {
    TScriptedFileAnswer answer;
    answer.Files = {File.string()};
    scripted->ExpectFileDialog(answer);
    main->Salvarcomo1Click(main.get());
    EXPECT_EQ(scripted->Pending(), 0u);
    return QImage(QString::fromStdString(File.string()));
  }
  // A save by an action of the table (under a name of its own).
  void SaveOnTheWay() { EXPECT_FALSE(Saved(root / "kept.png").isNull()); }
  QImage Recorded() {
    main->BT_GALLERYClick(main.get());
    for (const auto& e : fs::directory_iterator(root / "Gallery" / "Ana"))
      if (e.path().extension() == ".png") return QImage(QString::fromStdString(e.path().string()));
    return {};
  }
  // Closing the window: whether it asked (the question is answered Cancel,
  // so the window stays).
  bool CloseAsks() {
    const size_t shown = scripted->Shown().size();
    scripted->ExpectMessage(mrCancel, kQuestion);
    bool canClose = false;
    main->FormCloseQuery(main.get(), canClose);
    const bool asked = scripted->Shown().size() > shown;
    if (!asked) scripted->Clear();
    EXPECT_EQ(canClose, !asked);
    return asked;
  }

  // The layers' pixels and the style's place: what the work is.
  struct TWork {
    TIEBitmap photo, style;
    std::array<int32_t, 4> place{};
  };
  std::unique_ptr<TWork> Work() {
    auto w = std::make_unique<TWork>();
    w->photo.Assign(L(0)->Bitmap());
    if (main->Image1->LayersCount() >= 2) {
      w->style.Assign(L(1)->Bitmap());
      w->place = {L(1)->PosX, L(1)->PosY, L(1)->Width(), L(1)->Height()};
    }
    return w;
  }
  static bool Same(TWork& A, TWork& B) {
    return A.place == B.place && SameRows(&A.photo, &B.photo) && SameRows(&A.style, &B.style);
  }

  std::unique_ptr<TPrinter> previousPrinter;
};

const TAction kActions[] = {
    {"nothing", false, 0, [](ActionPairs&) {}},
    {"move the style", true, 1, [](ActionPairs& t) { t.MoveStyle(7, 5); }},
    {"haircut", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.Stroke();
     }},
    {"spray", true, 2,
     [](ActionPairs& t) {
       t.W()->OvalButton1->SetSelectionColor(0x2080F0);  // mixes it in: a step
       t.W()->BT_SPRAYClick(t.W()->BT_SPRAY);
       t.Stroke();
     }},
    {"blur", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_BLURClick(t.W()->BT_BLUR);
       t.Stroke();
     }},
    {"smudge", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_SMUDGEClick(t.W()->BT_SMUDGE);
       t.Stroke();
     }},
    {"clone", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_CLONEClick(t.W()->BT_CLONE);
       t.W()->Image1->SetLayersCurrent(1);
       t.Click(t.At(1, 5, 5), true);
       t.Stroke();
     }},
    {"bucket", true, 2,
     [](ActionPairs& t) {
       t.W()->Balde1Click(t.W()->Balde1);
       t.W()->OvalButton1->SetSelectionColor(0x20C040);  // mixes it in: a step
       t.W()->Image1->SetLayersCurrent(1);
       t.Click(t.At(1, 30, 25));
     }},
    {"eyedropper", false, 0,
     [](ActionPairs& t) {
       t.W()->BT_CONTAGOTASClick(t.W()->BT_CONTAGOTAS);
       t.Click(t.At(0, 5, 5));
     }},
    {"haircut on the photo", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.W()->Image1->SetLayersCurrent(0);
       t.Drag({t.At(0, 70, 100), t.At(0, 100, 110)});
     }},
    {"lasso", false, 0, [](ActionPairs& t) { t.W()->BT_LACOClick(t.W()->BT_LACO); }},
    {"rectangle", false, 0, [](ActionPairs& t) { t.W()->BT_SQUAREClick(t.W()->BT_SQUARE); }},
    {"haircut, then the rectangle", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.Stroke();
       t.W()->BT_SQUAREClick(t.W()->BT_SQUARE);
     }},
    {"crop", true, 1,
     [](ActionPairs& t) {
       t.W()->BT_SQUAREClick(t.W()->BT_SQUARE);
       t.W()->Image1->Select(4, 6, 100, 120);
       t.W()->BT_CROPClick(t.W()->BT_CROP);
     }},
    {"brightness dial", true, 1,
     [](ActionPairs& t) {
       t.Dial(t.W()->BrightnessDial, 40);
       t.Dial(t.W()->BrightnessDial, -2);
     }},
    {"colour dials", true, 1,
     [](ActionPairs& t) {
       t.Dial(t.W()->RedDial, 90);
       t.Dial(t.W()->ContrastDial, 30);
     }},
    {"colour picker", true, 1, [](ActionPairs& t) { t.W()->OvalButton1->SetSelectionColor(0x0000FF); }},
    {"haircut, then the HSV box", true, 2,
     [](ActionPairs& t) {
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.Stroke();
       t.W()->HSVBox1->SetHue(200);
       t.W()->HSVBox1->SetSat(80);
       t.W()->HSVBox1->SetVal(90);
       t.W()->HSVBox1Click(t.W()->HSVBox1);
     }},
    {"haircut, then Original", true, 2,
     [](ActionPairs& t) {
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.Stroke();
       t.W()->BitBtn1Click(t.W()->BitBtn1);
     }},
    {"dial, then Update Color", true, 1,
     [](ActionPairs& t) {
       t.Dial(t.W()->SaturationDial, 120);
       t.W()->BT_UPDTHAIRClick(t.W()->BT_UPDTHAIR);
     }},
    {"haircut, then flip", true, 2,
     [](ActionPairs& t) {
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.W()->Image1->SetLayersCurrent(1);
       t.Drag({t.At(1, 14, 20), t.At(1, 30, 20)});
       t.W()->Flip1Click(t.W()->Flip1);
     }},
    {"hide the style", false, 0, [](ActionPairs& t) { t.W()->ApagarCabelo1Click(t.W()->ApagarCabelo1); }, true},
    {"hide the style, then a haircut on the photo", true, 1,
     [](ActionPairs& t) {
       t.W()->ApagarCabelo1Click(t.W()->ApagarCabelo1);
       t.W()->BT_DRAWClick(t.W()->BT_DRAW);
       t.Drag({t.At(0, 20, 30), t.At(0, 60, 30)});
     },
     true},
    {"hide and show the style", false, 0,
     [](ActionPairs& t) {
       t.W()->ApagarCabelo1Click(t.W()->ApagarCabelo1);
       t.W()->Inserir1Click(t.W()->Inserir1);
     }},
    // Showing or hiding the style after a save changes the result shown
    // from the one saved; showing it back gives the saved one again.
    {"save, then hide the style", true, 0,
     [](ActionPairs& t) {
       t.SaveOnTheWay();
       t.W()->ApagarCabelo1Click(t.W()->ApagarCabelo1);
     },
     true, true},
    {"hide the style, save, then show it", true, 0,
     [](ActionPairs& t) {
       t.W()->ApagarCabelo1Click(t.W()->ApagarCabelo1);
       t.SaveOnTheWay();
       t.W()->Inserir1Click(t.W()->Inserir1);
     },
     false, true},
    {"save, then hide and show the style", false, 0,
     [](ActionPairs& t) {
       t.SaveOnTheWay();
       t.W()->ApagarCabelo1Click(t.W()->ApagarCabelo1);
       t.W()->Inserir1Click(t.W()->Inserir1);
     },
     false, true},
    {"another style", true, 0,
     [](ActionPairs& t) {
       t.W()->IEMV_Styles->SetSelectedImage(1);
       t.W()->IEMV_StylesImageSelect(t.W()->IEMV_Styles, 1);
     }},
    {"Ctrl+Z", false, 0, [](ActionPairs& t) { t.W()->Desfazer1->Click(); }},
};

// The action, then Print, Copy and Save (one picture, the one shown; the
// close asks before the save when there is work, and not after it), then
// Ctrl+Z (one step back; the close asks when it took one), Copy again, and
// Record to Gallery (the picture shown; the close has nothing to ask until
// the style is shown over it).
TEST_P(ActionPairs, OutputsAgreeWithTheViewAndTheCloseAsksUnlessTheResultWasKept) {
  const auto [fill, index] = GetParam();
  const TAction& action = kActions[index];
  SCOPED_TRACE(std::string(FillName(fill)) + " list, " + action.Name);
  fs::create_directories(root / "Gallery");
  ReadyWithFlatStyle(kHair);
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  // Shown for the mouse (a drag in the move mode hits the layers as drawn);
  // hidden again for the outputs, whose print preview takes the screen.
  main->Show();
  auto* proc = dynamic_cast<ie::TRedarAzProc*>(main->Image1->Proc());
  ASSERT_NE(proc, nullptr);
  const int moves = fill == TFill::Empty ? 0 : fill == TFill::Partly ? 4 : TF_HAIR::kStepLimit + 1;
  for (int i = 0; i < moves; ++i) MoveStyle(2, 1);
  ASSERT_EQ(proc->UndoCount(), std::min(moves, TF_HAIR::kStepLimit));

  auto before = Work();
  action.Run(*this);
  auto after = Work();
  if (moves == 0 && !Same(*before, *after)) {
    EXPECT_TRUE(action.Works) << "the table says the action changes nothing";
  }
  const bool work = (moves > 0 && !action.Saves) || action.Works;
  main->Hide();

  // Print, Copy, Save: the picture shown (after each: a tool that hid the
  // style while in use ends, and the view shows the style again).
  const auto printed = Printed();
  // The style is part of the result unless the user hid it (a tool hides it
  // only while in use).
  if (main->Image1->LayersCount() >= 2) {
    EXPECT_EQ(L(1)->Visible, !action.Hides) << "the style shown";
  }
  const TShown shown = Shown();
  EXPECT_EQ(Differs(shown, printed.get()), "") << "Print";
  const auto copied = Copied();
  EXPECT_EQ(Differs(shown, copied.get()), "") << "Copy";
  EXPECT_TRUE(SameRows(printed.get(), copied.get())) << "Print and Copy differ";
  EXPECT_EQ(CloseAsks(), work) << "close before the save";
  const QImage saved = Saved(root / "result.png");
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(Differs(shown, saved), "") << "Save";
  EXPECT_FALSE(CloseAsks()) << "close after the save";

  // Ctrl+Z: one press one step back (as many as the action took, the work
  // before it again); whatever it took back is unsaved work.
  const int32_t steps = proc->UndoCount();
  bool undone = false;
  std::unique_ptr<TWork> afterUndo = Work();
  for (int i = 0; i < std::max(1, action.Steps); ++i) {
    auto pressed = Work();
    main->Desfazer1->Click();
    afterUndo = Work();
    undone = undone || !Same(*pressed, *afterUndo);
  }
  if (action.Steps > 0) {
    EXPECT_TRUE(Same(*before, *afterUndo)) << action.Steps << " Ctrl+Z did not give the work before back";
  }
  if (undone) {
    EXPECT_GT(steps, 0) << "Ctrl+Z changed the view without a step";
  }
  EXPECT_LE(proc->UndoCount(), std::max(0, steps - std::max(1, action.Steps))) << "Ctrl+Z";
  EXPECT_EQ(CloseAsks(), undone) << "close after Ctrl+Z";
  const TShown shownAfterUndo = Shown();
  EXPECT_EQ(Differs(shownAfterUndo, Copied().get()), "") << "Copy after Ctrl+Z";

  // Record to Gallery: the picture shown (its text in the lowest bits).
  const QImage recorded = Recorded();
  ASSERT_FALSE(recorded.isNull());
  EXPECT_EQ(Differs(shownAfterUndo, recorded, 1), "") << "Record";
  EXPECT_FALSE(CloseAsks()) << "close after the record";
  // The record leaves the style hidden over the recorded picture: showing
  // it is a result not recorded, hiding it again the recorded one.
  ASSERT_GE(main->Image1->LayersCount(), 2);
  ASSERT_FALSE(L(1)->Visible);
  main->Inserir1Click(main->Inserir1);
  EXPECT_TRUE(CloseAsks()) << "close after showing the style";
  main->ApagarCabelo1Click(main->ApagarCabelo1);
  EXPECT_FALSE(CloseAsks()) << "close after hiding it again";
}

// Every action with the undo list empty, partly full and full (CI: each
// action with one of them in turn, and doing nothing with each).
std::vector<std::tuple<TFill, int>> Pairs() {
  std::vector<std::tuple<TFill, int>> pairs;
  for (TFill fill : {TFill::Empty, TFill::Partly, TFill::Full})
    for (int i = 0; i < static_cast<int>(std::size(kActions)); ++i)
      if (i == 0 || testsupport::SweepTakes(static_cast<size_t>(i), 3, static_cast<size_t>(fill)))
        pairs.emplace_back(fill, i);
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(Table, ActionPairs, ::testing::ValuesIn(Pairs()),
                         [](const ::testing::TestParamInfo<std::tuple<TFill, int>>& I) {
                           std::string name = std::string(FillName(std::get<0>(I.param))) + "_" +
                                              kActions[std::get<1>(I.param)].Name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace hair::test::pairs

namespace hair::test::outputs {
namespace {

using ie::TIEBitmap;

// The table's rows (a row takes every kRows-th type first).
constexpr int kRows = 17;

// What an output gave: a file's kind (its pixel format and the bits and
// samples the reader found; the bytes for a document) and its pixels, or
// the printed page, the clipboard's picture, the record's picture.
struct TOutcome {
  std::string Kind;
  std::unique_ptr<TIEBitmap> Pixels;
  std::string Bytes;
};

// Outputs in pairs: every type the save dialog offers, then every output
// (each type again, Record, Print, Copy), each pair on the photo opened
// anew. The second output gives what it gives alone, on a program that
// made no output before: the same kind and the same pixels. What one
// writer records in the view's parameters is no later output's setting.
class OutputPairs : public HairAppFixture, public ::testing::WithParamInterface<int> {
 public:
  void SetUp() override {
    HairAppFixture::SetUp();
    SetGalleryClock([] { return int64_t{1700000000}; });
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    auto device = std::make_unique<TMemoryPrinterDevice>("memory", 50);
    memory = device.get();
    list.push_back(std::move(device));
    previousPrinter = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  }
  void TearDown() override {
    SetGalleryClock(nullptr);
    plat::SetPrinter(std::move(previousPrinter));
    HairAppFixture::TearDown();
  }

  // A small window (an icon holds its picture), the style laid over the
  // photo; the save dialog made once, for its list of types.
  void Ready() {
    WriteSampleData();
    WriteFlatStyle(root / "Styles2" / "Medium and Dark" / "1.PNG", QColor(90, 60, 30));
    Create();
    main->SetBounds(0, 0, 460, 340);
    main->FormActivate(main.get());
    fs::create_directories(root / "Gallery");
    ASSERT_TRUE(main->CreatePersonFolder("Ana"));
    Reopen();
    scripted->ExpectFileDialog({});
    main->Salvarcomo1Click(main.get());
    for (const auto& [name, patterns] : plat::ParseDialogFilter(main->SD_SALVAR->Filter()))
      types.push_back(patterns.substr(1, patterns.find(';') - 1));
    ASSERT_GE(types.size(), 10u);
  }
  // The photo opened anew (the work before was kept: nothing asks).
  void Reopen() {
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    ASSERT_EQ(scripted->Pending(), 0u);
  }

  // The outputs: a type of the save dialog (".png"), "Record", "Print",
  // "Copy".
  TOutcome Run(const std::string& Output) {
    TOutcome o;
    if (Output == "Print") {
      const size_t pages = memory->Pages().size();
      EXPECT_TRUE(PrintPreview(*main, [](ie::TIEPrintFormBase& f) { f.PrintButton->Click(); })) << "no print preview";
      if (memory->Pages().size() != pages + 1) return o;
      o.Kind = "page";
      o.Pixels = std::make_unique<TIEBitmap>();
      o.Pixels->CopyFromTBitmap(memory->Pages().back().get());
      return o;
    }
    if (Output == "Copy") {
      main->BT_COPYClick(main->BT_COPY);
      o.Kind = "clipboard";
      o.Pixels = std::make_unique<TIEBitmap>(2, 2, ie::ie24RGB);
      ie::TRedarAzProc::CreateFromBitmap(o.Pixels.get())->PasteFromClipboard();
      return o;
    }
    fs::path file;
    if (Output == "Record") {
      // The record's picture, which reopens as the work recorded.
      TIEBitmap shown;
      main->ResultInto(main->IEV_Aux);
      shown.Assign(main->IEV_Aux->IEBitmap());
      std::set<fs::path> before;
      for (const auto& e : fs::directory_iterator(root / "Gallery" / "Ana")) before.insert(e.path());
      main->BT_GALLERYClick(main.get());
      for (const auto& e : fs::directory_iterator(root / "Gallery" / "Ana"))
        if (e.path().extension() == ".png" && before.count(e.path()) == 0) file = e.path();
      if (file.empty()) return o;
      EXPECT_TRUE(main->OpenGalleryRecord(file.string())) << "the record does not reopen";
      TIEBitmap reopened;
      main->ResultInto(main->IEV_Aux);
      reopened.Assign(main->IEV_Aux->IEBitmap());
      EXPECT_TRUE(SamePixels(&shown, &reopened)) << "the record reopens as another picture";
    } else {
      file = root / ("out" + Output);
      fs::remove(file);
      TScriptedFileAnswer answer;
      answer.Files = {file.string()};
      scripted->ExpectFileDialog(answer);
      main->Salvarcomo1Click(main.get());
      EXPECT_EQ(scripted->Pending(), 0u);
      if (!fs::exists(file)) return o;
    }
    if (Output == ".ps" || Output == ".pdf") {
      // Documents: written only; the same bytes (but the time they were
      // made).
      o.Kind = "document";
      o.Bytes = std::regex_replace(ReadText(file), std::regex("CreationDate[^\n)]*"), "CreationDate");
      return o;
    }
    o.Pixels = std::make_unique<TIEBitmap>();
    auto io = ie::TRedarAzIO::CreateFromBitmap(o.Pixels.get());
    io->LoadFromFile(file.string());
    if (io->Aborting()) return o;
    o.Kind = "format " + std::to_string(o.Pixels->PixelFormat()) + ", " +
             std::to_string(io->Params().BitsPerSample()) + " bits x " +
             std::to_string(io->Params().SamplesPerPixel());
    return o;
  }

  // Empty when B is what A was; else how it differs.
  static std::string Differs(const TOutcome& A, const TOutcome& B) {
    if (B.Kind.empty()) return "nothing came out";
    if (A.Kind != B.Kind) return B.Kind + ", alone " + A.Kind;
    if (A.Bytes != B.Bytes) return "other bytes";
    if (A.Pixels && B.Pixels && !SamePixels(A.Pixels.get(), B.Pixels.get())) return "other pixels";
    return {};
  }

  std::vector<std::string> types;
  TMemoryPrinterDevice* memory = nullptr;
  std::unique_ptr<TPrinter> previousPrinter;
};

TEST_P(OutputPairs, TheSecondOutputIsWhatItIsAlone) {
  Ready();
  std::vector<std::string> outputs = types;
  for (const char* o : {"Record", "Print", "Copy"}) outputs.push_back(o);
  // The pairs of this row: the types first (every kRows-th), each followed
  // by every output (CI: every third output, from the type's own place in
  // the list on, so that each output follows several types).
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t first = static_cast<size_t>(GetParam()); first < types.size(); first += kRows)
    for (size_t second = 0; second < outputs.size(); ++second)
      if (testsupport::SweepTakes(second, 3, first)) pairs.emplace_back(first, second);
  // Each output of the row alone, before any other.
  std::map<std::string, TOutcome> alone;
  for (const auto& [first, second] : pairs) {
    const std::string& o = outputs[second];
    if (alone.count(o)) continue;
    alone[o] = Run(o);
    ASSERT_FALSE(alone[o].Kind.empty()) << o << " gives nothing";
    Reopen();
  }
  for (const auto& [first, s] : pairs) {
    const std::string& second = outputs[s];
    SCOPED_TRACE("first " + types[first] + ", then " + second);
    Run(types[first]);
    EXPECT_EQ(Differs(alone[second], Run(second)), "");
    Reopen();
  }
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected.front());
}

INSTANTIATE_TEST_SUITE_P(Table, OutputPairs, ::testing::Range(0, kRows));

}  // namespace
}  // namespace hair::test::outputs
