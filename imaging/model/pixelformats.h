// The vocabulary of the image model: pixel formats and their bit and channel
// tables, the packed pixel records, point and rectangle records, the storage
// enumerations, the row-length rule, the process-wide grey weights and the
// small bit, byte and arithmetic helpers the codecs and converters share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/types.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace plat;

// ---------------------------------------------------------------------------
// Pixel formats

enum TIEPixelFormat : uint8_t {
  ienull,    // no image
  ie1g,      // 1 bit, 1 = white; leftmost pixel in the most significant bit
  ie8p,      // 8-bit index into a palette of 256 TRGB entries
  ie8g,      // 8-bit grey, 0 black .. 255 white
  ie16g,     // 16-bit grey word
  ie24RGB,   // TRGB: blue, green, red
  ie32f,     // 32-bit float grey, 0.0 black .. 1.0 white
  ieCMYK,    // TCMYK, inverted (255 = no ink)
  ie48RGB,   // TRGB48: red, green, blue words (red first)
  ieCIELab,  // TCIELab
  ie32RGB,   // TRGBA: blue, green, red, alpha
  ieVirtual  // no storage; pixels come from OnRenderVirtualPixel
};
inline constexpr int IEPixelFormatCount = 12;

using TIEPixelFormatSet = TSet<TIEPixelFormat, IEPixelFormatCount>;

// Bits per pixel and channels per pixel of each format, indexed by the
// enumeration. A bitmap's BitCount and ChannelCount always come from these.
inline constexpr int32_t IEBitsPerPixel[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32, 0};
inline constexpr int32_t IEChannelsPerPixel[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4, 0};

// ---------------------------------------------------------------------------
// Pixel records. Packed, fields in storage order, multi-byte samples
// little-endian.

#pragma pack(push, 1)

struct TRGB {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);
using PRGB = TRGB*;

struct TRGBA {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  uint8_t a = 0;
  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
static_assert(sizeof(TRGBA) == 4);
using PRGBA = TRGBA*;

struct TRGB48 {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
static_assert(sizeof(TRGB48) == 6);
using PRGB48 = TRGB48*;

struct TCMYK {
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4);

struct TCIELab {
  uint8_t l = 0;  // L* x 2.55
  int8_t a = 0;
  int8_t b = 0;
  friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
static_assert(sizeof(TCIELab) == 3);

// A palette is an open-ended array of TRGB entries (a bitmap's holds 256);
// a row of 24-bit pixels likewise.
using TIERGBPalette = TRGB[];
using PIERGBPalette = TRGB*;
using PRGBROW = TRGB*;

struct TIEPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TIEPoint&, const TIEPoint&) = default;
};
static_assert(sizeof(TIEPoint) == 8);

struct TIE2DPoint {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TIE2DPoint&, const TIE2DPoint&) = default;
};
static_assert(sizeof(TIE2DPoint) == 16);

// The four corners of a quadrilateral.
struct TIEQuadCoords {
  int32_t x0 = 0, y0 = 0;
  int32_t x1 = 0, y1 = 0;
  int32_t x2 = 0, y2 = 0;
  int32_t x3 = 0, y3 = 0;
  friend bool operator==(const TIEQuadCoords&, const TIEQuadCoords&) = default;
};
static_assert(sizeof(TIEQuadCoords) == 32);

struct TIERectangle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const TIERectangle&, const TIERectangle&) = default;
};
static_assert(sizeof(TIERectangle) == 16);

// The platform's 40-byte bitmap information header (its fields are those of
// plat::TBitmapInfoHeader) followed by a two-entry colour table (each entry
// blue, green, red, reserved); used by masks and the DIB-section bitmap for
// their 1-bit headers.
struct TBitmapInfoHeader256 : TBitmapInfoHeader {
  TRGBA Palette[2] = {};
};
static_assert(sizeof(TBitmapInfoHeader256) == 48);

#pragma pack(pop)

// Open-ended arrays reached through pointers (index the pointer directly).
using TPointArray = TPoint[];
using PPointArray = TPoint*;
using TIEPointArray = TIEPoint[];
using PIEPointArray = TIEPoint*;
using TIE2DPointArray = TIE2DPoint[];
using TPointerArray = void*[];
using PPointerArray = void**;
using TDoubleArray = double[];
using TDWordArray = uint32_t[];
using PDWordArray = uint32_t*;

// ---------------------------------------------------------------------------
// Events

// Progress in percent done.
using TIEProgressEvent = std::function<void(TObject* Sender, int32_t per)>;
// The progress record every reader, writer and long image operation takes
// by reference. The callee reports fOnProgress(Sender, Trunc(step x per1))
// when fOnProgress is assigned; val, tot, per1 and per2 are the callee's to
// use. Aborting, when not null, is the shared abort flag; it is atomic
// because a background load reads it while the GUI thread may ask it to stop.
// FailReason, when not null, receives why a reader failed (the first reason
// given wins; it belongs to the thread that runs the call): the load
// dispatch keeps it as the load's message.
struct TProgressRec {
  TIEProgressEvent fOnProgress;
  TObject* Sender = nullptr;
  int32_t val = 0;
  int32_t tot = 0;
  double per1 = 0;
  double per2 = 0;
  std::atomic<bool>* Aborting = nullptr;
  std::string* FailReason = nullptr;
};
using PProgressRec = TProgressRec*;

