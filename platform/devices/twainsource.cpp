// The common part of our TWAIN sources: states, capabilities, events,
// pending transfers and the three transfers of a page.
#include "platform/devices/twainsource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/devices/devices.h"

namespace plat {

namespace {

// Size of the bitmap info header in bytes. The palette starts right behind it, so both the DIB
// layout and the file offset in FileXfer are counted from this value.
constexpr uint32_t kBIHeader = 40;

// Turns a capability value into the 32-bit slot that containers use. A value that is not finite
// becomes 0, and the clamp spans the signed and unsigned 32-bit ranges together, so the integer
// conversions below stay defined. As TWTY_INT16, -1 becomes 0xFFFFFFFF, whose low two bytes are
// the 16-bit -1.
uint32_t EncodeItem(TW_UINT16 ItemType, double v) {
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -2147483648.0, 4294967295.0);
  switch (ItemType) {
    case TWTY_FIX32: return Fix32ToItem(DoubleToFix32(v));
    case TWTY_BOOL: return v != 0 ? 1u : 0u;
    case TWTY_INT8:
    case TWTY_INT16:
    case TWTY_INT32: return static_cast<uint32_t>(static_cast<int32_t>(std::clamp(std::lround(v), -2147483648L, 2147483647L)));
    default: return static_cast<uint32_t>(std::llround(v));
  }
}

// Writes one item at its own width. Text is cut to size - 1 bytes and gets no terminator here, so
// the memory behind it must already be zero. Numbers go through EncodeItem.
void PutItem(uint8_t* At, TW_UINT16 ItemType, double v, const std::string& Text) {
  const int64_t size = TWItemSize(ItemType);
  if (ItemType >= TWTY_STR32 && ItemType <= TWTY_STR255) {
    std::memcpy(At, Text.data(), std::min<size_t>(Text.size(), static_cast<size_t>(size - 1)));
    return;
  }
  const uint32_t item = EncodeItem(ItemType, v);
  // The low bytes of the slot come first in memory, so copying 1 or 2 of them yields the narrow
  // value. At most 4 bytes are written, whatever the item size.
  std::memcpy(At, &item, static_cast<size_t>(std::min<int64_t>(size, 4)));
}


}  // namespace

// Bytes of a row without padding, rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8
// = 2. The limits on width and depth keep the product far from 64-bit overflow. Results beyond 32
// bits are refused because callers store them in TW_UINT32 fields; -1 stands for a refusal.
int64_t TwainRowBytes(int64_t Width, int64_t BitsPerPixel) {
  if (Width < 0 || BitsPerPixel <= 0 || BitsPerPixel > 64 || Width > (int64_t{1} << 31)) return -1;
  const int64_t bytes = (Width * BitsPerPixel + 7) / 8;
  return bytes > 0xFFFFFFFFLL ? -1 : bytes;
}

