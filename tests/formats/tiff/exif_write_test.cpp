// EXIF and XMP blocks: written by us and read by exiftool with the same
// values, read back by our JPEG reader, the block's structure, the marker
// size limit, the header search, the choice of a camera file's thumbnail,
// page removal and EXIF injection checked with tiffinfo and exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ioutils.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"
#include "tests/formats/tiff/tiffsupport.h"
#include "tests/formats/tiff/writersupport.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
using namespace tiffwtest;

namespace {

// The parameters of a camera photo: primary tags, EXIF tags, GPS.
void CameraParams(TIOParamsVals& p) {
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Orientation(6);
  p.SetEXIF_Make("Maker");
  p.SetEXIF_Model("Model X");
  p.SetEXIF_DateTime("2024:05:06 07:08:09");
  p.SetEXIF_Artist("Ann");
  p.SetEXIF_XResolution(300);
  p.SetEXIF_YResolution(300);
  p.SetEXIF_ExposureTime(0.004);
  p.SetEXIF_FNumber(5.6);
  p.SetEXIF_ISOSpeedRatings(0, 200);
  p.SetEXIF_ExifVersion("0230");
  p.SetEXIF_DateTimeOriginal("2024:05:06 07:08:09");
  p.SetEXIF_Flash(16);
  p.SetEXIF_FocalLength(35);
  p.SetEXIF_WhiteBalance(1);
  // Signed values (a long exposure in a dim room, exposure bias down).
  p.SetEXIF_ShutterSpeedValue(-2);
  p.SetEXIF_BrightnessValue(-1.5);
  p.SetEXIF_ExposureBiasValue(-0.7);
  p.SetEXIF_UserCommentCode(std::string("ASCII\0\0\0", 8));
  p.SetEXIF_UserComment("hi");
  p.SetEXIF_XPTitle("Titel \xC3\xA4");
  p.SetEXIF_GPSVersionID("2.2.0.0");
  p.SetEXIF_GPSLatitudeRef("N");
  p.SetEXIF_GPSLatitudeDegrees(47);
  p.SetEXIF_GPSLatitudeMinutes(30);
  p.SetEXIF_GPSLatitudeSeconds(36);
  p.SetEXIF_GPSLongitudeRef("E");
  p.SetEXIF_GPSLongitudeDegrees(8);
  p.SetEXIF_GPSLongitudeMinutes(15);
  p.SetEXIF_GPSLongitudeSeconds(0);
  p.SetEXIF_GPSAltitudeRef("0");
  p.SetEXIF_GPSAltitude(410.5);
}

// Saves a JPEG through the installed codec.
void SaveJpeg(const std::string& Path, TIEBitmap& B, TIOParamsVals& P) {
  InstallCodecs();
  plat::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEPrepareJpegSaveMarkers(P);
  IEFormatWrite(ioJPEG, &s, &B, P, progress);
  ASSERT_FALSE(abort);
  SaveStream(s, Path);
}

void LoadJpeg(const std::string& Path, TIEBitmap& B, TIOParamsVals& P) {
  InstallCodecs();
  auto s = tifftest::Stream(tifftest::ReadFile(Path));
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEFormatRead(ioJPEG, s.get(), &B, P, progress, false);
  ASSERT_FALSE(abort);
}

// A value put into the field without its setter (so not listed).
void StoreExposureTimeDirectly(TIOParamsVals& P, double V) {
  IEIOParamsFieldByName("EXIF_ExposureTime")->Store(P, TIOParamsValue(V));
}

std::vector<uint8_t> Block(TIOParamsVals& P, bool Header) { return IESaveEXIFToBuffer(P, Header); }

// Writes N pages of widths 20, 30, ... into S; Setup adjusts each page's
// parameters.
void WritePages(plat::TMemoryStream& S, TIEBitmap* Pages, int32_t N, void (*Setup)(int32_t, TIOParamsVals&)) {
  TProgressRec progress;
  for (int32_t i = 0; i < N; ++i) {
    MakeImage(Pages[i], ie24RGB, 20 + 10 * i, 10, false);
    TIOParamsVals p;
    if (Setup) Setup(i, p);
    p.SetImageIndex(i);
    S.SetPosition(0);
    ASSERT_EQ(IEEncodeTIFF(&S, i > 0, &Pages[i], p, progress), i + 1);
  }
}

// Gives the last page of the little-endian TIFF in S a sub-IFD: a 2 x 1 RGB
// image whose strip holds Pixels. The page's directory is copied to the end
// with tag 330 added and the previous link pointed at the copy.
void AddSubIFD(plat::TMemoryStream& S, const uint8_t (&Pixels)[6]) {
  auto* base = static_cast<uint8_t*>(S.Memory());
  auto u32 = [&](int64_t at) {
    uint32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
  };
  int64_t link = 4;
  while (u32(u32(link) + 2 + 12 * int64_t{*reinterpret_cast<uint16_t*>(base + u32(link))}) != 0)
    link = u32(link) + 2 + 12 * int64_t{*reinterpret_cast<uint16_t*>(base + u32(link))};
  const uint32_t page = u32(link);
  uint16_t count;
  std::memcpy(&count, base + page, 2);
  std::vector<uint8_t> entries(base + page + 2, base + page + 2 + 12 * count);
  S.Seek(0, plat::soEnd);
  const auto strip = static_cast<uint32_t>(S.Position());
  S.WriteBuffer(Pixels, 6);
  const uint16_t bits[4] = {8, 8, 8, 0};
  const auto bitsAt = static_cast<uint32_t>(S.Position());
  S.WriteBuffer(bits, 8);
  auto entry = [&](std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t n, uint32_t v) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&tag);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&type);
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&n);
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), {t[0], t[1], y[0], y[1], c[0], c[1], c[2], c[3], x[0], x[1], x[2], x[3]});
  };
  std::vector<uint8_t> sub;
  entry(sub, 256, 4, 1, 2);
  entry(sub, 257, 4, 1, 1);
  entry(sub, 258, 3, 3, bitsAt);
  entry(sub, 259, 3, 1, 1);
  entry(sub, 262, 3, 1, 2);
  entry(sub, 273, 4, 1, strip);
  entry(sub, 277, 3, 1, 3);
  entry(sub, 278, 4, 1, 1);
  entry(sub, 279, 4, 1, 6);
  const auto subAt = static_cast<uint32_t>(S.Position());
  const uint16_t nsub = 9;
  const uint32_t zero = 0;
  S.WriteBuffer(&nsub, 2);
  S.WriteBuffer(sub.data(), static_cast<int64_t>(sub.size()));
  S.WriteBuffer(&zero, 4);
  // The page's entries with 330 in its place (tags stay sorted).
  std::vector<uint8_t> dir;
  bool added = false;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t tag;
    std::memcpy(&tag, entries.data() + 12 * i, 2);
    if (!added && tag > 330) entry(dir, 330, 13, 1, subAt), added = true;
    dir.insert(dir.end(), entries.begin() + 12 * i, entries.begin() + 12 * (i + 1));
  }
  if (!added) entry(dir, 330, 13, 1, subAt);
  const auto dirAt = static_cast<uint32_t>(S.Position());
  const auto n = static_cast<uint16_t>(count + 1);
  S.WriteBuffer(&n, 2);
  S.WriteBuffer(dir.data(), static_cast<int64_t>(dir.size()));
  S.WriteBuffer(&zero, 4);
  S.SetPosition(link);
  S.WriteBuffer(&dirAt, 4);
}

