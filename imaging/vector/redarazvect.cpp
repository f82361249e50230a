// TRedarAzVect: construction, destruction, the view's settings, the change
// notifications and the events' firing operations.
#include "imaging/vector/redarazvect.h"

#include <numbers>

#include "imaging/vector/extobject.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vecttext_p.h"
#include "imaging/vector/vectundo_p.h"
#include "platform/graphics/sysicons.h"

namespace ie {

// Builds the vector view with its template object and drawing tools, tears it down again, and
// handles its settings and events. The template is an ordinary record reached through handle -1,
// so construction fills it partly through the same setters that serve listed objects. Most
// settings store a value and call Update, which repaints and then places the text editor again.
// The two change notifications share one flag, which makes a run of "before" calls raise a single
// event until the change is reported as done.
TRedarAzVect::TRedarAzVect(TComponent* AOwner)
    : TRedarAzView(AOwner),
      fDraw(std::make_unique<TDrawState>()),
      fText(std::make_unique<TTextState>()),
      fUndo(std::make_unique<TUndoState>()) {
  // Text editing is off; the hidden editors belong to the view.
  fTextEditing = -1;
  CreateTextEditors();
  fObjGripImage = std::make_unique<TPicture>();
  // The store starts empty; the measure coefficients are those of pixels.
  fScaleFactor = 1.0;
  RecomputeMeasureCoefficients();
  fNewObj = std::make_unique<TIEVObject>();
  // Needs the record made just above, since it writes through fNewObj and the setters it calls
  // resolve handle -1 to it.
  InitNewObject();
  // Hint font and brush, grip pen and brush, the mouse-stable timer and the
  // inserting pen.
  fMeasureHintFont = std::make_unique<TFont>();
  fMeasureHintFont->SetColor(clBlack);
  fMeasureHintFont->SetStyle({fsBold});
  fMeasureHintBrush = std::make_unique<TBrush>();
  fMeasureHintBrush->SetColor(0x60FFFF);
  fMeasureHintBrush->SetStyle(bsSolid);
  fObjGripPen = std::make_unique<TPen>();
  fObjGripPen->SetColor(clBlack);
  fObjGripPen->SetStyle(psSolid);
  fObjGripPen->SetMode(pmCopy);
  fObjGripPen->SetWidth(1);
  fObjGripBrush = std::make_unique<TBrush>();
  fObjGripBrush->SetColor(0xBAFFFF);
  fObjGripBrush->SetStyle(bsSolid);
  fMouseStableTimer = std::make_unique<TTimer>();
  fMouseStableTimer->SetEnabled(false);
  fMouseStableTimer->SetInterval(50);
  // The handler captures this view, which is why the destructor detaches it before anything else
  // goes.
  fMouseStableTimer->OnTimer = [this](TObject*) { MouseStableTimerTick(); };
  fInsertingPen = std::make_unique<TPen>();
  fInsertingPen->SetColor(clBlack);
  // pmNot inverts the pixels under the pen whatever its colour, so drawing the same figure a
  // second time restores what was there.
  fInsertingPen->SetMode(pmNot);
  fInsertingPen->SetWidth(1);
  fInsertingPen->SetStyle(psSolid);
}

TRedarAzVect::~TRedarAzVect() {
  // The timer must not tick into a view that is going away.
  fMouseStableTimer->SetEnabled(false);
  fMouseStableTimer->OnTimer = nullptr;
  // Editing has to end while the edited object's record still exists, thus before the heap is
  // emptied.
  if (fTextEditing >= 0) DoEndTextEdit(true);
  fTextEditing = -1;
  // Objects, the template's resources and the bitmap table; the records'
  // own blocks go with them.
  for (THeapEntry& e : fObjHeap)
    if (e.Listed) FreeObjRecord(*e.Obj);
  fObj.clear();
  fSelObj.clear();
  fObjHeap.clear();
  // The template is not in the heap, so the loop above missed it. Freeing it also releases its
  // bitmap, so the bitmap table must still be there and is cleared last.
  FreeObjRecord(*fNewObj);
  fNewObj.reset();
  fBitmaps.clear();
}

void TRedarAzVect::InitNewObject() {
  TIEVObject& o = *fNewObj;
  o.x1 = 0;
  o.y1 = 0;
  // Corners are inclusive: 0 to 63 gives a width of 63 - 0 + 1 = 64, the size of the icon bitmap
  // linked below.
  o.x2 = 63;
  o.y2 = 63;
  o.Kind = iekNONE;
  o.Transparency = 255;
  o.UserData = nullptr;
  o.UserDataLength = 0;
  o.AspectRatio = false;
  o.BlendOperation = ielNormal;
  o.Layer = 0;
  o.BeginShape = iesNONE;
  o.EndShape = iesNONE;
  o.ShapeWidth = 10;
  o.ShapeHeight = 20;
  o.LabelBrushColor = 0xFFFFFF;
  o.LabelBrushStyle = bsSolid;
  o.LabelPosition = ielEnd;
  o.LabelBorder = ielRectangle;
  o.DrawnLabelBox = Rect(0, 0, 0, 0);
  // The font of the view's canvas with the face "Arial" (SetObjFont also
  // takes the font's colour as the pen colour, which the default below
  // replaces).
  TFont* canvasFont = GetCanvas()->Font();
  // This renames the canvas's own font, not a copy, so the view's canvas keeps the face
  // afterwards.
  canvasFont->SetName("Arial");
  SetObjFont(-1, canvasFont);
  o.PenColor = 0xFFFFFF;
  o.PenStyle = psSolid;
  o.PenWidth = 1;
  o.BrushColor = 0xFFFFFF;
  o.BrushStyle = bsClear;
  o.BoxHighlight = false;
  o.a1 = 0.0;
  o.a2 = 2.0 * std::numbers::pi;
  // Marks the template as having no bitmap entry. It has to come before the icon is linked, or it
  // would wipe out the index of that link.
  o.BitmapIdx = -1;
  SetObjBitmapICO(-1, IDI_ERROR, 64, 64);
  o.BitmapBorder = false;
  o.Text.reset();
  o.Name.reset();
  o.ID = 0;
  o.FontQuality = iefqAntialiased;
  o.TextAlign = iejLeft;
  o.TextAutoSize = false;
  o.FontLocked = true;
  o.CurvedPos.clear();
  o.CurvedCharRot = -10;
  o.TextEditable = true;
  o.TextFormatRef.reset();
  o.TextFormat.reset();
  o.LineSpace = 0;
  o.MemoBorderColor = 0xFFFFFF;
  o.MemoBorderStyle = psSolid;
  o.MemoFixedHeight = 0;
  o.MemoHasBitmap = false;
  o.MemoMarginLeft = o.MemoMarginTop = o.MemoMarginRight = o.MemoMarginBottom = 0.0;
  o.MemoCharsBrushStyle = bsSolid;
  o.Style = {ievsSelectable, ievsMoveable, ievsSizeable, ievsVisible};
  // During construction this is still pixels, the member's initial value.
  o.RulerUnit = fMUnit;
  o.RulerType = iertQUOTECENTER;
  o.ClearPolylinePoints();
  o.PolyClosed = false;
  o.DrawnPoints.clear();
  // Taken with the middle point as the vertex, the arms run from (50, 0) to the left and downwards
  // and enclose 90 degrees.
  o.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}};
  o.softShadow = std::make_unique<TIEVSoftShadow>();
  o.softShadow->Enabled = false;
  o.softShadow->Radius = 3.0;
  o.softShadow->OffsetX = 0;
  o.softShadow->OffsetY = 0;
  o.softShadow->Intensity = 100;
  o.softShadow->ShadowColor = TRGB{0, 0, 0};
  o.extendedObject.reset();
}

