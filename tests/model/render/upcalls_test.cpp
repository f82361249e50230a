// The model's calls into higher units go through hooks: a clear "not
// available" error while none is installed, the installed function once one
// is, and a print log that is silent without its unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/upcalls.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "platform/graphics/bitmap.h"

namespace ie {
namespace {

std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ENotImplemented& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(Upcalls, WithoutTheirUnitsTheCallsSayTheyAreNotAvailable) {
  TIEBitmap bmp(2, 2, ie24RGB);
  TMemoryStream stream;
  const struct {
    const char* expected;
    std::function<void()> call;
  } cases[] = {
      {"TIEBitmap.Read", [&] { bmp.Read("photo.jpg"); }},   {"TIEBitmap.Read", [&] { bmp.Read(&stream); }},
      {"TIEBitmap.Write", [&] { bmp.Write("photo.jpg"); }}, {"TIEBitmap.Write", [&] { bmp.Write(&stream, 1); }},
      {"IECMYKToRGB", [] { IECMYKToRGB(TCMYK{}); }},        {"IERGBToCMYK", [] { IERGBToCMYK(TRGB{}); }},
  };
  // The message names the start-up a program may have forgotten.
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf(c.call), std::string(c.expected) +
                                   " is not available in this build or was not started: call "
                                   "ie::IERegisterIOUnits() and then ie::IELibraryInitialize() at start-up");
}

// What the installed hooks saw.
struct Seen {
  static inline std::vector<std::string> calls;
};

TEST(Upcalls, InstalledHooksReceiveTheCallsAndAnswerThem) {
  Seen::calls.clear();
  plat::TScopedHook readFile(IEBitmapReadFileHook, [](TIEBitmap* b, const std::string& name, TObject* params) {
    Seen::calls.push_back("read " + name + (params == nullptr ? " without params" : " with params"));
    b->Allocate(3, 1, ie8g);
    return true;
  });
  plat::TScopedHook writeStream(IEBitmapWriteStreamHook, [](TIEBitmap*, TStream* s, int32_t type, TObject*) {
    Seen::calls.push_back("write type " + std::to_string(type));
    const uint8_t byte = 7;
    s->WriteBuffer(&byte, 1);
    return false;
  });
  plat::TScopedHook toRGB(IECMYKToRGBHook, [](TCMYK c) { return TRGB{c.c, c.m, c.y}; });

  TIEBitmap bmp;
  EXPECT_TRUE(bmp.Read("a.png"));
  EXPECT_EQ(bmp.Width(), 3);
  EXPECT_EQ(bmp.PixelFormat(), ie8g);
  TMemoryStream stream;
  EXPECT_FALSE(bmp.Write(&stream, 5));  // the unit's answer passes through
  EXPECT_EQ(stream.Size(), 1);
  EXPECT_EQ(Seen::calls, (std::vector<std::string>{"read a.png without params", "write type 5"}));

  // The model's own paths use the converter: a CMYK pixel read as a colour.
  TIEBitmap cmyk(1, 1, ieCMYK);
  cmyk.SetPixels_ieCMYK(0, 0, TCMYK{10, 20, 30, 40});
  EXPECT_EQ(cmyk.GetPixels(0, 0), (TRGB{10, 20, 30}));

  // The hooks not installed here still say so.
  EXPECT_EQ(ErrorOf([&] { bmp.Write("b.png"); }).rfind("TIEBitmap.Write is not available in this build", 0), 0u);
}

TEST(Upcalls, HooksInstalledForAScopeAreRemovedAfterIt) {
  {
    plat::TScopedHook h(IEBitmapReadStreamHook, [](TIEBitmap*, TStream*, TObject*) { return true; });
    TIEBitmap bmp;
    TMemoryStream s;
    EXPECT_TRUE(bmp.Read(&s));
  }
  EXPECT_EQ(IEBitmapReadStreamHook.Installed(), nullptr);
}

struct PrintLog {
  static inline std::vector<std::string> lines;
  static void Write(const std::string& text) { lines.push_back(text); }
};

TEST(Upcalls, PrintingWritesItsStepsToTheInstalledLogAndNothingWithout) {
  TIEBitmap bmp(4, 3, ie24RGB);
  TBitmap page(10, 10, pf24bit);

  // No log unit: printing works and nothing is logged anywhere.
  PrintLog::lines.clear();
  EXPECT_NO_THROW(PrintPict(page.Canvas(), 0, 0, &bmp, 0, 0, 4, 3));
  EXPECT_NO_THROW(bmp.RenderToCanvas(page.Canvas(), 0, 0, 4, 3, rfNone, 1.0));
  EXPECT_TRUE(PrintLog::lines.empty());

  plat::TScopedHook log(IEPrintLogHook, &PrintLog::Write);
  PrintPict(page.Canvas(), 0, 0, &bmp, 0, 0, 4, 3);
  EXPECT_EQ(PrintLog::lines,
            (std::vector<std::string>{"PrintPict: calling _CopyBitmaptoDIBEx", "PrintPict: calling _DIBDrawTo",
                                      "PrintPict: calling GlobalFree"}));
  PrintLog::lines.clear();
  bmp.RenderToCanvas(page.Canvas(), 0, 0, 4, 3, rfNone, 1.0);
  ASSERT_FALSE(PrintLog::lines.empty());
  EXPECT_EQ(PrintLog::lines.front(), "TIEBitmap.RenderToCanvas: begin");
  EXPECT_EQ(PrintLog::lines.back(), "TIEBitmap.RenderToCanvas: end");
}

}  // namespace
}  // namespace ie
