#include "imaging/model/resextract.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

// Module files larger than this are refused: the format's own offsets are
// 32-bit, and no image library needs more.
constexpr int64_t kMaxModuleBytes = int64_t{1} << 30;

constexpr uint16_t RT_CURSOR = 1;
constexpr uint16_t RT_ICON = 3;

const char* const kFriendlyTypes[] = {nullptr,  "Cursor",       "Bitmap",      "Icon",  "Menu",
                                      "Dialog", "String",       "FontDir",     "Font",  "Accelerator",
                                      "RCData", "MessageTable", "GroupCursor", nullptr, "GroupIcon",
                                      nullptr,  "Version",      "DlgInclude",  nullptr, "PlugPlay",
                                      "VXD",    "AniCursor",    "AniIcon",     "HTML",  "Manifest"};
constexpr int kFriendlyCount = static_cast<int>(sizeof(kFriendlyTypes) / sizeof(kFriendlyTypes[0]));

std::string IntResourceText(uint32_t Id) { return IEINTRESOURCEPREFIX + std::to_string(Id); }

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Group resources: a 6-byte header (reserved, type, count) and 14-byte
// entries.
constexpr int64_t kGroupHeader = 6;
constexpr int64_t kGroupEntry = 14;

}  // namespace

// The parts of a module file the extractor reads. All offsets are checked
// against the bytes before use.
struct TIEResourceExtractor::TModule {
  struct TSection {
    uint32_t VirtualAddress = 0;
    uint32_t RawPointer = 0;
    uint32_t RawSize = 0;
  };
  // A type or resource name: a number or a name.
  struct TIdent {
    bool Named = false;
    uint16_t Id = 0;
    std::string Name;  // UTF-8
  };
  struct TName {
    TIdent Ident;
    uint32_t LangDir = 0;  // offset of its language directory in the resource data
  };
  struct TType {
    TIdent Ident;
    std::vector<TName> Names;
  };
  // One entry of a resource directory.
  struct TEntry {
    TIdent Ident;
    bool IsDir = false;
    uint32_t Offset = 0;
  };

  std::vector<uint8_t> Bytes;
  std::vector<TSection> Sections;
  int64_t RsrcOffset = 0;  // file offset of the resource data
  int64_t RsrcLength = 0;  // bytes of it present in the file
  std::vector<TType> Types;
  // Per type, its friendly name; and the indexes IndexOfType gives for
  // "GroupIcon" and "GroupCursor" (the lists never change, so the group
  // queries need not search them each time).
  std::vector<std::string> Friendly;
  int32_t GroupIconType = -1;
  int32_t GroupCursorType = -1;

  bool Has(int64_t Offset, int64_t Count) const {
    return Offset >= 0 && Count >= 0 && Offset <= static_cast<int64_t>(Bytes.size()) &&
           Count <= static_cast<int64_t>(Bytes.size()) - Offset;
  }
  bool RsrcHas(int64_t Offset, int64_t Count) const {
    return Offset >= 0 && Count >= 0 && Offset <= RsrcLength && Count <= RsrcLength - Offset;
  }
  const uint8_t* Rsrc(int64_t Offset) const { return Bytes.data() + RsrcOffset + Offset; }

  // File offset of Count bytes at the virtual address Rva, or -1 when a
  // section's data in the file does not hold them all.
  int64_t FileOffsetOf(uint32_t Rva, int64_t Count) const {
    for (const TSection& s : Sections) {
      if (Rva < s.VirtualAddress) continue;
      const int64_t delta = static_cast<int64_t>(Rva) - s.VirtualAddress;
      if (delta < s.RawSize && Count <= s.RawSize - delta) return s.RawPointer + delta;
    }
    return -1;
  }

