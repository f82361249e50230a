// The main window's construction: menu, toolbar, side panel with its six
// tabs, the views and the hidden labels.
#include "app/mainform.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "app/controls/colorpickerbutton.h"
#include "app/controls/drawcombobox.h"
#include "app/controls/jantracker.h"
#include "app/controls/jvairbrush.h"
#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "app/cursors.h"
#include "app/dataroot.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/blit.h"

namespace hair {

namespace {
// Builds the main window in code and keeps a file-wide pointer to it. The constructor runs the
// builders one after another; they create the controls, put them into the window's slots and wire
// their events through lambdas to methods of TF_HAIR. Menu entries, toolbar buttons and side-panel
// buttons often share one handler, so a command behaves alike wherever it is started. Resizing
// feeds back into layout: the toolbar rewraps its buttons, the side panel narrows its tabs, and
// the box of the "Colors" tab shrinks its controls. The builders' order matters, since later steps
// use controls made by earlier ones.
TF_HAIR* gMainWindow = nullptr;
}

// Null until a main window's constructor body starts and again after that window is destroyed. The
// pointer is set before the builders run, so a caller during construction can get a window whose
// controls are not there yet.
TF_HAIR* MainWindow() { return gMainWindow; }

// Shared by the headers' command buttons. It sets the looks and the parent but neither bounds nor
// click handler; the caller must give both.
TLbButton* MakeCommandButton(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption,
                             const char* Hint) {
  auto* b = new TLbButton(Owner);
  b->SetName(Name);
  b->SetCaption(Caption);
  b->SetHint(Hint);
  b->SetShowHint(true);
  b->SetParent(Parent);
  // The face of the headers' speed buttons, with the focus shown on it.
  b->SetColor(clWindow);
  b->SetAlignment(taLeftJustify);
  b->SetShadowColor(clBlack);
  return b;
}

// A set OnPaintPanel replaces the base painting completely, so that handler has to draw what the
// page control would have drawn, its tabs included. Without one the standard look remains.
void TSidePanel::Paint() {
  if (OnPaintPanel)
    OnPaintPanel(Canvas());
  else
    TPageControl::Paint();
}

// Gaining the focus repaints the panel, as losing it does in DoExit, so a focus mark drawn by the
// paint code cannot stay stale.
void TSidePanel::DoEnter() {
  TPageControl::DoEnter();
  Invalidate();
}

void TSidePanel::DoExit() {
  TPageControl::DoExit();
  Invalidate();
}

// Fits the tabs to the new width, then lets the window move what depends on it through OnResized.
// The base call comes first so that the client width read below is up to date.
void TSidePanel::Resize() {
  TPageControl::Resize();
  // Counting at least one page keeps the division below valid while the control has no sheets yet.
  const int32_t pages = std::max<int32_t>(1, PageCount());
  // Four pixels are held back and the rest is shared out, between 1 and 53 a tab. With six pages a
  // client width of 324 gives 320 / 6 = 53, and 200 gives 196 / 6 = 32; a wide, maximised panel
  // stays at 53.
  SetTabWidth(std::clamp((ClientWidth() - 4) / pages, 1, 53));
  if (OnResized) OnResized();
}

THairToolBar::THairToolBar(TComponent* AOwner) : TCustomControl(AOwner) {}

void THairToolBar::Resize() {
  TCustomControl::Resize();
  ArrangeButtons();
}

// Wraps the buttons into rows and makes the bar as high as the rows need. It places the child
// controls in child order, so the order in which the buttons were parented is the order on screen.
void THairToolBar::ArrangeButtons() {
  // Setting the height below can call Resize, which calls this method again; the flag stops that
  // recursion. With no buttons the bar keeps its present height, as zero rows would collapse it.
  if (fArranging || ControlCount() == 0) return;
  fArranging = true;
  // A button is 40 wide and the next starts 41 further on; the last in a row needs no gap, hence
  // the added kStep - kButton. Width 1006 gives 1005 / 41 = 24 a row, so 21 buttons fit in one.
  // Width 400 gives 399 / 41 = 9, so they take three rows and the bar becomes 120 high.
  constexpr int32_t kButton = 40, kStep = 41, kLeft = 2;
  // As many buttons a row as fit (at least one), in their order.
  const int32_t perRow = std::max<int32_t>(1, (Width() - kLeft + kStep - kButton) / kStep);
  int32_t rows = 0;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    const int32_t row = i / perRow, column = i % perRow;
    Controls(i)->SetBounds(kLeft + column * kStep, row * kButton, kButton, kButton);
    rows = row + 1;
  }
  // The height is touched only when the row count changed it, which spares a needless round of
  // realigning the window.
  if (Height() != rows * kButton) SetHeight(rows * kButton);
  fArranging = false;
  Invalidate();
}

// Fills the bar with a gradient from kMoneyGreen at the left edge to kDarkGreen at the right.
void THairToolBar::Paint() {
  // GradientFill takes 16-bit colour channels with the value in the high byte, so 0x80 becomes
  // 0x8000. A TColor holds red in its lowest byte, then green, then blue, which is why the shifts
  // are 0, 8 and 16.
  auto channel = [](TColor c, int shift) { return static_cast<uint16_t>(((c >> shift) & 0xFF) << 8); };
  TTriVertex v[2];
  v[0].x = 0;
  v[0].y = 0;
  v[0].Red = channel(kMoneyGreen, 0);
  v[0].Green = channel(kMoneyGreen, 8);
  v[0].Blue = channel(kMoneyGreen, 16);
  v[1].x = Width();
  v[1].y = Height();
  v[1].Red = channel(kDarkGreen, 0);
  v[1].Green = channel(kDarkGreen, 8);
  v[1].Blue = channel(kDarkGreen, 16);
  // The rectangle is named by two indexes into v: vertex 0 is its upper left corner and vertex 1
  // its lower right.
  TGradientRect r{0, 1};
  GradientFill(Canvas(), v, 2, &r, 1, GRADIENT_FILL_RECT_H);
}

