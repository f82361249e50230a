// TIETwainParams: the TWAIN settings of an input/output component. It holds
// what an acquisition asks of the source, a cache of what the selected
// source can do (TIETWSourceCaps, filled on first use by opening the
// source), the list of installed sources, the source's private settings,
// the application identity texts, and the shared record that keeps the
// source manager loaded between acquisitions.
//
// The getters of the cache fill it when it is not valid (a whole
// conversation with the source); the setters only store. The value lists
// carry what the source offers (items or a range) and the current value;
// changing one flags the list, and only flagged lists are sent at the next
// acquisition (twaincaps.h). -2 for AutoDiscardBlankPages and
// AcceptedImages, -1.0 for Highlight and Shadow leave the source's own
// value.
//
// Nothing here raises for a TWAIN failure: readings that fail leave the
// fallback values and still make the cache valid; a source list that cannot
// be read is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/acquisition/twainprotocol.h"
#include "imaging/model/containers.h"
#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {

// A rectangle of doubles (the acquire frame, in inches).
struct TIEDRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The source's filters (ICAP_FILTER's values plus one; undefined leaves the
// source's own).
enum TIETWFilter : uint8_t {
  ietwUndefined, ietwRed, ietwGreen, ietwBlue, ietwNone, ietwWhite, ietwCyan, ietwMagenta, ietwYellow, ietwBlack
};

// The capability cache and the requested settings.
struct TIETWSourceCaps {
  TIETWSourceCaps();
  std::unique_ptr<TIEDoubleList> fXResolution, fYResolution, fXScaling, fYScaling;
  std::unique_ptr<TIEIntegerList> fPixelType, fBitDepth;
  double fGamma = 2.2;
  double fPhysicalHeight = 0;
  double fPhysicalWidth = 0;
  bool fFeederEnabled = false;
  std::unique_ptr<TIEIntegerList> fOrientation;
  bool fIndicators = true;
  TIEDRect fAcquireFrame;
  bool fBufferedTransfer = true;
  bool fUseMemoryHandle = true;
  bool fFileTransfer = false;
  bool fDuplexEnabled = false;
  bool fAcquireFrameEnabled = false;
  bool fFeederLoaded = false;
  bool fDuplexSupported = false;
  bool fPaperDetectable = false;
  std::unique_ptr<TIEDoubleList> fContrast, fBrightness, fThreshold, fRotation;
  bool fUndefinedImageSize = false;
  std::unique_ptr<TIEIntegerList> fStandardSize;
  bool fAutoFeed = false;
  bool fAutoDeskew = false;
  bool fAutoBorderDetection = false;
  bool fAutoBright = false;
  bool fAutoRotate = false;
  int32_t fAutoDiscardBlankPages = -2;
  TIETWFilter fFilter = ietwUndefined;
  double fHighlight = -1.0;
  double fShadow = -1.0;
  int32_t fAcceptedImages = -2;
  bool fAutoScan = false;
  bool fDeviceOnline = false;
};

// Selecting a source in a settings object owned by an input/output or
// multi-image component makes TWAIN the selected interface of that
// component's acquisition front end. The front end installs this; without
// it there is no front end to tell.
extern plat::THook<void(plat::TComponent* Owner)> IETwainSelectsTwainApi;

class TIETwainParams : public TObject {
 public:
  explicit TIETwainParams(TComponent* Owner);
  ~TIETwainParams() override;
  TIETwainParams(const TIETwainParams&) = delete;
  TIETwainParams& operator=(const TIETwainParams&) = delete;

  // The defaults of a fresh object: lists emptied, source list and cache
  // invalid, settings and errors cleared.
  void SetDefaultParams();
  // Copies the settings (not the owner, the cache-valid flag, FeederLoaded,
  // DuplexSupported, PaperDetectable, the shared record and the errors).
  void Assign(const TIETwainParams* Source);
  // Reads the whole cache now; the cache is valid afterwards.
  bool GetFromScanner();
  // Sends the changed settings, then reads the whole cache.
  void Update();
  // Releases the hidden window and unloads the manager.
  void FreeResources();
  // The product name of a listed source; empty at or beyond the count and
  // for a negative index.
  std::string GetSourceName(int32_t Index);
  // Selects the first listed source whose name starts with Name (any case).
  bool SelectSourceByName(const std::string& Name);
  // The index of the manager's default source in the list: 0 when it is not
  // there, -1 without sources.
  int32_t GetDefaultSource();
  // Fills the cache once. Settings stored through the setters before the
  // fill (and a grid's feeder, automatic feed and duplex) stay as they
  // were set: only the values nobody set take the source's.
  void CheckCapabilities();
  void FillSourceListData();

