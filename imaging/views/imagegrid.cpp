// TRedarAzMView: construction and destruction, the records, inserting,
// removing, moving and sorting images, the per-image accessors, the
// selection set by program, the lock counters, the change notification and
// the small setters.
#include <algorithm>

#include "imaging/model/iecanvas.h"
#include "imaging/model/strutils.h"
#include "imaging/model/visionplugin.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/imagegrid_loader_p.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/prochook.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {
constexpr const char* kStoreDescriptor = "ILIST";
constexpr const char* kCacheDescriptor = "ICACHE";
}  // namespace

// Update is held off by fLockUpdate = 1 until every helper object exists. The last line sets the
// counter straight to 0 instead of calling UnLockUpdate, which would run an update from inside the
// constructor.
TRedarAzMView::TRedarAzMView(TComponent* AOwner) : TIEView(AOwner) {
  fLockUpdate = 1;  // nothing is laid out while the fields are filled
  SetBounds(Left(), Top(), 180, 90);
  // A form designer never holds the vision plug-in.
  if (ComponentState().Contains(csDesigning)) IEUnloadVisionLibrary();
  // Both stores take the use-disk setting when they are made, which is why changing it later means
  // making new stores. The limit on images in memory is set for the image store alone.
  fImageList = std::make_unique<TIEVirtualImageList>(kStoreDescriptor, fImageCacheUseDisk);
  fImageList->SetMaxImagesInMemory(fImageCacheSize);
  fCacheList = std::make_unique<TIEVirtualImageList>(kCacheDescriptor, fImageCacheUseDisk);
  fBackBufferBitmap = std::make_unique<TBitmap>();
  fBackBufferBitmap->SetPixelFormat(pf24bit);
  fBackBuffer = std::make_unique<TIEBitmap>();
  // fBackBuffer is a view over fBackBufferBitmap and not a second picture, so the TBitmap has to
  // outlive it.
  fBackBuffer->EncapsulateTBitmap(fBackBufferBitmap.get(), true);
  fVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fSoftShadow = std::make_unique<TIEVSoftShadow>();
  fWallPaper = std::make_unique<TPicture>();
  fDefaultTopTextFont = std::make_unique<TFont>();
  fDefaultBottomTextFont = std::make_unique<TFont>();
  fDefaultInfoTextFont = std::make_unique<TFont>();
  // Paired with IEGDIPlusUnload at the end of the destructor; the two calls must stay balanced for
  // every grid.
  IEGDIPlusLoad();
  fLockUpdate = 0;
}

// Tears down in dependency order: first what can still call back or deliver (transition, timer,
// loads, loader), then the records, then the stores their handles point into.
TRedarAzMView::~TRedarAzMView() {
  // Set first, because RemoveRedarAztry then leaves the selection at -1 instead of choosing a new
  // image, and DoImageDeselect stays silent.
  fDestroying = true;
  if (fTransition) fTransition->Stop();
  fTransition.reset();
  FDragScrollTimer.reset();
  fSelectedImage = -1;
  fMultiSelectedImages.clear();
  ReleaseSelectedBitmap();
  CancelJobs();
  // Joins the loader's threads; deliveries still queued find no loader.
  fLoader.reset();
  fMultiOnDemands.clear();
  // Deleted before the records go, so the removals below are no longer told to this component. It
  // is a raw pointer owned through the component tree, hence the explicit delete and the null
  // after it.
  delete fMIO;  // leaves the component tree and detaches
  fMIO = nullptr;
  // Every removal is told to the listeners, last image first.
  while (!fImageInfo.empty()) RemoveRedarAztry(ImageCount() - 1);
  // Kept until the loop is over, since RemoveRedarAztry still tells the animation about each image
  // it deletes.
  fAnimation.reset();
  // Loaned bitmaps whose caller never gave them back go with their stores.
  fLoans.clear();
  fCacheList.reset();
  fImageList.reset();
  fRetiredStores.clear();
  // Released by hand because members are destroyed in reverse order of declaration:
  // fBackBufferBitmap would otherwise go first and leave the view over it without its bitmap.
  fBackBuffer.reset();
  IEGDIPlusUnload();
}

// ---------------------------------------------------------------------------
// Records and notification

std::unique_ptr<TIEMRedarAztry> TRedarAzMView::NewRecord() {
  // Makes a record without pixels or place in the list; the caller inserts it. Serials start at 1
  // and are never reused, so a late background load can be matched to its record even after
  // indexes have moved. The captions get the grid as owner and so start with its background and
  // default fonts.
  auto r = std::make_unique<TIEMRedarAztry>();
  r->Owner = this;
  r->Serial = ++fNextSerial;
  r->Background = Background();
  r->TopText = std::make_unique<TIEMText>(this, iemtpTop);
  r->BottomText = std::make_unique<TIEMText>(this, iemtpBottom);
  r->InfoText = std::make_unique<TIEMText>(this, iemtpInfo);
  return r;
}