// Sets the font and the client size before the builders run, so the controls are made and aligned
// against the design's size of 1006 x 698.
TF_HAIR::TF_HAIR(TComponent* AOwner) : TForm(AOwner) {
  gMainWindow = this;
  SetName("F_HAIR");
  SetColor(kMoneyGreen);
  SetScaled(false);
  Font()->SetName("DejaVu Sans");
  Font()->SetHeight(-11);
  SetClientWidth(1006);
  SetClientHeight(698);
  BuildLabels();
  BuildMenu();
  BuildToolBar();
  BuildSidePanel();
  BuildPrintButtons();
  BuildViews();
  // Has to follow both BuildSidePanel and BuildPrintButtons: its rows also name print buttons that
  // BuildSidePanel does not create, and it calls methods on them without a null test.
  SetSidePanelTabOrder();
  Timer1 = new TTimer(this);
  // The timer starts switched off, so no tick arrives until some handler enables it.
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
  // The form's own events are connected last, so FormCreate, FormActivate and FormCloseQuery
  // cannot run through them while controls are still missing.
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnCloseQuery = [this](TObject* s, bool& CanClose) { FormCloseQuery(s, CanClose); };
}

// Clears the pointer only if it still names this window; a window built later has put itself there
// and must stay registered.
TF_HAIR::~TF_HAIR() {
  if (gMainWindow == this) gMainWindow = nullptr;
}

// Uses invisible labels as a table of message texts: code that needs a message reads the label's
// caption. Some texts, such as Label19's, end in a space so that a name can follow directly;
// trimming them would run the words together. The last three start empty.
void TF_HAIR::BuildLabels() {
  // The slot is a reference to the window's pointer member, so the lambda fills the member itself.
  // The label is hidden before it gets its parent and so does not flash up in the window.
  auto label = [this](TLabel*& L, const char* Name, const std::string& Text) {
    L = new TLabel(this);
    L->SetName(Name);
    L->SetCaption(Text);
    L->SetVisible(false);
    L->SetParent(this);
  };
  label(Label1, "Label1", "File not found.");
  label(Label2, "Label2", "There is no image in the clipboard.");
  label(Label3, "Label3", "To delete a photo, select it first! ");
  label(Label4, "Label4", "First click on a photo, then choose a hairstyle!");
  label(Label5, "Label5", "There is no connected camera or scanner.");
  label(Label6, "Label6", "Do you really want to permanently DELETE the selected photo(s)?");
  label(Label10, "Label10", "Do you really want to DELETE the selected gallery photo?");
  label(Label11, "Label11", "You must select a rectangle before you crop it.");
  label(Label16, "Label16", "Reset to the default colors and options?");
  label(Label19, "Label19", "Do you really want to DELETE ALL PHOTOS of ");
  label(Label20, "Label20", "Are you sure? Confirm the folder delete. ");
  label(Label21, "Label21", "First open or create a folder in the Gallery tab!");
  label(Label25, "Label25", "Only Styles 6 have side view!");
  label(Label26, "Label26", "Unable to read the image file ");
  label(Label27, "Label27", "Unable to read the hairstyle file ");
  label(Label28, "Label28", "The photo is damaged and could be read only in part: ");
  label(Label29, "Label29",
        "The work on this photo was neither saved nor recorded to the gallery. Save it before closing?");
  label(Label30, "Label30",
        "The work on this photo was neither saved nor recorded to the gallery. Save it before another photo "
        "takes its place?");
  label(Label31, "Label31",
        "The work on this hairstyle (its cuts and colours) was neither saved nor recorded to the gallery. Save it "
        "before another hairstyle takes its place?");
  label(Label32, "Label32",
        "Nothing was saved: the picture can be saved only in the types of the list, and none of them is the type "
        "of the name ");
  label(Label33, "Label33", "The picture could not be saved to ");
  label(lbW, "lbW", "");
  label(lbH, "lbH", "");
  label(LbFN, "LbFN", "");
  // An invisible list kept for its items. It has seven entries, as many as the type buttons in
  // BuildSidePanel, which pass their index 0 to 6 to SelectType; a change in the number or order
  // of types touches both places.
  CB_TIPO = new TListBox(this);
  CB_TIPO->SetName("CB_TIPO");
  CB_TIPO->SetVisible(false);
  CB_TIPO->SetParent(this);
  for (const char* t : {"Short and Light", "Short and Dark", "Medium and Light", "Medium and Dark", "Long and Light",
                        "Long and Dark", "For Men"})
    CB_TIPO->Items()->Add(t);
}

