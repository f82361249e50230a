// The printer: a list of printer devices, the selected one, and print jobs.
//
// A job is drawn page by page on Canvas(), a canvas on a white pf24bit page
// bitmap of the printable area at the printer's resolution; NewPage and
// EndDoc hand the page to the device. Devices:
//   - the system's printers (Qt print support over CUPS);
//   - "PDF file": writes each job to a PDF file, so printing works on a
//     machine without printers (it is always in the list, and it is the
//     default when the system has no default printer);
//   - TMemoryPrinterDevice, which keeps the pages as bitmaps (tests).
//
// GetDeviceCaps answers a printer canvas's resolution and page geometry, and
// for any other canvas the screen resolution and the target's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/lists.h"

namespace plat {

class TBitmap;
class TCanvas;

class EPrinter : public Exception {
 public:
  using Exception::Exception;
};

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// Device-capability indexes.
inline constexpr int32_t TECHNOLOGY = 2;
inline constexpr int32_t HORZSIZE = 4;  // printable width, mm
inline constexpr int32_t VERTSIZE = 6;  // printable height, mm
inline constexpr int32_t HORZRES = 8;   // printable width, pixels
inline constexpr int32_t VERTRES = 10;  // printable height, pixels
inline constexpr int32_t BITSPIXEL = 12;
inline constexpr int32_t PLANES = 14;
inline constexpr int32_t LOGPIXELSX = 88;
inline constexpr int32_t LOGPIXELSY = 90;
inline constexpr int32_t PHYSICALWIDTH = 110;
inline constexpr int32_t PHYSICALHEIGHT = 111;
inline constexpr int32_t PHYSICALOFFSETX = 112;
inline constexpr int32_t PHYSICALOFFSETY = 113;
inline constexpr int32_t DT_RASDISPLAY = 1;
inline constexpr int32_t DT_RASPRINTER = 2;

// The capability Index of the device a canvas draws on: the printer's for a
// printer canvas; for other canvases the screen resolution, the target
// bitmap's size and depth (0 without a target). Unknown indexes answer 0.
int32_t GetDeviceCaps(TCanvas* Canvas, int32_t Index);

// Page geometry of a device in one orientation, in device pixels.
struct TPrinterPageMetrics {
  int32_t DpiX = 300;
  int32_t DpiY = 300;
  int32_t PhysicalWidth = 0;  // the whole sheet
  int32_t PhysicalHeight = 0;
  int32_t OffsetX = 0;  // top-left of the printable area on the sheet
  int32_t OffsetY = 0;
  int32_t PageWidth = 0;  // the printable area
  int32_t PageHeight = 0;
  // The same sheet turned a quarter (landscape from portrait and back).
  TPrinterPageMetrics Turned() const;
};

// What a device is told at the start of a job.
struct TPrintJob {
  std::string Title;
  int32_t Copies = 1;
  TPrinterOrientation Orientation = poPortrait;
};

// A printer the TPrinter can select.
class TPrinterDevice {
 public:
  virtual ~TPrinterDevice() = default;
  virtual std::string Name() const = 0;
  virtual std::string Driver() const { return ""; }
  virtual std::string Port() const { return ""; }
  // Page geometry in portrait; landscape is its Turned().
  virtual TPrinterPageMetrics PortraitMetrics() const = 0;
  virtual void StartDoc(const TPrintJob& Job) = 0;
  // One finished page, PageWidth x PageHeight of the job's orientation.
  virtual void PrintPage(const TBitmap& Page) = 0;
  virtual void EndDoc() = 0;
  // Drops the job: nothing of it is delivered.
  virtual void AbortDoc() = 0;
};

// Keeps every page of every job as a bitmap.
class TMemoryPrinterDevice : public TPrinterDevice {
 public:
  // A sheet of PhysicalWidth x PhysicalHeight pixels at Dpi, printable
  // inside Margin pixels on every side.
  TMemoryPrinterDevice(std::string Name, int32_t Dpi = 100, int32_t PhysicalWidth = 850, int32_t PhysicalHeight = 1100,
                       int32_t Margin = 0);
  ~TMemoryPrinterDevice() override;
  std::string Name() const override { return fName; }
  TPrinterPageMetrics PortraitMetrics() const override { return fMetrics; }
  void StartDoc(const TPrintJob& Job) override;
  void PrintPage(const TBitmap& Page) override;
  void EndDoc() override;
  void AbortDoc() override;

  // Pages of the finished jobs and of the job in progress, in order.
  const std::vector<std::unique_ptr<TBitmap>>& Pages() const { return fPages; }
  // Jobs ended with EndDoc, and the last job's settings.
  int32_t DocumentsPrinted() const { return fDocuments; }
  const TPrintJob& LastJob() const { return fJob; }
  bool InJob() const { return fInJob; }
  void ClearPages();

