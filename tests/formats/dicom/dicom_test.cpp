// The DICOM reader: pydicom's test files and dcmtk's compressed versions
// against pydicom's decodes (tools/make_dicom_fixtures.py), hand-made data
// sets for the attribute, window and palette rules, and damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/dicom/dicom.h"
#include "imaging/formats/j2k/j2k.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/chunkstream.h"
#include "tests/support/heappeak.h"
#include "tests/support/externaltools.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;

const std::string kPydicom = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

std::string Fixture(const std::string& Name) { return bmptest::DataPath("formats/dicom/" + Name); }

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  bool Aborted = false;
};

void Decode(const std::vector<uint8_t>& Bytes, TRead& R, int32_t Index = 0, bool ParamsOnly = false) {
  ASSERT_FALSE(Bytes.empty());
  TBytesStream s(Bytes);
  std::atomic<bool> abort{false};
  TProgressRec p;
  p.Aborting = &abort;
  R.Params.SetImageIndex(Index);
  IEDecodeDICOM(&s, R.Params, &R.Bitmap, p, ParamsOnly);
  R.Aborted = abort;
}

// A binary PGM of 8 or 16 bits.
struct TGrey {
  int Width = 0, Height = 0, Max = 0;
  std::vector<uint16_t> V;
};
TGrey ReadPGM(const std::string& Path) {
  const std::vector<uint8_t> d = bmptest::ReadFile(Path);
  TGrey g;
  int fields[3], k = 0;
  size_t p = 2;
  while (k < 3) {
    while (p < d.size() && std::isspace(d[p])) ++p;
    int v = 0;
    while (p < d.size() && std::isdigit(d[p])) v = v * 10 + (d[p++] - '0');
    fields[k++] = v;
  }
  ++p;
  g.Width = fields[0], g.Height = fields[1], g.Max = fields[2];
  for (size_t i = 0; i < static_cast<size_t>(g.Width) * g.Height; ++i)
    g.V.push_back(g.Max > 255 ? static_cast<uint16_t>(d[p + 2 * i] << 8 | d[p + 2 * i + 1]) : d[p + i]);
  return g;
}

uint16_t Grey(TIEBitmap& B, int x, int y) {
  if (B.PixelFormat() == ie16g) return static_cast<uint16_t*>(B.ScanLine(y))[x];
  return static_cast<uint8_t*>(B.ScanLine(y))[x];
}

// Pixels that differ from the reference.
int CompareGrey(TIEBitmap& B, const TGrey& Ref) {
  EXPECT_EQ(B.Width(), Ref.Width);
  EXPECT_EQ(B.Height(), Ref.Height);
  if (B.Width() != Ref.Width || B.Height() != Ref.Height) return -1;
  int bad = 0;
  for (int y = 0; y < Ref.Height; ++y)
    for (int x = 0; x < Ref.Width; ++x) bad += Grey(B, x, y) != Ref.V[static_cast<size_t>(y) * Ref.Width + x];
  return bad;
}

// Builds data sets: an optional preamble with the meta group, then elements
// in explicit or implicit VR, little or big endian.
struct TDataSet {
  std::vector<uint8_t> B;
  bool Implicit = false, Big = false;

