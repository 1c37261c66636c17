// Window units and drawable pixels. On a scaled desktop the OpenGL drawable holds more pixels
// than the window has units; the camera, the viewport and the mouse positions the application
// sees are all in drawable pixels, so the picture stays sharp and a pick hits what is shown.
#pragma once

#include <SDL.h>

#include <cstdint>

// How the two sizes are read: SDL_GetWindowSize and SDL_GL_GetDrawableSize. A test may put
// its own in their place, to see a desktop scaled as the display it runs on is not.
struct SdlPixelFunctions {
    void (*windowSize)(SDL_Window *window, int *width, int *height);     // in window units
    void (*drawableSize)(SDL_Window *window, int *width, int *height);   // may leave 0 x 0
};

extern SdlPixelFunctions SdlPixels;

// The window's drawable size in pixels; its size in window units where the drawable reports
// none. 0 x 0 without a window.
void PlatformDrawableSize(SDL_Window *window, int32_t *width, int32_t *height);

// A point of the window, in window units, as drawable pixels, and the way back.
void PlatformWindowToPixels(SDL_Window *window, float *x, float *y);
void PlatformPixelsToWindow(SDL_Window *window, float *x, float *y);
