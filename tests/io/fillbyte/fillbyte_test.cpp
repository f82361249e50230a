// One line for every file of the repository's test data and every seed of
// the file-format fuzz targets that content detection gives a reader: the
// reader, the file, what the read gave (size, pixel format, the pixels, the
// alpha channel, the parameters' stream form, or the reason it failed) and
// what the format's writer makes of the picture read, as digests. The
// program is run by fillbyte.sh twice, with the allocator filling new memory
// with a different byte each time (AddressSanitizer's malloc_fill_byte,
// glibc's MALLOC_PERTURB_ in a build without it), and the two lists must be
// the same: a line that differs names a reader (or writer) whose answer
// depends on memory it never wrote. CI reads each reader's first file and
// every second one of the rest; IE_FULL_SWEEPS=1 reads every file. tools/valgrind_readers.sh runs it
// under valgrind for a few of the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"
#include "tests/support/sweepsize.h"
#include "tests/support/testdata.h"

namespace {

using namespace ie;
namespace fs = std::filesystem;

struct TDigest {
  uint64_t H = 1469598103934665603ull;
  void Add(const void* Data, size_t Size) {
    const auto* p = static_cast<const uint8_t*>(Data);
    for (size_t i = 0; i < Size; ++i) H = (H ^ p[i]) * 1099511628211ull;
  }
  std::string Hex() const {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(H));
    return s;
  }
};

// The bytes of a bitmap's pixels, row by row (the padding at a row's end is
// the bitmap's, not the reader's).
std::string PixelDigest(TIEBitmap& B) {
  TDigest d;
  const int64_t bits = IEBitsPerPixel[B.PixelFormat()];
  const size_t rowBytes = static_cast<size_t>((B.Width() * bits + 7) / 8);
  for (int32_t y = 0; y < B.Height(); ++y) d.Add(B.ScanLine(y), rowBytes);
  return d.Hex();
}

// The stream's bytes, less the creation time of the colour profiles in it
// (the 12 bytes before an ICC header's "acsp": the parameters' default
// output profile is made when they are, stamped with the clock).
std::string StreamDigest(TMemoryStream& S) {
  const auto* m = static_cast<const uint8_t*>(S.Memory());
  std::vector<uint8_t> b(m, m + S.Size());
  for (size_t i = 12; i + 4 <= b.size(); ++i)
    if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + 4), "acsp"))
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(i - 12), 12, uint8_t{0});
  TDigest d;
  d.Add(b.data(), b.size());
  return d.Hex();
}

// Formats whose writer puts the time of writing into the file.
bool WriterStampsTheTime(int32_t FileType) { return FileType == ioPS || FileType == ioPDF; }

struct TRun {
  std::atomic<bool> Abort{false};
  std::string Why;
  TProgressRec Progress;
  TRun() {
    Progress.Aborting = &Abort;
    Progress.FailReason = &Why;
  }
};

// What reading Bytes with the reader of FileType gives, and what its
// format's writer makes of the picture.
std::string ReadAndWrite(const std::vector<uint8_t>& Bytes, int32_t FileType, const TIEFileFormatInfo& Format) {
  std::ostringstream out;
  TMemoryStream in;
  in.Write(Bytes.data(), std::ssize(Bytes));
  in.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  TRun read;
  try {
    Format.ReadFunction(&in, &bitmap, params, read.Progress, false);
  } catch (const std::exception& e) {
    out << " raised: " << e.what();
    return out.str();
  }
  if (read.Abort) {
    out << " refused: " << read.Why;
    return out.str();
  }
  out << " " << bitmap.Width() << "x" << bitmap.Height() << " format " << static_cast<int>(bitmap.PixelFormat())
      << " pixels " << PixelDigest(bitmap);
  if (bitmap.HasAlphaChannel()) out << " alpha " << PixelDigest(*bitmap.AlphaChannel());
  TMemoryStream p;
  params.SaveToStream(&p);
  out << " parameters " << StreamDigest(p);

  if (!Format.WriteFunction || WriterStampsTheTime(FileType) || bitmap.Width() == 0) return out.str();
  TMemoryStream written;
  TRun write;
  try {
    Format.WriteFunction(&written, &bitmap, params, write.Progress);
  } catch (const std::exception& e) {
    out << " | writer raised: " << e.what();
    return out.str();
  }
  if (write.Abort)
    out << " | writer refused: " << write.Why;
  else
    out << " | written " << StreamDigest(written);
  return out.str();
}

std::vector<uint8_t> FileBytes(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// IE_FILLBYTE_TYPES, when set, lists the file-type ids of the readers to
// run, separated by commas (tools/valgrind_readers.sh runs a few).
bool Wanted(int32_t FileType) {
  const char* only = std::getenv("IE_FILLBYTE_TYPES");
  if (only == nullptr || *only == 0) return true;
  std::stringstream list(only);
  std::string id;
  while (std::getline(list, id, ','))
    if (id == std::to_string(FileType)) return true;
  return false;
}

TEST(FillByte, EveryReadersAnswers) {
  const char* outName = std::getenv("IE_FILLBYTE_OUT");
  ASSERT_NE(outName, nullptr) << "run by tests/io/fillbyte/fillbyte.sh";
  IEInitializeRedarAzIO();
  // A picture of at most 64 MB, as the fuzz targets read them.
  IECodecMaxImageBytes = int64_t{64} << 20;
  const fs::path data = testsupport::TestDataDir();
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(data))
    if (e.is_regular_file()) files.push_back(e.path());
  const fs::path corpus = data / ".." / ".." / "fuzz" / "corpus";
  ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.is_directory() && e.path().filename().string().rfind("fuzz_format_", 0) == 0)
      for (const auto& f : fs::directory_iterator(e.path()))
        if (f.is_regular_file()) files.push_back(f.path());
  std::sort(files.begin(), files.end());
  std::ofstream out(outName);
  int read = 0;
  size_t candidates = 0;
  std::vector<int32_t> readers;
  for (const fs::path& file : files) {
    std::vector<uint8_t> bytes = FileBytes(file);
    // A seed of a fuzz target starts with the target's flag byte.
    const bool seed = file.string().find("/fuzz/corpus/") != std::string::npos;
    int32_t type = 0;
    for (int skip = 0; skip <= (seed ? 1 : 0) && type == 0; ++skip) {
      if (skip) {
        if (bytes.empty()) break;
        bytes.erase(bytes.begin());
      }
      TMemoryStream s;
      s.Write(bytes.data(), std::ssize(bytes));
      s.SetPosition(0);
      type = IEDetectStreamFormat(&s);
    }
    const TIEFileFormatInfo* format = type != 0 ? IEFileFormatByType(type) : nullptr;
    if (format == nullptr || !format->ReadFunction || !Wanted(type)) continue;
    // CI reads each reader's first file and every second file of the rest
    // (IE_FULL_SWEEPS=1: every file).
    const bool firstOfItsReader = std::find(readers.begin(), readers.end(), type) == readers.end();
    if (!firstOfItsReader && !testsupport::SweepTakes(candidates++, 2)) continue;
    out << format->FullName << " " << fs::relative(file, data / ".." / "..").string()
        << ReadAndWrite(bytes, type, *format) << "\n";
    ++read;
    if (std::find(readers.begin(), readers.end(), type) == readers.end()) readers.push_back(type);
  }
  out << "files " << read << " readers " << readers.size() << "\n";
  ASSERT_TRUE(out.good());
  IEFinalizeRedarAzIO();
}

}  // namespace
