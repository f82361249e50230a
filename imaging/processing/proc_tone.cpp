// TRedarAzProc: colour and tone operations, each in the operation frame
// around its routine (imaging/routines/tone.h).
#include <memory>

#include "imaging/processing/proc_p.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/tone.h"
#include "platform/graphics/bitmap.h"

namespace ie {

// Changes the colours of a bitmap by handing each request to a pixel routine. A typical method
// gives RunFrame a list of pixel formats, a text naming the operation and a lambda; the lambda
// receives the bitmap and rectangle to work on and forwards them together with OnProgress. The
// lambdas capture parameters and locals by reference, so they are valid only while the method that
// made them is still running. Contrast and MatchHSVRange also use captured locals to carry values
// between steps, and the merge methods bring in a second bitmap.
void TRedarAzProc::HSLvar(int32_t oHue, int32_t oSat, int32_t oLum) {
  RunFrame({ie24RGB}, Format("HSLvar %d, %d, %d", {oHue, oSat, oLum}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplyHSLVar(bmp, x1, y1, x2, y2, oHue, oSat, oLum, OnProgress, this);
           });
}

// The arguments become part of the operation text: HSVvar(10, -20, 0) runs as "HSVvar 10, -20, 0".
// They reach the routine as given, with no clamping here.
void TRedarAzProc::HSVvar(int32_t oHue, int32_t oSat, int32_t oVal) {
  RunFrame({ie24RGB}, Format("HSVvar %d, %d, %d", {oHue, oSat, oVal}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplyHSVVar(bmp, x1, y1, x2, y2, oHue, oSat, oVal, OnProgress, this);
           });
}

void TRedarAzProc::Contrast(double vv) {
  // Checked before RunFrame, so a NaN or an infinity stops the call before any pixel is touched.
  IERequireFinite("Contrast", "the contrast", vv);
  // The means come from the whole image, also when a selection is processed.
  int32_t r = 0, g = 0, b = 0;
  RunFrame({ie24RGB}, Format("Contrast %f", {vv}), [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The averages must be taken before IEApplyContrast writes, or they would describe a partly
    // changed picture. The call fills r, g and b by reference, and the next line uses them as the
    // reference levels.
    IECalcChannelAverages(fIEBitmap, r, g, b);
    IEApplyContrast(bmp, x1, y1, x2, y2, vv, r, g, b, OnProgress, this);
  });
}

void TRedarAzProc::IntensityRGBAll(int32_t r, int32_t g, int32_t b) {
  RunFrame({ie24RGB}, Format("IntensityRGBAll %d, %d, %d", {r, g, b}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplyIntensityRGB(bmp, x1, y1, x2, y2, r, g, b, OnProgress, this);
           });
}

// Takes one pair of integer limits and a switch for each channel, whereas Threshold takes its
// limits as colours and so can carry a different limit for each channel.
void TRedarAzProc::Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue) {
  RunFrame({ie24RGB}, "Threshold2", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyThreshold2(bmp, x1, y1, x2, y2, LoThreshold, HiThreshold, Red, Green, Blue, OnProgress, this);
  });
}

void TRedarAzProc::HistEqualize(TRGB LoThresh, TRGB HiThresh) {
  RunFrame({ie24RGB}, "HistEqualize", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyHistEqualize(bmp, x1, y1, x2, y2, LoThresh, HiThresh, OnProgress, this);
  });
}

void TRedarAzProc::HistAutoEqualize() {
  RunFrame({ie24RGB}, "HistAutoEqualize", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyHistAutoEqualize(bmp, x1, y1, x2, y2, OnProgress, this);
  });
}

void TRedarAzProc::GammaCorrect(double Gamma, TIEChannels Channel) {
  IERequireFinite("GammaCorrect", "the gamma", Gamma);
  // The rectangle parameters stay unnamed because the gamma routines take only a bitmap and a
  // channel set.
  RunFrame({ie24RGB, ie48RGB}, "GammaCorrect", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    // The two listed formats differ in sample size, 8 against 16 bits a channel, so each has its
    // own routine. The else branch counts on the list above holding just these two; a third format
    // there needs its own branch here.
    if (bmp->PixelFormat() == ie48RGB)
      IEApplyGammaCorrect48(bmp, Channel, Gamma, OnProgress, this);
    else
      IEApplyGammaCorrect24(bmp, Channel, Gamma, OnProgress, this);
  });
}

