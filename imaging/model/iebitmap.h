// TIEBitmap: the image every part of the library passes around - a width, a
// height, a pixel format, rows of pixels and an optional alpha channel.
//
// Where the rows live (TIELocation), decided at every allocation:
//   ieMemory   one 64-byte-aligned block (rows bottom-up unless the origin is
//              ieboTOPLEFT), or, when no block of that size can be had,
//              several fragments (rows top-down);
//   ieFile     a delete-on-close temporary file (TIEFileBuffer), one row at
//              a time brought into memory: an address from GetScanLine is
//              valid only until the next row access of the same bitmap;
//              GetRow/FreeRow hold several rows at once;
//   ieTBitmap  a platform TBitmap, for code that draws with a canvas.
// Images of more than MinFileSize bytes (physical memory / 1.3 by default) go
// to a file; a failed memory block falls back to fragments and then (when
// IEMemoryToFileFallback is set) to a file. Allocation failures are reported
// by a false result, never by an exception. Row 0 of GetScanLine is the top
// row of the picture at every location.
//
// The class is split over several sources by topic: bitmap_storage.cpp
// (storage and lifecycle), bitmap_pixels.cpp (pixel access, fill, canvas),
// bitmap_resize.cpp (size, alignment, copies), bitmap_raw.cpp (the raw block
// and the hash), bitmap_analysis.cpp (scans, palette copy, origin, vision
// plug-in); pixel-format conversion, platform-bitmap exchange and rendering
// add their own sources.
//
// A TIEBitmap has no lock: one thread at a time, even for reading a
// file-backed image (reading changes its working row).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/basebitmap.h"
#include "imaging/model/filebuffer.h"
#include "imaging/model/pixelformats.h"
#include "imaging/model/renderops.h"
#include "platform/core/pixelchanges.h"
#include "platform/core/streams.h"

namespace plat {
class TBitmap;
class TCanvas;
}  // namespace plat

namespace ie {
using namespace plat;

class TIEMask;
class TIEDibbitmap;
struct TIEKeptResample;

// An image object of the optional vision plug-in (opaque here).
struct TVEDezavoImageObject;
using TVEDezavoImage = TVEDezavoImageObject*;

class TIEBitmap : public TIEBaseBitmap {
 public:
  // --- Construction ---------------------------------------------------------

  // An empty bitmap (location ieFile, format ienull, alignment 32, allocator
  // iemaAuto, MinFileSize from IEMinFileSizeOverride or physical memory).
  TIEBitmap();
  // Then Allocate (its result is not reported: check IsEmpty).
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
  // Then Read (through the input/output component).
  TIEBitmap(const std::string& FileName, TObject* IOParams);
  // Then Assign(image).
  explicit TIEBitmap(TIEBitmap* image);
  // An ie8g alpha channel of the given size, all 255 and Full; ieTBitmap is
  // taken as ieMemory.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                         TIELocation ImageLocation);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // --- TIEBaseBitmap --------------------------------------------------------

  // Row Row (0 = top) or null for a row outside 0..Height-1. A row of a
  // file-backed image that cannot be brought into memory raises: EReadError
  // with the reason when its file cannot be read (or has lost what was
  // written to it, StorageDamaged), EOutOfMemory when no block can be had.
  // While Access holds iedWrite the row counts as written (ChangesSince):
  // code that only reads sets {iedRead} (AccessScope, bitmapaccess.h).
  void* GetScanLine(int32_t Row) override;
  int32_t BitCount() override;
  int32_t Height() override;
  int32_t Width() override;
  TIEPixelFormat PixelFormat() override;
  int64_t RowLen() override;
  PIERGBPalette PaletteBuffer() override;
  // Entry index; Value is left as it was for an index outside the palette.
  TRGB GetPalette(int32_t index) override;
  void SetPalette(int32_t index, TRGB Value) override;
  int32_t PaletteLength() override;
  // True when the storage exists afterwards. An unchanged size and format
  // keeps the pixels (and the alpha channel) unless a full reallocation was
  // asked for (Assign, location and alignment changes); otherwise the alpha
  // channel is dropped. A failure leaves the bitmap empty.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
  // From a TIEBitmap: pixels, size, format, alignment, Full, alpha channel,
  // palette and dither method; from a platform TBitmap: CopyFromTBitmap;
  // anything else is ignored.
  void Assign(TObject* Source) override;
  // Dest (a TIEBitmap) gets this bitmap's palette, its length and PaletteUsed.
  void CopyPaletteTo(TIEBaseBitmap* Dest) override;

