// Pictures that independent tools decode, for the simple codecs' tests: a
// PPM/PAM parsed from memory (a tool's standard output), a comparison with a
// tolerance, and the decoders the tests call (netpbm, ImageMagick, Pillow).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "tests/support/externaltools.h"

namespace refimages {

using namespace ie;

// RGB or RGBA samples of 8 bits, rows top first.
struct TPicture {
  int Width = 0, Height = 0, Depth = 0;
  std::vector<uint8_t> Pixels;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  const uint8_t* At(int x, int y) const { return Pixels.data() + (static_cast<size_t>(y) * Width + x) * Depth; }
};

// A binary P6 or P7 (PAM) picture of maxval 255; empty when the bytes are
// not one.
inline TPicture ParsePicture(const std::string& Bytes) {
  TPicture r;
  size_t pos = 0;
  if (Bytes.rfind("P7", 0) == 0) {
    pos = Bytes.find("ENDHDR\n");
    if (pos == std::string::npos) return r;
    std::istringstream hdr(Bytes.substr(0, pos));
    pos += 7;
    std::string key;
    while (hdr >> key) {
      if (key == "WIDTH") hdr >> r.Width;
      if (key == "HEIGHT") hdr >> r.Height;
      if (key == "DEPTH") hdr >> r.Depth;
    }
  } else if (Bytes.rfind("P6", 0) == 0) {
    // Three numbers after the magic, "#" comments between them.
    pos = 2;
    long v[3] = {0, 0, 0};
    for (long& n : v) {
      while (pos < Bytes.size() && !std::isdigit(static_cast<unsigned char>(Bytes[pos]))) {
        if (Bytes[pos] == '#') pos = Bytes.find('\n', pos);
        if (pos == std::string::npos) return TPicture{};
        ++pos;
      }
      while (pos < Bytes.size() && std::isdigit(static_cast<unsigned char>(Bytes[pos]))) n = n * 10 + (Bytes[pos++] - '0');
    }
    if (v[2] != 255) return TPicture{};
    ++pos;
    r.Width = static_cast<int>(v[0]);
    r.Height = static_cast<int>(v[1]);
    r.Depth = 3;
  } else {
    return r;
  }
  const size_t need = static_cast<size_t>(r.Width) * r.Height * r.Depth;
  if (Bytes.size() < pos + need) return TPicture{};
  r.Pixels.assign(Bytes.begin() + static_cast<long>(pos), Bytes.begin() + static_cast<long>(pos + need));
  return r;
}

inline TPicture ReadPicture(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return ParsePicture(s.str());
}

// The count of pixels whose colour (where the picture's alpha is not 0) or
// alpha (Mask null: opaque) differs by more than Tolerance; one failure
// message for the first.
inline int Differences(TIEBitmap& Bitmap, TIEMask* Mask, const TPicture& P, int Tolerance = 0) {
  EXPECT_EQ(Bitmap.Width(), P.Width);
  EXPECT_EQ(Bitmap.Height(), P.Height);
  if (Bitmap.Width() != P.Width || Bitmap.Height() != P.Height) return -1;
  int bad = 0;
  for (int y = 0; y < P.Height; ++y)
    for (int x = 0; x < P.Width; ++x) {
      const uint8_t* e = P.At(x, y);
      const TRGB c = Bitmap.GetPixels(x, y);
      const int alpha = Mask ? Mask->GetPixel(x, y) : 255;
      const int ea = P.Depth == 4 ? e[3] : 255;
      const int got[3] = {c.r, c.g, c.b};
      bool same = std::abs(alpha - ea) <= Tolerance;
      for (int k = 0; k < 3 && ea != 0; ++k) same = same && std::abs(got[k] - e[k]) <= Tolerance;
      if (!same) {
        if (bad == 0)
          ADD_FAILURE() << "first difference at (" << x << ", " << y << "): got " << got[0] << "," << got[1] << ","
                        << got[2] << " a" << alpha << ", expected " << int(e[0]) << "," << int(e[1]) << ","
                        << int(e[2]) << " a" << ea;
        ++bad;
      }
    }
  return bad;
}

// Independent decoders of a file, each giving 8-bit RGB (RGBA with Alpha);
// empty when the tool is missing or refuses the file.
inline TPicture DecodeWithMagick(const std::string& Path, bool Alpha = false) {
  return ParsePicture(testsupport::Capture("convert '" + Path + "' -auto-orient -depth 8 " + (Alpha ? "-alpha on PAM:-" : "PPM:-") +
                                           " 2>/dev/null"));
}
inline TPicture DecodeWithPillow(const std::string& Path, bool Alpha = false) {
  const std::string mode = Alpha ? "RGBA" : "RGB";
  const std::string script =
      "import sys, io\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('" + mode +
      "')\nw, h = im.size\nd = 4 if im.mode == 'RGBA' else 3\n"
      "hdr = ('P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH %d\\nMAXVAL 255\\nENDHDR\\n' % (w, h, d)) if d == 4 else ('P6\\n%d %d\\n255\\n' % (w, h))\n"
      "sys.stdout.buffer.write(hdr.encode() + im.tobytes())\n";
  return ParsePicture(testsupport::Capture("/usr/bin/python3 -c \"" + script + "\" '" + Path + "' 2>/dev/null"));
}
inline bool HasPillow() { return testsupport::HasTool("/usr/bin/python3 -c 'import PIL'"); }
inline bool HasMagick() { return testsupport::HasTool("convert -version"); }
inline bool HasNetpbm() { return testsupport::HasTool("pamfile --version"); }

inline void WriteBytes(const std::string& Path, const void* Data, size_t Size) {
  std::ofstream f(Path, std::ios::binary);
  f.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

}  // namespace refimages