TEST(EXIFWriter, ExiftoolReadsTheValuesWeWrite) {
  TempDir dir;
  TIEBitmap img, thumb;
  MakeImage(img, ie24RGB, 64, 48, false);
  MakeImage(thumb, ie24RGB, 16, 12, false);
  TIOParamsVals p;
  CameraParams(p);
  p.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(&thumb));
  const std::string path = dir.Path("camera.jpg");
  SaveJpeg(path, img, p);
  const std::string out = Shell(
      "exiftool -n -S -Orientation -Make -Model -ModifyDate -Artist -XResolution "
      "-ExposureTime -FNumber -ISO -ExifVersion -DateTimeOriginal -Flash -FocalLength "
      "-WhiteBalance -BrightnessValue -ExposureCompensation -UserComment -XPTitle -GPSVersionID -GPSLatitude -GPSLatitudeRef "
      "-GPSLongitude -GPSAltitude -ThumbnailLength -Warning " +
      path);
  const char* expected[] = {"Orientation: 6",
                            "Make: Maker",
                            "Model: Model X",
                            "ModifyDate: 2024:05:06 07:08:09",
                            "Artist: Ann",
                            "XResolution: 300",
                            "ExposureTime: 0.004",
                            "FNumber: 5.6",
                            "ISO: 200",
                            "ExifVersion: 0230",
                            "DateTimeOriginal: 2024:05:06 07:08:09",
                            "Flash: 16",
                            "FocalLength: 35",
                            "WhiteBalance: 1",
                            "BrightnessValue: -1.5",
                            "ExposureCompensation: -0.7",
                            "UserComment: hi",
                            "XPTitle: Titel \xC3\xA4",
                            "GPSVersionID: 2 2 0 0",
                            "GPSLatitude: 47.51",
                            "GPSLatitudeRef: N",
                            "GPSLongitude: 8.25",
                            "GPSAltitude: 410.5"};
  for (const char* e : expected) EXPECT_NE(out.find(std::string(e) + "\n"), std::string::npos) << e << "\n" << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  // The thumbnail is a JPEG of 16 x 12.
  EXPECT_EQ(Shell("exiftool -b -ThumbnailImage " + path + " | identify -format '%m %w %h' -"), "JPEG 16 12");
  // Our reader brings the same values back and the thumbnail upright.
  TIEBitmap back;
  TIOParamsVals q;
  q.SetEnableAdjustOrientation(false);
  LoadJpeg(path, back, q);
  EXPECT_TRUE(q.EXIF_HasEXIFData());
  EXPECT_EQ(q.EXIF_Make(), "Maker");
  EXPECT_DOUBLE_EQ(q.EXIF_ExposureTime(), 0.004);
  EXPECT_EQ(q.EXIF_ISOSpeedRatings(0), 200);
  EXPECT_EQ(q.EXIF_UserComment(), "hi");
  EXPECT_DOUBLE_EQ(q.EXIF_ShutterSpeedValue(), -2);
  EXPECT_DOUBLE_EQ(q.EXIF_BrightnessValue(), -1.5);
  EXPECT_NEAR(q.EXIF_ExposureBiasValue(), -0.7, 1e-9);
  EXPECT_EQ(q.EXIF_XPTitle(), "Titel \xC3\xA4");
  EXPECT_EQ(q.EXIF_GPSVersionID(), "2.2.0.0");
  EXPECT_DOUBLE_EQ(q.EXIF_GPSAltitude(), 410.5);
  ASSERT_NE(q.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(q.EXIF_Bitmap()->Width(), 12);
  EXPECT_EQ(q.EXIF_Bitmap()->Height(), 16);
}

TEST(EXIFWriter, BlockStructureAndListedTags) {
  TIOParamsVals p;
  CameraParams(p);
  // No thumbnail: one IFD, next 0; "Exif" 0 0 then "II".
  const std::vector<uint8_t> with = Block(p, true), without = Block(p, false);
  EXPECT_EQ(with.size(), without.size() + 6);
  EXPECT_EQ(std::string(with.begin(), with.begin() + 8), std::string("Exif\0\0II", 8));
  auto s = tifftest::Stream(without);
  TTIFFEnv env;
  env.Stream = s.get();
  int32_t pages = 0;
  TTIFFHeader h;
  s->Read(&h, 8);
  IELoadTIFFIFD(0, h.PosIFD, env, pages);
  EXPECT_EQ(pages, 1);
  // Tags of the EXIF directory: ISO one SHORT, (200, 400) two; the user
  // comment "ASCII" is 11 bytes; exposure time only when set through its
  // setter.
  auto exifDir = [](const std::vector<uint8_t>& b, TTIFFEnv& e, std::unique_ptr<plat::TMemoryStream>& st) {
    st = tifftest::Stream(b);
    e.Stream = st.get();
    int32_t n = 0;
    TTIFFHeader hh;
    st->Read(&hh, 8);
    IELoadTIFFIFD(0, hh.PosIFD, e, n);
    IELoadTIFFIFD(0, static_cast<uint32_t>(IEGetTIFFInteger(e, 34665, 0)), e, n);
  };
  TTIFFEnv e;
  std::unique_ptr<plat::TMemoryStream> st;
  exifDir(without, e, st);
  EXPECT_EQ(IEGetTIFFTagLength(e, 34855), 1);
  EXPECT_EQ(IEGetTIFFTagLength(e, 37510), 11);
  EXPECT_GE(IEFindTIFFTag(33434, e), 0);
  p.SetEXIF_ISOSpeedRatings(1, 400);
  TIOParamsVals direct;
  direct.SetEXIF_HasEXIFData(true);
  StoreExposureTimeDirectly(direct, 0.5);
  exifDir(Block(p, false), e, st);
  EXPECT_EQ(IEGetTIFFTagLength(e, 34855), 2);
  exifDir(Block(direct, false), e, st);
  EXPECT_LT(IEFindTIFFTag(33434, e), 0);
  // With a thumbnail: IFD 1, old-style JPEG.
  TIEBitmap thumb;
  MakeImage(thumb, ie24RGB, 20, 10, false);
  p.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(&thumb));
  auto t = tifftest::Stream(Block(p, false));
  TTIFFEnv te;
  te.Stream = t.get();
  TTIFFHeader th;
  t->Read(&th, 8);
  IELoadTIFFIFD(1, th.PosIFD, te, pages);
  EXPECT_EQ(pages, 2);
  // IFD 1 as EXIF describes a thumbnail: compressed, with its own
  // resolution and its JPEG data's place, and nothing of a TIFF page.
  EXPECT_EQ(IEGetTIFFInteger(te, 259, 0), 6);
  EXPECT_EQ(IEGetTIFFRational(te, 282, 0), 72);
  EXPECT_EQ(IEGetTIFFInteger(te, 296, 0), 2);
  const int64_t jpegAt = IEGetTIFFInteger(te, 513, 0), jpegLength = IEGetTIFFInteger(te, 514, 0);
  ASSERT_GT(jpegLength, 2);
  std::vector<uint8_t> soi(2);
  IETIFFReadAt(te, jpegAt, soi.data(), 2);
  EXPECT_EQ(soi, (std::vector<uint8_t>{0xFF, 0xD8}));
  for (uint16_t tag : {254, 256, 257, 258, 262, 273, 277, 278, 279, 512, 530})
    EXPECT_LT(IEFindTIFFTag(tag, te), 0) << tag;
}

