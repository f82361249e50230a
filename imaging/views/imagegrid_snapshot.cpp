// The grid's snapshot stream "MVIEWSNAPSHOT": the cell size, gaps, store type,
// both image stores and every record, so that a grid reopens without reading
// its image files again.
//
// The reader stages everything (new stores, parsed records) before it touches
// the grid: a damaged or hostile snapshot is refused with false and the grid
// stays as it was. Every count, index and ordinal is checked; a compressed
// body is inflated as it is read, so memory grows only with the data that
// actually arrives.
#include <zlib.h>

#include <cstring>
#include <limits>

#include "imaging/io/ioparams.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/filestreams.h"

namespace ie {

namespace {

constexpr const char kSignature[] = "MVIEWSNAPSHOT";
constexpr int32_t kSignatureLen = 13;
constexpr uint8_t kVersion = 5;
constexpr const char* kStoreDescriptor = "ILIST";
constexpr const char* kCacheDescriptor = "ICACHE";
// The largest cell side and caption gap a snapshot may carry.
constexpr int32_t kMaxCellSide = 1 << 16;
// The fewest bytes one record takes: two ints, the background, an empty name,
// the ID, an int32 delay and three captions of at least 27 bytes each.
constexpr int64_t kMinRecordBytes = 4 + 4 + 4 + 4 + 4 + 3 * 27;

// Writes everything into a zlib stream (window bits 15, default level) over
// Dest; Finish ends the zlib stream. Freed without Finish, nothing more is
// written.
class TZWriteStream : public TStream {
 public:
  explicit TZWriteStream(TStream* Dest) : fDest(Dest) {
    if (deflateInit(&fZ, Z_DEFAULT_COMPRESSION) != Z_OK) throw EOutOfMemory("zlib cannot start");
  }
  ~TZWriteStream() override { deflateEnd(&fZ); }
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    int64_t left = Count;
    while (left > 0) {
      const uInt n = static_cast<uInt>(std::min<int64_t>(left, 1 << 20));
      fZ.next_in = const_cast<Bytef*>(p);
      fZ.avail_in = n;
      Pump(Z_NO_FLUSH);
      p += n;
      left -= n;
    }
    fPos += Count > 0 ? Count : 0;
    return Count > 0 ? Count : 0;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Offset == 0 && Origin != soBeginning ? fPos : -1;
  }
  int64_t Size() override { return fPos; }
  void Finish() {
    fZ.next_in = nullptr;
    fZ.avail_in = 0;
    Pump(Z_FINISH);
  }

 private:
  void Pump(int flush) {
    uint8_t out[1 << 15];
    for (;;) {
      fZ.next_out = out;
      fZ.avail_out = sizeof(out);
      const int rc = deflate(&fZ, flush);
      if (rc == Z_STREAM_ERROR) throw EWriteError("zlib compression failed");
      const int64_t made = static_cast<int64_t>(sizeof(out) - fZ.avail_out);
      if (made > 0) fDest->WriteBuffer(out, made);
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (fZ.avail_in == 0 && fZ.avail_out != 0)) break;
    }
  }
  TStream* fDest;
  z_stream fZ{};
  int64_t fPos = 0;
};

// Reads the inflated bytes of a zlib stream in Source. It cannot tell its
// size; a corrupt zlib stream raises EReadError.
class TZReadStream : public TStream {
 public:
  explicit TZReadStream(TStream* Source) : fSource(Source) {
    if (inflateInit(&fZ) != Z_OK) throw EOutOfMemory("zlib cannot start");
  }
  ~TZReadStream() override { inflateEnd(&fZ); }
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || fEnded) return 0;
    fZ.next_out = static_cast<Bytef*>(Buffer);
    fZ.avail_out = static_cast<uInt>(std::min<int64_t>(Count, 1 << 30));
    const uInt want = fZ.avail_out;
    while (fZ.avail_out > 0 && !fEnded) {
      if (fZ.avail_in == 0) {
        const int64_t got = fSource->Read(fIn, sizeof(fIn));
        if (got <= 0) break;  // the compressed data ends early
        fZ.next_in = fIn;
        fZ.avail_in = static_cast<uInt>(got);
      }
      const int rc = inflate(&fZ, Z_NO_FLUSH);
      if (rc == Z_STREAM_END)
        fEnded = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR)
        throw EReadError("The snapshot's compressed data is corrupt");
      else if (rc == Z_BUF_ERROR && fZ.avail_in != 0)
        throw EReadError("The snapshot's compressed data is corrupt");
    }
    const int64_t n = want - fZ.avail_out;
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Offset == 0 && Origin != soBeginning ? fPos : -1;
  }
  int64_t Size() override { return -1; }
  // True when the inflated data ends here and the zlib stream is complete
  // (its checksum matched).
  bool EndsHere() {
    uint8_t extra = 0;
    return Read(&extra, 1) == 0 && fEnded;
  }

 private:
  TStream* fSource;
  z_stream fZ{};
  uint8_t fIn[1 << 15];
  int64_t fPos = 0;
  bool fEnded = false;
};

