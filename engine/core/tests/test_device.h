// The device block of a driver a test writes itself: the test answers the requests in its
// control function and defines DriverGetDeviceBlock to return this block.
#pragma once

#include "engine/core/driver.h"

inline DeviceBlock MakeTestDeviceBlock(DeviceControl control, float gamma)
{
    DeviceBlock device = {};
    device.gamma = gamma;
    device.control = control;
    device.zBufferFar = -65535.0f;
    return device;
}
