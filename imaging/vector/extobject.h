// Extension objects: the base class of the objects of kind iekEXTENDED, which
// draw themselves and react to the mouse and keys, and the process-wide
// registry that finds their classes by name.
//
// A class enters the registry with IERegisterExtendedObjectClass (the system
// registers none). The registry makes instances with the class's default
// constructor; a descendant sets itself up in Initialize, which the view
// calls after it set the parent, so it must not rely on more than that in
// its constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>

#include "platform/core/object.h"
#include "platform/core/streams.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/windowing/keys.h"

namespace plat {
class TBitmap;
class TCanvas;
}  // namespace plat

namespace ie {
using namespace plat;

class TIECanvas;
class TIEVObject;

class TIEExtendedObject : public TObject {
 public:
  // Parent nil, HOBJ -1, no record, MouseOver false.
  TIEExtendedObject();
  ~TIEExtendedObject() override;

  // The vector view that owns the object (nil for a free instance).
  TObject* Parent() const { return fParent; }
  void SetParent(TObject* Value) { fParent = Value; }
  // The record the instance belongs to, set by the view when it attaches it.
  TIEVObject* Object() const { return fObject; }
  void SetObject(TIEVObject* Value) { fObject = Value; }
  // The object's handle, -1 until assigned.
  int32_t HOBJ() const { return fHOBJ; }
  bool MouseOver() const { return fMouseOver; }

  // ---- Virtual operations, with the base behaviour
  // Nothing.
  virtual void Initialize();
  // Nothing (the view never calls it).
  virtual void Finalize();
  // HOBJ := AssignedHOBJ.
  virtual void Instance(int32_t AssignedHOBJ);
  // Writes nothing.
  virtual void SaveToStream(TStream* Stream);
  // Reads nothing; true.
  virtual bool LoadFromStream(TStream* Stream);
  // A new instance of the same class made by the registry's construction,
  // with the same parent, on which Initialize ran; the instance's own data is
  // not copied. Raises EInvalidOperation for a class that is not registered.
  virtual std::unique_ptr<TIEExtendedObject> Clone();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  // MouseOver := true / false.
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void KeyDown(uint16_t CharCode, TShiftState Shift);
  // Nothing: (destination, client corners, drawing the alpha pass, zoom).
  virtual void Draw(TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool isAlpha, double ZoomX,
                    double ZoomY);

  // Invalidates the object's rectangle of the parent view (corners converted
  // to client pixels through the object's layer); nothing without a parent
  // vector view or a record.
  void Repaint();
  // Selects the object's font into the canvas with height Height (the
  // record's quality byte set from its FontQuality; the stored height kept)
  // in the canvas pen's colour, keeping the font it replaced; DestroyFont
  // selects the kept font back. Nothing without a record that has a font.
  void CreateFont(TCanvas* Canvas, int32_t Height);
  void CreateFont(TIECanvas* Canvas, int32_t Height);
  void DestroyFont(TCanvas* Canvas);
  void DestroyFont(TIECanvas* Canvas);

 protected:
  TObject* fParent = nullptr;
  TIEVObject* fObject = nullptr;
  int32_t fHOBJ = -1;
  bool fMouseOver = false;
  // The font CreateFont selected (hfont) and the one it replaced (hpred).
  std::unique_ptr<TFont> hfont;
  std::unique_ptr<TFont> hpred;

 private:
  void SelectFont(TFont* CanvasFont, TColor Color, int32_t Height);
  void RestoreFont(TFont* CanvasFont);
};

// ---- The class registry

using TIEExtendedObjectFactory = std::unique_ptr<TIEExtendedObject> (*)();

// Appends (Name, Class, Create) to the registry. A lookup by name finds the
// first entry of that name. An empty name or no factory raises
// EInvalidArgument.
void IERegisterExtendedObjectClass(const std::string& Name, std::type_index Class, TIEExtendedObjectFactory Create);
template <typename T>
void IERegisterExtendedObjectClass(const std::string& Name) {
  IERegisterExtendedObjectClass(Name, std::type_index(typeid(T)),
                                []() -> std::unique_ptr<TIEExtendedObject> { return std::make_unique<T>(); });
}
// A new instance of the first class registered under Name (compared byte for
// byte), nullptr when none is.
std::unique_ptr<TIEExtendedObject> IECreateExtendedObject(const std::string& Name);
// The name of the first entry of that class, "" when the class is not
// registered.
std::string IEExtendedObjectClassName(std::type_index Class);
std::string IEExtendedObjectClassName(const TIEExtendedObject& Instance);
// Entries of the registry.
int32_t IEExtendedObjectClassCount();
// Frees every entry (the vector unit's shut-down).
void IEClearExtendedObjectClasses();

}  // namespace ie
