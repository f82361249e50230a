/*
 * Keeps the application segments of a JPEG as a list of typed payloads, and reads, edits and
 * writes the IPTC records and Photoshop resources that such segments carry. A segment search over
 * a stream or over the marker list yields Photoshop payloads, which are joined into one block,
 * walked resource by resource, and turned into IPTC items. Saving goes the other way: items become
 * datasets, datasets replace the IPTC resource in the block, and the block is cut into segments
 * again. Both list classes hold parallel vectors, so each edit must touch the two at the same
 * index. The functions on bare image resources put the 14-byte Photoshop header in front first,
 * because the shared walk starts after it.
 */
#include "imaging/io/jpegmarkers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "imaging/io/exifblocks.h"
#include "imaging/io/streamread_p.h"
#include "imaging/model/hashstream.h"
#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

constexpr const char* kMarkerStream = "Damaged marker list stream";
constexpr const char* kIPTCStream = "Damaged IPTC list stream";

constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP2 = 0xE2;
// The byte that begins a dataset. DataSets writes it, and ReadDataSets stops at the first position
// where it is missing.
constexpr uint8_t kDataSetTag = 0x1C;

// "Photoshop 3.0", 0, "8BIM", resource 0x0404 (IPTC-NAA), an empty name padded
// to even length, and 4 bytes for the size of the datasets.
constexpr uint8_t kPhotoshopHeader[26] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0',
                                          0,   '8', 'B', 'I', 'M', 4,   4,   0,   0,   0,   0,   0,   0};
// Dataset 1:90's value for UTF-8 text (ISO 2022's escape for it).
constexpr uint8_t kUTF8Declaration[3] = {0x1B, '%', 'G'};
// Longest data length written in the 2-byte form.
constexpr int64_t kShortLengthMax = 0x7FFF;

[[noreturn]] void IndexError(int32_t idx) { throw EListError(Format(msg::ListIndexError, {idx})); }

// The test asks for more than 13 bytes because Sort then reads the sequence byte at index 12,
// right behind the 12-byte identifier, without a check of its own.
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

// Returns null for a length below zero or above the limit. The callers build the payload before
// they touch the vectors, so a refused length leaves the list as it was. A null data pointer with
// a positive length gives an empty payload, not a failure.
std::unique_ptr<TMemoryStream> TIEMarkerList::MakePayload(const void* data, int64_t datalen) {
  if (datalen < 0 || datalen > IEMaxMarkerPayload) return nullptr;
  auto payload = std::make_unique<TMemoryStream>();
  if (datalen > 0 && data) payload->WriteBuffer(data, datalen);
  payload->SetPosition(0);
  return payload;
}

// Returns the new marker's index, or -1 when the length is refused.
int32_t TIEMarkerList::AddMarker(uint8_t marker, const void* data, int64_t datalen) {
  auto payload = MakePayload(data, datalen);
  if (!payload) return -1;
  fData.push_back(std::move(payload));
  fType.push_back(marker);
  return Count() - 1;
}

// An idx equal to Count() is allowed and appends. A bad index raises, while a refused length only
// returns false.
bool TIEMarkerList::InsertMarker(int32_t idx, const void* data, uint8_t marker, int64_t datalen) {
  if (idx < 0 || idx > Count()) IndexError(idx);
  auto payload = MakePayload(data, datalen);
  if (!payload) return false;
  fData.insert(fData.begin() + idx, std::move(payload));
  fType.insert(fType.begin() + idx, marker);
  return true;
}

// The old payload is freed only once the new one exists, so a false result means the marker still
// has its former type and data.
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

// The pointer leads into the list's own payload, so it must not be used after that marker is
// deleted or replaced.
const uint8_t* TIEMarkerList::GetMarkerData(int32_t idx) const {
  if (!InRange(idx)) IndexError(idx);
  return static_cast<const uint8_t*>(fData[idx]->Memory());
}

// The cast to 16 bits relies on the length limit that MakePayload enforces.
uint16_t TIEMarkerList::GetMarkerLength(int32_t idx) const {
  if (!InRange(idx)) IndexError(idx);
  return static_cast<uint16_t>(fData[idx]->Size());
}

uint8_t TIEMarkerList::GetMarkerType(int32_t idx) const {
  if (!InRange(idx)) IndexError(idx);
  return fType[idx];
}

// The list keeps ownership. The stream is rewound on each call, so a caller that fetches it again
// midway loses its reading place, and whatever is written to it changes the marker itself.
TMemoryStream* TIEMarkerList::GetMarkerStream(int32_t idx) {
  if (!InRange(idx)) IndexError(idx);
  fData[idx]->SetPosition(0);
  return fData[idx].get();
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
  // Assigning the list to itself must stop here, since the Clear below would empty the source
  // before it is copied.
  if (!Source || Source == this) return;
  Clear();
  for (int32_t i = 0; i < Source->Count(); ++i)
    AddMarker(Source->GetMarkerType(i), Source->GetMarkerData(i), Source->GetMarkerLength(i));
}

// Layout: a version byte, a 4-byte count, then for each marker its type byte, a 4-byte length and
// the data. One marker with 3 bytes of data takes 1 + 4 + 1 + 4 + 3 = 13 bytes. LoadFromStream
// must be kept in step with it.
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
  // 5 is the smallest size of a stored marker: the type byte and the 4-byte length with no data.
  IECheckRecordCount(Stream, count, 5, kMarkerStream);
  // The markers are gathered in a separate list and moved over at the end, so an error raised
  // halfway leaves the present contents untouched.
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

