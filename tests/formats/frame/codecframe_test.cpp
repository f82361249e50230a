// The codec frame: progress and abort rules of the row loops, containment,
// default resolution, size limits and the probes' stream handling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

struct ProgressCase {
  const char* name;
  int64_t units;
  TIECodecProgressMode mode;
  size_t calls;               // callback calls over the whole loop
  std::vector<int32_t> head;  // the first values reported
  int32_t last;
};

TEST(CodecFrameProgress, ReportsPercentOnChangeOrEveryUnit) {
  const ProgressCase cases[] = {
      {"four units, on change", 4, iecpOnChange, 4, {25, 50, 75, 100}, 100},
      {"three units truncate", 3, iecpOnChange, 3, {33, 66, 100}, 100},
      {"two hundred units: once per percent", 200, iecpOnChange, 101, {0, 1, 2}, 100},
      {"three units, every unit", 3, iecpEveryUnit, 3, {33, 66, 100}, 100},
      {"four hundred units, every unit repeats", 400, iecpEveryUnit, 400, {0, 0, 0, 1}, 100},
      {"no units: per1 is 0, no division", 0, iecpOnChange, 1, {0}, 0},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> seen;
    TProgressRec rec;
    rec.val = 77;
    rec.fOnProgress = [&](TObject*, int32_t p) { seen.push_back(p); };
    TIECodecProgress progress(rec, c.units, c.mode);
    EXPECT_EQ(rec.val, 0);
    const int64_t steps = c.units > 0 ? c.units : 3;
    for (int64_t i = 0; i < steps; ++i) EXPECT_TRUE(progress.Advance());
    ASSERT_EQ(seen.size(), c.calls);
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + c.head.size()), c.head);
    EXPECT_EQ(seen.back(), c.last);
  }
}

TEST(CodecFrameProgress, NewPassReportsAgainAndAbortStopsTheLoop) {
  std::atomic<bool> abort{false};
  std::vector<int32_t> seen;
  TProgressRec rec;
  rec.Aborting = &abort;
  rec.fOnProgress = [&](TObject*, int32_t p) { seen.push_back(p); };
  TIECodecProgress progress(rec, 4);
  EXPECT_TRUE(progress.Advance(2));
  progress.NewPass();
  EXPECT_TRUE(progress.Advance(0));  // same percentage, reported again after a new pass
  EXPECT_EQ(seen, (std::vector<int32_t>{50, 50}));
  // The handler cancels: the loop is told to stop at once.
  rec.fOnProgress = [&](TObject*, int32_t) { abort = true; };
  EXPECT_FALSE(progress.Advance());
  EXPECT_TRUE(progress.Aborting());
  // Without a handler nothing is called and without a flag nothing aborts.
  TProgressRec bare;
  TIECodecProgress quiet(bare, 10);
  EXPECT_TRUE(quiet.Advance(10));
  EXPECT_EQ(bare.val, 10);
}

TEST(CodecFrameContain, EveryExceptionBecomesTheAbortFlag) {
  std::atomic<bool> abort{false};
  TProgressRec rec;
  rec.Aborting = &abort;
  EXPECT_TRUE(IECodecContain(rec, [] {}));
  EXPECT_FALSE(abort);
  EXPECT_FALSE(IECodecContain(rec, [] { throw EAbort("short read"); }));
  EXPECT_TRUE(abort);
  abort = false;
  EXPECT_FALSE(IECodecContain(rec, [] { throw std::bad_alloc(); }));
  EXPECT_TRUE(abort);
  abort = false;
  EXPECT_FALSE(IECodecContain(rec, [] { throw 42; }));
  EXPECT_TRUE(abort);
  // No flag to set: still contained.
  TProgressRec bare;
  EXPECT_FALSE(IECodecContain(bare, [] { throw EReadError("x"); }));
}

