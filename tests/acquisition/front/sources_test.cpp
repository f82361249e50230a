// Naming sources: the source strings Name||Location||API||TYPE (built,
// parsed and recognised, including texts too short or malformed to parse),
// and the mounted volumes camera cards are looked for on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "imaging/acquisition/acquiresource.h"
#include "platform/devices/volumes.h"

using namespace ie;

namespace {

TEST(AcquireSourceStr, ParsesAndFormats) {
  struct Case {
    std::string text;
    TIEAcquireSource source;
  } cases[] = {
      {"Scan||0||TWN||SCN", IEMakeAcquireSource(ieaTwain, 0, "Scan", ieadScanner)},
      {"Flatbed Scanner 2||1||TWN||SCN", IEMakeAcquireSource(ieaTwain, 1, "Flatbed Scanner 2", ieadScanner)},
      {"Cam||2||wia||cam", IEMakeAcquireSource(ieaWIA, 2, "Cam", ieadCamera)},
      {"Device on /media/u/CARD||/media/u/CARD/DCIM/||DCM||DRV",
       IEMakeAcquireSource(ieaDCIM, std::string("/media/u/CARD/DCIM/"), "Device on /media/u/CARD", ieadDrive)},
      {"X||-3||TWN||???", IEMakeAcquireSource(ieaTwain, -3, "X", ieadUnknown)},
      {"||||DCM||---", IEMakeAcquireSource(ieaDCIM, std::string(), "", ieadUnknown)},
      // A name holding "||" moves its rest into the location.
      {"A||B||/x||DCM||DRV", IEMakeAcquireSource(ieaDCIM, std::string("B||/x"), "A", ieadDrive)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IEStrToAcquireSource(c.text), c.source) << c.text;
    EXPECT_TRUE(IEIsAcquireSourceStr(c.text)) << c.text;
  }
  EXPECT_EQ(IEAcquireSourceToStr(cases[3].source), cases[3].text);
  EXPECT_EQ(IEAcquireSourceToStr(cases[4].source), "X||-3||TWN||---");
  EXPECT_EQ(IEAcquireSourceToStr(IEMakeAcquireSource(ieaTwain, std::monostate(), "Name", ieadScanner)),
            "Name||||TWN||SCN");
  EXPECT_EQ(IEAcquireSourceToStr(IEEmptyAcquireSource()), "||-1||---||---");
}

TEST(AcquireSourceStr, MalformedTextsGiveTheEmptySource) {
  const std::string texts[] = {
      "", "|", "||", "TWN||SCN", "||TWN||SCN", "x||TWN||SCN",  // too short
      "||||TWN||SCN",                                          // empty location is no index
      "Scan||one||WIA||CAM", "Scan||1.5||TWN||SCN", "Scan|| 1||TWN||SCN", "Scan||99999999999||TWN||SCN",
      "Scan||1||XYZ||SCN",                     // unknown interface
      "no separators in the head||TWN||SCN",  // head without "||"
      "/media/u/CARD/DCIM/",
  };
  for (const auto& t : texts) EXPECT_EQ(IEStrToAcquireSource(t), IEEmptyAcquireSource()) << t;
  for (const std::string t : {"/media/u/CARD/DCIM/", "", "||", "|||||TWN||S", "abcdefghijkl"})
    EXPECT_FALSE(IEIsAcquireSourceStr(t)) << t;
}

}  // namespace

