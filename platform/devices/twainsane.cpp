// TWAIN sources over SANE: every scanner SANE lists is a source. The
// capabilities map to the scanner's options: resolution (both directions),
// pixel type and bit depth (mode and depth), brightness and contrast, the
// document feeder (source), the physical size and the frame (the geometry
// options in millimetres). Pages arrive as SANE reads them: grey or colour
// at the scanner's own depth (1, 8 or 16 bits a sample); a hand scanner's
// page, whose length is known only at its end, is a page of undefined
// length. The source has no dialog of its own: enabled, it scans at once,
// and when its pages are over it asks to be closed.
//
// The source's private settings (TWAIN custom data) are the values of the
// scanner's settable options as "name=value" lines, so an application can
// keep them and give them back; any SANE option can be set that way.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/devices/sane_p.h"
#include "platform/devices/twainsource.h"

namespace plat {

namespace {

constexpr size_t kMaxSettings = 64 * 1024;

// How a page that SANE could not scan fails: a jam as a paper jam, a scan
// cancelled at the scanner as a cancelled transfer, anything else as a
// failed operation.
void SanePageFailed(SANE_Status Status, const std::function<void(TW_UINT16, bool)>& Failed) {
  if (Status == SANE_STATUS_CANCELLED) Failed(TWCC_OPERATIONERROR, true);
  else Failed(Status == SANE_STATUS_JAMMED ? TWCC_PAPERJAM : TWCC_OPERATIONERROR, false);
}

class TSaneTwainSource : public TTwainBaseSource {
 public:
  TSaneTwainSource(SANE_Handle H, std::shared_ptr<TSaneSession> Session)
      : fSession(Session), fScanner(H, std::move(Session)), fH(H), fOptions(H) {}

  bool Open(TTwainSourceSite& Site) override {
    if (!TTwainBaseSource::Open(Site)) return false;
    BuildCaps();
    return true;
  }

  TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) override {
    // A scanner that stopped answering is not called again: its handle
    // belongs to the thread still waiting in the backend. Only what winds
    // the source down, and the capabilities it keeps, are answered.
    if (fScanner.Stuck()) {
      const bool windsDown = DG == DG_CONTROL && (DAT == DAT_PENDINGXFERS || DAT == DAT_EVENT || DAT == DAT_STATUS ||
                                                  (DAT == DAT_USERINTERFACE && MSG == MSG_DISABLEDS));
      const bool kept = DG == DG_CONTROL && DAT == DAT_CAPABILITY &&
                        (MSG == MSG_GET || MSG == MSG_GETCURRENT || MSG == MSG_GETDEFAULT || MSG == MSG_QUERYSUPPORT);
      if (!windsDown && !kept) return Fail(TWCC_BUMMER);
    }
    return TTwainBaseSource::Entry(DG, DAT, MSG, Data);
  }

 protected:
  bool StartPage() override {
    // SANE answers no option calls from the start of a scan until it is
    // cancelled, and a feeder's pages follow one another without a cancel:
    // the resolution and the document source are read before the first
    // page and kept for the batch.
    if (!fScanning) {
      fScanDpi = 0;
      fOptions.GetNumber(SANE_NAME_SCAN_RESOLUTION, fScanDpi);
      std::string source;
      fFeeder = fOptions.GetString(SANE_NAME_SCAN_SOURCE, source) && IsFeederSource(source);
    }
    fScanning = true;
    const SANE_Status s = fScanner.Start();
    fStarted = s == SANE_STATUS_GOOD;
    // An empty feeder is the end of the batch (nothing was pending); any
    // other answer is a page that failed.
    if (!fStarted && s != SANE_STATUS_NO_DOCS) SanePageFailed(s, [this](TW_UINT16 c, bool x) { PageFailed(c, x); });
    return fStarted;
  }

  bool PageInfo(TW_IMAGEINFO& Info) override {
    SANE_Parameters p{};
    if (!fStarted || Sane().sane_get_parameters(fH, &p) != SANE_STATUS_GOOD) return false;
    return InfoOf(p, p.lines, Info);
  }

