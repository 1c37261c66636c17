// The ".nrb" writer against the reader: real files written and read back bit for bit (the
// bundled models and awkward floats), placed patches given back in their source's units, the
// records it refuses, and the failures of the file system (a missing or read-only folder, a
// directory in the way, a file-size limit), none of which may leave a temporary file or touch a
// file already there. The engine runs on the null driver.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nrbwriter.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/surface/tests/surface_engine_test.h"
#include "engine/core/engine.h"
#include "engine/core/memory.h"

namespace fs = std::filesystem;

namespace {

// An order 2 x 2 patch of 3 x 2 points with uneven weights.
NurbsSurface *SmallPatch()
{
    return MakeSurfaceRecord(2, 2, {0, 0, 0.5f, 1, 1}, {0, 0, 1, 1}, 3, 2,
                      {0, 0, 0, 1, 0, 0, 4, 0, 0, 0, 2, 0, 1.5f, 1.5f, 0, 4, 2, 1},
                      {1, 1, 2, 2, 1.5f, 1});
}

bool SameBits(const float *a, const float *b, int64_t count)
{
    return std::memcmp(a, b, size_t(count) * sizeof(float)) == 0;
}

// Every field the file carries, compared bit for bit (negative zeros and subnormals included).
void ExpectSameBits(const NurbsSurface *a, const NurbsSurface *b)
{
    ASSERT_EQ(a->orderU, b->orderU);
    ASSERT_EQ(a->orderV, b->orderV);
    ASSERT_EQ(a->knotCountU, b->knotCountU);
    ASSERT_EQ(a->knotCountV, b->knotCountV);
    ASSERT_EQ(a->pointsU, b->pointsU);
    ASSERT_EQ(a->pointsV, b->pointsV);
    const int64_t count = int64_t(a->pointsU) * a->pointsV;
    EXPECT_TRUE(SameBits(a->knotsU, b->knotsU, a->knotCountU));
    EXPECT_TRUE(SameBits(a->knotsV, b->knotsV, a->knotCountV));
    EXPECT_TRUE(SameBits(a->points, b->points, 3 * count));
    EXPECT_TRUE(SameBits(a->weights, b->weights, count));
    EXPECT_TRUE(SameBits(&a->uMin, &b->uMin, 1) && SameBits(&a->uMax, &b->uMax, 1) &&
                SameBits(&a->vMin, &b->vMin, 1) && SameBits(&a->vMax, &b->vMax, 1));
}

std::string TextOf(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> NamesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}   // namespace

class WriterTest : public SurfaceEngineTest {
protected:
    fs::path dir;

    void SetUp() override
    {
        SurfaceEngineTest::SetUp();
        dir = fs::temp_directory_path() /
              ("nrbwriter-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        fs::remove_all(dir);
        SurfaceEngineTest::TearDown();
    }

    NurbsSurface *Read(const std::string &path)
    {
        char reason[256];
        NrbReadStatus status;
        NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
        EXPECT_NE(s, nullptr) << path << ": " << reason;
        return Keep(s);
    }

    // Writes the record and reads the file back.
    NurbsSurface *WriteAndRead(const NurbsSurface *s, const std::string &name)
    {
        const std::string path = (dir / name).string();
        char reason[256];
        EXPECT_EQ(NrbWriteSurface(s, path.c_str(), reason, int32_t(sizeof reason)), 1) << reason;
        return Read(path);
    }
};

// ---------------------------------------------------------------------------------------------
// Round trips.

TEST_F(WriterTest, WritesTheFormatTheReaderReadsLineByLine)
{
    NurbsSurface *s = Keep(MakeSurfaceRecord(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 2, 2,
                                      {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2}, {1, 1, 1, 2}));
    const fs::path path = dir / "flat.nrb";
    char reason[256];
    ASSERT_EQ(NrbWriteSurface(s, path.c_str(), reason, int32_t(sizeof reason)), 1) << reason;
    EXPECT_EQ(TextOf(path), "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                            "0 0 0 1\n1 0 0 1\n0 1 0 1\n2 2 2 2\n");
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"flat.nrb"});
}

TEST_F(WriterTest, BundledModelsRoundTripBitForBit)
{
    int32_t models = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(CORVEL_MODELS_DIR)) {
        if (entry.path().extension() != ".nrb") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        NurbsSurface *source = Read(entry.path().string());
        ASSERT_NE(source, nullptr);
        NurbsSurface *back = WriteAndRead(source, "model.nrb");
        ASSERT_NE(back, nullptr);
        ExpectSameBits(source, back);
        ++models;
    }
    EXPECT_GT(models, 10);
}

