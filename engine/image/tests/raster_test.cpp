// The rasters module on a started engine whose driver slots the test records and answers: what
// reaches the driver and what does not, a refused creation leaving nothing behind, the flags the
// engine clears itself, the registry's extensions, and the module's open order.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"

namespace {

// Puts a recorder in each driver slot and compares what the raster calls return with what the
// recorders saw. A raster call that reaches the driver lands in RecordingSlot, which logs its
// arguments in Calls and returns the Answer set for that slot, so a test makes the driver refuse
// by zeroing one entry. Calls, Answer and ConstructedSlices are shared by the tests, and SetUp
// resets them once the engine has started.
struct SlotCall {
    int32_t slot;
    void *out;
    void *in;
    int32_t value;
};

std::vector<SlotCall> Calls;
int32_t Answer[DriverSlotCount];

// A driver function is not told which slot it was called through, so each slot gets its own
// instance with the number as template argument.
template <int Slot>
int32_t RecordingSlot(void *out, void *in, int32_t value)
{
    Calls.push_back({Slot, out, in, value});
    if (Slot == DrvRasterMipLevels && Answer[Slot]) {
        *static_cast<int32_t *>(out) = 7;
    }
    if (Slot == DrvLockRaster && Answer[Slot]) {
        *static_cast<void **>(out) = in;   // any non-null pointer will do
    }
    return Answer[Slot];
}

// The fold over the comma operator makes one assignment per number, which covers slots 0 to
// DriverSlotCount - 1.
template <int... Slots>
void InstallRecorders(std::integer_sequence<int, Slots...>)
{
    ((CurrentGlobals->driverFunctions.slots[Slots] = RecordingSlot<Slots>), ...);
}

// A balance, not a total: 0 means that each constructed extension has been destructed again.
int32_t ConstructedSlices;
void *CountConstruct(void *object, int32_t, int32_t)
{
    ++ConstructedSlices;
    return object;
}
void *CountDestruct(void *object, int32_t, int32_t)
{
    --ConstructedSlices;
    return object;
}

}   // namespace

class RasterTest : public ::testing::Test {
protected:
    int32_t window = 0;
    int32_t sliceOffset = -1;

    void SetUp() override
    {
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(nullptr, 0));
        sliceOffset = RegisterRasterExtension(8, 0xFE01, CountConstruct, CountDestruct, nullptr);
        ASSERT_GE(sliceOffset, 0);
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        // Installed after the start, so that the start itself does not run on the recorders.
        InstallRecorders(std::make_integer_sequence<int, DriverSlotCount>());
        for (int32_t &answer : Answer) {
            answer = 1;
        }
        Calls.clear();
        ConstructedSlices = 0;
        ErrorTake();
    }

    void TearDown() override
    {
        EngineStop();
        EngineClose();
        EngineTerm();
    }

    size_t CallsTo(int32_t slot) const
    {
        size_t n = 0;
        for (const SlotCall &call : Calls) {
            n += call.slot == slot;
        }
        return n;
    }
};

TEST_F(RasterTest, CreateFillsTheRecordAsksTheDriverThenConstructsExtensions)
{
    Raster *raster = RasterCreate(64, 32, 0, RasterTypeTexture | RasterFormat8888);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->parent, raster);
    EXPECT_EQ(RasterGetWidth(raster), 64);
    EXPECT_EQ(RasterGetHeight(raster), 32);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_EQ(raster->privateFlags, 0);
    ASSERT_EQ(CallsTo(DrvCreateRaster), 1u);
    EXPECT_EQ(Calls[0].in, raster);
    EXPECT_EQ(Calls[0].value, RasterTypeTexture | RasterFormat8888);
    EXPECT_EQ(ConstructedSlices, 1);
    EXPECT_EQ(RasterDestroy(raster), 1);
    EXPECT_EQ(CallsTo(DrvDestroyRaster), 1u);
    EXPECT_EQ(ConstructedSlices, 0);

    // A refused creation runs no constructor and gives its entry back.
    Answer[DrvCreateRaster] = 0;
    EXPECT_EQ(RasterCreate(64, 32, 0, RasterTypeNormal), nullptr);
    EXPECT_EQ(ConstructedSlices, 0);
    Answer[DrvCreateRaster] = 1;
    Raster *again = RasterCreate(8, 8, 0, RasterTypeNormal);
    EXPECT_NE(again, nullptr);   // the pool is whole
    RasterDestroy(again);
}