// Creates the menu from two small helpers: top adds a heading to the bar, item adds an entry under
// a heading. A heading must be created before its entries, because item adds to the parent at
// once.
void TF_HAIR::BuildMenu() {
  using Handler = void (TF_HAIR::*)(TObject*);
  MM_MENU = new TMainMenu(this);
  MM_MENU->SetName("MM_MENU");
  auto top = [this](TMenuItem*& Slot, const char* Caption) {
    Slot = new TMenuItem(this);
    Slot->SetCaption(Caption);
    MM_MENU->Items()->Add(Slot);
  };
  // An empty shortcut text assigns no key, a null handler leaves the entry without a click action,
  // and a null Slot means that nobody needs the entry later; the separator "-" uses all three. The
  // handler is captured by value because the parameter is gone when the click comes.
  auto item = [this](TMenuItem* Parent, TMenuItem** Slot, const char* Caption, const char* Shortcut, Handler H) {
    auto* m = new TMenuItem(this);
    m->SetCaption(Caption);
    if (Shortcut[0] != '\0') m->SetShortCut(TextToShortCut(Shortcut));
    if (H != nullptr) m->OnClick = [this, H](TObject* s) { (this->*H)(s); };
    Parent->Add(m);
    if (Slot != nullptr) *Slot = m;
  };
  top(Arquivo1, "&File");
  // The entry calls the toolbar button's own handler, as Crop Photo and Haircut do further down,
  // so the menu and the button cannot drift apart.
  item(Arquivo1, &AbrirFoto1, "&Open Photo", "Ctrl+O", &TF_HAIR::BT_ABRIRClick);
  item(Arquivo1, &Salvarcomo1, "&Save As...", "Ctrl+S", &TF_HAIR::Salvarcomo1Click);
  item(Arquivo1, &ConfigurarImpressora1, "Pr&int Setup", "Ctrl+I", &TF_HAIR::ConfigurarImpressora1Click);
  item(Arquivo1, &Imprimir1, "&Print", "Ctrl+P", &TF_HAIR::Imprimir1Click);
  // Ctrl+X belongs to Exit in this program, and the Edit menu has no Cut entry; keep that in mind
  // before giving the key to an editing command.
  item(Arquivo1, &Sair1, "E&xit", "Ctrl+X", &TF_HAIR::Sair1Click);
  top(Editar1, "&Edit");
  item(Editar1, &Desfazer1, "&Undo", "Ctrl+Z", &TF_HAIR::Desfazer1Click);
  item(Editar1, &Refazer1, "&Redo", "Ctrl+Y", &TF_HAIR::Redo1Click);
  item(Editar1, &Copiar1, "&Copy", "Ctrl+C", &TF_HAIR::Copiar1Click);
  item(Editar1, &Colar1, "&Paste", "Ctrl+V", &TF_HAIR::Colar1Click);
  item(Editar1, nullptr, "-", "", nullptr);
  // Ins and Del work as menu shortcuts for the hairstyle, so a new control that needs these keys
  // for itself has to reckon with the menu.
  item(Editar1, &Inserir1, "&Show Hairstyle", "Ins", &TF_HAIR::Inserir1Click);
  item(Editar1, &ApagarCabelo1, "&Hide Hairstyle", "Del", &TF_HAIR::ApagarCabelo1Click);
  top(Imagem1, "&Image");
  item(Imagem1, &Flip1, "&Flip", "Ctrl+F", &TF_HAIR::Flip1Click);
  item(Imagem1, &CapturaTWAIN1, "&Select Camera", "Ctrl+D", &TF_HAIR::CapturaTWAIN1Click);
  item(Imagem1, &CropPhoto1, "&Crop Photo", "F10", &TF_HAIR::BT_CROPClick);
  top(Ferramentas1, "&Tools");
  item(Ferramentas1, &AutomaticHairstylesSequence1, "&Automatic Hairstyles Display", "Ctrl+A",
       &TF_HAIR::AutomaticHairstylesSequence1Click);
  item(Ferramentas1, &ColorPreview1, "&Color Preview", "F11", &TF_HAIR::ColorPreview1Click);
  item(Ferramentas1, &PreviewHaistyles1, "&Hairstyles Preview", "F12", &TF_HAIR::PreviewHaistyles1Click);
  item(Ferramentas1, &Opcoes1, "&Preferences", "F3", &TF_HAIR::Opcoes1Click);
  top(Retoque1, "&Retouch");
  item(Retoque1, &Haircut1, "&Haircut", "", &TF_HAIR::BT_DRAWClick);
  item(Retoque1, &ContaGotas1, "&Eyedropper", "", &TF_HAIR::ContaGotas1Click);
  item(Retoque1, &Balde1, "&Paint Bucket", "", &TF_HAIR::Balde1Click);
  item(Retoque1, &Manchar1, "&Blur", "", &TF_HAIR::Manchar1Click);
  item(Retoque1, &RetoqSmudge, "&Smudge", "", &TF_HAIR::RetoqSmudgeClick);
  item(Retoque1, &RetoqClone, "&Clone", "", &TF_HAIR::RetoqCloneClick);
  item(Retoque1, &Maquiagem1, "&Make-Up", "", &TF_HAIR::Maquiagem1Click);
  top(Galeria1, "&Gallery");
  item(Galeria1, &AddtoGallery1, "&Record to Gallery", "Ctrl+G", &TF_HAIR::AddtoGallery1Click);
  item(Galeria1, &Createapersonsfolder1, "&Create a person's folder", "", &TF_HAIR::Createapersonsfolder1Click);
  item(Galeria1, &Deletegalleryphotos1, "&Delete Gallery photo(s)", "", &TF_HAIR::Deletegalleryphotos1Click);
  item(Galeria1, &Deletegalleryfolder1, "Delete Gallery &folder", "", &TF_HAIR::Deletegalleryfolder1Click);
  top(Ajuda1, "&Help");
  item(Ajuda1, &SobreoPrograma1, "&About", "", &TF_HAIR::SobreoPrograma1Click);
  // The menu is attached to the form once it is complete, so the window does not have to follow it
  // entry by entry.
  SetFormMenu(this, MM_MENU);
}

// Creates the toolbar from one table. A new button needs a row in the table, its slot in the
// window, a picture and a handler; the loop does the rest.
void TF_HAIR::BuildToolBar() {
  using Handler = void (TF_HAIR::*)(TObject*);
  ToolBar2 = new THairToolBar(this);
  ToolBar2->SetName("ToolBar2");
  ToolBar2->SetParent(this);
  ToolBar2->SetAlign(alTop);
  ToolBar2->SetHeight(40);
  struct Spec {
    TLbSpeedButton** Slot;
    const char* Name;
    const char* Glyph;  // its picture (app/resources/toolbar)
    const char* Hint;
    Handler H;
    bool Tool;  // one of the radio group BT_SCROLL .. BT_SQUARE
  };
  // The order of the rows is the order on screen. The last field puts a button into the radio
  // group of tools; the others are plain commands that leave the chosen tool pressed.
  const Spec specs[] = {
      {&BT_ABRIR, "BT_ABRIR", "open", "Open", &TF_HAIR::BT_ABRIRClick, false},
      {&BT_SALVAR, "BT_SALVAR", "save", "Save", &TF_HAIR::BT_SALVARClick, false},
      {&BT_IMPRIMIR, "BT_IMPRIMIR", "print", "Print", &TF_HAIR::BT_IMPRIMIRClick, false},
      {&BT_COPY, "BT_COPY", "copy", "Copy", &TF_HAIR::BT_COPYClick, false},
      {&BT_PASTE, "BT_PASTE", "paste", "Paste", &TF_HAIR::BT_PASTEClick, false},
      {&BT_CAMERA, "BT_CAMERA", "camera", "Select Camera or Scanner", &TF_HAIR::BT_CAMERAClick, false},
      {&BT_SCROLL, "BT_SCROLL", "move", "Move, Resize Hairstyle", &TF_HAIR::BT_SCROLLClick, true},
      {&BT_DRAW, "BT_DRAW", "haircut", "Haircut", &TF_HAIR::BT_DRAWClick, true},
      {&BT_CONTAGOTAS, "BT_CONTAGOTAS", "eyedropper", "Eyedropper", &TF_HAIR::BT_CONTAGOTASClick, true},
      {&BT_BLUR, "BT_BLUR", "blur", "Blur", &TF_HAIR::BT_BLURClick, true},
      {&BT_SMUDGE, "BT_SMUDGE", "smudge", "Smudge", &TF_HAIR::BT_SMUDGEClick, true},
      {&BT_CLONE, "BT_CLONE", "clone", "Clone", &TF_HAIR::BT_CLONEClick, true},
      {&BT_SPRAY, "BT_SPRAY", "spray", "Make-Up spray", &TF_HAIR::BT_SPRAYClick, true},
      {&BT_LACO, "BT_LACO", "lasso", "Lasso Select", &TF_HAIR::BT_LACOClick, true},
      {&BT_SQUARE, "BT_SQUARE", "rectangle", "Rectangle select", &TF_HAIR::BT_SQUAREClick, true},
      {&BT_CROP, "BT_CROP", "crop", "Crop selected rectangle", &TF_HAIR::BT_CROPClick, false},
      {&BT_AUTO, "BT_AUTO", "auto", "Automatic Display", &TF_HAIR::BT_AUTOClick, false},
      {&BT_CORES, "BT_CORES", "colors", "Color Preview", &TF_HAIR::BT_CORESClick, false},
      {&BT_PREVIEW, "BT_PREVIEW", "preview", "Hairstyles Preview", &TF_HAIR::BT_PREVIEWClick, false},
      {&BT_GALLERY, "BT_GALLERY", "gallery", "Record to Gallery", &TF_HAIR::BT_GALLERYClick, false},
      {&BT_SAIR, "BT_SAIR", "exit", "Exit", &TF_HAIR::BT_SAIRClick, false},
  };
  // First positions in a single row, with the same left edge of 2 and step of 41 that
  // ArrangeButtons uses. That method sets the final places and wraps the row where the window is
  // narrow.
  int32_t x = 2;
  for (const auto& s : specs) {
    auto* b = new TLbSpeedButton(this);
    b->SetName(s.Name);
    // A picture and a hint, no caption.
    b->SetCaption("");
    b->SetGlyph(ToolbarGlyph(s.Glyph).get());
    b->SetHint(s.Hint);
    b->SetShowHint(true);
    b->SetParent(ToolBar2);
    b->SetBounds(x, 0, 40, 40);
    b->SetFlat(true);
    b->SetColor(kMoneyGreen);
    if (s.Tool) b->SetGroupIndex(1);
    // The table lives only as long as this function, while the click lambda lives on with the
    // button. The handler is therefore copied out and captured by value; capturing the row by
    // reference would leave it dangling.
    const Handler h = s.H;
    b->OnClick = [this, h](TObject* sender) { (this->*h)(sender); };
    *s.Slot = b;
    ToolButtons.push_back(b);
    x += 41;
  }
  // One tool of the group starts pressed: moving and resizing the hairstyle, which matches the
  // mouse interaction BuildViews gives the main view.
  BT_SCROLL->SetDown(true);
  ToolBar2->ArrangeButtons();
}

