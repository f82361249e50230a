// TIEDICOMTags: the data elements of a DICOM file as the DICOM reader met
// them (group, element, value representation, raw value), in that order.
//
// Stream form (little-endian): a presence byte (1; a 0 means nothing follows),
// a 32-bit element count, then per element a 16-byte record (group and
// element 16-bit, the two value-representation characters, two zero bytes, a
// 4-byte slot that is written as 0 and ignored, the 32-bit value length) and
// the value bytes when the length is positive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

struct TIEDICOMTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  // The value representation; two zero characters when none was given.
  char DataType[2] = {0, 0};
  // DataLen bytes followed by one zero byte; nullptr when there is no value.
  std::unique_ptr<uint8_t[]> Data;
  // Length of the value without the terminating zero.
  int32_t DataLen = 0;
};
using PIEDICOMTag = TIEDICOMTag*;

class TIEDICOMTags : public TObject {
 public:
  // Largest value the stream reader accepts (bytes).
  static constexpr int32_t MaxDataLen = 0x7FFFFFFE;

  TIEDICOMTags() = default;
  ~TIEDICOMTags() override;

  int32_t Count() const { return static_cast<int32_t>(fTags.size()); }
  // Frees every value and record.
  void Clear();
  // Appends an element and returns its index. The list takes Data, which must
  // hold DataLen bytes and a terminating zero byte. DataType is kept only when
  // it has exactly two characters. A negative DataLen, or no Data, stores no
  // value.
  int32_t AddTag(uint16_t Group, uint16_t Element, const std::string& DataType, std::unique_ptr<uint8_t[]> Data,
                 int32_t DataLen);
  // The first element with both numbers equal, or -1.
  int32_t IndexOf(uint16_t Group, uint16_t Element) const;
  // The element's record; nullptr for an index out of range.
  PIEDICOMTag GetTag(int32_t index) const;
  // The value as zero-terminated 8-bit text (Windows-1252), converted to
  // UTF-8; empty for an index out of range or an element without value.
  std::string GetTagString(int32_t index) const;
  // Frees and removes one element; nothing for an index out of range.
  void DeleteTag(int32_t index);
  // Clear, then a copy of every element of Source (nothing when Source is
  // nullptr).
  void Assign(const TIEDICOMTags* Source);

  void SaveToStream(TStream* Stream) const;
  // Appends the elements of the stream form (the list is not cleared first).
  // A damaged stream (a negative count or length, or more elements or value
  // bytes than the stream holds) raises EReadError before anything is
  // allocated for it, and the list is left as it was.
  void LoadFromStream(TStream* Stream);

 private:
  std::vector<std::unique_ptr<TIEDICOMTag>> fTags;
};

}  // namespace ie
