// The nodes of the immediate-mode pipelines: the batch into a packet ("ImmInstance.csl"), the
// transformed batch kept in the heap ("ImmStash.csl"), a packet rebuilt around it for every
// render ("ImmRenderSetup.csl"), and the two index-mangling nodes that turn strips, fans and
// polylines (indexed or not) into indexed lists for the software nodes. None has init, term or
// private data.
#pragma once

#include "engine/pipe/pipeline.h"

// Object vertices, MeshState, RenderState (not wanted); "ImmInstanceOut" makes all three. The
// execution data is the Im3DBatch.
NodeDescriptor *ImmInstanceGetDescriptor();
// Object, camera and screen vertices, MeshState, RenderState (optional); no output. The
// execution data is the Im3DBatch; the stash is the module's.
NodeDescriptor *ImmStashGetDescriptor();
// Object, camera and screen vertices, MeshState, RenderState, Indices (not wanted); output 0
// "ImmRenderSetupOut" makes all six, output 1 "ImmRenderSetupOutUnindexed" all but the
// Indices. The execution data is the Im3DStash.
NodeDescriptor *ImmRenderSetupGetDescriptor();
// MeshState (required), Indices (optional); outputs "ImmRenderSetupOut" and
// "ImmRenderSetupInvalidOut" (both make both; the body uses output 0).
NodeDescriptor *ImmMangleTriangleIndicesGetDescriptor();
NodeDescriptor *ImmMangleLineIndicesGetDescriptor();