// The GPS directory holds the tags that were read or set, and no field at
// its default: a version alone stays alone, a place with a date gets no
// time, a value of 0 that was given is written.
TEST(EXIFWriter, GPSWritesTheTagsGivenOnly) {
  auto gpsTags = [](TIOParamsVals& P) {
    std::set<int32_t> tags;
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(P, false);
    auto s = tifftest::Stream(block);
    TTIFFEnv e;
    e.Stream = s.get();
    TTIFFHeader h;
    s->Read(&h, 8);
    int32_t n = 0;
    IELoadTIFFIFD(0, h.PosIFD, e, n);
    const auto at = static_cast<uint32_t>(IEGetTIFFInteger(e, 34853, 0));
    if (at == 0) return tags;
    IELoadTIFFIFD(0, at, e, n);
    for (const TTIFFTAG& t : e.IFD) tags.insert(t.IdTag);
    return tags;
  };
  struct Case {
    const char* what;
    void (*Set)(TIOParamsVals&);
    std::set<int32_t> tags;
  };
  const Case cases[] = {
      {"nothing", [](TIOParamsVals&) {}, {}},
      {"a version", [](TIOParamsVals& p) { p.SetEXIF_GPSVersionID("2.2.0.0"); }, {0}},
      {"a place and a date, no version",
       [](TIOParamsVals& p) {
         p.SetEXIF_GPSLatitudeRef("N");
         p.SetEXIF_GPSLatitudeDegrees(43);
         p.SetEXIF_GPSLongitudeRef("E");
         p.SetEXIF_GPSLongitudeDegrees(11);
         p.SetEXIF_GPSDateStamp("2024:05:06");
       },
       {0, 1, 2, 3, 4, 29}},
      {"sea level and the equator at midnight",
       [](TIOParamsVals& p) {
         p.SetEXIF_GPSAltitudeRef("0");
         p.SetEXIF_GPSAltitude(0);
         p.SetEXIF_GPSLatitudeDegrees(0);
         p.SetEXIF_GPSTimeStampHour(0);
       },
       {0, 2, 5, 6, 7}},
      {"a speed stored without its setter",
       [](TIOParamsVals& p) { IEIOParamsFieldByName("EXIF_GPSSpeed")->Store(p, TIOParamsValue(12.5)); },
       {0, 13}},
  };
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.SetEXIF_HasEXIFData(true);
    c.Set(p);
    EXPECT_EQ(gpsTags(p), c.tags) << c.what;
  }
  // Read back: the tags of the file, a version added when it had none.
  TIOParamsVals p;
  p.SetEXIF_HasEXIFData(true);
  cases[2].Set(p);
  const std::vector<uint8_t> block = IESaveEXIFToMarkerPayload(p);
  TIOParamsVals q;
  ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), static_cast<int32_t>(block.size()), q));
  EXPECT_EQ(q.EXIF_GPSTags(), p.EXIF_GPSTags() | 1u);
  EXPECT_EQ(q.EXIF_GPSVersionID(), "2.2.0.0");
  EXPECT_EQ(gpsTags(q), cases[2].tags);
}

