// Screen capture into the working image.
#include "imaging/io/ioentry_p.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "platform/graphics/bitmap.h"
#include "platform/windowing/screencapture.h"

namespace ie {

void TRedarAzIO::CaptureFromScreen(TIECSSource Source, TCursor MouseCursor) {
  if (TryAsync(ieCaptureFromScreen, [this, Source, MouseCursor] { CaptureFromScreen(Source, MouseCursor); })) return;
  if (!PrepareBitmap()) return;
  Finishing(this, [&] {
    SetAborting(false);
    static constexpr TScreenCaptureSource kSource[] = {scsScreen, scsActiveWindow, scsActiveWindowClient};
    TBitmap shot;
    bool ok = false;
    // The window system is read on the GUI thread.
    TThread::Synchronize(nullptr, [&] {
      // An empty source captures nothing.
      TPoint origin;
      if (!GrabScreenSource(kSource[Source], &shot, origin) || shot.Width() <= 0 || shot.Height() <= 0) return;
      // The arrow where the pointer is in the picture.
      if (MouseCursor != crNone) {
        const TPoint p = ScreenCursorPos();
        DrawArrowCursor(shot.Canvas(), p.X - origin.X, p.Y - origin.Y);
      }
      ok = true;
    });
    if (!ok) {
      SetAborting(true);  // nothing captured: the image stays as it was
      return 0;
    }
    fIEBitmap->CopyFromTBitmap(&shot);
    if (fIEBitmap->PixelFormat() != ie24RGB) fIEBitmap->SetPixelFormat(ie24RGB);
    fParams->SetDpiX(IEScreenDpiX);
    fParams->SetDpiY(IEScreenDpiY);
    Update();
    return 0;
  });
}

}  // namespace ie
