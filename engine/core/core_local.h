// Functions shared by the files of the engine core and by nothing else.
#pragma once

#include "engine/core/memory.h"

// The pool functions installed when pooling is turned off.
void *PoolAllocateDirect(BlockPool *pool);
void PoolFreeDirect(BlockPool *pool, void *entry);

// The pool of extension entries (created by EngineInstallServices) and its release.
int32_t ExtensionEntryPoolCreate();
void ReleaseAllExtensions();
