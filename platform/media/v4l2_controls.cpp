// V4L2 device control beyond formats and inputs: the tuner's frequency and
// the device's controls (VIDIOC_QUERYCTRL, VIDIOC_QUERYMENU).
#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/capture.h"

namespace plat {

namespace {

// Controls read from one device at most, and menu entries of one control.
constexpr uint32_t kMaxControls = 256;
constexpr int64_t kMaxMenuItems = 256;

std::string Text(const uint8_t* s, size_t n) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(s, 0, n));
  return std::string(reinterpret_cast<const char*>(s), end ? static_cast<size_t>(end - s) : n);
}

// The size of a tuner's frequency unit in Hz: 1 Hz for tuners with the
// 1-Hz flag (whatever else they carry), 62.5 Hz for fine tuners, else
// 62.5 kHz.
double FrequencyUnit(const v4l2_tuner& T) {
  if (T.capability & V4L2_TUNER_CAP_1HZ) return 1.0;
  return (T.capability & V4L2_TUNER_CAP_LOW) ? 62.5 : 62500.0;
}

}  // namespace

bool TV4L2Device::TunerFrequency(int64_t& Hz) const {
  v4l2_tuner t{};
  if (!CurrentTuner(t)) return false;
  v4l2_frequency f{};
  f.tuner = t.index;
  if (Ioctl(VIDIOC_G_FREQUENCY, &f) < 0) return false;
  Hz = std::llround(f.frequency * FrequencyUnit(t));
  return true;
}

bool TV4L2Device::SetTunerFrequency(int64_t Hz) {
  v4l2_tuner t{};
  if (Hz <= 0 || !CurrentTuner(t)) return false;
  const double units = std::round(static_cast<double>(Hz) / FrequencyUnit(t));
  if (units < t.rangelow || units > t.rangehigh) return false;
  v4l2_frequency f{};
  f.tuner = t.index;
  f.type = static_cast<v4l2_tuner_type>(t.type);
  f.frequency = static_cast<uint32_t>(units);
  return Ioctl(VIDIOC_S_FREQUENCY, &f) >= 0;
}

std::vector<TV4L2Control> TV4L2Device::Controls() const {
  std::vector<TV4L2Control> list;
  // Adds a control the device describes, unless it is not one to show.
  auto add = [&](const v4l2_queryctrl& q) {
    if (q.flags & V4L2_CTRL_FLAG_DISABLED) return;
    TV4L2Control c;
    switch (q.type) {
      case V4L2_CTRL_TYPE_INTEGER: c.Kind = TV4L2Control::Integer; break;
      case V4L2_CTRL_TYPE_BOOLEAN: c.Kind = TV4L2Control::Boolean; break;
      case V4L2_CTRL_TYPE_MENU:
      case V4L2_CTRL_TYPE_INTEGER_MENU: c.Kind = TV4L2Control::Menu; break;
      case V4L2_CTRL_TYPE_BUTTON: c.Kind = TV4L2Control::Button; break;
      default: return;  // classes, 64-bit, strings and compound controls
    }
    c.Id = q.id;
    c.Name = Text(q.name, sizeof q.name);
    c.Minimum = q.minimum;
    c.Maximum = std::max(q.maximum, q.minimum);
    c.Step = q.step > 0 ? q.step : 1;
    c.Default = q.default_value;
    c.ReadOnly = (q.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
    if (c.Kind == TV4L2Control::Menu) {
      for (int64_t i = c.Minimum; i <= c.Maximum && i - c.Minimum < kMaxMenuItems; ++i) {
        v4l2_querymenu m{};
        m.id = q.id;
        m.index = static_cast<uint32_t>(i);
        if (Ioctl(VIDIOC_QUERYMENU, &m) < 0) continue;  // a value the device leaves out
        c.Items.emplace_back(static_cast<int32_t>(i), q.type == V4L2_CTRL_TYPE_MENU
                                                          ? Text(m.name, sizeof m.name)
                                                          : std::to_string(static_cast<long long>(m.value)));
      }
    }
    if (c.Kind != TV4L2Control::Button && !(q.flags & V4L2_CTRL_FLAG_WRITE_ONLY)) {
      v4l2_control v{};
      v.id = q.id;
      c.Value = Ioctl(VIDIOC_G_CTRL, &v) >= 0 ? v.value : c.Default;
    }
    list.push_back(std::move(c));
  };
  v4l2_queryctrl q{};
  q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  if (Ioctl(VIDIOC_QUERYCTRL, &q) >= 0) {
    for (uint32_t n = 0; n < kMaxControls; ++n) {
      add(q);
      const uint32_t last = q.id;
      q = v4l2_queryctrl{};
      q.id = last | V4L2_CTRL_FLAG_NEXT_CTRL;
      if (Ioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.id & ~V4L2_CTRL_FLAG_NEXT_CTRL) <= last) break;
    }
    return list;
  }
  // Drivers without enumeration: the user controls one by one, then the
  // driver's private ones until the first it lacks.
  for (uint32_t id = V4L2_CID_BASE; id < V4L2_CID_LASTP1; ++id) {
    q = v4l2_queryctrl{};
    q.id = id;
    if (Ioctl(VIDIOC_QUERYCTRL, &q) >= 0) add(q);
  }
  for (uint32_t id = V4L2_CID_PRIVATE_BASE; id < V4L2_CID_PRIVATE_BASE + kMaxControls; ++id) {
    q = v4l2_queryctrl{};
    q.id = id;
    if (Ioctl(VIDIOC_QUERYCTRL, &q) < 0) break;
    add(q);
  }
  return list;
}

bool TV4L2Device::SetControl(uint32_t Id, int32_t Value) {
  v4l2_control v{};
  v.id = Id;
  v.value = Value;
  return Ioctl(VIDIOC_S_CTRL, &v) >= 0;
}

}  // namespace plat
