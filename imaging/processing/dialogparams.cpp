/*
 * Resets, stores, restores and edits by text key one set of image-effect settings. Saving and
 * loading share a single field walk, so both sides agree on the order and size of what is in the
 * stream; the Fourier rectangle, the grey flag and the selection bytes are handled after that
 * walk. Text access cleans and upper-cases the key, then looks it up in tables of member pointers,
 * one table per value type. The selection belongs to the rectangle, so changing a side, resetting
 * or loading a full record empties it first.
 */
#include "imaging/processing/dialogparams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "imaging/model/strutils.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// A field of the stream record: its bytes in the object and its stored size.
enum class Kind : uint8_t { Int, Rgb, Bool, Real };

// The kind must match the type p really points to, since the stream code casts or copies bytes on
// the strength of it alone.
struct Field {
  void* p;
  Kind kind;
};

// The stream record's fields in order, after the version (the equalize
// button byte only in versioned streams), before the Fourier selection.
template <class F>
void ForEachField(TIPDialogParams& s, bool versioned, F&& f) {
  // The order of these calls is the stream format: moving, adding or removing one makes existing
  // streams unreadable. With the version, the Fourier fields and the selection size around it, the
  // walk adds up to 216 bytes.
  for (int32_t* v : {&s.CONTRAST_Contrast, &s.CONTRAST_Brightness, &s.HSV_H, &s.HSV_S, &s.HSV_V, &s.HSL_H, &s.HSL_S,
                     &s.HSL_L, &s.RGB_R, &s.RGB_G, &s.RGB_B})
    f(Field{v, Kind::Int});
  for (auto& row : s.USERFILTER_Values.Values)
    for (int32_t& v : row) f(Field{&v, Kind::Int});
  f(Field{&s.USERFILTER_Values.Divisor, Kind::Int});
  for (TRGB* c :
       {&s.EQUALIZATION_ThresholdDown, &s.EQUALIZATION_ThresholdUp, &s.EQUALIZATION_EqDown, &s.EQUALIZATION_EqUp})
    f(Field{c, Kind::Rgb});
  // Streams without a version lack this byte as well as the four version bytes, so their record is
  // 211 bytes instead of 216.
  if (versioned) f(Field{&s.EQUALIZATION_EqualizeButton, Kind::Bool});
  for (int32_t* v : {&s.BUMPMAP_Left, &s.BUMPMAP_Top, &s.BUMPMAP_Width, &s.BUMPMAP_Height}) f(Field{v, Kind::Int});
  f(Field{&s.BUMPMAP_Col, Kind::Rgb});
  f(Field{&s.BUMPMAP_Src, Kind::Int});
  f(Field{&s.BUMPMAP_Auto, Kind::Bool});
  for (int32_t* v : {&s.LENS_Left, &s.LENS_Top, &s.LENS_Width, &s.LENS_Height}) f(Field{v, Kind::Int});
  f(Field{&s.LENS_Ref, Kind::Real});
  f(Field{&s.LENS_Auto, Kind::Bool});
  for (int32_t* v : {&s.WAVE_Amplitude, &s.WAVE_WaveLength, &s.WAVE_Phase}) f(Field{v, Kind::Int});
  f(Field{&s.WAVE_Reflect, Kind::Bool});
  for (int32_t* v : {&s.MORPH_Filter, &s.MORPH_WinSize}) f(Field{v, Kind::Int});
  f(Field{&s.ROTATE_Angle, Kind::Real});
  f(Field{&s.GAMMACORRECTION_Value, Kind::Real});
  for (int32_t* v : {&s.SHARPEN_Sharpen, &s.SHARPEN_Size}) f(Field{v, Kind::Int});
}

// Sizes in the stream, which the walk's users also copy straight from or to memory; a colour is
// therefore three packed bytes.
constexpr int64_t SizeOf(Kind k) {
  switch (k) {
    case Kind::Int: return 4;
    case Kind::Rgb: return 3;
    case Kind::Bool: return 1;
    case Kind::Real: return 8;
  }
  return 0;
}

// Little-endian 32-bit integers (the machines we run on are little-endian).
static_assert(std::endian::native == std::endian::little);

