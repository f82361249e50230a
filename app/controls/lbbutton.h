// TLbButton: the kit's focusable push button. It clicks on the release of a
// press that began on it (wherever the pointer is then), on Return or Space,
// on its accelerator, and as the form's default (Return) or cancel (Escape)
// button; stock kinds give it a glyph, a caption and a modal result.
#pragma once

#include <cstdint>

#include "app/controls/lbbuttonbase.h"
#include "platform/windowing/forms.h"

namespace hair {

enum TLbButtonKind : uint8_t {
  bkCustom,
  bkOK,
  bkCancel,
  bkHelp,
  bkYes,
  bkNo,
  bkClose,
  bkAbort,
  bkRetry,
  bkIgnore,
  bkAll
};

class TLbButton : public TLbButtonBase<TCustomControl> {
 public:
  explicit TLbButton(TComponent* AOwner);
  ~TLbButton() override;

  // A stock kind sets two glyph cells from its picture, the modal result and
  // the caption; bkCustom only stores.
  TLbButtonKind Kind() const { return FKind; }
  void SetKind(TLbButtonKind v);
  // Set on the parent form when the button clicks (0: none). Setting it
  // makes the kind bkCustom.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v);
  // Return clicks a Default button, Escape a Cancel button, unless the
  // form's active control is a button.
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }

  void SetGlyph(TBitmap* v) override;
  void SetStyle(TLbButtonStyle v) override;
  void SetEnabled(bool v) override;

  // Clicks the button: OnClick, the modal result, the pop-up menu.
  void Click() override;
  // Pressed by mouse or key and not yet released.
  bool Pressed() const { return bDown; }

  // The button's own click event (the platform control's OnClick is not
  // used by this button).
  TNotifyEvent OnClick;

 protected:
  bool FaceDown() const override { return bDown; }
  bool FaceHot() const override;
  void RepaintFace() override { Repaint(); }
  void CreateParams(TCreateParams& Params) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void CMDialogChar(TMessage& Message) override;
  void CMDialogKey(TMessage& Message) override;
  void CMFocusChanged(TMessage& Message) override;

 private:
  void ClickAction();
  bool SeeThrough() const { return FStyle == bsModern || FStyle == bsShape || FStyle == bsQuicken; }

  bool FEnabled = true;
  TLbButtonKind FKind = bkCustom;
  TModalResult FModalResult = 0;
  bool FDefault = false;
  bool FCancel = false;
  bool bDown = false;
  // Return or Space went down on the button and has not come up.
  bool fKeyDown = false;
};

}  // namespace hair
