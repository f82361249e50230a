// Encapsulated (compressed) DICOM pixel data: finding a frame's fragments
// and decoding them by transfer syntax: RLE and lossless JPEG here, baseline
// and extended JPEG through the JPEG codec, JPEG-LS through CharLS, JPEG 2000
// through OpenJPEG.
#include <charls/charls.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/formats/dicom/dicom_p.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace ie {

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct TFragment {
  int64_t ItemPos;  // the item tag's position
  int64_t Pos;      // the first data byte
  int64_t Len;
};

// The fragments of the encapsulated value after the offset table, and the
// table's offsets. Truncated is set when the last fragment runs past the end.
bool ReadFragments(TDICOMContext& C, std::vector<uint32_t>& Offsets, std::vector<TFragment>& Frags, bool& Truncated) {
  const bool le = C.LittleEndian;
  auto tag16 = [le](const uint8_t* p) { return le ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); };
  auto len32 = [le](const uint8_t* p) {
    return le ? Le32(p) : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
  };
  uint8_t h[8];
  int64_t pos = C.PixelPos;
  C.Stream->SetPosition(pos);
  if (IECodecReadZeroFilled(C.Stream, h, 8) < 8) return false;
  const uint32_t table = len32(h + 4);
  pos += 8;
  if (table == 0xFFFFFFFF || pos + table > C.End) return false;
  Offsets.resize(table / 4);
  for (uint32_t& o : Offsets) {
    uint8_t b[4];
    IECodecReadZeroFilled(C.Stream, b, 4);
    o = len32(b);
  }
  pos += table;
  const int64_t end = C.PixelLen >= 0 ? std::min(C.End, C.PixelPos + C.PixelLen) : C.End;
  while (pos + 8 <= end) {
    C.Stream->SetPosition(pos);
    IECodecReadZeroFilled(C.Stream, h, 8);
    if (tag16(h) != 0xFFFE || tag16(h + 2) != 0xE000) break;  // the sequence delimiter, or damage
    const uint32_t len = len32(h + 4);
    TFragment f{pos, pos + 8, len};
    if (len == 0xFFFFFFFF || f.Pos + f.Len > end) {
      f.Len = std::max<int64_t>(0, end - f.Pos);
      Truncated = true;
      Frags.push_back(f);
      break;
    }
    Frags.push_back(f);
    pos = f.Pos + f.Len;
  }
  if (Frags.empty()) Truncated = true;
  return true;
}

bool StartsCodestream(TDICOMContext& C, const TFragment& F) {
  uint8_t b[8] = {0};
  C.Stream->SetPosition(F.Pos);
  IECodecReadZeroFilled(C.Stream, b, std::min<int64_t>(8, F.Len));
  return (b[0] == 0xFF && b[1] == 0xD8) || (b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) ||
         (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0x0C && b[4] == 'j' && b[5] == 'P');
}

// The fragments of frame Index: by the offset table when it has an entry for
// every frame; else all of them for one frame, one a frame when the counts
// agree, or split where a codestream starts.
std::vector<TFragment> FrameFragments(TDICOMContext& C, int32_t Index, const std::vector<uint32_t>& Offsets,
                                      const std::vector<TFragment>& Frags, bool RLE) {
  std::vector<TFragment> out;
  if (Frags.empty()) return out;
  const int64_t first = Frags.front().ItemPos;
  const auto n = static_cast<size_t>(C.FrameCount);
  bool tableOK = Offsets.size() >= n && C.FrameCount > 1;
  for (size_t i = 1; tableOK && i < n; ++i) tableOK = Offsets[i] > Offsets[i - 1];
  if (tableOK) {
    const int64_t lo = first + Offsets[static_cast<size_t>(Index)];
    const int64_t hi = static_cast<size_t>(Index) + 1 < n ? first + Offsets[static_cast<size_t>(Index) + 1] : INT64_MAX;
    for (const TFragment& f : Frags)
      if (f.ItemPos >= lo && f.ItemPos < hi) out.push_back(f);
    return out;
  }
  if (C.FrameCount == 1) return Frags;
  if (Frags.size() == n || RLE) {
    if (static_cast<size_t>(Index) < Frags.size()) out.push_back(Frags[static_cast<size_t>(Index)]);
    return out;
  }
  int32_t frame = -1;
  for (const TFragment& f : Frags) {
    if (StartsCodestream(C, f)) ++frame;
    if (frame == Index) out.push_back(f);
    if (frame > Index) break;
  }
  return out;
}

