// A file-size limit (ulimit -f): a write past it raises SIGXFSZ, which ends
// a process that does not ignore it. The program ignores it from its first
// step, so a gallery record past the limit fails with "File too large", is
// reported, and leaves nothing behind; the library reports the limit as a
// failed write naming the file, the old file kept.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/gallery.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/filestreams.h"
#include "platform/core/inifiles.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/childprocess.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using FileSizeLimit = HairAppFixture;

// The names in a folder, one per line.
std::string Listing(const fs::path& Dir) {
  std::set<std::string> sorted;
  for (const auto& e : fs::directory_iterator(Dir)) sorted.insert(e.path().filename().string());
  std::string names;
  for (const std::string& n : sorted) names += n + "\n";
  return names;
}

// A new process of this test program starts as the program does (SIGXFSZ
// at its default, then the program's first step) and records to the
// gallery under a limit smaller than the record: it lives on, says why the
// record failed, and leaves the person's folder as it was.
TEST_F(FileSizeLimit, TheProgramOutlivesALimitDuringAGalleryRecord) {
  if (testsupport::InFreshProcess()) {
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    sigemptyset(&fresh.sa_mask);
    ::sigaction(SIGXFSZ, &fresh, nullptr);
    PrepareProcess();
    SetGalleryClock([] { return int64_t{1700000000}; });
    ReadyWithFlatStyle(QColor(100, 100, 100));
    fs::create_directories(root / "Gallery");
    ASSERT_TRUE(main->CreatePersonFolder("Ana"));
    const std::string before = Listing(root / "Gallery" / "Ana");
    std::string answer;
    // Set here, not through TFileSizeLimit (which asks for the signal to
    // be ignored first): a program that did not ignore it ends here.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    scripted->ExpectMessage(plat::mrOk, "could not be written");
    main->BT_GALLERYClick(main.get());
    ::setrlimit(RLIMIT_FSIZE, &old);
    SetGalleryClock(nullptr);
    answer = scripted->Shown().empty() ? "no message" : scripted->Shown().back().Text;
    answer += Listing(root / "Gallery" / "Ana") == before ? "|folder as it was" : "|folder changed";
    testsupport::AnswerParent(answer);
    return;
  }
  const testsupport::TChildResult r = testsupport::RunTestInFreshProcess();
  ASSERT_TRUE(r.Returned) << "the program did not live through the limit (SIGXFSZ)";
  EXPECT_NE(r.Output.find("File too large"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("|folder as it was"), std::string::npos) << r.Output;
}

// The library's writers under a real limit (the kernel cuts the write that
// crosses it short, then refuses the next with EFBIG): each reports the
// file and "File too large", and the file that was there keeps its bytes.
TEST_F(FileSizeLimit, TheLibraryReportsTheLimitAsAFailedWrite) {
  ASSERT_TRUE(plat::FileSizeLimitSignalIgnored()) << "the test program does not start as programs must";
  WriteSampleData();
  Create();
  OpenPhoto(root / "Photos" / "Mold.JPG");
  ie::TIEBitmap big;
  big.Assign(ie::test::Pattern(200, 150, ie::ie24RGB).get());
  ie::TRedarAzMView grid(nullptr);
  for (uint32_t seed : {1u, 2u}) grid.AppendImage(ie::test::Pattern(120, 90, ie::ie24RGB, seed).get());
  const fs::path dir = root / "limit";
  fs::create_directories(dir);
  struct Case {
    const char* File;
    std::function<void(const std::string&)> Write;
  };
  const Case cases[] = {
      {"picture.bmp", [&](const std::string& f) { ie::TRedarAzIO::CreateFromBitmap(&big)->SaveToFile(f); }},
      {"pages.tif", [&](const std::string& f) { grid.MIO()->SaveToFile(f); }},
      {"book.pdf",
       [&](const std::string& f) {
         auto io = ie::TRedarAzIO::CreateFromBitmap(&big);
         io->CreatePDFFile(f);
         io->SaveToPDF();
         io->ClosePDFFile();
       }},
      {"view.lyr", [&](const std::string& f) { main->Image1->LayersSaveToFile(f, -2); }},
      {"data.bin", [&](const std::string& f) { plat::WriteFileAtomic(f, std::string(100000, 'x')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string file = (dir / c.File).string();
    WriteText(file, "old file");
    const std::string message =
        testsupport::MessageOfWriteUnderLimit<plat::EStreamError>(4096, [&] { c.Write(file); });
    EXPECT_EQ(message.rfind("Cannot write file \"" + file + "\". ", 0), 0u) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_EQ(ReadText(file), "old file");
    EXPECT_EQ(Listing(dir), std::string(c.File) + "\n");
    fs::remove(file);
  }
}

}  // namespace
}  // namespace hair::test