// Values whose shortest text is long or unusual: nine significant digits must still carry each
// of them, negative zeros and the largest and smallest floats included.
TEST_F(WriterTest, AwkwardFloatsRoundTripBitForBit)
{
    const float half = std::sqrt(2.0f) / 2.0f;
    const float tiny = std::numeric_limits<float>::denorm_min();
    NurbsSurface *s = Keep(MakeSurfaceRecord(
        2, 2, {-0.0f, 0.0f, 1e-30f, half, 3.4e38f}, {tiny, 1e-30f, 1.0f, 1.0000001f}, 3, 2,
        {3.4e38f, -0.0f, 1e-30f, half, -FLT_MAX, tiny, 0.1f, 1.0f / 3.0f, -0.0f, FLT_MIN,
         -1e-30f, 16777217.0f, 2.0f / 3.0f, -half, 123456.789f, -0.0f, 0.0f, 1e38f},
        {half, 1e-30f, 3.4e38f, 1.0f, 0.1f, tiny}));
    NurbsSurface *back = WriteAndRead(s, "awkward.nrb");
    ASSERT_NE(back, nullptr);
    ExpectSameBits(s, back);
    EXPECT_TRUE(std::signbit(back->points[1]) && std::signbit(back->knotsU[0]));
}

// ---------------------------------------------------------------------------------------------
// Placement.

// The viewer's path: the models fitted together, one of them fitted again on its own, and each
// written: the file holds the source's points within float rounding of the model's size, and
// its knots and weights exactly. One source is moved far off and blown up first (a file of its
// own), so that the fit has a real offset to undo.
TEST_F(WriterTest, PlacedPatchesAreWrittenInTheirSourcesUnits)
{
    const std::string models = CORVEL_MODELS_DIR;
    NurbsSurface *far = Read(models + "/torus.nrb");
    ASSERT_NE(far, nullptr);
    const float away[3] = {-5.0f, 2.5f, -3.0f};
    ASSERT_EQ(NurbsPlaceSurface(far, away, 1000.0f), 1);
    far->placementOffset[0] = far->placementOffset[1] = far->placementOffset[2] = 0.0f;
    far->placementScale = 1.0f;
    char reason[256];
    const std::string farPath = (dir / "far_torus.nrb").string();
    ASSERT_EQ(NrbWriteSurface(far, farPath.c_str(), reason, int32_t(sizeof reason)), 1) << reason;

    const std::string paths[] = {models + "/sphere.nrb", farPath, models + "/vase_1.nrb",
                                 models + "/wave.nrb", models + "/fold.nrb"};
    NurbsSurface *list = nullptr;
    std::vector<NurbsSurface *> sources;
    double extent = 0.0;
    for (const std::string &path : paths) {
        NurbsSurface *source = Read(path);
        NurbsSurface *shown = Read(path);
        ASSERT_TRUE(source && shown);
        sources.push_back(source);
        for (int32_t i = 0; i < source->pointsU * source->pointsV; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                extent = std::max(extent, std::fabs(double(source->points[3 * i + axis]) /
                                                    double(source->weights[i])));
            }
        }
        shown->next = list;
        list = shown;
    }
    EXPECT_GT(extent, 4000.0);
    ASSERT_EQ(NormaliseModel(list), 1);
    NurbsSurface *sphere = list->next->next->next->next;
    const float fittedOnce = sphere->placementScale;
    ASSERT_EQ(NormaliseModel(sphere), 1);   // now on its own: a second, large step
    EXPECT_GT(sphere->placementScale, 100.0f * fittedOnce);

    int32_t index = int32_t(sources.size());
    for (NurbsSurface *shown = list; shown; shown = shown->next) {
        const NurbsSurface *source = sources[size_t(--index)];
        SCOPED_TRACE(paths[index]);
        NurbsSurface *back = WriteAndRead(shown, "placed.nrb");
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->pointsU * back->pointsV, source->pointsU * source->pointsV);
        EXPECT_TRUE(SameBits(back->knotsU, source->knotsU, source->knotCountU));
        EXPECT_TRUE(SameBits(back->knotsV, source->knotsV, source->knotCountV));
        EXPECT_TRUE(SameBits(back->weights, source->weights, source->pointsU * source->pointsV));
        double worst = 0.0;
        for (int32_t i = 0; i < source->pointsU * source->pointsV; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                const double error = std::fabs(double(back->points[3 * i + axis]) -
                                               double(source->points[3 * i + axis])) /
                                     double(source->weights[i]);
                worst = std::max(worst, error);
            }
        }
        EXPECT_LE(worst, 1e-6 * extent);
        // The record itself is left as shown.
        EXPECT_NE(shown->placementScale, 1.0f);
    }
}