  void Put16(uint16_t v, bool big) {
    if (big) B.insert(B.end(), {uint8_t(v >> 8), uint8_t(v)});
    else B.insert(B.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void Put32(uint32_t v, bool big) {
    Put16(uint16_t(big ? v >> 16 : v), big);
    Put16(uint16_t(big ? v : v >> 16), big);
  }
  void Element(uint16_t g, uint16_t e, const char* vr, const std::vector<uint8_t>& v, bool undefined = false) {
    const bool meta = g == 2;
    const bool big = Big && !meta;
    Put16(g, big);
    Put16(e, big);
    const uint32_t len = undefined ? 0xFFFFFFFF : static_cast<uint32_t>(v.size());
    if (Implicit && !meta) {
      Put32(len, big);
    } else if (g == 0xFFFE) {
      Put32(len, big);
    } else {
      B.push_back(uint8_t(vr[0]));
      B.push_back(uint8_t(vr[1]));
      const std::string s(vr);
      if (s == "OB" || s == "OW" || s == "SQ" || s == "UN" || s == "UT") {
        Put16(0, big);
        Put32(len, big);
      } else {
        Put16(uint16_t(len), big);
      }
    }
    B.insert(B.end(), v.begin(), v.end());
  }
  void Text(uint16_t g, uint16_t e, const char* vr, std::string s) {
    if (s.size() % 2) s += ' ';
    Element(g, e, vr, std::vector<uint8_t>(s.begin(), s.end()));
  }
  void US(uint16_t g, uint16_t e, std::vector<uint16_t> vals) {
    std::vector<uint8_t> v;
    for (uint16_t x : vals) {
      if (Big) v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
      else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    }
    Element(g, e, "US", v);
  }
  // Preamble, "DICM" and the transfer syntax.
  void Meta(const std::string& TS) {
    B.assign(128, 0);
    B.insert(B.end(), {'D', 'I', 'C', 'M'});
    std::string ts = TS;
    if (ts.size() % 2) ts += '\0';
    Element(2, 0x10, "UI", std::vector<uint8_t>(ts.begin(), ts.end()));
  }
  void Image(int W, int H, int Bits, int Spp = 1, const char* PI = "MONOCHROME2", int Stored = 0) {
    US(0x28, 2, {uint16_t(Spp)});
    Text(0x28, 4, "CS", PI);
    US(0x28, 0x10, {uint16_t(H)});
    US(0x28, 0x11, {uint16_t(W)});
    US(0x28, 0x100, {uint16_t(Bits)});
    US(0x28, 0x101, {uint16_t(Stored ? Stored : Bits)});
  }
};

const char* kExplicitLE = "1.2.840.10008.1.2.1";

// ---------------------------------------------------------------------------
// Files from independent tools

TEST(DICOMFiles, EveryEncodingOfTheSameMRImageGivesPydicomsPicture) {
  const TGrey ref = ReadPGM(Fixture("mr_small.pgm"));
  ASSERT_EQ(ref.Width, 64);
  const std::vector<std::string> files = {
      kPydicom + "MR_small.dcm",          kPydicom + "MR_small_implicit.dcm",
      kPydicom + "MR_small_bigendian.dcm", kPydicom + "MR_small_expb.dcm",
      kPydicom + "MR_small_padded.dcm",    kPydicom + "MR_small_RLE.dcm",
      kPydicom + "MR_small_jp2klossless.dcm", kPydicom + "MR_small_jpeg_ls_lossless.dcm",
      Fixture("mr_sv1.dcm"),              Fixture("mr_sv7_fragments.dcm"),
      Fixture("mr_jls.dcm"),              Fixture("mr_rle.dcm")};
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    TRead r;
    Decode(bmptest::ReadFile(f), r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.PixelFormat(), ie16g);
    EXPECT_EQ(CompareGrey(r.Bitmap, ref), 0);
    EXPECT_EQ(r.Params.ImageCount(), 1);
    EXPECT_EQ(r.Params.BitsPerSample(), 16);
  }
}

TEST(DICOMFiles, SignedCTWithoutWindowIsStretchedMonotonically) {
  TRead r;
  Decode(bmptest::ReadFile(kPydicom + "CT_small.dcm"), r);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(CompareGrey(r.Bitmap, ReadPGM(Fixture("ct_small.pgm"))), 0);
}

TEST(DICOMFiles, ColourRLEAndJpegMatchPydicom) {
  struct {
    std::string File, Ref;
    int Tolerance;
  } cases[] = {{kPydicom + "SC_rgb_rle.dcm", "sc_rgb.ppm", 0},
               {kPydicom + "SC_rgb_rle_2frame.dcm", "sc_rgb.ppm", 0},
               {kPydicom + "SC_rgb_jpeg_dcmtk.dcm", "sc_rgb_jpeg.ppm", 2},
               {Fixture("img2dcm.dcm"), "img2dcm_djpeg.ppm", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TRead r;
    Decode(bmptest::ReadFile(c.File), r);
    EXPECT_FALSE(r.Aborted);
    const bmptest::TRef ref = bmptest::ReadRef(Fixture(c.Ref));
    ASSERT_EQ(r.Bitmap.Width(), ref.Width);
    ASSERT_EQ(r.Bitmap.Height(), ref.Height);
    int worst = 0;
    for (int y = 0; y < ref.Height; ++y)
      for (int x = 0; x < ref.Width; ++x) {
        const TRGB p = r.Bitmap.GetPixels(x, y);
        const uint8_t* q = ref.At(x, y);
        worst = std::max({worst, std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
      }
    EXPECT_LE(worst, c.Tolerance);
  }
}

// Native YBR_FULL (interleaved, planar) and YBR_FULL_422 (two frames of
// ours, and pydicom's own file): RGB as pydicom's convert_color_space gives
// it (dcm2pnm agrees within 2, tools/make_dicom_fixtures.py).
TEST(DICOMFiles, NativeYbrIsConvertedToRgbAsPydicomDoes) {
  struct {
    std::string File, Ref;
    int32_t Frame;
  } cases[] = {{Fixture("ybr_full.dcm"), "ybr_full.ppm", 0},
               {Fixture("ybr_full_planar.dcm"), "ybr_full.ppm", 0},
               {Fixture("ybr_full_422.dcm"), "ybr_full_422.ppm", 0},
               {Fixture("ybr_full_422.dcm"), "ybr_full_422.ppm", 1},
               {kPydicom + "SC_ybr_full_422_uncompressed.dcm", "sc_ybr_full_422.ppm", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File + " frame " + std::to_string(c.Frame));
    TRead r;
    Decode(bmptest::ReadFile(c.File), r, c.Frame);
    EXPECT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    const bmptest::TRef ref = bmptest::ReadRef(Fixture(c.Ref));
    const int h = r.Bitmap.Height();
    ASSERT_EQ(r.Bitmap.Width(), ref.Width);
    ASSERT_EQ(ref.Height % h, 0);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < ref.Width; ++x) {
        const TRGB p = r.Bitmap.GetPixels(x, y);
        const uint8_t* q = ref.At(x, c.Frame * h + y);
        worst = std::max({worst, std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
      }
    EXPECT_LE(worst, 1);
  }
}

TEST(DICOMFiles, LosslessColourMatchesTheNativeFile) {
  TRead native;
  Decode(bmptest::ReadFile(kPydicom + "SC_rgb_small_odd.dcm"), native);
  ASSERT_FALSE(native.Aborted);
  ASSERT_EQ(native.Bitmap.Width(), 3);
  for (const char* f : {"rgb_sv1.dcm", "rgb_jls_il.dcm", "rgb_jls_is.dcm", "rgb_jls_in.dcm"}) {
    SCOPED_TRACE(f);
    TRead r;
    Decode(bmptest::ReadFile(Fixture(f)), r);
    EXPECT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    ASSERT_EQ(r.Bitmap.Width(), 3);
    ASSERT_EQ(r.Bitmap.Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(r.Bitmap.GetPixels(x, y), native.Bitmap.GetPixels(x, y)) << x << "," << y;
  }
}

// 12-bit lossy JPEG: dcmtk's compressions of a 12-bit grey and a 12-bit
// colour picture against dcmdjpeg's decompression through the display rule
// (grey) or as the top 8 bits (colour), and pydicom's two 12-bit files
// against the same files decompressed by dcmdjpeg and read natively.
TEST(DICOMFiles, TwelveBitLossyJpegMatchesDcmdjpeg) {
  {
    TRead r;
    Decode(bmptest::ReadFile(Fixture("grey12_jpeg.dcm")), r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.PixelFormat(), ie16g);
    EXPECT_EQ(CompareGrey(r.Bitmap, ReadPGM(Fixture("grey12_jpeg.pgm"))), 0);
  }
  {
    TRead r;
    Decode(bmptest::ReadFile(Fixture("rgb12_jpeg.dcm")), r);
    EXPECT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    const bmptest::TRef ref = bmptest::ReadRef(Fixture("rgb12_jpeg.ppm"));
    ASSERT_EQ(r.Bitmap.Width(), ref.Width);
    ASSERT_EQ(r.Bitmap.Height(), ref.Height);
    for (int y = 0; y < ref.Height; ++y)
      for (int x = 0; x < ref.Width; ++x) {
        const TRGB p = r.Bitmap.GetPixels(x, y);
        const uint8_t* q = ref.At(x, y);
        ASSERT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{q[0], q[1], q[2]})) << x << "," << y;
      }
  }
  ASSERT_TRUE(testsupport::HasTool("dcmdjpeg --version")) << "dcmtk missing (tools/setup.sh installs it)";
  testsupport::TempDir dir;
  for (const char* name : {"JPGExtended.dcm", "JPEG-lossy.dcm"}) {
    SCOPED_TRACE(name);
    const std::string plain = (dir.Path() / name).string();
    ASSERT_EQ(std::system(("dcmdjpeg '" + kPydicom + name + "' '" + plain + "' > /dev/null 2>&1").c_str()), 0);
    TRead r, native;
    Decode(bmptest::ReadFile(kPydicom + name), r);
    Decode(bmptest::ReadFile(plain), native);
    EXPECT_FALSE(r.Aborted);
    ASSERT_FALSE(native.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie16g);
    ASSERT_EQ(r.Bitmap.Width(), 256);
    ASSERT_EQ(r.Bitmap.Height(), 1024);
    int bad = 0;
    for (int y = 0; y < 1024; ++y)
      for (int x = 0; x < 256; ++x) bad += Grey(r.Bitmap, x, y) != Grey(native.Bitmap, x, y);
    EXPECT_EQ(bad, 0);
  }
  // Cut inside the frame, or a frame whose header disagrees with the
  // attributes: refused.
  std::vector<uint8_t> bytes = bmptest::ReadFile(Fixture("grey12_jpeg.dcm"));
  for (const size_t cut : {bytes.size() - 200, bytes.size() - 600}) {
    TRead r;
    Decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), r);
    EXPECT_TRUE(r.Aborted) << cut;
  }
  const uint8_t sof[] = {0xFF, 0xC1, 0x00, 0x0B, 12};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(sof), std::end(sof));
  ASSERT_NE(at, bytes.end());
  at[8] ^= 1;  // the width's low byte
  TRead r;
  Decode(bytes, r);
  EXPECT_TRUE(r.Aborted);
}

// The 12-bit JPEG decoder is a module loaded with its library on the first
// such frame: without it the frame fails with the module's name, and other
// frames of the same reader still decode.
TEST(DICOMFiles, WithoutTheTwelveBitModuleSuchFramesFailAndSayWhy) {
  const std::vector<uint8_t> bytes = bmptest::ReadFile(Fixture("grey12_jpeg.dcm"));
  IESetDICOMJpeg12ModuleNamesForTest({"/nonexistent/libie_dicom_jpeg12.so"});
  TRead r;
  std::string why;
  {
    TBytesStream s(bytes);
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.Aborting = &abort;
    p.FailReason = &why;
    IEDecodeDICOM(&s, r.Params, &r.Bitmap, p, false);
    r.Aborted = abort;
  }
  TRead plain;
  Decode(bmptest::ReadFile(Fixture("grey12_jpeg.dcm")), plain, 0, true);
  IESetDICOMJpeg12ModuleNamesForTest({});
  EXPECT_TRUE(r.Aborted);
  EXPECT_NE(why.find("12-bit JPEG decoder is not available"), std::string::npos) << why;
  EXPECT_NE(why.find("/nonexistent/libie_dicom_jpeg12.so"), std::string::npos) << why;
  EXPECT_FALSE(plain.Aborted);  // the attributes need no decoder

  TRead again;
  Decode(bytes, again);
  EXPECT_FALSE(again.Aborted);
  EXPECT_EQ(CompareGrey(again.Bitmap, ReadPGM(Fixture("grey12_jpeg.pgm"))), 0);
}

TEST(DICOMFiles, LargerPydicomFilesDecodeToTheirSize) {
  struct {
    const char* File;
    int Width, Height;
    TIEPixelFormat Format;
  } cases[] = {{"JPEG2000.dcm", 256, 1024, ie16g}, {"image_dfl.dcm", 512, 512, ie8g}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TRead r;
    Decode(bmptest::ReadFile(kPydicom + c.File), r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(r.Bitmap.Width(), c.Width);
    EXPECT_EQ(r.Bitmap.Height(), c.Height);
  }
}

// Three 8-bit frames, each spanning 0..255, native and compressed with and
// without an offset table; index 5 is limited to the last frame.
TEST(DICOMFiles, MultiFrameSelectsEachFrame) {
  for (const char* f : {"mf8.dcm", "mf8_sv1.dcm", "mf8_sv1_notable.dcm", "mf8_rle.dcm"}) {
    const std::vector<uint8_t> bytes = bmptest::ReadFile(Fixture(f));
    TBytesStream s(bytes);
    EXPECT_EQ(IECountDICOMStreamImages(&s), 3) << f;
    for (int index : {0, 1, 2, 5}) {
      SCOPED_TRACE(std::string(f) + " frame " + std::to_string(index));
      TRead r;
      Decode(bytes, r, index);
      EXPECT_FALSE(r.Aborted);
      ASSERT_EQ(r.Bitmap.Width(), 24);
      ASSERT_EQ(r.Bitmap.Height(), 16);
      EXPECT_EQ(r.Params.ImageCount(), 3);
      const int k = std::min(index, 2);
      int bad = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
          int want = (x * 11 + y * 7 + k * 40) % 256;
          if (x == 0 && y == 0) want = 0;
          if (x == 23 && y == 15) want = 255;
          bad += Grey(r.Bitmap, x, y) != want;
        }
      EXPECT_EQ(bad, 0);
    }
  }
}

TEST(DICOMFiles, PaletteUsesTheDescriptorsAndTables) {
  TRead r;
  Decode(bmptest::ReadFile(Fixture("palette8.dcm")), r);
  EXPECT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
  for (int i : {0, 9, 63}) {
    const TRGB p = r.Bitmap.GetPixels(i % 8, i / 8);
    EXPECT_EQ(p.r, 4 * i);
    EXPECT_EQ(p.g, 255 - 4 * i);
    EXPECT_EQ(p.b, 0x1234 / 257);
  }
}

// The icon's rows, columns and pixel data sit in a sequence before the image.
// Also in a deflated data set.
TEST(DICOMFiles, IconSequenceDoesNotReplaceTheImage) {
  for (const char* f : {"icon.dcm", "deflated.dcm"}) {
  SCOPED_TRACE(f);
  TRead r;
  Decode(bmptest::ReadFile(Fixture(f)), r);
  EXPECT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Width(), 24);
  ASSERT_EQ(r.Bitmap.Height(), 16);
  EXPECT_EQ(Grey(r.Bitmap, 1, 0), 11);
  EXPECT_EQ(Grey(r.Bitmap, 23, 15), 255);
  }
}

