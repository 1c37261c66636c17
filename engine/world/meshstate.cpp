// The meshes module's state, shared by the files that build and read MeshSets: the builder
// pool, the module's slice while it is open and the serial counter. Depends on the core only.
#include <cstdint>

#include "engine/core/globals.h"
#include "engine/world/mesh.h"
#include "engine/world/world_local.h"

PooledModule MeshBuilderPool = {nullptr, sizeof(MeshBuilder), alignof(MeshBuilder), 50, 0, 0};

MeshGlobals *MeshModuleGlobals()
{
    if (MeshBuilderPool.instances == 0) {
        return nullptr;
    }
    return EngineModuleGlobals<MeshGlobals>(MeshBuilderPool.globalsOffset);
}

uint32_t MeshTakeSerial()
{
    MeshGlobals *mesh = MeshModuleGlobals();
    if (!mesh) {
        return 0;
    }
    const uint32_t serial = mesh->serial;
    // 0 stays the empty MeshSet's, which no cache is built from.
    mesh->serial = serial == UINT32_MAX ? 1 : serial + 1;
    return serial;
}

uint32_t MeshNextSerial()
{
    MeshGlobals *mesh = MeshModuleGlobals();
    return mesh ? mesh->serial : 0;
}
