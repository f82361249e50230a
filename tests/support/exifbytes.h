// A TIFF structure of either byte order put together by hand, for EXIF
// blocks and camera-like files whose exact types, counts, bytes and offsets
// the tests choose (undefined rationals, values at the edge of their type,
// maker notes with data beyond their declared length), and a JPEG that
// carries such a block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Data blocks and directories in the order they are added, each returning
// its offset from the header.
struct TExifBytes {
  bool Little = true;
  std::string B;

  explicit TExifBytes(bool LittleEndian = true) : Little(LittleEndian) {
    B = Little ? std::string("II\x2a\0\0\0\0\0", 8) : std::string("MM\0\x2a\0\0\0\0", 8);
  }
  // V in N bytes of the block's order.
  std::string N(uint64_t V, int Bytes) const {
    std::string s;
    for (int i = 0; i < Bytes; ++i) s += char(V >> (8 * (Little ? i : Bytes - 1 - i)));
    return s;
  }
  std::string Shorts(std::initializer_list<uint32_t> V) const {
    std::string s;
    for (uint32_t v : V) s += N(v, 2);
    return s;
  }
  std::string Longs(std::initializer_list<uint32_t> V) const {
    std::string s;
    for (uint32_t v : V) s += N(v, 4);
    return s;
  }
  // Numerator and denominator pairs.
  std::string Rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> V) const {
    std::string s;
    for (const auto& [n, d] : V) s += N(n, 4) + N(d, 4);
    return s;
  }
  uint32_t Add(const std::string& Data) {
    if (B.size() % 2) B += '\0';
    const auto at = static_cast<uint32_t>(B.size());
    B += Data;
    return at;
  }
  // The position the next block goes to (after the alignment Add does).
  uint32_t Next() const { return static_cast<uint32_t>(B.size() + B.size() % 2); }

  struct TEntry {
    uint16_t Tag, Type;
    uint32_t Count;
    std::string Field;  // the 4 bytes of the value field, in the block's order
  };
  // An entry with its data: inline when 4 bytes or fewer, else added as a
  // block (Count elements of Type; Data in the block's order).
  TEntry E(uint16_t Tag, uint16_t Type, uint32_t Count, const std::string& Data) {
    if (Data.size() <= 4) return {Tag, Type, Count, (Data + std::string(4, '\0')).substr(0, 4)};
    return {Tag, Type, Count, N(Add(Data), 4)};
  }
  TEntry Short(uint16_t Tag, uint32_t V) { return E(Tag, 3, 1, N(V, 2)); }
  TEntry Long(uint16_t Tag, uint32_t V) { return E(Tag, 4, 1, N(V, 4)); }
  TEntry Ascii(uint16_t Tag, const std::string& Text) {
    return E(Tag, 2, static_cast<uint32_t>(Text.size() + 1), Text + '\0');
  }
  TEntry Rational(uint16_t Tag, uint32_t Num, uint32_t Den) { return E(Tag, 5, 1, Rationals({{Num, Den}})); }
  // A directory of the entries (sorted by tag), Padding entries of zero
  // bytes after them (as cameras pad directories) and its next-directory
  // offset.
  uint32_t Dir(std::vector<TEntry> Entries, uint32_t NextDir = 0, int Padding = 0) {
    std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
    std::string d = N(Entries.size() + static_cast<size_t>(Padding), 2);
    for (const TEntry& e : Entries) d += N(e.Tag, 2) + N(e.Type, 2) + N(e.Count, 4) + e.Field;
    d += std::string(12 * static_cast<size_t>(Padding), '\0');
    return Add(d + N(NextDir, 4));
  }
  // Sets the header's first-directory offset.
  void First(uint32_t At) { B.replace(4, 4, N(At, 4)); }
  // The entries of an uncompressed 8-bit grey picture of W x H in one strip.
  std::vector<TEntry> Grey(uint32_t W, uint32_t H) {
    const uint32_t strip = Add(std::string(W * H, '\x80'));
    return {Short(256, W), Short(257, H), Short(258, 8),   Short(259, 1),   Short(262, 1),
            Long(273, strip), Short(277, 1), Short(278, H), Long(279, W * H)};
  }
};

// Jpeg (a JPEG file's bytes) with an APP1 segment holding "Exif" 0 0 and
// Tiff, right after the start of image and its APP0 segments.
inline std::string JpegWithExif(const std::string& Jpeg, const std::string& Tiff) {
  size_t at = 2;
  while (at + 4 <= Jpeg.size() && static_cast<uint8_t>(Jpeg[at]) == 0xFF && static_cast<uint8_t>(Jpeg[at + 1]) == 0xE0)
    at += 2 + ((static_cast<uint8_t>(Jpeg[at + 2]) << 8) | static_cast<uint8_t>(Jpeg[at + 3]));
  const std::string payload = std::string("Exif\0\0", 6) + Tiff;
  const size_t len = payload.size() + 2;
  const std::string segment = std::string("\xFF\xE1", 2) + char(len >> 8) + char(len & 0xFF) + payload;
  return Jpeg.substr(0, at) + segment + Jpeg.substr(at);
}

// A 16 x 8 grey TIFF page at 1/1 in resolution unit "none" (a camera name
// and an EXIF directory of an exposure time and a version beside it).
inline std::string TiffOfResolutionUnitNone() {
  TExifBytes t(true);
  const uint32_t exif = t.Dir({t.Rational(33434, 1, 250), t.E(36864, 7, 4, "0230")});
  std::vector<TExifBytes::TEntry> page = t.Grey(16, 8);
  page.insert(page.end(), {t.Ascii(271, "Camera"), t.Rational(282, 1, 1), t.Rational(283, 1, 1), t.Short(296, 1),
                           t.Long(34665, exif)});
  t.First(t.Dir(page));
  return t.B;
}

}  // namespace testsupport
