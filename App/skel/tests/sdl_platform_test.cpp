// SDL platform layer: frame pacing on an injected clock, the scancode table, and the
// translation of SDL events into skeleton events (repeat, Escape, first move, buttons, wheel,
// drops, activation, sizes). Events are built by hand and handed to PlatformHandleEvent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/sdl/pacing.h"
#include "App/skel/sdl/sdl_local.h"
#include "App/skel/skeleton.h"

// ---------------------------------------------------------------------------------------------
// Pacing

// Runs the pacer against a clock that advances one millisecond per pass, as a spinning loop
// would see it, and returns the times at which frames were rendered.
static std::vector<uint64_t> FrameTimes(int32_t rate, uint64_t start, uint64_t until)
{
    // The pacer starts zeroed and is set up again on each pass with the same rate; after the first
    // call with a nonzero rate, the later ones keep the step already computed.
    FramePacer pacer = {};
    uint64_t last = start;
    std::vector<uint64_t> frames;
    // Both ends are included, and at most one frame is recorded per millisecond, because the due
    // check is an if and not a loop.
    for (uint64_t now = start; now <= until; ++now) {
        PacerSetUp(&pacer, rate);
        if (PacerFrameDue(&pacer, last, now)) {
            frames.push_back(now);
            PacerAdvance(&pacer, &last);
        }
    }
    return frames;
}

// 1000 / 120 is 8 1/3 ms, so the whole step is 8 and the fraction 1/3. Three periods of 8, 8 and 9
// ms make 25 ms, which is exactly 120 frames a second.
TEST(Pacing, PeriodsAt120FpsRun8_8_9)
{
    FramePacer pacer = {};
    PacerSetUp(&pacer, 120);
    EXPECT_EQ(pacer.step, 8u);
    EXPECT_FLOAT_EQ(pacer.fraction, 1.0f / 3.0f);

    const std::vector<uint64_t> frames = FrameTimes(120, 1000, 1000 + 1000);
    // Nine periods are read below from ten frames, so a shorter run must end the test here instead
    // of indexing past the vector.
    ASSERT_GE(frames.size(), 10u);
    // The first frame is due strictly after one step; then periods of 8, 8, 9 repeat.
    EXPECT_EQ(frames[0], 1009u);
    // A frame is due when the clock has passed last + step. From 1000 the first deadline is 1008,
    // so the frame comes at 1009; the following frames come at 1017, 1025 and 1034, the last one
    // later by the carried millisecond.
    const uint64_t expected[] = {8, 8, 9, 8, 8, 9, 8, 8, 9};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(frames[i + 1] - frames[i], expected[i]) << "period " << i;
    }
    // No drift: 120 frames a second, to within the first.
    EXPECT_NEAR(double(frames.size()), 120.0, 1.0);
}

// The rate may change while the pacer runs, but a nonzero step is kept: asking for 50 after 120
// still leaves 8. Passing through rate 0 clears the step, and the next set-up then computes 1000 /
// 50 = 20 with no fraction.
TEST(Pacing, StepIsComputedOnceUntilTheRateWasZero)
{
    FramePacer pacer = {};
    PacerSetUp(&pacer, 120);
    PacerSetUp(&pacer, 50);
    EXPECT_EQ(pacer.step, 8u);
    PacerSetUp(&pacer, 0);
    EXPECT_EQ(pacer.step, 0u);
    PacerSetUp(&pacer, 50);
    EXPECT_EQ(pacer.step, 20u);
    EXPECT_FLOAT_EQ(pacer.fraction, 0.0f);
}

TEST(Pacing, UnlimitedRateRendersOnEveryPassOnceTheClockMoved)
{
    // Rate 0 gives a step of 0, so a frame is due as soon as the clock is past the last frame
    // time: not at 500, then at 501 to 510, ten frames.
    const std::vector<uint64_t> frames = FrameTimes(0, 500, 510);
    // Nothing at the activation time itself, then one frame per millisecond.
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames.front(), 501u);
}

