// The state of one TIFF page between the reader (tiffread.cpp) and the strip
// and tile decoders (tiffstrips.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tiffifd.h"
#include "imaging/io/formatregistry.h"
#include "imaging/model/pixelformats.h"

namespace ie {

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

struct TTIFFVars {
  int32_t ImageWidth = 0, ImageHeight = 0;
  int32_t SamplesPerPixel = 1, BitsPerSample = 1, RowsPerStrip = 0, TileWidth = -1, TileLength = -1;
  int32_t PhotometricInterpretation = 2, PlanarConfiguration = 1, Orientation = 1, Compression = 1;
  std::vector<int32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  // 256 entries whatever the file holds (unused entries black), so that no
  // index can leave it; ColorMap_Num is the count the file gave.
  std::vector<TRGB> ColorMap;
  int32_t ColorMap_Num = 0;
  std::vector<uint16_t> TransferFunction;
  int32_t ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0;
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int32_t T4Options = 0, T6Options = 0, FillOrder = 1;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName;
  int32_t PageNumber = 0, PageCount = 0;
  std::string Software;
  int32_t InkSet = 1, NumberOfInks = 4;
  std::array<int32_t, 8> DotRange{};
  std::string Artist;
  std::array<int32_t, 2> YCbCrSubSampling{2, 2};
  int32_t JPEGProc = 0, JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0, JPEGRestartInterval = 0;
  TTIFFLZWDecompFunc LZWDecompFunc = nullptr;
  bool intel = true;
  TIOParamsVals* RefParams = nullptr;
  TIEMask* AlphaChannel = nullptr;
  bool IgnoreAlpha = false;
  int32_t ExtraSamples = 0;
  int32_t ExtraSamplesCount = 0;
  std::array<int32_t, 10> ExtraSamplesVal{};
  // The sample that holds alpha (-1: none, or alpha is not read) and whether
  // the colours are premultiplied by it (extra sample 1).
  int32_t AlphaSample = -1;
  bool AlphaAssociated = false;
  // The tile asked for (-1: the whole image).
  int32_t GetTile = -1;
};

// Decoders of a page whose bitmap is allocated. Failures set the abort flag.
void IEDecodeTIFFStrips(TTIFFEnv& Env, TTIFFVars& Vars, TIEBitmap* Bitmap, TProgressRec& Progress);
void IEDecodeTIFFTiles(TTIFFEnv& Env, TTIFFVars& Vars, TIEBitmap* Bitmap, TProgressRec& Progress);
void IEDecodeTIFFOldJpeg(TTIFFEnv& Env, TTIFFVars& Vars, TIEBitmap* Bitmap, TProgressRec& Progress);

}  // namespace ie
