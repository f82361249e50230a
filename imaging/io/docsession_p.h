// The state of one multi-page PostScript or PDF file of the I/O component:
// the file (a temporary name until committed) and the document the format's
// writer builds on it.
#pragma once

#include <memory>

#include "imaging/io/pagedocs.h"
#include "imaging/io/redarazio.h"
#include "platform/core/filestreams.h"

namespace ie {

struct TRedarAzIO::TDocSession {
  std::unique_ptr<TAtomicFileStream> File;
  std::unique_ptr<TIEPageDocument> Document;
};

}  // namespace ie