// Drops bytes below 32 and byte 127 but keeps spaces. The unsigned cast matters: where char is
// signed, bytes from 128 up would compare as negative and be lost.
std::string Normalise(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 32 && ch != 127) r += ch;
  return r;
}

// A missing or non-digit character counts as 0 rather than as an error, which lets short filter
// keys address a cell.
int32_t DigitAt(const std::string& s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : 0; }

constexpr std::string_view kInvalid = "INVALID PROPERTY";
constexpr std::string_view kFilterKey = "USERFILTER_VALUES";

// The integer, colour, Boolean and real keys with their fields.
struct IntKey {
  const char* key;
  int32_t TIPDialogParams::*field;
};
constexpr IntKey kIntKeys[] = {
    {"CONTRAST_CONTRAST", &TIPDialogParams::CONTRAST_Contrast},
    {"CONTRAST_BRIGHTNESS", &TIPDialogParams::CONTRAST_Brightness},
    {"HSV_H", &TIPDialogParams::HSV_H},
    {"HSV_S", &TIPDialogParams::HSV_S},
    {"HSV_V", &TIPDialogParams::HSV_V},
    {"HSL_H", &TIPDialogParams::HSL_H},
    {"HSL_S", &TIPDialogParams::HSL_S},
    {"HSL_L", &TIPDialogParams::HSL_L},
    {"RGB_R", &TIPDialogParams::RGB_R},
    {"RGB_G", &TIPDialogParams::RGB_G},
    {"RGB_B", &TIPDialogParams::RGB_B},
    {"BUMPMAP_LEFT", &TIPDialogParams::BUMPMAP_Left},
    {"BUMPMAP_TOP", &TIPDialogParams::BUMPMAP_Top},
    {"BUMPMAP_WIDTH", &TIPDialogParams::BUMPMAP_Width},
    {"BUMPMAP_HEIGHT", &TIPDialogParams::BUMPMAP_Height},
    {"BUMPMAP_SRC", &TIPDialogParams::BUMPMAP_Src},
    {"LENS_LEFT", &TIPDialogParams::LENS_Left},
    {"LENS_TOP", &TIPDialogParams::LENS_Top},
    {"LENS_WIDTH", &TIPDialogParams::LENS_Width},
    {"LENS_HEIGHT", &TIPDialogParams::LENS_Height},
    {"WAVE_AMPLITUDE", &TIPDialogParams::WAVE_Amplitude},
    {"WAVE_WAVELENGTH", &TIPDialogParams::WAVE_WaveLength},
    {"WAVE_PHASE", &TIPDialogParams::WAVE_Phase},
    {"MORPH_FILTER", &TIPDialogParams::MORPH_Filter},
    {"MORPH_WINSIZE", &TIPDialogParams::MORPH_WinSize},
    {"SHARPEN_SHARPEN", &TIPDialogParams::SHARPEN_Sharpen},
    {"SHARPEN_SIZE", &TIPDialogParams::SHARPEN_Size},
};
struct RgbKey {
  const char* key;
  TRGB TIPDialogParams::*field;
};
constexpr RgbKey kRgbKeys[] = {
    {"EQUALIZATION_THRESHOLDDOWN", &TIPDialogParams::EQUALIZATION_ThresholdDown},
    {"EQUALIZATION_THRESHOLDUP", &TIPDialogParams::EQUALIZATION_ThresholdUp},
    {"EQUALIZATION_EQDOWN", &TIPDialogParams::EQUALIZATION_EqDown},
    {"EQUALIZATION_EQUP", &TIPDialogParams::EQUALIZATION_EqUp},
    {"BUMPMAP_COL", &TIPDialogParams::BUMPMAP_Col},
};
struct BoolKey {
  const char* key;
  bool TIPDialogParams::*field;
};
constexpr BoolKey kBoolKeys[] = {
    {"EQUALIZATION_EQUALIZEBUTTON", &TIPDialogParams::EQUALIZATION_EqualizeButton},
    {"BUMPMAP_AUTO", &TIPDialogParams::BUMPMAP_Auto},
    {"LENS_AUTO", &TIPDialogParams::LENS_Auto},
    {"WAVE_REFLECT", &TIPDialogParams::WAVE_Reflect},
    {"FFT_GRAYSCALE", &TIPDialogParams::FFT_GrayScale},
};
struct RealKey {
  const char* key;
  double TIPDialogParams::*field;
  // Stored when SetProperty gets text that is not a number; it need not equal the field's default.
  double unreadable;
};
constexpr RealKey kRealKeys[] = {
    {"LENS_REF", &TIPDialogParams::LENS_Ref, 1.7},
    {"ROTATE_ANGLE", &TIPDialogParams::ROTATE_Angle, 0},
    {"GAMMACORRECTION_VALUE", &TIPDialogParams::GAMMACORRECTION_Value, 0},
};
// The rectangle's sides go through accessors instead of member pointers, so that a change by key
// also empties the selection.
struct FftKey {
  const char* key;
  int32_t (TIPDialogParams::*get)() const;
  void (TIPDialogParams::*set)(int32_t);
};
constexpr FftKey kFftKeys[] = {
    {"FFT_LEFT", &TIPDialogParams::FFT_Left, &TIPDialogParams::SetFFT_Left},
    {"FFT_TOP", &TIPDialogParams::FFT_Top, &TIPDialogParams::SetFFT_Top},
    {"FFT_RIGHT", &TIPDialogParams::FFT_Right, &TIPDialogParams::SetFFT_Right},
    {"FFT_BOTTOM", &TIPDialogParams::FFT_Bottom, &TIPDialogParams::SetFFT_Bottom},
};

