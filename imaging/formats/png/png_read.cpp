// The PNG reader and probe.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <libdeflate.h>

#include "imaging/formats/png/png.h"
#include "imaging/formats/png/png_p.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/largeblock.h"

namespace ie {

namespace pngcodec {

std::string Latin1ToUtf8(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (unsigned char c : Text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool Utf8ToLatin1(std::string_view Text, std::string& Out) {
  Out.clear();
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c < 0x80) {
      Out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < Text.size() &&
               (static_cast<unsigned char>(Text[i + 1]) & 0xC0) == 0x80) {
      Out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(Text[i + 1]) & 0x3F));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace pngcodec

namespace {

// The reason of a failed libpng call: Damaged, or no memory when that was
// libpng's error (no damaged data).
const char* PngReason(const char* Damaged) { return pngcodec::PngErrorWasMemory() ? IEReasonNoMemory : Damaged; }

using namespace pngcodec;

// The read callback's I/O pointer: the stream, its size when it can tell, and
// where the next chunk header starts in the PNG data.
struct ReadSource {
  TStream* stream;
  int64_t size = -1;       // bytes from the start of the PNG; -1 unknown
  int64_t offset = 0;      // bytes read so far
  int64_t nextHeader = 8;  // after the signature
  bool inImageData = false;  // the last chunk header read was an image data one
  png_infop info = nullptr;  // where libpng keeps the text it has read
};

// The largest ancillary chunk taken (text, profiles): libpng allocates a
// chunk's bytes before reading them, so its length alone must not decide an
// allocation. Image data is streamed, not allocated.
constexpr int64_t kMaxAncillaryChunk = int64_t(16) << 20;
// The text of all the text chunks of a file together, as inflated: a file
// of many small compressed chunks would otherwise inflate each to the
// limit above. A text chunk past it is left out (libpng's warning).
constexpr int64_t kMaxTextTotal = int64_t(16) << 20;

// The text bytes libpng keeps so far.
int64_t TextHeld(png_structp Png, png_infop Info) {
  png_textp text = nullptr;
  int count = 0;
  int64_t bytes = 0;
  if (Info != nullptr && png_get_text(Png, Info, &text, &count) > 0 && text != nullptr)
    for (int i = 0; i < count; ++i)
      bytes += int64_t(text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length);
  return bytes;
}

// Before a chunk is read: a text chunk may take what the text budget has
// left (1 byte at least: 0 would be no limit), any other the chunk limit.
void LimitChunk(png_structp Png, png_infop Info, const png_byte* Type) {
  const bool text = std::memcmp(Type, "zTXt", 4) == 0 || std::memcmp(Type, "iTXt", 4) == 0 ||
                    std::memcmp(Type, "tEXt", 4) == 0;
  const int64_t limit = text ? std::clamp<int64_t>(kMaxTextTotal - TextHeld(Png, Info), 1, kMaxAncillaryChunk)
                             : kMaxAncillaryChunk;
  png_set_chunk_malloc_max(Png, static_cast<png_alloc_size_t>(limit));
}

void ReadData(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(Png));
  bool ok = false;
  try {
    int64_t got = 0;
    while (got < static_cast<int64_t>(Length)) {
      const int64_t n = src->stream->Read(Data + got, static_cast<int64_t>(Length) - got);
      if (n <= 0) break;
      got += n;
    }
    ok = got == static_cast<int64_t>(Length);
    // libpng reads each chunk's length and type (8 bytes) on their own.
    if (ok && src->offset == src->nextHeader && Length >= 8) {
      const int64_t chunk = int64_t(Data[0]) << 24 | Data[1] << 16 | Data[2] << 8 | Data[3];
      const bool imageData = std::memcmp(Data + 4, "IDAT", 4) == 0;
      src->nextHeader = src->offset + 12 + chunk;
      src->inImageData = imageData;
      if (!imageData) LimitChunk(Png, src->info, Data + 4);
      if ((!imageData && chunk > kMaxAncillaryChunk) || (src->size >= 0 && src->nextHeader > src->size)) ok = false;
    }
    src->offset += got;
  } catch (...) {
    ok = false;  // libpng's callback: the load's file keeps a failed read's reason
  }
  if (!ok) png_error(Png, "Read error");
}

// The read structures, destroyed on every way out.
struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// A background value at the file's bit depth, as 8 bits.
int32_t Scale8(int32_t Value, int32_t BitDepth) {
  if (BitDepth == 16) return Value >> 8;
  if (BitDepth >= 8) return Value & 0xFF;
  const int32_t max = (1 << BitDepth) - 1;
  return std::min(Value, max) * 255 / max;
}

// Every text chunk libpng has seen so far (those after the image data arrive
// with the end of the file).
void ReadText(png_structp Png, png_infop Info, TIOParamsVals& IOParams) {
  IOParams.PNG_TextKeys()->Clear();
  IOParams.PNG_TextValues()->Clear();
  png_textp text = nullptr;
  int count = 0;
  if (png_get_text(Png, Info, &text, &count) > 0 && text != nullptr) {
    for (int i = 0; i < count; ++i) {
      const std::string_view value(text[i].text ? text[i].text : "", text[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                                                         ? text[i].itxt_length
                                                                         : text[i].text_length);
      IOParams.PNG_TextKeys()->Add(Latin1ToUtf8(text[i].key ? text[i].key : ""));
      IOParams.PNG_TextValues()->Add(text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? std::string(value)
                                                                                      : Latin1ToUtf8(value));
    }
  }
}

void ReadMetadata(png_structp Png, png_infop Info, TIOParamsVals& IOParams, int32_t BitDepth, int32_t ColorType,
                  const TRGB* Palette, int32_t PaletteCount) {
  ReadText(Png, Info, IOParams);
  png_color_16p background = nullptr;
  if (png_get_bKGD(Png, Info, &background) != 0 && background != nullptr) {
    TRGB c{0, 0, 0};
    if (ColorType == PNG_COLOR_TYPE_PALETTE) {
      if (background->index < PaletteCount) c = Palette[background->index];
    } else if ((ColorType & PNG_COLOR_MASK_COLOR) == 0) {
      const auto g = static_cast<uint8_t>(Scale8(background->gray, BitDepth));
      c = TRGB{g, g, g};
    } else {
      c.r = static_cast<uint8_t>(Scale8(background->red, BitDepth));
      c.g = static_cast<uint8_t>(Scale8(background->green, BitDepth));
      c.b = static_cast<uint8_t>(Scale8(background->blue, BitDepth));
    }
    IOParams.SetPNG_Background(c);
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(Png, Info, &name, &compression, &profile, &profileLength) != 0 && profile != nullptr &&
      profileLength > 0 && profileLength < 0x7fffffff) {
    try {
      IOParams.InputICCProfile()->LoadFromBuffer(profile, static_cast<int32_t>(profileLength));
    } catch (...) {
      // A damaged profile is dropped; the pixels still load.
    }
  }
}

// A scratch buffer for the whole image data; large ones in huge pages
// (plat::ZeroedBlock): written once from start to end, it would otherwise
// take a page fault every 4 KiB (a third of the decode's time on a virtual
// machine).
struct ScratchFree {
  void operator()(uint8_t* P) const { std::free(P); }
};
using TScratch = std::unique_ptr<uint8_t[], ScratchFree>;
TScratch Scratch(size_t Size) { return TScratch(static_cast<uint8_t*>(plat::ZeroedBlock(Size))); }

// Reads Count bytes; false when the stream has fewer.
bool ReadAll(TStream* Stream, uint8_t* Out, int64_t Count) {
  while (Count > 0) {
    const int64_t n = Stream->Read(Out, Count);
    if (n <= 0) return false;
    Out += n, Count -= n;
  }
  return true;
}

uint32_t BigEndian32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// The image data of a non-interlaced file read and inflated at once, in
// place of libpng's row-by-row inflate (zlib's, a good deal slower than
// libdeflate's whole-buffer one). Called where libpng stopped, just after the
// header of the first image data chunk; takes the rest of that chunk, the
// image data chunks after it and the end chunk, checking every checksum, and
// fills Raw with RawSize bytes (each row's filter byte and its bytes).
//
// Only the common well-formed file takes this way: a stream that cannot seek
// back, other chunks after the image data (text that libpng would read at
// the end), a checksum or length that does not add up, a Deflate stream that
// is damaged, makes more or fewer bytes than the rows or has bytes after its
// end, or an unknown filter type put the stream back where it was and return
// false; libpng then reads the rows and reports what it finds, as before.
bool ReadWholeImageData(TStream* Stream, const ReadSource& Source, size_t RawSize, size_t RowBytes,
                        TScratch& Raw) {
  if (!Source.inImageData || Source.size < 0 || Source.nextHeader > Source.size) return false;
  int64_t start = -1;
  try {
    start = Stream->Position();
  } catch (...) {
    return false;
  }
  if (start < 0) return false;
  bool ok = false;
  try {
    // Room for the rest of the file, but no more than a Deflate stream of
    // the rows in stored blocks takes (larger data goes to libpng).
    const int64_t room = std::min<int64_t>(Source.size - Source.offset,
                                           static_cast<int64_t>(RawSize + RawSize / 4096 * 5 + 1024));
    TScratch data = Scratch(static_cast<size_t>(room));
    if (!data) return false;
    int64_t used = 0;
    int64_t length = Source.nextHeader - Source.offset - 4;  // what is left of the first chunk
    int64_t at = Source.offset;
    uint8_t header[8];
    for (;;) {
      // The chunk's data and checksum, which covers its type and data.
      const int64_t old = used;
      uint8_t crc[4];
      if (length > room - used || !ReadAll(Stream, data.get() + old, length) || !ReadAll(Stream, crc, 4)) break;
      used += length;
      const auto type = reinterpret_cast<const uint8_t*>("IDAT");
      if (static_cast<uint32_t>(libdeflate_crc32(libdeflate_crc32(0, type, 4), data.get() + old,
                                                 static_cast<size_t>(length))) != BigEndian32(crc))
        break;
      at += length + 4;
      if (!ReadAll(Stream, header, 8)) break;
      at += 8;
      length = BigEndian32(header);
      if (length > 0x7fffffff || at + length + 4 > Source.size) break;
      if (std::memcmp(header + 4, "IDAT", 4) == 0) continue;
      // The end chunk, and nothing else, after the image data.
      uint8_t end[4];
      ok = std::memcmp(header + 4, "IEND", 4) == 0 && length == 0 && ReadAll(Stream, end, 4) &&
           static_cast<uint32_t>(libdeflate_crc32(0, header + 4, 4)) == BigEndian32(end);
      break;
    }
    // Deflate makes at most about 1032 bytes of each byte it reads: rows
    // the data cannot fill are not made room for (libpng reports them).
    if (ok && RawSize / 1032 > static_cast<size_t>(used) + 64) ok = false;
    if (ok) {
      ok = false;
      Raw = Scratch(RawSize);
      libdeflate_decompressor* d = libdeflate_alloc_decompressor();
      size_t inUsed = 0, outUsed = 0;
      if (Raw && d &&
          libdeflate_zlib_decompress_ex(d, data.get(), static_cast<size_t>(used), Raw.get(), RawSize, &inUsed,
                                        &outUsed) == LIBDEFLATE_SUCCESS &&
          inUsed == static_cast<size_t>(used) && outUsed == RawSize) {
        ok = true;
        for (size_t r = 0; r < RawSize && ok; r += RowBytes + 1) ok = Raw[r] <= 4;
      }
      libdeflate_free_decompressor(d);
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    Raw.reset();
    try {
      Stream->SetPosition(start);
    } catch (...) {
      // libpng then finds the data cut short.
    }
  }
  return ok;
}

int32_t DpiFromPixelsPerMetre(png_uint_32 Ppm) {
  // Half to even, as the current rounding mode does.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(Ppm) / 100.0 * 2.54));
}

void Decode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool ParamsOnly) {
  ReadStructs rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (rs.png == nullptr) return IECodecFail(Progress, IEReasonNoMemory);
  rs.info = png_create_info_struct(rs.png);
  if (rs.info == nullptr) return IECodecFail(Progress, IEReasonNoMemory);
  png_structp png = rs.png;
  png_infop info = rs.info;
  ReadSource source{Stream};
  source.info = info;
  try {
    const int64_t size = Stream->Size(), position = Stream->Position();
    if (size >= 0 && position >= 0) source.size = size - position;
  } catch (...) {}
  png_set_read_fn(png, &source, ReadData);
  // The largest side libpng itself allows; the pixel memory is checked below.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, kMaxAncillaryChunk);
  png_set_chunk_cache_max(png, 1000);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  if (!Guarded(png, [&] {
        png_read_info(png, info);
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
      }))
    return IECodecFail(Progress, "The PNG header is damaged");

  // The palette, in a table of 256 entries whatever the file holds (unused
  // entries black), so no index reads outside it.
  TRGB palette[256] = {};
  int32_t paletteCount = 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp plte = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &plte, &n) != 0 && plte != nullptr) {
      paletteCount = std::clamp(n, 0, 256);
      for (int32_t i = 0; i < paletteCount; ++i) palette[i] = TRGB{plte[i].blue, plte[i].green, plte[i].red};
    }
  }
  ReadMetadata(png, info, IOParams, bitDepth, colorType, palette, paletteCount);

