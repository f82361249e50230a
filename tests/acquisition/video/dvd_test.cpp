// A disc made by dvdauthor: two titles in one title set (each plays its own
// cells, compared with ffmpeg's decode of the clips they were made of), and
// menus with buttons (made with spumux) run by the navigator: a menu is
// shown with its buttons in the colours spumux was given, a button is chosen
// by its place (and drawn highlighted) and its command plays its title. A
// second disc holds a title with two angles, one chosen by the menu's
// buttons. A third plays the test source, every frame of which is sought,
// and calls the menu when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <utility>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/dvdinfo.h"
#include "platform/media/dvdnav.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/guiloop.h"
#include "tests/support/seekclips.h"
#include "tests/support/testdata.h"

using namespace ie;

namespace {

bool HasDvdTools() {
  static const bool has = testsupport::HasVideoTools() && testsupport::HasTool("command -v dvdauthor") &&
                          testsupport::HasTool("command -v spumux");
  return has;
}

// The disc, made once for the tests of this file: title 1 (red, 2 s,
// chapters at 0 and 1 s) and title 2 (blue, 1 s) in title set 1; the video
// manager's title menu and the title set's root menu (green, a still) with
// two buttons, the left one jumping to title 1 and the right one to title 2.
class DvdDisc : public testsupport::TVideoFixture<> {
 protected:
  DvdDisc() : TVideoFixture("bgr") {}

