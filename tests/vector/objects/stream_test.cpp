// Object streams: IEV blocks written and read back (every kind of object,
// shared bitmaps, user data, single objects, appending), blocks of older
// versions built by hand, the probes, damaged blocks that must leave the
// objects as they were, the combined layers-and-objects stream, the file
// forms and the objects of a TIFF page.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/bitmapcopy.h"
#include "imaging/vector/extobject.h"
#include "imaging/io/detect.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"
#include "tests/support/heappeak.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

std::vector<uint8_t> Bytes(TMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

std::vector<uint8_t> SaveIEV(TRedarAzVect& v, int32_t hobj = -3) {
  TMemoryStream s;
  v.SaveToStreamIEV(&s, hobj);
  return Bytes(s);
}

bool LoadIEV(TRedarAzVect& v, const std::vector<uint8_t>& b, bool append = false) {
  TMemoryStream s;
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
  return v.LoadFromStreamIEV(&s, append);
}

// The inflated object section of a block (after the bitmap table).
std::vector<uint8_t> Section(const std::vector<uint8_t>& b, size_t at) {
  std::vector<uint8_t> out(1 << 20);
  uLongf n = out.size();
  EXPECT_EQ(uncompress(out.data(), &n, b.data() + at, static_cast<uLong>(b.size() - at)), Z_OK);
  out.resize(n);
  return out;
}

// One object of every kind, with fields away from their defaults.
void FillView(TRedarAzVect& v) {
  v.SetScaleFactor(2.5);
  auto bmp = MakeBitmap(6, 4, 0x00336699, 5);
  bmp->AlphaChannel()->Fill(128);
  const int32_t line = v.AddNewObject(iekLINE, Rect(1, 2, 30, 40), 0x0000FF);
  v.SetObjBeginShape(line, iesINARROW);
  v.SetObjShapeWidth(line, 7);
  v.SetObjName(line, "line");
  v.SetObjID(line, 42);
  v.SetObjBlendOperation(line, ielSub);
  v.SetObjAspectRatio(line, true);
  v.GetObjRecord(line).softShadow->Enabled = true;
  v.GetObjRecord(line).softShadow->Intensity = 70;
  v.GetObjRecord(line).softShadow->ShadowColor = TRGB{1, 2, 3};
  const int32_t box = v.AddNewObject(iekBOX, Rect(5, 5, 9, 9), 0x00FF00);
  v.SetObjBrushStyle(box, bsCross);
  v.SetObjTransparency(box, 99);
  void* ud = std::malloc(5);
  std::memcpy(ud, "abcde", 5);
  v.SetObjUserData(box, ud);
  v.SetObjUserDataLength(box, 5);
  const int32_t arc = v.AddNewObject(iekARC, Rect(0, 0, 20, 20), 0);
  v.SetObjArcStartingAngle(arc, 0.25);
  v.SetObjArcEndingAngle(arc, 2.5);
  for (int i = 0; i < 3; ++i) {
    const int32_t b = v.AddNewObject(iekBITMAP, Rect(10 * i, 0, 10 * i + 5, 5), 0);
    v.SetObjBitmap(b, bmp.get());
    v.SetObjBitmapBorder(b, i == 1);
  }
  const int32_t text = v.AddNewObject(iekTEXT, Rect(0, 0, 50, 20), 0x123456);
  v.SetObjText(text, "Hello");
  v.SetObjFontHeight(text, 17);
  v.SetObjTextAlign(text, iejCenter);
  v.GetObjRecord(text).CurvedPos = {{1.5, 2.5}, {3.5, 4.5}};
  v.GetObjRecord(text).CurvedCharRot = 30;
  const int32_t ruler = v.AddNewObject(iekRULER, Rect(0, 0, 100, 0), 0);
  v.SetObjRulerUnit(ruler, ieuMILLIMETERS);
  v.SetObjRulerType(ruler, iertQUOTECENTER);
  const int32_t poly = v.AddNewObject(iekPOLYLINE, Rect(0, 0, 0, 0), 0);
  v.SetObjPolylinePoints(poly, {{0, 0}, {10, 5}, {20, 0}, {15, 30}});
  v.SetObjPolylineClosed(poly, true);
  const int32_t angle = v.AddNewObject(iekANGLE, Rect(0, 0, 0, 0), 0);
  v.GetObjRecord(angle).AnglePoints = {TPoint{1, 2}, TPoint{30, 40}, TPoint{50, 6}};
  const int32_t memo = v.AddNewObject(iekMEMO, Rect(3, 3, 80, 60), 0);
  v.SetObjText(memo, "ab");
  TIEVObject& m = v.GetObjRecord(memo);
  TIECharInfo ci;
  ci.SetName("Serif");
  ci.height = -13;
  ci.refcount = 2;
  m.TextFormat = TIECharInfoList{ci, ci};
  m.TextFormat->at(1).color = 0xFF;
  m.TextFormatRef = std::vector<int32_t>{0, 1, 0};
  v.SetObjMemoMarginLeft(memo, 1.25);
  v.SetObjMemoCharsBrushStyle(memo, bsClear);
  v.SetObjMemoHasBitmap(memo, true);
  v.SetObjBitmap(memo, bmp.get());
  const int32_t label = v.AddNewObject(iekLINELABEL, Rect(4, 4, 60, 60), 0);
  v.SetObjText(label, "lbl");
  v.SetObjLabelBorder(label, ielRoundRect);
  v.SetObjLabelPosition(label, ielEnd);
  v.SetObjTextEditable(label, false);
}

}  // namespace

// The bitmaps travel as PNG images: the input/output unit must be started.
class VectStream : public ::testing::Test {
 protected:
  void SetUp() override { IELibraryInitialize(); }
  void TearDown() override { IELibraryFinalize(); }
};

