// The JPEG application and comment markers of an image (TIEMarkerList) and
// its IPTC records (TIEIPTCInfoList), as the parameters record keeps them,
// with their stream forms, the marker sort the JPEG writer uses and the IPTC
// standard buffer (the APP13 payload, also read and written by PSD and TIFF).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// The most payload bytes a JPEG segment holds: its 16-bit length field counts
// itself too, so 65535 - 2.
inline constexpr int64_t IEMaxMarkerPayload = 65533;

class TIEMarkerList : public TObject {
 public:
  TIEMarkerList() = default;
  ~TIEMarkerList() override;

  int32_t Count() const { return static_cast<int32_t>(fType.size()); }
  // Appends a copy of datalen bytes as a marker of that type; returns its
  // index. A payload longer than a segment holds (IEMaxMarkerPayload) or a
  // negative length is refused: nothing is added and the result is -1.
  int32_t AddMarker(uint8_t marker, const void* data, int64_t datalen);
  // Inserts a copy at idx (0..Count); false, and nothing changed, for a
  // payload AddMarker refuses. Raises EListError for an index out of range.
  bool InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen);
  // Replaces type and payload at idx; false, and nothing changed, for a
  // payload AddMarker refuses. Raises EListError for an index out of range.
  bool SetMarker(int32_t idx, uint8_t marker, const void* data, int64_t datalen);
  // Frees and removes one marker.
  void DeleteMarker(int32_t idx);
  void Clear();
  // The first marker of that type, or -1.
  int32_t IndexOf(uint8_t marker) const;
  // The payload (valid until the marker changes), its length and its type.
  // Like every operation that takes an index, they raise EListError for an
  // index out of range.
  const uint8_t* GetMarkerData(int32_t idx) const;
  uint16_t GetMarkerLength(int32_t idx) const;
  uint8_t GetMarkerType(int32_t idx) const;
  // The payload's own stream, positioned at 0 (owned by the list; valid until
  // the marker changes). Raises EListError for an index out of range.
  TMemoryStream* GetMarkerStream(int32_t idx);
  // Nothing when Source is nullptr; else a copy of every marker of Source.
  void Assign(const TIEMarkerList* Source);

  // Stream form, little-endian: version byte 0, int32 count, then per marker
  // its type byte, int32 length and payload. Loading replaces the list; a
  // damaged stream (negative or impossible counts, lengths beyond the stream
  // or beyond a segment) raises EReadError and leaves the list as it was.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  // Orders the markers for writing: by type, split ICC profiles (APP2
  // "ICC_PROFILE" chunks) by their sequence byte, markers that compare equal
  // in the order they were in; then the last EXIF APP1 after the first APP1
  // moves into the first APP1's place (the others after it), so the EXIF
  // block comes first.
  void Sort();

 private:
  bool InRange(int32_t idx) const { return idx >= 0 && idx < Count(); }
  static std::unique_ptr<TMemoryStream> MakePayload(const void* data, int64_t datalen);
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
  // Appends an item holding the string's bytes as they are; returns its index.
  int32_t AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  // Inserts an item at idx (0..Count); raises EListError otherwise.
  void InsertStringItem(int32_t idx, int32_t ARecordNumber, int32_t ADataSet, const std::string& Value);
  // Raises EListError for an index out of range, as every operation taking
  // an index does except GetItemData, GetItemLength and Strings.
  void DeleteItem(int32_t idx);
  void Clear();
  // The first item with both numbers, or -1.
  int32_t IndexOf(int32_t ARecordNumber, int32_t ADataSet) const;
  // The item's bytes and length; nullptr and 0 for an index out of range.
  const uint8_t* GetItemData(int32_t idx) const;
  int32_t GetItemLength(int32_t idx) const;
  int32_t GetRecordNumber(int32_t idx) const;
  int32_t GetDataSet(int32_t idx) const;
  // The setters raise EListError for an index out of range.
  void SetRecordNumber(int32_t idx, int32_t Value);
  void SetDataSet(int32_t idx, int32_t Value);
  // The item's bytes as UTF-8 text: as they are when the list's text is
  // UTF-8 (IsUTF8) and they are valid UTF-8, else read as the 8-bit code
  // page (Windows-1252); empty for an index out of range.
  std::string Strings(int32_t idx) const;
  // Replaces the item's bytes with Value (UTF-8): as it is when the list's
  // text is UTF-8 or the 8-bit code page cannot hold the value, else in the
  // 8-bit code page. Raises EListError for an index out of range.
  void SetStrings(int32_t idx, const std::string& Value);
  // Whether the list's text is UTF-8: 1:90 declares it, or, with no
  // character set declared, a text dataset holds UTF-8 that is not ASCII
  // (as AddStringItem stores what it is given). The standard buffer writes
  // every text of such an undeclared list as UTF-8 and declares it.
  bool IsUTF8() const;
  // Nothing when Source is nullptr; else a copy of every item of Source.
  void Assign(const TIEIPTCInfoList* Source);
  // Appends each item of Source the list does not hold (the same numbers
  // and bytes), but a record version (2:00) or character set (1:90) where
  // the list has its own; the number appended.
  int32_t MergeFrom(const TIEIPTCInfoList& Source);
  // True after any change made through the list's operations.
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }

  // Stream form, little-endian: int32 version 0, int32 count, then per item
  // int32 record, int32 dataset, int32 length and the bytes. Loading replaces
  // the list; a damaged stream raises EReadError and leaves it as it was.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

  // The IPTC-IIM datasets as a standard buffer: with WriteHeader behind the
  // 26-byte "Photoshop 3.0" / "8BIM" 0x0404 resource header. The records go
  // in ascending order, each in list order; the application record (2)
  // starts with its version, the list's 2:00 item (without the header, a
  // list without one gets version 2). An undeclared list whose text is
  // UTF-8 (IsUTF8) has every text written as UTF-8 (its 8-bit texts turned
  // into it) and the declaration 1:90; a list of 8-bit text stays
  // undeclared, a declared one as it is. Empty items are not written; data over 32767 bytes
  // take the 4-byte extended length; an odd total gets one padding byte. An
  // empty list gives no buffer and a length of 0. Raises EInvalidArgument
  // when the buffer would not fit a 32-bit length.
  void SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength, bool WriteHeader) const;
  // Replaces the list with the datasets of a standard buffer, reading them
  // as long as they follow one another; a truncated dataset ends the
  // reading and keeps what came before. A buffer that begins with
  // "Photoshop 3.0" is a Photoshop block: its resources are walked by their
  // sizes and the datasets of every IPTC-NAA resource read, in their order
  // (a JPEG may hold two blocks, joined). Any other buffer holds the
  // datasets themselves, after whatever does not begin one. True when at
  // least one item was read.
  bool LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength);

 private:
  struct TInfo {
    int32_t RecordNumber;
    int32_t DataSet;
  };
  bool InRange(int32_t idx) const { return idx >= 0 && idx < Count(); }
  void CheckIndex(int32_t idx, int32_t Limit) const;
  // Whether 1:90 declares UTF-8 text.
  bool DeclaresUTF8() const;
  // The datasets of the standard buffer (RecordVersion: 2:00 even when the
  // list has none).
  std::vector<uint8_t> DataSets(bool RecordVersion) const;
  std::vector<TInfo> fInfo;
  std::vector<std::vector<uint8_t>> fBuffer;  // item bytes, parallel to fInfo
  bool fUserChanged = false;
};

