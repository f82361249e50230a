// Frames converted by swscale for the media reader, the capture graph's
// display and the writer: swscale's vector code converts whole blocks of
// pixels and writes past a row's end, which damaged the heap behind the rows
// of narrow frames (a damaged MPEG-4 stream of 7 x 6144 frames brought a
// fuzz run down in swscale), and reads past the last row of the frames it
// converts. The conversions write the rows they are given and nothing else,
// and the writer reads nothing past the caller's frame.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/media/ffmpeg_p.h"
#include "platform/media/frameconvert_p.h"
#include "platform/media/media.h"
#include "tests/support/externaltools.h"

namespace {

// The rows a converter is given, top-down and packed tight or bottom-up and
// padded to 4 bytes (the reader's and the graph's), each with guard bytes
// before and after: only the rows are written, the same pixels both ways,
// and a frame shown turned a quarter is the same frame's columns.
TEST(MediaConversion, OnlyTheRowsGivenAreWrittenWhateverTheWidth) {
  constexpr int kHeight = 16;
  constexpr int64_t kGuard = 256;
  for (const int width : {2, 6, 7, 42, 50, 64, 333}) {
    SCOPED_TRACE(width);
    AVFrame* src = plat::Av().av_frame_alloc();
    ASSERT_NE(src, nullptr);
    src->format = AV_PIX_FMT_YUV420P;
    src->width = width;
    src->height = kHeight;
    ASSERT_GE(plat::Av().av_frame_get_buffer(src, 0), 0);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < (p == 0 ? kHeight : kHeight / 2); ++y)
        for (int x = 0; x < (p == 0 ? width : (width + 1) / 2); ++x)
          src->data[p][y * src->linesize[p] + x] = static_cast<uint8_t>(p == 0 ? 16 + (x * 7 + y * 13) % 220 : 128 + x - y);
    const int64_t rowLen = int64_t{width} * 3;
    const int64_t padded = (rowLen + 3) / 4 * 4;
    // Rows of Height rows, Stride bytes apart, the first at First.
    const auto rows = [](std::vector<uint8_t>& Buffer, int64_t First, int64_t Stride) {
      return plat::TMediaFrameRows{[](int32_t, int32_t, int32_t Bpp) { return Bpp == 3; },
                                   [&Buffer, First, Stride](int32_t Y) { return Buffer.data() + First + Y * Stride; }};
    };
    plat::TFrameConverter converter;
    std::vector<uint8_t> down(static_cast<size_t>(kGuard * 2 + rowLen * kHeight), 0xA5);
    ASSERT_TRUE(converter.Convert(src, true, 0, 0, rows(down, kGuard, rowLen)));
    std::vector<uint8_t> up(static_cast<size_t>(kGuard * 2 + padded * kHeight), 0xA5);
    ASSERT_TRUE(converter.Convert(src, true, 0, 0, rows(up, kGuard + padded * (kHeight - 1), -padded)));
    plat::TFrameConverter turning;
    turning.SetOrientation({true, false, false});
    std::vector<uint8_t> turned(static_cast<size_t>(kGuard * 2 + kHeight * 3 * width), 0xA5);
    ASSERT_TRUE(turning.Convert(src, true, 0, 0, rows(turned, kGuard, kHeight * 3)));
    for (int64_t i = 0; i < kGuard; ++i) {
      for (const auto* b : {&down, &up, &turned}) {
        ASSERT_EQ((*b)[static_cast<size_t>(i)], 0xA5) << i;
        ASSERT_EQ((*b)[b->size() - 1 - static_cast<size_t>(i)], 0xA5) << i;
      }
    }
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* a = down.data() + kGuard + y * rowLen;
      const uint8_t* b = up.data() + kGuard + (kHeight - 1 - y) * padded;
      ASSERT_EQ(std::vector<uint8_t>(a, a + rowLen), std::vector<uint8_t>(b, b + rowLen)) << y;
      for (int64_t i = rowLen; i < padded; ++i) ASSERT_EQ(b[i], 0xA5) << y;
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(std::memcmp(a + x * 3, turned.data() + kGuard + (int64_t{x} * kHeight + y) * 3, 3), 0) << x << "," << y;
    }
    plat::Av().av_frame_free(&src);
  }
}

// The caller's frame ends where readable memory ends (an inaccessible page
// follows): frames converted for the encoder are read within it.
TEST(MediaConversion, TheWriterReadsOnlyTheFrameGiven) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, page * 4, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* base = static_cast<uint8_t*>(map);
  ASSERT_EQ(::mprotect(base + page * 3, page, PROT_NONE), 0);
  testsupport::TempDir dir;
  const struct {
    plat::TMediaPixels pixels;
    int bpp;
  } layouts[] = {{plat::TMediaPixels::BGR24, 3}, {plat::TMediaPixels::BGRA32, 4}, {plat::TMediaPixels::Pal8, 1}};
  std::vector<uint8_t> palette(1024);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5);
  for (const auto& layout : layouts) {
    for (const int width : {7, 42, 333}) {
      SCOPED_TRACE(testing::Message() << layout.bpp << " bytes, width " << width);
      constexpr int kHeight = 6;
      const int64_t rowLen = int64_t{width} * layout.bpp;
      uint8_t* pixels = base + page * 3 - rowLen * kHeight;
      for (int64_t i = 0; i < rowLen * kHeight; ++i) pixels[i] = static_cast<uint8_t>(i * 3);
      plat::TMediaWriter writer;
      bool createFailed = false;
      ASSERT_EQ(writer.Create((dir.Path() / "narrow.avi").string(), 25, 1, "MJPG", width, kHeight, layout.pixels,
                              createFailed),
                plat::TMediaWriteResult::OK)
          << writer.LastError();
      for (int f = 0; f < 2; ++f) ASSERT_TRUE(writer.WriteFrame(pixels, rowLen, palette.data()));
      ASSERT_TRUE(writer.Finish()) << writer.LastError();
    }
  }
  ::munmap(map, page * 4);
}

}  // namespace