  // --- Storage (bitmap_storage.cpp) -----------------------------------------

  // Releases the storage of every kind, the alpha channel too when freeAlpha.
  // Format, location, origin, alignment and settings stay.
  void FreeImage(bool freeAlpha);
  // Width, Height, RowLen or BitCount is 0 (fields as they are).
  bool IsEmpty() const;
  // Moves the whole image (storage and alpha channel) to Target, whose own
  // image is freed; this bitmap is left empty (its location is kept).
  void SwitchTo(TIEBitmap* Target);

  TIELocation Location() const { return fLocation; }
  // --- Changes of the pixels, for what is made of them and kept ----------
  // (platform/core/pixelchanges.h; a view's turned layer, a reduced
  // rectangle). Noted where they happen: new storage, size or format; the
  // rows handed out by GetScanLine, GetRow and ScanLine while Access holds
  // iedWrite; and, while the image is held in a platform bitmap, that
  // bitmap's own (its rows, what its canvas drew). A write counts from the
  // call that handed out its row: a caller that keeps row addresses and
  // writes through them later names the rectangle with MarkChanged before
  // the picture is drawn again. The alpha channel is a bitmap with changes
  // of its own.

  // The pixels of R (right and bottom exclusive) changed.
  void MarkChanged(const TRect& R) { fChanges.NoteChanged(R); }
  // The serial of the pixels as they are now, and what changed after a
  // serial (everything for one of another bitmap or of a freed one).
  uint64_t ChangesSerial();
  TPixelChangesSince ChangesSince(uint64_t Serial);
  // False while the pixels can change without this bitmap's knowledge: a
  // caller's block (EncapsulateMemory) or one held by the vision plug-in.
  // A kept picture of such pixels compares the pixels themselves when told
  // they may have changed.
  bool ChangesTracked() const { return !fUntracked; }

  // Moves the storage to another location. An image whose size keeps it where
  // it is (a small image asked into a file, a large one into memory) stays;
  // when the new storage cannot be had the image keeps its old storage.
  void SetLocation(TIELocation Value);
  // Why the rows' temporary file last failed: it could not be given room (the
  // image then went into memory) or a row could not be written back
  // ("Cannot write a temporary file in "<folder>". <reason>"); empty when it
  // never did since the last allocation.
  std::string StorageError() const;
  // Rows written to the temporary file were lost (it refused them and memory
  // could not take them): the image no longer holds what was written, and
  // its rows in the file cannot be read (GetScanLine raises).
  bool StorageDamaged() const;

  // The same row as GetScanLine (and the same errors); in a file the row
  // stays valid until FreeRow(Row), so that several rows can be held at
  // once.
  void* GetRow(int32_t Row);
  void FreeRow(int32_t Row);
  void* ScanLine(int32_t Row) { return GetScanLine(Row); }

