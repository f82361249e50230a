// The any-map reader, its header tokens and the probe.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// A sample of 0 to MaxVal as the nearest of 0 to Top, as netpbm scales
// between depths.
int64_t Scaled(int64_t V, int64_t MaxVal, int64_t Top) { return (V * Top + MaxVal / 2) / MaxVal; }

bool IsAlnum(int c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// A token by the rule of IEReadPXMToken over a source of bytes (-1 at the
// end) and a look at the next one. With LeaveHash a "#" that ends a token
// is not consumed: a comment may follow a value without a blank ("640#x"),
// and other readers take it as the value and a comment, so the next call
// returns that comment.
template <class GetByte, class PeekByte>
std::string ReadToken(GetByte&& Get, PeekByte&& Peek, bool LeaveHash) {
  int c;
  do {
    c = Get();
    if (c < 0) return {};
  } while (!IsAlnum(c) && c != '#');
  std::string t(1, static_cast<char>(c));
  if (c == '#') {
    // A comment runs to the end of its line; the line end is consumed.
    std::string text;
    while ((c = Get()) >= 0 && c != '\n' && c != '\r') text += static_cast<char>(c);
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return t + text.substr(b, e - b);
  }
  while ((c = Peek()) >= 0 && IsAlnum(c)) {
    t += static_cast<char>(c);
    Get();
  }
  // The byte that ends the token.
  if (c >= 0 && !(LeaveHash && c == '#')) Get();
  return t;
}

// The value of a decimal token, -1 when it is not one; large values stop at
// a ceiling above every size and sample the formats allow.
int64_t TokenNumber(const std::string& T) {
  if (T.empty()) return -1;
  int64_t v = 0;
  for (char c : T) {
    if (c < '0' || c > '9') return -1;
    v = std::min<int64_t>(v * 10 + (c - '0'), int64_t{1} << 40);
  }
  return v;
}

struct THeader {
  std::string Magic;
  int64_t Width = -1, Height = -1, MaxVal = 0;
};

// Reads the header tokens (comments go to Comments when given). False when
// the stream ended first.
template <class GetByte, class PeekByte>
bool ReadHeader(GetByte&& Get, PeekByte&& Peek, THeader& H, TStringList* Comments) {
  int field = 0;  // 0 magic, 1 width, 2 height, 3 maxval
  while (true) {
    const std::string t = ReadToken(Get, Peek, true);
    if (t.empty()) return false;
    if (t[0] == '#') {
      if (Comments) Comments->Add(t.substr(1));
      continue;
    }
    switch (field++) {
      case 0:
        H.Magic = t;
        if (t == "P1" || t == "P4") H.MaxVal = 1;
        break;
      case 1: H.Width = TokenNumber(t); break;
      case 2:
        H.Height = TokenNumber(t);
        if (H.MaxVal == 1) return true;
        break;
      default: H.MaxVal = TokenNumber(t); return true;
    }
  }
}

void SetGrey(uint8_t* Row, int64_t x, uint8_t v) { std::memset(Row + 3 * x, v, 3); }

}  // namespace

std::string IEReadPXMToken(TStream* Stream) {
  // One byte read ahead at most, consumed before the return: here the byte
  // that ends a token is always consumed, "#" too.
  int ahead = -2;  // -2: none
  auto get = [&]() -> int {
    if (ahead != -2) {
      const int c = ahead;
      ahead = -2;
      return c;
    }
    uint8_t b;
    return Stream->Read(&b, 1) == 1 ? b : -1;
  };
  auto peek = [&]() -> int {
    if (ahead == -2) ahead = get();
    return ahead;
  };
  return ReadToken(get, peek, false);
}

