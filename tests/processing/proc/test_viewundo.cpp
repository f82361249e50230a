// Undo through the image view itself: every snapshot kind the view serves
// (selection, layer placement, layers with the current layer's pixels,
// the layers stream, an image snapshot of a layer) brings the view back to
// the exact bytes it had when the snapshot was taken.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/views/redarazview.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "tests/processing/proc/testview.h"

using namespace ie;
using namespace ietest;

namespace {

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

std::vector<uint8_t> SelectionBytes(TRedarAzView* v) {
  TMemoryStream s;
  v->SaveSelectionToStream(&s);
  return Bytes(s);
}

std::vector<uint8_t> LayerRecords(TRedarAzView* v, bool WithCurrentBitmap) {
  TMemoryStream s;
  for (int32_t i = 0; i < v->LayersCount(); ++i) v->LayerSaveInfo(i, &s, WithCurrentBitmap && i == v->LayersCurrent());
  return Bytes(s);
}

std::vector<uint8_t> LayersStream(TRedarAzView* v) {
  TMemoryStream s;
  v->LayersSaveToStream(&s, -2);
  return Bytes(s);
}

struct ShownView {
  std::unique_ptr<TForm> form;
  TRedarAzView* v = nullptr;
  ShownView() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 240);
    v = new TRedarAzView(form.get());
    v->SetParent(form.get());
    v->SetBounds(0, 0, 200, 160);
    form->Show();
    v->IEBitmap()->Allocate(40, 30, ie24RGB);
    Paint(v->IEBitmap(), 1);
    v->Update();
    v->SetSelectionBase(iesbBitmap);
  }
};

}  // namespace

TEST(ProcViewUndo, EverySnapshotKindRestoresTheViewExactly) {
  ShownView sv;
  TRedarAzView* v = sv.v;
  auto* proc = dynamic_cast<TRedarAzProc*>(v->Proc());
  ASSERT_NE(proc, nullptr);
  proc->SetUndoLimit(10);

  // Selection.
  v->Select(3, 4, 20, 17);
  const std::vector<uint8_t> sel = SelectionBytes(v);
  proc->SaveUndo(ieuSelection);
  v->Select(10, 1, 35, 25);
  v->Select(0, 20, 6, 29, iespAdd);
  ASSERT_NE(SelectionBytes(v), sel);
  proc->Undo();
  EXPECT_EQ(SelectionBytes(v), sel);
  v->DeSelect();

  // Layer placement, matched by GUID: a layer added since stays as it is.
  const int32_t second = v->LayersAdd(12, 9, ie24RGB, 5, 6);
  Paint(v->LayerBitmap(second), 40);
  v->Layer(second)->Transparency = 180;
  const std::vector<uint8_t> placement = LayerRecords(v, false);
  proc->SaveUndo(ieuLayer);
  v->Layer(second)->PosX = 25;
  v->Layer(second)->PosY = 1;
  v->Layer(second)->Transparency = 90;
  const int32_t third = v->LayersAdd(4, 4, ie24RGB, 2, 2);
  v->Layer(third)->PosX = 33;
  proc->Undo();
  EXPECT_EQ(v->Layer(third)->PosX, 33);
  v->LayersRemove(third);
  EXPECT_EQ(LayerRecords(v, false), placement);

  // Layers with the current layer's pixels.
  v->SetLayersCurrent(second);
  const std::vector<uint8_t> full = LayerRecords(v, true);
  const std::string pixels = Hash(v->LayerBitmap(second));
  proc->SaveUndo(ieuFullLayer);
  v->LayerBitmap(second)->Fill(0);
  v->Layer(second)->PosX = 0;
  proc->Undo();
  EXPECT_EQ(Hash(v->LayerBitmap(second)), pixels);
  EXPECT_EQ(LayerRecords(v, true), full);

  // The layers stream: layers added since go away again.
  const std::vector<uint8_t> layers = LayersStream(v);
  proc->SaveUndo(ieuObjectsAndLayers);
  v->LayersAdd(7, 7, ie24RGB, 1, 1);
  Paint(v->LayerBitmap(0), 99);
  proc->Undo();
  EXPECT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(LayersStream(v), layers);

  // An image snapshot goes back to the layer it was taken of, whichever is
  // current at the restore; the other layer is not touched.
  v->SetLayersCurrent(1);
  const std::string layer1 = Hash(v->LayerBitmap(1));
  proc->SaveUndo(ieuImage);
  v->SetLayersCurrent(0);
  const std::string layer0 = Hash(v->LayerBitmap(0));
  v->LayerBitmap(1)->Fill(0);
  proc->Undo();
  EXPECT_EQ(Hash(v->LayerBitmap(1)), layer1);
  EXPECT_EQ(Hash(v->LayerBitmap(0)), layer0);
  EXPECT_EQ(proc->UndoPeekAt(proc->UndoCount() - 1), ieuImage);
}
