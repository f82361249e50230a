#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/core/streams.h"
#include "selfixture.h"
#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

namespace {

// A view whose layers stream is a placeholder record (the layers have their
// own stream and tests), so that the view state around it can be tested.
class StateView : public CountingView {
 public:
  using CountingView::CountingView;
  int LayerWrites = 0;
  void LayersSaveToStream(TStream* Stream, int32_t) override {
    ++LayerWrites;
    Stream->WriteValue<int32_t>(0x4C415952);
  }
  bool LayersLoadFromStream(TStream* Stream) override {
    int32_t tag = 0;
    return Stream->Read(&tag, 4) == 4 && tag == 0x4C415952;
  }
};

struct StateShown {
  std::unique_ptr<TForm> form;
  StateView* v;
  StateShown(int32_t W, int32_t H) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
    v = new StateView(form.get());
    v->SetParent(form.get());
    v->SetBounds(0, 0, 300, 200);
    form->Show();
    v->SetCenter(false);
    v->IEBitmap()->Allocate(W, H, ie24RGB);
    v->IEBitmap()->Fill(0.0);
    v->Update();
    v->SetSelectionBase(iesbBitmap);
  }
};

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

std::vector<uint8_t> MaskBytes(TIEMask* m) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < m->Height(); ++y)
    for (int32_t x = 0; x < m->Width(); ++x) out.push_back(static_cast<uint8_t>(m->GetPixel(x, y)));
  return out;
}

// The selection state a reader must leave alone on failure.
struct SelSnapshot {
  std::vector<TPoint> points;
  std::vector<uint8_t> mask;
  bool selected;
  TRect box;
  explicit SelSnapshot(TRedarAzView& v)
      : points(v.PolySelPoints(), v.PolySelPoints() + v.PolySelCount()),
        mask(MaskBytes(v.SelectionMask())),
        selected(v.Selected()),
        box{v.SelectionMask()->X1(), v.SelectionMask()->Y1(), v.SelectionMask()->X2(), v.SelectionMask()->Y2()} {}
  bool operator==(const SelSnapshot&) const = default;
};

void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

