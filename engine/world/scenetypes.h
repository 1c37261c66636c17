// The small records scene objects share: texture coordinates, lighting coefficients and
// bounding spheres (RGBA lives with the core's colours).
#pragma once

#include "engine/core/vector.h"

struct TexCoord {
    float u, v;
};

// The lighting coefficients, in this order.
struct SurfaceProperties {
    float ambient;
    float specular;
    float diffuse;
};

struct BoundingSphere {
    Vector centre;
    float radius;
};
