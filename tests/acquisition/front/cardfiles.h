// Files of a fake camera card: pictures whose width tells them apart, with
// their own resolution, and files of any bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"

namespace cardfiles {

inline void Put(const std::filesystem::path& p, const std::string& Bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << Bytes;
}

inline void Picture(const std::filesystem::path& p, int32_t Width, int32_t DpiX, int32_t DpiY) {
  std::filesystem::create_directories(p.parent_path());
  ie::TIEBitmap b;
  b.Allocate(Width, 3, ie::ie24RGB);
  b.Fill(128);
  ie::TIOParamsVals params;
  params.SetDpiX(DpiX);
  params.SetDpiY(DpiY);
  ASSERT_TRUE(b.Write(p.string(), &params)) << p;
}

}  // namespace cardfiles
