// The printer, its devices (system printers over Qt print support, PDF
// files by Qt's PDF writer over the platform's file streams, memory pages for
// tests) and GetDeviceCaps.
#include "platform/services/printers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/core/filequeries.h"
#include "platform/core/filestreams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/windowing/application.h"

namespace plat {

namespace {

// Printer canvases and their printers, for GetDeviceCaps.
std::map<const TCanvas*, const TPrinter*>& PrinterCanvases() {
  // The map is allocated once and never freed, so a printer destroyed late in the program's
  // shutdown can still erase its canvas from it. TPrinter::Canvas adds an entry and ~TPrinter
  // removes it.
  static auto* m = new std::map<const TCanvas*, const TPrinter*>();
  return *m;
}

// An inch is 25.4 mm, so 850 pixels at 100 DPI give 215.9, rounded to 216. A resolution of zero or
// less answers 0 instead of dividing by it.
int32_t Millimetres(int32_t Pixels, int32_t Dpi) {
  return Dpi > 0 ? static_cast<int32_t>(std::lround(Pixels * 25.4 / Dpi)) : 0;
}

// The metrics come already turned for the printer's orientation, so width and height need no swap
// here. The fixed depth of 24 bits in one plane matches the pf24bit pages that WhitePage makes.
int32_t Caps(const TPrinterPageMetrics& m, int32_t Index) {
  switch (Index) {
    case TECHNOLOGY: return DT_RASPRINTER;
    case HORZSIZE: return Millimetres(m.PageWidth, m.DpiX);
    case VERTSIZE: return Millimetres(m.PageHeight, m.DpiY);
    case HORZRES: return m.PageWidth;
    case VERTRES: return m.PageHeight;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case LOGPIXELSX: return m.DpiX;
    case LOGPIXELSY: return m.DpiY;
    case PHYSICALWIDTH: return m.PhysicalWidth;
    case PHYSICALHEIGHT: return m.PhysicalHeight;
    case PHYSICALOFFSETX: return m.OffsetX;
    case PHYSICALOFFSETY: return m.OffsetY;
    default: return 0;
  }
}

// A white pf24bit page of the printable area.
std::unique_ptr<TBitmap> WhitePage(const TPrinterPageMetrics& m) {
  auto page = std::make_unique<TBitmap>();
  page->SetPixelFormat(pf24bit);
  // At least one pixel each way, so metrics with an empty printable area still give a bitmap that
  // can be drawn on.
  page->SetSize(std::max(m.PageWidth, 1), std::max(m.PageHeight, 1));
  for (int32_t y = 0; y < page->Height(); ++y)
    std::memset(page->ScanLine(y), 0xFF, static_cast<size_t>(page->RowLength()));
  return page;
}

// The page as a Qt image (B, G, R bytes per pixel, rows top-down).
QImage PageImage(const TBitmap& Page) {
  const TBitmap* src = &Page;
  // Declared outside the branch because src may point to it until the last row is copied. The
  // caller's page is never converted in place.
  TBitmap converted;
  if (Page.PixelFormat() != pf24bit) {
    converted.Assign(const_cast<TBitmap*>(&Page));
    converted.SetPixelFormat(pf24bit);
    src = &converted;
  }
  QImage img(src->Width(), src->Height(), QImage::Format_BGR888);
  // Only the pixel bytes are copied, not the row padding, because the two images may pad
  // differently. QImage aligns its rows to 4 bytes: 5 pixels are 15 bytes in a row of 16.
  const size_t rowBytes = static_cast<size_t>(src->Width()) * 3;
  for (int32_t y = 0; y < src->Height(); ++y) std::memcpy(img.scanLine(y), src->ScanLine(y), rowBytes);
  return img;
}

// A file name made of a job title: no folder separators or control
// characters, never empty.
std::string SafeFileTitle(const std::string& Title) {
  // Forbidden characters become underscores, then spaces and dots are cut from both ends: "A/B:
  // test. " becomes "A_B_ test".
  std::string s;
  for (char c : Title) {
    // Compared as unsigned, since bytes of 0x80 and up (UTF-8 letters) would be negative in a
    // signed char and be taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    s += (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
          c == '|')
             ? '_'
             : c;
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  while (!s.empty() && (s.front() == ' ' || s.front() == '.')) s.erase(0, 1);
  // Reached by an empty title and by one made only of spaces and dots, such as "..".
  if (s.empty()) s = "Document";
  // The limit counts bytes. It leaves room for ".pdf" and a number such as " (12)" within the 255
  // bytes that common file systems allow a name.
  if (s.size() > 200) s.resize(200);
  return s;
}

// Paints pages on a Qt paged device (a system printer, a PDF writer).
class QtPageSink {
 public:
  // A sink destroyed in the middle of a document drops it instead of finishing it.
  ~QtPageSink() { Abort(); }
  // Takes ownership of the device. Painting begins only with the first Page call, so a failure to
  // open the document shows up there and not here.
  void Start(std::unique_ptr<QPagedPaintDevice> Device) {
    fDevice = std::move(Device);
    fFirst = true;
  }
  bool Active() const { return fDevice != nullptr; }
  void Page(const TBitmap& Bitmap) {
    if (!fDevice) throw EPrinter("Printer is not currently printing");
    if (!fPainter) {
      fPainter = std::make_unique<QPainter>();
      if (!fPainter->begin(fDevice.get())) {
        // A painter that failed to begin is not kept, so the next call tries to begin again
        // instead of drawing on an inactive one.
        fPainter.reset();
        throw EPrinter("The printer could not start the document");
      }
    }
    // A paged device starts with its first page already open; asking for a new one then would put
    // a blank sheet in front.
    if (!fFirst && !fDevice->newPage()) throw EPrinter("The printer could not start a new page");
    fFirst = false;
    // The image is drawn unscaled. This relies on the bitmap having been made from metrics with
    // the same resolution as the device.
    fPainter->drawImage(QPoint(0, 0), PageImage(Bitmap));
  }
  // Finishes the document: every byte of it is handed to the device when
  // this returns.
  void End() {
    if (fPainter) {
      // The painter has to end while its device still exists. On failure both are dropped before
      // the throw, so the sink is idle again and can take a new Start.
      if (!fPainter->end()) {
        fPainter.reset();
        fDevice.reset();
        throw EPrinter("The printer could not finish the document");
      }
      fPainter.reset();
    }
    fDevice.reset();
  }
  void Abort() {
    // Only QPrinter has an abort, and it comes before the painter ends so that ending does not
    // deliver the job. For a PDF writer the painter just ends, and the owner of the file throws it
    // away. With nothing started, every step here does nothing.
    if (auto* printer = dynamic_cast<QPrinter*>(fDevice.get())) printer->abort();
    if (fPainter && fPainter->isActive()) fPainter->end();
    fPainter.reset();
    fDevice.reset();
  }

