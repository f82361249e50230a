// The 12-bit JPEG decoder as a loadable module of its own
// (libie_dicom_jpeg12.so, next to our libraries): the DICOM reader loads it
// with its JPEG library when a data set first holds such a frame, so
// programs that never read one never load them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The module's one entry, under this name.
#define IE_DICOM_JPEG12_ENTRY "ie_dicom_decode_jpeg12"

// Decodes one 12-bit JPEG frame (In, InSize bytes, a writable copy) into
// Out (OutBytes bytes of 16-bit samples, colour by pixel); Ybr: the frame
// holds YCbCr, which is returned as RGB. 1 when it decoded, else 0.
typedef int (*TIEDicomDecodeJpeg12)(uint8_t* In, size_t InSize, int Ybr, uint16_t* Out, size_t OutBytes);
int ie_dicom_decode_jpeg12(uint8_t* In, size_t InSize, int Ybr, uint16_t* Out, size_t OutBytes);
}
