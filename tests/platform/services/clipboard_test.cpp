// The clipboard over Qt's (in-process under the offscreen platform): format
// registry, bytes per format, device-independent bitmaps, text, sessions,
// and what other programs see or offer.
#include "platform/services/clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cstring>

#include "platform/graphics/bitmap.h"

using namespace plat;

namespace {

bool Lists(const std::vector<TClipboardFormat>& f, TClipboardFormat x) {
  return std::find(f.begin(), f.end(), x) != f.end();
}

// A 3 x 2 8-bit palette DIB at 11811 pels per metre (300 dpi).
std::vector<uint8_t> PaletteDib() {
  TBitmap b(3, 2, pf8bit);
  std::vector<TRGBQuad> table(256);
  // The fields run blue, green, red, so entry 1 is R 30, G 20, B 10 and entry 2 is R 50, G 100, B
  // 200.
  table[1] = TRGBQuad{10, 20, 30, 0};
  table[2] = TRGBQuad{200, 100, 50, 0};
  b.SetDIBColorTable(0, 256, table.data());
  // One marked pixel in each row, at opposite corners, so a picture that comes back upside down or
  // mirrored shows them in the wrong place.
  b.ScanLine(0)[0] = 1;
  b.ScanLine(1)[2] = 2;
  std::vector<uint8_t> dib = b.SaveToDIB();
  TBitmapInfoHeader h;
  // The resolution is patched into the packed bytes: the header is copied out, changed and copied
  // back, which needs no aligned struct inside the byte vector. 300 / 0.0254 rounds to 11811.
  std::memcpy(&h, dib.data(), sizeof h);
  h.biXPelsPerMeter = h.biYPelsPerMeter = 11811;
  std::memcpy(dib.data(), &h, sizeof h);
  return dib;
}

class ClipboardTest : public ::testing::Test {
 protected:
  // The clipboard is shared by the whole process, so it is emptied before and after a test to keep
  // one test's formats out of the next.
  void SetUp() override { Clipboard()->Clear(); }
  void TearDown() override { Clipboard()->Clear(); }
};

}  // namespace

TEST_F(ClipboardTest, RegisteredFormatsKeepTheirNumbers) {
  const TClipboardFormat raw = RegisterClipboardFormat("REDARAZ RAW FORMAT");
  EXPECT_GE(raw, CF_FIRSTREGISTERED);
  // Names match without regard to case, and the name given back below is the spelling registered
  // first.
  EXPECT_EQ(RegisterClipboardFormat("redaraz raw format"), raw);
  EXPECT_NE(RegisterClipboardFormat("REDARAZ VECT"), raw);
  EXPECT_EQ(GetClipboardFormatName(raw), "REDARAZ RAW FORMAT");
  // A predefined number and a number not registered both answer an empty name instead of raising,
  // whereas registering an empty name raises.
  EXPECT_EQ(GetClipboardFormatName(CF_DIB), "");
  EXPECT_EQ(GetClipboardFormatName(0xFFFF), "");
  EXPECT_THROW(RegisterClipboardFormat(""), EClipboardException);
}

TEST_F(ClipboardTest, RegisteredFormatBytesRoundTripAndAreListed) {
  const TClipboardFormat vect = RegisterClipboardFormat("REDARAZ VECT");
  const std::vector<uint8_t> data = {0, 1, 2, 0, 255, 0};  // binary, with NULs
  Clipboard()->SetAsBytes(vect, data);
  EXPECT_TRUE(Clipboard()->HasFormat(vect));
  EXPECT_EQ(Clipboard()->GetAsBytes(vect), data);
  EXPECT_FALSE(Clipboard()->HasFormat(CF_DIB));
  // A format that is not held gives an empty optional, so a caller can tell it from data of zero
  // length.
  EXPECT_FALSE(Clipboard()->GetAsBytes(CF_TEXT).has_value());
  // Other programs see it under the registered name.
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  // This is the MIME type Qt uses for a named Windows clipboard format; the name sits quoted
  // inside the type.
  EXPECT_TRUE(m->hasFormat("application/x-qt-windows-mime;value=\"REDARAZ VECT\""));
}

