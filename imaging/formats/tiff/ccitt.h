// The bilevel fax codings of ITU-T T.4 (Group 3: Modified Huffman and
// Modified READ rows) and T.6 (Group 4) used by TIFF compressions 2, 3 and 4
// and by the PostScript and PDF writers.
//
// Pixel conventions differ by direction: decoded rows hold 1 for white and 0
// for black (a row starts all white and black runs are cleared into it);
// rows given to the encoders hold 1 for black. Both pack 8 pixels a byte,
// most significant bit first. Fill order 1 takes code bits from the most
// significant bit of each byte down, fill order 2 from the least significant
// up. Bits past the end of the coded data read as zero and are never
// touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/core/streams.h"

namespace ie {

// Builds the decoding tables (done at library start-up; idempotent).
void IEBuildCCITTTrees();
void IEFreeCCITTTrees();

// One byte-aligned Modified Huffman row from the first bit of Data; returns
// the bytes used (bits rounded up).
int32_t IEDecodeCCITTRowMH(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, int32_t FillOrder);
// One one-dimensional row from bit BitPos; returns the bit position after it.
int64_t IEDecodeCCITTRow1D(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, int64_t BitPos,
                           int32_t FillOrder);
// The reference row of two-dimensional decoding: the changing elements of
// the row decoded last, in order, as its codes placed them (an element at an
// even index starts a black run, one at an odd index a white run). A run of
// length 0 leaves two elements at one position: coders that keep their rows
// as runs refer to them in the next row's codes (b1 may fall there although
// no pixel changes colour), and libtiff decodes such pages so. Changes empty:
// an all-white row, the start of every strip. Next is room the decoder uses
// for the row it decodes.
struct TCCITTReference {
  std::vector<int32_t> Changes, Next;
};
// The reference of a decoded row (1 white) from its pixels.
TCCITTReference IECCITTReferenceOfRow(const uint8_t* Row, int32_t Width);

// One two-dimensional row against Ref (then the decoded row's elements); with
// EOLMode a run of zero bits is taken as the fill before an EOL. Returns the
// bit position after the row.
int64_t IEDecodeCCITTRow2D(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, TCCITTReference& Ref,
                           int64_t BitPos, int32_t FillOrder, bool EOLMode);
// The same with b1 and b2 searched from the start of the reference list for
// every code instead of walking it forward as a0 moves: slower, the same rows,
// references and bit positions on every input; tests check the walk against
// it.
int64_t IEDecodeCCITTRow2DByScan(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, TCCITTReference& Ref,
                                 int64_t BitPos, int32_t FillOrder, bool EOLMode);

// The encoders write whole bytes to Stream and set Aborting on a short
// write. The partial last byte of the one-dimensional, Group 3 2-D and Group
// 4 coders is carried to the next call in PendingByte and PendingBits;
// RefLine is the coder's reference row (allocated at the first row and
// freed by the closing call with Row nullptr).
void IEEncodeCCITTRowMH(const uint8_t* Row, int32_t Width, plat::TStream* Stream, std::atomic<bool>* Aborting,
                        int32_t FillOrder);
void IEEncodeCCITTRow1D(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                        int32_t& PendingBits, std::atomic<bool>* Aborting, int32_t FillOrder);
void IEEncodeCCITTRowG3_2D(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                           int32_t& PendingBits, std::vector<uint8_t>& RefLine, std::atomic<bool>* Aborting,
                           int32_t FillOrder);
void IEEncodeCCITTRowG4(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                        int32_t& PendingBits, std::vector<uint8_t>& RefLine, std::atomic<bool>* Aborting,
                        int32_t FillOrder);
// A Group 3 one-dimensional row as TIFF stores it: an EOL code, then the
// row's runs.
void IEEncodeCCITTRowG3_1D(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                           int32_t& PendingBits, std::atomic<bool>* Aborting, int32_t FillOrder);
// The end of a strip of the one-dimensional and Group 3 2-D coders: the
// pending partial byte is written with its unused bits zero.
void IEFlushCCITTPending(plat::TStream* Stream, uint8_t& PendingByte, int32_t& PendingBits,
                         std::atomic<bool>* Aborting, int32_t FillOrder);

}  // namespace ie
