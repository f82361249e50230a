// The PSD reader: documents written by ImageMagick compared with its own
// composite and layers, hand-made documents for the modes, masks,
// transparency index and damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/formats/psd/psd.h"
#include "imaging/model/libinit.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/chunkstream.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/externaltools.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TProgress;

struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  std::vector<TIEPSDLayer> Layers;
  bool Aborted = false;
};

void Decode(const std::vector<uint8_t>& Bytes, TRead& R, bool LoadLayers = false, bool NoBitmap = false) {
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodePSD(&s, NoBitmap ? nullptr : &R.Bitmap, R.Params, p.Rec, LoadLayers, &R.Layers);
  R.Aborted = p.Aborted();
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& P) {
  const std::string s = testsupport::ReadAll(P);
  return {s.begin(), s.end()};
}

// The pixels of a bitmap's alpha channel as a mask (null without one).
std::unique_ptr<TIEMask> MaskOf(TIEBitmap& B) {
  if (!B.HasAlphaChannel()) return nullptr;
  auto m = std::make_unique<TIEMask>();
  B.AlphaChannel()->CopyToTIEMask(m.get());
  return m;
}

// The library started for the colour conversions (CMYK to RGB).
struct TLibrary {
  TLibrary() { IELibraryInitialize(); }
  ~TLibrary() { IELibraryFinalize(); }
};

// ImageMagick's documents: our merged image equals its composite (16-bit
// samples within 1 of its rounding).
TEST(PSDRead, MagickDocumentsMatchItsComposite) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  TLibrary library;
  testsupport::TempDir dir;
  const std::string src = (dir.Path() / "src.png").string();
  ASSERT_EQ(std::system(("convert -size 23x17 gradient:red-blue -fill green -draw 'circle 10,8 14,8' " + src).c_str()),
            0);
  struct Case {
    const char* Name;
    const char* Options;
    bool Alpha;
    int Bits, Channels, Tolerance;
  } cases[] = {
      {"rgb8", "-depth 8", false, 8, 3, 0},
      {"grey8", "-colorspace gray -depth 8", false, 8, 1, 0},
      {"rgb16", "-depth 16", false, 16, 3, 1},
      {"rgba8", "-alpha set -channel A -fx 'i<9 ? 0 : 1' +channel -depth 8", true, 8, 4, 0},
      {"grey16", "-colorspace gray -depth 16", false, 16, 1, 1},
      {"raw8", "-depth 8 -compress none", false, 8, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string psd = (dir.Path() / (std::string(c.Name) + ".psd")).string();
    ASSERT_EQ(std::system(("convert " + src + " " + c.Options + " " + psd).c_str()), 0);
    TRead r;
    Decode(ReadBytes(psd), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r.Params.SamplesPerPixel(), c.Channels);
    EXPECT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(r.Bitmap.HasAlphaChannel(), c.Alpha);
    const auto ref = refimages::DecodeWithMagick(psd + "[0]", c.Alpha);
    EXPECT_EQ(refimages::Differences(r.Bitmap, MaskOf(r.Bitmap).get(), ref, c.Tolerance), 0);
  }
}

// CMYK keeps its inks (inverted, as the file stores them) in the native
// format; compared with ImageMagick's ink amounts.
TEST(PSDRead, MagickCMYKInks) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  testsupport::TempDir dir;
  const std::string psd = (dir.Path() / "cmyk.psd").string();
  ASSERT_EQ(std::system(("convert -size 23x17 gradient:red-blue -colorspace cmyk -depth 8 " + psd).c_str()), 0);
  TRead r;
  r.Params.SetIsNativePixelFormat(true);
  Decode(ReadBytes(psd), r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ieCMYK);
  const std::string inks = testsupport::Capture("convert '" + psd + "[0]' -depth 8 CMYK:-");
  ASSERT_EQ(inks.size(), size_t{23 * 17 * 4});
  int bad = 0;
  for (int y = 0; y < 17; ++y) {
    const auto* row = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(y));
    for (int i = 0; i < 23 * 4; ++i) bad += row[i] != 255 - static_cast<uint8_t>(inks[static_cast<size_t>(y * 92 + i)]);
  }
  EXPECT_EQ(bad, 0);
}

