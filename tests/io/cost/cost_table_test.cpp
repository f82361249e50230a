// What a load costs against what it was given: small hostile files of the
// readers, each repeating a cheap structure many times (strips on one block,
// scans, text chunks, pages, elements, a declared size), made here and
// loaded in a child process, its heap peak, resident growth and processor
// time measured (the heap's peak through the sanitizer's hooks, which the
// debug preset CI runs has). Each is refused or stays within a budget in proportion to
// its bytes; one whose work runs on stops soon after the abort flag is set.
// The same table holds valid large inputs that every bound must let
// through. Prints the readers, the inputs and the worst cost per input byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/streams.h"
#include "tests/support/childprocess.h"
#include "tests/support/heappeak.h"
#include "tests/support/sweepsize.h"
#include "tests/support/tiffbytes.h"

using namespace ie;

namespace {

// --- Making the files ---------------------------------------------------------

std::string Be16(uint32_t V) { return {char(V >> 8), char(V)}; }
std::string Be32(uint32_t V) { return {char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; }
std::string Le16(uint32_t V) { return {char(V), char(V >> 8)}; }
std::string Le32(uint32_t V) { return {char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; }

// Raw Deflate (Raw) or a zlib stream of Data.
std::string Deflated(const std::string& Data, bool Raw) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, Raw ? -15 : 15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, Data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A grey 16384 x 16384 TIFF of 1,024 PackBits strips of 16 rows, every strip
// at one block of 4 KB (Counts0: every strip's byte count 0, "to the end").
std::string SharedStripsTIFF(bool Counts0) {
  testsupport::TTiffBytes t;
  std::string row;
  for (int i = 0; i < 16384 / 128; ++i) row += std::string("\x81\x00", 2);  // 128 zeros a pair
  std::string block;
  for (int r = 0; r < 16; ++r) block += row;
  const uint32_t at = t.Add(block);
  std::string offsets, counts;
  for (int i = 0; i < 1024; ++i) {
    offsets += Le32(at);
    counts += Le32(Counts0 ? 0 : static_cast<uint32_t>(block.size()));
  }
  const uint32_t o = t.Add(offsets), c = t.Add(counts);
  t.First(t.Dir({{256, 4, 1, 16384}, {257, 4, 1, 16384}, {258, 3, 1, 8}, {259, 3, 1, 32773}, {262, 3, 1, 1},
                 {273, 4, 1024, o}, {277, 3, 1, 1}, {278, 3, 1, 16}, {279, 4, 1024, c}}));
  return t.B;
}

// A TIFF of Pages pages of one grey pixel.
std::string ManyPagesTIFF(int Pages) {
  testsupport::TTiffBytes t;
  const uint32_t pixel = t.Add(std::string(1, '\x80'));
  std::vector<uint32_t> dirs;
  uint32_t next = 0;
  // Written last page first, each pointing at the one after it.
  for (int p = 0; p < Pages; ++p) next = t.Dir(testsupport::TTiffBytes::Grey(1, 1, pixel), next);
  t.First(next);
  return t.B;
}

// A picture whose pixels vary (so its coded data are not trivially small).
void Noise(TIEBitmap& B, int32_t W, int32_t H) {
  B.Allocate(W, H, ie24RGB);
  uint32_t s = 12345;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(B.ScanLine(y));
    for (int32_t x = 0; x < W * 3; ++x) {
      s = s * 1103515245u + 12345u;
      row[x] = static_cast<uint8_t>(((x / 3) * 2 + y) ^ (s >> 28));
    }
  }
}

std::string SavedJpeg(int32_t W, int32_t H, bool Progressive, bool Flat = false) {
  TIEBitmap b;
  Noise(b, W, H);
  if (Flat) b.Fill(0x808080);
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&b);
  io.Params().SetJPEG_Progressive(Progressive);
  TMemoryStream m;
  io.SaveToStream(&m, ioJPEG);
  return {static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())};
}

// A flat progressive picture with its last scan (a refinement of a few
// bytes) repeated until it has Scans.
std::string ManyScansJpeg(int32_t W, int32_t H, int Scans) {
  const std::string j = SavedJpeg(W, H, true, true);
  const size_t last = j.rfind("\xFF\xDA"), end = j.rfind("\xFF\xD9");
  const std::string scan = j.substr(last, end - last);
  int have = 0;
  for (size_t p = j.find("\xFF\xDA"); p != std::string::npos; p = j.find("\xFF\xDA", p + 2)) ++have;
  std::string out = j.substr(0, end);
  for (int i = have; i < Scans; ++i) out += scan;
  return out + "\xFF\xD9";
}

