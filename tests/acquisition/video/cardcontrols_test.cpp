// A TV card behind the kernel-call table: channel numbers tuned as
// frequencies of the country's channel plan, the generic property page built
// from the card's control list (and its "check only" form), and the clock
// slave holding a device's sound in step with the graph's clock.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/tvchannels.h"
#include "imaging/acquisition/videopropertypage.h"
#include "platform/media/clockslave.h"
#include "tests/support/ffmpegclips.h"

using namespace ie;

TEST(TVChannels, PlansGiveThePublishedVisionCarriers) {
  struct Case {
    TIETVChannelPlan plan;
    int32_t channel;
    int64_t hz;
  } cases[] = {
      {ietpNorthAmerica, 2, 55250000},   {ietpNorthAmerica, 5, 77250000},   {ietpNorthAmerica, 7, 175250000},
      {ietpNorthAmerica, 13, 211250000}, {ietpNorthAmerica, 14, 471250000}, {ietpNorthAmerica, 69, 801250000},
      {ietpNorthAmerica, 1, 0},          {ietpNorthAmerica, 84, 0},         {ietpJapan, 1, 91250000},
      {ietpJapan, 4, 171250000},         {ietpJapan, 8, 193250000},         {ietpJapan, 13, 471250000},
      {ietpWesternEurope, 2, 48250000},  {ietpWesternEurope, 5, 175250000}, {ietpWesternEurope, 12, 224250000},
      {ietpWesternEurope, 21, 471250000}, {ietpWesternEurope, 69, 855250000}, {ietpWesternEurope, 13, 0},
      {ietpEasternEurope, 1, 49750000},  {ietpEasternEurope, 2, 59250000},  {ietpEasternEurope, 6, 175250000},
      {ietpChina, 6, 168250000},         {ietpChina, 25, 607250000},        {ietpUHFEurope, 5, 0},
      {ietpUHFEurope, 21, 471250000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plan) + " " + std::to_string(c.channel));
    EXPECT_EQ(IETVChannelFrequency(c.plan, c.channel), c.hz);
    if (c.hz) {
      EXPECT_EQ(IETVChannelOfFrequency(c.plan, c.hz), c.channel);
      EXPECT_EQ(IETVChannelOfFrequency(c.plan, c.hz + 500000), c.channel);  // a carrier a little off
    }
  }
  EXPECT_EQ(IETVChannelOfFrequency(ietpWesternEurope, 100000000), 0);  // FM radio, no channel
  EXPECT_EQ(IETVChannelPlanOfCountry("us"), ietpNorthAmerica);
  EXPECT_EQ(IETVChannelPlanOfCountry("JP"), ietpJapan);
  EXPECT_EQ(IETVChannelPlanOfCountry("DE"), ietpWesternEurope);
  EXPECT_EQ(IETVChannelPlanOfCountry("RU"), ietpEasternEurope);
  EXPECT_EQ(IETVChannelPlanOfCountry("GB"), ietpUHFEurope);
  EXPECT_EQ(IETVChannelPlanOfCountry("VE"), ietpNorthAmerica);  // the last of its list
  EXPECT_EQ(IETVChannelPlanOfCountry(""), ietpWesternEurope);
  EXPECT_EQ(IETVChannelPlanOfCountry("USA"), ietpWesternEurope);
}

