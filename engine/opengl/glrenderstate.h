// Render states as the driver keeps them: the cache that spares redundant GL calls, the set and
// get functions of the DeviceBlock, the initial state of a new context, and the selection of the
// 2D drawing functions that depend on render states (read by the driver's 2D drawing).
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "engine/core/driver.h"

struct GlRasterData;
struct Raster;

// One value per state, as last set; valid from ReqStart to ReqStop. Written only by
// glrenderstate.cpp (GlRenderStateSet and GlRenderStateInitialise); it assumes that nothing else
// changes these GL states, and every other driver part that must change them saves and
// restores them around its calls.
struct GlRenderStateCache {
    Raster *textureRaster;      // as set, with or without a texture
    int32_t textured;           // textureRaster has a texture: texturing is on and it is bound
    int32_t textureHasAlpha;    // textured with layout 0x0500: blending and alpha test are on
    int32_t addressU;           // TextureAddressMode
    int32_t addressV;
    int32_t filter;             // TextureFilterMode, as applied
    int32_t zTest;              // 0 or 1
    int32_t zWrite;
    int32_t shadeMode;          // ShadeMode
    int32_t srcBlend;           // BlendFunction
    int32_t destBlend;
    int32_t vertexAlpha;        // 0 or 1
    int32_t fogEnable;
    uint32_t fogColour;         // 0xAARRGGBB
    int32_t fogType;            // as last asked for, even when refused
    float fogDensity;
    int32_t stencilEnable;
    int32_t stencilFunction;    // StencilFunction
    int32_t stencilReference;
    int32_t stencilMask;
    int32_t stencilFail;        // StencilOperation
    int32_t stencilZFail;
    int32_t stencilPass;
    int32_t cullMode;           // CullMode
};

extern GlRenderStateCache GlRenderStates;

// The DeviceBlock's render-state functions. Set takes the value as RenderStateId describes (a
// Raster, a float pointer, or the integer) and returns 1, or 0 for a refused state or value;
// a refused value changes nothing unless its state says otherwise. Get writes an int32_t (a
// Raster pointer for RsTextureRaster). Both fail while the driver is not started.
int32_t GlRenderStateSet(int32_t state, void *value);
int32_t GlRenderStateGet(int32_t state, void *value);

// ReqStart: the cache at its start values and the GL state that goes with them.
void GlRenderStateInitialise();

// After a driver part bound a texture of its own: the texture of the texture raster again (or
// none), so that the cache holds.
void GlRenderStateRebindTexture();

// Before a raster goes: when it is the texture raster, no texture raster is set any longer (a
// new raster at the same address must not pass for the cached one).
void GlRenderStateForgetRaster(const Raster *raster);

// After a driver part drew with a texture's addressing or filter changed for its own purpose:
// the bound texture gets back what `data` (its GlRasterData) records, or the GL's defaults
// where nothing was applied yet, so that the record stays true.
void GlRenderStateRestoreTextureParameters(const GlRasterData *data);

// The 2D drawing functions: four variants of the primitive and the indexed primitive, one per
// Gl2DVariant, and the per-vertex position and colour calls.
enum Gl2DVariant : int32_t {
    Gl2DFlatUntextured = 0,
    Gl2DFlatTextured = 1,
    Gl2DSmoothUntextured = 2,
    Gl2DSmoothTextured = 3,
};

typedef decltype(DeviceBlock::im2DPrimitive) Gl2DPrimitiveFunction;
typedef decltype(DeviceBlock::im2DIndexedPrimitive) Gl2DIndexedPrimitiveFunction;
typedef void(APIENTRY *Gl2DVertexFunction)(const GLfloat *position);
typedef void(APIENTRY *Gl2DColourFunction)(const GLubyte *colour);

// The selection the render states make for 2D drawing. The 2D code fills the two variant
// tables once (before the driver hands out its DeviceBlock) and reads vertex and colour for
// every vertex; glrenderstate.cpp writes the rest whenever shade mode, texture raster, depth
// test, depth write or vertex alpha change, and stores the variant's functions into the
// engine's DeviceBlock (words 9 and 10) when the table holds them.
struct Gl2DSelection {
    Gl2DPrimitiveFunction primitive[4];                  // gl2d.cpp, at ReqGetDeviceBlock
    Gl2DIndexedPrimitiveFunction indexedPrimitive[4];
    DeviceBlock *deviceBlock;     // the engine's copy: Gl2DSelectDefaults at ReqGetDeviceBlock,
                                  // forgotten by gldevice.cpp at close
    int32_t variant;              // 2 x (smooth shading) + (textured): a Gl2DVariant
    Gl2DVertexFunction vertex;    // glVertex3fv with depth test or depth write, else glVertex2fv
    Gl2DColourFunction colour;    // glColor4ubv with vertex alpha, else glColor3ubv
};

extern Gl2DSelection Gl2D;

// ReqGetDeviceBlock: remember the engine's copy and select smooth untextured drawing with
// three-component colours and positions.
void Gl2DSelectDefaults(DeviceBlock *engineCopy);