template <typename T>
T Get(TStream* s) {
  return s->ReadValue<T>();
}

struct TStagedText {
  std::string caption;
  uint8_t charset = 0;
  TColor color = clBlack;
  int32_t height = 0;
  std::string fontName;
  uint8_t pitch = 0;
  uint8_t style = 0;
  TColor background = clBtnFace;
  uint8_t backgroundStyle = 0;
  uint8_t truncSide = 0;
};

struct TStagedRecord {
  int32_t store = -1, cache = -1;
  TColor background = clBtnFace;
  std::string name;
  int32_t id = -1;
  double delay = 0;
  TStagedText text[3];  // top, info, bottom
  std::unique_ptr<TIOParamsVals> params;
};

// Reads one caption record; false for an ordinal out of range.
bool ReadText(TStream* s, TStagedText& t) {
  (void)Get<uint8_t>(s);  // caption version
  IEReadWideString(s, t.caption);
  t.charset = Get<uint8_t>(s);
  t.color = static_cast<TColor>(Get<int32_t>(s));
  t.height = Get<int32_t>(s);
  IEReadAnsiString(s, t.fontName);
  t.pitch = Get<uint8_t>(s);
  t.style = Get<uint8_t>(s);
  t.background = static_cast<TColor>(Get<int32_t>(s));
  t.backgroundStyle = Get<uint8_t>(s);
  const uint8_t position = Get<uint8_t>(s);
  t.truncSide = Get<uint8_t>(s);
  return t.pitch <= fpFixed && t.style < 16 && t.backgroundStyle <= bsDiagCross && position <= iemtpInfo &&
         t.truncSide <= iemtsRight;
}

void WriteText(TStream* s, const TIEMText* t) {
  s->WriteValue<uint8_t>(1);
  IEWriteWideString(s, t->Caption());
  const TFont* f = t->Font();
  s->WriteValue<uint8_t>(f->Charset());
  s->WriteValue<int32_t>(static_cast<int32_t>(f->Color()));
  s->WriteValue<int32_t>(f->Height());
  IEWriteAnsiString(s, f->Name());
  s->WriteValue<uint8_t>(static_cast<uint8_t>(f->Pitch()));
  uint8_t style = 0;
  for (TFontStyle fs : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (f->Style().Contains(fs)) style |= static_cast<uint8_t>(1u << fs);
  s->WriteValue<uint8_t>(style);
  s->WriteValue<int32_t>(static_cast<int32_t>(t->Background));
  s->WriteValue<uint8_t>(static_cast<uint8_t>(t->BackgroundStyle));
  s->WriteValue<uint8_t>(static_cast<uint8_t>(t->Position()));
  s->WriteValue<uint8_t>(static_cast<uint8_t>(t->TruncSide));
}

}  // namespace