// Rows of 8-bit or 16-bit samples, components interleaved, into the bitmap
// in the layout the DICOM attributes give; then the grey steps.
void StoreSamples(TDICOMContext& C, const uint16_t* S, int32_t Components, bool Wide) {
  TIEBitmap* B = C.Bitmap;
  const int32_t W = C.Width, H = C.Height;
  const bool pal = C.Palette() && Components == 1;
  if (pal && !IEDICOMBuildPalette(C)) return IECodecFail(*C.Progress, "The palette tables are damaged");
  TIEPixelFormat fmt = Components == 3 ? ie24RGB : (pal ? (Wide ? ie48RGB : ie24RGB) : (Wide ? ie16g : ie8g));
  if (!IECodecAllocate(B, W, H, fmt)) return IECodecFail(*C.Progress, IEReasonTooLarge);
  TIECodecProgress prog(*C.Progress, H, iecpOnChange);
  for (int32_t y = 0; y < H; ++y) {
    if (y > 0 && !prog.Advance()) return;
    const uint16_t* s = S + int64_t{y} * W * Components;
    void* row = B->ScanLine(y);
    for (int32_t x = 0; x < W; ++x) {
      if (Components == 3) {
        uint8_t* d = static_cast<uint8_t*>(row) + 3 * x;
        d[2] = static_cast<uint8_t>(s[3 * x]);
        d[1] = static_cast<uint8_t>(s[3 * x + 1]);
        d[0] = static_cast<uint8_t>(s[3 * x + 2]);
      } else if (pal) {
        uint16_t r, g, b;
        IEDICOMPaletteEntry(C, s[x], r, g, b);
        if (Wide) {
          uint16_t* d = static_cast<uint16_t*>(row) + 3 * x;
          d[0] = r, d[1] = g, d[2] = b;
        } else {
          uint8_t* d = static_cast<uint8_t*>(row) + 3 * x;
          d[0] = static_cast<uint8_t>(b / 257), d[1] = static_cast<uint8_t>(g / 257), d[2] = static_cast<uint8_t>(r / 257);
        }
      } else if (Wide) {
        static_cast<uint16_t*>(row)[x] = IEDICOMStoredSample(C, s[x]);
      } else {
        static_cast<uint8_t*>(row)[x] = static_cast<uint8_t>(s[x]);
      }
    }
  }
  if (Components == 1 && !pal) IEDICOMWindowAndInvert(C, B);
}

void YbrToRgb(std::vector<uint16_t>& S) {
  for (size_t i = 0; i + 2 < S.size(); i += 3) {
    uint8_t r, g, b;
    IEDICOMYbrFullToRgb(S[i], S[i + 1], S[i + 2], r, g, b);
    S[i] = r, S[i + 1] = g, S[i + 2] = b;
  }
}

