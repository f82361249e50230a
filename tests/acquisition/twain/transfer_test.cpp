// TWAIN transfers over scripted sources: CopyBuffer at every depth and
// against hostile strips, the three mechanisms at every depth in single-
// and multi-image acquisitions, images of undefined size, failures and
// cancels that must leave the caller's image alone, the per-image
// parameters, progress and abort, file formats and temporary names.
#include <algorithm>
#include <filesystem>
#include <set>

#include "imaging/io/ioparams.h"
#include "imaging/model/fileutils.h"
#include "tests/acquisition/twain/fixture.h"

using namespace ie;
using namespace twaintest;
namespace fs = std::filesystem;
using plat::TTwainCapValue;

namespace {

// A source that takes pixel types (a buffered transfer needs them).
plat::TTwainFakeScript Scanner(std::vector<plat::TTwainFakeImage> Images) {
  // The script is taken by value and the image list is moved on, so a caller can hand over a
  // temporary list without a copy being made here.
  plat::TTwainFakeScript s = Script("Scanner", std::move(Images));
  s.Caps[plat::ICAP_PIXELTYPE] = TTwainCapValue::Enum(plat::TWTY_UINT16, {0, 1, 2}, 2);
  return s;
}

// Native has no flag of its own: it is what remains when neither buffered nor file transfer is
// asked for.
enum Mechanism { Native, Buffered, File };
const char* Name(Mechanism m) { return m == Native ? "native" : m == Buffered ? "buffered" : "file"; }

// Both flags are written on every call, so a choice made earlier on the same settings cannot
// linger beside the new one.
void Choose(TIETwainParams& P, Mechanism M) {
  P.SetBufferedTransfer(M == Buffered);
  P.SetFileTransfer(M == File);
}

// A bitmap the transfers must not touch unless an image arrives.
void Mark(TIEBitmap& B) {
  // 3 x 2 is a size that no scripted picture in these tests has, so a bitmap that still measures 3
  // x 2 after an acquisition was not replaced.
  B.Allocate(3, 2, ie24RGB);
  B.Fill(0x0000FF);
}
// Samples come back on a 16-bit scale, so a full 8-bit red of 255 reads as 65535. Size, format and
// one inner pixel stand for the whole bitmap.
bool Marked(TIEBitmap& B) {
  return B.Width() == 3 && B.Height() == 2 && B.PixelFormat() == ie24RGB && BitmapSample(B, 1, 1, 0) == 65535 &&
         BitmapSample(B, 1, 1, 2) == 0;
}

// The parameters are 64-bit so that tests can pass products such as 3 * bpr and values near the
// 32-bit limit without casts. Each one is narrowed to the record's 32-bit field here, and fields
// not named start as zero.
plat::TW_IMAGEMEMXFER StripOf(int64_t BytesPerRow, int64_t Columns, int64_t Rows, int64_t X, int64_t Y, int64_t Written) {
  plat::TW_IMAGEMEMXFER x{};
  x.BytesPerRow = static_cast<plat::TW_UINT32>(BytesPerRow);
  x.Columns = static_cast<plat::TW_UINT32>(Columns);
  x.Rows = static_cast<plat::TW_UINT32>(Rows);
  x.XOffset = static_cast<plat::TW_UINT32>(X);
  x.YOffset = static_cast<plat::TW_UINT32>(Y);
  x.BytesWritten = static_cast<plat::TW_UINT32>(Written);
  return x;
}

}  // namespace

using TwainTransfer = TwainTest;

TEST_F(TwainTransfer, CopyBufferPlacesEveryDepthWithAndWithoutTheNativeFormat) {
  for (int32_t bpp : {1, 8, 16, 24, 48})
    for (bool native : {false, true}) {
      // 13 columns do not fill whole bytes at 1 bit: a row needs two bytes, and the last 3 bits of
      // the second are padding that must not matter.
      const plat::TTwainFakeImage img = plat::MakeFakeTwainImage(13, 5, bpp, bpp);
      tgrec g;
      IETW_InitGrec(g);
      g.NativePixelFormat = native;
      TIEBitmap b;
      // CopyBuffer does not convert the bitmap to fit, so the target is allocated in the format
      // that belongs to this depth and native setting.
      b.Allocate(13, 5, IETW_PixelFormatFor(bpp, native));
      // Two strips: rows 0-2 and 3-4.
      const int64_t bpr = img.BytesPerRow;
      // Each half is copied into a vector of its own, so the lower strip's data starts at byte 0
      // of its buffer. Its place in the picture comes from the YOffset of 3 alone.
      std::vector<uint8_t> top(img.Rows.begin(), img.Rows.begin() + 3 * bpr);
      std::vector<uint8_t> bottom(img.Rows.begin() + 3 * bpr, img.Rows.end());
      CopyBuffer(g, &b, img.Info, StripOf(bpr, 13, 3, 0, 0, 3 * bpr), top.data(), static_cast<int64_t>(top.size()));
      CopyBuffer(g, &b, img.Info, StripOf(bpr, 13, 2, 0, 3, 2 * bpr), bottom.data(), static_cast<int64_t>(bottom.size()));
      EXPECT_EQ(Differences(b, img), 0) << bpp << " bits, native " << native;
    }
  // Red first in the strip, blue first in the bitmap.
  tgrec g;
  IETW_InitGrec(g);
  plat::TTwainFakeImage rgb = plat::MakeFakeTwainImage(1, 1, 24, 0);
  // One pixel with three different values shows the order: red 10, green 20, blue 30 go in, and
  // the scan line must hold 30, 20, 10.
  rgb.Rows = {10, 20, 30};
  TIEBitmap b;
  b.Allocate(1, 1, ie24RGB);
  CopyBuffer(g, &b, rgb.Info, StripOf(3, 1, 1, 0, 0, 3), rgb.Rows.data(), 3);
  // The raw scan line is read instead of going through BitmapSample, so that the byte order in
  // memory itself is pinned down.
  const auto* p = static_cast<const uint8_t*>(b.GetScanLine(0));
  EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{30, 20, 10}));
}

