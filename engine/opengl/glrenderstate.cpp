// Render states: the GL calls behind each state, the values each takes, the cache that spares
// repeated calls, per-texture addressing and filter in GlRasterData, the initial state of a new
// context, and the 2D variant selection. Owns GlRenderStates and Gl2D (but for the variant
// tables, which the 2D code fills).
#include "engine/opengl/glrenderstate.h"

#include "engine/core/renderstate.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glrasterdata.h"

// Turns numbered render states into OpenGL calls and remembers in GlRenderStates what the context
// was last given. A set goes through GlRenderStateTable to a setter that refuses values it does
// not take and, for most states, makes no GL call when the cached value is unchanged; a get makes
// no GL call at all. Wrap modes and filter belong to the texture object, so GlRasterData records
// them per raster too and binding compares the two. Shading, texture, depth and alpha changes also
// reselect the 2D functions in Gl2D. GlRenderStateInitialise must run on a new context before the
// setters, because they trust the cache.
GlRenderStateCache GlRenderStates;
// Kept apart from the cache so that the reset in GlRenderStateInitialise leaves the variant tables
// and the device block pointer in place.
Gl2DSelection Gl2D;

// Integer states travel in the pointer argument itself, not behind it, so nothing is dereferenced
// and a null pointer simply means 0. On 64-bit builds only the low 32 bits are kept.
static int32_t GlIntegerValue(void *value)
{
    return int32_t(intptr_t(value));
}

// Folds any nonzero value to 1. The setters compare the result with a cached 0 or 1, so 2 after 1
// counts as no change.
static int32_t GlSwitchValue(void *value)
{
    return GlIntegerValue(value) != 0;
}

// ---------------------------------------------------------------------------------------------
// 2D variant selection

void Gl2DSelectDefaults(DeviceBlock *engineCopy)
{
    // The block is remembered here because later variant changes write their draw functions into
    // it. A null block is accepted: the selection is then tracked in Gl2D alone.
    Gl2D.deviceBlock = engineCopy;
    Gl2D.variant = Gl2DSmoothUntextured;
    // These two match the start values in GlRenderStateInitialise: depth test and writes on need
    // three coordinates, vertex alpha off needs three colour components.
    Gl2D.vertex = glVertex3fv;
    Gl2D.colour = glColor3ubv;
    // A variant whose table entry is still null leaves the block's existing functions alone, so
    // the engine is not handed a null function from the primitive table.
    if (engineCopy && Gl2D.primitive[Gl2D.variant]) {
        engineCopy->im2DPrimitive = Gl2D.primitive[Gl2D.variant];
        engineCopy->im2DIndexedPrimitive = Gl2D.indexedPrimitive[Gl2D.variant];
    }
}

static void Gl2DSelectVariant()
{
    // Bit 1 is smooth shading and bit 0 is texturing: flat untextured gives 0, flat textured 1,
    // smooth untextured 2, smooth textured 3. The sum relies on textured being exactly 0 or 1, and
    // on the caller having updated the cache first.
    Gl2D.variant = 2 * (GlRenderStates.shadeMode == ShadeGouraud) + GlRenderStates.textured;
    DeviceBlock *block = Gl2D.deviceBlock;
    if (block && Gl2D.primitive[Gl2D.variant]) {
        block->im2DPrimitive = Gl2D.primitive[Gl2D.variant];
        block->im2DIndexedPrimitive = Gl2D.indexedPrimitive[Gl2D.variant];
    }
}

// Depth goes to the GL only when it is tested or written; alpha only when it blends.
static void Gl2DSelectVertexFunctions()
{
    // Either switch alone is enough to need depth: with the test off but writes on, the vertex
    // depth still reaches the depth buffer. With both off, glVertex2fv reads two floats and the GL
    // takes z as 0.
    Gl2D.vertex = (GlRenderStates.zTest || GlRenderStates.zWrite) ? glVertex3fv : glVertex2fv;
    Gl2D.colour = GlRenderStates.vertexAlpha ? glColor4ubv : glColor3ubv;
}

// ---------------------------------------------------------------------------------------------
// Texture, addressing and filter

// The data of the bound texture, or null while untextured.
static GlRasterData *GlBoundTexture()
{
    // The flag has to be tested, not the pointer: textureRaster also keeps a raster that has no
    // texture object, and then nothing of that raster's is bound.
    return GlRenderStates.textured ? GlRasterDataOf(GlRenderStates.textureRaster) : nullptr;
}