// ---- Settings -------------------------------------------------------------

void TRedarAzVect::SetAllObjectsHidden(bool Value) {
  if (Value == fAllObjectsHidden) return;
  fAllObjectsHidden = Value;
  Update();
}

void TRedarAzVect::SetZoomObjectsWidth(bool Value) {
  // Stored without a comparison, unlike the setter above, so setting the same value again still
  // repaints.
  fZoomObjectsWidth = Value;
  Update();
}

void TRedarAzVect::SetObjAntialias(bool Value) {
  if (Value == fObjAntialias) return;
  fObjAntialias = Value;
  Update();
}

void TRedarAzVect::SetObjGraphicRender(bool Value) {
  fObjGraphicRender = Value;
  Update();
}

void TRedarAzVect::SetBitmapResampleFilter(TResampleFilter Value) {
  fBitmapResampleFilter = Value;
  Update();
}

void TRedarAzVect::SetObjAnchorToLayers(bool Value) {
  if (Value == fObjAnchorToLayers) return;
  fObjAnchorToLayers = Value;
  Update();
}

void TRedarAzVect::SetObjRulerQuoteHorizon(bool Value) {
  fObjRulerQuoteHorizon = Value;
  Update();
}

void TRedarAzVect::SetObjAngleShowSmall(bool Value) {
  fObjAngleShowSmall = Value;
  Update();
}