namespace {

constexpr int kCardFd = 5151;

// A TV card: a camera input and a tuner input, a control list (with a
// control class, a disabled control, a menu with a gap and a button), and
// logs of what was set.
struct FakeTV {
  int input = 0;
  v4l2_tuner tuner{};
  uint32_t frequency = 0;  // in the tuner's units
  std::vector<uint32_t> frequencyLog;
  std::vector<v4l2_queryctrl> controls;
  std::vector<std::pair<uint32_t, int32_t>> values, setLog;
  bool enumerates = true;  // answers V4L2_CTRL_FLAG_NEXT_CTRL
};
FakeTV* gTV = nullptr;

v4l2_queryctrl Ctrl(uint32_t id, uint32_t type, const char* name, int32_t min, int32_t max, int32_t step,
                    int32_t def, uint32_t flags = 0) {
  v4l2_queryctrl q{};
  q.id = id;
  q.type = type;
  std::strncpy(reinterpret_cast<char*>(q.name), name, sizeof q.name - 1);
  q.minimum = min;
  q.maximum = max;
  q.step = step;
  q.default_value = def;
  q.flags = flags;
  return q;
}

int TVIoctl(int fd, unsigned long req, void* arg) {
  if (fd != kCardFd || !gTV) return -1;
  FakeTV& t = *gTV;
  switch (req) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      std::strcpy(reinterpret_cast<char*>(cap->card), "Fake TV");
      cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_TUNER;
      return 0;
    }
    case VIDIOC_ENUMINPUT: {
      auto* in = static_cast<v4l2_input*>(arg);
      if (in->index > 1) return -1;
      const uint32_t i = in->index;
      *in = v4l2_input{};
      in->index = i;
      std::strcpy(reinterpret_cast<char*>(in->name), i == 0 ? "Composite" : "Television");
      in->type = i == 0 ? V4L2_INPUT_TYPE_CAMERA : V4L2_INPUT_TYPE_TUNER;
      in->tuner = 0;
      return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = t.input; return 0;
    case VIDIOC_S_INPUT: t.input = *static_cast<int*>(arg); return 0;
    case VIDIOC_G_TUNER: {
      auto* tu = static_cast<v4l2_tuner*>(arg);
      if (tu->index != 0) return -1;
      *tu = t.tuner;
      return 0;
    }
    case VIDIOC_G_FREQUENCY: {
      auto* f = static_cast<v4l2_frequency*>(arg);
      if (f->tuner != 0) return -1;
      f->type = V4L2_TUNER_ANALOG_TV;
      f->frequency = t.frequency;
      return 0;
    }
    case VIDIOC_S_FREQUENCY: {
      const auto* f = static_cast<const v4l2_frequency*>(arg);
      if (f->tuner != 0 || f->type != V4L2_TUNER_ANALOG_TV) return -1;
      t.frequency = f->frequency;
      t.frequencyLog.push_back(f->frequency);
      return 0;
    }
    case VIDIOC_QUERYCTRL: {
      auto* q = static_cast<v4l2_queryctrl*>(arg);
      if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
        if (!t.enumerates) return -1;
        const uint32_t after = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
        for (const auto& c : t.controls)
          if (c.id > after || (after == 0 && c.id == 0)) {
            *q = c;
            return 0;
          }
        return -1;
      }
      for (const auto& c : t.controls)
        if (c.id == q->id) {
          *q = c;
          return 0;
        }
      return -1;
    }
    case VIDIOC_QUERYMENU: {
      auto* m = static_cast<v4l2_querymenu*>(arg);
      if (m->id != V4L2_CID_POWER_LINE_FREQUENCY || m->index == 1) return -1;  // 1 left out
      const char* names[] = {"Disabled", "50 Hz", "60 Hz"};
      if (m->index > 2) return -1;
      std::strcpy(reinterpret_cast<char*>(m->name), names[m->index]);
      return 0;
    }
    case VIDIOC_G_CTRL: {
      auto* v = static_cast<v4l2_control*>(arg);
      for (const auto& [id, value] : t.values)
        if (id == v->id) {
          v->value = value;
          return 0;
        }
      return -1;
    }
    case VIDIOC_S_CTRL: {
      const auto* v = static_cast<const v4l2_control*>(arg);
      t.setLog.emplace_back(v->id, v->value);
      return 0;
    }
    default: return -1;
  }
}

