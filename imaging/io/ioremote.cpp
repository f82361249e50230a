// Loading from addresses and module resources, and stepping through the
// frames of a multi-image file.
#include <memory>

#include "imaging/io/download.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/resextract.h"
#include "platform/core/streams.h"

namespace ie {

// Runs again through TryAsync when the load is to be asynchronous. The lambda holds its own copy
// of URL, so the caller's string need not outlive this call.
void TRedarAzIO::LoadFromURL(const std::string& URL) {
  if (TryAsync(ieLoadFromURL, [this, URL] { LoadFromURL(URL); })) return;
  TMemoryStream stream;
  std::string hint;
  // The download gets the address of fAborting, so a value left by an earlier call is cleared
  // first.
  SetAborting(false);
  TIEDownloadStatus status;
  const bool ok = IEDownloadURL(URL, &stream, fProxyAddress, fProxyUser, fProxyPassword,
                                [this](TObject* Sender, int32_t per) { DoIntProgress(Sender, per); }, this,
                                &fAborting, hint, &status);
  {
    // Stored before the result is tested, so a failed download leaves its status too;
    // DownloadStatus reads under the same lock.
    std::lock_guard<std::mutex> lock(fDownloadStatusLock);
    fDownloadStatus = status;
  }
  if (!ok) {
    FailLoad(IEURLForMessages(URL), "The address could not be downloaded");
    DoFinishWork();
    return;
  }
  stream.SetPosition(0);
  LoadFromStream(&stream);
}

TIEDownloadStatus TRedarAzIO::DownloadStatus() const {
  std::lock_guard<std::mutex> lock(fDownloadStatusLock);
  return fDownloadStatus;
}

// An invalid module and a missing or empty resource end in the same failure. The resource flag is
// set only around the load and cleared on both ways out, exceptions included.
void TRedarAzIO::LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                                  const std::string& ResourceName, int32_t Format) {
  TIEResourceExtractor ex(ModulePath);
  int64_t length = 0;
  const uint8_t* buffer = ex.IsValid() ? ex.GetBuffer(ResourceType, ResourceName, length) : nullptr;
  fParams->SetIsResource(true);
  try {
    if (!buffer || length <= 0)
      FailLoad(ModulePath, "The module has no resource " + ResourceType + "/" + ResourceName);
    else
      LoadFromBuffer(buffer, length, Format);
  } catch (...) {
    fParams->SetIsResource(false);
    throw;
  }
  fParams->SetIsResource(false);
}

// Prior and Next stop at the ends: at index 4 of 5 frames, Next gives min(4, 5) = 4.
int32_t TRedarAzIO::Seek(TIEIOSeekDestination Destination, const std::string& FileName) {
  const int32_t index = fParams->ImageIndex(), count = fParams->ImageCount();
  int32_t next = 0;
  switch (Destination) {
    case ieioSeekFirst: next = 0; break;
    case ieioSeekPrior: next = std::max(0, index - 1); break;
    case ieioSeekNext: next = std::min(count - 1, index + 1); break;
    case ieioSeekLast: next = count - 1; break;
  }
  // A file of no frames has nothing before frame 0.
  next = std::max(0, next);
  const std::string file = FileName.empty() ? fParams->FileName() : FileName;
  // A named file is loaded even at an unchanged index; without a name, an unchanged index loads
  // nothing.
  if (!FileName.empty() || next != index) {
    fParams->SetImageIndex(next);
    LoadFromFile(file, -1);
  }
  return next;
}

}  // namespace ie