TEST(DICOMFiles, TagListHoldsEveryElementWithItsVR) {
  for (const char* f : {"MR_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm"}) {
    SCOPED_TRACE(f);
    TRead r;
    Decode(bmptest::ReadFile(kPydicom + f), r, 0, true);
    TIEDICOMTags* tags = r.Params.DICOM_Tags();
    const int32_t rows = tags->IndexOf(0x28, 0x10);
    ASSERT_GE(rows, 0);
    EXPECT_EQ(std::string(tags->GetTag(rows)->DataType, 2), "US");
    EXPECT_EQ(tags->GetTag(rows)->DataLen, 2);
    const int32_t name = tags->IndexOf(0x10, 0x10);
    ASSERT_GE(name, 0);
    EXPECT_EQ(std::string(tags->GetTag(name)->DataType, 2), "PN");
    EXPECT_EQ(r.Params.Width(), 64);
    EXPECT_EQ(r.Bitmap.Width(), 0);  // parameters only
  }
}

TEST(DICOMFiles, DetectsThePreamble) {
  const std::vector<uint8_t> with = bmptest::ReadFile(kPydicom + "MR_small.dcm");
  const std::vector<uint8_t> without = bmptest::ReadFile(kPydicom + "ExplVR_LitEndNoMeta.dcm");
  TBytesStream a(with), b(without);
  EXPECT_TRUE(IEDetectDICOM(&a));
  EXPECT_EQ(a.Position(), 0);
  EXPECT_FALSE(IEDetectDICOM(&b));
}