// Layers of an ImageMagick document: position, size and pixels as it reads
// them; the merged image is then left alone.
TEST(PSDRead, MagickLayersMatchItsLayers) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  testsupport::TempDir dir;
  const std::string psd = (dir.Path() / "layered.psd").string();
  ASSERT_EQ(std::system(("convert -size 23x17 gradient:red-blue -depth 8 \\( -size 9x7 xc:yellow -repage +3+4 \\) "
                         "\\( -size 5x6 xc:'rgba(0,0,255,0.5)' -repage +10+2 \\) " +
                         psd)
                            .c_str()),
            0);
  TRead r;
  r.Bitmap.Allocate(2, 2, ie8g);
  Decode(ReadBytes(psd), r, true);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 2);  // untouched
  ASSERT_EQ(r.Layers.size(), 2u);
  const int pos[2][2] = {{3, 4}, {10, 2}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TIEPSDLayer& l = r.Layers[i];
    EXPECT_EQ(l.PosX, pos[i][0]);
    EXPECT_EQ(l.PosY, pos[i][1]);
    EXPECT_TRUE(l.Visible);
    EXPECT_FALSE(l.IsMask);
    const auto ref = refimages::DecodeWithMagick(psd + "[" + std::to_string(i + 1) + "]", i == 1);
    EXPECT_EQ(refimages::Differences(*l.Bitmap, MaskOf(*l.Bitmap).get(), ref), 0);
  }
  // Without the flag the merged image is read and no layer.
  TRead flat;
  Decode(ReadBytes(psd), flat);
  EXPECT_TRUE(flat.Layers.empty());
  EXPECT_EQ(flat.Bitmap.Width(), 23);
}

// ---------------------------------------------------------------------------
// Hand-made documents

