// The I/O component's multi-page PostScript and PDF files: create, add the
// working image as a page, close.
#include <exception>
#include <memory>
#include <string>

#include "imaging/io/docsession_p.h"
#include "imaging/io/ioentry_p.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"

namespace ie {

namespace {

// "Cannot write file "<name>". <reason>", the file savers' message.
std::string DocumentError(const TAtomicFileStream& File, const std::string& Reason) {
  return "Cannot write file \"" + ExpandFileName(File.FileName()) + "\". " + Reason;
}

}  // namespace

void TRedarAzIO::CreateDocFile(std::unique_ptr<TDocSession>& Session, int32_t FileType,
                               const std::string& FileName) {
  SetAborting(false);
  // A document still open is finished first, so its pages are not lost; one
  // that lost a page was reported when it did and is dropped.
  CloseDocFile(Session, Session && !Session->Failure.empty());
  SetAborting(false);
  try {
    auto session = std::make_unique<TDocSession>();
    session->File = std::make_unique<TAtomicFileStream>(FileName);
    session->Document = IEBeginPageDocument(FileType, session->File.get(), *fParams);
    Session = std::move(session);
  } catch (...) {
    // A file that cannot be created (a read-only one, a missing folder):
    // the error names it and the cause.
    SetAborting(true);
    throw;
  }
}

// A page that is not written (its encoding failed or was stopped, a full
// temporary folder) leaves the document without it: the document is then
// never committed, and the pages asked for after it are not written either.
void TRedarAzIO::SaveToDoc(TDocSession* Session) {
  if (!Session || !Session->Failure.empty()) {
    // No open document, or one that already lost a page.
    SetAborting(true);
    return;
  }
  const int32_t page = Session->PagesAsked++;
  if (!PrepareBitmap()) {
    // No image to add: the document would lack the page.
    Session->Failure = "Page " + std::to_string(page + 1) + " was not written: there is no image";
    SetAborting(true);
    return;
  }
  // The page is written from a true-colour copy; the caller's picture is
  // converted only once the page is in.
  std::unique_ptr<TIEBitmap> converted = IEConvertedForSave(fIEBitmap, iscTo24);
  if (converted && converted->IsEmpty()) {
    Session->Failure =
        "Page " + std::to_string(page + 1) + " was not written: there is no memory for a true-colour copy";
    SetAborting(true);
    return;
  }
  SetAborting(false);
  const int32_t before = Session->Document->PageCount();
  std::string reason;
  TProgressRec progress = MakeProgressRec();
  progress.FailReason = &reason;
  const auto lost = [&](const std::string& Why) {
    Session->Failure = "Page " + std::to_string(page + 1) + " was not written" + (Why.empty() ? "" : ": " + Why);
    SetAborting(true);
  };
  try {
    Session->Document->AddPage(converted ? converted.get() : fIEBitmap, *fParams, progress);
  } catch (const EStreamError& e) {
    // A page that could not be written (a full temporary folder or disk):
    // the error names the document's file, the page and the cause.
    lost(e.what());
    throw EWriteError(DocumentError(*Session->File, Session->Failure));
  } catch (const std::exception& e) {
    lost(e.what());
    throw;
  } catch (...) {
    lost("");
    throw;
  }
  if (Aborting() || Session->Document->PageCount() == before) {
    lost(!reason.empty() ? reason : Aborting() ? "it was stopped" : "");
    return;
  }
  if (converted) {
    converted.reset();
    IEConvertForSave(fIEBitmap, iscTo24);
  }
}

void TRedarAzIO::CloseDocFile(std::unique_ptr<TDocSession>& Session, bool Quiet) {
  if (!Session) return;
  std::unique_ptr<TDocSession> session = std::move(Session);
  if (!session->Failure.empty()) {
    // A document that lost a page is dropped with its temporary file: the
    // target keeps what it held.
    if (Quiet) return;
    SetAborting(true);
    throw EWriteError(DocumentError(*session->File, session->Failure));
  }
  if (session->Document->PageCount() == 0) {
    // A document without pages is no document: the temporary file goes.
    if (!Quiet) SetAborting(true);
    return;
  }
  if (Quiet) {
    try {
      session->Document->Close(*fParams);
      session->File->Commit();
    } catch (...) {
      // Freed without a commit, the target stays as it was.
    }
    return;
  }
  try {
    session->Document->Close(*fParams);
    // A write that failed without raising (a writer that only saw a short
    // count) is reported with its cause before anything is renamed.
    session->File->CheckWrites();
    session->File->Commit();
  } catch (...) {
    SetAborting(true);
    throw;
  }
}

void TRedarAzIO::CreatePSFile(const std::string& FileName) { CreateDocFile(fPS_handle, ioPS, FileName); }
void TRedarAzIO::SaveToPS() { SaveToDoc(fPS_handle.get()); }
void TRedarAzIO::ClosePSFile() { CloseDocFile(fPS_handle, false); }
void TRedarAzIO::CreatePDFFile(const std::string& FileName) { CreateDocFile(fPDF_handle, ioPDF, FileName); }
void TRedarAzIO::SaveToPDF() { SaveToDoc(fPDF_handle.get()); }
void TRedarAzIO::ClosePDFFile() { CloseDocFile(fPDF_handle, false); }

}  // namespace ie
