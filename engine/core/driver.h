// The contract between the engine and its driver: the control handler that takes numbered
// requests, the device record the driver hands over, and the table of driver entry points.
#pragma once

#include <cstdint>

struct Im2DVertex;

// (request, out, in, integer) -> success.
typedef int32_t (*DeviceControl)(int32_t request, void *out, void *in, int32_t value);

struct DeviceBlock {
    float gamma;
    DeviceControl control;
    float zBufferNear;
    float zBufferFar;
    int32_t (*setRenderState)(int32_t state, void *value);
    int32_t (*getRenderState)(int32_t state, void *value);
    int32_t (*im2DLine)(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2);
    int32_t (*im2DTriangle)(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2,
                            int32_t index3);
    int32_t (*im2DPrimitive)(int32_t type, Im2DVertex *vertices, int32_t count);
    int32_t (*im2DIndexedPrimitive)(int32_t type, Im2DVertex *vertices, int32_t count,
                                    const uint16_t *indices, int32_t indexCount);
    void *reserved[4];
};

// Every slot has this shape: (out, in, integer) -> success.
typedef int32_t (*DriverFunction)(void *out, void *in, int32_t value);

constexpr int32_t DriverSlotCount = 29;

struct DriverFunctionTable {
    DriverFunction slots[DriverSlotCount];
};
