// TIPDialogParams: the values the processing preview dialog remembers
// between uses, with a stream form (a 216-byte record plus the saved
// Fourier selection) and text access by key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/model/pixelformats.h"
#include "imaging/routines/graphfilter.h"
#include "platform/core/set.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// The pages of the preview dialog.
enum TPreviewEffect : uint8_t {
  peAll,
  peContrast,
  peHSV,
  peHSL,
  peRGB,
  peUserFilt,
  peEqualize,
  peBumpMap,
  peLens,
  peWave,
  peMorph,
  peRotate,
  peFFT,
  peGamma,
  peSharpen
};
using TPreviewEffects = TSet<TPreviewEffect, 15>;

class TIPDialogParams {
 public:
  // The version the stream starts with; older streams have none.
  static constexpr int32_t kStreamVersion = 10000;

  TIPDialogParams();
  TIPDialogParams(const TIPDialogParams&) = delete;
  TIPDialogParams& operator=(const TIPDialogParams&) = delete;

  // Every field to its default; the Fourier selection emptied.
  void SetDefaultParams();

  void SaveToStream(TStream* Stream) const;
  // Reads fields in order until the stream ends; fields past the end keep
  // their values. The Fourier selection takes at most the bytes the stream
  // still holds, whatever size the stream claims.
  void LoadFromStream(TStream* Stream);
  // Written to a temporary name and renamed over FileName.
  void SaveToFile(const std::string& FileName) const;
  // EFOpenError when the file cannot be opened.
  void LoadFromFile(const std::string& FileName);

  // Keys are compared without control characters and in upper case.
  // Unknown keys give "INVALID PROPERTY" (and SetProperty changes nothing);
  // so do user filter keys whose row or column digit is above 2.
  std::string GetProperty(const std::string& Prop) const;
  void SetProperty(const std::string& Prop, const std::string& Value);

  // The Fourier page's rectangle; setting any side empties FFT_Selection.
  int32_t FFT_Left() const { return fFFT_Left; }
  int32_t FFT_Top() const { return fFFT_Top; }
  int32_t FFT_Right() const { return fFFT_Right; }
  int32_t FFT_Bottom() const { return fFFT_Bottom; }
  void SetFFT_Left(int32_t v);
  void SetFFT_Top(int32_t v);
  void SetFFT_Right(int32_t v);
  void SetFFT_Bottom(int32_t v);

  int32_t CONTRAST_Contrast = 0, CONTRAST_Brightness = 0;
  int32_t HSV_H = 0, HSV_S = 0, HSV_V = 0;
  int32_t HSL_H = 0, HSL_S = 0, HSL_L = 0;
  int32_t RGB_R = 0, RGB_G = 0, RGB_B = 0;
  TGraphFilter USERFILTER_Values;
  TRGB EQUALIZATION_ThresholdDown, EQUALIZATION_ThresholdUp, EQUALIZATION_EqDown, EQUALIZATION_EqUp;
  bool EQUALIZATION_EqualizeButton = false;
  int32_t BUMPMAP_Left = 0, BUMPMAP_Top = 0, BUMPMAP_Width = 150, BUMPMAP_Height = 150;
  TRGB BUMPMAP_Col{255, 255, 255};
  int32_t BUMPMAP_Src = 0;
  bool BUMPMAP_Auto = true;
  int32_t LENS_Left = 0, LENS_Top = 0, LENS_Width = 150, LENS_Height = 150;
  double LENS_Ref = 1.7;
  bool LENS_Auto = true;
  int32_t WAVE_Amplitude = 10, WAVE_WaveLength = 10, WAVE_Phase = 0;
  bool WAVE_Reflect = false;
  int32_t MORPH_Filter = 0, MORPH_WinSize = 1;
  double ROTATE_Angle = 0;
  double GAMMACORRECTION_Value = 1.0;
  int32_t SHARPEN_Sharpen = 1, SHARPEN_Size = 4;
  bool FFT_GrayScale = true;
  // The saved selection of the Fourier page's frequency view.
  TMemoryStream* FFT_Selection() const { return fFFT_Selection.get(); }

 private:
  int32_t fFFT_Left = -1, fFFT_Top = -1, fFFT_Right = -1, fFFT_Bottom = -1;
  std::unique_ptr<TMemoryStream> fFFT_Selection = std::make_unique<TMemoryStream>();
};

}  // namespace ie
