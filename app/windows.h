// The program's windows other than the main one, as the main window's
// handlers reach them (each is created once at start-up; nullptr before).
#pragma once

namespace hair {

class TF_SOBRE;
class TF_OPCOES;
class TF_SIDE;

TF_SOBRE* AboutWindow();
TF_OPCOES* PreferencesWindow();
TF_SIDE* SideWindow();

}  // namespace hair
