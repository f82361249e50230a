// The video subtype and analog standard tables, frame buffers into bitmaps,
// a component that was never connected, and what a V4L2 capture card
// offers (a fake device behind the kernel-call table).
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstring>
#include <map>
#include <vector>

#include "imaging/acquisition/directshow.h"

using namespace ie;

TEST(VideoSubtypes, NamesBitsAndCodesRoundTrip) {
  const auto& t = IEVideoSubtypes();
  EXPECT_STREQ(t[0].Name, "CLPL");
  EXPECT_STREQ(t[35].Name, "IA44");
  for (const auto& e : t) {
    EXPECT_EQ(IEVideoSubtypeName(e.Subtype), e.Name);
    EXPECT_EQ(IEVideoSubtypeBits(e.Subtype), e.Bits);
    EXPECT_EQ(IEVideoSubtypeFromName(e.Name), e.Subtype);
  }
  struct {
    const char* name;
    int32_t bits;
  } samples[] = {{"YUY2", 16}, {"YVU9", 9}, {"MJPG", 0}, {"RGB24", 24}, {"ARGB4444", 16}, {"RGB1", 1}};
  for (auto s : samples) EXPECT_EQ(IEVideoSubtypeBits(IEVideoSubtypeFromName(s.name)), s.bits) << s.name;
  // Unknown names give the first entry; names compare case-sensitively.
  EXPECT_EQ(IEVideoSubtypeFromName("H264"), t[0].Subtype);
  EXPECT_EQ(IEVideoSubtypeFromName("yuy2"), t[0].Subtype);
  EXPECT_EQ(IEVideoSubtypeName(0x12345678), "");
  EXPECT_EQ(IEVideoSubtypeBits(0x12345678), 0);
  // The capture drivers' codes.
  EXPECT_EQ(IEVideoSubtypeName(IESubtypeOfV4L2("YUYV")), "YUY2");
  EXPECT_EQ(IEVideoSubtypeName(IESubtypeOfV4L2("BGR3")), "RGB24");
  EXPECT_EQ(IEV4L2OfSubtype(IEVideoSubtypeFromName("IYUV")), "YU12");
  EXPECT_EQ(IEV4L2OfSubtype(IEVideoSubtypeFromName("MJPG")), "MJPG");
}

TEST(TVStandards, FlagsNamesAndDriverBits) {
  EXPECT_EQ(IETVStandardsOfFlags(0x1 | 0x10), (TIETVStandards{ievsNTSC_M, ievsPAL_B}));
  EXPECT_EQ(IETVStandardsOfFlags(0), TIETVStandards{});
  EXPECT_EQ(IETVStandardNames(0x1 | 0x10 | 0x100000), "NTSC_M PAL_B PAL_N_COMBO");
  EXPECT_EQ(IETVStandardNames(0), "");
  EXPECT_EQ(IETVStandardName(ievsSECAM_L1), "SECAM_L1");
  EXPECT_EQ(IETVStandardFlag(ievsPAL_60), 0x800u);
  // Every standard but None maps to driver bits and back to itself alone.
  for (int i = 1; i < 20; ++i) {
    const auto s = static_cast<TIETVStandard>(i);
    EXPECT_EQ(IETVFlagsOfV4L2(IETVStandardV4L2(s)), IETVStandardFlag(s)) << IETVStandardName(s);
  }
  EXPECT_EQ(IETVFlagsOfV4L2(V4L2_STD_PAL_B1), 0x10u);
  EXPECT_EQ(IETVFlagsOfV4L2(V4L2_STD_NTSC_M | V4L2_STD_SECAM_LC), 0x1u | 0x80000u);
}

namespace {
// Rows of a W x H 24-bit frame, padded to 4 bytes, whose pixel (x, y) in
// memory order has blue x, green y, red row number.
std::vector<uint8_t> Frame(int W, int H) {
  const int rowLen = ((W * 24 + 31) / 32) * 4;
  std::vector<uint8_t> f(static_cast<size_t>(rowLen * H), 0xEE);
  for (int r = 0; r < H; ++r)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = f.data() + r * rowLen + x * 3;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(r * 2);
      p[2] = static_cast<uint8_t>(r);
    }
  return f;
}
}  // namespace