  bool ReadPage(TTwainPage& Page) override {
    SANE_Parameters p{};
    if (!fStarted || Sane().sane_get_parameters(fH, &p) != SANE_STATUS_GOOD) return false;
    if (!InfoOf(p, 0, Page.Info) || p.bytes_per_line <= 0) return false;
    const bool passes = IsSaneColourPass(p.format);
    const int64_t minLine = TwainRowBytes(p.pixels_per_line, passes ? p.depth : Page.Info.BitsPerPixel);
    if (minLine < 0 || p.bytes_per_line < minLine) return false;
    std::vector<uint8_t> raw;
    int64_t lines = 0, rowBytes = p.bytes_per_line;
    const auto failed = [this](TW_UINT16 c, bool x) { PageFailed(c, x); };
    if (passes) {
      SANE_Status status = SANE_STATUS_INVAL;
      if (!ReadSanePasses(fScanner, p, raw, lines, rowBytes, status)) {
        SanePageFailed(status, failed);
        return false;
      }
    } else {
      const SANE_Status read = ReadSaneFrame(fScanner, raw, kMaxScanBytes);
      if (read != SANE_STATUS_EOF) {
        SanePageFailed(read, failed);
        return false;
      }
      lines = static_cast<int64_t>(raw.size()) / p.bytes_per_line;
      if (p.lines > 0) lines = std::min<int64_t>(lines, p.lines);
      if (lines <= 0 || lines > INT32_MAX) return false;
      raw.resize(static_cast<size_t>(lines * p.bytes_per_line));
    }
    if (Page.Info.BitsPerPixel == 1)
      for (uint8_t& b : raw) b = static_cast<uint8_t>(~b);  // SANE's 1 is black, ours white
    Page.Info.ImageLength = static_cast<TW_INT32>(lines);
    Page.BytesPerRow = rowBytes;
    Page.Rows = std::move(raw);
    return true;
  }

  void EndPages() override {
    if (fScanning) fScanner.Cancel();
    fScanning = fStarted = false;
  }

  // A feeder's pages follow one another until it is empty; a page that
  // failed (a jam, a cancel) ends the batch: the scanner needs its user.
  bool MorePages() override { return fFeeder && !fPageFailed && !fScanner.Stuck(); }

  void BatchEnded() override { PostEvent(MSG_CLOSEDSREQ); }

  bool GetFrame(TW_FRAME& Frame) override {
    double v[4];
    const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    for (int i = 0; i < 4; ++i)
      if (!InMillimetres(names[i]) || !fOptions.GetNumber(names[i], v[i])) return false;
    Frame = TW_FRAME{DoubleToFix32(v[0] / 25.4), DoubleToFix32(v[1] / 25.4), DoubleToFix32(v[2] / 25.4),
                     DoubleToFix32(v[3] / 25.4)};
    return true;
  }

  bool SetFrame(const TW_FRAME& Frame) override {
    const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    const TW_FIX32 values[4] = {Frame.Left, Frame.Top, Frame.Right, Frame.Bottom};
    bool ok = true;
    for (int i = 0; i < 4; ++i)
      ok = InMillimetres(names[i]) && fOptions.SetNumber(names[i], Fix32ToDouble(values[i]) * 25.4) && ok;
    return ok;
  }

  std::vector<uint8_t> CustomData() override {
    std::string out;
    SANE_Int count = 0;
    if (Sane().sane_control_option(fH, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return {};
    for (SANE_Int i = 1; i < count; ++i) {
      const SANE_Option_Descriptor* d = Sane().sane_get_option_descriptor(fH, i);
      if (!d || !d->name || !*d->name || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
      if (d->size != static_cast<SANE_Int>(sizeof(SANE_Word)) && d->type != SANE_TYPE_STRING) continue;
      std::string value;
      double number = 0;
      bool flag = false;
      if (d->type == SANE_TYPE_STRING) {
        if (!fOptions.GetString(d->name, value)) continue;
      } else if (d->type == SANE_TYPE_BOOL) {
        if (!fOptions.GetBool(d->name, flag)) continue;
        value = flag ? "yes" : "no";
      } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        if (!fOptions.GetNumber(d->name, number)) continue;
        std::ostringstream s;
        s.imbue(std::locale::classic());
        s << number;
        value = s.str();
      } else {
        continue;
      }
      out += std::string(d->name) + "=" + value + "\n";
    }
    return std::vector<uint8_t>(out.begin(), out.end());
  }

  bool SetCustomData(const uint8_t* Data, int64_t Size) override {
    if (Size < 0 || static_cast<size_t>(Size) > kMaxSettings) return false;
    std::istringstream in(std::string(reinterpret_cast<const char*>(Data), static_cast<size_t>(Size)));
    in.imbue(std::locale::classic());
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
      const SANE_Option_Descriptor* d = fOptions.Descriptor(name.c_str());
      if (!d) continue;
      if (d->type == SANE_TYPE_STRING) {
        fOptions.SetString(name.c_str(), value.c_str());
      } else if (d->type == SANE_TYPE_BOOL) {
        fOptions.SetBool(name.c_str(), value == "yes" || value == "1" || value == "true");
      } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        std::istringstream number(value);
        number.imbue(std::locale::classic());
        double v = 0;
        if (number >> v) fOptions.SetNumber(name.c_str(), v);
      }
    }
    BuildCaps();  // options may have come and gone
    return true;
  }