void DecodeRLE(TDICOMContext& C, const std::vector<uint8_t>& F) {
  const int64_t plane = int64_t{C.Width} * C.Height;
  const int spp = C.SamplesPerPixel;
  int bytes;
  if (spp == 1 && C.BitsAllocated <= 8) bytes = 1;
  else if (spp == 1 && C.BitsAllocated <= 16) bytes = 2;
  else if (spp == 3 && C.BitsAllocated == 8) bytes = 1;
  else return IECodecFail(*C.Progress, IEReasonUnsupported);
  const int need = spp * bytes;
  if (F.size() < 64) return IECodecFail(*C.Progress, IEReasonDamaged);
  const uint32_t count = Le32(F.data());
  if (count < static_cast<uint32_t>(need) || count > 15) return IECodecFail(*C.Progress, IEReasonDamaged);
  std::vector<int64_t> off(count + 1);
  for (uint32_t i = 0; i < count; ++i) off[i] = Le32(F.data() + 4 + 4 * i);
  off[count] = static_cast<int64_t>(F.size());
  for (uint32_t i = 0; i < count; ++i)
    if (off[i] < 64 || off[i] > off[i + 1]) return IECodecFail(*C.Progress, IEReasonDamaged);
  if (!IECodecDataCanHold(plane * need, static_cast<int64_t>(F.size()), 64)) return IECodecFail(*C.Progress, IEReasonTooLarge);
  std::vector<uint8_t> seg(static_cast<size_t>(plane));
  std::vector<uint16_t> S(static_cast<size_t>(plane * spp), 0);
  bool cut = false;
  for (int k = 0; k < need; ++k) {
    const int64_t got = IEDecodeDICOMRLE(F.data() + off[k], off[k + 1] - off[k], seg.data(), plane);
    if (got < plane) {
      cut = true;
      std::fill(seg.begin() + got, seg.end(), 0);
    }
    const int comp = k / bytes;
    const bool high = bytes == 2 && k % 2 == 0;
    for (int64_t i = 0; i < plane; ++i) {
      uint16_t& v = S[static_cast<size_t>(i * spp + comp)];
      v = static_cast<uint16_t>(high ? seg[static_cast<size_t>(i)] << 8 : v | seg[static_cast<size_t>(i)]);
    }
  }
  if (spp == 3 && C.PhotometricInterpretation == "YBR_FULL") YbrToRgb(S);
  StoreSamples(C, S.data(), spp, bytes == 2);
  if (cut) IECodecFail(*C.Progress, IEReasonCut);
}

void DecodeLossless(TDICOMContext& C, const std::vector<uint8_t>& F) {
  TIELosslessJpegImage img;
  const int64_t max = int64_t{C.Width} * C.Height * std::max(1, C.SamplesPerPixel);
  const bool ok = IEDecodeLosslessJpeg(F.data(), static_cast<int64_t>(F.size()), img, max);
  if (!img.Lossless && ok) return IECodecFail(*C.Progress, "The frame is no lossless JPEG");  // not a lossless frame
  const bool wide = C.BitsAllocated > 8;
  if (img.Width != C.Width || img.Height != C.Height || img.Components != C.SamplesPerPixel ||
      (img.Precision > 8 && !wide) || (C.SamplesPerPixel == 3 && wide) || img.Samples.empty())
    return IECodecFail(*C.Progress, "The lossless JPEG frame does not match the data set");
  StoreSamples(C, img.Samples.data(), img.Components, wide);
  if (!ok) IECodecFail(*C.Progress, "The lossless JPEG data are damaged");
}

