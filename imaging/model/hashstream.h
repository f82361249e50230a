// TIEHashStream: a write-mostly stream that computes a digest of what is
// written to it. Algorithms are chosen by their 16-bit identifiers:
//   0x8001 MD2, 0x8002 MD4, 0x8003 MD5, 0x8004 SHA-1,
//   0x800C SHA-256, 0x800D SHA-384, 0x800E SHA-512.
// Any other identifier makes the constructor raise "Unable to create Crypto Hash".
// MD2 is ours; the others come from OpenSSL's libcrypto, loaded by the first
// stream that needs it: without it their constructor raises
// plat::ELibraryNotAvailable ("the cryptography library libcrypto is not
// available: ...").
//
// Unbuffered, each write feeds the digest at once and nothing is kept; only
// Write and GetHash work, every other operation raises. Buffered, writes go to
// an internal memory stream that can also be read, sought, saved and loaded,
// and GetHash digests that buffer as it then stands.
//
// GetHash finishes the digest and nothing resets it: a later unbuffered Write,
// or a second GetHash in buffered mode, raises "Unable to add hash data".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/streams.h"

namespace ie {
using namespace plat;

inline constexpr uint16_t IE_CALG_MD2 = 0x8001;
inline constexpr uint16_t IE_CALG_MD4 = 0x8002;
inline constexpr uint16_t IE_CALG_MD5 = 0x8003;
inline constexpr uint16_t IE_CALG_SHA1 = 0x8004;
inline constexpr uint16_t IE_CALG_SHA_256 = 0x800C;
inline constexpr uint16_t IE_CALG_SHA_384 = 0x800D;
inline constexpr uint16_t IE_CALG_SHA_512 = 0x800E;

namespace detail {
class IEDigest;  // the running digest behind a hash stream
}

class TIEHashStream : public TStream {
 public:
  TIEHashStream(uint16_t AlgId, bool Buffered);
  ~TIEHashStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // The digest as lower-case hexadecimal text, two digits per byte.
  std::string GetHash();

  void SaveToFile(const std::string& FileName);
  void SaveToStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream* Stream);

 private:
  std::unique_ptr<TMemoryStream> m_MemStream;
  std::unique_ptr<detail::IEDigest> m_CryptHash;
};

// Test hook: later streams load libcrypto under these names (none: the
// usual one again).
void IESetCryptoLibraryNamesForTest(std::vector<std::string> Names);

}  // namespace ie
