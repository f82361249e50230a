#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io_test_support.h"
#include "platform/core/files.h"
#include "platform/core/inifiles.h"
#include "tests/support/childprocess.h"
#include "tests/support/failingreads.h"

using namespace plat;
using Names = std::vector<std::string>;

namespace {

const char* kSettings =
    "; Settings of the salon studio\n"
    "\n"
    "[Plexaro 2012]\n"
    "Version=2012\n"
    "ThumbsSize = 185\n"
    "; seconds between two styles\n"
    "AutoTime=3\n"
    "\n"
    "[Window]\n"
    "Left=10\n"
    "Top=20\n"
    "\n"
    "# another comment style\n"
    "[Recent]\n"
    "File1=/data/Photos/Mold.JPG\n";

}  // namespace

TEST(IniFile, MissingFileReadsDefaults) {
  iotest::ScratchDir dir;
  std::string name = dir / "px2012.ini";
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("Plexaro 2012", "Version", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("Plexaro 2012", "ThumbsSize", 185), 185);
  EXPECT_EQ(ini.ReadBool("Plexaro 2012", "Flag", true), true);
  EXPECT_EQ(ini.ReadFloat("Plexaro 2012", "Zoom", 1.5), 1.5);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_TRUE(ini.ReadSection("Plexaro 2012").empty());
  EXPECT_FALSE(ini.SectionExists("Plexaro 2012"));
  EXPECT_FALSE(ini.ValueExists("Plexaro 2012", "Version"));
  ini.EraseSection("Plexaro 2012");  // nothing to do: nothing written
  ini.DeleteKey("Plexaro 2012", "Version");
  ini.UpdateFile();
  EXPECT_FALSE(FileExists(name));  // reading never creates the file

  ini.WriteString("Plexaro 2012", "Version", "2012");  // the first write does
  EXPECT_EQ(iotest::ReadText(name), "[Plexaro 2012]\nVersion=2012\n");
}

TEST(IniFile, WritingAKeyKeepsTheRestOfTheFile) {
  iotest::ScratchDir dir;
  std::string name = dir / "settings.ini";
  iotest::WriteText(name, kSettings);
  {
    TIniFile ini(name);
    ini.WriteInteger("plexaro 2012", "thumbssize", 200);  // names ignore case
    ini.WriteString("Plexaro 2012", "StylesButton", "Styles1");
    ini.WriteString("Window", "Top", "20");  // unchanged value
    ini.WriteString("New Section", "Key", "v");
  }
  EXPECT_EQ(iotest::ReadText(name),
            "; Settings of the salon studio\n"
            "\n"
            "[Plexaro 2012]\n"
            "Version=2012\n"
            "ThumbsSize = 200\n"
            "; seconds between two styles\n"
            "AutoTime=3\n"
            "StylesButton=Styles1\n"
            "\n"
            "[Window]\n"
            "Left=10\n"
            "Top=20\n"
            "\n"
            "# another comment style\n"
            "[Recent]\n"
            "File1=/data/Photos/Mold.JPG\n"
            "\n"
            "[New Section]\n"
            "Key=v\n");
  // No temporary file is left beside it.
  EXPECT_EQ(iotest::EntryCount(dir.path()), 1u);

  TIniFile again(name);
  EXPECT_EQ(again.ReadInteger("Plexaro 2012", "ThumbsSize", 0), 200);
  EXPECT_EQ(again.ReadSection("Plexaro 2012"), (Names{"Version", "ThumbsSize", "AutoTime", "StylesButton"}));
  EXPECT_EQ(again.ReadSections(), (Names{"Plexaro 2012", "Window", "Recent", "New Section"}));
}

