// TGraphic's file helpers, TIcon (colour and mask bitmaps, .ico files) and
// TPicture.
#include "platform/graphics/picture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "platform/core/filestreams.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/pixelaccess_p.h"

namespace plat {

// ---------------------------------------------------------------------------
// TGraphic

void TGraphic::SetSize(int32_t AWidth, int32_t AHeight) {
  // These are two separate virtual calls, so an override of SetWidth runs while the old height is
  // still in force.
  SetWidth(AWidth);
  SetHeight(AHeight);
}

// Setting the value it already has returns early, so OnChange does not fire for it.
void TGraphic::SetTransparent(bool Value) {
  if (fTransparent == Value) return;
  fTransparent = Value;
  Changed();
}

// True goes through Changed and so fires OnChange even when the flag is already set, while false
// clears the flag silently.
void TGraphic::SetModified(bool Value) {
  if (Value)
    Changed();
  else
    fModified = false;
}

// The flag is set before the handler runs, so a handler that looks at it sees the graphic as
// modified.
void TGraphic::Changed() {
  fModified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream s(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(s);
}

// Commit is reached after SaveToStream has returned normally; an exception while writing leaves
// the function without committing.
void TGraphic::SaveToFile(const std::string& FileName) {
  TAtomicFileStream s(FileName);
  SaveToStream(s);
  s.Commit();
}

// ---------------------------------------------------------------------------
// TIcon

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic(msg::InvalidIcon); }

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// alignment of p matters. The bytes 28 00 00 00 give 40.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The inverse of U32: 22 is appended as 16 00 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// A 1-bit black (0) and white (1) bitmap.
std::unique_ptr<TBitmap> NewMask(int32_t w, int32_t h) {
  auto m = std::make_unique<TBitmap>();
  m->SetPixelFormat(pf1bit);
  m->SetSize(w, h);
  return m;
}

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::Assign(TPersistent* Source) {
  if (Source == this) return;
  // Emptying keeps the requested size, which Width and Height report again once there is no colour
  // bitmap.
  if (!Source) {
    fColor.reset();
    fMask.reset();
    Changed();
    return;
  }
  if (auto* i = dynamic_cast<TIcon*>(Source)) {
    SetFromBitmaps(i->fColor.get(), i->fMask.get());
    fHotX = i->fHotX;
    fHotY = i->fHotY;
    fIsIcon = i->fIsIcon;
    fRequestedWidth = i->fRequestedWidth;
    fRequestedHeight = i->fRequestedHeight;
    return;
  }
  TGraphic::Assign(Source);
}

bool TIcon::Empty() const { return !fColor || fColor->Empty(); }
int32_t TIcon::Width() const { return fColor ? fColor->Width() : fRequestedWidth; }
int32_t TIcon::Height() const { return fColor ? fColor->Height() : fRequestedHeight; }

void TIcon::SetWidth(int32_t Value) {
  if (Empty()) fRequestedWidth = Value;
}

void TIcon::SetHeight(int32_t Value) {
  if (Empty()) fRequestedHeight = Value;
}

// A zero width or height in Rect draws at the icon's own size in that direction, because
// DrawIconEx reads 0 that way.
void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
  DrawIconEx(ACanvas, Rect.Left, Rect.Top, this, Rect.Width(), Rect.Height(), DI_NORMAL);
}

void TIcon::SetFromBitmaps(const TBitmap* Color, const TBitmap* Mask) {
  if (!Color) InvalidIcon();
  if (Mask && (Mask->Width() != Color->Width() || Mask->Height() != Color->Height())) InvalidIcon();
  // Both copies are finished before a member changes, so an exception up to that point leaves the
  // icon as it was.
  auto c = std::make_unique<TBitmap>();
  c->Assign(const_cast<TBitmap*>(Color));
  std::unique_ptr<TBitmap> m;
  if (Mask) {
    m = std::make_unique<TBitmap>();
    m->Assign(const_cast<TBitmap*>(Mask));
    // The conversion is done on the copy, so the caller's mask keeps its format.
    if (m->FormatBits() != 1 || !m->Monochrome()) m->SetMonochrome(true);
  }
  fColor = std::move(c);
  fMask = std::move(m);
  Changed();
}