TEST_F(ClipboardTest, DeviceIndependentBitmapRoundTripsExactly) {
  const std::vector<uint8_t> dib = PaletteDib();
  Clipboard()->SetAsBytes(CF_DIB, dib);
  const auto formats = Clipboard()->Formats();
  EXPECT_TRUE(Lists(formats, CF_DIB));
  // One set of CF_DIB makes two formats appear, as CF_BITMAP is answered from the same bytes.
  EXPECT_TRUE(Lists(formats, CF_BITMAP));  // "does it hold a bitmap"
  EXPECT_EQ(Clipboard()->GetAsBytes(CF_DIB), dib);
  EXPECT_EQ(Clipboard()->GetAsBytes(CF_BITMAP), dib);

  // Other programs get the picture.
  const QImage img = QGuiApplication::clipboard()->image();
  ASSERT_EQ(img.size(), QSize(3, 2));
  // The mask drops alpha. Palette entry 1 gives red 30 = 0x1E, green 20 = 0x14, blue 10 = 0x0A;
  // entry 2 gives 0x3264C8 the same way.
  EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x1E140Au);  // R 30, G 20, B 10
  EXPECT_EQ(img.pixel(2, 1) & 0xFFFFFF, 0x3264C8u);
  EXPECT_EQ(img.dotsPerMeterX(), 11811);

  TBitmap back;
  ASSERT_TRUE(Clipboard()->GetBitmap(back));
  EXPECT_EQ(back.Width(), 3);
  // The palette index itself comes back, so the bitmap has not been turned into true colour on the
  // way.
  EXPECT_EQ(back.ScanLine(1)[2], 2);
}

TEST_F(ClipboardTest, PicturesOfOtherProgramsArriveAsDibs) {
  QImage img(4, 3, QImage::Format_ARGB32);
  img.fill(qRgba(0, 0, 255, 128));
  img.setPixel(1, 2, qRgba(255, 0, 0, 255));
  QGuiApplication::clipboard()->setImage(img);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  auto dib = Clipboard()->GetAsBytes(CF_DIB);
  ASSERT_TRUE(dib.has_value());
  TBitmapInfoHeader h;
  ASSERT_GE(dib->size(), sizeof h);
  std::memcpy(&h, dib->data(), sizeof h);
  EXPECT_EQ(h.biWidth, 4);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biBitCount, 32);  // the alpha channel is kept
  TBitmap b;
  b.LoadFromDIB(dib->data(), static_cast<int64_t>(dib->size()));
  // With four bytes per pixel, + 4 is the pixel at x = 1. The bytes run blue, green, red, alpha,
  // so opaque red reads 0, 0, 255, 255.
  const uint8_t* px = b.ScanLine(2) + 4;
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(b.ScanLine(0)[3], 128);

  // A PNG offered by another program is the registered "PNG" format.
  auto* m = new QMimeData();
  // The length counts the 0x89 byte and the eight characters after it. These bytes are no real
  // picture; the format passes them through undecoded.
  const QByteArray png("\x89PNG fake", 9);
  m->setData("image/png", png);
  // Qt's clipboard takes ownership of the QMimeData, so it must not be deleted here.
  QGuiApplication::clipboard()->setMimeData(m);
  const TClipboardFormat pngFormat = RegisterClipboardFormat("PNG");
  EXPECT_TRUE(Clipboard()->HasFormat(pngFormat));
  EXPECT_EQ(Clipboard()->GetAsBytes(pngFormat), std::vector<uint8_t>(png.begin(), png.end()));
}

