// The maker-note directory: recognising the makers' layouts, normalising the
// directory and writing it back relocated.
#include "imaging/io/makernote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ie {

namespace {

constexpr int64_t kMaxWritten = 65000;
constexpr int64_t kMaxEntries = 256;

struct TLayout {
  const char* Signature;
  size_t Match;   // the bytes compared (a maker's variants differ after them)
  size_t Length;  // the signature's bytes, kept as the note has them
  TIEMakerNoteBase Base;
  TIEMakerNoteHeader Header;
  TIEMakerNoteByteOrder Order;
};

// Tried in this order; a note that matches none has the default layout
// (offsets from the EXIF block's TIFF header, no header, the EXIF byte order)
// when a directory starts it; else its layout is unknown.
const TLayout kLayouts[] = {
    {"SONY CAM \0\0\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"SONY DSC \0\0\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    // "Nikon", 0, a version (2.00, 2.10, 2.11 ...), 0, 0, then a TIFF header.
    {"Nikon\0\x02", 7, 10, iemnTIFFHeader, iemnTIFF, ieboFromTIFFHeader},
    {"QVC\0\0\0", 6, 6, iemnAbsolute, iemnNONE, ieboBigEndian},
    {"EPSON\0\x01\0", 8, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Nikon\0\x01\0", 8, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Panasonic\0\0\0", 12, 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"FUJIFILM", 8, 8, iemnTIFFHeader, iemnIFDOFFSET, ieboLittleEndian},
    {"LEICA\0\0\0", 8, 8, iemnTIFFHeader, iemnNONE, ieboFromEXIF},
    // Olympus: the first layout ("OLYMP", 0, a version, 0) counts from the
    // EXIF block's header; the later ones ("OLYMPUS", 0 or "OM SYSTEM" and
    // three zeros, then "II" or "MM" and a version) from the note's start,
    // in the byte order they name.
    {"OLYMP\0", 6, 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"OLYMPUS\0", 8, 12, iemnTIFFHeader, iemnNONE, ieboFromSignature},
    {"OM SYSTEM\0\0\0", 12, 16, iemnTIFFHeader, iemnNONE, ieboFromSignature},
};

int64_t ElementSize(uint16_t Type) {
  static const int8_t sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type <= 12 ? sizes[Type] : 1;
}
// The unit that byte order applies to (a rational is two 32-bit numbers).
int64_t SwapUnit(uint16_t Type) {
  if (Type == 5 || Type == 10) return 4;
  return ElementSize(Type);
}

uint32_t Get(const uint8_t* p, int n, bool Little) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t(p[Little ? i : n - 1 - i]) << (8 * i);
  return v;
}
void Put(uint8_t* p, uint32_t v, int n, bool Little) {
  for (int i = 0; i < n; ++i) p[Little ? i : n - 1 - i] = uint8_t(v >> (8 * i));
}

// Reverses each Unit-byte element of Length bytes (a byte-order change).
void SwapElements(uint8_t* p, int64_t Length, int64_t Unit) {
  if (Unit <= 1) return;
  for (int64_t i = 0; i + Unit <= Length; i += Unit) std::reverse(p + i, p + i + Unit);
}

void Append16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Append32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

void TIETagsHandler::Clear() {
  fUnparsed.clear();
  fOpaque = false;
  fData.clear();
  fEntries.clear();
  fInfo = TIEEXIFMakerNoteDeviceInfo{};
  fBigEndian = false;
  fBase = 0;
}

void TIETagsHandler::Assign(const TIETagsHandler* Source) {
  if (Source == nullptr || Source == this) return;
  Clear();
  fData = Source->fData;
  Update();
  fUnparsed = Source->fUnparsed;
  fInfo = Source->fInfo;
  fBigEndian = Source->fBigEndian;
  fBase = Source->fBase;
  fOpaque = Source->fOpaque;
}

void TIETagsHandler::ReadFromStream(TStream* Stream, int64_t Size, bool LittleEndian) {
  Clear();
  if (Size <= 1) return;
  const int64_t p0 = Stream->Position();
  const int64_t left = Stream->Size() - p0;
  if (left < Size) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(Size));
  if (Stream->Read(bytes.data(), Size) != Size) return;
  ReadFromBuffer(bytes.data(), Size, LittleEndian, p0);
}

namespace {

// Whether a directory (a count of at least 1 and its entries) starts the
// note, in that byte order.
bool StartsWithDirectory(const uint8_t* Note, int64_t Size, bool Little) {
  if (Size < 2) return false;
  const int64_t count = Get(Note, 2, Little);
  return count >= 1 && 2 + count * 12 <= Size;
}

}  // namespace

