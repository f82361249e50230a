// DVD-Video tables: the video manager (volumes, titles) and the title sets'
// chapter starts and cells, read with every offset checked against the data.
#include "imaging/acquisition/dvdinfo.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/core/exceptions.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/core/syscalls.h"

namespace ie {

namespace {

constexpr size_t kSector = 2048;
// The tables read here lie in the first sectors of an information file.
constexpr size_t kMaxIfo = 4u << 20;
constexpr int32_t kMaxTitles = 99;
constexpr int32_t kMaxChapters = 999;
constexpr int32_t kMaxAngles = 9;

// Big-endian reads inside [0, Size); false when the field does not fit.
struct TBytes {
  const uint8_t* Data;
  size_t Size;
  bool Fits(size_t Pos, size_t Len) const { return Pos <= Size && Len <= Size - Pos; }
  uint32_t U8(size_t p) const { return Fits(p, 1) ? Data[p] : 0; }
  uint32_t U16(size_t p) const { return Fits(p, 2) ? (uint32_t{Data[p]} << 8) | Data[p + 1] : 0; }
  uint32_t U32(size_t p) const { return Fits(p, 4) ? (U16(p) << 16) | U16(p + 2) : 0; }
};

int32_t Bcd(uint32_t b) { return static_cast<int32_t>(((b >> 4) & 0xF) * 10 + (b & 0xF)); }

// A playback time: hours, minutes, seconds as BCD bytes, then the frame
// rate (top two bits: 1 25 fps, 3 30 fps) and BCD frames.
int64_t PlaybackTime(const TBytes& b, size_t p) {
  if (!b.Fits(p, 4)) return 0;
  const uint32_t f = b.U8(p + 3);
  const int32_t fps = (f >> 6) == 1 ? 25 : 30;
  const int64_t seconds = Bcd(b.U8(p)) * 3600LL + Bcd(b.U8(p + 1)) * 60LL + Bcd(b.U8(p + 2));
  return seconds * 10000000 + static_cast<int64_t>(Bcd(f & 0x3F)) * 10000000 / fps;
}

// The first bytes of an information file the listing found (none for no
// name); one that cannot be opened or read raises the platform's exception
// with the file and the system's reason: its tables are not empty.
std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::vector<uint8_t> data;
  if (p.empty()) return data;
  const int fd = plat::sys::OpenOrRaise(p.string(), O_RDONLY);
  data.resize(kMaxIfo);
  const int64_t n = plat::sys::ReadFull(fd, data.data(), static_cast<int64_t>(data.size()));
  const int err = errno;
  plat::sys::Close(fd);
  if (n < 0) throw plat::EReadError(plat::sys::FileErrorText("Cannot read file \"%s\". %s", p.string(), err));
  data.resize(static_cast<size_t>(n));
  return data;
}

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The entry of Folder whose name is Name in any case; empty when none.
std::filesystem::path FindCaseless(const std::filesystem::path& Folder, const std::string& Name) {
  for (const std::string& name : plat::ListFolderNames(Folder.string(), "*", plat::faAnyFile))
    if (Upper(name) == Name) return Folder / name;
  return {};
}

// The VIDEO_TS folder of a disc: the folder itself, or one inside it.
std::filesystem::path VideoFolder(const std::filesystem::path& p) {
  if (!FindCaseless(p, "VIDEO_TS.IFO").empty()) return p;
  const auto sub = FindCaseless(p, "VIDEO_TS");
  if (!sub.empty() && !FindCaseless(sub, "VIDEO_TS.IFO").empty()) return sub;
  return {};
}

// The mount points of discs (iso9660 and udf file systems).
std::vector<std::string> DiscMounts() {
  std::vector<std::string> list;
  std::string text;
  plat::ReadSmallFile("/proc/mounts", text, int64_t{16} << 20);
  std::istringstream in(text);
  std::string dev, dir, type, rest;
  while (in >> dev >> dir >> type && std::getline(in, rest))
    if (type == "iso9660" || type == "udf") list.push_back(dir);
  return list;
}

}  // namespace

