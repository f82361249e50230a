// Gallery records: the hidden text's format and parsing, person folder
// names, recording and reopening a record, damaged records, a failing write,
// and deleting records and folders.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <iterator>
#include <set>

#include <QTimer>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "app/criafolder.h"
#include "app/gallery.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/services/buttons.h"
#include "platform/services/stdctrls.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

TEST(GalleryText, WrittenWithPointWhateverTheLocale) {
  EXPECT_EQ(BuildHiddenText(1, 1, 300, 400, "/p/Photos/Mold.JPG"), "1.1-300*400$/p/Photos/Mold.JPG");
  EXPECT_EQ(BuildHiddenText(1.5, 0.8, 60, 80, "a-b*c$d.JPG"), "1.5.0.8-60*80$a-b*c$d.JPG");
  EXPECT_EQ(ZoomText(1.0 / 3.0), "0.333333333333333");
}

TEST(GalleryText, ParsesEitherDecimalSeparatorAndRejectsDamage) {
  struct Case {
    const char* text;
    bool ok;
    double w, h;  // 0: left open (ambiguous)
    int32_t sw, sh;
    const char* name;
  };
  const Case cases[] = {
      {"1.1-300*400$/p/Mold.JPG", true, 1, 1, 300, 400, "/p/Mold.JPG"},
      {"1.1-300*400$/p/Jos\xc3\xa9.JPG", true, 1, 1, 300, 400, "/p/Jos\xc3\xa9.JPG"},  // UTF-8 as it is
      {"1.1-300*400$/p/Jos\xe9.JPG", true, 1, 1, 300, 400, "/p/Jos\xc3\xa9.JPG"},  // an 8-bit name
      {"1.5.0.8-60*80$x-y*z$w", true, 1.5, 0.8, 60, 80, "x-y*z$w"},  // "." decimals, both fractional
      {"1,5.0,8-60*80$f", true, 1.5, 0.8, 60, 80, "f"},              // written under a "," locale
      {"2.0,75-60*80$f", true, 2, 0.75, 60, 80, "f"},
      {"1.5.2-60*80$f", true, 0, 0, 60, 80, "f"},  // "1.5 / 2" or "1 / 5.2": the layer decides
      {"1.5.2.3.4-60*80$f", false, 0, 0, 0, 0, ""},
      {"1.x-300*400$f", false, 0, 0, 0, 0, ""},
      {"1.1-3a0*400$f", false, 0, 0, 0, 0, ""},
      {"1.1-300*+4$f", false, 0, 0, 0, 0, ""},
      {"1.1-300*400", false, 0, 0, 0, 0, ""},
      {"1.1300*400$f", false, 0, 0, 0, 0, ""},
      {"", false, 0, 0, 0, 0, ""},
      {"0.1-300*400$f", false, 0, 0, 0, 0, ""},
      {"1.1-99999999999*4$f", false, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = ParseHiddenText(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->StyleW, c.sw);
    EXPECT_EQ(r->StyleH, c.sh);
    EXPECT_EQ(r->PhotoName, c.name);
    if (c.w == 0) {
      EXPECT_FALSE(r->PercW.has_value());
    } else {
      ASSERT_TRUE(r->PercW && r->PercH);
      EXPECT_DOUBLE_EQ(*r->PercW, c.w);
      EXPECT_DOUBLE_EQ(*r->PercH, c.h);
    }
  }
}

TEST(GalleryNames, PersonFolderNames) {
  for (const char* good : {"Ana", "Ana Maria", "J. Silva", "Zoë"}) EXPECT_TRUE(IsSafePersonName(good)) << good;
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "..\\x", "/etc", "c:", "tab\there"})
    EXPECT_FALSE(IsSafePersonName(bad)) << bad;
}

class Gallery : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    SetGalleryClock([this] { return now; });
  }
  void TearDown() override {
    SetGalleryClock(nullptr);
    HairAppFixture::TearDown();
  }
  // The photo with style 1 over it, and the person "Ana" chosen.
  void Ready() {
    ReadyWithFlatStyle(QColor(100, 100, 100));
    fs::create_directories(root / "Gallery");
    ASSERT_TRUE(main->CreatePersonFolder("  Ana "));
    ASSERT_EQ(main->CurrentPerson(), "Ana");
  }
  fs::path Record(int64_t Stamp, const char* Ext) { return root / "Gallery" / "Ana" / (std::to_string(Stamp) + Ext); }
  static void LoadPng(const fs::path& Png, ie::TIEBitmap& Bmp) {
    ie::TRedarAzIO::CreateFromBitmap(&Bmp)->LoadFromFilePNG(Png.string());
  }
  std::string HiddenTextOf(const fs::path& Png) {
    ie::TIEBitmap bmp;
    LoadPng(Png, bmp);
    return ie::TRedarAzProc::CreateFromBitmap(&bmp)->ReadHiddenText();
  }
  void WritePngWithText(const fs::path& Png, const std::string& Text) {
    ie::TIEBitmap bmp;
    bmp.Allocate(64, 64, ie::ie24RGB);
    bmp.Fill(0x808080);
    if (!Text.empty()) {
      ie::TRedarAzProc::CreateFromBitmap(&bmp)->WriteHiddenText(Text);
    }
    auto io = ie::TRedarAzIO::CreateFromBitmap(&bmp);
    io->SaveToFilePNG(Png.string());
  }
  int64_t now = 1700000000;
};

