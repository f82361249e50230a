// The whole work flow on a real X server, driven by mouse and key events
// injected into the program's windows (the widget under the pointer gets
// them, as from the server) and by scripted file dialogs: open the sample
// photo, pick a collection and a type, lay a style, drag and resize it,
// recolour it with a dial and the HSV box, retouch with the pen and the
// spray, undo once, save as JPEG and PNG, print to a PDF file, copy to the
// clipboard, record to a new gallery folder and reopen the record. The
// results are checked with independent tools: djpeg, pngcheck, pdfinfo and
// pdftoppm, xclip; screenshots at three steps are compared with stored
// pictures within a tolerance. On the way it checks what a user meets: the
// open dialog's preview follows each click and every file dialog starts in
// "Photos" with no name, a moved photo uncovers the view's ground, the
// side view leaves the menu, the toolbar and the keyboard alone, the print
// preview opens maximised with all its controls showing and a PDF print
// names its file, and a record keeps the photo's size and the outputs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <future>
#include <regex>
#include <thread>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "app/criafolder.h"
#include "app/gallery.h"
#include "app/side.h"
#include "app/windows.h"
#include "imaging/dialogs/opendialog.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/services/printers.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/support/externaltools.h"
#include "tests/app/x11/screenshots.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

// Runs Command in the background while the program keeps serving its
// clipboard to it; its output.
std::string WhileServing(const std::string& Command) {
  auto out = std::async(std::launch::async, [Command] { return testsupport::Capture(Command); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (out.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < end)
    plat::test::ProcessFor(10);
  return out.get();
}

// Mouse and keys as the X server delivers them: the widget under the point
// gets the press, and keeps the moves and the release of that button.
struct Injector {
  QWidget* grab = nullptr;
  void Mouse(QEvent::Type Type, QPoint Global, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
    QWidget* w = grab != nullptr ? grab : QApplication::widgetAt(Global);
    ASSERT_NE(w, nullptr) << "no window at " << Global.x() << "," << Global.y();
    // The grab ends before the release is handled: a click may open a modal
    // dialog whose own clicks then go where the pointer is.
    grab = Type == QEvent::MouseButtonRelease ? nullptr : w;
    QMouseEvent e(Type, QPointF(w->mapFromGlobal(Global)), QPointF(Global), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    plat::test::ProcessFor(15);
  }
  // Press at the first point, move through the others, release at the last.
  void Drag(const std::vector<QPoint>& Path) {
    Mouse(QEvent::MouseButtonPress, Path.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < Path.size(); ++i) Mouse(QEvent::MouseMove, Path[i], Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Path.back(), Qt::LeftButton, Qt::NoButton);
    plat::test::ProcessFor(60);
  }
  void Click(QPoint Global) { Drag({Global}); }
  // A key (with its text) to the focused widget, else to Fallback.
  void Key(QWidget* Fallback, int QtKey, Qt::KeyboardModifiers Mods, const QString& Text = {}) {
    QWidget* w = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : Fallback;
    QKeyEvent down(QEvent::KeyPress, QtKey, Mods, Text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, QtKey, Mods, Text);
    QApplication::sendEvent(w, &up);
    plat::test::ProcessFor(30);
  }
};

// Answers the modal form that Open shows: Find looks for it (nullptr while
// it is not there or not ready), Act answers it with injected input. A form
// still open two minutes after Act (or never found by then) is closed with
// a failure, so a broken step cannot hang the test. True when Act ran.
bool AnswerModal(const std::function<TCustomForm*()>& Find, const std::function<void(TCustomForm*)>& Act,
                 const std::function<void()>& Open) {
  bool acted = false;
  QDeadlineTimer deadline(std::chrono::minutes(2));
  TTimer t(nullptr);
  t.SetInterval(50);
  t.OnTimer = [&](TObject*) {
    TCustomForm* f = Find();
    if (!acted && f != nullptr) {
      acted = true;
      deadline.setRemainingTime(std::chrono::minutes(2));
      Act(f);
      return;
    }
    if (deadline.hasExpired()) {
      t.SetEnabled(false);
      if (auto* open = dynamic_cast<TCustomForm*>(Screen->ActiveForm()); open != nullptr && open->Visible()) {
        ADD_FAILURE() << (acted ? "the dialog did not close: " : "the dialog was not found: ") << open->Caption();
        open->SetModalResult(mrCancel);
      }
    }
  };
  Open();
  return acted;
}

// Clicks the entry File of the file dialog's list with the mouse; false
// while the listing does not show it yet.
bool ClickFileEntry(QFileDialog* Dialog, const std::string& File) {
  auto* list = Dialog->findChild<QListView*>(QStringLiteral("listView"));
  auto* model = Dialog->findChild<QFileSystemModel*>();
  if (list == nullptr || model == nullptr) return false;
  const QModelIndex i = model->index(QString::fromStdString(File));
  const QRect r = i.isValid() ? list->visualRect(i) : QRect();
  if (r.isEmpty()) return false;
  QWidget* vp = list->viewport();
  const QPointF at(r.center()), global(vp->mapToGlobal(r.center()));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &release);
  return true;
}

// A point of a control in screen coordinates.
QPoint OnScreen(TControl* C, int X, int Y) {
  const TPoint p = C->ClientToScreen(TPoint{X, Y});
  return {p.X, p.Y};
}
QPoint Centre(TControl* C) { return OnScreen(C, C->Width() / 2, C->Height() / 2); }
// A point of the photo (layer 0's bitmap) in screen coordinates: the view
// shows the photo fitted and centred.
QPoint OnPhoto(ie::TRedarAzView* View, int X, int Y) { return OnScreen(View, View->XBmp2Scr(X), View->YBmp2Scr(Y)); }

// Every byte of two bitmaps' rows and alpha channels.
bool SameBytes(ie::TIEBitmap* A, ie::TIEBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  const size_t row = static_cast<size_t>(A->RowLen());
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->GetScanLine(y), B->GetScanLine(y), row) != 0) return false;
  return !A->HasAlphaChannel() || SameBytes(A->AlphaChannel(), B->AlphaChannel());
}

