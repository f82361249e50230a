// The settings file, the preferences window and the data root.
#include <gtest/gtest.h>

#include "app/controls/bmspinedit.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "app/settings.h"
#include "platform/windowing/keys.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

TEST(SettingsText, NumbersAreReadAsTheFileStoresThem) {
  struct Case {
    const char* Text;
    std::optional<int32_t> Integer;
    std::optional<double> Float;
  };
  const Case cases[] = {
      {"185", 185, 185.0},   {" 40 ", 40, 40.0},     {"-3", -3, -3.0},           {"12.0", 12, 12.0},
      {"12,5", std::nullopt, 12.5}, {"1.5", std::nullopt, 1.5}, {"", std::nullopt, std::nullopt},
      {"big", std::nullopt, std::nullopt}, {"1e999", std::nullopt, std::nullopt}, {"nan", std::nullopt, std::nullopt},
      {"99999999999", std::nullopt, 99999999999.0}, {"0x10", std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseSettingInteger(c.Text), c.Integer);
    EXPECT_EQ(ParseSettingFloat(c.Text), c.Float);
  }
  EXPECT_EQ(SettingNumberText(185), "185");
  EXPECT_EQ(SettingNumberText(0), "0");
  EXPECT_EQ(SettingNumberText(2.5), "2.5");
}

TEST(DataRoot, TheVariableThenTheProgramFolderThenThePerUserFolder) {
  char tmpl[] = "/tmp/hairroot_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path base = tmpl;
  fs::create_directories(base / "exe");
  fs::create_directories(base / "home");
  EXPECT_EQ(ResolveDataRoot("/data/salon", (base / "exe").string(), (base / "home").string()), "/data/salon/");
  EXPECT_EQ(ResolveDataRoot("", (base / "exe").string(), (base / "home").string()),
            (base / "home" / "hairsalon").string() + "/");
  WriteText(base / "exe" / "PX2012.INI", "");  // found by any case
  EXPECT_EQ(ResolveDataRoot(nullptr, (base / "exe").string(), (base / "home").string()),
            (base / "exe").string() + "/");
  // Seeding keeps folders that exist under another case and creates the rest.
  fs::create_directories(base / "seed" / "photos");
  fs::create_directories(base / "seed" / "STYLES1" / "for men");
  const auto created = SeedDataRoot((base / "seed").string());
  EXPECT_FALSE(fs::exists(base / "seed" / "Photos"));
  EXPECT_FALSE(fs::exists(base / "seed" / "Styles1"));
  EXPECT_FALSE(fs::exists(base / "seed" / "STYLES1" / "For Men"));
  EXPECT_TRUE(fs::is_directory(base / "seed" / "STYLES1" / "Short and Light"));
  EXPECT_TRUE(fs::is_directory(base / "seed" / "User" / "For Men"));
  EXPECT_EQ(DataPath((base / "seed").string(), "Photos/Mold.JPG"), (base / "seed" / "photos" / "Mold.JPG").string());
  EXPECT_TRUE(SeedDataRoot((base / "seed").string()).empty());
  // Gallery, Preview, the type folders but one, Styles6b's type folders.
  EXPECT_EQ(created.size(), 2u + 7 * 8 - 1 + 7);
  fs::remove_all(base);
}

using Preferences = HairAppFixture;

TEST_F(Preferences, TakeTheStoredValuesAndPressTheStoredButtons) {
  WriteSampleData(
      "[Plexaro 2012]\nThumbsSize=185\nAutoTime=40\nPercColorMix=55\nIntensityMakeUp=7\n"
      "StylesButton=User\nTypeButton=For Men\nVersion=3\n");
  Create();
  EXPECT_EQ(prefs->JvSpinEdit1->Value(), 185);
  EXPECT_EQ(prefs->jvSpinEdit2->Value(), 10);  // held to its range
  EXPECT_EQ(prefs->jvSpinEdit3->Value(), 55);
  EXPECT_EQ(prefs->jvSpinEdit4->Value(), 7);
  EXPECT_TRUE(prefs->BTUS->Down());
  EXPECT_EQ(prefs->BTUS->Caption(), "U");
  EXPECT_FALSE(prefs->BTS7->Down());
  EXPECT_TRUE(prefs->BTFM->Down());
  EXPECT_FALSE(prefs->BTCC->Down());
  EXPECT_EQ(prefs->BT_STY, "User");
  EXPECT_EQ(prefs->BT_TYPE, "For Men");
}

