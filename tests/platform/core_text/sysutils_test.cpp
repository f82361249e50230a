/*
 * Checks the text, number and random helpers of the platform layer against tables of inputs and
 * exact expected results. Each row calls the function under test, and one loop compares the rows,
 * so a new case normally needs just a new row. The decimal and thousand separators are
 * process-wide state read by formatting and parsing, so the tests that depend on them share a
 * fixture that puts them back. Error paths are compared by message text through a small helper, or
 * by exception type. The random tests share one seed, so their steps must run in the order
 * written.
 */
#include "platform/core/sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

using namespace plat;

namespace {

// Restores the process-wide separators whatever a test did to them.
class SeparatorGuard : public ::testing::Test {
 protected:
  // GoogleTest runs this after each test of the fixture, also when an assertion has failed. The
  // expected texts are written for point and comma, so a separator left behind by
  // UsesProcessWideSeparators or StrToFloatWithPointAndComma would break later tests in the same
  // process.
  void TearDown() override {
    SetDecimalSeparator('.');
    SetThousandSeparator(',');
  }
};

// Turns a throwing call into a comparable string. Only EConvertError is caught; another exception
// type passes through and fails the test.
std::string ConvertMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  // A visible marker instead of an empty string, so a failed comparison shows that nothing was
  // thrown.
  return "<no exception>";
}

}  // namespace

using FormatTest = SeparatorGuard;

