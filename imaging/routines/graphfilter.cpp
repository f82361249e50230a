/*
 * Applies 3x3 weight tables to 24-bit and 8-bit grey bitmaps, and keeps, saves and prints those
 * tables. The two apply functions check the pixel format and pass on to one template that works on
 * 3 or 1 bytes per pixel; it filters into a buffer and writes the rows back at the end. The
 * presets live in one process-wide list behind a mutex, filled by IEInitFilterPresets, and callers
 * get copies out of it. Saving and loading share a fixed little-endian layout through StoreInt and
 * LoadInt.
 */
#include "imaging/routines/graphfilter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Runs the filter over C bytes per pixel. The product table holds 64-bit
// entries, so weights of any size cannot overflow the sums.
template <int C, typename AfterRow>
void ApplyFilter3x3(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    AfterRow afterRow) {
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // x2 and y2 are exclusive, so the last filtered column and row lie one before them. A rectangle
  // with nothing inside the bitmap ends here, before any row is touched.
  const int32_t lastX = std::min(x2, W) - 1, lastY = std::min(y2, H) - 1;
  if (lastX < x1 || lastY < y1) return;
  const int64_t d = Filter.Divisor == 0 ? 1 : Filter.Divisor;
  // Entry k * 256 + v is weight k times byte value v, so the inner loop adds nine lookups and
  // multiplies nothing. The offsets 256, 512 up to 2048 there select the weight.
  std::vector<int64_t> table(9 * 256);
  for (int k = 0; k < 9; ++k)
    for (int v = 0; v < 256; ++v)
      table[static_cast<size_t>(k * 256 + v)] = static_cast<int64_t>(Filter.Values[k / 3][k % 3]) * v;
  const int64_t* T = table.data();

  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  const int32_t rw = lastX - x1 + 1, rh = lastY - y1 + 1;
  const size_t outStride = static_cast<size_t>(rw) * C;
  // Results wait here until the whole rectangle is filtered. Writing them straight into the bitmap
  // would feed filtered values to the pixel on the right and to the row below.
  std::vector<uint8_t> out(outStride * static_cast<size_t>(rh));
  for (int32_t y = y1; y <= lastY; ++y) {
    // On the top or bottom row ya or yb equals y, so the same row is fetched twice; each GetRow
    // has its own FreeRow below.
    const int32_t ya = IEClamp(y - 1, 0, H - 1), yb = IEClamp(y + 1, 0, H - 1);
    const auto* ra = static_cast<const uint8_t*>(Bitmap->GetRow(ya));
    const auto* rm = static_cast<const uint8_t*>(Bitmap->GetRow(y));
    const auto* rb = static_cast<const uint8_t*>(Bitmap->GetRow(yb));
    uint8_t* o = out.data() + outStride * static_cast<size_t>(y - y1);
    for (int32_t x = x1; x <= lastX; ++x) {
      const size_t l = static_cast<size_t>(std::max(x - 1, 0)) * C, m = static_cast<size_t>(x) * C,
                   r = static_cast<size_t>(std::min(x + 1, W - 1)) * C;
      for (int ch = 0; ch < C; ++ch) {
        int64_t s = T[ra[l + ch]] + T[256 + ra[m + ch]] + T[512 + ra[r + ch]] + T[768 + rm[l + ch]] +
                    T[1024 + rm[m + ch]] + T[1280 + rm[r + ch]] + T[1536 + rb[l + ch]] + T[1792 + rb[m + ch]] +
                    T[2048 + rb[r + ch]];
        // The sign of the sum is dropped before the division. With the Edges weights, a centre of
        // 100 among neighbours of 90 gives 720 - 800 = -80, stored as 80. A negative divisor makes
        // q negative or zero, so the pixel becomes 0.
        const int64_t q = (s < 0 ? -s : s) / d;
        *o++ = static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
      }
    }
    Bitmap->FreeRow(yb);
    Bitmap->FreeRow(y);
    Bitmap->FreeRow(ya);
    afterRow(y);
  }
  for (int32_t y = y1; y <= lastY; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y));
    std::memcpy(row + static_cast<size_t>(x1) * C, out.data() + outStride * static_cast<size_t>(y - y1), outStride);
    Bitmap->FreeRow(y);
  }
}

// filters[i] and names[i] describe the same preset, so both vectors must grow and shrink together
// while lock is held.
struct PresetList {
  std::mutex lock;
  std::vector<TGraphFilter> filters;
  std::vector<std::string> names;
};

// The list is built on the first call, which C++ makes thread-safe, so it is ready even for a
// caller that runs during static initialisation.
PresetList& Presets() {
  static PresetList list;
  return list;
}

// Expects the caller to hold the list's lock, so that the index stays valid until the element is
// read.
void CheckIndex(const PresetList& list, int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= list.filters.size())
    throw EListError(Format(msg::ListIndexError, {Index}));
}

