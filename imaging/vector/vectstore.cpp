// TRedarAzVect: handles, the object heap, the z-order and selection lists,
// adding, copying, freeing and removing objects, and the lookups.
#include <algorithm>
#include <string>

#include "imaging/vector/extobject.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/vector/redarazvect.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

[[noreturn]] void RaiseBadHandle(int32_t hobj) {
  throw EIEVObjectHandle("Vector object handle " + std::to_string(hobj) + " names no object");
}

// Kinds whose two corners are a start and an end (their order matters).
bool KeepsCornerOrder(TIEVObjectKind k) {
  return k == iekLINE || k == iekRULER || k == iekPOLYLINE || k == iekLINELABEL;
}

// Room for one more entry, so the push_back that follows cannot fail.
template <typename V>
void GrowForOneMore(V& List) {
  // Grows by half: an empty list gets room for 16, a full list of 16 gets room for 24, a full list
  // of 100 for 150.
  if (List.size() < List.capacity()) return;
  List.reserve(std::max<size_t>(16, List.size() + List.size() / 2));
}

}  // namespace

// ---- Handles ----------------------------------------------------------------

bool TRedarAzVect::IsListedObj(int32_t hobj) const {
  // Slots of removed objects stay in the heap with Listed off, so being inside the range is not
  // enough. A handle that resolves to a negative value is not listed.
  hobj = ResolveSelHandle(hobj);
  return hobj >= 0 && hobj < ObjHeapCount() && fObjHeap[static_cast<size_t>(hobj)].Listed;
}

// -1 names the template fNewObj, which lives outside the heap and so has no Listed mark.
bool TRedarAzVect::IsValidObj(int32_t hobj) const { return hobj == -1 || IsListedObj(hobj); }

// The reference is to a record held by pointer, so it stays good when the heap vector grows.
// Removing the object empties the record, and destroys it if it was in the last slot.
TIEVObject& TRedarAzVect::GetObjRecord(int32_t hobj) {
  if (hobj == -1) return *fNewObj;
  if (!IsListedObj(hobj)) RaiseBadHandle(hobj);
  return *fObjHeap[static_cast<size_t>(ResolveSelHandle(hobj))].Obj;
}

const TIEVObject& TRedarAzVect::GetObjRecord(int32_t hobj) const {
  return const_cast<TRedarAzVect*>(this)->GetObjRecord(hobj);
}

// Unlike GetObjRecord this has no branch for the template: the handle must resolve to a listed
// heap entry, or EIEVObjectHandle is raised.
TIEVObject& TRedarAzVect::ListedRecord(int32_t hobj) {
  if (!IsListedObj(hobj)) RaiseBadHandle(hobj);
  return *fObjHeap[static_cast<size_t>(ResolveSelHandle(hobj))].Obj;
}

// ---- Adding -------------------------------------------------------------------