  // Reads the headers and the section table; false when this is no module.
  bool ParseHeaders() {
    if (!Has(0, 64) || Bytes[0] != 'M' || Bytes[1] != 'Z') return false;
    const int64_t pe = Get32(&Bytes[0x3C]);
    if (!Has(pe, 24) || std::memcmp(&Bytes[static_cast<size_t>(pe)], "PE\0\0", 4) != 0) return false;
    const uint8_t* coff = &Bytes[static_cast<size_t>(pe + 4)];
    const uint16_t sectionCount = Get16(coff + 2);
    const uint16_t optionalSize = Get16(coff + 16);
    const int64_t optional = pe + 24;
    if (!Has(optional, optionalSize) || optionalSize < 2) return false;
    const uint8_t* oh = &Bytes[static_cast<size_t>(optional)];
    int64_t countAt, dirsAt;
    switch (Get16(oh)) {
      case 0x10B: countAt = 92, dirsAt = 96; break;    // 32-bit image
      case 0x20B: countAt = 108, dirsAt = 112; break;  // 64-bit image
      default: return false;
    }
    uint32_t rsrcRva = 0;
    // The resource table is data directory 2.
    if (countAt + 4 <= optionalSize && Get32(oh + countAt) > 2 && dirsAt + 3 * 8 <= optionalSize)
      rsrcRva = Get32(oh + dirsAt + 2 * 8);

    const int64_t table = optional + optionalSize;
    if (!Has(table, int64_t{sectionCount} * 40)) return false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = &Bytes[static_cast<size_t>(table + int64_t{i} * 40)];
      TSection sec;
      sec.VirtualAddress = Get32(s + 12);
      sec.RawSize = Get32(s + 16);
      sec.RawPointer = Get32(s + 20);
      // A section whose data the file does not hold all of: the file is
      // truncated or broken, and a loader would refuse it too.
      if (sec.RawSize != 0 && !Has(sec.RawPointer, sec.RawSize)) return false;
      Sections.push_back(sec);
    }

    if (rsrcRva != 0) {
      for (const TSection& s : Sections) {
        if (rsrcRva < s.VirtualAddress || rsrcRva - s.VirtualAddress >= s.RawSize) continue;
        RsrcOffset = int64_t{s.RawPointer} + (rsrcRva - s.VirtualAddress);
        RsrcLength = int64_t{s.RawSize} - (rsrcRva - s.VirtualAddress);
        break;
      }
    }
    return true;
  }

  // The entries of the directory at Offset that lie inside the resource
  // data; entries whose name string does not are left out.
  std::vector<TEntry> ReadDirectory(uint32_t Offset) const {
    std::vector<TEntry> out;
    if (!RsrcHas(Offset, 16)) return out;
    const int64_t count = int64_t{Get16(Rsrc(Offset) + 12)} + Get16(Rsrc(Offset) + 14);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t at = int64_t{Offset} + 16 + 8 * i;
      if (!RsrcHas(at, 8)) break;
      const uint32_t name = Get32(Rsrc(at));
      const uint32_t target = Get32(Rsrc(at) + 4);
      TEntry e;
      if (name & 0x80000000u) {
        const int64_t s = name & 0x7FFFFFFFu;
        if (!RsrcHas(s, 2)) continue;
        const int64_t chars = Get16(Rsrc(s));
        if (!RsrcHas(s + 2, 2 * chars)) continue;
        e.Ident.Named = true;
        e.Ident.Name = Utf16LEBytesToUtf8(
            std::string_view(reinterpret_cast<const char*>(Rsrc(s + 2)), static_cast<size_t>(2 * chars)));
      } else {
        e.Ident.Id = static_cast<uint16_t>(name & 0xFFFF);
      }
      e.IsDir = (target & 0x80000000u) != 0;
      e.Offset = target & 0x7FFFFFFFu;
      out.push_back(std::move(e));
    }
    return out;
  }

  // Walks the type and name levels. Each directory is read once, so a
  // hostile tree whose entries share or loop back to directories cannot
  // multiply the work.
  void ParseTree() {
    if (RsrcLength <= 0) return;
    std::set<uint32_t> seen{0};
    for (TEntry& t : ReadDirectory(0)) {
      if (!t.IsDir) continue;
      TType type;
      type.Ident = std::move(t.Ident);
      if (seen.insert(t.Offset).second) {
        for (TEntry& n : ReadDirectory(t.Offset)) {
          if (!n.IsDir) continue;
          type.Names.push_back(TName{std::move(n.Ident), n.Offset});
        }
      }
      Types.push_back(std::move(type));
    }
  }

  // The data of a resource from its language directory: the language-neutral
  // entry when there is one, else the first. nullptr when nothing valid.
  const uint8_t* Data(uint32_t LangDir, int64_t& Length) const {
    if (!RsrcHas(LangDir, 16)) return nullptr;
    const int64_t count = int64_t{Get16(Rsrc(LangDir) + 12)} + Get16(Rsrc(LangDir) + 14);
    int64_t pick = -1;
    for (int64_t i = 0; i < count; ++i) {
      const int64_t at = int64_t{LangDir} + 16 + 8 * i;
      if (!RsrcHas(at, 8)) break;
      const uint32_t lang = Get32(Rsrc(at));
      const uint32_t target = Get32(Rsrc(at) + 4);
      if ((target & 0x80000000u) || !RsrcHas(target, 16)) continue;  // no data entry
      if (pick < 0 || lang == 0) pick = target;
      if (lang == 0) break;
    }
    if (pick < 0) return nullptr;
    const uint32_t rva = Get32(Rsrc(pick));
    const uint32_t size = Get32(Rsrc(pick) + 4);
    const int64_t at = FileOffsetOf(rva, size);
    if (at < 0) return nullptr;
    Length = size;
    return Bytes.data() + at;
  }

  // The first resource of numeric type TypeId and numeric name NameId.
  const uint8_t* DataById(uint16_t TypeId, uint16_t NameId, int64_t& Length) const {
    for (const TType& t : Types) {
      if (t.Ident.Named || t.Ident.Id != TypeId) continue;
      for (const TName& n : t.Names)
        if (!n.Ident.Named && n.Ident.Id == NameId) return Data(n.LangDir, Length);
      return nullptr;
    }
    return nullptr;
  }
};

