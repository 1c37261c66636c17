// The save of edited patches (stand-in platform, real files): the edited name beside a source,
// only edited patches written and read back as edited in the source's units, a second save
// over the first with the source untouched, the notice and the log, and the refusals (a value
// that is not finite, a folder that is not there) shown in one box that writes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "App/nurbs/saving.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/statistics.h"
#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"

namespace fs = std::filesystem;

namespace {

const char *const FlatFile = "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                             "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n";

std::string Contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}   // namespace

TEST(EditedPathTest, TheEditedNameStandsBesideTheSource)
{
    struct Case {
        const char *source;
        const char *edited;
    };
    const Case cases[] = {
        {"wave.nrb", "wave-edited.nrb"},
        {"models/ring/Patch 1.NRB", "models/ring/Patch 1-edited.nrb"},
        {"/abs/wave.Nrb", "/abs/wave-edited.nrb"},
        // A file saved before is saved beside itself, never over itself.
        {"wave-edited.nrb", "wave-edited-edited.nrb"},
        // The loader takes any name that holds ".nrb"; the saved one ends in it.
        {"wave.nrb.txt", "wave.nrb.txt-edited.nrb"},
        {"nrb", "nrb-edited.nrb"},
    };
    for (const Case &c : cases) {
        char path[256];
        ASSERT_EQ(EditedPathFor(c.source, path, int32_t(sizeof path)), 1) << c.source;
        EXPECT_STREQ(path, c.edited);
    }
    char small[16];
    EXPECT_EQ(EditedPathFor("wave.nrb", small, 15), 0);   // "wave-edited.nrb" needs 16
    EXPECT_STREQ(small, "");
    EXPECT_EQ(EditedPathFor("wave.nrb", small, 16), 1);
    EXPECT_EQ(EditedPathFor(nullptr, small, 16), 0);
}

class SavingTest : public ::testing::Test {
protected:
    fs::path dir, previous;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInstallServices(nullptr, 0));
        StandinPlatformReset();
        DestroyAllSurfaces();
        dir = fs::temp_directory_path() / ("saving-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
        std::ofstream("a.nrb") << FlatFile;
        std::ofstream("b.nrb") << FlatFile;
    }

    void TearDown() override
    {
        DestroyAllSurfaces();
        Statistics.noticeUntil = 0;
        fs::current_path(previous);
        fs::remove_all(dir);
        EngineRemoveServices();
    }

    // The file's patch at the head of the list, as the loader leaves it (its source path set).
    static NurbsSurface *Add(const char *path)
    {
        char reason[256];
        NrbReadStatus status;
        NurbsSurface *patch = NrbReadSurface(path, &status, reason, int32_t(sizeof reason));
        EXPECT_NE(patch, nullptr) << reason;
        if (!patch) {
            return nullptr;
        }
        const size_t size = std::strlen(path) + 1;
        patch->sourcePath = static_cast<char *>(EngineAlloc(size));
        std::memcpy(patch->sourcePath, path, size);
        patch->next = Patches.head;
        Patches.head = patch;
        return patch;
    }

    // The point's x moved to `x` (in Cartesian terms), the patch marked as an edit leaves it.
    static void MoveX(NurbsSurface *patch, int32_t index, float x)
    {
        patch->points[3 * index] = x * patch->weights[index];
        patch->edited = 1;
    }

    static NurbsSurface *Read(const char *path)
    {
        char reason[256];
        NrbReadStatus status;
        NurbsSurface *patch = NrbReadSurface(path, &status, reason, int32_t(sizeof reason));
        EXPECT_NE(patch, nullptr) << path << ": " << reason;
        return patch;
    }
};

