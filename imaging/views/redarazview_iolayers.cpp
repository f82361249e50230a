// The image view's side of layered files: the layers a file gave become the
// view's layers, and the view's layers become records for a writer.
#include "imaging/routines/resample.h"
#include "imaging/views/redarazview.h"

namespace ie {

namespace {

// What a file keeps of a layer, between the view's layers and the records.
template <class From, class To>
void CopyPlacement(const From& F, To& T) {
  T.PosX = F.PosX;
  T.PosY = F.PosY;
  T.Transparency = F.Transparency;
  T.Name = F.Name;
  T.Visible = F.Visible;
  T.Cropped = F.Cropped;
  T.IsMask = F.IsMask;
}

}  // namespace

void TRedarAzView::IOViewLoadLayers(std::vector<TIEIOLayer>& Layers, bool Replace, int32_t Width, int32_t Height) {
  if (Layers.empty()) return;
  if (Replace) LayersClear();
  // The first layer goes into layer 0 (replacing) or a new layer; a first
  // layer away from the origin gets a transparent, locked base of the
  // document's size under it.
  int32_t target = Replace ? 0 : LayersAdd();
  if (Layers.front().PosX != 0 || Layers.front().PosY != 0) {
    TIELayer* base = Layer(target);
    base->SetDefaults();
    base->Locked = true;
    TIEBitmap* b = base->Bitmap();
    if (b->Allocate(std::max(1, Width), std::max(1, Height), ie24RGB)) {
      b->Fill(0);
      b->AlphaChannel()->Fill(0);
      b->AlphaChannel()->SetFull(false);
    }
    target = -1;  // every file layer goes into a new layer
  }
  for (TIEIOLayer& from : Layers) {
    TIELayer* l = nullptr;
    if (target >= 0) {
      l = Layer(target);
      l->SetDefaults();
      l->Bitmap()->Assign(from.Bitmap.get());
      target = -1;
    } else {
      l = Layer(LayersAdd(from.Bitmap.release(), false));
      from.Bitmap = std::make_unique<TIEBitmap>();
    }
    CopyPlacement(from, *l);
    l->ResizedWidth = l->ResizedHeight = 0;
  }
  Update();
}

bool TRedarAzView::IOViewSaveLayers(std::vector<TIEIOLayer>& Layers, TIEBitmap& Merged) {
  StoreCurrentLayer();
  Layers.clear();
  for (const std::unique_ptr<TIELayer>& l : fLayers) {
    TIEIOLayer r;
    CopyPlacement(*l, r);
    // A layer shown at another size is saved at the size it is shown.
    TIEBitmap* b = l->Bitmap();
    if (b != nullptr && b->Width() > 0 && b->Height() > 0 && (l->Width() != b->Width() || l->Height() != b->Height()) &&
        l->Width() > 0 && l->Height() > 0) {
      r.Bitmap->Allocate(l->Width(), l->Height(), b->PixelFormat());
      IEResampleBitmap(b, r.Bitmap.get(), l->UseResampleFilter ? l->ResampleFilter : rfNone);
    } else if (b != nullptr) {
      r.Bitmap->Assign(b);
    }
    Layers.push_back(std::move(r));
  }
  // The document is the picture's (layer 0's) size; its merged image what
  // the layers compose there.
  LayersComposeTo(&Merged);
  const TIEPixelFormat pf = fLayers.empty() || fLayers[0]->Bitmap() == nullptr ? ie24RGB : fLayers[0]->Bitmap()->PixelFormat();
  if (pf != ienull && Merged.PixelFormat() != pf) Merged.SetPixelFormat(pf);
  return true;
}

}  // namespace ie
