// 3x3 integer filters (TGraphFilter), the process-wide list of named filter
// presets, the user filter file and the text form of a filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// Values[r][c] weighs the pixel at column x + c - 1 of row y + r - 1; the
// weighted sum is divided by Divisor (0 counts as 1). 40 bytes, the body of
// the user filter file.
struct TGraphFilter {
  int32_t Values[3][3] = {};
  int32_t Divisor = 0;
};
static_assert(sizeof(TGraphFilter) == 40);

// 3x3 filter of the rectangle x1..x2-1, y1..y2-1 of an ie24RGB bitmap, each
// channel separately: IEClampByte(|sum| div Divisor), truncating. Neighbours
// outside the bitmap repeat its border pixels. Rows are read with
// GetRow/FreeRow. Progress Trunc((y - y1 + 1) x per1) after each row when it
// changes, per1 = 100 / ((lastRow - y1) + 0.5) (Progress's fOnProgress and
// Sender). Nothing for another pixel format.
void IEApplyGraphFilter(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        TProgressRec& Progress);
// The same on an ie8g bitmap, without progress.
void IEApplyGraphFilterGray(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);

// The presets: "None", "Blur", "Edges", "Emboss", "High Pass 1" .. "3",
// "Low Pass 1", "Low Pass 2" after start-up. A bad index raises EListError.
int32_t IEFilterPresetCount();
TGraphFilter IEGetFilterPreset(int32_t Index);
void IEGetFilterPresetName(int32_t Index, std::string& Name);
// Appends a copy of Filter named Name; returns its index.
int32_t IEAddFilterPreset(const TGraphFilter& Filter, const std::string& Name);
// The name of built-in preset 0..8; "" for any other index.
void IEFilterPresetDefaultName(int32_t Index, std::string& Name);
// The processing unit's start-up and shut-down steps for the list.
void IEInitFilterPresets();
void IEFreeFilterPresets();

// The user filter file: the bytes 1, 3, 3, then the 40 bytes of the record
// (little-endian), 43 bytes in all. The file is replaced atomically; a failed
// write raises (EFCreateError, EWriteError) and leaves the old file.
void IESaveGraphFilter(const std::string& FileName, const TGraphFilter& Filter);
// Reads a user filter file. A file that cannot be opened raises EFOpenError;
// a file with another header or fewer than 43 bytes leaves Filter as it was.
void IELoadGraphFilter(const std::string& FileName, TGraphFilter& Filter);
// The reader of the file's bytes: true and Filter set when Data starts with
// a complete user filter; otherwise false and Filter untouched.
bool IEReadGraphFilter(const uint8_t* Data, size_t Size, TGraphFilter& Filter);

// Each weight, "/" and the divisor, in decimal, joined without separator.
void IEGraphFilterToText(const TGraphFilter& Filter, std::string& Text);

}  // namespace ie
