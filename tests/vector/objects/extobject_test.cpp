// Extension objects: the base class, the class registry, the template's
// extension object and its clones, key dispatch, and the vector unit's
// start-up and shut-down.
#include <gtest/gtest.h>

#include "imaging/model/libinit.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/vectorunit.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/windowing/messages.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

int gLive = 0;

// An extension object with data of its own, counting its instances.
class TStamp : public TIEExtendedObject {
 public:
  TStamp() { ++gLive; }
  ~TStamp() override { --gLive; }
  void Initialize() override {
    ++initialized;
    data = 1;
  }
  void Finalize() override { ++finalized; }
  void KeyDown(uint16_t CharCode, TShiftState Shift) override {
    lastKey = CharCode;
    lastShift = Shift;
  }
  int initialized = 0, finalized = 0, data = 0;
  uint16_t lastKey = 0;
  TShiftState lastShift;
};

class TOther : public TIEExtendedObject {};

// Each test starts and ends with an empty registry.
struct Registry : ::testing::Test {
  void SetUp() override { IEClearExtendedObjectClasses(); }
  void TearDown() override { IEClearExtendedObjectClasses(); }
};

}  // namespace

using VectExtended = Registry;

TEST_F(VectExtended, BaseBehaviour) {
  TIEExtendedObject x;
  EXPECT_EQ(x.Parent(), nullptr);
  EXPECT_EQ(x.HOBJ(), -1);
  EXPECT_EQ(x.Object(), nullptr);
  EXPECT_FALSE(x.MouseOver());
  x.MouseEnter();
  EXPECT_TRUE(x.MouseOver());
  x.MouseLeave();
  EXPECT_FALSE(x.MouseOver());
  x.Instance(12);
  EXPECT_EQ(x.HOBJ(), 12);
  TMemoryStream s;
  x.SaveToStream(&s);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(x.LoadFromStream(&s));
  x.Repaint();  // no parent: nothing
  // The base class is not registered, so it has no class to clone.
  EXPECT_THROW(x.Clone(), EInvalidOperation);
}

TEST_F(VectExtended, RegistryLookups) {
  IERegisterExtendedObjectClass<TStamp>("Stamp");
  IERegisterExtendedObjectClass<TOther>("Stamp");  // a second entry of the name
  EXPECT_EQ(IEExtendedObjectClassCount(), 2);
  auto a = IECreateExtendedObject("Stamp");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(dynamic_cast<TStamp*>(a.get()), nullptr);  // the first entry wins
  EXPECT_EQ(IECreateExtendedObject("stamp"), nullptr);  // byte for byte
  EXPECT_EQ(IECreateExtendedObject("Stamp "), nullptr);
  EXPECT_EQ(IEExtendedObjectClassName(*a), "Stamp");
  EXPECT_EQ(IEExtendedObjectClassName(std::type_index(typeid(TIEExtendedObject))), "");
  EXPECT_THROW(IERegisterExtendedObjectClass<TStamp>(""), EInvalidArgument);
}

TEST_F(VectExtended, CloneMakesAFreshInstanceOfTheSameClass) {
  IERegisterExtendedObjectClass<TStamp>("Stamp");
  TTestVect v;
  auto a = IECreateExtendedObject("Stamp");
  a->SetParent(&v);
  a->Initialize();
  auto* sa = static_cast<TStamp*>(a.get());
  sa->data = 99;
  auto c = a->Clone();
  auto* sc = dynamic_cast<TStamp*>(c.get());
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->Parent(), &v);
  EXPECT_EQ(sc->initialized, 1);
  EXPECT_EQ(sc->data, 1);  // its own data is not copied
  EXPECT_EQ(sc->HOBJ(), -1);
}