// Builds a packed DIB, or returns an empty vector when the page is inconsistent, too large or of a
// depth not handled. One-bit pages are laid out here with a two-entry palette; the others are
// reduced to 8-bit samples and handed to MakeDeviceDIB.
std::vector<uint8_t> TwainPageToDIB(const TTwainPage& Page) {
  const int64_t w = Page.Info.ImageWidth, h = Page.Info.ImageLength, bpp = Page.Info.BitsPerPixel;
  const int64_t rowBytes = TwainRowBytes(w, bpp);
  if (w <= 0 || h <= 0 || rowBytes < 0 || Page.BytesPerRow < rowBytes) return {};
  // Dividing instead of multiplying proves that every row lies within Rows without risking an
  // overflow of h * BytesPerRow.
  if (Page.BytesPerRow > 0 && h > static_cast<int64_t>(Page.Rows.size()) / Page.BytesPerRow) return {};
  const int32_t dpi = static_cast<int32_t>(std::lround(std::clamp(Fix32ToDouble(Page.Info.XResolution), 0.0, 100000.0)));
  if (bpp == 1) {
    // DIB rows are padded to 4 bytes. A width of 33 gives ((33 + 31) / 32) * 4 = 8 bytes, although
    // the pixels fill only 5.
    const int64_t dibRow = ((w + 31) / 32) * 4;
    const int64_t total = kBIHeader + 8 + dibRow * h;
    if (total > (int64_t{1} << 31) - 1) return {};
    std::vector<uint8_t> dib(static_cast<size_t>(total), 0);
    // Converts dots per inch to dots per metre, rounded in integers: 300 dpi gives (3000000 + 127)
    // / 254 = 11811. The horizontal resolution serves for both axes.
    const uint32_t ppm = static_cast<uint32_t>((static_cast<int64_t>(dpi) * 10000 + 127) / 254);
    TWPut32(&dib[0], kBIHeader);
    TWPut32(&dib[4], static_cast<uint32_t>(w));
    TWPut32(&dib[8], static_cast<uint32_t>(h));
    TWPut16(&dib[12], 1);
    TWPut16(&dib[14], 1);
    TWPut32(&dib[20], static_cast<uint32_t>(dibRow * h));
    TWPut32(&dib[24], ppm);
    TWPut32(&dib[28], ppm);
    TWPut32(&dib[32], 2);
    TWPut32(&dib[40], 0x000000);  // entry 0 black
    TWPut32(&dib[44], 0xFFFFFF);  // entry 1 white
    // A positive height means the bottom row is stored first, so source row 0 goes to the last
    // place. Only rowBytes are copied; the padding keeps the zeros the vector was created with.
    for (int64_t y = 0; y < h; ++y)
      std::memcpy(&dib[static_cast<size_t>(kBIHeader + 8 + (h - 1 - y) * dibRow)],
                  Page.Rows.data() + y * Page.BytesPerRow, static_cast<size_t>(rowBytes));
    return dib;
  }
  int32_t channels = 0;
  int32_t sampleBytes = 0;
  switch (bpp) {
    case 8: channels = 1, sampleBytes = 1; break;
    case 16: channels = 1, sampleBytes = 2; break;
    case 24: channels = 3, sampleBytes = 1; break;
    case 48: channels = 3, sampleBytes = 2; break;
    default: return {};
  }
  // Bounds the number of samples to 2^31 before the buffer is sized. The division is possible
  // because h was checked to be above 0.
  if (w * channels > (int64_t{1} << 31) / h) return {};
  std::vector<uint8_t> rows(static_cast<size_t>(w * channels * h));
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* src = Page.Rows.data() + y * Page.BytesPerRow;
    uint8_t* dst = rows.data() + y * w * channels;
    for (int64_t i = 0; i < w * channels; ++i) {
      if (sampleBytes == 1) {
        dst[i] = src[i];
      } else {
        // A 16-bit sample is copied out because the row need not be aligned for it. Its high byte
        // is kept, so 0xABCD becomes 0xAB.
        uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        dst[i] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return MakeDeviceDIB(rows.data(), static_cast<int32_t>(w), static_cast<int32_t>(h), channels, dpi);
}

// Finds the application's buffer, which the flags describe as either a global handle or a plain
// pointer. For a handle, the capacity is the smaller of the stated length and the real block size.
// The result can be null, which MemXfer checks before it copies.
uint8_t* TwainXferBuffer(const TW_IMAGEMEMXFER& Xfer, uint64_t& Capacity) {
  Capacity = Xfer.Memory.Length;
  if (!(Xfer.Memory.Flags & TWMF_HANDLE)) return static_cast<uint8_t*>(Xfer.Memory.TheMem);
  Capacity = std::min<uint64_t>(Capacity, TWGlobalSize(Xfer.Memory.TheMem));
  return static_cast<uint8_t*>(TWGlobalLock(Xfer.Memory.TheMem));
}

TW_IDENTITY TwainSourceIdentity(TW_UINT32 Key, const std::string& Info, const std::string& Manufacturer,
                                const std::string& Family, const std::string& Name) {
  TW_IDENTITY id{};
  id.Id = Key;
  id.Version.MajorNum = 1;
  id.Version.Language = 0xFFFF;
  id.Version.Country = 1;
  TWSetString(id.Version.Info, Info);
  id.ProtocolMajor = TWON_PROTOCOLMAJOR;
  id.ProtocolMinor = TWON_PROTOCOLMINOR;
  // These are the two groups that TTwainBaseSource::Entry dispatches; a source that answers
  // another group has to extend both places.
  id.SupportedGroups = DG_CONTROL | DG_IMAGE;
  TWSetString(id.Manufacturer, Manufacturer);
  TWSetString(id.ProductFamily, Family);
  TWSetString(id.ProductName, Name);
  return id;
}

// ---------------------------------------------------------------------------
// Capability values and containers

TTwainCapValue TTwainCapValue::One(TW_UINT16 ItemType, double Value, bool Settable) {
  TTwainCapValue c;
  c.ItemType = ItemType;
  c.ConType = TWON_ONEVALUE;
  // Both start out equal, but only Current changes when the application sets the capability.
  // Default remains as the value MSG_RESET goes back to.
  c.Current = c.Default = Value;
  c.Settable = Settable;
  return c;
}

// Current should be one of Items: the container stores positions rather than values, and a value
// that is not found is reported as position 0.
TTwainCapValue TTwainCapValue::Enum(TW_UINT16 ItemType, std::vector<double> Items, double Current, bool Settable) {
  TTwainCapValue c;
  c.ItemType = ItemType;
  c.ConType = TWON_ENUMERATION;
  c.Items = std::move(Items);
  c.Current = c.Default = Current;
  c.Settable = Settable;
  return c;
}

TTwainCapValue TTwainCapValue::Range(TW_UINT16 ItemType, double Min, double Max, double Step, double Current) {
  TTwainCapValue c;
  c.ItemType = ItemType;
  c.ConType = TWON_RANGE;
  c.Min = Min;
  c.Max = Max;
  c.Step = Step;
  c.Current = c.Default = Current;
  return c;
}

// A text capability is read-only to the application, but the source may replace Text itself, as
// EnsurePage does with the caption.
TTwainCapValue TTwainCapValue::Str(const std::string& Text) {
  TTwainCapValue c;
  c.ItemType = TWTY_STR255;
  c.ConType = TWON_ONEVALUE;
  c.Text = Text;
  c.Settable = false;
  return c;
}

// Decides whether the application may set this value. List items match within one FIX32 step of
// 1/65536, so a fraction that was rounded on its way through a container is still recognised. A
// range tests its two ends, and a single value accepts any finite number, leaving closer limits to
// OnSet.
bool TTwainCapValue::Allows(double Value) const {
  if (!std::isfinite(Value)) return false;
  auto near = [&](double a) { return std::fabs(a - Value) < 1.0 / 65536.0 + 1e-9; };
  switch (ConType) {
    case TWON_ENUMERATION:
    case TWON_ARRAY: return std::any_of(Items.begin(), Items.end(), near);
    case TWON_RANGE: return Value >= Min - 1e-9 && Value <= Max + 1e-9;
    default: return true;
  }
}

// The type decides how the same bytes are read: 0xFFFF is -1 as TWTY_INT16 and 65535 as
// TWTY_UINT16. Types not listed, strings among them, read as 0. The caller must make sure the
// item's bytes are there.
double TwainItemValue(TW_UINT16 ItemType, const uint8_t* Item) {
  switch (ItemType) {
    case TWTY_INT8: return static_cast<int8_t>(Item[0]);
    case TWTY_UINT8: return Item[0];
    case TWTY_INT16: return static_cast<int16_t>(TWGet16(Item));
    case TWTY_UINT16:
    case TWTY_BOOL: return TWGet16(Item);
    case TWTY_INT32: return static_cast<int32_t>(TWGet32(Item));
    case TWTY_UINT32: return TWGet32(Item);
    case TWTY_FIX32: return Fix32ToDouble(ItemToFix32(TWGet32(Item)));
    default: return 0;
  }
}

// Packs a capability into a newly allocated container of the wanted kind and returns its handle,
// which the capability calls pass on to the application. An unknown item type or kind gives null.
// Default matters only for TWON_ONEVALUE, since enumerations and ranges carry both the current and
// the default value.
TW_HANDLE TwainMakeContainer(const TTwainCapValue& Cap, TW_UINT16 Kind, bool Default) {
  const int64_t itemSize = TWItemSize(Cap.ItemType);
  if (itemSize <= 0) return nullptr;
  const bool text = Cap.ItemType >= TWTY_STR32 && Cap.ItemType <= TWTY_STR255;
  TW_HANDLE h = nullptr;
  auto indexOf = [&](double v) -> uint32_t {
    for (size_t i = 0; i < Cap.Items.size(); ++i)
      if (std::fabs(Cap.Items[i] - v) < 1e-9) return static_cast<uint32_t>(i);
    return 0;
  };
  switch (Kind) {
    case TWON_ONEVALUE: {
      // A numeric single value always takes a 2-byte type and a 4-byte slot, 6 bytes in all. Text
      // takes its full fixed length instead of the slot.
      h = TWGlobalAlloc(text ? 2 + static_cast<uint64_t>(itemSize) : 6);
      auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
      if (!p) return nullptr;
      TWPut16(p, Cap.ItemType);
      PutItem(p + 2, text ? Cap.ItemType : (itemSize > 4 ? TWTY_UINT32 : Cap.ItemType), Default ? Cap.Default : Cap.Current,
              Cap.Text);
      break;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const uint64_t header = Kind == TWON_ENUMERATION ? TW_ENUMERATION_HEADER : TW_ARRAY_HEADER;
      h = TWGlobalAlloc(header + Cap.Items.size() * static_cast<uint64_t>(itemSize));
      auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
      if (!p) return nullptr;
      TWPut16(p, Cap.ItemType);
      TWPut32(p + 2, static_cast<uint32_t>(Cap.Items.size()));
      // Arrays have no current or default position; their items follow the count directly.
      if (Kind == TWON_ENUMERATION) {
        TWPut32(p + 6, indexOf(Cap.Current));
        TWPut32(p + 10, indexOf(Cap.Default));
      }
      // Items are packed at their own width here, unlike the 4-byte slots of single values and
      // ranges, so the step is itemSize.
      for (size_t i = 0; i < Cap.Items.size(); ++i) PutItem(p + header + i * itemSize, Cap.ItemType, Cap.Items[i], "");
      break;
    }
    case TWON_RANGE: {
      // A range is a 2-byte type and five 4-byte slots: 2 + 5 * 4 = 22. Default comes before
      // Current, which is why the reader finds the current value at offset 18.
      h = TWGlobalAlloc(22);
      auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
      if (!p) return nullptr;
      TWPut16(p, Cap.ItemType);
      TWPut32(p + 2, EncodeItem(Cap.ItemType, Cap.Min));
      TWPut32(p + 6, EncodeItem(Cap.ItemType, Cap.Max));
      TWPut32(p + 10, EncodeItem(Cap.ItemType, Cap.Step));
      TWPut32(p + 14, EncodeItem(Cap.ItemType, Cap.Default));
      TWPut32(p + 18, EncodeItem(Cap.ItemType, Cap.Current));
      break;
    }
    default: return nullptr;
  }
  return h;
}

// Reads a container the application filled in, checking the block size before each access. Value
// receives the current item, or the first one of an array. Only numeric items of up to 4 bytes are
// accepted. ItemType may already be written when the result is false, so the outputs count only on
// success.
bool TwainReadContainer(TW_UINT16 ConType, TW_HANDLE Container, TW_UINT16& ItemType, double& Value,
                        std::vector<double>* Items) {
  const auto* p = static_cast<const uint8_t*>(TWGlobalLock(Container));
  const uint64_t size = TWGlobalSize(Container);
  if (!p || size < 2) return false;
  ItemType = TWGet16(p);
  const int64_t itemSize = TWItemSize(ItemType);
  if (itemSize <= 0 || itemSize > 4) return false;
  switch (ConType) {
    case TWON_ONEVALUE:
      if (size < 6) return false;
      Value = TwainItemValue(ItemType, p + 2);
      return true;
    case TWON_RANGE:
      if (size < 22) return false;
      Value = TwainItemValue(ItemType, p + 18);
      return true;
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
      const uint64_t header = ConType == TWON_ENUMERATION ? TW_ENUMERATION_HEADER : TW_ARRAY_HEADER;
      if (size < header) return false;
      const uint64_t n = TWGet32(p + 2);
      // The count comes from the application, so it is compared with the number of items that fit
      // in the block. Dividing avoids an overflow in n * itemSize.
      if (n > (size - header) / static_cast<uint64_t>(itemSize)) return false;
      uint64_t current = 0;
      if (ConType == TWON_ENUMERATION) current = TWGet32(p + 6);
      // Also refuses an empty list, since position 0 is not below a count of 0.
      if (current >= n) return false;
      Value = TwainItemValue(ItemType, p + header + current * itemSize);
      if (Items) {
        Items->clear();
        for (uint64_t i = 0; i < n; ++i) Items->push_back(TwainItemValue(ItemType, p + header + i * itemSize));
      }
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// The source

TTwainBaseSource::TTwainBaseSource() {
  // A negative count means no limit, as EndTransfer reads it. The hook below refuses 0 and
  // anything outside 1 to 32767 apart from -1.
  fCaps[CAP_XFERCOUNT] = TTwainCapValue::One(TWTY_INT16, -1);
  fCaps[CAP_XFERCOUNT].OnSet = [](double v) { return v == -1 || (v >= 1 && v <= 32767); };
  fCaps[ICAP_XFERMECH] = TTwainCapValue::Enum(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, TWSX_NATIVE);
  // A list with a single entry lets the application ask for and set the one supported choice,
  // while Allows rejects every other value.
  fCaps[ICAP_COMPRESSION] = TTwainCapValue::Enum(TWTY_UINT16, {TWCP_NONE}, TWCP_NONE);
  fCaps[ICAP_PIXELFLAVOR] = TTwainCapValue::Enum(TWTY_UINT16, {TWPF_CHOCOLATE}, TWPF_CHOCOLATE);
  fCaps[ICAP_PLANARCHUNKY] = TTwainCapValue::Enum(TWTY_UINT16, {TWPC_CHUNKY}, TWPC_CHUNKY);
  fCaps[ICAP_UNITS] = TTwainCapValue::Enum(TWTY_UINT16, {TWUN_INCHES}, TWUN_INCHES);
  fCaps[CAP_INDICATORS] = TTwainCapValue::One(TWTY_BOOL, 1);
  fCaps[CAP_UICONTROLLABLE] = TTwainCapValue::One(TWTY_BOOL, 1, false);
  fCaps[CAP_DEVICEONLINE] = TTwainCapValue::One(TWTY_BOOL, 1, false);
  // Off at the start, so ImageInfo reads the page first when its size is unknown, until the
  // application declares that it accepts -1.
  fCaps[ICAP_UNDEFINEDIMAGESIZE] = TTwainCapValue::One(TWTY_BOOL, 0);
  ResetFileSetup();
}

TW_SETUPFILEXFER TTwainBaseSource::DefaultFileSetup() {
  TW_SETUPFILEXFER s;
  std::memset(&s, 0, sizeof s);
  std::strcpy(s.FileName, "TWAIN.BMP");
  s.Format = TWFF_BMP;
  return s;
}

void TTwainBaseSource::ResetFileSetup() { fFileSetup = DefaultFileSetup(); }

// Moves the source to state 4, where capabilities can be set and it can be enabled. The site is
// kept by address, so it must outlive the source's use of it up to Close.
bool TTwainBaseSource::Open(TTwainSourceSite& Site) {
  fSite = &Site;
  fState = 4;
  fCondition = TWCC_SUCCESS;
  return true;
}

void TTwainBaseSource::Close() {
  // Pages still pending are ended first, while the site and the page are in place; both are
  // dropped below.
  if (fState >= 6) EndPages();
  fState = 3;
  fSite = nullptr;
  fPage = TTwainPage();
  fPageRead = false;
}

void TTwainBaseSource::PostEvent(TW_UINT16 Msg) {
  if (!fSite) return;
  // The high half names the enabling, so an event left over from an
  // earlier one is not taken for this one's.
  fSite->PostEvent(static_cast<TW_UINT32>(Msg) | (static_cast<TW_UINT32>(fGeneration & 0xFFFF) << 16));
}

TW_UINT16 TTwainBaseSource::Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  if (DG == DG_CONTROL) return ControlEntry(DAT, MSG, Data);
  if (DG == DG_IMAGE) return ImageEntry(DAT, MSG, Data);
  return Fail(TWCC_BADPROTOCOL);
}

// Runs once the state is 5. Showing only the settings finishes at once with MSG_CLOSEDSOK;
// otherwise the first page is started.
void TTwainBaseSource::Enabled(bool UIOnly, bool ShowUI) {
  (void)ShowUI;
  if (UIOnly) {
    PostEvent(MSG_CLOSEDSOK);
    return;
  }
  BeginPages();
}

void TTwainBaseSource::ResetPage() {
  fPage = TTwainPage();
  fPageRead = fPageFailed = fPageCancelled = false;
  // The condition reported for a page that fails without a more exact one having been set.
  fPageCondition = TWCC_OPERATIONERROR;
  fNextRow = 0;
}

bool TTwainBaseSource::NextPage() {
  // Must come before StartPage, which may raise fPageFailed; clearing the flags afterwards would
  // lose that failure.
  ResetPage();
  // A page that could not start (a jam while feeding it) is pending all the
  // same: its transfer fails, so the batch does not end as if it were over.
  return StartPage() || fPageFailed;
}

// Starts the first page of a batch. The state is raised to 6 before the event is posted, so an
// application that answers at once finds the transfer ready. Without a page, the application is
// asked to disable the source.
void TTwainBaseSource::BeginPages() {
  if (NextPage()) {
    fState = 6;
    PostEvent(MSG_XFERREADY);
  } else {
    EndPages();
    PostEvent(MSG_CLOSEDSREQ);
  }
}

// The common answer of the three transfers when EnsurePage fails. A cancelled page moves to state
// 7 and so counts as transferred when it is ended. A failed one leaves the state alone and reports
// its condition.
TW_UINT16 TTwainBaseSource::PageFailure() {
  if (fPageCancelled) {
    fState = 7;
    return TWRC_CANCEL;
  }
  return Fail(fPageCondition);
}

// Reads the pending page on first need and keeps the outcome until ResetPage, so information and
// transfer calls share one scan and a failed page is not read again. The page goes into a local
// first and replaces fPage only once its sizes agree.
bool TTwainBaseSource::EnsurePage() {
  if (fPageRead) return true;
  if (fPageFailed) return false;
  TTwainPage page;
  if (!ReadPage(page)) {
    fPageFailed = true;
    return false;
  }
  // The transfers index Rows from these numbers, so a row shorter than its pixels, a negative
  // length or more rows than were delivered counts as a failed page.
  const int64_t need = TwainRowBytes(page.Info.ImageWidth, page.Info.BitsPerPixel);
  if (need < 0 || page.BytesPerRow < need || page.Info.ImageLength < 0 ||
      (page.BytesPerRow > 0 && page.Info.ImageLength > static_cast<int64_t>(page.Rows.size()) / page.BytesPerRow)) {
    fPageFailed = true;
    return false;
  }
  fPage = std::move(page);
  fPageRead = true;
  // Looked up with find so that a source without a caption capability does not gain one by the
  // assignment.
  auto caption = fCaps.find(CAP_CAPTION);
  if (caption != fCaps.end()) caption->second.Text = fPage.Caption;
  return true;
}

// Dispatches the control operations. A break means the message is not handled for that data type
// and ends in TWCC_BADPROTOCOL at the bottom.
TW_UINT16 TTwainBaseSource::ControlEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  switch (DAT) {
    case DAT_CAPABILITY: return CapabilityEntry(MSG, static_cast<TW_CAPABILITY*>(Data));
    case DAT_USERINTERFACE: {
      if (!Data) return Fail(TWCC_BADVALUE);
      if (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) {
        if (fState != 4) return Fail(TWCC_SEQERROR);
        fUI = *static_cast<TW_USERINTERFACE*>(Data);
        // State, generation and count are set before Enabled, because it may raise the state to 6
        // and post an event carrying the new generation.
        fState = 5;
        ++fGeneration;
        fTransferred = 0;
        Enabled(MSG == MSG_ENABLEDSUIONLY, fUI.ShowUI != 0);
        return TWRC_SUCCESS;
      }
      if (MSG == MSG_DISABLEDS) {
        // Pending pages must be ended or reset first; EndTransfer is what brings the state back to
        // 5.
        if (fState != 5) return Fail(TWCC_SEQERROR);
        fState = 4;
        return TWRC_SUCCESS;
      }
      break;
    }
    case DAT_EVENT: {
      if (MSG != MSG_PROCESSEVENT || !Data) break;
      auto* e = static_cast<TW_EVENT*>(Data);
      e->TWMessage = MSG_NULL;
      const auto* m = static_cast<const TW_WINMSG*>(e->pEvent);
      // The message is ours only if its number, the source id in wParam and the generation in the
      // high half of lParam all match. With fGeneration at 3, an lParam of 0x00030101 delivers
      // message 0x0101, while 0x00020101 is left over from the previous enabling.
      if (fState < 5 || !m || !fSite || m->message != TWM_DSEVENT || m->wParam != fSite->Identity().Id ||
          ((static_cast<uintptr_t>(m->lParam) >> 16) & 0xFFFF) != (fGeneration & 0xFFFF))
        return TWRC_NOTDSEVENT;
      e->TWMessage = static_cast<TW_UINT16>(static_cast<uintptr_t>(m->lParam) & 0xFFFF);
      return TWRC_DSEVENT;
    }
    case DAT_PENDINGXFERS: {
      auto* p = static_cast<TW_PENDINGXFERS*>(Data);
      if (!p) return Fail(TWCC_BADVALUE);
      if (MSG == MSG_GET) {
        p->Count = fState >= 6 ? 0xFFFF : 0;
        p->EOJ = 0;
        return TWRC_SUCCESS;
      }
      if (MSG == MSG_ENDXFER || MSG == MSG_RESET) return EndTransfer(p, MSG == MSG_RESET);
      break;
    }
    case DAT_SETUPMEMXFER: {
      if (MSG != MSG_GET || !Data) break;
      auto* s = static_cast<TW_SETUPMEMXFER*>(Data);
      // One byte per row stands in when no page is pending or its information is not available,
      // which also keeps the division below valid.
      int64_t rowBytes = 1;
      TW_IMAGEINFO info{};
      if (fState >= 6 && (fPageRead ? (info = fPage.Info, true) : PageInfo(info)))
        rowBytes = std::max<int64_t>(1, TwainRowBytes(std::max<TW_INT32>(info.ImageWidth, 1), std::max<TW_INT16>(info.BitsPerPixel, 1)));
      s->MinBufSize = static_cast<TW_UINT32>(rowBytes);
      s->MaxBufSize = 0xFFFFFFFFu;
      // The largest whole number of rows within 64 KB, but at least one row. For 2550 bytes per
      // row that is 25 * 2550 = 63750; for 70000 the quotient is 0 and one row is suggested.
      s->Preferred = static_cast<TW_UINT32>(std::max<int64_t>(rowBytes, (65536 / rowBytes) * rowBytes));
      return TWRC_SUCCESS;
    }
    case DAT_SETUPFILEXFER: {
      auto* s = static_cast<TW_SETUPFILEXFER*>(Data);
      if (!s) return Fail(TWCC_BADVALUE);
      switch (MSG) {
        case MSG_GET:
          *s = fFileSetup;
          return TWRC_SUCCESS;
        case MSG_GETDEFAULT:
        case MSG_RESET: {
          if (MSG == MSG_RESET) ResetFileSetup();
          *s = DefaultFileSetup();
          return TWRC_SUCCESS;
        }
        case MSG_SET: {
          if (fState < 4 || fState > 6) return Fail(TWCC_SEQERROR);
          fFileSetup = *s;
          // The application's name may fill the whole field, so the last byte is forced to end the
          // string.
          fFileSetup.FileName[sizeof fFileSetup.FileName - 1] = 0;
          if (fFileSetup.Format != TWFF_BMP) {
            // Pictures are written as bitmap files only.
            fFileSetup.Format = TWFF_BMP;
            // The file name is kept, and this code tells the application that its format was
            // changed.
            return TWRC_CHECKSTATUS;
          }
          return TWRC_SUCCESS;
        }
        default: break;
      }
      break;
    }
    case DAT_STATUS: {
      if (MSG != MSG_GET || !Data) break;
      static_cast<TW_STATUS*>(Data)->ConditionCode = fCondition;
      static_cast<TW_STATUS*>(Data)->Reserved = 0;
      // The condition is handed out once; a second query without a new failure answers
      // TWCC_SUCCESS.
      fCondition = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    }
    case DAT_CUSTOMDSDATA: {
      auto* c = static_cast<TW_CUSTOMDSDATA*>(Data);
      if (!c) return Fail(TWCC_BADVALUE);
      if (MSG == MSG_GET) {
        const std::vector<uint8_t> bytes = CustomData();
        TW_HANDLE h = TWGlobalAlloc(bytes.size());
        auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
        if (!p) return Fail(TWCC_LOWMEMORY);
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        c->InfoLength = static_cast<TW_UINT32>(bytes.size());
        c->hData = h;
        return TWRC_SUCCESS;
      }
      if (MSG == MSG_SET) {
        if (fState != 4) return Fail(TWCC_SEQERROR);
        const auto* p = static_cast<const uint8_t*>(TWGlobalLock(c->hData));
        // The stated length must fit in the real block, because SetCustomData receives just the
        // pointer and that length.
        if (!p || c->InfoLength > TWGlobalSize(c->hData)) return Fail(TWCC_BADVALUE);
        return SetCustomData(p, c->InfoLength) ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
      }
      break;
    }
    case DAT_XFERGROUP:
      if (MSG != MSG_GET || !Data) break;
      *static_cast<TW_UINT32*>(Data) = DG_IMAGE;
      return TWRC_SUCCESS;
    default: break;
  }
  return Fail(TWCC_BADPROTOCOL);
}

// Ends the current page and starts the next, or finishes the batch. With a limit of 2, the second
// end makes fTransferred 2, no further page is started and the state falls to 5. A reset skips the
// counting and drops whatever is left.
TW_UINT16 TTwainBaseSource::EndTransfer(TW_PENDINGXFERS* Pending, bool Reset) {
  if (fState < 6) return Fail(TWCC_SEQERROR);
  bool more = false;
  if (!Reset) {
    // Only a page that reached state 7 counts, so one skipped or failed in state 6 does not use up
    // the application's limit.
    if (fState == 7) ++fTransferred;
    const double limit = fCaps[CAP_XFERCOUNT].Current;
    if ((limit < 0 || fTransferred < limit) && MorePages()) more = NextPage();
  }
  Pending->EOJ = 0;
  if (more) {
    fState = 6;
    Pending->Count = 0xFFFF;  // not known
    return TWRC_SUCCESS;
  }
  EndPages();
  fState = 5;
  Pending->Count = 0;
  // Called last, when the state is 5 and the pending count is already filled in.
  BatchEnded();
  return TWRC_SUCCESS;
}

TW_UINT16 TTwainBaseSource::CapabilityEntry(TW_UINT16 MSG, TW_CAPABILITY* Cap) {
  if (!Cap) return Fail(TWCC_BADVALUE);
  // This list is built from fCaps on each request, so capabilities added by a derived source
  // appear without further work. It names itself by hand.
  if (Cap->Cap == CAP_SUPPORTEDCAPS && (MSG == MSG_GET || MSG == MSG_GETCURRENT)) {
    TTwainCapValue list;
    list.ItemType = TWTY_UINT16;
    list.ConType = TWON_ARRAY;
    list.Items.push_back(CAP_SUPPORTEDCAPS);
    for (const auto& [id, value] : fCaps) list.Items.push_back(id);
    Cap->ConType = TWON_ARRAY;
    Cap->hContainer = TwainMakeContainer(list, TWON_ARRAY);
    return Cap->hContainer ? TWRC_SUCCESS : Fail(TWCC_LOWMEMORY);
  }
  auto it = fCaps.find(Cap->Cap);
  if (it == fCaps.end()) return Fail(TWCC_CAPUNSUPPORTED);
  TTwainCapValue& c = it->second;
  switch (MSG) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
      // MSG_GET returns the whole set of choices in the capability's own container; the other two
      // return a single value.
      const TW_UINT16 kind = MSG == MSG_GET ? c.ConType : TW_UINT16{TWON_ONEVALUE};
      Cap->ConType = kind;
      Cap->hContainer = TwainMakeContainer(c, kind, MSG == MSG_GETDEFAULT);
      return Cap->hContainer ? TWRC_SUCCESS : Fail(TWCC_LOWMEMORY);
    }
    case MSG_QUERYSUPPORT: {
      TTwainCapValue q = TTwainCapValue::One(TWTY_INT32, c.Settable ? 0x1F : 0x0D);
      Cap->ConType = TWON_ONEVALUE;
      Cap->hContainer = TwainMakeContainer(q, TWON_ONEVALUE);
      return TWRC_SUCCESS;
    }
    case MSG_SET:
    case MSG_RESET: {
      if (fState != 4) return Fail(TWCC_SEQERROR);
      if (!c.Settable) return Fail(TWCC_CAPBADOPERATION);
      // A reset goes through the same checks with the default; for MSG_SET the value is replaced
      // by the one in the container.
      double v = c.Default;
      if (MSG == MSG_SET) {
        TW_UINT16 type = 0;
        if (!TwainReadContainer(Cap->ConType, Cap->hContainer, type, v)) return Fail(TWCC_BADVALUE);
      }
      if (!c.Allows(v)) return Fail(TWCC_BADVALUE);
      // The hook runs after Allows and before Current is stored, so it can still refuse, and a
      // refused value leaves the capability as it was.
      if (c.OnSet && !c.OnSet(v)) return Fail(TWCC_BADVALUE);
      c.Current = v;
      if (MSG == MSG_RESET) {
        Cap->ConType = TWON_ONEVALUE;
        Cap->hContainer = TwainMakeContainer(c, TWON_ONEVALUE);
      }
      return TWRC_SUCCESS;
    }
    default: break;
  }
  return Fail(TWCC_CAPBADOPERATION);
}

