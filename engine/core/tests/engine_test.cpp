// Engine lifecycle with a test driver: the state rules and errors, the driver requests in
// order, the engine's answers for the subsystem requests, module open and close order with
// plugin slices, unwinding of a failed start, and a stop the driver refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/tests/test_device.h"

// The test driver: records every request, refuses the ones in `Refused`, and answers the
// subsystem requests 13 to 18 only when `AnswersSubsystems` is set.
static std::vector<int32_t> Requests;
static std::set<int32_t> Refused;
static bool AnswersSubsystems;
static void *OpenedWith;

// Any nonzero answer means the request was handled; 0 means refused or unknown. ReqFinishStart and
// ReqBeginStop have no case and fall to the default 0, yet start and stop still succeed in
// FullCycleTwiceInOrder, so the engine does not depend on their answers.
static int32_t TestDriverControl(int32_t request, void *out, void *in, int32_t value)
{
    // Recorded before the refusal check, so a refused request still shows up in `Requests`.
    Requests.push_back(request);
    if (Refused.count(request)) {
        return 0;
    }
    switch (request) {
    case ReqOpen:
        // Written only by an accepted open and not cleared by SetUp, so it means something only
        // after an open in the same test.
        OpenedWith = in;
        return 1;
    case ReqGetDeviceBlock:
        *static_cast<DeviceBlock *>(out) = *DriverGetDeviceBlock();
        return 1;
    case ReqClose:
    case ReqStart:
    case ReqStop:
        return 1;
    case ReqGetDriverFunctions:
        // Accepts the table only when the engine's slot count matches the header's, and writes
        // nothing into it. The slots therefore keep whatever the engine put there before asking.
        return value == DriverSlotCount;
    case ReqModeCount:
        *static_cast<int32_t *>(out) = 2;
        return 1;
    case ReqSubsystemCount:
        // Returning 0 with `out` untouched is what makes the engine fall back on its own answer:
        // it reports 1 subsystem then, and 3 when the flag is set.
        if (!AnswersSubsystems) {
            return 0;
        }
        *static_cast<int32_t *>(out) = 3;
        return 1;
    default:
        return 0;
    }
}

// The 2.2 is read back as the gamma in the engine's globals by FullCycleTwiceInOrder, which shows
// that the block travelled from here through ReqGetDeviceBlock.
static DeviceBlock TestDevice = MakeTestDeviceBlock(TestDriverControl, 2.2f);

DeviceBlock *DriverGetDeviceBlock()
{
    return &TestDevice;
}

// Plugin modules that record their open and close.
static std::vector<std::string> ModuleCalls;
static bool FailPluginOpen;

// The callback arguments carry nothing that tells one plugin from another, so the letter is a
// template parameter and each plugin gets its own function. The call is recorded before the
// failure check: a failing B still leaves "open B" in the list. Null reports failure, and the
// globals pointer success.
template <char Name>
static void *PluginOpen(void *globals, int32_t offset, int32_t size)
{
    ModuleCalls.push_back(std::string("open ") + Name);
    if (FailPluginOpen && Name == 'B') {
        return nullptr;
    }
    return globals;
}

// Opens a memory stream as a probe: if that works, the core is still up and the record gets its
// suffix, as in "close A (core open)". Without the core the suffix would be missing and the
// expected lists would not match.
template <char Name>
static void *PluginClose(void *globals, int32_t, int32_t)
{
    // The core modules are still open while a plugin closes.
    MemoryBlock block = {nullptr, 0};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    ModuleCalls.push_back(std::string("close ") + Name + (stream ? " (core open)" : ""));
    if (stream) {
        StreamClose(stream, nullptr);
    }
    return globals;
}

class EngineTest : public ::testing::Test {
protected:
    // Only its address matters; the driver stores it in `OpenedWith` and the value is not read.
    int window = 0;   // stands for the window handle the parameter points at

    void SetUp() override
    {
        Requests.clear();
        Refused.clear();
        ModuleCalls.clear();
        AnswersSubsystems = false;
        FailPluginOpen = false;
        ErrorTake();
    }

    void TearDown() override
    {
        // Whatever a test left, take the engine back down.
        Refused.clear();
        // Steps down one state at a time, because close is refused while started and term while
        // opened. The state is read afresh for the second check, so a stop that succeeded here
        // leads straight on to the close. Refusals are cleared first so that the driver cannot
        // block the way down.
        if (CurrentGlobals && CurrentGlobals->engineState == EngineStarted) {
            EngineStop();
        }
        if (CurrentGlobals && CurrentGlobals->engineState == EngineOpened) {
            EngineClose();
        }
        EngineTerm();
        ErrorTake();
    }