TEST(Pacing, SlowFrameIsCaughtUpByWholePeriods)
{
    // Advancing moves the last time by one period and not to the current clock. The frame seen at
    // 11 leaves it at 10; at 46 the deadlines 20, 30 and 40 have passed and 50 has not, so three
    // frames follow and the last time ends at 40.
    FramePacer pacer = {};
    PacerSetUp(&pacer, 100);   // 10 ms periods
    uint64_t last = 0;
    ASSERT_TRUE(PacerFrameDue(&pacer, last, 11));
    PacerAdvance(&pacer, &last);
    // The frame took 35 ms: the deadlines stay on the 10 ms grid and three frames follow at once.
    const uint64_t now = 46;
    int backToBack = 0;
    while (PacerFrameDue(&pacer, last, now)) {
        PacerAdvance(&pacer, &last);
        ++backToBack;
    }
    EXPECT_EQ(backToBack, 3);
    EXPECT_EQ(last, 40u);
}

TEST(Pacing, NoStallWhereA32BitClockWouldWrap)
{
    // The start lies 256 ms below 2^32, so a run of 1000 ms crosses the 32-bit limit. The check on
    // the last frame proves that frames were still produced beyond it, and the count proves that
    // none were lost on the way.
    const uint64_t start = 0xFFFFFF00u;
    const std::vector<uint64_t> frames = FrameTimes(120, start, start + 1000);
    EXPECT_NEAR(double(frames.size()), 120.0, 1.0);
    EXPECT_GT(frames.back(), 0x100000000u);
}

// ---------------------------------------------------------------------------------------------
// Text for SDL

// Text for SDL keeps every valid UTF-8 sequence and shows each other byte as U+FFFD, so a name
// with a bad byte still shows as that name.
TEST(PlatformText, InvalidBytesBecomeReplacementCharacters)
{
    // U+FFFD in UTF-8, three bytes long; each rejected input byte adds one whole copy of it.
    const std::string r = "\xEF\xBF\xBD";
    // The number of replacements follows from moving on by one byte after a rejection. For ED A0
    // 80, the lead ED allows a second byte up to 9F, so ED is replaced; A0 and 80 cannot start a
    // sequence and are replaced too, three in all. In a new row, remember that a hex escape
    // swallows any hex digits that follow it, so a byte before such a letter or digit needs the
    // literal split.
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"plain.nrb", "plain.nrb"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"odd\xFF.nrb", "odd" + r + ".nrb"},
        {"\x80start", r + "start"},                     // a continuation byte alone
        {"cut\xE2\x82", "cut" + r + r},                 // a sequence the end cuts short
        {"\xC0\x80", r + r},                            // an overlong NUL
        {"\xED\xA0\x80", r + r + r},                    // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},            // beyond U+10FFFF
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PlatformTextUtf8(c.in), c.out) << c.in;
    }
    // A null pointer is read as empty text.
    EXPECT_EQ(PlatformTextUtf8(nullptr), "");
}

// ---------------------------------------------------------------------------------------------
// Scancodes

