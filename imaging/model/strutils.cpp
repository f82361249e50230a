/*
 * Turns numbers, colours, Booleans and GUIDs into text and back, and sorts items known only by
 * index. Many routines just forward, either to a sibling with another suffix or to a platform
 * function, so a change in the shared routine reaches its siblings too. The parsers are lenient:
 * unusable text gives a default, zero or false. Float parsing depends on the decimal separator
 * setting that IESetDecimalSeparator changes, while IEFloatToStrA removes that dependence from its
 * output.
 */
#include "imaging/model/strutils.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ie {

// --- Floats --------------------------------------------------------------------------

double IEStrToFloatDefA(const std::string& S, double Default) {
  double v = 0;
  // The text is tried unchanged first, so text that suits the current setting is never altered.
  // With "." as the separator, "1,5" fails here, becomes "1.5" below and gives 1.5.
  if (TryStrToFloat(S, v)) return v;
  std::string t = S;
  size_t p = t.find(',');
  if (p != std::string::npos) {
    t[p] = '.';
  } else if ((p = t.find('.')) != std::string::npos) {
    t[p] = ',';
  }
  if (TryStrToFloat(t, v)) return v;
  return Default;
}

double IEStrToFloatDefW(const std::string& S, double Default) { return IEStrToFloatDefA(S, Default); }
double IEStrToFloatDef(const std::string& S, double Default) { return IEStrToFloatDefA(S, Default); }

char IEGetDecimalSeparator() { return DecimalSeparator(); }
void IESetDecimalSeparator(char C) { SetDecimalSeparator(C); }

std::string IEFloatToStrA(double Value) {
  std::string s = FloatToStr(Value);
  const char sep = DecimalSeparator();
  // Every comma becomes a point, which relies on the general float text having no thousand
  // separators.
  for (char& c : s)
    if (c == ',' || c == sep) c = '.';
  return s;
}

std::string IEFloatToStr(double Value) { return IEFloatToStrA(Value); }
std::string IEFloatToStrW(double Value) { return IEFloatToStrA(Value); }

std::string IEFloatToStrF(double Value, TFloatFormat Format, int32_t Precision, int32_t Digits) {
  return FloatToStrF(Value, Format, Precision, Digits);
}

void IEFloatToFraction(int32_t& Numerator, int32_t& Denominator, double Value, IEAccuracy Accuracy) {
  // INT32_MAX is exact as a double, so range tests can be made on doubles before a cast; casting a
  // double that does not fit int32_t is undefined.
  constexpr double kMax = INT32_MAX;
  constexpr int32_t kHuge = 999999999;
  // Must come first: comparisons with NaN are false, so the range tests further down would not
  // catch it.
  if (std::isnan(Value)) {
    Numerator = 0;
    Denominator = 1;
    return;
  }
  const int32_t sign = Value >= 0 ? 1 : -1;
  const double absValue = std::fabs(Value);
  double z = absValue;
  // Infinity equals its own truncation, so it is handled here too and never reaches the loop.
  if (z == std::trunc(z)) {
    // Whole numbers beyond 32 bits (and infinities) get the same answer as
    // values above 1e19.
    Numerator = z <= kMax ? static_cast<int32_t>(Value) : sign * kHuge;
    Denominator = 1;
    return;
  }
  // Zero was dealt with as a whole number, so the value here is non-zero and its sign has a
  // meaning.
  if (z < 1e-19) {
    Numerator = sign;
    Denominator = kHuge;
    return;
  }
  if (z > 1e19) {
    Numerator = sign * kHuge;
    Denominator = 1;
    return;
  }
  // Continued fractions. Each step is kept only when its numerator and
  // denominator fit 32 bits; the nearest whole number is the fall-back.
  const double rounded = std::trunc(absValue + 0.5);
  int32_t num = rounded <= kMax ? static_cast<int32_t>(rounded) : kHuge;
  int32_t den = 1;
  double denominator = 1;
  double previous = 0;
  // For 0.75 the first step has z = 1.33, d = 1 and n = 1, giving 1/1 with an error of 0.25. The
  // next has z = 3, d = 1 * 3 + 1 = 4 and n = 3, giving 3/4.
  for (int step = 0; step < 64; ++step) {
    const double fraction = z - std::trunc(z);
    if (fraction <= 0) break;
    z = 1 / fraction;
    const double d = denominator * std::trunc(z) + previous;
    // Negated so that a NaN would end the loop as well as a value too large; num and den then keep
    // the last fraction that fitted.
    if (!(d <= kMax)) break;
    // The numerator is rounded from the original value, so only the denominators need to be
    // carried from step to step.
    const double n = std::trunc(absValue * d + 0.5);
    if (!(n <= kMax)) break;
    previous = denominator;
    denominator = d;
    num = static_cast<int32_t>(n);
    den = static_cast<int32_t>(d);
    // A whole z means the expansion has ended. The error test is strict, so an accuracy of 0 never
    // stops the loop by itself.
    if (std::fabs(absValue - n / d) < Accuracy.Value || z == std::trunc(z)) break;
  }
  Numerator = num * sign;
  Denominator = den;
}