TEST_F(VectExtended, TemplateObjectAndItsCopies) {
  IERegisterExtendedObjectClass<TStamp>("Stamp");
  TTestVect v;
  v.SetExtendedObjectToPut("Unknown");
  EXPECT_EQ(v.ExtendedObjectToPut(), "Unknown");
  EXPECT_FALSE(v.GetObjRecord(-1).extendedObject);
  const int live = gLive;
  v.SetExtendedObjectToPut("Stamp");
  TIEVObject& t = v.GetObjRecord(-1);
  ASSERT_TRUE(t.extendedObject);
  EXPECT_EQ(t.extendedObject->Parent(), &v);
  EXPECT_EQ(t.extendedObject->Object(), &t);
  EXPECT_EQ(static_cast<TStamp*>(t.extendedObject.get())->initialized, 1);
  EXPECT_EQ(gLive, live + 1);
  v.SetObjKind(-1, iekEXTENDED);
  const int32_t h = v.AddNewObject();
  TIEExtendedObject* x = v.ObjExtendedObject(h);
  ASSERT_NE(x, nullptr);
  EXPECT_NE(x, t.extendedObject.get());
  EXPECT_EQ(x->HOBJ(), h);
  EXPECT_EQ(x->Object(), &v.GetObjRecord(h));
  EXPECT_EQ(x->Parent(), &v);
  EXPECT_EQ(gLive, live + 2);
  EXPECT_EQ(v.ObjText(h), "");  // extension objects carry a text and a font
  EXPECT_TRUE(v.GetObjRecord(h).LogFont);
  // Removing the object frees its instance without Finalize.
  v.RemoveObject(h);
  EXPECT_EQ(gLive, live + 1);
  // Another class name replaces the template's instance.
  v.SetExtendedObjectToPut("");
  EXPECT_EQ(gLive, live);
}

TEST_F(VectExtended, KeysGoToTheOneSelectedExtensionObject) {
  IERegisterExtendedObjectClass<TStamp>("Stamp");
  TTestVect v;
  v.SetExtendedObjectToPut("Stamp");
  v.SetObjKind(-1, iekEXTENDED);
  const int32_t a = v.AddNewObject();
  const int32_t b = v.AddNewObject();
  auto* sa = static_cast<TStamp*>(v.ObjExtendedObject(a));
  auto* sb = static_cast<TStamp*>(v.ObjExtendedObject(b));
  TMessage m;
  m.Msg = WM_KEYDOWN;
  m.WParam = 'Q';
  m.LParam = 1;
  v.WMKeyDown(m);
  EXPECT_EQ(sa->lastKey, 0);  // nothing selected
  v.AddSelObject(a);
  v.WMKeyDown(m);
  EXPECT_EQ(sa->lastKey, 'Q');
  v.AddSelObject(b);
  m.WParam = 'Z';
  v.WMKeyDown(m);  // two selected: nobody
  EXPECT_EQ(sa->lastKey, 'Q');
  EXPECT_EQ(sb->lastKey, 0);
}

TEST_F(VectExtended, FontsSelectedIntoACanvasAndBack) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekEXTENDED);
  v.SetObjFontName(h, "Liberation Sans");
  v.SetObjFontHeight(h, -13);
  v.SetObjFontQuality(h, iefqDraft);
  TIEExtendedObject x;
  x.SetObject(&v.GetObjRecord(h));
  TBitmap bmp(10, 10, pf24bit);
  TCanvas* c = bmp.Canvas();
  c->Font()->SetName("DejaVu Sans");
  c->Font()->SetHeight(-9);
  c->Pen()->SetColor(0x00AA00);
  x.CreateFont(c, -40);
  EXPECT_EQ(c->Font()->Name(), "Liberation Sans");
  EXPECT_EQ(c->Font()->Height(), -40);
  EXPECT_EQ(c->Font()->Color(), 0x00AA00);
  EXPECT_EQ(v.ObjFontHeight(h), -13);                           // the stored height is kept
  EXPECT_EQ(v.GetObjRecord(h).LogFont->lfQuality, 1);         // draft quality recorded
  x.DestroyFont(c);
  EXPECT_EQ(c->Font()->Name(), "DejaVu Sans");
  EXPECT_EQ(c->Font()->Height(), -9);
}

TEST_F(VectExtended, UnitStartupAndShutdown) {
  IERegisterExtendedObjectClass<TStamp>("Stamp");  // registered before the start-up: kept
  IELibraryInitialize();
  EXPECT_NE(IEVectClipboardFormat, 0u);
  EXPECT_EQ(GetClipboardFormatName(IEVectClipboardFormat), "REDARAZ VECT");
  EXPECT_EQ(IEMemoShortCuts.AlignLeft, ShortCut('L', {ssCtrl}));
  EXPECT_EQ(IEMemoShortCuts.BackColor, ShortCut('G', {ssCtrl}));
  EXPECT_EQ(IEMemoShortCuts.Copy, scCtrl | 'C');
  EXPECT_EQ(IEExtendedObjectClassCount(), 1);
  IELibraryFinalize();
  EXPECT_EQ(IEExtendedObjectClassCount(), 0);  // the shut-down empties the registry
}
