// TRedarAzView selection streams (write, load, merge, the saved-selection
// stack) and the view state stream "REDARAZVIEWSTATE". Integers are
// little-endian, booleans one byte. Readers parse and check the whole record
// before anything of the view changes: a short or malformed stream gives
// false and leaves the selection (or the view) as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/io/redarazio.h"
#include "imaging/views/prochook.h"
#include "imaging/views/redarazview.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

// Sixteen characters without a closing zero, so sizeof gives exactly the bytes to write and
// compare.
constexpr char StateSignature[16] = {'R', 'E', 'D', 'A', 'R', 'A', 'Z', 'V', 'I', 'E', 'W', 'S', 'T', 'A', 'T', 'E'};
constexpr int32_t StateVersion = 1;
// A mask box whose left edge holds this value is empty; the other three edges are then not
// checked.
constexpr int32_t EmptyBox = std::numeric_limits<int32_t>::max();
// The largest mask a stream may carry (the mask's own limit).
constexpr int64_t MaxMaskBytes = int64_t{1} << 31;

// Bytes left in Stream (a large number where it cannot tell).
int64_t Remaining(TStream* Stream) {
  // The readers compare announced lengths with this before they allocate. A position past the end
  // counts as 0 bytes left.
  const int64_t size = Stream->Size(), pos = Stream->Position();
  if (size < 0 || pos < 0) return std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(size - pos, 0);
}

// A short read gives false, and v may then be partly overwritten, so callers must give up on the
// record.
template <typename T>
bool Get(TStream* Stream, T& v) {
  return Stream->Read(&v, sizeof(T)) == static_cast<int64_t>(sizeof(T));
}

// Bytes other than 0 and 1 count as malformed; v is set only on success.
bool GetBool(TStream* Stream, bool& v) {
  uint8_t b = 0;
  if (!Get(Stream, b) || b > 1) return false;
  v = b != 0;
  return true;
}

template <typename T>
void Put(TStream* Stream, const T& v) {
  Stream->WriteBuffer(&v, sizeof(T));
}

// The member with ordinal i becomes bit i, so a set holding ordinals 0 and 2 gives 1 + 4 = 5.
// Ordinals from 16 up would not fit and are not looked at.
template <typename E, size_t N>
uint16_t SetToBits(const TSet<E, N>& s) {
  uint16_t bits = 0;
  for (int32_t i = 0; i < 16; ++i)
    if (s.Contains(static_cast<E>(i))) bits = static_cast<uint16_t>(bits | (1u << i));
  return bits;
}

// The inverse of SetToBits: 5 gives back the members with ordinals 0 and 2.
template <typename E, size_t N>
TSet<E, N> BitsToSet(uint16_t bits) {
  TSet<E, N> s;
  for (int32_t i = 0; i < 16; ++i)
    if (bits & (1u << i)) s.Include(static_cast<E>(i));
  return s;
}

}  // namespace

// One parsed selection, kept apart from the view until it has been checked in full. X1 to Y2 box
// the polygon, MX1 to MY2 box the mask with inclusive corners, and Rows holds the raw mask rows.
// PosX and PosY are the position of the layer that was current when it was written.
struct TRedarAzView::TSelRecord {
  int32_t Width = 0, Height = 0;
  std::vector<TPoint> Points;
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Selected = false;
  int32_t PosX = 0, PosY = 0;
  int32_t BitsPerPixel = 1;
  int32_t MX1 = EmptyBox, MY1 = EmptyBox, MX2 = 0, MY2 = 0;
  bool Full = false;
  std::vector<uint8_t> Rows;
};

// ---------------------------------------------------------------------------
// Writing and reading one selection

