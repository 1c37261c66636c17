// What the clipping fuzz target and its regression test share: an engine on the null driver with
// a hand-made current camera, pipelines of a feeder node, "ClipTriangle.csl" or "ClipLine.csl"
// and checking nodes on both of the clip node's outputs, and the decoding of one input into a
// case (camera, vertices in camera space, primitives, how the clusters are handed over) that is
// run through them. A broken invariant aborts, so that libFuzzer and the test both see it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/colour.h"

// One vertex as Transform would have left it, before its clip code: camera space, where x / z
// and y / z run over [0, 1] inside the view (parallel: x and y themselves).
struct ClipFuzzVertex {
    float x, y, z;
    float u, v;
    RGBA colour;
};

// How the feeder hands a cluster over: the node must cope with each, and only the writable
// caller memory lets AddressSanitizer see a write past the room the node was given.
enum ClipFuzzData : int32_t {
    ClipFuzzExternal = 0,           // the caller's memory, read only: the node copies it first
    ClipFuzzHeap = 1,               // pipeline heap, exactly the elements used
    ClipFuzzExternalWritable = 2,   // the caller's memory, written in place, with the slack
    ClipFuzzHeapSlack = 3,          // pipeline heap with the slack
};

struct ClipFuzzCase {
    int32_t projection = 1;          // CameraPerspective or CameraParallel
    bool lines = false;              // "ClipLine.csl" over segments instead of triangles
    bool interpolants = false;       // a later node asks for "PxInterpolants.csl" (triangles)
    bool renderState = false;        // a RenderState cluster with `shadeMode`
    int32_t shadeMode = 2;
    int32_t data = ClipFuzzExternal; // ClipFuzzData
    uint32_t vertexSlack = 0;        // room beyond the used elements, in elements
    uint32_t indexSlack = 0;
    float nearClip = 0.05f;
    float farClip = 10.0f;
    int16_t offsetX = 0, offsetY = 0;
    int32_t width = 640, height = 480;
    std::vector<ClipFuzzVertex> vertices;   // 1 to 64
    std::vector<uint32_t> indices;          // 3 (2 for lines) per primitive, below 64 of them
};

// What one run came to, for tests of the harness itself.
struct ClipFuzzOutcome {
    int32_t output = -1;        // the clip node's output taken (0 "ClipOut", 1 "ClipAllClipped")
    uint32_t primitivesIn = 0;
    uint32_t primitivesOut = 0;
    uint32_t verticesIn = 0;
    uint32_t verticesOut = 0;   // camera vertices after the node, the appended ones included
    uint32_t interpolants = 0;  // records in "PxInterpolants.csl" (when asked for)
};

// Provides the pipeline module, starts the engine on the null driver, builds the pipelines and
// puts the hand-made camera in place; aborts when it cannot.
void ClipFuzzStartEngine();
// Destroys the pipelines and stops the engine ClipFuzzStartEngine started.
void ClipFuzzStopEngine();

// The bytes as a case; false when they are too short for the fixed header. Quantised inputs
// (flag bit 7 clear) put coordinates on a lattice around the view's planes, where the edge
// cases are; raw inputs carry floats, bounded and made finite.
bool ClipFuzzDecode(const uint8_t *data, size_t size, ClipFuzzCase *out);
// A case as raw bytes that decode to exactly that case (which must be in the decoder's bounds).
std::vector<uint8_t> ClipFuzzEncode(const ClipFuzzCase &fuzzCase);

// The case through its pipeline; aborts when an invariant breaks.
ClipFuzzOutcome ClipFuzzRunCase(const ClipFuzzCase &fuzzCase);
// Decodes and runs; an input too short for a case does nothing.
ClipFuzzOutcome ClipFuzzRun(const uint8_t *data, size_t size);
// The case fed straight to the checking node, without the clip node: what the checks say of
// primitives nobody clipped (a case with any vertex outside the view must abort).
void ClipFuzzCheckUnclipped(const ClipFuzzCase &fuzzCase);