void TIcon::SetFromIconInfo(const TIconInfo& Info) {
  SetFromBitmaps(Info.hbmColor, Info.hbmMask);
  fIsIcon = Info.fIcon;
  fHotX = Info.xHotspot;
  fHotY = Info.yHotspot;
}

// The bitmap pointers are borrowed from the icon and dangle once it is destroyed or its bitmaps
// are replaced. hbmMask is null for an icon without a mask.
TIconInfo TIcon::IconInfo() const {
  TIconInfo i;
  i.fIcon = fIsIcon;
  i.xHotspot = fHotX;
  i.yHotspot = fHotY;
  i.hbmColor = fColor.get();
  i.hbmMask = fMask.get();
  return i;
}

// Reads the rest of the stream into memory, then walks the directory and keeps the first image it
// can decode, without looking for the best size or depth. The members are assigned after an entry
// has been decoded completely, so a failed load leaves the old icon in place.
void TIcon::LoadFromStream(TStream& Stream) {
  const int64_t avail = Stream.Size() - Stream.Position();
  if (avail < 6 || avail > (int64_t{1} << 30)) InvalidIcon();
  std::vector<uint8_t> data(static_cast<size_t>(avail));
  Stream.ReadBuffer(data.data(), avail);
  const uint8_t* p = data.data();
  const int64_t size = avail;
  const uint16_t type = U16(p + 2), count = U16(p + 4);
  // The first word must be 0, the type 1 (icon) or 2 (cursor), and the whole directory must fit: 3
  // entries need 6 + 48 = 54 bytes.
  if (U16(p) != 0 || (type != 1 && type != 2) || count == 0 || 6 + int64_t{16} * count > size) InvalidIcon();
  for (uint16_t e = 0; e < count; ++e) {
    const uint8_t* ent = p + 6 + 16 * e;
    const uint32_t bytes = U32(ent + 8), offset = U32(ent + 12);
    // The offset is tested first so that size - offset cannot be negative. The minimum of 40 bytes
    // is a BITMAPINFOHEADER and keeps the fixed header reads below inside the buffer.
    if (offset > size || bytes > size - offset || bytes < 40) continue;
    const uint8_t* img = p + offset;
    const uint32_t hdr = U32(img);
    if (hdr < 40 || hdr > bytes) continue;  // PNG images and odd headers are skipped
    const int32_t w = static_cast<int32_t>(U32(img + 4));
    const int32_t h2 = static_cast<int32_t>(U32(img + 8));
    const uint16_t bits = U16(img + 14);
    // The stored height counts the colour rows and the mask rows together, so it must be even and
    // its limit is twice the width's.
    if (w <= 0 || h2 <= 0 || (h2 & 1) || w > 4096 || h2 > 8192) continue;
    const int32_t h = h2 / 2;
    uint32_t used = U32(img + 32);
    int64_t table = 0;
    // A used count of 0, or one above the depth's maximum, stands for a full table: 4 bits with 0
    // gives 16 entries or 64 bytes, with 10 it gives 40 bytes.
    if (bits <= 8) table = 4 * static_cast<int64_t>((used == 0 || used > (1u << bits)) ? (1u << bits) : used);
    const int64_t infoSize = hdr + table;
    if (infoSize > bytes) continue;
    const int64_t xorBytes = BytesPerScanline(w, bits == 0 ? 1 : bits, 32) * h;
    // Mask rows are padded to 32 bits, so a width of 20 takes 4 bytes a row.
    const int64_t andBytes = BytesPerScanline(w, 1, 32) * h;
    if (infoSize + xorBytes > bytes) continue;
    // The header and colour table are copied because the height has to be changed before the
    // bitmap reads them.
    std::vector<uint8_t> info(img, img + infoSize);
    const int32_t hh = h;
    std::memcpy(info.data() + 8, &hh, 4);  // the header counts both halves
    auto color = std::make_unique<TBitmap>();
    try {
      color->LoadFromDIBParts(info.data(), infoSize, img + infoSize, xorBytes);
    } catch (const EInvalidGraphic&) {
      continue;
    }
    auto mask = NewMask(w, h);
    // An image cut off before its mask rows is still accepted; without alpha it then counts as
    // fully opaque.
    const bool hasAnd = infoSize + xorBytes + andBytes <= bytes;
    const uint8_t* andBits = img + infoSize + xorBytes;
    const int64_t andRow = BytesPerScanline(w, 1, 32);
    // One non-zero alpha byte makes alpha decide for the whole image, and the AND rows are then
    // ignored. A 32-bit image whose alpha is all zero is taken as having none, otherwise it would
    // vanish entirely.
    bool alpha = false;
    if (color->FormatBits() == 32)
      for (int32_t y = 0; y < h && !alpha; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (color->ScanLine(y)[x * 4 + 3]) {
            alpha = true;
            break;
          }
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* mrow = mask->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        bool transparent;
        // Alpha becomes a yes or no at 128: 127 is transparent, 128 opaque. The AND rows are
        // stored bottom-up, so with h = 32 row 0 is read from stored row 31, and x = 10 is byte 1
        // shifted right by 5.
        if (alpha)
          transparent = color->ScanLine(y)[x * 4 + 3] < 128;
        else if (hasAnd)
          transparent = (andBits[(h - 1 - y) * andRow + x / 8] >> (7 - (x & 7))) & 1;
        else
          transparent = false;
        detail::SetPixelValue(mrow, x, 1, transparent ? 1 : 0);
        // DrawIconEx XORs the colour onto the destination kept by the mask, so a transparent pixel
        // must be black to leave it unchanged.
        if (transparent && alpha) {
          uint8_t* c = color->ScanLine(y) + x * 4;
          c[0] = c[1] = c[2] = 0;
        }
      }
    }
    fColor = std::move(color);
    fMask = std::move(mask);
    fIsIcon = type == 1;
    // In a cursor's entry these two words are the hot spot; in an icon's they are planes and bit
    // count, so an icon gets 0.
    fHotX = type == 2 ? U16(ent + 4) : 0;
    fHotY = type == 2 ? U16(ent + 6) : 0;
    Changed();
    return;
  }
  InvalidIcon();
}

