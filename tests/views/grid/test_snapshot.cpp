// The grid's snapshot stream: the byte layout, reading every version, the
// round trip of pixels, records and captions, and refusal of damaged input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gridfixture.h"
#include "imaging/model/streamstrings.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "tests/support/callfaults.h"
#include "tests/support/temporaryfolder.h"
#include "tests/support/testdata.h"

using namespace ie;
using namespace gridtest;

namespace {

std::vector<uint8_t> Bytes(TMemoryStream& m) {
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return {p, p + m.Size()};
}

std::vector<uint8_t> Save(TRedarAzMView& g, bool cache, bool compressed) {
  TMemoryStream m;
  g.SaveSnapshot(&m, cache, compressed, false);
  return Bytes(m);
}

bool Load(TRedarAzMView& g, const std::vector<uint8_t>& b) {
  TMemoryStream m;
  if (!b.empty()) m.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  m.SetPosition(0);
  return g.LoadSnapshot(&m);
}

// A grid of three images: two with pixels, one with a name only; captions
// with distinct fonts; Tag and UserPointer set (they are not saved).
void Fill(TRedarAzMView& g) {
  g.SetThumbWidth(64);
  g.SetThumbHeight(48);
  auto red = Solid(30, 20, 0xFF0000);
  auto blue = Solid(12, 40, 0x0000FF);
  g.AppendImage(red.get());
  g.AppendImage(blue.get());
  g.AppendImage();
  g.SetImageFileName(2, "/photos/caf\xc3\xa9 \xe2\x82\xac.jpg");
  g.SetImageID(1, 77);
  g.SetImageDelayTime(0, 12.5);
  g.SetImageBackground(1, static_cast<TColor>(0x123456));
  g.SetImageTag(0, 9);
  int dummy = 0;
  g.SetImageUserPointer(0, &dummy);
  g.SetImageUserPointer(0, nullptr);
  g.SetImageUserPointer(1, &dummy);
  TIEMText* t = g.ImageBottomText(1);
  t->SetCaption("Bottom \xc3\xa9");
  t->Font()->SetName("Sans Caf\xc3\xa9");
  t->Font()->SetHeight(-13);
  t->Font()->SetColor(static_cast<TColor>(0x00AA00));
  t->Font()->SetCharset(186);
  t->Font()->SetPitch(fpFixed);
  t->Font()->SetStyle(TFontStyles{fsBold, fsStrikeOut});
  t->Background = static_cast<TColor>(0x445566);
  t->BackgroundStyle = bsCross;
  t->TruncSide = iemtsRight;
  g.ImageTopText(0)->SetCaption("top");
  g.ImageInfoText(2)->SetCaption("info");
}

// What the tests compare between two grids.
std::string Describe(TRedarAzMView& g) {
  std::string d = std::to_string(g.ThumbWidth()) + "x" + std::to_string(g.ThumbHeight()) + " n" +
                  std::to_string(g.ImageCount()) + "\n";
  for (int32_t i = 0; i < g.ImageCount(); ++i) {
    d += g.ImageFileName(i) + "|" + std::to_string(g.ImageID(i)) + "|" + std::to_string(g.ImageDelayTime(i)) + "|" +
         std::to_string(g.ImageBackground(i)) + "|";
    for (TIEMText* t : {g.ImageTopText(i), g.ImageInfoText(i), g.ImageBottomText(i)}) {
      const TFont* f = t->Font();
      d += t->Caption() + "," + f->Name() + "," + std::to_string(f->Height()) + "," + std::to_string(f->Color()) +
           "," + std::to_string(f->Charset()) + "," + std::to_string(f->Pitch()) + "," +
           std::to_string(f->Style().Contains(fsBold)) + std::to_string(f->Style().Contains(fsItalic)) +
           std::to_string(f->Style().Contains(fsUnderline)) + std::to_string(f->Style().Contains(fsStrikeOut)) +
           "," + std::to_string(t->Background) + "," + std::to_string(t->BackgroundStyle) + "," +
           std::to_string(t->TruncSide) + ";";
    }
    d += "\n";
  }
  return d;
}

}  // namespace

