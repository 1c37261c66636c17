// The software triangle nodes: Transform (object space to camera and screen space with clip
// codes), CullTriangle (back faces out of a triangle list), ClipTriangle and ClipLine (cut
// against the view volume), SubmitTriangle and SubmitLine (the screen vertices to the driver's
// 2D entry points), and the camera values they project with.
#pragma once

#include <cstdint>

#include "engine/pipe/pipeline.h"

// Transform: object vertices (required), camera vertices, screen vertices, MeshState
// (required). Output 0 "TransformOut"; output 1 "TransformOut2" when every vertex lies outside
// one common clip plane.
NodeDescriptor *TransformGetDescriptor();
// CullTriangle: camera vertices, screen vertices, Indices, MeshState (all required). Output 0
// "CullTriangleOut"; output 1 "CullTriangleAllCulled" (the Indices gone) when none remains.
NodeDescriptor *CullTriangleGetDescriptor();
// SubmitTriangle and SubmitLine: screen vertices, Indices (optional), MeshState, RenderState
// (optional); one output "SubmitOut".
NodeDescriptor *SubmitTriangleGetDescriptor();
NodeDescriptor *SubmitLineGetDescriptor();
// ClipTriangle and ClipLine: camera vertices, screen vertices, Indices, MeshState (required),
// RenderState (optional), and for triangles "PxInterpolants.csl" (filled when present). Output 0
// "ClipOut"; output 1 "ClipAllClipped" (the Indices gone) when no primitive remains. Triangles
// and segments crossing the view volume are cut (new vertices appended, triangles fanned),
// those outside it removed.
NodeDescriptor *ClipTriangleGetDescriptor();
NodeDescriptor *ClipLineGetDescriptor();

// The current camera as the nodes project with it, reloaded by every Transform: its frame
// buffer's place and size in pixels, its clip distances and depth mapping, and the device's
// depth range (for the clipping nodes that make new screen vertices).
struct ProjectionValues {
    float offsetX;
    float offsetY;
    float width;
    float height;
    float nearClip;
    float farClip;
    float zScale;
    float zShift;
    float zBufferNear;
    float zBufferFar;
    int32_t projection;   // CameraProjection
};

extern ProjectionValues PipeProjection;

// Loads PipeProjection from the current camera; 0 (error 16, ErrorNoCamera) when there is no
// current camera or it has no frame buffer, the values then left as they were.
int32_t ProjectionValuesLoad();