// Exact, case-sensitive linear search; callers pass a key already cleaned and in upper case. The
// result points into the static table, or is null when nothing matches.
template <class T, size_t N>
const T* Find(const T (&table)[N], const std::string& key) {
  for (const T& e : table)
    if (key == e.key) return &e;
  return nullptr;
}

// The filter value a "USERFILTER_VALUESrc" key addresses, or null when the
// row or column is beyond the 3 x 3 filter.
template <class Self>
auto FilterCell(Self& s, const std::string& key) -> decltype(&s.USERFILTER_Values.Values[0][0]) {
  // The prefix is 17 characters long, so the row digit is at index 17 and the column digit at 18.
  // "USERFILTER_VALUES12" gives row 1, column 2; "USERFILTER_VALUES2" gives row 2, column 0;
  // "USERFILTER_VALUES30" gives null. Anything after index 18 is ignored.
  const int32_t r = DigitAt(key, 17), c = DigitAt(key, 18);
  if (r > 2 || c > 2) return nullptr;
  return &s.USERFILTER_Values.Values[r][c];
}

}  // namespace

// The selection stream already exists here, because member initialisers run before the constructor
// body; SetDefaultParams needs it.
TIPDialogParams::TIPDialogParams() { SetDefaultParams(); }

void TIPDialogParams::SetDefaultParams() {
  // The sides are written directly, not through the setters, and the selection is cleared once at
  // the end.
  fFFT_Left = fFFT_Top = fFFT_Right = fFFT_Bottom = -1;
  CONTRAST_Contrast = CONTRAST_Brightness = 0;
  HSV_H = HSV_S = HSV_V = 0;
  HSL_H = HSL_S = HSL_L = 0;
  RGB_R = RGB_G = RGB_B = 0;
  USERFILTER_Values = TGraphFilter{};
  // Resetting the whole filter first removes earlier weights; then the centre cell alone is set to
  // 1.
  USERFILTER_Values.Values[1][1] = 1;
  EQUALIZATION_ThresholdDown = TRGB{0, 0, 0};
  EQUALIZATION_ThresholdUp = TRGB{255, 255, 255};
  EQUALIZATION_EqDown = TRGB{0, 0, 0};
  EQUALIZATION_EqUp = TRGB{255, 255, 255};
  EQUALIZATION_EqualizeButton = false;
  BUMPMAP_Left = BUMPMAP_Top = 0;
  BUMPMAP_Width = BUMPMAP_Height = 150;
  BUMPMAP_Col = TRGB{255, 255, 255};
  BUMPMAP_Src = 0;
  BUMPMAP_Auto = true;
  LENS_Left = LENS_Top = 0;
  LENS_Width = LENS_Height = 150;
  LENS_Ref = 1.7;
  LENS_Auto = true;
  WAVE_Amplitude = 10;
  WAVE_WaveLength = 10;
  WAVE_Phase = 0;
  WAVE_Reflect = false;
  MORPH_Filter = 0;
  MORPH_WinSize = 1;
  ROTATE_Angle = 0;
  GAMMACORRECTION_Value = 1.0;
  SHARPEN_Sharpen = 1;
  SHARPEN_Size = 4;
  FFT_GrayScale = true;
  fFFT_Selection->Clear();
}

