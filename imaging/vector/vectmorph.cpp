// The grid's morphing sequence between the images of two vector views: the
// objects' frames are the feature lines that warp one image into the other.
// Installed into the grid's IEMorphingSequenceHook (gridbatchhook.h) by the
// vector library's registration.
#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/distort.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectunit_p.h"
#include "imaging/views/gridbatchhook.h"
#include "imaging/views/imagegrid.h"

namespace ie {

namespace {

// The bounding rectangle of every object, in z-order, as a line from its
// top-left corner to its bottom-right one: a line drawn right to left or
// upwards stores its corners the other way round.
std::vector<TIEMorphLine> ObjectLines(TRedarAzVect& v) {
  std::vector<TIEMorphLine> lines;
  lines.reserve(static_cast<size_t>(v.ObjectsCount()));
  for (int32_t i = 0; i < v.ObjectsCount(); ++i) {
    const TIEVObject& o = v.GetObjRecord(v.GetObjFromIndex(i));
    lines.push_back({std::min(o.x1, o.x2), std::min(o.y1, o.y2), std::max(o.x1, o.x2), std::max(o.y1, o.y2)});
  }
  return lines;
}

void CreateMorphingSequence(TRedarAzMView* Grid, TRedarAzVect* Source, TRedarAzVect* Target, int32_t FramesCount) {
  if (!Grid || !Source || !Target) return;
  const int32_t count = Source->ObjectsCount();
  if (count == 0 || count != Target->ObjectsCount()) return;
  TIEBitmap* src = Source->IEBitmap();
  TIEBitmap* dst = Target->IEBitmap();
  if (!src || !dst || src->PixelFormat() != ie24RGB || dst->PixelFormat() != ie24RGB) return;
  const std::vector<TIEMorphLine> from = ObjectLines(*Source), to = ObjectLines(*Target);
  std::vector<std::unique_ptr<TIEBitmap>> forward, backward;
  IECreateMorphFrames(src, from.data(), to.data(), forward, FramesCount, count);
  IECreateMorphFrames(dst, to.data(), from.data(), backward, FramesCount, count);
  const size_t n = std::min(forward.size(), backward.size());
  Grid->SetIEBitmapEx(Grid->AppendImage(), src);
  for (size_t i = 0; i < n; ++i) {
    // Each frame blends the forward warp with the backward warp that has
    // gone as far, the forward share falling from 100 per cent.
    TIEBitmap* frame = forward[i].get();
    const auto pcf = static_cast<int32_t>(static_cast<double>(n - i) / static_cast<double>(n) * 100);
    TRedarAzProc::CreateFromBitmap(frame)->MergeIEBitmap(backward[n - 1 - i].get(), pcf);
    Grid->SetIEBitmapEx(Grid->AppendImage(), frame);
  }
  Grid->SetIEBitmapEx(Grid->AppendImage(), dst);
  Grid->Update();
}

}  // namespace

void IERegisterMorphingService() { IEMorphingSequenceHook.Install(CreateMorphingSequence); }

}  // namespace ie
