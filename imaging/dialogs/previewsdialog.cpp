/*
 * Builds and runs the save-parameters form with a source view, a result view and tab sheets for
 * the formats. The creators at the end fill a request, RunPreviews prepares the form and shows it
 * modally, and its first activation reads the caller's record into the working copy W. From there
 * ApplyParameters carries W into the controls, ControlChanged carries the controls into W, and
 * UpdatePreview encodes the source with W. The form writes to the caller's record only in
 * Button1Click, for OK and Apply. The flag dochange tells the user's changes from the program's
 * own, and no preview is made before fInitialized is set.
 */
#include "imaging/dialogs/previewsdialog.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/viewglobals.h"
#include "imaging/model/libinit.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/palettedialog.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/finally.h"
#include "platform/core/streams.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/comctrls.h"
#include "platform/services/progressbar.h"
#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"

namespace ie {

namespace {

// Counts what is written and keeps nothing: the size of an encoding.
class TCountingStream : public TStream {
 public:
  // Nothing is kept, so nothing can be read back: an encoder that reads its own output cannot use
  // this stream.
  int64_t Read(void*, int64_t) override { return 0; }
  // The size is the furthest position written, not the sum of the counts. After 100 bytes, a seek
  // back to 4 and 4 more bytes, the position is 8 and the size still 100, so an encoder that goes
  // back to fill in a header is measured correctly.
  int64_t Write(const void*, int64_t Count) override {
    if (Count <= 0) return 0;
    fPos += Count;
    fSize = std::max(fSize, fPos);
    return Count;
  }
  // A target before the start is held at 0. Seeking past the end does not change the size until
  // something is written there.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : fSize;
    fPos = std::max<int64_t>(0, base + Offset);
    return fPos;
  }
  int64_t Size() override { return fSize; }

