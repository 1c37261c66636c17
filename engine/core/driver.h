// The contract between the engine and its driver: the control handler that takes numbered
// requests, the device record the driver hands over, and the table of driver entry points.
#pragma once

#include <cstdint>

struct Im2DVertex;

// The numbered requests of the control handler: (request, out, in, integer) -> success.
enum DeviceRequest : int32_t {
    ReqOpen = 0,                // in: the caller's open parameter (points at the window)
    ReqClose = 1,
    ReqStart = 2,               // context creation
    ReqStop = 3,
    ReqGetDeviceBlock = 4,      // out: where to copy the DeviceBlock; in: the memory table
    ReqModeCount = 5,           // out: int32_t
    ReqModeInfo = 6,            // out: DisplayMode; integer: mode index
    ReqUseMode = 7,             // integer: mode index
    ReqReserved8 = 8,
    ReqReserved9 = 9,
    ReqCurrentMode = 10,        // out: int32_t
    ReqGetDriverFunctions = 11, // out: DriverFunctionTable; integer: slot count
    ReqReserved12 = 12,
    ReqSubsystemCount = 13,     // out: int32_t
    ReqSubsystemInfo = 14,      // out: name buffer (80 bytes); integer: subsystem index
    ReqCurrentSubsystem = 15,   // out: int32_t
    ReqUseSubsystem = 16,       // integer: subsystem index
    ReqFinishStart = 17,        // every module has opened
    ReqBeginStop = 18,          // before any module closes
    ReqMaxTextureSize = 19,     // out: int32_t (the OpenGL driver's own request)
};

typedef int32_t (*DeviceControl)(int32_t request, void *out, void *in, int32_t value);

// The driver's device record: a static record of the driver, copied into the engine globals
// when the engine opens (ReqGetDeviceBlock) and read from that copy afterwards.
struct DeviceBlock {
    float gamma;                 // the device's gamma, 1 for none
    DeviceControl control;       // the control handler; never null
    float zBufferNear;           // depth values of the near and far clip planes, from which
    float zBufferFar;            // cameras compute their depth scale and shift
    // Sets render state `state` (a RenderStateId) from *value; 1, or 0 for a state or value the
    // driver does not take. Called only while a camera is current. Null until the driver's
    // render states exist: the engine then refuses every state.
    int32_t (*setRenderState)(int32_t state, void *value);
    // Writes render state `state` to *value; 1, or 0 for a state the driver does not know.
    int32_t (*getRenderState)(int32_t state, void *value);
    // 2D immediate mode in screen pixels (im2d.h), projected onto the current camera's frame
    // buffer; each returns 1, or 0 when nothing was drawn: a primitive type outside 1 to 5, or
    // an index that is not below the vertex count. Set by the driver while it answers
    // ReqGetDeviceBlock; the primitive entries may be switched later by the driver. Null in a
    // driver without 2D.
    // A line between vertices[index1] and vertices[index2] of `count`.
    int32_t (*im2DLine)(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2);
    // A triangle of three of the `count` vertices.
    int32_t (*im2DTriangle)(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2,
                            int32_t index3);
    // `count` vertices as primitives of `type` (PrimitiveType: lists, strips, fans).
    int32_t (*im2DPrimitive)(int32_t type, Im2DVertex *vertices, int32_t count);
    // `indexCount` indices into the `count` vertices, as primitives of `type`.
    int32_t (*im2DIndexedPrimitive)(int32_t type, Im2DVertex *vertices, int32_t count,
                                    const uint32_t *indices, int32_t indexCount);
    void *reserved[4];           // 0
};

// The rectangle that raster drawing and raster clears take (DrvDrawRaster*, DrvClearRasterRect):
// pixels of the drawing raster, origin top left.
struct Rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Every slot has this shape: (out, in, integer) -> success.
typedef int32_t (*DriverFunction)(void *out, void *in, int32_t value);

constexpr int32_t DriverSlotCount = 29;

// Slot numbers; the engine calls some directly, others are the driver's own operations.
enum DriverSlot : int32_t {
    DrvNone = 0,                 // never filled; always fails
    DrvBeginCameraUpdate = 1,    // in: Camera
    DrvColourToPixel = 2,        // out: 32-bit pixel; in: RGBA bytes; integer: raster format
    DrvPixelToColour = 3,        // out: RGBA bytes; in: 32-bit pixel; integer: raster format
    DrvCreateRaster = 4,         // in: Raster; integer: creation flags
    DrvDestroyRaster = 5,        // in: Raster
    DrvReadImageFromRaster = 6,  // out: Image; in: Raster
    DrvWriteImageToRaster = 7,   // out: Raster; in: Image
    DrvAttachTextureRaster = 8,  // out: the Texture's raster field; in: Raster
    DrvChooseRasterFormat = 9,   // out: raster descriptor; in: Image; integer: type flags
    DrvEndCameraUpdate = 10,     // in: Camera
    DrvSetDrawingRaster = 11,    // in: Raster
    DrvMakeSubRaster = 12,       // out: sub-raster; in: parent Raster
    DrvClearRasterRect = 13,     // in: rectangle; integer: packed colour
    DrvClearRaster = 14,         // integer: packed colour
    DrvLockRaster = 15,          // out: pixels; in: Raster; integer: mode + 256 * mip level
    DrvUnlockRaster = 16,        // in: Raster
    DrvDrawRaster = 17,          // out: Raster; in: rectangle (x, y); integer: flags
    DrvDrawRasterScaled = 18,    // out: Raster; in: rectangle; integer: flags
    DrvDrawRasterFast = 19,      // out: Raster; in: rectangle (x, y); integer: flags
    DrvPresentRaster = 20,       // out: Raster; in: platform argument; integer: flags
    DrvClearCamera = 21,         // out: Camera; in: colour; integer: clear-mode flags
    DrvRenderOrderHint = 22,
    DrvLockRasterPalette = 23,   // out: palette; in: Raster; integer: lock mode
    DrvUnlockRasterPalette = 24, // in: Raster
    DrvNativeTextureSize = 25,   // out: byte count; in: Texture
    DrvReadNativeTexture = 26,   // out: Stream; in: Texture pointer to fill; integer: length
    DrvWriteNativeTexture = 27,  // out: Stream; in: Texture; integer: chunk length
    DrvRasterMipLevels = 28,     // out: level count; in: Raster
};

struct DriverFunctionTable {
    DriverFunction slots[DriverSlotCount];
};

// The driver's static device record (supplied by the one driver linked into the program); null
// when there is no driver.
DeviceBlock *DriverGetDeviceBlock();
