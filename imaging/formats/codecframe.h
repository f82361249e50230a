// What every codec of the file formats shares: the progress and abort rules of
// the row loops, the containment of library errors, the parameters-only mode,
// the default resolution, size limits and the probes' stream handling.
//
// A codec is three plain procedures without state: a reader
//   (Stream, Bitmap, IOParams, Progress, the codec's flags, ParamsOnly among them)
// that reads from the stream's position, fills IOParams, allocates Bitmap in
// the pixel format it chooses and fills its rows (row 0 is the top row);
// a writer
//   (Stream, Bitmap, IOParams, Progress, the codec's extras)
// that writes at the stream's position and leaves the position after its last
// byte, converting a private copy when it needs another pixel format; and a
// probe (Stream) -> bool that reads a fixed number of bytes and puts the
// position back whatever the answer.
//
// Failure rules:
//   - Readers never report bad data by raising: they set the abort flag
//     (IECodecSetAbort) and return. The bitmap then keeps the rows delivered.
//     Readers built on a C library (JPEG, PNG) run inside IECodecContain, so
//     every exception, an allocation failure included, becomes the flag.
//   - Writers let the compression library's errors through to the caller
//     (after freeing what they hold); a short write only sets the flag.
//   - Library error callbacks never throw through the C library's frames: they
//     jump back (setjmp/longjmp) to the codec, which raises from its own frame.
//   - Leaving a row loop because the flag was set is not an error of its own:
//     the flag stays set and the caller reads it.
//
// Parameters-only mode: the reader reads as far as the header (and the
// metadata its codec names), fills IOParams and returns without touching the
// bitmap.
//
// Codecs are re-entrant: they use their arguments, their locals and
// process-wide settings written at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "imaging/io/imagelimits.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TIEBitmap;
class TIOParamsVals;

// ---------------------------------------------------------------------------
// The abort flag

// True when the shared abort flag is set (false without a flag).
inline bool IECodecAborting(const TProgressRec& Progress) {
  return Progress.Aborting != nullptr && Progress.Aborting->load(std::memory_order_relaxed);
}
// Sets the shared abort flag: how a codec reports failure (or stops).
inline void IECodecSetAbort(TProgressRec& Progress) {
  if (Progress.Aborting != nullptr) Progress.Aborting->store(true, std::memory_order_relaxed);
}
// Sets the abort flag and says why the read failed (a sentence without a
// final full stop, for the load's message); the first reason given stays.
void IECodecFail(TProgressRec& Progress, const std::string& Reason);
// The same where nothing may raise (the reason is dropped when it cannot be
// kept).
void IECodecFailNoThrow(TProgressRec& Progress, const char* Reason) noexcept;

// The reasons the readers share.
inline constexpr const char* IEReasonNotFormat = "The data are not of this file format";
inline constexpr const char* IEReasonTooLarge =
    "The picture is larger than the image size limit (or its data cannot make it)";
inline constexpr const char* IEReasonNoMemory = "There is not enough memory for the picture";
inline constexpr const char* IEReasonCut = "The data end before the picture does";
inline constexpr const char* IEReasonDamaged = "The data are damaged";
inline constexpr const char* IEReasonUnsupported = "This kind of picture of the format is not supported";
inline constexpr const char* IEReasonNoPixels = "The file holds no pixel data";
inline constexpr const char* IEReasonNoFrame = "The file has no such page or frame";

// ---------------------------------------------------------------------------
// Progress of a row loop

// How often the callback runs: only when the percentage changes (the JPEG
// reader and writer and the PNG reader), or after every unit (the PNG writer
// and the simpler codecs).
enum TIECodecProgressMode : uint8_t { iecpOnChange, iecpEveryUnit };

// Drives TProgressRec over a loop of Units units (rows, or rows times passes):
// per1 = 100 / Units (0 for no units), val = 0, the last reported value -1.
// Each Advance adds the units done to val and reports Trunc(val x per1) to
// fOnProgress, then answers whether the loop may go on (false once the abort
// flag is set, which the callback may have done).
class TIECodecProgress {
 public:
  TIECodecProgress(TProgressRec& Progress, int64_t Units, TIECodecProgressMode Mode = iecpOnChange);
  // A new pass of an interlaced read: the last reported value goes back to -1
  // (val keeps counting).
  void NewPass() { fLast = -1; }
  bool Advance(int32_t Done = 1);
  bool Aborting() const { return IECodecAborting(fProgress); }
  TProgressRec& Progress() { return fProgress; }

