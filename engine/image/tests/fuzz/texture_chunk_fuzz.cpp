// Fuzz target: arbitrary bytes as a memory stream of texture chunks (read again by name through
// a read callback that needs no files) and of native texture chunks (the driver's body through
// fake slots that read a bounded body). Nothing may read or write outside a buffer, leave the
// mip switches changed, keep a reference or allocate without bound.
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
    TextureFuzzChunks(data, size);
    return 0;
}
