// Frames converted for the media reader and the capture graph's display:
// swscale's vector code converts whole blocks of pixels and writes past a
// row's end, which damaged the heap behind the rows of narrow frames (a
// damaged MPEG-4 stream of 7 x 6144 frames brought a fuzz run down in
// swscale). The conversion writes the rows it is given and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/media/ffmpeg_p.h"

namespace {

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
    SwsContext* sws = plat::Av().sws_getContext(width, kHeight, AV_PIX_FMT_YUV420P, width, kHeight,
                                                AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    AVFrame* scratch = nullptr;
    const int64_t rowLen = int64_t{width} * 3;
    // Top-down rows packed tight, then bottom-up rows padded to 4 bytes,
    // each with guard bytes before and after.
    std::vector<uint8_t> down(static_cast<size_t>(kGuard * 2 + rowLen * kHeight), 0xA5);
    ASSERT_TRUE(plat::SwsIntoRows(sws, src, AV_PIX_FMT_BGR24, scratch, down.data() + kGuard, rowLen, rowLen));
    const int64_t padded = (rowLen + 3) / 4 * 4;
    std::vector<uint8_t> up(static_cast<size_t>(kGuard * 2 + padded * kHeight), 0xA5);
    ASSERT_TRUE(plat::SwsIntoRows(sws, src, AV_PIX_FMT_BGR24, scratch, up.data() + kGuard + padded * (kHeight - 1),
                                  -padded, rowLen));
    for (int64_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(down[static_cast<size_t>(i)], 0xA5) << i;
      ASSERT_EQ(down[down.size() - 1 - static_cast<size_t>(i)], 0xA5) << i;
      ASSERT_EQ(up[static_cast<size_t>(i)], 0xA5) << i;
      ASSERT_EQ(up[up.size() - 1 - static_cast<size_t>(i)], 0xA5) << i;
    }
    // The same pixels both ways, the padding of the bottom-up rows untouched.
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* a = down.data() + kGuard + y * rowLen;
      const uint8_t* b = up.data() + kGuard + (kHeight - 1 - y) * padded;
      ASSERT_EQ(std::vector<uint8_t>(a, a + rowLen), std::vector<uint8_t>(b, b + rowLen)) << y;
      for (int64_t i = rowLen; i < padded; ++i) ASSERT_EQ(b[i], 0xA5) << y;
    }
    plat::Av().av_frame_free(&scratch);
    plat::Av().sws_freeContext(sws);
    plat::Av().av_frame_free(&src);
  }
}

}  // namespace
