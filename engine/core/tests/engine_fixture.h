// Test fixture: the engine's services and a chosen set of core modules, opened the way the
// engine opens its modules (registered on the globals registry, a globals block of the
// registry's size, every module's open run in order) and closed again in reverse.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/module.h"
#include "engine/core/registry.h"

class EngineFixture : public ::testing::Test {
protected:
    // Modules to open, in order; set by a derived fixture's constructor.
    std::vector<const EngineModule *> modules;
    int32_t flags = 0;
    EngineGlobals *block = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInstallServices(nullptr, flags));
        for (const EngineModule *module : modules) {
            ASSERT_GE(RegisterGlobalsExtension(module->globalsSize, module->extensionId,
                                               module->open, module->close),
                      0);
        }
        block = static_cast<EngineGlobals *>(
            EngineAllocZeroed(1, size_t(GlobalsRegistry.currentSize)));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, &StaticGlobals, sizeof(EngineGlobals));
        CurrentGlobals = block;
        EngineOpenInstances = 1;
        ASSERT_NE(ConstructExtensions(&GlobalsRegistry, block), nullptr);
        ErrorTake();
    }

    void TearDown() override
    {
        if (block) {
            DestructExtensions(&GlobalsRegistry, block);
            std::memcpy(&StaticGlobals, block, sizeof(EngineGlobals));
            CurrentGlobals = &StaticGlobals;
            StaticGlobals.memoryFunctions.memFree(block);
            block = nullptr;
        }
        EngineOpenInstances = 0;
        EngineRemoveServices();
        ErrorTake();
    }
};
