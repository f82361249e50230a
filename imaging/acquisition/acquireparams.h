// TIEAcquireParams: one front end over the TWAIN layer, the WIA component
// and camera cards. It remembers which interface is selected, describes the
// current source as a TIEAcquireSource, lists the sources of every allowed
// interface, selects one by record or source string, and acquires one image
// or many through the selected interface.
//
// The objects it drives belong to its owner, which attaches them (Attach);
// the front end of an input/output component has them attached anew from
// the component before each operation;
// a missing object makes the operations of that interface answer false or
// nothing. Nothing here raises for a missing or failing device.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/acquisition/acquirecallback.h"
#include "imaging/acquisition/acquiresource.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/hook.h"
#include "platform/core/lists.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

enum TIEAcquirePixelType : uint8_t { ieapMonochrome, ieap8BitGrayScale, ieapFullColor, ieapOther };
enum TIEAcquireOrientation : uint8_t { ieaoPortrait, ieaoLandscape, ieaoRotate90, ieaoRotate180 };
enum TIEAcquireRotation : uint8_t { iearNone, iear90CW, iear180CW, iear270CW };

class TIETwainParams;
class TIEDcimAcquire;
class TIEWia;

// The acquire-source dialog of the dialogs library, installed at its
// start-up: Sources are source strings; Selected comes in as the current
// source's string (preselected when listed) and goes out as the chosen one;
// true when the user confirmed a choice. Without it SelectSource asks
// through the UI services' list choice.
extern plat::THook<bool(const std::vector<std::string>& Sources, std::string& Selected)> IEAcquireSourceDialogHook;

class TIEAcquireParams : public TObject {
 public:
  explicit TIEAcquireParams(TComponent* Owner);

  // The owner's acquisition objects (not owned; nullptr for none).
  void Attach(TIETwainParams* Twain, TIEDcimAcquire* Dcim, TIEWia* Wia);
  TIETwainParams* AttachedTwainParams() const { return fTwainParams; }
  TIEDcimAcquire* AttachedDCIMParams() const { return fDcimParams; }
  TIEWia* AttachedWIAParams() const { return fWiaParams; }

  TIEAcquireApi SelectedSourceApi() const { return fSelectedSourceApi; }
  // Marks an interface selected from outside (a TWAIN selection, a WIA
  // connection, a card selection made on the objects themselves).
  void SetSelectedSourceApi(TIEAcquireApi Api) { fSelectedSourceApi = Api; }
  // The current source of the selected interface; the empty source when
  // there is none. Under WIA this connects to the first device when none
  // is connected.
  TIEAcquireSource SelectedSource();

  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool Value) { fAborting = Value; }

  // Clears Dest and fills it with the sources of Apis (empty: all), TWAIN
  // first, then WIA, then cards: names (folders for cards) with NameOnly,
  // else source strings. Sorted unless Apis is exactly one of TWAIN or WIA.
  void FillListWithSources(TStrings* Dest, TIEAcquireApis Apis, bool NameOnly);

  // Lets the user choose a source of Apis (empty: all): only TWAIN, the
  // source manager's dialog; only WIA, the WIA device dialog; otherwise the
  // acquire-source list of every allowed source, or, when there is none, a
  // message. False when nothing was chosen; a cancel keeps the selection.
  bool SelectSource(TIEAcquireApis Apis = {});

  // Selects a source; SelectedSourceApi becomes Api whatever the outcome.
  // An integer Location is an index (-1: TWAIN's default source, WIA's
  // first device), a text a name (cards: a folder, volume or source string).
  bool SetSource(TIEAcquireApi Api, const TIEAcquireLocation& Location);
  // SetSource with the record the source string names (ieaNone, false, for
  // a text that does not parse).
  bool SetSourceByStr(const std::string& S);

  // One image into DestBitmap (and DestIOParamVals), or every image to
  // OnGetImage, through the selected interface.
  bool Acquire(TIEBitmap* DestBitmap, TObject* DestIOParamVals, const TIEProgressEvent& OnProgress,
               bool NativePixelFormat = false);
  bool Acquire(const TIEMultiCallBack& OnGetImage, const TIEProgressEvent& OnProgress,
               bool NativePixelFormat = false);

  // The scanner settings of the selected interface: the TWAIN parameters'
  // values (list-valued ones by their current value) or the WIA device's
  // properties (of its first image item, or of the device itself for the
  // document handling and bed size). Cards and no source read the neutral
  // values (0, 8 bits, full colour, portrait, no rotation, false; the frame
  // enabled at 0) and ignore writes. Sizes and frames are in inches; for
  // WIA the right and bottom of the frame are margins to the bed's edges.
  bool VisibleDialog();
  void SetVisibleDialog(bool v);
  double XResolution();
  void SetXResolution(double v);
  double YResolution();
  void SetYResolution(double v);
  double Contrast();
  void SetContrast(double v);
  double Brightness();
  void SetBrightness(double v);
  double Threshold();
  void SetThreshold(double v);
  int32_t BitDepth();
  void SetBitDepth(int32_t v);
  TIEAcquirePixelType PixelType();
  void SetPixelType(TIEAcquirePixelType v);
  TIEAcquireOrientation Orientation();
  void SetOrientation(TIEAcquireOrientation v);
  TIEAcquireRotation Rotation();
  void SetRotation(TIEAcquireRotation v);
  bool FeederEnabled();
  void SetFeederEnabled(bool v);
  bool AutoFeed();
  void SetAutoFeed(bool v);
  bool DuplexEnabled();
  void SetDuplexEnabled(bool v);
  bool FeederLoaded();
  bool PaperDetectable();
  bool DuplexSupported();
  double PhysicalWidth();
  double PhysicalHeight();
  int32_t PhysicalWidthPixels();
  int32_t PhysicalHeightPixels();
  bool AcquireFrameEnabled();
  void SetAcquireFrameEnabled(bool v);
  // Side 0 left, 1 top, 2 right, 3 bottom.
  double AcquireFrame(int32_t Side);
  void SetAcquireFrame(int32_t Side, double v);

  // Whether the WIA path shows the device's dialog before transferring.
  bool WIAVisibleDialog() const { return fWIAVisibleDialog; }
  void SetWIAVisibleDialog(bool Value) { fWIAVisibleDialog = Value; }

 private:
  // The owning component's objects attached anew (its
  // InitializeAcquireSource), when this is that component's front end.
  void LinkOwnerParams(bool WithWIA);
  bool DoAcquire(bool Multiple, TIEBitmap* DestBitmap, TObject* DestIOParamVals, const TIEMultiCallBack& OnGetImage,
                 const TIEProgressEvent& OnProgress, bool NativePixelFormat);
  TIEAcquireSource GetTwainSource(int32_t Index);
  // WIA property helpers: an item property of the first image item or a
  // device property, as a number (0 when absent).
  double WiaItem(uint32_t Id);
  void SetWiaItem(uint32_t Id, double v);
  int32_t WiaDevice(uint32_t Id);
  bool WiaDeviceBit(uint32_t Id, int32_t Bit);
  void SetWiaDeviceBit(uint32_t Id, int32_t Bit, bool v);
  TIEAcquireSource GetWiaSource(int32_t Index);

  TComponent* fOwner;
  TIETwainParams* fTwainParams = nullptr;
  TIEDcimAcquire* fDcimParams = nullptr;
  TIEWia* fWiaParams = nullptr;
  bool fWIAVisibleDialog = true;
  std::atomic<bool> fAborting{false};
  TIEAcquireApi fSelectedSourceApi = ieaTwain;
};

}  // namespace ie
