// Multi-page documents written one page at a time (PostScript and PDF): the
// formats install a document writer per file-type id and the I/O component's
// create, add-page and close calls drive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// One open document on the stream it was begun on. AddPage takes an ie1g or
// ie24RGB bitmap and reports failures through Progress' abort flag; Close
// writes what the document still needs (trailer, or for PDF the whole file)
// and frees the document's state. A document freed without Close writes
// nothing more.
class TIEPageDocument {
 public:
  virtual ~TIEPageDocument() = default;
  virtual void AddPage(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) = 0;
  virtual void Close(TIOParamsVals& IOParams) = 0;
  // Pages added so far.
  virtual int32_t PageCount() const = 0;
};

// Begins a document on Stream (which must outlive it) with IOParams' options.
using TIEPageDocumentFactory =
    std::function<std::unique_ptr<TIEPageDocument>(TStream* Stream, TIOParamsVals& IOParams)>;
// Installs (an empty function removes) the document writer of a file type.
void IESetPageDocumentWriter(int32_t FileType, TIEPageDocumentFactory Factory);
// Begins a document; raises ENotImplemented naming the format when no writer
// is installed.
std::unique_ptr<TIEPageDocument> IEBeginPageDocument(int32_t FileType, TStream* Stream, TIOParamsVals& IOParams);

// Installs a document format's one-page writer and its document writer of
// the page document class Doc (constructed from the stream and parameters);
// the removal takes both out.
template <class Doc>
void IEInstallPageDocumentFormat(int32_t FileType, TIEWriteImageStream OnePage) {
  IEInstallPageDocumentFormat(FileType, std::move(OnePage),
                              [](TStream* Stream, TIOParamsVals& IOParams) -> std::unique_ptr<TIEPageDocument> {
                                return std::make_unique<Doc>(Stream, IOParams);
                              });
}
void IEInstallPageDocumentFormat(int32_t FileType, TIEWriteImageStream OnePage, TIEPageDocumentFactory Factory);
void IERemovePageDocumentFormat(int32_t FileType);

}  // namespace ie
