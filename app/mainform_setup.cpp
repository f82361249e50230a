// The main window's one-time set-up, its activation, the enabling of the
// commands that need a photo, and the painting of the side panel's tabs.
#include <algorithm>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbspeedbutton.h"
#include "app/cursors.h"
#include "app/dataroot.h"
#include "app/hourglass.h"
#include "app/listing.h"
#include "app/mainform.h"
#include "imaging/processing/proc.h"
#include "imaging/views/ielayer.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/filequeries.h"
#include "platform/core/files.h"
#include "platform/graphics/blit.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"

namespace hair {

namespace {

// The main window's design values: what a missing or unusable setting gives.
THairSettings MainWindowDefaults() {
  THairSettings d;
  d.ThumbsSize = 100;
  d.AutoTime = 1;
  d.PercColorMix = 40;
  d.IntensityMakeUp = 5;
  d.StylesButton = "Styles7";
  d.TypeButton = "Short and Light";
  return d;
}

}  // namespace

void TF_HAIR::FormCreate(TObject*) {
  std::string warning;
  {
    ScopedHourGlass hourglass;
    // 1.
    BT_SCROLL->SetDown(true);
    Image1->SetSelectionAspectRatio(-1);
    ie::TRedarAzMView* grids[] = {IEMV_Fotos, IEMV_Styles, IEMV_Gallery, IEMV_Preview, IEMV_Camera};
    // 2. Every grid prints as a sheet of captioned thumbnails, its print
    // preview filling the screen as the picture's does.
    for (auto* g : grids) {
      g->SetGradientEndColor(kPanelGreen);
      g->MIO()->PrintPreviewParams().PrintThumbnails = true;
      g->MIO()->PrintPreviewParams().ThumbnailShowText = true;
      g->MIO()->SetPrintDialogMaximized(true);
    }
    // 3.
    auto* proc = dynamic_cast<ie::TRedarAzProc*>(Image1->Proc());
    if (proc != nullptr) {
      proc->ClearAllUndo();
      proc->ClearAllRedo();
      proc->SetUndoLimit(kStepLimit);
    }
    // 4. (The side panel's paint handler is installed with the panel.)
    TabSheet3->SetColor(kPanelGreen);
    jvPageControl1->SetActivePage(TabSheet1);
    // 5. The data root; a missing data folder is created.
    S.DIRE = ProgramDataRoot().empty() ? IncludeTrailingPathDelimiter(QueryCurrentFolder()) : ProgramDataRoot();
    SeedDataRoot(S.DIRE);
    // What a save of the settings cut short by the end of its process left
    // beside them goes (one another copy still writes stays).
    try {
      SweepAbandonedTemporaries(S.DIRE);
    } catch (const std::exception&) {
    }
    OpenDialogFileName = DataPath(S.DIRE, "Photos/Mold.JPG");
    // 6. The settings file, read whole (a missing or unusable value keeps the
    // design value and is named in one message at the end).
    const std::string iniName = DataPath(S.DIRE, kSettingsFileName);
    Settings = ReadHairSettings(iniName, MainWindowDefaults());
    SetCaption("  Plexaro " + Settings.Version);
    S.CAP = Caption();
    // 7.
    LoadProgramCursors();
    // 8.
    for (auto* g : grids) {
      g->SetEnableImageCaching(true);
      g->HighlightColor = kFrameGrey;
      g->HighlightTextColor = clWhite;
    }
    for (auto* g : {IEMV_Fotos, IEMV_Styles, IEMV_Gallery, IEMV_Preview}) g->DefaultInfoTextFont()->SetColor(kFrameGrey);
    IEMV_Preview->Clear();
    IEMV_Camera->Clear();
    // 9.
    S.SPRAY = S.LACO = S.GALLERY = S.GOTAS = false;
    S.UM_ACTIVATE = true;
    S.QUAL2 = 1;
    // A style laid before any photo was opened or pasted shows at its own size.
    S.PERCW = S.PERCH = 1.0;
    // 10.
    ColorMixDial->SetValue(Settings.PercColorMix);
    SprayDial->SetValue(Settings.IntensityMakeUp);
    S.StylesButton = Settings.StylesButton;
    const std::string type = Settings.TypeButton;
    S.ThumbsSize = Settings.ThumbsSize;
    // 11. Buttons are matched by their hint, which is the stored value.
    for (int32_t i = 0; i < ComponentCount(); ++i) {
      auto* b = dynamic_cast<TLbSpeedButton*>(Components(i));
      if (b == nullptr) continue;
      if (b->Hint() == S.StylesButton) {
        b->SetDown(true);
        S.HAIR = S.StylesButton;
      }
      if (b->Hint() == type) b->SetDown(true);
    }
    CB_TIPO->SetItemIndex(std::max(0, CB_TIPO->Items()->IndexOf(type)));
    // 12.
    // As the collection and type buttons write it.
    lbStyles->SetCaption(S.HAIR + ": " + CurrentType());
    // 13. The person list: the folders of "Gallery".
    RefreshPersonList();
    // 14.
    IEV_ColorMix->SetLegacyBitmap(false);
    OvalButton1->SetSelectionColor(clWhite);
    warning = SettingsMessage(iniName, Settings);
    // The window opens within the screen's free area, its frame too.
    FitIntoWorkArea();
  }
  if (!warning.empty()) MessageDlg(warning, mtWarning, {mbOK});
}

void TF_HAIR::FitIntoWorkArea() {
  const TRect area = Screen->WorkAreaRect();
  if (area.Width() <= 0 || area.Height() <= 0 || WindowState() != wsNormal) return;
  // The window manager's frame and title bar come on top of the window's
  // size: room is kept for them.
  const TSize room = FramedRoomIn(area);
  const int32_t w = std::max(320, std::min(Width(), room.cx));
  const int32_t h = std::max(240, std::min(Height(), room.cy));
  SetBounds(area.Left, area.Top, w, h);
}

void TF_HAIR::FormActivate(TObject*) {
  // The top-left corner of the screen's free area (below a panel at the
  // top, if any).
  const TRect area = Screen->WorkAreaRect();
  SetLeft(area.Width() > 0 ? area.Left : 0);
  SetTop(area.Height() > 0 ? area.Top : 0);
  // A picture on screen enables the outputs; the style's commands need
  // the style layer too (a gallery record leaves one merged layer).
  UpdateCommands();
  if (S.UM_ACTIVATE) {
    ScopedHourGlass hourglass;
    S.UM_ACTIVATE = false;
    RefrescaCabelos();
    RefrescaFotos();
    jvPageControl1->SetActivePage(TabSheet1);
    jvPageControl1->Invalidate();
  }
}

void TF_HAIR::HABILITAMENU(bool Value) { EnableCommands(Value, Value); }

void TF_HAIR::EnableCommands(bool Picture, bool Style) {
  // What works on any picture on screen: the outputs, the record, undo and
  // the rectangle crop.
  for (TMenuItem* m : {Salvarcomo1, Imprimir1, Desfazer1, Refazer1, Copiar1, CropPhoto1, AddtoGallery1})
    m->SetEnabled(Picture);
  for (TLbSpeedButton* b : {BT_SALVAR, BT_IMPRIMIR, BT_COPY, BT_GALLERY, BT_SQUARE, BT_CROP}) b->SetEnabled(Picture);
  // What works on the style layer over the photo.
  for (TMenuItem* m : {Inserir1, ApagarCabelo1, Flip1, AutomaticHairstylesSequence1, ColorPreview1, PreviewHaistyles1,
                       Retoque1})
    m->SetEnabled(Style);
  for (TLbSpeedButton* b :
       {BT_CLONE, BT_CONTAGOTAS, BT_BLUR, BT_SMUDGE, BT_LACO, BT_DRAW, BT_SPRAY, BT_AUTO, BT_PREVIEW, BT_CORES})
    b->SetEnabled(Style);
  // Flip and the dials follow the layer they would act on.
  fStyleCommands = Style;
  FollowCurrentLayer();
}

void TF_HAIR::UpdateCommands() {
  // A photo with a style is two layers; one layer is a picture when it has
  // pixels (a record's merged picture), none before the first photo.
  const bool style = Image1->LayersCount() >= 2;
  ie::TIELayer* first = Image1->Layer(0);
  const bool picture =
      style || (first != nullptr && first->Bitmap()->Width() > 0 && first->Bitmap()->Height() > 0);
  EnableCommands(picture, style);
}

std::string TF_HAIR::CurrentType() const {
  const int32_t i = CB_TIPO->ItemIndex();
  return i >= 0 && i < CB_TIPO->Items()->Count() ? CB_TIPO->Items()->Strings(i) : std::string();
}

TModalResult TF_HAIR::ShowLabel(const TLabel* Label, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  return MessageDlg(Label->Caption(), Type, Buttons);
}

// ---------------------------------------------------------------------------
// The side panel's face: a green ground, a 3-D frame around the pages, the
// inactive tabs in money green from the last to the first, the active tab in
// green with white text on top.

void TF_HAIR::PaintPageControl(TCanvas* Canvas) {
  TSidePanel* pc = jvPageControl1;
  Canvas->Font()->Assign(pc->Font());
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(kPanelGreen);
  Canvas->FillRect(pc->ClientRect());
  TRect frame = pc->DisplayRect();
  Inflate(frame, 4, 4);
  const int32_t frameTop = frame.Top;
  Frame3D(Canvas, frame, clWhite, kFrameGrey, 1);
  Canvas->Font()->SetColor(clBlack);
  Canvas->Font()->SetStyle({});
  const int32_t active = pc->ActivePage() != nullptr ? pc->ActivePage()->TabIndex() : -1;
  for (int32_t i = pc->PageCount() - 1; i >= 0; --i) {
    TTabSheet* page = pc->Pages(i);
    const int32_t tab = page->TabIndex();
    if (tab < 0 || tab == active) continue;
    Canvas->Brush()->SetColor(kMoneyGreen);
    TRect r = pc->TabRect(tab);
    r.Left -= 2;
    DrawPageTab(Canvas, r, page->Caption());
    Canvas->Pen()->SetColor(clWhite);
    Canvas->MoveTo(r.Left, frameTop - 1);
    Canvas->LineTo(r.Right + 1, frameTop - 1);
  }
  if (active >= 0) {
    Canvas->Brush()->SetColor(kPanelGreen);
    Canvas->Font()->SetColor(clWhite);
    TRect r = pc->TabRect(active);
    r.Top -= 2;
    r.Left -= 2;
    r.Bottom += 1;
    DrawPageTab(Canvas, r, pc->ActivePage()->Caption());
    // The keyboard's focus on the tabs (the arrows choose another).
    if (pc->Focused()) {
      Inflate(r, -3, -3);
      Canvas->DrawFocusRect(r);
    }
  }
}

void TF_HAIR::DrawPageTab(TCanvas* Canvas, TRect Rect, const std::string& Caption) {
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetColor(clWhite);
  Canvas->IntersectClipRect(Rect);
  Canvas->RoundRect(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom + 50, 5, 5);
  Canvas->SelectClipRgn(nullptr);
  Canvas->Pen()->SetColor(kFrameGrey);
  Offset(Rect, 1, 1);
  Canvas->IntersectClipRect(plat::Rect(Rect.Right - 2, Rect.Top, Rect.Right, Rect.Bottom));
  Canvas->RoundRect(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom + 50, 5, 5);
  Canvas->SelectClipRgn(nullptr);
  Inflate(Rect, -2, -2);
  Canvas->TextOut(Rect.Left + 2, Rect.Top + 1, Caption);
}

}  // namespace hair
