// TMetafile: a Windows metafile (WMF, with or without the placeable header)
// or an enhanced metafile (EMF) held as its bytes and played by our own
// record player onto a canvas.
//
// The player covers the records drawings and clip art use: the GDI objects
// (pens, brushes with hatches and bitmap patterns, fonts, regions, with
// stock objects), lines, polygons, rectangles, ellipses, arcs, pies and
// chords, flood fills, text, the mapping modes with window and viewport
// (set, offset, scaled), saved states, rectangle and region clipping (with
// offsets) and region fills, frames and inversions; several contours of a
// polygon or path fill as one shape in the fill mode (WINDING: an inner
// contour running the other way is a hole); for EMF also Bézier
// curves, angle arcs, the arc direction, point-by-point drawing (POLYDRAW),
// paths (stroke, fill, clip), world transforms, gradient rectangles
// (GRADIENTFILL; its triangles are skipped) and the DIB blits (BITBLT,
// STRETCHBLT, STRETCHDIBITS, SETDIBITSTODEVICE) and the short text record
// (SMALLTEXTOUT). Pattern brushes tile from
// the target's origin in target pixels; a monochrome one paints in the text
// and background colours; a pattern of more than 256 x 256 pixels, or one of
// palette indexes deeper than one bit, fills grey. Region rectangles are
// logical units. Records it does not know are skipped. Every record is
// checked against the bytes it claims and against the end of the data; a
// damaged record ends the playback and what was drawn so far stays. Embedded
// records (comments) are never played, so there is no recursion. Text needs
// the GUI application; without one the text is left out and the picture
// counts as incomplete.
//
// Width and Height are the picture's size in pixels at 96 pixels per inch
// until set; setting them only changes the size the picture is drawn at by
// Draw with the canvas (Canvas.Draw draws at Width x Height). A frame larger
// than kMetafileMaxFrameSide pixels on a side (about 8.7 m) is no drawing's
// real size (a few bytes can claim kilometres): such a picture's own size
// is kMetafileAbsurdFrameSize pixels on its longer side, the aspect kept.
//
// Every shape is cut to the part that can show on the canvas before it is
// rasterised, in exact coordinates: a shape far larger than the canvas
// costs what shows of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/graphic.h"

namespace plat {

class TCanvas;

inline constexpr int32_t kMetafileMaxFrameSide = 32768;
inline constexpr int32_t kMetafileAbsurdFrameSize = 2048;

// What PlayMetafileBytes found.
struct TMetafilePlayResult {
  bool Recognised = false;  // a WMF or EMF header was found
  bool Complete = false;    // played to its end record (or the data's end) without a damaged record
  int64_t Records = 0;      // records played
};

// Plays the metafile Data (Size bytes) so that its picture frame fills Dest
// on Canvas. Nothing is drawn for data that is not a metafile. Playback
// stops after MaxRecords records (a guard for hostile data).
TMetafilePlayResult PlayMetafileBytes(TCanvas* Canvas, const TRect& Dest, const uint8_t* Data, int64_t Size,
                                      int64_t MaxRecords = 10'000'000);

class TMetafile : public TGraphic {
 public:
  TMetafile() = default;

  bool Empty() const override { return fData.empty(); }
  int32_t Width() const override { return fWidth; }
  int32_t Height() const override { return fHeight; }
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // True for an EMF, false for a WMF.
  bool Enhanced() const { return fEnhanced; }
  // The frame in 0.01 mm.
  int32_t MMWidth() const { return fMMWidth; }
  int32_t MMHeight() const { return fMMHeight; }
  // Whether the last Draw stopped at a damaged record.
  bool LastDrawComplete() const { return fLastComplete; }

  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  // Reads the rest of the stream; raises EInvalidGraphic for data that is
  // not a metafile (the picture is then left empty).
  void LoadFromStream(TStream& Stream) override;
  // Writes the bytes as they were read.
  void SaveToStream(TStream& Stream) override;
  void LoadFromBytes(const uint8_t* Data, int64_t Size);
  void Clear();
  const std::vector<uint8_t>& Bytes() const { return fData; }

 private:
  std::vector<uint8_t> fData;
  bool fEnhanced = false;
  int32_t fWidth = 0, fHeight = 0;
  int32_t fMMWidth = 0, fMMHeight = 0;
  bool fLastComplete = true;
};

// The picture's own size, as TMetafile reads it: false when Data is not a
// metafile.
bool MetafileSize(const uint8_t* Data, int64_t Size, bool& Enhanced, int32_t& Width, int32_t& Height,
                  int32_t& MMWidth, int32_t& MMHeight);

}  // namespace plat