 private:
  std::unique_ptr<QPagedPaintDevice> fDevice;
  std::unique_ptr<QPainter> fPainter;
  bool fFirst = true;
};

// A write-only Qt device over an atomic file stream: every byte Qt's PDF
// writer makes goes through the platform's file stream, whose writes are
// checked (and reached by the tests' write-fault hook). A write the system
// refuses is kept by the stream, which reports it, with the file's name,
// when the job is committed; the device then refuses every later write.
class StreamDevice : public QIODevice {
 public:
  // The device keeps only a reference, so the stream must outlive it. It is opened here, ready for
  // the PDF writer.
  explicit StreamDevice(TAtomicFileStream& Stream) : fStream(Stream) { open(QIODevice::WriteOnly); }
  // Tells Qt that the output can only be appended to, with no seeking back.
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* Data, qint64 Size) override {
    // After one failed write nothing more is sent, so no later bytes land behind a gap. A short
    // write is also reported to Qt as a failure.
    if (fStream.WriteError() != 0) return -1;
    return fStream.Write(Data, Size) == Size ? Size : -1;
  }

 private:
  TAtomicFileStream& fStream;
};

TPrinterPageMetrics MetricsOf(QPrinter& P) {
  TPrinterPageMetrics m;
  m.DpiX = P.logicalDpiX();
  m.DpiY = P.logicalDpiY();
  const QPageLayout layout = P.pageLayout();
  const int res = P.resolution();
  // Both rectangles are in pixels at the printer's resolution; the printable one is placed
  // relative to the sheet, so its left and top are the offsets.
  const QRect full = layout.fullRectPixels(res);
  const QRect paint = layout.paintRectPixels(res);
  m.PhysicalWidth = full.width();
  m.PhysicalHeight = full.height();
  m.OffsetX = paint.left();
  m.OffsetY = paint.top();
  m.PageWidth = paint.width();
  m.PageHeight = paint.height();
  // The result is always given as portrait, even if the layout is still landscape;
  // TPrinter::Metrics does the turning for landscape jobs.
  if (layout.orientation() == QPageLayout::Landscape) m = m.Turned();
  return m;
}

// A printer of the system (CUPS through Qt).
class SystemPrinterDevice : public TPrinterDevice {
 public:
  explicit SystemPrinterDevice(QString Name) : fName(std::move(Name)) {}
  std::string Name() const override { return fName.toStdString(); }
  std::string Driver() const override { return QPrinterInfo::printerInfo(fName).makeAndModel().toStdString(); }
  TPrinterPageMetrics PortraitMetrics() const override {
    // Read once and kept for the life of the device, since TPrinter asks for the metrics at each
    // new page and at each capability query.
    if (!fMetricsRead) {
      // The same resolution mode as in StartDoc; with another one the page bitmaps would not fit
      // the sheet pixel for pixel.
      QPrinter p(QPrinterInfo::printerInfo(fName), QPrinter::HighResolution);
      p.setPageOrientation(QPageLayout::Portrait);
      fMetrics = MetricsOf(p);
      fMetricsRead = true;
    }
    return fMetrics;
  }
  void StartDoc(const TPrintJob& Job) override {
    auto p = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(fName), QPrinter::HighResolution);
    p->setDocName(QString::fromStdString(Job.Title));
    p->setCopyCount(std::max(Job.Copies, 1));
    p->setPageOrientation(Job.Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The check comes before the sink receives the printer, so a refused job never reaches the
    // sink.
    if (!p->isValid()) throw EPrinter("Printer selected is not valid");
    fSink.Start(std::move(p));
  }
  void PrintPage(const TBitmap& Page) override { fSink.Page(Page); }
  void EndDoc() override { fSink.End(); }
  void AbortDoc() override { fSink.Abort(); }