TEST(GridSnapshot, EmptyGridLayoutAndCompressedPrefix) {
  TestGrid g;
  g.SetThumbWidth(33);
  g.SetThumbHeight(44);
  const std::vector<uint8_t> plain = Save(g, false, false);
  // 4 + 13 signature, version, flag, four ints, store type, the empty store
  // (int32 16, 16 characters, version, count), the cache flag, the count.
  ASSERT_EQ(plain.size(), 17u + 1 + 1 + 16 + 1 + 25 + 1 + 4);
  const uint8_t head[] = {13, 0, 0, 0, 'M', 'V', 'I', 'E', 'W', 'S', 'N', 'A', 'P', 'S', 'H', 'O', 'T', 5, 0};
  EXPECT_EQ(0, std::memcmp(plain.data(), head, sizeof(head)));
  int32_t w = 0, h = 0;
  std::memcpy(&w, &plain[19], 4);
  std::memcpy(&h, &plain[23], 4);
  EXPECT_EQ(w, 33);
  EXPECT_EQ(h, 44);

  const std::vector<uint8_t> packed = Save(g, false, true);
  EXPECT_EQ(0, std::memcmp(packed.data(), head, 18));
  EXPECT_EQ(packed[18], 1);
  // The rest is one zlib stream holding exactly the uncompressed body.
  std::vector<uint8_t> body(plain.size() - 19 + 16);
  uLongf len = static_cast<uLongf>(body.size());
  ASSERT_EQ(uncompress(body.data(), &len, &packed[19], static_cast<uLong>(packed.size() - 19)), Z_OK);
  body.resize(len);
  EXPECT_EQ(body, std::vector<uint8_t>(plain.begin() + 19, plain.end()));

  for (const auto* b : {&plain, &packed}) {
    TestGrid r;
    r.AppendImage();
    ASSERT_TRUE(Load(r, *b));
    EXPECT_EQ(r.ImageCount(), 0);
    EXPECT_EQ(r.ThumbWidth(), 33);
    EXPECT_EQ(r.ThumbHeight(), 44);
  }
}

// Every combination of cache and compression reloads the same grid, the
// pixels included, and saves the same bytes again.
TEST(GridSnapshot, RoundTripRecordsCaptionsAndPixels) {
  for (const bool cache : {false, true})
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cache " << cache << " compressed " << compressed);
      ShownGrid s(400, 300);
      TestGrid& g = *s.grid;
      Fill(g);
      TIEBitmap screen(400, 300, ie24RGB);
      g.PaintTo(&screen);
      ASSERT_NE(g.Entry(0)->CacheImage, nullptr);
      const std::vector<uint8_t> saved = Save(g, cache, compressed);

      TestGrid r;
      ASSERT_TRUE(Load(r, saved));
      EXPECT_EQ(Describe(r), Describe(g));
      EXPECT_EQ(r.ImageTag(0), 0);
      EXPECT_EQ(r.ImageUserPointer(1), nullptr);
      EXPECT_EQ(r.Entry(2)->StoreImage == nullptr, g.Entry(2)->StoreImage == nullptr);
      TIEBitmap a, b;
      r.CopyToIEBitmap(0, &a);
      r.CopyToIEBitmap(1, &b);
      EXPECT_EQ(a.Width(), 30);
      EXPECT_EQ(Px(&a, 29, 19), 0xFF0000u);
      EXPECT_EQ(b.Height(), 40);
      EXPECT_EQ(Px(&b, 5, 5), 0x0000FFu);
      // With the cache saved the display copies come back; without it they
      // are made again at the first paint.
      EXPECT_EQ(r.Entry(0)->CacheImage != nullptr, cache);
      EXPECT_EQ(Save(r, cache, compressed), saved);
    }
}