  // Makes obj the storage (location ieTBitmap) without owning it.
  void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
  // Makes a caller's block the storage (location ieMemory) without owning it;
  // it must hold bmpHeight rows of RowLen bytes in the order Origin says.
  void EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                         bool DoFreeImage, TIEBitmapOrigin Origin);
  // Copies a caller's pixel buffer (SrcHeight rows of SrcRowLen bytes in
  // SrcOrigin order) into storage of this bitmap's own. Rows longer than
  // this bitmap's rows are cut.
  void CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight, TIEPixelFormat SrcPixelFormat,
                      TIEBitmapOrigin SrcOrigin, int64_t SrcRowLen);

  // The alpha channel, created (all 255) on first use unless this bitmap is
  // itself an alpha channel (then null).
  TIEBitmap* AlphaChannel();
  // Puts Value (not null) in place as the alpha channel, owned from now on,
  // and hands the previous one (or null) back to the caller unchanged, so that
  // a temporary alpha channel can be put in place and the old one set back.
  std::unique_ptr<TIEBitmap> SetAlphaChannel(std::unique_ptr<TIEBitmap> Value);
  TIEBitmap* AlphaChannelOpt() { return fAlphaChannel.get(); }
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  bool IsAlpha() const { return fIsAlpha; }
  // Frees the alpha channel; with Merge, a 24-bit image is first blended onto
  // BackgroundColor (c := bg + ((c - bg) x a) shr 8, so 255 over black gives
  // 254).
  void RemoveAlphaChannel(bool Merge, TColor BackgroundColor);

  // Reading moves the image into a platform bitmap; null when the image
  // cannot be held there.
  TBitmap* VclBitmap();
  // Stores the reference and nothing else.
  void SetVclBitmap(TBitmap* Value) { fBitmap = Value; }
  // The platform bitmap's cached row addresses (row 0 first).
  void** TBitmapScanlines() { return fBitmapScanlines.empty() ? nullptr : fBitmapScanlines.data(); }

  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  void SetEncapsulatedFromTBitmap(bool Value) { fEncapsulatedFromTBitmap = Value; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  void SetEncapsulatedFromMemory(bool Value) { fEncapsulatedFromMemory = Value; }
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double Value) { fBlackValue = Value; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double Value) { fWhiteValue = Value; }
  int32_t Contrast() const { return fContrast; }
  void SetContrast(int32_t Value) { fContrast = Value; }
  int32_t PaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int32_t Value) { fPaletteUsed = Value; }
  TIEMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TIEMemoryAllocator Value) { fMemoryAllocator = Value; }
  void* UndoInfo() const { return fUndoInfo; }
  void SetUndoInfo(void* Value) { fUndoInfo = Value; }
  int32_t ChannelCount();
  // Rowlen (lower-case l) is RowLen as a 32-bit value, under the older name
  // callers use; RowLen is the 64-bit one of every bitmap class.
  int32_t Rowlen() { return static_cast<int32_t>(RowLen()); }
  int32_t FragmentsCount() const { return fFragmentsCount; }
  TIEBitmapOrigin Origin() const { return fOrigin; }
  int32_t BitAlignment() const { return fBitAlignment; }

  // Per-channel offsets used when drawing: 0 red, 1 green, 2 blue, 3 stored
  // only. Other indexes read 0 and store nothing; EnableChannelOffset is kept
  // true exactly when an offset is not 0.
  int32_t GetChannelOffset(int32_t idx) const { return idx >= 0 && idx <= 3 ? fChannelOffset[idx] : 0; }
  void SetChannelOffset(int32_t idx, int32_t Value);
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool Value) { fEnableChannelOffset = Value; }

  TIERenderVirtualPixel OnRenderVirtualPixel;

  // --- Pixel access, fill, canvas (bitmap_pixels.cpp) -----------------------
  // No coordinate or format checks: x in 0..Width-1, y in 0..Height-1, and the
  // accessor of the bitmap's format. Writers that can break Full clear it.

  bool GetPixels_ie1g(int32_t x, int32_t y);
  void SetPixels_ie1g(int32_t x, int32_t y, bool Value);
  uint8_t GetPixels_ie8(int32_t x, int32_t y);
  void SetPixels_ie8(int32_t x, int32_t y, uint8_t Value);
  uint16_t GetPixels_ie16g(int32_t x, int32_t y);
  void SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value);
  float GetPixels_ie32f(int32_t x, int32_t y);
  void SetPixels_ie32f(int32_t x, int32_t y, float Value);
  TCMYK GetPixels_ieCMYK(int32_t x, int32_t y);
  void SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value);
  TCIELab GetPixels_ieCIELab(int32_t x, int32_t y);
  void SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value);
  TRGB GetPixels_ie24RGB(int32_t x, int32_t y);
  void SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value);
  TRGBA GetPixels_ie32RGB(int32_t x, int32_t y);
  void SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value);
  TRGB48 GetPixels_ie48RGB(int32_t x, int32_t y);
  void SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value);
  // Addresses of a pixel (in a file: valid until the next row access).
  PRGB GetPPixels_ie24RGB(int32_t x, int32_t y);
  PRGBA GetPPixels_ie32RGB(int32_t x, int32_t y);
  PRGB48 GetPPixels_ie48RGB(int32_t x, int32_t y);
  // Any format as a colour, and back.
  TRGB GetPixels(int32_t x, int32_t y);
  void SetPixels(int32_t x, int32_t y, TRGB Value);
  // The alpha byte (of this bitmap when it is an alpha channel, else of its
  // alpha channel, created when missing).
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t Value);

  // Every pixel takes Value read for the format: a colour (TColor, system
  // colours resolved) for colour formats, a level for grey and index formats,
  // the value itself for ie32f.
  void Fill(double Value);
  // The same for the rectangle, corners included, clipped to the bitmap
  // (ie32f takes the truncated value); Full and Access are left alone.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);

  // The platform bitmap's canvas; moves the image into a platform bitmap
  // first. Raises EInvalidOperation when the image cannot be held there.
  TCanvas* Canvas();
  // Makes the canvas draw in picture coordinates whatever the origin.
  void AdjustCanvasOrientation();
  int32_t CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  // Turns canvas drawing into drawing of alpha values (8-bit grey platform
  // bitmap, pen and brush of grey level Value).
  void SetCanvasCurrentAlpha(int32_t Value);
  // Brings the fields in line with a platform bitmap that other code changed.
  void UpdateFromTBitmap();

  // Loading and saving through the input/output component. Read returns true
  // when loading FAILED (the component's Aborting flag); Write returns true
  // on success.
  bool Read(const std::string& FileName, TObject* IOParams = nullptr);
  bool Read(TStream* Stream, TObject* IOParams = nullptr);
  bool Write(const std::string& FileName, TObject* IOParams = nullptr);
  bool Write(TStream* Stream, int32_t FileType, TObject* IOParams = nullptr);

  // --- Size, alignment and copies (bitmap_resize.cpp) -----------------------

  // Change the size keeping the pixels at the top left (new pixels have no
  // defined value); the alpha channel follows. When the new storage cannot be
  // had, the image keeps its old size and pixels.
  void SetWidth(int32_t Value);
  void SetHeight(int32_t Value);
  // Row alignment in bits (a multiple of 8). Stored at every location; an
  // image with pixels is rebuilt at once, an empty one uses it at its next
  // allocation.
  void SetBitAlignment(int32_t Value);
  // Changes the canvas size, placing the old content by the alignments; new
  // pixels get BackgroundValue (read as Fill reads it), new alpha AlphaValue.
  void Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue, TIEHAlign HorizAlign,
              TIEVAlign VertAlign);
  // Moves the rectangle (x1, y1)-(x2, y2), corners included, so that its
  // top-left corner lands on (DstX, DstY); with FillSource the source is first
  // filled with BackgroundValue. Source and destination may overlap; the
  // alpha channel is not moved.
  void MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY, double BackgroundValue,
                  bool FillSource);
  // Pixels, size, format and palette only. An alpha channel this bitmap has is
  // kept when its size still matches the image, and dropped otherwise.
  void AssignImage(TIEBitmap* Source);

  // --- Raw block and hash (bitmap_raw.cpp) ----------------------------------

  // Bytes of the "TIEBITMAPRAW" block of this bitmap.
  int64_t CalcRAWSize();
  // Writes the block to Buffer (which must hold CalcRAWSize bytes) when it is
  // not null, else to Stream at its position.
  void SaveRAWToBufferOrStream(void* Buffer, TStream* Stream);
  // Reads a block from Buffer (BufferSize bytes) when it is not null, else
  // from Stream at its position. False for a wrong signature or a negative
  // version (bitmap unchanged), for fields that describe no image (bitmap
  // unchanged) and for missing bytes or storage that cannot be had (bitmap
  // left empty).
  bool LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, TStream* Stream);
  // Digest of the rows (last row first, padding included) and, for ie8p, the
  // palette, as lower-case hexadecimal text.
  std::string GetHash(uint16_t AlgId);

  // --- Analysis (bitmap_analysis.cpp) ---------------------------------------

  // Full := every pixel byte (padding excluded) is 255.
  void SyncFull();
  bool IsAllBlack();
  bool IsGrayScale();
  void AutoCalcBWValues();
  // Maps BlackValue..WhiteValue onto the full range (results clamped), then
  // sets both to 0.
  void StretchValues();
  // Changes the order of the stored rows (pixels and alpha channel); the
  // picture stays as it is.
  void SetOrigin(TIEBitmapOrigin Value);
  // The image as an image of the vision plug-in, sharing this bitmap's
  // memory; null when the plug-in is not installed or for ienull and
  // ieVirtual.
  TVEDezavoImage GetVEDezavoImage();

  // --- Pixel-format conversion (bitmap_convert.cpp) -------------------------

  void SetPixelFormat(TIEPixelFormat Value);
  void CopyAndConvertFormat(TIEBitmap* Source);

  // --- Exchange with platform bitmaps, masks and DIBs -----------------------

  void CopyToTBitmap(TBitmap* Dest);
  void CopyFromTBitmap(TBitmap* Source);
  void CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                  int32_t RectHeight);
  void MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                        int32_t RectHeight);
  void CopyFromTIEMask(TIEMask* Source);
  void CopyToTIEMask(TIEMask* Dest);
  void CopyFromTDibBitmap(TIEDibbitmap* Source);
  void MergeFromTDibBitmap(TIEDibbitmap* Source, int32_t x, int32_t y);
  void CopyToTDibBitmap(TIEDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                        int32_t sourceHeight);
  // Loads a packed device-independent bitmap (Size bytes at DIB), or one given
  // as an information header with its colour table (InfoSize bytes) and a
  // separate pixel block (PixelsSize bytes). A DIB that cannot be decoded
  // leaves the bitmap unchanged.
  void CopyFromDIB(const void* DIB, int64_t Size);
  void CopyFromDIB(const void* BitmapInfo, int64_t InfoSize, const void* Pixels, int64_t PixelsSize);
  // A packed device-independent bitmap of the whole image, or of the
  // rectangle (x1, y1)-(x2, y2) with the right and bottom edges excluded, at
  // IEDefaultImageDpiX x IEDefaultImageDpiY. Empty when the memory cannot be
  // had.
  std::vector<uint8_t> CreateDIB();
  std::vector<uint8_t> CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // --- Rendering and merging (bitmap_render.cpp) ---
  // The destination of every render is an ie24RGB bitmap (other formats draw
  // nothing). Coordinate tables hold, per destination column (row), the
  // source column (row) drawn there, indexed from the destination origin:
  // entry x - xDst for column x, also in tables this bitmap builds and hands
  // back. A null table on entry is built by the call and freed at the end
  // when FreeTables is true, otherwise handed back (the caller then owns it
  // and passes it again only for the same geometry). A table supplied by the
  // caller is never freed here and must cover the drawn columns (rows).

  // Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) into the
  // destination rectangle (xDst, yDst, dxDst, dyDst) of ABitmap, nearest
  // neighbour or (Filter other than rfNone, ie1g and ie24RGB sources)
  // resampled first; UpdRect (corners included) limits the drawing; the
  // source's alpha channel weighs the pixels when EnableAlpha; Transparency
  // 0..255 is the global opacity; SolidBackground says the destination area
  // is uniform, so a row that repeats the previous source row is copied.
  // Exceptions raised while rows are drawn are swallowed (handed to an open
  // TIERenderFailures of the thread, renderfailures.h). With Kept, a
  // filtered draw of a 24-bit bitmap keeps its resampled rectangle there and
  // draws from it while it still applies (keptresample.h); the bytes are
  // those of the draw without it.
  void RenderToTIEBitmap(TIEBitmap* ABitmap, std::unique_ptr<void*[]>& ABitmapScanline,
                         std::unique_ptr<int32_t[]>& XLUT, std::unique_ptr<int32_t[]>& YLUT, const TRect* UpdRect,
                         int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                         int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                         TResampleFilter Filter, bool FreeTables, TIERenderOperation RenderOperation,
                         TIEKeptResample* Kept = nullptr);
  // The rectangle of ABitmap (right and bottom excluded) that
  // RenderToTIEBitmap with these arguments (and these tables) fills with
  // this bitmap's pixels whatever ABitmap held before: an opaque store
  // (Transparency 255, no alpha channel in use, ielNormal) of a bitmap held
  // in memory whose rows are always drawn. Empty when that is not certain.
  TRect RenderToTIEBitmapCover(TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT, const TRect* UpdRect,
                               int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                               int32_t dxSrc, int32_t dySrc, bool EnableAlpha, int32_t Transparency,
                               TResampleFilter Filter, TIERenderOperation RenderOperation);
  // The same into a platform bitmap (wrapped, not freed).
  void RenderToTBitmap(TBitmap* ABitmap, std::unique_ptr<void*[]>& ABitmapScanline, std::unique_ptr<int32_t[]>& XLUT,
                       std::unique_ptr<int32_t[]>& YLUT, const TRect* UpdRect, int32_t xDst, int32_t yDst,
                       int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                       bool EnableAlpha, bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                       bool FreeTables, TIERenderOperation RenderOperation);
  // RenderToTIEBitmap / RenderToTBitmap with private tables, no update
  // rectangle, alpha enabled and no solid background.
  void RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                           int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency = 255,
                           TResampleFilter Filter = rfNone, TIERenderOperation RenderOperation = ielNormal);
  void RenderToTBitmapEx(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency = 255,
                         TResampleFilter Filter = rfNone, TIERenderOperation RenderOperation = ielNormal);
  // Renders over a copy of the canvas area and copies the result back.
  void RenderToCanvasWithAlpha(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                               int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency = 255,
                               TResampleFilter Filter = rfNone, TIERenderOperation RenderOperation = ielNormal);
  // The whole bitmap scaled onto a canvas (printing): one DIB without a
  // filter, else a resampled copy drawn in strips of at most 40 MiB.
  void RenderToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                      TResampleFilter Filter, double Gamma);
  void DrawToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst);
  // Copies a scaled rectangle into an ie24RGB Dest and sets Dest's alpha
  // channel over the drawn area (the source alpha, at most Transparency).
  // Row failures as in RenderToTIEBitmap.
  void StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                     int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter, int32_t Transparency);
  // Merges Bitmap (the upper image, with its alpha) over this bitmap at
  // (DstX, DstY); both ie24RGB; missing alpha channels are created opaque.
  // -1 sizes mean Bitmap's; with Resample a differing size resamples Bitmap
  // first. The rectangle is clipped to both images.
  void MergeWithAlpha(TIEBitmap* Bitmap, int32_t DstX = 0, int32_t DstY = 0, int32_t DstWidth = -1,
                      int32_t DstHeight = -1, int32_t Transparency = 255, TResampleFilter ResampleFilter = rfNone,
                      TIERenderOperation Operation = ielNormal, bool Resample = false, int32_t SrcX = 0,
                      int32_t SrcY = 0);
  // Copies the selected pixels through a selection mask (needs TIEMask).
  void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background);
  void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask);
  void CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask);
  // ie32RGB only: the fourth byte of each pixel to the alpha channel (true)
  // or back; other formats are left alone.
  void SynchronizeRGBA(bool RGBAtoAlpha);

  // Row renderers, two per source format (opaque, alpha), overridable. Each
  // draws destination rows y1..y2, columns x1..x2 (inclusive). XLUT[x - x1]
  // and YLUT[y - y1] are the source column and row of destination column x
  // and row y (null tables on the one-to-one direct copy of ie24RGB).
  // ABitmapScanline holds the destination rows (null: rows are fetched from
  // ABitmap one at a time).
  virtual void Render_ie24RGB(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT,
                              int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,
                              int32_t x2, int32_t y2, int32_t xstep, int32_t ystep, bool SolidBackground,
                              TIERenderOperation RenderOperation);
  virtual void RenderAlpha_ie24RGB(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha,
                                   const uint8_t* TransparencyRow, const int32_t* XLUT, const int32_t* YLUT,
                                   int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,
                                   int32_t x2, int32_t y2, int32_t xstep, int32_t ystep, bool SolidBackground,
                                   TIERenderOperation RenderOperation);
