// Skeleton: dispatcher defaults and results, input-handler slots, "-vms", the key table, the
// engine start sequence and the camera utilities.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/image/image.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"

// The application of these tests: answers each event with the result the test chose, and
// records what it saw.
static std::vector<int32_t> SeenEvents;
// Grows for file-load and argument events that carry a payload, so its positions do not line up
// with those of SeenEvents.
static std::vector<std::string> SeenTexts;
// Null counts as not handled, which covers an event sent before the first SetUp. A plain function
// pointer, so a lambda assigned to it must capture nothing.
static EventResult (*AppAnswer)(int32_t code) = nullptr;

// Records before it answers, so an event that the test then fails or claims still appears in
// SeenEvents.
static EventResult TestApplication(int32_t code, void *payload)
{
    SeenEvents.push_back(code);
    // The payload's type depends on the event: an engine start passes an int's address here. It is
    // read as text for just these two codes.
    if ((code == EventFileLoad || code == EventArgument) && payload) {
        SeenTexts.emplace_back(static_cast<const char *>(payload));
    }
    return AppAnswer ? AppAnswer(code) : EventNotHandled;
}

// Every event goes to the test's application first, as the application's entry point sets up.
[[maybe_unused]] static const bool TestApplicationSet =
    (SkeletonSetEventHandler(TestApplication), true);

static EventResult AnswerNotHandled(int32_t)
{
    return EventNotHandled;
}

static EventResult AnswerHandled(int32_t)
{
    return EventHandled;
}

class SkeletonTest : public ::testing::Test {
protected:
    // The application handler is installed once, at static initialisation, and not again here, so
    // the tests rely on SkeletonSetDefaults leaving it in place.
    void SetUp() override
    {
        SeenEvents.clear();
        SeenTexts.clear();
        AppAnswer = AnswerNotHandled;
        StandinPlatformReset();
        SkeletonSetDefaults();
    }
};

TEST_F(SkeletonTest, DefaultsSetWhenTheApplicationLeavesEventsToTheSkeleton)
{
    // Values that differ from the defaults, so the checks below show that the event really wrote
    // them.
    Skeleton.windowTitle = "Other";
    Skeleton.clientWidth = 5;
    EXPECT_EQ(DispatchEvent(EventInitialise, nullptr), EventHandled);
    EXPECT_STREQ(Skeleton.windowTitle, "Corvel Application");
    EXPECT_EQ(Skeleton.clientWidth, 0);
    EXPECT_EQ(Skeleton.maxFrameRate, 0);

    struct Case {
        int32_t code;
        EventResult expected;
    };
    const Case cases[] = {
        {EventCameraSize, EventNotHandled},   {EventFileLoad, EventNotHandled},
        {EventPostEngineInit, EventHandled},  {EventAttachInput, EventNotHandled},
        {EventAttachPlugins, EventNotHandled}, {EventTerminate, EventHandled},
        {EventIdle, EventNotHandled},         {EventActivate, EventNotHandled},
        {EventKeyDown, EventNotHandled},      {EventMouseMove, EventNotHandled},
        {EventRegisterImageReaders, EventFailed},   // no engine: the formats cannot be kept
        {EventSelectDevice, EventFailed},           // no engine opened: nothing to choose
        {22, EventNotHandled},                {99, EventNotHandled},
        {-1, EventNotHandled},
    };
    // The application answers not handled throughout, so each result is the skeleton's own. The
    // loop shares one state, with no reset between events.
    for (const Case &c : cases) {
        EXPECT_EQ(DispatchEvent(c.code, nullptr), c.expected) << "event " << c.code;
    }
}

TEST_F(SkeletonTest, AnApplicationAnswerOtherThanNotHandledIsReturnedAsItIs)
{
    AppAnswer = AnswerHandled;
    Skeleton.windowTitle = "Kept";
    EXPECT_EQ(DispatchEvent(EventInitialise, nullptr), EventHandled);
    EXPECT_STREQ(Skeleton.windowTitle, "Kept");   // no default ran
    // The skeleton's own result for this event is EventHandled, so EventFailed can come from the
    // application alone.
    AppAnswer = [](int32_t) { return EventFailed; };
    EXPECT_EQ(DispatchEvent(EventPostEngineInit, nullptr), EventFailed);
}