// Covers each conversion letter with width, precision, argument index and argument type. An
// explicit index also moves the running one: in "%1:s %s %0:s" with a, b, c the plain %s follows
// index 1 and takes c, giving "b c a".
TEST_F(FormatTest, Table) {
  char buffer[] = "xy";  // a non-const char* is text, not a pointer
  struct Case {
    std::string got, want;
  };
  // The argument's C++ type matters: -1 as int prints eight hex digits, as int64_t sixteen. For %d
  // the precision is a minimum digit count (-42 with .5 gives -00042), for %s a maximum length,
  // and for %e the number of significant digits (1234.5 with .3 gives 1.23E+003). A '*' takes its
  // number from the argument before the value, so {4, 7} means width 4, value 7.
  const std::vector<Case> cases = {
      {Format("%d", {42}), "42"},
      {Format("[%5d]", {42}), "[   42]"},
      {Format("[%-5d]", {42}), "[42   ]"},
      {Format("%.5d", {-42}), "-00042"},
      {Format("%d", {int64_t{-9223372036854775807LL - 1}}), "-9223372036854775808"},
      {Format("%d", {uint64_t{18446744073709551615ULL}}), "18446744073709551615"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%x", {255}), "FF"},
      {Format("%.4x", {255}), "00FF"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("%x", {int64_t{-1}}), "FFFFFFFFFFFFFFFF"},
      {Format("%D|%X", {3, 10}), "3|A"},
      {Format("%s and %s", {"abc", std::string("def")}), "abc and def"},
      {Format("%.2s", {"abc"}), "ab"},
      {Format("[%3s]", {"é"}), "[  é]"},  // width counts characters
      {Format("%.1s", {"éa"}), "é"},      // precision never cuts a character
      {Format("%s", {'x'}), "x"},
      {Format("[%*d]", {4, 7}), "[   7]"},
      {Format("[%-*d]", {4, 7}), "[7   ]"},
      {Format("%.*f", {1, 2.25}), "2.3"},  // halfway digits round away from zero
      {Format("%1:s %0:s", {"a", "b"}), "b a"},
      {Format("%1:s %s %0:s", {"a", "b", "c"}), "b c a"},
      {Format("%f", {1.0}), "1.00"},
      {Format("%.0f", {0.5}), "1"},
      {Format("%.0f", {2.5}), "3"},
      {Format("[%8.3f]", {-3.14159}), "[  -3.142]"},
      {Format("%e", {1.0}), "1.00000000000000E+000"},
      {Format("%.3e", {1234.5}), "1.23E+003"},
      {Format("%.3e", {-0.000123}), "-1.23E-004"},
      {Format("%g", {2.5}), "2.5"},
      {Format("%g", {1e20}), "1E20"},
      {Format("%n", {1234567.891}), "1,234,567.89"},
      {Format("%.0n", {1234567.0}), "1,234,567"},
      {Format("%.0n", {-999.0}), "-999"},
      {Format("%m", {1234.5}), "$1,234.50"},
      {Format("%m", {-1234.5}), "($1,234.50)"},
      {Format("%p", {reinterpret_cast<void*>(0x1234)}), "0000000000001234"},
      {Format("100%%", {}), "100%"},
      {Format("%f|%f", {std::nan(""), -HUGE_VAL}), "NAN|-INF"},
      {Format("%d", {ffNumber}), "3"},
      {Format("no args", {}), "no args"},
      {Format("%s|%u|%d", {buffer, size_t{5}, uint8_t{200}}), "xy|5|200"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A missing argument and an unsuitable one give different messages, and both quote the whole
// format string, not just the failing part.
TEST_F(FormatTest, ErrorsNameTheFormat) {
  EXPECT_EQ(ConvertMessage([] { Format("%d", {}); }), "No argument for format '%d'");
  EXPECT_EQ(ConvertMessage([] { Format("%d %d", {1}); }), "No argument for format '%d %d'");
  const std::string invalid = "Format '%d' invalid or incompatible with argument";
  EXPECT_EQ(ConvertMessage([] { Format("%d", {1.5}); }), invalid);
  // Each format gets the integer 5. The first four want another kind of argument; the last three
  // end before a conversion letter.
  for (const char* bad : {"%s", "%f", "%p", "%c", "abc%", "%5", "%-"}) {
    // EXPECT_THROW does not print the loop value, so the trace tells which format failed.
    SCOPED_TRACE(bad);
    EXPECT_THROW(Format(bad, {5}), EConvertError);
  }
  // A width taken from the arguments must be an integer, and it is held to the same limit as a
  // width written in the format.
  EXPECT_THROW(Format("%*d", {"x", 5}), EConvertError);
  EXPECT_THROW(Format("%99999999d", {5}), EConvertError);  // absurd width refused
  EXPECT_THROW(Format("%*d", {100000000, 5}), EConvertError);
}

TEST_F(FormatTest, UsesProcessWideSeparators) {
  SetDecimalSeparator(',');
  SetThousandSeparator('.');
  EXPECT_EQ(Format("%.2f|%n", {2.5, 1234.5}), "2,50|1.234,50");
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  // A zero character switches grouping off; it must not end up inside the text.
  SetThousandSeparator('\0');
  EXPECT_EQ(Format("%.0n", {1234567.0}), "1234567");
}

using FloatTextTest = SeparatorGuard;

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
// prints as 0.3. The rows also pin where exponent form starts: 0.0001 and 123456789012345 stay
// plain, while 0.00001 and 1e15 do not. Negative zero loses its sign.
TEST_F(FloatTextTest, FloatToStrGeneralFifteenDigits) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {
      {2.5, "2.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {100.0, "100"},
      {-1234.5, "-1234.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1e20, "1E20"},
      {1.5e-10, "1.5E-10"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounding to 15 digits carries into a new digit
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {HUGE_VAL, "INF"},
      {-HUGE_VAL, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.want) << c.v;
}

// The meaning of digits depends on the format: decimals for fixed, number and currency, but the
// minimum count of exponent digits for exponent and general. So 1234.5 with ffExponent, 4, 2
// rounds to four significant digits and pads the exponent to two, giving 1.235E+03. A value that
// rounds to zero drops its minus sign, as -0.001 does.
TEST_F(FloatTextTest, FloatToStrFTable) {
  struct Case {
    double v;
    TFloatFormat f;
    int precision, digits;
    const char* want;
  };
  const Case cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {1234.5678, ffFixed, 4, 2, "1235.00"},  // significant digits first, then decimals
      {0.125, ffFixed, 15, 2, "0.13"},        // an exact half rounds away from zero
      {1.005, ffFixed, 15, 2, "1.00"},        // 1.005 is stored just below the half
      {99.999, ffFixed, 15, 2, "100.00"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {1e20, ffFixed, 15, 2, "1E20"},  // too many integer digits: general
      {1234.5678, ffNumber, 15, 2, "1,234.57"},
      {-1234567.5, ffNumber, 15, 0, "-1,234,568"},
      {123.0, ffNumber, 15, 1, "123.0"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {0.000123, ffExponent, 3, 0, "1.23E-4"},
      {0.0, ffExponent, 3, 2, "0.00E+00"},
      {1234.5, ffGeneral, 3, 0, "1.23E3"},
      {1234.5, ffGeneral, 15, 0, "1234.5"},
      {1e-10, ffGeneral, 15, 3, "1E-010"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-5.0, ffCurrency, 15, 2, "($5.00)"},
      {2.5, ffFixed, 40, 40, "2.500000000000000000"},  // clamped to 18
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.f, c.precision, c.digits), c.want) << c.v << " format " << int(c.f);
}

// Blanks around the number are accepted, blanks inside it are not. The range ends differ: 1e-400
// underflows to 0, but 1e999 is refused rather than turned into infinity.
TEST_F(FloatTextTest, StrToFloatWithPointAndComma) {
  struct Case {
    const char* text;
    double want;
  };
  const Case good[] = {{"1.5", 1.5},  {" 1.5 ", 1.5}, {"-2", -2},        {"+3.", 3},      {".5", 0.5},
                       {"1e3", 1000}, {"1E-2", 0.01}, {"-1.5e+2", -150}, {"1e-400", 0.0}, {"007", 7}};
  for (const auto& c : good) EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.want) << c.text;
  for (const char* bad : {"", " ", "abc", "1.2.3", "1e", "1,5", "1 000", "--1", "1e999", "nan", "inf", "0x10", "."}) {
    // A value no bad text could produce, which shows that a failed TryStrToFloat leaves its output
    // untouched.
    double v = 7;
    EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
    EXPECT_EQ(v, 7);
    EXPECT_EQ(StrToFloatDef(bad, -1), -1) << bad;
  }
  EXPECT_EQ(ConvertMessage([] { StrToFloat("abc"); }), "'abc' is not a valid floating point value");

  // From here the comma is the decimal separator. The fixture's TearDown puts the point back.
  SetDecimalSeparator(',');
  EXPECT_DOUBLE_EQ(StrToFloat("3,5"), 3.5);
  EXPECT_DOUBLE_EQ(StrToFloat("-0,25e1"), -2.5);
  EXPECT_EQ(StrToFloatDef("3.5", -1), -1);  // the point is not the separator now
  // Parsing and printing must agree on the separator, so the text survives the round trip.
  EXPECT_EQ(FloatToStr(StrToFloat("3,5")), "3,5");
}

// Decimal text must fit the signed range, while hexadecimal may fill the whole word and wrap:
// $ffffffff is -1, but the 33-bit $100000000 is refused. Leading blanks are skipped, yet a
// trailing one makes the text invalid, as in "4 ".
TEST(IntegerText, StrToIntTable) {
  struct Case {
    const char* text;
    int32_t want;
  };
  const Case good[] = {{"42", 42},
                       {"  -7", -7},
                       {"+5", 5},
                       {"$FF", 255},
                       {"0x10", 16},
                       {"$ffffffff", -1},  // hexadecimal may use all 32 bits
                       {"-$10", -16},
                       {"2147483647", 2147483647},
                       {"-2147483648", -2147483647 - 1}};
  for (const auto& c : good) EXPECT_EQ(StrToInt(c.text), c.want) << c.text;
  for (const char* bad : {"2147483648", "-2147483649", "", "12a", "4 ", "$", "0x", "-", "1.0", "$100000000"})
    EXPECT_EQ(StrToIntDef(bad, 99), 99) << bad;
  EXPECT_EQ(ConvertMessage([] { StrToInt("12a"); }), "'12a' is not a valid integer value");

  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 1), 1);
  // This one exceeds even the unsigned 64-bit range, while the case above is just one past
  // INT64_MAX. An overflow check has to catch both.
  EXPECT_EQ(StrToInt64Def("99999999999999999999", 1), 1);
  EXPECT_THROW(StrToInt64("x"), EConvertError);
}

// Covers the integer widths separately, because the result depends on the argument type.
TEST(IntegerText, IntToStrAndHex) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  // Above INT32_MAX, so a detour through a signed 32-bit value would print -294967296.
  EXPECT_EQ(IntToStr(4000000000u), "4000000000");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum: longer values are never cut, and a negative number shows the
  // full width of its type.
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 0), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint32_t{0xABCDEF01u}, 8), "ABCDEF01");
}

