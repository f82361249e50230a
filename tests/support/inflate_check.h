// Runs our Deflate decoder and zlib's inflate (one call, the same input and
// output room) and describes how they differ: the same bytes written, and the
// same outcome (the stream's end with the same input used, a data error, a
// dictionary asked for, or a stop for want of output room or of input).
// Used by the decoder's tests and its fuzz target.
#pragma once

#include <sanitizer/asan_interface.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/inflate.h"

namespace inflatecheck {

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

// Compares our decoder with zlib over many inputs, reusing zlib's stream
// (reset between calls, as fresh as a new one) and the output buffers: the
// tests run tens of thousands of comparisons, and a fresh zlib state and
// fresh buffers each time cost more than the decoding under the address
// sanitizer. Ours still writes into exactly Room bytes: the buffer's bytes
// past Room are poisoned, so that the address sanitizer sees any write past
// it, as it sees one before the buffer's start.
class TChecker {
 public:
  TChecker() = default;
  TChecker(const TChecker&) = delete;
  TChecker& operator=(const TChecker&) = delete;
  ~TChecker() {
    if (fZReady) inflateEnd(&fZ);
    ASAN_UNPOISON_MEMORY_REGION(fOurs.data(), fOurs.size());
  }

  // Empty when both agree (see Compare below).
  std::string Compare(ie::TIEInflater& Ours, const uint8_t* In, size_t InSize, size_t Room,
                      ie::TIEInflateWrapper Wrapper, ie::TIEInflateStatus* Status = nullptr) {
    uint8_t* out = OursRoom(Room);
    const ie::TIEInflateResult r = Ours.Inflate(In, InSize, out, Room, Wrapper);
    if (Status != nullptr) *Status = r.Status;
    const int rc = RunZlib(In, InSize, Room, Wrapper);
    const size_t zUsed = Room - fZ.avail_out;
    std::string why;
    if (r.OutUsed > Room) return "wrote past its room";
    if (r.OutUsed != zUsed || (r.OutUsed != 0 && std::memcmp(out, fZOut.data(), r.OutUsed) != 0))
      why = "output differs (ours " + std::to_string(r.OutUsed) + " bytes, zlib " + std::to_string(zUsed) + "); ";
    bool same = false;
    switch (rc) {
      case Z_STREAM_END: same = r.Status == ie::iisEnd && r.InUsed == InSize - fZ.avail_in; break;
      case Z_DATA_ERROR: same = r.Status == ie::iisBadData; break;
      case Z_NEED_DICT: same = r.Status == ie::iisNeedDictionary; break;
      case Z_OK:
      case Z_BUF_ERROR:
        same = (r.Status == ie::iisOutputFull && fZ.avail_out == 0) ||
               (r.Status == ie::iisTruncated && fZ.avail_in == 0);
        break;
      default: break;
    }
    if (!same)
      why += std::string("ours: ") + StatusName(r.Status) + " after " + std::to_string(r.InUsed) +
             " bytes in; zlib: " + std::to_string(rc) + " with " + std::to_string(fZ.avail_in) + " bytes in and " +
             std::to_string(fZ.avail_out) + " of room left";
    return why;
  }

 private:
  // Room zeroed bytes for ours (null for none, as an empty vector gives),
  // the rest of the buffer poisoned.
  uint8_t* OursRoom(size_t Room) {
    ASAN_UNPOISON_MEMORY_REGION(fOurs.data(), fOurs.size());
    if (Room > fOurs.size()) fOurs.resize(Room);
    if (Room == 0) {
      ASAN_POISON_MEMORY_REGION(fOurs.data(), fOurs.size());
      return nullptr;
    }
    std::memset(fOurs.data(), 0, Room);
    ASAN_POISON_MEMORY_REGION(fOurs.data() + Room, fOurs.size() - Room);
    return fOurs.data();
  }

  // zlib's inflate in one call; its output is fZOut[0, Room - avail_out).
  int RunZlib(const uint8_t* In, size_t InSize, size_t Room, ie::TIEInflateWrapper Wrapper) {
    const int bits = Wrapper == ie::iiwRaw ? -15 : 15;
    if (!fZReady) {
      inflateInit2(&fZ, bits);
      fZReady = true;
    } else {
      inflateReset2(&fZ, bits);
    }
    // A reset turns the check of the trailer back on.
    if (Wrapper == ie::iiwZlib) inflateValidate(&fZ, 0);
    if (fZOut.size() < Room + 1) fZOut.resize(Room + 1);  // (zlib wants a buffer even for no room)
    static const uint8_t none = 0;
    fZ.next_in = const_cast<Bytef*>(InSize != 0 ? In : &none);
    fZ.avail_in = static_cast<uInt>(InSize);
    fZ.next_out = fZOut.data();
    fZ.avail_out = static_cast<uInt>(Room);
    return inflate(&fZ, Z_NO_FLUSH);
  }

  z_stream fZ{};
  bool fZReady = false;
  std::vector<uint8_t> fOurs, fZOut;
};

// Runs our decoder and zlib once on In and describes how they differ; empty
// when both agree. Status, when given, receives ours.
inline std::string Compare(ie::TIEInflater& Ours, const uint8_t* In, size_t InSize, size_t Room,
                           ie::TIEInflateWrapper Wrapper, ie::TIEInflateStatus* Status = nullptr) {
  TChecker checker;
  return checker.Compare(Ours, In, InSize, Room, Wrapper, Status);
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