// Like the other three setters, this empties the selection even when the value is unchanged, so
// set the whole rectangle before filling the selection.
void TIPDialogParams::SetFFT_Left(int32_t v) {
  fFFT_Left = v;
  fFFT_Selection->Clear();
}
void TIPDialogParams::SetFFT_Top(int32_t v) {
  fFFT_Top = v;
  fFFT_Selection->Clear();
}
void TIPDialogParams::SetFFT_Right(int32_t v) {
  fFFT_Right = v;
  fFFT_Selection->Clear();
}
void TIPDialogParams::SetFFT_Bottom(int32_t v) {
  fFFT_Bottom = v;
  fFFT_Selection->Clear();
}

void TIPDialogParams::SaveToStream(TStream* Stream) const {
  const int32_t version = kStreamVersion;
  Stream->WriteBuffer(&version, 4);
  // The walk only reads the fields here.
  ForEachField(const_cast<TIPDialogParams&>(*this), true, [&](Field f) {
    if (f.kind == Kind::Bool) {
      // Written as an explicit 0 or 1 byte, so the stream does not depend on how bool is held in
      // memory.
      const uint8_t b = *static_cast<const bool*>(f.p) ? 1 : 0;
      Stream->WriteBuffer(&b, 1);
    } else {
      Stream->WriteBuffer(f.p, SizeOf(f.kind));
    }
  });
  for (int32_t v : {fFFT_Left, fFFT_Top, fFFT_Right, fFFT_Bottom}) Stream->WriteBuffer(&v, 4);
  const uint8_t gray = FFT_GrayScale ? 1 : 0;
  Stream->WriteBuffer(&gray, 1);
  const int64_t n = fFFT_Selection->Size();
  // The size field is a signed 32-bit integer, so a longer selection is cut to INT32_MAX bytes and
  // the size written always matches the bytes that follow.
  const int32_t n32 = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  Stream->WriteBuffer(&n32, 4);
  if (n32 > 0) Stream->WriteBuffer(fFFT_Selection->Memory(), n32);
}

void TIPDialogParams::LoadFromStream(TStream* Stream) {
  int32_t first = 0;
  // Remembered because the record may begin in the middle of a larger stream; going back means
  // returning here, not to zero.
  const int64_t start = Stream->Position();
  // With fewer than four bytes nothing is changed, not even the selection.
  if (Stream->Read(&first, 4) != 4) return;
  // A first integer of 10000 or more is the version. A smaller one, say 25, is already the
  // contrast value of a stream without a version, so the position goes back and the walk reads it
  // again as a field.
  const bool versioned = first >= kStreamVersion;
  if (!versioned) Stream->Seek(start, soBeginning);
  bool ended = false;
  // A field is stored only when all of its bytes are there.
  const auto readField = [&](void* p, int64_t size, bool isBool) {
    if (ended) return;
    // Eight bytes hold the largest kind, a real. Reading here first keeps a field intact when its
    // bytes are cut short.
    uint8_t buf[8];
    if (Stream->Read(buf, size) != size) {
      // Stays set for the rest of the load, so no later, smaller field can pick up bytes that do
      // not belong to it.
      ended = true;
      return;
    }
    if (isBool)
      *static_cast<bool*>(p) = buf[0] != 0;
    else
      std::memcpy(p, buf, static_cast<size_t>(size));
  };
  ForEachField(*this, versioned, [&](Field f) { readField(f.p, SizeOf(f.kind), f.kind == Kind::Bool); });
  // Stored directly, since the setters would clear the selection each time; it is cleared once
  // below, even when the record ended early.
  for (int32_t* v : {&fFFT_Left, &fFFT_Top, &fFFT_Right, &fFFT_Bottom}) readField(v, 4, false);
  readField(&FFT_GrayScale, 1, true);
  fFFT_Selection->Clear();
  if (ended) return;
  int32_t n = 0;
  if (Stream->Read(&n, 4) != 4 || n < 1) return;
  // Copy in pieces up to what the stream really holds: a corrupt size must
  // not make us allocate or wait for bytes that are not there.
  uint8_t chunk[65536];
  int64_t left = n;
  // If the size says 100000 but only 70000 bytes remain, the reads can return 65536, then 4464,
  // then 0, and the 70000 bytes are kept without an error.
  while (left > 0) {
    const int64_t want = std::min<int64_t>(left, sizeof chunk);
    const int64_t got = Stream->Read(chunk, want);
    if (got <= 0) break;
    fFFT_Selection->WriteBuffer(chunk, got);
    left -= got;
  }
  // Writing left the position at the end; rewinding lets the next reader start at the first byte.
  fFFT_Selection->SetPosition(0);
}

