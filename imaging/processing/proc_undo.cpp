// TRedarAzProc: undo and redo.
//
// Each stack is a vector of entries, index 0 the oldest. An image entry holds
// a TIEBitmap whose rows live where UndoLocation says (a delete-on-close
// temporary file by default, whatever the size); the other kinds hold a
// memory stream written by the view (selection, layers) or the vector view
// (objects).
#include <algorithm>
#include <cstring>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// Copies Src into Dest as Assign does (pixels, palette, alpha channel, Full)
// but into Dest's own storage when the two have the same shape, so that a
// restore or a snapshot on the dial path neither frees nor faults in a new
// block. False (nothing done) when the shapes differ.
bool AssignInPlace(TIEBitmap* Dest, TIEBitmap* Src) {
  if (!Dest || !Src || Dest == Src || Src->IsEmpty() || Dest->IsEmpty()) return false;
  if (Dest->Width() != Src->Width() || Dest->Height() != Src->Height() || Dest->PixelFormat() != Src->PixelFormat() ||
      Dest->RowLen() != Src->RowLen() || Dest->Location() == ieTBitmap || Dest->IsAlpha() != Src->IsAlpha())
    return false;
  TIEBitmap* sa = Src->AlphaChannelOpt();
  TIEBitmap* da = Dest->AlphaChannelOpt();
  if (sa && da && !AssignInPlace(da, sa)) da->Assign(sa);
  const size_t n = static_cast<size_t>(Src->RowLen());
  const TIEDataAccess srcAccess = Src->Access(), destAccess = Dest->Access();
  Src->SetAccess(TIEDataAccess{iedRead});
  Dest->SetAccess(TIEDataAccess{iedWrite});
  for (int32_t y = 0; y < Src->Height(); ++y) {
    const void* s = Src->GetScanLine(y);
    void* d = Dest->GetScanLine(y);
    if (s && d) std::memcpy(d, s, n);
  }
  Src->SetAccess(srcAccess);
  Dest->SetAccess(destAccess);
  if (sa && !da) Dest->AlphaChannel()->Assign(sa);
  if (!sa && da && !Dest->IsAlpha()) Dest->RemoveAlphaChannel(false, clWhite);
  Src->CopyPaletteTo(Dest);
  Dest->SetFull(Src->Full());
  Dest->SetDefaultDitherMethod(Src->DefaultDitherMethod());
  return true;
}

// Raises when Snapshot does not hold Source whole: it could not be
// allocated (no room in the temporary folder, no memory either) or rows it
// wrote to its file were lost. An operation must not change a picture whose
// snapshot was not taken: the caller stops before it does.
void CheckSnapshot(TIEBitmap* Snapshot, TIEBitmap* Source) {
  const auto holds = [](TIEBitmap* S, TIEBitmap* B) {
    return S->Width() == B->Width() && S->Height() == B->Height() && S->PixelFormat() == B->PixelFormat() &&
           !S->StorageDamaged();
  };
  TIEBitmap* failed = nullptr;
  if (!holds(Snapshot, Source)) {
    failed = Snapshot;
  } else if (TIEBitmap* a = Source->AlphaChannelOpt()) {
    TIEBitmap* sa = Snapshot->AlphaChannelOpt();
    if (sa == nullptr || !holds(sa, a)) failed = sa != nullptr ? sa : Snapshot;
  }
  if (failed == nullptr) return;
  const std::string cause = failed->StorageError();
  if (cause.empty()) throw EOutOfMemory("Cannot store the undo snapshot. Out of memory");
  throw EWriteError("Cannot store the undo snapshot. " + cause);
}

// Whether reading Bitmap (or its alpha channel) reads a file, which can fail.
bool ReadsAFile(TIEBitmap* Bitmap) {
  TIEBitmap* a = Bitmap->AlphaChannelOpt();
  return Bitmap->Location() == ieFile || (a != nullptr && a->Location() == ieFile);
}

