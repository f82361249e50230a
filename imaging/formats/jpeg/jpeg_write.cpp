// The JPEG writer.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jpeg/jpeg_p.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

using namespace jpegcodec;

struct Compressor {
  jpeg_compress_struct info{};
  ErrorManager err;
  bool created = false;
  std::string writeFailure;  // why a write of the stream failed
  ~Compressor() {
    if (created) jpeg_destroy_compress(&info);
  }
};

[[noreturn]] void Raise(Compressor& c) {
  throw EIEJpegException(JpegMessage(reinterpret_cast<j_common_ptr>(&c.info), c.err.code));
}

// Checks the size (libjpeg's limit raises) and makes the compressor writing
// to Stream; false when there is nothing to write or the flag is set.
bool BeginCompress(Compressor& c, TStream* Stream, int32_t Width, int32_t Height, TProgressRec& Progress) {
  if (!IECodecWritable(Progress, Width, Height, "A JPEG file", JPEG_MAX_DIMENSION, JPEG_MAX_DIMENSION)) return false;
  jpeg_compress_struct* info = &c.info;
  SetupErrorManager(reinterpret_cast<j_common_ptr>(info), c.err, Progress.Aborting);
  if (!Guarded(c.err, [&] {
        jpeg_create_compress(info);
        c.created = true;
        SetStreamDestination(info, Stream, Progress.Aborting, &c.writeFailure);
      }))
    Raise(c);
  return !IECodecAborting(Progress);
}

// Writes the rows Row(r) gives, then ends the JPEG unless the flag is set.
void WriteRows(Compressor& c, int32_t Height, const std::function<JSAMPROW(int32_t)>& Row, TProgressRec& Progress) {
  jpeg_compress_struct* info = &c.info;
  TIECodecProgress progress(Progress, Height);
  for (int32_t r = 0; r < Height; ++r) {
    JSAMPROW row = Row(r);
    if (!Guarded(c.err, [&] { jpeg_write_scanlines(info, &row, 1); })) Raise(c);
    if (!c.writeFailure.empty() || !progress.Advance()) break;
  }
  if (!IECodecAborting(Progress)) {
    if (!Guarded(c.err, [&] { jpeg_finish_compress(info); })) Raise(c);
  }
  // A write the stream refused fails the writer with its cause.
  if (!c.writeFailure.empty()) throw plat::EWriteError(c.writeFailure);
}

}  // namespace

void IEEncodeJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (!IECodecSettingIn(Progress, "JPEG_ColorSpace", IOParams.JPEG_ColorSpace(), 0, ioJPEG_YCbCrK) ||
      !IECodecSettingIn(Progress, "JPEG_DCTMethod", IOParams.JPEG_DCTMethod(), 0, ioJPEG_FLOAT) ||
      !IECodecSettingIn(Progress, "JPEG_CromaSubsampling", IOParams.JPEG_CromaSubsampling(), 0, ioJPEG_NONE))
    return;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* work = Bitmap;
  // A CMYK bitmap written as CMYK (or YCCK) keeps its inks, stored as the
  // bitmap holds them (255 for no ink, as JPEG files store CMYK); any other
  // bitmap or colour space goes through 24-bit RGB.
  const TIOJPEGColorspace asked = IOParams.JPEG_ColorSpace();
  const bool inks = Bitmap->PixelFormat() == ieCMYK && (asked == ioJPEG_CMYK || asked == ioJPEG_YCbCrK);
  if (Bitmap->PixelFormat() != ie24RGB && !inks) {
    copy = std::make_unique<TIEBitmap>(Bitmap);
    copy->SetPixelFormat(ie24RGB);
    work = copy.get();
  }
  const int32_t width = work->Width(), height = work->Height();
  Compressor c;
  jpeg_compress_struct* info = &c.info;
  if (!BeginCompress(c, Stream, width, height, Progress)) return;

  const TIOJPEGColorspace space = IOParams.JPEG_ColorSpace();
  const bool cmykInput = space == ioJPEG_CMYK || space == ioJPEG_YCbCrK;
  TIEMarkerList* markers = IOParams.JPEG_MarkerList();
  // Colours separated into inks here: the file embeds the profile of those
  // inks in place of the picture's own (which describes its colours).
  const bool separated = cmykInput && !inks;
  const TIEICC* inkSpace = separated ? IECMYKProfileOfConvertedRows(&IOParams) : nullptr;
  const std::vector<std::vector<uint8_t>> inkProfile =
      inkSpace ? IEJpegICCChunks(*inkSpace) : std::vector<std::vector<uint8_t>>{};
  const bool ok = Guarded(c.err, [&] {
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = cmykInput ? 4 : 3;
    info->in_color_space = cmykInput ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    switch (space) {
      case ioJPEG_GRAYLEV: jpeg_set_colorspace(info, JCS_GRAYSCALE); break;
      case ioJPEG_YCbCr: jpeg_set_colorspace(info, JCS_YCbCr); break;
      case ioJPEG_CMYK: jpeg_set_colorspace(info, JCS_CMYK); break;
      case ioJPEG_YCbCrK: jpeg_set_colorspace(info, JCS_YCCK); break;
      default: jpeg_set_colorspace(info, JCS_RGB);
    }
    info->density_unit = 1;
    info->X_density = static_cast<UINT16>(std::clamp(IECodecWriteDpiX(IOParams.DpiX()), 1, 65535));
    info->Y_density = static_cast<UINT16>(std::clamp(IECodecWriteDpiY(IOParams.DpiY()), 1, 65535));
    switch (IOParams.JPEG_DCTMethod()) {
      case ioJPEG_IFAST: info->dct_method = JDCT_IFAST; break;
      case ioJPEG_FLOAT: info->dct_method = JDCT_FLOAT; break;
      default: info->dct_method = JDCT_ISLOW;
    }
    info->optimize_coding = IOParams.JPEG_OptimalHuffman() ? TRUE : FALSE;
    info->smoothing_factor = std::clamp(IOParams.JPEG_Smooth(), 0, 100);
    jpeg_set_quality(info, IOParams.JPEG_Quality(), TRUE);
    if (space == ioJPEG_YCbCr) {
      int h = 2, v = 2;
      if (IOParams.JPEG_CromaSubsampling() == ioJPEG_MEDIUM) v = 1;
      if (IOParams.JPEG_CromaSubsampling() == ioJPEG_NONE) h = v = 1;
      info->comp_info[0].h_samp_factor = h;
      info->comp_info[0].v_samp_factor = v;
      for (int i = 1; i < 3; ++i) info->comp_info[i].h_samp_factor = info->comp_info[i].v_samp_factor = 1;
    }
    if (space == ioJPEG_CMYK) info->write_JFIF_header = TRUE;
    if (IOParams.JPEG_Progressive()) jpeg_simple_progression(info);
    jpeg_start_compress(info, TRUE);
    markers->Sort();
    for (int32_t i = 0; i < markers->Count(); ++i)
      if (markers->GetMarkerType(i) != JPEG_APP0 + 14 && !(separated && IEIsJpegICCChunk(*markers, i)))
        jpeg_write_marker(info, markers->GetMarkerType(i), markers->GetMarkerData(i), markers->GetMarkerLength(i));
    for (const std::vector<uint8_t>& chunk : inkProfile)
      jpeg_write_marker(info, JPEG_APP0 + 2, chunk.data(), static_cast<unsigned>(chunk.size()));
  });
  if (!ok) Raise(c);

  std::vector<uint8_t> buffer(static_cast<size_t>(width) * 4);
  WriteRows(
      c, height,
      [&](int32_t r) -> JSAMPROW {
        auto* src = static_cast<uint8_t*>(work->GetScanLine(r));
        if (!cmykInput || inks) return src;
        IEColorRowConverterHook(src, iesfBGR, buffer.data(), &IOParams, width, iesfCMYKInv);
        return buffer.data();
      },
      Progress);
  if (IECodecAborting(Progress)) return;
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(8);
  IOParams.SetSamplesPerPixel(space == ioJPEG_GRAYLEV ? 1 : cmykInput ? 4 : 3);
}

void IEEncodeJpegSamples(TStream* Stream, int32_t Width, int32_t Height, int32_t Components, int32_t Quality,
                         const std::function<const uint8_t*(int32_t Row)>& Row, TProgressRec& Progress) {
  if (Components < 1 || Components > MAX_COMPONENTS)
    return IECodecFail(Progress, "A JPEG image holds 1 to " + std::to_string(MAX_COMPONENTS) + " components");
  Compressor c;
  jpeg_compress_struct* info = &c.info;
  if (!BeginCompress(c, Stream, Width, Height, Progress)) return;
  const bool ok = Guarded(c.err, [&] {
    info->image_width = static_cast<JDIMENSION>(Width);
    info->image_height = static_cast<JDIMENSION>(Height);
    info->input_components = Components;
    info->in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(info);
    // No colour transform, every component at full resolution, and neither
    // a JFIF nor an Adobe marker that would name a colour space.
    jpeg_set_colorspace(info, JCS_UNKNOWN);
    info->write_JFIF_header = FALSE;
    info->write_Adobe_marker = FALSE;
    jpeg_set_quality(info, std::clamp(Quality, 1, 100), TRUE);
    jpeg_start_compress(info, TRUE);
  });
  if (!ok) Raise(c);
  WriteRows(c, Height, [&](int32_t r) { return const_cast<JSAMPROW>(Row(r)); }, Progress);
}

}  // namespace ie
