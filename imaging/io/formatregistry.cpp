#include "imaging/io/formatregistry.h"

#include <vector>

namespace ie {

TGIFLZWDecompFunc IEGIFLZWDecoderHook = nullptr;
TGIFLZWCompFunc IEGIFLZWEncoderHook = nullptr;
TTIFFLZWDecompFunc IETIFFLZWDecoderHook = nullptr;
TTIFFLZWCompFunc IETIFFLZWEncoderHook = nullptr;

namespace {

std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
  static std::vector<std::unique_ptr<TIEFileFormatInfo>> list;
  return list;
}

}  // namespace

TIEFileFormatInfo* IEFileFormatByType(int32_t FileType) {
  for (auto& e : Registry())
    if (e->FileType == FileType) return e.get();
  return nullptr;
}

int32_t IEFileFormatExtensionCount(int32_t FileType) {
  const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
  if (!e || e->Extensions.empty()) return 0;
  int32_t n = 1;
  for (char c : e->Extensions)
    if (c == ';') ++n;
  return n;
}

std::string IEFileFormatExtension(int32_t FileType, int32_t Index) {
  const TIEFileFormatInfo* e = IEFileFormatByType(FileType);
  if (!e || Index < 0) return {};
  // Tokens are taken from the left; the text running out first gives "".
  std::string rest = e->Extensions;
  for (int32_t i = 0;; ++i) {
    if (rest.empty()) return {};
    const size_t semi = rest.find(';');
    const std::string token = rest.substr(0, semi);
    if (i == Index) return token;
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
  }
}

void IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Item) {
  if (Item) Registry().push_back(std::move(Item));
}

void IERemoveFileFormat(int32_t FileType) {
  auto& list = Registry();
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->FileType == FileType) {
      list.erase(it);
      return;
    }
}

}  // namespace ie
