// TIEDirectShow: the video subtype table, the analog standards, the capture
// formats of the video input and how one is chosen or changed, the inputs of
// a capture card, the tuner, the compressor's quality and property pages.
#include <algorithm>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/tvchannels.h"
#include "imaging/acquisition/videopropertypage.h"

namespace ie {

namespace {

constexpr TIEVideoSubtype Code(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

std::string CodeText(TIEVideoSubtype v) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

const std::array<TIEVideoSubtypeEntry, 36> kSubtypes = {{
    {Code("CLPL"), "CLPL", 12},     {Code("YUYV"), "YUYV", 16},     {Code("IYUV"), "IYUV", 12},
    {Code("YVU9"), "YVU9", 9},      {Code("Y411"), "Y411", 12},     {Code("Y41P"), "Y41P", 12},
    {Code("YUY2"), "YUY2", 16},     {Code("YVYU"), "YVYU", 16},     {Code("UYVY"), "UYVY", 16},
    {Code("Y211"), "Y211", 8},      {Code("YV12"), "YV12", 12},     {Code("CLJR"), "CLJR", 8},
    {Code("IF09"), "IF09", 9},      {Code("CPLA"), "CPLA", 0},      {Code("MJPG"), "MJPG", 0},
    {Code("TVMJ"), "TVMJ", 0},      {Code("WAKE"), "WAKE", 0},      {Code("CFCC"), "CFCC", 0},
    {Code("IJPG"), "IJPG", 0},      {Code("Plum"), "Plum", 0},      {Code("DVCS"), "DVCS", 0},
    {Code("DVSD"), "DVSD", 0},      {Code("MDVF"), "MDVF", 0},      {Code("PAL1"), "RGB1", 1},
    {Code("PAL4"), "RGB4", 4},      {Code("PAL8"), "RGB8", 8},      {Code("RGBP"), "RGB565", 16},
    {Code("RGBO"), "RGB555", 16},   {Code("BGR3"), "RGB24", 24},    {Code("BGR4"), "RGB32", 32},
    {Code("AR15"), "ARGB1555", 16}, {Code("AR12"), "ARGB4444", 16}, {Code("AR24"), "ARGB32", 32},
    {Code("AYUV"), "AYUV", 16},     {Code("AI44"), "AI44", 0},      {Code("IA44"), "IA44", 0},
}};

struct TStandardEntry {
  const char* Name;
  uint32_t Flag;
  uint64_t V4L2;  // the V4L2 standard bits of the same standard
};
const std::array<TStandardEntry, 20> kStandards = {{
    {"None", 0, 0},
    {"NTSC_M", 0x1, 0x1000},
    {"NTSC_M_J", 0x2, 0x2000},
    {"NTSC_433", 0x4, 0x4000},
    {"PAL_B", 0x10, 0x1 | 0x2},
    {"PAL_D", 0x20, 0x20 | 0x40},
    {"PAL_H", 0x80, 0x8},
    {"PAL_I", 0x100, 0x10},
    {"PAL_M", 0x200, 0x100},
    {"PAL_N", 0x400, 0x200},
    {"PAL_60", 0x800, 0x800},
    {"SECAM_B", 0x1000, 0x10000},
    {"SECAM_D", 0x2000, 0x20000},
    {"SECAM_G", 0x4000, 0x40000},
    {"SECAM_H", 0x8000, 0x80000},
    {"SECAM_K", 0x10000, 0x100000},
    {"SECAM_K1", 0x20000, 0x200000},
    {"SECAM_L", 0x40000, 0x400000},
    {"SECAM_L1", 0x80000, 0x800000},
    {"PAL_N_COMBO", 0x100000, 0x400},
}};

// The formats of the test source, those of a common camera: RGB24, the
// packed YUY2 and UYVY and the planar IYUV, each at the usual sizes from
// 160 x 120 to 1280 x 720, 25 frames a second.
std::vector<TMediaVideoCaps> TestSourceCaps() {
  std::vector<TMediaVideoCaps> list;
  for (const char* code : {"BGR3", "YUYV", "UYVY", "YU12"})
    for (auto [w, h] : {std::pair{160, 120}, std::pair{176, 144}, std::pair{320, 240}, std::pair{352, 288},
                        std::pair{640, 480}, std::pair{800, 600}, std::pair{1280, 720}}) {
      TMediaVideoCaps c;
      c.FourCC = code;
      c.MinWidth = c.MaxWidth = w;
      c.MinHeight = c.MaxHeight = h;
      c.AvgTimePerFrame = 400000;
      list.push_back(c);
    }
  return list;
}

}  // namespace

// --- Tables ---------------------------------------------------------------------

const std::array<TIEVideoSubtypeEntry, 36>& IEVideoSubtypes() { return kSubtypes; }

std::string IEVideoSubtypeName(TIEVideoSubtype Subtype) {
  for (const auto& e : kSubtypes)
    if (e.Subtype == Subtype) return e.Name;
  return {};
}

int32_t IEVideoSubtypeBits(TIEVideoSubtype Subtype) {
  for (const auto& e : kSubtypes)
    if (e.Subtype == Subtype) return e.Bits;
  return 0;
}

TIEVideoSubtype IEVideoSubtypeFromName(const std::string& Name) {
  for (const auto& e : kSubtypes)
    if (Name == e.Name) return e.Subtype;
  return kSubtypes[0].Subtype;
}

TIEVideoSubtype IESubtypeOfV4L2(const std::string& FourCC) {
  if (FourCC == "YUYV") return Code("YUY2");
  if (FourCC == "YU12") return Code("IYUV");
  std::string c = FourCC.substr(0, 4);
  c.resize(4, ' ');
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

std::string IEV4L2OfSubtype(TIEVideoSubtype Subtype) {
  if (Subtype == Code("YUY2")) return "YUYV";
  if (Subtype == Code("IYUV")) return "YU12";
  return CodeText(Subtype);
}

std::string IETVStandardName(TIETVStandard Value) { return Value < kStandards.size() ? kStandards[Value].Name : ""; }
uint32_t IETVStandardFlag(TIETVStandard Value) { return Value < kStandards.size() ? kStandards[Value].Flag : 0; }
uint64_t IETVStandardV4L2(TIETVStandard Value) { return Value < kStandards.size() ? kStandards[Value].V4L2 : 0; }

TIETVStandards IETVStandardsOfFlags(uint32_t Flags) {
  TIETVStandards r;
  for (size_t i = 0; i < kStandards.size(); ++i)
    if ((kStandards[i].Flag & Flags) != 0) r.Include(static_cast<TIETVStandard>(i));
  return r;
}

std::string IETVStandardNames(uint32_t Flags) {
  std::string s;
  for (const auto& e : kStandards)
    if ((e.Flag & Flags) != 0) s += std::string(e.Name) + " ";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

uint32_t IETVFlagsOfV4L2(uint64_t Std) {
  uint32_t f = 0;
  for (const auto& e : kStandards)
    if ((e.V4L2 & Std) != 0) f |= e.Flag;
  return f;
}

// --- Capabilities of the video input ----------------------------------------------

std::unique_ptr<TV4L2Device> TIEDirectShow::OpenV4L2() const {
  if (!fCurVideoInput.Set || fCurVideoInput.Device.Kind != TMediaDeviceKind::V4L2) return nullptr;
  auto d = std::make_unique<TV4L2Device>(fCurVideoInput.Device.Path);
  return d->IsOpen() ? std::move(d) : nullptr;
}

bool TIEDirectShow::HasStreamConfig() const {
  return fCurVideoInput.Set && (fCurVideoInput.Device.Kind == TMediaDeviceKind::TestSource || OpenV4L2());
}

std::vector<TIEVideoCapability> TIEDirectShow::VideoInputCapabilities() const {
  std::vector<TIEVideoCapability> list;
  if (!fCurVideoInput.Set) return list;
  std::vector<TMediaVideoCaps> caps;
  if (fCurVideoInput.Device.Kind == TMediaDeviceKind::TestSource) {
    caps = TestSourceCaps();
  } else if (auto d = OpenV4L2()) {
    caps = d->Formats();
  }
  for (const TMediaVideoCaps& c : caps) {
    TIEVideoCapability v;
    v.Subtype = IESubtypeOfV4L2(c.FourCC);
    v.MinWidth = c.MinWidth;
    v.MinHeight = c.MinHeight;
    v.MaxWidth = c.MaxWidth;
    v.MaxHeight = c.MaxHeight;
    v.GranularityX = c.StepX;
    v.GranularityY = c.StepY;
    v.Width = c.MinWidth;
    v.Height = c.MinHeight;
    v.AvgTimePerFrame = c.AvgTimePerFrame;
    v.VideoStandard = IETVFlagsOfV4L2(c.Standards);
    // Bits a second of the frames at their fastest rate; a compressed
    // format (no fixed depth) counts as 8 bits per pixel.
    if (c.AvgTimePerFrame > 0) {
      const int32_t bits = IEVideoSubtypeBits(v.Subtype) > 0 ? IEVideoSubtypeBits(v.Subtype) : 8;
      const int64_t rate = static_cast<int64_t>(v.Width) * v.Height * bits * 10000000 / c.AvgTimePerFrame;
      v.BitRate = static_cast<int32_t>(std::min<int64_t>(rate, INT32_MAX));
    }
    list.push_back(v);
  }
  return list;
}

void TIEDirectShow::ChooseCaptureFormat(int32_t width, int32_t height, const std::string& format) {
  if (width == 0 || height == 0) return;
  const std::vector<TIEVideoCapability> caps = VideoInputCapabilities();
  const TIEVideoCapability* best = nullptr;
  for (const TIEVideoCapability& c : caps) {
    if (c.MinWidth != width || c.MinHeight != height || c.Width != width || c.Height != height) continue;
    if (!format.empty() && c.Subtype != IEVideoSubtypeFromName(format)) continue;
    if (c.BitRate > 0 && (best == nullptr || c.BitRate > best->BitRate)) best = &c;
  }
  if (best == nullptr) return;
  fCaptureWidth = best->Width;
  fCaptureHeight = best->Height;
  fCaptureSubtype = best->Subtype;
  if (auto d = OpenV4L2()) d->SetFormat(IEV4L2OfSubtype(best->Subtype), best->Width, best->Height);
}

void TIEDirectShow::ReadFormats() {
  fVideoFormats.clear();
  if (!HasStreamConfig()) return;
  for (const TIEVideoCapability& c : VideoInputCapabilities()) {
    auto f = std::make_unique<TIEVideoFormat>();
    f->Format = IEVideoSubtypeName(c.Subtype);
    f->BitRate = c.BitRate;
    f->VideoStandard = IETVStandardNames(c.VideoStandard);
    f->MinWidth = c.MinWidth;
    f->MinHeight = c.MinHeight;
    f->MaxWidth = c.MaxWidth;
    f->MaxHeight = c.MaxHeight;
    f->GranularityX = c.GranularityX;
    f->GranularityY = c.GranularityY;
    fVideoFormats.push_back(std::move(f));
  }
}

TIEVideoFormat* TIEDirectShow::GetVideoFormats(int32_t i) const {
  if (i < 0 || i >= VideoFormatsCount()) return nullptr;
  return fVideoFormats[static_cast<size_t>(i)].get();
}

void TIEDirectShow::SetCurrentVideoFormat(int32_t width, int32_t height, const std::string& format) {
  if (!fConnected || !HasStreamConfig()) return;
  // A recording holds frames of one format: while it runs (or is paused)
  // the format stays; building the graph again would start the recording
  // anew over what was recorded.
  if (fRecorder && State() != gsStopped) return;
  int32_t w = 0, h = 0;
  std::string name;
  GetCurrentVideoFormat(w, h, name);
  if (width != 0 && height != 0) {
    w = width;
    h = height;
  }
  TIEVideoSubtype subtype = name.empty() ? fCaptureSubtype : IEVideoSubtypeFromName(name);
  if (!format.empty()) subtype = IEVideoSubtypeFromName(format);
  // The device takes only a format it offers.
  bool offered = false;
  for (const TIEVideoCapability& c : VideoInputCapabilities())
    offered |= c.Subtype == subtype && w >= c.MinWidth && w <= c.MaxWidth && h >= c.MinHeight && h <= c.MaxHeight;
  if (!offered) return;
  if (auto d = OpenV4L2()) d->SetFormat(IEV4L2OfSubtype(subtype), w, h);
  fCaptureWidth = w;
  fCaptureHeight = h;
  fCaptureSubtype = subtype;
  // The graph streams in the new format from here: it is built again in the
  // state it was in.
  const TIEDirectShowState was = State();
  fGraph.reset();
  BuildGraph(false, 0);
  if (was == gsRunning) Run();
  if (was == gsPaused) Pause();
}

void TIEDirectShow::GetCurrentVideoFormat(int32_t& width, int32_t& height, std::string& format) {
  if (HasStreamConfig()) {
    if (auto d = OpenV4L2()) {
      std::string code;
      int32_t w = 0, h = 0;
      if (d->CurrentFormat(code, w, h)) {
        width = w;
        height = h;
        format = IEVideoSubtypeName(IESubtypeOfV4L2(code));
      }
      return;
    }
    // The test source: the format asked for, else its own.
    width = fCaptureWidth > 0 ? fCaptureWidth : 320;
    height = fCaptureHeight > 0 ? fCaptureHeight : 240;
    format = IEVideoSubtypeName(fCaptureSubtype != 0 ? fCaptureSubtype : IESubtypeOfV4L2("BGR3"));
    return;
  }
  if (HasGrabber() && fGraph && fGraph->IsOpen()) {
    width = fGraph->VideoWidth();
    height = fGraph->VideoHeight();
  }
}

// --- Inputs, tuner, standards ----------------------------------------------------

void TIEDirectShow::ReadInputSources() {
  fVideoInputSources.Clear();
  if (auto d = OpenV4L2())
    for (const std::string& n : d->Inputs()) fVideoInputSources.Add(n);
}

int32_t TIEDirectShow::VideoInputSource() const {
  auto d = OpenV4L2();
  return d && !d->Inputs().empty() ? d->Input() : 0;
}

void TIEDirectShow::SetVideoInputSource(int32_t Value) {
  if (auto d = OpenV4L2()) d->SetInput(Value);
}

// V4L2 tuners are set by frequency: channel numbers go through the channel
// plan of the user's country.
int32_t TIEDirectShow::TunerChannel() const {
  auto d = OpenV4L2();
  int64_t hz = 0;
  if (!d || !d->TunerFrequency(hz)) return 0;
  return IETVChannelOfFrequency(IETVChannelPlanOfCountry(IETVCountryOfLocale()), hz);
}

void TIEDirectShow::SetTunerChannel(int32_t Value) {
  auto d = OpenV4L2();
  const int64_t hz = IETVChannelFrequency(IETVChannelPlanOfCountry(IETVCountryOfLocale()), Value);
  if (d && hz > 0) d->SetTunerFrequency(hz);
}

bool TIEDirectShow::TunerFindSignal() {
  auto d = OpenV4L2();
  return d && d->HasTuner() && d->TunerSignal();
}

TIETVStandards TIEDirectShow::GetSupportedTVStandards() const {
  auto d = OpenV4L2();
  if (!d) return {};
  return IETVStandardsOfFlags(IETVFlagsOfV4L2(d->SupportedStandards()));
}

void TIEDirectShow::SetTVStandard(TIETVStandard Value) {
  auto d = OpenV4L2();
  if (d && IETVStandardV4L2(Value) != 0) d->SetStandard(IETVStandardV4L2(Value));
}

// V4L2 has no VCR time-base setting.
void TIEDirectShow::SetVCRHorizontalLocking(bool /*Value*/) {}

// --- Compressor --------------------------------------------------------------------

double TIEDirectShow::VideoCodecQuality() const { return fCurVideoCodec.Set ? fVideoCodecQuality : 0; }

// Applies from the next Connect (the quality of a recording's encoder).
void TIEDirectShow::SetVideoCodecQuality(double Value) {
  if (fCurVideoCodec.Set) fVideoCodecQuality = Value;
}

// The pages of a capture card: a generic page of its V4L2 controls, for the
// card itself and for its parts the component names apart (the inputs that
// stand for the crossbar, the tuner). Pins, files, sound inputs and
// compressors have no controls of their own here: no pages.
bool TIEDirectShow::ShowPropertyPages(TIEPropertyPages proppages, TIEPropertyPagesType proptype, bool checkOnly) {
  if (!fConnected) Connect();
  if (proptype != ietFilter) return false;
  std::unique_ptr<TV4L2Device> d;
  switch (proppages) {
    case iepVideoInput: d = OpenV4L2(); break;
    case iepVideoInputSource:
      d = OpenV4L2();
      if (d && d->Inputs().empty()) d.reset();
      break;
    case iepTuner:
      d = OpenV4L2();
      if (d && !d->HasTuner()) d.reset();
      break;
    default: break;
  }
  if (!d) return false;
  const std::vector<TV4L2Control> controls = d->Controls();
  if (controls.empty()) return false;
  if (checkOnly) return true;
  TIEPropertyPage page;
  page.Caption = d->Card();
  for (const TV4L2Control& c : controls) {
    TIEPropertyItem item;
    item.Id = c.Id;
    item.Name = c.Name;
    item.Kind = c.Kind == TV4L2Control::Boolean ? iepkBoolean
                : c.Kind == TV4L2Control::Menu  ? iepkMenu
                : c.Kind == TV4L2Control::Button ? iepkButton
                                                 : iepkInteger;
    item.Minimum = c.Minimum;
    item.Maximum = c.Maximum;
    item.Step = c.Step;
    item.Default = c.Default;
    item.Value = c.Value;
    item.ReadOnly = c.ReadOnly;
    item.Choices = c.Items;
    page.Items.push_back(std::move(item));
  }
  // Shown (the user may still cancel): the answer is true. The page's
  // items stand in the controls' order.
  if (IEShowPropertyPage(page, fNotifyWindow.load())) {
    for (size_t i = 0; i < page.Items.size() && i < controls.size(); ++i) {
      const TIEPropertyItem& item = page.Items[i];
      if (item.ReadOnly) continue;
      if (item.Kind == iepkButton ? item.Pressed : item.Value != controls[i].Value)
        d->SetControl(item.Id, item.Kind == iepkButton ? 1 : item.Value);
    }
  }
  return true;
}

}  // namespace ie