 private:
  bool InMillimetres(const char* Name) const {
    const SANE_Option_Descriptor* d = fOptions.Descriptor(Name);
    return d && d->unit == SANE_UNIT_MM;
  }

  std::string Mode() const {
    std::string mode;
    fOptions.GetString(SANE_NAME_SCAN_MODE, mode);
    return mode;
  }


  std::vector<int32_t> Depths() const {
    std::vector<int32_t> out;
    const SANE_Option_Descriptor* d = fOptions.Descriptor(SANE_NAME_BIT_DEPTH);
    if (d && d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
      const SANE_Word n = std::clamp<SANE_Word>(d->constraint.word_list[0], 0, 64);
      for (SANE_Word i = 1; i <= n; ++i) out.push_back(d->constraint.word_list[i]);
    } else {
      int32_t v = 8;
      if (fOptions.GetInt(SANE_NAME_BIT_DEPTH, v)) out.push_back(v);
    }
    return out;
  }

  bool HasDepth(int32_t v) const {
    const auto d = Depths();
    return std::find(d.begin(), d.end(), v) != d.end();
  }

  // The current pixel type (TWPT_) and bits per pixel.
  void CurrentType(int32_t& Type, int32_t& Bits) const {
    const std::string mode = Mode();
    int32_t depth = 8;
    fOptions.GetInt(SANE_NAME_BIT_DEPTH, depth);
    if (IsSaneLineartMode(mode) || (!IsSaneColourMode(mode) && depth == 1)) {
      Type = TWPT_BW;
      Bits = 1;
    } else if (IsSaneColourMode(mode)) {
      Type = TWPT_RGB;
      Bits = depth == 16 ? 48 : 24;
    } else {
      Type = TWPT_GRAY;
      Bits = depth == 16 ? 16 : 8;
    }
  }

  bool SetPixelType(int32_t Type) {
    int32_t depth = 8;
    fOptions.GetInt(SANE_NAME_BIT_DEPTH, depth);
    if (Type == TWPT_BW) {
      const std::string lineart = fOptions.FindMode(false, true);
      if (!lineart.empty()) return fOptions.SetString(SANE_NAME_SCAN_MODE, lineart.c_str());
      return fOptions.SetString(SANE_NAME_SCAN_MODE, fOptions.FindMode(false, false).c_str()) &&
             fOptions.SetInt(SANE_NAME_BIT_DEPTH, 1);
    }
    const std::string mode = fOptions.FindMode(Type == TWPT_RGB, false);
    if (mode.empty() || !fOptions.SetString(SANE_NAME_SCAN_MODE, mode.c_str())) return false;
    if (depth == 1 && HasDepth(8)) fOptions.SetInt(SANE_NAME_BIT_DEPTH, 8);
    return true;
  }

  bool SetBitDepth(int32_t Bits) {
    int32_t type = 0, bits = 0;
    CurrentType(type, bits);
    const int32_t depth = type == TWPT_RGB ? Bits / 3 : Bits;
    if ((type == TWPT_RGB && Bits % 3) || (type == TWPT_BW && Bits != 1)) return false;
    if (type == TWPT_BW) return true;
    return fOptions.SetInt(SANE_NAME_BIT_DEPTH, depth);
  }

