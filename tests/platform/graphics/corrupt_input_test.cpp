// Readers of untrusted bytes (BMP files, packed DIBs, icon files, region
// data) given damaged copies of valid input: they either load something or
// raise EInvalidGraphic; the sanitizers watch every access.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/core/streams.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/picture.h"
#include "tests/platform/graphics/helpers.h"

using namespace plat;
using namespace gtest_graphics;

namespace {

// These tests build valid files or region data in memory, damage copies of them and hand each copy
// to the matching reader. Random edits come from a seeded generator, so a failing copy turns up
// again on the next run. What loads is also used, by asking for its size or drawing it, since bad
// fields may only matter then. The last test takes undamaged files through disk instead and checks
// which class a picture picks for each extension.
std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// Copies with a few bytes changed (biased towards the headers) or cut short.
std::vector<std::vector<uint8_t>> Damaged(const std::vector<uint8_t>& good, int count, uint32_t seed) {
  // The seed fixes the whole sequence, so adding or removing a call to rng changes every later
  // copy.
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> v = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Half of the edits land in the first 80 bytes, the rest anywhere. The input must not be
      // empty, as both branches take a remainder by a size.
      const size_t at = (rng() % 2) ? rng() % std::min<size_t>(v.size(), 80) : rng() % v.size();
      const uint32_t kind = rng() % 4;
      v[at] = kind == 0   ? 0xFF
              : kind == 1 ? 0
              : kind == 2 ? static_cast<uint8_t>(v[at] ^ (1u << (rng() % 8)))
                          : static_cast<uint8_t>(rng());
    }
    // About a quarter of the copies are cut, to any length from 0 to one byte less than the whole,
    // so callers must cope with an empty vector.
    if (rng() % 4 == 0) v.resize(rng() % v.size());
    out.push_back(std::move(v));
  }
  return out;
}

TEST(CorruptInput, BitmapFilesAndPackedDibs) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    auto b = MakeBitmap(13, 7, f);
    TMemoryStream s;
    b->SaveToStream(s);
    for (const auto& v : Damaged(Bytes(s), 300, 17 + f)) {
      TMemoryStream in;
      if (!v.empty()) in.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
      in.SetPosition(0);
      TBitmap c;
      // Either exception is an accepted refusal; any other type escapes and fails the test.
      try {
        c.LoadFromStream(in);
        EXPECT_GE(c.ImageSize(), 0);
      } catch (const EInvalidGraphic&) {
      } catch (const EReadError&) {}
      auto dst = MakeBitmap(8, 8);
      // A packed DIB starts after the 14-byte file header, so a shorter copy has nothing to pass.
      // The source rectangle stays 13 x 7 even when the damaged header claims another size.
      if (v.size() > 14)
        StretchPackedDIB(dst->Canvas(), 0, 0, 8, 8, 0, 0, 13, 7, v.data() + 14, static_cast<int64_t>(v.size()) - 14,
                         SRCCOPY);
    }
  }
}

TEST(CorruptInput, IconFiles) {
  auto color = MakeBitmap(5, 4, pf24bit, clRed);
  auto mask = MakeBitmap(5, 4, pf1bit, clBlack);
  TIcon icon;
  icon.SetFromBitmaps(color.get(), mask.get());
  TMemoryStream s;
  icon.SaveToStream(s);
  for (const auto& v : Damaged(Bytes(s), 400, 5)) {
    TMemoryStream in;
    if (!v.empty()) in.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
    in.SetPosition(0);
    TIcon c;
    try {
      c.LoadFromStream(in);
      auto dst = MakeBitmap(6, 6);
      // Drawing sits inside the try block, so an icon that loads must also draw without any
      // exception but EInvalidGraphic.
      dst->Canvas()->Draw(0, 0, &c);
    } catch (const EInvalidGraphic&) {}
  }
}

TEST(CorruptInput, RegionData) {
  std::vector<uint8_t> good(32 + 3 * 16);
  // Header size, type, rectangle count and the bytes they take: 3 * 16 = 48. The other 16 header
  // bytes, the bounds, stay zero.
  const uint32_t hdr[4] = {32, 1, 3, 48};
  std::memcpy(good.data(), hdr, sizeof hdr);
  const int32_t rects[12] = {0, 0, 5, 5, 3, 3, 9, 9, -4, 2, 1, 8};
  std::memcpy(good.data() + 32, rects, sizeof rects);
  for (const auto& v : Damaged(good, 300, 9)) {
    bool ok = false;
    const TRegion r = ExtCreateRegion(v.data(), static_cast<int64_t>(v.size()), &ok);
    if (!ok) {
      // Failure is reported through the flag and must come with an empty region, not a partly
      // built one.
      EXPECT_TRUE(r.Empty());
    }
  }
}

TEST(Files, PictureLoadsAndSavesByExtension) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("graphics-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto b = MakeBitmap(4, 3, pf24bit, clTeal);
  TPicture p;
  p.SetGraphic(b.get());
  // The upper-case extension checks that the format is chosen without regard to case.
  const std::string bmp = (dir / "one.BMP").string();
  p.SaveToFile(bmp);
  TPicture q;
  q.LoadFromFile(bmp);
  ASSERT_NE(dynamic_cast<TBitmap*>(q.Graphic()), nullptr);
  EXPECT_EQ(q.Bitmap()->Canvas()->Pixels(3, 2), clTeal);
  TIcon icon;
  icon.SetFromBitmaps(b.get(), nullptr);
  const std::string ico = (dir / "two.ico").string();
  icon.SaveToFile(ico);
  q.LoadFromFile(ico);
  ASSERT_NE(dynamic_cast<TIcon*>(q.Graphic()), nullptr);
  EXPECT_EQ(q.Width(), 4);
  std::filesystem::remove_all(dir);
}

}  // namespace
