// The processing preview dialog: its controls as designed (the frame at 96
// pixels per inch; FormResize places the views, buttons and page control
// for other sizes and resolutions).
#include <array>
#include <functional>

#include "imaging/dialogs/histogrambox.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/dialogs/procpreviews.h"
#include "imaging/dialogs/rulerbox.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/proc.h"
#include "imaging/views/redarazview.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/colors.h"
#include "platform/services/buttons.h"
#include "platform/services/checklst.h"
#include "platform/services/comctrls.h"
#include "platform/services/dialogs.h"
#include "platform/services/extctrls.h"
#include "platform/services/progressbar.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/timers.h"

namespace ie {

namespace {

// The designed client area (the window system's frame adds 8 x 34 to the
// 538 x 435 form).
constexpr int32_t kClientWidth = 530, kClientHeight = 401;

// A control of the form, named and placed on its parent.
template <class T>
T* NewControl(TComponent* Owner, TWinControl* Parent, const std::string& Name, int x, int y, int w, int h) {
  // Owner and Parent are separate because they often differ: the form owns the controls made here,
  // while the parent is the form, a page, a panel or a group box. The bounds are relative to the
  // parent, so a control at 8, 18 in a group box moves with the box.
  auto* c = new T(Owner);
  c->SetName(Name);
  c->SetParent(Parent);
  c->SetBounds(x, y, w, h);
  return c;
}

// A label sized to its text.
TLabel* NewLabel(TComponent* Owner, TWinControl* Parent, const std::string& Name, int x, int y,
                 const std::string& Text) {
  // Only the position is set. A label goes without the width and height that NewControl demands,
  // so a longer caption set later is not held to a designed size.
  auto* l = new TLabel(Owner);
  l->SetName(Name);
  l->SetParent(Parent);
  l->SetLeft(x);
  l->SetTop(y);
  l->SetCaption(Text);
  return l;
}

// All buttons made here are 25 high, so callers give only the width. Clicked may be null: the
// button then gets no handler and acts through its other properties alone, as Cancel does with its
// modal result.
TButton* NewButton(TComponent* Owner, TWinControl* Parent, const std::string& Name, int x, int y, int w,
                   const std::string& Text, std::function<void()> Clicked) {
  auto* b = NewControl<TButton>(Owner, Parent, Name, x, y, w, 25);
  b->SetCaption(Text);
  // The test matters because calling an empty std::function throws std::bad_function_call.
  if (Clicked) b->OnClick = [Clicked](TObject*) { Clicked(); };
  return b;
}

}  // namespace

// Needs PageControl1, so BuildFrame has to run before any page is made. Pages join the control in
// the order of the calls, which fixes the order of the tabs.
TTabSheet* TfPreviews::NewPage(const std::string& Name, const std::string& Caption) {
  auto* p = new TTabSheet(this);
  p->SetName(Name);
  p->SetCaption(Caption);
  p->SetPageControl(PageControl1);
  return p;
}

// Creates what stays in place whichever page shows, and must run before BuildPages, which hangs
// its pages on PageControl1. All coordinates are 96 dpi design values inside the 530 x 401 client
// area; for example the page control spans 10 to 520 and leaves a margin of 10 on both sides.
void TfPreviews::BuildFrame() {
  SetCaption("Previews");
  SetBorderIcons(TBorderIcons{biSystemMenu, biMaximize});
  SetClientSize(kClientWidth, kClientHeight);
  SetPosition(poScreenCenter);
  Font()->SetName("Tahoma");
  // A negative height measures the characters without the internal leading. At 96 dpi, 11 pixels
  // is the usual 8 point size: 8 * 96 / 72 = 10.67, rounded.
  Font()->SetHeight(-11);

  Image1 = new TImage(this);
  Image1->SetName("Image1");
  Image1->SetParent(this);
  Image1->SetAlign(alClient);

  Label1 = NewLabel(this, this, "Label1", 10, 7, "Source:");
  Label2 = NewLabel(this, this, "Label2", 231, 7, "Result:");
  RedarAz1 = NewControl<TRedarAzView>(this, this, "RedarAz1", 10, 23, 191, 135);
  RedarAz2 = NewControl<TRedarAzView>(this, this, "RedarAz2", 233, 23, 191, 135);
  // The user picks the part to preview by zooming and scrolling the source. Both actions arrive
  // through OnViewChange, which is how the result view learns that it has to follow.
  RedarAz1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  RedarAz1->OnViewChange = [this](TObject*, int32_t) { RedarAz1ViewChange(); };
  // One handler serves press and release alike, so a single click on the result runs
  // RedarAz2MouseUp twice. The lambda does not pass on which of the two events it was.
  auto preview = [this](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) { RedarAz2MouseUp(b, s, x, y); };
  RedarAz2->OnMouseDown = preview;
  RedarAz2->OnMouseUp = preview;

  OkButton = NewButton(this, this, "OkButton", 443, 23, 75, "OK", [this] { OkButtonClick(); });
  OkButton->SetDefault(true);
  // OK has both a handler and a modal result: the click runs OkButtonClick, and mrOk is what ends
  // the modal showing. Cancel below has the modal result only, so leaving by it runs none of the
  // apply or store steps from here.
  OkButton->SetModalResult(mrOk);
  CancelButton = NewButton(this, this, "CancelButton", 443, 52, 75, "Cancel", nullptr);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);
  PreviewButton = NewButton(this, this, "PreviewButton", 443, 102, 75, "&Preview", [this] { PreviewButtonClick(); });
  ResetButton = NewButton(this, this, "ResetButton", 443, 133, 75, "Reset", [this] { ResetButtonClick(); });
  // The button stands in the gap between the views: the source ends at 10 + 191 = 201, the button
  // covers 206 to 231 and the result starts at 233. Moving or widening a view means checking this
  // gap.
  ResultToSourceButton =
      NewButton(this, this, "ResultToSourceButton", 206, 70, 25, "<", [this] { ResultToSourceButtonClick(); });
  ResultToSourceButton->Font()->SetStyle(TFontStyles{fsBold});
  ResultToSourceButton->SetShowHint(true);

