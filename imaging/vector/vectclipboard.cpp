// TRedarAzVect: objects on the clipboard ("REDARAZ VECT") and copied from
// one view to another.
//
// The clipboard block is an int32 count, then per object its record as the
// object stream writes it (current version, not compressed), followed for a
// picture object or a memo with a picture by the picture as a PNG file. The
// block may come from any program: counts are checked against the bytes
// there are, the PNG is cut out by its own chunk lengths before it is
// decoded, and the whole block is read before anything changes, so a block
// cut short or damaged raises EReadError and leaves the objects and the
// selection as they were.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/io/redarazio.h"
#include "imaging/model/clipboardsession.h"
#include "imaging/model/fileutils.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectorunit.h"
#include "imaging/vector/vectrecord_p.h"
#include "imaging/vector/vectundo_p.h"
#include "platform/core/streams.h"
#include "platform/services/clipboard.h"

namespace ie {

namespace {

TClipboardFormat VectFormat() {
  // Registered by the vector unit's start-up; the same number either way.
  return IEVectClipboardFormat != 0 ? IEVectClipboardFormat : RegisterClipboardFormat("REDARAZ VECT");
}

bool CarriesPicture(const TIEVObject& o) { return o.Kind == iekBITMAP || (o.Kind == iekMEMO && o.MemoHasBitmap); }

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether a PNG file starts at the stream's position (the position is kept).
bool PngFollows(TStream* S) {
  uint8_t sig[8];
  const int64_t at = S->Position();
  const bool yes = S->Read(sig, 8) == 8 && std::memcmp(sig, kPngSignature, 8) == 0;
  S->SetPosition(at);
  return yes;
}

// Coordinate plus offset, held inside the int32 range (a block's
// coordinates may be anything).
void Shift(int32_t& Value, int32_t By) {
  const int64_t v = int64_t{Value} + By;
  Value = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- The clipboard ---------------------------------------------------------------

void TRedarAzVect::ObjCopyToClipboard() {
  // The block is made before the clipboard is touched, so a failure leaves
  // the clipboard as it was.
  TMemoryStream block;
  const int32_t n = SelObjectsCount();
  block.WriteBuffer(&n, 4);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t h = SelObjects(i);
    IEWriteObjectRecord(this, &block, h);
    TIEVObject& o = GetObjRecord(h);
    // An object whose picture was never set carries none; the reader sees
    // no PNG signature and leaves the pasted object without one.
    if (CarriesPicture(o) && GetSharedBitmap(o.BitmapIdx)) {
      // The writer gets a copy: it may convert what it is given.
      TIEBitmap copy;
      copy.Assign(GetSharedBitmap(o.BitmapIdx));
      auto io = TRedarAzIO::CreateFromBitmap(&copy);
      io->SaveToStreamPNG(&block);
      if (io->Aborting()) throw EWriteError("The picture of an object cannot be written as PNG");
      block.Seek(0, soEnd);
    }
  }
  std::vector<uint8_t> data(static_cast<size_t>(block.Size()));
  if (!data.empty()) std::memcpy(data.data(), block.Memory(), data.size());
  TIEClipboardSession session;
  if (!session) return;
  EmptyClipboard();
  SetClipboardData(VectFormat(), data);
}

void TRedarAzVect::ObjCutToClipboard() {
  DoObjAutoUndo();
  {
    // Nothing is removed when the clipboard can't take the objects.
    TIEClipboardSession session;
    if (!session) return;
    ObjCopyToClipboard();
  }
  TIEAutoUndoOff off(this);
  while (SelObjectsCount() > 0) RemoveObject(SelObjects(0));
}

void TRedarAzVect::ObjPasteFromClipboard(int32_t OffsetX, int32_t OffsetY) {
  TIEClipboardSession session;
  if (!session) return;
  if (!IsClipboardFormatAvailable(VectFormat())) return;
  DoObjAutoUndo();
  const std::optional<std::vector<uint8_t>> data = GetClipboardData(VectFormat());
  if (!data || data->empty()) return;
  // The whole block is read and checked before the view changes: a damaged
  // or foreign block raises with the selected objects still there.
  TMemoryStream block;
  block.WriteBuffer(data->data(), static_cast<int64_t>(data->size()));
  block.SetPosition(0);
  int32_t n = 0;
  block.ReadBuffer(&n, 4);
  if (n < 0 || int64_t{n} > (block.Size() - block.Position()) / IEMinObjectRecordSize())
    throw EReadError("The clipboard's object count does not fit its data");
  std::vector<TIEStagedObject> staged;
  // The picture of each staged object (null: none).
  std::vector<std::unique_ptr<TIEBitmap>> pictures;
  for (int32_t i = 0; i < n; ++i) {
    const size_t first = staged.size();
    IEReadObjectRecord(this, &block, staged);
    pictures.resize(staged.size());
    // The picture follows a record of a picture object (a nesting record
    // carries none).
    if (staged.size() == first + 1 && CarriesPicture(*staged[first].Obj) && PngFollows(&block))
      pictures[first] = IEReadObjectPicture(&block);
  }
  for (TIEStagedObject& s : staged) {
    TIEVObject& o = *s.Obj;
    Shift(o.x1, OffsetX);
    Shift(o.x2, OffsetX);
    Shift(o.y1, OffsetY);
    Shift(o.y2, OffsetY);
    if (o.Kind == iekANGLE)
      for (TPoint& p : o.AnglePoints) {
        Shift(p.X, OffsetX);
        Shift(p.Y, OffsetY);
      }
  }
  {
    TIEAutoUndoOff off(this);
    while (SelObjectsCount() > 0) RemoveObject(SelObjects(0));
  }
  const std::vector<int32_t> added = IEAddStagedObjects(this, staged);
  for (size_t i = 0; i < added.size(); ++i) {
    if (pictures[i]) LinkObjBitmap(added[i], pictures[i].get());
    AppendSelObject(added[i]);
  }
  Update();
}

bool TRedarAzVect::ObjIsClipboardAvailable() {
  TIEClipboardSession session;
  if (!session) return false;
  return IsClipboardFormatAvailable(VectFormat());
}

// ---- Copies between views ----------------------------------------------------------

int32_t TRedarAzVect::CopyObjectTo(int32_t hobj, TRedarAzVect* Dest) {
  if (!Dest) throw EInvalidArgument("CopyObjectTo needs a destination view");
  TIEVObject& src = GetObjRecord(hobj);
  TIEBitmap* picture = CarriesPicture(src) ? GetSharedBitmap(src.BitmapIdx) : nullptr;
  // AddObjectFrom links the record's BitmapIdx in Dest's table: for the call
  // it names the entry made below (or none), then the source's own again.
  const int32_t ownIdx = src.BitmapIdx;
  const bool sharing = Dest->fShareBitmaps;
  int32_t entry = -1;
  if (picture) {
    // The copy gets a picture of its own in a free entry of Dest's table,
    // whatever Dest already holds; sharing on for the call makes the link
    // that entry's one reference.
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(picture);
    entry = Dest->FreeBitmapEntry();
    Dest->fBitmaps[static_cast<size_t>(entry)].fBitmap = std::move(copy);
    Dest->fBitmaps[static_cast<size_t>(entry)].fRefCount = 0;
    Dest->fShareBitmaps = true;
  }
  int32_t h = -1;
  try {
    if (CarriesPicture(src)) src.BitmapIdx = entry;
    h = Dest->AddObjectFrom(src);
  } catch (...) {
    src.BitmapIdx = ownIdx;
    Dest->fShareBitmaps = sharing;
    if (entry >= 0) Dest->fBitmaps[static_cast<size_t>(entry)].fBitmap.reset();
    throw;
  }
  src.BitmapIdx = ownIdx;
  Dest->fShareBitmaps = sharing;
  Dest->Update();
  return h;
}

void TRedarAzVect::CopyAllObjectsTo(TRedarAzVect* Dest) {
  if (!Dest) throw EInvalidArgument("CopyAllObjectsTo needs a destination view");
  // A copy into this view itself must not see its own new objects.
  const std::vector<int32_t> objects = fObj;
  for (int32_t h : objects) CopyObjectTo(h, Dest);
  Dest->Update();
}

void TRedarAzVect::CopySelectedObjectsTo(TRedarAzVect* Dest) {
  if (!Dest) throw EInvalidArgument("CopySelectedObjectsTo needs a destination view");
  const std::vector<int32_t> selected = fSelObj;
  for (int32_t h : selected) CopyObjectTo(h, Dest);
  Dest->Update();
}

void TRedarAzVect::Assign(TPersistent* Source) {
  TRedarAzView::Assign(Source);
  if (!Source) {
    CancelInteracts();
    RemoveAllObjects();
    return;
  }
  auto* src = dynamic_cast<TRedarAzVect*>(Source);
  if (!src || src == this) return;
  CancelInteracts();
  RemoveAllObjects();
  src->CopyAllObjectsTo(this);
  SetScaleFactor(src->ScaleFactor());
  DoVectorialChanged();
  Update();
}

}  // namespace ie