 private:
  int64_t fPos = 0, fSize = 0;
};

bool CanWrite(int32_t FileType) {
  // The registry may not know the type, or may know it without a write function; both count as not
  // writable.
  const TIEFileFormatInfo* f = IEFileFormatByType(FileType);
  return f != nullptr && static_cast<bool>(f->WriteFunction);
}

// The number typed into an edit; Default when it is not a number, then
// kept within Lo..Hi.
int32_t EditNumber(TEdit* E, int32_t Default, int32_t Lo, int32_t Hi) {
  // Blanks around the number do not matter. A quality of 250 gives 100, and the clamp applies to
  // Default as well.
  return std::clamp(StrToIntDef(Trim(E->Text()), Default), Lo, Hi);
}

TColor ToColor(TRGB c) { return static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16)); }
TRGB ToRGB(TColor c) {
  const uint32_t v = static_cast<uint32_t>(c);
  return TRGB{static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
              static_cast<uint8_t>(v & 0xFF)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TfIOPreviews::TfIOPreviews(TComponent* AOwner) : TForm(AOwner) {
  // The form owns each control created here, so the plain pointers stay valid as long as the form
  // lives. Many of the captions are replaced by SetLanguage at the end.
  SetCaption("Parameters preview");
  SetBorderStyle(bsDialog);
  SetClientWidth(527);
  SetClientHeight(423);
  SetPosition(poScreenCenter);
  // The background picture, first so that everything lies over it.
  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetAlign(alClient);
  auto label = [this](TWinControl* parent, int x, int y, const std::string& text) {
    auto* l = new TLabel(this);
    l->SetParent(parent);
    l->SetBounds(x, y, 180, 13);
    l->SetCaption(text);
    return l;
  };
  auto button = [this](const std::string& name, int y, const std::string& text) {
    auto* b = new TButton(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetBounds(428, y, 87, 23);
    b->SetCaption(text);
    return b;
  };
  Label1 = label(this, 10, 7, "Source:");
  Label2 = label(this, 227, 7, "Result:");
  for (int i = 0; i < 2; ++i) {
    auto* v = new TRedarAzView(this);
    v->SetName(i == 0 ? "RedarAz1" : "RedarAz2");
    v->SetParent(this);
    v->SetBounds(i == 0 ? 10 : 227, 23, 191, 135);
    v->SetBackground(clWhite);
    (i == 0 ? RedarAz1 : RedarAz2) = v;
  }
  for (TRedarAzView* v : {RedarAz1, RedarAz2}) {
    v->SetZoomFilter(IEDefaultDialogZoomFilter);
    // Both views feed the one bar: the source view while it encodes, the result view while it
    // decodes what was encoded.
    v->SetOnProgress([this](TObject* Sender, int32_t per) { RedarAz1Progress(Sender, per); });
    // What the views' components show of their own dialogs.
    v->IO()->SetPreviewFont(IEGetDialogFont());
  }
  pbrPreview = new TProgressBar(this);
  pbrPreview->SetName("pbrPreview");
  pbrPreview->SetParent(this);
  pbrPreview->SetBounds(11, 161, 406, 10);
  pbrPreview->SetMax(100);
  pbrPreview->SetVisible(false);
  RedarAz1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  // The result view follows the source view, so both show the same part at the same zoom. Painting
  // is locked in between so that the new zoom and the new position appear in one step.
  RedarAz1->OnViewChange = [this](TObject*, int32_t) {
    RedarAz2->LockPaint();
    RedarAz2->SetZoom(RedarAz1->Zoom());
    RedarAz2->SetViewXY(RedarAz1->ViewX(), RedarAz1->ViewY());
    RedarAz2->UnLockPaint();
  };
  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetBounds(10, 174, 507, 217);
  // From here until PageControl1Change raises the flag again, a change reported by a control is
  // not taken for the user's.
  PageControl1->OnChanging = [this](TObject*, bool&) { dochange = false; };
  PageControl1->OnChange = [this](TObject*) { PageControl1Change(); };
  Button1 = button("Button1", 21, "OK");
  Button1->SetDefault(true);
  // The modal result ends ShowModal with mrOk, which RunPreviews turns into true; the click
  // handler writes the active page into the caller's record.
  Button1->SetModalResult(mrOk);
  Button1->OnClick = [this](TObject*) { Button1Click(); };
  Button2 = button("Button2", 49, "Cancel");
  Button2->SetCancel(true);
  // Cancel has no click handler and writes nothing, but it does not take back what Apply has
  // already written.
  Button2->SetModalResult(mrCancel);
  btnPreview = button("btnPreview", 102, "&Preview");
  btnPreview->OnClick = [this](TObject*) { btnPreviewClick(); };
  btnApply = button("btnApply", 132, "&Apply");
  btnApply->OnClick = [this](TObject*) { btnApplyClick(); };
  btnApply->SetEnabled(false);
  chkLockPreview = new TCheckBox(this);
  chkLockPreview->SetName("chkLockPreview");
  chkLockPreview->SetParent(this);
  chkLockPreview->SetBounds(10, 399, 365, 17);
  chkLockPreview->SetCaption("Lock Preview");
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  chkLockPreview->OnClick = [this](TObject*) { SpeedButton1Click(); };
  tmrApplyAct = new TTimer(this);
  tmrApplyAct->SetEnabled(false);
  // The preview follows 750 ms after the last change, so that typing a number does not encode the
  // image at each key.
  tmrApplyAct->SetInterval(750);
  tmrApplyAct->OnTimer = [this](TObject*) { tmrApplyActTimer(); };

  // Control builders of the pages.
  auto changed = [this](TObject* s) { ControlChanged(s); };
  auto combo = [&](TWinControl* p, const std::string& name, int x, int y, int w,
                   std::initializer_list<const char*> items) {
    auto* c = new TComboBox(this);
    c->SetName(name);
    c->SetParent(p);
    c->SetBounds(x, y, w, 21);
    c->SetStyle(csDropDownList);
    for (const char* i : items) c->Items()->Add(i);
    c->OnChange = changed;
    return c;
  };
  auto edit = [&](TWinControl* p, const std::string& name, int x, int y, int w) {
    auto* e = new TEdit(this);
    e->SetName(name);
    e->SetParent(p);
    e->SetBounds(x, y, w, 21);
    // Cleared before the handler is attached, so building a page reports no change from this edit.
    e->SetText("");
    e->OnChange = changed;
    return e;
  };
  auto check = [&](TWinControl* p, const std::string& name, int x, int y, const std::string& text) {
    auto* c = new TCheckBox(this);
    c->SetName(name);
    c->SetParent(p);
    c->SetBounds(x, y, 150, 17);
    c->SetCaption(text);
    c->OnClick = changed;
    return c;
  };
  auto track = [&](TTabSheet* p, const std::string& name, int y, int max, int freq) {
    auto* t = new TTrackBar(this);
    t->SetName(name);
    t->SetParent(p);
    t->SetBounds(60, y, 330, 30);
    t->SetMax(max);
    t->SetFrequency(freq);
    t->SetThumbLength(10);
    t->OnChange = changed;
    return t;
  };
  auto swatch = [&](TWinControl* p, const std::string& name, int x, int y) {
    auto* s = new TPanel(this);
    s->SetName(name);
    s->SetParent(p);
    s->SetBounds(x, y, 33, 21);
    s->SetCaption("");
    // The panel has to show the picked colour and not that of the page it lies on.
    s->SetParentColor(false);
    s->OnClick = [this, s](TObject*) { SwatchClick(s); };
    return s;
  };
  auto group = [&](TWinControl* p, int x, int y, int w, int h) -> TGroupBox* {
    auto* g = new TGroupBox(this);
    g->SetParent(p);
    g->SetBounds(x, y, w, h);
    fGroups.push_back(g);
    return g;
  };
  // Entry n stands for n + 1 bits, and ApplyParameters and ControlChanged convert that way: entry
  // 0 is 1 bit, entry 7 is 8 bits with 256 colours.
  const std::initializer_list<const char*> gifColors = {"B/W", "4", "8", "16", "32", "64", "128", "256"};

  // Simplified and full pages, in the order they are looked at. Where the
  // controls stand is Arrange's: each field is a caption over its controls,
  // flowed in rows as wide as the words of the language need.
  auto word = [this](TWinControl* parent, int n) {
    auto* l = new TLabel(this);
    l->SetParent(parent);
    l->SetAutoSize(false);
    l->SetCaption("");
    // The word number is kept beside the label so that SetLanguage can write the text in each new
    // language. FormActivate also uses it to find the captions it has to hide.
    fWordLabels.push_back({l, n});
    return l;
  };
  auto field = [](TControl* caption, std::initializer_list<TControl*> parts, bool stretch = false) {
    return LayoutField{caption, parts, stretch};
  };
  // The blocks of a sheet are placed from top to bottom in the order given; a null group means
  // that the fields lie on the sheet itself.
  auto layout = [this](TTabSheet* sheet, std::initializer_list<LayoutBlock> blocks) {
    fLayouts.push_back(PageLayout{sheet, blocks});
  };

  // Two sheets may have the same kind: the simplified and the full JPEG page are both ppJPEG, and
  // FormActivate shows at most one of them.
  TabSheetJPEG2 = NewPage("TabSheetJPEG2", "JPEG", ppJPEG);
  Edit16 = edit(TabSheetJPEG2, "Edit16", 0, 0, 40);
  TrackBar2 = track(TabSheetJPEG2, "TrackBar2", 0, 100, 5);
  layout(TabSheetJPEG2, {{nullptr, {field(word(TabSheetJPEG2, 38), {Edit16, TrackBar2}, true)}}});
  TabSheetTIFF2 = NewPage("TabSheetTIFF2", "TIFF", ppTIFF);
  // Left empty, like ComboBox2 below: the entries depend on whether the LZW compressor is
  // installed, which is known only when FormActivate reads the record.
  ComboBox16 = combo(TabSheetTIFF2, "ComboBox16", 0, 0, 120, {});
  ComboBox17 = combo(TabSheetTIFF2, "ComboBox17", 0, 0, 90, {"2", "16", "256", "16M"});
  layout(TabSheetTIFF2,
         {{nullptr, {field(word(TabSheetTIFF2, 47), {ComboBox16}), field(word(TabSheetTIFF2, 58), {ComboBox17})}}});
  TabSheetGIF2 = NewPage("TabSheetGIF2", "GIF", ppGIF);
  ComboBox18 = combo(TabSheetGIF2, "ComboBox18", 0, 0, 90, gifColors);
  layout(TabSheetGIF2, {{nullptr, {field(word(TabSheetGIF2, 58), {ComboBox18})}}});

  TabSheetJPEG1 = NewPage("TabSheetJPEG1", "JPEG", ppJPEG);
  Edit22 = edit(TabSheetJPEG1, "Edit22", 0, 0, 40);
  TrackBar13 = track(TabSheetJPEG1, "TrackBar13", 0, 100, 5);
  TGroupBox* g5 = group(TabSheetJPEG1, 0, 0, 0, 0);
  g5->SetName("GroupBox5");
  ComboBox1 = combo(g5, "ComboBox1", 0, 0, 80, {"ISlow", "IFast", "Float"});
  Edit23 = edit(g5, "Edit23", 0, 0, 40);
  ComboBox13 = combo(g5, "ComboBox13", 0, 0, 90, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
  CheckBox2 = check(g5, "CheckBox2", 0, 0, "Optimal Huffman");
  CheckBox3 = check(g5, "CheckBox3", 0, 0, "Progressive");

  TabSheetTIFF1 = NewPage("TabSheetTIFF1", "TIFF", ppTIFF);
  ComboBox2 = combo(TabSheetTIFF1, "ComboBox2", 0, 0, 100, {});
  Edit1 = edit(TabSheetTIFF1, "Edit1", 0, 0, 40);
  ComboBox3 = combo(TabSheetTIFF1, "ComboBox3", 0, 0, 120,
                    {"WhiteIsZero/Gray", "BlackIsZero/Gray", "RGB", "RGBPalette", "TransPMask", "CMYK", "YCbCr",
                     "CIELab"});
  ComboBox4 = combo(TabSheetTIFF1, "ComboBox4", 0, 0, 70, {"B/W", "16", "256", "65,536", "16M"});
  TGroupBox* g1 = group(TabSheetTIFF1, 0, 0, 0, 0);
  g1->SetName("GroupBox1");
  // SetLanguage knows by this pointer which group gets word 50 as its caption; the others get word
  // 45.
  fDocumentGroup = g1;
  Edit4 = edit(g1, "Edit4", 0, 0, 120);
  Edit5 = edit(g1, "Edit5", 0, 0, 120);
  Edit6 = edit(g1, "Edit6", 0, 0, 120);
  Edit7 = edit(g1, "Edit7", 0, 0, 50);
  Edit8 = edit(g1, "Edit8", 0, 0, 50);
  Edit2 = edit(g1, "Edit2", 0, 0, 50);
  Edit3 = edit(g1, "Edit3", 0, 0, 50);

  TabSheetGIF1 = NewPage("TabSheetGIF1", "GIF", ppGIF);
  ComboBox5 = combo(TabSheetGIF1, "ComboBox5", 0, 0, 70, gifColors);
  Edit9 = edit(TabSheetGIF1, "Edit9", 0, 0, 40);
  CheckBox4 = check(TabSheetGIF1, "CheckBox4", 0, 0, "Transparent");
  Panel3 = swatch(TabSheetGIF1, "Panel3", 0, 0);
  CheckBox5 = check(TabSheetGIF1, "CheckBox5", 0, 0, "Interlaced");
  Panel4 = swatch(TabSheetGIF1, "Panel4", 0, 0);
  TGroupBox* g2 = group(TabSheetGIF1, 0, 0, 0, 0);
  g2->SetName("GroupBox2");
  Edit10 = edit(g2, "Edit10", 0, 0, 50);
  Edit11 = edit(g2, "Edit11", 0, 0, 50);
  Edit12 = edit(g2, "Edit12", 0, 0, 50);
  auto* delayUnit = new TLabel(this);
  delayUnit->SetParent(g2);
  delayUnit->SetCaption("1/100 s");

  TabSheetBMP1 = NewPage("TabSheetBMP1", "BMP", ppBMP);
  ComboBox6 = combo(TabSheetBMP1, "ComboBox6", 0, 0, 100, {"Uncompressed", "RLE"});
  ComboBox7 = combo(TabSheetBMP1, "ComboBox7", 0, 0, 100, {"B/W", "16", "256", "16M", "16M (32bit)"});
  layout(TabSheetBMP1,
         {{nullptr, {field(word(TabSheetBMP1, 47), {ComboBox6}), field(word(TabSheetBMP1, 58), {ComboBox7})}}});
  TabSheetPCX1 = NewPage("TabSheetPCX1", "PCX", ppPCX);
  ComboBox8 = combo(TabSheetPCX1, "ComboBox8", 0, 0, 100, {"Uncompressed", "RLE"});
  ComboBox9 = combo(TabSheetPCX1, "ComboBox9", 0, 0, 100, {"B/W", "16", "256", "16M"});
  layout(TabSheetPCX1,
         {{nullptr, {field(word(TabSheetPCX1, 47), {ComboBox8}), field(word(TabSheetPCX1, 58), {ComboBox9})}}});
  TabSheetPNG1 = NewPage("TabSheetPNG1", "PNG", ppPNG);
  ComboBox10 = combo(TabSheetPNG1, "ComboBox10", 0, 0, 70, {"B/W", "256", "16M"});
  Panel1 = swatch(TabSheetPNG1, "Panel1", 0, 0);
  fPNGGroup = group(TabSheetPNG1, 0, 0, 0, 0);
  fPNGGroup->SetName("GroupBox3");
  ComboBox11 = combo(fPNGGroup, "ComboBox11", 0, 0, 70, {"None", "Sub", "Paeth"});
  ComboBox12 = combo(fPNGGroup, "ComboBox12", 0, 0, 70, {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
  CheckBox6 = check(fPNGGroup, "CheckBox6", 0, 0, "Interlaced");
  TabSheetTGA1 = NewPage("TabSheetTGA1", "TGA", ppTGA);
  ComboBox14 = combo(TabSheetTGA1, "ComboBox14", 0, 0, 70, {"B/W", "256", "16M"});
  Panel5 = swatch(TabSheetTGA1, "Panel5", 0, 0);
  CheckBox1 = check(TabSheetTGA1, "CheckBox1", 0, 0, "Compressed");
  Edit13 = edit(TabSheetTGA1, "Edit13", 0, 0, 180);
  Edit14 = edit(TabSheetTGA1, "Edit14", 0, 0, 180);
  TabSheetJ20001 = NewPage("TabSheetJ20001", "JPEG2000", ppJ2000);
  Edit15 = edit(TabSheetJ20001, "Edit15", 0, 0, 40);
  TrackBar1 = track(TabSheetJ20001, "TrackBar1", 0, 1000, 20);
  ComboBox15 = combo(TabSheetJ20001, "ComboBox15", 0, 0, 80, {"GrayScale", "RGB", "YCbCr"});
  // Up-down buttons beside the number edits: a press writes the position
  // into the edit; typing moves the position.
  auto updown = [this](TEdit* e, int32_t max) {
    auto* u = new TUpDown(this);
    u->SetParent(e->Parent());
    u->SetBounds(0, 0, 16, e->Height());
    u->SetMax(max);
    // The new text runs through ControlChanged just as typing does, so W is updated on this path
    // too. ControlChanged then sets the position to the number it already has, and the echo ends
    // there.
    u->OnClick = [e, u](TObject*, TUDBtnType) { e->SetText(std::to_string(u->Position())); };
    return u;
  };
  // The upper limits are the same as those ControlChanged uses for the three edits, so button and
  // edit cannot drift apart.
  UpDown11 = updown(Edit23, 100);
  UpDown1 = updown(Edit1, 1000);
  UpDown2 = updown(Edit9, 1000);

  // These layouts come after the up-down buttons because they name them as parts, and the pointers
  // must be set by then.
  layout(TabSheetJPEG1, {{nullptr, {field(word(TabSheetJPEG1, 38), {Edit22, TrackBar13}, true)}},
                         {g5,
                          {field(word(g5, 39), {ComboBox1}), field(word(g5, 40), {Edit23, UpDown11}),
                           field(word(g5, 49), {ComboBox13}), field(nullptr, {CheckBox2}),
                           field(nullptr, {CheckBox3})}}});
  layout(TabSheetTIFF1, {{nullptr,
                          {field(word(TabSheetTIFF1, 47), {ComboBox2}), field(word(TabSheetTIFF1, 48), {Edit1, UpDown1}),
                           field(word(TabSheetTIFF1, 49), {ComboBox3}), field(word(TabSheetTIFF1, 58), {ComboBox4})}},
                         {g1,
                          {field(word(g1, 51), {Edit4}), field(word(g1, 52), {Edit5}), field(word(g1, 53), {Edit6}),
                           field(word(g1, 54), {Edit7}), field(word(g1, 55), {Edit8}), field(word(g1, 56), {Edit2}),
                           field(word(g1, 57), {Edit3})}}});
  TLabel* transparent = word(TabSheetGIF1, 60);
  // Kept because this caption is enabled and disabled together with Panel3, following the
  // transparency check box.
  fTranspLabel = transparent;
  layout(TabSheetGIF1, {{nullptr,
                         {field(word(TabSheetGIF1, 58), {ComboBox5}), field(word(TabSheetGIF1, 48), {Edit9, UpDown2}),
                          field(nullptr, {CheckBox4}), field(transparent, {Panel3}), field(nullptr, {CheckBox5}),
                          field(word(TabSheetGIF1, 62), {Panel4})}},
                        {g2,
                         {field(word(g2, 63), {Edit10}), field(word(g2, 64), {Edit11}),
                          field(word(g2, 65), {Edit12, delayUnit})}}});
  layout(TabSheetPNG1, {{nullptr, {field(word(TabSheetPNG1, 58), {ComboBox10}), field(word(TabSheetPNG1, 62), {Panel1})}},
                        {fPNGGroup,
                         {field(word(fPNGGroup, 66), {ComboBox11}), field(word(fPNGGroup, 47), {ComboBox12}),
                          field(nullptr, {CheckBox6})}}});
  layout(TabSheetTGA1, {{nullptr,
                         {field(word(TabSheetTGA1, 58), {ComboBox14}), field(word(TabSheetTGA1, 62), {Panel5}),
                          field(nullptr, {CheckBox1}), field(word(TabSheetTGA1, 51), {Edit13}),
                          field(word(TabSheetTGA1, 52), {Edit14})}}});
  layout(TabSheetJ20001, {{nullptr,
                           {field(word(TabSheetJ20001, 123), {Edit15, TrackBar1}, true),
                            field(word(TabSheetJ20001, 49), {ComboBox15})}}});
  // Comes last because it walks the word labels, groups, pages and layouts gathered above. It also
  // runs Arrange, which gives the controls their first real places.
  SetLanguage(msEnglish);
}

TfIOPreviews::~TfIOPreviews() {
  // Stopped first, so that no tick can start a preview while the form is being taken down.
  tmrApplyAct->SetEnabled(false);
  DoDestroy();
}

TTabSheet* TfIOPreviews::NewPage(const std::string& Name, const std::string& Caption, TPreviewParam Kind) {
  auto* p = new TTabSheet(this);
  p->SetName(Name);
  p->SetCaption(Caption);
  p->SetPageControl(PageControl1);
  PageInfo info{p, Kind, nullptr, nullptr, nullptr, nullptr};
  // The loop fills the label slots of info through these pointers: index 0 the uncompressed pair,
  // index 1 the compressed pair.
  TLabel** captions[2] = {&info.UncompressedCaption, &info.CompressedCaption};
  TLabel** values[2] = {&info.Uncompressed, &info.Compressed};
  for (int i = 0; i < 2; ++i) {
    *captions[i] = new TLabel(this);
    (*captions[i])->SetParent(p);
    (*captions[i])->SetAutoSize(false);
    (*captions[i])->SetCaption(i == 0 ? "Uncompressed size:" : "Compressed size:");
    *values[i] = new TLabel(this);
    (*values[i])->SetParent(p);
    (*values[i])->SetAutoSize(false);
    (*values[i])->SetCaption("");
  }
  // Added only now, since fPages holds a copy and would miss slots filled later.
  fPages.push_back(info);
  return p;
}

TLabel* TfIOPreviews::UncompressedLabel(TTabSheet* Page) const {
  for (const PageInfo& p : fPages)
    if (p.Sheet == Page) return p.Uncompressed;
  // Reached for a sheet that NewPage did not make and for no active page; the callers test for it
  // before they use the label.
  return nullptr;
}

TLabel* TfIOPreviews::CompressedLabel(TTabSheet* Page) const {
  for (const PageInfo& p : fPages)
    if (p.Sheet == Page) return p.Compressed;
  return nullptr;
}

TPreviewParam TfIOPreviews::ActivePageKind() const {
  for (const PageInfo& p : fPages)
    if (p.Sheet == PageControl1->ActivePage()) return p.Kind;
  // Stands for no known page. Write-back and preview have no branch for ppALL, so neither writes
  // or encodes anything then.
  return ppALL;
}

bool TfIOPreviews::TIFFHasLZW() const { return W.TIFF_HasLZW; }

void TfIOPreviews::SetSource(TIEBitmap* Source) {
  TIEBitmap* b = RedarAz1->IEBitmap();
  b->Assign(Source);
  // The encoders and the colour reduction in UpdatePreview therefore meet only two formats, ie1g
  // and ie24RGB; a source in another format is shown and encoded as 24-bit RGB.
  if (b->PixelFormat() != ie1g && b->PixelFormat() != ie24RGB) b->SetPixelFormat(ie24RGB);
  RedarAz1->Update();
}

void TfIOPreviews::SetLanguage(TMsgLanguage L) {
  fLanguage = L;
  auto w = [L](int n) { return IEGetLanguageMessage(n, L); };
  SetCaption(w(37));
  Label1->SetCaption(w(1) + ":");
  Label2->SetCaption(w(2) + ":");
  Button1->SetCaption(w(3));
  Button2->SetCaption(w(4));
  btnPreview->SetCaption(w(0));
  chkLockPreview->SetCaption(w(5));
  btnApply->SetCaption(w(120));
  CheckBox2->SetCaption(w(42));
  CheckBox3->SetCaption(w(46));
  CheckBox1->SetCaption(w(47) + ":");
  CheckBox4->SetCaption(w(59) + ":");
  CheckBox5->SetCaption(w(61) + ":");
  CheckBox6->SetCaption(w(61));
  for (const PageInfo& p : fPages) {
    p.UncompressedCaption->SetCaption(w(43) + ":");
    p.CompressedCaption->SetCaption(w(44) + ":");
  }
  msgCancel = "&" + w(4);
  // The numbers were stored by the word helper of the constructor, so a new label needs no line
  // here.
  for (const auto& [l, n] : fWordLabels) l->SetCaption(w(n) + ":");
  for (TGroupBox* g : fGroups) g->SetCaption(" " + w(g == fDocumentGroup ? 50 : 45) + " ");
  TranslateListWords();
  // Widths and rows are measured from the captions, so the placing has to follow after all of them
  // are set.
  Arrange();
}

void TfIOPreviews::TranslateListWords() {
  // The lists' first entries are words; the others are format names and
  // numbers. The choice made stays.
  const auto first = [](TComboBox* c, const std::string& Word) {
    // ComboBox2 and ComboBox16 have no entries until FormActivate fills them, while the
    // constructor already comes through here.
    if (c->Items()->Count() == 0) return;
    const int32_t chosen = c->ItemIndex();
    c->Items()->SetStrings(0, Word);
    c->SetItemIndex(chosen);
  };
  for (TComboBox* c : {ComboBox2, ComboBox16, ComboBox6, ComboBox8}) first(c, IEGetLanguageMessage(163, fLanguage));
  for (TComboBox* c : {ComboBox11, ComboBox12}) first(c, IEGetLanguageMessage(157, fLanguage));
}

bool TfIOPreviews::SetPreviewParams(TPreviewParams Pages) {
  // fParams has to be set before this call, because ppAUTO looks at the record's file type. The
  // pages found go into pp, which FormActivate reads later.
  return IEPreviewsPages(Pages, fParams != nullptr ? fParams->FileType() : 0, pp);
}

// ---------------------------------------------------------------------------
// Activation, pages

void TfIOPreviews::FormActivate() {
  // Meant to run once for each form: RunPreviews calls it only while Initialized() is false.
  // Another run would load W again and lose the changes not yet applied.
  dochange = true;
  chkLockPreview->SetChecked(DefaultLockPreview);
  // With the lock on, previews follow the changes by themselves, so the button is taken away.
  btnPreview->SetEnabled(!chkLockPreview->Checked());
  btnPreview->SetVisible(!chkLockPreview->Checked());
  const TIEFileFormatInfo* fmt = fParams != nullptr ? IEFileFormatByType(fParams->FileType()) : nullptr;
  // Pages of formats this build cannot write stay hidden.
  auto writable = [](TPreviewParam k) {
    switch (k) {
      case ppGIF: return CanWrite(ioGIF);
      case ppPCX: return CanWrite(ioPCX);
      case ppTGA: return CanWrite(ioTGA);
      case ppJ2000: return CanWrite(ioJ2K);
      default: return true;
    }
  };
  TTabSheet* active = nullptr;
  // BMP, PCX, PNG, TGA and JPEG2000 have one sheet that stands in both lists; only JPEG, TIFF and
  // GIF have a simplified sheet of their own.
  const std::vector<TTabSheet*> simple = {TabSheetJPEG2, TabSheetTIFF2, TabSheetGIF2, TabSheetBMP1,
                                          TabSheetPCX1,  TabSheetPNG1,  TabSheetTGA1, TabSheetJ20001};
  const std::vector<TTabSheet*> full = {TabSheetJPEG1, TabSheetTIFF1, TabSheetGIF1, TabSheetBMP1,
                                        TabSheetPCX1,  TabSheetPNG1,  TabSheetTGA1, TabSheetJ20001};
  const std::vector<TTabSheet*>& mine = fSimplified ? simple : full;
  // Every tab is hidden first, because the sheets of the set not in use are in fPages too and
  // would otherwise stay visible.
  for (const PageInfo& p : fPages) p.Sheet->SetTabVisible(false);
  for (TTabSheet* s : mine) {
    TPreviewParam k = ppALL;
    for (const PageInfo& p : fPages)
      if (p.Sheet == s) k = p.Kind;
    // ppALL lets through each kind in the list, but the format must still be writable.
    const bool shown = (pp.Contains(ppALL) || pp.Contains(k)) && writable(k);
    s->SetTabVisible(shown);
    // The first page shown becomes the active one unless a later page belongs to the record's own
    // format. A record whose format names the PNG page thus opens on PNG although JPEG comes
    // first.
    if (shown && (active == nullptr || (fmt != nullptr && fmt->DialogPage.Contains(k)))) active = s;
  }
  // The shared sheets lose their extra controls in simplified mode. FlowFields passes over a field
  // whose parts are all hidden, and Arrange passes over a hidden group, so no gaps remain.
  if (fSimplified) {
    Panel1->SetVisible(false);
    fPNGGroup->SetVisible(false);
    ComboBox11->SetVisible(false);
    ComboBox12->SetVisible(false);
    CheckBox6->SetVisible(false);
    Panel5->SetVisible(false);
    Edit13->SetVisible(false);
    Edit14->SetVisible(false);
    ComboBox15->SetVisible(false);
    // ... and their captions.
    for (const auto& [l, n] : fWordLabels) {
      const TWinControl* p = l->Parent();
      // A caption has no link to its controls, so it is found by sheet and word number. On the TGA
      // sheet 62, 51 and 52 are the numbers laid out with Panel5, Edit13 and Edit14; a change of
      // number in the constructor must be made here as well.
      if ((p == TabSheetTGA1 && (n == 62 || n == 51 || n == 52)) || (p == TabSheetPNG1 && n == 62) ||
          (p == TabSheetJ20001 && n == 49))
        l->SetVisible(false);
    }
    // The factor is in inches: 310 pixels at 96 pixels per inch. Arrange uses the same factor as
    // its lower limit.
    chkLockPreview->SetTop(static_cast<int32_t>(3.2291666666666667 * Screen->PixelsPerInch()));
  }
  // W is needed before the controls are filled, because TIFF_HasLZW decides which compression
  // entries the two lists get.
  W = fParams != nullptr ? IEPreviewsWorkFrom(*fParams) : TIEPreviewsWork{};
  const std::vector<std::string> items = IETIFFCompressionItems(W.TIFF_HasLZW);
  ComboBox2->Items()->Clear();
  ComboBox16->Items()->Clear();
  for (const std::string& s : items) {
    ComboBox2->Items()->Add(s);
    ComboBox16->Items()->Add(s);
  }
  // The lists have just been refilled with the untranslated entries, so their first word has to be
  // replaced again.
  TranslateListWords();
  for (TRedarAzView* v : {RedarAz1, RedarAz2}) {
    v->SetChessboardStyle(12, bsSolid);
    v->SetBackground(IEPreviewsBackground);
    v->SetBackgroundStyle(IEPreviewsBackgroundStyle);
  }
  // In the font, the page mode and the lists the form shows with.
  Arrange();
  if (active != nullptr) PageControl1->SetActivePage(active);
  ResetParameters();
  ApplyParameters();
  RedarAz1->Fit();
  // This asks for a preview when the lock is on, but UpdatePreview returns as long as fInitialized
  // is false. The flag is raised only afterwards, so opening the form encodes the image once and
  // not twice.
  PageControl1Change();
  fInitialized = true;
  UpdatePreview();
}

// W is loaded again from the record, so changes made on the page just left are dropped unless
// Apply has written them. The new page starts from the stored values, which is why Apply is
// disabled at the end.
void TfIOPreviews::PageControl1Change() {
  dochange = true;
  ResetParameters();
  ApplyParameters();
  if (chkLockPreview->Checked()) UpdatePreview();
  btnApply->SetEnabled(false);
}

void TfIOPreviews::ResetParameters() {
  // Without a record W keeps the values it has.
  if (fParams != nullptr) W = IEPreviewsWorkFrom(*fParams);
}

void TfIOPreviews::ApplyParameters() {
  // A control that is set here may report a change just as if the user had made it. With the flag
  // down ControlChanged does not read the half-filled page back into W, and Finally raises the
  // flag again on every way out.
  dochange = false;
  Finally on([this] { dochange = true; });
  // The multiplication is done in 64 bits so that a large image does not overflow. Rows of 1,920
  // bytes and a height of 480 give 921,600, which is shown as 900 KB.
  const int64_t raw = RedarAz1->IEBitmap()->RowLen() * int64_t{RedarAz1->IEBitmap()->Height()};
  TTabSheet* page = PageControl1->ActivePage();
  if (TLabel* l = UncompressedLabel(page)) l->SetCaption(IEPreviewSizeText(raw, fLanguage));
  const std::string q = std::to_string(W.JPEG_Quality);
  if (page == TabSheetJPEG1) {
    Edit22->SetText(q);
    TrackBar13->SetPosition(W.JPEG_Quality);
    ComboBox13->SetItemIndex(W.JPEG_Photometric);
    ComboBox1->SetItemIndex(W.JPEG_DCTMethod);
    CheckBox2->SetChecked(W.JPEG_OptimalHuffman);
    CheckBox3->SetChecked(W.JPEG_Progressive);
    Edit23->SetText(std::to_string(W.JPEG_Smooth));
  } else if (page == TabSheetJPEG2) {
    Edit16->SetText(q);
    TrackBar2->SetPosition(W.JPEG_Quality);
  } else if (page == TabSheetJ20001) {
    // The edit and the bar count thousandths. Rounding, not cutting, makes a rate like 0.07, which
    // has no exact binary form, show as 70.
    const int32_t r = static_cast<int32_t>(std::nearbyint(W.J2000_Rate * 1000));
    Edit15->SetText(std::to_string(r));
    TrackBar1->SetPosition(r);
    ComboBox15->SetItemIndex(W.J2000_ColorSpace);
  } else if (page == TabSheetTIFF1) {
    int32_t colors = IETIFFColorEntry(W.TIFF_SamplesPerPixel, W.TIFF_BitsPerSample);
    ComboBox2->SetItemIndex(IETIFFCompressionToIndex(W.TIFF_Compression, W.TIFF_HasLZW));
    Edit1->SetText(std::to_string(W.TIFF_ImageIndex));
    ComboBox3->SetItemIndex(W.TIFF_PhotometInterpret);
    // The entry shown has to suit the photometric: an RGB record with 1 x 1 bits is first entry 0
    // and is then shown as entry 4. W itself keeps the values it was loaded with until a control
    // changes.
    colors = IETIFFCoupleColors(W.TIFF_PhotometInterpret, colors, W.TIFF_BitsPerSample);
    ComboBox4->SetItemIndex(colors);
    Edit4->SetText(W.TIFF_DocumentName);
    Edit5->SetText(W.TIFF_ImageDescription);
    Edit6->SetText(W.TIFF_PageName);
    Edit7->SetText(std::to_string(W.TIFF_PageNumber));
    Edit8->SetText(std::to_string(W.TIFF_PageCount));
    Edit2->SetText(std::to_string(W.TIFF_XPos));
    Edit3->SetText(std::to_string(W.TIFF_YPos));
  } else if (page == TabSheetTIFF2) {
    ComboBox16->SetItemIndex(IETIFFCompressionToIndex(W.TIFF_Compression, W.TIFF_HasLZW));
    // Here the compression decides, and W is changed along with the list. A record with a fax
    // compression and 3 x 8 bits becomes 1 x 1 and shows 2 colours; JPEG becomes 3 x 8.
    if (W.TIFF_Compression >= ioTIFF_CCITT1D && W.TIFF_Compression <= ioTIFF_G4FAX) {
      W.TIFF_SamplesPerPixel = 1;
      W.TIFF_BitsPerSample = 1;
    } else if (W.TIFF_Compression == ioTIFF_JPEG) {
      W.TIFF_SamplesPerPixel = 3;
      W.TIFF_BitsPerSample = 8;
    }
    ComboBox17->SetItemIndex(IETIFFSimpleColorEntry(W.TIFF_SamplesPerPixel, W.TIFF_BitsPerSample));
  } else if (page == TabSheetGIF1) {
    ComboBox5->SetItemIndex(W.GIF_BitsPerSample - 1);
    Edit9->SetText(std::to_string(W.GIF_ImageIndex));
    CheckBox4->SetChecked(W.GIF_FlagTranspColor);
    Panel3->SetEnabled(W.GIF_FlagTranspColor);
    fTranspLabel->SetEnabled(W.GIF_FlagTranspColor);
    Panel3->SetColor(ToColor(W.GIF_TranspColor));
    CheckBox5->SetChecked(W.GIF_Interlaced);
    Edit10->SetText(std::to_string(W.GIF_XPos));
    Edit11->SetText(std::to_string(W.GIF_YPos));
    Edit12->SetText(std::to_string(W.GIF_DelayTime));
    Panel4->SetColor(ToColor(W.GIF_Background));
  } else if (page == TabSheetGIF2) {
    ComboBox18->SetItemIndex(W.GIF_BitsPerSample - 1);
  } else if (page == TabSheetBMP1) {
    ComboBox6->SetItemIndex(W.BMP_Compression);
    ComboBox7->SetItemIndex(W.BMP_BitsPerPixel);
  } else if (page == TabSheetPCX1) {
    ComboBox8->SetItemIndex(W.PCX_Compression);
    ComboBox9->SetItemIndex(W.PCX_BitsPerPixel);
  } else if (page == TabSheetPNG1) {
    ComboBox10->SetItemIndex(W.PNG_Colors);
    CheckBox6->SetChecked(W.PNG_Interlaced);
    Panel1->SetColor(ToColor(W.PNG_Background));
    ComboBox11->SetItemIndex(W.PNG_Filter);
    ComboBox12->SetItemIndex(W.PNG_Compression);
  } else if (page == TabSheetTGA1) {
    ComboBox14->SetItemIndex(W.TGA_Colors);
    Panel5->SetColor(ToColor(W.TGA_Background));
    CheckBox1->SetChecked(W.TGA_Compressed);
    Edit13->SetText(W.TGA_Name);
    Edit14->SetText(W.TGA_Description);
  }
}

// ---------------------------------------------------------------------------
// Changes

void TfIOPreviews::RestartApplyTimer() {
  if (!chkLockPreview->Checked()) return;
  // Turning the timer off and on starts its interval anew, so a run of quick changes ends in a
  // single preview.
  tmrApplyAct->SetEnabled(false);
  tmrApplyAct->SetEnabled(true);
}

void TfIOPreviews::tmrApplyActTimer() {
  // Stopped before the work begins, so one run of changes gives one preview and the timer does not
  // go on firing.
  tmrApplyAct->SetEnabled(false);
  UpdatePreview();
  RedarAz2->Repaint();
}

void TfIOPreviews::SpeedButton1Click() {
  // Switching the lock on brings the result up to date at once, including the changes made while
  // it was off.
  if (chkLockPreview->Checked()) UpdatePreview();
  btnPreview->SetVisible(!chkLockPreview->Checked());
  btnPreview->SetEnabled(!chkLockPreview->Checked());
}

void TfIOPreviews::ControlChanged(TObject* Sender) {
  // These three lines stand before the check of dochange, so the up-down buttons also follow the
  // numbers the program writes, as when ApplyParameters fills a page.
  if (Sender == Edit23) UpDown11->SetPosition(EditNumber(Edit23, 0, 0, 100));
  if (Sender == Edit1) UpDown1->SetPosition(EditNumber(Edit1, 0, 0, 1000));
  if (Sender == Edit9) UpDown2->SetPosition(EditNumber(Edit9, 0, 0, 1000));
  if (!dochange) return;
  // The code below sets other controls, and those may report a change in turn. With the flag down
  // such a nested call returns at the check above and does not run in circles between edit and
  // bar.
  dochange = false;
  Finally on([this] { dochange = true; });
  // ReadTIFF1 and ReadTIFF2 write to W directly and not through store, so their changes are found
  // by comparing with this copy.
  const TIEPreviewsWork before = W;
  TTabSheet* page = PageControl1->ActivePage();
  bool encoding = false;  // a value that changes the encoded result changed
  // Writes and marks only a real difference, so a control set to the value it already had causes
  // no new encoding.
  auto store = [&encoding](auto& field, auto value) {
    if (field != value) {
      field = value;
      encoding = true;
    }
  };
  if (page == TabSheetJPEG1 || page == TabSheetJPEG2) {
    // Typing 250 puts the bar at 100 and W gets 100, while the edit keeps the text as typed; an
    // empty edit counts as 50. Dragging the bar to 60 writes 60 into the edit.
    TEdit* edit = page == TabSheetJPEG1 ? Edit22 : Edit16;
    TTrackBar* bar = page == TabSheetJPEG1 ? TrackBar13 : TrackBar2;
    // A typed quality moves the track bar (kept within 0..100); the bar
    // writes its value back into the edit.
    if (Sender == edit) bar->SetPosition(EditNumber(edit, 50, 0, 100));
    else if (Sender == bar && EditNumber(edit, 50, 0, 100) != bar->Position())
      edit->SetText(std::to_string(bar->Position()));
    store(W.JPEG_Quality, bar->Position());
    if (page == TabSheetJPEG1) {
      // A list without a selection reports -1, which is stored as entry 0.
      store(W.JPEG_Photometric, std::max(0, ComboBox13->ItemIndex()));
      store(W.JPEG_DCTMethod, std::max(0, ComboBox1->ItemIndex()));
      store(W.JPEG_OptimalHuffman, CheckBox2->Checked());
      store(W.JPEG_Smooth, EditNumber(Edit23, 0, 0, 100));
      store(W.JPEG_Progressive, CheckBox3->Checked());
    }
  } else if (page == TabSheetJ20001) {
    if (Sender == Edit15) TrackBar1->SetPosition(EditNumber(Edit15, 1000, 0, 1000));
    else if (Sender == TrackBar1) Edit15->SetText(std::to_string(TrackBar1->Position()));
    // The bar counts thousandths, so position 250 is stored as a rate of 0.25.
    store(W.J2000_Rate, TrackBar1->Position() / 1000.0);
    store(W.J2000_ColorSpace, std::max(0, ComboBox15->ItemIndex()));
  } else if (page == TabSheetTIFF1) {
    ReadTIFF1(Sender);
  } else if (page == TabSheetTIFF2) {
    ReadTIFF2(Sender);
  } else if (page == TabSheetGIF1 || page == TabSheetGIF2) {
    TComboBox* c = page == TabSheetGIF1 ? ComboBox5 : ComboBox18;
    // Entry 7 becomes 8 bits; with no selection -1 + 1 gives 0, which the clamp raises to 1.
    store(W.GIF_BitsPerSample, std::clamp(c->ItemIndex() + 1, 1, 8));
    if (page == TabSheetGIF1) {
      store(W.GIF_Interlaced, CheckBox5->Checked());
      // This and the next four fields are set without store. They reach the record through
      // write-back, but UpdatePreview does not hand them to the encoder, so they neither restart
      // the timer nor clear the size.
      W.GIF_ImageIndex = EditNumber(Edit9, 0, 0, 1000);
      W.GIF_XPos = EditNumber(Edit10, 0, -1, 65535);
      W.GIF_YPos = EditNumber(Edit11, 0, -1, 65535);
      W.GIF_DelayTime = EditNumber(Edit12, 0, -1, 65535);
      W.GIF_FlagTranspColor = CheckBox4->Checked();
      Panel3->SetEnabled(W.GIF_FlagTranspColor);
      fTranspLabel->SetEnabled(W.GIF_FlagTranspColor);
    }
  } else if (page == TabSheetBMP1) {
    store(W.BMP_BitsPerPixel, std::max(0, ComboBox7->ItemIndex()));
    store(W.BMP_Compression, ComboBox6->ItemIndex() > 0 ? int32_t{ioBMP_RLE} : int32_t{ioBMP_UNCOMPRESSED});
  } else if (page == TabSheetPCX1) {
    store(W.PCX_BitsPerPixel, std::max(0, ComboBox9->ItemIndex()));
    store(W.PCX_Compression, ComboBox8->ItemIndex() > 0 ? int32_t{ioPCX_RLE} : int32_t{ioPCX_UNCOMPRESSED});
  } else if (page == TabSheetPNG1) {
    store(W.PNG_Colors, std::max(0, ComboBox10->ItemIndex()));
    store(W.PNG_Interlaced, CheckBox6->Checked());
    store(W.PNG_Filter, std::max(0, ComboBox11->ItemIndex()));
    store(W.PNG_Compression, std::max(0, ComboBox12->ItemIndex()));
  } else if (page == TabSheetTGA1) {
    store(W.TGA_Colors, std::max(0, ComboBox14->ItemIndex()));
    store(W.TGA_Compressed, CheckBox1->Checked());
    W.TGA_Name = Edit13->Text();
    W.TGA_Description = Edit14->Text();
  }
  if (page == TabSheetTIFF1 || page == TabSheetTIFF2)
    encoding = W.TIFF_Compression != before.TIFF_Compression ||
               W.TIFF_PhotometInterpret != before.TIFF_PhotometInterpret ||
               W.TIFF_SamplesPerPixel != before.TIFF_SamplesPerPixel ||
               W.TIFF_BitsPerSample != before.TIFF_BitsPerSample;
  if (encoding) {
    // With the lock on, the old size stays on view until the preview started by the timer replaces
    // it.
    if (chkLockPreview->Checked()) {
      RestartApplyTimer();
    } else if (TLabel* l = CompressedLabel(page)) {
      // The size shown was that of the settings before: until Preview
      // gives the new one, none is shown.
      l->SetCaption("");
    }
  }
  // Enabled even when the encoded result is unaffected, since a changed document name or position
  // still has to be written to the record.
  btnApply->SetEnabled(true);
}

void TfIOPreviews::ReadTIFF1(TObject* Sender) {
  // Photometric and colours limit each other. The list the user has just changed wins, and the
  // other one is moved to fit.
  int32_t photo = ComboBox3->ItemIndex(), colors = ComboBox4->ItemIndex();
  if (Sender == ComboBox3) {
    // Choosing a grey entry while 16M is set moves the colours to 256, but B/W stays B/W. RGB and
    // the entries from CMYK on take 16M, and the palette takes 256. The mask entry leaves the
    // colours as they are.
    if (photo <= ioTIFF_BLACKISZERO) {
      if (colors != 0) colors = 2;
    } else if (photo == ioTIFF_RGB || photo >= ioTIFF_CMYK) {
      colors = 4;
    } else if (photo == ioTIFF_RGBPALETTE) {
      colors = 2;
    }
    ComboBox4->SetItemIndex(colors);
  } else if (Sender == ComboBox4) {
    // B/W moves a photometric above BlackIsZero down to it, and 16 colours need the palette. With
    // 256, RGB becomes palette, while a grey photometric stays. Choosing 65,536 or 16M leaves the
    // photometric alone.
    if (colors == 0 && photo > ioTIFF_BLACKISZERO) photo = ioTIFF_BLACKISZERO;
    else if (colors == 1) photo = ioTIFF_RGBPALETTE;
    else if (colors == 2 && (photo == ioTIFF_RGB || photo > ioTIFF_RGBPALETTE)) photo = ioTIFF_RGBPALETTE;
    ComboBox3->SetItemIndex(photo);
  }
  W.TIFF_Compression = IETIFFIndexToCompression(ComboBox2->ItemIndex(), W.TIFF_HasLZW);
  if (photo >= 0) W.TIFF_PhotometInterpret = photo;
  // With nothing selected in the colour list, samples and bits keep their old values. CMYK is let
  // through all the same, because IETIFFColors then gives 4 x 8 without looking at the entry.
  if (photo == ioTIFF_CMYK || colors >= 0) {
    const TIESamplesBits sb = IETIFFColors(colors, photo);
    W.TIFF_SamplesPerPixel = sb.Samples;
    W.TIFF_BitsPerSample = sb.Bits;
  }
  W.TIFF_ImageIndex = EditNumber(Edit1, 0, 0, 1000);
  W.TIFF_DocumentName = Edit4->Text();
  W.TIFF_ImageDescription = Edit5->Text();
  W.TIFF_PageName = Edit6->Text();
  W.TIFF_PageNumber = EditNumber(Edit7, 0, -1, 65535);
  W.TIFF_PageCount = EditNumber(Edit8, 0, -1, 65535);
  W.TIFF_XPos = EditNumber(Edit2, 0, -1, 1 << 30);
  W.TIFF_YPos = EditNumber(Edit3, 0, -1, 1 << 30);
}

void TfIOPreviews::ReadTIFF2(TObject* Sender) {
  // The position is read with the same LZW flag the list was built with; with the other flag the
  // entries from 5 on would be taken for their neighbours.
  const int32_t comp = IETIFFIndexToCompression(ComboBox16->ItemIndex(), W.TIFF_HasLZW);
  W.TIFF_Compression = comp;
  if (Sender == ComboBox16) {
    // A fax compression holds one bit for each pixel, so the colour list goes to 2 colours; JPEG
    // takes it to 16M. The photometric has no control on this page and is set here to match.
    if (comp >= ioTIFF_CCITT1D && comp <= ioTIFF_G4FAX) {
      ComboBox17->SetItemIndex(0);
      W.TIFF_SamplesPerPixel = 1;
      W.TIFF_BitsPerSample = 1;
      W.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
    } else if (comp == ioTIFF_JPEG) {
      ComboBox17->SetItemIndex(3);
      W.TIFF_SamplesPerPixel = 3;
      W.TIFF_BitsPerSample = 8;
      W.TIFF_PhotometInterpret = ioTIFF_YCBCR;
    }
  } else if (Sender == ComboBox17) {
    const TIESamplesBits sb = IETIFFSimpleColors(ComboBox17->ItemIndex());
    W.TIFF_SamplesPerPixel = sb.Samples;
    W.TIFF_BitsPerSample = sb.Bits;
    // This is also true for ioTIFF_UNCOMPRESSED, where the reset below changes nothing. Choosing
    // 256 colours with G4Fax falls back to uncompressed, and so does any choice but 16M with JPEG.
    const bool fax = W.TIFF_Compression <= ioTIFF_G4FAX;
    if ((sb.Bits > 1 && fax) || (W.TIFF_Compression == ioTIFF_JPEG && (sb.Bits != 8 || sb.Samples != 3))) {
      W.TIFF_Compression = ioTIFF_UNCOMPRESSED;
      ComboBox16->SetItemIndex(0);
    }
    if (sb.Bits == 16 && sb.Samples == 1) W.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  }
}

// ---------------------------------------------------------------------------
// Preview

void TfIOPreviews::RedarAz1Progress(TObject*, int32_t per) {
  // xdiv is the number of passes and xper the share already done. In the second pass of a JPEG
  // preview they are 2 and 50, so 60 per cent of the decoding shows as 60 / 2 + 50 = 80.
  pbrPreview->SetPosition(per / std::max(1, xdiv) + xper);
  pbrPreview->SetVisible(true);
}

void TfIOPreviews::Resize() {
  TForm::Resize();
  FormResize();
}

void TfIOPreviews::FormResize() {
  // The constructor sets the client size before it creates Image1, so a resize may come while
  // there is no picture yet.
  if (Image1 == nullptr) return;
  TBitmap* b = Image1->Picture()->Bitmap();
  // The pattern is painted into a bitmap of the present size, so it has to be made again at each
  // resize. A setting other than 1 or 2 paints nothing.
  if (IEDialogPreviewBackground == 1)
    IEPaintStripedBackground(b, Image1->Width(), Image1->Height());
  else if (IEDialogPreviewBackground == 2)
    IEPaintNoiseBackground(b, Image1->Width(), Image1->Height());
  else
    return;
  Image1->Invalidate();
}

int32_t TfIOPreviews::FlowFields(const std::vector<LayoutField>& Fields, int32_t Left, int32_t Right, int32_t Top) {
  // A bitmap of one pixel is enough to measure text; its canvas only has to carry the font of the
  // form.
  TBitmap scratch(1, 1);
  TCanvas* c = scratch.Canvas();
  c->SetFont(Font());
  const int32_t lineH = c->TextHeight("Xg");
  // The hotkey mark is taken out before measuring, since it takes up no room of its own on the
  // control.
  const auto text = [c](const std::string& t) { return c->TextWidth(StripHotkey(t)); };
  // The width a control needs for its own words; edits, swatches and
  // up-down buttons keep theirs.
  const auto natural = [&](TControl* k) -> int32_t {
    if (auto* b = dynamic_cast<TCheckBox*>(k)) return 19 + text(b->Caption()) + 6;
    // A label among the controls (a unit, a size) keeps a width set for
    // texts to come.
    if (auto* l = dynamic_cast<TLabel*>(k)) return std::max(text(l->Caption()), l->AutoSize() ? 0 : l->Width());
    if (auto* box = dynamic_cast<TComboBox*>(k)) {
      // The entries may be translated words, so the widest one decides: 50 pixels of text give a
      // width of 80, and 20 pixels give the lower limit of 60.
      int32_t w = 0;
      for (int32_t i = 0; i < box->Items()->Count(); ++i) w = std::max(w, text(box->Items()->Strings(i)));
      return std::max(60, w + 6 + 24);
    }
    if (dynamic_cast<TTrackBar*>(k) != nullptr) return 120;
    return k->Width();
  };
  int32_t x = Left, rowTop = Top, rowBottom = Top;
  for (const LayoutField& f : Fields) {
    // A field without a visible part takes up no room. Its caption is not touched here, so code
    // that hides the parts has to hide the caption too, as FormActivate does.
    if (std::none_of(f.Parts.begin(), f.Parts.end(), [](TControl* k) { return k->Visible(); })) continue;
    std::vector<int32_t> widths;
    std::vector<int32_t> gaps;
    int32_t partsW = 0;
    for (size_t i = 0; i < f.Parts.size(); ++i) {
      // Measured first and placed later, because whether the field still fits into the row is
      // known only from its full width.
      widths.push_back(natural(f.Parts[i]));
      // An up-down button joins its edit.
      const bool joined = i + 1 < f.Parts.size() && dynamic_cast<TUpDown*>(f.Parts[i + 1]) != nullptr;
      gaps.push_back(i + 1 < f.Parts.size() ? (joined ? 0 : 6) : 0);
      partsW += widths.back() + gaps.back();
    }
    const int32_t captionW = f.Caption != nullptr ? text(f.Caption->Caption()) : 0;
    int32_t fw = std::max(captionW, partsW);
    // With Left 8, Right 400 and fields 150 wide, the first two stand at 8 and 170. The third
    // would reach from 332 to 482 and starts a new row. The test x > Left keeps a field that is
    // wider than a whole row from leaving an empty row above itself.
    if (x > Left && x + fw > Right) {
      x = Left;
      rowTop = rowBottom + 6;
    }
    // A stretched field takes what is left of the row, so a field after it starts a new one.
    if (f.Stretch) fw = std::max(fw, Right - x);
    if (f.Caption != nullptr) f.Caption->SetBounds(x, rowTop, fw, lineH);
    const int32_t partsTop = rowTop + lineH + 2;
    int32_t px = x;
    for (size_t i = 0; i < f.Parts.size(); ++i) {
      TControl* k = f.Parts[i];
      // The last part of a stretched field gets the remaining width. From 8 to 480, with an edit
      // of 40 and a gap of 6, the track bar starts at 54 and becomes 426 wide.
      const int32_t w = f.Stretch && i + 1 == f.Parts.size() ? x + fw - px : widths[i];
      int32_t top = partsTop, h = k->Height();
      if (dynamic_cast<TCheckBox*>(k) != nullptr) {
        top += 2;
        h = std::max(17, lineH + 2);
      } else if (dynamic_cast<TLabel*>(k) != nullptr) {
        top += 4;
        h = lineH;
      }
      k->SetBounds(px, top, w, h);
      px += w + gaps[i];
      // The lowest edge so far, over every row. The next row starts below it, and the caller gets
      // it as the end of the block.
      rowBottom = std::max(rowBottom, top + h);
    }
    x += fw + 12;
  }
  return rowBottom;
}

void TfIOPreviews::Arrange() {
  // There is nothing to place until the constructor has registered the layouts.
  if (fLayouts.empty()) return;
  TBitmap scratch(1, 1);
  TCanvas* c = scratch.Canvas();
  c->SetFont(Font());
  const int32_t lineH = c->TextHeight("Xg");
  // The buttons: a column as wide as its widest caption, at the right.
  int32_t bw = 87;
  for (TButton* b : {Button1, Button2, btnPreview, btnApply})
    bw = std::max(bw, c->TextWidth(StripHotkey(b->Caption())) + 16);
  // The column must not run into the result view. At a client width of 527 with the view ending at
  // 418, the limit is 527 - 12 - 418 - 4 = 93 pixels, whatever the captions would like.
  bw = std::min(bw, ClientWidth() - 12 - (RedarAz2->Left() + RedarAz2->Width()) - 4);
  for (TButton* b : {Button1, Button2, btnPreview, btnApply}) b->SetBounds(ClientWidth() - 12 - bw, b->Top(), bw, 23);
  // The pages: fields, groups, then the two sizes.
  PageControl1->SetBounds(10, PageControl1->Top(), ClientWidth() - 20, PageControl1->Height());
  const TRect area = PageControl1->DisplayRect();
  // Positions inside a sheet count from the sheet's own corner, so the width of the display area,
  // less a margin, serves as the right edge.
  const int32_t right = area.Width() - 8;
  int32_t need = 0;
  for (const PageLayout& page : fLayouts) {
    int32_t y = 6;
    for (const LayoutBlock& b : page.Blocks) {
      if (b.Group == nullptr) {
        y = FlowFields(b.Fields, 8, right, y) + 8;
        continue;
      }
      if (!b.Group->Visible()) continue;
      // The fields of a group are placed in the group's own coordinates, starting below its
      // caption. The bottom found there is therefore the height the group needs, and y moves on by
      // that height plus a gap.
      const int32_t bottom = FlowFields(b.Fields, 8, right - 16, lineH + 4) + 8;
      b.Group->SetBounds(8, y, right - 8, bottom);
      y += bottom + 8;
    }
    for (const PageInfo& info : fPages)
      if (info.Sheet == page.Sheet) {
        // The sizes are written later without a new layout, so room is reserved now. FlowFields
        // keeps the set width of a label that does not size itself, even while its text is still
        // empty.
        for (TLabel* l : {info.Uncompressed, info.Compressed}) l->SetWidth(150);
        y = FlowFields({LayoutField{info.UncompressedCaption, {info.Uncompressed}, false},
                        LayoutField{info.CompressedCaption, {info.Compressed}, false}},
                       8, right, y);
      }
    // Only the pages shown count for the height.
    if (page.Sheet->TabVisible()) need = std::max(need, y + 6);
  }
  // The pages, Lock Preview and the form: as designed, or as large as the
  // words need.
  const double ppi = Screen->PixelsPerInch();
  // The simplified form is designed in inches: at 96 pixels per inch these three are 130, 310 and
  // 368 pixels. RunPreviews sets its first heights with the same factors.
  const int32_t pcBase = fSimplified ? static_cast<int32_t>(1.3541666666666667 * ppi) : 217;
  const int32_t lockBase = fSimplified ? static_cast<int32_t>(3.2291666666666667 * ppi) : 399;
  const int32_t formBase = fSimplified ? static_cast<int32_t>(3.8333333333333333 * ppi) : 423;
  // need is measured inside a sheet. The difference between the control's height and its display
  // area is added for the tabs and borders around it.
  PageControl1->SetHeight(std::max(pcBase, need + PageControl1->Height() - area.Height()));
  const int32_t lockTop = std::max(lockBase, PageControl1->Top() + PageControl1->Height() + 6);
  chkLockPreview->SetBounds(10, lockTop, std::max(120, 19 + c->TextWidth(chkLockPreview->Caption()) + 6),
                            std::max(17, lineH + 2));
  // Computed last, because each height builds on the one above it: pages, then the check box, then
  // the form.
  SetClientHeight(std::max(formBase, lockTop + chkLockPreview->Height() + 7));
}

void TfIOPreviews::UpdatePreview() {
  // The pages are filled before the form is ready, and the changes made then must not start an
  // encoding.
  if (!fInitialized) return;
  const TCursor cursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  // The destructor brings back the cursor and hides the bar on every way out, also when an encoder
  // or decoder throws.
  struct TEnd {
    TfIOPreviews* f;
    TCursor c;
    ~TEnd() {
      f->pbrPreview->SetPosition(0);
      f->pbrPreview->SetVisible(false);
      Screen->SetCursor(c);
    }
  } end{this, cursor};
  xper = 0;
  xdiv = 1;
  TRedarAzIO* src = RedarAz1->IO();
  TRedarAzIO* dst = RedarAz2->IO();
  src->SetDefaultDitherMethod(fDefaultDitherMethod);
  // These are the parameters of the source view's own component. Settings are tried out on them,
  // and the caller's record is not touched.
  TIOParamsVals& sp = src->Params();
  // JPEG and JPEG2000 are decoded again and so need the bytes themselves; for the other formats
  // the length is enough and goes through counter.
  TMemoryStream mem;
  TCountingStream counter;
  const TPreviewParam kind = ActivePageKind();
  auto sizeTo = [this](int64_t n) {
    fCompressedSize = n;
    if (TLabel* l = CompressedLabel(PageControl1->ActivePage())) l->SetCaption(IEPreviewSizeText(n, fLanguage));
  };
  // The result view shows the source reduced to the colours the format
  // keeps.
  auto copyAndReduce = [&](int64_t n, bool gray, bool keepMap) {
    try {
      // Each preview starts from the source again, so the reductions of earlier previews do not
      // add up.
      RedarAz2->IEBitmap()->Assign(RedarAz1->IEBitmap());
      dst->Params().Assign(&sp);
    } catch (const Exception& e) {
      // The preview goes on without a result; the caption says why.
      SetCaption("Result can not be shown but parameters may be entered: " + e.Message());
      return;
    }
    // The processor works directly on the bitmap of the result view, so there is nothing to copy
    // back afterwards.
    TRedarAzProc proc(nullptr);
    proc.SetAttachedIEBitmap(RedarAz2->IEBitmap());
    if (gray) {
      // Grey levels are wanted here and not a palette of chosen colours, so the copied colour map
      // is dropped as well.
      proc.ConvertToGray();
      dst->Params().FreeColorMap();
    } else if (n > 0 && n <= 256) {
      // keepMap leaves the map copied with the parameters as it is. BMP and PCX use this path;
      // their pages have no swatch that would need the new palette.
      if (keepMap) {
        proc.ConvertTo(static_cast<int32_t>(n), fDefaultDitherMethod);
      } else {
        std::vector<TRGB> map(static_cast<size_t>(n));
        // The palette found is stored with the result, because SwatchClick offers these very
        // colours in its picker.
        proc.ConvertToPalette(static_cast<int32_t>(n), map.data(), fDefaultDitherMethod);
        dst->Params().SetColorMap(map.data(), static_cast<int32_t>(n));
      }
    } else if (!keepMap) {
      // With more than 256 colours there is no palette to pick from. SwatchClick then finds no map
      // and opens the general colour dialog for PNG and TGA.
      dst->Params().FreeColorMap();
    }
    RedarAz2->Update();
  };
  switch (kind) {
    case ppJPEG:
      xdiv = 2;
      IEPreviewsWriteBack(ppJPEG, W, sp);  // the source's copy takes the JPEG fields
      src->SaveToStreamJpeg(&mem);
      sizeTo(mem.Size());
      // Saving leaves the position behind the last byte, so the decoder has to be sent back to the
      // start.
      mem.SetPosition(0);
      xper = 50;
      // Decoding the bytes just written lets the result show the loss of the chosen quality.
      dst->LoadFromStreamJpeg(&mem);
      break;
    case ppJ2000:
      xdiv = 2;
      sp.SetJ2000_Rate(W.J2000_Rate);
      sp.SetJ2000_ColorSpace(static_cast<TIOJ2000ColorSpace>(W.J2000_ColorSpace));
      sp.SetBitsPerSample(8);
      sp.SetSamplesPerPixel(3);
      src->SaveToStreamJ2K(&mem);
      sizeTo(mem.Size());
      mem.SetPosition(0);
      xper = 50;
      dst->LoadFromStreamJ2K(&mem);
      break;
    case ppTIFF: {
      // Only the fields that matter for the encoding are set here; names, page numbers and
      // positions wait for the write-back.
      sp.SetTIFF_Compression(static_cast<TIOTIFFCompression>(W.TIFF_Compression));
      sp.SetTIFF_PhotometInterpret(static_cast<TIOTIFFPhotometInterpret>(W.TIFF_PhotometInterpret));
      sp.SetSamplesPerPixel(W.TIFF_SamplesPerPixel);
      sp.SetBitsPerSample(W.TIFF_BitsPerSample);
      src->SaveToStreamTIFF(&counter);
      sizeTo(counter.Size());
      // One sample of 8 bits with a grey photometric. The colour count alone could not tell this
      // from a 256-colour palette image, so it is passed on separately.
      const bool grey = W.TIFF_PhotometInterpret <= ioTIFF_BLACKISZERO && W.TIFF_SamplesPerPixel == 1 &&
                        W.TIFF_BitsPerSample == 8;
      // From CMYK on the image is shown unreduced: with 0 colours and keepMap set, copyAndReduce
      // only copies.
      if (W.TIFF_PhotometInterpret >= ioTIFF_CMYK) copyAndReduce(0, false, true);
      else copyAndReduce(IEColorCount(W.TIFF_BitsPerSample, W.TIFF_SamplesPerPixel), grey, false);
      break;
    }
    case ppGIF:
      sp.SetBitsPerSample(W.GIF_BitsPerSample);
      sp.SetSamplesPerPixel(1);
      sp.SetGIF_Interlaced(W.GIF_Interlaced);
      src->SaveToStreamGIF(&counter);
      sizeTo(counter.Size());
      copyAndReduce(IEColorCount(W.GIF_BitsPerSample, 1), false, false);
      break;
    case ppBMP:
    case ppPCX: {
      const TIESamplesBits sb = IEBMPColors(kind == ppBMP ? W.BMP_BitsPerPixel : W.PCX_BitsPerPixel);
      sp.SetBitsPerSample(sb.Bits);
      sp.SetSamplesPerPixel(sb.Samples);
      if (kind == ppBMP) {
        sp.SetBMP_Compression(static_cast<TIOBMPCompression>(W.BMP_Compression));
        src->SaveToStreamBMP(&counter);
      } else {
        sp.SetPCX_Compression(static_cast<TIOPCXCompression>(W.PCX_Compression));
        src->SaveToStreamPCX(&counter);
      }
      sizeTo(counter.Size());
      copyAndReduce(IEColorCount(sb.Bits, sb.Samples), false, true);
      break;
    }
    case ppPNG:
    case ppTGA: {
      const TIESamplesBits sb = IEPNGColors(kind == ppPNG ? W.PNG_Colors : W.TGA_Colors);
      sp.SetBitsPerSample(sb.Bits);
      sp.SetSamplesPerPixel(sb.Samples);
      if (kind == ppPNG) {
        sp.SetPNG_Interlaced(W.PNG_Interlaced);
        sp.SetPNG_Filter(static_cast<TIOPNGFilter>(W.PNG_Filter));
        sp.SetPNG_Compression(W.PNG_Compression);
        src->SaveToStreamPNG(&counter);
      } else {
        sp.SetTGA_Compressed(W.TGA_Compressed);
        src->SaveToStreamTGA(&counter);
      }
      sizeTo(counter.Size());
      copyAndReduce(IEColorCount(sb.Bits, sb.Samples), false, false);
      break;
    }
    default:
      break;
  }
  // Loading or assigning may have changed how the result is shown, so zoom and position are taken
  // from the source view once more.
  RedarAz2->SetZoom(RedarAz1->Zoom());
  RedarAz2->SetViewXY(RedarAz1->ViewX(), RedarAz1->ViewY());
}

// ---------------------------------------------------------------------------
// OK, Apply, colours

void TfIOPreviews::Button1Click() {
  // Only the active page is written, together with its file type, so the page open at OK decides
  // the format of the record.
  if (fParams != nullptr) IEPreviewsWriteBack(ActivePageKind(), W, *fParams);
}

void TfIOPreviews::btnApplyClick() {
  // Apply does the same as OK but sets no modal result, so the form stays open. Values applied
  // here survive a change of page, because ResetParameters reads them back from the record.
  Button1Click();
  btnApply->SetEnabled(false);
}

void TfIOPreviews::SwatchClick(TPanel* Swatch) {
  // Panel3 is disabled as long as the GIF has no transparent colour.
  if (!Swatch->Enabled()) return;
  // Kept as a reference, so a map made by the UpdatePreview call below is seen through it.
  const TIOParamsVals& rp = RedarAz2->IO()->Params();
  const bool gifSwatch = Swatch == Panel3 || Swatch == Panel4;
  // The picker shows the result's colour map, which may be older or
  // smaller than what the page asks for: refresh it first when it does not
  // match, and never show more entries than it holds.
  int64_t wanted = 0;
  if (gifSwatch) wanted = IEColorCount(W.GIF_BitsPerSample, 1);
  else if (Swatch == Panel1) wanted = IEColorCount(IEPNGColors(W.PNG_Colors).Bits, IEPNGColors(W.PNG_Colors).Samples);
  else wanted = IEColorCount(IEPNGColors(W.TGA_Colors).Bits, IEPNGColors(W.TGA_Colors).Samples);
  if (gifSwatch && rp.ColorMapCount() != wanted) UpdatePreview();
  TColor picked = Swatch->Color();
  bool ok = false;
  // PNG and TGA fall back on the general colour dialog when the result has no map. A GIF colour
  // has to come from the palette, so without a map ok stays false and the swatch does not change.
  if (rp.ColorMapCount() > 0 && (gifSwatch || rp.ColorMap() != nullptr)) {
    // With 16 wanted and a map of 256 the picker shows 16 entries; with 256 wanted and a map of 16
    // it also shows 16.
    const int32_t n = IEPalettePickerEntries(wanted, rp.ColorMapCount());
    TRedarAzPaletteDialog dlg(nullptr);
    IEPreparePalettePicker(dlg, fLanguage);
    dlg.SetPalette(std::span<const TRGB>(rp.ColorMap(), static_cast<size_t>(rp.ColorMapCount())), n);
    ok = dlg.Execute();
    if (ok) picked = dlg.SelCol;
  } else if (!gifSwatch) {
    ok = UIServices().ColorDialog(picked);
  }
  if (!ok) return;
  Swatch->SetColor(picked);
  const TRGB c = ToRGB(picked);
  // The colour goes into W only and waits for OK or Apply. No preview is started, because
  // UpdatePreview does not hand these colours to the encoders.
  if (Swatch == Panel3) W.GIF_TranspColor = c;
  else if (Swatch == Panel4) W.GIF_Background = c;
  else if (Swatch == Panel1) W.PNG_Background = c;
  else W.TGA_Background = c;
  btnApply->SetEnabled(true);
}

void IEPreparePalettePicker(TRedarAzPaletteDialog& Dialog, TMsgLanguage Language) {
  Dialog.Font()->Assign(IEGetDialogFont());
  Dialog.ButtonCancel->SetCaption("&" + IEGetLanguageMessage(4, Language));
  // The caption is measured in the button's own font, so the dialog font has to be assigned
  // before. The button is only ever widened, never made narrower.
  TBitmap scratch(1, 1);
  scratch.Canvas()->SetFont(Dialog.ButtonCancel->Font());
  const int32_t need = scratch.Canvas()->TextWidth(StripHotkey(Dialog.ButtonCancel->Caption())) + 16;
  if (Dialog.ButtonCancel->Width() < need) Dialog.ButtonCancel->SetWidth(need);
}

// ---------------------------------------------------------------------------
// The creators

namespace {

// What the creating component hands the form.
struct TPreviewsRequest {
  TMsgLanguage Language = msSystem;
  bool Simplified = true;
  TIOPreviewsParams Options;
  TIEDitherMethod Dither = ieThreshold;
  TFont* Font = nullptr;  // the component's preview font, or nullptr
  std::function<void(TForm*)> BeforeShow;
};

// The settings of a single-image or a multi-image component.
template <class TComponentOf>
TPreviewsRequest RequestOf(const TComponentOf& C) {
  // Both component classes offer the same getters, so one template serves them. BeforeShow stays
  // empty and is left to the caller.
  TPreviewsRequest r;
  r.Language = C.MsgLanguage();
  r.Simplified = C.SimplifiedParamsDialogs();
  r.Options = C.PreviewsParams();
  r.Dither = C.DefaultDitherMethod();
  // With nullptr RunPreviews takes the general dialog font.
  r.Font = C.PreviewFontEnabled() ? C.PreviewFont() : nullptr;
  return r;
}

bool RunPreviews(TIEBitmap* Source, TIOParamsVals& Params, TPreviewParams Pages, const TPreviewsRequest& R) {
  TfIOPreviews form(nullptr);
  // Has to come before SetPreviewParams, which looks at the file type. The form keeps only the
  // pointer, so Params has to outlive the modal run.
  form.fParams = &Params;
  form.SetSource(Source);
  form.SetLanguage(R.Language);
  form.fSimplified = R.Simplified;
  form.DefaultLockPreview = R.Options.Contains(ioppDefaultLockPreview);
  form.fDefaultDitherMethod = R.Dither;
  form.btnApply->SetVisible(R.Options.Contains(ioppApplyButton));
  form.Font()->Assign(R.Font != nullptr ? R.Font : IEGetDialogFont());
  // Without a page to show, the form is given up before it ever appears, and the caller gets the
  // same false as for Cancel.
  if (!form.SetPreviewParams(Pages)) return false;
  if (R.Simplified) {
    const int32_t ppi = Screen->PixelsPerInch();
    form.PageControl1->SetHeight(static_cast<int32_t>(1.3541666666666667 * ppi));
    form.SetHeight(static_cast<int32_t>(3.8333333333333333 * ppi));
  }
  // A form can be activated again, for instance when a colour picker over it closes. Only the
  // first activation may fill it, or the changes made so far would be lost.
  form.OnActivate = [&form](TObject*) {
    if (!form.Initialized()) form.FormActivate();
  };
  // Called after the settings above and before the form is visible, so a handler can still alter
  // it.
  if (R.BeforeShow) R.BeforeShow(&form);
  return form.ShowModal() == mrOk;
}

}  // namespace

bool IEShowPreviewsDialog(TRedarAzIO& IO, TPreviewParams Pages) {
  if (IO.IEBitmap() == nullptr) return false;
  TPreviewsRequest r = RequestOf(IO);
  // The handler is looked up when the form is about to be shown. IO is captured by reference,
  // which holds because the modal run ends before this function returns.
  r.BeforeShow = [&IO](TForm* Form) {
    if (IO.OnIOPreview) IO.OnIOPreview(&IO, Form);
  };
  return RunPreviews(IO.IEBitmap(), IO.Params(), Pages, r);
}

bool IEDoPreviewsOfMIO(TRedarAzMIO& MIO, int32_t Index, TPreviewParams Pages) {
  if (MIO.ParamsCount() == 0) return false;
  // A negative Index stands for all images: record 0 is edited in their place.
  const int32_t idx = Index < 0 ? 0 : Index;
  if (idx >= MIO.ParamsCount()) return false;
  TRedarAzMView* grid = MIO.AttachedMView();
  // The dialog gets its own copy, so the grid's bitmap is released at once and not held during the
  // modal run.
  TIEBitmap image;
  if (grid != nullptr) {
    if (TIEBitmap* b = grid->GetTIEBitmap(idx)) {
      image.Assign(b);
      grid->ReleaseBitmap(idx, false);
    }
  }
  // Also the way out when no grid is attached or the grid has no bitmap for idx.
  if (image.IsEmpty()) return false;
  TIOParamsVals* p = MIO.Params(idx);
  if (!RunPreviews(&image, *p, Pages, RequestOf(MIO))) return false;
  // After OK with Index -1 and three records, record 0 is copied over records 1 and 2. The copy
  // takes in the whole record, not just the fields of the page shown.
  if (Index < 0)
    for (int32_t i = 1; i < MIO.ParamsCount(); ++i) MIO.Params(i)->Assign(p);
  return true;
}

void IEInstallPreviewsDialog() {
  // The components reach the dialog through these two hooks, so this has to run before their calls
  // can show it.
  IESetPreviewsDialogHook([](TRedarAzIO& IO, TPreviewParams Pages) { return IEShowPreviewsDialog(IO, Pages); });
  IEMIOPreviewsDialogHook.Install(
      [](TRedarAzMIO* MIO, int32_t Index, TPreviewParams Pages) { return IEDoPreviewsOfMIO(*MIO, Index, Pages); });
}

}  // namespace ie
