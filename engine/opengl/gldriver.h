// The OpenGL driver as its other parts see it: the control handler, the context services
// (make current, client height, depth and stencil bits, limits, extension test), the extension
// entry points and the fast vertex memory. No window-system type appears here.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#include "engine/opengl/fastvertex.h"

struct MemoryFunctionTable;

// The driver's DeviceControl: answers the numbered requests of driver.h (0 to 11 and 19);
// returns 1, or 0 for a failure or a request it leaves to the engine.
int32_t GlDeviceControl(int32_t request, void *out, void *in, int32_t value);

// Enumerants of the optional extensions, named here so that no extension header is needed.
constexpr GLenum GlVertexArrayRangeNV = 0x851D;     // client state of the fast vertex memory
constexpr GLenum GlMaxTextureUnitsARB = 0x84E2;
constexpr GLenum GlTexture0ARB = 0x84C0;
// Clamped addressing: GL_CLAMP would sample the border colour at the edges under linear
// filtering (Mesa honours it), so clamping repeats the edge texels instead (OpenGL 1.2).
constexpr GLenum GlClampToEdge = 0x812F;

typedef void(APIENTRY *GlLockArraysFunction)(GLint first, GLsizei count);
typedef void(APIENTRY *GlUnlockArraysFunction)();
typedef void(APIENTRY *GlFlushVertexArrayRangeFunction)();
typedef void(APIENTRY *GlVertexArrayRangeFunction)(GLsizei length, const void *pointer);
typedef void *(APIENTRY *GlAllocateMemoryFunction)(GLsizei size, GLfloat readFrequency,
                                                   GLfloat writeFrequency, GLfloat priority);
typedef void(APIENTRY *GlFreeMemoryFunction)(void *pointer);
typedef void(APIENTRY *GlActiveTextureFunction)(GLenum texture);
typedef void(APIENTRY *GlColorTableFunction)(GLenum target, GLenum internalFormat,
                                             GLsizei width, GLenum format, GLenum type,
                                             const void *table);
typedef void(APIENTRY *GlGetColorTableFunction)(GLenum target, GLenum format, GLenum type,
                                                void *table);

// The optional entry points of the current context and the fast vertex memory. Written by
// glextensions.cpp only: reset when the driver opens and stops, filled at start, so valid from
// start to stop. Every entry point is null when its extension is absent, and every user tests
// for null. Only the vertex-array-range group changes what the renderers do: vertexArrayRange
// is non-null exactly when fast vertex memory is available; the renderers reach that memory
// through GlFastVertexAllocate and GlFastVertexRelease, never through the arena itself.
struct GlExtensionState {
    GlLockArraysFunction lockArrays;       // compiled vertex arrays, EXT preferred to SGI
    GlUnlockArraysFunction unlockArrays;
    GlFlushVertexArrayRangeFunction flushVertexArrayRange;
    GlVertexArrayRangeFunction vertexArrayRange;
    GlAllocateMemoryFunction allocateMemory;   // glXAllocateMemoryNV
    GlFreeMemoryFunction freeMemory;           // glXFreeMemoryNV
    void *fastMemory;                          // the 4 MiB block, while the context lives
    FastVertexArena fastArena;                 // carves fastMemory; empty without it
    int32_t textureUnits;                      // 1 without multitexture
    GlActiveTextureFunction activeTexture;
    GlActiveTextureFunction clientActiveTexture;
    GlColorTableFunction colorTable;           // palette upload: never looked up, always null
    GlGetColorTableFunction getColorTable;     // palette read-back: likewise
};

extern GlExtensionState GlExtensions;

// Binds the driver's context to the calling thread unless it is already current; every entry
// point that calls OpenGL outside a pipeline runs this first. 0 when the driver is not started.
int32_t GlMakeCurrent();

// Height of the window's drawable in pixels, to turn the engine's top-left origin into
// OpenGL's bottom-left one; 0 without a window.
int32_t GlClientHeight();

// Depth-buffer bits of the context made at start (0 before).
int32_t GlDepthBits();

// Writes the stencil bits of the context to *bits and succeeds, only while the engine is
// started.
int32_t GlStencilBits(uint8_t *bits);

// GL_MAX_TEXTURE_SIZE and GL_MAX_LIGHTS, asked once per context and cached; 0 when the driver
// is not started.
int32_t GlMaxTextureSize();
int32_t GlMaxLights();

// 1 when the context's extension string holds the name as a whole word. A name that is empty
// or holds a space is never present.
int32_t GlExtensionPresent(const char *name);

// Fast vertex memory: a data area of at least size bytes, or null when there is no fast memory
// or it is full (the renderers then use ordinary memory). Release ignores anything else.
void *GlFastVertexAllocate(size_t size);
void GlFastVertexRelease(void *data);

// The engine's memory-function table, kept from ReqGetDeviceBlock; the driver allocates its
// own blocks through it.
MemoryFunctionTable *GlDriverMemory();
