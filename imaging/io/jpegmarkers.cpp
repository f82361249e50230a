#include "imaging/io/jpegmarkers.h"

#include <cstdlib>
#include <cstring>

#include "imaging/io/exifblocks.h"
#include "imaging/io/streamread_p.h"
#include "imaging/model/strutils.h"
#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

constexpr const char* kMarkerStream = "Damaged marker list stream";
constexpr const char* kIPTCStream = "Damaged IPTC list stream";

constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP2 = 0xE2;
constexpr uint8_t kDataSetTag = 0x1C;

// "Photoshop 3.0", 0, "8BIM", resource 0x0404 (IPTC-NAA), an empty name padded
// to even length, and 4 bytes for the size of the datasets.
constexpr uint8_t kPhotoshopHeader[26] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0',
                                          0,   '8', 'B', 'I', 'M', 4,   4,   0,   0,   0,   0,   0,   0};
// Dataset 2:00, the record version, with the 2-byte value 2.
constexpr uint8_t kRecordVersion[7] = {kDataSetTag, 2, 0, 0, 2, 0, 2};
// Longest data length written in the 2-byte form.
constexpr int64_t kShortLengthMax = 0x7FFF;

[[noreturn]] void IndexError(int32_t idx) { throw EListError(Format(msg::ListIndexError, {idx})); }

bool IsICCChunk(TMemoryStream& payload) {
  static const char kICC[12] = "ICC_PROFILE";  // with its terminating zero
  return payload.Size() > 13 && std::memcmp(payload.Memory(), kICC, sizeof kICC) == 0;
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// --- TIEMarkerList ----------------------------------------------------------

TIEMarkerList::~TIEMarkerList() { Clear(); }

std::unique_ptr<TMemoryStream> TIEMarkerList::MakePayload(const void* data, int64_t datalen) {
  if (datalen < 0 || datalen > IEMaxMarkerPayload) return nullptr;
  auto payload = std::make_unique<TMemoryStream>();
  if (datalen > 0 && data) payload->WriteBuffer(data, datalen);
  payload->SetPosition(0);
  return payload;
}

int32_t TIEMarkerList::AddMarker(uint8_t marker, const void* data, int64_t datalen) {
  auto payload = MakePayload(data, datalen);
  if (!payload) return -1;
  fData.push_back(std::move(payload));
  fType.push_back(marker);
  return Count() - 1;
}

bool TIEMarkerList::InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen) {
  if (idx < 0 || idx > Count()) IndexError(idx);
  auto payload = MakePayload(data, datalen);
  if (!payload) return false;
  fData.insert(fData.begin() + idx, std::move(payload));
  fType.insert(fType.begin() + idx, marker);
  return true;
}

bool TIEMarkerList::SetMarker(int32_t idx, uint8_t marker, const void* data, int64_t datalen) {
  if (!InRange(idx)) IndexError(idx);
  auto payload = MakePayload(data, datalen);
  if (!payload) return false;
  fData[idx] = std::move(payload);
  fType[idx] = marker;
  return true;
}

void TIEMarkerList::DeleteMarker(int32_t idx) {
  if (!InRange(idx)) IndexError(idx);
  fData.erase(fData.begin() + idx);
  fType.erase(fType.begin() + idx);
}

void TIEMarkerList::Clear() {
  fData.clear();
  fType.clear();
}

int32_t TIEMarkerList::IndexOf(uint8_t marker) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fType[i] == marker) return i;
  return -1;
}

const uint8_t* TIEMarkerList::GetMarkerData(int32_t idx) const {
  if (!InRange(idx)) IndexError(idx);
  return static_cast<const uint8_t*>(fData[idx]->Memory());
}

uint16_t TIEMarkerList::GetMarkerLength(int32_t idx) const {
  if (!InRange(idx)) IndexError(idx);
  return static_cast<uint16_t>(fData[idx]->Size());
}

uint8_t TIEMarkerList::GetMarkerType(int32_t idx) const {
  if (!InRange(idx)) IndexError(idx);
  return fType[idx];
}