// Puts Snapshot back into Target. A snapshot in a temporary file is read
// whole before Target changes: one whose file cannot be read back (a read
// error, rows the file lost) raises EReadError with the reason, and Target
// stays as it was. The copy goes into Target's own storage where the shapes
// agree.
void RestoreImage(TIEBitmap* Target, TIEBitmap* Snapshot) {
  if (!ReadsAFile(Snapshot)) {
    if (!AssignInPlace(Target, Snapshot)) Target->Assign(Snapshot);
    return;
  }
  auto fail = [](TIEBitmap* Failed) {
    const std::string cause = Failed->StorageError();
    throw EReadError("Cannot restore the undo snapshot. " + (cause.empty() ? std::string(msg::ReadError) : cause));
  };
  if (Snapshot->StorageDamaged()) fail(Snapshot);
  if (TIEBitmap* a = Snapshot->AlphaChannelOpt(); a != nullptr && a->StorageDamaged()) fail(a);
  TIEBitmap staged;
  try {
    staged.Assign(Snapshot);
  } catch (const EReadError& e) {
    throw EReadError(std::string("Cannot restore the undo snapshot. ") + e.what());
  }
  const auto same = [](TIEBitmap* A, TIEBitmap* B) {
    return A->Width() == B->Width() && A->Height() == B->Height() && A->PixelFormat() == B->PixelFormat();
  };
  TIEBitmap* sa = Snapshot->AlphaChannelOpt();
  if (!same(&staged, Snapshot) || (sa != nullptr && (!staged.HasAlphaChannel() || !same(staged.AlphaChannelOpt(), sa))))
    throw EOutOfMemory("Cannot restore the undo snapshot. Out of memory");
  if (ReadsAFile(&staged)) {
    // Too large for memory: the staged storage itself becomes the
    // picture's, without being read again.
    const auto render = Target->OnRenderVirtualPixel;
    const TIELocation where = Target->Location();
    staged.SwitchTo(Target);
    Target->OnRenderVirtualPixel = render;
    if (where == ieTBitmap) Target->SetLocation(ieTBitmap);
    return;
  }
  if (!AssignInPlace(Target, &staged)) Target->Assign(&staged);
}

}  // namespace

bool TRedarAzProc::SaveEntry(UndoStack& Stack, TIEUndoSource Source, bool& GuardFailed) {
  GuardFailed = false;
  UndoEntry entry;
  entry.Source = Source;
  IImageViewServices* view = ViewServices();
  switch (Source) {
    case ieuUnknown: return false;
    case ieuImage: {
      if (!PrepareWorkBitmap({})) {
        GuardFailed = true;
        return false;
      }
      if (fIEBitmap->Width() < 2 || fIEBitmap->Height() < 2) return false;
      // A full stack drops its oldest entry: its snapshot is reused when it
      // has the shape and place of the new one (the dial path saves the same
      // image over and over).
      bool reused = false;
      if (!Stack.empty() && static_cast<int32_t>(Stack.size()) >= fUndoLimit && Stack.front().Image &&
          Stack.front().Image->Location() == fUndoLocation && AssignInPlace(Stack.front().Image.get(), fIEBitmap)) {
        entry.Image = std::move(Stack.front().Image);
        reused = true;
      }
      if (!entry.Image) {
        entry.Image = std::make_unique<TIEBitmap>();
        // In a file even when small; in memory when asked for memory (and
        // when the temporary folder has no room for the file).
        if (fUndoLocation == ieFile) entry.Image->SetMinFileSize(0);
        entry.Image->SetLocation(fUndoLocation);
        entry.Image->Assign(fIEBitmap);
      }
      try {
        CheckSnapshot(entry.Image.get(), fIEBitmap);
      } catch (...) {
        // The oldest entry gave its snapshot to this one: it goes too.
        if (reused) Stack.erase(Stack.begin());
        throw;
      }
      entry.LayerIndex = view ? view->LayersCurrent() : -1;
      break;
    }
    case ieuSelection:
      if (!view) return false;
      entry.Stream = std::make_unique<TMemoryStream>();
      view->SaveSelectionToStream(entry.Stream.get());
      break;
    case ieuObject:
      if (!view || !view->HasObjects()) return false;
      entry.Stream = std::make_unique<TMemoryStream>();
      view->SaveObjectsToStream(entry.Stream.get());
      break;
    case ieuLayer:
    case ieuFullLayer: {
      if (!view) return false;
      entry.Stream = std::make_unique<TMemoryStream>();
      const int32_t current = view->LayersCurrent();
      for (int32_t i = 0; i < view->LayersCount(); ++i)
        view->LayerSaveInfo(i, entry.Stream.get(), Source == ieuFullLayer && i == current);
      break;
    }
    case ieuObjectsAndLayers:
      if (!view) return false;
      entry.Stream = std::make_unique<TMemoryStream>();
      if (view->HasObjects())
        view->SaveAllToStream(entry.Stream.get());
      else
        view->LayersSaveToStream(entry.Stream.get(), -2);
      break;
  }
  while (!Stack.empty() && static_cast<int32_t>(Stack.size()) >= fUndoLimit) Stack.erase(Stack.begin());
  Stack.push_back(std::move(entry));
  ++fSaveSerial;
  return true;
}