// The pixels of a decoded file against a bitmap, every third one: how many
// differ (-1 when the sizes do).
int Mismatches(const QImage& File, ie::TIEBitmap* B) {
  if (File.width() != B->Width() || File.height() != B->Height()) return -1;
  int bad = 0;
  for (int y = 0; y < B->Height(); y += 3)
    for (int x = 0; x < B->Width(); x += 3) {
      const ie::TRGB c = B->GetPixels(x, y);
      bad += QColor(File.pixel(x, y)) != QColor(c.r, c.g, c.b);
    }
  return bad;
}

class WorkFlowOnX : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    std::vector<std::unique_ptr<TPrinterDevice>> pdf;
    auto d = std::make_unique<TPdfPrinterDevice>(100);
    d->SetOutputFile((root / "print.pdf").string());
    pdf.push_back(std::move(d));
    previousPrinter = plat::SetPrinter(std::make_unique<TPrinter>(std::move(pdf)));
  }
  void TearDown() override {
    plat::SetPrinter(std::move(previousPrinter));
    HairAppFixture::TearDown();
  }
  QWidget* Window() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QString::fromStdString(main->Caption())) return w;
    return nullptr;
  }
  // Until the thumbnail grids have loaded what they list, however long
  // that takes.
  void WaitForGrids() {
    const bool idle = plat::test::ProcessUntil(
        [&] {
          for (auto* g : {main->IEMV_Fotos, main->IEMV_Styles, main->IEMV_Gallery})
            if (g->JobsRunning() > 0 || g->JobsWaiting() > 0) return false;
          return true;
        },
        kDeadlineMs);
    EXPECT_TRUE(idle) << "the thumbnail grids never finished loading";
    plat::test::Flush();
  }
  // Clicks the tab Index of the side panel.
  void ClickTab(int Index) {
    const TRect r = main->jvPageControl1->TabRect(Index);
    input.Click(OnScreen(main->jvPageControl1, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  }
  // Clicks thumbnail Index of Grid (checked by the grid's own hit test).
  void ClickThumbnail(ie::TRedarAzMView* Grid, int Index) {
    const int x = Grid->ImageX(Index) + Grid->ThumbWidth() / 2, y = Grid->ImageY(Index) + Grid->ThumbHeight() / 2;
    ASSERT_EQ(Grid->ImageAtPos(x, y, true), Index);
    input.Click(OnScreen(Grid, x, y));
  }
  // The window's screenshot at a quarter of its size against the stored
  // picture Name (HAIR_WRITE_WORKFLOW_SHOTS=<folder> writes them instead).
  void CompareScreenshot(const std::string& Name) {
    WaitForGrids();
    QWidget* w = Window();
    ASSERT_NE(w, nullptr);
    const QImage shot = Screenshot(w);
    const QImage small = shot.copy(0, 0, main->ClientWidth(), main->ClientHeight())
                             .scaled(main->ClientWidth() / 4, main->ClientHeight() / 4, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
    if (const char* out = std::getenv("HAIR_WRITE_WORKFLOW_SHOTS")) {
      small.save(QString::fromStdString(std::string(out) + "/" + Name));
      shot.save(QString::fromStdString(std::string(out) + "/full_" + Name));
      return;
    }
    ExpectLooksAsStored(small, StoredAppPicture(Name));
  }
  // A form's window as the server shows it, written as Name when
  // HAIR_WRITE_WORKFLOW_SHOTS names a folder (to look at).
  static void KeepShot(TControl* Form, const std::string& Name) {
    const char* out = std::getenv("HAIR_WRITE_WORKFLOW_SHOTS");
    if (out == nullptr) return;
    const TPoint p = Form->ClientToScreen(TPoint{0, 0});
    QGuiApplication::primaryScreen()
        ->grabWindow(0, p.X, p.Y, Form->Width(), Form->Height())
        .save(QString::fromStdString(std::string(out) + "/" + Name));
  }
  // Ctrl + Key to the main window.
  void Shortcut(int QtKey) { input.Key(Window(), QtKey, Qt::ControlModifier); }
  void SaveWithCtrlS(const fs::path& File) {
    TScriptedFileAnswer answer;
    answer.Files = {File.string()};
    scripted->ExpectFileDialog(answer);
    Shortcut(Qt::Key_S);
    ASSERT_EQ(scripted->Pending(), 0u) << "Ctrl+S did not show the save dialog";
    ASSERT_TRUE(fs::exists(File)) << File;
  }

  Injector input;
  std::unique_ptr<TPrinter> previousPrinter;
  // However loaded the machine, a window shows and a grid loads well within
  // this.
  static constexpr int kDeadlineMs = 120000;
};

TEST_F(WorkFlowOnX, FromThePhotoToTheGalleryRecord) {
  // tools/setup.sh installs them; a missing one is a broken set-up.
  for (const char* probe : {"djpeg -version", "pngcheck -h", "pdfinfo -v", "pdftoppm -v", "xclip -version"})
    ASSERT_TRUE(testsupport::HasTool(probe)) << "missing tool: " << probe;
  CopySampleData();
  SetGalleryClock([] { return int64_t{1700000000}; });
  Create();
  main->Show();
  main->Activate();
  ASSERT_TRUE(plat::test::ProcessUntil([&] { return Exposed(Window()); }, kDeadlineMs)) << "the window never showed";
  WaitForGrids();
  ie::TRedarAzView* view = main->Image1;

  // Open the sample photo from the toolbar, in the real file dialog: it
  // starts in "Photos" with no name; each file clicked shows in the
  // preview (the first click too); Open takes the last one.
  {
    const std::string photos = (root / "Photos").string();
    auto scriptedServices = plat::SetUIServices(nullptr);
    std::string startDir, startName;
    // The preview's shape after each click: Astronaut.JPG is upright,
    // Mold.JPG square.
    std::vector<std::string> previewed;
    const std::vector<std::string> clicks = {photos + "/Astronaut.JPG", photos + "/Mold.JPG"};
    const QDeadlineTimer deadline(kDeadlineMs);
    TTimer t(nullptr);
    t.SetInterval(100);
    t.OnTimer = [&](TObject*) {
      auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (fd == nullptr) return;
      if (deadline.hasExpired()) {
        ADD_FAILURE() << "the open dialog's listing never showed the photos";
        fd->reject();
        return;
      }
      if (previewed.empty() && startDir.empty()) {
        startDir = fd->directory().absolutePath().toStdString();
        QLineEdit* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        startName = name != nullptr ? name->text().toStdString() : "?";
      }
      if (previewed.size() < clicks.size()) {
        if (ClickFileEntry(fd, clicks[previewed.size()])) {
          ie::TIEBitmap* b = main->OpenDialog1->PreviewView()->IEBitmap();
          previewed.push_back(b->Width() == 0 ? "empty" : b->Height() > b->Width() ? "upright" : "square");
        }
        return;
      }
      t.SetEnabled(false);
      static_cast<QDialog*>(fd)->accept();
    };
    input.Click(Centre(main->BT_ABRIR));
    t.SetEnabled(false);
    plat::SetUIServices(std::move(scriptedServices));
    EXPECT_EQ(startDir, photos);
    EXPECT_EQ(startName, "");
    EXPECT_EQ(previewed, (std::vector<std::string>{"upright", "square"})) << "the preview did not follow the clicks";
    ASSERT_EQ(view->LayersCount(), 2);
    ASSERT_EQ(main->LbFN->Caption(), photos + "/Mold.JPG");
  }
  // The side view of a "Styles6" style shows at the view's bottom-left
  // corner: not over the menu, the toolbar or the side panel; it leaves
  // the keyboard to the main window and has no minimise or maximise box.
  ClickTab(1);
  input.Click(Centre(main->BTS6));
  WaitForGrids();
  ClickThumbnail(main->IEMV_Styles, 0);
  {
    TF_SIDE* sideView = SideWindow();
    ASSERT_NE(sideView, nullptr);
    plat::test::ProcessFor(200);
    ASSERT_TRUE(sideView->Visible()) << "no side view for a Styles6 style";
    const TPoint viewTop = view->ClientToScreen(TPoint{0, 0});
    const TPoint panel = main->jvPageControl1->ClientToScreen(TPoint{0, 0});
    EXPECT_GE(sideView->Top(), viewTop.Y) << "over the menu or the toolbar";
    EXPECT_LE(sideView->Left() + sideView->Width(), panel.X) << "over the side panel";
    EXPECT_EQ(Screen->ActiveForm(), main.get()) << "the side view took the activation";
    const QWidget* w = QApplication::topLevelAt(QPoint(sideView->Left() + 5, sideView->Top() + 5));
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_NE(QApplication::activeWindow(), w) << "the side view has the keyboard";
    // A shortcut still reaches the main window: Ctrl+F flips the style.
    ie::TIEBitmap unflipped;
    unflipped.Assign(view->Layer(1)->Bitmap());
    Shortcut(Qt::Key_F);
    EXPECT_FALSE(SameBytes(view->Layer(1)->Bitmap(), &unflipped)) << "Ctrl+F did not reach the main window";
    Shortcut(Qt::Key_F);
  }
  // Collection 3, type "Medium and Light", style 2 of the list.
  ClickTab(1);
  ASSERT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet2);
  input.Click(Centre(main->BTS3));
  input.Click(Centre(main->BTMC));
  WaitForGrids();
  EXPECT_EQ(main->State().HAIR, "Styles3");
  ASSERT_GE(main->IEMV_Styles->ImageCount(), 2);
  ClickThumbnail(main->IEMV_Styles, 1);
  EXPECT_EQ(main->State().ARQ2, "2");
  ASSERT_EQ(view->LayersCount(), 2);
  ie::TIELayer* style = view->Layer(1);

  // Move mode: drag the style by the hair on its left side onto the head,
  // then pull its bottom-right grip.
  input.Click(Centre(main->BT_SCROLL));
  ie::TIEBitmap* hair = style->Bitmap();
  TPoint grab{hair->Width() / 5, hair->Height() / 2};
  while (grab.Y < hair->Height() && hair->GetAlpha(grab.X, grab.Y) != 255) ++grab.Y;
  ASSERT_LT(grab.Y, hair->Height());
  const int x0 = style->PosX, y0 = style->PosY;
  const int dx = 135, dy = -40;
  input.Drag({OnPhoto(view, x0 + grab.X, y0 + grab.Y), OnPhoto(view, x0 + grab.X + dx / 2, y0 + grab.Y + dy / 2),
              OnPhoto(view, x0 + grab.X + dx, y0 + grab.Y + dy)});
  EXPECT_EQ(style->PosX, x0 + dx);
  EXPECT_EQ(style->PosY, y0 + dy);
  const int w0 = style->Width(), h0 = style->Height();
  const int gx = style->PosX + w0, gy = style->PosY + h0;
  input.Drag({OnPhoto(view, gx, gy), OnPhoto(view, gx + 20, gy + 25), OnPhoto(view, gx + 40, gy + 50)});
  EXPECT_EQ(style->Width(), w0 + 40);
  EXPECT_EQ(style->Height(), h0 + 50);
  EXPECT_FALSE(SideWindow()->Visible()) << "the side view stayed for another collection";
  CompareScreenshot("workflow_1_style.png");

  // A drag on the photo far from the style: the photo stays where it is
  // (the move mode moves the style only); the style is taken again by a
  // click on its hair.
  {
    ie::TIELayer* photo = view->Layer(0);
    const int px = 30, py = photo->Bitmap()->Height() - 30;
    ASSERT_FALSE(px >= style->PosX && px < style->PosX + style->Width() && py >= style->PosY &&
                 py < style->PosY + style->Height());
    input.Drag({OnPhoto(view, px, py), OnPhoto(view, px + 20, py + 12), OnPhoto(view, px + 40, py + 25)});
    ASSERT_EQ(photo->PosX, 0);
    ASSERT_EQ(photo->PosY, 0);
    input.Click(OnPhoto(view, style->PosX + grab.X, style->PosY + grab.Y));
    ASSERT_EQ(view->LayersCurrent(), 1);
    ASSERT_EQ(style->Width(), w0 + 40);
  }

  // Recolour: the brightness dial dragged, then a click in the HSV box.
  ClickTab(2);
  ASSERT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet3);
  ie::TIEBitmap before;
  before.Assign(style->Bitmap());
  TjanTracker* dial = main->BrightnessDial;
  const TRect thumb = dial->TumbRect();
  const int tx = (thumb.Left + thumb.Right) / 2, ty = (thumb.Top + thumb.Bottom) / 2;
  const int step = dial->PositionFromValue(60) - dial->TumbPosition();
  input.Drag({OnScreen(dial, tx, ty), OnScreen(dial, tx + step / 2, ty), OnScreen(dial, tx + step, ty)});
  EXPECT_GT(dial->Value(), 20);
  EXPECT_FALSE(SameBytes(style->Bitmap(), &before)) << "the dial changed nothing";
  const TColor picked = main->OvalButton1->SelectionColor();
  // The hue bar (right) at orange, then a strong, middle-light colour of
  // the square.
  ie::THSVBox* box = main->HSVBox1;
  input.Click(OnScreen(box, box->Width() - box->HueBarWidth() / 2, box->Height() * 93 / 100));
  input.Click(OnScreen(box, (box->Width() - box->HueBarWidth()) * 3 / 4, box->Height() * 2 / 5));
  EXPECT_NE(main->OvalButton1->SelectionColor(), picked) << "the HSV box click picked no colour";

  // Retouch: a pen stroke and a spray stroke across the style, then undo
  // the spray with Ctrl+Z.
  input.Click(Centre(main->BT_DRAW));
  ASSERT_TRUE(main->State().PINTA);
  // Across the hair: a third of the way down the style, and a quarter.
  const int sx = style->PosX, sy = style->PosY, sw = style->Width(), sh = style->Height();
  ie::TIEBitmap beforePen;
  beforePen.Assign(style->Bitmap());
  input.Drag({OnPhoto(view, sx + sw * 3 / 10, sy + sh * 3 / 10), OnPhoto(view, sx + sw / 2, sy + sh * 3 / 10 + 5),
              OnPhoto(view, sx + sw * 7 / 10, sy + sh * 3 / 10 + 10)});
  EXPECT_FALSE(SameBytes(style->Bitmap(), &beforePen)) << "the pen drew nothing";
  ie::TIEBitmap afterPen;
  afterPen.Assign(style->Bitmap());
  input.Click(Centre(main->BT_SPRAY));
  ASSERT_TRUE(main->State().SPRAY);
  input.Drag({OnPhoto(view, sx + sw * 3 / 10, sy + sh / 5), OnPhoto(view, sx + sw / 2, sy + sh / 5),
              OnPhoto(view, sx + sw * 7 / 10, sy + sh / 5), OnPhoto(view, sx + sw * 7 / 10, sy + sh / 5)});
  EXPECT_FALSE(SameBytes(style->Bitmap(), &afterPen)) << "the spray sprayed nothing";
  Shortcut(Qt::Key_Z);
  EXPECT_TRUE(SameBytes(style->Bitmap(), &afterPen)) << "Ctrl+Z did not take the spray back";
  input.Click(Centre(main->BT_SCROLL));
  CompareScreenshot("workflow_2_retouched.png");

  // The composed picture: the photo's area with the style over it.
  ie::TIEBitmap composed;
  ASSERT_TRUE(main->ComposeInto(main->IEV_Aux));
  composed.Assign(main->IEV_Aux->IEBitmap());
  const int pw = view->Layer(0)->Width(), ph = view->Layer(0)->Height();
  ASSERT_EQ(composed.Width(), pw);
  ASSERT_EQ(composed.Height(), ph);

  // Save as JPEG and PNG (Ctrl+S), read back by djpeg and pngcheck.
  const fs::path jpg = root / "result.jpg", png = root / "result.png";
  SaveWithCtrlS(jpg);
  SaveWithCtrlS(png);
  // Each save dialog started in "Photos" with no name.
  int saves = 0;
  for (const auto& shown : scripted->Shown())
    if (shown.Kind == sdkFile) {
      ++saves;
      EXPECT_EQ(shown.InitialDir, (root / "Photos").string());
      EXPECT_EQ(shown.FileName, "");
    }
  EXPECT_EQ(saves, 2);
  const std::string ppm = testsupport::Capture("djpeg -pnm '" + jpg.string() + "' | head -c 20");
  EXPECT_EQ(ppm.rfind("P6\n" + std::to_string(pw) + " " + std::to_string(ph) + "\n", 0), 0u) << ppm;
  const std::string check = testsupport::Capture("pngcheck '" + png.string() + "' 2>&1");
  EXPECT_NE(check.find("OK: "), std::string::npos) << check;
  EXPECT_NE(check.find("(" + std::to_string(pw) + "x" + std::to_string(ph) + ","), std::string::npos) << check;
  EXPECT_EQ(Mismatches(QImage(QString::fromStdString(png.string())), &composed), 0)
      << "the PNG is not the composed picture";

  // Print (Ctrl+P): the print preview shows; its Print button is clicked.
  ASSERT_TRUE(AnswerModal(
      [] {
        auto* f = dynamic_cast<ie::TIEPrintFormBase*>(Screen->ActiveForm());
        return f != nullptr && f->Visible() && f->ComboBox1->ItemIndex() >= 0 ? f : nullptr;
      },
      [&](TCustomForm* f) {
        KeepShot(f, "print_preview.png");
        // Maximised (a window manager sizes it to the work area; this
        // server runs none), and inside the work area with its top band.
        const TRect area = Screen->WorkAreaRect();
        EXPECT_EQ(f->WindowState(), wsMaximized);
        EXPECT_LE(f->Width(), area.Right - area.Left);
        EXPECT_LE(f->Height(), area.Bottom - area.Top);
        EXPECT_GE(f->Top(), area.Top);
        auto* form = dynamic_cast<ie::TfiePrnForm1*>(f);
        EXPECT_NE(form, nullptr);
        if (form != nullptr) {
          EXPECT_LE(form->grpOther->Left() + form->grpOther->Width(), form->Panel1->ClientWidth());
        }
        input.Click(Centre(static_cast<ie::TIEPrintFormBase*>(f)->PrintButton));
      },
      [&] {
        scripted->ExpectMessage(mrOk, "written to the file " + (root / "print.pdf").string());
        Shortcut(Qt::Key_P);
      }));
  EXPECT_EQ(scripted->Pending(), 0u) << "no message named the PDF file";
  const fs::path pdf = root / "print.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  const std::string info = testsupport::Capture("pdfinfo '" + pdf.string() + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
  testsupport::Capture("pdftoppm -r 20 -png -singlefile '" + pdf.string() + "' '" + (root / "page").string() + "'");
  {
    QImage page(QString::fromStdString((root / "page.png").string()));
    ASSERT_FALSE(page.isNull()) << "pdftoppm rendered nothing";
    int inked = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) inked += QColor(page.pixel(x, y)).lightness() < 200;
    EXPECT_GT(inked, page.width() * page.height() / 20) << "the printed page is blank";
  }

  // Copy (Ctrl+C): another program reads the composed picture as PNG.
  ie::TIEBitmap photoBase;
  photoBase.Assign(main->IEV_FotoOrig->IEBitmap());
  Shortcut(Qt::Key_C);
  const fs::path clip = root / "clip.png";
  WhileServing("xclip -selection clipboard -o -t image/png > '" + clip.string() + "'");
  const QImage clipped(QString::fromStdString(clip.string()));
  ASSERT_FALSE(clipped.isNull()) << "xclip got no PNG";
  EXPECT_EQ(Mismatches(clipped, &composed), 0) << "the clipboard's picture is not the composed one";
  EXPECT_TRUE(SameBytes(main->IEV_FotoOrig->IEBitmap(), &photoBase)) << "copying changed the photo's restore base";

  // A new gallery folder through its dialog (typed name, OK), then Record.
  ClickTab(3);
  ASSERT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet4);
  bool named = false;
  ASSERT_TRUE(AnswerModal(
      [&]() -> TCustomForm* {
        for (int i = 0; i < main->ComponentCount(); ++i)
          if (auto* f = dynamic_cast<TF_FOLDER*>(main->Components(i)); f != nullptr && f->Visible()) return f;
        return nullptr;
      },
      [&](TCustomForm* f) {
        auto* d = static_cast<TF_FOLDER*>(f);
        input.Click(Centre(d->Edit1));
        for (QChar ch : QString("Ana"))
          input.Key(nullptr, ch.toUpper().unicode(), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(ch));
        named = d->Edit1->Text() == "Ana";
        input.Click(Centre(d->BitBtn1));
      },
      [&] { input.Click(Centre(main->BT_FOLDER)); }));
  ASSERT_TRUE(named) << "the name was not typed into the dialog";
  ASSERT_TRUE(fs::is_directory(root / "Gallery" / "Ana"));
  EXPECT_EQ(main->CurrentPerson(), "Ana");
  // The style dragged up until it sticks out above the photo.
  {
    const int hx = style->PosX + grab.X * style->Width() / hair->Width();
    const int hy = style->PosY + grab.Y * style->Height() / hair->Height();
    const int up = style->PosY + 30;
    input.Drag({OnPhoto(view, hx, hy), OnPhoto(view, hx, hy - up / 2), OnPhoto(view, hx, hy - up)});
    ASSERT_EQ(style->PosY, -30) << "the style does not stick out";
  }
  ie::TIEBitmap photoLayer, styleLayer;
  photoLayer.Assign(view->Layer(0)->Bitmap());
  styleLayer.Assign(view->Layer(1)->Bitmap());
  const int posX = view->Layer(1)->PosX, posY = view->Layer(1)->PosY;
  const int shownW = view->Layer(1)->Width(), shownH = view->Layer(1)->Height();
  input.Click(Centre(main->BT_RECORD));
  ASSERT_TRUE(fs::exists(root / "Gallery" / "Ana" / "1700000000.lyr"));
  ASSERT_TRUE(fs::exists(root / "Gallery" / "Ana" / "1700000000.png"));
  WaitForGrids();
  ASSERT_EQ(main->IEMV_Gallery->ImageCount(), 1);
  // The record's picture and the view after it have the photo's size; the
  // outputs and the tools stay enabled (also after the next activation):
  // the selected style lies hidden over the recorded picture.
  {
    const QImage recorded(QString::fromStdString((root / "Gallery" / "Ana" / "1700000000.png").string()));
    EXPECT_EQ(recorded.width(), pw);
    EXPECT_EQ(recorded.height(), ph);
    ASSERT_EQ(view->LayersCount(), 2);
    EXPECT_FALSE(view->Layer(1)->Visible);
    EXPECT_EQ(view->Layer(0)->Bitmap()->Width(), pw);
    EXPECT_EQ(view->Layer(0)->Bitmap()->Height(), ph);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) main->FormActivate(main.get());
      for (TLbSpeedButton* b : {main->BT_SALVAR, main->BT_IMPRIMIR, main->BT_COPY, main->BT_GALLERY})
        EXPECT_TRUE(b->Enabled()) << b->Hint() << (pass == 1 ? " after the activation" : "");
      for (TLbSpeedButton* b : {main->BT_DRAW, main->BT_SPRAY, main->BT_AUTO, main->BT_PREVIEW})
        EXPECT_TRUE(b->Enabled()) << b->Hint() << (pass == 1 ? " after the activation" : "");
    }
  }

  // Another photo from the strip, then the record reopened by a click on
  // its thumbnail: the layers come back byte for byte.
  ClickTab(0);
  WaitForGrids();
  ASSERT_GE(main->IEMV_Fotos->ImageCount(), 2);
  ClickThumbnail(main->IEMV_Fotos, 0);
  ASSERT_FALSE(SameBytes(view->Layer(0)->Bitmap(), &photoLayer)) << "the other photo did not load";
  ClickTab(3);
  WaitForGrids();
  ClickThumbnail(main->IEMV_Gallery, 0);
  ASSERT_EQ(view->LayersCount(), 2);
  EXPECT_TRUE(SameBytes(view->Layer(0)->Bitmap(), &photoLayer)) << "photo layer";
  EXPECT_TRUE(SameBytes(view->Layer(1)->Bitmap(), &styleLayer)) << "style layer";
  EXPECT_EQ(view->Layer(1)->PosX, posX);
  EXPECT_EQ(view->Layer(1)->PosY, posY);
  EXPECT_EQ(view->Layer(1)->Width(), shownW);
  EXPECT_EQ(view->Layer(1)->Height(), shownH);
  CompareScreenshot("workflow_3_reopened.png");

  // The gallery tab's "Print": the sheet preview of its list, with the
  // record's thumbnail and caption; cancelled by its button.
  std::string sheetCaption;
  int sheetMode = -1;
  ASSERT_TRUE(AnswerModal(
      [] {
        auto* f = dynamic_cast<ie::TfiePrnForm3*>(Screen->ActiveForm());
        return f != nullptr && f->Visible() && f->RedarAzMView1->ImageCount() == 1 ? f : nullptr;
      },
      [&](TCustomForm* form) {
        auto* f = static_cast<ie::TfiePrnForm3*>(form);
        f->PrintPreview(f->tmrUpdatePreview);
        plat::test::ProcessFor(300);
        sheetCaption = f->Caption();
        sheetMode = f->cmbPrintSize->ItemIndex();
        KeepShot(f, "sheet_preview.png");
        input.Click(Centre(f->btnCancel));
      },
      [&] { input.Click(Centre(main->BT_PRINTG)); }));
  EXPECT_EQ(sheetMode, 4) << "the preview is not on the thumbnail sheet";
  EXPECT_EQ(sheetCaption, "Print (Page 1 of 1)");
  SetGalleryClock(nullptr);
  EXPECT_TRUE(unexpected.empty());
}

}  // namespace
}  // namespace hair::test