 private:
  QString fName;
  mutable TPrinterPageMetrics fMetrics;
  mutable bool fMetricsRead = false;
  QtPageSink fSink;
};

}  // namespace

// ---------------------------------------------------------------------------

TPrinterPageMetrics TPrinterPageMetrics::Turned() const {
  // Every horizontal value trades places with its vertical one: 850 x 1100 becomes 1100 x 850.
  // Turning twice gives back the start.
  TPrinterPageMetrics t;
  t.DpiX = DpiY;
  t.DpiY = DpiX;
  t.PhysicalWidth = PhysicalHeight;
  t.PhysicalHeight = PhysicalWidth;
  t.OffsetX = OffsetY;
  t.OffsetY = OffsetX;
  t.PageWidth = PageHeight;
  t.PageHeight = PageWidth;
  return t;
}

int32_t GetDeviceCaps(TCanvas* Canvas, int32_t Index) {
  if (Canvas == nullptr) return 0;
  auto it = PrinterCanvases().find(Canvas);
  // The answer follows the printer's current selection and orientation, inside or outside a job.
  // With no device selected, Metrics raises EPrinter.
  if (it != PrinterCanvases().end()) return Caps(it->second->Metrics(), Index);
  TBitmap* t = Canvas->Target();
  const int32_t dpi = Screen->PixelsPerInch();
  switch (Index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case HORZRES:
    case PHYSICALWIDTH: return t != nullptr ? t->Width() : 0;
    case VERTRES:
    case PHYSICALHEIGHT: return t != nullptr ? t->Height() : 0;
    case HORZSIZE: return t != nullptr ? Millimetres(t->Width(), dpi) : 0;
    case VERTSIZE: return t != nullptr ? Millimetres(t->Height(), dpi) : 0;
    case BITSPIXEL: return t != nullptr ? t->BitsPerPixel() : 0;
    case PLANES: return 1;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Memory device

TMemoryPrinterDevice::TMemoryPrinterDevice(std::string Name, int32_t Dpi, int32_t PhysicalWidth, int32_t PhysicalHeight,
                                           int32_t Margin)
    : fName(std::move(Name)) {
  // The margins must leave at least one printable pixel each way. A sheet of 850 x 1100 with a
  // margin of 50 has a page of 750 x 1000.
  if (Dpi <= 0 || PhysicalWidth <= 2 * Margin || PhysicalHeight <= 2 * Margin || Margin < 0)
    throw EInvalidArgument("Invalid printer page geometry");
  fMetrics.DpiX = fMetrics.DpiY = Dpi;
  fMetrics.PhysicalWidth = PhysicalWidth;
  fMetrics.PhysicalHeight = PhysicalHeight;
  fMetrics.OffsetX = fMetrics.OffsetY = Margin;
  fMetrics.PageWidth = PhysicalWidth - 2 * Margin;
  fMetrics.PageHeight = PhysicalHeight - 2 * Margin;
}

TMemoryPrinterDevice::~TMemoryPrinterDevice() = default;

void TMemoryPrinterDevice::StartDoc(const TPrintJob& Job) {
  fJob = Job;
  // Marks where this job's pages begin, so that AbortDoc can cut them off and keep those of
  // earlier jobs.
  fJobFirstPage = fPages.size();
  fInJob = true;
}

void TMemoryPrinterDevice::PrintPage(const TBitmap& Page) {
  if (!fInJob) throw EPrinter("Printer is not currently printing");
  auto copy = std::make_unique<TBitmap>();
  // The device keeps a bitmap of its own, because TPrinter discards its page after handing it
  // over.
  copy->Assign(const_cast<TBitmap*>(&Page));
  fPages.push_back(std::move(copy));
}

void TMemoryPrinterDevice::EndDoc() {
  fInJob = false;
  ++fDocuments;
}

void TMemoryPrinterDevice::AbortDoc() {
  // With 3 pages from earlier jobs and 2 from this one, the list goes back to 3. Outside a job
  // nothing is cut, so finished jobs keep their pages.
  if (fInJob) fPages.resize(fJobFirstPage);
  fInJob = false;
}

void TMemoryPrinterDevice::ClearPages() {
  fPages.clear();
  // The mark must not stay beyond the end of the emptied list: an abort would then grow the list
  // with null pages instead of shortening it.
  fJobFirstPage = 0;
}

// ---------------------------------------------------------------------------
// PDF device

// The job's file: written under a temporary name in the target's folder
// (the stream), renamed over the target when the job ends.
struct TPdfPrinterDevice::Impl {
  // Each of these writes to the one before it: the sink's PDF writer to Device, and Device to
  // File. They are built in this order and taken down in reverse.
  std::unique_ptr<TAtomicFileStream> File;
  std::unique_ptr<StreamDevice> Device;
  QtPageSink Sink;
  std::string Target;
  // Ends the job's file: the PDF writer first (it writes the end of the
  // document), then the device; the stream is dropped unless Keep.
  void Finish(bool Keep) {
    if (!Keep) {
      Sink.Abort();
    } else {
      try {
        Sink.End();
      } catch (const EPrinter&) {
        // The writer gave up because a write failed: that is the cause.
        if (File) File->CheckWrites();
        // Reached when the stream reported no write error of its own, so the sink's error is the
        // one to pass on.
        throw;
      }
    }
    // The device refers to the stream, so it goes first. Commit comes after the last byte is
    // written; if it raises, File is still set and EndDoc's second Finish drops it.
    Device.reset();
    if (Keep && File) File->Commit();
    File.reset();
  }
};

TPdfPrinterDevice::TPdfPrinterDevice(int32_t Dpi) : fImpl(std::make_unique<Impl>()), fDpi(Dpi > 0 ? Dpi : 300) {}

TPdfPrinterDevice::~TPdfPrinterDevice() { AbortDoc(); }

TPrinterPageMetrics TPdfPrinterDevice::PortraitMetrics() const {
  // A4, 210 x 297 mm, all printable.
  TPrinterPageMetrics m;
  m.DpiX = m.DpiY = fDpi;
  // At 300 DPI the sheet is 2480 x 3508 pixels (2480.3 and 3507.9 rounded). The offsets stay 0.
  m.PhysicalWidth = m.PageWidth = static_cast<int32_t>(std::lround(210.0 / 25.4 * fDpi));
  m.PhysicalHeight = m.PageHeight = static_cast<int32_t>(std::lround(297.0 / 25.4 * fDpi));
  return m;
}

std::string TPdfPrinterDevice::OutputFolder() const {
  // The first source that gives a folder wins: the one set on the device, the environment
  // variable, the documents folder, the home folder, then the current directory.
  if (!fOutputFolder.empty()) return fOutputFolder;
  if (const char* env = std::getenv("IE_PDF_PRINT_DIR"); env != nullptr && *env != '\0') return env;
  if (QCoreApplication::instance() != nullptr) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt can name a documents folder that does not exist, so it is used only if it is really a
    // directory.
    if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs.toStdString();
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return ".";
}

std::string TPdfPrinterDevice::NextFile(const std::string& Title) const {
  namespace fs = std::filesystem;
  // The file a set-up named takes the next job as it is (the set-up asked
  // before it would replace one).
  if (!fOutputFile.empty() && !fOutputFileWritten) return fOutputFile;
  const fs::path first =
      !fOutputFile.empty() ? fs::path(fOutputFile) : fs::path(OutputFolder()) / (SafeFileTitle(Title) + ".pdf");
  // A name the system cannot tell about is not taken for a free one (the
  // job would replace what is there): it raises with the reason.
  if (!QueryPathExists(first.string())) return first.string();
  // A free name beside it: "name (2).pdf" and on; a name that is already
  // numbered counts on from its number's base.
  std::string stem = first.stem().string();
  // Cuts the number only when nothing but digits stands between " (" and the final ")". "Report
  // (2)" becomes "Report", while "Report (a)" and "Report ()" stay whole.
  if (const size_t open = stem.rfind(" ("); open != std::string::npos && stem.size() > open + 3 && stem.back() == ')' &&
                                            stem.find_first_not_of("0123456789", open + 2) == stem.size() - 1)
    stem.erase(open);
  // An output file named without an extension gets ".pdf" on its numbered names.
  const std::string ext = first.has_extension() ? first.extension().string() : std::string(".pdf");
  fs::path target = first;
  // The search starts with the taken name and always tries 2 first. If Report.pdf and Report
  // (2).pdf exist, the result is Report (3).pdf; if Report (5).pdf is taken but Report (2).pdf is
  // free, it is Report (2).pdf.
  for (int n = 2; QueryPathExists(target.string()) && n < 10000; ++n)
    target = first.parent_path() / (stem + " (" + std::to_string(n) + ")" + ext);
  return target.string();
}

void TPdfPrinterDevice::StartDoc(const TPrintJob& Job) {
  // A job still open is dropped first, since its stream, device and writer are about to be
  // replaced.
  AbortDoc();
  const std::string target = NextFile(Job.Title);
  fImpl->File = std::make_unique<TAtomicFileStream>(target);
  fImpl->Device = std::make_unique<StreamDevice>(*fImpl->File);
  auto w = std::make_unique<QPdfWriter>(fImpl->Device.get());
  // The same resolution as PortraitMetrics uses, so one bitmap pixel is one unit of the PDF page.
  w->setResolution(fDpi);
  w->setTitle(QString::fromStdString(Job.Title));
  w->setCreator(QString::fromStdString(Application->Title()));
  // With zero margins the painter's origin is the corner of the sheet, which agrees with the zero
  // offsets in the metrics.
  w->setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                               Job.Orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                               QMarginsF(0, 0, 0, 0)));
  fImpl->Target = target;
  fImpl->Sink.Start(std::move(w));
}

