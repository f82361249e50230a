/*
 * Turns numbers into text and back, and compares, folds, searches and builds strings, with a small
 * random generator at the end. Floats pass through FloatToDecimal, which yields a digit record,
 * and then through a layout function picked by FloatToStrF; integers are read by ParseInteger,
 * whose callers check the decimal range. Format reads its pattern with FormatParser and uses the
 * same number conversions. The Try forms report bad input as false, where StrToFloat, StrToInt and
 * StrToInt64 raise EConvertError. Threads share two atomic separators, used for float text in both
 * directions, and a random seed under a mutex. Text is UTF-8, and positions are byte positions.
 */
#include "platform/core/sysutils.h"

#include <locale.h>
#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

namespace plat {

// --- Settings ----------------------------------------------------------------

namespace {
// Relaxed access is enough, since no other data depends on these. A conversion running during a
// change may see the old or the new character.
std::atomic<char> gDecimalSeparator{'.'};
std::atomic<char> gThousandSeparator{','};
}  // namespace

char DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }
void SetDecimalSeparator(char C) { gDecimalSeparator.store(C, std::memory_order_relaxed); }
char ThousandSeparator() { return gThousandSeparator.load(std::memory_order_relaxed); }
void SetThousandSeparator(char C) { gThousandSeparator.store(C, std::memory_order_relaxed); }

// --- Float to decimal digits -------------------------------------------------