// Round trips with iersNone on the same image keep polygon, box, mask and
// Selected, for 1- and 8-bit masks, polygons with separators and masks made
// by colours; an empty selection read back deselects.
TEST(SelectionStream, RoundTrips) {
  struct Case {
    const char* name;
    int32_t depth;
    std::function<void(TRedarAzView&)> make;
  };
  const Case cases[] = {
      {"rectangle", 1, [](TRedarAzView& v) { v.Select(10, 12, 70, 40); }},
      {"two shapes", 1, [](TRedarAzView& v) {
         v.Select(10, 12, 70, 40);
         v.SelectEllipse(80, 60, 30, 20, iespAdd);
       }},
      {"8-bit feathered", 8, [](TRedarAzView& v) {
         v.Select(20, 20, 60, 60);
         v.MakeSelectionFeather(1);
       }},
      {"colours", 1, [](TRedarAzView& v) {
         v.IEBitmap()->SetPixels_ie24RGB(33, 44, TRGB{.b = 9, .g = 9, .r = 9});
         v.SelectColors(TRGB{.b = 9, .g = 9, .r = 9});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateShown a(121, 87), b(121, 87);
    a.v->SetSelectionMaskDepth(c.depth);
    b.v->SetSelectionMaskDepth(c.depth);
    c.make(*a.v);
    ASSERT_TRUE(a.v->Selected());
    TMemoryStream s;
    a.v->SaveSelectionToStream(&s);
    s.SetPosition(0);
    b.v->Select(1, 1, 5, 5);
    ASSERT_TRUE(b.v->LoadSelectionFromStream(&s, iersNone));
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_TRUE(SelSnapshot(*a.v) == SelSnapshot(*b.v));
    EXPECT_EQ(a.v->SelectionMask()->Full(), b.v->SelectionMask()->Full());
    if (a.v->PolySelCount() > 0) {
      EXPECT_EQ(a.v->SelectionPolygon()->X2, b.v->SelectionPolygon()->X2);
    }
  }
  // Empty: the reader deselects.
  StateShown a(50, 40), b(50, 40);
  TMemoryStream s;
  a.v->SaveSelectionToStream(&s);
  EXPECT_EQ(s.Size(), 4 + 4 + 4 + 16 + 1 + 8 + 4 + 16 + 1 + 40 * 8);  // rows of 8 bytes
  s.SetPosition(0);
  b.v->Select(1, 1, 20, 20);
  ASSERT_TRUE(b.v->LoadSelectionFromStream(&s, iersNone));
  EXPECT_FALSE(b.v->Selected());
  EXPECT_EQ(b.v->PolySelCount(), 0);
}

// The stream's layout: fields in order, mask rows bottom-up as stored.
TEST(SelectionStream, LayoutOfTheFields) {
  StateShown a(40, 3);
  a.v->Select(8, 0, 16, 1);
  TMemoryStream s;
  a.v->SaveSelectionToStream(&s);
  const std::vector<uint8_t> b = Bytes(s);
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  EXPECT_EQ(i32(0), 40);
  EXPECT_EQ(i32(4), 3);
  EXPECT_EQ(i32(8), 4);
  EXPECT_EQ(i32(12), 8);  // first point (8, 0)
  EXPECT_EQ(i32(16), 0);
  const size_t after = 12 + 32;
  EXPECT_EQ(i32(after), 8);       // polygon box X1
  EXPECT_EQ(i32(after + 8), 16);  // X2 (exclusive edge)
  EXPECT_EQ(b[after + 16], 1);    // Selected
  EXPECT_EQ(i32(after + 25), 1);  // bits per pixel
  EXPECT_EQ(i32(after + 29), 8);  // mask box X1
  EXPECT_EQ(i32(after + 37), 15);  // mask box X2
  // Row 0 (the top) is stored last; row length 8 bytes.
  const size_t rows = after + 46;
  ASSERT_EQ(b.size(), rows + 3 * 8);
  EXPECT_EQ(b[rows + 2 * 8 + 1], 0xFF);  // top row, pixels 8..15
  EXPECT_EQ(b[rows + 1], 0);             // bottom row unselected
}

// Every truncation and every malformed field is refused with false, and
// the selection stays as it was.
TEST(SelectionStream, TruncatedAndHostileStreamsAreRefused) {
  StateShown a(64, 30), b(64, 30);
  a.v->Select(4, 4, 40, 20);
  a.v->Select(30, 10, 60, 25, iespAdd);
  TMemoryStream s;
  a.v->SaveSelectionToStream(&s);
  const std::vector<uint8_t> good = Bytes(s);
  b.v->SelectEllipse(30, 15, 20, 10);
  const SelSnapshot before(*b.v);

  for (size_t n = 0; n < good.size(); ++n) {
    TMemoryStream t;
    t.WriteBuffer(good.data(), static_cast<int64_t>(n));
    t.SetPosition(0);
    ASSERT_FALSE(b.v->LoadSelectionFromStream(&t, iersNone)) << n;
    t.SetPosition(0);
    ASSERT_FALSE(b.v->MergeSelectionFromStream(&t)) << n;
    ASSERT_TRUE(SelSnapshot(*b.v) == before) << n;
  }
  const size_t box = 12 + 9 * 8, depth = box + 16 + 1 + 8, maskBox = depth + 4;
  struct Hostile {
    const char* name;
    size_t at;
    int32_t value;
  };
  const Hostile cases[] = {
      {"negative width", 0, -5},
      {"huge height", 4, 0x7FFFFFFF},
      {"negative count", 8, -1},
      {"count past the end", 8, 0x10000000},
      {"separator first", 12, 0xFFFFF},
      {"point outside", 12, 65},
      {"depth 4", depth, 4},
      {"depth 0", depth, 0},
      {"mask box outside", maskBox + 8, 64},
      {"mask box reversed", maskBox + 4, 29},
      {"box corner negative", maskBox + 4, -1},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.name);
    std::vector<uint8_t> bad = good;
    Put32(bad, h.at, h.value);
    if (std::string(h.name) == "separator first") Put32(bad, 16, 0xFFFFF);
    TMemoryStream t;
    t.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    t.SetPosition(0);
    EXPECT_FALSE(b.v->LoadSelectionFromStream(&t, iersMoveToAdapt));
    t.SetPosition(0);
    EXPECT_FALSE(b.v->MergeSelectionFromStream(&t));
    EXPECT_TRUE(SelSnapshot(*b.v) == before);
  }
  // A boolean that is neither 0 nor 1.
  std::vector<uint8_t> bad = good;
  bad[box + 16] = 7;
  TMemoryStream t;
  t.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  t.SetPosition(0);
  EXPECT_FALSE(b.v->LoadSelectionFromStream(&t, iersNone));
}

// Fitting a selection from another image size, and from another layer
// position.
TEST(SelectionStream, FittingToThePresentImage) {
  // 200 wide, the mask box reaching x = 180, read into 100 wide with
  // iersMoveToAdapt: right edge at 99; with iersNone: cut at 99.
  StateShown a(200, 80);
  a.v->Select(150, 10, 181, 30);
  TMemoryStream s;
  a.v->SaveSelectionToStream(&s);
  for (TIERSOptions o : {iersMoveToAdapt, iersNone}) {
    SCOPED_TRACE(static_cast<int>(o));
    StateShown b(100, 80);
    s.SetPosition(0);
    ASSERT_TRUE(b.v->LoadSelectionFromStream(&s, o));
    TIEMask* m = b.v->SelectionMask();
    EXPECT_EQ(m->Width(), 100);
    if (o == iersMoveToAdapt) {
      EXPECT_TRUE(b.v->Selected());
      EXPECT_EQ(m->X2(), 99);
      EXPECT_EQ(m->X1(), 99 - 30);
      EXPECT_EQ(CountSelected(m), 31 * 20);
    } else {
      EXPECT_FALSE(b.v->Selected());  // nothing of it lies inside
    }
  }
  // The bool overload of the services interface.
  StateShown c(100, 80);
  s.SetPosition(0);
  EXPECT_TRUE(c.v->LoadSelectionFromStream(&s, true));
  EXPECT_EQ(c.v->SelectionMask()->X2(), 99);

  // Layers: a selection written on a layer at (10, 5) read on one at (15, 0)
  // with iersSyncLayers stays over the same image area.
  StateShown d(120, 90);
  d.v->LayersAdd(60, 50, ie24RGB, 10, 5);
  d.v->Select(0, 0, 20, 20);
  TMemoryStream t;
  d.v->SaveSelectionToStream(&t);
  d.v->LayersAdd(60, 50, ie24RGB, 15, 0);
  t.SetPosition(0);
  ASSERT_TRUE(d.v->LoadSelectionFromStream(&t, iersSyncLayers));
  TIEMask* m = d.v->SelectionMask();
  EXPECT_EQ(m->Width(), 60);
  EXPECT_EQ(d.v->PolySelCount(), 0);
  EXPECT_EQ(m->X1(), 0);
  EXPECT_EQ(m->X2(), 14);  // image columns 15..29 of the old 10..29
  EXPECT_EQ(m->Y1(), 5);
  EXPECT_EQ(m->Y2(), 24);
}

// Merging takes the larger value per pixel and never writes outside the
// view's mask; the stack saves, restores and discards.
TEST(SelectionStream, MergeAndStack) {
  StateShown big(150, 100), a(100, 60);
  a.v->SetSelectionMaskDepth(8);
  big.v->SetSelectionMaskDepth(8);
  big.v->SetSelectionIntensity(200);
  big.v->Select(80, 10, 150, 90);  // reaches past the small view
  TMemoryStream s;
  big.v->SaveSelectionToStream(&s);
  a.v->SetSelectionIntensity(100);
  a.v->Select(0, 0, 90, 30);
  s.SetPosition(0);
  ASSERT_TRUE(a.v->MergeSelectionFromStream(&s));
  TIEMask* m = a.v->SelectionMask();
  EXPECT_EQ(m->Width(), 100);
  EXPECT_EQ(m->GetPixel(85, 20), 200);  // both: the larger
  EXPECT_EQ(m->GetPixel(10, 20), 100);  // ours only
  EXPECT_EQ(m->GetPixel(99, 50), 200);  // theirs only, inside our mask
  EXPECT_EQ(m->X2(), 99);
  EXPECT_EQ(m->Y2(), 59);
  EXPECT_EQ(a.v->PolySelCount(), 0);
  EXPECT_TRUE(a.v->Selected());

  StateShown v(80, 60);
  EXPECT_FALSE(v.v->RestoreSelection(true, iersNone));
  EXPECT_FALSE(v.v->DiscardSavedSelection());
  v.v->Select(5, 5, 20, 20);
  const SelSnapshot first(*v.v);
  v.v->SaveSelection();
  v.v->Select(30, 30, 50, 50);
  v.v->SaveSelection();
  EXPECT_EQ(v.v->SavedSelectionsCount(), 2);
  EXPECT_TRUE(v.v->DiscardSavedSelection());
  v.v->DeSelect();
  EXPECT_TRUE(v.v->RestoreSelection(false, iersNone));
  EXPECT_TRUE(SelSnapshot(*v.v) == first);
  EXPECT_EQ(v.v->SavedSelectionsCount(), 1);
  EXPECT_TRUE(v.v->RestoreSelection(true, iersNone));
  EXPECT_EQ(v.v->SavedSelectionsCount(), 0);

  // Files.
  const std::string path = (std::filesystem::temp_directory_path() / "ie_selstream_test.sel").string();
  v.v->SaveSelectionToFile(path);
  v.v->DeSelect();
  EXPECT_TRUE(v.v->LoadSelectionFromFile(path, iersNone));
  EXPECT_TRUE(SelSnapshot(*v.v) == first);
  v.v->DeSelect();
  EXPECT_TRUE(v.v->MergeSelectionFromFile(path));
  EXPECT_EQ(CountSelected(v.v->SelectionMask()), 15 * 15);
  std::filesystem::remove(path);
}

// The view state: signature, version, the selection, zoom, origin, flags and
// the layers; a wrong signature or version 0 changes nothing; a short state
// changes nothing either.
TEST(ViewState, RoundTripAndRefusals) {
  StateShown a(400, 300);
  a.v->SetZoom(150);
  a.v->SetViewXY(37, 21);
  a.v->SetBackgroundStyle(iebsChessboard);
  a.v->SetZoomFilter(rfLanczos3);
  a.v->SetDisplayGrid(true);
  a.v->SetScrollBars(ssVertical);
  a.v->SetSelectionOptions(a.v->SelectionOptions() + iesoCutBorders);
  a.v->Select(40, 50, 140, 120);
  TMemoryStream s;
  a.v->SaveState(&s);
  EXPECT_EQ(a.v->LayerWrites, 1);
  EXPECT_EQ(a.v->SavedSelectionsCount(), 0);
  EXPECT_TRUE(a.v->Selected());
  const std::vector<uint8_t> good = Bytes(s);
  ASSERT_EQ(std::memcmp(good.data(), "REDARAZVIEWSTATE", 16), 0);

  StateShown b(400, 300);
  s.SetPosition(0);
  ASSERT_TRUE(b.v->LoadState(&s));
  EXPECT_EQ(b.v->ZoomX(), 150);
  EXPECT_EQ(b.v->ViewX(), 37);
  EXPECT_EQ(b.v->ViewY(), 21);
  EXPECT_EQ(b.v->BackgroundStyle(), iebsChessboard);
  EXPECT_EQ(b.v->ZoomFilter(), rfLanczos3);
  EXPECT_TRUE(b.v->DisplayGrid());
  EXPECT_EQ(b.v->ScrollBars(), ssVertical);
  EXPECT_TRUE(b.v->SelectionOptions().Contains(iesoCutBorders));
  EXPECT_TRUE(SelSnapshot(*a.v) == SelSnapshot(*b.v));
  EXPECT_EQ(b.v->SavedSelectionsCount(), 0);

  // Refusals leave the view as it was.
  StateShown c(400, 300);
  c.v->Select(1, 1, 9, 9);
  const SelSnapshot before(*c.v);
  std::vector<std::vector<uint8_t>> refused;
  std::vector<uint8_t> v0 = good;
  Put32(v0, 16, 0);
  refused.push_back(v0);
  std::vector<uint8_t> sig = good;
  sig[3] = 'X';
  refused.push_back(sig);
  for (size_t n : {size_t{0}, size_t{10}, size_t{19}, size_t{30}, good.size() - 60, good.size() - 20, good.size() - 1})
    refused.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t i = 0; i < refused.size(); ++i) {
    TMemoryStream t;
    t.WriteBuffer(refused[i].data(), static_cast<int64_t>(refused[i].size()));
    t.SetPosition(0);
    EXPECT_FALSE(c.v->LoadState(&t)) << i;
    EXPECT_EQ(c.v->ZoomX(), 100) << i;
    EXPECT_EQ(c.v->BackgroundStyle(), iebsSolid) << i;
    EXPECT_TRUE(SelSnapshot(*c.v) == before) << i;
  }
}