TEST(DICOMFiles, DamagedAndUnsupportedDataAbort) {
  struct {
    std::string File;
    int Width;  // the bitmap's width afterwards (0: nothing allocated)
  } cases[] = {{kPydicom + "MR_truncated.dcm", 64},  // cut pixel data: the rows it holds
               {kPydicom + "rtdose.dcm", 0},        // 32-bit samples
               {kPydicom + "liver_1frame.dcm", 0}}; // 1-bit samples
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TRead r;
    Decode(bmptest::ReadFile(c.File), r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Bitmap.Width(), c.Width);
  }
}

// A file cut while it is read (its size was taken whole, the bytes end
// early): native and RLE pixel data keep the rows they hold and the read
// says it was cut, rather than zeros standing in for the rest.
TEST(DICOMFiles, PixelDataCutWhileReadAbort) {
  for (const std::string name : {"mr_sv1.dcm", "mr_rle.dcm", "mf8.dcm"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = bmptest::ReadFile(Fixture(name));
    testsupport::TChunkStream s(bytes, 4096, static_cast<int64_t>(bytes.size()) - 300);
    TRead r;
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.Aborting = &abort;
    r.Params.SetImageIndex(1000);  // the last frame, which the cut reaches
    IEDecodeDICOM(&s, r.Params, &r.Bitmap, p, false);
    EXPECT_TRUE(abort);
    EXPECT_GT(r.Bitmap.Width(), 0);
  }
}

// ---------------------------------------------------------------------------
// Hand-made data sets

TDataSet Grey16(const std::vector<uint16_t>& Samples, int W, int H) {
  TDataSet d;
  d.Meta(kExplicitLE);
  d.Image(W, H, 16);
  return d;
}

void AddPixels16(TDataSet& d, const std::vector<uint16_t>& Samples) {
  std::vector<uint8_t> v;
  for (uint16_t s : Samples) {
    if (d.Big) v.insert(v.end(), {uint8_t(s >> 8), uint8_t(s)});
    else v.insert(v.end(), {uint8_t(s), uint8_t(s >> 8)});
  }
  d.Element(0x7FE0, 0x10, "OW", v);
}

TEST(DICOMWindow, CentreWidthAndInterceptMapAsTheStandardSays) {
  // Centre 40, width 400, intercept -1024: 864 (v -160) and below give 0,
  // 1264 (v 240) and above the top; 1064 (v 40) the middle.
  TDataSet d = Grey16({}, 4, 1);
  d.Text(0x28, 0x1050, "DS", "40");
  d.Text(0x28, 0x1051, "DS", "400");
  d.Text(0x28, 0x1052, "DS", "-1024");
  d.Text(0x28, 0x1053, "DS", "1");
  AddPixels16(d, {800, 864, 1064, 1264});
  TRead r;
  Decode(d.B, r);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(Grey(r.Bitmap, 0, 0), 0);
  EXPECT_EQ(Grey(r.Bitmap, 1, 0), 0);
  EXPECT_EQ(Grey(r.Bitmap, 2, 0), 32849);  // ((40 - 39.5) / 399 + 0.5) x 65535
  EXPECT_EQ(Grey(r.Bitmap, 3, 0), 65535);
}

TEST(DICOMWindow, WidthOneAndFlatPicturesAreDefined) {
  struct {
    const char* Centre;
    const char* Width;
    std::vector<uint16_t> In, Out;
  } cases[] = {
      {"100", "1", {99, 100, 101, 50}, {0, 65535, 65535, 0}},  // threshold at the centre
      {"", "", {7, 7, 7, 7}, {7, 7, 7, 7}},                    // flat: the values stay
      {"0", "300", {1, 2, 3, 4}, {0, 21845, 43690, 65535}},    // centre 0: no window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Centre) + "/" + c.Width);
    TDataSet d = Grey16({}, 4, 1);
    if (*c.Centre) {
      d.Text(0x28, 0x1050, "DS", c.Centre);
      d.Text(0x28, 0x1051, "DS", c.Width);
    }
    AddPixels16(d, c.In);
    TRead r;
    Decode(d.B, r);
    EXPECT_FALSE(r.Aborted);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Grey(r.Bitmap, x, 0), c.Out[x]) << x;
  }
}