namespace {

constexpr int kMaxPrecision = 18;
// A decimals argument of this size or more switches off the limit on digits after the point,
// leaving precision as the sole limit.
constexpr int kNoDecimalLimit = 100000;

// A decimal form of a finite value: 0.D1D2...Dn x 10^Exponent, at most 18
// digits, no trailing zeros. No digits means zero.
struct TFloatRec {
  bool Negative = false;
  // The place of the point relative to the digits: 123.45 is "12345" with Exponent 3, and 0.00123
  // is "123" with Exponent -2.
  int Exponent = 0;
  int Count = 0;
  char Digits[kMaxPrecision + 1] = {};
  // Positions outside the stored digits read as '0', which lets the layout functions pad on both
  // sides without checks of their own.
  char Digit(int i) const { return i >= 0 && i < Count ? Digits[i] : '0'; }
};

// The value's first 18 significant digits (correctly rounded, as the
// platform's 18-digit conversion gives them), then rounded half away from zero
// to Precision significant digits and to Decimals digits after the point,
// whichever keeps fewer.
TFloatRec FloatToDecimal(double value, int precision, int decimals) {
  TFloatRec r;
  // A value that is zero or rounds to zero drops its sign again below, so "-0" is not produced.
  r.Negative = std::signbit(value);
  if (value == 0) {
    r.Negative = false;
    return r;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, kMaxPrecision - 1);
  *res.ptr = '\0';
  // buf is "d.ddddddddddddddddde[+-]xx".
  char digits[kMaxPrecision];
  int n = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp10 = std::atoi(p + 1);
  // to_chars puts the point after the first digit and the record puts it before, hence one more.
  r.Exponent = exp10 + 1;

  // Example: 1234.75 with one decimal has Exponent 4, so 5 digits are kept. The next digit is 5
  // and rounds the 7 up, which gives 1234.8.
  int keep = precision;
  if (decimals < kNoDecimalLimit && r.Exponent + decimals < keep) keep = r.Exponent + decimals;
  // A negative keep means the first digit lies more than one place below the last one wanted, so
  // it cannot round up. keep == 0 still can: 0.06 with one decimal becomes 0.1.
  if (keep < 0) {
    r.Negative = false;  // everything rounds away: zero
    r.Exponent = 0;
    return r;
  }
  if (keep < n) {
    bool up = digits[keep] >= '5';
    n = keep;
    if (up) {
      // The carry runs left over the nines. i ends at -1 when all kept digits were nines or none
      // were kept.
      int i = n - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // 999.. became 1000..: one digit "1" one place higher.
        digits[0] = '1';
        n = 1;
        ++r.Exponent;
      }
    }
  }
  while (n > 0 && digits[n - 1] == '0') --n;
  // Reached when no digit was kept and the first one was below 5.
  if (n == 0) {
    r.Negative = false;
    r.Exponent = 0;
    return r;
  }
  std::memcpy(r.Digits, digits, static_cast<size_t>(n));
  r.Count = n;
  return r;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// minDigits pads with zeros and does not cut: exponent 5 with three digits gives "E005", or
// "E+005" with plusSign.
void AppendExponent(std::string& out, int exponent, int minDigits, bool plusSign) {
  out.push_back('E');
  if (exponent < 0)
    out.push_back('-');
  else if (plusSign)
    out.push_back('+');
  std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(e.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - e.size(), '0');
  out += e;
}

std::string FormatGeneral(double value, int precision, int expDigits) {
  TFloatRec r = FloatToDecimal(value, precision, kNoDecimalLimit);
  if (r.Count == 0) return "0";
  std::string out;
  if (r.Negative) out.push_back('-');
  const char sep = DecimalSeparator();
  // Plain notation holds for exponents from -3 to precision: 0.0001 (Exponent -3) is written out,
  // while 0.00001 becomes "1E-5".
  if (r.Exponent > precision || r.Exponent < -3) {
    out.push_back(r.Digits[0]);
    if (r.Count > 1) {
      out.push_back(sep);
      out.append(r.Digits + 1, static_cast<size_t>(r.Count - 1));
    }
    AppendExponent(out, r.Exponent - 1, expDigits, false);
    return out;
  }
  if (r.Exponent <= 0) {
    out.push_back('0');
    out.push_back(sep);
    out.append(static_cast<size_t>(-r.Exponent), '0');
    out.append(r.Digits, static_cast<size_t>(r.Count));
    return out;
  }
  // Digit supplies the zeros of a whole number whose trailing zeros were stripped: 1200 is stored
  // as "12" with Exponent 4.
  for (int i = 0; i < r.Exponent; ++i) out.push_back(r.Digit(i));
  if (r.Count > r.Exponent) {
    out.push_back(sep);
    out.append(r.Digits + r.Exponent, static_cast<size_t>(r.Count - r.Exponent));
  }
  return out;
}

// Writes precision digits even where they are zeros: 1500 with precision 4 and two exponent digits
// gives "1.500E+03".
std::string FormatExponent(double value, int precision, int expDigits) {
  TFloatRec r = FloatToDecimal(value, precision, kNoDecimalLimit);
  std::string out;
  if (r.Negative) out.push_back('-');
  out.push_back(r.Digit(0));
  if (precision > 1) {
    out.push_back(DecimalSeparator());
    for (int i = 1; i < precision; ++i) out.push_back(r.Digit(i));
  }
  AppendExponent(out, r.Count == 0 ? 0 : r.Exponent - 1, expDigits, true);
  return out;
}

// Fixed notation with Decimals digits after the point, optionally grouped.
// Returns false when the value has more integer digits than Precision (the
// caller then uses the general format).
bool FormatFixedBody(double value, int precision, int decimals, bool grouped, std::string& body, bool& negative) {
  TFloatRec r = FloatToDecimal(value, precision, decimals);
  // Tested after rounding, which can add a digit: 999.5 with precision 3 and no decimals becomes
  // 1000 and no longer fits.
  if (r.Exponent > precision) return false;
  negative = r.Negative;
  std::string intPart;
  if (r.Exponent <= 0) {
    intPart = "0";
  } else {
    for (int i = 0; i < r.Exponent; ++i) intPart.push_back(r.Digit(i));
  }
  const char thousand = ThousandSeparator();
  body.clear();
  // A thousand separator of '\0' turns grouping off.
  if (grouped && thousand != '\0') {
    const size_t len = intPart.size();
    for (size_t i = 0; i < len; ++i) {
      // A separator goes in where the digits still to come are a multiple of three: 1234567 gets
      // one before the 2 and one before the 5.
      if (i > 0 && (len - i) % 3 == 0) body.push_back(thousand);
      body.push_back(intPart[i]);
    }
  } else {
    body = intPart;
  }
  if (decimals > 0) {
    body.push_back(DecimalSeparator());
    // The index may be negative for small values and then reads '0': 0.05 with two decimals has
    // Exponent -1 and takes digits -1 and 0, giving "05".
    for (int k = 0; k < decimals; ++k) body.push_back(r.Digit(r.Exponent + k));
  }
  return true;
}

std::string SpecialFloat(double value) {
  // NaN has to be tested first: its comparison with 0 is false and would give "INF".
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

constexpr const char* kCurrencyString = "$";

}  // namespace

// Digits means the least number of exponent digits for ffExponent and ffGeneral, and the decimals
// after the point for the fixed forms. Both arguments are clamped, so out-of-range values do not
// fail. Values that are not finite leave first, because FloatToDecimal expects digits.
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  if (!std::isfinite(Value)) return SpecialFloat(Value);
  Precision = Clamp(Precision, 1, kMaxPrecision);
  switch (Format) {
    case ffExponent: return FormatExponent(Value, Precision, Clamp(Digits, 0, 4));
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      std::string body;
      bool negative = false;
      // A number with too many integer digits changes notation instead of losing digits: 1E20 with
      // precision 18 comes out as "1E20".
      if (!FormatFixedBody(Value, Precision, Clamp(Digits, 0, kMaxPrecision), Format != ffFixed, body, negative))
        return FormatGeneral(Value, Precision, 0);
      // Built by appending only: g++ 12 at -O3 warns falsely (-Wrestrict) on
      // inserting in front of a string.
      std::string out;
      // The sign is that of the rounded value, so -0.001 with two decimals prints "0.00". Negative
      // currency is put in parentheses, as in "($1,234.50)".
      if (negative) out.push_back(Format == ffCurrency ? '(' : '-');
      if (Format == ffCurrency) out += kCurrencyString;
      out += body;
      if (negative && Format == ffCurrency) out.push_back(')');
      return out;
    }
    case ffGeneral:
    default: return FormatGeneral(Value, Precision, Clamp(Digits, 0, 4));
  }
}

