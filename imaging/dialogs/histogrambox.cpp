/*
 * Draws the histogram of an attached image processor's picture as bars or lines, with optional
 * axis labels and a gradient bar. Update does all the drawing, into an off-screen bitmap, and
 * Paint only copies that bitmap to the screen. The property setters and size changes therefore end
 * in Update, which asks for a repaint. The bitmap has to keep the size of the control, which both
 * SetBounds and WMSize see to.
 */
#include "imaging/dialogs/histogrambox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/model/iecanvas.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/analysis.h"
#include "imaging/dialogs/dialogs_p.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

namespace {

// Halves to even, as every rounding of the face.
using dlg_detail::RoundEven;

uint32_t CountOf(const THistogramItem& h, THistogramKindItem k) {
  switch (k) {
    case hkRed: return h.r;
    case hkGreen: return h.g;
    case hkBlue: return h.b;
    default: return h.Gray;
  }
}

}  // namespace

THistogramBox::THistogramBox(TComponent* AOwner) : TCustomControl(AOwner), fBitmap(std::make_unique<TBitmap>()) {
  IEGDIPlusLoad();
  TControlStyle st = ControlStyle();
  st.Include(csOpaque);
  st.Include(csAcceptsControls);
  SetControlStyle(st);
  fBitmap->SetPixelFormat(pf24bit);
  SetBounds(Left(), Top(), 256, 105);
  fBitmap->SetSize(Width(), Height());
  Update();
}

THistogramBox::~THistogramBox() {
  // The processor may outlive the box, so it must not keep a pointer to it for its free
  // notification.
  if (fAIEP) fAIEP->RemoveFreeNotification(this);
  IEGDIPlusUnload();
}

// Moves the free notification from the old processor to the new one, so that Notification can
// clear the pointer when the processor is destroyed. The face is not redrawn here; it shows the
// new image after the next Update.
void THistogramBox::SetAttachedRedarAzProc(TRedarAzProc* Value) {
  if (fAIEP == Value) return;
  if (fAIEP) fAIEP->RemoveFreeNotification(this);
  fAIEP = Value;
  if (fAIEP) fAIEP->FreeNotification(this);
}

void THistogramBox::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fAIEP) fAIEP = nullptr;
}

void THistogramBox::SetBackground(TColor Value) {
  fBackground = Value;
  Update();
}

void THistogramBox::SetHistogramKind(THistogramKind Value) {
  if (Value == fHistKind) return;
  fHistKind = Value;
  Update();
}

void THistogramBox::SetLabels(THistogramLabels Value) {
  if (Value == fLabels) return;
  fLabels = Value;
  Update();
}

void THistogramBox::SetCompBar(bool Value) {
  if (Value == fCompBar) return;
  fCompBar = Value;
  Update();
}

void THistogramBox::SetHistogramStyle(THistogramStyle Value) {
  if (Value == fHistogramStyle) return;
  fHistogramStyle = Value;
  Update();
}

// As an example, 70,000 x 70,000 pixels are 4,900,000,000, more than an unsigned 32-bit number
// holds.
std::string THistogramBox::CountLabelText(int64_t ImageWidth, int64_t ImageHeight, uint32_t MaxCount,
                                          bool HasImage) {
  // Width x Height of a large image does not fit 32 bits.
  return HasImage ? std::to_string(ImageWidth * ImageHeight) : std::to_string(MaxCount);
}

