// The ".nrb" loader, the patch list and "nurbs.ini": valid files and the bundled samples load
// with the right fields, every failure shows its messages, malformed files are all rejected
// whole, and the list keeps files loaded before a frame together.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

// Every test runs in an empty directory of its own, which is also the current directory, so files
// are written and opened by bare name and the expected messages can quote that name exactly. The
// patch list is global, so both SetUp and TearDown empty it.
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
        // OpenSurfaceFile adds to the list while a rebuild is pending and replaces it otherwise,
        // so a flag left by an earlier test would change what the first load does.
        Patches.rebuildPending = 0;
        // The process id and the test's name keep test programs running at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() /
              ("nrbtest-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // Kept before the directory changes, because TearDown has to leave the test directory
        // before it removes it.
        previous = fs::current_path();
        fs::current_path(dir);
    }

    void TearDown() override
    {
        // The patches go first, while the services installed in SetUp are still there.
        DestroyAllSurfaces();
        fs::current_path(previous);
        fs::remove_all(dir);
        EngineRemoveServices();
    }

    // Binary mode keeps CR LF pairs and odd bytes exactly as given. The temporary stream is closed
    // at the end of the statement, so the file is complete before a loader opens it, and an
    // existing file of that name is overwritten.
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

    // Returns a copy, so a list taken before StandinPlatformReset stays valid after it.
    static std::vector<std::string> Messages()
    {
        return StandinPlatform.messages;
    }
};

TEST_F(LoaderTest, SmallestPatchLoadsWithEveryField)
{
    // Two different values, so that a mix-up of U and V would show in the resolution and window
    // checks below.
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
    // The domain runs from knot[order - 1] to knot[points]. With order 2, two points and knots 0 0
    // 1 1, that is knot[1] = 0 to knot[2] = 1.
    EXPECT_FLOAT_EQ(s->uMin, 0.0f);
    EXPECT_FLOAT_EQ(s->uMax, 1.0f);
    EXPECT_FLOAT_EQ(s->vMin, 0.0f);
    EXPECT_FLOAT_EQ(s->vMax, 1.0f);
    // Row 1 (V index 1), U index 1: the homogeneous triple and its weight as stored.
    EXPECT_FLOAT_EQ(s->points[9], 2.0f);
    // The point's index is V * pointsU + U = 1 * 2 + 1 = 3, so its triple starts at 3 * 3 = 9 and
    // element 11 is its z. The file's 2 is kept as it is, not divided by the weight 2.
    EXPECT_FLOAT_EQ(s->points[11], 2.0f);
    EXPECT_FLOAT_EQ(s->weights[3], 2.0f);
    EXPECT_FLOAT_EQ(s->points[3], 1.0f);   // point (U 1, V 0)
    EXPECT_EQ(s->resU, 7);
    EXPECT_EQ(s->resV, 9);
    EXPECT_EQ(s->windowFirstColumn, 0);
    // The window of a fresh patch spans its full resolution, 0 to 7 columns and 0 to 9 rows.
    EXPECT_EQ(s->windowLastColumn, 7);
    EXPECT_EQ(s->windowFirstRow, 0);
    EXPECT_EQ(s->windowLastRow, 9);
    EXPECT_EQ(s->twoSided, 0);
    // Loading only reads the patch and marks a rebuild as pending. The derivative surfaces are
    // built later, by RebuildScene.
    EXPECT_EQ(s->derivU, nullptr);
    EXPECT_EQ(s->atomic, nullptr);
    EXPECT_EQ(Patches.rebuildPending, 1);
    ASSERT_EQ(StandinPlatform.titles.size(), 1u);
    EXPECT_EQ(StandinPlatform.titles[0], "CV3 NURBS Demo - flat.nrb");
}