class FakeTVCard : public ::testing::Test {
 protected:
  void SetUp() override {
    tv.tuner.type = V4L2_TUNER_ANALOG_TV;
    tv.tuner.rangelow = 44 * 16;  // 44 to 958 MHz in 62.5 kHz units
    tv.tuner.rangehigh = 958 * 16;
    tv.tuner.signal = 0;
    tv.controls = {
        Ctrl(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0),
        Ctrl(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255, 1, 128),
        Ctrl(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 127, 1, 64),
        Ctrl(V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 127, 1, 64, V4L2_CTRL_FLAG_DISABLED),
        Ctrl(V4L2_CID_AUDIO_MUTE, V4L2_CTRL_TYPE_BOOLEAN, "Mute", 0, 1, 1, 0),
        Ctrl(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1),
        Ctrl(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1,
             V4L2_CTRL_FLAG_READ_ONLY),
        Ctrl(V4L2_CID_DO_WHITE_BALANCE, V4L2_CTRL_TYPE_BUTTON, "Do White Balance", 0, 0, 0, 0),
    };
    tv.values = {{V4L2_CID_BRIGHTNESS, 100}, {V4L2_CID_CONTRAST, 64}, {V4L2_CID_AUDIO_MUTE, 1},
                 {V4L2_CID_POWER_LINE_FREQUENCY, 2}, {V4L2_CID_AUTO_WHITE_BALANCE, 1}};
    // The driver enumerates its controls by rising id.
    std::sort(tv.controls.begin(), tv.controls.end(),
              [](const v4l2_queryctrl& a, const v4l2_queryctrl& b) { return a.id < b.id; });
    gTV = &tv;
    plat::TV4L2Api api;
    api.Open = [](const char* p, int) { return std::strcmp(p, "/dev/video-tv") == 0 ? kCardFd : -1; };
    api.Close = [](int) { return 0; };
    api.Ioctl = TVIoctl;
    api.List = [] { return std::vector<std::string>{"/dev/video-tv"}; };
    saved = plat::SetV4L2Api(api);
    const char* lc = std::getenv("LC_ALL");
    savedLocale = lc ? lc : "";
    hadLocale = lc != nullptr;
    savedDialog = IESetPropertyPageDialog(nullptr);
  }
  void TearDown() override {
    plat::SetV4L2Api(saved);
    gTV = nullptr;
    if (hadLocale)
      setenv("LC_ALL", savedLocale.c_str(), 1);
    else
      unsetenv("LC_ALL");
    IESetPropertyPageDialog(savedDialog);
  }
  // A component with the card as its video input.
  void Choose(TIEDirectShow& ds) {
    ASSERT_EQ(ds.VideoInputs()->Strings(0), "Fake TV");
    ds.SetVideoInput(0);
  }
  FakeTV tv;
  plat::TV4L2Api saved;
  std::string savedLocale;
  bool hadLocale = false;
  TIEPropertyPageDialog savedDialog;
};

}  // namespace

TEST_F(FakeTVCard, ChannelNumbersTuneTheFrequenciesOfTheUsersCountry) {
  TIEDirectShow ds;
  Choose(ds);
  // The camera input has no tuner: nothing is tuned.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ds.SetTunerChannel(21);
  EXPECT_TRUE(tv.frequencyLog.empty());
  EXPECT_EQ(ds.TunerChannel(), 0);
  ds.SetVideoInputSource(1);
  // Germany: E21 at 471.25 MHz, E8 at 196.25 MHz (in 62.5 kHz units).
  ds.SetTunerChannel(21);
  ds.SetTunerChannel(8);
  EXPECT_EQ(tv.frequencyLog, (std::vector<uint32_t>{7540, 3140}));
  EXPECT_EQ(ds.TunerChannel(), 8);
  // The United States: channel 5 is 77.25 MHz; the German E8 frequency is
  // no channel there.
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(ds.TunerChannel(), 0);
  ds.SetTunerChannel(5);
  EXPECT_EQ(tv.frequencyLog.back(), 1236u);
  EXPECT_EQ(ds.TunerChannel(), 5);
  // Channels the plan lacks, and frequencies outside the tuner's range, are
  // not tuned.
  const size_t tuned = tv.frequencyLog.size();
  ds.SetTunerChannel(1);
  ds.SetTunerChannel(-3);
  tv.tuner.rangehigh = 400 * 16;
  ds.SetTunerChannel(14);
  EXPECT_EQ(tv.frequencyLog.size(), tuned);
  // A fine tuner counts in 62.5 Hz.
  tv.tuner.capability = V4L2_TUNER_CAP_LOW;
  tv.tuner.rangehigh = 0xFFFFFFFF;
  ds.SetTunerChannel(7);
  EXPECT_EQ(tv.frequencyLog.back(), 2804000u);
  EXPECT_EQ(ds.TunerChannel(), 7);
  // A tuner with the 1-Hz flag counts in hertz, also with the fine tuners'
  // flag, within its range in hertz too.
  tv.tuner.capability = V4L2_TUNER_CAP_1HZ | V4L2_TUNER_CAP_LOW;
  tv.tuner.rangelow = 44000000;
  tv.tuner.rangehigh = 958000000;
  ds.SetTunerChannel(5);
  EXPECT_EQ(tv.frequencyLog.back(), 77250000u);
  EXPECT_EQ(ds.TunerChannel(), 5);
  tv.tuner.rangehigh = 70000000;
  ds.SetTunerChannel(7);
  EXPECT_EQ(tv.frequencyLog.back(), 77250000u);
}