// Tags no field holds come back from a block read (big-endian here), to
// the directories they were in; a TIFF page leaves out those of JPEG files
// only, a JPEG's block adds the tags a JPEG needs.
TEST(EXIFWriter, TagsWithoutFieldsAreKept) {
  // A big-endian block: IFD 0 with PrintIM, an EXIF directory with the
  // components configuration, the sensitivity type, an ISO speed (LONG),
  // an empty user comment and an interoperability directory, and a GPS
  // directory with an unknown tag and no version.
  struct Big {
    std::string b = std::string("MM\0\x2a\0\0\0\x08", 8);
    void N(uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i) b.push_back(char(v >> (8 * i)));
    }
    void E(uint16_t tag, uint16_t type, uint32_t count, uint32_t value, int inlineBytes = 4) {
      N(tag, 2), N(type, 2), N(count, 4), N(value, inlineBytes);
      if (inlineBytes < 4) N(0, 4 - inlineBytes);
    }
  } t;
  const uint32_t ifd0 = 8, exif = ifd0 + 2 + 3 * 12 + 4, interop = exif + 2 + 5 * 12 + 4, gps = interop + 2 + 2 * 12 + 4,
                 data = gps + 2 + 2 * 12 + 4, printIM = data, comment = printIM + 16;
  t.N(3, 2);
  t.E(34665, 4, 1, exif), t.E(34853, 4, 1, gps), t.E(0xC4A5, 7, 16, printIM);
  t.N(0, 4);
  t.N(5, 2);
  t.E(34864, 3, 1, 2, 2);                 // SensitivityType
  t.E(34867, 4, 1, 400);                  // ISOSpeed
  t.E(37121, 7, 4, 0x01020300);           // ComponentsConfiguration
  t.E(37510, 7, 16, comment);             // UserComment: a code of zeros, no text
  t.E(40965, 4, 1, interop);
  t.N(0, 4);
  t.N(2, 2);
  t.E(1, 2, 4, 0x52393800);               // "R98"
  t.E(2, 7, 4, 0x30313030);               // "0100"
  t.N(0, 4);
  t.N(2, 2);
  t.E(2, 5, 3, 0);                        // a latitude whose data lies outside: read as 0
  t.E(30, 3, 1, 1, 2);                    // GPSDifferential
  t.N(0, 4);
  t.b += std::string("PrintIM\0" "0300\0\0\0\0", 16) + std::string(16, '\0');
  const std::string payload = std::string("Exif\0\0", 6) + t.b;
  TIOParamsVals p;
  ASSERT_TRUE(IELoadEXIFFromBuffer(payload.data(), static_cast<int32_t>(payload.size()), p));
  ASSERT_EQ(p.EXIF_OtherTags().size(), 7u);
  EXPECT_EQ(p.EXIF_OtherTags()[1].Data, (std::vector<uint8_t>{2, 0})) << "SHORTs turned little-endian";
  EXPECT_EQ(p.EXIF_OtherTags()[2].Data, (std::vector<uint8_t>{0x90, 1, 0, 0}));
  EXPECT_EQ(p.EXIF_OtherTags()[3].Data, (std::vector<uint8_t>{1, 2, 3, 0})) << "bytes stay as they are";

  // Which directory holds what, in a JPEG's block and on a TIFF page.
  auto directories = [](const std::vector<uint8_t>& Block, size_t Skip) {
    std::map<std::string, std::set<int32_t>> out;
    auto s = tifftest::Stream(std::vector<uint8_t>(Block.begin() + static_cast<int64_t>(Skip), Block.end()));
    TTIFFEnv e;
    e.Stream = s.get();
    TTIFFHeader h;
    s->Read(&h, 8);
    int32_t n = 0;
    auto load = [&](const char* Name, uint32_t At) {
      TTIFFEnv d = e;
      if (At == 0 || !IELoadTIFFIFD(0, At, d, n)) return d;
      for (const TTIFFTAG& tag : d.IFD) out[Name].insert(tag.IdTag);
      return d;
    };
    const TTIFFEnv i0 = load("0", h.PosIFD);
    const TTIFFEnv ex = load("exif", static_cast<uint32_t>(IEGetTIFFInteger(i0, 34665, 0)));
    load("gps", static_cast<uint32_t>(IEGetTIFFInteger(i0, 34853, 0)));
    load("interop", static_cast<uint32_t>(IEGetTIFFInteger(ex, 40965, 0)));
    return out;
  };
  auto jpeg = directories(IESaveEXIFToMarkerPayload(p), 6);
  EXPECT_EQ(jpeg["0"], (std::set<int32_t>{274, 282, 283, 296, 531, 34665, 34853, 0xC4A5}));
  EXPECT_EQ(jpeg["exif"], (std::set<int32_t>{34864, 34867, 36864, 37121, 37510, 40960, 40961, 40965}));
  EXPECT_EQ(jpeg["interop"], (std::set<int32_t>{1, 2}));
  EXPECT_EQ(jpeg["gps"], (std::set<int32_t>{0, 2, 30}));
  auto tiff = directories(IESaveEXIFToBuffer(p, false), 0);
  EXPECT_EQ(tiff["exif"], (std::set<int32_t>{34864, 34867, 36864, 37510, 40960, 40961, 40965}));
  EXPECT_EQ(tiff["interop"], (std::set<int32_t>{2}));
  // The record's stored form adds nothing and leaves nothing out.
  auto stored = [&] {
    plat::TMemoryStream m;
    TProgressRec progress;
    IEEncodeTIFF(&m, false, nullptr, p, progress);
    return directories(std::vector<uint8_t>(static_cast<const uint8_t*>(m.Memory()),
                                            static_cast<const uint8_t*>(m.Memory()) + m.Size()),
                       0);
  }();
  EXPECT_EQ(stored["exif"], (std::set<int32_t>{34864, 34867, 37121, 37510, 40965}));
}

TEST(EXIFWriter, BlocksTooLargeForAMarkerLeaveAValidJpeg) {
  TempDir dir;
  TIEBitmap img, noise;
  MakeImage(img, ie24RGB, 32, 32, false);
  noise.Allocate(400, 300, ie24RGB);
  uint32_t seed = 7;
  for (int32_t y = 0; y < 300; ++y) {
    auto* r = static_cast<uint8_t*>(noise.ScanLine(y));
    for (int32_t i = 0; i < 1200; ++i) r[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  }
  TIOParamsVals p;
  CameraParams(p);
  p.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(&noise));
  ASSERT_GT(IESaveEXIFToBuffer(p, true).size(), 65533u);
  const std::vector<uint8_t> payload = IESaveEXIFToMarkerPayload(p);
  ASSERT_FALSE(payload.empty());
  EXPECT_LT(payload.size(), 1000u);
  ASSERT_FALSE(p.EXIF_Bitmap()->IsEmpty()) << "the thumbnail stays in the record";
  // An XMP packet beyond a marker is left out.
  p.SetXMP_Info(std::string(70000, ' '));
  const std::string path = dir.Path("big.jpg");
  SaveJpeg(path, img, p);
  ASSERT_EQ(p.JPEG_MarkerList()->Count(), 1);
  EXPECT_EQ(p.JPEG_MarkerList()->GetMarkerLength(0), payload.size());
  EXPECT_EQ(Shell("identify -format '%w %h' " + path + " 2>&1"), "32 32");
  const std::string out = Shell("exiftool -n -S -Orientation -ThumbnailLength -XMP:all -Warning -Error " + path);
  EXPECT_EQ(out, "Orientation: 6\n") << Shell("exiftool -a -G1 " + path);
}

TEST(XMPBlocks, RoundTripWithExiftool) {
  TempDir dir;
  TIEBitmap img;
  MakeImage(img, ie24RGB, 16, 16, false);
  TIOParamsVals p;
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Salon"
      "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  p.SetXMP_Info(packet);
  const std::string path = dir.Path("xmp.jpg");
  SaveJpeg(path, img, p);
  EXPECT_EQ(Shell("exiftool -S -XMP:Title " + path), "Title: Salon\n");
  // exiftool changes the title; we read its packet.
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -XMP:Title=Haar " + path).c_str()), 0);
  TIEBitmap back;
  TIOParamsVals q;
  LoadJpeg(path, back, q);
  EXPECT_NE(q.XMP_Info().find("Haar"), std::string::npos);
  // The block: identifier and its NUL, then the packet.
  std::vector<uint8_t> block = IESaveXMPToBuffer(p);
  EXPECT_EQ(block.size(), packet.size() + 29);
  EXPECT_EQ(IEFindXMPPacket(block.data(), static_cast<int32_t>(block.size())), block.data() + 29);
  TIOParamsVals empty;
  EXPECT_EQ(IESaveXMPToBuffer(empty).size(), 29u);
  // Finding a packet: at least 30 bytes, the identifier up to its version,
  // a NUL inside the payload.
  std::string other = std::string(kIEXMPHeader, 24) + "9.9/" + std::string(1, '\0') + "<x/>";
  struct {
    std::string data;
    int32_t offset;  // -1: none
  } cases[] = {{std::string(kIEXMPHeader, 29), -1},
               {std::string(kIEXMPHeader, 29) + "x", 29},
               {other, 29},
               {std::string("http://ns.example.com/xap/1.0/") + std::string(1, '\0') + "<x/>", -1},
               {std::string(kIEXMPHeader, 28) + "abcdef", -1}};
  for (const auto& c : cases) {
    const auto* d = reinterpret_cast<const uint8_t*>(c.data.data());
    const uint8_t* found = IEFindXMPPacket(d, static_cast<int32_t>(c.data.size()));
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int32_t>(found - d), c.offset) << c.data;
  }
}

