// What the renderers swallow, for callers that keep what was drawn.
//
// TIEBitmap::RenderToTIEBitmap and StretchRectTo end a drawing at a row they
// cannot read (a picture kept in a temporary file whose read fails) and leave
// the destination partly drawn: a repaint shows what it can. A caller that
// keeps the result as a picture (flattening the layers of a view) opens a
// TIERenderFailures around its drawing; the renderers of the same thread then
// hand the exception they swallow to it, and the caller raises the first with
// RethrowFirst instead of keeping a partial picture.
#pragma once

#include <exception>

namespace ie {

class TIERenderFailures {
 public:
  TIERenderFailures();
  ~TIERenderFailures();
  TIERenderFailures(const TIERenderFailures&) = delete;
  TIERenderFailures& operator=(const TIERenderFailures&) = delete;

  // Raises the first exception kept since the scope opened; nothing when
  // every drawing ended.
  void RethrowFirst() const;

  // Called by a renderer's handler: keeps Failure in the innermost scope
  // open on this thread (nothing when none is).
  static void Keep(std::exception_ptr Failure);

 private:
  TIERenderFailures* fOuter;
  std::exception_ptr fFirst;
};

}  // namespace ie