  void BitDepthCap() {
    int32_t type = 0, bits = 0;
    CurrentType(type, bits);
    std::vector<double> items;
    if (type == TWPT_BW) {
      items = {1};
    } else {
      for (int32_t d : Depths())
        if (d == 8 || d == 16) items.push_back(type == TWPT_RGB ? 3.0 * d : d);
      if (items.empty()) items.push_back(bits);
    }
    auto cap = TTwainCapValue::Enum(TWTY_UINT16, items, bits);
    cap.OnSet = [this](double v) {
      const bool ok = SetBitDepth(static_cast<int32_t>(v));
      return ok;
    };
    fCaps[ICAP_BITDEPTH] = cap;
  }

  // A FIX32 capability of a numeric option: its range or word list.
  void NumberCap(TW_UINT16 Id, const char* Name, std::function<bool(double)> OnSet) {
    const SANE_Option_Descriptor* d = fOptions.Descriptor(Name);
    double current = 0;
    if (!d || !fOptions.GetNumber(Name, current)) {
      fCaps.erase(Id);
      return;
    }
    auto value = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w); };
    TTwainCapValue cap = TTwainCapValue::One(TWTY_FIX32, current, SANE_OPTION_IS_SETTABLE(d->cap));
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
      const auto* r = d->constraint.range;
      cap = TTwainCapValue::Range(TWTY_FIX32, value(r->min), value(r->max), r->quant ? value(r->quant) : 1, current);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
      std::vector<double> items;
      const SANE_Word n = std::clamp<SANE_Word>(d->constraint.word_list[0], 0, 1024);
      for (SANE_Word i = 1; i <= n; ++i) items.push_back(value(d->constraint.word_list[i]));
      cap = TTwainCapValue::Enum(TWTY_FIX32, items, current);
    }
    cap.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
    cap.OnSet = std::move(OnSet);
    fCaps[Id] = cap;
  }

  void BuildCaps() {
    auto setNumber = [this](const char* name) { return [this, name](double v) { return fOptions.SetNumber(name, v); }; };
    // One resolution option serves both directions.
    auto setResolution = [this](double v) {
      if (!fOptions.SetNumber(SANE_NAME_SCAN_RESOLUTION, v)) return false;
      for (TW_UINT16 id : {ICAP_XRESOLUTION, ICAP_YRESOLUTION})
        if (fCaps.count(id)) fCaps[id].Current = v;
      return true;
    };
    NumberCap(ICAP_XRESOLUTION, SANE_NAME_SCAN_RESOLUTION, setResolution);
    NumberCap(ICAP_YRESOLUTION, SANE_NAME_SCAN_RESOLUTION, setResolution);
    NumberCap(ICAP_BRIGHTNESS, SANE_NAME_BRIGHTNESS, setNumber(SANE_NAME_BRIGHTNESS));
    NumberCap(ICAP_CONTRAST, SANE_NAME_CONTRAST, setNumber(SANE_NAME_CONTRAST));

    int32_t type = 0, bits = 0;
    CurrentType(type, bits);
    std::vector<double> types;
    if (!fOptions.FindMode(false, true).empty() || (!fOptions.FindMode(false, false).empty() && HasDepth(1)))
      types.push_back(TWPT_BW);
    if (!fOptions.FindMode(false, false).empty()) types.push_back(TWPT_GRAY);
    if (!fOptions.FindMode(true, false).empty()) types.push_back(TWPT_RGB);
    if (types.empty()) types.push_back(type);
    auto pixelType = TTwainCapValue::Enum(TWTY_UINT16, types, type);
    pixelType.OnSet = [this](double v) {
      if (!SetPixelType(static_cast<int32_t>(v))) return false;
      BitDepthCap();
      return true;
    };
    fCaps[ICAP_PIXELTYPE] = pixelType;
    BitDepthCap();

    for (auto [id, name] : {std::pair{ICAP_PHYSICALWIDTH, SANE_NAME_SCAN_BR_X}, std::pair{ICAP_PHYSICALHEIGHT, SANE_NAME_SCAN_BR_Y}}) {
      const SANE_Option_Descriptor* d = fOptions.Descriptor(name);
      if (d && d->unit == SANE_UNIT_MM && d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        const double max = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(d->constraint.range->max) : d->constraint.range->max;
        fCaps[id] = TTwainCapValue::One(TWTY_FIX32, max / 25.4, false);
      } else {
        fCaps.erase(id);
      }
    }

    std::string source;
    const auto sources = fOptions.StringList(SANE_NAME_SCAN_SOURCE);
    if (std::any_of(sources.begin(), sources.end(), IsFeederSource) && fOptions.GetString(SANE_NAME_SCAN_SOURCE, source)) {
      auto feeder = TTwainCapValue::One(TWTY_BOOL, IsFeederSource(source) ? 1 : 0);
      feeder.OnSet = [this](double v) { return fOptions.SelectSource(v != 0); };
      fCaps[CAP_FEEDERENABLED] = feeder;
      fCaps[CAP_AUTOFEED] = TTwainCapValue::One(TWTY_BOOL, 1);
    } else {
      fCaps.erase(CAP_FEEDERENABLED);
      fCaps.erase(CAP_AUTOFEED);
    }
  }

  bool InfoOf(const SANE_Parameters& p, int64_t Lines, TW_IMAGEINFO& Info) const {
    // A single frame of grey or colour, or the first of a three-pass
    // scanner's colour frames.
    const bool pass = IsSaneColourPass(p.format);
    if (!pass && (!p.last_frame || (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB))) return false;
    if (p.pixels_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16)) return false;
    if ((p.format == SANE_FRAME_RGB || pass) && p.depth == 1) return false;
    std::memset(&Info, 0, sizeof Info);
    Info.XResolution = Info.YResolution = DoubleToFix32(fScanDpi);
    Info.ImageWidth = p.pixels_per_line;
    Info.ImageLength = Lines < 0 ? -1 : static_cast<TW_INT32>(std::min<int64_t>(Lines, INT32_MAX));
    const bool rgb = p.format == SANE_FRAME_RGB || pass;
    Info.SamplesPerPixel = rgb ? 3 : 1;
    for (int i = 0; i < Info.SamplesPerPixel; ++i) Info.BitsPerSample[i] = static_cast<TW_INT16>(p.depth);
    Info.BitsPerPixel = static_cast<TW_INT16>(p.depth * Info.SamplesPerPixel);
    Info.PixelType = static_cast<TW_INT16>(rgb ? TWPT_RGB : p.depth == 1 ? TWPT_BW : TWPT_GRAY);
    Info.Planar = 0;
    Info.Compression = TWCP_NONE;
    return true;
  }

  std::shared_ptr<TSaneSession> fSession;  // kept until the source is closed
  TSaneScanner fScanner;                   // the handle (closed with it)
  SANE_Handle fH;
  TSaneOptions fOptions;
  bool fScanning = false;  // a scan runs (from the first page's start to the cancel)
  bool fStarted = false;   // and its current page started
  double fScanDpi = 0;    // the batch's resolution
  bool fFeeder = false;   // the batch comes from a document feeder
};

