// The JPEG reader.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jpeg/jpeg_p.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparamfields.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/makernote.h"
#include "imaging/model/geometry.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/resample.h"

namespace ie {

namespace {

using namespace jpegcodec;

// The decompressor, destroyed on every way out.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager err;
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// libjpeg's progress monitor, called while the decoder takes in the data
// (all the scans of a progressive picture, in jpeg_start_decompress) and
// while it makes rows: it stops the decode when the abort flag is set, and
// at more than kMaxScans scans, since every scan costs a pass over the whole
// picture whatever few bytes it holds (a progressive picture has about ten).
constexpr int kMaxScans = 500;
struct ScanMonitor {
  jpeg_progress_mgr pub{};  // first: libjpeg sees this
  std::atomic<bool>* aborting = nullptr;
  bool tooManyScans = false;
};

void MonitorDecode(j_common_ptr Info) {
  auto* m = reinterpret_cast<ScanMonitor*>(Info->progress);
  if (reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number > kMaxScans) {
    m->tooManyScans = true;
    Info->err->msg_code = 0;
    Info->err->error_exit(Info);
  }
  if (m->aborting != nullptr && m->aborting->load(std::memory_order_relaxed)) {
    Info->err->msg_code = 0;
    Info->err->error_exit(Info);
  }
}

// The bytes of the stream that are coded picture data: the stream from the
// picture's start less the marker segments libjpeg kept (comments and
// application blocks say nothing of the picture's size).
int64_t CodedBytes(j_decompress_ptr Info, int64_t StreamBytes) {
  int64_t bytes = StreamBytes;
  for (jpeg_saved_marker_ptr m = Info->marker_list; m != nullptr; m = m->next) bytes -= int64_t{m->data_length} + 4;
  return std::max<int64_t>(bytes, 0);
}

// The memory the decode takes for the picture: its output rows, and for a
// progressive picture the coefficients of every block, kept until the last
// scan, whatever the scale of the output.
int64_t DecodeBytes(j_decompress_ptr Info) {
  int64_t bytes = int64_t{Info->output_width} * Info->output_height * std::max(Info->output_components, 3);
  if (Info->progressive_mode || Info->buffered_image) {
    int64_t coefficients = 0;
    for (int c = 0; c < Info->num_components; ++c)
      coefficients += int64_t{Info->comp_info[c].width_in_blocks} * Info->comp_info[c].height_in_blocks *
                      DCTSIZE2 * int64_t{sizeof(JCOEF)};
    bytes = std::max(bytes, coefficients);
  }
  return bytes;
}

// An XMP packet in an APP1 payload: the payload begins with the XMP
// namespace identifier (its first 24 bytes, so any version), the packet starts
// after the identifier's zero byte. -1 when there is none.
int32_t XMPPacketStart(const uint8_t* Data, int32_t Length) {
  static const char kId[] = "http://ns.adobe.com/xap/1.0/";
  if (Length < 30 || std::memcmp(Data, kId, 24) != 0) return -1;
  const void* zero = std::memchr(Data, 0, static_cast<size_t>(Length));
  return zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - Data) + 1 : -1;
}

// A preview the maker note points at past the EXIF block (after the image
// data, where some cameras store it): its bytes are kept with the note,
// which a save then writes with it. The JPEG begins at Origin of Stream;
// the position is kept.
void HoldNotePreviews(TStream* Stream, int64_t Origin, TIOParamsVals& IOParams) {
  TIETagsHandler* note = IOParams.EXIF_MakerNote();
  if (note == nullptr || !note->PointsPastTheBlock()) return;
  const int64_t position = Stream->Position();
  Stream->SetPosition(Origin);
  static const char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  const int64_t payload = IEFindJpegSegmentAt(Stream, 0xE1, kExif, sizeof kExif);
  if (payload >= 0) {
    const int64_t header = payload + std::ssize(kExif);
    TIEMakerNoteSource file;
    file.Size = Stream->Size() - header;
    file.Read = [Stream, header](int64_t Position, uint8_t* Out, int64_t Count) {
      Stream->SetPosition(header + Position);
      return Stream->Read(Out, Count) == Count;
    };
    note->HoldPreviews(file);
  }
  Stream->SetPosition(position);
}

void ReadMarkerMetadata(TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ParamsOnly) {
  TIEMarkerList* markers = IOParams.JPEG_MarkerList();
  // The records of the Photoshop block (over as many segments as it takes),
  // else of the first APP13 segment that holds them.
  const std::vector<uint8_t> photoshop = IEPhotoshopBlockOfMarkers(*markers);
  if (photoshop.size() > size_t{INT32_MAX} ||
      !IOParams.IPTC_Info()->LoadFromStandardBuffer(photoshop.data(), static_cast<int32_t>(photoshop.size())))
    for (int32_t i = 0; i < markers->Count(); ++i)
      if (markers->GetMarkerType(i) == JPEG_APP0 + 13 &&
          IOParams.IPTC_Info()->LoadFromStandardBuffer(markers->GetMarkerData(i), markers->GetMarkerLength(i)))
        break;
  const int32_t dpiX = IOParams.DpiX(), dpiY = IOParams.DpiY();
  bool exif = false;
  for (int32_t i = 0; i < markers->Count() && !exif; ++i)
    if (markers->GetMarkerType(i) == JPEG_APP0 + 1)
      exif = IELoadEXIFFromBuffer(markers->GetMarkerData(i), markers->GetMarkerLength(i), IOParams);
  if (exif) {
    // The picture takes the JFIF header's resolution, or the EXIF block's
    // where that gives none (whole dots per inch); the EXIF fields keep the
    // EXIF block's as it states it, which a save writes back there.
    const double exifX = IOParams.EXIF_XResolution(), exifY = IOParams.EXIF_YResolution();
    if (dpiX == 1 && dpiY == 1) {
      const double f = IOParams.EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
      const auto clampDpi = [](double v) {
        return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, 0.0, 1e9)) : 0;
      };
      IOParams.SetDpiX(clampDpi(exifX * f));
      IOParams.SetDpiY(clampDpi(exifY * f));
    } else {
      IOParams.SetDpiX(dpiX);
      IOParams.SetDpiY(dpiY);
    }
    if (const TIOParamsField* f = IEIOParamsFieldByName("EXIF_XResolution")) f->Store(IOParams, TIOParamsValue(exifX));
    if (const TIOParamsField* f = IEIOParamsFieldByName("EXIF_YResolution")) f->Store(IOParams, TIOParamsValue(exifY));
    if (IOParams.JPEG_EnableAdjustOrientation() && !ParamsOnly && Bitmap != nullptr && !Bitmap->IsEmpty()) {
      IEApplyOrientation(Bitmap, IOParams.EXIF_Orientation());
      IOParams.SetEXIF_Orientation(1);
    }
  }
  // No resolution from the JFIF header or the EXIF block: the Photoshop
  // block's resolution resource gives it (pixels per inch, 16.16 fixed).
  if (IOParams.DpiX() == 1 && IOParams.DpiY() == 1) {
    IEForEachPhotoshopResource(photoshop.data(), std::ssize(photoshop), [&](const TIEPhotoshopResource& R) {
      if (std::memcmp(R.Signature, "8BIM", 4) != 0 || R.Id != 0x03ED) return true;
      if (R.DataHeld >= 16) {
        const uint8_t* r = photoshop.data() + R.DataAt;
        const auto fixed = [](const uint8_t* p) {
          return static_cast<int32_t>((uint32_t{p[0]} << 8 | p[1]) + (p[2] >= 0x80 ? 1 : 0));
        };
        if (fixed(r) >= 1 && fixed(r + 8) >= 1) {
          IOParams.SetDpiX(fixed(r));
          IOParams.SetDpiY(fixed(r + 8));
        }
      }
      return false;
    });
  }
  for (int32_t i = 0; i < markers->Count(); ++i) {
    if (markers->GetMarkerType(i) != JPEG_APP0 + 1) continue;
    const uint8_t* data = markers->GetMarkerData(i);
    const int32_t length = markers->GetMarkerLength(i);
    const int32_t start = data ? XMPPacketStart(data, length) : -1;
    if (start >= 0) {
      IOParams.SetXMP_Info(AnsiString(reinterpret_cast<const char*>(data) + start, length - start));
      break;
    }
  }
}

