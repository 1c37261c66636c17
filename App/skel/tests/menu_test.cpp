// The on-screen menu on the real driver: registration and labels, value steps, shortcuts, moves
// over disabled entries and separators, the mode cycle, the auto-repeat of a held key against
// the stand-in clock, float drags (and gestures the menu did not begin), and the scrolling
// window beside the logo at every height down to the smallest that shows anything.
#include <cstring>
#include <vector>

#include "App/skel/menu_local.h"
#include "App/skel/tests/menu_fixture.h"

class MenuTest : public MenuEngineTest {};

static int32_t Changes;

static int32_t CountChanges(int32_t query)
{
    Changes += query == MenuValueChanged;
    return 1;
}

static int32_t Disabled(int32_t query)
{
    return query == MenuQueryEnabled ? 0 : 1;
}

TEST_F(MenuTest, ValueStepsWrapIntegersAndStopFloats)
{
    enum Kind { Toggle, Integer, Float };
    struct Case {
        const char *what;
        Kind kind;
        float start;
        int32_t key;
        float expected;
    };
    const Case cases[] = {
        {"toggle on, Right", Toggle, 1, KeyRight, 0},
        {"toggle off, Left", Toggle, 0, KeyLeft, 1},
        {"toggle off, Right", Toggle, 0, KeyRight, 1},
        {"integer at its minimum, Left", Integer, 3, KeyLeft, 49},
        {"integer at its maximum, Right", Integer, 49, KeyRight, 3},
        {"integer inside, Right", Integer, 15, KeyRight, 17},
        {"integer inside, Left", Integer, 15, KeyLeft, 13},
        {"float at its maximum, Right", Float, 1.0f, KeyRight, 1.0f},
        {"float at its minimum, Left", Float, 0.01f, KeyLeft, 0.01f},
        {"float inside, Right", Float, 0.5f, KeyRight, 0.51f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
        int32_t integer = int32_t(c.start);
        float real = c.start;
        Changes = 0;
        switch (c.kind) {
        case Toggle:
            ASSERT_EQ(MenuAddToggle("Switch", &integer, CountChanges), 1);
            break;
        case Integer:
            ASSERT_EQ(MenuAddInt("Number", &integer, CountChanges, 3, 49, 2, nullptr), 1);
            break;
        case Float:
            ASSERT_EQ(MenuAddFloat("Real", &real, CountChanges, 0.01f, 1.0f, 0.01f), 1);
            break;
        }
        EXPECT_EQ(Press(c.key), EventHandled);
        EXPECT_FLOAT_EQ(c.kind == Float ? real : float(integer), c.expected);
        EXPECT_EQ(Changes, 1);
        MenuClose();
    }
}

TEST_F(MenuTest, RegistrationRefusesWhatItCannotShow)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    int32_t integer = 0;
    float real = 0.0f;
    const char *const names[] = {"low", nullptr, "high"};
    EXPECT_EQ(MenuAddToggle(nullptr, &integer, nullptr), 0);
    EXPECT_EQ(MenuAddToggle("Switch", nullptr, nullptr), 0);
    EXPECT_EQ(MenuAddInt("Number", &integer, nullptr, 5, 4, 1, nullptr), 0);
    EXPECT_EQ(MenuAddInt("Named", &integer, nullptr, 0, 2, 1, names), 0);
    EXPECT_EQ(MenuAddFloat("Real", &real, nullptr, 1.0f, 0.0f, 0.1f), 0);
    EXPECT_EQ(MenuAddFloat("Real", &real, nullptr, 0.0f, std::nanf(""), 0.1f), 0);
    EXPECT_EQ(MenuAddAction(nullptr, nullptr), 0);
    EXPECT_EQ(View().entryCount, 0);
    EXPECT_EQ(MenuAddInt("Named", &integer, nullptr, 0, 0, 1, names), 1);
    EXPECT_EQ(MenuAddSeparator(), 1);
    EXPECT_EQ(View().entryCount, 2);
}

