// TIEResourceExtractor: reads the resources of a Windows module file (a
// program or library in the PE/COFF format) as data, without loading or
// running it, and lists them by type and name. It knows the standard
// resource types by their friendly names ("Icon", "RCData" ...) and
// understands icon and cursor groups: their frames, each frame's size and
// colour depth, and which single icon or cursor resource a frame refers to.
//
// Identifiers are text: a named type or resource is its name (UTF-8), a
// numeric one "INTRESOURCE:" followed by its decimal number. Data pointers
// point into the extractor's copy of the module and stay valid while it
// lives. The module is untrusted: every offset and size is checked against
// the file, and anything out of bounds reads as absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/lists.h"
#include "platform/core/object.h"

namespace ie {

using namespace plat;

// The text form of a numeric identifier: "INTRESOURCE:" and the number.
inline constexpr const char* IEINTRESOURCEPREFIX = "INTRESOURCE:";

// A resource (and, with FrameIndex >= 0, one frame of a group) by indexes.
class TIEResourceBookmark : public TObject {
 public:
  TIEResourceBookmark(int32_t TypeIndex_, int32_t NameIndex_, int32_t FrameIndex_)
      : m_TypeIndex(TypeIndex_), m_NameIndex(NameIndex_), m_FrameIndex(FrameIndex_) {}

  int32_t m_TypeIndex;
  int32_t m_NameIndex;
  int32_t m_FrameIndex;  // below 0: the whole resource
};

class TIEResourceExtractor : public TObject {
 public:
  // Reads the module file Filename. A file that cannot be read, or is not a
  // module, leaves the extractor invalid (IsValid false, no lists).
  explicit TIEResourceExtractor(const std::string& Filename);
  // The same over module bytes already in memory.
  explicit TIEResourceExtractor(std::vector<uint8_t> ModuleBytes);
  ~TIEResourceExtractor() override;

  bool IsValid() const { return m_hlib != nullptr; }

  // Types in directory order (named types first, then numeric ones by
  // number) and, per type, its resource names in the same order. Indexes out
  // of range (and an invalid extractor) give 0, "" or -1.
  int32_t TypesCount() const;
  std::string GetTypes(int32_t TypeIndex) const;
  // "Icon", "RCData" ... for the standard numeric types; any other type its
  // own text.
  std::string GetFriendlyTypes(int32_t TypeIndex) const;
  int32_t GetNamesCount(int32_t TypeIndex) const;
  std::string GetNames(int32_t TypeIndex, int32_t NameIndex) const;
  // The type whose text equals TypeName ignoring case, else the first whose
  // friendly name equals it exactly, else -1.
  int32_t IndexOfType(const std::string& TypeName) const;

  // The data of one resource (BufferLength its size), or nullptr when it is
  // absent or lies outside the file. By indexes BufferLength is set to 0
  // first; by texts (type as IndexOfType, name ignoring case) it is left
  // unchanged when the type or name is unknown.
  const uint8_t* GetBuffer(int32_t TypeIndex, int32_t NameIndex, int64_t& BufferLength);
  const uint8_t* GetBuffer(const std::string& TypeStr, const std::string& NameStr, int64_t& BufferLength);
  const uint8_t* GetBuffer(const TIEResourceBookmark* ResourceBookmark, int64_t& BufferLength);
  // The "Icon" (group icons) or "Cursor" resource a frame of a group refers
  // to; nullptr for a type that is no group or a frame the group lacks.
  const uint8_t* GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex, int64_t& BufferLength);

  // The type is "GroupIcon" or "GroupCursor".
  bool GetIsGroup(int32_t TypeIndex) const;
  // The type is "Icon" or "Cursor" (single images that groups refer to).
  bool GetIsGrouped(int32_t TypeIndex) const;

  // Frames of a group: the count stored in the group, and per frame its
  // width and height (an icon's stored 0 meaning 256; a cursor's stored
  // height is twice the image's), bits per pixel and the name of its
  // resource. Not a group, or a frame the group's data does not hold: 0 and
  // "".
  int32_t GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex);
  int32_t GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  int32_t GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  int32_t GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  std::string GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

  // For a single icon or cursor: the group type and the group and frame
  // that refer to it. No group refers to it: GroupIndex is the number of
  // groups and GroupFrameIndex -1. Other types leave the outputs unchanged.
  void GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex, int32_t& GroupIndex,
                        int32_t& GroupFrameIndex);

  // A bookmark owned by the extractor (valid while it lives).
  TIEResourceBookmark* GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

 private:
  struct TFrameEntry;
  struct TModule;

  void Load();
  bool TypeOk(int32_t TypeIndex) const;
  bool NameOk(int32_t TypeIndex, int32_t NameIndex) const;
  // For a group type: the type IndexOfType gives for its friendly name, and
  // whether it holds icons. -1 for any other type.
  int32_t GroupTypeOf(int32_t TypeIndex, bool& Icon) const;
  bool FrameEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex, TFrameEntry& Entry);

  // The module's bytes and its parsed resource tree; nullptr when invalid.
  std::unique_ptr<TModule> m_hlib;
  // One entry per type; each entry's object is the TStringList of its names
  // (owned).
  std::unique_ptr<TStringList> m_typesList;
  std::vector<std::unique_ptr<TIEResourceBookmark>> m_resourceBookmarks;
};

}  // namespace ie