// Three hundred thumbnails written and reloaded byte for byte: more records
// than a byte counts, and a body (about 230 KB inflated) many times zlib's
// 32 KB window. A thousand crossed no further limit (the store's data stayed
// under its 1 MB pieces) and cost over 15 s under the address sanitizer:
// the store's save takes a 1 MB copy buffer for every image.
TEST(GridSnapshot, ThreeHundredThumbnailsByteForByte) {
  constexpr int32_t kCount = 300;
  TestGrid g;
  g.SetStoreType(ietThumb);
  g.SetThumbWidth(16);
  g.SetThumbHeight(16);
  for (int32_t i = 0; i < kCount; ++i) {
    auto b = Solid(16, 8 + i % 9, static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF);
    g.AppendImage(b.get());
    g.SetImageID(i, i);
  }
  const std::vector<uint8_t> saved = Save(g, false, true);
  TestGrid r;
  ASSERT_TRUE(Load(r, saved));
  ASSERT_EQ(r.ImageCount(), kCount);
  EXPECT_EQ(r.ImageID(kCount - 1), kCount - 1);
  for (const int32_t i : {int32_t{0}, int32_t{255}, int32_t{256}, kCount - 1}) {
    TIEBitmap x;
    r.CopyToIEBitmap(i, &x);
    EXPECT_EQ(x.Height(), 8 + i % 9) << i;
    EXPECT_EQ(Px(&x, 3, 3), static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF) << i;
  }
  EXPECT_EQ(Save(r, false, true), saved);
}

// Older versions, written field by field: version 1 names are 8-bit, versions
// 1 and 2 have no gaps, versions before 4 no store type and no parameters
// flag, before 5 the delay is an int32.
TEST(GridSnapshot, ReadsEveryVersion) {
  for (uint8_t version = 1; version <= 5; ++version) {
    SCOPED_TRACE(testing::Message() << "version " << int(version));
    TMemoryStream m;
    IEWriteAnsiString(&m, "MVIEWSNAPSHOT");
    m.WriteValue<uint8_t>(version);
    m.WriteValue<uint8_t>(0);
    m.WriteValue<int32_t>(70);
    m.WriteValue<int32_t>(50);
    if (version >= 3) {
      m.WriteValue<int32_t>(6);
      m.WriteValue<int32_t>(7);
    }
    if (version >= 4) m.WriteValue<uint8_t>(ietThumb);
    IEWriteAnsiString(&m, "VIRTUALIMAGELIST");
    m.WriteValue<uint8_t>(1);
    m.WriteValue<int32_t>(0);
    m.WriteValue<uint8_t>(0);  // no cache
    m.WriteValue<int32_t>(1);
    m.WriteValue<int32_t>(-1);
    m.WriteValue<int32_t>(0x0A0B0C);
    if (version == 1)
      IEWriteAnsiString(&m, "caf\xc3\xa9.png");
    else
      IEWriteWideString(&m, "caf\xc3\xa9.png");
    m.WriteValue<int32_t>(5);
    if (version >= 5)
      m.WriteValue<double>(40.0);
    else
      m.WriteValue<int32_t>(40);
    for (int k = 0; k < 3; ++k) {
      m.WriteValue<uint8_t>(1);
      IEWriteWideString(&m, "c" + std::to_string(k));
      m.WriteValue<uint8_t>(0);
      m.WriteValue<int32_t>(0);
      m.WriteValue<int32_t>(-11);
      IEWriteAnsiString(&m, "Mono");
      m.WriteValue<uint8_t>(fpVariable);
      m.WriteValue<uint8_t>(2);  // italic
      m.WriteValue<int32_t>(0xFFFFFF);
      m.WriteValue<uint8_t>(bsClear);
      m.WriteValue<uint8_t>(static_cast<uint8_t>(k));
      m.WriteValue<uint8_t>(iemtsLeft);
    }
    if (version >= 4) m.WriteValue<uint8_t>(0);
    m.SetPosition(0);
    TestGrid g;
    ASSERT_TRUE(g.LoadSnapshot(&m));
    ASSERT_EQ(g.ImageCount(), 1);
    EXPECT_EQ(g.ThumbWidth(), 70);
    EXPECT_EQ(g.StoreType(), version >= 4 ? ietThumb : ietNormal);
    EXPECT_EQ(g.UpperGap(), version >= 3 ? 6 : 0);
    EXPECT_EQ(g.ImageFileName(0), "caf\xc3\xa9.png");
    EXPECT_EQ(g.ImageDelayTime(0), 40.0);
    EXPECT_EQ(g.ImageID(0), 5);
    EXPECT_EQ(g.ImageInfoText(0)->Caption(), "c1");
    EXPECT_TRUE(g.ImageInfoText(0)->Font()->Style().Contains(fsItalic));
    EXPECT_EQ(g.ImageBottomText(0)->BackgroundStyle, bsClear);
  }
}