TEST_F(TwainTransfer, CopyBufferStaysInsideTheBitmapAndTheBytesTheSourceWrote) {
  // A 4 x 4 colour bitmap and strips that claim more than they may. Each
  // strip's bytes are exactly what it carries, so reading past them is
  // caught by the address checker.
  const plat::TTwainFakeImage img = plat::MakeFakeTwainImage(8, 8, 24, 3);
  // One strip and what it may change in a 4 x 4 bitmap. Bytes is the real buffer size, kept apart
  // from the BytesWritten in Strip so that the two can disagree.
  struct Case {
    const char* What;
    plat::TW_IMAGEMEMXFER Strip;
    int64_t Bytes;       // how many bytes of the picture the strip carries
    // The row of the source's frame that falls on row 0 of the bitmap. With offset 98 and origin
    // 100 a strip of 4 rows covers rows -2 to 1, so its last two rows land.
    int64_t YOrigin;
    // These are counts of distinct rows and columns, not positions: a strip at offset 2 that fills
    // rows 2 and 3 also counts as 2.
    int32_t ChangedRows;  // rows of the bitmap that change (from the top)
    int32_t ChangedColumns;
  };
  const int64_t bpr = img.BytesPerRow;  // 24 bytes: 8 pixels
  // Just whole rows that are really present may land. With 2 * 24 + 5 = 53 bytes written, two rows
  // fit and the 5 spare bytes are dropped. A record that claims 96 bytes over a 24-byte buffer
  // gives one row. Four pixels need 12 bytes, so rows of 5 bytes give nothing. In the last case
  // row 0 of the bitmap would be strip row 4,000,000,000, and that times 4,294,967,295 bytes per
  // row is about 1.7e19, beyond a signed 64-bit integer.
  const std::vector<Case> cases = {
      {"in bounds", StripOf(bpr, 4, 4, 0, 0, 4 * bpr), 4 * bpr, 0, 4, 4},
      {"columns past the width", StripOf(bpr, 8, 2, 0, 0, 2 * bpr), 2 * bpr, 0, 2, 4},
      {"an offset past the width", StripOf(bpr, 2, 2, 9, 0, 2 * bpr), 2 * bpr, 0, 0, 0},
      {"rows past the height", StripOf(bpr, 4, 8, 0, 2, 8 * bpr), 8 * bpr, 0, 2, 4},
      {"rows past the bytes written", StripOf(bpr, 4, 4, 0, 0, 2 * bpr + 5), 2 * bpr + 5, 0, 2, 4},
      {"a record claiming more than the buffer", StripOf(bpr, 4, 4, 0, 0, 4 * bpr), bpr, 0, 1, 4},
      {"rows above the first strip", StripOf(bpr, 4, 4, 0, 98, 4 * bpr), 4 * bpr, 100, 2, 4},
      {"rows narrower than their pixels", StripOf(5, 4, 2, 0, 0, 10), 10, 0, 0, 0},
      {"a huge offset", StripOf(bpr, 4, 4, 0, 0xFFFFFFF0u, 4 * bpr), 4 * bpr, 0, 0, 0},
      // Billions of rows above the bitmap and rows of 4 GiB: nothing lands,
      // the rows are not walked one by one, and no offset overflows.
      {"rows far above with huge rows", StripOf(0xFFFFFFFFu, 4, 0xFFFFFFFFu, 0, 0, 4 * bpr), 4 * bpr, 4000000000, 0,
       0},
  };
  for (const Case& c : cases) {
    tgrec g;
    IETW_InitGrec(g);
    TIEBitmap b;
    b.Allocate(4, 4, ie24RGB);
    // The bitmap starts black, so a pixel with any non-zero sample must have been written by the
    // strip.
    b.Fill(0);
    // The vector ends exactly where the strip's data ends. Passing img.Rows itself would hide a
    // read past the strip, because the picture's later rows would still be valid memory.
    std::vector<uint8_t> bytes(img.Rows.begin(), img.Rows.begin() + c.Bytes);
    CopyBuffer(g, &b, img.Info, c.Strip, bytes.data(), static_cast<int64_t>(bytes.size()), c.YOrigin);
    // Sets collapse the pixels to distinct rows and columns, so one non-black pixel is enough to
    // count a row or a column, and black pixels in the picture do no harm beside it.
    std::set<int32_t> changedRows, changedColumns;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
        if (BitmapSample(b, x, y, 0) || BitmapSample(b, x, y, 1) || BitmapSample(b, x, y, 2)) {
          changedRows.insert(y);
          changedColumns.insert(x);
        }
    const auto rows = static_cast<int32_t>(changedRows.size()), columns = static_cast<int32_t>(changedColumns.size());
    EXPECT_EQ(rows, c.ChangedRows) << c.What;
    EXPECT_EQ(columns, c.ChangedColumns) << c.What;
  }
  // A bitmap of another pixel format than the image's is left alone.
  tgrec g;
  IETW_InitGrec(g);
  // The strip itself is the valid one from the first case, so the mismatch between a grey bitmap
  // and a 24-bit image is the one reason for nothing to be written.
  TIEBitmap grey;
  grey.Allocate(4, 4, ie8g);
  grey.Fill(0);
  CopyBuffer(g, &grey, img.Info, StripOf(bpr, 4, 4, 0, 0, 4 * bpr), img.Rows.data(), 4 * bpr);
  EXPECT_EQ(BitmapSample(grey, 0, 0, 0), 0u);
}