TEST_F(ClipboardTest, TextIsUtf8BothWays) {
  Clipboard()->SetAsText("Cabelo \xC3\xA9 bonito");
  EXPECT_EQ(Clipboard()->AsText(), "Cabelo \xC3\xA9 bonito");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Cabelo \xC3\xA9 bonito");
  const auto formats = Clipboard()->Formats();
  EXPECT_TRUE(Lists(formats, CF_TEXT));
  EXPECT_TRUE(Lists(formats, CF_UNICODETEXT));
  // A terminating NUL is not part of the text.
  Clipboard()->SetAsBytes(CF_UNICODETEXT, {'a', 'b', 0});
  EXPECT_EQ(Clipboard()->GetAsBytes(CF_TEXT), (std::vector<uint8_t>{'a', 'b'}));
  QGuiApplication::clipboard()->setText(QString::fromUtf8("\xE2\x82\xAC"));
  EXPECT_EQ(Clipboard()->AsText(), "\xE2\x82\xAC");
}

TEST_F(ClipboardTest, SessionsAddFormatsAndSingleCallsReplace) {
  const TClipboardFormat raw = RegisterClipboardFormat("REDARAZ RAW FORMAT");
  const std::vector<uint8_t> dib = PaletteDib();
  const std::vector<uint8_t> block = {'T', 'I', 'E'};
  ASSERT_TRUE(OpenClipboard());
  ASSERT_TRUE(EmptyClipboard());
  // Both sets fall between one open and one close, so the second adds to the first instead of
  // replacing it.
  ASSERT_TRUE(SetClipboardData(CF_DIB, dib));
  ASSERT_TRUE(SetClipboardData(raw, block));
  EXPECT_TRUE(IsClipboardFormatAvailable(raw));  // visible inside the session
  ASSERT_TRUE(CloseClipboard());
  // The session has already ended, so a second close answers false.
  EXPECT_FALSE(CloseClipboard());

  // Enumeration lists both, in the order they were set.
  std::vector<TClipboardFormat> walked;
  // Zero asks for the first format; the format just returned is passed back to get the one after
  // it, until zero marks the end.
  for (TClipboardFormat f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) walked.push_back(f);
  EXPECT_EQ(walked, Clipboard()->Formats());
  // Two sets give three formats, since CF_BITMAP is derived from the DIB and listed right after
  // it.
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[0], CF_DIB);
  EXPECT_EQ(walked[1], CF_BITMAP);
  EXPECT_EQ(walked[2], raw);
  EXPECT_EQ(CountClipboardFormats(), 3);
  EXPECT_EQ(GetClipboardData(raw), block);

  // Outside a session a set starts a new clipboard.
  Clipboard()->SetAsText("only text");
  EXPECT_FALSE(Clipboard()->HasFormat(raw));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_DIB));
}

TEST_F(ClipboardTest, InvalidDibIsRefusedAndChangesNothing) {
  Clipboard()->SetAsText("kept");
  std::vector<uint8_t> bad = PaletteDib();
  bad.resize(50);  // header and part of the colour table only
  // The object's method raises on a broken DIB, while the function form below answers false.
  EXPECT_THROW(Clipboard()->SetAsBytes(CF_DIB, bad), EClipboardException);
  EXPECT_FALSE(SetClipboardData(CF_DIB, {1, 2, 3}));
  std::vector<uint8_t> huge = PaletteDib();
  TBitmapInfoHeader h;
  std::memcpy(&h, huge.data(), sizeof h);
  // Such a header announces about 2^62 bytes of pixels, a product that does not fit in 32 bits,
  // while the buffer keeps its small length.
  h.biWidth = 0x7FFFFFFF;
  h.biHeight = 0x7FFFFFFF;
  std::memcpy(huge.data(), &h, sizeof h);
  EXPECT_FALSE(SetClipboardData(CF_DIB, huge));
  // The text set before the three refused calls is still there, so a refusal comes before the old
  // contents are dropped.
  EXPECT_EQ(Clipboard()->AsText(), "kept");
  EXPECT_FALSE(Clipboard()->IsOpen());
}
