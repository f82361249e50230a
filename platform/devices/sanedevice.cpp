// Scanners through SANE: a scanner is a device with one image item
// ("/Scan"); the scan properties map to the scanner's options (resolution,
// brightness, contrast, the kind of picture from the depth or from the
// channels and bits per channel, the scan area and bed size from the
// geometry options, and the document source for the feeder); a transfer
// scans each page into a device-independent bitmap (a three-pass scanner's
// frames made one colour page), and a multi-page transfer goes on while the
// feeder has documents, handing each page over as soon as it is scanned.
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/devices/devices.h"
#include "platform/devices/devices_p.h"
#include "platform/devices/sane_p.h"

namespace plat {

namespace {

constexpr const char* kItem = "/Scan";
constexpr int64_t kBand = 64 * 1024;

class TSaneDevice : public TDevice {
 public:
  TSaneDevice(SANE_Handle H, std::shared_ptr<TSaneSession> Session, std::string Name)
      : fSession(Session), fName(std::move(Name)), fScanner(H, std::move(Session)), fOptions(H) {}

  bool ItemType(const std::string& Item, uint32_t& Flags) override {
    if (fGone) return false;
    if (Item == "/") Flags = ditFolder | ditRoot | ditDevice;
    else if (Item == kItem) Flags = ditImage | ditFile | ditTransfer;
    else return false;
    return true;
  }

  bool Children(const std::string& Item, std::vector<std::string>& Out) override {
    if (fGone) return false;
    if (Item == "/") Out.push_back(kItem);
    return true;
  }

  bool ReadProperty(const std::string& Item, uint32_t PropId, TDeviceValue& Value) override {
    uint32_t flags = 0;
    if (!ItemType(Item, flags)) return false;
    if (PropId == dpItemName) {
      Value = std::string(Item == "/" ? "Root" : "Scan");
      return true;
    }
    if (PropId == dpDevType && Item == "/") {
      Value = int32_t{dkScanner << 16};
      return true;
    }
    if (Item == "/") {
      if (PropId == dpHorizontalBedSize || PropId == dpVerticalBedSize) {
        // Thousandths of an inch.
        const double mm = BedMillimetres(PropId == dpVerticalBedSize);
        if (mm <= 0) return false;
        Value = static_cast<int32_t>(std::lround(mm / 25.4 * 1000));
        return true;
      }
      if (PropId != dpDocumentHandlingSelect) return false;
      std::string source;
      if (!fOptions.GetString(SANE_NAME_SCAN_SOURCE, source)) return false;
      Value = int32_t{IsFeederSource(source) ? 1 : 2};
      return true;
    }
    switch (PropId) {
      case dpXPos:
      case dpYPos:
      case dpXExtent:
      case dpYExtent: {
        // Pixels at the current resolution.
        double area[4];
        const double dpi = Resolution();
        if (!Area(area) || dpi <= 0) return false;
        const bool y = IsVertical(PropId);
        const double mm = PropId == dpXPos || PropId == dpYPos ? area[y ? 1 : 0] : area[y ? 3 : 2] - area[y ? 1 : 0];
        Value = ToPixels(mm, dpi);
        return true;
      }
      case dpFormat: Value = DeviceFormatMemoryBMP; return true;
      case dpTymed: Value = fTymed; return true;
      case dpDepth:
      case dpChannelsPerPixel:
      case dpBitsPerChannel: {
        // What the pictures a transfer gives are made of: bits per pixel,
        // channels, and bits per channel.
        const TKind kind = Kind();
        if (PropId == dpDepth) Value = int32_t{kind == TKind::Colour ? 24 : kind == TKind::Lineart ? 1 : 8};
        else if (PropId == dpChannelsPerPixel) Value = int32_t{kind == TKind::Colour ? 3 : 1};
        else Value = int32_t{kind == TKind::Lineart ? 1 : 8};
        return true;
      }
      default: {
        const char* name = OptionName(PropId);
        int32_t v = 0;
        if (!name || !fOptions.GetInt(name, v)) return false;
        Value = v;
        return true;
      }
    }
  }