// The range check that the accessors rely on: null for a negative index or one at or past
// ImageCount. The pointer stays valid through inserts, moves and swaps, because the list holds
// owning pointers and only those change place; it dies when the image is removed.
TIEMRedarAztry* TRedarAzMView::Entry(int32_t idx) const {
  if (idx < 0 || idx >= ImageCount()) return nullptr;
  return fImageInfo[static_cast<size_t>(idx)].get();
}

// Call it directly before CallBitmapChangeEvents, which clears the operation again. p1 is the
// second index of a move or swap and 0 for an insert or delete.
void TRedarAzMView::SetLastOp(int32_t op, int32_t idx, int32_t p1) {
  fLastOp = op;
  fLastOpIdx = idx;
  fLastOpP1 = p1;
}

void TRedarAzMView::CallBitmapChangeEvents() {
  // A destructor does the reset so that the operation reads 0 again even when a listener throws.
  // The index and p1 keep their last values and mean nothing once the operation is 0.
  struct Reset {
    TRedarAzMView* v;
    ~Reset() { v->fLastOp = 0; }
  } reset{this};
  TIEView::CallBitmapChangeEvents();
}

// ---------------------------------------------------------------------------
// Inserting

void TRedarAzMView::AfterInsert(int32_t idx, bool select) {
  // Common end of both insert paths, run once the record is in the list: selection first, then
  // OnCreateImage, the animation, the listeners, scrolling and the update. With select false the
  // selection is left alone, as InsertImageEx has already shifted it.
  if (select && fSelectImages) {
    // Inside a selection batch the new image joins the multi-selection.
    for (int32_t& m : fMultiSelectedImages)
      if (m >= idx) ++m;
    // The older entries are shifted before idx is added, or the new entry would be shifted too.
    // Inserting at 1 with {0, 2} selected gives {0, 3, 1}. No image is current until the batch
    // ends.
    fMultiSelectedImages.push_back(idx);
    fSelectedImage = -1;
  } else if (select) {
    // Outside a batch the new image replaces the whole selection, so no older index needs
    // shifting.
    fSelectedImage = idx;
    fMultiSelectedImages.clear();
    if (fEnableMultiSelect) fMultiSelectedImages.push_back(idx);
  }
  if (OnCreateImage) OnCreateImage(this, select ? fSelectedImage : idx);
  // An insert that selects skips the animation while painting is locked; one that does not select
  // always tells it.
  if (fAnimation && (!select || fLockPaint == 0)) fAnimation->InsertImage(idx);
  SetLastOp(IEMOpInsert, idx);
  CallBitmapChangeEvents();
  if (select && fSelectedImageAlwaysVisible) ScrollSelectedIntoView();
  Update();
}

// Inserts an empty record and selects it. An index out of range is clamped, so with 3 images -5
// inserts at 0 and 99 appends at 3.
void TRedarAzMView::InsertImage(int32_t Idx) {
  StopPlaying();
  // The selected bitmap is a loan tied to the current selection, so it is handed back, with its
  // changes saved, before the selection moves to the new image.
  ReleaseSelectedBitmap();
  Idx = std::clamp(Idx, 0, ImageCount());
  {
    // Background loaders reach the records through the same list, so its storage may change only
    // under the lock. The lock is dropped before AfterInsert, which runs event handlers.
    TCriticalSectionGuard lock(fThreadCS);
    fImageInfo.insert(fImageInfo.begin() + Idx, NewRecord());
  }
  AfterInsert(Idx, true);
}

// Inserts without selecting: the images selected before stay selected under their new indexes.
// With image 2 selected, inserting at 2 makes the selected index 3, while inserting at 3 leaves it
// at 2.
void TRedarAzMView::InsertImageEx(int32_t idx) {
  StopPlaying();
  idx = std::clamp(idx, 0, ImageCount());
  {
    TCriticalSectionGuard lock(fThreadCS);
    fImageInfo.insert(fImageInfo.begin() + idx, NewRecord());
  }
  // Images after the insertion point moved up.
  if (fSelectedImage >= idx) ++fSelectedImage;
  // Done here and not in AfterInsert, which shifts the list only for an insert that selects;
  // shifting in both places would move entries twice.
  for (int32_t& m : fMultiSelectedImages)
    if (m >= idx) ++m;
  AfterInsert(idx, false);
}