TEST_F(FakeTVCard, ThePropertyPageIsBuiltFromTheControlList) {
  for (bool enumerates : {true, false}) {
    SCOPED_TRACE(enumerates ? "enumerated" : "one by one");
    tv.enumerates = enumerates;
    tv.setLog.clear();
    plat::TV4L2Device d("/dev/video-tv");
    const std::vector<plat::TV4L2Control> c = d.Controls();
    // The class and the disabled control are left out.
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].Name, "Brightness");
    EXPECT_EQ(c[0].Value, 100);
    EXPECT_EQ(c[0].Maximum, 255);
    EXPECT_EQ(c[1].Name, "Contrast");
    EXPECT_EQ(c[2].Kind, plat::TV4L2Control::Boolean);
    EXPECT_TRUE(c[3].ReadOnly);
    EXPECT_EQ(c[4].Kind, plat::TV4L2Control::Button);
    EXPECT_EQ(c[5].Kind, plat::TV4L2Control::Menu);
    EXPECT_EQ(c[5].Items, (std::vector<std::pair<int32_t, std::string>>{{0, "Disabled"}, {2, "60 Hz"}}));
    EXPECT_EQ(c[5].Value, 2);
  }

  TIEDirectShow ds;
  Choose(ds);
  // Check only: whether pages exist, nothing shown; the graph is connected.
  int shown = 0;
  TIEPropertyPage seen;
  IESetPropertyPageDialog([&](TIEPropertyPage& Page, HWND) {
    ++shown;
    seen = Page;
    // The user sets brightness, unmutes and presses the button.
    Page.Items[0].Value = 180;
    Page.Items[2].Value = 0;
    Page.Items[4].Pressed = true;
    return true;
  });
  EXPECT_TRUE(ds.ShowPropertyPages(iepVideoInput, ietFilter, true));
  EXPECT_TRUE(ds.Connected());
  EXPECT_EQ(shown, 0);
  // Pins have no pages; the card's inputs (the crossbar) and its tuner share
  // its controls, the tuner only on the television input.
  EXPECT_FALSE(ds.ShowPropertyPages(iepVideoInput, ietOutput, true));
  EXPECT_FALSE(ds.ShowPropertyPages(iepVideoCodec, ietFilter, true));
  EXPECT_FALSE(ds.ShowPropertyPages(iepAudioInput, ietFilter, true));
  EXPECT_TRUE(ds.ShowPropertyPages(iepVideoInputSource, ietFilter, true));
  EXPECT_FALSE(ds.ShowPropertyPages(iepTuner, ietFilter, true));
  ds.SetVideoInputSource(1);
  EXPECT_TRUE(ds.ShowPropertyPages(iepTuner, ietFilter, true));
  EXPECT_EQ(shown, 0);
  // Shown: what changed is set, and the button pressed.
  tv.setLog.clear();
  EXPECT_TRUE(ds.ShowPropertyPages(iepVideoInput, ietFilter, false));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(seen.Caption, "Fake TV");
  ASSERT_EQ(seen.Items.size(), 6u);
  EXPECT_EQ(seen.Items[5].Kind, iepkMenu);
  EXPECT_EQ(tv.setLog, (std::vector<std::pair<uint32_t, int32_t>>{
                           {V4L2_CID_BRIGHTNESS, 180}, {V4L2_CID_AUDIO_MUTE, 0}, {V4L2_CID_DO_WHITE_BALANCE, 1}}));
  // Cancelled: nothing is set, and the page was still shown.
  tv.setLog.clear();
  IESetPropertyPageDialog([&](TIEPropertyPage& Page, HWND) {
    Page.Items[0].Value = 1;
    return false;
  });
  EXPECT_TRUE(ds.ShowPropertyPages(iepVideoInput, ietFilter, false));
  EXPECT_TRUE(tv.setLog.empty());
  // A card without controls has no pages.
  tv.controls.clear();
  EXPECT_FALSE(ds.ShowPropertyPages(iepVideoInput, ietFilter, true));
  ds.Disconnect();
}

