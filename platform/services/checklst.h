// TCheckListBox: a list box whose items each carry a check box. A click on
// an item's box (or Space on the current item) toggles it and raises
// OnClickCheck; every click on an item also raises OnClick, as a list box
// does. Setting Checked from code raises nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/services/stdctrls.h"

namespace plat {

class TCheckListBox : public TCustomListBox {
 public:
  explicit TCheckListBox(TComponent* AOwner);

  // False past the items (and for a negative index).
  bool Checked(int32_t Index) const;
  void SetChecked(int32_t Index, bool Value);
  // The width of the box column at the left of each item.
  int32_t CheckWidth() const;

  TNotifyEvent OnClickCheck;

 protected:
  void DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;

 private:
  void Toggle(int32_t Index);
  std::vector<uint8_t> fChecked;  // per item; shorter than the list means unchecked
};

}  // namespace plat