TEST(DICOMNative, LayoutsAndByteOrders) {
  // 8-bit MONOCHROME1 is complemented; RGB planar 0 and 1; 12-bit packed;
  // big-endian 16-bit.
  {
    TDataSet d;
    d.Meta(kExplicitLE);
    d.Image(3, 1, 8, 1, "MONOCHROME1");
    d.Element(0x7FE0, 0x10, "OB", {0, 128, 255, 0});
    TRead r;
    Decode(d.B, r);
    EXPECT_EQ(Grey(r.Bitmap, 0, 0), 255);
    EXPECT_EQ(Grey(r.Bitmap, 2, 0), 0);
  }
  for (int planar : {0, 1}) {
    TDataSet d;
    d.Meta(kExplicitLE);
    d.Image(2, 1, 8, 3, "RGB");
    d.US(0x28, 6, {uint16_t(planar)});
    d.Element(0x7FE0, 0x10, "OB",
              planar ? std::vector<uint8_t>{255, 0, 0, 0, 0, 200} : std::vector<uint8_t>{255, 0, 0, 0, 0, 200});
    TRead r;
    Decode(d.B, r);
    ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    const TRGB a = r.Bitmap.GetPixels(0, 0), b = r.Bitmap.GetPixels(1, 0);
    if (planar == 0) {
      EXPECT_EQ(a, (TRGB{0, 0, 255}));
      EXPECT_EQ(b, (TRGB{200, 0, 0}));
    } else {  // red plane 255 0, green 0 0, blue 0 200
      EXPECT_EQ(a, (TRGB{0, 0, 255}));
      EXPECT_EQ(b, (TRGB{200, 0, 0}));
    }
  }
  {
    // Packed 12 bits: samples 0x123 and 0x456 in bytes 23 61 45.
    TDataSet d;
    d.Meta(kExplicitLE);
    d.Image(2, 1, 12);
    d.Element(0x7FE0, 0x10, "OB", {0x23, 0x61, 0x45, 0});
    TRead r;
    Decode(d.B, r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(Grey(r.Bitmap, 0, 0), 0);
    EXPECT_EQ(Grey(r.Bitmap, 1, 0), 65535);
    EXPECT_EQ(r.Params.BitsPerSample(), 12);
  }
  {
    TDataSet d;
    d.Meta("1.2.840.10008.1.2.2");
    d.Big = true;
    d.Image(3, 1, 16);
    AddPixels16(d, {0x0100, 0x0200, 0x0300});
    TRead r;
    Decode(d.B, r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(Grey(r.Bitmap, 0, 0), 0);
    EXPECT_EQ(Grey(r.Bitmap, 1, 0), 32767);
    EXPECT_EQ(Grey(r.Bitmap, 2, 0), 65535);
  }
}

TEST(DICOMParse, PrivateElementsTakeTheFilesVROrXs) {
  for (bool implicit : {false, true}) {
    TDataSet d;
    d.Implicit = implicit;
    d.Text(0x0009, 0x1010, "LO", "private");
    d.Image(1, 1, 8);
    d.Element(0x7FE0, 0x10, "OB", {9, 0});
    TRead r;
    Decode(d.B, r);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.Width(), 1);
    const TIEDICOMTags* tags = r.Params.DICOM_Tags();
    const int32_t i = tags->IndexOf(0x0009, 0x1010);
    ASSERT_GE(i, 0);
    EXPECT_EQ(std::string(tags->GetTag(i)->DataType, 2), implicit ? "xs" : "LO");
    EXPECT_EQ(tags->GetTagString(i), "private ");
  }
}

TEST(DICOMParse, HostileStructureEndsCleanly) {
  // Deeply nested undefined-length sequences; a palette without tables; an
  // encapsulated value under a transfer syntax nobody decodes; a length past
  // the end.
  {
    TDataSet d;
    d.Meta(kExplicitLE);
    for (int i = 0; i < 200; ++i) {
      d.Element(0x0040, 0x0275, "SQ", {}, true);
      d.Element(0xFFFE, 0xE000, "", {}, true);
    }
    TRead r;
    Decode(d.B, r);
    EXPECT_TRUE(r.Aborted);
  }
  {
    TDataSet d;
    d.Meta(kExplicitLE);
    d.Image(2, 1, 8, 1, "PALETTE COLOR");
    d.Element(0x7FE0, 0x10, "OB", {0, 1});
    TRead r;
    Decode(d.B, r);
    EXPECT_TRUE(r.Aborted);
  }
  {
    TDataSet d;
    d.Meta("1.2.840.10008.1.2.4.100");
    d.Image(2, 1, 8);
    d.Element(0x7FE0, 0x10, "OB", {}, true);
    d.Element(0xFFFE, 0xE000, "", {});
    d.Element(0xFFFE, 0xE000, "", {1, 2, 3, 4});
    d.Element(0xFFFE, 0xE0DD, "", {});
    TRead r;
    Decode(d.B, r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Bitmap.Width(), 0);
  }
  {
    TDataSet d;
    d.Meta(kExplicitLE);
    d.Image(2, 1, 8);
    d.Element(0x0008, 0x0010, "OB", {1, 2});
    d.B[d.B.size() - 3] = 0x7F;  // the length's top byte
    TRead r;
    Decode(d.B, r);
    EXPECT_EQ(r.Bitmap.Width(), 0);
  }
}

// ---------------------------------------------------------------------------
// The decoders of compressed data

TEST(DICOMDecoders, PackBitsRuns) {
  struct {
    std::vector<uint8_t> In, Out;
    int64_t Count;
  } cases[] = {{{0xFE, 7}, {7, 7, 7}, 8},
               {{0x80, 0x00, 5}, {5}, 8},
               {{0x02, 1, 2, 3, 0xFF, 9}, {1, 2, 3, 9, 9}, 8},
               {{0xF9, 4}, {4, 4, 4}, 3},          // a run cut at the count
               {{0x05, 1, 2}, {1, 2}, 8}};         // a copy cut at the data's end
  for (const auto& c : cases) {
    std::vector<uint8_t> out(static_cast<size_t>(c.Count), 0xAA);
    const int64_t n = IEDecodeDICOMRLE(c.In.data(), static_cast<int64_t>(c.In.size()), out.data(), c.Count);
    ASSERT_EQ(n, static_cast<int64_t>(c.Out.size()));
    EXPECT_TRUE(std::equal(c.Out.begin(), c.Out.end(), out.begin()));
  }
}

// SOI, SOF (type Sof), DHT with the given counts, SOS, one byte of data, EOI.
std::vector<uint8_t> LosslessStream(uint8_t Sof, const std::vector<uint8_t>& Counts, int Symbols) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, Sof, 0, 11, 16, 0, 1, 0, 1, 1, 1, 0x11, 0};
  j.insert(j.end(), {0xFF, 0xC4, 0, uint8_t(3 + 16 + Symbols), 0x00});
  j.insert(j.end(), Counts.begin(), Counts.end());
  for (int i = 0; i < Symbols; ++i) j.push_back(uint8_t(i % 17));
  j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 0, 0});
  j.insert(j.end(), {0x00, 0xFF, 0xD9});
  return j;
}