TEST_F(Gallery, RecordReopensWithTheSameLayersAndText) {
  Ready();
  auto& st = main->State();
  // A fractional zoom on both axes, set as the move mode would leave it.
  const int32_t sw = main->lbW->Tag(), sh = main->lbH->Tag();
  ASSERT_GT(sw, 0);
  main->Image1->Layer(1)->ResizedWidth = 60;
  main->Image1->Layer(1)->ResizedHeight = 24;
  st.PERCW = 1.5;
  st.PERCH = 0.8;
  main->LbFN->SetCaption("/salon/Photos/Mold.JPG");
  ie::TIEBitmap photo, style;
  photo.Assign(main->Image1->Layer(0)->Bitmap());
  style.Assign(main->Image1->Layer(1)->Bitmap());
  const int32_t photoW = photo.Width(), photoH = photo.Height();

  main->BT_GALLERYClick(main.get());
  ASSERT_TRUE(fs::exists(Record(now, ".lyr")));
  ASSERT_TRUE(fs::exists(Record(now, ".png")));
  EXPECT_FALSE(main->State().GALLERY);
  // The view holds the flat result, the style laid and hidden over it.
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_FALSE(main->Image1->Layer(1)->Visible);
  EXPECT_EQ(HiddenTextOf(Record(now, ".png")),
            "1.5.0.8-" + std::to_string(sw) + "*" + std::to_string(sh) + "$/salon/Photos/Mold.JPG");
  {
    ie::TIEBitmap png;
    LoadPng(Record(now, ".png"), png);
    EXPECT_EQ(png.Width(), photoW);
    EXPECT_EQ(png.Height(), photoH);
  }
  EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 1);
  for (const auto& e : fs::directory_iterator(root / "Gallery" / "Ana"))
    EXPECT_NE(e.path().extension(), ".part") << e.path();

  // A second record within the same second gets the next second.
  main->BT_GALLERYClick(main.get());
  EXPECT_TRUE(fs::exists(Record(now + 1, ".lyr")));
  EXPECT_TRUE(fs::exists(Record(now + 1, ".png")));
  EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 2);

  // Another photo, then the first record again.
  OpenPhoto(root / "Photos" / "Mold.JPG");
  st.PERCW = st.PERCH = 1;
  main->LbFN->SetCaption("other");
  ASSERT_TRUE(main->OpenGalleryRecord(Record(now, ".png").string()));
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_TRUE(SamePixels(main->Image1->Layer(0)->Bitmap(), &photo));
  EXPECT_TRUE(SamePixels(main->Image1->Layer(1)->Bitmap(), &style));
  EXPECT_TRUE(SamePixels(main->IEV_HairOrig->IEBitmap(), &style));
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), &photo));
  EXPECT_EQ(main->Image1->Layer(1)->ResizedWidth, 60);
  EXPECT_EQ(main->Image1->Layer(1)->ResizedHeight, 24);
  EXPECT_DOUBLE_EQ(st.PERCW, 1.5);
  EXPECT_DOUBLE_EQ(st.PERCH, 0.8);
  EXPECT_EQ(main->lbW->Tag(), sw);
  EXPECT_EQ(main->lbH->Tag(), sh);
  EXPECT_EQ(main->LbFN->Caption(), "/salon/Photos/Mold.JPG");
  // The title names the record, not the style the view showed before it.
  EXPECT_EQ(main->Caption(), main->State().CAP + " - Gallery - Ana: " + std::to_string(now));
  EXPECT_FALSE(main->HasUnsavedWork());
}

