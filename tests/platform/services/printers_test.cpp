// The printer: jobs on a memory device (pages as bitmaps), geometry and
// device caps, state errors, re-selection, and PDF output read back with
// pdfinfo.
#include "platform/services/printers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "tests/support/failingfiles.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// A printer with one memory device (100 dpi, 850 x 1100, margin Margin).
struct MemoryPrinter {
  explicit MemoryPrinter(int32_t Margin = 0) {
    auto d = std::make_unique<TMemoryPrinterDevice>("Test printer", 100, 850, 1100, Margin);
    // The raw pointer is taken before the device is moved into the printer, which owns it from
    // then on. It stays valid as long as printer lives.
    device = d.get();
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(d));
    printer = std::make_unique<TPrinter>(std::move(list));
  }
  TMemoryPrinterDevice* device = nullptr;
  std::unique_ptr<TPrinter> printer;
};

// Blue, green, red of a pf24bit pixel as 0x00BBGGRR.
uint32_t Pixel(const TBitmap& b, int32_t x, int32_t y) {
  // ScanLine is not const, hence the cast; the row is read and not written. A pixel takes 3 bytes,
  // so x = 10 starts at byte 30.
  const uint8_t* p = const_cast<TBitmap&>(b).ScanLine(y) + 3 * x;
  // The bytes lie blue, green, red and are packed with red lowest, so a red pixel (0, 0, 255)
  // becomes 0x0000FF and a blue one 0xFF0000.
  return static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[0]) << 16);
}

// Gives back what the command printed, or an empty string when it cannot be started. The exit
// status is dropped, so callers judge by the text, and they add 2>&1 where error output is wanted
// too.
std::string RunCommand(const std::string& Command) {
  std::string out;
  FILE* f = popen(Command.c_str(), "r");
  if (f == nullptr) return out;
  std::array<char, 256> buf{};
  while (fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) out += buf.data();
  pclose(f);
  return out;
}

fs::path TempFolder(const std::string& Name) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folders.
  const fs::path p = fs::temp_directory_path() / (Name + "_" + std::to_string(::getpid()));
  // A folder left by an earlier run with the same id would spoil the file counts, so it is cleared
  // first.
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

}  // namespace

TEST(Printer, TwoPageDocumentYieldsTwoPagesWithWhatWasDrawn) {
  MemoryPrinter m;
  TPrinter& p = *m.printer;
  // The title is set before BeginDoc because SetTitle raises once a job is running.
  p.SetTitle("Hair style");
  p.SetCopies(2);
  p.Canvas()->Font()->SetSize(12);
  p.BeginDoc();
  EXPECT_TRUE(p.Printing());
  EXPECT_EQ(p.PageNumber(), 1);
  // Point sizes are at the printer's resolution.
  EXPECT_EQ(p.Canvas()->Font()->PixelsPerInch(), 100);
  EXPECT_EQ(p.Canvas()->Font()->Size(), 12);
  // 12 points at 100 dpi are 12 * 100 / 72 = 16.67 pixels, rounded to 17. The minus sign marks a
  // character height rather than a cell height.
  EXPECT_EQ(p.Canvas()->Font()->Height(), -17);
  p.Canvas()->Brush()->SetColor(clRed);
  // The right and bottom edges are exclusive: pixel (109, 69) is filled and (110, 70) is not,
  // which the probes below check.
  p.Canvas()->FillRect(Rect(10, 20, 110, 70));
  p.NewPage();
  EXPECT_EQ(p.PageNumber(), 2);
  p.Canvas()->Brush()->SetColor(clBlue);
  p.Canvas()->FillRect(Rect(400, 500, 450, 560));
  p.EndDoc();
  EXPECT_FALSE(p.Printing());
  EXPECT_FALSE(p.Aborted());

  const auto& pages = m.device->Pages();
  ASSERT_EQ(pages.size(), 2u);
  // Two copies still count as one document with two pages; the number of copies is handed to the
  // device as a job setting.
  EXPECT_EQ(m.device->DocumentsPrinted(), 1);
  EXPECT_EQ(m.device->LastJob().Title, "Hair style");
  EXPECT_EQ(m.device->LastJob().Copies, 2);
  for (const auto& page : pages) {
    EXPECT_EQ(page->Width(), 850);
    EXPECT_EQ(page->Height(), 1100);
  }
  // The probes test inside and just outside a rectangle, and look for one page's rectangle on the
  // other page, so drawing that leaks across NewPage would show.
  struct Probe {
    int page, x, y;
    uint32_t want;
  } probes[] = {
      {0, 10, 20, 0x0000FF}, {0, 109, 69, 0x0000FF},  {0, 110, 70, 0xFFFFFF},  {0, 400, 500, 0xFFFFFF},
      {1, 10, 20, 0xFFFFFF}, {1, 400, 500, 0xFF0000}, {1, 449, 559, 0xFF0000}, {1, 849, 1099, 0xFFFFFF},
  };
  for (const Probe& pr : probes)
    EXPECT_EQ(Pixel(*pages[static_cast<size_t>(pr.page)], pr.x, pr.y), pr.want)
        << "page " << pr.page << " at " << pr.x << "," << pr.y;
}