struct TBuilder {
  std::vector<uint8_t> B;
  void U8(uint32_t v) { B.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) { U8(v >> 8), U8(v); }
  void U32(uint32_t v) { U16(v >> 16), U16(v); }
  void Str(const std::string& s) { B.insert(B.end(), s.begin(), s.end()); }
  void Bytes(const std::vector<uint8_t>& v) { B.insert(B.end(), v.begin(), v.end()); }
  // Patches the 4-byte length at At with the bytes written after it.
  void Close(size_t At) {
    const uint32_t n = static_cast<uint32_t>(B.size() - At - 4);
    for (int i = 0; i < 4; ++i) B[At + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  }
  void Header(int Channels, int H, int W, int Depth, int Mode) {
    Str("8BPS");
    U16(1);
    for (int i = 0; i < 6; ++i) U8(0);
    U16(Channels), U32(H), U32(W), U16(Depth), U16(Mode);
  }
};

// A layer record of raw channels; MaskRect adds a 20-byte mask record.
void Record(TBuilder& b, int Top, int Left, int Bottom, int Right, const std::vector<std::pair<int, uint32_t>>& Channels,
            const std::string& Name, int Flags = 0, const int* MaskRect = nullptr) {
  b.U32(Top), b.U32(Left), b.U32(Bottom), b.U32(Right);
  b.U16(static_cast<uint32_t>(Channels.size()));
  for (auto [id, len] : Channels) b.U16(static_cast<uint16_t>(id)), b.U32(len);
  b.Str("8BIMnorm");
  b.U8(200), b.U8(0), b.U8(Flags), b.U8(0);
  const size_t extra = b.B.size();
  b.U32(0);
  if (MaskRect) {
    b.U32(20);
    for (int i = 0; i < 4; ++i) b.U32(MaskRect[i]);
    b.U32(0);
  } else {
    b.U32(0);
  }
  b.U32(0);
  b.U8(static_cast<uint32_t>(Name.size()));
  b.Str(Name);
  while ((Name.size() + 1) % 4 != 0 && (b.B.size() - extra) % 4 != 0) b.U8(0);
  b.Close(extra);
}

// Raw channel data: compression 0 then the bytes.
void RawChannel(TBuilder& b, const std::vector<uint8_t>& Bytes) {
  b.U16(0);
  b.Bytes(Bytes);
}

// A grey 4 x 2 document with three layers: "a" (2 x 2 with a user mask
// 3 x 1), an empty one, and "c" hidden (1 x 1). Count may be negative.
// CutLast leaves the last layer's data short.
std::vector<uint8_t> LayeredGrey(int Count, bool CutLast = false) {
  TBuilder b;
  b.Header(1, 2, 4, 8, 1);
  b.U32(0);  // colour mode data
  b.U32(0);  // resources
  const size_t section = b.B.size();
  b.U32(0);
  const size_t info = b.B.size();
  b.U32(0);
  b.U16(static_cast<uint16_t>(Count));
  const int mask[4] = {1, 0, 2, 3};
  Record(b, 0, 1, 2, 3, {{0, 6}, {-2, 5}}, "a", 0, mask);
  Record(b, 0, 0, 0, 0, {{0, 2}}, "empty");
  Record(b, 1, 3, 2, 4, {{0, 3}}, "c", 2);
  RawChannel(b, {10, 20, 30, 40});
  RawChannel(b, {7, 8, 9});
  RawChannel(b, {});
  if (CutLast) {
    RawChannel(b, {});  // 2 of the 3 bytes the record declares
  } else {
    RawChannel(b, {99});
  }
  b.Close(info);
  b.Close(section);
  // Merged: raw, 4 x 2 grey.
  RawChannel(b, {1, 2, 3, 4, 5, 6, 7, 8});
  return b.B;
}

TEST(PSDRead, LayersMasksAndEmptyLayers) {
  for (int count : {3, -3}) {
    SCOPED_TRACE(count);
    TRead r;
    r.Params.SetIsNativePixelFormat(true);
    Decode(LayeredGrey(count), r, true);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Layers.size(), 3u);  // a, its mask, c
    EXPECT_EQ(r.Layers[0].Name, "a");
    EXPECT_EQ(r.Layers[0].Transparency, 200);
    EXPECT_EQ(r.Layers[0].Bitmap->PixelFormat(), ie8g);
    EXPECT_EQ(static_cast<uint8_t*>(r.Layers[0].Bitmap->GetScanLine(1))[1], 40);
    EXPECT_TRUE(r.Layers[1].IsMask);
    EXPECT_FALSE(r.Layers[1].Visible);
    EXPECT_EQ(r.Layers[1].PosX, 0);
    EXPECT_EQ(r.Layers[1].PosY, 1);
    EXPECT_EQ(r.Layers[1].Bitmap->Width(), 3);
    EXPECT_EQ(static_cast<uint8_t*>(r.Layers[1].Bitmap->GetScanLine(0))[2], 9);
    EXPECT_EQ(r.Layers[2].Name, "c");
    EXPECT_FALSE(r.Layers[2].Visible);
    EXPECT_EQ(r.Layers[2].PosX, 3);
  }
  // A layer whose data are cut short is left out; the merged image is read.
  TRead cut;
  Decode(LayeredGrey(3, true), cut, true);
  ASSERT_FALSE(cut.Aborted);
  EXPECT_EQ(cut.Layers.size(), 2u);
}

