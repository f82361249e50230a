/*
 * Turns bytes written to a stream into a hexadecimal digest. The constructor picks a digest object
 * by algorithm number: MD2 is computed here, the others run through OpenSSL functions looked up at
 * run time. Unbuffered writes go straight into that object; buffered ones collect in a memory
 * stream that GetHash feeds to it in one piece. Either way GetHash finishes the digest, which from
 * then on refuses data, so a stream object serves for one message. Inner layers report failure by
 * false or null, and the stream methods turn a refused update or a failed set-up into exceptions.
 */
#include "imaging/model/hashstream.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/model/strutils.h"
#include "platform/core/exceptions.h"
#include "platform/core/lazyslot.h"

namespace ie {

namespace {
constexpr const char* kUnableToCreateHash = "Unable to create Crypto Hash";
constexpr const char* kUnableToAddData = "Unable to add hash data";
constexpr const char* kUnableToGetHash = "Unable to create hash";

// The operation name leads the text, as in "Read error. Hash stream not Buffered, ...".
std::string NotBufferedMessage(const char* operation) {
  return std::string(operation) + " error. Hash stream not Buffered, please create Buffered stream.";
}
}  // namespace

namespace detail {

// A running digest. Once finished it takes no more data; its value stays
// available.
class IEDigest {
 public:
  virtual ~IEDigest() = default;
  bool Finished() const { return fFinished; }

  bool Update(const void* data, size_t size) {
    // This refusal is what makes a late unbuffered Write, or a second buffered GetHash, raise
    // instead of altering a finished value.
    if (fFinished) return false;
    return DoUpdate(static_cast<const uint8_t*>(data), size);
  }

  // Finishes the digest the first time; gives the same value afterwards.
  bool Value(std::vector<uint8_t>& out) {
    if (!fFinished) {
      fValue.assign(static_cast<size_t>(DigestSize()), 0);
      // Set before DoFinal runs, so a failed finish is not tried again: fValue is left empty and
      // later calls return false from the last line.
      fFinished = true;
      if (!DoFinal(fValue.data())) {
        fValue.clear();
        return false;
      }
    }
    out = fValue;
    return !fValue.empty();
  }

  virtual int DigestSize() const = 0;

 protected:
  virtual bool DoUpdate(const uint8_t* data, size_t size) = 0;
  virtual bool DoFinal(uint8_t* out) = 0;

 private:
  bool fFinished = false;
  std::vector<uint8_t> fValue;
};

}  // namespace detail

namespace {

using detail::IEDigest;

// MD2 (RFC 1319). The system's OpenSSL is built without it.
class MD2Digest final : public IEDigest {
 public:
  int DigestSize() const override { return 16; }

 protected:
  // Gathers input into 16-byte blocks however the writes are cut up. A full buffer is processed at
  // once, so fCount is 0 to 15 between calls, which DoFinal relies on. Writing 20 bytes processes
  // one block and leaves 4 waiting.
  bool DoUpdate(const uint8_t* data, size_t size) override {
    while (size > 0) {
      size_t take = std::min(size, sizeof fBuffer - fCount);
      std::memcpy(fBuffer + fCount, data, take);
      fCount += take;
      data += take;
      size -= take;
      if (fCount == sizeof fBuffer) {
        Block(fBuffer);
        fCount = 0;
      }
    }
    return true;
  }

  bool DoFinal(uint8_t* out) override {
    // Padding is always added, each byte holding the pad length: 4 waiting bytes get twelve bytes
    // of value 12, and an empty buffer gets a whole block of 16s.
    const auto pad = static_cast<uint8_t>(16 - fCount);
    std::memset(fBuffer + fCount, pad, pad);
    Block(fBuffer);
    // The checksum is hashed as a last block, after the padding has been counted into it. The copy
    // keeps Block's input apart from fChecksum, which Block rewrites.
    uint8_t checksum[16];
    std::memcpy(checksum, fChecksum, 16);
    Block(checksum);
    std::memcpy(out, fState, 16);
    return true;
  }

