// What the files of the collision plugin share and nothing else sees (but its tests and fuzz
// harness): the plugin's state, the record helpers, the stream registration, a view of an
// owner's triangles that Geometries and WorldSectors both give, the triangle loops, the tree
// walks, and the WorldSector queries.
#pragma once

#include <cstdint>

#include "engine/plugins/collision.h"

// The plugin's registrations. CollisionPluginAttach writes the offsets (valid for the run it
// attached in); the module's open and close count the instances.
struct CollisionPluginState {
    int32_t moduleOffset;     // of the one word of globals; -1 until attached
    int32_t geometryOffset;   // of the CollisionData pointer in every Geometry; -1 until attached
    int32_t sectorOffset;     // in every WorldSector
    int32_t atomicOffset;     // of the Atomic's word (cleared, not otherwise used)
    int32_t openInstances;
};

extern CollisionPluginState CollisionPlugin;

// ---------------------------------------------------------------------------------------------
// Records (collisiondata.cpp).

// The object's data pointer in its extension, or null while the extension is not registered.
CollisionData **CollisionGeometrySlot(const Geometry *geometry);
CollisionData **CollisionSectorSlot(const WorldSector *sector);

// One block of the record (flags CollisionDataOneBlock), the tree of `leaves` leaves and a map
// of `mapEntries`, pointers set and contents unset; null (0x80000013 under the plugin) without
// memory. The counts must be in range.
CollisionData *CollisionDataCreate(int32_t leaves, int32_t mapEntries);
// Frees the tree apart when it is not in the record's block, then the record.
void CollisionDataDestroy(CollisionData *data);

// The stream callbacks of the Geometry and WorldSector extensions (collisionstream.cpp). 1, or 0.
int32_t CollisionRegisterStreams();

// ---------------------------------------------------------------------------------------------
// Triangles (collisiontriangle.cpp).

// An owner's triangles: three consecutive 16-bit vertex indices per triangle, `stride` 16-bit
// words from one triangle's to the next's. With `endVertices` every vertex is taken at
// vertices + fraction x (endVertices - vertices).
struct CollisionMesh {
    const Vector *vertices;
    const Vector *endVertices;   // null: the positions as they are
    float fraction;
    const uint16_t *indices;     // triangle 0's first vertex index
    int32_t stride;
    int32_t triangleCount;
};

// What a query reports to: the caller's function, its data and the Intersection it is given;
// `stopped` is set once the function returned null, and nothing more is reported after.
struct CollisionVisit {
    Intersection *intersection;
    IntersectionCallback callback;
    void *data;
    int32_t stopped;
};

// Whether a radius can be tested: above 0 and finite.
bool CollisionRadiusValid(float radius);

// Every triangle in order, or the `count` triangles whose indices `map` lists, against the
// whole line or the sphere. 0 when the function stopped the query, else 1.
int32_t CollisionLineAllTriangles(const CollisionMesh *mesh, const PickLine *line,
                                  CollisionVisit *visit);
int32_t CollisionLineListedTriangles(const CollisionMesh *mesh, const PickLine *line,
                                     const uint16_t *map, int32_t count, CollisionVisit *visit);
int32_t CollisionSphereAllTriangles(const CollisionMesh *mesh, const BoundingSphere *sphere,
                                    CollisionVisit *visit);
int32_t CollisionSphereListedTriangles(const CollisionMesh *mesh, const BoundingSphere *sphere,
                                       const uint16_t *map, int32_t count,
                                       CollisionVisit *visit);

// ---------------------------------------------------------------------------------------------
// Tree walks (collisiontree.cpp), on an explicit stack.

enum CollisionWalkResult : int32_t {
    CollisionWalkFailed = 0,    // no memory for a deep walk's stack (0x80000013 under the plugin)
    CollisionWalkDone = 1,      // every leaf reached was tested, or the function stopped it
};

// The triangles of the leaves the line's sub-segments reach, tested against the whole line.
int32_t CollisionTreeLineWalk(const CollisionData *data, const CollisionMesh *mesh,
                              const PickLine *line, CollisionVisit *visit);
// The triangles of the leaves the sphere's box (centre +- radius) reaches.
int32_t CollisionTreeSphereWalk(const CollisionData *data, const CollisionMesh *mesh,
                                const BoundingSphere *sphere, CollisionVisit *visit);

// ---------------------------------------------------------------------------------------------
// WorldSector queries (collisionquery.cpp), in world space, as the Geometry queries: the sector;
// null when the function stopped a test of all its triangles or the arguments are null
// (0x80000016), or without memory for a tree walk (0x80000013).
WorldSector *SectorForAllLineIntersections(WorldSector *sector, const PickLine *line,
                                           IntersectionCallback callback, void *data);
WorldSector *SectorForAllSphereIntersections(WorldSector *sector, const BoundingSphere *sphere,
                                             IntersectionCallback callback, void *data);