// --- Other conversions ---------------------------------------------------------------

std::string IEBoolToStr(bool B) { return B ? "1" : "0"; }
std::string IEBoolToStrW(bool B) { return IEBoolToStr(B); }

bool IEStrToBool(const std::string& S) {
  const std::string u = UpperCase(S);
  return u == "1" || u == "TRUE" || u == "T";
}
bool IEStrToBoolW(const std::string& S) { return IEStrToBool(S); }

std::string IERGBToStr(const TRGB& C) {
  return std::to_string(C.r) + "," + std::to_string(C.g) + "," + std::to_string(C.b);
}
std::string IERGBToStrW(const TRGB& C) { return IERGBToStr(C); }
std::string IERGBToStrA(const TRGB& C) { return IERGBToStr(C); }

void IEStrToRGB(const std::string& S, TRGB& C) {
  uint8_t* channels[3] = {&C.r, &C.g, &C.b};
  size_t start = 0;
  for (int item = 0; item < 3; ++item) {
    const size_t comma = S.find(',', start);
    const std::string text = S.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    *channels[item] = static_cast<uint8_t>(StrToIntDef(Trim(text), 0) & 0xFF);
    // "10,20" ends here after green, leaving blue as it was.
    if (comma == std::string::npos) break;
    // After a trailing comma start equals the length, which substr accepts; the item is then empty
    // and its channel becomes 0.
    start = comma + 1;
  }
}
void IEStrToRGBW(const std::string& S, TRGB& C) { IEStrToRGB(S, C); }

std::string IEIntToStrA(int64_t V) { return IntToStr(static_cast<long long>(V)); }

// The value passes through a double, which holds integers exactly up to 2^53.
std::string IEIntToStrGroupedA(int64_t V) { return Format("%.0n", {static_cast<double>(V)}); }

std::string IEBytesToStrA(int64_t Size, int64_t Threshold) {
  if (Size < Threshold) return IEIntToStrGroupedA(Size) + " bytes";
  // Integer division drops the remainder: 20479 bytes show as 19 KB.
  return IEIntToStrGroupedA(Size / 1024) + " KB";
}

int32_t IEStrToIntDefA(const std::string& S, int32_t Default) { return StrToIntDef(S, Default); }

std::string IEIntToHexA(int64_t V, int32_t Digits) { return IntToHex(static_cast<long long>(V), Digits); }

std::string IETrimA(const std::string& S) { return Trim(S); }
std::string IEUpperCaseA(const std::string& S) { return UpperCase(S); }
std::string IELowerCaseA(const std::string& S) { return LowerCase(S); }
std::string IECopyA(const std::string& S, int64_t Index, int64_t Count) { return Copy(S, Index, Count); }
int64_t IEPosA(const std::string& Substr, const std::string& S) { return Pos(Substr, S); }

std::string IERemoveControlChars(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    // Where char is signed, the bytes of non-ASCII UTF-8 characters are negative and would fail
    // the >= 32 test without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) out += c;
  }
  return out;
}
std::string IERemoveControlCharsW(const std::string& S) { return IERemoveControlChars(S); }

