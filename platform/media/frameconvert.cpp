#include "platform/media/frameconvert_p.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plat {

TOrientation OrientationOf(const AVStream* St) {
  TOrientation o;
  size_t size = 0;
  const auto* m = reinterpret_cast<const int32_t*>(Av().av_stream_get_side_data(St, AV_PKT_DATA_DISPLAYMATRIX, &size));
  if (!m || size < 9 * sizeof(int32_t)) return o;
  // The clockwise angle, in [0, 360).
  double theta = -std::round(Av().av_display_rotation_get(m));
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1) {
    // Clockwise; mirrored, counter-clockwise.
    o.transpose = true;
    o.flipY = !(m[3] > 0);
  } else if (std::fabs(theta - 180) < 1) {
    o.flipX = m[0] < 0;
    o.flipY = m[4] < 0;
  } else if (std::fabs(theta - 270) < 1) {
    o.transpose = true;
    o.flipX = true;
    o.flipY = m[3] < 0;
  } else if (std::fabs(theta) < 1) {
    o.flipY = m[4] < 0;
  }
  return o;
}

// The codes are read as the integers they are: a decoder stores the byte a
// stream holds, whether the enumeration names it or not, and a value it
// does not name must not be loaded as one.
int FrameColorSpace(const AVFrame* F) {
  static_assert(sizeof(F->colorspace) == sizeof(int));
  int v = 0;
  std::memcpy(&v, &F->colorspace, sizeof v);
  return v >= 0 && v < AVCOL_SPC_NB ? v : AVCOL_SPC_UNSPECIFIED;
}

int FrameColorRange(const AVFrame* F) {
  static_assert(sizeof(F->color_range) == sizeof(int));
  int v = 0;
  std::memcpy(&v, &F->color_range, sizeof v);
  return v >= 0 && v < AVCOL_RANGE_NB ? v : AVCOL_RANGE_UNSPECIFIED;
}

TFrameConverter::~TFrameConverter() {
  Av().sws_freeContext(fSws);
  Av().av_frame_free(&fScratch);
}

void TFrameConverter::Shown(int32_t Width, int32_t Height, int32_t& ShownWidth, int32_t& ShownHeight) const {
  ShownWidth = fOrientation.transpose ? Height : Width;
  ShownHeight = fOrientation.transpose ? Width : Height;
}

SwsContext* TFrameConverter::Context(const TKey& Key, int Space, int Range) {
  if (!fSws || !(fKey == Key)) {
    Av().sws_freeContext(fSws);
    fSws = Av().sws_getContext(Key.srcW, Key.srcH, static_cast<AVPixelFormat>(Key.srcFormat), Key.dstW, Key.dstH,
                               static_cast<AVPixelFormat>(Key.dstFormat), Key.flags, nullptr, nullptr, nullptr);
    fKey = Key;
    fSpace = fRange = -1;
    if (!fSws) return nullptr;
  }
  if (Space != fSpace || Range != fRange) {
    // The frame's own colour matrix and range, as ffmpeg's scale filter
    // takes them: a matrix it has no table for is BT.601's, an unknown
    // range the pixel format's.
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    Av().sws_getColorspaceDetails(fSws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation);
    const int space = Space < 1 || Space > 10 || Space == 8 ? AVCOL_SPC_BT470BG : Space;
    const int* coefficients = Av().sws_getCoefficients(space);
    if (Range != AVCOL_RANGE_UNSPECIFIED) srcRange = Range == AVCOL_RANGE_JPEG;
    const int set = Av().sws_setColorspaceDetails(fSws, coefficients, srcRange, coefficients, dstRange, brightness,
                                                  contrast, saturation);
    // Frames of luma and chroma that do not take their matrix and range
    // would come out in another's colours: no conversion then. (swscale
    // refuses the details of RGB and palette frames, which need none.)
    const AVPixFmtDescriptor* desc = Av().av_pix_fmt_desc_get(static_cast<AVPixelFormat>(Key.srcFormat));
    if (set < 0 && desc && desc->nb_components >= 3 && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
      Av().sws_freeContext(fSws);
      fSws = nullptr;
      return nullptr;
    }
    fSpace = Space;
    fRange = Range;
  }
  return fSws;
}

