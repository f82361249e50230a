// The LZW coding of TIFF (compression 5): codes of 9 to 12 bits, most
// significant bit first, clear code 256, end-of-information 257, the code
// width raised one code early. Both coders work one row at a time and keep
// their state between the calls of one strip in the pointer the caller
// passes by reference; they fit the hook types TTIFFLZWDecompFunc and
// TTIFFLZWCompFunc that input/output declares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/streams.h"

namespace ie {

// Starts decoding one strip of Length coded bytes: the decoder never reads
// past them (codes beyond the data end the row as an end-of-information code
// would). Returns the state to pass to IEDecompressTIFFLZW.
void* IEBeginTIFFLZW(const uint8_t* CompBuf, size_t Length, int32_t LineSize, int32_t FillOrder);

// The next row of a strip started with IEBeginTIFFLZW, read-only and valid
// until the next call (at least 16 readable bytes follow it); nullptr on an
// invalid code sequence, as IEDecompressTIFFLZW. IEEndTIFFLZW frees the
// state.
const uint8_t* IENextTIFFLZWRow(void* Id);
void IEEndTIFFLZW(void* Id);

// The next LineSize decoded bytes (a copy the caller may change), valid until
// the next call; nullptr on an
// invalid code sequence. A call with CompBuf nullptr frees the state (the
// caller clears Id) and returns nullptr. A first call (Id nullptr) knows no
// length of the data; this decoder then answers nullptr, since it never
// reads beyond data it cannot bound: start a strip with IEBeginTIFFLZW.
uint8_t* IEDecompressTIFFLZW(uint8_t* CompBuf, int32_t LineSize, void*& Id, int32_t FillOrder);

// Compresses one row of InputLen bytes into the code stream of OutStream
// (the first call, Id nullptr, creates the state and writes the clear code);
// InData nullptr ends the strip: the last string, the end-of-information
// code, the bits padded to a byte; the state is freed. A write the stream
// refuses raises its EWriteError (the state is freed and Id cleared).
void IECompressTIFFLZW(uint8_t* InData, int32_t InputLen, plat::TStream* OutStream, void*& Id);

}  // namespace ie