void DecodeJpegLS(TDICOMContext& C, const std::vector<uint8_t>& F) {
  charls_jpegls_decoder* d = charls_jpegls_decoder_create();
  if (d == nullptr) return IECodecFail(*C.Progress, IEReasonNoMemory);
  std::vector<uint8_t> out;
  charls_frame_info fi{};
  charls_interleave_mode mode{};
  // CharLS's bit reader can spin for seconds when damaged scan data runs
  // into the end of its buffer without a marker (a 16 x 8 frame took 5 s);
  // an end-of-image marker after the fragment stops it there. A sound
  // stream ends with its own marker, and what follows it is not read.
  std::vector<uint8_t> src;
  src.reserve(F.size() + 2);
  src.assign(F.begin(), F.end());
  src.push_back(0xFF);
  src.push_back(0xD9);
  bool ok = charls_jpegls_decoder_set_source_buffer(d, src.data(), src.size()) == charls::jpegls_errc::success &&
            charls_jpegls_decoder_read_header(d) == charls::jpegls_errc::success &&
            charls_jpegls_decoder_get_frame_info(d, &fi) == charls::jpegls_errc::success &&
            charls_jpegls_decoder_get_interleave_mode(d, &mode) == charls::jpegls_errc::success;
  ok = ok && fi.width == static_cast<uint32_t>(C.Width) && fi.height == static_cast<uint32_t>(C.Height) &&
       fi.component_count == C.SamplesPerPixel && fi.bits_per_sample >= 2 && fi.bits_per_sample <= 16;
  const bool wide = fi.bits_per_sample > 8;
  ok = ok && (!wide || C.BitsAllocated > 8) && !(wide && C.SamplesPerPixel == 3);
  size_t size = 0;
  ok = ok && charls_jpegls_decoder_get_destination_size(d, 0, &size) == charls::jpegls_errc::success;
  if (ok) {
    out.resize(size);
    ok = charls_jpegls_decoder_decode_to_buffer(d, out.data(), size, 0) == charls::jpegls_errc::success;
  }
  charls_jpegls_decoder_destroy(d);
  if (!ok) return IECodecFail(*C.Progress, "The JPEG-LS data are damaged or do not match the data set");
  const int64_t plane = int64_t{C.Width} * C.Height;
  const int spp = C.SamplesPerPixel;
  std::vector<uint16_t> S(static_cast<size_t>(plane * spp));
  for (int64_t i = 0; i < plane; ++i)
    for (int c = 0; c < spp; ++c) {
      // Interleave mode "none" gives one plane per component.
      const int64_t k = mode == charls::interleave_mode::none ? c * plane + i : i * spp + c;
      S[static_cast<size_t>(i * spp + c)] =
          wide ? uint16_t(out[static_cast<size_t>(2 * k)] | out[static_cast<size_t>(2 * k + 1)] << 8)
               : out[static_cast<size_t>(k)];
    }
  StoreSamples(C, S.data(), spp, C.BitsAllocated > 8);
}

// OpenJPEG reads from a memory buffer.
struct TOpjSource {
  const uint8_t* Data;
  OPJ_SIZE_T Size, Pos;
};
OPJ_SIZE_T OpjRead(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* s = static_cast<TOpjSource*>(User);
  if (s->Pos >= s->Size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T n = std::min(Count, s->Size - s->Pos);
  std::memcpy(Buffer, s->Data + s->Pos, n);
  s->Pos += n;
  return n;
}
OPJ_OFF_T OpjSkip(OPJ_OFF_T Count, void* User) {
  auto* s = static_cast<TOpjSource*>(User);
  const auto to = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(s->Pos) + Count, 0, static_cast<OPJ_OFF_T>(s->Size));
  const OPJ_OFF_T moved = to - static_cast<OPJ_OFF_T>(s->Pos);
  s->Pos = static_cast<OPJ_SIZE_T>(to);
  return moved;
}
OPJ_BOOL OpjSeek(OPJ_OFF_T To, void* User) {
  auto* s = static_cast<TOpjSource*>(User);
  if (To < 0 || static_cast<OPJ_SIZE_T>(To) > s->Size) return OPJ_FALSE;
  s->Pos = static_cast<OPJ_SIZE_T>(To);
  return OPJ_TRUE;
}
void OpjQuiet(const char*, void*) {}

