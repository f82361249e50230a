// TIETwainParams: settings, the capability cache, the source list.
#include "imaging/acquisition/twainparams.h"

#include <algorithm>
#include <cctype>

#include "imaging/acquisition/twaincaps.h"
#include "imaging/acquisition/twainsources.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/views/multiimageio.h"
#include "platform/devices/twainmanager.h"

namespace ie {

// Keeps the acquisition settings of one owner together with two caches filled on demand: the
// capability values of the selected source and the list of installed sources. A cached getter goes
// through CheckCapabilities, which reads the source on the first call and then answers from
// memory, while name and count lookups go through FillSourceListData in the same way. Each cache
// has a valid flag that is raised before its reading starts, so a failed reading is not repeated
// until something lowers the flag. Bits in fStored mark settings that must survive such an
// implicit reading, whereas the explicit readings clear them and let the source's answers win. The
// manager and source calls share TwainShared and the owner's window.
plat::THook<void(plat::TComponent*)> IETwainSelectsTwainApi("the acquisition front end's TWAIN selection");

namespace {

// A null owner fails the cast and counts as not multi-image, so the defaults then leave feeder,
// auto feed and duplex off.
bool IsMultiImageOwner(TComponent* Owner) { return dynamic_cast<TRedarAzMIO*>(Owner) != nullptr; }
bool IsIOOwner(TComponent* Owner) {
  return dynamic_cast<TRedarAzIO*>(Owner) != nullptr || dynamic_cast<TRedarAzMIO*>(Owner) != nullptr;
}

// The cast to unsigned char matters: tolower is undefined for negative values, which plain char
// can give for bytes above 127.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The product name cut to Name's length equals Name, ignoring case.
bool StartsWithName(const std::string& Product, const std::string& Name) {
  // substr stops at the end of a shorter product, so a product shorter than Name cannot match.
  // With Name "scan" the product "ScanUnit 20" is cut to "Scan" and matches; with Name "ScanUnit
  // 200" the same product stays whole and does not.
  return Lower(Product.substr(0, Name.size())) == Lower(Name);
}

}  // namespace

// Only the lists are created here; SetDefaultParams gives most scalars their values. The code
// below clears these lists or copies into them but does not replace them, so pointers handed out
// by the getters stay usable across a reset or an Assign.
TIETWSourceCaps::TIETWSourceCaps()
    : fXResolution(std::make_unique<TIEDoubleList>()),
      fYResolution(std::make_unique<TIEDoubleList>()),
      fXScaling(std::make_unique<TIEDoubleList>()),
      fYScaling(std::make_unique<TIEDoubleList>()),
      fPixelType(std::make_unique<TIEIntegerList>()),
      fBitDepth(std::make_unique<TIEIntegerList>()),
      fOrientation(std::make_unique<TIEIntegerList>()),
      fContrast(std::make_unique<TIEDoubleList>()),
      fBrightness(std::make_unique<TIEDoubleList>()),
      fThreshold(std::make_unique<TIEDoubleList>()),
      fRotation(std::make_unique<TIEDoubleList>()),
      fStandardSize(std::make_unique<TIEIntegerList>()) {}

// The lists and the settings stream must exist before SetDefaultParams runs, since it clears them.
// No source is opened here; that waits for the first getter or an explicit reading.
TIETwainParams::TIETwainParams(TComponent* Owner)
    : fOwner(Owner), fSourceSettings(std::make_unique<TMemoryStream>()) {
  TwainShared = TIETwainShared();
  SetDefaultParams();
}

TIETwainParams::~TIETwainParams() {
  // This comes first, while the object's members and TwainShared are still intact, because the
  // call receives the object itself; the shared resources are released only afterwards.
  IETW_EndModelessOf(this);
  IETW_FreeResources(&TwainShared, OwnerWindow());
  SetDefaultParams();
}

HWND TIETwainParams::OwnerWindow() const { return IEGetOwnerWindowHandle(fOwner); }

// Lowers both valid flags, so the next getter reads the source again and the next list lookup
// enumerates again. TwainShared and the owner are left alone.
void TIETwainParams::SetDefaultParams() {
  fVisibleDialog = true;
  fShowSettingsOnly = false;
  fSourceListData.clear();
  fSourceListDataValid = false;
  fSelectedSource = 0;
  fCapabilitiesValid = false;
  TIETWSourceCaps& c = fCapabilities;
  // The casts give the braced list one common element type; without them its type could not be
  // deduced from the mix of double and integer lists.
  for (TIEList* l : {static_cast<TIEList*>(c.fXResolution.get()), static_cast<TIEList*>(c.fYResolution.get()),
                     static_cast<TIEList*>(c.fXScaling.get()), static_cast<TIEList*>(c.fYScaling.get()),
                     static_cast<TIEList*>(c.fPixelType.get()), static_cast<TIEList*>(c.fBitDepth.get()),
                     static_cast<TIEList*>(c.fOrientation.get()), static_cast<TIEList*>(c.fContrast.get()),
                     static_cast<TIEList*>(c.fBrightness.get()), static_cast<TIEList*>(c.fThreshold.get()),
                     static_cast<TIEList*>(c.fRotation.get()), static_cast<TIEList*>(c.fStandardSize.get())})
    l->Clear();
  const bool multi = IsMultiImageOwner(fOwner);
  c.fGamma = 2.2;
  c.fPhysicalHeight = c.fPhysicalWidth = 0;
  c.fFeederEnabled = c.fAutoFeed = c.fDuplexEnabled = multi;
  // A grid's settings ask for the feeder: the first reading of the
  // source's capabilities keeps that, as it keeps what a caller set.
  fStored = multi ? ksFeederEnabled | ksAutoFeed | ksDuplexEnabled : 0;
  c.fAutoDeskew = c.fAutoBorderDetection = c.fAutoBright = c.fAutoRotate = false;
  c.fAutoDiscardBlankPages = -2;
  c.fFilter = ietwUndefined;
  c.fHighlight = c.fShadow = -1.0;
  c.fAcceptedImages = -2;
  c.fAutoScan = false;
  c.fDeviceOnline = false;
  c.fIndicators = true;
  c.fAcquireFrame = TIEDRect();
  c.fBufferedTransfer = true;
  c.fUseMemoryHandle = true;
  c.fFileTransfer = false;
  c.fAcquireFrameEnabled = false;
  c.fUndefinedImageSize = false;
  fAppVersionInfo.clear();
  fAppManufacturer.clear();
  fAppProductFamily.clear();
  fAppProductName.clear();
  fCompatibilityMode = false;
  fLanguage = 0xFFFF;
  fCountry = 1;
  fSourceSettings->Clear();
  LastError = 0;
  LastErrorStr.clear();
}

// A null source or the object itself is ignored; without the self check, clearing the stream below
// would destroy the data about to be copied. Owner and TwainShared are not copied, so each object
// goes on using its own window and manager state.
void TIETwainParams::Assign(const TIETwainParams* Source) {
  if (!Source || Source == this) return;
  fVisibleDialog = Source->fVisibleDialog;
  fShowSettingsOnly = Source->fShowSettingsOnly;
  fCompatibilityMode = Source->fCompatibilityMode;
  fLanguage = Source->fLanguage;
  fCountry = Source->fCountry;
  fSelectedSource = Source->fSelectedSource;
  fSourceListDataValid = Source->fSourceListDataValid;
  fSourceSettings->Clear();
  if (Source->fSourceSettings->Size() > 0)
    fSourceSettings->Write(Source->fSourceSettings->Memory(), Source->fSourceSettings->Size());
  // Writing leaves the position at the end, so it is rewound for the next reader. The source's
  // stream is read through its memory and its own position does not move.
  fSourceSettings->SetPosition(0);
  fSourceListData = Source->fSourceListData;
  TIETWSourceCaps& d = fCapabilities;
  const TIETWSourceCaps& s = Source->fCapabilities;
  // List contents are copied, not pointers, so both objects keep separate lists and either can be
  // destroyed first.
  d.fXResolution->Assign(s.fXResolution.get());
  d.fYResolution->Assign(s.fYResolution.get());
  d.fXScaling->Assign(s.fXScaling.get());
  d.fYScaling->Assign(s.fYScaling.get());
  d.fPixelType->Assign(s.fPixelType.get());
  d.fBitDepth->Assign(s.fBitDepth.get());
  d.fOrientation->Assign(s.fOrientation.get());
  d.fContrast->Assign(s.fContrast.get());
  d.fBrightness->Assign(s.fBrightness.get());
  d.fThreshold->Assign(s.fThreshold.get());
  d.fRotation->Assign(s.fRotation.get());
  d.fStandardSize->Assign(s.fStandardSize.get());
  d.fGamma = s.fGamma;
  d.fPhysicalHeight = s.fPhysicalHeight;
  d.fPhysicalWidth = s.fPhysicalWidth;
  d.fFeederEnabled = s.fFeederEnabled;
  d.fAutoFeed = s.fAutoFeed;
  d.fAutoDeskew = s.fAutoDeskew;
  d.fAutoBorderDetection = s.fAutoBorderDetection;
  d.fAutoBright = s.fAutoBright;
  d.fAutoRotate = s.fAutoRotate;
  d.fAutoDiscardBlankPages = s.fAutoDiscardBlankPages;
  d.fFilter = s.fFilter;
  d.fHighlight = s.fHighlight;
  d.fShadow = s.fShadow;
  d.fAcceptedImages = s.fAcceptedImages;
  d.fAutoScan = s.fAutoScan;
  d.fDeviceOnline = s.fDeviceOnline;
  d.fDuplexEnabled = s.fDuplexEnabled;
  d.fAcquireFrameEnabled = s.fAcquireFrameEnabled;
  d.fIndicators = s.fIndicators;
  d.fAcquireFrame = s.fAcquireFrame;
  d.fBufferedTransfer = s.fBufferedTransfer;
  d.fUseMemoryHandle = s.fUseMemoryHandle;
  d.fFileTransfer = s.fFileTransfer;
  d.fUndefinedImageSize = s.fUndefinedImageSize;
  // The bits travel with the values they protect, so a later implicit reading in this object
  // preserves the same settings.
  fStored = Source->fStored;
  fAppVersionInfo = Source->fAppVersionInfo;
  fAppManufacturer = Source->fAppManufacturer;
  fAppProductFamily = Source->fAppProductFamily;
  fAppProductName = Source->fAppProductName;
}

// The explicit readings mirror the source: what it answers replaces every
// setting (Update sends the settings first, so it answers with them).
bool TIETwainParams::GetFromScanner() {
  // On failure the cache keeps its earlier values and the flag stays raised, so later getters
  // return those values without trying the source again.
  fCapabilitiesValid = true;
  fStored = 0;
  return IETW_GetCapabilities(this, &fCapabilities, false, OwnerWindow(), &TwainShared);
}

void TIETwainParams::Update() {
  fCapabilitiesValid = true;
  fStored = 0;
  // The true argument sends the settings before the values are read back. The result is dropped,
  // so a caller that must know about failure cannot learn it here.
  IETW_GetCapabilities(this, &fCapabilities, true, OwnerWindow(), &TwainShared);
}

void TIETwainParams::FillKeepingStored() {
  // The stored settings are put back after the source's values came in:
  // a setting made before the cache was first read is not lost to it.
  TIETWSourceCaps& c = fCapabilities;
  // These copies have to be taken before the reading, which writes into the same fields. Lists,
  // gamma and the physical size are not among them, so the source's answers for those stand.
  const bool feeder = c.fFeederEnabled, autoFeed = c.fAutoFeed, deskew = c.fAutoDeskew,
             border = c.fAutoBorderDetection, bright = c.fAutoBright, rotate = c.fAutoRotate, scan = c.fAutoScan,
             indicators = c.fIndicators, duplex = c.fDuplexEnabled;
  const int32_t blank = c.fAutoDiscardBlankPages, accepted = c.fAcceptedImages;
  const TIETWFilter filter = c.fFilter;
  const double highlight = c.fHighlight, shadow = c.fShadow;
  const TIEDRect frame = c.fAcquireFrame;
  IETW_GetCapabilities(this, &fCapabilities, false, OwnerWindow(), &TwainShared);
  // Each bit decides for one field. With a multi-image owner and no other changes, ksFeederEnabled
  // is set, so the feeder stays true even if the source answers false, while ksAutoDeskew is clear
  // and the source's value remains. The bits are not cleared, so they also apply to the next
  // reading after another source is selected.
  auto keep = [this](uint32_t Bit, auto& Field, const auto& Value) {
    if (fStored & Bit) Field = Value;
  };
  keep(ksFeederEnabled, c.fFeederEnabled, feeder);
  keep(ksAutoFeed, c.fAutoFeed, autoFeed);
  keep(ksAutoDeskew, c.fAutoDeskew, deskew);
  keep(ksAutoBorderDetection, c.fAutoBorderDetection, border);
  keep(ksAutoBright, c.fAutoBright, bright);
  keep(ksAutoRotate, c.fAutoRotate, rotate);
  keep(ksAutoDiscardBlankPages, c.fAutoDiscardBlankPages, blank);
  keep(ksFilter, c.fFilter, filter);
  keep(ksHighlight, c.fHighlight, highlight);
  keep(ksShadow, c.fShadow, shadow);
  keep(ksAcceptedImages, c.fAcceptedImages, accepted);
  keep(ksAutoScan, c.fAutoScan, scan);
  keep(ksIndicators, c.fIndicators, indicators);
  keep(ksDuplexEnabled, c.fDuplexEnabled, duplex);
  keep(ksAcquireFrame, c.fAcquireFrame, frame);
}

void TIETwainParams::FreeResources() {
  IETW_FreeResources(&TwainShared, OwnerWindow());
  // A fresh state replaces the released one, so later calls do not reuse freed resources and the
  // object stays usable. Both caches keep their contents.
  TwainShared = TIETwainShared();
}

// The first getter call can therefore be slow, as it opens the source; later ones only test the
// flag.
void TIETwainParams::CheckCapabilities() {
  if (fCapabilitiesValid) return;
  // Valid from now on, also when the source cannot be read (the fallback
  // values then stand).
  fCapabilitiesValid = true;
  FillKeepingStored();
}

void TIETwainParams::FillSourceListData() {
  if (fSourceListDataValid) return;
  // An empty result is remembered too: a source installed later shows up only after the flag is
  // lowered, as SetDefaultParams does.
  fSourceListDataValid = true;
  fSourceListData.clear();
  IETW_FillSourceList(fSourceListData, &TwainShared, OwnerWindow());
}

int32_t TIETwainParams::SourceCount() {
  FillSourceListData();
  return static_cast<int32_t>(fSourceListData.size());
}

std::string TIETwainParams::GetSourceName(int32_t Index) {
  FillSourceListData();
  // A negative index, like one past the end, names no source (the manager
  // then opens its default one).
  if (Index < 0 || Index >= static_cast<int32_t>(fSourceListData.size())) return {};
  return TWGetString(fSourceListData[static_cast<size_t>(Index)].ProductName);
}

void TIETwainParams::SetSelectedSource(int32_t Index) {
  // Runs before the equality test, so the front end is told even when the index does not change.
  if (IsIOOwner(fOwner)) IETwainSelectsTwainApi.CallIfInstalled(fOwner);
  if (Index == fSelectedSource) return;
  fSelectedSource = Index;
  // Lowering the flag makes the next call read the new source at once. Settings marked in fStored
  // carry over to it, since that path goes through FillKeepingStored. The index is not
  // range-checked; GetSourceName answers an index outside the list with an empty name.
  fCapabilitiesValid = false;
  CheckCapabilities();
}

bool TIETwainParams::SelectSourceByName(const std::string& Name) {
  FillSourceListData();
  // The first match in list order wins: with "ScanUnit 10" at 0 and "ScanUnit 20" at 1, the name
  // "scanunit" selects index 0. Without a match the selection stays as it was and the hook is not
  // called.
  for (size_t i = 0; i < fSourceListData.size(); ++i) {
    if (!StartsWithName(TWGetString(fSourceListData[i].ProductName), Name)) continue;
    // Reselecting the current source skips the new reading and keeps the cache.
    if (static_cast<int32_t>(i) != fSelectedSource) SetSelectedSource(static_cast<int32_t>(i));
    if (IsIOOwner(fOwner)) IETwainSelectsTwainApi.CallIfInstalled(fOwner);
    return true;
  }
  return false;
}

// Maps the manager's default source name to a list index. An empty list gives -1, and a name that
// matches no entry falls back to 0, so any other result is a valid index.
int32_t TIETwainParams::GetDefaultSource() {
  std::string name;
  IETW_GetDefaultSourceName(&TwainShared, OwnerWindow(), name);
  FillSourceListData();
  if (fSourceListData.empty()) return -1;
  for (size_t i = 0; i < fSourceListData.size(); ++i)
    if (StartsWithName(TWGetString(fSourceListData[i].ProductName), name)) return static_cast<int32_t>(i);
  return 0;
}

// ---------------------------------------------------------------------------
// Getters of the cache

#define IE_CACHED(Type, Name, Field) \
  Type TIETwainParams::Name() {      \
    CheckCapabilities();             \
    return fCapabilities.Field;      \
  }

// The list getters return pointers into the cache, which keeps ownership: callers must not delete
// them. Changes made through such a pointer set no bit in fStored, so a later reading can
// overwrite them.
IE_CACHED(TIEDoubleList*, XResolution, fXResolution.get())
IE_CACHED(TIEDoubleList*, YResolution, fYResolution.get())
IE_CACHED(TIEDoubleList*, XScaling, fXScaling.get())
IE_CACHED(TIEDoubleList*, YScaling, fYScaling.get())
IE_CACHED(TIEIntegerList*, PixelType, fPixelType.get())
IE_CACHED(TIEIntegerList*, BitDepth, fBitDepth.get())
IE_CACHED(double, Gamma, fGamma)
IE_CACHED(double, PhysicalHeight, fPhysicalHeight)
IE_CACHED(double, PhysicalWidth, fPhysicalWidth)
IE_CACHED(bool, FeederEnabled, fFeederEnabled)
IE_CACHED(bool, AutoFeed, fAutoFeed)
IE_CACHED(bool, AutoDeskew, fAutoDeskew)
IE_CACHED(bool, AutoBorderDetection, fAutoBorderDetection)
IE_CACHED(bool, AutoBright, fAutoBright)
IE_CACHED(bool, AutoRotate, fAutoRotate)
IE_CACHED(int32_t, AutoDiscardBlankPages, fAutoDiscardBlankPages)
IE_CACHED(TIETWFilter, Filter, fFilter)
IE_CACHED(double, Highlight, fHighlight)
IE_CACHED(double, Shadow, fShadow)
IE_CACHED(int32_t, AcceptedImages, fAcceptedImages)
IE_CACHED(bool, AutoScan, fAutoScan)
IE_CACHED(bool, DeviceOnline, fDeviceOnline)
IE_CACHED(bool, FeederLoaded, fFeederLoaded)
IE_CACHED(bool, PaperDetectable, fPaperDetectable)
IE_CACHED(TIEIntegerList*, Orientation, fOrientation.get())
IE_CACHED(bool, ProgressIndicators, fIndicators)
IE_CACHED(bool, DuplexEnabled, fDuplexEnabled)
IE_CACHED(bool, DuplexSupported, fDuplexSupported)
IE_CACHED(bool, AcquireFrameEnabled, fAcquireFrameEnabled)
IE_CACHED(TIEDoubleList*, Contrast, fContrast.get())
IE_CACHED(TIEDoubleList*, Brightness, fBrightness.get())
IE_CACHED(TIEDoubleList*, Threshold, fThreshold.get())
IE_CACHED(TIEDoubleList*, Rotation, fRotation.get())
IE_CACHED(TIEIntegerList*, StandardSize, fStandardSize.get())

#undef IE_CACHED

double TIETwainParams::AcquireFrame(int32_t Side) {
  CheckCapabilities();
  const TIEDRect& r = fCapabilities.fAcquireFrame;
  // Sides are numbered 0 left, 1 top, 2 right, 3 bottom, matching SetAcquireFrame; any other
  // number reads as 0.
  switch (Side) {
    case 0: return r.Left;
    case 1: return r.Top;
    case 2: return r.Right;
    case 3: return r.Bottom;
    default: return 0;
  }
}

void TIETwainParams::SetAcquireFrame(int32_t Side, double v) {
  TIEDRect& r = fCapabilities.fAcquireFrame;
  // One bit covers the whole frame. Setting side 2 to 8.5 before the first reading keeps 8.5
  // through it, but the other three sides also keep what they held before, not the source's
  // values. The setter itself does not open the source.
  fStored |= ksAcquireFrame;
  switch (Side) {
    case 0: r.Left = v; break;
    case 1: r.Top = v; break;
    case 2: r.Right = v; break;
    case 3: r.Bottom = v; break;
    default: break;
  }
}

}  // namespace ie