  static void SetUpTestSuite() {
    if (!HasDvdTools()) return;
    sDir = new testsupport::TempDir;
    const std::filesystem::path d = sDir->Path();
    auto run = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    const std::string dvd = std::string(testsupport::kOneThread) + " -target pal-dvd -s 352x288 -aspect 4:3 -an ";
    run("cd '" + d.string() + "' && ffmpeg -v error -y -f lavfi -i color=c=red:size=352x288:rate=25 -frames:v 50" + dvd +
        "t1.mpg && ffmpeg -v error -y -f lavfi -i color=c=blue:size=352x288:rate=25 -frames:v 25" + dvd +
        "t2.mpg && ffmpeg -v error -y -f lavfi -i color=c=green:size=352x288:rate=25 -frames:v 10" + dvd + "bg.mpg");
    // The buttons as they look (grey), highlighted (yellow) and activated
    // (magenta), and the sub-picture stream that places them.
    for (const auto& [name, colour] : {std::pair{"normal", "rgb(128,128,128)"},
                                       std::pair{"highlight", "rgb(255,255,0)"}, std::pair{"select", "rgb(255,0,255)"}})
      run("cd '" + d.string() + "' && convert -size 352x288 xc:none -fill '" + colour +
          "' -draw 'rectangle 40,100 150,180' -draw 'rectangle 200,100 310,180' PNG32:" + name + ".png");
    WriteText(d / "spu.xml",
              "<subpictures format=\"PAL\"><stream><spu start=\"00:00:00.00\" force=\"yes\" image=\"normal.png\" "
              "highlight=\"highlight.png\" select=\"select.png\">"
              "<button name=\"b1\" x0=\"40\" y0=\"100\" x1=\"150\" y1=\"180\" right=\"b2\"/>"
              "<button name=\"b2\" x0=\"200\" y0=\"100\" x1=\"310\" y1=\"180\" left=\"b1\"/>"
              "</spu></stream></subpictures>");
    run("cd '" + d.string() + "' && spumux -m dvd spu.xml < bg.mpg > menu.mpg 2> spumux.log");
    const std::string buttons =
        "<button name=\"b1\">jump title 1;</button><button name=\"b2\">jump title 2;</button>"
        "<vob file=\"menu.mpg\" pause=\"inf\"/>";
    WriteText(d / "dvd.xml", "<dvdauthor dest=\"disc\"><vmgm><menus><pgc entry=\"title\">" + buttons +
                                 "</pgc></menus></vmgm><titleset><menus><pgc entry=\"root\">" + buttons +
                                 "</pgc></menus><titles>"
                                 "<pgc><vob file=\"t1.mpg\" chapters=\"0,1\"/></pgc>"
                                 "<pgc><vob file=\"t2.mpg\"/></pgc>"
                                 "</titles></titleset></dvdauthor>");
    run("cd '" + d.string() + "' && VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > dvdauthor.log 2>&1");
    // The third disc: title 1 is the test source (its frames told apart,
    // 3 s) and calls the title menu when it ends; title 2 is title 2 above.
    run("cd '" + d.string() + "' && ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 75" + dvd +
        "frames.mpg");
    WriteText(d / "post.xml", "<dvdauthor dest=\"post\"><vmgm><menus><pgc entry=\"title\">" + buttons +
                                  "</pgc></menus></vmgm><titleset><titles>"
                                  "<pgc><vob file=\"frames.mpg\"/><post>call vmgm menu 1;</post></pgc>"
                                  "<pgc><vob file=\"t2.mpg\"/></pgc>"
                                  "</titles></titleset></dvdauthor>");
    run("cd '" + d.string() + "' && VIDEO_FORMAT=PAL dvdauthor -x post.xml > post.log 2>&1");
    MakeAngleDisc();
  }
  // The second disc: title 1 plays red (1 s) at angle 1 or blue (1 s) at
  // angle 2, then green (0.4 s, its second chapter); the title menu's left
  // button chooses angle 1, the right one angle 2, and both play title 1.
  // dvdauthor makes no angle blocks: it writes one clip (a key frame each
  // second) as three cells, and the first two are made an angle block here,
  // as an authoring program writes one (the cells' category bytes, and two
  // angles in the video manager's title table).
  static void MakeAngleDisc() {
    const std::filesystem::path d = sDir->Path();
    auto run = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    run("cd '" + d.string() +
        "' && ffmpeg -v error -y -f lavfi -i color=c=red:s=352x288:r=25:d=1 -f lavfi -i color=c=blue:s=352x288:r=25:d=1"
        " -f lavfi -i color=c=green:s=352x288:r=25:d=0.4 -filter_complex concat=n=3:v=1:a=0 -threads 1 -target pal-dvd"
        " -s 352x288 -aspect 4:3 -an -g 25 -bf 0 angles.mpg");
    WriteText(d / "angles.xml",
              "<dvdauthor dest=\"angles\"><vmgm><menus><pgc entry=\"title\">"
              "<button name=\"b1\">angle=1; jump title 1;</button><button name=\"b2\">angle=2; jump title 1;</button>"
              "<vob file=\"menu.mpg\" pause=\"inf\"/></pgc></menus></vmgm><titleset><titles><pgc>"
              "<vob file=\"angles.mpg\"><cell start=\"0\" end=\"1\" chapter=\"1\"/><cell start=\"1\" end=\"2\"/>"
              "<cell start=\"2\" chapter=\"1\"/></vob></pgc></titles></titleset></dvdauthor>");
    run("cd '" + d.string() + "' && VIDEO_FORMAT=PAL dvdauthor -x angles.xml > angles.log 2>&1");
    const std::filesystem::path v = d / "angles" / "VIDEO_TS";
    // Big-endian fields of a table.
    const auto be = [](const std::vector<uint8_t>& b, size_t p, int n) {
      size_t value = 0;
      for (int i = 0; i < n; ++i) value = value << 8 | b.at(p + static_cast<size_t>(i));
      return value;
    };
    for (const std::string ext : {".IFO", ".BUP"}) {
      // The title set's first program chain, its cell table, the first two
      // cells' categories: the first cell of an angle block (0x50) and its
      // last (0xD0).
      std::vector<uint8_t> vts = testsupport::ReadTestFile((v / ("VTS_01_0" + ext)).string());
      const size_t pgcit = be(vts, 0xCC, 4) * 2048, pgc = pgcit + be(vts, pgcit + 12, 4);
      const size_t cells = pgc + be(vts, pgc + 0xE8, 2);
      ASSERT_EQ(vts.at(pgc + 3), 3);
      vts.at(cells) |= 0x50;
      vts.at(cells + 24) |= 0xD0;
      WriteBytes(v / ("VTS_01_0" + ext), vts);
      // The manager's title table: title 1 has two angles.
      std::vector<uint8_t> vmg = testsupport::ReadTestFile((v / ("VIDEO_TS" + ext)).string());
      vmg.at(be(vmg, 0xC4, 4) * 2048 + 8 + 1) = 2;
      WriteBytes(v / ("VIDEO_TS" + ext), vmg);
    }
  }
  static void TearDownTestSuite() {
    delete sDir;
    sDir = nullptr;
  }
  void SetUp() override {
    TVideoFixture::SetUp();
    if (IsSkipped()) return;
    if (!HasDvdTools()) GTEST_SKIP() << "dvdauthor missing (tools/setup.sh installs it)";
    ASSERT_TRUE(sDir && std::filesystem::exists(Disc() / "VIDEO_TS" / "VTS_01_1.VOB"));
  }

