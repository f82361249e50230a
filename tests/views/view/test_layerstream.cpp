// The layers stream: round trips at every image encoding, the record layout,
// the content probe, old and newer versions, and damaged or truncated
// streams refused with the view left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"
#include "tests/support/failingfiles.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

std::vector<uint8_t> Rows(TIEBitmap* b) {
  std::vector<uint8_t> out;
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

void Pattern(TIEBitmap* b, int seed) {
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t x = 0; x < n; ++x) r[x] = static_cast<uint8_t>((x * 7 + y * 13 + seed * 31) ^ (x * y));
  }
}

// What the stream carries of a layer, and its pixels.
struct LayerState {
  bool Visible, VisibleBox, Cropped, Locked, UseResampleFilter, IsMask, Selectable, DrawOuter;
  int32_t Transparency, PosX, PosY, ResizedWidth, ResizedHeight, UserDataLen;
  TIELayerMagnification Magnify;
  TIERenderOperation Operation;
  TResampleFilter ResampleFilter;
  std::string Name, UserData;
  int32_t W, H;
  TIEPixelFormat Format;
  std::vector<uint8_t> Pixels, Alpha;
  bool operator==(const LayerState& o) const {
    return Visible == o.Visible && VisibleBox == o.VisibleBox && Cropped == o.Cropped && Locked == o.Locked &&
           UseResampleFilter == o.UseResampleFilter && IsMask == o.IsMask && Selectable == o.Selectable &&
           DrawOuter == o.DrawOuter && Transparency == o.Transparency && PosX == o.PosX && PosY == o.PosY &&
           ResizedWidth == o.ResizedWidth && ResizedHeight == o.ResizedHeight && UserDataLen == o.UserDataLen &&
           Magnify.Enabled == o.Magnify.Enabled && Magnify.Rate == o.Magnify.Rate &&
           Magnify.Style == o.Magnify.Style && Magnify.Source == o.Magnify.Source && Operation == o.Operation &&
           ResampleFilter == o.ResampleFilter && Name == o.Name && UserData == o.UserData && W == o.W && H == o.H &&
           Format == o.Format && Pixels == o.Pixels && Alpha == o.Alpha;
  }
};

LayerState StateOf(TIELayer* l) {
  TIEBitmap* b = l->Bitmap();
  LayerState s{l->Visible, l->VisibleBox, l->Cropped, l->Locked, l->UseResampleFilter, l->IsMask, l->Selectable,
               l->DrawOuter, l->Transparency, l->PosX, l->PosY, l->ResizedWidth, l->ResizedHeight, l->UserDataLen,
               l->Magnify, l->Operation, l->ResampleFilter, l->Name,
               l->UserDataLen > 0 ? std::string(static_cast<const char*>(l->UserData), l->UserDataLen) : "",
               b->Width(), b->Height(), b->PixelFormat(), Rows(b), {}};
  if (b->HasAlphaChannel()) s.Alpha = Rows(b->AlphaChannel());
  return s;
}

std::vector<LayerState> StateOf(TRedarAzView* v) {
  v->Update();
  std::vector<LayerState> out;
  for (int32_t i = 0; i < v->LayersCount(); ++i) out.push_back(StateOf(v->Layer(i)));
  return out;
}

void SetUserData(TIELayer* l, const std::string& s) {
  void* p = std::malloc(s.size());
  std::memcpy(p, s.data(), s.size());
  l->UserData = p;
  l->UserDataLen = static_cast<int32_t>(s.size());
}

// A photo, a style layer with alpha, a turn and every carried field away
// from its default, and a grey mask over the style layer.
void MakeThreeLayers(TRedarAzView* v, int32_t W = 40, int32_t H = 30) {
  v->IEBitmap()->Allocate(W, H, ie24RGB);
  Pattern(v->IEBitmap(), 1);
  TIELayer* l0 = v->Layer(0);
  l0->Name = "photo";
  v->LayersAdd(W * 2 / 3, H / 2, ie24RGB, 5, -3);
  TIELayer* l1 = v->CurrentLayer();
  Pattern(l1->Bitmap(), 2);
  Pattern(l1->Bitmap()->AlphaChannel(), 3);
  l1->Bitmap()->AlphaChannel()->SetFull(false);
  l1->SetRotate(30);
  l1->Transparency = 200;
  l1->Visible = true;
  l1->VisibleBox = false;
  l1->Cropped = true;
  l1->Locked = true;
  // (A magnifier that is on paints into its own bitmap: left off.)
  l1->Magnify = TIELayerMagnification{false, 3.25, iemEllipse, iemBackgroundLayer};
  l0->Magnify.Enabled = true;  // layer 0 is never a magnifier
  l1->Operation = ielScreen;
  l1->ResizedWidth = W;
  l1->ResizedHeight = H / 3;
  l1->ResampleFilter = rfLanczos3;
  l1->UseResampleFilter = true;
  l1->Name = "Fringe \xC3\xA9t\xC3\xA9";
  SetUserData(l1, std::string("sty\0le", 6));
  l1->Selectable = false;
  l1->DrawOuter = true;
  v->LayersAdd(W * 2 / 3, H / 2, ie8g, 5, -3);
  TIELayer* l2 = v->CurrentLayer();
  Pattern(l2->Bitmap(), 4);
  l2->IsMask = true;
  v->Update();
}