TEST_F(Preferences, SaveWritesTheFileKeepsTheRestAndSetsTheDials) {
  const std::string before =
      "; salon settings\n[Other]\nKey=1\n\n[Plexaro 2012]\nVersion=9 beta\nThumbsSize=185\nAutoTime=3\n"
      "PercColorMix=40\nIntensityMakeUp=5\nStylesButton=Styles1\nTypeButton=Short and Light\nExtra=kept\n";
  WriteSampleData(before);
  Create();
  prefs->jvSpinEdit3->SetValue(55);
  prefs->jvSpinEdit4->SetValue(8);
  prefs->JvSpinEdit1->SetValue(120.4);
  prefs->BTS3->Click();
  prefs->BTME->Click();
  prefs->BT_GRAVAR->Click();
  EXPECT_EQ(ReadText(root / "px2012.ini"),
            "; salon settings\n[Other]\nKey=1\n\n[Plexaro 2012]\nVersion=9 beta\nThumbsSize=120\nAutoTime=3\n"
            "PercColorMix=55\nIntensityMakeUp=8\nStylesButton=Styles3\nTypeButton=Medium and Dark\nExtra=kept\n");
  EXPECT_EQ(main->ColorMixDial->Value(), 55);
  EXPECT_EQ(main->SprayDial->Value(), 8);
  EXPECT_EQ(main->State().ThumbsSize, 120);
}

TEST_F(Preferences, ResetAsksThenWritesTheResetValues) {
  WriteSampleData(
      "[Plexaro 2012]\nVersion=2012\nThumbsSize=300\nAutoTime=3\nPercColorMix=60\nIntensityMakeUp=9\n"
      "StylesButton=Styles2\nTypeButton=Long and Dark\n");
  Create();
  const std::string stored = ReadText(root / "px2012.ini");
  scripted->ExpectMessage(mrNo, "Reset to the default colors and options?");
  prefs->BT_RESET->Click();
  EXPECT_EQ(ReadText(root / "px2012.ini"), stored);
  EXPECT_EQ(prefs->JvSpinEdit1->Value(), 300);

  scripted->ExpectMessage(mrYes, "Reset to the default colors and options?");
  prefs->BT_RESET->Click();
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_EQ(ReadText(root / "px2012.ini"),
            "[Plexaro 2012]\nVersion=2012\nThumbsSize=185\nAutoTime=10\nPercColorMix=5\nIntensityMakeUp=9\n"
            "StylesButton=Styles7\nTypeButton=Short and Light\n");
  EXPECT_EQ(main->ColorMixDial->Value(), 5);
  EXPECT_EQ(main->SprayDial->Value(), 9);
  EXPECT_TRUE(prefs->BTS7->Down());
  EXPECT_TRUE(prefs->BTCC->Down());
}

TEST_F(Preferences, CancelAndEscapeLeaveTheFileAlone) {
  WriteSampleData();
  Create();
  const std::string stored = ReadText(root / "px2012.ini");
  const auto stamp = fs::last_write_time(root / "px2012.ini");
  prefs->jvSpinEdit3->SetValue(99);
  prefs->BTS5->Click();
  prefs->LbSpeedButton1->Click();
  uint16_t key = VK_ESCAPE;
  prefs->FormKeyDown(prefs.get(), key, {});
  EXPECT_EQ(ReadText(root / "px2012.ini"), stored);
  EXPECT_EQ(fs::last_write_time(root / "px2012.ini"), stamp);
  EXPECT_EQ(main->ColorMixDial->Value(), 55);
  // The controls keep what was changed; they show it next time.
  EXPECT_EQ(prefs->jvSpinEdit3->Value(), 99);
}

// Escape while a spin edit's pop-up track bar is open closes the window
// and the pop-up with it.
TEST_F(Preferences, EscapeClosesTheOpenPopupTrackBarToo) {
  WriteSampleData();
  Create();
  prefs->Show();
  TBMSpinEdit* spin = prefs->jvSpinEdit3;
  const TPoint press = spin->PopupButton()->ClientToScreen(Point(5, 5));
  plat::DeliverMouse(spin->ButtonPanel(), WM_LBUTTONDOWN, MK_LBUTTON, press);
  ASSERT_TRUE(spin->PopupWindow()->Visible());
  uint16_t key = VK_ESCAPE;
  prefs->FormKeyDown(prefs.get(), key, {});
  EXPECT_FALSE(prefs->Visible());
  EXPECT_FALSE(spin->PopupWindow()->Visible()) << "the pop-up track bar stayed on screen";
  EXPECT_FALSE(spin->PopupButton()->Down());
  plat::ResetInputState();
}

}  // namespace
}  // namespace hair::test
