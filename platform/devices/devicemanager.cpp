// The device manager and the picture helper shared by the backends.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/devices/devices.h"
#include "platform/devices/fakedevice.h"

namespace plat {

// Registration order matters: Devices lists the backends in it and Open tries them in it. Null is
// dropped here because the other methods dereference every entry unchecked.
void TDeviceManager::AddBackend(std::shared_ptr<TDeviceBackend> Backend) {
  if (Backend) fBackends.push_back(std::move(Backend));
}

// Removes every backend with this prefix, as several may share one.
void TDeviceManager::RemoveBackend(const std::string& Prefix) {
  std::erase_if(fBackends, [&](const auto& b) { return b->Prefix() == Prefix; });
}

std::vector<TDeviceDescription> TDeviceManager::Devices() {
  std::vector<TDeviceDescription> out;
  for (const auto& b : fBackends) b->Enumerate(out);
  return out;
}

std::shared_ptr<TDevice> TDeviceManager::Open(const std::string& ID) {
  // Only the first colon splits: "a:b:c" gives prefix "a", and the backend still receives the
  // whole ID.
  const auto colon = ID.find(':');
  if (colon == std::string::npos) return nullptr;
  const std::string prefix = ID.substr(0, colon);
  // Several backends may share a prefix (two scripted fakes): the first
  // that knows the device opens it.
  for (const auto& b : fBackends) {
    if (b->Prefix() != prefix) continue;
    auto device = b->Open(ID);
    if (!device) continue;
    // The list holds weak references, so the caller alone decides how long a device lives; expired
    // entries are cleared out at each successful open.
    std::erase_if(fOpened, [](const auto& w) { return w.expired(); });
    fOpened.push_back(device);
    return device;
  }
  return nullptr;
}

std::vector<TDeviceEvent> TDeviceManager::TakeEvents() {
  std::vector<TDeviceEvent> out;
  for (const auto& w : fOpened)
    if (auto d = w.lock()) d->TakeEvents(out);
  return out;
}

std::shared_ptr<TDeviceManager> DefaultDeviceManager() {
  static std::once_flag once;
  static std::shared_ptr<TDeviceManager> manager;
  std::call_once(once, [] {
    manager = std::make_shared<TDeviceManager>();
    // An unset or empty variable adds no fake backend; otherwise its devices come first in the
    // list.
    if (const char* fake = std::getenv("IE_FAKE_DEVICES"); fake && *fake)
      manager->AddBackend(CreateFakeBackend(FakeScriptsFromSetting(fake)));
    manager->AddBackend(CreateGPhoto2Backend());
    manager->AddBackend(CreateSaneBackend());
  });
  return manager;
}

// Expects tightly packed rows, top row first, and returns header, palette and pixels in one block.
std::vector<uint8_t> MakeDeviceDIB(const uint8_t* Rows, int32_t Width, int32_t Height, int32_t Channels, int32_t DPI) {
  if (!Rows || Width <= 0 || Height <= 0 || (Channels != 1 && Channels != 3)) return {};
  const int64_t bits = 8 * static_cast<int64_t>(Channels);
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, hence 16 bytes.
  const int64_t rowLen = ((Width * bits + 31) / 32) * 4;
  const int64_t palette = Channels == 1 ? 256 * 4 : 0;
  const int64_t total = 40 + palette + rowLen * Height;
  if (total > (int64_t{1} << 31) - 1) return {};
  std::vector<uint8_t> dib(static_cast<size_t>(total), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Dots per inch become pixels per metre, rounded to nearest: 300 gives 11811. A negative DPI
  // ends up as 0.
  const uint32_t ppm = static_cast<uint32_t>(std::max<int64_t>(0, (static_cast<int64_t>(DPI) * 10000 + 127) / 254));
  put32(0, 40);
  put32(4, static_cast<uint32_t>(Width));
  put32(8, static_cast<uint32_t>(Height));
  dib[12] = 1;
  dib[14] = static_cast<uint8_t>(bits);
  put32(20, static_cast<uint32_t>(rowLen * Height));
  put32(24, ppm);
  put32(28, ppm);
  if (Channels == 1) {
    put32(32, 256);
    // Grey ramp with equal colour bytes: entry 128 is 0x00808080.
    for (uint32_t i = 0; i < 256; ++i) put32(40 + 4 * i, i | i << 8 | i << 16);
  }
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* src = Rows + static_cast<int64_t>(y) * Width * Channels;
    // The DIB is stored bottom-up, so source row 0 lands last; padding stays zero.
    uint8_t* dst = dib.data() + 40 + palette + (Height - 1 - y) * rowLen;
    if (Channels == 1) {
      std::memcpy(dst, src, static_cast<size_t>(Width));
    } else {
      for (int32_t x = 0; x < Width; ++x) {
        // Swaps red and blue, since a DIB stores blue first.
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
    }
  }
  return dib;
}

}  // namespace plat
