// Render states: the numbered drawing switches that RenderStateSet and RenderStateGet (engine.h)
// hand to the driver, and the values each one takes. What a state does is the driver's; the
// numbers are shared by everyone who draws.
#pragma once

#include <cstdint>

// Values travel in the pointer argument: a Raster for RsTextureRaster, a pointer to a float for
// RsFogDensity, the integer itself (RenderStateValue) for every other state. A get writes an
// int32_t, or a Raster pointer for RsTextureRaster. Numbers 13, 18 and 19 are no state: set
// refuses them; get refuses 13 and 18 and reads 19 as 0.
enum RenderStateId : int32_t {
    RsTextureRaster = 1,        // the Raster to texture with, or null for none
    RsTextureAddress = 2,       // both addressing modes; get: u when u and v agree, else 0
    RsTextureAddressU = 3,      // TextureAddressMode
    RsTextureAddressV = 4,
    RsTexturePerspective = 5,   // always on: 0 is refused
    RsZTest = 6,                // on/off
    RsShadeMode = 7,            // ShadeMode
    RsZWrite = 8,               // on/off
    RsTextureFilter = 9,        // TextureFilterMode
    RsSrcBlend = 10,            // BlendFunction
    RsDestBlend = 11,
    RsVertexAlpha = 12,         // on/off: blend by the vertices' alpha
    RsFogEnable = 14,           // on/off
    RsFogColour = 15,           // 0xAARRGGBB
    RsFogType = 16,             // FogType
    RsFogDensity = 17,          // value: pointer to a float; cannot be read
    RsStencilEnable = 20,       // on/off; refused without stencil bits. 20 to 26 cannot be read
    RsStencilFail = 21,         // StencilOperation
    RsStencilZFail = 22,
    RsStencilPass = 23,
    RsStencilFunction = 24,     // StencilFunction
    RsStencilReference = 25,    // any integer
    RsStencilMask = 26,         // any integer
    RsCullMode = 27,            // CullMode
};

constexpr int32_t RenderStateLast = RsCullMode;

enum TextureAddressMode : int32_t {
    TextureAddressWrap = 1,
    TextureAddressClamp = 3,    // edge texels repeat outwards
};

// 3 to 6 use mip levels; a raster without them is filtered as 1 (for 3, 4) or 2 (for 5, 6).
enum TextureFilterMode : int32_t {
    TextureFilterNearest = 1,
    TextureFilterLinear = 2,
    TextureFilterMipNearest = 3,          // nearest texel of the nearest level
    TextureFilterMipLinear = 4,           // linear within the nearest level
    TextureFilterLinearMipNearest = 5,    // nearest texel, blended between two levels
    TextureFilterLinearMipLinear = 6,     // linear within and between levels
};

enum ShadeMode : int32_t {
    ShadeFlat = 1,
    ShadeGouraud = 2,
};

// Source blending takes 1, 2 and 5 to 11; destination blending 1 to 8.
enum BlendFunction : int32_t {
    BlendZero = 1,
    BlendOne = 2,
    BlendSrcColour = 3,
    BlendInvSrcColour = 4,
    BlendSrcAlpha = 5,
    BlendInvSrcAlpha = 6,
    BlendDestAlpha = 7,
    BlendInvDestAlpha = 8,
    BlendDestColour = 9,
    BlendInvDestColour = 10,
    BlendSrcAlphaSaturate = 11,
};

enum FogType : int32_t {
    FogLinear = 1,
    FogExponential = 2,
    FogExponential2 = 3,
};

enum StencilOperation : int32_t {
    StencilKeep = 1,
    StencilZero = 2,
    StencilReplace = 3,
    StencilIncrement = 4,
    StencilDecrement = 5,
    StencilInvert = 6,
};

enum StencilFunction : int32_t {
    StencilNever = 1,
    StencilAlways = 2,
    StencilLess = 3,
    StencilLessEqual = 4,
    StencilEqual = 5,
    StencilNotEqual = 6,
    StencilGreaterEqual = 7,
    StencilGreater = 8,
};

enum CullMode : int32_t {
    CullNone = 1,
    CullBack = 2,
    CullFront = 3,
};

// An integer value as the set functions take it.
inline void *RenderStateValue(int32_t value)
{
    return reinterpret_cast<void *>(intptr_t(value));
}
