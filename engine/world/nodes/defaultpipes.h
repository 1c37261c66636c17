// The engine's default pipelines for Atomics, WorldSectors and Materials: built from the generic
// nodes always and from the platform driver's nodes when a driver handed its record over, kept
// in the pipeline module's nine slots from the worlds module's open to its close, and the
// setters that choose which ones are current.
#pragma once

#include <cstdint>

struct Pipeline;

// Builds the six pipelines (three without a platform) and makes the platform ones current, or
// the generic ones without a platform. 1, or 0 with everything built so far destroyed (the
// pipeline module must be open).
int32_t DefaultPipelinesOpen();
// Destroys the platform pipelines, then the generic ones, and clears all nine slots.
void DefaultPipelinesClose();

// The pipeline becomes the current one of its kind; null makes the platform pipeline of that
// kind current, or the generic one without a platform pipeline. The current pipeline, or null
// while the default pipelines do not exist.
Pipeline *SetDefaultAtomicPipeline(Pipeline *pipeline);
Pipeline *SetDefaultSectorPipeline(Pipeline *pipeline);
Pipeline *SetDefaultMaterialPipeline(Pipeline *pipeline);
// The current default material pipeline, or null.
Pipeline *GetDefaultMaterialPipeline();
