// A small codec the dispatch tests install for the formats they use: a
// 19-byte header ("FK", the file-type id, width, height, DpiX, DpiY as
// little-endian 32-bit values) and the pixels as 24-bit rows. Its probe
// answers for the PNG slot, so content detection finds it as PNG. Every
// write and read is logged with its file-type id; Mode makes the writer
// fail half way or raise.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

namespace ie::test {

struct FakeCodecLog {
  enum Mode { Normal, AbortHalfWay, Raise };
  static inline Mode mode = Normal;
  static inline std::vector<int32_t> writes, reads, previews;
  // The pixel format of the image each write got.
  static inline std::vector<TIEPixelFormat> writeFormats;
  // What reads give as resolution when DpiX/DpiY are not in the data.
  static inline void Reset() {
    mode = Normal;
    writes.clear();
    reads.clear();
    previews.clear();
    writeFormats.clear();
  }
};

inline constexpr int64_t kFakeHeader = 19;

inline void PutLE32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The bytes the fake writer gives for an image.
inline std::string FakeEncode(TIEBitmap* Bitmap, int32_t FileType, int32_t DpiX, int32_t DpiY) {
  std::string s = "FK";
  s += static_cast<char>(FileType);
  PutLE32(s, static_cast<uint32_t>(Bitmap->Width()));
  PutLE32(s, static_cast<uint32_t>(Bitmap->Height()));
  PutLE32(s, static_cast<uint32_t>(DpiX));
  PutLE32(s, static_cast<uint32_t>(DpiY));
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      const TRGB c = Bitmap->GetPixels_ie24RGB(x, y);
      s += static_cast<char>(c.r);
      s += static_cast<char>(c.g);
      s += static_cast<char>(c.b);
    }
  return s;
}

inline TIEFormatCodec FakeCodec(int32_t FileType) {
  TIEFormatCodec c;
  c.Write = [FileType](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
    FakeCodecLog::writes.push_back(FileType);
    FakeCodecLog::writeFormats.push_back(Bitmap->PixelFormat());
    if (FakeCodecLog::mode == FakeCodecLog::Raise) throw EWriteError("fake writer failed");
    TIEBitmap copy;
    copy.Assign(Bitmap);
    copy.SetPixelFormat(ie24RGB);
    const std::string bytes = FakeEncode(&copy, FileType, Params.DpiX(), Params.DpiY());
    if (FakeCodecLog::mode == FakeCodecLog::AbortHalfWay) {
      Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size() / 2));
      *Progress.Aborting = true;
      return;
    }
    Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  };
  c.Read = [FileType](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool Preview) {
    (Preview ? FakeCodecLog::previews : FakeCodecLog::reads).push_back(FileType);
    uint8_t h[kFakeHeader];
    if (Stream->Read(h, kFakeHeader) != kFakeHeader || h[0] != 'F' || h[1] != 'K') {
      *Progress.Aborting = true;
      return;
    }
    const auto w = static_cast<int32_t>(GetLE32(h + 3)), hh = static_cast<int32_t>(GetLE32(h + 7));
    if (w <= 0 || hh <= 0 || w > 4096 || hh > 4096) {
      *Progress.Aborting = true;
      return;
    }
    Params.SetWidth(w);
    Params.SetHeight(hh);
    Params.SetDpiX(static_cast<int32_t>(GetLE32(h + 11)));
    Params.SetDpiY(static_cast<int32_t>(GetLE32(h + 15)));
    Params.SetImageCount(1);
    if (Preview) return;
    Bitmap->Allocate(w, hh, ie24RGB);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int32_t y = 0; y < hh; ++y) {
      if (Stream->Read(row.data(), static_cast<int64_t>(row.size())) != static_cast<int64_t>(row.size())) {
        *Progress.Aborting = true;  // what was read stays
        return;
      }
      for (int32_t x = 0; x < w; ++x) Bitmap->SetPixels_ie24RGB(x, y, TRGB{row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
    }
  };
  return c;
}

// True when the stream at its position holds a fake image.
inline bool FakeProbe(TStream* Stream) {
  char m[2] = {};
  const int64_t pos = Stream->Position();
  const bool ok = Stream->Read(m, 2) == 2 && m[0] == 'F' && m[1] == 'K';
  Stream->SetPosition(pos);
  return ok;
}

// Installs the fake codec for these ids (and the probe in the PNG slot);
// removes them again on destruction.
class FakeCodecs {
 public:
  explicit FakeCodecs(std::vector<int32_t> Ids) : ids_(std::move(Ids)) {
    FakeCodecLog::Reset();
    for (int32_t id : ids_) IESetFormatCodec(id, FakeCodec(id));
    IESetFormatProbe(iepPNG, FakeProbe);
    // DCX saves insert a page into a new file: the fake writer serves.
    TIEFormatPages dcx;
    dcx.Insert = [write = FakeCodec(ioDCX).Write](TStream* s, TIEBitmap* b, TIOParamsVals& p, TProgressRec& r) {
      write(s, b, p, r);
      return 1;
    };
    IESetFormatPages(ioDCX, dcx);
  }
  ~FakeCodecs() {
    for (int32_t id : ids_) IESetFormatCodec(id, {});
    IESetFormatProbe(iepPNG, {});
    IESetFormatPages(ioDCX, {});
  }
  FakeCodecs(const FakeCodecs&) = delete;
  FakeCodecs& operator=(const FakeCodecs&) = delete;

 private:
  std::vector<int32_t> ids_;
};

// Every id with a writer in the registry or a saver of its own.
inline std::vector<int32_t> AllWritableIds() {
  return {1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 16, 17, 18, 19, 21, 24, 29};
}

}  // namespace ie::test
