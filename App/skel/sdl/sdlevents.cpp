// Event translation: each SDL event becomes the skeleton event the matching window message
// gives (sizes, activation, keys, mouse, wheel, drops, close). Entry point: PlatformHandleEvent.
#include "App/skel/platform.h"
#include "App/skel/sdl/sdl_local.h"
#include "App/skel/sdl/sdlpixels.h"

static void PlatformWindowPosChanged();

static bool WindowIsMaximised()
{
    return SdlWindow() && (SDL_GetWindowFlags(SdlWindow()) & SDL_WINDOW_MAXIMIZED);
}

// A new client size, in drawable pixels. The camera-size handler may replace it (a full-screen
// mode does); the window is then sized to the application's client size.
static void PlatformSize(int32_t width, int32_t height)
{
    CameraSizeRect rect = {0, 0, width, height};
    if (Sdl.engineRunning && width > 0 && height > 0) {
        DispatchEvent(EventCameraSize, &rect);
    }
    if (rect.width != width && rect.height != height) {
        Sdl.sizeForced = 1;
        SDL_CaptureMouse(SDL_FALSE);
        if (WindowIsMaximised()) {
            PlatformWindowPosChanged();
        }
    } else {
        Sdl.sizeForced = 0;
    }
}

static void PlatformWindowPosChanged()
{
    if (!SdlWindow() || Sdl.windowPosDepth > 0) {
        return;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(SdlWindow(), &width, &height);
    if (width == Sdl.rememberedWidth && height == Sdl.rememberedHeight && !WindowIsMaximised()) {
        return;
    }
    ++Sdl.windowPosDepth;
    if (Sdl.engineRunning) {
        DispatchEvent(EventIdle, nullptr);   // one frame at the old size
    }
    if (Sdl.sizeForced) {
        width = Skeleton.clientWidth;
        height = Skeleton.clientHeight;
        SDL_SetWindowSize(SdlWindow(), width, height);
    }
    Sdl.rememberedWidth = width;
    Sdl.rememberedHeight = height;
    // The camera gets every pixel of the drawable, which a scaled desktop makes larger than
    // the window's size in units.
    int32_t pixelsWide = 0;
    int32_t pixelsHigh = 0;
    PlatformDrawableSize(SdlWindow(), &pixelsWide, &pixelsHigh);
    PlatformSize(pixelsWide, pixelsHigh);
    --Sdl.windowPosDepth;
}

static void PlatformActivate(int32_t active)
{
    Sdl.active = active;
    DispatchEvent(EventActivate, &active);
    if (active) {
        // Pacing restarts at the activation; the inactive tick stops.
        Platform.lastFrameTime = ReadTimeMs();
    } else {
        Sdl.nextTimerTick = ReadTimeMs() + InactiveTickMs;
    }
}

// Returns 1 when the event ends the main loop.
static int32_t PlatformWindowEvent(const SDL_WindowEvent &window)
{
    switch (window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        PlatformWindowPosChanged();
        return 0;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        PlatformActivate(1);
        return 0;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        PlatformActivate(0);
        return 0;
    case SDL_WINDOWEVENT_CLOSE:
        if (SdlWindow()) {
            SDL_SetWindowGrab(SdlWindow(), SDL_FALSE);
        }
        return 1;
    default:
        return 0;
    }
}

static void PlatformKeyDown(const SDL_KeyboardEvent &key)
{
    if (key.repeat) {
        return;   // repetition is the application's business
    }
    KeyEvent event;
    event.keyIndex = PlatformKeyIndex(key.keysym.scancode);
    event.keyCode = KeyCodeFromIndex(event.keyIndex);
    DispatchKeyEvent(EventKeyDown, &event);
    // With Alt held the key is a system key, and Escape does not quit.
    if (event.keyCode == KeyEscape && !(key.keysym.mod & KMOD_ALT)) {
        DispatchEvent(EventQuit, nullptr);
    }
}

static void PlatformKeyUp(const SDL_KeyboardEvent &key)
{
    KeyEvent event;
    event.keyIndex = PlatformKeyIndex(key.keysym.scancode);
    event.keyCode = KeyCodeFromIndex(event.keyIndex);
    DispatchKeyEvent(EventKeyUp, &event);
}

static void PlatformMouseMove(const SDL_MouseMotionEvent &motion)
{
    if (!Sdl.active) {
        return;
    }
    float x = float(motion.x);
    float y = float(motion.y);
    PlatformWindowToPixels(SdlWindow(), &x, &y);
    if (Sdl.haveLastMouse) {
        MouseEvent event = {};
        event.x = x;
        event.y = y;
        event.dx = x - Platform.lastMouseX;
        event.dy = y - Platform.lastMouseY;
        DispatchMouseEvent(EventMouseMove, &event);
    } else {
        Sdl.haveLastMouse = 1;
    }
    Platform.lastMouseX = x;
    Platform.lastMouseY = y;
}

static void PlatformMouseButton(const SDL_MouseButtonEvent &button)
{
    int32_t code;
    if (button.button == SDL_BUTTON_LEFT) {
        code = button.state == SDL_PRESSED ? EventLeftButtonDown : EventLeftButtonUp;
    } else if (button.button == SDL_BUTTON_RIGHT) {
        code = button.state == SDL_PRESSED ? EventRightButtonDown : EventRightButtonUp;
    } else {
        return;   // the middle and extra buttons are not used
    }
    if (button.state != SDL_PRESSED) {
        SDL_CaptureMouse(SDL_FALSE);
        DispatchMouseEvent(code, nullptr);
        return;
    }
    SDL_CaptureMouse(SDL_TRUE);
    const SDL_Keymod mod = SDL_GetModState();
    MouseEvent event = {};
    event.x = float(button.x);
    event.y = float(button.y);
    PlatformWindowToPixels(SdlWindow(), &event.x, &event.y);
    event.shift = (mod & KMOD_SHIFT) ? 1 : 0;
    event.control = (mod & KMOD_CTRL) ? 1 : 0;
    DispatchMouseEvent(code, &event);
}

static void PlatformMouseWheel(const SDL_MouseWheelEvent &wheel)
{
    int32_t y = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    if (y == 0 && wheel.x != 0) {
        return;   // a horizontal scroll is not a turn of the wheel
    }
    int32_t forward = y >= 0 ? 1 : 0;
    DispatchMouseEvent(EventMouseWheel, &forward);
}

// SDL hands a drop over one file at a time; the skeleton gets it as one drop, last file first.
static void PlatformDropFinish()
{
    std::vector<std::string> files;
    files.swap(Sdl.droppedFiles);
    Sdl.inDrop = 0;
    for (size_t i = files.size(); i-- > 0;) {
        DispatchEvent(EventFileLoad, const_cast<char *>(files[i].c_str()));
    }
}

static void PlatformDropFile(char *file)
{
    if (file) {
        Sdl.droppedFiles.emplace_back(file);
    }
    // A file outside a begin/complete bracket is a drop of its own.
    if (!Sdl.inDrop) {
        PlatformDropFinish();
    }
}

int32_t PlatformHandleEvent(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_QUIT:
        return 1;
    case SDL_WINDOWEVENT:
        return PlatformWindowEvent(event->window);
    case SDL_KEYDOWN:
        PlatformKeyDown(event->key);
        return 0;
    case SDL_KEYUP:
        PlatformKeyUp(event->key);
        return 0;
    case SDL_MOUSEMOTION:
        PlatformMouseMove(event->motion);
        return 0;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        PlatformMouseButton(event->button);
        return 0;
    case SDL_MOUSEWHEEL:
        PlatformMouseWheel(event->wheel);
        return 0;
    case SDL_DROPBEGIN:
        Sdl.inDrop = 1;
        Sdl.droppedFiles.clear();
        return 0;
    case SDL_DROPFILE:
        PlatformDropFile(event->drop.file);
        SDL_free(event->drop.file);
        return 0;
    case SDL_DROPTEXT:
        SDL_free(event->drop.file);
        return 0;
    case SDL_DROPCOMPLETE:
        PlatformDropFinish();
        return 0;
    default:
        return 0;
    }
}