TMemoryStream* TIEMarkerList::GetMarkerStream(int32_t idx) {
  if (!InRange(idx)) IndexError(idx);
  fData[idx]->SetPosition(0);
  return fData[idx].get();
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
  if (!Source || Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source->Count(); ++i)
    AddMarker(Source->GetMarkerType(i), Source->GetMarkerData(i), Source->GetMarkerLength(i));
}

void TIEMarkerList::SaveToStream(TStream* Stream) const {
  Stream->WriteValue<uint8_t>(0);
  Stream->WriteValue<int32_t>(Count());
  for (int32_t i = 0; i < Count(); ++i) {
    Stream->WriteValue<uint8_t>(fType[i]);
    const int64_t len = fData[i]->Size();
    Stream->WriteValue<int32_t>(static_cast<int32_t>(len));
    if (len > 0) Stream->WriteBuffer(fData[i]->Memory(), len);
  }
}

void TIEMarkerList::LoadFromStream(TStream* Stream) {
  uint8_t version = 0;  // not checked
  IEReadExact(Stream, &version, 1, kMarkerStream);
  int32_t count = 0;
  IEReadExact(Stream, &count, 4, kMarkerStream);
  IECheckRecordCount(Stream, count, 5, kMarkerStream);
  TIEMarkerList read;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    int32_t len = 0;
    IEReadExact(Stream, &type, 1, kMarkerStream);
    IEReadExact(Stream, &len, 4, kMarkerStream);
    const std::vector<uint8_t> bytes = IEReadBlock(Stream, len, IEMaxMarkerPayload, kMarkerStream);
    read.AddMarker(type, bytes.data(), len);
  }
  fData = std::move(read.fData);
  fType = std::move(read.fType);
}

int32_t TIEMarkerList::Compare(int32_t a, int32_t b) const {
  if (fType[a] == kAPP2 && fType[b] == kAPP2 && IsICCChunk(*fData[a]) && IsICCChunk(*fData[b]))
    return static_cast<int32_t>(GetMarkerData(a)[12]) - static_cast<int32_t>(GetMarkerData(b)[12]);
  return static_cast<int32_t>(fType[a]) - static_cast<int32_t>(fType[b]);
}

void TIEMarkerList::Exchange(int32_t i, int32_t j) {
  std::swap(fData[i], fData[j]);
  std::swap(fType[i], fType[j]);
}

void TIEMarkerList::Sort() {
  IEQuickSort(
      Count(), [this](int32_t a, int32_t b) { return Compare(a, b); },
      [this](int32_t a, int32_t b) { Exchange(a, b); });
  const int32_t first = IndexOf(kAPP1);
  if (first < 0) return;
  // Every later EXIF APP1 goes to the first APP1's place; the walk goes on
  // after a swap, so the last EXIF block ends there.
  for (int32_t j = first + 1; j < Count(); ++j)
    if (fType[j] == kAPP1 && IEIsEXIFHeader(GetMarkerData(j), GetMarkerLength(j))) Exchange(first, j);
}

// --- TIEIPTCInfoList --------------------------------------------------------

TIEIPTCInfoList::~TIEIPTCInfoList() = default;

void TIEIPTCInfoList::CheckIndex(int32_t idx, int32_t Limit) const {
  if (idx < 0 || idx >= Limit) IndexError(idx);
}

int32_t TIEIPTCInfoList::AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer,
                                       int32_t BufferLength) {
  std::vector<uint8_t> bytes;
  if (Buffer && BufferLength > 0) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    bytes.assign(p, p + BufferLength);
  }
  fInfo.push_back({ARecordNumber, ADataSet});
  fBuffer.push_back(std::move(bytes));
  fUserChanged = true;
  return Count() - 1;
}

int32_t TIEIPTCInfoList::AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
  return AddBufferItem(ARecordNumber, ADataSet, Value.data(), static_cast<int32_t>(Value.size()));
}