// Supplies the colour of pixel (SrcX, SrcY) of an ieVirtual image.
using TIERenderVirtualPixel = std::function<void(TObject* Sender, int32_t SrcX, int32_t SrcY, TRGB& outval)>;

// ---------------------------------------------------------------------------
// Enumerations

enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB
};

// Where a bitmap keeps its rows.
enum TIELocation : uint8_t { ieMemory, ieFile, ieTBitmap };

// Which allocator a memory-located bitmap uses.
enum TIEMemoryAllocator : uint8_t { iemaVCL, iemaSystem, iemaAuto };

// Order of the stored rows of a contiguous memory block.
enum TIEBitmapOrigin : uint8_t { ieboBOTTOMLEFT, ieboTOPLEFT };

// Whether a row brought in from a temporary file is read from it (iedRead)
// and whether it is written back when released (iedWrite).
enum TIEDataAccessItem : uint8_t { iedRead, iedWrite };
using TIEDataAccess = TSet<TIEDataAccessItem, 2>;

// How a conversion to 1 bit decides black or white.
enum TIEDitherMethod : uint8_t { ieOrdered, ieThreshold };

// Where the old content goes when a bitmap is resized.
enum TIEHAlign : uint8_t { iehLeft, iehCenter, iehRight };
enum TIEVAlign : uint8_t { ievTop, ievCenter, ievBottom };

// ---------------------------------------------------------------------------
// Process-wide values, set by this module's start-up step (run by the library
// initializer, libinit.h) and not changed afterwards by the library.

// Percent of red, green and blue in a grey level (21, 71, 8).
extern int32_t IEGrayWeightRed;
extern int32_t IEGrayWeightGreen;
extern int32_t IEGrayWeightBlue;
// Look of the preview areas of the library's dialogs: 0 plain, 1 horizontal
// grey bands, 2 grey noise.
extern uint8_t IEDialogPreviewBackground;
// The library's version, returned by the components' version property.
inline constexpr const char IELibraryVersion[] = "4.1.0";

// The module's start-up step: sets the grey weights.
void IEInitSharedDefinitions();

// Grey level of r, g, b: (r x IEGrayWeightRed + g x IEGrayWeightGreen +
// b x IEGrayWeightBlue) div 100 in integer arithmetic; white gives 255.
inline int32_t IEGrayLevel(uint8_t r, uint8_t g, uint8_t b) {
  return (r * IEGrayWeightRed + g * IEGrayWeightGreen + b * IEGrayWeightBlue) / 100;
}

// ---------------------------------------------------------------------------
// Row layout and helpers

// Bytes in a row of Width pixels at BitCount bits, padded to BitAlignment
// bits: for 32, ((Width x BitCount + 31) div 32) x 4; for another alignment A,
// ((Width x BitCount + A - 1) div A) x (A div 8).
// The product is taken in 64 bits, so no pair of 32-bit arguments can wrap:
// the result is the true length (up to about 2^59) and the allocating caller
// refuses what it cannot hold. Arguments that describe no row give 0: a
// negative Width or BitCount, and an alignment below 8 (which includes 0 and
// negative values).
int64_t IEBitmapRowLen(int32_t Width, int32_t BitCount, int32_t BitAlignment);

// Platform bitmap formats: bits per pixel (0 for pfDevice and pfCustom), the
// image-model format that holds them, and a platform bitmap's row length.
int32_t IEVclPixelFormatToBitCount(TPixelFormat pf);
TIEPixelFormat IEVclPixelFormatToIEPixelFormat(TPixelFormat pf);
int64_t IEVclBitmapRowLen(int32_t Width, TPixelFormat pf);

// Number of consecutive 1 bits from the lowest set bit of Mask (0 for 0).
int32_t IEBitMaskLength(uint32_t Mask);
// Bits needed to count Value colours: -1 for 0, the bit index when one bit is
// set, one more than the highest set bit when several are.
int32_t IECeilLog2(int32_t Value);
// Reverse the bit order of a byte and of a 32-bit word.
void IEReverseBits8(uint8_t& B);
void IEReverseBits32(uint32_t& V);
// Exchanges the two low bytes; the upper half is kept.
int32_t IESwapWord(int32_t V);
// Reverses the byte order of Count 16-bit words in place (P need not be
// aligned) and returns the address just past the last one; Count <= 0 changes
// nothing and returns P.
uint16_t* IESwapWords(uint16_t* P, int32_t Count);
// Reverses the byte order of a 32-bit value.
uint32_t IESwapDWord(uint32_t V);
// Base raised to Exponent; whole exponents are computed exactly by repeated
// squaring, and 0 to a negative whole power is 0 (no division by zero).
long double IEPower(double Base, double Exponent);
// True when Name exists and is a folder; false when it is not there or is
// something else; raises plat::EInOutError naming it and the system's reason
// when the system cannot tell (plat::QueryFolder).
bool IEDirectoryExists(const std::string& Name);

}  // namespace ie