void TRedarAzView::WriteSelRecord(TStream* Stream) {
  // The field order here must stay in step with ReadSelRecord. The record has no signature or
  // length of its own, and SaveState embeds it in the middle of its stream, so one extra or
  // missing byte would shift everything after it.
  const TIEAnimPoly* P = SelectionPolygon();
  TIEMask* m = fSelectionMask.get();
  Put<int32_t>(Stream, m->Width());
  Put<int32_t>(Stream, m->Height());
  Put<int32_t>(Stream, P->Count());
  for (const TPoint& q : P->Points) {
    Put<int32_t>(Stream, q.X);
    Put<int32_t>(Stream, q.Y);
  }
  for (int32_t v : {P->X1, P->Y1, P->X2, P->Y2}) Put<int32_t>(Stream, v);
  Put<uint8_t>(Stream, fSel ? 1 : 0);
  Put<int32_t>(Stream, CurrentLayer()->PosX);
  Put<int32_t>(Stream, CurrentLayer()->PosY);
  Put<int32_t>(Stream, m->BitsPerPixel());
  for (int32_t v : {m->X1(), m->Y1(), m->X2(), m->Y2()}) Put<int32_t>(Stream, v);
  Put<uint8_t>(Stream, m->Full() ? 1 : 0);
  // Computed in 64 bits, so a large mask cannot overflow the product. A mask of zero size writes
  // no rows, and the reader accepts that.
  const int64_t bytes = int64_t{m->Rowlen()} * m->Height();
  if (bytes > 0) Stream->WriteBuffer(m->Bits(), bytes);
}

bool TRedarAzView::ReadSelRecord(TStream* Stream, TSelRecord& R) {
  int32_t n = 0;
  if (!Get(Stream, R.Width) || !Get(Stream, R.Height) || !Get(Stream, n)) return false;
  // A point takes 8 bytes, so a count of 1000 needs 8000 bytes still in the stream. Testing this
  // before the resize keeps a corrupt count from asking for a huge allocation.
  if (R.Width < 0 || R.Height < 0 || n < 0 || int64_t{n} * 8 > Remaining(Stream)) return false;
  R.Points.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    TPoint& q = R.Points[static_cast<size_t>(i)];
    if (!Get(Stream, q.X) || !Get(Stream, q.Y)) return false;
    // Separators never start the list nor follow one another; other points
    // lie on the stored bitmap (right and bottom edges included).
    if (IEIsSeparator(q)) {
      if (i == 0 || IEIsSeparator(R.Points[static_cast<size_t>(i - 1)])) return false;
    } else if (q.X < 0 || q.X > R.Width || q.Y < 0 || q.Y > R.Height) {
      return false;
    }
  }
  if (!Get(Stream, R.X1) || !Get(Stream, R.Y1) || !Get(Stream, R.X2) || !Get(Stream, R.Y2)) return false;
  if (!GetBool(Stream, R.Selected) || !Get(Stream, R.PosX) || !Get(Stream, R.PosY)) return false;
  // Only 1-bit and 8-bit masks exist in the format; the row length below is derived from this
  // value.
  if (!Get(Stream, R.BitsPerPixel) || (R.BitsPerPixel != 1 && R.BitsPerPixel != 8)) return false;
  if (!Get(Stream, R.MX1) || !Get(Stream, R.MY1) || !Get(Stream, R.MX2) || !Get(Stream, R.MY2)) return false;
  if (!GetBool(Stream, R.Full)) return false;
  // The mask box is empty or lies inside the mask, corners ordered.
  const bool empty = R.MX1 == EmptyBox;
  // The corners are inclusive, so a mask 100 wide allows MX2 up to 99 and refuses 100.
  // ApplySelRecord and the merge loop rely on this when they address mask pixels.
  if (!empty && (R.MX1 < 0 || R.MY1 < 0 || R.MX1 > R.MX2 || R.MY1 > R.MY2 || R.MX2 >= R.Width ||
                 R.MY2 >= R.Height))
    return false;
  // Rows are padded to whole 32-bit words: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words or 8
  // bytes, and 10 pixels at 8 bits give 3 words or 12 bytes.
  const int64_t rowlen = ((int64_t{R.Width} * R.BitsPerPixel + 31) / 32) * 4;
  const int64_t bytes = rowlen * R.Height;
  // All size limits are tested in 64 bits before Rows is allocated, and the byte count must also
  // be covered by what the stream still holds.
  if (rowlen > std::numeric_limits<int32_t>::max() || bytes > MaxMaskBytes || bytes > Remaining(Stream)) return false;
  R.Rows.resize(static_cast<size_t>(bytes));
  return bytes == 0 || Stream->Read(R.Rows.data(), bytes) == bytes;
}