// Fifteen digits hide the noise of binary fractions: 0.1 + 0.2 prints as "0.3". The text may
// therefore read back as a slightly different double.
std::string FloatToStr(double Value) { return FloatToStrF(Value, ffGeneral, 15, 0); }

// --- Text to float -------------------------------------------------------------

namespace {

locale_t CLocale() {
  // Created once, on the first call, and kept for the life of the process. It makes strtod_l
  // expect '.' whatever locale the program has set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Control characters count as blanks too. Without the cast, UTF-8 bytes from 0x80 up would be
// negative where char is signed and would be trimmed away.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The result points into the caller's text and is valid just as long as that text is.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Checks the grammar itself, because strtod also takes hexadecimal, "inf" and "nan". With ',' as
// separator, " 1,5e3 " becomes "1.5e3" and gives 1500. Value is left untouched when the answer is
// false.
bool TryStrToFloat(std::string_view S, double& Value) {
  std::string_view s = TrimView(S);
  const char sep = DecimalSeparator();
  std::string canon;  // the number in C notation for strtod
  canon.reserve(s.size() + 2);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) canon.push_back(s[i++]);
  size_t mantissaDigits = 0;
  while (i < s.size() && IsDigit(s[i])) canon.push_back(s[i++]), ++mantissaDigits;
  if (i < s.size() && s[i] == sep) {
    ++i;
    canon.push_back('.');
    while (i < s.size() && IsDigit(s[i])) canon.push_back(s[i++]), ++mantissaDigits;
  }
  // One digit on either side of the separator is enough: "5." and ".5" pass, while "." and "-"
  // fail.
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    canon.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) canon.push_back(s[i++]);
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) canon.push_back(s[i++]), ++expDigits;
    if (expDigits == 0) return false;
  }
  // Anything left over fails the whole text, so grouped numbers such as "1,234.5" are refused when
  // '.' is the separator.
  if (i != s.size()) return false;
  errno = 0;
  double v = strtod_l(canon.c_str(), nullptr, CLocale());
  // Underflow is not an error: a text too small for a double gives 0 or a denormal value.
  if (!std::isfinite(v)) return false;  // overflow
  Value = v;
  return true;
}

double StrToFloat(std::string_view S) {
  double v = 0;
  if (!TryStrToFloat(S, v)) throw EConvertError(Format(msg::InvalidFloat, {S}));
  return v;
}

double StrToFloatDef(std::string_view S, double Default) {
  double v;
  return TryStrToFloat(S, v) ? v : Default;
}

// --- Integers ----------------------------------------------------------------

