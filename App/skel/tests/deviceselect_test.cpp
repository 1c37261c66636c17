// Device and display-mode selection against a driver of the test's own (its subsystems, their
// modes, the requests it refuses) and the stand-in chooser: what the chooser is offered, what
// the engine is asked to use, the client size and full-screen flag of the result, and the
// cancel that ends a start quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/tests/test_device.h"

// Checks SelectDevice and SkeletonStartEngine from both ends, with a scripted chooser above the
// engine and a scripted driver below it. DriverGetDeviceBlock hands the engine a block whose
// control function is TestDriverControl, which answers mode and subsystem requests out of the
// file's static variables. A test fills those variables and the chooser's script, opens the
// engine, runs the selection, then reads the result from the driver's state, the request log,
// Skeleton and Platform. Because the state is shared, SetUp must empty it before a test sets its
// own, and Open must come before SelectDevice.
struct TestSubsystem {
    std::string name;   // copied as it is, up to 80 bytes, with no terminator when that long
    std::vector<DisplayMode> modes;
    int32_t currentMode;
};

// The test driver's state: its subsystems, the one in use, and what it refuses.
static std::vector<TestSubsystem> Subsystems;
// Index into Subsystems. It must be in range whenever the list is not empty, since mode requests
// index with it unchecked.
static int32_t CurrentSubsystem;
static std::set<int32_t> RefusedSubsystems;   // ReqUseSubsystem refused for these
// Held by index alone, so a refused mode number is refused in whichever subsystem is in use.
static std::set<int32_t> RefusedModes;        // ReqUseMode refused for these
// Logged before the request is judged, so refused requests and indices out of range appear here
// too.
static std::vector<std::pair<int32_t, int32_t>> UseRequests;   // (request, index)

// Answers for the subsystem in use, so the same mode index means another mode once ReqUseSubsystem
// has succeeded. The caller must have ruled out an empty list. Returns 1 when answered and 0 when
// refused; a refusal leaves both out and the current mode as they were.
static int32_t TestModeRequest(int32_t request, void *out, int32_t value)
{
    TestSubsystem &subsystem = Subsystems[size_t(CurrentSubsystem)];
    const int32_t count = int32_t(subsystem.modes.size());
    switch (request) {
    case ReqModeCount:
        *static_cast<int32_t *>(out) = count;
        return 1;
    case ReqModeInfo:
        if (value < 0 || value >= count) {
            return 0;
        }
        *static_cast<DisplayMode *>(out) = subsystem.modes[size_t(value)];
        return 1;
    case ReqCurrentMode:
        *static_cast<int32_t *>(out) = subsystem.currentMode;
        return 1;
    case ReqUseMode:
        UseRequests.emplace_back(request, value);
        if (value < 0 || value >= count || RefusedModes.count(value)) {
            return 0;
        }
        // Kept in the subsystem's own entry, so switching away and back finds the mode it had.
        subsystem.currentMode = value;
        return 1;
    default:
        return 0;
    }
}

// Lists and switches subsystems. With none registered the count is still answered, as 0, while
// info and use requests fail the range check.
static int32_t TestSubsystemRequest(int32_t request, void *out, int32_t value)
{
    const int32_t count = int32_t(Subsystems.size());
    switch (request) {
    case ReqSubsystemCount:
        *static_cast<int32_t *>(out) = count;
        return 1;
    case ReqSubsystemInfo: {
        if (value < 0 || value >= count) {
            return 0;
        }
        // Exactly the name's bytes: a name of 80 or more fills the buffer with no terminator.
        const std::string &name = Subsystems[size_t(value)].name;
        char *buffer = static_cast<char *>(out);
        // Filling with a visible letter first means the bytes after a short name are not zero, so
        // a reader that misses the terminator shows up as trailing x's.
        std::memset(buffer, 'x', EngineSubsystemNameSize);
        // The extra byte is the terminator from c_str(). "GL" copies 3 bytes; a name of 120 gives
        // min(121, 80) = 80 bytes, all letters.
        const size_t length = std::min(name.size() + 1, size_t(EngineSubsystemNameSize));
        std::memcpy(buffer, name.c_str(), length);
        return 1;
    }
    case ReqCurrentSubsystem:
        *static_cast<int32_t *>(out) = CurrentSubsystem;
        return 1;
    case ReqUseSubsystem:
        UseRequests.emplace_back(request, value);
        if (value < 0 || value >= count || RefusedSubsystems.count(value)) {
            return 0;
        }
        CurrentSubsystem = value;
        return 1;
    default:
        return 0;
    }
}

