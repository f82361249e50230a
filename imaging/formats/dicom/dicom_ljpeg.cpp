// The lossless JPEG decoder (ITU-T T.81 process 14: SOF3, Huffman coded
// differences of predicted samples) and the PackBits decoder of DICOM RLE.
#include <array>
#include <cstring>

#include "imaging/formats/dicom/dicom.h"

namespace ie {

// Expands one PackBits run after another until Count bytes are written or the source ends. Both
// copy lengths are clamped to the room left in Dest, so a run that is too long is cut rather than
// written past the end.
int64_t IEDecodeDICOMRLE(const uint8_t* Src, int64_t SrcLen, uint8_t* Dest, int64_t Count) {
  int64_t in = 0, out = 0;
  while (out < Count && in < SrcLen) {
    // The control byte is signed: 2 copies the next three bytes as they are, while 0xFE, read as
    // -2, repeats the next byte three times (1 - n). -128 matches neither branch and produces
    // nothing.
    const int n = static_cast<int8_t>(Src[in++]);
    if (n >= 0) {
      int64_t k = std::min<int64_t>({n + 1, SrcLen - in, Count - out});
      std::memcpy(Dest + out, Src + in, static_cast<size_t>(k));
      out += k;
      in += n + 1;
    } else if (n != -128) {
      if (in >= SrcLen) break;
      const uint8_t b = Src[in++];
      const int64_t k = std::min<int64_t>(1 - n, Count - out);
      std::memset(Dest + out, b, static_cast<size_t>(k));
      out += k;
    }
  }
  // A result below Count means the source ran out. The rest of Dest is left untouched, so the
  // caller has to fill it, as DecodeRLE does with zeros.
  return out;
}

namespace {

// A Huffman table in two forms: a direct lookup on the next 8 bits for short codes, and the code
// range per length for longer ones. MinCode, MaxCode and ValPtr are indexed by code length from 1
// to 16.
struct THuffTable {
  bool Defined = false;
  std::array<int32_t, 18> MaxCode{}, ValPtr{}, MinCode{};
  // A LookLen of 0 means that no code of 8 bits or fewer starts with this byte, which sends
  // DecodeDiff to its search by length.
  std::array<uint8_t, 256> LookLen{}, LookSym{};
  std::vector<uint8_t> Symbols;
};

// Builds the canonical codes of a table (T.81 Annex C).
bool BuildTable(THuffTable& T, const uint8_t* Counts, const uint8_t* Symbols, int Total) {
  T = THuffTable{};
  T.Defined = true;
  T.Symbols.assign(Symbols, Symbols + Total);
  int32_t code = 0, k = 0;
  for (int l = 1; l <= 16; ++l) {
    const int n = Counts[l - 1];
    if (n == 0) {
      // No code is negative, so -1 marks a length without codes.
      T.MaxCode[l] = -1;
    } else {
      T.ValPtr[l] = k;
      T.MinCode[l] = code;
      for (int i = 0; i < n; ++i, ++k, ++code) {
        if (code >= (1 << l)) return false;  // more codes than the length holds
        if (l <= 8) {
          // A short code owns every byte that begins with it. Code 101 of length 3 gives first = 5
          // << 5 = 160 and span = 32, so entries 160 to 191 all hold its length and symbol.
          const int first = code << (8 - l), span = 1 << (8 - l);
          for (int j = 0; j < span; ++j) {
            T.LookLen[first + j] = static_cast<uint8_t>(l);
            T.LookSym[first + j] = Symbols[k];
          }
        }
      }
      T.MaxCode[l] = code - 1;
    }
    if (code > (1 << l)) return false;  // more codes than the length holds
    // The first code of the next length continues from the last one with a zero bit appended,
    // which keeps the codes prefix-free.
    code <<= 1;
  }
  T.MaxCode[17] = 0x7FFFFFFF;
  return true;
}

// Bits of entropy-coded data: FF 00 gives FF; any other marker ends the
// data (zeros are fed past it, and counted as missing).
struct TBitReader {
  const uint8_t* D;
  int64_t N, Pos;
  // Acc keeps the unread bits left-aligned, the next one in the top bit, and Cnt says how many are
  // loaded.
  uint32_t Acc = 0;
  int Cnt = 0;
  bool AtMarker = false;
  // RealBits counts the bits loaded from the data, without the zeros fed past a marker, and Used
  // counts the bits consumed. Short() compares the two.
  int64_t RealBits = 0, Used = 0;

