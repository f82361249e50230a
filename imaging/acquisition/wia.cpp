// TIEWia: devices, connection, the item tree, properties, thumbnails and
// events. The transfer is in wia_transfer.cpp.
#include "imaging/acquisition/acquisitionunit.h"
#include "imaging/acquisition/wia.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/core/exceptions.h"
#include "platform/services/comctrls.h"
#include "platform/services/uiservices.h"

namespace ie {

namespace {

// Trees deeper than this are not mirrored (a device's loop of folders).
constexpr int32_t kMaxTreeDepth = 32;

// Compares without regard to case by folding one byte at a time, so "CANON" equals "canon", while
// bytes outside ASCII follow the C locale. The cast to unsigned char is needed because tolower is
// undefined for negative values. The size test comes first because std::equal walks b by a's
// length.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsInt32Vector(const TIEVariant& v) { return std::holds_alternative<std::vector<int32_t>>(v); }

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

TIEWiaItemType IEWiaItemTypeFromFlags(uint32_t Flags) {
  TIEWiaItemType t;
  // Bit n becomes the element n places after witImage, so flags 0x5 (bits 0 and 2) give witImage
  // and witFolder. This relies on the enum's order; witFree has no bit and is not set here.
  for (int bit = 0; bit < 18; ++bit)
    if (Flags & (1u << bit)) t.Include(static_cast<TIEWiaItemTypeElement>(witImage + bit));
  if (Flags & 0x80000000u) t.Include(witRemoved);
  // witMask is present as soon as one of the known bits is set, so for known flags the set is
  // never without it; flags of 0 give an empty set.
  if (Flags & 0x8003FFFFu) t.Include(witMask);
  return t;
}

TIEWiaAttrib IEWiaAttribFromFlags(uint32_t Flags) {
  TIEWiaAttrib a;
  // The seven low bits follow the enum from iewaRead to iewaFlag. Caching has a separate flag
  // outside that run and is tested by itself below.
  for (int bit = 0; bit < 7; ++bit)
    if (Flags & (1u << bit)) a.Include(static_cast<TIEWiaAttribElement>(iewaRead + bit));
  if (Flags & plat::dpaCacheable) a.Include(iewaCacheable);
  return a;
}

TIEVariant TIEWiaValues::GetValues(int32_t idx) const {
  if (idx < 0 || idx >= static_cast<int32_t>(fValues.size())) return {};
  return fValues[static_cast<size_t>(idx)];
}

// A branch is taken only when the attribute and the type held in Raw agree; otherwise Values keeps
// its defaults. List entries are appended, so pass a fresh Values, as GetItemPropertyAttrib does.
void IEWiaFillValues(TIEWiaAttrib Attrib, const TIEVariant& Raw, TIEWiaValues& Values) {
  if (Attrib.Contains(iewaRange) && IsInt32Vector(Raw)) {
    const auto& e = std::get<std::vector<int32_t>>(Raw);
    // Each position is tested separately, so a short range vector fills what it has and leaves the
    // rest at 0. The nominal value comes before the maximum.
    if (e.size() > 0) Values.min = e[0];
    if (e.size() > 1) Values.normal = e[1];
    if (e.size() > 2) Values.max = e[2];
    if (e.size() > 3) Values.step = e[3];
  } else if (Attrib.Contains(iewaList) && IsInt32Vector(Raw)) {
    const auto& e = std::get<std::vector<int32_t>>(Raw);
    if (e.empty()) return;
    // The count comes from the device: never beyond the entries present.
    const int64_t present = static_cast<int64_t>(e.size()) - 2;
    // For {5, 10, 10, 20} two entries are present, so the claimed 5 becomes 2 and the values are
    // 10 and 20. With a single element present is -1; the inner max lifts it to 0, since clamp
    // needs its upper bound not below its lower one.
    const int64_t count = std::clamp<int64_t>(e[0], 0, std::max<int64_t>(0, present));
    Values.count = static_cast<int32_t>(count);
    if (e.size() > 1) Values.normal = e[1];
    for (int64_t i = 0; i < count; ++i) Values.fValues.emplace_back(e[static_cast<size_t>(2 + i)]);
  } else if (Attrib.Contains(iewaList) && std::holds_alternative<std::vector<plat::TDeviceGuid>>(Raw)) {
    const auto& e = std::get<std::vector<plat::TDeviceGuid>>(Raw);
    // A list of identifiers has no leading count or nominal entry: every element is a value, and
    // the nominal stays 0.
    Values.count = static_cast<int32_t>(std::min<size_t>(e.size(), INT32_MAX));
    Values.normal = int32_t{0};
    for (const auto& g : e) Values.fValues.emplace_back(IEWiaGuidToText(g));
  } else if (Attrib.Contains(iewaFlag) && IsInt32Vector(Raw)) {
    const auto& e = std::get<std::vector<int32_t>>(Raw);
    if (!e.empty()) Values.normal = e[0];
  }
}

bool IEWiaThumbnailToBitmap(const TIEVariant& Thumbnail, int32_t Width, int32_t Height, TIEBitmap* Dest) {
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&Thumbnail);
  if (!bytes || !Dest || Width <= 0 || Height <= 0) return false;
  // Rows are padded to 4 bytes: a width of 10 has 240 bits, which round up to 8 words or 32 bytes,
  // of which 30 are pixels. The 64-bit cast keeps Width * 24 from overflowing.
  const int64_t rowLen = ((static_cast<int64_t>(Width) * 24 + 31) / 32) * 4;
  // rows * rowLen <= size, without forming a product that could overflow
  if (Height > static_cast<int64_t>(bytes->size()) / rowLen) return false;
  // Allocation comes after all the checks on the input, so a rejected thumbnail does not cost the
  // caller the picture already in Dest.
  if (!Dest->Allocate(Width, Height, ie24RGB)) return false;
  // The first stored row is the bottom one, so row k goes to scan line Height - 1 - k. Only the
  // Width * 3 pixel bytes are copied, not the padding.
  for (int32_t k = 0; k < Height; ++k)
    std::memcpy(Dest->GetScanLine(Height - 1 - k), bytes->data() + k * rowLen, static_cast<size_t>(Width) * 3);
  return true;
}

// Works from the header alone and in 64 bits. A 10 x 10 bitmap of 24 bits with a 40-byte header
// needs 40 + 32 * 10 = 360 bytes, or 374 with the file header.
int64_t IEWiaDibBytesNeeded(const uint8_t* Data, int64_t Len, bool FileHeader) {
  const int64_t at = FileHeader ? 14 : 0;
  // Twelve bytes are the shortest info header, and enough for the size field and for all the
  // fields read in the 12-byte case; the longer form checks its length again.
  if (!Data || Len < at + 12) return -1;
  // Fields are put together byte by byte in little-endian order, which works at unaligned offsets
  // and on a host of either byte order. Offsets count from the info header, not from the start of
  // Data.
  auto u16 = [&](int64_t o) { return static_cast<uint32_t>(Data[at + o] | Data[at + o + 1] << 8); };
  auto u32 = [&](int64_t o) { return u16(o) | u16(o + 2) << 16; };
  if (FileHeader && (Data[0] != 'B' || Data[1] != 'M')) return -1;
  const uint32_t headerSize = u32(0);
  int64_t width = 0, height = 0, bits = 0, colours = 0, entry = 4, masks = 0;
  uint32_t compression = 0;
  // The old 12-byte header has unsigned 16-bit sizes, no compression field and palette entries of
  // 3 bytes instead of 4.
  if (headerSize == 12) {
    width = u16(4);
    height = u16(6);
    bits = u16(10);
    entry = 3;
  } else if (headerSize >= 40 && headerSize <= 1024) {
    if (Len < at + 40) return -1;
    // Width and height are signed here: a negative width is refused further down, while a negative
    // height marks a top-down bitmap.
    width = static_cast<int32_t>(u32(4));
    height = static_cast<int32_t>(u32(8));
    bits = u16(14);
    compression = u32(16);
    colours = u32(32);
    // Compression 3 means colour masks. After a 40-byte header they follow as three 32-bit values;
    // longer headers hold them inside, already counted in headerSize.
    if (compression == 3 && headerSize == 40) masks = 12;
  } else {
    return -1;
  }
  // The height was widened to 64 bits, so even the smallest 32-bit value can be negated.
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return -1;
  // A palette count of 0 means the full palette, and one too large for the depth is treated the
  // same way. At 8 bits that is 256 entries, 1024 bytes with 4-byte entries.
  if (bits <= 8 && (colours == 0 || colours > (int64_t{1} << bits))) colours = int64_t{1} << bits;
  // Deeper bitmaps may still carry a palette as a hint, which takes up room before the pixels; a
  // count above 256 is refused as malformed.
  if (bits > 8 && colours > 256) return -1;
  const int64_t front = at + headerSize + masks + colours * entry;
  if (compression == 1 || compression == 2) return front;  // run-length: the decoder bounds itself
  if (compression != 0 && compression != 3) return -1;
  const int64_t rowLen = ((width * bits + 31) / 32) * 4;  // width < 2^31, bits <= 32: no overflow
  // Dividing first keeps rowLen * height + front within 64 bits. rowLen is at least 4 here, as
  // width and bits are positive.
  if (height > (INT64_MAX - front) / rowLen) return -1;
  return front + rowLen * height;
}

bool IEWiaTextToGuid(const std::string& Text, plat::TDeviceGuid& Value) {
  // The length is tested first because the fixed positions up to 37 are indexed right after it.
  // Value is written only once the shape is accepted, so a refusal leaves it as it was.
  if (Text.size() < 38 || Text[0] != '{' || Text[9] != '-' || Text[14] != '-' || Text[19] != '-' ||
      Text[24] != '-' || Text[37] != '}')
    return false;
  auto hex = [&](size_t at, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = Text[at + static_cast<size_t>(i)];
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : 0;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
  };
  // The digit groups start at 1, 10, 15, 20 and 25, just after the brace and each hyphen. The last
  // two groups fill D4 byte by byte in text order.
  Value.D1 = hex(1, 8);
  Value.D2 = static_cast<uint16_t>(hex(10, 4));
  Value.D3 = static_cast<uint16_t>(hex(15, 4));
  Value.D4[0] = static_cast<uint8_t>(hex(20, 2));
  Value.D4[1] = static_cast<uint8_t>(hex(22, 2));
  for (int i = 0; i < 6; ++i) Value.D4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * static_cast<size_t>(i), 2));
  return true;
}