TEST(Scancodes, TranslateToSet1IndicesAndKeyCodes)
{
    // One row checks both halves of the translation: scancode to set-1 index, then index to key
    // code.
    struct Case {
        SDL_Scancode scancode;
        int32_t index;
        int32_t code;
    };
    // Extended keys have 0x80 added to the index of the key they share a code with: Enter is 0x1C
    // and keypad Enter 0x9C, keypad 7 is 0x47 and Home 0xC7. Some rows share a result on purpose:
    // keypad 7 has no code of its own and gives KeyHome, and two scancodes meet at index 0x2B.
    // Scroll Lock and Print Screen have an index but no key code.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, KeyEscape},
        {SDL_SCANCODE_A, 0x1E, 'a'},
        {SDL_SCANCODE_Q, 0x10, 'q'},
        {SDL_SCANCODE_Z, 0x2C, 'z'},
        {SDL_SCANCODE_1, 0x02, '1'},
        {SDL_SCANCODE_0, 0x0B, '0'},
        {SDL_SCANCODE_SPACE, 0x39, ' '},
        {SDL_SCANCODE_RETURN, 0x1C, KeyEnter},
        {SDL_SCANCODE_KP_ENTER, 0x9C, KeyPadEnter},
        {SDL_SCANCODE_LSHIFT, 0x2A, KeyLeftShift},
        {SDL_SCANCODE_RSHIFT, 0x36, KeyRightShift},
        {SDL_SCANCODE_LCTRL, 0x1D, KeyLeftControl},
        {SDL_SCANCODE_RCTRL, 0x9D, KeyRightControl},
        {SDL_SCANCODE_LALT, 0x38, KeyLeftAlt},
        {SDL_SCANCODE_RALT, 0xB8, KeyRightAlt},
        {SDL_SCANCODE_UP, 0xC8, KeyUp},
        {SDL_SCANCODE_DOWN, 0xD0, KeyDown},
        {SDL_SCANCODE_LEFT, 0xCB, KeyLeft},
        {SDL_SCANCODE_RIGHT, 0xCD, KeyRight},
        {SDL_SCANCODE_PAGEUP, 0xC9, KeyPageUp},
        {SDL_SCANCODE_PAGEDOWN, 0xD1, KeyPageDown},
        {SDL_SCANCODE_HOME, 0xC7, KeyHome},
        {SDL_SCANCODE_END, 0xCF, KeyEnd},
        {SDL_SCANCODE_INSERT, 0xD2, KeyInsert},
        {SDL_SCANCODE_DELETE, 0xD3, KeyDelete},
        {SDL_SCANCODE_F1, 0x3B, KeyF1},
        {SDL_SCANCODE_F10, 0x44, 0x8A},
        {SDL_SCANCODE_F11, 0x57, 0x8B},
        {SDL_SCANCODE_F12, 0x58, KeyF12},
        {SDL_SCANCODE_KP_7, 0x47, KeyHome},
        {SDL_SCANCODE_KP_5, 0x4C, KeyPad5},
        {SDL_SCANCODE_KP_0, 0x52, KeyPad0},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5, KeyPadDivide},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37, KeyPadMultiply},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0xC5, KeyNumLock},
        {SDL_SCANCODE_SCROLLLOCK, 0x46, KeyNone},
        {SDL_SCANCODE_NONUSHASH, 0x2B, '#'},
        {SDL_SCANCODE_BACKSLASH, 0x2B, '#'},
        {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\'},
        {SDL_SCANCODE_GRAVE, 0x29, '`'},
        {SDL_SCANCODE_APOSTROPHE, 0x28, '\''},
        {SDL_SCANCODE_BACKSPACE, 0x0E, KeyBackspace},
        {SDL_SCANCODE_TAB, 0x0F, KeyTab},
        {SDL_SCANCODE_CAPSLOCK, 0x3A, KeyCapsLock},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7, KeyNone},
        {SDL_SCANCODE_UNKNOWN, 0x00, KeyNone},
    };
    for (const Case &c : cases) {
        const int32_t index = PlatformKeyIndex(c.scancode);
        EXPECT_EQ(index, c.index) << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(KeyCodeFromIndex(index), c.code) << SDL_GetScancodeName(c.scancode);
    }
    // Values below and just past SDL's table must not index it; they give 0, the index of an
    // unknown key, which translates to KeyNone.
    EXPECT_EQ(PlatformKeyIndex(SDL_Scancode(-3)), 0);
    EXPECT_EQ(PlatformKeyIndex(SDL_Scancode(SDL_NUM_SCANCODES)), 0);

    // Every letter and digit key reaches its character.
    for (int i = 0; i < 26; ++i) {
        // SDL numbers the letter scancodes consecutively from A to Z, so an offset from A names
        // the letter.
        EXPECT_EQ(KeyCodeFromIndex(PlatformKeyIndex(SDL_Scancode(SDL_SCANCODE_A + i))), 'a' + i);
    }
    // The loop stops at 9 because SDL places the 0 key after 9, not before 1; the 0 key has its
    // own row in the table above.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(KeyCodeFromIndex(PlatformKeyIndex(SDL_Scancode(SDL_SCANCODE_1 + i))), '1' + i);
    }
}

// ---------------------------------------------------------------------------------------------
// Event translation

struct SeenEvent {
    int32_t code;
    std::string via;       // "app", "key" or "mouse"
    KeyEvent key;
    MouseEvent mouse;
    int32_t value;         // wheel and activation payloads
    std::string text;      // file names
    // Tells an event sent without a payload, as button releases are, from one whose payload held
    // zeros.
    bool hasPayload;
};

// The application, keyboard and mouse handlers all append to this one list, so a test can check
// the order of events across the three routes.
static std::vector<SeenEvent> Seen;
static CameraSizeRect ForcedSize;   // a camera-size answer that replaces the size, if set