TEST(Printer, GeometryOrientationAndDeviceCaps) {
  // The margin is taken off both sides: 850 - 2 * 25 = 800 and 1100 - 2 * 25 = 1050.
  MemoryPrinter m(25);
  TPrinter& p = *m.printer;
  EXPECT_EQ(p.PageWidth(), 800);
  EXPECT_EQ(p.PageHeight(), 1050);
  TCanvas* c = p.Canvas();
  // HORZRES and VERTRES give the printable area, the PHYSICAL values the whole sheet. HORZSIZE is
  // in millimetres: 800 / 100 * 25.4 = 203.2, cut to 203. An index that is not known answers 0.
  struct Cap {
    int32_t index, want;
  } portrait[] = {{LOGPIXELSX, 100},
                  {LOGPIXELSY, 100},
                  {HORZRES, 800},
                  {VERTRES, 1050},
                  {PHYSICALWIDTH, 850},
                  {PHYSICALHEIGHT, 1100},
                  {PHYSICALOFFSETX, 25},
                  {PHYSICALOFFSETY, 25},
                  {HORZSIZE, 203},
                  {TECHNOLOGY, DT_RASPRINTER},
                  {12345, 0}};
  for (const Cap& cap : portrait) EXPECT_EQ(GetDeviceCaps(c, cap.index), cap.want) << cap.index;

  // Turning the page swaps both the sheet (now 1100 x 850) and the printable area (1050 x 800).
  // The canvas fetched earlier answers with the new geometry, so it need not be fetched again.
  p.SetOrientation(poLandscape);
  EXPECT_EQ(p.PageWidth(), 1050);
  EXPECT_EQ(p.PageHeight(), 800);
  EXPECT_EQ(GetDeviceCaps(c, HORZRES), 1050);
  EXPECT_EQ(GetDeviceCaps(c, PHYSICALHEIGHT), 850);
  p.BeginDoc();
  p.EndDoc();
  ASSERT_EQ(m.device->Pages().size(), 1u);
  // The page bitmap covers the printable area, not the sheet, so it is 1050 wide rather than 1100.
  EXPECT_EQ(m.device->Pages()[0]->Width(), 1050);
  EXPECT_EQ(m.device->LastJob().Orientation, poLandscape);

  // A bitmap's canvas answers its own size and the screen resolution.
  TBitmap b(40, 30, pf24bit);
  EXPECT_EQ(GetDeviceCaps(b.Canvas(), HORZRES), 40);
  EXPECT_EQ(GetDeviceCaps(b.Canvas(), VERTRES), 30);
  EXPECT_EQ(GetDeviceCaps(b.Canvas(), BITSPIXEL), 24);
  // The screen resolution depends on the machine, so just a positive value is asked for.
  EXPECT_GT(GetDeviceCaps(b.Canvas(), LOGPIXELSX), 0);
  // A null canvas is accepted and answers 0.
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
}

