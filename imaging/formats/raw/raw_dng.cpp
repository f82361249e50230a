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

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

bool IEReadDNGMakerNote(const uint8_t* Data, int64_t Size, TIETagsHandler& Note) {
  return Note.ReadFromDNGPrivateData(Data, Size);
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
  if (!IELoadTIFFIFD(0, first, env, pages) || !IEGetTIFFRawData(env, kIETIFFDNGPrivateData, data)) return false;
  TIETagsHandler read;
  if (!IEReadDNGMakerNote(data.data(), static_cast<int64_t>(data.size()), read)) return false;
  note->Assign(&read);
  return true;
}

}  // namespace ie
