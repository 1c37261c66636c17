// Private state and functions shared by the files of the SDL platform layer.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/sdl/pacing.h"
#include "App/skel/skeleton.h"

// Written only by the platform layer. The window itself is Platform.window (SdlWindow()).
struct SdlPlatform {
    int32_t active;              // the main window is the active window (initially 1)
    int32_t engineRunning;       // EventInitialiseEngine succeeded; cleared before shutdown
    int32_t haveLastMouse;       // a move has been seen since start-up or the last warp
    int32_t sizeForced;          // the last EventCameraSize handler replaced the size
    int32_t rememberedWidth;     // client size last handed on by a window-position change
    int32_t rememberedHeight;
    FramePacer pacer;
    uint64_t nextTimerTick;      // the 20 ms tick that renders an inactive window
    int32_t inDrop;              // between SDL_DROPBEGIN and SDL_DROPCOMPLETE
    std::vector<std::string> droppedFiles;
    int32_t windowPosDepth;      // guards the resize that a forced size triggers
};

extern SdlPlatform Sdl;

// The main window, held once in the platform state; null before it is made and after it goes.
inline SDL_Window *SdlWindow()
{
    return static_cast<SDL_Window *>(Platform.window);
}

// Period of the timer that renders an inactive window.
constexpr uint32_t InactiveTickMs = 20;

// The text as valid UTF-8, for SDL: each byte that is not part of a valid sequence becomes
// U+FFFD (sdltext.cpp).
std::string PlatformTextUtf8(const char *text);

// Translates one SDL event as the window procedure would; returns 1 when it is a quit
// message that ends the main loop.
int32_t PlatformHandleEvent(const SDL_Event *event);

// PC set-1 scan code of a key (plus 0x80 for extended keys), 0 for keys that have none.
int32_t PlatformKeyIndex(SDL_Scancode scancode);
