// The engine's 2D entry points: each one load of the DeviceBlock held in the engine globals,
// where the driver put its 2D functions (and switches them as its render states change).
#include "engine/core/im2d.h"

#include "engine/core/driver.h"
#include "engine/core/globals.h"

float Im2DGetNearScreenZ()
{
    return CurrentGlobals->deviceBlock.zBufferNear;
}

float Im2DGetFarScreenZ()
{
    return CurrentGlobals->deviceBlock.zBufferFar;
}

// A driver without 2D leaves its entries null: nothing is drawn.
int32_t Im2DRenderPrimitive(int32_t type, Im2DVertex *vertices, int32_t count)
{
    const auto primitive = CurrentGlobals->deviceBlock.im2DPrimitive;
    return primitive ? primitive(type, vertices, count) : 0;
}

int32_t Im2DRenderIndexedPrimitive(int32_t type, Im2DVertex *vertices, int32_t count,
                                   const uint32_t *indices, int32_t indexCount)
{
    const auto primitive = CurrentGlobals->deviceBlock.im2DIndexedPrimitive;
    return primitive ? primitive(type, vertices, count, indices, indexCount) : 0;
}
