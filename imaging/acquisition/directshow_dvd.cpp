// TIEDirectShow: DVD playback. A DVD graph plays a title's own cells (read
// by FFmpeg), those of the angle the disc's program chose, and answers from
// the disc's own tables. Menus and buttons run the disc's navigation program
// through the navigator (libdvdnav, opened on first use); the graph then
// plays the menu's cell, with its sub-picture and the highlighted button
// laid over it, or the title a button's command jumped to. The navigator
// reads the disc (a menu's cell to its still picture) on a thread of its
// own, and what it found plays on the GUI thread; the calls made while it
// reads (menus, buttons, titles played, a title's end) wait for it and then
// run in the order they were made. A title that ends goes on with its
// program chain's post command. Backward play is not available.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/dvdinfo.h"
#include "platform/core/threads.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

bool TIEDirectShow::DVDStartTitle(int32_t Title, int64_t Start, int32_t Angle) {
  if (!fDvdGraph || !fDvd || Title < 1 || Title > fDvd->NumberOfTitles() || Start < 0) return false;
  Angle = std::clamp(Angle, 1, fDvd->NumberOfAngles(Title));
  if (Title != fDvdTitle || Angle != fDvdAngle || !fGraph || !fGraph->IsOpen()) {
    fGraph.reset();
    fDvdTitle = Title;
    fDvdAngle = Angle;
    if (!BuildGraph(true, Title)) return false;
  }
  const TIETimeFormat saved = TimeFormat();
  SetTimeFormat(tfTime);
  SetPosition(Start);
  SetTimeFormat(saved);
  Run();
  return true;
}

// A call made while the navigator reads the disc (or while calls made
// before it still wait) waits until what the navigator found plays; true
// when it was put to wait.
bool TIEDirectShow::DVDWaits(std::function<void()> Call) {
  if (!fDvdGraph || !fDvdNav) return false;
  if (!fDvdNav->Busy() && (fDvdWaiting.empty() || fDvdRunning)) return false;
  fDvdWaiting.push_back(std::move(Call));
  return true;
}

// The calls that waited, in order, until one of them has the navigator
// read again (the rest wait for that).
void TIEDirectShow::DVDRunWaiting() {
  while (!fDvdWaiting.empty() && fDvdNav && !fDvdNav->Busy()) {
    std::function<void()> call = std::move(fDvdWaiting.front());
    fDvdWaiting.pop_front();
    fDvdRunning = true;
    call();
    fDvdRunning = false;
  }
}

TDvdNavigator* TIEDirectShow::DVDNavigator() {
  if (!fDvdGraph || !fDvd) return nullptr;
  if (fDvdNav && fDvdNav->Busy()) return nullptr;
  if (!fDvdNav && !fDvdNavTried && fDvd->HasFirstPlay()) {
    fDvdNavTried = true;
    std::string why;
    fDvdNav = TDvdNavigator::Open(fDvd->Folder(), why);
    // The program starts at the disc's first play: it follows the title
    // playing now, so that menu calls start from there.
    if (fDvdNav && fDvdTitle > 0) {
      int64_t now = 0;
      if (fGraph && fGraph->IsOpen())
        fGraph->ConvertTimeFormat(fGraph->Position(), fGraph->TimeFormat(), TMediaTimeFormat::Time, now);
      fDvdNav->PlayChapter(fDvdTitle, fDvd->ChapterAt(fDvdTitle, now));
    }
  }
  return fDvdNav.get();
}

// Runs the navigator to what it shows next (on its thread) and plays that
// on the GUI thread, unless the disc was closed or opened again meanwhile.
void TIEDirectShow::DVDFollowNavigator() {
  if (!fDvdNav || !fDvd || fDvdNav->Busy()) return;
  const int64_t id = NotifierId();
  const uint64_t session = fDvdSession;
  fDvdNav->AdvanceAsync([id, session](const TDvdPlace& place) {
    QueueToGuiThread([id, session, place] {
      auto* ds = dynamic_cast<TIEDirectShow*>(TIEVideoNotifier::Find(id));
      if (!ds || ds->fDvdSession != session) return;
      ds->DVDPlayPlace(place);
      ds->DVDRunWaiting();
    });
  });
}