void TIcon::SaveToStream(TStream& Stream) {
  if (Empty()) InvalidIcon();
  const int32_t w = fColor->Width(), h = fColor->Height();
  // The conversion to 32 bits works on a copy, so saving does not alter the icon's own colour
  // format.
  TBitmap c32;
  c32.Assign(fColor.get());
  c32.SetPixelFormat(pf32bit);
  const int64_t andRow = BytesPerScanline(w, 1, 32);
  // Header, colour rows and mask rows: 32 x 32 gives 40 + 4096 + 128 = 4264 bytes.
  const int64_t imageBytes = 40 + int64_t{4} * w * h + andRow * h;
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, fIsIcon ? 1 : 2);
  Put16(out, 1);
  // The entry has one byte for each dimension, and 0 stands for 256 or more. The header below
  // carries the real size.
  out.push_back(static_cast<uint8_t>(w >= 256 ? 0 : w));
  out.push_back(static_cast<uint8_t>(h >= 256 ? 0 : h));
  out.push_back(0);
  out.push_back(0);
  Put16(out, static_cast<uint16_t>(fIsIcon ? 1 : fHotX));
  Put16(out, static_cast<uint16_t>(fIsIcon ? 32 : fHotY));
  Put32(out, static_cast<uint32_t>(imageBytes));
  // The image starts right after the 6-byte file header and the single 16-byte entry.
  Put32(out, 22);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(w));
  // The height is doubled to count the mask rows, which LoadFromStream halves again.
  Put32(out, static_cast<uint32_t>(2 * h));
  Put16(out, 1);
  Put16(out, 32);
  // Six zero fields complete the 40-byte header.
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* row = c32.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const bool transparent = fMask && detail::GetPixelValue(fMask->ScanLine(y), x, 1);
      out.push_back(row[x * 4]);
      out.push_back(row[x * 4 + 1]);
      out.push_back(row[x * 4 + 2]);
      out.push_back(transparent ? 0 : 255);
    }
  }
  // Each row starts as zeros, which gives clean padding and, without a mask, an opaque image. For
  // x = 10 the bit is 0x20 in byte 1.
  for (int32_t y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(static_cast<size_t>(andRow), 0);
    if (fMask)
      for (int32_t x = 0; x < w; ++x)
        if (detail::GetPixelValue(fMask->ScanLine(y), x, 1))
          row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    out.insert(out.end(), row.begin(), row.end());
  }
  Stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

