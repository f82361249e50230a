// The extension objects' base class and the class registry.
#include "imaging/vector/extobject.h"

#include <algorithm>
#include <vector>

#include "imaging/model/iecanvas.h"
#include "imaging/vector/redarazvect.h"
#include "platform/graphics/canvas.h"

namespace ie {

// ---- The registry ----------------------------------------------------------------

namespace {

// Holds a process-wide list of name, type and factory entries and gives extension objects their
// default behaviour. Creation searches the list by name, while cloning and naming search it by the
// object's run-time type; both scan in registration order, so the first match wins. The font
// helpers work as a pair: selecting saves the canvas font in the object and puts a resized one in
// its place, and restoring copies the saved font back and frees both.
struct TClassEntry {
  std::string Name;
  std::type_index Class;
  TIEExtendedObjectFactory Create;
};

// The list is built on the first call, so code that registers classes during static initialization
// finds it ready whatever the order of the units.
std::vector<TClassEntry>& Registry() {
  static std::vector<TClassEntry> entries;
  return entries;
}

// The pointer leads into the vector, so it holds only until the next registration or clearing.
const TClassEntry* FindByClass(std::type_index Class) {
  for (const TClassEntry& e : Registry())
    if (e.Class == Class) return &e;
  return nullptr;
}

}  // namespace

void IERegisterExtendedObjectClass(const std::string& Name, std::type_index Class, TIEExtendedObjectFactory Create) {
  if (Name.empty()) throw EInvalidArgument("An extension object class needs a name");
  if (!Create) throw EInvalidArgument("The extension object class \"" + Name + "\" needs a factory");
  // Duplicates are appended and counted: registering one name twice raises the count by 2, though
  // lookups still stop at the first.
  Registry().push_back(TClassEntry{Name, Class, Create});
}

std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name) {
  for (const TClassEntry& e : Registry())
    if (e.Name == Name) return e.Create();
  return nullptr;
}

std::string IEExtendedObjectClassName(std::type_index Class) {
  const TClassEntry* e = FindByClass(Class);
  return e ? e->Name : std::string();
}

std::string IEExtendedObjectClassName(const TIEExtendedObject& Instance) {
  // typeid of a polymorphic reference gives the run-time class, so an unregistered descendant of a
  // registered class yields an empty name.
  return IEExtendedObjectClassName(std::type_index(typeid(Instance)));
}

int32_t IEExtendedObjectClassCount() { return static_cast<int32_t>(Registry().size()); }

void IEClearExtendedObjectClasses() {
  Registry().clear();
  Registry().shrink_to_fit();
}

// ---- The base class ----------------------------------------------------------------

TIEExtendedObject::TIEExtendedObject() = default;

TIEExtendedObject::~TIEExtendedObject() = default;

void TIEExtendedObject::Initialize() {}

void TIEExtendedObject::Finalize() {}

void TIEExtendedObject::Instance(int32_t AssignedHOBJ) { fHOBJ = AssignedHOBJ; }

void TIEExtendedObject::SaveToStream(TStream*) {}

bool TIEExtendedObject::LoadFromStream(TStream*) { return true; }

std::unique_ptr<TIEExtendedObject> TIEExtendedObject::Clone() {
  const TClassEntry* e = FindByClass(std::type_index(typeid(*this)));
  if (!e)
    throw EInvalidOperation("The extension object class " + ClassName() +
                            " is not registered (IERegisterExtendedObjectClass)");
  std::unique_ptr<TIEExtendedObject> c = e->Create();
  // The parent goes in before Initialize, which may rely on it. The record and the handle are not
  // passed on; whoever attaches the clone sets them.
  c->SetParent(fParent);
  c->Initialize();
  return c;
}

void TIEExtendedObject::MouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}

void TIEExtendedObject::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}

void TIEExtendedObject::MouseMove(TShiftState, int32_t, int32_t) {}

void TIEExtendedObject::MouseEnter() { fMouseOver = true; }

void TIEExtendedObject::MouseLeave() { fMouseOver = false; }

void TIEExtendedObject::KeyDown(uint16_t, TShiftState) {}

void TIEExtendedObject::Draw(TBitmap*, int32_t, int32_t, int32_t, int32_t, bool, double, double) {}

void TIEExtendedObject::Repaint() {
  auto* view = dynamic_cast<TRedarAzVect*>(fParent);
  if (!view || !fObject) return;
  const int32_t L = fObject->Layer;
  const int32_t ax = view->ObjXBmp2Scr(fObject->x1, L), ay = view->ObjYBmp2Scr(fObject->y1, L);
  const int32_t bx = view->ObjXBmp2Scr(fObject->x2, L), by = view->ObjYBmp2Scr(fObject->y2, L);
  // The corners may be stored in either order, and the right and bottom edges are exclusive:
  // client x values 30 and 10 give the span 10 to 31.
  view->UpdateRect(TRect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1});
}

void TIEExtendedObject::SelectFont(TFont* CanvasFont, TColor Color, int32_t Height) {
  if (!fObject || !fObject->LogFont || !CanvasFont) return;
  // The record keeps the quality it is drawn with.
  fObject->LogFont->lfQuality = IEFontQualityCode(fObject->FontQuality);
  TLogFontA lf = *fObject->LogFont;
  lf.lfHeight = Height;
  hpred = std::make_unique<TFont>();
  // The canvas font must be saved before it is overwritten below. A second selection without a
  // restore between would save the already replaced font and lose the first one.
  hpred->Assign(CanvasFont);
  hfont = std::make_unique<TFont>();
  hfont->SetLogFont(lf);
  hfont->SetColor(Color);
  CanvasFont->Assign(hfont.get());
}

void TIEExtendedObject::RestoreFont(TFont* CanvasFont) {
  // Nothing was saved if the selection returned early, and then the canvas font stays as it is.
  if (hpred && CanvasFont) CanvasFont->Assign(hpred.get());
  hpred.reset();
  hfont.reset();
}

void TIEExtendedObject::CreateFont(TCanvas* Canvas, int32_t Height) {
  if (Canvas) SelectFont(Canvas->Font(), Canvas->Pen()->Color(), Height);
}

void TIEExtendedObject::CreateFont(TIECanvas* Canvas, int32_t Height) {
  if (Canvas) SelectFont(Canvas->Font(), Canvas->Pen()->Color(), Height);
}

void TIEExtendedObject::DestroyFont(TCanvas* Canvas) { RestoreFont(Canvas ? Canvas->Font() : nullptr); }

void TIEExtendedObject::DestroyFont(TIECanvas* Canvas) { RestoreFont(Canvas ? Canvas->Font() : nullptr); }

}  // namespace ie
