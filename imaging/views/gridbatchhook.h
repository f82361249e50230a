// The operations the grid's batch operations need from the libraries above
// the views: the processing library installs the two image operations at
// start-up (IERegisterProcessingUnits), the vector library the morphing
// sequence (IERegisterVectorUnits). Called while nothing is installed they
// raise ENotImplemented.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "platform/core/hook.h"

namespace ie {

class TRedarAzMView;
class TRedarAzVect;

// The share, in per cent, of the bitmap's most frequent colour (-1 for a
// pixel format the measure does not cover); the bitmap may be changed.
extern plat::THook<double(TIEBitmap* Bitmap)> IEDominantColorShareHook;
// Adds r, g and b to every pixel's channels (clamped), through a processor
// without undo.
extern plat::THook<void(TIEBitmap* Bitmap, int32_t r, int32_t g, int32_t b)> IEIntensityRGBAllHook;

// The morphing sequence of TRedarAzMView::CreateMorphingSequence, built from
// the objects of two vector views: the vector library installs it at start-up
// (IERegisterVectorUnits).
extern plat::THook<void(TRedarAzMView* Grid, TRedarAzVect* Source, TRedarAzVect* Target, int32_t FramesCount)>
    IEMorphingSequenceHook;

}  // namespace ie