  static void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  static void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static std::filesystem::path Disc() { return sDir->Path() / "disc"; }
  static std::filesystem::path AngleDisc() { return sDir->Path() / "angles"; }
  static std::filesystem::path PostDisc() { return sDir->Path() / "post"; }
  static std::string Source(const char* name) { return (sDir->Path() / name).string(); }

  // The frame shown equals ffmpeg's frame Index of the clip File.
  void ExpectFrame(TIEDirectShow& ds, const std::string& file, int index) {
    TIEBitmap b;
    ds.GetSample(&b);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    testsupport::ExpectFrameRows(b, Reference(file, index), file + " frame " + std::to_string(index));
  }
  // The colour of the frame shown, as 0xRRGGBB of its middle pixel.
  static uint32_t ShownColour(TIEDirectShow& ds) {
    TIEBitmap b;
    ds.GetSample(&b);
    if (b.PixelFormat() != ie24RGB || b.Width() == 0) return 0xFFFFFFFF;
    const TRGB p = b.GetPixels_ie24RGB(b.Width() / 2, b.Height() / 2);
    return static_cast<uint32_t>(p.r) << 16 | static_cast<uint32_t>(p.g) << 8 | p.b;
  }
  // Waits until the graph shows the end of what it plays.
  static void WaitForEnd(TIEDirectShow& ds) {
    plat::test::ProcessUntil([&] { return ds.EndOfStream(); });
  }
  // Waits until the navigator's title plays (the disc is read on the
  // navigator's thread, the title starts on the GUI thread).
  static void WaitForTitle(TIEDirectShow& ds, const char* Title) {
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return ds.DVDGetProperty("TITLE", "") == Title; })) << Title;
  }
  // Waits until the navigator's menu shows its still picture.
  static void WaitForMenu(TIEDirectShow& ds) {
    WaitForTitle(ds, "0");
    WaitForEnd(ds);
  }

  static testsupport::TempDir* sDir;
};
testsupport::TempDir* DvdDisc::sDir = nullptr;

// The menu's buttons, as spumux placed them, and the colours it was given
// for them as they look and highlighted.
constexpr plat::TDvdButton kLeftButton{40, 100, 150, 180}, kRightButton{200, 100, 310, 180};
constexpr uint32_t kNormal = 0x808080, kHighlighted = 0xFFFF00;

// Each pixel of Area in the frame shown is Colour, within the error of the
// colour table's video-range YCrCb; the pixels around it are the menu's
// green picture.
void ExpectArea(TIEBitmap& b, const plat::TDvdButton& Area, uint32_t Colour, const char* What) {
  int wrong = 0;
  for (int32_t y = Area.Top; y <= Area.Bottom; ++y)
    for (int32_t x = Area.Left; x <= Area.Right; ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      const int d[3] = {p.r - static_cast<int>(Colour >> 16 & 0xFF), p.g - static_cast<int>(Colour >> 8 & 0xFF),
                        p.b - static_cast<int>(Colour & 0xFF)};
      if (std::abs(d[0]) > 6 || std::abs(d[1]) > 6 || std::abs(d[2]) > 6) {
        if (wrong++ == 0)
          ADD_FAILURE() << What << ": pixel " << x << "," << y << " is " << int{p.r} << "," << int{p.g} << ","
                        << int{p.b};
      }
    }
  EXPECT_EQ(wrong, 0) << What;
  for (const auto& [x, y] : {std::pair{Area.Left - 3, Area.Top}, std::pair{Area.Right + 3, Area.Bottom},
                             std::pair{Area.Left, Area.Top - 3}, std::pair{Area.Right, Area.Bottom + 3}}) {
    const TRGB p = b.GetPixels_ie24RGB(x, y);
    EXPECT_TRUE(p.g > 90 && p.r < 60 && p.b < 60) << What << ": outside at " << x << "," << y;
  }
}