int32_t TRedarAzVect::AddObjectFrom(const TIEVObject& Source) {
  // Everything that could fail (allocations, the extension's clone) happens
  // on the new record before it enters the store, so a failure leaves the
  // store as it was.
  auto rec = std::make_unique<TIEVObject>();
  // Stays usable after rec is moved into the heap below, because the move hands over the pointer
  // and leaves the record where it is.
  TIEVObject& d = *rec;
  // A handle is the index of its heap slot. With 5 slots, removed ones included, the new object
  // gets handle 5; free slots in the middle are not filled again.
  const int32_t hobj = ObjHeapCount();
  // Every plain field keeps the source's value; the references start empty.
  static_cast<TIEVObjectFields&>(d) = Source;
  // The copied index stands for a link the new record does not hold yet. Left in place, a later
  // FreeObjRecord would release a reference that was not taken here.
  d.BitmapIdx = -1;
  d.softShadow = std::make_unique<TIEVSoftShadow>();
  if (Source.softShadow) {
    d.softShadow->Enabled = Source.softShadow->Enabled;
    d.softShadow->Radius = Source.softShadow->Radius;
    d.softShadow->OffsetX = Source.softShadow->OffsetX;
    d.softShadow->OffsetY = Source.softShadow->OffsetY;
    d.softShadow->Intensity = Source.softShadow->Intensity;
    d.softShadow->ShadowColor = Source.softShadow->ShadowColor;
  }
  if (Source.Kind == iekEXTENDED && Source.extendedObject) {
    d.extendedObject = Source.extendedObject->Clone();
    if (d.extendedObject) d.extendedObject->SetObject(&d);
  }
  switch (Source.Kind) {
    case iekTEXT:
    case iekLINELABEL:
    case iekEXTENDED:
      // These kinds end up with a text even when the source has none, while a memo below keeps a
      // missing text missing.
      d.Text = Source.Text ? *Source.Text : std::string();
      d.LogFont = Source.LogFont;
      if (!Source.CurvedPos.empty()) d.CurvedPos = Source.CurvedPos;
      break;
    case iekMEMO:
      d.Text = Source.Text;
      d.LogFont = Source.LogFont;
      if (Source.TextFormatRef) {
        // One index per character of the text (and one spare entry).
        const size_t n = Source.Text ? Source.Text->size() : 0;
        std::vector<int32_t> ref(n + 1, 0);
        // With 5 characters and 3 stored indices, 3 are copied and the other 3 of the 6 entries
        // stay 0, which is the first format. The smaller count keeps the copy inside both lists.
        std::copy_n(Source.TextFormatRef->begin(), std::min(n, Source.TextFormatRef->size()), ref.begin());
        d.TextFormatRef = std::move(ref);
        d.TextFormat = Source.TextFormat ? *Source.TextFormat : TIECharInfoList();
      }
      break;
    case iekRULER:
    case iekANGLE:
      d.LogFont = Source.LogFont;
      break;
    default:
      break;
  }
  // The name is set even when the source has none, so GetObjFromName finds such an object under
  // the empty name.
  d.Name = Source.Name ? *Source.Name : std::string();
  if (!KeepsCornerOrder(d.Kind)) IEOrderCorners(d.x1, d.y1, d.x2, d.y2);
  if (d.Kind == iekPOLYLINE) {
    d.PolyPoints = Source.PolyPoints;
  } else {
    d.PolyPoints.clear();
    d.PolyBaseX1 = d.PolyBaseY1 = d.PolyBaseX2 = d.PolyBaseY2 = 0;
  }
  // The heap and the z-order list grow before anything is linked, so the
  // bitmap link below is the last step that can fail and is undone with
  // the entry. They grow by half again when full: room for exactly one more
  // would move every entry on every add.
  GrowForOneMore(fObjHeap);
  GrowForOneMore(fObj);
  fObjHeap.push_back(THeapEntry{std::move(rec), true});
  fObj.push_back(hobj);
  if (Source.Kind == iekBITMAP || (Source.Kind == iekMEMO && Source.MemoHasBitmap)) {
    try {
      // Linking goes by handle, so the entry has to be in the heap before this call.
      LinkObjBitmapIdx(hobj, Source.BitmapIdx);
    } catch (...) {
      // Both entries were just added at the end, so popping the ends removes exactly them, and the
      // handle is free again.
      fObj.pop_back();
      fObjHeap.pop_back();
      throw;
    }
  }
  // Told last, so the extension does not learn of a handle that a failed bitmap link would take
  // back.
  if (TIEExtendedObject* x = d.extendedObject.get()) x->Instance(hobj);
  return hobj;
}

int32_t TRedarAzVect::AddNewObject() {
  // AddObjectFrom does not call Update itself, which lets a caller adding many objects refresh
  // once at the end.
  const int32_t h = AddObjectFrom(*fNewObj);
  Update();
  return h;
}

int32_t TRedarAzVect::AddNewObject(TIEVObjectKind Kind, const TRect& Rect, TColor Color) {
  // The copy is made under the template's kind, with the parts that go with it; the new kind,
  // corners and pen colour are set on the finished object.
  const int32_t h = AddObjectFrom(*fNewObj);
  SetObjKind(h, Kind);
  SetObjRect(h, Rect);
  SetObjPenColor(h, Color);
  return h;
}

// ---- Freeing and removing ------------------------------------------------------