// Sends a wrap mode only when the texture does not have it yet. The stored field must belong to
// the texture bound at this moment, as the GL call acts on the binding. A new raster stores 0,
// which equals neither valid mode, so its first binding sends even plain wrapping.
static void GlAddressApply(GLenum wrap, int32_t *stored, int32_t mode)
{
    if (*stored == mode) {
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, wrap, mode == TextureAddressClamp ? GlClampToEdge : GL_REPEAT);
    *stored = mode;
}

// The two filters are held apart because the GL accepts mip-map filters for minification only.
struct GlFilterPair {
    GLenum minification;
    GLenum magnification;
};

// Indexed directly by the filter state, so the rows must stay in the order of its values. Row 0
// only fills the place of "none yet"; it does not describe what a new texture object has.
static const GlFilterPair GlFilters[7] = {
    {GL_NEAREST, GL_NEAREST},                  // 0: nothing applied yet
    {GL_NEAREST, GL_NEAREST},                  // TextureFilterNearest
    {GL_LINEAR, GL_LINEAR},                    // TextureFilterLinear
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},   // TextureFilterMipNearest
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},     // TextureFilterMipLinear
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},    // TextureFilterLinearMipNearest
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},      // TextureFilterLinearMipLinear
};

// A texture without mip levels would be incomplete with a mip filter: 3 and 4 become nearest,
// 5 and 6 linear (so 4 falls back to nearest although it filters linearly within a level).
static int32_t GlFilterForRaster(const Raster *raster, int32_t filter)
{
    // Only the mip-map bit of the raster's format word decides; the number of levels actually
    // uploaded is not looked at.
    if (GlRasterFormatWord(raster) & RasterFormatMipmap) {
        return filter;
    }
    if (filter == TextureFilterMipNearest || filter == TextureFilterMipLinear) {
        return TextureFilterNearest;
    }
    if (filter == TextureFilterLinearMipNearest || filter == TextureFilterLinearMipLinear) {
        return TextureFilterLinear;
    }
    return filter;
}

// Applies the filter to the bound texture (if any) and caches what was applied.
static void GlFilterApply(int32_t filter)
{
    GlRasterData *data = GlBoundTexture();
    // While untextured the request is only cached, and the next binding applies it. If the texture
    // already has this filter, the cache is brought in line without a GL call.
    if (!data || data->filter == filter) {
        GlRenderStates.filter = filter;
        return;
    }
    // The comparison that follows uses the filter after fallback. Asking for
    // TextureFilterLinearMipLinear on a texture without mip levels that already has
    // TextureFilterLinear therefore sends nothing.
    const int32_t applied = GlFilterForRaster(GlRenderStates.textureRaster, filter);
    if (applied != data->filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        GLint(GlFilters[applied].minification));
        // The magnification filter is sent only when it differs: going from TextureFilterLinear to
        // TextureFilterLinearMipLinear keeps GL_LINEAR and changes minification alone. With a
        // recorded 0 it is always sent, because the table's first row says nothing about the
        // texture object's real state.
        if (data->filter == 0 ||
            GlFilters[data->filter].magnification != GlFilters[applied].magnification) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                            GLint(GlFilters[applied].magnification));
        }
        data->filter = applied;
    }
    // The cache takes the filter after fallback, so a get reports what the bound texture uses, and
    // later bindings start from that value.
    GlRenderStates.filter = applied;
}

