// The ".nrb" reader on its own: what it says of a file it refuses, and that a refused file
// leaves nothing behind. (The viewer's loader tests cover the messages the user sees.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/globals.h"

namespace fs = std::filesystem;

class ReaderTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInstallServices(nullptr, 0));
        dir = fs::temp_directory_path() /
              ("nrbreader-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        fs::remove_all(dir);
        EngineRemoveServices();
    }

    std::string Write(const std::string &name, const std::string &text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ReaderTest, ReasonNamesTheLineAndField)
{
    const std::string path = Write("bad.nrb", "2 2\n4\n0\n1\n0.5\n1\n");
    char reason[200];
    NrbReadStatus status;
    EXPECT_EQ(NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason)), nullptr);
    EXPECT_EQ(status, NrbReadNotASurface);
    EXPECT_STREQ(reason, "line 5: U knots decrease");

    EXPECT_EQ(NrbReadSurface((dir / "none.nrb").c_str(), &status, reason, int32_t(sizeof reason)),
              nullptr);
    EXPECT_EQ(status, NrbReadCannotOpen);
    EXPECT_STREQ(reason, "no such file or directory");
}

// Paths that are not regular files are refused at once, each with what it is: a FIFO with no
// writer would otherwise block the reader for good, and a device never ends.
TEST_F(ReaderTest, NonRegularFilesAreRefusedAtOnceWithTheirReason)
{
    const std::string fifo = (dir / "pipe.nrb").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir / "folder.nrb").string();
    fs::create_directory(folder);
    const std::string loop = (dir / "loop.nrb").string();
    fs::create_symlink(loop, loop);
    struct Case {
        std::string path;
        const char *reason;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {folder, "is a directory"},
        {"/dev/zero", "not a regular file"},
        {loop, "too many levels of symbolic links"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char reason[200];
        NrbReadStatus status;
        EXPECT_EQ(NrbReadSurface(c.path.c_str(), &status, reason, int32_t(sizeof reason)),
                  nullptr);
        EXPECT_EQ(status, NrbReadCannotOpen);
        EXPECT_STREQ(reason, c.reason);
    }
}

TEST_F(ReaderTest, AValidFileFillsThePatchFieldsOnly)
{
    const std::string path = Write("flat.nrb", "2 2\n4\n0\n0\n1\n1\n4\n0\n0\n1\n1\n2 2\n"
                                               "0 0 0 1\n1 0 0 1\n0 1 0 1\n2 2 2 2\n");
    char reason[200];
    NrbReadStatus status;
    NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
    ASSERT_NE(s, nullptr) << reason;
    EXPECT_EQ(status, NrbReadOk);
    EXPECT_EQ(s->orderU, 2);
    EXPECT_EQ(s->pointsU * s->pointsV, 4);
    EXPECT_EQ(s->weights[3], 2.0f);
    EXPECT_EQ(s->uMax, 1.0f);
    // The viewer's fields are its own to set.
    EXPECT_EQ(s->resU, 0);
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(s->derivU, nullptr);
    DestroySurface(s);
}