TEST_F(FakeTVCard, TheBuiltInFormShowsEachControlAndCollectsItsValue) {
  plat::TV4L2Device d("/dev/video-tv");
  TIEPropertyPage page;
  page.Caption = "Fake TV";
  for (const plat::TV4L2Control& c : d.Controls()) {
    TIEPropertyItem item;
    item.Id = c.Id;
    item.Name = c.Name;
    item.Kind = c.Kind == plat::TV4L2Control::Boolean ? iepkBoolean
                : c.Kind == plat::TV4L2Control::Menu  ? iepkMenu
                : c.Kind == plat::TV4L2Control::Button ? iepkButton
                                                       : iepkInteger;
    item.Minimum = c.Minimum;
    item.Maximum = c.Maximum;
    item.Step = c.Kind == plat::TV4L2Control::Integer && c.Id == V4L2_CID_CONTRAST ? 8 : c.Step;
    item.Value = c.Value;
    item.ReadOnly = c.ReadOnly;
    item.Choices = c.Items;
    page.Items.push_back(item);
  }
  TIEPropertyPageForm form(nullptr, page);
  EXPECT_EQ(form.Caption(), "Fake TV Properties");
  ASSERT_EQ(form.Rows.size(), 6u);
  ASSERT_NE(form.Rows[0].Track, nullptr);
  EXPECT_EQ(form.Rows[0].Track->Position(), 100);
  ASSERT_NE(form.Rows[2].Check, nullptr);
  EXPECT_TRUE(form.Rows[2].Check->Checked());
  EXPECT_FALSE(form.Rows[3].Check->Enabled());  // read-only
  ASSERT_NE(form.Rows[4].Button, nullptr);
  ASSERT_NE(form.Rows[5].Combo, nullptr);
  EXPECT_EQ(form.Rows[5].Combo->ItemIndex(), 1);  // "60 Hz", the second entry
  form.Rows[0].Track->SetPosition(200);
  form.Rows[1].Track->SetPosition(30);  // steps of 8: 32
  form.Rows[2].Check->SetChecked(false);
  form.Rows[5].Combo->SetItemIndex(0);
  form.Rows[4].Button->Click();
  form.Collect(page);
  EXPECT_EQ(page.Items[0].Value, 200);
  EXPECT_EQ(page.Items[1].Value, 32);
  EXPECT_EQ(page.Items[2].Value, 0);
  EXPECT_EQ(page.Items[3].Value, 1);
  EXPECT_TRUE(page.Items[4].Pressed);
  EXPECT_EQ(page.Items[5].Value, 0);
}

// --- Clock slaving ----------------------------------------------------------------

