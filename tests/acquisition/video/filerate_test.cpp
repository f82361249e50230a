// A file's frame rate as its frames have it: H.264 copied from MP4 into AVI
// ("-c copy") has an AVI rate of 50 a second with every other tick empty,
// and plays 25 frames a second, as ffmpeg shows it. Seeks by time land on
// the frame ffmpeg shows at that time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "imaging/acquisition/directshow.h"
#include "tests/support/ffmpegclips.h"

using namespace ie;

namespace {

class FileRate : public testsupport::TVideoFixture<> {
 protected:
  FileRate() : TVideoFixture("bgr") {}
};

TEST_F(FileRate, H264CopiedIntoAviIsPlayedAndSoughtAtItsFrameRate) {
  const std::string mp4 = Clip("source.mp4", "48x32", "25", 30, "-c:v libx264 -bf 3 -pix_fmt yuv420p");
  const std::string avi = Path("copied.avi");
  const std::string cmd = "ffmpeg -v error -y -i '" + mp4 + "' -c copy '" + avi + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_EQ(ReferenceCount(avi), 30u);
  TIEDirectShow ds;
  ds.SetFileInput(avi);
  ds.SetEnableSampleGrabber(true);
  ds.SetReferenceClock(rcNone);
  ds.Connect();
  ds.Pause();
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
  ds.SetTimeFormat(tfTime);
  EXPECT_EQ(ds.Duration(), 30 * 400000);
  TIEBitmap b;
  // Times inside a frame's span show that frame.
  for (int frame : {7, 29, 0, 16}) {
    ds.SetPosition(int64_t{frame} * 400000 + 150000);
    EXPECT_EQ(ds.Position(), int64_t{frame} * 400000) << frame;
    ds.GetSample(&b);
    testsupport::ExpectFrameRows(b, Reference(avi, frame), "frame " + std::to_string(frame));
  }
  ds.SetTimeFormat(tfFrame);
  EXPECT_EQ(ds.Duration(), 30);
  ds.Disconnect();
}

}  // namespace