void TRedarAzMView::InsertImage(int32_t Idx, TIEBitmap* Bitmap) {
  // The new image is not the selected one inside a selection batch.
  Idx = std::clamp(Idx, 0, ImageCount());
  // The record goes in first and the pixels are stored into it by index. That index is clamped by
  // the caller as well, because this call clamps only its own copy and the next line would
  // otherwise miss the new image.
  InsertImage(Idx);
  SetIEBitmap(Idx, Bitmap);
  if (fAnimation) fAnimation->RestartAnimation();
}

void TRedarAzMView::InsertImage(int32_t Idx, TBitmap* Bitmap) {
  // The new image is not the selected one inside a selection batch.
  Idx = std::clamp(Idx, 0, ImageCount());
  InsertImage(Idx);
  SetImage(Idx, Bitmap);
  // The animation was told of the image while it was still empty, so it is restarted now that the
  // pixels are there.
  if (fAnimation) fAnimation->RestartAnimation();
}

void TRedarAzMView::InsertImage(int32_t Idx, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  // The new image is not the selected one inside a selection batch.
  Idx = std::clamp(Idx, 0, ImageCount());
  InsertImage(Idx);
  SetImage(Idx, Width, Height, PixelFormat);
  if (fAnimation) fAnimation->RestartAnimation();
}

int32_t TRedarAzMView::AppendImage() {
  InsertImage(ImageCount());
  // The count is read again after the insert, so this is the index of the new last image.
  return ImageCount() - 1;
}

int32_t TRedarAzMView::AppendImage(TIEBitmap* Bitmap) {
  InsertImage(ImageCount(), Bitmap);
  return ImageCount() - 1;
}

int32_t TRedarAzMView::AppendImage(TBitmap* Bitmap) {
  InsertImage(ImageCount(), Bitmap);
  return ImageCount() - 1;
}

int32_t TRedarAzMView::AppendImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  InsertImage(ImageCount(), Width, Height, PixelFormat);
  return ImageCount() - 1;
}

int32_t TRedarAzMView::AppendImage2(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  return AppendImage(Width, Height, PixelFormat);
}

// ---------------------------------------------------------------------------
// Removing and reordering

bool TRedarAzMView::RemoveRedarAztry(int32_t idx) {
  // Takes out one image without repainting, so callers that remove many can update once at the
  // end. Playing stops even when the index is then refused.
  StopPlaying();
  // A negative index is refused like one past the end.
  if (idx < 0 || idx >= ImageCount()) return false;
  // Remembered because the selection is emptied for the removal and worked out anew afterwards.
  // The multi-selection is not rebuilt: it is empty after any removal.
  const int32_t selected = fSelectedImage;
  ReleaseSelectedBitmap();
  fSelectedImage = -1;
  fMultiSelectedImages.clear();
  // Must come before the erase, while idx still names this record; afterwards the same index
  // belongs to the next image.
  AbortImageLoad(idx);
  {
    TCriticalSectionGuard lock(fThreadCS);
    TIEMRedarAztry* rec = Entry(idx);
    DropStoredImage(rec);
    DropCacheImage(rec);
    // A bitmap on loan outlives its image, so the loan stays in the list but forgets the record,
    // which the next line destroys.
    for (TLoan& l : fLoans)
      if (l.rec == rec) l.rec = nullptr;
    fImageInfo.erase(fImageInfo.begin() + idx);
  }
  if (!fDestroying) {
    // The list is already shorter here. With 5 images and image 4 selected, removing 4 selects 3;
    // removing 1 also gives 3, the same picture under its new index. Removing a selected image
    // from the middle keeps the number, which now names the image that followed. Removing the only
    // image gives -1.
    if (selected == idx && idx == ImageCount())
      fSelectedImage = ImageCount() - 1;
    else if (idx < selected)
      fSelectedImage = selected - 1;
    else
      fSelectedImage = selected;
  }
  if (fAnimation) fAnimation->DeleteImage(idx);
  SetLastOp(IEMOpDelete, idx);
  CallBitmapChangeEvents();
  return true;
}

void TRedarAzMView::DeleteImage(int32_t idx) {
  if (!RemoveRedarAztry(idx)) return;
  if (fSelectedImageAlwaysVisible) ScrollSelectedIntoView();
  Update();
}

void TRedarAzMView::DeleteSelectedImages() {
  // Works on a copy, because the first RemoveRedarAztry empties fMultiSelectedImages.
  std::vector<int32_t> sel = fMultiSelectedImages;
  std::sort(sel.begin(), sel.end());
  sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
  // Highest index first, so that a removal never shifts an index still to be handled: {5, 2, 2}
  // becomes {2, 5} and images 5 and then 2 are removed. Duplicates had to go, or the second 2
  // would delete the image that moved into its place.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) RemoveRedarAztry(*it);
  if (fSelectedImageAlwaysVisible) ScrollSelectedIntoView();
  Update();
}