// Fills the panel tab by tab with the help of local lambdas that create a header, a grid or a
// button in the common look. Starting values of the check box and the dials are set before their
// handlers are connected, so building the panel does not set off an adjustment.
void TF_HAIR::BuildSidePanel() {
  jvPageControl1 = new TSidePanel(this);
  jvPageControl1->SetName("jvPageControl1");
  jvPageControl1->SetParent(this);
  jvPageControl1->SetAlign(alRight);
  jvPageControl1->SetWidth(324);
  jvPageControl1->SetTabWidth(53);
  jvPageControl1->SetTabHeight(25);
  jvPageControl1->SetColor(kPanelGreen);
  jvPageControl1->OnPaintPanel = [this](TCanvas* c) { PaintPageControl(c); };
  jvPageControl1->OnResized = [this] { PlaceHeaderButtons(); };
  // The slots and the captions run in parallel: entry i of both belongs to the sheet named
  // "TabSheet" plus i + 1. Inserting a tab in the middle shifts the names of those behind it.
  TTabSheet** sheets[] = {&TabSheet1, &TabSheet2, &TabSheet3, &TabSheet4, &TabSheet5, &TabSheet6};
  const char* captions[] = {"Photos", "Styles", "Colors", "Gallery", "Preview", "Camera"};
  for (int i = 0; i < 6; ++i) {
    auto* t = new TTabSheet(this);
    t->SetName("TabSheet" + std::to_string(i + 1));
    t->SetCaption(captions[i]);
    t->SetPageControl(jvPageControl1);
    t->SetColor(kMoneyGreen);
    *sheets[i] = t;
  }
  // The coloured header panel at the top of a tab.
  auto header = [this](TTabSheet* Sheet, int32_t Height) {
    auto* p = new TPanel(this);
    p->SetParent(Sheet);
    p->SetAlign(alTop);
    p->SetHeight(Height);
    p->SetBevelOuter(bvNone);
    p->SetColor(kHeaderGreen);
    return p;
  };
  // Gives the five thumbnail lists one look: 90 x 90 cells, three a row, in the space the header
  // leaves. What differs, such as multiple selection or thumbnail-only storage, is set on the
  // single grid afterwards.
  auto grid = [this](TTabSheet* Sheet, const char* Name) {
    auto* g = new ie::TRedarAzMView(this);
    g->SetName(Name);
    g->SetParent(Sheet);
    g->SetAlign(alClient);
    g->SetThumbWidth(90);
    g->SetThumbHeight(90);
    g->SetGridWidth(3);
    g->SetStyle(ie::iemsFlat);
    g->SetSelectionColor(clRed);
    g->SetThumbnailsBorderWidth(3);
    g->SetThumbnailsBorderColor(kFrameGrey);
    g->SetBackgroundStyle(ie::iebsGradient);
    return g;
  };

  // Makes a small radio button. The collections use group 2 and the types group 3, so choosing a
  // type does not release the pressed collection.
  auto small = [this](TWinControl* Parent, TLbSpeedButton*& Slot, const char* Name, const char* Caption,
                      const char* Hint, int32_t Group, int32_t X, int32_t Y, int32_t W) {
    Slot = new TLbSpeedButton(this);
    Slot->SetName(Name);
    Slot->SetCaption(Caption);
    Slot->SetHint(Hint);
    Slot->SetShowHint(true);
    Slot->SetParent(Parent);
    Slot->SetBounds(X, Y, W, 24);
    Slot->SetGroupIndex(Group);
  };
  // A command button of a header (it takes the keyboard's focus).
  auto command = [this](TWinControl* Parent, TLbButton*& Slot, const char* Name, const char* Caption,
                        const char* Hint, int32_t X, int32_t Y, int32_t W) {
    Slot = MakeCommandButton(this, Parent, Name, Caption, Hint);
    Slot->SetBounds(X, Y, W, 24);
  };
  // The maximise button at the right end of a tab's header; the five share
  // one handler and keep the state in their tags.
  auto maximise = [this, &command](TPanel* Header, TLbButton*& Slot, const char* Name) {
    command(Header, Slot, Name, "Max", "Maximize", 270, 4, 36);
    Slot->OnClick = [this](TObject* s) { BTMAX1Click(s); };
  };

  TPanel* photos = header(TabSheet1, 32);
  command(photos, BTDELETE, "BTDELETE", "Delete Photo(s)", "Delete Photo(s)", 4, 4, 110);
  BTDELETE->OnClick = [this](TObject* s) { BTDELETEClick(s); };
  maximise(photos, BTMAX1, "BTMAX1");
  IEMV_Fotos = grid(TabSheet1, "IEMV_Fotos");
  // The strip shows photos upright, as they open.
  IEMV_Fotos->EnableAdjustOrientation = true;
  // It keeps thumbnails, not the photos: each is decoded at reduced size
  // (or taken from the photo's EXIF thumbnail) by the grid's background
  // loaders.
  IEMV_Fotos->SetStoreType(ie::ietThumb);
  IEMV_Fotos->SetEnableMultiSelect(true);
  // Photos can also be selected by dragging a region; the gallery's grid gets the mouse-up option
  // alone.
  IEMV_Fotos->MultiSelectionOptions = {ie::iemoRegion, ie::iemoSelectOnMouseUp};
  IEMV_Fotos->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    IEMV_FotosMouseUp(s, b, sh, x, y);
  };

  TPanel* styles = header(TabSheet2, 86);
  maximise(styles, BTMAX2, "BTMAX2");
  TLbSpeedButton** collections[] = {&BTS1, &BTS2, &BTS3, &BTS4, &BTS5, &BTS6, &BTS7, &BTS8};
  for (int i = 0; i < 8; ++i) {
    // For i = 0 the button is BTS1 with caption "1" and hint "Styles1"; for i = 7 it is BTS8 with
    // caption "U" and hint "User".
    const std::string caption = i < 7 ? std::to_string(i + 1) : "U";
    // This text is more than a tooltip: the click passes it to SelectCollection as the
    // collection's name. Rewording or translating it would ask for a collection of another name.
    const std::string hint = i < 7 ? "Styles" + std::to_string(i + 1) : "User";
    const std::string name = "BTS" + std::to_string(i + 1);
    small(styles, *collections[i], name.c_str(), caption.c_str(), hint.c_str(), 2, 4 + i * 28, 4, 26);
    (*collections[i])->OnClick = [this, hint](TObject*) { SelectCollection(hint); };
  }
  BTS7->SetDown(true);
  // The index i ties together the slot, the button's name and caption, the tooltip from
  // kStyleTypes and the number given to SelectType, so these tables must keep the same order and
  // length.
  TLbSpeedButton** types[] = {&BTCC, &BTCE, &BTMC, &BTME, &BTLC, &BTLE, &BTFM};
  for (int i = 0; i < 7; ++i) {
    small(styles, *types[i], kTypeButtonNames[i], kTypeButtonCaptions[i], kStyleTypes[static_cast<size_t>(i)].c_str(),
          3, 4 + i * 32, 32, 30);
    (*types[i])->OnClick = [this, i](TObject*) { SelectType(i); };
  }
  BTCC->SetDown(true);
  lbStyles = new TLabel(this);
  lbStyles->SetName("lbStyles");
  lbStyles->SetParent(styles);
  lbStyles->SetBounds(6, 62, 230, 16);
  lbStyles->SetTransparent(true);
  CHECK_SIDE = new TCheckBox(this);
  CHECK_SIDE->SetName("CHECK_SIDE");
  CHECK_SIDE->SetParent(styles);
  CHECK_SIDE->SetCaption("Side");
  CHECK_SIDE->SetHint("Show side view for Styles6?");
  CHECK_SIDE->SetShowHint(true);
  CHECK_SIDE->SetBounds(250, 60, 60, 20);
  CHECK_SIDE->SetColor(kHeaderGreen);
  // Checked before OnClick is connected, so the starting state does not run CHECK_SIDEClick.
  CHECK_SIDE->SetChecked(true);
  CHECK_SIDE->OnClick = [this](TObject* s) { CHECK_SIDEClick(s); };
  // A wrapped text between the header and the list of styles. It starts empty and hidden and
  // therefore takes no room from the list until it is shown.
  lbNoStyles = new TLabel(this);
  lbNoStyles->SetName("lbNoStyles");
  lbNoStyles->SetParent(TabSheet2);
  lbNoStyles->SetAlign(alTop);
  lbNoStyles->SetWordWrap(true);
  lbNoStyles->SetHeight(78);
  lbNoStyles->SetColor(kMoneyGreen);
  lbNoStyles->SetCaption("");
  lbNoStyles->SetVisible(false);
  IEMV_Styles = grid(TabSheet2, "IEMV_Styles");
  IEMV_Styles->SetSelectionWidth(5);
  IEMV_Styles->OnImageSelect = [this](TObject* s, int32_t idx) { IEMV_StylesImageSelect(s, idx); };

  // "Colors": the frame "Color Mix " (the final colour's picker, the line
  // width, the mix level), the spray intensity and the eight adjustment
  // dials (each 240 x 30 with a 30 x 16 thumb, its caption on its left), the
  // frame " Gradient Box " with the HSV box, and the three buttons. They
  // stand in a box that scrolls when the window is too low to show them
  // all (a 1024 x 600 screen), and narrow a little to leave room for its
  // scroll bar.
  TabSheet3->SetColor(kPanelGreen);
  ColorsBox = new TScrollBox(this);
  ColorsBox->SetName("ColorsBox");
  ColorsBox->SetParent(TabSheet3);
  ColorsBox->SetAlign(alClient);
  ColorsBox->SetBorderStyle(bsNone);
  ColorsBox->SetColor(kPanelGreen);
  // The box can be resized while its controls are still being made; PlaceColorsControls returns
  // early in that case.
  ColorsBox->OnResize = [this](TObject*) { PlaceColorsControls(); };
  TWinControl* colors = ColorsBox;
  auto frame = [this, colors](const char* Name, const char* Caption, int32_t Y, int32_t H) {
    auto* g = new TGroupBox(this);
    g->SetName(Name);
    g->SetParent(colors);
    g->SetCaption(Caption);
    g->SetColor(kPanelGreen);
    g->SetBounds(2, Y, 308, H);
    return g;
  };
  auto caption = [this](TWinControl* Parent, const char* Text, int32_t X, int32_t Y, int32_t W) {
    auto* l = new TLabel(this);
    l->SetParent(Parent);
    l->SetCaption(Text);
    l->SetTransparent(true);
    l->SetBounds(X, Y, W, 16);
    return l;
  };
  // The range is set before the value, so the value is judged against the dial's own limits and
  // not the control's defaults.
  auto dial = [this](TWinControl* Parent, TjanTracker*& Slot, const char* Name, int32_t Min, int32_t Max,
                     int32_t Value, int32_t X, int32_t Y) {
    Slot = new TjanTracker(this);
    Slot->SetName(Name);
    Slot->SetParent(Parent);
    Slot->SetBounds(X, Y, 240, 30);
    Slot->SetTumbWidth(30);
    Slot->SetTumbHeight(16);
    Slot->SetMinimum(Min);
    Slot->SetMaximum(Max);
    Slot->SetValue(Value);
  };
  TGroupBox* mix = ColorMixFrame = frame("GroupBox2", "Color Mix ", 2, 106);
  OvalButton1 = new TColorPickerButton(this);
  OvalButton1->SetName("OvalButton1");
  OvalButton1->SetParent(mix);
  OvalButton1->SetBounds(6, 18, 105, 46);
  OvalButton1->SetFlat(true);
  OvalButton1->SetTransparent(false);
  OvalButton1->SetIndicatorBorder(ibSunken);
  OvalButton1->SetShowSystemColors(true);
  OvalButton1->SetPopupSpacing(8);
  OvalButton1->SetDefaultText("");
  OvalButton1->SetCustomText("");
  OvalButton1->SetHint("Final Color");
  OvalButton1->SetShowHint(true);
  caption(mix, "Line Width", 122, 20, 100);
  LineWidthComboBox1 = new TLineWidthComboBox(this);
  LineWidthComboBox1->SetName("LineWidthComboBox1");
  LineWidthComboBox1->SetParent(mix);
  LineWidthComboBox1->SetBounds(122, 38, 176, 23);
  // The limit of 20 goes in before the starting width of 10, so the choice falls within the list.
  LineWidthComboBox1->SetMaxLineWidth(20);
  LineWidthComboBox1->SetLineWidth(10);
  LineWidthComboBox1->SetHint("Line Width drop-down list");
  LineWidthComboBox1->SetShowHint(true);
  LineWidthComboBox1->OnClick = [this](TObject* s) { LineWidthComboBox1Click(s); };
  OvalButton1->OnClick = [this](TObject* s) { OvalButton1Click(s); };
  OvalButton1->OnChange = [this](TObject* s) { OvalButton1Change(s); };
  caption(mix, "Mix Level", 6, 77, 56);
  dial(mix, ColorMixDial, "ColorMixDial", 0, 100, 40, 62, 70);
  AirBrush = new TjvAirBrush(this);
  // The spray intensity and the eight adjustment dials, one per row.
  struct DialDef {
    TjanTracker** Slot;
    const char* Name;
    const char* Caption;
    int32_t Min, Max;
  } dials[] = {
      {&SprayDial, "SprayDial", "Spray Intensity", 0, 10},
      {&RedDial, "RedDial", "Red", -255, 255},
      {&GreenDial, "GreenDial", "Green", -255, 255},
      {&BlueDial, "BlueDial", "Blue", -255, 255},
      {&BrightnessDial, "BrightnessDial", "Brightness", -100, 255},
      {&ContrastDial, "ContrastDial", "Contrast", -100, 100},
      {&SaturationDial, "SaturationDial", "Saturation", 0, 255},
      {&SharpenDial, "SharpenDial", "Sharpen", 0, 30},
      {&DropShadowDial, "DropShadowDial", "Shadow", 0, 10},
  };
  int32_t y = 112;
  // Nine rows of 31 pixels starting at 112 leave y at 391. The gradient frame then runs from 393
  // to 527, and the buttons stand at 391 + 140 = 531. Another dial in the table moves both down by
  // itself.
  for (const auto& d : dials) {
    TLabel* l = caption(colors, d.Caption, 6, y + 7, 62);
    // The row is recognised by its slot's address. Its caption is too long for 62 pixels on one
    // line, so it wraps over the full height of the dial.
    if (d.Slot == &SprayDial) {
      l->SetWordWrap(true);
      l->SetBounds(6, y, 62, 30);
    }
    dial(colors, *d.Slot, d.Name, d.Min, d.Max, 0, 68, y);
    y += 31;
  }
  SprayDial->SetValue(5);
  SprayDial->SetHint("Spray Intensity");
  SprayDial->SetShowHint(true);
  SprayDial->onChangedValue = [this](TObject* s, int32_t v) { janTracker2ChangedValue(s, v); };
  // Red, green and blue share one handler; the sender is passed on for code that needs to know
  // which dial moved.
  RedDial->onChangedValue = [this](TObject* s, int32_t v) { RedDialChangedValue(s, v); };
  GreenDial->onChangedValue = [this](TObject* s, int32_t v) { RedDialChangedValue(s, v); };
  BlueDial->onChangedValue = [this](TObject* s, int32_t v) { RedDialChangedValue(s, v); };
  BrightnessDial->onChangedValue = [this](TObject* s, int32_t v) { BrightnessDialChangedValue(s, v); };
  ContrastDial->onChangedValue = [this](TObject* s, int32_t v) { ContrastDialChangedValue(s, v); };
  SaturationDial->onChangedValue = [this](TObject* s, int32_t v) { SaturationDialChangedValue(s, v); };
  SharpenDial->onChangedValue = [this](TObject* s, int32_t v) { SharpenDialChangedValue(s, v); };
  DropShadowDial->onChangedValue = [this](TObject* s, int32_t v) { DropShadowDialChangedValue(s, v); };
  TGroupBox* gradient = GradientFrame = frame("GroupBox1", " Gradient Box ", y + 2, 134);
  HSVBox1 = new ie::THSVBox(this);
  HSVBox1->SetName("HSVBox1");
  HSVBox1->SetParent(gradient);
  HSVBox1->SetHueBarWidth(50);
  HSVBox1->SetBackground(kMoneyGreen);
  HSVBox1->SetBounds(6, 18, 296, 110);
  HSVBox1->OnClick = [this](TObject* s) { HSVBox1Click(s); };
  y += 140;
  // y is captured by value here, so the step of 140 past the gradient frame has to come before
  // this lambda is defined. Moved below it, the step would leave the buttons on top of the frame.
  auto button = [this, y, colors](TBitBtn*& Slot, const char* Name, const char* Caption, const char* Hint, int32_t X,
                                  int32_t W) {
    Slot = new TBitBtn(this);
    Slot->SetName(Name);
    Slot->SetParent(colors);
    Slot->SetCaption(Caption);
    Slot->SetHint(Hint);
    Slot->SetShowHint(true);
    Slot->SetBounds(X, y, W, 26);
  };
  button(BT_UPDTHAIR, "BT_UPDTHAIR", "Update Color", "Update Color", 2, 92);
  button(BitBtn2, "BitBtn2", "Selection", "Hide/Show Selection", 96, 80);
  button(BitBtn1, "BitBtn1", "Original Hairstyle", "Undo", 178, 132);
  BT_UPDTHAIR->OnClick = [this](TObject* s) { BT_UPDTHAIRClick(s); };
  BitBtn2->OnClick = [this](TObject* s) { BitBtn2Click(s); };
  BitBtn1->OnClick = [this](TObject* s) { BitBtn1Click(s); };

  TPanel* gallery = header(TabSheet4, 90);
  // The gallery's commands, in two rows under the person list.
  for (auto [slot, name, caption, x, y, w] :
       {std::tuple{&BT_RECORD, "BT_RECORD", "Record to Gallery", 4, 34, 120},
        std::tuple{&BT_FOLDER, "BT_FOLDER", "Create a person's folder", 128, 34, 170},
        std::tuple{&BT_DELGALLERY, "BT_DELGALLERY", "Delete gallery photo(s)", 4, 62, 150},
        std::tuple{&BT_DELDIR, "BT_DELDIR", "Delete Gallery Folder", 158, 62, 140}})
    command(gallery, *slot, name, caption, caption, x, y, w);
  // The same handler as the toolbar's "Record to Gallery" button, so both record in the same way.
  BT_RECORD->OnClick = [this](TObject* s) { BT_GALLERYClick(s); };
  BT_FOLDER->OnClick = [this](TObject* s) { BT_FOLDERClick(s); };
  BT_DELGALLERY->OnClick = [this](TObject* s) { BT_DELGALLERYClick(s); };
  BT_DELDIR->OnClick = [this](TObject* s) { BT_DELDIRClick(s); };
  cbGallery = new TComboBox(this);
  cbGallery->SetName("cbGallery");
  cbGallery->SetParent(gallery);
  // The list style lets the user pick an existing entry but not type a name of his own; new
  // folders come from the button beside it.
  cbGallery->SetStyle(csDropDownList);
  cbGallery->SetSorted(true);
  cbGallery->SetBounds(6, 6, 184, 23);
  cbGallery->SetHint("Open a person's folder");
  cbGallery->SetShowHint(true);
  maximise(gallery, BTMAX3, "BTMAX3");
  IEMV_Gallery = grid(TabSheet4, "IEMV_Gallery");
  IEMV_Gallery->SetEnableMultiSelect(true);
  IEMV_Gallery->MultiSelectionOptions = {ie::iemoSelectOnMouseUp};
  IEMV_Gallery->SetThumbnailsBackgroundStyle(ie::iebsChessboard);
  IEMV_Gallery->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    IEMV_GalleryMouseUp(s, b, sh, x, y);
  };
  cbGallery->OnChange = [this](TObject* s) { cbGalleryChange(s); };
  // The list opens on the folders as they are now.
  cbGallery->OnDropDown = [this](TObject*) { RefreshPersonList(); };

  TPanel* preview = header(TabSheet5, 32);
  maximise(preview, BTMAX4, "BTMAX4");
  for (auto [l, name, left] : {std::tuple{&DRLabel11, "DRLabel11", 6}, std::tuple{&DRLabel9, "DRLabel9", 96}}) {
    *l = new TLabel(this);
    (*l)->SetName(name);
    (*l)->SetParent(preview);
    (*l)->SetBounds(left, 8, 88, 16);
    (*l)->SetTransparent(true);
    (*l)->SetCaption("");
  }
  IEMV_Preview = grid(TabSheet5, "IEMV_Preview");
  // The empty sets switch off the grid's built-in mouse and keyboard actions in this list, unlike
  // in the other four.
  IEMV_Preview->SetMouseInteract({});
  IEMV_Preview->SetKeyInteract({});

  maximise(header(TabSheet6, 32), BTMAX5, "BTMAX5");
  IEMV_Camera = grid(TabSheet6, "IEMV_Camera");
  IEMV_Camera->OnImageSelect = [this](TObject* s, int32_t idx) { IEMV_CameraImageSelect(s, idx); };
  // Connected after the six tabs are filled, so a page change during construction cannot reach the
  // handler while grids are missing.
  jvPageControl1->OnChange = [this](TObject* s) { jvPageControl1Change(s); };
}

