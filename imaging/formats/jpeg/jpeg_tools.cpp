// Marker-level tools on JPEG streams: start search, length, ICC assembly and
// copies with a new IPTC or EXIF block.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/makernote.h"

namespace ie {

namespace {

// Reads a stream forward through its own buffer.
class ByteReader {
 public:
  explicit ByteReader(TStream* s) : fStream(s) {}
  // The next byte, or -1 at the end.
  int Get() {
    if (fIndex == fCount && !Fill()) return -1;
    ++fConsumed;
    return fBuffer[fIndex++];
  }
  // The next byte without consuming it, or -1.
  int Peek(int Ahead) {
    while (fCount - fIndex <= Ahead) {
      if (fIndex > 0) {
        std::memmove(fBuffer, fBuffer + fIndex, static_cast<size_t>(fCount - fIndex));
        fCount -= fIndex;
        fIndex = 0;
      }
      const int64_t n = ReadMore(fBuffer + fCount, sizeof fBuffer - fCount);
      if (n <= 0) return -1;
      fCount += n;
    }
    return fBuffer[fIndex + Ahead];
  }
  // Reads up to Count bytes into Out (nullptr: skips them); the number done.
  int64_t Take(uint8_t* Out, int64_t Count) {
    int64_t done = 0;
    while (done < Count) {
      if (fIndex == fCount && !Fill()) break;
      const int64_t n = std::min(Count - done, fCount - fIndex);
      if (Out) std::memcpy(Out + done, fBuffer + fIndex, static_cast<size_t>(n));
      fIndex += n;
      done += n;
    }
    fConsumed += done;
    return done;
  }
  int64_t Consumed() const { return fConsumed; }

 private:
  // (A read that fails raises its error: the data has not ended.)
  int64_t ReadMore(uint8_t* To, int64_t Count) { return std::max<int64_t>(fStream->Read(To, Count), 0); }
  bool Fill() {
    fIndex = 0;
    fCount = std::max<int64_t>(ReadMore(fBuffer, sizeof fBuffer), 0);
    return fCount > 0;
  }
  TStream* fStream;
  uint8_t fBuffer[8192];
  int64_t fIndex = 0, fCount = 0, fConsumed = 0;
};

// Codes after FF that stand alone, without a length.
bool StandsAlone(int Code) { return Code == 0x00 || Code == 0x01 || (Code >= 0xD0 && Code <= 0xD8); }

// Writes through a buffer; a write that fails sets the abort flag with its
// reason (IECodecWrite), and nothing more is written.
class ByteWriter {
 public:
  ByteWriter(TStream* s, TProgressRec& p) : fStream(s), fProgress(p) {}
  ~ByteWriter() { Flush(); }
  void Put(const uint8_t* Data, int64_t Count) {
    fWritten += Count;
    fBuffer.insert(fBuffer.end(), Data, Data + Count);
    if (fBuffer.size() >= 8192) Flush();
  }
  void Byte(uint8_t b) { Put(&b, 1); }
  // False once a write has failed.
  bool Flush() {
    if (!fBuffer.empty() && !fFailed)
      fFailed = !IECodecWrite(fStream, fBuffer.data(), static_cast<int64_t>(fBuffer.size()), fProgress);
    fBuffer.clear();
    return !fFailed;
  }
  // The bytes put so far.
  int64_t Written() const { return fWritten; }