 private:
  TProgressRec& fProgress;
  TIECodecProgressMode fMode;
  int32_t fLast = -1;
};

// ---------------------------------------------------------------------------
// Containment

// Runs Body; any exception it lets out becomes the abort flag, its message
// the reason. True when Body returned normally. The readers' rule (see
// above).
template <class F>
bool IECodecContain(TProgressRec& Progress, F&& Body) noexcept {
  try {
    std::forward<F>(Body)();
    return true;
  } catch (const std::bad_alloc&) {
    IECodecFailNoThrow(Progress, IEReasonNoMemory);
  } catch (const std::exception& e) {
    IECodecFailNoThrow(Progress, e.what());
  } catch (...) {
    IECodecSetAbort(Progress);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Resolution

// Stores a resolution read from a file into IOParams: a value of 0 or below
// (no resolution in the file) becomes IEDefaultImageDpiX / IEDefaultImageDpiY.
void IECodecSetReadDpi(TIOParamsVals& IOParams, int32_t DpiX, int32_t DpiY);
// Stores the size a reader found: Width, Height, OriginalWidth and
// OriginalHeight.
void IECodecSetReadSize(TIOParamsVals& IOParams, int32_t Width, int32_t Height);
// The resolution a writer stores for a value of IOParams: the default for 0
// or below.
int32_t IECodecWriteDpiX(int32_t DpiX);
int32_t IECodecWriteDpiY(int32_t DpiY);

// ---------------------------------------------------------------------------
// Samples

// A sample of Length bits (1 to 8; Value below 2^Length) widened to 8 bits
// with its bits repeated below themselves: 5 bits abcde give abcdeabc, so
// 0x1F gives 0xFF and 0x10 gives 0x84. ImageMagick, libjpeg-turbo and
// browsers widen packed 5-5-5 and 5-6-5 pixels and BMP bit fields this way.
inline uint8_t IECodecRepeatBits(uint32_t Value, int32_t Length) {
  uint32_t out = 0;
  for (int32_t at = 8 - Length; at > -Length; at -= Length) out |= at >= 0 ? Value << at : Value >> -at;
  return static_cast<uint8_t>(out);
}

// ---------------------------------------------------------------------------
// Size limits

// The largest image a reader allocates (IECodecMaxImageBytes, 1 GiB by
// default) and IECodecSizeOK: imaging/io/imagelimits.h.

// Whether DataBytes of compressed data can be what an image of ImageBytes
// (its decoded samples) was made from: true when MaxRatio (the most a byte
// of the compression can expand to) times IECodecPartialSlack times the data
// reaches the image, or when the image is at most IECodecSmallImageBytes.
// A reader asks before it allocates, so a small file that declares a huge
// image costs memory and time in proportion to its data; a file cut short
// still loads in part while it holds a fair share of its data.
inline constexpr int64_t IECodecSmallImageBytes = int64_t(1) << 20;
inline constexpr int64_t IECodecPartialSlack = 4;
bool IECodecDataCanHold(int64_t ImageBytes, int64_t DataBytes, int64_t MaxRatio);

// Allocates Bitmap after IECodecSizeOK (with the format's bits per pixel);
// false, bitmap untouched, when the size is refused or the memory cannot be had.
bool IECodecAllocate(TIEBitmap* Bitmap, int64_t Width, int64_t Height, TIEPixelFormat Format);

// A private copy of Bitmap in Format, for writers that need rows of one
// format (alpha channel included); empty when the memory cannot be had.
std::unique_ptr<TIEBitmap> IECodecConvertedCopy(TIEBitmap* Bitmap, TIEPixelFormat Format);

// A writer's first step: whether it can write Bitmap at all. An empty
// picture (none, or 0 pixels wide or high) and one wider than MaxWidth or
// higher than MaxHeight pixels (the format's fields; 0: no limit of the
// format's own) are refused with the reason, the latter naming Format ("A
// GIF file", "An OS/2 1.x bitmap"), before a byte is written: false, the
// abort flag set. The save then fails with that reason and leaves the file
// as it was.
bool IECodecWritable(TProgressRec& Progress, int64_t Width, int64_t Height, const std::string& Format,
                     int64_t MaxWidth = 0, int64_t MaxHeight = 0);
bool IECodecWritable(TProgressRec& Progress, TIEBitmap* Bitmap, const std::string& Format, int64_t MaxWidth = 0,
                     int64_t MaxHeight = 0);
// The reason a writer gives for a setting it cannot honour: "<Setting> <why>".
void IECodecRefuseSetting(TProgressRec& Progress, const std::string& Setting, const std::string& Why);
// A writer's check of a setting that takes the values First to Last (an
// enumeration's, a version's): true when Value is one; else the save is
// refused naming the setting and its values ("TIFF_Compression 50 is none of
// its values (0 to 11)"), before a byte is written: false, the abort flag set.
bool IECodecSettingIn(TProgressRec& Progress, const std::string& Setting, int64_t Value, int64_t First,
                      int64_t Last);
// The check of a writer that takes its depth from BitsPerSample (and, with
// Samples, its layout from SamplesPerPixel): each 1 at least, else refused
// naming it, as IECodecSettingIn does.
bool IECodecSampleSettings(TProgressRec& Progress, const TIOParamsVals& IOParams, bool Samples);

// ---------------------------------------------------------------------------
// Streams

// Reads Count bytes at the stream's position into Buffer and puts the
// position back. False when fewer bytes are there (the buffer's unread part is
// zeroed) or the stream raises. What a probe uses.
bool IECodecPeek(TStream* Stream, void* Buffer, int64_t Count) noexcept;

// Puts a stream's position back when it goes out of scope.
class TIEStreamPositionKeeper {
 public:
  explicit TIEStreamPositionKeeper(TStream* Stream);
  ~TIEStreamPositionKeeper();
  TIEStreamPositionKeeper(const TIEStreamPositionKeeper&) = delete;
  TIEStreamPositionKeeper& operator=(const TIEStreamPositionKeeper&) = delete;

 private:
  TStream* fStream;
  int64_t fPosition;
};

// Reads exactly Count bytes or raises EAbort (the silent abort a contained
// reader turns into the flag).
void IECodecReadExact(TStream* Stream, void* Buffer, int64_t Count);
// Reads a stream byte by byte through a buffer of its own (the text formats'
// tokenisers). Get answers -1 at the end; the stream's position is left
// ahead of the bytes taken, at most one buffer further.
class TIECodecByteReader {
 public:
  explicit TIECodecByteReader(TStream* Stream) : fStream(Stream) {}
  int Get() {
    if (fPos == fLen && !Fill()) return -1;
    return fBuf[fPos++];
  }
  int Peek() {
    if (fPos == fLen && !Fill()) return -1;
    return fBuf[fPos];
  }
  // Copies up to Count bytes; answers the number copied.
  int64_t Read(void* Buffer, int64_t Count);
  // The stream position of the next byte Get would answer.
  int64_t Position() const { return fStream->Position() - (fLen - fPos); }
  // Bytes left in the stream after the next byte's position.
  int64_t Remaining() const { return fStream->Size() - Position(); }

 private:
  bool Fill();
  TStream* fStream;
  uint8_t fBuf[8192];
  int64_t fPos = 0, fLen = 0;
};

// Reads up to Count bytes (streams may hand out fewer than asked before their
// end, so it reads until the count or the end); the bytes not delivered are
// zero. Returns the bytes read.
int64_t IECodecReadZeroFilled(TStream* Stream, void* Buffer, int64_t Count);
// Writes Count bytes; a short write (or a stream that raises) sets the abort
// flag, keeps the stream's write error (its file and the cause) as the
// failure's reason (IECodecFail) and answers false.
bool IECodecWrite(TStream* Stream, const void* Buffer, int64_t Count, TProgressRec& Progress);

}  // namespace ie