// destination is the index the image has after the move, not a gap between images: moving 1 to 3
// in A B C D E gives A C D B E. A destination past the end means the last place; a negative one
// does nothing.
void TRedarAzMView::MoveImage(int32_t idx, int32_t destination) {
  if (idx < 0 || idx >= ImageCount() || destination < 0 || idx == destination) return;
  StopPlaying();
  ReleaseSelectedBitmap();
  const int32_t dest = std::min(destination, ImageCount() - 1);
  {
    TCriticalSectionGuard lock(fThreadCS);
    auto rec = std::move(fImageInfo[static_cast<size_t>(idx)]);
    fImageInfo.erase(fImageInfo.begin() + idx);
    fImageInfo.insert(fImageInfo.begin() + dest, std::move(rec));
  }
  // Each selected index is followed through the erase and then the insert. For the move from 1 to
  // 3, entry 3 drops to 2 and stays there, entry 4 drops to 3 and rises back to 4, and entry 1
  // becomes 3.
  for (int32_t& e : fMultiSelectedImages) {
    if (e == idx) {
      e = dest;
      continue;
    }
    int32_t v = e;
    if (idx < v) --v;
    if (v >= destination) ++v;
    e = v;
  }
  // Listeners get the destination as the caller passed it, not limited to the last index, and they
  // are called before fSelectedImage is set below.
  SetLastOp(IEMOpMove, idx, destination);
  CallBitmapChangeEvents();
  if (fMultiSelectedImages.empty()) {
    const int32_t s = fSelectedImage;
    fSelectedImage = -1;
    fSelectedImage = s;
  } else {
    fSelectedImage = fMultiSelectedImages.front();
  }
  Update();
}

void TRedarAzMView::MoveSelectedImagesTo(int32_t beforeImage) {
  if (beforeImage < 0 || beforeImage > ImageCount()) return;
  StopPlaying();
  ReleaseSelectedBitmap();
  // A lone selected image that is not in the multi-selection is put there for the length of the
  // move, so one path serves both cases; the list is emptied again at the end.
  const bool temporary = fSelectedImage >= 0 && fMultiSelectedImages.empty();
  if (temporary) fMultiSelectedImages.push_back(fSelectedImage);
  if (fMultiSelectedImages.empty()) return;
  // The selected records, in selection order, end up at beforeImage,
  // beforeImage + 1 ..., before the first unselected record from there on
  // (the anchor; the end when there is none). They go there one by one, and
  // each step is one move told to the listeners (from, to with MoveImage's
  // meaning), so a listener that mirrors the list, such as the parameters of
  // MIO, stays in step; one move told for them all would not.
  std::vector<TIEMRedarAztry*> moving;
  // Records are gathered by pointer, since indexes change with every step below. Entries that name
  // no image and repeated ones are left out.
  for (int32_t i : fMultiSelectedImages)
    if (Entry(i) != nullptr && std::find(moving.begin(), moving.end(), Entry(i)) == moving.end())
      moving.push_back(Entry(i));
  TIEMRedarAztry* anchor = nullptr;
  for (int32_t i = beforeImage; i < ImageCount() && anchor == nullptr; ++i)
    if (std::find(moving.begin(), moving.end(), Entry(i)) == moving.end()) anchor = Entry(i);
  // Looks the record up by address in the list as it stands now, so it must be called again after
  // each step and not remembered.
  const auto indexOf = [this](const TIEMRedarAztry* r) {
    auto it = std::find_if(fImageInfo.begin(), fImageInfo.end(), [r](const auto& p) { return p.get() == r; });
    return static_cast<int32_t>(it - fImageInfo.begin());
  };
  bool told = false;
  for (TIEMRedarAztry* r : moving) {
    const int32_t from = indexOf(r);
    // The slot is found anew for each record, as an earlier step may have shifted the anchor.
    // Putting every record right before the same anchor keeps the selection order. In A B C D E
    // with D, A selected and beforeImage 2, the anchor is C: D goes from 3 to 2, then A from 0 to
    // 2, giving B D A C E.
    const int32_t slot = anchor != nullptr ? indexOf(anchor) : ImageCount();
    // Taking out a record that lies before the slot moves the slot down by one.
    const int32_t to = from < slot ? slot - 1 : slot;
    if (from == to) continue;
    {
      TCriticalSectionGuard lock(fThreadCS);
      auto rec = std::move(fImageInfo[static_cast<size_t>(from)]);
      fImageInfo.erase(fImageInfo.begin() + from);
      fImageInfo.insert(fImageInfo.begin() + to, std::move(rec));
    }
    SetLastOp(IEMOpMove, from, to);
    CallBitmapChangeEvents();
    told = true;
  }
  fMultiSelectedImages.clear();
  for (TIEMRedarAztry* r : moving) fMultiSelectedImages.push_back(indexOf(r));
  // When every record was already in place the listeners are still called once, with operation 0.
  if (!told) CallBitmapChangeEvents();
  fSelectedImage = fMultiSelectedImages.front();
  if (temporary) fMultiSelectedImages.clear();
  Update();
}

