// The DCX container: probe, page count, page reader, page insertion, and the
// PCX and DCX codecs' install.
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pcx/pcx_p.h"
#include "imaging/io/codechooks.h"

namespace ie {

using namespace pcxdetail;

namespace {

uint32_t ReadLe32(TStream* Stream, bool& Ok) {
  uint8_t b[4] = {0, 0, 0, 0};
  Ok = Stream->Read(b, 4) == 4;
  return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
}

void PutLe32(std::vector<uint8_t>& Out, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) Out[At + i] = static_cast<uint8_t>(V >> (8 * i));
}

// The page table after the magic (the stream at the magic): offsets until a
// 0 entry, the stream's end or 1024 entries. The position is left after it.
std::vector<int64_t> ReadTable(TStream* Stream) {
  std::vector<int64_t> offsets;
  bool ok;
  ReadLe32(Stream, ok);
  if (!ok) return offsets;
  while (static_cast<int32_t>(offsets.size()) < kDCXMaxPages) {
    const uint32_t v = ReadLe32(Stream, ok);
    if (!ok || v == 0) break;
    offsets.push_back(v);
  }
  return offsets;
}

// The length of page K: up to the nearest larger offset of another page, or
// to the end.
int64_t PageLength(const std::vector<int64_t>& Offsets, size_t K, int64_t End) {
  int64_t next = End;
  for (int64_t o : Offsets)
    if (o > Offsets[K] && o < next) next = o;
  return std::max<int64_t>(next - Offsets[K], 0);
}

}  // namespace

bool IEDetectDCX(TStream* Stream) {
  try {
    TIEStreamPositionKeeper keep(Stream);
    const int64_t start = Stream->Position(), size = Stream->Size() - start;
    bool ok;
    if (ReadLe32(Stream, ok) != kDCXMagic || !ok) return false;
    Stream->SetPosition(start);
    for (int64_t o : ReadTable(Stream))
      if (o >= size) return false;
    return true;
  } catch (...) {
    return false;
  }
}

int32_t IECountDCXStreamPages(TStream* Stream) {
  try {
    TIEStreamPositionKeeper keep(Stream);
    return static_cast<int32_t>(ReadTable(Stream).size());
  } catch (...) {
    return 0;  // no DCX; a read that failed: the file stream keeps it for the caller
  }
}

void IEDecodeDCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly) {
  if (!IEDetectDCX(Stream)) {
    IECodecFail(Progress, IEReasonNotFormat);
    return;
  }
  IECodecContain(Progress, [&] {
    const int64_t start = Stream->Position(), end = Stream->Size();
    const std::vector<int64_t> offsets = ReadTable(Stream);
    const int32_t pages = static_cast<int32_t>(offsets.size());
    if (pages == 0) {
      // A container without pages holds nothing to read.
      IOParams.SetImageCount(0);
      IECodecFail(Progress, "The container holds no page");
      return;
    }
    const int32_t index = std::clamp(IOParams.DCX_ImageIndex(), 0, pages - 1);
    IOParams.SetImageIndex(index);
    Stream->SetPosition(start + offsets[index]);
    IEDecodePCX(Stream, Bitmap, IOParams, PageLength(offsets, index, end - start), Progress, ParamsOnly);
    IOParams.SetImageCount(pages);
  });
}

int32_t IEInsertDCXPage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  Stream->SetPosition(0);
  std::vector<int64_t> offsets;
  const int64_t end = Stream->Size();
  if (end > 0) {
    if (!IEDetectDCX(Stream)) {
      IECodecFail(Progress, "The file a page is to go into is no DCX file");
      return 0;
    }
    // The table from the start: the probe's guard puts the position back
    // without raising when that seek fails, and a table read elsewhere
    // would drop the file's pages.
    Stream->SetPosition(0);
    offsets = ReadTable(Stream);
  }
  const size_t n = offsets.size();
  // A full table has no room for another page.
  if (static_cast<int32_t>(n) >= kDCXMaxPages) {
    IECodecFail(Progress, "The DCX file holds as many pages as its table has room for (" +
                              std::to_string(kDCXMaxPages) + ")");
    return 0;
  }
  int64_t at = IOParams.DCX_ImageIndex();
  if (at < 0 || at > static_cast<int64_t>(n)) at = static_cast<int64_t>(n);
  TMemoryStream out;
  const size_t tableBytes = 4 * (n + 2);
  std::vector<uint8_t> head(4 + tableBytes, 0);
  PutLe32(head, 0, kDCXMagic);
  out.Write(head.data(), static_cast<int64_t>(head.size()));
  std::vector<uint32_t> table;
  for (size_t k = 0; k <= n; ++k) {
    if (static_cast<int64_t>(k) == at) {
      table.push_back(static_cast<uint32_t>(out.Position()));
      IEEncodePCX(&out, Bitmap, IOParams, Progress);
      if (IECodecAborting(Progress)) return 0;
    }
    if (k < n) {
      table.push_back(static_cast<uint32_t>(out.Position()));
      Stream->SetPosition(offsets[k]);
      out.CopyFrom(Stream, PageLength(offsets, k, end));
    }
  }
  for (size_t k = 0; k < table.size(); ++k) PutLe32(head, 4 + 4 * k, table[k]);
  out.SetPosition(0);
  out.Write(head.data(), static_cast<int64_t>(head.size()));
  Stream->SetSize(0);
  Stream->SetPosition(0);
  if (!IECodecWrite(Stream, out.Memory(), out.Size(), Progress)) return 0;
  return static_cast<int32_t>(table.size());
}

void IEInstallPCXCodecs() {
  TIEFormatCodec pcx;
  // Input/output hands the reader a stream that holds this image's bytes.
  pcx.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodePCX(Stream, Bitmap, IOParams, Stream->Size() - Stream->Position(), Progress, Preview);
  };
  pcx.Write = IEEncodePCX;
  IESetFormatCodec(ioPCX, pcx);
  TIEFormatCodec dcx;
  dcx.Read = IEDecodeDCX;
  IESetFormatCodec(ioDCX, dcx);
  IESetFormatProbe(iepDCX, IEDetectDCX);
  TIEFormatPages pages;
  pages.Insert = IEInsertDCXPage;
  pages.Count = IECountDCXStreamPages;
  IESetFormatPages(ioDCX, pages);
}

void IERemovePCXCodecs() {
  IESetFormatCodec(ioPCX, {});
  IESetFormatCodec(ioDCX, {});
  IESetFormatProbe(iepDCX, {});
  IESetFormatPages(ioDCX, {});
}

}  // namespace ie