void TPdfPrinterDevice::PrintPage(const TBitmap& Page) { fImpl->Sink.Page(Page); }

void TPdfPrinterDevice::EndDoc() {
  if (!fImpl->File) throw EPrinter("Printer is not currently printing");
  try {
    // A write, the sync or the rename that failed raises EWriteError
    // "Cannot write file "<target>". <cause>"; the file that was there stays.
    fImpl->Finish(true);
  } catch (...) {
    // The first Finish may have stopped halfway; this one releases whatever is left, so the device
    // is ready for another job.
    fImpl->Finish(false);
    throw;
  }
  // Set only after the commit, so a failed job leaves the last file and the count as they were.
  fLastFile = fImpl->Target;
  // From now on NextFile numbers this name instead of writing over it, until SetOutputFile is
  // called again.
  if (!fOutputFile.empty() && fLastFile == fOutputFile) fOutputFileWritten = true;
  ++fDocuments;
}

void TPdfPrinterDevice::AbortDoc() {
  // Also fine with no job open: Finish then finds only empty members.
  if (fImpl) fImpl->Finish(false);
}

// ---------------------------------------------------------------------------
// TPrinter

TPrinter::TPrinter() {
  int32_t def = -1;
  // Qt is asked for printers only when an application object exists; without one the list holds
  // just the PDF printer.
  if (QCoreApplication::instance() != nullptr) {
    const QString defName = QPrinterInfo::defaultPrinterName();
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
      // The index is taken before the device is added, so it is the place the device is about to
      // get.
      if (name == defName) def = static_cast<int32_t>(fDevices.size());
      fDevices.push_back(std::make_unique<SystemPrinterDevice>(name));
    }
  }
  fDevices.push_back(std::make_unique<TPdfPrinterDevice>());
  // The PDF printer was added last, so the last index selects it.
  if (def < 0) def = static_cast<int32_t>(fDevices.size()) - 1;
  fDefaultIndex = fIndex = def;
}

