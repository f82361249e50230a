// The camera RAW reader against LibRaw's own tool: tiny DNG files
// (tools/make_raw_fixtures.py) decoded by dcraw_emu to linear 16-bit RGB,
// taken through the reader's tone curve here and compared pixel for pixel;
// the CIFF heap walk on hand-made heaps and a camera's CIFF file; a DNG's
// maker note in its private data; the Fuji straightening's edges.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/makernote.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/externaltools.h"
#include "tests/support/heappeak.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;

std::string Fixture(const std::string& Name) { return bmptest::DataPath("formats/raw/" + Name); }

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  bool Aborted = false;
};

void Decode(const std::vector<uint8_t>& Bytes, TRead& R, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  std::atomic<bool> abort{false};
  TProgressRec p;
  p.Aborting = &abort;
  IEDecodeRAW(&s, &R.Bitmap, R.Params, p, ParamsOnly);
  R.Aborted = abort;
}

// A 16-bit PPM from dcraw_emu: linear red, green, blue.
struct TLinear {
  int W = 0, H = 0;
  std::vector<uint16_t> V;
  const uint16_t* At(int x, int y) const { return V.data() + (static_cast<size_t>(y) * W + x) * 3; }
};
TLinear ReadLinear(const std::string& Path) {
  const std::vector<uint8_t> d = bmptest::ReadFile(Path);
  TLinear l;
  int maxval = 0;
  size_t p = 2;
  int* fields[3] = {&l.W, &l.H, &maxval};
  for (int* f : fields) {
    while (std::isspace(d[p])) ++p;
    while (std::isdigit(d[p])) *f = *f * 10 + (d[p++] - '0');
  }
  ++p;
  for (size_t i = 0; i < static_cast<size_t>(l.W) * l.H * 3; ++i)
    l.V.push_back(static_cast<uint16_t>(d[p + 2 * i] << 8 | d[p + 2 * i + 1]));
  return l;
}

// The reader's tone curve on linear data: the white point of the top Share
// of magnitudes, the power curve of Gamma and Bright.
struct TCurve {
  std::vector<double> Lut;
  std::vector<uint16_t> Mag;
  TCurve(const TLinear& L, double Share, double Gamma, double Bright) {
    std::vector<int64_t> hist(8192, 0);
    for (int i = 0; i < L.W * L.H; ++i) {
      const double r = L.V[3 * i], g = L.V[3 * i + 1], b = L.V[3 * i + 2];
      Mag.push_back(static_cast<uint16_t>(std::min(65535.0, std::trunc(std::sqrt(r * r + g * g + b * b) / 2))));
      ++hist[Mag.back() >> 3];
    }
    double white = 1;
    int64_t total = 0;
    for (int bin = 8191; bin >= 1; --bin) {
      total += hist[bin];
      if (total > Share * L.W * L.H) {
        white = 16.0 * bin;
        break;
      }
    }
    Lut.assign(65536, 0);
    for (int i = 1; i < 65536; ++i) Lut[i] = std::pow(2 * i / white, Gamma - 1) * Bright * 442 / white;
  }
};

// Pixels of a 48-bit result that differ from the curve on the linear data
// (Trim: the border the interpolation leaves out; VMag: rows repeated).
int Compare48(TIEBitmap& B, const TLinear& L, const TCurve& C, int Trim, int VMag = 1) {
  EXPECT_EQ(B.PixelFormat(), ie48RGB);
  EXPECT_EQ(B.Width(), L.W - 2 * Trim);
  EXPECT_EQ(B.Height(), (L.H - 2 * Trim) * VMag);
  if (B.Width() != L.W - 2 * Trim || B.Height() != (L.H - 2 * Trim) * VMag) return -1;
  int bad = 0;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      const int lx = x + Trim, ly = y / VMag + Trim;
      const double f = C.Lut[C.Mag[static_cast<size_t>(ly) * L.W + lx]];
      const uint16_t* got = static_cast<uint16_t*>(B.ScanLine(y)) + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const double v = std::trunc(L.At(lx, ly)[c] * f * 65535 / 255);
        bad += got[c] != (v >= 65536 ? 65535 : static_cast<uint16_t>(v));
      }
    }
  return bad;
}