TEST(DICOMDecoders, LosslessJpegHeaders) {
  TIELosslessJpegImage img;
  std::vector<uint8_t> shortStream(31, 0);
  shortStream[0] = 0xFF, shortStream[1] = 0xD8;
  EXPECT_FALSE(IEDecodeLosslessJpeg(shortStream.data(), 31, img, 100));

  std::vector<uint8_t> counts(16, 0);
  counts[1] = 2;  // two codes of 2 bits
  const std::vector<uint8_t> one = LosslessStream(0xC3, counts, 2);
  ASSERT_TRUE(IEDecodeLosslessJpeg(one.data(), static_cast<int64_t>(one.size()), img, 100));
  // P = 16, Pt = 0, first sample 2^15 plus the difference of code 00 (symbol 0).
  ASSERT_EQ(img.Samples.size(), 1u);
  EXPECT_EQ(img.Samples[0], 32768);

  counts[1] = 3;
  counts[2] = 15;  // 18 codes
  const std::vector<uint8_t> many = LosslessStream(0xC3, counts, 18);
  EXPECT_FALSE(IEDecodeLosslessJpeg(many.data(), static_cast<int64_t>(many.size()), img, 100));

  counts.assign(16, 0);
  counts[1] = 2;
  const std::vector<uint8_t> baseline = LosslessStream(0xC0, counts, 2);
  EXPECT_TRUE(IEDecodeLosslessJpeg(baseline.data(), static_cast<int64_t>(baseline.size()), img, 100));
  EXPECT_FALSE(img.Lossless);
  EXPECT_TRUE(img.Samples.empty());
}