// Records the event and leaves it to the skeleton's defaults. Keyboard and mouse events do not
// come here, since those dispatchers go straight to the input-handler slots.
static EventResult TestApplication(int32_t code, void *payload)
{
    SeenEvent seen = {code, "app", {}, {}, 0, "", payload != nullptr};
    if (code == EventFileLoad) {
        seen.text = static_cast<const char *>(payload);
    } else if (code == EventActivate) {
        seen.value = *static_cast<int32_t *>(payload);
    } else if (code == EventCameraSize) {
        CameraSizeRect *rect = static_cast<CameraSizeRect *>(payload);
        // Width and height are packed into one number, 400 x 300 becoming 4000300, which stays
        // unambiguous while the height is below 10000. The size is recorded before any
        // replacement, so the entry shows what the platform offered.
        seen.value = rect->width * 10000 + rect->height;
        // A width above 0 marks the replacement as set; the zeroed rectangle from SetUp leaves the
        // offered size alone.
        if (ForcedSize.width > 0) {
            *rect = ForcedSize;
        }
    }
    Seen.push_back(seen);
    return EventNotHandled;
}

// Every event goes to the test's application first, as the application's entry point sets up.
[[maybe_unused]] static const bool TestApplicationSet =
    (SkeletonSetEventHandler(TestApplication), true);

// Copies the key out of the payload, because the event lives only as long as the sender keeps it,
// and needs a payload that is not null.
static EventResult KeyHandler(int32_t code, void *payload)
{
    SeenEvent seen = {code, "key", *static_cast<KeyEvent *>(payload), {}, 0, "", true};
    Seen.push_back(seen);
    return EventHandled;
}

static EventResult MouseHandler(int32_t code, void *payload)
{
    SeenEvent seen = {code, "mouse", {}, {}, 0, "", payload != nullptr};
    // The event code decides the payload's type: the wheel sends an int32_t, moves and presses a
    // MouseEvent, and releases nothing, hence the null test.
    if (code == EventMouseWheel) {
        seen.value = *static_cast<int32_t *>(payload);
    } else if (payload) {
        seen.mouse = *static_cast<MouseEvent *>(payload);
    }
    Seen.push_back(seen);
    return EventHandled;
}

class SdlEventTest : public ::testing::Test {
protected:
    // The skeleton, platform and SDL state are global and outlive a test, so each one starts by
    // resetting them. The defaults must come before the registrations, because they empty the
    // input-handler slots; they leave the application's handler in place.
    void SetUp() override
    {
        Seen.clear();
        ForcedSize = CameraSizeRect{};
        SkeletonSetDefaults();
        RegisterInputHandler(InputKeyboard, KeyHandler);
        RegisterInputHandler(InputMouse, MouseHandler);
        // SkeletonSetDefaults does not touch this state, so it is set by hand to that of an active
        // window with a running engine.
        Sdl.active = 1;
        Sdl.engineRunning = 1;
        Sdl.haveLastMouse = 0;
        Sdl.inDrop = 0;
        Sdl.droppedFiles.clear();
        // SDL keeps the modifier state for the whole process, so a modifier set by an earlier test
        // would otherwise show up in a later press.
        SDL_SetModState(KMOD_NONE);
    }

    // The modifiers travel in the key event itself. SDL's mouse button events have no such field,
    // which is why the button test sets SDL's global state instead.
    static int32_t Key(Uint32 type, SDL_Scancode scancode, Uint8 repeat = 0,
                       Uint16 mod = KMOD_NONE)
    {
        SDL_Event event = {};
        event.type = type;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        event.key.repeat = repeat;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        return PlatformHandleEvent(&event);
    }

    // The relative fields stay zero, so any movement a test sees was worked out from successive
    // positions.
    static void Motion(int x, int y)
    {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        PlatformHandleEvent(&event);
    }

    static void Button(Uint8 button, bool pressed, int x = 0, int y = 0)
    {
        SDL_Event event = {};
        event.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = button;
        event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        PlatformHandleEvent(&event);
    }

    static void Wheel(int x, int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL)
    {
        SDL_Event event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.x = x;
        event.wheel.y = y;
        event.wheel.direction = direction;
        PlatformHandleEvent(&event);
    }

    // The event carries no size, so the size tests change the real window before sending it.
    static int32_t Window(Uint8 which)
    {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = which;
        return PlatformHandleEvent(&event);
    }

