// Rasters: the pool and the rasters module (0x407), the Raster registry, and every operation,
// each a thin forward to its driver slot with the engine's own checks around it. Depends on the
// core (globals, driver slots, registry, pooled modules).
#include "engine/image/raster.h"

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/registry.h"

// Keeps Raster records in a pool and hands the work on them to the current driver. Creation takes
// a record from the pool, lets the driver complete it and then runs the extension constructors;
// destruction undoes these steps in reverse. The driver calls share one shape: an optional output
// pointer, the raster and an integer argument, with zero returned for failure. The size and format
// getters read the record alone. The module must be open and the driver slots filled before the
// first raster is created.
ExtensionRegistry RasterRegistry = ExtensionRegistryOf(int32_t(sizeof(Raster)));

int32_t RegisterRasterExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor,
                                ExtensionCopy copy)
{
    // Register before the module opens: pool entries are sized then and have no room for a later
    // extension.
    return RegisterExtension(&RasterRegistry, size, extensionId, constructor, destructor, copy);
}

// ---------------------------------------------------------------------------------------------
// The rasters module: its slice starts with the Raster pool (the pooled-module helper's slot);
// the default drawing raster after it is set at open and not otherwise used.

struct RasterGlobals {
    BlockPool *rasterPool;
    Raster drawingRaster;            // type 0, public flags 0x80
    Raster *currentDrawingRaster;    // the default one
};

static PooledModule RasterPool = {&RasterRegistry, 0, alignof(Raster), 20, 0, 0};

static void *RasterModuleOpen(void *globals, int32_t offset, int32_t)
{
    if (!PooledModuleOpen(&RasterPool, globals, offset)) {
        return nullptr;
    }
    RasterGlobals *rasters =
        reinterpret_cast<RasterGlobals *>(static_cast<char *>(globals) + offset);
    rasters->drawingRaster = Raster{};
    // A raster that is its own parent is a top-level one; RasterCreate sets up its records the
    // same way.
    rasters->drawingRaster.parent = &rasters->drawingRaster;
    rasters->drawingRaster.type = RasterTypeNormal;
    rasters->drawingRaster.flags = 0x80;
    rasters->currentDrawingRaster = &rasters->drawingRaster;
    return globals;
}

static void *RasterModuleClose(void *globals, int32_t, int32_t)
{
    return PooledModuleClose(&RasterPool, globals);
}

const EngineModule RasterModule = {0x407, int32_t(sizeof(RasterGlobals)), RasterModuleOpen,
                                   RasterModuleClose};

// ---------------------------------------------------------------------------------------------
// Operations.

static DriverFunction RasterDriverSlot(int32_t slot)
{
    // Looked up afresh on each call, so the driver in CurrentGlobals at that moment is the one
    // used.
    return CurrentGlobals->driverFunctions.slots[slot];
}

Raster *RasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags)
{
    Raster *raster = static_cast<Raster *>(PooledModuleAllocate(&RasterPool));
    if (!raster) {
        return nullptr;
    }
    raster->parent = raster;
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    // The request must be in the record by now, because the driver reads it there and may change
    // it. On refusal no extension has been constructed yet, so the record just goes back to the
    // pool.
    if (!RasterDriverSlot(DrvCreateRaster)(nullptr, raster, flags)) {
        PooledModuleFree(&RasterPool, raster);
        return nullptr;
    }
    // Run last, so that constructors see the size and format the driver settled on.
    ConstructExtensions(&RasterRegistry, raster);
    return raster;
}

int32_t RasterDestroy(Raster *raster)
{
    if (!raster) {
        return 0;
    }
    // Destructors run while the driver's body still exists. The driver's result is not checked:
    // the record is released either way.
    DestructExtensions(&RasterRegistry, raster);
    RasterDriverSlot(DrvDestroyRaster)(nullptr, raster, 0);
    PooledModuleFree(&RasterPool, raster);
    return 1;
}

int32_t RasterGetWidth(const Raster *raster)
{
    return raster->width;
}

int32_t RasterGetHeight(const Raster *raster)
{
    return raster->height;
}

int32_t RasterGetDepth(const Raster *raster)
{
    return raster->depth;
}

int32_t RasterGetFormat(const Raster *raster)
{
    // Shifted to line up with the RasterFormat constants: a format byte of 0x80 gives 0x8000.
    return int32_t(raster->format) << 8;
}

const Raster *RasterGetOffset(const Raster *raster, int16_t *x, int16_t *y)
{
    *x = raster->offsetX;
    *y = raster->offsetY;
    return raster;
}

uint8_t *RasterLock(Raster *raster, int32_t level, int32_t mode)
{
    // The level has to fit in one byte above the mode in the argument packed below.
    if (level < 0 || level > 255) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    void *pixels = nullptr;
    // Level 3 with mode 1 is passed as 0x301; a mode above 255 would spill into the level.
    if (!RasterDriverSlot(DrvLockRaster)(&pixels, raster, mode + level * 256)) {
        return nullptr;
    }
    return static_cast<uint8_t *>(pixels);
}

Raster *RasterUnlock(Raster *raster)
{
    return RasterDriverSlot(DrvUnlockRaster)(nullptr, raster, 0) ? raster : nullptr;
}

uint8_t *RasterLockPalette(Raster *raster, int32_t mode)
{
    void *palette = nullptr;
    if (!RasterDriverSlot(DrvLockRasterPalette)(&palette, raster, mode)) {
        return nullptr;
    }
    return static_cast<uint8_t *>(palette);
}

Raster *RasterUnlockPalette(Raster *raster)
{
    if (!RasterDriverSlot(DrvUnlockRasterPalette)(nullptr, raster, 0)) {
        return nullptr;
    }
    // Reached only when the driver succeeded; after a failure the lock flags stay as they were.
    raster->privateFlags &= uint8_t(~(RasterPaletteLockedRead | RasterPaletteLockedWrite));
    return raster;
}

int32_t RasterGetMipLevelCount(Raster *raster)
{
    if (!(RasterGetFormat(raster) & RasterFormatMipmap)) {
        return 1;
    }
    int32_t count = 0;
    // The slot's return value tells only success or failure; the count itself comes back through
    // the pointer.
    return RasterDriverSlot(DrvRasterMipLevels)(&count, raster, 0) ? count : -1;
}

Raster *RasterShowRaster(Raster *raster, void *platformArgument, int32_t flags)
{
    return EnginePresentRaster(raster, platformArgument, flags) ? raster : nullptr;
}
