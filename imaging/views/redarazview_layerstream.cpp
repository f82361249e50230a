// TRedarAzView: the layers stream - every layer's placement, flags, name and
// user data with its image - and its content probe.
//
// Layout (little-endian): "ZEVURAZUZIRUV", int32 version (6 written), int32
// image encoding (-1 zlib raw block, -2 raw block, else a file-type id; TIFF
// is written as PNG), int32 layer count; one record per layer (Visible,
// VisibleBox, Transparency, PosX, PosY, Cropped, Locked, magnifier enabled /
// rate / style / source, operation, resized width and height, resample
// filter, use flag, name, user data, IsMask from version 3, Selectable from 4,
// DrawOuter from 6, then the int64 absolute position of the layer's image);
// the images follow the records. Reading stages every layer first and changes
// the view only when the whole stream was valid.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/system.h"

namespace ie {

namespace {

constexpr char kSignature[13] = {'Z', 'E', 'V', 'U', 'R', 'A', 'Z', 'U', 'Z', 'I', 'R', 'U', 'V'};
constexpr int32_t kWrittenVersion = 6;
constexpr int64_t kHeaderSize = 25;
// The smallest record (versions 1 and 2).
constexpr int64_t kMinRecordSize = 43;
// zlib streams are inflated in pieces of this size.
constexpr size_t kInflateChunk = 1 << 20;

void WriteBool(TStream* s, bool v) { s->WriteValue<uint8_t>(v ? 1 : 0); }

// Bounds-checked reading of one stream: every read is checked against the
// bytes left, and a short or invalid read makes the whole load fail.
class TLayerReader {
 public:
  explicit TLayerReader(TStream* s) : fS(s), fSize(s->Size()) {}
  struct Failed {};
  int64_t Left() { return std::max<int64_t>(0, fSize - fS->Position()); }
  int64_t Size() const { return fSize; }
  void Bytes(void* p, int64_t n) {
    if (n < 0 || n > Left() || fS->Read(p, n) != n) throw Failed{};
  }
  template <typename T>
  T Value() {
    T v{};
    Bytes(&v, sizeof v);
    return v;
  }
  bool Bool() {
    const uint8_t b = Value<uint8_t>();
    if (b > 1) throw Failed{};
    return b != 0;
  }
  uint8_t Ranged(uint8_t Count) {
    const uint8_t b = Value<uint8_t>();
    if (b >= Count) throw Failed{};
    return b;
  }
  // A count that must fit in the bytes left.
  int32_t Count() {
    const int32_t n = Value<int32_t>();
    if (n < 0 || n > Left()) throw Failed{};
    return n;
  }
  TStream* Stream() { return fS; }

