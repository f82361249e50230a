// Layout checks of windows built from our controls.
#pragma once

#include <string>

#include "platform/windowing/wincontrol.h"

namespace testsupport {

// The visible, unaligned controls inside Parent (at any depth) that stick
// out of their parent's client area, a clipped caption or edit, as
// "parent > control caption" lines; "" when everything shows whole.
inline std::string StickingOut(plat::TWinControl* Parent) {
  std::string out;
  for (int32_t i = 0; i < Parent->ControlCount(); ++i) {
    plat::TControl* c = Parent->Controls(i);
    if (!c->Visible()) continue;
    if (c->Align() == plat::alNone &&
        (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > Parent->ClientWidth() ||
         c->Top() + c->Height() > Parent->ClientHeight()))
      out += Parent->Name() + " " + Parent->Caption() + " > " + c->Name() + " " + c->Caption() + "\n";
    if (auto* w = dynamic_cast<plat::TWinControl*>(c)) out += StickingOut(w);
  }
  return out;
}

}  // namespace testsupport
