// The previews dialog's remembered values: defaults, the stream record (new
// and old layouts, short and corrupt streams), files and the text keys.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "imaging/processing/dialogparams.h"
#include "platform/core/exceptions.h"

namespace {
using namespace ie;

// Copies the bytes out because the stream and its memory end with this function. Comparing two
// results compares every streamed field at once.
std::vector<uint8_t> Saved(const TIPDialogParams& p) {
  TMemoryStream m;
  p.SaveToStream(&m);
  const auto* b = static_cast<const uint8_t*>(m.Memory());
  return {b, b + m.Size()};
}

// The write leaves the position at the end, so it has to be set back or the load would find
// nothing. Empty input skips the write, as data() of an empty vector may be null.
void Load(TIPDialogParams& p, const std::vector<uint8_t>& bytes) {
  TMemoryStream m;
  if (!bytes.empty()) m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  p.LoadFromStream(&m);
}

// Appends four bytes at the end in the host's byte order; it does not overwrite.
void Put32(std::vector<uint8_t>& v, int32_t x) {
  uint8_t b[4];
  std::memcpy(b, &x, 4);
  v.insert(v.end(), b, b + 4);
}

// Copies instead of casting the pointer, since offsets such as 101 and 109 are not multiples of 4.
int32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  int32_t x;
  std::memcpy(&x, &v[at], 4);
  return x;
}

double GetReal(const std::vector<uint8_t>& v, size_t at) {
  double x;
  std::memcpy(&x, &v[at], 8);
  return x;
}

TEST(DialogParams, FreshRecordIs216BytesAtTheirOffsets) {
  TIPDialogParams p;
  const auto s = Saved(p);
  ASSERT_EQ(s.size(), 216u);
  EXPECT_EQ(Get32(s, 0), 10000);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(Get32(s, 4 + 4 * i), 0);
  // The 1 at index 4 is the centre of the 3 x 3 filter, the cell that the key USERFILTER_VALUES11
  // reads below.
  const int32_t filter[10] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Get32(s, 48 + 4 * i), filter[i]) << i;
  const std::vector<uint8_t> colours(s.begin() + 88, s.begin() + 100);
  EXPECT_EQ(colours, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(s[100], 0);  // equalize button
  EXPECT_EQ(Get32(s, 101), 0);
  EXPECT_EQ(Get32(s, 109), 150);
  EXPECT_EQ(Get32(s, 113), 150);
  EXPECT_EQ((std::vector<uint8_t>{s[117], s[118], s[119]}), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Get32(s, 120), 0);
  EXPECT_EQ(s[124], 1);
  EXPECT_EQ(Get32(s, 133), 150);
  EXPECT_EQ(GetReal(s, 141), 1.7);
  EXPECT_EQ(s[149], 1);
  EXPECT_EQ(Get32(s, 150), 10);
  EXPECT_EQ(Get32(s, 154), 10);
  EXPECT_EQ(s[162], 0);
  EXPECT_EQ(Get32(s, 167), 1);  // MORPH_WinSize
  EXPECT_EQ(GetReal(s, 171), 0.0);
  EXPECT_EQ(GetReal(s, 179), 1.0);
  EXPECT_EQ(Get32(s, 187), 1);
  EXPECT_EQ(Get32(s, 191), 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Get32(s, 195 + 4 * i), -1);
  EXPECT_EQ(s[211], 1);
  // The record ends with the byte count of the Fourier selection; the selection's own bytes would
  // follow it.
  EXPECT_EQ(Get32(s, 212), 0);
}

TEST(DialogParams, RoundTripWithSelection) {
  TIPDialogParams p;
  p.CONTRAST_Contrast = -7;
  p.RGB_B = 33;
  p.USERFILTER_Values.Values[2][0] = -4;
  p.USERFILTER_Values.Divisor = 9;
  p.EQUALIZATION_EqUp = TRGB{1, 2, 3};
  p.EQUALIZATION_EqualizeButton = true;
  p.LENS_Ref = -2.25;
  p.WAVE_Reflect = true;
  p.GAMMACORRECTION_Value = 0.45;
  // The edge is set before the selection is written, because changing the rectangle empties the
  // selection.
  p.SetFFT_Right(77);
  p.FFT_GrayScale = false;
  p.FFT_Selection()->WriteBuffer("abcde", 5);
  const auto s = Saved(p);
  // The 216 fixed bytes and the 5 of the selection.
  EXPECT_EQ(s.size(), 221u);
  TIPDialogParams q;
  Load(q, s);
  EXPECT_EQ(Saved(q), s);
  EXPECT_EQ(q.FFT_Right(), 77);
  EXPECT_EQ(q.FFT_Selection()->Size(), 5);
  EXPECT_EQ(q.EQUALIZATION_EqUp, (TRGB{1, 2, 3}));
}