namespace {

template <typename T>
std::string ToDec(T v) {
  // A 64-bit integer takes at most 20 characters with its sign, so to_chars cannot run out of
  // room. It writes no terminator, hence the range constructor.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Collects the digits lowest first and then writes them in reverse. digits is a minimum: 255 with
// 4 gives "00FF", and a negative count adds nothing. The do loop makes 0 come out as "0".
std::string ToHex(uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v);
  std::string out;
  if (digits > n) out.append(static_cast<size_t>(digits - n), '0');
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// Parses the integer grammar of StrToInt into magnitude and sign. Hex digits
// may use the whole unsigned width (maxHex); decimal is checked by the caller.
bool ParseInteger(std::string_view s, uint64_t maxHex, bool& negative, bool& hex, uint64_t& magnitude) {
  // Spaces and tabs are skipped in front, but not behind: "12 " fails at the blank.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects an empty text, a lone sign and a prefix without digits such as "$" or "0x".
  if (i == s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (IsDigit(c))
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    const uint64_t base = hex ? 16 : 10;
    const uint64_t limit = hex ? maxHex : std::numeric_limits<uint64_t>::max();
    // Tests v * base + d against the limit before computing it, since the product itself could
    // wrap unnoticed.
    if (v > (limit - d) / base) return false;
    v = v * base + d;
  }
  magnitude = v;
  return true;
}

}  // namespace

std::string IntToStr(int Value) { return ToDec(Value); }
std::string IntToStr(long Value) { return ToDec(Value); }
std::string IntToStr(long long Value) { return ToDec(Value); }
std::string IntToStr(unsigned Value) { return ToDec(Value); }
std::string IntToStr(unsigned long Value) { return ToDec(Value); }
std::string IntToStr(unsigned long long Value) { return ToDec(Value); }

// Going through uint32_t keeps the width of the argument: -1 gives FFFFFFFF and not sixteen F
// digits.
std::string IntToHex(int Value, int Digits) { return ToHex(static_cast<uint32_t>(Value), Digits); }
std::string IntToHex(unsigned Value, int Digits) { return ToHex(Value, Digits); }
std::string IntToHex(long Value, int Digits) { return ToHex(static_cast<uint64_t>(Value), Digits); }
std::string IntToHex(long long Value, int Digits) { return ToHex(static_cast<uint64_t>(Value), Digits); }
std::string IntToHex(unsigned long Value, int Digits) { return ToHex(Value, Digits); }
std::string IntToHex(unsigned long long Value, int Digits) { return ToHex(Value, Digits); }

bool TryStrToInt64(std::string_view S, int64_t& Value) {
  bool negative, hex;
  uint64_t m;
  if (!ParseInteger(S, std::numeric_limits<uint64_t>::max(), negative, hex, m)) return false;
  if (!hex) {
    // The negative side reaches one further, so "-9223372036854775808" is accepted while the same
    // digits without the sign are not.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    if (m > limit) return false;
  }
  // Two's complement: hexadecimal may fill all 64 bits, so the cast wraps.
  Value = negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
  return true;
}

// Hexadecimal is a bit pattern and decimal a value: "$FFFFFFFF" gives -1, whereas "4294967295" is
// out of range and gives false.
bool TryStrToInt(std::string_view S, int32_t& Value) {
  bool negative, hex;
  uint64_t m;
  if (!ParseInteger(S, 0xFFFFFFFFu, negative, hex, m)) return false;
  if (!hex) {
    const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    if (m > limit) return false;
  }
  const uint32_t bits = static_cast<uint32_t>(m);
  // Negated as unsigned, because negating the smallest int32_t as a signed number would overflow.
  Value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

int32_t StrToInt(std::string_view S) {
  int32_t v = 0;
  if (!TryStrToInt(S, v)) throw EConvertError(Format(msg::InvalidInteger, {S}));
  return v;
}

int32_t StrToIntDef(std::string_view S, int32_t Default) {
  // v is read just when the parse succeeded, so it needs no initial value.
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

int64_t StrToInt64(std::string_view S) {
  int64_t v = 0;
  if (!TryStrToInt64(S, v)) throw EConvertError(Format(msg::InvalidInteger, {S}));
  return v;
}

int64_t StrToInt64Def(std::string_view S, int64_t Default) {
  int64_t v;
  return TryStrToInt64(S, v) ? v : Default;
}

// --- Rounding ------------------------------------------------------------------

namespace {
// The condition is written as a negated "in range" so that NaN, for which both comparisons are
// false, raises as well.
void CheckRange(double x) {
  // 2^63 is exactly representable; every double below it converts.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
    throw EInvalidArgument("Invalid floating point operation");
}
}  // namespace

// Rounds halves to the even neighbour, whatever rounding mode is set for the processor: 2.5 gives
// 2, 3.5 gives 4, and -2.5 has floor -3, which is odd, and gives -2. The increment cannot
// overflow, since doubles of that size have no fraction.
int64_t Round(double X) {
  CheckRange(X);
  const double f = std::floor(X);
  const double diff = X - f;  // exact
  auto r = static_cast<int64_t>(f);
  if (diff > 0.5 || (diff == 0.5 && (r & 1) != 0)) ++r;
  return r;
}

int64_t Trunc(double X) {
  CheckRange(X);
  // The conversion cuts towards zero, so -2.7 gives -2. Outside the checked range it would be
  // undefined.
  return static_cast<int64_t>(X);
}

// The sign of X stays: -2.75 gives -0.75.
double Frac(double X) { return X - std::trunc(X); }

// Computes in 64 bits so the product does not overflow. 7 * 1 / 2 is (7 + 1) / 2 = 4, and -7 gives
// -4. A result of -1 can be a real quotient as well as the sign of a zero Denominator or an
// overflow.
int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  int64_t product = int64_t{Number} * Numerator;  // fits: |product| <= 2^62
  int64_t den = Denominator;
  if (den < 0) {
    den = -den;
    product = -product;
  }
  // Round half away from zero.
  const int64_t q = product >= 0 ? (product + den / 2) / den : (product - den / 2) / den;
  // The accepted range is symmetrical, so a quotient of -2147483648 gives -1 too.
  if (q > 2147483647 || q < -2147483647) return -1;
  return static_cast<int32_t>(q);
}

// --- Case and comparison -------------------------------------------------------

namespace {

// Case pairs outside ASCII: every pair lies within U+00C0..U+04BF, so both
// forms take two UTF-8 bytes.
char32_t UpperOf(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // U+00F7 is the division sign, which sits among the lower-case letters and has no capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    // Latin Extended-A alternates upper/lower; the parity flips between
    // U+0139-U+0148 and U+0179-U+017E.
    const bool oddIsLower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (c == 0x178) return c;
    if (oddIsLower ? (c & 1) : !(c & 1)) return c - 1;
    return c;
  }
  // Final sigma (U+03C2) shares its capital with the ordinary one; subtracting 32 would hit an
  // unassigned code.
  if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 32;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && (c & 1)) return c - 1;
  return c;
}

// The inverse of UpperOf except for final sigma, which returns from its capital as U+03C3. A pair
// added to one function belongs in the other, with both forms of equal UTF-8 length, because
// StringReplace relies on it.
char32_t LowerOf(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    const bool oddIsLower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (oddIsLower ? !(c & 1) : (c & 1)) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && !(c & 1)) return c + 1;
  return c;
}