std::vector<uint8_t> Save(TRedarAzView* v, int32_t Encoding) {
  TMemoryStream s;
  v->LayersSaveToStream(&s, Encoding);
  std::vector<uint8_t> out(static_cast<size_t>(s.Size()));
  std::memcpy(out.data(), s.Memory(), out.size());
  return out;
}

bool Load(TRedarAzView* v, const std::vector<uint8_t>& bytes, size_t n) {
  TMemoryStream s;
  if (n > 0) s.WriteBuffer(bytes.data(), static_cast<int64_t>(n));
  s.SetPosition(0);
  return v->LayersLoadFromStream(&s);
}

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// A stand-in codec for a file type: the image as a raw block behind a
// 4-byte tag, so the file-type path of the stream can be exercised.
struct FakeCodec {
  int32_t Type;
  explicit FakeCodec(int32_t t) : Type(t) {
    IESetFormatCodec(Type, TIEFormatCodec{
                               [](TStream* s, TIEBitmap* b, TIOParamsVals&, TProgressRec&, bool) {
                                 char tag[4];
                                 s->ReadBuffer(tag, 4);
                                 if (std::memcmp(tag, "FAKE", 4) != 0 || !b->LoadRAWFromBufferOrStream(nullptr, 0, s))
                                   throw EInvalidGraphic("not a fake image");
                               },
                               [](TStream* s, TIEBitmap* b, TIOParamsVals&, TProgressRec&) {
                                 s->WriteBuffer("FAKE", 4);
                                 b->SaveRAWToBufferOrStream(nullptr, s);
                               }});
  }
  ~FakeCodec() { IESetFormatCodec(Type, TIEFormatCodec{}); }
};

}  // namespace

TEST(LayerStream, RoundTripOfThreeLayersAtEveryEncoding) {
  ShownView src(80, 60);
  MakeThreeLayers(src.view);
  const auto before = StateOf(src.view);
  FakeCodec png(ioPNG);
  for (int32_t enc : {-1, -2, int32_t{ioTIFF}}) {
    SCOPED_TRACE(enc);
    const auto bytes = Save(src.view, enc);
    // The header: signature, version 6, encoding (TIFF written as PNG), count.
    ASSERT_GT(bytes.size(), 25u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "ZEVURAZUZIRUV");
    int32_t hdr[3];
    std::memcpy(hdr, bytes.data() + 13, 12);
    EXPECT_EQ(hdr[0], 6);
    EXPECT_EQ(hdr[1], enc == ioTIFF ? ioPNG : enc);
    EXPECT_EQ(hdr[2], 3);
    // The first record is 57 bytes plus its name ("photo"); its image is
    // where the last record ends.
    int64_t off0 = 0;
    std::memcpy(&off0, bytes.data() + 25 + 57 + 5 - 8, 8);
    const size_t records = 3 * 57 + 5 + 10 + 6;  // the name in Windows-1252
    EXPECT_EQ(off0, static_cast<int64_t>(25 + records));

    ShownView dst(80, 60);
    dst.view->LayersAdd();  // layers the load replaces
    ASSERT_TRUE(Load(dst.view, bytes, bytes.size()));
    const auto after = StateOf(dst.view);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_TRUE(after[i] == before[i]) << "layer " << i;
      EXPECT_EQ(after[i].Pixels, before[i].Pixels);
      EXPECT_EQ(after[i].Alpha, before[i].Alpha);
      EXPECT_EQ(after[i].Name, before[i].Name);
      EXPECT_EQ(after[i].UserData, before[i].UserData);
      EXPECT_EQ(after[i].W, before[i].W);
      EXPECT_EQ(after[i].PosX, before[i].PosX);
    }
    EXPECT_EQ(dst.view->LayersCurrent(), 2);
    // The turn is not stored: the loaded style layer is upright.
    EXPECT_EQ(dst.view->Layer(1)->Rotate(), 0);
  }
  // The source view keeps its current layer.
  EXPECT_EQ(src.view->LayersCurrent(), 2);
}

