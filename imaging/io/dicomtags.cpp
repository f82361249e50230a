/*
 * Keeps DICOM elements in a list in the order they were added, and copies, saves and reloads that
 * list. The list owns each record and its value; callers get plain pointers that end with the
 * element. AddTag sets the rule the other methods rely on: a value carries one zero byte past its
 * length, and an element without a value has length 0. Loading builds a separate list first and
 * appends it only when the whole stream was read.
 */
#include "imaging/io/dicomtags.h"

#include <algorithm>
#include <cstring>

#include "imaging/io/streamread_p.h"
#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

constexpr const char* kDICOMStream = "Damaged DICOM tag stream";
// Two bytes each for group, element, type and padding, then four each for slot and length: 16. It
// is also the least an element takes in the stream, which is what the count check needs.
constexpr int64_t kRecordSize = 16;

}  // namespace

TIEDICOMTags::~TIEDICOMTags() { Clear(); }

void TIEDICOMTags::Clear() { fTags.clear(); }

int32_t TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, const std::string& DataType,
                             std::unique_ptr<uint8_t[]> Data, int32_t DataLen) {
  auto tag = std::make_unique<TIEDICOMTag>();
  tag->Group = Group;
  tag->Element = Element;
  if (DataType.size() == 2) std::memcpy(tag->DataType, DataType.data(), 2);
  // Length and data are set together or not at all. Data that is refused here is freed on return.
  if (DataLen >= 0 && Data) {
    tag->Data = std::move(Data);
    tag->DataLen = DataLen;
  }
  fTags.push_back(std::move(tag));
  return Count() - 1;
}

int32_t TIEDICOMTags::IndexOf(uint16_t Group, uint16_t Element) const {
  // With duplicates the lowest index wins; later ones are reached only by index.
  for (int32_t i = 0; i < Count(); ++i)
    if (fTags[i]->Group == Group && fTags[i]->Element == Element) return i;
  return -1;
}

PIEDICOMTag TIEDICOMTags::GetTag(int32_t index) const {
  return index >= 0 && index < Count() ? fTags[index].get() : nullptr;
}

std::string TIEDICOMTags::GetTagString(int32_t index) const {
  const PIEDICOMTag tag = GetTag(index);
  if (!tag || !tag->Data) return {};
  // 8-bit text up to its first zero byte, in the system's text (UTF-8).
  return AnsiToUtf8(reinterpret_cast<const char*>(tag->Data.get()));
}

void TIEDICOMTags::DeleteTag(int32_t index) {
  // Later elements move down by one, so indexes held by a caller no longer fit.
  if (index >= 0 && index < Count()) fTags.erase(fTags.begin() + index);
}

void TIEDICOMTags::Assign(const TIEDICOMTags* Source) {
  // Without this test, Clear would empty the source before it is copied.
  if (Source == this) return;
  Clear();
  if (!Source) return;
  for (const auto& src : Source->fTags) {
    std::unique_ptr<uint8_t[]> data;
    if (src->Data) {
      // The extra byte takes the terminating zero along: a value of 4 bytes copies 5.
      data = std::make_unique<uint8_t[]>(static_cast<size_t>(src->DataLen) + 1);
      std::memcpy(data.get(), src->Data.get(), static_cast<size_t>(src->DataLen) + 1);
    }
    const int32_t i = AddTag(src->Group, src->Element, std::string(), std::move(data), src->DataLen);
    // The two characters are copied raw, so a type of two zero characters stays as it is.
    std::memcpy(fTags[i]->DataType, src->DataType, 2);
  }
}

void TIEDICOMTags::SaveToStream(TStream* Stream) const {
  Stream->WriteValue<uint8_t>(1);
  Stream->WriteValue<int32_t>(Count());
  for (const auto& tag : fTags) {
    uint8_t rec[kRecordSize] = {};
    // Fields are copied in the machine's byte order, which is the little-endian stream form on a
    // little-endian machine.
    std::memcpy(rec + 0, &tag->Group, 2);
    std::memcpy(rec + 2, &tag->Element, 2);
    std::memcpy(rec + 4, tag->DataType, 2);
    // Bytes 6-7 are zero, 8-11 the value's slot (written as 0).
    std::memcpy(rec + 12, &tag->DataLen, 4);
    Stream->WriteBuffer(rec, kRecordSize);
    if (tag->DataLen > 0 && tag->Data) Stream->WriteBuffer(tag->Data.get(), tag->DataLen);
  }
}

void TIEDICOMTags::LoadFromStream(TStream* Stream) {
  uint8_t presence = 0;
  IEReadExact(Stream, &presence, 1, kDICOMStream);
  if (presence == 0) return;
  int32_t count = 0;
  IEReadExact(Stream, &count, 4, kDICOMStream);
  // The count is checked against the stream before the loop, so a damaged count cannot start a
  // long run of allocations.
  IECheckRecordCount(Stream, count, kRecordSize, kDICOMStream);

  // Read everything first, so a damaged stream leaves the list untouched.
  std::vector<std::unique_ptr<TIEDICOMTag>> read;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t rec[kRecordSize];
    IEReadExact(Stream, rec, kRecordSize, kDICOMStream);
    auto tag = std::make_unique<TIEDICOMTag>();
    std::memcpy(&tag->Group, rec + 0, 2);
    std::memcpy(&tag->Element, rec + 2, 2);
    std::memcpy(tag->DataType, rec + 4, 2);
    int32_t len = 0;
    std::memcpy(&len, rec + 12, 4);
    if (len > 0) {
      const std::vector<uint8_t> bytes = IEReadBlock(Stream, len, MaxDataLen, kDICOMStream);
      tag->Data = std::make_unique<uint8_t[]>(static_cast<size_t>(len) + 1);
      std::memcpy(tag->Data.get(), bytes.data(), bytes.size());
      // GetTagString reads up to a zero byte, and the stream does not store one.
      tag->Data[static_cast<size_t>(len)] = 0;
      tag->DataLen = len;
    }
    read.push_back(std::move(tag));
  }
  // Only pointers move here; the values stay where they were allocated.
  for (auto& tag : read) fTags.push_back(std::move(tag));
}

}  // namespace ie
