// The world plugin's scene-object part: the scene-object modules and their extensions,
// registered on the engine between EngineInit and EngineOpen. The whole attachment, with the
// hardware lights after these, is WorldPluginAttach (engine/plugins/worldattach.h).
#pragma once

#include <cstdint>

// The modules registered, in their order.
enum WorldModuleId : uint32_t {
    WorldModuleMaterials = 0x501,
    WorldModuleMeshes = 0x502,
    WorldModuleGeometries = 0x503,
    WorldModuleAtomics = 0x504,
    WorldModuleLights = 0x505,
    WorldModuleSectors = 0x50A,
    WorldModuleWorlds = 0x507,
    WorldModuleNativeData = 0x50B,
    WorldModuleObjects = 0x509,
};

// The extensions registered on other types.
enum WorldExtensionId : uint32_t {
    WorldExtensionObjects = 0x509,      // Camera, Atomic, Clump, Light: their World
    WorldExtensionMeshSet = 0x50E,      // Geometry and WorldSector: the MeshSet chunk
    WorldExtensionNativeData = 0x510,   // Geometry: the native-data marker
};

// Registers every module and extension; 1, or 0 when one registration fails (or the engine is
// not initialised and closed).
int32_t WorldPluginAttachModules();