// A 1-bit document of width 10 reads every pixel (1 is black in the file);
// an indexed one with a transparency index is transparent exactly there.
TEST(PSDRead, BitmapAndIndexedModes) {
  TBuilder b;
  b.Header(1, 2, 10, 1, 0);
  b.U32(0), b.U32(0), b.U32(0);
  RawChannel(b, {0x80, 0x40, 0xFF, 0xC0});
  TRead r;
  Decode(b.B, r);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie1g);
  std::string rows;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) rows += r.Bitmap.GetPixels(x, y).r == 0 ? '#' : '.';
  EXPECT_EQ(rows, "#........###########");

  TBuilder p;
  p.Header(1, 1, 4, 8, 2);
  p.U32(768);
  for (int plane = 0; plane < 3; ++plane)
    for (int i = 0; i < 256; ++i) p.U8(plane == 0 ? i : 255 - i);
  const size_t res = p.B.size();
  p.U32(0);
  p.Str("8BIM"), p.U16(1047), p.U16(0), p.U32(2), p.U16(5);
  p.Close(res);
  p.U32(0);
  RawChannel(p, {5, 6, 5, 0});
  TRead q;
  Decode(p.B, q);
  ASSERT_FALSE(q.Aborted);
  auto m = MaskOf(q.Bitmap);
  ASSERT_NE(m, nullptr);
  const int alpha[4] = {0, 255, 0, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(m->GetPixel(x, 0), alpha[x]) << x;
  EXPECT_EQ(q.Bitmap.GetPixels(1, 0).r, 6);
  EXPECT_EQ(q.Bitmap.GetPixels(1, 0).g, 249);
}

// Damage: a refused header, merged data cut short (rows delivered, flag),
// a resource that runs past its section, huge sizes from a tiny file, and
// a null bitmap reading only the resources.
TEST(PSDRead, DamagedDocuments) {
  TBuilder h;
  h.Header(3, 1, 1, 8, 3);
  std::vector<uint8_t> badVersion = h.B;
  badVersion[5] = 2;
  TRead a;
  Decode(badVersion, a);
  EXPECT_TRUE(a.Aborted);

  TBuilder huge;
  huge.Header(3, 30000, 30000, 8, 3);
  huge.U32(0), huge.U32(0), huge.U32(0);
  huge.U16(1);
  TRead b;
  Decode(huge.B, b);
  EXPECT_TRUE(b.Aborted);
  EXPECT_EQ(b.Bitmap.Width(), 0);

  TBuilder res;
  res.Header(1, 1, 2, 8, 1);
  res.U32(0);
  const size_t at = res.B.size();
  res.U32(0);
  res.Str("8BIM"), res.U16(1005), res.U16(0), res.U32(16);
  res.U32(150 << 16), res.U16(1), res.U16(1), res.U32(200 << 16), res.U16(1), res.U16(1);
  res.Str("8BIM"), res.U16(1060), res.U16(0), res.U32(1000);  // runs past the end
  res.Close(at);
  TRead c;
  Decode(res.B, c, false, true);
  EXPECT_FALSE(c.Aborted);
  EXPECT_EQ(c.Params.DpiX(), 150);
  EXPECT_EQ(c.Params.DpiY(), 200);
  EXPECT_EQ(c.Params.Width(), 2);

  TBuilder cut;
  cut.Header(1, 2, 3, 8, 1);
  cut.U32(0), cut.U32(0), cut.U32(0);
  RawChannel(cut, {1, 2, 3, 4});
  TRead d;
  Decode(cut.B, d);
  EXPECT_TRUE(d.Aborted);
  EXPECT_EQ(d.Bitmap.Width(), 3);
  EXPECT_EQ(d.Bitmap.GetPixels(2, 0).r, 3);
}