 private:
  TStream* fStream;
  TProgressRec& fProgress;
  std::vector<uint8_t> fBuffer;
  int64_t fWritten = 0;
  bool fFailed = false;
};

enum BlockKind { kIPTC, kEXIF };

// Whether an APP13 payload is (a part of) a Photoshop block.
bool IsPhotoshopPayload(const std::vector<uint8_t>& Payload, int64_t Got) {
  return Got >= 14 && std::memcmp(Payload.data(), "Photoshop 3.0", 14) == 0;
}

// The copy loop of both tools. Blocks are the payloads of the new segments
// (APP13, as many as the Photoshop block takes, or APP1), written one after
// the other; they are checked against the segment limit before anything is
// written. Map, when given, gets where the old EXIF payload stood, where
// the block went and where the bytes after the image's end start, in In and
// Out (see TIEJpegCopyMap).
bool CopyWithBlock(TStream* In, TStream* Out, BlockKind Kind, const std::vector<std::vector<uint8_t>>& Blocks,
                   TProgressRec& Progress, TIEJpegCopyMap* Map = nullptr) {
  for (const std::vector<uint8_t>& b : Blocks)
    if (std::ssize(b) > IEMaxMarkerPayload) return false;
  const int64_t start = In->Position(), outStart = Out->Position();
  TIEJpegCopyMap map;
  TIECodecProgress progress(Progress, std::max<int64_t>(In->Size() - start, 0));
  ByteReader r(In);
  ByteWriter w(Out, Progress);
  bool failed = false, written = false;
  int64_t reported = 0;
  const auto writeBlock = [&] {
    if (written) return;
    written = true;
    for (const std::vector<uint8_t>& b : Blocks) {
      if (b.empty()) continue;
      if (map.NewAt < 0) map.NewAt = outStart + w.Written() + 4;
      const auto n = static_cast<int64_t>(b.size());
      const uint8_t head[4] = {0xFF, static_cast<uint8_t>(Kind == kIPTC ? 0xED : 0xE1), static_cast<uint8_t>((n + 2) >> 8),
                               static_cast<uint8_t>(n + 2)};
      w.Put(head, 4);
      w.Put(b.data(), n);
    }
  };
  // A segment after FF code: its length bytes and payload, copied or skipped;
  // false when the length is damaged or the data ends inside it.
  std::vector<uint8_t> payload;
  // (A Photoshop segment, Photo, is left out of the IPTC copy.)
  const auto segment = [&](int Code, bool Copy, bool* IsExif, bool* Photo = nullptr) {
    const int hi = r.Get(), lo = r.Get();
    if (hi < 0 || lo < 0) return false;
    const int length = hi << 8 | lo;
    if (length < 2) return false;
    payload.resize(static_cast<size_t>(length - 2));
    const int64_t got = r.Take(payload.data(), length - 2);
    if (IsExif) *IsExif = got >= 4 && std::memcmp(payload.data(), "Exif", 4) == 0;
    if (IsExif && *IsExif && map.OldAt < 0) map.OldAt = start + r.Consumed() - got;
    if (Photo) *Photo = IsPhotoshopPayload(payload, got);
    // The new records leave no old copy in the EXIF block's IFD0.
    if (Kind == kIPTC && Code == 0xE1 && got == length - 2) IEDropIPTCOfExifPayload(payload);
    if (Copy && (!IsExif || !*IsExif) && (!Photo || !*Photo)) {
      const uint8_t head[4] = {0xFF, static_cast<uint8_t>(Code), static_cast<uint8_t>(hi), static_cast<uint8_t>(lo)};
      w.Put(head, 4);
      w.Put(payload.data(), got);
    }
    return got == length - 2;
  };
  for (;;) {
    const int b = r.Get();
    if (b < 0) break;
    if (b != 0xFF) {
      w.Byte(static_cast<uint8_t>(b));
      continue;
    }
    const int code = r.Get();
    if (code < 0) {
      w.Byte(0xFF);
      break;
    }
    bool ok = true;
    if (StandsAlone(code)) {
      const uint8_t m[2] = {0xFF, static_cast<uint8_t>(code)};
      w.Put(m, 2);
    } else if ((code >= 0x02 && code <= 0xBF) || code == 0xFF) {
      failed = true;
      break;
    } else if (code == 0xD9) {
      const uint8_t m[2] = {0xFF, 0xD9};
      w.Put(m, 2);
      map.TailIn = start + r.Consumed();
      map.TailOut = outStart + w.Written();
      uint8_t rest[8192];
      for (int64_t n; (n = r.Take(rest, sizeof rest)) > 0;) w.Put(rest, n);
      break;
    } else if (Kind == kIPTC && code >= 0xE0 && code <= 0xED) {
      // The Photoshop block's segments make way for the new ones; another
      // program's APP13 segment stays, like the other application segments.
      bool photo = false;
      ok = segment(code, true, nullptr, code == 0xED ? &photo : nullptr);
      const int n0 = r.Peek(0), n1 = r.Peek(1);
      if (ok && (photo || !(n0 == 0xFF && n1 >= 0xE0 && n1 <= 0xED))) writeBlock();
    } else if (Kind == kIPTC && code == 0xDB) {
      writeBlock();
      ok = segment(code, true, nullptr);
    } else if (Kind == kEXIF && code == 0xE0) {
      ok = segment(code, true, nullptr);
      writeBlock();
    } else if (Kind == kEXIF && code == 0xE1) {
      bool isExif = false;
      ok = segment(code, true, &isExif);
      writeBlock();
    } else {
      ok = segment(code, true, nullptr);
    }
    if (!ok) {
      failed = true;
      break;
    }
    progress.Advance(static_cast<int32_t>(std::min<int64_t>(r.Consumed() - reported, INT32_MAX)));
    reported = r.Consumed();
  }
  const bool flushed = w.Flush();
  if (Map != nullptr) *Map = map;
  return !failed && written && flushed;
}

}  // namespace

int64_t IEJpegFindStart(TStream* Stream, bool Search) {
  uint8_t window[152];
  const int64_t count = Search ? 152 : 3;
  int64_t origin = 0;
  try {
    origin = Stream->Position();
  } catch (...) {
    return -1;
  }
  IECodecPeek(Stream, window, count);  // a short read leaves zeros, which never match
  for (int64_t i = 0; i + 2 < count; ++i)
    if (window[i] == 0xFF && window[i + 1] == 0xD8 && window[i + 2] == 0xFF) return origin + i;
  return -1;
}

int64_t IEGetJpegLength(TStream* InputStream) {
  TIEStreamPositionKeeper keep(InputStream);
  ByteReader r(InputStream);
  for (;;) {
    const int b = r.Get();
    if (b < 0) break;
    if (b != 0xFF) continue;
    const int code = r.Get();
    if (code < 0 || code == 0xD9) break;
    if ((code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xFE)) {
      const int hi = r.Get(), lo = r.Get();
      if (hi < 0 || lo < 0) break;
      const int length = hi << 8 | lo;
      if (length < 2) break;  // damaged: stop here
      if (r.Take(nullptr, length - 2) < length - 2) break;
    }
  }
  return r.Consumed();
}

void IEReadJpegICC(TStream* Stream, TIOParamsVals& IOParams) {
  TIEStreamPositionKeeper keep(Stream);
  ByteReader r(Stream);
  std::map<int, std::vector<uint8_t>> chunks;  // by sequence number
  int count = -1;
  bool bad = false;
  for (;;) {
    const int b = r.Get();
    if (b < 0) break;
    if (b != 0xFF) continue;
    const int code = r.Get();
    if (code < 0) break;
    if (code <= 0xBF || (code >= 0xD0 && code <= 0xD8) || code == 0xFF) continue;
    const bool skip = code == 0xC4 || code == 0xC8 || code == 0xCC || (code >= 0xDA && code <= 0xFE);
    if (!skip && code != 0xE2) break;  // a frame header or the end of the image
    const int hi = r.Get(), lo = r.Get();
    if (hi < 0 || lo < 0) break;
    const int length = hi << 8 | lo;
    if (length < 2) break;
    std::vector<uint8_t> data(static_cast<size_t>(length - 2));
    if (r.Take(data.data(), length - 2) < length - 2) break;
    if (code != 0xE2 || data.size() < 12 || std::memcmp(data.data(), "ICC_PROFILE", 12) != 0) continue;
    // A chunk: the name, sequence (from 1), count, then at least one byte.
    if (data.size() < 15) {
      bad = true;
      continue;
    }
    const int seq = data[12], total = data[13];
    if (seq < 1 || total < 1 || seq > total || (count >= 0 && total != count) || chunks.count(seq)) {
      bad = true;
      continue;
    }
    count = total;
    chunks[seq] = std::move(data);
    if (static_cast<int>(chunks.size()) == count) break;
  }
  // Only a complete, consistent set is a profile.
  if (bad || count < 1 || static_cast<int>(chunks.size()) != count) return;
  std::vector<uint8_t> profile;
  for (const auto& [seq, data] : chunks) profile.insert(profile.end(), data.begin() + 14, data.end());
  if (profile.empty() || profile.size() > static_cast<size_t>(INT32_MAX)) return;
  try {
    IOParams.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
  } catch (...) {
    // A damaged profile is dropped; the pixels still load.
  }
}

bool IECopyJpegWithIPTC(TStream* InputStream, TStream* OutputStream, TIEIPTCInfoList* IPTC, TProgressRec& Progress) {
  // The records take the place of those in the file's Photoshop block (over
  // as many segments as it takes); its other resources (resolution,
  // copyright flag, thumbnail ...) stay, and the block goes over as many
  // segments as it needs.
  const std::vector<uint8_t> old = IEFindJpegPhotoshopBlock(InputStream);
  const TIEIPTCInfoList none;
  const std::vector<uint8_t> block = IEPhotoshopBlockWithIPTC(old.data(), std::ssize(old), IPTC ? *IPTC : none);
  return CopyWithBlock(InputStream, OutputStream, kIPTC, IEPhotoshopSegments(block), Progress);
}

bool IECopyJpegWithEXIFBlock(TStream* InputStream, TStream* OutputStream, const void* Block, int64_t Length,
                             TProgressRec& Progress) {
  const auto* b = static_cast<const uint8_t*>(Block);
  if (Length > IEMaxMarkerPayload) return false;
  return CopyWithBlock(InputStream, OutputStream, kEXIF,
                       {Length > 0 ? std::vector<uint8_t>(b, b + Length) : std::vector<uint8_t>{}}, Progress);
}

bool IECopyJpegWithEXIF(TStream* InputStream, TStream* OutputStream, TIOParamsVals& IOParams, TProgressRec& Progress) {
  // (The picture is copied as it is.)
  std::vector<uint8_t> block = IESaveEXIFToMarkerPayload(IOParams, true);
  if (block.empty()) {
    IECodecSetAbort(Progress);
    return false;
  }
  // A maker note that points at a preview after the image's end, which the
  // copy keeps as it is: a trial copy tells where the old block stood,
  // where the new one goes and how far those bytes move; the block built
  // again leads the note's pointers there rather than leaving them out.
  // (Previews the note holds are left aside for the trial: where they
  // follow the copy, they stay where they are; else they go inside the
  // block, as built first.)
  TIETagsHandler* note = IOParams.EXIF_MakerNote();
  if (note != nullptr && note->PointsPastTheBlock()) {
    const int64_t start = InputStream->Position();
    std::vector<uint8_t> bare = block;
    if (note->HoldsPreviews()) {
      TIEHeldPreviewsAside aside(note);
      bare = IESaveEXIFToMarkerPayload(IOParams, true);
    }
    TMemoryStream trial;
    TProgressRec quiet;
    TIEJpegCopyMap map;
    const bool copied = !bare.empty() && CopyWithBlock(InputStream, &trial, kEXIF, {bare}, quiet, &map);
    std::vector<uint8_t> again;
    if (copied && map.OldAt >= 0 && map.NewAt >= 0 && map.TailIn >= 0) {
      const TIEMakerNoteTrailer trailer =
          IEJpegTrailer(InputStream, map.OldAt + 6, map.NewAt + 6, map.TailIn, map.TailOut);
      again =
          IEEXIFPayloadFollowing(IOParams, trailer, bare.size(), [&] { return IESaveEXIFToMarkerPayload(IOParams, true); });
    }
    // (The block stands as built first, its reasons with it.)
    block = again.empty() ? IESaveEXIFToMarkerPayload(IOParams, true) : std::move(again);
    InputStream->SetPosition(start);
    if (block.empty()) {
      IECodecSetAbort(Progress);
      return false;
    }
  }
  return IECopyJpegWithEXIFBlock(InputStream, OutputStream, block.data(), std::ssize(block), Progress);
}

}  // namespace ie
