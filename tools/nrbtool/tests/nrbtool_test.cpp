// nrbtool driven from outside: "check" on good, bad and missing files with their reasons,
// "eval" printing the viewer's grid of a sphere, the command lines it refuses, and a file the
// surface library's writer gave back from a placed patch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nrbwriter.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/globals.h"

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and returns stdout and stderr merged, which lets the tests
// look for error messages in the same string. The status is the exit code, or -1 when the pipe
// cannot be opened or the command did not exit normally.
std::string RunCommand(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    // Reads until end of file before pclose, so a command with more output than the pipe holds is
    // not left blocked or cut short.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

}   // namespace

// Exercises the built program as a user would, so that exit statuses and exact messages are
// covered as well as the numbers. The steps share one scratch directory and the same good and bad
// files.
TEST(NrbTool, ChecksFilesAndEvaluatesTheViewerGrid)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("nrbtool-" + std::to_string(::getpid()));
    // A failed ASSERT leaves the test before its final cleanup, so a directory from an earlier
    // process with the same id may still exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string bad = (dir / "bad.nrb").string();
    // U knots decrease on their third line (line 5 of the file).
    std::ofstream(bad) << "2 2\n4\n0\n1\n0.5\n1\n4\n0\n0\n1\n1\n2 2\n"
                          "0 0 0 1\n1 0 0 1\n0 1 0 1\n1 1 0 1\n";
    const std::string good = std::string(CORVEL_MODELS_DIR) + "/sphere.nrb";
    const std::string tool = NRBTOOL_PATH;
    int status = 0;

    std::string out = RunCommand(tool + " check " + good, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, good + ": ok\n");

    // The valid file comes first and must still be reported as ok, while the two after it bring
    // the status of the whole run to 1.
    out = RunCommand(tool + " check " + good + " " + bad + " " + (dir / "none.nrb").string(),
                     &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(good + ": ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find(bad + ": line 5: U knots decrease\n"), std::string::npos) << out;
    EXPECT_NE(out.find("none.nrb: no such file or directory\n"), std::string::npos) << out;

    // A FIFO nobody writes to and a directory are refused at once, each with what it is.
    const std::string fifo = (dir / "pipe.nrb").string();
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it that way would hang this test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    out = RunCommand(tool + " check " + fifo + " " + dir.string(), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(fifo + ": not a regular file\n"), std::string::npos) << out;
    EXPECT_NE(out.find(dir.string() + ": is a directory\n"), std::string::npos) << out;

    // 3 x 2 segments: 12 lines, V rows outer; the first vertex is the south pole.
    out = RunCommand(tool + " eval " + good + " 3 2", &status);
    EXPECT_EQ(status, 0);
    std::vector<std::array<double, 6>> rows;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        std::array<double, 6> v{};
        // Requiring six conversions makes a stray message in the merged output fail here instead
        // of being taken for a vertex.
        ASSERT_EQ(std::sscanf(out.substr(start, end - start).c_str(), "%lf %lf %lf %lf %lf %lf",
                              &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
                  6);
        rows.push_back(v);
        start = end + 1;
    }
    // (3 + 1) x (2 + 1) vertices. This is an ASSERT because the checks below index up to row 11,
    // the last vertex, at the opposite pole.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_NEAR(rows[0][1], -1.0, 1e-6);
    EXPECT_NEAR(rows[0][4], -1.0, 1e-3);
    EXPECT_NEAR(rows[11][1], 1.0, 1e-6);
    EXPECT_NEAR(rows[4][0], 1.0, 1e-6);   // row 1 (equator), column 0: u = 0 at x = 1
    EXPECT_NEAR(rows[4][3], 1.0, 1e-3);

    // Every entry must end with status 2. 65536 and 2048 are each within the resolution limit, but
    // their product, 2^27, is over the segment limit; 100001 is one past the largest resolution.
    const char *refused[] = {"", " eval", " check", " frobnicate x",
                             " eval FILE 0 4", " eval FILE 4 -1", " eval FILE 4 x",
                             " eval FILE 100001 1", " eval FILE 65536 2048", " eval FILE 4"};
    for (const char *args : refused) {
        std::string command = tool + args;
        // The placeholder becomes a valid file, so only the other arguments can be the cause of
        // the refusal.
        const size_t at = command.find("FILE");
        if (at != std::string::npos) {
            command.replace(at, 4, good);
        }
        RunCommand(command, &status);
        EXPECT_EQ(status, 2) << args;
    }
    // A well-formed command on an invalid file gives 1 rather than 2, with the same reason that
    // "check" prints.
    out = RunCommand(tool + " eval " + bad + " 2 2", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("U knots decrease"), std::string::npos) << out;
    out = RunCommand(tool + " --help", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("check FILE"), std::string::npos);
    EXPECT_NE(out.find("eval FILE RESU RESV"), std::string::npos);
    fs::remove_all(dir);
}

// A patch read, placed as the viewer places it and written back is a file nrbtool accepts, and
// its grid is the source's within float rounding.
TEST(NrbTool, AcceptsAndEvaluatesAWrittenPatch)
{
    ASSERT_TRUE(EngineInstallServices(nullptr, 0));
    const fs::path dir =
        fs::temp_directory_path() / ("nrbtool-written-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string tool = NRBTOOL_PATH;
    for (const char *name : {"sphere.nrb", "wave.nrb"}) {
        SCOPED_TRACE(name);
        const std::string source = std::string(CORVEL_MODELS_DIR) + "/" + name;
        const std::string written = (dir / name).string();
        char reason[256];
        NrbReadStatus readStatus;
        NurbsSurface *s = NrbReadSurface(source.c_str(), &readStatus, reason,
                                         int32_t(sizeof reason));
        ASSERT_NE(s, nullptr) << reason;
        const float offset[3] = {0.25f, -0.5f, 2.0f};
        ASSERT_EQ(NurbsPlaceSurface(s, offset, 0.75f), 1);
        const int32_t ok = NrbWriteSurface(s, written.c_str(), reason, int32_t(sizeof reason));
        DestroySurface(s);
        ASSERT_EQ(ok, 1) << reason;

        int status = 0;
        EXPECT_EQ(RunCommand(tool + " check " + written, &status), written + ": ok\n");
        EXPECT_EQ(status, 0);
        std::istringstream expected(RunCommand(tool + " eval " + source + " 5 4", &status));
        ASSERT_EQ(status, 0);
        std::istringstream got(RunCommand(tool + " eval " + written + " 5 4", &status));
        ASSERT_EQ(status, 0);
        // Normals go through the engine's table square root, whose steps (about 1e-4) a
        // rounding of the points can cross; positions follow the points closely.
        int32_t values = 0;
        double a, b;
        while (expected >> a) {
            ASSERT_TRUE(got >> b);
            EXPECT_NEAR(a, b, values % 6 < 3 ? 1e-5 : 1e-3) << "value " << values;
            ++values;
        }
        EXPECT_FALSE(got >> b);
        EXPECT_EQ(values, 30 * 6);
    }
    fs::remove_all(dir);
    EngineRemoveServices();
}