// Whether a progressive picture's scans left a coefficient of a component
// without its last bits (or without any).
bool CoefficientsMissing(j_decompress_ptr Info) {
  if (!Info->progressive_mode || Info->coef_bits == nullptr) return false;
  for (int c = 0; c < Info->num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (Info->coef_bits[c][k] != 0) return true;
  return false;
}

// The rows of a fitted load: the decoder writes a few rows at a time into
// a buffer of its own, each of which goes on to the streamed resampler,
// which writes the fitted picture into the bitmap as its rows are made.
class TFittedRows {
 public:
  TFittedRows(int32_t Width, int32_t Height, TIEBitmap* Fitted, int32_t Rows)
      : fResample(Width, Height, Fitted, rfLanczos3),
        fStride(3 * static_cast<size_t>(Width) + 32),
        fBuffer(fStride * static_cast<size_t>(std::max(Rows, 1)) + 16, 0) {}
  uint8_t* Row(int32_t i) { return fBuffer.data() + fStride * static_cast<size_t>(i); }
  // The first Count rows of the buffer, decoded.
  void Put(int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) fResample.Put(Row(i));
  }

 private:
  TIEStreamedResample fResample;
  size_t fStride;
  std::vector<uint8_t> fBuffer;
};

int32_t Decode(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
               TProgressRec& Progress, bool ParamsOnly, bool RawYCbCr, bool InvertCMYK, bool ReleaseAppliedICC,
               bool ReadICC, int32_t MaxRows, bool NativePixelFormat) {
  const int64_t start = IEJpegFindStart(Stream, true);
  if (start < 0) {
    IECodecFail(Progress, "No JPEG start was found");
    return 0;
  }
  Stream->SetPosition(start);
  int64_t dataBytes = 0;
  try {
    dataBytes = std::max<int64_t>(Stream->Size() - start, 0);
  } catch (const plat::EStreamError&) {
    dataBytes = 0;
  }
  if (ReadICC) IEReadJpegICC(Stream, IOParams);
  const bool iccUse = IOParams.HasInputICCProfile() && IEApplyInputICCProfile.load(std::memory_order_relaxed);

  Decompressor d;
  jpeg_decompress_struct* info = &d.info;
  SetupErrorManager(reinterpret_cast<j_common_ptr>(info), d.err, Progress.Aborting);
  if (!Guarded(d.err, [&] {
        jpeg_create_decompress(info);
        d.created = true;
      })) {
    IECodecFail(Progress, IEReasonNoMemory);
    return 0;
  }
  ScanMonitor monitor;
  monitor.pub.progress_monitor = MonitorDecode;
  monitor.aborting = Progress.Aborting;
  info->progress = &monitor.pub;
  // libjpeg's working memory (a progressive image keeps all its coefficients)
  // stays within the codecs' limit.
  info->mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(IECodecMaxImageBytes, LONG_MAX));

  int32_t rows = 0;
  std::vector<uint8_t> buffer;
  bool headerRead = false;
  const auto body = [&] {
    if (IECodecAborting(Progress)) return;
    // The source manager is libjpeg's memory: one it cannot have jumps
    // back, so it is set up under the error jump too.
    if (TableStream != nullptr && TableStream != Stream && !ParamsOnly) {
      if (!Guarded(d.err, [&] {
            SetStreamSource(info, TableStream, Progress.Aborting);
            jpeg_read_header(info, FALSE);
          }))
        return;
    }
    if (!Guarded(d.err, [&] { SetStreamSource(info, Stream, Progress.Aborting); })) return;
    if (IECodecAborting(Progress)) return;
    if (!Guarded(d.err, [&] {
          jpeg_save_markers(info, JPEG_COM, 0xFFFF);
          for (int m = 0; m < 16; ++m) jpeg_save_markers(info, JPEG_APP0 + m, 0xFFFF);
          jpeg_read_header(info, TRUE);
        }))
      return;
    headerRead = true;
    if (IECodecAborting(Progress)) return;

    IOParams.SetImageCount(1);
    IOParams.SetBitsPerSample(8);
    bool supported = true;
    switch (info->jpeg_color_space) {
      case JCS_GRAYSCALE:
        IOParams.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
        IOParams.SetSamplesPerPixel(1);
        info->out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_RGB:
        IOParams.SetJPEG_ColorSpace(ioJPEG_RGB);
        IOParams.SetSamplesPerPixel(3);
        info->out_color_space = JCS_EXT_BGR;
        break;
      case JCS_YCbCr:
        IOParams.SetJPEG_ColorSpace(ioJPEG_YCbCr);
        IOParams.SetSamplesPerPixel(3);
        info->out_color_space = JCS_EXT_BGR;
        break;
      case JCS_CMYK:
        IOParams.SetJPEG_ColorSpace(ioJPEG_CMYK);
        IOParams.SetSamplesPerPixel(4);
        info->out_color_space = JCS_CMYK;
        break;
      case JCS_YCCK:
        IOParams.SetJPEG_ColorSpace(ioJPEG_YCbCrK);
        IOParams.SetSamplesPerPixel(4);
        info->out_color_space = JCS_CMYK;
        break;
      default: supported = false;  // two components, or an unknown space
    }
    // Raw: the three components as stored, taken as red, green and blue
    // (swapped below) whatever colour space the stream's markers and
    // component names suggest, as a TIFF page of RGB holds them.
    if (RawYCbCr && supported && info->num_components == 3) info->jpeg_color_space = info->out_color_space = JCS_RGB;
    switch (IOParams.JPEG_DCTMethod()) {
      case ioJPEG_IFAST: info->dct_method = JDCT_IFAST; break;
      case ioJPEG_FLOAT: info->dct_method = JDCT_FLOAT; break;
      default: info->dct_method = JDCT_ISLOW;
    }
    // Unit 0: the densities are an aspect ratio, no resolution (1, which
    // the EXIF block or the Photoshop block may then give).
    if (info->density_unit == 0) {
      IECodecSetReadDpi(IOParams, 1, 1);
    } else if (info->density_unit == 1) {
      IECodecSetReadDpi(IOParams, info->X_density, info->Y_density);
    } else if (info->density_unit == 2) {
      IECodecSetReadDpi(IOParams, static_cast<int32_t>(info->X_density * 2.54),
                        static_cast<int32_t>(info->Y_density * 2.54));
    }
    IOParams.FreeColorMap();
    IOParams.SetJPEG_Progressive(info->progressive_mode != 0);
    const auto imageW = static_cast<int32_t>(info->image_width);
    const auto imageH = static_cast<int32_t>(info->image_height);
    IOParams.SetOriginalWidth(imageW);
    IOParams.SetOriginalHeight(imageH);
    int32_t denom = 1;
    switch (IOParams.JPEG_Scale()) {
      case ioJPEG_AUTOCALC:
        if (IOParams.Width() > 0 && IOParams.Height() > 0)
          for (int32_t dd : {8, 4, 2})
            if (imageW / dd >= IOParams.Width() && imageH / dd >= IOParams.Height()) {
              denom = dd;
              break;
            }
        break;
      case ioJPEG_HALF: denom = 2; break;
      case ioJPEG_QUARTER: denom = 4; break;
      case ioJPEG_EIGHTH: denom = 8; break;
      default: denom = 1;
    }
    info->scale_num = 1;
    info->scale_denom = static_cast<unsigned>(denom);
    IOParams.SetJPEG_Scale_Used(denom);
    if (ParamsOnly) {
      IOParams.SetWidth(imageW);
      IOParams.SetHeight(imageH);
      return;
    }
    if (!supported) return IECodecFail(Progress, IEReasonUnsupported);
    if (!Guarded(d.err, [&] { jpeg_calc_output_dimensions(info); }) ||
        !IECodecSizeOK(info->output_width, info->output_height, 8 * std::max(info->output_components, 3)))
      return IECodecFail(Progress, IEReasonTooLarge);
    // The data must be able to make the image (Huffman coding spends at
    // least a bit on every 8 x 8 block; arithmetic coding less), so a small
    // file that declares a huge image is refused before the decoder takes
    // its memory or reads a scan.
    if (!IECodecDataCanHold(DecodeBytes(info), CodedBytes(info, dataBytes), info->arith_code ? 65536 : 2048))
      return IECodecFail(Progress, IEReasonTooLarge);
    if (!Guarded(d.err, [&] { jpeg_start_decompress(info); }) || IECodecAborting(Progress)) return;
    const auto outW = static_cast<int32_t>(info->output_width);
    const auto outH = static_cast<int32_t>(info->output_height);
    IOParams.SetWidth(outW);
    IOParams.SetHeight(outH);
    const J_COLOR_SPACE out = info->out_color_space;
    TIEPixelFormat format = ie24RGB;
    if (NativePixelFormat && out == JCS_GRAYSCALE) format = ie8g;
    if (NativePixelFormat && out == JCS_CMYK) format = ieCMYK;
    const int32_t step = std::clamp(info->rec_outbuf_height, 1, 16);
    // A fitted load of a picture at least as large as the fitted size: the
    // bitmap gets the fitted picture, made as the rows come.
    std::unique_ptr<TFittedRows> fitted;
    const bool fit = format == ie24RGB && MaxRows < 0 && IOParams.FittedWidth() > 0 && IOParams.FittedHeight() > 0 &&
                     IOParams.FittedWidth() <= outW && IOParams.FittedHeight() <= outH;
    if (!IECodecAllocate(Bitmap, fit ? IOParams.FittedWidth() : outW, fit ? IOParams.FittedHeight() : outH, format))
      return IECodecFail(Progress, IEReasonTooLarge);
    if (fit) {
      fitted = std::make_unique<TFittedRows>(outW, outH, Bitmap, step);
      IOParams.SetWidth(Bitmap->Width());
      IOParams.SetHeight(Bitmap->Height());
    }
    buffer.assign(static_cast<size_t>(outW) * static_cast<size_t>(info->output_components) + 16, 0);
    const int32_t limit = MaxRows < 0 ? outH : std::min(MaxRows, outH);
    std::vector<uint8_t> rgb;
    TIECodecProgress progress(Progress, outH);
    const bool direct = (out == JCS_GRAYSCALE && format == ie8g) || format == ieCMYK || out == JCS_YCbCr ||
                        out == JCS_RGB || (out == JCS_EXT_BGR && !iccUse);
    // Rows that need no work after the decode are read straight into the
    // bitmap, as many at a time as libjpeg makes in one step (two for 4:2:0
    // data), so that it upsamples into them without a row of its own to copy.
    if (direct && out != JCS_RGB) {
      JSAMPROW rowPtrs[16];
      while (info->output_scanline < info->output_height && rows < limit) {
        const int32_t want = std::min(step, limit - rows);
        for (int32_t i = 0; i < want; ++i)
          rowPtrs[i] = fitted ? fitted->Row(i) : static_cast<JSAMPROW>(Bitmap->GetScanLine(rows + i));
        JDIMENSION got = 0;
        if (!Guarded(d.err, [&] { got = jpeg_read_scanlines(info, rowPtrs, static_cast<JDIMENSION>(want)); })) break;
        if (got == 0) break;
        if (format == ieCMYK && InvertCMYK)
          for (JDIMENSION i = 0; i < got; ++i)
            for (uint8_t *p = rowPtrs[i], *e = p + static_cast<size_t>(outW) * 4; p < e; ++p)
              *p = static_cast<uint8_t>(255 - *p);
        if (fitted) fitted->Put(static_cast<int32_t>(got));
        rows += static_cast<int32_t>(got);
        if (!progress.Advance(static_cast<int32_t>(got))) break;
        if (format == ieCMYK && IECodecAborting(Progress)) break;
      }
    }
    while (!(direct && out != JCS_RGB) && info->output_scanline < info->output_height && rows < limit) {
      auto* dest = fitted ? fitted->Row(0) : static_cast<uint8_t*>(Bitmap->GetScanLine(rows));
      JSAMPROW row = direct ? dest : buffer.data();
      if (!Guarded(d.err, [&] { jpeg_read_scanlines(info, &row, 1); })) break;
      if (out == JCS_GRAYSCALE && format != ie8g) {
        for (int32_t x = 0; x < outW; ++x) dest[x * 3] = dest[x * 3 + 1] = dest[x * 3 + 2] = buffer[x];
      } else if (out == JCS_EXT_BGR && iccUse) {
        IEColorRowConverterHook(buffer.data(), iesfBGR, dest, &IOParams, outW, iesfBGR);
      } else if (out == JCS_RGB) {
        for (int32_t x = 0; x < outW; ++x) std::swap(dest[x * 3], dest[x * 3 + 2]);
      } else if (out == JCS_CMYK && format == ie24RGB) {
        if (IECodecAborting(Progress)) break;
        if (InvertCMYK)
          for (int32_t i = 0; i < outW * 4; ++i) buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
        IEColorRowConverterHook(buffer.data(), iesfCMYKInv, dest, &IOParams, outW, iesfBGR);
      } else if (out == JCS_CMYK && IECodecAborting(Progress)) {
        break;
      }
      if (fitted) fitted->Put(1);
      ++rows;
      if (!progress.Advance()) break;
    }
    if (rows < limit) IECodecFail(Progress, IEReasonCut);
    // Data that end before the picture does: the coded data of a scan stop
    // short, or a progressive picture lacks coefficient bits its later scans
    // would have brought. libjpeg fills in what is missing (grey rows, a
    // blurred picture): the picture is refused rather than shown as the
    // file's. A file that lacks only its end-of-image marker loads, with
    // the warning counted.
    if (!IECodecAborting(Progress) && SourceEndMet(info) && (d.err.segmentCut || CoefficientsMissing(info)))
      IECodecFail(Progress, IEReasonCut);
  };
  body();
  if (monitor.tooManyScans)
    IECodecFail(Progress, "The JPEG has more than " + std::to_string(kMaxScans) +
                              " scans; the decode stopped there (each scan is a pass over the whole picture)");
  // An error of libjpeg says what it found.
  if (IECodecAborting(Progress) && d.err.code != 0)
    IECodecFail(Progress,
                "The JPEG data are damaged (" + JpegMessage(reinterpret_cast<j_common_ptr>(info), d.err.code) + ")");

  // The markers as the file has them, without the first APP0 (JFIF, written
  // again on saving).
  if (headerRead || info->marker_list != nullptr) {
    TIEMarkerList* markers = IOParams.JPEG_MarkerList();
    markers->Clear();
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
      if (m->marker == JPEG_APP0 && firstApp0) {
        firstApp0 = false;
        continue;
      }
      markers->AddMarker(static_cast<uint8_t>(m->marker), m->data, m->data_length);
    }
    if (ReleaseAppliedICC && iccUse && IOParams.InputICCProfile()->IsTransforming()) {
      IOParams.InputICCProfile()->FreeTransform();
      for (int32_t i = markers->Count() - 1; i >= 0; --i)
        if (markers->GetMarkerType(i) == JPEG_APP0 + 2) markers->DeleteMarker(i);
    }
  }
  if (!IECodecAborting(Progress) && !ParamsOnly && headerRead) {
    d.err.aborting = nullptr;
    // Rows left unread (MaxRows) end the decompression without finishing it.
    if (info->output_scanline < info->output_height)
      jpeg_abort_decompress(info);
    else
      Guarded(d.err, [&] { jpeg_finish_decompress(info); });
  }
  if (d.err.pub.num_warnings > 0) {
    IOParams.SetJPEG_WarningTot(static_cast<int32_t>(d.err.pub.num_warnings));
    IOParams.SetJPEG_WarningCode(d.err.pub.msg_code);
  }
  return rows;
}

}  // namespace

