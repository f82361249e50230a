// DICOM frames of 12-bit lossy JPEG (the extended process): the JPEG library
// of the system decodes 8-bit samples only, so these go through DCMTK's
// 12-bit build of the JPEG library, in a module of ours
// (jpeg12/jpeg12module.h) loaded with it when the first such frame is read.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "imaging/formats/codecmodule.h"
#include "imaging/formats/dicom/dicom_p.h"
#include "imaging/formats/dicom/jpeg12/jpeg12module.h"
#include "platform/core/lazyslot.h"

namespace ie {

namespace {

struct TJpeg12Api {
  TIEDicomDecodeJpeg12 Decode = nullptr;
};
void FillJpeg12(TLazyLibrary& Lib, TJpeg12Api& Api) { Lib.Resolve(IE_DICOM_JPEG12_ENTRY, Api.Decode); }

plat::TLazyApiSlot<TJpeg12Api>& Jpeg12Module() {
  static plat::TLazyApiSlot<TJpeg12Api> slot("the 12-bit JPEG decoder", IECodecModulePaths("libie_dicom_jpeg12.so"),
                                              FillJpeg12);
  return slot;
}

}  // namespace

void IESetDICOMJpeg12ModuleNamesForTest(std::vector<std::string> Names) {
  Jpeg12Module().SetNamesForTest(std::move(Names));
}

bool IEDICOMJpegFrameHeader(const uint8_t* Data, int64_t Size, TDICOMJpegFrame& Frame) {
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  int64_t p = 2;
  while (p + 4 <= Size) {
    if (Data[p] != 0xFF) return false;
    const uint8_t m = Data[p + 1];
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a segment
      p += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;  // no frame header before the scan
    const int64_t len = (int64_t{Data[p + 2]} << 8) | Data[p + 3];
    if (len < 2 || p + 2 + len > Size) return false;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (len < 8) return false;
      const uint8_t* s = Data + p + 4;
      Frame.Marker = m;
      Frame.Precision = s[0];
      Frame.Height = (s[1] << 8) | s[2];
      Frame.Width = (s[3] << 8) | s[4];
      Frame.Components = s[5];
      return true;
    }
    p += 2 + len;
  }
  return false;
}

void IEDICOMDecodeJpeg12(TDICOMContext& C, const std::vector<uint8_t>& F) {
  TDICOMJpegFrame h;
  const int spp = C.SamplesPerPixel;
  // Baseline and extended sequential and progressive frames of 12-bit
  // samples, in the size and sample count the attributes give.
  if (!IEDICOMJpegFrameHeader(F.data(), static_cast<int64_t>(F.size()), h) || h.Precision != 12 ||
      (h.Marker != 0xC1 && h.Marker != 0xC2) || h.Width != C.Width || h.Height != C.Height ||
      h.Components != spp || (spp != 1 && spp != 3) || (spp == 1 && C.BitsAllocated <= 8) ||
      F.size() > std::numeric_limits<uint32_t>::max())
    return IECodecFail(*C.Progress, "The 12-bit JPEG frame does not match the data set");
  const int64_t samples = int64_t{C.Width} * C.Height * spp;
  // A flat block costs a few bits: the frame cannot promise more than that.
  if (!IECodecSizeOK(C.Width, C.Height, 16 * spp) ||
      !IECodecDataCanHold(samples * 2, static_cast<int64_t>(F.size()), 4096) ||
      samples * 2 > std::numeric_limits<uint32_t>::max())
    return IECodecFail(*C.Progress, IEReasonTooLarge);
  const TJpeg12Api* api = Jpeg12Module().TryGet();
  if (api == nullptr) return IECodecFail(*C.Progress, Jpeg12Module().Error());

  std::vector<uint16_t> S(static_cast<size_t>(samples));
  std::vector<uint8_t> in(F);  // the decoder takes a writable buffer
  const bool ybr = C.PhotometricInterpretation.rfind("YBR", 0) == 0;
  const bool ok = api->Decode(in.data(), in.size(), ybr ? 1 : 0, S.data(), static_cast<size_t>(samples * 2)) == 1;
  if (!ok) return IECodecFail(*C.Progress, "The 12-bit JPEG data are damaged");
  if (spp == 3) {
    // Colour keeps its top 8 bits.
    for (uint16_t& v : S) v = static_cast<uint16_t>(std::min<uint16_t>(v, 4095) >> 4);
    IEDICOMStoreSamples(C, S.data(), spp, false);
  } else {
    IEDICOMStoreSamples(C, S.data(), 1, true);
  }
}

}  // namespace ie