  bool WriteProperty(const std::string& Item, uint32_t PropId, const TDeviceValue& Value) override {
    uint32_t flags = 0;
    if (!ItemType(Item, flags)) return false;
    const auto* v = std::get_if<int32_t>(&Value);
    if (Item == "/" && PropId == dpDocumentHandlingSelect && v) return fOptions.SelectSource((*v & 1) != 0);
    if (Item != kItem) return false;
    if (PropId == dpFormat) return Value == TDeviceValue(DeviceFormatMemoryBMP);
    if (PropId == dpTymed && v) {
      std::string source;
      if (*v == dtyMultiPageCallback && !(fOptions.GetString(SANE_NAME_SCAN_SOURCE, source) && IsFeederSource(source)))
        return false;
      if (*v != dtyCallback && *v != dtyMultiPageCallback) return false;
      fTymed = *v;
      return true;
    }
    if (IsAreaProperty(PropId) && v) return SetArea(PropId, *v);
    if (PropId == dpDepth && v) {
      if (*v != 1 && *v != 8 && *v != 24) return false;
      return SetKind(*v == 24 ? TKind::Colour : *v == 1 ? TKind::Lineart : TKind::Grey);
    }
    // Bits per channel are written before the channels (a pixel type is a
    // pair): 1 bit is line art, 8 bits keep colour or grey; one channel
    // makes colour grey, three make colour.
    if (PropId == dpBitsPerChannel && v) {
      if (*v == 1) return SetKind(TKind::Lineart);
      if (*v != 8) return false;
      const TKind kind = Kind();
      return SetKind(kind == TKind::Lineart ? TKind::Grey : kind);
    }
    if (PropId == dpChannelsPerPixel && v) {
      if (*v == 3) return SetKind(TKind::Colour);
      if (*v != 1) return false;
      return Kind() != TKind::Colour || SetKind(TKind::Grey);
    }
    const char* name = OptionName(PropId);
    return name && v && fOptions.SetInt(name, *v);
  }

  bool PropertyAttributes(const std::string& Item, uint32_t PropId, uint32_t& Flags, TDeviceValue& Values) override {
    TDeviceValue current;
    if (!ReadProperty(Item, PropId, current)) return false;
    Flags = dpaRead;
    Values = {};
    if (Item == kItem && IsAreaProperty(PropId)) {
      // From 0 to the bed's size in pixels at the current resolution.
      const bool y = IsVertical(PropId);
      if (fOptions.Settable(y ? SANE_NAME_SCAN_TL_Y : SANE_NAME_SCAN_TL_X) &&
          fOptions.Settable(y ? SANE_NAME_SCAN_BR_Y : SANE_NAME_SCAN_BR_X))
        Flags |= dpaWrite;
      Flags |= dpaRange;
      Values = std::vector<int32_t>{0, std::get<int32_t>(current), ToPixels(BedMillimetres(y), Resolution()), 1};
      return true;
    }
    const char* name = Item == kItem ? OptionName(PropId) : nullptr;
    const SANE_Option_Descriptor* d = name ? fOptions.Descriptor(name) : nullptr;
    if (!d) return true;
    if (SANE_OPTION_IS_SETTABLE(d->cap)) Flags |= dpaWrite;
    const int32_t nominal = std::get_if<int32_t>(&current) ? std::get<int32_t>(current) : 0;
    auto toInt = [&](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? static_cast<int32_t>(std::lround(SANE_UNFIX(w))) : w; };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
      const auto* r = d->constraint.range;
      Flags |= dpaRange;
      Values = std::vector<int32_t>{toInt(r->min), nominal, toInt(r->max), std::max(1, toInt(r->quant))};
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
      const SANE_Word n = std::clamp<SANE_Word>(d->constraint.word_list[0], 0, 4096);
      std::vector<int32_t> list{n, nominal};
      for (SANE_Word i = 1; i <= n; ++i) list.push_back(toInt(d->constraint.word_list[i]));
      Flags |= dpaList;
      Values = std::move(list);
    }
    return true;
  }

  bool Command(const std::string&, TDeviceCommand, std::string&) override { return false; }

