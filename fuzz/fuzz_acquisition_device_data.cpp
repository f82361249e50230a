// What a camera or scanner sends the acquisition component: a transferred
// page (a headerless bitmap, a bitmap file or a JPEG, picked by the first
// byte), a thumbnail buffer with its claimed size, the allowed values of a
// property and identifier texts. Nothing may read past the data, and a
// failed page leaves the target bitmap as it was.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/acquisition/wia.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 9) return 0;
  const uint8_t selector = Data[0];
  int32_t w = 0, h = 0;
  std::memcpy(&w, Data + 1, 4);
  std::memcpy(&h, Data + 5, 4);
  const uint8_t* body = Data + 9;
  const size_t n = Size - 9;
  // A copy of exactly the bytes, so reading past them is caught.
  std::vector<uint8_t> bytes(body, body + n);

  static const plat::TDeviceGuid formats[] = {plat::DeviceFormatMemoryBMP, plat::DeviceFormatBMP,
                                              plat::DeviceFormatJPEG};
  ie::TIEWia wia(nullptr, std::make_shared<plat::TDeviceManager>());
  ie::TIEBitmap target;
  target.Allocate(3, 2, ie::ie24RGB);
  wia.ProcessingBitmap = &target;
  plat::TDeviceDataHeader header;
  header.Format = formats[selector % 3];
  if (!wia.WiaPageReceived(header, bytes.data(), static_cast<int64_t>(bytes.size())) &&
      (target.Width() != 3 || target.Height() != 2))
    __builtin_trap();
  ie::IEWiaDibBytesNeeded(bytes.data(), static_cast<int64_t>(bytes.size()), (selector & 4) != 0);

  // Thumbnails with small claimed sizes, so a run stays fast.
  ie::TIEBitmap thumb;
  ie::IEWiaThumbnailToBitmap(bytes, w % 4096, h % 4096, &thumb);
  ie::IEWiaThumbnailToBitmap(bytes, w, h, &thumb);

  std::vector<int32_t> words(n / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  for (uint32_t flags : {plat::dpaRange, plat::dpaList, plat::dpaFlag}) {
    ie::TIEWiaValues values;
    ie::IEWiaFillValues(ie::IEWiaAttribFromFlags(flags), words, values);
    if (values.count != static_cast<int32_t>(values.fValues.size())) __builtin_trap();
  }
  plat::TDeviceGuid g;
  ie::IEWiaTextToGuid(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), g);
  return 0;
}