void DecodeJ2K(TDICOMContext& C, const std::vector<uint8_t>& F) {
  if (F.size() < 12) return IECodecFail(*C.Progress, IEReasonDamaged);
  // The size marker must describe this frame, and its tile grid be one the
  // data can hold, before OpenJPEG reads the header.
  TJ2KSize size;
  if (!IEReadJ2KSize(F.data(), static_cast<int64_t>(F.size()), size) || size.Width != C.Width ||
      size.Height != C.Height || size.Components < C.SamplesPerPixel)
    return IECodecFail(*C.Progress, "The JPEG 2000 data are damaged or do not match the data set");
  if (const char* refusal = IEJ2KSizeRefusal(size, true)) return IECodecFail(*C.Progress, refusal);
  const bool jp2 = F[0] == 0 && F[1] == 0 && F[2] == 0 && F[3] == 0x0C;
  opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_set_error_handler(codec, OpjQuiet, nullptr);
  opj_set_warning_handler(codec, OpjQuiet, nullptr);
  opj_set_info_handler(codec, OpjQuiet, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  TOpjSource src{F.data(), F.size(), 0};
  opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  opj_stream_set_user_data(stream, &src, nullptr);
  opj_stream_set_user_data_length(stream, F.size());
  opj_stream_set_read_function(stream, OpjRead);
  opj_stream_set_skip_function(stream, OpjSkip);
  opj_stream_set_seek_function(stream, OpjSeek);
  opj_image_t* image = nullptr;
  bool ok = opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &image);
  const int spp = C.SamplesPerPixel;
  ok = ok && image != nullptr && static_cast<int>(image->numcomps) >= spp &&
       image->x1 - image->x0 == static_cast<OPJ_UINT32>(C.Width) &&
       image->y1 - image->y0 == static_cast<OPJ_UINT32>(C.Height);
  // OpenJPEG holds every component as 32-bit samples: as in the JPEG 2000
  // codec, the data must be able to make them before they are decoded.
  int64_t sampleBytes = 0;
  for (uint32_t c = 0; ok && c < image->numcomps; ++c) {
    const opj_image_comp_t& k = image->comps[c];
    ok = k.dx > 0 && k.dy > 0;
    if (ok) sampleBytes += ((int64_t{C.Width} + k.dx - 1) / k.dx) * ((int64_t{C.Height} + k.dy - 1) / k.dy) * 4;
    ok = ok && sampleBytes <= IECodecMaxImageBytes.load();
  }
  ok = ok && IECodecDataCanHold(sampleBytes, static_cast<int64_t>(F.size()), IEJ2KMaxRatio);
  ok = ok && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
  for (int c = 0; ok && c < spp; ++c) {
    const opj_image_comp_t& k = image->comps[c];
    ok = k.data != nullptr && k.w == static_cast<OPJ_UINT32>(C.Width) && k.h == static_cast<OPJ_UINT32>(C.Height) &&
         k.prec >= 1 && k.prec <= 16;
  }
  if (ok) {
    const int64_t plane = int64_t{C.Width} * C.Height;
    const bool wide = spp == 1 && C.BitsAllocated > 8;
    std::vector<uint16_t> S(static_cast<size_t>(plane * spp));
    for (int c = 0; c < spp; ++c) {
      const opj_image_comp_t& k = image->comps[c];
      // Colour goes to 8 bits; grey keeps its precision for the window.
      const int down = (!wide && k.prec > 8) ? static_cast<int>(k.prec) - 8 : 0;
      for (int64_t i = 0; i < plane; ++i) {
        int32_t v = k.data[i];
        if (down > 0) v = std::clamp(v >> down, 0, 255);
        S[static_cast<size_t>(i * spp + c)] = static_cast<uint16_t>(v);
      }
    }
    StoreSamples(C, S.data(), spp, wide);
  }
  if (image) opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (!ok) IECodecFail(*C.Progress, "The JPEG 2000 data are damaged or do not match the data set");
}

void DecodeJpeg(TDICOMContext& C, const std::vector<uint8_t>& F) {
  TDICOMJpegFrame h;
  if (IEDICOMJpegFrameHeader(F.data(), static_cast<int64_t>(F.size()), h) && h.Precision == 12)
    return IEDICOMDecodeJpeg12(C, F);
  TMemoryStream m;
  m.Write(F.data(), static_cast<int64_t>(F.size()));
  m.SetPosition(0);
  TIOParamsVals params;
  const int32_t rows =
      IEDecodeJpeg(&m, nullptr, C.Bitmap, params, *C.Progress, false, false, false, false, true, true, -1, true);
  if (IECodecAborting(*C.Progress)) return;
  if (rows < C.Height || C.Bitmap->Width() != C.Width || C.Bitmap->Height() != C.Height)
    return IECodecFail(*C.Progress, "The JPEG frame does not match the data set");
  if (C.SamplesPerPixel == 1 && C.Bitmap->PixelFormat() == ie8g) IEDICOMWindowAndInvert(C, C.Bitmap);
}

}  // namespace

