// The driver's control handler (GlDeviceControl) and its static DeviceBlock: display-mode
// table, start and stop of the context, the driver slots, and the context queries that need no
// window system (depth and stencil bits, limits). Also DriverGetDeviceBlock for the engine.
// Owns GlDevice (glraster.cpp writes the raster offset); caches the limits and forgets the
// caches of GlContext.
#include <cstring>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/opengl/gl2d.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glcamera.h"
#include "engine/opengl/gldraw.h"
#include "engine/opengl/glnative.h"
#include "engine/opengl/glpixels.h"
#include "engine/opengl/glraster.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/glsubmit.h"
#include "engine/opengl/glsubmitnolight.h"
#include "engine/pipe/pipeplatform.h"

GlDeviceState GlDevice = {nullptr, nullptr, 0, -1, nullptr, -1};

// Handed to the engine at ReqGetDeviceBlock, with the 2D functions a new render state selects
// (smooth, untextured); the render states switch the primitive entries of the engine's copy.
static DeviceBlock GlDeviceRecord = {
    1.0f,
    GlDeviceControl,
    0.0f,
    -65535.0f,
    GlRenderStateSet,
    GlRenderStateGet,
    Gl2DLine,
    Gl2DTriangle,
    Gl2DPrimitiveSmooth,
    Gl2DIndexedPrimitiveSmooth,
    {nullptr, nullptr, nullptr, nullptr},
};

DeviceBlock *DriverGetDeviceBlock()
{
    return &GlDeviceRecord;
}

// ---------------------------------------------------------------------------------------------
// Display-mode table

static int32_t ModeEntryBefore(const GlModeSettings &a, const GlModeSettings &b)
{
    if (a.depth != b.depth) {
        return a.depth < b.depth;
    }
    if (a.width != b.width) {
        return a.width < b.width;
    }
    return a.height < b.height;
}

int32_t ModeTableCollapse(ModeTableEntry *table, int32_t enumerated)
{
    table[0].fullScreen = 0;
    int32_t count = 1;
    for (int32_t i = 1; i <= enumerated; ++i) {
        const GlModeSettings mode = table[i].settings;
        int32_t seen = 0;
        for (int32_t j = 1; j < count && !seen; ++j) {
            const GlModeSettings &kept = table[j].settings;
            seen = kept.width == mode.width && kept.height == mode.height &&
                   kept.depth == mode.depth;
        }
        if (seen || mode.depth < 16) {
            continue;
        }
        table[count].fullScreen = 1;
        table[count].settings = mode;
        ++count;
    }
    // Insertion sort: a handful of modes, and the desktop entry stays first.
    for (int32_t i = 2; i < count; ++i) {
        const ModeTableEntry entry = table[i];
        int32_t j = i;
        while (j > 1 && ModeEntryBefore(entry.settings, table[j - 1].settings)) {
            table[j] = table[j - 1];
            --j;
        }
        table[j] = entry;
    }
    return count;
}

static void GlModeTableFree()
{
    if (GlDevice.modeTable && GlDevice.memory) {
        GlDevice.memory->memFree(GlDevice.modeTable);
    }
    GlDevice.modeTable = nullptr;
    GlDevice.modeCount = 0;
}