// Works on a list of indexes first and moves the payloads once the final order is known, so that
// types and data cannot get out of step. The EXIF step comes last because it needs the APP1
// markers to stand side by side.
void TIEMarkerList::Sort() {
  // A stable sort by type: markers of one type (the chunks of FlashPix data,
  // comments, APP2 blocks of several kinds) keep the order they came in,
  // which their readers count on.
  std::vector<int32_t> order(static_cast<size_t>(Count()));
  for (int32_t i = 0; i < Count(); ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) { return fType[a] < fType[b]; });
  // The chunks of a split ICC profile, among the places they hold, by their
  // sequence byte.
  std::vector<size_t> slots;
  // Only the places held by ICC chunks are collected. Other APP2 markers are not in the list and
  // therefore stay where the stable sort put them.
  for (size_t k = 0; k < order.size(); ++k)
    if (fType[order[k]] == kAPP2 && IsICCChunk(*fData[order[k]])) slots.push_back(k);
  std::vector<int32_t> chunks;
  for (size_t k : slots) chunks.push_back(order[k]);
  std::stable_sort(chunks.begin(), chunks.end(),
                   [this](int32_t a, int32_t b) { return GetMarkerData(a)[12] < GetMarkerData(b)[12]; });
  // Example: APP2 markers in the order ICC chunk 2, another kind, ICC chunk 1 give slots 0 and 2.
  // The sorted chunks go back into those slots, and the result is chunk 1, the other kind, chunk
  // 2.
  for (size_t k = 0; k < slots.size(); ++k) order[slots[k]] = chunks[k];
  std::vector<std::unique_ptr<TMemoryStream>> data;
  std::vector<uint8_t> type;
  for (int32_t i : order) {
    // From here until the vectors are replaced, fData holds emptied pointers, so nothing in
    // between may read a payload through the list.
    data.push_back(std::move(fData[static_cast<size_t>(i)]));
    type.push_back(fType[static_cast<size_t>(i)]);
  }
  fData = std::move(data);
  fType = std::move(type);
  const int32_t first = IndexOf(kAPP1);
  if (first < 0) return;
  // The last EXIF APP1 after the first APP1 (the block a save appends) goes
  // to the first APP1's place; the APP1 markers it passes move up by one.
  for (int32_t j = Count() - 1; j > first; --j)
    if (fType[j] == kAPP1 && IEIsEXIFHeader(GetMarkerData(j), GetMarkerLength(j))) {
      // Rotating the range first..j by its last element puts j in front and keeps the order of the
      // rest: with first = 1 and j = 3, the markers 1, 2, 3 become 3, 1, 2. Both vectors need the
      // same rotation.
      std::rotate(fData.begin() + first, fData.begin() + j, fData.begin() + j + 1);
      std::rotate(fType.begin() + first, fType.begin() + j, fType.begin() + j + 1);
      break;
    }
}

// --- TIEIPTCInfoList --------------------------------------------------------

TIEIPTCInfoList::~TIEIPTCInfoList() = default;

// Limit is exclusive. Access to an item passes Count(), while insertion passes Count() + 1 so that
// the place after the last item is valid too.
void TIEIPTCInfoList::CheckIndex(int32_t idx, int32_t Limit) const {
  if (idx < 0 || idx >= Limit) IndexError(idx);
}

// A null buffer or a length of zero or less still adds an item, with no data. Such an item counts
// in the list and is kept by SaveToStream, but DataSets leaves it out of the standard form.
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

// The bytes of Value are stored as given, without the choice of encoding that SetStrings makes.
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

// Adds the items of Source that this list does not hold yet and returns how many were added. Items
// just added are compared as well, so a record that occurs twice in Source comes in once.
int32_t TIEIPTCInfoList::MergeFrom(const TIEIPTCInfoList& Source) {
  int32_t added = 0;
  for (int32_t i = 0; i < Source.Count(); ++i) {
    const TInfo item = Source.fInfo[static_cast<size_t>(i)];
    const std::vector<uint8_t>& bytes = Source.fBuffer[static_cast<size_t>(i)];
    // The record version (2:00) and the character set (1:90) speak for the list as a whole, so one
    // that is already present wins even when Source has other bytes for it.
    const bool single = (item.RecordNumber == 2 && item.DataSet == 0) || (item.RecordNumber == 1 && item.DataSet == 90);
    if (single && IndexOf(item.RecordNumber, item.DataSet) >= 0) continue;
    bool held = false;
    for (size_t k = 0; k < fInfo.size() && !held; ++k)
      held = fInfo[k].RecordNumber == item.RecordNumber && fInfo[k].DataSet == item.DataSet && fBuffer[k] == bytes;
    if (held) continue;
    fInfo.push_back(item);
    fBuffer.push_back(bytes);
    ++added;
  }
  if (added > 0) fUserChanged = true;
  return added;
}

// Compares the full numbers as stored and returns the first match, or -1 when there is none.
int32_t TIEIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fInfo[i].RecordNumber == ARecordNumber && fInfo[i].DataSet == ADataSet) return i;
  return -1;
}

// Null stands both for an index out of range and for an item without data. No error is raised
// here, unlike in the getters for record and dataset numbers.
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

