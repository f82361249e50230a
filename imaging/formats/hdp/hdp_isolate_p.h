// Decoding an HD Photo codestream apart from the caller's process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ie {

// The most a byte of an HD Photo codestream expands to: a flat macroblock
// costs a few bits.
inline constexpr int64_t kHDPMaxRatio = 8192;

// The rows to decode: the whole image, Stride bytes a row, turned into 24-bit
// RGB by jxrlib's converter when Convert is set (else in the file's format).
struct THDPDecodeSpec {
  uint32_t Width = 0, Height = 0;
  int64_t Stride = 0;
  bool Convert = false;
  bool Alpha = false;  // decode the alpha plane too
};

// Decodes a container of our own making with jxrlib, in this process.
bool HDPDecodePixels(const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, std::vector<uint8_t>& Out);

// The same in a child process: Out holds the rows when the child delivered
// them all; a child that stops, crashes, raises or overruns its time and
// memory limits gives false, and Why (when given) how the child ended ("" when
// it answered that the data cannot be decoded).
bool HDPDecodeIsolated(const std::vector<uint8_t>& Container, const THDPDecodeSpec& Spec, std::vector<uint8_t>& Out,
                       std::string* Why = nullptr);

}  // namespace ie