// A style sticking out of the photo on every side: the record's picture,
// and the view after it, are the photo's area of the composition (as Save
// gives it), without the style's overhang or the view's ground around it.
// The view then holds that flat picture with the selected style laid and
// hidden over it: the outputs, the record, the tools and the style's
// commands stay enabled (also after the next activation).
TEST_F(Gallery, RecordOfAStyleStickingOutKeepsThePhotosSize) {
  Ready();
  ie::TIELayer* photo = main->Image1->Layer(0);
  ie::TIELayer* style = main->Image1->Layer(1);
  const int32_t photoW = photo->Width(), photoH = photo->Height();
  style->PosX = -15;
  style->PosY = -10;
  style->ResizedWidth = photoW + 40;
  style->ResizedHeight = photoH + 30;
  ASSERT_TRUE(main->ComposeInto(main->IEV_Aux));
  ie::TIEBitmap composed;
  composed.Assign(main->IEV_Aux->IEBitmap());
  ASSERT_EQ(composed.Width(), photoW);

  main->BT_GALLERYClick(main.get());
  ie::TIEBitmap png;
  LoadPng(Record(now, ".png"), png);
  ASSERT_EQ(png.Width(), photoW);
  ASSERT_EQ(png.Height(), photoH);
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_FALSE(main->Image1->Layer(1)->Visible);
  EXPECT_EQ(main->Image1->LayersCurrent(), 0);
  ie::TIEBitmap* shown = main->Image1->Layer(0)->Bitmap();
  ASSERT_EQ(shown->Width(), photoW);
  ASSERT_EQ(shown->Height(), photoH);
  EXPECT_EQ(main->Image1->Layer(0)->PosX, 0);
  EXPECT_EQ(main->Image1->Layer(0)->PosY, 0);
  // The hidden text takes the lowest bits only: the pixels are the
  // composition's within one level.
  int far = 0;
  for (int y = 0; y < photoH; y += 7)
    for (int x = 0; x < photoW; x += 7) {
      const ie::TRGB a = png.GetPixels(x, y), b = composed.GetPixels(x, y), c = shown->GetPixels(x, y);
      far += std::abs(a.r - b.r) > 1 || std::abs(a.g - b.g) > 1 || std::abs(a.b - b.b) > 1;
      far += c.r != b.r || c.g != b.g || c.b != b.b;
    }
  EXPECT_EQ(far, 0);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "after the record" : "after the next activation");
    if (pass == 1) main->FormActivate(main.get());
    for (TMenuItem* m : {main->Salvarcomo1, main->Imprimir1, main->Copiar1, main->AddtoGallery1})
      EXPECT_TRUE(m->Enabled()) << m->Caption();
    for (TLbSpeedButton* b : {main->BT_SALVAR, main->BT_IMPRIMIR, main->BT_COPY, main->BT_GALLERY})
      EXPECT_TRUE(b->Enabled()) << b->Hint();
    for (TMenuItem* m : {main->Retoque1, main->ColorPreview1, main->PreviewHaistyles1,
                         main->AutomaticHairstylesSequence1, main->Inserir1, main->ApagarCabelo1})
      EXPECT_TRUE(m->Enabled()) << m->Caption();
    // Flip works on the style shown and current: with the style hidden
    // over the recorded picture it could do nothing.
    EXPECT_FALSE(main->Flip1->Enabled());
    for (TLbSpeedButton* b : {main->BT_DRAW, main->BT_SPRAY, main->BT_AUTO, main->BT_PREVIEW, main->BT_CORES})
      EXPECT_TRUE(b->Enabled()) << b->Hint();
  }
  // A haircut stroke works on the recorded picture.
  main->BT_DRAWClick(main.get());
  {
    ie::TIEBitmap before;
    before.Assign(main->Image1->Layer(0)->Bitmap());
    ViewMouse mouse(main->Image1);
    const auto at = [&](int32_t X, int32_t Y) {
      return TPoint{main->Image1->XBmp2Scr(X), main->Image1->YBmp2Scr(Y)};
    };
    mouse.Drag({at(photoW / 4, photoH / 2), at(photoW / 2, photoH / 2), at(photoW * 3 / 4, photoH / 2)});
    EXPECT_FALSE(SamePixels(main->Image1->Layer(0)->Bitmap(), &before)) << "the stroke changed nothing";
  }
  // A style laid again enables its commands.
  main->ApplyHairstyle(main->FirstStyleFile());
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_TRUE(main->BT_DRAW->Enabled());
  EXPECT_TRUE(main->Retoque1->Enabled());
}

TEST_F(Gallery, AmbiguousZoomIsTakenFromTheStyleLayer) {
  Ready();
  auto& st = main->State();
  main->Image1->Layer(1)->ResizedWidth = main->lbW->Tag() * 3 / 2;
  main->Image1->Layer(1)->ResizedHeight = main->lbH->Tag() * 2;
  ASSERT_EQ(main->lbW->Tag() % 2, 0);
  st.PERCW = 1.5;
  st.PERCH = 2;
  main->BT_GALLERYClick(main.get());
  ASSERT_EQ(HiddenTextOf(Record(now, ".png")).substr(0, 6), "1.5.2-");
  st.PERCW = st.PERCH = 1;
  ASSERT_TRUE(main->OpenGalleryRecord(Record(now, ".png").string()));
  EXPECT_DOUBLE_EQ(st.PERCW, 1.5);
  EXPECT_DOUBLE_EQ(st.PERCH, 2);
}

