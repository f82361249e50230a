// TIELayer: construction, defaults, the partial copy, the layer record and
// the coordinate conversions through the owning view.
#include "imaging/views/ielayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "imaging/model/streamstrings.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// Cuts towards zero, so 2.7 gives 2 and -2.7 gives -2. The cut value must fit an int32_t, because
// the cast is undefined beyond that range.
int32_t TruncD(double v) { return static_cast<int32_t>(std::trunc(v)); }

void WriteByte(TStream* s, bool v) { s->WriteValue<uint8_t>(v ? 1 : 0); }

// The fields of a record as read, applied to the layer only once all of
// them were read and checked.
struct TLayerRecord {
  TIELayerGUID GUID{};
  int32_t ResizedWidth = 0, ResizedHeight = 0;
  bool Visible = true, VisibleBox = true, Selectable = true;
  int32_t Transparency = 255, PosX = 0, PosY = 0;
  TRect ClientAreaBox{};
  bool Cropped = false, Locked = false;
  TIELayerMagnification Magnify;
  TIERenderOperation Operation = ielNormal;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
  std::string Name;
  bool IsMask = false, DrawOuter = false;
  double Rotate = 0, RotateCenterX = 0.5, RotateCenterY = 0.5;
  // Stays null when the record's flag byte is 0; the layer then keeps the pixels it has.
  std::unique_ptr<TIEBitmap> Bitmap;
};

[[noreturn]] void Damaged(const char* what) { throw EReadError(std::string("Damaged layer record: ") + what); }

// count is one past the highest accepted value, which is why LoadInfo passes rfProjectWB + 1 to
// let rfProjectWB itself through. The check comes before the caller casts the byte to an enum.
uint8_t ReadRanged(TStream* s, int32_t count, const char* what) {
  const uint8_t v = s->ReadValue<uint8_t>();
  if (v >= count) Damaged(what);
  return v;
}

// Accepts each non-zero byte as true, although WriteByte stores only 0 or 1.
bool ReadBool(TStream* s) { return s->ReadValue<uint8_t>() != 0; }

// Refuses NaN and infinities here, since they would spread through later arithmetic on the angle
// or the centre.
double ReadFinite(TStream* s, const char* what) {
  const double v = s->ReadValue<double>();
  if (!std::isfinite(v)) Damaged(what);
  return v;
}

}  // namespace

TIELayerGUID IENewLayerGUID() {
  // One generator per thread, seeded at its first use, so concurrent callers need no lock. Two
  // 8-byte draws fill the 16 bytes.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  TIELayerGUID g{};
  for (size_t i = 0; i < g.size(); i += 8) {
    const uint64_t r = rng();
    std::memcpy(g.data() + i, &r, 8);
  }
  // The version sits in the high half of byte 7, not byte 6, because a Windows GUID stores its
  // third field little-endian. 0xAB becomes 0x4B.
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4 (random)
  // Sets the top two bits to binary 10, the standard variant mark: 0xFF becomes 0xBF.
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
  return g;
}

// Sets no owner, so the Conv methods return 0 until SetOwner names a view.
TIELayer::TIELayer(TIEBitmap* Bitmap, bool Owns) : fBitmap(Bitmap), fOwnsBitmap(Owns), fGUID(IENewLayerGUID()) {}

TIELayer::TIELayer(TObject* Owner, TIEBitmap* TemplateBitmap, bool JustAssign)
    : fOwner(Owner), fGUID(IENewLayerGUID()) {
  if (JustAssign) {
    fBitmap = TemplateBitmap;
  } else {
    // Held by a smart pointer until the allocation is done: if Allocate throws, the destructor of
    // this unfinished layer does not run, and only the smart pointer frees the bitmap.
    auto b = std::make_unique<TIEBitmap>();
    if (TemplateBitmap) {
      // Set before Allocate, so that the storage is allocated in the template's kind.
      b->SetLocation(TemplateBitmap->Location());
      b->Allocate(TemplateBitmap->Width(), TemplateBitmap->Height(), TemplateBitmap->PixelFormat());
    }
    fBitmap = b.release();
  }
  fOwnsBitmap = true;
  SetDefaults();
}

TIELayer::~TIELayer() {
  if (fOwnsBitmap) delete fBitmap;
  // A length of 0 marks a borrowed pointer, such as one taken over by Assign, which must not be
  // freed here.
  if (UserDataLen > 0) std::free(UserData);
}

void TIELayer::SetBitmap(TIEBitmap* Bitmap, bool Owns) {
  // Passing the present bitmap again changes only who owns it. For another one the kept resample
  // must go, as it shows the old pixels.
  if (Bitmap != fBitmap) {
    if (fOwnsBitmap) delete fBitmap;
    fKeptResample.Clear();
  }
  fBitmap = Bitmap;
  fOwnsBitmap = Owns;
}

