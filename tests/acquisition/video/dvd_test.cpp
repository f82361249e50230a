// A disc made by dvdauthor: two titles in one title set (each plays its own
// cells, compared with ffmpeg's decode of the clips they were made of), and
// menus with buttons (made with spumux) run by the navigator: a menu is
// shown, a button is chosen by its place and its command plays its title.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/dvdinfo.h"
#include "platform/media/dvdnav.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/guiloop.h"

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
    const std::string dvd = " -target pal-dvd -s 352x288 -aspect 4:3 -an ";
    run("cd '" + d.string() + "' && ffmpeg -v error -y -f lavfi -i color=c=red:size=352x288:rate=25 -frames:v 50" + dvd +
        "t1.mpg && ffmpeg -v error -y -f lavfi -i color=c=blue:size=352x288:rate=25 -frames:v 25" + dvd +
        "t2.mpg && ffmpeg -v error -y -f lavfi -i color=c=green:size=352x288:rate=25 -frames:v 10" + dvd + "bg.mpg");
    // The buttons' highlight, and the sub-picture stream that places them.
    run("cd '" + d.string() +
        "' && convert -size 352x288 xc:none -fill white -draw 'rectangle 40,100 150,180' "
        "-draw 'rectangle 200,100 310,180' PNG32:hl.png");
    WriteText(d / "spu.xml",
              "<subpictures format=\"PAL\"><stream><spu start=\"00:00:00.00\" force=\"yes\" highlight=\"hl.png\" "
              "select=\"hl.png\">"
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
  static std::filesystem::path Disc() { return sDir->Path() / "disc"; }
  static std::string Source(const char* name) { return (sDir->Path() / name).string(); }

  // The frame shown equals ffmpeg's frame Index of the clip File.
  void ExpectFrame(TIEDirectShow& ds, const std::string& file, int index) {
    TIEBitmap b;
    ds.GetSample(&b);
    const std::string ref = Reference(file, index);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    ASSERT_EQ(ref.size(), static_cast<size_t>(b.Width()) * b.Height() * 3);
    for (int y = 0; y < b.Height(); ++y)
      ASSERT_EQ(std::memcmp(b.ScanLine(y), ref.data() + static_cast<size_t>(y) * b.Width() * 3,
                            static_cast<size_t>(b.Width()) * 3),
                0)
          << file << " frame " << index << " row " << y;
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
    plat::test::ProcessUntil([&] { return ds.EndOfStream(); }, 10000);
  }

  static testsupport::TempDir* sDir;
};
testsupport::TempDir* DvdDisc::sDir = nullptr;

// Which of red, green and blue a colour is (each decoded with some error).
char Hue(uint32_t c) {
  const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
  if (r > 150 && g < 60 && b < 60) return 'r';
  if (g > 90 && r < 60 && b < 60) return 'g';
  if (b > 150 && r < 60 && g < 60) return 'b';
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
  EXPECT_TRUE(nav->SelectAt(250, 140));
  EXPECT_EQ(nav->CurrentButton(), 2);
  ASSERT_TRUE(nav->Activate());
  const plat::TDvdPlace title = nav->Advance();
  EXPECT_EQ(title.Domain, plat::TDvdDomain::Title);
  EXPECT_EQ(title.TitleSet, 1);
  EXPECT_EQ(title.Title, 2);
  EXPECT_EQ(title.Chapter, 1);
  // Outside a menu there are no buttons to choose.
  EXPECT_TRUE(nav->Buttons().empty());
  EXPECT_FALSE(nav->Activate());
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
  WaitForEnd(ds);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "0");
  EXPECT_EQ(Hue(ShownColour(ds)), 'g');
  // The right button: title 2.
  ds.DVDSelectAt(250, 140);
  ds.DVDActivateButton();
  ds.Pause();
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "2");
  ds.SetTimeFormat(tfTime);
  ds.SetPosition(0);
  ExpectFrame(ds, Source("t2.mpg"), 0);
  // The root menu of title 2's title set; a place outside the buttons keeps
  // the one highlighted (the first), which plays title 1.
  ds.DVDShowMenu(iedmROOT);
  WaitForEnd(ds);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "0");
  EXPECT_EQ(Hue(ShownColour(ds)), 'g');
  ds.DVDSelectAt(5, 5);
  ds.DVDActivateButton();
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
