// TImageList: a strip of equally sized pictures, each with a transparency
// mask, drawn by index (toolbars, menus, owner-drawn lists).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace plat {

// Draws a picture the way disabled controls show it: its dark pixels
// embossed, in the 3-D highlight colour one pixel down and right, then in the
// shadow colour in place. Dark(X, Y) says which pixels of the W x H picture
// count as dark (see IsDarkColor).
void DrawEmbossed(TCanvas* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H,
                  const std::function<bool(int32_t X, int32_t Y)>& Dark);
// Whether an RGB colour (0x00BBGGRR) counts as dark for DrawEmbossed.
bool IsDarkColor(uint32_t Rgb);

enum TDrawingStyle : uint8_t { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType : uint8_t { itImage, itMask };

class TCustomImageList : public TComponent {
 public:
  explicit TCustomImageList(TComponent* AOwner);
  // A list of AWidth x AHeight pictures.
  TCustomImageList(TComponent* AOwner, int32_t AWidth, int32_t AHeight);
  ~TCustomImageList() override;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // Changing the size empties the list.
  void SetWidth(int32_t v);
  void SetHeight(int32_t v);
  void SetSize(int32_t AWidth, int32_t AHeight);
  int32_t Count() const { return static_cast<int32_t>(fImages.size()); }
  // Whether the pictures keep a mask (else they draw opaque).
  bool Masked() const { return fMasked; }
  void SetMasked(bool v);
  TColor BkColor() const { return fBkColor; }
  void SetBkColor(TColor v);
  TDrawingStyle DrawingStyle() const { return fDrawingStyle; }
  void SetDrawingStyle(TDrawingStyle v) { fDrawingStyle = v; }

  // Adds the pictures of Image, cut from left to right in cells of Width
  // (a narrower image gives one picture, padded). Mask (optional, same size):
  // a non-black pixel of the mask marks a transparent pixel. Returns the
  // index of the first picture added, or -1 when Image is empty.
  int32_t Add(TBitmap* Image, TBitmap* Mask);
  // The same with the pixels of MaskColor transparent (clDefault: the
  // bottom-left pixel of each cell; clNone: opaque).
  int32_t AddMasked(TBitmap* Image, TColor MaskColor);
  // Replaces picture Index by the first cell of Image. Index out of range
  // raises EInvalidOperation "Invalid ImageList Index".
  void Replace(int32_t Index, TBitmap* Image, TBitmap* Mask);
  void ReplaceMasked(int32_t Index, TBitmap* NewImage, TColor MaskColor);
  void Delete(int32_t Index);
  void Clear();
  void Move(int32_t CurIndex, int32_t NewIndex);

  // Draws picture Index with its top-left corner at (X, Y). A disabled
  // picture is drawn embossed in the 3-D shadow and highlight colours.
  // An index out of range draws nothing.
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, bool Enabled = true);
  void Draw(TCanvas* Canvas, int32_t X, int32_t Y, int32_t Index, TDrawingStyle ADrawingStyle, TImageType AImageType,
            bool Enabled = true);
  // Copies picture Index into Image (Width x Height, pf32bit), transparent
  // pixels in BkColor (clNone: clBtnFace). False for a bad index.
  bool GetBitmap(int32_t Index, TBitmap* Image) const;
  // Whether pixel (X, Y) of picture Index is opaque.
  bool PixelOpaque(int32_t Index, int32_t X, int32_t Y) const;

  TNotifyEvent OnChange;

 protected:
  virtual void Change();

 private:
  struct Picture {
    std::vector<uint32_t> Pixels;  // 0x00RRGGBB, row by row
    std::vector<uint8_t> Opaque;   // 1 = drawn
  };
  Picture CellFrom(TBitmap* Image, TBitmap* Mask, bool UseColorKey, TColor Key, int32_t CellX) const;
  void CheckIndex(int32_t Index) const;
  int32_t AddCells(TBitmap* Image, TBitmap* Mask, bool UseColorKey, TColor Key);

  int32_t fWidth = 16;
  int32_t fHeight = 16;
  bool fMasked = true;
  TColor fBkColor = clNone;
  TDrawingStyle fDrawingStyle = dsNormal;
  std::vector<Picture> fImages;
};

class TImageList : public TCustomImageList {
 public:
  using TCustomImageList::TCustomImageList;
};

}  // namespace plat