 private:
  // The permutation of 0..255 built from the digits of pi.
  static constexpr uint8_t kS[256] = {
      41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
      115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
      138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
      121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
      53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
      170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
      100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
      97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
      44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
      171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
      59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
      80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

  // Mixes one 16-byte block into fState, then into fChecksum. The work area holds the old state,
  // the block and their exclusive or; only its first third becomes the new state.
  void Block(const uint8_t* block) {
    uint8_t x[48];
    for (int i = 0; i < 16; ++i) {
      x[i] = fState[i];
      x[16 + i] = block[i];
      x[32 + i] = static_cast<uint8_t>(fState[i] ^ block[i]);
    }
    uint8_t t = 0;
    for (int round = 0; round < 18; ++round) {
      // Each byte is changed by the table entry chosen by the byte before it, and t carries on
      // into the next round, so the order of the bytes matters. Being 8 bits wide, t cannot index
      // outside the 256 entries.
      for (uint8_t& b : x) t = b ^= kS[t];
      t = static_cast<uint8_t>(t + round);
    }
    std::memcpy(fState, x, 16);
    // The chain starts from the last checksum byte of the previous block, which makes the checksum
    // depend on block order.
    uint8_t l = fChecksum[15];
    for (int i = 0; i < 16; ++i) l = fChecksum[i] ^= kS[block[i] ^ l];
  }

  uint8_t fState[16] = {};
  uint8_t fChecksum[16] = {};
  uint8_t fBuffer[16] = {};
  size_t fCount = 0;
};

// OpenSSL's libcrypto is loaded by the first digest that needs it, not
// linked: it is the largest library the program would otherwise map and
// relocate at start, for hashes a run may never take.
#define IE_CRYPTO_FUNCS(X)                                                                                       \
  X(OSSL_LIB_CTX_new) X(OSSL_LIB_CTX_free) X(OSSL_PROVIDER_load) X(EVP_MD_fetch) X(EVP_MD_free) X(EVP_MD_CTX_new) \
  X(EVP_MD_CTX_free) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_DigestFinal_ex) X(EVP_MD_get_size)

// The members here and their lookup in FillCrypto come from the same list, so a further OpenSSL
// function has to be added only to IE_CRYPTO_FUNCS.
struct TCryptoApi {
  IE_CRYPTO_FUNCS(PLAT_LAZY_DECLARE)
};

void FillCrypto(plat::TLazyLibrary& Lib, TCryptoApi& Api) {
  IE_CRYPTO_FUNCS(PLAT_LAZY_RESOLVE)
}

plat::TLazyApiSlot<TCryptoApi>& CryptoLibrary() {
  static plat::TLazyApiSlot<TCryptoApi> slot("the cryptography library libcrypto", {"libcrypto.so.3"}, FillCrypto);
  return slot;
}

// The table; raises plat::ELibraryNotAvailable when libcrypto is missing.
const TCryptoApi& Crypto() { return CryptoLibrary().Get(); }

// MD4 lives in OpenSSL's legacy provider, which is kept in a library context
// of its own so that loading it does not change what the rest of the process
// gets from OpenSSL's default context.
OSSL_LIB_CTX* LegacyContext() {
  // Built once, on first use, and kept for the life of the process. A null result is kept too, so
  // when the legacy provider cannot be loaded, each later MD4 request fails without another try.
  static OSSL_LIB_CTX* const ctx = [] {
    const TCryptoApi& crypto = Crypto();
    OSSL_LIB_CTX* c = crypto.OSSL_LIB_CTX_new();
    if (c == nullptr) return c;
    if (crypto.OSSL_PROVIDER_load(c, "legacy") == nullptr) {
      crypto.OSSL_LIB_CTX_free(c);
      return static_cast<OSSL_LIB_CTX*>(nullptr);
    }
    return c;
  }();
  return ctx;
}

// Owns one fetched algorithm and one running context of OpenSSL. Objects come only from Create,
// which hands out none that is half set up.
class EvpDigest final : public IEDigest {
 public:
  ~EvpDigest() override {
    // Either pointer may be null after a failed Create; both OpenSSL free functions accept that.
    fApi.EVP_MD_CTX_free(fCtx);
    fApi.EVP_MD_free(fMd);
  }

  // Nullptr when the algorithm cannot be set up.
  static std::unique_ptr<EvpDigest> Create(const char* name, bool legacy) {
    const TCryptoApi& crypto = Crypto();
    // A null library context means OpenSSL's default one.
    OSSL_LIB_CTX* libctx = nullptr;
    if (legacy) {
      libctx = LegacyContext();
      if (libctx == nullptr) return nullptr;
    }
    // Held by the smart pointer before anything is fetched, so the early return below releases
    // whatever was obtained. The constructor is private, which rules out make_unique.
    std::unique_ptr<EvpDigest> d(new EvpDigest(crypto));
    d->fMd = crypto.EVP_MD_fetch(libctx, name, nullptr);
    d->fCtx = crypto.EVP_MD_CTX_new();
    if (d->fMd == nullptr || d->fCtx == nullptr || crypto.EVP_DigestInit_ex(d->fCtx, d->fMd, nullptr) != 1)
      return nullptr;
    return d;
  }

  int DigestSize() const override { return fApi.EVP_MD_get_size(fMd); }