class TSaneTwainProvider : public TTwainSourceProvider {
 public:
  std::string Prefix() const override { return "sane"; }

  void List(std::vector<TW_IDENTITY>& Out) override {
    std::shared_ptr<TSaneSession> session = fSession.Get();
    for (const TSaneDeviceName& d : ListSaneDevices(*session)) {
      std::string name = d.Vendor.empty() ? d.Model : d.Vendor + " " + d.Model;
      if (name.empty()) name = d.Name;
      // A device keeps its key while the process runs, so an identity
      // listed earlier still opens the same device.
      auto at = std::find(fNames.begin(), fNames.end(), d.Name);
      if (at == fNames.end()) at = fNames.insert(fNames.end(), d.Name);
      Out.push_back(TwainSourceIdentity(static_cast<TW_UINT32>(at - fNames.begin()), "SANE", d.Vendor, d.Model, name));
    }
  }

  std::shared_ptr<TTwainSource> Open(const TW_IDENTITY& Identity) override {
    if (Identity.Id >= fNames.size()) return nullptr;
    std::shared_ptr<TSaneSession> session = fSession.Get();
    SANE_Handle h = nullptr;
    if (!SaneAvailable(*session) || Sane().sane_open(fNames[Identity.Id].c_str(), &h) != SANE_STATUS_GOOD || !h) return nullptr;
    return std::make_shared<TSaneTwainSource>(h, std::move(session));
  }

 private:
  // Started at the first use, held while the provider lives.
  TSaneSessionHolder fSession;
  std::vector<std::string> fNames;
};

}  // namespace

std::shared_ptr<TTwainSourceProvider> CreateSaneTwainProvider() { return std::make_shared<TSaneTwainProvider>(); }

}  // namespace plat