void TRedarAzVect::FreeObjRecord(TIEVObject& Obj) {
  // The reference is given back while the index is still known. Setting it to -1 afterwards keeps
  // a second call from releasing it twice.
  if (Obj.BitmapIdx >= 0) ReleaseSharedBitmap(Obj.BitmapIdx);
  Obj.BitmapIdx = -1;
  Obj.Name.reset();
  Obj.LogFont.reset();
  Obj.Text.reset();
  Obj.TextFormatRef.reset();
  Obj.TextFormat.reset();
  Obj.CurvedPos.clear();
  Obj.ClearPolylinePoints();
  Obj.DrawnPoints.clear();
  Obj.softShadow.reset();
  Obj.extendedObject.reset();
  Obj.FreeUserData();
}

void TRedarAzVect::UnlistFromZOrder(int32_t hobj) {
  auto it = std::find(fObj.begin(), fObj.end(), hobj);
  if (it != fObj.end()) fObj.erase(it);
}

void TRedarAzVect::RemoveObject(int32_t hobj) {
  // Only a listed object (0 or more) is removed; -1 and -2 are refused.
  if (hobj < 0 || !IsListedObj(hobj)) RaiseBadHandle(hobj);
  CancelInteracts();
  // Runs while the object is still listed and whole, before anything below takes it apart.
  DoObjAutoUndo();
  // Comes before the record is freed because OnSelectObject may fire here, and its handler can
  // still read the object.
  UnSelObject(hobj);
  // Taken after the calls above, since a handler that adds objects could move the heap's entries.
  THeapEntry& e = fObjHeap[static_cast<size_t>(hobj)];
  FreeObjRecord(*e.Obj);
  e.Listed = false;
  UnlistFromZOrder(hobj);
  // Handles are slot numbers, so a slot in the middle must stay or later objects would change
  // handle. With slots 0 to 2, removing 1 keeps three slots; removing 2 drops its slot and the
  // next object gets handle 2 again.
  if (hobj == ObjHeapCount() - 1) fObjHeap.pop_back();
  DoVectorialChanged();
  Update();
}

// Empties the lists without undo, selection event or refresh; RemoveAllObjects adds the undo and
// change calls around it. Handles start again at 0 afterwards.
void TRedarAzVect::ClearStore() {
  // Must run before the bitmap table is cleared, because freeing a record releases its entry in
  // that table by index.
  for (THeapEntry& e : fObjHeap)
    if (e.Listed) FreeObjRecord(*e.Obj);
  fObj.clear();
  fObj.shrink_to_fit();
  fSelObj.clear();
  fObjHeap.clear();
  fObjHeap.shrink_to_fit();
  // The template's bitmap survives: taken out, the table freed, linked again.
  std::unique_ptr<TIEBitmap> kept;
  TIEVObject& t = *fNewObj;
  if (t.BitmapIdx >= 0 && t.BitmapIdx < SharedBitmapsCount() && fBitmaps[static_cast<size_t>(t.BitmapIdx)].fBitmap)
    kept = std::move(fBitmaps[static_cast<size_t>(t.BitmapIdx)].fBitmap);
  fBitmaps.clear();
  // The old index names nothing in the emptied table, so it is dropped before the bitmap is linked
  // again.
  t.BitmapIdx = -1;
  if (kept) LinkObjBitmap(-1, kept.get());
}

void TRedarAzVect::RemoveAllObjects() {
  CancelInteracts();
  DoObjAutoUndo();
  ClearStore();
  DoVectorialChanged();
  Update();
}

// ---- Z-order ---------------------------------------------------------------------

int32_t TRedarAzVect::GetObjFromIndex(int32_t idx) const {
  // Index 0 is the bottom of the z-order. The -1 for a bad index is also the template's handle, so
  // test for it before passing the result to GetObjRecord.
  if (idx < 0 || idx >= ObjectsCount()) return -1;
  return fObj[static_cast<size_t>(idx)];
}

int32_t TRedarAzVect::GetIndexFromObj(int32_t hobj) const {
  auto it = std::find(fObj.begin(), fObj.end(), hobj);
  return it == fObj.end() ? -1 : static_cast<int32_t>(it - fObj.begin());
}

