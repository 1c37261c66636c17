// Fuzz target: arbitrary bytes as a Material's extension chunk, whose material-effect sub-chunk
// is read with a dictionary of five Textures. Nothing may read or write outside a buffer,
// allocate without bound, keep or drop a Texture reference, or leave a record it cannot write.
#include <cstddef>
#include <cstdint>

#include "engine/plugins/tests/fuzz/matfx_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MatFxFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MatFxFuzzReadMaterial(data, size);
    return 0;
}
