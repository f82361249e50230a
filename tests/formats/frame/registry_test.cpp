// The formats library's registration list reaches input/output: installed
// codecs read and write through the hooks, probes answer in detection, and
// removal brings back "not available".
#include <gtest/gtest.h>

#include <atomic>

#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

TEST(FormatRegistration, InstallsCodecsAndProbesAndRemovesThem) {
  struct {
    int32_t id;
    int probe;  // -1: found by the JPEG start search, not a probe slot
  } formats[] = {{ioPNG, iepPNG}, {ioJPEG, -1}};
  IERegisterFormatCodecs();
  for (auto f : formats) {
    SCOPED_TRACE(f.id);
    ASSERT_NE(IEFormatCodec(f.id), nullptr);
    if (f.probe >= 0) {
      EXPECT_TRUE(IEFormatProbeInstalled(static_cast<TIEFormatProbe>(f.probe)));
    }
    // A round trip through the hooks, then detection of what was written.
    TIEBitmap bmp(4, 3, ie24RGB);
    bmp.Fill(0);
    TIOParamsVals params;
    TProgressRec progress;
    std::atomic<bool> abort{false};
    progress.Aborting = &abort;
    TMemoryStream s;
    IEFormatWrite(f.id, &s, &bmp, params, progress);
    ASSERT_FALSE(abort);
    s.SetPosition(0);
    EXPECT_EQ(IEDetectStreamFormat(&s), f.id);
    s.SetPosition(0);
    TIEBitmap back;
    IEFormatRead(f.id, &s, &back, params, progress, false);
    EXPECT_FALSE(abort);
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(back.Height(), 3);
  }
  IEUnregisterFormatCodecs();
  TMemoryStream jpeg;
  const uint8_t start[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  jpeg.WriteBuffer(start, 4);
  jpeg.SetPosition(0);
  EXPECT_EQ(IEFindJpegStart(&jpeg, true), -1);  // no finder installed
  for (auto f : formats) {
    const TIEFormatCodec* c = IEFormatCodec(f.id);
    EXPECT_TRUE(c == nullptr || (!c->Read && !c->Write));
    if (f.probe >= 0) {
      EXPECT_FALSE(IEFormatProbeInstalled(static_cast<TIEFormatProbe>(f.probe)));
    }
    TMemoryStream s;
    TIEBitmap bmp;
    TIOParamsVals params;
    TProgressRec progress;
    EXPECT_THROW(IEFormatRead(f.id, &s, &bmp, params, progress, false), ENotImplemented);
  }
}

}  // namespace