// The label is the caller's constant: the menu cuts the suffix from its own copy.
TEST_F(MenuTest, ShortcutSuffixesLeaveTheShownLabelAndAnswerTheirKeys)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    int32_t fps = 0;
    char label[] = "FPS_F";
    ASSERT_EQ(MenuAddToggle(label, &fps, nullptr), 1);
    EXPECT_STREQ(label, "FPS_F");
    std::strcpy(label, "XXXXX");
    EXPECT_STREQ(View().currentLabel, "FPS");
    EXPECT_EQ(View().currentShortcut, 'F');

    EXPECT_EQ(Press('f'), EventHandled);
    EXPECT_EQ(fps, 1);
    EXPECT_EQ(Press('F'), EventHandled);
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(Key(EventKeyUp, 'f'), EventHandled);
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(View().heldKey, 0) << "a shortcut does not repeat";

    Changes = 0;
    ASSERT_EQ(MenuAddAction("Help F1", CountChanges), 1);
    ASSERT_EQ(MenuAddAction("Never_N", Disabled), 1);
    ASSERT_EQ(MenuMoveDown(), 1);
    EXPECT_STREQ(View().currentLabel, "Help ");
    EXPECT_EQ(View().currentShortcut, KeyF1);
    ASSERT_EQ(MenuMoveUp(), 1);
    // Shortcuts work in every mode; the current entry stays where it was.
    ASSERT_EQ(MenuSetMode(MenuHidden), 1);
    EXPECT_EQ(Press(KeyF1), EventHandled);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(View().currentIndex, 0);
    EXPECT_EQ(Press('n'), EventNotHandled) << "a disabled entry's shortcut is not answered";
    EXPECT_EQ(Press('F'), EventHandled);
    EXPECT_EQ(fps, 1);
}

TEST_F(MenuTest, MovesSkipSeparatorsAndDisabledEntries)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    int32_t values[5] = {};
    ASSERT_EQ(MenuAddToggle("A", &values[0], nullptr), 1);
    ASSERT_EQ(MenuAddSeparator(), 1);
    ASSERT_EQ(MenuAddToggle("B", &values[1], Disabled), 1);
    ASSERT_EQ(MenuAddToggle("C", &values[2], nullptr), 1);
    ASSERT_EQ(MenuAddToggle("D", &values[3], Disabled), 1);
    EXPECT_EQ(Press(KeyDown), EventHandled);
    EXPECT_EQ(View().currentIndex, 3);
    EXPECT_EQ(MenuMoveDown(), 0) << "only disabled entries below";
    EXPECT_EQ(View().currentIndex, 3);
    EXPECT_EQ(Press(KeyUp), EventHandled);
    EXPECT_EQ(View().currentIndex, 0);
    EXPECT_EQ(MenuMoveUp(), 0);
    EXPECT_EQ(Press('x'), EventNotHandled);
}

TEST_F(MenuTest, WithAllButTheLastDisabledTheHighlightSettlesOnTheLast)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    int32_t values[5] = {};
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(MenuAddToggle("Dim", &values[i], Disabled), 1);
    }
    ASSERT_EQ(MenuAddToggle("Last", &values[4], nullptr), 1);
    EXPECT_EQ(View().currentIndex, 0);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(View().currentIndex, 4);
    EXPECT_STREQ(View().currentLabel, "Last");
    EXPECT_EQ(Press(KeyRight), EventHandled);
    EXPECT_EQ(values[4], 1);
}

