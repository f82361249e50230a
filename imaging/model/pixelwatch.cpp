/*
 * Tells where a bitmap has changed since it was last looked at, by comparing it with a record of
 * its size, format, change serials and row hashes. Take makes the record and Check measures the
 * source against it; HashRows serves both, filling the hash table for the first and comparing with
 * it for the second. Check starts over with Take when the shape no longer matches. Otherwise it
 * narrows the work to a range of suspect rows, and ends by renewing the serials, so the next
 * answer counts from this one.
 */
#include "imaging/model/pixelwatch.h"

#include <algorithm>
#include <cstring>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/threadpool.h"

namespace ie {

namespace {

// Both multipliers are odd, so multiplying by them modulo 2^64 loses nothing: different inputs
// keep different products.
constexpr uint64_t kMulA = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kMulB = 0xC2B2AE3D27D4EB4Full;

// Copied with memcpy because a piece may start at any address, where a direct 64-bit read could be
// misaligned.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// One step of a lane: the word multiplied in, the lane turned and
// multiplied, so that edits of two words never cancel out.
inline uint64_t Mix(uint64_t h, uint64_t w) {
  h ^= w * kMulA;
  h = h << 31 | h >> 33;
  return h * kMulB;
}

// Bytes into h, four lanes side by side.
uint64_t HashBytes(const uint8_t* p, size_t n, uint64_t h) {
  // The seeds differ so that equal words in different lanes do not run through equal states. For n
  // = 45, one round takes 32 bytes, one word goes to lane a, and 5 bytes are left for the tail.
  uint64_t a = h, b = h ^ 1, c = h ^ 2, d = h ^ 3;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    a = Mix(a, Load64(p + i));
    b = Mix(b, Load64(p + i + 8));
    c = Mix(c, Load64(p + i + 16));
    d = Mix(d, Load64(p + i + 24));
  }
  for (; i + 8 <= n; i += 8) a = Mix(a, Load64(p + i));
  uint64_t tail = 0;
  for (size_t k = 0; i < n; ++i, ++k) tail |= uint64_t{p[i]} << (8 * k);
  // At most 7 bytes remain, filling bits 0 to 55, so the low byte of the length fits above them.
  // It tells a short run from the same run with zero bytes added.
  a = Mix(a, tail ^ (uint64_t{n} << 56));
  uint64_t s = Mix(Mix(Mix(a, b), c), d);
  s ^= s >> 29;
  return s * kMulA;
}

// The alpha channel that goes with Source's pixels (one of its size), or
// null.
TIEBitmap* AlphaOf(TIEBitmap* Source) {
  // An alpha channel of another size is treated as absent, since HashRows reads it with the rows
  // and columns of Source.
  TIEBitmap* a = Source->AlphaChannelOpt();
  return a && a->Width() == Source->Width() && a->Height() == Source->Height() ? a : nullptr;
}

TRect Whole(TIEBitmap* Source) { return TRect{0, 0, Source->Width(), Source->Height()}; }

// Clips R to a W by H picture and turns an empty result into the zero rectangle. In 30 by 50, (-5,
// 2, 40, 90) becomes (0, 2, 30, 50).
TRect Cut(const TRect& R, int32_t W, int32_t H) {
  const TRect r{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, W), std::min(R.Bottom, H)};
  return r.IsEmpty() ? TRect{0, 0, 0, 0} : r;
}

}  // namespace

void TIEPixelWatch::TakeSerials(TIEBitmap* Source, TIEBitmap* Alpha) {
  fColour = Source->ChangesSerial();
  fAlpha = Alpha ? Alpha->ChangesSerial() : 0;
}

