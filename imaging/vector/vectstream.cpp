// TRedarAzVect: the object streams (IEV blocks), the combined layers and
// objects stream, the objects of a TIFF page, and their probes.
//
// An IEV block: "IEV", a version byte (49 to 83 are read, 83 is written), the
// block's length, the scale factor, the shared bitmap table (PNG images; BMP
// before version 51) and one zlib stream holding the object records.
//
// The reader takes untrusted bytes (files, the clipboard, undo snapshots):
// every count and size is checked against the bytes that are left, sizes are
// computed in 64 bits, the inflated section is limited, and the whole block
// is read into a staged set of bitmaps and records before the view changes,
// so a block that fails to read leaves the objects as they were.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/imagelimits.h"
#include "imaging/io/objectloads.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/iostreams.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectrecord_p.h"
#include "imaging/vector/vectunit_p.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

constexpr uint8_t kWrittenVersion = 83;
constexpr uint8_t kOldestVersion = 49;
// The inflated object section may not grow beyond this.
constexpr int64_t kMaxInflated = int64_t{256} << 20;
// Nesting records deeper than this are refused (the reader recurses).
constexpr int kMaxNesting = 32;
constexpr int64_t kChunk = 64 * 1024;
// Deflate packs at most about 1032 bytes into one.
constexpr int64_t kDeflateMostPerByte = 1032;
// The most a byte of a picture's PNG data can decode to (as the PNG reader
// counts it).
constexpr int64_t kPNGMostPerByte = 1100;
// Stored coordinates, pen widths and line spacings are held inside these
// bounds when read (as the imaging annotations are): the drawing's
// arithmetic stays inside 32 bits and a damaged width or spacing cannot
// make a paint or a hit test slow.
constexpr int32_t kMaxCoord = 1 << 24;
constexpr int32_t kMaxPenWidth = 4096;

int32_t ClampCoord(int32_t v) { return std::clamp(v, -kMaxCoord, kMaxCoord); }

// The bytes of fields 1 to 20 of a record of version V: the least any
// record takes, so a count of records can be checked against the bytes
// that are left.
int64_t MinRecordSize(int V) {
  int64_t n = 40;        // corners, kind, name length, ID, pen and brush, style
  if (V >= 60) n += 4;   // handle
  if (V >= 77) n += 1;   // aspect ratio
  if (V >= 82) n += 1;   // blend operation
  if (V >= 83) n += 4;   // layer
  if (V >= 61) n += 21;  // shadow, transparency
  if (V >= 79) n += 7;   // shadow intensity and colour
  if (V >= 64) n += 1;   // box highlight
  if (V >= 81) n += 1;   // font quality
  if (V >= 73) n += 4;   // user data length
  return n;
}

[[noreturn]] void Corrupt(const std::string& What) {
  throw EReadError("The object stream is damaged: " + What);
}

// ---------------------------------------------------------------------------
// Writing

