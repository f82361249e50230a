// TBitmap, the platform bitmap: a block of pixels in the device-independent
// layout (rows bottom-up, each padded to a multiple of 32 bits) in one of the
// pixel formats 1, 4, 8, 15, 16, 24 or 32 bits, with a colour table for the
// palette formats, and a canvas that draws on it.
//
// Layout of a pixel by format (as the DIB layout has it):
//   pf1bit, pf4bit   indexes packed from the most significant bit
//   pf8bit           one index per byte
//   pf15bit          16-bit little-endian 0RRRRRGGGGGBBBBB
//   pf16bit          16-bit little-endian RRRRRGGGGGGBBBBB
//   pf24bit          B, G, R
//   pf32bit          B, G, R, X (drawing writes 0 to the fourth byte; a
//                    straight copy between 32-bit bitmaps keeps it)
// pfDevice is a device-dependent bitmap (HandleType bmDDB) of 32-bit pixels.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/pixelchanges.h"
#include "platform/core/types.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphic.h"

namespace plat {

class TCanvas;

enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

// The 40-byte header of a device-independent bitmap.
#pragma pack(push, 1)
struct TBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: bottom-up rows; negative: top-down
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapInfoHeader) == 40);
using BITMAPINFOHEADER = TBitmapInfoHeader;

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_RLE8 = 1;
inline constexpr uint32_t BI_RLE4 = 2;
inline constexpr uint32_t BI_BITFIELDS = 3;

// Where the parts of a device-independent bitmap lie, read field by field from
// its header: the 12-byte core header (OS/2 1.x: 16-bit sizes, no
// compression, a table of 3-byte entries) or the 40-byte header and its longer
// forms.
struct TDIBLayout {
  uint32_t HeaderSize = 0;
  int32_t Width = 0;
  int32_t Height = 0;  // rows (the header's height without its sign)
  bool TopDown = false;
  uint16_t BitCount = 0;
  uint32_t Compression = BI_RGB;
  uint32_t Masks[3] = {0, 0, 0};  // red, green, blue of 16- and 32-bit pixels
  int64_t TableOffset = 0;        // after the header and the masks
  uint32_t TableEntries = 0;      // stored table entries (a true-colour DIB may hold a table too)
  int32_t EntryBytes = 4;         // 3 after a core header
  int64_t InfoSize = 0;           // header, masks and table: where a packed DIB's rows begin
};
// Reads and checks the header at the start of Info (Size bytes): 1/4/8/16/
// 24/32 bits, BI_RGB, BI_BITFIELDS (16 and 32 bits), BI_RLE8 (8 bits) and
// BI_RLE4 (4 bits, both bottom-up only); the masks and the table must lie
// within Size. Raises EInvalidGraphic "Bitmap image is not valid" otherwise.
TDIBLayout ReadDIBLayout(const void* Info, int64_t Size);

// Receives one row of a run-length picture: Row is its place in storage
// order (0 is the first stored row, the bottom one of a bottom-up DIB) and
// Indexes its Width colour-table indexes, one byte per pixel (0..15 for
// BI_RLE4), valid during the call. Returning false ends decoding.
using TRunLengthRowSink = std::function<bool(int32_t Row, const uint8_t* Indexes)>;

// The one decoder of BI_RLE8 (Four false) and BI_RLE4 data: expands Size
// bytes of Data for a picture of Width x Height pixels and hands its rows to
// Sink one by one, in storage order.
// Codes: a pair (count, value) is a run of count pixels of index value (BI_RLE4:
// the value's high and low nibbles alternating, high first); an escape (0, e)
// ends the line (e = 0), ends the picture (1), moves the position dx pixels
// right and dy rows on by the next two bytes (2), or is followed by e uncoded
// pixels padded to 16 bits (3..255).
// Bounds: every read stays within Size; pixels past the row's end are dropped
// (the column still counts them); pixels the codes skip are index 0.
// Decoding ends at the end-of-picture code, at the end of the data, at the
// end of line of the last row, at a delta that would move the position
// outside the picture (right of the row's end or past the last row; the
// position stays where it was), or when Sink returns false. Every row up to
// the one the position is in when decoding ends is handed over exactly once,
// rows a delta passes over included (all index 0); later rows are not.
// Returns the number of rows handed over. DataEnded, when given, tells
// whether the end of the data ended decoding before the picture was whole
// (the picture is cut short, also inside its last row), not a code, the last
// row or the sink.
int32_t DecodeRunLengthDIB(const void* Data, int64_t Size, bool Four, int32_t Width, int32_t Height,
                           const TRunLengthRowSink& Sink, bool* DataEnded = nullptr);

