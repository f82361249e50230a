#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/hiddendata.h"
#include "tests/processing/proc/testview.h"
#include "tests/processing/procmethods/photo.h"

using namespace ie;
using namespace ietest;

namespace {

struct Watch {
  int finished = 0;
  explicit Watch(TRedarAzProc& p) {
    p.OnFinishWork = [this](TObject*) { ++finished; };
  }
};

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The data tools/make_hiddendata_reference.py hides in the photograph.
std::string HiddenDataPhoto() {
  std::string d = "1.25.0.8-640*480$Photos/ana_2012.jpg";
  for (int i = 0; i < 19; ++i)
    for (int v = 0; v < 256; ++v) d += static_cast<char>(v);
  for (int v = 255; v >= 0; --v) d += static_cast<char>(v);
  return d;
}

// Sets the lowest bit of carrier byte i (row bytes without padding).
void SetCarrierBit(TIEBitmap* b, int64_t i, int bit) {
  const int64_t row = static_cast<int64_t>(b->Width()) * 3;
  auto* r = static_cast<uint8_t*>(b->GetScanLine(static_cast<int32_t>(i / row)));
  r[i % row] = static_cast<uint8_t>((r[i % row] & ~1) | bit);
}

std::vector<uint8_t> Header(TIEBitmap* b) {
  std::vector<uint8_t> h(8);
  IEReadHiddenPayload(b, h.data(), 8);
  return h;
}

}  // namespace

// The stored bits match an independent numpy model of the layout, byte for
// byte over the whole photograph (it crosses rows and moves 255s to 254), and
// the library reads the data back from the model's picture.
TEST(ProcHiddenData, PhotographMatchesIndependentLayout) {
  auto photo = LoadPPM("coffee_256x192.ppm");
  auto expected = LoadPPM("coffee_hidden_expected.ppm");
  ASSERT_TRUE(photo && expected);
  const std::string data = HiddenDataPhoto();
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  EXPECT_EQ(proc->GetHiddenDataSpace(), 256 * 192 * 3 / 8 - 8);
  EXPECT_EQ(proc->WriteHiddenText(data), static_cast<int32_t>(data.size()));
  EXPECT_EQ(RowBytes(photo.get()), RowBytes(expected.get()));

  auto reader = TRedarAzProc::CreateFromBitmap(expected.get());
  EXPECT_EQ(reader->ReadHiddenText(), data);
}

// Every payload length from 0 to the space round-trips through a crop of the
// photograph, moving each carrier byte by at most one (down only from 255)
// and leaving the bytes after the payload alone; one byte more is refused
// and changes nothing.
TEST(ProcHiddenData, PhotographRoundTripsEveryLengthUpToTheSpace) {
  auto photo = LoadPPM("coffee_256x192.ppm");
  ASSERT_TRUE(photo);
  TIEBitmap crop(40, 30, ie24RGB);
  photo->CopyRectTo(&crop, 100, 80, 0, 0, 40, 30);
  const std::vector<uint8_t> original = RowBytes(&crop);
  TIEBitmap work;
  auto proc = TRedarAzProc::CreateFromBitmap(&work);
  const int32_t space = 40 * 30 * 3 / 8 - 8;
  std::mt19937 rng(35);
  for (int32_t len = 0; len <= space; ++len) {
    work.Assign(&crop);
    ASSERT_EQ(proc->GetHiddenDataSpace(), space);
    std::vector<uint8_t> data(static_cast<size_t>(len));
    for (auto& v : data) v = static_cast<uint8_t>(rng());
    ASSERT_EQ(proc->WriteHiddenData(data.data(), len), len);
    ASSERT_EQ(proc->ReadHiddenText(), Bytes(data)) << len;
    const std::vector<uint8_t> now = RowBytes(&work);
    const size_t used = 8 * (static_cast<size_t>(len) + 8);
    for (size_t i = 0; i < now.size(); ++i) {
      const int d = now[i] - original[i];
      const bool ok = i < used ? (d == 0 || d == 1 || (original[i] == 255 && d == -1)) : d == 0;
      ASSERT_TRUE(ok) << "length " << len << " carrier byte " << i;
    }
  }

  work.Assign(&crop);
  proc->SetAutoUndo(true);
  Watch watch(*proc);
  const std::string before = Hash(&work);
  const std::vector<uint8_t> big(static_cast<size_t>(space) + 1, 7);
  for (int32_t count : {space + 1, -2, INT32_MIN}) {
    EXPECT_EQ(proc->WriteHiddenData(big.data(), count), 0) << count;
  }
  EXPECT_EQ(proc->WriteHiddenData(nullptr, 5), 0);
  EXPECT_EQ(Hash(&work), before);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_EQ(watch.finished, 0);
}

