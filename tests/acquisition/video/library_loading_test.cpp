// FFmpeg is loaded on first use: from a folder without it every entry point
// of the media layer fails with the loader's message (or lists nothing)
// instead of crashing or pretending; unversioned names are accepted only
// when their major version matches; files still play without libavdevice; and the
// system's FFmpeg comes back when the folder is restored.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/media/capture.h"
#include "platform/media/media.h"
#include "tests/support/externaltools.h"

namespace {

namespace fs = std::filesystem;

// Loads FFmpeg from a folder for one test and restores the system's.
class FfmpegFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A small uncompressed clip written through the system's FFmpeg.
    clip = (dir.Path() / "clip.avi").string();
    plat::TMediaWriter w;
    bool createFailed = false;
    ASSERT_EQ(w.Create(clip, 10, 1, "DIB ", 8, 6, plat::TMediaPixels::BGR24, createFailed), plat::TMediaWriteResult::OK)
        << w.LastError();
    std::vector<uint8_t> rows(8 * 6 * 3, 0x80);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.WriteFrame(rows.data(), 8 * 3)) << w.LastError();
    ASSERT_TRUE(w.Finish()) << w.LastError();
  }
  void TearDown() override { plat::SetMediaLibraryDir(""); }

  // The files of the system's FFmpeg libraries mapped into this process,
  // by base name ("libavutil").
  static std::vector<fs::path> LoadedLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::set<fs::path> found;
    std::string line;
    while (std::getline(maps, line)) {
      const size_t at = line.find('/');
      if (at == std::string::npos) continue;
      const fs::path p = line.substr(at);
      const std::string name = p.filename().string();
      for (const char* base : {"libavutil.so", "libavcodec.so", "libavformat.so", "libavdevice.so", "libswscale.so",
                               "libswresample.so"})
        if (name.rfind(base, 0) == 0 && name.size() > std::strlen(base) && name[std::strlen(base)] == '.')
          found.insert(p);  // a versioned file, not the test's stand-in
    }
    return {found.begin(), found.end()};
  }

  // A folder with the system's libraries under their unversioned names,
  // leaving out the one whose name starts with Without.
  std::string UnversionedFolder(const std::string& Without) {
    plat::MediaVideoInputDevices();  // maps libavdevice too
    const fs::path libs = dir.Path() / ("libs-" + Without);
    fs::create_directories(libs);
    for (const fs::path& p : LoadedLibraries()) {
      const std::string name = p.filename().string();
      const std::string base = name.substr(0, name.find(".so") + 3);
      if (!Without.empty() && base.rfind(Without, 0) == 0) continue;
      fs::create_symlink(p, libs / base);
    }
    return libs.string();
  }

  testsupport::TempDir dir;
  std::string clip;
};

TEST_F(FfmpegFolder, WithoutFfmpegEveryEntryPointFailsWithTheLoadersMessage) {
  EXPECT_EQ(plat::SetMediaLibraryDir((dir.Path() / "nothing-here").string()), "");
  const std::string expected = "FFmpeg (libavutil) is not available: ";

  plat::TMediaReader r;
  EXPECT_FALSE(r.Open(clip));
  EXPECT_EQ(r.LastError().rfind(expected, 0), 0u) << r.LastError();
  EXPECT_FALSE(r.IsOpen());
  const uint8_t bytes[16] = {'R', 'I', 'F', 'F'};
  EXPECT_FALSE(r.OpenMemory(bytes, sizeof bytes, false));
  EXPECT_EQ(r.LastError().rfind(expected, 0), 0u) << r.LastError();
  plat::TMediaFrame frame;
  EXPECT_FALSE(r.ReadFrame(0, frame));

  plat::TMediaWriter w;
  bool createFailed = true;
  EXPECT_EQ(w.Create((dir.Path() / "out.avi").string(), 10, 1, "DIB ", 8, 6, plat::TMediaPixels::BGR24, createFailed),
            plat::TMediaWriteResult::Unsupported);
  EXPECT_FALSE(createFailed);
  EXPECT_EQ(w.LastError().rfind(expected, 0), 0u) << w.LastError();
  EXPECT_FALSE(w.IsOpen());
  EXPECT_FALSE(fs::exists(dir.Path() / "out.avi"));

  EXPECT_TRUE(plat::MediaAviEncoders().empty());
  EXPECT_TRUE(plat::MediaVideoCompressors().empty());
  EXPECT_TRUE(plat::MediaAudioCompressors().empty());
  EXPECT_TRUE(plat::MediaVideoInputDevices().empty());
  EXPECT_TRUE(plat::MediaAudioInputDevices().empty());
  EXPECT_EQ(plat::MediaSystemAudioSink(44100, 2), nullptr);

  // A file and the test source: both need FFmpeg.
  plat::TMediaGraphSetup file;
  file.FileInput = {clip};
  plat::TMediaGraphSetup pattern;
  pattern.HasVideoInput = true;
  pattern.VideoInput = {"Test Pattern", plat::TMediaDeviceKind::TestSource, "testsrc"};
  for (const plat::TMediaGraphSetup* s : {&file, &pattern}) {
    plat::TMediaGraph g;
    EXPECT_FALSE(g.Open(*s));
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(g.LastError().rfind(expected, 0), 0u) << g.LastError();
  }
}