// A small progressive picture whose frame header declares W x H; Comment
// bytes of a comment segment before the frame.
std::string DeclaredJpeg(uint32_t W, uint32_t H, size_t Comment) {
  std::string j = SavedJpeg(16, 16, true);
  const size_t sof = j.find("\xFF\xC2");
  j.replace(sof + 5, 4, Be16(H) + Be16(W));
  if (Comment > 0) j.insert(2, "\xFF\xFE" + Be16(static_cast<uint32_t>(Comment + 2)) + std::string(Comment, 'c'));
  return j;
}

std::string PngChunk(const std::string& Type, const std::string& Data) {
  std::string c = Type + Data;
  return Be32(static_cast<uint32_t>(Data.size())) + c +
         Be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(c.data()), static_cast<uInt>(c.size()))));
}

// A 1 x 1 PNG with Chunks compressed text chunks of Bytes each.
std::string TextChunksPNG(int Chunks, size_t Bytes) {
  std::string png = "\x89PNG\r\n\x1a\n";
  png += PngChunk("IHDR", Be32(1) + Be32(1) + std::string("\x08\x00\x00\x00\x00", 5));
  const std::string text = Deflated(std::string(Bytes, 'a'), false);
  for (int i = 0; i < Chunks; ++i) png += PngChunk("zTXt", "k" + std::to_string(i) + std::string(2, '\0') + text);
  png += PngChunk("IDAT", Deflated(std::string(2, '\0'), false));
  return png + PngChunk("IEND", "");
}

// A deflated DICOM file whose data set is Elements empty private elements.
std::string DeflatedDICOM(int64_t Elements) {
  const std::string syntax = "1.2.840.10008.1.2.1.99";
  std::string meta = Le16(2) + Le16(0x10) + "UI" + Le16(static_cast<uint32_t>(syntax.size())) + syntax;
  std::string f = std::string(128, '\0') + "DICM";
  f += Le16(2) + Le16(0) + "UL" + Le16(4) + Le32(static_cast<uint32_t>(meta.size())) + meta;
  std::string set;
  const std::string element = Le16(9) + Le16(0x1010) + "LO" + Le16(0);
  for (int64_t i = 0; i < Elements; ++i) set += element;
  return f + Deflated(set, true);
}

// A placeable Windows metafile of 46 bytes whose box is W x H at 96 units
// an inch, drawing nothing.
std::string PlaceableWMF(uint16_t W, uint16_t H) {
  std::string p = Le32(0x9AC6CDD7) + Le16(0) + Le16(0) + Le16(0) + Le16(W) + Le16(H) + Le16(96) + Le32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(uint8_t(p[i]) | uint8_t(p[i + 1]) << 8);
  p += Le16(sum);
  const std::string eof = Le32(3) + Le16(0);
  return p + Le16(1) + Le16(9) + Le16(0x300) + Le32(12) + Le16(0) + Le32(3) + Le16(0) + eof;
}

// --- Loading in a child -------------------------------------------------------

enum TLoadKind { ViaComponent, ViaMetafile };

struct TCostRow {
  const char* Reader;
  const char* Input;
  std::function<std::string()> Make;
  bool Valid = false;  // a valid input every bound must let through
  int32_t Width = 0, Height = 0;  // of a valid input
  TLoadKind Kind = ViaComponent;
  bool AbortProbe = false;  // loaded once more with the abort flag set 20 ms in
};

struct TCost {
  bool Returned = false;
  bool Loaded = false;
  int32_t Width = 0, Height = 0;
  int64_t HeapKiB = -1, ResidentKiB = -1, CpuMs = -1;
  std::string Reason;
};

