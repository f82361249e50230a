// A DVD's navigator: runs the disc's own navigation program (first play,
// menus, buttons and their commands, jumps between titles) through libdvdnav,
// which is loaded when first used. It does not deliver the pictures: it
// tells where the program stands (a menu's cell as a range of sectors of its
// video file, or a title and chapter), and the media graph plays that. No
// libdvdnav type leaves this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/capture.h"

namespace plat {

enum class TDvdDomain : uint8_t { None, ManagerMenu, TitleSetMenu, Title, Stopped };

// Where the program stands after TDvdNavigator::Advance.
struct TDvdPlace {
  TDvdDomain Domain = TDvdDomain::None;
  // The title set of a menu or a title (0: the video manager's menus).
  int32_t TitleSet = 0;
  // In a title: its number on the disc, the chapter (from 1), and the
  // angle the program chose (from 1) of the title's Angles.
  int32_t Title = 0, Chapter = 0;
  int32_t Angle = 1, Angles = 1;
  // In a menu: the sectors [first, last] of its cell in the menu's video
  // file (VIDEO_TS.VOB, or VTS_nn_0.VOB of TitleSet).
  std::vector<std::pair<int64_t, int64_t>> Sectors;
};

// A menu button's area, in the video's own pixels (right and bottom
// included).
struct TDvdButton {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A button's highlight: its area and, for each of the sub-picture's four
// pixel codes (0 background, 1 pattern, 2 and 3 emphasis), an entry of the
// program chain's colour table (0-15) and a contrast (0 clear to 15 solid).
struct TDvdHighlight {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // right and bottom included
  uint8_t Colour[4] = {}, Contrast[4] = {};
};

// A menu's sub-picture: the units of one sub-picture stream gathered from the
// menu's 2048-byte blocks (packs of its program stream), decoded by FFmpeg
// and drawn with the program chain's colour table, one button in its
// highlight colours, as a DVD player lays it over the menu's picture. The
// blocks are untrusted: packets that do not fit their block are skipped.
class TDvdSubpicture {
 public:
  // Starts again, gathering physical stream Stream (0-31).
  void Reset(int32_t Stream);
  // Takes one block; the last whole unit of the stream is kept.
  void AddBlock(const uint8_t* Block, size_t Size);
  // Decodes the unit kept; false when there is none or it does not decode
  // (or FFmpeg is missing).
  bool Decode();
  bool Decoded() const { return fWidth > 0; }
  // The picture decoded, in the colours of Palette (16 entries 0x00YYCrCb,
  // as the program chain holds them), with the pixels inside Highlight's
  // area (when given) in its colours. Empty when nothing was decoded.
  TMediaOverlay Draw(const uint32_t (&Palette)[16], const TDvdHighlight* Highlight) const;

 private:
  int32_t fStream = 0;
  std::vector<uint8_t> fPending, fUnit;  // a unit being gathered, the last whole one
  // The decoded picture: a code (0-3) per pixel, and each code's own colour
  // entry and contrast.
  int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fCodes;
  uint8_t fColour[4] = {}, fContrast[4] = {};
};

// A colour table entry 0x00YYCrCb (the video range of ITU-R BT.601) as
// 0x00RRGGBB.
uint32_t DvdYCrCbToRgb(uint32_t Entry);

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
  // Advance on a thread of its own (reading a menu's cell can take seconds
  // on an optical drive); Done gets the place on that thread. While Busy()
  // no other member may be called; the destructor waits for the thread.
  void AdvanceAsync(std::function<void(const TDvdPlace&)> Done);
  bool Busy() const;
  // The title playing has ended: the program goes on with its program
  // chain's post command (a menu, another title, the end). False outside
  // titles or when the disc refuses; Advance then follows it.
  bool EndTitle();

  // The buttons of the menu shown (empty outside menus), and the
  // highlighted one (from 1; 0 none).
  std::vector<TDvdButton> Buttons() const;
  int32_t CurrentButton() const;
  // Highlights the button at (X, Y) in the video's pixels; false when none
  // is there.
  bool SelectAt(int32_t X, int32_t Y);
  // Runs the highlighted button's command; Advance then follows it.
  bool Activate();
  // The highlighted button's area and selection colours; false outside
  // menus or without a highlighted button.
  bool Highlight(TDvdHighlight& H) const;
  // The menu shown's sub-picture with the highlighted button in its
  // selection colours, to lay over the menu's picture; empty outside menus
  // or when the menu has none.
  TMediaOverlay MenuOverlay() const;

  // The angle playing (from 1) and the title's angles; 1 and 1 outside
  // titles.
  void AngleInfo(int32_t& Current, int32_t& Count) const;
  // Plays another angle of the title (from 1); false outside titles or
  // for an angle the title does not have.
  bool SetAngle(int32_t Angle);

  struct Impl;

 private:
  TDvdNavigator() = default;
  std::unique_ptr<Impl> fImpl;
};

// Hook is run on the navigator's thread before each AdvanceAsync reads the
// disc (tests hold the navigator busy with it); an empty one removes it.
void SetDvdNavigatorAdvanceHookForTest(std::function<void()> Hook);

// Whether libdvdnav can be loaded (Why says why not).
bool DvdNavigatorAvailable(std::string& Why);
// Loads libdvdnav under other names from now on (tests: a name that does not
// exist takes it away); an empty list restores the system's.
void SetDvdNavLibraryNamesForTest(std::vector<std::string> Names);

}  // namespace plat