// Which of red, green and blue a colour is (each decoded with some error).
char Hue(uint32_t c) {
  const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
  if (r > 150 && g < 60 && b < 60) return 'r';
  if (g > 90 && r < 60 && b < 60) return 'g';
  if (b > 150 && r < 60 && g < 60) return 'b';
  if (r > 200 && g > 200 && b < 60) return 'y';
  if (std::abs(r - 128) < 16 && std::abs(g - 128) < 16 && std::abs(b - 128) < 16) return 'n';  // neutral grey
  return '?';
}

}  // namespace

TEST_F(DvdDisc, EachTitleOfATitleSetPlaysItsOwnCells) {
  auto disc = TIEDvdInfo::Open(Disc().string());
  ASSERT_TRUE(disc);
  ASSERT_EQ(disc->NumberOfTitles(), 2);
  EXPECT_TRUE(disc->HasFirstPlay());
  // Both titles in title set 1, each from its own sectors: title 2 starts
  // where title 1 ends.
  const auto one = disc->TitleSectors(1), two = disc->TitleSectors(2);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(one.front().first, 0);
  EXPECT_EQ(two.front().first, one.back().second + 1);
  const auto parts = disc->TitleParts(2);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Start, two.front().first * 2048);

  TIEDirectShow ds;
  ds.SetDVDInputPath(Disc().string());
  ds.Connect();
  ds.Pause();
  ds.SetPosition(0);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  ExpectFrame(ds, Source("t1.mpg"), 0);
  ds.DVDPlayAt(2, 1);
  ds.Pause();
  ds.SetTimeFormat(tfTime);
  ds.SetPosition(0);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "2");
  // Title 2 is its own second of blue, not the title set from its start.
  ExpectFrame(ds, Source("t2.mpg"), 0);
  ds.SetTimeFormat(tfFrame);
  EXPECT_EQ(ds.Duration(), 25);
  EXPECT_EQ(ds.DVDGetProperty("TOTALTITLETIME", ""), "00:00:01:00");
  ds.SetPosition(24);
  ExpectFrame(ds, Source("t2.mpg"), 24);
  // Title 1's second chapter starts 1 s into title 1.
  ds.DVDPlayAt(1, 2);
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), "2");
  ds.SetTimeFormat(tfFrame);
  EXPECT_EQ(ds.Duration(), 50);
  ds.SetPosition(25);
  ExpectFrame(ds, Source("t1.mpg"), 25);
  ds.Disconnect();
}