// One image resource of a Photoshop block: its signature ("8BIM" and the
// like) and id, where it begins (At), where its data begin (DataAt), the
// size it declares and how many of those bytes the block holds (DataHeld,
// less than Size for a resource cut short by the block's end).
struct TIEPhotoshopResource {
  char Signature[4] = {};
  uint16_t Id = 0;
  int64_t At = 0, DataAt = 0, Size = 0, DataHeld = 0;
  // The IPTC-NAA resource (8BIM 0x0404).
  bool IsIPTC() const;
};

// Walks the resources of Block ("Photoshop 3.0", its zero byte, then the
// resources: a JPEG's APP13 block joined from its segments) by their
// sizes, calling Visit for each until it answers false, a resource's
// header does not fit or its signature is not text, or a resource is cut
// short (visited, then the last). The answer is where the walk stopped:
// Length or beyond when every resource was whole.
int64_t IEForEachPhotoshopResource(const uint8_t* Block, int64_t Length,
                                   const std::function<bool(const TIEPhotoshopResource&)>& Visit);

// The APP13 payload that carries IPTC's datasets in place of those of Old,
// the first APP13 payload of a JPEG (nullptr, or a payload that is not a
// Photoshop block: none): "Photoshop 3.0" and Old's image resources in their
// order, the IPTC-NAA resource (1028) holding IPTC's datasets (put last when
// Old had none; left out when IPTC is empty) and the IPTC digest (1061),
// when Old had one, brought up to date (left out when it cannot be
// computed). Resources after a damaged one are not kept. Empty when no
// resource is left.
std::vector<uint8_t> IEPhotoshopBlockWithIPTC(const uint8_t* Old, int64_t OldLength, const TIEIPTCInfoList& IPTC);