// Leaves the bitmap, its ownership, the owner, the GUID, the name and the resample filter settings
// as they are. Owned user data is freed, so pointers to it end here.
void TIELayer::SetDefaults() {
  ResizedWidth = ResizedHeight = 0;
  fRotate = 0;
  Visible = true;
  VisibleBox = true;
  Transparency = 255;
  PosX = PosY = 0;
  ClientAreaBox = TRect{0, 0, 0, 0};
  Cropped = false;
  Locked = false;
  Selectable = true;
  Magnify = TIELayerMagnification{};
  Operation = ielNormal;
  if (UserDataLen > 0) std::free(UserData);
  UserData = nullptr;
  UserDataLen = 0;
  IsMask = false;
  DrawingInfo = TIEDrawingInfo{};
  DrawOuter = false;
  RotateCenterX = RotateCenterY = 0.5;
}

void TIELayer::Assign(TIELayer* Source) {
  if (Source == nullptr || Source == this) return;
  ResizedWidth = Source->ResizedWidth;
  ResizedHeight = Source->ResizedHeight;
  // Copies into this layer's own bitmap object, so its ownership does not change. If either layer
  // has no bitmap, the pixels are skipped and the rest is still copied.
  if (fBitmap && Source->fBitmap) fBitmap->Assign(Source->fBitmap);
  Visible = Source->Visible;
  VisibleBox = Source->VisibleBox;
  Selectable = Source->Selectable;
  Transparency = Source->Transparency;
  PosX = Source->PosX;
  PosY = Source->PosY;
  ClientAreaBox = Source->ClientAreaBox;
  Cropped = Source->Cropped;
  Locked = Source->Locked;
  Magnify = Source->Magnify;
  Operation = Source->Operation;
  // The pointer only: the data stays owned by the source (when it owns it).
  if (UserDataLen > 0) std::free(UserData);
  // Zero keeps this layer from freeing memory the source will free. The copied pointer is good
  // only as long as the source's data lives.
  UserDataLen = 0;
  UserData = Source->UserData;
  ResampleFilter = Source->ResampleFilter;
  UseResampleFilter = Source->UseResampleFilter;
  Name = Source->Name;
  IsMask = Source->IsMask;
  DrawOuter = Source->DrawOuter;
}

// 360, -720 and 0 all store 0, so a full turn compares equal to no rotation. Other angles are not
// reduced: 450 stays 450.
void TIELayer::SetRotate(double Value) {
  const double whole = std::trunc(Value);
  fRotate = (whole == Value && std::fmod(whole, 360.0) == 0.0) ? 0.0 : Value;
}

// A ResizedWidth of 0 means "not set", and the width then follows the bitmap. Width and height are
// decided separately, so one may be set without the other.
int32_t TIELayer::Width() const {
  if (ResizedWidth != 0) return ResizedWidth;
  return fBitmap ? fBitmap->Width() : 0;
}

int32_t TIELayer::Height() const {
  if (ResizedHeight != 0) return ResizedHeight;
  return fBitmap ? fBitmap->Height() : 0;
}

// ---------------------------------------------------------------------------
// The layer record