// The driver's single entry point. Open, close, start and stop succeed without doing anything, so
// a failure seen by a test comes from the selection requests or from the engine itself.
static int32_t TestDriverControl(int32_t request, void *out, void *, int32_t value)
{
    switch (request) {
    case ReqOpen:
    case ReqClose:
    case ReqStart:
    case ReqStop:
        return 1;
    case ReqGetDeviceBlock:
        *static_cast<DeviceBlock *>(out) = *DriverGetDeviceBlock();
        return 1;
    // Answered as a success with out left untouched.
    case ReqGetDriverFunctions:
        return 1;
    case ReqModeCount:
    case ReqModeInfo:
    case ReqCurrentMode:
    case ReqUseMode:
        // Guards the indexing in TestModeRequest: with no subsystem there is no current one to
        // ask.
        return Subsystems.empty() ? 0 : TestModeRequest(request, out, value);
    case ReqSubsystemCount:
    case ReqSubsystemInfo:
    case ReqCurrentSubsystem:
    case ReqUseSubsystem:
        return TestSubsystemRequest(request, out, value);
    default:
        return 0;
    }
}

static DeviceBlock TestDevice = MakeTestDeviceBlock(TestDriverControl, 1.0f);

// The function through which the engine finds its driver, defined here so that this test's block
// is the one used.
DeviceBlock *DriverGetDeviceBlock()
{
    return &TestDevice;
}

static const DisplayMode Window640 = {640, 480, 32, 0};
// Larger than the 640 x 480 the application asks for, so a windowed mode whose size wrongly
// reached the client would be noticed.
static const DisplayMode Window1024 = {1024, 768, 16, 0};
static const DisplayMode Full800 = {800, 600, 32, DisplayModeFullScreen};
static const DisplayMode Full1024 = {1024, 768, 32, DisplayModeFullScreen};

class DeviceSelectTest : public ::testing::Test {
protected:
    // Only its address matters: it stands for the window handed to the engine.
    int32_t window = 0;

    void SetUp() override
    {
        StandinPlatformReset();
        SkeletonSetDefaults();
        Skeleton.clientWidth = 640;   // what the application asked for
        Skeleton.clientHeight = 480;
        Subsystems.clear();
        CurrentSubsystem = 0;
        RefusedSubsystems.clear();
        RefusedModes.clear();
        UseRequests.clear();
    }

    // Brings the engine to the point where devices can be selected. The driver's lists must be
    // filled before this.
    void Open()
    {
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ASSERT_TRUE(EngineOpen(&window));
        // Drops whatever opening itself requested, so that the log holds the selection's requests
        // alone.
        UseRequests.clear();
    }

    // Closes before terminating, the reverse of Open, then takes any error a refused request left
    // so that it does not reach the next case. The table test calls it by hand as well, so it also
    // runs on an engine already shut down.
    void TearDown() override
    {
        EngineClose();
        EngineTerm();
        ErrorTake();
    }
};

