// Shared by the OpenGL driver's files only: the device record (open to close) and the context
// record (start to stop), the display-mode table, the window-system functions of glcontext.cpp
// (the one file that sees SDL) and the extension detection of glextensions.cpp.
#pragma once

#include <cstdint>

#include "engine/opengl/gldriver.h"

struct SDL_Window;

// One display mode as the window system reports it. pixelFormat is the window system's own
// format code, kept so that the same mode can be asked for again.
struct GlModeSettings {
    int32_t width;
    int32_t height;
    int32_t depth;         // bits per pixel: 8 x bytes per pixel
    int32_t refreshRate;   // Hz, 0 when unknown
    uint32_t pixelFormat;
};

struct ModeTableEntry {
    int32_t fullScreen;   // 0 for the desktop entry, 1 for every enumerated mode
    GlModeSettings settings;
};

// What lives from open to close: the window, its display's modes, the engine's memory table
// and where GlRasterData sits in a Raster. One per process, written by gldevice.cpp only (but
// rasterDataOffset: glrasterdata.cpp; glcontext.cpp reads the window).
struct GlDeviceState {
    SDL_Window *window;            // set at open; null before and after close
    ModeTableEntry *modeTable;     // built at open, freed at close
    int32_t modeCount;             // entries in modeTable; 0 while closed
    int32_t currentMode;           // for the next start: 0 after open, -1 before and after close
    MemoryFunctionTable *memory;   // the engine's table, kept at ReqGetDeviceBlock (before open)
    int32_t rasterDataOffset;      // registered at ReqGetDeviceBlock; -1 before
};

extern GlDeviceState GlDevice;

// The window's place and size before start made it full screen.
struct GlWindowPlacement {
    int x;
    int y;
    int width;
    int height;
};

// What lives from start to stop: the GL context, what the window system really gave, what start
// changed on the window, and values asked of the context once and then kept. One per process;
// outside start and stop there is no context, the bits and fullScreen are 0 and the caches at
// their defaults. Each comment names the file that writes the field.
struct GlContextState {
    void *context;                 // glcontext.cpp: made at start, deleted at stop
    int32_t depthBits;             // glcontext.cpp: of the context made, read back at start
    int32_t stencilBits;
    int32_t fullScreen;            // glcontext.cpp: start switched to a full-screen mode
    GlWindowPlacement saved;       // glcontext.cpp: valid while fullScreen is set
    // Per-context caches, filled on first use and forgotten by gldevice.cpp at open, start and
    // stop (GlForgetContextValues), so that a new context is asked again.
    const char *extensionString;   // glextensions.cpp: at the first extension query
    int32_t maxTextureSize;        // glqueries.cpp: 0 until asked
    int32_t maxLights;             // glqueries.cpp: -1 until asked
};

extern GlContextState GlContext;

// Builds the display-mode table in place. On entry table[0].settings is the desktop and
// table[1 .. enumerated] the modes in the order the window system listed them. Modes below
// 16 bits and repeats of a kept mode's width, height and depth (other rates) are dropped; the
// kept ones become full-screen entries, sorted by depth, then width, then height, after the
// desktop entry. Returns the entry count (at least 1).
int32_t ModeTableCollapse(ModeTableEntry *table, int32_t enumerated);

// Window-system side (glcontext.cpp).
int32_t GlContextModeCount(SDL_Window *window);   // -1 when the window has no display
int32_t GlContextDesktopMode(SDL_Window *window, GlModeSettings *mode);
int32_t GlContextEnumeratedMode(SDL_Window *window, int32_t index, GlModeSettings *mode);
// Switches the window to the given full-screen mode (null: stay in the window), then makes the
// context current and records its depth and stencil bits in GlContext. On failure nothing
// stays changed.
int32_t GlContextCreate(const GlModeSettings *fullScreen);
// Deletes the context, then leaves full screen and gives the window its size back.
void GlContextDestroy();
int32_t GlContextSwap();
void *GlContextProcAddress(const char *name);

// Extensions (glextensions.cpp).
typedef void *(*GlProcLookup)(const char *name);

// The whole-word test on a given extension string.
int32_t GlExtensionNamePresent(const char *extensions, const char *name);
// The current context's extension string (fetched once per context), or null.
const char *GlExtensionString();
void GlExtensionsReset();
// Fills GlExtensions from the extension string, looking entry points up only for extensions
// that are present, and sets up the fast vertex memory when it can.
void GlExtensionsDetect(const char *extensions, GlProcLookup lookup);
// Gives the fast vertex memory back and resets the extension state.
void GlExtensionsRelease();