std::unique_ptr<TIEDvdInfo> TIEDvdInfo::Open(const std::string& Path) {
  std::filesystem::path folder;
  if (Upper(Path) == "DEFAULT") {
    for (const std::string& m : DiscMounts())
      if (!(folder = VideoFolder(m)).empty()) break;
  } else {
    folder = VideoFolder(Path);
  }
  if (folder.empty()) return nullptr;
  auto info = std::make_unique<TIEDvdInfo>();
  const std::vector<uint8_t> vmg = ReadFile(FindCaseless(folder, "VIDEO_TS.IFO"));
  if (!info->ParseManager(vmg.data(), vmg.size())) return nullptr;
  info->fFolder = folder.string();
  std::vector<int32_t> sets;
  for (const TTitle& t : info->fTitles)
    if (std::find(sets.begin(), sets.end(), t.TitleSet) == sets.end()) sets.push_back(t.TitleSet);
  for (int32_t vts : sets) {
    char name[16];
    std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", vts);
    const auto p = FindCaseless(folder, name);
    if (p.empty()) continue;
    const std::vector<uint8_t> data = ReadFile(p);
    info->ParseTitleSet(vts, data.data(), data.size());
  }
  return info;
}

bool TIEDvdInfo::ParseManager(const uint8_t* Data, size_t Size) {
  const TBytes b{Data, Data ? Size : 0};
  if (!b.Fits(0, 0x100) || std::string(reinterpret_cast<const char*>(Data), 12) != "DVDVIDEO-VMG") return false;
  fVolumes = static_cast<int32_t>(b.U16(0x26));
  fVolume = static_cast<int32_t>(b.U16(0x28));
  fSide = static_cast<int32_t>(b.U8(0x2A));
  // FNV-1a over the manager's bytes.
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < Size; ++i) h = (h ^ Data[i]) * 1099511628211ULL;
  fDiscID = h;
  const size_t firstPlay = b.U32(0x84);
  fFirstPlay = firstPlay >= 0x100 && b.Fits(firstPlay, 0xEC);
  fTitles.clear();
  const size_t srpt = static_cast<size_t>(b.U32(0xC4)) * kSector;
  if (srpt == 0 || !b.Fits(srpt, 8)) return true;
  const int32_t count = std::min<int32_t>(static_cast<int32_t>(b.U16(srpt)), kMaxTitles);
  for (int32_t i = 0; i < count; ++i) {
    const size_t e = srpt + 8 + static_cast<size_t>(i) * 12;
    if (!b.Fits(e, 12)) break;
    TTitle t;
    t.Angles = std::clamp(static_cast<int32_t>(b.U8(e + 1)), 1, kMaxAngles);
    t.Chapters = static_cast<int32_t>(b.U16(e + 2));
    t.TitleSet = static_cast<int32_t>(b.U8(e + 6));
    t.TitleInSet = static_cast<int32_t>(b.U8(e + 7));
    fTitles.push_back(t);
  }
  return true;
}