void TIEIPTCInfoList::InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
  CheckIndex(idx, Count() + 1);
  fInfo.insert(fInfo.begin() + idx, {ARecordNumber, ADataSet});
  fBuffer.insert(fBuffer.begin() + idx, std::vector<uint8_t>(Value.begin(), Value.end()));
  fUserChanged = true;
}

void TIEIPTCInfoList::DeleteItem(int32_t idx) {
  CheckIndex(idx, Count());
  fInfo.erase(fInfo.begin() + idx);
  fBuffer.erase(fBuffer.begin() + idx);
  fUserChanged = true;
}

void TIEIPTCInfoList::Clear() {
  fInfo.clear();
  fBuffer.clear();
  fUserChanged = true;
}

int32_t TIEIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fInfo[i].RecordNumber == ARecordNumber && fInfo[i].DataSet == ADataSet) return i;
  return -1;
}

const uint8_t* TIEIPTCInfoList::GetItemData(int32_t idx) const {
  return InRange(idx) && !fBuffer[idx].empty() ? fBuffer[idx].data() : nullptr;
}

int32_t TIEIPTCInfoList::GetItemLength(int32_t idx) const {
  return InRange(idx) ? static_cast<int32_t>(fBuffer[idx].size()) : 0;
}

int32_t TIEIPTCInfoList::GetRecordNumber(int32_t idx) const {
  CheckIndex(idx, Count());
  return fInfo[idx].RecordNumber;
}

int32_t TIEIPTCInfoList::GetDataSet(int32_t idx) const {
  CheckIndex(idx, Count());
  return fInfo[idx].DataSet;
}

void TIEIPTCInfoList::SetRecordNumber(int32_t idx, int32_t Value) {
  CheckIndex(idx, Count());
  fInfo[idx].RecordNumber = Value;
  fUserChanged = true;
}

void TIEIPTCInfoList::SetDataSet(int32_t idx, int32_t Value) {
  CheckIndex(idx, Count());
  fInfo[idx].DataSet = Value;
  fUserChanged = true;
}

