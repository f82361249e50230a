// TLineWidthComboBox: a drop-down list of line widths whose entries are
// drawn as horizontal lines of growing thickness.
#pragma once

#include <cstdint>

#include "platform/services/stdctrls.h"

namespace hair {

using namespace plat;

class TLineWidthComboBox : public TCustomComboBox {
 public:
  explicit TLineWidthComboBox(TComponent* AOwner);

  // The width last chosen or set; it is not clamped, and a width without an
  // entry leaves the list with no selection.
  int32_t LineWidth() const { return FLineWidth; }
  void SetLineWidth(int32_t v);
  // Entries run from 1 to MaxLineWidth; a change rebuilds them and keeps
  // the chosen width.
  int32_t MaxLineWidth() const { return FMaxLineWidth; }
  void SetMaxLineWidth(int32_t v);

  // Fills the list with one entry per width ("Ancho 1" ...).
  virtual void BuildItems();
  void Click() override;

 protected:
  void CreateWnd() override;
  void DrawItem(int32_t Index, const TRect& Rect, TOwnerDrawState State) override;

 private:
  int32_t FLineWidth = 1;
  int32_t FMaxLineWidth = 5;
};

}  // namespace hair
