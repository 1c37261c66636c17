// The device dialog of programs built without a dialog toolkit: there is none, and the
// skeleton starts with the current device as if "-vms" had been given. Entry point:
// DeviceDialogRun (devicedialog.h).
#include "App/skel/sdl/devicedialog.h"

int32_t DeviceDialogRun(DeviceChoice *choice, int32_t (*interrupted)())
{
    return DeviceChooserUnavailable;
}