TEST(FrameBuffers, RowsLandBottomUpOrTopDownAndShortBuffersAreRefused) {
  const int W = 5, H = 4;  // rows of 15 bytes padded to 16
  const std::vector<uint8_t> f = Frame(W, H);
  struct Case {
    int32_t height;
    int64_t len;
    bool ok;
  } cases[] = {
      {H, 64, true},    // bottom-up: memory row 0 is the bottom row
      {-H, 64, true},   // top-down
      {H, 63, false},   // one byte short of the rows the format claims
      {-H, 48, false},
      {0, 64, false},
      {H, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height * 1000 + c.len);
    TIEBitmap b(2, 2, ie8g);
    EXPECT_EQ(IEFrameBufferToBitmap(f.data(), c.len, W, c.height, &b), c.ok);
    if (!c.ok) {
      EXPECT_EQ(b.PixelFormat(), ie8g);  // untouched
      continue;
    }
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(b.Width(), W);
    ASSERT_EQ(b.Height(), H);
    for (int y = 0; y < H; ++y) {
      const int memRow = c.height > 0 ? H - 1 - y : y;
      EXPECT_EQ(b.GetPixels_ie24RGB(3, y).r, memRow) << y;
      EXPECT_EQ(b.GetPixels_ie24RGB(3, y).b, 3);
    }
  }
  // A 24-bit bitmap of the frame's size keeps its storage; another is
  // reallocated.
  TIEBitmap same(W, H, ie24RGB);
  void* before = same.ScanLine(0);
  ASSERT_TRUE(IEFrameBufferToBitmap(f.data(), 64, W, H, &same));
  EXPECT_EQ(same.ScanLine(0), before);
  TIEBitmap file;  // an empty bitmap lives in a temporary file
  ASSERT_TRUE(IEFrameBufferToBitmap(f.data(), 64, W, H, &file));
  EXPECT_EQ(file.Location(), ieMemory);
  EXPECT_EQ(file.GetPixels_ie24RGB(4, 0).r, H - 1);
}

TEST(DirectShowIdle, NeverConnectedAnswersWithEmptyValues) {
  TIEDirectShow ds;
  EXPECT_FALSE(ds.Connected());
  EXPECT_EQ(ds.State(), gsStopped);
  EXPECT_TRUE(ds.EndOfStream());
  EXPECT_EQ(ds.Duration(), 0);
  EXPECT_EQ(ds.Position(), 0);
  EXPECT_EQ(ds.TimeFormat(), tfNone);
  EXPECT_FALSE(ds.Step(1));
  int32_t ev = -7;
  EXPECT_FALSE(ds.GetEventCode(ev));
  EXPECT_EQ(ev, -7);
  EXPECT_EQ(ds.DVDGetProperty("time", ""), "");
  EXPECT_EQ(ds.GetVideoFormats(0), nullptr);
  EXPECT_EQ(ds.GetVideoFormats(-1), nullptr);
  EXPECT_EQ(ds.GetSupportedTVStandards(), TIETVStandards{});
  EXPECT_EQ(ds.TunerChannel(), 0);
  EXPECT_FALSE(ds.TunerFindSignal());
  EXPECT_EQ(ds.VideoCodecQuality(), 0);
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 0);
  TIEBitmap b(3, 3, ie8g);
  ds.GetSample(&b);
  ds.BufferToTIEBitmap(nullptr, 0, &b);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  int32_t w = 11, h = 12;
  std::string f = "x";
  ds.GetCurrentVideoFormat(w, h, f);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(f, "x");
  // Lists and choices: an index past a list changes nothing.
  ASSERT_GE(ds.VideoInputs()->Count(), 1);
  EXPECT_GE(ds.VideoInputs()->IndexOf("Test Pattern"), 0);
  EXPECT_GE(ds.AudioInputs()->IndexOf("Test Tone"), 0);
  EXPECT_GE(ds.VideoCodecs()->Count(), 1);
  EXPECT_GE(ds.AudioCodecs()->Count(), 1);
  ds.SetVideoInput(ds.VideoInputs()->Count());
  EXPECT_TRUE(ds.VideoInputCapabilities().empty());
  // A compressor chosen: its quality reads back (the default: below 0).
  ds.SetVideoCodec(0);
  EXPECT_LT(ds.VideoCodecQuality(), 0);
  ds.SetVideoCodecQuality(0.5);
  EXPECT_EQ(ds.VideoCodecQuality(), 0.5);
  // Property pages: none on this platform, but the graph is connected.
  EXPECT_FALSE(ds.ShowPropertyPages(iepVideoInput, ietFilter, true));
  EXPECT_TRUE(ds.Connected());
}

