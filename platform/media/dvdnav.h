// A DVD's navigator: runs the disc's own navigation program (first play,
// menus, buttons and their commands, jumps between titles) through libdvdnav,
// which is loaded when first used. It does not deliver the pictures: it
// tells where the program stands (a menu's cell as a range of sectors of its
// video file, or a title and chapter), and the media graph plays that. No
// libdvdnav type leaves this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plat {

enum class TDvdDomain : uint8_t { None, ManagerMenu, TitleSetMenu, Title, Stopped };

// Where the program stands after TDvdNavigator::Advance.
struct TDvdPlace {
  TDvdDomain Domain = TDvdDomain::None;
  // The title set of a menu or a title (0: the video manager's menus).
  int32_t TitleSet = 0;
  // In a title: its number on the disc and the chapter (from 1).
  int32_t Title = 0, Chapter = 0;
  // In a menu: the sectors [first, last] of its cell in the menu's video
  // file (VIDEO_TS.VOB, or VTS_nn_0.VOB of TitleSet).
  std::vector<std::pair<int64_t, int64_t>> Sectors;
};

// A menu button's area, in the video's own pixels (right and bottom
// included).
struct TDvdButton {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TDvdNavigator {
 public:
  // The disc at Path (its root or its VIDEO_TS folder). nullptr, with Error
  // saying why, when libdvdnav is missing or cannot read the disc.
  static std::unique_ptr<TDvdNavigator> Open(const std::string& Path, std::string& Error);
  ~TDvdNavigator();
  TDvdNavigator(const TDvdNavigator&) = delete;
  TDvdNavigator& operator=(const TDvdNavigator&) = delete;

  // Jumps to a menu by its published id (2 title, 3 root, 4 sub-picture,
  // 5 audio, 6 angle, 7 chapter); false when the disc has none there or
  // refuses. Advance then follows it.
  bool MenuCall(int32_t MenuId);
  // Plays a title from a chapter (the program follows; false when refused).
  bool PlayChapter(int32_t Title, int32_t Chapter);
  // Runs the program until it shows something: a menu's cell, read to its
  // still frame or its end, or the start of a title. Bounded: at most
  // 512 MiB of the disc is read for one call.
  TDvdPlace Advance();

  // The buttons of the menu shown (empty outside menus), and the
  // highlighted one (from 1; 0 none).
  std::vector<TDvdButton> Buttons() const;
  int32_t CurrentButton() const;
  // Highlights the button at (X, Y) in the video's pixels; false when none
  // is there.
  bool SelectAt(int32_t X, int32_t Y);
  // Runs the highlighted button's command; Advance then follows it.
  bool Activate();

  struct Impl;

 private:
  TDvdNavigator() = default;
  std::unique_ptr<Impl> fImpl;
};

// Whether libdvdnav can be loaded (Why says why not).
bool DvdNavigatorAvailable(std::string& Why);
// Loads libdvdnav under other names from now on (tests: a name that does not
// exist takes it away); an empty list restores the system's.
void SetDvdNavLibraryNamesForTest(std::vector<std::string> Names);

}  // namespace plat
