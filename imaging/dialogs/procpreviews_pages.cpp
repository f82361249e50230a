// The processing preview dialog's pages: each page's load, apply and store
// steps and the handlers of its controls.
//
// Handlers do nothing while dochange is false (the dialog filling controls
// from its fields). A track-bar handler copies the page's track bars into
// its fields and edits when any differs and previews (when locked); an edit
// handler parses the page's edits (text that is not a whole number counts
// as 0 unless said otherwise) and, when any value differs, moves the track
// bars and runs the track-bar handler.
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/dialogs/histogrambox.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/dialogs/procpreviews.h"
#include "imaging/dialogs/rulerbox.h"
#include "imaging/model/iecanvas.h"
#include "imaging/model/strutils.h"
#include "imaging/processing/morphology.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/distort.h"
#include "imaging/routines/edges.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/tone.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"
#include "platform/services/buttons.h"
#include "platform/services/checklst.h"
#include "platform/services/comctrls.h"
#include "platform/services/dialogs.h"
#include "platform/services/progressbar.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"

namespace ie {

namespace {

// An edit's whole number; Default when it holds none.
int32_t Num(TEdit* E, int32_t Default = 0) { return StrToIntDef(Trim(E->Text()), Default); }
std::string Str(int32_t v) { return std::to_string(v); }
int32_t TruncI(double v) {
  // Converting a double outside the int32_t range is undefined, so the value is clamped first; the
  // fraction is then dropped toward zero, so 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int32_t>(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}
std::string RGBText(const TRGB& c) { return Str(c.r) + "," + Str(c.g) + "," + Str(c.b); }

// The largest user filter file accepted (a filter file is 43 bytes).
constexpr int64_t kMaxFilterFile = 4096;

}  // namespace

// The block set in fIPDialogParams wins. Without one, a private block is created on first use and
// kept, so what StorePage writes is still there for a later LoadPage. The reference is to the live
// block, not a copy, so writing through it changes the stored parameters.
TIPDialogParams& TfPreviews::Params() {
  if (fIPDialogParams) return *fIPDialogParams;
  if (!fOwnParams) fOwnParams = std::make_unique<TIPDialogParams>();
  return *fOwnParams;
}

// Writes an edit without its change handler acting on it. The earlier value of dochange is put
// back rather than true, so a call made while the dialog is already filling its controls does not
// switch the handlers on too soon.
void TfPreviews::SetEditQuietly(TEdit* E, const std::string& Text) {
  const bool was = dochange;
  dochange = false;
  E->SetText(Text);
  dochange = was;
}

TPoint TfPreviews::PreviewToImage(int32_t X, int32_t Y) const {
  // The preview holds the part of the source the left view shows, drawn at
  // its zoom: a point of it is that view's point.
  const double zx = RedarAz1->ZoomX(), zy = RedarAz1->ZoomY();
  // Written as a negated test so that a NaN zoom is refused along with zero and negative ones; the
  // division below then has a usable divisor.
  if (!(zx > 0) || !(zy > 0)) return TPoint{0, 0};
  // Zoom is a percentage. With zoom 50, offset 10 and scroll position 30, X = 60 gives 100 / 50 *
  // (60 - 10 + 30) = 160 in image pixels. ApplyPage maps the other way: 160 * 0.5 - 30 = 50, which
  // is the pointer position less the offset.
  return TPoint{TruncI(100 / zx * (X - RedarAz1->OffsetX() + RedarAz1->ViewX())),
                TruncI(100 / zy * (Y - RedarAz1->OffsetY() + RedarAz1->ViewY()))};
}

// ---------------------------------------------------------------------------
// The steps by tag

void TfPreviews::LoadPage(int Tag) {
  // Copies one page's parameters into the fields and shows them in its controls. Tag is the page's
  // number, shared with ApplyPage and StorePage, so a new page needs a case in each of the three;
  // a tag without a case does nothing.
  TIPDialogParams& p = Params();
  TIEBitmap* src = RedarAz1->IEBitmap();
  switch (Tag) {
    case 1:
      // The channel averages are taken from the source picture here and used by ApplyPage for
      // contrast. Preview and final result thus share the same averages, and this page has to be
      // loaded before it is applied.
      IECalcChannelAverages(src, mr, mg, mb);
      Contrast = p.CONTRAST_Contrast;
      Brightness = p.CONTRAST_Brightness;
      ShowSliders(Tag);
      break;
    case 5:
      bHue = p.HSV_H;
      bSat = p.HSV_S;
      bVal = p.HSV_V;
      ShowSliders(Tag);
      break;
    case 2:
      Hue = p.HSL_H;
      Sat = p.HSL_S;
      Lum = p.HSL_L;
      ShowSliders(Tag);
      break;
    case 3:
      Red = p.RGB_R;
      Green = p.RGB_G;
      Blue = p.RGB_B;
      ShowSliders(Tag);
      break;
    case 4:
      Filter = p.USERFILTER_Values;
      ListBox1->SetItemIndex(0);
      ShowFilter();
      break;
    case 6: LoadEqualization(); break;
    case 7:
      // Automatic placement centres the light on the source and uses half the longer side for both
      // extents: an 800 x 600 picture gives left 400, top 300, width 400 and height 400. The lens
      // page follows the same rule.
      if (p.BUMPMAP_Auto) {
        BumpLeft = src->Width() / 2;
        BumpTop = src->Height() / 2;
        BumpWidth = std::max(src->Width(), src->Height()) / 2;
        BumpHeight = BumpWidth;
      } else {
        BumpLeft = p.BUMPMAP_Left;
        BumpTop = p.BUMPMAP_Top;
        BumpWidth = p.BUMPMAP_Width;
        BumpHeight = p.BUMPMAP_Height;
      }
      BumpCol = p.BUMPMAP_Col;
      BumpSrc = p.BUMPMAP_Src;
      Edit22->SetText(Str(BumpLeft));
      Edit23->SetText(Str(BumpTop));
      Edit24->SetText(Str(BumpWidth));
      Edit25->SetText(Str(BumpHeight));
      Edit26->SetText(Str(BumpSrc));
      HSVBox2->SetRGB(BumpCol.r, BumpCol.g, BumpCol.b);
      break;
    case 8:
      if (p.LENS_Auto) {
        LensLeft = src->Width() / 2;
        LensTop = src->Height() / 2;
        LensWidth = std::max(src->Width(), src->Height()) / 2;
        LensHeight = LensWidth;
      } else {
        LensLeft = p.LENS_Left;
        LensTop = p.LENS_Top;
        LensWidth = p.LENS_Width;
        LensHeight = p.LENS_Height;
      }
      LensRef = p.LENS_Ref;
      Edit27->SetText(Str(LensLeft));
      Edit28->SetText(Str(LensTop));
      Edit29->SetText(Str(LensWidth));
      Edit30->SetText(Str(LensHeight));
      // The edit shows the refraction in tenths above 1, so 1.5 appears as 5; Edit27Change turns
      // it back with 5 / 10 + 1. Finer values are cut: 1.25 appears as 2, and reads back as 1.2.
      Edit31->SetText(Str(TruncI(LensRef * 10 - 10)));
      break;
    case 9:
      WaveAmplitude = p.WAVE_Amplitude;
      WaveWaveLength = p.WAVE_WaveLength;
      WavePhase = p.WAVE_Phase;
      WaveReflect = p.WAVE_Reflect;
      Edit32->SetText(Str(WaveAmplitude));
      Edit33->SetText(Str(WaveWaveLength));
      Edit34->SetText(Str(WavePhase));
      CheckBox2->SetChecked(WaveReflect);
      break;
    case 10:
      MorphFilter = p.MORPH_Filter;
      MorphWinSize = p.MORPH_WinSize;
      ListBox2->SetItemIndex(MorphFilter);
      Edit35->SetText(Str(MorphWinSize));
      break;
    case 11:
      RotationAngle = p.ROTATE_Angle;
      EditRotate->SetText(FloatToStr(RotationAngle));
      // The track bar counts hundredths of a degree, so 12.5 degrees is position 1250.
      TrackBarRotate->SetPosition(TruncI(RotationAngle * 100));
      CheckBox3->SetChecked(false);
      CheckBox4->SetChecked(false);
      NeedToFlip = false;
      break;
    case 12: LoadFFT(); break;
    case 13:
      // The track bar holds gamma in tenths, and gamma has no field of its own: ApplyPage and
      // StorePage both read the position back and divide by 10.
      trkGamma->SetPosition(TruncI(p.GAMMACORRECTION_Value * 10));
      trkGammaChange();
      for (int i = 0; i < 3; ++i) cbxGamma->SetChecked(i, true);
      break;
    case 14:
      Sharpen = p.SHARPEN_Sharpen;
      SharpenSize = p.SHARPEN_Size;
      Edit36->SetText(Str(Sharpen));
      Edit37->SetText(Str(SharpenSize));
      TrackBar4->SetPosition(Sharpen);
      break;
    default: break;
  }
}

// Runs one page's operation on the view's bitmap and describes it in CurrentOp. The view is either
// the preview, RedarAz2, or one holding the full picture. Fields hold image pixels, so only the
// arguments passed to the operations are scaled for the preview; CurrentOp keeps the unscaled
// numbers and reads the same for both.
void TfPreviews::ApplyPage(int Tag, TRedarAzView* view, TProgressRec& prog) {
  TIEBitmap* bmp = view->IEBitmap();
  const int32_t W = bmp->Width(), H = bmp->Height();
  const TIEProgressEvent& on = prog.fOnProgress;
  TObject* sender = prog.Sender;
  // Positions and sizes of the image map onto the preview through the
  // source view's zoom and scroll position.
  const bool preview = view == RedarAz2;
  const double z = RedarAz1->ZoomX() / 100;
  // A position is scaled and then shifted by the scroll position, while a size is only scaled. At
  // zoom 50 with scroll position 30, image position 160 becomes 50 and a size of 200 becomes 100.
  // For a view other than the preview, values pass through unchanged.
  auto posX = [&](int32_t p) { return preview ? TruncI(p * z - RedarAz1->ViewX()) : p; };
  auto posY = [&](int32_t p) { return preview ? TruncI(p * z - RedarAz1->ViewY()) : p; };
  auto size = [&](int32_t s) { return preview ? TruncI(s * z) : s; };
  switch (Tag) {
    case 1:
      // Brightness works on the result of the contrast step, so swapping the two calls would
      // change the picture wherever values are cut at the ends of their range.
      IEApplyContrast(bmp, 0, 0, W, H, Contrast, mr, mg, mb, on, sender);
      IEApplyIntensityRGB(bmp, 0, 0, W, H, Brightness, Brightness, Brightness, on, sender);
      CurrentOp = "Contrast " + Str(Contrast) + " Brightness " + Str(Brightness);
      break;
    case 5:
      IEApplyHSVVar(bmp, 0, 0, W, H, bHue, bSat, bVal, on, sender);
      CurrentOp = "HSV " + Str(bHue) + " " + Str(bSat) + " " + Str(bVal);
      break;
    case 2:
      IEApplyHSLVar(bmp, 0, 0, W, H, Hue, Sat, Lum, on, sender);
      CurrentOp = "HSL " + Str(Hue) + " " + Str(Sat) + " " + Str(Lum);
      break;
    case 3:
      IEApplyIntensityRGB(bmp, 0, 0, W, H, Red, Green, Blue, on, sender);
      CurrentOp = "RGB " + Str(Red) + " " + Str(Green) + " " + Str(Blue);
      break;
    case 4: {
      IEApplyGraphFilter(bmp, Filter, 0, 0, W, H, prog);
      std::string text;
      IEGraphFilterToText(Filter, text);
      CurrentOp = "Filter " + text;
      break;
    }
    case 6: ApplyEqualization(bmp, prog); break;
    case 7:
      IEApplyBumpMap(bmp, posX(BumpLeft), posY(BumpTop), 0, 0, W, H, BumpCol, BumpSrc, size(BumpHeight),
                     size(BumpWidth), prog);
      CurrentOp = "Bumpmap " + Str(BumpLeft) + " " + Str(BumpTop) + " " + Str(BumpWidth) + " " + Str(BumpHeight) +
                  " " + Str(BumpSrc) + " " + RGBText(BumpCol);
      break;
    case 8:
      IEApplyLens(bmp, posX(LensLeft), posY(LensTop), size(LensWidth), size(LensHeight), LensRef, on, sender);
      CurrentOp = "Lens " + Str(LensLeft) + " " + Str(LensTop) + " " + Str(LensWidth) + " " + Str(LensHeight) + " " +
                  IEFloatToStr(LensRef);
      break;
    case 9:
      // Amplitude and wavelength are lengths in pixels and shrink with the preview; the phase is
      // not a length and is passed as it is.
      IEApplyWave(bmp, size(WaveAmplitude), size(WaveWaveLength), WavePhase, WaveReflect, on, sender);
      CurrentOp = "Wave " + Str(WaveAmplitude) + " " + Str(WaveWaveLength) + " " + Str(WavePhase) + " " +
                  (WaveReflect ? "1" : "0");
      break;
    case 10:
      // The list index is cast straight to the enumeration, so the items of ListBox2 must stay in
      // the order of TIEMorphKind.
      IEApplyMorphFilter(bmp, MorphWinSize, static_cast<TIEMorphKind>(MorphFilter), 0, 0, W, H, on, sender);
      CurrentOp = "Morph " + Str(MorphWinSize) + " " + Str(MorphFilter);
      break;
    case 11: {
      TRedarAzProc* proc = ProcOf(view);
      CurrentOp = "Rotate " + FloatToStr(RotationAngle);
      // The flips come before the rotation. Mirroring after turning would reverse the sense of the
      // angle, so the order is part of the result. The flip boxes are read directly from the
      // controls, and an angle of 0 skips the rotation.
      if (CheckBox3->Checked()) {
        proc->Flip(fdHorizontal);
        CurrentOp += " Flip Horizontal";
      }
      if (CheckBox4->Checked()) {
        proc->Flip(fdVertical);
        CurrentOp += " Flip Vertical";
      }
      if (RotationAngle != 0) proc->Rotate(RotationAngle, true, ierFast, static_cast<TColor>(-1));
      NeedToFlip = false;
      break;
    }
    case 12: ApplyFFT(view); break;
    case 13: {
      const double g = trkGamma->Position() / 10.0;
      TIEChannels ch;
      CurrentOp = "GammaCorrection " + FloatToStr(g) + " ";
      // The list items, these letters and the values of TIEChannel are matched by index, so all
      // three must keep the same order. With no item ticked, the channel set passed on is empty.
      const char* names[3] = {"R", "G", "B"};
      for (int i = 0; i < 3; ++i)
        if (cbxGamma->Checked(i)) {
          ch.Include(static_cast<TIEChannel>(i));
          CurrentOp += names[i];
        }
      ProcOf(view)->GammaCorrect(g, ch);
      break;
    }
    case 14:
      IEApplySharpen(bmp, 0, 0, W, H, Sharpen, SharpenSize, on, sender);
      CurrentOp = "Sharpen " + Str(Sharpen) + " " + Str(SharpenSize);
      break;
    default: break;
  }
}

// The counterpart of LoadPage: copies the page's fields into the parameter block in use. It reads
// the fields rather than the edits, so what is stored is what the handlers last accepted. The
// gamma and FFT pages are read from their controls.
void TfPreviews::StorePage(int Tag) {
  TIPDialogParams& p = Params();
  switch (Tag) {
    case 1:
      p.CONTRAST_Contrast = Contrast;
      p.CONTRAST_Brightness = Brightness;
      break;
    case 5:
      p.HSV_H = bHue;
      p.HSV_S = bSat;
      p.HSV_V = bVal;
      break;
    case 2:
      p.HSL_H = Hue;
      p.HSL_S = Sat;
      p.HSL_L = Lum;
      break;
    case 3:
      p.RGB_R = Red;
      p.RGB_G = Green;
      p.RGB_B = Blue;
      break;
    case 4: p.USERFILTER_Values = Filter; break;
    case 6:
      p.EQUALIZATION_ThresholdDown = DownLimit;
      p.EQUALIZATION_ThresholdUp = UpLimit;
      p.EQUALIZATION_EqDown = EDownLimit;
      p.EQUALIZATION_EqUp = EUpLimit;
      p.EQUALIZATION_EqualizeButton = AutoEqualize;
      break;
    case 7:
      p.BUMPMAP_Left = BumpLeft;
      p.BUMPMAP_Top = BumpTop;
      p.BUMPMAP_Width = BumpWidth;
      p.BUMPMAP_Height = BumpHeight;
      p.BUMPMAP_Col = BumpCol;
      p.BUMPMAP_Src = BumpSrc;
      break;
    case 8:
      p.LENS_Left = LensLeft;
      p.LENS_Top = LensTop;
      p.LENS_Width = LensWidth;
      p.LENS_Height = LensHeight;
      p.LENS_Ref = LensRef;
      break;
    case 9:
      p.WAVE_Amplitude = WaveAmplitude;
      p.WAVE_WaveLength = WaveWaveLength;
      p.WAVE_Phase = WavePhase;
      p.WAVE_Reflect = WaveReflect;
      break;
    case 10:
      p.MORPH_Filter = MorphFilter;
      p.MORPH_WinSize = MorphWinSize;
      break;
    case 11: p.ROTATE_Angle = RotationAngle; break;
    case 12: StoreFFT(); break;
    case 13: p.GAMMACORRECTION_Value = trkGamma->Position() / 10.0; break;
    case 14:
      p.SHARPEN_Sharpen = Sharpen;
      p.SHARPEN_Size = SharpenSize;
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Contrast, HSV, HSL, RGB, sharpen: pages of track bars with an edit each

std::vector<TfPreviews::TSliderRow> TfPreviews::SliderRows(int Tag) {
  // One table ties each track bar to its edit and its field, and the three slider functions below
  // work from it alone. The row order matters to none of them, but each row must pair controls of
  // the same value. An unknown tag gives no rows, which SlidersChanged and SliderEditsChanged
  // treat as nothing changed.
  switch (Tag) {
    case 1: return {{TrackBar1, Edit1, &Contrast}, {TrackBar12, Edit21, &Brightness}};
    case 5: return {{TrackBar9, Edit19, &bHue}, {TrackBar10, Edit18, &bSat}, {TrackBar11, Edit17, &bVal}};
    case 2: return {{TrackBar2, Edit4, &Hue}, {TrackBar3, Edit2, &Sat}, {TrackBar5, Edit3, &Lum}};
    case 3: return {{TrackBar6, Edit7, &Red}, {TrackBar7, Edit6, &Green}, {TrackBar8, Edit5, &Blue}};
    default: return {};
  }
}

void TfPreviews::ShowSliders(int Tag) {
  for (const TSliderRow& r : SliderRows(Tag)) {
    r.track->SetPosition(*r.field);
    r.edit->SetText(Str(*r.field));
  }
}

void TfPreviews::SlidersChanged(int Tag) {
  if (!dochange) return;
  const std::vector<TSliderRow> rows = SliderRows(Tag);
  // Stops when the bars already agree with the fields. This ends the round trip between bars and
  // edits, whose handlers can call each other, and avoids a needless preview.
  if (std::all_of(rows.begin(), rows.end(), [](const TSliderRow& r) { return r.track->Position() == *r.field; }))
    return;
  for (const TSliderRow& r : rows) *r.field = r.track->Position();
  for (const TSliderRow& r : rows) r.edit->SetText(Str(*r.field));
  RefreshIfLocked();
}

// Hands typed numbers to the track bars and lets SlidersChanged do the rest. The fields therefore
// take the bars' positions, not the typed numbers, so any limit a bar puts on its position also
// holds for typed input.
void TfPreviews::SliderEditsChanged(int Tag) {
  if (!dochange) return;
  const std::vector<TSliderRow> rows = SliderRows(Tag);
  // All the edits are parsed before a bar is moved, because a bar's handler rewrites every edit of
  // the page and would replace numbers not yet read.
  std::vector<int32_t> typed;
  for (const TSliderRow& r : rows) typed.push_back(Num(r.edit));
  bool same = true;
  for (size_t i = 0; i < rows.size(); ++i) same = same && typed[i] == *rows[i].field;
  if (same) return;
  for (size_t i = 0; i < rows.size(); ++i) rows[i].track->SetPosition(typed[i]);
  SlidersChanged(Tag);
}

void TfPreviews::TrackBar1Change() { SlidersChanged(1); }
void TfPreviews::Edit1Change() { SliderEditsChanged(1); }
void TfPreviews::TrackBar9Change() { SlidersChanged(5); }
void TfPreviews::Edit19Change() { SliderEditsChanged(5); }
void TfPreviews::TrackBar2Change() { SlidersChanged(2); }
void TfPreviews::Edit4Change() { SliderEditsChanged(2); }
void TfPreviews::TrackBar6Change() { SlidersChanged(3); }
void TfPreviews::Edit7Change() { SliderEditsChanged(3); }

// Turns a colour picked in a box into the three offsets. The handlers are off while the bars move,
// so the change is taken up by one call to TrackBar9Change instead of being previewed with one or
// two offsets still old. A new hue of 200 over a base hue of 180 gives 20.
void TfPreviews::HSVBox3Change() {
  if (!dochange) return;
  // The offsets from the base colour to the new colour.
  dochange = false;
  TrackBar9->SetPosition(HSVBox1->Hue() - HSVBox3->Hue());
  TrackBar10->SetPosition(HSVBox1->Sat() - HSVBox3->Sat());
  TrackBar11->SetPosition(HSVBox1->Val() - HSVBox3->Val());
  dochange = true;
  TrackBar9Change();
}

// ---------------------------------------------------------------------------
// User filter

void TfPreviews::ShowFilter() {
  // While domod is false, Edit8Change ignores the edits being filled. Otherwise it would read the
  // divisor back from Edit20 before the new one is shown and overwrite Filter.Divisor with the old
  // text.
  domod = false;
  // The nine edits run row by row: index 5 is Values[1][2].
  for (int t = 0; t < 9; ++t) FilterEdits[static_cast<size_t>(t)]->SetText(Str(Filter.Values[t / 3][t % 3]));
  Edit20->SetText(Str(Filter.Divisor));
  domod = true;
}

// Shared by the ten filter edits and told apart by Tag: 0 to 8 are the cells, row by row, so tag 7
// is Values[2][1], and 9 is the divisor. Only the cell being edited is parsed; the others keep
// their values in Filter.
void TfPreviews::Edit8Change(TEdit* Sender) {
  if (!dochange || !domod || Sender == nullptr) return;
  Filter.Divisor = Num(Edit20, 1);
  const auto t = Sender->Tag();
  const int32_t v = Num(Sender, 0);
  if (t >= 0 && t < 9)
    Filter.Values[t / 3][t % 3] = v;
  else if (t == 9)
    Filter.Divisor = v;
  RefreshIfLocked();
}

void TfPreviews::ListBox1Click() {
  if (!dochange) return;
  const int32_t i = ListBox1->ItemIndex();
  if (i < 0 || i >= IEFilterPresetCount()) return;
  Filter = IEGetFilterPreset(i);
  ShowFilter();
  RefreshIfLocked();
}

void TfPreviews::Button4Click() {
  if (!dochange || !OpenDialog1->Execute()) return;
  const std::string name = OpenDialog1->FileName();
  // A filter file is small: read a bounded prefix and check its header; a
  // file that is not one leaves the filter as it was.
  std::vector<uint8_t> bytes;
  try {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    const int64_t n = std::min(f.Size(), kMaxFilterFile);
    bytes.resize(static_cast<size_t>(std::max<int64_t>(n, 0)));
    int64_t got = 0;
    // Read may return fewer bytes than asked for, so it is repeated until the prefix is complete
    // or nothing more comes. The buffer is then cut to the bytes received, so the parser does not
    // take the zero filling for file content.
    while (got < n) {
      const int64_t r = f.Read(bytes.data() + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    bytes.resize(static_cast<size_t>(got));
  } catch (const Exception& e) {
    MessageDlg(e.Message(), mtError, TMsgDlgButtons{mbOK});
    return;
  }
  // Parsing goes into a copy, which replaces Filter only on success; a file that fails halfway
  // cannot leave a mix of old and new values.
  TGraphFilter loaded = Filter;
  if (!IEReadGraphFilter(bytes.data(), bytes.size(), loaded)) {
    MessageDlg("\"" + name + "\" is not a user filter file.", mtError, TMsgDlgButtons{mbOK});
    return;
  }
  Filter = loaded;
  ShowFilter();
  RefreshIfLocked();
}

void TfPreviews::Button5Click() {
  if (!dochange || !SaveDialog1->Execute()) return;
  try {
    IESaveGraphFilter(SaveDialog1->FileName(), Filter);
  } catch (const Exception& e) {
    MessageDlg(e.Message(), mtError, TMsgDlgButtons{mbOK});
  }
}

// ---------------------------------------------------------------------------
// Equalisation

void TfPreviews::LoadEqualization() {
  // The limits are kept per channel, but each ruler has a single pair of grips, which starts from
  // the red values. Gray is the only channel ticked at first, so the first grip move writes both
  // limits to all three channels, even where green and blue held other values.
  TIPDialogParams& p = Params();
  DownLimit = p.EQUALIZATION_ThresholdDown;
  UpLimit = p.EQUALIZATION_ThresholdUp;
  EDownLimit = p.EQUALIZATION_EqDown;
  EUpLimit = p.EQUALIZATION_EqUp;
  AutoEqualize = p.EQUALIZATION_EqualizeButton;
  for (int i = 0; i < CheckListBox1->Count(); ++i) CheckListBox1->SetChecked(i, i == 3);
  HistogramBox1->SetHistogramKind({hkGray});
  RulerBox1->SetGripsPos(0, DownLimit.r);
  RulerBox1->SetGripsPos(1, UpLimit.r);
  RulerBox2->SetGripsPos(0, EDownLimit.r);
  RulerBox2->SetGripsPos(1, EUpLimit.r);
  for (int g = 0; g < 2; ++g) {
    RulerBox1->SetGripsCol(g, clGray);
    RulerBox1->SetGripsKind(g, gkArrow2);
    RulerBox2->SetGripsCol(g, clGray);
  }
  Label16->SetCaption(Str(DownLimit.r));
  Label17->SetCaption(Str(UpLimit.r));
  Label20->SetCaption(Str(EDownLimit.r));
  Label21->SetCaption(Str(EUpLimit.r));
  SpeedButton3->SetDown(AutoEqualize);
}

// Common to the threshold and the equalisation rulers: Grip 0 is the lower limit and 1 the upper.
// Both limits are written to each ticked channel, and a channel left unticked keeps its own; gray
// stands for all three.
void TfPreviews::ThresholdGripsChanged(TRulerBox* Ruler, int32_t Grip, TLabel* LabelLow, TLabel* LabelHigh, TRGB& Low,
                                       TRGB& High) {
  // The lower grip never passes the upper one: the other grip follows.
  if (Ruler->GetGripsPos(1) < Ruler->GetGripsPos(0)) {
    // The grip being moved wins: dragging the lower one to 150 while the upper is at 120 takes the
    // upper to 150, and dragging the upper below the lower pulls the lower down.
    if (Grip == 0)
      Ruler->SetGripsPos(1, Ruler->GetGripsPos(0));
    else
      Ruler->SetGripsPos(0, Ruler->GetGripsPos(1));
  }
  const int32_t lo = TruncI(Ruler->GetGripsPos(0)), hi = TruncI(Ruler->GetGripsPos(1));
  if (Grip == 0)
    LabelLow->SetCaption(Str(lo));
  else
    LabelHigh->SetCaption(Str(hi));
  // Clamped before narrowing, since 256 converted directly to uint8_t would wrap to 0.
  const auto lo8 = static_cast<uint8_t>(std::clamp(lo, 0, 255)), hi8 = static_cast<uint8_t>(std::clamp(hi, 0, 255));
  const bool gray = CheckListBox1->Checked(3);
  if (gray || CheckListBox1->Checked(0)) {
    Low.r = lo8;
    High.r = hi8;
  }
  if (gray || CheckListBox1->Checked(1)) {
    Low.g = lo8;
    High.g = hi8;
  }
  if (gray || CheckListBox1->Checked(2)) {
    Low.b = lo8;
    High.b = hi8;
  }
  RefreshIfLocked();
}

void TfPreviews::RulerBox1RulerPosChange(int32_t Grip) {
  if (!dochange) return;
  ThresholdGripsChanged(RulerBox1, Grip, Label16, Label17, DownLimit, UpLimit);
}

void TfPreviews::RulerBox2RulerPosChange(int32_t Grip) {
  if (!dochange) return;
  ThresholdGripsChanged(RulerBox2, Grip, Label20, Label21, EDownLimit, EUpLimit);
}

void TfPreviews::CheckListBox1Click() {
  if (!dochange) return;
  THistogramKind k;
  // Matches the order of the list's items. ThresholdGripsChanged relies on the same indexes, with
  // 3 as gray, so the two must change together.
  const THistogramKindItem items[4] = {hkRed, hkGreen, hkBlue, hkGray};
  for (int i = 0; i < 4; ++i)
    if (CheckListBox1->Checked(i)) k.Include(items[i]);
  HistogramBox1->SetHistogramKind(k);
  // The threshold scale lines up with the plot.
  const int32_t left = HistogramBox1->HistogramXPos();
  RulerBox1->SetBounds(left, RulerBox1->Top(), HistogramBox1->Width() - left, RulerBox1->Height());
}

void TfPreviews::SpeedButton3Click() {
  if (!dochange) return;
  AutoEqualize = SpeedButton3->Down();
  RefreshIfLocked();
}

void TfPreviews::ApplyEqualization(TIEBitmap* bmp, TProgressRec& prog) {
  const int32_t W = bmp->Width(), H = bmp->Height();
  // Each step works on the result of the one before: threshold, then equalisation between the
  // limits, then the automatic equalisation if its button is down. The histograms are thus those
  // of the thresholded picture, and reordering would change the outcome.
  IEApplyThreshold(bmp, 0, 0, W, H, DownLimit, UpLimit, TRGB{0, 0, 0}, TRGB{255, 255, 255}, prog.fOnProgress,
                   prog.Sender);
  IEApplyHistEqualize(bmp, 0, 0, W, H, EDownLimit, EUpLimit, prog.fOnProgress, prog.Sender);
  CurrentOp = "Threshold " + IERGBToStrA(DownLimit) + " " + IERGBToStrA(UpLimit) + " HistEqualize " +
              IERGBToStrA(EDownLimit) + " " + IERGBToStrA(EUpLimit);
  if (AutoEqualize) {
    IEApplyHistAutoEqualize(bmp, 0, 0, W, H, prog.fOnProgress, prog.Sender);
    CurrentOp += " (Equalize)";
  }
}

// ---------------------------------------------------------------------------
// Bump map, lens, wave, morphology

void TfPreviews::Edit22Change() {
  if (!dochange) return;
  // All five edits are read at each call, so any of them can use this handler. There are no track
  // bars here, and the numbers are taken as typed, in pixels of the source rather than of the
  // preview.
  const int32_t l = Num(Edit22), t = Num(Edit23), w = Num(Edit24), h = Num(Edit25), s = Num(Edit26);
  if (l == BumpLeft && t == BumpTop && w == BumpWidth && h == BumpHeight && s == BumpSrc) return;
  BumpLeft = l;
  BumpTop = t;
  BumpWidth = w;
  BumpHeight = h;
  BumpSrc = s;
  RefreshIfLocked();
}

void TfPreviews::HSVBox2Change() {
  if (!dochange) return;
  BumpCol = TRGB{HSVBox2->Blue(), HSVBox2->Green(), HSVBox2->Red()};
  RefreshIfLocked();
}

// A click on the preview means something only on the HSV, bump map and lens pages. The HSV page
// picks a colour with the left button; the other two move the centre of the effect to the clicked
// point with whichever button was released.
void TfPreviews::RedarAz2MouseUp(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (!dochange) return;
  switch (ActiveTag()) {
    case 5: {
      if (Button != mbLeft) return;
      // The colour shown under the pointer becomes the base colour (the
      // offsets change only when a colour box is then used).
      TBitmap* shown = RedarAz2->BackBuffer();
      // The back buffer may be missing, and the pointer can be let go outside it after a drag;
      // neither gives a pixel to read.
      if (shown == nullptr || X < 0 || Y < 0 || X >= shown->Width() || Y >= shown->Height()) return;
      int32_t h = 0, s = 0, v = 0;
      IERGBToHSV(IEColorToRGB(shown->Canvas()->Pixels(X, Y)), h, s, v);
      HSVBox3->SetHue(h);
      HSVBox3->SetSat(s);
      HSVBox3->SetVal(v);
      break;
    }
    case 7: {
      const TPoint p = PreviewToImage(X, Y);
      BumpLeft = p.X;
      BumpTop = p.Y;
      // Both fields are already set, so the edits are written quietly. Otherwise the handler of
      // the first would read the second's old text, and put the old top back into BumpTop.
      SetEditQuietly(Edit22, Str(BumpLeft));
      SetEditQuietly(Edit23, Str(BumpTop));
      RefreshIfLocked();
      break;
    }
    case 8: {
      const TPoint p = PreviewToImage(X, Y);
      LensLeft = p.X;
      LensTop = p.Y;
      SetEditQuietly(Edit27, Str(LensLeft));
      SetEditQuietly(Edit28, Str(LensTop));
      RefreshIfLocked();
      break;
    }
    default: break;
  }
}

void TfPreviews::Edit27Change() {
  if (!dochange) return;
  const int32_t l = Num(Edit27), t = Num(Edit28), w = Num(Edit29), h = Num(Edit30);
  const double r = Num(Edit31) / 10.0 + 1;
  if (l == LensLeft && t == LensTop && w == LensWidth && h == LensHeight && r == LensRef) return;
  LensLeft = l;
  LensTop = t;
  LensWidth = w;
  LensHeight = h;
  LensRef = r;
  RefreshIfLocked();
}

void TfPreviews::Edit32Change() {
  if (!dochange) return;
  const int32_t a = Num(Edit32), l = Num(Edit33), p = Num(Edit34);
  const bool r = CheckBox2->Checked();
  if (a == WaveAmplitude && l == WaveWaveLength && p == WavePhase && r == WaveReflect) return;
  WaveAmplitude = a;
  WaveWaveLength = l;
  WavePhase = p;
  WaveReflect = r;
  RefreshIfLocked();
}

void TfPreviews::Edit35Change() {
  if (!dochange) return;
  // A window size that is not a number counts as 1 here, not 0. The filter list and the size edit
  // are read together, so one handler serves both.
  const int32_t f = ListBox2->ItemIndex(), w = Num(Edit35, 1);
  if (f == MorphFilter && w == MorphWinSize) return;
  MorphFilter = f;
  MorphWinSize = w;
  RefreshIfLocked();
}

// ---------------------------------------------------------------------------
// Rotate

void TfPreviews::TrackBarRotateChange() {
  if (!dochange) return;
  // Both values are hundredths divided by 100 once the bar has set the angle, so an exact
  // comparison is enough to detect a repeated call.
  const double a = TrackBarRotate->Position() / 100.0;
  if (a == RotationAngle) return;
  RotationAngle = a;
  EditRotate->SetText(FloatToStr(a));
  RefreshIfLocked();
}

void TfPreviews::EditRotateChange() {
  if (!dochange) return;
  const double v = IEStrToFloatDef(EditRotate->Text(), 0);
  if (v == RotationAngle) return;
  // The track bar holds the angle in hundredths within +-180 degrees.
  TrackBarRotate->SetPosition(TruncI(v * 100));
  TrackBarRotateChange();
}

void TfPreviews::SpeedButtonFlipHorClick() {
  if (!dochange || !chkLockPreview->Checked()) return;
  // The previous preview result is taken back first, so the flips and the rotation are applied
  // afresh rather than on top of it. Without this, a second click would flip an already flipped
  // picture.
  ProcOf(RedarAz2)->Undo();
  NeedToFlip = true;
  ApplyToView(RedarAz2);
  RedarAz2->Update();
}

// ---------------------------------------------------------------------------
// FFT: the frequencies under the region selected on the spectrum are
// cleared.

void TfPreviews::LoadFFT() {
  TIPDialogParams& p = Params();
  CheckBox1->SetChecked(p.FFT_GrayScale);
  TIEBitmap* src = RedarAz1->IEBitmap();
  int32_t w = 0, h = 0, side = 0;
  // The spectrum view is sized before the selection is restored, because the selection is in
  // spectrum coordinates and needs a picture of the right size under it. The transform may need
  // other dimensions than the source has; the square's side follows from those.
  TIEFtImage::CalcSuitableSourceSize(src->Width(), src->Height(), w, h);
  TIEFtImage::CalcFFTImageSize(w, h, side);
  TIEBitmap* spectrum = RedarAzView1->IEBitmap();
  spectrum->Resize(side, side, 0, 255, iehLeft, ievTop);
  RedarAzView1->Update();
  TMemoryStream* saved = p.FFT_Selection();
  // A saved selection is preferred, as it keeps the exact shape; the rectangle is the fallback,
  // and a left edge below 0 means there is none. The stream has to be rewound, since reading
  // starts at its current position.
  if (saved->Size() > 0) {
    saved->SetPosition(0);
    RedarAzView1->LoadSelectionFromStream(saved, iersMoveToAdapt);
  } else if (p.FFT_Left() >= 0) {
    RedarAzView1->Select(p.FFT_Left(), p.FFT_Top(), p.FFT_Right(), p.FFT_Bottom());
  }
}

void TfPreviews::ApplyFFT(TRedarAzView* view) {
  const bool gray = CheckBox1->Checked();
  TIEMask* mask = RedarAzView1->Selected() ? RedarAzView1->SelectionMask() : nullptr;
  // Frequencies are cleared only if something is really selected. Without a zone the picture still
  // goes through the transform and back, in gray or RGB.
  const bool zone = mask != nullptr && !mask->IsEmpty();
  if (view == RedarAz2) {
    if (!FTImage || FTImage->ComplexWidth() < 1) return;
    FFTProgressPos = 0;
    // ClearZone changes the transform in place. The copy is put back at the end, so the next
    // selection starts from the full spectrum and the preview need not be transformed again for
    // each one.
    TIEFtImage kept;
    kept.Assign(FTImage.get());
    RedarAzView1->SaveSelection();
    if (zone) FTImage->ClearZone(mask, 0, 0);
    // Shown after the clearing, so the spectrum displays the removed zone. The selection is saved
    // before the display is redrawn and fitted, and restored afterwards, to stay in place for the
    // user.
    RedarAzProc2->FTDisplayFrom(FTImage.get());
    RedarAzView1->Fit();
    RedarAzView1->RestoreSelection();
    ProcOf(RedarAz2)->FTConvertFrom(FTImage.get());
    pbrFFT->SetPosition(0);
    pbrFFT->SetVisible(false);
    FTImage->Assign(&kept);
  } else {
    FFTProgressPos = 0;
    TIEFtImage ft;
    ft.OnProgress = RedarAzProc2->OnProgress;
    // FTImage belongs to the preview, so another view's bitmap gets a transform of its own. That
    // has its own size, and the mask drawn on the preview's spectrum is resampled to it in order
    // to cover the same share of the frequencies.
    ft.BuildFT(view->IEBitmap(), gray ? ieitGrayscale : ieitRGB);
    if (zone) {
      std::unique_ptr<TIEMask> big = mask->CreateResampledMask(ft.ComplexWidth(), ft.ComplexHeight());
      ft.ClearZone(big.get(), 0, 0);
    }
    ProcOf(view)->FTConvertFrom(&ft);
    pbrFFT->SetPosition(0);
    pbrFFT->SetVisible(false);
  }
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (zone) {
    x1 = mask->X1();
    y1 = mask->Y1();
    x2 = mask->X2();
    y2 = mask->Y2();
  }
  CurrentOp = std::string("FFT ") + (gray ? " GRAYSCALE " : " RGB ") + " (" + Str(x1) + "," + Str(y1) + "," +
              Str(x2) + "," + Str(y2) + ")";
}

void TfPreviews::StoreFFT() {
  TIPDialogParams& p = Params();
  // Emptied first, so a selection stored earlier does not survive when nothing is selected now;
  // LoadFFT would prefer it to the rectangle.
  p.FFT_Selection()->Clear();
  if (RedarAzView1->Selected()) {
    p.SetFFT_Left(RedarAzView1->SelX1());
    p.SetFFT_Top(RedarAzView1->SelY1());
    p.SetFFT_Right(RedarAzView1->SelX2());
    p.SetFFT_Bottom(RedarAzView1->SelY2());
    // The selection must be written before DeSelect removes it.
    RedarAzView1->SaveSelectionToStream(p.FFT_Selection());
    RedarAzView1->DeSelect();
  } else {
    // LoadFFT takes a negative left edge as no selection.
    p.SetFFT_Left(-1);
    p.SetFFT_Top(-1);
    p.SetFFT_Right(-1);
    p.SetFFT_Bottom(-1);
  }
  p.FFT_GrayScale = CheckBox1->Checked();
}

void TfPreviews::ClearClick() {
  if (!dochange) return;
  ProcOf(RedarAz2)->Undo();
  ApplyToView(RedarAz2);
  RedarAz2->Update();
}

void TfPreviews::Button7Click() {
  if (!dochange) return;
  RedarAzView1->DeSelect();
  RefreshPreview();
}

void TfPreviews::CheckBox1Click() {
  if (!dochange) return;
  RefreshPreview();
}

// ---------------------------------------------------------------------------
// Gamma correction, sharpen

void TfPreviews::trkGammaChange() {
  // Tests fBuilt and not dochange, because LoadPage calls this handler itself to fill the edit and
  // draw the curve. It only has to stay out until the controls exist.
  if (!fBuilt) return;
  const double g = trkGamma->Position() / 10.0;
  edtGamma->SetText(FloatToStr(g));
  DrawGammaCurve(g);
  RefreshIfLocked();
}

void TfPreviews::cbxGammaClick() {
  if (!dochange) return;
  DrawGammaCurve(trkGamma->Position() / 10.0);
  RefreshIfLocked();
}

// Draws output against input for the given gamma, on a bitmap of the view's client size, or at
// least 1 x 1 when the view has no area. A gamma of 0 leaves just the background, as the exponent
// 1 / g would not exist.
void TfPreviews::DrawGammaCurve(double g) {
  TIEBitmap* b = RedarAzView2->IEBitmap();
  const int32_t W = std::max(RedarAzView2->ClientWidth(), 1), H = std::max(RedarAzView2->ClientHeight(), 1);
  b->Allocate(W, H, ie24RGB);
  b->Fill(0xD0D0D0);
  if (g > 0) {
    TIECanvas c(b->Canvas(), true, true);
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetStyle(psSolid);
    c.Pen()->SetWidth(1);
    std::vector<TPoint> pts;
    pts.reserve(256);
    for (int i = 0; i <= 255; ++i) {
      // With gamma 2, input 64 gives the square root of 64 / 255, times 255, which is 127.7 and
      // rounds to 128.
      const int32_t v = std::clamp(static_cast<int32_t>(std::nearbyint(std::pow(i / 255.0, 1 / g) * 255)), 0, 255);
      // The vertical axis is turned over, as bitmap rows count downward. In a 200 x 100 view,
      // input 0 lands at row 100 and input 255 at column 200, both one past the edge; the clamps
      // bring them to 99 and 199.
      pts.push_back(TPoint{std::clamp(TruncI(i / 255.0 * W), 0, W - 1), std::clamp(TruncI((255 - v) / 255.0 * H), 0, H - 1)});
    }
    c.Polyline(pts);
  }
  RedarAzView2->Update();
}

void TfPreviews::TrackBar4Change() {
  if (!dochange) return;
  // The size edit has no track bar and is read along with the sharpen bar, with 2 standing in for
  // text that is not a number. A change to either value is thus picked up here.
  const int32_t size = Num(Edit37, 2);
  if (TrackBar4->Position() == Sharpen && size == SharpenSize) return;
  Sharpen = TrackBar4->Position();
  Edit36->SetText(Str(Sharpen));
  SharpenSize = size;
  RefreshIfLocked();
}

void TfPreviews::Edit36Change() {
  if (!dochange) return;
  const int32_t v = Num(Edit36, 1);
  if (v == Sharpen) return;
  // As on the slider pages, the typed amount reaches Sharpen through the bar's position, and
  // TrackBar4Change then rewrites the edit. Text that is not a number counts as 1.
  TrackBar4->SetPosition(v);
  TrackBar4Change();
}

}  // namespace ie