TEST(EXIFBlocks, TIFFHeaderSearch) {
  auto header = [](const std::string& id, uint16_t ver, uint32_t ifd) {
    std::string h = id;
    const bool ii = id == "II";
    for (int i = 0; i < 2; ++i) h += static_cast<char>(ii ? ver >> (8 * i) : ver >> (8 * (1 - i)));
    for (int i = 0; i < 4; ++i) h += static_cast<char>(ii ? ifd >> (8 * i) : ifd >> (8 * (3 - i)));
    return h;
  };
  struct {
    std::string data;
    int64_t found;
  } cases[] = {{header("II", 42, 8) + std::string(100, 'x'), 0},
               {"junk" + header("MM", 42, 8) + std::string(100, 'x'), 4},
               {"ab" + header("II", 42, 100000) + header("II", 0x4F52, 8) + std::string(10, 'x'), 10},
               {header("MM", 0x5352, 8) + std::string(10, 'x'), 0},
               {header("II", 43, 8) + std::string(10, 'x'), -1},
               {std::string(131072, 'x') + header("II", 42, 8), -1},
               {"II*", -1}};
  for (const auto& c : cases) {
    auto s = tifftest::Stream(std::vector<uint8_t>(c.data.begin(), c.data.end()));
    s->SetPosition(0);
    EXPECT_EQ(IEFindTIFFHeader(s.get()), c.found) << c.data.substr(0, 16);
    EXPECT_EQ(s->Position(), 0);
  }
}

TEST(EXIFBlocks, RawFilesKeepTheNarrowerEmbeddedImage) {
  // A camera file as a TIFF of two pages of the given widths (black pages
  // where asked); the EXIF tags of page 0 are read either way.
  struct {
    int32_t w0, w1;
    bool black0, black1;
    int32_t kept;  // width of the thumbnail, 0 for none
  } cases[] = {{160, 320, false, false, 160}, {320, 160, false, false, 160}, {160, 1600, false, false, 160},
               {160, 160, false, false, 0},   {160, 320, true, false, 0},    {160, 0, false, false, 160},
               {160, 0, true, false, 0}};
  for (const auto& c : cases) {
    plat::TMemoryStream s;
    const uint8_t prefix[5] = {'R', 'A', 'W', '0', '1'};
    s.WriteBuffer(prefix, 5);
    TProgressRec progress;
    TIEBitmap a, b;
    MakeImage(a, ie24RGB, c.w0, 8, false);
    if (c.black0) a.Fill(0);
    TIOParamsVals pa;
    CameraParams(pa);
    plat::TMemoryStream tiff;
    IEEncodeTIFF(&tiff, false, &a, pa, progress);
    if (c.w1 > 0) {
      MakeImage(b, ie24RGB, c.w1, 8, false);
      if (c.black1) b.Fill(0);
      TIOParamsVals pb;
      pb.SetImageIndex(1);
      tiff.SetPosition(0);
      IEEncodeTIFF(&tiff, true, &b, pb, progress);
    }
    s.WriteBuffer(tiff.Memory(), tiff.Size());
    s.SetPosition(0);
    const int64_t at = IEFindTIFFHeader(&s);
    ASSERT_EQ(at, 5);
    s.SetPosition(at);
    TIOParamsVals p;
    EXPECT_TRUE(IELoadRAWEXIF(&s, p));
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(p.EXIF_Make(), "Maker");
    EXPECT_EQ(p.EXIF_Bitmap()->IsEmpty() ? 0 : p.EXIF_Bitmap()->Width(), c.kept) << c.w0 << " " << c.w1;
  }
}

// A camera file's EXIF came alone into the record: its XMP packet, IPTC
// records and colour profile were lost on the way to any save. They come
// with it.
TEST(EXIFBlocks, RawFilesBringTheirOtherMetadataWithTheirEXIF) {
  plat::TMemoryStream s;
  TProgressRec progress;
  TIEBitmap a;
  MakeImage(a, ie24RGB, 16, 8, false);
  TIOParamsVals written;
  CameraParams(written);
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
  written.SetXMP_Info(xmp);
  written.IPTC_Info()->AddStringItem(2, 120, "Salon");
  written.InputICCProfile()->Assign_sRGBProfile();
  ASSERT_NE(written.InputICCProfile()->Raw(), nullptr);
  IEEncodeTIFF(&s, false, &a, written, progress);
  s.SetPosition(0);
  TIOParamsVals p;
  ASSERT_TRUE(IELoadRAWEXIF(&s, p));
  EXPECT_EQ(p.EXIF_Make(), "Maker");
  EXPECT_EQ(p.XMP_Info(), xmp);
  const int32_t caption = p.IPTC_Info()->IndexOf(2, 120);
  ASSERT_GE(caption, 0);
  EXPECT_EQ(p.IPTC_Info()->Strings(caption), "Salon");
  ASSERT_TRUE(p.HasInputICCProfile());
  ASSERT_EQ(p.InputICCProfile()->RawLength(), written.InputICCProfile()->RawLength());
  EXPECT_EQ(std::memcmp(p.InputICCProfile()->Raw(), written.InputICCProfile()->Raw(),
                        static_cast<size_t>(written.InputICCProfile()->RawLength())),
            0);
}