TW_UINT16 TTwainBaseSource::ImageEntry(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  // The file transfer is the one image operation without a data argument, since its target was
  // given through DAT_SETUPFILEXFER.
  if (!Data && DAT != DAT_IMAGEFILEXFER) return Fail(TWCC_BADVALUE);
  switch (DAT) {
    case DAT_IMAGEINFO:
      if (MSG != MSG_GET) break;
      if (fState < 6) return Fail(TWCC_SEQERROR);
      return ImageInfo(*static_cast<TW_IMAGEINFO*>(Data));
    case DAT_IMAGELAYOUT: {
      auto* l = static_cast<TW_IMAGELAYOUT*>(Data);
      if (MSG == MSG_GET || MSG == MSG_GETCURRENT || MSG == MSG_GETDEFAULT) {
        std::memset(l, 0, sizeof *l);
        return GetFrame(l->Frame) ? TWRC_SUCCESS : Fail(TWCC_BADPROTOCOL);
      }
      if (MSG == MSG_SET) {
        if (fState != 4) return Fail(TWCC_SEQERROR);
        return SetFrame(l->Frame) ? TWRC_SUCCESS : Fail(TWCC_BADVALUE);
      }
      break;
    }
    case DAT_IMAGEMEMXFER:
      if (MSG != MSG_GET) break;
      // A memory transfer takes several calls per page, so it continues in state 7. The native and
      // file transfers deliver the page in one call and therefore start only from state 6.
      if (fState != 6 && fState != 7) return Fail(TWCC_SEQERROR);
      return MemXfer(*static_cast<TW_IMAGEMEMXFER*>(Data));
    case DAT_IMAGENATIVEXFER:
      if (MSG != MSG_GET) break;
      if (fState != 6) return Fail(TWCC_SEQERROR);
      return NativeXfer(*static_cast<TW_HANDLE*>(Data));
    case DAT_IMAGEFILEXFER:
      if (MSG != MSG_GET) break;
      if (fState != 6) return Fail(TWCC_SEQERROR);
      return FileXfer();
    default: break;
  }
  return Fail(TWCC_BADPROTOCOL);
}