  // ---- Properties
  bool VisibleDialog() const { return fVisibleDialog; }
  void SetVisibleDialog(bool v) { fVisibleDialog = v; }
  bool ShowSettingsOnly() const { return fShowSettingsOnly; }
  void SetShowSettingsOnly(bool v) { fShowSettingsOnly = v; }
  TMemoryStream* SourceSettings() { return fSourceSettings.get(); }
  int32_t SourceCount();
  int32_t SelectedSource() const { return fSelectedSource; }
  void SetSelectedSource(int32_t Index);
  std::string LogFile() const { return IETW_LogFile(); }
  void SetLogFile(const std::string& v) { IETW_SetLogFile(v); }
  bool CompatibilityMode() const { return fCompatibilityMode; }
  void SetCompatibilityMode(bool v) { fCompatibilityMode = v; }
  bool CapabilitiesValid() const { return fCapabilitiesValid; }
  uint16_t Language() const { return fLanguage; }
  void SetLanguage(uint16_t v) { fLanguage = v; }
  uint16_t Country() const { return fCountry; }
  void SetCountry(uint16_t v) { fCountry = v; }

  TIEDoubleList* XResolution();
  TIEDoubleList* YResolution();
  TIEDoubleList* XScaling();
  TIEDoubleList* YScaling();
  TIEIntegerList* PixelType();
  TIEIntegerList* BitDepth();
  double Gamma();
  double PhysicalHeight();
  double PhysicalWidth();
  bool FeederEnabled();
  void SetFeederEnabled(bool v) { Store(fCapabilities.fFeederEnabled, v, ksFeederEnabled); }
  bool AutoFeed();
  void SetAutoFeed(bool v) { Store(fCapabilities.fAutoFeed, v, ksAutoFeed); }
  bool AutoDeskew();
  void SetAutoDeskew(bool v) { Store(fCapabilities.fAutoDeskew, v, ksAutoDeskew); }
  bool AutoBorderDetection();
  void SetAutoBorderDetection(bool v) { Store(fCapabilities.fAutoBorderDetection, v, ksAutoBorderDetection); }
  bool AutoBright();
  void SetAutoBright(bool v) { Store(fCapabilities.fAutoBright, v, ksAutoBright); }
  bool AutoRotate();
  void SetAutoRotate(bool v) { Store(fCapabilities.fAutoRotate, v, ksAutoRotate); }
  int32_t AutoDiscardBlankPages();
  void SetAutoDiscardBlankPages(int32_t v) { Store(fCapabilities.fAutoDiscardBlankPages, v, ksAutoDiscardBlankPages); }
  TIETWFilter Filter();
  void SetFilter(TIETWFilter v) { Store(fCapabilities.fFilter, v, ksFilter); }
  double Highlight();
  void SetHighlight(double v) { Store(fCapabilities.fHighlight, v, ksHighlight); }
  double Shadow();
  void SetShadow(double v) { Store(fCapabilities.fShadow, v, ksShadow); }
  int32_t AcceptedImages();
  void SetAcceptedImages(int32_t v) { Store(fCapabilities.fAcceptedImages, v, ksAcceptedImages); }
  bool AutoScan();
  void SetAutoScan(bool v) { Store(fCapabilities.fAutoScan, v, ksAutoScan); }
  bool DeviceOnline();
  bool FeederLoaded();
  bool PaperDetectable();
  TIEIntegerList* Orientation();
  bool ProgressIndicators();
  void SetProgressIndicators(bool v) { Store(fCapabilities.fIndicators, v, ksIndicators); }
  // The frame's sides by index: 0 left, 1 top, 2 right, 3 bottom.
  double AcquireFrame(int32_t Side);
  void SetAcquireFrame(int32_t Side, double v);
  double AcquireFrameLeft() { return AcquireFrame(0); }
  void SetAcquireFrameLeft(double v) { SetAcquireFrame(0, v); }
  double AcquireFrameTop() { return AcquireFrame(1); }
  void SetAcquireFrameTop(double v) { SetAcquireFrame(1, v); }
  double AcquireFrameRight() { return AcquireFrame(2); }
  void SetAcquireFrameRight(double v) { SetAcquireFrame(2, v); }
  double AcquireFrameBottom() { return AcquireFrame(3); }
  void SetAcquireFrameBottom(double v) { SetAcquireFrame(3, v); }
  bool BufferedTransfer() const { return fCapabilities.fBufferedTransfer; }
  void SetBufferedTransfer(bool v) { fCapabilities.fBufferedTransfer = v; }
  bool UseMemoryHandle() const { return fCapabilities.fUseMemoryHandle; }
  void SetUseMemoryHandle(bool v) { fCapabilities.fUseMemoryHandle = v; }
  bool FileTransfer() const { return fCapabilities.fFileTransfer; }
  void SetFileTransfer(bool v) { fCapabilities.fFileTransfer = v; }
  bool DuplexEnabled();
  void SetDuplexEnabled(bool v) { Store(fCapabilities.fDuplexEnabled, v, ksDuplexEnabled); }
  bool DuplexSupported();
  bool AcquireFrameEnabled();
  void SetAcquireFrameEnabled(bool v) { fCapabilities.fAcquireFrameEnabled = v; }
  TIEDoubleList* Contrast();
  TIEDoubleList* Brightness();
  TIEDoubleList* Threshold();
  TIEDoubleList* Rotation();
  bool UndefinedImageSize() const { return fCapabilities.fUndefinedImageSize; }
  void SetUndefinedImageSize(bool v) { fCapabilities.fUndefinedImageSize = v; }
  TIEIntegerList* StandardSize();
  const std::string& AppVersionInfo() const { return fAppVersionInfo; }
  void SetAppVersionInfo(const std::string& v) { fAppVersionInfo = v.substr(0, 32); }
  const std::string& AppManufacturer() const { return fAppManufacturer; }
  void SetAppManufacturer(const std::string& v) { fAppManufacturer = v.substr(0, 32); }
  const std::string& AppProductFamily() const { return fAppProductFamily; }
  void SetAppProductFamily(const std::string& v) { fAppProductFamily = v.substr(0, 32); }
  const std::string& AppProductName() const { return fAppProductName; }
  void SetAppProductName(const std::string& v) { fAppProductName = v.substr(0, 32); }