#define IE_RENDERER_PAIR_OP(fmt)                                                                                  \
  virtual void Render_##fmt(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT, \
                            int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,       \
                            int32_t x2, int32_t y2, int32_t xstep, int32_t ystep, bool SolidBackground,           \
                            TIERenderOperation RenderOperation);                                                  \
  virtual void RenderAlpha_##fmt(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha, \
                                 const uint8_t* TransparencyRow, const int32_t* XLUT, const int32_t* YLUT,        \
                                 int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,  \
                                 int32_t x2, int32_t y2, int32_t xstep, int32_t ystep, bool SolidBackground,      \
                                 TIERenderOperation RenderOperation);
#define IE_RENDERER_PAIR(fmt)                                                                                     \
  virtual void Render_##fmt(void** ABitmapScanline, TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT, \
                            int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,       \
                            int32_t x2, int32_t y2, int32_t xstep, int32_t ystep, bool SolidBackground);          \
  virtual void RenderAlpha_##fmt(void** ABitmapScanline, TIEBitmap* ABitmap, int32_t Transparency, bool UseAlpha, \
                                 const uint8_t* TransparencyRow, const int32_t* XLUT, const int32_t* YLUT,        \
                                 int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t x1, int32_t y1,  \
                                 int32_t x2, int32_t y2, int32_t xstep, int32_t ystep, bool SolidBackground);
  IE_RENDERER_PAIR_OP(ie32RGB)
  IE_RENDERER_PAIR(ie1g)
  IE_RENDERER_PAIR(ie8g)
  IE_RENDERER_PAIR(ie8p)
  IE_RENDERER_PAIR(ie16g)
  IE_RENDERER_PAIR(ie32f)
  IE_RENDERER_PAIR(ieCMYK)
  IE_RENDERER_PAIR(ieCIELab)
  IE_RENDERER_PAIR_OP(ie48RGB)
  IE_RENDERER_PAIR_OP(ieVirtual)
