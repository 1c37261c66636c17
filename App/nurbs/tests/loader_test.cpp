// The ".nrb" loader, the patch list and "nurbs.ini": valid files and the bundled samples load
// with the right fields, every failure shows its messages, malformed files are all rejected
// whole, and the list keeps files loaded before a frame together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/viewer.h"
#include "App/skel/skeleton.h"
#include "App/skel/tests/platform_standin.h"
#include "engine/core/globals.h"

namespace fs = std::filesystem;

// A bilinear 2 x 2 patch, the smallest valid file.
static const char *const FlatPatch =
    "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
    "0 0 0 1\n1 0 0 1\n0 1 0 1\n2 2 2 2\n";

class LoaderTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path previous;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInstallServices(nullptr, 0));
        StandinPlatformReset();
        ViewerSetDefaults();
        DestroyAllSurfaces();
        Patches.rebuildPending = 0;
        dir = fs::temp_directory_path() /
              ("nrbtest-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
    }

    void TearDown() override
    {
        DestroyAllSurfaces();
        fs::current_path(previous);
        fs::remove_all(dir);
        EngineRemoveServices();
    }

    static void Write(const std::string &name, const std::string &text)
    {
        std::ofstream(name, std::ios::binary) << text;
    }

    static int32_t Count()
    {
        int32_t n = 0;
        for (NurbsSurface *s = Patches.head; s; s = s->next) {
            ++n;
        }
        return n;
    }

    static std::vector<std::string> Messages()
    {
        return StandinPlatform.messages;
    }
};

TEST_F(LoaderTest, SmallestPatchLoadsWithEveryField)
{
    ViewerSettings.uRes = 7;
    ViewerSettings.vRes = 9;
    Write("flat.nrb", FlatPatch);
    EXPECT_EQ(OpenSurfaceFile("flat.nrb"), 1);
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(Count(), 1);
    const NurbsSurface *s = Patches.head;
    EXPECT_EQ(s->orderU, 2);
    EXPECT_EQ(s->orderV, 2);
    EXPECT_EQ(s->knotCountU, 4);
    EXPECT_EQ(s->knotCountV, 4);
    EXPECT_EQ(s->pointsU, 2);
    EXPECT_EQ(s->pointsV, 2);
    EXPECT_FLOAT_EQ(s->uMin, 0.0f);
    EXPECT_FLOAT_EQ(s->uMax, 1.0f);
    EXPECT_FLOAT_EQ(s->vMin, 0.0f);
    EXPECT_FLOAT_EQ(s->vMax, 1.0f);
    // Row 1 (V index 1), U index 1: the homogeneous triple and its weight as stored.
    EXPECT_FLOAT_EQ(s->points[9], 2.0f);
    EXPECT_FLOAT_EQ(s->points[11], 2.0f);
    EXPECT_FLOAT_EQ(s->weights[3], 2.0f);
    EXPECT_FLOAT_EQ(s->points[3], 1.0f);   // point (U 1, V 0)
    EXPECT_EQ(s->resU, 7);
    EXPECT_EQ(s->resV, 9);
    EXPECT_EQ(s->windowFirstColumn, 0);
    EXPECT_EQ(s->windowLastColumn, 7);
    EXPECT_EQ(s->windowFirstRow, 0);
    EXPECT_EQ(s->windowLastRow, 9);
    EXPECT_EQ(s->twoSided, 0);
    EXPECT_EQ(s->derivU, nullptr);
    EXPECT_EQ(s->atomic, nullptr);
    EXPECT_EQ(Patches.rebuildPending, 1);
    ASSERT_EQ(StandinPlatform.titles.size(), 1u);
    EXPECT_EQ(StandinPlatform.titles[0], "CV3 NURBS Demo - flat.nrb");
}

