/*
 * Holds the display values the image views share, with usable defaults until start-up overwrites
 * most of them from the screen, system metrics and processor. The preview background settings are
 * left alone by start-up, so a program's earlier change survives. The inverting pen exists only
 * between initialization and release.
 */
#include "imaging/views/viewglobals.h"

#include "imaging/model/viewhelpers.h"
#include "platform/windowing/application.h"

namespace ie {

int32_t IEGlobalScreenDepth = 32;
bool IEGlobalRemoteSession = false;
bool IEGlobalMMX = false;
int32_t IEGlobalEdgeX = 2, IEGlobalEdgeY = 2;
int32_t IEGlobalBorderX = 1, IEGlobalBorderY = 1;
int32_t IEGlobalHScrollHeight = 17, IEGlobalVScrollWidth = 17;
double IEGlobalZoomGridThreshold = 400;
TColor IEPreviewsBackground = clBtnFace;
TIEBackgroundStyle IEPreviewsBackgroundStyle = iebsSolid;

namespace {

std::unique_ptr<TPen>& XORPen() {
  static std::unique_ptr<TPen> pen;
  return pen;
}

}  // namespace

TPen* IEGlobalXORPen() { return XORPen().get(); }

void IEInitViewGlobals() {
  // Every surface the platform paints on is 32 bits per pixel.
  IEGlobalScreenDepth = 32;
  IEGlobalRemoteSession = IEIsRemoteSession();
  // Without a screen object the DPI variables keep their previous values.
  if (Screen != nullptr) {
    IEScreenDpiX = Screen->PixelsPerInch();
    IEScreenDpiY = IEScreenDpiX;
  }
  IEDefaultDPIX = 300;
  IEDefaultDPIY = 300;
  IEGlobalMMX = IEHasMMX();
  IEGlobalEdgeX = GetSystemMetrics(SM_CXEDGE);
  IEGlobalEdgeY = GetSystemMetrics(SM_CYEDGE);
  IEGlobalBorderX = GetSystemMetrics(SM_CXBORDER);
  IEGlobalBorderY = GetSystemMetrics(SM_CYBORDER);
  IEGlobalHScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
  IEGlobalVScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  IEGlobalZoomGridThreshold = 400;
  auto pen = std::make_unique<TPen>();
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  // Running start-up again destroys the previous pen, so pointers obtained from IEGlobalXORPen
  // before then must not be kept.
  XORPen() = std::move(pen);
}

void IEFreeViewGlobals() { XORPen().reset(); }

}  // namespace ie
