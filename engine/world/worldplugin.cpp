// The world plugin's attachment: every scene-object module on the engine's globals and the
// extensions it puts on other types, in the order their opens must run (materials before the
// meshes and geometries that use them, atomics last, so that they close first).
#include "engine/world/worldplugin.h"

#include "engine/core/module.h"
#include "engine/core/registry.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

static int32_t WorldRegisterModule(const EngineModule &module)
{
    return RegisterGlobalsExtension(module.globalsSize, module.extensionId, module.open,
                                    module.close) >= 0;
}

int32_t WorldPluginAttach()
{
    return WorldRegisterModule(MaterialModule) && WorldRegisterModule(MeshModule) &&
           WorldRegisterModule(GeometryModule) && WorldRegisterModule(AtomicModule) &&
           GeometryRegisterMeshSetExtension() && GeometryRegisterNativeDataExtension();
}
