// The BMP, icon and cursor codecs as input/output reaches them: through the
// hooks the formats library installs, and through content detection.
#include <gtest/gtest.h>

#include "bmptestutil.h"
#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"

namespace {

using namespace bmptest;

// Runs the codecs through IEFormatRead, IEFormatWrite and IEDetectStreamFormat, with the hooks
// registered before each test and removed after it, so no test relies on another's registration.
// Stored files are decoded and checked for alpha, a plain bitmap goes out to memory streams and is
// detected there, and the icon is read back as well.
class BmpCodecs : public ::testing::Test {
 protected:
  void SetUp() override { IERegisterFormatCodecs(); }
  void TearDown() override { IEUnregisterFormatCodecs(); }
};

TEST_F(BmpCodecs, ReadThroughTheHooksKeepsAlpha) {
  struct Case {
    int32_t type;
    const char* file;
    bool alpha;
  } cases[] = {{ioBMP, "formats/bmp/v5_32a.bmp", true},
               {ioICO, "formats/ico/multi.ico", true},
               {ioCUR, "formats/ico/pointer.cur", true},
               {ioICO, "formats/ico/opaque24.ico", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TBytesStream s(ReadFile(DataPath(c.file)));
    TIEBitmap b;
    TIOParamsVals p;
    // Set for all four files, so the opaque icon shows that asking for transparency does not by
    // itself produce an alpha channel.
    p.SetBMP_HandleTransparency(true);
    TProgress pr;
    IEFormatRead(c.type, &s, &b, p, pr.Rec, false);
    EXPECT_FALSE(pr.Aborted());
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.HasAlphaChannel(), c.alpha);
    // Preview reads the parameters only.
    TBytesStream s2(ReadFile(DataPath(c.file)));
    TIEBitmap untouched;
    TIOParamsVals q;
    IEFormatRead(c.type, &s2, &untouched, q, pr.Rec, true);
    EXPECT_TRUE(untouched.IsEmpty());
    // The width found by the preview must match that of the fully decoded bitmap.
    EXPECT_EQ(q.Width(), b.Width());
  }
  // Without BMP_HandleTransparency a BMP's alpha is not read.
  TBytesStream s(ReadFile(DataPath("formats/bmp/v5_32a.bmp")));
  TIEBitmap b;
  TIOParamsVals p;
  TProgress pr;
  // The same file gave an alpha channel in the loop above; only the parameter left at its default
  // differs.
  IEFormatRead(ioBMP, &s, &b, p, pr.Rec, false);
  EXPECT_FALSE(b.HasAlphaChannel());
}

TEST_F(BmpCodecs, WriteThroughTheHooks) {
  TIEBitmap b(40, 40, ie24RGB);
  b.Fill(0x336699);
  TIOParamsVals p;  // default icon sizes: one 64 x 64 entry of 8 bits
  TMemoryStream ico;
  TProgress pr;
  IEFormatWrite(ioICO, &ico, &b, p, pr.Rec);
  // Writing leaves the position behind the data, so the stream is rewound before detection, and
  // again before reading.
  ico.SetPosition(0);
  EXPECT_EQ(IEDetectStreamFormat(&ico), ioICO);
  TIEBitmap back;
  TIOParamsVals q;
  ico.SetPosition(0);
  IEFormatRead(ioICO, &ico, &back, q, pr.Rec, false);
  EXPECT_EQ(back.Width(), 64);
  EXPECT_EQ(q.BitsPerSample(), 8);
  // The 40 x 40 source is one flat colour, so the same point can be compared in the 64 x 64 result
  // despite the change of size.
  EXPECT_EQ(back.GetPixels(10, 10), b.GetPixels(10, 10));

  TMemoryStream bmp;
  IEFormatWrite(ioBMP, &bmp, &b, p, pr.Rec);
  bmp.SetPosition(0);
  EXPECT_EQ(IEDetectStreamFormat(&bmp), ioBMP);
  EXPECT_FALSE(pr.Aborted());
}

TEST_F(BmpCodecs, DetectionFindsIconsAndCursors) {
  // Icons and cursors share one file layout and differ in the header's type field, so each must be
  // told from the other.
  for (auto [file, type] : {std::pair{"formats/ico/multi.ico", ioICO}, std::pair{"formats/ico/pointer.cur", ioCUR}}) {
    TBytesStream s(ReadFile(DataPath(file)));
    EXPECT_EQ(IEDetectStreamFormat(&s), type) << file;
  }
}

}  // namespace
