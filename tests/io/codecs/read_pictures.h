// Reading many picture files with independent programs in one process
// (read_pictures.py): the writer tests hand it a list of files, one line
// each ("method<TAB>path[<TAB>more fields]"), and get one answer per line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

namespace testsupport {

// What a reader made of one file: Mode RGB, RGBA, CMYK (ink: 0 none), I16
// (16-bit grey, little-endian), LAB (L, a + 128, b + 128) with Pixels top row
// first, or the reader's Error.
struct TRead {
  std::string Error;  // empty when read
  std::string Mode;
  int32_t Width = 0, Height = 0;
  std::string Pixels;
};

inline std::vector<TRead> ReadAll(const std::string& List) {
  const std::string script = TestDataDir() + "/../io/codecs/read_pictures.py";
  TempDir tmp;
  const std::string listFile = (tmp.Path() / "list.txt").string();
  std::FILE* f = std::fopen(listFile.c_str(), "wb");
  if (f == nullptr) return {};
  const bool written = std::fwrite(List.data(), 1, List.size(), f) == List.size();
  if (std::fclose(f) != 0 || !written) return {};
  const std::string out = Capture("/usr/bin/python3 '" + script + "' < '" + listFile + "'");
  std::vector<TRead> reads;
  size_t at = 0;
  while (at < out.size()) {
    const size_t eol = out.find('\n', at);
    if (eol == std::string::npos) break;
    std::istringstream line(out.substr(at, eol - at));
    at = eol + 1;
    TRead r;
    std::string word;
    line >> word;
    if (word == "OK") {
      size_t bytes = 0;
      line >> r.Mode >> r.Width >> r.Height >> bytes;
      r.Pixels = out.substr(at, bytes);
      at += bytes;
    } else {
      std::getline(line, r.Error);
      if (r.Error.empty()) r.Error = "no answer";
    }
    reads.push_back(std::move(r));
  }
  return reads;
}

// Whether the programs read_pictures.py runs are here (empty), or the
// first one missing.
inline std::string MissingPictureReader() {
  for (const char* tool : {"/usr/bin/python3 -c 'import PIL, numpy'", "convert -version", "tiff2rgba -h 2>&1 | grep -q usage",
                           "opj_decompress -h 2>&1 | grep -q opj_decompress"})
    if (!HasTool(tool)) return tool;
  return {};
}

}  // namespace testsupport