// --- A fake capture card --------------------------------------------------------

namespace {

constexpr int kFakeFd = 4242;

struct FakeCard {
  struct Fmt {
    uint32_t code;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    uint32_t fps;
  };
  std::vector<Fmt> formats;
  std::vector<v4l2_input> inputs;
  int input = 0;
  v4l2_pix_format current{};
  std::vector<v4l2_std_id> stdSet;
  std::vector<v4l2_pix_format> formatSet;
  std::vector<int> inputSet;
  uint32_t signal = 0;
};
FakeCard* gCard = nullptr;

v4l2_input Input(const char* name, uint32_t type, v4l2_std_id std) {
  v4l2_input in{};
  std::strncpy(reinterpret_cast<char*>(in.name), name, sizeof in.name - 1);
  in.type = type;
  in.std = std;
  return in;
}

int FakeIoctl(int fd, unsigned long req, void* arg) {
  if (fd != kFakeFd || !gCard) return -1;
  FakeCard& c = *gCard;
  switch (req) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      std::strcpy(reinterpret_cast<char*>(cap->card), "Fake Card");
      cap->capabilities = V4L2_CAP_VIDEO_CAPTURE;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->index >= c.formats.size()) return -1;
      f->pixelformat = c.formats[f->index].code;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      for (const auto& f : c.formats)
        if (f.code == s->pixel_format && s->index < f.sizes.size()) {
          s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          s->discrete.width = f.sizes[s->index].first;
          s->discrete.height = f.sizes[s->index].second;
          return 0;
        }
      return -1;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(arg);
      for (const auto& f : c.formats)
        if (f.code == i->pixel_format && i->index == 0) {
          i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
          i->discrete = {1, f.fps};
          return 0;
        }
      return -1;
    }
    case VIDIOC_G_FMT: static_cast<v4l2_format*>(arg)->fmt.pix = c.current; return 0;
    case VIDIOC_S_FMT:
      c.current = static_cast<v4l2_format*>(arg)->fmt.pix;
      c.formatSet.push_back(c.current);
      return 0;
    case VIDIOC_ENUMINPUT: {
      auto* in = static_cast<v4l2_input*>(arg);
      if (in->index >= c.inputs.size()) return -1;
      const uint32_t index = in->index;
      *in = c.inputs[index];
      in->index = index;
      return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = c.input; return 0;
    case VIDIOC_S_INPUT:
      c.input = *static_cast<int*>(arg);
      c.inputSet.push_back(c.input);
      return 0;
    case VIDIOC_S_STD: c.stdSet.push_back(*static_cast<v4l2_std_id*>(arg)); return 0;
    case VIDIOC_G_TUNER: static_cast<v4l2_tuner*>(arg)->signal = c.signal; return 0;
    default: return -1;
  }
}

class FakeV4L2 : public ::testing::Test {
 protected:
  void SetUp() override {
    card.formats = {{v4l2_fourcc('Y', 'U', 'Y', 'V'), {{640, 480}, {320, 240}}, 30},
                    {v4l2_fourcc('M', 'J', 'P', 'G'), {{640, 480}}, 30},
                    {v4l2_fourcc('B', 'G', 'R', '3'), {{640, 480}}, 0}};  // reports no frame rate
    card.inputs = {Input("Composite", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_NTSC_M | V4L2_STD_PAL_B),
                   Input("S-Video", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_NTSC_M | V4L2_STD_PAL_B),
                   Input("Television", V4L2_INPUT_TYPE_TUNER, V4L2_STD_PAL_I)};
    card.current.width = 320;
    card.current.height = 240;
    card.current.pixelformat = v4l2_fourcc('Y', 'U', 'Y', 'V');
    gCard = &card;
    plat::TV4L2Api api;
    api.Open = [](const char* p, int) { return std::strcmp(p, "/dev/video-fake") == 0 ? kFakeFd : -1; };
    api.Close = [](int) { return 0; };
    api.Ioctl = FakeIoctl;
    api.List = [] { return std::vector<std::string>{"/dev/video-fake", "/dev/video-missing"}; };
    saved = plat::SetV4L2Api(api);
  }
  void TearDown() override {
    plat::SetV4L2Api(saved);
    gCard = nullptr;
  }
  FakeCard card;
  plat::TV4L2Api saved;
};

}  // namespace

