/*
 * Records which pixels and rows changed and answers what changed after a given serial. Notes widen
 * a pending rectangle and row range held in atomics. Serial and Since first call Fold, which moves
 * pending notes into a short log under a new serial. Since then joins the log entries newer than
 * the caller's serial.
 */
#include "platform/core/pixelchanges.h"

#include <algorithm>

namespace plat {

namespace {

std::atomic<uint64_t> gSerial{0};

// The first serial handed out is 1. Relaxed order is enough because only the uniqueness and order
// of the numbers matter.
uint64_t NextSerial() noexcept { return gSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

// Empty values of the pending notes: any note makes them a rectangle.
constexpr int32_t kNoLow = INT32_MAX, kNoHigh = INT32_MIN;

void LowerTo(std::atomic<int32_t>& a, int32_t v) noexcept {
  int32_t cur = a.load(std::memory_order_relaxed);
  // A failed exchange reloads cur, so the loop ends once v is stored or another thread has stored
  // something as low.
  while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {}
}

void RaiseTo(std::atomic<int32_t>& a, int32_t v) noexcept {
  int32_t cur = a.load(std::memory_order_relaxed);
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {}
}

// Joins inclusive ranges, where First > Last means empty. Joining 2..5 with 8..9 gives 2..9, so
// rows 6 and 7 are included too.
void JoinRows(int32_t& First, int32_t& Last, int32_t F, int32_t L) {
  if (F > L) return;
  if (First > Last) {
    First = F;
    Last = L;
    return;
  }
  First = std::min(First, F);
  Last = std::max(Last, L);
}

}  // namespace

TRect UnionOfRects(const TRect& A, const TRect& B) {
  // Empty rectangles are left out, as their coordinates would otherwise stretch the result.
  if (A.IsEmpty()) return B.IsEmpty() ? TRect{0, 0, 0, 0} : B;
  if (B.IsEmpty()) return A;
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

TPixelChanges::TPixelChanges() noexcept
    : fChangedLeft(kNoLow),
      fChangedTop(kNoLow),
      fChangedRight(kNoHigh),
      fChangedBottom(kNoHigh),
      fWrittenFirst(kNoLow),
      fWrittenLast(kNoHigh),
      fCreated(NextSerial()),
      fLast(fCreated) {}

void TPixelChanges::NoteWrittenRows(int32_t First, int32_t Last) noexcept {
  if (First > Last) return;
  // The loads alone when the rows are already noted (a loop over rows
  // hands out the same rows again and again).
  if (First < fWrittenFirst.load(std::memory_order_relaxed)) LowerTo(fWrittenFirst, First);
  if (Last > fWrittenLast.load(std::memory_order_relaxed)) RaiseTo(fWrittenLast, Last);
}

void TPixelChanges::NoteChanged(const TRect& R) noexcept {
  if (R.IsEmpty()) return;
  LowerTo(fChangedLeft, R.Left);
  LowerTo(fChangedTop, R.Top);
  RaiseTo(fChangedRight, R.Right);
  RaiseTo(fChangedBottom, R.Bottom);
}

void TPixelChanges::Fold() {
  TEntry e;
  // Each exchange is atomic, but the group is not: a note arriving midway could be split between
  // two entries. That is why folding needs a moment without writers.
  e.Changed = TRect{fChangedLeft.exchange(kNoLow, std::memory_order_relaxed),
                    fChangedTop.exchange(kNoLow, std::memory_order_relaxed),
                    fChangedRight.exchange(kNoHigh, std::memory_order_relaxed),
                    fChangedBottom.exchange(kNoHigh, std::memory_order_relaxed)};
  if (e.Changed.IsEmpty()) e.Changed = TRect{0, 0, 0, 0};
  e.WrittenFirst = fWrittenFirst.exchange(kNoLow, std::memory_order_relaxed);
  e.WrittenLast = fWrittenLast.exchange(kNoHigh, std::memory_order_relaxed);
  // Turns the pending sentinels into the usual empty range 1..0.
  if (e.WrittenFirst > e.WrittenLast) {
    e.WrittenFirst = 1;
    e.WrittenLast = 0;
  }
  // With nothing noted no serial is used, so repeated Serial calls return the same value.
  if (e.Changed.IsEmpty() && e.WrittenFirst > e.WrittenLast) return;
  e.Serial = NextSerial();
  fLast = e.Serial;
  if (fCount == kLogSize) {
    TEntry& a = fLog[0];
    const TEntry& b = fLog[1];
    a.Changed = UnionOfRects(a.Changed, b.Changed);
    JoinRows(a.WrittenFirst, a.WrittenLast, b.WrittenFirst, b.WrittenLast);
    // Taking the newer serial keeps the joined changes visible to a reader between the two. With
    // serials 6 and 7 joined as 7, Since(6) reports both.
    a.Serial = b.Serial;
    std::move(fLog.begin() + 2, fLog.end(), fLog.begin() + 1);
    --fCount;
  }
  fLog[fCount++] = e;
}

uint64_t TPixelChanges::Serial() {
  Fold();
  return fLast;
}

TPixelChangesSince TPixelChanges::Since(uint64_t Serial) {
  Fold();
  TPixelChangesSince r;
  // The serial predates this record, so its log cannot describe the difference.
  if (Serial < fCreated) {
    r.Changed = PixelChangesAll;
    return r;
  }
  // Serials rise along the log, so the walk from the newest can stop at the first entry the caller
  // already knows.
  for (size_t i = fCount; i-- > 0;) {
    const TEntry& e = fLog[i];
    if (e.Serial <= Serial) break;
    r.Changed = UnionOfRects(r.Changed, e.Changed);
    JoinRows(r.WrittenFirst, r.WrittenLast, e.WrittenFirst, e.WrittenLast);
  }
  return r;
}

}  // namespace plat