TEST_F(SkeletonTest, QuitSetsTheFlagEvenWhenHandled)
{
    // The same answer that holds back the defaults of EventInitialise must not hold back the quit
    // flag.
    AppAnswer = AnswerHandled;
    EXPECT_EQ(Skeleton.quit, 0);
    DispatchEvent(EventQuit, nullptr);
    EXPECT_EQ(Skeleton.quit, 1);
}

// The default sends a second event, EventFileLoad, with the same text. The outer result is
// EventHandled even though nobody handles that load.
TEST_F(SkeletonTest, ArgumentDefaultLoadsTheArgumentAsAFile)
{
    // A writable array, because the payload parameter is a pointer to non-const.
    char argument[] = "models/a.nrb";
    EXPECT_EQ(DispatchEvent(EventArgument, argument), EventHandled);
    ASSERT_EQ(SeenEvents.size(), 2u);
    EXPECT_EQ(SeenEvents[0], EventArgument);
    EXPECT_EQ(SeenEvents[1], EventFileLoad);
    // Both events add their text, so the last entry is the one that arrived with EventFileLoad.
    EXPECT_EQ(SeenTexts.back(), "models/a.nrb");
}

TEST_F(SkeletonTest, OnlyTheExactTextVmsIsTheOption)
{
    // Near misses: a longer text, another case, a shorter text, no dash, nothing at all, and a
    // trailing space.
    const char *notOptions[] = {"-vmsx", "-VMS", "-vm", "vms", "", "-vms "};
    for (const char *text : notOptions) {
        EXPECT_EQ(DispatchEvent(EventPreInitArgument, const_cast<char *>(text)), EventFailed)
            << '"' << text << '"';
    }
    // One check after the loop covers all six refusals: the flag still has its starting value 1,
    // and just the exact text takes it to 0.
    EXPECT_EQ(SkeletonModeSelectionFlag(), 1);
    EXPECT_EQ(DispatchEvent(EventPreInitArgument, const_cast<char *>("-vms")), EventHandled);
    EXPECT_EQ(SkeletonModeSelectionFlag(), 0);
}

// SetUp does not clear this list, so a test that compares it must clear it first.
static std::vector<int32_t> HandlerCodes;

// Answers EventHandled so that a call is distinguishable from an empty slot, which gives
// EventNotHandled.
static EventResult RecordingHandler(int32_t code, void *)
{
    HandlerCodes.push_back(code);
    return EventHandled;
}

TEST_F(SkeletonTest, InputHandlerSlots)
{
    // 0x1E is the index that the key table maps to 'a'.
    KeyEvent key = {0x1E, 'a'};
    EXPECT_EQ(DispatchKeyEvent(EventKeyDown, &key), EventNotHandled);
    EXPECT_EQ(DispatchMouseEvent(EventMouseWheel, nullptr), EventNotHandled);

    // Slot numbers outside the range are refused with 0, above as well as below; a registration
    // that is kept returns 1.
    EXPECT_EQ(RegisterInputHandler(3, RecordingHandler), 0);
    EXPECT_EQ(RegisterInputHandler(-1, RecordingHandler), 0);
    EXPECT_EQ(RegisterInputHandler(InputKeyboard, RecordingHandler), 1);
    HandlerCodes.clear();
    EXPECT_EQ(DispatchKeyEvent(EventKeyDown, &key), EventHandled);
    // Filling the keyboard slot leaves the mouse slot empty, and the list compared next shows that
    // the wheel event did not stray into the keyboard handler.
    EXPECT_EQ(DispatchMouseEvent(EventMouseWheel, nullptr), EventNotHandled);
    EXPECT_EQ(HandlerCodes, std::vector<int32_t>{EventKeyDown});
    EXPECT_TRUE(SeenEvents.empty());   // key events do not reach the application handler

    // A later registration replaces the earlier one; the defaults empty every slot.
    EXPECT_EQ(RegisterInputHandler(InputKeyboard, [](int32_t, void *) { return EventFailed; }),
              1);
    EXPECT_EQ(DispatchKeyEvent(EventKeyDown, &key), EventFailed);
    SkeletonSetDefaults();
    EXPECT_EQ(DispatchKeyEvent(EventKeyDown, &key), EventNotHandled);
}

