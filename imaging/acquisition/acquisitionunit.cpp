#include "imaging/acquisition/acquisitionunit.h"

#include "imaging/acquisition/directshow.h"
#include "imaging/io/ioviewlink.h"
#include "imaging/io/redarazio.h"

namespace ie {

namespace {

TIEDirectShow* NewDShowParams(std::unique_ptr<TObject>& Holder) {
  auto d = std::make_unique<TIEDirectShow>();
  TIEDirectShow* p = d.get();
  Holder = std::move(d);
  return p;
}

void DShowParamsNotify(TIEDirectShow* DShow, HWND Window) {
  if (DShow && DShow->NotifyWindow() != Window) DShow->SetNotifyWindow(Window, IEM_NEWFRAME, IEM_EVENT);
}

}  // namespace

void IERegisterAcquisitionUnits() {
  IENewDShowParams.Install(NewDShowParams);
  IEDShowParamsNotify.Install(DShowParamsNotify);
}

}  // namespace ie
