// The hardware-lights plugin on the null driver (the scene-object fixture's counting memory
// table checks that nothing is left behind): the record a new Light gets, which types have it
// and which have an exponent, the errors before attaching and for no Light, attaching twice,
// the copy callback, and what the light module's query hands the submit node once a caller
// has written the record.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/registry.h"
#include "engine/plugins/hwlight.h"
#include "engine/plugins/worldattach.h"
#include "engine/world/light.h"
#include "engine/world/tests/world_fixture.h"

class HwLightTest : public WorldEngineTest {
protected:
    bool AttachPlugins() override
    {
        return WorldPluginAttach();
    }
};

// Only 131 to 133 carry the record, (1, 0, 0) and 0 when made; only 133 answers its exponent.
TEST_F(HwLightTest, NewLightsOfTheThreeTypesHaveTheDefaultRecord)
{
    const struct {
        uint8_t type;
        bool record;
        int32_t exponent;
    } cases[] = {
        {LightDirectional, false, -1}, {LightAmbient, false, -1},    {LightPoint, false, -1},
        {LightSoftSpot, false, -1},    {LightHardwarePoint, true, -1},
        {LightHardwareSpot, true, -1}, {LightHardwareSoftSpot, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        Light *light = LightCreate(c.type);
        ASSERT_NE(light, nullptr);
        HwLightAttenuation *record = HwLightGetAttenuation(light);
        EXPECT_EQ(record != nullptr, c.record);
        if (record) {
            EXPECT_EQ(record->constant, 1.0f);
            EXPECT_EQ(record->linear, 0.0f);
            EXPECT_EQ(record->quadratic, 0.0f);
            EXPECT_EQ(record->exponent, 0);
        }
        EXPECT_EQ(HwLightGetExponent(light), c.exponent);
        EXPECT_EQ(ErrorTake().code, ErrorNone);   // another type is no error
        LightDestroy(light);
    }
}

TEST_F(HwLightTest, ANullLightIsAnInvalidArgument)
{
    EXPECT_EQ(HwLightGetAttenuation(nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(HwLightGetExponent(nullptr), -1);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

// Attaching again registers nothing more; the copy callback takes the whole record.
TEST_F(HwLightTest, ASecondAttachIsNothingAndTheCopyTakesTheRecord)
{
    Light *source = LightCreate(LightHardwareSoftSpot);
    Light *target = LightCreate(LightHardwareSoftSpot);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    *HwLightGetAttenuation(source) = HwLightAttenuation{0.5f, 0.25f, 0.125f, 17};
    const ExtensionEntry *entry = FindExtension(&LightRegistry, HwLightExtensionId);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, 16);
    entry->copy(target, source, entry->offset, entry->size);
    const HwLightAttenuation *copied = HwLightGetAttenuation(target);
    EXPECT_EQ(copied->constant, 0.5f);
    EXPECT_EQ(copied->linear, 0.25f);
    EXPECT_EQ(copied->quadratic, 0.125f);
    EXPECT_EQ(HwLightGetExponent(target), 17);
    LightDestroy(source);
    LightDestroy(target);
}

// What a caller writes reaches the light module's query, held to what OpenGL takes.
TEST_F(HwLightTest, WrittenRecordsReachTheSubmitNodesQuery)
{
    const struct {
        const char *what;
        uint8_t type;
        HwLightAttenuation written;
        LightHardwareParameters seen;
    } cases[] = {
        {"point, quadratic", LightHardwarePoint, {0, 0, 1, 50}, {0, 0, 1, 0}},
        {"spot: no exponent", LightHardwareSpot, {2, 0.5f, 0, 20}, {2, 0.5f, 0, 0}},
        {"soft spot, exponent 20", LightHardwareSoftSpot, {1, 0, 0, 20}, {1, 0, 0, 20}},
        {"exponent 500", LightHardwareSoftSpot, {1, 0, 0, 500}, {1, 0, 0, 128}},
        {"exponent -1", LightHardwareSoftSpot, {1, 0, 0, -1}, {1, 0, 0, 0}},
        {"not numbers", LightHardwareSoftSpot, {NAN, INFINITY, 0.5f, 3}, {1, 0, 0.5f, 3}},
        {"all zero", LightHardwarePoint, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"negative", LightHardwarePoint, {-1, 2, -3, 0}, {0, 2, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Light *light = LightCreate(c.type);
        ASSERT_NE(light, nullptr);
        *HwLightGetAttenuation(light) = c.written;
        const LightHardwareParameters seen = LightGetHardwareParameters(light);
        EXPECT_EQ(seen.constant, c.seen.constant);
        EXPECT_EQ(seen.linear, c.seen.linear);
        EXPECT_EQ(seen.quadratic, c.seen.quadratic);
        EXPECT_EQ(seen.exponent, c.seen.exponent);
        LightDestroy(light);
    }
}

// An engine without the plugin: both queries say it is not attached, also after an engine it
// was attached to has gone (its registry went with it), and the module's query keeps to its
// defaults.
TEST_F(HwLightTest, WithoutThePluginBothQueriesReportIt)
{
    EngineStop();
    EngineClose();
    EngineTerm();
    ASSERT_TRUE(ProvideModules());
    ASSERT_TRUE(PipelineProvideModules());
    ASSERT_TRUE(EngineInit(&CountingMemoryFunctions, EngineFlags()));
    ASSERT_TRUE(WorldPluginAttachModules());
    ASSERT_TRUE(EngineOpen(&window));
    ASSERT_TRUE(EngineStart());
    ErrorTake();
    Light *light = LightCreate(LightHardwareSoftSpot);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(HwLightGetAttenuation(light), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorNotReady);
    EXPECT_EQ(HwLightGetExponent(light), -1);
    EXPECT_EQ(ErrorTake().code, ErrorNotReady);
    EXPECT_EQ(HwLightGetExponent(nullptr), -1);
    EXPECT_EQ(ErrorTake().code, ErrorNotReady);
    const LightHardwareParameters seen = LightGetHardwareParameters(light);
    EXPECT_EQ(seen.constant, 1.0f);
    EXPECT_EQ(seen.exponent, 0.0f);
    LightDestroy(light);
}
