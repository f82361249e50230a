// TIELayer: one image of a layered view with its placement. Layer 0 is the
// main image; the view draws its layers from index 0 upwards. A layer holds a
// bitmap (owned unless FreeBitmapOnDestroy is cleared), a position and an
// optional display size in layer-0 pixels, visibility, opacity, a rotation
// about a centre given as fractions of its size, a magnifier mode, a render
// operation and flags. A layer with IsMask directly above another layer is
// that layer's mask: its grey values limit the lower layer's alpha.
//
// The layer record (SaveInfo / LoadInfo, used by the processor's undo of
// layers), little-endian: int32 record length (counting itself), 16-byte
// GUID, ResizedWidth, ResizedHeight, Visible, VisibleBox, Selectable (bytes),
// Transparency, PosX, PosY, ClientAreaBox (int32 each), Cropped, Locked
// (bytes), Magnify (24 bytes: Enabled, 7 zero bytes, Rate as a double, Style,
// Source, 6 zero bytes), Operation (byte), 4 user-data bytes (always written
// as 0 and never read back: a pointer means nothing outside the process that
// wrote it), ResampleFilter, UseResampleFilter (bytes), Name (int32 length and
// Windows-1252 bytes), IsMask, DrawOuter (bytes), Rotate, RotateCenterX,
// RotateCenterY (doubles), a flag byte and, when it is 1, the bitmap as a raw
// block. Without bitmap and with an empty name the record is 123 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/model/keptresample.h"
#include "imaging/model/pixelwatch.h"
#include "imaging/model/renderops.h"
#include "imaging/views/viewservices.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

enum TIEMagnifyStyle : uint8_t { iemRectangle, iemEllipse };
enum TIEMagnifySource : uint8_t { iemBackgroundLayer, iemCanvas };

// A layer shown as a magnifying glass of what lies under it.
struct TIELayerMagnification {
  bool Enabled = false;
  double Rate = 2.0;
  TIEMagnifyStyle Style = iemRectangle;
  TIEMagnifySource Source = iemCanvas;
};

// Where a layer was drawn last: the destination rectangle in client
// coordinates, the source rectangle in the layer's bitmap and, for a rotated
// layer, its four corners in client coordinates.
struct TIEDrawingInfo {
  int32_t XDst = 0, YDst = 0, WidthDst = 0, HeightDst = 0;
  int32_t XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0;
  std::array<TPoint, 4> RotatedDest{};
};

class TIELayer : public TObject {
 public:
  // A layer on Bitmap; with Owns the layer frees it. Defaults as SetDefaults.
  TIELayer(TIEBitmap* Bitmap, bool Owns);
  // A layer of Owner (the view whose conversions it uses). With JustAssign
  // the layer takes TemplateBitmap itself; otherwise a new bitmap shaped
  // like the template (same size, format and storage kind; pixels not
  // copied), or an empty one without template. FreeBitmapOnDestroy is set.
  TIELayer(TObject* Owner, TIEBitmap* TemplateBitmap, bool JustAssign);
  ~TIELayer() override;
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  TIEBitmap* Bitmap() const { return fBitmap; }
  bool OwnsBitmap() const { return fOwnsBitmap; }
  bool FreeBitmapOnDestroy() const { return fOwnsBitmap; }
  void SetFreeBitmapOnDestroy(bool Value) { fOwnsBitmap = Value; }
  // Replaces the bitmap (the old one is freed when owned).
  void SetBitmap(TIEBitmap* Bitmap, bool Owns);
  TObject* Owner() const { return fOwner; }
  void SetOwner(TObject* Value) { fOwner = Value; }

  // The defaults of a new layer (drawing information cleared, no rotation).
  void SetDefaults();
  // Copies the placement, flags, name, user-data pointer and the pixels of
  // Source; not its rotation, GUID, user-data length, ownership, drawing
  // information or cached mask.
  void Assign(TIELayer* Source);

  double Rotate() const { return fRotate; }
  // A whole multiple of 360 degrees stores 0; any other value as it is.
  void SetRotate(double Value);
  // The display size: ResizedWidth / ResizedHeight when set, else the
  // bitmap's size.
  int32_t Width() const;
  int32_t Height() const;
  void SetWidth(int32_t Value) { ResizedWidth = Value; }
  void SetHeight(int32_t Value) { ResizedHeight = Value; }