TEST(RAWReader, MatchesLibRawsLinearDecodeThroughTheToneCurve) {
  struct {
    const char* File;
    const char* Linear;
    bool Half, CameraWB;
    double Share;
    int Trim, VMag;
  } cases[] = {{"cfa.dng", "cfa_linear.ppm", false, false, 0.01, 1, 1},
               {"cfa.dng", "cfa_linear_half.ppm", true, false, 0.01, 0, 1},
               {"cfa.dng", "cfa_linear_camerawb.ppm", false, true, 0.01, 1, 1},
               {"cfa_fuji.dng", "cfa_fuji_linear.ppm", false, false, 0.005, 1, 1},
               {"cfa_tall.dng", "cfa_linear.ppm", false, false, 0.01, 1, 2},
               {"ciff.crw", "ciff_linear.ppm", false, false, 0.01, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " " + c.Linear);
    TRead r;
    r.Params.SetIsNativePixelFormat(true);
    r.Params.SetRAW_HalfSize(c.Half);
    r.Params.SetRAW_UseCameraWB(c.CameraWB);
    Decode(bmptest::ReadFile(Fixture(c.File)), r);
    ASSERT_FALSE(r.Aborted);
    const TLinear lin = ReadLinear(Fixture(c.Linear));
    const TCurve curve(lin, c.Share, r.Params.RAW_Gamma(), r.Params.RAW_Bright());
    EXPECT_EQ(Compare48(r.Bitmap, lin, curve, c.Trim, c.VMag), 0);
    EXPECT_EQ(r.Params.BitsPerSample(), 16);
  }
}

TEST(RAWReader, EightBitOutputIsBlueGreenRed) {
  TRead r;
  Decode(bmptest::ReadFile(Fixture("cfa.dng")), r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
  const TLinear lin = ReadLinear(Fixture("cfa_linear.ppm"));
  const TCurve curve(lin, 0.01, r.Params.RAW_Gamma(), r.Params.RAW_Bright());
  int bad = 0;
  for (int y = 0; y < r.Bitmap.Height(); ++y)
    for (int x = 0; x < r.Bitmap.Width(); ++x) {
      const double f = curve.Lut[curve.Mag[static_cast<size_t>(y + 1) * lin.W + x + 1]];
      const uint8_t* got = static_cast<uint8_t*>(r.Bitmap.ScanLine(y)) + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const double v = std::trunc(lin.At(x + 1, y + 1)[c] * f);
        bad += got[2 - c] != (v >= 256 ? 255 : static_cast<uint8_t>(v));
      }
    }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(r.Params.BitsPerSample(), 8);
}

TEST(RAWReader, ParametersProbeAndPreview) {
  const std::vector<uint8_t> dng = bmptest::ReadFile(Fixture("cfa.dng"));
  TRead r;
  Decode(dng, r, true);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 0);
  EXPECT_EQ(r.Params.Width(), 30);
  EXPECT_EQ(r.Params.Height(), 22);
  EXPECT_EQ(r.Params.RAW_Camera().rfind("TESTMAKER Test Camera", 0), 0u);

  TBytesStream s(dng);
  s.SetPosition(0);
  EXPECT_TRUE(IEDetectRAW(&s));
  EXPECT_EQ(s.Position(), 0);
  std::vector<uint8_t> junk(4000, 0x5A);
  TBytesStream j(junk);
  EXPECT_FALSE(IEDetectRAW(&j));
  TRead bad;
  Decode(junk, bad);
  EXPECT_TRUE(bad.Aborted);

  // Preview mode delivers the 16 x 12 picture of IFD 0 and decodes nothing else.
  TRead p;
  p.Params.SetRAW_GetExifThumbnail(true);
  Decode(bmptest::ReadFile(Fixture("cfa_preview.dng")), p);
  EXPECT_FALSE(p.Aborted);
  EXPECT_EQ(p.Bitmap.Width(), 16);
  EXPECT_EQ(p.Bitmap.Height(), 12);
  EXPECT_EQ(p.Bitmap.GetPixels(3, 3), (TRGB{50, 100, 200}));
}

// LibRaw is loaded by the first probe or read; without it no file is a
// camera file and a read fails with the library's name.
TEST(RAWReader, WithoutLibRawNothingIsDetectedAndReadsFailSayingWhy) {
  const std::vector<uint8_t> dng = bmptest::ReadFile(Fixture("cfa.dng"));
  IESetRAWLibraryNamesForTest({"libie-no-such-raw-library.so.20"});
  TBytesStream s(dng);
  const bool detected = IEDetectRAW(&s);
  TRead r;
  std::string why;
  {
    TBytesStream in(dng);
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.Aborting = &abort;
    p.FailReason = &why;
    IEDecodeRAW(&in, &r.Bitmap, r.Params, p, false);
    r.Aborted = abort;
  }
  IESetRAWLibraryNamesForTest({});
  EXPECT_FALSE(detected);
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 0);
  EXPECT_NE(why.find("LibRaw is not available"), std::string::npos) << why;
  EXPECT_NE(why.find("libie-no-such-raw-library.so.20"), std::string::npos) << why;

  TBytesStream again(dng);
  EXPECT_TRUE(IEDetectRAW(&again));
  TRead ok;
  Decode(dng, ok);
  EXPECT_FALSE(ok.Aborted);
  EXPECT_EQ(ok.Bitmap.Width(), ok.Params.Width());
  EXPECT_GT(ok.Bitmap.Width(), 0);
}

