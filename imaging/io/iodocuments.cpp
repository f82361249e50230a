// The I/O component's multi-page PostScript and PDF files: create, add the
// working image as a page, close.
#include <memory>

#include "imaging/io/docsession_p.h"
#include "imaging/io/ioentry_p.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"

namespace ie {

void TRedarAzIO::CreateDocFile(std::unique_ptr<TDocSession>& Session, int32_t FileType,
                               const std::string& FileName) {
  SetAborting(false);
  // A document still open is finished first, so its pages are not lost.
  CloseDocFile(Session, false);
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

void TRedarAzIO::SaveToDoc(TDocSession* Session) {
  if (!Session) {
    // No open document: nothing to add the page to.
    SetAborting(true);
    return;
  }
  if (!PrepareBitmap()) return;
  if (fIEBitmap->PixelFormat() != ie24RGB && fIEBitmap->PixelFormat() != ie1g) fIEBitmap->SetPixelFormat(ie24RGB);
  SetAborting(false);
  TProgressRec progress = MakeProgressRec();
  try {
    Session->Document->AddPage(fIEBitmap, *fParams, progress);
  } catch (...) {
    // A page that could not be written (a full temporary folder or disk):
    // the error names the file and the cause.
    SetAborting(true);
    throw;
  }
}

void TRedarAzIO::CloseDocFile(std::unique_ptr<TDocSession>& Session, bool Quiet) {
  if (!Session) return;
  std::unique_ptr<TDocSession> session = std::move(Session);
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
