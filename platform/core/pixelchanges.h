// Where a picture's pixels changed, for what is made of them and kept (a
// view's turned copy of a layer, a reduced rectangle, a thumbnail).
//
// A bitmap holds one TPixelChanges and notes in it, where they happen, the
// changes it makes itself: a rectangle known to have changed (a fill, a
// brush stroke through the canvas, a pixel set), everything (new storage, a
// new size), and the rows whose addresses it handed out to be written (a
// row address from GetScanLine is the way code outside the bitmap writes
// pixels; whether it did, and where in the row, only the pixels can tell).
// A kept picture records the serial of the pixels it was made of; Since
// that serial tells what changed after it, so that the check of a kept
// picture costs what the changes cost, not a pass over the whole picture.
//
// A write counts from the call that handed out its row: code that keeps a
// row address and writes through it later notes the change itself (the
// bitmap's MarkChanged) before the picture is drawn again.
//
// Serials come from one process-wide counter: a serial taken of one record
// is older than every serial of a record created after it, so a kept picture
// made of a bitmap that was freed (and another allocated at its address)
// finds everything changed.
//
// Noting is cheap and may be done from several threads at once (a band of
// rows written on each of the library's threads); Serial and Since are for
// the bitmap's owner, at a moment when no other thread writes to it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/core/types.h"

namespace plat {

// What changed after a serial. Rectangles have right and bottom edges
// exclusive; everything is a rectangle from INT32_MIN to INT32_MAX, which a
// reader cuts to its picture.
struct TPixelChangesSince {
  // Pixels known to have changed (empty: none).
  TRect Changed{0, 0, 0, 0};
  // Rows handed out to be written: their pixels may have changed anywhere
  // in the row. WrittenFirst > WrittenLast: none.
  int32_t WrittenFirst = 1, WrittenLast = 0;

  bool None() const { return Changed.IsEmpty() && WrittenFirst > WrittenLast; }
  bool HasWritten() const { return WrittenFirst <= WrittenLast; }
};

// A rectangle covering every pixel of any picture.
constexpr TRect PixelChangesAll{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// The smallest rectangle holding both (an empty one adds nothing).
TRect UnionOfRects(const TRect& A, const TRect& B);

class TPixelChanges {
 public:
  TPixelChanges() noexcept;
  TPixelChanges(const TPixelChanges&) = delete;
  TPixelChanges& operator=(const TPixelChanges&) = delete;

  // Rows First..Last (inclusive) were handed out to be written.
  void NoteWrittenRows(int32_t First, int32_t Last) noexcept;
  // The pixels of R changed (nothing for an empty R).
  void NoteChanged(const TRect& R) noexcept;
  // Every pixel changed.
  void NoteAll() noexcept { NoteChanged(PixelChangesAll); }

  // The serial of the pixels as they are now: what a kept picture made of
  // them records.
  uint64_t Serial();
  // What changed after Serial; everything for a serial taken before this
  // record existed (of another picture).
  TPixelChangesSince Since(uint64_t Serial);

 private:
  // The notes since the last fold, folded into the log (as a new serial)
  // by Serial and Since.
  void Fold();

  struct TEntry {
    uint64_t Serial = 0;
    TRect Changed{0, 0, 0, 0};
    int32_t WrittenFirst = 1, WrittenLast = 0;
  };
  static constexpr size_t kLogSize = 8;

  std::atomic<int32_t> fChangedLeft, fChangedTop, fChangedRight, fChangedBottom;
  std::atomic<int32_t> fWrittenFirst, fWrittenLast;
  uint64_t fCreated;
  uint64_t fLast;
  // The entries, oldest first; when the log is full the two oldest are
  // joined into one with the newer serial (a reader older than both sees
  // the same; one between them sees a little more than changed).
  std::array<TEntry, kLogSize> fLog{};
  size_t fCount = 0;
};

}  // namespace plat
