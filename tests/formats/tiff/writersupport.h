// Helpers of the TIFF writer tests: test images, writing and reading files,
// pixels as the independent tools print them, tiffdump's tag listing and a
// stream that takes only so many bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/core/streams.h"
#include "tests/support/externaltools.h"

namespace tiffwtest {

using namespace ie;

// Makes patterned bitmaps, runs them through the TIFF encoder and decoder, and turns the results
// into forms a test can compare. Writing goes from bitmap to memory stream to file; reading goes
// from file back to bitmap. The pixel helpers flatten a bitmap row by row, without padding, into a
// byte string, so a decoded picture and a tool's output can be measured by the two difference
// functions. The tag helpers do the same for a file's directory by parsing printed text.
class TempDir {
 public:
  std::string Path(const std::string& name) const { return (fDir.Path() / name).string(); }

 private:
  testsupport::TempDir fDir;
};

inline std::string Shell(const std::string& command) { return testsupport::Capture(command); }

// The static's initialiser runs once per process, so both the write and the read helper can call
// this each time and a test needs no setup of its own.
inline void InstallCodecs() {
  static const bool installed = (IEInstallTIFFCodec(), IEInstallJPEGCodec(), true);
  (void)installed;
}

// A test picture: gradients (or 16 flat colours with Few), a checker-like
// pattern for 1-bit images.
inline void MakeImage(TIEBitmap& B, TIEPixelFormat Format, int32_t W, int32_t H, bool Few) {
  B.Allocate(W, H, Format);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      // The divisor is at least 1, so an image one pixel wide gives 0 instead of dividing by zero.
      // With W = 5 the columns get 0, 63, 127, 191 and 255.
      const auto r = static_cast<uint8_t>(x * 255 / std::max(W - 1, 1));
      const auto g = static_cast<uint8_t>(y * 255 / std::max(H - 1, 1));
      const auto b = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
      switch (Format) {
        case ie1g:
          // Pixels are only ORed in below, so the row must be cleared before its first one; W = 10
          // clears 2 bytes.
          if (x == 0) std::fill(row, row + (W + 7) / 8, 0);
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
          if (((x / 3) + (y / 2)) % 3 == 0 || x == y) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
          break;
        case ie8g: row[x] = static_cast<uint8_t>(r / 2 + g / 2); break;
        // The cast keeps the low 16 bits, so wide images wrap: x = 73, y = 0 gives 65700 - 65536 =
        // 164.
        case ie16g: reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(x * 900 + y * 37); break;
        case ie48RGB: {
          auto* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
          p[0] = static_cast<uint16_t>(x * 977);
          p[1] = static_cast<uint16_t>(y * 1301);
          p[2] = static_cast<uint16_t>(x * y * 13);
          break;
        }
        case ieCMYK:
          row[4 * x] = r;
          row[4 * x + 1] = g;
          row[4 * x + 2] = b;
          row[4 * x + 3] = static_cast<uint8_t>(x + y);
          break;
        // Any other format is filled as three bytes per pixel.
        default:
          if (Few) {
            // The index stays within 0 to 15 and picks one fixed colour per 5 by 4 block: x = 12,
            // y = 9 gives 4, hence the bytes 64, 195 and 52.
            const int32_t i = ((x / 5) + (y / 4)) % 16;
            row[3 * x] = static_cast<uint8_t>(i * 16);
            row[3 * x + 1] = static_cast<uint8_t>(255 - i * 15);
            row[3 * x + 2] = static_cast<uint8_t>((i * 77) & 0xFF);
          } else {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
          }
      }
    }
  }
}

inline void SaveStream(plat::TMemoryStream& S, const std::string& Path) {
  std::ofstream f(Path, std::ios::binary);
  f.write(static_cast<const char*>(S.Memory()), S.Size());
}

// Returns the encoder's page count, or -1 if the abort flag was raised. The file is written before
// the flag is looked at, so it exists after an aborted run too.
inline int32_t WriteTIFF(const std::string& Path, TIEBitmap* B, TIOParamsVals& P) {
  InstallCodecs();
  plat::TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  const int32_t pages = IEEncodeTIFF(&s, false, B, P, progress);
  SaveStream(s, Path);
  return abort ? -1 : pages;
}

// Success means only that the abort flag stayed clear; the page count and mask the decoder hands
// back are dropped.
inline bool ReadTIFF(const std::string& Path, TIEBitmap& B, bool Native, int32_t Page = 0) {
  InstallCodecs();
  auto s = tifftest::Stream(tifftest::ReadFile(Path));
  TIOParamsVals p;
  p.SetIsNativePixelFormat(Native);
  p.SetTIFF_ImageIndex(Page);
  p.SetTIFF_LZWDecompFunc(IETIFFLZWDecoderHook);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  IEDecodeTIFF(&B, s.get(), pages, &p, progress, false, mask, true, false, false, false);
  return !abort;
}

