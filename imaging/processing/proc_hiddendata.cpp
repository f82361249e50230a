// TRedarAzProc: hidden data in the lowest bits of the colour bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/hiddendata.h"

namespace ie {

namespace {

constexpr int64_t kHeader = IEHiddenHeaderSize;

// The image is ie24RGB or may be converted to it.
bool CanCarry(TIEBitmap* Bitmap, bool AutoConvert) {
  return Bitmap && (AutoConvert || Bitmap->PixelFormat() == ie24RGB);
}

// Reads the header of an ie24RGB bitmap and, when it is valid, at most
// maxlen data bytes into data (Delivered: how many the image held). The
// result is the header's length, or -1 for an invalid header.
int32_t ReadHidden(TIEBitmap* Bitmap, uint8_t* data, int64_t maxlen, int64_t& Delivered) {
  Delivered = 0;
  uint8_t header[IEHiddenHeaderSize] = {};
  if (IEReadHiddenPayload(Bitmap, header, kHeader) < kHeader) return -1;
  const int32_t length = IEHiddenHeaderLength(header, IEHiddenCarrierBytes(Bitmap));
  const int64_t want = data ? std::min<int64_t>(std::max<int64_t>(maxlen, 0), length) : 0;
  if (length < 0 || want == 0) return length;
  // A plain array: with a vector here GCC 12 takes the copy below for a read
  // past an empty buffer (-Warray-bounds), wrongly.
  const auto payload = std::make_unique<uint8_t[]>(static_cast<size_t>(kHeader + want));
  Delivered = std::max<int64_t>(IEReadHiddenPayload(Bitmap, payload.get(), kHeader + want) - kHeader, 0);
  if (Delivered > 0) std::memcpy(data, payload.get() + kHeader, static_cast<size_t>(Delivered));
  return length;
}

}  // namespace

int32_t TRedarAzProc::WriteHiddenData(const void* data, int32_t count) {
  if (!fIEBitmap) return 0;
  RewrapTBitmap();
  // A payload that does not fit is refused whole: a cut one would leave a
  // header that promises bytes the image does not hold.
  if (count < -1 || std::max(count, 0) > IEHiddenDataSpace(fIEBitmap) || (count > 0 && !data)) return 0;
  if (!BeginWhole({ie24RGB}, "WriteHiddenData")) return 0;
  if (fIEBitmap->PixelFormat() != ie24RGB) return 0;  // the conversion failed
  std::vector<uint8_t> payload(static_cast<size_t>(kHeader + std::max(count, 0)), 0);
  if (count == -1) {
    std::fill_n(payload.data(), kHeader, uint8_t{255});
  } else {
    const auto n = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) payload[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    if (count > 0) std::memcpy(payload.data() + kHeader, data, static_cast<size_t>(count));
  }
  IEWriteHiddenPayload(fIEBitmap, payload.data(), static_cast<int64_t>(payload.size()));
  EndWhole();
  return count;
}

int32_t TRedarAzProc::WriteHiddenText(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return 0;
  return WriteHiddenData(text.data(), static_cast<int32_t>(text.size()));
}

int32_t TRedarAzProc::ReadHiddenData(void* data, int32_t maxlen) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b || b->PixelFormat() != ie24RGB) return 0;
  int64_t delivered = 0;
  const int32_t length = ReadHidden(b, static_cast<uint8_t*>(data), maxlen, delivered);
  DoFinishWork();
  return std::max(length, 0);
}

std::string TRedarAzProc::ReadHiddenText() {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* b = AnalysisBitmap({ie24RGB}, copy);
  if (!b || b->PixelFormat() != ie24RGB) return {};
  int64_t delivered = 0;
  const int32_t n = ReadHidden(b, nullptr, 0, delivered);
  if (n <= 0) {
    DoFinishWork();
    return {};
  }
  // A header that promises more than the image holds gives what it holds.
  const int32_t held = std::min(n, std::max(IEHiddenDataSpace(b), 0));
  std::string text(static_cast<size_t>(held), '\0');
  ReadHidden(b, reinterpret_cast<uint8_t*>(text.data()), held, delivered);
  DoFinishWork();
  text.resize(static_cast<size_t>(delivered));
  return text;
}

int32_t TRedarAzProc::GetHiddenDataSpace() {
  if (!fIEBitmap) return 0;
  RewrapTBitmap();
  return CanCarry(fIEBitmap, fAutoConvertFormat) ? IEHiddenDataSpace(fIEBitmap) : 0;
}

void TRedarAzProc::ClearHiddenText() {
  const int32_t n = GetHiddenDataSpace();
  if (n < 0 || !CanCarry(fIEBitmap, fAutoConvertFormat)) return;
  const std::vector<uint8_t> zeros(static_cast<size_t>(n), 0);
  WriteHiddenData(zeros.data(), n);
  WriteHiddenData(zeros.data(), 0);
  DoFinishWork();
}

}  // namespace ie