#undef IE_RENDERER_PAIR_OP
#undef IE_RENDERER_PAIR

 private:
  // Raises the reason a row of the file could not be mapped.
  [[noreturn]] void RaiseRowUnavailable() const;
  // The changes the platform bitmap holding the image noted since they were
  // last taken, taken into this bitmap's.
  void TakePlatformChanges();
  void InitDefaults();
  bool AllocateImage();
  bool AllocateMemoryBlock(int64_t Size);
  bool AllocateFragments();
  void FreeMemoryBlock();
  void FreeFragments();
  void ReleaseFileRows();
  // SwitchTo's move, which allocates nothing: this bitmap keeps EmptyStore
  // (a new, empty store) as its own.
  void MoveTo(TIEBitmap* Target, std::unique_ptr<TIEFileBuffer> EmptyStore);
  // SetLocation's work once the image is in T: new storage at Value, the
  // rows copied (or the image handed back through BackStore).
  void MoveToLocation(TIEBitmap& T, TIELocation Value, std::unique_ptr<TIEFileBuffer>& BackStore);
  void BuildBitmapScanlines();
  void SyncVclPalette();
  void AllocatePalette(int32_t Entries);
  void FreePalette();
  void* RowAddress(int32_t StoredRow);
  // Rebuilds the storage with a new alignment, keeping pixels; false (nothing
  // changed) when the new storage cannot be had.
  bool RebuildWithAlignment(int32_t Value);
  bool ChangeSize(int32_t NewWidth, int32_t NewHeight);
  // Storage of Source's size and format for Assign (Whole) and AssignImage;
  // false when it cannot be had.
  bool PrepareCopyOf(TIEBitmap* Source, bool Whole);
  void CopyPixelsOf(TIEBitmap* Source);

  std::unique_ptr<TIEFileBuffer> fmemmap;
  void* fWorkingMap = nullptr;
  std::unique_ptr<TRGB[]> fRGBPalette;
  int32_t fRGBPaletteLen = 0;
  std::unique_ptr<TIEBitmap> fAlphaChannel;
  uint8_t* fMemory = nullptr;
  void* fRealMemory = nullptr;
  TIEMemoryAllocator fRealMemoryAllocator = iemaAuto;  // the allocator that made fRealMemory
  TBitmap* fBitmap = nullptr;
  std::unique_ptr<TBitmap> fOwnedBitmap;  // fBitmap when it is not adopted
  std::vector<void*> fBitmapScanlines;
  std::vector<void*> fScanlinesToUnMapPtr;
  std::vector<int32_t> fScanlinesToUnMapRow;
  TIEBitmapOrigin fOrigin = ieboBOTTOMLEFT;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int32_t fChannelCount = 0;
  int64_t fRowLen = 0;
  TIEPixelFormat fPixelFormat = ienull;
  bool fIsAlpha = false;
  TIELocation fLocation = ieFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = 0;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  int32_t fPaletteUsed = 256;
  double fBlackValue = 0;
  double fWhiteValue = 0;
  int32_t fChannelOffset[4] = {0, 0, 0, 0};
  bool fEnableChannelOffset = false;
  int32_t fContrast = 0;
  int32_t fBitAlignment = 32;
  TIEMemoryAllocator fMemoryAllocator = iemaAuto;
  bool fFullReallocate = true;
  void* fUndoInfo = nullptr;
  int32_t fCanvasCurrentAlpha = -1;
  int32_t fFragmentsCount = 0;
  int32_t fRowsPerFragment = 0;
  std::vector<void*> fFragments;
  TPixelChanges fChanges;
  // The serial of the platform bitmap's changes taken so far (0: none).
  uint64_t fPlatformSerial = 0;
  bool fUntracked = false;
};