// The little-endian fields of the object section.
class TOut {
 public:
  std::vector<uint8_t> b;
  void Bytes(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void U8(uint8_t v) { b.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void I32(int32_t v) { Bytes(&v, 4); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void F64(double v) { Bytes(&v, 8); }
  void Str(const std::string& s) {
    if (s.size() > static_cast<size_t>(INT32_MAX)) throw EInvalidArgument("A text is too long for an object stream");
    I32(static_cast<int32_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  void Font(const std::optional<TLogFontA>& f) {
    Bool(f.has_value());
    if (f) Bytes(&*f, sizeof(TLogFontA));
  }
};

void WriteRecord(TOut& o, const TIEVObject& r, int32_t Handle) {
  o.I32(Handle);
  o.I32(r.x1);
  o.I32(r.y1);
  o.I32(r.x2);
  o.I32(r.y2);
  o.U8(r.Kind);
  o.Bool(r.AspectRatio);
  o.U8(static_cast<uint8_t>(r.BlendOperation));
  o.I32(r.Layer);
  const TIEVSoftShadow none;
  const TIEVSoftShadow& sh = r.softShadow ? *r.softShadow : none;
  o.Bool(sh.Enabled);
  o.F64(sh.Radius);
  o.I32(sh.OffsetX);
  o.I32(sh.OffsetY);
  o.I32(sh.Intensity);
  o.U8(sh.ShadowColor.b);
  o.U8(sh.ShadowColor.g);
  o.U8(sh.ShadowColor.r);
  o.Str(r.Name ? *r.Name : std::string());
  o.I32(r.ID);
  o.U32(r.PenColor);
  o.U8(r.PenStyle);
  o.I32(r.PenWidth);
  o.U32(r.BrushColor);
  o.U8(r.BrushStyle);
  o.U8(IEVStyleToByte(r.Style));
  o.I32(r.Transparency);
  o.Bool(r.BoxHighlight);
  o.U8(r.FontQuality);
  // User data is written only when the object owns it.
  if (r.UserDataLength > 0 && r.UserData != nullptr) {
    o.I32(r.UserDataLength);
    o.Bytes(r.UserData, static_cast<size_t>(r.UserDataLength));
  } else {
    o.I32(0);
  }
  if (r.Kind == iekNONE) {
    // Readers take a record of this kind for a nesting record: an empty one
    // keeps the block readable (the object itself is not kept).
    o.I32(0);
    return;
  }
  const std::string text = r.Text ? *r.Text : std::string();
  if (r.Kind == iekLINELABEL) {
    o.U32(r.LabelBrushColor);
    o.U8(r.LabelBrushStyle);
    o.U8(r.LabelPosition);
    o.U8(r.LabelBorder);
  }
  if (r.Kind == iekLINE || r.Kind == iekLINELABEL) {
    o.U8(r.BeginShape);
    o.U8(r.EndShape);
    o.I32(r.ShapeWidth);
    o.I32(r.ShapeHeight);
  }
  switch (r.Kind) {
    case iekARC:
      o.F64(r.a1);
      o.F64(r.a2);
      break;
    case iekBITMAP:
      o.I32(r.BitmapIdx);
      o.Bool(r.BitmapBorder);
      o.Str(std::string());
      break;
    case iekTEXT:
    case iekLINELABEL:
    case iekEXTENDED:
      o.U8(r.TextAlign);
      o.Bool(r.TextAutoSize);
      o.Str(text);
      o.Font(r.LogFont);
      o.I32(r.CurvedLen());
      for (const TDPoint& p : r.CurvedPos) {
        o.F64(p.X);
        o.F64(p.Y);
      }
      o.I32(r.CurvedCharRot);
      break;
    case iekMEMO: {
      o.Str(text);
      o.Font(r.LogFont);
      o.Bool(r.TextFormatRef.has_value());
      if (r.TextFormatRef)
        for (size_t i = 0; i < text.size(); ++i) o.I32(i < r.TextFormatRef->size() ? (*r.TextFormatRef)[i] : 0);
      const size_t f = r.TextFormat ? r.TextFormat->size() : 0;
      o.I32(static_cast<int32_t>(f));
      if (f > 0) o.Bytes(r.TextFormat->data(), f * sizeof(TIECharInfo));
      o.Bool(r.FontLocked);
      o.Bool(r.TextAutoSize);
      o.I32(r.LineSpace);
      o.U32(r.MemoBorderColor);
      o.U8(r.MemoBorderStyle);
      o.U8(r.TextAlign);
      o.I32(r.MemoFixedHeight);
      o.Bool(r.MemoHasBitmap);
      if (r.MemoHasBitmap) {
        o.I32(r.BitmapIdx);
        o.Bool(r.BitmapBorder);
      }
      o.F64(r.MemoMarginLeft);
      o.F64(r.MemoMarginTop);
      o.F64(r.MemoMarginRight);
      o.F64(r.MemoMarginBottom);
      o.U8(r.MemoCharsBrushStyle);
      break;
    }
    default:
      break;
  }
  o.Bool(r.TextEditable);
  switch (r.Kind) {
    case iekRULER:
      o.U8(r.RulerUnit);
      o.U8(r.RulerType);
      o.Font(r.LogFont);
      break;
    case iekPOLYLINE:
      o.I32(r.PolyPointsCount());
      for (const TPoint& p : r.PolyPoints) {
        o.I32(p.X);
        o.I32(p.Y);
      }
      o.I32(r.PolyBaseX1);
      o.I32(r.PolyBaseY1);
      o.I32(r.PolyBaseX2);
      o.I32(r.PolyBaseY2);
      o.Bool(r.PolyClosed);
      break;
    case iekANGLE:
      for (const TPoint& p : r.AnglePoints) {
        o.I32(p.X);
        o.I32(p.Y);
      }
      o.Font(r.LogFont);
      break;
    case iekEXTENDED:
      // An instance whose class has no registered name (registered in an
      // earlier run of the library, or never) is written as no instance: a
      // reader could not make it, and the object itself stays saveable.
      if (const std::string name = r.extendedObject ? IEExtendedObjectClassName(*r.extendedObject) : std::string();
          !name.empty()) {
        o.U8(1);
        o.Str(name);
        TMemoryStream data;
        r.extendedObject->SaveToStream(&data);
        o.Bytes(data.Memory(), static_cast<size_t>(data.Size()));
      } else {
        o.U8(0);
      }
      break;
    default:
      break;
  }
}

// Deflates Data as one zlib stream at the default level onto Stream.
void WriteDeflated(TStream* Stream, const std::vector<uint8_t>& Data) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw EOutOfMemory("Cannot start the zlib compressor");
  std::vector<uint8_t> out(static_cast<size_t>(kChunk));
  size_t at = 0;
  int rc = Z_OK;
  try {
    do {
      const size_t n = std::min<size_t>(Data.size() - at, static_cast<size_t>(UINT32_MAX));
      z.next_in = const_cast<Bytef*>(Data.data() + at);
      z.avail_in = static_cast<uInt>(n);
      const bool last = at + n == Data.size();
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        Stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size() - z.avail_out));
      } while (z.avail_out == 0);
      at += n;
    } while (rc != Z_STREAM_END);
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
}

// ---------------------------------------------------------------------------
// Reading

// The bytes of an object section, read in order: a block in memory (a
// clipboard record), or the zlib stream of an IEV block, inflated only as far
// as the records read need. A count or a length is checked against what the
// rest of the data can hold before anything is sized from it (for the zlib
// stream: the bytes inflated and not yet read, and at most 1032 bytes for
// each compressed byte left), and the bytes of a record are inflated only
// when the record is read, so a few kilobytes that inflate to hundreds of
// megabytes cost nothing beyond what the records hold. Bytes already read
// are dropped between records.
class TIn {
 public:
  TIn(const uint8_t* Data, size_t Size) : d(Data), n(Size) {}
  explicit TIn(TStream* Compressed) : src(Compressed), raw(static_cast<size_t>(kChunk)) {
    if (inflateInit(&z) != Z_OK) throw EOutOfMemory("Cannot start the zlib decompressor");
    inflating = true;
  }
  ~TIn() {
    if (inflating) inflateEnd(&z);
  }
  TIn(const TIn&) = delete;
  TIn& operator=(const TIn&) = delete;

  // Bytes available at the read position without inflating more.
  size_t Left() const { return n - at; }
  // The read position counted from the start of the section.
  int64_t Offset() const { return dropped + static_cast<int64_t>(at); }
  // Whether K bytes can be had at the read position (inflating what they
  // need); false when the section ends before.
  bool Have(int64_t K) {
    if (K < 0) return false;
    if (static_cast<uint64_t>(K) <= Left()) return true;
    if (!src || K - static_cast<int64_t>(Left()) > MostToCome()) return false;
    return Inflate(static_cast<size_t>(K) - Left());
  }
  // Moves the read position to Offset (not before the bytes dropped, not
  // past the bytes there are); false when it cannot.
  bool SetOffset(int64_t Offset) {
    if (Offset < dropped || !Have(Offset - this->Offset() > 0 ? Offset - this->Offset() : 0)) return false;
    at = static_cast<size_t>(Offset - dropped);
    return true;
  }
  // Inflates the rest of the section; its length from the read position.
  int64_t Rest() {
    while (src && !ended) Inflate(static_cast<size_t>(kChunk));
    return static_cast<int64_t>(Left());
  }
  // Drops the bytes read so far from the buffer (between records).
  void Drop() {
    if (!src || at < static_cast<size_t>(kChunk) || at * 2 < buf.size()) return;
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(at));
    dropped += static_cast<int64_t>(at);
    at = 0;
    d = buf.data();
    n = buf.size();
  }
  // After the records: the zlib stream must end with them (a little slack
  // for a writer's padding); the bytes read past its end go back to Stream.
  void Finish() {
    if (!src) return;
    const int64_t tail = Offset() + kMaxTail;
    while (!ended && static_cast<int64_t>(produced) <= tail) Inflate(static_cast<size_t>(kChunk));
    if (!ended || static_cast<int64_t>(produced) > tail) Corrupt("the object section holds more than its records");
    const int64_t unused = z.avail_in;
    if (unused > 0) src->Seek(-unused, soCurrent);
  }

  void Skip(size_t k) {
    if (!Have(static_cast<int64_t>(k))) Corrupt("the object section ends early");
    at += k;
  }
  void Bytes(void* p, size_t k) {
    if (!Have(static_cast<int64_t>(k))) Corrupt("the object section ends early");
    if (k > 0) std::memcpy(p, d + at, k);
    at += k;
  }
  uint8_t U8() {
    uint8_t v;
    Bytes(&v, 1);
    return v;
  }
  bool Bool() { return U8() != 0; }
  int32_t I32() {
    int32_t v;
    Bytes(&v, 4);
    return v;
  }
  // A coordinate, held inside +-kMaxCoord.
  int32_t Coord() { return ClampCoord(I32()); }
  uint32_t U32() {
    uint32_t v;
    Bytes(&v, 4);
    return v;
  }
  double F64() {
    double v;
    Bytes(&v, 8);
    if (!std::isfinite(v)) Corrupt("a number is not finite");
    return v;
  }
  // A count of Size-byte items that must fit into what is left.
  size_t Count(int64_t ItemSize) {
    const int32_t c = I32();
    if (c < 0 || !Have(static_cast<int64_t>(c) * ItemSize)) Corrupt("a count is out of range");
    return static_cast<size_t>(c);
  }
  std::string Str() {
    const size_t k = Count(1);
    std::string s(reinterpret_cast<const char*>(d + at), k);
    at += k;
    return s;
  }
  template <typename E>
  E Enum(int Last) {
    const uint8_t v = U8();
    if (v > Last) Corrupt("an enumeration value is out of range");
    return static_cast<E>(v);
  }
  std::optional<TLogFontA> Font() {
    if (!Bool()) return std::nullopt;
    TLogFontA f;
    Bytes(&f, sizeof f);
    f.lfFaceName[sizeof f.lfFaceName - 1] = 0;  // always a terminated name
    return f;
  }

 private:
  // Bytes after the records that a section may still hold.
  static constexpr int64_t kMaxTail = 4096;
  static constexpr int64_t kStep = int64_t{1} << 20;

  // The most the compressed bytes left can still inflate to.
  int64_t MostToCome() const {
    if (ended) return 0;
    const int64_t left = kMaxInflated - static_cast<int64_t>(produced);
    const int64_t size = src->Size();
    if (size < 0) return left;  // a stream that cannot tell
    const int64_t rest = std::max<int64_t>(0, size - src->Position()) + z.avail_in;
    return std::min(left, (rest + 1) * kDeflateMostPerByte);
  }
  // Inflates at least Want more bytes into the buffer (fewer when the
  // stream ends first: false then).
  bool Inflate(size_t Want) {
    const size_t goal = n + Want;
    while (n < goal && !ended) {
      if (z.avail_in == 0) {
        const int64_t got = src->Read(raw.data(), kChunk);
        if (got <= 0) Corrupt("the object section ends early");
        z.next_in = raw.data();
        z.avail_in = static_cast<uInt>(got);
      }
      if (static_cast<int64_t>(produced) >= kMaxInflated) Corrupt("the object section is too large");
      // In steps, so the buffer grows with what the data really hold.
      const size_t room = static_cast<size_t>(
          std::min({std::clamp<int64_t>(static_cast<int64_t>(goal - n), kChunk, kStep),
                    kMaxInflated - static_cast<int64_t>(produced)}));
      buf.resize(n + room);
      z.next_out = buf.data() + n;
      z.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&z, Z_NO_FLUSH);
      const size_t got = room - z.avail_out;
      buf.resize(n + got);
      produced += got;
      d = buf.data();
      n = buf.size();
      if (rc == Z_STREAM_END) ended = true;
      else if (rc != Z_OK) Corrupt("the object section does not inflate");
    }
    return n >= goal;
  }

