// Two copies of the program on one data root at once (a double-click, two
// workstations on one shared folder): the test program runs itself twice,
// as two real processes, on a root the test made, and both work through
// the program's shared names at the same time:
//   - the data root: both start on it (its folders made by whichever comes
//     first);
//   - gallery records and folders: both record into the same person's
//     folder, in the same seconds (one gallery clock for both, so every
//     press of one meets a press of the other on the same stamp), and list
//     the folder (which removes what records cut short left) while the
//     other records;
//   - previews: both make the colour previews and list them;
//   - settings: one copy saves the settings, two sets in turn, while the
//     other reads them.
// Every press that reports success leaves its own record whole and
// unmixed, to the end of the run; no press fails because of the other
// copy; each copy's previews are its own photo's; each reading of the
// settings is one whole save. Figures: names, processes, rounds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/gallery.h"
#include "app/settings.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "tests/support/childprocess.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/sweepsize.h"

namespace hair::test {
namespace {

constexpr const char* kRootVar = "IE_TWO_COPIES_ROOT";
constexpr const char* kRoleVar = "IE_TWO_COPIES_ROLE";
constexpr int kCopies = 2;

int Rounds() { return testsupport::FullSweeps() ? 30 : 6; }
int SettingsRounds() { return testsupport::FullSweeps() ? 2000 : 150; }

// Each copy's photo: its own ground colour.
QColor Ground(int Role) { return Role == 0 ? QColor(128, 128, 128) : QColor(40, 70, 200); }
std::string PhotoName(int Role) { return Role == 0 ? "CopyA.JPG" : "CopyB.JPG"; }

// The two sets of settings the saving copy writes in turn.
struct TSettingsSet {
  int ThumbsSize, AutoTime, PercColorMix, IntensityMakeUp;
};
constexpr TSettingsSet kSets[2] = {{150, 3, 20, 4}, {250, 8, 70, 9}};

std::string SettingsText(const TSettingsSet& S) {
  return "[Plexaro 2012]\nVersion=7.1\nThumbsSize=" + std::to_string(S.ThumbsSize) +
         "\nAutoTime=" + std::to_string(S.AutoTime) + "\nPercColorMix=" + std::to_string(S.PercColorMix) +
         "\nIntensityMakeUp=" + std::to_string(S.IntensityMakeUp) +
         "\nStylesButton=Styles2\nTypeButton=Medium and Dark\n";
}

bool Near(ie::TRGB P, QColor C, int Tolerance) {
  return std::abs(P.r - C.red()) <= Tolerance && std::abs(P.g - C.green()) <= Tolerance &&
         std::abs(P.b - C.blue()) <= Tolerance;
}

// The colour of a picture at the left edge, half way down: the photo's
// ground in every picture the program makes of it.
ie::TRGB GroundOf(ie::TIEBitmap* B) { return B->GetPixels(1, B->Height() / 2); }

class TwoCopies : public HairAppFixture {
 protected:
  // One copy of the program (the child): works on the shared root and
  // writes what it saw, a line a finding, to its report.
  void Work(const fs::path& Shared, int Role) {
    const fs::path own = root;
    root = Shared;
    hair::SetProgramDataRoot(root.string());
    std::ofstream report(Shared / ("report" + std::to_string(Role)));
    const auto say = [&](const std::string& Line) { report << Line << "\n" << std::flush; };
    // Both copies start together.
    while (!fs::exists(Shared / "go")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetGalleryClock([] { return int64_t{1700000000}; });
    Create();
    // A small window: small pictures.
    main->SetBounds(0, 0, 460, 340);
    main->FormActivate(main.get());
    OpenPhoto(root / "Photos" / PhotoName(Role));
    main->cbGallery->SetItemIndex(main->cbGallery->Items()->IndexOf("Ana"));
    if (main->CurrentPerson() != "Ana") say("fail no person folder Ana listed");
    const std::string photo = (root / "Photos" / PhotoName(Role)).string();

    for (int round = 0; round < Rounds(); ++round) {
      // A record: its layers as the view has them, before the press.
      const fs::path expected = own / "expected.lyr";
      main->Image1->LayersSaveToFile(expected.string(), -2);
      const size_t shown = scripted->Shown().size();
      main->BT_GALLERYClick(main.get());
      const std::string png = main->ShownRecord();
      if (scripted->Shown().size() != shown || png.empty()) {
        say("fail record " + std::to_string(round) + ": " +
            (scripted->Shown().size() != shown ? scripted->Shown().back().Text : "no record shown"));
      } else {
        // Whole and its own: the layers file is the view's layers, the
        // picture names this copy's photo and shows its ground.
        const std::string lyr = png.substr(0, png.size() - 4) + ".lyr";
        const bool layers = ReadText(lyr) == ReadText(expected);
        ie::TIEBitmap picture;
        auto io = ie::TRedarAzIO::CreateFromBitmap(&picture);
        io->LoadFromFilePNG(png);
        const std::string text =
            io->Aborting() ? std::string() : ie::TRedarAzProc::CreateFromBitmap(&picture)->ReadHiddenText();
        const bool own = text.size() > photo.size() && text.compare(text.size() - photo.size(), photo.size(), photo) == 0;
        if (!layers || !own || !Near(GroundOf(&picture), Ground(Role), 24))
          say("fail mixed record " + png + (layers ? "" : " (other layers)") + (own ? "" : " (other text)"));
        else
          say("record " + png + " " + std::to_string(std::hash<std::string>{}(ReadText(png))) + " " +
              std::to_string(std::hash<std::string>{}(ReadText(lyr))));
      }
      // The folder listed while the other copy records.
      main->RefrescaGaleria("Ana");
      // The previews, in two rounds of each copy (both copies in round 2).
      const bool previewed = round == Role || round == 2;
      if (previewed) {
        const size_t before = scripted->Shown().size();
        main->BT_CORESClick(main.get());
        if (scripted->Shown().size() != before) say("fail previews: " + scripted->Shown().back().Text);
        int listed = main->IEMV_Preview->ImageCount(), others = 0;
        for (int32_t i = 0; i < listed; ++i) {
          ie::TIEBitmap p;
          auto pio = ie::TRedarAzIO::CreateFromBitmap(&p);
          pio->LoadFromFilePNG(main->IEMV_Preview->ImageFileName(i));
          if (pio->Aborting() || !Near(GroundOf(&p), Ground(Role), 24)) ++others;
        }
        if (listed != 20 || others != 0)
          say("fail previews: " + std::to_string(listed) + " listed, " + std::to_string(others) + " not this copy's");
        else
          say("previews 20");
      }
      // The previews left the style's work unsaved: let it go.
      if (previewed)
        OpenPhotoLettingWorkGo(root / "Photos" / PhotoName(Role));
      else
        OpenPhoto(root / "Photos" / PhotoName(Role));
    }
    // The settings: copy 0 saves, copy 1 reads.
    const std::string ini = DataPath(root.string(), kSettingsFileName);
    for (int i = 0; i < SettingsRounds(); ++i) {
      if (Role == 0) {
        const TSettingsSet& s = kSets[i % 2];
        prefs->JvSpinEdit1->SetValue(s.ThumbsSize);
        prefs->jvSpinEdit2->SetValue(s.AutoTime);
        prefs->jvSpinEdit3->SetValue(s.PercColorMix);
        prefs->jvSpinEdit4->SetValue(s.IntensityMakeUp);
        prefs->BT_GRAVARClick(prefs.get());
      } else {
        const THairSettings s = ReadHairSettings(ini, THairSettings{});
        bool whole = false;
        for (const TSettingsSet& set : kSets)
          whole = whole || (s.ThumbsSize == set.ThumbsSize && s.AutoTime == set.AutoTime &&
                            s.PercColorMix == set.PercColorMix && s.IntensityMakeUp == set.IntensityMakeUp);
        if (!whole || !s.ReadError.empty())
          say("fail settings read " + std::to_string(i) + ": " + std::to_string(s.ThumbsSize) + " " +
              std::to_string(s.AutoTime) + " " + std::to_string(s.PercColorMix) + " " +
              std::to_string(s.IntensityMakeUp) + " " + s.ReadError);
      }
    }
    say(Role == 0 ? "settings saved " + std::to_string(SettingsRounds())
                  : "settings read " + std::to_string(SettingsRounds()));
    SetGalleryClock(nullptr);
    root = own;
    say("end");
  }
};

TEST_F(TwoCopies, EveryPressThatSucceedsLeavesItsOwnRecordWhole) {
  if (const char* shared = std::getenv(kRootVar)) {
    Work(shared, std::atoi(std::getenv(kRoleVar)));
    return;
  }
  // The shared root: settings, a photo for each copy, the styles, the
  // person's folder.
  WriteSampleData(SettingsText(kSets[0]));
  WritePhoto(root / "Photos" / PhotoName(0));
  {
    QImage img(150, 120, QImage::Format_RGB32);
    img.fill(Ground(1));
    QPainter p(&img);
    p.setBrush(QColor(226, 184, 150));
    p.drawEllipse(40, 20, 70, 80);
    p.end();
    ASSERT_TRUE(img.save(QString::fromStdString((root / "Photos" / PhotoName(1)).string()), "JPG"));
  }
  fs::create_directories(root / "Gallery" / "Ana");

  // The copies: this program again, only this test, each with its role.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<pid_t> pids;
  std::vector<int> pipes;
  for (int role = 0; role < kCopies; ++role) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("GTEST_", 0) != 0) env.push_back(v);
    }
    env.push_back(std::string(kRootVar) + "=" + root.string());
    env.push_back(std::string(kRoleVar) + "=" + std::to_string(role));
    int fd = -1;
    const pid_t pid = testsupport::childprocess_detail::ForkWithPipe(
        [&](int Out) {
          ::dup2(Out, 1);
          ::close(Out);
          std::vector<char*> envp;
          for (std::string& v : env) envp.push_back(v.data());
          envp.push_back(nullptr);
          char exe[] = "/proc/self/exe";
          std::string f = filter;
          char* argv[] = {exe, f.data(), nullptr};
          ::execve(exe, argv, envp.data());
        },
        fd);
    ASSERT_GE(pid, 0);
    pids.push_back(pid);
    pipes.push_back(fd);
  }
  WriteText(root / "go", "");
  for (int role = 0; role < kCopies; ++role) {
    std::string out;
    EXPECT_TRUE(testsupport::childprocess_detail::Collect(pids[role], pipes[role], 600, out))
        << "copy " << role << " did not end well:\n"
        << out;
  }