TEST_F(DeviceSelectTest, ChoicesAndTheirResults)
{
    // One row: the driver's lists, the chooser's script, what is refused, then the expected
    // outcome. In a script, the braces hold the subsystems picked in the dialog, and a mode of -1
    // leaves the mode as it stands.
    struct Case {
        const char *what;
        std::vector<TestSubsystem> subsystems;
        int32_t current;
        StandinChooserScript script;
        int32_t flag;
        std::set<int32_t> refusedSubsystems, refusedModes;
        // expected
        int32_t result;
        int32_t calls;
        // One list for each time modes are put in front of the chooser: a pick in the dialog, even
        // a refused one, adds a second.
        std::vector<std::vector<std::string>> modeLists;
        // Not compared when the row has no subsystems.
        int32_t usedSubsystem, usedMode;   // the driver's after the selection
        int32_t width, height, fullScreen, cancelled;
    };
    const std::vector<TestSubsystem> one = {{"GL", {Window640}, 0}};
    // The second subsystem starts on mode 1, the windowed 1024 x 768, so picking it without
    // picking a mode must end on mode 1 with the client still 640 x 480.
    const std::vector<TestSubsystem> two = {{"GL", {Window640, Full800}, 0},
                                            {"Soft", {Full1024, Window1024, Window640}, 1}};
    // Some scripts are set to betray a wrong path. Without the flag the script says cancel, so
    // asking the chooser would fail the row; the chooser that cannot show carries mode 0, a
    // full-screen one, which must be ignored in favour of current mode 1.
    const Case cases[] = {
        {"one subsystem and a windowed mode: OK keeps the application's size", one, 0, {}, 1,
         {}, {}, 1, 1, {{"640 x 480 x 32 "}}, 0, 0, 640, 480, 0, 0},
        {"a full-screen 800 x 600 mode gives its size and the flag", two, 0,
         {DeviceChosen, {}, 1}, 1, {}, {},
         1, 1, {{"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"}}, 0, 1, 800, 600, 1, 0},
        {"a subsystem picked in the dialog is used at once and its modes listed", two, 0,
         {DeviceChosen, {1}, -1}, 1, {}, {},
         1, 1,
         {{"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"},
          {"1024 x 768 x 32 (Fullscreen)", "1024 x 768 x 16 ", "640 x 480 x 32 "}},
         1, 1, 640, 480, 0, 0},
        {"a subsystem the engine refuses in the dialog leaves the lists", two, 0,
         {DeviceChosen, {1}, -1}, 1, {1}, {},
         1, 1, {{"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"},
                {"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"}},
         0, 0, 640, 480, 0, 0},
        {"EXIT fails quietly, asking the engine for nothing", two, 0,
         {DeviceCancelled, {}, -1}, 1, {}, {},
         0, 1, {{"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"}}, 0, 0, 640, 480, 0, 1},
        {"a mode refused after OK fails, not as a cancel", two, 0,
         {DeviceChosen, {}, 1}, 1, {}, {1},
         0, 1, {{"640 x 480 x 32 ", "800 x 600 x 32 (Fullscreen)"}}, 0, 0, 640, 480, 0, 0},
        {"a subsystem refused after OK fails, not as a cancel", two, 1,
         {DeviceChosen, {}, -1}, 1, {1}, {},
         0, 1, {{"1024 x 768 x 32 (Fullscreen)", "1024 x 768 x 16 ", "640 x 480 x 32 "}},
         1, 1, 640, 480, 0, 0},
        {"without the flag the chooser is not asked; the current mode is used", two, 1,
         {DeviceCancelled, {}, -1}, 0, {}, {},
         1, 0, {}, 1, 1, 640, 480, 0, 0},
        {"a chooser that cannot show acts as no flag", two, 1,
         {DeviceChooserUnavailable, {}, 0}, 1, {}, {},
         1, 1, {{"1024 x 768 x 32 (Fullscreen)", "1024 x 768 x 16 ", "640 x 480 x 32 "}},
         1, 1, 640, 480, 0, 0},
        {"no subsystem: no chooser, and a failure", {}, 0, {}, 1, {}, {},
         0, 0, {}, 0, 0, 640, 480, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's own SetUp ran once for the whole test; each row needs fresh state, and
        // must have it before its values are copied in.
        SetUp();
        Subsystems = c.subsystems;
        CurrentSubsystem = c.current;
        RefusedSubsystems = c.refusedSubsystems;
        RefusedModes = c.refusedModes;
        StandinPlatform.chooser = c.script;
        Open();
        EXPECT_EQ(SelectDevice(c.flag), c.result);
        EXPECT_EQ(StandinPlatform.chooserSeen.calls, c.calls);
        EXPECT_EQ(StandinPlatform.chooserSeen.modeLists, c.modeLists);
        // With an empty list, CurrentSubsystem indexes nothing.
        if (!Subsystems.empty()) {
            EXPECT_EQ(CurrentSubsystem, c.usedSubsystem);
            EXPECT_EQ(Subsystems[size_t(CurrentSubsystem)].currentMode, c.usedMode);
        }
        EXPECT_EQ(Skeleton.clientWidth, c.width);
        EXPECT_EQ(Skeleton.clientHeight, c.height);
        EXPECT_EQ(Platform.fullScreen, c.fullScreen);
        EXPECT_EQ(SkeletonDeviceSelectionCancelled(), c.cancelled);
        // Holds for the failing rows too: SelectDevice reports by its result and shows no message.
        EXPECT_TRUE(StandinPlatform.messages.empty());
        // A cancel must leave the driver as it was, without even a refused request.
        if (c.cancelled) {
            EXPECT_TRUE(UseRequests.empty());
        }
        TearDown();
    }
}

TEST_F(DeviceSelectTest, WithoutTheFlagACurrentFullScreenModeSizesTheClient)
{
    // Mode 1 is current from the start, so 800 x 600 can only come from the driver's own choice.
    Subsystems = {{"GL", {Window640, Full800}, 1}};
    Open();
    EXPECT_EQ(SelectDevice(0), 1);
    EXPECT_EQ(StandinPlatform.chooserSeen.calls, 0);
    EXPECT_EQ(Skeleton.clientWidth, 800);
    EXPECT_EQ(Skeleton.clientHeight, 600);
    EXPECT_EQ(Platform.fullScreen, 1);
    // Both choices are confirmed after the dialog, subsystem first.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{ReqUseSubsystem, 0},
                                                               {ReqUseMode, 1}};
    EXPECT_EQ(UseRequests, expected);
}

