// TRedarAzMIO: the multi-image input/output component of a thumbnail grid.
//
// Attached to one grid, it keeps one parameters record (TIOParamsVals) per
// image of the grid, in the grid's order: it listens to the grid's change
// notification and inserts, deletes, moves or swaps its records as the grid
// did (GetLastOp). While a grid is attached ParamsCount equals the grid's
// ImageCount and record i belongs to image i; the grid's loads copy what
// their reader found into the record of the image they loaded.
//
// This build has the component, its attachment and its parameters list. The
// multi-page loaders, saving, acquisition, dialogs and printing are not part
// of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TRedarAzMView;
struct TIEBitmapChangeListener;

class TRedarAzMIO : public TComponent {
 public:
  explicit TRedarAzMIO(TComponent* AOwner = nullptr);
  ~TRedarAzMIO() override;
  TRedarAzMIO(const TRedarAzMIO&) = delete;
  TRedarAzMIO& operator=(const TRedarAzMIO&) = delete;

  TRedarAzMView* AttachedMView() const { return fRedarAzMView; }
  // Detaches from the old grid; attaches to Value (nil: none) and appends
  // records until there is one per image of the grid (records beyond the
  // grid's count stay).
  void SetAttachedMView(TRedarAzMView* Value);
  int32_t ParamsCount() const { return static_cast<int32_t>(fParams.size()); }
  // The record of image idx; nil out of range.
  TIOParamsVals* Params(int32_t idx) const;
  // With a grid attached: its Update and ImageChange.
  void Update();
  // OnProgress(100), then OnFinishWork.
  virtual void DoFinishWork();

  bool Aborting() const { return fAborting; }
  void SetAborting(bool Value) { fAborting = Value; }
  // Loads through the grid resample images whose horizontal and vertical
  // resolutions differ (the grid hands AutoAdjustDPI to its reader).
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  std::string RedarAzVersion() const { return "4.1.0"; }
  void SetRedarAzVersion(const std::string&) {}

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void MViewBitmapChanged(TObject* Sender, bool Destroying);
  void Detach();
  void InsertParams(int32_t Index);
  void DeleteParams(int32_t Index);
  void MoveParams(int32_t Index, int32_t NewIndex);
  void SwapParams(int32_t Index, int32_t Index2);

  TRedarAzMView* fRedarAzMView = nullptr;
  TIEBitmapChangeListener* fRedarAzMViewBitmapChangeHandle = nullptr;
  std::vector<std::unique_ptr<TIOParamsVals>> fParams;
  bool fAborting = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
};

}  // namespace ie