  const TIELayerGUID& GUID() const { return fGUID; }
  void SetGUID(const TIELayerGUID& Value) { fGUID = Value; }

  // The layer record; the stream is left at the record's end.
  void SaveInfo(TStream* Stream, bool saveBitmap);
  // Reads a record from the stream's position. A record that is short,
  // inconsistent or holds values outside their range raises EReadError and
  // leaves the layer as it was.
  void LoadInfo(TStream* Stream);

  // Merges Layer over this layer into Destination (ie24RGB with alpha; the
  // alpha goes when every pixel is opaque): alpha limited by each layer's
  // Transparency and by Mask's grey values for Layer, colours by the "over"
  // rule, Layer's render operation applied onto this layer's pixels. Union:
  // Destination covers the two layers' union, else it starts at the canvas
  // origin (0, 0 included). Uncovered pixels are Background with alpha 0.
  // Layers shown at another size are resampled with Filter first.
  void MergeWith(TIELayer* Layer, TIELayer* Mask, bool Union, TColor Background, TResampleFilter Filter,
                 TIEBitmap* Destination);

  // Client <-> bitmap coordinates through the owning view (0 for an empty
  // bitmap or display size, or without a view).
  int32_t ConvXScr2Bmp(int32_t x) const;
  int32_t ConvYScr2Bmp(int32_t y) const;
  int32_t ConvXBmp2Scr(int32_t x) const;
  int32_t ConvYBmp2Scr(int32_t y) const;

  // The alpha computed from the mask layer at the last paint (owned).
  TIEBitmap* CachedLayerMask() const { return fCachedLayerMask.get(); }
  void SetCachedLayerMask(std::unique_ptr<TIEBitmap> Value) { fCachedLayerMask = std::move(Value); }
  // Hands the cached mask over to the caller (the layer then has none).
  std::unique_ptr<TIEBitmap> TakeCachedLayerMask() { return std::move(fCachedLayerMask); }
  void FreeCachedLayerMask() { fCachedLayerMask.reset(); }

  // The layer's bitmap turned by its rotation at the last paint, with what it
  // was made from; the view frees it when the image may have changed.
  struct TRotationCache {
    std::unique_ptr<TIEBitmap> Bitmap;
    const TIEBitmap* Source = nullptr;
    int32_t SourceWidth = 0, SourceHeight = 0, Width = 0, Height = 0;
    TIEPixelFormat PixelFormat = ienull;
    double Angle = 0;
    // The source's pixels when it was turned (pixelwatch.h), and whether
    // the pixels of a source whose changes are not tracked may have changed
    // since.
    TIEPixelWatch Watch;
    bool Verify = false;
  };
  TRotationCache& RotationCache() { return fRotationCache; }
  // Frees the turned bitmap, and the resampled rectangle that may have been
  // made of it.
  void FreeRotationCache() {
    fRotationCache = TRotationCache{};
    fKeptResample.Clear();
  }

  // The rectangle of the layer (or of its turned bitmap) resampled by the
  // last filtered paint, kept for the next (keptresample.h); the view sets
  // its Verify when the pixels may have changed.
  TIEKeptResample& KeptResample() { return fKeptResample; }

  int32_t ResizedWidth = 0;
  int32_t ResizedHeight = 0;
  bool Visible = true;
  bool VisibleBox = true;
  int32_t Transparency = 255;
  int32_t PosX = 0;
  int32_t PosY = 0;
  TRect ClientAreaBox{0, 0, 0, 0};
  bool Cropped = false;
  bool Locked = false;
  bool Selectable = true;
  TIELayerMagnification Magnify;
  TIERenderOperation Operation = ielNormal;
  void* UserData = nullptr;
  // Bytes of UserData the layer owns (freed with std::free); 0: not owned.
  int32_t UserDataLen = 0;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false;
  TIEDrawingInfo DrawingInfo;
  bool DrawOuter = false;
  double RotateCenterX = 0.5;
  double RotateCenterY = 0.5;

 private:
  TIEBitmap* fBitmap = nullptr;
  bool fOwnsBitmap = false;
  TObject* fOwner = nullptr;
  double fRotate = 0.0;
  TIELayerGUID fGUID{};
  std::unique_ptr<TIEBitmap> fCachedLayerMask;
  TIEKeptResample fKeptResample;
  TRotationCache fRotationCache;
};

// A new random layer identity.
TIELayerGUID IENewLayerGUID();

}  // namespace ie