TEST(LayerStream, EncodingsWithoutCodecAreRefusedBeforeWriting) {
  // The test main installed the codecs, as a program's start-up does.
  IEUnregisterFormatCodecs();
  struct Reinstall {
    ~Reinstall() { IERegisterFormatCodecs(); }
  } reinstall;
  ShownView v(40, 40);
  MakeThreeLayers(v.view);
  TMemoryStream s;
  try {
    v.view->LayersSaveToStream(&s, ioTIFF);
    FAIL() << "no PNG writer is installed here";
  } catch (const ENotImplemented& e) {
    EXPECT_NE(std::string(e.Message()).find("file type 8"), std::string::npos);
  }
  EXPECT_EQ(s.Size(), 0);
}

TEST(LayerStream, EveryTruncationIsRefusedAndLeavesTheViewAlone) {
  ShownView src(40, 40);
  MakeThreeLayers(src.view, 12, 8);
  ShownView dst(40, 40);
  MakeThreeLayers(dst.view, 6, 4);
  dst.view->Layer(0)->Name = "untouched";
  const auto before = StateOf(dst.view);
  for (int32_t enc : {-1, -2}) {
    const auto bytes = Save(src.view, enc);
    for (size_t n = 0; n < bytes.size(); ++n) {
      ASSERT_FALSE(Load(dst.view, bytes, n)) << "encoding " << enc << ", " << n << " of " << bytes.size();
      ASSERT_TRUE(StateOf(dst.view) == before) << "encoding " << enc << ", " << n << " bytes";
    }
  }
}

TEST(LayerStream, HostileFieldsAreRefused) {
  ShownView src(40, 40);
  MakeThreeLayers(src.view, 12, 8);
  const auto good = Save(src.view, -2);
  const size_t rec0 = 25;
  const size_t name0 = rec0 + 38;             // int32 name length of record 0
  const size_t ud0 = name0 + 4 + 5;           // int32 user-data length of record 0
  const size_t off0 = ud0 + 4 + 3;            // int64 image offset of record 0
  int64_t img0 = 0;
  std::memcpy(&img0, good.data() + off0, 8);
  struct Case {
    const char* what;
    size_t at;
    int64_t value;
    int size;
  } cases[] = {
      {"layer count past the bytes", 21, 1000000, 4},
      {"negative layer count", 21, -1, 4},
      {"boolean 2", rec0, 2, 1},
      {"transparency 256", rec0 + 2, 256, 4},
      {"magnifier style 2", rec0 + 25, 2, 1},
      {"render operation past the last", rec0 + 27, 200, 1},
      {"name length past the bytes", name0, 0x7FFFFFF0, 4},
      {"negative name length", name0, -5, 4},
      {"negative user-data length", ud0, -1, 4},
      {"user data past the bytes", ud0, 0x7FFFFFF0, 4},
      {"image offset past the end", off0, 1LL << 40, 8},
      {"negative image offset", off0, -8, 8},
      {"image size past the end", static_cast<size_t>(img0), 0x7FFFFFF0, 4},
      {"negative image size", static_cast<size_t>(img0), -1, 4},
      {"image block without signature", static_cast<size_t>(img0) + 4, 0, 4},
  };
  ShownView dst(40, 40);
  const auto before = StateOf(dst.view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    if (c.size == 1) Put<uint8_t>(bytes, c.at, static_cast<uint8_t>(c.value));
    if (c.size == 4) Put<int32_t>(bytes, c.at, static_cast<int32_t>(c.value));
    if (c.size == 8) Put<int64_t>(bytes, c.at, c.value);
    EXPECT_FALSE(Load(dst.view, bytes, bytes.size()));
    EXPECT_TRUE(StateOf(dst.view) == before);
  }
  // A zlib block that does not inflate.
  auto packed = Save(src.view, -1);
  std::memcpy(&img0, packed.data() + off0, 8);
  packed[static_cast<size_t>(img0) + 4 + 5] ^= 0x55;
  EXPECT_FALSE(Load(dst.view, packed, packed.size()));
  EXPECT_TRUE(StateOf(dst.view) == before);
}