    // A failed ASSERT leaves this helper only, not the test that called it; the test body goes on
    // with its next line.
    void Up()
    {
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
    }
};

TEST_F(EngineTest, FullCycleTwiceInOrder)
{
    // The second round shows that term leaves nothing behind that would stop a new init. Clearing
    // `Requests` each time lets both rounds be compared with the same list.
    for (int round = 0; round < 2; ++round) {
        Requests.clear();
        EXPECT_EQ(StaticGlobals.engineState, EngineIdle);
        Up();
        EXPECT_EQ(CurrentGlobals->engineState, EngineStarted);
        EXPECT_NE(CurrentGlobals, &StaticGlobals);
        EXPECT_EQ(OpenedWith, &window);
        EXPECT_FLOAT_EQ(CurrentGlobals->deviceBlock.gamma, 2.2f);
        EXPECT_FLOAT_EQ(EngineGetZBufferFar(), -65535.0f);
        // The driver filled no slot: every slot fails.
        EXPECT_EQ(CurrentGlobals->driverFunctions.slots[DrvPresentRaster](nullptr, nullptr, 0),
                  0);
        ASSERT_TRUE(EngineStop());
        ASSERT_TRUE(EngineClose());
        EXPECT_EQ(CurrentGlobals, &StaticGlobals);
        EXPECT_EQ(StaticGlobals.engineState, EngineInitialised);
        ASSERT_TRUE(EngineTerm());
        // The device block is fetched before the driver is opened, and both happen inside
        // EngineOpen; init sends no request at all.
        const std::vector<int32_t> expected = {ReqGetDeviceBlock, ReqOpen, ReqGetDriverFunctions,
                                               ReqStart,          ReqFinishStart, ReqBeginStop,
                                               ReqStop,           ReqClose};
        EXPECT_EQ(Requests, expected);
    }
}

TEST_F(EngineTest, InitTwiceFailsAndChangesNothing)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    // A second init that registered the core modules again would show as a larger size.
    const int32_t size = GlobalsRegistry.currentSize;
    EXPECT_FALSE(EngineInit(nullptr, 0));
    EXPECT_EQ(GlobalsRegistry.currentSize, size);
    ASSERT_TRUE(EngineOpen(&window));
    EngineGlobals *block = CurrentGlobals;
    EXPECT_FALSE(EngineInit(nullptr, 0));
    EXPECT_EQ(CurrentGlobals, block);   // the allocated block stays current
    EXPECT_EQ(CurrentGlobals->engineState, EngineOpened);
}

TEST_F(EngineTest, OpenChecksStateAndParameter)
{
    EXPECT_FALSE(EngineOpen(&window));   // not initialised
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    ASSERT_TRUE(EngineInit(nullptr, 0));
    // The state is right this time, so only the null parameter can be the cause. The empty request
    // list below shows that both checks come before the driver is contacted.
    EXPECT_FALSE(EngineOpen(nullptr));
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(StaticGlobals.engineState, EngineInitialised);
    EXPECT_TRUE(Requests.empty());
}

TEST_F(EngineTest, AFailedDriverOpenLeavesTheEngineInitialised)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    // The device block has already been fetched when the open is refused, so the engine has to go
    // back to the static globals and an open count of 0 for the retry to work.
    Refused = {ReqOpen};
    EXPECT_FALSE(EngineOpen(&window));
    EXPECT_EQ(CurrentGlobals, &StaticGlobals);
    EXPECT_EQ(StaticGlobals.engineState, EngineInitialised);
    EXPECT_EQ(EngineOpenInstances, 0);
    Refused.clear();
    EXPECT_TRUE(EngineOpen(&window));   // a second attempt can be made
}

TEST_F(EngineTest, RegistrationOnlyBeforeOpen)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    const int32_t offset = RegisterGlobalsExtension(8, 0x7701, nullptr, nullptr);
    EXPECT_GE(offset, int32_t(sizeof(EngineGlobals)));
    // Registering an id again returns the offset it already has instead of reserving another 8
    // bytes.
    EXPECT_EQ(RegisterGlobalsExtension(8, 0x7701, nullptr, nullptr), offset);
    ASSERT_TRUE(EngineOpen(&window));
    // The globals block is allocated at open with the size registered so far, so there is no room
    // for a late extension.
    EXPECT_EQ(RegisterGlobalsExtension(8, 0x7702, nullptr, nullptr), -1);
    EXPECT_EQ(ErrorTake().code, ErrorRegisteredAfterOpen);
}

