// TIEAcquireParams: one front end over the TWAIN layer, the WIA component
// and camera cards. It remembers which interface is selected, describes the
// current source as a TIEAcquireSource, lists the sources of every allowed
// interface, selects one by record or source string, and acquires one image
// or many through the selected interface.
//
// The objects it drives belong to its owner, which attaches them (Attach);
// a missing object makes the operations of that interface answer false or
// nothing. Nothing here raises for a missing or failing device.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "imaging/acquisition/acquirecallback.h"
#include "imaging/acquisition/acquiresource.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/lists.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIETwainParams;
class TIEDcimAcquire;
class TIEWia;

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

  // Whether the WIA path shows the device's dialog before transferring.
  bool WIAVisibleDialog() const { return fWIAVisibleDialog; }
  void SetWIAVisibleDialog(bool Value) { fWIAVisibleDialog = Value; }

 private:
  bool DoAcquire(bool Multiple, TIEBitmap* DestBitmap, TObject* DestIOParamVals, const TIEMultiCallBack& OnGetImage,
                 const TIEProgressEvent& OnProgress, bool NativePixelFormat);
  TIEAcquireSource GetTwainSource(int32_t Index);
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