// The rule for one carrier byte: a differing lowest bit moves the byte up by
// one, except 255, which moves down to 254. Carrier bytes 0 and 32 of "abc"
// carry bit 0 of the tag (0) and bit 0 of the length 3 (1).
TEST(ProcHiddenData, CarrierByteRuleAndHeaderOfAbc) {
  struct Case {
    uint8_t level, bit0, bit1;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{7, 8, 7}, Case{254, 254, 255}, Case{255, 254, 255}, Case{128, 128, 129}}) {
    TIEBitmap b(100, 100, ie24RGB);
    b.Fill(c.level | c.level << 8 | c.level << 16);
    auto proc = TRedarAzProc::CreateFromBitmap(&b);
    EXPECT_EQ(proc->GetHiddenDataSpace(), 3742);
    EXPECT_EQ(proc->WriteHiddenText("abc"), 3);
    const std::vector<uint8_t> bytes = RowBytes(&b);
    EXPECT_EQ(bytes[0], c.bit0) << int(c.level);
    EXPECT_EQ(bytes[32], c.bit1) << int(c.level);
    EXPECT_EQ(Header(&b), (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(proc->ReadHiddenText(), "abc");
  }
}

// Headers: the cleared state, a short read of a longer payload, and headers
// that must read as empty (a tag, a negative length, a length beyond the
// carrier), and one whose length exceeds what the image holds.
TEST(ProcHiddenData, HeaderStates) {
  TIEBitmap b(100, 100, ie24RGB);
  Paint(&b);
  auto proc = TRedarAzProc::CreateFromBitmap(&b);
  EXPECT_EQ(proc->WriteHiddenData(nullptr, -1), -1);
  EXPECT_EQ(Header(&b), std::vector<uint8_t>(8, 255));
  EXPECT_EQ(proc->ReadHiddenText(), "");
  EXPECT_EQ(proc->ReadHiddenData(nullptr, 0), 0);

  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(proc->WriteHiddenData(ten, 10), 10);
  uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(proc->ReadHiddenData(buf, 2), 10);
  EXPECT_EQ((std::vector<uint8_t>(buf, buf + 4)), (std::vector<uint8_t>{1, 2, 0xEE, 0xEE}));

  struct Bad {
    int64_t carrierByte;  // its lowest bit is set to 1
    const char* what;
  };
  for (const Bad& c : {Bad{5, "tag"}, Bad{63, "negative length"}, Bad{62, "length past the carrier"}}) {
    EXPECT_EQ(proc->WriteHiddenData(ten, 10), 10);
    SetCarrierBit(&b, c.carrierByte, 1);
    EXPECT_EQ(proc->ReadHiddenData(buf, 4), 0) << c.what;
    EXPECT_EQ(proc->ReadHiddenText(), "") << c.what;
  }

  // A header written elsewhere that promises 3800 bytes (below the number of
  // carrier bytes, above the space): the length is reported, the text is
  // what the image holds.
  const uint8_t promise[8] = {0, 0, 0, 0, 3800 & 255, 3800 >> 8, 0, 0};
  IEWriteHiddenPayload(&b, promise, 8);
  EXPECT_EQ(proc->ReadHiddenData(nullptr, 0), 3800);
  EXPECT_EQ(proc->ReadHiddenText().size(), 3742u);
}

// Clearing zeroes the whole space and leaves an empty payload, in two undo
// steps and three finish notifications; an image too small for the header
// is left alone, and one just big enough holds only empty payloads.
TEST(ProcHiddenData, ClearAndSmallImages) {
  TIEBitmap b(30, 20, ie24RGB);
  Paint(&b, 3);
  auto proc = TRedarAzProc::CreateFromBitmap(&b);
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(10);
  ASSERT_EQ(proc->WriteHiddenText("secret"), 6);
  Watch watch(*proc);
  proc->ClearHiddenText();
  EXPECT_EQ(watch.finished, 3);
  EXPECT_EQ(proc->UndoCount(), 3);
  EXPECT_EQ(proc->GetUndoCaptions(0), "WriteHiddenData");
  EXPECT_EQ(Header(&b), std::vector<uint8_t>(8, 0));
  const std::vector<uint8_t> bytes = RowBytes(&b);
  const size_t used = 8 * (static_cast<size_t>(proc->GetHiddenDataSpace()) + 8);
  for (size_t i = 0; i < used; ++i) ASSERT_EQ(bytes[i] & 1, 0) << i;
  EXPECT_EQ(proc->ReadHiddenText(), "");

  TIEBitmap tiny(7, 3, ie24RGB);  // 63 carrier bytes: no room for the header
  Paint(&tiny);
  auto tp = TRedarAzProc::CreateFromBitmap(&tiny);
  Watch tw(*tp);
  const std::string before = Hash(&tiny);
  EXPECT_EQ(tp->GetHiddenDataSpace(), -1);
  tp->ClearHiddenText();
  EXPECT_EQ(tp->WriteHiddenData(nullptr, -1), 0);
  EXPECT_EQ(tp->WriteHiddenText(""), 0);
  EXPECT_EQ(Hash(&tiny), before);
  EXPECT_EQ(tw.finished, 0);

  TIEBitmap fits(11, 2, ie24RGB);  // 66 carrier bytes: the header exactly
  Paint(&fits);
  auto fp = TRedarAzProc::CreateFromBitmap(&fits);
  EXPECT_EQ(fp->GetHiddenDataSpace(), 0);
  EXPECT_EQ(fp->WriteHiddenText("x"), 0);
  EXPECT_EQ(fp->WriteHiddenData(nullptr, -1), -1);
  fp->ClearHiddenText();
  EXPECT_EQ(Header(&fits), std::vector<uint8_t>(8, 0));
}

// Formats: a grey image that may not be converted refuses everything and
// stays as it is; one that may is converted first, and undoing the write
// gives back the converted 24-bit image.
TEST(ProcHiddenData, PixelFormatGuardAndUndo) {
  TIEBitmap grey(40, 40, ie8g);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) grey.SetPixels_ie8(x, y, static_cast<uint8_t>(x * 5 + y));
  auto proc = TRedarAzProc::CreateFromBitmap(&grey);
  proc->SetAutoUndo(true);
  proc->SetAutoConvertFormat(false);
  Watch watch(*proc);
  const std::string before = Hash(&grey);
  uint8_t buf[4] = {};
  EXPECT_EQ(proc->GetHiddenDataSpace(), 0);
  EXPECT_EQ(proc->WriteHiddenText("abc"), 0);
  EXPECT_EQ(proc->WriteHiddenData(nullptr, -1), 0);
  EXPECT_EQ(proc->ReadHiddenData(buf, 4), 0);
  EXPECT_EQ(proc->ReadHiddenText(), "");
  proc->ClearHiddenText();
  EXPECT_EQ(Hash(&grey), before);
  EXPECT_EQ(watch.finished, 0);
  EXPECT_EQ(proc->UndoCount(), 0);

  proc->SetAutoConvertFormat(true);
  EXPECT_EQ(proc->GetHiddenDataSpace(), 40 * 40 * 3 / 8 - 8);
  EXPECT_EQ(grey.PixelFormat(), ie8g);  // asking for the space changes nothing
  EXPECT_EQ(proc->WriteHiddenText("abc"), 3);
  EXPECT_EQ(grey.PixelFormat(), ie24RGB);
  EXPECT_EQ(proc->ReadHiddenText(), "abc");
  // The step holds the picture as it was: Undo gives back the grey one.
  proc->Undo();
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_EQ(Hash(&grey), before);
  EXPECT_EQ(proc->ReadHiddenText(), "");

  TRedarAzProc empty;
  EXPECT_EQ(empty.WriteHiddenText("abc"), 0);
  EXPECT_EQ(empty.ReadHiddenText(), "");
}

// An image kept in a temporary file (one row in memory at a time) carries
// the same bits as one in memory.
TEST(ProcHiddenData, FileBackedImage) {
  TIEBitmap mem(50, 9, ie24RGB);
  Paint(&mem, 11);
  auto file = FileBackedCopy(&mem);
  ASSERT_TRUE(file);
  const std::string text(TRedarAzProc::CreateFromBitmap(&mem)->GetHiddenDataSpace(), 'z');
  EXPECT_EQ(TRedarAzProc::CreateFromBitmap(&mem)->WriteHiddenText(text), 160);
  EXPECT_EQ(TRedarAzProc::CreateFromBitmap(file.get())->WriteHiddenText(text), 160);
  EXPECT_EQ(RowBytes(file.get()), RowBytes(&mem));
  EXPECT_EQ(TRedarAzProc::CreateFromBitmap(file.get())->ReadHiddenText(), text);
}