int64_t CpuMsNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (int64_t{u.ru_utime.tv_sec} + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

TCost Measure(const TCostRow& Row, const std::string& Bytes, bool AbortSoon) {
  const testsupport::TChildResult r = testsupport::RunInChild(
      [&] {
        TIEBitmap image;
        TRedarAzIO io;
        io.SetAttachedIEBitmap(&image);
        TMemoryStream m;
        m.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        m.SetPosition(0);
        std::atomic<bool> done{false};
        std::thread stopper;
        if (AbortSoon)
          // From 20 ms on, every 10 ms (a load clears the flag as it starts).
          stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!done) {
              io.SetAborting(true);
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          });
        const int64_t cpu0 = CpuMsNow();
        const int64_t heap = testsupport::PeakHeapDuring([&] {
          if (Row.Kind == ViaMetafile)
            io.ImportMetafile(&m, -1, -1, false);
          else
            io.LoadFromStream(&m);
        });
        const int64_t cpu = CpuMsNow() - cpu0;
        done = true;
        if (stopper.joinable()) stopper.join();
        return std::string(io.Aborting() ? "0" : "1") + " " + std::to_string(image.Width()) + " " +
               std::to_string(image.Height()) + " " + std::to_string(heap / 1024) + " " + std::to_string(cpu) + " " +
               io.LoadError();
      },
      600);
  TCost c;
  c.Returned = r.Returned;
  if (!r.Returned) return c;
  c.ResidentKiB = r.PeakGrowthKiB;
  int loaded = 0;
  long long w = 0, h = 0, heap = 0, cpu = 0;
  int n = 0;
  std::sscanf(r.Output.c_str(), "%d %lld %lld %lld %lld %n", &loaded, &w, &h, &heap, &cpu, &n);
  c.Loaded = loaded == 1;
  c.Width = static_cast<int32_t>(w);
  c.Height = static_cast<int32_t>(h);
  c.HeapKiB = heap;
  c.CpuMs = cpu;
  c.Reason = r.Output.substr(static_cast<size_t>(n));
  return c;
}

// The budget of a file of Bytes: 128 MiB and 1,200 bytes per byte (Deflate's
// densest expansion), 6 s of processor time and 40 us per byte: twice what
// a load of the sanitizer build takes alone, since the test command runs a
// test per core and one more, and a loaded core runs processor time up by
// a third or more (the faults this catches cost from 10 s up).
int64_t MemoryBudgetKiB(size_t Bytes) { return 128 * 1024 + static_cast<int64_t>(Bytes) * 1200 / 1024; }
int64_t CpuBudgetMs(size_t Bytes) { return 6000 + static_cast<int64_t>(Bytes) / 25; }
// The hostile inputs a reader must refuse: all but the text chunks of a PNG
// (left out past their budget, the picture loaded) and the metafile (drawn
// at a size within its budget).
bool MustRefuse(const TCostRow& Row) {
  return std::string(Row.Reader) != "PNG" && std::string(Row.Reader) != "WMF";
}
// After the abort flag: the load ends within 1.5 s of processor time.
constexpr int64_t kAbortBudgetMs = 1500;

std::vector<TCostRow> CostRows() {
  const bool full = testsupport::FullSweeps();
  std::vector<TCostRow> rows = {
      {"TIFF", "1,024 strips on one 4 KB block, 16384 x 16384", [] { return SharedStripsTIFF(false); }},
      {"TIFF", "1,024 strips of byte count 0, 16384 x 16384", [] { return SharedStripsTIFF(true); }},
      {"JPEG", "progressive 2048 x 2048, last scan repeated to 3,000", [] { return ManyScansJpeg(2048, 2048, 3000); }},
      {"JPEG", "progressive, 16 x 16 of data declaring 16000 x 16000", [] { return DeclaredJpeg(16000, 16000, 0); }},
      {"JPEG", "the same with a 4 KB comment", [] { return DeclaredJpeg(16000, 16000, 4096); }},
      {"PNG", "100 zTXt chunks of 1 MB of text each", [] { return TextChunksPNG(100, 1 << 20); }},
      {"DICOM", "deflated data set of 4,000,000 empty elements", [] { return DeflatedDICOM(4000000); }},
      {"WMF", "46 bytes, a placeable box of 32767 x 32767", [] { return PlaceableWMF(32767, 32767); }, false, 0, 0,
       ViaMetafile},
      // Under the scan limit, each scan a pass over the picture: a load
      // that runs on, stopped by the abort flag.
      {"JPEG", "progressive 4096 x 4096, 450 scans (abort)", [] { return ManyScansJpeg(4096, 4096, 450); }, false, 0,
       0, ViaComponent, true},
      // Valid large inputs.
      {"JPEG", full ? "photo 8660 x 5773 (50 MP)" : "photo 4000 x 3000", [full] {
         return full ? SavedJpeg(8660, 5773, false) : SavedJpeg(4000, 3000, false);
       },
       true, full ? 8660 : 4000, full ? 5773 : 3000},
      {"JPEG", "progressive photo 2000 x 1500", [] { return SavedJpeg(2000, 1500, true); }, true, 2000, 1500},
      {"TIFF", "1,000 pages of 1 x 1 (the first)", [] { return ManyPagesTIFF(1000); }, true, 1, 1},
  };
  return rows;
}