void IEDICOMStoreSamples(TDICOMContext& C, const uint16_t* S, int32_t Components, bool Wide) {
  StoreSamples(C, S, Components, Wide);
}

void IEDICOMDecodeEncapsulated(TDICOMContext& C, int32_t Index) {
  const std::string& ts = C.TransferSyntax;
  void (*decode)(TDICOMContext&, const std::vector<uint8_t>&) = nullptr;
  if (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51") decode = DecodeJpeg;
  else if (ts == "1.2.840.10008.1.2.4.57" || ts == "1.2.840.10008.1.2.4.70") decode = DecodeLossless;
  else if (ts == "1.2.840.10008.1.2.4.80" || ts == "1.2.840.10008.1.2.4.81") decode = DecodeJpegLS;
  else if (ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91") decode = DecodeJ2K;
  else if (ts == "1.2.840.10008.1.2.5") decode = DecodeRLE;
  // Other encapsulated syntaxes (MPEG, high-throughput JPEG 2000, ...) are not decoded.
  if (decode == nullptr) return IECodecFail(*C.Progress, "The transfer syntax of the compressed data is not supported");
  std::vector<uint32_t> offsets;
  std::vector<TFragment> frags;
  bool truncated = false;
  if (!ReadFragments(C, offsets, frags, truncated)) return IECodecFail(*C.Progress, "The encapsulated pixel data are damaged");
  const std::vector<TFragment> mine = FrameFragments(C, Index, offsets, frags, decode == DecodeRLE);
  if (mine.empty()) return IECodecFail(*C.Progress, IEReasonNoFrame);
  int64_t total = 0;
  for (const TFragment& f : mine) total += f.Len;
  if (total == 0) return IECodecFail(*C.Progress, IEReasonNoPixels);
  // The decoders hold the frame as 16-bit samples before the bitmap is made:
  // the size limit and the data must both allow them before anything is
  // sized from a header. The ratios are the most a byte of each coding
  // expands to in those samples: lossless JPEG codes a sample in one bit at
  // best; JPEG-LS runs and JPEG 2000 code flat areas to almost nothing (the
  // JPEG 2000 codec's ratio); RLE is checked by its decoder, JPEG by the
  // JPEG codec.
  int64_t ratio = 0;
  if (decode == DecodeLossless) ratio = 16;
  else if (decode == DecodeJpegLS || decode == DecodeJ2K) ratio = IEJ2KMaxRatio;
  if (ratio > 0) {
    const int64_t spp = std::max(1, C.SamplesPerPixel);
    if (!IECodecSizeOK(C.Width, C.Height, 16 * spp) ||
        !IECodecDataCanHold(int64_t{C.Width} * C.Height * spp * 2, total, ratio))
      return IECodecFail(*C.Progress, IEReasonTooLarge);
  }
  std::vector<uint8_t> data(static_cast<size_t>(total));
  int64_t at = 0;
  bool shortRead = false;  // the file ended inside a fragment while it was read
  for (const TFragment& f : mine) {
    C.Stream->SetPosition(f.Pos);
    const int64_t got = IECodecReadZeroFilled(C.Stream, data.data() + at, f.Len);
    if (got < f.Len) {
      // Only what arrived is decoded: no zeros stand for the rest.
      data.resize(static_cast<size_t>(at + got));
      shortRead = true;
      break;
    }
    at += f.Len;
  }
  const bool cut = shortRead || (truncated && mine.back().Pos == frags.back().Pos);
  decode(C, data);
  if (cut) IECodecFail(*C.Progress, IEReasonCut);
}

}  // namespace ie
