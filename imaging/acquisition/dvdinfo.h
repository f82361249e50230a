// What a DVD-Video disc says about itself: the video manager's volume and
// title tables (VIDEO_TS.IFO) and, per title set (VTS_nn_0.IFO), where each
// chapter of a title starts. The files are untrusted bytes: every offset and
// count is checked against the data, and a table that does not fit is
// ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ie {

class TIEDvdInfo {
 public:
  // The disc at Path: "default" (any case) the first mounted disc holding a
  // VIDEO_TS folder; otherwise that folder, or a folder holding it. nullptr
  // when no video manager can be read there.
  static std::unique_ptr<TIEDvdInfo> Open(const std::string& Path);

  // Reads the video manager from its bytes; false when they are not one.
  bool ParseManager(const uint8_t* Data, size_t Size);
  // Reads the chapter starts of the titles of title set Vts from its bytes.
  void ParseTitleSet(int32_t Vts, const uint8_t* Data, size_t Size);

  int32_t NumberOfVolumes() const { return fVolumes; }
  int32_t Volume() const { return fVolume; }
  int32_t Side() const { return fSide; }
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
  // The video files of a title's title set, in playing order.
  std::vector<std::string> TitleFiles(int32_t Title) const;
  const std::string& Folder() const { return fFolder; }

  struct TTitle {
    int32_t Chapters = 0;
    int32_t TitleSet = 0;
    int32_t TitleInSet = 0;
    std::vector<int64_t> ChapterStarts;  // 100 ns
    int64_t Length = 0;
  };

 private:
  std::string fFolder;
  int32_t fVolumes = 0, fVolume = 0, fSide = 0;
  uint64_t fDiscID = 0;
  std::vector<TTitle> fTitles;
};

}  // namespace ie
