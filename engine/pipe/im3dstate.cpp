// Where immediate-mode 3D's slice of the engine globals lies while the module is open: kept
// apart so that the operations and the nodes both find the batch and the stash without
// calling each other.
#include "engine/core/globals.h"
#include "engine/pipe/im3d.h"
#include "engine/pipe/im3d_local.h"

static int32_t Im3DGlobalsOffset = -1;

void Im3DSetGlobalsOffset(int32_t offset)
{
    Im3DGlobalsOffset = offset;
}

Im3DGlobals *Im3DGetGlobals()
{
    return Im3DGlobalsOffset < 0 ? nullptr : EngineModuleGlobals<Im3DGlobals>(Im3DGlobalsOffset);
}
