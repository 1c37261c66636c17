// What the material-effects fuzz targets and their regression test share: an engine on the
// null driver with the world plugin and the plugin's records and streams, a current texture
// dictionary of a few Textures (names outside it read nothing, no file is opened), and the
// read of one input as a Material's extension chunk or as an Atomic's or WorldSector's. Each
// read aborts when a record it leaves could not be drawn or written, or a Texture reference is
// gained or lost.
#pragma once

#include <cstddef>
#include <cstdint>

struct Texture;

// The Textures of the dictionary, by name: "base" (every fuzzed Material's own Texture),
// "base_B", "height", "specular", "second".
constexpr int32_t MatFxFuzzTextureCount = 5;
extern Texture *MatFxFuzzTextures[MatFxFuzzTextureCount];

// Starts the engine and makes the Textures; aborts when it cannot. Stop undoes both.
void MatFxFuzzStartEngine();
void MatFxFuzzStopEngine();

// The bytes as one extension chunk read into a new Material whose Texture is "base"; a record
// it reads must have the slots of its type, write and read back to the same bytes, and leave
// every Texture with the references it had once the Material is gone. Whether the read went
// well.
bool MatFxFuzzReadMaterial(const uint8_t *data, size_t size);

// The first byte chooses an Atomic (even) or a WorldSector (odd), the rest is read as its
// extension chunk; the flag must be 0 or 1 and, after a read that went well, write and read
// back the same. Whether the read went well.
bool MatFxFuzzReadFlags(const uint8_t *data, size_t size);

// A record of the type (1 to 4) with a Texture of the dictionary in every Texture field and
// coefficients, flags and blends other than 0, as a Material might be written: what the seeds
// and the round trips start from. The Material must have no effect yet.
struct Material;
void MatFxFuzzExampleEffect(Material *material, int32_t type);
