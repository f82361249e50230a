// The state of one multi-page PostScript or PDF file of the I/O component:
// the file (a temporary name until committed) and the document the format's
// writer builds on it.
#pragma once

#include <memory>
#include <string>

#include "imaging/io/pagedocs.h"
#include "imaging/io/redarazio.h"
#include "platform/core/filestreams.h"

namespace ie {

struct TRedarAzIO::TDocSession {
  std::unique_ptr<TAtomicFileStream> File;
  std::unique_ptr<TIEPageDocument> Document;
  // Pages asked for so far (those written and the one that failed).
  int32_t PagesAsked = 0;
  // Why a page was not written: the document lacks it, so it is never
  // committed (empty while every page was written).
  std::string Failure;
};

}  // namespace ie