void TRedarAzProc::DropStepsSince(uint64_t Before) noexcept {
  if (fSaveSerial <= Before || fUndo.empty()) return;
  const size_t steps = static_cast<size_t>(std::min<uint64_t>(fSaveSerial - Before, fUndo.size()));
  try {
    RestoreEntry(fUndo[fUndo.size() - steps]);
  } catch (...) {
    return;
  }
  fUndo.erase(fUndo.end() - static_cast<std::ptrdiff_t>(steps), fUndo.end());
  fSaveSerial = Before;
}

void TRedarAzProc::SaveUndo(TIEUndoSource Source) {
  if (fUndoLimit <= 0) return;
  bool guardFailed = false;
  SaveEntry(fUndo, Source, guardFailed);
  if (guardFailed) return;
  if (OnSaveUndo) OnSaveUndo(this, Source);
}

void TRedarAzProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  if (!PrepareWorkBitmap({}) || fIEBitmap->Width() < 2 || fIEBitmap->Height() < 2) return;
  const uint64_t before = fSaveSerial;
  SaveUndo(Source);
  if (fSaveSerial != before && !fUndo.empty()) fUndo.back().Caption = Caption;
}

void TRedarAzProc::SaveRedo(TIEUndoSource Source) {
  if (fUndoLimit <= 0) return;
  bool guardFailed = false;
  SaveEntry(fRedo, Source, guardFailed);
}

void TRedarAzProc::SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  if (!PrepareWorkBitmap({}) || fIEBitmap->Width() < 2 || fIEBitmap->Height() < 2) return;
  if (fUndoLimit <= 0) return;
  bool guardFailed = false;
  if (SaveEntry(fRedo, Source, guardFailed)) fRedo.back().Caption = Caption;
}

void TRedarAzProc::RestoreEntry(UndoEntry& Entry) {
  IImageViewServices* view = ViewServices();
  if (Entry.Stream) Entry.Stream->SetPosition(0);
  switch (Entry.Source) {
    case ieuUnknown: break;
    case ieuImage: {
      TIEBitmap* target = fIEBitmap;
      if (view && Entry.LayerIndex >= 0 && view->LayersCount() > 0)
        target = view->LayerBitmap(std::clamp(Entry.LayerIndex, 0, view->LayersCount() - 1));
      if (target) RestoreImage(target, Entry.Image.get());
      Update();
      break;
    }
    case ieuSelection:
      if (view) view->LoadSelectionFromStream(Entry.Stream.get(), true);
      break;
    case ieuObject:
      if (view && view->HasObjects()) view->LoadObjectsFromStream(Entry.Stream.get());
      break;
    case ieuLayer:
    case ieuFullLayer: {
      if (!view) break;
      TStream* s = Entry.Stream.get();
      const int64_t size = s->Size();
      while (s->Position() < size) {
        const int64_t start = s->Position();
        int32_t length = 0;
        TIELayerGUID guid{};
        if (s->Read(&length, 4) != 4 || s->Read(guid.data(), 16) != 16) break;
        // A record shorter than its own head would never move on.
        if (length < 20) break;
        int32_t match = -1;
        for (int32_t i = 0; i < view->LayersCount() && match < 0; ++i)
          if (view->LayerGUID(i) == guid) match = i;
        s->SetPosition(start);
        if (match >= 0) view->LayerLoadInfo(match, s);
        // Every record is left at its recorded end, whatever the reader did.
        s->SetPosition(start + length);
      }
      view->UpdateView();
      break;
    }
    case ieuObjectsAndLayers:
      if (!view) break;
      if (view->HasObjects())
        view->LoadAllFromStream(Entry.Stream.get());
      else
        view->LayersLoadFromStream(Entry.Stream.get());
      break;
  }
}