// Every damaged form is refused and the grid keeps what it showed.
TEST(GridSnapshot, DamagedSnapshotLeavesGridAsItWas) {
  TestGrid src;
  Fill(src);
  const std::vector<uint8_t> plain = Save(src, true, false);
  const std::vector<uint8_t> packed = Save(src, true, true);

  TestGrid g;
  auto green = Solid(10, 10, 0x00FF00);
  g.AppendImage(green.get());
  g.SetImageFileName(0, "keep.png");
  const std::string before = Describe(g);
  auto check = [&](const std::vector<uint8_t>& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(Load(g, b));
    EXPECT_EQ(Describe(g), before);
    TIEBitmap x;
    g.CopyToIEBitmap(0, &x);
    EXPECT_EQ(Px(&x, 1, 1), 0x00FF00u);
  };

  // Every truncation of both forms.
  for (const auto* whole : {&plain, &packed})
    for (size_t n = 0; n < whole->size(); n += (n < 64 ? 1 : 7)) check({whole->begin(), whole->begin() + n}, "cut");

  // Single fields set to values out of range: offsets in the plain form.
  struct Patch {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  const Patch patches[] = {
      {"signature", 6, 'x'},
      {"version 0", 17, 0},
      {"version 6", 17, 6},
      {"compressed flag", 18, 2},
      {"cell width", 22, 0x80},
      {"store type", 35, 2},
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> b = plain;
    b[p.offset] = p.value;
    check(b, p.what);
  }
  // A record whose store index points past the stored images: the first
  // record's index follows the two stores and the count.
  {
    TMemoryStream m;
    src.ImageList()->SaveToStream(&m);
    const size_t storeLen = static_cast<size_t>(m.Size());
    TMemoryStream c;
    src.CacheList()->SaveToStream(&c);
    const size_t rec = 36 + storeLen + 1 + static_cast<size_t>(c.Size()) + 4;
    std::vector<uint8_t> b = plain;
    b[rec] = 9;
    check(b, "store index");
    b = plain;
    b[rec + 4] = 0x7F;
    check(b, "cache index");
    b = plain;
    b[rec - 1] = 0x40;  // count
    check(b, "image count");
  }
  // Corrupt compressed data.
  std::vector<uint8_t> b = packed;
  for (size_t i = 30; i < b.size(); i += 3) b[i] ^= 0x5A;
  check(b, "zlib");
}

TEST(GridSnapshot, SnapshotFileIsReplacedWhole) {
  const std::string path = testing::TempDir() + "grid_snapshot_test.mvs";
  TestGrid g;
  Fill(g);
  g.SaveSnapshot(path, false, true, false);
  TestGrid r;
  ASSERT_TRUE(r.LoadSnapshot(path));
  EXPECT_EQ(Describe(r), Describe(g));
  std::remove(path.c_str());
}

// Snapshots written by tools/make_grid_snapshot_seeds.py from the layout
// alone, not by our writer.
TEST(GridSnapshot, ReadsIndependentlyWrittenSnapshots) {
  for (const char* name : {"two_v5", "two_v5_zlib", "one_v1"}) {
    SCOPED_TRACE(name);
    TestGrid g;
    ASSERT_TRUE(g.LoadSnapshot(testsupport::TestDataPath(std::string("gridsnapshot/") + name)));
    EXPECT_EQ(g.ThumbWidth(), 40);
    EXPECT_EQ(g.ThumbHeight(), 30);
    EXPECT_EQ(g.ImageDelayTime(0), 40.0);
    EXPECT_EQ(g.ImageID(0), 7);
    EXPECT_EQ(g.ImageBackground(0), static_cast<TColor>(0x10));
    EXPECT_EQ(g.ImageBottomText(0)->Caption(), "bottom");
    EXPECT_EQ(g.ImageInfoText(0)->Font()->Name(), "Sans");
    if (std::string(name) == "one_v1") {
      EXPECT_EQ(g.ImageFileName(0), "old.bmp");
      continue;
    }
    EXPECT_EQ(g.UpperGap(), 2);
    EXPECT_EQ(g.BottomGap(), 3);
    ASSERT_EQ(g.ImageCount(), 2);
    EXPECT_EQ(g.ImageFileName(1), "b.png");
    EXPECT_EQ(g.Entry(1)->StoreImage, nullptr);
    TIEBitmap b;
    g.CopyToIEBitmap(0, &b);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(Px(&b, 2, 1), 0x404040u);
  }
}

// Images' parameters travel with the snapshot, compressed or not; without
// them the records come back fresh. The compressed stream cannot seek, which
// the parameters reader must not need.
TEST(GridSnapshot, ParametersSurviveWithAndWithoutCompression) {
  for (const bool compressed : {false, true})
    for (const bool params : {false, true}) {
      SCOPED_TRACE(testing::Message() << "compressed " << compressed << " params " << params);
      TestGrid g;
      Fill(g);
      for (int32_t i = 0; i < g.ImageCount(); ++i) {
        TIOParamsVals* p = g.MIO()->Params(i);
        p->SetDpiX(100 + i);
        p->SetJPEG_Quality(40 + i);
        p->SetFileName("/photos/p" + std::to_string(i) + ".jpg");
        p->SetGIF_DelayTime(7 * i);
      }
      TMemoryStream m;
      g.SaveSnapshot(&m, false, compressed, params);
      m.SetPosition(0);
      TestGrid r;
      ASSERT_TRUE(r.LoadSnapshot(&m));
      ASSERT_EQ(r.ImageCount(), g.ImageCount());
      EXPECT_EQ(Describe(r), Describe(g));
      const TIOParamsVals fresh;
      for (int32_t i = 0; i < r.ImageCount(); ++i) {
        const TIOParamsVals* p = r.MIO()->Params(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->DpiX(), params ? 100 + i : fresh.DpiX()) << i;
        EXPECT_EQ(p->JPEG_Quality(), params ? 40 + i : fresh.JPEG_Quality()) << i;
        EXPECT_EQ(p->FileName(), params ? "/photos/p" + std::to_string(i) + ".jpg" : fresh.FileName()) << i;
        EXPECT_EQ(p->GIF_DelayTime(), params ? 7 * i : fresh.GIF_DelayTime()) << i;
      }
    }
}

// A new store that cannot be made or written (its temporary file on a full
// or failing disk) is no damaged snapshot: the load raises with the reason
// and the grid stays as it was. Before, it answered the same bare false as
// for a damaged snapshot, and a full disk never said so.
TEST(GridSnapshot, AStoreThatCannotBeMadeRaisesWithTheReason) {
  TestGrid g;
  Fill(g);
  const std::vector<uint8_t> saved = Save(g, false, false);
  // The stores' temporary files in a folder of the test's own.
  testsupport::TTemporaryFolder temp;
  const std::string folder = temp.Folder();
  struct TCase {
    const char* What;
    std::initializer_list<plat::TFileCall> Calls;
    int Error;
  } cases[] = {
      {"the store's file cannot be made", {plat::fcOpen}, ENOSPC},
      {"the store cannot grow", {plat::fcTruncate, plat::fcReserve}, EIO},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TestGrid r;
    r.AppendImage(Solid(5, 5, 0x00FF00).get());
    const std::string before = Describe(r);
    std::string message;
    {
      testsupport::TCallFault fault(folder, c.Calls, 0, c.Error, false);
      try {
        Load(r, saved);
      } catch (const plat::EInOutError& e) {
        message = e.Message();
      }
      EXPECT_GE(testsupport::TCallFault::Failed(), 1);
    }
    EXPECT_NE(message.find(plat::SysErrorMessage(c.Error)), std::string::npos) << message;
    EXPECT_EQ(Describe(r), before);
  }
}
