// Saving a copy of a picture and reading a file back, for the writer tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"

namespace testsupport {

// Saves a copy of B (with the parameters Setup gives) to Path; the refusal's
// text, "the save failed without a reason" when it only set Aborting, or
// empty when the save succeeded.
inline std::string Save(ie::TIEBitmap& B, const std::string& Path,
                        const std::function<void(ie::TIOParamsVals&)>& Setup = {}, int32_t Format = -1) {
  ie::TIEBitmap copy(&B);
  auto io = ie::TRedarAzIO::CreateFromBitmap(&copy);
  if (Setup) Setup(io->Params());
  try {
    io->SaveToFile(Path, Format);
  } catch (const std::exception& e) {
    return e.what();
  }
  return io->Aborting() ? "the save failed without a reason" : "";
}

// The picture a file holds as this library reads it (Native: in the file's
// own pixel format); empty when it cannot be read.
inline std::unique_ptr<ie::TIEBitmap> Load(const std::string& Path, bool Native = false) {
  auto b = std::make_unique<ie::TIEBitmap>();
  auto io = ie::TRedarAzIO::CreateFromBitmap(b.get());
  io->Params().SetIsNativePixelFormat(Native);
  try {
    io->LoadFromFile(Path);
  } catch (const std::exception&) {
    b->Allocate(0, 0, ie::ie24RGB);
    return b;
  }
  if (io->Aborting()) b->Allocate(0, 0, ie::ie24RGB);
  return b;
}

}  // namespace testsupport