// Expects a record that ReadSelRecord accepted, and uses it up, since the points are moved out.
// The selection is first rebuilt at its stored size and then adapted to the present bitmap as
// Options asks.
void TRedarAzView::ApplySelRecord(TSelRecord& R, TIERSOptions Options) {
  TIEAnimPoly* P = SelectionPolygon();
  TIEMask* m = fSelectionMask.get();
  P->Points = std::move(R.Points);
  P->Points.shrink_to_fit();
  // The polygon box is worked out again from the points, so the stored X1 to Y2 are not used.
  FitPolygon(P, R.Width, R.Height);
  fSel = R.Selected;
  m->AllocateBits(R.Width, R.Height, R.BitsPerPixel);
  // Copying the rows in one block is right only while the mask pads its rows the way ReadSelRecord
  // computed them.
  if (!R.Rows.empty()) std::memcpy(m->Bits(), R.Rows.data(), R.Rows.size());
  // Writing through Bits() tells the mask nothing about its contents, so its box and full flag are
  // set by hand from the record.
  m->SetX1(R.MX1);
  m->SetY1(R.MY1);
  m->SetX2(R.MX2);
  m->SetY2(R.MY2);
  m->SetFull(R.Full);
  LockUpdate();
  try {
    const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
    if (Options == iersSyncLayers) {
      // Keep the selection over the same image area when the layers lie at
      // different positions: a stored pixel x goes to x + ox - PosX (cut
      // where x + ox falls left of 0 or the result leaves the bitmap).
      PolyClear(P);
      // The mask is about to be reallocated at the bitmap's size, so its stored pixels are read
      // from this copy.
      TIEMask stored;
      stored.Assign(m);
      m->AllocateBits(W, H, R.BitsPerPixel);
      if (!stored.IsEmpty()) {
        // With the stored layer at 30 and the current one at 10, dx is 20 and stored column 5
        // lands on column 25. The positions come from the stream, so the arithmetic is done in 64
        // bits.
        const int64_t dx = int64_t{R.PosX} - CurrentLayer()->PosX, dy = int64_t{R.PosY} - CurrentLayer()->PosY;
        const int64_t x1 = std::max<int64_t>({stored.X1(), -int64_t{R.PosX}, -dx});
        // On a bitmap 100 wide with dx = 20 the last usable stored column is 79, which lands on
        // column 99. Clipping the ranges beforehand keeps each SetPixel in the loop inside the
        // mask.
        const int64_t x2 = std::min<int64_t>(stored.X2(), W - 1 - dx);
        const int64_t y1 = std::max<int64_t>({stored.Y1(), -int64_t{R.PosY}, -dy});
        const int64_t y2 = std::min<int64_t>(stored.Y2(), H - 1 - dy);
        for (int64_t y = y1; y <= y2; ++y)
          for (int64_t x = x1; x <= x2; ++x) {
            const int32_t v = stored.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
            if (v != 0)
              m->SetPixel(static_cast<int32_t>(x + dx), static_cast<int32_t>(y + dy),
                          R.BitsPerPixel == 8 ? v : 1);
          }
      }
      m->SyncFull();
      m->SyncRect();
    } else if (R.Width != W || R.Height != H) {
      if (!m->IsEmpty() && Options == iersMoveToAdapt) {
        int32_t dx = 0, dy = 0;
        // A bitmap 100 wide and a mask box ending at column 119 give dx = 100 - 119 - 1 = -20,
        // which brings that column to 99. The move has to come before the Resize below, which
        // would otherwise cut off the part lying outside.
        if (W <= m->X2()) dx = W - m->X2() - 1;
        if (H <= m->Y2()) dy = H - m->Y2() - 1;
        if (dx != 0 || dy != 0) MoveSelection(dx, dy);
      }
      m->Resize(W, H);
      m->SyncFull();
      m->SyncRect();
    }
    // The adapted mask overrides the stored selected flag: a selection that ended up wholly
    // outside the bitmap is deselected.
    if (m->IsEmpty()) {
      DeSelect();
    } else {
      fSel = true;
    }
    // The polygon lies on the present bitmap; its box follows its points.
    FitPolygon(SelectionPolygon(), fIEBitmap->Width(), fIEBitmap->Height());
    SelectionPolygon()->Enabled = true;
  } catch (...) {
    // The lock is released on this path too, otherwise the view would stay locked after an
    // exception.
    UnLockUpdate();
    throw;
  }
  UnLockUpdate();
  RepaintOutlines();
}