void TIEDvdInfo::ParseTitleSet(int32_t Vts, const uint8_t* Data, size_t Size) {
  const TBytes b{Data, Data ? Size : 0};
  if (!b.Fits(0, 0x100) || std::string(reinterpret_cast<const char*>(Data), 12) != "DVDVIDEO-VTS") return;
  const size_t ptt = static_cast<size_t>(b.U32(0xC8)) * kSector;
  const size_t pgci = static_cast<size_t>(b.U32(0xCC)) * kSector;
  if (ptt == 0 || pgci == 0 || !b.Fits(ptt, 8) || !b.Fits(pgci, 8)) return;
  const uint32_t pttTitles = b.U16(ptt);
  const uint32_t pgcs = b.U16(pgci);
  // Per program chain, read once: where each program starts and the
  // chain's length.
  struct TChain {
    bool ok = false;
    std::vector<int64_t> programStarts;
    int64_t length = 0;
    std::vector<TCell> cells;
  };
  std::map<uint32_t, TChain> chains;
  auto chain = [&](uint32_t pgcn) -> const TChain& {
    auto [it, added] = chains.try_emplace(pgcn);
    TChain& c = it->second;
    if (!added) return c;
    const size_t pgc = pgci + b.U32(pgci + 8 + static_cast<size_t>(pgcn - 1) * 8 + 4);
    if (!b.Fits(pgc, 0xEC)) return c;
    const uint32_t programs = b.U8(pgc + 2), cells = b.U8(pgc + 3);
    const size_t map = pgc + b.U16(pgc + 0xE6);
    const size_t cellTable = pgc + b.U16(pgc + 0xE8);
    if (!b.Fits(map, programs) || !b.Fits(cellTable, cells * 24u)) return c;
    std::vector<int64_t> cellStart(cells + 1u, 0);
    for (uint32_t k = 1; k <= cells; ++k) {
      const size_t cell = cellTable + (k - 1) * 24;
      // The category: the cell's place in a block (top two bits) and the
      // block's type (the next two, 1 for angles).
      const uint32_t category = b.U8(cell);
      const uint8_t angleBlock = ((category >> 4) & 3) == 1 ? static_cast<uint8_t>((category >> 6) & 3) : 0;
      // The angles of a block play at the same time: the block lasts as long
      // as its first cell.
      cellStart[k] = cellStart[k - 1] + (angleBlock >= 2 ? 0 : PlaybackTime(b, cell + 4));
      c.cells.push_back({b.U32(cell + 8), b.U32(cell + 0x14), angleBlock});
    }
    for (uint32_t p = 0; p < programs; ++p) {
      const uint32_t entryCell = b.U8(map + p);
      if (entryCell < 1 || entryCell > cells) return c;
      c.programStarts.push_back(cellStart[entryCell - 1]);
    }
    c.length = PlaybackTime(b, pgc + 4);
    c.ok = true;
    return c;
  };
  for (TTitle& t : fTitles) {
    if (t.TitleSet != Vts || t.TitleInSet < 1 || static_cast<uint32_t>(t.TitleInSet) > pttTitles) continue;
    const size_t list = ptt + b.U32(ptt + 8 + static_cast<size_t>(t.TitleInSet - 1) * 4);
    t.ChapterStarts.clear();
    t.Length = 0;
    t.Cells.clear();
    for (int32_t c = 0; c < std::min(t.Chapters, kMaxChapters); ++c) {
      const size_t entry = list + static_cast<size_t>(c) * 4;
      if (!b.Fits(entry, 4)) break;
      const uint32_t pgcn = b.U16(entry), pgn = b.U16(entry + 2);
      if (pgcn < 1 || pgcn > pgcs || pgn < 1) break;
      const TChain& ch = chain(pgcn);
      if (!ch.ok || pgn > ch.programStarts.size()) break;
      t.ChapterStarts.push_back(ch.programStarts[pgn - 1]);
      t.Length = ch.length;
      // The title plays the program chain of its first chapter.
      if (c == 0) t.Cells = ch.cells;
    }
  }
}

int32_t TIEDvdInfo::NumberOfChapters(int32_t Title) const {
  return Title >= 1 && Title <= NumberOfTitles() ? fTitles[static_cast<size_t>(Title - 1)].Chapters : 0;
}

int64_t TIEDvdInfo::ChapterStart(int32_t Title, int32_t Chapter) const {
  if (Title < 1 || Title > NumberOfTitles()) return -1;
  const TTitle& t = fTitles[static_cast<size_t>(Title - 1)];
  if (Chapter < 1 || static_cast<size_t>(Chapter) > t.ChapterStarts.size()) return -1;
  return t.ChapterStarts[static_cast<size_t>(Chapter - 1)];
}

int32_t TIEDvdInfo::ChapterAt(int32_t Title, int64_t Time) const {
  if (Title < 1 || Title > NumberOfTitles()) return 1;
  const auto& s = fTitles[static_cast<size_t>(Title - 1)].ChapterStarts;
  int32_t c = 1;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] <= Time) c = static_cast<int32_t>(i) + 1;
  return c;
}

int64_t TIEDvdInfo::TitleLength(int32_t Title) const {
  return Title >= 1 && Title <= NumberOfTitles() ? fTitles[static_cast<size_t>(Title - 1)].Length : 0;
}

