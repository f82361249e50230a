/*
 * Exercises the pixel format tables, the row length arithmetic, the bit, byte and word helpers,
 * the power and directory functions, and the base bitmap class. Most tests walk a local table of
 * inputs and expected results and stream the failing input into the message, so a new case is
 * usually one more row. Helpers that change their argument in place get a local copy or buffer,
 * which is then compared. The tests pass no data to one another.
 */
#include "imaging/model/pixelformats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "imaging/model/basebitmap.h"
#include "platform/core/exceptions.h"

namespace ie {
namespace {

// sizeof counts padding, so a record the compiler padded would no longer match its table entry.
// The ordinals are pinned too: an enumerator inserted before ieVirtual or rfProjectWB shifts them
// and fails here.
TEST(PixelFormats, TablesAndRecordSizes) {
  // The tables agree with the record sizes of the formats that have one.
  EXPECT_EQ(IEBitsPerPixel[ie24RGB], int(sizeof(TRGB) * 8));
  EXPECT_EQ(IEBitsPerPixel[ie32RGB], int(sizeof(TRGBA) * 8));
  EXPECT_EQ(IEBitsPerPixel[ie48RGB], int(sizeof(TRGB48) * 8));
  EXPECT_EQ(IEBitsPerPixel[ieCMYK], int(sizeof(TCMYK) * 8));
  EXPECT_EQ(IEBitsPerPixel[ieCIELab], int(sizeof(TCIELab) * 8));
  EXPECT_EQ(IEBitsPerPixel[ie1g], 1);
  EXPECT_EQ(IEBitsPerPixel[ie16g], 16);
  EXPECT_EQ(IEBitsPerPixel[ieVirtual], 0);
  EXPECT_EQ(IEChannelsPerPixel[ieCMYK], 4);
  EXPECT_EQ(IEChannelsPerPixel[ie32f], 1);
  EXPECT_EQ(int(ieVirtual), 11);
  EXPECT_EQ(int(rfProjectWB), 13);
  EXPECT_EQ(sizeof(TBitmapInfoHeader256), 48u);

  // Field order in memory: TRGB is blue first, TRGB48 red first.
  TRGB rgb{1, 2, 3};
  unsigned char bytes[3];
  std::memcpy(bytes, &rgb, 3);
  EXPECT_EQ(bytes[0], 1);  // b
  EXPECT_EQ(bytes[2], 3);  // r
  // The two bytes of 0x0102 differ, so the check shows the byte order within the word as well as
  // the field order. It holds on a little-endian host.
  TRGB48 rgb48{0x0102, 0, 0};
  unsigned char words[6];
  std::memcpy(words, &rgb48, 6);
  EXPECT_EQ(words[0], 0x02);  // red, low byte first
  EXPECT_EQ(words[1], 0x01);
}

TEST(PixelFormats, RowLength) {
  struct Case {
    int32_t width, bits, align;
    int64_t expected;
  };
  // The alignment is in bits and the result in bytes: 5 pixels of 24 bits are 120 bits, rounded up
  // to four units of 32, which is 16 bytes. Aligned to 8 the same row takes 15.
  const Case cases[] = {
      {1, 1, 32, 4},
      {33, 1, 32, 8},
      {3, 24, 32, 12},
      {5, 24, 32, 16},
      {5, 24, 8, 15},
      {1, 48, 32, 8},
      {0, 24, 32, 0},
      {9, 1, 8, 2},
      {3, 24, 16, 10},
      {7, 4, 32, 4},
      // Alignments below 8 and arguments that describe no row give 0.
      {5, 24, 4, 0},
      {5, 24, 0, 0},
      {5, 24, -32, 0},
      {-5, 24, 32, 0},
      {5, -24, 32, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEBitmapRowLen(c.width, c.bits, c.align), c.expected)
        << c.width << " x " << c.bits << " aligned to " << c.align;

  // Widths whose bit count no longer fits 32 bits give the true length.
  const int32_t big = std::numeric_limits<int32_t>::max();
  // The cast comes before the multiplication, so the expected value is itself computed in 64 bits.
  EXPECT_EQ(IEBitmapRowLen(big, 48, 32), ((int64_t(big) * 48 + 31) / 32) * 4);
  EXPECT_EQ(IEBitmapRowLen(100000000, 48, 8), 600000000);
  EXPECT_EQ(IEBitmapRowLen(big, 32, 32), int64_t(big) * 4);
}

TEST(PixelFormats, PlatformPixelFormats) {
  struct Case {
    TPixelFormat pf;
    int32_t bits;
    TIEPixelFormat format;
  };
  // The bit count and the format are separate answers: pf4bit keeps 4 bits but maps to ie8p, and
  // pfDevice and pfCustom have no bit count yet still map to ie24RGB.
  const Case cases[] = {
      {pfDevice, 0, ie24RGB}, {pf1bit, 1, ie1g},      {pf4bit, 4, ie8p},
      {pf8bit, 8, ie8p},      {pf15bit, 15, ie24RGB}, {pf16bit, 16, ie24RGB},
      {pf24bit, 24, ie24RGB}, {pf32bit, 32, ie24RGB}, {pfCustom, 0, ie24RGB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEVclPixelFormatToBitCount(c.pf), c.bits) << int(c.pf);
    EXPECT_EQ(IEVclPixelFormatToIEPixelFormat(c.pf), c.format) << int(c.pf);
  }
  EXPECT_EQ(IEVclBitmapRowLen(5, pf24bit), 16);
  // 5 x 15 = 75 bits round up to three 32-bit units, 12 bytes. pfDevice has a bit count of 0,
  // hence the empty row below.
  EXPECT_EQ(IEVclBitmapRowLen(5, pf15bit), 12);
  EXPECT_EQ(IEVclBitmapRowLen(5, pfDevice), 0);
}

TEST(PixelFormats, GrayLevel) {
  IEInitSharedDefinitions();
  EXPECT_EQ(IEGrayLevel(255, 255, 255), 255);
  EXPECT_EQ(IEGrayLevel(0, 0, 0), 0);
  // The weights are 21, 71 and 8 out of 100, and the division truncates: 255 x 21 / 100 = 53.55
  // gives 53. The three single-channel results add up to 254, while white gives 255 because the
  // sum is divided once.
  EXPECT_EQ(IEGrayLevel(255, 0, 0), 53);
  EXPECT_EQ(IEGrayLevel(0, 255, 0), 181);
  EXPECT_EQ(IEGrayLevel(0, 0, 255), 20);
  EXPECT_EQ(IEGrayLevel(100, 150, 200), (100 * 21 + 150 * 71 + 200 * 8) / 100);
}

TEST(PixelFormats, BitHelpers) {
  struct MaskCase {
    uint32_t mask;
    int32_t length;
  };
  // Only the lowest run of set bits counts: 0x00FF00F0 gives 4, not the 12 bits set in total.
  const MaskCase masks[] = {{0xF800, 5},      {0x07E0, 6},     {0x001F, 5},     {0, 0},
                            {0xFFFFFFFF, 32}, {0x80000000, 1}, {0x00FF00F0, 4}, {0x7FFFFFFF, 31}};
  for (const MaskCase& c : masks) EXPECT_EQ(IEBitMaskLength(c.mask), c.length) << std::hex << c.mask;

  struct LogCase {
    int32_t value, result;
  };
  // The result is the smallest n with 2^n >= value, so 256 stays at 8 and 257 needs 9. Zero has no
  // logarithm and gives -1.
  const LogCase logs[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {16, 4}, {17, 5}, {255, 8}, {256, 8}, {257, 9}};
  for (const LogCase& c : logs) EXPECT_EQ(IECeilLog2(c.value), c.result) << c.value;

  struct ByteCase {
    uint8_t in, out;
  };
  const ByteCase bytes[] = {{0x01, 0x80}, {0x80, 0x01}, {0xF0, 0x0F}, {0xA5, 0xA5}, {0x12, 0x48}, {0x00, 0x00}};
  for (const ByteCase& c : bytes) {
    uint8_t b = c.in;
    IEReverseBits8(b);
    EXPECT_EQ(b, c.out) << int(c.in);
  }
  struct WordCase {
    uint32_t in, out;
  };
  // Reversing all 32 bits mirrors each byte and also the byte order: 0x78 becomes 0x1E and moves
  // from the lowest byte to the highest.
  const WordCase words[] = {
      {0x00000001, 0x80000000}, {0x80000000, 0x00000001}, {0x12345678, 0x1E6A2C48}, {0xFFFF0000, 0x0000FFFF}, {0, 0}};
  for (const WordCase& c : words) {
    uint32_t v = c.in;
    IEReverseBits32(v);
    EXPECT_EQ(v, c.out) << std::hex << c.in;
  }

  // Only the low word has its bytes exchanged, 0x5678 to 0x7856; the high word stays. The next
  // case checks that with the sign bit set.
  EXPECT_EQ(IESwapWord(0x12345678), 0x12347856);
  EXPECT_EQ(IESwapWord(int32_t(0xFFFF00FF)), int32_t(0xFFFFFF00));
  EXPECT_EQ(IESwapDWord(0x12345678u), 0x78563412u);
}

TEST(PixelFormats, SwapWords) {
  // Odd offset: the words need not be aligned.
  unsigned char buffer[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xEE, 0xEE};
  auto* p = reinterpret_cast<uint16_t*>(buffer + 1);
  // Three words cover buffer[1] to buffer[6], and the returned pointer is one past the last of
  // them. The 0xEE bytes on both sides show any write outside that range.
  uint16_t* end = IESwapWords(p, 3);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(end), buffer + 7);
  const unsigned char expected[9] = {0xEE, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(buffer, expected, 9), 0);

  // No words: nothing changes and the argument comes back.
  EXPECT_EQ(IESwapWords(p, 0), p);
  EXPECT_EQ(IESwapWords(p, -4), p);
  EXPECT_EQ(std::memcmp(buffer, expected, 9), 0);
}

TEST(PixelFormats, Power) {
  struct Case {
    double base, exponent;
    long double expected;
  };
  // These results compare exactly because each is representable in binary floating point. A base
  // of 0 gives 0 even for a negative exponent, but 0 to the power 0 is 1. Negative bases appear
  // only with whole exponents.
  const Case exact[] = {
      {0, -2, 0},   {0, 0, 1},   {0, 5, 0},        {2, 10, 1024},   {5, 0, 1},
      {7, 1, 7},    {3, 2, 9},   {2, -1, 0.5L},    {2, -2, 0.25L},  {2, -10, 1.0L / 1024},
      {-3, 3, -27}, {-2, 4, 16}, {1.5, 3, 3.375L}, {10, 18, 1e18L}, {2, 62, 4611686018427387904.0L},
  };
  for (const Case& c : exact) EXPECT_EQ(IEPower(c.base, c.exponent), c.expected) << c.base << " ^ " << c.exponent;
  EXPECT_NEAR(double(IEPower(9, 0.5)), 3.0, 1e-15);
  EXPECT_NEAR(double(IEPower(8, 1.0 / 3)), 2.0, 1e-15);
  EXPECT_NEAR(double(IEPower(0.5, 2.4)), 0.18946457081379978, 1e-15);
  // Huge exponents take the logarithm path.
  EXPECT_EQ(IEPower(0, 3e9), 0);
  // 3e9 does not fit a 32-bit signed integer. 0.5 to that power is far below the smallest long
  // double, so it underflows to 0.
  EXPECT_EQ(IEPower(1, 3e9), 1);
  EXPECT_EQ(IEPower(0.5, 3e9), 0);
}

TEST(PixelFormats, DirectoryExists) {
  const auto dir = std::filesystem::temp_directory_path();
  EXPECT_TRUE(IEDirectoryExists(dir.string()));
  EXPECT_FALSE(IEDirectoryExists((dir / "no-such-folder-for-this-test").string()));
  EXPECT_FALSE(IEDirectoryExists(""));
  // This path exists only where /proc is mounted, as on Linux.
  EXPECT_FALSE(IEDirectoryExists("/proc/self/status"));  // a file, not a folder
  // A name the system cannot tell about (a folder whose name is too long)
  // is no answer: it raises with the reason.
  const std::string tooLong = (dir / std::string(300, 'd')).string();
  // A try block instead of EXPECT_THROW, because the message is checked too. The text looked for
  // is the system's own description of the error, so it depends on the platform's wording.
  try {
    IEDirectoryExists(tooLong);
    ADD_FAILURE() << "a name too long was answered";
  } catch (const plat::EInOutError& e) {
    EXPECT_NE(e.Message().find("File name too long"), std::string::npos) << e.Message();
  }
}

TEST(BaseBitmap, AbstractOperationsRaise) {
  TIEBaseBitmap b;
  EXPECT_TRUE(b.Access() == (TIEDataAccess{iedRead, iedWrite}));
  // SetAccess replaces the whole set rather than adding to it, so write access is gone afterwards.
  b.SetAccess({iedRead});
  EXPECT_TRUE(b.Access().Contains(iedRead));
  EXPECT_FALSE(b.Access().Contains(iedWrite));

  // The base class can be instantiated, so a missing override shows up only at run time, as
  // EAbstractError from the call.
  EXPECT_THROW(b.GetScanLine(0), EAbstractError);
  EXPECT_THROW(b.Width(), EAbstractError);
  EXPECT_THROW(b.Allocate(1, 1, ie24RGB), EAbstractError);
  EXPECT_THROW(b.CopyPaletteTo(&b), EAbstractError);
  try {
    b.RowLen();
    // Reached only if RowLen returns normally; without it a call that raised nothing would pass
    // unnoticed.
    FAIL();
  } catch (const EAbstractError& e) {
    EXPECT_EQ(e.Message(), "Abstract Error");
  }
}

}  // namespace
}  // namespace ie