TEST_F(TwainTransfer, EveryMechanismBringsEveryDepthIntoTheCallersBitmap) {
  for (Mechanism m : {Native, Buffered, File})
    for (int32_t bpp : {1, 8, 16, 24, 48})
      for (bool native : {false, true}) {
        const plat::TTwainFakeImage img = plat::MakeFakeTwainImage(21, 7, bpp, bpp, 150);
        Serve(Scanner({img}));
        // The settings of the previous round are dropped after the new source is served, so that
        // Params() starts from fresh ones and no flag or value carries over between combinations.
        fParams.reset();
        Choose(Params(), m);
        TIEBitmap target;
        // The target arrives with another size and, for some depths, another format, so the
        // transfer has to replace both and not just fill in pixels.
        Mark(target);
        TIOParamsVals params;
        const std::string what = std::string(Name(m)) + ", " + std::to_string(bpp) + " bits, native " +
                                 (native ? "on" : "off");
        ASSERT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, &params, nullptr, &Params().TwainShared, 0, native))
            << what;
        EXPECT_EQ(target.Width(), 21) << what;
        EXPECT_EQ(target.Height(), 7) << what;
        // Only memory strips keep 8-bit and 16-bit grey and 48-bit colour.
        TIEPixelFormat expected = bpp == 1 ? ie1g : ie24RGB;
        // The order of these assignments matters: the general rule comes first, then the buffered
        // exception, then the file one. A 48-bit picture by file matches neither exception and is
        // expected as ie24RGB.
        if (m == Buffered) expected = IETW_PixelFormatFor(bpp, native);
        if (m == File && (bpp == 8 || bpp == 16)) expected = target.PixelFormat();  // the bitmap reader's choice for grey
        EXPECT_EQ(target.PixelFormat(), expected) << what;
        // A zero here is also required where a 16-bit or 48-bit source ends in a 24-bit bitmap, so
        // the comparison has to allow for the lost depth.
        EXPECT_EQ(Differences(target, img), 0) << what;
        if (m != File) {
          EXPECT_EQ(params.DpiX(), 150) << what;
          EXPECT_EQ(params.Width(), 21) << what;
          // The sample count follows the source's depth, while the bits per sample follow the
          // bitmap that was produced. A 16-bit grey picture by native transfer lands in ie24RGB
          // and must report 1 sample of 8 bits.
          EXPECT_EQ(params.SamplesPerPixel(), bpp == 24 || bpp == 48 ? 3 : 1) << what;
          EXPECT_EQ(params.BitsPerSample(), bpp == 1 ? 1 : (target.PixelFormat() == ie16g || target.PixelFormat() == ie48RGB) ? 16 : 8)
              << what;
        }
      }
}