void TRedarAzProc::UndoAt(int32_t Position, bool AutoRedo) {
  if (!PrepareWorkBitmap({})) return;
  if (Position < 0 || Position >= UndoCount()) return;
  const size_t index = fUndo.size() - 1 - static_cast<size_t>(Position);
  const uint64_t serial = fSaveSerial;
  if (AutoRedo) SaveRedo(fUndo[index].Source);
  try {
    RestoreEntry(fUndo[index]);
  } catch (...) {
    // Nothing was undone: the redo step taken for it goes again.
    if (AutoRedo && fSaveSerial != serial && !fRedo.empty()) fRedo.pop_back();
    throw;
  }
}

void TRedarAzProc::Undo(bool AutoRedo) { UndoAt(0, AutoRedo); }

void TRedarAzProc::RedoAt(int32_t Position) {
  if (!PrepareWorkBitmap({})) return;
  if (Position < 0 || Position >= RedoCount()) return;
  RestoreEntry(fRedo[fRedo.size() - 1 - static_cast<size_t>(Position)]);
}

void TRedarAzProc::Redo() { RedoAt(0); }

void TRedarAzProc::UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!PrepareWorkBitmap({}) || fUndo.empty() || fUndo.back().Source != ieuImage) return;
  TIEBitmap* snap = fUndo.back().Image.get();
  IEOrderCorners(x1, y1, x2, y2);
  const int32_t w = x2 - x1 + 1;
  const int32_t h = y2 - y1 + 1;
  // CopyRectTo clips the rectangle to both bitmaps.
  if (snap->PixelFormat() == fIEBitmap->PixelFormat()) snap->CopyRectTo(fIEBitmap, x1, y1, x1, y1, w, h);
  if (TIEBitmap* sa = snap->AlphaChannelOpt()) sa->CopyRectTo(fIEBitmap->AlphaChannel(), x1, y1, x1, y1, w, h);
  Update();
}

TIEUndoSource TRedarAzProc::UndoPeekAt(int32_t Position) const {
  if (Position < 0 || Position >= UndoCount()) return ieuUnknown;
  return fUndo[static_cast<size_t>(Position)].Source;
}

TIEUndoSource TRedarAzProc::RedoPeekAt(int32_t Position) const {
  if (Position < 0 || Position >= RedoCount()) return ieuUnknown;
  return fRedo[static_cast<size_t>(Position)].Source;
}

void TRedarAzProc::ClearUndoAt(int32_t Position) {
  if (Position < 0 || Position >= UndoCount()) return;
  fUndo.erase(fUndo.begin() + (UndoCount() - 1 - Position));
}

void TRedarAzProc::ClearUndo() {
  if (!fUndo.empty()) fUndo.pop_back();
}

void TRedarAzProc::ClearAllUndo() { fUndo.clear(); }

void TRedarAzProc::ClearRedo() {
  if (!fRedo.empty()) fRedo.pop_back();
}

void TRedarAzProc::ClearAllRedo() { fRedo.clear(); }

std::string TRedarAzProc::GetUndoCaptions(int32_t index) const {
  if (index < 0 || index >= UndoCount()) return {};
  return fUndo[fUndo.size() - 1 - static_cast<size_t>(index)].Caption;
}

std::string TRedarAzProc::GetRedoCaptions(int32_t index) const {
  if (index < 0 || index >= RedoCount()) return {};
  return fRedo[fRedo.size() - 1 - static_cast<size_t>(index)].Caption;
}

void TRedarAzProc::SetUndoCaptions(int32_t index, const std::string& Value) {
  if (index < 0 || index >= UndoCount()) return;
  fUndo[fUndo.size() - 1 - static_cast<size_t>(index)].Caption = Value;
}

}  // namespace ie