TEST_F(VectStream, EveryKindReadsBackAsWritten) {
  TTestVect a;
  FillView(a);
  const std::vector<uint8_t> block = SaveIEV(a);
  ASSERT_EQ(std::string(block.begin(), block.begin() + 3), "IEV");
  EXPECT_EQ(block[3], 83);
  int32_t len;
  std::memcpy(&len, block.data() + 4, 4);
  EXPECT_EQ(len, static_cast<int32_t>(block.size()));

  TTestVect b;
  b.AddNewObject();
  ASSERT_TRUE(LoadIEV(b, block));
  ASSERT_EQ(b.ObjectsCount(), a.ObjectsCount());
  EXPECT_DOUBLE_EQ(b.ScaleFactor(), 2.5);
  // Written again, the loaded objects give the same bytes: every field made
  // the trip (the handles are the same here too).
  EXPECT_EQ(SaveIEV(b), block);

  // The three bitmap objects and the memo share one entry with four users.
  const int32_t bmpObj = b.GetObjFromIndex(3);
  const int32_t entry = b.GetObjRecord(bmpObj).BitmapIdx;
  EXPECT_EQ(b.SharedBitmapRefCount(entry), 4);
  EXPECT_EQ(b.GetObjRecord(b.GetObjFromIndex(5)).BitmapIdx, entry);
  EXPECT_TRUE(IEBitmapsEqual(b.ObjBitmap(bmpObj), a.ObjBitmap(a.GetObjFromIndex(3))));
  // Transparency travels inside the PNG.
  ASSERT_TRUE(b.ObjBitmap(bmpObj)->HasAlphaChannel());
  EXPECT_EQ(static_cast<uint8_t*>(b.ObjBitmap(bmpObj)->AlphaChannel()->ScanLine(0))[0], 128);
  // The owned user data comes back as an owned copy.
  const TIEVObject& box = b.GetObjRecord(b.GetObjFromIndex(1));
  ASSERT_EQ(box.UserDataLength, 5);
  EXPECT_EQ(std::memcmp(box.UserData, "abcde", 5), 0);
  EXPECT_NE(box.UserData, a.GetObjRecord(a.GetObjFromIndex(1)).UserData);
  const TIEVObject& memo = b.GetObjRecord(b.GetObjFromIndex(10));
  ASSERT_TRUE(memo.TextFormat && memo.TextFormatRef);
  EXPECT_EQ(memo.TextFormat->at(1).color, 0xFFu);
  EXPECT_EQ(memo.TextFormatRef->at(1), 1);
}

TEST_F(VectStream, EmptyViewSingleObjectAndAppending) {
  TTestVect empty;
  const std::vector<uint8_t> none = SaveIEV(empty);
  // The template's icon entry is listed without image, and no record.
  int32_t count, refs;
  std::memcpy(&count, none.data() + 16, 4);
  std::memcpy(&refs, none.data() + 20, 4);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(refs, 0);
  EXPECT_EQ(Section(none, 24), std::vector<uint8_t>(4, 0));

  TTestVect v;
  FillView(v);
  const int32_t templateEntry = v.GetObjRecord(-1).BitmapIdx;
  EXPECT_GE(templateEntry, 0);
  ASSERT_TRUE(LoadIEV(v, none));
  EXPECT_EQ(v.ObjectsCount(), 0);
  EXPECT_NE(v.ObjBitmap(-1), nullptr);  // the template keeps its icon

  // One object: one record; -1 and -2 write none.
  TTestVect src;
  FillView(src);
  TTestVect one;
  ASSERT_TRUE(LoadIEV(one, SaveIEV(src, src.GetObjFromIndex(4))));
  ASSERT_EQ(one.ObjectsCount(), 1);
  EXPECT_EQ(one.ObjKind(one.GetObjFromIndex(0)), iekBITMAP);
  EXPECT_EQ(one.SharedBitmapRefCount(one.GetObjRecord(one.GetObjFromIndex(0)).BitmapIdx), 1);
  ASSERT_TRUE(LoadIEV(one, SaveIEV(src, -2)));
  EXPECT_EQ(one.ObjectsCount(), 0);

  // Appending to a view with two used entries: the loaded objects use
  // entries from 2 on, each counted once per object.
  TTestVect app;
  const int32_t o1 = app.AddNewObject(iekBITMAP, Rect(0, 0, 4, 4), 0);
  app.SetObjBitmap(o1, MakeBitmap(3, 3, 0xFF, 1).get());
  const int32_t o2 = app.AddNewObject(iekBITMAP, Rect(0, 0, 4, 4), 0);
  app.SetObjBitmap(o2, MakeBitmap(3, 3, 0xFF, 2).get());
  app.LinkObjBitmap(-1, nullptr);
  app.CompactBitmaps();
  ASSERT_EQ(app.SharedBitmapsCount(), 2);
  TTestVect three;
  auto shared = MakeBitmap(5, 5, 0xFF00, 3);
  for (int i = 0; i < 3; ++i) three.SetObjBitmap(three.AddNewObject(iekBITMAP, Rect(0, 0, 5, 5), 0), shared.get());
  ASSERT_TRUE(LoadIEV(app, SaveIEV(three), true));
  ASSERT_EQ(app.ObjectsCount(), 5);
  const int32_t idx = app.GetObjRecord(app.GetObjFromIndex(2)).BitmapIdx;
  EXPECT_GE(idx, 2);
  EXPECT_EQ(app.SharedBitmapRefCount(idx), 3);
  EXPECT_EQ(app.SharedBitmapRefCount(0), 1);
}

TEST_F(VectStream, ProbesAndForeignHeaders) {
  TTestVect v;
  FillView(v);
  std::vector<uint8_t> block = SaveIEV(v);
  for (const auto& [version, probe] : std::vector<std::pair<uint8_t, bool>>{{48, false}, {49, true}, {83, true}, {84, false}}) {
    SCOPED_TRACE(int{version});
    block[3] = version;
    TMemoryStream s;
    s.WriteBuffer(block.data(), 8);
    s.SetPosition(0);
    EXPECT_EQ(IEIsIEVStream(&s), probe);
    EXPECT_EQ(s.Position(), 0);
  }
  block[3] = 84;
  const auto before = SaveIEV(v);
  EXPECT_FALSE(LoadIEV(v, block));
  EXPECT_EQ(SaveIEV(v), before);
  EXPECT_FALSE(LoadIEV(v, {'I', 'E'}));
}