TEST_F(TwainTransfer, ManyImagesReachTheCallbackEachWithItsOwnParameters) {
  for (Mechanism m : {Native, Buffered, File}) {
    // The three pictures differ in size, depth and resolution, so a value taken from the wrong
    // page shows up in at least one check.
    plat::TTwainFakeScript s = Scanner({plat::MakeFakeTwainImage(9, 4, 24, 1, 100), plat::MakeFakeTwainImage(6, 3, 8, 2, 200),
                                        plat::MakeFakeTwainImage(5, 2, 1, 3, 300)});
    for (size_t i = 0; i < 3; ++i) s.Batches[0][i].Caption = "page " + std::to_string(i + 1);
    // The script is passed as a copyable value and not moved, because the callback below still
    // compares each bitmap with s.Batches[0][i].
    Serve(s);
    fParams.reset();
    Choose(Params(), m);
    // The callback names a parameters object for the first and the last
    // picture only; the second's parameters go nowhere.
    TIOParamsVals first, last;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::vector<int32_t> dpis;
    int64_t differing = 0;
    // IOParams is a reference to a pointer that arrives null. The callback merely stores an
    // address in it, and the acquisition fills that object after the callback returns. This is why
    // first and last are declared outside and are read once IETW_Acquire is done.
    auto callback = [&](TIEBitmap* Bitmap, TObject*& IOParams, int32_t DpiX, int32_t DpiY) {
      EXPECT_EQ(IOParams, nullptr);
      ASSERT_NE(Bitmap, nullptr);
      // The index is taken before the size is appended, so it is 0 for the first picture.
      const size_t i = sizes.size();
      // A failed ASSERT in a lambda leaves just the lambda, not the test. Here that is enough to
      // keep s.Batches[0][i] within its three entries.
      ASSERT_LT(i, 3u) << Name(m) << ": more pictures than the source has";
      sizes.emplace_back(Bitmap->Width(), Bitmap->Height());
      dpis.push_back(DpiX);
      EXPECT_EQ(DpiX, DpiY);
      // The differences are summed over the pages and checked once after the acquisition.
      differing += Differences(*Bitmap, s.Batches[0][i]);
      if (i == 0) IOParams = &first;
      if (i == 2) IOParams = &last;
    };
    EXPECT_TRUE(IETW_Acquire(nullptr, true, &Params(), callback, nullptr, nullptr, &Params().TwainShared, 0, false))
        << Name(m);
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{9, 4}, {6, 3}, {5, 2}})) << Name(m);
    EXPECT_EQ(dpis, (std::vector<int32_t>{100, 200, 300})) << Name(m);
    EXPECT_EQ(differing, 0) << Name(m);
    EXPECT_EQ(first.Width(), 9) << Name(m);
    EXPECT_EQ(first.DpiX(), 100) << Name(m);
    EXPECT_EQ(last.Width(), 5) << Name(m);
    EXPECT_EQ(last.BitsPerSample(), 1) << Name(m);
    EXPECT_EQ(last.DpiY(), 300) << Name(m);
    // The caption set in the script is expected as the file name for memory transfers. The other
    // mechanisms are not checked for it.
    if (m == Buffered) {
      EXPECT_EQ(first.FileName(), "page 1");
      EXPECT_EQ(last.FileName(), "page 3");
    }
  }
}

// Two pictures are on offer and one is wanted. Besides taking the 4 x 4 one, the acquisition must
// tell the source to discard what is pending, which in TWAIN is MSG_RESET on DAT_PENDINGXFERS.
TEST_F(TwainTransfer, TheSingleImageModeTakesOneImageAndDropsThePendingOnes) {
  auto src = Serve(Scanner({plat::MakeFakeTwainImage(4, 4, 8, 1), plat::MakeFakeTwainImage(5, 5, 8, 2)}));
  Choose(Params(), Buffered);
  TIEBitmap target;
  ASSERT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
  EXPECT_EQ(target.Width(), 4);
  bool reset = false;
  // The recorded calls are searched for the reset at any position, so the test does not depend on
  // how many calls surround it.
  for (const auto& call : src->Calls) reset = reset || (call.DAT == plat::DAT_PENDINGXFERS && call.MSG == plat::MSG_RESET);
  EXPECT_TRUE(reset);
}

TEST_F(TwainTransfer, OtherPixelTypesPlanarAndCompressedImagesComeNatively) {
  // A buffered request is honoured for plain RGB. A palette, planar data or a non-zero compression
  // makes the acquisition switch to the native mechanism, while a file request stays as asked even
  // for an unusual pixel type.
  struct Case {
    const char* What;
    int16_t PixelType;
    uint16_t Planar;
    uint16_t Compression;
    Mechanism Asked;
    plat::TW_UINT16 Expected;
  };
  for (const Case& c : {Case{"palette", plat::TWPT_PALETTE, 0, 0, Buffered, plat::DAT_IMAGENATIVEXFER},
                        Case{"planar", plat::TWPT_RGB, 1, 0, Buffered, plat::DAT_IMAGENATIVEXFER},
                        Case{"compressed", plat::TWPT_RGB, 0, 5, Buffered, plat::DAT_IMAGENATIVEXFER},
                        Case{"a file stays a file", plat::TWPT_CMY, 0, 0, File, plat::DAT_IMAGEFILEXFER},
                        Case{"plain RGB", plat::TWPT_RGB, 0, 0, Buffered, plat::DAT_IMAGEMEMXFER}}) {
    plat::TTwainFakeImage img = plat::MakeFakeTwainImage(4, 3, 24, 1);
    // Just the announced image information changes. The scripted pixels stay 24-bit RGB, so the
    // test looks at which transfer was called and does not compare pictures.
    img.Info.PixelType = c.PixelType;
    img.Info.Planar = c.Planar;
    img.Info.Compression = c.Compression;
    auto src = Serve(Scanner({img}));
    fParams.reset();
    Choose(Params(), c.Asked);
    TIEBitmap target;
    EXPECT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false))
        << c.What;
    bool used = false;
    for (const auto& call : src->Calls) used = used || (call.DG == plat::DG_IMAGE && call.DAT == c.Expected);
    EXPECT_TRUE(used) << c.What;
  }
}