// A camera file without its pixel data (test files that keep only the
// metadata, a few KB) is refused with the reason; before, the decoder made
// a full-size uniform picture of it and the read answered success. The
// metadata stay readable.
TEST(RAWReader, AFileWithoutItsPixelDataIsRefused) {
  const std::vector<uint8_t> dng = bmptest::ReadFile(Fixture("cfa.dng"));
  // The fixture's one strip: 32 x 24 16-bit samples from byte 4096.
  const size_t strip = 4096;
  ASSERT_EQ(dng.size(), strip + 32 * 24 * 2);
  auto filled = [&](uint8_t Value) {
    std::vector<uint8_t> d = dng;
    std::fill(d.begin() + strip, d.end(), Value);
    return d;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"cut before the strip", std::vector<uint8_t>(dng.begin(), dng.begin() + strip), "pixel data"},
      {"cut inside the strip", std::vector<uint8_t>(dng.begin(), dng.begin() + strip + 700), "pixel data"},
      {"the strip blanked", filled(0), "holds no pixel data"},
      {"the strip one value", filled(0x5A), "holds no pixel data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRead r;
    std::string why;
    TBytesStream in(c.bytes);
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.Aborting = &abort;
    p.FailReason = &why;
    IEDecodeRAW(&in, &r.Bitmap, r.Params, p, false);
    EXPECT_TRUE(abort.load());
    EXPECT_EQ(r.Bitmap.Width(), 0);
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    TRead params;
    Decode(c.bytes, params, true);
    EXPECT_FALSE(params.Aborted);
    EXPECT_EQ(params.Params.RAW_Camera().rfind("TESTMAKER Test Camera", 0), 0u);
  }
}

// A read's reason for refusing, "" when it loads.
std::string RefusalOf(const std::vector<uint8_t>& Bytes, TRead& R) {
  std::string why;
  TBytesStream in(Bytes);
  std::atomic<bool> abort{false};
  TProgressRec p;
  p.Aborting = &abort;
  p.FailReason = &why;
  IEDecodeRAW(&in, &R.Bitmap, R.Params, p, false);
  R.Aborted = abort;
  return R.Aborted ? why : "";
}

// A DNG without its sensor data (nodata.dng: a lossless-JPEG strip that
// would start at the file's end, as in sample files that keep only the
// metadata), read in one process before and after other camera files, and
// with its strip pointing at bytes of the file that hold no strip: refused
// each time for the same reason. LibRaw's decoder writes none of the
// sensor's values there; the reader judged and showed what the heap held in
// their place, so the file was refused in a fresh process and loaded as a
// picture of leftover memory after other files.
TEST(RAWReader, AFileWithoutSensorDataIsRefusedAlikeWhateverWasReadBefore) {
  const std::vector<uint8_t> nodata = bmptest::ReadFile(Fixture("nodata.dng"));
  // The strip's offset (tag 273) pointing at the file's first bytes (a TIFF
  // header, no JPEG stream) with its length inside the file.
  std::vector<uint8_t> inside = nodata;
  inside.resize(nodata.size() + 4096, 0);
  bool pointed = false;
  for (size_t e = 10; e + 12 <= 10 + 12 * size_t{inside[8]}; e += 12)
    if (inside[e] == 0x11 && inside[e + 1] == 0x01) {
      std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(e + 8), 4, uint8_t{0});
      pointed = true;
    } else if (inside[e] == 0x17 && inside[e + 1] == 0x01) {
      inside[e + 8] = 0, inside[e + 9] = 0x10, inside[e + 10] = 0, inside[e + 11] = 0;
    }
  ASSERT_TRUE(pointed);
  std::vector<std::string> reasons, inReasons;
  for (const char* before : {"", "cfa.dng", "ciff.crw", "cfa_fuji.dng", "cfa_tall.dng", "cfa_preview.dng"}) {
    SCOPED_TRACE(std::string("after ") + before);
    if (*before) {
      TRead other;
      Decode(bmptest::ReadFile(Fixture(before)), other);
      ASSERT_FALSE(other.Aborted);
    }
    TRead r, s;
    reasons.push_back(RefusalOf(nodata, r));
    inReasons.push_back(RefusalOf(inside, s));
    EXPECT_EQ(r.Bitmap.Width(), 0);
    EXPECT_EQ(s.Bitmap.Width(), 0);
  }
  for (const std::string& why : reasons) EXPECT_EQ(why, "The camera file ends before its pixel data");
  for (const std::string& why : inReasons)
    EXPECT_EQ(why, "The camera file holds no pixel data: every sensor value is the same");
}

// The cleared sensor buffers ask nothing of the program: neither it nor our
// libraries export an allocator for LibRaw to find (a program that links
// the reader statically or loads it as a plug-in has none), and camera
// files read all the same (the reader refuses a file whose buffer LibRaw
// took from an allocator other than ours).
TEST(RAWReader, TheClearedBuffersNeedNoExportOfTheProgram) {
  TRead r;
  Decode(bmptest::ReadFile(Fixture("cfa.dng")), r);
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN6LibRaw6mallocEm"), nullptr) << "an allocator of LibRaw's is exported";
}

