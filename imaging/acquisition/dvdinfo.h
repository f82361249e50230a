// What a DVD-Video disc says about itself: the video manager's volume and
// title tables (VIDEO_TS.IFO) and, per title set (VTS_nn_0.IFO), where each
// chapter of a title starts and which cells (sector ranges of the title
// set's video files) it plays. The files are untrusted bytes: every offset and
// count is checked against the data, and a table that does not fit is
// ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ie {

// A stretch of one video file: bytes [Start, End) of Path.
struct TIEDvdPart {
  std::string Path;
  int64_t Start = 0, End = 0;
};

class TIEDvdInfo {
 public:
  // The disc at Path: "default" (any case) the first mounted disc holding a
  // VIDEO_TS folder; otherwise that folder, or a folder holding it. nullptr
  // when there is no video manager there; an information file there that
  // cannot be opened or read raises the platform's exception naming it and
  // the system's reason.
  static std::unique_ptr<TIEDvdInfo> Open(const std::string& Path);

  // Reads the video manager from its bytes; false when they are not one.
  bool ParseManager(const uint8_t* Data, size_t Size);
  // Reads the chapter starts of the titles of title set Vts from its bytes.
  void ParseTitleSet(int32_t Vts, const uint8_t* Data, size_t Size);

  int32_t NumberOfVolumes() const { return fVolumes; }
  int32_t Volume() const { return fVolume; }
  int32_t Side() const { return fSide; }
  // The manager has a first-play program chain: the navigator (libdvdnav,
  // which trusts the disc's tables) is run only on such a disc.
  bool HasFirstPlay() const { return fFirstPlay; }
  int32_t NumberOfTitles() const { return static_cast<int32_t>(fTitles.size()); }
  // 0 for a title outside the disc.
  int32_t NumberOfChapters(int32_t Title) const;
  // A 64-bit identifier of the disc (a hash of its video manager).
  uint64_t DiscID() const { return fDiscID; }
  // Where chapter Chapter (from 1) of a title starts, in 100-ns units from
  // the title's start; -1 when unknown.
  int64_t ChapterStart(int32_t Title, int32_t Chapter) const;
  // The chapter playing at Time (100 ns from the title's start); 1 when the
  // starts are unknown.
  int32_t ChapterAt(int32_t Title, int64_t Time) const;
  // The title's length from the disc (100 ns); 0 when unknown.
  int64_t TitleLength(int32_t Title) const;
  // The title's angles (1 to 9; 1 when unknown).
  int32_t NumberOfAngles(int32_t Title) const;
  // The cells of a title's program chain that angle Angle (from 1) plays, in
  // playing order, as ranges of 2048-byte sectors [first, last] of its title
  // set's video files (the files VTS_nn_1.VOB ... taken as one run of
  // sectors); empty when unknown. Of a block of angle cells the angle's own
  // cell plays, the block's first when the block has no such cell.
  std::vector<std::pair<int64_t, int64_t>> TitleSectors(int32_t Title, int32_t Angle = 1) const;
  // What a title plays at an angle: its cells as stretches of the title
  // set's video files (a cell may run on from one file into the next);
  // empty when the cells are unknown or lie outside the files.
  std::vector<TIEDvdPart> TitleParts(int32_t Title, int32_t Angle = 1) const;
  // Sectors [First, Last] of a run of files (each file's sectors following
  // the previous file's) as stretches of those files; empty when the range
  // lies past the files' end. Shared by titles and menus.
  static std::vector<TIEDvdPart> SectorsToParts(const std::vector<std::string>& Files,
                                                const std::vector<std::pair<int64_t, int64_t>>& Sectors);
  // The title set's video files of title set Vts (0 its menus' file
  // VTS_nn_0.VOB, or VIDEO_TS.VOB for the manager's menus with Vts 0 and
  // Menu true).
  std::vector<std::string> VideoFiles(int32_t Vts, bool Menu) const;
  const std::string& Folder() const { return fFolder; }

  // A cell of a program chain: its sectors and where it stands in a block
  // of angle cells.
  struct TCell {
    int64_t First = 0, Last = 0;
    // 0 outside a block; 1 the first cell of an angle block, 2 a cell
    // inside it, 3 its last.
    uint8_t AngleBlock = 0;
  };
  struct TTitle {
    int32_t Chapters = 0;
    int32_t Angles = 1;
    int32_t TitleSet = 0;
    int32_t TitleInSet = 0;
    std::vector<int64_t> ChapterStarts;  // 100 ns
    int64_t Length = 0;
    std::vector<TCell> Cells;  // the program chain's, in its order
  };

 private:
  std::string fFolder;
  int32_t fVolumes = 0, fVolume = 0, fSide = 0;
  uint64_t fDiscID = 0;
  bool fFirstPlay = false;
  std::vector<TTitle> fTitles;
};

}  // namespace ie
