// The null driver: renders nothing. It accepts the lifecycle requests, offers one windowed
// display mode of 640 x 480 x 32 and fills no driver slot, so that command-line tools and
// window-less tests can run the engine (its math, streams and scene objects) without a display.
#include "engine/core/driver.h"
#include "engine/core/engine.h"

static int32_t NullDriverControl(int32_t request, void *out, void *in, int32_t value)
{
    switch (request) {
    case ReqOpen:
    case ReqClose:
    case ReqStart:
    case ReqStop:
        return 1;   // nothing to open or start
    case ReqGetDriverFunctions:
        return 1;   // every slot keeps the engine's failing filler: nothing is drawn
    case ReqGetDeviceBlock:
        *static_cast<DeviceBlock *>(out) = *DriverGetDeviceBlock();
        return 1;
    case ReqModeCount:
        *static_cast<int32_t *>(out) = 1;
        return 1;
    case ReqModeInfo:
        if (value != 0) {
            return 0;
        }
        *static_cast<DisplayMode *>(out) = DisplayMode{640, 480, 32, 0};
        return 1;
    case ReqUseMode:
        return value == 0;
    case ReqCurrentMode:
        *static_cast<int32_t *>(out) = 0;
        return 1;
    default:
        return 0;   // the subsystem requests and the rest: the engine's own answers
    }
}

static DeviceBlock MakeNullDevice()
{
    DeviceBlock device = {};
    device.gamma = 1.0f;
    device.control = NullDriverControl;
    device.zBufferFar = -65535.0f;
    return device;
}

static DeviceBlock NullDevice = MakeNullDevice();

DeviceBlock *DriverGetDeviceBlock()
{
    return &NullDevice;
}