// Exchanges the two list entries and tells the listeners. The selected indexes are not touched and
// nothing is repainted; that is left to the caller, as Sort does.
void TRedarAzMView::SwapImages(int32_t idx1, int32_t idx2) {
  if (Entry(idx1) == nullptr || Entry(idx2) == nullptr) return;
  {
    TCriticalSectionGuard lock(fThreadCS);
    std::swap(fImageInfo[static_cast<size_t>(idx1)], fImageInfo[static_cast<size_t>(idx2)]);
  }
  SetLastOp(IEMOpSwap, idx1, idx2);
  CallBitmapChangeEvents();
}

void TRedarAzMView::Sort(const TIERedarAzMViewSortCompareEx& Compare) {
  if (ImageCount() == 0 || !Compare) return;
  StopPlaying();
  // Only the index is kept, so after sorting the selection is at the same position and not
  // necessarily on the same picture.
  const int32_t selected = fSelectedImage;
  Deselect();
  {
    TCriticalSectionGuard lock(fThreadCS);
    // The lock is taken again inside SwapImages, which works because it is re-entrant. Every
    // exchange goes through SwapImages, so listeners that mirror the list see each one; they run
    // while the lock is held. Compare gets indexes into the list as it stands at that moment.
    IEQuickSort(ImageCount(), Compare, [this](int32_t a, int32_t b) { SwapImages(a, b); });
  }
  fSelectedImage = selected;
  Update();
}

void TRedarAzMView::Clear() {
  // Selection and background loads end before the records go, and the stores are renewed last,
  // when no record holds a handle into them.
  Deselect();
  CancelJobs();
  while (!fImageInfo.empty()) RemoveRedarAztry(ImageCount() - 1);
  fMultiOnDemands.clear();
  RenewStores();
  Update();
}

void TRedarAzMView::RenewStores() {
  TCriticalSectionGuard lock(fThreadCS);
  // A store with bitmaps still on loan lives on until the grid goes.
  auto retire = [this](std::unique_ptr<TIEVirtualImageList>& s) {
    // Loans refer to their store by address. A loaned store moves to fRetiredStores with its
    // address unchanged, so the borrowed bitmaps stay valid; a store without loans is destroyed at
    // the reset below.
    const bool loaned = std::any_of(fLoans.begin(), fLoans.end(), [&](const TLoan& l) { return l.store == s.get(); });
    if (loaned) fRetiredStores.push_back(std::move(s));
    s.reset();
  };
  retire(fImageList);
  retire(fCacheList);
  fImageList = std::make_unique<TIEVirtualImageList>(kStoreDescriptor, fImageCacheUseDisk);
  fImageList->SetMaxImagesInMemory(fImageCacheSize);
  fCacheList = std::make_unique<TIEVirtualImageList>(kCacheDescriptor, fImageCacheUseDisk);
}

// ---------------------------------------------------------------------------
// Per-image accessors

std::string TRedarAzMView::ImageFileName(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr && r->HasName ? r->Name : std::string();
}

// A record is found either by file name or by ID, so setting one clears the other. An empty Value
// still counts as a name, because HasName is what decides.
void TRedarAzMView::SetImageFileName(int32_t idx, const std::string& Value) {
  TIEMRedarAztry* r = Entry(idx);
  if (r == nullptr) return;
  r->HasName = true;
  r->Name = Value;
  r->ID = -1;
}

int32_t TRedarAzMView::ImageID(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr ? r->ID : -1;
}

void TRedarAzMView::SetImageID(int32_t idx, int32_t Value) {
  TIEMRedarAztry* r = Entry(idx);
  if (r == nullptr) return;
  r->ID = Value;
  r->HasName = false;
  r->Name.clear();
}

int32_t TRedarAzMView::ImageTag(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  // Out of range gives -1, while the tag of a new record is 0.
  return r != nullptr ? r->Tag : -1;
}

void TRedarAzMView::SetImageTag(int32_t idx, int32_t Value) {
  if (TIEMRedarAztry* r = Entry(idx)) r->Tag = Value;
}

void* TRedarAzMView::ImageUserPointer(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr ? r->UserPointer : nullptr;
}

void TRedarAzMView::SetImageUserPointer(int32_t idx, void* Value) {
  if (TIEMRedarAztry* r = Entry(idx)) r->UserPointer = Value;
}

TColor TRedarAzMView::ImageBackground(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr ? r->Background : 0;
}