std::string IEWiaGuidToText(const plat::TDeviceGuid& G) {
  // The text takes 38 characters and its terminator, so 40 bytes are enough. It has the shape
  // IEWiaTextToGuid reads, so an identifier read as text can be written back through
  // WriteWiaProperty.
  char s[40];
  std::snprintf(s, sizeof s, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", G.D1, G.D2, G.D3, G.D4[0], G.D4[1],
                G.D4[2], G.D4[3], G.D4[4], G.D4[5], G.D4[6], G.D4[7]);
  return s;
}

int32_t IEWiaValueToInt(const TIEVariant& V) {
  if (const auto* i = std::get_if<int32_t>(&V)) return *i;
  if (const auto* d = std::get_if<double>(&V)) {
    // to the nearest, halves to even, as the current rounding mode does
    const double r = std::nearbyint(*d);
    // The range is tested after rounding and before the cast, which would be undefined outside it.
    // A NaN fails both comparisons and ends in the exception at the bottom. In the default
    // rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (r >= -2147483648.0 && r <= 2147483647.0) return static_cast<int32_t>(r);
  }
  if (const auto* s = std::get_if<std::string>(&V)) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s->c_str(), &end, 10);
    // The whole text must be a decimal number: "12" gives 12, while "12px", an empty text or a
    // number beyond 32 bits raises. errno is cleared beforehand because strtoll sets it only on
    // overflow.
    if (!s->empty() && end && *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
    throw EConvertError("Could not convert variant of type (String) into type (Integer)");
  }
  // An empty value, such as the one GetItemProperty returns on failure, counts as 0 and does not
  // raise.
  if (std::holds_alternative<std::monostate>(V)) return 0;
  throw EConvertError("Invalid variant type conversion");
}