void TIETagsHandler::ReadFromBuffer(const uint8_t* Note, int64_t Size, bool LittleEndian, int64_t P0) {
  Clear();
  if (Note == nullptr || Size <= 1) return;
  fUnparsed.assign(Note, Note + Size);
  // The maker's layout.
  const TLayout* layout = nullptr;
  for (const TLayout& l : kLayouts) {
    const size_t n = std::min<size_t>(l.Match, static_cast<size_t>(Size));
    if (std::memcmp(Note, l.Signature, n) == 0) {
      layout = &l;
      break;
    }
  }
  if (layout != nullptr) {
    fInfo.signature.assign(reinterpret_cast<const char*>(Note), std::min<size_t>(layout->Length, static_cast<size_t>(Size)));
    fInfo.base = layout->Base;
    fInfo.headerType = layout->Header;
    fInfo.byteOrder = layout->Order;
  } else if (!StartsWithDirectory(Note, Size, LittleEndian)) {
    // A maker not in the table whose note does not start with a directory:
    // its layout is unknown, and it is carried over as it is (it holds no
    // offset that could be told).
    fOpaque = true;
    return;
  }
  if (!Parse(Note, Size, LittleEndian, P0)) {
    // A note that cannot be read is still carried over as it is where its
    // offsets do not depend on its place (they count from its own start);
    // one whose offsets count from the EXIF block's header is dropped.
    const bool relative = fInfo.base == iemnTIFFHeader;
    std::vector<uint8_t> raw = std::move(fUnparsed);
    TIEEXIFMakerNoteDeviceInfo info = fInfo;
    Clear();
    if (relative) {
      fUnparsed = std::move(raw);
      fInfo = std::move(info);
      fOpaque = true;
    }
  }
}

bool TIETagsHandler::Parse(const uint8_t* Note, int64_t Size, bool LittleEndian, int64_t P0) {
  int64_t i = static_cast<int64_t>(fInfo.signature.size());
  int64_t base = 0;
  if (fInfo.headerType == iemnTIFF) {
    if (i + 8 > Size) return false;
    base = i;
    std::memcpy(fInfo.TIFFHeader, Note + i, 8);
    i += 8;
  } else if (fInfo.headerType == iemnIFDOFFSET) {
    if (i + 4 > Size) return false;
    i = Get(Note + i, 4, true);
  }
  if (i >= Size) return false;
  bool little = LittleEndian;
  switch (fInfo.byteOrder) {
    case ieboFromTIFFHeader: little = fInfo.TIFFHeader[0] == 'I' && fInfo.TIFFHeader[1] == 'I'; break;
    case ieboLittleEndian: little = true; break;
    case ieboBigEndian: little = false; break;
    case ieboFromSignature: {
      // "II" or "MM" and two version bytes end the signature.
      const size_t n = fInfo.signature.size();
      if (n < 4) return false;
      little = fInfo.signature[n - 4] == 'I' && fInfo.signature[n - 3] == 'I';
      break;
    }
    case ieboFromEXIF: break;
  }
  if (i + 2 > Size) return false;
  const int64_t count = Get(Note + i, 2, little);
  i += 2;
  if (count > kMaxEntries || count * 12 > Size) return false;
  // The normalised directory: count, entries, then the data.
  std::vector<uint8_t> entries;
  std::vector<uint8_t> data;
  const int64_t dataStart = 2 + count * 12;
  int64_t written = 0;
  for (int64_t k = 0; k < count && i + 12 <= Size; ++k, i += 12) {
    const uint8_t* e = Note + i;
    const uint16_t tag = static_cast<uint16_t>(Get(e, 2, little));
    const uint16_t type = static_cast<uint16_t>(Get(e + 2, 2, little));
    uint32_t n = Get(e + 4, 4, little);
    const int64_t length = int64_t(n) * ElementSize(type);
    uint32_t value = 0;
    if (length > 4) {
      const int64_t at = fInfo.base == iemnAbsolute ? int64_t(Get(e + 8, 4, little)) - P0
                                                    : int64_t(Get(e + 8, 4, little)) + base;
      if (at < 0 || at + length > Size) {
        n = 0;
      } else {
        value = static_cast<uint32_t>(dataStart + static_cast<int64_t>(data.size()));
        const size_t from = data.size();
        data.insert(data.end(), Note + at, Note + at + length);
        if (!little) SwapElements(data.data() + from, length, SwapUnit(type));
      }
    } else {
      uint8_t inl[4];
      std::memcpy(inl, e + 8, 4);
      if (!little) SwapElements(inl, std::max<int64_t>(length, 0), SwapUnit(type));
      value = Get(inl, 4, true);
    }
    Append16(entries, tag);
    Append16(entries, type);
    Append32(entries, n);
    Append32(entries, value);
    ++written;
  }
  // Entries that did not fit were not written: the data offsets assumed the
  // full count, so the directory keeps room for it (zero entries).
  entries.resize(static_cast<size_t>(count * 12), 0);
  Append16(fData, static_cast<uint16_t>(written));
  fData.insert(fData.end(), entries.begin(), entries.end());
  fData.insert(fData.end(), data.begin(), data.end());
  fBigEndian = !little;
  fBase = base;
  Update();
  return true;
}