// Plays what the navigator shows: a menu's cell (ending on its last picture,
// the menu's still, under its sub-picture), or a title from the chapter, at
// the angle, the program chose. A place that cannot be played is reported
// as the graph's failure.
void TIEDirectShow::DVDPlayPlace(const TDvdPlace& place) {
  if (!fDvd || !fDvdGraph) return;
  if (place.Domain == TDvdDomain::Title) {
    const int64_t start = fDvd->ChapterStart(place.Title, place.Chapter);
    if (!DVDStartTitle(place.Title, start >= 0 ? start : 0, place.Angle)) PostEvent(kMediaEventErrorAbort);
    return;
  }
  // Nothing found (the disc could not be read) fails as well; a program
  // that stopped plays nothing.
  if (place.Domain == TDvdDomain::None) PostEvent(kMediaEventErrorAbort);
  if (place.Domain != TDvdDomain::ManagerMenu && place.Domain != TDvdDomain::TitleSetMenu) return;
  std::vector<TIEDvdPart> menu = TIEDvdInfo::SectorsToParts(fDvd->VideoFiles(place.TitleSet, true), place.Sectors);
  if (menu.empty()) {
    PostEvent(kMediaEventErrorAbort);
    return;
  }
  fDvdMenu = std::move(menu);
  fGraph.reset();
  fDvdTitle = 0;
  if (!BuildGraph(true, 0)) {
    PostEvent(kMediaEventErrorAbort);
    return;
  }
  DVDDrawMenuOverlay();
  Run();
}

// The title's graph reached its end: the program goes on with the title's
// post command (without a navigator the title stays on its last picture).
void TIEDirectShow::DVDTitleEnded(int32_t Title) {
  if (DVDWaits([this, Title] { DVDTitleEnded(Title); })) return;
  if (!fDvdGraph || Title < 1 || Title != fDvdTitle || !fGraph || !fGraph->EndOfStream()) return;
  TDvdNavigator* nav = DVDNavigator();
  if (nav && nav->EndTitle()) DVDFollowNavigator();
}

// Lays the menu's sub-picture, with the highlighted button in its colours,
// over the menu's picture, and has the renderer draw it again.
void TIEDirectShow::DVDDrawMenuOverlay() {
  if (!fGraph || !fDvdNav || fDvdNav->Busy() || fDvdTitle != 0) return;
  fGraph->SetOverlay(fDvdNav->MenuOverlay());
  if (fRenderWindow != 0) InvalidateRect(fRenderWindow, nullptr, false);
}

void TIEDirectShow::DVDShowMenu(TIEDVDMenu Menu) {
  if (DVDWaits([this, Menu] { DVDShowMenu(Menu); })) return;
  TDvdNavigator* nav = DVDNavigator();
  if (nav && nav->MenuCall(static_cast<int32_t>(Menu) + 2)) DVDFollowNavigator();
}

// (x, y) in the video's own pixels, where the disc places its buttons.
void TIEDirectShow::DVDSelectAt(int32_t x, int32_t y) {
  if (DVDWaits([this, x, y] { DVDSelectAt(x, y); })) return;
  TDvdNavigator* nav = DVDNavigator();
  if (nav && nav->SelectAt(x, y)) DVDDrawMenuOverlay();
}

void TIEDirectShow::DVDActivateButton() {
  if (DVDWaits([this] { DVDActivateButton(); })) return;
  TDvdNavigator* nav = DVDNavigator();
  if (nav && nav->Activate()) DVDFollowNavigator();
}

// The navigator, when open, follows a title played from the tables; the
// angle its program holds plays (without it, the last one it chose).
int32_t TIEDirectShow::DVDNavigatorPlays(int32_t Title, int32_t Chapter) {
  int32_t angle = fDvdAngle, angles = 1;
  if (fDvdNav && !fDvdNav->Busy() && fDvdNav->PlayChapter(Title, Chapter)) fDvdNav->AngleInfo(angle, angles);
  return angle;
}