TEST(CodecFrameResolution, ZeroOrNoneBecomesTheDefault) {
  const int32_t oldX = IEDefaultImageDpiX, oldY = IEDefaultImageDpiY;
  IEDefaultImageDpiX = 300;
  IEDefaultImageDpiY = 240;
  struct {
    int32_t x, y, wantX, wantY;
  } cases[] = {{0, 0, 300, 240}, {72, 0, 72, 240}, {0, 96, 300, 96}, {-5, 1, 300, 1}, {1, 1, 1, 1}};
  for (auto c : cases) {
    TIOParamsVals params;
    IECodecSetReadDpi(params, c.x, c.y);
    EXPECT_EQ(params.DpiX(), c.wantX) << c.x;
    EXPECT_EQ(params.DpiY(), c.wantY) << c.y;
    EXPECT_EQ(IECodecWriteDpiX(c.x), c.wantX);
    EXPECT_EQ(IECodecWriteDpiY(c.y), c.wantY);
  }
  IEDefaultImageDpiX = oldX;
  IEDefaultImageDpiY = oldY;
}

TEST(CodecFrameSize, RefusesAbsurdOrOverflowingSizes) {
  const int64_t old = IECodecMaxImageBytes;
  IECodecMaxImageBytes = 1 << 20;  // 1 MiB
  struct {
    int64_t w, h, bits;
    bool ok;
  } cases[] = {
      {512, 512, 32, true},             // exactly 1 MiB
      {512, 513, 32, false},            // one row more
      {8192, 1024, 1, true},            // 1 MiB of bits rounds per row
      {0, 10, 24, false},               // empty
      {10, -1, 24, false},              // negative
      {int64_t(1) << 31, 1, 8, false},  // wider than an int32
      {65536, 65536, 48, false},        // would wrap a 32-bit product
      {0x7fffffff, 0x7fffffff, 256, false},
  };
  for (auto c : cases) EXPECT_EQ(IECodecSizeOK(c.w, c.h, c.bits), c.ok) << c.w << "x" << c.h << "x" << c.bits;

  TIEBitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(3, 2, ie8g));
  EXPECT_FALSE(IECodecAllocate(&bitmap, 1024, 1024, ie24RGB));
  EXPECT_EQ(bitmap.Width(), 3);  // refused: untouched
  EXPECT_EQ(bitmap.PixelFormat(), ie8g);
  EXPECT_TRUE(IECodecAllocate(&bitmap, 100, 50, ie24RGB));
  EXPECT_EQ(bitmap.Width(), 100);
  EXPECT_EQ(bitmap.Height(), 50);
  EXPECT_FALSE(IECodecAllocate(&bitmap, 10, 10, ienull));
  IECodecMaxImageBytes = old;
}

TEST(CodecFrameStreams, PeekKeepsThePositionAndReportsShortReads) {
  TMemoryStream s;
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  s.WriteBuffer(data, sizeof data);
  s.SetPosition(2);
  uint8_t buf[8];
  EXPECT_TRUE(IECodecPeek(&s, buf, 3));
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(s.Position(), 2);
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_FALSE(IECodecPeek(&s, buf, 8));  // only 4 bytes left
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(buf[3], 6);
  EXPECT_EQ(buf[4], 0);  // the unread part is zeroed, never stale
  EXPECT_EQ(buf[7], 0);
  {
    TIEStreamPositionKeeper keep(&s);
    s.SetPosition(5);
  }
  EXPECT_EQ(s.Position(), 2);
  EXPECT_NO_THROW(IECodecReadExact(&s, buf, 4));
  EXPECT_THROW(IECodecReadExact(&s, buf, 1), EAbort);
}

// A stream that accepts only a few bytes, as a full disk does.
class ShortWriteStream : public TMemoryStream {
 public:
  int64_t Write(const void* Buffer, int64_t Count) override {
    int64_t room = std::min<int64_t>(Count, 4 - Size());
    return room > 0 ? TMemoryStream::Write(Buffer, room) : 0;
  }
};

TEST(CodecFrameStreams, ShortWriteSetsTheAbortFlag) {
  std::atomic<bool> abort{false};
  TProgressRec rec;
  rec.Aborting = &abort;
  ShortWriteStream s;
  const uint8_t data[6] = {};
  EXPECT_TRUE(IECodecWrite(&s, data, 3, rec));
  EXPECT_FALSE(abort);
  EXPECT_FALSE(IECodecWrite(&s, data, 3, rec));
  EXPECT_TRUE(abort);
}

}  // namespace