// The mount table: escapes undone, pseudo file systems left out, cards found
// by the device's removable flag or by an automounter's folder.
namespace {

TEST(MountedVolumes, ParsesTheMountTable) {
  const std::string table =
      "proc /proc proc rw 0 0\n"
      "/dev/sda2 / ext4 rw 0 0\n"
      "/dev/sdb1 /mnt/my\\040card vfat rw 0 0\n"
      "/dev/mmcblk0p1 /run/media/u/EOS_DIGITAL exfat rw 0 0\n"
      "/dev/sdc1 /media/u/USB/ vfat rw 0 0\n"
      "broken-line\n";
  const auto v = plat::ParseMountTable(table, [](const std::string& d) { return d == "/dev/sdb1"; });
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].Root, "/");
  EXPECT_FALSE(v[0].Removable);
  EXPECT_EQ(v[1].Root, "/mnt/my card");
  EXPECT_TRUE(v[1].Removable);
  EXPECT_EQ(v[2].Root, "/run/media/u/EOS_DIGITAL");
  EXPECT_TRUE(v[2].Removable);
  EXPECT_EQ(v[3].Root, "/media/u/USB");
  EXPECT_EQ(v[3].Device, "/dev/sdc1");
  EXPECT_TRUE(v[3].Removable);
  EXPECT_FALSE(plat::IsRemovableBlockDevice("/proc/self"));
}

// Block devices by their folders in /sys: a USB reader's card is marked
// removable; an SD card in the computer's own reader is not, but its type
// says it is a card; built-in flash memory (eMMC) and disks are neither. A
// /sys tree and device nodes made in a temporary folder stand for the
// system's.
TEST(MountedVolumes, CardsInUsbAndBuiltInReadersAreRemovable) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(::testing::TempDir()) / "sysblock";
  fs::remove_all(root);
  auto put = [](const fs::path& File, const std::string& Text) {
    fs::create_directories(File.parent_path());
    std::ofstream(File) << Text;
  };
  // disk: its folder below devices/, the card's folder (device/) with its
  // type, and each node in dev/ with its link in class/block/.
  auto disk = [&](const std::string& Name, const std::string& Partition, const std::string& Removable,
                  const std::string& Type) {
    const fs::path folder = root / "sys" / "devices" / "host" / ("card_" + Name);
    const fs::path diskFolder = folder / "block" / Name;
    put(diskFolder / "removable", Removable + "\n");
    if (!Type.empty()) {
      put(folder / "type", Type + "\n");
      fs::create_directory_symlink(folder, diskFolder / "device");
    }
    fs::create_directories(diskFolder / Partition);
    fs::create_directories(root / "sys" / "class" / "block");
    fs::create_directory_symlink(diskFolder / Partition, root / "sys" / "class" / "block" / Partition);
    put(root / "dev" / Partition, "");
    return (root / "dev" / Partition).string();
  };
  const std::string usb = disk("sdb", "sdb1", "1", "");
  const std::string sd = disk("mmcblk0", "mmcblk0p1", "0", "SD");
  const std::string emmc = disk("mmcblk1", "mmcblk1p1", "0", "MMC");
  const std::string fixed = disk("sda", "sda2", "0", "");
  const std::string sys = (root / "sys").string();
  EXPECT_TRUE(plat::IsRemovableBlockDevice(usb, sys));
  EXPECT_TRUE(plat::IsRemovableBlockDevice(sd, sys));
  EXPECT_FALSE(plat::IsRemovableBlockDevice(emmc, sys));
  EXPECT_FALSE(plat::IsRemovableBlockDevice(fixed, sys));
  EXPECT_FALSE(plat::IsRemovableBlockDevice((root / "dev" / "nothing").string(), sys));
  fs::remove_all(root);
}

// The environment's folders stand for removable volumes, ahead of the
// system's.
TEST(MountedVolumes, TheEnvironmentAddsCardFolders) {
  ::setenv("IE_DCIM_VOLUMES", "/tmp/cardA/::/tmp/card B", 1);
  const auto v = plat::MountedVolumes();
  ::unsetenv("IE_DCIM_VOLUMES");
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[0].Root, "/tmp/cardA");
  EXPECT_EQ(v[1].Root, "/tmp/card B");
  EXPECT_TRUE(v[0].Removable && v[1].Removable);
  EXPECT_TRUE(v.size() == 2 || v[2].Root != "/tmp/card B");
}

}  // namespace