TEST(Printer, StateErrorsAndAbort) {
  MemoryPrinter m;
  TPrinter& p = *m.printer;
  EXPECT_THROW(p.EndDoc(), EPrinter);
  EXPECT_THROW(p.NewPage(), EPrinter);
  EXPECT_THROW(p.Abort(), EPrinter);
  EXPECT_ANY_THROW(p.Canvas()->FillRect(Rect(0, 0, 5, 5)));  // no page outside a job

  // While a job runs, a second BeginDoc and changes of orientation, printer or title raise;
  // selecting the printer already in use raises too.
  p.BeginDoc();
  EXPECT_THROW(p.BeginDoc(), EPrinter);
  EXPECT_THROW(p.SetOrientation(poLandscape), EPrinter);
  EXPECT_THROW(p.SetPrinterIndex(0), EPrinter);
  EXPECT_THROW(p.SetTitle("x"), EPrinter);
  // A second page is started so that the abort has a finished page to discard as well as the
  // current one.
  p.NewPage();
  p.Abort();
  EXPECT_FALSE(p.Printing());
  EXPECT_TRUE(p.Aborted());
  EXPECT_TRUE(m.device->Pages().empty());  // the aborted job left nothing
  EXPECT_EQ(m.device->DocumentsPrinted(), 0);

  p.BeginDoc();
  // The aborted mark lasts until the next BeginDoc, which clears it.
  EXPECT_FALSE(p.Aborted());
  p.EndDoc();
  EXPECT_EQ(m.device->Pages().size(), 1u);
}

TEST(Printer, ReselectingTheDeviceAndNoPrinterAtAll) {
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::make_unique<TMemoryPrinterDevice>("Office"));
  list.push_back(std::make_unique<TMemoryPrinterDevice>("Salon"));
  // The second argument picks the default device by index, here "Salon".
  TPrinter p(std::move(list), 1);
  EXPECT_EQ(p.Printers()->Count(), 2);
  EXPECT_EQ(p.Printers()->Strings(0), "Office");
  EXPECT_EQ(p.PrinterIndex(), 1);

  // The reset: remember, re-select the same device, restore.
  p.SetCopies(3);
  p.SetOrientation(poLandscape);
  std::string device, driver, port;
  p.GetPrinter(device, driver, port);
  EXPECT_EQ(device, "Salon");
  // Selecting the same device again still resets the settings: copies fall from 3 to 1 and
  // landscape returns to portrait, so a caller that wants them kept has to save them first.
  p.SetPrinter(device, driver, port);
  EXPECT_EQ(p.PrinterIndex(), 1);
  EXPECT_EQ(p.Copies(), 1);  // settings read afresh
  EXPECT_EQ(p.Orientation(), poPortrait);
  EXPECT_THROW(p.SetPrinter("Nowhere", "", ""), EPrinter);
  // Two devices have indices 0 and 1, so 2 is refused. -1 is not an error but goes back to the
  // index given to the constructor.
  EXPECT_THROW(p.SetPrinterIndex(2), EPrinter);
  p.SetPrinterIndex(0);
  p.SetPrinterIndex(-1);  // the default
  EXPECT_EQ(p.PrinterIndex(), 1);

  // A printer without devices can be built and answers index -1; the calls below, which need a
  // device, raise.
  TPrinter none(std::vector<std::unique_ptr<TPrinterDevice>>{});
  EXPECT_EQ(none.PrinterIndex(), -1);
  EXPECT_THROW(none.GetPrinter(device, driver, port), EPrinter);
  EXPECT_THROW(none.BeginDoc(), EPrinter);
  EXPECT_THROW(none.PageWidth(), EPrinter);
}

TEST(Printer, TheProcessPrinterAlwaysOffersPdf) {
  TPrinter* p = Printer();
  ASSERT_NE(p, nullptr);
  // The other printers depend on the machine, so the test looks for the entry by name and not at a
  // fixed index.
  EXPECT_GE(p->Printers()->IndexOf("PDF file"), 0);
  EXPECT_GE(p->PrinterIndex(), 0);
}

