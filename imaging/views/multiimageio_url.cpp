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
  // A fresh temporary name (created empty), and beside it the same name
  // with the hint's extension, which the loaders go by.
  std::string base;
  IEGetTempFileName(base);
  std::string temp = base + "." + SafeExtension(hint);
  struct Remove {
    std::string& a;
    std::string& b;
    ~Remove() {
      DeleteFile(a);
      DeleteFile(b);
    }
  } remove{base, temp};
  stream.SaveToFile(temp);
  LoadFromFile(temp);
}

}  // namespace ie
