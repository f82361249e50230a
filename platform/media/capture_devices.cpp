// The capture devices and encoders of the system, and V4L2 device control
// behind a replaceable table of kernel calls.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/syscalls.h"
#include "platform/media/audio_p.h"
#include "platform/media/capture.h"
#include "platform/media/ffmpeg_p.h"

namespace plat {

namespace {

// Enumerations of a device stop here, whatever the driver answers.
constexpr uint32_t kMaxEnum = 256;

// A signal can interrupt the call before it is done, so it is repeated for as long as errno is
// EINTR. Other failures go back to the caller as a negative result with errno intact.
int SysIoctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

std::vector<std::string> SysList() {
  std::vector<std::string> list;
  // The name must begin with "video", so other entries of /dev are passed over. A matching name is
  // no proof of a capture device; MediaVideoInputDevices opens each one and asks.
  for (const std::string& name : ListFolderNames("/dev", "*", faAnyFile))
    if (name.rfind("video", 0) == 0) list.push_back("/dev/" + name);
  // video2 before video10
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    // Shorter paths come first and equal lengths compare as text: "/dev/video2" has 11 characters
    // and "/dev/video10" has 12, so 2 precedes 10, where plain text order would reverse them.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return list;
}

TV4L2Api SystemApi() {
  TV4L2Api a;
  a.Open = [](const char* p, int f) { return plat::sys::Open(p, f); };
  a.Close = plat::sys::Close;
  a.Ioctl = SysIoctl;
  a.List = SysList;
  return a;
}

std::mutex& ApiLock() {
  static std::mutex m;
  return m;
}
// The table is built at first use and must be touched only with ApiLock held. Api and SetV4L2Api
// both do so.
TV4L2Api& CurrentApi() {
  static TV4L2Api api = SystemApi();
  return api;
}
// Returns a copy, so the lock is released before the kernel call is made and a slow driver does
// not hold up other threads.
TV4L2Api Api() {
  std::lock_guard<std::mutex> g(ApiLock());
  return CurrentApi();
}

// The first character sits in the lowest byte: 0x56595559 gives 59, 55, 59, 56, which is "YUYV".
std::string FourCCText(uint32_t v) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// The inverse of FourCCText. Text beyond four characters is cut and shorter text is filled with
// spaces, so "Y16" is encoded as "Y16 ". The step through uint8_t keeps a character above 127 from
// being sign-extended over the other bytes.
uint32_t FourCCValue(const std::string& s) {
  std::string c = s.substr(0, 4);
  c.resize(4, ' ');
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

// Reads a fixed-size driver field: up to the first zero byte, or all n bytes when there is none,
// so it never runs past the field.
std::string CString(const uint8_t* s, size_t n) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(s, 0, n));
  return std::string(reinterpret_cast<const char*>(s), end ? static_cast<size_t>(end - s) : n);
}

}  // namespace

bool MediaPulseRunning() {
  // The variable counts as a running server even when it is empty, and the server it names is not
  // contacted. Without it, the answer depends on the socket in the user's runtime folder.
  if (std::getenv("PULSE_SERVER") != nullptr) return true;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  return rt != nullptr && *rt != '\0' && plat::QueryPathExists(std::string(rt) + "/pulse/native");
}

TV4L2Api SetV4L2Api(const TV4L2Api& NewApi) {
  std::lock_guard<std::mutex> g(ApiLock());
  TV4L2Api old = CurrentApi();
  // Ioctl alone decides whether the table is taken or the system's restored. A table that has it
  // is taken whole, so it must also bring Open and Close, which are called without a check; List
  // may be null.
  CurrentApi() = NewApi.Ioctl ? NewApi : SystemApi();
  return old;
}

// --- V4L2 device ---------------------------------------------------------------

