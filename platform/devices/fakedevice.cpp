// The scripted fake device.
#include "platform/devices/fakedevice.h"

#include <algorithm>
#include <sstream>

namespace plat {

namespace {

// Everything before the last slash: "/folder/name" gives "/folder" and "/PICT0001" gives "/". A
// path without a slash, and "/" itself, also give the root. Children relies on this result to
// match items to their folder.
std::string ParentOf(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : Path.substr(0, slash);
}

std::string NameOf(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Without dpaWrite in the access flags WriteProperty refuses the property, and PropertyAttributes
// reports no allowed values for it.
TFakeProperty ReadOnly(TDeviceValue V) { return {std::move(V), dpaRead, {}}; }

// Top-down RGB rows of a smooth pattern that differs with Seed.
std::vector<uint8_t> Pattern(int32_t Width, int32_t Height, int32_t Seed) {
  std::vector<uint8_t> rgb(static_cast<size_t>(Width) * Height * 3);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * Width + x) * 3];
      // Red runs from 0 at the left edge to 255 at the right: at width 320, x = 319 gives 319 *
      // 255 / 319 = 255. The max keeps a picture one pixel wide, or one pixel high in the next
      // line, from dividing by zero.
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, Width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, Height - 1));
      // Blue is constant over a picture and is what tells the seeds apart. Seed 1 gives 100; seed
      // 5 gives 260, which the 8-bit cast wraps to 4.
      p[2] = static_cast<uint8_t>(40 * Seed + 60);
    }
  return rgb;
}

}  // namespace

TFakeItem MakeFakePicture(const std::string& Path, int32_t Width, int32_t Height, int32_t Seed) {
  TFakeItem item;
  item.Path = Path;
  const auto rgb = Pattern(Width, Height, Seed);
  item.Data = MakeDeviceDIB(rgb.data(), Width, Height, 3, 96);
  // The thumbnail: a quarter of each side, bottom-up BGR rows padded to 4 bytes.
  const int32_t tw = std::max(1, Width / 4), th = std::max(1, Height / 4);
  const auto small = Pattern(tw, th, Seed);
  const auto dib = MakeDeviceDIB(small.data(), tw, th, 3, 96);
  // Skipping the 40-byte info header leaves just the rows, so the bitmap must not be empty here. A
  // 320 x 240 picture has an 80 x 60 thumbnail: 240 bytes a row, 14400 in all.
  item.Properties[dpThumbnail] = ReadOnly(std::vector<uint8_t>(dib.begin() + 40, dib.end()));
  item.Properties[dpThumbWidth] = ReadOnly(tw);
  item.Properties[dpThumbHeight] = ReadOnly(th);
  return item;
}

TFakeDeviceScript FakeCameraScript() {
  TFakeDeviceScript s;
  s.Description = {"fake:camera", "Fake Camera", "Test devices", "1.0", "memory", "local", dkCamera};
  for (int i = 1; i <= 3; ++i) s.Items.push_back(MakeFakePicture("/PICT000" + std::to_string(i), 320, 240, i));
  s.CanTakePicture = true;
  return s;
}