    static void Drop(Uint32 type, const char *file = nullptr)
    {
        SDL_Event event = {};
        event.type = type;
        // In SDL 2 the receiver of a drop event frees the file name with SDL_free, so it must be
        // an SDL allocation and not the caller's literal.
        event.drop.file = file ? SDL_strdup(file) : nullptr;
        PlatformHandleEvent(&event);
    }
};

TEST_F(SdlEventTest, KeyDownOnceAndRepeatsDropped)
{
    Key(SDL_KEYDOWN, SDL_SCANCODE_A);
    Key(SDL_KEYDOWN, SDL_SCANCODE_A, 1);
    Key(SDL_KEYDOWN, SDL_SCANCODE_A, 1);
    Key(SDL_KEYUP, SDL_SCANCODE_A);
    // Four events go in and two come out: the first press and the release.
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].code, EventKeyDown);
    EXPECT_EQ(Seen[0].key.keyIndex, 0x1E);
    EXPECT_EQ(Seen[0].key.keyCode, 'a');
    EXPECT_EQ(Seen[1].code, EventKeyUp);
    EXPECT_EQ(Seen[1].key.keyCode, 'a');
    EXPECT_EQ(Skeleton.quit, 0);
}

TEST_F(SdlEventTest, EscapeQuitsAfterTheKeyboardHandlerSawItButNotWithAlt)
{
    // Alt with Escape still reaches the keyboard handler but does not quit.
    Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, 0, KMOD_LALT);
    EXPECT_EQ(Skeleton.quit, 0);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].via, "key");

    Seen.clear();
    Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Skeleton.quit, 1);
    ASSERT_EQ(Seen.size(), 2u);
    // The keyboard handler answers EventHandled, yet the quit event still follows it through the
    // dispatcher, which tells the application and then sets the quit flag.
    EXPECT_EQ(Seen[0].via, "key");
    EXPECT_EQ(Seen[0].key.keyCode, KeyEscape);
    EXPECT_EQ(Seen[1].via, "app");
    EXPECT_EQ(Seen[1].code, EventQuit);
}

TEST_F(SdlEventTest, FirstMoveAfterStartOrWarpIsSwallowed)
{
    // With no earlier position there is nothing to subtract, so the first move just sets the
    // reference. The second gives 13 - 10 = 3 and 16 - 20 = -4.
    Motion(10, 20);
    EXPECT_TRUE(Seen.empty());
    Motion(13, 16);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].code, EventMouseMove);
    EXPECT_FLOAT_EQ(Seen[0].mouse.x, 13.0f);
    EXPECT_FLOAT_EQ(Seen[0].mouse.dx, 3.0f);
    EXPECT_FLOAT_EQ(Seen[0].mouse.dy, -4.0f);

    // WarpMouse forgets the last position before it looks for a window, so the next move is
    // swallowed here even though this fixture creates none. Otherwise the jump itself would be
    // reported as movement.
    WarpMouse(50.0f, 50.0f);
    Seen.clear();
    Motion(50, 50);
    EXPECT_TRUE(Seen.empty());
    Motion(51, 50);
    EXPECT_EQ(Seen.size(), 1u);

    // An inactive window sees no moves at all.
    Sdl.active = 0;
    Seen.clear();
    Motion(60, 60);
    EXPECT_TRUE(Seen.empty());
}

TEST_F(SdlEventTest, ButtonsCarryShiftAndControlAtThePress)
{
    SDL_SetModState(KMOD_LSHIFT);
    Button(SDL_BUTTON_LEFT, true, 7, 9);
    SDL_SetModState(KMOD_RCTRL);
    Button(SDL_BUTTON_RIGHT, true);
    SDL_SetModState(KMOD_NONE);
    // The middle button has no skeleton event, so five calls leave four entries.
    Button(SDL_BUTTON_MIDDLE, true);
    Button(SDL_BUTTON_LEFT, false);
    Button(SDL_BUTTON_RIGHT, false);
    ASSERT_EQ(Seen.size(), 4u);
    EXPECT_EQ(Seen[0].code, EventLeftButtonDown);
    EXPECT_FLOAT_EQ(Seen[0].mouse.x, 7.0f);
    EXPECT_FLOAT_EQ(Seen[0].mouse.y, 9.0f);
    EXPECT_EQ(Seen[0].mouse.shift, 1);
    EXPECT_EQ(Seen[0].mouse.control, 0);
    EXPECT_EQ(Seen[1].code, EventRightButtonDown);
    EXPECT_EQ(Seen[1].mouse.shift, 0);
    EXPECT_EQ(Seen[1].mouse.control, 1);
    EXPECT_EQ(Seen[2].code, EventLeftButtonUp);
    EXPECT_FALSE(Seen[2].hasPayload);
    EXPECT_EQ(Seen[3].code, EventRightButtonUp);
}

