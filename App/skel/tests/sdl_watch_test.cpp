// Following files for --watch, on real inotify and real files in a temporary folder: settling on
// the poll's clock, the kinds of save an editor makes, the followed set and its replacement,
// folders that cannot be watched, the kernel's watches and fds, a queue overflow, and a
// handler that names a new set while changes are handed on. The clock is the test's: WatchPoll
// is called with chosen times, so that nothing sleeps.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/sdl/sdlwatch.h"
#include "App/skel/skeleton.h"

// ---------------------------------------------------------------------------------------------
// What the application is handed

static std::vector<std::string> Changed;
// Run inside the handler for each change, after it was recorded: a reload names a new set.
static std::function<void(const std::string &)> OnChange;

static EventResult TestApplication(int32_t code, void *payload)
{
    if (code != EventFileChanged) {
        return EventNotHandled;
    }
    const std::string path = static_cast<const char *>(payload);
    Changed.push_back(path);
    if (OnChange) {
        OnChange(path);
    }
    return EventHandled;
}

[[maybe_unused]] static const bool TestApplicationSet =
    (SkeletonSetEventHandler(TestApplication), true);

// ---------------------------------------------------------------------------------------------
// Files, folders and the kernel's view of the fd

static void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The way editors that keep a backup save: the new text in a temporary file beside, renamed
// over the old one.
static void SaveByRename(const std::string &path, const std::string &text)
{
    const std::string temporary = path + ".tmp~";
    WriteFile(temporary, text);
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0) << std::strerror(errno);
}

// The inotify watches the kernel holds for the fd, from /proc/self/fdinfo.
static int32_t KernelWatchCount(int fd)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    int32_t count = 0;
    std::string line;
    while (std::getline(info, line)) {
        count += line.rfind("inotify wd:", 0) == 0 ? 1 : 0;
    }
    return count;
}

static int32_t OpenFdCount()
{
    DIR *folder = opendir("/proc/self/fd");
    int32_t count = 0;
    while (folder && readdir(folder)) {
        ++count;
    }
    if (folder) {
        closedir(folder);
    }
    return count;
}

static int32_t Follow(const std::vector<std::string> &paths)
{
    std::vector<const char *> pointers;
    for (const std::string &path : paths) {
        pointers.push_back(path.c_str());
    }
    return PlatformWatchFiles(pointers.data(), int32_t(pointers.size()));
}

class WatchTest : public ::testing::Test {
protected:
    std::string root;   // a fresh folder with the subfolders "a" and "b"
    std::string a, b;

    void SetUp() override
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/watch_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        root = pattern;
        a = root + "/a";
        b = root + "/b";
        ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
        WriteFile(a + "/one.nrb", "one");
        WriteFile(a + "/two.nrb", "two");
        WriteFile(b + "/three.nrb", "three");
        Changed.clear();
        OnChange = nullptr;
        WatchStart(1);
    }

    void TearDown() override
    {
        WatchStop();
        OnChange = nullptr;
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Polls at `now` and gives what was handed on in that poll.
    static std::vector<std::string> PollAt(uint64_t now)
    {
        Changed.clear();
        WatchPoll(now);
        return Changed;
    }
};

using Paths = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Settling

TEST_F(WatchTest, AWriteIsHandedOnOnceAfterItSettled)
{
    const std::string one = a + "/one.nrb";
    ASSERT_EQ(Follow({one}), 1);
    EXPECT_EQ(PollAt(1000), Paths{});
    WriteFile(one, "changed");
    EXPECT_EQ(PollAt(1000), Paths{});                 // seen now, settles from here
    EXPECT_EQ(WatchWakeTime(1000), 1000 + WatchPollMs);
    EXPECT_EQ(PollAt(1000 + WatchSettleMs - 1), Paths{});
    EXPECT_EQ(PollAt(1000 + WatchSettleMs), Paths{one});
    EXPECT_EQ(PollAt(1000 + WatchSettleMs + 1), Paths{});
    EXPECT_EQ(PollAt(5000), Paths{});
}