// Maps every character of S; broken UTF-8 bytes are kept as they are.
template <typename Map>
std::string MapUtf8(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(map(b)));
      ++pos;
      continue;
    }
    const size_t start = pos;
    char32_t c = DecodeUtf8(s, pos);
    // One byte consumed marks a broken byte, which is copied as it is. A genuine U+FFFD takes
    // three bytes and so goes through the map like other characters.
    if (c == kReplacementChar && pos == start + 1)
      out.push_back(s[start]);
    else
      AppendUtf8(out, map(c));
  }
  return out;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Comparison results are reduced to -1, 0 or 1, since string_view::compare promises just the sign.
int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

// Changes ASCII letters alone; the bytes of longer UTF-8 sequences lie outside 'a' to 'z' and pass
// through.
std::string UpperCase(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AnsiUpperCase(std::string_view S) { return MapUtf8(S, UpperOf); }
std::string AnsiLowerCase(std::string_view S) { return MapUtf8(S, LowerOf); }

int CompareStr(std::string_view S1, std::string_view S2) { return Sign(S1.compare(S2)); }

// Folds to upper case, which decides the order against the characters between the two alphabets:
// "_" (0x5F) sorts after "a", compared as 0x41. With equal beginnings the shorter text comes
// first.
int CompareText(std::string_view S1, std::string_view S2) {
  const size_t n = std::min(S1.size(), S2.size());
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(AsciiUpper(S1[i]));
    const auto b = static_cast<unsigned char>(AsciiUpper(S2[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return S1.size() == S2.size() ? 0 : (S1.size() < S2.size() ? -1 : 1);
}

int AnsiCompareText(std::string_view S1, std::string_view S2) {
  // ASCII prefix without allocating; the rest folded whole. UTF-8 byte order
  // is code point order, so comparing the folded bytes compares characters.
  size_t i = 0;
  const size_t n = std::min(S1.size(), S2.size());
  for (; i < n; ++i) {
    const auto a = static_cast<unsigned char>(S1[i]);
    const auto b = static_cast<unsigned char>(S2[i]);
    // Up to here both texts were ASCII, so i is at the start of a character in each and the
    // remainders can be folded separately.
    if (a >= 0x80 || b >= 0x80) break;
    const auto ua = static_cast<unsigned char>(AsciiUpper(static_cast<char>(a)));
    const auto ub = static_cast<unsigned char>(AsciiUpper(static_cast<char>(b)));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (i == n) return S1.size() == S2.size() ? 0 : (S1.size() < S2.size() ? -1 : 1);
  return CompareStr(AnsiUpperCase(S1.substr(i)), AnsiUpperCase(S2.substr(i)));
}

// ASCII folding keeps the length, so texts of different sizes are told apart without looking at
// their bytes.
bool SameText(std::string_view S1, std::string_view S2) { return S1.size() == S2.size() && CompareText(S1, S2) == 0; }

// --- Trimming, positions, replacing ----------------------------------------------

std::string Trim(std::string_view S) { return std::string(TrimView(S)); }

std::string TrimLeft(std::string_view S) {
  size_t b = 0;
  while (b < S.size() && IsBlank(S[b])) ++b;
  return std::string(S.substr(b));
}

std::string TrimRight(std::string_view S) {
  size_t e = S.size();
  while (e > 0 && IsBlank(S[e - 1])) --e;
  return std::string(S.substr(0, e));
}

// Positions count bytes from 1, which leaves 0 free for "not found"; an empty Substr also gives 0.
int64_t Pos(std::string_view Substr, std::string_view S) {
  if (Substr.empty()) return 0;
  const size_t p = S.find(Substr);
  return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

// Index and Count are in bytes, from 1. An Index below 1 is moved to 1 without shortening Count.
// Comparing Count with what is left avoids adding the two, which could overflow: ("abcdef", 3,
// 100) has 4 bytes left and gives "cdef".
std::string Copy(std::string_view S, int64_t Index, int64_t Count) {
  if (Index < 1) Index = 1;
  const auto len = static_cast<int64_t>(S.size());
  if (Count <= 0 || Index > len) return std::string();
  const int64_t avail = len - (Index - 1);
  if (Count > avail) Count = avail;
  return std::string(S.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(Count)));
}

std::string StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                          TReplaceFlags Flags) {
  // An empty pattern would be found at the same place again and again, and the loop would not end.
  if (OldPattern.empty()) return std::string(S);
  // Folding keeps every byte in place, so positions found in the folded copy
  // hold in the original.
  std::string foldedS, foldedOld;
  std::string_view searchIn = S, pattern = OldPattern;
  if (Flags.Contains(rfIgnoreCase)) {
    foldedS = AnsiUpperCase(S);
    foldedOld = AnsiUpperCase(OldPattern);
    searchIn = foldedS;
    pattern = foldedOld;
  }
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t p = searchIn.find(pattern, from);
    if (p == std::string_view::npos) break;
    out.append(S.substr(from, p - from));
    out.append(NewPattern);
    // Continues behind the match in the source, so inserted text is not searched again: "aaa" with
    // "aa" replaced by "a" gives "aa".
    from = p + pattern.size();
    if (!Flags.Contains(rfReplaceAll)) break;
  }
  out.append(S.substr(from));
  return out;
}

// A quote inside the text is doubled: it's becomes 'it''s' with the single quote.
std::string AnsiQuotedStr(std::string_view S, char Quote) {
  std::string out;
  out.reserve(S.size() + 2);
  out.push_back(Quote);
  for (char c : S) {
    out.push_back(c);
    if (c == Quote) out.push_back(Quote);
  }
  out.push_back(Quote);
  return out;
}

std::string QuotedStr(std::string_view S) { return AnsiQuotedStr(S, '\''); }

std::string BoolToStr(bool B, bool UseBoolStrs) {
  if (UseBoolStrs) return B ? "True" : "False";
  return B ? "-1" : "0";
}

// --- Format ------------------------------------------------------------------------

namespace {

// Bounds widths, precisions and argument indexes, which limits padding and keeps the digit loop in
// ReadNumber far from overflow.
constexpr int kMaxFormatWidth = 1 << 20;

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which is one per
// character in well-formed text.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first Count characters of S (whole UTF-8 sequences).
std::string_view FirstChars(std::string_view s, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the last one wanted, so a sequence is not
      // cut in half.
      if (n == count) return s.substr(0, i);
      ++n;
    }
  }
  return s;
}

// Walks the format once, with fPos as the reading place and fArgIndex as the next argument. It
// holds views of the caller's format and argument list and so must not outlive the call; Format
// creates and runs it in one expression.
class FormatParser {
 public:
  FormatParser(std::string_view fmt, std::initializer_list<TVarRec> args) : fFmt(fmt), fArgs(args) {}

  std::string Run() {
    std::string out;
    out.reserve(fFmt.size() + 16);
    while (fPos < fFmt.size()) {
      const size_t pct = fFmt.find('%', fPos);
      if (pct == std::string_view::npos) {
        out.append(fFmt.substr(fPos));
        break;
      }
      out.append(fFmt.substr(fPos, pct - fPos));
      fPos = pct + 1;
      // A lone '%' at the end of the format is an error, not literal text.
      if (fPos >= fFmt.size()) Invalid();
      if (fFmt[fPos] == '%') {
        out.push_back('%');
        ++fPos;
        continue;
      }
      Spec(out);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + std::string(fFmt) + "' invalid or incompatible with argument");
  }
  const TVarRec& NextArg() {
    if (fArgIndex >= fArgs.size()) throw EConvertError("No argument for format '" + std::string(fFmt) + "'");
    return fArgs.begin()[fArgIndex++];
  }
  // Gives '\0' at the end, so the callers can test for a character without checking the length
  // first.
  char Peek() const { return fPos < fFmt.size() ? fFmt[fPos] : '\0'; }

  // A number or "*"; false when neither is there.
  bool ReadNumber(int64_t& v) {
    // "*" uses up an argument ahead of the value itself: "%*d" with 5 and 42 gives "   42".
    if (Peek() == '*') {
      ++fPos;
      const TVarRec& a = NextArg();
      if (a.VType() != TVarRec::vtInteger && a.VType() != TVarRec::vtInt64) Invalid();
      v = a.AsInt64();
      if (v > kMaxFormatWidth || v < -kMaxFormatWidth) Invalid();
      return true;
    }
    if (!IsDigit(Peek())) return false;
    v = 0;
    while (IsDigit(Peek())) {
      v = v * 10 + (fFmt[fPos++] - '0');
      if (v > kMaxFormatWidth) Invalid();
    }
    return true;
  }

  // Reads "%[index:][-][width][.precision]type", starting behind the '%' and stopping behind the
  // type letter. Example: "%1:-8s" takes argument 1 and pads it on the right to 8 characters.
  void Spec(std::string& out) {
    bool left = false;
    int64_t width = -1, prec = -1, v = 0;
    bool have = false;
    if (Peek() != '-') {
      // A leading number may be an index or a width; the ':' after it decides. In "%5d" there is
      // none, so 5 is kept as the width.
      have = ReadNumber(v);
      if (have && Peek() == ':') {
        ++fPos;
        if (v < 0) Invalid();
        // The index also moves the place for later specifiers: "%1:s %s" takes arguments 1 and 2,
        // counted from 0.
        fArgIndex = static_cast<size_t>(v);
        have = false;
      }
    }
    if (!have) {
      if (Peek() == '-') {
        left = true;
        ++fPos;
      }
      have = ReadNumber(v);
    }
    if (have) {
      // A negative width can come from "*" alone, and means left alignment.
      if (v < 0) {
        left = true;
        v = -v;
      }
      width = v;
    }
    if (Peek() == '.') {
      ++fPos;
      // A point without a number means precision 0; a negative one from "*" counts as not given.
      if (!ReadNumber(prec)) prec = 0;
      if (prec < 0) prec = -1;
    }
    if (fPos >= fFmt.size()) Invalid();
    const char type = AsciiLower(fFmt[fPos++]);
    const TVarRec& a = NextArg();
    std::string text = Convert(type, a, prec);
    // Width is measured in characters, so text with accents lines up although it has more bytes.
    const size_t chars = CharCount(text);
    if (width > 0 && chars < static_cast<size_t>(width)) {
      const size_t pad = static_cast<size_t>(width) - chars;
      if (left)
        text.append(pad, ' ');
      else
        text.insert(0, pad, ' ');
    }
    out += text;
  }

  // The argument's type has to fit the letter and is not converted: "%f" with an integer raises,
  // as does "%d" with a float. A prec of -1 means none was given.
  std::string Convert(char type, const TVarRec& a, int64_t prec) {
    const auto t = a.VType();
    const bool isInt = t == TVarRec::vtInteger || t == TVarRec::vtInt64 || t == TVarRec::vtUInt64;
    switch (type) {
      case 'd':
      case 'u': {
        if (!isInt) Invalid();
        bool negative = false;
        uint64_t m;
        if (t == TVarRec::vtUInt64) {
          m = a.AsUInt64();
        } else if (type == 'u') {
          // Unsigned view of the argument's own width.
          m = t == TVarRec::vtInteger ? static_cast<uint32_t>(a.AsInt64()) : static_cast<uint64_t>(a.AsInt64());
        } else {
          const int64_t s = a.AsInt64();
          negative = s < 0;
          // Negated as unsigned, so that the smallest int64_t gets its right magnitude.
          m = negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
        }
        std::string digits = ToDec(m);
        // Precision is the least number of digits and leaves the sign out: "%.4d" of -7 gives
        // "-0007".
        if (prec > static_cast<int64_t>(digits.size()))
          digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
        if (!negative) return digits;
        std::string out(1, '-');
        return out += digits;
      }
      case 'x': {
        if (!isInt) Invalid();
        // As with 'u', a 32-bit argument is read in its own width, so -1 gives FFFFFFFF.
        uint64_t m = t == TVarRec::vtUInt64    ? a.AsUInt64()
                     : t == TVarRec::vtInteger ? static_cast<uint32_t>(a.AsInt64())
                                               : static_cast<uint64_t>(a.AsInt64());
        return ToHex(m, static_cast<int>(prec));
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (t != TVarRec::vtExtended) Invalid();
        const double x = a.AsExtended();
        // Capped before the cast; a missing precision is replaced by the defaults below, so "%f"
        // of 2.5 gives "2.50".
        const int p = static_cast<int>(std::min<int64_t>(prec, kMaxPrecision));
        switch (type) {
          case 'e': return FloatToStrF(x, ffExponent, prec < 0 ? 15 : p, 3);
          case 'g': return FloatToStrF(x, ffGeneral, prec < 0 ? 15 : p, 0);
          case 'f': return FloatToStrF(x, ffFixed, kMaxPrecision, prec < 0 ? 2 : p);
          case 'n': return FloatToStrF(x, ffNumber, kMaxPrecision, prec < 0 ? 2 : p);
          default: return FloatToStrF(x, ffCurrency, kMaxPrecision, prec < 0 ? 2 : p);
        }
      }
      case 'p':
        if (t != TVarRec::vtPointer) Invalid();
        return ToHex(reinterpret_cast<uintptr_t>(a.AsPointer()), static_cast<int>(sizeof(void*) * 2));
      case 's': {
        if (t != TVarRec::vtString && t != TVarRec::vtChar) Invalid();
        std::string_view s = a.AsString();
        if (prec >= 0) s = FirstChars(s, static_cast<size_t>(prec));
        return std::string(s);
      }
      default: Invalid();
    }
  }

  std::string_view fFmt;
  std::initializer_list<TVarRec> fArgs;
  size_t fPos = 0;
  size_t fArgIndex = 0;
};

}  // namespace

std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args) { return FormatParser(Fmt, Args).Run(); }