// Clamps the points to 0..W and 0..H, both ends included, and rebuilds the box from the results:
// with W = 100 an x of 130 becomes 100. Separators are no coordinates, so they are neither clamped
// nor counted.
void TRedarAzView::FitPolygon(TIEAnimPoly* P, int32_t W, int32_t H) {
  bool first = true;
  for (TPoint& q : P->Points) {
    if (IEIsSeparator(q)) continue;
    q.X = std::clamp(q.X, 0, W);
    q.Y = std::clamp(q.Y, 0, H);
    if (first) {
      P->X1 = P->X2 = q.X;
      P->Y1 = P->Y2 = q.Y;
      first = false;
    } else {
      P->X1 = std::min(P->X1, q.X);
      P->Y1 = std::min(P->Y1, q.Y);
      P->X2 = std::max(P->X2, q.X);
      P->Y2 = std::max(P->Y2, q.Y);
    }
  }
  // With no ordinary point in the list the box would keep its old values, so it is zeroed.
  if (first) P->X1 = P->Y1 = P->X2 = P->Y2 = 0;
}

void TRedarAzView::SaveSelectionToStream(TStream* Stream) { WriteSelRecord(Stream); }

// The record is parsed into a local first, so a null or malformed stream returns before the
// selection is touched.
bool TRedarAzView::LoadSelectionFromStream(TStream* Stream, TIERSOptions Options) {
  TSelRecord R;
  if (!Stream || !ReadSelRecord(Stream, R)) return false;
  ApplySelRecord(R, Options);
  return true;
}

bool TRedarAzView::LoadSelectionFromStream(TStream* Stream, bool MoveToAdapt) {
  return LoadSelectionFromStream(Stream, MoveToAdapt ? iersMoveToAdapt : iersNone);
}

void TRedarAzView::SaveSelectionToFile(const std::string& FileName) {
  // Commit comes after the whole record, so an exception while writing skips it.
  TAtomicFileStream f(FileName);
  WriteSelRecord(&f);
  f.Commit();
}

bool TRedarAzView::LoadSelectionFromFile(const std::string& FileName, TIERSOptions Options) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSelectionFromStream(&f, Options);
}

// Unites the stored selection with the present one by keeping the stronger value of each pixel.
// Pixels meet at equal coordinates; the stored layer position is not used.
bool TRedarAzView::MergeSelectionFromStream(TStream* Stream) {
  TSelRecord R;
  if (!Stream || !ReadSelRecord(Stream, R)) return false;
  TIEAnimPoly* P = SelectionPolygon();
  TIEMask* m = fSelectionMask.get();
  PolyClear(P);
  if (m->Width() != fIEBitmap->Width() || m->Height() != fIEBitmap->Height()) {
    // An empty mask has nothing to keep and is simply reallocated; one with a selection is resized
    // so that its pixels survive.
    if (m->IsEmpty()) {
      m->AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), m->BitsPerPixel() == 8 ? 8 : 1);
    } else {
      m->Resize(fIEBitmap->Width(), fIEBitmap->Height());
    }
  }
  TIEMask tmp;
  tmp.AllocateBits(R.Width, R.Height, R.BitsPerPixel);
  if (!R.Rows.empty()) std::memcpy(tmp.Bits(), R.Rows.data(), R.Rows.size());
  // Worked out before the loop, while the mask's flag still describes the selection as it was
  // before the merge.
  const bool full = m->Full() && R.Full;
  if (R.MX1 != EmptyBox) {
    // A selected pixel of a 1-bit mask counts as fully selected.
    const auto value = [](TIEMask& k, int32_t x, int32_t y) {
      const int32_t v = k.GetPixel(x, y);
      return k.BitsPerPixel() == 1 ? (v != 0 ? 255 : 0) : v;
    };
    // A stored mask may be larger than this one, so its inclusive box is cut at the last column
    // and row here.
    const int32_t x2 = std::min(R.MX2, m->Width() - 1), y2 = std::min(R.MY2, m->Height() - 1);
    for (int32_t y = R.MY1; y <= y2; ++y)
      for (int32_t x = R.MX1; x <= x2; ++x) {
        const int32_t v = value(tmp, x, y);
        // Values are compared on the 0 to 255 scale but stored in the mask's own depth: an 8-bit
        // value of 100 sets an unselected 1-bit pixel to 1, and leaves an 8-bit pixel of 180
        // alone.
        if (v > value(*m, x, y)) m->SetPixel(x, y, m->BitsPerPixel() == 1 ? 1 : v);
      }
  }
  m->SetFull(full);
  SelectCustom();
  return true;
}