int32_t TRedarAzVect::GetObjFromName(const std::string& oName) const {
  int32_t found = -1;
  for (int32_t h : fObj) {
    const TIEVObject& o = *fObjHeap[static_cast<size_t>(h)].Obj;
    // The search goes on after a match, so of several objects with the same name the topmost is
    // returned.
    if (o.Name && *o.Name == oName) found = h;
  }
  return found;
}

int32_t TRedarAzVect::GetObjFromID(int32_t oID) const {
  int32_t found = -1;
  for (int32_t h : fObj)
    if (fObjHeap[static_cast<size_t>(h)].Obj->ID == oID) found = h;
  return found;
}

// Both take hobj out of the list and insert it again beside refobj (found in
// the shortened list). A listed refobj is required unless it is negative; an
// object placed beside itself stays where it is.
void TRedarAzVect::SetObjFrontOf(int32_t hobj, int32_t refobj) {
  hobj = ResolveSelHandle(hobj);
  ListedRecord(hobj);
  if (refobj >= 0) ListedRecord(refobj);
  if (refobj != hobj) {
    UnlistFromZOrder(hobj);
    // In the list 4, 7, 9, putting 4 in front of 7 leaves 7, 9 and then gives 7, 4, 9. The
    // reference is known to be listed and is not hobj, so the search finds it and the + 1 stays
    // within the list. A negative reference means the top.
    auto pos = refobj < 0 ? fObj.end() : std::find(fObj.begin(), fObj.end(), refobj) + 1;
    fObj.insert(pos, hobj);
  }
  Update();
}

void TRedarAzVect::SetObjBackTo(int32_t hobj, int32_t refobj) {
  hobj = ResolveSelHandle(hobj);
  ListedRecord(hobj);
  if (refobj >= 0) ListedRecord(refobj);
  if (refobj != hobj) {
    UnlistFromZOrder(hobj);
    // In the list 4, 7, 9, putting 9 back to 7 gives 4, 9, 7. A negative reference means the
    // bottom.
    auto pos = refobj < 0 ? fObj.begin() : std::find(fObj.begin(), fObj.end(), refobj);
    fObj.insert(pos, hobj);
  }
  Update();
}

TRect TRedarAzVect::ObjectsExtents() const {
  TRect r{0, 0, 0, 0};
  for (int32_t h : fObj) {
    const TIEVObject& o = *fObjHeap[static_cast<size_t>(h)].Obj;
    // Corners are inclusive, hence the + 1: corners at 10 and 50 give a Right of 51. The sum is
    // made in 64 bits because a corner at INT32_MAX would overflow. Left and Top stay 0, and an
    // object wholly at negative coordinates adds nothing.
    const int64_t right = static_cast<int64_t>(std::max(o.x1, o.x2)) + 1;
    const int64_t bottom = static_cast<int64_t>(std::max(o.y1, o.y2)) + 1;
    r.Right = static_cast<int32_t>(std::clamp<int64_t>(right, r.Right, INT32_MAX));
    r.Bottom = static_cast<int32_t>(std::clamp<int64_t>(bottom, r.Bottom, INT32_MAX));
  }
  return r;
}

// ---- Selection ---------------------------------------------------------------------

int32_t TRedarAzVect::SelObjects(int32_t idx) const {
  // 0 is also the handle of the first heap slot, so the result means something only for an idx
  // below SelObjectsCount.
  if (idx < 0 || idx >= SelObjectsCount()) return 0;
  return fSelObj[static_cast<size_t>(idx)];
}

bool TRedarAzVect::IsSelObject(int32_t hobj) const {
  hobj = ResolveSelHandle(hobj);
  return std::find(fSelObj.begin(), fSelObj.end(), hobj) != fSelObj.end();
}

void TRedarAzVect::AppendSelObject(int32_t hobj) {
  hobj = ResolveSelHandle(hobj);
  const TIEVObject& o = ListedRecord(hobj);
  // An object that is not selectable or is already selected is passed over silently; a bad handle
  // raises in the line above.
  if (!o.Style.Contains(ievsSelectable) || IsSelObject(hobj)) return;
  fSelObj.push_back(hobj);
}

void TRedarAzVect::AppendSelObjectNotify(int32_t hobj) {
  // The event follows even when nothing was appended.
  AppendSelObject(hobj);
  if (OnSelectObject) OnSelectObject(this);
}