void TRedarAzVect::SetObjGripImage(TPicture* Value) {
  fObjGripImage->Assign(Value);
  // The division drops the remainder: a 15 x 9 picture gives a grip size of 7. Without a graphic,
  // or with an empty one, the former size stays.
  if (TGraphic* g = fObjGripImage->Graphic(); g && !g->Empty()) fObjGripSize = std::max(g->Width(), g->Height()) / 2;
}

void TRedarAzVect::SetExtendedObjectToPut(const std::string& Value) {
  TIEVObject& t = *fNewObj;
  // The old instance goes first, so a name that is not registered leaves the template without an
  // extension object, although the name itself is still stored.
  t.extendedObject.reset();
  fExtendedObjectToPut = Value;
  std::unique_ptr<TIEExtendedObject> x = IECreateExtendedObject(Value);
  if (!x) return;
  // Parent and record are set before Initialize so that it can use both. The template takes
  // ownership only afterwards, so its extendedObject is still null while Initialize runs, and an
  // exception there frees the new instance.
  x->SetParent(this);
  x->SetObject(&t);
  x->Initialize();
  t.extendedObject = std::move(x);
}

// ---- Repainting -----------------------------------------------------------

void TRedarAzVect::Update() {
  TRedarAzView::Update();
  PlaceTextEditor();
}

void TRedarAzVect::NotifyViewChange(int32_t Change) {
  TRedarAzView::NotifyViewChange(Change);
  // The test includes 0 because that is a valid handle; -1 means no editing.
  if (fTextEditing >= 0) PlaceTextEditor();
}

// ---- Change notifications and events --------------------------------------

void TRedarAzVect::DoVectorialChanged() {
  // Both flags are settled before the handler runs, so a change begun inside it counts as a new
  // one and raises its own "before" event.
  fVectorialChanged = true;
  fVectorialChanging = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

void TRedarAzVect::DoBeforeVectorialChanged() {
  // Three calls in a row followed by one DoVectorialChanged raise this event once. The flag below
  // is set even when no handler is assigned.
  if (!fVectorialChanging && OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
  fVectorialChanging = true;
}

// dx and dy are references, so a change made to them in an override reaches the caller.
void TRedarAzVect::FireObjectMoveResize(int32_t hobj, TIEVGripping Grip, int32_t& dx, int32_t& dy) {
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, static_cast<int32_t>(Grip), dx, dy);
}

void TRedarAzVect::FireObjectClick(int32_t hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}

void TRedarAzVect::FireObjectDblClick(int32_t hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}

void TRedarAzVect::FireObjectOver(int32_t hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}

void TRedarAzVect::FireNewObject(int32_t hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}

// Being virtual, this lets a descendant act around the event; an override that does not call it
// keeps the handler from running.
void TRedarAzVect::FireUserSelectObject(int32_t hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}

void TRedarAzVect::FireUserDeselectObject(int32_t hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

}  // namespace ie
