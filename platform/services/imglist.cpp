/*
 * Keeps a list of equally sized pictures in memory and draws them pixel by pixel. Each picture
 * holds one colour per pixel as 0x00RRGGBB and one opacity byte per pixel, both row by row at
 * fWidth x fHeight. Bitmaps come in through CellFrom, which settles transparency once, from a mask
 * or a key colour; drawing and GetBitmap then ask PixelOpaque. Methods that edit by index raise an
 * error for a bad one, while the drawing and reading methods quietly do nothing. Edits end in
 * Change, which tells OnChange.
 */
#include "platform/services/imglist.h"

#include <algorithm>

#include "platform/core/exceptions.h"

namespace plat {

namespace {
constexpr const char* InvalidIndex = "Invalid ImageList Index";

// ColorToRGB resolves system colours first. The result has red on top, the reverse of TColorRef:
// pure red 0x000000FF becomes 0x00FF0000.
uint32_t Rgb(TColor c) {
  const TColorRef r = ColorToRGB(c);
  return (static_cast<uint32_t>(GetRValue(r)) << 16) | (static_cast<uint32_t>(GetGValue(r)) << 8) | GetBValue(r);
}
TColor ToColor(uint32_t rgb) { return static_cast<TColor>(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)); }
}  // namespace

// Takes red from the lowest byte, so colours stored in the list must be swapped before the call.
// Grey 192 gives exactly 192 and is not dark; pure red gives 255 * 30 / 100 = 76 and is.
bool IsDarkColor(uint32_t Rgb) {
  const uint32_t lum = ((Rgb & 0xFF) * 30 + ((Rgb >> 8) & 0xFF) * 59 + ((Rgb >> 16) & 0xFF) * 11) / 100;
  return lum < 192;
}

// The highlight copy lies one pixel right and down, so it can reach one pixel beyond W and H. The
// shadow copy is drawn second and covers it where they overlap.
void DrawEmbossed(TCanvas* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H,
                  const std::function<bool(int32_t X, int32_t Y)>& Dark) {
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (Dark(x, y)) Canvas->SetPixels(X + x + 1, Y + y + 1, clBtnHighlight);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (Dark(x, y)) Canvas->SetPixels(X + x, Y + y, clBtnShadow);
}

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner) {}

TCustomImageList::TCustomImageList(TComponent* AOwner, int32_t AWidth, int32_t AHeight) : TComponent(AOwner) {
  SetSize(AWidth, AHeight);
}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::SetWidth(int32_t v) { SetSize(v, fHeight); }
void TCustomImageList::SetHeight(int32_t v) { SetSize(fWidth, v); }

void TCustomImageList::SetSize(int32_t AWidth, int32_t AHeight) {
  // At least 1, since AddCells divides by fWidth.
  AWidth = std::max(AWidth, 1);
  AHeight = std::max(AHeight, 1);
  if (AWidth == fWidth && AHeight == fHeight) return;
  fWidth = AWidth;
  fHeight = AHeight;
  // The stored arrays are laid out for the old size and cannot be indexed with the new one, so a
  // real change of size empties the list.
  fImages.clear();
  Change();
}

// The opacity bytes stay stored; only PixelOpaque looks at fMasked, so turning it on again brings
// the transparency back.
void TCustomImageList::SetMasked(bool v) {
  if (v == fMasked) return;
  fMasked = v;
  Change();
}

void TCustomImageList::SetBkColor(TColor v) {
  if (v == fBkColor) return;
  fBkColor = v;
  Change();
}

void TCustomImageList::Change() {
  if (OnChange) OnChange(this);
}

void TCustomImageList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation(InvalidIndex);
}

