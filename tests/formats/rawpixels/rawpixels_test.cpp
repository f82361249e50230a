// Raw pixel buffers in every layout the settings give, read back and read by
// ImageMagick, and the metafile probes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/rawpixels/rawpixels.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TProgress;

struct TLayoutCase {
  TIOBMPRAWPlanes Planes = plInterleaved;
  TIOBMPRAWChannelOrder Order = coRGB;
  TIOBMPRAWDataFormat Data = dfBinary;
  int32_t Align = 8;
  int32_t HeaderSize = 0;
};

void Params(const TLayoutCase& L, TIOParamsVals& p) {
  p.SetBMPRAW_Planes(L.Planes);
  p.SetBMPRAW_ChannelOrder(L.Order);
  p.SetBMPRAW_DataFormat(L.Data);
  p.SetBMPRAW_RowAlign(L.Align);
  p.SetBMPRAW_HeaderSize(L.HeaderSize);
}

std::string Write(TIEBitmap& B, const TLayoutCase& L, bool* Aborted = nullptr) {
  TMemoryStream s;
  TProgress p;
  TIOParamsVals params;
  Params(L, params);
  IEEncodeBMPRAW(&s, &B, params, p.Rec);
  if (Aborted) *Aborted = p.Aborted();
  const auto* m = static_cast<const char*>(s.Memory());
  return std::string(m, m + s.Size());
}

// Reads into B; a buffer read whole counts one picture, as every
// single-image format does.
bool Read(const std::string& Bytes, TIEBitmap& B, const TLayoutCase& L) {
  TBytesStream s(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  TProgress p;
  TIOParamsVals params;
  Params(L, params);
  IEDecodeBMPRAW(&s, &B, params, p.Rec);
  if (!p.Aborted()) {
    EXPECT_EQ(params.ImageCount(), 1);
  }
  return !p.Aborted();
}

std::vector<uint8_t> Pixels(TIEBitmap& B) {
  std::vector<uint8_t> all;
  const int64_t bytes = (int64_t{B.Width()} * B.BitCount() + 7) / 8;
  for (int y = 0; y < B.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(B.ScanLine(y));
    all.insert(all.end(), r, r + bytes);
  }
  // The bits past the width of a 1-bit row carry nothing.
  if (B.PixelFormat() == ie1g && B.Width() % 8) {
    const int64_t n = (B.Width() + 7) / 8;
    for (size_t i = n - 1; i < all.size(); i += n) all[i] &= static_cast<uint8_t>(0xFF00 >> (B.Width() % 8));
  }
  return all;
}

TEST(RawPixels, SpecifiedLayouts) {
  // Interleaved red, green, blue at 8-bit alignment.
  TIEBitmap a(2, 1, ie24RGB);
  ASSERT_TRUE(Read(std::string("\1\2\3\4\5\6", 6), a, {}));
  EXPECT_EQ(a.GetPixels(0, 0).r, 1);
  EXPECT_EQ(a.GetPixels(0, 0).g, 2);
  EXPECT_EQ(a.GetPixels(0, 0).b, 3);
  EXPECT_EQ(a.GetPixels(1, 0).r, 4);
  EXPECT_EQ(a.GetPixels(1, 0).b, 6);
  // The same pixels as hexadecimal text.
  TLayoutCase hex;
  hex.Data = dfTextHex;
  EXPECT_EQ(Write(a, hex), "0001\n0002\n0003\n0004\n0005\n0006\n");
  // A header skipped before the first sample.
  TLayoutCase skip;
  skip.HeaderSize = 16;
  TIEBitmap b(2, 1, ie24RGB);
  ASSERT_TRUE(Read(std::string(16, 'x') + std::string("\1\2\3\4\5\6", 6), b, skip));
  EXPECT_EQ(b.GetPixels(1, 0).g, 5);
  // Planar blue, green, red: the blue plane first.
  TLayoutCase planar;
  planar.Planes = plPlanar;
  planar.Order = coBGR;
  EXPECT_EQ(Write(a, planar), std::string("\3\6\2\5\1\4", 6));
  // 48-bit pixels written in the red-green-blue order come out blue first.
  TIEBitmap c(1, 1, ie48RGB);
  c.SetPixels_ie48RGB(0, 0, TRGB48{1, 2, 3});
  EXPECT_EQ(Write(c, {}), std::string("\3\0\2\0\1\0", 6));
  // Decimal text of 16-bit and float samples.
  TIEBitmap g(2, 1, ie16g);
  g.SetPixels_ie16g(0, 0, 65535);
  g.SetPixels_ie16g(1, 0, 7);
  TLayoutCase dec;
  dec.Data = dfTextDecimal;
  EXPECT_EQ(Write(g, dec), "65535\n7\n");
}

// Every format, layout and sample form written and read back gives the same
// pixels, and writing leaves the bitmap as it was.
TEST(RawPixels, EveryLayoutRoundTrips) {
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB};
  for (TIEPixelFormat pf : formats)
    for (TIOBMPRAWPlanes planes : {plInterleaved, plPlanar})
      for (TIOBMPRAWDataFormat data : {dfBinary, dfTextDecimal, dfTextHex})
        for (int32_t align : {8, 16, 32, 64})
          for (TIOBMPRAWChannelOrder order : {coRGB, coBGR}) {
            if (pf == ie32f && data == dfTextHex) continue;
            SCOPED_TRACE(testing::Message() << "format " << int(pf) << " planes " << int(planes) << " data "
                                            << int(data) << " align " << align << " order " << int(order));
            std::unique_ptr<TIEBitmap> src = ie::test::Pattern(5, 3, pf, 7);
            if (pf == ie32f)
              for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) src->SetPixels_ie32f(x, y, static_cast<float>((x * 7 + y * 3) % 11) / 8);
            const std::vector<uint8_t> before = Pixels(*src);
            const TLayoutCase l{planes, order, data, align, 0};
            bool aborted = true;
            const std::string file = Write(*src, l, &aborted);
            EXPECT_FALSE(aborted);
            EXPECT_EQ(Pixels(*src), before);
            TIEBitmap back(5, 3, pf);
            ASSERT_TRUE(Read(file, back, l));
            EXPECT_EQ(Pixels(back), before);
            if (data == dfBinary && planes == plInterleaved) {
              EXPECT_EQ(static_cast<int64_t>(file.size()), IEBitmapRowLen(5, src->BitCount(), align) * 3);
            }
          }
}

