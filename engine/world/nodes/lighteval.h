// Software lighting of one vertex by one Light, shared by the generic light node and the OpenGL
// submit node (which lights in software the local types OpenGL cannot express). Lights are
// brought into the Mesh's object space once per Mesh, so that vertices need no transform.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/world/light.h"

// The object space of one Mesh: the inverse of its object-to-world matrix (absent for the
// identity) and the length of the inverse's at-vector, which scales light radii.
struct LightMeshSpace {
    bool identity;
    Matrix inverse;
    float scale;   // 1 for the identity
};

// From MeshState's object-to-world matrix (identity flag 0x20000 tells the identity).
void LightMeshSpaceOf(LightMeshSpace *space, const Matrix *objectToWorld);

// A Light in a Mesh's object space.
struct LightInObjectSpace {
    uint8_t type;          // LightType
    bool grey;
    Vector position;       // local types: the Frame's position
    Vector direction;      // directional: towards the Light (the negated at-vector);
                           // spots: the at-vector; unit in both (a scaled Frame or object
                           // matrix would otherwise scale the light and move the cone's edge)
    float radius;          // scaled into object space
    float minusCosCone;
};

// False, and nothing to add, for a Light without a Frame or with a zero at-vector, and for
// types that are not lit in software (ambient included: it is a constant, and the hardware
// types are OpenGL's).
bool LightToObjectSpace(const Light *light, const LightMeshSpace *space, LightInObjectSpace *out);

// The factor c of the Light at one vertex, by its type: for directional d = n . L when
// positive; for point, spot and soft spot the linear fall-off to the radius times n . e, with
// the cone tests, and for the soft spot the fade to its edge; 0 when the vertex is not lit
// (every test is strict; a radius of 0 or less reaches nothing). The caller adds
// c * D * 255 * colour.
float LightVertexFactor(const LightInObjectSpace *light, const Vector &position,
                        const Vector &normal);