  const bool native = IOParams.IsNativePixelFormat() && (bitDepth == 8 || bitDepth == 16) &&
                      (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE);
  const bool hasTRNS = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  int passes = 1;
  if (!Guarded(png, [&] {
        if (native) {
          if (bitDepth == 16) png_set_swap(png);
        } else {
          if ((colorType == PNG_COLOR_TYPE_PALETTE && bitDepth >= 2) ||
              (colorType == PNG_COLOR_TYPE_GRAY && bitDepth >= 2 && bitDepth <= 7))
            png_set_expand(png);
          if (bitDepth == 16) png_set_strip_16(png);
          if (bitDepth >= 2 && bitDepth <= 7) png_set_packing(png);
          if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && bitDepth > 1)
            png_set_gray_to_rgb(png);
          if (bitDepth > 1) {
            png_set_bgr(png);
            if (hasTRNS) png_set_tRNS_to_alpha(png);
          }
        }
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
      }))
    return IECodecFail(Progress, PngReason(IEReasonDamaged));

  IOParams.SetImageCount(1);
  IOParams.SetWidth(static_cast<int32_t>(width));
  IOParams.SetOriginalWidth(static_cast<int32_t>(width));
  IOParams.SetHeight(static_cast<int32_t>(height));
  IOParams.SetOriginalHeight(static_cast<int32_t>(height));
  IOParams.SetBitsPerSample(bitDepth);
  int32_t samples = 1;
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: samples = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: samples = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: samples = 4; break;
    default: samples = 1;
  }
  IOParams.SetSamplesPerPixel(samples);
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  int32_t dpiX = 0, dpiY = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    dpiX = DpiFromPixelsPerMetre(resX);
    dpiY = DpiFromPixelsPerMetre(resY);
  }
  IECodecSetReadDpi(IOParams, dpiX, dpiY);
  IOParams.FreeColorMap();
  if (colorType == PNG_COLOR_TYPE_PALETTE && paletteCount > 0) IOParams.SetColorMap(palette, paletteCount);
  IOParams.SetPNG_Interlaced(interlace != PNG_INTERLACE_NONE);
  if (ParamsOnly) return;

  // The bitmap by colour type and depth, and the row layout libpng delivers.
  TIEPixelFormat format = ie24RGB;
  if (bitDepth != 1 || colorType == PNG_COLOR_TYPE_PALETTE) {
    if (native && colorType == PNG_COLOR_TYPE_PALETTE)
      format = ie8p;
    else if (native && bitDepth == 8)
      format = ie8g;
    else if (native)
      format = ie16g;
  } else {
    format = ie1g;
  }
  const int channels = png_get_channels(png, info);
  const bool fourChannels = channels == 4;
  const bool onePalette = colorType == PNG_COLOR_TYPE_PALETTE && bitDepth == 1;
  const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
  const int64_t packedBytes = (static_cast<int64_t>(width) + 7) / 8;
  // What libpng delivers must be what the row copy below expects.
  int64_t expected = 0;
  if (fourChannels)
    expected = int64_t(width) * 4;
  else if (onePalette || format == ie1g)
    expected = packedBytes;
  else
    expected = int64_t(width) * (IEBitsPerPixel[format] / 8);
  if (rowBytes != expected || (!fourChannels && !onePalette && format == ie24RGB && channels != 3))
    return IECodecFail(Progress, IEReasonUnsupported);
  // Every size is checked before anything is allocated, so a refused image
  // leaves the bitmap as it was: the pass buffer, and what the file's data
  // can make (a filter byte and the rows, deflated).
  const int64_t bufferRows = passes > 1 && (fourChannels || onePalette) ? int64_t(height) : 1;
  if ((fourChannels || onePalette) && !IECodecSizeOK(rowBytes, bufferRows, 8)) return IECodecFail(Progress, IEReasonTooLarge);
  const int64_t storedRow = (int64_t(width) * bitDepth * samples + 7) / 8 + 1;
  if (source.size >= 0 && !IECodecDataCanHold(storedRow * int64_t(height), source.size, 1100))
    return IECodecFail(Progress, IEReasonTooLarge);
  if (!IECodecAllocate(Bitmap, width, height, format)) return IECodecFail(Progress, IEReasonTooLarge);
  if (format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) Bitmap->SetPalette(i, palette[i]);
    Bitmap->SetPaletteUsed(1 << std::min(bitDepth, 8));
  }

  // Interlaced four-channel and 1-bit palette images combine their passes in
  // a whole-image buffer; the others combine in the bitmap's own rows.
  std::vector<uint8_t> buffer;
  if (fourChannels || onePalette) {
    buffer.assign(static_cast<size_t>(rowBytes * bufferRows), 0);
  }
  TIEBitmap* alpha = nullptr;
  if (fourChannels) {
    alpha = Bitmap->AlphaChannel();
    alpha->SetFull(false);
  }
  // One-bit images keep their transparency chunk (libpng's expansion to
  // alpha starts at two bits): a palette's alpha per index, or the grey
  // value (0 or 1) that is transparent.
  uint8_t oneBitAlpha[2] = {255, 255};
  const bool oneBitTRNS = bitDepth == 1 && hasTRNS;
  if (oneBitTRNS) {
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    png_get_tRNS(png, info, &trans, &transCount, &transColour);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < std::clamp(transCount, 0, 2) && trans != nullptr; ++i) oneBitAlpha[i] = trans[i];
    } else if (transColour != nullptr && transColour->gray <= 1) {
      oneBitAlpha[transColour->gray] = 0;
    }
    alpha = Bitmap->AlphaChannel();
    alpha->Fill(255);
    alpha->SetFull(false);
  }

  // Eight-bit colour without transparency, not interlaced: the whole image
  // data at once where the file allows (ReadWholeImageData), the same bytes
  // as libpng's rows.
  if (passes == 1 && bitDepth == 8 && !hasTRNS && format == ie24RGB &&
      (colorType == PNG_COLOR_TYPE_RGB_ALPHA || colorType == PNG_COLOR_TYPE_RGB)) {
    const size_t bpp = fourChannels ? 4 : 3;
    const size_t bytes = size_t(width) * bpp;
    TScratch raw;
    if (ReadWholeImageData(Stream, source, (bytes + 1) * height, bytes, raw)) {
      TIECodecProgress progress(Progress, height);
      progress.NewPass();
      const uint8_t* prev = nullptr;
      for (png_uint_32 r = 0; r < height; ++r) {
        uint8_t* row = raw.get() + r * (bytes + 1);
        UnfilterRow(row[0], row + 1, prev, bytes, bpp);
        auto* dest = static_cast<uint8_t*>(Bitmap->GetScanLine(static_cast<int32_t>(r)));
        if (fourChannels)
          SplitAlpha(row + 1, dest, static_cast<uint8_t*>(alpha->GetScanLine(static_cast<int32_t>(r))), width, true);
        else
          RGBToBGR(row + 1, dest, width);
        prev = row + 1;
        if (!progress.Advance()) break;
      }
      return;
    }
  }

  TIECodecProgress progress(Progress, int64_t(height) * passes);
  bool stopped = false;
  for (int pass = 0; pass < passes && !stopped; ++pass) {
    progress.NewPass();
    for (png_uint_32 r = 0; r < height; ++r) {
      auto* dest = static_cast<uint8_t*>(Bitmap->GetScanLine(static_cast<int32_t>(r)));
      uint8_t* row = buffer.empty() ? dest : buffer.data() + (bufferRows > 1 ? int64_t(r) * rowBytes : 0);
      if (!Guarded(png, [&] { png_read_row(png, row, nullptr); })) return IECodecFail(Progress, PngReason("The PNG data are damaged or cut short"));
      if (fourChannels) {
        SplitAlpha(row, dest, static_cast<uint8_t*>(alpha->GetScanLine(static_cast<int32_t>(r))), width, false);
      } else if (onePalette) {
        auto* px = reinterpret_cast<TRGB*>(dest);
        for (png_uint_32 x = 0; x < width; ++x) px[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      if (oneBitTRNS) {
        // Every pass gives the row as combined so far; the last one counts.
        auto* a = static_cast<uint8_t*>(alpha->GetScanLine(static_cast<int32_t>(r)));
        for (png_uint_32 x = 0; x < width; ++x) a[x] = oneBitAlpha[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      if (!progress.Advance()) {
        stopped = true;
        break;
      }
    }
  }
  if (oneBitTRNS) alpha->SyncFull();  // the rows were written directly
  if (!stopped) {
    if (Guarded(png, [&] { png_read_end(png, info); }))
      ReadText(png, info, IOParams);
    else
      IECodecFail(Progress, PngReason(IEReasonDamaged));
  }

  if (native && colorType == PNG_COLOR_TYPE_PALETTE && hasTRNS) {
    png_bytep trans = nullptr;
    int transCount = 0;
    png_get_tRNS(png, info, &trans, &transCount, nullptr);
    uint8_t table[256];
    std::memset(table, 255, sizeof table);
    for (int i = 0; i < std::clamp(transCount, 0, 256) && trans != nullptr; ++i) table[i] = trans[i];
    TIEBitmap* a = Bitmap->AlphaChannel();
    a->SetFull(false);
    // The indices are copied first: a file-backed image keeps one row
    // address valid at a time.
    std::vector<uint8_t> line(width);
    for (png_uint_32 r = 0; r < height; ++r) {
      const auto* idx = static_cast<const uint8_t*>(Bitmap->GetScanLine(static_cast<int32_t>(r)));
      std::memcpy(line.data(), idx, width);
      auto* ar = static_cast<uint8_t*>(a->GetScanLine(static_cast<int32_t>(r)));
      for (png_uint_32 x = 0; x < width; ++x) ar[x] = table[line[x]];
    }
  }
}

}  // namespace

void IEDecodePNG(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool ParamsOnly) {
  IECodecContain(Progress, [&] { Decode(Stream, Bitmap, IOParams, Progress, ParamsOnly); });
}

bool IEDetectPNG(TStream* Stream) {
  uint8_t sig[8];
  return IECodecPeek(Stream, sig, sizeof sig) && png_sig_cmp(sig, 0, 4) == 0;
}

}  // namespace ie
