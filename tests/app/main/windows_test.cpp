// The about window with its scrambled caption, and the side view.
#include <gtest/gtest.h>

#include "app/controls/lbbutton.h"
#include "app/encryptit.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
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

// A thumbnail list with the focus shows it as a frame on all four sides of
// the selected thumbnail's cell: drawn outside the cell, the cell's border,
// the next cell and the list's edge covered all but its bottom edge.
TEST_F(Windows, TheListsFocusFrameShowsOnAllFourSides) {
  CopySampleData();
  Create();
  main->FormActivate(main.get());
  main->Show();
  ie::TRedarAzMView* strip = main->IEMV_Fotos;
  ASSERT_GE(strip->ImageCount(), 2);
  // The whole control as painted (its frame too).
  TBitmap with, without;
  main->BTDELETE->SetFocus();
  static_cast<plat::TWinControl*>(strip)->PaintTo(without);
  strip->SetFocus();
  ASSERT_TRUE(strip->Focused());
  static_cast<plat::TWinControl*>(strip)->PaintTo(with);
  ASSERT_EQ(with.Width(), without.Width());
  ASSERT_EQ(with.Height(), without.Height());
  // The first thumbnail's cell: where a click hits it, in client points.
  int x0 = strip->ClientWidth(), y0 = strip->ClientHeight(), x1 = -1, y1 = -1;
  for (int y = 0; y < strip->ClientHeight(); ++y)
    for (int x = 0; x < strip->ClientWidth(); ++x)
      if (strip->ImageAtPos(x, y, true) == 0) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
  ASSERT_GT(x1, x0);
  const int w = x1 - x0, h = y1 - y0;
  // In the picture of the control: past its frame.
  const TPoint client = strip->ClientToScreen(TPoint{0, 0});
  const TPoint corner = strip->Parent()->ClientToScreen(TPoint{strip->Left(), strip->Top()});
  x0 += client.X - corner.X;
  y0 += client.Y - corner.Y;
  // The pixels the focus changed along each side, inside the cell.
  const auto changed = [&](int X0, int Y0, int X1, int Y1) {
    int n = 0;
    for (int y = std::max(0, Y0); y < std::min(Y1, with.Height()); ++y)
      for (int x = std::max(0, X0); x < std::min(X1, with.Width()); ++x)
        n += with.Canvas()->Pixels(x, y) != without.Canvas()->Pixels(x, y);
    return n;
  };
  EXPECT_GT(changed(x0, y0, x0 + w, y0 + 3), w / 4) << "top";
  EXPECT_GT(changed(x0, y0 + h - 3, x0 + w, y0 + h), w / 4) << "bottom";
  EXPECT_GT(changed(x0, y0, x0 + 3, y0 + h), h / 4) << "left";
  EXPECT_GT(changed(x0 + w - 3, y0, x0 + w, y0 + h), h / 4) << "right";
  main->Hide();
}

}  // namespace
}  // namespace hair::test