  PageControl1 = NewControl<TPageControl>(this, this, "PageControl1", 10, 168, 510, 208);
  PageControl1->SetHotTrack(true);
  PageControl1->OnChange = [this](TObject*) { PageControl1Change(); };

  chkLockPreview = NewControl<TCheckBox>(this, this, "chkLockPreview", 10, 379, 250, 17);
  chkLockPreview->SetCaption("Lock Preview");
  chkLockPreview->SetShowHint(true);
  chkLockPreview->OnClick = [this](TObject*) { SpeedButton1Click(); };

  // Both file dialogs share extension, filter and setup. Only the load dialog insists that the
  // file exists, since a save must be able to name a new one.
  for (int i = 0; i < 2; ++i) {
    TOpenDialog* d = i == 0 ? new TOpenDialog(this) : new TSaveDialog(this);
    d->SetDefaultExt("flt");
    d->SetFilter("Filter (*.flt)|*.flt");
    d->SetTitle(i == 0 ? "Load filter" : "Save filter");
    d->SetOptions(i == 0 ? TOpenOptions{ofHideReadOnly, ofPathMustExist, ofFileMustExist}
                         : TOpenOptions{ofHideReadOnly, ofPathMustExist});
    // The cast back to TSaveDialog holds because the second pass created exactly that type; d is
    // typed as the base only so that one loop can set up both.
    if (i == 0)
      OpenDialog1 = d;
    else
      SaveDialog1 = static_cast<TSaveDialog*>(d);
  }

  // The timer polls for the end of a resize. It starts disabled and, once enabled, looks every 100
  // ms: a tick with the primary button still down does nothing and waits for the next one.
  SizeMoveTimer = new TTimer(this);
  SizeMoveTimer->SetEnabled(false);
  SizeMoveTimer->SetInterval(100);
  SizeMoveTimer->OnTimer = [this](TObject*) {
    if (IsPrimaryMouseButtonDown()) return;
    // Switched off before the call, so that one release gives one WMExitSizeMove. In the other
    // order, anything in that call that enabled the timer again would be cancelled.
    SizeMoveTimer->SetEnabled(false);
    WMExitSizeMove();
  };
}