void TIETagsHandler::Update() {
  fEntries.clear();
  if (fData.size() < 2) return;
  const int64_t n = Get(fData.data(), 2, true);
  for (int64_t k = 0; k < n && 2 + (k + 1) * 12 <= static_cast<int64_t>(fData.size()); ++k) {
    const uint8_t* e = fData.data() + 2 + k * 12;
    fEntries.push_back(Entry{static_cast<uint16_t>(Get(e, 2, true)), static_cast<uint16_t>(Get(e + 2, 2, true)),
                             Get(e + 4, 4, true), Get(e + 8, 4, true)});
  }
}

bool TIETagsHandler::PlaceIndependent(bool ExifLittle) const {
  if (fUnparsed.empty()) return false;
  if (fOpaque) return true;
  // Offsets from the note's own start, in an order that does not follow
  // the EXIF block's (or follows it unchanged).
  return fInfo.base == iemnTIFFHeader && (fInfo.byteOrder != ieboFromEXIF || fBigEndian != ExifLittle);
}

std::vector<uint8_t> TIETagsHandler::WriteToBuffer(int64_t P0, bool ExifLittle) const {
  std::vector<uint8_t> out;
  // A note whose bytes do not depend on its place is written as read: all
  // of it stays, what no entry points at (sub-directories, previews) too.
  if (PlaceIndependent(ExifLittle)) {
    if (static_cast<int64_t>(fUnparsed.size()) > kMaxWritten) return out;
    return fUnparsed;
  }
  if (fEntries.empty() && fData.empty()) return out;
  out.assign(fInfo.signature.begin(), fInfo.signature.end());
  // The byte order the maker's readers expect: the note's own header, the
  // maker's fixed order, or that of the EXIF block it goes into.
  bool little = ExifLittle;
  int64_t base = 0;  // what the note's offsets count from, from the note's start
  if (fInfo.headerType == iemnTIFF) {
    little = fInfo.TIFFHeader[0] == 'I' && fInfo.TIFFHeader[1] == 'I';
    uint8_t header[8];
    std::memcpy(header, fInfo.TIFFHeader, 8);
    Put(header + 4, 8, 4, little);
    out.insert(out.end(), header, header + 8);
    base = static_cast<int64_t>(fInfo.signature.size());
  } else if (fInfo.headerType == iemnIFDOFFSET) {
    uint8_t o[4];
    Put(o, static_cast<uint32_t>(fInfo.signature.size() + 4), 4, true);
    out.insert(out.end(), o, o + 4);
  }
  if (fInfo.byteOrder == ieboLittleEndian) little = true;
  if (fInfo.byteOrder == ieboBigEndian) little = false;
  if (fInfo.byteOrder == ieboFromSignature) little = !fBigEndian;

  const int64_t n = static_cast<int64_t>(fEntries.size());
  const int64_t dirAt = static_cast<int64_t>(out.size());
  out.resize(static_cast<size_t>(dirAt + 2 + n * 12 + 4), 0);
  Put(out.data() + dirAt, static_cast<uint32_t>(n), 2, little);
  for (int64_t k = 0; k < n; ++k) {
    const Entry& e = fEntries[static_cast<size_t>(k)];
    const int64_t slotAt = dirAt + 2 + k * 12;
    const int64_t length = int64_t(e.Count) * ElementSize(e.Type);
    uint8_t value[4];
    if (length > 4) {
      const int64_t at = static_cast<int64_t>(out.size());
      const int64_t offset = fInfo.base == iemnAbsolute ? P0 + at : at - base;
      if (offset < 0 || offset > UINT32_MAX) return {};
      out.resize(static_cast<size_t>(at + length), 0);
      if (int64_t(e.Value) + length <= static_cast<int64_t>(fData.size()))
        std::memcpy(out.data() + at, fData.data() + e.Value, static_cast<size_t>(length));
      if (!little) SwapElements(out.data() + at, length, SwapUnit(e.Type));
      if (out.size() % 2) out.push_back(0);
      Put(value, static_cast<uint32_t>(offset), 4, little);
    } else {
      Put(value, e.Value, 4, true);
      if (!little) SwapElements(value, std::max<int64_t>(length, 0), SwapUnit(e.Type));
    }
    uint8_t* slot = out.data() + slotAt;  // after the data moved the buffer
    Put(slot, e.Tag, 2, little);
    Put(slot + 2, e.Type, 2, little);
    Put(slot + 4, e.Count, 4, little);
    std::memcpy(slot + 8, value, 4);
    if (static_cast<int64_t>(out.size()) > kMaxWritten) return {};
  }
  if (static_cast<int64_t>(out.size()) > kMaxWritten) return {};
  return out;
}