// Numbers the header controls row by row and prepares the thumbnail lists and the "Colors" tab for
// keyboard use. In the gallery's row, for example, cbGallery gets 0, BT_PRINTG 1 and BTMAX3 2. The
// controls named must exist already.
void TF_HAIR::SetSidePanelTabOrder() {
  // Left to right, then top to bottom, in each tab's header.
  const std::vector<std::vector<TWinControl*>> headers = {
      {BTDELETE, BT_PrintPhotos, BTMAX1},
      {BTMAX2, BT_PrintStyles, CHECK_SIDE},
      {cbGallery, BT_PRINTG, BTMAX3, BT_RECORD, BT_FOLDER, BT_DELGALLERY, BT_DELDIR},
      {BT_PRINT, BTMAX4},
      {BT_PRINT2, BTMAX5}};
  for (const auto& row : headers)
    for (size_t i = 0; i < row.size(); ++i) row[i]->SetTabOrder(static_cast<int32_t>(i));
  // The thumbnail lists, after their headers: the arrows move the
  // selection; the focus shows as a dotted frame inside the selected
  // thumbnail's cell (the first while none is), within its border: outside
  // the cell the border, the next cell and the list's edge cover it.
  for (ie::TRedarAzMView* g : {IEMV_Fotos, IEMV_Styles, IEMV_Gallery, IEMV_Preview, IEMV_Camera}) {
    g->OnImageDraw = [g](TObject*, int32_t Idx, int32_t Left, int32_t Top, TCanvas* Canvas) {
      // SelectedImage is negative while nothing is selected; max turns that into 0, so the first
      // thumbnail carries the frame. Without the focus nothing is drawn.
      if (!g->Focused() || Idx != std::max(0, g->SelectedImage())) return;
      TRect r = Rect(Left, Top, Left + g->ThumbWidth(), Top + g->ThumbHeight());
      // One pixel inwards on each side: a 90 x 90 cell at (10, 20) gets its frame from (11, 21) to
      // (99, 109).
      Inflate(r, -1, -1);
      Canvas->DrawFocusRect(r);
    };
  }
  UpdateListTabStops();
  // The "Colors" tab's controls that take the focus come into view with it.
  for (TWinControl* c : std::initializer_list<TWinControl*>{LineWidthComboBox1, BT_UPDTHAIR, BitBtn2, BitBtn1})
    c->OnEnter = [this, c](TObject*) {
      // Climbs from the focused control to the direct child of the box that holds it. For the line
      // width box that is the whole "Color Mix " frame, which then scrolls into view with its
      // captions; the three buttons are direct children and scroll by themselves.
      TControl* inBox = c;
      while (inBox->Parent() != nullptr && inBox->Parent() != ColorsBox) inBox = inBox->Parent();
      ColorsBox->ScrollInView(inBox);
    };
}