bool TRedarAzView::MergeSelectionFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return MergeSelectionFromStream(&f);
}

// ---------------------------------------------------------------------------
// The saved-selection stack

void TRedarAzView::SaveSelection() {
  // The snapshot is an ordinary selection record in memory, so RestoreSelection can use the same
  // reader and adapting code as files do.
  auto s = std::make_unique<TMemoryStream>();
  WriteSelRecord(s.get());
  fSavedSelections.push_back(std::move(s));
}

// Works on the newest entry. With Remove the entry is dropped even if it could not be loaded;
// without it the same snapshot can be restored again.
bool TRedarAzView::RestoreSelection(bool Remove, TIERSOptions Options) {
  if (fSavedSelections.empty()) return false;
  TMemoryStream* top = fSavedSelections.back().get();
  // Writing, or an earlier restore, leaves the position behind the record, so it is rewound before
  // reading.
  top->SetPosition(0);
  const bool ok = LoadSelectionFromStream(top, Options);
  if (Remove) fSavedSelections.pop_back();
  return ok;
}

bool TRedarAzView::DiscardSavedSelection() {
  if (fSavedSelections.empty()) return false;
  fSavedSelections.pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// View state

void TRedarAzView::SaveState(TStream* Stream) {
  Stream->WriteBuffer(StateSignature, sizeof(StateSignature));
  Put<int32_t>(Stream, StateVersion);
  WriteSelRecord(Stream);
  Put<double>(Stream, fZoomX);
  Put<double>(Stream, fZoomY);
  Put<int32_t>(Stream, fViewX);
  Put<int32_t>(Stream, fViewY);
  // Flags and enumerations take one byte each, in the order LoadState reads them.
  for (uint8_t b : {uint8_t{fLegacyBitmap}, uint8_t{fCenter}, uint8_t{fZoomFilter}, uint8_t{fBackgroundStyle},
                    uint8_t{fDisplayGrid}, uint8_t{fAutoFit}, uint8_t{fAutoStretch}, uint8_t{fAutoShrink}})
    Put<uint8_t>(Stream, b);
  Put<uint16_t>(Stream, SetToBits(fSelectionOptions));
  Put<uint16_t>(Stream, SetToBits(fMouseInteract));
  for (uint8_t b : {uint8_t{fScrollBarsAlwaysVisible}, uint8_t{fEnableAlphaChannel}, uint8_t{fScrollBars}})
    Put<uint8_t>(Stream, b);
  // LoadState reads these four sizes to get past them but applies none of them.
  for (int32_t v : {GetClientWidth(), GetClientHeight(), Width(), Height()}) Put<int32_t>(Stream, v);
  // The layers are written with each layer current in turn; the selection
  // is kept aside meanwhile.
  SaveSelection();
  try {
    LayersSaveToStream(Stream, -1);
  } catch (...) {
    // The entry pushed above is popped on both paths, so the caller's saved-selection stack keeps
    // its depth.
    RestoreSelection(true, iersMoveToAdapt);
    throw;
  }
  RestoreSelection(true, iersMoveToAdapt);
}

void TRedarAzView::SaveState(const std::string& FileName) {
  TAtomicFileStream f(FileName);
  SaveState(&f);
  f.Commit();
}

bool TRedarAzView::LoadState(TStream* Stream) {
  char sig[16];
  int32_t version = 0;
  if (!Stream || Stream->Read(sig, sizeof(sig)) != static_cast<int64_t>(sizeof(sig)) || !Get(Stream, version))
    return false;
  // Any version from 1 up is accepted and read with the same layout.
  if (std::memcmp(sig, StateSignature, sizeof(sig)) != 0 || version < 1) return false;
  // Everything is read and checked first; nothing is applied unless all of
  // it was there.
  TSelRecord sel;
  if (!ReadSelRecord(Stream, sel)) return false;
  double zoomX = 0, zoomY = 0;
  int32_t viewX = 0, viewY = 0;
  bool legacy = false, center = false, grid = false, autoFit = false, autoStretch = false, autoShrink = false;
  bool barsVisible = false, alpha = false;
  uint8_t zoomFilter = 0, bgStyle = 0, scrollBars = 0;
  uint16_t selOptions = 0, mouse = 0;
  int32_t sizes[4];
  if (!Get(Stream, zoomX) || !Get(Stream, zoomY) || !Get(Stream, viewX) || !Get(Stream, viewY)) return false;
  if (!GetBool(Stream, legacy) || !GetBool(Stream, center) || !Get(Stream, zoomFilter) || !Get(Stream, bgStyle) ||
      !GetBool(Stream, grid) || !GetBool(Stream, autoFit) || !GetBool(Stream, autoStretch) ||
      !GetBool(Stream, autoShrink))
    return false;
  if (!Get(Stream, selOptions) || !Get(Stream, mouse)) return false;
  if (!GetBool(Stream, barsVisible) || !GetBool(Stream, alpha) || !Get(Stream, scrollBars)) return false;
  if (Stream->Read(sizes, sizeof(sizes)) != static_cast<int64_t>(sizeof(sizes))) return false;
  // The enumeration bytes are compared with their last values before the casts below. The finite
  // test is needed besides the sign test because NaN passes "zoom <= 0" unnoticed.
  if (!std::isfinite(zoomX) || !std::isfinite(zoomY) || zoomX <= 0 || zoomY <= 0 || zoomFilter > rfProjectWB ||
      bgStyle > iebsPhotoLike || scrollBars > ssBoth)
    return false;
  // The layers come last in the stream and are loaded only after the other fields passed. They
  // must be in place before ApplySelRecord, which fits the selection to the current bitmap.
  if (!LayersLoadFromStream(Stream)) return false;
  LockPaint();
  try {
    SetLegacyBitmap(legacy);
    SetCenter(center);
    SetZoomX(zoomX);
    SetZoomY(zoomY);
    SetViewX(viewX);
    SetViewY(viewY);
    SetZoomFilter(static_cast<TResampleFilter>(zoomFilter));
    SetBackgroundStyle(static_cast<TIEBackgroundStyle>(bgStyle));
    SetDisplayGrid(grid);
    fAutoFit = autoFit;
    fAutoStretch = autoStretch;
    fAutoShrink = autoShrink;
    SetSelectionOptions(BitsToSet<TIESelectionOptionsItems, 16>(selOptions));
    SetMouseInteract(BitsToSet<TIEMouseInteractItems, 16>(mouse));
    SetScrollBarsAlwaysVisible(barsVisible);
    SetEnableAlphaChannel(alpha);
    SetScrollBars(static_cast<TScrollStyle>(scrollBars));
    // The selection is fitted once, to the restored image.
    ApplySelRecord(sel, iersMoveToAdapt);
  } catch (...) {
    // Paint locking has to be undone before the exception goes on, or the view would remain
    // locked.
    UnLockPaint();
    throw;
  }
  UnLockPaint();
  return true;
}

bool TRedarAzView::LoadState(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadState(&f);
}

void TRedarAzView::ResetState() {
  DeSelect();
  LayersClear();
  Blank();
  GetIO()->Params().SetDefaultParams();
  SetZoom(100);
  SetViewXY(0, 0);
  SetCenter(true);
  IEClearViewProcUndo(fRedarAzProc);
  // A view in legacy bitmap mode keeps its image where it is; otherwise the image is placed in
  // memory.
  if (!fLegacyBitmap) fIEBitmap->SetLocation(ieMemory);
  Update();
}

}  // namespace ie