TPrinter::TPrinter(std::vector<std::unique_ptr<TPrinterDevice>> Devices, int32_t DefaultIndex)
    : fDevices(std::move(Devices)) {
  // The other methods use the devices without a null check, so a missing one is refused here. An
  // empty list is allowed, and Device raises when one is needed.
  for (const auto& d : fDevices)
    if (!d) throw EInvalidArgument("A printer device is missing");
  if (fDevices.empty())
    fDefaultIndex = -1;
  else if (DefaultIndex < 0 || DefaultIndex >= static_cast<int32_t>(fDevices.size()))
    throw EPrinter("Printer selected is not valid");
  else
    fDefaultIndex = DefaultIndex;
  fIndex = fDefaultIndex;
}

TPrinter::~TPrinter() {
  if (fPrinting) {
    try {
      // Dropping the job calls the device, which may raise; an exception leaving a destructor
      // would end the program.
      DropJob();
    } catch (...) {}
  }
  // A stale entry would make GetDeviceCaps use a destroyed printer if a new canvas got the same
  // address.
  if (fCanvas) PrinterCanvases().erase(fCanvas.get());
}

TStrings* TPrinter::Printers() {
  // The printer owns the list and refills the same object at each call, so callers must not free
  // it, and a pointer from an earlier call sees the new contents.
  if (!fNames) fNames = std::make_unique<TStringList>();
  fNames->Clear();
  for (const auto& d : fDevices) fNames->Add(d->Name());
  return fNames.get();
}