TEST_F(TwainTransfer, AnImageOfUndefinedSizeIsPlacedWhenItsSizeIsKnown) {
  for (Mechanism m : {Buffered, Native})
    for (bool infoAfter : {true, false}) {
      plat::TTwainFakeImage img = plat::MakeFakeTwainImage(10, 9, 24, 4, 100);
      // The copy must be made before the length is overwritten: InfoAfter keeps the true 9 rows,
      // while the information given before the transfer says -1.
      img.InfoAfter = img.Info;
      img.Info.ImageLength = -1;
      if (!infoAfter) img.InfoAfterRc = plat::TWRC_FAILURE;  // the source never tells: the strips do
      auto src = Serve(Scanner({img}));
      fParams.reset();
      Choose(Params(), m);
      // The settings must also allow undefined sizes; this is switched on after reset(), which
      // would have discarded it.
      Params().SetUndefinedImageSize(true);
      TIEBitmap target;
      Mark(target);
      TIOParamsVals params;
      const std::string what = std::string(Name(m)) + (infoAfter ? ", size told after" : ", size never told");
      ASSERT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, &params, nullptr, &Params().TwainShared, 0, false))
          << what;
      EXPECT_EQ(target.Width(), 10) << what;
      // When the information after the transfer fails, 9 can come from nothing but the delivered
      // data: the rows the strips brought, or the native picture itself.
      EXPECT_EQ(target.Height(), 9) << what;
      EXPECT_EQ(Differences(target, img), 0) << what;
      EXPECT_EQ(params.Height(), 9) << what;
    }
  // Nothing to place and no size: no image is reported and the caller's
  // bitmap stays.
  plat::TTwainFakeImage empty = plat::MakeFakeTwainImage(4, 4, 8, 1);
  empty.Info.ImageLength = -1;
  empty.InfoAfterRc = plat::TWRC_FAILURE;
  // The single strip reports the end of the transfer but carries 0 rows and no bytes, so no height
  // can be worked out from it either.
  empty.Strips = {plat::TTwainFakeStrip{plat::TWRC_XFERDONE, 0, 4, 4, 0, 0, 0, {}, 0}};
  Serve(Scanner({empty}));
  fParams.reset();
  Choose(Params(), Buffered);
  TIEBitmap target;
  Mark(target);
  EXPECT_FALSE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
  EXPECT_TRUE(Marked(target));
}

TEST_F(TwainTransfer, ASourceThatFailsOrVanishesMidwayLeavesTheCallersImageAlone) {
  const plat::TTwainFakeImage img = plat::MakeFakeTwainImage(6, 4, 24, 5);
  const int64_t bpr = img.BytesPerRow;
  // Builds a strip of two full rows starting at the given row. The picture has 4 rows, so rows 0
  // and 2 are the two starts that cover it without overlap.
  auto strip = [&](plat::TW_UINT16 rc, int row) {
    plat::TTwainFakeStrip s{rc, 0, static_cast<plat::TW_UINT32>(bpr), 6, 2, 0, static_cast<plat::TW_UINT32>(row), {}, -1};
    s.Bytes.assign(img.Rows.begin() + row * bpr, img.Rows.begin() + (row + 2) * bpr);
    return s;
  };
  struct Case {
    const char* What;
    Mechanism M;
    // Changes a fresh copy of the picture to bring about the failure, so the cases cannot
    // influence one another.
    std::function<void(plat::TTwainFakeImage&)> Script;
    bool Vanish;
  };
  // Both strip cases deliver the upper half first, so part of the picture has arrived when the
  // source gives up and must still not reach the caller. The garbage picture has 5 bytes, fewer
  // than any DIB header.
  const std::vector<Case> cases = {
      {"a strip fails", Buffered, [&](plat::TTwainFakeImage& i) { i.Strips = {strip(plat::TWRC_SUCCESS, 0), strip(plat::TWRC_FAILURE, 2)}; }, false},
      {"a strip is cancelled", Buffered, [&](plat::TTwainFakeImage& i) { i.Strips = {strip(plat::TWRC_SUCCESS, 0), strip(plat::TWRC_CANCEL, 2)}; }, false},
      {"the native transfer fails", Native, [](plat::TTwainFakeImage& i) { i.NativeRc = plat::TWRC_FAILURE; }, false},
      {"the native picture is garbage", Native, [](plat::TTwainFakeImage& i) { i.Dib = {1, 2, 3, 4, 5}; }, false},
      {"the file transfer fails", File, [](plat::TTwainFakeImage& i) { i.FileRc = plat::TWRC_FAILURE; }, false},
      {"the file is not a picture", File, [](plat::TTwainFakeImage& i) { i.FileBytes = {'n', 'o', 'p', 'e'}; }, false},
      {"the image information fails", Buffered, [](plat::TTwainFakeImage& i) { i.InfoRc = plat::TWRC_FAILURE; }, false},
      {"the source vanishes", Buffered, [](plat::TTwainFakeImage&) {}, true},
  };
  for (const Case& c : cases) {
    plat::TTwainFakeImage scripted = img;
    c.Script(scripted);
    plat::TTwainFakeScript s = Scanner({scripted});
    // Declared before the script's Answer because that lambda refers to it. It is null until Serve
    // returns the source, and the lambda uses it no earlier than the request for the image
    // information, which comes during the acquisition.
    std::shared_ptr<plat::TTwainFakeSource> src;
    if (c.Vanish)
      s.Answer = [&src](const plat::TTwainFakeCall& call, plat::TW_UINT16 rc) {
        if (call.DAT == plat::DAT_IMAGEINFO) src->Vanish();
        return rc;
      };
    src = Serve(s);
    fParams.reset();
    Choose(Params(), c.M);
    TIEBitmap target;
    Mark(target);
    TIOParamsVals params;
    // 77 is not the width of any picture here. If it is still there afterwards, the failed
    // acquisition did not write the caller's parameters.
    params.SetWidth(77);
    EXPECT_FALSE(IETW_Acquire(&target, false, &Params(), nullptr, &params, nullptr, &Params().TwainShared, 0, false))
        << c.What;
    EXPECT_TRUE(Marked(target)) << c.What;
    EXPECT_EQ(params.Width(), 77) << c.What;
  }
}