// A page whose SubIFDs chain a second reduced picture behind the first, and
// whose old-style JPEG quantisation table sits outside the directory: page
// removal kept the chain's first directory only and left the table offset
// pointing at whatever moved there. What tiffinfo reports of the page
// (every directory of the chain, strips included) is the same after another
// page is removed, and the table moved with it.
TEST(TIFFEditing, RemovingAPageKeepsSubIfdChainsAndJpegTablesOfTheOthers) {
  TempDir dir;
  using testsupport::TTiffBytes;
  std::string q(64, '\0');
  for (int i = 0; i < 64; ++i) q[static_cast<size_t>(i)] = char(i + 1);
  auto build = [&](bool withPlainPage) {
    TTiffBytes t;
    const uint32_t sm = t.Add(std::string(64, '\x11')), sa = t.Add(std::string(16, '\x22')),
                   sb = t.Add(std::string(4, '\x33')), sp = t.Add(std::string(4, '\x44')), qt = t.Add(q);
    auto b = TTiffBytes::Grey(2, 2, sb);
    const uint32_t pb = t.Dir(b);
    const uint32_t pa = t.Dir(TTiffBytes::Grey(4, 4, sa), pb);
    auto page = TTiffBytes::Grey(8, 8, sm);
    page.push_back({330, 13, 1, pa});
    page.push_back({519, 4, 1, qt});
    const uint32_t plain = withPlainPage ? t.Dir(TTiffBytes::Grey(2, 2, sp)) : 0;
    t.First(t.Dir(page, plain));
    return t.B;
  };
  auto report = [&](const std::string& Bytes, const char* Name) {
    const std::string path = dir.Path(Name);
    std::ofstream(path, std::ios::binary) << Bytes;
    return Shell("tiffinfo -d " + path + " 2>&1 | grep -v -i offset");
  };
  const std::string alone = report(build(false), "alone.tif");
  ASSERT_NE(alone.find("Image Width: 2 Image Length: 2"), std::string::npos) << alone;
  const std::string two = build(true);
  plat::TMemoryStream s;
  s.WriteBuffer(two.data(), static_cast<int64_t>(two.size()));
  s.SetPosition(0);
  EXPECT_EQ(IERemoveTIFFPage(&s, 1), 1);
  const std::string left(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  EXPECT_EQ(report(left, "left.tif"), alone);
  const size_t entry = left.find(std::string("\x07\x02\x04\0\x01\0\0\0", 8));  // JPEGQTables, LONG, 1
  ASSERT_NE(entry, std::string::npos);
  const uint32_t at = uint8_t(left[entry + 8]) | uint8_t(left[entry + 9]) << 8 | uint8_t(left[entry + 10]) << 16;
  EXPECT_EQ(left.substr(at, 64), q);
}

TEST(TIFFEditing, RemovingPagesKeepsWhatTheOthersPointAt) {
  TempDir dir;
  // Three pages; page 0 carries EXIF and GPS directories, page 2 a sub-IFD
  // (a reduced image of its own).
  plat::TMemoryStream s;
  TIEBitmap pages[3];
  WritePages(s, pages, 3, [](int32_t i, TIOParamsVals& p) {
    if (i == 0) CameraParams(p);
    p.SetTIFF_DocumentName("doc");
    p.SetTIFF_Compression(i == 1 ? ioTIFF_LZW : ioTIFF_PACKBITS);
  });
  const uint8_t reduced[6] = {1, 2, 3, 200, 100, 50};
  AddSubIFD(s, reduced);
  const std::string original = dir.Path("three.tif");
  SaveStream(s, original);
  const std::string before = Shell("tiffinfo " + original + " 2>&1 | grep -v 'Unknown field with tag 4009'");
  ASSERT_EQ(before.find("arn"), std::string::npos) << before;
  s.SetPosition(0);
  EXPECT_EQ(IERemoveTIFFPage(&s, 1), 2);
  const std::string path = dir.Path("two.tif");
  SaveStream(s, path);
  const std::string info = Shell("tiffinfo " + path + " 2>&1 | grep -v 'Unknown field with tag 4009'");
  EXPECT_EQ(info.find("arn"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  // The pages decode as before; the EXIF and GPS of page 0 and the inline
  // document name stay.
  EXPECT_EQ(MaxDiff(Shell("convert " + path + "[0] -depth 8 rgb:-"), RGB8(pages[0])), 0);
  EXPECT_EQ(MaxDiff(Shell("convert " + path + "[1] -depth 8 rgb:-"), RGB8(pages[2])), 0);
  EXPECT_EQ(Shell("exiftool -n -S -Make -GPSAltitude -DocumentName " + path),
            "Make: Maker\nGPSAltitude: 410.5\nDocumentName: doc\n");
  // The sub-IFD of the former page 2 moved with it.
  auto kept = tifftest::Stream(tifftest::ReadFile(path));
  TTIFFEnv e;
  e.Stream = kept.get();
  int32_t n = 0;
  TTIFFHeader h;
  kept->Read(&h, 8);
  ASSERT_TRUE(IELoadTIFFIFD(1, h.PosIFD, e, n));
  ASSERT_TRUE(IELoadTIFFIFD(0, static_cast<uint32_t>(IEGetTIFFInteger(e, 330, 0)), e, n));
  EXPECT_EQ(IEGetTIFFInteger(e, 256, 0), 2);
  uint8_t moved[6] = {};
  kept->SetPosition(IEGetTIFFInteger(e, 273, 0));
  kept->Read(moved, 6);
  EXPECT_EQ(std::memcmp(moved, reduced, 6), 0);
  // Not a TIFF: 0, unchanged.
  auto junk = tifftest::Stream(std::vector<uint8_t>(64, 'x'));
  EXPECT_EQ(IERemoveTIFFPages(junk.get(), {0}), 0);
  EXPECT_EQ(junk->Size(), 64);
}

TEST(TIFFEditing, InjectingEXIFIntoAPage) {
  TempDir dir;
  plat::TMemoryStream s;
  TIEBitmap pages[2];
  WritePages(s, pages, 2, nullptr);
  const std::string little = dir.Path("little.tif"), big = dir.Path("big.tif");
  SaveStream(s, little);
  ASSERT_EQ(std::system(("tiffcp -B " + little + " " + big).c_str()), 0);
  TIOParamsVals exif;
  CameraParams(exif);
  for (const std::string& file : {little, big}) {
    const std::string out = file + ".out.tif";
    EXPECT_TRUE(IEInjectEXIFIntoTIFF(nullptr, nullptr, file, out, 1, exif)) << file;
    const std::string info = Shell("tiffinfo " + out + " 2>&1 | grep -v 'Unknown field with tag 4009'");
    EXPECT_EQ(info.find("arn"), std::string::npos) << info;
    EXPECT_EQ(Shell("exiftool -n -S -IFD1:Make -IFD1:Orientation -ExposureTime -GPSAltitude " + out),
              "Make: Maker\nOrientation: 6\nExposureTime: 0.004\nGPSAltitude: 410.5\n")
        << file;
    EXPECT_EQ(MaxDiff(Shell("convert " + out + "[1] -depth 8 rgb:-"), RGB8(pages[1])), 0);
    EXPECT_EQ(MaxDiff(Shell("convert " + out + "[0] -depth 8 rgb:-"), RGB8(pages[0])), 0);
  }
  // In place through a stream.
  s.SetPosition(0);
  EXPECT_TRUE(IEInjectEXIFIntoTIFF(&s, &s, "", "", 0, exif));
  SaveStream(s, dir.Path("inplace.tif"));
  EXPECT_EQ(Shell("exiftool -n -S -IFD0:Make " + dir.Path("inplace.tif")), "Make: Maker\n");
  // Failures leave the file byte-identical: a page that does not exist and
  // no TIFF report false, a target that cannot be written raises its cause.
  const std::vector<uint8_t> before = tifftest::ReadFile(little);
  EXPECT_FALSE(IEInjectEXIFIntoTIFF(nullptr, nullptr, little, little, 5, exif));
  const std::string nowhere = dir.Path("no/such/dir/x.tif");
  try {
    IEInjectEXIFIntoTIFF(nullptr, nullptr, little, nowhere, 0, exif);
    ADD_FAILURE() << "written into a folder that does not exist";
  } catch (const plat::EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tifftest::ReadFile(little), before);
  auto junk = tifftest::Stream(std::vector<uint8_t>(64, 'x'));
  EXPECT_FALSE(IEInjectEXIFIntoTIFF(junk.get(), junk.get(), "", "", 0, exif));
  EXPECT_EQ(junk->Size(), 64);
}

// The directory at Offset of the TIFF in S (offsets from its start), loaded
// into E.
bool LoadDir(plat::TStream* S, uint32_t Offset, TTIFFEnv& E) {
  uint8_t order = 0;
  S->SetPosition(0);
  S->Read(&order, 1);
  E.Stream = S;
  E.Intel = order == 'I';
  int32_t n = 0;
  return IELoadTIFFIFD(0, Offset, E, n);
}

uint32_t FirstPage(plat::TMemoryStream& S) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(S.Memory()) + 4, 4);
  return v;
}

void Fill(plat::TMemoryStream& S, const std::string& Bytes) {
  S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  S.SetPosition(0);
}

// Six levels of six sub-directories below a page, every directory's SubIFDs
// holding all six of the level below, every one with the same 256-byte
// strip: page removal kept the directories it had copied only for one
// SubIFDs entry, so each directory was copied once per path to it (55,986
// directories and strips, 21 MB from a file of 6 KB). Each directory and the
// strip are now copied once and pointed at again.
TEST(TIFFEditing, SharedSubDirectoriesAreCopiedOnce) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  const uint32_t strip = t.Add(std::string(256, 'x'));
  const uint32_t other = t.Dir(TTiffBytes::Grey(16, 16, strip));
  std::string below;  // the SubIFDs array of the level below
  for (int level = 6; level >= 0; --level) {
    std::string here;
    for (int i = 0; i < (level == 0 ? 1 : 6); ++i) {
      auto e = TTiffBytes::Grey(16, 16, strip);
      if (!below.empty()) e.push_back({330, 4, 6, t.Add(below)});
      here += TTiffBytes::Le(t.Dir(e, level == 0 ? other : 0), 4);
    }
    below = here;
  }
  t.First(static_cast<uint32_t>(uint8_t(below[0]) | uint8_t(below[1]) << 8 | uint8_t(below[2]) << 16));
  plat::TMemoryStream s;
  Fill(s, t.B);
  EXPECT_EQ(IERemoveTIFFPage(&s, 1), 1);
  EXPECT_LT(s.Size(), static_cast<int64_t>(t.B.size()) + 1024);
  // Every level: six directories, which every directory of the level above
  // points at, all with the one strip.
  TTIFFEnv e;
  ASSERT_TRUE(LoadDir(&s, FirstPage(s), e));
  const auto stripAt = static_cast<uint32_t>(IEGetTIFFInteger(e, 273, 0));
  std::vector<int32_t> level = IEGetTIFFIntegerArray(e, 330);
  for (int depth = 1; depth <= 6; ++depth) {
    SCOPED_TRACE(depth);
    ASSERT_EQ(level.size(), 6u);
    EXPECT_EQ(std::set<int32_t>(level.begin(), level.end()).size(), 6u);
    std::vector<int32_t> next;
    for (int32_t at : level) {
      ASSERT_TRUE(LoadDir(&s, static_cast<uint32_t>(at), e));
      EXPECT_EQ(static_cast<uint32_t>(IEGetTIFFInteger(e, 273, 0)), stripAt);
      EXPECT_EQ(IEGetTIFFInteger(e, 279, 0), 256);
      const std::vector<int32_t> sub = IEGetTIFFIntegerArray(e, 330);
      if (depth == 6) {
        EXPECT_TRUE(sub.empty());
      } else {
        if (!next.empty()) {
          EXPECT_EQ(sub, next);
        }
        next = sub;
      }
    }
    level = next;
  }
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()) + stripAt, 256), std::string(256, 'x'));
}

