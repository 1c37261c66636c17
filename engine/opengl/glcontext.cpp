// The driver's window-system end and the only driver file that includes SDL: display modes of
// the window's display, full-screen switching, the GL context on the application's window,
// binding, buffer swaps and entry-point lookup (GlContext*, GlMakeCurrent, GlClientHeight).
// Owns GlContext and writes its context, bits and full-screen fields; reads GlDevice.window.
#include <SDL.h>

#include "engine/opengl/gl_local.h"

GlContextState GlContext = {nullptr, 0, 0, 0, {0, 0, 0, 0}, nullptr, 0, -1};

static void ModeSettingsFromSdl(const SDL_DisplayMode &mode, GlModeSettings *settings)
{
    settings->width = mode.w;
    settings->height = mode.h;
    settings->depth = 8 * int32_t(SDL_BYTESPERPIXEL(mode.format));
    settings->refreshRate = mode.refresh_rate;
    settings->pixelFormat = mode.format;
}

int32_t GlContextModeCount(SDL_Window *window)
{
    const int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display < 0) {
        return -1;
    }
    const int count = SDL_GetNumDisplayModes(display);
    return count > 0 ? count : 0;
}

int32_t GlContextDesktopMode(SDL_Window *window, GlModeSettings *settings)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0) {
        return 0;
    }
    ModeSettingsFromSdl(mode, settings);
    return 1;
}

int32_t GlContextEnumeratedMode(SDL_Window *window, int32_t index, GlModeSettings *settings)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetDisplayMode(display, index, &mode) != 0) {
        return 0;
    }
    ModeSettingsFromSdl(mode, settings);
    return 1;
}

static void GlLeaveFullScreen(SDL_Window *window)
{
    if (!GlContext.fullScreen) {
        return;
    }
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowSize(window, GlContext.saved.width, GlContext.saved.height);
    SDL_SetWindowPosition(window, GlContext.saved.x, GlContext.saved.y);
    GlContext.fullScreen = 0;
}

static int32_t GlEnterFullScreen(SDL_Window *window, const GlModeSettings *settings)
{
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode wanted = {settings->pixelFormat, settings->width, settings->height,
                              settings->refreshRate, nullptr};
    SDL_DisplayMode closest;
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &closest)) {
        return 0;   // the mode is not offered: nothing is changed
    }
    SDL_GetWindowPosition(window, &GlContext.saved.x, &GlContext.saved.y);
    SDL_GetWindowSize(window, &GlContext.saved.width, &GlContext.saved.height);
    // The window itself covers the screen at the mode's size: a window manager would do it for
    // a full-screen window, but without one the window would keep its old size.
    SDL_SetWindowPosition(window, 0, 0);
    SDL_SetWindowSize(window, closest.w, closest.h);
    // A popup without a frame; SDL takes no border change once the window is full screen.
    SDL_SetWindowBordered(window, SDL_FALSE);
    GlContext.fullScreen = 1;
    if (SDL_SetWindowDisplayMode(window, &closest) != 0 ||
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
        GlLeaveFullScreen(window);
        return 0;
    }
    return 1;
}

// A double-buffered RGBA context asking for 16 colour bits and a 32-bit depth buffer. Many
// GPUs offer no 32-bit depth buffer at all, so 24 and then 16 bits are tried before giving up.
// No profile is asked for: the renderers need the fixed-function pipeline.
static SDL_GLContext GlCreateContextWithDepth(SDL_Window *window)
{
    static const int depths[] = {32, 24, 16};
    for (int depth : depths) {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (context) {
            return context;
        }
    }
    return nullptr;
}

int32_t GlContextCreate(const GlModeSettings *fullScreen)
{
    SDL_Window *window = GlDevice.window;
    if (!window || GlContext.context) {
        return 0;
    }
    if (fullScreen && !GlEnterFullScreen(window, fullScreen)) {
        return 0;
    }
    SDL_GLContext context = GlCreateContextWithDepth(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
        if (context) {
            SDL_GL_DeleteContext(context);
        }
        GlLeaveFullScreen(window);
        return 0;
    }
    GlContext.context = context;
    // The depth and stencil queries report what the window system really gave.
    GLint depthBits = 0;
    GLint stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    GlContext.depthBits = depthBits;
    GlContext.stencilBits = stencilBits;
    return 1;
}

void GlContextDestroy()
{
    SDL_Window *window = GlDevice.window;
    if (GlContext.context) {
        if (SDL_GL_GetCurrentContext() == GlContext.context) {
            SDL_GL_MakeCurrent(window, nullptr);
        }
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(GlContext.context));
        GlContext.context = nullptr;
    }
    if (window) {
        GlLeaveFullScreen(window);
    }
    GlContext.depthBits = 0;
    GlContext.stencilBits = 0;
}

int32_t GlMakeCurrent()
{
    if (!GlContext.context || !GlDevice.window) {
        return 0;
    }
    if (SDL_GL_GetCurrentContext() == GlContext.context &&
        SDL_GL_GetCurrentWindow() == GlDevice.window) {
        return 1;
    }
    return SDL_GL_MakeCurrent(GlDevice.window, static_cast<SDL_GLContext>(GlContext.context)) == 0;
}

int32_t GlContextSwap()
{
    if (!GlMakeCurrent()) {
        return 0;
    }
    SDL_GL_SwapWindow(GlDevice.window);
    return 1;
}

int32_t GlClientHeight()
{
    if (!GlDevice.window) {
        return 0;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(GlDevice.window, &width, &height);
    if (height <= 0) {
        SDL_GetWindowSize(GlDevice.window, &width, &height);
    }
    return height;
}

void *GlContextProcAddress(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}
