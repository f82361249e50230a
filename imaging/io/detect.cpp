#include "imaging/io/detect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/iostreams.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Puts the stream back at the position it had when the guard was made, on
// every way out, without letting a failing seek escape.
class PositionGuard {
 public:
  explicit PositionGuard(TStream* s) : fStream(s), fPos(s->Position()) {}
  ~PositionGuard() { Restore(); }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;
  int64_t Pos() const { return fPos; }
  void Restore() noexcept {
    try {
      if (fStream->Position() != fPos) fStream->SetPosition(fPos);
    } catch (...) {}
  }

 private:
  TStream* fStream;
  int64_t fPos;
};

// Reads exactly n bytes from the position; false when fewer arrive (missing
// bytes never match). The caller's guard puts the position back.
bool ReadExact(TStream* s, uint8_t* buf, int64_t n) { return s->Read(buf, n) == n; }

const char* const kTagText[] = {"JFIF", "PCX2", "TIFF"};

// The tag taken as text up to the first zero byte: the four tag bytes and a
// zero byte.
bool TagMatches(const uint8_t* b, const char* tag) { return std::memcmp(b, tag, 4) == 0 && b[4] == 0; }

// Runs one test from the guard's position and puts the position back.
template <typename F>
bool Test(TStream* s, PositionGuard& g, F f) {
  g.Restore();
  const bool r = f();
  g.Restore();
  return r;
}

template <size_t N>
bool HeadTest(TStream* s, PositionGuard& g, bool (*check)(const std::array<uint8_t, N>&)) {
  return Test(s, g, [&] {
    std::array<uint8_t, N> b{};
    return ReadExact(s, b.data(), N) && check(b);
  });
}

// Steps of the sequence after the fixed header tests: a probe slot and the
// file-type id it gives. Kept in detection order; the weak probes (TGA, PNM)
// come after the strong signatures.
struct ProbeStep {
  TIEFormatProbe probe;
  int32_t id;
};
const ProbeStep kProbesA[] = {{iepDICOM, ioDICOM}, {iepICO, ioICO}, {iepCUR, ioCUR}, {iepTGA, ioTGA},
                              {iepPXM, ioPXM},     {iepJP2, ioJP2}, {iepJ2K, ioJ2K}};
const ProbeStep kProbesB[] = {{iepDCX, ioDCX}, {iepWMF, ioWMF}, {iepEMF, ioEMF},    {iepPSD, ioPSD},
                              {iepIEV, ioIEV}, {iepLYR, ioLYR}, {iepVectAll, ioALL}};

int32_t DetectFrom(TStream* s, PositionGuard& g) {
  const int64_t S = s->Size();
  if (S > 12 && HeadTest<12>(s, g, [](const std::array<uint8_t, 12>& b) { return TagMatches(b.data(), "JFIF"); }))
    return ioJPEG;
  if (S > 13 &&
      HeadTest<13>(s, g, [](const std::array<uint8_t, 13>& b) { return std::memcmp(b.data(), "GIF", 3) == 0; }))
    return ioGIF;
  if (S > 12 && HeadTest<12>(s, g, [](const std::array<uint8_t, 12>& b) { return TagMatches(b.data(), "PCX2"); }))
    return ioPCX;
  if (S > 4 && Test(s, g, [&] { return IEIsOldPCXHeader(s); })) return ioPCX;
  if (S > 14 && HeadTest<14>(s, g, [](const std::array<uint8_t, 14>& b) { return b[0] == 'B' && b[1] == 'M'; }))
    return ioBMP;
  if (S > 128 && HeadTest<128>(s, g, [](const std::array<uint8_t, 128>& b) { return b[0] == 0x0A && b[1] <= 5; }))
    return ioPCX;
  if (S > 12 && HeadTest<12>(s, g, [](const std::array<uint8_t, 12>& b) { return TagMatches(b.data(), "TIFF"); }))
    return ioTIFF;
  auto probe = [&](TIEFormatProbe p) { return Test(s, g, [&] { return IERunFormatProbe(p, s); }); };
  if (probe(iepHDP)) return ioHDP;
  if (probe(iepTIFF) && !probe(iepTIFFCameraRaw)) return ioTIFF;
  if (S > 8 && probe(iepPNG)) return ioPNG;
  for (const ProbeStep& p : kProbesA)
    if (probe(p.probe)) return p.id;
  if (Test(s, g, [&] { return IEDetectAVI(s); })) return ioAVI;
  for (const ProbeStep& p : kProbesB)
    if (probe(p.probe)) return p.id;
  if (Test(s, g, [&] { return IEFindJpegStart(s, true) >= 0; })) return ioJPEG;
  for (const auto& e : IEFileFormatList())
    if (e->TryFunction && Test(s, g, [&] { return e->TryFunction(s, e->FileType); })) return e->FileType;
  if (probe(iepRAW)) return ioRAW;
  return ioUnknown;
}

}  // namespace

int32_t IEDetectStreamFormat(TStream* Stream) {
  std::string failure;
  return IEDetectStreamFormat(Stream, failure);
}

int32_t IEDetectStreamFormat(TStream* Stream, std::string& Failure) {
  Failure.clear();
  if (!Stream) return ioUnknown;
  try {
    PositionGuard g(Stream);
    try {
      return DetectFrom(Stream, g);
    } catch (const std::bad_alloc&) {
      Failure = msg::OutOfMemory;
      return ioUnknown;
    } catch (...) {
      return ioUnknown;  // a read that failed: a file stream keeps it (ReadFailure) for the caller
    }
  } catch (...) {
    // The stream could not even tell its position.
    return ioUnknown;
  }
}