// A stream whose first value is below 10000 has no version and no equalize
// button byte: every later field sits one byte earlier.
TEST(DialogParams, OldStreamWithoutVersion) {
  TIPDialogParams p;
  p.BUMPMAP_Src = 12345;
  p.SHARPEN_Size = 6;
  auto s = Saved(p);
  // The later byte is erased first, while offset 100 is still right; with the version gone it
  // would be at 96.
  s.erase(s.begin() + 100);             // the button byte
  s.erase(s.begin(), s.begin() + 4);    // the version
  std::memcpy(&s[0], "\x05\0\0\0", 4);  // CONTRAST_Contrast = 5
  TIPDialogParams q;
  // Set to something other than the default, so that a reset during loading would be noticed.
  q.EQUALIZATION_EqualizeButton = true;
  Load(q, s);
  EXPECT_EQ(q.CONTRAST_Contrast, 5);
  EXPECT_TRUE(q.EQUALIZATION_EqualizeButton);  // not in the stream: kept
  EXPECT_EQ(q.BUMPMAP_Src, 12345);
  EXPECT_EQ(q.SHARPEN_Size, 6);
  EXPECT_EQ(q.FFT_Left(), -1);
}

// Short streams keep the fields they do not reach; a corrupt selection size
// copies only the bytes that are there.
TEST(DialogParams, ShortAndCorruptStreams) {
  TIPDialogParams p;
  p.HSV_S = 3;
  p.SHARPEN_Sharpen = 8;
  const auto full = Saved(p);
  TIPDialogParams q;
  q.SHARPEN_Sharpen = 99;
  q.HSL_S = 42;
  // After the 4-byte version, 26 bytes hold six whole integers and half of the seventh. The
  // half-read HSL_S must keep its 42 and not take two stray bytes.
  Load(q, std::vector<uint8_t>(full.begin(), full.begin() + 30));  // up to HSL_H and half of HSL_S
  EXPECT_EQ(q.HSV_S, 3);
  EXPECT_EQ(q.HSL_S, 42);
  EXPECT_EQ(q.SHARPEN_Sharpen, 99);
  // These lengths end before the version is complete, so nothing at all may change.
  for (size_t n : {0u, 2u, 3u}) Load(q, std::vector<uint8_t>(full.begin(), full.begin() + n));
  EXPECT_EQ(q.SHARPEN_Sharpen, 99);
  auto corrupt = full;
  // Cutting at 212 removes the selection size, which is then replaced by one far larger than the
  // three bytes behind it.
  corrupt.resize(212);
  Put32(corrupt, 0x7FFFFFFF);
  corrupt.insert(corrupt.end(), {'x', 'y', 'z'});
  TIPDialogParams r;
  Load(r, corrupt);
  EXPECT_EQ(r.FFT_Selection()->Size(), 3);
  EXPECT_EQ(r.SHARPEN_Sharpen, 8);
  corrupt.resize(212);
  Put32(corrupt, -5);
  // r still holds three selected bytes from the load before, so a size of 0 shows that a negative
  // count clears the old selection.
  Load(r, corrupt);
  EXPECT_EQ(r.FFT_Selection()->Size(), 0);
}

TEST(DialogParams, FilesAreWrittenWholeAndMissingOnesRaise) {
  const auto dir = std::filesystem::temp_directory_path() / "ie_dialogparams_test";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "params.dat").string();
  TIPDialogParams p;
  p.WAVE_Phase = 45;
  p.SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), 216u);
  TIPDialogParams q;
  q.LoadFromFile(path);
  EXPECT_EQ(q.WAVE_Phase, 45);
  EXPECT_THROW(q.LoadFromFile((dir / "missing.dat").string()), EFOpenError);
  std::filesystem::remove_all(dir);
}