TEST_F(SdlEventTest, WheelDirection)
{
    Wheel(0, 1);
    // A turn of two notches gives one event; the payload holds the direction and not the amount.
    Wheel(0, -2);
    Wheel(0, 0);                               // no movement at all counts as forward
    Wheel(3, 0);                               // a horizontal scroll is ignored
    Wheel(0, 1, SDL_MOUSEWHEEL_FLIPPED);       // natural scrolling reports the turn reversed
    ASSERT_EQ(Seen.size(), 4u);
    EXPECT_EQ(Seen[0].value, 1);
    EXPECT_EQ(Seen[1].value, 0);
    EXPECT_EQ(Seen[2].value, 1);
    EXPECT_EQ(Seen[3].value, 0);
    for (const SeenEvent &e : Seen) {
        EXPECT_EQ(e.code, EventMouseWheel);
    }
}

TEST_F(SdlEventTest, DropIsDispatchedAsOneDropLastFileFirst)
{
    Drop(SDL_DROPBEGIN);
    Drop(SDL_DROPFILE, "/tmp/a.nrb");
    Drop(SDL_DROPFILE, "/tmp/b c.nrb");
    Drop(SDL_DROPFILE, "/tmp/c.nrb");
    EXPECT_TRUE(Seen.empty());   // nothing before the drop is complete
    // Completion releases the collected files in reverse order of arrival.
    Drop(SDL_DROPCOMPLETE);
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0].text, "/tmp/c.nrb");
    EXPECT_EQ(Seen[1].text, "/tmp/b c.nrb");
    EXPECT_EQ(Seen[2].text, "/tmp/a.nrb");
    for (const SeenEvent &e : Seen) {
        EXPECT_EQ(e.code, EventFileLoad);
    }

    // A file that arrives on its own is a drop of one.
    Seen.clear();
    // No begin event came before this file, so it is dispatched at once instead of waiting for a
    // completion.
    Drop(SDL_DROPFILE, "/tmp/d.nrb");
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].text, "/tmp/d.nrb");
}

TEST_F(SdlEventTest, ActivationRestartsPacingAndCloseQuits)
{
    // Cleared so that a restart of pacing shows up as a time above 0.
    Platform.lastFrameTime = 0;
    EXPECT_EQ(Window(SDL_WINDOWEVENT_FOCUS_LOST), 0);
    EXPECT_EQ(Sdl.active, 0);
    EXPECT_GE(Sdl.nextTimerTick, ReadTimeMs());
    // SDL's clock counts from its own start and may still read 0 here; the delay makes the time
    // stored on regaining focus greater than 0.
    SDL_Delay(2);
    EXPECT_EQ(Window(SDL_WINDOWEVENT_FOCUS_GAINED), 0);
    EXPECT_EQ(Sdl.active, 1);
    EXPECT_GT(Platform.lastFrameTime, 0u);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].code, EventActivate);
    EXPECT_EQ(Seen[0].value, 0);
    EXPECT_EQ(Seen[1].value, 1);

    // Closing the window and SDL's quit event both make the handler return 1, where the focus
    // changes above returned 0.
    EXPECT_EQ(Window(SDL_WINDOWEVENT_CLOSE), 1);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    EXPECT_EQ(PlatformHandleEvent(&quit), 1);
}

