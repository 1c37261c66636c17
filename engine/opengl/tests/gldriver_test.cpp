// The control handler without a window: the device record it hands over (with the render-state
// functions and the Raster extension), the driver slots it fills, and the answers to requests
// before open, out of order or with bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"
#include "engine/core/renderstate.h"
#include "engine/image/raster.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glraster.h"
#include "engine/opengl/glrenderstate.h"

class GlDriverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EngineInstallServices(nullptr, 0)); }
    void TearDown() override
    {
        GlDeviceControl(ReqClose, nullptr, nullptr, 0);
        EngineRemoveServices();
    }
};

TEST_F(GlDriverTest, DeviceBlockIsCopiedAndTheMemoryTableKept)
{
    DeviceBlock block;
    std::memset(&block, 0xAB, sizeof(block));
    ASSERT_EQ(GlDeviceControl(ReqGetDeviceBlock, &block, &CurrentGlobals->memoryFunctions, 0), 1);
    EXPECT_EQ(block.gamma, 1.0f);
    EXPECT_EQ(block.control, GlDeviceControl);
    EXPECT_EQ(block.zBufferNear, 0.0f);
    EXPECT_EQ(block.zBufferFar, -65535.0f);
    for (void *reserved : block.reserved) {
        EXPECT_EQ(reserved, nullptr);
    }
    // The 2D functions: line and triangle, and the smooth untextured variants a new render
    // state selects.
    EXPECT_NE(block.im2DLine, nullptr);
    EXPECT_NE(block.im2DTriangle, nullptr);
    EXPECT_EQ(block.im2DPrimitive, Gl2D.primitive[Gl2DSmoothUntextured]);
    EXPECT_EQ(block.im2DIndexedPrimitive, Gl2D.indexedPrimitive[Gl2DSmoothUntextured]);
    EXPECT_NE(block.im2DPrimitive, nullptr);
    EXPECT_NE(block.im2DIndexedPrimitive, nullptr);
    EXPECT_EQ(GlDriverMemory(), &CurrentGlobals->memoryFunctions);

    // The engine finds the same record through the link-time entry point.
    DeviceBlock *record = DriverGetDeviceBlock();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->control, GlDeviceControl);
    EXPECT_EQ(std::memcmp(record, &block, sizeof(block)), 0);

    EXPECT_EQ(GlDeviceControl(ReqGetDeviceBlock, nullptr, &CurrentGlobals->memoryFunctions, 0), 0);
}

TEST_F(GlDriverTest, DeviceBlockCarriesTheRenderStatesAndRegistersTheRasterData)
{
    DeviceBlock block;
    std::memset(&block, 0xAB, sizeof(block));
    ASSERT_EQ(GlDeviceControl(ReqGetDeviceBlock, &block, &CurrentGlobals->memoryFunctions, 0), 1);
    EXPECT_EQ(block.setRenderState, GlRenderStateSet);
    EXPECT_EQ(block.getRenderState, GlRenderStateGet);
    // Not started: the render states have no context to act on.
    int32_t value = -1;
    EXPECT_EQ(block.setRenderState(RsZTest, RenderStateValue(0)), 0);
    EXPECT_EQ(block.getRenderState(RsZTest, &value), 0);
    EXPECT_EQ(value, -1);
    // The 2D selection writes into the engine's copy from now on.
    EXPECT_EQ(Gl2D.deviceBlock, &block);
    EXPECT_EQ(Gl2D.variant, Gl2DSmoothUntextured);

    const ExtensionEntry *entry = FindExtension(&RasterRegistry, GlRasterDataId);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, int32_t(sizeof(GlRasterData)));
    EXPECT_EQ(entry->offset, GlDevice.rasterDataOffset);
    EXPECT_GE(GlDevice.rasterDataOffset, int32_t(sizeof(Raster)));
    Raster raster = {};
    EXPECT_EQ(reinterpret_cast<char *>(GlRasterDataOf(&raster)),
              reinterpret_cast<char *>(&raster) + GlDevice.rasterDataOffset);
    EXPECT_EQ(GlRasterDataOf(nullptr), nullptr);

    // Asked again (a new open of the engine): the same slice.
    const int32_t offset = GlDevice.rasterDataOffset;
    ASSERT_EQ(GlDeviceControl(ReqGetDeviceBlock, &block, &CurrentGlobals->memoryFunctions, 0), 1);
    EXPECT_EQ(GlDevice.rasterDataOffset, offset);

    // Close forgets the engine's copy, which the engine frees next.
    ASSERT_EQ(GlDeviceControl(ReqClose, nullptr, nullptr, 0), 1);
    EXPECT_EQ(Gl2D.deviceBlock, nullptr);
}

