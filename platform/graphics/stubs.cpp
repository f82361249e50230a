// Temporary bodies, replaced as the parts land.
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/region.h"

namespace plat {

#define NI(name) throw ENotImplemented(std::string(name) + " is not available in this build")

// graphic
void TGraphic::SetSize(int32_t AWidth, int32_t AHeight) { SetWidth(AWidth); SetHeight(AHeight); }
void TGraphic::SetTransparent(bool Value) { fTransparent = Value; Changed(); }
void TGraphic::SetModified(bool Value) { fModified = Value; if (Value) Changed(); }
void TGraphic::LoadFromFile(const std::string&) { NI("TGraphic.LoadFromFile"); }
void TGraphic::SaveToFile(const std::string&) { NI("TGraphic.SaveToFile"); }
void TGraphic::Changed() { fModified = true; if (OnChange) OnChange(this); }

// bitmap
int64_t BytesPerScanline(int64_t, int64_t, int64_t) { NI("BytesPerScanline"); }
int32_t PixelFormatBits(TPixelFormat) { NI("PixelFormatBits"); }
TBitmap::TBitmap() {}
TBitmap::TBitmap(int32_t, int32_t, TPixelFormat) { NI("TBitmap"); }
TBitmap::~TBitmap() = default;
void TBitmap::Assign(TPersistent*) { NI("TBitmap.Assign"); }
void TBitmap::SetWidth(int32_t) { NI("TBitmap.SetWidth"); }
void TBitmap::SetHeight(int32_t) { NI("TBitmap.SetHeight"); }
void TBitmap::SetSize(int32_t, int32_t) { NI("TBitmap.SetSize"); }
TPixelFormat TBitmap::PixelFormat() const { NI("TBitmap.PixelFormat"); }
void TBitmap::SetPixelFormat(TPixelFormat) { NI("TBitmap.SetPixelFormat"); }
uint8_t* TBitmap::ScanLine(int32_t) { NI("TBitmap.ScanLine"); }
const uint8_t* TBitmap::ScanLine(int32_t) const { NI("TBitmap.ScanLine"); }
int32_t TBitmap::GetDIBColorTable(int32_t, int32_t, TRGBQuad*) const { NI("GetDIBColorTable"); }
int32_t TBitmap::SetDIBColorTable(int32_t, int32_t, const TRGBQuad*) { NI("SetDIBColorTable"); }
TPalette TBitmap::Palette() const { NI("TBitmap.Palette"); }
void TBitmap::SetPalette(const TPalette&) { NI("TBitmap.SetPalette"); }
int32_t TBitmap::GetPaletteEntries(int32_t, int32_t, TPaletteEntry*) const { NI("GetPaletteEntries"); }
void TBitmap::SetMonochrome(bool) { NI("TBitmap.SetMonochrome"); }
void TBitmap::SetHandleType(TBitmapHandleType) { NI("TBitmap.SetHandleType"); }
void TBitmap::SetTransparent(bool) { NI("TBitmap.SetTransparent"); }
TColor TBitmap::TransparentColor() const { NI("TBitmap.TransparentColor"); }
void TBitmap::SetTransparentColor(TColor) { NI("TBitmap.SetTransparentColor"); }
void TBitmap::SetTransparentMode(TTransparentMode) { NI("TBitmap.SetTransparentMode"); }
TCanvas* TBitmap::Canvas() { NI("TBitmap.Canvas"); }
void TBitmap::Draw(TCanvas*, const TRect&) { NI("TBitmap.Draw"); }
void TBitmap::LoadFromStream(TStream&) { NI("TBitmap.LoadFromStream"); }
void TBitmap::SaveToStream(TStream&) { NI("TBitmap.SaveToStream"); }
void TBitmap::LoadFromDIB(const void*, int64_t) { NI("TBitmap.LoadFromDIB"); }
std::vector<uint8_t> TBitmap::SaveToDIB() const { NI("TBitmap.SaveToDIB"); }
void TBitmap::FreeImage() { NI("TBitmap.FreeImage"); }
int32_t TBitmap::NearestColorIndex(uint32_t) const { NI("TBitmap.NearestColorIndex"); }
void TBitmap::Changed() { TGraphic::Changed(); }
void TBitmap::Allocate(int32_t, int32_t, int32_t, bool) { NI("TBitmap.Allocate"); }
void TBitmap::SetDefaultColorTable() { NI("TBitmap.SetDefaultColorTable"); }

// region
TRegion::TRegion(const TRect&) { NI("TRegion"); }
TRegion TRegion::Rect(const TRect&) { NI("TRegion.Rect"); }
TRegion TRegion::Ellipse(const TRect&) { NI("TRegion.Ellipse"); }
TRegion TRegion::RoundRect(const TRect&, int32_t, int32_t) { NI("TRegion.RoundRect"); }
TRegion TRegion::Polygon(std::span<const TPoint>, int32_t) { NI("TRegion.Polygon"); }
TRegion TRegion::FromRects(std::span<const TRect>) { NI("TRegion.FromRects"); }
int32_t TRegion::Kind() const { NI("TRegion.Kind"); }
TRect TRegion::Bounds() const { NI("TRegion.Bounds"); }
bool TRegion::Contains(int32_t, int32_t) const { NI("TRegion.Contains"); }
bool TRegion::Intersects(const TRect&) const { NI("TRegion.Intersects"); }
void TRegion::Offset(int32_t, int32_t) { NI("TRegion.Offset"); }
TRegion TRegion::Combine(const TRegion&, const TRegion&, int32_t) { NI("TRegion.Combine"); }
TRegion TRegion::FromSortedRects(std::vector<TRect>) { NI("TRegion.FromSortedRects"); }
TRegion CreateRectRgn(int32_t, int32_t, int32_t, int32_t) { NI("CreateRectRgn"); }
TRegion CreateRectRgnIndirect(const TRect&) { NI("CreateRectRgnIndirect"); }
TRegion CreateEllipticRgn(int32_t, int32_t, int32_t, int32_t) { NI("CreateEllipticRgn"); }
TRegion CreateRoundRectRgn(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { NI("CreateRoundRectRgn"); }
TRegion CreatePolygonRgn(std::span<const TPoint>, int32_t) { NI("CreatePolygonRgn"); }
TRegion ExtCreateRegion(const void*, int64_t, bool*) { NI("ExtCreateRegion"); }
int32_t CombineRgn(TRegion&, const TRegion&, const TRegion&, int32_t) { NI("CombineRgn"); }
int32_t OffsetRgn(TRegion&, int32_t, int32_t) { NI("OffsetRgn"); }
bool PtInRegion(const TRegion&, int32_t, int32_t) { NI("PtInRegion"); }
bool RectInRegion(const TRegion&, const TRect&) { NI("RectInRegion"); }
int32_t GetRgnBox(const TRegion&, TRect&) { NI("GetRgnBox"); }
bool EqualRgn(const TRegion&, const TRegion&) { NI("EqualRgn"); }

// canvas
TCanvas::TCanvas() : fPen(new TPen), fBrush(new TBrush), fFont(new TFont) {}
TCanvas::TCanvas(TBitmap* ATarget) : TCanvas() { fTarget = ATarget; }
TCanvas::~TCanvas() = default;
void TCanvas::SetTarget(TBitmap* ATarget) { fTarget = ATarget; }
int32_t TCanvas::SetBkMode(int32_t) { NI("SetBkMode"); }
TColor TCanvas::SetBkColor(TColor) { NI("SetBkColor"); }
TColor TCanvas::SetTextColor(TColor) { NI("SetTextColor"); }
uint32_t TCanvas::SetTextAlign(uint32_t) { NI("SetTextAlign"); }
int32_t TCanvas::SetStretchBltMode(int32_t) { NI("SetStretchBltMode"); }
int32_t TCanvas::SetPolyFillMode(int32_t) { NI("SetPolyFillMode"); }
TRect TCanvas::ClipRect() { NI("ClipRect"); }
int32_t TCanvas::SelectClipRgn(const TRegion*) { NI("SelectClipRgn"); }
int32_t TCanvas::IntersectClipRect(const TRect&) { NI("IntersectClipRect"); }
int32_t TCanvas::ExcludeClipRect(const TRect&) { NI("ExcludeClipRect"); }
int32_t TCanvas::SetGraphicsMode(int32_t) { NI("SetGraphicsMode"); }
bool TCanvas::SetWorldTransform(const TXForm&) { NI("SetWorldTransform"); }
bool TCanvas::ModifyWorldTransform(const TXForm&, int32_t) { NI("ModifyWorldTransform"); }
TPoint TCanvas::SetViewportOrg(const TPoint&) { NI("SetViewportOrg"); }
TPoint TCanvas::LPtoDP(const TPoint&) const { NI("LPtoDP"); }
TPoint TCanvas::DPtoLP(const TPoint&) const { NI("DPtoLP"); }
TColor TCanvas::Pixels(int32_t, int32_t) { NI("Pixels"); }
void TCanvas::SetPixels(int32_t, int32_t, TColor) { NI("SetPixels"); }
void TCanvas::MoveTo(int32_t, int32_t) { NI("MoveTo"); }
void TCanvas::LineTo(int32_t, int32_t) { NI("LineTo"); }
void TCanvas::Polyline(std::span<const TPoint>) { NI("Polyline"); }
void TCanvas::Polygon(std::span<const TPoint>) { NI("Polygon"); }
void TCanvas::PolyBezier(std::span<const TPoint>) { NI("PolyBezier"); }
void TCanvas::Rectangle(int32_t, int32_t, int32_t, int32_t) { NI("Rectangle"); }
void TCanvas::FillRect(const TRect&) { NI("FillRect"); }
void TCanvas::FrameRect(const TRect&) { NI("FrameRect"); }
void TCanvas::RoundRect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { NI("RoundRect"); }
void TCanvas::Ellipse(int32_t, int32_t, int32_t, int32_t) { NI("Ellipse"); }
void TCanvas::Arc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { NI("Arc"); }
void TCanvas::Chord(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { NI("Chord"); }
void TCanvas::Pie(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { NI("Pie"); }
void TCanvas::FloodFill(int32_t, int32_t, TColor, TFillStyle) { NI("FloodFill"); }
void TCanvas::DrawFocusRect(const TRect&) { NI("DrawFocusRect"); }
void TCanvas::TextOut(int32_t, int32_t, const std::string&) { NI("TextOut"); }
void TCanvas::TextRect(const TRect&, int32_t, int32_t, const std::string&) { NI("TextRect"); }
bool TCanvas::ExtTextOut(int32_t, int32_t, uint32_t, const TRect*, const std::string&, const int32_t*) { NI("ExtTextOut"); }
int32_t TCanvas::DrawText(std::string&, TRect&, uint32_t) { NI("DrawText"); }
int32_t TCanvas::DrawText(const std::string&, TRect&, uint32_t) { NI("DrawText"); }
TSize TCanvas::TextExtent(const std::string&) { NI("TextExtent"); }
bool TCanvas::GetTextMetrics(TTextMetric&) { NI("GetTextMetrics"); }
bool TCanvas::GetGlyphMetrics(const std::string&, TGlyphMetrics&) { NI("GetGlyphMetrics"); }
bool TCanvas::GetCharABCWidths(const std::string&, TABC&) { NI("GetCharABCWidths"); }
void TCanvas::Draw(int32_t, int32_t, TGraphic*) { NI("Draw"); }
void TCanvas::StretchDraw(const TRect&, TGraphic*) { NI("StretchDraw"); }
void TCanvas::CopyRect(const TRect&, TCanvas*, const TRect&) { NI("CopyRect"); }
void TCanvas::BrushCopy(const TRect&, TBitmap*, const TRect&, TColor) { NI("BrushCopy"); }
void TCanvas::Lock() { fLock.lock(); ++fLockCount; }
void TCanvas::Unlock() { --fLockCount; fLock.unlock(); }
bool TCanvas::TryLock() { if (!fLock.try_lock()) return false; ++fLockCount; return true; }
void TCanvas::Changing() { if (OnChanging) OnChanging(this); }
void TCanvas::Changed() { if (OnChange) OnChange(this); }
void TCanvas::PenChanged() {}
void TCanvas::BrushChanged() {}
void TCanvas::FontChanged() {}

// blit
bool BitBlt(TCanvas*, int32_t, int32_t, int32_t, int32_t, TCanvas*, int32_t, int32_t, uint32_t) { NI("BitBlt"); }
bool StretchBlt(TCanvas*, int32_t, int32_t, int32_t, int32_t, TCanvas*, int32_t, int32_t, int32_t, int32_t, uint32_t) { NI("StretchBlt"); }
bool PatBlt(TCanvas*, int32_t, int32_t, int32_t, int32_t, uint32_t) { NI("PatBlt"); }
int32_t StretchDIBits(TCanvas*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const void*, int64_t, const void*, int64_t, uint32_t, uint32_t) { NI("StretchDIBits"); }
int32_t StretchPackedDIB(TCanvas*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const void*, int64_t, uint32_t) { NI("StretchPackedDIB"); }
bool PlgBlt(TCanvas*, const TPoint[3], TCanvas*, int32_t, int32_t, int32_t, int32_t) { NI("PlgBlt"); }
bool TransparentBlt(TCanvas*, int32_t, int32_t, int32_t, int32_t, TCanvas*, int32_t, int32_t, int32_t, int32_t, TColor) { NI("TransparentBlt"); }
bool GradientFill(TCanvas*, const TTriVertex*, uint32_t, const TGradientRect*, uint32_t, uint32_t) { NI("GradientFill"); }
bool DrawEdge(TCanvas*, TRect&, uint32_t, uint32_t) { NI("DrawEdge"); }
bool DrawFocusRect(TCanvas*, const TRect&) { NI("DrawFocusRect"); }
void Frame3D(TCanvas*, TRect&, TColor, TColor, int32_t) { NI("Frame3D"); }
bool InvertRect(TCanvas*, const TRect&) { NI("InvertRect"); }
bool DrawFrameControl(TCanvas*, TRect&, uint32_t, uint32_t) { NI("DrawFrameControl"); }
void LineDDA(int32_t, int32_t, int32_t, int32_t, const std::function<void(int32_t, int32_t)>&) { NI("LineDDA"); }

// picture
TIcon::TIcon() = default;
TIcon::~TIcon() = default;
void TIcon::Assign(TPersistent*) { NI("TIcon.Assign"); }
bool TIcon::Empty() const { return !fColor; }
int32_t TIcon::Width() const { NI("TIcon.Width"); }
int32_t TIcon::Height() const { NI("TIcon.Height"); }
void TIcon::SetWidth(int32_t) { NI("TIcon.SetWidth"); }
void TIcon::SetHeight(int32_t) { NI("TIcon.SetHeight"); }
void TIcon::Draw(TCanvas*, const TRect&) { NI("TIcon.Draw"); }
void TIcon::SetFromBitmaps(const TBitmap*, const TBitmap*) { NI("TIcon.SetFromBitmaps"); }
void TIcon::SetFromIconInfo(const TIconInfo&) { NI("TIcon.SetFromIconInfo"); }
TIconInfo TIcon::IconInfo() const { NI("TIcon.IconInfo"); }
void TIcon::LoadFromStream(TStream&) { NI("TIcon.LoadFromStream"); }
void TIcon::SaveToStream(TStream&) { NI("TIcon.SaveToStream"); }
bool DrawIconEx(TCanvas*, int32_t, int32_t, const TIcon*, int32_t, int32_t, uint32_t) { NI("DrawIconEx"); }
TPicture::TPicture() = default;
TPicture::~TPicture() = default;
void TPicture::Assign(TPersistent*) { NI("TPicture.Assign"); }
void TPicture::SetGraphic(TGraphic*) { NI("TPicture.SetGraphic"); }
TBitmap* TPicture::Bitmap() { NI("TPicture.Bitmap"); }
TIcon* TPicture::Icon() { NI("TPicture.Icon"); }
void TPicture::LoadFromFile(const std::string&) { NI("TPicture.LoadFromFile"); }
void TPicture::SaveToFile(const std::string&) { NI("TPicture.SaveToFile"); }
void TPicture::Changed() { if (OnChange) OnChange(this); }
void TPicture::Adopt(std::unique_ptr<TGraphic>) { NI("TPicture.Adopt"); }

}  // namespace plat