// A tiny DNG that declares a 20000 x 20000 lossless-JPEG sensor is refused
// before the decoder allocates its buffer (800 MB before); the same file
// declaring nodata.dng's 256 x 192 costs what such a sensor does.
TEST(RAWReader, ASensorTheFileCannotHoldIsRefusedBeforeItsBufferIsTaken) {
  const std::vector<uint8_t> nodata = bmptest::ReadFile(Fixture("nodata.dng"));
  std::vector<uint8_t> huge = nodata;
  for (size_t e = 10; e + 12 <= 10 + 12 * size_t{huge[8]}; e += 12)
    if (huge[e + 1] == 0x01 && (huge[e] == 0x00 || huge[e] == 0x01 || huge[e] == 0x16)) {
      const uint32_t v = 20000;
      std::memcpy(&huge[e + 8], &v, 4);  // width, height, rows per strip (little-endian LONGs)
    }
  TRead probe;
  Decode(huge, probe, true);
  ASSERT_FALSE(probe.Aborted);
  ASSERT_EQ(probe.Params.Width(), 19998);
  std::string why;
  const int64_t peak = testsupport::PeakHeapDuring([&] {
    TRead r;
    why = RefusalOf(huge, r);
  });
  EXPECT_EQ(why, IEReasonTooLarge);
  if (peak >= 0) {
    EXPECT_LT(peak, int64_t{16} << 20);
  }
}

// Matching the colours to a flat preview makes every pixel the preview's colour.
TEST(RAWReader, AutoAdjustMatchesThePreviewsHistograms) {
  for (bool native : {false, true}) {
    TRead r;
    r.Params.SetRAW_AutoAdjustColors(true);
    r.Params.SetIsNativePixelFormat(native);
    Decode(bmptest::ReadFile(Fixture("cfa_preview.dng")), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), 30);
    int bad = 0;
    for (int y = 0; y < r.Bitmap.Height(); ++y)
      for (int x = 0; x < r.Bitmap.Width(); ++x) bad += r.Bitmap.GetPixels(x, y) != TRGB{50, 100, 200};
    EXPECT_EQ(bad, 0) << native;
  }
}

// ---------------------------------------------------------------------------
// CIFF heaps

struct TCIFF {
  std::vector<uint8_t> B;
  bool Big = false;  // "MM": numbers big-endian
  void U16(size_t At, uint16_t v) {
    B[At + Big] = uint8_t(v), B[At + !Big] = uint8_t(v >> 8);
  }
  void U32(size_t At, uint32_t v) {
    U16(At + 2 * Big, uint16_t(v));
    U16(At + 2 * !Big, uint16_t(v >> 16));
  }
  // A heap at Offset of Length bytes whose directory (at DirAt, relative)
  // holds the entries (type, size, offset relative to the heap).
  void Heap(size_t Offset, size_t Length, size_t DirAt, const std::vector<std::array<uint32_t, 3>>& Entries) {
    if (B.size() < Offset + Length) B.resize(Offset + Length, 0);
    U32(Offset + Length - 4, static_cast<uint32_t>(DirAt));
    U16(Offset + DirAt, static_cast<uint16_t>(Entries.size()));
    for (size_t i = 0; i < Entries.size(); ++i) {
      U16(Offset + DirAt + 2 + 10 * i, static_cast<uint16_t>(Entries[i][0]));
      U32(Offset + DirAt + 4 + 10 * i, Entries[i][1]);
      U32(Offset + DirAt + 8 + 10 * i, Entries[i][2]);
    }
  }
  explicit TCIFF(size_t Size, bool BigEndian = false) : B(Size, 0), Big(BigEndian) {
    const char h[] = "II\0\0\0\0HEAPCCDR";
    std::memcpy(B.data(), h, 14);
    if (Big) B[0] = B[1] = 'M';
    U32(2, 26);
  }
};

void FillRGB(TIEBitmap& B, TRGB C) {
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) B.SetPixels(x, y, C);
}

std::vector<uint8_t> TinyJpeg(int W, int H) {
  TIEBitmap b;
  b.Allocate(W, H, ie24RGB);
  FillRGB(b, TRGB{128, 128, 128});
  TIOParamsVals p;
  TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.Aborting = &abort;
  IEEncodeJpeg(&s, &b, p, pr);
  return bmptest::StreamBytes(s);
}

