// TIEEdit: the one-line editor of text objects.
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/textcontrol_p.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/messages.h"

namespace ie {

// Tab (9) and the keys 33 to 40 (Page Up, Page Down, End, Home, the
// arrows) belong to the editors, not to dialog navigation.
bool TextEditorWantsKey(WPARAM Key) { return Key == VK_TAB || (Key >= 33 && Key <= 40); }

void TIEEdit::KeyPress(char32_t& Key) {
  if (Key == 9) {
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}

void TIEEdit::WndProc(TMessage& Message) {
  TEdit::WndProc(Message);
  if (Message.Msg == CM_WANTSPECIALKEY && TextEditorWantsKey(Message.WParam)) {
    Message.Result = 1;
    // The key-up handling only fires OnKeyUp.
    uint16_t key = static_cast<uint16_t>(Message.WParam);
    KeyUp(key, KeyDataToShiftState(Message.LParam));
  }
}

}  // namespace ie