// A record whose picture or layers file fails a read says so with the
// file and the system's reason, and the view stays as it was.
TEST_F(Gallery, ARecordThatCannotBeReadSaysWhy) {
  Ready();
  main->BT_GALLERYClick(main.get());
  const fs::path png = Record(now, ".png");
  const std::string folder = png.parent_path().string();
  int64_t reads = 0;
  {
    testsupport::TFailingReads count(folder);
    ASSERT_TRUE(main->OpenGalleryRecord(png.string()));
    reads = testsupport::TFailingReads::Reads();
  }
  ASSERT_GT(reads, 1);
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ie::TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());
  // The picture's first read, and the last read of all (the layers file's).
  for (const int64_t n : {int64_t{1}, reads}) {
    SCOPED_TRACE(n);
    scripted->ExpectMessage(mrOk, "Input/output error");
    {
      testsupport::TFailingReads eio(folder, n);
      EXPECT_FALSE(main->OpenGalleryRecord(png.string()));
    }
    EXPECT_EQ(scripted->Pending(), 0u);
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    EXPECT_TRUE(SamePixels(main->Image1->Layer(0)->Bitmap(), &before));
  }
}

TEST_F(Gallery, DamagedRecordsAreReportedAndSkipped) {
  Ready();
  main->BT_GALLERYClick(main.get());
  const fs::path lyr = Record(now, ".lyr"), png = Record(now, ".png");
  ASSERT_TRUE(fs::exists(lyr));
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ie::TIEBitmap before;
  before.Assign(main->Image1->Layer(0)->Bitmap());

  const auto expectSkipped = [&](const char* what) {
    SCOPED_TRACE(what);
    scripted->ExpectMessage(mrOk, "is damaged");
    EXPECT_FALSE(main->OpenGalleryRecord(png.string()));
    EXPECT_EQ(scripted->Pending(), 0u);
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    EXPECT_TRUE(SamePixels(main->Image1->Layer(0)->Bitmap(), &before));
  };
  // A truncated layers file.
  const auto size = fs::file_size(lyr);
  fs::copy_file(lyr, root / "whole.lyr");
  fs::resize_file(lyr, size / 2);
  expectSkipped("truncated layers file");
  fs::copy_file(root / "whole.lyr", lyr, fs::copy_options::overwrite_existing);
  // A picture without hidden text, one with a bad number, one not a PNG.
  WritePngWithText(png, "");
  expectSkipped("no hidden text");
  WritePngWithText(png, "1.x-40*30$f");
  expectSkipped("bad number");
  WriteText(png, "not a picture");
  expectSkipped("not a picture");
}

TEST_F(Gallery, FailingWriteLeavesNoHalfRecordAndEarlierRecordsIntact) {
  Ready();
  main->BT_GALLERYClick(main.get());
  const auto firstLyr = ReadText(Record(now, ".lyr")), firstPng = ReadText(Record(now, ".png"));
  // The picture cannot be written: its temporary name is taken by a folder.
  now += 10;
  OpenPhoto(root / "Photos" / "Mold.JPG");
  fs::create_directory(Record(now, ".png.part"));
  ie::TIEBitmap photo, style;
  photo.Assign(main->Image1->Layer(0)->Bitmap());
  style.Assign(main->Image1->Layer(1)->Bitmap());
  scripted->ExpectMessage(mrOk, "could not be written");
  main->BT_GALLERYClick(main.get());
  EXPECT_EQ(scripted->Pending(), 0u);
  // The view keeps its photo and style layers.
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_TRUE(SamePixels(main->Image1->Layer(0)->Bitmap(), &photo));
  EXPECT_TRUE(SamePixels(main->Image1->Layer(1)->Bitmap(), &style));
  fs::remove(Record(now, ".png.part"));
  EXPECT_FALSE(fs::exists(Record(now, ".lyr")));
  EXPECT_FALSE(fs::exists(Record(now, ".png")));
  EXPECT_FALSE(fs::exists(Record(now, ".lyr.part")));
  EXPECT_EQ(ReadText(Record(now - 10, ".lyr")), firstLyr);
  EXPECT_EQ(ReadText(Record(now - 10, ".png")), firstPng);
  EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 1);
}

