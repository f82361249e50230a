// Feeds arbitrary bytes to the JPEG reader (whole, parameters only, native,
// scaled, from a stream of short pieces, with the input as its own tables
// stream, its EXIF thumbnail in the image's place as the thumbnail grid asks)
// and to the marker tools. Nothing may raise or touch memory outside
// its buffers; damage sets the abort flag. The EXIF block read must write
// back to one that reads to the same GPS numbers and kept tags.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/model/iebitmap.h"

using namespace ie;

namespace {

// Stops the run at a check that does not hold, saying which.
void CheckAt(bool condition, int Line) {
  if (condition) return;
  std::fprintf(stderr, "the check at line %d of %s does not hold\n", Line, __FILE__);
  std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IECodecMaxImageBytes = int64_t(16) << 20;
  for (int mode = 0; mode < 5; ++mode) {
    TMemoryStream mem;
    if (size) mem.WriteBuffer(data, static_cast<int64_t>(size));
    mem.SetPosition(0);
    PieceStream piece(data, size);
    TStream* s = mode == 3 ? static_cast<TStream*>(&piece) : &mem;
    TIEBitmap bmp;
    TIOParamsVals params;
    params.SetJPEG_Scale(mode == 1 ? ioJPEG_EIGHTH : ioJPEG_FULLSIZE);
    params.SetJPEG_GetExifThumbnail(mode == 4);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodeJpeg(s, mode == 2 ? &mem : nullptr, &bmp, params, progress, false, mode == 2, true, mode == 1, true, true,
                 mode == 2 ? 3 : -1, mode == 1);
    if (mode == 0) {
      TIOParamsVals info;
      mem.SetPosition(0);
      IEDecodeJpeg(&mem, nullptr, &bmp, info, progress, true, false, true, false, true, true, -1, false);
      // The EXIF block read writes back and reads again to the same GPS
      // tags (a version added) and the same tags no field holds.
      if (info.EXIF_HasEXIFData()) {
        const std::vector<uint8_t> block = IESaveEXIFToMarkerPayload(info);
        TIOParamsVals again;
        if (!block.empty() && IELoadEXIFFromBuffer(block.data(), static_cast<int32_t>(block.size()), again)) {
          // (Texts come back when not empty; the numbers, the version and
          // the altitude reference always.)
          uint32_t numbers = 1u << 0 | 1u << 5;
          for (int tag : {2, 4, 6, 7, 11, 13, 15, 17, 20, 22, 24, 26}) numbers |= 1u << tag;
          Check((again.EXIF_GPSTags() & info.EXIF_GPSTags() & numbers) == (info.EXIF_GPSTags() & numbers));
          // (The thumbnail directory's own tags go with a thumbnail: one
          // that cannot be written, or is left out of a block too large,
          // takes them along. The primary directory's tags that tell how
          // the picture is coded (YCbCrSubSampling, JPEGProc ...): a block
          // for a picture coded anew, as this one is, leaves them out; and
          // its IPTC records go to the Photoshop block, not back into it.)
          for (const TIEEXIFOtherTag& t : info.EXIF_OtherTags()) {
            const auto& o = again.EXIF_OtherTags();
            if (t.Directory == iexdThumbnail && again.EXIF_ThumbnailJpeg().empty()) continue;
            if (t.Directory == iexdPrimary && (IEEXIFPageCodingTag(t.Tag) || t.Tag == 33723)) continue;
            Check(std::find(o.begin(), o.end(), t) != o.end());
          }
        }
        // A block for the same picture (an injection) keeps it.
        const auto& tags = info.EXIF_OtherTags();
        const auto coding = std::find_if(tags.begin(), tags.end(), [](const TIEEXIFOtherTag& t) {
          return t.Directory == iexdPrimary && t.Tag == 530;
        });
        if (coding != tags.end()) {
          const std::vector<uint8_t> kept = IESaveEXIFToMarkerPayload(info, true);
          TIOParamsVals same;
          if (!kept.empty() && IELoadEXIFFromBuffer(kept.data(), static_cast<int32_t>(kept.size()), same)) {
            const auto& o = same.EXIF_OtherTags();
            Check(std::find(o.begin(), o.end(), *coding) != o.end());
          }
        }
      }
      mem.SetPosition(0);
      (void)IEGetJpegLength(&mem);
      TMemoryStream out;
      TIEIPTCInfoList iptc;
      iptc.AddStringItem(2, 120, "x");
      mem.SetPosition(0);
      IECopyJpegWithIPTC(&mem, &out, &iptc, progress);
      mem.SetPosition(0);
      TMemoryStream out2;
      IECopyJpegWithEXIFBlock(&mem, &out2, "Exif\0\0x", 7, progress);
      // The copies that keep the bytes after the image data, where a maker
      // note's pointers to a preview there follow it: the EXIF block built
      // again, the file's EXIF segment set in place.
      mem.SetPosition(0);
      TMemoryStream out3;
      (void)IECopyJpegWithEXIF(&mem, &out3, info, progress);
      mem.SetPosition(0);
      TMemoryStream out4;
      TIOParamsVals withIPTC;
      withIPTC.IPTC_Info()->AddStringItem(2, 120, "x");
      (void)IECopyJpegWithIPTC(&mem, &out4, withIPTC);
    }
  }
  return 0;
}