TEST(LayerStream, HeaderVersionsAndTheProbe) {
  ShownView v(40, 40);
  MakeThreeLayers(v.view, 6, 4);
  // A header alone: signature, version, encoding -2, count.
  auto header = [](int32_t version, int32_t count) {
    std::vector<uint8_t> b(25);
    std::memcpy(b.data(), "ZEVURAZUZIRUV", 13);
    Put<int32_t>(b, 13, version);
    Put<int32_t>(b, 17, -2);
    Put<int32_t>(b, 21, count);
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    bool probe;
  } probes[] = {
      {header(1, 0), true},  {header(6, 0), true},  {header(7, 3), true},
      {header(0, 0), false}, {header(-1, 0), false}, {header(6, 0), false},
  };
  probes[5].bytes.pop_back();  // 24 bytes: too short
  for (auto& c : probes) {
    TMemoryStream s;
    s.WriteBuffer("xx", 2);
    s.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    s.SetPosition(2);
    EXPECT_EQ(IETryLYR(&s), c.probe);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(IERunFormatProbe(iepLYR, &s), c.probe);
  }
  // A wrong signature changes nothing; version 0 keeps the layers.
  auto bad = header(6, 0);
  bad[0] = 'X';
  EXPECT_FALSE(Load(v.view, bad, bad.size()));
  EXPECT_EQ(v.view->LayersCount(), 3);
  EXPECT_FALSE(Load(v.view, header(0, 0), 25));
  EXPECT_EQ(v.view->LayersCount(), 3);
  // Version 6 with no layers: every layer but layer 0 goes.
  EXPECT_TRUE(Load(v.view, header(6, 0), 25));
  EXPECT_EQ(v.view->LayersCount(), 1);
}

TEST(LayerStream, OldAndNewerVersionsReadTheirRecords) {
  ShownView src(40, 40);
  MakeThreeLayers(src.view, 6, 4);
  src.view->LayersRemove(1);  // layer 0 alone
  const TIELayer* l0 = src.view->Layer(0);
  const auto v6 = Save(src.view, -2);
  const size_t recEnd = 25 + 57 + l0->Name.size();
  // Version 2: the record without source, filter, name, user data, IsMask,
  // Selectable and DrawOuter (43 bytes); the image offsets move accordingly.
  std::vector<uint8_t> v2(v6.begin(), v6.begin() + 25);
  Put<int32_t>(v2, 13, 2);
  v2.insert(v2.end(), v6.begin() + 25, v6.begin() + 25 + 26);       // fields 1-10
  v2.insert(v2.end(), v6.begin() + 25 + 27, v6.begin() + 25 + 36);  // 12-14
  const int64_t img = static_cast<int64_t>(v2.size()) + 8;
  for (int i = 0; i < 8; ++i) v2.push_back(static_cast<uint8_t>(img >> (8 * i)));
  EXPECT_EQ(v2.size(), 25u + 43u);
  v2.insert(v2.end(), v6.begin() + static_cast<long>(recEnd), v6.end());
  ShownView dst(40, 40);
  dst.view->Layer(0)->Name = "kept";
  dst.view->Layer(0)->DrawOuter = true;
  ASSERT_TRUE(Load(dst.view, v2, v2.size()));
  EXPECT_EQ(dst.view->Layer(0)->Name, "kept");
  EXPECT_TRUE(dst.view->Layer(0)->DrawOuter);
  EXPECT_EQ(Rows(dst.view->Layer(0)->Bitmap()), Rows(src.view->Layer(0)->Bitmap()));
  // Version 7 reads as version 6.
  auto v7 = v6;
  Put<int32_t>(v7, 13, 7);
  ASSERT_TRUE(Load(dst.view, v7, v7.size()));
  EXPECT_EQ(dst.view->Layer(0)->Name, l0->Name);
  EXPECT_FALSE(dst.view->Layer(0)->DrawOuter);
}

