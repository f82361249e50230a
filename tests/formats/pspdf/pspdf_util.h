// Shared pieces of the PostScript and PDF writer tests: test pictures,
// writing a document to a file, and the independent renderers (poppler's
// pdftoppm, Ghostscript) that turn it back into pixels.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/externaltools.h"
#include "tests/support/refimages.h"

namespace pspdftest {

using namespace ie;
using namespace refimages;

// A smooth colour picture (JPEG keeps it close); with Grey its three
// channels are equal.
inline std::unique_ptr<TIEBitmap> Gradient(int32_t W, int32_t H, bool Grey = false) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixels_ie24RGB(x, y,
                           Grey ? IECreateRGB(static_cast<uint8_t>((x + y) * 255 / (W + H - 2)),
                                              static_cast<uint8_t>((x + y) * 255 / (W + H - 2)),
                                              static_cast<uint8_t>((x + y) * 255 / (W + H - 2)))
                                : IECreateRGB(static_cast<uint8_t>(x * 255 / (W - 1)),
                                              static_cast<uint8_t>(y * 255 / (H - 1)), 128));
  return b;
}

inline std::string Text(TMemoryStream& S) {
  const auto* p = static_cast<const char*>(S.Memory());
  return std::string(p, p + S.Size());
}

inline void Save(const std::string& Path, const std::string& Bytes) { WriteBytes(Path, Bytes.data(), Bytes.size()); }

inline bool HasPoppler() { return testsupport::HasTool("pdftoppm -v"); }
inline bool HasGhostscript() { return testsupport::HasTool("gs --version"); }
inline bool HasQpdf() { return testsupport::HasTool("qpdf --version"); }

// Page Page (1-based) of a PDF with one point as one pixel. The page is
// rendered four times as large, where poppler copies image samples without
// smoothing them, and the centre of each 4 x 4 block is taken.
inline TPicture RenderPDF(const std::string& Path, int Page = 1) {
  const std::string p = std::to_string(Page);
  const TPicture big = ParsePicture(testsupport::Capture("pdftoppm -r 288 -aa no -aaVector no -f " + p + " -l " + p +
                                                         " '" + Path + "' 2>/dev/null"));
  TPicture r;
  r.Width = big.Width / 4;
  r.Height = big.Height / 4;
  r.Depth = big.Depth;
  for (int y = 0; y < r.Height; ++y)
    for (int x = 0; x < r.Width; ++x) {
      const uint8_t* px = big.At(x * 4 + 2, y * 4 + 2);
      r.Pixels.insert(r.Pixels.end(), px, px + big.Depth);
    }
  return r;
}

// Every page of a PostScript file on W x H point paper at 72 dpi.
inline std::vector<TPicture> RenderPS(const std::string& Path, int W, int H, const std::string& Folder) {
  const std::string out = Folder + "/gs-%d.ppm";
  std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -dDEVICEWIDTHPOINTS=" + std::to_string(W) +
               " -dDEVICEHEIGHTPOINTS=" + std::to_string(H) + " -dFIXEDMEDIA -sOutputFile='" + out + "' '" + Path +
               "' > /dev/null 2>&1")
                  .c_str());
  std::vector<TPicture> pages;
  for (int i = 1;; ++i) {
    const std::string f = Folder + "/gs-" + std::to_string(i) + ".ppm";
    TPicture pic = ReadPicture(f);
    if (pic.Empty()) break;
    std::remove(f.c_str());
    pages.push_back(pic);
  }
  return pages;
}

// The first lines of qpdf's check (empty when the file passes).
inline std::string QpdfProblems(const std::string& Path) {
  const std::string out = testsupport::Capture("qpdf --check '" + Path + "' 2>&1; echo \"exit=$?\"");
  if (out.find("No syntax or stream encoding errors found") != std::string::npos &&
      out.find("exit=0") != std::string::npos)
    return "";
  return out;
}

}  // namespace pspdftest
