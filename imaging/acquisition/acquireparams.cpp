/*
 * Routes the listing, selecting and acquiring of images to TWAIN, WIA or camera cards, by the
 * interface held in fSelectedSourceApi. Listing, selecting and acquiring first refresh the three
 * object pointers through LinkOwnerParams, and each use of a pointer tests it for null. A choice
 * made from a mixed list travels as a source string: FillListWithSources writes it, SelectSource
 * shows it, and SetSourceByStr parses it back into the record SetSource needs. Both Acquire forms
 * meet in DoAcquire, which lends the caller's bitmap and callback to the WIA component for one
 * transfer and then puts the component's own back.
 */
#include "imaging/acquisition/acquireparams.h"

#include <filesystem>
#include <memory>

#include "imaging/acquisition/dcim.h"
#include "imaging/acquisition/twain.h"
#include "imaging/acquisition/wia.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ioacquire.h"
#include "imaging/model/viewhelpers.h"
#include "platform/windowing/wincontrol.h"
#include "platform/services/uiservices.h"

namespace ie {

plat::THook<bool(const std::vector<std::string>&, std::string&)> IEAcquireSourceDialogHook(
    "The acquire-source dialog", "ie::IERegisterDialogsUnits()");

namespace {

// The search is case-sensitive, so the text must have gone through UpperCase and Word must be in
// capitals.
bool ContainsText(const std::string& Upper, const char* Word) { return Upper.find(Word) != std::string::npos; }

// Works on a copy, so the caller keeps the name as the device spells it. Only ASCII letters
// change; bytes of accented or other letters pass through whatever the locale.
std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// True when the set holds Api and nothing else: {ieaTwain, ieaWIA} is false for both of its
// members.
bool Only(const TIEAcquireApis& Apis, TIEAcquireApi Api) {
  return Apis.Contains(Api) && Apis == TIEAcquireApis{Api};
}

}  // namespace

TIEAcquireParams::TIEAcquireParams(TComponent* Owner) : fOwner(Owner) {}

// An owner that is null or of another kind, or one whose objects are not made yet, leaves the
// pointers from the last Attach in place.
void TIEAcquireParams::LinkOwnerParams(bool WithWIA) {
  auto* owner = dynamic_cast<TIEAcquireOwner*>(fOwner);
  TIEAcquireObjects* objects = owner ? owner->AcquireObjectsIfMade() : nullptr;
  // Only the component's own front end takes its objects.
  if (objects && objects->AcquireParams() == this) objects->InitializeAcquireSource(WithWIA);
}

// Replaces all three pointers at once, so a null argument detaches that interface. Nothing is
// deleted here.
void TIEAcquireParams::Attach(TIETwainParams* Twain, TIEDcimAcquire* Dcim, TIEWia* Wia) {
  fTwainParams = Twain;
  fDcimParams = Dcim;
  fWiaParams = Wia;
}

// Any index outside 0 to SourceCount() - 1 gives the empty source, so SelectedSource can pass on
// whatever index the TWAIN parameters report.
TIEAcquireSource TIEAcquireParams::GetTwainSource(int32_t Index) {
  if (!fTwainParams || Index < 0 || Index >= fTwainParams->SourceCount()) return IEEmptyAcquireSource();
  const std::string name = fTwainParams->GetSourceName(Index);
  const std::string upper = UpperCase(name);
  // The device type is guessed from the name alone. "Flatbed Scanner" is a scanner and "Webcam" a
  // camera; a name with both words is a scanner, because SCAN is tested first.
  const TIEAcquireDeviceType type =
      ContainsText(upper, "SCAN") ? ieadScanner : ContainsText(upper, "CAM") ? ieadCamera : ieadUnknown;
  return IEMakeAcquireSource(ieaTwain, Index, name, type);
}

TIEAcquireSource TIEAcquireParams::GetWiaSource(int32_t Index) {
  if (!fWiaParams || Index < 0 || Index >= fWiaParams->DevicesInfoCount()) return IEEmptyAcquireSource();
  const TIEWiaDeviceInfo* info = fWiaParams->GetDevicesInfo(Index);
  if (!info) return IEEmptyAcquireSource();
  const TIEAcquireDeviceType type = info->DeviceType == iewScanner         ? ieadScanner
                                    : info->DeviceType == iewDigitalCamera ? ieadCamera
                                                                           : ieadUnknown;
  return IEMakeAcquireSource(ieaWIA, Index, info->Name, type);
}

// Does not refresh the pointers itself: a caller that needs the owner's current objects has to run
// LinkOwnerParams first, as SelectSource does through FillListWithSources.
TIEAcquireSource TIEAcquireParams::SelectedSource() {
  switch (fSelectedSourceApi) {
    case ieaTwain:
      return fTwainParams ? GetTwainSource(fTwainParams->SelectedSource()) : IEEmptyAcquireSource();
    case ieaWIA:
      if (!fWiaParams) return IEEmptyAcquireSource();
      fWiaParams->DevicesInfoCount();  // connects to the first device when none is
      return GetWiaSource(fWiaParams->ConnectedDeviceIndex());
    case ieaDCIM: {
      if (!fDcimParams || fDcimParams->SelectedSource().empty()) return IEEmptyAcquireSource();
      const std::string folder = fDcimParams->SelectedSource();
      // Two steps up lead from the picture folder to the root of the card: "/media/card/DCIM/100"
      // gives "/media/card". A relative "DCIM/100" leaves nothing, and "/" stands in for it.
      std::string root = std::filesystem::path(folder).parent_path().parent_path().string();
      if (root.empty()) root = "/";
      return IEMakeAcquireSource(ieaDCIM, folder, "Device on " + root, ieadDrive);
    }
    default:
      return IEEmptyAcquireSource();
  }
}

void TIEAcquireParams::FillListWithSources(TStrings* Dest, TIEAcquireApis Apis, bool NameOnly) {
  if (!Dest) return;
  if (Apis.Empty()) Apis = TIEAcquireApis{ieaTwain, ieaWIA, ieaDCIM};
  LinkOwnerParams(Apis.Contains(ieaWIA));
  Dest->Clear();
  if (Apis.Contains(ieaTwain) && fTwainParams)
    for (int32_t i = 0, n = fTwainParams->SourceCount(); i < n; ++i)
      Dest->Add(NameOnly ? fTwainParams->GetSourceName(i) : IEAcquireSourceToStr(GetTwainSource(i)));
  if (Apis.Contains(ieaWIA) && fWiaParams)
    for (int32_t i = 0, n = fWiaParams->DevicesInfoCount(); i < n; ++i) {
      const TIEWiaDeviceInfo* info = fWiaParams->GetDevicesInfo(i);
      // A device without a record still gets a line, so in a list of WIA sources alone the line
      // number stays the device index.
      Dest->Add(NameOnly ? (info ? info->Name : std::string()) : IEAcquireSourceToStr(GetWiaSource(i)));
    }
  if (Apis.Contains(ieaDCIM) && fDcimParams) fDcimParams->GetListOfDcimSources(Dest, NameOnly);
  // A list of TWAIN or WIA alone keeps the order of its interface, where line and source index
  // agree. Other lists are sorted, but only when Dest is a TStringList; another kind of list keeps
  // the order of filling.
  if (!Only(Apis, ieaTwain) && !Only(Apis, ieaWIA))
    if (auto* list = dynamic_cast<TStringList*>(Dest)) list->Sort();
}

bool TIEAcquireParams::SetSource(TIEAcquireApi Api, const TIEAcquireLocation& Location) {
  // Location holds a number or a text; the one it does not hold keeps its default here, -1 or the
  // empty name.
  int32_t index = -1;
  std::string name;
  if (const auto* i = std::get_if<int32_t>(&Location)) index = *i;
  if (const auto* s = std::get_if<std::string>(&Location)) name = *s;
  const bool byName = std::holds_alternative<std::string>(Location);
  LinkOwnerParams(Api == ieaWIA);
  bool result = false;
  switch (Api) {
    case ieaTwain:
      if (!fTwainParams) break;
      if (byName) {
        result = fTwainParams->SelectSourceByName(name);
      } else {
        // If there is no default source either, the index stays negative and the result stays
        // false.
        if (index == -1) index = fTwainParams->GetDefaultSource();
        if (index >= 0) {
          // An exception from the TWAIN parameters becomes a plain false, because this class
          // promises not to raise for a failing device.
          try {
            fTwainParams->SetSelectedSource(index);
            result = true;
          } catch (const std::exception&) {
            result = false;
          }
        }
      }
      break;
    case ieaWIA:
      if (!fWiaParams) break;
      result = byName ? fWiaParams->ConnectTo_(name) : fWiaParams->ConnectTo_(index == -1 ? 0 : index);
      break;
    case ieaDCIM:
      // Cards are chosen by text alone: a numeric Location arrives here as an empty name.
      result = fDcimParams && fDcimParams->SetSelectedSource(name);
      break;
    default:
      break;
  }
  fSelectedSourceApi = Api;
  return result;
}

bool TIEAcquireParams::SelectSource(TIEAcquireApis Apis) {
  if (Apis.Empty()) Apis = TIEAcquireApis{ieaTwain, ieaWIA, ieaDCIM};
  LinkOwnerParams(Apis.Contains(ieaWIA));
  // A single TWAIN or WIA request goes to that interface's own dialog, and fSelectedSourceApi
  // changes only after the dialog was confirmed. Everything else, cards alone included, uses the
  // combined list below.
  if (Only(Apis, ieaTwain)) {
    if (!fTwainParams) return false;
    std::string name;
    // A cancelled dialog gives no name: the selection stays as it was.
    if (!IETW_SelectSourceDialog(name, &fTwainParams->TwainShared, 0) || name.empty()) return false;
    fTwainParams->SelectSourceByName(name);
    fSelectedSourceApi = ieaTwain;
    return true;
  }
  if (Only(Apis, ieaWIA)) {
    if (!fWiaParams || !fWiaParams->ConnectToUsingDialog_()) return false;
    fSelectedSourceApi = ieaWIA;
    return true;
  }
  TStringList sources;
  // Full source strings are needed here, not names: they are compared with the current source and
  // parsed back after the choice.
  FillListWithSources(&sources, Apis, false);
  if (sources.Count() == 0) {
    MessageDlg("No acquisition devices could be located on your computer.", mtError, {mbOK});
    return false;
  }
  // Read after the list is filled, since filling it has refreshed the pointers SelectedSource
  // relies on.
  const std::string current = IEAcquireSourceToStr(SelectedSource());
  if (IEAcquireSourceDialogHook.Installed()) {
    std::vector<std::string> entries;
    for (int32_t i = 0; i < sources.Count(); ++i) entries.push_back(sources.Strings(i));
    std::string chosen = current;
    // Leaving before SetSourceByStr is what keeps the selection on a cancel, as SetSource changes
    // the interface even when it fails.
    if (!IEAcquireSourceDialogHook.Call(entries, chosen) || chosen.empty()) return false;
    return SetSourceByStr(chosen);
  }
  TListChoiceRequest request;
  request.Title = "Select Acquire Device";
  request.Prompt = "Select an acquisition device:";
  request.ItemIndex = -1;
  for (int32_t i = 0; i < sources.Count(); ++i) {
    // The user sees the bare name, while the answer is an index into sources. Both lists must keep
    // the same order; two devices of the same name then stay distinct.
    request.Items.push_back(IEStrToAcquireSource(sources.Strings(i)).Name);
    if (sources.Strings(i) == current) request.ItemIndex = i;
  }
  int32_t index = -1;
  if (!UIServices().ListChoiceDialog(request, index) || index < 0 || index >= sources.Count()) return false;
  return SetSourceByStr(sources.Strings(index));
}

bool TIEAcquireParams::SetSourceByStr(const std::string& S) {
  const TIEAcquireSource source = IEStrToAcquireSource(S);
  return SetSource(source.Api, source.Location);
}

bool TIEAcquireParams::Acquire(TIEBitmap* DestBitmap, TObject* DestIOParamVals, const TIEProgressEvent& OnProgress,
                               bool NativePixelFormat) {
  return DoAcquire(false, DestBitmap, DestIOParamVals, nullptr, OnProgress, NativePixelFormat);
}

bool TIEAcquireParams::Acquire(const TIEMultiCallBack& OnGetImage, const TIEProgressEvent& OnProgress,
                               bool NativePixelFormat) {
  return DoAcquire(true, nullptr, nullptr, OnGetImage, OnProgress, NativePixelFormat);
}

// Multiple goes with OnGetImage and a null bitmap, a single image with DestBitmap and an empty
// callback. NativePixelFormat is passed on by the TWAIN branch alone.
bool TIEAcquireParams::DoAcquire(bool Multiple, TIEBitmap* DestBitmap, TObject* DestIOParamVals,
                                 const TIEMultiCallBack& OnGetImage, const TIEProgressEvent& OnProgress,
                                 bool NativePixelFormat) {
  // Clears an abort left from an earlier run, which would otherwise be seen by this one.
  fAborting = false;
  LinkOwnerParams(fSelectedSourceApi == ieaWIA);
  switch (fSelectedSourceApi) {
    case ieaTwain: {
      if (!fTwainParams) return false;
      TProgressRec progress;
      progress.fOnProgress = OnProgress;
      progress.Sender = fOwner;
      // Points at the member itself, so SetAborting(true) called while the acquisition runs is
      // visible to the TWAIN layer.
      progress.Aborting = &fAborting;
      if (!Multiple) {
        fTwainParams->LastError = 0;
        fTwainParams->LastErrorStr.clear();
      }
      // The owner's window is the acquisition's parent, and gets the
      // keyboard focus back from the source afterwards.
      const HWND window = IEGetOwnerWindowHandle(fOwner);
      const bool result =
          IETW_Acquire(DestBitmap, Multiple, fTwainParams, OnGetImage, dynamic_cast<TIOParamsVals*>(DestIOParamVals),
                       &progress, &fTwainParams->TwainShared, window, NativePixelFormat);
      if (TWinControl* owner = window != 0 ? TWinControl::FindControl(window) : nullptr; owner && owner->CanFocus())
        owner->SetFocus();
      return result;
    }
    case ieaWIA: {
      if (!fWiaParams) return false;
      // Comes before any change to the component, so a cancelled dialog has nothing to restore.
      if (fWIAVisibleDialog && !fWiaParams->ShowAcquireDialog(true)) return false;
      std::unique_ptr<TIEBitmap> temporary;
      if (!DestBitmap) {
        temporary = std::make_unique<TIEBitmap>();
        DestBitmap = temporary.get();
      }
      TIEBitmap* const previous = fWiaParams->ProcessingBitmap;
      fWiaParams->ProcessingBitmap = DestBitmap;
      // A copy, used twice: to restore the handler at the end, and inside the wrapper below so
      // that the component's own handler still runs.
      const TIEMultiCallBack previousOnGetPage = fWiaParams->OnGetPage;
      if (OnGetImage) fWiaParams->OnGetPage = OnGetImage;
      // One image: its parameters go to the caller's object, as through
      // TWAIN (the page handler fills the object the callback names).
      if (auto* params = Multiple ? nullptr : dynamic_cast<TIOParamsVals*>(DestIOParamVals))
        fWiaParams->OnGetPage = [previousOnGetPage, params](TIEBitmap* Bitmap, TObject*& IOParams, int32_t DpiX,
                                                            int32_t DpiY) {
          if (previousOnGetPage) previousOnGetPage(Bitmap, IOParams, DpiX, DpiY);
          // An object already named by the component's handler wins over the caller's. The wrapper
          // holds a bare pointer to params, which is fine only because OnGetPage is restored
          // before this method returns.
          if (!IOParams) IOParams = params;
        };
      // Every page the document source holds; the source itself (feeder
      // or flatbed) stays as the caller's FeederEnabled set it.
      if (Multiple) fWiaParams->SetDeviceProperty(3096, 0);
      const bool result = fWiaParams->Transfer(nullptr, Multiple);
      // The bitmap and the callback are the caller's (or a temporary
      // bitmap): leave nothing behind that may outlive them.
      fWiaParams->ProcessingBitmap = previous;
      fWiaParams->OnGetPage = previousOnGetPage;
      return result;
    }
    case ieaDCIM:
      return fDcimParams && fDcimParams->AcquireEx(Multiple, DestBitmap, DestIOParamVals, OnGetImage, "", false,
                                                   OnProgress);
    default:
      return false;
  }
}

}  // namespace ie
