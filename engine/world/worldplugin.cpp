// The world plugin's attachment: every scene-object module on the engine's globals and the
// extensions it puts on other types, in the order their opens must run (materials before the
// meshes and geometries that use them; the world objects last, so that they close first and
// take the Worlds left alive while their ties can be freed).
#include "engine/world/worldplugin.h"

#include "engine/core/module.h"
#include "engine/core/registry.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world.h"

static int32_t WorldRegisterModule(const EngineModule &module)
{
    return RegisterGlobalsExtension(module.globalsSize, module.extensionId, module.open,
                                    module.close) >= 0;
}

int32_t WorldPluginAttachModules()
{
    return WorldRegisterModule(MaterialModule) && WorldRegisterModule(MeshModule) &&
           WorldRegisterModule(GeometryModule) && WorldRegisterModule(AtomicModule) &&
           WorldRegisterModule(LightModule) && WorldRegisterModule(SectorModule) &&
           WorldRegisterModule(WorldModule) && WorldRegisterModule(NativeDataModule) &&
           WorldRegisterModule(WorldObjectsModule) && WorldRegisterObjectExtensions() &&
           GeometryRegisterMeshSetExtension() && SectorRegisterMeshSetExtension() &&
           GeometryRegisterNativeDataExtension();
}