void TIEPixelWatch::HashRows(TIEBitmap* Source, TIEBitmap* Alpha, int32_t First, int32_t Last, TRect* Changed) {
  // Needs the size, format and table set by Take. No pieces per row means that no table was made,
  // so there is nothing to fill or compare.
  First = std::max(First, 0);
  Last = std::min(Last, fHeight - 1);
  if (First > Last || fPiecesPerRow == 0) return;
  // Read only: the rows read here are not changes.
  AccessScope colourAccess(Source, TIEDataAccess{iedRead});
  AccessScope alphaAccess(Alpha, TIEDataAccess{iedRead});
  const int32_t bits = IEBitsPerPixel[fFormat];
  const int32_t W = fWidth, per = fPiecesPerRow;
  const auto rowBytes = static_cast<size_t>((int64_t{W} * bits + 7) / 8);
  // Rows whose pieces changed, per row: the first and last piece (per row,
  // so that threads never share a slot).
  const int32_t n = Last - First + 1;
  std::vector<int32_t> lo, hi;
  // These start values mean "no piece changed": the first differing piece replaces both through
  // min and max, and a row still at -1 is skipped below.
  if (Changed) {
    lo.assign(static_cast<size_t>(n), per);
    hi.assign(static_cast<size_t>(n), -1);
  }
  auto rows = [&](int32_t first, int32_t number) {
    for (int32_t y = first; y < first + number; ++y) {
      const auto* c = static_cast<const uint8_t*>(Source->GetScanLine(y));
      const auto* a = Alpha ? static_cast<const uint8_t*>(Alpha->GetScanLine(y)) : nullptr;
      uint64_t* held = fPieces.data() + static_cast<size_t>(y) * static_cast<size_t>(per);
      for (int32_t k = 0; k < per; ++k) {
        const int64_t x0 = int64_t{k} * kPiece, x1 = std::min<int64_t>(x0 + kPiece, W);
        // A piece starts at a multiple of 64 pixels, hence on a whole byte at any bit depth. With
        // 1 bit and a width of 100, piece 1 covers pixels 64 to 99, which are bytes 8 to 12.
        const auto b0 = static_cast<size_t>(x0 * bits / 8);
        const auto b1 = std::min(rowBytes, static_cast<size_t>((x1 * bits + 7) / 8));
        uint64_t h = c ? HashBytes(c + b0, b1 - b0, static_cast<uint64_t>(k) + 1) : 0;
        // The colour hash seeds the alpha hash, so one stored value answers for both. The alpha
        // channel is read as one byte a pixel.
        if (a) h = HashBytes(a + x0, static_cast<size_t>(x1 - x0), h);
        if (Changed && held[k] != h) {
          int32_t& l = lo[static_cast<size_t>(y - First)];
          int32_t& r = hi[static_cast<size_t>(y - First)];
          l = std::min(l, k);
          r = std::max(r, k);
        }
        held[k] = h;
      }
    }
  };
  // Rows in a file are brought in one at a time: one thread.
  const bool inMemory = Source->Location() != ieFile && (!Alpha || Alpha->Location() != ieFile);
  const int32_t threads = inMemory ? IEBandThreads(int64_t{n} * W) : 1;
  if (threads <= 1)
    rows(First, n);
  else
    IERunPieces(n, threads, threads * 4, [&](int32_t f, int32_t num) { rows(First + f, num); });
  if (!Changed) return;
  // The union is built here, after the rows are done, because all of them add to the one
  // rectangle.
  for (int32_t i = 0; i < n; ++i) {
    if (hi[static_cast<size_t>(i)] < 0) continue;
    const int32_t y = First + i;
    // With a width of 150 and pieces 1 to 2 changed, the row gives columns 64 to 150, cut from
    // 192. Unchanged pieces between the two are included.
    const TRect r{lo[static_cast<size_t>(i)] * kPiece, y, std::min((hi[static_cast<size_t>(i)] + 1) * kPiece, W),
                  y + 1};
    *Changed = UnionOfRects(*Changed, r);
  }
}

void TIEPixelWatch::Take(TIEBitmap* Source, bool Hashed) {
  Clear();
  if (!Source) return;
  TIEBitmap* alpha = AlphaOf(Source);
  fTaken = true;
  fHashed = Hashed;
  fWidth = Source->Width();
  fHeight = Source->Height();
  fFormat = Source->PixelFormat();
  fHasAlpha = alpha != nullptr;
  TakeSerials(Source, alpha);
  if (!Hashed || fWidth <= 0 || fHeight <= 0 || fFormat <= ienull || fFormat >= IEPixelFormatCount ||
      IEBitsPerPixel[fFormat] <= 0)
    return;
  // Rounded up, so a width of 150 has pieces of 64, 64 and 22 pixels.
  fPiecesPerRow = (fWidth + kPiece - 1) / kPiece;
  fPieces.assign(static_cast<size_t>(fPiecesPerRow) * static_cast<size_t>(fHeight), 0);
  HashRows(Source, alpha, 0, fHeight - 1, nullptr);
}

TRect TIEPixelWatch::Check(TIEBitmap* Source, bool Verify) {
  if (!Source) return TRect{0, 0, 0, 0};
  TIEBitmap* alpha = AlphaOf(Source);
  if (!fTaken || Source->Width() != fWidth || Source->Height() != fHeight || Source->PixelFormat() != fFormat ||
      (alpha != nullptr) != fHasAlpha) {
    // The mode is read before Take clears the record, so it survives; a watch that holds nothing
    // starts out hashed.
    Take(Source, fTaken ? fHashed : true);
    return Whole(Source);
  }
  const bool tracked = Source->ChangesTracked() && (!alpha || alpha->ChangesTracked());
  TRect changed{0, 0, 0, 0};
  // First above last stands for no rows at all.
  int32_t first = 1, last = 0;
  if (!tracked) {
    if (!Verify) return changed;
    first = 0;
    last = fHeight - 1;
  } else {
    const TPixelChangesSince c = Source->ChangesSince(fColour);
    TPixelChangesSince a;
    if (alpha) a = alpha->ChangesSince(fAlpha);
    if (c.None() && a.None()) return changed;
    changed = Cut(UnionOfRects(c.Changed, a.Changed), fWidth, fHeight);
    if (c.HasWritten()) {
      first = c.WrittenFirst;
      last = c.WrittenLast;
    }
    if (a.HasWritten()) {
      // An empty range must not enter the minimum: for alpha rows 5 to 8 alone, the placeholder 1
      // would widen the range to 1 to 8.
      first = first > last ? a.WrittenFirst : std::min(first, a.WrittenFirst);
      last = std::max(last, a.WrittenLast);
    }
  }
  first = std::max(first, 0);
  last = std::min(last, fHeight - 1);
  if (!fHashed) {
    if (first <= last) changed = UnionOfRects(changed, TRect{0, first, fWidth, last + 1});
  } else {
    // The rows written and those of what changed for certain are hashed
    // anew; pieces that differ count as changed.
    if (!changed.IsEmpty()) {
      // Rows known to have changed need new hashes too, or a later check would compare with old
      // ones and report them again. Rows 10 to 19 changed and 30 to 32 written give one range, 10
      // to 32.
      first = first > last ? changed.Top : std::min(first, changed.Top);
      last = std::max(last, changed.Bottom - 1);
    }
    HashRows(Source, alpha, first, last, &changed);
  }
  TakeSerials(Source, alpha);
  return changed;
}

}  // namespace ie
