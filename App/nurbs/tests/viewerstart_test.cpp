// The viewer's start against the device chooser's answers (null driver, stand-in platform): a
// cancel ends it without a message, a choice the engine refuses says so. (A start that succeeds
// needs a drawing driver: the real program's tests show it.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/nurbs/viewer.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/engine.h"

TEST(ViewerStartTest, TheChoosersAnswerDecidesTheStartAndItsMessage)
{
    SkeletonSetEventHandler(ViewerEventHandler);
    struct Case {
        const char *what;
        int32_t answer;
        int32_t mode;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"EXIT", DeviceCancelled, -1, {}},
        {"a mode the driver refuses", DeviceChosen, 3, {"Error initializing Corvel."}},
    };
    int32_t window = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StandinPlatformReset();
        ASSERT_TRUE(ViewerSetDefaults());
        StandinPlatform.chooser.answer = c.answer;
        StandinPlatform.chooser.mode = c.mode;
        EXPECT_EQ(ViewerStart(&window), 0);
        EXPECT_EQ(StandinPlatform.messages, c.messages);
        EXPECT_EQ(StandinPlatform.chooserSeen.calls, 1);
        EXPECT_EQ(EngineGetState(), EngineIdle);
    }
}