// The result is UTF-8 in either case. An item whose bytes are not valid UTF-8 is read by the 8-bit
// code page even when the list as a whole counts as UTF-8, and an index out of range gives an
// empty string.
std::string TIEIPTCInfoList::Strings(int32_t idx) const {
  if (!InRange(idx)) return {};
  const auto& b = fBuffer[idx];
  const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
  if (IsUTF8() && IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

void TIEIPTCInfoList::SetStrings(int32_t idx, const std::string& Value) {
  CheckIndex(idx, Count());
  // The list's one encoding: UTF-8 once any text is (or when the 8-bit
  // code page cannot hold the value), else the 8-bit code page.
  const std::string ansi = Utf8ToAnsi(Value);
  // The round trip shows whether the code page can hold the value: a character it lacks comes back
  // different. IsUTF8 still sees the item's old bytes here, so replacing the only UTF-8 text of a
  // list keeps to UTF-8.
  const bool utf8 = IsUTF8() || AnsiToUtf8(ansi) != Value;
  const std::string& bytes = utf8 ? Value : ansi;
  fBuffer[idx].assign(bytes.begin(), bytes.end());
  fUserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
  if (!Source || Source == this) return;
  fInfo = Source->fInfo;
  fBuffer = Source->fBuffer;
  fUserChanged = true;
}

// Layout: a 4-byte version and count, then for each item three 4-byte numbers (record, dataset,
// length) and the data. One item of 5 bytes takes 8 + 12 + 5 = 25 bytes.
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
  // 12 bytes is the smallest stored item, its three numbers with no data.
  IECheckRecordCount(Stream, head[1], 12, kIPTCStream);
  std::vector<TInfo> info;
  std::vector<std::vector<uint8_t>> buffers;
  for (int32_t i = 0; i < head[1]; ++i) {
    int32_t rec[3] = {};
    IEReadExact(Stream, rec, 12, kIPTCStream);
    buffers.push_back(IEReadBlock(Stream, rec[2], INT32_MAX, kIPTCStream));
    info.push_back({rec[0], rec[1]});
  }
  // The members are replaced only after the whole stream was read, so a damaged stream raises and
  // leaves the old items in place.
  fInfo = std::move(info);
  fBuffer = std::move(buffers);
  fUserChanged = true;
}

// Looks at the first 1:90 item only, and its data must be exactly the three bytes of the
// declaration.
bool TIEIPTCInfoList::DeclaresUTF8() const {
  const int32_t i = IndexOf(1, 90);
  return i >= 0 && fBuffer[i].size() == sizeof kUTF8Declaration &&
         std::memcmp(fBuffer[i].data(), kUTF8Declaration, sizeof kUTF8Declaration) == 0;
}

namespace {

// The datasets that hold text: those of the application record (2) but its
// version and the preview's format, version and data, which are binary.
bool IsTextDataSet(int32_t Record, int32_t DataSet) {
  // The record is reduced to its low byte because that is the number DataSets writes for it.
  return (Record & 0xFF) == 2 && DataSet != 0 && (DataSet < 200 || DataSet > 202);
}

bool IsAscii(const std::vector<uint8_t>& B) {
  return std::all_of(B.begin(), B.end(), [](uint8_t c) { return c < 0x80; });
}

bool IsUTF8Bytes(const std::vector<uint8_t>& B) {
  return IsValidUtf8(std::string_view(reinterpret_cast<const char*>(B.data()), B.size()));
}

}  // namespace

// A declaration decides by itself. Without one, a single text item that is valid UTF-8 beyond
// plain ASCII makes the whole list UTF-8; pure ASCII is skipped, as it reads the same in both
// encodings.
bool TIEIPTCInfoList::IsUTF8() const {
  if (DeclaresUTF8()) return true;
  if (IndexOf(1, 90) >= 0) return false;  // another character set declared
  for (int32_t i = 0; i < Count(); ++i)
    if (IsTextDataSet(fInfo[i].RecordNumber, fInfo[i].DataSet) && !IsAscii(fBuffer[i]) && IsUTF8Bytes(fBuffer[i]))
      return true;
  return false;
}

// Builds the bare datasets, without the Photoshop header or padding. RecordVersion asks for a 2:00
// dataset even if the list has none, and then it is written also when the list has no item of
// record 2.
std::vector<uint8_t> TIEIPTCInfoList::DataSets(bool RecordVersion) const {
  std::vector<uint8_t> out;
  auto put = [&](int32_t Record, int32_t DataSet, const std::vector<uint8_t>& data) {
    const int64_t len = static_cast<int64_t>(data.size());
    out.push_back(kDataSetTag);
    out.push_back(static_cast<uint8_t>(Record));
    out.push_back(static_cast<uint8_t>(DataSet));
    // The short form holds the length in two bytes, high byte first: 300 bytes give 0x01 0x2C. The
    // high bit must stay clear, as it marks the extended form.
    if (len <= kShortLengthMax) {
      out.push_back(static_cast<uint8_t>(len >> 8));
      out.push_back(static_cast<uint8_t>(len));
    } else {
      // Extended length: the high bit set, then the count of length bytes.
      uint8_t ext[6] = {0x80, 0x04};
      // Example: 40000 bytes are above the short limit and give 0x80 0x04 0x00 0x00 0x9C 0x40.
      PutBigEndian32(ext + 2, static_cast<uint32_t>(len));
      out.insert(out.end(), ext, ext + 6);
    }
    out.insert(out.end(), data.begin(), data.end());
    // The margin of 64 leaves room for the 26-byte header and the padding byte that
    // SaveToStandardBuffer may add, so the total still fits its 32-bit length.
    if (static_cast<int64_t>(out.size()) > INT32_MAX - 64)
      throw EInvalidArgument("The IPTC records do not fit a standard buffer");
  };
  // One encoding for the whole list: an undeclared list with UTF-8 text
  // (set beside 8-bit text, or read so) goes as UTF-8, its 8-bit text
  // turned into it, and 1:90 says so (readers take undeclared text as
  // Latin-1); a list of 8-bit text alone stays undeclared, and a declared
  // list keeps its bytes as they are.
  const bool declare = IsUTF8() && IndexOf(1, 90) < 0;
  auto bytesOf = [&](int32_t i) -> std::vector<uint8_t> {
    const std::vector<uint8_t>& b = fBuffer[i];
    // Only text that is neither ASCII nor valid UTF-8 is converted. Binary items pass through
    // unchanged, since conversion would alter their bytes.
    if (!declare || !IsTextDataSet(fInfo[i].RecordNumber, fInfo[i].DataSet) || IsAscii(b) || IsUTF8Bytes(b)) return b;
    const std::string text = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  // Records in ascending order (the IIM reads them so); the application
  // record begins with its version: the list's own 2:00, else (when asked)
  // version 2.
  const int32_t version = IndexOf(2, 0);
  auto record = [&](int32_t Record) {
    // The declaration goes first in record 1. It cannot double an item of the list, because
    // declare is true only when there is no 1:90.
    if (Record == 1 && declare)
      put(1, 90, std::vector<uint8_t>(std::begin(kUTF8Declaration), std::end(kUTF8Declaration)));
    if (Record == 2) {
      // A 2:00 item without data counts as missing, so the default version can take its place.
      if (version >= 0 && !fBuffer[version].empty())
        put(2, 0, fBuffer[version]);
      else if (RecordVersion)
        put(2, 0, {0, 2});
    }
    for (int32_t i = 0; i < Count(); ++i) {
      // Records are matched by their low byte, so an item with record number 258 is written among
      // those of record 2. Items of one record keep their order in the list.
      if ((fInfo[i].RecordNumber & 0xFF) != Record || fBuffer[i].empty()) continue;
      // The version was written at the head of the record; any further 2:00 items are dropped
      // here, which keeps it single.
      if (fInfo[i].RecordNumber == 2 && fInfo[i].DataSet == 0) continue;
      put(fInfo[i].RecordNumber, fInfo[i].DataSet, bytesOf(i));
    }
  };
  for (int32_t r = 0; r < 256; ++r) {
    const bool any = std::any_of(fInfo.begin(), fInfo.end(), [&](const TInfo& f) { return (f.RecordNumber & 0xFF) == r; });
    // Records 1 and 2 may have to be written without an item of their own, for the declaration and
    // for the default version.
    if (any || (r == 1 && declare) || (r == 2 && RecordVersion)) record(r);
  }
  return out;
}

// An empty list gives a null Buffer and a length of 0. Otherwise the caller owns the new buffer,
// whose length is always even and may include one padding byte.
void TIEIPTCInfoList::SaveToStandardBuffer(std::unique_ptr<uint8_t[]>& Buffer, int32_t& BufferLength,
                                           bool WriteHeader) const {
  Buffer.reset();
  BufferLength = 0;
  if (Count() == 0) return;
  std::vector<uint8_t> out;
  if (WriteHeader) out.assign(std::begin(kPhotoshopHeader), std::end(kPhotoshopHeader));
  // The default record version is asked for only in the form without a header.
  const std::vector<uint8_t> sets = DataSets(!WriteHeader);
  out.insert(out.end(), sets.begin(), sets.end());
  if (out.size() % 2) out.push_back(0);
  // The resource's size: the datasets, without the padding.
  if (WriteHeader) PutBigEndian32(out.data() + 22, static_cast<uint32_t>(sets.size()));
  BufferLength = static_cast<int32_t>(out.size());
  Buffer = std::make_unique<uint8_t[]>(out.size());
  std::memcpy(Buffer.get(), out.data(), out.size());
}

namespace {

// The datasets of N bytes at B, read as long as they follow one another,
// appended to List; true when any was read.
bool ReadDataSets(const uint8_t* B, int64_t N, TIEIPTCInfoList& List) {
  bool any = false;
  int64_t i = 0;
  while (i < N) {
    // Reading ends at the first byte that is not a tag, and a dataset needs its five header bytes
    // and at least one more.
    if (B[i] != kDataSetTag || i + 5 >= N) break;
    const int32_t record = B[i + 1];
    const int32_t dataset = B[i + 2];
    int64_t len = 0;
    int64_t start = 0;
    if (B[i + 3] & 0x80) {
      if (i + 9 > N) break;
      // The extended length is taken as a signed number and its absolute value used, so 0xFFFFFFF0
      // reads as -16 and gives 16. Widening to 64 bits first keeps the lowest 32-bit value from
      // overflowing.
      const int32_t v = static_cast<int32_t>((uint32_t{B[i + 5]} << 24) | (uint32_t{B[i + 6]} << 16) |
                                             (uint32_t{B[i + 7]} << 8) | uint32_t{B[i + 8]});
      len = std::llabs(static_cast<int64_t>(v));
      start = i + 9;
    } else {
      len = (int64_t{B[i + 3]} << 8) | B[i + 4];
      start = i + 5;
    }
    // A dataset that runs past the end stops the reading, and those before it stay in the list.
    // The test also keeps the cast of len below within range, since N never exceeds a 32-bit
    // length.
    if (start + len > N) break;
    List.AddBufferItem(record, dataset, B + start, static_cast<int32_t>(len));
    any = true;
    i = start + len;
  }
  return any;
}

}  // namespace

// Replaces the list's items in any case: the old ones are gone even when nothing can be read and
// the result is false. Accepts both a Photoshop block and bare datasets.
bool TIEIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength) {
  Clear();
  if (!Buffer || BufferLength <= 0) return false;
  const auto* b = static_cast<const uint8_t*>(Buffer);
  const int64_t n = BufferLength;
  bool any = false;
  if (n >= 13 && std::memcmp(b, kPhotoshopHeader, 13) == 0) {
    // A Photoshop block: the data of every IPTC-NAA resource, found by
    // walking the resources by their sizes (any resource's data may hold
    // the bytes of a signature or a dataset tag, and so may a size). A
    // resource cut short gives what it holds.
    IEForEachPhotoshopResource(b, n, [&](const TIEPhotoshopResource& R) {
      // The call stands before "|| any" so that it runs for every IPTC resource. The other way
      // round, the first success would keep later ones from being read.
      if (R.IsIPTC()) any = ReadDataSets(b + R.DataAt, R.DataHeld, *this) || any;
      return true;
    });
  } else {
    // Without the Photoshop header, the datasets begin at the first tag byte. For 00 00 00 1C 1C
    // 02 the first loop stops at index 3 and the second moves on to index 4, where the dataset
    // begins. With no tag at all, i reaches n and nothing is read.
    int64_t i = 0;
    while (i < n && b[i] != kDataSetTag) ++i;
    // A resource size whose last byte is 0x1C, followed by the first dataset.
    while (i + 1 < n && b[i + 1] == kDataSetTag) ++i;
    any = ReadDataSets(b + i, n - i, *this);
  }
  // Clear and AddBufferItem have set the flag, but items that were just loaded are no change by
  // the user, so it is reset after them.
  fUserChanged = false;
  return any;
}

// --- Photoshop image resources -------------------------------------------------------

bool TIEPhotoshopResource::IsIPTC() const { return std::memcmp(Signature, "8BIM", 4) == 0 && Id == 0x0404; }

// The caller must make sure that Block begins with the 14-byte header, which is skipped unchecked.
// The result is the start of the resource where the walk stopped, whether it was damaged, cut
// short or refused by Visit, or else the position after the last one.
int64_t IEForEachPhotoshopResource(const uint8_t* Block, int64_t Length,
                                   const std::function<bool(const TIEPhotoshopResource&)>& Visit) {
  int64_t p = 14;  // "Photoshop 3.0" and its zero
  // 12 bytes is the smallest resource: signature 4, id 2, empty name with padding 2, size 4.
  while (p + 12 <= Length) {
    TIEPhotoshopResource r;
    std::memcpy(r.Signature, Block + p, 4);
    // A signature must be four visible ASCII characters, which ends the walk at zero filling or
    // once it has lost its place.
    if (!std::all_of(r.Signature, r.Signature + 4, [](char c) { return c > 0x20 && c < 0x7F; })) break;
    r.At = p;
    r.Id = static_cast<uint16_t>(Block[p + 4] << 8 | Block[p + 5]);
    // The name is a length byte and its characters, padded to an even total: an empty name takes 2
    // bytes, "ab" takes 4, and "abc" takes 4 as well.
    int64_t name = 1 + int64_t{Block[p + 6]};
    name += name % 2;
    // The loop's test covers an empty name only, so a longer one needs its own check before the
    // size behind it is read.
    if (p + 6 + name + 4 > Length) break;
    r.Size = (int64_t{Block[p + 6 + name]} << 24) | (int64_t{Block[p + 7 + name]} << 16) |
             (int64_t{Block[p + 8 + name]} << 8) | int64_t{Block[p + 9 + name]};
    r.DataAt = p + 6 + name + 4;
    r.DataHeld = std::min(r.Size, Length - r.DataAt);
    // Visit sees a resource cut short before the walk ends, and can tell by DataHeld being below
    // Size.
    if (!Visit(r) || r.DataHeld < r.Size) break;
    // Data of odd size is followed by a padding byte: a size of 5 moves on by 6. If the last
    // resource lacks that byte, p ends one beyond Length.
    p = r.DataAt + r.Size + r.Size % 2;
  }
  return p;
}


namespace {

constexpr uint16_t kIPTCResource = 0x0404;
// Holds an MD5 digest of the IPTC data, so it has to be renewed or removed whenever that data
// changes.
constexpr uint16_t kIPTCDigestResource = 0x0425;

// An owned copy of one whole resource, so that a block can be edited as a list and written anew by
// AppendResources.
struct TResource {
  std::string Signature;  // "8BIM" and the like
  uint16_t Id = 0;
  std::vector<uint8_t> Name;  // the Pascal string with its padding
  std::vector<uint8_t> Data;
};

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The resources of a Photoshop block, up to the first damaged one; End (when
// given) receives where the reading stopped, Length or beyond when every
// resource was whole.
std::vector<TResource> ReadResources(const uint8_t* Block, int64_t Length, int64_t* End = nullptr) {
  std::vector<TResource> out;
  const int64_t end = IEForEachPhotoshopResource(Block, Length, [&](const TIEPhotoshopResource& R) {
    // A resource cut short is left out, because writing it back with a smaller size would pass it
    // off as whole. Refusing it also leaves the end position at its start.
    if (R.DataHeld < R.Size) return false;
    TResource r;
    r.Signature.assign(R.Signature, 4);
    r.Id = R.Id;
    // The range runs from behind the signature and id up to the four size bytes, so it holds the
    // length byte and padding and can be written back as it is.
    r.Name.assign(Block + R.At + 6, Block + R.DataAt - 4);
    r.Data.assign(Block + R.DataAt, Block + R.DataAt + R.Size);
    out.push_back(std::move(r));
    return true;
  });
  if (End != nullptr) *End = end;
  return out;
}

// Resources in the stored form, each with its name and data padded to an
// even length, after Out's bytes.
void AppendResources(const std::vector<TResource>& Resources, std::vector<uint8_t>& Out) {
  for (const TResource& r : Resources) {
    Out.insert(Out.end(), r.Signature.begin(), r.Signature.end());
    Out.push_back(static_cast<uint8_t>(r.Id >> 8));
    Out.push_back(static_cast<uint8_t>(r.Id));
    Out.insert(Out.end(), r.Name.begin(), r.Name.end());
    uint8_t size[4];
    // The stored size counts the data without its padding byte.
    PutBigEndian32(size, static_cast<uint32_t>(r.Data.size()));
    Out.insert(Out.end(), size, size + 4);
    Out.insert(Out.end(), r.Data.begin(), r.Data.end());
    if (r.Data.size() % 2) Out.push_back(0);
  }
}

// Order matters: the same records in another order count as different. Lengths are compared before
// the bytes, so memcmp never reads beyond the shorter item.
bool SameRecords(const TIEIPTCInfoList& A, const TIEIPTCInfoList& B) {
  if (A.Count() != B.Count()) return false;
  for (int32_t i = 0; i < A.Count(); ++i)
    if (A.GetRecordNumber(i) != B.GetRecordNumber(i) || A.GetDataSet(i) != B.GetDataSet(i) ||
        A.GetItemLength(i) != B.GetItemLength(i) ||
        (A.GetItemLength(i) > 0 && std::memcmp(A.GetItemData(i), B.GetItemData(i), A.GetItemLength(i)) != 0))
      return false;
  return true;
}

// The MD5 digest of Data, as Photoshop keeps it for the IPTC resource;
// empty when no digest can be computed.
std::vector<uint8_t> MD5Of(const std::vector<uint8_t>& Data) {
  try {
    TIEHashStream hash(IE_CALG_MD5, false);
    if (!Data.empty()) hash.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    const std::string hex = hash.GetHash();
    std::vector<uint8_t> out;
    // The hash comes as hexadecimal text, and each pair of digits gives one byte: "1f" becomes 31.
    // An error in the conversion also ends in the empty result.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out.size() == 16 ? out : std::vector<uint8_t>{};
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Returns the block Old with its IPTC data replaced by that of the list, other whole resources
// being kept in their order. An Old that is null or lacks the header counts as having no
// resources. The result is empty when no resource is left.
std::vector<uint8_t> IEPhotoshopBlockWithIPTC(const uint8_t* Old, int64_t OldLength, const TIEIPTCInfoList& IPTC) {
  std::vector<TResource> resources;
  if (Old != nullptr && OldLength >= 14 && std::memcmp(Old, kPhotoshopHeader, 14) == 0)
    resources = ReadResources(Old, OldLength);
  // The datasets: the standard buffer after its header, without padding.
  std::vector<uint8_t> sets;
  std::unique_ptr<uint8_t[]> buffer;
  int32_t length = 0;
  IPTC.SaveToStandardBuffer(buffer, length, true);
  if (buffer && length >= 26) {
    // The size comes from the header, since length may include padding. For 31 bytes of datasets
    // the buffer has 26 + 31 + 1 = 58 bytes, and 31 are taken.
    const int64_t size = std::min<int64_t>(BigEndian32(buffer.get() + 22), length - 26);
    sets.assign(buffer.get() + 26, buffer.get() + 26 + size);
  }
  const std::vector<uint8_t> digest = sets.empty() ? std::vector<uint8_t>{} : MD5Of(sets);
  bool placed = false;
  for (auto r = resources.begin(); r != resources.end();) {
    const bool ours = r->Signature == "8BIM";
    // The first IPTC resource takes the new data in its old place. Further ones are erased below,
    // as readers would add their records to the new ones.
    if (ours && r->Id == kIPTCResource && !sets.empty() && !placed) {
      r->Data = sets;
      placed = true;
    } else if (ours && (r->Id == kIPTCResource || (r->Id == kIPTCDigestResource && digest.empty()))) {
      r = resources.erase(r);
      continue;
    } else if (ours && r->Id == kIPTCDigestResource) {
      // An existing digest is renewed, but none is added to a block that had none.
      r->Data = digest;
    }
    ++r;
  }
  // The two zero bytes are an empty name with its padding.
  if (!placed && !sets.empty()) resources.push_back(TResource{"8BIM", kIPTCResource, {0, 0}, sets});
  std::vector<uint8_t> out;
  if (resources.empty()) return out;
  out.assign(kPhotoshopHeader, kPhotoshopHeader + 14);
  AppendResources(resources, out);
  return out;
}

namespace {

bool IsPhotoshopSegment(const TIEMarkerList& Markers, int32_t i) {
  // 0xED is the APP13 marker. Other data can use it too, so the header with its closing zero is
  // checked as well.
  return Markers.GetMarkerType(i) == 0xED && Markers.GetMarkerLength(i) >= 14 &&
         std::memcmp(Markers.GetMarkerData(i), kPhotoshopHeader, 14) == 0;
}

}  // namespace

std::vector<uint8_t> IEJoinPhotoshopSegments(const std::vector<std::vector<uint8_t>>& Segments) {
  std::vector<uint8_t> block;
  for (const std::vector<uint8_t>& d : Segments) {
    if (d.size() < 14 || std::memcmp(d.data(), kPhotoshopHeader, 14) != 0) continue;
    // The first segment keeps its header and the others lose theirs, so a resource split between
    // two segments becomes continuous again.
    block.insert(block.end(), block.empty() ? d.begin() : d.begin() + 14, d.end());
  }
  return block;
}

// The counterpart of IEJoinPhotoshopSegments: cuts wherever a segment is full, even inside a
// resource, and gives each piece its own header. A block with 2 * kRoom + 1 bytes after its header
// yields three segments, the last of 15 bytes. A block with nothing after the header yields none.
std::vector<std::vector<uint8_t>> IEPhotoshopSegments(const std::vector<uint8_t>& Block) {
  std::vector<std::vector<uint8_t>> out;
  constexpr size_t kRoom = static_cast<size_t>(IEMaxMarkerPayload) - 14;
  for (size_t from = 14; from < Block.size(); from += kRoom) {
    const size_t n = std::min(kRoom, Block.size() - from);
    std::vector<uint8_t> segment(kPhotoshopHeader, kPhotoshopHeader + 14);
    segment.insert(segment.end(), Block.begin() + static_cast<std::ptrdiff_t>(from),
                   Block.begin() + static_cast<std::ptrdiff_t>(from + n));
    out.push_back(std::move(segment));
  }
  return out;
}

std::vector<uint8_t> IEPhotoshopBlockOfMarkers(const TIEMarkerList& Markers) {
  std::vector<std::vector<uint8_t>> segments;
  for (int32_t i = 0; i < Markers.Count(); ++i)
    if (IsPhotoshopSegment(Markers, i))
      segments.emplace_back(Markers.GetMarkerData(i), Markers.GetMarkerData(i) + Markers.GetMarkerLength(i));
  return IEJoinPhotoshopSegments(segments);
}

// Puts the new segments where the first old one stood, or at the end if there was none. An empty
// Block just removes the old ones.
void IESetPhotoshopBlockInMarkers(TIEMarkerList& Markers, const std::vector<uint8_t>& Block) {
  int32_t at = -1;
  // Going backwards keeps the indexes still to be visited valid after a deletion. With segments at
  // 4 and 2, at ends as 2, and the new ones go in at 2, 3 and so on.
  for (int32_t i = Markers.Count() - 1; i >= 0; --i)
    if (IsPhotoshopSegment(Markers, i)) {
      Markers.DeleteMarker(i);
      at = i;
    }
  if (at < 0) at = Markers.Count();
  for (const std::vector<uint8_t>& segment : IEPhotoshopSegments(Block))
    Markers.InsertMarker(at++, segment.data(), 0xED, std::ssize(segment));
}

// Returns the resources without the block header, and without the IPTC data and its digest.
// Reading ends at the first damaged resource, so what follows it is not in the result.
std::vector<uint8_t> IEImageResourcesOfPhotoshopBlock(const uint8_t* Block, int64_t Length) {
  if (Block == nullptr || Length < 14 || std::memcmp(Block, kPhotoshopHeader, 14) != 0) return {};
  std::vector<TResource> resources = ReadResources(Block, Length);
  std::erase_if(resources, [](const TResource& r) {
    return r.Signature == "8BIM" && (r.Id == kIPTCResource || r.Id == kIPTCDigestResource);
  });
  std::vector<uint8_t> out;
  AppendResources(resources, out);
  return out;
}

std::vector<uint8_t> IEPhotoshopBlockOfImageResources(const std::vector<uint8_t>& Resources, const TIEIPTCInfoList& IPTC,
                                                      bool WithIPTC) {
  std::vector<uint8_t> block(kPhotoshopHeader, kPhotoshopHeader + 14);
  block.insert(block.end(), Resources.begin(), Resources.end());
  // Here the resources are read and written anew. Without IPTC the given bytes are passed on
  // untouched.
  if (WithIPTC) return IEPhotoshopBlockWithIPTC(block.data(), std::ssize(block), IPTC);
  return Resources.empty() ? std::vector<uint8_t>{} : block;
}

// Brings the IPTC data inside Resources up to date with the list, and returns Resources byte for
// byte whenever there is nothing to update or a rewrite would lose something.
std::vector<uint8_t> IEImageResourcesWithIPTC(const std::vector<uint8_t>& Resources, const TIEIPTCInfoList& IPTC) {
  std::vector<uint8_t> block(kPhotoshopHeader, kPhotoshopHeader + 14);
  block.insert(block.end(), Resources.begin(), Resources.end());
  int64_t end = 0;
  const std::vector<TResource> resources = ReadResources(block.data(), std::ssize(block), &end);
  // Ending short of the block's end means that some bytes were not understood. A rewrite would
  // drop them, so the resources stay as they are.
  if (end < std::ssize(block)) return Resources;
  const bool hasIPTC = std::any_of(resources.begin(), resources.end(),
                                   [](const TResource& r) { return r.Signature == "8BIM" && r.Id == kIPTCResource; });
  // Resources that held no IPTC data do not gain any here. The size limit comes from the 32-bit
  // length that LoadFromStandardBuffer takes.
  if (!hasIPTC || block.size() > size_t{INT32_MAX}) return Resources;
  // (The records of every IPTC resource, as the readers take them.)
  TIEIPTCInfoList stored;
  stored.LoadFromStandardBuffer(block.data(), static_cast<int32_t>(block.size()));
  // Equal records need no rewrite, which keeps the stored bytes and the digest as they were.
  if (SameRecords(stored, IPTC)) return Resources;
  const std::vector<uint8_t> out = IEPhotoshopBlockWithIPTC(block.data(), std::ssize(block), IPTC);
  return out.size() > 14 ? std::vector<uint8_t>(out.begin() + 14, out.end()) : std::vector<uint8_t>{};
}

std::vector<uint8_t> IEImageResourcesExcept(const std::vector<uint8_t>& Resources, const std::vector<uint16_t>& Ids) {
  std::vector<uint8_t> block(kPhotoshopHeader, kPhotoshopHeader + 14);
  block.insert(block.end(), Resources.begin(), Resources.end());
  std::vector<TResource> resources = ReadResources(block.data(), std::ssize(block));
  std::erase_if(resources, [&](const TResource& r) {
    // Ids apply to resources signed "8BIM" only; one with another signature stays even if its id
    // is listed.
    return r.Signature == "8BIM" && std::find(Ids.begin(), Ids.end(), r.Id) != Ids.end();
  });
  std::vector<uint8_t> out;
  AppendResources(resources, out);
  return out;
}

bool IEImageResourcesHaveIPTC(const std::vector<uint8_t>& Resources) {
  std::vector<uint8_t> block(kPhotoshopHeader, kPhotoshopHeader + 14);
  block.insert(block.end(), Resources.begin(), Resources.end());
  bool found = false;
  IEForEachPhotoshopResource(block.data(), std::ssize(block), [&](const TIEPhotoshopResource& R) {
    // The walk ends at the first hit, so a later resource cannot set found back to false. An IPTC
    // resource that is cut short counts too.
    found = R.IsIPTC();
    return !found;
  });
  return found;
}

bool IELoadIPTCOfImageResources(const std::vector<uint8_t>& Resources, TIEIPTCInfoList& List) {
  std::vector<uint8_t> block(kPhotoshopHeader, kPhotoshopHeader + 14);
  block.insert(block.end(), Resources.begin(), Resources.end());
  // The list is emptied here as well, so that a failed load leaves no old items whichever way it
  // fails.
  if (block.size() > size_t{INT32_MAX}) {
    List.Clear();
    return false;
  }
  return List.LoadFromStandardBuffer(block.data(), static_cast<int32_t>(block.size()));
}

namespace {

// Walks the segments before the scan of the JPEG at Stream's position,
// calling Visit with each code and the stream at its payload (of Length
// bytes) until it answers false; whatever Visit leaves unread is skipped.
// The stream's position is kept, also when a read raises.
void WalkJpegSegments(TStream* Stream, const std::function<bool(uint8_t Code, int64_t Length)>& Visit) {
  const int64_t start = Stream->Position();
  try {
    uint8_t m[4];
    // Without the start marker FF D8 nothing is visited.
    if (Stream->Read(m, 2) == 2 && m[0] == 0xFF && m[1] == 0xD8) {
      while (Stream->Read(m, 2) == 2 && m[0] == 0xFF) {
        uint8_t code = m[1];
        // A marker code may be preceded by any number of FF fill bytes: FF FF FF E1 gives E1. If
        // the data ends within the fill, code stays FF and the walk stops below.
        while (code == 0xFF && Stream->Read(&code, 1) == 1) {
        }
        // The scan (DA) or the end of the image (D9) closes the part that holds metadata segments.
        if (code == 0xDA || code == 0xD9 || code == 0xFF) break;
        // The restart markers and 01 stand alone, with no length behind them. Reading one would
        // take the next marker for a length.
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
        if (Stream->Read(m, 2) != 2) break;
        // The stored length counts its own two bytes: 00 10 is 16 and leaves a payload of 14.
        const int64_t len = (int64_t{m[0]} << 8 | m[1]) - 2;
        if (len < 0 || len > Stream->Size() - Stream->Position()) break;
        const int64_t payload = Stream->Position();
        if (!Visit(code, len)) break;
        // The next segment is found from the saved payload position, so Visit may read as much or
        // as little as it likes.
        Stream->SetPosition(payload + len);
      }
    }
  } catch (...) {
    // (The error is the caller's; the position is put back first.)
    Stream->SetPosition(start);
    throw;
  }
  Stream->SetPosition(start);
}

// The Length bytes of the payload at Stream's position; empty when they
// are not all there.
std::vector<uint8_t> ReadPayload(TStream* Stream, int64_t Length) {
  std::vector<uint8_t> payload(static_cast<size_t>(Length));
  // A partial read gives an empty vector, so callers compare its size with Length to tell a
  // failure from a payload that is empty by itself.
  if (Length > 0 && Stream->Read(payload.data(), Length) != Length) payload.clear();
  return payload;
}

}  // namespace

// Returns the first matching payload whole, its prefix included, or an empty vector when there is
// none or a read falls short.
std::vector<uint8_t> IEFindJpegSegment(TStream* Stream, uint8_t Code, const void* Prefix, size_t Length) {
  std::vector<uint8_t> found;
  WalkJpegSegments(Stream, [&](uint8_t C, int64_t Len) {
    if (C != Code || Len < static_cast<int64_t>(Length)) return true;
    std::vector<uint8_t> payload = ReadPayload(Stream, Len);
    if (std::ssize(payload) != Len) return false;
    if (std::memcmp(payload.data(), Prefix, Length) != 0) return true;
    found = std::move(payload);
    return false;
  });
  return found;
}

// Like IEFindJpegSegment, but reads only the prefix and returns the position of the payload in the
// stream, or -1. This spares loading a large segment.
int64_t IEFindJpegSegmentAt(TStream* Stream, uint8_t Code, const void* Prefix, size_t Length) {
  int64_t at = -1;
  std::vector<uint8_t> head(Length);
  WalkJpegSegments(Stream, [&](uint8_t C, int64_t Len) {
    if (C != Code || Len < static_cast<int64_t>(Length)) return true;
    // The position has to be taken before the prefix is read, since reading moves it.
    const int64_t payload = Stream->Position();
    if (Length > 0 && Stream->Read(head.data(), static_cast<int64_t>(Length)) != static_cast<int64_t>(Length))
      return false;
    if (Length > 0 && std::memcmp(head.data(), Prefix, Length) != 0) return true;
    at = payload;
    return false;
  });
  return at;
}

std::vector<uint8_t> IEFindJpegPhotoshopBlock(TStream* Stream) {
  std::vector<std::vector<uint8_t>> segments;
  WalkJpegSegments(Stream, [&](uint8_t C, int64_t Len) {
    if (C != 0xED || Len < 14) return true;
    std::vector<uint8_t> payload = ReadPayload(Stream, Len);
    // A payload that cannot be read in full ends the walk, and the segments gathered before it are
    // still joined. Those that lack the Photoshop header are passed over in the joining.
    if (std::ssize(payload) != Len) return false;
    segments.push_back(std::move(payload));
    return true;
  });
  return IEJoinPhotoshopSegments(segments);
}

}  // namespace ie