TEST_F(FakeV4L2, TheCaptureFormatIsChosenBySizeAndHighestBitRate) {
  TIEDirectShow ds;
  ASSERT_EQ(ds.VideoInputs()->Strings(0), "Fake Card");
  EXPECT_EQ(ds.VideoInputs()->Strings(1), "Test Pattern");
  struct Case {
    int32_t w, h;
    const char* format;
    bool set;          // a format was set on the device
    uint32_t code;     // the one set
  } cases[] = {
      {0, 480, "", false, 0},                                 // a size of 0 keeps the device's
      {640, 480, "", true, v4l2_fourcc('Y', 'U', 'Y', 'V')},  // 16 bits beat compressed (counted at 8)
      {640, 480, "MJPG", true, v4l2_fourcc('M', 'J', 'P', 'G')},
      {640, 480, "RGB24", false, 0},                          // bit rate 0: kept
      {800, 600, "", false, 0},                               // no such size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " " + c.format);
    card.formatSet.clear();
    ds.SetVideoInput(0, 0, c.w, c.h, c.format);
    ASSERT_EQ(card.formatSet.size(), c.set ? 1u : 0u);
    if (c.set) {
      EXPECT_EQ(card.formatSet[0].pixelformat, c.code);
      EXPECT_EQ(card.formatSet[0].width, 640u);
    }
  }
}

TEST_F(FakeV4L2, FormatsInputsStandardsAndTuner) {
  TIEDirectShow ds;
  ds.SetVideoInput(0);
  ds.Connect();  // FFmpeg cannot stream from the fake: the graph has no source
  EXPECT_TRUE(ds.Connected());
  ASSERT_EQ(ds.VideoFormatsCount(), 4);
  const TIEVideoFormat* f = ds.GetVideoFormats(0);
  EXPECT_EQ(f->Format, "YUY2");
  EXPECT_EQ(f->MinWidth, 640);
  EXPECT_EQ(f->MaxHeight, 480);
  EXPECT_EQ(f->BitRate, 640LL * 480 * 16 * 10000000 / 333333);  // at 333333 x 100 ns a frame
  EXPECT_EQ(f->VideoStandard, "NTSC_M PAL_B");
  EXPECT_EQ(ds.GetVideoFormats(2)->Format, "MJPG");
  EXPECT_EQ(ds.GetVideoFormats(3)->BitRate, 0);
  EXPECT_EQ(ds.GetVideoFormats(4), nullptr);
  int32_t w = 0, h = 0;
  std::string name;
  ds.GetCurrentVideoFormat(w, h, name);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(name, "YUY2");
  // Changing the format: the device takes one it offers; a name not in the
  // table means "CLPL", which it does not offer.
  ds.SetCurrentVideoFormat(640, 480, "MJPG");
  ASSERT_EQ(card.formatSet.size(), 1u);
  EXPECT_EQ(card.current.pixelformat, v4l2_fourcc('M', 'J', 'P', 'G'));
  ds.SetCurrentVideoFormat(640, 480, "H264");
  EXPECT_EQ(card.formatSet.size(), 1u);
  // The card's inputs stand for the crossbar.
  ASSERT_EQ(ds.VideoInputSources()->Count(), 3);
  EXPECT_EQ(ds.VideoInputSources()->Strings(1), "S-Video");
  ds.SetVideoInputSource(1);
  EXPECT_EQ(card.inputSet, std::vector<int>{1});
  EXPECT_EQ(ds.VideoInputSource(), 1);
  EXPECT_EQ(ds.GetSupportedTVStandards(), (TIETVStandards{ievsNTSC_M, ievsPAL_B}));
  ds.SetTVStandard(ievsPAL_B);
  ds.SetTVStandard(ievsNONE);  // no standard to set
  ASSERT_EQ(card.stdSet.size(), 1u);
  EXPECT_EQ(card.stdSet[0], V4L2_STD_PAL_B | V4L2_STD_PAL_B1);
  // The tuner: only on the television input, and only with a signal.
  EXPECT_FALSE(ds.TunerFindSignal());
  ds.SetVideoInputSource(2);
  EXPECT_FALSE(ds.TunerFindSignal());
  card.signal = 0xFFFF;
  EXPECT_TRUE(ds.TunerFindSignal());
  EXPECT_EQ(ds.GetSupportedTVStandards(), TIETVStandards{ievsPAL_I});
  ds.Disconnect();
  EXPECT_FALSE(ds.Connected());
}