// The merged image is decoded into the caller's bitmap: what it held before
// (pixels of the same size and format, an alpha channel) is gone, channels
// the document lacks are black, as in a new bitmap; a stream in memory and
// one read piecewise give the same image; a refused document leaves the
// bitmap as it was.
TEST(PSDRead, MergedImageReplacesWhatTheBitmapHeld) {
  TBuilder b;
  b.Header(2, 2, 3, 8, 3);  // RGB with only red and green
  b.U32(0), b.U32(0), b.U32(0);
  RawChannel(b, {10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6});
  for (bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "in memory" : "piecewise");
    TIEBitmap held(3, 2, ie24RGB);
    held.Fill(0xFFFFFF);
    held.AlphaChannel()->Fill(7);
    TIOParamsVals params;
    TProgress p;
    TBytesStream memory(b.B);
    testsupport::TChunkStream trickle(b.B, 5);
    TStream* s = inMemory ? static_cast<TStream*>(&memory) : &trickle;
    IEDecodePSD(s, &held, params, p.Rec, false, nullptr);
    ASSERT_FALSE(p.Aborted());
    EXPECT_EQ(s->Position(), s->Size());
    ASSERT_EQ(held.PixelFormat(), ie24RGB);
    EXPECT_FALSE(held.HasAlphaChannel());
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const TRGB px = held.GetPixels(x, y);
        EXPECT_EQ(px.r, 10 * (y * 3 + x + 1)) << x << "," << y;
        EXPECT_EQ(px.g, y * 3 + x + 1) << x << "," << y;
        EXPECT_EQ(px.b, 0) << x << "," << y;
      }
  }
  TBuilder huge;
  huge.Header(3, 30000, 30000, 8, 3);
  huge.U32(0), huge.U32(0), huge.U32(0);
  huge.U16(1);
  TIEBitmap held(3, 2, ie24RGB);
  held.Fill(0x123456);
  const TRGB before = held.GetPixels(1, 1);
  TIOParamsVals params;
  TProgress p;
  TBytesStream s(huge.B);
  IEDecodePSD(&s, &held, params, p.Rec, false, nullptr);
  EXPECT_TRUE(p.Aborted());
  ASSERT_EQ(held.Width(), 3);
  const TRGB after = held.GetPixels(1, 1);
  EXPECT_TRUE(before.r == after.r && before.g == after.g && before.b == after.b && before.r != 0);
}

TEST(PSDProbe, Headers) {
  struct Case {
    int Channels, Depth, Mode, Version;
    bool Ok;
  } cases[] = {{3, 8, 3, 1, true}, {24, 16, 9, 1, true}, {25, 8, 3, 1, false}, {3, 17, 3, 1, false},
               {3, 8, 10, 1, false}, {3, 8, 3, 2, false}, {0, 8, 3, 1, false}};
  for (const Case& c : cases) {
    TBuilder b;
    b.Header(c.Channels, 1, 1, c.Depth, c.Mode);
    b.B[5] = static_cast<uint8_t>(c.Version);
    TBytesStream s(b.B);
    EXPECT_EQ(IEDetectPSD(&s), c.Ok) << c.Channels << " " << c.Depth << " " << c.Mode << " " << c.Version;
    EXPECT_EQ(s.Position(), 0);
  }
}

// ---------------------------------------------------------------------------
// The writer

std::vector<uint8_t> EncodePSD(TIEBitmap* B, const std::vector<TIEPSDLayer>* Layers, bool* Aborted = nullptr) {
  TMemoryStream s;
  TProgress p;
  TIOParamsVals params;
  params.SetDpiX(150);
  params.SetDpiY(72);
  IEEncodePSD(&s, params, p.Rec, B, Layers);
  if (Aborted) *Aborted = p.Aborted();
  return bmptest::StreamBytes(s);
}