  // What each copy saw, and what is left at the end.
  int records = 0, previews = 0;
  std::set<std::string> recorded;
  for (int role = 0; role < kCopies; ++role) {
    std::istringstream report(ReadText(root / ("report" + std::to_string(role))));
    std::string line;
    bool ended = false;
    while (std::getline(report, line)) {
      EXPECT_NE(line.rfind("fail", 0), 0u) << "copy " << role << ": " << line;
      if (line == "end") ended = true;
      if (line.rfind("previews", 0) == 0) ++previews;
      if (line.rfind("record ", 0) != 0) continue;
      ++records;
      std::istringstream r(line.substr(7));
      std::string png, pngHash, lyrHash;
      r >> png >> pngHash >> lyrHash;
      EXPECT_TRUE(recorded.insert(png).second) << "two presses reported one record: " << png;
      const std::string lyr = png.substr(0, png.size() - 4) + ".lyr";
      EXPECT_EQ(std::to_string(std::hash<std::string>{}(ReadText(png))), pngHash) << "replaced since: " << png;
      EXPECT_EQ(std::to_string(std::hash<std::string>{}(ReadText(lyr))), lyrHash) << "replaced since: " << lyr;
    }
    EXPECT_TRUE(ended) << "copy " << role << " did not finish";
  }
  EXPECT_EQ(records, kCopies * Rounds());
  // Every record in the folder is one a press reported, and nothing else
  // is left there (no temporary name, no claim).
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(root / "Gallery" / "Ana")) left.insert(e.path().string());
  std::set<std::string> expected;
  for (const std::string& png : recorded) {
    expected.insert(png);
    expected.insert(png.substr(0, png.size() - 4) + ".lyr");
  }
  EXPECT_EQ(left, expected);
  std::printf("two copies: 4 names (data root, gallery records and folder, previews, settings), %d processes, "
              "%d rounds: %d records, %d preview runs, %d settings saves against %d reads\n",
              kCopies, Rounds(), records, previews, SettingsRounds(), SettingsRounds());
}

}  // namespace
}  // namespace hair::test