TEST(LayerStream, BehindOtherDataAndThroughAFile) {
  ShownView src(40, 40);
  MakeThreeLayers(src.view, 10, 6);
  const auto before = StateOf(src.view);
  // Offsets are absolute: a stream written behind a prefix reads back in
  // the same layout.
  TMemoryStream s;
  s.WriteBuffer("prefix", 6);
  src.view->LayersSaveToStream(&s, -1);
  s.SetPosition(6);
  ShownView dst(40, 40);
  ASSERT_TRUE(dst.view->LayersLoadFromStream(&s));
  EXPECT_TRUE(StateOf(dst.view) == before);

  const std::string file = "/tmp/ie_layerstream_" + std::to_string(::getpid()) + ".lyr";
  src.view->LayersSaveToFile(file, -2);
  ShownView fromFile(40, 40);
  ASSERT_TRUE(fromFile.view->LayersLoadFromFile(file));
  EXPECT_TRUE(StateOf(fromFile.view) == before);
  // A failed save leaves the file as it was.
  EXPECT_THROW(src.view->LayersSaveToFile(file, 9999), ENotImplemented);
  ShownView again(40, 40);
  EXPECT_TRUE(again.view->LayersLoadFromFile(file));
  DeleteFile(file);
}

// A layers file the disk cannot take: the error names the file and the
// system's reason (not only "Stream write error"), and the old file stays.
TEST(LayerStream, AFullDiskNamesTheFileAndTheCause) {
  ShownView src(40, 40);
  MakeThreeLayers(src.view, 10, 6);
  char tmpl[] = "/tmp/ie_layerstream_full_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/record.lyr";
  WriteFileAtomic(file, std::string("old layers"));
  {
    testsupport::TFailingFolder full(tmpl, {plat::fcWrite}, ENOSPC, 100);
    try {
      src.view->LayersSaveToFile(file, -2);
      ADD_FAILURE() << "saved on a full disk";
    } catch (const EWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + file + "\". No space left on device");
    }
  }
  TMemoryStream back;
  back.LoadFromFile(file);
  EXPECT_EQ(std::string(static_cast<const char*>(back.Memory()), static_cast<size_t>(back.Size())), "old layers");
  EXPECT_EQ(ListFolderNames(tmpl, "*", faAnyFile).size(), 1u);
  DeleteFile(file);
  RemoveDir(tmpl);
}

namespace {

// A one-layer stream whose image block is Block (encoding -2 or -1).
std::vector<uint8_t> OneLayerStream(int32_t Encoding, const std::vector<uint8_t>& Block) {
  ShownView v(20, 20);
  v.view->IEBitmap()->Allocate(2, 2, ie24RGB);
  auto bytes = Save(v.view, Encoding);
  int64_t img0 = 0;
  std::memcpy(&img0, bytes.data() + 25 + 57 - 8, 8);
  bytes.resize(static_cast<size_t>(img0));
  const int32_t n = static_cast<int32_t>(Block.size());
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
  bytes.insert(bytes.end(), Block.begin(), Block.end());
  return bytes;
}

std::vector<uint8_t> RawOf(TIEBitmap* b) {
  std::vector<uint8_t> raw(static_cast<size_t>(b->CalcRAWSize()));
  b->SaveRAWToBufferOrStream(raw.data(), nullptr);
  return raw;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  TMemoryStream s;
  std::vector<uint8_t> out(raw.size() / 100 + 4096);
  uLongf n = static_cast<uLongf>(out.size());
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

}  // namespace

// Damaged image data of a layer: refused with the view left alone, never
// raised as a missing feature, and never inflated past what the layer's
// image can hold.
TEST(LayerStream, DamagedLayerImagesAreRefused) {
  TIEBitmap small(3, 3, ie24RGB);
  small.Fill(0x123456);
  auto raw = RawOf(&small);
  // A 3 x 3 image whose zlib block goes on with 64 MB of zeros.
  auto bomb = raw;
  bomb.resize(bomb.size() + (64 << 20));
  // A head declaring an image whose bytes pass 64 bits (the widest rows
  // times the most rows).
  auto vast = raw;
  int32_t colours = 0;
  std::memcpy(&colours, vast.data() + 16, 4);
  Put<int32_t>(vast, 20 + 3 * static_cast<size_t>(colours), INT32_MAX);
  Put<int32_t>(vast, 24 + 3 * static_cast<size_t>(colours), INT32_MAX);
  auto unknown = OneLayerStream(-2, raw);
  Put<int32_t>(unknown, 17, 4711);  // no format has this id
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"unknown encoding id", unknown},
      {"zlib block inflating past the image", OneLayerStream(-1, Deflate(bomb))},
      {"zlib block of an image too large to count", OneLayerStream(-1, Deflate(vast))},
  };
  ShownView dst(40, 40);
  dst.view->Layer(0)->Name = "untouched";
  const auto before = StateOf(dst.view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool loaded = true;
    EXPECT_NO_THROW(loaded = Load(dst.view, c.bytes, c.bytes.size()));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(StateOf(dst.view) == before);
  }
  // The exact block still loads through zlib.
  const auto exact = OneLayerStream(-1, Deflate(raw));
  ASSERT_TRUE(Load(dst.view, exact, exact.size()));
  EXPECT_EQ(dst.view->Layer(0)->Bitmap()->Width(), 3);
}

