// Window units and drawable pixels: the drawable's size and the scale from window points to
// pixels (PlatformDrawableSize, PlatformWindowToPixels, PlatformPixelsToWindow). Needs SDL only.
#include "App/skel/sdl/sdlpixels.h"

SdlPixelFunctions SdlPixels = {SDL_GetWindowSize, SDL_GL_GetDrawableSize};

void PlatformDrawableSize(SDL_Window *window, int32_t *width, int32_t *height)
{
    int w = 0;
    int h = 0;
    if (window) {
        SdlPixels.drawableSize(window, &w, &h);
        if (w <= 0 || h <= 0) {
            SdlPixels.windowSize(window, &w, &h);
        }
    }
    *width = w > 0 ? w : 0;
    *height = h > 0 ? h : 0;
}

// Pixels per window unit along each axis; 1 where either size is unknown.
static void PlatformPixelScale(SDL_Window *window, float *scaleX, float *scaleY)
{
    *scaleX = 1.0f;
    *scaleY = 1.0f;
    if (!window) {
        return;
    }
    int w = 0;
    int h = 0;
    SdlPixels.windowSize(window, &w, &h);
    int32_t pixelsW = 0;
    int32_t pixelsH = 0;
    PlatformDrawableSize(window, &pixelsW, &pixelsH);
    if (w > 0 && h > 0 && pixelsW > 0 && pixelsH > 0) {
        *scaleX = float(pixelsW) / float(w);
        *scaleY = float(pixelsH) / float(h);
    }
}

void PlatformWindowToPixels(SDL_Window *window, float *x, float *y)
{
    float scaleX, scaleY;
    PlatformPixelScale(window, &scaleX, &scaleY);
    *x *= scaleX;
    *y *= scaleY;
}

void PlatformPixelsToWindow(SDL_Window *window, float *x, float *y)
{
    float scaleX, scaleY;
    PlatformPixelScale(window, &scaleX, &scaleY);
    *x /= scaleX;
    *y /= scaleY;
}
