// Single-byte reads through the buffered reader (as the codecs do them)
// against the C library's getc over the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/model/iostreams.h"

using namespace ie;

namespace {

// Times reading one 8 MiB file byte by byte, through TIEBufferedReadStream with two buffer sizes
// and through getc. Both cases get the path from DataFile, which writes the file on its first
// call. Each pass opens the file, sums its bytes and closes it again, so opening and closing count
// in the time.
constexpr int64_t kFileSize = 8 << 20;

// One data file for every case, removed at exit.
const std::string& DataFile() {
  static const std::string name = [] {
    char tmpl[] = "/tmp/ie_bench_streams_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0) std::abort();
    std::vector<uint8_t> data(static_cast<size_t>(kFileSize));
    uint32_t x = 2463534242u;
    for (auto& b : data) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
    ::close(fd);
    // mkstemp has by now replaced the X's in tmpl, so the name can't be copied any earlier.
    std::string n = tmpl;
    // Keeps its own copy of the name: it is constructed before name is, so it is destroyed after
    // name has gone.
    static struct Remover {
      std::string n;
      ~Remover() { ::unlink(n.c_str()); }
    } remover{n};
    return n;
  }();
  return name;
}

void BM_BufferedReadStreamByte(benchmark::State& state) {
  const auto bufferSize = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TIEWideFileStream file(DataFile(), fmOpenRead | fmShareDenyWrite);
    TIEBufferedReadStream r(&file, bufferSize, false);
    // Cannot wrap: 8,388,608 bytes of at most 255 add up to 2,139,095,040, below 2^32.
    uint32_t sum = 0;
    uint8_t b;
    while (r.Read(&b, 1) == 1) sum += b;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_BufferedReadStreamByte)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_FileGetc(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = std::fopen(DataFile().c_str(), "rb");
    if (!f) std::abort();
    uint32_t sum = 0;
    int c;
    while ((c = std::getc(f)) != EOF) sum += static_cast<uint32_t>(c);
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FileGetc)->Unit(benchmark::kMillisecond);

}  // namespace