void TRedarAzProc::AdjustTemperature(int32_t temperature) {
  RunFrame({ie24RGB}, "AdjustTemperature", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyTemperature(bmp, x1, y1, x2, y2, temperature, OnProgress, this);
  });
}

void TRedarAzProc::Negative() {
  // The format list is empty, as in Fill, so IEApplyNegative has to cope with the format bmp
  // arrives in.
  RunFrame({}, "Negative", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyNegative(bmp, x1, y1, x2, y2, OnProgress, this);
  });
}

void TRedarAzProc::ConvertToGray() {
  RunFrame({ie24RGB}, "ConvertToGray", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyGray(bmp, x1, y1, x2, y2, OnProgress, this);
  });
}

void TRedarAzProc::MapGrayToColor(const std::vector<TRGB>& ColorMap) {
  RunFrame({ie24RGB}, "MapGrayToColor", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The map travels as a pointer and an entry count, so a vector of 256 colours passes 256. The
    // vector must not be resized while the routine runs, and no progress event is passed.
    IEApplyGrayToColorMap(bmp, ColorMap.data(), static_cast<int32_t>(ColorMap.size()), x1, y1, x2, y2);
  });
}

void TRedarAzProc::Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal) {
  RunFrame({ie24RGB}, "Threshold", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyThreshold(bmp, x1, y1, x2, y2, DownLimit, UpLimit, DownVal, UpVal, OnProgress, this);
  });
}

void TRedarAzProc::CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor) {
  RunFrame({ie24RGB}, "CastColorRange", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyCastColorRange(bmp, x1, y1, x2, y2, BeginColor, EndColor, CastColor, OnProgress, this);
  });
}

int32_t TRedarAzProc::MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd,
                                    int32_t ValBegin, int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor,
                                    bool ColorizeNonMatched, TRGB NonMatchColor) {
  // Stays 0 if the frame ends without running the lambda, so the caller then sees no matches.
  int32_t count = 0;
  RunFrame({ie24RGB}, "MatchHSVRange", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    count = IEApplyMatchHSVRange(bmp, x1, y1, x2, y2, HueBegin, HueEnd, SatBegin, SatEnd, ValBegin, ValEnd,
                                 ColorizeMatched, MatchColor, ColorizeNonMatched, NonMatchColor, OnProgress, this);
  });
  return count;
}

void TRedarAzProc::Fill(TRGB FillColor) {
  RunFrame({}, Format("Fill (%d, %d, %d)", {FillColor.r, FillColor.g, FillColor.b}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplyFill(bmp, x1, y1, x2, y2, FillColor, OnProgress, this);
           });
}

// Converts the colour and forwards to the TRGB overload, so both share one frame and one text.
void TRedarAzProc::Fill(TColor FillColor) { Fill(IEColorToRGB(FillColor)); }

void TRedarAzProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
  RunFrame({ie1g, ie24RGB}, "SetTransparentColors",
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEApplyTransparentColors(bmp, x1, y1, x2, y2, MinColor, MaxColor, Alpha, OnProgress, this);
           });
}

void TRedarAzProc::RemoveRedEyes() {
  RunFrame({ie24RGB}, "RemoveRedEyes", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyRemoveRedEyes(bmp, x1, y1, x2, y2, OnProgress, this);
  });
}

// DBitmap is only read from the caller's pointer and is not tested for null here; Merge does that
// test before it gets this far.
void TRedarAzProc::MergeIEBitmap(TIEBitmap* DBitmap, int32_t pcf) {
  RunFrame({ie24RGB}, Format("Merge %d", {pcf}), [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    IEApplyMerge(bmp, x1, y1, x2, y2, DBitmap, pcf, OnProgress, this);
  });
}

void TRedarAzProc::Merge(TBitmap* DBitmap, int32_t pcf) {
  // A null bitmap ends the call at once, without a frame and without DoFinishWork.
  if (!DBitmap) return;
  auto wrapper = std::make_unique<TIEBitmap>();
  wrapper->EncapsulateTBitmap(DBitmap, false);
  MergeIEBitmap(wrapper.get(), pcf);
  // The wrapper goes before DoFinishWork, so code run by that call no longer finds a TIEBitmap
  // attached to the caller's bitmap.
  wrapper.reset();
  DoFinishWork();
}

}  // namespace ie