TEST(IniFile, ValuesMayHoldEqualsSigns) {
  iotest::ScratchDir dir;
  std::string name = dir / "eq.ini";
  iotest::WriteText(name, "[s]\nformula = a=b+c \nempty=\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("s", "formula", "?"), "a=b+c");
  EXPECT_EQ(ini.ReadString("s", "empty", "?"), "");  // present but empty: not the default
  EXPECT_TRUE(ini.ValueExists("s", "empty"));
  ini.WriteString("s", "query", "x=1&y=2");
  ini.WriteString("s", "formula", "==");
  EXPECT_EQ(iotest::ReadText(name), "[s]\nformula = ==\nempty=\nquery=x=1&y=2\n");
  TIniFile back(name);
  EXPECT_EQ(back.ReadString("s", "query", ""), "x=1&y=2");
  EXPECT_EQ(back.ReadSectionValues("s"), (Names{"formula===", "empty=", "query=x=1&y=2"}));
}

TEST(IniFile, CaseInsensitiveNames) {
  iotest::ScratchDir dir;
  std::string name = dir / "case.ini";
  iotest::WriteText(name, "[Main]\nColour=red\n[\xC3\x89T\xC3\x89]\n\xC3\x89t\xC3\xA9=summer\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("MAIN", "COLOUR", ""), "red");
  EXPECT_EQ(ini.ReadString("main", "colour", ""), "red");
  EXPECT_EQ(ini.ReadString("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", ""), "summer");  // été / ÉTÉ
  EXPECT_TRUE(ini.SectionExists("mAiN"));
  EXPECT_TRUE(ini.ValueExists("main", "colour"));
  EXPECT_FALSE(ini.ValueExists("main", "color"));
}

TEST(IniFile, NumbersAndBooleans) {
  iotest::ScratchDir dir;
  std::string name = dir / "n.ini";
  iotest::WriteText(name,
                    "[n]\n"
                    "dec=-42\nhex1=$1F\nhex2=0x10\nbig=99999999999\njunk=12abc\nspace= 7 \n"
                    "f1=3.25\nf2=3,25\nf3=1E3\nf4=abc\nf5=1,000.5\n"
                    "b1=1\nb0=0\nbt=True\nbf=no\nbx=maybe\nb5=5\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadInteger("n", "dec", 0), -42);
  EXPECT_EQ(ini.ReadInteger("n", "hex1", 0), 31);
  EXPECT_EQ(ini.ReadInteger("n", "hex2", 0), 16);
  EXPECT_EQ(ini.ReadInteger("n", "big", -1), -1);  // does not fit 32 bits
  EXPECT_EQ(ini.ReadInt64("n", "big", -1), 99999999999);
  EXPECT_EQ(ini.ReadInteger("n", "junk", -1), -1);
  EXPECT_EQ(ini.ReadInteger("n", "space", -1), 7);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "f1", 0), 3.25);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "f2", 0), 3.25);  // a decimal comma reads too
  EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "f3", 0), 1000);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "f4", -1), -1);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "f5", -1), -1);
  EXPECT_TRUE(ini.ReadBool("n", "b1", false));
  EXPECT_FALSE(ini.ReadBool("n", "b0", true));
  EXPECT_TRUE(ini.ReadBool("n", "bt", false));
  EXPECT_FALSE(ini.ReadBool("n", "bf", true));
  EXPECT_TRUE(ini.ReadBool("n", "bx", true));
  EXPECT_FALSE(ini.ReadBool("n", "bx", false));
  EXPECT_TRUE(ini.ReadBool("n", "b5", false));

  ini.WriteBool("w", "on", true);
  ini.WriteBool("w", "off", false);
  ini.WriteFloat("w", "tenth", 0.1);
  ini.WriteFloat("w", "neg", -2.5);
  ini.WriteInt64("w", "i64", -9000000000);
  TIniFile back(name);
  EXPECT_EQ(back.ReadString("w", "on", ""), "1");
  EXPECT_EQ(back.ReadString("w", "off", ""), "0");
  EXPECT_EQ(back.ReadString("w", "tenth", ""), "0.1");
  EXPECT_EQ(back.ReadFloat("w", "tenth", 0), 0.1);
  EXPECT_EQ(back.ReadString("w", "neg", ""), "-2.5");
  EXPECT_EQ(back.ReadInt64("w", "i64", 0), -9000000000);
}