// Compressed frames whose headers and data set agree on 65535 x 65535
// samples (16384 x 16384 for JPEG 2000, within the size limit), from a
// fragment of a few hundred bytes: each decoder is refused
// before it sizes anything from the header (the data cannot make such a
// picture), so none costs more than a few megabytes.
TEST(DICOMDecoders, HugeFramesFromTinyFragmentsAreRefused) {
  std::vector<uint8_t> counts(16, 0);
  counts[1] = 2;
  std::vector<uint8_t> lossless = LosslessStream(0xC3, counts, 2);
  lossless[7] = lossless[8] = lossless[9] = lossless[10] = 0xFF;  // Y and X
  const std::vector<uint8_t> jpegls = {0xFF, 0xD8, 0xFF, 0xF7, 0, 11, 16, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0,
                                       0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xD9};
  TIEBitmap small;
  small.Allocate(16, 16, ie24RGB);
  small.Fill(0);
  TIOParamsVals jp;
  jp.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  jp.SetBitsPerSample(16);
  TMemoryStream js;
  std::atomic<bool> jabort{false};
  TProgressRec jpr;
  jpr.Aborting = &jabort;
  IEEncodeJ2000(&js, &small, jp, jpr, 1);
  std::vector<uint8_t> j2k = bmptest::StreamBytes(js);
  for (size_t at : {size_t{8}, size_t{12}, size_t{24}, size_t{28}})  // Xsiz, Ysiz, XTsiz, YTsiz: 16384
    j2k[at] = 0, j2k[at + 1] = 0, j2k[at + 2] = 0x40, j2k[at + 3] = 0;
  struct {
    const char* Syntax;
    std::vector<uint8_t> Fragment;
    int Side;
  } cases[] = {{"1.2.840.10008.1.2.4.70", lossless, 65535},
               {"1.2.840.10008.1.2.4.80", jpegls, 65535},
               {"1.2.840.10008.1.2.4.90", j2k, 16384}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Syntax);
    if (c.Fragment.size() % 2) c.Fragment.push_back(0);
    TDataSet d;
    d.Meta(c.Syntax);
    d.Image(c.Side, c.Side, 16);
    d.Element(0x7FE0, 0x10, "OB", {}, true);
    d.Element(0xFFFE, 0xE000, "", {});
    d.Element(0xFFFE, 0xE000, "", c.Fragment);
    d.Element(0xFFFE, 0xE0DD, "", {});
    TRead r;
    const int64_t peak = testsupport::PeakHeapDuring([&] { Decode(d.B, r); });
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.Bitmap.Width(), 0);
    EXPECT_LT(peak, int64_t{16} << 20);
  }
}

// A JPEG 2000 frame of 16 x 16 whose 165-byte code stream declares
// 16,519,168 x 31,232 pixels in 64,528 tiles: OpenJPEG's header reading took
// 0.6 to 1 GB for it before the frame's size was compared. The size marker is
// read and compared first.
TEST(DICOMDecoders, JpegTwoThousandTileGridsAreJudgedBeforeOpenJpeg) {
  std::vector<uint8_t> b;
  auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
  auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
  u16(0xFF4F), u16(0xFF51), u16(47), u16(0), u32(16519168), u32(31232), u32(0), u32(0), u32(4096), u32(2048);
  u32(0), u32(0), u16(3);
  for (int c = 0; c < 3; ++c) b.insert(b.end(), {7, 1, 1});
  u16(0xFF52), u16(12), b.insert(b.end(), {0, 0, 0, 1, 0, 5, 4, 4, 0, 1});
  u16(0xFF5C), u16(19), b.push_back(0x40), b.insert(b.end(), 16, 0x40);
  u16(0xFF90), u16(10), u16(0), u32(79), b.insert(b.end(), {0, 1}), u16(0xFF93), b.insert(b.end(), 63, 0x80);
  u16(0xFFD9);
  ASSERT_EQ(b.size(), 165u);
  b.push_back(0);
  TDataSet d;
  d.Meta("1.2.840.10008.1.2.4.90");
  d.Image(16, 16, 8);
  d.Element(0x7FE0, 0x10, "OB", {}, true);
  d.Element(0xFFFE, 0xE000, "", {});
  d.Element(0xFFFE, 0xE000, "", b);
  d.Element(0xFFFE, 0xE0DD, "", {});
  TRead r;
  const int64_t peak = testsupport::PeakHeapDuring([&] { Decode(d.B, r); });
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 0);
  EXPECT_LT(peak, int64_t{4} << 20);
}