TEST_F(DvdDisc, TheNavigatorRunsMenusButtonsAndTheirJumps) {
  std::string why;
  auto nav = plat::TDvdNavigator::Open(Disc().string(), why);
  ASSERT_TRUE(nav) << why;
  EXPECT_FALSE(nav->MenuCall(1));  // not a menu id
  ASSERT_TRUE(nav->MenuCall(2));   // the title menu
  const plat::TDvdPlace menu = nav->Advance();
  EXPECT_EQ(menu.Domain, plat::TDvdDomain::ManagerMenu);
  EXPECT_EQ(menu.TitleSet, 0);
  ASSERT_EQ(menu.Sectors.size(), 1u);
  EXPECT_EQ(menu.Sectors[0].first, 0);
  // The menu's cell is the whole of VIDEO_TS.VOB here.
  EXPECT_EQ((menu.Sectors[0].second + 1) * 2048,
            static_cast<int64_t>(std::filesystem::file_size(Disc() / "VIDEO_TS" / "VIDEO_TS.VOB")));
  const std::vector<plat::TDvdButton> buttons = nav->Buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[1].Left, 200);
  EXPECT_EQ(buttons[1].Top, 100);
  EXPECT_EQ(nav->CurrentButton(), 1);
  EXPECT_FALSE(nav->SelectAt(5, 5));  // no button there
  EXPECT_EQ(nav->CurrentButton(), 1);
  // The highlighted button's area, and the menu's sub-picture drawn with it
  // (opaque colours as spumux was given them).
  plat::TDvdHighlight lit;
  ASSERT_TRUE(nav->Highlight(lit));
  EXPECT_EQ(std::tie(lit.Left, lit.Top, lit.Right, lit.Bottom), std::make_tuple(40, 100, 150, 180));
  const auto overlayAt = [](const plat::TMediaOverlay& o, int32_t x, int32_t y) {
    if (x < o.Left || y < o.Top || x >= o.Left + o.Width || y >= o.Top + o.Height) return uint32_t{0};
    const uint8_t* p = o.Bgra.data() + (static_cast<size_t>(y - o.Top) * o.Width + (x - o.Left)) * 4;
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  };
  plat::TMediaOverlay overlay = nav->MenuOverlay();
  ASSERT_FALSE(overlay.Empty());
  EXPECT_EQ(overlayAt(overlay, 95, 140) >> 24, 255u);
  EXPECT_EQ(Hue(overlayAt(overlay, 95, 140) & 0xFFFFFF), 'y');
  EXPECT_EQ(Hue(overlayAt(overlay, 255, 140) & 0xFFFFFF), 'n');
  EXPECT_EQ(overlayAt(overlay, 176, 140) >> 24, 0u);  // between the buttons: clear
  EXPECT_TRUE(nav->SelectAt(250, 140));
  EXPECT_EQ(nav->CurrentButton(), 2);
  ASSERT_TRUE(nav->Highlight(lit));
  EXPECT_EQ(lit.Left, 200);
  overlay = nav->MenuOverlay();
  EXPECT_EQ(Hue(overlayAt(overlay, 95, 140) & 0xFFFFFF), 'n');
  EXPECT_EQ(Hue(overlayAt(overlay, 255, 140) & 0xFFFFFF), 'y');
  ASSERT_TRUE(nav->Activate());
  const plat::TDvdPlace title = nav->Advance();
  EXPECT_EQ(title.Domain, plat::TDvdDomain::Title);
  EXPECT_EQ(title.TitleSet, 1);
  EXPECT_EQ(title.Title, 2);
  EXPECT_EQ(title.Chapter, 1);
  // Outside a menu there are no buttons to choose, nor a sub-picture.
  EXPECT_TRUE(nav->Buttons().empty());
  EXPECT_FALSE(nav->Activate());
  EXPECT_FALSE(nav->Highlight(lit));
  EXPECT_TRUE(nav->MenuOverlay().Empty());
  // A title of one angle.
  int32_t angle = 0, angles = 0;
  nav->AngleInfo(angle, angles);
  EXPECT_EQ(std::make_pair(angle, angles), std::make_pair(1, 1));
  EXPECT_FALSE(nav->SetAngle(2));
  // The title set's root menu, from inside its title.
  ASSERT_TRUE(nav->MenuCall(3));
  const plat::TDvdPlace root = nav->Advance();
  EXPECT_EQ(root.Domain, plat::TDvdDomain::TitleSetMenu);
  EXPECT_EQ(root.TitleSet, 1);
  EXPECT_EQ(nav->Buttons().size(), 2u);
}

TEST_F(DvdDisc, MenusShowAndTheirButtonsPlayTheirTitles) {
  TIEDirectShow ds;
  ds.SetDVDInputPath(Disc().string());
  // Nothing before the graph is there.
  ds.DVDShowMenu(iedmTITLE);
  ds.DVDActivateButton();
  ds.Connect();
  ds.Pause();
  ds.SetPosition(0);
  EXPECT_EQ(Hue(ShownColour(ds)), 'r');
  // The title menu: its still picture, and no title.
  ds.DVDShowMenu(iedmTITLE);
  WaitForMenu(ds);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "0");
  EXPECT_EQ(Hue(ShownColour(ds)), 'g');
  // The right button: title 2.
  ds.DVDSelectAt(250, 140);
  ds.DVDActivateButton();
  WaitForTitle(ds, "2");
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "2");
  ds.SetTimeFormat(tfTime);
  ds.SetPosition(0);
  ExpectFrame(ds, Source("t2.mpg"), 0);
  // The root menu of title 2's title set; a place outside the buttons keeps
  // the one highlighted (the first), which plays title 1.
  ds.DVDShowMenu(iedmROOT);
  WaitForMenu(ds);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "0");
  EXPECT_EQ(Hue(ShownColour(ds)), 'g');
  ds.DVDSelectAt(5, 5);
  ds.DVDActivateButton();
  WaitForTitle(ds, "1");
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  EXPECT_EQ(Hue(ShownColour(ds)), 'r');
  ds.Disconnect();
}

