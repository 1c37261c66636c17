// The world plugin: the scene-object modules and their extensions, registered on the engine
// between EngineInit and EngineOpen.
#pragma once

#include <cstdint>

// The modules registered, in their order: materials, meshes, geometries, atomics and clumps.
enum WorldModuleId : uint32_t {
    WorldModuleMaterials = 0x501,
    WorldModuleMeshes = 0x502,
    WorldModuleGeometries = 0x503,
    WorldModuleAtomics = 0x504,
};

// The extensions registered on other types.
enum WorldExtensionId : uint32_t {
    WorldExtensionMeshSet = 0x50E,      // Geometry: its MeshSet chunk
    WorldExtensionNativeData = 0x510,   // Geometry: the native-data marker
};

// Registers every module and extension; 1, or 0 when one registration fails (or the engine is
// not initialised and closed).
int32_t WorldPluginAttach();
