// Fuzz target: arbitrary bytes as a memory stream of texture dictionary chunks, each holding
// native texture chunks read through fake driver slots that read a bounded body. Every
// dictionary read must write and read back with the same textures, and nothing may read or
// write outside a buffer, keep a texture or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "engine/image/tests/fuzz/texture_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TextureFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TextureFuzzDictionaries(data, size);
    return 0;
}