// Every cut and many single-byte changes of a block either load or raise;
// a block that raises leaves the objects as they were.
TEST_F(VectStream, DamagedBlocksLeaveTheObjects) {
  TTestVect src;
  FillView(src);
  const std::vector<uint8_t> block = SaveIEV(src);
  TTestVect v;
  v.AddNewObject(iekBOX, Rect(1, 1, 5, 5), 0x77);
  const std::vector<uint8_t> before = SaveIEV(v);
  auto attempt = [&](const std::vector<uint8_t>& b) {
    try {
      if (LoadIEV(v, b) && SaveIEV(v) != before) {
        ASSERT_TRUE(LoadIEV(v, before));
      }
    } catch (const Exception&) {
      ASSERT_EQ(SaveIEV(v), before);
    }
  };
  for (size_t n = 0; n < block.size(); n += 7) attempt(std::vector<uint8_t>(block.begin(), block.begin() + n));
  for (size_t at = 4; at < block.size(); at += 3) {
    std::vector<uint8_t> b = block;
    b[at] ^= 0xA5;
    attempt(b);
  }
}

namespace {

// A block of an older version built by hand: its header, bitmap entries (the
// encoded image bytes, empty for R = 0) and the object section.
struct TOldBlock {
  std::vector<uint8_t> b;
  void U8(uint8_t v) { b.push_back(v); }
  void I32(int32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
  void F64(double v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8); }
  void Str(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }
  void Raw(const std::vector<uint8_t>& r) { b.insert(b.end(), r.begin(), r.end()); }
  void Deflated(const std::vector<uint8_t>& r) {
    std::vector<uint8_t> out(compressBound(r.size()));
    uLongf n = out.size();
    ASSERT_EQ(compress(out.data(), &n, r.data(), r.size()), Z_OK);
    out.resize(n);
    Raw(out);
  }
  // The fields every record of a version from 61 to 63 starts with.
  void CommonFields(int version, TIEVObjectKind kind) {
    if (version >= 60) I32(7);
    for (int32_t c : {1, 2, 30, 40}) I32(c);
    U8(kind);
    if (version >= 61) {
      U8(0);
      F64(3.0);
      I32(2);
      I32(2);
    }
    Str("old");
    I32(9);       // ID
    I32(0xFF);    // pen colour
    U8(psSolid);
    I32(2);
    I32(0xFF00);  // brush colour
    U8(bsSolid);
    U8(0x0F);     // style
    if (version >= 61) I32(200);
  }
};

std::vector<uint8_t> Encoded(TIEBitmap* b, bool png) {
  TIEBitmap copy;
  copy.Assign(b);
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&copy);
  TMemoryStream s;
  if (png)
    io.SaveToStreamPNG(&s);
  else
    io.SaveToStreamBMP(&s);
  return Bytes(s);
}

}  // namespace

TEST_F(VectStream, OlderVersionsTakeTheirDefaults) {
  // Version 62: a text without curve, a ruler and an angle without font.
  TOldBlock r;
  r.I32(3);
  r.CommonFields(62, iekTEXT);
  r.U8(iejRight);
  r.U8(1);
  r.Str("hi");
  r.U8(0);
  r.CommonFields(62, iekRULER);
  r.U8(ieuCENTIMETERS);
  r.U8(iertQUOTEEND);
  r.CommonFields(62, iekANGLE);
  for (int32_t c : {1, 2, 3, 4, 5, 6}) r.I32(c);
  TOldBlock blk;
  blk.Raw({'I', 'E', 'V', 62});
  blk.I32(0);
  blk.F64(4.0);
  blk.I32(0);
  blk.Deflated(r.b);
  TTestVect v;
  v.SetObjFontHeight(-1, 33);
  ASSERT_TRUE(LoadIEV(v, blk.b));
  ASSERT_EQ(v.ObjectsCount(), 3);
  const TIEVObject& text = v.GetObjRecord(v.GetObjFromIndex(0));
  EXPECT_EQ(*text.Text, "hi");
  EXPECT_EQ(text.TextAlign, iejRight);
  EXPECT_TRUE(text.CurvedPos.empty());
  EXPECT_EQ(text.CurvedCharRot, -10);
  EXPECT_FALSE(text.LogFont.has_value());
  EXPECT_EQ(text.Transparency, 200);
  EXPECT_EQ(text.softShadow->OffsetX, 2);
  EXPECT_TRUE(text.TextEditable);
  const TIEVObject& ruler = v.GetObjRecord(v.GetObjFromIndex(1));
  ASSERT_TRUE(ruler.LogFont.has_value());
  EXPECT_EQ(ruler.LogFont->lfHeight, 12);
  EXPECT_STREQ(ruler.LogFont->lfFaceName, "Arial");
  EXPECT_EQ(ruler.RulerType, iertQUOTEEND);
  const TIEVObject& angle = v.GetObjRecord(v.GetObjFromIndex(2));
  ASSERT_TRUE(angle.LogFont.has_value());
  EXPECT_EQ(angle.LogFont->lfHeight, 10);
  EXPECT_EQ(angle.AnglePoints[2], (TPoint{5, 6}));

  // Version 55: a PNG followed by its alpha channel, rows bottom first.
  auto bmp = MakeBitmap(3, 2, 0x0000FF);
  TIEBitmap plain;
  plain.Assign(bmp.get());
  const int64_t rowLen = bmp->AlphaChannel()->RowLen();
  std::vector<uint8_t> alphaRows(static_cast<size_t>(rowLen * 2), 0);
  alphaRows[0] = 10;                              // bottom row, first pixel
  alphaRows[static_cast<size_t>(rowLen)] = 20;    // top row, first pixel
  TOldBlock b55;
  b55.Raw({'I', 'E', 'V', 55});
  b55.I32(0);
  b55.F64(1.0);
  b55.I32(1);
  b55.I32(1);
  b55.Raw(Encoded(&plain, true));
  TOldBlock packed;
  packed.Deflated(alphaRows);
  b55.I32(static_cast<int32_t>(packed.b.size()));
  b55.Raw(packed.b);
  TOldBlock r55;
  r55.I32(1);
  r55.CommonFields(55, iekBITMAP);
  r55.I32(0);
  b55.Deflated(r55.b);
  // Version 49: an integer scale and a BMP image.
  TOldBlock b49;
  b49.Raw({'I', 'E', 'V', 49});
  b49.I32(0);
  b49.I32(3);
  b49.I32(1);
  b49.I32(1);
  b49.Raw(Encoded(&plain, false));
  b49.Deflated(r55.b);

  TTestVect old;
  ASSERT_TRUE(LoadIEV(old, b55.b));
  ASSERT_EQ(old.ObjectsCount(), 1);
  TIEBitmap* got = old.ObjBitmap(old.GetObjFromIndex(0));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->GetAlpha(0, 1), 10);
  EXPECT_EQ(got->GetAlpha(0, 0), 20);
  EXPECT_EQ(old.GetObjRecord(old.GetObjFromIndex(0)).Transparency, 255);
  ASSERT_TRUE(LoadIEV(old, b49.b));
  EXPECT_DOUBLE_EQ(old.ScaleFactor(), 3.0);
  got = old.ObjBitmap(old.GetObjFromIndex(0));
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(IEBitmapsEqual(got, &plain));
}