TEST_F(GlDriverTest, ARasterRegistryThatRefusesFailsTheDeviceBlock)
{
    // The registry refuses once the engine is open: the driver cannot hand out a device block
    // it could not make rasters with.
    EngineOpenInstances = 1;
    DeviceBlock block;
    EXPECT_EQ(GlDeviceControl(ReqGetDeviceBlock, &block, &CurrentGlobals->memoryFunctions, 0), 0);
    EngineOpenInstances = 0;
    EXPECT_EQ(GlDevice.rasterDataOffset, -1);
    EXPECT_EQ(ErrorTake().code, ErrorRegisteredAfterOpen);
}

static int32_t Untouched(void *, void *, int32_t)
{
    return 77;
}

TEST_F(GlDriverTest, DriverFunctionsFillTheirSlotsAndEveryOtherSlotFails)
{
    DriverFunctionTable table;
    for (DriverFunction &slot : table.slots) {
        slot = Untouched;
    }
    ASSERT_EQ(GlDeviceControl(ReqGetDriverFunctions, &table, nullptr, DriverSlotCount), 1);
    // The slots of camera set-up, rasters and pixels work on real records: without them they
    // refuse.
    const std::set<int32_t> filled = {
        DrvBeginCameraUpdate, DrvCreateRaster,   DrvDestroyRaster,     DrvChooseRasterFormat,
        DrvEndCameraUpdate,   DrvMakeSubRaster,  DrvLockRaster,        DrvUnlockRaster,
        DrvClearCamera,       DrvLockRasterPalette, DrvUnlockRasterPalette, DrvRasterMipLevels,
        DrvColourToPixel,     DrvPixelToColour,  DrvReadImageFromRaster, DrvWriteImageToRaster,
        DrvClearRasterRect,   DrvClearRaster,    DrvDrawRaster,        DrvDrawRasterScaled,
        DrvDrawRasterFast,    DrvNativeTextureSize, DrvReadNativeTexture, DrvWriteNativeTexture,
    };
    for (int32_t slot = 0; slot < DriverSlotCount; ++slot) {
        ASSERT_NE(table.slots[slot], nullptr) << "slot " << slot;
        ASSERT_NE(table.slots[slot], Untouched) << "slot " << slot;
        if (slot == DrvAttachTextureRaster || slot == DrvRenderOrderHint ||
            slot == DrvPresentRaster || slot == DrvSetDrawingRaster) {
            continue;
        }
        if (filled.count(slot)) {
            EXPECT_EQ(table.slots[slot](nullptr, nullptr, 0), 0) << "slot " << slot;
            continue;
        }
        int32_t word = 0;
        EXPECT_EQ(table.slots[slot](&word, &word, 0), 0) << "slot " << slot;
    }
    EXPECT_EQ(table.slots[DrvRenderOrderHint](nullptr, nullptr, 0), 1);

    // Attach stores the raster into the texture's field and nothing else.
    int32_t raster = 0;
    void *field = nullptr;
    EXPECT_EQ(table.slots[DrvAttachTextureRaster](&field, &raster, 0), 1);
    EXPECT_EQ(field, &raster);
    EXPECT_EQ(table.slots[DrvAttachTextureRaster](&field, nullptr, 0), 1);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(table.slots[DrvAttachTextureRaster](nullptr, &raster, 0), 0);

    // Presenting needs a started driver.
    EXPECT_EQ(table.slots[DrvPresentRaster](nullptr, nullptr, 0), 0);

    // Any Raster, or none, can be the drawing raster; with none nothing is drawn or cleared.
    EXPECT_EQ(table.slots[DrvSetDrawingRaster](nullptr, nullptr, 0), 1);
    Rect rect = {0, 0, 1, 1};
    EXPECT_EQ(table.slots[DrvClearRasterRect](nullptr, &rect, 0), 0);

    // Colour conversion needs no context.
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t pixel = 0;
    EXPECT_EQ(table.slots[DrvColourToPixel](&pixel, const_cast<uint8_t *>(colour), 0), 1);
    EXPECT_EQ(pixel, 0x11223344u);
}