TEST_F(MenuTest, SpaceCyclesMenuHelpHidden)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    EXPECT_EQ(MenuGetMode(), MenuShown);
    EXPECT_EQ(MenuSetMode(MenuHidden), 1);
    EXPECT_EQ(MenuSetMode(MenuShown), 1);
    EXPECT_EQ(MenuGetMode(), MenuHelp) << "no entries: the menu shows the help";
    EXPECT_EQ(MenuSetMode(MenuHidden), 1);
    EXPECT_EQ(MenuCycleMode(), 1);
    EXPECT_EQ(MenuGetMode(), MenuHelp);
    EXPECT_EQ(MenuSetMode(3), 0);
    EXPECT_EQ(MenuSetMode(-1), 0);
    EXPECT_EQ(MenuGetMode(), MenuHelp);

    int32_t value = 0;
    ASSERT_EQ(MenuAddToggle("Switch", &value, nullptr), 1);
    ASSERT_EQ(MenuSetMode(MenuShown), 1);
    const int32_t expected[] = {MenuHelp, MenuHidden, MenuShown, MenuHelp};
    for (int32_t mode : expected) {
        EXPECT_EQ(Press(' '), EventHandled);
        EXPECT_EQ(MenuGetMode(), mode);
    }
    ASSERT_EQ(MenuSetMode(MenuHidden), 1);
    EXPECT_EQ(Press(KeyDown), EventNotHandled);
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonDown, nullptr), EventNotHandled);
    EXPECT_EQ(Frame(), 0);
}

class MenuRepeatTest : public MenuTest {
protected:
    int32_t values[30] = {};

    void SetUp() override
    {
        MenuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
        for (int32_t &value : values) {
            ASSERT_EQ(MenuAddToggle("Entry", &value, nullptr), 1);
        }
    }

    // Frames every `step` ms from the clock's time up to `until`; the current index after each.
    std::vector<int32_t> Run(uint64_t step, uint64_t until)
    {
        std::vector<int32_t> indices;
        while (StandinPlatform.now + step <= until) {
            StandinPlatform.now += step;
            Frame();
            indices.push_back(View().currentIndex);
        }
        return indices;
    }
};

TEST_F(MenuRepeatTest, HeldDownMovesOnceThenAfter700MsEvery50Ms)
{
    StandinPlatform.now = 1000;
    ASSERT_EQ(Press(KeyDown), EventHandled);
    EXPECT_EQ(View().currentIndex, 1);
    EXPECT_EQ(View().heldKey, KeyDown);
    // Frames every 10 ms: nothing before 1700, then a move at 1700, 1750, 1800.
    const std::vector<int32_t> waiting = Run(10, 1690);
    EXPECT_EQ(waiting.back(), 1);
    const std::vector<int32_t> repeating = Run(10, 1800);
    std::vector<int32_t> expected;
    for (uint64_t t = 1700; t <= 1800; t += 10) {
        expected.push_back(1 + int32_t((t - 1700) / 50) + 1);
    }
    EXPECT_EQ(repeating, expected);
    // Slow frames: one move a frame, however long the frame.
    const int32_t before = View().currentIndex;
    const std::vector<int32_t> slow = Run(300, 2700);
    EXPECT_EQ(slow, (std::vector<int32_t>{before + 1, before + 2, before + 3}));
    // A gap of over a second ends the repeat for good.
    StandinPlatform.now += 1001;
    Frame();
    const int32_t stopped = View().currentIndex;
    EXPECT_EQ(stopped, before + 3);
    EXPECT_EQ(Run(20, StandinPlatform.now + 200).back(), stopped);
    EXPECT_EQ(Key(EventKeyUp, KeyDown), EventNotHandled);
    EXPECT_EQ(View().heldKey, 0);
}

TEST_F(MenuRepeatTest, ReleasedKeysAndShiftDoNotRepeat)
{
    ASSERT_EQ(Press(KeyDown), EventHandled);
    ASSERT_EQ(Key(EventKeyUp, KeyDown), EventNotHandled);
    EXPECT_EQ(Run(10, 2000).back(), 1);

    // Shift neither starts nor refreshes a repeat.
    ASSERT_EQ(Press(KeyLeftShift), EventNotHandled);
    EXPECT_EQ(View().heldKey, 0);

    // Let go while the menu was hidden: shown again, the key does not go on by itself.
    ASSERT_EQ(Press(KeyDown), EventHandled);
    const int32_t start = View().currentIndex;
    ASSERT_EQ(MenuSetMode(MenuHidden), 1);
    StandinPlatform.now += 400;
    EXPECT_EQ(Key(EventKeyUp, KeyDown), EventNotHandled);
    ASSERT_EQ(MenuSetMode(MenuShown), 1);
    EXPECT_EQ(Run(10, StandinPlatform.now + 600).back(), start);
}

