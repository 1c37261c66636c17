// The device chooser's window, apart from SDL: a modal dialog over a DeviceChoice. Two
// definitions exist and the program picks one at link time: the GTK dialog (gtkdialog.cpp,
// library skel_gtk) and none at all (nodialog.cpp, library skel_nodialog).
#pragma once

#include <cstdint>

#include "App/skel/platform.h"

// Shows the dialog over `choice` and answers a DeviceChoiceAnswer: DeviceChosen with
// chosenSubsystem and chosenMode written, DeviceCancelled, or DeviceChooserUnavailable when no
// dialog can show. `interrupted` is called every few tens of milliseconds while the dialog shows;
// a non-zero answer ends the dialog as EXIT would.
int32_t DeviceDialogRun(DeviceChoice *choice, int32_t (*interrupted)());
