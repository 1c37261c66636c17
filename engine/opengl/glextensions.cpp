// Extension detection: the whole-word test on the extension string, the entry points of the
// optional extensions (GlExtensions) and the fast vertex memory behind vertex array range.
// Entry points: GlExtensionPresent, GlExtensionsDetect, GlExtensionsRelease, GlFastVertex*.
// Owns and alone writes GlExtensions; caches the extension string in GlContext.
#include <cstring>

#include "engine/opengl/fastvertex.h"
#include "engine/opengl/gl_local.h"

GlExtensionState GlExtensions;

int32_t GlExtensionNamePresent(const char *extensions, const char *name)
{
    if (!extensions || !name || name[0] == '\0' || std::strchr(name, ' ')) {
        return 0;
    }
    const size_t length = std::strlen(name);
    const char *start = extensions;
    for (;;) {
        const char *where = std::strstr(start, name);
        if (!where) {
            return 0;
        }
        const char *end = where + length;
        // A search resumed after a rejected occurrence takes its resume point as a word start.
        if ((where == start || where[-1] == ' ') && (*end == ' ' || *end == '\0')) {
            return 1;
        }
        start = end;
    }
}

const char *GlExtensionString()
{
    if (!GlContext.extensionString && GlMakeCurrent()) {
        GlContext.extensionString = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    }
    return GlContext.extensionString;
}

int32_t GlExtensionPresent(const char *name)
{
    // Bad names are refused before the string is fetched.
    if (!name || name[0] == '\0' || std::strchr(name, ' ')) {
        return 0;
    }
    return GlExtensionNamePresent(GlExtensionString(), name);
}

// Every entry point null, one texture unit, no fast vertex memory (the arena forgets it too).
void GlExtensionsReset()
{
    GlExtensions = GlExtensionState{};
    GlExtensions.textureUnits = 1;
}

template <typename F>
static F GlLookup(GlProcLookup lookup, const char *name)
{
    return reinterpret_cast<F>(lookup(name));
}

// The 4 MiB block declared as the vertex array range, carved by the arena.
static int32_t GlFastVertexSetUp()
{
    if (!GlExtensions.vertexArrayRange || !GlExtensions.allocateMemory) {
        return 0;
    }
    void *block = GlExtensions.allocateMemory(GLsizei(FastVertexBytes), 0.0f, 0.0f, 1.0f);
    if (!block) {
        return 0;
    }
    if (!FastVertexArenaSetUp(&GlExtensions.fastArena, block, FastVertexBytes)) {
        if (GlExtensions.freeMemory) {
            GlExtensions.freeMemory(block);
        }
        return 0;
    }
    glEnableClientState(GlVertexArrayRangeNV);
    GlExtensions.vertexArrayRange(GLsizei(FastVertexBytes), block);
    GlExtensions.fastMemory = block;
    return 1;
}

void GlExtensionsDetect(const char *extensions, GlProcLookup lookup)
{
    GlExtensionsReset();
    if (GlExtensionNamePresent(extensions, "GL_EXT_compiled_vertex_array")) {
        GlExtensions.lockArrays = GlLookup<GlLockArraysFunction>(lookup, "glLockArraysEXT");
        GlExtensions.unlockArrays = GlLookup<GlUnlockArraysFunction>(lookup, "glUnlockArraysEXT");
    } else if (GlExtensionNamePresent(extensions, "GL_SGI_compiled_vertex_array")) {
        GlExtensions.lockArrays = GlLookup<GlLockArraysFunction>(lookup, "glLockArraysSGI");
        GlExtensions.unlockArrays = GlLookup<GlUnlockArraysFunction>(lookup, "glUnlockArraysSGI");
    }

    if (GlExtensionNamePresent(extensions, "GL_NV_vertex_array_range")) {
        GlExtensions.flushVertexArrayRange =
            GlLookup<GlFlushVertexArrayRangeFunction>(lookup, "glFlushVertexArrayRangeNV");
        GlExtensions.vertexArrayRange =
            GlLookup<GlVertexArrayRangeFunction>(lookup, "glVertexArrayRangeNV");
        GlExtensions.allocateMemory =
            GlLookup<GlAllocateMemoryFunction>(lookup, "glXAllocateMemoryNV");
        GlExtensions.freeMemory = GlLookup<GlFreeMemoryFunction>(lookup, "glXFreeMemoryNV");
        if (!GlFastVertexSetUp()) {
            // Without the memory the range is useless: the renderers take ordinary memory.
            GlExtensions.flushVertexArrayRange = nullptr;
            GlExtensions.vertexArrayRange = nullptr;
            GlExtensions.allocateMemory = nullptr;
            GlExtensions.freeMemory = nullptr;
        }
    }

    if (GlExtensionNamePresent(extensions, "GL_ARB_multitexture")) {
        GlExtensions.activeTexture =
            GlLookup<GlActiveTextureFunction>(lookup, "glActiveTextureARB");
        GlExtensions.clientActiveTexture =
            GlLookup<GlActiveTextureFunction>(lookup, "glClientActiveTextureARB");
        GLint units = 0;
        glGetIntegerv(GlMaxTextureUnitsARB, &units);
        GlExtensions.textureUnits = units > 0 ? units : 1;
    }
}

void GlExtensionsRelease()
{
    if (GlExtensions.fastMemory && GlExtensions.freeMemory) {
        // No array may point into the block once it is gone.
        glDisableClientState(GlVertexArrayRangeNV);
        GlExtensions.freeMemory(GlExtensions.fastMemory);
    }
    GlExtensionsReset();
}

void *GlFastVertexAllocate(size_t size)
{
    if (!GlExtensions.vertexArrayRange) {
        return nullptr;
    }
    return FastVertexArenaAllocate(&GlExtensions.fastArena, size);
}

void GlFastVertexRelease(void *data)
{
    if (GlExtensions.vertexArrayRange) {
        FastVertexArenaRelease(&GlExtensions.fastArena, data);
    }
}
