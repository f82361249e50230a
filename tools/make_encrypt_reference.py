#!/usr/bin/python3
"""Writes the expected results of image encryption for a few known keys.

An independent model of the cipher, written from its description and not
from the C++ code:

- key from a passkey: four 32-bit words, each 0 at first; for each byte c:
  k0 = k0*8199 + c, k1 = k1*16399 + c, k2 = k2*32799 + c, k3 = k3*65599 + c
  (mod 2^32); the 16 key bytes are the words little-endian;
- each row's data bytes (ceil(width * bits / 8)) in blocks of 8 from the
  row's start; a block is two little-endian words L, R and goes through 32
  cycles of: sum += delta; L += ((((R<<4)+k0) ^ R) + sum) ^ (R>>5)) + k1;
  R += ((((L<<4)+k2) ^ L) + sum) ^ (L>>5)) + k3; a final block of n < 8 bytes
  has byte i replaced by byte i ^ key byte i;
- the alpha channel, when there is one, goes through the same with the same key.

Input rows are made by a formula the test repeats: colour byte i of row y is
(y*37 + i*11 + 5) & 255, alpha byte i of row y is (y*53 + i*19 + 200) & 255.

Output: tests/data/crypto/encrypt_reference.txt, one case per line:
  name bits width height key-source key-hex alpha rows-hex alpha-rows-hex
with key-source "p:<passkey bytes in hex>" or "k:" (the key bytes given
directly), and "-" for the alpha rows of a case without alpha.

Run from the repository root:
  /usr/bin/python3 tools/make_encrypt_reference.py
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "crypto", "encrypt_reference.txt")
M = 0xFFFFFFFF
DELTA = 0x9E3779B9


def passkey_key(passkey):
    k = [0, 0, 0, 0]
    mult = [8199, 16399, 32799, 65599]
    for c in passkey:
        k = [(k[j] * mult[j] + c) & M for j in range(4)]
    return b"".join(w.to_bytes(4, "little") for w in k)


def encipher(block, key):
    k0, k1, k2, k3 = (int.from_bytes(key[4 * j:4 * j + 4], "little") for j in range(4))
    left = int.from_bytes(block[:4], "little")
    right = int.from_bytes(block[4:], "little")
    total = 0
    for _ in range(32):
        total = (total + DELTA) & M
        left = (left + (((((((right << 4) & M) + k0) & M) ^ right) + total) & M ^ (right >> 5)) + k1) & M
        right = (right + (((((((left << 4) & M) + k2) & M) ^ left) + total) & M ^ (left >> 5)) + k3) & M
    return left.to_bytes(4, "little") + right.to_bytes(4, "little")


def encrypt_row(row, key):
    out = bytearray()
    full = len(row) // 8 * 8
    for i in range(0, full, 8):
        out += encipher(row[i:i + 8], key)
    out += bytes(b ^ key[i] for i, b in enumerate(row[full:]))
    return bytes(out)


def rows(width_bytes, height, a, b, c):
    return [bytes((y * a + i * b + c) & 255 for i in range(width_bytes)) for y in range(height)]


# name, bits per pixel, width, height, passkey (bytes) or None, key bytes, alpha
CASES = [
    ("rgb_3x2_one_block_and_tail", 24, 3, 2, b"hair", None, False),
    ("bw_20x3_tail_only", 1, 20, 3, b"Salon", None, False),
    ("grey_16x2_raw_key", 8, 16, 2, None, bytes(range(16)), False),
    ("rgb_11x4_empty_passkey", 24, 11, 4, b"", None, False),
    ("rgb_10x3_with_alpha", 24, 10, 3, b"Plexaro 2012", None, True),
    ("grey_9x2_high_bytes", 8, 9, 2, "\u00e9t\u00e9 \u00e0 Paris".encode("cp1252"), None, False),
    ("rgb_6x2_long_passkey", 24, 6, 2, b"a much longer passkey for the salon's gallery, 2012!", None, False),
]


def main():
    lines = []
    for name, bits, width, height, passkey, key, alpha in CASES:
        if passkey is not None:
            key = passkey_key(passkey)
            source = "p:" + passkey.hex()
        else:
            source = "k:"
        data = rows((width * bits + 7) // 8, height, 37, 11, 5)
        enc = b"".join(encrypt_row(r, key) for r in data).hex()
        enc_alpha = b"".join(encrypt_row(r, key) for r in rows(width, height, 53, 19, 200)).hex() if alpha else "-"
        lines.append(" ".join([name, str(bits), str(width), str(height), source, key.hex(), str(int(alpha)), enc,
                               enc_alpha]))
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
