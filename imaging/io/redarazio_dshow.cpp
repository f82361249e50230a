// TRedarAzIO: its video capture object, made through the acquisition
// library, and the view window that receives the object's messages.
#include "imaging/io/redarazio.h"

namespace ie {

plat::THook<TIEDirectShow*(std::unique_ptr<TObject>&)> IENewDShowParams("TRedarAzIO.DShowParams",
                                                                       "ie::IERegisterAcquisitionUnits()");
plat::THook<void(TIEDirectShow*, HWND)> IEDShowParamsNotify("TRedarAzIO.DShowParams",
                                                            "ie::IERegisterAcquisitionUnits()");

TIEDirectShow* TRedarAzIO::GetDShowParams() {
  if (!fDShowParams) {
    std::unique_ptr<TObject> holder;
    TIEDirectShow* d = IENewDShowParams.Call(holder);
    fDShowHolder = std::move(holder);
    fDShowParams = d;
    // The attached view's window (made now on the GUI thread) gets the
    // messages.
    if (fRedarAzView && (IsGuiThread() || fRedarAzView->IOViewHandleAllocated()))
      IEDShowParamsNotify.Call(fDShowParams, fRedarAzView->IOViewHandle());
  }
  return fDShowParams;
}

void TRedarAzIO::RecreatedTRedarAzViewHandle() {
  if (fDShowParams && fRedarAzView && fRedarAzView->IOViewHandleAllocated())
    IEDShowParamsNotify.Call(fDShowParams, fRedarAzView->IOViewHandle());
}

}  // namespace ie