static int32_t GlModeTableBuild(SDL_Window *window)
{
    const int32_t enumerated = GlContextModeCount(window);
    if (enumerated < 0 || !GlDevice.memory) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const size_t size = (size_t(enumerated) + 1) * sizeof(ModeTableEntry);
    ModeTableEntry *table = static_cast<ModeTableEntry *>(GlDevice.memory->memAlloc(size));
    if (!table) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return 0;
    }
    std::memset(table, 0, size);
    if (!GlContextDesktopMode(window, &table[0].settings)) {
        GlDevice.memory->memFree(table);
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    int32_t listed = 0;
    // The list ends early if the window system stops answering before its own count.
    while (listed < enumerated &&
           GlContextEnumeratedMode(window, listed, &table[listed + 1].settings)) {
        ++listed;
    }
    GlDevice.modeTable = table;
    GlDevice.modeCount = ModeTableCollapse(table, listed);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Requests

// Values tied to one context, forgotten when it goes.
static void GlForgetContextValues()
{
    GlContext.extensionString = nullptr;
    GlContext.maxTextureSize = 0;
    GlContext.maxLights = -1;
}

static int32_t GlOpen(void *in)
{
    SDL_Window *window = in ? *static_cast<SDL_Window **>(in) : nullptr;
    if (!window) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (GlContext.context) {
        return 0;   // still started
    }
    GlModeTableFree();
    if (!GlModeTableBuild(window)) {
        return 0;
    }
    GlDevice.window = window;
    GlDevice.currentMode = 0;
    GlForgetContextValues();
    GlExtensionsReset();
    return 1;
}

static int32_t GlStop()
{
    // The fast vertex memory goes while its context is still current.
    GlMakeCurrent();
    GlExtensionsRelease();
    GlContextDestroy();
    GlForgetContextValues();
    return 1;
}

static int32_t GlClose()
{
    GlStop();
    GlModeTableFree();
    GlDevice.window = nullptr;
    GlDevice.currentMode = -1;
    Gl2D.deviceBlock = nullptr;   // the engine frees its copy after the close
    PipelineSetPlatform(nullptr);
    return 1;
}

static int32_t GlStart()
{
    if (!GlDevice.window || !GlDevice.modeTable || GlContext.context ||
        GlDevice.currentMode < 0 || GlDevice.currentMode >= GlDevice.modeCount) {
        return 0;
    }
    const ModeTableEntry &mode = GlDevice.modeTable[GlDevice.currentMode];
    if (!GlContextCreate(mode.fullScreen ? &mode.settings : nullptr)) {
        return 0;
    }
    GlForgetContextValues();
    GlDrawing.target = nullptr;
    GlExtensionsDetect(GlExtensionString(), GlContextProcAddress);
    GlRenderStateInitialise();
    GlSubmitForgetLights();
    GlCameraInitialise();
    return 1;
}

// The driver's part of the default pipelines, handed over with the device block.
static const PipelinePlatform GlPlatform = {
    OpenGLSubmitWithLightGetDescriptor,
    SubmitNoLightGetDescriptor,
    GlSubmitSetDrawFunction,
    GlSubmitGetDrawFunction,
    GlFastVertexAllocate,
    GlFastVertexRelease,
    GlSubmitDrawingFromFastMemory,
};

static int32_t GlGetDeviceBlock(void *out, void *in)
{
    if (!out) {
        return 0;
    }
    DeviceBlock *engineCopy = static_cast<DeviceBlock *>(out);
    *engineCopy = GlDeviceRecord;
    Gl2DInstall();
    GlDevice.memory = static_cast<MemoryFunctionTable *>(in);
    Gl2DSelectDefaults(engineCopy);
    PipelineSetPlatform(&GlPlatform);
    // Without its part of every Raster the driver could not make one: the engine's open fails.
    return GlRasterRegister();
}

static int32_t GlModeInfo(void *out, int32_t index)
{
    if (!out || index < 0 || index >= GlDevice.modeCount) {
        return 0;
    }
    const ModeTableEntry &entry = GlDevice.modeTable[index];
    *static_cast<DisplayMode *>(out) =
        DisplayMode{entry.settings.width, entry.settings.height, entry.settings.depth,
                    entry.fullScreen ? DisplayModeFullScreen : 0};
    return 1;
}

static int32_t GlUseMode(int32_t index)
{
    if (index < 0 || index >= GlDevice.modeCount) {
        return 0;
    }
    GlDevice.currentMode = index;
    return 1;
}

static int32_t GlWriteInteger(void *out, int32_t value)
{
    if (!out) {
        return 0;
    }
    *static_cast<int32_t *>(out) = value;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Driver slots

// The filler of DrvNone, which no operation has: a caller sees a failure instead of calling
// through null.
static int32_t DrvFail(void *, void *, int32_t)
{
    return 0;
}

static int32_t DrvPresent(void *, void *, int32_t)
{
    return GlContextSwap();
}

// OpenGL draws in submission order; there is nothing to reorder.
static int32_t DrvOrderHint(void *, void *, int32_t)
{
    return 1;
}

// out: the Texture's raster field; in: the Raster.
static int32_t DrvAttachRaster(void *out, void *in, int32_t)
{
    if (!out) {
        return 0;
    }
    *static_cast<void **>(out) = in;
    return 1;
}

// What ReqGetDriverFunctions writes, one line per slot in slot order, with what the slot does
// and when it returns 0.
static constexpr struct {
    DriverSlot slot;
    DriverFunction function;
} GlDriverSlots[DriverSlotCount] = {
    {DrvNone, DrvFail},                  // no operation: slot 0 fails by contract
    {DrvBeginCameraUpdate, GlCameraBeginUpdate},   // viewport, matrices, fog; 0: no frame/raster
    {DrvColourToPixel, GlColourToPixel},       // packed 0xRRGGBBAA; 0: layout (0x8000000D)
    {DrvPixelToColour, GlPixelToColour},       // R, G, B, A bytes; 0: layout (0x8000000D)
    {DrvCreateRaster, GlRasterCreate},         // texture or frame-buffer view; 0: format, size
    {DrvDestroyRaster, GlRasterDestroy},       // texture and buffers go; 0: no raster
    {DrvReadImageFromRaster, GlImageFromRaster},   // 0: Image too small, depth, lock, format
    {DrvWriteImageToRaster, GlImageToRaster},      // 0: Image too large, lock, format
    {DrvAttachTextureRaster, DrvAttachRaster},
    {DrvChooseRasterFormat, GlRasterChooseFormat},   // size, layout for an Image; 0: format
    {DrvEndCameraUpdate, GlCameraEndUpdate},   // camera texture takes its frame; 0: no camera
    {DrvSetDrawingRaster, GlDrawSetRaster},    // any Raster or null; always 1
    {DrvMakeSubRaster, GlRasterMakeSub},       // a view of the top-level; 0: outside, has a body
    {DrvClearRasterRect, GlClearRasterRect},   // clipped; 0: type, locked, palette, layout
    {DrvClearRaster, GlClearRaster},           // the whole drawing raster; 0: as the rect
    {DrvLockRaster, GlRasterLock},             // a level's pixels; 0: locked, level, format
    {DrvUnlockRaster, GlRasterUnlock},         // upload or write-back; 0: not locked
    {DrvDrawRaster, GlDrawRaster},             // at the source's size; 0: types, locks, layout
    {DrvDrawRasterScaled, GlDrawRasterScaled},   // onto the rectangle; 0: as DrvDrawRaster
    {DrvDrawRasterFast, GlDrawRasterFast},     // opaque; 0: as DrvDrawRaster
    {DrvPresentRaster, DrvPresent},
    {DrvClearCamera, GlCameraClear},           // colour, depth, stencil; 0: no raster/colour
    {DrvRenderOrderHint, DrvOrderHint},
    {DrvLockRasterPalette, GlRasterLockPalette},   // kept palette; 0: not palettised, locked
    {DrvUnlockRasterPalette, GlRasterUnlockPalette},   // recolours; 0: not locked
    {DrvNativeTextureSize, GlNativeTextureSize},   // body bytes; 0: no raster it can carry
    {DrvReadNativeTexture, GlNativeTextureRead},   // a new Texture; 0: body refused, short
    {DrvWriteNativeTexture, GlNativeTextureWrite},   // 0: raster, length, stream writes
    {DrvRasterMipLevels, GlRasterMipLevels},   // bits of the larger side; 0: no raster
};

// The addresses of functions in other files are no constants to every compiler (not to GCC
// with the undefined-behaviour sanitizer), so that no slot is null is checked at run time
// (GlDriverTest).
static constexpr int32_t GlDriverSlotsInOrder()
{
    for (int32_t i = 0; i < DriverSlotCount; ++i) {
        if (GlDriverSlots[i].slot != i) {
            return 0;
        }
    }
    return 1;
}
static_assert(GlDriverSlotsInOrder(), "one entry per driver slot, in slot order");

// Slots beyond the engine's count are left alone; a count beyond the table is held to it.
static int32_t GlGetDriverFunctions(void *out, int32_t count)
{
    if (!out) {
        return 0;
    }
    DriverFunctionTable *table = static_cast<DriverFunctionTable *>(out);
    const int32_t slots = count < 0 ? 0 : (count > DriverSlotCount ? DriverSlotCount : count);
    for (int32_t i = 0; i < slots; ++i) {
        table->slots[i] = GlDriverSlots[i].function;
    }
    return 1;
}

int32_t GlDeviceControl(int32_t request, void *out, void *in, int32_t value)
{
    switch (request) {
    case ReqOpen:
        return GlOpen(in);
    case ReqClose:
        return GlClose();
    case ReqStart:
        return GlStart();
    case ReqStop:
        return GlStop();
    case ReqGetDeviceBlock:
        return GlGetDeviceBlock(out, in);
    case ReqModeCount:
        return GlWriteInteger(out, GlDevice.modeCount);
    case ReqModeInfo:
        return GlModeInfo(out, value);
    case ReqUseMode:
        return GlUseMode(value);
    case ReqReserved8:
    case ReqReserved9:
        return 1;   // reserved: accepted with no effect; nothing issues them
    case ReqCurrentMode:
        return GlWriteInteger(out, GlDevice.currentMode);
    case ReqGetDriverFunctions:
        return GlGetDriverFunctions(out, value);
    case ReqMaxTextureSize: {
        const int32_t size = GlMaxTextureSize();
        return size > 0 && GlWriteInteger(out, size);
    }
    default:
        return 0;   // the subsystem requests and anything else: the engine answers
    }
}