TFakeDeviceScript FakeScannerScript() {
  TFakeDeviceScript s;
  s.Description = {"fake:scanner", "Fake Scanner", "Test devices", "1.0", "memory", "local", dkScanner};
  TFakeItem flatbed = MakeFakePicture("/Flatbed", 200, 280, 5);
  // MakeFakePicture adds the thumbnail properties to every picture; once they are erased,
  // ReadProperty returns false for them on this item.
  flatbed.Properties.erase(dpThumbnail);
  flatbed.Properties.erase(dpThumbWidth);
  flatbed.Properties.erase(dpThumbHeight);
  // The current value is 150; the vector reads minimum 75, nominal 150, maximum 600, step 75. It
  // is only reported through PropertyAttributes: WriteProperty looks at the access flags, not at
  // this range.
  flatbed.Properties[dpXRes] = {int32_t{150}, dpaRead | dpaWrite | dpaRange, std::vector<int32_t>{75, 150, 600, 75}};
  flatbed.Properties[dpYRes] = {int32_t{150}, dpaRead | dpaWrite | dpaRange, std::vector<int32_t>{75, 150, 600, 75}};
  // A list starts with its count and nominal value, so this is three choices, 24 by default, out
  // of 1, 8 and 24.
  flatbed.Properties[dpDepth] = {int32_t{24}, dpaRead | dpaWrite | dpaList, std::vector<int32_t>{3, 24, 1, 8, 24}};
  s.Items.push_back(std::move(flatbed));
  s.RootProperties[dpDocumentHandlingSelect] = {int32_t{2}, dpaRead | dpaWrite | dpaFlag, std::vector<int32_t>{2}};
  s.RootProperties[dpPages] = {int32_t{1}, dpaRead | dpaWrite | dpaRange, std::vector<int32_t>{0, 1, 100, 1}};
  return s;
}

// "camera,scanner" gives two scripts in that order. Words must match exactly, spaces included;
// others are skipped, and an empty setting gives no devices. A repeated word gives two scripts
// with the same ID, of which Open takes the first.
std::vector<TFakeDeviceScript> FakeScriptsFromSetting(const std::string& Setting) {
  std::vector<TFakeDeviceScript> out;
  std::stringstream in(Setting);
  std::string word;
  while (std::getline(in, word, ',')) {
    if (word == "1" || word == "camera") out.push_back(FakeCameraScript());
    if (word == "scanner") out.push_back(FakeScannerScript());
  }
  return out;
}

// ---------------------------------------------------------------------------

TFakeDevice::TFakeDevice(TFakeDeviceScript Script) : fScript(std::move(Script)) {
  for (auto& item : fScript.Items) {
    // try_emplace leaves a property alone when the script already defines it, so these are
    // defaults and a script can override each of them.
    item.Properties.try_emplace(dpItemName, ReadOnly(NameOf(item.Path)));
    if (item.Type & ditImage) {
      item.Properties.try_emplace(dpFormat, TFakeProperty{item.Format, dpaRead | dpaWrite | dpaList,
                                                          std::vector<TDeviceGuid>{item.Format}});
      // Two choices, callback as the nominal one, then callback and multi-page callback. Transfer
      // reads this property to decide how many pages to send.
      item.Properties.try_emplace(dpTymed, TFakeProperty{int32_t{dtyCallback}, dpaRead | dpaWrite | dpaList,
                                                         std::vector<int32_t>{2, dtyCallback, dtyCallback,
                                                                              dtyMultiPageCallback}});
    }
  }
  fScript.RootProperties.try_emplace(dpItemName, ReadOnly(std::string("Root")));
  fScript.RootProperties.try_emplace(dpDevName, ReadOnly(fScript.Description.Name));
  // The kind sits in the high 16 bits: a camera (2) becomes 0x20000, a scanner (1) 0x10000.
  fScript.RootProperties.try_emplace(dpDevType, ReadOnly(int32_t{fScript.Description.Kind << 16}));
}

// The pointer goes into the item vector, so it must not be kept across Command or DeleteItem,
// which add and erase elements. The root is not in the vector and gives nullptr.
TFakeItem* TFakeDevice::Find(const std::string& Path) {
  for (auto& item : fScript.Items)
    if (item.Path == Path) return &item;
  return nullptr;
}

std::map<uint32_t, TFakeProperty>* TFakeDevice::PropsOf(const std::string& Path) {
  if (Path == "/") return &fScript.RootProperties;
  TFakeItem* item = Find(Path);
  return item ? &item->Properties : nullptr;
}

bool TFakeDevice::ItemType(const std::string& Item, uint32_t& Flags) {
  if (fGone) return false;
  if (Item == "/") {
    Flags = ditFolder | ditRoot | ditDevice;
    return true;
  }
  // This comes before the lookup because a deleted item is no longer in the script: its path still
  // answers with ditDeleted, while a path that was never there returns false.
  if (std::find(fDeleted.begin(), fDeleted.end(), Item) != fDeleted.end()) {
    Flags = ditDeleted;
    return true;
  }
  const TFakeItem* item = Find(Item);
  if (!item) return false;
  Flags = item->Type;
  return true;
}