TEST_F(MenuTest, FloatDragsChangeTheValueOnlyInTheMenusOwnDrag)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    int32_t toggle = 0;
    float real = 0.5f;
    Changes = 0;
    ASSERT_EQ(MenuAddToggle("Switch", &toggle, nullptr), 1);
    ASSERT_EQ(MenuAddFloat("Real", &real, CountChanges, 0.0f, 2.0f, 0.01f), 1);
    MouseEvent mouse = {100, 100, 0, 0, 0, 0};

    // A press the menu did not take (the entry under it is no float) begins the application's
    // gesture; the wheel then puts the float under it. The rest of that gesture is not the
    // menu's.
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonDown, &mouse), EventNotHandled);
    EXPECT_EQ(Wheel(0), EventHandled);
    ASSERT_STREQ(View().currentLabel, "Real");
    mouse.dx = 10;
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventNotHandled);
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonUp, nullptr), EventNotHandled);
    EXPECT_FLOAT_EQ(real, 0.5f);
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(MenuMouseHandler(EventRightButtonDown, &mouse), EventNotHandled);

    // Its own drag: across counts when wider, up counts when taller.
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonDown, &mouse), EventHandled);
    EXPECT_EQ(View().dragging, 1);
    mouse = MouseEvent{110, 100, 10, 3, 0, 0};
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventHandled);
    EXPECT_FLOAT_EQ(real, 0.5f + 2.0f * 10 * 0.002f);
    mouse = MouseEvent{110, 95, 1, -5, 0, 0};
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventHandled);
    EXPECT_FLOAT_EQ(real, 0.54f + 2.0f * 5 * 0.002f);
    mouse = MouseEvent{110, 95, 0, 0, 0, 0};
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventHandled);
    EXPECT_EQ(Changes, 2);
    mouse = MouseEvent{900, 95, 5000, 0, 0, 0};
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventHandled);
    EXPECT_FLOAT_EQ(real, 2.0f);
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonUp, nullptr), EventHandled);
    EXPECT_EQ(View().dragging, 0);
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventNotHandled);

    // The wheel takes the float away in the middle of a drag: the button-up is the scene's.
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonDown, &mouse), EventHandled);
    EXPECT_EQ(Wheel(1), EventHandled);
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventNotHandled);
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonUp, nullptr), EventNotHandled);
    EXPECT_EQ(View().dragging, 0);
}

// The lines the window may use beside the logo (as the last end-update placed it), in a frame
// buffer of `height` pixels.
static int32_t LinesBesideLogo(int32_t height)
{
    const Rect *logo = LogoGetRect();
    return height / 14 - 2 - (logo && logo->height >= 0 ? logo->height / 14 : 0);
}