std::unique_ptr<char[]> IEStrNewA(const char* P) {
  if (P == nullptr) return nullptr;
  const size_t n = std::strlen(P) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), P, n);
  return copy;
}

char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source) {
  // Dest needs room for Source and its terminator, as no length is checked.
  char16_t* d = Dest;
  while ((*d++ = *Source++) != 0) {}
  return Dest;
}

// --- GUIDs ---------------------------------------------------------------------------

bool IEEqualGUID(const TGUID& A, const TGUID& B) { return std::memcmp(&A, &B, sizeof(TGUID)) == 0; }

std::string IEGUIDToString(const TGUID& G) {
  // 38 characters and the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", G.D1, G.D2, G.D3, G.D4[0],
                G.D4[1], G.D4[2], G.D4[3], G.D4[4], G.D4[5], G.D4[6], G.D4[7]);
  return text;
}

namespace {
// The value of Count hexadecimal digits of S from the 1-based position First.
uint32_t HexAt(const std::string& S, size_t First, size_t Count) {
  uint32_t v = 0;
  for (size_t i = First - 1; i < First - 1 + Count; ++i) {
    const char c = i < S.size() ? S[i] : '0';
    uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<uint32_t>(c - 'A' + 10);
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31. Eight
    // digits fill the result.
    v = (v << 4) | digit;
  }
  return v;
}
}  // namespace

TGUID IEStringToGUID(const std::string& S) {
  // HexAt knows only the capitals A to F.
  const std::string u = UpperCase(S);
  TGUID g;
  // Position 1 is the brace and 10, 15, 20 and 25 are dashes, so the digit groups start at 2, 11,
  // 16, 21 and 26. Text without the opening brace would be read one place off.
  g.D1 = HexAt(u, 2, 8);
  g.D2 = static_cast<uint16_t>(HexAt(u, 11, 4));
  g.D3 = static_cast<uint16_t>(HexAt(u, 16, 4));
  g.D4[0] = static_cast<uint8_t>(HexAt(u, 21, 2));
  g.D4[1] = static_cast<uint8_t>(HexAt(u, 23, 2));
  for (size_t i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(HexAt(u, 26 + 2 * i, 2));
  return g;
}

// --- Sorting -------------------------------------------------------------------------

namespace {

void QuickSortRange(int32_t L, int32_t R, const TIEQuickSortCompare& Compare, const TIEQuickSortSwap& Swap) {
  do {
    int32_t I = L;
    int32_t J = R;
    // Written this way because L + R could overflow for large indexes.
    int32_t P = L + (R - L) / 2;
    do {
      // With a consistent Compare the scans stop at the pivot at the latest;
      // the range limits only keep an inconsistent one inside the range.
      while (Compare(I, P) < 0 && I < R) ++I;
      while (Compare(J, P) > 0 && J > L) --J;
      if (I <= J) {
        // The pivot is known only by its index, so P must follow it when the swap moves it. For 3,
        // 1, 2 the pivot 1 is at index 1; swapping 0 and 1 moves it to 0, and P becomes 0.
        if (P == I) {
          P = J;
        } else if (P == J) {
          P = I;
        }
        Swap(I, J);
        ++I;
        --J;
      }
    } while (I <= J);
    // The two parts are disjoint, so their order does not change the result:
    // recurse into the smaller one and go on with the larger one, which keeps
    // the recursion depth logarithmic.
    if (J - L < R - I) {
      if (L < J) QuickSortRange(L, J, Compare, Swap);
      L = I;
    } else {
      if (I < R) QuickSortRange(I, R, Compare, Swap);
      R = J;
    }
  } while (L < R);
}

}  // namespace

void IEQuickSort(int32_t Count, const TIEQuickSortCompare& Compare, const TIEQuickSortSwap& Swap) {
  if (Count <= 0) return;
  QuickSortRange(0, Count - 1, Compare, Swap);
}

}  // namespace ie