namespace {

// A device delivering a 440 Hz tone at Rate x Speed sample frames a second
// (its clock running fast or slow) in chunks every 20 ms of the graph's
// clock, late by up to Jitter ms; the clock slave's output over Seconds.
// From StallAt s on, for StallSeconds, the device stalls: the chunks of
// that time are lost. The clock may jump by ClockJump s at StallAt too.
struct SlaveRun {
  int64_t in = 0, out = 0, expected = 0;
  int maxStep = 0;  // the largest change between neighbouring samples
  std::vector<int16_t> samples;
  std::vector<int16_t> delivered;  // what the device handed over
};
SlaveRun RunDevice(int32_t Rate, double Speed, int32_t ToleranceMs, int Seconds, int JitterMs, double StallAt = -1,
                   double StallSeconds = 0, double ClockJump = 0) {
  plat::TMediaClockSlave slave(Rate, 1, ToleranceMs);
  EXPECT_TRUE(slave.IsOpen());
  SlaveRun r;
  double phase = 0;
  const int64_t start = 123456789;  // any clock origin
  int64_t made = 0;
  std::srand(7);
  for (int k = 1; k <= Seconds * 50; ++k) {
    const int64_t due = static_cast<int64_t>(std::llround(k * 0.02 * Rate * Speed));
    std::vector<int16_t> chunk;
    for (; made < due; ++made) {
      chunk.push_back(static_cast<int16_t>(std::lround(10000 * std::sin(phase))));
      phase += 2 * M_PI * 440 / (Rate * Speed);
    }
    const double t = k * 0.02;
    if (StallAt >= 0 && t > StallAt && t <= StallAt + StallSeconds) continue;
    const int64_t jump = StallAt >= 0 && t > StallAt ? static_cast<int64_t>(ClockJump * 1e7) : 0;
    const int64_t now = start + k * 200000 + jump + (JitterMs ? (std::rand() % (JitterMs * 10000)) : 0);
    r.in += static_cast<int64_t>(chunk.size());
    r.delivered.insert(r.delivered.end(), chunk.begin(), chunk.end());
    slave.Process(chunk.data(), static_cast<int32_t>(chunk.size()), now, r.samples);
  }
  r.out = static_cast<int64_t>(r.samples.size());
  r.expected = static_cast<int64_t>(Seconds) * Rate;
  for (size_t i = 1; i < r.samples.size(); ++i) r.maxStep = std::max(r.maxStep, std::abs(r.samples[i] - r.samples[i - 1]));
  return r;
}

}  // namespace

TEST(ClockSlave, ADriftingDeviceIsHeldInStepWithinTheTolerance) {
  // 1 % fast and 1 % slow over 20 s: 0.2 s of drift left alone.
  for (double speed : {1.01, 0.99}) {
    SCOPED_TRACE(speed);
    const SlaveRun r = RunDevice(8000, speed, 20, 20, 3);
    EXPECT_GT(std::llabs(r.in - r.expected), 1500);
    // Slaved: within the tolerance (160 samples) and a chunk of delivery.
    EXPECT_LE(std::llabs(r.out - r.expected), 160 + 200) << r.in << " in, " << r.out << " out";
    // Still a smooth tone (a 440 Hz sine at 8 kHz moves at most 3455 a sample).
    EXPECT_LE(r.maxStep, 3600);
  }
  // On time, late by up to 5 ms each time (less than the tolerance): every
  // sample passes unchanged.
  const SlaveRun exact = RunDevice(8000, 1.0, 20, 10, 5);
  EXPECT_EQ(exact.out, exact.in);
  const SlaveRun reference = RunDevice(8000, 1.0, 1000, 10, 0);
  EXPECT_EQ(exact.samples, reference.samples);
  // Tolerances outside 1..1000 ms slave nothing.
  EXPECT_FALSE(plat::TMediaClockSlave(8000, 1, 0).IsOpen());
  EXPECT_FALSE(plat::TMediaClockSlave(8000, 1, 1001).IsOpen());
}

