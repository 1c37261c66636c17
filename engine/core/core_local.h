// Functions shared by the files of the engine core and by nothing else.
#pragma once

#include "engine/core/memory.h"

// The pool functions installed when pooling is turned off.
void *PoolAllocateDirect(BlockPool *pool);
void PoolFreeDirect(BlockPool *pool, void *entry);

// The pool of extension entries (created by EngineInstallServices) and its release.
int32_t ExtensionEntryPoolCreate();
void ReleaseAllExtensions();

// Registers the core modules on the globals registry, in their open order: success.
int32_t EngineRegisterCoreModules();

// The core modules in their open order.
struct EngineModule;
const EngineModule *const *EngineCoreModules(int32_t *count);
