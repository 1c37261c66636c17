// What the driver's parts ask of the context and the device: the depth and stencil bits of the
// context made at start, the limits asked once per context (GlMaxTextureSize, GlMaxLights), and
// the engine's memory table. Depends on the context's binding (glcontext.cpp).
#include "engine/core/engine.h"
#include "engine/opengl/gl_local.h"

MemoryFunctionTable *GlDriverMemory()
{
    return GlDevice.memory;
}

int32_t GlDepthBits()
{
    return GlContext.depthBits;
}

int32_t GlStencilBits(uint8_t *bits)
{
    if (!bits || EngineGetState() != EngineStarted || !GlContext.context) {
        return 0;
    }
    *bits = uint8_t(GlContext.stencilBits);
    return 1;
}

int32_t GlMaxTextureSize()
{
    if (GlContext.maxTextureSize <= 0 && GlMakeCurrent()) {
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        GlContext.maxTextureSize = size;
    }
    return GlContext.maxTextureSize;
}

int32_t GlMaxLights()
{
    if (GlContext.maxLights < 0) {
        if (!GlMakeCurrent()) {
            return 0;
        }
        GLint lights = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &lights);
        GlContext.maxLights = lights;
    }
    return GlContext.maxLights;
}
