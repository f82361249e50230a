// Runs our Deflate decoder and zlib's inflate (one call, the same input and
// output room) and describes how they differ: the same bytes written, and the
// same outcome (the stream's end with the same input used, a data error, a
// dictionary asked for, or a stop for want of output room or of input).
// Used by the decoder's tests and its fuzz target.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/inflate.h"

namespace inflatecheck {

struct TZlibRun {
  int Rc = Z_OK;
  size_t InLeft = 0, OutLeft = 0;
  std::vector<uint8_t> Out;
};

inline TZlibRun RunZlib(const uint8_t* In, size_t InSize, size_t Room, ie::TIEInflateWrapper Wrapper) {
  TZlibRun run;
  z_stream z{};
  inflateInit2(&z, Wrapper == ie::iiwRaw ? -15 : 15);
  if (Wrapper == ie::iiwZlib) inflateValidate(&z, 0);
  std::vector<uint8_t> out(Room + 1);  // (zlib wants a buffer even for no room)
  static const uint8_t none = 0;
  z.next_in = const_cast<Bytef*>(InSize != 0 ? In : &none);
  z.avail_in = static_cast<uInt>(InSize);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(Room);
  run.Rc = inflate(&z, Z_NO_FLUSH);
  run.InLeft = z.avail_in;
  run.OutLeft = z.avail_out;
  out.resize(Room - z.avail_out);
  run.Out = std::move(out);
  inflateEnd(&z);
  return run;
}

inline const char* StatusName(ie::TIEInflateStatus S) {
  switch (S) {
    case ie::iisEnd: return "end";
    case ie::iisOutputFull: return "output full";
    case ie::iisTruncated: return "truncated";
    case ie::iisBadData: return "bad data";
    case ie::iisNeedDictionary: return "needs a dictionary";
  }
  return "?";
}

// Empty when both agree. Ours writes into a buffer of exactly Room bytes (so
// that the address sanitizer sees any write past it). Status, when given,
// receives ours.
inline std::string Compare(ie::TIEInflater& Ours, const uint8_t* In, size_t InSize, size_t Room,
                           ie::TIEInflateWrapper Wrapper, ie::TIEInflateStatus* Status = nullptr) {
  std::vector<uint8_t> out(Room);
  const ie::TIEInflateResult r = Ours.Inflate(In, InSize, out.data(), Room, Wrapper);
  if (Status != nullptr) *Status = r.Status;
  const TZlibRun z = RunZlib(In, InSize, Room, Wrapper);
  std::string why;
  if (r.OutUsed > Room) return "wrote past its room";
  if (r.OutUsed != z.Out.size() || (r.OutUsed != 0 && std::memcmp(out.data(), z.Out.data(), r.OutUsed) != 0))
    why = "output differs (ours " + std::to_string(r.OutUsed) + " bytes, zlib " + std::to_string(z.Out.size()) + "); ";
  bool same = false;
  switch (z.Rc) {
    case Z_STREAM_END: same = r.Status == ie::iisEnd && r.InUsed == InSize - z.InLeft; break;
    case Z_DATA_ERROR: same = r.Status == ie::iisBadData; break;
    case Z_NEED_DICT: same = r.Status == ie::iisNeedDictionary; break;
    case Z_OK:
    case Z_BUF_ERROR:
      same = (r.Status == ie::iisOutputFull && z.OutLeft == 0) || (r.Status == ie::iisTruncated && z.InLeft == 0);
      break;
    default: break;
  }
  if (!same)
    why += std::string("ours: ") + StatusName(r.Status) + " after " + std::to_string(r.InUsed) +
           " bytes in; zlib: " + std::to_string(z.Rc) + " with " + std::to_string(z.InLeft) + " bytes in and " +
           std::to_string(z.OutLeft) + " of room left";
  return why;
}

// Compresses Data with zlib (raw when Wrapper is iiwRaw).
inline std::vector<uint8_t> Deflate(const uint8_t* Data, size_t Size, int Level, int Strategy,
                                    ie::TIEInflateWrapper Wrapper, int WindowBits = 15, int MemLevel = 8) {
  z_stream z{};
  deflateInit2(&z, Level, Z_DEFLATED, Wrapper == ie::iiwRaw ? -WindowBits : WindowBits, MemLevel, Strategy);
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(Size)) + 16);
  static const uint8_t none = 0;
  z.next_in = const_cast<Bytef*>(Size != 0 ? Data : &none);
  z.avail_in = static_cast<uInt>(Size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace inflatecheck