// Fills the page control with the pages and their controls. The lambdas below fix the common sizes
// and the wiring of handlers, and each page then only lists its parts. The texts and ranges set
// here are starting values, chosen to agree with the initial values of many of the form's fields.
void TfPreviews::BuildPages() {
  auto label = [this](TWinControl* parent, const std::string& name, int x, int y, const std::string& text) {
    return NewLabel(this, parent, name, x, y, text);
  };
  auto edit = [this](TWinControl* parent, const std::string& name, int x, int y, int w, const std::string& text,
                     std::function<void()> changed) {
    auto* e = NewControl<TEdit>(this, parent, name, x, y, w, 21);
    // The text goes in before the handler, so the starting value does not run a page handler while
    // later controls are still null. A null handler is allowed, for edits that are wired
    // afterwards or are read-only.
    e->SetText(text);
    if (changed) e->OnChange = [changed](TObject*) { changed(); };
    return e;
  };
  auto track = [this](TWinControl* parent, const std::string& name, int x, int y, int w, int min, int max,
                      std::function<void()> changed) {
    auto* t = NewControl<TTrackBar>(this, parent, name, x, y, w, 30);
    t->SetMin(min);
    t->SetMax(max);
    // Tick marks divide the range into about twenty parts with integer division: -100 to 100 gives
    // 200 / 20 = 10, and -255 to 255 gives 510 / 20 = 25. A range shorter than 20 would give 0, so
    // the spacing is held at 1 or more.
    t->SetFrequency((max - min) / 20 > 0 ? (max - min) / 20 : 1);
    t->OnChange = [changed](TObject*) { changed(); };
    return t;
  };
  // An up-down button beside an edit: a press writes its position into the
  // edit (whose handler then runs); typing moves the position.
  auto updown = [this](TEdit* e, int min, int max, int increment) {
    // Parent, name and place all derive from the edit, which must therefore already be placed. An
    // edit at 10 with width 60 gets its button from 70 to 86, so a neighbour has to start beyond
    // that.
    auto* u = NewControl<TUpDown>(this, e->Parent(), e->Name() + "UpDown", e->Left() + e->Width(), e->Top(), 16,
                                  e->Height());
    u->SetMin(min);
    u->SetMax(max);
    u->SetIncrement(increment);
    // Taken from the edit's text, so the first press steps from the value on show; a text that is
    // no whole number starts at 0.
    u->SetPosition(StrToIntDef(e->Text(), 0));
    u->OnClick = [e, u](TObject*, TUDBtnType) { e->SetText(std::to_string(u->Position())); };
    // Keeps the handler the edit has now and wraps it below. The edit's own handler must be
    // assigned before this call: assigning OnChange later would replace the wrapper, and typing
    // would no longer move the position.
    TNotifyEvent handler = e->OnChange;
    e->OnChange = [e, u, handler](TObject* s) {
      // Runs before the page handler. Text that is no whole number, such as an empty edit, a lone
      // minus sign or 1.7, leaves the position where it was. The limits bind the button and not
      // the typing: the text stays as typed and the page handler still runs.
      u->SetPosition(StrToIntDef(Trim(e->Text()), u->Position()));
      if (handler) handler(s);
    };
    return u;
  };
  auto group = [this](TWinControl* parent, const std::string& name, int x, int y, int w, int h) {
    return NewControl<TGroupBox>(this, parent, name, x, y, w, h);
  };
  auto check = [this](TWinControl* parent, const std::string& name, int x, int y, int w, const std::string& text,
                      std::function<void()> clicked) {
    auto* c = NewControl<TCheckBox>(this, parent, name, x, y, w, 17);
    c->SetCaption(text);
    c->OnClick = [clicked](TObject*) { clicked(); };
    return c;
  };
  auto pageButton = [this](TWinControl* parent, const std::string& name, int x, int y, int w,
                           const std::string& text, std::function<void()> clicked) {
    return NewButton(this, parent, name, x, y, w, text, std::move(clicked));
  };
  auto checkList = [this](TWinControl* parent, const std::string& name, int x, int y, int w, int h,
                          std::initializer_list<const char*> items, std::function<void()> clicked) {
    auto* c = NewControl<TCheckListBox>(this, parent, name, x, y, w, h);
    for (const char* i : items) c->Items()->Add(i);
    // Both events lead to the same handler, so one click on a check box may run it twice. The
    // handler has to work from the state of the list and must not toggle anything by itself.
    c->OnClickCheck = [clicked](TObject*) { clicked(); };
    c->OnClick = [clicked](TObject*) { clicked(); };
    return c;
  };
  auto view = [this](TWinControl* parent, const std::string& name, int x, int y, int w, int h) {
    return NewControl<TRedarAzView>(this, parent, name, x, y, w, h);
  };

  // The tab order of the pages; their tags are set at activation.
  TabSheet1 = NewPage("TabSheet1", "Contrast");
  // The number in a page's name is not its place: TabSheet5 comes second, before TabSheet2. Code
  // that needs a certain page should go by its member or tag.
  TabSheet5 = NewPage("TabSheet5", "HSV");
  TabSheet2 = NewPage("TabSheet2", "HSL");
  TabSheet3 = NewPage("TabSheet3", "RGB");
  TabSheet4 = NewPage("TabSheet4", "User filter");
  TabSheet6 = NewPage("TabSheet6", "Equalization");
  TabSheet7 = NewPage("TabSheet7", "Bump map");
  TabSheet8 = NewPage("TabSheet8", "Lens");
  TabSheet9 = NewPage("TabSheet9", "Wave");
  TabSheet10 = NewPage("TabSheet10", "Morph filters");
  TabSheet11 = NewPage("TabSheet11", "Rotate");
  TabSheet12 = NewPage("TabSheet12", "FFT");
  tabGamma = NewPage("tabGamma", "Gamma Correction");
  // With this page there are fourteen, the value of kPageCount. The arrays ars and undos are sized
  // by it and indexed by tag - 1, so another page needs a larger count.
  TabSheet14 = NewPage("TabSheet14", "Sharpen");

  // Contrast
  {
    // Both rows of the page share one handler for the track bars and one for the edits. Neither is
    // told which control changed, so it has to deal with the page as a whole.
    auto tb = [this] { TrackBar1Change(); };
    auto ed = [this] { Edit1Change(); };
    Label3 = label(TabSheet1, "Label3", 8, 8, "Contrast:");
    Edit1 = edit(TabSheet1, "Edit1", 8, 26, 45, "0", ed);
    TrackBar1 = track(TabSheet1, "TrackBar1", 60, 22, 420, -100, 100, tb);
    Label22 = label(TabSheet1, "Label22", 8, 64, "Brightness:");
    Edit21 = edit(TabSheet1, "Edit21", 8, 82, 45, "0", ed);
    TrackBar12 = track(TabSheet1, "TrackBar12", 60, 78, 420, -100, 100, tb);
  }
  // HSV, HSL and RGB: three rows of an edit and a track bar.
  struct Row {
    // Holds the addresses of the form's control pointers, so that rows can create the controls and
    // store them in the right members. The range applies to the track bar only.
    TLabel** label;
    const char* labelName;
    TEdit** edit;
    const char* editName;
    TTrackBar** track;
    const char* trackName;
    int min, max;
  };
  // Places the rows 50 apart, at y = 6, 56 and 106, with the edit 16 and the track bar 12 below
  // each label's top. The labels are created without text.
  auto rows = [&](TTabSheet* page, std::initializer_list<Row> list, std::function<void()> tb,
                  std::function<void()> ed, int width) {
    int y = 6;
    for (const Row& r : list) {
      *r.label = label(page, r.labelName, 8, y, "");
      *r.edit = edit(page, r.editName, 8, y + 16, 45, "0", ed);
      *r.track = track(page, r.trackName, 60, y + 12, width, r.min, r.max, tb);
      y += 50;
    }
  };
  // These track bars are 250 wide, not 420 as on the HSL and RGB pages, and end at 310 to leave
  // room for the two colour boxes from 325 on.
  rows(TabSheet5,
       {{&Label10, "Label10", &Edit19, "Edit19", &TrackBar9, "TrackBar9", -180, 180},
        {&Label11, "Label11", &Edit18, "Edit18", &TrackBar10, "TrackBar10", -100, 100},
        {&Label12, "Label12", &Edit17, "Edit17", &TrackBar11, "TrackBar11", -100, 100}},
       [this] { TrackBar9Change(); }, [this] { Edit19Change(); }, 250);
  Label13 = label(TabSheet5, "Label13", 325, 6, "Base color:");
  Label14 = label(TabSheet5, "Label14", 415, 6, "New color:");
  // HSVBox3 is the base colour and HSVBox1 the new one. Both run the same handler, which is not
  // told which box changed.
  for (int i = 0; i < 2; ++i) {
    auto* b = NewControl<THSVBox>(this, TabSheet5, i == 0 ? "HSVBox3" : "HSVBox1", i == 0 ? 325 : 415, 24, 80, 80);
    b->SetHueBarWidth(12);
    b->SetBarsDistance(3);
    b->OnChange = [this](TObject*) { HSVBox3Change(); };
    (i == 0 ? HSVBox3 : HSVBox1) = b;
  }
  rows(TabSheet2,
       {{&Label4, "Label4", &Edit4, "Edit4", &TrackBar2, "TrackBar2", -180, 180},
        {&Label5, "Label5", &Edit2, "Edit2", &TrackBar3, "TrackBar3", -100, 100},
        {&Label6, "Label6", &Edit3, "Edit3", &TrackBar5, "TrackBar5", -100, 100}},
       [this] { TrackBar2Change(); }, [this] { Edit4Change(); }, 420);
  // The range reaches 255 both ways, enough to move an 8-bit channel from either end to the other.
  rows(TabSheet3,
       {{&Label7, "Label7", &Edit7, "Edit7", &TrackBar6, "TrackBar6", -255, 255},
        {&Label8, "Label8", &Edit6, "Edit6", &TrackBar7, "TrackBar7", -255, 255},
        {&Label9, "Label9", &Edit5, "Edit5", &TrackBar8, "TrackBar8", -255, 255}},
       [this] { TrackBar6Change(); }, [this] { Edit7Change(); }, 420);

  // User filter
  {
    GroupBox1 = group(TabSheet4, "GroupBox1", 8, 4, 230, 150);
    // Listed by tag, which runs along the rows, while the numbers in the names run down the
    // columns: Edit8, Edit9 and Edit10 form the first column. Changing the order here changes
    // which filter value an edit stands for.
    TEdit** cells[10] = {&Edit8, &Edit11, &Edit14, &Edit9, &Edit12, &Edit15, &Edit10, &Edit13, &Edit16, &Edit20};
    const char* names[10] = {"Edit8",  "Edit11", "Edit14", "Edit9",  "Edit12",
                             "Edit15", "Edit10", "Edit13", "Edit16", "Edit20"};
    for (int t = 0; t < 10; ++t) {
      // Tags 0 to 8 form a 3 x 3 grid and tag 9, the divisor, stands alone below it. Tag 5, for
      // example, is Edit15 in column 5 % 3 = 2 and row 5 / 3 = 1, at x = 150, y = 48.
      const int x = t < 9 ? 10 + (t % 3) * 70 : 80, y = t < 9 ? 20 + (t / 3) * 28 : 114;
      TEdit* e = edit(GroupBox1, names[t], x, y, 40, t == 4 ? "1" : "0", nullptr);
      e->SetTag(t);
      // Assigned here because Edit8Change wants the edit itself, which exists only once edit has
      // returned. It must stay ahead of the updown call, which wraps the handler it finds.
      e->OnChange = [this, e](TObject*) { Edit8Change(e); };
      *cells[t] = e;
      FilterEdits[static_cast<size_t>(t)] = e;
      // These up-down buttons are kept, unlike those of the other pages, whose pointers are
      // dropped after creation.
      FilterUpDowns[static_cast<size_t>(t)] = updown(e, -100, 100, 1);
    }
    Label15 = label(GroupBox1, "Label15", 10, 118, "Divisor");
    Button4 = pageButton(TabSheet4, "Button4", 246, 128, 60, "Load", [this] { Button4Click(); });
    Button5 = pageButton(TabSheet4, "Button5", 312, 128, 60, "Save", [this] { Button5Click(); });
    GroupBox3 = group(TabSheet4, "GroupBox3", 380, 4, 112, 150);
    ListBox1 = NewControl<TListBox>(this, GroupBox3, "ListBox1", 8, 18, 96, 124);
    ListBox1->OnClick = [this](TObject*) { ListBox1Click(); };
  }

  // Equalisation: the histogram between its two rulers, in one panel.
  {
    // The three parts fill the panel's height exactly: 13 for the upper ruler, 85 for the
    // histogram and 32 for the lower ruler make 130. They share left edge and width, so that a
    // grip lines up with the histogram level it marks.
    Panel1 = NewControl<TPanel>(this, TabSheet6, "Panel1", 8, 22, 289, 130);
    Panel1->SetCaption("");
    Panel1->SetBevelOuter(bvNone);
    RulerBox2 = NewControl<TRulerBox>(this, Panel1, "RulerBox2", 0, 0, 289, 13);
    RulerBox2->SetBackground(clSilver);
    RulerBox2->SetGripsDir(gdDown);
    RulerBox2->SetRuler(false);
    // 255 units * 1.1333 is about 289 pixels, the width of the ruler, so levels 0 to 255 span it
    // from edge to edge. RulerBox1 uses the same figure; a change of width needs a new one in
    // both.
    RulerBox2->SetDotPerUnit(1.1333);
    RulerBox2->SetFrequency(16);
    RulerBox2->SetLabelFreq(32);
    RulerBox2->SetRulerColor(clGray);
    RulerBox2->SetViewMax(255);
    RulerBox2->MaxGripHeight = 15;
    RulerBox2->SetFitInView(true);
    // The two grips are made before the handler is attached, so their creation does not run
    // RulerBox2RulerPosChange. RulerBox1 keeps the same order.
    RulerBox2->SetGripsCount(2);
    RulerBox2->OnRulerPosChange = [this](TObject*, int32_t g) { RulerBox2RulerPosChange(g); };
    HistogramBox1 = NewControl<THistogramBox>(this, Panel1, "HistogramBox1", 0, 13, 289, 85);
    HistogramBox1->SetBackground(clSilver);
    HistogramBox1->SetLabels({});
    RulerBox1 = NewControl<TRulerBox>(this, Panel1, "RulerBox1", 0, 98, 289, 32);
    RulerBox1->SetBackground(clSilver);
    RulerBox1->SetDotPerUnit(1.1333);
    RulerBox1->SetFrequency(16);
    RulerBox1->SetLabelFreq(32);
    RulerBox1->SetRulerColor(clSilver);
    RulerBox1->SetViewMax(255);
    RulerBox1->SetGripsCount(2);
    RulerBox1->OnRulerPosChange = [this](TObject*, int32_t g) { RulerBox1RulerPosChange(g); };
    Label19 = label(TabSheet6, "Label19", 8, 4, "Equalization");
    Label20 = label(TabSheet6, "Label20", 120, 4, "0");
    Label21 = label(TabSheet6, "Label21", 200, 4, "255");
    Label18 = label(TabSheet6, "Label18", 8, 156, "Threshold");
    Label16 = label(TabSheet6, "Label16", 120, 156, "0");
    Label17 = label(TabSheet6, "Label17", 200, 156, "255");
    GroupBox4 = group(TabSheet6, "GroupBox4", 310, 4, 110, 100);
    CheckListBox1 = checkList(GroupBox4, "CheckListBox1", 8, 18, 94, 74, {"Red", "Green", "Blue", "Gray"},
                              [this] { CheckListBox1Click(); });
    SpeedButton3 = NewControl<TSpeedButton>(this, TabSheet6, "SpeedButton3", 310, 112, 110, 25);
    // A non-zero group lets the button stay down. As it is alone in its group, it also needs
    // AllowAllUp, without which a click could not release it again.
    SpeedButton3->SetGroupIndex(1);
    SpeedButton3->SetAllowAllUp(true);
    SpeedButton3->SetCaption("Equalize");
    SpeedButton3->OnClick = [this](TObject*) { SpeedButton3Click(); };
  }

  // The position and size of a point of the image: Left, Top, Width and
  // Height edits with up-down buttons in steps of 10.
  auto placeEdits = [&](TGroupBox* g, std::array<TLabel**, 4> labels, std::array<const char*, 4> labelNames,
                        std::array<TEdit**, 4> edits, std::array<const char*, 4> editNames, std::function<void()> ed) {
    const char* texts[4] = {"Left:", "Top:", "Width:", "Height:"};
    // Lays out two columns and two rows: Left at 10, 20, Top at 100, 20, Width at 10, 66 and
    // Height at 100, 66, each edit 16 below its label. The callers' arrays must keep this order,
    // since the captions go by index.
    for (size_t i = 0; i < 4; ++i) {
      const int x = 10 + static_cast<int>(i % 2) * 90, y = 20 + static_cast<int>(i / 2) * 46;
      *labels[i] = label(g, labelNames[i], x, y, texts[i]);
      *edits[i] = edit(g, editNames[i], x, y + 16, 60, "0", ed);
      updown(*edits[i], 0, 32767, 10);
    }
  };

  // Bump map
  {
    GroupBox2 = group(TabSheet7, "GroupBox2", 8, 4, 380, 150);
    auto ed = [this] { Edit22Change(); };
    placeEdits(GroupBox2, {&Label27, &Label28, &Label23, &Label24}, {"Label27", "Label28", "Label23", "Label24"},
               {&Edit22, &Edit23, &Edit24, &Edit25}, {"Edit22", "Edit23", "Edit24", "Edit25"}, ed);
    Label25 = label(GroupBox2, "Label25", 10, 112, "Original image quantity (%):");
    Edit26 = edit(GroupBox2, "Edit26", 190, 108, 40, "0", ed);
    updown(Edit26, 0, 100, 10);
    Label26 = label(GroupBox2, "Label26", 260, 20, "Color:");
    HSVBox2 = NewControl<THSVBox>(this, GroupBox2, "HSVBox2", 260, 36, 100, 100);
    HSVBox2->OnChange = [this](TObject*) { HSVBox2Change(); };
  }

  // Lens
  {
    GroupBox5 = group(TabSheet8, "GroupBox5", 8, 4, 380, 150);
    auto ed = [this] { Edit27Change(); };
    placeEdits(GroupBox5, {&Label32, &Label33, &Label29, &Label30}, {"Label32", "Label33", "Label29", "Label30"},
               {&Edit27, &Edit28, &Edit29, &Edit30}, {"Edit27", "Edit28", "Edit29", "Edit30"}, ed);
    Label31 = label(GroupBox5, "Label31", 200, 20, "Refraction:");
    Edit31 = edit(GroupBox5, "Edit31", 200, 36, 60, "0", ed);
    updown(Edit31, 0, 32767, 1);
  }

  // Wave
  {
    GroupBox6 = group(TabSheet9, "GroupBox6", 8, 4, 380, 150);
    auto ed = [this] { Edit32Change(); };
    Label34 = label(GroupBox6, "Label34", 10, 20, "Amplitude");
    Edit32 = edit(GroupBox6, "Edit32", 10, 36, 60, "0", ed);
    Label35 = label(GroupBox6, "Label35", 120, 20, "Wave length");
    Edit33 = edit(GroupBox6, "Edit33", 120, 36, 60, "0", ed);
    Label36 = label(GroupBox6, "Label36", 230, 20, "Phase");
    Edit34 = edit(GroupBox6, "Edit34", 230, 36, 60, "0", ed);
    updown(Edit32, 0, 32767, 1);
    updown(Edit33, 0, 32767, 1);
    updown(Edit34, 0, 359, 1);
    // The check box runs the same handler as the three edits, so a change of any of them is taken
    // up in one place.
    CheckBox2 = check(GroupBox6, "CheckBox2", 10, 76, 200, "Reflective", ed);
  }

  // Morph filters
  {
    GroupBox7 = group(TabSheet10, "GroupBox7", 8, 4, 380, 150);
    Label37 = label(GroupBox7, "Label37", 10, 20, "Filter:");
    ListBox2 = NewControl<TListBox>(this, GroupBox7, "ListBox2", 10, 36, 150, 100);
    // The position in the list is what identifies a filter, from 0 for Maximum to 3 for Closing,
    // so a new entry belongs at the end.
    for (const char* s : {"Maximum", "Minimum", "Opening", "Closing"}) ListBox2->Items()->Add(s);
    ListBox2->OnClick = [this](TObject*) { Edit35Change(); };
    Label38 = label(GroupBox7, "Label38", 190, 20, "Window size:");
    Edit35 = edit(GroupBox7, "Edit35", 190, 36, 50, "1", [this] { Edit35Change(); });
    updown(Edit35, 1, 64, 1);
  }

  // Rotate
  {
    LabelRotate = label(TabSheet11, "LabelRotate", 8, 8, "Rotate:");
    EditRotate = edit(TabSheet11, "EditRotate", 8, 26, 60, "0", [this] { EditRotateChange(); });
    TrackBarRotate = track(TabSheet11, "TrackBarRotate", 76, 22, 410, -18000, 18000, [this] { TrackBarRotateChange(); });
    // Replaces the spacing worked out by track, which would be 36000 / 20 = 1800, with a finer
    // one.
    TrackBarRotate->SetFrequency(500);
    Label46 = label(TabSheet11, "Label46", 8, 70, " Flip :");
    auto flip = [this] { SpeedButtonFlipHorClick(); };
    CheckBox3 = check(TabSheet11, "CheckBox3", 60, 70, 120, "Horizontal", flip);
    CheckBox4 = check(TabSheet11, "CheckBox4", 190, 70, 120, "Vertical", flip);
  }

  // FFT: the spectrum of the source, where a region is selected to clear.
  {
    GroupBox8 = group(TabSheet12, "GroupBox8", 8, 4, 300, 152);
    RedarAzView1 = view(GroupBox8, "RedarAzView1", 8, 16, 284, 114);
    RedarAzView1->SetMouseInteract(TIEMouseInteract{miZoom, miSelect});
    // The selection is kept in bitmap coordinates because this view can also zoom: the region to
    // clear stays on the same points of the spectrum at any zoom.
    RedarAzView1->SetSelectionBase(iesbBitmap);
    pbrFFT = NewControl<TProgressBar>(this, GroupBox8, "pbrFFT", 8, 132, 284, 14);
    pbrFFT->SetVisible(false);
    Clear = pageButton(TabSheet12, "Clear", 316, 12, 90, "Clear", [this] { ClearClick(); });
    Button7 = pageButton(TabSheet12, "Button7", 316, 42, 90, "Reset", [this] { Button7Click(); });
    CheckBox1 = check(TabSheet12, "CheckBox1", 316, 80, 150, "Gray scale", [this] { CheckBox1Click(); });
    CheckBox1->SetChecked(true);
    // The spectrum view has a processor of its own, apart from those of the source and result
    // views. Automatic undo is off, so work on the spectrum stores no undo copies, and its
    // progress goes to RedarAzProc2Progress.
    RedarAzProc2 = new TRedarAzProc(this);
    RedarAzProc2->SetName("RedarAzProc2");
    RedarAzProc2->SetAttachedRedarAz(RedarAzView1);
    RedarAzProc2->SetBackground(clBtnFace);
    RedarAzProc2->SetAutoUndo(false);
    RedarAzProc2->OnProgress = [this](TObject*, int32_t percent) { RedarAzProc2Progress(percent); };
  }

  // Gamma correction
  {
    Label39 = label(tabGamma, "Label39", 8, 8, "Gamma correction");
    trkGamma = track(tabGamma, "trkGamma", 8, 26, 250, 1, 100, [this] { trkGammaChange(); });
    trkGamma->SetFrequency(5);
    edtGamma = edit(tabGamma, "edtGamma", 262, 30, 50, "", nullptr);
    // The edit only displays the value; the track bar is the one way to change it, which is why
    // the edit has no handler.
    edtGamma->SetReadOnly(true);
    GroupBox9 = group(tabGamma, "GroupBox9", 8, 64, 150, 90);
    cbxGamma = checkList(GroupBox9, "cbxGamma", 8, 18, 134, 64, {"Red", "Green", "Blue"}, [this] { cbxGammaClick(); });
    RedarAzView2 = view(tabGamma, "RedarAzView2", 340, 8, 140, 130);
    // The two ends of the curve's axis, under the left and right edges of the view. No member
    // holds these labels, so they can be reached only through the form's components.
    label(tabGamma, "Label40", 340, 140, "0");
    label(tabGamma, "Label41", 462, 140, "255");
  }

  // Sharpen
  {
    Label44 = label(TabSheet14, "Label44", 8, 8, "Amplitude");
    Edit36 = edit(TabSheet14, "Edit36", 8, 26, 45, "1", [this] { Edit36Change(); });
    TrackBar4 = track(TabSheet14, "TrackBar4", 60, 22, 420, 1, 50, [this] { TrackBar4Change(); });
    TrackBar4->SetPosition(1);
    Label45 = label(TabSheet14, "Label45", 8, 64, "Window size");
    // The window size runs the track bar's handler, while Edit36, which mirrors the track bar, has
    // its own. TrackBar4Change therefore also serves changes that did not come from the track bar.
    Edit37 = edit(TabSheet14, "Edit37", 8, 82, 45, "1", [this] { TrackBar4Change(); });
    updown(Edit37, 1, 64, 1);
  }
}

}  // namespace ie