// A file as people write it (short numbers), fitted off-centre, one point dragged and saved:
// the file reads as its source on every line but the dragged point's, and an unplaced record
// writes its source's text back unchanged (0.12 stays 0.12, not 0.119999997).
TEST_F(WriterTest, ASavedEditChangesOnlyItsOwnLine)
{
    const std::string text = "3 2\n7\n0\n0\n0\n0.12\n1\n1\n1\n5\n0\n0\n0.5\n1\n1\n4 3\n"
                             "10 0.1 -2.5 1\n12 0 -2.5 1\n14.5 0.1 -2 2\n17 0 -2.5 1\n"
                             "10 1.3 -1 0.5\n12 1 -1.75 1\n14 1.2 -1.5 1\n17 1 -1 1\n"
                             "10 2 0 1\n12.25 2.5 0 1.5\n14 2 0.001 1\n16.75 2 0 1\n";
    const fs::path source = dir / "bent.nrb";
    std::ofstream(source, std::ios::binary) << text;
    NurbsSurface *unplaced = Read(source.string());
    ASSERT_NE(unplaced, nullptr);
    char reason[256];
    const fs::path copy = dir / "copy.nrb";
    ASSERT_EQ(NrbWriteSurface(unplaced, copy.c_str(), reason, int32_t(sizeof reason)), 1);
    EXPECT_EQ(TextOf(copy), text);

    NurbsSurface *s = Read(source.string());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(NormaliseModel(s), 1);
    ASSERT_NE(s->placementOffset[0], 0.0f);
    s->points[3 * 5 + 0] += 0.125f * s->weights[5];   // point (1, 1) dragged
    s->points[3 * 5 + 1] -= 0.0625f * s->weights[5];
    const fs::path saved = dir / "bent-edited.nrb";
    ASSERT_EQ(NrbWriteSurface(s, saved.c_str(), reason, int32_t(sizeof reason)), 1) << reason;
    std::istringstream expected(text), got(TextOf(saved));
    std::string a, b;
    int32_t line = 0, changed = 0;
    while (std::getline(expected, a)) {
        ASSERT_TRUE(std::getline(got, b)) << "line " << line;
        ++line;
        if (line == 22) {   // the dragged point: the same weight, new coordinates
            EXPECT_NE(a, b);
            EXPECT_EQ(b.substr(b.rfind(' ')), " 1");
            ++changed;
        } else {
            EXPECT_EQ(a, b) << "line " << line;
        }
    }
    EXPECT_FALSE(std::getline(got, b));
    EXPECT_EQ(changed, 1);
}

// A record read fresh and placed by offset 0 and scale 1 is written exactly as its source.
TEST_F(WriterTest, AnUnmovedPlacementWritesTheSourceExactly)
{
    NurbsSurface *source = Read(std::string(CORVEL_MODELS_DIR) + "/vase_2.nrb");
    NurbsSurface *placed = Read(std::string(CORVEL_MODELS_DIR) + "/vase_2.nrb");
    ASSERT_TRUE(source && placed);
    const float none[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(NurbsPlaceSurface(placed, none, 1.0f), 1);
    NurbsSurface *back = WriteAndRead(placed, "unmoved.nrb");
    ASSERT_NE(back, nullptr);
    ExpectSameBits(source, back);
}

// ---------------------------------------------------------------------------------------------
// Refusals and failures.

TEST_F(WriterTest, RefusedRecordsWriteNothingAndLeaveTheOldFile)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::function<void(NurbsSurface *)> spoil;
        const char *reason;
    };
    const Case cases[] = {
        {"NaN point", [&](NurbsSurface *s) { s->points[3 * 4 + 1] = nan; },
         "control point (1, 1) is not finite"},
        {"infinite weight", [&](NurbsSurface *s) { s->weights[2] = inf; },
         "the weight inf of control point (2, 0) is not a finite number above 0"},
        {"weight 0", [&](NurbsSurface *s) { s->weights[5] = 0.0f; },
         "the weight 0 of control point (2, 1) is not a finite number above 0"},
        {"overflow undoing the scale",
         [&](NurbsSurface *s) {
             s->placementScale = 0.5f;
             s->points[3 * 3] = 3e38f;
         },
         "control point (0, 1) is beyond float range in the file's units"},
        {"overflow undoing the offset",
         [&](NurbsSurface *s) { s->placementOffset[2] = 3e38f; },   // weights up to 2
         "control point (2, 0) is beyond float range in the file's units"},
        {"knot count", [&](NurbsSurface *s) { s->knotCountU = 6; },
         "knot counts 6 4 do not equal points + order (5 4)"},
        {"order", [&](NurbsSurface *s) { s->orderV = 6; },
         "orders 2 6 are not both between 2 and 5"},
        {"too few points", [&](NurbsSurface *s) { s->orderU = 4; },
         "3 x 2 control points are fewer than the orders 4 x 2"},
        {"NaN knot", [&](NurbsSurface *s) { s->knotsU[4] = nan; }, "U knot 4 is not finite"},
        {"decreasing knots", [&](NurbsSurface *s) { s->knotsV[2] = -1.0f; },
         "V knots decrease at knot 2"},
        {"empty domain", [&](NurbsSurface *s) { s->knotsV[2] = 0.0f; },
         "the parameter domain [0, 1] x [0, 0] is empty"},
        {"placement scale", [&](NurbsSurface *s) { s->placementScale = 0.0f; },
         "the placement scale 0 is not a finite number above 0"},
        {"placement offset", [&](NurbsSurface *s) { s->placementOffset[0] = nan; },
         "the placement offset is not finite"},
    };
    const fs::path path = dir / "patch.nrb";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary) << "old text\n";
        NurbsSurface *s = Keep(SmallPatch());
        c.spoil(s);
        char reason[256];
        EXPECT_EQ(NrbWriteSurface(s, path.c_str(), reason, int32_t(sizeof reason)), 0);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(TextOf(path), "old text\n");
        EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"patch.nrb"});
    }
    char reason[256];
    EXPECT_EQ(NrbWriteSurface(nullptr, path.c_str(), reason, int32_t(sizeof reason)), 0);
    EXPECT_STREQ(reason, "no patch to write");
}

