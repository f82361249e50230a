// Shared by the clipboard tests: a processor on a test view, pictures in any
// pixel format, the clipboard formats by name, and the PNG codec.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/dib.h"
#include "platform/core/exceptions.h"
#include "platform/services/clipboard.h"
#include "tests/processing/proc/testview.h"
#include "tests/support/testdata.h"

namespace cliptest {
using namespace ie;

// A processor (undo on, five steps) on a one-layer test view whose image is
// Bitmap; it counts the finish notifications.
struct ViewProc {
  ietest::TestView view;
  TRedarAzProc proc;
  int finished = 0;
  explicit ViewProc(std::unique_ptr<TIEBitmap> Bitmap) : view(1, 1, 1) {
    view.Layer(0).Bitmap = std::move(Bitmap);
    proc.SetAttachedRedarAz(&view);
    proc.SetAutoUndo(true);
    proc.SetUndoLimit(5);
    proc.OnFinishWork = [this](TObject*) { ++finished; };
  }
  TIEBitmap* Image() { return view.Layer(0).Bitmap.get(); }
  // An elliptical selection inscribed in the box x1..x2, y1..y2 (inclusive);
  // an 8-bit mask selects at half strength.
  void SelectEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t depth = 1) {
    TIEMask* m = view.SelectionMask();
    m->AllocateBits(Image()->Width(), Image()->Height(), depth);
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) m->SetPixel(x, y, depth == 8 ? 128 : 255);
      }
    m->SyncRect();
    view.SetSelected(true);
  }
  bool InSelection(int32_t x, int32_t y) { return view.SelectionMask()->GetPixel(x, y) != 0; }
};

inline TClipboardFormat RawFormat() { return RegisterClipboardFormat("REDARAZ RAW FORMAT"); }

// A W x H picture of the given format (converted from a 24-bit pattern),
// with a varied alpha channel when asked.
inline std::unique_ptr<TIEBitmap> Picture(int32_t W, int32_t H, TIEPixelFormat pf, int32_t seed, bool alpha) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  ietest::Paint(b.get(), seed);
  if (pf != ie24RGB) b->SetPixelFormat(pf);
  if (alpha) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) b->SetAlpha(x, y, static_cast<uint8_t>((x * 31 + y * 17 + seed) % 256));
    b->AlphaChannel()->SetFull(false);
  }
  return b;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string DataPath(const std::string& name) {
  return testsupport::TestDataFile("clipboard/" + name);
}

// The raw block of a bitmap as the clipboard carries it.
inline std::vector<uint8_t> RawBlock(TIEBitmap* b) {
  std::vector<uint8_t> block(static_cast<size_t>(b->CalcRAWSize()));
  b->SaveRAWToBufferOrStream(block.data(), nullptr);
  return block;
}

// The clipboard's DIB decoded (empty bitmap when there is none).
inline std::unique_ptr<TIEBitmap> ClipboardDib() {
  auto b = std::make_unique<TIEBitmap>();
  if (auto dib = GetClipboardData(CF_DIB)) IEDIBToBitmap(*dib, b.get());
  return b;
}

// The file formats library's PNG codec, installed for one scope.
class PngCodec {
 public:
  PngCodec() { IERegisterFormatCodecs(); }
  ~PngCodec() { IEUnregisterFormatCodecs(); }
  PngCodec(const PngCodec&) = delete;
  PngCodec& operator=(const PngCodec&) = delete;
};

// The ImageMagick-made PNG of tests/data/clipboard and its RGBA pixels.
struct ReferencePng {
  static constexpr int32_t W = 7, H = 5;
  std::vector<uint8_t> png = ReadFile(DataPath("photo_rgba.png"));
  std::vector<uint8_t> rgba = ReadFile(DataPath("photo_rgba.rgba"));

  // Every pixel and alpha value of b against ImageMagick's.
  void ExpectSame(TIEBitmap* b) const {
    ASSERT_EQ(b->Width(), W);
    ASSERT_EQ(b->Height(), H);
    ASSERT_EQ(rgba.size(), size_t{W * H * 4});
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* p = &rgba[static_cast<size_t>((y * W + x) * 4)];
        const TRGB c = b->GetPixels(x, y);
        EXPECT_EQ(c.r, p[0]) << x << "," << y;
        EXPECT_EQ(c.g, p[1]) << x << "," << y;
        EXPECT_EQ(c.b, p[2]) << x << "," << y;
        EXPECT_EQ(b->GetAlpha(x, y), p[3]) << x << "," << y;
      }
  }
};

}  // namespace cliptest
