// What the components attached to an image view use of it beyond TIEView:
// the selection, the layers and, in the vector view, the objects. The image
// view implements this interface next to TIEView; the processor asks an
// attached view for it with dynamic_cast and treats a view without it as one
// that has no selection, no layers and no objects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/core/streams.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

// The kinds of undo snapshot.
enum TIEUndoSource : uint8_t {
  ieuUnknown,
  ieuImage,            // the pixels and alpha channel of the image
  ieuSelection,        // the view's selection
  ieuObject,           // the vector objects
  ieuLayer,            // every layer's placement
  ieuFullLayer,        // as ieuLayer, with the current layer's pixels
  ieuObjectsAndLayers  // objects and layers together
};
// Raised after an undo snapshot was saved: (component, kind).
using TIESaveUndoEvent = std::function<void(TObject* Sender, TIEUndoSource Source)>;

// The 16 bytes that identify a layer.
using TIELayerGUID = std::array<uint8_t, 16>;

class IImageViewServices {
 public:
  virtual ~IImageViewServices() = default;

  // --- Selection ------------------------------------------------------------
  // A selection exists.
  virtual bool Selected() = 0;
  // The selection mask (never null for an image view).
  virtual TIEMask* SelectionMask() = 0;
  // The selection polygon and its point count.
  virtual TPoint* PolySelPoints() = 0;
  virtual int32_t PolySelCount() = 0;
  virtual void SaveSelectionToStream(TStream* Stream) = 0;
  // MoveToAdapt moves the selection inside the current image.
  virtual bool LoadSelectionFromStream(TStream* Stream, bool MoveToAdapt) = 0;

  // --- Layers ---------------------------------------------------------------
  virtual int32_t LayersCurrent() = 0;
  virtual int32_t LayersCount() = 0;
  virtual TIEBitmap* LayerBitmap(int32_t Index) = 0;
  virtual TIELayerGUID LayerGUID(int32_t Index) = 0;
  // The layer's record: a 32-bit record length (counting the whole record),
  // the GUID, the placement fields and, with SaveBitmap, the raw bitmap.
  virtual void LayerSaveInfo(int32_t Index, TStream* Stream, bool SaveBitmap) = 0;
  // Reads such a record back into the layer, from the stream's position.
  virtual void LayerLoadInfo(int32_t Index, TStream* Stream) = 0;
  // Every layer with its image (CompressionFormat -2: plain raw blocks).
  virtual void LayersSaveToStream(TStream* Stream, int32_t CompressionFormat) = 0;
  virtual bool LayersLoadFromStream(TStream* Stream) = 0;
  // Rebuilds the display and repaints.
  virtual void UpdateView() = 0;

  // --- Objects (the vector view) ----------------------------------------------
  // The view holds vector objects (it is a vector view).
  virtual bool HasObjects() { return false; }
  // All objects (the vector view's SaveToStreamIEV(stream, -3)).
  virtual void SaveObjectsToStream(TStream* Stream) {}
  // Replaces the objects (LoadFromStreamIEV(stream, false)).
  virtual void LoadObjectsFromStream(TStream* Stream) {}
  // Objects and layers together (SaveToStreamAll(stream, -1) / LoadFromStreamAll).
  virtual void SaveAllToStream(TStream* Stream) {}
  virtual void LoadAllFromStream(TStream* Stream) {}
};

}  // namespace ie
