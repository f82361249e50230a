// Clips made by the ffmpeg program and what ffmpeg and ffprobe read in
// them: the independent side of the video tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/externaltools.h"

namespace testsupport {

// Whether ffmpeg, ffprobe and ImageMagick's convert are there.
inline bool HasVideoTools() {
  return HasTool("ffmpeg -version") && HasTool("ffprobe -version") && HasTool("convert -version");
}

// A clip of Frames frames of ffmpeg's lavfi test source at Size ("32x24")
// and Rate, encoded with CodecArgs, written to Path.
inline std::string MakeClip(const std::string& Path, const std::string& Size, const std::string& Rate, int Frames,
                            const std::string& CodecArgs) {
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + Size + ":rate=" + Rate + " -frames:v " +
                          std::to_string(Frames) + " " + CodecArgs + " '" + Path + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return Path;
}

// Frame Index of File as ffmpeg extracts it to the PNG file Png, read back
// by ImageMagick as 8-bit bytes in the order Order ("rgb" or "bgr").
inline std::string FfmpegFrame(const std::string& File, int Index, const std::string& Png, const std::string& Order) {
  std::filesystem::remove(Png);
  const std::string cmd = "ffmpeg -v error -y -i '" + File + "' -vf 'select=eq(n\\," + std::to_string(Index) +
                          ")' -vsync passthrough -frames:v 1 -pix_fmt rgb24 '" + Png + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return Capture("convert '" + Png + "' -depth 8 " + Order + ":-");
}

// ffprobe's values of Entries ("width,height") of the first video stream,
// frames counted by decoding, one "key=value" line each.
inline std::string ProbeVideo(const std::string& File, const std::string& Entries) {
  return Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + Entries +
                 " -of default=nw=1 '" + File + "'");
}

// The frame of the video tests: skips without the tools; clips, ffmpeg's
// frames (bytes in the order Order, "rgb" or "bgr") and ffprobe's values,
// over files in a temporary folder.
template <class Base = ::testing::Test>
class TVideoFixture : public Base {
 protected:
  explicit TVideoFixture(const char* Order) : fOrder(Order) {}
  void SetUp() override {
    if (!HasVideoTools()) GTEST_SKIP() << "ffmpeg, ffprobe or ImageMagick missing (tools/setup.sh installs them)";
  }
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
  std::string Clip(const std::string& name, const std::string& size, const std::string& rate, int frames,
                   const std::string& codecArgs) {
    return MakeClip(Path(name), size, rate, frames, codecArgs);
  }
  std::string Reference(const std::string& file, int index) {
    return FfmpegFrame(file, index, Path("ref.png"), fOrder);
  }
  std::string Probe(const std::string& file, const std::string& entries) { return ProbeVideo(file, entries); }

  TempDir dir;

 private:
  std::string fOrder;
};

}  // namespace testsupport
