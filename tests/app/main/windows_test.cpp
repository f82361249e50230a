// The about window with its scrambled caption, and the side view.
#include <gtest/gtest.h>

#include "app/encryptit.h"
#include "imaging/views/redarazview.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

TEST(EncryptIt, ScramblesAndUnscramblesText) {
  auto seed = [](int32_t s) { return [s] { return s; }; };
  const std::string abc = EncryptIt("Encrypt", "abc", seed(0x3C));
  EXPECT_EQ(abc.size(), 8u);
  EXPECT_EQ(abc.substr(0, 2), "3C");
  EXPECT_EQ(abc.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(EncryptIt("Decrypt", abc), "abc");
  // Other seeds give other digits throughout, and the same text back.
  const std::string other = EncryptIt("Encrypt", "abc", seed(0xC3));
  for (size_t i = 0; i < abc.size(); i += 2) EXPECT_NE(abc.substr(i, 2), other.substr(i, 2)) << i;
  EXPECT_EQ(EncryptIt("Decrypt", other), "abc");
  // Every byte from 1 to 255 comes back; 0 comes back as 255.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(EncryptIt("Decrypt", EncryptIt("Encrypt", all, seed(7))), all);
  EXPECT_EQ(EncryptIt("Decrypt", EncryptIt("Encrypt", std::string("a\0b", 3), seed(9))), "a\xff" "b");
  // A text longer than the key wraps around it.
  const std::string longText(300, 'q');
  EXPECT_EQ(EncryptIt("Decrypt", EncryptIt("Encrypt", longText)), longText);
  EXPECT_EQ(std::string(kEncryptItKey).size(), 94u);
}

TEST(EncryptIt, EmptyShortOddAndForeignInputGiveNothing) {
  for (const char* action : {"Encrypt", "Decrypt", "Other"}) EXPECT_EQ(EncryptIt(action, ""), "") << action;
  EXPECT_EQ(EncryptIt("Other", "abc"), "");
  for (const char* text : {"5", "5A", "5AC", "5ACA1", "5ACAZZ", "5A-1"})
    EXPECT_EQ(EncryptIt("Decrypt", text), "") << text;
}

TEST(EncryptIt, TheAboutCaptionIsStoredScrambled) {
  EXPECT_EQ(std::string(kAboutCaptionScrambled).size(), 28u);
  EXPECT_EQ(EncryptIt("Decrypt", kAboutCaptionScrambled), "About Plexaro");
}

using Windows = HairAppFixture;

TEST_F(Windows, AboutTakesItsCaptionWhenActivatedAndEscapeClosesIt) {
  WriteSampleData();
  Create();
  EXPECT_EQ(about->Caption(), "About");
  about->FormActivate(about.get());
  EXPECT_EQ(about->Caption(), "About Plexaro");
  about->Show();
  uint16_t key = VK_ESCAPE;
  about->FormKeyDown(about.get(), key, {});
  EXPECT_FALSE(about->Visible());
  about->Show();
  about->LbSpeedButton1Click(about.get());
  EXPECT_FALSE(about->Visible());
}

TEST_F(Windows, SideTickShowsTheSideViewOfStyles6Only) {
  WriteSampleData();
  fs::create_directories(root / "Styles6b" / "Medium and Dark");
  QImage pic(90, 130, QImage::Format_RGB32);
  pic.fill(QColor(200, 180, 160));
  ASSERT_TRUE(pic.save(QString::fromStdString((root / "Styles6b" / "Medium and Dark" / "2.JPG").string()), "JPG"));
  Create();
  EXPECT_EQ(side->FormStyle(), fsStayOnTop);
  EXPECT_TRUE(main->CHECK_SIDE->Checked());
  // One layer (no photo): the tick does nothing.
  main->CHECK_SIDE->SetChecked(false);
  main->CHECK_SIDE->SetChecked(true);
  EXPECT_FALSE(side->Visible());

  main->Image1->LayersAdd();
  main->State().HAIR = "Styles3";
  main->State().ARQ2 = "2";
  scripted->ExpectMessage(mrOk, "Only Styles 6 have side view!");
  main->CHECK_SIDE->SetChecked(false);
  main->CHECK_SIDE->SetChecked(true);
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_TRUE(main->CHECK_SIDE->Checked());
  EXPECT_FALSE(side->Visible());

  main->State().HAIR = "Styles6";
  main->CHECK_SIDE->SetChecked(false);
  main->CHECK_SIDE->SetChecked(true);
  EXPECT_TRUE(side->Visible());
  EXPECT_EQ(side->Caption(), "Medium and Dark: 2");
  EXPECT_EQ(side->ClientWidth(), 90);
  EXPECT_EQ(side->ClientHeight(), 130);

  // Closing the side view unticks "Side", which hides it.
  side->Close();
  EXPECT_FALSE(main->CHECK_SIDE->Checked());
  EXPECT_FALSE(side->Visible());

  // A style without a side picture says the file is missing.
  main->State().ARQ2 = "3";
  scripted->ExpectMessage(mrOk, "File not found.");
  main->CHECK_SIDE->SetChecked(true);
  EXPECT_EQ(scripted->Pending(), 0u);
  EXPECT_FALSE(side->Visible());
}

}  // namespace
}  // namespace hair::test