  bool Transfer(const std::string& Item, const TDeviceDataSink& Sink) override {
    fTransferError.clear();
    if (fScanner.Stuck()) fGone = true;
    if (fGone || Item != kItem) return false;
    TDeviceDataHeader header;
    header.Format = DeviceFormatMemoryBMP;
    header.BufferSize = static_cast<int32_t>(kBand);
    const bool multi = fTymed == dtyMultiPageCallback;
    header.PageCount = multi ? 0 : 1;
    if (!Sink(dmDataHeader, 0, &header, nullptr, 0)) return false;
    int32_t resolution = 0;
    fOptions.GetInt(SANE_NAME_SCAN_RESOLUTION, resolution);
    bool ok = true;
    for (int page = 0; ok; ++page) {
      const SANE_Status started = fScanner.Start();
      if (started == SANE_STATUS_NO_DOCS && page > 0) break;
      std::vector<uint8_t> dib;
      const SANE_Status scanned = started == SANE_STATUS_GOOD ? ScanPage(resolution, dib) : started;
      if (scanned != SANE_STATUS_GOOD) {
        // The pages before stay handed over; the failure names its page.
        fTransferError = (multi ? "Page " + std::to_string(page + 1) + " could not be scanned: "
                                : std::string("The page could not be scanned: ")) +
                         (fScanner.Stuck() ? std::string("the scanner stopped answering") : SaneStatusText(scanned)) +
                         ".";
        ok = false;
        break;
      }
      if (page > 0 && !Sink(dmDataHeader, 0, &header, nullptr, 0)) ok = false;
      const int64_t size = static_cast<int64_t>(dib.size());
      for (int64_t at = 0; ok && at < size; at += kBand) {
        const int64_t n = std::min(kBand, size - at);
        ok = Sink(dmData, static_cast<int32_t>((at + n) * 100 / size), nullptr, dib.data() + at, n);
      }
      if (!multi) break;
      // The page is complete: it is handed over now, before the feeder
      // brings the next one (which may jam).
      if (ok) ok = Sink(dmNewPage, 100, nullptr, nullptr, 0);
    }
    fScanner.Cancel();
    if (fScanner.Stuck()) fGone = true;
    return ok && Sink(dmTermination, 100, nullptr, nullptr, 0);
  }

  std::string TransferError() const override { return fTransferError; }

  bool DeleteItem(const std::string&) override { return false; }

 private:
  static const char* OptionName(uint32_t PropId) {
    switch (PropId) {
      case dpXRes:
      case dpYRes: return SANE_NAME_SCAN_RESOLUTION;
      case dpBrightness: return SANE_NAME_BRIGHTNESS;
      case dpContrast: return SANE_NAME_CONTRAST;
      default: return nullptr;
    }
  }

  // The pictures a transfer gives: line art (one channel of 1 bit), grey
  // (one channel of 8 bits; 16-bit samples arrive as 8) or colour (three
  // channels of 8 bits).
  enum class TKind { Lineart, Grey, Colour };
  TKind Kind() const {
    std::string mode;
    fOptions.GetString(SANE_NAME_SCAN_MODE, mode);
    if (IsSaneColourMode(mode)) return TKind::Colour;
    int32_t depth = 8;
    if (IsSaneLineartMode(mode) || (fOptions.GetInt(SANE_NAME_BIT_DEPTH, depth) && depth == 1)) return TKind::Lineart;
    return TKind::Grey;
  }
  // Sets the scanner's mode and depth for a kind of picture: line art by a
  // line-art mode, else grey at 1 bit; grey and colour at 8 bits a sample.
  bool SetKind(TKind Kind) {
    if (Kind == TKind::Lineart) {
      const std::string lineart = fOptions.FindMode(false, true);
      if (!lineart.empty()) return fOptions.SetString(SANE_NAME_SCAN_MODE, lineart.c_str());
      const std::string grey = fOptions.FindMode(false, false);
      return !grey.empty() && fOptions.SetString(SANE_NAME_SCAN_MODE, grey.c_str()) &&
             fOptions.SetInt(SANE_NAME_BIT_DEPTH, 1);
    }
    const std::string mode = fOptions.FindMode(Kind == TKind::Colour, false);
    if (mode.empty() || !fOptions.SetString(SANE_NAME_SCAN_MODE, mode.c_str())) return false;
    // A scanner without a depth option has a depth of its own; one at 16
    // bits that cannot scan at 8 still gives 8-bit samples.
    int32_t depth = 0;
    if (!fOptions.GetInt(SANE_NAME_BIT_DEPTH, depth) || depth == 8) return true;
    return fOptions.SetInt(SANE_NAME_BIT_DEPTH, 8) || depth != 1;
  }

