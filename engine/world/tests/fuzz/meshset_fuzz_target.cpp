// Fuzz target: arbitrary bytes as a Geometry's extension chunk, whose MeshSet sub-chunk is read
// for an owner of 64 vertices and two Materials. Nothing may read or write outside a buffer,
// allocate without bound, or hand out a MeshSet that reaches outside the owner.
#include <cstddef>
#include <cstdint>

#include "engine/world/tests/fuzz/meshset_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MeshSetFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MeshSetFuzzRead(data, size);
    return 0;
}
