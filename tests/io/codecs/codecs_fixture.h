// A test with input/output started and every codec of the formats library
// installed, and a temporary folder for the files it writes.
#pragma once

#include <gtest/gtest.h>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "tests/support/externaltools.h"

class WithCodecs : public ::testing::Test {
 protected:
  void SetUp() override {
    ie::IEInitializeRedarAzIO();
    ie::IERegisterFormatCodecs();
  }
  void TearDown() override {
    ie::IEUnregisterFormatCodecs();
    ie::IEFinalizeRedarAzIO();
  }
  testsupport::TempDir dir;
};

// A frame for GIF tests: W x H of colour C with a row of black dots (and,
// with Hole, two transparent pixels at its top left).
inline void DottedGifFrame(ie::TIEBitmap& B, int W, int H, ie::TRGB C, bool Hole) {
  B.Allocate(W, H, ie::ie24RGB);
  B.Fill(ie::IERGBToColor(C));
  for (int x = 0; x < W; x += 3) B.SetPixels_ie24RGB(x, H / 2, ie::TRGB{0, 0, 0});
  if (!Hole) return;
  B.AlphaChannel()->Fill(255);
  B.AlphaChannel()->FillRect(0, 0, 2, 1, 0);
  B.AlphaChannel()->SetFull(false);
}