TEST_F(SkeletonTest, KeyTable)
{
    // The code is an int32_t so that plain characters and the Key constants fit in one column.
    struct Case {
        int32_t index;
        int32_t code;
    };
    const Case cases[] = {
        {0x01, KeyEscape},      {0x02, '1'},           {0x0A, '9'},          {0x0B, '0'},
        {0x0C, '-'},            {0x0D, '='},           {0x0E, KeyBackspace}, {0x0F, KeyTab},
        {0x10, 'q'},            {0x19, 'p'},           {0x1A, '['},          {0x1B, ']'},
        {0x1C, KeyEnter},       {0x1D, KeyLeftControl}, {0x1E, 'a'},         {0x26, 'l'},
        {0x27, ';'},            {0x28, '\''},          {0x29, '`'},          {0x2A, KeyLeftShift},
        {0x2B, '#'},            {0x2C, 'z'},           {0x32, 'm'},          {0x33, ','},
        {0x34, '.'},            {0x35, '/'},           {0x36, KeyRightShift},
        {0x37, KeyPadMultiply}, {0x38, KeyLeftAlt},    {0x39, ' '},          {0x3A, KeyCapsLock},
        {0x3B, KeyF1},          {0x44, 0x8A},          {0x45, KeyNumLock},   {0x46, KeyNone},
        {0x47, KeyHome},        {0x48, KeyPad8},       {0x49, KeyPad9},      {0x4A, KeyPadMinus},
        {0x4B, KeyPad4},        {0x4C, KeyPad5},       {0x4D, KeyPad6},      {0x4E, KeyPadPlus},
        {0x4F, KeyPad1},        {0x50, KeyPad2},       {0x51, KeyPad3},      {0x52, KeyPad0},
        {0x53, KeyPadPoint},    {0x54, KeyNone},       {0x56, '\\'},         {0x57, 0x8B},
        {0x58, KeyF12},         {0x9C, KeyPadEnter},   {0x9D, KeyRightControl},
        {0xB5, KeyPadDivide},   {0xB8, KeyRightAlt},   {0xC5, KeyNumLock},   {0xC7, KeyHome},
        {0xC8, KeyUp},          {0xC9, KeyPageUp},     {0xCB, KeyLeft},      {0xCD, KeyRight},
        {0xCF, KeyEnd},         {0xD0, KeyDown},       {0xD1, KeyPageDown},  {0xD2, KeyInsert},
        {0xD3, KeyDelete},      {0x00, KeyNone},       {0xFF, KeyNone},      {0x80, KeyNone},
        {-1, KeyNone},          {256, KeyNone},
    };
    // The table ends with -1 and 256, the neighbours of the range 0 to 255: both must give KeyNone
    // instead of reading past the table.
    for (const Case &c : cases) {
        EXPECT_EQ(KeyCodeFromIndex(c.index), c.code) << "index 0x" << std::hex << c.index;
    }
    // No index gives the unused code 0x99.
    for (int32_t index = 0; index < 256; ++index) {
        EXPECT_NE(KeyCodeFromIndex(index), 0x99);
    }
}

// The order of a normal engine start, and an application that leaves all of it to the skeleton.
TEST_F(SkeletonTest, EngineStartSendsItsEventsInOrder)
{
    int window = 0;
    EXPECT_EQ(DispatchEvent(EventInitialiseEngine, &window), EventHandled);
    const std::vector<int32_t> expected = {EventInitialiseEngine, EventPostEngineInit,
                                           EventAttachPlugins,    EventAttachInput,
                                           EventSelectDevice,     EventRegisterImageReaders};
    // Compares the whole list, so an extra, missing or swapped event fails. EventSelectDevice
    // succeeds here, unlike in the defaults test, because the engine has been opened by then.
    EXPECT_EQ(SeenEvents, expected);
    // Undoes the start, since a later test's start is refused while the engine is still
    // initialised.
    EXPECT_EQ(DispatchEvent(EventTerminateEngine, nullptr), EventHandled);
}