TEST_F(EngineTest, TermWhileOpenedFailsAndLeavesEverythingInPlace)
{
    Up();
    ASSERT_TRUE(EngineStop());
    EngineGlobals *block = CurrentGlobals;
    EXPECT_FALSE(EngineTerm());
    EXPECT_EQ(CurrentGlobals, block);
    EXPECT_GT(GlobalsRegistry.currentSize, int32_t(sizeof(EngineGlobals)));
    EXPECT_EQ(block->engineState, EngineOpened);
}

TEST_F(EngineTest, SubsystemAnswersWhenTheDriverGivesNone)
{
    Up();
    EXPECT_EQ(EngineGetNumSubsystems(), 1);
    char name[EngineSubsystemNameSize] = {};
    EXPECT_EQ(EngineGetSubsystemInfo(name, 0), name);
    EXPECT_STREQ(name, "Only rendering sub system");
    EXPECT_EQ(EngineGetSubsystemInfo(name, 1), nullptr);
    EXPECT_EQ(EngineGetCurrentSubsystem(), 0);
    EXPECT_TRUE(EngineSetSubsystem(0));
    EXPECT_FALSE(EngineSetSubsystem(1));
    // Drops whatever the refused EngineSetSubsystem(1) recorded, so the next check sees only the
    // error of the mode query.
    ErrorTake();
    // A request with no engine answer records error 24.
    EXPECT_EQ(EngineGetCurrentMode(), -1);
    EXPECT_EQ(ErrorTake().code, ErrorRequestNotSupported);
    EXPECT_EQ(EngineGetNumModes(), 2);
    EXPECT_TRUE(EngineStop());

    // The engine is stopped but still opened, so the driver can still be asked, and its own count
    // now wins over the engine's.
    AnswersSubsystems = true;
    EXPECT_EQ(EngineGetNumSubsystems(), 3);
}

// Before the driver is opened, and after it closed, there is no driver to ask: every device
// query fails instead of reading through missing globals or calling a closed driver.
TEST_F(EngineTest, DeviceQueriesWithoutAnOpenedDriverFail)
{
    Up();
    EngineStop();
    EngineClose();
    EngineTerm();
    // Cleared after the full cycle, so the empty list at the end proves that no query reached the
    // closed driver, either when idle or after the second init.
    Requests.clear();
    ASSERT_EQ(EngineGetState(), EngineIdle);
    char name[EngineSubsystemNameSize] = {};
    EXPECT_EQ(EngineGetSubsystemInfo(name, 0), nullptr);
    EXPECT_EQ(EngineGetCurrentSubsystem(), -1);
    EXPECT_FALSE(EngineSetSubsystem(0));
    EXPECT_EQ(EngineGetNumModes(), -1);
    DisplayMode mode;
    EXPECT_EQ(EngineGetModeInfo(&mode, 0), nullptr);
    EXPECT_FALSE(EngineSetMode(0));
    ASSERT_TRUE(EngineInit(nullptr, 0));
    EXPECT_EQ(EngineGetModeInfo(&mode, 0), nullptr);
    EXPECT_TRUE(Requests.empty());
}

TEST_F(EngineTest, PluginsOpenAfterTheCoreAndCloseBeforeIt)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    ASSERT_GE(RegisterGlobalsExtension(4, 0x7711, PluginOpen<'A'>, PluginClose<'A'>), 0);
    ASSERT_GE(RegisterGlobalsExtension(4, 0x7712, PluginOpen<'B'>, PluginClose<'B'>), 0);
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    ASSERT_TRUE(EngineStop());
    const std::vector<std::string> expected = {"open A", "open B", "close B (core open)",
                                               "close A (core open)"};
    EXPECT_EQ(ModuleCalls, expected);
}

TEST_F(EngineTest, AFailedModuleOpenUnwindsAndStops)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    ASSERT_GE(RegisterGlobalsExtension(4, 0x7721, PluginOpen<'A'>, PluginClose<'A'>), 0);
    ASSERT_GE(RegisterGlobalsExtension(4, 0x7722, PluginOpen<'B'>, PluginClose<'B'>), 0);
    FailPluginOpen = true;
    ASSERT_TRUE(EngineOpen(&window));
    // Leaves only the requests of the failed start. B returns null and so gets no close, while A,
    // already open, is closed with the core still up. The driver had accepted ReqStart, so it gets
    // a ReqStop; ReqFinishStart is never reached.
    Requests.clear();
    EXPECT_FALSE(EngineStart());
    const std::vector<std::string> expected = {"open A", "open B", "close A (core open)"};
    EXPECT_EQ(ModuleCalls, expected);
    EXPECT_EQ(Requests, (std::vector<int32_t>{ReqStart, ReqStop}));
    EXPECT_EQ(CurrentGlobals->engineState, EngineOpened);
}