// Round sends exact halves to the even neighbour, so 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
// This differs from Format, where "%.0f" of 2.5 gives 3. The row 0.49999999999999994 catches an
// implementation that adds 0.5 and truncates: that sum rounds up to 1.0 and would return 1.
TEST(Rounding, RoundHalfToEvenTruncFrac) {
  struct Case {
    double x;
    int64_t round, trunc;
  };
  const Case cases[] = {
      {0.5, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},
      {3.5, 4, 3},
      {-0.5, 0, 0},
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {2.6, 3, 2},
      {-2.6, -3, -2},
      {0.49999999999999994, 0, 0},
      {1e15 + 0.5, 1000000000000000, 1000000000000000},
      {-7.0, -7, -7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.round) << c.x;
    EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
  }
  // The fraction keeps the sign of its input, so Trunc and Frac add up to the original value.
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
  EXPECT_DOUBLE_EQ(Frac(2.75), 0.75);
  // NaN, infinity and values beyond the int64_t range, which ends near 9.22e18, have no integer
  // result and must throw.
  for (double bad : {std::nan(""), HUGE_VAL, 1e19, -1e19}) {
    EXPECT_THROW(Round(bad), EInvalidArgument);
    EXPECT_THROW(Trunc(bad), EInvalidArgument);
  }
}