  // The scan area's position and size, and of those the vertical ones.
  static bool IsAreaProperty(uint32_t PropId) {
    return PropId == dpXPos || PropId == dpYPos || PropId == dpXExtent || PropId == dpYExtent;
  }
  static bool IsVertical(uint32_t PropId) { return PropId == dpYPos || PropId == dpYExtent; }

  // The geometry options in millimetres: left, top, right, bottom.
  bool Area(double (&Mm)[4]) const {
    const char* names[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    for (int i = 0; i < 4; ++i) {
      const SANE_Option_Descriptor* d = fOptions.Descriptor(names[i]);
      if (!d || d->unit != SANE_UNIT_MM || !fOptions.GetNumber(names[i], Mm[i])) return false;
    }
    return true;
  }

  // The bed's width or height: the largest right or bottom edge.
  double BedMillimetres(bool Vertical) const {
    const SANE_Option_Descriptor* d = fOptions.Descriptor(Vertical ? SANE_NAME_SCAN_BR_Y : SANE_NAME_SCAN_BR_X);
    if (!d || d->unit != SANE_UNIT_MM || d->constraint_type != SANE_CONSTRAINT_RANGE || !d->constraint.range) return 0;
    const SANE_Word max = d->constraint.range->max;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(max) : static_cast<double>(max);
  }

  double Resolution() const {
    double dpi = 0;
    return fOptions.GetNumber(SANE_NAME_SCAN_RESOLUTION, dpi) ? dpi : 0;
  }

  static int32_t ToPixels(double Mm, double Dpi) {
    const double px = Mm / 25.4 * Dpi;
    return std::isfinite(px) ? static_cast<int32_t>(std::lround(std::clamp(px, -2147483648.0, 2147483647.0))) : 0;
  }

  // Moves the area's left or top edge keeping its size, or sizes it from
  // that edge (pixels at the current resolution).
  bool SetArea(uint32_t PropId, int32_t Pixels) {
    double area[4];
    const double dpi = Resolution();
    if (!Area(area) || dpi <= 0) return false;
    const bool y = IsVertical(PropId);
    const char* from = y ? SANE_NAME_SCAN_TL_Y : SANE_NAME_SCAN_TL_X;
    const char* to = y ? SANE_NAME_SCAN_BR_Y : SANE_NAME_SCAN_BR_X;
    const double edge = area[y ? 1 : 0], size = area[y ? 3 : 2] - edge;
    const double mm = Pixels * 25.4 / dpi;
    if (PropId == dpXExtent || PropId == dpYExtent) return fOptions.SetNumber(to, edge + mm);
    // The far edge moves first when the area moves away from the origin,
    // so the near edge never passes it.
    if (mm > edge) return fOptions.SetNumber(to, mm + size) && fOptions.SetNumber(from, mm);
    return fOptions.SetNumber(from, mm) && fOptions.SetNumber(to, mm + size);
  }

  // Whether SANE still lists the scanner (after an I/O error: one error is
  // not a scanner gone).
  bool StillListed() const {
    for (const TSaneDeviceName& d : ListSaneDevices(*fSession))
      if (d.Name == fName) return true;
    return false;
  }

  // Reads one started page and turns it into a bitmap of 8-bit grey or RGB:
  // SANE_STATUS_GOOD, or what stopped it.
  SANE_Status ScanPage(int32_t Resolution, std::vector<uint8_t>& Dib) {
    SANE_Parameters p{};
    if (Sane().sane_get_parameters(fScanner.Handle(), &p) != SANE_STATUS_GOOD) return SANE_STATUS_INVAL;
    const bool passes = IsSaneColourPass(p.format);
    if (!passes && (!p.last_frame || (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB))) return SANE_STATUS_INVAL;
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16))
      return SANE_STATUS_INVAL;
    const int32_t channels = p.format == SANE_FRAME_GRAY ? 1 : 3;
    std::vector<uint8_t> raw;
    int64_t rowBytes = p.bytes_per_line, lines = 0;
    if (passes) {
      // A three-pass scanner: red, green and blue come as frames of their own.
      SANE_Status status = SANE_STATUS_INVAL;
      if (!ReadSanePasses(fScanner, p, raw, lines, rowBytes, status)) {
        if (status == SANE_STATUS_IO_ERROR && (fScanner.Stuck() || !StillListed())) fGone = true;
        return status == SANE_STATUS_EOF ? SANE_STATUS_INVAL : status;
      }
    } else {
      const int64_t minLine = (static_cast<int64_t>(p.pixels_per_line) * channels * p.depth + 7) / 8;
      if (p.bytes_per_line < minLine) return SANE_STATUS_INVAL;
      const SANE_Status read = ReadSaneFrame(fScanner, raw, kMaxScanBytes);
      if (read == SANE_STATUS_IO_ERROR && (fScanner.Stuck() || !StillListed())) fGone = true;
      if (read != SANE_STATUS_EOF) return read;
      lines = static_cast<int64_t>(raw.size()) / p.bytes_per_line;  // a hand scanner's height comes here
    }
    if (lines <= 0 || lines > INT32_MAX) return SANE_STATUS_INVAL;
    const int32_t w = p.pixels_per_line;
    // 1-bit lines grow eightfold: the picture itself must stay within bounds too.
    if (static_cast<int64_t>(w) * channels > kMaxScanBytes / lines) return SANE_STATUS_NO_MEM;
    std::vector<uint8_t> rows(static_cast<size_t>(w) * channels * static_cast<size_t>(lines));
    for (int64_t y = 0; y < lines; ++y) {
      const uint8_t* src = raw.data() + y * rowBytes;
      uint8_t* dst = rows.data() + y * w * channels;
      for (int64_t x = 0; x < static_cast<int64_t>(w) * channels; ++x) {
        if (p.depth == 8) dst[x] = src[x];
        else if (p.depth == 16) dst[x] = src[2 * x + 1];  // little-endian samples: the high byte
        else dst[x] = (src[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
      }
    }
    Dib = MakeDeviceDIB(rows.data(), w, static_cast<int32_t>(lines), channels, Resolution);
    return Dib.empty() ? SANE_STATUS_NO_MEM : SANE_STATUS_GOOD;
  }

  std::shared_ptr<TSaneSession> fSession;  // kept until the device is closed
  std::string fName;                       // SANE's name of the scanner
  TSaneScanner fScanner;                   // the handle (closed with it)
  TSaneOptions fOptions;
  std::string fTransferError;
  int32_t fTymed = dtyCallback;
  bool fGone = false;
};

class TSaneBackend : public TDeviceBackend {
 public:
  std::string Prefix() const override { return "sane"; }

