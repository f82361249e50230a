// Pens, brushes and fonts of the canvas, and the logical-font record that
// stored formats carry.
//
// Each object reports a change through OnChange; a canvas listens to its own
// pen, brush and font. Assign copies every attribute and fires OnChange once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/streams.h"
#include "platform/graphics/colors.h"

namespace plat {

class TBitmap;

enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate
};

// The sixteen binary raster operations of a pen or brush (P = pen/brush
// colour, D = destination), in the platform's order.
enum TPenMode : uint8_t {
  pmBlack,        // 0
  pmWhite,        // 1
  pmNop,          // D
  pmNot,          // ~D
  pmCopy,         // P
  pmNotCopy,      // ~P
  pmMergePenNot,  // P | ~D
  pmMaskPenNot,   // P & ~D
  pmMergeNotPen,  // ~P | D
  pmMaskNotPen,   // ~P & D
  pmMerge,        // P | D
  pmNotMerge,     // ~(P | D)
  pmMask,         // P & D
  pmNotMask,      // ~(P & D)
  pmXor,          // P ^ D
  pmNotXor        // ~(P ^ D)
};

// Ends and joins of a geometric (wide) pen.
enum TPenEndCap : uint8_t { pecRound, pecSquare, pecFlat };
enum TPenJoinStyle : uint8_t { pjsRound, pjsBevel, pjsMiter };

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 4>;
enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
enum TFontQuality : uint8_t {
  fqDefault,
  fqDraft,
  fqProof,
  fqNonAntialiased,
  fqAntialiased,
  fqClearType,
  fqClearTypeNatural
};
using TFontCharset = uint8_t;

// Character sets (LOGFONT lfCharSet).
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;
inline constexpr uint8_t SHIFTJIS_CHARSET = 128;
inline constexpr uint8_t HANGEUL_CHARSET = 129;
inline constexpr uint8_t GB2312_CHARSET = 134;
inline constexpr uint8_t CHINESEBIG5_CHARSET = 136;
inline constexpr uint8_t OEM_CHARSET = 255;
inline constexpr uint8_t GREEK_CHARSET = 161;
inline constexpr uint8_t TURKISH_CHARSET = 162;
inline constexpr uint8_t HEBREW_CHARSET = 177;
inline constexpr uint8_t ARABIC_CHARSET = 178;
inline constexpr uint8_t BALTIC_CHARSET = 186;
inline constexpr uint8_t RUSSIAN_CHARSET = 204;
inline constexpr uint8_t EASTEUROPE_CHARSET = 238;

// LOGFONT weights, qualities and pitch bits.
inline constexpr int32_t FW_DONTCARE = 0;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr uint8_t DEFAULT_QUALITY = 0;
inline constexpr uint8_t DRAFT_QUALITY = 1;
inline constexpr uint8_t PROOF_QUALITY = 2;
inline constexpr uint8_t NONANTIALIASED_QUALITY = 3;
inline constexpr uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr uint8_t CLEARTYPE_QUALITY = 5;
inline constexpr uint8_t CLEARTYPE_NATURAL_QUALITY = 6;
inline constexpr uint8_t DEFAULT_PITCH = 0;
inline constexpr uint8_t FIXED_PITCH = 1;
inline constexpr uint8_t VARIABLE_PITCH = 2;
inline constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
inline constexpr uint8_t CLIP_DEFAULT_PRECIS = 0;

// Style bits of an extended pen (ExtCreatePen).
inline constexpr uint32_t PS_SOLID = 0;
inline constexpr uint32_t PS_DASH = 1;
inline constexpr uint32_t PS_DOT = 2;
inline constexpr uint32_t PS_DASHDOT = 3;
inline constexpr uint32_t PS_DASHDOTDOT = 4;
inline constexpr uint32_t PS_NULL = 5;
inline constexpr uint32_t PS_INSIDEFRAME = 6;
inline constexpr uint32_t PS_STYLE_MASK = 0x0000000F;
inline constexpr uint32_t PS_ENDCAP_ROUND = 0x00000000;
inline constexpr uint32_t PS_ENDCAP_SQUARE = 0x00000100;
inline constexpr uint32_t PS_ENDCAP_FLAT = 0x00000200;
inline constexpr uint32_t PS_ENDCAP_MASK = 0x00000F00;
inline constexpr uint32_t PS_JOIN_ROUND = 0x00000000;
inline constexpr uint32_t PS_JOIN_BEVEL = 0x00001000;
inline constexpr uint32_t PS_JOIN_MITER = 0x00002000;
inline constexpr uint32_t PS_JOIN_MASK = 0x0000F000;
inline constexpr uint32_t PS_COSMETIC = 0x00000000;
inline constexpr uint32_t PS_GEOMETRIC = 0x00010000;

// The logical-font record of stored formats: 60 bytes, 8-bit face name of at
// most 31 characters plus the terminating zero. Read and written field by
// field, little-endian (ReadLogFont / WriteLogFont).
#pragma pack(push, 1)
struct TLogFontA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;   // tenths of a degree, counter-clockwise
  int32_t lfOrientation = 0;  // tenths of a degree
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(TLogFontA) == 60);
using LOGFONTA = TLogFontA;
using LOGFONT = TLogFontA;