TEST_F(VectStream, CombinedStreamAtAnOffsetAndInputOutput) {
  TTestVect a;
  FillView(a);
  a.IEBitmap()->Allocate(40, 30, ie24RGB);
  a.IEBitmap()->Fill(0x102030);
  TMemoryStream s;
  const std::vector<uint8_t> pad(100, 0xEE);
  s.WriteBuffer(pad.data(), 100);
  a.SaveToStreamAll(&s, -1);
  int32_t p;
  std::memcpy(&p, static_cast<uint8_t*>(s.Memory()) + 100, 4);
  EXPECT_EQ(static_cast<uint8_t*>(s.Memory())[p], 'I');
  s.SetPosition(100);
  EXPECT_TRUE(IEIsVectAllStream(&s));
  EXPECT_FALSE(IEIsIEVStream(&s));
  EXPECT_EQ(s.Position(), 100);
  TTestVect b;
  ASSERT_TRUE(b.LoadFromStreamAll(&s));
  EXPECT_EQ(b.IEBitmap()->Width(), 40);
  EXPECT_EQ(SaveIEV(b), SaveIEV(a));

  // A combined stream whose objects are damaged changes neither the layers
  // nor the objects.
  std::vector<uint8_t> bad = Bytes(s);
  bad.resize(bad.size() - 3);
  TMemoryStream t;
  t.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  t.SetPosition(100);
  TTestVect c;
  c.AddNewObject();
  c.IEBitmap()->Allocate(7, 7, ie24RGB);
  EXPECT_THROW(c.LoadFromStreamAll(&t), Exception);
  EXPECT_EQ(c.ObjectsCount(), 1);
  EXPECT_EQ(c.IEBitmap()->Width(), 7);

  // Input/output: content detection, and the files loaded into an attached
  // vector view or drawn into a plain image.
  testsupport::TempDir dir;
  const std::string iev = (dir.Path() / "o.iev").string();
  const std::string all = (dir.Path() / "o.all").string();
  a.SaveToFileIEV(iev);
  a.SaveToFileAll(all, -1);
  a.SaveToFileIEV("");  // nothing
  EXPECT_FALSE(b.LoadFromFileIEV(""));
  EXPECT_EQ(IEDetectFileFormat(iev, false), ioIEV);
  EXPECT_EQ(IEDetectFileFormat(all, false), ioALL);
  TTestVect into;
  into.GetIO()->LoadFromFile(iev, -1);
  EXPECT_EQ(into.ObjectsCount(), a.ObjectsCount());
  EXPECT_EQ(into.GetIO()->Params().FileType(), ioIEV);
  const TRect ext = a.GetObjectsExtents();
  EXPECT_EQ(into.IEBitmap()->Width(), ext.Right);
  EXPECT_EQ(into.IEBitmap()->GetAlpha(0, 0), 0);
  TTestVect intoAll;
  intoAll.GetIO()->LoadFromFileAuto(all);
  EXPECT_EQ(intoAll.ObjectsCount(), a.ObjectsCount());
  EXPECT_EQ(intoAll.IEBitmap()->Width(), 40);
  TIEBitmap image;
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&image);
  io.LoadFromFile(iev, -1);
  EXPECT_EQ(image.Width(), ext.Right);
  EXPECT_EQ(io.Params().FileType(), ioIEV);
  // Streams go only into a suitable attached view.
  TMemoryStream objects;
  a.SaveToStreamIEV(&objects);
  objects.SetPosition(0);
  TTestVect viaStream;
  viaStream.GetIO()->LoadFromStream(&objects);
  EXPECT_EQ(viaStream.ObjectsCount(), a.ObjectsCount());
  EXPECT_EQ(viaStream.GetIO()->Params().FileType(), ioIEV);
  objects.SetPosition(0);
  const int32_t width = image.Width();
  io.LoadFromStream(&objects);
  EXPECT_EQ(image.Width(), width);
  EXPECT_EQ(io.Params().FileType(), ioIEV);
}

