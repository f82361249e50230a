// Temporary bodies, replaced as the parts land.
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/region.h"

namespace plat {

// Gives bodies to methods of TGraphic, TIcon and TPicture and to DrawIconEx. Calls made through NI
// throw ENotImplemented with the name they pass, while the change tracking of TGraphic and
// TPicture does real work. In TGraphic the setters for transparency and the modified flag meet in
// Changed, which marks the object and then tells OnChange.
#define NI(name) throw ENotImplemented(std::string(name) + " is not available in this build")

// graphic
void TGraphic::SetSize(int32_t AWidth, int32_t AHeight) { SetWidth(AWidth); SetHeight(AHeight); }
void TGraphic::SetTransparent(bool Value) { fTransparent = Value; Changed(); }
// Setting the flag goes through Changed and so notifies the listener; clearing it is silent, so a
// false value never raises OnChange.
void TGraphic::SetModified(bool Value) { fModified = Value; if (Value) Changed(); }
void TGraphic::LoadFromFile(const std::string&) { NI("TGraphic.LoadFromFile"); }
void TGraphic::SaveToFile(const std::string&) { NI("TGraphic.SaveToFile"); }
// The flag is set before the handler runs, so a handler that reads it already sees the graphic as
// modified.
void TGraphic::Changed() { fModified = true; if (OnChange) OnChange(this); }

// canvas

// picture
TIcon::TIcon() = default;
TIcon::~TIcon() = default;
void TIcon::Assign(TPersistent*) { NI("TIcon.Assign"); }
// An icon counts as empty as long as it holds no colour image.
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
// Only forwards the event, with the picture as sender; no flag is kept here.
void TPicture::Changed() { if (OnChange) OnChange(this); }
void TPicture::Adopt(std::unique_ptr<TGraphic>) { NI("TPicture.Adopt"); }

}  // namespace plat