constexpr const char* kPresetNames[9] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                                         "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
constexpr TGraphFilter kPresets[9] = {
    {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0},     {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9},
    {{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}, 1},    {{{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 1}}, 1},
    {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1}, {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1},
    {{{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}, 1}, {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 10},
    {{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16}};

constexpr uint8_t kFileHeader[3] = {1, 3, 3};
// 3 header bytes, then nine weights and the divisor at 4 bytes each: 3 + 9 * 4 + 4.
constexpr size_t kFileSize = 43;

int32_t LoadInt(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void StoreInt(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

void IEApplyGraphFilter(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t lastY = std::min(y2, Bitmap->Height()) - 1;
  const int32_t first = std::max(y1, 0);
  // The 0.5 keeps the divisor away from zero when the rectangle has a single row.
  Progress.per1 = 100.0 / ((lastY - first) + 0.5);
  // Starts at a value no filtered row yields, so the first row is reported.
  int32_t last = -1;
  ApplyFilter3x3<3>(Bitmap, Filter, x1, y1, x2, y2, [&](int32_t y) {
    if (!Progress.fOnProgress) return;
    const auto p = static_cast<int32_t>((y - first + 1) * Progress.per1);
    if (p != last) {
      last = p;
      Progress.fOnProgress(Progress.Sender, p);
    }
  });
}

void IEApplyGraphFilterGray(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie8g) return;
  ApplyFilter3x3<1>(Bitmap, Filter, x1, y1, x2, y2, [](int32_t) {});
}

int32_t IEFilterPresetCount() {
  PresetList& list = Presets();
  std::lock_guard<std::mutex> hold(list.lock);
  return static_cast<int32_t>(list.filters.size());
}

TGraphFilter IEGetFilterPreset(int32_t Index) {
  PresetList& list = Presets();
  std::lock_guard<std::mutex> hold(list.lock);
  CheckIndex(list, Index);
  return list.filters[static_cast<size_t>(Index)];
}

void IEGetFilterPresetName(int32_t Index, std::string& Name) {
  PresetList& list = Presets();
  std::lock_guard<std::mutex> hold(list.lock);
  CheckIndex(list, Index);
  Name = list.names[static_cast<size_t>(Index)];
}

int32_t IEAddFilterPreset(const TGraphFilter& Filter, const std::string& Name) {
  PresetList& list = Presets();
  std::lock_guard<std::mutex> hold(list.lock);
  list.filters.push_back(Filter);
  list.names.push_back(Name);
  return static_cast<int32_t>(list.filters.size()) - 1;
}

void IEFilterPresetDefaultName(int32_t Index, std::string& Name) {
  Name = Index >= 0 && Index < 9 ? kPresetNames[Index] : "";
}

void IEInitFilterPresets() {
  // Clearing first means a second call does not double the list. The lock is taken inside each
  // call and must not be held here, as one thread cannot lock a std::mutex twice.
  IEFreeFilterPresets();
  for (int32_t i = 0; i < 9; ++i) {
    std::string name;
    IEFilterPresetDefaultName(i, name);
    IEAddFilterPreset(kPresets[i], name);
  }
}

void IEFreeFilterPresets() {
  PresetList& list = Presets();
  std::lock_guard<std::mutex> hold(list.lock);
  list.filters.clear();
  list.names.clear();
}

void IESaveGraphFilter(const std::string& FileName, const TGraphFilter& Filter) {
  uint8_t bytes[kFileSize];
  std::memcpy(bytes, kFileHeader, 3);
  // Weights go row by row to offsets 3, 7 up to 35, the divisor to 39.
  for (int k = 0; k < 9; ++k) StoreInt(bytes + 3 + 4 * k, Filter.Values[k / 3][k % 3]);
  StoreInt(bytes + 39, Filter.Divisor);
  WriteFileAtomic(FileName, bytes, static_cast<int64_t>(kFileSize));
}

bool IEReadGraphFilter(const uint8_t* Data, size_t Size, TGraphFilter& Filter) {
  if (!Data || Size < kFileSize || std::memcmp(Data, kFileHeader, 3) != 0) return false;
  TGraphFilter f;
  for (int k = 0; k < 9; ++k) f.Values[k / 3][k % 3] = LoadInt(Data + 3 + 4 * k);
  f.Divisor = LoadInt(Data + 39);
  Filter = f;
  return true;
}

void IELoadGraphFilter(const std::string& FileName, TGraphFilter& Filter) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  uint8_t bytes[kFileSize];
  int64_t got = 0;
  // A read may deliver fewer bytes than asked for, so it is repeated until 43 are in or the stream
  // ends. A short file then fails the size check in IEReadGraphFilter.
  while (got < static_cast<int64_t>(kFileSize)) {
    const int64_t n = stream.Read(bytes + got, static_cast<int64_t>(kFileSize) - got);
    if (n <= 0) break;
    got += n;
  }
  IEReadGraphFilter(bytes, static_cast<size_t>(got), Filter);
}

void IEGraphFilterToText(const TGraphFilter& Filter, std::string& Text) {
  // The Blur preset gives 1/9 nine times in a row, so the text starts 1/91/91/9.
  Text.clear();
  for (int k = 0; k < 9; ++k)
    Text += std::to_string(Filter.Values[k / 3][k % 3]) + "/" + std::to_string(Filter.Divisor);
}

}  // namespace ie