bool IEDetectPXM(TStream* Stream) {
  TIEStreamPositionKeeper keep(Stream);
  try {
    TIECodecByteReader in(Stream);
    // The header is looked for in a bounded prefix: blanks or a comment
    // without end (a device, a stream of spaces) end the probe, they do not
    // keep it reading.
    int64_t taken = 0;
    const auto get = [&] { return taken < kPXMProbeBytes ? (++taken, in.Get()) : -1; };
    const auto peek = [&] { return taken < kPXMProbeBytes ? in.Peek() : -1; };
    bool bilevel = false;
    int64_t width = 0, height = 0;
    int field = 0;
    for (int n = 0; n < 501; ++n) {
      const std::string t = ReadToken(get, peek, true);
      if (t.empty()) break;
      if (t[0] == '#') continue;
      if (field == 0) {
        if (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6') return false;
        bilevel = t == "P1" || t == "P4";
        field = 1;
      } else if (field == 1) {
        width = TokenNumber(t);
        // A width of 0 lets the next token be the width again.
        if (width != 0) field = 2;
      } else if (field == 2) {
        height = TokenNumber(t);
        if (bilevel) break;
        field = 3;
      } else {
        break;  // maxval, not checked
      }
    }
    return width > 0 && height > 0;
  } catch (...) {
    return false;
  }
}

void IEDecodePXM(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly) {
  IOParams.PXM_Comments()->Clear();
  IECodecContain(Progress, [&] {
    TIECodecByteReader in(Stream);
    auto get = [&] { return in.Get(); };
    auto peek = [&] { return in.Peek(); };
    THeader h;
    ReadHeader(get, peek, h, IOParams.PXM_Comments());
    // A comment right after the last token, with its line end, stands for
    // the one blank before binary rows.
    if (in.Peek() == '#') IOParams.PXM_Comments()->Add(ReadToken(get, peek, true).substr(1));
    const std::string& m = h.Magic;
    const bool known = m.size() == 2 && m[0] == 'P' && m[1] >= '1' && m[1] <= '6';
    // A maxval of 0 would divide; above 65535 samples do not fit 16 bits.
    if (!known || h.Width <= 0 || h.Height <= 0 || h.MaxVal <= 0 || h.MaxVal > 65535 ||
        !IECodecSizeOK(h.Width, h.Height, 1)) {
      IECodecFail(Progress, "The header is damaged or declares a picture beyond the image size limit");
      return;
    }
    const char kind = m[1];
    const int32_t width = static_cast<int32_t>(h.Width), height = static_cast<int32_t>(h.Height);
    const int64_t maxval = h.MaxVal;
    const bool wide = maxval > 255;
    const bool native = IOParams.IsNativePixelFormat();
    IOParams.FreeColorMap();
    IECodecSetReadSize(IOParams, width, height);
    IOParams.SetImageCount(1);
    IOParams.SetDpiX(IEDefaultImageDpiX);
    IOParams.SetDpiY(IEDefaultImageDpiY);
    const bool bilevel = kind == '1' || kind == '4';
    const bool colour = kind == '3' || kind == '6';
    IOParams.SetBitsPerSample(bilevel ? 1 : (wide && (kind == '5' || kind == '6')) ? 16 : 8);
    IOParams.SetSamplesPerPixel(colour ? 3 : 1);
    Progress.per1 = 100.0 / height;
    if (ParamsOnly) return;

    TIEPixelFormat pf = ie24RGB;
    if (bilevel) pf = ie1g;
    else if (native && wide && kind == '5') pf = ie16g;
    else if (native && wide && kind == '6') pf = ie48RGB;
    // Bytes of data per pixel at least: text needs a digit and a separator
    // (P1 a digit), binary its samples.
    const int64_t samples = colour ? 3 : 1;
    const int64_t bitmapBytes = IEBitmapRowLen(width, IEBitsPerPixel[pf], 8) * height;
    int64_t dataBytes = in.Remaining() + 1;
    int64_t expansion = 1;
    switch (kind) {
      case '1': expansion = 1; break;
      case '2':
      case '3': expansion = 3; break;
      case '4': expansion = 1; break;
      default: expansion = (pf == ie24RGB && !colour) ? 3 : 1; break;
    }
    if (!IECodecDataCanHold(bitmapBytes, dataBytes, expansion) || !IECodecAllocate(Bitmap, width, height, pf)) {
      IECodecFail(Progress, IEReasonTooLarge);
      return;
    }
    TIECodecProgress progress(Progress, height, iecpEveryUnit);
    // A sample read as text: comments are skipped, a token that is no
    // number reads 0 and values are clamped to maxval. -1 at the end.
    auto textSample = [&]() -> int64_t {
      while (true) {
        const std::string t = ReadToken(get, peek, true);
        if (t.empty()) return -1;
        if (t[0] == '#') continue;
        return std::clamp<int64_t>(TokenNumber(t), 0, maxval);
      }
    };
    const int64_t sampleBytes = wide ? 2 : 1;
    std::vector<uint8_t> buf(static_cast<size_t>(width * samples * sampleBytes) + 8);
    bool cut = false;
    for (int32_t y = 0; y < height && !cut; ++y) {
      auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      switch (kind) {
        case '1': {
          std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
          for (int32_t x = 0; x < width;) {
            const int c = in.Get();
            if (c < 0) {
              cut = true;
              break;
            }
            if (c == '#') {
              while ((in.Peek() >= 0) && in.Peek() != '\n' && in.Peek() != '\r') in.Get();
              continue;
            }
            if (c != '0' && c != '1') continue;
            // "0" is white: the bit is set.
            if (c == '0') IESetBit(row, x, true);
            ++x;
          }
          break;
        }
        case '2':
        case '3':
          for (int64_t x = 0; x < width && !cut; ++x) {
            int64_t v[3] = {0, 0, 0};
            for (int64_t s = 0; s < samples; ++s) {
              v[s] = textSample();
              if (v[s] < 0) {
                cut = true;
                break;
              }
              v[s] = Scaled(v[s], maxval, 255);
            }
            if (cut) break;
            if (colour) {
              row[3 * x] = static_cast<uint8_t>(v[2]);
              row[3 * x + 1] = static_cast<uint8_t>(v[1]);
              row[3 * x + 2] = static_cast<uint8_t>(v[0]);
            } else {
              SetGrey(row, x, static_cast<uint8_t>(v[0]));
            }
          }
          break;
        case '4': {
          const int64_t n = (width + 7) / 8;
          const int64_t got = in.Read(row, n);
          if (got < n) cut = true;
          // 1 is black on file, white in the bitmap.
          IEInvertBytes(row, got);
          break;
        }
        default: {
          const int64_t n = width * samples * sampleBytes;
          const int64_t got = in.Read(buf.data(), n);
          if (got < n) {
            cut = true;
            std::memset(buf.data() + got, 0, static_cast<size_t>(n - got));
          }
          const int64_t count = (got / sampleBytes) / samples;  // whole pixels read
          auto sample = [&](int64_t i) -> int64_t {
            const int64_t v = wide ? (buf[2 * i] << 8 | buf[2 * i + 1]) : buf[i];
            return std::min(v, maxval);
          };
          if (pf == ie16g) {
            auto* out = reinterpret_cast<uint16_t*>(row);
            for (int64_t x = 0; x < count; ++x) out[x] = static_cast<uint16_t>(Scaled(sample(x), maxval, 65535));
          } else if (pf == ie48RGB) {
            auto* out = reinterpret_cast<uint16_t*>(row);
            for (int64_t i = 0; i < count * 3; ++i) out[i] = static_cast<uint16_t>(Scaled(sample(i), maxval, 65535));
          } else if (colour) {
            for (int64_t x = 0; x < count; ++x) {
              row[3 * x] = static_cast<uint8_t>(Scaled(sample(3 * x + 2), maxval, 255));
              row[3 * x + 1] = static_cast<uint8_t>(Scaled(sample(3 * x + 1), maxval, 255));
              row[3 * x + 2] = static_cast<uint8_t>(Scaled(sample(3 * x), maxval, 255));
            }
          } else {
            for (int64_t x = 0; x < count; ++x) SetGrey(row, x, static_cast<uint8_t>(Scaled(sample(x), maxval, 255)));
          }
          break;
        }
      }
      if (!progress.Advance()) return;
    }
    if (cut) IECodecFail(Progress, IEReasonCut);
  });
}

}  // namespace ie