void TIEDirectShow::DVDPlayAt(int32_t Title, int32_t Chapter) {
  if (DVDWaits([this, Title, Chapter] { DVDPlayAt(Title, Chapter); })) return;
  if (!fDvdGraph || !fDvd || Title < 1 || Title > fDvd->NumberOfTitles()) return;
  const int64_t start = fDvd->ChapterStart(Title, Chapter);
  if (start < 0) return;
  DVDStartTitle(Title, start, DVDNavigatorPlays(Title, Chapter));
}

void TIEDirectShow::DVDPlayAt(int32_t Title, int32_t Hours, int32_t Minutes, int32_t Seconds, int32_t Frames) {
  if (DVDWaits([=, this] { DVDPlayAt(Title, Hours, Minutes, Seconds, Frames); })) return;
  if (!fDvdGraph || !fDvd || Title < 1 || Title > fDvd->NumberOfTitles()) return;
  const int64_t frame = fGraph && fGraph->IsOpen() ? fGraph->AverageTimePerFrame() : 400000;
  // The time code holds each part in a byte.
  const auto part = [](int32_t v) { return static_cast<int64_t>(static_cast<uint8_t>(v)); };
  const int64_t t = ((part(Hours) * 60 + part(Minutes)) * 60 + part(Seconds)) * 10000000 + part(Frames) * frame;
  DVDStartTitle(Title, t, DVDNavigatorPlays(Title, fDvd->ChapterAt(Title, t)));
}

void TIEDirectShow::DVDPlayAdvanced(bool PlayForward, double Speed) {
  if (!fDvdGraph || !fGraph || !PlayForward) return;
  SetRate(Speed);
  Run();
}

std::string TIEDirectShow::DVDTimeCode(int64_t t) const {
  if (t < 0) t = 0;
  const int64_t frame = fGraph && fGraph->IsOpen() && fGraph->AverageTimePerFrame() > 0
                            ? fGraph->AverageTimePerFrame()
                            : 400000;
  const int64_t seconds = t / 10000000;
  const int64_t frames = (t % 10000000) / frame;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                static_cast<long long>(frames));
  return text;
}

std::string TIEDirectShow::DVDGetProperty(const std::string& Prop, const std::string& SubProp) {
  if (!fDvdGraph || !fDvd) return {};
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string p = upper(Prop), sub = upper(SubProp);
  // The title's playing time (the graph counts from its first file).
  int64_t now = 0;
  if (fGraph && fGraph->IsOpen()) {
    int64_t r = 0;
    if (fGraph->ConvertTimeFormat(fGraph->Position(), fGraph->TimeFormat(), TMediaTimeFormat::Time, r)) now = r;
  }
  if (p == "NUMOFVOLUMES") return std::to_string(fDvd->NumberOfVolumes());
  if (p == "VOLUME") return std::to_string(fDvd->Volume());
  if (p == "SIDE") return std::to_string(fDvd->Side());
  if (p == "NUMOFTITLES") return std::to_string(fDvd->NumberOfTitles());
  if (p == "DISCID") {
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(fDvd->DiscID()));
    return text;
  }
  if (p == "NUMOFCHAPTERS" && !sub.empty()) {
    int32_t title = 1;
    try {
      size_t used = 0;
      title = std::stoi(sub, &used);
      if (used != sub.size()) title = 1;
    } catch (...) {
      title = 1;
    }
    return std::to_string(fDvd->NumberOfChapters(title));
  }
  if (p == "TITLE") return std::to_string(fDvdTitle);
  if (p == "CHAPTER") return std::to_string(fDvd->ChapterAt(fDvdTitle, now));
  if (p == "TIME") return DVDTimeCode(now);
  if (p == "TOTALTITLETIME") {
    int64_t length = fDvd->TitleLength(fDvdTitle);
    if (length <= 0 && fGraph && fGraph->IsOpen()) {
      int64_t r = 0;
      if (fGraph->ConvertTimeFormat(fGraph->Duration(), fGraph->TimeFormat(), TMediaTimeFormat::Time, r)) length = r;
    }
    return DVDTimeCode(length);
  }
  return "Invalid Property";
}

}  // namespace ie