void TIEMText::LoadStaged(const void* Staged) {
  const auto& t = *static_cast<const TStagedText*>(Staged);
  fCaption = t.caption;
  fFont->SetCharset(t.charset);
  fFont->SetColor(t.color);
  fFont->SetHeight(t.height);
  fFont->SetName(t.fontName);
  fFont->SetPitch(static_cast<TFontPitch>(t.pitch));
  TFontStyles styles;
  for (TFontStyle fs : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (t.style & (1u << fs)) styles.Include(fs);
  fFont->SetStyle(styles);
  Background = t.background;
  BackgroundStyle = static_cast<TBrushStyle>(t.backgroundStyle);
  TruncSide = static_cast<TIEMTruncSide>(t.truncSide);
}

void TRedarAzMView::SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams) {
  IEWriteAnsiString(Stream, kSignature);
  Stream->WriteValue<uint8_t>(kVersion);
  Stream->WriteValue<uint8_t>(Compressed ? 1 : 0);
  std::unique_ptr<TZWriteStream> z;
  if (Compressed) z = std::make_unique<TZWriteStream>(Stream);
  TStream* s = Compressed ? static_cast<TStream*>(z.get()) : Stream;

  TCriticalSectionGuard lock(fThreadCS);
  s->WriteValue<int32_t>(fThumbWidth);
  s->WriteValue<int32_t>(fThumbHeight);
  s->WriteValue<int32_t>(fUpperGap);
  s->WriteValue<int32_t>(fBottomGap);
  s->WriteValue<uint8_t>(static_cast<uint8_t>(fStoreType));
  fImageList->SaveToStream(s);
  s->WriteValue<uint8_t>(SaveCache ? 1 : 0);
  if (SaveCache) fCacheList->SaveToStream(s);
  s->WriteValue<int32_t>(ImageCount());
  for (int32_t i = 0; i < ImageCount(); ++i) {
    const TIEMRedarAztry* r = fImageInfo[static_cast<size_t>(i)].get();
    s->WriteValue<int32_t>(r->StoreImage ? fImageList->FindImageIndex(r->StoreImage) : -1);
    if (SaveCache) s->WriteValue<int32_t>(r->CacheImage ? fCacheList->FindImageIndex(r->CacheImage) : -1);
    s->WriteValue<int32_t>(static_cast<int32_t>(r->Background));
    IEWriteWideString(s, r->HasName ? r->Name : std::string());
    s->WriteValue<int32_t>(r->ID);
    s->WriteValue<double>(r->DelayTime);
    WriteText(s, r->TopText.get());
    WriteText(s, r->InfoText.get());
    WriteText(s, r->BottomText.get());
    s->WriteValue<uint8_t>(SaveParams ? 1 : 0);
    if (SaveParams) MIO()->Params(i)->SaveToStream(s);
  }
  if (z) z->Finish();
}

void TRedarAzMView::SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed, bool SaveParams) {
  // A snapshot replaces the file whole, or not at all.
  TAtomicFileStream f(FileName);
  SaveSnapshot(&f, SaveCache, Compressed, SaveParams);
  f.Commit();
}

bool TRedarAzMView::LoadSnapshot(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSnapshot(&f);
}