  const uint8_t* d = nullptr;
  size_t n = 0;
  size_t at = 0;
  // The zlib stream: its source, the compressed bytes read from it, the
  // inflated bytes not yet dropped, how many were dropped and made in all.
  TStream* src = nullptr;
  z_stream z{};
  bool inflating = false, ended = false;
  std::vector<uint8_t> raw, buf;
  int64_t dropped = 0;
  size_t produced = 0;
};

// The rest of an object section as a stream, for the data of an extension
// object (which has no length of its own): reading it reads the section, so
// the records after the extension's data follow where it stopped.
class TSectionStream : public TStream {
 public:
  explicit TSectionStream(TIn& In) : in(In), start(In.Offset()) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    int64_t k = Count;
    // What there is, when the section ends first.
    if (!in.Have(k)) k = std::min<int64_t>(k, in.Rest());
    if (k <= 0) return 0;
    in.Bytes(Buffer, static_cast<size_t>(k));
    return k;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t to = Offset;
    if (Origin == soCurrent) to += in.Offset() - start;
    if (Origin == soEnd) to += in.Offset() - start + in.Rest();
    if (to < 0 || !in.SetOffset(start + to)) return -1;
    return to;
  }

 private:
  TIn& in;
  int64_t start;
};

// A block read and checked, not yet in the view.
struct TStagedBlock {
  double Scale = 1.0;
  std::vector<std::unique_ptr<TIEBitmap>> Bitmaps;  // null: an empty entry
  std::vector<TIEStagedObject> Objects;
};

TLogFontA DefaultFont(const TIEVObject& Template, int32_t Height) {
  TLogFontA f = Template.LogFont ? *Template.LogFont : TLogFontA();
  f.lfHeight = Height;
  std::memset(f.lfFaceName, 0, sizeof f.lfFaceName);
  std::memcpy(f.lfFaceName, "Arial", 5);
  return f;
}

class TRecordReader {
 public:
  TRecordReader(TIn& In, int Version, int32_t BitmapCount, const TIEVObject& Template, TObject* Parent,
                std::vector<TIEStagedObject>& Out)
      : in(In), v(Version), bitmaps(BitmapCount), tmpl(Template), parent(Parent), out(Out) {}

  // A count of records, each at least as long as its fixed fields.
  size_t RecordCount() { return in.Count(MinRecordSize(v)); }

  void Records(size_t Count, int Depth) {
    if (Depth > kMaxNesting) Corrupt("nesting records are too deep");
    for (size_t i = 0; i < Count; ++i) Record(Depth);
  }

 private:
  int32_t BitmapIndex() {
    const int32_t i = in.I32();
    if (i >= bitmaps) Corrupt("a bitmap index is out of range");
    return i < 0 ? -1 : i;
  }