// Reads or writes the 60-byte record; the face name is always terminated when
// read (the 32nd byte is forced to zero).
TLogFontA ReadLogFont(TStream& Stream);
void WriteLogFont(TStream& Stream, const TLogFontA& LogFont);
// The face name as text, and setting it (kept to 31 bytes).
std::string LogFontFaceName(const TLogFontA& LogFont);
void SetLogFontFaceName(TLogFontA& LogFont, const std::string& Name);

class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;

 protected:
  virtual void Changed();
};

class TPen : public TGraphicsObject {
 public:
  TPen() = default;
  void Assign(TPersistent* Source) override;

  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  int32_t Width() const { return fWidth; }
  // Widths below 1 are stored as 1, as the platform's pens do.
  void SetWidth(int32_t v);
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle v);
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode v);

  // Geometric pens (ExtCreatePen with PS_GEOMETRIC): ends and joins apply to
  // wide lines; a cosmetic pen has round ends and joins.
  bool Geometric() const { return fGeometric; }
  void SetGeometric(bool v);
  TPenEndCap EndCap() const { return fEndCap; }
  void SetEndCap(TPenEndCap v);
  TPenJoinStyle JoinStyle() const { return fJoinStyle; }
  void SetJoinStyle(TPenJoinStyle v);
  // Sets style, ends, joins and width from PS_ bits, as ExtCreatePen does.
  void SetExtStyle(uint32_t PenStyle, int32_t AWidth, TColor AColor);

 private:
  TColor fColor = clBlack;
  int32_t fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
  bool fGeometric = false;
  TPenEndCap fEndCap = pecRound;
  TPenJoinStyle fJoinStyle = pjsRound;
};

class TBrush : public TGraphicsObject {
 public:
  TBrush() = default;
  void Assign(TPersistent* Source) override;

  TColor Color() const { return fColor; }
  // Setting a colour while the style is bsClear makes the brush solid.
  void SetColor(TColor v);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle v);
  // A pattern bitmap, tiled from the device origin; the brush does not own
  // it. A 1-bit pattern paints its 0 bits in the text colour and its 1 bits
  // in the background colour. nullptr returns to Style and Color.
  TBitmap* Bitmap() const { return fBitmap; }
  void SetBitmap(TBitmap* v);

 private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
  TBitmap* fBitmap = nullptr;
};

class TFont : public TGraphicsObject {
 public:
  TFont() = default;
  void Assign(TPersistent* Source) override;

  const std::string& Name() const { return fName; }
  void SetName(const std::string& v);
  // Height in pixels: negative is the character height (em size), positive
  // the cell height including internal leading; 0 is the default size.
  int32_t Height() const { return fHeight; }
  void SetHeight(int32_t v);
  // Size in points at PixelsPerInch: Size = -Height * 72 / PixelsPerInch.
  int32_t Size() const;
  void SetSize(int32_t v);
  int32_t PixelsPerInch() const { return fPixelsPerInch; }
  void SetPixelsPerInch(int32_t v) { fPixelsPerInch = v > 0 ? v : 96; }
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles v);
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  TFontCharset Charset() const { return fCharset; }
  void SetCharset(TFontCharset v);
  TFontPitch Pitch() const { return fPitch; }
  void SetPitch(TFontPitch v);
  // Rotation of the text line (escapement) and of each glyph (orientation),
  // tenths of a degree counter-clockwise. SetOrientation sets both, as the
  // platform's font does; SetEscapement only the line.
  int32_t Orientation() const { return fOrientation; }
  void SetOrientation(int32_t v);
  int32_t Escapement() const { return fEscapement; }
  void SetEscapement(int32_t v);
  TFontQuality Quality() const { return fQuality; }
  void SetQuality(TFontQuality v);
  // Average character width of the logical font (0 = natural).
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t v);

  // The logical font (GetObject on the font handle) and building the font
  // from one (CreateFontIndirect then assigning the handle). Colour is kept.
  TLogFontA GetLogFont() const;
  void SetLogFont(const TLogFontA& LogFont);

 private:
  std::string fName = "DejaVu Sans";
  int32_t fHeight = -11;
  int32_t fPixelsPerInch = 96;
  TFontStyles fStyle;
  TColor fColor = clWindowText;
  TFontCharset fCharset = DEFAULT_CHARSET;
  TFontPitch fPitch = fpDefault;
  int32_t fOrientation = 0;
  int32_t fEscapement = 0;
  TFontQuality fQuality = fqDefault;
  int32_t fWidth = 0;
};

// The face a font name is drawn with. The dialog faces of the system the
// layouts were designed on (Tahoma, MS Sans Serif, MS Shell Dlg, Helv) are
// not installed here, and fontconfig would draw them with its
// default face, DejaVu Sans, which is wider: translated captions then run
// past their controls. They map to Liberation Sans, whose metrics are
// those of the designers' Arial, a little narrower than Tahoma, so text
// laid out for them fits. A face that is installed keeps its name; any
// other name is returned as it is (fontconfig substitutes it). Characters
// the face lacks (Chinese, Japanese, Korean) come from the installed
// faces that have them.
std::string FontFaceSubstitute(const std::string& Name);
// Whether text in face Name draws in that face or in its substitute above
// (false without the GUI application, which knows the installed faces).
bool FontFaceAvailable(const std::string& Name);

}  // namespace plat
