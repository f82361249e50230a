// Shared pieces of the GIF codec tests: a builder of GIF streams block by
// block, pictures of indices, and the reader run on bytes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "tests/formats/bmp/bmptestutil.h"

namespace giftest {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TProgress;
using Rgb = std::array<uint8_t, 3>;

// The code block (code size byte, sub-blocks, zero) an encoder writes.
inline std::vector<uint8_t> Encode(TGIFLZWCompFunc Encoder, std::vector<uint8_t> Indices, int32_t W, int32_t H,
                                   int32_t Bits, bool Interlaced = false) {
  TMemoryStream s;
  // Indices is a by-value copy, so neither the nine zero bytes added here nor the non-const
  // pointer given to the encoder touches the caller's pixels.
  Indices.resize(Indices.size() + 9);
  // The encoder takes the height before the width, the reverse of this helper's own order.
  Encoder(&s, H, W, Interlaced, reinterpret_cast<char*>(Indices.data()), Bits);
  return bmptest::StreamBytes(s);
}

// Code bytes (codes of the given widths, LSB first) framed as one block.
inline std::vector<uint8_t> CodeBlock(int32_t CodeSize, const std::vector<std::pair<int, int>>& CodesAndWidths) {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int n = 0;
  for (auto [code, width] : CodesAndWidths) {
    // Each code goes in above the n bits still waiting. The codes 4, 1, 7, 5 at 3 bits each become
    // the bytes 0xCC 0x0B. At most 7 bits wait between codes, so a 12-bit code still fits the
    // accumulator.
    acc |= static_cast<uint32_t>(code) << n;
    n += width;
    while (n >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
  }
  // The last partial byte is sent with zeros in its unused high bits.
  if (n > 0) bytes.push_back(static_cast<uint8_t>(acc));
  std::vector<uint8_t> out{static_cast<uint8_t>(CodeSize)};
  // A sub-block's length is one byte, so 256 code bytes go out as sub-blocks of 255 and 1. With no
  // codes the loop writes nothing, leaving only the code size and the closing zero.
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t len = std::min<size_t>(255, bytes.size() - at);
    out.push_back(static_cast<uint8_t>(len));
    out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + len));
  }
  out.push_back(0);
  return out;
}

