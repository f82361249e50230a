// The text scrambler of the about window: hexadecimal text, two digits of a
// random seed followed by two digits per byte of the plain text, each byte
// chained to the previous one and mixed with a fixed 94-character key.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hair {

// The key: 94 characters (upper-case letters, digits and one blank).
extern const char kEncryptItKey[95];

// Gives the seed of an encryption, 0..255.
using TEncryptSeed = std::function<int32_t()>;

// Action "Encrypt" or "Decrypt"; any other action, and an empty Text, give
// "". Seed defaults to a clock-seeded random generator. Decrypting text that
// is not an even number of hexadecimal digits, at least four, gives "".
// Bytes 1..255 come back as they went in; a byte 0 comes back as 255.
std::string EncryptIt(const std::string& Action, const std::string& Text, const TEncryptSeed& Seed = {});

}  // namespace hair