  void Enumerate(std::vector<TDeviceDescription>& Out) override {
    std::shared_ptr<TSaneSession> session = fSession.Get();
    for (const TSaneDeviceName& d : ListSaneDevices(*session)) {
      TDeviceDescription desc;
      desc.ID = "sane:" + d.Name;
      desc.Name = d.Vendor + " " + d.Model;
      desc.Vendor = d.Vendor;
      desc.PortName = d.Name;
      desc.DriverVersion = "SANE 1";
      desc.Kind = dkScanner;
      Out.push_back(std::move(desc));
    }
  }

  std::shared_ptr<TDevice> Open(const std::string& ID) override {
    std::shared_ptr<TSaneSession> session = fSession.Get();
    SANE_Handle h = nullptr;
    if (!SaneAvailable(*session) || ID.size() <= 5 || Sane().sane_open(ID.c_str() + 5, &h) != SANE_STATUS_GOOD || !h) return nullptr;
    return std::make_shared<TSaneDevice>(h, std::move(session), ID.substr(5));
  }

 private:
  // Started at the first use, held while the backend lives.
  TSaneSessionHolder fSession;
};

}  // namespace

std::shared_ptr<TDeviceBackend> CreateSaneBackend() { return std::make_shared<TSaneBackend>(); }

}  // namespace plat
