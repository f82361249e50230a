// The platform's text and number routines: Format, integer and float
// conversions with the process-wide separators, trimming, case, 1-based
// Pos/Copy, StringReplace, rounding, MulDiv and the random generator.
//
// Strings are UTF-8. UpperCase/LowerCase/CompareText/SameText fold ASCII only;
// the Ansi variants also fold Latin-1, Latin Extended-A, Greek and Cyrillic
// letters (each such pair has the same UTF-8 length, so folding never moves a
// byte position). Comparisons are ordinal over the folded text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/core/set.h"

namespace plat {

// --- Process-wide format settings --------------------------------------------

// The decimal separator of float text (default '.'); read and written from any
// thread. Used by FloatToStr, FloatToStrF, StrToFloat and Format.
char DecimalSeparator();
void SetDecimalSeparator(char C);
// The thousand separator of ffNumber, ffCurrency, "%n" and "%m" (default ',').
char ThousandSeparator();
void SetThousandSeparator(char C);

// --- Format ------------------------------------------------------------------

// One argument of Format: an integer, a float, a string, a character, a
// pointer or a Boolean. Built implicitly, so Format("%d %s", {n, name}).
// Strings are held by view: the arguments must outlive the call (they do
// inside one expression).
class TVarRec {
 public:
  enum TVType : uint8_t { vtInteger, vtInt64, vtUInt64, vtExtended, vtString, vtChar, vtPointer, vtBoolean };

  TVarRec(bool v) : fType(vtBoolean), fInt(v) {}
  TVarRec(char v) : fType(vtChar), fChar(v) {}
  TVarRec(signed char v) : fType(vtInteger), fInt(v) {}
  TVarRec(unsigned char v) : fType(vtInteger), fInt(v) {}
  TVarRec(short v) : fType(vtInteger), fInt(v) {}
  TVarRec(unsigned short v) : fType(vtInteger), fInt(v) {}
  TVarRec(int v) : fType(vtInteger), fInt(v) {}
  TVarRec(unsigned v) : fType(vtInt64), fInt(v) {}
  TVarRec(long v) : fType(vtInt64), fInt(v) {}
  TVarRec(long long v) : fType(vtInt64), fInt(v) {}
  TVarRec(unsigned long v) : fType(vtUInt64), fUInt(v) {}
  TVarRec(unsigned long long v) : fType(vtUInt64), fUInt(v) {}
  TVarRec(float v) : fType(vtExtended), fFloat(v) {}
  TVarRec(double v) : fType(vtExtended), fFloat(v) {}
  TVarRec(long double v) : fType(vtExtended), fFloat(static_cast<double>(v)) {}
  TVarRec(const char* v) : fType(vtString), fStr(v ? std::string_view(v) : std::string_view()) {}
  TVarRec(const std::string& v) : fType(vtString), fStr(v) {}
  TVarRec(std::string_view v) : fType(vtString), fStr(v) {}
  TVarRec(std::nullptr_t) : fType(vtPointer), fPtr(nullptr) {}
  template <typename T>
  TVarRec(T* v) : fType(vtPointer), fPtr(v) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, char>) {
      fType = vtString;
      fStr = v ? std::string_view(v) : std::string_view();
    }
  }
  // Enumerations pass their ordinal.
  template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
  TVarRec(E v) : fType(vtInt64), fInt(static_cast<int64_t>(v)) {}

  TVType VType() const { return fType; }
  int64_t AsInt64() const { return fInt; }
  uint64_t AsUInt64() const { return fUInt; }
  double AsExtended() const { return fFloat; }
  // The text of a string or character argument.
  std::string_view AsString() const { return fType == vtChar ? std::string_view(&fChar, 1) : fStr; }
  const void* AsPointer() const { return fPtr; }

 private:
  TVType fType;
  int64_t fInt = 0;
  uint64_t fUInt = 0;
  double fFloat = 0;
  std::string_view fStr;
  const void* fPtr = nullptr;
  char fChar = 0;
};

// printf-style formatting with the platform's specifiers:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// index, width and precision may be "*" (taken from the next argument).
// Types: d (decimal; precision = minimum digits), u (unsigned), x (upper-case
// hexadecimal; precision = minimum digits), e (scientific; precision =
// significant digits, default 15), f (fixed; precision = decimals, default 2),
// g (general; precision = significant digits, default 15), n (fixed with
// thousand separators), m (money), p (pointer), s (string; precision = most
// characters). "%%" is a percent sign. After an index, arguments go on from
// the next one. A type that does not match its argument raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument"; a missing argument
// raises EConvertError "No argument for format '<fmt>'".
std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args);