 private:
  std::string fName;
  TPrinterPageMetrics fMetrics;
  std::vector<std::unique_ptr<TBitmap>> fPages;
  size_t fJobFirstPage = 0;
  TPrintJob fJob;
  int32_t fDocuments = 0;
  bool fInJob = false;
};

// Writes each job to a PDF file. The file is OutputFile when set (the one a
// printer set-up named: the next job goes there, whether it exists or
// not), else OutputFolder()/<title>.pdf. No job writes over a file that
// exists otherwise: " (2)", " (3)" ... are added to the name, also to
// OutputFile's once a job has written it. The folder is $IE_PDF_PRINT_DIR
// when set, else the user's documents folder, else the home folder. The
// file is written under a temporary name and renamed when the job ends; an
// aborted job leaves none.
class TPdfPrinterDevice : public TPrinterDevice {
 public:
  // A4 sheets at Dpi, with the whole sheet printable.
  explicit TPdfPrinterDevice(int32_t Dpi = 300);
  ~TPdfPrinterDevice() override;
  std::string Name() const override { return "PDF file"; }
  TPrinterPageMetrics PortraitMetrics() const override;
  void StartDoc(const TPrintJob& Job) override;
  void PrintPage(const TBitmap& Page) override;
  void EndDoc() override;
  void AbortDoc() override;

  const std::string& OutputFile() const { return fOutputFile; }
  void SetOutputFile(const std::string& Path) {
    fOutputFile = Path;
    fOutputFileWritten = false;
  }
  std::string OutputFolder() const;
  void SetOutputFolder(const std::string& Folder) { fOutputFolder = Folder; }
  // The file the next job titled Title would go to. Raises EInOutError,
  // naming the file and the system's reason, when the system cannot tell
  // whether a name is taken.
  std::string NextFile(const std::string& Title) const;
  // The file the last finished job went to ("" before any), and how many
  // jobs have finished.
  const std::string& LastFile() const { return fLastFile; }
  int32_t DocumentsPrinted() const { return fDocuments; }

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
  int32_t fDpi;
  std::string fOutputFile;
  std::string fOutputFolder;
  std::string fLastFile;
  bool fOutputFileWritten = false;
  int32_t fDocuments = 0;
};

class TPrinter {
 public:
  // The system's printers and the PDF file printer; the selection is the
  // system's default printer, else the PDF file printer.
  TPrinter();
  // Exactly these devices (may be empty), DefaultIndex selected.
  explicit TPrinter(std::vector<std::unique_ptr<TPrinterDevice>> Devices, int32_t DefaultIndex = 0);
  virtual ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Names of the devices, in list order.
  TStrings* Printers();
  int32_t DeviceCount() const { return static_cast<int32_t>(fDevices.size()); }
  TPrinterDevice* Devices(int32_t Index) const;
  // The selected device's index (-1 when the list is empty). Setting -1
  // selects the default device. Selecting resets copies and orientation to
  // the defaults. Raises EPrinter while printing or for a bad index.
  int32_t PrinterIndex() const { return fIndex; }
  void SetPrinterIndex(int32_t Value);
  // The selected device; raises EPrinter when there is none.
  TPrinterDevice& Device() const;

  // The selected device's names; raises EPrinter when there is none.
  void GetPrinter(std::string& ADevice, std::string& ADriver, std::string& APort) const;
  // Selects the device named ADevice again (its settings read afresh:
  // copies 1, portrait). Raises EPrinter when no device has that name.
  void SetPrinter(const std::string& ADevice, const std::string& ADriver, const std::string& APort);

  // ---- Job settings (EPrinter while printing)
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& Value);
  int32_t Copies() const { return fCopies; }
  void SetCopies(int32_t Value);
  TPrinterOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TPrinterOrientation Value);

  // ---- Geometry of the selected device in the current orientation
  TPrinterPageMetrics Metrics() const;
  int32_t PageWidth() const { return Metrics().PageWidth; }
  int32_t PageHeight() const { return Metrics().PageHeight; }

  // ---- Jobs
  // Starts a job on page 1 (white). Raises EPrinter when already printing or
  // when there is no printer; a device failure leaves no job.
  void BeginDoc();
  // Sends the last page and ends the job. Raises EPrinter when not printing.
  // A device failure drops the job before the error goes on.
  void EndDoc();
  // Sends the page and starts a new white one.
  void NewPage();
  // Drops the job; Aborted() is true until the next BeginDoc.
  void Abort();
  bool Printing() const { return fPrinting; }
  bool Aborted() const { return fAborted; }
  int32_t PageNumber() const { return fPageNumber; }

  // The canvas of the page being printed. Outside a job it has no bitmap:
  // it answers GetDeviceCaps, and drawing on it raises.
  TCanvas* Canvas();

 private:
  void CheckNotPrinting() const;
  void StartPage();
  void SendPage();
  void DropJob();

  std::vector<std::unique_ptr<TPrinterDevice>> fDevices;
  int32_t fDefaultIndex = -1;
  int32_t fIndex = -1;
  std::unique_ptr<TStringList> fNames;
  std::string fTitle;
  int32_t fCopies = 1;
  TPrinterOrientation fOrientation = poPortrait;
  bool fPrinting = false;
  bool fAborted = false;
  int32_t fPageNumber = 0;
  std::unique_ptr<TBitmap> fPage;
  std::unique_ptr<TCanvas> fCanvas;
};

// The process's printer (created with the system's devices on first use).
TPrinter* Printer();
// Installs NewPrinter as the process's printer and returns the previous one.
std::unique_ptr<TPrinter> SetPrinter(std::unique_ptr<TPrinter> NewPrinter);

}  // namespace plat
