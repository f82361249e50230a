// Names that are no regular file (a pipe, a device, a file of /proc), as
// pictures and as clips, under every way the library reads a file by name:
// a load by extension, a load by content, a parameter read, the grid's
// loads (of a file, of a page list, of an image named by file), the TIFF
// editor's page removal and the metadata injections.
// A pipe named as a picture made each of them wait for a writer for ever,
// and a device of endless zeros (a link to /dev/zero named as a picture)
// made detection read without end; each is refused now, with the reason
// the writers give. A folder, an empty file and a file that may not be read
// answer with the system's reason (or the reader's, for the empty file).
// The calls on a name run in a child process that a deadline ends, so a
// call that hangs fails the test, named, instead of hanging it.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/multiimageio.h"
#include "tests/support/childprocess.h"
#include "tests/support/externaltools.h"
#include "tests/views/multiio/multiiofixture.h"

namespace {

using namespace ie;
using namespace multiiotest;

class SpecialFiles : public IOStarted {};

enum TEntry { eLoad, eAuto, eParams, eGrid, eRemovePage, eInjectJpeg, eInjectTIFF, eGridShow, eGridPages };
const char* const kEntryNames[] = {"LoadFromFile",        "LoadFromFileAuto", "ParamsFromFile", "grid LoadFromFile",
                                   "IERemoveTIFFFilePage", "InjectJpegEXIF",   "InjectTIFFEXIF", "grid image shown",
                                   "grid LoadFromFileOnDemand"};
const TEntry kEntries[] = {eLoad, eAuto, eParams, eGrid, eRemovePage, eInjectJpeg, eInjectTIFF, eGridShow, eGridPages};

// What one entry answered for Name: the error it raised, or its result and
// message.
std::string Outcome(TEntry Entry, const std::string& Name) {
  try {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    switch (Entry) {
      case eLoad: io->LoadFromFile(Name); break;
      case eAuto: io->LoadFromFileAuto(Name); break;
      case eParams:
        io->ParamsFromFile(Name);
        return "file type " + std::to_string(io->Params().FileType());
      case eGrid: {
        TRedarAzMView grid(nullptr);
        grid.MIO()->LoadFromFile(Name);
        return "aborting " + std::to_string(grid.MIO()->Aborting()) + ", images " + std::to_string(grid.ImageCount());
      }
      case eGridShow: {
        // An image of the grid named by the file, loaded when it is fetched:
        // the placeholder, with the load's error.
        TRedarAzMView grid(nullptr);
        grid.AppendImage();
        grid.SetImageFileName(0, Name);
        grid.GetTIEBitmap(0);
        grid.ReleaseBitmap(0, false);
        return "load error: " + grid.ImageLoadError(0);
      }
      case eGridPages: {
        TRedarAzMView grid(nullptr);
        grid.LoadFromFileOnDemand(Name);
        return "images " + std::to_string(grid.ImageCount());
      }
      case eRemovePage: return "kept " + std::to_string(IERemoveTIFFFilePage(Name, 0));
      case eInjectJpeg: return io->InjectJpegEXIF(Name) ? "injected" : "refused";
      case eInjectTIFF: return io->InjectTIFFEXIF(Name, 0) ? "injected" : "refused";
    }
    return "aborting " + std::to_string(io->Aborting()) + ": " + io->LoadError();
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

// Runs Entries on Name, one after the other, in one child process (a fork
// of a sanitized process costs more than the calls themselves): each
// answer is passed to the parent as soon as it is made, so when one call
// hangs, the deadline ends the child and the answers before it stand. One
// answer per entry that returned, in order; fewer when one did not.
// Prepare runs in the child before the first call.
std::vector<std::string> OutcomesInChild(const std::vector<TEntry>& Entries, const std::string& Name,
                                         const std::function<std::string()>& Prepare = {}) {
  using namespace testsupport::childprocess_detail;
  constexpr char kEnd = '\x1e';
  int fd = -1;
  const pid_t pid = ForkWithPipe(
      [&](int Out) {
        const std::string refused = Prepare ? Prepare() : std::string();
        for (TEntry entry : Entries) {
          const std::string answer = refused.empty() ? Outcome(entry, Name) : refused;
          WriteAll(Out, answer + kEnd);
        }
        ::close(Out);
        ::_exit(0);
      },
      fd);
  std::vector<std::string> answers;
  if (pid < 0) return answers;
  std::string data;
  Collect(pid, fd, 60, data);
  for (size_t at = 0, end; (end = data.find(kEnd, at)) != std::string::npos; at = end + 1)
    answers.push_back(data.substr(at, end - at));
  return answers;
}

TEST_F(SpecialFiles, PipesAndDevicesAreRefusedWithoutWaiting) {
  testsupport::TempDir dir;
  std::vector<std::string> names;
  for (const char* ext : {".jpg", ".tif", ".png", ".gif", ".avi", ".mp4"}) {
    const std::string fifo = (dir.Path() / ("pipe" + std::string(ext))).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    names.push_back(fifo);
    const std::string zero = (dir.Path() / ("zeros" + std::string(ext))).string();
    if (::access("/dev/zero", R_OK) == 0 && ::symlink("/dev/zero", zero.c_str()) == 0) names.push_back(zero);
    // Files of /proc call themselves regular: one waits in a read for the
    // kernel's messages, another has the size 0 while it gives bytes.
    for (const char* kernel : {"/proc/kmsg", "/proc/self/status"}) {
      const std::string link =
          (dir.Path() / (std::string(kernel == std::string("/proc/kmsg") ? "kmsg" : "status") + ext)).string();
      struct stat st {};
      if (::stat(kernel, &st) == 0 && ::symlink(kernel, link.c_str()) == 0) names.push_back(link);
    }
  }
  const std::vector<TEntry> entries(std::begin(kEntries), std::end(kEntries));
  for (const std::string& name : names) {
    const std::vector<std::string> answers = OutcomesInChild(entries, name);
    for (size_t i = 0; i < entries.size(); ++i) {
      const TEntry entry = entries[i];
      SCOPED_TRACE(std::string(kEntryNames[entry]) + " " + name);
      ASSERT_LT(i, answers.size()) << "the call did not return";
      const std::string& output = answers[i];
      const bool media = name.ends_with(".avi") || name.ends_with(".mp4");
      const bool pictureForTheGrid = !media && !name.ends_with(".tif") && !name.ends_with(".gif");
      switch (entry) {
        case eParams: EXPECT_EQ(output, "file type 0"); break;
        case eInjectTIFF: EXPECT_EQ(output, "refused"); break;
        case eGridShow:
          // The placeholder, with the load's error naming the file.
          EXPECT_EQ(output.rfind("load error: Cannot ", 0), 0u) << output;
          EXPECT_NE(output.find(name), std::string::npos) << output;
          break;
        case eGridPages:
          // A single picture is one page, counted without opening the file
          // (it fails when shown, above).
          if (pictureForTheGrid) {
            EXPECT_EQ(output, "images 1");
            break;
          }
          EXPECT_NE(output.find("It is not a regular file"), std::string::npos) << output;
          break;
        case eLoad:
        case eAuto:
          // A clip is read by the grid only. Detection by content opens a
          // file that calls itself regular (a file of /proc) and says why
          // it refused it.
          if (media) {
            const bool refusedByDetection =
                entry == eAuto && output.find("It is not a regular file") != std::string::npos;
            if (!refusedByDetection) {
              EXPECT_NE(output.find("No file format of this build"), std::string::npos) << output;
            }
            break;
          }
          EXPECT_NE(output.find("It is not a regular file"), std::string::npos) << output;
          break;
        case eGrid:
          // A clip is opened by the media reader, which refuses it before
          // the library waits in a read; a single picture goes to the
          // grid's own loader, which shows a picture that failed as such; a
          // multi-page file is opened by the component.
          if (media) {
            EXPECT_EQ(output, "aborting 1, images 0");
          }
          if (media || pictureForTheGrid) break;
          [[fallthrough]];
        default: EXPECT_NE(output.find("It is not a regular file"), std::string::npos) << output;
      }
    }
  }
}

TEST_F(SpecialFiles, FoldersEmptyAndUnreadableFilesGiveTheirReason) {
  testsupport::TempDir dir;
  const std::string folder = (dir.Path() / "folder.jpg").string(), empty = (dir.Path() / "empty.tif").string(),
                    locked = (dir.Path() / "locked.jpg").string();
  std::filesystem::create_directory(folder);
  std::ofstream(empty).close();
  std::ofstream(locked) << "\xFF\xD8\xFF";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  struct TCase {
    std::string Name, Reason;
  } cases[] = {{folder, "Is a directory"}, {empty, ""}, {locked, "Permission denied"}};
  const std::vector<TEntry> entries = {eLoad, eAuto, eRemovePage, eInjectJpeg};
  for (const TCase& c : cases) {
    const std::vector<std::string> answers = OutcomesInChild(entries, c.Name, [&] {
      // (As root every file may be read: the child gives up root first.)
      if (c.Name == locked && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return std::string("cannot drop root");
      return std::string();
    });
    for (size_t i = 0; i < entries.size(); ++i) {
      const TEntry entry = entries[i];
      SCOPED_TRACE(std::string(kEntryNames[entry]) + " " + c.Name);
      ASSERT_LT(i, answers.size()) << "the call did not return";
      const std::string& output = answers[i];
      if (c.Reason.empty()) {
        // The empty file: a failure naming the file, from the reader or the
        // editor.
        EXPECT_TRUE(output.find(c.Name) != std::string::npos || output == "kept -1" || output == "refused")
            << output;
      } else {
        EXPECT_NE(output.find(c.Name), std::string::npos) << output;
        EXPECT_NE(output.find(c.Reason), std::string::npos) << output;
      }
    }
  }
}

}  // namespace
