/*
 * Checks file-name parsing, URL types, temporary files, folder listing, a string list and list
 * copying against literal expectations. Tests that touch the disk use the TempFolder fixture,
 * which gives each its own new folder. Its fDir ends in a slash, so file names are appended
 * directly. Items drains a listing into a vector, so one comparison covers both names and order.
 * One test changes the global IETemporaryPath and puts it back before checking anything.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "imaging/model/fileutils.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ie-fileutils-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string. If it fails, the assert
    // leaves SetUp before fDir is set and gtest skips the test body.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    fDir = tmpl + "/";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(fDir, ec);
  }
  void Touch(const std::string& name) { std::ofstream(fDir + name) << "x"; }
  std::string fDir;
};

std::vector<std::string> Items(const std::string& pattern, bool files, bool dirs) {
  // The object keeps its place between getItem calls, so the same one must serve the whole loop.
  TIEDirContent content(pattern);
  std::vector<std::string> names;
  std::string name;
  while (content.getItem(name, files, dirs)) names.push_back(name);
  return names;
}

}  // namespace

TEST(FileNames, ExtensionsAndLists) {
  // The extension is lower-cased and begins at the last dot after the last slash or backslash:
  // "photo.tar.GZ" gives ".gz", "dir.x/name" gives nothing.
  const struct {
    const char* name;
    const char* withDot;
  } ext[] = {
      {"a/B.JPG", ".jpg"}, {"photo.tar.GZ", ".gz"}, {"dir.x/name", ""},       {"dir.x\\name", ""},
      {"name.", "."},      {"noext", ""},           {".profile", ".profile"},
  };
  for (const auto& c : ext) {
    EXPECT_EQ(IEExtractFileExt(c.name, true), c.withDot) << c.name;
    // Stepping past the dot turns ".jpg" into "jpg" and "." into "". The empty case is kept apart
    // because "" has no character to step over.
    EXPECT_EQ(IEExtractFileExtW(c.name, false), *c.withDot ? c.withDot + 1 : "") << c.name;
  }

  // The whole extension has to match: "a.jp" is not in "*.jpg" and "x.peg" is not in "*.jpeg", so
  // a substring search would fail here.
  const struct {
    const char* name;
    const char* list;
    bool in;
  } lists[] = {
      {"a.JPG", "*.jpg;*.png", true}, {"a.png", "*.jpg;*.png", true}, {"a.jp", "*.jpg;*.png", false},
      {"a", "*.jpg;*.png", false},    {"a.", "*.jpg;.", false},       {"x.jpeg", "*.jpg;*.jpeg", true},
      {"x.peg", "*.jpeg", false},     {"dir.jpg/a", "*.jpg", false},
  };
  for (const auto& c : lists) EXPECT_EQ(IEFileExtInList(c.name, c.list), c.in) << c.name << " in " << c.list;

  // The path keeps its last separator, so path plus name gives back the full text.
  EXPECT_EQ(IEExtractFilePathW("a/b/c.txt"), "a/b/");
  EXPECT_EQ(IEExtractFileNameW("a/b/c.txt"), "c.txt");
  EXPECT_EQ(IEExtractFilePathW("C:\\x\\y.bmp"), "C:\\x\\");
  EXPECT_EQ(IEExtractFileNameW("C:\\x\\y.bmp"), "y.bmp");
  EXPECT_EQ(IEExtractFilePathW("plain"), "");
  EXPECT_EQ(IEExtractFileNameW("plain"), "plain");
}

TEST(FileNames, UrlTypes) {
  // Case is ignored, but the full "://" is needed: "http:/x" counts as no URL type.
  const std::pair<const char*, int32_t> cases[] = {
      {"http://x", 1}, {"HTTPS://x", 2}, {"Ftp://x", 3}, {"file:///x", 0}, {"http:/x", 0}, {"", 0},
  };
  for (const auto& [url, type] : cases) {
    EXPECT_EQ(IEGetURLTypeA(url), type) << url;
    EXPECT_EQ(IEGetURLTypeW(url), type) << url;
  }
}

TEST_F(TempFolder, FileExistsIsFalseForFoldersAndMissingNames) {
  Touch("f.txt");
  fs::create_directory(fDir + "sub");
  // The link exists but its target does not, so the existence check has to follow links.
  fs::create_symlink(fDir + "missing", fDir + "dangling");
  EXPECT_TRUE(IEFileExists(fDir + "f.txt"));
  EXPECT_TRUE(IEFileExistsW(fDir + "f.txt"));
  EXPECT_FALSE(IEFileExists(fDir + "sub"));
  EXPECT_FALSE(IEFileExists(fDir + "missing"));
  EXPECT_FALSE(IEFileExists(fDir + "dangling"));
  EXPECT_FALSE(IEFileExists(""));
}

TEST_F(TempFolder, TempNamesAreCreatedExclusively) {
  std::set<std::string> names;
  // The folder name goes into a regular expression, so its special characters are escaped first:
  // "a.b" becomes "a\.b".
  const std::regex form(std::regex_replace(fDir, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        "IMG-[0-9A-F]{8}\\.tmp");
  for (int i = 0; i < 20; ++i) {
    std::string name;
    IEGetTempFileNameIn("IMG", fDir, name);
    EXPECT_TRUE(std::regex_match(name, form)) << name;
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0) << name;  // the name is taken by a new empty file
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(name);
  }
  // The set drops duplicates, so 20 entries prove 20 different names.
  EXPECT_EQ(names.size(), 20u);

  // A folder that takes no files is an error, not an endless search.
  std::string name = "unchanged";
  EXPECT_THROW(IEGetTempFileNameIn("IMG", fDir + "missing/", name), EFCreateError);
  // A failed call leaves the output name as it was.
  EXPECT_EQ(name, "unchanged");
}

TEST_F(TempFolder, TempNameFolderFollowsTheSetting) {
  const std::string old = IETemporaryPath;
  IETemporaryPath = fDir;
  std::string name;
  IEGetTempFileName(name);
  // Restored before the checks, because the second call below depends on the old value.
  IETemporaryPath = old;
  EXPECT_EQ(name.rfind(fDir + "ietemp-", 0), 0u) << name;
  EXPECT_TRUE(IEFileExists(name));

  IEGetTempFileName(name);  // the system's temporary folder
  EXPECT_TRUE(IEFileExists(name));
  // This file lies outside fDir, where TearDown would not remove it, so the test unlinks it
  // itself.
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(plat::GetTempPath()).parent_path());
  ::unlink(name.c_str());
}

TEST_F(TempFolder, DirContentListsByPattern) {
  Touch("b.txt");
  Touch("A.JPG");
  Touch("noext");
  fs::create_directory(fDir + "sub.d");
  // "*.*" also matches a name without a dot, and the order does not follow creation: b.txt was
  // made first.
  EXPECT_EQ(Items(fDir + "*.*", true, false), (std::vector<std::string>{"A.JPG", "b.txt", "noext"}));
  EXPECT_EQ(Items(fDir + "*.*", false, true), (std::vector<std::string>{"sub.d"}));
  EXPECT_EQ(Items(fDir + "*.*", true, true), (std::vector<std::string>{"A.JPG", "b.txt", "noext", "sub.d"}));
  EXPECT_EQ(Items(fDir + "*.jpg", true, true), (std::vector<std::string>{"A.JPG"}));
  EXPECT_EQ(Items(fDir + "?.txt", true, false), (std::vector<std::string>{"b.txt"}));
  EXPECT_TRUE(Items(fDir + "*.*", false, false).empty());
  EXPECT_TRUE(Items(fDir + "missing/*.*", true, true).empty());
  EXPECT_TRUE(Items(fDir, true, true).empty());  // no mask
}

TEST(WideStrings, AddSetGetClear) {
  TIEWideStrings list;
  EXPECT_EQ(list.Add("one"), 0);
  EXPECT_EQ(list.Add("tw\xC3\xB6"), 1);
  list.SetString(0, "uno");
  EXPECT_EQ(list.GetString(0), "uno");
  EXPECT_EQ(list.GetString(1), "tw\xC3\xB6");
  EXPECT_EQ(list.Count(), 2);
  // With two items the valid indexes are 0 and 1; an index past either end raises.
  EXPECT_THROW(list.GetString(2), EListError);
  EXPECT_THROW(list.SetString(-1, "x"), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(CopyList, DestGetsCountAndItems) {
  int a = 1, b = 2, c = 3;
  TList source, dest;
  source.Add(&a);
  source.Add(&b);
  // Three old items against two new ones show that the surplus is dropped, not just overwritten.
  dest.Add(&c);
  dest.Add(&c);
  dest.Add(&c);
  IECopyList(&source, &dest);
  ASSERT_EQ(dest.Count(), 2);
  EXPECT_EQ(dest.Items(0), &a);
  EXPECT_EQ(dest.Items(1), &b);
  // Clearing the destination before reading the source would lose everything here.
  IECopyList(&dest, &dest);  // onto itself
  EXPECT_EQ(dest.Count(), 2);
}