// A TIFF that carries objects stays a TIFF libtiff reads page by page, and
// its objects load back equal; a page without them changes nothing.
// A read of a layers-and-objects file that fails anywhere: the load either
// has everything or raises with the file and the system's reason, the view
// as it was. Before, most positions answered a bare false.
TEST_F(VectStream, AReadFailingInACombinedFileLoadIsReported) {
  testsupport::TempDir dir;
  const std::string all = (dir.Path() / "o.all").string();
  TTestVect a;
  FillView(a);
  a.IEBitmap()->Allocate(40, 30, ie24RGB);
  a.IEBitmap()->Fill(0x102030);
  a.SaveToFileAll(all, -1);
  int64_t reads = 0;
  {
    TTestVect b;
    testsupport::TFailingReads count(all);
    ASSERT_TRUE(b.LoadFromFileAll(all));
    reads = testsupport::TFailingReads::Reads();
  }
  ASSERT_GT(reads, 1);
  for (int64_t at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    TTestVect c;
    c.AddNewObject();
    c.IEBitmap()->Allocate(7, 7, ie24RGB);
    testsupport::TFailingReads eio(all, at);
    try {
      EXPECT_TRUE(c.LoadFromFileAll(all));
      EXPECT_EQ(SaveIEV(c), SaveIEV(a));
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(all), std::string::npos) << e.what();
      EXPECT_EQ(c.ObjectsCount(), 1);
      EXPECT_EQ(c.IEBitmap()->Width(), 7);
    }
  }
}

// An empty (or cut) layers or objects file loaded by name through the
// input/output component fails naming the file and why, into a vector view
// and into a plain image alike. Before, the view's refusal was dropped: the
// load answered no error and an empty reason.
TEST_F(VectStream, AnEmptyObjectsOrLayersFileLoadedByNameSaysWhy) {
  testsupport::TempDir dir;
  for (const char* name : {"empty.lyr", "empty.iev", "empty.all"}) {
    const std::string path = (dir.Path() / name).string();
    std::ofstream(path, std::ios::binary).close();
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(std::string(name) + (plain ? " into an image" : " into a view"));
      TTestVect into;
      TIEBitmap image;
      TRedarAzIO io;
      io.SetAttachedIEBitmap(&image);
      TRedarAzIO* loader = plain ? &io : into.GetIO();
      try {
        loader->LoadFromFile(path, -1);
        ADD_FAILURE() << "no error";
      } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("damaged or cut short"), std::string::npos) << e.what();
      }
      EXPECT_TRUE(loader->Aborting());
      EXPECT_EQ(into.ObjectsCount(), 0);
    }
  }
}

TEST_F(VectStream, ObjectsOfATIFFPage) {
  testsupport::TempDir dir;
  const std::string tif = (dir.Path() / "p.tif").string();
  TIEBitmap page;
  page.Allocate(16, 12, ie24RGB);
  page.Fill(0x00AA00);
  TRedarAzIO io;
  io.SetAttachedIEBitmap(&page);
  io.SaveToFileTIFF(tif);
  io.InsertToFileTIFF(tif);
  TTestVect a;
  FillView(a);
  a.SaveObjectsToTIFF(tif, 1);
  TIETIFFHandler h(tif);
  ASSERT_EQ(h.GetPagesCount(), 2);
  EXPECT_GE(h.FindTag(1, IEVectorObjectsTIFFTag), 0);
  EXPECT_EQ(h.FindTag(0, IEVectorObjectsTIFFTag), -1);
  if (testsupport::HasTool("tiffinfo -h")) {
    const std::string info = testsupport::Capture("tiffinfo -D '" + tif + "' 2>&1");
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_EQ(testsupport::Capture("tiffinfo '" + tif + "' 2>/dev/null | grep -c 'TIFF Directory'"), "2\n");
  }
  TTestVect b;
  b.AddNewObject();
  b.LoadObjectsFromTIFF(tif, 0);
  EXPECT_EQ(b.ObjectsCount(), 1);
  b.LoadObjectsFromTIFF(tif, 1);
  EXPECT_EQ(SaveIEV(b), SaveIEV(a));
  EXPECT_THROW(a.SaveObjectsToTIFF(tif, 5), Exception);
}

// A block of every kind written by an encoder of the format of its own
// (a script, not this writer) reads with the values it holds.
TEST_F(VectStream, HandBuiltBlockOfEveryKind) {
  TTestVect v;
  ASSERT_TRUE(v.LoadFromFileIEV(IE_TEST_DATA_DIR "/vector/all_kinds_v83.iev"));
  // Twelve records and a nesting record holding one more.
  ASSERT_EQ(v.ObjectsCount(), 12);
  const std::vector<TIEVObjectKind> kinds = {iekLINE, iekBOX,  iekARC,  iekBITMAP, iekTEXT,      iekRULER,
                                             iekPOLYLINE, iekANGLE, iekMEMO, iekLINELABEL, iekEXTENDED, iekBOX};
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(v.ObjKind(v.GetObjFromIndex(i)), kinds[static_cast<size_t>(i)]) << i;
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 1.5);
  const TIEVObject& line = v.GetObjRecord(v.GetObjFromIndex(0));
  EXPECT_EQ(line.BlendOperation, ielSub);
  EXPECT_TRUE(line.AspectRatio);
  EXPECT_EQ(line.softShadow->ShadowColor, (TRGB{1, 2, 3}));
  EXPECT_EQ(line.EndShape, iesOUTARROW);
  EXPECT_EQ(line.ShapeHeight, 6);
  EXPECT_EQ(*line.Name, "name");
  const TIEVObject& box = v.GetObjRecord(v.GetObjFromIndex(1));
  ASSERT_EQ(box.UserDataLength, 5);
  EXPECT_EQ(std::memcmp(box.UserData, "abcde", 5), 0);
  TIEBitmap* bmp = v.ObjBitmap(v.GetObjFromIndex(3));
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(bmp->Width(), 3);
  EXPECT_EQ(bmp->GetAlpha(0, 0), 128);
  const TIEVObject& text = v.GetObjRecord(v.GetObjFromIndex(4));
  EXPECT_EQ(*text.Text, "text");
  EXPECT_STREQ(text.LogFont->lfFaceName, "Arial");
  EXPECT_EQ(text.CurvedPos, (std::vector<TDPoint>{{1.0, 2.0}}));
  EXPECT_EQ(v.GetObjRecord(v.GetObjFromIndex(5)).RulerUnit, ieuCENTIMETERS);
  const TIEVObject& poly = v.GetObjRecord(v.GetObjFromIndex(6));
  EXPECT_EQ(poly.PolyPoints.size(), 3u);
  EXPECT_TRUE(poly.PolyClosed);
  const TIEVObject& memo = v.GetObjRecord(v.GetObjFromIndex(8));
  EXPECT_EQ(*memo.Text, "ab");
  ASSERT_TRUE(memo.TextFormat.has_value());
  EXPECT_EQ(memo.TextFormat->at(0).Name(), "Serif");
  EXPECT_TRUE(memo.MemoHasBitmap);
  EXPECT_DOUBLE_EQ(memo.MemoMarginBottom, 4.0);
  EXPECT_EQ(v.GetObjRecord(v.GetObjFromIndex(9)).LabelBorder, ielRoundRect);
}

