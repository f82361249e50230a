/*
 * Checks conversions between text and numbers, fractions, colours and GUIDs, plus small string
 * helpers and a callback-driven quicksort. The decimal separator is process-wide state, so tests
 * change it only through DecimalSeparatorScope, which restores it. IEQuickSort never sees the
 * data: it works on indexes through a compare and a swap callback. SortProbe supplies both over a
 * vector and can log the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/model/strutils.h"

using namespace ie;

namespace {

// Sets the process-wide decimal separator for one test and restores it.
class DecimalSeparatorScope {
 public:
  // The old separator is read in the initializer, before the body overwrites it.
  explicit DecimalSeparatorScope(char c) : fOld(IEGetDecimalSeparator()) { IESetDecimalSeparator(c); }
  // Being a destructor, this also runs when a test is left early, so a changed separator cannot
  // leak into other tests.
  ~DecimalSeparatorScope() { IESetDecimalSeparator(fOld); }

 private:
  char fOld;
};

}  // namespace

TEST(StrToFloat, AcceptsCommaOrPointWhateverTheSeparator) {
  // Surrounding spaces are accepted. Text that is not one whole number, such as "1,2,3", gives the
  // default of -1.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"3,5", 3.5}, {"3.5", 3.5}, {" -2.25 ", -2.25}, {"1e3", 1000}, {"7", 7}, {"abc", -1}, {"", -1}, {"1,2,3", -1},
  };
  for (char separator : {'.', ','}) {
    // Lives for one pass of the loop, so the old separator is back before the next one is set.
    DecimalSeparatorScope scope(separator);
    for (const auto& c : cases) {
      EXPECT_EQ(IEStrToFloatDefA(c.text, -1), c.value) << c.text << " with separator " << separator;
      EXPECT_EQ(IEStrToFloatDef(c.text, -1), c.value) << c.text;
    }
  }
}

TEST(FloatToStr, AlwaysWritesAPoint) {
  for (char separator : {'.', ','}) {
    DecimalSeparatorScope scope(separator);
    EXPECT_EQ(IEGetDecimalSeparator(), separator);
    EXPECT_EQ(IEFloatToStr(2.5), "2.5");
    EXPECT_EQ(IEFloatToStrA(-0.125), "-0.125");
    // The exponent is written without a plus sign or padding.
    EXPECT_EQ(IEFloatToStrW(1e20), "1E20");
    EXPECT_EQ(IEFloatToStrA(3), "3");
  }
  DecimalSeparatorScope scope(',');
  EXPECT_EQ(IEFloatToStrF(2.5, ffFixed, 15, 2), "2,50");  // the platform's text, separator kept
}

TEST(FloatToFraction, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The sign goes to the numerator, and both parts are capped at 999999999. Accuracy decides where
  // the search stops: for pi, 22/7 is off by about 0.0013 and 333/106 by 0.00008, so 355/113, off
  // by 0.0000003, is the first to meet 1e-6.
  const struct {
    double value;
    double accuracy;
    int32_t num, den;
  } cases[] = {
      {0.75, 1e-6, 3, 4},
      {-2, 1e-6, -2, 1},
      {-0.5, 1e-6, -1, 2},
      {M_PI, 1e-6, 355, 113},
      {1e-20, 1e-6, 1, 999999999},
      {-1e-20, 1e-6, -1, 999999999},
      {1e20, 1e-6, 999999999, 1},
      // Whole numbers beyond 32 bits no longer wrap around.
      {1e10, 1e-6, 999999999, 1},
      {-inf, 1e-6, -999999999, 1},
      {nan, 1e-6, 0, 1},
      // Too small for a 32-bit denominator: the nearest whole number.
      {1e-12, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // The odd starting values show that both outputs are written in every case, NaN included.
    int32_t num = 12345, den = 12345;
    IEFloatToFraction(num, den, c.value, IEAccuracy{c.accuracy});
    EXPECT_EQ(std::make_pair(num, den), std::make_pair(c.num, c.den)) << c.value;
  }
}

TEST(FloatToFraction, StopsBeforeOverflowWithoutAccuracy) {
  // Accuracy 0 cannot be met for these: the steps stop while both parts fit.
  for (double v : {0.1, 1.0 / 3, std::sqrt(2.0), 1234567.891, 2147483000.5}) {
    // The last value tests the limit: 2147483000.5 as halves would need the numerator 4294966001,
    // which does not fit 32 bits, so a nearby fraction has to do.
    int32_t num = 0, den = 0;
    IEFloatToFraction(num, den, v, IEAccuracy{0});
    // Asserted, not just expected, because the next line divides by it.
    ASSERT_GT(den, 0) << v;
    // The tolerance grows with values above 1: it is 0.000001 for 0.1 but about 2147 for
    // 2147483000.5.
    EXPECT_NEAR(static_cast<double>(num) / den, v, 1e-6 * std::max(1.0, v)) << v;
  }
}

TEST(TextConversions, BoolRgbIntegers) {
  for (const auto& [text, value] : std::vector<std::pair<const char*, bool>>{
           {"t", true}, {"True", true}, {"1", true}, {"TRUE", true}, {"yes", false}, {"0", false}, {"", false}}) {
    EXPECT_EQ(IEStrToBool(text), value) << text;
    EXPECT_EQ(IEStrToBoolW(text), value) << text;
  }
  EXPECT_EQ(IEBoolToStr(true), "1");
  EXPECT_EQ(IEBoolToStrW(false), "0");

  // The text runs r, g, b while TRGB's initializer runs b, g, r. Missing parts keep the old
  // colour, so "5" changes only r. Numbers keep their low 8 bits: 300 gives 44 and -1 gives 255. A
  // "$" marks hex, non-numbers give 0 and a fourth part is ignored.
  const struct {
    const char* text;
    TRGB result;  // starting from {b 7, g 8, r 9}
  } rgb[] = {
      {"10, 20 ,30", TRGB{30, 20, 10}}, {"300,0,0", TRGB{0, 0, 44}}, {"5", TRGB{7, 8, 5}},
      {"1,2", TRGB{7, 2, 1}},           {"x,y,z", TRGB{0, 0, 0}},    {"1,2,3,4", TRGB{3, 2, 1}},
      {"-1,256,$10", TRGB{16, 0, 255}},
  };
  for (const auto& c : rgb) {
    TRGB color{7, 8, 9};
    IEStrToRGB(c.text, color);
    EXPECT_EQ(color, c.result) << c.text;
  }
  EXPECT_EQ(IERGBToStr(TRGB{3, 2, 1}), "1,2,3");

  // Here 5000 lies below the second argument and stays in bytes, while 20480 lies above it and is
  // divided by 1024, giving 20 KB.
  EXPECT_EQ(IEBytesToStrA(5000, 10000), "5,000 bytes");
  EXPECT_EQ(IEBytesToStrA(20480, 10000), "20 KB");
  EXPECT_EQ(IEIntToStrGroupedA(-1234567), "-1,234,567");
  EXPECT_EQ(IEIntToStrA(-42), "-42");
  EXPECT_EQ(IEIntToHexA(255, 4), "00FF");
  EXPECT_EQ(IEStrToIntDefA("12x", -1), -1);
  EXPECT_EQ(IEStrToIntDefA(" 12", -1), 12);
}

TEST(TextConversions, StringHelpers) {
  // The literal is split because \x7f would otherwise take the following c as another hex digit.
  // The 7 counts its characters, control characters included.
  EXPECT_EQ(IERemoveControlChars(std::string("a\tb\x7f"
                                             "c\x01\n",
                                             7)),
            "abc");
  EXPECT_EQ(IERemoveControlCharsW("caf\xC3\xA9"), "caf\xC3\xA9");  // UTF-8 bytes are kept
  // Positions count from 1: copying 3 characters from position 2 gives "bcd".
  EXPECT_EQ(IECopyA("abcdef", 2, 3), "bcd");
  EXPECT_EQ(IEPosA("cd", "abcdef"), 3);
  EXPECT_EQ(IETrimA("  x \t"), "x");
  EXPECT_EQ(IEUpperCaseA("aBc"), "ABC");

  EXPECT_EQ(IEStrNewA(nullptr), nullptr);
  auto copy = IEStrNewA("hello");
  EXPECT_STREQ(copy.get(), "hello");

  char16_t dest[8];
  // The filler shows exactly what gets written: a terminator at index 3 and nothing at index 4.
  std::fill(std::begin(dest), std::end(dest), u'#');
  EXPECT_EQ(IEStrCopyW(dest, u"abc"), dest);
  // The length is given because the literal holds a zero, at which the string would otherwise end.
  EXPECT_EQ(std::u16string(dest, 5), std::u16string(u"abc\0#", 5));

  // The swap uses only the low 16 bits, so 0x1234 is dropped and 0x5678 becomes 0x7856. Without a
  // swap all 32 bits pass through.
  EXPECT_EQ(IESwap16If(0x12345678, true), 0x7856u);
  EXPECT_EQ(IESwap16If(0x12345678, false), 0x12345678u);
  EXPECT_EQ(IESwap32If(0x12345678, true), 0x78563412u);
  EXPECT_EQ(IEIfThenInt(false, 1, 2), 2);
}

TEST(GUID, TextRoundTripAndShortText) {
  TGUID g;
  g.D1 = 0x6B29FC40;
  g.D2 = 0xCA47;
  g.D3 = 0x1067;
  const uint8_t d4[8] = {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
  std::copy(std::begin(d4), std::end(d4), g.D4);
  const std::string text = IEGUIDToString(g);
  EXPECT_EQ(text, "{6b29fc40-ca47-1067-b31d-00dd010662da}");
  EXPECT_TRUE(IEEqualGUID(IEStringToGUID(text), g));
  EXPECT_TRUE(IEEqualGUID(IEStringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), g));
  // Only the last digit differs, so the comparison has to reach the final byte.
  EXPECT_FALSE(IEEqualGUID(IEStringToGUID("{6B29FC40-CA47-1067-B31D-00DD010662DB}"), g));

  // A short text reads only what is there; the rest counts as zero digits.
  const TGUID partial = IEStringToGUID("{6B29FC40-CA");
  EXPECT_EQ(partial.D1, 0x6B29FC40u);
  // The two digits present fill the high half of the four-digit group, giving 0xCA00 and not
  // 0x00CA.
  EXPECT_EQ(partial.D2, 0xCA00);
  EXPECT_EQ(partial.D3, 0);
  EXPECT_TRUE(IEEqualGUID(IEStringToGUID(""), TGUID{}));
}

namespace {

// Records the calls IEQuickSort makes on a vector.
struct SortProbe {
  std::vector<int> items;
  std::vector<std::string> calls;
  // Switched off for large sorts, where the log would be long and its joined indexes ambiguous.
  bool record = true;
  TIEQuickSortCompare Compare() {
    // Both callbacks capture this, so the probe must stay in place while the sort runs.
    return [this](int32_t i, int32_t j) {
      EXPECT_TRUE(i >= 0 && j >= 0 && i < static_cast<int32_t>(items.size()) && j < static_cast<int32_t>(items.size()));
      if (record) calls.push_back("C" + std::to_string(i) + std::to_string(j));
      return items[static_cast<size_t>(i)] - items[static_cast<size_t>(j)];
    };
  }
  TIEQuickSortSwap Swap() {
    return [this](int32_t i, int32_t j) {
      if (record) calls.push_back("S" + std::to_string(i) + std::to_string(j));
      std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
    };
  }
};

}  // namespace

TEST(QuickSort, CallsForZeroAndOneItem) {
  SortProbe none;
  IEQuickSort(0, none.Compare(), none.Swap());
  // A negative count is treated like zero: neither callback is called.
  IEQuickSort(-3, none.Compare(), none.Swap());
  EXPECT_TRUE(none.calls.empty());

  SortProbe one;
  one.items = {5};
  IEQuickSort(1, one.Compare(), one.Swap());
  // Pins the exact sequence for one item: it is compared with itself twice, then swapped with
  // itself.
  EXPECT_EQ(one.calls, (std::vector<std::string>{"C00", "C00", "S00"}));
}

TEST(QuickSort, SortsAllShapes) {
  // A fixed seed gives the same inputs on every run.
  std::mt19937 rng(3);
  for (int n : {2, 3, 10, 100, 1000}) {
    std::vector<std::vector<int>> inputs;
    std::vector<int> random(static_cast<size_t>(n)), sorted(static_cast<size_t>(n)), dups(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      random[static_cast<size_t>(i)] = static_cast<int>(rng() % 1000);
      sorted[static_cast<size_t>(i)] = i;
      // Only three different values, so larger inputs are full of equal items.
      dups[static_cast<size_t>(i)] = static_cast<int>(rng() % 3);
    }
    inputs = {random, sorted, std::vector<int>(sorted.rbegin(), sorted.rend()), dups};
    for (const auto& in : inputs) {
      SortProbe p;
      p.record = false;
      p.items = in;
      IEQuickSort(n, p.Compare(), p.Swap());
      EXPECT_TRUE(std::is_sorted(p.items.begin(), p.items.end())) << n;
      // Sorted order alone would also hold if values were lost or repeated, so the contents are
      // compared as well.
      EXPECT_TRUE(std::is_permutation(p.items.begin(), p.items.end(), in.begin()));
    }
  }
}

TEST(QuickSort, InconsistentCompareStaysInRange) {
  std::mt19937 rng(11);
  for (int n : {1, 2, 5, 50}) {
    int calls = 0;
    IEQuickSort(
        n,
        [&](int32_t i, int32_t j) {
          EXPECT_TRUE(i >= 0 && i < n && j >= 0 && j < n);
          ++calls;
          // Gives -1, 0 or 1 at random, so no order is consistent. The result does not matter,
          // only that the sort ends and its indexes stay within 0 to n-1. The cast comes before
          // the subtraction because an unsigned 0 minus 1 would wrap.
          return static_cast<int32_t>(rng() % 3) - 1;
        },
        [&](int32_t i, int32_t j) { EXPECT_TRUE(i >= 0 && i < n && j >= 0 && j < n); });
    // Holds for n = 1 too, since a single item is still compared with itself.
    EXPECT_GT(calls, 0);
  }
}
