// The frame index of the media reader: what its pass over the packets
// decodes (in proportion to the file's bytes) and the frames it counts
// (those a decoder gives out decoding the file from its start).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/media.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

namespace {

// An H.264 elementary stream (Annex B) whose sequence parameter set declares
// Width x Height pictures (multiples of 16), followed by Slices coded
// slices of an IDR picture whose data is Filler bytes that code no picture:
// a few bytes a packet that make the decoder allocate and conceal a whole
// frame each.
class TBits {
 public:
  void Put(uint32_t Value, int Count) {
    for (int i = Count - 1; i >= 0; --i) Bit((Value >> i) & 1);
  }
  void Ue(uint32_t Value) {
    const uint32_t v = Value + 1;
    int n = 0;
    while ((v >> (n + 1)) != 0) ++n;
    Put(0, n);
    Put(v, n + 1);
  }
  // The stop bit and the padding; the bytes with emulation prevention.
  std::vector<uint8_t> Rbsp() {
    Bit(1);
    while (fCount != 0) Bit(0);
    std::vector<uint8_t> out;
    int zeros = 0;
    for (const uint8_t b : fBytes) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void Bit(uint32_t B) {
    fCur = static_cast<uint8_t>((fCur << 1) | B);
    if (++fCount == 8) {
      fBytes.push_back(fCur);
      fCur = 0;
      fCount = 0;
    }
  }
  std::vector<uint8_t> fBytes;
  uint8_t fCur = 0;
  int fCount = 0;
};

std::vector<uint8_t> DeclaredH264(uint32_t Width, uint32_t Height, int Slices, size_t Filler) {
  std::vector<uint8_t> out;
  const auto nal = [&out](uint8_t Header, const std::vector<uint8_t>& Payload) {
    out.insert(out.end(), {0, 0, 0, 1, Header});
    out.insert(out.end(), Payload.begin(), Payload.end());
  };
  TBits sps;
  sps.Put(66, 8);    // baseline profile
  sps.Put(0xC0, 8);  // constraint flags
  sps.Put(51, 8);    // level 5.1
  sps.Ue(0);         // parameter set 0
  sps.Ue(0);         // frame numbers of 4 bits
  sps.Ue(2);         // picture order from the decoding order
  sps.Ue(1);         // one reference frame
  sps.Put(0, 1);
  sps.Ue(Width / 16 - 1);
  sps.Ue(Height / 16 - 1);
  sps.Put(1, 1);  // frames only
  sps.Put(1, 1);  // direct 8x8 inference
  sps.Put(0, 1);  // no cropping
  sps.Put(0, 1);  // no VUI
  nal(0x67, sps.Rbsp());
  nal(0x68, {0xCE, 0x3C, 0x80});  // picture parameter set 0, CAVLC
  for (int i = 0; i < Slices; ++i) {
    std::vector<uint8_t> slice = {0x88, 0x84, 0xA8};  // first block 0, I slice, frame 0, IDR 0
    for (size_t j = 0; j < Filler; ++j) slice.push_back(static_cast<uint8_t>(0x11 + j));
    nal(0x65, slice);
  }
  return out;
}

TEST(FrameIndex, DecodesWithinABudgetOfPixelsPerByteOfTheFile) {
  // Pictures of 2048 x 2048 (4 M pixels) in packets of a few bytes: the
  // index pass decoded each (8 x 4 M pixels, and again for the stream's
  // last groups) from a file that allows 2 M pixels a read of it. The
  // decoding is counted where the decoder takes each frame's buffer.
  const std::vector<uint8_t> bytes = DeclaredH264(2048, 2048, 8, 60);
  const testsupport::TempDir dir;
  const std::string file = (dir.Path() / "declared.h264").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const int64_t before = plat::MediaReaderDecodedPixels();
  plat::TMediaReader reader;
  ASSERT_TRUE(reader.Open(file)) << reader.LastError();
  const int64_t decoded = plat::MediaReaderDecodedPixels() - before;
  EXPECT_EQ(reader.Info().FrameCount, 8);
  EXPECT_LE(decoded, plat::kMediaPixelsPerByte * static_cast<int64_t>(bytes.size()));
  // The count sees the frames the decoder makes: reading a frame makes one
  // (damaged: its slices code nothing).
  plat::TMediaFrame frame;
  EXPECT_FALSE(reader.ReadFrame(0, frame));
  EXPECT_NE(reader.LastError().find("damaged"), std::string::npos) << reader.LastError();
  EXPECT_GE(plat::MediaReaderDecodedPixels() - before - decoded, int64_t{2048} * 2048);
}

TEST(FrameIndex, CountsTheFramesFFmpegGivesOutOfPackedBFrames) {
  // An MPEG-4 Part 2 elementary stream of packed B-frames (its recipe in
  // tests/data/media/README.md): 24 packets, 5 of them the placeholders that
  // follow a packed pair, which decode to no frame; ffmpeg gives 19 frames.
  // Those after the stream's second key frame were counted as frames.
  constexpr int64_t kFrames = 19;
  plat::TMediaReader reader;
  ASSERT_TRUE(reader.Open(testsupport::TestDataPath("media/xvid_packed_b.m4v"))) << reader.LastError();
  ASSERT_EQ(reader.Info().FrameCount, kFrames);
  std::vector<plat::TMediaFrame> inOrder(kFrames);
  for (int64_t i = 0; i < kFrames; ++i) ASSERT_TRUE(reader.ReadFrame(i, inOrder[static_cast<size_t>(i)])) << i;
  plat::TMediaFrame past;
  EXPECT_FALSE(reader.ReadFrame(kFrames, past));
  // Each frame sought alone is the frame read in order.
  for (const int64_t i : {18, 2, 11, 0, 17, 5, 14}) {
    plat::TMediaFrame f;
    ASSERT_TRUE(reader.ReadFrame(i, f)) << i;
    EXPECT_EQ(f.Pixels, inOrder[static_cast<size_t>(i)].Pixels) << i;
  }
}

}  // namespace