// ---------------------------------------------------------------------------
// Unit-level routines

// A one-pixel bevel: left and top edges in Color1, bottom and right edges in
// Color2 (solid pen of width 1, copy mode; end points excluded).
void IEDraw3DFrame(TCanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2);
// Draws the packed device-independent bitmap at DIB (PackedSize bytes) scaled
// from the source rectangle to the destination rectangle.
void _DIBDrawTo(TCanvas* Canvas, const void* DIB, int64_t PackedSize, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                int32_t dySrc, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst);
// Draws a rectangle of Bitmap at (xDst, yDst) through a 200-DPI DIB (printing
// in strips).
void PrintPict(TCanvas* Canvas, int32_t xDst, int32_t yDst, TIEBitmap* Bitmap, int32_t xSrc, int32_t ySrc,
               int32_t Width, int32_t Height);

// Video for Windows DrawDib wrappers used on screens of 8 bits per pixel or
// fewer. Such screens do not exist here: they report failure (a 0 handle,
// false) and the views never take that path.
uintptr_t IEDrawDibOpen();
bool IEDrawDibClose(uintptr_t hdd);
bool IEDrawDibDraw(uintptr_t hdd, TCanvas* hdc, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                   const void* lpbi, const void* lpBits, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                   uint32_t wFlags);
uint32_t IEDrawDibRealize(uintptr_t hdd, TCanvas* hdc, bool fBackground);

// Colour conversions of other units that pixel access uses: sRGB and CIELab
// (pixel-format conversion), packed RGB and CMYK (colour profiles).
TCIELab IERGB2CIELab(TRGB rgb);
TRGB IECIELab2RGB(TCIELab lab);
// One packed CMYK colour (inverted, 255 = no ink) to RGB and back. The colour
// profiles of input/output convert them through the hooks of upcalls.h, which
// its start-up step installs; until then (or after its shut-down) the calls
// raise ENotImplemented.
TRGB IECMYKToRGB(TCMYK cmyk);
TCMYK IERGBToCMYK(TRGB rgb);

}  // namespace ie