// With the real layers stream the state carries the image itself: a view
// loading it shows the same pixels and the same selection.
TEST(ViewState, CarriesTheImageThroughTheLayersStream) {
  ShownView a(200, 150);
  a.SetImage(80, 60);
  a.view->SetSelectionBase(iesbBitmap);
  a.view->Select(5, 5, 30, 30);
  TMemoryStream out;
  a.view->SaveState(&out);
  EXPECT_TRUE(a.view->Selected());
  EXPECT_EQ(a.view->SavedSelectionsCount(), 0);

  ShownView b(200, 150);
  b.SetImage(10, 10);
  out.SetPosition(0);
  ASSERT_TRUE(b.view->LoadState(&out));
  TIEBitmap* want = a.view->IEBitmap();
  TIEBitmap* got = b.view->IEBitmap();
  ASSERT_EQ(got->Width(), 80);
  ASSERT_EQ(got->Height(), 60);
  for (int32_t y = 0; y < 60; ++y)
    ASSERT_EQ(std::memcmp(got->GetScanLine(y), want->GetScanLine(y), 80 * 3), 0) << y;
  EXPECT_TRUE(SelSnapshot(*a.view) == SelSnapshot(*b.view));
}

// ResetState: no selection, one layer, a blank image, zoom 100, origin 0.
TEST(ViewState, Reset) {
  StateShown a(100, 80);
  a.v->LayersAdd(20, 20, ie24RGB, 5, 5);
  a.v->SetZoom(300);
  a.v->Select(1, 1, 10, 10);
  a.v->ResetState();
  EXPECT_FALSE(a.v->Selected());
  EXPECT_EQ(a.v->LayersCount(), 1);
  EXPECT_EQ(a.v->ZoomX(), 100);
  EXPECT_EQ(a.v->ViewX(), 0);
  EXPECT_TRUE(a.v->Center());
  EXPECT_TRUE(a.v->IsEmpty());
}