// Bytes of one row of Width pixels of BitCount bits, padded to Alignment bits
// (32 for the DIB layout). Raises EInvalidGraphic when it does not fit 64 bits.
int64_t BytesPerScanline(int64_t Width, int64_t BitCount, int64_t Alignment = 32);
// Bits per pixel of a pixel format (pfDevice 32, pfCustom 0).
int32_t PixelFormatBits(TPixelFormat Format);

// A logical palette (HPALETTE held by value).
struct TPalette {
  std::vector<TPaletteEntry> Entries;
};

class TBitmap : public TGraphic {
 public:
  // A new bitmap is empty and device-dependent (pfDevice, 32-bit pixels).
  TBitmap();
  TBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat AFormat = pf32bit);
  ~TBitmap() override;

  // Copies another bitmap (pixels, format, colour table, transparency); any
  // other graphic is drawn onto a bitmap of its size. nullptr empties.
  void Assign(TPersistent* Source) override;

  bool Empty() const override { return fWidth == 0 || fHeight == 0; }
  int32_t Width() const override { return fWidth; }
  int32_t Height() const override { return fHeight; }
  // Size changes keep the pixels that stay inside (top-left anchored); new
  // pixels are 0 (black, or palette entry 0). Negative sizes raise
  // EInvalidGraphic "Invalid image size".
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetSize(int32_t AWidth, int32_t AHeight) override;

  // pfDevice when the bitmap is device-dependent and not monochrome.
  TPixelFormat PixelFormat() const;
  // Converts the pixels to the new format (colours mapped to the nearest
  // palette entry when the new format has a palette). pfCustom raises
  // EInvalidGraphic "Invalid pixel format"; pfDevice makes a 32-bit
  // device-dependent bitmap.
  void SetPixelFormat(TPixelFormat Value);
  // Storage bits per pixel (16 for pf15bit), and the format's own bits (15).
  int32_t BitsPerPixel() const { return fBitCount == 15 ? 16 : fBitCount; }
  int32_t FormatBits() const { return fBitCount; }

  // Bytes per row (padded to 32 bits) and the whole block.
  int64_t RowLength() const { return fRowLength; }
  int64_t ImageSize() const { return fRowLength * fHeight; }
  // Row Row of the picture, 0 being the top. The address stays valid until
  // the pixels are re-created (size or format change, Assign, FreeImage).
  // Raises EInvalidGraphic "Scan line index out of range" outside 0..Height-1.
  // The row handed out by the non-const form counts as written
  // (PixelChanges); read through the const one.
  uint8_t* ScanLine(int32_t Row);
  const uint8_t* ScanLine(int32_t Row) const;
  // The start of the block: the bottom row, as a packed DIB stores it. The
  // non-const form counts every pixel as changed.
  uint8_t* Bits() {
    fChanges.NoteAll();
    return fBits.get();
  }
  const uint8_t* Bits() const { return fBits.get(); }

  // Where the pixels changed (platform/core/pixelchanges.h): new pixels,
  // colour-table changes, rows handed out by ScanLine and what the canvas
  // drew.
  TPixelChanges& PixelChanges() { return fChanges; }

  // Colour table (palette formats): 2^bits entries, missing entries black.
  int32_t ColorTableSize() const { return static_cast<int32_t>(fColorTable.size()); }
  const std::vector<TRGBQuad>& ColorTable() const { return fColorTable; }
  // Returns the number of entries copied (as GetDIBColorTable).
  int32_t GetDIBColorTable(int32_t Start, int32_t Count, TRGBQuad* Colors) const;
  int32_t SetDIBColorTable(int32_t Start, int32_t Count, const TRGBQuad* Colors);
  // The palette view of the colour table (GetPaletteEntries on the bitmap's
  // palette): missing entries read black. Setting a palette writes as many
  // entries as the format holds; the pixels keep their indexes.
  TPalette Palette() const;
  void SetPalette(const TPalette& Value);
  int32_t GetPaletteEntries(int32_t Start, int32_t Count, TPaletteEntry* Entries) const;

  // A 1-bit black-and-white bitmap. Setting it converts to pf1bit with a
  // black/white table; clearing it on a 1-bit bitmap leaves it a 2-colour
  // palette bitmap.
  bool Monochrome() const { return fMonochrome; }
  void SetMonochrome(bool Value);
  // Device-independent or device-dependent. The pixels keep their layout
  // either way; a device-dependent bitmap reads its format as pfDevice
  // unless it is monochrome, and switching a pfDevice bitmap back to bmDIB
  // makes it pf32bit.
  TBitmapHandleType HandleType() const { return fHandleType; }
  void SetHandleType(TBitmapHandleType Value);

  // Transparency for Draw: with tmAuto the key is the bottom-left pixel.
  bool Transparent() const override { return fTransparent; }
  void SetTransparent(bool Value) override;
  TColor TransparentColor() const;
  void SetTransparentColor(TColor Value);
  TTransparentMode TransparentMode() const { return fTransparentMode; }
  void SetTransparentMode(TTransparentMode Value);

  // The canvas that draws on this bitmap (created on first use, owned here).
  TCanvas* Canvas();

  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  // BMP files: the file header then a DIB whose rows begin at the file
  // header's offset (one that points into the header or past the data is
  // ignored, and the rows taken to follow the table). Everything
  // ReadDIBLayout accepts is read; every size is checked against the data.
  // Run-length data is expanded by DecodeRunLengthDIB (rows it does not reach
  // are index 0); a run-length image larger than 16 MiB must come with at
  // least 1/256 of its size in data. Errors raise EInvalidGraphic "Bitmap image is not
  // valid".
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // Loads a packed DIB (header, masks, colour table, pixels) of Size bytes.
  void LoadFromDIB(const void* Packed, int64_t Size);
  // The same from a header with its masks and colour table (Info) and the
  // rows (Bits), each with the number of bytes available.
  void LoadFromDIBParts(const void* Info, int64_t InfoSize, const void* Bits, int64_t BitsSize);
  // The packed DIB of this bitmap (header, full colour table, bottom-up rows).
  std::vector<uint8_t> SaveToDIB() const;

  // Frees the pixels (Width and Height 0); format and colour table stay.
  void FreeImage();
  // Draws on a caller's block instead of pixels of its own: Height rows of
  // BytesPerScanline(Width, bits of Format) bytes, the bottom row first (the
  // packed DIB layout). The bitmap never frees the block, which must outlive
  // its use; a later size or format change gives it pixels of its own.
  void AttachPixels(uint8_t* Bits, int32_t AWidth, int32_t AHeight, TPixelFormat AFormat);

  // The nearest colour-table index of an RGB colour (0x00BBGGRR), for
  // palette formats; 0 when there is no table.
  int32_t NearestColorIndex(uint32_t Rgb) const;

  // Marks the bitmap changed (Modified, OnChange); drawing through the
  // canvas calls it.
  void Changed() override;

 private:
  void Allocate(int32_t AWidth, int32_t AHeight, int32_t ABitCount, bool KeepContent);
  // Takes the pixels and colour table of a freshly loaded bitmap.
  void AdoptPixels(TBitmap& Loaded);
  void SetDefaultColorTable();

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 32;
  int64_t fRowLength = 0;
  // Pixels come from calloc: large blocks are zero pages until written.
  struct FreeDeleter {
    FreeDeleter() noexcept : Owned(true) {}
    explicit FreeDeleter(bool AOwned) noexcept : Owned(AOwned) {}
    bool Owned;  // false for a caller's block (AttachPixels)
    void operator()(uint8_t* p) const {
      if (Owned) std::free(p);
    }
  };
  using TPixels = std::unique_ptr<uint8_t[], FreeDeleter>;
  static TPixels AllocPixels(int64_t Bytes);
  TPixels fBits;
  std::vector<TRGBQuad> fColorTable;
  bool fMonochrome = false;
  TBitmapHandleType fHandleType = bmDDB;  // a new bitmap is pfDevice
  TColor fTransparentColor = clDefault;
  TTransparentMode fTransparentMode = tmAuto;
  std::unique_ptr<TCanvas> fCanvas;
  TPixelChanges fChanges;
};

}  // namespace plat