struct TIEResourceExtractor::TFrameEntry {
  bool Icon = false;
  const uint8_t* p = nullptr;
};

TIEResourceExtractor::TIEResourceExtractor(const std::string& Filename) {
  // Opened as every reader opens a file (only a regular file; a file of
  // /proc is refused), and read whole: a read error or a file cut while it
  // is read loads nothing.
  auto module = std::make_unique<TModule>();
  try {
    plat::TFileStream in(Filename, plat::fmOpenRead | plat::fmShareDenyWrite);
    const int64_t size = in.Size();
    if (size < 0 || size > kMaxModuleBytes) return;
    module->Bytes.resize(static_cast<size_t>(size));
    if (size > 0) in.ReadBuffer(module->Bytes.data(), size);
  } catch (const plat::EStreamError&) {
    return;
  }
  m_hlib = std::move(module);
  Load();
}

TIEResourceExtractor::TIEResourceExtractor(std::vector<uint8_t> ModuleBytes) {
  if (static_cast<int64_t>(ModuleBytes.size()) > kMaxModuleBytes) return;
  m_hlib = std::make_unique<TModule>();
  m_hlib->Bytes = std::move(ModuleBytes);
  Load();
}

TIEResourceExtractor::~TIEResourceExtractor() = default;

void TIEResourceExtractor::Load() {
  if (!m_hlib->ParseHeaders()) {
    m_hlib.reset();
    return;
  }
  m_hlib->ParseTree();
  m_typesList = std::make_unique<TStringList>(true);
  for (const TModule::TType& t : m_hlib->Types) {
    auto names = std::make_unique<TStringList>();
    for (const TModule::TName& n : t.Names) names->Add(n.Ident.Named ? n.Ident.Name : IntResourceText(n.Ident.Id));
    const std::string text = t.Ident.Named ? t.Ident.Name : IntResourceText(t.Ident.Id);
    m_typesList->AddObject(text, names.release());
    const bool known = !t.Ident.Named && t.Ident.Id < kFriendlyCount && kFriendlyTypes[t.Ident.Id];
    m_hlib->Friendly.push_back(known ? kFriendlyTypes[t.Ident.Id] : text);
  }
  m_hlib->GroupIconType = IndexOfType("GroupIcon");
  m_hlib->GroupCursorType = IndexOfType("GroupCursor");
}

bool TIEResourceExtractor::TypeOk(int32_t TypeIndex) const {
  return m_hlib && TypeIndex >= 0 && TypeIndex < static_cast<int32_t>(m_hlib->Types.size());
}

bool TIEResourceExtractor::NameOk(int32_t TypeIndex, int32_t NameIndex) const {
  return TypeOk(TypeIndex) && NameIndex >= 0 &&
         NameIndex < static_cast<int32_t>(m_hlib->Types[static_cast<size_t>(TypeIndex)].Names.size());
}