// --- Integers ----------------------------------------------------------------

std::string IntToStr(int Value);
std::string IntToStr(long Value);
std::string IntToStr(long long Value);
std::string IntToStr(unsigned Value);
std::string IntToStr(unsigned long Value);
std::string IntToStr(unsigned long long Value);

// Upper-case hexadecimal with at least Digits digits. A negative 32-bit value
// shows its 32-bit two's complement, a negative 64-bit one its 64-bit form.
std::string IntToHex(int Value, int Digits);
std::string IntToHex(unsigned Value, int Digits);
std::string IntToHex(long Value, int Digits);
std::string IntToHex(long long Value, int Digits);
std::string IntToHex(unsigned long Value, int Digits);
std::string IntToHex(unsigned long long Value, int Digits);

// Decimal text with an optional sign after leading blanks, or hexadecimal
// after "$" or "0x" (hexadecimal may fill the whole width: "$FFFFFFFF" is -1).
// StrToInt raises EConvertError "'<text>' is not a valid integer value".
bool TryStrToInt(std::string_view S, int32_t& Value);
bool TryStrToInt64(std::string_view S, int64_t& Value);
int32_t StrToInt(std::string_view S);
int32_t StrToIntDef(std::string_view S, int32_t Default);
int64_t StrToInt64(std::string_view S);
int64_t StrToInt64Def(std::string_view S, int64_t Default);

// --- Floats ------------------------------------------------------------------

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format with 15 significant digits: "2.5", "1E20", "1.5E-10".
std::string FloatToStr(double Value);
// Precision: significant digits (1-18). Digits: for ffGeneral and ffExponent
// the least number of exponent digits (0-4); for ffFixed, ffNumber and
// ffCurrency the number of decimals (0-18). Halfway digits round away from
// zero. NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);

// Text with an optional sign, digits, the process-wide decimal separator and
// an optional exponent ("E" or "e"), with blanks allowed around it. No thousand
// separators. StrToFloat raises EConvertError
// "'<text>' is not a valid floating point value".
bool TryStrToFloat(std::string_view S, double& Value);
double StrToFloat(std::string_view S);
double StrToFloatDef(std::string_view S, double Default);

// Round half to even ("banker's rounding"); Trunc towards zero. Both raise
// EInvalidArgument "Invalid floating point operation" for NaN, infinities and
// values outside the 64-bit range.
int64_t Round(double X);
int64_t Trunc(double X);
// The fractional part, with the sign of X.
double Frac(double X);

// Number * Numerator / Denominator with a 64-bit intermediate, rounded half
// away from zero; -1 when Denominator is 0 or the result overflows 32 bits.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator);

// --- Strings -----------------------------------------------------------------

// Remove characters <= ' ' (controls and blanks) from the ends.
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);

std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
std::string AnsiUpperCase(std::string_view S);
std::string AnsiLowerCase(std::string_view S);
// < 0, 0, > 0 as S1 sorts before, with or after S2, ignoring case.
int CompareText(std::string_view S1, std::string_view S2);
int AnsiCompareText(std::string_view S1, std::string_view S2);
// Case-sensitive ordinal comparison.
int CompareStr(std::string_view S1, std::string_view S2);
bool SameText(std::string_view S1, std::string_view S2);

// 1-based byte position of Substr in S, 0 when absent or Substr is empty.
int64_t Pos(std::string_view Substr, std::string_view S);
// Count bytes from the 1-based Index; an Index below 1 counts as 1, and the
// copy stops at the end of S.
std::string Copy(std::string_view S, int64_t Index, int64_t Count);

enum TReplaceFlag : uint8_t { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TSet<TReplaceFlag, 8>;
// Replaces the first (or every) occurrence of OldPattern; rfIgnoreCase folds
// case as AnsiUpperCase does. An empty OldPattern changes nothing.
std::string StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                          TReplaceFlags Flags);

// S in single quotes, quotes inside doubled: O'Hara -> 'O''Hara'.
std::string QuotedStr(std::string_view S);
// S in Quote characters, Quote characters inside doubled.
std::string AnsiQuotedStr(std::string_view S, char Quote);
// "-1" / "0", or "True" / "False" with UseBoolStrs.
std::string BoolToStr(bool B, bool UseBoolStrs = false);

// --- Random numbers ------------------------------------------------------------

// One process-wide generator behind a lock. Without Randomize the sequence is
// the same on every run (the seed starts at 0).
double Random();                // [0, 1)
int32_t Random(int32_t Range);  // [0, Range); 0 when Range <= 0
void Randomize();               // seed from the clock
uint32_t RandSeed();
void SetRandSeed(uint32_t Seed);

}  // namespace plat
