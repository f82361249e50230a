// What a kept picture was made of, to tell where its source has changed
// since (a view's turned copy of a layer, a reduced rectangle).
//
// The watch records the source's change serials (TIEBitmap::ChangesSerial,
// its alpha channel's too) and, in the hashed mode, a 64-bit hash of every
// piece of 64 pixels of every row (colour and alpha bytes together). A
// check then costs what the changes cost: rectangles the bitmap knows have
// changed count as they are; rows it handed out to be written are hashed
// again piece by piece, and only the pieces that differ count (a row
// handed out and left alone, or read with write access, costs its hash and
// changes nothing); without hashes (the serial mode, for a picture that
// reads a fraction of its source) such rows count as changed. A source
// whose changes are not tracked (a caller's memory block) is hashed whole,
// when the caller says it may have changed.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/model/iebitmap.h"

namespace ie {

class TIEPixelWatch {
 public:
  // Pixels per hashed piece of a row.
  static constexpr int32_t kPiece = 64;

  // Records Source as it is now; Hashed: with the hashes of its pieces.
  void Take(TIEBitmap* Source, bool Hashed);
  // Forgets what was recorded (a check then finds everything changed).
  void Clear() { *this = TIEPixelWatch{}; }
  bool Taken() const { return fTaken; }

  // Where Source differs from what was recorded (picture coordinates, right
  // and bottom exclusive; empty: nowhere), recording it as it is now. A
  // source of another size or format, or one whose alpha channel came or
  // went, differs everywhere. Verify: whether a source whose changes are not
  // tracked may have changed (else it is taken as it was).
  TRect Check(TIEBitmap* Source, bool Verify);

 private:
  // Hashes the pieces of rows First..Last into fPieces; with Changed, the
  // bounds of the pieces whose hash differs from the one held are added to
  // it.
  void HashRows(TIEBitmap* Source, TIEBitmap* Alpha, int32_t First, int32_t Last, TRect* Changed);
  void TakeSerials(TIEBitmap* Source, TIEBitmap* Alpha);

  bool fTaken = false;
  bool fHashed = false;
  int32_t fWidth = 0, fHeight = 0;
  TIEPixelFormat fFormat = ienull;
  bool fHasAlpha = false;
  uint64_t fColour = 0, fAlpha = 0;
  int32_t fPiecesPerRow = 0;
  std::vector<uint64_t> fPieces;
};

}  // namespace ie
