/*
 * Runs the file, claim, file-name and listing functions of plat against real entries and plain
 * strings, and compares results, errno and what is left on disk. Tests that need entries build
 * them in a scratch folder of their own, while most name tests work on text alone. Ordinary
 * failures come back as false, -1, an empty result or an error code, so a check of errno has to
 * follow its call before anything else can change it. The claim tests fork children that end
 * without cleanup to leave files behind, and most listing tests start from the same Tree. TMPDIR
 * is shared by the whole process, so the test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io_test_support.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "tests/support/failingreads.h"

using namespace plat;
using Names = std::vector<std::string>;

// --- Existence -------------------------------------------------------------------

TEST(Files, ExistenceTests) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "f.txt", "12345");
  // Relative link targets are resolved from the folder that holds the link, so "f.txt" reaches the
  // file beside it, while "gone" names nothing.
  ASSERT_EQ(::symlink("f.txt", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "dirlink").c_str()), 0);

  EXPECT_TRUE(FileExists(dir / "f.txt"));
  EXPECT_FALSE(FileExists(dir.path()));  // a folder is not a file
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(""));
  // Links are followed before the kind is judged: this one ends at a regular file and counts, the
  // dangling one ends nowhere and doesn't.
  EXPECT_TRUE(FileExists(dir / "link"));
  EXPECT_FALSE(FileExists(dir / "dangling"));
  // A trailing slash asks for a folder, so the name of a regular file with a slash after it finds
  // nothing.
  EXPECT_FALSE(FileExists(dir / "f.txt/"));

  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_TRUE(DirectoryExists(dir.path() + "/"));
  EXPECT_TRUE(DirectoryExists(dir / "dirlink"));
  EXPECT_FALSE(DirectoryExists(dir / "f.txt"));
  EXPECT_FALSE(DirectoryExists(""));

  EXPECT_EQ(FileSizeByName(dir / "f.txt"), 5);
  // A folder gives the same -1 as a missing name, so a caller can't tell the two apart by this
  // result; QueryFileSize raises for a folder instead.
  EXPECT_EQ(FileSizeByName(dir.path()), -1);
  EXPECT_EQ(FileSizeByName(dir / "missing"), -1);
  int64_t age = FileAge(dir / "f.txt");
  // The result is a time stamp in seconds since the epoch, not the time elapsed since the file was
  // written. The upper bound leaves five seconds for clocks that differ slightly.
  EXPECT_GT(age, 1600000000);
  EXPECT_LE(age, static_cast<int64_t>(::time(nullptr)) + 5);
  EXPECT_EQ(FileAge(dir / "missing"), -1);
}

TEST(Files, Attributes) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "plain", "");
  iotest::WriteText(dir / ".hidden", "");
  iotest::WriteText(dir / "ro", "");
  // Mode 0444 has no write bit for anyone, which is what the read-only attribute is expected to
  // show.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("plain", (dir / "link").c_str()), 0);
  ASSERT_TRUE(CreateDir(dir / "sub"));

  EXPECT_EQ(FileGetAttr(dir / "plain"), faArchive);
  // Hidden comes from the leading dot of the name and is added to the kind, so the attributes are
  // compared as a whole and not bit by bit.
  EXPECT_EQ(FileGetAttr(dir / ".hidden"), faArchive | faHidden);
  EXPECT_EQ(FileGetAttr(dir / "ro"), faArchive | faReadOnly);
  EXPECT_EQ(FileGetAttr(dir / "fifo"), faSysFile);
  // The link reports its target's faArchive together with faSymLink, so the answer needs both the
  // link itself and the file it names.
  EXPECT_EQ(FileGetAttr(dir / "link"), faArchive | faSymLink);
  EXPECT_EQ(FileGetAttr(dir / "sub"), faDirectory);
  // All bits of -1 are set, so a caller must compare with -1 before testing a single attribute;
  // otherwise a missing file would look like a folder.
  EXPECT_EQ(FileGetAttr(dir / "missing"), -1);
}

// --- Creating, deleting, renaming --------------------------------------------------

TEST(Files, ForceDirectoriesAndFolders) {
  iotest::ScratchDir dir;
  // None of the three levels exists yet, so one call has to make "a", then "a/b", then "a/b/c".
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c"));
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c/"));  // already there
  iotest::WriteText(dir / "file", "");
  // A regular file in the way is a failure, whether it is the last name or, as in the next line, a
  // parent.
  EXPECT_FALSE(ForceDirectories(dir / "file"));
  EXPECT_FALSE(ForceDirectories(dir / "file/below"));
  try {
    // An empty name raises instead of returning false, and ADD_FAILURE reports the case where the
    // call simply returns.
    ForceDirectories("");
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Unable to create directory");
  }

  EXPECT_TRUE(CreateDir(dir / "one"));
  EXPECT_FALSE(CreateDir(dir / "one"));  // exists
  EXPECT_FALSE(CreateDir(dir / "x/y"));  // parent missing
  // "a" still holds "b" from the first step, and the removal is not recursive.
  EXPECT_FALSE(RemoveDir(dir / "a"));    // not empty
  EXPECT_TRUE(RemoveDir(dir / "one"));
  EXPECT_FALSE(RemoveDir(dir / "one"));
}

TEST(Files, DeleteFile) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "f", "x");
  ASSERT_EQ(::symlink("f", (dir / "link").c_str()), 0);
  ASSERT_TRUE(CreateDir(dir / "d"));
  EXPECT_TRUE(DeleteFile(dir / "link"));  // the link, not its target
  EXPECT_TRUE(FileExists(dir / "f"));
  // A folder is refused and stays; RemoveDir is the call for folders.
  EXPECT_FALSE(DeleteFile(dir / "d"));
  EXPECT_TRUE(DirectoryExists(dir / "d"));
  EXPECT_TRUE(DeleteFile(dir / "f"));
  EXPECT_FALSE(DeleteFile(dir / "f"));
  EXPECT_FALSE(DeleteFile(""));
}

TEST(Files, RenameFileNeverReplaces) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "a", "A");
  iotest::WriteText(dir / "b", "B");
  // The system's plain rename would silently replace "b". Both contents are checked because a
  // refusal must leave the source in place as well as the target.
  EXPECT_FALSE(RenameFile(dir / "a", dir / "b"));
  EXPECT_EQ(iotest::ReadText(dir / "a"), "A");
  EXPECT_EQ(iotest::ReadText(dir / "b"), "B");
  EXPECT_TRUE(RenameFile(dir / "a", dir / "c"));
  EXPECT_FALSE(FileExists(dir / "a"));
  EXPECT_EQ(iotest::ReadText(dir / "c"), "A");
  EXPECT_FALSE(RenameFile(dir / "missing", dir / "d"));
  ASSERT_TRUE(CreateDir(dir / "folder"));
  // Folders are renamed by the same call, as long as the new name is free.
  EXPECT_TRUE(RenameFile(dir / "folder", dir / "moved"));
  EXPECT_TRUE(DirectoryExists(dir / "moved"));
}

TEST(Files, CopyFile) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "src", "source bytes");
  ASSERT_EQ(::chmod((dir / "src").c_str(), 0640), 0);
  // The third argument is FailIfExists: true only lets the copy make a new file, false lets it
  // replace one.
  EXPECT_TRUE(CopyFile(dir / "src", dir / "dst", true));
  EXPECT_EQ(iotest::ReadText(dir / "dst"), "source bytes");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
  // The copy takes over the source's 0640, which was set explicitly so that it differs from the
  // usual mode of a new file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The source is changed first, so a copy that returned false but wrote anyway would show
  // "changed" in the target.
  iotest::WriteText(dir / "src", "changed");
  EXPECT_FALSE(CopyFile(dir / "src", dir / "dst", true));
  EXPECT_EQ(iotest::ReadText(dir / "dst"), "source bytes");
  EXPECT_TRUE(CopyFile(dir / "src", dir / "dst", false));
  EXPECT_EQ(iotest::ReadText(dir / "dst"), "changed");

  // With no bytes to move, the target must still be created, with size 0.
  iotest::WriteText(dir / "empty", "");
  EXPECT_TRUE(CopyFile(dir / "empty", dir / "empty2", true));
  EXPECT_EQ(FileSizeByName(dir / "empty2"), 0);
  EXPECT_FALSE(CopyFile(dir / "missing", dir / "x", false));
  EXPECT_FALSE(CopyFile(dir.path(), dir / "y", false));
  EXPECT_FALSE(FileExists(dir / "x"));
  EXPECT_FALSE(FileExists(dir / "y"));
}

// A copy that fails says why, naming both files, and leaves no new file:
// the source missing or a folder, the target there (FailIfExists), a read of
// the source that the system failed.
TEST(Files, CopyFileKeepsTheReasonOfAFailure) {
  iotest::ScratchDir dir;
  iotest::WriteText(dir / "src", "source bytes");
  iotest::WriteText(dir / "there", "old");
  const std::string src = dir / "src";
  // One way for a copy to fail, with the errno and the last part of the message it must leave.
  struct TCase {
    const char* What;
    std::string From, To;
    bool FailIfExists;
    int FailRead;  // the read of the source that fails with EIO, 0 none
    int Errno;
    std::string Reason;
  };
  // A read failure brings a sentence of its own as the reason, so the full text reads: Cannot copy
  // "src" to "z". Cannot read file "src". Input/output error. The last row aims at a file that
  // exists, which must still hold "old" after the loop.
  const std::vector<TCase> cases = {
      {"missing source", dir / "missing", dir / "x", false, 0, ENOENT, "No such file or directory"},
      {"a folder", dir.path(), dir / "y", false, 0, EISDIR, "Is a directory"},
      {"target there", src, dir / "there", true, 0, EEXIST, "File exists"},
      {"read fails", src, dir / "z", true, 1, EIO, "Cannot read file \"" + src + "\". Input/output error"},
      {"read fails, replacing", src, dir / "there", false, 1, EIO,
       "Cannot read file \"" + src + "\". Input/output error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Cleared for every row, so an errno left by the row before can't satisfy the check.
    errno = 0;
    bool copied;
    if (c.FailRead > 0) {
      // The failing reads last only for this block. The errno check comes after eio is destroyed,
      // so its destructor must leave errno as CopyFile set it.
      testsupport::TFailingReads eio(src, c.FailRead);
      copied = CopyFile(c.From, c.To, c.FailIfExists);
    } else {
      copied = CopyFile(c.From, c.To, c.FailIfExists);
    }
    EXPECT_FALSE(copied);
    EXPECT_EQ(errno, c.Errno);
    EXPECT_EQ(CopyFileError(), "Cannot copy \"" + c.From + "\" to \"" + c.To + "\". " + c.Reason);
  }
  EXPECT_FALSE(FileExists(dir / "x"));
  EXPECT_FALSE(FileExists(dir / "y"));
  EXPECT_FALSE(FileExists(dir / "z"));
  EXPECT_EQ(iotest::ReadText(dir / "there"), "old");
  EXPECT_TRUE(CopyFile(src, dir / "copy", true));
  // A successful copy clears the reason left by the failed ones, so the text belongs to the latest
  // call.
  EXPECT_EQ(CopyFileError(), "");
}

// --- File names --------------------------------------------------------------------

// Claims: a file held locked by the process at work on it. Another holder
// (another open of the file, as another process makes) cannot take it nor
// delete it as abandoned; once its process ends without letting go, the
// file is abandoned: taken over or deleted. The hidden temporary file of an
// atomic write is such a claim while the write goes on.
namespace {

// Runs Fn in a child process that ends at once afterwards (no destructor
// runs: as a process killed at that point); its exit status.
template <class F>
int InChildThatEnds(F Fn) {
  // The child works on a copy of this process's memory and open descriptors, so what Fn does to
  // variables is lost and only its changes on disk remain.
  const pid_t pid = ::fork();
  if (pid == 0) {
    Fn();
    ::_exit(0);
  }
  // Starting at -1 makes a failed wait differ from success. The value is the raw wait status: a
  // normal end gives 0, while _exit(1) inside Fn gives 256 on Linux.
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

// Names of hidden entries other than folders. An atomic write's temporary file starts with a dot,
// so this is how the tests see such files.
std::vector<std::string> HiddenNames(const std::string& Dir) {
  std::vector<std::string> names;
  for (const auto& rec : ListFolder(Dir, "*", faAnyFile & ~faDirectory))
    if (rec.Name[0] == '.') names.push_back(rec.Name);
  return names;
}

}  // namespace

TEST(FileClaims, HeldByALiveHolderAbandonedWhenItsProcessEnds) {
  iotest::ScratchDir dir;
  const std::string held = dir / "held";
  TFileClaim a;
  ASSERT_TRUE(a.Take(held));
  EXPECT_TRUE(FileExists(held));
  // Both claims live in one process, so the refusal relies on a lock that belongs to the open
  // file. Locks owned by the process, such as fcntl record locks, would let b in.
  TFileClaim b;
  EXPECT_FALSE(b.Take(held));
  EXPECT_EQ(errno, EWOULDBLOCK);
  // With false as the second argument, Take accepts only a file that is already there; by default
  // it makes a missing one, as the steps below show.
  EXPECT_FALSE(b.Take(held, false));
  EXPECT_FALSE(DeleteAbandonedFile(held));
  EXPECT_TRUE(FileExists(held));
  // Letting go also deletes the file, so a released claim leaves nothing to be found as abandoned.
  EXPECT_TRUE(a.Release());
  EXPECT_FALSE(FileExists(held));
  EXPECT_FALSE(b.Take(held, false));  // nothing there to take
  EXPECT_EQ(errno, ENOENT);
  ASSERT_TRUE(b.Take(held));
  b.Release();

  // A holder whose process ended: its file is taken over, or deleted.
  const std::string left = dir / "left", gone = dir / "gone";
  ASSERT_EQ(InChildThatEnds([&] {
              // Static claims aren't destroyed when the lambda returns, and _exit skips the
              // destructors of statics. Local ones would be destroyed on return, and the test
              // needs the files left as a killed process leaves them.
              static TFileClaim c, d;
              // A child that couldn't take both files ends with a nonzero status, which stops the
              // test here and not at a puzzling later check.
              if (!c.Take(left) || !d.Take(gone)) ::_exit(1);
            }),
            0);
  ASSERT_TRUE(FileExists(left));
  TFileClaim over;
  // Taking the file over makes it held again, so the next line may not delete it, while "gone",
  // left in the same way but not taken, can go.
  EXPECT_TRUE(over.Take(left));
  EXPECT_FALSE(DeleteAbandonedFile(left));
  EXPECT_TRUE(DeleteAbandonedFile(gone));
  EXPECT_FALSE(FileExists(gone));
  // A file nobody ever held is abandoned too.
  iotest::WriteText(dir / "plain", "x");
  EXPECT_TRUE(DeleteAbandonedFile(dir / "plain"));
}

TEST(FileClaims, AnAtomicWritesTemporaryFileIsHeldWhileItIsWritten) {
  iotest::ScratchDir dir;
  const std::string target = dir / "t.txt";
  // Held by pointer so that the stream can be destroyed before the last checks, which look at the
  // folder without it.
  auto live = std::make_unique<TAtomicFileStream>(target);
  live->Write("new", 3);
  // Another write of the same file by a process killed before its commit.
  ASSERT_EQ(InChildThatEnds([&] {
              // Never deleted, because destroying an uncommitted stream removes its temporary
              // file. The child also inherits the descriptors behind live, so its end must not
              // drop live's claim.
              static TAtomicFileStream* killed = new TAtomicFileStream(target);
              killed->Write("killed", 6);
              killed->CheckWrites();
            }),
            0);
  std::vector<std::string> temps = HiddenNames(dir.path());
  // One file belongs to live and one to the killed write: two writers of the same target get
  // different temporary names.
  ASSERT_EQ(temps.size(), 2u);
  int deleted = 0;
  for (const std::string& name : temps) {
    ASSERT_TRUE(IsAtomicTemporaryName(name)) << name;
    // The listing doesn't say which file is whose, so every one is offered for deletion and only
    // the successes are counted.
    deleted += DeleteAbandonedFile(dir / name) ? 1 : 0;
  }
  // Only the killed write's file went; the live one commits.
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(HiddenNames(dir.path()).size(), 1u);
  // The commit comes after the clean-up on purpose: it can only succeed if live's temporary file
  // was spared.
  live->Commit();
  live.reset();
  EXPECT_EQ(iotest::ReadText(dir / "t.txt"), "new");
  EXPECT_TRUE(HiddenNames(dir.path()).empty());
}

// The extension starts at the last dot after the last delimiter, and both kinds of slash delimit.
// So "x.tar.gz" gives ".gz", while in "a/b.c/d" the dot belongs to a folder and the result is
// empty. A name that is only a dot and letters counts as all extension.
TEST(FileNames, ExtractFileExtStopsAtDelimiters) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"photo.jpg", ".jpg"},
      {"a/b/photo.JPG", ".JPG"},
      {"x.tar.gz", ".gz"},
      {"a/b.c/d", ""},
      {"a\\b.c\\d", ""},
      {"x.", "."},
      {".profile", ".profile"},
      {"dir/.profile", ".profile"},
      {"noext", ""},
      {"", ""},
      {"C:\\Photos\\Mold.JPG", ".JPG"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
}

TEST(FileNames, NameAndPath) {
  EXPECT_EQ(ExtractFileName("/data/Photos/Mold.JPG"), "Mold.JPG");
  EXPECT_EQ(ExtractFileName("Mold.JPG"), "Mold.JPG");
  EXPECT_EQ(ExtractFileName("/data/"), "");
  EXPECT_EQ(ExtractFileName("C:\\Photos\\Mold.JPG"), "Mold.JPG");
  // The path keeps its final delimiter, so path and name joined give back the input:
  // "/data/Photos/" and "Mold.JPG".
  EXPECT_EQ(ExtractFilePath("/data/Photos/Mold.JPG"), "/data/Photos/");
  EXPECT_EQ(ExtractFilePath("Mold.JPG"), "");
  EXPECT_EQ(ExtractFilePath("C:\\Photos\\Mold.JPG"), "C:\\Photos\\");

  EXPECT_EQ(ExtractFileDir("/data/Photos/Mold.JPG"), "/data/Photos");
  EXPECT_EQ(ExtractFileDir("/foo"), "/");
  EXPECT_EQ(ExtractFileDir("a/b"), "a");
  EXPECT_EQ(ExtractFileDir("a/"), "a");
  // The cut leaves "a//", and its last slash is dropped only when no other delimiter stands before
  // it. "a/b" therefore gives "a", but here both slashes stay.
  EXPECT_EQ(ExtractFileDir("a//b"), "a//");
  EXPECT_EQ(ExtractFileDir("b"), "");
}

TEST(FileNames, ChangeFileExt) {
  EXPECT_EQ(ChangeFileExt("x.jpg", ".png"), "x.png");
  // Only the last extension is exchanged: ".gz" goes and ".tar" stays.
  EXPECT_EQ(ChangeFileExt("dir/x.tar.gz", ".zip"), "dir/x.tar.zip");
  EXPECT_EQ(ChangeFileExt("x.jpg", ""), "x");
  EXPECT_EQ(ChangeFileExt("x", ".lyr"), "x.lyr");
  // The only dot is in the folder's name, so there is no extension to replace and the new one is
  // appended.
  EXPECT_EQ(ChangeFileExt("a/b.c/d", ".x"), "a/b.c/d.x");
  EXPECT_EQ(ChangeFileExt("x.", ".y"), "x.y");
}

TEST(FileNames, TrailingDelimiters) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a/"), "a/");
  // A backslash already counts as a delimiter, so no slash is added after it.
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\"), "a\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");  // relative stays relative
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a/"), "a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a"), "a");
  // One delimiter is removed per call, not the whole run.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a//"), "a/");
  // The root stays whole, because without its slash it would become an empty, relative name.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(""), "");
}

TEST(FileNames, ExpandFileName) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ExpandFileName("x.txt"), cwd + "/x.txt");
  // ".." takes away the name before it and "." vanishes, which leaves "b/c.txt" below the current
  // folder. The test makes none of these names first.
  EXPECT_EQ(ExpandFileName("a/../b/./c.txt"), cwd + "/b/c.txt");
  EXPECT_EQ(ExpandFileName("."), cwd);
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  // A final slash is kept, but a final "/." is removed together with its slash, as the next line
  // shows.
  EXPECT_EQ(ExpandFileName("/a/b/"), "/a/b/");
  EXPECT_EQ(ExpandFileName("/a/b/."), "/a/b");
  EXPECT_EQ(ExpandFileName("/a//b"), "/a/b");
  EXPECT_EQ(ExpandFileName("/"), "/");
  EXPECT_EQ(ExpandFileName(""), "");
}

TEST(FileNames, CaseInsensitiveComparison) {
  EXPECT_TRUE(SameFileName("Mold.JPG", "mold.jpg"));
  EXPECT_TRUE(SameFileName("\xC3\x89mile", "\xC3\xA9MILE"));                                          // Émile / éMILE
  EXPECT_TRUE(SameFileName("\xD0\xA4\xD0\x9E\xD0\xA2\xD0\x9E", "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE"));  // ФОТО / фото
  EXPECT_FALSE(SameFileName("a", "b"));
  EXPECT_FALSE(SameFileName("a", "a "));
  EXPECT_FALSE(SameFileName("\xE9", "\xC9"));  // bytes that are not UTF-8 compare as they are
  EXPECT_TRUE(SameFileName("\xE9", "\xE9"));
  // A comparison that turned each broken byte into U+FFFD would call these two equal.
  EXPECT_FALSE(SameFileName("\xEF\xBF\xBD", "\xE9"));  // U+FFFD itself is not a broken byte
  // By bytes "B" (66) would come before "a" (97); with case ignored, "a" comes before "b" and the
  // order turns round.
  EXPECT_LT(CompareFileName("apple", "Banana"), 0);
  EXPECT_GT(CompareFileName("b", "A"), 0);
  EXPECT_LT(CompareFileName("a", "ab"), 0);
  EXPECT_EQ(CompareFileName("ABC", "abc"), 0);
}

// A "*" may stand for nothing and "?" for exactly one character, not one byte, so a two-byte
// letter matches a single "?". "*.*" matches names without a dot too, and "readme.*" matches
// "readme" but not "readmes". For "*a" on "aaa" the star must grow past the first "a", as the mask
// would otherwise end before the name. Brackets stand for themselves.
TEST(FileNames, Wildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"photo.jpg", "*.*", true},
      {"README", "*.*", true},
      {"a.b.c", "*.*", true},
      {".hidden", "*.*", true},
      {"", "*", true},
      {"x", "*", true},
      {"photo.JPG", "*.jpg", true},
      {"photo.jpgx", "*.jpg", false},
      {"photo.jpg", "*.JPG", true},
      {"readme", "readme.*", true},
      {"readme.txt", "readme.*", true},
      {"readmes", "readme.*", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"ab", "?", false},
      {"ab", "??", true},
      {"\xC3\xA9", "?", true},
      {"a.b.c", "*.c", true},
      {"abcbd", "a*b*d", true},
      {"ab", "*b*b", false},
      {"Styles1", "styles?", true},
      {"x.jpg", "x.jpg", true},
      {"X.JPG", "x.jpg", true},
      {"x.jpg", "y.jpg", false},
      {"a[1].jpg", "a[1].*", true},
      {"aaa", "*a", true},
      {"abc", "*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// --- Listings ----------------------------------------------------------------------

namespace {

// A folder with one entry of each sort the listings treat differently: plain and hidden files,
// plain and hidden folders, a pipe, a link to a file and a link to nothing.
struct Tree {
  iotest::ScratchDir dir;
  Tree() {
    // Each file contains its own name, so its size is the length of the name: 5 for "b.txt", which
    // AttributeMaskRules relies on.
    for (const char* n : {"b.txt", "A.txt", "c.JPG", "Zed", ".hidden", "a2.jpg"}) iotest::WriteText(dir / n, n);
    // EXPECT and not ASSERT, because the fatal checks return from the function and don't compile
    // in a constructor.
    EXPECT_TRUE(CreateDir(dir / "sub"));
    EXPECT_TRUE(CreateDir(dir / ".git"));
    EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(::symlink("b.txt", (dir / "link.txt").c_str()), 0);
    EXPECT_EQ(::symlink("nowhere", (dir / "dangling.txt").c_str()), 0);
  }
};

}  // namespace

TEST(Listing, SortedByNameWithoutRegardToCase) {
  Tree t;
  // Mask 0 still lists ordinary files but leaves out folders, hidden entries and the pipe. "A.txt"
  // comes before "a2.jpg" because "." sorts below "2"; by plain bytes "Zed" would stand between
  // them.
  EXPECT_EQ(ListFolderNames(t.dir.path(), "*.*", 0), (Names{"A.txt", "a2.jpg", "b.txt", "c.JPG", "link.txt", "Zed"}));
  EXPECT_EQ(ListFolderNames(t.dir.path(), "*.jpg", 0), (Names{"a2.jpg", "c.JPG"}));
  // Asking for faArchive doesn't narrow the result: the same ordinary files come as with 0.
  EXPECT_EQ(ListFolderNames(t.dir.path(), "*.txt", faArchive), (Names{"A.txt", "b.txt", "link.txt"}));
  EXPECT_EQ(ListFolderNames(t.dir.path() + "/", "?.txt", 0), (Names{"A.txt", "b.txt"}));
}

TEST(Listing, AttributeMaskRules) {
  Tree t;
  // Folders come only when asked for, with the files.
  EXPECT_EQ(ListFolderNames(t.dir.path(), "*", faDirectory),
            (Names{"A.txt", "a2.jpg", "b.txt", "c.JPG", "link.txt", "sub", "Zed"}));
  // ".git" is both hidden and a folder, so it needs both bits; with faDirectory alone it was left
  // out above.
  EXPECT_EQ(ListFolderNames(t.dir.path(), "*", faDirectory | faHidden),
            (Names{".git", ".hidden", "A.txt", "a2.jpg", "b.txt", "c.JPG", "link.txt", "sub", "Zed"}));
  // Everything (the dangling link is not there: it cannot be opened).
  EXPECT_EQ(ListFolderNames(t.dir.path()),
            (Names{".git", ".hidden", "A.txt", "a2.jpg", "b.txt", "c.JPG", "link.txt", "pipe", "sub", "Zed"}));
  EXPECT_EQ(ListFolderNames(t.dir.path(), "*", faSysFile),
            (Names{"A.txt", "a2.jpg", "b.txt", "c.JPG", "link.txt", "pipe", "Zed"}));

  auto all = ListFolder(t.dir.path());
  // A missing entry would skip its checks without a word. The name lists above have already shown
  // that each of these entries is there.
  for (const auto& r : all) {
    if (r.Name == "sub") {
      EXPECT_EQ(r.Attr, faDirectory);
    }
    if (r.Name == ".git") {
      EXPECT_EQ(r.Attr, faDirectory | faHidden);
    }
    if (r.Name == "b.txt") {
      EXPECT_EQ(r.Attr, faArchive);
      EXPECT_EQ(r.Size, 5);
      EXPECT_GT(r.Time, 1600000000);
    }
    if (r.Name == "link.txt") {
      EXPECT_EQ(r.Attr, faArchive | faSymLink);
    }
    if (r.Name == "pipe") {
      EXPECT_EQ(r.Attr, faSysFile);
    }
    if (r.Name == "sub") {
      EXPECT_EQ(r.Size, 0);
    }
  }
  // A folder that doesn't exist gives an empty list, not an exception, so the caller can't tell it
  // from an empty folder.
  EXPECT_TRUE(ListFolder(t.dir / "missing").empty());
}

TEST(Listing, FindFirstLoop) {
  Tree t;
  Names seen;
  TSearchRec sr;
  int r = FindFirst(t.dir / "*.*", faAnyFile & ~faHidden, sr);
  // 0 means sr holds an entry. Any other value is the error code itself, and ENOENT is the normal
  // end of the listing.
  while (r == 0) {
    seen.push_back(sr.Name);
    if (sr.Name == "sub") {
      EXPECT_TRUE(sr.Attr & faDirectory);
    }
    r = FindNext(sr);
  }
  FindClose(sr);
  EXPECT_EQ(r, ENOENT);
  EXPECT_EQ(seen, (Names{"A.txt", "a2.jpg", "b.txt", "c.JPG", "link.txt", "pipe", "sub", "Zed"}));
  EXPECT_EQ(FindNext(sr), ENOENT);  // closed

  EXPECT_EQ(FindFirst(t.dir / "*.png", faAnyFile, sr), ENOENT);
  EXPECT_EQ(FindFirst(t.dir / "missing/*.*", faAnyFile, sr), ENOENT);
  ASSERT_EQ(FindFirst(t.dir.path() + "/", 0, sr), 0);  // a folder with "/" lists "*"
  EXPECT_EQ(sr.Name, "A.txt");
  // The plain name is matched like a mask, without regard to case, and sr gets the name as it is
  // on disk.
  ASSERT_EQ(FindFirst(t.dir / "B.TXT", 0, sr), 0);  // a plain name finds that entry
  EXPECT_EQ(sr.Name, "b.txt");
  EXPECT_EQ(FindNext(sr), ENOENT);
  FindClose(sr);
}

TEST(Listing, CaseInsensitiveLookup) {
  iotest::ScratchDir dir;
  ASSERT_TRUE(ForceDirectories(dir / "Photos"));
  iotest::WriteText(dir / "Photos/Mold.JPG", "");
  // The two names differ only in case, so the test needs a file system that keeps such names
  // apart.
  iotest::WriteText(dir / "both.txt", "");
  iotest::WriteText(dir / "BOTH.TXT", "");

  EXPECT_EQ(FindNameInFolder(dir / "Photos", "mold.jpg"), "Mold.JPG");
  EXPECT_EQ(FindNameInFolder(dir / "Photos", "Mold.JPG"), "Mold.JPG");
  EXPECT_EQ(FindNameInFolder(dir.path(), "photos"), "Photos");
  EXPECT_EQ(FindNameInFolder(dir.path(), "BOTH.TXT"), "BOTH.TXT");  // the exact name first
  // No entry has exactly this spelling and both match without case. "B" (66) sorts below "b" (98),
  // so the upper-case one is chosen whatever order the folder is read in.
  EXPECT_EQ(FindNameInFolder(dir.path(), "Both.txt"), "BOTH.TXT");  // else the first by bytes
  EXPECT_EQ(FindNameInFolder(dir.path(), "none"), std::nullopt);
  EXPECT_EQ(FindNameInFolder(dir / "missing", "x"), std::nullopt);
  EXPECT_EQ(FindNameInFolder(dir.path(), "Photos/Mold.JPG"), std::nullopt);  // one name only

  EXPECT_EQ(FindPathCaseInsensitive(dir / "PHOTOS/mold.jpg"), dir / "Photos/Mold.JPG");
  EXPECT_EQ(FindPathCaseInsensitive(dir / "photos/"), dir / "Photos/");
  // Each part is looked up by itself and ".." stays as written, so the path comes back corrected
  // in case but not shortened.
  EXPECT_EQ(FindPathCaseInsensitive(dir / "photos/../photos/MOLD.jpg"), dir / "Photos/../Photos/Mold.JPG");
  EXPECT_EQ(FindPathCaseInsensitive(dir / "photos/none.jpg"), std::nullopt);
  EXPECT_EQ(FindPathCaseInsensitive(""), std::nullopt);
}

// --- The temporary folder ----------------------------------------------------------

TEST(Files, TempPathFollowsTMPDIR) {
  iotest::ScratchDir dir;
  const char* old = std::getenv("TMPDIR");
  // Copied at once, because the setenv calls below may overwrite the text old points to.
  // Afterwards old only tells whether the variable was set.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  EXPECT_EQ(GetTempPath(), dir.path() + "/");
  ::setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
  EXPECT_EQ(GetTempPath(), dir.path() + "/");
  {
    std::string name;
    // An empty folder argument means the temporary folder, so the reported name must start with
    // the TMPDIR set above.
    int fd = CreateTemporaryFile("", "x", &name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(name.rfind(dir.path(), 0), 0u) << name;
    ::close(fd);
  }
  ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
  // A TMPDIR that names no folder is passed over in favour of /tmp/, just like an empty or unset
  // one below.
  EXPECT_EQ(GetTempPath(), "/tmp/");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(GetTempPath(), "/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(GetTempPath(), "/tmp/");
  // If TMPDIR wasn't set at the start, the unsetenv above has already restored that state.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}