TV4L2Device::TV4L2Device(const std::string& Path) {
  const TV4L2Api a = Api();
  // Opening without blocking keeps a busy device from holding the caller, and close-on-exec keeps
  // the descriptor out of child processes. On failure the negative result stays in fFd, which
  // IsOpen and Ioctl test.
  fFd = a.Open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

TV4L2Device::~TV4L2Device() {
  // Close and Ioctl use the table installed at the time of the call, not the one that opened the
  // descriptor. Exchange tables only while no device is open.
  if (fFd >= 0) Api().Close(fFd);
}

int TV4L2Device::Ioctl(unsigned long Request, void* Arg) const {
  if (fFd < 0) return -1;
  return Api().Ioctl(fFd, Request, Arg);
}

std::string TV4L2Device::Card() const {
  v4l2_capability cap{};
  if (Ioctl(VIDIOC_QUERYCAP, &cap) < 0) return {};
  return CString(cap.card, sizeof cap.card);
}

bool TV4L2Device::CapturesVideo() const {
  v4l2_capability cap{};
  if (Ioctl(VIDIOC_QUERYCAP, &cap) < 0) return false;
  // One piece of hardware can have several nodes. The capabilities field covers them all, while
  // device_caps describes just the opened node, so it is preferred whenever the driver fills it
  // in.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::vector<TMediaVideoCaps> TV4L2Device::Formats() const {
  std::vector<TMediaVideoCaps> list;
  // The standards belong to the current input, not to a format, so they are asked for once and
  // copied into each entry.
  const uint64_t stds = SupportedStandards();
  // The shortest frame interval of one size, in 100-ns units.
  auto interval = [&](uint32_t fourcc, uint32_t w, uint32_t h) -> int64_t {
    // Zero stands for unknown and is what the caller gets when the driver lists no usable
    // interval.
    int64_t best = 0;
    for (uint32_t i = 0; i < kMaxEnum; ++i) {
      v4l2_frmivalenum iv{};
      iv.index = i;
      iv.pixel_format = fourcc;
      iv.width = w;
      iv.height = h;
      if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) break;
      // For a range, the minimum is already the shortest interval, so one answer is enough and the
      // loop ends below.
      const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
      if (f.denominator == 0) break;
      // The multiplication is done in 64 bits and before the division: 1/30 s becomes 10000000 /
      // 30 = 333333 units.
      const int64_t t = static_cast<int64_t>(f.numerator) * 10000000 / f.denominator;
      if (t > 0 && (best == 0 || t < best)) best = t;
      if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best;
  };
  for (uint32_t i = 0; i < kMaxEnum; ++i) {
    v4l2_fmtdesc fd{};
    fd.index = i;
    fd.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(VIDIOC_ENUM_FMT, &fd) < 0) break;
    for (uint32_t k = 0; k < kMaxEnum; ++k) {
      v4l2_frmsizeenum fs{};
      fs.index = k;
      fs.pixel_format = fd.pixelformat;
      // The driver's refusal of an index ends the list of sizes. A format refused at index 0
      // therefore adds no entry.
      if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &fs) < 0) break;
      TMediaVideoCaps c;
      c.FourCC = FourCCText(fd.pixelformat);
      c.Standards = stds;
      if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        // Sizes are cut to 65535, so a wild driver value cannot turn negative in the signed
        // fields.
        c.MinWidth = c.MaxWidth = static_cast<int32_t>(std::min<uint32_t>(fs.discrete.width, 65535));
        c.MinHeight = c.MaxHeight = static_cast<int32_t>(std::min<uint32_t>(fs.discrete.height, 65535));
      } else {
        c.MinWidth = static_cast<int32_t>(std::min<uint32_t>(fs.stepwise.min_width, 65535));
        c.MinHeight = static_cast<int32_t>(std::min<uint32_t>(fs.stepwise.min_height, 65535));
        c.MaxWidth = static_cast<int32_t>(std::min<uint32_t>(fs.stepwise.max_width, 65535));
        c.MaxHeight = static_cast<int32_t>(std::min<uint32_t>(fs.stepwise.max_height, 65535));
        // A step of 0 is raised to 1, the same value discrete sizes keep by default.
        c.StepX = static_cast<int32_t>(std::clamp<uint32_t>(fs.stepwise.step_width, 1, 65535));
        c.StepY = static_cast<int32_t>(std::clamp<uint32_t>(fs.stepwise.step_height, 1, 65535));
      }
      // The interval is asked for at the smallest size of the entry; larger sizes in a range may
      // be slower.
      c.AvgTimePerFrame =
          interval(fd.pixelformat, static_cast<uint32_t>(c.MinWidth), static_cast<uint32_t>(c.MinHeight));
      list.push_back(c);
      if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    }
  }
  return list;
}