TEST(RawPixels, StoredRowsLongerThanTheBitmapsArePaddedWithZeros) {
  TIEBitmap b(3, 2, ie24RGB);
  b.Fill(255);
  TLayoutCase l;
  l.Align = 64;
  const std::string file = Write(b, l);
  ASSERT_EQ(file.size(), 32u);
  EXPECT_EQ(file.substr(9, 7), std::string(7, '\0'));
  EXPECT_EQ(file.substr(25, 7), std::string(7, '\0'));
}

TEST(RawPixels, RefusedSettingsAndShortDataAbort) {
  TIEBitmap b(4, 2, ie24RGB);
  for (int32_t align : {0, 7, 12, -8}) {
    SCOPED_TRACE(align);
    TLayoutCase l;
    l.Align = align;
    EXPECT_FALSE(Read(std::string(64, '\1'), b, l));
    bool aborted = false;
    Write(b, l, &aborted);
    EXPECT_TRUE(aborted);
  }
  // A format the buffers do not hold.
  TIEBitmap lab(2, 2, ieCIELab);
  EXPECT_FALSE(Read(std::string(64, '\1'), lab, {}));
  // Short binary and text data keep what they had.
  TIEBitmap c(2, 2, ie8g);
  c.Fill(0);
  EXPECT_FALSE(Read(std::string("\x10\x20\x30", 3), c, {}));
  EXPECT_EQ(c.GetPixels_ie8(0, 1), 0x30);
  TLayoutCase dec;
  dec.Data = dfTextDecimal;
  EXPECT_FALSE(Read("9 8 7", c, dec));
  EXPECT_EQ(c.GetPixels_ie8(0, 1), 7);
  EXPECT_EQ(c.GetPixels_ie8(1, 1), 0);
  // Short 1-bit text: the row's bits past the last sample are cleared (the
  // row crosses a byte).
  TIEBitmap bits(10, 1, ie1g);
  for (int32_t x = 0; x < 10; ++x) bits.SetPixels_ie1g(x, 0, true);
  EXPECT_FALSE(Read("1 0 1", bits, dec));
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(bits.GetPixels_ie1g(x, 0), x == 0 || x == 2) << x;
  // Hexadecimal floats are not a form the buffers have.
  TIEBitmap f(1, 1, ie32f);
  TLayoutCase hex;
  hex.Data = dfTextHex;
  EXPECT_THROW(Read("0001", f, hex), Exception);
}

// ImageMagick reads our interleaved and planar 24-bit buffers as we wrote
// them.
TEST(RawPixels, MagickReadsOurBuffers) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  std::unique_ptr<TIEBitmap> src = ie::test::Pattern(7, 5, ie24RGB, 3);
  testsupport::TempDir dir;
  struct Case {
    TIOBMPRAWPlanes Planes;
    TIOBMPRAWChannelOrder Order;
    const char* Magick;  // ImageMagick's name of the layout
  };
  const Case cases[] = {{plInterleaved, coRGB, "-interlace none rgb:"},
                        {plInterleaved, coBGR, "-interlace none bgr:"},
                        {plPlanar, coRGB, "-interlace plane rgb:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Magick);
    const std::string file = Write(*src, {c.Planes, c.Order, dfBinary, 8, 0});
    const std::string path = (dir.Path() / "buffer.raw").string();
    refimages::WriteBytes(path, file.data(), file.size());
    const refimages::TPicture p = refimages::ParsePicture(
        testsupport::Capture("convert -size 7x5 -depth 8 " + std::string(c.Magick) + path + " -depth 8 PPM:-"));
    EXPECT_EQ(refimages::Differences(*src, nullptr, p), 0);
  }
}

TEST(MetafileProbes, Signatures) {
  std::vector<uint8_t> emf(108, 0);
  emf[0] = 1;
  std::memcpy(&emf[40], " EMF", 4);
  std::vector<uint8_t> wmf = {1, 0, 9, 0, 0, 3};
  wmf.resize(18, 0);
  std::vector<uint8_t> placeable = {0xD7, 0xCD, 0xC6, 0x9A};
  placeable.resize(22, 0);
  placeable.insert(placeable.end(), wmf.begin(), wmf.end());
  std::vector<uint8_t> wmfParams = wmf;
  wmfParams[16] = 1;
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Emf, Wmf;
  };
  const Case cases[] = {
      {"EMF header", emf, true, false},
      {"EMF cut before its signature", std::vector<uint8_t>(emf.begin(), emf.begin() + 42), false, false},
      {"standard WMF", wmf, false, true},
      {"placeable WMF", placeable, false, true},
      {"placeable WMF cut", std::vector<uint8_t>(placeable.begin(), placeable.begin() + 30), false, false},
      {"WMF with a parameter count", wmfParams, false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TBytesStream s(c.Bytes);
    EXPECT_EQ(IEDetectEMF(&s), c.Emf);
    EXPECT_EQ(IEDetectWMF(&s), c.Wmf);
    EXPECT_EQ(s.Position(), 0);
  }
}

}  // namespace