TEST(RAWCIFF, MetadataAndLargestPreview) {
  // Root heap at 26: make/model text, a sub-heap 0x300A with two JPEGs and a
  // text whose data lies outside its heap.
  const std::vector<uint8_t> small = TinyJpeg(8, 8), large = TinyJpeg(24, 16);
  TCIFF f(26);
  const size_t sub = 200, subLen = 64 + small.size() + large.size();
  const size_t rootLen = 200 + subLen + 120;
  f.B.resize(26 + rootLen, 0);
  std::memcpy(f.B.data() + 26 + 10, "Maker\0Model X\0", 14);
  std::memcpy(f.B.data() + 26 + sub, small.data(), small.size());
  std::memcpy(f.B.data() + 26 + sub + small.size(), large.data(), large.size());
  f.Heap(26 + sub, subLen, small.size() + large.size(),
         {{0x2007, uint32_t(small.size()), 0}, {0x2008, uint32_t(large.size()), uint32_t(small.size())}});
  f.Heap(26, rootLen, sub + subLen,
         {{0x080A, 14, 10}, {0x0805, 50, uint32_t(rootLen)}, {0x300A, uint32_t(subLen), uint32_t(sub)}});
  f.U32(2, 26);

  TBytesStream s(f.B);
  TIOParamsVals p;
  ASSERT_TRUE(IEReadCIFFInfo(&s, p));
  EXPECT_EQ(p.EXIF_Make(), "Maker");
  EXPECT_EQ(p.EXIF_Model(), "Model X");
  EXPECT_EQ(p.EXIF_ImageDescription(), "");
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 8);  // the smaller preview is the thumbnail
  TIEBitmap big;
  IEExtractRAWJpeg(&big, &s);
  EXPECT_EQ(big.Width(), 24);
  EXPECT_EQ(big.Height(), 16);
}

// The camera-settings and shot-information records (0x102D, 0x102A) become
// the maker note's tags 1 and 4, SHORT arrays of the records' words; the
// note goes out with the EXIF block, where exiftool reads it as the maker's
// camera settings.
TEST(RAWCIFF, SettingsRecordsBecomeTheMakerNote) {
  TCIFF f(26);
  const size_t rootLen = 200;
  f.B.resize(26 + rootLen, 0);
  std::memcpy(f.B.data() + 26 + 10, "Canon\0Canon EOS D30\0", 20);
  const uint16_t settings[6] = {12, 1, 0, 4, 0, 7};  // length, macro mode 1, self-timer, quality 4 (RAW) ...
  const uint16_t shot[3] = {6, 0, 160};
  for (int i = 0; i < 6; ++i) f.U16(26 + 40 + 2 * i, settings[i]);
  for (int i = 0; i < 3; ++i) f.U16(26 + 60 + 2 * i, shot[i]);
  f.Heap(26, rootLen, 100, {{0x080A, 20, 10}, {0x102D, 12, 40}, {0x102A, 6, 60}});
  f.U32(2, 26);
  TBytesStream s(f.B);
  TIOParamsVals p;
  ASSERT_TRUE(IEReadCIFFInfo(&s, p));
  const TIETagsHandler* note = p.EXIF_MakerNote();
  ASSERT_EQ(note->TagsCount(), 2);
  EXPECT_EQ(note->GetIntegerArray(1), std::vector<int32_t>({12, 1, 0, 4, 0, 7}));
  EXPECT_EQ(note->GetIntegerArray(4), std::vector<int32_t>({6, 0, 160}));

  // A new walk starts from an empty note.
  TCIFF plain(26 + 100);
  plain.Heap(26, 100, 10, {{0x080A, 5, 0}});
  plain.U32(2, 26);
  TBytesStream ps(plain.B);
  ASSERT_TRUE(IEReadCIFFInfo(&ps, p));
  EXPECT_EQ(p.EXIF_MakerNote()->TagsCount(), 0);

  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool missing";
  s.SetPosition(0);
  TIOParamsVals q;
  ASSERT_TRUE(IEReadCIFFInfo(&s, q));
  q.SetEXIF_HasEXIFData(true);
  TIEBitmap b;
  b.Allocate(4, 4, ie24RGB);
  FillRGB(b, TRGB{10, 20, 30});
  TMemoryStream out;
  std::atomic<bool> abort{false};
  TProgressRec pr;
  pr.Aborting = &abort;
  IEEncodeTIFF(&out, false, &b, q, pr);
  ASSERT_FALSE(abort);
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "crw.tif").string();
  out.SaveToFile(path);
  const std::string tags = testsupport::Capture("exiftool -s -MacroMode -Quality -Model '" + path + "'");
  EXPECT_NE(tags.find("MacroMode                       : Macro"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Quality                         : RAW"), std::string::npos) << tags;
}

// A camera's CIFF file (tools/make_raw_fixtures.py) decodes through LibRaw
// with its records read into the EXIF fields and the maker note, though its
// embedded preview holds an EXIF block of its own (whose TIFF header was
// once taken for the file's metadata, and every CIFF record lost).
TEST(RAWCIFF, ACameraFilesRecordsBecomeItsEXIFFieldsAndMakerNote) {
  TRead r;
  Decode(bmptest::ReadFile(Fixture("ciff.crw")), r, true);
  ASSERT_FALSE(r.Aborted);
  const TIOParamsVals& p = r.Params;
  EXPECT_EQ(p.Width(), 62);
  EXPECT_EQ(p.RAW_Camera().rfind("Canon EOS D30", 0), 0u) << p.RAW_Camera();
  EXPECT_TRUE(p.EXIF_HasEXIFData());
  const struct {
    const char* Field;
    std::string Got, Want;
  } fields[] = {
      {"make", p.EXIF_Make(), "Canon"},
      {"model", p.EXIF_Model(), "Canon EOS D30"},
      {"description", p.EXIF_ImageDescription(), "A test picture"},
      {"software", p.EXIF_Software(), "Firmware Version 1.0.4"},
      {"time of the shot", p.EXIF_DateTimeOriginal(), "2003:07:18 14:25:36"},
      {"digitized", p.EXIF_DateTimeDigitized(), "2003:07:18 14:25:36"},
      {"date", p.EXIF_DateTime(), "2003:07:18 14:25:36"},
      {"orientation (turned 90 degrees)", std::to_string(p.EXIF_Orientation()), "6"},
      {"focal length", std::to_string(static_cast<int>(p.EXIF_FocalLength())), "35"},
      {"image size", std::to_string(p.EXIF_ExifImageWidth()) + "x" + std::to_string(p.EXIF_ExifImageHeight()),
       "64x48"},
  };
  for (const auto& f : fields) EXPECT_EQ(f.Got, f.Want) << f.Field;
  ASSERT_EQ(p.EXIF_OtherTags().size(), 1u);
  EXPECT_EQ(p.EXIF_OtherTags()[0].Tag, 0xA430);
  EXPECT_EQ(std::string(p.EXIF_OtherTags()[0].Data.begin(), p.EXIF_OtherTags()[0].Data.end()),
            std::string("Jane Tester", 12));
  const TIETagsHandler* note = p.EXIF_MakerNote();
  EXPECT_EQ(note->TagsCount(), 7);
  EXPECT_EQ(note->GetIntegerArray(1), std::vector<int32_t>({12, 1, 0, 4, 0, 7}));
  EXPECT_EQ(note->GetIntegerArray(2), std::vector<int32_t>({1, 35, 888, 591}));
  EXPECT_EQ(note->GetIntegerArray(4), std::vector<int32_t>({6, 0, 160}));
  EXPECT_EQ(note->GetString(7), "Firmware Version 1.0.4");
  EXPECT_EQ(note->GetString(9), "Jane Tester");
  EXPECT_EQ(note->GetInteger(0x0C), 560301234);
  EXPECT_EQ(note->TagLength(0xE0), 17);
  EXPECT_EQ(note->GetIntegerIndexed(0xE0, 1), 64);
  // The smaller preview is the thumbnail.
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 16);
  EXPECT_EQ(p.EXIF_Bitmap()->Height(), 12);
}