int32_t IEDecodeJpeg(TStream* Stream, TStream* TableStream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                     TProgressRec& Progress, bool ParamsOnly, bool RawYCbCr, bool ReadMetadata, bool InvertCMYK,
                     bool ReleaseAppliedICC, bool ReadICC, int32_t MaxRows, bool NativePixelFormat) {
  int32_t rows = 0;
  bool thumbnail = false;
  const int64_t origin = Stream->Position();
  IECodecContain(Progress, [&] {
    // The EXIF thumbnail instead of the image, when the file has one.
    if (IOParams.JPEG_GetExifThumbnail()) {
      IOParams.SetEXIF_Bitmap(nullptr);
      IOParams.SetJPEG_GetExifThumbnail(false);
      const int32_t w = IOParams.Width(), h = IOParams.Height();
      IEDecodeJpeg(Stream, TableStream, Bitmap, IOParams, Progress, true, RawYCbCr, true, InvertCMYK, ReleaseAppliedICC,
                   false, MaxRows, NativePixelFormat);
      Stream->SetPosition(origin);
      IOParams.SetJPEG_GetExifThumbnail(true);
      // A thumbnail of the other shape than the image shows another picture
      // (a portrait's thumbnail lying on its side, one left from before the
      // picture was turned): the image itself is read instead. The
      // thumbnail stands as the orientation tag says, so the image is
      // compared as it stands then too.
      TIEBitmap* thumb = IOParams.EXIF_Bitmap();
      int64_t imageW = IOParams.Width(), imageH = IOParams.Height();
      if (IOParams.EXIF_Orientation() >= 5 && IOParams.EXIF_Orientation() <= 8) std::swap(imageW, imageH);
      const bool otherShape = thumb != nullptr && !thumb->IsEmpty() && imageW > 0 && imageH > 0 && imageW != imageH &&
                              thumb->Width() != thumb->Height() &&
                              (imageW > imageH) != (thumb->Width() > thumb->Height());
      if (thumb != nullptr && !thumb->IsEmpty() && !otherShape) {
        Bitmap->Assign(IOParams.EXIF_Bitmap());
        thumbnail = true;
        return;
      }
      IOParams.SetWidth(w);
      IOParams.SetHeight(h);
      IOParams.SetOriginalWidth(w);
      IOParams.SetOriginalHeight(h);
    }
    IOParams.SetJPEG_WarningTot(0);
    IOParams.SetJPEG_WarningCode(0);
    rows = Decode(Stream, TableStream, Bitmap, IOParams, Progress, ParamsOnly, RawYCbCr, InvertCMYK, ReleaseAppliedICC,
                  ReadICC, MaxRows, NativePixelFormat);
  });
  // The metadata of what was read, also after a failure.
  if (ReadMetadata && !thumbnail) {
    IECodecContain(Progress, [&] { ReadMarkerMetadata(Bitmap, IOParams, ParamsOnly); });
    IECodecContain(Progress, [&] { HoldNotePreviews(Stream, origin, IOParams); });
  }
  return rows;
}

}  // namespace ie