bool DrawIconEx(TCanvas* Canvas, int32_t X, int32_t Y, const TIcon* Icon, int32_t W, int32_t H, uint32_t Flags) {
  if (!Canvas || !Icon || Icon->Empty()) return false;
  TBitmap* color = const_cast<TBitmap*>(Icon->ColorBitmap());
  TBitmap* mask = const_cast<TBitmap*>(Icon->MaskBitmap());
  const int32_t sw = color->Width(), sh = color->Height();
  if (W == 0) W = sw;
  if (H == 0) H = sh;
  // Monochrome masks take the destination's text and background colours
  // only when device-dependent; ours read through their black/white table.
  if ((Flags & DI_MASK) && mask) StretchBlt(Canvas, X, Y, W, H, mask->Canvas(), 0, 0, sw, sh, SRCAND);
  // The AND has to come first: it blacks out the opaque pixels, so that XOR then yields exactly
  // the colour there. Without a mask or DI_MASK nothing was blacked out, so the colour is copied
  // instead.
  if (Flags & DI_IMAGE)
    StretchBlt(Canvas, X, Y, W, H, color->Canvas(), 0, 0, sw, sh, ((Flags & DI_MASK) && mask) ? SRCINVERT : SRCCOPY);
  return true;
}

// ---------------------------------------------------------------------------
// TPicture

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// Every replacement of the graphic in this class passes through here, which keeps the handler
// attached and fires OnChange once for the swap. The old graphic is destroyed, so pointers handed
// out earlier by Graphic, Bitmap or Icon dangle.
void TPicture::Adopt(std::unique_ptr<TGraphic> G) {
  fGraphic = std::move(G);
  if (fGraphic) fGraphic->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

void TPicture::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    Adopt(nullptr);
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    SetGraphic(p->fGraphic.get());
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
    return;
  }
  TPersistent::Assign(Source);
}

void TPicture::SetGraphic(TGraphic* Value) {
  if (!Value) {
    Adopt(nullptr);
    return;
  }
  if (Value == fGraphic.get()) return;
  std::unique_ptr<TGraphic> g;
  // An icon stays an icon; any other kind is turned into a bitmap by TBitmap's Assign.
  if (dynamic_cast<TIcon*>(Value))
    g = std::make_unique<TIcon>();
  else
    g = std::make_unique<TBitmap>();
  // The copy is made before Adopt, so a failing Assign leaves the current graphic in place.
  g->Assign(Value);
  Adopt(std::move(g));
}

// This getter can change the picture: with no graphic or another kind held, the content is dropped
// and OnChange fires.
TBitmap* TPicture::Bitmap() {
  if (!dynamic_cast<TBitmap*>(fGraphic.get())) Adopt(std::make_unique<TBitmap>());
  return static_cast<TBitmap*>(fGraphic.get());
}

TIcon* TPicture::Icon() {
  if (!dynamic_cast<TIcon*>(fGraphic.get())) Adopt(std::make_unique<TIcon>());
  return static_cast<TIcon*>(fGraphic.get());
}

namespace {
std::string LowerExt(const std::string& name) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "a.b/pic" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = name.substr(dot + 1);
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return e;
}

std::unique_ptr<TGraphic> GraphicFor(const std::string& FileName) {
  const std::string ext = LowerExt(FileName);
  if (ext == "bmp" || ext == "dib") return std::make_unique<TBitmap>();
  if (ext == "ico" || ext == "cur") return std::make_unique<TIcon>();
  const std::string format = msg::UnknownExtension;
  const size_t at = format.find("%s");
  throw EInvalidGraphic(format.substr(0, at) + ext + format.substr(at + 2));
}
}  // namespace

void TPicture::LoadFromFile(const std::string& FileName) {
  std::unique_ptr<TGraphic> g = GraphicFor(FileName);
  // The file is read completely before Adopt, so a failed load keeps the current graphic.
  g->LoadFromFile(FileName);
  Adopt(std::move(g));
}

// The format follows the graphic held, not the extension of FileName. An empty picture creates no
// file.
void TPicture::SaveToFile(const std::string& FileName) {
  if (fGraphic) fGraphic->SaveToFile(FileName);
}

}  // namespace plat