std::string TIEIPTCInfoList::Strings(int32_t idx) const {
  if (!InRange(idx)) return {};
  const auto& b = fBuffer[idx];
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

void TIEIPTCInfoList::SetStrings(int32_t idx, const std::string& Value) {
  CheckIndex(idx, Count());
  const std::string bytes = Utf8ToAnsi(Value);
  fBuffer[idx].assign(bytes.begin(), bytes.end());
  fUserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
  if (!Source || Source == this) return;
  fInfo = Source->fInfo;
  fBuffer = Source->fBuffer;
  fUserChanged = true;
}

void TIEIPTCInfoList::SaveToStream(TStream* Stream) const {
  Stream->WriteValue<int32_t>(0);
  Stream->WriteValue<int32_t>(Count());
  for (int32_t i = 0; i < Count(); ++i) {
    Stream->WriteValue<int32_t>(fInfo[i].RecordNumber);
    Stream->WriteValue<int32_t>(fInfo[i].DataSet);
    Stream->WriteValue<int32_t>(static_cast<int32_t>(fBuffer[i].size()));
    if (!fBuffer[i].empty()) Stream->WriteBuffer(fBuffer[i].data(), static_cast<int64_t>(fBuffer[i].size()));
  }
}

void TIEIPTCInfoList::LoadFromStream(TStream* Stream) {
  int32_t head[2] = {};  // version (not checked) and count
  IEReadExact(Stream, head, 8, kIPTCStream);
  IECheckRecordCount(Stream, head[1], 12, kIPTCStream);
  std::vector<TInfo> info;
  std::vector<std::vector<uint8_t>> buffers;
  for (int32_t i = 0; i < head[1]; ++i) {
    int32_t rec[3] = {};
    IEReadExact(Stream, rec, 12, kIPTCStream);
    buffers.push_back(IEReadBlock(Stream, rec[2], INT32_MAX, kIPTCStream));
    info.push_back({rec[0], rec[1]});
  }
  fInfo = std::move(info);
  fBuffer = std::move(buffers);
  fUserChanged = true;
}

void TIEIPTCInfoList::SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength,
                                           bool WriteHeader) const {
  Buffer.reset();
  BufferLength = 0;
  if (Count() == 0) return;
  std::vector<uint8_t> out;
  if (WriteHeader)
    out.assign(std::begin(kPhotoshopHeader), std::end(kPhotoshopHeader));
  else
    out.assign(std::begin(kRecordVersion), std::end(kRecordVersion));
  int64_t running = 0;  // dataset bytes, the size of the Photoshop resource
  for (int32_t i = 0; i < Count(); ++i) {
    const auto& data = fBuffer[i];
    if ((fInfo[i].RecordNumber == 2 && fInfo[i].DataSet == 0) || data.empty()) continue;
    const int64_t len = static_cast<int64_t>(data.size());
    out.push_back(kDataSetTag);
    out.push_back(static_cast<uint8_t>(fInfo[i].RecordNumber));
    out.push_back(static_cast<uint8_t>(fInfo[i].DataSet));
    if (len <= kShortLengthMax) {
      out.push_back(static_cast<uint8_t>(len >> 8));
      out.push_back(static_cast<uint8_t>(len));
      running += len + 5;
    } else {
      // Extended length: the high bit set, then the count of length bytes.
      uint8_t ext[6] = {0x80, 0x04};
      PutBigEndian32(ext + 2, static_cast<uint32_t>(len));
      out.insert(out.end(), ext, ext + 6);
      running += len + 9;
    }
    out.insert(out.end(), data.begin(), data.end());
    if (static_cast<int64_t>(out.size()) > INT32_MAX - 1)
      throw EInvalidArgument("The IPTC records do not fit a standard buffer");
  }
  if (out.size() % 2) out.push_back(0);
  if (WriteHeader) PutBigEndian32(out.data() + 22, static_cast<uint32_t>(running));
  BufferLength = static_cast<int32_t>(out.size());
  Buffer = std::make_unique<uint8_t[]>(out.size());
  std::memcpy(Buffer.get(), out.data(), out.size());
}

bool TIEIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength) {
  Clear();
  if (!Buffer || BufferLength <= 0) return false;
  const auto* b = static_cast<const uint8_t*>(Buffer);
  const int64_t n = BufferLength;
  int64_t i = 0;
  if (n >= 13 && std::memcmp(b, kPhotoshopHeader, 13) == 0) {
    // Right after the first "8BIM" 0x04 0x04; the end when there is none.
    static const uint8_t kResource[6] = {'8', 'B', 'I', 'M', 4, 4};
    i = n;
    for (int64_t k = 0; k + 6 <= n; ++k)
      if (std::memcmp(b + k, kResource, 6) == 0) {
        i = k + 6;
        break;
      }
  }
  while (i < n && b[i] != kDataSetTag) ++i;
  // A resource size whose last byte is 0x1C, followed by the first dataset.
  while (i + 1 < n && b[i + 1] == kDataSetTag) ++i;
  bool any = false;
  while (i < n) {
    if (b[i] != kDataSetTag || i + 5 >= n) break;
    const int32_t record = b[i + 1];
    const int32_t dataset = b[i + 2];
    int64_t len = 0;
    int64_t start = 0;
    if (b[i + 3] & 0x80) {
      if (i + 9 > n) break;
      const int32_t v = static_cast<int32_t>((uint32_t{b[i + 5]} << 24) | (uint32_t{b[i + 6]} << 16) |
                                             (uint32_t{b[i + 7]} << 8) | uint32_t{b[i + 8]});
      len = std::llabs(static_cast<int64_t>(v));
      start = i + 9;
    } else {
      len = (int64_t{b[i + 3]} << 8) | b[i + 4];
      start = i + 5;
    }
    if (start + len > n) break;
    AddBufferItem(record, dataset, b + start, static_cast<int32_t>(len));
    any = true;
    i = start + len;
  }
  fUserChanged = false;
  return any;
}

}  // namespace ie