// An image of a batch that fails or is cancelled, by any mechanism, adds
// nothing: it reaches the callback without a bitmap, the images around it
// arrive whole, and the acquisition reports the loss: false, and the
// settings' error names the page, why, and how many of how many arrived.
// After a failure as after a cancel the source goes on with its next image.
TEST_F(TwainTransfer, AnImageOfManyThatFailsOrIsCancelledAddsNothingAndFailsTheAcquisition) {
  // The widths 6, 7 and 8 identify the pages, so the list collected by the callback shows which
  // pages arrived and in what order.
  const std::vector<plat::TTwainFakeImage> pages = {plat::MakeFakeTwainImage(6, 4, 24, 1, 150),
                                                    plat::MakeFakeTwainImage(7, 4, 24, 2, 150),
                                                    plat::MakeFakeTwainImage(8, 4, 24, 3, 150)};
  for (Mechanism m : {Native, Buffered, File})
    for (plat::TW_UINT16 rc : {plat::TWRC_FAILURE, plat::TWRC_CANCEL}) {
      const std::string what = std::string(Name(m)) + (rc == plat::TWRC_FAILURE ? ", failed" : ", cancelled");
      std::vector<plat::TTwainFakeImage> batch = pages;
      // A reference into batch, so the changes below reach the list that is served. The vector
      // must not grow while it is in use.
      plat::TTwainFakeImage& second = batch[1];
      if (m == Native) second.NativeRc = rc;
      if (m == File) second.FileRc = rc;
      if (m == Buffered) {
        // Half of the picture came before the source gave up.
        plat::TTwainFakeStrip half{plat::TWRC_SUCCESS, 0, static_cast<plat::TW_UINT32>(second.BytesPerRow), 7, 2, 0, 0, {}, -1};
        half.Bytes.assign(second.Rows.begin(), second.Rows.begin() + 2 * second.BytesPerRow);
        // The closing strip sets nothing but its return code: it stands for the failure or the
        // cancel itself and brings no pixels.
        plat::TTwainFakeStrip end;
        end.Rc = rc;
        second.Strips = {half, end};
      }
      Serve(Scanner(batch));
      fParams.reset();
      Choose(Params(), m);
      std::vector<int32_t> widths;  // -1 for an image without a bitmap
      int64_t differing = 0;
      auto callback = [&](TIEBitmap* Bitmap, TObject*&, int32_t DpiX, int32_t) {
        widths.push_back(Bitmap ? Bitmap->Width() : -1);
        // The resolution is expected for the lost page too, so the callback can rely on it even
        // when Bitmap is null.
        EXPECT_EQ(DpiX, 150) << what;
        // The width has already been appended, so size() - 1 is the index of the current page. The
        // entry of -1 keeps that count in step: the third page is still compared with pages[2].
        if (Bitmap) differing += Differences(*Bitmap, pages[widths.size() - 1]);
      };
      EXPECT_FALSE(IETW_Acquire(nullptr, true, &Params(), callback, nullptr, nullptr, &Params().TwainShared, 0, false))
          << what;
      EXPECT_EQ(widths, (std::vector<int32_t>{6, -1, 8})) << what;
      EXPECT_EQ(differing, 0) << what;
      // The error code survives the page that arrives after the lost one; the successful third
      // page must not clear it.
      EXPECT_EQ(Params().LastError, rc) << what;
      EXPECT_EQ(Params().LastErrorStr, rc == plat::TWRC_FAILURE
                                           ? "Page 2 failed (Source or Source Manager reported an error to the user and "
                                             "handled the error; no application action required): 2 of 3 pages arrived."
                                           : "Page 2 was cancelled: 2 of 3 pages arrived.")
          << what;
    }
  // A failure leaves the caller's abort flag alone: the batch goes on.
  std::vector<plat::TTwainFakeImage> batch = pages;
  batch[1].NativeRc = plat::TWRC_FAILURE;
  Serve(Scanner(batch));
  fParams.reset();
  Choose(Params(), Native);
  // The progress record holds the address of this flag, so the flag has to outlive the
  // acquisition.
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  int calls = 0;
  auto count = [&](TIEBitmap*, TObject*&, int32_t, int32_t) { ++calls; };
  EXPECT_FALSE(IETW_Acquire(nullptr, true, &Params(), count, nullptr, &progress, &Params().TwainShared, 0, false));
  // The failed page counts as a call as well: three pages, three calls, although one has no
  // bitmap.
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(aborting.load());
}