// --- Random ----------------------------------------------------------------------

namespace {
std::mutex gRandomLock;
// Guarded by gRandomLock. Starting from a fixed seed, a program that sets none gets the same
// sequence in every run.
uint32_t gRandSeed = 0;

// The caller must hold gRandomLock, which cannot be taken twice by one thread. The product wraps
// modulo 2^32 by design of unsigned arithmetic.
uint32_t NextSeed() {
  // The classic 32-bit linear congruential generator.
  gRandSeed = gRandSeed * 134775813u + 1u;
  return gRandSeed;
}
}  // namespace

double Random() {
  std::lock_guard<std::mutex> lock(gRandomLock);
  // Dividing by 2^32 gives values from 0 up to, but not including, 1.
  return NextSeed() * (1.0 / 4294967296.0);
}

int32_t Random(int32_t Range) {
  std::lock_guard<std::mutex> lock(gRandomLock);
  const uint32_t s = NextSeed();
  // Checked after the step, so a call with an empty range still moves the sequence on by one.
  if (Range <= 0) return 0;
  // Scales through the upper half of the 64-bit product: a seed of 2^31 with Range 10 gives 5.
  // This draws on the high bits, as the low bits of such a generator repeat after short periods.
  return static_cast<int32_t>((uint64_t{s} * static_cast<uint32_t>(Range)) >> 32);
}

void Randomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  std::lock_guard<std::mutex> lock(gRandomLock);
  // Mixes both halves of the clock value into the 32 bits of the seed.
  gRandSeed = static_cast<uint32_t>(now) ^ static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32);
}

uint32_t RandSeed() {
  std::lock_guard<std::mutex> lock(gRandomLock);
  return gRandSeed;
}

// Setting a value read earlier with RandSeed replays the sequence from that point, provided no
// other thread draws numbers in between.
void SetRandSeed(uint32_t Seed) {
  std::lock_guard<std::mutex> lock(gRandomLock);
  gRandSeed = Seed;
}

}  // namespace plat
