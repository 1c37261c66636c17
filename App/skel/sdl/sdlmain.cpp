// The platform layer's life: start-up (events, window, engine, arguments), the paced main loop
// with the poll of followed files, and shutdown. Entry point: PlatformRun, called by the
// application's main().
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/sdl/sdl_local.h"
#include "App/skel/sdl/sdloptions.h"
#include "App/skel/sdl/sdlsnapshot.h"
#include "App/skel/sdl/sdlpixels.h"
#include "App/skel/sdl/sdlwatch.h"

SdlPlatform Sdl = {1, 0, 0, 0, 0, 0, {}, 0, 0, {}, 0};

// SDL falls back to a driver without any screen when there is no display; a viewer cannot run
// there unless someone asked for that driver on purpose.
static bool PlatformHasDisplay()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver) {
        return false;
    }
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
        return true;
    }
    const char *requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested && std::strcmp(requested, driver) == 0;
}

// A snapshot needs no screen: where no display opens, SDL's offscreen driver draws instead.
static bool PlatformOpenSnapshotVideo()
{
    const char *x11 = SDL_getenv("DISPLAY");
    const char *wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool noServer = (!x11 || !x11[0]) && (!wayland || !wayland[0]);
    if (!noServer && SDL_Init(SDL_INIT_VIDEO) == 0) {
        const char *driver = SDL_GetCurrentVideoDriver();
        if (driver && std::strcmp(driver, "dummy") != 0) {
            return true;
        }
        SDL_Quit();
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: no video driver for the snapshot (%s)\n",
                     Skeleton.windowTitle ? Skeleton.windowTitle : "", SDL_GetError());
        return false;
    }
    return true;
}

static bool PlatformOpenVideo()
{
    if (SdlSnapshot.active) {
        return PlatformOpenSnapshotVideo();
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: no display available (%s)\n",
                     Skeleton.windowTitle ? Skeleton.windowTitle : "", SDL_GetError());
        return false;
    }
    if (!PlatformHasDisplay()) {
        std::fprintf(stderr, "%s: no display available (set DISPLAY to an X server)\n",
                     Skeleton.windowTitle ? Skeleton.windowTitle : "");
        SDL_Quit();
        return false;
    }
    return true;
}

static SDL_Window *PlatformCreateWindow()
{
    const int width = Skeleton.clientWidth > 0 ? Skeleton.clientWidth : 640;
    const int height = Skeleton.clientHeight > 0 ? Skeleton.clientHeight : 480;
    SDL_Window *window = SDL_CreateWindow(Skeleton.windowTitle ? Skeleton.windowTitle : "",
                                          SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                          height,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL |
                                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        std::fprintf(stderr, "%s: cannot create the window (%s)\n",
                     Skeleton.windowTitle ? Skeleton.windowTitle : "", SDL_GetError());
    }
    return window;
}

// The driver set the full-screen mode while the window was hidden, and SDL applies such a mode
// only as the window shows. Where the screen did not follow, the mode is applied once more now
// that the window is visible, and the window covers it.
static void PlatformConfirmFullScreen(SDL_Window *window)
{
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
        return;   // the driver stayed in a window
    }
    SDL_DisplayMode wanted;
    SDL_DisplayMode now;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetWindowDisplayMode(window, &wanted) != 0 ||
        SDL_GetCurrentDisplayMode(display, &now) != 0) {
        return;
    }
    if (now.w == wanted.w && now.h == wanted.h) {
        return;
    }
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowDisplayMode(window, &wanted);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    SDL_SetWindowPosition(window, 0, 0);
    SDL_SetWindowSize(window, wanted.w, wanted.h);
}

// Waits for the next event until the given time at the latest; 1 when one arrived. Followed
// files are polled, not waited on, so the wait ends in time for the next poll as well.
static int32_t PlatformWaitEvent(SDL_Event *event, uint64_t until)
{
    const uint64_t now = ReadTimeMs();
    until = std::min(until, WatchWakeTime(now));
    const int timeout = until > now ? int(until - now) : 0;
    return SDL_WaitEventTimeout(event, timeout) ? 1 : 0;
}

// One pass of an active window: a frame when the paced deadline has passed, else a wait for
// events until it does (the deadline arithmetic is the same as spinning would give).
static void PlatformActivePass(SDL_Event *event, int32_t *haveEvent)
{
    PacerSetUp(&Sdl.pacer, Skeleton.maxFrameRate);
    if (!Sdl.engineRunning) {
        const uint64_t wake = WatchWakeTime(ReadTimeMs());
        *haveEvent = wake == UINT64_MAX ? (SDL_WaitEvent(event) ? 1 : 0)
                                        : PlatformWaitEvent(event, wake);
        return;
    }
    if (PacerFrameDue(&Sdl.pacer, Platform.lastFrameTime, ReadTimeMs())) {
        DispatchEvent(EventIdle, nullptr);
        PacerAdvance(&Sdl.pacer, &Platform.lastFrameTime);
        return;
    }
    *haveEvent = PlatformWaitEvent(event, PacerNextDeadline(&Sdl.pacer, Platform.lastFrameTime));
}

// One pass of an inactive window: frames come from the 20 ms tick alone.
static void PlatformInactivePass(SDL_Event *event, int32_t *haveEvent)
{
    const uint64_t now = ReadTimeMs();
    if (now >= Sdl.nextTimerTick) {
        // Like a window timer, ticks that were missed are not made up.
        Sdl.nextTimerTick = now + InactiveTickMs;
        if (Sdl.engineRunning) {
            DispatchEvent(EventIdle, nullptr);
        }
        return;
    }
    *haveEvent = PlatformWaitEvent(event, Sdl.nextTimerTick);
}