// Changing the current layer takes the selection along, over the same
// image area.
TEST(SelectionStream, SelectionFollowsTheCurrentLayer) {
  StateShown a(120, 90);
  a.v->LayersAdd(60, 50, ie24RGB, 10, 5);  // layer 1
  a.v->SetLayersCurrent(0);
  a.v->Select(20, 20, 40, 30);  // image area 20..39 x 20..29
  a.v->SetLayersCurrent(1);
  TIEMask* m = a.v->SelectionMask();
  EXPECT_TRUE(a.v->Selected());
  EXPECT_EQ(m->Width(), 60);
  EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), (TRect{10, 15, 29, 24}));
  EXPECT_EQ(a.v->SavedSelectionsCount(), 0);
}

// Removing the current layer makes another current as choosing it would:
// passing over layers that cannot be selected, the selection following over
// the same image area.
TEST(SelectionStream, RemovingTheCurrentLayerChoosesTheNextAsSelectingWould) {
  StateShown a(120, 90);
  a.v->LayersAdd(60, 50, ie24RGB, 10, 5);   // layer 1
  a.v->LayersAdd(40, 30, ie24RGB, 30, 20);  // layer 2
  a.v->Layer(1)->Selectable = false;
  a.v->SetLayersSelectConstrains(true);
  a.v->Select(5, 5, 15, 10);  // image area 35..44 x 25..29
  a.v->LayersRemove(2);
  EXPECT_EQ(a.v->LayersCurrent(), 0);
  EXPECT_EQ(a.v->IEBitmap(), a.v->Layer(0)->Bitmap());
  TIEMask* m = a.v->SelectionMask();
  EXPECT_TRUE(a.v->Selected());
  EXPECT_EQ(m->Width(), 120);
  EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), (TRect{35, 25, 44, 29}));
  EXPECT_EQ(a.v->SavedSelectionsCount(), 0);
  // A layer below the current one: the current layer stays, one index down.
  a.v->LayersAdd(20, 20, ie24RGB, 0, 0);  // layer 2
  TIELayer* current = a.v->CurrentLayer();
  a.v->LayersRemove(1);
  EXPECT_EQ(a.v->LayersCurrent(), 1);
  EXPECT_EQ(a.v->CurrentLayer(), current);
}