TEST_F(FfmpegFolder, UnversionedNamesOfTheRightVersionLoad) {
  plat::SetMediaLibraryDir(UnversionedFolder(""));
  plat::TMediaReader r;
  ASSERT_TRUE(r.Open(clip)) << r.LastError();
  EXPECT_EQ(r.Info().FrameCount, 3);
  plat::TMediaFrame frame;
  ASSERT_TRUE(r.ReadFrame(2, frame)) << r.LastError();
  EXPECT_EQ(frame.Width, 8);
  EXPECT_EQ(frame.Pixels.at(0), 0x80);
  EXPECT_FALSE(plat::MediaVideoInputDevices().empty());
}

TEST_F(FfmpegFolder, AnUnversionedNameOfAnotherMajorVersionIsNotAvailable) {
  plat::SetMediaLibraryDir(AVUTIL_WRONGMAJOR_FOLDER);
  plat::TMediaReader r;
  EXPECT_FALSE(r.Open(clip));
  EXPECT_EQ(r.LastError().rfind("FFmpeg (libavutil) is not available: major version 999 found, this build needs ", 0),
            0u)
      << r.LastError();
}

TEST_F(FfmpegFolder, FilesPlayWithoutLibavdeviceWhileDevicesAreGone) {
  plat::SetMediaLibraryDir(UnversionedFolder("libavdevice"));
  plat::TMediaReader r;
  EXPECT_TRUE(r.Open(clip)) << r.LastError();
  EXPECT_FALSE(plat::MediaAviEncoders().empty());
  EXPECT_TRUE(plat::MediaVideoInputDevices().empty());
  EXPECT_TRUE(plat::MediaAudioInputDevices().empty());

  plat::TMediaGraphSetup file;
  file.FileInput = {clip};
  file.FreeRunning = true;
  plat::TMediaGraph played;
  EXPECT_TRUE(played.Open(file)) << played.LastError();
  played.Close();

  plat::TMediaGraphSetup pattern;
  pattern.HasVideoInput = true;
  pattern.VideoInput = {"Test Pattern", plat::TMediaDeviceKind::TestSource, "testsrc"};
  plat::TMediaGraph g;
  EXPECT_FALSE(g.Open(pattern));
  EXPECT_EQ(g.LastError().rfind("FFmpeg (libavdevice) is not available: ", 0), 0u) << g.LastError();
}

TEST_F(FfmpegFolder, RestoringTheFolderBringsTheSystemsFfmpegBack) {
  plat::SetMediaLibraryDir((dir.Path() / "nothing-here").string());
  plat::TMediaReader r;
  EXPECT_FALSE(r.Open(clip));
  EXPECT_EQ(plat::SetMediaLibraryDir(""), (dir.Path() / "nothing-here").string());
  EXPECT_TRUE(r.Open(clip)) << r.LastError();
  EXPECT_FALSE(plat::MediaVideoInputDevices().empty());
}

}  // namespace
