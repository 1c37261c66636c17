// What the MeshSet chunk fuzz target and its regression test share: an engine with the world
// plugin, an owner Geometry of known vertices and Materials, and the read of one input as the
// Geometry's extension chunk, which aborts when a MeshSet it hands out could be drawn outside
// the Geometry or a reference goes astray.
#pragma once

#include <cstddef>
#include <cstdint>

// The vertices of the owner the inputs are read for.
constexpr int32_t MeshSetFuzzVertices = 64;

// Provides the modules, attaches the world plugin and starts the engine; aborts when it cannot.
void MeshSetFuzzStartEngine();
// Stops the engine MeshSetFuzzStartEngine started.
void MeshSetFuzzStopEngine();

// The bytes as a memory stream holding one extension chunk, read into a fresh owner with two
// Materials; a MeshSet read is checked, written and read again the same. Everything is
// released.
void MeshSetFuzzRead(const uint8_t *data, size_t size);

// The owner with a MeshSet over both Materials, as the seed's writer makes it; the caller
// destroys it with GeometryDestroy.
struct Geometry;
Geometry *MeshSetFuzzOwner(int32_t unlocked);
