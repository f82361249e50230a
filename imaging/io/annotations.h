// TIEImagingAnnot: the imaging annotations (marks drawn over a TIFF page:
// lines, freehand lines, rectangles, texts, notes, embedded images) of one
// image, as the parameters record keeps them, and the annotation block that
// TIFF files store in tag 32932.
//
// The block, all integers 32-bit little-endian: a 4-byte header (0), the
// integer-size flag (1: integers are 32-bit), then blocks of a type (2: a
// named block of defaults, 5: the 164 attribute bytes of a new mark, 6: a
// named block of the current mark), a size and the data. A named block is an
// 8-byte name, the data length (and 4 more bytes when the integer-size flag
// is 0) and the data: "OiAnoDat" (the points of lines, or the image record),
// "OiAnText" (the text record), "OiDIB" (a packed DIB), "OiFilNam",
// "OiGroup", "OiIndex" (texts).
//
// Reading untrusted blocks: every read is bounded by the block and by the
// named block it belongs to; a mark whose data does not fit is dropped and
// the marks read before it stay.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

class TIEBitmap;

#pragma pack(push, 1)
// A colour as the block stores it: blue, green, red, reserved.
struct TIEAnnotColor {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
// An 8-bit logical font record (60 bytes).
struct TIEAnnotLogFont {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0, lfClipPrecision = 0,
          lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
// The attributes of one mark (164 bytes).
struct OIAN_MARK_ATTRIBUTES {
  uint32_t uType = 0;
  int32_t lrBounds[4] = {};  // left, top, right, bottom
  TIEAnnotColor rgbColor1, rgbColor2;
  int32_t bHighlighting = 0, bTransparent = 0;
  uint32_t uLineSize = 0, uReserved1 = 0, uReserved2 = 0;
  TIEAnnotLogFont lfFont;
  uint32_t bReserved3 = 0, Time = 0;
  int32_t bVisible = 0;
  uint32_t dwReserved4 = 0;
  uint8_t lReserved[40] = {};
};
#pragma pack(pop)
static_assert(sizeof(TIEAnnotLogFont) == 60);
static_assert(sizeof(OIAN_MARK_ATTRIBUTES) == 164);

// The mark types the block and the conversions know.
enum : uint32_t {
  ieamImageEmbedded = 1,
  ieamImageReference = 2,
  ieamStraightLine = 3,
  ieamFreehandLine = 4,
  ieamHollowRect = 5,
  ieamFilledRect = 6,
  ieamTypedText = 7,
  ieamTextFromFile = 8,
  ieamTextStamp = 9,
  ieamAttachANote = 10,
  ieamForm = 12
};

// One mark: its attributes and the parts its type uses (points relative to
// the top-left corner of lrBounds; text as the block's 8-bit bytes).
class TIEImagingObject : public TObject {
 public:
  TIEImagingObject();
  ~TIEImagingObject() override;
  OIAN_MARK_ATTRIBUTES attrib;
  std::vector<TPoint> points;
  int32_t pointsLen() const { return static_cast<int32_t>(points.size()); }
  bool hasText = false;
  std::string text;
  std::unique_ptr<TIEBitmap> image;
};

class TIEImagingAnnot : public TObject {
 public:
  TIEImagingAnnot();
  ~TIEImagingAnnot() override;

  // The parameters record the annotations belong to (not owned).
  TObject* Parent() const { return fParent; }
  void SetParent(TObject* Value) { fParent = Value; }
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool v) { fUserChanged = v; }

  // A copy of Source's marks (the parent is kept).
  void Assign(const TIEImagingAnnot* Source);
  // Removes every mark.
  void Clear();
  int32_t ObjectsCount() const { return static_cast<int32_t>(fObjects.size()); }
  // The mark at idx; raises EListError out of range.
  TIEImagingObject* GetObject(int32_t idx) const;
  // Appends a mark (taking it).
  void AddObject(std::unique_ptr<TIEImagingObject> Obj) { fObjects.push_back(std::move(Obj)); }

  // Appends the marks of an annotation block (the list is not cleared);
  // UserChanged becomes false.
  void LoadFromStandardBuffer(const void* Buffer, int64_t BufLen);
  // The marks as an annotation block; empty without marks.
  std::vector<uint8_t> SaveToStandardBuffer() const;

  // The parameters stream keeps no marks: both do nothing.
  void SaveToStream(TStream*) const {}
  void LoadFromStream(TStream*) {}

  // The marks as vector objects of a vector view (Target, or with nullptr the
  // view attached to the parent record's component), back, and painted onto
  // a bitmap. The vector-object library provides them through the hooks
  // below; until it does they raise ENotImplemented.
  void CopyToTRedarAzVect(TObject* Target);
  void CopyFromTRedarAzVect(TObject* Target);
  void DrawToBitmap(TIEBitmap* Target, bool Antialias);

 private:
  TObject* fParent = nullptr;
  bool fUserChanged = false;
  std::vector<std::unique_ptr<TIEImagingObject>> fObjects;
};

// The services of the vector-object library the annotations use.
extern THook<void(TIEImagingAnnot& Annot, TObject* Target)> IEAnnotCopyToVectHook;
extern THook<void(TIEImagingAnnot& Annot, TObject* Target)> IEAnnotCopyFromVectHook;
extern THook<void(TIEImagingAnnot& Annot, TIEBitmap* Target, bool Antialias)> IEAnnotDrawToBitmapHook;

}  // namespace ie