TEST_F(WatchTest, ABurstOfWritesIsOneChangeAfterTheLast)
{
    const std::string one = a + "/one.nrb";
    ASSERT_EQ(Follow({one}), 1);
    WriteFile(one, "1");
    WriteFile(one, "12");
    EXPECT_EQ(PollAt(1000), Paths{});
    WriteFile(one, "123");
    EXPECT_EQ(PollAt(1060), Paths{});
    // The wait of the main loop ends at the settle time of the latest event.
    EXPECT_EQ(WatchWakeTime(1120), 1060 + WatchSettleMs);
    WriteFile(one, "1234");
    EXPECT_EQ(PollAt(1120), Paths{});
    EXPECT_EQ(PollAt(1120 + WatchSettleMs - 1), Paths{});
    EXPECT_EQ(PollAt(1120 + WatchSettleMs), Paths{one});
    EXPECT_EQ(PollAt(2000), Paths{});
    // A later burst is a change of its own.
    WriteFile(one, "again");
    EXPECT_EQ(PollAt(3000), Paths{});
    EXPECT_EQ(PollAt(3000 + WatchSettleMs), Paths{one});
}

// ---------------------------------------------------------------------------------------------
// What counts as a change of a followed file

TEST_F(WatchTest, SavesOfTheFollowedFileAreChangesAndOtherFilesAreNot)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &folder)> act;   // on the folder of one.nrb
        bool changed;
    };
    const Case cases[] = {
        {"written in place", [](const std::string &f) { WriteFile(f + "/one.nrb", "x"); }, true},
        {"saved by rename over it",
         [](const std::string &f) { SaveByRename(f + "/one.nrb", "x"); }, true},
        {"moved in from another folder",
         [this](const std::string &f) {
             WriteFile(b + "/new.nrb", "x");
             ASSERT_EQ(std::rename((b + "/new.nrb").c_str(), (f + "/one.nrb").c_str()), 0);
         },
         true},
        {"made anew after a delete",
         [](const std::string &f) {
             ASSERT_EQ(unlink((f + "/one.nrb").c_str()), 0);
             WriteFile(f + "/one.nrb", "x");
         },
         true},
        {"another file of the folder written",
         [](const std::string &f) { WriteFile(f + "/two.nrb", "x"); }, false},
        {"another file saved by rename",
         [](const std::string &f) { SaveByRename(f + "/two.nrb", "x"); }, false},
        {"a name that starts alike", [](const std::string &f) { WriteFile(f + "/one.nrb~", "x"); },
         false},
        {"a name that it starts with", [](const std::string &f) { WriteFile(f + "/one", "x"); },
         false},
        {"read only",
         [](const std::string &f) {
             std::ifstream in(f + "/one.nrb");
             std::string text;
             in >> text;
         },
         false},
        {"deleted", [](const std::string &f) { ASSERT_EQ(unlink((f + "/one.nrb").c_str()), 0); },
         false},
        {"renamed away",
         [](const std::string &f) {
             ASSERT_EQ(std::rename((f + "/one.nrb").c_str(), (f + "/gone.nrb").c_str()), 0);
         },
         false},
    };
    uint64_t now = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string one = a + "/one.nrb";
        WriteFile(one, "one");
        ASSERT_EQ(Follow({one}), 1);
        PollAt(now);
        PollAt(now + WatchSettleMs);   // the set-up's own write, handed on and done with
        now += 1000;
        c.act(a);
        EXPECT_EQ(PollAt(now), Paths{});
        EXPECT_EQ(PollAt(now + WatchSettleMs), c.changed ? Paths{one} : Paths{});
        now += 1000;
    }
}

TEST_F(WatchTest, FilesInTwoFoldersUseOneWatchPerFolder)
{
    const std::string one = a + "/one.nrb", two = a + "/two.nrb", three = b + "/three.nrb";
    ASSERT_EQ(Follow({one, two, three, one}), 1);
    EXPECT_EQ(SdlWatch.files.size(), 3u);   // one named twice is followed once
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 2);

    WriteFile(three, "x");
    EXPECT_EQ(PollAt(1000), Paths{});
    EXPECT_EQ(PollAt(1100), Paths{three});
    WriteFile(one, "x");
    WriteFile(three, "y");
    WriteFile(two, "x");
    PollAt(2000);
    const std::vector<std::string> changed = PollAt(2100);
    EXPECT_EQ(changed.size(), 3u);
    for (const std::string &path : {one, two, three}) {
        EXPECT_EQ(std::count(changed.begin(), changed.end(), path), 1) << path;
    }
}