TEST_F(GlDriverTest, DriverFunctionsStayWithinTheSlotCountGiven)
{
    DriverFunctionTable table;
    for (DriverFunction &slot : table.slots) {
        slot = Untouched;
    }
    // Ten slots: the attach slot (8) is filled, present (20) and the hint (22) are skipped.
    ASSERT_EQ(GlDeviceControl(ReqGetDriverFunctions, &table, nullptr, 10), 1);
    EXPECT_NE(table.slots[9], Untouched);
    EXPECT_EQ(table.slots[9](nullptr, nullptr, 0), 0);
    void *field = nullptr;
    EXPECT_EQ(table.slots[DrvAttachTextureRaster](&field, &table, 0), 1);
    for (int32_t slot = 10; slot < DriverSlotCount; ++slot) {
        EXPECT_EQ(table.slots[slot], Untouched) << "slot " << slot;
    }
    // Counts beyond the table are held to it; none is refused.
    EXPECT_EQ(GlDeviceControl(ReqGetDriverFunctions, &table, nullptr, 1000), 1);
    EXPECT_EQ(table.slots[DrvRenderOrderHint](nullptr, nullptr, 0), 1);
    EXPECT_EQ(GlDeviceControl(ReqGetDriverFunctions, &table, nullptr, -5), 1);
    EXPECT_EQ(GlDeviceControl(ReqGetDriverFunctions, nullptr, nullptr, DriverSlotCount), 0);
}

TEST_F(GlDriverTest, RequestsBeforeOpenAndBadArgumentsFailCleanly)
{
    DeviceBlock block;
    ASSERT_EQ(GlDeviceControl(ReqGetDeviceBlock, &block, &CurrentGlobals->memoryFunctions, 0), 1);

    void *noWindow = nullptr;
    EXPECT_EQ(GlDeviceControl(ReqOpen, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(ReqOpen, nullptr, &noWindow, 0), 0);

    int32_t count = -1;
    EXPECT_EQ(GlDeviceControl(ReqModeCount, &count, nullptr, 0), 1);
    EXPECT_EQ(count, 0);
    DisplayMode mode = {};
    EXPECT_EQ(GlDeviceControl(ReqModeInfo, &mode, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(ReqUseMode, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(ReqModeCount, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(ReqCurrentMode, nullptr, nullptr, 0), 0);

    EXPECT_EQ(GlDeviceControl(ReqStart, nullptr, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(ReqStop, nullptr, nullptr, 0), 1);
    int32_t size = -1;
    EXPECT_EQ(GlDeviceControl(ReqMaxTextureSize, &size, nullptr, 0), 0);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(GlDeviceControl(ReqClose, nullptr, nullptr, 0), 1);
    int32_t current = 5;
    EXPECT_EQ(GlDeviceControl(ReqCurrentMode, &current, nullptr, 0), 1);
    EXPECT_EQ(current, -1);

    // The context services answer "nothing" rather than touching OpenGL.
    EXPECT_EQ(GlMakeCurrent(), 0);
    EXPECT_EQ(GlClientHeight(), 0);
    EXPECT_EQ(GlDepthBits(), 0);
    EXPECT_EQ(GlMaxTextureSize(), 0);
    EXPECT_EQ(GlMaxLights(), 0);
    uint8_t stencil = 99;
    EXPECT_EQ(GlStencilBits(&stencil), 0);
    EXPECT_EQ(stencil, 99);
}

TEST_F(GlDriverTest, RequestsLeftToTheEngineAreNotHandled)
{
    char name[80] = "";
    int32_t word = 0;
    for (int32_t request = ReqReserved12; request <= ReqBeginStop; ++request) {
        EXPECT_EQ(GlDeviceControl(request, &word, name, 0), 0) << "request " << request;
    }
    EXPECT_EQ(GlDeviceControl(20, &word, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(-1, &word, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(0x7FFFFFFF, &word, nullptr, 0), 0);
    EXPECT_EQ(GlDeviceControl(ReqReserved8, nullptr, nullptr, 0), 1);
    EXPECT_EQ(GlDeviceControl(ReqReserved9, nullptr, nullptr, 0), 1);
}