  void Record(int Depth) {
    in.Drop();
    TIEStagedObject s;
    s.Obj = std::make_unique<TIEVObject>();
    TIEVObject& o = *s.Obj;
    o.softShadow = std::make_unique<TIEVSoftShadow>();
    TIEVSoftShadow& sh = *o.softShadow;
    if (v >= 60) in.I32();  // the handle in the writing view
    o.x1 = in.Coord();
    o.y1 = in.Coord();
    o.x2 = in.Coord();
    o.y2 = in.Coord();
    o.Kind = in.Enum<TIEVObjectKind>(IEVObjectKindLast);
    if (v >= 77) o.AspectRatio = in.Bool();
    if (v >= 82) o.BlendOperation = in.Enum<TIERenderOperation>(IERenderOperationCount - 1);
    if (v >= 83) o.Layer = in.I32();
    if (v >= 61) {
      sh.Enabled = in.Bool();
      sh.Radius = in.F64();
      sh.OffsetX = in.I32();
      sh.OffsetY = in.I32();
    } else {
      sh.Enabled = false;
      sh.Radius = 3.0;
      sh.OffsetX = 2;
      sh.OffsetY = 2;
    }
    if (v >= 79) {
      sh.Intensity = in.I32();
      sh.ShadowColor.b = in.U8();
      sh.ShadowColor.g = in.U8();
      sh.ShadowColor.r = in.U8();
    }
    o.Name = in.Str();
    o.ID = in.I32();
    o.PenColor = in.U32();
    o.PenStyle = in.Enum<TPenStyle>(psAlternate);
    o.PenWidth = std::clamp(in.I32(), 0, kMaxPenWidth);
    o.BrushColor = in.U32();
    o.BrushStyle = in.Enum<TBrushStyle>(bsDiagCross);
    o.Style = IEVStyleFromByte(in.U8());
    if (v >= 61) o.Transparency = in.I32();
    if (v >= 64) o.BoxHighlight = in.Bool();
    if (v >= 81) o.FontQuality = in.Enum<TIEFontQuality>(iefqProof);
    if (v >= 73) {
      const size_t len = in.Count(1);
      if (len > 0) {
        s.UserData.reset(std::malloc(len));
        if (!s.UserData) throw EOutOfMemory("Out of memory for an object's user data");
        in.Bytes(s.UserData.get(), len);
        s.UserDataLength = static_cast<int32_t>(len);
      }
    }
    if (o.Kind == iekNONE) {
      Records(RecordCount(), Depth + 1);
      return;
    }
    if (o.Kind == iekLINELABEL) {
      o.LabelBrushColor = in.U32();
      o.LabelBrushStyle = in.Enum<TBrushStyle>(bsDiagCross);
      o.LabelPosition = in.Enum<TIELabelPos>(ielEnd);
      if (v >= 80) o.LabelBorder = in.Enum<TIELabelBorder>(ielEllipse);
    }
    if (o.Kind == iekLINE || o.Kind == iekLINELABEL) {
      o.BeginShape = in.Enum<TIEShape>(iesOUTARROW);
      o.EndShape = in.Enum<TIEShape>(iesOUTARROW);
      o.ShapeWidth = in.I32();
      o.ShapeHeight = in.I32();
    }
    switch (o.Kind) {
      case iekARC:
        o.a1 = in.F64();
        o.a2 = in.F64();
        break;
      case iekBITMAP:
        o.BitmapIdx = BitmapIndex();
        if (v >= 66) o.BitmapBorder = in.Bool();
        if (v >= 70) in.Str();
        break;
      case iekTEXT:
      case iekLINELABEL:
      case iekEXTENDED:
        if (v >= 52) o.TextAlign = in.Enum<TIEAlignment>(iejJustify);
        if (v >= 57) o.TextAutoSize = in.Bool();
        o.Text = in.Str();
        o.LogFont = in.Font();
        if (v >= 63) {
          const size_t c = in.Count(16);
          o.CurvedPos.resize(c);
          for (TDPoint& p : o.CurvedPos) {
            p.X = in.F64();
            p.Y = in.F64();
          }
          o.CurvedCharRot = in.I32();
        } else {
          o.CurvedCharRot = -10;
        }
        break;
      case iekMEMO: {
        std::string text = in.Str();
        o.LogFont = in.Font();
        std::optional<std::vector<int32_t>> refs;
        if (v < 67 || in.Bool()) {
          if (!in.Have(static_cast<int64_t>(text.size()) * 4)) Corrupt("the format indices end early");
          refs.emplace(text.size());
          for (int32_t& r : *refs) r = in.I32();
        }
        const size_t f = in.Count(static_cast<int64_t>(sizeof(TIECharInfo)));
        TIECharInfoList formats(f);
        if (f > 0) in.Bytes(formats.data(), f * sizeof(TIECharInfo));
        if (refs) {
          // Every index must name a format (one that names none takes the
          // first); without formats there is nothing to name, and the
          // indices are dropped.
          if (f == 0) {
            refs.reset();
          } else {
            for (int32_t& r : *refs)
              if (r < 0 || static_cast<size_t>(r) >= f) r = 0;
            o.TextFormat = std::move(formats);
          }
        }
        o.TextFormatRef = std::move(refs);
        if (!text.empty()) o.Text = std::move(text);
        o.FontLocked = in.Bool();
        o.TextAutoSize = in.Bool();
        o.LineSpace = in.Coord();
        o.MemoBorderColor = in.U32();
        o.MemoBorderStyle = in.Enum<TPenStyle>(psAlternate);
        o.TextAlign = in.Enum<TIEAlignment>(iejJustify);
        o.MemoFixedHeight = in.Coord();
        if (v >= 73) o.MemoHasBitmap = in.Bool();
        if (o.MemoHasBitmap) {
          o.BitmapIdx = BitmapIndex();
          if (v >= 66) o.BitmapBorder = in.Bool();
        }
        if (v >= 72) {
          o.MemoMarginLeft = in.F64();
          o.MemoMarginTop = in.F64();
          o.MemoMarginRight = in.F64();
          o.MemoMarginBottom = in.F64();
        }
        if (v >= 76) o.MemoCharsBrushStyle = in.Enum<TBrushStyle>(bsDiagCross);
        break;
      }
      default:
        break;
    }
    if (v >= 74) o.TextEditable = in.Bool();
    switch (o.Kind) {
      case iekRULER:
        if (v >= 53) {
          o.RulerUnit = in.Enum<TIEUnits>(IEUnitsCount - 1);
          o.RulerType = in.Enum<TIEVRulerType>(iertQUOTEEND);
          if (v >= 65) o.LogFont = in.Font();
          if (!o.LogFont) o.LogFont = DefaultFont(tmpl, 12);
        }
        break;
      case iekPOLYLINE:
        if (v >= 56) {
          const size_t c = in.Count(8);
          o.PolyPoints.resize(c);
          for (TPoint& p : o.PolyPoints) {
            p.X = in.Coord();
            p.Y = in.Coord();
          }
          o.PolyBaseX1 = in.Coord();
          o.PolyBaseY1 = in.Coord();
          o.PolyBaseX2 = in.Coord();
          o.PolyBaseY2 = in.Coord();
        }
        if (v >= 59) o.PolyClosed = in.Bool();
        break;
      case iekANGLE:
        if (v >= 58)
          for (TPoint& p : o.AnglePoints) {
            p.X = in.Coord();
            p.Y = in.Coord();
          }
        if (v >= 75) o.LogFont = in.Font();
        if (!o.LogFont) o.LogFont = DefaultFont(tmpl, 10);
        break;
      case iekEXTENDED:
        if (v >= 78 && in.Bool()) {
          const std::string name = in.Str();
          s.Extended = IECreateExtendedObject(name);
          // The extension's data has no length of its own: without its class
          // the rest of the section cannot be read.
          if (!s.Extended) Corrupt("the extension object class \"" + name + "\" is not registered");
          s.Extended->SetParent(parent);
          s.Extended->Initialize();
          // The extension reads the section itself; the next record starts
          // where it stopped.
          TSectionStream data(in);
          // An extension that refuses its data has stopped anywhere in it:
          // the records after it cannot be found.
          if (!s.Extended->LoadFromStream(&data)) Corrupt("the extension object \"" + name + "\" refused its data");
        }
        break;
      default:
        break;
    }
    out.push_back(std::move(s));
  }