TEST_F(DvdDisc, WithoutLibdvdnavMenusDoNothingAndTitlesStillPlay) {
  plat::SetDvdNavLibraryNamesForTest({"libdvdnav-not-here.so.4"});
  struct Restore {
    ~Restore() { plat::SetDvdNavLibraryNamesForTest({}); }
  } restore;
  std::string why;
  EXPECT_FALSE(plat::DvdNavigatorAvailable(why));
  EXPECT_NE(why.find("libdvdnav"), std::string::npos) << why;
  EXPECT_FALSE(plat::TDvdNavigator::Open(Disc().string(), why));
  TIEDirectShow ds;
  ds.SetDVDInputPath(Disc().string());
  ds.Connect();
  ds.DVDShowMenu(iedmTITLE);
  ds.DVDSelectAt(250, 140);
  ds.DVDActivateButton();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  ds.DVDPlayAt(2, 1);
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "2");
  EXPECT_EQ(Hue(ShownColour(ds)), 'b');
  ds.Disconnect();
  plat::SetDvdNavLibraryNamesForTest({});
  EXPECT_TRUE(plat::DvdNavigatorAvailable(why)) << why;
  EXPECT_TRUE(plat::TDvdNavigator::Open(Disc().string(), why)) << why;
}

TEST_F(DvdDisc, TheHighlightedButtonIsDrawnInItsHighlightColours) {
  TIEDirectShow ds;
  ds.SetDVDInputPath(Disc().string());
  ds.Connect();
  ds.DVDShowMenu(iedmTITLE);
  WaitForMenu(ds);
  const auto expectLit = [&](const plat::TDvdButton& Lit, const plat::TDvdButton& Other, const char* What) {
    TIEBitmap b;
    ds.GetSample(&b);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(b.Width(), 352);
    ExpectArea(b, Lit, kHighlighted, What);
    ExpectArea(b, Other, kNormal, What);
  };
  // The navigator highlights the first button when the menu starts.
  expectLit(kLeftButton, kRightButton, "on entry");
  ds.DVDSelectAt(250, 140);
  expectLit(kRightButton, kLeftButton, "right chosen");
  ds.DVDSelectAt(5, 5);  // no button there: the highlight stays
  expectLit(kRightButton, kLeftButton, "outside chosen");
  ds.DVDSelectAt(60, 110);
  expectLit(kLeftButton, kRightButton, "left chosen");
  // The title the button plays shows nothing over its pictures.
  ds.DVDActivateButton();
  WaitForTitle(ds, "1");
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  ds.SetTimeFormat(tfTime);
  ds.SetPosition(0);
  ExpectFrame(ds, Source("t1.mpg"), 0);
  ds.Disconnect();
}