// Record is all or nothing, also when the disk fills while it is written or
// the picture cannot follow its layers file into place (a rename the file
// system refuses): the view keeps its photo and style layers, no file of
// the record stays, and the program's message names the cause.
TEST_F(Gallery, AFailingRecordLeavesNothingAndTheViewWhole) {
  Ready();
  main->BT_GALLERYClick(main.get());
  const auto firstLyr = ReadText(Record(now, ".lyr")), firstPng = ReadText(Record(now, ".png"));
  const int64_t first = now;
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ie::TIEBitmap photo, style;
  photo.Assign(main->Image1->Layer(0)->Bitmap());
  style.Assign(main->Image1->Layer(1)->Bitmap());
  struct Case {
    const char* What;
    bool PictureOnly;  // only the rename onto the picture's name fails
    plat::TFileCall Call;
    int Error;
    const char* Reason;
  };
  for (const Case& c : {Case{"full disk", false, plat::fcWrite, ENOSPC, "No space left on device"},
                        Case{"picture's rename", true, plat::fcRename, EXDEV, "Invalid cross-device link"}}) {
    SCOPED_TRACE(c.What);
    now += 10;
    {
      const fs::path where = c.PictureOnly ? Record(now, ".png") : root / "Gallery" / "Ana";
      testsupport::TFailingFolder failing(where.string(), {c.Call}, c.Error);
      scripted->ExpectMessage(mrOk, "could not be written (Cannot ");
      main->BT_GALLERYClick(main.get());
      EXPECT_GT(testsupport::TFailingFolder::Failed(), 0);
    }
    EXPECT_EQ(scripted->Pending(), 0u);
    ASSERT_FALSE(scripted->Shown().empty());
    EXPECT_NE(scripted->Shown().back().Text.find(c.Reason), std::string::npos) << scripted->Shown().back().Text;
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    EXPECT_TRUE(SamePixels(main->Image1->Layer(0)->Bitmap(), &photo));
    EXPECT_TRUE(SamePixels(main->Image1->Layer(1)->Bitmap(), &style));
    for (const auto& e : fs::directory_iterator(root / "Gallery" / "Ana")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == std::to_string(first) + ".lyr" || name == std::to_string(first) + ".png") << name;
    }
    EXPECT_EQ(ReadText(Record(first, ".lyr")), firstLyr);
    EXPECT_EQ(ReadText(Record(first, ".png")), firstPng);
    EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 1);
  }
  // The next try, with the file system well again, records.
  main->BT_GALLERYClick(main.get());
  EXPECT_TRUE(fs::exists(Record(now, ".lyr")));
  EXPECT_TRUE(fs::exists(Record(now, ".png")));
  EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 2);
}

// What a record or a save cut short by the end of the program leaves in a
// person's folder is the program's own: "Delete folder" takes it along.
TEST_F(Gallery, DeletingAFolderSweepsTheProgramsLeftovers) {
  Ready();
  main->BT_GALLERYClick(main.get());
  const fs::path folder = root / "Gallery" / "Ana";
  for (const char* leftover : {"1700000050.lyr.part", "1700000050.png.part", ".1700000060.lyr.1A2B3C4D.tmp",
                               ".1700000060.lyr.part.00FF00FF.tmp"})
    WriteText(folder / leftover, "cut short");
  scripted->ExpectMessage(mrYes, "DELETE ALL PHOTOS");
  scripted->ExpectMessage(mrYes, "Confirm");
  main->BT_DELDIRClick(main.get());
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(main->cbGallery->Items()->IndexOf("Ana"), -1);
}

// The title names the record the view shows while it is there: deleting
// it leaves the picture on the view and the title without its name.
TEST_F(Gallery, ATitleNeverNamesADeletedRecord) {
  Ready();
  main->BT_GALLERYClick(main.get());
  const fs::path png = Record(now, ".png");
  ASSERT_TRUE(main->OpenGalleryRecord(png.string()));
  ASSERT_NE(main->Caption().find(std::to_string(now)), std::string::npos) << main->Caption();
  main->RefrescaGaleria("Ana");
  main->IEMV_Gallery->SetSelectedImage(0);
  scripted->ExpectMessage(mrYes, "DELETE the selected gallery photo");
  main->BT_DELGALLERYClick(main.get());
  ASSERT_FALSE(fs::exists(png));
  EXPECT_EQ(main->Caption().find(std::to_string(now)), std::string::npos) << main->Caption();
  EXPECT_EQ(main->ShownRecord(), "");
  EXPECT_EQ(main->Image1->LayersCount(), 2);
}