bool TV4L2Device::CurrentFormat(std::string& FourCC, int32_t& Width, int32_t& Height) const {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(VIDIOC_G_FMT, &f) < 0) return false;
  FourCC = FourCCText(f.fmt.pix.pixelformat);
  Width = static_cast<int32_t>(std::min<uint32_t>(f.fmt.pix.width, 65535));
  Height = static_cast<int32_t>(std::min<uint32_t>(f.fmt.pix.height, 65535));
  return true;
}

bool TV4L2Device::SetFormat(const std::string& FourCC, int32_t Width, int32_t Height) {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Starting from the current format keeps the fields the caller does not set, including the size
  // or pixel format left out of the request.
  if (Ioctl(VIDIOC_G_FMT, &f) < 0) return false;
  // Width and height are taken only as a pair; if either is 0 or less, the current size stays.
  if (Width > 0 && Height > 0) {
    f.fmt.pix.width = static_cast<uint32_t>(Width);
    f.fmt.pix.height = static_cast<uint32_t>(Height);
  }
  if (!FourCC.empty()) f.fmt.pix.pixelformat = FourCCValue(FourCC);
  // The old line and image sizes belong to the old format. Zero lets the driver work them out
  // anew.
  f.fmt.pix.bytesperline = 0;
  f.fmt.pix.sizeimage = 0;
  // Success means the driver took the request, perhaps with a nearby size or another pixel format.
  // CurrentFormat tells what was really set.
  return Ioctl(VIDIOC_S_FMT, &f) >= 0;
}

std::vector<std::string> TV4L2Device::Inputs() const {
  std::vector<std::string> list;
  for (uint32_t i = 0; i < kMaxEnum; ++i) {
    v4l2_input in{};
    in.index = i;
    if (Ioctl(VIDIOC_ENUMINPUT, &in) < 0) break;
    list.push_back(CString(in.name, sizeof in.name));
  }
  return list;
}

int32_t TV4L2Device::Input() const {
  int v = 0;
  // A failed query also gives 0, so the result cannot be told apart from the first input.
  if (Ioctl(VIDIOC_G_INPUT, &v) < 0) return 0;
  return v;
}

bool TV4L2Device::SetInput(int32_t Index) {
  int v = Index;
  return Index >= 0 && Ioctl(VIDIOC_S_INPUT, &v) >= 0;
}

uint64_t TV4L2Device::SupportedStandards() const {
  v4l2_input in{};
  int cur = 0;
  // A device that cannot name its current input is treated as being on input 0. HasTuner and
  // CurrentTuner do the same.
  if (Ioctl(VIDIOC_G_INPUT, &cur) < 0) cur = 0;
  in.index = static_cast<uint32_t>(std::max(cur, 0));
  if (Ioctl(VIDIOC_ENUMINPUT, &in) < 0) return 0;
  return in.std;
}

bool TV4L2Device::SetStandard(uint64_t Std) {
  v4l2_std_id id = Std;
  return Ioctl(VIDIOC_S_STD, &id) >= 0;
}

bool TV4L2Device::HasTuner() const {
  int cur = 0;
  if (Ioctl(VIDIOC_G_INPUT, &cur) < 0) cur = 0;
  v4l2_input in{};
  in.index = static_cast<uint32_t>(std::max(cur, 0));
  return Ioctl(VIDIOC_ENUMINPUT, &in) >= 0 && in.type == V4L2_INPUT_TYPE_TUNER;
}

bool TV4L2Device::CurrentTuner(v4l2_tuner& Tuner) const {
  int cur = 0;
  if (Ioctl(VIDIOC_G_INPUT, &cur) < 0) cur = 0;
  v4l2_input in{};
  in.index = static_cast<uint32_t>(std::max(cur, 0));
  if (Ioctl(VIDIOC_ENUMINPUT, &in) < 0 || in.type != V4L2_INPUT_TYPE_TUNER) return false;
  Tuner = v4l2_tuner{};
  // Tuners are numbered apart from inputs: input 1 may be fed by tuner 0. The index must come from
  // the input's description, and the structure is cleared first because the driver reads it.
  Tuner.index = in.tuner;
  return Ioctl(VIDIOC_G_TUNER, &Tuner) >= 0;
}

bool TV4L2Device::TunerSignal() const {
  v4l2_tuner t{};
  // The driver reports a signal strength; anything above 0 counts as reception.
  return CurrentTuner(t) && t.signal > 0;
}

// --- Device lists --------------------------------------------------------------