// Appends to Out without clearing it and lists direct children only. An unknown path is no
// failure: it returns true and adds nothing.
bool TFakeDevice::Children(const std::string& Item, std::vector<std::string>& Out) {
  if (fGone) return false;
  for (const auto& item : fScript.Items)
    if (ParentOf(item.Path) == Item) Out.push_back(item.Path);
  return true;
}

bool TFakeDevice::ReadProperty(const std::string& Item, uint32_t PropId, TDeviceValue& Value) {
  auto* props = fGone ? nullptr : PropsOf(Item);
  if (!props) return false;
  auto it = props->find(PropId);
  if (it == props->end()) return false;
  Value = it->second.Value;
  return true;
}

bool TFakeDevice::WriteProperty(const std::string& Item, uint32_t PropId, const TDeviceValue& Value) {
  auto* props = fGone ? nullptr : PropsOf(Item);
  if (!props) return false;
  auto it = props->find(PropId);
  if (it == props->end() || !(it->second.Access & dpaWrite)) return false;
  // A script that refuses multi-page transfers fails the write and keeps the old value, so a
  // following Transfer still sends one page.
  if (PropId == dpTymed && !fScript.AcceptsMultiPage && Value == TDeviceValue(int32_t{dtyMultiPageCallback}))
    return false;
  it->second.Value = Value;
  return true;
}

bool TFakeDevice::PropertyAttributes(const std::string& Item, uint32_t PropId, uint32_t& Flags, TDeviceValue& Values) {
  auto* props = fGone ? nullptr : PropsOf(Item);
  if (!props) return false;
  auto it = props->find(PropId);
  if (it == props->end()) return false;
  Flags = it->second.Access;
  Values = it->second.Allowed;
  return true;
}

bool TFakeDevice::Command(const std::string& Item, TDeviceCommand Cmd, std::string& NewItem) {
  if (fGone || Item != "/") return false;
  if (Cmd == dcSynchronize) return true;
  if (!fScript.CanTakePicture) return false;
  ++fTaken;
  // The counter only grows, so a picture taken after a deletion gets a new path and cannot be
  // mistaken for one listed in fDeleted.
  TFakeItem taken = MakeFakePicture("/TAKEN" + std::to_string(fTaken), 160, 120, 10 + fTaken);
  // The constructor's defaults were filled in before this item existed, so it needs its own.
  // Transfer depends on dpTymed being present.
  taken.Properties.try_emplace(dpItemName, ReadOnly(NameOf(taken.Path)));
  taken.Properties.try_emplace(dpFormat, TFakeProperty{taken.Format, dpaRead | dpaWrite, {}});
  taken.Properties.try_emplace(dpTymed, TFakeProperty{int32_t{dtyCallback}, dpaRead | dpaWrite, {}});
  NewItem = taken.Path;
  fScript.Items.push_back(std::move(taken));
  fEvents.push_back({deItemCreated, fScript.Description.ID, NewItem});
  return true;
}