// Strips that overlap, each nearly the whole file: copied one by one the
// edit wrote 31 MB from 32 KB and reported success. It is refused, the
// stream left as it was.
TEST(TIFFEditing, AnEditThatWouldOutgrowItsInputIsRefused) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  const uint32_t data = t.Add(std::string(16384, 'd'));
  std::string offsets, counts;
  for (uint32_t k = 0; k < 2048; ++k) {
    offsets += TTiffBytes::Le(data + k, 4);
    counts += TTiffBytes::Le(16384 - k, 4);
  }
  const uint32_t o = t.Add(offsets), c = t.Add(counts);
  t.First(t.Dir({{256, 3, 1, 1024},
                 {257, 3, 1, 2048},
                 {258, 3, 1, 8},
                 {259, 3, 1, 1},
                 {262, 3, 1, 1},
                 {273, 4, 2048, o},
                 {277, 3, 1, 1},
                 {278, 3, 1, 1},
                 {279, 4, 2048, c}}));
  plat::TMemoryStream s;
  Fill(s, t.B);
  s.SetPosition(0);
  try {
    IERemoveTIFFPages(&s, {});
    ADD_FAILURE() << "an edit of " << t.B.size() << " bytes wrote " << s.Size();
  } catch (const plat::EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("TIFF edit refused"), std::string::npos) << e.what();
  }
  ASSERT_EQ(s.Size(), static_cast<int64_t>(t.B.size()));
  EXPECT_EQ(std::memcmp(s.Memory(), t.B.data(), t.B.size()), 0);
  EXPECT_EQ(s.Position(), 0);
}

// Sub-directories nested 70 deep, and the page's SubIFDs pointing at the
// 65th as well: the copy stopped at the nesting limit there and left the
// directory marked as being copied, so the page's own reference to it was
// dropped too. It is now copied where the page points at it.
TEST(TIFFEditing, ADirectoryPastTheNestingLimitStaysWhereItIsReachable) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  const uint32_t strip = t.Add(std::string(4, 'y'));
  std::vector<uint32_t> dirs(70);
  uint32_t below = 0;
  for (int k = 69; k >= 1; --k) {
    auto e = TTiffBytes::Grey(2, 2, strip);
    if (below != 0) e.push_back({330, 4, 1, below});
    dirs[static_cast<size_t>(k)] = below = t.Dir(e);
  }
  auto page = TTiffBytes::Grey(2, 2, strip);
  page.push_back({330, 4, 2, t.Add(TTiffBytes::Le(dirs[1], 4) + TTiffBytes::Le(dirs[64], 4))});
  t.First(t.Dir(page));
  plat::TMemoryStream s;
  Fill(s, t.B);
  EXPECT_EQ(IERemoveTIFFPages(&s, {}), 1);
  TTIFFEnv e;
  ASSERT_TRUE(LoadDir(&s, FirstPage(s), e));
  const std::vector<int32_t> sub = IEGetTIFFIntegerArray(e, 330);
  ASSERT_EQ(sub.size(), 2u);
  // The second holds the rest of the nesting, six deep.
  int depth = 0;
  for (uint32_t at = static_cast<uint32_t>(sub[1]); at != 0; ++depth) {
    ASSERT_TRUE(LoadDir(&s, at, e));
    EXPECT_EQ(IEGetTIFFInteger(e, 256, 0), 2);
    at = static_cast<uint32_t>(IEGetTIFFInteger(e, 330, 0));
  }
  EXPECT_EQ(depth, 6);
}