namespace {

class TUnregistered : public TIEExtendedObject {};

// Writes four bytes, then refuses them when reading.
class TRefusing : public TIEExtendedObject {
 public:
  void SaveToStream(TStream* Stream) override { Stream->WriteValue<int32_t>(7); }
  bool LoadFromStream(TStream*) override { return false; }
};

class TFailingSave : public TIEExtendedObject {
 public:
  void SaveToStream(TStream*) override { throw EWriteError("This extension cannot be written"); }
};

}  // namespace

// A save that fails half-way leaves the file as it was (and no temporary
// file); a memo's format index that names no format reads as the first.
TEST_F(VectStream, FailedSaveKeepsTheFileAndStrayIndices) {
  testsupport::TempDir dir;
  const std::string iev = (dir.Path() / "keep.iev").string();
  TTestVect a;
  FillView(a);
  a.SaveToFileIEV(iev);
  const std::string before = testsupport::ReadAll(iev);
  IERegisterExtendedObjectClass<TFailingSave>("failing save");
  const int32_t x = a.AddNewObject(iekEXTENDED, Rect(0, 0, 5, 5), 0);
  a.GetObjRecord(x).extendedObject = IECreateExtendedObject("failing save");
  EXPECT_THROW(a.SaveToFileIEV(iev), EWriteError);
  EXPECT_EQ(testsupport::ReadAll(iev), before);
  EXPECT_EQ(testsupport::FilesIn(dir.Path()), 1u);

  TTestVect m;
  const int32_t memo = m.AddNewObject(iekMEMO, Rect(0, 0, 20, 20), 0);
  m.SetObjText(memo, "xy");
  m.GetObjRecord(memo).TextFormat = TIECharInfoList(1);
  m.GetObjRecord(memo).TextFormatRef = std::vector<int32_t>{0, 5, 0};
  TTestVect back;
  ASSERT_TRUE(LoadIEV(back, SaveIEV(m)));
  EXPECT_EQ(back.GetObjRecord(back.GetObjFromIndex(0)).TextFormatRef->at(1), 0);
}

// An extension instance whose class is not registered (made before the
// library was started again, or never registered) is written as no
// instance: the objects stay saveable, also by the undo snapshot of a
// removal. An extension that refuses its data fails the load, which leaves
// the objects as they were instead of reading on from wherever it stopped.
TEST_F(VectStream, ExtensionsOfUnknownClassesAndRefusedData) {
  TTestVect a;
  a.SetObjAutoUndo(true);
  const int32_t box = a.AddNewObject(iekBOX, Rect(1, 1, 9, 9), 0);
  const int32_t x = a.AddNewObject(iekEXTENDED, Rect(0, 0, 5, 5), 0);
  a.GetObjRecord(x).extendedObject = std::make_unique<TUnregistered>();
  EXPECT_NO_THROW(a.RemoveObject(box));
  EXPECT_EQ(a.ObjectsCount(), 1);
  EXPECT_EQ(a.ObjUndoCount(), 1);
  TTestVect b;
  ASSERT_TRUE(LoadIEV(b, SaveIEV(a)));
  ASSERT_EQ(b.ObjectsCount(), 1);
  EXPECT_EQ(b.ObjKind(b.GetObjFromIndex(0)), iekEXTENDED);
  EXPECT_EQ(b.GetObjRecord(b.GetObjFromIndex(0)).extendedObject, nullptr);

  IERegisterExtendedObjectClass<TRefusing>("refusing");
  TTestVect c;
  const int32_t r = c.AddNewObject(iekEXTENDED, Rect(0, 0, 5, 5), 0);
  c.GetObjRecord(r).extendedObject = IECreateExtendedObject("refusing");
  c.AddNewObject(iekBOX, Rect(2, 2, 8, 8), 0x123456);
  const std::vector<uint8_t> refused = SaveIEV(c);
  TTestVect d;
  d.AddNewObject(iekLINE, Rect(3, 4, 5, 6), 0x77);
  const std::vector<uint8_t> kept = SaveIEV(d);
  EXPECT_THROW(LoadIEV(d, refused), EReadError);
  EXPECT_EQ(SaveIEV(d), kept);
}