TCustomImageList::Picture TCustomImageList::CellFrom(TBitmap* Image, TBitmap* Mask, bool UseColorKey, TColor Key,
                                                     int32_t CellX) const {
  Picture p;
  const size_t n = static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight);
  // Starts as all transparent, so pixels the source does not cover need no further work.
  p.Pixels.assign(n, 0);
  p.Opaque.assign(n, 0);
  TCanvas* src = Image->Canvas();
  TCanvas* msk = (Mask != nullptr && !Mask->Empty()) ? Mask->Canvas() : nullptr;
  bool haveKey = UseColorKey && Key != clNone;
  uint32_t key = 0;
  if (haveKey) {
    if (Key == clDefault) {
      // clDefault takes the key from the cell's bottom-left pixel. For a cell height of 16 and an
      // image 12 high that is row 11, the last one that exists. If no pixel can be read there, the
      // key is dropped.
      const TColor c = src->Pixels(CellX, std::min(fHeight, Image->Height()) - 1);
      haveKey = c != CLR_INVALID;
      key = haveKey ? Rgb(c) : 0;
    } else {
      key = Rgb(Key);
    }
  }
  for (int32_t y = 0; y < fHeight; ++y) {
    for (int32_t x = 0; x < fWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x);
      const TColor c = src->Pixels(CellX + x, y);
      if (c == CLR_INVALID) continue;  // outside the image: transparent padding
      const uint32_t rgb = Rgb(c);
      // The colour is stored even for a pixel that turns out transparent, because it shows when
      // fMasked is off.
      p.Pixels[i] = rgb;
      bool opaque = true;
      if (msk != nullptr) {
        const TColor m = msk->Pixels(CellX + x, y);
        // Black in the mask means opaque, and so does a place the mask does not reach. A mask
        // takes precedence over a key colour.
        opaque = m == CLR_INVALID || Rgb(m) == 0;
      } else if (haveKey) {
        opaque = rgb != key;
      }
      p.Opaque[i] = opaque ? 1 : 0;
    }
  }
  return p;
}

int32_t TCustomImageList::AddCells(TBitmap* Image, TBitmap* Mask, bool UseColorKey, TColor Key) {
  if (Image == nullptr || Image->Empty()) return -1;
  const int32_t first = Count();
  // Cuts the image into cells from left to right: 100 pixels at width 16 make 6 cells and the last
  // 4 pixels are left out. A narrower image still makes one padded cell. Change runs once for the
  // whole strip, and the index of its first cell is returned.
  const int32_t cells = std::max(1, Image->Width() / fWidth);
  for (int32_t c = 0; c < cells; ++c) fImages.push_back(CellFrom(Image, Mask, UseColorKey, Key, c * fWidth));
  Change();
  return first;
}

int32_t TCustomImageList::Add(TBitmap* Image, TBitmap* Mask) { return AddCells(Image, Mask, false, clNone); }

int32_t TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  return AddCells(Image, nullptr, true, MaskColor);
}

void TCustomImageList::Replace(int32_t Index, TBitmap* Image, TBitmap* Mask) {
  // Checked before the image, so a bad index raises even when there is nothing to copy.
  CheckIndex(Index);
  if (Image == nullptr || Image->Empty()) return;
  fImages[static_cast<size_t>(Index)] = CellFrom(Image, Mask, false, clNone, 0);
  Change();
}

void TCustomImageList::ReplaceMasked(int32_t Index, TBitmap* NewImage, TColor MaskColor) {
  CheckIndex(Index);
  if (NewImage == nullptr || NewImage->Empty()) return;
  fImages[static_cast<size_t>(Index)] = CellFrom(NewImage, nullptr, true, MaskColor, 0);
  Change();
}

void TCustomImageList::Delete(int32_t Index) {
  // -1 deletes every picture, as the platform's list does.
  if (Index == -1) {
    Clear();
    return;
  }
  CheckIndex(Index);
  fImages.erase(fImages.begin() + Index);
  Change();
}

void TCustomImageList::Clear() {
  if (fImages.empty()) return;
  fImages.clear();
  Change();
}