// Without FFmpeg's devices nothing can be captured: the lists are empty.
std::vector<TMediaDevice> MediaVideoInputDevices() {
  std::vector<TMediaDevice> list;
  std::string why;
  if (!AvDevicesAvailable(why)) return list;
  const TV4L2Api a = Api();
  for (const std::string& path : a.List ? a.List() : std::vector<std::string>{}) {
    // Each device is open only for its own pass through the loop and is closed before the next one
    // is tried.
    TV4L2Device d(path);
    if (!d.IsOpen() || !d.CapturesVideo()) continue;
    list.push_back({d.Card(), TMediaDeviceKind::V4L2, path});
  }
  list.push_back({"Test Pattern", TMediaDeviceKind::TestSource, "testsrc"});
  return list;
}

std::vector<TMediaDevice> MediaAudioInputDevices() {
  std::vector<TMediaDevice> list;
  std::string why;
  if (!AvDevicesAvailable(why)) return list;
  // ALSA: the capture devices the kernel lists ("CC-DD: id : name : ...").
  std::string text;
  // If the list cannot be read the text stays empty and no ALSA device is added; the other sources
  // still are.
  ReadSmallFile("/proc/asound/pcm", text);
  std::istringstream pcm(text);
  std::string line;
  while (std::getline(pcm, line)) {
    if (line.find("capture") == std::string::npos) continue;
    int card = 0, dev = 0;
    // Leading zeros are dropped here: "01-02: id : Line In : capture 1" gives card 1 and device 2,
    // hence the path "hw:1,2" and the name "Line In".
    if (std::sscanf(line.c_str(), "%d-%d", &card, &dev) != 2) continue;
    std::string name;
    std::stringstream parts(line);
    std::string part;
    for (int i = 0; std::getline(parts, part, ':') && i < 3; ++i)
      if (i == 2) name = part;
    // A name of spaces alone is erased whole by this line, and the next one then erases from 0 of
    // an empty string. The entry falls back to a name made of the card and device numbers.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    list.push_back({name.empty() ? "ALSA " + std::to_string(card) + "," + std::to_string(dev) : name,
                    TMediaDeviceKind::ALSA, "hw:" + std::to_string(card) + "," + std::to_string(dev)});
  }
  // PulseAudio: its sources, when a server runs.
  if (MediaPulseRunning()) {
    list.push_back({"PulseAudio Default Source", TMediaDeviceKind::Pulse, "default"});
  }
  list.push_back({"Test Tone", TMediaDeviceKind::TestSource, "sine"});
  return list;
}

std::vector<TMediaCodecChoice> MediaVideoCompressors() {
  std::vector<TMediaCodecChoice> list = MediaAviEncoders();
  list.erase(std::remove_if(list.begin(), list.end(), [](const TMediaCodecChoice& c) { return c.FourCC == "DIB "; }),
             list.end());
  return list;
}

std::vector<TMediaCodecChoice> MediaAudioCompressors() {
  std::vector<TMediaCodecChoice> list;
  std::string why;
  if (!AvAvailable(why)) return list;
  // The lookup expects a list of tag tables ended by a null pointer.
  const AVCodecTag* tables[] = {Av().avformat_get_riff_audio_tags(), nullptr};
  void* it = nullptr;
  while (const AVCodec* c = Av().av_codec_iterate(&it)) {
    if (!Av().av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_AUDIO) continue;
    // Several encoders can exist for one codec. Only the one FFmpeg picks by default is kept, so a
    // codec appears once.
    if (Av().avcodec_find_encoder(c->id) != c) continue;
    if (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE)) continue;
    // A tag of 0 means the RIFF table has no number for the codec, so an AVI file could not name
    // it.
    if (Av().av_codec_get_tag(tables, c->id) == 0) continue;
    // The captured samples are 16-bit interleaved; only encoders taking them.
    bool s16 = false;
    // An encoder that declares no sample formats leaves s16 false and is passed over.
    for (const AVSampleFormat* f = c->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) s16 |= *f == AV_SAMPLE_FMT_S16;
    if (!s16) continue;
    list.push_back({c->long_name ? c->long_name : c->name, c->name});
  }
  std::sort(list.begin(), list.end(),
            [](const TMediaCodecChoice& a, const TMediaCodecChoice& b) { return a.Name < b.Name; });
  return list;
}

}  // namespace plat