void TRedarAzMView::SetImageBackground(int32_t idx, TColor Value) {
  TIEMRedarAztry* r = Entry(idx);
  if (r == nullptr) return;
  r->Background = Value;
  // The display copy is dropped so that the next paint makes the cell anew with this background.
  ClearImageCache(idx);
  Update();
}

double TRedarAzMView::ImageDelayTime(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr ? r->DelayTime : 0;
}

std::string TRedarAzMView::ImageLoadError(int32_t idx) const {
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr ? r->LoadError : std::string();
}

std::string TRedarAzMView::ImageUnreadRefusal(int32_t idx) const {
  const std::string unread = ImageLoadError(idx);
  // Counted from 1, as a user counts the images of a list.
  return unread.empty() ? unread : "Grid image " + std::to_string(idx + 1) + " could not be read: " + unread;
}

void TRedarAzMView::SetImageDelayTime(int32_t idx, double Value) {
  if (TIEMRedarAztry* r = Entry(idx)) r->DelayTime = Value;
}

// Size of the stored image, which may be a reduced thumbnail; 0 until the image is loaded.
// ImageOriginalWidth gives the size recorded for the source and can also take it from the display
// cache.
int32_t TRedarAzMView::ImageWidth(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr && r->StoreImage != nullptr ? fImageList->GetImageWidth(r->StoreImage) : 0;
}

int32_t TRedarAzMView::ImageHeight(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  return r != nullptr && r->StoreImage != nullptr ? fImageList->GetImageHeight(r->StoreImage) : 0;
}

int32_t TRedarAzMView::ImageOriginalWidth(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  if (r == nullptr) return 0;
  // The image store is asked first; the display copy answers only when the record holds no stored
  // image.
  if (r->StoreImage != nullptr) return fImageList->GetImageOriginalWidth(r->StoreImage);
  if (r->CacheImage != nullptr) return fCacheList->GetImageOriginalWidth(r->CacheImage);
  return 0;
}

int32_t TRedarAzMView::ImageOriginalHeight(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  if (r == nullptr) return 0;
  if (r->StoreImage != nullptr) return fImageList->GetImageOriginalHeight(r->StoreImage);
  if (r->CacheImage != nullptr) return fCacheList->GetImageOriginalHeight(r->CacheImage);
  return 0;
}

void TRedarAzMView::SetImageOriginalWidth(int32_t idx, int32_t Value) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  if (r != nullptr && r->StoreImage != nullptr) fImageList->SetImageOriginalWidth(r->StoreImage, Value);
}

void TRedarAzMView::SetImageOriginalHeight(int32_t idx, int32_t Value) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  if (r != nullptr && r->StoreImage != nullptr) fImageList->SetImageOriginalHeight(r->StoreImage, Value);
}

int32_t TRedarAzMView::ImageBitCount(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  const TIEMRedarAztry* r = Entry(idx);
  if (r == nullptr) return 0;
  if (r->StoreImage != nullptr) return fImageList->GetImageBitCount(r->StoreImage);
  if (r->CacheImage != nullptr) return fCacheList->GetImageBitCount(r->CacheImage);
  return 0;
}

int32_t TRedarAzMView::ImageX(int32_t idx) const { return Entry(idx) ? Entry(idx)->X : 0; }
int32_t TRedarAzMView::ImageY(int32_t idx) const { return Entry(idx) ? Entry(idx)->Y : 0; }
int32_t TRedarAzMView::ImageRow(int32_t idx) const { return Entry(idx) ? Entry(idx)->Row : 0; }
int32_t TRedarAzMView::ImageCol(int32_t idx) const { return Entry(idx) ? Entry(idx)->Col : 0; }
TIEMText* TRedarAzMView::ImageTopText(int32_t idx) const { return Entry(idx) ? Entry(idx)->TopText.get() : nullptr; }
TIEMText* TRedarAzMView::ImageBottomText(int32_t idx) const {
  return Entry(idx) ? Entry(idx)->BottomText.get() : nullptr;
}
TIEMText* TRedarAzMView::ImageInfoText(int32_t idx) const { return Entry(idx) ? Entry(idx)->InfoText.get() : nullptr; }

// ---------------------------------------------------------------------------
// Selection set by program

void TRedarAzMView::DoImageSelect(int32_t idx) {
  // Selection events are for user actions: changes made by program leave fUserAction false and
  // pass silently.
  if (fUserAction && OnImageSelect) OnImageSelect(this, idx);
}

void TRedarAzMView::DoImageDeselect(int32_t idx) {
  if (fUserAction && !fDestroying && OnImageDeselect) OnImageDeselect(this, idx);
}

void TRedarAzMView::DoViewChange(int32_t Change) {
  if (fUserAction && OnViewChange) OnViewChange(this, Change);
}

// ---------------------------------------------------------------------------
// Locks

