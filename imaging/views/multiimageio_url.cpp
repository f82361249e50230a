// The multi-image component's loading from addresses.

#include "imaging/io/detect.h"
#include "imaging/io/download.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/fileutils.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/files.h"
#include "platform/core/streams.h"

namespace ie {

namespace {

// The type hint as a file extension: letters and digits only (a hint comes
// from the server and must not reach outside the temporary folder).
std::string SafeExtension(const std::string& Hint) {
  std::string e;
  for (char c : Hint) {
    if (c == ';' || c == ' ') break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) e.push_back(c);
  }
  return e.substr(0, 10);
}

}  // namespace

void TRedarAzMIO::LoadFromURL(const std::string& URL) {
  TMemoryStream stream;
  std::string hint;
  fAborting = false;
  if (!IEDownloadURL(URL, &stream, fProxyAddress, fProxyUser, fProxyPassword, OnProgress, this, &fAborting, hint)) {
    fAborting = true;
    DoFinishWork();
    return;
  }
  fLoadingFileName = URL;
  stream.SetPosition(0);
  struct Clear {
    std::string& s;
    ~Clear() { s.clear(); }
  } clear{fLoadingFileName};
  if (fAborting) return;
  switch (IEDetectStreamFormat(&stream)) {
    case ioTIFF: LoadFromStreamTIFF(&stream); return;
    case ioGIF: LoadFromStreamGIF(&stream); return;
    case ioICO: LoadFromStreamICO(&stream); return;
    case ioDCX: LoadFromStreamDCX(&stream); return;
    case ioDICOM: LoadFromStreamDICOM(&stream); return;
    default: break;
  }
  // A fresh temporary file with the hint's extension, which the loaders go
  // by, made empty, exclusively and for this user alone: the download is
  // written into that file and no other (a name drawn beside it could be
  // claimed first by anyone who shares the folder).
  const std::string ext = SafeExtension(hint);
  std::string temp;
  IEGetTempFileNameIn("ietemp", IETemporaryPath.empty() ? plat::GetTempPath() : IETemporaryPath, temp,
                      ext.empty() ? "tmp" : ext);
  struct Remove {
    std::string& a;
    ~Remove() { DeleteFile(a); }
  } remove{temp};
  stream.SaveToFile(temp);
  LoadFromFile(temp);
}

}  // namespace ie