bool TRedarAzMView::LoadSnapshot(TStream* Stream) {
  if (Stream == nullptr) return false;
  int32_t thumbW = 0, thumbH = 0, upper = fUpperGap, bottom = fBottomGap;
  uint8_t storeType = fStoreType;
  auto store = std::make_unique<TIEVirtualImageList>(kStoreDescriptor, fImageCacheUseDisk);
  auto cache = std::make_unique<TIEVirtualImageList>(kCacheDescriptor, fImageCacheUseDisk);
  bool cacheSaved = false;
  std::vector<TStagedRecord> recs;
  // A read of the stream's file that failed is no damaged snapshot: it
  // raises with the file and the reason (nothing has changed either way).
  const THandleStream* file = IEUnfailedFileOf(Stream);
  const auto read = [&]() -> bool {
    try {
      if (Get<int32_t>(Stream) != kSignatureLen) return false;
      char sig[kSignatureLen];
      Stream->ReadBuffer(sig, kSignatureLen);
      if (std::memcmp(sig, kSignature, kSignatureLen) != 0) return false;
      const uint8_t version = Get<uint8_t>(Stream);
      if (version < 1 || version > kVersion) return false;
      const uint8_t compressed = Get<uint8_t>(Stream);
      if (compressed > 1) return false;
      std::unique_ptr<TZReadStream> z;
      if (compressed) z = std::make_unique<TZReadStream>(Stream);
      TStream* s = compressed ? static_cast<TStream*>(z.get()) : Stream;

      thumbW = Get<int32_t>(s);
      thumbH = Get<int32_t>(s);
      if (thumbW < 1 || thumbH < 1 || thumbW > kMaxCellSide || thumbH > kMaxCellSide) return false;
      if (version >= 3) {
        upper = Get<int32_t>(s);
        bottom = Get<int32_t>(s);
        if (upper < 0 || bottom < 0 || upper > kMaxCellSide || bottom > kMaxCellSide) return false;
      }
      if (version >= 4) {
        storeType = Get<uint8_t>(s);
        if (storeType > ietThumb) return false;
      }
      if (!store->LoadFromStream(s)) return false;
      const uint8_t cacheFlag = Get<uint8_t>(s);
      if (cacheFlag > 1) return false;
      cacheSaved = cacheFlag == 1;
      if (cacheSaved && !cache->LoadFromStream(s)) return false;

      const int32_t count = Get<int32_t>(s);
      if (count < 0) return false;
      const int64_t size = s->Size(), pos = s->Position();
      if (size >= 0 && pos >= 0 && int64_t{count} * kMinRecordBytes > size - pos) return false;
      const int32_t nStore = store->GetImageCount(), nCache = cache->GetImageCount();
      for (int32_t i = 0; i < count; ++i) {
        TStagedRecord& r = recs.emplace_back();
        r.store = Get<int32_t>(s);
        if (r.store < -1 || r.store >= nStore) return false;
        if (cacheSaved) {
          r.cache = Get<int32_t>(s);
          if (r.cache < -1 || r.cache >= nCache) return false;
        }
        r.background = static_cast<TColor>(Get<int32_t>(s));
        if (version == 1)
          IEReadAnsiString(s, r.name);
        else
          IEReadWideString(s, r.name);
        r.id = Get<int32_t>(s);
        r.delay = version >= 5 ? Get<double>(s) : static_cast<double>(Get<int32_t>(s));
        for (TStagedText& t : r.text)
          if (!ReadText(s, t)) return false;
        if (version >= 4) {
          const uint8_t paramsFlag = Get<uint8_t>(s);
          if (paramsFlag > 1) return false;
          if (paramsFlag) {
            r.params = std::make_unique<TIOParamsVals>();
            r.params->LoadFromStream(s);
          }
        }
      }
      if (z && !z->EndsHere()) return false;
    } catch (const EStreamError&) {
      return false;  // truncated or corrupt: nothing has changed
    }
    return true;
  };
  if (!read()) {
    if (file != nullptr && !file->ReadFailure().empty()) throw EReadError(file->ReadFailure());
    return false;
  }

  // Everything is read and checked: the grid takes it over.
  Clear();
  store->SetMaxImagesInMemory(fImageCacheSize);
  {
    TCriticalSectionGuard lock(fThreadCS);
    fThumbWidth = thumbW;
    fThumbHeight = thumbH;
    fUpperGap = upper;
    fBottomGap = bottom;
    fStoreType = static_cast<TIEStoreType>(storeType);
    fImageList = std::move(store);
    fCacheList = std::move(cache);
  }
  for (size_t i = 0; i < recs.size(); ++i) {
    TStagedRecord& sr = recs[i];
    {
      TCriticalSectionGuard lock(fThreadCS);
      auto r = NewRecord();
      r->StoreImage = sr.store >= 0 ? fImageList->GetImageFromIndex(sr.store) : nullptr;
      r->CacheImage = sr.cache >= 0 ? fCacheList->GetImageFromIndex(sr.cache) : nullptr;
      r->Background = sr.background;
      r->HasName = !sr.name.empty();
      r->Name = sr.name;
      r->ID = sr.id;
      r->DelayTime = sr.delay;
      r->TopText->LoadStaged(&sr.text[0]);
      r->InfoText->LoadStaged(&sr.text[1]);
      r->BottomText->LoadStaged(&sr.text[2]);
      fImageInfo.push_back(std::move(r));
    }
    // The insert notification first, so that the component keeping the
    // parameters has made this image's record before it is filled.
    const auto idx = static_cast<int32_t>(i);
    SetLastOp(IEMOpInsert, idx);
    CallBitmapChangeEvents();
    if (sr.params) {
      if (TIOParamsVals* p = MIO()->Params(idx)) p->Assign(sr.params.get());
    }
  }
  UpdateEx(!cacheSaved);
  return true;
}

}  // namespace ie