void TIPDialogParams::SaveToFile(const std::string& FileName) const {
  TAtomicFileStream f(FileName);
  SaveToStream(&f);
  // Comes last, so an exception while writing skips it.
  f.Commit();
}

void TIPDialogParams::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

std::string TIPDialogParams::GetProperty(const std::string& Prop) const {
  // The selection has no key: text access reaches the rectangle and the grey flag but not the
  // saved bytes.
  const std::string key = UpperCase(Normalise(Prop));
  if (const auto* e = Find(kIntKeys, key)) return IntToStr(this->*(e->field));
  if (key.starts_with(kFilterKey)) {
    const int32_t* cell = FilterCell(*this, key);
    return cell ? IntToStr(*cell) : std::string(kInvalid);
  }
  if (key == "USERFILTER_DIVISOR") return IntToStr(USERFILTER_Values.Divisor);
  if (const auto* e = Find(kRgbKeys, key)) return IERGBToStr(this->*(e->field));
  if (const auto* e = Find(kBoolKeys, key)) return IEBoolToStr(this->*(e->field));
  if (const auto* e = Find(kRealKeys, key)) return IEFloatToStr(this->*(e->field));
  if (const auto* e = Find(kFftKeys, key)) return IntToStr((this->*(e->get))());
  return std::string(kInvalid);
}

void TIPDialogParams::SetProperty(const std::string& Prop, const std::string& Value) {
  const std::string key = UpperCase(Normalise(Prop));
  const std::string v = Normalise(Value);
  if (const auto* e = Find(kIntKeys, key)) {
    // Text that is not an integer stores 0 rather than leaving the old value; the filter, divisor
    // and rectangle branches do the same.
    this->*(e->field) = StrToIntDef(v, 0);
  } else if (key.starts_with(kFilterKey)) {
    // A key with a row or column above 2 ends in this branch and changes nothing.
    if (int32_t* cell = FilterCell(*this, key)) *cell = StrToIntDef(v, 0);
  } else if (key == "USERFILTER_DIVISOR") {
    USERFILTER_Values.Divisor = StrToIntDef(v, 0);
  } else if (const auto* e = Find(kRgbKeys, key)) {
    // The colour is parsed into a zeroed local, so the field's old components cannot mix with the
    // new ones.
    TRGB c{};
    IEStrToRGB(v, c);
    this->*(e->field) = c;
  } else if (const auto* e = Find(kBoolKeys, key)) {
    this->*(e->field) = IEStrToBool(v);
  } else if (const auto* e = Find(kRealKeys, key)) {
    this->*(e->field) = IEStrToFloatDef(v, e->unreadable);
  } else if (const auto* e = Find(kFftKeys, key)) {
    (this->*(e->set))(StrToIntDef(v, 0));
  }
}

}  // namespace ie
