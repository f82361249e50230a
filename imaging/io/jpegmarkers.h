// The JPEG application and comment markers of an image (TIEMarkerList) and
// its IPTC records (TIEIPTCInfoList), as the parameters record keeps them.
//
// This file holds the lists themselves: adding, reading, deleting, clearing
// and copying. Their stream forms, the marker sort and the IPTC standard
// buffer are not part of this build yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TIEMarkerList : public TObject {
 public:
  TIEMarkerList() = default;
  ~TIEMarkerList() override;

  int32_t Count() const { return static_cast<int32_t>(fType.size()); }
  // Appends a copy of datalen bytes as a marker of that type; returns its index.
  int32_t AddMarker(uint8_t marker, const char* data, uint16_t datalen);
  // Frees and removes one marker; nothing for an index out of range.
  void DeleteMarker(int32_t idx);
  void Clear();
  // The first marker of that type, or -1.
  int32_t IndexOf(uint8_t marker) const;
  // The payload (valid until the marker changes), its length and its type;
  // nullptr, 0 and 0 for an index out of range.
  const uint8_t* GetMarkerData(int32_t idx) const;
  uint16_t GetMarkerLength(int32_t idx) const;
  uint8_t GetMarkerType(int32_t idx) const;
  // Nothing when Source is nullptr; else a copy of every marker of Source.
  void Assign(const TIEMarkerList* Source);

 private:
  bool InRange(int32_t idx) const { return idx >= 0 && idx < Count(); }
  std::vector<std::unique_ptr<TMemoryStream>> fData;  // payloads
  std::vector<uint8_t> fType;                         // marker types, parallel to fData
};

class TIEIPTCInfoList : public TObject {
 public:
  TIEIPTCInfoList() = default;
  ~TIEIPTCInfoList() override;

  int32_t Count() const { return static_cast<int32_t>(fInfo.size()); }
  // Appends an item holding a copy of the bytes; returns its index.
  int32_t AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer, int32_t BufferLength);
  int32_t AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  void DeleteItem(int32_t idx);
  void Clear();
  // The first item with both numbers, or -1.
  int32_t IndexOf(int32_t ARecordNumber, int32_t ADataSet) const;
  // The item's bytes and length; nullptr and 0 for an index out of range.
  const uint8_t* GetItemData(int32_t idx) const;
  int32_t GetItemLength(int32_t idx) const;
  int32_t GetRecordNumber(int32_t idx) const;
  int32_t GetDataSet(int32_t idx) const;
  // Nothing when Source is nullptr; else a copy of every item of Source.
  void Assign(const TIEIPTCInfoList* Source);
  // True after any change made through the list's operations.
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }

 private:
  struct TInfo {
    int32_t RecordNumber;
    int32_t DataSet;
  };
  bool InRange(int32_t idx) const { return idx >= 0 && idx < Count(); }
  std::vector<TInfo> fInfo;
  std::vector<std::vector<uint8_t>> fBuffer;  // item bytes, parallel to fInfo
  bool fUserChanged = false;
};

}  // namespace ie
