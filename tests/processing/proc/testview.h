// A minimal image view for the processor's tests: layers of TIEBitmap with
// GUIDs and a placement field, a selection mask, and counters of the calls
// the processor makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/model/hashstream.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/views/ieview.h"
#include "imaging/views/viewservices.h"

namespace ietest {
using namespace ie;

// A layer owns its bitmap through a pointer, so when the vector of layers grows and moves its
// elements, a TIEBitmap* handed out by LayerBitmap stays valid.
struct TestLayer {
  std::unique_ptr<TIEBitmap> Bitmap;
  TIELayerGUID GUID{};
  int32_t PosX = 0;
};

class TestView : public TIEView, public IImageViewServices {
 public:
  // Layers may be 0: fCurrent then stays 0 and GetIEBitmap answers null.
  explicit TestView(int32_t Layers = 1, int32_t W = 8, int32_t H = 6) : TIEView(nullptr) {
    for (int32_t i = 0; i < Layers; ++i) AddLayer(W, H);
    fMask.AllocateBits(W, H, 1);
  }

  void AddLayer(int32_t W, int32_t H) {
    TestLayer l;
    l.Bitmap = std::make_unique<TIEBitmap>(W, H, ie24RGB);
    l.Bitmap->Fill(0);
    l.GUID.fill(0);
    // The counter steps before use, so the first layer gets 1 in byte 0 and the other 15 bytes
    // stay 0. The byte wraps, so GUIDs are distinct for 256 layers in a row.
    l.GUID[0] = static_cast<uint8_t>(++fNextGuid);
    fLayers.push_back(std::move(l));
  }
  void RemoveLayer(int32_t i) {
    fLayers.erase(fLayers.begin() + i);
    // The index is only capped, not shifted: with three layers and 2 current, removing one gives
    // min(2, 1) = 1. Removing a layer below the current one can thus make its neighbour current.
    fCurrent = std::min(fCurrent, static_cast<int32_t>(fLayers.size()) - 1);
    CallBitmapChangeEvents();
  }
  void SetLayersCurrent(int32_t i) {
    fCurrent = i;
    // Comes after fCurrent is set, so a handler that asks for GetIEBitmap gets the new layer.
    CallBitmapChangeEvents();
  }
  TestLayer& Layer(int32_t i) { return fLayers[static_cast<size_t>(i)]; }