 private:
  TStream* fS;
  int64_t fSize;
};

// The stream fields of a layer, in stream order.
void WriteRecord(TStream* s, const TIELayer& l) {
  WriteBool(s, l.Visible);
  WriteBool(s, l.VisibleBox);
  s->WriteValue<int32_t>(l.Transparency);
  s->WriteValue<int32_t>(l.PosX);
  s->WriteValue<int32_t>(l.PosY);
  WriteBool(s, l.Cropped);
  WriteBool(s, l.Locked);
  WriteBool(s, l.Magnify.Enabled);
  s->WriteValue<double>(l.Magnify.Rate);
  s->WriteValue<uint8_t>(l.Magnify.Style);
  s->WriteValue<uint8_t>(l.Magnify.Source);
  s->WriteValue<uint8_t>(static_cast<uint8_t>(l.Operation));
  s->WriteValue<int32_t>(l.ResizedWidth);
  s->WriteValue<int32_t>(l.ResizedHeight);
  s->WriteValue<uint8_t>(static_cast<uint8_t>(l.ResampleFilter));
  WriteBool(s, l.UseResampleFilter);
  IEWriteAnsiString(s, l.Name);
  const int32_t udl = l.UserData != nullptr ? std::max(0, l.UserDataLen) : 0;
  s->WriteValue<int32_t>(udl);
  if (udl > 0) s->WriteBuffer(l.UserData, udl);
  WriteBool(s, l.IsMask);
  WriteBool(s, l.Selectable);
  WriteBool(s, l.DrawOuter);
}

// The record fields read into L (fields a version lacks keep L's values).
// User data read is returned in UserData (owned, std::free), or nullptr
// with UserDataRead false for versions before 3.
void ReadRecord(TLayerReader& r, int32_t Version, TIELayer& l, void*& UserData, int32_t& UserDataLen,
                bool& UserDataRead) {
  l.Visible = r.Bool();
  l.VisibleBox = r.Bool();
  l.Transparency = r.Value<int32_t>();
  if (l.Transparency < 0 || l.Transparency > 255) throw TLayerReader::Failed{};
  l.PosX = r.Value<int32_t>();
  l.PosY = r.Value<int32_t>();
  l.Cropped = r.Bool();
  l.Locked = r.Bool();
  l.Magnify.Enabled = r.Bool();
  l.Magnify.Rate = r.Value<double>();
  if (!std::isfinite(l.Magnify.Rate)) throw TLayerReader::Failed{};
  l.Magnify.Style = static_cast<TIEMagnifyStyle>(r.Ranged(iemEllipse + 1));
  if (Version >= 3) l.Magnify.Source = static_cast<TIEMagnifySource>(r.Ranged(iemCanvas + 1));
  l.Operation = static_cast<TIERenderOperation>(r.Ranged(IERenderOperationCount));
  l.ResizedWidth = r.Value<int32_t>();
  l.ResizedHeight = r.Value<int32_t>();
  if (l.ResizedWidth < 0 || l.ResizedHeight < 0) throw TLayerReader::Failed{};
  if (Version >= 3) {
    l.ResampleFilter = static_cast<TResampleFilter>(r.Ranged(rfProjectWB + 1));
    l.UseResampleFilter = r.Bool();
    const int32_t n = r.Count();
    std::string raw(static_cast<size_t>(n), '\0');
    TMemoryStream name;
    name.WriteValue<int32_t>(n);
    r.Bytes(raw.data(), n);
    name.WriteBuffer(raw.data(), n);
    name.SetPosition(0);
    IEReadAnsiString(&name, l.Name);
    UserDataLen = r.Count();
    UserDataRead = true;
    if (UserDataLen > 0) {
      UserData = std::malloc(static_cast<size_t>(UserDataLen));
      if (UserData == nullptr) throw EOutOfMemory("The layer's user data cannot be allocated");
      r.Bytes(UserData, UserDataLen);
    }
    l.IsMask = r.Bool();
  }
  if (Version >= 4) l.Selectable = r.Bool();
  if (Version >= 6) l.DrawOuter = r.Bool();
}

// The raw block of Bitmap, for Compress through zlib (default level, window
// bits 15).
std::vector<uint8_t> RawBlock(TIEBitmap* Bitmap, bool Compress) {
  const int64_t size = Bitmap->CalcRAWSize();
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) throw EOutOfMemory("The layer's image is too large");
  std::vector<uint8_t> raw(static_cast<size_t>(size));
  Bitmap->SaveRAWToBufferOrStream(raw.data(), nullptr);
  if (!Compress) return raw;
  uLongf packed = compressBound(static_cast<uLong>(raw.size()));
  if (raw.size() > UINT32_MAX) throw EInvalidArgument("The layer's image is too large for a zlib block");
  std::vector<uint8_t> out(packed);
  if (compress2(out.data(), &packed, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EOutOfMemory("The layer's image cannot be compressed");
  out.resize(packed);
  return out;
}

// The head of a "TIEBITMAPRAW" block as far as the layers stream needs it:
// the row alignment, and the most bytes a reader of the block consumes (the
// rows, the alpha flag, the alpha rows and their flag). The stream keeps
// rows aligned to 8, 16 or 32 bits only: layer 0 lives in a platform bitmap
// whose rows are 32-bit aligned, so a wider alignment could not be written
// back as it was read.
enum class TRawHead { NeedMore, Bad, Good };
TRawHead ParseRawHead(const uint8_t* p, int64_t have, int64_t& Limit) {
  constexpr int64_t kFixed = 55;  // width .. bit alignment
  if (have < 20) return TRawHead::NeedMore;
  int32_t n;
  std::memcpy(&n, p + 16, 4);
  if (n < 0 || n > 256) return TRawHead::Bad;
  const int64_t head = 20 + 3 * static_cast<int64_t>(n) + kFixed;
  if (have < head) return TRawHead::NeedMore;
  const uint8_t* f = p + 20 + 3 * static_cast<int64_t>(n);
  int32_t W, H, align;
  std::memcpy(&W, f, 4);
  std::memcpy(&H, f + 4, 4);
  std::memcpy(&align, f + 51, 4);
  const uint8_t pf = f[8];
  if (W < 0 || H < 0 || pf >= IEPixelFormatCount || (align != 8 && align != 16 && align != 32))
    return TRawHead::Bad;
  const int64_t R = IEBitmapRowLen(W, IEBitsPerPixel[pf], align);
  const int64_t Ra = IEBitmapRowLen(W, 8, 32);
  // A row of the widest pixels passes 2^32 bytes: a head whose image would
  // not fit in 64 bits is bad.
  const int64_t rows = R + Ra;
  if (H > 0 && rows > (INT64_MAX - head - 2) / H) return TRawHead::Bad;
  Limit = head + rows * H + 2;
  return TRawHead::Good;
}

// Inflates a zlib stream of a raw block, never past what the block's own
// head says it holds; fails on damaged data, trailing bytes or a block that
// inflates to more than its image.
bool InflateRaw(const uint8_t* Data, int64_t Size, std::vector<uint8_t>& Out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EOutOfMemory("zlib cannot start");
  z.next_in = const_cast<Bytef*>(Data);
  z.avail_in = static_cast<uInt>(Size);
  int rc = Z_OK;
  int64_t limit = -1;
  Out.clear();
  while (rc == Z_OK) {
    const size_t at = Out.size();
    // Until the head is known only a little is inflated; then at most one
    // byte more than the block may hold, to see it overflow.
    size_t room = limit < 0 ? 1024 : kInflateChunk;
    if (limit >= 0) room = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), limit + 1 - at));
    Out.resize(at + room);
    z.next_out = Out.data() + at;
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    Out.resize(at + room - z.avail_out);
    if (limit < 0) {
      const TRawHead h = ParseRawHead(Out.data(), static_cast<int64_t>(Out.size()), limit);
      if (h == TRawHead::Bad || (h == TRawHead::NeedMore && rc != Z_OK)) rc = Z_DATA_ERROR;
    }
    if (limit >= 0 && static_cast<int64_t>(Out.size()) > limit) rc = Z_DATA_ERROR;
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_DATA_ERROR;  // ended early
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.avail_in == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void TRedarAzView::LayersSaveToStream(TStream* Stream, int32_t CompressionFormat) {
  if (CompressionFormat == ioTIFF) CompressionFormat = ioPNG;
  const bool raw = CompressionFormat == -1 || CompressionFormat == -2;
  // An encoding without a writer would leave offsets to images never written.
  if (!raw) {
    const TIEFormatCodec* codec = IEFormatCodec(CompressionFormat);
    if (codec == nullptr || !codec->Write)
      throw ENotImplemented("Writing layer images as file type " + std::to_string(CompressionFormat) +
                            " is not available in this build");
  }
  SyncLayers();  // the current image is its layer's bitmap
  Stream->WriteBuffer(kSignature, sizeof kSignature);
  Stream->WriteValue<int32_t>(kWrittenVersion);
  Stream->WriteValue<int32_t>(CompressionFormat);
  Stream->WriteValue<int32_t>(LayersCount());
  std::vector<int64_t> slots;
  for (const auto& l : fLayers) {
    WriteRecord(Stream, *l);
    slots.push_back(Stream->Position());
    Stream->WriteValue<int64_t>(0);
  }
  for (size_t i = 0; i < fLayers.size(); ++i) {
    const int64_t p = Stream->Position();
    Stream->SetPosition(slots[i]);
    Stream->WriteValue<int64_t>(p);
    Stream->SetPosition(p);
    TIEBitmap* b = fLayers[i]->Bitmap();
    if (raw) {
      const std::vector<uint8_t> block = RawBlock(b, CompressionFormat == -1);
      if (block.size() > INT32_MAX) throw EInvalidArgument("The layer's image is too large for a layers stream");
      Stream->WriteValue<int32_t>(static_cast<int32_t>(block.size()));
      if (!block.empty()) Stream->WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    } else {
      TIOParamsVals& params = GetIO()->Params();
      const TIEPixelFormat pf = b->PixelFormat();
      params.SetBitsPerSample(pf == ie1g ? 1 : 8);
      params.SetSamplesPerPixel(pf == ie1g || pf == ie8g ? 1 : 3);
      if (pf != ie1g) params.SetJPEG_ColorSpace(pf == ie8g ? ioJPEG_GRAYLEV : ioJPEG_YCbCr);
      TProgressRec progress;
      IEFormatWrite(CompressionFormat, Stream, b, params, progress);
    }
    Stream->Seek(0, soEnd);
  }
}

void TRedarAzView::LayersSaveToFile(const std::string& FileName, int32_t CompressionFormat) {
  TAtomicFileStream f(FileName);
  TIEBufferedWriteStream buffered(&f, IECopyStreamChunk);
  LayersSaveToStream(&buffered, CompressionFormat);
  buffered.Flush();
  f.Commit();
}

// ---------------------------------------------------------------------------
// Reading

bool TRedarAzView::LayersLoadFromStream(TStream* Stream) {
  // A read of the stream's file that failed is no damaged layer: it raises
  // with the file and the reason, the view unchanged.
  const THandleStream* file = IEUnfailedFileOf(Stream);
  const auto refused = [file] {
    if (file != nullptr && !file->ReadFailure().empty()) throw EReadError(file->ReadFailure());
    return false;
  };
  TLayerReader r(Stream);
  char header[kHeaderSize];
  if (r.Left() < kHeaderSize) return false;
  r.Bytes(header, kHeaderSize);
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
  int32_t version, encoding, count;
  std::memcpy(&version, header + 13, 4);
  std::memcpy(&encoding, header + 17, 4);
  std::memcpy(&count, header + 21, 4);
  auto refresh = [this] {
    if (fRedarAzIO != nullptr) {
      TIEBitmap* b0 = fLayers[0]->Bitmap();
      TIOParamsVals& p = fRedarAzIO->Params();
      p.SetWidth(b0->Width());
      p.SetOriginalWidth(b0->Width());
      p.SetHeight(b0->Height());
      p.SetOriginalHeight(b0->Height());
    }
    Update();
  };
  if (version < 1) {
    refresh();
    return false;
  }
  const bool raw = encoding == -1 || encoding == -2;
  if (!raw && count > 0 && (IEFormatCodec(encoding) == nullptr || !IEFormatCodec(encoding)->Read)) {
    // An id that names no file type is damage; a file type without a reader
    // in this build is a missing feature.
    if (IEFileFormatByType(encoding) == nullptr) return false;
    throw ENotImplemented("Reading layer images of file type " + std::to_string(encoding) +
                          " is not available in this build");
  }
  if (count < 0 || count > r.Left() / kMinRecordSize) return false;

  // Everything is read into staged layers; the view changes only at the end.
  SyncLayers();
  struct TStaged {
    std::unique_ptr<TIELayer> Layer;
    void* UserData = nullptr;
    int32_t UserDataLen = 0;
    bool UserDataRead = false;
    ~TStaged() { std::free(UserData); }
  };
  std::vector<TStaged> staged(static_cast<size_t>(count));
  try {
    for (int32_t i = 0; i < count; ++i) {
      TStaged& s = staged[static_cast<size_t>(i)];
      s.Layer = std::make_unique<TIELayer>(this, nullptr, false);
      TIELayer& l = *s.Layer;
      if (i == 0) {
        // Layer 0 keeps what the stream does not carry.
        TIELayer* l0 = fLayers[0].get();
        l.Magnify = l0->Magnify;
        l.ResampleFilter = l0->ResampleFilter;
        l.UseResampleFilter = l0->UseResampleFilter;
        l.Name = l0->Name;
        l.IsMask = l0->IsMask;
        l.Selectable = l0->Selectable;
        l.DrawOuter = l0->DrawOuter;
      }
      ReadRecord(r, version, l, s.UserData, s.UserDataLen, s.UserDataRead);
      const int64_t offset = r.Value<int64_t>();
      const int64_t next = Stream->Position();
      if (offset < 0 || offset > r.Size()) throw TLayerReader::Failed{};
      Stream->SetPosition(offset);
      if (raw) {
        const int32_t n = r.Count();
        std::vector<uint8_t> block(static_cast<size_t>(n));
        r.Bytes(block.data(), n);
        if (encoding == -1) {
          std::vector<uint8_t> inflated;
          if (!InflateRaw(block.data(), n, inflated)) throw TLayerReader::Failed{};
          block.swap(inflated);
        } else {
          int64_t limit = 0;
          if (ParseRawHead(block.data(), n, limit) != TRawHead::Good) throw TLayerReader::Failed{};
        }
        if (!l.Bitmap()->LoadRAWFromBufferOrStream(block.data(), static_cast<int64_t>(block.size()), nullptr))
          throw TLayerReader::Failed{};
      } else {
        TIOParamsVals& params = GetIO()->Params();
        const bool native = params.IsNativePixelFormat();
        if (l.IsMask) params.SetIsNativePixelFormat(true);
        // A reader reports damage through the abort flag.
        std::atomic<bool> aborting{false};
        TProgressRec progress;
        progress.Aborting = &aborting;
        try {
          IEFormatRead(encoding, Stream, l.Bitmap(), params, progress, false);
        } catch (...) {
          params.SetIsNativePixelFormat(native);
          throw;
        }
        params.SetIsNativePixelFormat(native);
        if (aborting || l.Bitmap()->Width() < 1 || l.Bitmap()->Height() < 1) throw TLayerReader::Failed{};
      }
      Stream->SetPosition(next);
    }
  } catch (const TLayerReader::Failed&) {
    return refused();
  } catch (const ENotImplemented&) {
    throw;
  } catch (const EOutOfMemory&) {
    throw;
  } catch (const Exception&) {
    // A damaged name or image of a file type.
    return refused();
  }

  // Commit: every layer but layer 0 goes, layer 0 takes the first staged
  // layer's fields and image, the others are appended.
  StoreCurrentLayer();
  fLayers.resize(1);
  TIELayer* l0 = fLayers[0].get();
  fLayersCurrent = 0;
  fIEBitmap = l0->Bitmap();
  for (int32_t i = 0; i < count; ++i) {
    TStaged& s = staged[static_cast<size_t>(i)];
    TIELayer& src = *s.Layer;
    src.ClientAreaBox = TRect{0, 0, 0, 0};
    if (s.UserDataRead) {
      TIELayer& dst = i == 0 ? *l0 : src;
      if (dst.UserDataLen > 0) std::free(dst.UserData);
      dst.UserData = s.UserData;
      dst.UserDataLen = s.UserDataLen;
      s.UserData = nullptr;
    }
    if (i > 0) {
      fLayers.push_back(std::move(s.Layer));
      continue;
    }
    l0->Visible = src.Visible;
    l0->VisibleBox = src.VisibleBox;
    l0->Transparency = src.Transparency;
    l0->PosX = src.PosX;
    l0->PosY = src.PosY;
    l0->Cropped = src.Cropped;
    l0->Locked = src.Locked;
    l0->Magnify = src.Magnify;
    l0->Operation = src.Operation;
    l0->ResizedWidth = src.ResizedWidth;
    l0->ResizedHeight = src.ResizedHeight;
    l0->ResampleFilter = src.ResampleFilter;
    l0->UseResampleFilter = src.UseResampleFilter;
    l0->Name = src.Name;
    l0->IsMask = src.IsMask;
    l0->Selectable = src.Selectable;
    l0->DrawOuter = src.DrawOuter;
    l0->ClientAreaBox = TRect{0, 0, 0, 0};
    l0->FreeCachedLayerMask();
    l0->FreeRotationCache();
    l0->Bitmap()->Assign(src.Bitmap());
  }
  CallBitmapChangeEvents();
  if (count > 1) {
    LockUpdate();
    SetLayersCurrent(count - 1);
    UnLockUpdateEx();
  }
  refresh();
  return true;
}

bool TRedarAzView::LayersLoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  TIEBufferedReadStream buffered(&f, IECopyStreamChunk, false);
  if (LayersLoadFromStream(&buffered)) return true;
  if (!f.ReadFailure().empty()) throw EReadError(f.ReadFailure());
  return false;
}

bool IETryLYR(TStream* Stream) {
  const int64_t pos = Stream->Position();
  char header[kHeaderSize];
  const int64_t got = Stream->Read(header, kHeaderSize);
  Stream->SetPosition(pos);
  if (got != kHeaderSize || std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
  int32_t version;
  std::memcpy(&version, header + 13, 4);
  return version > 0;
}

}  // namespace ie