int32_t TIEResourceExtractor::TypesCount() const { return m_typesList ? m_typesList->Count() : 0; }

std::string TIEResourceExtractor::GetTypes(int32_t TypeIndex) const {
  return TypeOk(TypeIndex) ? m_typesList->Strings(TypeIndex) : std::string();
}

std::string TIEResourceExtractor::GetFriendlyTypes(int32_t TypeIndex) const {
  return TypeOk(TypeIndex) ? m_hlib->Friendly[static_cast<size_t>(TypeIndex)] : std::string();
}

int32_t TIEResourceExtractor::GetNamesCount(int32_t TypeIndex) const {
  if (!TypeOk(TypeIndex)) return 0;
  return static_cast<TStringList*>(m_typesList->Objects(TypeIndex))->Count();
}

std::string TIEResourceExtractor::GetNames(int32_t TypeIndex, int32_t NameIndex) const {
  if (!NameOk(TypeIndex, NameIndex)) return std::string();
  return static_cast<TStringList*>(m_typesList->Objects(TypeIndex))->Strings(NameIndex);
}

int32_t TIEResourceExtractor::IndexOfType(const std::string& TypeName) const {
  if (!m_typesList) return -1;
  const int32_t i = m_typesList->IndexOf(TypeName);
  if (i >= 0) return i;
  for (int32_t t = 0; t < TypesCount(); ++t)
    if (GetFriendlyTypes(t) == TypeName) return t;
  return -1;
}

const uint8_t* TIEResourceExtractor::GetBuffer(int32_t TypeIndex, int32_t NameIndex, int64_t& BufferLength) {
  BufferLength = 0;
  if (!NameOk(TypeIndex, NameIndex)) return nullptr;
  int64_t length = 0;
  const uint8_t* p =
      m_hlib->Data(m_hlib->Types[static_cast<size_t>(TypeIndex)].Names[static_cast<size_t>(NameIndex)].LangDir, length);
  if (p) BufferLength = length;
  return p;
}

const uint8_t* TIEResourceExtractor::GetBuffer(const std::string& TypeStr, const std::string& NameStr,
                                               int64_t& BufferLength) {
  const int32_t t = IndexOfType(TypeStr);
  if (t < 0) return nullptr;
  const int32_t n = static_cast<TStringList*>(m_typesList->Objects(t))->IndexOf(NameStr);
  if (n < 0) return nullptr;
  int64_t length = 0;
  const uint8_t* p = GetBuffer(t, n, length);
  if (p) BufferLength = length;
  return p;
}

const uint8_t* TIEResourceExtractor::GetBuffer(const TIEResourceBookmark* ResourceBookmark, int64_t& BufferLength) {
  if (!ResourceBookmark) {
    BufferLength = 0;
    return nullptr;
  }
  if (ResourceBookmark->m_FrameIndex < 0)
    return GetBuffer(ResourceBookmark->m_TypeIndex, ResourceBookmark->m_NameIndex, BufferLength);
  return GetFrameBuffer(ResourceBookmark->m_TypeIndex, ResourceBookmark->m_NameIndex, ResourceBookmark->m_FrameIndex,
                        BufferLength);
}

bool TIEResourceExtractor::GetIsGroup(int32_t TypeIndex) const {
  const std::string f = GetFriendlyTypes(TypeIndex);
  return f == "GroupIcon" || f == "GroupCursor";
}

bool TIEResourceExtractor::GetIsGrouped(int32_t TypeIndex) const {
  const std::string f = GetFriendlyTypes(TypeIndex);
  return f == "Icon" || f == "Cursor";
}

int32_t TIEResourceExtractor::GroupTypeOf(int32_t TypeIndex, bool& Icon) const {
  if (!TypeOk(TypeIndex)) return -1;
  const std::string& f = m_hlib->Friendly[static_cast<size_t>(TypeIndex)];
  Icon = f == "GroupIcon";
  if (Icon) return m_hlib->GroupIconType;
  return f == "GroupCursor" ? m_hlib->GroupCursorType : -1;
}