TEST_F(MenuTest, ScrollingWindowStaysInsideTheEntriesAtEveryHeight)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    RegisterViewerEntries();
    Viewer.loaded = 1;
    Viewer.normals = 1;
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(Frame(), 1);
    // 640 x 480: 32 lines, 2 of them the logo's; all 14 entries fit and the window ends at the
    // last of them.
    EXPECT_EQ(LinesBesideLogo(480), 30);
    EXPECT_EQ(View().firstVisible, 0);
    EXPECT_EQ(View().lastVisible, 13);

    // Every height, with the window's aspect and with a view window that makes the logo tall
    // enough to leave fewer than three lines; the current entry wanders meanwhile.
    const float aspects[] = {0.375f, 0.1f};
    int32_t shown = 0, empty = 0;
    CameraEndUpdate(camera);
    for (float aspect : aspects) {
        ASSERT_EQ(CameraSetViewWindow(camera, 0.5f, aspect), camera);
        for (int32_t height = 480; height >= 40; --height) {
            SCOPED_TRACE(height);
            Raster *view = SubRaster(0, 0, 640, height);
            ASSERT_NE(view, nullptr);
            CameraSetRaster(camera, view);
            for (int32_t frame = 0; frame < 2; ++frame) {
                Press(height % 7 < 3 ? KeyDown : KeyUp);
                Key(EventKeyUp, KeyDown);
                ASSERT_EQ(CameraBeginUpdate(camera), camera);
                const int32_t lines = LinesBesideLogo(height);
                DrawCalls.clear();
                const int32_t laidOut = MenuRender(camera, nullptr);
                const MenuView after = View();
                if (height <= 42 || lines < 3) {
                    EXPECT_EQ(laidOut, 0);
                    EXPECT_TRUE(DrawCalls.empty());
                } else {
                    EXPECT_EQ(laidOut, 1);
                    EXPECT_FALSE(DrawCalls.empty());
                    EXPECT_GE(after.firstVisible, 0);
                    EXPECT_LE(after.firstVisible, after.currentIndex);
                    EXPECT_LE(after.currentIndex, after.lastVisible);
                    EXPECT_LE(after.lastVisible, 13);
                    EXPECT_LE(after.lastVisible - after.firstVisible, lines - 3);
                }
                (laidOut ? shown : empty) += frame;
                CameraEndUpdate(camera);
            }
            CameraSetRaster(camera, window);
            RasterDestroy(view);
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(empty, 0) << "no height left fewer than three lines beside the logo";
    ASSERT_EQ(CameraSetViewWindow(camera, 0.5f, 0.375f), camera);
    CameraBeginUpdate(camera);
}

TEST_F(MenuTest, AWindowWithRoomToSpareTakesBackOneLineAFrame)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    RegisterViewerEntries();
    Viewer.loaded = 1;
    Viewer.normals = 1;
    CameraEndUpdate(camera);
    Raster *view = SubRaster(0, 0, 640, 140);   // 8 lines, none of them the logo's
    ASSERT_NE(view, nullptr);
    CameraSetRaster(camera, view);
    CameraBeginUpdate(camera);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(LinesBesideLogo(140), 8);
    for (int32_t i = 0; i < 13; ++i) {
        Press(KeyDown);
    }
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(View().currentIndex, 13);
    EXPECT_EQ(View().firstVisible, 8);
    EXPECT_EQ(View().lastVisible, 13);

    CameraEndUpdate(camera);
    CameraSetRaster(camera, window);
    RasterDestroy(view);
    CameraBeginUpdate(camera);
    for (int32_t first = 7; first >= 0; --first) {
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(View().firstVisible, first);
        EXPECT_EQ(View().lastVisible, 13);
    }
}

// Labels and value names longer than a drawn line: measured and drawn up to the line buffer's
// 255 characters, never past it.
TEST_F(MenuTest, TextsLongerThanALineAreCut)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    const std::string label(1000, 'L');
    const std::string name(600, 'n');
    const char *const names[] = {name.c_str(), "short"};
    int32_t choice = 0, toggle = 0;
    float real = 0.0f;
    ASSERT_EQ(MenuAddInt(label.c_str(), &choice, nullptr, 0, 1, 1, names), 1);
    ASSERT_EQ(MenuAddSeparator(), 1);
    ASSERT_EQ(MenuAddToggle((std::string(400, 'T') + "_T").c_str(), &toggle, nullptr), 1);
    ASSERT_EQ(MenuAddFloat("Huge", &real, nullptr, -3e38f, 3e38f, 1e37f), 1);
    EXPECT_EQ(View().widestLabel, 255);
    EXPECT_EQ(std::strlen(View().currentLabel), 1000u) << "the label itself is kept whole";
    for (int32_t frame = 0; frame < 2; ++frame) {
        DrawCalls.clear();
        ASSERT_EQ(MenuRender(camera, nullptr), 1);
        int32_t quads = 0;
        for (const DrawCall &call : DrawCalls) {
            quads += call.indexCount / 6;
        }
        // Four lines of at most 255 characters (fewer reach the frame buffer).
        EXPECT_GT(quads, 0);
        EXPECT_LE(quads, 4 * 255);
        Press(KeyRight);
        Press(KeyDown);
        CameraEndUpdate(camera);
        CameraBeginUpdate(camera);
    }
}
