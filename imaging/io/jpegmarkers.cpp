#include "imaging/io/jpegmarkers.h"

#include <cstring>

namespace ie {

// --- TIEMarkerList ----------------------------------------------------------

TIEMarkerList::~TIEMarkerList() { Clear(); }

int32_t TIEMarkerList::AddMarker(uint8_t marker, const char* data, uint16_t datalen) {
  auto payload = std::make_unique<TMemoryStream>();
  if (datalen > 0 && data) payload->WriteBuffer(data, datalen);
  payload->SetPosition(0);
  fData.push_back(std::move(payload));
  fType.push_back(marker);
  return Count() - 1;
}

void TIEMarkerList::DeleteMarker(int32_t idx) {
  if (!InRange(idx)) return;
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
  return InRange(idx) ? static_cast<const uint8_t*>(fData[idx]->Memory()) : nullptr;
}

uint16_t TIEMarkerList::GetMarkerLength(int32_t idx) const {
  return InRange(idx) ? static_cast<uint16_t>(fData[idx]->Size()) : 0;
}

uint8_t TIEMarkerList::GetMarkerType(int32_t idx) const { return InRange(idx) ? fType[idx] : 0; }

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
  if (!Source || Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source->Count(); ++i)
    AddMarker(Source->GetMarkerType(i), reinterpret_cast<const char*>(Source->GetMarkerData(i)),
              Source->GetMarkerLength(i));
}

// --- TIEIPTCInfoList --------------------------------------------------------

TIEIPTCInfoList::~TIEIPTCInfoList() = default;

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

void TIEIPTCInfoList::DeleteItem(int32_t idx) {
  if (!InRange(idx)) return;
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

int32_t TIEIPTCInfoList::GetRecordNumber(int32_t idx) const { return InRange(idx) ? fInfo[idx].RecordNumber : 0; }

int32_t TIEIPTCInfoList::GetDataSet(int32_t idx) const { return InRange(idx) ? fInfo[idx].DataSet : 0; }

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
  if (!Source || Source == this) return;
  fInfo = Source->fInfo;
  fBuffer = Source->fBuffer;
  fUserChanged = true;
}

}  // namespace ie