// Every mode reads back to the same pixels (native formats).
TEST(PSDWrite, EveryModeReadsBackUnchanged) {
  for (TIEPixelFormat f : {ie1g, ie8g, ie16g, ie8p, ie24RGB, ie48RGB, ieCMYK, ieCIELab}) {
    SCOPED_TRACE(static_cast<int>(f));
    auto b = ie::test::Pattern(10, 7, f, 3);
    TRead r;
    r.Params.SetIsNativePixelFormat(true);
    Decode(EncodePSD(b.get(), nullptr), r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.PixelFormat(), f);
    EXPECT_EQ(r.Params.DpiX(), 150);
    EXPECT_EQ(r.Params.DpiY(), 72);
    int bad = 0;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 10; ++x) bad += ie::test::Px(b.get(), x, y) != ie::test::Px(&r.Bitmap, x, y);
    EXPECT_EQ(bad, 0);
    if (f == ie8p) {
      const TRGB want = b->GetPalette(5), got = r.Bitmap.GetPalette(5);
      EXPECT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b);
    }
  }
  // A float picture goes out as 16-bit grey.
  bool aborted = true;
  auto f = ie::test::Pattern(4, 4, ie32f, 1);
  TRead r;
  r.Params.SetIsNativePixelFormat(true);
  Decode(EncodePSD(f.get(), nullptr, &aborted), r);
  EXPECT_FALSE(aborted);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie16g);
  TIEBitmap wide(f.get());
  wide.SetPixelFormat(ie16g);
  int bad = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bad += wide.GetPixels_ie16g(x, y) != r.Bitmap.GetPixels_ie16g(x, y);
  EXPECT_EQ(bad, 0);
}

// PackBits: 200 equal bytes are a run of 128 and one of 72; a hidden layer
// has flags 2, blend key "norm", and a 5-character name makes extra data of
// 16 bytes.
TEST(PSDWrite, PackBitsAndRecordLayout) {
  auto flat = ie::test::Pattern(200, 1, ie8g, 1);
  std::memset(flat->GetScanLine(0), 9, 200);
  const auto doc = EncodePSD(flat.get(), nullptr);
  const std::vector<uint8_t> tail(doc.end() - 4, doc.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x81, 9, 0xB9, 9}));
  std::vector<TIEPSDLayer> layers(1);
  layers[0].Name = "hello";
  layers[0].Visible = false;
  layers[0].Bitmap = ie::test::Pattern(3, 2, ie24RGB, 2);
  auto merged = ie::test::Pattern(5, 5, ie24RGB, 4);
  const auto d = EncodePSD(merged.get(), &layers);
  const std::string text(d.begin(), d.end());
  const size_t at = text.find("8BIMnorm");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(d[at + 10], 2);  // flags
  EXPECT_EQ(bmptest::U32(d, at + 12), 16u << 24);  // big-endian 16
  EXPECT_EQ(layers[0].Bitmap->HasAlphaChannel(), false);  // the caller's layer is unchanged
}

// The value of resource 1047 in a document, or -1 without one.
int TransparencyResource(const std::vector<uint8_t>& D) {
  const std::string text(D.begin(), D.end());
  const std::string key("8BIM\x04\x17", 6);
  const size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  return D[at + 12] << 8 | D[at + 13];  // after the id, the empty name and the size
}