int32_t TIEResourceExtractor::GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex) {
  bool icon = false;
  const int32_t group = GroupTypeOf(TypeIndex, icon);
  if (group < 0) return 0;
  int64_t length = 0;
  const uint8_t* p = GetBuffer(group, NameIndex, length);
  if (!p || length < kGroupHeader) return 0;
  return Get16(p + 4);
}

// Entry FrameIndex of a group, when the group's data holds it whole. Icon and
// cursor entries are both checked against the data's length.
bool TIEResourceExtractor::FrameEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex, TFrameEntry& Entry) {
  bool icon = false;
  const int32_t group = GroupTypeOf(TypeIndex, icon);
  if (group < 0) return false;
  int64_t length = 0;
  const uint8_t* p = GetBuffer(group, NameIndex, length);
  if (!p || length < kGroupHeader || FrameIndex < 0 || FrameIndex >= Get16(p + 4)) return false;
  if (kGroupHeader + kGroupEntry * (int64_t{FrameIndex} + 1) > length) return false;
  Entry.Icon = icon;
  Entry.p = p + kGroupHeader + kGroupEntry * FrameIndex;
  return true;
}

int32_t TIEResourceExtractor::GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  TFrameEntry e;
  if (!FrameEntry(TypeIndex, NameIndex, FrameIndex, e)) return 0;
  if (e.Icon) return e.p[0] == 0 ? 256 : e.p[0];
  return Get16(e.p);
}

int32_t TIEResourceExtractor::GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  TFrameEntry e;
  if (!FrameEntry(TypeIndex, NameIndex, FrameIndex, e)) return 0;
  if (e.Icon) return e.p[1] == 0 ? 256 : e.p[1];
  return Get16(e.p + 2) / 2;  // a cursor stores the height of image and mask
}

int32_t TIEResourceExtractor::GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  TFrameEntry e;
  if (!FrameEntry(TypeIndex, NameIndex, FrameIndex, e)) return 0;
  return Get16(e.p + 6);
}

std::string TIEResourceExtractor::GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  TFrameEntry e;
  if (!FrameEntry(TypeIndex, NameIndex, FrameIndex, e)) return std::string();
  return IntResourceText(Get16(e.p + 12));
}

const uint8_t* TIEResourceExtractor::GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                    int64_t& BufferLength) {
  BufferLength = 0;
  TFrameEntry e;
  if (!FrameEntry(TypeIndex, NameIndex, FrameIndex, e)) return nullptr;
  int64_t length = 0;
  const uint8_t* p = m_hlib->DataById(e.Icon ? RT_ICON : RT_CURSOR, Get16(e.p + 12), length);
  if (p) BufferLength = length;
  return p;
}

void TIEResourceExtractor::GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex,
                                            int32_t& GroupIndex, int32_t& GroupFrameIndex) {
  const std::string f = GetFriendlyTypes(TypeIndex);
  if (f != "Icon" && f != "Cursor") return;
  const std::string name = GetNames(TypeIndex, NameIndex);
  GroupTypeIndex = f == "Icon" ? m_hlib->GroupIconType : m_hlib->GroupCursorType;
  const int32_t groups = GetNamesCount(GroupTypeIndex);
  for (GroupIndex = 0; GroupIndex < groups; ++GroupIndex) {
    // Only the entries the group's data holds: a count beyond them names
    // nothing (and must not match a resource with an empty name).
    int64_t length = 0;
    GetBuffer(GroupTypeIndex, GroupIndex, length);
    const int64_t held = length < kGroupHeader ? 0 : (length - kGroupHeader) / kGroupEntry;
    const int32_t frames =
        static_cast<int32_t>(std::min<int64_t>(GetGroupCountFrames(GroupTypeIndex, GroupIndex), held));
    for (GroupFrameIndex = 0; GroupFrameIndex < frames; ++GroupFrameIndex)
      if (GetGroupFrameName(GroupTypeIndex, GroupIndex, GroupFrameIndex) == name) return;
  }
  GroupFrameIndex = -1;
}

TIEResourceBookmark* TIEResourceExtractor::GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex,
                                                               int32_t FrameIndex) {
  m_resourceBookmarks.push_back(std::make_unique<TIEResourceBookmark>(TypeIndex, NameIndex, FrameIndex));
  return m_resourceBookmarks.back().get();
}

}  // namespace ie