// Prefers the facts of a page already read over the device's forecast from PageInfo, as the real
// size may differ from it.
TW_UINT16 TTwainBaseSource::ImageInfo(TW_IMAGEINFO& Info) {
  if (fPageRead) {
    Info = fPage.Info;
    return TWRC_SUCCESS;
  }
  if (fPageFailed) return Fail(fPageCondition);
  if (!PageInfo(Info)) return Fail(TWCC_OPERATIONERROR);
  // A length the device learns only by scanning is told as -1 when the
  // application accepts that; otherwise the page is scanned first.
  if ((Info.ImageLength < 0 || Info.ImageWidth < 0) && fCaps[ICAP_UNDEFINEDIMAGESIZE].Current == 0) {
    if (!EnsurePage()) return Fail(fPageCondition);
    Info = fPage.Info;
  }
  return TWRC_SUCCESS;
}

// Copies the next strip of whole rows. A page of 1000 rows at 2550 bytes with a 63750-byte buffer
// goes out 25 rows at a time: YOffset runs 0, 25, 50, and the 40th call returns TWRC_XFERDONE.
// fNextRow carries the position between calls.
TW_UINT16 TTwainBaseSource::MemXfer(TW_IMAGEMEMXFER& Xfer) {
  if (!EnsurePage()) return PageFailure();
  const int64_t total = fPage.Info.ImageLength, bpr = fPage.BytesPerRow;
  // Covers a further call after the last strip, as well as a page without rows.
  if (fNextRow >= total || bpr <= 0) return Fail(TWCC_SEQERROR);
  uint64_t capacity = 0;
  uint8_t* buffer = TwainXferBuffer(Xfer, capacity);
  if (!buffer) return Fail(TWCC_BADVALUE);
  const int64_t rows = std::min<int64_t>(total - fNextRow, static_cast<int64_t>(capacity / static_cast<uint64_t>(bpr)));
  // A buffer that cannot hold one full row is refused, because rows are not split across strips.
  if (rows < 1) return Fail(TWCC_BADVALUE);
  std::memcpy(buffer, fPage.Rows.data() + fNextRow * bpr, static_cast<size_t>(rows * bpr));
  Xfer.Compression = TWCP_NONE;
  Xfer.BytesPerRow = static_cast<TW_UINT32>(bpr);
  Xfer.Columns = static_cast<TW_UINT32>(fPage.Info.ImageWidth);
  Xfer.Rows = static_cast<TW_UINT32>(rows);
  Xfer.XOffset = 0;
  Xfer.YOffset = static_cast<TW_UINT32>(fNextRow);
  Xfer.BytesWritten = static_cast<TW_UINT32>(rows * bpr);
  fNextRow += rows;
  fState = 7;
  return fNextRow >= total ? TWRC_XFERDONE : TWRC_SUCCESS;
}