void TRedarAzVect::AddSelObject(int32_t hobj) {
  hobj = ResolveSelHandle(hobj);
  ListedRecord(hobj);
  // An object already selected causes neither event nor refresh; one that is not selectable is not
  // added, yet both still follow.
  if (IsSelObject(hobj)) return;
  AppendSelObject(hobj);
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

void TRedarAzVect::UnSelObject(int32_t hobj) {
  hobj = ResolveSelHandle(hobj);
  auto it = std::find(fSelObj.begin(), fSelObj.end(), hobj);
  // An unknown handle is simply not found here, so unlike the adding methods this does not raise.
  if (it == fSelObj.end()) return;
  fSelObj.erase(it);
  if (OnSelectObject) OnSelectObject(this);
}

void TRedarAzVect::ClearSelObjects() {
  // Differs from UnSelAllObjects by leaving out the Update call.
  fSelObj.clear();
  if (OnSelectObject) OnSelectObject(this);
}

void TRedarAzVect::SelAllObjects() {
  // Clearing fires OnSelectObject once with an empty selection, and the end of this method fires
  // it again. With the list empty, handles can be pushed without the duplicate test of
  // AppendSelObject.
  UnSelAllObjects();
  constexpr int32_t lim = 1000000;
  for (int32_t h : fObj) {
    const TIEVObject& o = *fObjHeap[static_cast<size_t>(h)].Obj;
    if (!o.Style.Contains(ievsSelectable)) continue;
    const int32_t ox1 = std::min(o.x1, o.x2), ox2 = std::max(o.x1, o.x2);
    const int32_t oy1 = std::min(o.y1, o.y2), oy2 = std::max(o.y1, o.y2);
    // Objects reaching below 0 or beyond 1000000 on either axis are left out; a corner at -1 is
    // enough.
    if (ox1 >= 0 && oy1 >= 0 && ox2 <= lim && oy2 <= lim) fSelObj.push_back(h);
  }
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

void TRedarAzVect::UnSelAllObjects() {
  fSelObj.clear();
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

// ---- Polylines and angles ------------------------------------------------------------

void TRedarAzVect::AddPolylinePoint(int32_t hobj, int32_t X, int32_t Y) {
  TIEVObject& o = GetObjRecord(hobj);
  // Compared with the last point alone, so a path may return to an earlier point.
  if (!o.PolyPoints.empty() && o.PolyPoints.back() == TPoint{X, Y}) return;
  // Capacity goes 0, 2, 6, 14, so long freehand paths do not move their points on every call.
  if (o.PolyPoints.size() == o.PolyPoints.capacity()) o.PolyPoints.reserve(2 * (o.PolyPoints.size() + 1));
  o.PolyPoints.push_back(TPoint{X, Y});
  // The corners already set take part, so the frame can grow but not shrink: a frame of 0, 0, 0, 0
  // and a point at 50, 60 give 0, 0, 50, 60.
  o.x1 = std::min(o.x1, X);
  o.y1 = std::min(o.y1, Y);
  o.x2 = std::max(o.x2, X);
  o.y2 = std::max(o.y2, Y);
  o.PolyBaseX1 = o.x1;
  o.PolyBaseY1 = o.y1;
  o.PolyBaseX2 = o.x2;
  o.PolyBaseY2 = o.y2;
}

void TRedarAzVect::GetAngleFrame(const std::array<TPoint, 3>& Points, int32_t& x1, int32_t& y1, int32_t& x2,
                                 int32_t& y2) {
  const TPoint& v = Points[1];
  // The frame is centred on the middle point, its half width being the distance to the larger X of
  // the two end points. Points (0, 0), (10, 10), (30, 15) give dx 20 and dy 5, so the frame is
  // (-10, 5) to (30, 15).
  const int32_t dx = std::abs(v.X - std::max(Points[0].X, Points[2].X));
  const int32_t dy = std::abs(v.Y - std::max(Points[0].Y, Points[2].Y));
  x1 = v.X - dx;
  y1 = v.Y - dy;
  x2 = v.X + dx;
  y2 = v.Y + dy;
}

}  // namespace ie