  // The cache itself, read and written by the capability reader without
  // filling it first.
  TIETWSourceCaps& Capabilities() { return fCapabilities; }
  const std::vector<TW_IDENTITY>& SourceListData() const { return fSourceListData; }
  TComponent* Owner() const { return fOwner; }
  // The window of the owner chain (parent of the conversations).
  HWND OwnerWindow() const;
  void SetCapabilitiesValid(bool v) { fCapabilitiesValid = v; }

  // What outlives an acquisition; its handles are the layer's.
  TIETwainShared TwainShared;
  // The return code of the last failed call into the manager and its text.
  int32_t LastError = 0;
  std::string LastErrorStr;

 private:
  // The settings the cache's fill would overwrite, by the bit that marks
  // them stored by a setter (or by the owner's defaults).
  enum : uint32_t {
    ksFeederEnabled = 1u << 0, ksAutoFeed = 1u << 1, ksAutoDeskew = 1u << 2, ksAutoBorderDetection = 1u << 3,
    ksAutoBright = 1u << 4, ksAutoRotate = 1u << 5, ksAutoDiscardBlankPages = 1u << 6, ksFilter = 1u << 7,
    ksHighlight = 1u << 8, ksShadow = 1u << 9, ksAcceptedImages = 1u << 10, ksAutoScan = 1u << 11,
    ksIndicators = 1u << 12, ksDuplexEnabled = 1u << 13, ksAcquireFrame = 1u << 14
  };
  template <class T>
  void Store(T& Field, T Value, uint32_t Bit) {
    Field = Value;
    fStored |= Bit;
  }
  // Reads the cache from the source, keeping the stored settings.
  void FillKeepingStored();

  TComponent* fOwner;
  uint32_t fStored = 0;
  bool fVisibleDialog = true;
  bool fShowSettingsOnly = false;
  std::vector<TW_IDENTITY> fSourceListData;
  int32_t fSelectedSource = 0;
  bool fSourceListDataValid = false;
  bool fCapabilitiesValid = false;
  TIETWSourceCaps fCapabilities;
  std::string fAppVersionInfo, fAppManufacturer, fAppProductFamily, fAppProductName;
  bool fCompatibilityMode = false;
  uint16_t fLanguage = 0xFFFF;
  uint16_t fCountry = 1;
  std::unique_ptr<TMemoryStream> fSourceSettings;
};

}  // namespace ie