TEST_F(LoaderTest, BundledSamplesAreValid)
{
    int32_t loaded = 0;
    // The directory is walked in no fixed order, so the checks below use counts and properties
    // that hold whichever file comes first. No frame runs between the loads, so the rebuild stays
    // pending and the patches add up.
    for (const fs::directory_entry &entry : fs::directory_iterator(CORVEL_MODELS_DIR)) {
        if (entry.path().extension() != ".nrb") {
            continue;
        }
        const std::string path = entry.path().string();
        EXPECT_EQ(OpenSurfaceFile(path.c_str()), 1) << path;
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(Messages().empty()) << path << ": " << Messages().front();
        ++loaded;
    }
    EXPECT_GE(loaded, 5);
    EXPECT_EQ(Count(), loaded);

    // Gathered over all samples: together they have to include a weight clearly below 1 and both
    // ends of the accepted order range, 2 and 5.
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

// All three files hold the same valid patch, so only the name can decide. The test is
// case-sensitive: ".nrb" and ".NRB" pass, the mixed ".Nrb" does not.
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
    // The return value tells whether the name was accepted, not whether a patch was loaded: a
    // missing file still gives 1, and only a refused name gives 0. The failure itself shows in two
    // messages, first the cause and then the file that could not be loaded.
    EXPECT_EQ(OpenSurfaceFile("missing.nrb"), 1);
    const std::vector<std::string> missing = {"Cannot open missing.nrb.\n"
                                              "no such file or directory",
                                              "The file missing.nrb could not be loaded."};
    EXPECT_EQ(Messages(), missing);

    // A directory, or a FIFO nobody writes to, is refused at once instead of being read.
    StandinPlatformReset();
    fs::create_directory("folder.nrb");
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
    // opened it would hang here.
    ASSERT_EQ(::mkfifo("pipe.nrb", 0600), 0);
    OpenSurfaceFile("folder.nrb");
    OpenSurfaceFile("pipe.nrb");
    const std::vector<std::string> special = {
        "Cannot open folder.nrb.\nis a directory", "The file folder.nrb could not be loaded.",
        "Cannot open pipe.nrb.\nnot a regular file", "The file pipe.nrb could not be loaded."};
    EXPECT_EQ(Messages(), special);

    StandinPlatformReset();
    // Both numbers parse, but they lie outside the range of orders, so this reaches the "does not
    // contain a surface" message instead of the "Cannot open" one.
    Write("zero.nrb", "0 0\n");
    EXPECT_EQ(OpenSurfaceFile("zero.nrb"), 1);
    const std::vector<std::string> zero = {"File zero.nrb\ndoes not contain a surface.\n"
                                           "line 1: orders 0 0 are not both between 2 and 5",
                                           "The file zero.nrb could not be loaded."};
    EXPECT_EQ(Messages(), zero);
    EXPECT_EQ(Count(), 0);
    // A failed load leaves the title, the list and the pending flag as they were, so no rebuild is
    // started for nothing.
    EXPECT_TRUE(StandinPlatform.titles.empty());
    EXPECT_EQ(Patches.rebuildPending, 0);
}

TEST_F(LoaderTest, ASingleLoadReplacesWhatWasOnScreen)
{
    Write("a.nrb", FlatPatch);
    Write("b.nrb", FlatPatch);
    // The first load sets the pending flag, so the second joins it instead of replacing it. The
    // frame below clears the flag, and the next load then starts a new list.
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
    // The frame just before matters: with the rebuild of "a.nrb" still pending, the refused name
    // would leave that patch in the list.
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
    // Each successful load sets the title, so the newest title names the last entry, which is read
    // although no line end follows it.
    EXPECT_EQ(StandinPlatform.titles.back(), "CV3 NURBS Demo - three.nrb");
    ViewerFrame();
    EXPECT_EQ(Patches.head->patchNumber, 1);
    EXPECT_EQ(Patches.head->next->next->patchNumber, 3);
}

