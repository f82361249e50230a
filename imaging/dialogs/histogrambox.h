// THistogramBox: shows the histogram of the image of an attached processing
// component: one column (hsBars) or one curve (hsLines) per brightness level
// for each channel in HistogramKind, optional count labels at the left and
// level labels below (with two axes), and a colour ramp under the plot.
// The face is an owned 24-bit bitmap of the control's size, recomputed only
// by Update (the owner calls it after changing the image); Paint copies it.
//
// HistogramXPos is the plot's left edge in the parent's coordinates, so a
// ruler of the same 0..255 scale can be lined up with it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/set.h"
#include "platform/graphics/bitmap.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

using namespace plat;

class TRedarAzProc;

enum THistogramKindItem : uint8_t { hkRed, hkGreen, hkBlue, hkGray };
using THistogramKind = TSet<THistogramKindItem, 4>;
enum THistogramLabel : uint8_t { hlVertical, hlHorizontal };
using THistogramLabels = TSet<THistogramLabel, 2>;
enum THistogramStyle : uint8_t { hsBars, hsLines };

class THistogramBox : public TCustomControl {
 public:
  explicit THistogramBox(TComponent* AOwner);
  ~THistogramBox() override;

  // Not owned; the box is told when it is freed. Setting it draws nothing
  // (the owner calls Update).
  TRedarAzProc* AttachedRedarAzProc() const { return fAIEP; }
  void SetAttachedRedarAzProc(TRedarAzProc* Value);
  TColor Background() const { return fBackground; }
  // Always redraws.
  void SetBackground(TColor Value);
  THistogramKind HistogramKind() const { return fHistKind; }
  THistogramLabels Labels() const { return fLabels; }
  bool CompBar() const { return fCompBar; }
  THistogramStyle HistogramStyle() const { return fHistogramStyle; }
  // These redraw when the value changes.
  void SetHistogramKind(THistogramKind Value);
  void SetLabels(THistogramLabels Value);
  void SetCompBar(bool Value);
  void SetHistogramStyle(THistogramStyle Value);
  TColor GrayColor() const { return fGrayColor; }
  // Taken by the next Update.
  void SetGrayColor(TColor Value) { fGrayColor = Value; }
  int32_t HistogramXPos() const { return fHistogramXPos; }

  // Recomputes the histogram and redraws the face.
  void Update() override;
  void Paint() override;
  // The face as Update drew it.
  TBitmap* Face() const { return fBitmap.get(); }
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // The text of the widest count label: the number of pixels of the image
  // (Width x Height, in 64 bits) when there is one, else the largest count.
  static std::string CountLabelText(int64_t ImageWidth, int64_t ImageHeight, uint32_t MaxCount, bool HasImage);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMSize(TMessage& Message) override;

 private:
  std::unique_ptr<TBitmap> fBitmap;
  TColor fBackground = clWhite;
  TRedarAzProc* fAIEP = nullptr;
  THistogramKind fHistKind{hkGray};
  THistogramLabels fLabels{hlVertical, hlHorizontal};
  bool fCompBar = true;
  THistogramStyle fHistogramStyle = hsBars;
  int32_t fHistogramXPos = 0;
  TColor fGrayColor = clBlack;
};

}  // namespace ie