TEST_F(LoaderTest, BundledSamplesAreValid)
{
    int32_t loaded = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(CORVEL_MODELS_DIR)) {
        if (entry.path().extension() != ".nrb") {
            continue;
        }
        const std::string path = entry.path().string();
        EXPECT_EQ(OpenSurfaceFile(path.c_str()), 1) << path;
        EXPECT_TRUE(Messages().empty()) << path << ": " << Messages().front();
        ++loaded;
    }
    EXPECT_GE(loaded, 5);
    EXPECT_EQ(Count(), loaded);

    bool rational = false, order2 = false, order5 = false;
    for (NurbsSurface *s = Patches.head; s; s = s->next) {
        EXPECT_EQ(s->knotCountU, s->pointsU + s->orderU);
        EXPECT_EQ(s->knotCountV, s->pointsV + s->orderV);
        for (int32_t i = 0; i < s->pointsU * s->pointsV; ++i) {
            rational = rational || s->weights[i] < 0.999f;
        }
        order2 = order2 || (s->orderU == 2 || s->orderV == 2);
        order5 = order5 || (s->orderU == 5 || s->orderV == 5);
    }
    EXPECT_TRUE(rational);
    EXPECT_TRUE(order2);
    EXPECT_TRUE(order5);
}

TEST_F(LoaderTest, NameTestAcceptsOnlyTheTwoExtensionForms)
{
    Write("a.NRB", FlatPatch);
    Write("b.nrb.bak", FlatPatch);
    Write("c.Nrb", FlatPatch);
    EXPECT_EQ(OpenSurfaceFile("a.NRB"), 1);
    EXPECT_EQ(OpenSurfaceFile("b.nrb.bak"), 1);   // ".nrb" anywhere in the name
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OpenSurfaceFile("c.Nrb"), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "The file c.Nrb is not an NRB file.");
    EXPECT_EQ(Count(), 2);   // a rebuild was pending: the earlier files stay
}

TEST_F(LoaderTest, FailureMessages)
{
    EXPECT_EQ(OpenSurfaceFile("missing.nrb"), 1);
    const std::vector<std::string> missing = {"Cannot open missing.nrb.",
                                              "The file missing.nrb could not be loaded."};
    EXPECT_EQ(Messages(), missing);

    StandinPlatformReset();
    Write("zero.nrb", "0 0\n");
    EXPECT_EQ(OpenSurfaceFile("zero.nrb"), 1);
    const std::vector<std::string> zero = {"File zero.nrb\ndoes not contain a surface.",
                                           "The file zero.nrb could not be loaded."};
    EXPECT_EQ(Messages(), zero);
    EXPECT_EQ(Count(), 0);
    EXPECT_TRUE(StandinPlatform.titles.empty());
    EXPECT_EQ(Patches.rebuildPending, 0);
}

TEST_F(LoaderTest, ASingleLoadReplacesWhatWasOnScreen)
{
    Write("a.nrb", FlatPatch);
    Write("b.nrb", FlatPatch);
    OpenSurfaceFile("a.nrb");
    OpenSurfaceFile("b.nrb");
    EXPECT_EQ(Count(), 2);
    ViewerFrame();   // the frame rebuilds and numbers the patches
    EXPECT_EQ(Patches.rebuildPending, 0);
    EXPECT_EQ(Patches.head->patchNumber, 1);
    EXPECT_EQ(Patches.head->next->patchNumber, 2);

    OpenSurfaceFile("a.nrb");
    EXPECT_EQ(Count(), 1);

    // A rejected file still discards the patches when no rebuild was pending.
    ViewerFrame();
    OpenSurfaceFile("a.txt");
    EXPECT_EQ(Count(), 0);
}

TEST_F(LoaderTest, StartupListKeepsItsFilesTogetherLastListedFirst)
{
    Write("one.nrb", FlatPatch);
    Write("two.nrb", FlatPatch);
    Write("three.nrb", FlatPatch);
    // Comments, a list written on another system (CR LF, trailing blanks) and blank lines.
    Write("nurbs.ini", "# start-up list\r\none.nrb\r\n\r\ntwo.nrb  \t\r\n   \n#three.nrb\n"
                       "three.nrb");
    LoadStartupList();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(Count(), 3);
    EXPECT_EQ(StandinPlatform.titles.back(), "CV3 NURBS Demo - three.nrb");
    ViewerFrame();
    EXPECT_EQ(Patches.head->patchNumber, 1);
    EXPECT_EQ(Patches.head->next->next->patchNumber, 3);
}

TEST_F(LoaderTest, NoStartupListIsNoError)
{
    LoadStartupList();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Count(), 0);
}