// A device that stalls and loses a second of sound: the gap is filled with
// silence at once, and the sound after it goes on at its own speed (no
// correction stretched over twenty times the gap, which would be heard).
TEST(ClockSlave, AStallIsFilledWithSilenceAndTheSoundGoesOnUnchanged) {
  for (int32_t tolerance : {20, 200}) {
    SCOPED_TRACE(tolerance);
    const SlaveRun r = RunDevice(8000, 1.0, tolerance, 5, 3, 2.0, 1.0);
    EXPECT_EQ(r.in, 4 * 8000);
    // In step with the clock at the end, within the tolerance and a chunk.
    EXPECT_LE(std::llabs(r.out - r.expected), tolerance * 8 + 160) << r.out << " out";
    // The tone after the stall is the device's, sample for sample.
    ASSERT_GE(r.samples.size(), 16000u);
    EXPECT_TRUE(std::equal(r.samples.end() - 16000, r.samples.end(), r.delivered.end() - 16000));
    // The second the device lost is silent.
    const auto zeros = std::count(r.samples.begin() + 16000, r.samples.begin() + 24000, int16_t{0});
    EXPECT_GE(zeros, 7800);
  }
}

// A clock that jumps far ahead (more frames than an int holds, times
// twenty) or back: the slave resynchronises within bounds: at most a few
// seconds of silence, no sound dropped, the tone unchanged.
TEST(ClockSlave, AClockJumpIsResynchronisedWithinBounds) {
  for (double jump : {1e6, -1e3}) {
    SCOPED_TRACE(jump);
    const SlaveRun r = RunDevice(8000, 1.0, 20, 4, 0, 2.0, 0, jump);
    EXPECT_EQ(r.in, 4 * 8000);
    EXPECT_GE(r.out, r.in);
    EXPECT_LE(r.out, r.in + 5 * 8000 + 160);
    ASSERT_GE(r.samples.size(), 16000u);
    EXPECT_TRUE(std::equal(r.samples.end() - 16000, r.samples.end(), r.delivered.end() - 16000));
  }
}

TEST(ClockSlave, TheComponentSlavesItsAudioInputWhenAToleranceIsSet) {
  TIEDirectShow ds;
  const int32_t tone = ds.AudioInputs()->IndexOf("Test Tone");
  ASSERT_GE(tone, 0);
  ds.SetAudioInput(tone);
  const std::string file = ::testing::TempDir() + "clockslave_graph.txt";
  struct Case {
    TIEReferenceClock clock;
    int32_t tolerance;
    bool slaved;
  } cases[] = {{rcDefault, -1, false}, {rcDefault, 50, true}, {rcSystemClock, 1000, true},
               {rcAudioInput, 50, false}, {rcNone, 50, false}, {rcDefault, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clock) + " " + std::to_string(c.tolerance));
    ds.SetReferenceClock(c.clock);
    ds.SetClockErrorTolerance(c.tolerance);
    ds.Connect();
    ds.SaveGraph(file);
    const std::string text = testsupport::ReadAll(file);
    EXPECT_EQ(text.find("ClockSlave=" + std::to_string(c.tolerance)) != std::string::npos, c.slaved) << text;
    ds.Disconnect();
  }
  std::remove(file.c_str());
  // A recording with the slaved sound: the sound reaches the file.
  if (!testsupport::HasVideoTools()) GTEST_SKIP() << "ffprobe missing (tools/setup.sh installs it)";
  const std::string avi = ::testing::TempDir() + "clockslave.avi";
  ds.SetVideoInput(ds.VideoInputs()->IndexOf("Test Pattern"), 0, 64, 48);
  ds.SetReferenceClock(rcDefault);
  ds.SetClockErrorTolerance(20);
  ds.SetFileOutput(avi);
  ds.Connect();
  ds.Run();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ds.Stop();
  ds.Disconnect();
  const std::string probe = testsupport::Capture(
      "ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=codec_type,nb_read_packets -of "
      "default=nw=1 '" + avi + "'");
  EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
  EXPECT_EQ(probe.find("nb_read_packets=0"), std::string::npos) << probe;
  std::remove(avi.c_str());
}