// Listing a person's folder removes what records and saves cut short by
// the end of their process left (their writer's lock went with it), and
// nothing another live writer (another copy of the program) still holds:
// its record's temporary names while it holds the record's claim, and a
// save's temporary file while the save goes on.
TEST_F(Gallery, ListingRemovesTheLeftoversOfEndedWritersOnly) {
  Ready();
  const fs::path folder = root / "Gallery" / "Ana";
  const std::string dir = folder.string() + "/";
  // A copy killed while it recorded 1700000005: its claim, its layers under
  // the temporary name and the picture's write cut short.
  const pid_t pid = ::fork();
  if (pid == 0) {
    static plat::TFileClaim claim;
    if (!claim.Take(dir + ".1700000005.rec")) ::_exit(1);
    plat::WriteFileAtomic(dir + "1700000005.lyr.part", std::string("layers"));
    static auto* png = new plat::TAtomicFileStream(dir + "1700000005.png.part");
    png->Write("half", 4);
    png->CheckWrites();
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(status, 0);
  // Left by a program that took no claim, and a killed save of a picture.
  WriteText(folder / "1700000006.png.part", "older");
  WriteText(folder / ".1700000009.png.0A0B0C0D.tmp", "killed save");
  // A live copy's record and save.
  plat::TFileClaim live;
  ASSERT_TRUE(live.Take(dir + ".1700000007.rec"));
  WriteText(folder / "1700000007.lyr.part", "live layers");
  plat::TAtomicFileStream save(dir + "photo.png");
  save.Write("live", 4);
  save.CheckWrites();
  const auto hidden = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find(".part") != std::string::npos ||
          e.path().filename().string()[0] == '.')
        names.insert(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(hidden().size(), 8u);
  main->RefrescaGaleria("Ana");
  std::set<std::string> left = hidden();
  EXPECT_EQ(left.size(), 3u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left.count(".1700000007.rec") && left.count("1700000007.lyr.part"))
      << ::testing::PrintToString(left);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) { return n.rfind(".photo.png.", 0) == 0; }))
      << ::testing::PrintToString(left);
  // Once the live writers are done, nothing of theirs stays either.
  save.Commit();
  live.Release();
  main->RefrescaGaleria("Ana");
  EXPECT_TRUE(hidden().empty()) << ::testing::PrintToString(hidden());
  EXPECT_TRUE(fs::exists(folder / "photo.png"));
}

// A gallery picture that fails a read stays in the list, as a photo does in
// the Photos strip: with the grid's mark and the load's error (the file and
// the system's reason), so it can still be seen, selected and deleted.
// Before, the list dropped it without a word.
TEST_F(Gallery, APictureThatFailsAReadStaysInTheListWithItsMark) {
  Ready();
  main->BT_GALLERYClick(main.get());
  main->BT_GALLERYClick(main.get());
  const fs::path png = Record(now + 1, ".png");
  ASSERT_TRUE(fs::exists(png));
  ie::TRedarAzMView* grid = main->IEMV_Gallery;
  int64_t reads = 0;
  {
    testsupport::TFailingReads count(png.string());
    main->RefrescaGaleria("Ana");
    reads = testsupport::TFailingReads::Reads();
  }
  ASSERT_GT(reads, 1);
  int64_t marked = 0;
  for (int64_t at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    {
      testsupport::TFailingReads eio(png.string(), at);
      main->RefrescaGaleria("Ana");
      ASSERT_EQ(testsupport::TFailingReads::Failed(), 1);
    }
    ASSERT_EQ(grid->ImageCount(), 2) << "the picture left the list";
    int32_t idx = -1;
    for (int32_t i = 0; i < grid->ImageCount(); ++i)
      if (grid->ImageFileName(i) == png.string()) idx = i;
    ASSERT_GE(idx, 0);
    const std::string why = grid->ImageLoadError(idx);
    // A failed read of the header alone: the load that follows reads it.
    if (why.empty()) continue;
    ++marked;
    EXPECT_NE(why.find("Input/output error"), std::string::npos) << why;
    EXPECT_NE(why.find(png.filename().string()), std::string::npos) << why;
  }
  EXPECT_GT(marked, 0);
  // With the disk well again the list shows every picture.
  main->RefrescaGaleria("Ana");
  for (int32_t i = 0; i < grid->ImageCount(); ++i) EXPECT_EQ(grid->ImageLoadError(i), "") << i;
}

TEST_F(Gallery, RefusedRecordDoesNotDivertLaterSaves) {
  ReadyWithFlatStyle(QColor(100, 100, 100));
  scripted->ExpectMessage(mrOk, "First open or create a folder");
  main->BT_GALLERYClick(main.get());
  EXPECT_FALSE(main->State().GALLERY);
  // The next save is a save as a file: the save dialog shows (cancelled).
  scripted->ExpectFileDialog({});
  main->BT_SALVARClick(main.get());
  EXPECT_EQ(scripted->Pending(), 0u);
  ASSERT_FALSE(scripted->Shown().empty());
  EXPECT_EQ(scripted->Shown().back().Kind, sdkFile);
}