// Takes empty lists out of the Tab key's path. The counts are read just once per call, so code
// that fills or empties a list has to call this again. The null test allows a call before the
// grids are made.
void TF_HAIR::UpdateListTabStops() {
  for (ie::TRedarAzMView* g : {IEMV_Fotos, IEMV_Styles, IEMV_Gallery, IEMV_Preview, IEMV_Camera})
    if (g != nullptr) g->SetTabStop(g->ImageCount() > 0);
}

void TF_HAIR::PlaceColorsControls() {
  // BitBtn1 is the last of the placed controls to be created, so its presence stands for the
  // others.
  if (ColorsBox == nullptr || BitBtn1 == nullptr) return;
  // The design's controls reach 312 pixels across; with the vertical
  // scroll bar, which shows when the box is lower than the controls reach
  // down, the box is narrower: the frames, the dials, the HSV box, the line
  // width box and the buttons give up the difference (never more than 40).
  // (The box has no border: its size is its client area with the bars.)
  const int32_t bottom = BitBtn1->Top() + BitBtn1->Height() + ColorsBox->VertPosition() + 2;
  // Top shrinks as the box is scrolled, so the scroll position is added back in the sum above to
  // get the true lower end: 531 + 26 + 2 = 559. In a box 316 wide and 500 high with a 17-pixel
  // scroll bar, room is 316 - 17 = 299.
  const int32_t room = ColorsBox->Width() - (bottom > ColorsBox->Height() ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  // With room 299 the controls give up 13 pixels; from 312 upwards they keep their design widths.
  // The subtractions start from the fixed design numbers, not from present widths, so repeated
  // calls do not shrink the controls further.
  const int32_t less = std::clamp(312 - room, 0, 40);
  ColorMixFrame->SetWidth(308 - less);
  GradientFrame->SetWidth(308 - less);
  LineWidthComboBox1->SetWidth(176 - less);
  for (TjanTracker* d : {ColorMixDial, SprayDial, RedDial, GreenDial, BlueDial, BrightnessDial, ContrastDial,
                         SaturationDial, SharpenDial, DropShadowDial})
    d->SetWidth(240 - less);
  HSVBox1->SetWidth(296 - less);
  BitBtn2->SetWidth(80 - less / 2);
  // The two buttons split the loss, and the odd pixel falls to this one. With less = 13, BitBtn2
  // becomes 74 wide and ends at 170; this one starts at 172 and is 125 wide, ending at 297, which
  // is 310 - 13. The gap of 2 stays.
  BitBtn1->SetBounds(178 - less / 2, BitBtn1->Top(), 132 - (less - less / 2), BitBtn1->Height());
  ColorsBox->UpdateScrollBars();
}

// Creates the visible main view in the room the toolbar and the side panel leave, then five
// invisible views that serve as holders for working images.
void TF_HAIR::BuildViews() {
  Image1 = new ie::TRedarAzView(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetAlign(alClient);
  Image1->SetBackground(kMoneyGreen);
  Image1->SetScrollBars(ssNone);
  Image1->SetAutoFit(true);
  Image1->SetAutoStretch(true);
  Image1->SetAutoShrink(true);
  Image1->SetEnableInteractionHints(true);
  // A press anywhere in the style's box takes the style, also in its
  // transparent parts (the face's opening), not the photo under them.
  Image1->SetSelectionOptions({ie::iesoAnimated, ie::iesoSizeable, ie::iesoMoveable, ie::iesoSelectTranspLayers});
  // A style dragged or resized by the mouse is a step Ctrl+Z takes back:
  // the program keeps it at the press (steps.cpp), the view keeps none.
  Image1->SetLayersAutoUndo(false);
  Image1->SetSelectionBase(ie::iesbBitmap);
  // Starts with moving and resizing layers, in step with the tool button pressed in BuildToolBar;
  // a change of the starting tool has to change both.
  Image1->SetMouseInteract({ie::miMoveLayers, ie::miResizeLayers});
  Image1->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    Image1MouseUp(s, b, sh, x, y);
  };
  Image1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int32_t x, int32_t y) {
    Image1MouseDown(s, b, sh, x, y);
  };
  Image1->OnMouseMove = [this](TObject* s, TShiftState sh, int32_t x, int32_t y) { Image1MouseMove(s, sh, x, y); };
  Image1->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { Image1KeyDown(s, k, sh); };
  Image1->OnResize = [this](TObject* s) { Image1Resize(s); };
  // Visibility is switched off before the parent is set, so these views do not appear in the
  // window. The background is passed in because two of them use white and the rest the window's
  // green.
  auto hidden = [this](ie::TRedarAzView*& Slot, const char* Name, TColor Background) {
    Slot = new ie::TRedarAzView(this);
    Slot->SetName(Name);
    Slot->SetVisible(false);
    Slot->SetParent(this);
    Slot->SetBackground(Background);
  };
  hidden(IEV_FotoOrig, "IEV_FotoOrig", kMoneyGreen);
  hidden(IEV_HairOrig, "IEV_HairOrig", kMoneyGreen);
  hidden(IEV_HairColor, "IEV_HairColor", kMoneyGreen);
  hidden(IEV_ColorMix, "IEV_ColorMix", clWhite);
  hidden(IEV_Aux, "IEV_Aux", clWhite);
}

}  // namespace hair