TPrinterDevice* TPrinter::Devices(int32_t Index) const {
  if (Index < 0 || Index >= DeviceCount()) throw EPrinter("Printer selected is not valid");
  return fDevices[static_cast<size_t>(Index)].get();
}

void TPrinter::CheckNotPrinting() const {
  if (fPrinting) throw EPrinter("Printing in progress");
}

void TPrinter::SetPrinterIndex(int32_t Value) {
  CheckNotPrinting();
  // With an empty list the default is itself -1, so the range check below raises.
  if (Value == -1) Value = fDefaultIndex;
  if (Value < 0 || Value >= DeviceCount()) throw EPrinter("Printer selected is not valid");
  fIndex = Value;
  fCopies = 1;
  fOrientation = poPortrait;
}

TPrinterDevice& TPrinter::Device() const {
  if (fIndex < 0 || fIndex >= DeviceCount()) throw EPrinter("There is no default printer currently selected");
  return *fDevices[static_cast<size_t>(fIndex)];
}

void TPrinter::GetPrinter(std::string& ADevice, std::string& ADriver, std::string& APort) const {
  const TPrinterDevice& d = Device();
  ADevice = d.Name();
  ADriver = d.Driver();
  APort = d.Port();
}

void TPrinter::SetPrinter(const std::string& ADevice, const std::string& ADriver, const std::string& APort) {
  (void)ADriver;
  (void)APort;
  CheckNotPrinting();
  // The first device with the name wins if several share it. Selecting through SetPrinterIndex
  // resets copies and orientation, even for the device already selected.
  for (int32_t i = 0; i < DeviceCount(); ++i)
    if (fDevices[static_cast<size_t>(i)]->Name() == ADevice) {
      SetPrinterIndex(i);
      return;
    }
  throw EPrinter("Printer selected is not valid");
}

void TPrinter::SetTitle(const std::string& Value) {
  CheckNotPrinting();
  fTitle = Value;
}