TEST_F(DeviceSelectTest, SixteenNamesAtMostEachTerminatedWithin80Bytes)
{
    for (int32_t i = 0; i < 20; ++i) {
        Subsystems.push_back({"Subsystem " + std::to_string(i), {Window640}, 0});
    }
    Subsystems[3].name = std::string(120, 'N');   // the driver writes 80 bytes, no terminator
    Subsystems[5].name = "";
    // The last index that fits among sixteen, so the current subsystem can still be marked in the
    // shortened list.
    CurrentSubsystem = 15;
    Open();
    EXPECT_EQ(SelectDevice(1), 1);
    const std::vector<std::string> &seen = StandinPlatform.chooserSeen.subsystems;
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen[0], "Subsystem 0");
    // One of the 80 bytes goes to the terminator, which leaves 79 letters of the 120.
    EXPECT_EQ(seen[3], std::string(79, 'N'));
    EXPECT_EQ(seen[5], "");
    EXPECT_EQ(seen[15], "Subsystem 15");
    EXPECT_EQ(StandinPlatform.chooserSeen.currentSubsystem, 15);
}

TEST_F(DeviceSelectTest, ModeTextsShowTheSizesUnsigned)
{
    // Negative values wrap when shown unsigned: -1 gives 4294967295 and -2 gives 4294967294. The
    // second mode carries another flag bit beside the full-screen one, so the text must come from
    // testing that bit, not from comparing the whole value.
    Subsystems = {{"GL", {{-1, 0, 8, 0}, {65536, 2, -2, DisplayModeFullScreen | 2}}, 0}};
    Open();
    EXPECT_EQ(SelectDevice(1), 1);
    const std::vector<std::vector<std::string>> expected = {
        {"4294967295 x 0 x 8 ", "65536 x 2 x 4294967294 (Fullscreen)"}};
    EXPECT_EQ(StandinPlatform.chooserSeen.modeLists, expected);
}

// The start sequence: a cancel ends it before the engine starts and is remembered for the
// application; a later start forgets it.
TEST_F(DeviceSelectTest, ACancelledStartIsToldApartFromAFailedOne)
{
    // Open is not called here, as SkeletonStartEngine takes the engine through its own opening.
    Subsystems = {{"GL", {Window640}, 0}};
    StandinPlatform.chooser.answer = DeviceCancelled;
    EXPECT_EQ(SkeletonStartEngine(&window), 0);
    EXPECT_EQ(SkeletonDeviceSelectionCancelled(), 1);
    // Back at idle, the engine can be started again below within the same test.
    EXPECT_EQ(EngineGetState(), EngineIdle);

    StandinPlatform.chooser.answer = DeviceChosen;
    StandinPlatform.chooser.mode = 3;   // not offered: the engine refuses it
    EXPECT_EQ(SkeletonStartEngine(&window), 0);
    // The second start fails as the first did, so only this flag tells the two apart.
    EXPECT_EQ(SkeletonDeviceSelectionCancelled(), 0);
    EXPECT_EQ(EngineGetState(), EngineIdle);
}

// A platform that handed over no chooser starts as if none could show.
TEST_F(DeviceSelectTest, WithoutAChooserTheCurrentChoiceIsUsed)
{
    // The current mode is the full-screen one, so the flag checked at the end shows that it was
    // really applied.
    Subsystems = {{"GL", {Window640, Full800}, 1}};
    SkeletonSetDeviceChooser(nullptr);
    Open();
    EXPECT_EQ(SelectDevice(1), 1);
    EXPECT_EQ(StandinPlatform.chooserSeen.calls, 0);
    EXPECT_EQ(Platform.fullScreen, 1);
}
