// A decoder of Deflate data (raw, or inside the two-byte header and Adler-32
// trailer of the zlib wrapper) from one buffer into another, for the Deflate
// strips and tiles of TIFF. It stops where zlib's inflate, given the same
// input and output room in one call, would stop, writes the same bytes, and
// refuses exactly what zlib refuses (see docs/architecture/formats.md).
//
// It never reads outside [In, In + InSize) nor writes outside
// [Out, Out + OutSize), whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ie {

enum TIEInflateStatus : uint8_t {
  // The final block ended (and, wrapped, the four trailer bytes were read).
  iisEnd,
  // The output had no room for the next byte to be written.
  iisOutputFull,
  // The input ended before the stream did.
  iisTruncated,
  // The data is not valid (or the checked trailer differs from the data).
  iisBadData,
  // The zlib header asks for a preset dictionary (after its four-byte
  // identifier).
  iisNeedDictionary,
};

enum TIEInflateWrapper : uint8_t {
  iiwRaw,
  // The zlib header is checked, the trailer read but not compared.
  iiwZlib,
  // The zlib header is checked and the trailer compared with the data.
  iiwZlibChecked,
};

struct TIEInflateResult {
  TIEInflateStatus Status = iisTruncated;
  // Input bytes read: at iisEnd, through the last byte of the stream (the
  // trailer included).
  size_t InUsed = 0;
  // Output bytes written, from Out on.
  size_t OutUsed = 0;
};

// Keeps its decoding tables from one call to the next; one object per thread.
class TIEInflater {
 public:
  TIEInflater();
  ~TIEInflater();
  TIEInflater(const TIEInflater&) = delete;
  TIEInflater& operator=(const TIEInflater&) = delete;

  TIEInflateResult Inflate(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize, TIEInflateWrapper Wrapper);

  // A whole zlib stream at once through libdeflate (faster than Inflate on
  // large buffers): true when the stream is complete and valid, its checksum
  // included, and makes at most OutSize bytes (OutUsed of them, the bytes
  // Inflate makes of it). Otherwise false, with Out's contents undefined:
  // Inflate then gives what the data holds up to the fault. libdeflate also
  // takes a few streams that zlib's rules refuse (a run of code lengths that
  // repeats past the last length) and whose checksum holds; Inflate, as
  // zlib, stops at that fault with iisBadData, having made a beginning of
  // the same bytes.
  bool InflateWholeZlib(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize, size_t& OutUsed);

  struct TTables;

 private:
  std::unique_ptr<TTables> fTables;
  void* fWhole = nullptr;  // libdeflate's decompressor, made on first use
};

// The Adler-32 sum of Size bytes, continuing from Adler (1 to start).
uint32_t IEAdler32(uint32_t Adler, const uint8_t* Data, size_t Size);

}  // namespace ie
