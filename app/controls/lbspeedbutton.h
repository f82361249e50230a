// TLbSpeedButton: the kit's windowless speed button. It clicks when the left
// button is released over it; it can stay down, and buttons of one parent
// with the same non-zero GroupIndex form a radio group.
#pragma once

#include <cstdint>

#include "app/controls/lbbuttonbase.h"

namespace hair {

class TLbSpeedButton : public TLbButtonBase<TGraphicControl> {
 public:
  explicit TLbSpeedButton(TComponent* AOwner);
  ~TLbSpeedButton() override;

  // Setting Down on a grouped button first releases the other buttons of
  // its group (AllowAllUp is not consulted here).
  bool Down() const { return FDown; }
  void SetDown(bool v);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t v);
  // Whether a press on the down button of a group releases it.
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v) { FAllowAllUp = v; }
  // Draws only the face's border, caption and glyph over the parent.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);

  void SetColorWhenDown(TColor v) override;
  void SetStyle(TLbButtonStyle v) override;

  // Pops up the pop-up menu (if any) under the button, then raises OnClick.
  void Click() override;

 protected:
  bool FaceDown() const override { return FDown; }
  bool FaceHot() const override { return bCursorOnButton; }
  bool FaceTransparent() const override { return FTransparent; }
  void RepaintFace() override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void CMDialogChar(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;

 private:
  bool FAllowAllUp = false;
  bool FDown = false;
  int32_t FGroupIndex = 0;
  bool FTransparent = false;
};

}  // namespace hair