  // Tops up to at least 25 bits, enough for the longest code or the longest run of difference
  // bits, 16 each, but not for both together. That is why Get fills again.
  void Fill() {
    while (Cnt <= 24) {
      uint32_t b = 0;
      if (!AtMarker && Pos < N) {
        b = D[Pos];
        if (b == 0xFF) {
          if (Pos + 1 < N && D[Pos + 1] == 0x00) {
            Pos += 2;
            RealBits += 8;
          } else {
            // Pos stays on the marker, so that Restart can find it from here.
            AtMarker = true;
            b = 0;
          }
        } else {
          ++Pos;
          RealBits += 8;
        }
      }
      Acc |= b << (24 - Cnt);
      Cnt += 8;
    }
  }
  uint32_t Get(int n) {
    // Shifting a 32-bit value right by 32 is undefined, so a request for no bits returns early.
    if (n == 0) return 0;
    Fill();
    const uint32_t v = Acc >> (32 - n);
    Acc <<= n;
    Cnt -= n;
    Used += n;
    return v;
  }
  bool Short() const { return Used > RealBits; }
  // Moves past the next restart marker.
  void Restart() {
    // Bits left over from the old interval are padding and must not leak into the next one.
    Acc = 0;
    Cnt = 0;
    AtMarker = false;
    while (Pos + 1 < N && !(D[Pos] == 0xFF && D[Pos + 1] >= 0xD0 && D[Pos + 1] <= 0xD7)) ++Pos;
    if (Pos + 1 < N) Pos += 2;
    Used = RealBits = 0;
  }
};

// One difference: -1 for a code no table entry has.
bool DecodeDiff(TBitReader& R, const THuffTable& T, int32_t& Diff) {
  R.Fill();
  int t;
  const uint32_t look = R.Acc >> 24;
  if (T.LookLen[look] != 0) {
    t = T.LookSym[look];
    R.Get(T.LookLen[look]);
  } else {
    // The code is longer than 8 bits or is not in the table. The lengths from 9 up are tried on
    // the same 16 bits, and nothing is consumed until one fits.
    const uint32_t bits16 = R.Acc >> 16;
    int l = 9;
    for (; l <= 16; ++l) {
      const int32_t code = static_cast<int32_t>(bits16 >> (16 - l));
      if (T.MaxCode[l] >= 0 && code <= T.MaxCode[l] && code >= T.MinCode[l]) break;
    }
    if (l > 16) return false;
    const int32_t code = static_cast<int32_t>(bits16 >> (16 - l));
    t = T.Symbols[static_cast<size_t>(T.ValPtr[l] + code - T.MinCode[l])];
    R.Get(l);
  }
  if (t == 0) {
    Diff = 0;
  } else if (t >= 16) {
    // Category 16 has no extra bits after its code; the difference is 32768 itself.
    Diff = 32768;
  } else {
    const int32_t v = static_cast<int32_t>(R.Get(t));
    // The lower half of the values stands for negative differences. With t = 3, the bits 101 give
    // 5, and 010 gives 2 - 8 + 1 = -5.
    Diff = v >= (1 << (t - 1)) ? v : v - (1 << t) + 1;
  }
  return true;
}

int Big16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

}  // namespace

// Returns true with Lossless unset when the frame uses another JPEG process. False can still leave
// decoded rows in Samples, which DecodeLossless stores before it reports the damage.
bool IEDecodeLosslessJpeg(const uint8_t* Data, int64_t Length, TIELosslessJpegImage& Image, int64_t MaxSamples) {
  Image = TIELosslessJpegImage{};
  if (Length <= 31 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  std::array<THuffTable, 4> tables;
  int nf = 0, precision = 0, width = 0, height = 0;
  std::array<int, 4> compId{}, compTable{};
  int ss = 0, pt = 0, restart = 0;
  bool frame = false, scan = false;
  int64_t p = 2;
  while (!scan) {
    if (p + 2 > Length) return false;
    if (Data[p] != 0xFF) return false;
    const int m = Data[p + 1];
    p += 2;
    if (m == 0xFF) {
      --p;  // fill byte
      continue;
    }
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0xD9) return false;
    if (p + 2 > Length) return false;
    const int len = Big16(Data + p);
    if (len < 2 || p + len > Length) return false;
    const uint8_t* s = Data + p + 2;
    const int n = len - 2;
    switch (m) {
      case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
      case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF: {
        if (frame || n < 6) return false;
        frame = true;
        precision = s[0];
        height = Big16(s + 1);
        width = Big16(s + 3);
        nf = s[5];
        if (m != 0xC3) {
          Image.Width = width;
          Image.Height = height;
          Image.Components = nf;
          Image.Precision = precision;
          return true;  // not lossless: nothing to decode here
        }
        if (nf < 1 || nf > 4 || n < 6 + 3 * nf || precision < 2 || precision > 16) return false;
        for (int c = 0; c < nf; ++c) {
          compId[c] = s[6 + 3 * c];
          if (s[7 + 3 * c] != 0x11) return false;  // subsampled components are not supported
        }
        break;
      }
      case 0xC4: {
        int q = 0;
        while (q < n) {
          if (q + 17 > n) return false;
          const int id = s[q] & 0x0F;
          if (id > 3) return false;
          int total = 0;
          for (int i = 0; i < 16; ++i) total += s[q + 1 + i];
          // Difference categories run from 0 to 16, so a table has at most 17 symbols.
          if (total > 17 || q + 17 + total > n) return false;
          for (int i = 0; i < total; ++i)
            if (s[q + 17 + i] > 16) return false;
          if (!BuildTable(tables[id], s + q + 1, s + q + 17, total)) return false;
          q += 17 + total;
        }
        break;
      }
      case 0xDA: {
        if (!frame || n < 1) return false;
        const int ns = s[0];
        // All components must come in a single interleaved scan.
        if (ns != nf || n < 1 + 2 * ns + 3) return false;
        for (int i = 0; i < ns; ++i) {
          const int id = s[1 + 2 * i];
          int c = 0;
          while (c < nf && compId[c] != id) ++c;
          if (c == nf) return false;
          compTable[c] = s[2 + 2 * i] >> 4;
          if (compTable[c] > 3) return false;
        }
        ss = s[1 + 2 * ns];
        pt = s[3 + 2 * ns] & 0x0F;
        scan = true;
        break;
      }
      case 0xDD:
        if (n < 2) return false;
        restart = Big16(s);
        break;
      default:
        break;
    }
    p += len;
  }
  Image.Width = width;
  Image.Height = height;
  Image.Components = nf;
  Image.Precision = precision;
  Image.Lossless = true;
  // This also keeps the shift that makes the initial prediction from going negative.
  if (ss < 1 || ss > 7 || pt >= precision || width <= 0 || height <= 0) return false;
  for (int c = 0; c < nf; ++c)
    if (!tables[compTable[c]].Defined) return false;
  const int64_t rowSamples = int64_t{width} * nf;
  // Checked before the allocation, since the header alone sets the size.
  if (rowSamples * height > MaxSamples) return false;
  Image.Samples.assign(static_cast<size_t>(rowSamples * height), 0);

  TBitReader r{Data, Length, p};
  const int32_t initial = 1 << (precision - pt - 1);
  // Counts pixels, because without subsampling one MCU is one sample of each component. A restart
  // value of 0 turns intervals off.
  int64_t mcusLeft = restart;
  uint16_t* out = Image.Samples.data();
  for (int y = 0; y < height; ++y) {
    uint16_t* row = out + y * rowSamples;
    const uint16_t* above = y > 0 ? row - rowSamples : nullptr;
    // The first row of the image, and the rest of a row where a restart
    // interval began, predict from the left only.
    bool firstRow = y == 0;
    for (int x = 0; x < width; ++x) {
      bool restartNow = false;
      if (restart > 0) {
        // Tested before a pixel rather than after one, so no marker is looked for once the last
        // pixel is done.
        if (mcusLeft == 0) {
          r.Restart();
          mcusLeft = restart;
          restartNow = true;
          firstRow = true;
        }
        --mcusLeft;
      }
      for (int c = 0; c < nf; ++c) {
        int32_t diff;
        if (!DecodeDiff(r, tables[compTable[c]], diff)) return false;
        const int64_t i = int64_t{x} * nf + c;
        int32_t pred;
        if ((y == 0 && x == 0) || restartNow) {
          // Half the sample range: 2048 for 12-bit samples with pt = 0, and 512 with pt = 2.
          pred = initial;
        } else if (firstRow) {
          pred = row[i - nf];  // x > 0 here: the row's start was the image's or the interval's
        } else if (x == 0) {
          pred = above[i];
        } else {
          const int32_t ra = row[i - nf], rb = above[i], rc = above[i - nf];
          switch (ss) {
            case 1: pred = ra; break;
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            default: pred = (ra + rb) >> 1; break;
          }
        }
        // The sum wraps modulo 65536, as the coding expects: a prediction of 65535 with a
        // difference of 1 gives 0.
        row[i] = static_cast<uint16_t>(pred + diff);
      }
    }
    if (r.Short()) {
      // The data ended inside this row: keep the rows before it.
      std::fill(row, row + rowSamples, uint16_t{0});
      for (int64_t i = (y + 1) * rowSamples; i < rowSamples * height; ++i) out[i] = 0;
      return false;
    }
  }
  // The predictions ran on the transformed values; the output takes them
  // back to the sample's precision.
  if (pt > 0)
    for (uint16_t& v : Image.Samples) v = static_cast<uint16_t>(v << pt);
  return true;
}

}  // namespace ie
