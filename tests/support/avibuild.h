// Hand-made AVI files with header values no encoder writes: the video tests'
// hostile inputs (absurd rates and lengths, no frames, chunks that claim
// more bytes than the file has).
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

struct TAviSpec {
  uint32_t Rate = 25, Scale = 1;  // frames per second as Rate / Scale
  uint32_t Length = 1;            // frames the stream header claims
  int Chunks = 1;                 // frame chunks in the movie list
  uint32_t ChunkSize = 16;        // what each chunk claims (16: one 2 x 2 24-bit frame)
};

// The frames of the stream: their size, bits a pixel and compression
// (BITMAPINFOHEADER's: 0 uncompressed, 1 run-length coded 8-bit) and, when
// not empty, the bytes of every frame chunk (ChunkSize is not used then).
struct TAviFormat {
  uint32_t Width = 2, Height = 2, BitCount = 24, Compression = 0;
  std::string FrameData;
};

// Side x Side run-length coded 8-bit frames whose data is only "end of
// bitmap", followed by Padding bytes that are not read: a blank frame of any
// size in a few bytes.
inline TAviFormat BlankRunLengthFrames(uint32_t Side, size_t Padding = 0) {
  TAviFormat f;
  f.Width = f.Height = Side;
  f.BitCount = 8;
  f.Compression = 1;
  f.FrameData = std::string("\0\1", 2) + std::string(Padding, '\0');
  return f;
}

// One video stream, by default uncompressed 2 x 2 24-bit; each chunk's
// bytes follow it up to the 16 a frame has, whatever the chunk claims. No
// index.
inline std::string MakeAvi(const TAviSpec& s, const TAviFormat& f = {}) {
  auto u32 = [](std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [](std::string& b, uint32_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
  };
  auto chunk = [&](const char* id, const std::string& body) {
    std::string c(id, 4);
    u32(c, static_cast<uint32_t>(body.size()));
    return c + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
  };
  auto list = [&](const char* type, const std::string& body) { return chunk("LIST", std::string(type, 4) + body); };
  std::string avih;
  for (uint32_t v : {40000u, 0u, 0u, 0u, s.Length, 0u, 1u, 0u, f.Width, f.Height, 0u, 0u, 0u, 0u}) u32(avih, v);
  std::string strh("vidsDIB ", 8);
  u32(strh, 0);  // flags
  u16(strh, 0);  // priority
  u16(strh, 0);  // language
  for (uint32_t v : {0u, s.Scale, s.Rate, 0u, s.Length, 0u, 0xFFFFFFFFu, 0u}) u32(strh, v);
  for (uint32_t v : {0u, 0u, f.Width, f.Height}) u16(strh, v);
  std::string strf;
  u32(strf, 40);
  u32(strf, f.Width);
  u32(strf, f.Height);
  u16(strf, 1);
  u16(strf, f.BitCount);
  for (uint32_t v : {f.Compression, 16u, 0u, 0u, 0u, 0u}) u32(strf, v);
  const std::string hdrl =
      list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
  std::string movi("movi", 4);
  for (int k = 0; k < s.Chunks && !f.FrameData.empty(); ++k) {
    movi += "00dc";
    u32(movi, static_cast<uint32_t>(f.FrameData.size()));
    movi += f.FrameData + (f.FrameData.size() % 2 ? std::string(1, '\0') : std::string());
  }
  for (int k = 0; k < s.Chunks && f.FrameData.empty(); ++k) {
    movi += "00db";
    u32(movi, s.ChunkSize);
    const uint32_t have = s.ChunkSize < 16 ? s.ChunkSize : 16;
    for (uint32_t i = 0; i < have; ++i) movi.push_back(static_cast<char>(0x40 + 8 * k + i));
  }
  std::string body = std::string("AVI ", 4) + hdrl;
  body += "LIST";
  u32(body, static_cast<uint32_t>(movi.size()));
  body += movi;
  std::string file("RIFF", 4);
  u32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

}  // namespace testsupport