// ---------------------------------------------------------------------------
// Data callback

bool TWiaDataCallBack::BandedDataCallback(int32_t Message, int32_t Percent, const plat::TDeviceDataHeader* Header,
                                          const uint8_t* Data, int64_t Length) {
  bool result = true;
  switch (Message) {
    case plat::dmDataHeader:
      if (Header) fHeader = *Header;
      // Marks a page as begun. Termination delivers only while this is set, so a termination
      // straight after a new-page message does not hand over an empty second page.
      fWaitingData = true;
      break;
    case plat::dmData:
      if (Data && Length > 0) fData.insert(fData.end(), Data, Data + Length);
      break;
    case plat::dmNewPage:
      // Set here as well, so a page closed by this message is delivered even when no header
      // announced it; fHeader then still holds the last header received.
      fWaitingData = true;
      Deliver(result);
      break;
    case plat::dmTermination:
      Deliver(result);
      break;
    default:
      break;
  }
  if (OnProgress) result = OnProgress(Percent);
  return result;
}

void TWiaDataCallBack::Deliver(bool& Result) {
  // The handler gets a pointer into fData, which is emptied right after the call, so it must copy
  // what it wants to keep.
  if (fWaitingData && OnGetPage && !OnGetPage(fHeader, fData.data(), static_cast<int64_t>(fData.size())))
    Result = false;
  fWaitingData = false;
  fData.clear();
  // clear keeps the capacity; this asks for the memory back, as a scanned page can be large.
  fData.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// The component

TIEWia::TIEWia(TComponent* Owner, std::shared_ptr<plat::TDeviceManager> Manager)
    : fOwner(Owner), fManager(Manager ? std::move(Manager) : plat::DefaultDeviceManager()) {}

TIEWia::~TIEWia() = default;

void TIEWia::FillWiaDeviceList() {
  // GetDevicesInfo hands out raw pointers into this list, so the old entries are moved to
  // fRetiredInfo, not destroyed. Moving the unique_ptr leaves each object at its address.
  if (!fManager) return;
  // Entries handed out before stay valid for the component's life.
  for (auto& d : fDevicesInfo) fRetiredInfo.push_back(std::move(d));
  fDevicesInfo.clear();
  for (const auto& d : fManager->Devices()) {
    auto info = std::make_unique<TIEWiaDeviceInfo>();
    info->Name = d.Name;
    info->ID = d.ID;
    info->DeviceType = d.Kind == plat::dkCamera ? iewDigitalCamera : d.Kind == plat::dkVideo ? iewStreamingVideo : iewScanner;
    info->DriverVersion = d.DriverVersion;
    info->PortName = d.PortName;
    info->ServerName = d.ServerName;
    info->Vendor = d.Vendor;
    fDevicesInfo.push_back(std::move(info));
  }
}

int32_t TIEWia::DevicesInfoCount() {
  // May open the first device as a side effect when nothing is connected. The list is kept once
  // filled; it is read again only when empty or when ConnectToUsingDialog_ runs.
  EnsureWiaConnected();
  if (fDevicesInfo.empty()) FillWiaDeviceList();
  return static_cast<int32_t>(fDevicesInfo.size());
}

TIEWiaDeviceInfo* TIEWia::GetDevicesInfo(int32_t idx) {
  if (fDevicesInfo.empty()) FillWiaDeviceList();
  if (idx < 0 || idx >= static_cast<int32_t>(fDevicesInfo.size())) return nullptr;
  return fDevicesInfo[static_cast<size_t>(idx)].get();
}

std::shared_ptr<TIEWiaItem> TIEWia::NewItem(const std::string& Path) {
  auto item = std::make_shared<TIEWiaItem>();
  item->This = Path;
  // The item remembers the current connection, so fDevice must already be the new one when this is
  // called; Owns later compares against it.
  item->Device = fDevice;
  return item;
}

bool TIEWia::ConnectToWiaIndex(int32_t idx, bool AsSelected) {
  if (!fManager) return false;
  fCurrentIndex = idx;
  TIEWiaDeviceInfo* info = GetDevicesInfo(idx);
  if (!info) return false;
  // Reconnecting to the same device gives up the old connection before the attempt, so a failure
  // leaves none. For a different device the old connection and tree survive a failed Open.
  if (fDevice && fDeviceID == info->ID) {
    // A device opens once at a time: the old connection to it ends first.
    fRoot.reset();
    fDevice.reset();
  }
  auto device = fManager->Open(info->ID);
  if (!device) return false;
  // The previous tree goes only now that the new connection stands.
  fRoot.reset();
  fDevice = std::move(device);
  fDeviceID = info->ID;
  fDeviceType = info->DeviceType;
  fRoot = NewItem("/");
  // Each successful connection resets this choice: off for cameras, on for scanners and video. A
  // SetTakePicture meant to last must come after connecting.
  fTakePicture = info->DeviceType != iewDigitalCamera;
  FillWiaItemChildren(fRoot.get(), 0);
  // A connection the user or the program chose selects WIA in the owner's
  // acquisition front end.
  if (AsSelected) IEOwnerSelectsApi(fOwner, ieaWIA);
  return true;
}

void TIEWia::EnsureWiaConnected() {
  // An empty fRoot stands for "not connected". The attempt may fail and leave it empty, so callers
  // test fRoot or Owns afterwards, and the next call tries again.
  if (!fRoot) ConnectToWiaIndex(0, false);
}

bool TIEWia::ConnectTo_(int32_t Idx) { return ConnectToWiaIndex(Idx, true); }

bool TIEWia::ConnectTo_(const std::string& sName) {
  if (sName.empty()) return false;
  // Counting fills the list and may connect to the first device before the name is looked up. The
  // first name that matches wins.
  const int32_t n = DevicesInfoCount();
  for (int32_t i = 0; i < n; ++i)
    if (SameText(GetDevicesInfo(i)->Name, sName)) return ConnectToWiaIndex(i, true);
  return false;
}

bool TIEWia::ConnectToUsingDialog_() {
  if (!fManager) return false;
  // The list is read afresh so that devices plugged in since the last listing can be chosen.
  FillWiaDeviceList();
  std::string id;
  if (OnSelectDevice) {
    if (!OnSelectDevice(this, id)) return false;
  } else {
    // With no device there is nothing to choose; otherwise the user chooses,
    // also when there is one device only.
    if (fDevicesInfo.empty()) return false;
    std::vector<std::string> names;
    for (const auto& d : fDevicesInfo) names.push_back(d->Name);
    plat::TListChoiceRequest request;
    request.Title = "Select Device";
    request.Prompt = "Camera or scanner";
    request.Items = std::move(names);
    int32_t chosen = -1;
    if (!plat::UIServices().ListChoiceDialog(request, chosen)) return false;
    if (chosen < 0 || chosen >= static_cast<int32_t>(fDevicesInfo.size())) return false;
    id = fDevicesInfo[static_cast<size_t>(chosen)]->ID;
  }
  // The choice is carried as an ID and turned back into an index here. An ID not in the list gives
  // false and leaves the current connection alone.
  for (size_t i = 0; i < fDevicesInfo.size(); ++i)
    if (fDevicesInfo[i]->ID == id) return ConnectToWiaIndex(static_cast<int32_t>(i), true);
  return false;
}

void TIEWia::FillWiaItemChildren(TIEWiaItem* item, int32_t Depth) {
  uint32_t flags = 0;
  // Reads the item's own type first, then its children. If the device does not answer, the item
  // keeps an empty type and no children.
  if (!fDevice || !fDevice->ItemType(item->This, flags)) return;
  item->ItemType = IEWiaItemTypeFromFlags(flags);
  std::vector<std::string> children;
  // The depth test comes after the type is set, so a folder at the limit still appears in the
  // tree, but without children.
  if (Depth >= kMaxTreeDepth || !fDevice->Children(item->This, children)) return;
  for (const auto& path : children) {
    auto child = NewItem(path);
    uint32_t childFlags = 0;
    // The type is read here because only folders are descended into; a picture would otherwise
    // stay untyped and FindImage would miss it. When the read fails, childFlags is expected to
    // stay 0 and the child becomes a leaf.
    if (fDevice->ItemType(path, childFlags)) child->ItemType = IEWiaItemTypeFromFlags(childFlags);
    if (childFlags & plat::ditFolder) FillWiaItemChildren(child.get(), Depth + 1);
    item->Children.push_back(std::move(child));
  }
}

void TIEWia::UpdateItems() {
  if (!fRoot) return;
  // A fresh root: items handed out before keep their own (old) children.
  fRoot = NewItem("/");
  FillWiaItemChildren(fRoot.get(), 0);
  ProcessEvents();
}

namespace {
TIEWiaItem* FindImage(TIEWiaItem* node, bool Last) {
  if (!node) return nullptr;
  // Depth first, with the image test before the folder test, so a node that is both is returned
  // itself. Only folders are searched, so the root must carry witFolder for its pictures to be
  // found.
  if (node->ItemType.Contains(witImage)) return node;
  if (!node->ItemType.Contains(witFolder)) return nullptr;
  const auto n = node->Children.size();
  for (size_t i = 0; i < n; ++i)
    if (auto* found = FindImage(node->Children[Last ? n - 1 - i : i].get(), Last)) return found;
  return nullptr;
}
}  // namespace

bool TIEWia::ResolveWiaItem(TIEWiaItem*& item, bool Last) {
  // A given item is accepted as it is, without an ownership check; callers must still ask Owns.
  // Only a null item is replaced by an image from the tree.
  if (item) return true;
  item = FindImage(fRoot.get(), Last);
  return item != nullptr;
}

bool TIEWia::Owns(const TIEWiaItem* item) const {
  // lock gives null once the item's connection has closed. The fDevice test is needed so that two
  // nulls do not compare equal when nothing is connected.
  return item && fDevice && item->Device.lock() == fDevice;
}

// The device's item dialog: every picture of the device (depth first, in
// the device's order) in a list of which the user picks one or more; Chosen
// receives their paths in list order. Flags says whether the common dialog
// or the device's own is wanted; the devices here bring no dialog of their
// own, so both show this list. False when cancelled or when the device has
// no pictures.
bool TIEWia::DeviceDlg(int32_t Flags, std::vector<std::string>& Chosen) {
  (void)Flags;
  if (!fDevice) return false;
  std::vector<std::string> pictures;
  // Walks the device itself and not the mirrored tree, which an earlier ShowAcquireDialog may have
  // cut down to the chosen items.
  std::function<void(const std::string&, int32_t)> walk = [&](const std::string& path, int32_t depth) {
    std::vector<std::string> children;
    if (depth >= kMaxTreeDepth || !fDevice->Children(path, children)) return;
    for (const auto& child : children) {
      uint32_t flags = 0;
      if (!fDevice->ItemType(child, flags)) continue;
      if (flags & plat::ditImage) pictures.push_back(child);
      if (flags & plat::ditFolder) walk(child, depth + 1);
    }
  };
  walk("/", 0);
  if (pictures.empty()) return false;
  plat::TListChoiceRequest request;
  const TIEWiaDeviceInfo* info = GetDevicesInfo(fCurrentIndex);
  // fCurrentIndex is the index last asked for, even if that attempt failed, so its name serves as
  // the title only when the ID matches the open connection.
  request.Title = info && info->ID == fDeviceID ? info->Name : std::string("Pictures");
  request.Prompt = "Pictures to bring in";
  // The leading slash is dropped for display only: "/a/b.jpg" shows as "a/b.jpg". Entries stay in
  // step with pictures, so the indices returned lead back to the full paths.
  for (const auto& path : pictures) request.Items.push_back(path.size() > 1 && path[0] == '/' ? path.substr(1) : path);
  request.ItemIndex = 0;
  std::vector<int32_t> indices;
  if (!plat::UIServices().ListMultiChoiceDialog(request, indices)) return false;
  Chosen.clear();
  for (int32_t i : indices)
    if (i >= 0 && i < static_cast<int32_t>(pictures.size())) Chosen.push_back(pictures[static_cast<size_t>(i)]);
  return !Chosen.empty();
}

bool TIEWia::ShowAcquireDialog(bool SystemDialog) {
  if (!fManager) return false;
  EnsureWiaConnected();
  if (!fRoot) return false;
  constexpr int32_t kUseCommonDialog = 4;
  std::vector<std::string> chosen;
  if (!DeviceDlg(SystemDialog ? kUseCommonDialog : 0, chosen)) {
    // Also rebuilds the tree when the device has no pictures, which undoes the narrowing of an
    // earlier choice.
    UpdateItems();
    return false;
  }
  // A fresh root holding only the chosen items: items handed out before
  // keep their own (old) children.
  auto root = NewItem("/");
  // The type is carried over because FindImage enters only folders; a root without it would hide
  // the chosen items from calls that pass a null item.
  root->ItemType = fRoot->ItemType;
  for (const auto& path : chosen) {
    auto item = NewItem(path);
    uint32_t flags = 0;
    if (fDevice->ItemType(path, flags)) item->ItemType = IEWiaItemTypeFromFlags(flags);
    // Depth 1, as a chosen item sits directly below the root.
    if (flags & plat::ditFolder) FillWiaItemChildren(item.get(), 1);
    root->Children.push_back(std::move(item));
  }
  fRoot = std::move(root);
  return true;
}

std::string TIEWia::GetWiaItemText(TIEWiaItem* item, bool IncludeDescription) {
  const TIEVariant name = GetItemProperty(plat::dpItemName, item);
  std::string text = std::holds_alternative<std::string>(name) ? std::get<std::string>(name) : std::string();
  // With a null item the name is that of the first image, but the item itself stays null here, so
  // no type words can be added.
  if (!IncludeDescription || !item) return text;
  // Indexed by TIEWiaItemTypeElement from witFree to witVideo, so the order must follow the enum.
  // An image file named "A" gives "A (  Image File )".
  static const char* const words[] = {" Free", " Image", " File", " Folder", " Root", " Analyze", " Audio",
                                      " Device", " Deleted", " Disconnected", " HPanorama", " VPanorama",
                                      " Burst", " Storage", " Transfer", " Generated", " HasAttachments", " Video"};
  text += " ( ";
  for (int e = witFree; e <= witVideo; ++e)
    if (item->ItemType.Contains(static_cast<TIEWiaItemTypeElement>(e))) text += words[e];
  if (item->ItemType.Contains(witRemoved)) text += " Removed";
  return text + " )";
}

void TIEWia::FillTreeView(plat::TTreeNodes* Items, bool IncludeDescription) {
  if (!Items) return;
  EnsureWiaConnected();
  if (!fRoot) return;
  std::function<void(plat::TTreeNode*, TIEWiaItem*)> add = [&](plat::TTreeNode* parent, TIEWiaItem* item) {
    for (const auto& child : item->Children) {
      // A deleted item is left out together with everything below it.
      if (IsItemDeleted(child.get())) continue;
      // Nodes carry raw item pointers and do not keep the items alive. Fill the view again after
      // UpdateItems, ShowAcquireDialog or a new connection, unless the old root is held through
      // DeviceShared.
      auto* node = Items->AddChildObject(parent, GetWiaItemText(child.get(), IncludeDescription), child.get());
      add(node, child.get());
    }
  };
  auto* top = Items->AddObject(nullptr, GetWiaItemText(fRoot.get(), IncludeDescription), fRoot.get());
  add(top, fRoot.get());
}

void TIEWia::DeleteItem(TIEWiaItem* item) {
  // A null item is not replaced by the first image here, so nothing is deleted by default. The
  // mirrored tree keeps the item until UpdateItems.
  if (Owns(item)) fDevice->DeleteItem(item->This);
  ProcessEvents();
}

bool TIEWia::IsItemDeleted(TIEWiaItem* item) {
  uint32_t flags = 0;
  // Asks the device for the present flags, since ItemType in the tree dates from when the tree was
  // built.
  return Owns(item) && fDevice->ItemType(item->This, flags) && (flags & plat::ditDeleted) != 0;
}

bool TIEWia::GetItemThumbnail(TIEWiaItem* item, TIEBitmap* destBitmap) {
  const TIEVariant thumb = GetItemProperty(plat::dpThumbnail, item);
  const TIEVariant w = GetItemProperty(plat::dpThumbWidth, item);
  const TIEVariant h = GetItemProperty(plat::dpThumbHeight, item);
  // Unreadable sizes come back as empty values and end here; a missing thumbnail is turned down by
  // IEWiaThumbnailToBitmap.
  if (!std::holds_alternative<int32_t>(w) || !std::holds_alternative<int32_t>(h)) return false;
  return IEWiaThumbnailToBitmap(thumb, std::get<int32_t>(w), std::get<int32_t>(h), destBitmap);
}

// ---------------------------------------------------------------------------
// Properties

TIEVariant TIEWia::GetItemProperty(uint32_t PropId, TIEWiaItem* item) {
  EnsureWiaConnected();
  if (!ResolveWiaItem(item, false) || !Owns(item)) return {};
  TIEVariant v;
  if (!fDevice->ReadProperty(item->This, PropId, v)) return {};
  // Identifiers leave as text, and WriteWiaProperty turns such text back, so callers never handle
  // a TDeviceGuid.
  if (const auto* g = std::get_if<plat::TDeviceGuid>(&v)) return IEWiaGuidToText(*g);
  return v;
}

TIEVariant TIEWia::GetDeviceProperty(uint32_t PropId) {
  EnsureWiaConnected();
  if (!fRoot) return {};
  return GetItemProperty(PropId, fRoot.get());
}

bool TIEWia::WriteWiaProperty(uint32_t PropId, const TIEVariant& value, TIEWiaItem* item) {
  if (!Owns(item)) return false;
  plat::TDeviceGuid g;
  if (const auto* s = std::get_if<std::string>(&value); s && IEWiaTextToGuid(*s, g))
    return fDevice->WriteProperty(item->This, PropId, g);
  return fDevice->WriteProperty(item->This, PropId, value);
}

bool TIEWia::SetItemPropertyVariant(uint32_t PropId, const TIEVariant& val, TIEWiaItem* item) {
  EnsureWiaConnected();
  if (!ResolveWiaItem(item, false)) return false;
  return WriteWiaProperty(PropId, val, item);
}

bool TIEWia::SetItemProperty(uint32_t PropId, int32_t val, TIEWiaItem* item) {
  return SetItemPropertyVariant(PropId, TIEVariant(val), item);
}

bool TIEWia::SetDeviceProperty(uint32_t PropId, int32_t val) { return SetDevicePropertyVariant(PropId, val); }

bool TIEWia::SetDevicePropertyVariant(uint32_t PropId, const TIEVariant& val) {
  EnsureWiaConnected();
  // Converted before the connection is tested, so text that is no number raises EConvertError even
  // with no device.
  const int32_t v = IEWiaValueToInt(val);  // device properties are written as integers
  if (!fRoot) return false;
  return SetItemProperty(PropId, v, fRoot.get());
}

void TIEWia::GetItemPropertyAttrib(uint32_t PropId, TIEWiaItem* item, TIEWiaAttrib& attrib,
                                   std::unique_ptr<TIEWiaValues>& values) {
  // Created before anything can fail, so the caller always gets an object; attrib, in contrast,
  // keeps its old content on an early return.
  values = std::make_unique<TIEWiaValues>();
  EnsureWiaConnected();
  if (!ResolveWiaItem(item, false) || !Owns(item)) return;
  uint32_t flags = 0;
  TIEVariant raw;
  if (!fDevice->PropertyAttributes(item->This, PropId, flags, raw)) return;
  attrib = IEWiaAttribFromFlags(flags);
  try {
    IEWiaFillValues(attrib, raw, *values);
  } catch (const std::exception&) {
    // what was set so far stays
  }
}

// ---------------------------------------------------------------------------
// Events

void TIEWia::ProcessEvents() {
  if (!fManager) return;
  // Events of all devices are taken and each one triggers OnItemsTreeUpdated, with LastEvent
  // already naming it. The tree is not rebuilt here; a handler that wants the new items calls
  // UpdateItems.
  for (const auto& e : fManager->TakeEvents()) {
    switch (e.Kind) {
      case plat::deTreeUpdated: fLastEvent = ieeTreeUpdated; break;
      case plat::deItemCreated:
        fLastEvent = ieeItemCreated;
        // Only a creation on the connected device is remembered, since a path from another device
        // would mean nothing here. With several in one batch, the last one stays.
        if (fDevice && e.DeviceID == fDeviceID)
          fCreatedItem = e.Item;
        break;
      case plat::deItemDeleted: fLastEvent = ieeItemDeleted; break;
    }
    if (OnItemsTreeUpdated) OnItemsTreeUpdated(this);
  }
}

}  // namespace ie