// Every indexed document names its transparency index (resource 1047), and
// no opaque pixel is lost to it: an opaque image names an index it does not
// use (255 when free), or 65535 when it uses all 256; with transparency the
// transparent pixels take a free index and read back transparent while the
// opaque ones, index 255 included, stay opaque and keep their colour.
TEST(PSDWrite, IndexedTransparency) {
  auto b = ie::test::Pattern(4, 1, ie8p, 1);
  auto* row = static_cast<uint8_t*>(b->GetScanLine(0));
  row[0] = 255, row[1] = 3, row[2] = 255, row[3] = 7;
  auto* pixels = b.get();
  auto indices = [](TIEBitmap& B) {
    const auto* p = static_cast<const uint8_t*>(B.GetScanLine(0));
    return std::vector<int>(p, p + B.Width());
  };
  // Our document of an image, its resource 1047 and the image read back.
  struct TRoundTrip {
    int Resource;
    std::unique_ptr<TRead> Back = std::make_unique<TRead>();
  };
  auto roundTrip = [](TIEBitmap* B) {
    TRoundTrip t;
    const auto d = EncodePSD(B, nullptr);
    t.Resource = TransparencyResource(d);
    t.Back->Params.SetIsNativePixelFormat(true);
    Decode(d, *t.Back);
    return t;
  };
  {
    const TRoundTrip t = roundTrip(pixels);
    EXPECT_EQ(t.Resource, 254);
    TRead& r = *t.Back;
    EXPECT_FALSE(r.Bitmap.HasAlphaChannel());
    EXPECT_EQ(indices(r.Bitmap), (std::vector<int>{255, 3, 255, 7}));
  }
  row[0] = 0, row[2] = 1;
  EXPECT_EQ(TransparencyResource(EncodePSD(pixels, nullptr)), 255);

  // All 256 indices in use (and index 0 twice).
  auto full = ie::test::Pattern(257, 1, ie8p, 1);
  for (int x = 0; x < 257; ++x) static_cast<uint8_t*>(full->GetScanLine(0))[x] = static_cast<uint8_t>(x & 255);
  {
    const TRoundTrip t = roundTrip(full.get());
    EXPECT_EQ(t.Resource, 0xFFFF);
    TRead& r = *t.Back;
    EXPECT_FALSE(r.Bitmap.HasAlphaChannel());
    EXPECT_EQ(static_cast<const uint8_t*>(r.Bitmap.GetScanLine(0))[255], 255);
  }

  // Transparency with index 255 in opaque use.
  row[0] = 255, row[2] = 255;
  auto* a = b->AlphaChannel();
  static_cast<uint8_t*>(a->GetScanLine(0))[3] = 0;
  a->SetFull(false);
  {
    const TRoundTrip t = roundTrip(pixels);
    EXPECT_EQ(t.Resource, 254);
    TRead& r = *t.Back;
    ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
    const uint8_t* ar = static_cast<const uint8_t*>(r.Bitmap.AlphaChannel()->GetScanLine(0));
    EXPECT_EQ(std::vector<int>(ar, ar + 4), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(indices(r.Bitmap)[0], 255);
  }
  // ... and every index in opaque use: index 255 goes to transparency and
  // its pixels to the nearest other colour of the palette.
  full->SetPalette(254, full->GetPalette(255));
  a = full->AlphaChannel();
  static_cast<uint8_t*>(a->GetScanLine(0))[256] = 0;
  a->SetFull(false);
  {
    const TRoundTrip t = roundTrip(full.get());
    EXPECT_EQ(t.Resource, 255);
    TRead& r = *t.Back;
    ASSERT_TRUE(r.Bitmap.HasAlphaChannel());
    const uint8_t* ar = static_cast<const uint8_t*>(r.Bitmap.AlphaChannel()->GetScanLine(0));
    EXPECT_EQ(ar[256], 0);
    EXPECT_EQ(ar[0], 255);
    EXPECT_EQ(ar[255], 255);
    EXPECT_EQ(static_cast<const uint8_t*>(r.Bitmap.GetScanLine(0))[255], 254);
  }
}

// Our layered documents read in ImageMagick: its composite is our merged
// image, its layers ours; and our reader gets layers and mask back.
TEST(PSDWrite, ImageMagickReadsOurLayers) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  testsupport::TempDir dir;
  std::vector<TIEPSDLayer> layers(3);
  layers[0].Name = "base";
  layers[0].Bitmap = ie::test::Pattern(12, 9, ie24RGB, 5);
  layers[1].Name = "top";
  layers[1].PosX = 4;
  layers[1].PosY = 3;
  layers[1].Transparency = 128;
  layers[1].Bitmap = ie::test::Pattern(5, 4, ie24RGB, 6);
  layers[2].IsMask = true;
  layers[2].Visible = false;
  layers[2].PosX = 4;
  layers[2].PosY = 3;
  layers[2].Bitmap = ie::test::Pattern(5, 4, ie8g, 7);
  auto merged = ie::test::Pattern(12, 9, ie24RGB, 8);
  const auto d = EncodePSD(merged.get(), &layers);
  const std::string path = (dir.Path() / "ours.psd").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<long>(d.size()));
  EXPECT_EQ(refimages::Differences(*merged, nullptr, refimages::DecodeWithMagick(path + "[0]")), 0);
  EXPECT_EQ(refimages::Differences(*layers[0].Bitmap, nullptr, refimages::DecodeWithMagick(path + "[1]")), 0);
  EXPECT_NE(testsupport::Capture("identify -format '%X%Y,' '" + path + "'").find("+0+0,+4+3,"), std::string::npos);
  TRead r;
  r.Params.SetIsNativePixelFormat(true);
  Decode(d, r, true);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Layers.size(), 3u);
  EXPECT_EQ(r.Layers[1].Name, "top");
  EXPECT_EQ(r.Layers[1].Transparency, 128);
  EXPECT_TRUE(r.Layers[2].IsMask);
  EXPECT_EQ(ie::test::Px(r.Layers[2].Bitmap.get(), 2, 1), ie::test::Px(layers[2].Bitmap.get(), 2, 1));
  EXPECT_EQ(ie::test::Px(r.Layers[1].Bitmap.get(), 4, 3), ie::test::Px(layers[1].Bitmap.get(), 4, 3));
}

}  // namespace