void TRedarAzMView::LockPaint() { ++fLockPaint; }

// Locks nest, and only the call that brings the counter to 0 updates. A call without a matching
// lock leaves it at 0 and does nothing. Returns the locks still held.
int32_t TRedarAzMView::UnLockPaint() {
  if (fLockPaint > 0) {
    --fLockPaint;
    if (fLockPaint == 0) Update();
  }
  return fLockPaint;
}

// Like UnLockPaint but without the update when the last lock goes, for callers that repaint on
// their own.
int32_t TRedarAzMView::NPUnLockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

void TRedarAzMView::LockUpdate() { ++fLockUpdate; }

int32_t TRedarAzMView::UnLockUpdate() {
  if (fLockUpdate > 0) {
    --fLockUpdate;
    if (fLockUpdate == 0) Update();
  }
  return fLockUpdate;
}

// ---------------------------------------------------------------------------
// Components made on first use

TRedarAzMIO* TRedarAzMView::MIO() {
  // Made on the first call and attached to the grid with the handlers known by then; SetOnProgress
  // and SetOnFinishWork pass on later ones.
  if (fMIO == nullptr) {
    fMIO = new TRedarAzMIO(this);
    fMIO->SetAttachedMView(this);
    fMIO->OnProgress = fOnProgress;
    fMIO->OnFinishWork = fOnFinishWork;
  }
  return fMIO;
}

TComponent* TRedarAzMView::Proc() {
  // Asking for the processor can change the selection: with none and at least one image, image 0
  // is selected, on every call and not only the first.
  if (fSelectedImage < 0 && ImageCount() > 0) SetSelectedImage(0);
  if (fProc == nullptr) fProc = IECreateViewProc(this, TIEProcEvents{fOnProgress, fOnFinishWork, {}});
  return fProc;
}

// The components made earlier take the new handlers at once.
void TRedarAzMView::SetOnProgress(TIEProgressEvent Value) {
  fOnProgress = std::move(Value);
  if (fMIO != nullptr) fMIO->OnProgress = fOnProgress;
  IESetViewProcEvents(fProc, fOnProgress, fOnFinishWork);
}

void TRedarAzMView::SetOnFinishWork(TNotifyEvent Value) {
  fOnFinishWork = std::move(Value);
  if (fMIO != nullptr) fMIO->OnFinishWork = fOnFinishWork;
  IESetViewProcEvents(fProc, fOnProgress, fOnFinishWork);
}

// ---------------------------------------------------------------------------
// Small setters

void TRedarAzMView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  Update();
}

void TRedarAzMView::SetThumbWidth(int32_t Value) {
  // Cells of at least one pixel keep every cell division defined.
  fThumbWidth = std::max(Value, 1);
  // Display copies have the size of the cell, so a new cell size makes all of them useless. The
  // stored images are kept as they are.
  DropAllCacheImages();
  Update();
}

void TRedarAzMView::SetThumbHeight(int32_t Value) {
  // Limited like the width: 0 or a negative height becomes 1.
  fThumbHeight = std::max(Value, 1);
  DropAllCacheImages();
  Update();
}

void TRedarAzMView::SetHorizBorder(int32_t Value) { StoreRepaint(fHorizBorder, Value); }
void TRedarAzMView::SetVertBorder(int32_t Value) { StoreRepaint(fVertBorder, Value); }

void TRedarAzMView::SetUpperGap(int32_t Value) {
  // The value set by program is kept apart from fUpperGap, which a caption may raise later.
  fSetUpperGap = Value;
  StoreRepaint(fUpperGap, Value);
}

void TRedarAzMView::SetBottomGap(int32_t Value) {
  fSetBottomGap = Value;
  StoreRepaint(fBottomGap, Value);
}

void TRedarAzMView::SetDisplayMode(TIEMDisplayMode Value) {
  // While a show plays, the new mode goes to fSavedDisplayMode only; the mode on screen stays and
  // nothing is repainted.
  if (fPlaying) {
    fSavedDisplayMode = Value;
    return;
  }
  StoreRepaint(fDisplayMode, Value);
}

void TRedarAzMView::SetGridWidth(int32_t Value) { StoreRepaint(fGridWidth, Value); }

