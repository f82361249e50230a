// The camera RAW reader around LibRaw: options, the tone curve, output,
// pixel magnification, Fuji straightening and the preview mode. LibRaw is
// loaded when a camera file is first probed, and called through its C
// functions.
#include "imaging/formats/raw/rawalloc/librawheader.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <type_traits>
#include <memory>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/codecmodule.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/formats/raw/rawalloc/rawallocmodule.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "platform/core/lazyslot.h"

// (The type checks of the undefined-behaviour sanitizer would need LibRaw's
// type information, which only the library holds.)
#define IE_LIBRAW_OBJECT __attribute__((no_sanitize("vptr")))

namespace ie {

namespace {

#define IE_LIBRAW_FUNCS(X)                                                                                        \
  X(libraw_init) X(libraw_open_buffer) X(libraw_unpack) X(libraw_dcraw_process) X(libraw_set_progress_handler)  \
  X(libraw_recycle) X(libraw_close) X(libraw_versionNumber) X(libraw_set_dataerror_handler)                   \
  X(libraw_unpack_thumb) X(ie_raw_cleared_allocations)
struct TLibRawApi {
  IE_LIBRAW_FUNCS(PLAT_LAZY_DECLARE)
};
void FillLibRaw(TLazyLibrary& Lib, TLibRawApi& Api) {
  IE_LIBRAW_FUNCS(PLAT_LAZY_RESOLVE)
}
// The decoder's data is shared with the library as a structure, whose
// layout changes between minor versions.
std::string CheckLibRaw(const TLibRawApi& Api) {
  const int have = Api.libraw_versionNumber();
  if ((have >> 8) == (LIBRAW_VERSION >> 8)) return "";
  return "version " + std::to_string(have >> 16) + "." + std::to_string((have >> 8) & 0xFF) + ", " +
         LIBRAW_VERSION_STR + " needed";
}
// LibRaw is loaded through our module of its allocator
// (rawalloc/rawallocmodule.h); its functions are found through the module,
// which depends on LibRaw.
plat::TLazyApiSlot<TLibRawApi>& RawLibrary() {
  static plat::TLazyApiSlot<TLibRawApi> slot("the camera RAW library LibRaw", IECodecModulePaths("libie_raw_alloc.so"),
                                             FillLibRaw, CheckLibRaw);
  return slot;
}

// One decoder of the library, closed with its owner.
class TRawDecoder {
 public:
  explicit TRawDecoder(const TLibRawApi& Api) : fApi(Api), fData(Api.libraw_init(0)) {}
  ~TRawDecoder() {
    if (fData) fApi.libraw_close(fData);
  }
  TRawDecoder(const TRawDecoder&) = delete;
  TRawDecoder& operator=(const TRawDecoder&) = delete;
  const TLibRawApi& Api() const { return fApi; }
  libraw_data_t* operator->() const { return fData; }
  libraw_data_t* Data() const { return fData; }