// A successful write replaces the old file whole, and the new file has the permissions any
// new file gets (not those of the temporary file's creation, nor the old file's).
TEST_F(WriterTest, ReplacesAnOldFileWithTheModeOfANewOne)
{
    const fs::path path = dir / "patch.nrb";
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    NurbsSurface *s = Keep(SmallPatch());
    const mode_t before = ::umask(022);
    char reason[256];
    const int32_t written = NrbWriteSurface(s, path.c_str(), reason, int32_t(sizeof reason));
    ::umask(before);
    ASSERT_EQ(written, 1) << reason;
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"patch.nrb"});
    ExpectSameBits(s, Read(path.string()));
}

// Each failure of the file system is told with the system's reason, leaves no temporary file
// and keeps what was at the path.
TEST_F(WriterTest, FileSystemFailuresLeaveNoTemporaryFile)
{
    NurbsSurface *s = Read(std::string(CORVEL_MODELS_DIR) + "/sphere.nrb");
    ASSERT_NE(s, nullptr);
    char reason[256];

    // A folder that does not exist.
    EXPECT_EQ(NrbWriteSurface(s, (dir / "missing" / "a.nrb").c_str(), reason,
                              int32_t(sizeof reason)), 0);
    EXPECT_STREQ(reason, "cannot create a file in its folder: no such file or directory");

    // A directory in the way: the temporary file is written, then cannot replace it.
    fs::create_directory(dir / "taken.nrb");
    EXPECT_EQ(NrbWriteSurface(s, (dir / "taken.nrb").c_str(), reason, int32_t(sizeof reason)),
              0);
    EXPECT_STREQ(reason, "cannot replace the file: is a directory");
    EXPECT_EQ(NamesIn(dir), std::vector<std::string>{"taken.nrb"});
    EXPECT_TRUE(fs::is_directory(dir / "taken.nrb"));

    // The writes themselves fail: a file-size limit far below the sphere's text.
    const fs::path path = dir / "limited.nrb";
    std::ofstream(path, std::ios::binary) << "old text\n";
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small = {200, limit.rlim_max};
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int32_t written = NrbWriteSurface(s, path.c_str(), reason, int32_t(sizeof reason));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(written, 0);
    EXPECT_STREQ(reason, "cannot write the file: file too large");
    EXPECT_EQ(TextOf(path), "old text\n");
    EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"limited.nrb", "taken.nrb"}));
}

// A folder the user may not write to. Root writes anywhere, so the attempt runs in a child that
// has given root up.
TEST_F(WriterTest, AReadOnlyFolderIsRefusedWithTheSystemsReason)
{
    NurbsSurface *s = Keep(SmallPatch());
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    std::ofstream(folder / "patch.nrb", std::ios::binary) << "old text\n";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        char reason[256];
        const int32_t written = NrbWriteSurface(s, (folder / "patch.nrb").c_str(), reason,
                                                int32_t(sizeof reason));
        const ssize_t sent = ::write(channel[1], reason, std::strlen(reason));
        ::_exit(written == 0 && sent > 0 ? 0 : 1);
    }
    ::close(channel[1]);
    char reason[256] = {};
    const ssize_t got = ::read(channel[0], reason, sizeof reason - 1);
    ::close(channel[0]);
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, 0);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    ASSERT_EQ(waited, child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << (got > 0 ? reason : "");
    EXPECT_STREQ(reason, "cannot create a file in its folder: permission denied");
    EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"patch.nrb"});
    EXPECT_EQ(TextOf(folder / "patch.nrb"), "old text\n");
}