TEST(DialogParams, TextKeys) {
  TIPDialogParams p;
  struct Get {
    const char* key;
    const char* text;
  };
  // Keys ignore case and embedded tabs or line breaks. A missing or non-digit filter index still
  // reads as 0, while a digit past the last row makes the key invalid.
  for (const Get g :
       {Get{"BUMPMAP_COL", "255,255,255"}, Get{"bumpmap_col", "255,255,255"}, Get{"NO_SUCH_KEY", "INVALID PROPERTY"},
        Get{"LENS_REF", "1.7"}, Get{"LENS_AUTO", "1"}, Get{"WAVE_REFLECT", "0"}, Get{"MORPH_WINSIZE", "1"},
        Get{"USERFILTER_VALUES11", "1"}, Get{"USERFILTER_VALUES", "0"}, Get{"USERFILTER_VALUES1x", "0"},
        Get{"FFT_TOP", "-1"}, Get{"USERFILTER_VALUES31", "INVALID PROPERTY"}, Get{"H\tSV_\nH", "0"}})
    EXPECT_EQ(p.GetProperty(g.key), g.text) << g.key;

  // Lower case, a comma as decimal separator; unreadable reals take their default.
  p.SetProperty("lens_ref", "2,5");
  EXPECT_DOUBLE_EQ(p.LENS_Ref, 2.5);
  p.SetProperty("LENS_REF", "glass");
  EXPECT_DOUBLE_EQ(p.LENS_Ref, 1.7);
  p.SetProperty("ROTATE_ANGLE", "x");
  EXPECT_DOUBLE_EQ(p.ROTATE_Angle, 0);
  p.SetProperty("ROTATE_ANGLE", "12.5");
  EXPECT_EQ(p.GetProperty("ROTATE_ANGLE"), "12.5");

  p.SetProperty("USERFILTER_VALUES12", "7");
  // The two digits are row and then column, so 12 is row 1, column 2.
  EXPECT_EQ(p.USERFILTER_Values.Values[1][2], 7);
  EXPECT_EQ(p.GetProperty("USERFILTER_VALUES12"), "7");
  // Digits beyond the 3 x 3 filter touch nothing.
  const auto before = Saved(p);
  p.SetProperty("USERFILTER_VALUES93", "5");
  p.SetProperty("UNKNOWN", "5");
  EXPECT_EQ(Saved(p), before);

  p.SetProperty("EQUALIZATION_EQUP", "1,2,3");
  // The text names the channels in the reverse of TRGB's member order, so 1,2,3 arrives as {3, 2,
  // 1}. Unreadable text gives black.
  EXPECT_EQ(p.EQUALIZATION_EqUp, (TRGB{3, 2, 1}));
  p.SetProperty("EQUALIZATION_EQUP", "nonsense");
  EXPECT_EQ(p.EQUALIZATION_EqUp, (TRGB{0, 0, 0}));
  for (const char* t : {"1", "true", "T", "TrUe"}) {
    // Cleared before each spelling, or a true left by the previous one would hide a failure.
    p.SetProperty("FFT_GRAYSCALE", "0");
    p.SetProperty("FFT_GRAYSCALE", t);
    EXPECT_TRUE(p.FFT_GrayScale) << t;
  }
  // The loop left the flag true, so this shows that an unknown word sets it to false and is not
  // just ignored.
  p.SetProperty("FFT_GRAYSCALE", "yes");
  EXPECT_FALSE(p.FFT_GrayScale);
  p.SetProperty("SHARPEN_SIZE", "abc");
  EXPECT_EQ(p.SHARPEN_Size, 0);
  // The line break is dropped before the number is read, and the sign survives.
  p.SetProperty("USERFILTER_DIVISOR", "-3\r\n");
  EXPECT_EQ(p.GetProperty("userfilter_divisor"), "-3");

  // The Fourier rectangle's keys go through the setters: the selection empties.
  p.FFT_Selection()->WriteBuffer("abc", 3);
  p.SetProperty("FFT_LEFT", "3");
  EXPECT_EQ(p.FFT_Left(), 3);
  EXPECT_EQ(p.FFT_Selection()->Size(), 0);
  p.FFT_Selection()->WriteBuffer("abc", 3);
  // Restores the filter cell set to 7 earlier, empties the selection and puts the rectangle back
  // to -1.
  p.SetDefaultParams();
  EXPECT_EQ(p.FFT_Selection()->Size(), 0);
  EXPECT_EQ(p.FFT_Left(), -1);
  EXPECT_EQ(p.USERFILTER_Values.Values[1][2], 0);
}

}  // namespace