TEST_F(SavingTest, OnlyEditedPatchesAreWrittenAndASecondSaveReplacesTheFirst)
{
    NurbsSurface *a = Add("a.nrb");
    NurbsSurface *b = Add("b.nrb");
    ASSERT_TRUE(a && b);
    // The viewer's fit moved the points: the file gets them back in the source's units.
    const float offset[3] = {0.5f, 0.5f, 0.0f};
    for (NurbsSurface *patch : {a, b}) {
        for (int32_t i = 0; i < 4; ++i) {
            for (int32_t k = 0; k < 3; ++k) {
                patch->points[3 * i + k] = (patch->points[3 * i + k] - offset[k]) * 2.0f;
            }
        }
        std::memcpy(patch->placementOffset, offset, sizeof offset);
        patch->placementScale = 2.0f;
    }
    MoveX(a, 3, 3.0f);   // shown x 3 is source x 2
    StandinPlatform.now = 1000;
    EXPECT_EQ(SaveEditedPatches(), 1);
    EXPECT_FALSE(a->edited);
    EXPECT_FALSE(fs::exists("b-edited.nrb"));
    EXPECT_EQ(Contents("a.nrb"), FlatFile);
    EXPECT_TRUE(StandinPlatform.messages.empty());
    ASSERT_EQ(StandinPlatform.logged.size(), 1u);
    EXPECT_EQ(StandinPlatform.logged[0], "Saved a-edited.nrb");
    EXPECT_STREQ(StatisticsCurrentNotice(), "Saved a-edited.nrb");
    StandinPlatform.now = 1000 + SaveNoticeMs;
    EXPECT_STREQ(StatisticsCurrentNotice(), "");

    NurbsSurface *saved = Read("a-edited.nrb");
    ASSERT_NE(saved, nullptr);
    EXPECT_NEAR(saved->points[9], 2.0f, 1e-6f);
    EXPECT_NEAR(saved->points[10], 1.0f, 1e-6f);
    EXPECT_NEAR(saved->points[3], 1.0f, 1e-6f);
    DestroySurface(saved);

    // Nothing edited since: nothing written, and the notice says so.
    EXPECT_EQ(SaveEditedPatches(), 0);
    EXPECT_STREQ(StatisticsCurrentNotice(), "No edited patch to save");

    MoveX(a, 3, 1.0f);
    MoveX(b, 0, 1.0f);
    EXPECT_EQ(SaveEditedPatches(), 2);
    EXPECT_STREQ(StatisticsCurrentNotice(),
                 "Saved 2 patches beside their files as NAME-edited.nrb");
    saved = Read("a-edited.nrb");
    ASSERT_NE(saved, nullptr);
    EXPECT_NEAR(saved->points[9], 1.0f, 1e-6f);
    DestroySurface(saved);
    EXPECT_TRUE(fs::exists("b-edited.nrb"));
    EXPECT_EQ(Contents("a.nrb"), FlatFile);
    // No temporary file stays behind.
    int32_t files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(".")) {
        ++files;
    }
    EXPECT_EQ(files, 4);
}

TEST_F(SavingTest, APatchThatCannotBeWrittenIsToldInOneBoxAndWrittenNowhere)
{
    fs::create_directories("gone");
    std::ofstream("gone/c.nrb") << FlatFile;
    NurbsSurface *c = Add("gone/c.nrb");
    NurbsSurface *a = Add("a.nrb");
    NurbsSurface *b = Add("b.nrb");
    ASSERT_TRUE(a && b && c);
    fs::remove_all("gone");   // its folder went after the load
    MoveX(a, 1, std::numeric_limits<float>::quiet_NaN());
    MoveX(b, 1, std::numeric_limits<float>::infinity());
    MoveX(c, 1, 2.0f);
    EXPECT_EQ(SaveEditedPatches(), 0);
    EXPECT_FALSE(fs::exists("a-edited.nrb"));
    EXPECT_FALSE(fs::exists("b-edited.nrb"));
    EXPECT_TRUE(a->edited && b->edited && c->edited);
    // One box: the first failure (the list's head is b) and how many more there are; the
    // others go to standard error alone.
    ASSERT_EQ(StandinPlatform.messages.size(), 1u);
    const std::string &box = StandinPlatform.messages[0];
    EXPECT_EQ(box.rfind("Cannot save b-edited.nrb.\n", 0), 0u) << box;
    EXPECT_NE(box.find("not finite"), std::string::npos) << box;
    EXPECT_NE(box.find("2 more patches could not be saved."), std::string::npos) << box;
    ASSERT_EQ(StandinPlatform.logged.size(), 2u);
    EXPECT_EQ(StandinPlatform.logged[0].rfind("Cannot save a-edited.nrb.\n", 0), 0u);
    EXPECT_EQ(StandinPlatform.logged[1].rfind("Cannot save gone/c-edited.nrb.\n", 0), 0u);
    EXPECT_EQ(std::string(StatisticsCurrentNotice()), "");
}