 private:
  const TLibRawApi& fApi;
  libraw_data_t* fData;
};

// The whole stream from its position (LibRaw identifies some cameras by the
// file's size, so it needs all of it), at most Limit bytes: the data
// actually read.
std::vector<uint8_t> ReadAll(TStream* Stream, int64_t Limit = INT64_MAX) {
  const int64_t n = std::clamp<int64_t>(Stream->Size() - Stream->Position(), 0, Limit);
  std::vector<uint8_t> d(static_cast<size_t>(n));
  d.resize(static_cast<size_t>(IECodecReadZeroFilled(Stream, d.data(), n)));
  return d;
}

// The most bytes of sensor values (16 bits each) one byte of a camera
// file decodes to.
constexpr int64_t kRAWMaxRatio = 1024;

struct TProgressLink {
  TProgressRec* Progress;
};

// Where the decoder found the camera data damaged or ended (an offset, -1
// for the end of the file; none while it found nothing). It is kept here
// instead of being printed on the standard error.
struct TDataError {
  bool Found = false;
  int Offset = 0;
};
void OnLibRawDataError(void* Data, const char*, const int Offset) {
  auto& e = *static_cast<TDataError*>(Data);
  if (!e.Found) e = {true, Offset};
}

// Whether the unpacked sensor data hold one value only: a file whose pixel
// data were left out or blanked (test files of a few KB that keep only
// the metadata), from which the decoder makes a uniform picture of the
// full size (a decoder that found no data at all leaves the buffer as
// cleared). A sensor's readout always varies.
bool Uniform(const libraw_rawdata_t& R, const libraw_image_sizes_t& Sz) {
  const int64_t w = Sz.raw_width, h = Sz.raw_height;
  if (w <= 0 || h <= 0) return false;
  auto all = [&](auto* Data, int64_t Channels) {
    using T = std::remove_cv_t<std::remove_pointer_t<decltype(Data)>>;
    const int64_t pitch = Sz.raw_pitch > 0 ? Sz.raw_pitch / static_cast<int64_t>(sizeof(T)) : w * Channels;
    const T first = Data[0];
    for (int64_t y = 0; y < h; ++y)
      for (int64_t i = 0; i < w * Channels; ++i)
        if (Data[y * pitch + i] != first) return false;
    return true;
  };
  if (R.raw_image) return all(R.raw_image, 1);
  if (R.color4_image) return all(&R.color4_image[0][0], 4);
  if (R.color3_image) return all(&R.color3_image[0][0], 3);
  if (R.float_image) return all(R.float_image, 1);
  return false;
}

int OnLibRawProgress(void* Data, enum LibRaw_progress Stage, int, int) {
  TProgressRec& p = *static_cast<TProgressLink*>(Data)->Progress;
  if (p.fOnProgress) {
    if (Stage == LIBRAW_PROGRESS_SCALE_COLORS) p.fOnProgress(p.Sender, 70);
    if (Stage == LIBRAW_PROGRESS_CONVERT_RGB) p.fOnProgress(p.Sender, 85);
  }
  return IECodecAborting(p) ? 1 : 0;  // non-zero cancels
}

// What the decoder found of the camera's data where the file describes it.
IE_LIBRAW_OBJECT const unpacker_data_t& Unpacker(libraw_data_t* Data) {
  return static_cast<LibRaw*>(Data->parent_class)->get_internal_data_pointer()->unpacker_data;
}

void Report(TProgressRec& P, int32_t Percent) {
  if (P.fOnProgress) P.fOnProgress(P.Sender, Percent);
}

IE_LIBRAW_OBJECT bool FujiRotated(libraw_data_t* Data) {
  return static_cast<LibRaw*>(Data->parent_class)->is_fuji_rotated() != 0;
}

// The embedded preview for a reduced load: LibRaw's largest preview, a
// JPEG (decoded at its smallest DCT reduction still covering Want) or
// 8-bit RGB, taken only when it is smaller than the decode Whole on both
// sides, still covers Want, and has Whole's shape (aspect within 1.5 %: a
// letter-boxed or cropped preview shows another picture). It stands as
// stored, as the sensor's decode does. False (Bitmap untouched) otherwise.
bool DecodeCoveringPreview(const TLibRawApi& Api, libraw_data_t* Data, plat::TSize Whole, plat::TSize Want,
                           TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (Api.libraw_unpack_thumb(Data) != LIBRAW_SUCCESS) return false;
  const libraw_thumbnail_t& t = Data->thumbnail;
  if (t.thumb == nullptr || t.tlength == 0) return false;
  const auto fits = [&](int64_t W, int64_t H) {
    if (W <= 0 || H <= 0 || W >= Whole.cx || H >= Whole.cy || W < Want.cx || H < Want.cy) return false;
    const double shape = static_cast<double>(W) * Whole.cy / (static_cast<double>(H) * Whole.cx);
    return shape > 1 / 1.015 && shape < 1.015;
  };
  if (t.tformat == LIBRAW_THUMBNAIL_BITMAP) {
    if (t.tcolors != 3 || int64_t{t.twidth} * t.theight * 3 != int64_t{t.tlength} || !fits(t.twidth, t.theight))
      return false;
    TIEBitmap preview;
    if (!IECodecAllocate(&preview, t.twidth, t.theight, ie24RGB)) return false;
    const auto* src = reinterpret_cast<const uint8_t*>(t.thumb);
    for (int32_t y = 0; y < t.theight; ++y) {
      auto* row = static_cast<uint8_t*>(preview.ScanLine(y));
      for (int32_t x = 0; x < t.twidth; ++x, src += 3) {
        row[3 * x] = src[2];
        row[3 * x + 1] = src[1];
        row[3 * x + 2] = src[0];
      }
    }
    Bitmap->Assign(&preview);
  } else if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
    plat::TMemoryStream js;
    js.Write(t.thumb, t.tlength);
    js.SetPosition(0);
    TIOParamsVals jp;
    std::atomic<bool> abort{false};
    TProgressRec own;
    own.Aborting = &abort;
    TIEBitmap none;
    IEDecodeJpeg(&js, nullptr, &none, jp, own, true, false, false, false, true, false, -1, false);
    if (abort || !fits(jp.OriginalWidth(), jp.OriginalHeight())) return false;
    jp.SetJPEG_Scale(ioJPEG_AUTOCALC);
    jp.SetWidth(Want.cx);
    jp.SetHeight(Want.cy);
    js.SetPosition(0);
    TIEBitmap preview;
    IEDecodeJpeg(&js, nullptr, &preview, jp, own, false, false, false, false, true, false, -1, false);
    // A damaged preview is no picture of the photo: the sensor's data are.
    if (abort || jp.JPEG_WarningTot() > 0 || preview.IsEmpty() || preview.Width() < Want.cx ||
        preview.Height() < Want.cy)
      return false;
    Bitmap->Assign(&preview);
  } else {
    return false;
  }
  IOParams.SetWidth(Bitmap->Width());
  IOParams.SetHeight(Bitmap->Height());
  IOParams.SetBitsPerSample(8);
  IOParams.SetSamplesPerPixel(3);
  IOParams.SetImageCount(1);
  Report(Progress, 100);
  return true;
}


std::string Field(const char* s) { return std::string(s, strnlen(s, 64)); }

// Matches each channel's histogram of Bitmap (ie24RGB or ie48RGB) to that of
// Reference (any format, read as 8-bit RGB).
void MatchHistograms(TIEBitmap* B, TIEBitmap* Ref) {
  const bool wide = B->PixelFormat() == ie48RGB;
  const int levels = wide ? 65536 : 256;
  std::vector<double> src(static_cast<size_t>(levels) * 3, 0), ref(256 * 3, 0);
  for (int32_t y = 0; y < Ref->Height(); ++y)
    for (int32_t x = 0; x < Ref->Width(); ++x) {
      const TRGB p = Ref->GetPixels(x, y);
      ref[p.r] += 1, ref[256 + p.g] += 1, ref[512 + p.b] += 1;
    }
  auto channels = [&](int32_t y, auto&& Visit) {
    void* row = B->ScanLine(y);
    for (int32_t x = 0; x < B->Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        // Channel 0 is red in both layouts.
        if (wide) Visit(static_cast<uint16_t*>(row)[3 * x + c], c);
        else Visit(static_cast<uint8_t*>(row)[3 * x + 2 - c], c);
      }
  };
  for (int32_t y = 0; y < B->Height(); ++y) channels(y, [&](auto& v, int c) { src[c * levels + v] += 1; });
  std::vector<uint32_t> map(static_cast<size_t>(levels) * 3);
  for (int c = 0; c < 3; ++c) {
    double st = 0, rt = 0;
    for (int i = 0; i < levels; ++i) st += src[c * levels + i];
    for (int i = 0; i < 256; ++i) rt += ref[c * 256 + i];
    if (st == 0 || rt == 0) return;
    double sc = 0, rc = 0;
    int j = 0;
    for (int i = 0; i < levels; ++i) {
      sc += src[c * levels + i] / st;
      while (j < 255 && rc + ref[c * 256 + j] / rt < sc - 1e-12) rc += ref[c * 256 + j++] / rt;
      map[static_cast<size_t>(c * levels + i)] = wide ? static_cast<uint32_t>(j) * 257 : static_cast<uint32_t>(j);
    }
  }
  for (int32_t y = 0; y < B->Height(); ++y)
    channels(y, [&](auto& v, int c) { v = static_cast<std::remove_reference_t<decltype(v)>>(map[c * levels + v]); });
}

}  // namespace