TEST_F(DvdDisc, ATitleOfTwoAnglesPlaysTheAngleChosen) {
  auto disc = TIEDvdInfo::Open(AngleDisc().string());
  ASSERT_TRUE(disc);
  EXPECT_EQ(disc->NumberOfAngles(1), 2);
  EXPECT_EQ(disc->NumberOfAngles(2), 1);  // no such title
  // Angle 1: the block's first cell, then the last cell; angle 2 the
  // block's second cell, which runs on into the last. An angle the block
  // does not have plays its first cell.
  const auto one = disc->TitleSectors(1, 1), two = disc->TitleSectors(1, 2);
  ASSERT_EQ(one.size(), 2u);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(one[0].first, 0);
  EXPECT_EQ(two[0].first, one[0].second + 1);
  EXPECT_EQ(two[0].second, one[1].second);
  EXPECT_LT(two[0].first, one[1].first);
  EXPECT_EQ(disc->TitleSectors(1, 3), one);
  EXPECT_EQ(disc->TitleSectors(1), one);
  // The second chapter starts after one angle's second, not both angles'.
  EXPECT_EQ(disc->ChapterStart(1, 2), 10000000);
  EXPECT_EQ(disc->ChapterAt(1, 15000000), 2);

  // The navigator: the program's angle register, and another angle chosen.
  std::string why;
  auto nav = plat::TDvdNavigator::Open(AngleDisc().string(), why);
  ASSERT_TRUE(nav) << why;
  ASSERT_TRUE(nav->PlayChapter(1, 1));
  plat::TDvdPlace place = nav->Advance();
  EXPECT_EQ(place.Domain, plat::TDvdDomain::Title);
  EXPECT_EQ(std::make_pair(place.Angle, place.Angles), std::make_pair(1, 2));
  EXPECT_FALSE(nav->SetAngle(3));
  EXPECT_TRUE(nav->SetAngle(2));
  int32_t angle = 0, angles = 0;
  nav->AngleInfo(angle, angles);
  EXPECT_EQ(std::make_pair(angle, angles), std::make_pair(2, 2));
  // The menu's left button sets angle 1 again.
  ASSERT_TRUE(nav->MenuCall(2));
  EXPECT_EQ(nav->Advance().Domain, plat::TDvdDomain::ManagerMenu);
  nav->AngleInfo(angle, angles);
  EXPECT_EQ(std::make_pair(angle, angles), std::make_pair(1, 1));  // outside titles
  ASSERT_TRUE(nav->Activate());
  place = nav->Advance();
  EXPECT_EQ(place.Title, 1);
  EXPECT_EQ(std::make_pair(place.Angle, place.Angles), std::make_pair(1, 2));

  // The component: angle 1 until the program chooses another (compared
  // with ffmpeg's decode of the clip the cells were made of).
  TIEDirectShow ds;
  ds.SetDVDInputPath(AngleDisc().string());
  ds.Connect();
  ds.Pause();
  ds.SetPosition(0);
  ExpectFrame(ds, Source("angles.mpg"), 0);
  // The menu's right button chooses angle 2 and plays the title.
  ds.DVDShowMenu(iedmTITLE);
  WaitForMenu(ds);
  ds.DVDSelectAt(250, 140);
  ds.DVDActivateButton();
  WaitForTitle(ds, "1");
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  ds.SetTimeFormat(tfFrame);
  EXPECT_EQ(ds.Duration(), 35);
  ds.SetPosition(0);
  ExpectFrame(ds, Source("angles.mpg"), 25);
  // The angle holds for the title's chapters, played by number: the second
  // starts where the block ends.
  ds.DVDPlayAt(1, 2);
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), "2");
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(0);
  ExpectFrame(ds, Source("angles.mpg"), 25);
  ds.SetPosition(25);
  ExpectFrame(ds, Source("angles.mpg"), 50);
  // The left button: angle 1 again.
  ds.DVDShowMenu(iedmTITLE);
  WaitForMenu(ds);
  ds.DVDSelectAt(95, 140);
  ds.DVDActivateButton();
  WaitForTitle(ds, "1");
  ds.Pause();
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(0);
  ExpectFrame(ds, Source("angles.mpg"), 0);
  ds.Disconnect();
}

// Every frame of a title (an MPEG-2 program stream in groups of 15 pictures
// with B-frames) is found, the last group's too, and its position reads
// back: through the title's index, and sought by time as a title larger
// than the index's budget is.
TEST_F(DvdDisc, EveryFrameOfATitleIsSought) {
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "indexed" : "sought by time");
    struct Budget {
      explicit Budget(int64_t Frames) : before(plat::SetMediaGraphIndexFramesForTest(Frames)) {}
      ~Budget() { plat::SetMediaGraphIndexFramesForTest(before); }
      int64_t before;
    } budget(indexed ? int64_t{1} << 18 : 0);
    TIEDirectShow ds;
    ds.SetDVDInputPath(PostDisc().string());
    ds.Connect();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    if (indexed) {
      ASSERT_EQ(ds.Duration(), 75);
    }
    for (int frame : testsupport::ShuffledFrames(75)) {
      ds.SetPosition(frame);
      EXPECT_EQ(ds.Position(), frame);
      ExpectFrame(ds, Source("frames.mpg"), frame);
    }
    ds.Disconnect();
  }
}