void TRedarAzMView::SetScrollBarsAlwaysVisible(bool Value) { StoreRepaint(fScrollBarsAlwaysVisible, Value); }
void TRedarAzMView::SetVisibleSelection(bool Value) { StoreRepaint(fVisibleSelection, Value); }
void TRedarAzMView::SetSelectionWidth(int32_t Value) { StoreRepaint(fSelectionWidth, Value); }
void TRedarAzMView::SetSelectionWidthNoFocus(int32_t Value) { StoreRepaint(fSelectionWidthNoFocus, Value); }
void TRedarAzMView::SetSelectionColor(TColor Value) { StoreRepaint(fSelectionColor, Value); }
void TRedarAzMView::SetSelectionAntialiased(bool Value) { StoreRepaint(fSelectionAntialiased, Value); }
// Returns without a repaint when the value is unchanged, unlike the StoreRepaint setters, which
// update on every call.
void TRedarAzMView::SetSelectionStyle(TIESStyle Value) { StoreRepaintIfDifferent(fSelectionStyle, Value); }
void TRedarAzMView::SetStyle(TIEMStyle Value) { StoreRepaintIfDifferent(fStyle, Value); }

void TRedarAzMView::SetMouseInteract(TIEMMouseInteract Value) {
  if (!(fMouseInteract == Value)) fMouseInteract = Value;
}

void TRedarAzMView::SetKeyInteract(TIEMKeyInteract Value) {
  if (!(fKeyInteract == Value)) fKeyInteract = Value;
}

void TRedarAzMView::SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value) {
  StoreRepaint(fThumbnailsBackgroundStyle, Value);
}
void TRedarAzMView::SetBackgroundStyle(TIEBackgroundStyle Value) { StoreRepaint(fBackgroundStyle, Value); }
void TRedarAzMView::SetThumbnailsBorderWidth(int32_t Value) { StoreRepaintIfDifferent(fThumbnailsBorderWidth, Value); }
void TRedarAzMView::SetThumbnailsBorderColor(TColor Value) { StoreRepaintIfDifferent(fThumbnailsBorderColor, Value); }
void TRedarAzMView::SetThumbnailsInternalBorder(bool Value) {
  StoreRepaintIfDifferent(fThumbnailsInternalBorder, Value);
}
void TRedarAzMView::SetThumbnailsInternalBorderColor(TColor Value) {
  StoreRepaintIfDifferent(fThumbnailsInternalBorderColor, Value);
}
void TRedarAzMView::SetFillThumbnail(bool Value) { StoreRepaint(fFillThumbnail, Value); }
void TRedarAzMView::SetDrawImageBackground(bool Value) { StoreRepaint(fDrawImageBackground, Value); }
void TRedarAzMView::SetShowText(bool Value) { StoreRepaint(fShowText, Value); }
void TRedarAzMView::SetGradientEndColor(TColor Value) { StoreRepaint(fGradientEndColor, Value); }

void TRedarAzMView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle) {
  // Only stored, with no update: the new pattern appears at the next paint.
  fChessboardSize = Size;
  fChessboardBrushStyle = BrushStyle;
}

void TRedarAzMView::SetWallPaper(TPicture* Value) {
  fWallPaper->Assign(Value);
  Update();
}

void TRedarAzMView::SetWallPaperStyle(TIEWallPaperStyle Value) { StoreRepaintIfDifferent(fWallPaperStyle, Value); }
void TRedarAzMView::SetEnableAlphaChannel(bool Value) { StoreRepaint(fEnableAlphaChannel, Value); }
void TRedarAzMView::SetEnableResamplingOnMinor(bool Value) { StoreRepaint(fEnableResamplingOnMinor, Value); }

void TRedarAzMView::SetEnableImageCaching(bool Value) {
  fEnableImageCaching = Value;
  // Switching caching off frees the copies and repaints; switching it on needs neither, as
  // painting fills the cache again.
  if (!Value) {
    DropAllCacheImages();
    Update();
  }
}

void TRedarAzMView::SetImageCacheSize(int32_t Value) {
  fImageCacheSize = Value;
  TCriticalSectionGuard lock(fThreadCS);
  // Applies to the image store at once; RenewStores uses the remembered value for later stores.
  fImageList->SetMaxImagesInMemory(Value);
}

void TRedarAzMView::SetImageCacheUseDisk(bool Value) {
  if (Value == fImageCacheUseDisk) return;
  fImageCacheUseDisk = Value;
  // The setting is fixed when a store is made, so the change goes through Clear: every image is
  // removed and both stores are made anew. Set it before adding images.
  Clear();
}

void TRedarAzMView::SetRemoveCorrupted(bool Value) { StoreRepaint(fRemoveCorrupted, Value); }

void TRedarAzMView::SetThumbnailFrame(TIEBitmap* Value) {
  // The grid keeps its own copy, so the caller still owns Value; null takes the frame away.
  // Nothing is repainted here.
  fThumbnailFrame = Value != nullptr ? std::make_unique<TIEBitmap>(Value) : nullptr;
}

void TRedarAzMView::SetThumbnailFrameSelected(TIEBitmap* Value) {
  fThumbnailFrameSelected = Value != nullptr ? std::make_unique<TIEBitmap>(Value) : nullptr;
}

}  // namespace ie