// The numbers a damaged block may hold are held inside what drawing and hit
// testing can take (coordinates within +-2^24, pen widths 0 to 4096, memo
// line spacing and fixed height within +-2^24), so a few changed bytes
// cannot make a paint or a hit test run for minutes.
TEST_F(VectStream, HostileNumbersAreBoundedWhenRead) {
  constexpr int32_t kFar = 1 << 24;
  TTestVect a;
  const int32_t ruler = a.AddNewObject(iekRULER, Rect(0, 0, 1, 1), 0);
  TIEVObject& r = a.GetObjRecord(ruler);
  r.x1 = 200;
  r.y1 = 100;
  r.x2 = 33554632;
  r.y2 = INT32_MIN;
  const int32_t ellipse = a.AddNewObject(iekELLIPSE, Rect(10, 10, 50, 50), 0);
  a.GetObjRecord(ellipse).PenWidth = 2097153;
  const int32_t line = a.AddNewObject(iekLINE, Rect(10, 10, 50, 50), 0);
  a.GetObjRecord(line).PenWidth = -7;
  const int32_t memo = a.AddNewObject(iekMEMO, Rect(0, 0, 40, 40), 0);
  a.SetObjText(memo, "a\nb\nc");
  a.GetObjRecord(memo).LineSpace = INT32_MAX;
  a.GetObjRecord(memo).MemoFixedHeight = INT32_MIN;
  const int32_t poly = a.AddNewObject(iekPOLYLINE, Rect(0, 0, 1, 1), 0);
  a.SetObjPolylinePoints(poly, {{0, 0}, {10, 5}});
  TIEVObject& p = a.GetObjRecord(poly);
  p.PolyPoints[1] = TPoint{INT32_MAX, INT32_MIN};
  p.PolyBaseX2 = INT32_MAX;
  const int32_t angle = a.AddNewObject(iekANGLE, Rect(0, 0, 0, 0), 0);
  a.GetObjRecord(angle).AnglePoints = {TPoint{1, 2}, TPoint{INT32_MIN, 40}, TPoint{50, INT32_MAX}};

  TTestVect b;
  ASSERT_TRUE(LoadIEV(b, SaveIEV(a)));
  ASSERT_EQ(b.ObjectsCount(), 6);
  auto at = [&](int32_t i) -> const TIEVObject& { return b.GetObjRecord(b.GetObjFromIndex(i)); };
  EXPECT_EQ((TRect{at(0).x1, at(0).y1, at(0).x2, at(0).y2}), (TRect{200, 100, kFar, -kFar}));
  EXPECT_EQ(at(1).PenWidth, 4096);
  EXPECT_EQ(at(2).PenWidth, 0);
  EXPECT_EQ(at(3).LineSpace, kFar);
  EXPECT_EQ(at(3).MemoFixedHeight, -kFar);
  EXPECT_EQ(at(4).PolyPoints[1], (TPoint{kFar, -kFar}));
  EXPECT_EQ(at(4).PolyBaseX2, kFar);
  EXPECT_EQ(at(5).AnglePoints[1], (TPoint{-kFar, 40}));
  EXPECT_EQ(at(5).AnglePoints[2], (TPoint{50, kFar}));
  // Values inside the bounds read as written.
  TTestVect c;
  FillView(c);
  TTestVect d;
  ASSERT_TRUE(LoadIEV(d, SaveIEV(c)));
  EXPECT_EQ(SaveIEV(d), SaveIEV(c));
}

// A block's count of records is checked against the bytes there are at the
// least a record takes, before any record is read.
TEST_F(VectStream, RecordCountsBeyondTheirBytesAreRefused) {
  TTestVect a;
  a.AddNewObject(iekBOX, Rect(1, 1, 9, 9), 0);
  a.AddNewObject(iekBOX, Rect(2, 2, 8, 8), 0);
  const std::vector<uint8_t> block = SaveIEV(a);
  // The header is 20 bytes, then the bitmap table of empty entries (R = 0)
  // and the section.
  int32_t entries = 0;
  std::memcpy(&entries, block.data() + 16, 4);
  ASSERT_LT(entries, 4);
  const size_t at = 20 + 4 * static_cast<size_t>(entries);
  std::vector<uint8_t> section = Section(block, at);
  // Eight records of eight bytes would fit the bytes; no record is that short.
  const int32_t n = static_cast<int32_t>((section.size() - 4) / 8);
  std::memcpy(section.data(), &n, 4);
  TOldBlock b;
  b.Raw(std::vector<uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at)));
  b.Deflated(section);
  TTestVect v;
  try {
    LoadIEV(v, b.b);
    ADD_FAILURE() << "the block was read";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("count is out of range"), std::string::npos) << e.what();
  }
}

namespace {

// A block cut into its parts: the header, each bitmap table entry (its
// count and PNG bytes) and the compressed section; Join puts them back with
// the table's size.
struct TBlockParts {
  std::vector<uint8_t> head;
  std::vector<std::vector<uint8_t>> entries;
  std::vector<uint8_t> section;

  explicit TBlockParts(const std::vector<uint8_t>& b) {
    head.assign(b.begin(), b.begin() + 16);
    int32_t n = 0;
    std::memcpy(&n, b.data() + 16, 4);
    size_t at = 20;
    for (int32_t i = 0; i < n; ++i) {
      const size_t from = at;
      int32_t r = 0;
      std::memcpy(&r, b.data() + at, 4);
      at += 4;
      if (r > 0) {
        at += 8;  // the PNG signature, then chunks up to IEND
        for (bool end = false; !end;) {
          const size_t len = size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3];
          end = std::memcmp(b.data() + at + 4, "IEND", 4) == 0;
          at += len + 12;
        }
      }
      entries.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
    section.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  }
  // An entry used by R objects holding Png.
  static std::vector<uint8_t> Entry(int32_t R, const std::vector<uint8_t>& Png) {
    std::vector<uint8_t> e(4);
    std::memcpy(e.data(), &R, 4);
    e.insert(e.end(), Png.begin(), Png.end());
    return e;
  }
  std::vector<uint8_t> Join() const {
    TOldBlock o;
    o.Raw(head);
    o.I32(static_cast<int32_t>(entries.size()));
    for (const auto& e : entries) o.Raw(e);
    o.Raw(section);
    return o.b;
  }
};

// A PNG image of W x H pixels, all samples 0, of that bit depth and colour
// type (type 3 gets a two-entry palette).
std::vector<uint8_t> ZeroPNG(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColourType) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t len = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(len >> s));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {W, H})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
  ihdr.insert(ihdr.end(), {Depth, ColourType, 0, 0, 0});
  chunk("IHDR", ihdr);
  if (ColourType == 3) chunk("PLTE", {0, 0, 0, 255, 255, 255});
  const int samples = ColourType == 2 ? 3 : ColourType == 6 ? 4 : ColourType == 4 ? 2 : 1;
  const size_t row = 1 + (size_t{W} * Depth * samples + 7) / 8;
  const std::vector<uint8_t> rows(row * H, 0);
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(rows.size())));
  uLongf n = packed.size();
  EXPECT_EQ(compress2(packed.data(), &n, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
  packed.resize(n);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

// Deflates Data at the highest level.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(Data.size())));
  uLongf n = out.size();
  EXPECT_EQ(compress2(out.data(), &n, Data.data(), static_cast<uLong>(Data.size()), 9), Z_OK);
  out.resize(n);
  return out;
}

}  // namespace