// A title that ends goes on with its post command: here the title menu.
TEST_F(DvdDisc, ATitleThatEndsFollowsItsPostCommand) {
  TIEDirectShow ds;
  ds.SetDVDInputPath(PostDisc().string());
  ds.SetReferenceClock(rcNone);
  ds.Connect();
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(70);
  ds.Run();
  WaitForMenu(ds);
  EXPECT_EQ(Hue(ShownColour(ds)), 'g');
  // Its buttons work as ever.
  ds.DVDSelectAt(250, 140);
  ds.DVDActivateButton();
  WaitForTitle(ds, "2");
  ds.Disconnect();
}

// The navigator reads the disc on its own thread: a menu call returns at
// once, the title playing until the menu's cell has been read; a button
// whose title cannot be played reports the graph's failure.
TEST_F(DvdDisc, MenusAreReadOffTheGuiThreadAndFailedTitlesAreReported) {
  const std::filesystem::path broken = sDir->Path() / "broken";
  std::filesystem::remove_all(broken);
  std::filesystem::copy(PostDisc(), broken, std::filesystem::copy_options::recursive);
  {
    // Title 1's pictures are gone; its first block, which the navigator
    // reads, stays.
    auto disc = TIEDvdInfo::Open(broken.string());
    ASSERT_TRUE(disc);
    const auto sectors = disc->TitleSectors(1);
    ASSERT_FALSE(sectors.empty());
    std::FILE* f = std::fopen((broken / "VIDEO_TS" / "VTS_01_1.VOB").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const std::vector<char> zeros(2048, 0);
    std::fseek(f, 2048, SEEK_SET);
    for (int64_t s = 1; s <= sectors.back().second; ++s) std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
  TIEDirectShow ds;
  ds.SetDVDInputPath(broken.string());
  ds.Connect();
  ds.DVDShowMenu(iedmTITLE);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  WaitForMenu(ds);
  EXPECT_EQ(Hue(ShownColour(ds)), 'g');
  int32_t code = 0;
  while (ds.GetEventCode(code)) {
  }
  ds.DVDSelectAt(60, 110);
  ds.DVDActivateButton();
  EXPECT_TRUE(plat::test::ProcessUntil([&] { return ds.GetEventCode(code) && code == plat::kMediaEventErrorAbort; }));
  ds.Disconnect();
}

// Calls made while the navigator reads the disc wait for it and then run in
// the order they were made (the navigator's reading is held here until the
// calls are made): a button chosen by its place and activated while the
// menu's cell is still being read plays its title, and a title asked for
// while the navigator reads plays after the menu it found, not before.
TEST_F(DvdDisc, CallsMadeWhileTheNavigatorReadsWaitAndRunInTheirOrder) {
  struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    void Set(bool Open) {
      {
        std::lock_guard<std::mutex> g(lock);
        open = Open;
      }
      cv.notify_all();
    }
    ~Gate() {
      Set(true);
      plat::SetDvdNavigatorAdvanceHookForTest({});
    }
  } gate;
  plat::SetDvdNavigatorAdvanceHookForTest([&gate] {
    std::unique_lock<std::mutex> g(gate.lock);
    gate.cv.wait_for(g, std::chrono::seconds(20), [&gate] { return gate.open; });
  });
  TIEDirectShow ds;
  ds.SetDVDInputPath(Disc().string());
  ds.Connect();
  ds.DVDShowMenu(iedmTITLE);
  ds.DVDSelectAt(250, 140);  // the right button: title 2
  ds.DVDActivateButton();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");  // the title plays on meanwhile
  gate.Set(true);
  WaitForTitle(ds, "2");
  gate.Set(false);
  ds.DVDShowMenu(iedmROOT);
  ds.DVDPlayAt(1, 2);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "2");
  gate.Set(true);
  WaitForTitle(ds, "1");
  // Whatever was queued has run by now.
  plat::test::ProcessFor(500);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), "2");
  ds.Disconnect();
}
