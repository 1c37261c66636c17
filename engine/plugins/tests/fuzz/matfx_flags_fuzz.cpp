// Fuzz target: the first byte chooses an Atomic or a WorldSector, the rest is read as its
// extension chunk with the effects-enabled flag among the sub-chunks. Nothing may read outside
// a buffer or leave a flag other than 0 or 1.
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
    MatFxFuzzReadFlags(data, size);
    return 0;
}