// After a failed image the batch goes on only as far as the source has
// images: one that says none are left when the failed one is dropped ends
// the batch there, and one that fails image after image ends it after a
// few failures; both report the loss.
TEST_F(TwainTransfer, AFailedImageEndsTheBatchWhereTheSourceHasNoMore) {
  std::vector<plat::TTwainFakeImage> pages;
  // The first page is 6 wide and each later one is a pixel wider, so widths[0] shows that the good
  // page came first.
  for (int32_t i = 0; i < 40; ++i) pages.push_back(plat::MakeFakeTwainImage(6 + i, 4, 24, i + 1, 150));
  for (size_t i = 1; i < pages.size(); ++i) pages[i].NativeRc = plat::TWRC_FAILURE;
  struct Case {
    const char* What;
    bool Refuses;  // the source ends the batch when the failed image is dropped
    size_t Calls;
  };
  // With a refusal, page 1 arrives and page 2 fails, which makes 2 calls. Without one, the good
  // page is followed by 8 failures and the batch stops at 9 calls, far short of the 40 pages on
  // offer.
  for (const Case& c : {Case{"the source has no more", true, 2}, Case{"every image fails", false, 9}}) {
    plat::TTwainFakeScript s = Scanner(pages);
    int32_t ends = 0;
    s.Answer = [&](const plat::TTwainFakeCall& Call, plat::TW_UINT16 Rc) -> plat::TW_UINT16 {
      // The counter is the last operand, so it advances solely on end-of-transfer calls in the
      // refusing case. The first ends the good page and the second drops the failed one; that one
      // is answered with a failure.
      if (c.Refuses && Call.DAT == plat::DAT_PENDINGXFERS && Call.MSG == plat::MSG_ENDXFER && ++ends == 2)
        return plat::TWRC_FAILURE;
      return Rc;
    };
    Serve(s);
    fParams.reset();
    Choose(Params(), Native);
    std::vector<int32_t> widths;
    auto callback = [&](TIEBitmap* Bitmap, TObject*&, int32_t, int32_t) { widths.push_back(Bitmap ? Bitmap->Width() : -1); };
    EXPECT_FALSE(IETW_Acquire(nullptr, true, &Params(), callback, nullptr, nullptr, &Params().TwainShared, 0, false))
        << c.What;
    // This must be an ASSERT, because widths[0] is read next and the list could be empty.
    ASSERT_EQ(widths.size(), c.Calls) << c.What;
    EXPECT_EQ(widths[0], 6) << c.What;
    EXPECT_EQ(std::count(widths.begin(), widths.end(), -1), static_cast<int64_t>(c.Calls - 1)) << c.What;
    // The message names the first page that was lost, even when eight are, and its total counts
    // the pages tried: "1 of 9", not "1 of 40".
    EXPECT_NE(Params().LastErrorStr.find("Page 2 failed"), std::string::npos) << Params().LastErrorStr;
    EXPECT_NE(Params().LastErrorStr.find("1 of " + std::to_string(c.Calls) + " pages arrived."), std::string::npos)
        << Params().LastErrorStr;
  }
}

TEST_F(TwainTransfer, ManyImagesPlaceTheirFirstStripAtTheTop) {
  // A source whose strips start at row 100 of its own frame.
  plat::TTwainFakeImage img = plat::MakeFakeTwainImage(4, 3, 8, 6);
  const int64_t bpr = img.BytesPerRow;
  // The first strip's own offset has to become the origin: 100 - 100 puts it at row 0, and the
  // next strip lands at 102 - 100 = row 2. Taken as they stand, both offsets would miss a bitmap
  // of 3 rows.
  plat::TTwainFakeStrip a{plat::TWRC_SUCCESS, 0, static_cast<plat::TW_UINT32>(bpr), 4, 2, 0, 100, {}, -1};
  a.Bytes.assign(img.Rows.begin(), img.Rows.begin() + 2 * bpr);
  plat::TTwainFakeStrip b{plat::TWRC_XFERDONE, 0, static_cast<plat::TW_UINT32>(bpr), 4, 1, 0, 102, {}, -1};
  b.Bytes.assign(img.Rows.begin() + 2 * bpr, img.Rows.end());
  plat::TTwainFakeImage scripted = img;
  scripted.Strips = {a, b};
  Serve(Scanner({scripted}));
  Choose(Params(), Buffered);
  // Starts at -1 so that a callback that never runs fails the check, instead of passing as zero
  // differences.
  int64_t differing = -1;
  auto callback = [&](TIEBitmap* Bitmap, TObject*&, int32_t, int32_t) { differing = Differences(*Bitmap, img); };
  EXPECT_TRUE(IETW_Acquire(nullptr, true, &Params(), callback, nullptr, nullptr, &Params().TwainShared, 0, true));
  EXPECT_EQ(differing, 0);
}

TEST_F(TwainTransfer, ProgressIsReportedPerStripAndAnAbortStopsASingleImage) {
  // 200 pixels of 3 bytes make 600 bytes a row, and 600 rows make 360,000 bytes, more than five
  // times 64 KiB. That leaves room for several reports.
  plat::TTwainFakeImage img = plat::MakeFakeTwainImage(200, 600, 24, 7);  // several strips of 64 KiB
  Serve(Scanner({img}));
  Choose(Params(), Buffered);
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::vector<int32_t> percents;
  progress.fOnProgress = [&](TObject*, int32_t per) { percents.push_back(per); };
  TIEBitmap target;
  ASSERT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, &progress, &Params().TwainShared, 0, false));
  ASSERT_GE(percents.size(), 2u);
  // Equal neighbours are accepted, since two strips may round to the same percentage; a step back
  // is not.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_LT(percents.front(), 100);

  // The abort flag stops after the current strip; nothing is reported.
  Serve(Scanner({img}));
  fParams.reset();
  Choose(Params(), Buffered);
  percents.clear();
  progress.fOnProgress = [&](TObject*, int32_t per) {
    // The flag is raised from inside the first report, so a second entry in percents would mean
    // that another strip was processed after the abort.
    percents.push_back(per);
    aborting = true;
  };
  // The target still holds the complete picture from the first run. Marking it again is what lets
  // the last check tell an untouched bitmap from a replaced one.
  Mark(target);
  EXPECT_FALSE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, &progress, &Params().TwainShared, 0, false));
  EXPECT_EQ(percents.size(), 1u);
  EXPECT_TRUE(Marked(target));
}