  TIn& in;
  int v;
  int32_t bitmaps;
  const TIEVObject& tmpl;
  TObject* parent;
  std::vector<TIEStagedObject>& out;
};

int64_t Left(TStream* Stream) { return std::max<int64_t>(0, Stream->Size() - Stream->Position()); }

int32_t ReadI32(TStream* Stream) {
  int32_t v;
  Stream->ReadBuffer(&v, 4);
  return v;
}

// The bytes of the PNG image at the stream's position (the chunks up to and
// including IEND), copied into memory; the stream is left after them.
std::unique_ptr<TMemoryStream> TakePNG(TStream* Stream) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const int64_t start = Stream->Position();
  const int64_t end = Stream->Size();
  uint8_t sig[8];
  if (Left(Stream) < 8) Corrupt("a bitmap ends early");
  Stream->ReadBuffer(sig, 8);
  if (std::memcmp(sig, kSig, 8) != 0) Corrupt("a bitmap is not a PNG image");
  int64_t p = start + 8;
  for (;;) {
    uint8_t head[8];
    if (end - p < 12) Corrupt("a bitmap ends early");
    Stream->SetPosition(p);
    Stream->ReadBuffer(head, 8);
    const int64_t len = (int64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (len > 0x7FFFFFFF || len + 12 > end - p) Corrupt("a bitmap ends early");
    p += len + 12;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
  }
  Stream->SetPosition(start);
  auto m = std::make_unique<TMemoryStream>();
  IECopyStream(m.get(), Stream, p - start);
  m->SetPosition(0);
  return m;
}

// The bytes of the BMP file at the stream's position (its header's size).
std::unique_ptr<TMemoryStream> TakeBMP(TStream* Stream) {
  uint8_t head[6];
  if (Left(Stream) < 14) Corrupt("a bitmap ends early");
  const int64_t start = Stream->Position();
  Stream->ReadBuffer(head, 6);
  uint32_t size;
  std::memcpy(&size, head + 2, 4);
  if (head[0] != 'B' || head[1] != 'M' || size < 14 || static_cast<int64_t>(size) > Left(Stream) + 6)
    Corrupt("a bitmap is not a BMP image");
  Stream->SetPosition(start);
  auto m = std::make_unique<TMemoryStream>();
  IECopyStream(m.get(), Stream, size);
  m->SetPosition(0);
  return m;
}

// The bits a pixel of the PNG image in Data (whole chunks, as TakePNG cut
// them) takes once decoded: 1 for a bilevel grey image, else 24 bits of
// colour, and 8 of alpha when it has an alpha sample or a transparency chunk.
// Width and Height come from its header; false without one.
bool PNGDecodedGeometry(TMemoryStream* Data, int64_t& Width, int64_t& Height, int64_t& Bits) {
  const auto* p = static_cast<const uint8_t*>(Data->Memory());
  const int64_t size = Data->Size();
  auto be32 = [&](int64_t at) {
    return (int64_t{p[at]} << 24) | (int64_t{p[at + 1]} << 16) | (int64_t{p[at + 2]} << 8) | int64_t{p[at + 3]};
  };
  if (size < 8 + 8 + 13 || std::memcmp(p + 12, "IHDR", 4) != 0 || be32(8) < 13) return false;
  Width = be32(16);
  Height = be32(20);
  const uint8_t depth = p[24], colour = p[25];
  Bits = depth == 1 && colour == 0 ? 1 : 24;
  bool alpha = colour == 4 || colour == 6;
  for (int64_t at = 8; !alpha && at + 8 <= size;) {
    alpha = std::memcmp(p + at + 4, "tRNS", 4) == 0;
    at += be32(at) + 12;
  }
  if (alpha && Bits != 1) Bits += 8;
  return true;
}

// Decodes a picture of the bitmap table. A PNG image is first checked by the
// bytes its decoded pixels take (colour and alpha, three or four bytes a
// pixel for most images whatever the file stores): within the image size
// limit, and no more than its compressed data can make.
std::unique_ptr<TIEBitmap> DecodeImage(TMemoryStream* Data, int32_t FileType) {
  int64_t w = 0, h = 0, bits = 0;
  if (FileType == ioPNG && PNGDecodedGeometry(Data, w, h, bits) &&
      (!IECodecSizeOK(w, h, bits) || !IECodecDataCanHold((w * bits + 7) / 8 * h, Data->Size(), kPNGMostPerByte)))
    Corrupt("a bitmap is larger than its data can make");
  auto bmp = std::make_unique<TIEBitmap>();
  TRedarAzIO io;
  io.SetAttachedIEBitmap(bmp.get());
  io.LoadFromStreamFormat(Data, FileType);
  if (io.Aborting() || bmp->Width() <= 0 || bmp->Height() <= 0) Corrupt("a bitmap cannot be decoded");
  return bmp;
}