TEST_F(LoaderTest, NoStartupListIsNoError)
{
    // The test directory starts out empty, so there is no "nurbs.ini" to find.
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
    const std::string head = "2 2\n" + knots4 + knots4;
    struct Case {
        const char *name;
        // A std::string, because the binary case starts with a zero byte and has to carry its
        // length.
        std::string text;
        const char *reason;   // the check that refuses it
    };
    const Case cases[] = {
        {"empty", "", "line 1: the file ends before the orders in U and V"},
        {"order V missing", "2\n", "line 1: expected 2 integer(s) for the orders in U and V"},
        {"order U 0", "0 2\n" + knots4 + knots4 + "2 2\n" + points4,
         "line 1: orders 0 2 are not both between 2 and 5"},
        {"order 1", "1 2\n3\n0\n1\n1\n" + knots4 + "2 2\n" + points4,
         "line 1: orders 1 2 are not both between 2 and 5"},
        {"order 6", "6 2\n", "line 1: orders 6 2 are not both between 2 and 5"},
        {"negative order", "-2 2\n", "line 1: orders -2 2 are not both between 2 and 5"},
        {"order not a number", "two 2\n",
         "line 1: expected 2 integer(s) for the orders in U and V"},
        {"knot count not a number", "2 2\nfour\n",
         "line 2: expected 1 integer(s) for the U knot count"},
        {"knot count negative", "2 2\n-4\n",
         "line 2: U knot count -4 is not between 4 and 1048581"},
        {"knot count huge", "2 2\n2000000000\n",
         "line 2: U knot count 2000000000 is not between 4 and 1048581"},
        {"knot count overflows", "2 2\n99999999999999999999\n",
         "line 2: the U knot count is out of range"},
        {"ends in the knots", "2 2\n4\n0\n0\n", "line 5: the file ends before the U knots"},
        {"knot not a number", "2 2\n4\n0\nzero\n1\n1\n",
         "line 4: expected 1 number(s) for the U knots"},
        {"knot nan", "2 2\n4\n0\nnan\n1\n1\n", "line 4: a number of the U knots is not finite"},
        {"knot inf", "2 2\n4\n0\n0\ninf\ninf\n",
         "line 5: a number of the U knots is not finite"},
        {"knot overflows float", "2 2\n4\n0\n0\n1e39\n1e39\n",
         "line 5: a number of the U knots is not finite"},
        {"knots decrease", "2 2\n4\n0\n1\n0.5\n1\n" + knots4 + "2 2\n" + points4,
         "line 5: U knots decrease"},
        {"V knots decrease", "2 2\n" + knots4 + "4\n0\n1\n0.5\n1\n2 2\n" + points4,
         "line 10: V knots decrease"},
        {"empty domain", "2 2\n4\n0\n1\n1\n1\n" + knots4 + "2 2\n" + points4,
         "line 16: the parameter domain [1, 1] x [0, 1] is empty"},
        {"knot count not points + order",
         "2 2\n5\n0\n0\n0.5\n1\n1\n" + knots4 + "2 2\n" + points4,
         "line 13: knot counts 5 4 do not equal points + order (4 4)"},
        {"fewer points than the order", "3 2\n5\n0\n0\n0\n1\n1\n" + knots4 + "2 2\n" + points4,
         "line 13: 2 x 2 control points are fewer than the orders 3 x 2"},
        {"point counts missing", head, "line 12: the file ends before the control point counts"},
        {"one point count", head + "2\n" + points4,
         "line 12: expected 2 integer(s) for the control point counts"},
        {"point count product too large", head + "2000000 2000000\n" + points4,
         "line 12: 4000000000000 control points are more than the 1048576 allowed"},
        {"ends in the points", head + "2 2\n0 0 0 1\n1 0 0 1\n",
         "line 15: the file ends before the control point (x*w y*w z*w w)"},
        {"point with three numbers", head + "2 2\n0 0 0\n1 0 0 1\n0 1 0 1\n1 1 0 1\n",
         "line 13: expected 4 number(s) for the control point (x*w y*w z*w w)"},
        {"weight zero", head + "2 2\n0 0 0 0\n1 0 0 1\n0 1 0 1\n1 1 0 1\n",
         "line 13: the weight 0 is not above 0"},
        {"weight negative", head + "2 2\n0 0 0 -1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n",
         "line 13: the weight -1 is not above 0"},
        {"weight nan", head + "2 2\n0 0 0 nan\n1 0 0 1\n0 1 0 1\n1 1 0 1\n",
         "line 13: a number of the control point (x*w y*w z*w w) is not finite"},
        {"coordinate inf", head + "2 2\ninf 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n",
         "line 13: a number of the control point (x*w y*w z*w w) is not finite"},
        {"binary", std::string("\x00\x01\xff\xfe", 4),
         "line 1: expected 2 integer(s) for the orders in U and V"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the messages of earlier cases would pile up and the exact comparison
        // below would fail.
        StandinPlatformReset();
        Write("bad.nrb", c.text);
        EXPECT_EQ(OpenSurfaceFile("bad.nrb"), 1);
        const std::vector<std::string> expected = {
            std::string("File bad.nrb\ndoes not contain a surface.\n") + c.reason,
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
    // The zero and 126 spaces fill exactly 127 characters, so the second zero starts the next read
    // and the U knots come out as 0 0 1 1. With one space less it would fall into the first read
    // and be ignored as a surplus number.
    Write("long.nrb", "2 2 trailing words\n4\n" + longKnot + "1\n1\n4\n0\n0\n1\n1\n2 2\n" +
                          "0 0 0 1 extra\n1 0 0 1\n0 1 0 1\n1 1 0 1\n");
    EXPECT_EQ(OpenSurfaceFile("long.nrb"), 1);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Count(), 1);
}

TEST_F(LoaderTest, AStartupListOfBadEntriesShowsAFewBoxesAndLogsEveryFailure)
{
    Write("good.nrb", FlatPatch);
    std::string list = "good.nrb\n";
    for (int32_t i = 0; i < 1000; ++i) {
        list += "missing-" + std::to_string(i) + ".nrb\n";
    }
    // Fails by its name, so it gives one message, where each missing file gives two.
    list += "notes.txt\n";
    Write("nurbs.ini", list);
    LoadStartupList();

    // Three failing entries in boxes (two each), then one box that counts the rest.
    const std::vector<std::string> boxes = {
        "Cannot open missing-0.nrb.\nno such file or directory",
        "The file missing-0.nrb could not be loaded.",
        "Cannot open missing-1.nrb.\nno such file or directory",
        "The file missing-1.nrb could not be loaded.",
        "Cannot open missing-2.nrb.\nno such file or directory",
        "The file missing-2.nrb could not be loaded.",
        "998 more entries of nurbs.ini could not be loaded.\nStandard error names each one.",
    };
    EXPECT_EQ(Messages(), boxes);
    const std::vector<std::string> &logged = StandinPlatform.logged;
    // Of the 1001 failing entries three go to boxes and 998 are left: missing-3 to missing-999 are
    // 997 entries with two messages each, and "notes.txt" adds one, 1995 in all. Index 1993 is
    // thus the last message of missing-999.
    ASSERT_EQ(logged.size(), 997u * 2 + 1);
    EXPECT_EQ(logged[0], "Cannot open missing-3.nrb.\nno such file or directory");
    EXPECT_EQ(logged[1993], "The file missing-999.nrb could not be loaded.");
    EXPECT_EQ(logged.back(), "The file notes.txt is not an NRB file.");
    EXPECT_EQ(Count(), 1);   // the good one is loaded all the same

    // A failure after the list is shown in a box again.
    StandinPlatformReset();
    OpenSurfaceFile("other.txt");
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(LoaderTest, StartupListSkipsAByteOrderMark)
{
    Write("one.nrb", FlatPatch);
    Write("two.nrb", FlatPatch);
    // A hex escape takes in every hex digit that follows it. The "o" of "one" ends the last
    // escape, but a name starting with a digit or a to f would need the literal split after the
    // mark.
    Write("nurbs.ini", "\xEF\xBB\xBFone.nrb\ntwo.nrb\n");
    LoadStartupList();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Count(), 2);

    // A comment right after the mark stays a comment.
    DestroyAllSurfaces();
    // Back to the state SetUp leaves, so that the count below covers the second list alone.
    Patches.rebuildPending = 0;
    Write("nurbs.ini", "\xEF\xBB\xBF# one.nrb\ntwo.nrb\n");
    LoadStartupList();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Count(), 1);
}

TEST_F(LoaderTest, ALongPathLosesItsMiddleSoTheMessageEndStays)
{
    // Two-byte characters where both cuts fall (an "é" is C3 A9), 300 bytes of folders between.
    std::string e;
    for (int32_t i = 0; i < 40; ++i) {
        e += "\xC3\xA9";
    }
    // The single-byte "x" makes the two-byte characters start at odd offsets 1, 3, 5, so a cut
    // after an even number of bytes would split one.
    std::string path = "x" + e + "/";
    for (int32_t i = 0; i < 30; ++i) {
        path += "folder-" + std::to_string(i % 10) + "ab/";
    }
    path += e + "-end.nrb";
    // None of the folders exist, so the load fails and the path appears in both messages.
    OpenSurfaceFile(path.c_str());
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::string &last = messages[1];
    const std::string prefix = "The file ", suffix = " could not be loaded.";
    ASSERT_EQ(last.compare(0, prefix.size(), prefix), 0) << last;
    // Makes sure the unsigned subtractions below cannot wrap round when the message is shorter
    // than its fixed parts.
    ASSERT_GE(last.size(), prefix.size() + suffix.size());
    EXPECT_EQ(last.compare(last.size() - suffix.size(), suffix.size(), suffix), 0) << last;
    const std::string shown =
        last.substr(prefix.size(), last.size() - prefix.size() - suffix.size());
    EXPECT_LE(shown.size(), 120u);
    EXPECT_GE(shown.size(), 116u);   // cut only as far back as a character start needs
    const size_t dots = shown.find("...");
    // Has to stop the test on failure, because npos would otherwise be used as a position below.
    ASSERT_NE(dots, std::string::npos) << shown;
    EXPECT_EQ(path.compare(0, dots, shown, 0, dots), 0);
    const std::string tail = shown.substr(dots + 3);
    EXPECT_EQ(path.compare(path.size() - tail.size(), tail.size(), tail), 0);
    // Both cuts fall between characters: the head ends after an "é", the tail starts on one.
    EXPECT_EQ(static_cast<unsigned char>(shown[dots - 1]), 0xA9);
    // The cast is needed where char is signed, since the byte would then compare as a negative
    // number.
    EXPECT_EQ(static_cast<unsigned char>(tail[0]), 0xC3);
    EXPECT_NE(tail.find("-end.nrb"), std::string::npos);

    // A short path is shown whole.
    StandinPlatformReset();
    OpenSurfaceFile("short.nrb");
    EXPECT_EQ(Messages()[1], "The file short.nrb could not be loaded.");
}
