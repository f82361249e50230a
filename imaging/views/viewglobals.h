// Process-wide values of the image views, set once by IEInitViewGlobals (run
// by the library start-up) and released by IEFreeViewGlobals (run by the
// library shut-down). Until start-up runs they hold the defaults below, so a
// view made without the library start-up still works.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/model/libinit.h"
#include "imaging/views/viewtypes.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {
using namespace plat;

// The default image resolution (300 x 300), used by views and by readers
// when a file gives none; the same variables as the image model's.
inline int32_t& IEDefaultDPIX = IEDefaultImageDpiX;
inline int32_t& IEDefaultDPIY = IEDefaultImageDpiY;

// Bits per pixel of the screen.
extern int32_t IEGlobalScreenDepth;
// A remote-desktop session (never here).
extern bool IEGlobalRemoteSession;
// The processor has MMX.
extern bool IEGlobalMMX;
// System metrics the views lay out with.
extern int32_t IEGlobalEdgeX, IEGlobalEdgeY;
extern int32_t IEGlobalBorderX, IEGlobalBorderY;
extern int32_t IEGlobalHScrollHeight, IEGlobalVScrollWidth;
// Zoom (per cent) from which the pixel grid is drawn.
extern double IEGlobalZoomGridThreshold;
// The background colour and style the library's preview dialogs give their
// views (clBtnFace and iebsSolid unless a program changes them).
extern TColor IEPreviewsBackground;
extern TIEBackgroundStyle IEPreviewsBackgroundStyle;
// The inverting pen (mode pmNot, solid, width 1) of rubber lines and grids;
// nullptr outside start-up and shut-down.
TPen* IEGlobalXORPen();

void IEInitViewGlobals();
void IEFreeViewGlobals();

}  // namespace ie