// Hands the page over as a DIB in a global block. The application's handle is written only on
// success, and from then on the block is the application's.
TW_UINT16 TTwainBaseSource::NativeXfer(TW_HANDLE& Dib) {
  if (!EnsurePage()) return PageFailure();
  const std::vector<uint8_t> dib = TwainPageToDIB(fPage);
  TW_HANDLE h = dib.empty() ? nullptr : TWGlobalAlloc(dib.size());
  auto* p = static_cast<uint8_t*>(TWGlobalLock(h));
  if (!p) return Fail(TWCC_LOWMEMORY);
  std::memcpy(p, dib.data(), dib.size());
  Dib = h;
  fState = 7;
  return TWRC_XFERDONE;
}

// Writes the page as a bitmap file: a 14-byte file header followed by the same DIB the native
// transfer delivers.
TW_UINT16 TTwainBaseSource::FileXfer() {
  if (!EnsurePage()) return PageFailure();
  const std::vector<uint8_t> dib = TwainPageToDIB(fPage);
  if (dib.size() < kBIHeader) return Fail(TWCC_LOWMEMORY);
  uint32_t colours = TWGet32(&dib[32]);
  const uint16_t bits = TWGet16(&dib[14]);
  // A colour count of 0 means a full palette at depths up to 8 bits, so 8 bits give 256 entries.
  // The pixel offset needs the real number.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  // For a 1-bit page this is 14 + 40 + 4 * 2 = 62.
  const uint32_t offset = 14 + kBIHeader + 4 * colours;
  uint8_t head[14] = {'B', 'M'};
  TWPut32(head + 2, static_cast<uint32_t>(14 + dib.size()));
  TWPut32(head + 10, offset);
  std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
  bytes.append(reinterpret_cast<const char*>(dib.data()), dib.size());
  try {
    WriteFileAtomic(std::string(fFileSetup.FileName, strnlen(fFileSetup.FileName, sizeof fFileSetup.FileName)), bytes);
  } catch (const Exception&) {
    // The state stays at 6 and the page is kept, so the application can choose another file name
    // and ask again without a new scan.
    return Fail(TWCC_DENIED);
  }
  fState = 7;
  return TWRC_XFERDONE;
}

}  // namespace plat