// "." and the folder's full path are one folder to the kernel; dropping one spelling must not
// end the watch the other still uses.
TEST_F(WatchTest, ABareNameIsInTheCurrentFolderAndSharesItsWatch)
{
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(a.c_str()), 0);
    const std::string two = a + "/two.nrb";
    EXPECT_EQ(Follow({"one.nrb", two}), 1);
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 1);
    WriteFile("one.nrb", "x");
    PollAt(1000);
    EXPECT_EQ(PollAt(1100), Paths{"one.nrb"});   // handed on as it was named

    EXPECT_EQ(Follow({two}), 1);
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 1);
    WriteFile(two, "x");
    WriteFile("one.nrb", "y");
    PollAt(2000);
    EXPECT_EQ(PollAt(2100), Paths{two});
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(WatchTest, ReplacingTheSetDropsTheOldFilesAndTheirWatches)
{
    const std::string one = a + "/one.nrb", two = a + "/two.nrb", three = b + "/three.nrb";
    ASSERT_EQ(Follow({one, three}), 1);
    ASSERT_EQ(Follow({two}), 1);
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 1);
    WriteFile(one, "x");
    WriteFile(three, "x");
    WriteFile(two, "x");
    PollAt(1000);
    EXPECT_EQ(PollAt(1100), Paths{two});

    // A change that was settling when the set is named again (as after every load) is kept for
    // a file still in it, and dropped for a file that left.
    WriteFile(two, "y");
    PollAt(2000);
    ASSERT_EQ(Follow({one, two}), 1);
    EXPECT_EQ(PollAt(2100), Paths{two});
    WriteFile(one, "y");
    WriteFile(two, "z");
    PollAt(3000);
    ASSERT_EQ(Follow({one}), 1);
    EXPECT_EQ(PollAt(3100), Paths{one});
    EXPECT_EQ(PollAt(3200), Paths{});

    ASSERT_EQ(Follow({}), 1);
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 0);
    EXPECT_EQ(WatchWakeTime(4000), UINT64_MAX);   // nothing to poll for: the loop sleeps
    WriteFile(one, "z");
    PollAt(4000);
    EXPECT_EQ(PollAt(4100), Paths{});
}

TEST_F(WatchTest, TheSameSetNamedAgainAndAgainLeaksNoWatchOrFd)
{
    const std::string one = a + "/one.nrb", three = b + "/three.nrb";
    ASSERT_EQ(Follow({one, three}), 1);
    const int32_t fds = OpenFdCount();
    for (int32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(Follow({one, three}), 1);
        ASSERT_EQ(Follow({three}), 1);
    }
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 1);
    WatchStop();
    EXPECT_EQ(OpenFdCount(), fds - 1);   // the inotify fd went at the end of the run
    EXPECT_EQ(SdlWatch.fd, -1);
    EXPECT_EQ(PlatformWatchesFiles(), 0);
}

// ---------------------------------------------------------------------------------------------
// What cannot be followed

TEST_F(WatchTest, APathThatCannotBeFollowedIsToldOnceAndTheRestAreFollowed)
{
    struct Case {
        std::string path;
        std::string told;   // in the line on standard error
    };
    const Case cases[] = {
        {root + "/missing/x.nrb", std::strerror(ENOENT)},
        {a + "/one.nrb/x.nrb", std::strerror(ENOTDIR)},   // its "folder" is a file
        {a + "/", "names no file"},
        {"", "names no file"},
    };
    const std::string three = b + "/three.nrb";
    uint64_t now = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(Follow({}), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Follow({c.path, three}), 0);
        EXPECT_EQ(Follow({c.path, three}), 0);   // the same set again: not told again
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.told), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

        WriteFile(three, "x");
        PollAt(now);
        EXPECT_EQ(PollAt(now + WatchSettleMs), Paths{three});
        now += 1000;
    }

    // Two files of one missing folder are one line; once the folder is there, it is followed,
    // and a later failure is told anew.
    const std::string later = root + "/later";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Follow({later + "/x.nrb", later + "/y.nrb", three}), 0);
    ASSERT_EQ(mkdir(later.c_str(), 0700), 0);
    EXPECT_EQ(Follow({later + "/x.nrb", later + "/y.nrb", three}), 1);
    WriteFile(later + "/y.nrb", "y");
    PollAt(now);
    EXPECT_EQ(PollAt(now + WatchSettleMs), Paths{later + "/y.nrb"});
    EXPECT_EQ(Follow({root + "/missing/x.nrb"}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find(later), std::string::npos) << err;
    EXPECT_NE(err.find(root + "/missing"), std::string::npos) << err;
}