// With a real (hidden) window on the X display.
class SdlWindowTest : public SdlEventTest {
protected:
    // The base set-up runs first. A failed assertion in here skips the test body, but TearDown
    // still runs.
    void SetUp() override
    {
        SdlEventTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Platform.window = SDL_CreateWindow("sdl platform test", 0, 0, 320, 240,
                                      SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        ASSERT_NE(SdlWindow(), nullptr) << SDL_GetError();
        // Matches the size of the window just created, so that an event with an unchanged size is
        // recognised as no change.
        Sdl.rememberedWidth = 320;
        Sdl.rememberedHeight = 240;
        Sdl.sizeForced = 0;
    }

    void TearDown() override
    {
        SDL_DestroyWindow(SdlWindow());
        // SkeletonSetDefaults does not clear the window, so a later test would otherwise find a
        // pointer to a destroyed one.
        Platform.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

TEST_F(SdlWindowTest, SizeChangesAreHandedOnOnce)
{
    EXPECT_EQ(Window(SDL_WINDOWEVENT_SIZE_CHANGED), 0);   // same size as before: nothing
    EXPECT_TRUE(Seen.empty());

    SDL_SetWindowSize(SdlWindow(), 400, 300);
    Window(SDL_WINDOWEVENT_SIZE_CHANGED);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].code, EventIdle);   // one frame at the old size first
    EXPECT_EQ(Seen[1].code, EventCameraSize);
    EXPECT_EQ(Seen[1].value, 400 * 10000 + 300);
    EXPECT_EQ(Sdl.sizeForced, 0);

    // Before the engine runs, sizes are remembered but not handed on.
    Sdl.engineRunning = 0;
    Seen.clear();
    SDL_SetWindowSize(SdlWindow(), 420, 310);
    Window(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_TRUE(Seen.empty());
}

TEST_F(SdlWindowTest, AReplacedSizeSizesTheWindowToTheApplicationsClientSize)
{
    // The client size and the forced answer are the same 360 x 270: the answer marks the size as
    // replaced, and the client size is what the window is given at the next change.
    Skeleton.clientWidth = 360;
    Skeleton.clientHeight = 270;
    ForcedSize = CameraSizeRect{0, 0, 360, 270};
    SDL_SetWindowSize(SdlWindow(), 500, 400);
    Window(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_EQ(Sdl.sizeForced, 1);

    // The next change of size gives the window the application's size again.
    Seen.clear();
    // The application now accepts whatever it is offered, so the 360 x 270 found below comes from
    // the client size and not from a new answer.
    ForcedSize = CameraSizeRect{};
    SDL_SetWindowSize(SdlWindow(), 510, 410);
    Window(SDL_WINDOWEVENT_SIZE_CHANGED);
    int w = 0, h = 0;
    SDL_GetWindowSize(SdlWindow(), &w, &h);
    EXPECT_EQ(w, 360);
    EXPECT_EQ(h, 270);
    ASSERT_FALSE(Seen.empty());
    // The last entry is checked because other events may be recorded before the final size.
    EXPECT_EQ(Seen.back().code, EventCameraSize);
    EXPECT_EQ(Seen.back().value, 360 * 10000 + 270);
}

TEST_F(SdlWindowTest, ErrorMessageReleasesHeldKeysWritesStderrAndRestartsPacing)
{
    // Without a reachable display the box cannot open, so the call returns at once; everything
    // around the box is still done.
    const std::string display = SDL_getenv("DISPLAY") ? SDL_getenv("DISPLAY") : "";
    setenv("DISPLAY", ":4999", 1);
    // The title is kept as a pointer, which a literal outlives; the next SetUp restores the
    // default.
    Skeleton.windowTitle = "Title";
    Platform.lastFrameTime = 0;
    // Capturing starts right before the call and ends right after it, so that the text can be
    // searched. A search is used and not an exact match, because other lines may reach standard
    // error; the line break in the message must come out as a space.
    testing::internal::CaptureStderr();
    ShowErrorMessage("File x.nrb\ndoes not contain a surface.");
    const std::string err = testing::internal::GetCapturedStderr();
    setenv("DISPLAY", display.c_str(), 1);

    EXPECT_NE(err.find("Title: File x.nrb does not contain a surface.\n"), std::string::npos)
        << err;
    ASSERT_FALSE(Seen.empty());
    // The release comes before the box opens, with 0xff as both index and code, so that the
    // application can drop every held key.
    EXPECT_EQ(Seen[0].code, EventKeyUp);
    EXPECT_EQ(Seen[0].key.keyIndex, 0xff);
    EXPECT_EQ(Seen[0].key.keyCode, 0xff);
    EXPECT_GT(Platform.lastFrameTime, 0u);
}
