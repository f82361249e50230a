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

// canvas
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