// The person list follows the disk: a person's folder deleted outside the
// program is no longer shown chosen when "Record" says that none is, nor
// listed; one made outside appears when the tab or the list is opened. The
// other gallery commands see the same list.
TEST_F(Gallery, ThePersonListFollowsTheDisk) {
  Ready();
  ASSERT_TRUE(main->CreatePersonFolder("Bruno"));
  ASSERT_EQ(main->CurrentPerson(), "Bruno");
  fs::remove_all(root / "Gallery" / "Bruno");
  scripted->ExpectMessage(mrOk, "First open or create a folder");
  main->BT_GALLERYClick(main.get());
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_EQ(main->CurrentPerson(), "") << "the message says no folder is open, the list shows one";
  EXPECT_EQ(main->cbGallery->Items()->Text(), "Ana\n");
  EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 0);
  EXPECT_FALSE(fs::exists(root / "Gallery" / "Bruno")) << "no folder made again in its place";

  fs::create_directories(root / "Gallery" / "Carla");
  main->jvPageControl1->SetActivePage(main->TabSheet4);
  main->jvPageControl1Change(main->jvPageControl1);
  EXPECT_EQ(main->cbGallery->Items()->Text(), "Ana\nCarla\n");
  fs::create_directories(root / "Gallery" / "Dora");
  main->cbGallery->OnDropDown(main->cbGallery);
  EXPECT_EQ(main->cbGallery->Items()->Text(), "Ana\nCarla\nDora\n");

  // Chosen, then gone: deleting its records or the folder says so too.
  for (auto command : {&TF_HAIR::BT_DELGALLERYClick, &TF_HAIR::BT_DELDIRClick}) {
    main->cbGallery->SetItemIndex(main->cbGallery->Items()->IndexOf("Carla"));
    fs::remove_all(root / "Gallery" / "Carla");
    scripted->ExpectMessage(mrOk, "First open or create a folder");
    (main.get()->*command)(main.get());
    EXPECT_EQ(scripted->Pending(), 0u);
    EXPECT_EQ(main->CurrentPerson(), "");
    fs::create_directories(root / "Gallery" / "Carla");
    main->RefreshPersonList();
  }
}

TEST_F(Gallery, PictureWithoutLayersFileAndOneLayerRecord) {
  Ready();
  // A record made with the style hidden merges the photo alone; with the
  // layers file gone, the picture opens with the chosen style hidden.
  main->ApagarCabelo1Click(main.get());
  main->BT_GALLERYClick(main.get());
  ASSERT_TRUE(fs::exists(Record(now, ".png")));
  OpenPhoto(root / "Photos" / "Mold.JPG");
  // A one-layer record (a photo without a style: the style layer removed)
  // reads back as a photo without a style.
  main->Image1->LayersRemove(1);
  ASSERT_EQ(main->Image1->LayersCount(), 1);
  main->BT_GALLERYClick(main.get());  // stamp now + 1
  ASSERT_TRUE(main->OpenGalleryRecord(Record(now + 1, ".png").string()));
  EXPECT_EQ(main->Image1->LayersCount(), 1);
  fs::remove(Record(now, ".lyr"));
  ASSERT_TRUE(main->OpenGalleryRecord(Record(now, ".png").string()));
  ASSERT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_FALSE(main->Image1->Layer(1)->Visible);
}