// Our documents in each mode read by ImageMagick: the depth and colour space
// it reports, and its samples equal to ours (16-bit words, CMYK inks).
TEST(PSDWrite, ImageMagickReadsEveryMode) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  testsupport::TempDir dir;
  const int W = 13, H = 9;
  struct Case {
    TIEPixelFormat Format;
    const char* Identify;  // depth and colour space
    const char* Raw;       // ImageMagick's raw samples to compare
  } cases[] = {{ie1g, "1 Gray", "GRAY"},     {ie8g, "8 Gray", "GRAY"},   {ie16g, "16 Gray", "GRAY"},
               {ie24RGB, "8 sRGB", "RGB"},   {ie48RGB, "16 sRGB", "RGB"}, {ieCMYK, "8 CMYK", "CMYK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Format));
    auto b = ie::test::Pattern(W, H, c.Format, 7);
    const std::string psd = (dir.Path() / "m.psd").string();
    const std::vector<uint8_t> file = EncodePSD(b.get(), nullptr);
    refimages::WriteBytes(psd, file.data(), file.size());
    const std::string id = testsupport::Capture("identify -format '%z %[colorspace]' '" + psd + "[0]'");
    EXPECT_EQ(id, c.Identify);
    const int depth = c.Format == ie16g || c.Format == ie48RGB ? 16 : 8;
    const std::string raw = testsupport::Capture("convert '" + psd + "[0]' -endian MSB -depth " + std::to_string(depth) +
                                                 " " + c.Raw + ":-");
    const size_t channels = std::string(c.Raw) == "GRAY" ? 1 : std::string(c.Raw) == "RGB" ? 3 : 4;
    ASSERT_EQ(raw.size(), size_t(W) * H * channels * (depth / 8));
    int bad = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::vector<uint8_t> ours = ie::test::Px(b.get(), x, y);
        for (size_t k = 0; k < channels; ++k) {
          const size_t at = ((size_t(y) * W + size_t(x)) * channels + k) * (depth / 8);
          uint32_t theirs = static_cast<uint8_t>(raw[at]);
          if (depth == 16) theirs = theirs << 8 | static_cast<uint8_t>(raw[at + 1]);
          uint32_t want = 0;
          switch (c.Format) {
            case ie1g: want = ours[0] != 0 ? 255 : 0; break;  // 1 is white
            case ie16g: want = static_cast<uint16_t>(ours[0] | ours[1] << 8); break;
            case ie48RGB: want = static_cast<uint16_t>(ours[2 * k] | ours[2 * k + 1] << 8); break;
            case ie24RGB: want = ours[2 - k]; break;  // blue, green, red in the bitmap
            case ieCMYK: want = 255u - ours[k]; break;  // inks
            default: want = ours[k]; break;
          }
          bad += theirs != want;
        }
      }
    EXPECT_EQ(bad, 0);
  }
}