TEST(LayerStream, TruncatedFileTypeImagesAreRefused) {
  IERegisterFormatCodecs();
  struct Unregister {
    ~Unregister() { IEUnregisterFormatCodecs(); }
  } unregister;
  ShownView src(40, 40);
  MakeThreeLayers(src.view, 40, 30);
  const auto bytes = Save(src.view, ioPNG);
  ShownView dst(40, 40);
  dst.view->Layer(0)->Name = "untouched";
  const auto before = StateOf(dst.view);
  ASSERT_TRUE(Load(dst.view, bytes, bytes.size()));
  ShownView dst2(40, 40);
  dst2.view->Layer(0)->Name = "untouched";
  for (size_t cut : {size_t{1}, size_t{12}, size_t{40}, size_t{100}}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(Load(dst2.view, bytes, bytes.size() - cut));
    EXPECT_TRUE(StateOf(dst2.view) == before);
  }
}

// A raw block of a row alignment the view never writes: either refused, or
// read so that what the view then writes reads back the same.
TEST(LayerStream, UnusualRowAlignmentRoundTripsOrIsRefused) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie8p, ie16g, ie24RGB, ie48RGB})
  for (int32_t align : {8, 16, 40, 64}) {
    SCOPED_TRACE(testing::Message() << "format " << int(pf) << ", alignment " << align);
    TIEBitmap b;
    b.SetBitAlignment(align);
    ASSERT_TRUE(b.Allocate(5, 3, pf));
    Pattern(&b, align);
    const auto bytes = OneLayerStream(-2, RawOf(&b));
    ShownView v(40, 40);
    if (!Load(v.view, bytes, bytes.size())) continue;
    const auto loaded = StateOf(v.view);
    EXPECT_EQ(loaded[0].Pixels, Rows(&b));
    const auto again = Save(v.view, -2);
    ShownView w(40, 40);
    ASSERT_TRUE(Load(w.view, again, again.size()));
    EXPECT_TRUE(StateOf(w.view) == loaded);
  }
}

// Turning LegacyBitmap off moves the main image out of the platform bitmap,
// so layer 0 keeps formats a platform bitmap cannot hold, also through a
// layers stream.
TEST(LayerStream, LayerZeroKeepsItsFormatWithoutLegacyBitmap) {
  for (TIEPixelFormat pf : {ie16g, ie48RGB}) {
    SCOPED_TRACE(int(pf));
    // Before the view: its destructor calls the listener once more.
    int calls = 0;
    ShownView src(40, 40);
    src.view->RegisterBitmapChangeEvent([&](TObject*, bool) { ++calls; });
    src.view->SetLegacyBitmap(false);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(src.view->LegacyBitmap());
    EXPECT_EQ(src.view->Bitmap(), nullptr);
    EXPECT_NE(src.view->IEBitmap()->Location(), ieTBitmap);
    ASSERT_TRUE(src.view->IEBitmap()->Allocate(7, 5, pf));
    Pattern(src.view->IEBitmap(), 3);
    src.view->LayersAdd(3, 3, ie24RGB, 1, 1);
    src.view->Update();
    const auto before = StateOf(src.view);
    EXPECT_EQ(before[0].Format, pf);
    const auto bytes = Save(src.view, -2);
    ShownView dst(40, 40);
    dst.view->SetLegacyBitmap(false);
    ASSERT_TRUE(Load(dst.view, bytes, bytes.size()));
    const auto after = StateOf(dst.view);
    EXPECT_EQ(after[0].Format, pf);
    EXPECT_EQ(after[0].Pixels, before[0].Pixels);
  }
  // Back on: a 24-bit image returns to a platform bitmap.
  ShownView v(40, 40);
  v.view->SetLegacyBitmap(false);
  v.view->IEBitmap()->Allocate(7, 5, ie24RGB);
  Pattern(v.view->IEBitmap(), 4);
  const auto pixels = Rows(v.view->IEBitmap());
  v.view->SetLegacyBitmap(true);
  EXPECT_NE(v.view->Bitmap(), nullptr);
  EXPECT_EQ(v.view->IEBitmap()->Location(), ieTBitmap);
  EXPECT_EQ(Rows(v.view->IEBitmap()), pixels);
}