TEST_F(RasterTest, MipCountWithoutTheMipBitDoesNotReachTheDriver)
{
    Raster *raster = RasterCreate(16, 16, 0, RasterTypeTexture);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RasterGetMipLevelCount(raster), 1);
    EXPECT_EQ(CallsTo(DrvRasterMipLevels), 0u);
    // The recorder leaves the raster unchanged, so the bit is set by hand. Format flags lie above
    // the low byte of the creation flags and the record keeps them in one byte, hence the shift by
    // 8.
    raster->format = uint8_t(RasterFormatMipmap >> 8);
    EXPECT_EQ(RasterGetMipLevelCount(raster), 7);
    Answer[DrvRasterMipLevels] = 0;
    EXPECT_EQ(RasterGetMipLevelCount(raster), -1);
    RasterDestroy(raster);
}

TEST_F(RasterTest, LocksForwardModeAndLevelAndPaletteUnlockClearsOnlyPaletteFlags)
{
    Raster *raster = RasterCreate(16, 16, 0, RasterTypeTexture);
    ASSERT_NE(raster, nullptr);
    EXPECT_NE(RasterLock(raster, 3, RasterLockWrite | RasterLockRead), nullptr);
    // Mode and level share one number: mode 3 and level 3 give 3 + 768 = 771, which splits again
    // as 771 & 0xFF = 3 and 771 >> 8 = 3.
    EXPECT_EQ(Calls.back().value, 3 + 3 * 256);
    // The recorder would still answer 1 here, so the null result comes from the engine's own check
    // of the level.
    EXPECT_EQ(RasterLock(raster, 256, RasterLockRead), nullptr);   // no such level
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    Answer[DrvLockRaster] = 0;
    EXPECT_EQ(RasterLock(raster, 0, RasterLockRead), nullptr);

    // Set by hand because the recorders change no flags; the three that are not palette flags must
    // survive the unlock.
    raster->privateFlags = RasterGammaCorrected | RasterLockedRead | RasterLockedWrite |
                           RasterPaletteLockedRead | RasterPaletteLockedWrite;
    EXPECT_EQ(RasterUnlockPalette(raster), raster);
    EXPECT_EQ(raster->privateFlags, RasterGammaCorrected | RasterLockedRead | RasterLockedWrite);
    RasterDestroy(raster);
}

TEST_F(RasterTest, ShowMarksTheFrameThenPresents)
{
    Raster *raster = RasterCreate(16, 16, 0, RasterTypeCamera);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RasterShowRaster(raster, &window, 5), raster);
    ASSERT_EQ(CallsTo(DrvPresentRaster), 1u);
    // Presenting passes the raster in out and the window in in, whereas creation passes the raster
    // in in.
    EXPECT_EQ(Calls.back().out, raster);
    EXPECT_EQ(Calls.back().in, &window);
    EXPECT_EQ(Calls.back().value, 5);
    Answer[DrvPresentRaster] = 0;
    EXPECT_EQ(RasterShowRaster(raster, &window, 0), nullptr);
    RasterDestroy(raster);
}

TEST(RasterModule, TakesItsPlaceInTheCoreOrderOnlyBeforeInit)
{
    int32_t window = 0;
    ASSERT_TRUE(EngineInit(nullptr, 0));
    EXPECT_EQ(ImageProvideModules(), 0);   // too late: the order is fixed
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    EngineStop();
    EngineClose();
    EngineTerm();
    // After EngineTerm the order is open again, so the call that returned 0 above now returns 1.
    EXPECT_EQ(ImageProvideModules(), 1);
    EXPECT_EQ(RasterCreate(4, 4, 0, RasterTypeNormal), nullptr);   // the module is closed
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
}
