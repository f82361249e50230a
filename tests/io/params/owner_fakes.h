// A stand-in for the I/O component that owns a parameters record, and for the
// image view attached to it, recording what the record asks of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/io/paramsowner.h"
#include "imaging/model/iebitmap.h"
#include "platform/graphics/bitmap.h"

namespace iotest {

using namespace ie;

class FakeView : public TObject, public TIEViewResolution {
 public:
  std::vector<std::string> Calls;
  void LockUpdate() override { Calls.push_back("Lock"); }
  void UnLockUpdateEx() override { Calls.push_back("Unlock"); }
  void SetDPIX(int32_t v) override { Calls.push_back("X" + std::to_string(v)); }
  void SetDPIY(int32_t v) override { Calls.push_back("Y" + std::to_string(v)); }
};

class FakeOwner : public TIOParamsOwner {
 public:
  std::unique_ptr<TBitmap> Platform;
  std::unique_ptr<TIEBitmap> Image;
  TObject* View = nullptr;
  TBitmap* ParamsPlatformBitmap() override { return Platform.get(); }
  TIEBitmap* ParamsIEBitmap() override { return Image.get(); }
  TObject* ParamsAttachedView() override { return View; }
};

}  // namespace iotest
