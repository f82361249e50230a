// Builds small 64-bit module files holding nothing but a resource section, so
// tests can give the resource extractor exactly the tree (and the faults)
// they need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ie::testing {

// A type or resource name: a number, or a name when Name is not empty.
struct TResKey {
  uint16_t Id = 0;
  bool Named = false;
  std::u16string Name;
  TResKey(uint16_t AId) : Id(AId) {}  // NOLINT: numbers read naturally
  TResKey(const char16_t* AName) : Named(true), Name(AName) {}
};

struct TResItem {
  TResKey Type;
  TResKey Name;
  std::vector<uint8_t> Data;
  uint16_t Language = 1033;
};

class TModuleBuilder {
 public:
  // Items must come grouped by type, then by name, in directory order.
  // DataEntries receives the offset of each item's data entry from the
  // start of the resource section.
  static std::vector<uint8_t> Build(const std::vector<TResItem>& Items, std::vector<uint32_t>* DataEntries = nullptr) {
    constexpr uint32_t kSectionRva = 0x1000;
    constexpr uint32_t kSectionFile = 0x200;

    // Types, each with its names (indexes into Items).
    struct TType {
      const TResKey* Key;
      std::vector<size_t> Items;
    };
    std::vector<TType> types;
    for (size_t i = 0; i < Items.size(); ++i) {
      if (types.empty() || !Same(*types.back().Key, Items[i].Type)) types.push_back({&Items[i].Type, {}});
      types.back().Items.push_back(i);
    }

    // Layout: root, type directories, language directories, data entries,
    // name strings, data.
    uint32_t at = 16 + 8 * static_cast<uint32_t>(types.size());
    std::vector<uint32_t> typeDir, langDir(Items.size()), dataEntry(Items.size()), dataAt(Items.size());
    for (const TType& t : types) {
      typeDir.push_back(at);
      at += 16 + 8 * static_cast<uint32_t>(t.Items.size());
    }
    for (size_t i = 0; i < Items.size(); ++i) langDir[i] = at, at += 24;
    for (size_t i = 0; i < Items.size(); ++i) dataEntry[i] = at, at += 16;
    std::vector<uint8_t> rsrc(at);
    auto stringAt = [&](const std::u16string& s) {
      const auto off = static_cast<uint32_t>(rsrc.size());
      Put16(rsrc, static_cast<uint16_t>(s.size()));
      for (char16_t c : s) Put16(rsrc, static_cast<uint16_t>(c));
      return off | 0x80000000u;
    };
    auto keyField = [&](const TResKey& k) { return k.Named ? stringAt(k.Name) : uint32_t{k.Id}; };

    Dir(rsrc, 0, types);
    for (size_t t = 0; t < types.size(); ++t) {
      WriteEntry(rsrc, 16 + 8 * t, keyField(*types[t].Key), typeDir[t] | 0x80000000u);
      Dir(rsrc, typeDir[t], types[t].Items);
      for (size_t n = 0; n < types[t].Items.size(); ++n) {
        const size_t i = types[t].Items[n];
        WriteEntry(rsrc, typeDir[t] + 16 + 8 * n, keyField(Items[i].Name), langDir[i] | 0x80000000u);
      }
    }
    for (size_t i = 0; i < Items.size(); ++i) {
      Set16(rsrc, langDir[i] + 14, 1);
      WriteEntry(rsrc, langDir[i] + 16, Items[i].Language, dataEntry[i]);
    }
    for (size_t i = 0; i < Items.size(); ++i) {
      while (rsrc.size() % 4) rsrc.push_back(0);
      dataAt[i] = static_cast<uint32_t>(rsrc.size());
      rsrc.insert(rsrc.end(), Items[i].Data.begin(), Items[i].Data.end());
      Set32(rsrc, dataEntry[i], kSectionRva + dataAt[i]);
      Set32(rsrc, dataEntry[i] + 4, static_cast<uint32_t>(Items[i].Data.size()));
    }
    while (rsrc.size() % 512) rsrc.push_back(0);
    if (DataEntries) *DataEntries = dataEntry;

    // The headers, then the section at kSectionFile (sized at once: g++ 12
    // at -O2 reports a false out-of-bounds copy when a 512-byte vector is
    // grown by insert).
    std::vector<uint8_t> file(kSectionFile + rsrc.size());
    file[0] = 'M', file[1] = 'Z';
    Set32(file, 0x3C, 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    Set16(file, 0x44, 0x8664);  // machine
    Set16(file, 0x46, 1);       // one section
    Set16(file, 0x54, 240);     // optional header size
    Set16(file, 0x56, 0x2022);  // a library
    const size_t oh = 0x58;
    Set16(file, oh, 0x20B);
    Set32(file, oh + 108, 16);  // data directories
    Set32(file, oh + 112 + 16, kSectionRva);
    Set32(file, oh + 112 + 20, static_cast<uint32_t>(rsrc.size()));
    const size_t sec = oh + 240;
    std::memcpy(&file[sec], ".rsrc", 5);
    Set32(file, sec + 8, static_cast<uint32_t>(rsrc.size()));
    Set32(file, sec + 12, kSectionRva);
    Set32(file, sec + 16, static_cast<uint32_t>(rsrc.size()));
    Set32(file, sec + 20, kSectionFile);
    std::copy(rsrc.begin(), rsrc.end(), file.begin() + kSectionFile);
    return file;
  }

  // Offset in the file of the section's data (the resource root).
  static constexpr size_t kRsrcFileOffset = 0x200;

  static void Set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }

 private:
  static bool Same(const TResKey& a, const TResKey& b) {
    return a.Named == b.Named && a.Id == b.Id && a.Name == b.Name;
  }
  static void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  template <class List>
  static void Dir(std::vector<uint8_t>& b, size_t at, const List& entries) {
    // All entries counted as numbered ones: the reader takes both counts
    // together, and the order is the caller's.
    Set16(b, at + 14, static_cast<uint16_t>(entries.size()));
  }
  static void WriteEntry(std::vector<uint8_t>& b, size_t at, uint32_t name, uint32_t target) {
    Set32(b, at, name);
    Set32(b, at + 4, target);
  }
};

// A group resource: the header (Kind 1 for icons, 2 for cursors, and the
// frame count as stored) followed by the given 14-byte entries.
inline std::vector<uint8_t> GroupData(uint16_t Kind, uint16_t Count, const std::vector<std::vector<uint8_t>>& Entries) {
  std::vector<uint8_t> g = {
      0, 0, static_cast<uint8_t>(Kind), 0, static_cast<uint8_t>(Count), static_cast<uint8_t>(Count >> 8)};
  for (const auto& e : Entries) g.insert(g.end(), e.begin(), e.end());
  return g;
}

// A cursor group entry: width, height (stored twice the image's), planes,
// bits, size, id.
inline std::vector<uint8_t> CursorEntry(uint16_t W, uint16_t StoredH, uint16_t Bits, uint16_t Id) {
  return {static_cast<uint8_t>(W),
          static_cast<uint8_t>(W >> 8),
          static_cast<uint8_t>(StoredH),
          static_cast<uint8_t>(StoredH >> 8),
          1,
          0,
          static_cast<uint8_t>(Bits),
          0,
          0,
          1,
          0,
          0,
          static_cast<uint8_t>(Id),
          static_cast<uint8_t>(Id >> 8)};
}

// An icon group entry: width and height bytes (0 for 256), colours, planes,
// bits, size, id.
inline std::vector<uint8_t> IconEntry(uint8_t W, uint8_t H, uint16_t Bits, uint16_t Id) {
  return {W,
          H,
          0,
          0,
          1,
          0,
          static_cast<uint8_t>(Bits),
          0,
          0,
          1,
          0,
          0,
          static_cast<uint8_t>(Id),
          static_cast<uint8_t>(Id >> 8)};
}

}  // namespace ie::testing
