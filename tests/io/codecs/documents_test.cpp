// Multi-page PostScript and PDF files through the I/O component: create,
// add pages, close; the target appears only when closed; misuse (pages
// without a document, a document without pages) leaves no broken file; the
// one-page file forms set the file type and name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iostreams.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/callfaults.h"
#include "tests/support/failingfiles.h"

using namespace ie;

namespace {

using Documents = WithCodecs;

std::string ReadAll(const std::filesystem::path& P) {
  TMemoryStream m;
  m.LoadFromFile(P.string());
  const auto* p = static_cast<const char*>(m.Memory());
  return std::string(p, p + m.Size());
}

int Count(const std::string& Text, const std::string& Part) {
  int n = 0;
  for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

// Three pages (one 8-bit grey, converted to colour in place) in each format;
// nothing reaches the target before the close.
TEST_F(Documents, SessionsWriteEveryPageWhenClosed) {
  for (const bool pdf : {false, true}) {
    SCOPED_TRACE(pdf ? "PDF" : "PS");
    const auto path = dir.Path() / (pdf ? "grid.pdf" : "grid.ps");
    TIEBitmap work;
    auto io = TRedarAzIO::CreateFromBitmap(&work);
    pdf ? io->CreatePDFFile(path.string()) : io->CreatePSFile(path.string());
    EXPECT_FALSE(std::filesystem::exists(path));
    const TIEPixelFormat formats[] = {ie24RGB, ie1g, ie8g};
    for (TIEPixelFormat f : formats) {
      work.Assign(test::Pattern(12, 9, f).get());
      pdf ? io->SaveToPDF() : io->SaveToPS();
      EXPECT_FALSE(io->Aborting());
    }
    EXPECT_EQ(work.PixelFormat(), ie24RGB);  // the grey page was converted in place
    EXPECT_FALSE(std::filesystem::exists(path));
    pdf ? io->ClosePDFFile() : io->ClosePSFile();
    EXPECT_FALSE(io->Aborting());
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string t = ReadAll(path);
    if (pdf) {
      EXPECT_NE(t.find("/Count 3\n"), std::string::npos);
      if (testsupport::HasTool("pdfinfo -v")) {
        EXPECT_NE(testsupport::Capture("pdfinfo '" + path.string() + "'").find("Pages:           3\n"),
                  std::string::npos);
      }
    } else {
      EXPECT_NE(t.find("%%Pages: 3     \r\n"), std::string::npos);
      EXPECT_EQ(Count(t, "showpage"), 3);
      EXPECT_EQ(t.substr(t.size() - 18), "%%Trailer\r\n%%EOF\r\n");
    }
    // Only the target is left in the folder: no temporary file stays.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, pdf ? 2 : 1);
  }
}

// Pages with no open document set Aborting; closing without a document does
// nothing; a document closed without pages is discarded (no file, Aborting);
// a file that existed keeps its bytes.
TEST_F(Documents, MisuseLeavesNoBrokenFile) {
  TIEBitmap work;
  work.Assign(test::Pattern(5, 5, ie24RGB).get());
  auto io = TRedarAzIO::CreateFromBitmap(&work);
  io->SaveToPS();
  EXPECT_TRUE(io->Aborting());
  io->SaveToPDF();
  EXPECT_TRUE(io->Aborting());
  io->ClosePSFile();
  io->ClosePDFFile();

  const auto kept = dir.Path() / "kept.pdf";
  WriteFileAtomic(kept.string(), std::string("old"));
  io->CreatePDFFile(kept.string());
  io->ClosePDFFile();
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(ReadAll(kept), "old");

  const auto none = dir.Path() / "none.ps";
  io->CreatePSFile(none.string());
  io->ClosePSFile();
  EXPECT_TRUE(io->Aborting());
  EXPECT_FALSE(std::filesystem::exists(none));
  // A session closed again does nothing more.
  io->ClosePSFile();
}

// A document the disk cannot take (full while the pages are written, or at
// the rename that puts it in place), or a read-only target: the error names
// the file and the cause, Aborting is set, and the old file stays.
TEST_F(Documents, AFailingWriteNamesTheCauseAndSetsAborting) {
  TIEBitmap work;
  work.Assign(test::Pattern(60, 40, ie24RGB).get());
  auto io = TRedarAzIO::CreateFromBitmap(&work);
  const auto kept = dir.Path() / "kept.pdf";
  const std::string name = kept.string();
  WriteFileAtomic(name, std::string("old"));
  struct Case {
    plat::TFileCall Call;
    int Error;
    const char* Reason;
  };
  for (const Case& c : {Case{plat::fcWrite, ENOSPC, "No space left on device"},
                        Case{plat::fcRename, EXDEV, "Invalid cross-device link"}}) {
    SCOPED_TRACE(c.Reason);
    testsupport::TFailingFolder failing(dir.Path().string(), {c.Call}, c.Error, 64);
    std::string message;
    try {
      io->CreatePDFFile(name);
      io->SaveToPDF();
      io->SaveToPDF();
      io->ClosePDFFile();
    } catch (const Exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Cannot write file \"" + name + "\". " + c.Reason);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(ReadAll(kept), "old");
  }
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  EXPECT_THROW(io->CreatePDFFile(name), EFCreateError);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(ReadAll(kept), "old");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1);
}

// A page that is not written (one write that fails for a moment, a
// temporary folder that stays full, a page stopped from the progress
// handler) leaves the document without it: the document is never put in
// place of the customer's file, whether it is closed or the component goes
// with it open. Close says why, naming the file and the page; later pages
// are refused; nothing of the document stays behind.
TEST_F(Documents, ADocumentThatLostAPageNeverReplacesTheFile) {
  // The PDF writer keeps each page's picture in a temporary file until the
  // close: here in the folder whose calls fail.
  struct TempFolderHere {
    explicit TempFolderHere(const std::string& Folder) { IETemporaryPath = Folder; }
    ~TempFolderHere() { IETemporaryPath = saved; }
    std::string saved = IETemporaryPath;
  } temp(dir.Path().string() + "/");
  struct Case {
    const char* What;
    int32_t FailAt;  // the write that fails
    int Error;
    bool Once;
    bool Stop;  // page 2 is stopped from the progress handler instead
    bool Destroy;  // the component goes with the document open
  };
  const Case cases[] = {{"transient EIO on page 1", 0, EIO, true, false, false},
                        {"disk full from the second write on", 1, ENOSPC, false, false, false},
                        {"page 2 stopped", -1, 0, true, true, false},
                        {"transient EIO, component freed", 0, EIO, true, false, true}};
  for (const bool pdf : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(pdf ? "PDF, " : "PS, ") + c.What);
      const auto kept = dir.Path() / (pdf ? "customer.pdf" : "customer.ps");
      const std::string name = kept.string();
      WriteFileAtomic(name, std::string("the customer's old file"));
      const size_t files = testsupport::FilesIn(dir.Path());
      TIEBitmap work;
      auto io = TRedarAzIO::CreateFromBitmap(&work);
      pdf ? io->CreatePDFFile(name) : io->CreatePSFile(name);
      std::string pageError;
      int firstLost = -1;  // the first page that set Aborting
      {
        testsupport::TCallFault fault(dir.Path().string(), {plat::fcWrite}, c.FailAt, c.Error, c.Once);
        for (int page = 0; page < 3; ++page) {
          // (A grey picture: a page that is not written leaves it grey.)
          work.Assign(test::Pattern(40, 30, ie8g).get());
          io->OnProgress = c.Stop && page == 1 ? [&](TObject*, int32_t) { io->SetAborting(true); } : TIEProgressEvent();
          try {
            pdf ? io->SaveToPDF() : io->SaveToPS();
          } catch (const Exception& e) {
            if (pageError.empty()) pageError = e.what();
          }
          EXPECT_EQ(work.PixelFormat(), io->Aborting() ? ie8g : ie24RGB) << "page " << page;
          if (io->Aborting() && firstLost < 0) firstLost = page;
          // Once a page is lost, the pages after it are refused.
          if (firstLost >= 0) {
            EXPECT_TRUE(io->Aborting()) << "page " << page;
          }
        }
        io->OnProgress = nullptr;
        if (!c.Stop) {
          EXPECT_GT(testsupport::TCallFault::Failed(), 0);
        }
      }
      const std::string cause = c.Stop ? "" : c.Error == EIO ? "Input/output error" : "No space left on device";
      ASSERT_GE(firstLost, 0);
      if (c.Stop) {
        EXPECT_EQ(firstLost, 1);
      }
      EXPECT_NE(pageError.find(cause), std::string::npos) << pageError;
      if (c.Destroy) {
        io.reset();
      } else {
        std::string closeError;
        try {
          pdf ? io->ClosePDFFile() : io->ClosePSFile();
        } catch (const EWriteError& e) {
          closeError = e.what();
        }
        EXPECT_TRUE(io->Aborting());
        EXPECT_EQ(closeError.rfind("Cannot write file \"" + name + "\". Page " + std::to_string(firstLost + 1) +
                                       " was not written",
                                   0),
                  0u)
            << closeError;
        EXPECT_NE(closeError.find(cause), std::string::npos) << closeError;
      }
      EXPECT_EQ(ReadAll(kept), "the customer's old file");
      EXPECT_EQ(testsupport::FilesIn(dir.Path()), files);
    }
  }
}

