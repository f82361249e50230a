// An image view for the component tests: it shows a TIEBitmap or a platform
// bitmap the test gives it, counts its paints and the notices it receives,
// and handles the private messages as the image view does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "imaging/io/ioviewlink.h"
#include "imaging/views/ieview.h"
#include "platform/core/threads.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "tests/support/guiloop.h"

namespace ie::test {

class TTestView : public TIEView {
 public:
  explicit TTestView(TComponent* AOwner) : TIEView(AOwner) {}

  TIEBitmap* Image = nullptr;
  TBitmap* PlatformBitmap = nullptr;
  bool MultiImage = false;
  int Paints = 0;
  int Updates = 0;
  int UpdateMessages = 0;
  int ImageChanges = 0;
  int Finishes = 0;
  std::vector<int> Progress;
  // Notices in arrival order: 'U' update message, 'C' image change,
  // 'P' progress, 'F' finish.
  std::string Order;
  bool OffGuiThread = false;

  TIEBitmap* GetIEBitmap() override { return Image; }
  TBitmap* GetBitmap() override { return PlatformBitmap; }
  bool IOViewIsMultiImage() override { return MultiImage; }
  // Shows another image and tells the listeners.
  void Replace(TIEBitmap* NewImage, TBitmap* NewBitmap = nullptr) {
    Image = NewImage;
    PlatformBitmap = NewBitmap;
    CallBitmapChangeEvents();
  }
  void ImageChange() override {
    Note('C');
    ++ImageChanges;
  }
  void Update() override {
    Note(0);
    ++Updates;
    TIEView::Update();
  }

 protected:
  void Paint() override {
    Note(0);
    ++Paints;
    Canvas()->FillRect(ClientRect());
  }
  void Dispatch(TMessage& M) override {
    switch (M.Msg) {
      case IEM_UPDATE:
        Note('U');
        ++UpdateMessages;
        break;
      case IEM_PROGRESS:
        Note('P');
        Progress.push_back(static_cast<int>(M.WParam));
        break;
      case IEM_FINISHWORK:
        Note('F');
        ++Finishes;
        break;
      default: TIEView::Dispatch(M);
    }
  }

 private:
  void Note(char c) {
    if (!IsGuiThread()) OffGuiThread = true;
    if (c) Order += c;
  }
};

using plat::test::Flush;
using plat::test::ProcessUntil;

}  // namespace ie::test