 protected:
  bool DoUpdate(const uint8_t* data, size_t size) override { return fApi.EVP_DigestUpdate(fCtx, data, size) == 1; }
  bool DoFinal(uint8_t* out) override {
    unsigned int len = 0;
    // The length reported must equal DigestSize, the size Value gave the output buffer.
    return fApi.EVP_DigestFinal_ex(fCtx, out, &len) == 1 && static_cast<int>(len) == DigestSize();
  }

 private:
  explicit EvpDigest(const TCryptoApi& Api) : fApi(Api) {}
  const TCryptoApi& fApi;
  EVP_MD* fMd = nullptr;
  EVP_MD_CTX* fCtx = nullptr;
};

std::unique_ptr<IEDigest> CreateDigest(uint16_t AlgId) {
  switch (AlgId) {
    case IE_CALG_MD2: return std::make_unique<MD2Digest>();
    case IE_CALG_MD4: return EvpDigest::Create("MD4", true);
    case IE_CALG_MD5: return EvpDigest::Create("MD5", false);
    case IE_CALG_SHA1: return EvpDigest::Create("SHA1", false);
    case IE_CALG_SHA_256: return EvpDigest::Create("SHA256", false);
    case IE_CALG_SHA_384: return EvpDigest::Create("SHA384", false);
    case IE_CALG_SHA_512: return EvpDigest::Create("SHA512", false);
    default: return nullptr;
  }
}

}  // namespace

void IESetCryptoLibraryNamesForTest(std::vector<std::string> Names) {
  CryptoLibrary().SetNamesForTest(std::move(Names));
}

TIEHashStream::TIEHashStream(uint16_t AlgId, bool Buffered) {
  if (Buffered) m_MemStream = std::make_unique<TMemoryStream>();
  // Created in buffered mode too, so an unknown algorithm or a missing library shows up here and
  // not at GetHash.
  m_CryptHash = CreateDigest(AlgId);
  if (!m_CryptHash) throw Exception(kUnableToCreateHash);
}

// Defined here because destroying m_CryptHash needs the complete IEDigest, which the header only
// declares.
TIEHashStream::~TIEHashStream() = default;

int64_t TIEHashStream::Write(const void* Buffer, int64_t Count) {
  if (m_MemStream) return m_MemStream->Write(Buffer, Count);
  // A negative count would become a huge size_t in the cast below.
  if (Count < 0) Count = 0;
  if (!m_CryptHash->Update(Buffer, static_cast<size_t>(Count))) throw Exception(kUnableToAddData);
  return Count;
}

int64_t TIEHashStream::Read(void* Buffer, int64_t Count) {
  if (!m_MemStream) throw Exception(NotBufferedMessage("Read"));
  return m_MemStream->Read(Buffer, Count);
}

int64_t TIEHashStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!m_MemStream) throw Exception(NotBufferedMessage("Seek"));
  return m_MemStream->Seek(Offset, Origin);
}

std::string TIEHashStream::GetHash() {
  std::string result;
  // The whole buffer is digested from its start, wherever Read or Seek left the position.
  if (m_MemStream) {
    // A finished digest takes no more data, so a second GetHash fails here.
    if (!m_CryptHash->Update(m_MemStream->Memory(), static_cast<size_t>(m_MemStream->Size())))
      throw Exception(kUnableToAddData);
  }
  // Checked before Value, which uses the size as a buffer length.
  if (m_CryptHash->DigestSize() <= 0) throw Exception(kUnableToGetHash);
  std::vector<uint8_t> digest;
  // Unbuffered, a repeated call gets the stored value again. If finishing fails, the text stays
  // empty and nothing is raised.
  if (m_CryptHash->Value(digest)) {
    // Two digits and the terminating zero; a byte of 10 is written as "0a".
    char hex[3];
    for (uint8_t b : digest) {
      std::snprintf(hex, sizeof hex, "%.2x", b);
      result += hex;
    }
  }
  return IELowerCaseA(result);
}

void TIEHashStream::SaveToFile(const std::string& FileName) {
  if (!m_MemStream) throw Exception(NotBufferedMessage("SaveToFile"));
  m_MemStream->SaveToFile(FileName);
}

void TIEHashStream::SaveToStream(TStream* Stream) {
  if (!m_MemStream) throw Exception(NotBufferedMessage("SaveToStream"));
  m_MemStream->SaveToStream(Stream);
}

// Loading changes only the buffer, not the digest: it still works after GetHash, but the next
// GetHash raises.
void TIEHashStream::LoadFromFile(const std::string& FileName) {
  if (!m_MemStream) throw Exception(NotBufferedMessage("LoadFromFile"));
  m_MemStream->LoadFromFile(FileName);
}

void TIEHashStream::LoadFromStream(TStream* Stream) {
  if (!m_MemStream) throw Exception(NotBufferedMessage("LoadFromStream"));
  m_MemStream->LoadFromStream(Stream);
}

}  // namespace ie