// A GIF stream written block by block.
struct TGifBuilder {
  std::vector<uint8_t> b;
  void U16(int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  // Smallest bit count, at least 1, whose power of two holds n entries: 0 to 2 give 1, 3 and 4
  // give 2, 5 gives 3. Tables must stay within 256 entries, since the flag bytes store this count
  // less one in three bits.
  static int TableBits(size_t n) {
    int bits = 1;
    while ((size_t{1} << bits) < n) ++bits;
    return bits;
  }
  void Table(const std::vector<Rgb>& t) {
    // The flags can only declare a power of two, so a table of 3 colours is filled up to 4 with
    // black.
    const size_t n = size_t{1} << TableBits(t.size());
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) b.push_back(i < t.size() ? t[i][c] : 0);
  }
  TGifBuilder& Header(int W, int H, const std::vector<Rgb>& Global, int Background = 0,
                      const char* Version = "GIF89a") {
    // Exactly six characters are copied, without the terminating zero.
    b.insert(b.end(), Version, Version + 6);
    U16(W);
    U16(H);
    const int bits = TableBits(Global.size());
    // Four colours give 0x91: table present, then bits - 1 in both size fields. An empty table
    // clears the whole byte.
    b.push_back(static_cast<uint8_t>(Global.empty() ? 0 : 0x80 | ((bits - 1) << 4) | (bits - 1)));
    b.push_back(static_cast<uint8_t>(Background));
    b.push_back(0);
    if (!Global.empty()) Table(Global);
    return *this;
  }
  TGifBuilder& Control(int Disposal, int Delay, int Transparent = -1) {
    b.insert(b.end(), {0x21, 0xF9, 4});
    // Disposal 2 with a transparent index gives 0x09; a negative Transparent clears the low bit,
    // and the index byte is then 0.
    b.push_back(static_cast<uint8_t>((Disposal << 2) | (Transparent >= 0 ? 1 : 0)));
    U16(Delay);
    b.push_back(static_cast<uint8_t>(Transparent >= 0 ? Transparent : 0));
    b.push_back(0);
    return *this;
  }
  TGifBuilder& Comment(const std::string& Text) {
    b.insert(b.end(), {0x21, 0xFE});
    // Text must hold 1 to 255 bytes, because it is written as a single sub-block.
    b.push_back(static_cast<uint8_t>(Text.size()));
    b.insert(b.end(), Text.begin(), Text.end());
    b.push_back(0);
    return *this;
  }
  // A descriptor, an optional local table and the given code block.
  TGifBuilder& Image(int X, int Y, int W, int H, const std::vector<uint8_t>& Block, bool Interlaced = false,
                     const std::vector<Rgb>& Local = {}) {
    // Block is not checked against W and H, so a test can pair a huge frame with a few bytes of
    // code.
    b.push_back(0x2C);
    U16(X);
    U16(Y);
    U16(W);
    U16(H);
    const int bits = TableBits(Local.size());
    b.push_back(static_cast<uint8_t>((Interlaced ? 0x40 : 0) | (Local.empty() ? 0 : 0x80 | (bits - 1))));
    if (!Local.empty()) Table(Local);
    b.insert(b.end(), Block.begin(), Block.end());
    return *this;
  }
  // A frame of indices coded with the string-table encoder at Bits bits.
  TGifBuilder& Frame(int X, int Y, int W, int H, const std::vector<uint8_t>& Indices, int Bits,
                     bool Interlaced = false, const std::vector<Rgb>& Local = {}) {
    // Interlaced goes both to the encoder, which orders the rows, and to the descriptor flag; the
    // two must agree for the frame to read back in image order.
    return Image(X, Y, W, H, Encode(IECompressGIFLZW, Indices, W, H, Bits, Interlaced), Interlaced, Local);
  }
  TGifBuilder& Trailer() {
    b.push_back(0x3B);
    return *this;
  }
};

// Indices 0 .. Colours - 1 in a pattern with runs and noise.
inline std::vector<uint8_t> Pattern(int W, int H, int Colours, unsigned Seed = 1) {
  // A fixed seed makes the picture repeatable from run to run.
  std::mt19937 rng(Seed);
  std::vector<uint8_t> v(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      v[static_cast<size_t>(y) * W + x] =
          static_cast<uint8_t>((x / 5 + y / 3) % 3 == 0 ? rng() % Colours : (x / 7 + y) % Colours);
  return v;
}

// The reader's result on Bytes.
struct TRead {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
  std::unique_ptr<TIEMask> Mask;
  int32_t Frames = -1;
  bool Aborted = false;
};

// Every call uses its own stream and parameters, so reads of different frames do not influence
// each other.
inline std::unique_ptr<TRead> Read(const std::vector<uint8_t>& Bytes, int32_t Index = 0, bool Native = false,
                                   bool ParamsOnly = false) {
  auto r = std::make_unique<TRead>();
  r->Params.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
  r->Params.SetGIF_ImageIndex(Index);
  r->Params.SetIsNativePixelFormat(Native);
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodeGIF(&s, &r->Bitmap, r->Frames, r->Params, p.Rec, ParamsOnly, r->Mask, false);
  // The flag lives in the local progress object, so it is copied out before that goes away.
  r->Aborted = p.Aborted();
  return r;
}

// The indices of a decoded 8-bit (ie8p) frame.
inline std::vector<uint8_t> IndicesOf(TIEBitmap& B) {
  std::vector<uint8_t> v;
  for (int y = 0; y < B.Height(); ++y) {
    // Takes Width bytes per row, which is right only at one byte per pixel; going row by row keeps
    // any row padding out.
    const auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
    v.insert(v.end(), row, row + B.Width());
  }
  return v;
}

}  // namespace giftest