TEST_F(EngineTest, ARefusedStopStillLeavesTheEngineOpened)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    ASSERT_GE(RegisterGlobalsExtension(4, 0x7731, PluginOpen<'A'>, PluginClose<'A'>), 0);
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    Refused = {ReqStop};
    EXPECT_FALSE(EngineStop());
    EXPECT_EQ(CurrentGlobals->engineState, EngineOpened);
    // A second stop is refused and closes nothing again.
    ModuleCalls.clear();
    ErrorTake();
    EXPECT_FALSE(EngineStop());
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_TRUE(ModuleCalls.empty());
}

TEST_F(EngineTest, StartStopAndCloseRefuseTheWrongState)
{
    ASSERT_TRUE(EngineInit(nullptr, 0));
    EXPECT_FALSE(EngineStart());
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_FALSE(EngineStop());
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_FALSE(EngineClose());
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    EXPECT_FALSE(EngineClose());   // started: stop first
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    // The refused close must not have reached the driver. The size test guards back(), which is
    // undefined on an empty vector.
    EXPECT_TRUE(Requests.size() > 0 && Requests.back() != ReqClose);
}

TEST_F(EngineTest, RenderStateSetNeedsACurrentCamera)
{
    Up();
    int32_t value = 1;
    EXPECT_FALSE(RenderStateSet(1, &value));
    EXPECT_EQ(ErrorTake().code, ErrorNoCamera);
}

TEST_F(EngineTest, NoPoolingFlagGivesPlainAllocations)
{
    ASSERT_TRUE(EngineInit(nullptr, EngineFlagNoPooling));
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    MemoryBlock block = {nullptr, 0};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    ASSERT_NE(stream, nullptr);
    StreamClose(stream, nullptr);
    EXPECT_NE(CurrentGlobals->poolAllocate, &PoolAllocate);
}

// A driver's 2D functions as the engine reaches them: what each was handed.
static struct {
    int32_t type;
    Im2DVertex *vertices;
    int32_t count;
    const uint32_t *indices;
    int32_t indexCount;
} Seen2D;

static int32_t TestPrimitive(int32_t type, Im2DVertex *vertices, int32_t count)
{
    // The index count of -1 marks a call without indices, which a real count of 0 could not do.
    Seen2D = {type, vertices, count, nullptr, -1};
    return 1;
}

static int32_t TestIndexedPrimitive(int32_t type, Im2DVertex *vertices, int32_t count,
                                    const uint32_t *indices, int32_t indexCount)
{
    // Returns 2 where the plain version returns 1, so the test can tell which function ran and
    // that its result is passed back.
    Seen2D = {type, vertices, count, indices, indexCount};
    return 2;
}

TEST_F(EngineTest, The2DEntryPointsForwardToTheDeviceBlock)
{
    Up();
    EXPECT_FLOAT_EQ(Im2DGetNearScreenZ(), 0.0f);
    EXPECT_FLOAT_EQ(Im2DGetFarScreenZ(), -65535.0f);
    Im2DVertex vertices[3] = {};
    const uint32_t indices[3] = {2, 1, 0};
    // A driver without 2D: nothing is drawn.
    EXPECT_EQ(Im2DRenderPrimitive(PrimitiveTriList, vertices, 3), 0);
    EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveTriList, vertices, 3, indices, 3), 0);

    // Changes the engine's copy of the block, not `TestDevice`, so the next open starts without 2D
    // functions again.
    CurrentGlobals->deviceBlock.im2DPrimitive = TestPrimitive;
    CurrentGlobals->deviceBlock.im2DIndexedPrimitive = TestIndexedPrimitive;
    EXPECT_EQ(Im2DRenderPrimitive(PrimitiveTriFan, vertices, 3), 1);
    EXPECT_EQ(Seen2D.type, PrimitiveTriFan);
    EXPECT_EQ(Seen2D.vertices, vertices);
    EXPECT_EQ(Seen2D.count, 3);
    // Passes 2 indices of the 3 in the array, and 3 vertices, so swapped or recomputed counts
    // would show.
    EXPECT_EQ(Im2DRenderIndexedPrimitive(PrimitiveLineList, vertices, 3, indices, 2), 2);
    EXPECT_EQ(Seen2D.type, PrimitiveLineList);
    EXPECT_EQ(Seen2D.indices, indices);
    EXPECT_EQ(Seen2D.indexCount, 2);
}