// Untextured: texturing and the alpha texture's blending and test off, texture 0 bound.
static void GlTextureOff()
{
    // Does nothing when already untextured, so repeated calls cost no GL calls. textureRaster is
    // left as it was; the caller sets it.
    if (GlRenderStates.textured) {
        glDisable(GL_TEXTURE_2D);
        if (GlRenderStates.textureHasAlpha) {
            glDisable(GL_ALPHA_TEST);
            GlRenderStates.textureHasAlpha = 0;
            // Blending has two users, alpha textures and vertex alpha, and goes off only when
            // neither needs it. The alpha test belongs to alpha textures alone.
            if (!GlRenderStates.vertexAlpha) {
                glDisable(GL_BLEND);
            }
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        GlRenderStates.textured = 0;
    }
}

// A raster without a texture of its own (camera, z buffer, zero-sized, a sub-raster) draws
// untextured: binding it must not leave the previous texture bound, or the addressing and
// filter that follow would change that texture and be recorded on this raster.
static int32_t GlSetTextureRaster(void *value)
{
    Raster *raster = static_cast<Raster *>(value);
    GlRasterData *data = GlRasterDataOf(raster);
    // Covers a null raster too, since the accessor returns null for it.
    if (!data || data->texture == 0) {
        GlTextureOff();
        // The raster is cached even though it has no texture, so a get returns what was set.
        GlRenderStates.textureRaster = raster;
        Gl2DSelectVariant();
        return 1;
    }
    if (!GlRenderStates.textured) {
        glEnable(GL_TEXTURE_2D);
    }
    // The same raster needs a new binding if texturing was off in between, because turning it off
    // bound texture 0. If it is still bound, the alpha and binding calls are skipped, but wrap
    // modes and filter are compared again below.
    if (!GlRenderStates.textured || raster != GlRenderStates.textureRaster) {
        // The format word decides whether a texture counts as having alpha: the 8888 layout does,
        // other layouts do not. The texels are not examined.
        const int32_t alpha = (GlRasterFormatWord(raster) & RasterFormatLayoutMask) ==
                              RasterFormat8888;
        if (alpha) {
            // With vertex alpha on, blending is already enabled and must stay so whichever kind of
            // texture comes in; only the alpha test follows the texture.
            if (!GlRenderStates.vertexAlpha) {
                glEnable(GL_BLEND);
            }
            glEnable(GL_ALPHA_TEST);
        } else {
            if (!GlRenderStates.vertexAlpha) {
                glDisable(GL_BLEND);
            }
            glDisable(GL_ALPHA_TEST);
        }
        GlRenderStates.textureHasAlpha = alpha;
        GlRenderStates.textureRaster = raster;
        glBindTexture(GL_TEXTURE_2D, data->texture);
    }
    // Must be set before GlFilterApply, which finds the texture through GlBoundTexture and would
    // otherwise only cache the filter. The variant selection at the end reads it as well.
    GlRenderStates.textured = 1;
    // These come after the binding, since they change whichever texture is bound. They carry over
    // modes that were set while another texture, or none, was bound.
    GlAddressApply(GL_TEXTURE_WRAP_S, &data->addressU, GlRenderStates.addressU);
    GlAddressApply(GL_TEXTURE_WRAP_T, &data->addressV, GlRenderStates.addressV);
    GlFilterApply(GlRenderStates.filter);
    Gl2DSelectVariant();
    return 1;
}

static int32_t GlAddressModeValid(int32_t mode)
{
    return mode == TextureAddressWrap || mode == TextureAddressClamp;
}

static int32_t GlSetAddressU(void *value)
{
    const int32_t mode = GlIntegerValue(value);
    if (!GlAddressModeValid(mode)) {
        return 0;
    }
    // An unchanged mode needs no work on the texture: binding already gave it the cached mode.
    // While untextured, a change is cached and reaches the next texture when it is bound.
    if (mode != GlRenderStates.addressU) {
        GlRenderStates.addressU = mode;
        if (GlRasterData *data = GlBoundTexture()) {
            GlAddressApply(GL_TEXTURE_WRAP_S, &data->addressU, mode);
        }
    }
    return 1;
}

static int32_t GlSetAddressV(void *value)
{
    const int32_t mode = GlIntegerValue(value);
    if (!GlAddressModeValid(mode)) {
        return 0;
    }
    if (mode != GlRenderStates.addressV) {
        GlRenderStates.addressV = mode;
        if (GlRasterData *data = GlBoundTexture()) {
            GlAddressApply(GL_TEXTURE_WRAP_T, &data->addressV, mode);
        }
    }
    return 1;
}

static int32_t GlSetAddress(void *value)
{
    // Both axes are set before the results are combined, so V is not skipped by short-circuiting.
    // An invalid mode is refused by both, and neither changes.
    const int32_t u = GlSetAddressU(value);
    const int32_t v = GlSetAddressV(value);
    return u && v;
}

// No GL call and no cached value: nonzero is accepted, and zero is refused by returning 0. The
// matching get always reads 1.
static int32_t GlSetPerspective(void *value)
{
    return GlSwitchValue(value);
}

static int32_t GlSetFilter(void *value)
{
    const int32_t filter = GlIntegerValue(value);
    // Also keeps 0, the "none yet" mark of GlRasterData, from being set as a filter.
    if (filter < TextureFilterNearest || filter > TextureFilterLinearMipLinear) {
        return 0;
    }
    if (filter != GlRenderStates.filter) {
        GlFilterApply(filter);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Depth, shading, blending

static int32_t GlSetZTest(void *value)
{
    const int32_t on = GlSwitchValue(value);
    if (on != GlRenderStates.zTest) {
        // Depth writes need the depth test enabled, so "off" passes every fragment instead.
        glDepthFunc(on ? GL_LEQUAL : GL_ALWAYS);
        GlRenderStates.zTest = on;
        // Runs after the cache is updated, because the choice of vertex function is read from it.
        Gl2DSelectVertexFunctions();
    }
    return 1;
}

static int32_t GlSetZWrite(void *value)
{
    const int32_t on = GlSwitchValue(value);
    if (on != GlRenderStates.zWrite) {
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        GlRenderStates.zWrite = on;
        Gl2DSelectVertexFunctions();
    }
    return 1;
}

static int32_t GlSetShadeMode(void *value)
{
    const int32_t mode = GlIntegerValue(value);
    if (mode != ShadeFlat && mode != ShadeGouraud) {
        return 0;
    }
    if (mode != GlRenderStates.shadeMode) {
        glShadeModel(mode == ShadeFlat ? GL_FLAT : GL_SMOOTH);
        GlRenderStates.shadeMode = mode;
        // Shading is one half of the variant number, so the 2D draw functions change with it.
        Gl2DSelectVariant();
    }
    return 1;
}

constexpr GLenum GlNoFactor = 0xFFFFFFFFu;   // GL_ZERO is 0, so "none" needs its own mark

// Indexed by the engine's blend value. Entry 0 and the two source-colour entries, 3 and 4, are
// marked as refused, while 5 gives GL_SRC_ALPHA.
static const GLenum GlSourceFactors[12] = {
    GlNoFactor,       GL_ZERO,         GL_ONE,
    GlNoFactor,       GlNoFactor,      // source colour as a source factor: not in OpenGL 1.1
    GL_SRC_ALPHA,     GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,     GL_ONE_MINUS_DST_ALPHA,
    GL_DST_COLOR,     GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA_SATURATE,
};

// Shorter than the source table and different at 3 and 4, where source colour is a valid
// destination factor. The two tables cannot be swapped.
static const GLenum GlDestFactors[9] = {
    GlNoFactor,   GL_ZERO,      GL_ONE,       GL_SRC_COLOR,          GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,     GL_DST_ALPHA,          GL_ONE_MINUS_DST_ALPHA,
};

// The table's length is deduced from the argument, so each table is checked against its own size:
// 9 is valid for a source factor but past the end for a destination factor. Out of range and
// marked entries give the same GlNoFactor, which leaves callers a single test.
template <size_t N>
static GLenum GlFactor(const GLenum (&table)[N], int32_t value)
{
    return value >= 0 && size_t(value) < N ? table[value] : GlNoFactor;
}

static int32_t GlSetSrcBlend(void *value)
{
    const int32_t blend = GlIntegerValue(value);
    const GLenum factor = GlFactor(GlSourceFactors, blend);
    if (factor == GlNoFactor) {
        return 0;
    }
    if (blend != GlRenderStates.srcBlend) {
        // The GL takes both factors in one call, so the other one is looked up from the cache.
        // That lookup relies on the cache holding only values that passed this check or the start
        // values.
        glBlendFunc(factor, GlDestFactors[GlRenderStates.destBlend]);
        GlRenderStates.srcBlend = blend;
    }
    return 1;
}

static int32_t GlSetDestBlend(void *value)
{
    const int32_t blend = GlIntegerValue(value);
    const GLenum factor = GlFactor(GlDestFactors, blend);
    if (factor == GlNoFactor) {
        return 0;
    }
    if (blend != GlRenderStates.destBlend) {
        glBlendFunc(GlSourceFactors[GlRenderStates.srcBlend], factor);
        GlRenderStates.destBlend = blend;
    }
    return 1;
}

// An alpha texture keeps blending on whatever the vertices say.
static int32_t GlSetVertexAlpha(void *value)
{
    const int32_t on = GlSwitchValue(value);
    // Returning early on no change lets the code below treat the call as a real switch between on
    // and off.
    if (on == GlRenderStates.vertexAlpha) {
        return 1;
    }
    if (on) {
        // An alpha texture has already enabled blending, so there is nothing to send. The same
        // test when switching off keeps that texture blending.
        if (!GlRenderStates.textureHasAlpha) {
            glEnable(GL_BLEND);
        }
    } else {
        // Three-component colours leave alpha where this puts it.
        glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
        if (!GlRenderStates.textureHasAlpha) {
            glDisable(GL_BLEND);
        }
    }
    GlRenderStates.vertexAlpha = on;
    Gl2DSelectVertexFunctions();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Fog

static int32_t GlSetFogEnable(void *value)
{
    const int32_t on = GlSwitchValue(value);
    if (on != GlRenderStates.fogEnable) {
        if (on) {
            glEnable(GL_FOG);
        } else {
            glDisable(GL_FOG);
        }
        GlRenderStates.fogEnable = on;
    }
    return 1;
}

// The colour is packed as 0xAARRGGBB and the GL wants red first as floats from 0 to 1: 0xFF804020
// becomes about 0.502, 0.251, 0.125 and alpha 1.
static void GlFogColourApply(uint32_t colour)
{
    const float scale = 1.0f / 255.0f;
    const GLfloat rgba[4] = {float((colour >> 16) & 0xFF) * scale,
                             float((colour >> 8) & 0xFF) * scale, float(colour & 0xFF) * scale,
                             float(colour >> 24) * scale};
    glFogfv(GL_FOG_COLOR, rgba);
}

static int32_t GlSetFogColour(void *value)
{
    const uint32_t colour = uint32_t(uintptr_t(value));
    if (colour != GlRenderStates.fogColour) {
        GlFogColourApply(colour);
        GlRenderStates.fogColour = colour;
    }
    return 1;
}

// A refused type is still cached, so asking for it again succeeds without a call.
static int32_t GlSetFogType(void *value)
{
    static const GLint modes[4] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
    const int32_t type = GlIntegerValue(value);
    if (type == GlRenderStates.fogType) {
        return 1;
    }
    GlRenderStates.fogType = type;
    // The type is checked before it indexes the mode table, so an out-of-range value never reaches
    // the array.
    if (type < FogLinear || type > FogExponential2) {
        return 0;
    }
    glFogi(GL_FOG_MODE, modes[type]);
    return 1;
}

static int32_t GlSetFogDensity(void *value)
{
    // Density is a float, so unlike the integer states it comes behind the pointer; null is
    // therefore refused here.
    const float *density = static_cast<const float *>(value);
    if (!density) {
        return 0;
    }
    if (*density != GlRenderStates.fogDensity) {
        glFogf(GL_FOG_DENSITY, *density);
        GlRenderStates.fogDensity = *density;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Stencil and culling

static const GLenum GlStencilOperations[7] = {
    GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT,
};

// Indexed by the cached comparison value, so the order must follow the engine's numbering.
// GlSetStencilFunction checks the range before a value is stored.
static const GLenum GlStencilFunctions[9] = {
    GL_ALWAYS, GL_NEVER,    GL_ALWAYS, GL_LESS,    GL_LEQUAL,
    GL_EQUAL,  GL_NOTEQUAL, GL_GEQUAL, GL_GREATER,
};

// On only while the engine is started and the context has stencil bits.
static int32_t GlSetStencilEnable(void *value)
{
    if (!GlSwitchValue(value)) {
        glDisable(GL_STENCIL_TEST);
        GlRenderStates.stencilEnable = 0;
        return 1;
    }
    // Tested only for switching on. Switching off always sends the disable, whatever the cache
    // says.
    if (GlRenderStates.stencilEnable) {
        return 1;
    }
    uint8_t bits = 0;
    if (!GlStencilBits(&bits) || bits == 0) {
        GlRenderStates.stencilEnable = 0;
        return 0;
    }
    // Function and operations need no resending here: their setters pass them to the GL even while
    // the stencil test is off.
    glEnable(GL_STENCIL_TEST);
    GlRenderStates.stencilEnable = 1;
    return 1;
}

static void GlStencilOperationApply()
{
    glStencilOp(GlStencilOperations[GlRenderStates.stencilFail],
                GlStencilOperations[GlRenderStates.stencilZFail],
                GlStencilOperations[GlRenderStates.stencilPass]);
}

// Shared by the three operation setters, with field pointing at the one to change inside the
// cache. The GL takes all three at once, so the new value is stored first and the whole set is
// sent again from the cache.
static int32_t GlSetStencilOperation(void *value, int32_t *field)
{
    const int32_t operation = GlIntegerValue(value);
    if (operation < StencilKeep || operation > StencilInvert) {
        return 0;
    }
    if (operation != *field) {
        *field = operation;
        GlStencilOperationApply();
    }
    return 1;
}

static int32_t GlSetStencilFail(void *value)
{
    return GlSetStencilOperation(value, &GlRenderStates.stencilFail);
}

static int32_t GlSetStencilZFail(void *value)
{
    return GlSetStencilOperation(value, &GlRenderStates.stencilZFail);
}

static int32_t GlSetStencilPass(void *value)
{
    return GlSetStencilOperation(value, &GlRenderStates.stencilPass);
}

// Comparison, reference and mask go to the GL in one call, so changing one sends all three.
// Setters must store the new value before calling this.
static void GlStencilFunctionApply()
{
    glStencilFunc(GlStencilFunctions[GlRenderStates.stencilFunction],
                  GLint(GlRenderStates.stencilReference), GLuint(GlRenderStates.stencilMask));
}

static int32_t GlSetStencilFunction(void *value)
{
    const int32_t function = GlIntegerValue(value);
    if (function < StencilNever || function > StencilGreater) {
        return 0;
    }
    if (function != GlRenderStates.stencilFunction) {
        GlRenderStates.stencilFunction = function;
        GlStencilFunctionApply();
    }
    return 1;
}

static int32_t GlSetStencilReference(void *value)
{
    const int32_t reference = GlIntegerValue(value);
    if (reference != GlRenderStates.stencilReference) {
        GlRenderStates.stencilReference = reference;
        GlStencilFunctionApply();
    }
    return 1;
}

static int32_t GlSetStencilMask(void *value)
{
    const int32_t mask = GlIntegerValue(value);
    if (mask != GlRenderStates.stencilMask) {
        GlRenderStates.stencilMask = mask;
        GlStencilFunctionApply();
    }
    return 1;
}

static void GlCullModeApply(int32_t mode)
{
    // Turning culling off leaves the GL's chosen face as it was; the next call with another mode
    // names the face again, so nothing depends on the old one.
    if (mode == CullNone) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(mode == CullFront ? GL_FRONT : GL_BACK);
}

static int32_t GlSetCullMode(void *value)
{
    const int32_t mode = GlIntegerValue(value);
    if (mode < CullNone || mode > CullFront) {
        return 0;
    }
    if (mode != GlRenderStates.cullMode) {
        GlCullModeApply(mode);
        GlRenderStates.cullMode = mode;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Getters

static int32_t GlWriteState(void *out, int32_t value)
{
    *static_cast<int32_t *>(out) = value;
    return 1;
}

static int32_t GlGetTextureRaster(void *out)
{
    *static_cast<Raster **>(out) = GlRenderStates.textureRaster;
    return 1;
}

// One number can answer for both axes only when they agree. When U wraps and V clamps the result
// is 0, which neither address setter accepts.
static int32_t GlGetAddress(void *out)
{
    const int32_t same = GlRenderStates.addressU == GlRenderStates.addressV;
    return GlWriteState(out, same ? GlRenderStates.addressU : 0);
}

// Makes one getter per cache member at compile time, so the table can name plain functions. It
// fits int32_t members only, which is why the unsigned fog colour has its own getter.
template <int32_t GlRenderStateCache::*Field>
static int32_t GlGetField(void *out)
{
    return GlWriteState(out, GlRenderStates.*Field);
}

static int32_t GlGetFogColour(void *out)
{
    return GlWriteState(out, int32_t(GlRenderStates.fogColour));
}

static int32_t GlGetOne(void *out)
{
    return GlWriteState(out, 1);
}

static int32_t GlGetZero(void *out)
{
    return GlWriteState(out, 0);
}

// ---------------------------------------------------------------------------------------------
// The table: one line per state number, what set does and what get reads (null: refused).

static constexpr struct {
    // Repeats the entry's own index, solely so that the order can be checked at compile time.
    int32_t state;
    // Returns 1 when the value is accepted, changed or not, and 0 when refused. Runs with the
    // context already made current.
    int32_t (*set)(void *value);
    // Writes through out without checking it; GlRenderStateGet has done so.
    int32_t (*get)(void *out);
} GlRenderStateTable[RenderStateLast + 1] = {
    {0, nullptr, nullptr},
    {RsTextureRaster, GlSetTextureRaster, GlGetTextureRaster},
    {RsTextureAddress, GlSetAddress, GlGetAddress},
    {RsTextureAddressU, GlSetAddressU, GlGetField<&GlRenderStateCache::addressU>},
    {RsTextureAddressV, GlSetAddressV, GlGetField<&GlRenderStateCache::addressV>},
    {RsTexturePerspective, GlSetPerspective, GlGetOne},
    {RsZTest, GlSetZTest, GlGetField<&GlRenderStateCache::zTest>},
    {RsShadeMode, GlSetShadeMode, GlGetField<&GlRenderStateCache::shadeMode>},
    {RsZWrite, GlSetZWrite, GlGetField<&GlRenderStateCache::zWrite>},
    {RsTextureFilter, GlSetFilter, GlGetField<&GlRenderStateCache::filter>},
    {RsSrcBlend, GlSetSrcBlend, GlGetField<&GlRenderStateCache::srcBlend>},
    {RsDestBlend, GlSetDestBlend, GlGetField<&GlRenderStateCache::destBlend>},
    {RsVertexAlpha, GlSetVertexAlpha, GlGetField<&GlRenderStateCache::vertexAlpha>},
    {13, nullptr, nullptr},
    {RsFogEnable, GlSetFogEnable, GlGetField<&GlRenderStateCache::fogEnable>},
    {RsFogColour, GlSetFogColour, GlGetFogColour},
    {RsFogType, GlSetFogType, GlGetField<&GlRenderStateCache::fogType>},
    {RsFogDensity, GlSetFogDensity, nullptr},
    {18, nullptr, nullptr},
    {19, nullptr, GlGetZero},   // no state of this driver; read as 0
    {RsStencilEnable, GlSetStencilEnable, nullptr},
    {RsStencilFail, GlSetStencilFail, nullptr},
    {RsStencilZFail, GlSetStencilZFail, nullptr},
    {RsStencilPass, GlSetStencilPass, nullptr},
    {RsStencilFunction, GlSetStencilFunction, nullptr},
    {RsStencilReference, GlSetStencilReference, nullptr},
    {RsStencilMask, GlSetStencilMask, nullptr},
    {RsCullMode, GlSetCullMode, GlGetField<&GlRenderStateCache::cullMode>},
};

// The table is indexed by state number, so a swapped or missing line would send a state to the
// wrong setter. A line left out at the end is caught too: the array fills it with state 0, which
// does not match its index.
static constexpr int32_t GlRenderStateTableInOrder()
{
    for (int32_t i = 0; i <= RenderStateLast; ++i) {
        if (GlRenderStateTable[i].state != i) {
            return 0;
        }
    }
    return 1;
}
static_assert(GlRenderStateTableInOrder(), "one entry per state number, in order");

int32_t GlRenderStateSet(int32_t state, void *value)
{
    // The range is tested before the table is indexed, and the context is made current last, so an
    // unknown or read-only state does not touch it. A null value is let through, because it stands
    // for 0 or for no raster.
    if (state < 0 || state > RenderStateLast || !GlRenderStateTable[state].set ||
        !GlMakeCurrent()) {
        return 0;
    }
    return GlRenderStateTable[state].set(value);
}

int32_t GlRenderStateGet(int32_t state, void *value)
{
    // Reading needs the context to exist but not to be current, as the answers come from the cache
    // or are constants. Without a context the cache describes nothing, so the read is refused.
    if (state < 0 || state > RenderStateLast || !GlRenderStateTable[state].get || !value ||
        !GlContext.context) {
        return 0;
    }
    return GlRenderStateTable[state].get(value);
}

// ---------------------------------------------------------------------------------------------
// Start values, texture rebinding, forgetting a raster

static void GlLightingInitialise()
{
    // Lighting is switched off at the end, but lights and material are blackened as well, since
    // the GL's defaults are not all black: light 0 is white and the ambient model is dark grey.
    const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light) {
        glLightfv(light, GL_AMBIENT, black);
        glLightfv(light, GL_DIFFUSE, black);
        glLightfv(light, GL_SPECULAR, black);
        glDisable(light);
    }
    glMaterialfv(GL_FRONT, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glDisable(GL_LIGHTING);
}

// Every cached state is also given to the GL, so that the cache and the context agree even
// where the context's own defaults differ (fog density, stencil mask).
void GlRenderStateInitialise()
{
    // Forgets any raster and texture of an earlier context before new start values go in. The
    // apply helpers further down read the cache, so the assignments have to come before them.
    GlRenderStates = GlRenderStateCache{};
    GlRenderStates.addressU = TextureAddressWrap;
    GlRenderStates.addressV = TextureAddressWrap;
    GlRenderStates.filter = TextureFilterLinear;
    GlRenderStates.zTest = 1;
    GlRenderStates.zWrite = 1;
    GlRenderStates.shadeMode = ShadeGouraud;
    GlRenderStates.srcBlend = BlendSrcAlpha;
    GlRenderStates.destBlend = BlendInvSrcAlpha;
    GlRenderStates.stencilFunction = StencilAlways;
    // The GL applies the mask to both the reference and the stored value, so only the lowest
    // stencil bit takes part in comparisons until the mask is set.
    GlRenderStates.stencilMask = 1;
    GlRenderStates.stencilFail = StencilKeep;
    GlRenderStates.stencilZFail = StencilKeep;
    GlRenderStates.stencilPass = StencilKeep;
    GlRenderStates.cullMode = CullBack;

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Bound first so that the parameters below go to the default texture. On a raster's texture
    // they would disagree with what its GlRasterData records.
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_TEXTURE_2D);
    // Stays enabled from here on; GlSetZTest switches the comparison function instead.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    // Once an alpha texture enables the test, only fragments with alpha exactly 0 are dropped;
    // partly transparent ones pass and blend.
    glAlphaFunc(GL_NOTEQUAL, 0.0f);
    glDisable(GL_ALPHA_TEST);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_FOG);
    GlFogColourApply(0);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glDisable(GL_STENCIL_TEST);
    GlStencilFunctionApply();
    GlStencilOperationApply();
    GlLightingInitialise();
    GlCullModeApply(CullBack);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Last, because both read the finished cache. The start values give variant 2, smooth and
    // untextured.
    Gl2DSelectVariant();
    Gl2DSelectVertexFunctions();
}

// Makes the binding agree with the cache again after other code has bound a texture of its own.
// This matters because GlSetTextureRaster skips binding a raster that the cache says is already
// bound. The cache itself is not changed.
void GlRenderStateRebindTexture()
{
    const GlRasterData *data = GlBoundTexture();
    glBindTexture(GL_TEXTURE_2D, data ? data->texture : 0);
}

// Gives the bound texture the wrap modes and filter its record claims, for a texture object that
// does not have them yet. The caller must have bound that texture. Everything is sent without
// comparing, and the record stays as it is. A recorded wrap mode of 0 becomes GL_REPEAT, the GL's
// own default.
void GlRenderStateRestoreTextureParameters(const GlRasterData *data)
{
    const GLenum wrapS = data->addressU == TextureAddressClamp ? GlClampToEdge : GL_REPEAT;
    const GLenum wrapT = data->addressV == TextureAddressClamp ? GlClampToEdge : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapT));
    // A new texture object's own filters, which the first binding replaces.
    GlFilterPair filters = {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR};
    // A recorded 0 fails this test and keeps the defaults above, so the first binding still finds
    // "none yet" and applies the current filter.
    if (data->filter >= TextureFilterNearest && data->filter <= TextureFilterLinearMipLinear) {
        filters = GlFilters[data->filter];
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filters.minification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filters.magnification));
}

// Drops the cached pointer to a raster that is going away. Otherwise a new raster at the same
// address could pass for the bound one, and its texture would not be bound.
void GlRenderStateForgetRaster(const Raster *raster)
{
    if (!raster || raster != GlRenderStates.textureRaster) {
        return;
    }
    if (GlMakeCurrent()) {
        // Setting null takes the ordinary untextured path: texture 0 is bound, texture blending
        // and alpha test go off, and the 2D variant is chosen again.
        GlSetTextureRaster(nullptr);
        return;
    }
    // No context: nothing is bound any more; the next start sets the whole cache again.
    GlRenderStates.textureRaster = nullptr;
    // Cleared by hand because GlTextureOff would make GL calls, which need a current context.
    GlRenderStates.textured = 0;
    GlRenderStates.textureHasAlpha = 0;
}
