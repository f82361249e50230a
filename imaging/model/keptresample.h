// A shrinking draw's reduced rectangle, kept by the caller between draws.
//
// TIEBitmap::RenderToTIEBitmap shrinks the shown rectangle of the source to
// the destination size on every call: resampled with a filter, or taken
// pixel by pixel through its coordinate tables without one. An image view
// shows the same rectangle at the same zoom frame after frame (a photo
// smaller than the view, a layer over it, a view scrolled by its other
// layers), so it hands each layer's TIEKeptResample to the draw: the reduced
// rectangle is then made once and drawn one to one from there, and such a
// frame costs a copy (or the layer's alpha combine) instead of a pass over
// the whole source.
//
// The kept rectangle serves a draw only while everything it was made of is
// as it was: the same source bitmap at the same size and format, the same
// source rectangle, destination size, filter or scale (and the caller's
// coordinate tables, when it gave them), and alpha use, and the same
// pixels. The pixels are watched (pixelwatch.h): every draw asks the source
// what changed since the rectangle was made, which costs what the changes
// cost. A resampled rectangle, which reads every source pixel, keeps the
// hashes of the source's pieces, so that rows handed out to be written are
// compared piece by piece and the rectangle is made again only when a piece
// differs; a rectangle taken through coordinate tables, which reads a
// fraction of the source, keeps no hashes and goes when a row it may read
// was handed out to be written, and is made again only at a draw that no
// change precedes. A source whose changes the bitmap cannot follow (a
// caller's memory block) is compared when the owner sets Verify (the view on
// every update that is not a scroll or a zoom), and so does every draw of
// the source that goes without the kept rectangle (another zoom, another
// rectangle): it shows the pixels as they are, and a draw coming back to
// the kept rectangle must never bring back an older picture. A rectangle is
// made on its second draw in a row: a draw of a rectangle that moves on
// every frame (a picture larger than the view, scrolled) goes as it went
// without, at no extra cost, and leaves the one kept to be checked when a
// draw comes back to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelwatch.h"

namespace ie {

struct TIEKeptResample {
  // What a resampled rectangle is made of.
  struct TKey {
    const TIEBitmap* Source = nullptr;
    int32_t SourceWidth = 0, SourceHeight = 0;
    TIEPixelFormat PixelFormat = ienull;
    int32_t XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0, WidthDst = 0, HeightDst = 0;
    TResampleFilter Filter = rfNone;
    // Source pixels per destination pixel of a draw without a filter (its
    // coordinate tables); 0 for a filtered draw.
    double ScaleX = 0, ScaleY = 0;
    // 0: colour only; 1: the alpha channel resampled too; 2: an alpha
    // channel marked full (opaque) was not resampled.
    int32_t Alpha = 0;
    // The caller's coordinate tables a draw without a filter took the
    // pixels through (empty: tables the draw built from the scale).
    std::vector<int32_t> XTable, YTable;
    bool operator==(const TKey&) const = default;
  };

  // The reduced rectangle of Key (24-bit, with its reduced alpha channel
  // when Key.Alpha is 1) while Valid; otherwise memory kept for the next
  // rectangle of its size, or null.
  std::unique_ptr<TIEBitmap> Bitmap;
  bool Valid = false;
  TKey Key;
  // The source's pixels when Bitmap was made.
  TIEPixelWatch Watch;
  // Set by the owner when the pixels of a source whose changes are not
  // tracked may have changed since.
  bool Verify = false;
  // The rectangle of the last draw that found none kept for it (made when
  // the next draw asks for it again, unless the source changed since), and
  // whether there was one.
  TKey Seen;
  bool HasSeen = false;
  TIEPixelWatch SeenWatch;

  // The kept rectangle, null when none.
  TIEBitmap* Rectangle() const { return Valid ? Bitmap.get() : nullptr; }
  // Forgets the rectangle (its memory stays for the next one).
  void Drop() {
    Valid = false;
    Verify = false;
    HasSeen = false;
  }
  // Forgets the rectangle and frees its memory.
  void Clear() { *this = TIEKeptResample{}; }
};

}  // namespace ie