void TPrinter::SetCopies(int32_t Value) {
  CheckNotPrinting();
  fCopies = std::max(Value, 1);
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  CheckNotPrinting();
  fOrientation = Value;
}

TPrinterPageMetrics TPrinter::Metrics() const {
  const TPrinterPageMetrics m = Device().PortraitMetrics();
  return fOrientation == poLandscape ? m.Turned() : m;
}

TCanvas* TPrinter::Canvas() {
  if (!fCanvas) {
    // Made on first use and then kept for the printer's life, so the pointer stays the same from
    // job to job while its target bitmap changes.
    fCanvas = std::make_unique<TCanvas>();
    PrinterCanvases()[fCanvas.get()] = this;
  }
  return fCanvas.get();
}

void TPrinter::StartPage() {
  // The page has the size of the current metrics. Device and orientation cannot change during a
  // job because their setters refuse, so all pages of a job are sized alike.
  fPage = WhitePage(Metrics());
  Canvas()->SetTarget(fPage.get());
}

void TPrinter::SendPage() { Device().PrintPage(*fPage); }

void TPrinter::DropJob() {
  // The printer's own state is cleared before the device is called, so if AbortDoc raises, the
  // printer is no longer in a job.
  fPrinting = false;
  fAborted = true;
  Canvas()->SetTarget(nullptr);
  fPage.reset();
  Device().AbortDoc();
}

void TPrinter::BeginDoc() {
  CheckNotPrinting();
  TPrinterDevice& d = Device();
  TPrintJob job;
  job.Title = fTitle;
  job.Copies = fCopies;
  job.Orientation = fOrientation;
  fAborted = false;
  // Font sizes in points map to the printer's pixels, as on the screen.
  TFont* font = Canvas()->Font();
  // Read before the resolution changes and set again after it, so the same point size is applied
  // at the printer's DPI: 10 points at 300 DPI are about 42 pixels. A size that is not positive
  // becomes 8.
  const int32_t points = font->Size();
  font->SetPixelsPerInch(Metrics().DpiY);
  font->SetSize(points > 0 ? points : 8);
  StartPage();
  try {
    d.StartDoc(job);
  } catch (...) {
    // The job has not begun for the printer yet, so only the page is taken back; fPrinting is
    // still false and DropJob is not needed.
    Canvas()->SetTarget(nullptr);
    fPage.reset();
    throw;
  }
  fPrinting = true;
  fPageNumber = 1;
}

void TPrinter::EndDoc() {
  if (!fPrinting) throw EPrinter("Printer is not currently printing");
  try {
    // The page being drawn has not been sent yet. BeginDoc, two NewPage calls and EndDoc therefore
    // deliver three pages.
    SendPage();
    Device().EndDoc();
  } catch (...) {
    DropJob();
    throw;
  }
  fPrinting = false;
  Canvas()->SetTarget(nullptr);
  fPage.reset();
  fPageNumber = 0;
}

void TPrinter::NewPage() {
  if (!fPrinting) throw EPrinter("Printer is not currently printing");
  try {
    SendPage();
  } catch (...) {
    DropJob();
    throw;
  }
  // Counted only after the device has taken the finished page; a failure has already dropped the
  // job above.
  ++fPageNumber;
  StartPage();
}

void TPrinter::Abort() {
  if (!fPrinting) throw EPrinter("Printer is not currently printing");
  DropJob();
  fPageNumber = 0;
}

// ---------------------------------------------------------------------------

namespace {
std::unique_ptr<TPrinter>& GlobalPrinter() {
  // The holder is never freed, so a printer still installed when the program exits is not
  // destroyed and makes no calls to Qt during shutdown.
  static auto* p = new std::unique_ptr<TPrinter>();
  return *p;
}
}  // namespace

TPrinter* Printer() {
  if (!GlobalPrinter()) GlobalPrinter() = std::make_unique<TPrinter>();
  return GlobalPrinter().get();
}

std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> NewPrinter) {
  // The old printer is moved out first, since assigning over it would destroy it. After a null
  // NewPrinter, the next call of Printer creates a default one.
  std::unique_ptr<TPrinter> old = std::move(GlobalPrinter());
  GlobalPrinter() = std::move(NewPrinter);
  return old;
}

}  // namespace plat