void TIELayer::SaveInfo(TStream* Stream, bool saveBitmap) {
  // The stream must be seekable: the length is known only after the name and the bitmap are
  // written, and is then stored back at this position.
  const int64_t start = Stream->Position();
  Stream->WriteValue<int32_t>(static_cast<int32_t>(start));  // patched below
  Stream->WriteBuffer(fGUID.data(), 16);
  Stream->WriteValue<int32_t>(ResizedWidth);
  Stream->WriteValue<int32_t>(ResizedHeight);
  WriteByte(Stream, Visible);
  WriteByte(Stream, VisibleBox);
  WriteByte(Stream, Selectable);
  Stream->WriteValue<int32_t>(Transparency);
  Stream->WriteValue<int32_t>(PosX);
  Stream->WriteValue<int32_t>(PosY);
  for (int32_t v : {ClientAreaBox.Left, ClientAreaBox.Top, ClientAreaBox.Right, ClientAreaBox.Bottom})
    Stream->WriteValue<int32_t>(v);
  WriteByte(Stream, Cropped);
  WriteByte(Stream, Locked);
  // Filled by offset instead of copying the struct, so the padding bytes are 0 and equal settings
  // give equal records.
  uint8_t mag[24] = {};
  mag[0] = Magnify.Enabled ? 1 : 0;
  std::memcpy(mag + 8, &Magnify.Rate, 8);
  mag[16] = Magnify.Style;
  mag[17] = Magnify.Source;
  Stream->WriteBuffer(mag, sizeof mag);
  Stream->WriteValue<uint8_t>(Operation);
  Stream->WriteValue<int32_t>(0);  // the user-data pointer: never stored
  Stream->WriteValue<uint8_t>(ResampleFilter);
  WriteByte(Stream, UseResampleFilter);
  IEWriteAnsiString(Stream, Name);
  WriteByte(Stream, IsMask);
  WriteByte(Stream, DrawOuter);
  Stream->WriteValue<double>(fRotate);
  Stream->WriteValue<double>(RotateCenterX);
  Stream->WriteValue<double>(RotateCenterY);
  // The stored flag, not saveBitmap, tells LoadInfo whether a raw block follows; a layer without
  // bitmap writes 0 even when saving was asked for.
  const bool withBitmap = saveBitmap && fBitmap != nullptr;
  WriteByte(Stream, withBitmap);
  if (withBitmap) fBitmap->SaveRAWToBufferOrStream(nullptr, Stream);
  const int64_t end = Stream->Position();
  if (end - start > INT32_MAX) throw EWriteError("The layer record is too large");
  Stream->SetPosition(start);
  Stream->WriteValue<int32_t>(static_cast<int32_t>(end - start));
  // Returns to the record's end, so that whatever is written next does not overwrite the fields
  // after the length.
  Stream->SetPosition(end);
}

void TIELayer::LoadInfo(TStream* Stream) {
  // The size with an empty name and no bitmap: 20 bytes up to the GUID's end, 65 up to Magnify's
  // end, 7 up to UseResampleFilter, 4 for the name's length, 2 flags, 24 for the doubles and 1
  // bitmap flag make 123.
  constexpr int32_t kFixedSize = 123;
  const int64_t start = Stream->Position();
  // Taken before the length is read, so it counts those 4 bytes just as the stored length does.
  const int64_t available = Stream->Size() - start;
  const int32_t length = Stream->ReadValue<int32_t>();
  if (length < kFixedSize || length > available) Damaged("length");
  TLayerRecord r;
  Stream->ReadBuffer(r.GUID.data(), 16);
  r.ResizedWidth = Stream->ReadValue<int32_t>();
  r.ResizedHeight = Stream->ReadValue<int32_t>();
  if (r.ResizedWidth < 0 || r.ResizedHeight < 0) Damaged("display size");
  r.Visible = ReadBool(Stream);
  r.VisibleBox = ReadBool(Stream);
  r.Selectable = ReadBool(Stream);
  r.Transparency = Stream->ReadValue<int32_t>();
  if (r.Transparency < 0 || r.Transparency > 255) Damaged("transparency");
  r.PosX = Stream->ReadValue<int32_t>();
  r.PosY = Stream->ReadValue<int32_t>();
  r.ClientAreaBox.Left = Stream->ReadValue<int32_t>();
  r.ClientAreaBox.Top = Stream->ReadValue<int32_t>();
  r.ClientAreaBox.Right = Stream->ReadValue<int32_t>();
  r.ClientAreaBox.Bottom = Stream->ReadValue<int32_t>();
  r.Cropped = ReadBool(Stream);
  r.Locked = ReadBool(Stream);
  uint8_t mag[24];
  Stream->ReadBuffer(mag, sizeof mag);
  r.Magnify.Enabled = mag[0] != 0;
  std::memcpy(&r.Magnify.Rate, mag + 8, 8);
  // iemEllipse and iemCanvas are the highest values of their enums, so larger bytes are refused
  // before the casts below.
  if (!std::isfinite(r.Magnify.Rate) || mag[16] > iemEllipse || mag[17] > iemCanvas) Damaged("magnifier");
  r.Magnify.Style = static_cast<TIEMagnifyStyle>(mag[16]);
  r.Magnify.Source = static_cast<TIEMagnifySource>(mag[17]);
  r.Operation = static_cast<TIERenderOperation>(ReadRanged(Stream, IERenderOperationCount, "render operation"));
  (void)Stream->ReadValue<int32_t>();  // a user-data pointer is never taken from a record
  r.ResampleFilter = static_cast<TResampleFilter>(ReadRanged(Stream, rfProjectWB + 1, "resample filter"));
  r.UseResampleFilter = ReadBool(Stream);
  IEReadAnsiString(Stream, r.Name);
  r.IsMask = ReadBool(Stream);
  r.DrawOuter = ReadBool(Stream);
  r.Rotate = ReadFinite(Stream, "rotation");
  r.RotateCenterX = ReadFinite(Stream, "rotation centre");
  r.RotateCenterY = ReadFinite(Stream, "rotation centre");
  if (ReadBool(Stream)) {
    // Loaded into a separate bitmap, so a damaged block is found before the layer's own pixels are
    // touched.
    r.Bitmap = std::make_unique<TIEBitmap>();
    if (!r.Bitmap->LoadRAWFromBufferOrStream(nullptr, 0, Stream)) Damaged("bitmap");
  }
  // Catches a name or bitmap whose size disagrees with the record: with neither, 123 bytes are
  // read, and a stored length of 124 is refused.
  if (Stream->Position() - start != length) Damaged("length");

  // Nothing is read or checked from here on. User data, owner and bitmap ownership are not in the
  // record and stay as they were.
  fGUID = r.GUID;
  ResizedWidth = r.ResizedWidth;
  ResizedHeight = r.ResizedHeight;
  Visible = r.Visible;
  VisibleBox = r.VisibleBox;
  Selectable = r.Selectable;
  Transparency = r.Transparency;
  PosX = r.PosX;
  PosY = r.PosY;
  ClientAreaBox = r.ClientAreaBox;
  Cropped = r.Cropped;
  Locked = r.Locked;
  Magnify = r.Magnify;
  Operation = r.Operation;
  ResampleFilter = r.ResampleFilter;
  UseResampleFilter = r.UseResampleFilter;
  Name = std::move(r.Name);
  IsMask = r.IsMask;
  DrawOuter = r.DrawOuter;
  fRotate = r.Rotate;
  RotateCenterX = r.RotateCenterX;
  RotateCenterY = r.RotateCenterY;
  // Copies the pixels and keeps the bitmap object, so pointers to it stay valid. A layer that has
  // no bitmap does not gain one here.
  if (r.Bitmap && fBitmap) fBitmap->Assign(r.Bitmap.get());
}

