/*
 * Turns the picture of an action that belongs to an action list into a standalone bitmap that a
 * button can use as its glyph.
 */
#include "app/controls/kit_p.h"

#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/services/actnlist.h"
#include "platform/services/imglist.h"

namespace hair::kit {

bool GlyphFromAction(plat::TObject* Sender, plat::TBitmap& Glyph) {
  auto* action = dynamic_cast<plat::TCustomAction*>(Sender);
  if (action == nullptr || action->ActionList() == nullptr) return false;
  plat::TCustomImageList* images = action->ActionList()->Images();
  if (images == nullptr || action->ImageIndex() < 0 || action->ImageIndex() >= images->Count()) return false;
  Glyph.SetSize(images->Width(), images->Height());
  // The fill comes before the draw so that pixels the picture leaves out hold this one colour
  // instead of whatever the resized bitmap contained.
  Glyph.Canvas()->Brush()->SetColor(plat::RGB(255, 0, 255));
  Glyph.Canvas()->FillRect(plat::Rect(0, 0, Glyph.Width(), Glyph.Height()));
  images->Draw(Glyph.Canvas(), 0, 0, action->ImageIndex(), true);
  return true;
}

}  // namespace hair::kit
