// Pens, brushes, fonts and the logical-font record.
#include "platform/graphics/graphicsobjects.h"

#include <cmath>
#include <cstring>

namespace plat {

// ---------------------------------------------------------------------------
// LOGFONT record

namespace {

// Assembles the value from four bytes, lowest first, so the result does not depend on the host's
// byte order. Each byte is widened to unsigned before shifting, because shifting a promoted int by
// 24 could reach the sign bit. Bytes F5 FF FF FF give -11.
int32_t ReadI32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                              (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

// Mirror of ReadI32. The value goes through unsigned so that the shifts work on plain bits: -11
// becomes F5 FF FF FF.
void WriteI32(TStream& s, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
  s.WriteBuffer(b, 4);
}

}  // namespace

// Reads a fixed 60-byte record: five 32-bit numbers (20 bytes), eight single-byte fields and a
// 32-byte face name. The order must stay in step with WriteLogFont, since nothing in the record
// marks its fields.
TLogFontA ReadLogFont(TStream& Stream) {
  TLogFontA lf;
  lf.lfHeight = ReadI32(Stream);
  lf.lfWidth = ReadI32(Stream);
  lf.lfEscapement = ReadI32(Stream);
  lf.lfOrientation = ReadI32(Stream);
  lf.lfWeight = ReadI32(Stream);
  uint8_t bytes[8];
  Stream.ReadBuffer(bytes, 8);
  lf.lfItalic = bytes[0];
  lf.lfUnderline = bytes[1];
  lf.lfStrikeOut = bytes[2];
  lf.lfCharSet = bytes[3];
  lf.lfOutPrecision = bytes[4];
  lf.lfClipPrecision = bytes[5];
  lf.lfQuality = bytes[6];
  lf.lfPitchAndFamily = bytes[7];
  Stream.ReadBuffer(lf.lfFaceName, 32);
  // A stored name may fill all 32 bytes, so the last one is forced to zero to keep the field a
  // terminated string.
  lf.lfFaceName[31] = 0;
  return lf;
}

void WriteLogFont(TStream& Stream, const TLogFontA& lf) {
  WriteI32(Stream, lf.lfHeight);
  WriteI32(Stream, lf.lfWidth);
  WriteI32(Stream, lf.lfEscapement);
  WriteI32(Stream, lf.lfOrientation);
  WriteI32(Stream, lf.lfWeight);
  const uint8_t bytes[8] = {lf.lfItalic,       lf.lfUnderline,     lf.lfStrikeOut, lf.lfCharSet,
                            lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality,   lf.lfPitchAndFamily};
  Stream.WriteBuffer(bytes, 8);
  char name[32];
  // The record is const, so the name is terminated in a local copy. All 32 bytes are written
  // whatever the name's length, which keeps the record size constant.
  std::memcpy(name, lf.lfFaceName, 32);
  name[31] = 0;
  Stream.WriteBuffer(name, 32);
}

std::string LogFontFaceName(const TLogFontA& lf) {
  // The bounded length search stops at the end of the array, so a name without a terminator yields
  // 32 characters instead of reading on.
  return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
}

void SetLogFontFaceName(TLogFontA& lf, const std::string& Name) {
  // Clearing the whole field first removes the tail of a longer old name and supplies the
  // terminator. At most 31 bytes are then copied, so the last byte stays zero.
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  std::memcpy(lf.lfFaceName, Name.data(), std::min<size_t>(Name.size(), 31));
}

// ---------------------------------------------------------------------------

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------
// TPen

void TPen::Assign(TPersistent* Source) {
  // The cast gives null for a null source or another class, and both go on to the inherited
  // Assign. Fields are copied directly instead of through the setters, so listeners get one
  // notification for the whole pen, even if nothing differed. OnChange is not copied: the receiver
  // keeps its own listener.
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    fColor = p->fColor;
    fWidth = p->fWidth;
    fStyle = p->fStyle;
    fMode = p->fMode;
    fGeometric = p->fGeometric;
    fEndCap = p->fEndCap;
    fJoinStyle = p->fJoinStyle;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TPen::SetColor(TColor v) {
  if (fColor == v) return;
  fColor = v;
  Changed();
}

void TPen::SetWidth(int32_t v) {
  // Clamping comes before the comparison, so asking for 0 on a pen of width 1 counts as no change.
  if (v < 1) v = 1;
  if (fWidth == v) return;
  fWidth = v;
  Changed();
}

void TPen::SetStyle(TPenStyle v) {
  if (fStyle == v) return;
  fStyle = v;
  Changed();
}

void TPen::SetMode(TPenMode v) {
  if (fMode == v) return;
  fMode = v;
  Changed();
}

void TPen::SetGeometric(bool v) {
  if (fGeometric == v) return;
  fGeometric = v;
  Changed();
}

void TPen::SetEndCap(TPenEndCap v) {
  if (fEndCap == v) return;
  fEndCap = v;
  Changed();
}

void TPen::SetJoinStyle(TPenJoinStyle v) {
  if (fJoinStyle == v) return;
  fJoinStyle = v;
  Changed();
}

// Splits the packed style word into its line style, end cap and join fields by mask. Values
// without a case fall back to solid, round and round. The fields are set directly so that one
// Changed covers them all.
void TPen::SetExtStyle(uint32_t PenStyle, int32_t AWidth, TColor AColor) {
  switch (PenStyle & PS_STYLE_MASK) {
    case PS_DASH: fStyle = psDash; break;
    case PS_DOT: fStyle = psDot; break;
    case PS_DASHDOT: fStyle = psDashDot; break;
    case PS_DASHDOTDOT: fStyle = psDashDotDot; break;
    case PS_NULL: fStyle = psClear; break;
    case PS_INSIDEFRAME: fStyle = psInsideFrame; break;
    default: fStyle = psSolid; break;
  }
  switch (PenStyle & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE: fEndCap = pecSquare; break;
    case PS_ENDCAP_FLAT: fEndCap = pecFlat; break;
    default: fEndCap = pecRound; break;
  }
  switch (PenStyle & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL: fJoinStyle = pjsBevel; break;
    case PS_JOIN_MITER: fJoinStyle = pjsMiter; break;
    default: fJoinStyle = pjsRound; break;
  }
  fGeometric = (PenStyle & PS_GEOMETRIC) != 0;
  // Only geometric pens keep a width: 5 without PS_GEOMETRIC becomes 1, and 0 with it is raised to
  // 1.
  fWidth = fGeometric ? std::max(AWidth, 1) : 1;
  fColor = AColor;
  Changed();
}

// ---------------------------------------------------------------------------
// TBrush

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    fColor = b->fColor;
    fStyle = b->fStyle;
    // Copies the reference, not the pixels, so both brushes then refer to the same bitmap.
    fBitmap = b->fBitmap;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TBrush::SetColor(TColor v) {
  // Setting the colour a clear brush already has is still a change, because it turns the brush
  // solid.
  if (fColor == v && fStyle != bsClear) return;
  fColor = v;
  if (fStyle == bsClear) fStyle = bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle v) {
  if (fStyle == v) return;
  fStyle = v;
  Changed();
}

void TBrush::SetBitmap(TBitmap* v) {
  // Compares identity only: setting the same bitmap again after editing its pixels notifies
  // nobody.
  if (fBitmap == v) return;
  fBitmap = v;
  Changed();
}

// ---------------------------------------------------------------------------
// TFont

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    fName = f->fName;
    fHeight = f->fHeight;
    // Travels with the height, because Size is derived from both.
    fPixelsPerInch = f->fPixelsPerInch;
    fStyle = f->fStyle;
    fColor = f->fColor;
    fCharset = f->fCharset;
    fPitch = f->fPitch;
    fOrientation = f->fOrientation;
    fEscapement = f->fEscapement;
    fQuality = f->fQuality;
    fWidth = f->fWidth;
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

void TFont::SetName(const std::string& v) {
  // An empty name is ignored and the current one stays.
  if (fName == v || v.empty()) return;
  fName = v;
  Changed();
}

void TFont::SetHeight(int32_t v) {
  if (fHeight == v) return;
  fHeight = v;
  Changed();
}

int32_t TFont::Size() const {
  // Size = -Height * 72 / PPI, rounded half away from zero.
  const double s = -static_cast<double>(fHeight) * 72.0 / fPixelsPerInch;
  return static_cast<int32_t>(std::lround(s));
}

void TFont::SetSize(int32_t v) {
  // Size 8 at 96 pixels per inch gives -10.67, stored as height -11, and Size turns that back into
  // 8 (8.25 rounded).
  const double h = -static_cast<double>(v) * fPixelsPerInch / 72.0;
  SetHeight(static_cast<int32_t>(std::lround(h)));
}

void TFont::SetStyle(TFontStyles v) {
  if (fStyle == v) return;
  fStyle = v;
  Changed();
}

void TFont::SetColor(TColor v) {
  if (fColor == v) return;
  fColor = v;
  Changed();
}

void TFont::SetCharset(TFontCharset v) {
  if (fCharset == v) return;
  fCharset = v;
  Changed();
}

void TFont::SetPitch(TFontPitch v) {
  if (fPitch == v) return;
  fPitch = v;
  Changed();
}

void TFont::SetOrientation(int32_t v) {
  // Both angles are checked because SetEscapement can move the escapement alone; testing only the
  // orientation would then skip bringing them together again.
  if (fOrientation == v && fEscapement == v) return;
  fOrientation = v;
  fEscapement = v;
  Changed();
}

// Leaves the orientation as it is. To give the two different angles, call this after
// SetOrientation, which overwrites both.
void TFont::SetEscapement(int32_t v) {
  if (fEscapement == v) return;
  fEscapement = v;
  Changed();
}

void TFont::SetQuality(TFontQuality v) {
  if (fQuality == v) return;
  fQuality = v;
  Changed();
}

void TFont::SetWidth(int32_t v) {
  if (fWidth == v) return;
  fWidth = v;
  Changed();
}

// Colour and pixels per inch have no place in the record, so a font rebuilt from it needs them
// from elsewhere.
TLogFontA TFont::GetLogFont() const {
  TLogFontA lf;
  lf.lfHeight = fHeight;
  lf.lfWidth = fWidth;
  lf.lfEscapement = fEscapement;
  lf.lfOrientation = fOrientation;
  lf.lfWeight = fStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = fStyle.Contains(fsItalic) ? 1 : 0;
  lf.lfUnderline = fStyle.Contains(fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = fStyle.Contains(fsStrikeOut) ? 1 : 0;
  lf.lfCharSet = fCharset;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = static_cast<uint8_t>(fQuality);
  lf.lfPitchAndFamily = fPitch == fpFixed ? FIXED_PITCH : fPitch == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  SetLogFontFaceName(lf, fName);
  return lf;
}

void TFont::SetLogFont(const TLogFontA& lf) {
  fHeight = lf.lfHeight;
  fWidth = lf.lfWidth;
  fEscapement = lf.lfEscapement;
  fOrientation = lf.lfOrientation;
  TFontStyles s;
  // Weight is reduced to bold or not: 600 reads as normal, 900 as bold, and GetLogFont then
  // returns FW_NORMAL or FW_BOLD instead of the original number.
  if (lf.lfWeight >= FW_BOLD) s.Include(fsBold);
  if (lf.lfItalic) s.Include(fsItalic);
  if (lf.lfUnderline) s.Include(fsUnderline);
  if (lf.lfStrikeOut) s.Include(fsStrikeOut);
  fStyle = s;
  fCharset = lf.lfCharSet;
  // The byte can come straight from a stream, so values above the last known quality become
  // fqDefault instead of an invalid enumerator.
  fQuality = lf.lfQuality <= CLEARTYPE_NATURAL_QUALITY ? static_cast<TFontQuality>(lf.lfQuality) : fqDefault;
  // The low two bits hold the pitch. The family bits above them are dropped, and GetLogFont does
  // not restore them.
  switch (lf.lfPitchAndFamily & 3) {
    case FIXED_PITCH: fPitch = fpFixed; break;
    case VARIABLE_PITCH: fPitch = fpVariable; break;
    default: fPitch = fpDefault; break;
  }
  const std::string name = LogFontFaceName(lf);
  // A record without a face name keeps the font's current name, as SetName does.
  if (!name.empty()) fName = name;
  Changed();
}

}  // namespace plat