// Resources, a block of image resources as a TIFF page stores them (tag
// 34377: the resources without the "Photoshop 3.0" header), with its
// IPTC-NAA resource (1028) holding IPTC's datasets (left out when IPTC is
// empty) and its IPTC digest (1061) brought up to date. Resources as they
// are when they hold no IPTC resource, when that resource holds IPTC's
// records already, or when a resource is damaged (nothing of the block is
// lost). Empty when no resource is left.
std::vector<uint8_t> IEImageResourcesWithIPTC(const std::vector<uint8_t>& Resources, const TIEIPTCInfoList& IPTC);

// Resources (image resources without the header, as a TIFF page stores
// them) without the 8BIM resources of the ids given; as they are up to a
// damaged resource, which ends them.
std::vector<uint8_t> IEImageResourcesExcept(const std::vector<uint8_t>& Resources, const std::vector<uint16_t>& Ids);

// Whether Resources (a TIFF page's image resources block) hold an IPTC-NAA
// resource.
bool IEImageResourcesHaveIPTC(const std::vector<uint8_t>& Resources);

// Replaces List with the records of the IPTC-NAA resources of Resources (a
// TIFF page's image resources block); true when any was read.
bool IELoadIPTCOfImageResources(const std::vector<uint8_t>& Resources, TIEIPTCInfoList& List);

// The Photoshop block a JPEG's APP13 segments hold: a block larger than a
// segment is split over several, each beginning with "Photoshop 3.0" and
// its zero byte, the data going on from one to the next. The segments of
// Markers that begin so, in their order, joined under one header; empty
// when there is none.
std::vector<uint8_t> IEPhotoshopBlockOfMarkers(const TIEMarkerList& Markers);

// The Photoshop block made of Segments, the payloads of a JPEG's APP13
// segments in their order: those that begin with "Photoshop 3.0" and its
// zero byte joined under one header (a second block after a first one
// adds its resources to the first's); empty when none does.
std::vector<uint8_t> IEJoinPhotoshopSegments(const std::vector<std::vector<uint8_t>>& Segments);

// The APP13 payloads that carry Block (a Photoshop block): as many as it
// needs, each at most a segment's payload, each beginning with "Photoshop
// 3.0" and its zero byte, the resources going on from one to the next.
// None for an empty block or one of the header alone.
std::vector<std::vector<uint8_t>> IEPhotoshopSegments(const std::vector<uint8_t>& Block);

// Block (a Photoshop block, or empty for none) in place of the Photoshop
// segments of Markers: split over as many APP13 segments as it needs, put
// where the first of the old ones was (appended when there was none).
// Other APP13 segments stay.
void IESetPhotoshopBlockInMarkers(TIEMarkerList& Markers, const std::vector<uint8_t>& Block);

// The image resources of Block, a JPEG's APP13 Photoshop block, as a TIFF
// page stores them (without the header), but for the IPTC-NAA resource and
// its digest: a TIFF carries the records in its IPTC tag. Resources after a
// damaged one are not kept. Empty when Block is no Photoshop block or holds
// nothing else.
std::vector<uint8_t> IEImageResourcesOfPhotoshopBlock(const uint8_t* Block, int64_t Length);

// The APP13 payload of a TIFF page's image resources: "Photoshop 3.0" and
// Resources, with the IPTC-NAA resource holding IPTC's datasets and the
// digest brought up to date when WithIPTC (see IEPhotoshopBlockWithIPTC),
// else as they are. Empty when no resource is left.
std::vector<uint8_t> IEPhotoshopBlockOfImageResources(const std::vector<uint8_t>& Resources, const TIEIPTCInfoList& IPTC,
                                                      bool WithIPTC);

// The payload of the first segment of type Code, before the scan, of the
// JPEG at Stream's position whose payload begins with the Length bytes of
// Prefix; empty when there is none. The stream's position is kept; a read
// that fails raises its error (a search that could not read never answers
// "none").
std::vector<uint8_t> IEFindJpegSegment(TStream* Stream, uint8_t Code, const void* Prefix, size_t Length);
// Where that segment's payload begins in Stream (-1: none); the position
// is kept, and a read that fails raises.
int64_t IEFindJpegSegmentAt(TStream* Stream, uint8_t Code, const void* Prefix, size_t Length);

// The Photoshop block of the JPEG at Stream's position: its APP13
// segments before the scan joined (IEJoinPhotoshopSegments); empty when it
// has none. The position is kept; a read that fails raises its error.
std::vector<uint8_t> IEFindJpegPhotoshopBlock(TStream* Stream);

}  // namespace ie
