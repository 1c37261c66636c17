// The driver's 2D immediate mode: four variants each of the 2D primitive and indexed primitive
// (flat or smooth, textured or not) that the render states choose between, the 2D line and
// triangle over the current indexed variant, and the projection onto the current camera.
#pragma once

#include <cstdint>

struct Im2DVertex;

// ReqGetDeviceBlock, before the render states select the defaults: the variant tables of Gl2D.
void Gl2DInstall();

// The DeviceBlock's 2D line and triangle (its words 7 and 8): the current indexed variant with
// one primitive of type 1 or 3; 0 for an index that is not below the count.
int32_t Gl2DLine(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2);
int32_t Gl2DTriangle(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2,
                     int32_t index3);

// The smooth untextured variants, which the driver's device record carries from the start.
int32_t Gl2DPrimitiveSmooth(int32_t type, Im2DVertex *vertices, int32_t count);
int32_t Gl2DIndexedPrimitiveSmooth(int32_t type, Im2DVertex *vertices, int32_t count,
                                   const uint32_t *indices, int32_t indexCount);
