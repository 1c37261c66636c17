// Pooled modules: the pool goes into the globals block the module's open is given (not
// whatever block is current), close takes it out again, and an object type refuses to make
// objects while its module is closed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"
#include "engine/core/stream.h"

class PooledModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EngineInstallServices(nullptr, 0)); }
    void TearDown() override
    {
        EngineRemoveServices();
        ErrorTake();
    }
};

TEST_F(PooledModuleTest, OpenStoresThePoolInTheBlockItIsGiven)
{
    const EngineModule *modules[] = {&FrameModule, &CameraModule, &StreamModule};
    constexpr int32_t offset = int32_t(sizeof(EngineGlobals) + 16) & ~15;
    for (const EngineModule *module : modules) {
        SCOPED_TRACE(module->extensionId);
        // The current block and the block being opened are different blocks.
        std::vector<unsigned char> current(size_t(offset) + 64, 0);
        std::vector<unsigned char> given(size_t(offset) + 64, 0);
        std::memcpy(current.data(), &StaticGlobals, sizeof(EngineGlobals));
        std::memcpy(given.data(), &StaticGlobals, sizeof(EngineGlobals));
        CurrentGlobals = reinterpret_cast<EngineGlobals *>(current.data());
        BlockPool *const *inCurrent = reinterpret_cast<BlockPool **>(current.data() + offset);
        BlockPool *const *inGiven = reinterpret_cast<BlockPool **>(given.data() + offset);

        ASSERT_EQ(module->open(given.data(), offset, module->globalsSize), given.data());
        EXPECT_NE(*inGiven, nullptr);
        EXPECT_EQ(*inCurrent, nullptr);
        EXPECT_EQ(module->close(given.data(), offset, module->globalsSize), given.data());
        EXPECT_EQ(*inGiven, nullptr);
        CurrentGlobals = &StaticGlobals;
    }
}

TEST_F(PooledModuleTest, ObjectsAreRefusedWhileTheModuleIsClosed)
{
    EXPECT_EQ(FrameCreate(), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    EXPECT_EQ(CameraCreate(), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
    MemoryBlock block = {nullptr, 0};
    EXPECT_EQ(StreamOpen(StreamKindMemory, StreamAccessRead, &block), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEngineState);
}