TEST(Printer, PdfFileIsWrittenAndReadable) {
  const fs::path dir = TempFolder("printers_pdf");
  auto d = std::make_unique<TPdfPrinterDevice>(72);
  TPdfPrinterDevice* pdf = d.get();
  pdf->SetOutputFolder(dir.string());
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::move(d));
  TPrinter p(std::move(list));
  // 210 mm / 25.4 * 72 = 595.3 and 297 mm / 25.4 * 72 = 841.9, rounded to whole pixels.
  EXPECT_EQ(p.PageWidth(), 595);  // A4 at 72 dpi
  EXPECT_EQ(p.PageHeight(), 842);

  p.SetTitle("Client / Anna");
  p.BeginDoc();
  p.Canvas()->Brush()->SetColor(clRed);
  p.Canvas()->FillRect(Rect(50, 50, 200, 200));
  p.NewPage();
  p.Canvas()->Brush()->SetColor(clGreen);
  p.Canvas()->FillRect(Rect(100, 100, 300, 300));
  p.EndDoc();

  // The slash cannot stand in a file name and becomes an underscore, while the title stored inside
  // the PDF keeps it.
  const fs::path file = dir / "Client _ Anna.pdf";
  ASSERT_TRUE(fs::exists(file)) << pdf->LastFile();
  EXPECT_EQ(pdf->LastFile(), file.string());
  // The quotes are needed for the spaces in the name. Error output is merged in, so a missing or
  // failing tool shows up in the failure message.
  const std::string info = RunCommand("pdfinfo '" + file.string() + "' 2>&1");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("595"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Client / Anna"), std::string::npos) << info;

  // The same title again gets a new name; an aborted job leaves no file.
  p.BeginDoc();
  p.EndDoc();
  EXPECT_TRUE(fs::exists(dir / "Client _ Anna (2).pdf"));
  // Landscape sheets are turned in the file as well.
  p.SetTitle("wide");
  p.SetOrientation(poLandscape);
  p.BeginDoc();
  p.Canvas()->Brush()->SetColor(clBlack);
  // The landscape sheet is 842 x 595, so this block touches its right and bottom edges; a sheet
  // turned the wrong way would cut it off or move it.
  p.Canvas()->FillRect(Rect(800, 500, 842, 595));
  p.EndDoc();
  const std::string wide = RunCommand("pdfinfo '" + (dir / "wide.pdf").string() + "' 2>&1");
  EXPECT_NE(wide.find("842 x 595"), std::string::npos) << wide;
  // Rendered back, the black block sits in the bottom-right corner.
  const fs::path ppm = dir / "wide-render";
  // At 72 dpi one rendered pixel is one page unit, so the drawing coordinates can be probed
  // directly. The -singlefile switch leaves the page number out of the output name.
  RunCommand("pdftoppm -r 72 -singlefile '" + (dir / "wide.pdf").string() + "' '" + ppm.string() + "' 2>&1");
  std::ifstream in(ppm.string() + ".ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // One whitespace byte ends the header of a binary PPM. Left unread, it would shift the pixels by
  // one byte.
  in.get();
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  // Reading exactly the expected number of bytes keeps the stream good; a missing or short file
  // stops the test before the vector is indexed.
  ASSERT_TRUE(in.good()) << magic << " " << w << "x" << h;
  ASSERT_EQ(w, 842);
  ASSERT_EQ(h, 595);
  // Reads the red byte alone, which is enough to tell black from white. The limits 40 and 215
  // leave room for smoothing by the renderer.
  auto at = [&](int x, int y) { return rgb[(static_cast<size_t>(y) * w + x) * 3]; };
  EXPECT_LT(at(830, 590), 40);
  EXPECT_GT(at(10, 10), 215);
  EXPECT_GT(at(790, 490), 215);
  // The rendering is removed so that the count below covers what the printer itself left: two
  // files for the first title and "wide.pdf".
  fs::remove(ppm.string() + ".ppm");
  p.SetTitle("dropped");
  p.BeginDoc();
  p.Abort();
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 3u);  // no "dropped.pdf", no temporary left
  fs::remove_all(dir);
}