TEST_F(TwainTransfer, WhiteAsZeroPicturesAreInverted) {
  plat::TTwainFakeImage img = plat::MakeFakeTwainImage(16, 2, 1, 8);
  plat::TTwainFakeScript s = Scanner({img});
  // Vanilla, where 0 means white, is the one flavour on offer, so the source cannot simply be
  // switched to the other and the pixels have to be inverted after the transfer.
  s.Caps[plat::ICAP_PIXELFLAVOR] = TTwainCapValue::Enum(plat::TWTY_UINT16, {plat::TWPF_VANILLA}, plat::TWPF_VANILLA);
  Serve(s);
  Choose(Params(), Buffered);
  TIEBitmap target;
  ASSERT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
  // In a 1-bit bitmap a sample has two possible values, so a sample that differs from the source
  // is the inverted one. The count of 0 equal samples below relies on this.
  ASSERT_EQ(target.PixelFormat(), ie1g);
  int32_t same = 0;
  for (int32_t x = 0; x < 16; ++x) same += BitmapSample(target, x, 0, 0) == SourceSample(img, x, 0, 0);
  EXPECT_EQ(same, 0);
}

TEST_F(TwainTransfer, FileTransfersAskForAFormatWeReadAndABitmapFileName) {
  struct Case {
    plat::TW_UINT16 Proposed;
    plat::TW_UINT16 Asked;
  };
  // PICT and multi-page TIFF are replaced by BMP, while PNG, TIFF and JFIF are kept as the source
  // proposed them.
  for (const Case c : {Case{plat::TWFF_PICT, plat::TWFF_BMP}, Case{plat::TWFF_TIFFMULTI, plat::TWFF_BMP},
                       Case{plat::TWFF_PNG, plat::TWFF_PNG}, Case{plat::TWFF_TIFF, plat::TWFF_TIFF},
                       Case{plat::TWFF_JFIF, plat::TWFF_JFIF}}) {
    plat::TTwainFakeScript s = Scanner({plat::MakeFakeTwainImage(4, 4, 24, 1)});
    s.ProposedFileFormat = c.Proposed;
    auto src = Serve(s);
    fParams.reset();
    Choose(Params(), File);
    TIEBitmap target;
    // Our sources write bitmap files whatever was asked; the picture is read
    // by its content.
    EXPECT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
    EXPECT_EQ(src->FileSetupAsked().Format, c.Asked) << c.Proposed;
    const std::string name = src->FileSetupAsked().FileName;
    // The name ends in .bmp whichever format was asked for, PNG and TIFF included.
    EXPECT_EQ(fs::path(name).extension(), ".bmp");
    EXPECT_FALSE(fs::exists(name)) << "the transfer's file stays behind";
    // A file of the same stem with .tmp must not be left behind either.
    EXPECT_FALSE(fs::exists(fs::path(name).replace_extension(".tmp")));
  }
}

TEST_F(TwainTransfer, TemporaryNamesFallBackWithinTwoHundredFiftyFourCharacters) {
  // The temporary path is a global that other tests use too. It is changed after the one ASSERT
  // below and restored at the end, so a failing ASSERT leaves it as it was.
  const std::string saved = IETemporaryPath;
  // A folder whose own temporary names are one character too long.
  fs::path deep = fDir.Path();
  while (deep.string().size() < 200) deep /= "d";
  std::string folder = deep.string() + "/";
  // Pads the folder to exactly 236 characters. If it has 201 with its slash, 34 times "x" and
  // another slash are added.
  folder += std::string(236 - folder.size() - 1, 'x') + "/";
  ASSERT_EQ(folder.size(), 236u);
  fs::create_directories(folder);
  IETemporaryPath = folder;
  // The fixed name has 18 characters, so 236 + 18 = 254 is the longest path that is still
  // accepted.
  EXPECT_EQ(IETW_TempFileName(), folder + "redaraztwain03.bmp");
  // Longer still: the bare name.
  IETemporaryPath = folder + "yy/";
  EXPECT_EQ(IETW_TempFileName(), "redaraztwain03.bmp");
  // A short folder: a new name there, with ".bmp".
  IETemporaryPath = fDir.Path().string() + "/";
  const std::string name = IETW_TempFileName();
  // rfind with position 0 can match just at the start, which makes it a test for the prefix. What
  // follows "ietemp" is left open because the name is new each time.
  EXPECT_EQ(name.rfind(IETemporaryPath + "ietemp", 0), 0u) << name;
  EXPECT_EQ(fs::path(name).extension(), ".bmp");
  IETemporaryPath = saved;
}