// The records of a big-endian ("MM") file read as in a little-endian one:
// the times of a table of dates (leap days, the last second a 32-bit count
// reaches), a serial number in its entry, a rotation of -90 degrees.
TEST(RAWCIFF, BigEndianRecordsAndTimes) {
  const struct {
    uint32_t Seconds;
    const char* When;
  } times[] = {{0, "1970:01:01 00:00:00"},
               {951782400, "2000:02:29 00:00:00"},
               {1709251199, "2024:02:29 23:59:59"},
               {4102444800, "2100:01:01 00:00:00"},
               {4294967295, "2106:02:07 06:28:15"}};
  for (bool big : {false, true}) {
    for (const auto& t : times) {
      SCOPED_TRACE(std::string(t.When) + (big ? " MM" : " II"));
      TCIFF f(26, big);
      const size_t rootLen = 200;
      f.B.resize(26 + rootLen, 0);
      f.U32(26 + 10, t.Seconds);
      f.U32(26 + 30, 64), f.U32(26 + 34, 48), f.U32(26 + 42, static_cast<uint32_t>(-90));
      f.U16(26 + 60, 12), f.U16(26 + 62, 1), f.U16(26 + 64, 0x1234);
      f.Heap(26, rootLen, 100, {{0x180E, 12, 10}, {0x1810, 28, 30}, {0x102D, 6, 60}, {0x580B, 0, 0}});
      f.U32(26 + 100 + 2 + 30 + 2, 560301234);  // the serial number: the fourth entry's size field
      TBytesStream s(f.B);
      TIOParamsVals p;
      ASSERT_TRUE(IEReadCIFFInfo(&s, p));
      EXPECT_EQ(p.EXIF_DateTimeOriginal(), t.When);
      EXPECT_EQ(p.EXIF_ExifImageWidth(), 64);
      EXPECT_EQ(p.EXIF_Orientation(), 8);
      EXPECT_EQ(p.EXIF_MakerNote()->GetIntegerArray(1), std::vector<int32_t>({12, 1, 0x1234}));
      EXPECT_EQ(p.EXIF_MakerNote()->GetInteger(0x0C), 560301234);
    }
  }
}