// Every file here breaks the format or an invariant the evaluation relies on; each must be
// rejected as not containing a surface, with nothing of it kept.
TEST_F(LoaderTest, MalformedFilesAreRejectedWhole)
{
    const std::string knots4 = "4\n0\n0\n1\n1\n";
    const std::string points4 = "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n";
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"order V missing", "2\n"},
        {"order U 0", "0 2\n" + knots4 + knots4 + "2 2\n" + points4},
        {"order 1", "1 2\n3\n0\n1\n1\n" + knots4 + "2 2\n" + points4},
        {"order 6", "6 2\n"},
        {"negative order", "-2 2\n"},
        {"order not a number", "two 2\n"},
        {"knot count not a number", "2 2\nfour\n"},
        {"knot count negative", "2 2\n-4\n"},
        {"knot count huge", "2 2\n2000000000\n"},
        {"knot count overflows", "2 2\n99999999999999999999\n"},
        {"ends in the knots", "2 2\n4\n0\n0\n"},
        {"knot not a number", "2 2\n4\n0\nzero\n1\n1\n"},
        {"knot nan", "2 2\n4\n0\nnan\n1\n1\n"},
        {"knot inf", "2 2\n4\n0\n0\ninf\ninf\n"},
        {"knot overflows float", "2 2\n4\n0\n0\n1e39\n1e39\n"},
        {"knots decrease", "2 2\n4\n0\n1\n0.5\n1\n" + knots4 + "2 2\n" + points4},
        {"empty domain", "2 2\n4\n0\n1\n1\n1\n" + knots4 + "2 2\n" + points4},
        {"knot count not points + order", "2 2\n5\n0\n0\n0.5\n1\n1\n" + knots4 + "2 2\n" +
                                              points4},
        {"fewer points than the order", "3 2\n5\n0\n0\n0\n1\n1\n" + knots4 + "2 2\n" + points4},
        {"point counts missing", "2 2\n" + knots4 + knots4},
        {"one point count", "2 2\n" + knots4 + knots4 + "2\n" + points4},
        {"point count product too large",
         "2 2\n" + knots4 + knots4 + "2000000 2000000\n" + points4},
        {"ends in the points", "2 2\n" + knots4 + knots4 + "2 2\n0 0 0 1\n1 0 0 1\n"},
        {"point with three numbers", "2 2\n" + knots4 + knots4 + "2 2\n0 0 0\n1 0 0 1\n"
                                                                 "0 1 0 1\n1 1 0 1\n"},
        {"weight zero", "2 2\n" + knots4 + knots4 + "2 2\n0 0 0 0\n1 0 0 1\n0 1 0 1\n"
                                                    "1 1 0 1\n"},
        {"weight negative", "2 2\n" + knots4 + knots4 + "2 2\n0 0 0 -1\n1 0 0 1\n0 1 0 1\n"
                                                        "1 1 0 1\n"},
        {"weight nan", "2 2\n" + knots4 + knots4 + "2 2\n0 0 0 nan\n1 0 0 1\n0 1 0 1\n"
                                                   "1 1 0 1\n"},
        {"coordinate inf", "2 2\n" + knots4 + knots4 + "2 2\ninf 0 0 1\n1 0 0 1\n0 1 0 1\n"
                                                       "1 1 0 1\n"},
        {"binary", std::string("\x00\x01\xff\xfe", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinPlatformReset();
        Write("bad.nrb", c.text);
        EXPECT_EQ(OpenSurfaceFile("bad.nrb"), 1);
        const std::vector<std::string> expected = {"File bad.nrb\ndoes not contain a surface.",
                                                   "The file bad.nrb could not be loaded."};
        EXPECT_EQ(Messages(), expected);
        EXPECT_EQ(Count(), 0);
        EXPECT_EQ(Patches.rebuildPending, 0);
    }
}

TEST_F(LoaderTest, LongLinesAreReadInPiecesAsTheFormatSays)
{
    // Numbers after the ones a line's pattern asks for are ignored, and a line longer than 127
    // characters goes on in the next read: here the tail of the first knot line is the second
    // knot.
    std::string longKnot = "0" + std::string(126, ' ') + "0\n";
    Write("long.nrb", "2 2 trailing words\n4\n" + longKnot + "1\n1\n4\n0\n0\n1\n1\n2 2\n" +
                          "0 0 0 1 extra\n1 0 0 1\n0 1 0 1\n1 1 0 1\n");
    EXPECT_EQ(OpenSurfaceFile("long.nrb"), 1);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Count(), 1);
}
