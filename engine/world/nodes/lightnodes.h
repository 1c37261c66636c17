// The lighting nodes: the enumerate-lights nodes that follow instancing in every atomic and
// world-sector pipeline and fill "Lights.csl" with the Lights that apply, the material scatter
// that hands each Mesh's packet to its Material's pipeline, and the generic material pipeline's
// per-vertex nodes that seed, light and pack vertex colours in software.
#pragma once

#include "engine/pipe/pipeline.h"

// "Lights.csl": Light pointers; made with room for 8, grown by 8.
extern const ClusterDefinition ClusterLights;

NodeDescriptor *AtomicEnumerateLightsGetDescriptor();        // "AtomicEnumerateLights.csl"
NodeDescriptor *WorldSectorEnumerateLightsGetDescriptor();   // "WorldSectorEnumerateLights.csl"
// Runs the packet through MeshState's pipeline, or the default material pipeline without one.
// A target that is missing, locked or already running (the pipeline the packet is in, say) is
// refused: 0x80000016, the packet destroyed, the execution failed.
NodeDescriptor *MaterialScatterGetDescriptor();              // "MaterialScatter.csl"
// The per-vertex nodes skip a Mesh whose clip-code AND is non-zero. With "PxVSteps.csl" they
// process the listed vertices only, never past what the vertex arrays hold.
NodeDescriptor *PreLightGetDescriptor();                     // "PreLight.csl"
NodeDescriptor *LightNodeGetDescriptor();                    // "Light.csl"
NodeDescriptor *PostLightGetDescriptor();                    // "PostLight.csl"