TEST(RAWCIFF, LoopsDeepNestingAndBadOffsetsEndTheWalk) {
  // A heap listing itself as its sub-heap; a chain of 20 nested heaps; a
  // directory offset past the heap; a heap length of 3.
  {
    TCIFF f(26 + 100);
    f.Heap(26, 100, 10, {{0x300A, 100, 0}, {0x300B, 100, 0}});
    f.U32(2, 26);
    TBytesStream s(f.B);
    TIOParamsVals p;
    EXPECT_TRUE(IEReadCIFFInfo(&s, p));
  }
  {
    const size_t n = 20, len = 40;
    TCIFF f(26 + n * len);
    for (size_t i = 0; i < n; ++i) {
      // Heap i spans the rest of the file and holds heap i + 1 at its start + len.
      const size_t off = 26 + i * len, rest = (n - i) * len;
      f.Heap(off, rest, 2, {{0x300A, uint32_t(rest - len), uint32_t(len)}});
    }
    f.U32(2, 26);
    TBytesStream s(f.B);
    TIOParamsVals p;
    EXPECT_TRUE(IEReadCIFFInfo(&s, p));
  }
  for (uint32_t dir : {90u, 0xFFFFFFF0u}) {
    TCIFF f(26 + 100);
    f.Heap(26, 100, 10, {{0x080A, 5, 0}});
    f.U32(26 + 96, dir);
    f.U32(2, 26);
    TBytesStream s(f.B);
    TIOParamsVals p;
    EXPECT_TRUE(IEReadCIFFInfo(&s, p));
    EXPECT_EQ(p.EXIF_Make(), "");
  }
  std::vector<uint8_t> notCiff(64, 0);
  TBytesStream s(notCiff);
  TIOParamsVals p;
  EXPECT_FALSE(IEReadCIFFInfo(&s, p));
}

// ---------------------------------------------------------------------------
// DNG private data

// A DNG's maker note in its private data (tools/make_raw_fixtures.py: a
// Canon note whose offsets count from the TIFF header of the camera's file,
// where it stood at 0x2A6) becomes the record's maker note, read at that
// place: every value where the camera put it.
TEST(RAWDNG, ThePrivateDatasMakerNoteIsReadAtItsOriginalPlace) {
  TRead r;
  Decode(bmptest::ReadFile(Fixture("cfa_makernote.dng")), r, true);
  ASSERT_FALSE(r.Aborted);
  const TIETagsHandler* note = r.Params.EXIF_MakerNote();
  EXPECT_EQ(note->ReadPosition(), 0x2A6);
  EXPECT_FALSE(note->ReadBigEndian());
  EXPECT_EQ(note->TagsCount(), 6);
  EXPECT_EQ(note->GetIntegerIndexed(1, 1), 1);
  EXPECT_EQ(note->GetIntegerIndexed(1, 18), 0x8000);
  EXPECT_EQ(note->GetIntegerArray(4), std::vector<int32_t>({16, 0, 160, 0, 0, 0, 0, 0}));
  EXPECT_EQ(note->GetString(6), "CRW:EOS 10D CMOS RAW");
  EXPECT_EQ(note->GetInteger(8), 1001234);
  EXPECT_EQ(note->GetString(9), "Jane Tester");
  EXPECT_EQ(note->GetInteger(0x0C), 560301234);
  TRead plain;
  Decode(bmptest::ReadFile(Fixture("cfa.dng")), plain, true);
  EXPECT_EQ(plain.Params.EXIF_MakerNote()->TagsCount(), 0);
}