// Damaged JPEG-LS scan data that reaches the end of its fragment without a
// marker (from a fuzzer): CharLS spent seconds on this 16 x 8 frame before
// the decoder ended its input with a marker. Now it fails at once, as damaged.
TEST(DICOMDecoders, JpegLsDataRunningIntoTheFragmentsEndFailsAsDamaged) {
  std::vector<uint8_t> jpegls = {0xFF, 0xD8, 0xFF, 0xF7, 0, 11, 16, 0, 8, 0, 16, 1, 1, 0x11, 0,  // 16 x 8, 16 bits
                                 0xFF, 0xF8, 0, 13, 1, 0xFF, 0xFF, 0, 18, 0, 67, 1, 20, 0, 64,   // preset parameters
                                 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0, 0x0F, 0x3D, 0x12, 0x62};
  jpegls.resize(162, 0);
  jpegls.insert(jpegls.end(), {'D', 'I', 'C', 'M', 2, 0, 0, 0, 'U', 'L', 4, 0});
  TDataSet d;
  d.Meta("1.2.840.10008.1.2.4.80");
  d.Image(16, 8, 16);
  d.Element(0x7FE0, 0x10, "OB", {}, true);
  d.Element(0xFFFE, 0xE000, "", {});
  d.Element(0xFFFE, 0xE000, "", jpegls);
  d.Element(0xFFFE, 0xE0DD, "", {});
  TRead r;
  Decode(d.B, r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 0);
}

// A lossless JPEG writer for one 8-bit component: predictor Ss, restart
// every Restart samples (0: none), rows of a restart interval's first row
// predicted from the left as T.81 asks. Nine 4-bit codes, one a category.
std::vector<uint8_t> EncodeLossless(const std::vector<uint8_t>& Px, int W, int H, int Ss, int Restart) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, uint8_t(H >> 8), uint8_t(H), uint8_t(W >> 8), uint8_t(W),
                            1, 1, 0x11, 0};
  j.insert(j.end(), {0xFF, 0xC4, 0, uint8_t(3 + 16 + 9), 0x02, 0, 0, 0, 9});  // table id 2
  j.insert(j.end(), 12, 0);
  for (int i = 0; i <= 8; ++i) j.push_back(uint8_t(i));
  if (Restart > 0) j.insert(j.end(), {0xFF, 0xDD, 0, 4, uint8_t(Restart >> 8), uint8_t(Restart)});
  j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x20, uint8_t(Ss), 0, 0});
  uint32_t acc = 0;
  int n = 0;
  auto put = [&](uint32_t bits, int len) {
    for (int i = len - 1; i >= 0; --i) {
      acc = acc << 1 | ((bits >> i) & 1);
      if (++n == 8) {
        j.push_back(uint8_t(acc));
        if (acc == 0xFF) j.push_back(0);
        acc = 0, n = 0;
      }
    }
  };
  auto flush = [&] {
    while (n != 0) put(1, 1);
  };
  int marker = 0;
  bool firstRow = true;
  for (int y = 0; y < H; ++y) {
    firstRow = y == 0;
    for (int x = 0; x < W; ++x) {
      const int i = y * W + x;
      bool restartNow = false;
      if (Restart > 0 && i > 0 && i % Restart == 0) {
        flush();
        j.insert(j.end(), {0xFF, uint8_t(0xD0 + (marker++ & 7))});
        restartNow = firstRow = true;
      }
      int pred;
      if (i == 0 || restartNow) pred = 128;
      else if (firstRow) pred = Px[i - 1];
      else if (x == 0) pred = Px[i - W];
      else if (Ss == 1) pred = Px[i - 1];
      else pred = Px[i - 1] + Px[i - W] - Px[i - W - 1];  // Ss 4
      const int d = Px[i] - pred;
      int cat = 0;
      while ((1 << cat) <= std::abs(d)) ++cat;
      put(uint32_t(cat), 4);
      if (cat > 0) put(uint32_t(d >= 0 ? d : d + (1 << cat) - 1), cat);
    }
  }
  flush();
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

TEST(DICOMDecoders, LosslessJpegRestartIntervalsAndTableIds) {
  const int W = 7, H = 5;
  std::vector<uint8_t> px;
  for (int i = 0; i < W * H; ++i) px.push_back(uint8_t((i * 37 + (i / W) * 11) % 256 == 0 ? 255 : (i * 37) % 256));
  for (int ss : {1, 4})
    for (int restart : {0, W, 2 * W, 3}) {
      SCOPED_TRACE("Ss " + std::to_string(ss) + " restart " + std::to_string(restart));
      const std::vector<uint8_t> j = EncodeLossless(px, W, H, ss, restart);
      TIELosslessJpegImage img;
      ASSERT_TRUE(IEDecodeLosslessJpeg(j.data(), static_cast<int64_t>(j.size()), img, 1000));
      ASSERT_EQ(img.Samples.size(), px.size());
      for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(img.Samples[i], px[i]) << i;
      // Cut inside the data: false, with the rows before the cut.
      const size_t cut = j.size() / 2;
      EXPECT_FALSE(IEDecodeLosslessJpeg(j.data(), static_cast<int64_t>(cut), img, 1000));
    }
}

}  // namespace

namespace {

// Every file pydicom ships decodes or sets the abort flag, and a decoded
// picture has the size its data set gives.
TEST(DICOMFiles, EveryPydicomFileEndsCleanly) {
  int decoded = 0;
  for (const auto& e : std::filesystem::directory_iterator(kPydicom)) {
    if (e.path().extension() != ".dcm") continue;
    SCOPED_TRACE(e.path().string());
    TRead r;
    Decode(bmptest::ReadFile(e.path().string()), r);
    if (!r.Aborted && r.Bitmap.Width() > 0) {
      ++decoded;
      EXPECT_EQ(r.Bitmap.Width(), r.Params.Width());
      EXPECT_EQ(r.Bitmap.Height(), r.Params.Height());
    }
  }
  EXPECT_GE(decoded, 30);
}

}  // namespace
