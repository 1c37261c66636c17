// The standard cluster definitions.
#include "engine/pipe/stdclusters.h"

// Lookups go by the record's address; the name is what builders and diagnostics print.
const ClusterDefinition ClusterObjSpace3DVertices = {"PxObjSpace3DVertices.csl", 0, 0, 0};
// A const object at namespace scope has internal linkage in C++ unless an earlier declaration says
// extern, so the include of stdclusters.h is needed: without it, other sources that take these
// addresses would not link.
const ClusterDefinition ClusterCamSpace3DVertices = {"PxCamSpace3DVertices.csl", 0, 0, 0};
const ClusterDefinition ClusterScrSpace2DVertices = {"PxScrSpace2DVertices.csl", 0, 0, 0};
const ClusterDefinition ClusterInterpolants = {"PxInterpolants.csl", 0, 0, 0};
// Both submit nodes list this cluster as required and read the vertex count from it; SubmitLine
// also reads the primitive count.
const ClusterDefinition ClusterMeshState = {"MeshState.csl", 0, 0, 0};
const ClusterDefinition ClusterRenderState = {"RenderState.csl", 0, 0, 0};
const ClusterDefinition ClusterIndices = {"Indices.csl", 0, 0, 0};
const ClusterDefinition ClusterTriPlanes = {"PxTriPlanes.csl", 0, 0, 0};
const ClusterDefinition ClusterUVs = {"PxUVs.csl", 0, 0, 0};
const ClusterDefinition ClusterVSteps = {"PxVSteps.csl", 0, 0, 0};
const ClusterDefinition ClusterScatter = {"PxScatter.csl", 0, 0, 0};
const ClusterDefinition ClusterRGBAs = {"RGBAs.csl", 0, 0, 0};
const ClusterDefinition ClusterCamNorms = {"CamNorms.csl", 0, 0, 0};
const ClusterDefinition ClusterOpenGLExtensionData = {"OpenGLExtensionData.csl", 0, 0, 0};