// A name the system cannot tell about (a loop of links where the job's file
// would go) is not taken for a free one: the job does not start, naming the
// file and the reason, and what is there stays.
TEST(Printer, APdfNameTheSystemCannotTellAboutIsNotTakenForAFreeOne) {
  const fs::path dir = TempFolder("printers_pdf_loop");
  // The link points to its own name, so following it ends in ELOOP, neither "exists" nor "does not
  // exist".
  ASSERT_EQ(::symlink("loop.pdf", (dir / "loop.pdf").c_str()), 0);
  auto d = std::make_unique<TPdfPrinterDevice>(72);
  TPdfPrinterDevice* pdf = d.get();
  pdf->SetOutputFolder(dir.string());
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::move(d));
  TPrinter p(std::move(list));
  p.SetTitle("loop");
  // Stays empty when nothing is raised, and then both searches below fail.
  std::string message;
  try {
    p.BeginDoc();
    p.EndDoc();
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("Too many levels of symbolic links"), std::string::npos) << message;
  EXPECT_NE(message.find("loop.pdf"), std::string::npos) << message;
  // is_symlink looks at the link itself, whereas fs::exists would try to follow the loop.
  EXPECT_TRUE(fs::is_symlink(dir / "loop.pdf"));
  EXPECT_EQ(pdf->DocumentsPrinted(), 0);
  fs::remove_all(dir);
}

// A print job the disk cannot take whole (full after 4 KiB, a write or a
// sync or the rename that fails) does not end as if it was printed: EndDoc
// raises naming the file and the system's cause, the file that was there
// keeps its bytes, no temporary file is left, and the device counts no job.
TEST(Printer, APdfTheDiskCannotTakeKeepsTheOldFileAndNamesTheCause) {
  const fs::path dir = TempFolder("printers_pdf_full");
  const fs::path target = dir / "job.pdf";
  // A case names the file calls that fail, the system error they give and the number of bytes
  // accepted before that.
  const struct {
    const char* What;
    std::initializer_list<TFileCall> Calls;
    int Error;
    int64_t Room;
  } cases[] = {
      {"a full disk", {fcWrite, fcReserve}, ENOSPC, 4096},
      {"a file-size limit", {fcWrite, fcReserve}, EFBIG, 0},
      {"a failing sync", {fcSync}, EIO, 0},
      {"a failing rename", {fcRename}, EIO, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    {
      // The temporary stream closes at the end of the statement, so the old file is complete on
      // disk before the job starts.
      std::ofstream(target, std::ios::binary) << "old pdf";
    }
    auto d = std::make_unique<TPdfPrinterDevice>(72);
    TPdfPrinterDevice* pdf = d.get();
    pdf->SetOutputFile(target.string());
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(d));
    TPrinter p(std::move(list));
    p.SetTitle("job");
    p.BeginDoc();
    // Pages of noise: a document far larger than the room left.
    for (int32_t page = 0; page < 3; ++page) {
      if (page > 0) p.NewPage();
      for (int32_t y = 0; y < 200; y += 2)
        for (int32_t x = 0; x < 200; x += 2) {
          // The mask keeps the value in 24 bits: at x = y = 198 the sum is about 22.3 million,
          // above 0xFFFFFF. Changing colours compress badly, and 10000 squares a page make the
          // document outgrow the 4096 bytes.
          p.Canvas()->Brush()->SetColor(static_cast<TColor>((x * 7919 + y * 104729 + page) & 0xFFFFFF));
          p.Canvas()->FillRect(Rect(x, y, x + 2, y + 2));
        }
    }
    std::string message;
    {
      // The failure is active around EndDoc alone: the job starts and draws normally, and the
      // scope ends before the folder is read and cleaned.
      testsupport::TFailingFolder fault(dir.string(), c.Calls, c.Error, c.Room);
      try {
        p.EndDoc();
      } catch (const Exception& e) {
        message = e.Message();
      }
    }
    EXPECT_NE(message.find(SysErrorMessage(c.Error)), std::string::npos) << "EndDoc answered: " << message;
    EXPECT_NE(message.find(target.string()), std::string::npos) << message;
    std::ifstream in(target, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "old pdf");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "a temporary file is left";
    EXPECT_EQ(pdf->DocumentsPrinted(), 0);
    // The device is new in each case, so an empty name means that the failed job was not recorded
    // as its last file.
    EXPECT_EQ(pdf->LastFile(), "");
  }
  fs::remove_all(dir);
}