// A layer added or inserted becomes current as choosing it would: the
// selection (polygon, grips and mask alike) stays over the same image area.
TEST(SelectionStream, ANewLayerTakesTheSelectionAlong) {
  enum Way { addSized, addShaped, addBitmap, insert };
  for (Way way : {addSized, addShaped, addBitmap, insert}) {
    SCOPED_TRACE(way);
    StateShown a(120, 90);
    a.v->Select(20, 20, 40, 30);  // image area 20..39 x 20..29
    TIEBitmap* b = nullptr;
    switch (way) {
      case addSized: a.v->LayersAdd(60, 50, ie24RGB, 10, 5); break;
      case addShaped: a.v->LayersAdd(); break;
      case addBitmap:
        b = new TIEBitmap(60, 50, ie24RGB);
        a.v->LayersAdd(b, false);
        break;
      case insert: a.v->LayersInsert(1); break;
    }
    const TIELayer* l = a.v->CurrentLayer();
    EXPECT_EQ(a.v->LayersCurrent(), 1);
    const int32_t dx = l->PosX, dy = l->PosY;
    TIEMask* m = a.v->SelectionMask();
    EXPECT_TRUE(a.v->Selected());
    EXPECT_EQ(m->Width(), l->Bitmap()->Width());
    const TRect want{20 - dx, 20 - dy, 39 - dx, 29 - dy};
    EXPECT_EQ((TRect{m->X1(), m->Y1(), m->X2(), m->Y2()}), want);
    EXPECT_EQ((TRect{a.v->SelX1(), a.v->SelY1(), a.v->SelX2(), a.v->SelY2()}), want);
    EXPECT_EQ(a.v->SavedSelectionsCount(), 0);
  }
}

// The mouse modes a state brings pass through the mode rule of the view
// that loads it.
TEST(ViewState, MouseModesGoThroughTheModeRule) {
  StateShown a(40, 30);
  a.v->SetMouseInteract(TIEMouseInteract{miSelect});
  TMemoryStream s;
  a.v->SaveState(&s);
  std::vector<uint8_t> bytes = Bytes(s);
  // The modes stand before three bytes, the four sizes and the layers.
  const size_t at = bytes.size() - 4 - 16 - 3 - 2;
  uint16_t stored = 0;
  std::memcpy(&stored, bytes.data() + at, 2);
  ASSERT_EQ(stored, 1u << miSelect);
  const uint16_t mixed = (1u << miZoom) | (1u << miScroll) | (1u << miSelect);
  std::memcpy(bytes.data() + at, &mixed, 2);
  TMemoryStream t;
  t.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  t.SetPosition(0);
  StateShown b(40, 30);
  ASSERT_TRUE(b.v->LoadState(&t));
  TIEMouseInteract want{miZoom};
  want.Include(miScroll);
  EXPECT_TRUE(b.v->MouseInteract() == want);
}