// The product needs 64 bits and the quotient rounds halves away from zero: 10 * 3 / 4 is 7.5 and
// gives 8, with a minus sign if the signs call for it. A zero divisor or a quotient too large for
// 32 bits returns -1, and so does a quotient of exactly INT32_MIN. A caller cannot tell these from
// a true result of -1.
TEST(Rounding, MulDivTable) {
  struct Case {
    int32_t a, b, c, want;
  };
  const Case cases[] = {
      {10, 3, 4, 8},
      {-10, 3, 4, -8},
      {10, -3, 4, -8},
      {10, 3, -4, -8},
      {-10, -3, 4, 8},
      {-10, 3, -4, 8},
      {3, 1, 2, 2},
      {-3, 1, 2, -2},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {5, 1, 0, -1},
      {65536, 65536, 1, -1},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MIN, 1, 1, -1},
      {INT32_MIN, -1, 2, 1073741824},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

// UpperCase and LowerCase touch ASCII letters only; the Ansi versions also fold accented Latin,
// Greek and Cyrillic. Characters whose other case would need a different byte length, such as the
// dotted capital I, stay as they are.
TEST(StringRoutines, CaseFolding) {
  EXPECT_EQ(UpperCase("abc é"), "ABC é");  // ASCII only
  EXPECT_EQ(LowerCase("ABC É"), "abc É");
  EXPECT_EQ(AnsiUpperCase("é ÿ ž ж ё ά ς straße"), "É Ÿ Ž Ж Ё Ά Σ STRAßE");
  EXPECT_EQ(AnsiLowerCase("ÀÉŽΣЁĞİ"), "àéžσёğİ");  // dotted I is left alone
  EXPECT_EQ(AnsiUpperCase("a\xFF"
                          "b"),
            "A\xFF"
            "B");  // broken bytes kept

  // Folding never changes a character's byte length, so positions found in a
  // folded copy hold in the original (StringReplace relies on it).
  for (char32_t c = 0; c < 0x800; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s;
    AppendUtf8(s, c);
    // ASSERT stops at the first bad character instead of printing up to two thousand failures.
    ASSERT_EQ(AnsiUpperCase(s).size(), s.size()) << uint32_t(c);
    ASSERT_EQ(AnsiLowerCase(s).size(), s.size()) << uint32_t(c);
  }
}

// CompareText folds ASCII only, so é and É differ for SameText but match for AnsiCompareText. The
// direction of folding shows in the order: '_' (0x5F) sorts after 'A' (0x41), though it would sort
// before 'a' (0x61).
TEST(StringRoutines, Comparisons) {
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(CompareText("HeLLo", "hello"), 0);
  EXPECT_GT(CompareText("_", "a"), 0);  // folds to upper case, as the platform does
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_TRUE(SameText("Straße", "STRAßE"));
  EXPECT_FALSE(SameText("é", "É"));
  EXPECT_EQ(AnsiCompareText("École", "école"), 0);
  EXPECT_LT(AnsiCompareText("Éa", "éB"), 0);
  EXPECT_LT(AnsiCompareText("z", "é"), 0);
  EXPECT_GT(CompareStr("a", "B"), 0);
}

// Positions count from 1, and 0 means not found, which is also the answer for an empty search
// text.
TEST(StringRoutines, TrimPosCopyReplaceQuote) {
  EXPECT_EQ(Trim("\t a b \n\r"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  // Control characters are trimmed like blanks.
  EXPECT_EQ(TrimRight("  a \x01"), "  a");
  // The bytes of é are above 0x7F and negative as signed char, so a plain signed comparison with
  // the blank would strip them.
  EXPECT_EQ(Trim(" é "), "é");

  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(Pos("", "hello"), 0);
  EXPECT_EQ(Pos("z", "hello"), 0);
  EXPECT_EQ(Copy("hello", 2, 3), "ell");
  // A start below 1 counts as 1, and a length past the end or below zero is clamped. With
  // INT64_MAX, adding start and length must not overflow.
  EXPECT_EQ(Copy("hello", 0, 2), "he");
  EXPECT_EQ(Copy("hello", 4, 100), "lo");
  EXPECT_EQ(Copy("hello", 6, 1), "");
  EXPECT_EQ(Copy("hello", 2, -1), "");
  EXPECT_EQ(Copy("hello", 2, INT64_MAX), "ello");

  EXPECT_EQ(StringReplace("aXbxc", "x", "-", {}), "aXb-c");
  EXPECT_EQ(StringReplace("axbxc", "x", "-", {}), "a-bxc");
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", {rfReplaceAll, rfIgnoreCase}), "a-b-c");
  EXPECT_EQ(StringReplace("ÉcoleÉ", "é", "e", {rfReplaceAll, rfIgnoreCase}), "ecolee");
  // Inserted text is not searched again; otherwise replacing a with aa would never end.
  EXPECT_EQ(StringReplace("aaa", "a", "aa", {rfReplaceAll}), "aaaaaa");
  EXPECT_EQ(StringReplace("abc", "", "x", {rfReplaceAll}), "abc");

  EXPECT_EQ(QuotedStr("O'Hara"), "'O''Hara'");
  EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(false, true), "False");
}

// Reseeding with the same number must replay the same sequence. This part runs before the threads
// start, since draws by other threads could disturb a shared sequence.
TEST(RandomNumbers, SeededSequenceRangesAndThreads) {
  SetRandSeed(42);
  std::vector<int32_t> first;
  for (int i = 0; i < 5; ++i) first.push_back(Random(1000));
  SetRandSeed(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Random(1000), first[static_cast<size_t>(i)]);

  // An empty or negative range yields 0 rather than a division by zero or an error.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  std::vector<std::thread> threads;
  // Each thread writes only its own counter and the sums are read after the joins, so the counters
  // need no lock.
  std::vector<int> outOfRange(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &outOfRange] {
      for (int i = 0; i < 2000; ++i) {
        const int32_t r = Random(7);
        const double d = Random();
        if (r < 0 || r >= 7 || d < 0 || d >= 1) ++outOfRange[static_cast<size_t>(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int n : outOfRange) EXPECT_EQ(n, 0);
  Randomize();
}