// The private data's chunks: the "MakN" chunk wherever it is among them, a
// note of either byte order at any original place; damaged data give no
// note.
TEST(RAWDNG, PrivateDataChunks) {
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // A directory of two entries whose out-of-line data (3 SHORTs) lie at
  // Origin + 30, as the note's offsets count from its block's header.
  auto note = [](bool Big, uint32_t Origin) {
    auto n = [Big](uint64_t v, int Bytes) {
      std::string s;
      for (int i = 0; i < Bytes; ++i) s += char(v >> (8 * (Big ? Bytes - 1 - i : i)));
      return s;
    };
    return n(2, 2) + n(1, 2) + n(3, 2) + n(3, 4) + n(Origin + 30, 4) + n(2, 2) + n(4, 2) + n(1, 4) +
           n(0x01020304, 4) + n(0, 4) + n(7, 2) + n(8, 2) + n(9, 2);
  };
  auto makn = [&](const std::string& Order, uint32_t Origin, const std::string& Note) {
    return "MakN" + be32(static_cast<uint32_t>(6 + Note.size())) + Order + be32(Origin) + Note;
  };
  const std::string adobe("Adobe\0", 6), other = "Pano" + be32(3) + "abc";
  const struct {
    const char* Name;
    std::string Data;
    bool Read, Big;
  } cases[] = {
      {"little-endian", adobe + makn("II", 0x2A6, note(false, 0x2A6)), true, false},
      {"big-endian", adobe + makn("MM", 0x1000, note(true, 0x1000)), true, true},
      {"after another chunk", adobe + other + makn("II", 8, note(false, 8)), true, false},
      {"at the end of the offsets", adobe + makn("II", 0xFFFFFF00u, note(false, 0xFFFFFF00u)), true, false},
      {"no MakN chunk", adobe + other, false, false},
      {"not Adobe's", std::string("Adobf\0", 6) + makn("II", 8, note(false, 8)), false, false},
      {"a chunk past the end", adobe + other.substr(0, 7) + char(9) + "abc", false, false},
      {"MakN past the end", (adobe + makn("II", 8, note(false, 8))).substr(0, 40), false, false},
      {"MakN without the note's place", adobe + "MakN" + be32(5) + "II\0\0\0", false, false},
      {"no byte order", adobe + makn("IM", 8, note(false, 8)), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIETagsHandler n;
    EXPECT_EQ(IEReadDNGMakerNote(reinterpret_cast<const uint8_t*>(c.Data.data()), std::ssize(c.Data), n), c.Read);
    if (!c.Read) continue;
    EXPECT_EQ(n.ReadBigEndian(), c.Big);
    EXPECT_EQ(n.GetIntegerArray(1), std::vector<int32_t>({7, 8, 9}));
    EXPECT_EQ(n.GetInteger(2), 0x01020304);
  }
}

// A note whose entry states more bytes than the private data hold (3.5 G
// bytes at a place before the note's, inside the span its original offset
// of 3.75 G gives): read with memory in proportion to the data. Before,
// the entry's count sized a buffer of 3.5 GB before its read failed.
TEST(RAWDNG, ANotesStatedSizesCostNoMoreThanThePrivateDataHold) {
  auto le = [](uint64_t v, int Bytes) {
    std::string s;
    for (int i = 0; i < Bytes; ++i) s += char(v >> (8 * i));
    return s;
  };
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // Tag 1: one SHORT, 7; tag 2: 0xE0000000 UNDEFINED bytes at offset 16.
  const std::string note = le(2, 2) + le(1, 2) + le(3, 2) + le(1, 4) + le(7, 4) + le(2, 2) + le(7, 2) +
                           le(0xE0000000u, 4) + le(16, 4) + le(0, 4);
  const std::string data = std::string("Adobe\0", 6) + "MakN" + be32(static_cast<uint32_t>(6 + note.size())) + "II" +
                           be32(0xF0000000u) + note;
  TIETagsHandler n;
  bool read = false;
  const int64_t peak = testsupport::PeakHeapDuring(
      [&] { read = IEReadDNGMakerNote(reinterpret_cast<const uint8_t*>(data.data()), std::ssize(data), n); });
  EXPECT_TRUE(read);
  EXPECT_EQ(n.GetInteger(1), 7);
  if (peak >= 0) {
    EXPECT_LT(peak, int64_t{1} << 20);
  }
}

// ---------------------------------------------------------------------------
// Fuji straightening

TEST(RAWFuji, DegenerateFirstRowsLeaveTheBitmap) {
  struct {
    int Lit;  // the only non-black pixel of row 0 (-1: none)
    int Width;
  } cases[] = {{-1, 8}, {0, 8}, {7, 8}, {3, 2}};
  for (const auto& c : cases) {
    for (TIEPixelFormat fmt : {ie24RGB, ie48RGB}) {
      TIEBitmap b;
      b.Allocate(c.Width, 6, fmt);
      FillRGB(b, TRGB{0, 0, 0});
      for (int y = 1; y < 6; ++y) b.SetPixels(0, y, TRGB{1, 2, 3});
      if (c.Lit >= 0) b.SetPixels(c.Lit, 0, TRGB{9, 9, 9});
      EXPECT_FALSE(IEUnrotateFuji(&b)) << c.Lit << " " << c.Width;
      EXPECT_EQ(b.Width(), c.Width);
      EXPECT_EQ(b.Height(), 6);
    }
  }
}

TEST(RAWFuji, DiagonalPictureBecomesTwiceTheRightEdgeWide) {
  // Row 0 lit from column 2 to 9 of 12: L 2, R 9, so 18 x 16 comes out.
  for (TIEPixelFormat fmt : {ie24RGB, ie48RGB}) {
    TIEBitmap b;
    b.Allocate(12, 10, fmt);
    FillRGB(b, TRGB{64, 64, 64});
    for (int x = 0; x < 12; ++x)
      if (x < 2 || x > 9) b.SetPixels(x, 0, TRGB{0, 0, 0});
    ASSERT_TRUE(IEUnrotateFuji(&b));
    EXPECT_EQ(b.Width(), 18);
    EXPECT_EQ(b.Height(), 16);
    EXPECT_EQ(b.PixelFormat(), fmt);
    EXPECT_EQ(b.GetPixels(0, 0), (TRGB{0, 0, 0}));  // column 0 is never written
  }
}

}  // namespace