// The started engine has both readers, png found before bmp; each reads its own files.
TEST_F(SkeletonTest, EngineStartRegistersTheBmpAndPngReaders)
{
    // mkdtemp writes the unique name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/skelreaders_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The slash at the end matters: file names are appended directly to this text.
    const std::string root = std::string(folder) + "/";
    // A 1 x 1 BMP of 24 bits, one red pixel.
    const uint8_t bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0,
                           0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine looks for it.
    std::ofstream(root + "x.bmp", std::ios::binary)
        .write(reinterpret_cast<const char *>(bmp), sizeof bmp);
    std::filesystem::copy_file(CORVEL_MODELS_DIR "/textures/base.png", root + "y.png");

    int window = 0;
    ASSERT_EQ(SkeletonStartEngine(&window), 1);
    ASSERT_NE(ImageSetPath(root.c_str()), nullptr);
    // At this point x exists as a .bmp alone. The .png copy is made afterwards, so the second
    // search has two candidates and shows which reader comes first.
    EXPECT_STREQ(ImageFindExtension("x"), ".bmp");
    std::filesystem::copy_file(root + "y.png", root + "x.png");
    EXPECT_STREQ(ImageFindExtension("x"), ".png");   // the later registration comes first
    for (const char *name : {"x.bmp", "y.png"}) {
        SCOPED_TRACE(name);
        Image *image = ImageRead(name);
        ASSERT_NE(image, nullptr);
        // Both files come out at 32 bits, including the BMP that is stored with 24.
        EXPECT_EQ(ImageGetDepth(image), 32);
        ImageDestroy(image);
    }
    SkeletonStopEngine();
    std::filesystem::remove_all(root);
}

TEST_F(SkeletonTest, EngineStartStopsAtAFailedAttachment)
{
    AppAnswer = [](int32_t code) {
        return code == EventAttachPlugins ? EventFailed : EventNotHandled;
    };
    int window = 0;
    EXPECT_EQ(SkeletonStartEngine(&window), 0);
    // The start stops at once: EventAttachInput, next in the normal order, is never sent.
    EXPECT_EQ(SeenEvents.back(), EventAttachPlugins);
    // A failed attachment leaves the engine initialised: a new start is refused until then.
    EXPECT_EQ(SkeletonStartEngine(&window), 0);
    // The result 1 confirms that the engine was still initialised, and the call clears the way for
    // the second half of the test.
    EXPECT_EQ(EngineTerm(), 1);

    SeenEvents.clear();
    AppAnswer = [](int32_t code) {
        return code == EventSelectDevice ? EventFailed : EventNotHandled;
    };
    EXPECT_EQ(SkeletonStartEngine(&window), 0);
    EXPECT_EQ(SeenEvents.back(), EventSelectDevice);
    // Here the engine was opened, so the start closed and terminated it again.
    SeenEvents.clear();
    AppAnswer = AnswerNotHandled;
    // Success here is the proof of the cleanup: had the failed start left the engine initialised,
    // this one would return 0 as in the first half.
    EXPECT_EQ(SkeletonStartEngine(&window), 1);
    SkeletonStopEngine();
}

// The camera utilities need a started engine: cameras and frames come from their modules.
class CameraUtilityTest : public SkeletonTest {
protected:
    // A member instead of a local of SetUp, so the address given to EngineOpen stays valid until
    // TearDown has closed the engine.
    int window = 0;

    void SetUp() override
    {
        // The override replaces the base version, so the reset of the platform and the skeleton
        // has to be called explicitly.
        SkeletonTest::SetUp();
        ImageProvideModules();
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
    }
    void TearDown() override
    {
        // Reverses the order of SetUp: started last, stopped first. GoogleTest also runs this when
        // an assertion in SetUp fails.
        EngineStop();
        EngineClose();
        EngineTerm();
    }
};