bool IEDetectAVI(TStream* Stream) {
  PositionGuard g(Stream);
  uint8_t b[12];
  return ReadExact(Stream, b, 12) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

bool IEIsOldPCXHeader(TStream* Stream) {
  PositionGuard g(Stream);
  uint8_t b[4];
  return ReadExact(Stream, b, 4) && std::memcmp(b, "PCX", 3) == 0 && b[3] == 0;
}

int32_t IEDetectFileFormat(const std::string& FileName, bool VerifyExtension) {
  std::string readError;
  return IEDetectFileFormat(FileName, VerifyExtension, readError);
}

int32_t IEDetectFileFormat(const std::string& FileName, bool VerifyExtension, std::string& ReadError) {
  ReadError.clear();
  try {
    if (FileName.empty() || !IEFileExistsW(FileName)) return ioUnknown;
  } catch (const Exception& e) {
    // A file the system cannot tell about: the caller gets the reason.
    ReadError = e.Message();
    return ioUnknown;
  }
  int32_t content = ioUnknown;
  try {
    TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    content = IEDetectStreamFormat(&fs, ReadError);
    if (!ReadError.empty()) return ioUnknown;
    // The probes take a read that fails for a format that does not match.
    ReadError = fs.ReadFailure();
    if (!ReadError.empty()) return ioUnknown;
  } catch (const EFOpenError& e) {
    // A file that cannot be opened (a failing disk, no permission) is no
    // file without a picture: the caller gets the reason, as for a read
    // that fails. One gone since, or no regular file (a pipe, a device),
    // holds no picture.
    try {
      if (RegularFileExists(FileName)) {
        ReadError = e.Message();
        return ioUnknown;
      }
    } catch (const Exception& q) {
      ReadError = q.Message();
      return ioUnknown;
    }
  } catch (const std::bad_alloc&) {
    // Not the file's fault: the caller gets the reason.
    ReadError = msg::OutOfMemory;
    return ioUnknown;
  } catch (...) {
    content = ioUnknown;
  }
  const TIEFileFormatInfo* e = IEFileFormatByExtension(LowerCase(ExtractFileExt(FileName)));
  // Camera RAW files built on TIFF.
  if (e && e->FileType == ioRAW && content == ioTIFF) return ioRAW;
  // An added format's extension decides whatever the content says.
  if (e && !e->InternalFormat) return e->FileType;
  if (VerifyExtension && content != ioUnknown) {
    if (!e) return ioUnknown;
    if (content == ioICO || content == ioCUR) return e->FileType;
    if (content != e->FileType) return ioUnknown;
  }
  return content;
}

bool IEIsLoadableExtension(const std::string& FileName, bool AcceptVideo) {
  const std::string ext = LowerCase(ExtractFileExt(FileName));
  // Video files are matched by their whole extension.
  for (const char* v : {".avi", ".wmv", ".mpg", ".mpeg"})
    if (ext == v) return AcceptVideo;
  const TIEFileFormatInfo* e = IEFileFormatByExtension(ext);
  return e && e->ReadFunction;
}

// --- Stream header ----------------------------------------------------------------------

int64_t IEBeginStreamHeader(TStream* Stream) {
  const int64_t H = Stream->Position();
  const uint8_t zero[IEStreamHeaderSize] = {};
  Stream->WriteBuffer(zero, IEStreamHeaderSize);
  return H;
}

void IEEndStreamHeader(TStream* Stream, int64_t H, TIEStreamHeaderTag Tag) {
  const int64_t E = Stream->Position();
  const int64_t len = E - H - IEStreamHeaderSize;
  const uint32_t len32 = static_cast<uint32_t>(static_cast<int32_t>(len));
  uint8_t b[IEStreamHeaderSize] = {};
  std::memcpy(b, kTagText[Tag], 4);
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(len32 >> (8 * i));
  Stream->SetPosition(H);
  Stream->WriteBuffer(b, IEStreamHeaderSize);
  Stream->SetPosition(E);
}

bool IEReadStreamHeader(TStream* Stream, TIEStreamHeaderTag Tag, int32_t& Length) {
  const int64_t H = Stream->Position();
  uint8_t b[IEStreamHeaderSize];
  if (Stream->Read(b, IEStreamHeaderSize) != IEStreamHeaderSize || !TagMatches(b, kTagText[Tag])) {
    Stream->SetPosition(H);
    return false;
  }
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[8 + i]) << (8 * i);
  Length = static_cast<int32_t>(v);
  return true;
}

bool IEPCXStreamData(TStream* Stream, bool StreamHeaders, TIEPCXStreamData& Data) {
  const int64_t size = Stream->Size();
  Data = {};
  if (!StreamHeaders) {
    Data.BlockSize = std::max<int64_t>(0, size - Stream->Position());
    return true;
  }
  const int64_t H = Stream->Position();
  int32_t len = 0;
  if (IEReadStreamHeader(Stream, iehPCX2, len)) {
    const int64_t start = H + IEStreamHeaderSize;
    Data.BlockSize = std::clamp<int64_t>(len, 0, std::max<int64_t>(0, size - start));
    Data.EndPos = start + std::max<int32_t>(len, 0);
    return true;
  }
  if (IEIsOldPCXHeader(Stream)) {
    Stream->SetPosition(H + 4);
    Data.BlockSize = std::max<int64_t>(0, size - (H + 4));
    return true;
  }
  return false;
}

}  // namespace ie