// Starts from an empty background and then narrows the plot area step by step: W, H and X0 shrink
// or move for the bar, the vertical labels and the horizontal labels in turn. Later steps rely on
// the values the earlier ones leave.
void THistogramBox::Update() {
  TCanvas* bc = fBitmap->Canvas();
  bc->Brush()->SetStyle(bsSolid);
  bc->Brush()->SetColor(fBackground);
  bc->FillRect(TRect{0, 0, fBitmap->Width(), fBitmap->Height()});
  if (fBitmap->Width() > 0 && fBitmap->Height() > 0) {
    TIECanvas c(bc, true, true);
    c.Brush()->SetColor(fBackground);
    c.Pen()->SetColor(fBackground);
    c.Pen()->SetStyle(psSolid);
    TIEBitmap* image = fAIEP ? fAIEP->AttachedIEBitmap() : nullptr;
    if (image != nullptr) {
      std::vector<THistogramItem> hist(256);
      fAIEP->GetHistogram(hist.data());
      static constexpr THistogramKindItem kOrder[] = {hkRed, hkGreen, hkBlue, hkGray};
      // One maximum over the selected channels puts them all on the same scale. When it is 0, only
      // the background is shown, and the divisions by Max below are not reached.
      uint32_t Max = 0;
      for (const THistogramItem& h : hist)
        for (THistogramKindItem k : kOrder)
          if (fHistKind.Contains(k)) Max = std::max(Max, CountOf(h, k));
      if (Max > 0) {
        int32_t W = fBitmap->Width(), H = fBitmap->Height(), X0 = 0;
        const int32_t fontH = std::abs(Font()->Height());
        // A font 11 pixels high gives a bar of 13 rows, and the plot loses 15 with the gap of 2.
        const int32_t BarH = static_cast<int32_t>(fontH * 1.2);
        if (fCompBar) H -= BarH + 2;
        bc->SetFont(Font());
        const std::string widest = CountLabelText(image->Width(), image->Height(), Max, true);
        if (fLabels.Contains(hlVertical)) {
          // Space is reserved for the image's pixel count rather than for Max, so the plot's left
          // edge stays put when the peak changes in an image of the same size.
          const TSize SZ = bc->TextExtent(widest);
          bc->TextOut(0, H / 2, std::to_string(Max / 2));
          bc->TextOut(0, 0, std::to_string(Max));
          c.Pen()->SetColor(Font()->Color());
          W -= SZ.cx + 2;
          X0 = SZ.cx + 2;
        }
        if (fLabels.Contains(hlHorizontal)) {
          const TSize SZ = bc->TextExtent(widest);
          const int32_t y = H - fontH - 1;
          // Labels 0, 64, 128 and 192 stand at quarters of the width: with W = 200 at 0, 50, 100
          // and 150 from X0. The 255 is set apart, flush with the right edge.
          for (int32_t i = 0; i <= 3; ++i)
            bc->TextOut(X0 + RoundEven(i * 64 / 256.0 * W), y, std::to_string(i * 64));
          bc->TextOut(X0 + W - bc->TextWidth("255"), y, "255");
          // H is reduced only after the labels are placed, as their position is reckoned from the
          // old bottom. The axis lines then use the new one.
          H -= SZ.cy + 2;
          c.MoveTo(X0 - 1, 0);
          c.LineTo(X0 - 1, H);
          c.LineTo(X0 + W, H);
        }
        fHistogramXPos = Left() + X0;
        // Wide labels in a narrow box can leave W at zero or below, and W is a divisor here and in
        // level.
        if (fCompBar && W > 0) {
          // Gray lights all three components, which makes the bar run from black to white.
          const bool red = fHistKind.Contains(hkRed) || fHistKind.Contains(hkGray);
          const bool green = fHistKind.Contains(hkGreen) || fHistKind.Contains(hkGray);
          const bool blue = fHistKind.Contains(hkBlue) || fHistKind.Contains(hkGray);
          const int32_t bh = fBitmap->Height();
          for (int32_t row = std::max(0, bh - BarH); row < bh; ++row) {
            uint8_t* p = fBitmap->ScanLine(row);
            for (int32_t e = 0; e < W; ++e) {
              const int32_t x = X0 + e;
              if (x < 0 || x >= fBitmap->Width()) continue;
              // The cap is needed at the right end: with W = 512 the last column gives 255.5,
              // which rounds to 256 and would wrap to 0 in a byte.
              const auto g = static_cast<uint8_t>(std::min(RoundEven(static_cast<double>(e) / W * 256), 255));
              // A pf24bit row stores blue, green and red in this order.
              p[3 * x + 0] = blue ? g : 0;
              p[3 * x + 1] = green ? g : 0;
              p[3 * x + 2] = red ? g : 0;
            }
          }
        }
        struct Channel {
          THistogramKindItem kind;
          TColor pen;
        } const channels[] = {{hkRed, clRed}, {hkGreen, clGreen}, {hkBlue, clBlue}, {hkGray, fGrayColor}};
        // Truncates, so with x below W the result stays at 255 or less and is a valid index into
        // hist. A narrow plot skips levels: with W = 128 the columns show 0, 2, 4 and so on up to
        // 254.
        auto level = [W](int32_t x) { return static_cast<int32_t>(static_cast<double>(x) / W * 256); };
        // Where channels overlap, the later one lies on top, gray last.
        for (const Channel& ch : channels) {
          if (!fHistKind.Contains(ch.kind) || W <= 0) continue;
          c.Pen()->SetColor(ch.pen);
          if (fHistogramStyle == hsBars) {
            for (int32_t x = 0; x < W; ++x) {
              const uint32_t n = CountOf(hist[static_cast<size_t>(level(x))], ch.kind);
              int32_t h = RoundEven(static_cast<double>(n) / Max * H);
              // A rare level still gets one pixel: a count of 1 against a Max of 10,000 would
              // otherwise round to nothing.
              if (n > 0 && h == 0) h = 1;
              c.MoveTo(X0 + x, H - 1);
              c.LineTo(X0 + x, H - 1 - h);
            }
          } else {
            std::vector<TPoint> pts;
            pts.reserve(static_cast<size_t>(W) + 1);
            // The outline starts on the base line at the left edge, then has one point per column.
            pts.push_back(TPoint{X0, H - 1});
            for (int32_t x = 0; x < W; ++x) {
              const uint32_t n = CountOf(hist[static_cast<size_t>(level(x))], ch.kind);
              pts.push_back(TPoint{X0 + x, H - RoundEven(static_cast<double>(n) / Max * H)});
            }
            c.Polyline(pts);
          }
        }
      }
    }
  }
  Invalidate();
}

void THistogramBox::Paint() { Canvas()->Draw(0, 0, fBitmap.get()); }

void THistogramBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void THistogramBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) { TCustomControl::MouseMove(Shift, X, Y); }

void THistogramBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// Nothing is erased, because Paint covers the control with a bitmap of its own size; clearing it
// first would only flicker.
void THistogramBox::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void THistogramBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Without a window no WM_SIZE arrives: the face follows the size here too.
  if (fBitmap && (fBitmap->Width() != Width() || fBitmap->Height() != Height())) {
    fBitmap->SetSize(Width(), Height());
    Update();
  }
}

// Redraws even when SetBounds has already fitted the bitmap to the same size.
void THistogramBox::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  if (!fBitmap) return;
  fBitmap->SetSize(Width(), Height());
  Update();
}

}  // namespace ie
