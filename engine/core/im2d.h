// 2D immediate mode as the engine sees it: the screen vertex that every 2D caller fills (text,
// overlays, software submission), the primitive types, and the engine's entry points that hand
// vertices to the driver's 2D functions in the DeviceBlock (driver.h).
#pragma once

#include <cstdint>

#include "engine/core/colour.h"

// A vertex already projected: x and y are pixels of the current camera's frame buffer (origin
// top left, y downwards), z a screen depth from Im2DGetNearScreenZ to Im2DGetFarScreenZ.
struct Im2DVertex {
    float x;
    float y;
    float z;
    RGBA colour;
    float texCoord[4];   // s, t, r, q: one projective texture coordinate
    float recipW;        // 1 / w of the vertex before projection; for drivers that need it
};

// The primitive types of 2D drawing (and of the pipeline's packets, which number them alike).
enum PrimitiveType : int32_t {
    PrimitiveLineList = 1,    // pairs of vertices
    PrimitivePolyLine = 2,    // one line through every vertex
    PrimitiveTriList = 3,     // triples of vertices
    PrimitiveTriStrip = 4,
    PrimitiveTriFan = 5,
};

// The depths of the near and far planes in screen z (the DeviceBlock's z-buffer values).
float Im2DGetNearScreenZ();
float Im2DGetFarScreenZ();

// `count` vertices as primitives of `type`; 1, or 0 for a type outside 1 to 5 or when the
// driver draws no 2D.
int32_t Im2DRenderPrimitive(int32_t type, Im2DVertex *vertices, int32_t count);
// `indexCount` indices into the `count` vertices, as primitives of `type`; 1, or 0 as above and
// for an index that is not below `count` (nothing is drawn then).
int32_t Im2DRenderIndexedPrimitive(int32_t type, Im2DVertex *vertices, int32_t count,
                                   const uint32_t *indices, int32_t indexCount);
