// The stored form of the parameters record: the current version round trip
// (EXIF fields through the TIFF metadata block), streams of old versions built
// byte by byte, and damaged or future streams refused with the record kept.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "tests/io/codecs/codecs_fixture.h"

using namespace ie;

namespace {

class ParamsStream : public WithCodecs {};

// Every keyword's text: a fingerprint of the record's fields.
std::vector<std::string> Fingerprint(TIOParamsVals& p) {
  std::vector<std::string> out;
  for (const std::string& k : IEIOParamsKeywords(false)) out.push_back(k + "=" + p.GetProperty(k));
  return out;
}

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* m = static_cast<const uint8_t*>(s.Memory());
  return {m, m + s.Size()};
}

// Writes a stream of an old version the way that version laid it out.
struct OldStream {
  TMemoryStream s;
  void I32(int32_t v) { s.WriteBuffer(&v, 4); }
  void U8(uint8_t v) { s.WriteBuffer(&v, 1); }
  void Str(const std::string& t) {
    I32(static_cast<int32_t>(t.size()));
    if (!t.empty()) s.WriteBuffer(t.data(), static_cast<int64_t>(t.size()));
  }
  void RGB(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t x[3] = {b, g, r};
    s.WriteBuffer(x, 3);
  }
};

// Version 0 or 1: the rows those versions held, in order.
void WriteVersion0or1(OldStream& o, int32_t v) {
  o.I32(v);
  o.Str("old.tif");
  o.U8(1);  // FileType as one byte
  for (int32_t x : {4, 1, 33, 22, 96, 97}) o.I32(x);
  o.I32(2);  // palette of two entries
  o.RGB(1, 2, 3);
  o.RGB(4, 5, 6);
  o.U8(5);   // TIFF_Compression
  o.I32(0);  // TIFF_ImageIndex
  o.U8(2);   // TIFF_PhotometInterpret
  for (int32_t x : {1, 7, 8}) o.I32(x);
  o.Str("doc");
  o.Str("desc");
  o.Str("page");
  o.I32(3);
  o.I32(9);
  o.Str("GIF87a");
  for (int32_t x : {0, 11, 12, 13}) o.I32(x);
  o.U8(1);
  o.RGB(9, 8, 7);
  o.U8(0);
  o.I32(320);
  o.I32(240);
  o.RGB(1, 1, 1);
  o.I32(0);
  o.U8(1);    // JPEG_ColorSpace
  o.I32(66);  // JPEG_Quality
  o.U8(0);
  o.U8(1);
  o.I32(3);
  o.U8(1);
  if (v >= 1) o.U8(2);  // JPEG_Scale
  o.I32(5);             // PCX_Version
  o.U8(0);
  o.U8(1);
  o.U8(0);
  if (v == 0) {
    o.I32(77);  // icon: two integers, discarded
    o.I32(78);
    o.I32(79);  // cursor: two integers, discarded
    o.I32(80);
  } else {
    o.I32(3);  // ICO_ImageIndex
    o.I32(4);  // CUR_ImageIndex
    o.I32(5);  // CUR_XHotSpot
    o.I32(6);  // CUR_YHotSpot
  }
  o.U8(1);
  o.RGB(10, 20, 30);
  o.U8(2);
  o.I32(9);
}

}  // namespace

TEST_F(ParamsStream, CurrentVersionRoundTripsEveryField) {
  TIOParamsVals src;
  src.SetWidth(640);
  src.SetHeight(480);
  src.SetDpiX(300);
  src.SetDpiY(200);
  src.SetFileName("/tmp/Crème.tif");
  src.SetIsResource(true);
  src.SetTIFF_ImageDescription("a description");
  src.SetJPEG_Quality(93);
  src.SetAVI_FrameDelayTime(41.5);
  src.SetMEDIAFILE_FrameDelayTime(12.25);
  src.SetBMPRAW_DataFormat(dfTextHex);
  src.SetTGA_Date(45000.5);
  src.SetPDF_Producer("producer");
  src.ICO_Sizes[3] = TSize{48, 48};
  src.ICO_BitCount[15] = 32;
  std::vector<TRGB> pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  src.SetColorMap(pal.data(), 256);
  src.GIF_Comments()->Add("comment");
  src.PNG_TextKeys()->Add("Title");
  src.PNG_TextValues()->Add("A title");
  src.PXM_Comments()->Add("pnm");
  const uint8_t app[] = {1, 2, 3};
  src.JPEG_MarkerList()->AddMarker(0xE5, app, 3);
  // EXIF and GPS fields travel inside the metadata block only.
  src.SetEXIF_Make("Maker");
  src.SetEXIF_FNumber(2.8);
  src.SetEXIF_GPSVersionID("2.2.0.0");
  src.SetEXIF_GPSMapDatum("WGS-84");
  src.SetEXIF_GPSLatitudeDegrees(45);
  src.SetEXIF_HasEXIFData(true);
  EXPECT_FALSE(src.HasImagingAnnot());

  TMemoryStream s;
  src.SaveToStream(&s);
  // The saving created the lazy objects.
  EXPECT_TRUE(src.HasImagingAnnot() && src.HasInputICCProfile() && src.HasOutputICCProfile() &&
              src.HasDefaultICCProfile());
  int32_t version = 0;
  std::memcpy(&version, s.Memory(), 4);
  EXPECT_EQ(version, 45);

  TIOParamsVals dst;
  s.SetPosition(0);
  dst.LoadFromStream(&s);
  EXPECT_EQ(s.Position(), s.Size());
  // Every row of the table (the EXIF keywords are the TIFF codec's business,
  // checked by the fields set below).
  const std::vector<std::string> a = Fingerprint(dst), b = Fingerprint(src);
  for (size_t i = 0; i < a.size(); ++i)
    if (b[i].rfind("EXIF_", 0) != 0) {
      EXPECT_EQ(a[i], b[i]);
    }
  EXPECT_EQ(dst.ColorMapCount(), 256);
  EXPECT_EQ(dst.ColorMap()[200], pal[200]);
  EXPECT_EQ(dst.ICO_Sizes, src.ICO_Sizes);
  EXPECT_EQ(dst.ICO_BitCount, src.ICO_BitCount);
  EXPECT_EQ(dst.PNG_TextValues()->Strings(0), "A title");
  EXPECT_EQ(dst.JPEG_MarkerList()->Count(), 1);
  EXPECT_EQ(dst.EXIF_Make(), "Maker");
  EXPECT_DOUBLE_EQ(dst.EXIF_FNumber(), 2.8);
  EXPECT_EQ(dst.EXIF_GPSMapDatum(), "WGS-84");
  EXPECT_EQ(dst.EXIF_GPSLatitudeDegrees(), 45.0);
  EXPECT_EQ(dst.OutputICCProfile()->Description(), "sRGB built-in");
}

