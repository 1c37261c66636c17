// Fuzz target: arbitrary bytes as a clipping case (camera, camera-space vertices with the codes
// Transform gives them, triangles or segments, how the clusters are handed over) through the
// clip node. Nothing may write outside the room it was given, and every vertex the surviving
// primitives use must lie inside the view volume.
#include <cstddef>
#include <cstdint>

#include "engine/pipe/tests/fuzz/clip_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ClipFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ClipFuzzRun(data, size);
    return 0;
}