// ---------------------------------------------------------------------------
// Coordinates

namespace {
// Null for a missing owner or one that is not a TRedarAzView; the conversions then return 0.
const TRedarAzView* ViewOf(TObject* Owner) { return dynamic_cast<const TRedarAzView*>(Owner); }

// Trunc(v / from x to) exactly: through doubles, 110 of 300 came out as 109.
int32_t Scale(int32_t v, int32_t to, int32_t from) {
  // The product of two int32_t values fits 64 bits. The division cuts towards zero, and from must
  // not be 0, which each caller checks.
  const int64_t r = int64_t{v} * to / from;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}
}  // namespace

// Takes off the layer's zoomed position, lets the view map the rest, then scales from display to
// bitmap size. With PosX 30 at zoom 200, client x 100 becomes 40; if the view maps that to 20, a
// 100-pixel bitmap shown 50 wide gives 40.
int32_t TIELayer::ConvXScr2Bmp(int32_t x) const {
  const TRedarAzView* v = ViewOf(fOwner);
  const int32_t W = Width();
  if (!v || W == 0 || !fBitmap) return 0;
  const int32_t b = v->XScr2Bmp(x - TruncD(PosX * v->ZoomX() / 100.0));
  return Scale(b, fBitmap->Width(), W);
}

int32_t TIELayer::ConvYScr2Bmp(int32_t y) const {
  const TRedarAzView* v = ViewOf(fOwner);
  const int32_t H = Height();
  if (!v || H == 0 || !fBitmap) return 0;
  const int32_t b = v->YScr2Bmp(y - TruncD(PosY * v->ZoomY() / 100.0));
  return Scale(b, fBitmap->Height(), H);
}

// Runs the steps of ConvXScr2Bmp backwards, but both directions cut, so a round trip can lose
// pixels: for a bitmap 300 wide shown at 100, x 299 scales to 99, and 99 scales back to 297.
int32_t TIELayer::ConvXBmp2Scr(int32_t x) const {
  const TRedarAzView* v = ViewOf(fOwner);
  if (!v || !fBitmap || fBitmap->Width() == 0) return 0;
  const int32_t a = Scale(x, Width(), fBitmap->Width());
  return v->XBmp2Scr(a) + TruncD(PosX * v->ZoomX() / 100.0);
}

int32_t TIELayer::ConvYBmp2Scr(int32_t y) const {
  const TRedarAzView* v = ViewOf(fOwner);
  // Tests the bitmap's height, not the display height, because the bitmap's is the divisor in this
  // direction.
  if (!v || !fBitmap || fBitmap->Height() == 0) return 0;
  const int32_t a = Scale(y, Height(), fBitmap->Height());
  return v->YBmp2Scr(a) + TruncD(PosY * v->ZoomY() / 100.0);
}

}  // namespace ie