int32_t TIETagsHandler::WriteToStream(TStream* Stream, bool LittleEndian) const {
  const std::vector<uint8_t> bytes = WriteToBuffer(Stream->Position(), LittleEndian);
  if (bytes.empty()) return 0;
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}

// --- Getters ----------------------------------------------------------------------

const TIETagsHandler::Entry* TIETagsHandler::Find(int32_t Tag) const {
  for (const Entry& e : fEntries)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

const uint8_t* TIETagsHandler::Bytes(const Entry& E, int64_t& Length) const {
  Length = int64_t(E.Count) * ElementSize(E.Type);
  if (Length <= 4) return nullptr;
  if (int64_t(E.Value) + Length > static_cast<int64_t>(fData.size())) return nullptr;
  return fData.data() + E.Value;
}

int32_t TIETagsHandler::TagLength(int32_t Tag) const {
  const Entry* e = Find(Tag);
  return e ? static_cast<int32_t>(e->Count) : 0;
}

int32_t TIETagsHandler::GetIntegerIndexed(int32_t Tag, int32_t Index) const {
  const Entry* e = Find(Tag);
  if (e == nullptr || Index < 0 || uint32_t(Index) >= e->Count) return 0;
  const int64_t size = ElementSize(e->Type);
  uint8_t inl[4];
  int64_t length = 0;
  const uint8_t* p = Bytes(*e, length);
  if (p == nullptr) {
    if (length > 4) return 0;
    Put(inl, e->Value, 4, true);
    p = inl;
  }
  const uint8_t* x = p + int64_t(Index) * size;
  switch (e->Type) {
    case 1:
    case 2:
    case 7: return x[0];
    case 6: return static_cast<int8_t>(x[0]);
    case 3: return static_cast<uint16_t>(Get(x, 2, true));
    case 8: return static_cast<int16_t>(Get(x, 2, true));
    case 4:
    case 9: return static_cast<int32_t>(Get(x, 4, true));
    case 5:
    case 10: {
      // Truncated toward zero, saturated at the 32-bit range.
      const double v = GetRationalIndexed(Tag, Index, 0);
      return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
    }
    default: return 0;
  }
}

double TIETagsHandler::GetRationalIndexed(int32_t Tag, int32_t Index, double DefaultValue) const {
  const Entry* e = Find(Tag);
  if (e == nullptr || (e->Type != 5 && e->Type != 10) || Index < 0 || uint32_t(Index) >= e->Count)
    return DefaultValue;
  int64_t length = 0;
  const uint8_t* p = Bytes(*e, length);
  if (p == nullptr) return DefaultValue;
  const uint32_t num = Get(p + int64_t(Index) * 8, 4, true), den = Get(p + int64_t(Index) * 8 + 4, 4, true);
  if (e->Type == 10) return double(int32_t(num)) / (den == 0 ? 1.0 : double(int32_t(den)));
  return double(num) / (den == 0 ? 1.0 : double(den));
}

std::vector<int32_t> TIETagsHandler::GetIntegerArray(int32_t Tag) const {
  std::vector<int32_t> out;
  const Entry* e = Find(Tag);
  if (e == nullptr) return out;
  int64_t length = 0;
  if (Bytes(*e, length) == nullptr && length > 4) return out;
  for (uint32_t i = 0; i < e->Count; ++i) out.push_back(GetIntegerIndexed(Tag, static_cast<int32_t>(i)));
  return out;
}

std::vector<uint8_t> TIETagsHandler::GetRawData(int32_t Tag) const {
  const Entry* e = Find(Tag);
  if (e == nullptr) return {};
  int64_t length = 0;
  if (const uint8_t* p = Bytes(*e, length)) return {p, p + length};
  if (length > 4) return {};
  uint8_t inl[4];
  Put(inl, e->Value, 4, true);
  return {inl, inl + length};
}

std::string TIETagsHandler::GetString(int32_t Tag) const {
  const std::vector<uint8_t> raw = GetRawData(Tag);
  std::string s(raw.begin(), raw.end());
  const size_t z = s.find('\0');
  return z == std::string::npos ? s : s.substr(0, z);
}

std::string TIETagsHandler::GetMiniString(int32_t Tag) const {
  const Entry* e = Find(Tag);
  if (e == nullptr) return {};
  uint8_t inl[4];
  Put(inl, e->Value, 4, true);
  std::string s(reinterpret_cast<const char*>(inl), std::min<uint32_t>(e->Count, 4));
  const size_t z = s.find('\0');
  return z == std::string::npos ? s : s.substr(0, z);
}

}  // namespace ie