// The object section holds the count and the records: it is inflated only as
// far as the records go, and a section that goes on past them (a few
// kilobytes that inflate to many megabytes) or is cut short is refused with
// the view's objects kept, at the memory its records take.
TEST_F(VectStream, SectionsHoldTheirRecordsAndNoMore) {
  TTestVect a;
  a.AddNewObject(iekBOX, Rect(1, 1, 40, 30), 0x0000FF);
  const TBlockParts parts(SaveIEV(a));
  const std::vector<uint8_t> records = Section(parts.section, 0);
  const size_t kPadding = size_t{32} << 20;
  auto padded = [&](std::vector<uint8_t> s, size_t zeros) {
    s.resize(s.size() + zeros, 0);
    return s;
  };
  std::vector<uint8_t> none(4, 0);  // a count of 0
  const struct {
    const char* name;
    std::vector<uint8_t> section;  // inflated
    size_t cut;                    // bytes kept of the compressed section, 0: all
    bool loads;
  } cases[] = {
      {"records then padding", padded(records, kPadding), 0, false},
      {"no record then padding", padded(none, kPadding), 0, false},
      {"records then a few bytes", padded(records, 16), 0, true},
      {"records, stream cut after them", padded(records, kPadding), 20000, false},
      {"records, the stream's end cut", records, Deflate(records).size() - 2, false},
  };
  for (const auto& c : cases) {
    TBlockParts p = parts;
    p.section = Deflate(c.section);
    if (c.cut > 0) p.section.resize(c.cut);
    const std::vector<uint8_t> block = p.Join();
    TTestVect v;
    v.AddNewObject(iekELLIPSE, Rect(5, 5, 9, 9), 0x77);
    const std::vector<uint8_t> before = SaveIEV(v);
    bool loaded = false, refused = false;
    const int64_t peak = testsupport::PeakHeapDuring([&] {
      try {
        loaded = LoadIEV(v, block);
      } catch (const EReadError&) {
        refused = true;
      }
    });
    EXPECT_EQ(loaded, c.loads) << c.name;
    EXPECT_EQ(refused, !c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(v.ObjectsCount(), 1) << c.name;
      EXPECT_EQ(v.ObjKind(v.GetObjFromIndex(0)), iekBOX) << c.name;
    } else {
      EXPECT_EQ(SaveIEV(v), before) << c.name;
    }
    EXPECT_LT(peak, int64_t{4} << 20) << c.name;
  }
}

// A picture of the table that no object uses is not decoded (it would be
// dropped with the block's other unused entries); one an object uses is
// counted by the bytes its decoded pixels take, not by what the PNG stores:
// a 1-bit palette image decodes to 24 bits a pixel.
TEST_F(VectStream, PicturesAreDecodedForTheirObjectsAndCountedAsDecoded) {
  TTestVect a;
  const int32_t h = a.AddNewObject(iekBITMAP, Rect(0, 0, 9, 9), 0);
  a.SetObjBitmap(h, MakeBitmap(5, 4, 0x00336699, 7).get());
  const TBlockParts parts(SaveIEV(a));
  const int32_t used = a.GetObjRecord(h).BitmapIdx;
  ASSERT_GE(used, 0);
  ASSERT_LT(static_cast<size_t>(used), parts.entries.size());

  // 4096 x 4096 grey pixels (48 MiB once decoded) in an entry no object uses.
  TBlockParts extra = parts;
  extra.entries.push_back(TBlockParts::Entry(1, ZeroPNG(4096, 4096, 8, 0)));
  TTestVect v;
  bool loaded = false;
  const int64_t peak = testsupport::PeakHeapDuring([&] { loaded = LoadIEV(v, extra.Join()); });
  ASSERT_TRUE(loaded);
  EXPECT_LT(peak, int64_t{8} << 20);
  ASSERT_EQ(v.ObjectsCount(), 1);
  TIEBitmap* pic = v.ObjBitmap(v.GetObjFromIndex(0));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 5);
  EXPECT_EQ(pic->GetPixels(2, 1), (TRGB{1, 2, 3}));

  // The object's own picture: 4096 x 4096 pixels of one bit, stored in about
  // 2 KB. As grey it decodes to 2 MiB and loads; with a palette it decodes
  // to 48 MiB of colour, more than its data can make.
  const struct {
    uint8_t colourType;
    bool loads;
  } pictures[] = {{0, true}, {3, false}};
  for (const auto& c : pictures) {
    TBlockParts p = parts;
    p.entries[static_cast<size_t>(used)] = TBlockParts::Entry(1, ZeroPNG(4096, 4096, 1, c.colourType));
    TTestVect w;
    w.AddNewObject(iekELLIPSE, Rect(5, 5, 9, 9), 0x77);
    const std::vector<uint8_t> before = SaveIEV(w);
    if (c.loads) {
      ASSERT_TRUE(LoadIEV(w, p.Join()));
      ASSERT_NE(w.ObjBitmap(w.GetObjFromIndex(0)), nullptr);
      EXPECT_EQ(w.ObjBitmap(w.GetObjFromIndex(0))->Width(), 4096);
      continue;
    }
    try {
      LoadIEV(w, p.Join());
      ADD_FAILURE() << "the palette picture was decoded";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("larger than its data"), std::string::npos) << e.what();
    }
    EXPECT_EQ(SaveIEV(w), before);
  }
}