  // A rectangular selection, corners included.
  void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The mask takes the size of the current layer, so there must be one, and the corners must lie
    // inside it.
    TIEBitmap* b = GetIEBitmap();
    fMask.AllocateBits(b->Width(), b->Height(), 1);
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) fMask.SetPixel(x, y, 255);
    fMask.SyncRect();
    fSelected = true;
  }
  // Flips the flag alone; the mask keeps its pixels and its box.
  void SetSelected(bool v) { fSelected = v; }

  TIEBitmap* GetIEBitmap() override {
    return fLayers.empty() ? nullptr : fLayers[static_cast<size_t>(fCurrent)].Bitmap.get();
  }
  void Update() override { ++Updates; }
  void ImageChange() override { ++ImageChanges; }

  bool Selected() override { return fSelected; }
  TIEMask* SelectionMask() override { return &fMask; }
  TPoint* PolySelPoints() override { return nullptr; }
  int32_t PolySelCount() override { return 0; }
  // Writes 20 bytes: the flag and the mask's bounding box. Only a rectangular selection survives
  // the round trip.
  void SaveSelectionToStream(TStream* s) override {
    int32_t box[5] = {fSelected, fMask.X1(), fMask.Y1(), fMask.X2(), fMask.Y2()};
    s->WriteBuffer(box, sizeof box);
  }
  bool LoadSelectionFromStream(TStream* s, bool) override {
    int32_t box[5];
    s->ReadBuffer(box, sizeof box);
    // Clears first, so a snapshot taken with nothing selected leaves no old pixels behind.
    fMask.Empty();
    if (box[0]) SelectRect(box[1], box[2], box[3], box[4]);
    fSelected = box[0] != 0;
    return true;
  }
  int32_t LayersCurrent() override { return fCurrent; }
  int32_t LayersCount() override { return static_cast<int32_t>(fLayers.size()); }
  TIEBitmap* LayerBitmap(int32_t i) override { return fLayers[static_cast<size_t>(i)].Bitmap.get(); }
  TIELayerGUID LayerGUID(int32_t i) override { return fLayers[static_cast<size_t>(i)].GUID; }
  // A record is length, GUID, PosX and bitmap flag, 4 + 16 + 4 + 4 = 28 bytes, then the pixels if
  // asked for. The length counts itself.
  void LayerSaveInfo(int32_t i, TStream* s, bool SaveBitmap) override {
    TestLayer& l = fLayers[static_cast<size_t>(i)];
    const int64_t start = s->Position();
    int32_t len = 0;
    s->WriteBuffer(&len, 4);
    s->WriteBuffer(l.GUID.data(), 16);
    s->WriteBuffer(&l.PosX, 4);
    int32_t hasBitmap = SaveBitmap;
    s->WriteBuffer(&hasBitmap, 4);
    if (SaveBitmap) l.Bitmap->SaveRAWToBufferOrStream(nullptr, s);
    const int64_t end = s->Position();
    len = static_cast<int32_t>(end - start);
    // The length is known only now, so it is written over the 0 at the start; the position then
    // returns to the end, where the next record follows.
    s->SetPosition(start);
    s->WriteBuffer(&len, 4);
    s->SetPosition(end);
  }
  void LayerLoadInfo(int32_t i, TStream* s) override {
    TestLayer& l = fLayers[static_cast<size_t>(i)];
    int32_t len = 0, hasBitmap = 0;
    s->ReadBuffer(&len, 4);
    s->ReadBuffer(l.GUID.data(), 16);
    s->ReadBuffer(&l.PosX, 4);
    s->ReadBuffer(&hasBitmap, 4);
    // Without pixels in the record the layer keeps its present bitmap.
    if (hasBitmap) l.Bitmap->LoadRAWFromBufferOrStream(nullptr, 0, s);
  }
  void LayersSaveToStream(TStream* s, int32_t) override {
    int32_t n = LayersCount();
    s->WriteBuffer(&n, 4);
    for (int32_t i = 0; i < n; ++i) LayerSaveInfo(i, s, true);
  }
  bool LayersLoadFromStream(TStream* s) override {
    int32_t n = 0;
    s->ReadBuffer(&n, 4);
    // Destroys the old bitmaps, so pointers taken from LayerBitmap before the load are dead.
    fLayers.clear();
    for (int32_t i = 0; i < n; ++i) {
      AddLayer(1, 1);
      LayerLoadInfo(i, s);
    }
    // The stream does not hold the current index, so it restarts at the first layer.
    fCurrent = 0;
    return true;
  }
  void UpdateView() override { ++ViewUpdates; }

  int Updates = 0;
  int ImageChanges = 0;
  int ViewUpdates = 0;

 private:
  std::vector<TestLayer> fLayers;
  int32_t fCurrent = 0;
  int fNextGuid = 0;
  TIEMask fMask;
  bool fSelected = false;
};

// A deterministic picture: pixel (x, y) = (x * 7 + y, x + y * 5, x * y).
inline void Paint(TIEBitmap* b, int32_t seed = 0) {
  // The casts wrap at 256: with seed 0, x = 40 and y = 0 give 280, stored as 24.
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      b->SetPixels(x, y,
                   TRGB{static_cast<uint8_t>(x * y + seed), static_cast<uint8_t>(x + y * 5 + seed),
                        static_cast<uint8_t>(x * 7 + y + seed)});
}

// Size and format join the digest, so equal bytes in another shape or format still differ; an
// alpha channel adds its own digest only when present.
inline std::string Hash(TIEBitmap* b) {
  std::string h = b->GetHash(IE_CALG_SHA_256) + ":" + std::to_string(b->Width()) + "x" + std::to_string(b->Height()) +
                  ":" + std::to_string(b->PixelFormat());
  if (TIEBitmap* a = b->AlphaChannelOpt()) h += ":alpha:" + a->GetHash(IE_CALG_SHA_256);
  return h;
}

}  // namespace ietest