TEST_F(Gallery, FoldersAndDeletes) {
  Ready();
  // Names that would leave "Gallery" are refused; an existing one is kept.
  scripted->ExpectMessage(mrOk, "cannot be the name");
  EXPECT_FALSE(main->CreatePersonFolder("../x"));
  EXPECT_FALSE(fs::exists(root / "x"));
  EXPECT_FALSE(main->CreatePersonFolder("Ana"));
  ASSERT_TRUE(main->CreatePersonFolder("J. Silva"));
  main->cbGallery->SetItemIndex(main->cbGallery->Items()->IndexOf("Ana"));
  main->BT_GALLERYClick(main.get());
  main->BT_GALLERYClick(main.get());  // now + 1, one merged layer
  ASSERT_EQ(main->IEMV_Gallery->ImageCount(), 2);

  // Deleting a selected record removes both of its files.
  main->IEMV_Gallery->SetSelectedImage(0);
  const std::string png = main->IEMV_Gallery->ImageFileName(0);
  scripted->ExpectMessage(mrYes, "DELETE the selected gallery photo");
  main->BT_DELGALLERYClick(main.get());
  EXPECT_FALSE(fs::exists(png));
  EXPECT_FALSE(fs::exists(png.substr(0, png.size() - 4) + ".lyr"));
  EXPECT_EQ(main->IEMV_Gallery->ImageCount(), 1);

  // A foreign file keeps the folder; the person stays.
  WriteText(root / "Gallery" / "Ana" / "notes.txt", "x");
  scripted->ExpectMessage(mrYes, "DELETE ALL PHOTOS of Ana?");
  scripted->ExpectMessage(mrYes, "Confirm the folder delete. Ana?");
  scripted->ExpectMessage(mrOk, "Cannot remove directory Ana");
  main->BT_DELDIRClick(main.get());
  EXPECT_TRUE(fs::exists(root / "Gallery" / "Ana" / "notes.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Gallery" / "Ana"), fs::directory_iterator()), 1);
  EXPECT_EQ(main->CurrentPerson(), "Ana");

  // "No" at the second question deletes nothing; two Yes remove the folder.
  fs::remove(root / "Gallery" / "Ana" / "notes.txt");
  main->BT_GALLERYClick(main.get());
  scripted->ExpectMessage(mrYes, "DELETE ALL PHOTOS");
  scripted->ExpectMessage(mrNo, "Confirm");
  main->BT_DELDIRClick(main.get());
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Gallery" / "Ana"), fs::directory_iterator()), 2);
  scripted->ExpectMessage(mrYes, "DELETE ALL PHOTOS");
  scripted->ExpectMessage(mrYes, "Confirm");
  main->BT_DELDIRClick(main.get());
  EXPECT_FALSE(fs::exists(root / "Gallery" / "Ana"));
  EXPECT_TRUE(fs::exists(root / "Gallery" / "J. Silva"));
  EXPECT_EQ(main->cbGallery->Items()->IndexOf("Ana"), -1);
  EXPECT_EQ(main->CurrentPerson(), "");
  EXPECT_EQ(scripted->Pending(), 0u);
}

TEST_F(Gallery, RecordInAFolderWithADotFindsItsLayers) {
  Ready();
  ASSERT_TRUE(main->CreatePersonFolder("J. Silva"));
  main->BT_GALLERYClick(main.get());
  const fs::path png = root / "Gallery" / "J. Silva" / (std::to_string(now) + ".png");
  ASSERT_TRUE(fs::exists(png));
  ASSERT_EQ(main->IEMV_Gallery->ImageCount(), 1);
  // Opened by a click on its thumbnail.
  main->Show();
  main->Image1->LayersMergeAll();
  ASSERT_EQ(main->Image1->LayersCount(), 1);
  ie::TRedarAzMView* grid = main->IEMV_Gallery;
  TPoint at{-1, -1};
  for (int y = 0; y < grid->ClientHeight() && at.X < 0; y += 4)
    for (int x = 0; x < grid->ClientWidth() && at.X < 0; x += 4)
      if (grid->ImageAtPos(x, y, true) == 0) at = {x, y};
  ASSERT_GE(at.X, 0) << "no thumbnail on the gallery view";
  main->IEMV_GalleryMouseUp(grid, mbLeft, {}, at.X, at.Y);
  EXPECT_EQ(main->Image1->LayersCount(), 2);
}

// The new-folder dialog: OK creates and selects the folder, Cancel and a
// close by the frame (even after an earlier OK) create nothing.
TEST_F(Gallery, NewFolderDialogActsOnOkOnly) {
  ReadyWithFlatStyle(QColor(100, 100, 100));
  fs::create_directories(root / "Gallery");
  enum Way { kOk, kCancel, kFrame };
  const auto answer = [this](Way How, const std::string& Name) {
    QTimer::singleShot(0, [this, How, Name] {
      TF_FOLDER* d = nullptr;
      for (int i = 0; i < main->ComponentCount(); ++i)
        if (auto* f = dynamic_cast<TF_FOLDER*>(main->Components(i))) d = f;
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Caption(), "New Gallery Folder");
      d->Edit1->SetText(Name);
      if (How == kOk) d->BitBtn1->Click();
      if (How == kCancel) d->BitBtn2->Click();
      if (How == kFrame) d->Close();
    });
    main->BT_FOLDER->Click();
  };
  answer(kOk, "Bia");
  EXPECT_TRUE(fs::is_directory(root / "Gallery" / "Bia"));
  EXPECT_EQ(main->CurrentPerson(), "Bia");
  answer(kCancel, "Caio");
  answer(kFrame, "Duda");
  EXPECT_FALSE(fs::exists(root / "Gallery" / "Caio"));
  EXPECT_FALSE(fs::exists(root / "Gallery" / "Duda"));
  EXPECT_EQ(main->cbGallery->Items()->Count(), 1);
}

}  // namespace
}  // namespace hair::test