TEST(IniFile, BomAndLineEndingsAreKept) {
  iotest::ScratchDir dir;
  std::string name = dir / "bom.ini";
  iotest::WriteText(name, "\xEF\xBB\xBF[a]\r\nk=v\r\n\r\n[b]\r\nx=1\r\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadSections(), (Names{"a", "b"}));  // the mark is not part of the name
  EXPECT_EQ(ini.ReadString("a", "k", ""), "v");
  ini.WriteString("a", "k2", "w");
  EXPECT_EQ(iotest::ReadText(name), "\xEF\xBB\xBF[a]\r\nk=v\r\nk2=w\r\n\r\n[b]\r\nx=1\r\n");
}

TEST(IniFile, StrayCarriageReturnsChangeNothing) {
  iotest::ScratchDir dir;
  std::string name = dir / "cr.ini";
  iotest::WriteText(name, "[s]\nk\r=v\r\r");  // an unterminated last line ending in CRs
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("s", "k", ""), "v");
  ini.WriteString("t", "x", "1");  // the file now has CRLF, and reads the same
  EXPECT_EQ(iotest::ReadText(name), "[s]\nk\r=v\r\r\n\n[t]\nx=1\n");
  TIniFile back(name);
  EXPECT_EQ(back.ReadSection("s"), (Names{"k"}));
  EXPECT_EQ(back.ReadString("s", "k", ""), "v");
}

TEST(IniFile, Windows1252FilesAreRead) {
  iotest::ScratchDir dir;
  std::string name = dir / "old.ini";
  iotest::WriteText(name, "[Caf\xE9]\nName=Jos\xE9 \x80\n");  // not UTF-8: Windows-1252
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString("Caf\xC3\xA9", "Name", ""), "Jos\xC3\xA9 \xE2\x82\xAC");
}

TEST(IniFile, EraseSectionAndDeleteKey) {
  iotest::ScratchDir dir;
  std::string name = dir / "e.ini";
  iotest::WriteText(name, kSettings);
  TIniFile ini(name);
  ini.EraseSection("window");
  ini.DeleteKey("Plexaro 2012", "autotime");
  ini.DeleteKey("Plexaro 2012", "missing");
  EXPECT_EQ(iotest::ReadText(name),
            "; Settings of the salon studio\n"
            "\n"
            "[Plexaro 2012]\n"
            "Version=2012\n"
            "ThumbsSize = 185\n"
            "; seconds between two styles\n"
            "\n"
            "[Recent]\n"
            "File1=/data/Photos/Mold.JPG\n");
  EXPECT_FALSE(ini.SectionExists("Window"));
  EXPECT_EQ(ini.ReadInteger("Window", "Left", -1), -1);
  EXPECT_FALSE(ini.ValueExists("Plexaro 2012", "AutoTime"));
}

TEST(IniFile, EmptySectionsAndRepeats) {
  iotest::ScratchDir dir;
  std::string name = dir / "r.ini";
  iotest::WriteText(name, "orphan=1\n[Empty]\n[s]\na=1\na=2\n[S]\nb=3\njunk line\n");
  TIniFile ini(name);
  EXPECT_TRUE(ini.SectionExists("Empty"));
  EXPECT_TRUE(ini.ReadSection("Empty").empty());
  EXPECT_EQ(ini.ReadSections(), (Names{"Empty", "s"}));
  EXPECT_EQ(ini.ReadString("s", "a", ""), "1");  // the first wins
  EXPECT_EQ(ini.ReadString("s", "b", ""), "3");  // a repeated section adds to the first
  EXPECT_EQ(ini.ReadSection("s"), (Names{"a", "b"}));
  EXPECT_EQ(ini.ReadString("", "orphan", "none"), "none");  // before any section: no key
  ini.WriteString("Empty", "k", "v");                       // right under the header
  ini.DeleteKey("s", "a");                                  // every copy
  EXPECT_EQ(iotest::ReadText(name), "orphan=1\n[Empty]\nk=v\n[s]\n[S]\nb=3\njunk line\n");
}