bool TFakeDevice::Transfer(const std::string& Item, const TDeviceDataSink& Sink) {
  TFakeItem* item = fGone ? nullptr : Find(Item);
  if (!item || !(item->Type & ditImage)) return false;
  const auto tymed = item->Properties[dpTymed].Value;
  const int32_t pages = tymed == TDeviceValue(int32_t{dtyMultiPageCallback}) ? std::max(1, item->Pages) : 1;
  TDeviceDataHeader header;
  header.Format = item->Format;
  header.BufferSize = static_cast<int32_t>(fScript.BandSize);
  header.PageCount = pages;
  if (!Sink(dmDataHeader, 0, &header, nullptr, 0)) return false;
  // At least one byte per band, or a band size of zero would keep the loop below from advancing.
  const int64_t band = std::max<int64_t>(1, fScript.BandSize);
  int32_t bands = 0;
  for (int32_t page = 0; page < pages; ++page) {
    // A page beyond the end of PageData repeats the item's common Data, so a script can give bytes
    // for just the first pages.
    const std::vector<uint8_t>& data =
        static_cast<size_t>(page) < item->PageData.size() ? item->PageData[static_cast<size_t>(page)] : item->Data;
    const int64_t size = static_cast<int64_t>(data.size());
    for (int64_t at = 0; at < size; at += band) {
      // Bands are counted across all pages. With a limit of 2 the third band makes the device
      // vanish, with 0 the first one does, and a negative limit switches this off. A transfer that
      // needs no more bands than the limit completes.
      if (fScript.GoneAfterBands >= 0 && bands >= fScript.GoneAfterBands) {
        fGone = true;
        return false;
      }
      ++bands;
      const int64_t n = std::min(band, size - at);
      // Progress over the whole transfer: with two pages of 8192 bytes and 4096-byte bands, the
      // first band of the second page gives (8192 + 4096) * 100 / 16384 = 75.
      const int32_t percent = static_cast<int32_t>((page * size + at + n) * 100 / std::max<int64_t>(1, pages * size));
      if (!Sink(dmData, percent, nullptr, data.data() + at, n)) return false;
    }
    // Sent between pages but not after the last, where the termination follows instead. After the
    // first of three pages the percentage is 33. A sink that returns false ends the transfer
    // without a termination message.
    if (page + 1 < pages && (!Sink(dmNewPage, 100 * (page + 1) / pages, nullptr, nullptr, 0) ||
                             !Sink(dmDataHeader, 100 * (page + 1) / pages, &header, nullptr, 0)))
      return false;
  }
  return Sink(dmTermination, 100, nullptr, nullptr, 0);
}

bool TFakeDevice::DeleteItem(const std::string& Item) {
  if (fGone || Item == "/") return false;
  auto it = std::find_if(fScript.Items.begin(), fScript.Items.end(), [&](const auto& i) { return i.Path == Item; });
  if (it == fScript.Items.end()) return false;
  fScript.Items.erase(it);
  // Remembering the path is what lets ItemType report the item as deleted after its entry is gone.
  fDeleted.push_back(Item);
  ++fDeletes;
  fEvents.push_back({deItemDeleted, fScript.Description.ID, Item});
  return true;
}

void TFakeDevice::PostEvent(TDeviceEventKind Kind, const std::string& Item) {
  fEvents.push_back({Kind, fScript.Description.ID, Item});
}

void TFakeDevice::TakeEvents(std::vector<TDeviceEvent>& Out) {
  Out.insert(Out.end(), fEvents.begin(), fEvents.end());
  fEvents.clear();
}

// ---------------------------------------------------------------------------

void TFakeBackend::Enumerate(std::vector<TDeviceDescription>& Out) {
  for (const auto& s : fScripts) Out.push_back(s.Description);
}

std::shared_ptr<TDevice> TFakeBackend::Open(const std::string& ID) {
  for (const auto& s : fScripts)
    if (s.Description.ID == ID) {
      // The device gets its own copy of the script, so writes, deletions and taken pictures do not
      // reach the backend, and opening the same id again starts afresh.
      auto device = std::make_shared<TFakeDevice>(s);
      // Held weakly: the map does not keep a closed device alive, and a second open replaces the
      // entry of the first.
      fOpen[ID] = device;
      return device;
    }
  return nullptr;
}

// Gives nullptr both for an id that was not opened and for a device whose last user has let go of
// it.
std::shared_ptr<TFakeDevice> TFakeBackend::Device(const std::string& ID) const {
  auto it = fOpen.find(ID);
  return it == fOpen.end() ? nullptr : it->second.lock();
}

std::shared_ptr<TFakeBackend> CreateFakeBackend(std::vector<TFakeDeviceScript> Scripts) {
  return std::make_shared<TFakeBackend>(std::move(Scripts));
}

}  // namespace plat
