// Functions shared by the files of the engine core and by nothing else.
#pragma once

#include "engine/core/memory.h"

// Allocate-zeroed through the current memory table's allocate, then zero filling: the default
// entry, and the one a caller's table without it gets.
void *MemoryAllocZeroedThroughTable(size_t count, size_t size);

// The pool functions installed when pooling is turned off.
void *PoolAllocateDirect(BlockPool *pool);
void PoolFreeDirect(BlockPool *pool, void *entry);

// The pool of extension entries (created by EngineInstallServices) and its release.
int32_t ExtensionEntryPoolCreate();
void ReleaseAllExtensions();

// Registers the core modules on the globals registry, in their open order: success.
int32_t EngineRegisterCoreModules();