// A tiled page with a stray StripOffsets entry and no StripByteCounts: the
// copy paired the first offset tag with the first byte-count tag, so the
// strip offsets took the tile byte counts and the tiles pointed at the
// stray strip's bytes. Each offset tag now goes with its own count tag,
// and one without it is dropped.
TEST(TIFFEditing, ImageDataTagsAreCopiedInTheirPairs) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  std::string tile(256, '\0');
  for (int i = 0; i < 256; ++i) tile[static_cast<size_t>(i)] = char(i);
  const uint32_t junk = t.Add(std::string(256, 'j')), at = t.Add(tile);
  t.First(t.Dir({{256, 3, 1, 16},
                 {257, 3, 1, 16},
                 {258, 3, 1, 8},
                 {259, 3, 1, 1},
                 {262, 3, 1, 1},
                 {273, 4, 1, junk},
                 {277, 3, 1, 1},
                 {322, 3, 1, 16},
                 {323, 3, 1, 16},
                 {324, 4, 1, at},
                 {325, 4, 1, 256}}));
  plat::TMemoryStream s;
  Fill(s, t.B);
  EXPECT_EQ(IERemoveTIFFPages(&s, {}), 1);
  TTIFFEnv e;
  ASSERT_TRUE(LoadDir(&s, FirstPage(s), e));
  EXPECT_LT(IEFindTIFFTag(273, e), 0);
  EXPECT_LT(IEFindTIFFTag(279, e), 0);
  EXPECT_EQ(IEGetTIFFInteger(e, 325, 0), 256);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()) + IEGetTIFFInteger(e, 324, 0), 256), tile);
  TempDir dir;
  const std::string path = dir.Path("tiles.tif");
  SaveStream(s, path);
  EXPECT_EQ(Shell("tiffinfo -D " + path + " 2>&1 >/dev/null"), "");
  EXPECT_EQ(Shell("tiffcp " + path + " " + path + ".copy 2>&1"), "");
}

// Injecting EXIF fields that give no resolution and no colour values into a
// page that has them (set by libtiff's tiffset, in both byte orders): the
// page lost white point, primaries, YCbCr coefficients, reference black and
// white and its resolution, and so changed colour and size. The page keeps
// every tag the fields do not give, its resolution unit with them.
TEST(TIFFEditing, InjectingEXIFKeepsThePagesTagsItDoesNotGive) {
  TempDir dir;
  plat::TMemoryStream s;
  TIEBitmap pages[2];
  WritePages(s, pages, 2, nullptr);
  const std::string little = dir.Path("little.tif"), big = dir.Path("big.tif");
  SaveStream(s, little);
  ASSERT_EQ(std::system(("tiffset -d 1 -s 318 0.3127 0.329 " + little + " && tiffset -d 1 -s 319 0.64 0.33 0.3 0.6 0.15 0.06 " +
                         little + " && tiffset -d 1 -s 529 0.299 0.587 0.114 " + little +
                         " && tiffset -d 1 -s 532 0 255 128 255 128 255 " + little + " && tiffset -d 1 -s 282 28.35 " +
                         little + " && tiffset -d 1 -s 283 28.35 " + little + " && tiffset -d 1 -s 296 3 " + little)
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("tiffcp -B " + little + " " + big).c_str()), 0);
  TIOParamsVals exif;
  exif.SetEXIF_HasEXIFData(true);
  exif.SetEXIF_Make("Maker");
  exif.SetEXIF_Artist("Ann");
  for (const std::string& file : {little, big}) {
    SCOPED_TRACE(file);
    const std::string out = file + ".out.tif";
    ASSERT_TRUE(IEInjectEXIFIntoTIFF(nullptr, nullptr, file, out, 1, exif));
    const Tags before = Dump(file, 1), after = Dump(out, 1);
    for (int32_t tag : {282, 283, 296, 318, 319, 529, 532}) {
      ASSERT_TRUE(before.count(tag)) << tag;
      EXPECT_EQ(after.count(tag) ? after.at(tag) : "(none)", before.at(tag)) << tag;
    }
    EXPECT_EQ(Shell("exiftool -n -S -IFD1:Make -IFD1:Artist " + out), "Make: Maker\nArtist: Ann\n");
    EXPECT_EQ(Shell("tiffinfo -D " + out + " 2>&1 >/dev/null | grep -v 'Unknown field with tag 4009'"), "");
    EXPECT_EQ(Shell("tiffcp " + out + " " + out + ".copy 2>&1 | grep -v 'Unknown field with tag 4009'"), "");
    EXPECT_EQ(MaxDiff(Shell("convert " + out + "[1] -depth 8 rgb:-"), Shell("convert " + file + "[1] -depth 8 rgb:-")),
              0);
  }
}

}  // namespace

// A page that holds its maker-note entry twice, the note right after the
// header where only its first copy can stand (its layout unknown, so it
// stays where its offsets were written for): the second entry was left
// out, so the page written held other entries than the one read. Both
// entries now point at the one copy. And a page whose directory cannot be
// read whole (its entries cut by the file's end) is refused, the stream as
// it was, rather than written as a page of no entries.
TEST(TIFFEditing, AMakerNoteHeldTwiceAndACutDirectory) {
  using testsupport::TTiffBytes;
  TTiffBytes t;
  const std::string note = "NOT A KNOWN MAKER NOTE, 32 BYTES";
  const uint32_t at = t.Add(note);
  ASSERT_EQ(at, 8u);
  t.First(t.Dir({{256, 3, 1, 4}, {257, 3, 1, 4}, {37500, 7, 32, at}, {37500, 7, 32, at}}));
  plat::TMemoryStream s;
  Fill(s, t.B);
  ASSERT_EQ(IERemoveTIFFPages(&s, {}), 1);
  const std::string out(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  auto u = [&](size_t At, int N) {
    uint32_t v = 0;
    for (int i = 0; i < N; ++i) v |= uint32_t(uint8_t(out[At + i])) << (8 * i);
    return v;
  };
  const uint32_t page = u(4, 4);
  std::vector<uint32_t> notes;
  for (uint32_t k = 0; k < u(page, 2); ++k)
    if (u(page + 2 + 12 * k, 2) == 37500) notes.push_back(u(page + 2 + 12 * k + 8, 4));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], notes[1]);
  EXPECT_EQ(out.substr(notes[0], 32), note);

  const std::string cut = t.B.substr(0, t.B.size() - 12);
  plat::TMemoryStream c;
  Fill(c, cut);
  EXPECT_THROW(IERemoveTIFFPages(&c, {}), EIETIFFDamaged);
  EXPECT_EQ(std::string(static_cast<const char*>(c.Memory()), static_cast<size_t>(c.Size())), cut);
}
