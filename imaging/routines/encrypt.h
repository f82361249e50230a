// Image encryption: a 64-bit block cipher of 32 cycles applied in place to
// the data bytes of every row, block by block from the row's start; a final
// block shorter than 8 bytes is combined byte by byte with the key by
// exclusive or. Rows are independent (identical rows encrypt alike), the
// row padding is never touched, and a wrong key gives noise, not an error.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {
using namespace plat;

// 16 key bytes, read as four 32-bit little-endian words k0 .. k3.
using TIECryptKey = std::array<uint8_t, 16>;

// The key of a passkey: each word starts at 0 and takes every byte c of the
// passkey in turn as k0 := k0 x 8199 + c, k1 := k1 x 16399 + c,
// k2 := k2 x 32799 + c, k3 := k3 x 65599 + c (modulo 2^32). The passkey's
// bytes are used as they stand.
TIECryptKey IEPasskeyToKey(std::string_view Passkey);

// Encrypt or decrypt the first ceil(Width x bits per pixel / 8) bytes of each
// row of Bitmap, row 0 first, in place (any pixel format; the alpha channel
// is not included). After each row y, OnProgress (when set) gets
// Trunc(y / Height x 100).
void IEEncryptBitmap(TIEBitmap* Bitmap, const TIECryptKey& Key, TObject* Sender, const TIEProgressEvent& OnProgress);
void IEDecryptBitmap(TIEBitmap* Bitmap, const TIECryptKey& Key, TObject* Sender, const TIEProgressEvent& OnProgress);

}  // namespace ie