TEST_F(CameraUtilityTest, CreateGivesFrameAndRasters)
{
    Camera *camera = CreateCameraWithRasters(640, 480, 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(CameraGetRaster(camera), nullptr);
    ASSERT_NE(CameraGetZRaster(camera), nullptr);
    EXPECT_NE(CameraGetFrame(camera), nullptr);
    EXPECT_EQ(RasterGetWidth(CameraGetRaster(camera)), 640);
    EXPECT_EQ(RasterGetHeight(CameraGetZRaster(camera)), 480);
    DestroyCameraWithRasters(camera);
    DestroyCameraWithRasters(nullptr);

    // A last argument of 0 asks for no Z raster, and the getter then returns null.
    Camera *flat = CreateCameraWithRasters(64, 64, 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(CameraGetZRaster(flat), nullptr);
    DestroyCameraWithRasters(flat);

    // A raster the device cannot make: no raster, no camera.
    EXPECT_EQ(CreateCameraWithRasters(100000, 480, 1), nullptr);
}

TEST_F(CameraUtilityTest, ResizeKeepsTheViewWindowsLongerSide)
{
    Camera *camera = CreateCameraWithRasters(640, 480, 1);
    ASSERT_NE(camera, nullptr);
    struct Case {
        int32_t width, height;
        float x, y;
    };
    // The longer side gets the 0.5 passed in and the other is scaled by the rectangle's shape: 800
    // x 600 gives y = 0.5 * 600 / 800 = 0.375. For 500 x 500 both are 0.5 although 4/3 is passed,
    // so the shape comes from the rectangle.
    const Case cases[] = {{800, 600, 0.5f, 0.375f}, {600, 800, 0.375f, 0.5f},
                          {500, 500, 0.5f, 0.5f}};
    // All cases resize the same camera, which ends at 500 x 500; the checks after the loop depend
    // on that.
    for (const Case &c : cases) {
        CameraSizeRect rect = {0, 0, c.width, c.height};
        ResizeCamera(camera, &rect, 0.5f, 4.0f / 3.0f);
        const Vector2 *viewWindow = CameraGetViewWindow(camera);
        EXPECT_FLOAT_EQ(viewWindow->x, c.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(viewWindow->y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(RasterGetWidth(CameraGetRaster(camera)), c.width);
        EXPECT_EQ(RasterGetHeight(CameraGetZRaster(camera)), c.height);
    }

    // A zero size changes nothing; a null rectangle means the camera's current size.
    CameraSizeRect empty = {0, 0, 0, 300};
    ResizeCamera(camera, &empty, 0.5f, 4.0f / 3.0f);
    EXPECT_EQ(RasterGetWidth(CameraGetRaster(camera)), 500);
    // The current size is square, so the full 0.8 must appear in x.
    ResizeCamera(camera, nullptr, 0.8f, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(CameraGetViewWindow(camera)->x, 0.8f);
    // A null camera must be tolerated as well.
    ResizeCamera(nullptr, nullptr, 0.5f, 1.0f);
    DestroyCameraWithRasters(camera);
}

TEST_F(CameraUtilityTest, ResizeFallsBackToTheFirstSizeWhenRastersCannotBeMade)
{
    Camera *camera = CreateCameraWithRasters(640, 480, 1);
    ASSERT_NE(camera, nullptr);
    CameraSizeRect first = {0, 0, 640, 480};
    ResizeCamera(camera, &first, 0.5f, 4.0f / 3.0f);
    // A copy of the values, not the pointer, since the resize below could change what the pointer
    // refers to.
    const Vector2 before = *CameraGetViewWindow(camera);

    // Far larger than any device's raster.
    CameraSizeRect huge = {0, 0, 100000, 100000};
    // Passes 0.9 where the first resize passed 0.5, so an unchanged view window shows that the
    // failed resize did not apply its own value.
    ResizeCamera(camera, &huge, 0.9f, 4.0f / 3.0f);
    // The rectangle is also an output: it is rewritten with the size in use, so the caller learns
    // that its request was not met.
    EXPECT_EQ(huge.width, 640);
    EXPECT_EQ(huge.height, 480);
    // These two assert instead of expect, because the lines below use the raster.
    ASSERT_NE(CameraGetRaster(camera), nullptr);
    ASSERT_NE(CameraGetZRaster(camera), nullptr);
    EXPECT_EQ(RasterGetWidth(CameraGetRaster(camera)), 640);
    EXPECT_FLOAT_EQ(CameraGetViewWindow(camera)->x, before.x);
    EXPECT_FLOAT_EQ(CameraGetViewWindow(camera)->y, before.y);
    DestroyCameraWithRasters(camera);
}