// The component closes documents still open when it goes.
TEST_F(Documents, DestructorClosesOpenDocuments) {
  const auto ps = dir.Path() / "open.ps", pdf = dir.Path() / "open.pdf";
  {
    TIEBitmap work;
    work.Assign(test::Pattern(5, 5, ie1g).get());
    auto io = TRedarAzIO::CreateFromBitmap(&work);
    io->CreatePSFile(ps.string());
    io->CreatePDFFile(pdf.string());
    io->SaveToPS();
    io->SaveToPDF();
  }
  EXPECT_NE(ReadAll(ps).find("%%EOF"), std::string::npos);
  EXPECT_NE(ReadAll(pdf).find("%%EOF"), std::string::npos);
}

// The one-page file forms set the file type (17, 18) and name; the stream
// forms write a complete document.
TEST_F(Documents, OnePageFormsWriteWholeDocuments) {
  TIEBitmap work;
  work.Assign(test::Pattern(6, 4, ie24RGB).get());
  auto io = TRedarAzIO::CreateFromBitmap(&work);
  const auto pdf = dir.Path() / "one.pdf", ps = dir.Path() / "one.ps";
  io->SaveToFilePDF(pdf.string());
  EXPECT_EQ(io->Params().FileType(), 18);
  EXPECT_EQ(io->Params().FileName(), pdf.string());
  io->SaveToFilePS(ps.string());
  EXPECT_EQ(io->Params().FileType(), 17);
  EXPECT_EQ(io->Params().FileName(), ps.string());
  EXPECT_EQ(ReadAll(pdf).rfind("%PDF-1.4\n", 0), 0u);
  EXPECT_EQ(ReadAll(ps).rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
  TMemoryStream s;
  io->SaveToStreamPDF(&s);
  EXPECT_FALSE(io->Aborting());
  const auto* p = static_cast<const char*>(s.Memory());
  EXPECT_EQ(std::string(p + s.Size() - 6, p + s.Size()), "%%EOF\n");
  // Saving by extension reaches the same writers.
  const auto byName = dir.Path() / "named.pdf";
  io->SaveToFile(byName.string());
  EXPECT_EQ(ReadAll(byName).rfind("%PDF-1.4\n", 0), 0u);
}

}  // namespace
