// The maker note a DNG keeps in its private data (IFD 0's DNGPrivateData,
// tag 50740), where converters put the note of the camera's own file: "Adobe"
// and a zero byte, then chunks of a 4-byte name and a big-endian 32-bit
// length. The "MakN" chunk holds the original file's byte order ("II" or
// "MM"), the note's offset in that file's EXIF block (big-endian) and the
// note's bytes, whose offsets may count from that block's TIFF header.
#include <cstring>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/io/makernote.h"

namespace ie {

namespace {

constexpr uint16_t kDNGPrivateData = 50740;

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool IEReadDNGMakerNote(const uint8_t* Data, int64_t Size, TIETagsHandler& Note) {
  if (Data == nullptr || Size < 6 || std::memcmp(Data, "Adobe", 6) != 0) return false;
  for (int64_t at = 6; Size - at >= 8;) {
    const int64_t length = BigEndian32(Data + at + 4), body = at + 8;
    if (length > Size - body) return false;
    if (std::memcmp(Data + at, "MakN", 4) == 0) {
      if (length < 6) return false;
      const uint8_t* p = Data + body;
      const bool ii = p[0] == 'I' && p[1] == 'I', mm = p[0] == 'M' && p[1] == 'M';
      if (!ii && !mm) return false;
      // The note stands at its original place of a block that holds nothing
      // else: offsets that count from that block's header still lead to its
      // data, and those that lead elsewhere find none.
      const int64_t origin = BigEndian32(p + 2), bytes = length - 6;
      const uint8_t* note = p + 6;
      TIEMakerNoteSource block;
      block.Size = origin + bytes;
      block.Read = [origin, bytes, note](int64_t Position, uint8_t* Out, int64_t Count) {
        if (Position < origin || Count < 0 || Count > bytes || Position - origin > bytes - Count) return false;
        if (Count > 0) std::memcpy(Out, note + (Position - origin), static_cast<size_t>(Count));
        return true;
      };
      Note.ReadFromBlock(block, origin, bytes, ii);
      return Note.HasNote();
    }
    at = body + length;
  }
  return false;
}

bool IEReadDNGMakerNote(TStream* Stream, TIOParamsVals& IOParams) {
  TIEStreamPositionKeeper keep(Stream);
  TIETagsHandler* note = IOParams.EXIF_MakerNote();
  if (note == nullptr) return false;
  TTIFFEnv env;
  env.Stream = Stream;
  env.StreamBase = Stream->Position();
  uint8_t header[8];
  if (IETIFFReadAt(env, 0, header, 8) != 8) return false;
  env.Intel = header[0] == 'I';
  const uint32_t first = env.Intel ? uint32_t{header[4]} | uint32_t{header[5]} << 8 | uint32_t{header[6]} << 16 |
                                         uint32_t{header[7]} << 24
                                   : BigEndian32(header + 4);
  int32_t pages = 0;
  std::vector<uint8_t> data;
  if (!IELoadTIFFIFD(0, first, env, pages) || !IEGetTIFFRawData(env, kDNGPrivateData, data)) return false;
  TIETagsHandler read;
  if (!IEReadDNGMakerNote(data.data(), static_cast<int64_t>(data.size()), read)) return false;
  note->Assign(&read);
  return true;
}

}  // namespace ie
