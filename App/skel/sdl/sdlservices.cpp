// Platform services for the skeleton and the application: window title, error box and error
// log, clock, presentation, mouse warping and the device chooser (its dialog is devicedialog.h;
// platform paths are in sdlpath.cpp, UTF-8 for SDL in sdltext.cpp).
#include <cstdio>
#include <cstring>
#include <string>

#include "App/skel/platform.h"
#include "App/skel/sdl/devicedialog.h"
#include "App/skel/sdl/sdl_local.h"
#include "App/skel/sdl/sdlsnapshot.h"
#include "App/skel/sdl/sdlpixels.h"
#include "engine/core/camera.h"

PlatformState Platform;

int32_t SetWindowTitle(const char *text)
{
    if (!SdlWindow() || !text) {
        return 0;
    }
    // SDL sets the UTF-8 title window managers read; a path's bytes need not be UTF-8.
    SDL_SetWindowTitle(SdlWindow(), PlatformTextUtf8(text).c_str());
    return 1;
}

// One line on standard error: the title, then the text with its line breaks as spaces.
static void PlatformLogLine(const std::string &title, const std::string &text)
{
    std::string line = text;
    for (char &c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), line.c_str());
    std::fflush(stderr);
}

void LogErrorMessage(const char *text)
{
    PlatformLogLine(PlatformTextUtf8(Skeleton.windowTitle), PlatformTextUtf8(text));
}

void ShowErrorMessage(const char *text)
{
    // A key held while the box is open would otherwise stay down for the application.
    KeyEvent release = {0xff, 0xff};
    DispatchKeyEvent(EventKeyUp, &release);

    const std::string title = PlatformTextUtf8(Skeleton.windowTitle);
    const std::string shown = PlatformTextUtf8(text);
    PlatformLogLine(title, shown);
    if (SdlSnapshot.active) {
        // Nobody is there to close a box: the message stays on standard error, and the run
        // counts it as a failure.
        ++SdlSnapshot.errors;
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), shown.c_str(), nullptr);

    // The box stopped the loop; frames resume from now instead of catching up on the time the
    // box was open.
    Platform.lastFrameTime = ReadTimeMs();
}

int32_t PlatformReadsStartupList()
{
    return !SdlSnapshot.skipStartupList;
}

uint64_t ReadTimeMs()
{
    return SDL_GetTicks64();
}

// The camera's frame buffer, shown in the main window.
Camera *PresentCamera(Camera *camera)
{
    if (!camera) {
        return nullptr;
    }
    if (SdlSnapshot.active) {
        // The frame goes to the file instead of the window, read before a swap can lose it.
        return SnapshotCapture(camera) ? camera : nullptr;
    }
    return CameraShowRaster(camera, Platform.window, 0);
}

int32_t WarpMouse(float x, float y)
{
    Sdl.haveLastMouse = 0;
    if (!SdlWindow()) {
        return 0;
    }
    // The application's points are drawable pixels; SDL places the pointer in window units.
    PlatformPixelsToWindow(SdlWindow(), &x, &y);
    SDL_WarpMouseInWindow(SdlWindow(), int(x), int(y));
    return 1;
}

// SDL turns SIGINT and SIGTERM into an SDL_QUIT event, which the dialog's own loop never sees.
// The event stays queued, so the main loop still finds it if the dialog was not the one to end;
// every other event is left where it is as well.
static int32_t ChooserQuitRequested()
{
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0 ? 1 : 0;
}

int32_t PlatformChooseDevice(DeviceChoice *choice)
{
    if (!choice || choice->subsystemCount <= 0) {
        return DeviceChooserUnavailable;
    }
    // A program that runs on SDL's screenless drivers has no display for a dialog either.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
        const std::string line = std::string("no dialog available (SDL's video driver \"") +
                                 driver + "\" has no screen), starting with the current device";
        LogErrorMessage(line.c_str());
        return DeviceChooserUnavailable;
    }
    return DeviceDialogRun(choice, ChooserQuitRequested);
}
