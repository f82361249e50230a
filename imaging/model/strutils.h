// Text and number helpers of the image model: floats written with "." on
// every locale and read back accepting "," or ".", Boolean, colour, integer,
// hexadecimal and GUID text, 8-bit string helpers, byte swapping, the rational
// approximation the TIFF writer uses and an index-based quicksort.
//
// Names follow the library's habit: "A" for 8-bit strings, "W" for wide ones,
// no suffix for the platform's string. All text here is UTF-8, so the three
// forms of a routine take the same text and give the same result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/model/pixelformats.h"
#include "platform/core/sysutils.h"

namespace ie {
using namespace plat;

// --- Floats and the decimal separator ------------------------------------------

// Parses S with the process-wide decimal separator; failing that, with its
// first "," turned into "." (or, when it has no ",", its first "." into ",");
// failing that too, returns Default.
double IEStrToFloatDefA(const std::string& S, double Default);
double IEStrToFloatDefW(const std::string& S, double Default);
double IEStrToFloatDef(const std::string& S, double Default);

// The decimal separator of the process-wide format settings.
char IEGetDecimalSeparator();
void IESetDecimalSeparator(char C);

// The general float text (15 significant digits) with "." as the decimal
// separator whatever the settings: 2.5 gives "2.5".
std::string IEFloatToStrA(double Value);
std::string IEFloatToStr(double Value);
std::string IEFloatToStrW(double Value);
// The platform's formatted float text, with the process-wide separators.
std::string IEFloatToStrF(double Value, TFloatFormat Format, int32_t Precision, int32_t Digits);

// The accuracy argument of IEFloatToFraction. It has a type of its own so that
// the value and the accuracy cannot be passed the wrong way round.
struct IEAccuracy {
  double Value;
};

// A fraction Numerator / Denominator close to Value: whole numbers give
// n / 1; values below 1e-19 give ±1 / 999999999 and values above 1e19 (and
// whole numbers beyond 32 bits) ±999999999 / 1; otherwise continued fractions
// until the error is below Accuracy, the fraction is exact, or a further step
// would overflow 32 bits. NaN gives 0 / 1.
void IEFloatToFraction(int32_t& Numerator, int32_t& Denominator, double Value, IEAccuracy Accuracy);

// --- Other conversions -------------------------------------------------------------

// "1" for true, "0" for false.
std::string IEBoolToStr(bool B);
std::string IEBoolToStrW(bool B);
// True when S in upper case is "1", "TRUE" or "T".
bool IEStrToBool(const std::string& S);
bool IEStrToBoolW(const std::string& S);

// "red,green,blue" in decimal.
std::string IERGBToStr(const TRGB& C);
std::string IERGBToStrW(const TRGB& C);
std::string IERGBToStrA(const TRGB& C);
// Reads "red,green,blue": items are trimmed integers (0 when not a number),
// each stored as its low 8 bits; missing items leave their channel as it is,
// further items are ignored.
void IEStrToRGB(const std::string& S, TRGB& C);
void IEStrToRGBW(const std::string& S, TRGB& C);

std::string IEIntToStrA(int64_t V);
// V with the thousand separators of the format settings ("5,000").
std::string IEIntToStrGroupedA(int64_t V);
// "5,000 bytes" below Threshold, else the size in KB ("20 KB").
std::string IEBytesToStrA(int64_t Size, int64_t Threshold);
int32_t IEStrToIntDefA(const std::string& S, int32_t Default);
// Upper-case hexadecimal with at least Digits digits.
std::string IEIntToHexA(int64_t V, int32_t Digits);

std::string IETrimA(const std::string& S);
std::string IEUpperCaseA(const std::string& S);
std::string IELowerCaseA(const std::string& S);
// Count bytes from the 1-based Index.
std::string IECopyA(const std::string& S, int64_t Index, int64_t Count);
// The 1-based position of Substr in S, 0 when absent.
int64_t IEPosA(const std::string& Substr, const std::string& S);

// S without characters below 32 and without character 127.
std::string IERemoveControlChars(const std::string& S);
std::string IERemoveControlCharsW(const std::string& S);

// A heap copy of a zero-terminated string with its terminator; nullptr for nullptr.
std::unique_ptr<char[]> IEStrNewA(const char* P);
// Copies Source, terminator included, to Dest and returns Dest.
char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source);

inline int32_t IEIfThenInt(bool Condition, int32_t A, int32_t B) { return Condition ? A : B; }
inline double IEIfThenFloat(bool Condition, double A, double B) { return Condition ? A : B; }
inline uint8_t IEIfThenByte(bool Condition, uint8_t A, uint8_t B) { return Condition ? A : B; }

// With Swap: the two low bytes exchanged and the upper 16 bits cleared.
inline uint32_t IESwap16If(uint32_t V, bool Swap) { return Swap ? ((V & 0xFF) << 8) | ((V >> 8) & 0xFF) : V; }
// With Swap: the four bytes reversed.
inline uint32_t IESwap32If(uint32_t V, bool Swap) { return Swap ? __builtin_bswap32(V) : V; }

// --- GUIDs -----------------------------------------------------------------------

#pragma pack(push, 1)
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};
#pragma pack(pop)
static_assert(sizeof(TGUID) == 16);

bool IEEqualGUID(const TGUID& A, const TGUID& B);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case (38 characters).
std::string IEGUIDToString(const TGUID& G);
// Reads the digits of that form at their fixed positions; braces and dashes
// are not checked. A character that is not a hexadecimal digit, or one
// missing from a short text, counts as 0.
TGUID IEStringToGUID(const std::string& S);

// --- Sorting -----------------------------------------------------------------------

// Compare(i, j) < 0, 0 or > 0 as item i sorts before, with or after item j.
using TIEQuickSortCompare = std::function<int32_t(int32_t i, int32_t j)>;
// Exchanges items i and j.
using TIEQuickSortSwap = std::function<void(int32_t i, int32_t j)>;

// Sorts the caller's items 0..Count-1 through Compare and Swap (quicksort on
// index ranges, middle pivot). Count 0 or less makes no call. The indexes
// passed stay within 0..Count-1 even for a Compare that is not consistent.
void IEQuickSort(int32_t Count, const TIEQuickSortCompare& Compare, const TIEQuickSortSwap& Swap);

}  // namespace ie