// Pixels as ImageMagick prints them with rgb:, gray: and cmyk:.
inline std::string RGB8(TIEBitmap& B) {
  std::string out;
  for (int32_t y = 0; y < B.Height(); ++y) {
    auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x) {
      TRGB c;
      if (B.PixelFormat() == ie1g) {
        const uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        c = TRGB{v, v, v};
      } else {
        c = B.GetPixels(x, y);
      }
      out += static_cast<char>(c.r);
      out += static_cast<char>(c.g);
      out += static_cast<char>(c.b);
    }
  }
  return out;
}

// PerPixel is the number of 16-bit samples in a pixel, so the bitmap must really hold that many or
// the loop misreads the row.
inline std::string Words(TIEBitmap& B, int32_t PerPixel) {
  std::string out;
  for (int32_t y = 0; y < B.Height(); ++y) {
    auto* row = static_cast<const uint16_t*>(B.ScanLine(y));
    for (int32_t i = 0; i < B.Width() * PerPixel; ++i) {
      out += static_cast<char>(row[i] >> 8);  // ImageMagick prints big-endian words
      out += static_cast<char>(row[i] & 0xFF);
    }
  }
  return out;
}
inline std::string RGB16(TIEBitmap& B) { return Words(B, 3); }
inline std::string Grey16(TIEBitmap& B) { return Words(B, 1); }

// The inks of an ieCMYK bitmap (its bytes hold them complemented).
inline std::string Inks(TIEBitmap& B) {
  std::string out;
  for (int32_t y = 0; y < B.Height(); ++y) {
    auto* row = static_cast<const uint8_t*>(B.ScanLine(y));
    for (int32_t i = 0; i < B.Width() * 4; ++i) out += static_cast<char>(255 - row[i]);
  }
  return out;
}

// Strings of unequal length give 256, one more than two bytes can differ, so no tolerance up to
// 255 accepts them. The casts matter where char is signed: 0xFF against 0x00 must count as 255,
// not 1.
inline int32_t MaxDiff(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return 256;
  int32_t m = 0;
  for (size_t i = 0; i < A.size(); ++i)
    m = std::max(m, std::abs(static_cast<uint8_t>(A[i]) - static_cast<uint8_t>(B[i])));
  return m;
}

// Empty input counts as a mismatch here, which also avoids dividing by zero; MaxDiff gives 0 for
// two empty strings.
inline double MeanDiff(const std::string& A, const std::string& B) {
  if (A.size() != B.size() || A.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < A.size(); ++i) sum += std::abs(static_cast<uint8_t>(A[i]) - static_cast<uint8_t>(B[i]));
  return sum / static_cast<double>(A.size());
}

// tiffdump's listing of the first directory: tag -> the values between < >.
using Tags = std::map<int32_t, std::string>;
inline Tags Dump(const std::string& Path, int32_t Directory = 0) {
  Tags t;
  std::istringstream in(Shell("tiffdump " + Path));
  std::string line;
  // A line such as "ImageWidth (256) SHORT (3) 1<40>" yields tag 256 and value "40"; lines of
  // another shape are skipped.
  const std::regex entry(R"(^\S.*\((\d+)\) \S+ \(\d+\) \d+<(.*)>\s*$)");
  // Starts at -1 so that the first "Directory " line makes it 0; entries before that line match no
  // directory.
  int32_t dir = -1;
  while (std::getline(in, line)) {
    if (line.starts_with("Directory ")) ++dir;
    std::smatch m;
    if (dir == Directory && std::regex_match(line, m, entry)) t[std::stoi(m[1])] = m[2];
  }
  return t;
}

// Counts whitespace-separated values: "8 8 8" gives 3, an empty string 0.
inline int32_t Count(const std::string& Values) {
  std::istringstream in(Values);
  std::string v;
  int32_t n = 0;
  while (in >> v) ++n;
  return n;
}

// A memory stream that accepts only Limit bytes in all.
class LimitedStream : public plat::TMemoryStream {
 public:
  explicit LimitedStream(int64_t Limit) : fLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // The room left is measured from the current position: with a limit of 100 and position 90, a
    // write of 20 stores 10 and returns at most that. The lower bound of 0 covers a position
    // already past the limit.
    const int64_t n = std::max<int64_t>(std::min(Count, fLimit - Position()), 0);
    return n > 0 ? plat::TMemoryStream::Write(Buffer, n) : 0;
  }

 private:
  int64_t fLimit;
};

}  // namespace tiffwtest