TEST_F(ParamsStream, OldVersionsReadOnlyTheRowsTheyHeld) {
  for (int32_t v : {0, 1}) {
    OldStream o;
    WriteVersion0or1(o, v);
    TIOParamsVals p;
    p.SetImageIndex(5);  // rows a version-0 form lacks keep their values
    p.SetCUR_XHotSpot(9);
    p.SetJPEG_Scale(ioJPEG_QUARTER);
    o.s.SetPosition(0);
    p.LoadFromStream(&o.s);
    EXPECT_EQ(o.s.Position(), o.s.Size()) << v;
    EXPECT_EQ(p.FileName(), "old.tif");
    EXPECT_EQ(p.FileType(), 1);
    EXPECT_EQ(p.Width(), 33);
    EXPECT_EQ(p.DpiY(), 97);
    EXPECT_EQ(p.ColorMapCount(), 2);
    EXPECT_EQ(p.ColorMap()[1], (TRGB{6, 5, 4}));
    EXPECT_EQ(p.TIFF_Compression(), ioTIFF_LZW);
    EXPECT_EQ(p.TIFF_PageCount(), 9);
    EXPECT_EQ(p.GIF_Version(), "GIF87a");
    EXPECT_EQ(p.GIF_WinHeight(), 240);
    EXPECT_EQ(p.JPEG_Quality(), 66);
    EXPECT_EQ(p.PNG_Compression(), 9);
    EXPECT_EQ(p.ImageIndex(), 5);
    if (v == 0) {
      EXPECT_EQ(p.JPEG_Scale(), ioJPEG_QUARTER);
      EXPECT_EQ(p.ICO_ImageIndex(), 0);
      EXPECT_EQ(p.CUR_XHotSpot(), 0);
    } else {
      EXPECT_EQ(p.JPEG_Scale(), 2);
      EXPECT_EQ(p.ICO_ImageIndex(), 3);
      EXPECT_EQ(p.CUR_YHotSpot(), 6);
    }
  }
}

TEST_F(ParamsStream, DamagedOrFutureStreamsLeaveTheRecordAsItWas) {
  TIOParamsVals src;
  src.SetWidth(12);
  src.SetEXIF_Make("Maker");
  const TRGB pal[4] = {};
  src.SetColorMap(pal, 4);
  TMemoryStream s;
  src.SaveToStream(&s);
  const std::vector<uint8_t> good = Bytes(s);

  TIOParamsVals target;
  target.SetWidth(99);
  target.SetTIFF_PageName("kept");
  const std::vector<std::string> before = Fingerprint(target);
  auto refused = [&](const std::vector<uint8_t>& bytes) {
    TMemoryStream m;
    if (!bytes.empty()) m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
    EXPECT_THROW(target.LoadFromStream(&m), EReadError);
    return Fingerprint(target) == before;
  };
  // Cut at many points.
  for (size_t n = 0; n < good.size(); n += (n < 300 ? 1 : 41)) EXPECT_TRUE(refused({good.begin(), good.begin() + n})) << n;
  // A future version.
  std::vector<uint8_t> future = good;
  future[0] = 46;
  EXPECT_TRUE(refused(future));
  // A palette count the stream cannot hold.
  OldStream o;
  o.I32(1);
  o.Str("x");
  o.U8(1);
  for (int i = 0; i < 6; ++i) o.I32(1);
  o.I32(0x7FFFFFFF);
  EXPECT_TRUE(refused(Bytes(o.s)));
}

TEST_F(ParamsStream, FilesAreWrittenWhole) {
  TIOParamsVals src;
  src.SetJPEG_Quality(42);
  const std::string path = (dir.Path() / "params.bin").string();
  src.SaveToFile(path);
  TIOParamsVals dst;
  dst.LoadFromFile(path);
  EXPECT_EQ(dst.JPEG_Quality(), 42);
  EXPECT_EQ(testsupport::FilesIn(dir.Path()), 1u);
  EXPECT_THROW(dst.LoadFromFile((dir.Path() / "missing").string()), EFOpenError);
}
