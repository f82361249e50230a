// The settings file, the preferences window and the data root.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/controls/bmspinedit.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "app/program.h"
#include "app/settings.h"
#include "platform/core/filestreams.h"
#include "platform/core/files.h"
#include "platform/core/hook.h"
#include "platform/windowing/keys.h"
#include "tests/support/failingfiles.h"
#include "tests/support/germanlocale.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/otheruser.h"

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

// Saves of another copy of the program that land while the settings are
// read: the reading gives the file as one save left it, never keys of two.
// Saves land while the file is read (the hook of the platform's readers),
// the two sets in turn, so a reader that reads the file again for a later
// key would find the other set.
TEST(SettingsFile, AReadingIsOneWholeSaveWhileAnotherCopySaves) {
  const fs::path dir = fs::temp_directory_path() / ("settings_once_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "px2012.ini").string();
  const std::string before =
      "[Plexaro 2012]\nVersion=1\nThumbsSize=150\nAutoTime=3\nPercColorMix=20\nIntensityMakeUp=4\n"
      "StylesButton=Styles2\nTypeButton=Medium and Dark\n";
  const std::string after =
      "[Plexaro 2012]\nVersion=2\nThumbsSize=250\nAutoTime=8\nPercColorMix=70\nIntensityMakeUp=9\n"
      "StylesButton=Styles5\nTypeButton=Long and Dark\n";
  WriteText(file, before);
  static int reads;
  static std::string target, saves[2];
  reads = 0;
  target = file;
  saves[0] = after;
  saves[1] = before;
  THairSettings s;
  {
    plat::TScopedHook<int64_t(const char*, int64_t)> hook(
        plat::FileReadFaultHook, [](const char* Path, int64_t Count) -> int64_t {
          if (std::string(Path).find("px2012.ini") == std::string::npos) return Count;
          // The other copy's saves, the two sets in turn, one every other
          // read (a reading of the file takes two: its bytes, then its end).
          const int i = reads++;
          if (i % 2 == 1) plat::WriteFileAtomic(target, saves[(i / 2) % 2]);
          return Count;
        });
    s = ReadHairSettings(file, THairSettings{});
  }
  EXPECT_GT(reads, 0);
  const bool asBefore = s.Version == "1" && s.ThumbsSize == 150 && s.AutoTime == 3 && s.PercColorMix == 20 &&
                        s.IntensityMakeUp == 4 && s.StylesButton == "Styles2" && s.TypeButton == "Medium and Dark";
  const bool asAfter = s.Version == "2" && s.ThumbsSize == 250 && s.AutoTime == 8 && s.PercColorMix == 70 &&
                       s.IntensityMakeUp == 9 && s.StylesButton == "Styles5" && s.TypeButton == "Long and Dark";
  EXPECT_TRUE(asBefore || asAfter) << "version " << s.Version << ", " << s.ThumbsSize << ", " << s.AutoTime << ", "
                                   << s.PercColorMix << ", " << s.IntensityMakeUp << ", " << s.StylesButton << ", "
                                   << s.TypeButton;
  EXPECT_TRUE(s.Replaced.empty());
  fs::remove_all(dir);
}

// Under a German C library locale (as Qt sets it from the user's) the
// settings read and write exactly as in the C locale: "1.5" and "12,5" are
// numbers, 2.5 is stored as "2.5", and every number written reads back
// equal.
TEST(SettingsText, NumbersDoNotDependOnTheLocale) {
  testsupport::TGermanLocale german;
  if (!german.Ok()) GTEST_SKIP() << testsupport::kNoGermanLocale;
  const std::pair<const char*, double> parsed[] = {{"1.5", 1.5},   {"12,5", 12.5},      {"185.0", 185},
                                                   {"+2.25", 2.25}, {"-0.125", -0.125}, {"1e3", 1000}};
  for (const auto& [text, value] : parsed) {
    ASSERT_TRUE(ParseSettingFloat(text).has_value()) << text;
    EXPECT_EQ(*ParseSettingFloat(text), value) << text;
  }
  EXPECT_EQ(ParseSettingInteger("185.0"), 185);
  EXPECT_EQ(ParseSettingInteger("185,0"), 185);
  EXPECT_EQ(SettingNumberText(2.5), "2.5");
  EXPECT_EQ(SettingNumberText(150.5), "150.5");
  for (const double v : {1.5, 0.1, 1.0 / 3.0, 12.5, 123456.789, 1e-7, 2.5e20, -0.001}) {
    const std::string text = SettingNumberText(v);
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    ASSERT_TRUE(ParseSettingFloat(text).has_value()) << text;
    EXPECT_EQ(*ParseSettingFloat(text), v) << text;
  }
  // A file with a fractional thumbnail size is taken whole.
  char tmpl[] = "/tmp/hairsettings_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path ini = fs::path(tmpl) / "px2012.ini";
  WriteText(ini, "[Plexaro 2012]\nVersion=2012\nThumbsSize=150.5\nAutoTime=2\nPercColorMix=40\n"
                 "IntensityMakeUp=5\nStylesButton=Styles1\nTypeButton=For Men\n");
  const THairSettings s = ReadHairSettings(ini.string());
  EXPECT_TRUE(s.Replaced.empty()) << ReplacedSettingsMessage(ini.string(), s.Replaced);
  EXPECT_EQ(s.ThumbsSize, 150.5);
  fs::remove_all(tmpl);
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
  // A folder that cannot be made is named with the system's reason (here a
  // file has its name).
  fs::create_directories(base / "blocked");
  WriteText(base / "blocked" / "Gallery", "not a folder");
  try {
    SeedDataRoot((base / "blocked").string());
    ADD_FAILURE() << "no error";
  } catch (const plat::EInOutError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create the folder \"" + (base / "blocked" / "Gallery").string() + "\". File exists");
  }
  fs::remove_all(base);
}

