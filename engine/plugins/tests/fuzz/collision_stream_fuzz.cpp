// Fuzz target: arbitrary bytes as the extension chunk of a Geometry or a WorldSector (the first
// byte chooses) carrying collision data, then line and sphere queries on what was read. Nothing
// may read or write outside a block, allocate without bound, loop, leak, or leave data that
// does not write back as it was read.
#include <cstddef>
#include <cstdint>

#include "engine/plugins/tests/fuzz/collision_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    CollisionFuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CollisionFuzzRead(data, size);
    return 0;
}