bool IEDetectRAW(TStream* Stream) {
  TIEStreamPositionKeeper keep(Stream);
  try {
    // Detection tries this probe on every file nothing else recognised: it
    // reads a bounded prefix (larger than any file LibRaw knows by its size
    // alone; the others it knows by their headers).
    std::vector<uint8_t> d = ReadAll(Stream, kRAWProbeBytes);
    if (d.empty()) return false;
    // Without the library no file is a camera file.
    const TLibRawApi* api = RawLibrary().TryGet();
    if (api == nullptr) return false;
    // Detection runs this probe on every unrecognised file; one decoder a
    // thread (LibRaw's state is large) is recycled between probes.
    thread_local TRawDecoder raw(*api);
    if (raw.Data() == nullptr) return false;
    thread_local TDataError ignored;
    api->libraw_set_dataerror_handler(raw.Data(), OnLibRawDataError, &ignored);
    const bool known = api->libraw_open_buffer(raw.Data(), d.data(), d.size()) == LIBRAW_SUCCESS;
    api->libraw_recycle(raw.Data());
    return known;
  } catch (...) {
    return false;
  }
}

void IEDecodeRAW(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly) {
  const int64_t start = Stream->Position();
  // A reduced load asks the size it needs (JPEG_Scale ioJPEG_AUTOCALC with
  // Width x Height, as for a JPEG); the parameters' size becomes the file's.
  const plat::TSize want = IOParams.JPEG_Scale() == ioJPEG_AUTOCALC && !ParamsOnly
                               ? plat::TSize{IOParams.Width(), IOParams.Height()}
                               : plat::TSize{0, 0};
  // Preview mode: the embedded picture when the file has one.
  if (IOParams.RAW_GetExifThumbnail()) {
    if (IOParams.EXIF_Bitmap()) IOParams.EXIF_Bitmap()->FreeImage(true);
    IOParams.SetRAW_GetExifThumbnail(false);
    IEDecodeRAW(Stream, Bitmap, IOParams, Progress, true);
    IOParams.SetRAW_GetExifThumbnail(true);
    TIEBitmap* thumb = IOParams.EXIF_Bitmap();
    if (thumb && thumb->Width() > 0 && thumb->Height() > 0) {
      if (!ParamsOnly) Bitmap->Assign(thumb);
      return;
    }
    Stream->SetPosition(start);
  }
  IECodecContain(Progress, [&] {
    // Metadata: the heaps of a CIFF file (whose embedded previews may hold
    // TIFF headers of their own), else the TIFF structure of TIFF-based
    // files.
    if (!IEReadCIFFInfo(Stream, IOParams)) {
      const int64_t tiff = IEFindTIFFHeader(Stream);
      if (tiff >= 0) {
        Stream->SetPosition(start + tiff);
        IELoadRAWEXIF(Stream, IOParams);
        // A DNG keeps the camera's maker note in its private data.
        if (!IOParams.EXIF_MakerNote()->HasNote()) IEReadDNGMakerNote(Stream, IOParams);
      }
    }
    Stream->SetPosition(start);
    const bool haveThumb = IOParams.EXIF_Bitmap() && IOParams.EXIF_Bitmap()->Width() > 0;
    const double bright = IOParams.RAW_AutoAdjustColors() && haveThumb ? 0.5 : IOParams.RAW_Bright();
    const double gamma = IOParams.RAW_Gamma();

    const TLibRawApi* api = RawLibrary().TryGet();
    if (api == nullptr) return IECodecFail(Progress, RawLibrary().Error());
    std::vector<uint8_t> data = ReadAll(Stream);
    TRawDecoder raw(*api);
    if (raw.Data() == nullptr) return IECodecFail(Progress, "LibRaw could not start a decoder");
    TProgressLink link{&Progress};
    api->libraw_set_progress_handler(raw.Data(), OnLibRawProgress, &link);
    TDataError dataError;
    api->libraw_set_dataerror_handler(raw.Data(), OnLibRawDataError, &dataError);
    if (data.empty() || api->libraw_open_buffer(raw.Data(), data.data(), data.size()) != LIBRAW_SUCCESS)
      return IECodecFail(Progress, "LibRaw does not know the camera or the file");
    const libraw_iparams_t& id = raw->idata;
    const libraw_image_sizes_t& sz = raw->sizes;
    IOParams.SetRAW_Camera(Field(id.make) + " " + Field(id.model) + " " + Field(raw->color.model2));
    IECodecSetReadDpi(IOParams, 0, 0);
    IECodecSetReadSize(IOParams, sz.width - 2, sz.height - 2);
    if (ParamsOnly) return Report(Progress, 100);
    // A reduced load takes the embedded preview where it covers the size
    // asked and shows the sensor's picture (the decode's shape: a preview
    // of a Fuji diagonal sensor or of pixels not square is not taken).
    if (want.cx > 0 && want.cy > 0 && sz.pixel_aspect == 1 && !FujiRotated(raw.Data()) &&
        DecodeCoveringPreview(*api, raw.Data(), {sz.width - 2, sz.height - 2}, want, Bitmap, IOParams, Progress))
      return;

    libraw_output_params_t& o = raw->params;
    const bool half = IOParams.RAW_HalfSize() && id.filters != 0;
    o.half_size = half ? 1 : 0;
    o.user_qual = 0;  // the quick (bilinear) interpolation, whatever the option says
    o.four_color_rgb = IOParams.RAW_FourColorRGB() ? 1 : 0;
    o.use_auto_wb = IOParams.RAW_UseAutoWB() ? 1 : 0;
    o.use_camera_wb = IOParams.RAW_UseCameraWB() ? 1 : 0;
    o.no_auto_bright = 1;
    o.output_bps = 16;
    o.gamm[0] = o.gamm[1] = 1;
    o.use_fuji_rotate = 0;
    const double rs = IOParams.RAW_RedScale(), bs = IOParams.RAW_BlueScale();
    if ((rs != 1 || bs != 1) && !o.use_auto_wb && !o.use_camera_wb) {
      const float* pm = raw->color.pre_mul;
      o.user_mul[0] = static_cast<float>(pm[0] * rs);
      o.user_mul[1] = pm[1];
      o.user_mul[2] = static_cast<float>(pm[2] * bs);
      o.user_mul[3] = pm[3] != 0 ? pm[3] : pm[1];
    }
    // A file without its pixel data is refused: the decoder would make a
    // full-size picture of nothing (or of the bytes past the file's end).
    const char* const ends = "The camera file ends before its pixel data";
    const auto missing = [&] {
      if (dataError.Offset < 0) return std::string(ends);
      return "The camera file's pixel data are damaged (at byte " + std::to_string(dataError.Offset) + ")";
    };
    // Before the decoder allocates the sensor's buffer: a sensor the file's
    // bytes cannot hold (the densest coding LibRaw reads, deflated or lossy
    // DNG, makes fewer than kRAWMaxRatio bytes of it of one byte), and data
    // that start past the file's end or, as a DNG's strip states them, run
    // past it.
    const unpacker_data_t& unp = Unpacker(raw.Data());
    const int64_t fileBytes = std::ssize(data);
    const int64_t sensorW = std::max<int64_t>(sz.raw_width, int64_t{sz.width} + sz.left_margin);
    const int64_t sensorH = std::max<int64_t>(sz.raw_height, int64_t{sz.height} + sz.top_margin);
    if (!IECodecDataCanHold(sensorW * sensorH * 2, fileBytes, kRAWMaxRatio))
      return IECodecFail(Progress, IEReasonTooLarge);
    const bool oneStrip = id.dng_version != 0 && unp.tile_width == INT_MAX && unp.tile_length == INT_MAX;
    if (unp.data_offset >= fileBytes || (oneStrip && int64_t{unp.data_size} > fileBytes - unp.data_offset))
      return IECodecFail(Progress, ends);
    const uint64_t clearedBefore = api->ie_raw_cleared_allocations();
    if (api->libraw_unpack(raw.Data()) != LIBRAW_SUCCESS)
      return IECodecFail(Progress, dataError.Found ? missing() : "LibRaw could not unpack the camera data");
    if (dataError.Found) return IECodecFail(Progress, missing());
    if (raw->rawdata.raw_image != nullptr && api->ie_raw_cleared_allocations() == clearedBefore)
      return IECodecFail(Progress, "LibRaw's buffer of sensor values was not cleared before decoding (LibRaw "
                                   "was loaded before our module of its allocator)");
    if (Uniform(raw->rawdata, raw->sizes))
      return IECodecFail(Progress, "The camera file holds no pixel data: every sensor value is the same");
    const int fujiWidth = raw->rawdata.ioparams.fuji_width;
    if (api->libraw_dcraw_process(raw.Data()) != LIBRAW_SUCCESS || raw->image == nullptr)
      return IECodecFail(Progress, "LibRaw could not process the camera data");
    if (dataError.Found) return IECodecFail(Progress, missing());
    IOParams.SetImageCount(1);

    const int64_t W = sz.iwidth, H = sz.iheight;
    const int trim = (id.filters != 0 && !half) ? 1 : 0;
    const auto* img = raw->image;
    // The tone curve: the white point at the top 1 % (Fuji 0.5 %) of the
    // magnitudes, then a power curve.
    std::vector<uint16_t> mag(static_cast<size_t>(W * H));
    std::vector<int64_t> hist(8192, 0);
    for (int64_t i = 0; i < W * H; ++i) {
      const double r = img[i][0], g = img[i][1], b = img[i][2];
      const double m = std::min(65535.0, std::trunc(std::sqrt(r * r + g * g + b * b) / 2));
      mag[static_cast<size_t>(i)] = static_cast<uint16_t>(m);
      ++hist[static_cast<size_t>(m) >> 3];
    }
    // LibRaw spells the maker its own way ("Fujifilm"); compare without case.
    const bool fuji = strncasecmp(id.make, "FUJIFILM", 9) == 0;
    const double perc = (fuji ? 0.005 : 0.01) * static_cast<double>(W * H);
    double white = 1;
    int64_t total = 0;
    for (int bin = 8191; bin >= 1; --bin) {
      total += hist[static_cast<size_t>(bin)];
      if (static_cast<double>(total) > perc) {
        white = 16.0 * bin;
        break;
      }
    }
    const double mul = bright * 442 / white;
    std::vector<double> lut(65536, 0);
    for (int i = 1; i < 65536; ++i) lut[static_cast<size_t>(i)] = std::pow(2 * i / white, gamma - 1) * mul;

    int hmag = 1, vmag = 1;
    if (sz.pixel_aspect > 1.5) hmag = 2;
    if (sz.pixel_aspect > 0 && sz.pixel_aspect < 0.75) vmag = 2;
    const int64_t ow = (W - 2 * trim) * hmag, oh = (H - 2 * trim) * vmag;
    const bool native = IOParams.IsNativePixelFormat();
    if (!IECodecAllocate(Bitmap, ow, oh, native ? ie48RGB : ie24RGB)) return IECodecFail(Progress, IEReasonTooLarge);
    IOParams.SetBitsPerSample(native ? 16 : 8);
    IOParams.SetSamplesPerPixel(3);
    for (int64_t y = trim; y < H - trim; ++y) {
      void* row = Bitmap->ScanLine(static_cast<int32_t>((y - trim) * vmag));
      for (int64_t x = trim; x < W - trim; ++x) {
        const int64_t i = y * W + x;
        const double f = lut[mag[static_cast<size_t>(i)]];
        for (int rep = 0; rep < hmag; ++rep) {
          const int64_t ox = (x - trim) * hmag + rep;
          for (int c = 0; c < 3; ++c) {
            if (native) {
              const double v = std::trunc(img[i][c] * f * 65535 / 255);
              static_cast<uint16_t*>(row)[3 * ox + c] = v >= 65536 ? 65535 : static_cast<uint16_t>(v);
            } else {
              const double v = std::trunc(img[i][c] * f);
              static_cast<uint8_t*>(row)[3 * ox + 2 - c] = v >= 256 ? 255 : static_cast<uint8_t>(v);
            }
          }
        }
      }
      for (int rep = 1; rep < vmag; ++rep)
        std::memcpy(Bitmap->ScanLine(static_cast<int32_t>((y - trim) * vmag + rep)), row,
                    static_cast<size_t>(Bitmap->RowLen()));
      if (IECodecAborting(Progress)) return;
    }
    Report(Progress, 90);
    if (fujiWidth != 0) IEUnrotateFuji(Bitmap);
    if (IOParams.RAW_AutoAdjustColors() && haveThumb) MatchHistograms(Bitmap, IOParams.EXIF_Bitmap());
    Report(Progress, 100);
  });
}

void IESetRAWLibraryNamesForTest(std::vector<std::string> Names) { RawLibrary().SetNamesForTest(std::move(Names)); }

}  // namespace ie
