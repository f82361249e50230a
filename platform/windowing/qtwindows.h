// The Qt windows of controls, for the platform's own code that embeds Qt
// widgets in a control's window (the standard controls, menus, dialogs) and
// for tests that drive windows with Qt events. Library and application code
// never include this header (their headers and sources stay free of Qt
// types; tools/check_layers.sh enforces it).
#pragma once

#include <QWidget>

#include "platform/windowing/wincontrol.h"

namespace plat {

// The window of a control, created on demand.
QWidget* WidgetOf(TWinControl* Control);
// The window of a control if it has one now, else nullptr (creates nothing).
QWidget* ExistingWidgetOf(TWinControl* Control);
// The control that owns Widget's window: Widget's own control or that of the
// nearest parent that is a control's window; nullptr if there is none.
TWinControl* ControlOfWidget(QWidget* Widget);
// Whether Widget is itself a control's window (not a widget inside one).
bool IsControlWindow(QWidget* Widget);

}  // namespace plat
