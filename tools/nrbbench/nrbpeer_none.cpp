// nrbpeer without a peer library: no evaluators, and every patch refused with that reason, so
// nrbbench times the viewer's evaluation alone. Built when CMake finds no OpenCASCADE.
#include <cstdio>

#include "tools/nrbbench/nrbpeer.h"

const char *BenchPeerName()
{
    return nullptr;
}

int32_t BenchPeerEvaluatorCount()
{
    return 0;
}

const BenchPeerEvaluator *BenchPeerEvaluatorGet(int32_t index)
{
    return nullptr;
}

BenchPeerSurface *BenchPeerSurfaceCreate(const NurbsSurface *patch, char *reason,
                                         int32_t reasonSize)
{
    std::snprintf(reason, size_t(reasonSize), "no peer library at build time");
    return nullptr;
}

void BenchPeerSurfaceDestroy(BenchPeerSurface *surface)
{
}

void BenchPeerEvaluateGrid(BenchPeerSurface *surface, int32_t index, BenchGrid *grid)
{
}

BenchAgreement BenchPeerCompare(BenchPeerSurface *surface, const BenchGrid &ours,
                                const BenchGrid *peerGrids)
{
    return BenchAgreement{};
}

int32_t BenchPeerCacheBuilds(BenchPeerSurface *surface, int32_t resU, int32_t resV,
                             bool byPatch)
{
    return 0;
}