int32_t TIEDvdInfo::NumberOfAngles(int32_t Title) const {
  return Title >= 1 && Title <= NumberOfTitles() ? fTitles[static_cast<size_t>(Title - 1)].Angles : 1;
}

std::vector<std::pair<int64_t, int64_t>> TIEDvdInfo::TitleSectors(int32_t Title, int32_t Angle) const {
  std::vector<std::pair<int64_t, int64_t>> list;
  if (Title < 1 || Title > NumberOfTitles()) return list;
  const std::vector<TCell>& cells = fTitles[static_cast<size_t>(Title - 1)].Cells;
  for (size_t i = 0; i < cells.size(); ++i) {
    const TCell* played = &cells[i];
    if (cells[i].AngleBlock >= 2) continue;  // a cell of a block whose first is missing
    if (cells[i].AngleBlock == 1) {
      // The block: its first cell, then cells inside it up to its last.
      size_t end = i + 1;
      while (end < cells.size() && cells[end].AngleBlock >= 2) {
        ++end;
        if (cells[end - 1].AngleBlock == 3) break;
      }
      if (Angle >= 1 && static_cast<size_t>(Angle) <= end - i) played = &cells[i + static_cast<size_t>(Angle) - 1];
      i = end - 1;
    }
    if (played->Last < played->First) continue;
    if (!list.empty() && list.back().second + 1 == played->First)
      list.back().second = played->Last;  // runs on
    else
      list.emplace_back(played->First, played->Last);
  }
  return list;
}

std::vector<std::string> TIEDvdInfo::VideoFiles(int32_t Vts, bool Menu) const {
  std::vector<std::string> files;
  if (fFolder.empty() || Vts < 0 || Vts > 99) return files;
  char name[16];
  if (Menu) {
    if (Vts == 0)
      std::snprintf(name, sizeof name, "VIDEO_TS.VOB");
    else
      std::snprintf(name, sizeof name, "VTS_%02d_0.VOB", Vts);
    const auto p = FindCaseless(fFolder, name);
    if (!p.empty()) files.push_back(p.string());
    return files;
  }
  for (int part = 1; part <= 9; ++part) {
    std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", Vts, part);
    const auto p = FindCaseless(fFolder, name);
    if (p.empty()) break;
    files.push_back(p.string());
  }
  return files;
}

std::vector<TIEDvdPart> TIEDvdInfo::SectorsToParts(const std::vector<std::string>& Files,
                                                   const std::vector<std::pair<int64_t, int64_t>>& Sectors) {
  // Where each file starts in the run of files, in bytes.
  std::vector<int64_t> starts{0};
  for (const std::string& f : Files) {
    // A file gone is no part; a size the system cannot tell raises.
    const int64_t size = plat::QueryFileSize(f);
    if (size < 0 || size > INT64_MAX - starts.back()) return {};
    starts.push_back(starts.back() + size);
  }
  std::vector<TIEDvdPart> parts;
  for (const auto& [first, last] : Sectors) {
    if (first < 0 || last < first || last >= INT64_MAX / static_cast<int64_t>(kSector)) return {};
    int64_t from = first * static_cast<int64_t>(kSector);
    const int64_t to = (last + 1) * static_cast<int64_t>(kSector);
    if (to > starts.back()) return {};
    for (size_t i = 0; i < Files.size() && from < to; ++i) {
      if (from >= starts[i + 1]) continue;
      const int64_t end = std::min(to, starts[i + 1]);
      TIEDvdPart p{Files[i], from - starts[i], end - starts[i]};
      if (!parts.empty() && parts.back().Path == p.Path && parts.back().End == p.Start)
        parts.back().End = p.End;
      else
        parts.push_back(std::move(p));
      from = end;
    }
  }
  return parts;
}

std::vector<TIEDvdPart> TIEDvdInfo::TitleParts(int32_t Title, int32_t Angle) const {
  if (Title < 1 || Title > NumberOfTitles()) return {};
  const TTitle& t = fTitles[static_cast<size_t>(Title - 1)];
  return SectorsToParts(VideoFiles(t.TitleSet, false), TitleSectors(Title, Angle));
}

}  // namespace ie