// Inflates exactly Size bytes from In into Out; false when the data do not
// inflate to that size.
bool InflateExact(const uint8_t* In, size_t InSize, uint8_t* Out, size_t Size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(In);
  z.avail_in = static_cast<uInt>(std::min<size_t>(InSize, UINT32_MAX));
  z.next_out = Out;
  z.avail_out = static_cast<uInt>(std::min<size_t>(Size, UINT32_MAX));
  const int rc = inflate(&z, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && z.total_out == Size;
  inflateEnd(&z);
  return ok;
}

// The alpha channel block of versions 55 to 60 (packed): its rows, bottom
// first.
void SetOldAlpha(const std::vector<uint8_t>& packed, TIEBitmap* Bitmap) {
  const auto l = static_cast<int64_t>(packed.size());
  TIEBitmap* a = Bitmap->AlphaChannel();
  const int64_t rowLen = a->RowLen();
  const int32_t h = a->Height();
  const int64_t total = rowLen * h;
  // A larger claim than deflate can pack is damage.
  if (total > kMaxInflated || total > (l + 64) * kDeflateMostPerByte)
    Corrupt("an alpha channel is too large");
  std::vector<uint8_t> rows(static_cast<size_t>(total));
  if (!InflateExact(packed.data(), packed.size(), rows.data(), rows.size())) Corrupt("an alpha channel is damaged");
  const int32_t w = a->Width();
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(a->ScanLine(y), rows.data() + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(rowLen),
                static_cast<size_t>(w));
}

// A picture of the bitmap table as stored: its encoded bytes and, for
// versions 55 to 60, its packed alpha block. It is decoded only when an
// object uses it.
struct TStoredPicture {
  std::unique_ptr<TMemoryStream> Data;
  std::vector<uint8_t> Alpha;
};

// Reads an IEV block into a staged set; nullptr when the header is not an
// IEV header (its four bytes stay consumed). Raises on damage.
std::unique_ptr<TStagedBlock> ReadBlock(TStream* Stream, const TIEVObject& Template, TObject* Parent) {
  uint8_t head[4];
  if (Stream->Read(head, 4) != 4) return nullptr;
  if (head[0] != 'I' || head[1] != 'E' || head[2] != 'V' || head[3] < kOldestVersion || head[3] > kWrittenVersion)
    return nullptr;
  const int v = head[3];
  auto b = std::make_unique<TStagedBlock>();
  if (Left(Stream) < (v == 49 ? 12 : 16)) Corrupt("the header ends early");
  ReadI32(Stream);  // the block's length
  if (v == 49) {
    b->Scale = ReadI32(Stream);
  } else {
    Stream->ReadBuffer(&b->Scale, 8);
    if (!std::isfinite(b->Scale)) Corrupt("the scale factor is not finite");
  }
  const int32_t count = ReadI32(Stream);
  if (count < 0 || count > Left(Stream) / 4) Corrupt("the bitmap count is out of range");
  std::vector<TStoredPicture> pictures(static_cast<size_t>(count));
  for (TStoredPicture& pic : pictures) {
    if (ReadI32(Stream) <= 0) continue;
    pic.Data = v > 50 ? TakePNG(Stream) : TakeBMP(Stream);
    if (v >= 55 && v <= 60) {
      const int32_t l = ReadI32(Stream);
      if (l < 0 || l > Left(Stream)) Corrupt("an alpha channel ends early");
      pic.Alpha.resize(static_cast<size_t>(l));
      Stream->ReadBuffer(pic.Alpha.data(), l);
    }
  }
  {
    TIn in(Stream);
    TRecordReader reader(in, v, count, Template, Parent, b->Objects);
    reader.Records(reader.RecordCount(), 0);
    in.Finish();
  }
  // Only the pictures objects use are decoded: the others would be dropped
  // when the block goes into the view.
  b->Bitmaps.resize(pictures.size());
  for (const TIEStagedObject& s : b->Objects) {
    const TIEVObject& o = *s.Obj;
    if (!(o.Kind == iekBITMAP || (o.Kind == iekMEMO && o.MemoHasBitmap)) || o.BitmapIdx < 0) continue;
    const auto i = static_cast<size_t>(o.BitmapIdx);
    if (b->Bitmaps[i] || !pictures[i].Data) continue;
    b->Bitmaps[i] = DecodeImage(pictures[i].Data.get(), v > 50 ? ioPNG : ioBMP);
    if (v >= 55 && v <= 60) SetOldAlpha(pictures[i].Alpha, b->Bitmaps[i].get());
  }
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Putting a staged block into the view

class TIEVStreamCommit {
 public:
  static void Commit(TRedarAzVect& V, TStagedBlock& B, bool AppendObjects);
};

void TIEVStreamCommit::Commit(TRedarAzVect& V, TStagedBlock& B, bool AppendObjects) {
  const bool share = V.fShareBitmaps;
  V.fShareBitmaps = true;
  // The template's bitmap is kept aside while the table changes, then linked
  // again (shared with an equal loaded bitmap).
  std::unique_ptr<TIEBitmap> templ;
  if (TIEBitmap* t = V.GetSharedBitmap(V.fNewObj->BitmapIdx)) {
    templ = std::make_unique<TIEBitmap>();
    templ->Assign(t);
    V.LinkObjBitmap(-1, nullptr);
  }
  auto restore = [&] {
    V.fShareBitmaps = true;
    if (templ) V.LinkObjBitmap(-1, templ.get());
    V.fShareBitmaps = share;
  };
  try {
    if (!AppendObjects) {
      // No undo snapshot of the objects being replaced.
      const bool autoUndo = V.fObjAutoUndo;
      V.fObjAutoUndo = false;
      try {
        V.RemoveAllObjects();
      } catch (...) {
        V.fObjAutoUndo = autoUndo;
        throw;
      }
      V.fObjAutoUndo = autoUndo;
    }
    V.fScaleFactor = B.Scale;
    V.RecomputeMeasureCoefficients();
    const int32_t first = V.SharedBitmapsCount();
    V.fBitmaps.reserve(V.fBitmaps.size() + B.Bitmaps.size());
    for (auto& bmp : B.Bitmaps) {
      V.fBitmaps.emplace_back();
      V.fBitmaps.back().fBitmap = std::move(bmp);
    }
    for (TIEStagedObject& s : B.Objects) {
      TIEVObject& o = *s.Obj;
      const bool linked = o.Kind == iekBITMAP || (o.Kind == iekMEMO && o.MemoHasBitmap);
      if (linked && o.BitmapIdx >= 0) {
        o.BitmapIdx += first;
        if (!V.GetSharedBitmap(o.BitmapIdx)) o.BitmapIdx = -1;  // an entry stored without its image
      }
      const int32_t h = V.AddObjectFrom(o);
      TIEVObject& r = V.GetObjRecord(h);
      if (s.UserDataLength > 0) {
        r.UserData = s.UserData.release();
        r.UserDataLength = s.UserDataLength;
      }
      if (s.Extended) {
        s.Extended->SetObject(&r);
        s.Extended->Instance(h);
        r.extendedObject = std::move(s.Extended);
      }
    }
    // Loaded entries no object uses hold nothing anyone can reach.
    for (int32_t i = first; i < V.SharedBitmapsCount(); ++i) {
      TIEVBitmap& e = V.fBitmaps[static_cast<size_t>(i)];
      if (e.fRefCount == 0) e.fBitmap.reset();
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TRedarAzVect::SaveToStreamIEV(TStream* Stream, int32_t hobj) {
  const TIEVObject* one = hobj >= 0 ? &GetObjRecord(hobj) : nullptr;
  CompactBitmaps();
  const int64_t start = Stream->Position();
  const uint8_t head[4] = {'I', 'E', 'V', kWrittenVersion};
  Stream->WriteBuffer(head, 4);
  Stream->WriteValue<int32_t>(0);
  Stream->WriteValue<double>(fScaleFactor);
  Stream->WriteValue<int32_t>(SharedBitmapsCount());
  for (int32_t i = 0; i < SharedBitmapsCount(); ++i) {
    const TIEVBitmap& e = fBitmaps[static_cast<size_t>(i)];
    const int32_t refs = e.fBitmap ? e.fRefCount - (fNewObj->BitmapIdx == i ? 1 : 0) : 0;
    Stream->WriteValue<int32_t>(std::max(refs, 0));
    if (refs <= 0) continue;
    // A copy goes to the writer, which may convert what it is given.
    TIEBitmap copy;
    copy.Assign(e.fBitmap.get());
    TRedarAzIO io;
    io.SetAttachedIEBitmap(&copy);
    io.SaveToStreamPNG(Stream);
    if (io.Aborting()) throw EWriteError("A bitmap of the objects cannot be written as PNG");
    Stream->Seek(0, soEnd);
  }
  TOut out;
  if (hobj == -3 || hobj == -4) {
    out.I32(ObjectsCount());
    for (int32_t h : fObj) WriteRecord(out, *fObjHeap[static_cast<size_t>(h)].Obj, h);
  } else if (one) {
    out.I32(1);
    WriteRecord(out, *one, hobj);
  } else {
    out.I32(0);
  }
  WriteDeflated(Stream, out.b);
  const int64_t end = Stream->Position();
  if (end - start > INT32_MAX) throw EWriteError("The objects are too large for an object stream");
  Stream->SetPosition(start + 4);
  Stream->WriteValue<int32_t>(static_cast<int32_t>(end - start));
  Stream->SetPosition(end);
}

bool TRedarAzVect::LoadFromStreamIEV(TStream* Stream, bool AppendObjects) {
  std::unique_ptr<TStagedBlock> staged = ReadBlock(Stream, *fNewObj, this);
  if (!staged) return false;
  TIEVStreamCommit::Commit(*this, *staged, AppendObjects);
  Update();
  return true;
}

void TRedarAzVect::SaveToFileIEV(const std::string& FileName, int32_t hobj) {
  if (FileName.empty()) return;
  TAtomicFileStream f(FileName);
  TIEBufferedWriteStream buffered(&f, IECopyStreamChunk);
  SaveToStreamIEV(&buffered, hobj);
  buffered.Flush();
  f.Commit();
}

bool TRedarAzVect::LoadFromFileIEV(const std::string& FileName, bool AppendObjects) {
  if (FileName.empty()) return false;
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStreamIEV(&f, AppendObjects);
}

// ---------------------------------------------------------------------------
// Layers and objects

void TRedarAzVect::SaveToStreamAll(TStream* Stream, int32_t imageCompression) {
  const int64_t start = Stream->Position();
  Stream->WriteValue<int32_t>(0);
  LayersSaveToStream(Stream, imageCompression);
  const int64_t p = Stream->Position();
  if (p > INT32_MAX) throw EWriteError("The layers are too large for a layers-and-objects stream");
  Stream->SetPosition(start);
  Stream->WriteValue<int32_t>(static_cast<int32_t>(p));
  Stream->SetPosition(p);
  SaveToStreamIEV(Stream, -3);
}

bool TRedarAzVect::LoadFromStreamAll(TStream* Stream) {
  const int32_t p = ReadI32(Stream);
  const int64_t layers = Stream->Position();
  // The objects are read first, so damage in them changes neither the
  // layers nor the objects.
  if (p < 0 || p > Stream->Size()) return false;
  Stream->SetPosition(p);
  std::unique_ptr<TStagedBlock> staged = ReadBlock(Stream, *fNewObj, this);
  const int64_t after = Stream->Position();
  Stream->SetPosition(layers);
  if (!LayersLoadFromStream(Stream)) return false;
  Stream->SetPosition(after);
  if (!staged) return false;
  TIEVStreamCommit::Commit(*this, *staged, false);
  Update();
  return true;
}

void TRedarAzVect::SaveToFileAll(const std::string& fileName, int32_t imageCompression) {
  if (fileName.empty()) return;
  TAtomicFileStream f(fileName);
  TIEBufferedWriteStream buffered(&f, IECopyStreamChunk);
  SaveToStreamAll(&buffered, imageCompression);
  buffered.Flush();
  f.Commit();
}

bool TRedarAzVect::LoadFromFileAll(const std::string& fileName) {
  if (fileName.empty()) return false;
  TIEWideFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  // A read of the file that failed, which the readers below take for
  // damaged or cut data (the view left as it was), is said as what it was;
  // a file cut short is refused as damaged data are.
  bool ok = false;
  try {
    ok = LoadFromStreamAll(&f);
  } catch (const EReadError&) {
    if (f.ReadFailure().empty()) return false;
  }
  if (!f.ReadFailure().empty()) throw EReadError(f.ReadFailure());
  return ok;
}

// ---------------------------------------------------------------------------
// The objects of a TIFF page

void TRedarAzVect::SaveObjectsToTIFF(const std::string& fileName, int32_t pageIndex) {
  TMemoryStream block;
  SaveToStreamIEV(&block, -3);
  TIETIFFHandler tiff;
  if (!tiff.ReadFile(fileName)) throw EFOpenError("Cannot open file \"" + fileName + "\". It is not a TIFF file");
  if (pageIndex < 0 || pageIndex >= tiff.GetPagesCount())
    throw EListError("The TIFF file \"" + fileName + "\" has no page " + std::to_string(pageIndex));
  tiff.SetValueRAW(pageIndex, IEVectorObjectsTIFFTag, ttByte, static_cast<int32_t>(block.Size()), block.Memory());
  tiff.WriteFile(fileName);
}

void TRedarAzVect::LoadObjectsFromTIFF(const std::string& fileName, int32_t pageIndex) {
  TIETIFFHandler tiff;
  if (!tiff.ReadFile(fileName)) return;
  const int32_t tag = tiff.FindTag(pageIndex, IEVectorObjectsTIFFTag);
  if (tag < 0) return;
  const int32_t size = tiff.GetTagLengthInBytes(pageIndex, tag);
  const uint8_t* data = tiff.GetValueRAW(pageIndex, tag, 0);
  if (size <= 0 || data == nullptr) return;
  TIEMemStream s(data, size);
  LoadFromStreamIEV(&s, false);
}

void TRedarAzVect::SaveObjectsToStream(TStream* Stream) { SaveToStreamIEV(Stream, -3); }

void TRedarAzVect::LoadObjectsFromStream(TStream* Stream) { LoadFromStreamIEV(Stream, false); }

void TRedarAzVect::SaveAllToStream(TStream* Stream) { SaveToStreamAll(Stream, -1); }

void TRedarAzVect::LoadAllFromStream(TStream* Stream) { LoadFromStreamAll(Stream); }

// ---------------------------------------------------------------------------
// Probes

bool IEIsIEVStream(TStream* Stream) {
  const int64_t pos = Stream->Position();
  uint8_t head[4];
  const bool ok = Stream->Read(head, 4) == 4 && head[0] == 'I' && head[1] == 'E' && head[2] == 'V' &&
                  head[3] >= kOldestVersion && head[3] <= kWrittenVersion;
  Stream->SetPosition(pos);
  return ok;
}

bool IEIsVectAllStream(TStream* Stream) {
  const int64_t pos = Stream->Position();
  bool ok = false;
  int32_t p = 0;
  if (Stream->Read(&p, 4) == 4 && p >= 0 && p <= Stream->Size() && IETryLYR(Stream)) {
    Stream->SetPosition(p);
    ok = IEIsIEVStream(Stream);
  }
  Stream->SetPosition(pos);
  return ok;
}

// ---------------------------------------------------------------------------
// Input/output's loads of object, layer and layers-and-objects files

namespace {

// The view's image becomes a white canvas as large as the objects' extents,
// its alpha channel fully transparent when SetAlpha.
void CanvasToObjects(TRedarAzVect& V, bool SetAlpha) {
  const TRect r = V.GetObjectsExtents();
  TIEBitmap* b = V.IEBitmap();
  if (b == nullptr) return;
  if (!b->Allocate(std::max(r.Right, 1), std::max(r.Bottom, 1), ie24RGB))
    throw EOutOfMemory("Out of memory for the objects' canvas");
  b->Fill(0xFFFFFF);
  if (SetAlpha) b->AlphaChannel()->Fill(0);
  V.Update();
}

// A file of objects or layers the view refused (an empty, cut or damaged
// file) fails the load, naming the file and why, rather than passing for a
// load that found nothing.
void RefuseUnread(TRedarAzIO& IO, const std::string& FileName, int32_t FileType, bool Loaded) {
  if (Loaded) return;
  IO.SetAborting(true);
  const char* what = FileType == ioLYR ? "layers" : FileType == ioIEV ? "objects" : "layers and objects";
  throw EReadError("Cannot load \"" + ExpandFileName(FileName) + "\". The " + what +
                   " data are damaged or cut short");
}

// A file loaded into a view of its own, whose image (layers merged, objects
// drawn) the working image takes.
void LoadIntoTemporaryView(TRedarAzIO& IO, const std::string& FileName, int32_t FileType) {
  TIEBitmap* target = IO.IEBitmap();
  if (target == nullptr) return;
  TRedarAzVect v(nullptr);
  v.SetLegacyBitmap(false);
  if (FileType == ioIEV) {
    RefuseUnread(IO, FileName, FileType, v.LoadFromFileIEV(FileName, false));
    CanvasToObjects(v, false);
  } else if (FileType == ioLYR) {
    RefuseUnread(IO, FileName, FileType, v.LayersLoadFromFile(FileName));
    v.LayersMergeAll();
  } else {
    RefuseUnread(IO, FileName, FileType, v.LoadFromFileAll(FileName));
    v.LayersMergeAll();
  }
  if (FileType != ioLYR) v.CopyObjectsToBack(true, true);
  target->Assign(v.IEBitmap());
  IO.Update();
  IO.DoFinishWork();
}

void LoadObjectsFile(TRedarAzIO& IO, const std::string& FileName, int32_t FileType) {
  TIEIOView* attached = IO.AttachedRedarAz();
  auto* vect = dynamic_cast<TRedarAzVect*>(attached);
  auto* view = dynamic_cast<TRedarAzView*>(attached);
  if (FileType == ioIEV && vect) {
    RefuseUnread(IO, FileName, FileType, vect->LoadFromFileIEV(FileName, false));
    CanvasToObjects(*vect, true);
  } else if (FileType == ioLYR && view) {
    RefuseUnread(IO, FileName, FileType, view->LayersLoadFromFile(FileName));
  } else if (FileType == ioALL && vect) {
    RefuseUnread(IO, FileName, FileType, vect->LoadFromFileAll(FileName));
  } else {
    LoadIntoTemporaryView(IO, FileName, FileType);
  }
}

void LoadObjectsStream(TRedarAzIO& IO, TStream* Stream, int32_t FileType) {
  TIEIOView* attached = IO.AttachedRedarAz();
  if (auto* vect = dynamic_cast<TRedarAzVect*>(attached)) {
    if (FileType == ioIEV) vect->LoadFromStreamIEV(Stream, false);
    if (FileType == ioALL) vect->LoadFromStreamAll(Stream);
  }
  if (auto* view = dynamic_cast<TRedarAzView*>(attached))
    if (FileType == ioLYR) view->LayersLoadFromStream(Stream);
}

}  // namespace

void IERegisterVectorStreamServices() {
  IESetFormatProbe(iepIEV, IEIsIEVStream);
  IESetFormatProbe(iepVectAll, IEIsVectAllStream);
  IELoadObjectsFileHook.Install(LoadObjectsFile);
  IELoadObjectsStreamHook.Install(LoadObjectsStream);
}

// ---------------------------------------------------------------------------
// Single records and pictures for the clipboard (vectrecord_p.h)

void IEWriteObjectRecord(TRedarAzVect* View, TStream* Stream, int32_t hobj) {
  TOut out;
  WriteRecord(out, View->GetObjRecord(hobj), hobj);
  Stream->WriteBuffer(out.b.data(), static_cast<int64_t>(out.b.size()));
}

int64_t IEMinObjectRecordSize() { return MinRecordSize(kWrittenVersion); }

void IEReadObjectRecord(TRedarAzVect* View, TMemoryStream* Stream, std::vector<TIEStagedObject>& Out) {
  const int64_t at = Stream->Position();
  const int64_t left = std::max<int64_t>(0, Stream->Size() - at);
  TIn in(static_cast<const uint8_t*>(Stream->Memory()) + std::min(at, Stream->Size()), static_cast<size_t>(left));
  const size_t first = Out.size();
  // The stored picture index names an entry of the copying view's table:
  // any value is read, then dropped.
  TRecordReader reader(in, kWrittenVersion, std::numeric_limits<int32_t>::max(), View->GetObjRecord(-1), View, Out);
  reader.Records(1, 0);
  for (size_t i = first; i < Out.size(); ++i) Out[i].Obj->BitmapIdx = -1;
  Stream->SetPosition(at + left - static_cast<int64_t>(in.Left()));
}

std::vector<int32_t> IEAddStagedObjects(TRedarAzVect* View, std::vector<TIEStagedObject>& Objects) {
  TStagedBlock block;
  block.Scale = View->ScaleFactor();
  block.Objects = std::move(Objects);
  Objects.clear();
  const int32_t before = View->ObjectsCount();
  TIEVStreamCommit::Commit(*View, block, true);
  std::vector<int32_t> added;
  for (int32_t i = before; i < View->ObjectsCount(); ++i) added.push_back(View->GetObjFromIndex(i));
  return added;
}

std::unique_ptr<TIEBitmap> IEReadObjectPicture(TStream* Stream) {
  std::unique_ptr<TMemoryStream> png = TakePNG(Stream);
  return DecodeImage(png.get(), ioPNG);
}

}  // namespace ie
