// The bundled wave sample's 49 x 49 grid as enginebench's scene and overlay cases lay it out:
// the front side's positions and unit normals, scaled to a cell of the 8 x 4 layout (cells 1
// apart), and its texture coordinates.
#pragma once

#include <string>
#include <vector>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/vector.h"
#include "engine/world/scenetypes.h"
#include "tools/enginebench/benchengine.h"

// Empty positions when the sample cannot be read.
struct PatchGrid {
    std::vector<Vector> positions, normals;
    std::vector<TexCoord> texCoords;
};

inline PatchGrid WaveGrid()
{
    PatchGrid grid;
    const std::string path = std::string(CORVEL_SOURCE_DIR) + "/models/wave.nrb";
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *surface = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    if (!surface || !NormaliseModel(surface) || !BuildDerivativeSurfaces(surface)) {
        DestroySurface(surface);
        return grid;
    }
    grid.positions.resize(PatchSideVertices);
    grid.normals.resize(PatchSideVertices);
    const NurbsGridWindow window = NurbsWholeGrid(PatchResolution, PatchResolution);
    if (!EvaluateSurfaceGrid(surface, &window, grid.positions.data(), grid.normals.data())) {
        grid.positions.clear();
    }
    DestroySurface(surface);
    // Normalised into the unit sphere; the layout's cells are 1 apart.
    for (Vector &p : grid.positions) {
        p = Vector{0.45f * p.x, 0.45f * p.y, 0.45f * p.z};
    }
    for (int32_t i = 0; i <= PatchResolution; ++i) {
        for (int32_t j = 0; j <= PatchResolution; ++j) {
            grid.texCoords.push_back(
                TexCoord{float(j) / PatchResolution, float(i) / PatchResolution});
        }
    }
    return grid;
}