namespace {

// Converts Src with Sws (made for Src's size and format, to Format at Width
// x Height) into Scratch, a frame of FFmpeg's own made (and remade) here:
// swscale's vector code converts whole blocks of pixels and writes them
// past a row's end (up to 45 bytes, more than a narrow row holds), as
// FFmpeg's frames allow (aligned rows, padding behind the last one). Given
// the caller's rows it wrote past their end and damaged the heap.
bool SwsIntoScratch(SwsContext* Sws, const AVFrame* Src, AVPixelFormat Format, int Width, int Height,
                    AVFrame*& Scratch) {
  if (!Scratch) Scratch = Av().av_frame_alloc();
  if (!Scratch) return false;
  if (!Scratch->data[0] || Scratch->width != Width || Scratch->height != Height || Scratch->format != Format) {
    Av().av_frame_unref(Scratch);
    Scratch->format = Format;
    Scratch->width = Width;
    Scratch->height = Height;
    if (Av().av_frame_get_buffer(Scratch, 0) < 0) return false;
  }
  return Av().sws_scale(Sws, Src->data, Src->linesize, 0, Src->height, Scratch->data, Scratch->linesize) == Height;
}

// Writes the shown frame (OutW x OutH before turning) into Rows, each
// pixel from Pixel(u, v, out), the pixel at (u, v) of the frame before
// turning.
template <class TPixel>
void Emit(const TOrientation& O, int32_t OutW, int32_t OutH, int32_t Bpp, const TMediaFrameRows& Rows, TPixel&& Pixel) {
  const int32_t w = O.transpose ? OutH : OutW, h = O.transpose ? OutW : OutH;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = Rows.Row(y);
    for (int32_t x = 0; x < w; ++x, out += Bpp) {
      int32_t u = O.transpose ? y : x, v = O.transpose ? x : y;
      if (O.flipX) u = OutW - 1 - u;
      if (O.flipY) v = OutH - 1 - v;
      Pixel(u, v, out);
    }
  }
}

// Rows of Bpp-byte pixels at Base, Stride bytes apart, into Rows.
void EmitRows(const TOrientation& O, const uint8_t* Base, int64_t Stride, int32_t OutW, int32_t OutH, int32_t Bpp,
              const TMediaFrameRows& Rows) {
  const auto bytes = static_cast<size_t>(OutW) * static_cast<size_t>(Bpp);
  if (!O.Any()) {
    for (int32_t y = 0; y < OutH; ++y) std::memcpy(Rows.Row(y), Base + y * Stride, bytes);
    return;
  }
  Emit(O, OutW, OutH, Bpp, Rows, [&](int32_t u, int32_t v, uint8_t* out) {
    std::memcpy(out, Base + v * Stride + static_cast<int64_t>(u) * Bpp, static_cast<size_t>(Bpp));
  });
}

}  // namespace

bool TFrameConverter::Convert(const AVFrame* F, bool Alpha, int32_t OutWidth, int32_t OutHeight,
                              const TMediaFrameRows& Rows) {
  if (F->width <= 0 || F->height <= 0 || F->width > kMaxMediaSide || F->height > kMaxMediaSide || !F->data[0])
    return false;
  const auto src = static_cast<AVPixelFormat>(F->format);
  const AVPixFmtDescriptor* desc = Av().av_pix_fmt_desc_get(src);
  if (!desc) return false;
  const int32_t outW = OutWidth > 0 ? OutWidth : F->width, outH = OutHeight > 0 ? OutHeight : F->height;
  const bool alpha = Alpha && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) && !(desc->flags & AV_PIX_FMT_FLAG_PAL);
  const int32_t bpp = alpha ? 4 : 3;
  int32_t shownW = 0, shownH = 0;
  Shown(outW, outH, shownW, shownH);
  const bool ownSize = outW == F->width && outH == F->height;
  if (ownSize && src == AV_PIX_FMT_PAL8 && F->data[1]) {
    // The palette's colours (native 32-bit words, alpha, red, green, blue
    // from the top), as swscale looks them up.
    if (!Rows.Begin(shownW, shownH, 3)) return false;
    uint32_t palette[256];
    std::memcpy(palette, F->data[1], sizeof palette);
    const uint8_t* base = F->data[0];
    const int64_t stride = F->linesize[0];
    Emit(fOrientation, outW, outH, 3, Rows, [&](int32_t u, int32_t v, uint8_t* out) {
      const uint32_t c = palette[base[v * stride + u]];
      out[0] = static_cast<uint8_t>(c);
      out[1] = static_cast<uint8_t>(c >> 8);
      out[2] = static_cast<uint8_t>(c >> 16);
    });
    return true;
  }
  if (ownSize && src == AV_PIX_FMT_BGR24) {
    if (!Rows.Begin(shownW, shownH, 3)) return false;
    EmitRows(fOrientation, F->data[0], F->linesize[0], outW, outH, 3, Rows);
    return true;
  }
  const AVPixelFormat dst = alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  const TKey key{F->width, F->height, F->format, outW, outH, dst, ownSize ? SWS_BICUBIC : SWS_AREA};
  SwsContext* sws = Context(key, FrameColorSpace(F), FrameColorRange(F));
  if (!sws || !SwsIntoScratch(sws, F, dst, outW, outH, fScratch) ||
      int64_t{outW} * bpp > std::abs(int64_t{fScratch->linesize[0]}))
    return false;
  if (!Rows.Begin(shownW, shownH, bpp)) return false;
  EmitRows(fOrientation, fScratch->data[0], fScratch->linesize[0], outW, outH, bpp, Rows);
  return true;
}

}  // namespace plat