void TCustomImageList::Move(int32_t CurIndex, int32_t NewIndex) {
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  if (CurIndex == NewIndex) return;
  Picture p = std::move(fImages[static_cast<size_t>(CurIndex)]);
  fImages.erase(fImages.begin() + CurIndex);
  // NewIndex is the final position, counted after the removal: moving 0 to 2 in A B C D gives B C
  // A D. The last index is valid too, as it then equals the shortened length.
  fImages.insert(fImages.begin() + NewIndex, std::move(p));
  Change();
}

bool TCustomImageList::PixelOpaque(int32_t Index, int32_t X, int32_t Y) const {
  if (Index < 0 || Index >= Count() || X < 0 || Y < 0 || X >= fWidth || Y >= fHeight) return false;
  const Picture& p = fImages[static_cast<size_t>(Index)];
  return !fMasked || p.Opaque[static_cast<size_t>(Y) * static_cast<size_t>(fWidth) + static_cast<size_t>(X)] != 0;
}

void TCustomImageList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled) {
  Draw(Canvas, X, Y, Index, fDrawingStyle, itImage, Enabled);
}

void TCustomImageList::Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, TDrawingStyle ADrawingStyle,
                            TImageType AImageType, bool Enabled) {
  (void)ADrawingStyle;
  if (Canvas == nullptr || Index < 0 || Index >= Count()) return;
  const Picture& p = fImages[static_cast<size_t>(Index)];
  auto opaque = [&](int32_t x, int32_t y) { return PixelOpaque(Index, x, y); };
  // Tested before Enabled, so the mask looks the same for a disabled picture: black where opaque,
  // white elsewhere.
  if (AImageType == itMask) {
    for (int32_t y = 0; y < fHeight; ++y)
      for (int32_t x = 0; x < fWidth; ++x) Canvas->SetPixels(X + x, Y + y, opaque(x, y) ? clBlack : clWhite);
    return;
  }
  if (Enabled) {
    for (int32_t y = 0; y < fHeight; ++y)
      for (int32_t x = 0; x < fWidth; ++x)
        if (opaque(x, y))
          Canvas->SetPixels(
              X + x, Y + y,
              ToColor(p.Pixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)]));
    return;
  }
  // A disabled picture is reduced to its dark opaque pixels; light ones are left out like
  // transparent ones.
  DrawEmbossed(Canvas, X, Y, fWidth, fHeight, [&](int32_t x, int32_t y) {
    if (!opaque(x, y)) return false;
    const uint32_t c = p.Pixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)];
    // Stored as 0x00RRGGBB; IsDarkColor reads 0x00BBGGRR.
    return IsDarkColor(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  });
}

bool TCustomImageList::GetBitmap(int32_t Index, TBitmap* Image) const {
  if (Image == nullptr || Index < 0 || Index >= Count()) return false;
  Image->SetPixelFormat(pf32bit);
  Image->SetSize(fWidth, fHeight);
  const Picture& p = fImages[static_cast<size_t>(Index)];
  // A bitmap from here carries no transparency, so transparent pixels get the background colour,
  // with clBtnFace standing in for clNone.
  const uint32_t bk = Rgb(fBkColor == clNone ? clBtnFace : fBkColor);
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* row = Image->ScanLine(y);
    for (int32_t x = 0; x < fWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x);
      const uint32_t c = PixelOpaque(Index, x, y) ? p.Pixels[i] : bk;
      // Each 32-bit pixel is laid out as blue, green, red and an unused zero byte.
      row[x * 4 + 0] = static_cast<uint8_t>(c & 0xFF);
      row[x * 4 + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
      row[x * 4 + 2] = static_cast<uint8_t>((c >> 16) & 0xFF);
      row[x * 4 + 3] = 0;
    }
  }
  // The rows were written directly through ScanLine, so the bitmap is told of the change here.
  Image->Changed();
  return true;
}

}  // namespace plat