TEST(IniFile, RefusesWhatTheFormatCannotHold) {
  iotest::ScratchDir dir;
  TIniFile ini(dir / "bad.ini");
  EXPECT_THROW(ini.WriteString("s", "a=b", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("s", "", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("s", "[k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("s", ";k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("", "k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("a]b", "k", "v"), EIniFileException);
  EXPECT_THROW(ini.WriteString("s", "k", "two\nlines"), EIniFileException);
  EXPECT_FALSE(FileExists(dir / "bad.ini"));

  TIniFile nowhere(dir / "missing-folder/x.ini");
  try {
    nowhere.WriteString("s", "k", "v");
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + (dir / "missing-folder/x.ini") + ". No such file or directory");
  }
  EXPECT_EQ(nowhere.ReadString("s", "k", "default"), "default");  // the failed write is forgotten
}

TEST(IniFile, SeesChangesMadeByAnotherWriter) {
  iotest::ScratchDir dir;
  std::string name = dir / "shared.ini";
  TIniFile main(name);
  TIniFile prefs(name);
  main.WriteString("Plexaro 2012", "ThumbsSize", "185");
  prefs.WriteString("Plexaro 2012", "AutoTime", "5");  // prefs reads main's write first
  EXPECT_EQ(main.ReadString("Plexaro 2012", "AutoTime", ""), "5");
  main.WriteString("Plexaro 2012", "Version", "2012");
  EXPECT_EQ(iotest::ReadText(name), "[Plexaro 2012]\nThumbsSize=185\nAutoTime=5\nVersion=2012\n");
}

TEST(MemIniFile, WritesWaitForUpdateFile) {
  iotest::ScratchDir dir;
  std::string name = dir / "mem.ini";
  iotest::WriteText(name, "[a]\nk=1\n");
  {
    TMemIniFile ini(name);
    ini.WriteString("a", "k", "2");
    ini.WriteString("b", "x", "y");
    EXPECT_EQ(ini.ReadString("a", "k", ""), "2");
    EXPECT_EQ(iotest::ReadText(name), "[a]\nk=1\n");
    ini.UpdateFile();
    EXPECT_EQ(iotest::ReadText(name), "[a]\nk=2\n\n[b]\nx=y\n");
    ini.WriteString("a", "k", "3");
  }  // freed without UpdateFile: the change is dropped
  EXPECT_EQ(iotest::ReadText(name), "[a]\nk=2\n\n[b]\nx=y\n");
}

TEST(IniFile, KeepsThePermissionsOfTheFile) {
  iotest::ScratchDir dir;
  std::string name = dir / "private.ini";
  iotest::WriteText(name, "[a]\nk=1\n");
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  TIniFile(name).WriteString("a", "k", "2");
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A settings name that leads to something that is no settings file (a
// pipe, which made the start wait for a writer; a device read without end;
// a file of /proc) reads as empty at once, and is never replaced.
TEST(IniFile, SpecialFilesReadAsEmptyWithoutWaiting) {
  iotest::ScratchDir dir;
  const std::string fifo = dir / "px2012.ini", zero = dir / "zero.ini", proc = dir / "proc.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(::symlink("/proc/self/status", proc.c_str()), 0);
  for (const std::string& name : {fifo, zero, proc}) {
    SCOPED_TRACE(name);
    const auto r = testsupport::RunInChild([&] {
      TIniFile ini(name);
      std::string out = ini.ReadString("Plexaro 2012", "Version", "none") + "|" + ini.ReadError() + "|";
      try {
        ini.WriteString("Plexaro 2012", "Version", "1");
      } catch (const EIniFileException& e) {
        out += e.Message();
      }
      return out;
    });
    ASSERT_TRUE(r.Returned) << "reading the settings blocked";
    EXPECT_LT(r.PeakGrowthKiB, 16 * 1024);
    EXPECT_EQ(r.Output, "none|Cannot read file \"" + name + "\". It is not a regular file|Unable to write to " + name +
                            ". It is not a regular file");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A settings file that cannot be read (a failing disk) reads as empty, and
// the settings it holds are not replaced by a write of the few keys the
// program knows; once it reads again, TIniFile takes it up.
TEST(IniFile, AFileThatCannotBeReadIsNotReplaced) {
  iotest::ScratchDir dir;
  const std::string name = dir / "px2012.ini";
  iotest::WriteText(name, kSettings);
  {
    testsupport::TFailingReads eio(name, 1);
    TMemIniFile mem(name);
    EXPECT_EQ(mem.ReadString("Plexaro 2012", "Version", "none"), "none");
    EXPECT_EQ(mem.ReadError(), "Cannot read file \"" + name + "\". Input/output error");
    mem.WriteString("Plexaro 2012", "AutoTime", "9");
    try {
      mem.UpdateFile();
      ADD_FAILURE() << "the file was replaced";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), "Unable to write to " + name + ". Input/output error");
    }
  }
  EXPECT_EQ(iotest::ReadText(name), kSettings);
  {
    testsupport::TFailingReads eio(name, 1);
    TIniFile ini(name);
    EXPECT_FALSE(ini.ReadError().empty());
    // The next operation reads the file again (the fault was the first read).
    EXPECT_EQ(ini.ReadString("Plexaro 2012", "Version", "none"), "2012");
    EXPECT_TRUE(ini.ReadError().empty());
  }
}