// A data root, or a folder in it, that another user made first (in a
// shared temporary folder, where the root falls back to without a home) or
// that every user may write is not adopted: the seeding stops naming the
// folder and why, and puts nothing in it. A folder of the user's own is
// seeded as ever.
TEST(DataRoot, AFolderAnotherUserMadeIsNotAdopted) {
  if (!testsupport::CanActAsOtherUsers()) GTEST_SKIP() << testsupport::TestsNeedRoot();
  char tmpl[] = "/tmp/hairshared_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path shared = tmpl;
  ASSERT_EQ(::chmod(tmpl, 01777), 0);
  struct Case {
    const char* Name;
    std::function<void(const fs::path& Root)> Make;
    std::string Refused, Why;  // Refused: the folder named, relative to the root ("" none refused)
  } cases[] = {
      {"theirs",
       [](const fs::path& R) {
         fs::create_directories(R / "Gallery");
         ASSERT_EQ(testsupport::GiveTo((R / "Gallery").string(), 0777), "");
         ASSERT_EQ(testsupport::GiveTo(R.string(), 0777), "");
       },
       ".", "It belongs to another user"},
      {"their gallery",
       [](const fs::path& R) {
         fs::create_directories(R / "Gallery");
         ASSERT_EQ(testsupport::GiveTo((R / "Gallery").string(), 0777), "");
       },
       "Gallery", "It belongs to another user"},
      {"open to all", [](const fs::path& R) { fs::create_directories(R); fs::permissions(R, fs::perms::all); },
       ".", "Every user may write it"},
      {"their link",
       [&](const fs::path& R) {
         fs::create_directories(shared / "mine");
         ASSERT_EQ(testsupport::PlantLink((shared / "mine").string(), R.string()), "");
       },
       ".", "It is a link another user made"},
      {"mine", [](const fs::path& R) { fs::create_directories(R); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path root = shared / c.Name / "hairsalon";
    fs::create_directories(root.parent_path());
    c.Make(root);
    if (HasFatalFailure()) break;
    const auto before = std::distance(fs::recursive_directory_iterator(shared), fs::recursive_directory_iterator());
    std::string raised;
    try {
      SeedDataRoot(root.string() + "/");
    } catch (const plat::EInOutError& e) {
      raised = e.what();
    }
    if (c.Refused.empty()) {
      EXPECT_EQ(raised, "");
      EXPECT_TRUE(fs::is_directory(root / "Styles6b" / "For Men"));
      continue;
    }
    const fs::path named = c.Refused == std::string(".") ? root : root / c.Refused;
    EXPECT_EQ(raised, "Cannot use the folder \"" + named.string() + "\". " + c.Why);
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(shared), fs::recursive_directory_iterator()), before) << "a folder was made";
  }
  fs::remove_all(shared);
}

using Preferences = HairAppFixture;

// The settings file is written at a start whenever it is missing, not only
// when the data root is new: a start on a full disk says it could not write
// it (and why) and goes on with the defaults; the next start with room
// writes it.
TEST_F(Preferences, AMissingSettingsFileIsWrittenAtTheNextStart) {
  const fs::path ini = root / "px2012.ini";
  fs::remove(ini);
  const std::string savedRoot = ProgramDataRoot();
  const char* savedVar = std::getenv(kDataRootVariable);
  const std::string savedValue = savedVar != nullptr ? savedVar : "";
  setenv(kDataRootVariable, root.string().c_str(), 1);
  {
    testsupport::TFailingFolder full(root.string(), {plat::fcWrite, plat::fcReserve});
    scripted->ExpectMessage(mrOk, "No space left on device");
    PrepareDataRoot((root / "exe").string());
    EXPECT_EQ(scripted->Pending(), 0u);
  }
  EXPECT_FALSE(fs::exists(ini));
  PrepareDataRoot((root / "exe").string());
  ASSERT_TRUE(fs::exists(ini));
  EXPECT_TRUE(ReadHairSettings(ini.string()).Replaced.empty());
  // An existing file is left alone.
  WriteText(ini, "[Plexaro 2012]\nThumbsSize=90\n");
  EXPECT_EQ(EnsureSettingsFile(ini.string(), THairSettings{}), "");
  EXPECT_EQ(ReadText(ini), "[Plexaro 2012]\nThumbsSize=90\n");
  if (savedVar != nullptr)
    setenv(kDataRootVariable, savedValue.c_str(), 1);
  else
    unsetenv(kDataRootVariable);
  SetProgramDataRoot(savedRoot);
}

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