class LoadCost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IEInitializeRedarAzIO(); }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

TEST_F(LoadCost, EveryReaderRefusesOrStaysWithinABudgetInProportionToTheFile) {
  double worstMemPerByte = 0, worstCpuPerByte = 0;
  std::string worstMem, worstCpu;
  std::set<std::string> readers;
  int inputs = 0;
  for (const TCostRow& row : CostRows()) {
    const std::string bytes = row.Make();
    SCOPED_TRACE(std::string(row.Reader) + ": " + row.Input + " (" + std::to_string(bytes.size()) + " bytes)");
    readers.insert(row.Reader);
    ++inputs;
    if (!row.AbortProbe) {
      const TCost c = Measure(row, bytes, false);
      ASSERT_TRUE(c.Returned) << "the load did not end";
      // The heap's peak (every allocation, the pictures' included); the
      // resident growth is shown (the sanitizer's quarantine keeps freed
      // blocks in it).
      const int64_t mem = c.HeapKiB;
      std::printf("%-6s %-55s %8zu bytes: %s, %lld KiB heap, %lld KiB resident, %lld ms processor\n", row.Reader,
                  row.Input, bytes.size(), c.Loaded ? "loaded" : ("refused (" + c.Reason + ")").c_str(),
                  static_cast<long long>(c.HeapKiB), static_cast<long long>(c.ResidentKiB),
                  static_cast<long long>(c.CpuMs));
      if (row.Valid) {
        EXPECT_TRUE(c.Loaded) << "a valid input was refused: " << c.Reason;
        EXPECT_EQ(c.Width, row.Width);
        EXPECT_EQ(c.Height, row.Height);
        continue;
      }
      if (MustRefuse(row)) EXPECT_FALSE(c.Loaded) << "a hostile input was loaded";
      EXPECT_LE(mem, MemoryBudgetKiB(bytes.size()));
      EXPECT_LE(c.CpuMs, CpuBudgetMs(bytes.size()));
      const double memPerByte = double(mem) * 1024 / double(bytes.size());
      const double cpuPerByte = double(c.CpuMs) * 1000 / double(bytes.size());
      if (memPerByte > worstMemPerByte) {
        worstMemPerByte = memPerByte;
        worstMem = std::string(row.Reader) + ", " + row.Input;
      }
      if (cpuPerByte > worstCpuPerByte) {
        worstCpuPerByte = cpuPerByte;
        worstCpu = std::string(row.Reader) + ", " + row.Input;
      }
    } else {
      const TCost c = Measure(row, bytes, true);
      ASSERT_TRUE(c.Returned) << "the load did not end";
      std::printf("%-6s %-55s %8zu bytes, abort flag at 20 ms: %s after %lld ms processor\n", row.Reader, row.Input,
                  bytes.size(), c.Loaded ? "loaded" : "stopped", static_cast<long long>(c.CpuMs));
      EXPECT_LE(c.CpuMs, kAbortBudgetMs) << "the load ran on after the abort flag";
    }
  }
  std::printf("%zu readers, %d inputs; worst memory %.0f bytes per input byte (%s), worst processor time %.2f us per "
              "input byte (%s)\n",
              readers.size(), inputs, worstMemPerByte, worstMem.c_str(), worstCpuPerByte, worstCpu.c_str());
}

// The pages of a multi-page TIFF through the multi-image component cost in
// proportion to the pages: the stream reads of 1,000 pages are at most five
// times those of 250 (each page walking the chain from the first made it
// sixteen).
class TCountingStream : public TMemoryStream {
 public:
  int64_t Reads = 0;
  int64_t Read(void* Buffer, int64_t Count) override {
    ++Reads;
    return TMemoryStream::Read(Buffer, Count);
  }
};

TEST_F(LoadCost, AMultiPageTIFFLoadsThroughTheGridInLinearWork) {
  int64_t reads[2] = {};
  const int pages[2] = {250, 1000};
  for (int i = 0; i < 2; ++i) {
    const std::string bytes = ManyPagesTIFF(pages[i]);
    TCountingStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromStreamTIFF(&s);
    EXPECT_EQ(grid.ImageCount(), pages[i]);
    reads[i] = s.Reads;
  }
  std::printf("stream reads: %lld for 250 pages, %lld for 1,000\n", static_cast<long long>(reads[0]),
              static_cast<long long>(reads[1]));
  EXPECT_LE(reads[1], 5 * reads[0]);
}

}  // namespace