TEST_F(WatchTest, AFolderRemovedWhileFollowedIsFollowedAgainWhenNamedAgain)
{
    const std::string three = b + "/three.nrb";
    ASSERT_EQ(Follow({three}), 1);
    ASSERT_EQ(unlink(three.c_str()), 0);
    ASSERT_EQ(rmdir(b.c_str()), 0);
    EXPECT_EQ(PollAt(1000), Paths{});
    EXPECT_EQ(PollAt(1100), Paths{});
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 0);
    EXPECT_TRUE(SdlWatch.folders.empty());   // the kernel's end of the watch was taken in

    ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
    EXPECT_EQ(Follow({three}), 1);
    WriteFile(three, "back");
    PollAt(2000);
    EXPECT_EQ(PollAt(2100), Paths{three});
}

TEST_F(WatchTest, WithoutTheOptionNothingIsFollowed)
{
    WatchStart(0);
    EXPECT_EQ(PlatformWatchesFiles(), 0);
    const int32_t fds = OpenFdCount();
    EXPECT_EQ(Follow({a + "/one.nrb", root + "/missing/x.nrb"}), 1);
    EXPECT_EQ(SdlWatch.fd, -1);
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(WatchWakeTime(1000), UINT64_MAX);
    WriteFile(a + "/one.nrb", "x");
    PollAt(1000);
    EXPECT_EQ(PollAt(1100), Paths{});

    WatchStart(1);
    EXPECT_EQ(PlatformWatchesFiles(), 1);
}

// ---------------------------------------------------------------------------------------------
// Many events

TEST_F(WatchTest, EventsBeyondOneReadAreAllSeen)
{
    // About 700 KB of events with long names ahead of the one that matters.
    const std::string one = a + "/one.nrb";
    ASSERT_EQ(Follow({one}), 1);
    const std::string prefix = a + "/" + std::string(200, 'n');
    for (int32_t i = 0; i < 3000; ++i) {
        WriteFile(prefix + std::to_string(i), "");
    }
    WriteFile(one, "x");
    PollAt(1000);
    EXPECT_EQ(PollAt(1100), Paths{one});
}

TEST_F(WatchTest, AnOverflowedQueueCountsAsAChangeOfEveryFile)
{
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    int64_t limit = 0;
    limitFile >> limit;
    if (limit <= 0 || limit > 200000) {
        GTEST_SKIP() << "the kernel's event queue holds " << limit << " events";
    }
    const std::string one = a + "/one.nrb", three = b + "/three.nrb";
    ASSERT_EQ(Follow({one, three}), 1);
    // Each close of a file open for writing is an event of the folder, here for files nobody
    // follows; two names in turn, since the kernel merges an event with the same one before it.
    const std::string others[2] = {a + "/other0", a + "/other1"};
    for (int64_t i = 0; i <= limit; ++i) {
        const int fd = open(others[i % 2].c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    PollAt(1000);
    const std::vector<std::string> changed = PollAt(1100);
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), one), 1);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), three), 1);
    EXPECT_EQ(PollAt(1200), Paths{});
}

// ---------------------------------------------------------------------------------------------
// A handler that names the set anew

TEST_F(WatchTest, AHandlerMayNameANewSetWhileChangesAreHandedOn)
{
    const std::string one = a + "/one.nrb", two = a + "/two.nrb", three = b + "/three.nrb";
    std::vector<std::string> many;
    for (int32_t i = 0; i < 64; ++i) {
        many.push_back(b + "/many" + std::to_string(i) + ".nrb");
    }
    many.push_back(three);

    // A reload that names the same set: every change is handed on.
    ASSERT_EQ(Follow({one, two}), 1);
    OnChange = [&](const std::string &) { Follow({one, two}); };
    WriteFile(one, "x");
    WriteFile(two, "x");
    PollAt(1000);
    EXPECT_EQ(PollAt(1100).size(), 2u);

    // A reload that drops the other file (and grows the set past its old storage): the other
    // change is not handed on, and the new set is followed.
    OnChange = [&](const std::string &) { Follow(many); };
    WriteFile(one, "y");
    WriteFile(two, "y");
    PollAt(2000);
    EXPECT_EQ(PollAt(2100).size(), 1u);
    OnChange = nullptr;
    WriteFile(one, "z");
    WriteFile(three, "z");
    PollAt(3000);
    EXPECT_EQ(PollAt(3100), Paths{three});
    EXPECT_EQ(KernelWatchCount(SdlWatch.fd), 1);
}
