// The WBMP (type 0) reader and writer.
#include <memory>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/model/libinit.h"

namespace ie {

namespace {

// A multi-byte integer: base-128 digits, most significant first, the high bit
// set on every byte but the last. False past 4 bytes or at the end.
bool ReadInt(TIECodecByteReader& In, int64_t& Value) {
  Value = 0;
  // Four digits carry 28 bits, so Value stays at or below 268435455 and the shift cannot overflow.
  for (int n = 0; n < 4; ++n) {
    const int c = In.Get();
    if (c < 0) return false;
    // The bytes 0x82 0x2C give 2, then 2 << 7 | 44 = 300.
    Value = Value << 7 | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return false;
}

// The inverse of ReadInt. Digits come out least significant first, so they are stored and then
// appended backwards: 300 yields 44 and 2, written as 0x82 0x2C. Five slots cover 32 bits at 7 a
// digit, and the do loop gives 0 its one byte.
void PutInt(std::vector<uint8_t>& Out, uint32_t Value) {
  uint8_t digits[5];
  int n = 0;
  do {
    digits[n++] = Value & 0x7F;
    Value >>= 7;
  } while (Value != 0);
  while (n > 1) Out.push_back(static_cast<uint8_t>(digits[--n] | 0x80));
  Out.push_back(digits[0]);
}

}  // namespace

void IEDecodeWBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                  bool ParamsOnly) {
  IECodecContain(Progress, [&] {
    TIECodecByteReader in(Stream);
    int64_t type, fixed, width, height;
    // The || chain fixes the reading order and stops at the first failed read, so no field is
    // tested before it has been read.
    if (!ReadInt(in, type) || !ReadInt(in, fixed) || !ReadInt(in, width) || !ReadInt(in, height) || type != 0 ||
        fixed != 0 || !IECodecSizeOK(width, height, 1)) {
      IECodecFail(Progress, "The header is damaged or declares a picture beyond the image size limit");
      return;
    }
    IOParams.SetBitsPerSample(1);
    IOParams.SetSamplesPerPixel(1);
    IECodecSetReadSize(IOParams, static_cast<int32_t>(width), static_cast<int32_t>(height));
    IOParams.SetImageCount(1);
    IOParams.SetDpiX(IEDefaultImageDpiX);
    IOParams.SetDpiY(IEDefaultImageDpiY);
    IOParams.FreeColorMap();
    // The parameters are complete here; the bitmap has not been touched.
    if (ParamsOnly) return;
    // Rows are padded to whole bytes: a width of 10 takes 2.
    const int64_t rowBytes = (width + 7) / 8;
    // The data test runs first, so nothing is allocated when it refuses the declared size.
    if (!IECodecDataCanHold(rowBytes * height, in.Remaining() + 1, 1) ||
        !IECodecAllocate(Bitmap, width, height, ie1g)) {
      IECodecFail(Progress, IEReasonTooLarge);
      return;
    }
    Progress.per1 = 100.0 / height;
    for (int32_t y = 0; y < height; ++y) {
      // Bit 1 is white, as in ie1g.
      if (in.Read(Bitmap->ScanLine(y), rowBytes) < rowBytes) {
        // Rows read before the cut stay in the bitmap.
        IECodecFail(Progress, IEReasonCut);
        return;
      }
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(y * Progress.per1));
      if (IECodecAborting(Progress)) return;
    }
  });
}

void IEEncodeWBMP(TStream* Stream, TIEBitmap* Bitmap, TProgressRec& Progress) {
  if (!IECodecWritable(Progress, Bitmap, "A WBMP file")) return;
  int32_t width = Bitmap->Width(), height = Bitmap->Height();
  TIEBitmap* work = Bitmap;
  // Owns the converted copy until the last row is written; work only points to it.
  std::unique_ptr<TIEBitmap> bw;
  if (Bitmap->PixelFormat() != ie1g) {
    bw = IECodecConvertedCopy(Bitmap, ie1g);
    work = bw.get();
  }
  // Width and height as base-128 integers of as many bytes as they take, so
  // every size is written as it is.
  std::vector<uint8_t> header = {0, 0};
  // These follow the two zero bytes for the type and fixed fields, in the order IEDecodeWBMP reads
  // them.
  PutInt(header, static_cast<uint32_t>(width));
  PutInt(header, static_cast<uint32_t>(height));
  if (!IECodecWrite(Stream, header.data(), static_cast<int64_t>(header.size()), Progress)) return;
  Progress.per1 = 100.0 / height;
  const int64_t rowBytes = (width + 7) / 8;
  for (int32_t y = 0; y < height; ++y) {
    // Rows go out without inversion, since a set bit is white in both.
    if (!IECodecWrite(Stream, work->ScanLine(y), rowBytes, Progress)) return;
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(y * Progress.per1));
  }
}

}  // namespace ie