static void PlatformMainLoop()
{
    while (!Skeleton.quit) {
        if (Sdl.engineRunning) {
            WatchPoll(ReadTimeMs());
        }
        SDL_Event event;
        int32_t haveEvent = SDL_PollEvent(&event) ? 1 : 0;
        if (!haveEvent) {
            if (Sdl.active) {
                PlatformActivePass(&event, &haveEvent);
            } else {
                PlatformInactivePass(&event, &haveEvent);
            }
        }
        if (haveEvent && PlatformHandleEvent(&event)) {
            return;   // a quit message
        }
    }
}

// The last steps of every run that got a window: the window goes, then the application.
static void PlatformEnd()
{
    SDL_DestroyWindow(SdlWindow());
    Platform.window = nullptr;
    DispatchEvent(EventTerminate, nullptr);
    WatchStop();
    SDL_Quit();
}

// --help, --version and a refused command line, answered without any display; the exit code.
static int PlatformAnswerOptions(const PlatformOptions &options, const char *program)
{
    if (options.action == OptionsRefused) {
        std::fprintf(stderr, "%s: %s\n%s", PlatformProgramName(program).c_str(),
                     options.error.c_str(), PlatformUsage(program).c_str());
        return 2;
    }
    const std::string text =
        options.action == OptionsHelp ? PlatformUsage(program) : PlatformVersion();
    std::fputs(text.c_str(), stdout);
    return 0;
}

// The snapshot's one frame, after the arguments were loaded: drawn, read back and written,
// unless a message told of a failure on the way. The exit code.
static int PlatformTakeSnapshot(const PlatformOptions &options)
{
    DispatchEvent(EventIdle, nullptr);
    int code = 1;
    if (SdlSnapshot.errors > 0) {
        std::fprintf(stderr, "%s: no snapshot written: the start failed\n",
                     Skeleton.windowTitle ? Skeleton.windowTitle : "");
    } else {
        std::string error;
        if (SnapshotWrite(options.snapshotPath.c_str(), &error)) {
            std::printf("%s\n", options.snapshotPath.c_str());
            code = 0;
        } else {
            std::fprintf(stderr, "%s: cannot write %s (%s)\n",
                         Skeleton.windowTitle ? Skeleton.windowTitle : "",
                         options.snapshotPath.c_str(), error.c_str());
        }
    }
    std::fflush(stdout);
    Sdl.engineRunning = 0;
    DispatchEvent(EventTerminateEngine, nullptr);
    PlatformEnd();
    return code;
}

int PlatformRun(int argc, char **argv)
{
    const PlatformOptions options = PlatformParseOptions(argc, argv);
    if (options.action != OptionsRun) {
        return PlatformAnswerOptions(options, argc > 0 ? argv[0] : nullptr);
    }
    SdlSnapshot.active = options.snapshot;
    SdlSnapshot.skipStartupList = options.snapshot && options.fileCount > 0;
    WatchStart(options.watch);
    SkeletonSetDeviceChooser(PlatformChooseDevice);
    if (DispatchEvent(EventInitialise, nullptr) == EventFailed) {
        return options.snapshot ? 1 : 0;
    }
    if (options.snapshot && options.width > 0) {
        Skeleton.clientWidth = options.width;
        Skeleton.clientHeight = options.height;
    }
    if (!PlatformOpenVideo()) {
        return 1;
    }

    // An argument taken as an option before start-up is not loaded as a file afterwards; the
    // long options and their values are the platform's and reach the skeleton not at all.
    std::vector<char> isOption(argc > 0 ? size_t(argc) : 0, 0);
    for (int i = 1; i < argc; ++i) {
        if (options.kind[size_t(i)] == ArgumentForSkeleton) {
            isOption[i] = DispatchEvent(EventPreInitArgument, argv[i]) == EventHandled;
        } else {
            isOption[i] = options.kind[size_t(i)] == ArgumentTaken;
        }
    }
    if (options.snapshot) {
        // A snapshot starts with the current device, as "-vms" asks: no dialog to wait for.
        static char currentDevice[] = "-vms";
        DispatchEvent(EventPreInitArgument, currentDevice);
    }

    Platform.window = PlatformCreateWindow();
    if (!SdlWindow()) {
        SDL_Quit();
        return 1;
    }

    if (DispatchEvent(EventInitialiseEngine, SdlWindow()) == EventFailed) {
        PlatformEnd();
        return options.snapshot ? 1 : 0;
    }
    Sdl.engineRunning = 1;

    if (Platform.fullScreen) {
        // The driver made it a popup before it went full screen (SDL takes no border change
        // after); this covers a driver that did not.
        SDL_SetWindowBordered(SdlWindow(), SDL_FALSE);
    }
    for (int i = 1; i < argc; ++i) {
        if (!isOption[i]) {
            DispatchEvent(EventArgument, argv[i]);
        }
    }
    // The camera takes the drawable's pixels, more than the window's units on a scaled desktop.
    CameraSizeRect rect = {0, 0, 0, 0};
    PlatformDrawableSize(SdlWindow(), &rect.width, &rect.height);
    DispatchEvent(EventCameraSize, &rect);
    if (options.snapshot) {
        return PlatformTakeSnapshot(options);
    }
    SDL_ShowWindow(SdlWindow());
    if (Platform.fullScreen) {
        PlatformConfirmFullScreen(SdlWindow());
    }
    WarpMouse(float(rect.width) * 0.5f, float(rect.height) * 0.5f);

    Platform.lastFrameTime = ReadTimeMs();
    PlatformMainLoop();

    Sdl.engineRunning = 0;
    DispatchEvent(EventTerminateEngine, nullptr);
    PlatformEnd();
    return 0;
}
