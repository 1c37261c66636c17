// Worlds: the scene container. An axis-aligned region split by a two-way space partition into
// WorldSectors, the Materials of its static geometry, its global and local Lights, the Clumps
// it holds and a render order. The world plugin keeps what is placed in a World tied to the
// WorldSectors it overlaps (Atomics by their world sphere's box, local Lights by their radius)
// and tells a Camera which sectors its frustum sees; while a Camera in a World renders, that
// World is the engine's current World. The worlds module (0x507) lists every World.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/list.h"
#include "engine/core/module.h"
#include "engine/core/object.h"
#include "engine/core/vector.h"
#include "engine/world/material.h"
#include "engine/world/scenetypes.h"

struct Atomic;
struct Camera;
struct Clump;
struct ExtensionRegistry;
struct Light;
struct MeshSet;
struct Pipeline;
struct ResourceEntry;
struct World;
struct WorldSector;

constexpr uint8_t ObjectTypeWorld = 7;

enum WorldRenderOrder : int32_t {
    WorldRenderFrontToBack = 1,
    WorldRenderBackToFront = 2,
};

// The World's private flag for sectors allocated in one block with it (never set here).
constexpr uint8_t WorldSectorsInOneBlock = 0x01;

// Node types of the partition: a WorldSector (leaf), the end of a subtree in the destruction
// walk, and the splitting axes of a WorldPlaneSector.
enum SectorType : int32_t {
    SectorTypeLeaf = -1,
    SectorTypeEnd = -2,
    SectorTypePlaneX = 0,
    SectorTypePlaneY = 4,
    SectorTypePlaneZ = 8,
};

// The common start of both node kinds.
struct SectorNode {
    int32_t type;   // SectorType
};

struct WorldPolygon {
    uint16_t material;   // relative to the sector's material base
    uint16_t vertices[3];
};

struct WorldSector {
    int32_t type;                    // SectorTypeLeaf
    WorldPolygon *polygons;
    Vector *vertices;
    uint32_t *normals;               // x, y, z as signed bytes (value / 128), one byte unused
    TexCoord *texCoords1;
    TexCoord *texCoords2;
    RGBA *prelitColours;
    ResourceEntry *instanceCache;
    ListLink collisionAtomics;       // ties of Atomics with AtomicCollisionTest
    ListLink otherAtomics;
    ListLink lights;                 // ties of local Lights
    BBox boundingBox;
    void *ownedBlock;                // freed with the sector
    MeshSet *meshSet;
    Pipeline *pipeline;
    uint16_t materialBase;           // the World's list index of the sector's material 0
    uint16_t vertexCount;
    uint16_t polygonCount;
};

struct WorldPlaneSector {
    int32_t type;        // the splitting axis: SectorTypePlaneX, Y or Z
    float value;         // the split
    SectorNode *left;    // the smaller coordinates
    SectorNode *right;
    float leftValue;     // the largest coordinate on the axis the left side reaches
    float rightValue;    // the smallest the right side reaches
};

// One object's membership in one WorldSector: in the sector's list and in the object's.
struct SectorTie {
    ListLink sectorLink;
    void *object;        // Atomic or Light
    ListLink objectLink;
    WorldSector *sector;
};

typedef WorldSector *(*WorldSectorRenderCallback)(WorldSector *sector);

struct World {
    ObjectHeader object;          // type 7; flags: GeometryFlags for the sectors' geometry
    int32_t renderOrder;          // WorldRenderOrder, 2 at creation
    MaterialList materials;
    SectorNode *rootSector;
    int32_t clumpCount;
    ListLink *clumpCursor;        // an iteration's next Clump link; moved on when it leaves
    ListLink clumps;              // through the Clumps' world links
    ListLink localLights;         // types 128 and above
    ListLink globalLights;        // ambient and directional
    ListLink cameras;             // members, for the World's destruction to find
    ListLink atomics;             // members added one by one or with their Clump
    BBox boundingBox;
    WorldSectorRenderCallback renderSector;   // WorldSectorRender
    Pipeline *pipeline;           // the World's sector pipeline, or null
    ListLink listLink;            // in the worlds module's list
};

extern ExtensionRegistry WorldRegistry;
extern ExtensionRegistry SectorRegistry;
int32_t WorldRegisterExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy);
int32_t SectorRegisterExtension(int32_t size, uint32_t extensionId,
                                ExtensionConstructor constructor, ExtensionDestructor destructor,
                                ExtensionCopy copy);
int32_t SectorRegisterExtensionStream(uint32_t extensionId, ExtensionStreamRead read,
                                      ExtensionStreamWrite write, ExtensionStreamSize size);

// A World of one empty WorldSector covering the box; null (0x80000013) without memory.
World *WorldCreate(const BBox *box);
// Takes every Camera, Clump, Atomic and Light still in it out first. 1.
int32_t WorldDestroy(World *world);

// An object already in a World leaves it first; adding marks its Frame (when it has one).
World *WorldAddCamera(World *world, Camera *camera);
// The Camera, or null when it was in no World.
Camera *WorldRemoveCamera(World *world, Camera *camera);
World *WorldAddAtomic(World *world, Atomic *atomic);
World *WorldRemoveAtomic(World *world, Atomic *atomic);
// Null with error 3 when the Clump is already in a World.
World *WorldAddClump(World *world, Clump *clump);
// Null with error 4 when the Clump is in no World.
World *WorldRemoveClump(World *world, Clump *clump);
World *WorldAddLight(World *world, Light *light);
World *WorldRemoveLight(World *world, Light *light);

// The World an object is in, or null.
World *LightGetWorld(const Light *light);
World *AtomicGetWorld(const Atomic *atomic);
World *ClumpGetWorld(const Clump *clump);
World *CameraGetWorld(const Camera *camera);

typedef Light *(*LightCallback)(Light *light, void *data);
// Every global Light of the current World until the function returns null.
void WorldForAllGlobalLights(LightCallback callback, void *data);
// Every local Light tied to the sector (ties without a Light skipped) until it returns null.
WorldSector *SectorForAllLights(WorldSector *sector, LightCallback callback, void *data);
typedef WorldSector *(*SectorCallback)(WorldSector *sector, void *data);
// Every WorldSector the Atomic is tied to until the function returns null.
Atomic *AtomicForAllSectors(Atomic *atomic, SectorCallback callback, void *data);
// The WorldSectors the Camera saw at its last sync, and their count.
WorldSector **CameraGetVisibleSectors(const Camera *camera, int32_t *count);

// The World containing the sector, or null.
World *SectorGetWorld(const WorldSector *sector);
// Executes the sector's pipeline, else its World's, else the current default sector pipeline,
// with the sector; the sector, or null when there is none or it failed.
WorldSector *WorldSectorRender(WorldSector *sector);

// World-module errors (module ErrorModuleWorld).
enum WorldError : uint32_t {
    ErrorClumpInWorld = 3,
    ErrorClumpNotInWorld = 4,
};

extern const EngineModule WorldModule;          // 0x507: the worlds list
extern const EngineModule SectorModule;         // 0x50A: instance count only
extern const EngineModule NativeDataModule;     // 0x50B: instance count only
extern const EngineModule WorldObjectsModule;   // 0x509: the tie pools

// The world plugin's extensions on Cameras, Atomics, Clumps and Lights (0x509) and the
// WorldSector's MeshSet chunk (0x50E). 1, or 0 when a registration fails.
int32_t WorldRegisterObjectExtensions();
int32_t SectorRegisterMeshSetExtension();
