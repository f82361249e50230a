// Small builders shared by the multi-image component's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"

namespace multiiotest {

using namespace ie;

// Tests that load and save by name or content: the format registry started
// for the suite.
class IOStarted : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

// Appends a W x H 24-bit image of one colour (0xRRGGBB) to the grid.
inline int32_t AppendSolid(TRedarAzMView& Grid, uint32_t rgb, int32_t W = 7, int32_t H = 5) {
  TIEBitmap b(W, H, ie24RGB);
  b.Fill(static_cast<double>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)));
  return Grid.AppendImage(&b);
}

// Pixel (x, y) of an image as 0xRRGGBB.
inline uint32_t Px(TIEBitmap* b, int32_t x, int32_t y) {
  const TRGB p = b->GetPixels(x, y);
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

}  // namespace multiiotest
