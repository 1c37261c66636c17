// Screenshots and snapshots of the SDL platform layer: the choice of the pictures folder from the
// environment and user-dirs.dirs in a home of the test's own, the dated names and the numbers
// after a taken one, the write that never replaces a file and leaves nothing behind when it
// fails (a folder it may not write, a file-size limit that stops the PNG half way), and frames
// drawn on the OpenGL driver (a hidden window of an X display) read back into PNG files, by
// PlatformSaveScreenshot and by the snapshot run, compared pixel by pixel.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/sdl/sdlpictures.h"
#include "App/skel/sdl/sdlsnapshot.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "tools/xtest/pngfile.h"

namespace fs = std::filesystem;

// 2023-11-14 22:13:20 in UTC, the zone the naming tests run in.
constexpr time_t ShotTime = 1700000000;
// The name of the first picture at ShotTime: number 1 is not written into it. Its length also
// serves the frame tests, which run on the real clock and cannot know the digits.
constexpr const char *ShotName = "nurbs-20231114-221320.png";

// A folder of the test's own under the system's temporary one, empty at the start and removed
// at the end.
struct ScratchFolder {
    fs::path path;

    // The process id, the test's name and `what` together keep parallel runs, and several folders
    // of one test, apart. It has to be made while a test is running, because current_test_info()
    // is null outside one.
    explicit ScratchFolder(const char *what)
    {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() / ("corvel_shot_" + std::to_string(getpid()) + "_" +
                                            test->name() + "_" + what);
        // A killed run may have left a folder under the same name, and its files would turn up in
        // Names().
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // A test may have taken the write permission from this folder, and without it the files
        // inside could not be removed. The error_code forms keep the destructor from throwing.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }

    // Sorted, because a directory iterator promises no order. Tests compare the whole list, so a
    // temporary file left behind fails them as well as a missing picture does.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Makes the parent folders too, and replaces a file that is already there. Binary mode keeps the
// text byte for byte.
static void WriteText(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with a non-empty text
// fails as it should.
static std::string ReadText(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every "@" of the text becomes the root folder.
static std::string AtRoot(const char *text, const fs::path &root)
{
    std::string out;
    for (const char *c = text; *c; ++c) {
        out += *c == '@' ? root.string() : std::string(1, *c);
    }
    return out;
}

// A picture whose every pixel differs from its neighbours, so that a row or a column out of
// place shows.
static Picture PatternPicture(int32_t width, int32_t height)
{
    // Three bytes a pixel, rows from the top without padding: in a picture 7 wide, pixel (2, 1)
    // starts at byte (1 * 7 + 2) * 3 = 27.
    Picture picture = {width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *pixel = picture.rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            // Pixel (2, 1) becomes 60, 40, 10. Red would wrap from x = 9 on (270 becomes 14),
            // which the small sizes used here do not reach.
            pixel[0] = uint8_t(x * 30);
            pixel[1] = uint8_t(y * 40);
            pixel[2] = uint8_t(x + y * 7 + 1);
        }
    }
    return picture;
}

// Noise, which deflate cannot shrink: its PNG is about as large as its pixels.
static Picture NoisePicture(int32_t side)
{
    Picture picture = {side, side, std::vector<uint8_t>(size_t(side) * size_t(side) * 3)};
    // A fixed start gives the same bytes in every run, so the size of the PNG does not vary
    // between runs.
    uint32_t state = 12345;
    for (uint8_t &byte : picture.rgb) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods, which deflate could find.
        byte = uint8_t(state >> 24);
    }
    return picture;
}

static void ExpectFileHolds(const fs::path &path, const Picture &picture)
{
    PngPicture read;
    // A failed assertion leaves only this helper, not the test that called it; it keeps the
    // comparisons below from working on a picture that was not read.
    ASSERT_TRUE(PngRead(path.c_str(), &read)) << path;
    EXPECT_EQ(read.width, picture.width);
    EXPECT_EQ(read.height, picture.height);
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the bytes of both
    // pictures.
    EXPECT_TRUE(read.rgb == picture.rgb) << path << " holds other pixels";
}

// Root passes every permission check. For a folder it may not write, the test's thread gives up
// the override of file permissions while the object lives (capabilities are held per thread).
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        // An ordinary user has nothing to give up. If root's capabilities cannot be read,
        // `dropped` stays false and Holds() reports it.
        if (geteuid() != 0 || syscall(SYS_capget, &header, saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        // Capabilities 1 and 2 are bits of the first of the two 32-bit words, so this clears 0x6
        // there. The permitted set is left alone; that is what allows the destructor to raise the
        // effective set again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (dropped) {
            syscall(SYS_capset, &header, saved);
        }
    }
    // To be asserted before a test expects "Permission denied": as root with the override still in
    // place the write would go through and the test would fail for the wrong reason.
    bool Holds() const { return geteuid() != 0 || dropped; }

private:
    // A pid of 0 means the calling thread, so the object has to be destroyed on the thread that
    // made it.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
    bool dropped = false;
};

// Files of the process may grow to `bytes` while the object lives; a write past that fails
// with EFBIG instead of the signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignored before the limit is lowered, since the default action of SIGXFSZ ends the
        // process.
        previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        struct rlimit limit = previous;
        // Only the soft limit changes. The hard one stays, so the destructor can go back up
        // without privileges. The limit covers whatever file the process writes, a redirected test
        // log included, which is why the tests keep the scope to the single write.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The reverse order of the constructor: the limit is lifted while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);
    }

private:
    struct rlimit previous = {};
    void (*previousSignal)(int) = nullptr;
};

// An environment variable set (or, for null, unset) while the object lives.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : name(name)
    {
        // The old value is copied into a string because the pointer from getenv may not survive
        // the setenv below. `had` tells an unset variable from an empty one, and the destructor
        // puts back the right one of the two.
        const char *previous = std::getenv(name);
        had = previous != nullptr;
        before = previous ? previous : "";
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (had) {
            setenv(name.c_str(), before.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    std::string name;
    std::string before;
    bool had = false;
};

// ---------------------------------------------------------------------------------------------
// The pictures folder

TEST(PicturesFolder, ChoiceFollowsTheEnvironmentThenUserDirsThenHome)
{
    // "@" is the test's root; the home is @/home unless the case unsets it. Folders and files
    // are made before the choice, separated by "|".
    struct Case {
        const char *what;
        // Null and "" are different cases: an empty variable is passed on as an empty string, an
        // unset one as null.
        const char *picturesDir = nullptr;   // XDG_PICTURES_DIR; null when unset
        const char *configHome = nullptr;    // XDG_CONFIG_HOME; null when unset
        const char *configFile = nullptr;    // @/config/user-dirs.dirs
        const char *homeFile = nullptr;      // @/home/.config/user-dirs.dirs
        const char *folders = "";
        const char *files = "";
        // False passes a null home to the choice, while the folders and files under @/home are
        // still made, so a look there would show in the result.
        bool withHome = true;
        // The current folder, which is the answer when no candidate names an existing folder.
        const char *expected = ".";
    };
    // Many cases also make the folder of a candidate that should lose, such as home/Pictures
    // beside home/Bilder. A choice in the wrong order then gives a different existing folder
    // instead of passing by chance. The designated initialisers have to follow the order of the
    // fields.
    const Case cases[] = {
        {.what = "XDG_PICTURES_DIR names a folder",
         .picturesDir = "@/shots",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         .folders = "shots|home/Bilder|home/Pictures",
         .expected = "@/shots"},
        {.what = "XDG_PICTURES_DIR names a folder that is not there",
         .picturesDir = "@/gone",
         .folders = "home/Pictures",
         .expected = "@/home/Pictures"},
        {.what = "XDG_PICTURES_DIR names a file",
         .picturesDir = "@/home/notes.txt",
         .folders = "home/Pictures",
         .files = "home/notes.txt",
         .expected = "@/home/Pictures"},
        {.what = "XDG_PICTURES_DIR is empty",
         .picturesDir = "",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         .folders = "home/Bilder",
         .expected = "@/home/Bilder"},
        {.what = "user-dirs.dirs as xdg-user-dirs writes it, the $HOME form",
         .homeFile = "# This file is written by xdg-user-dirs-update\n"
                     "# If you want to change or add directories, just edit the line\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                     "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         .folders = "home/Desktop|home/Bilder|home/Videos|home/Pictures",
         .expected = "@/home/Bilder"},
        {.what = "user-dirs.dirs with an absolute folder",
         .homeFile = "XDG_PICTURES_DIR=\"@/elsewhere\"\n",
         .folders = "elsewhere|home/Pictures",
         .expected = "@/elsewhere"},
        {.what = "user-dirs.dirs naming $HOME alone",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME\"\n",
         .folders = "home/Pictures",
         .expected = "@/home"},
        {.what = "user-dirs.dirs naming a folder that is not there",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         .folders = "home/Pictures",
         .expected = "@/home/Pictures"},
        {.what = "the file under XDG_CONFIG_HOME, not under ~/.config",
         .configHome = "@/config",
         .configFile = "XDG_PICTURES_DIR=\"$HOME/FromConfig\"\n",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/FromHome\"\n",
         .folders = "home/FromConfig|home/FromHome",
         .expected = "@/home/FromConfig"},
        {.what = "XDG_CONFIG_HOME with nothing there: no second look in ~/.config",
         .configHome = "@/config",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/FromHome\"\n",
         .folders = "config|home/FromHome",
         .expected = "."},
        {.what = "a relative XDG_CONFIG_HOME is not used",
         .configHome = "config",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/FromHome\"\n",
         .folders = "home/FromHome",
         .expected = "@/home/FromHome"},
        {.what = "lines of other forms are passed over",
         .homeFile = "# XDG_PICTURES_DIR=\"$HOME/Commented\"\n"
                     "XDG_PICTURES_DIR=\"Relative\"\n"
                     "XDG_PICTURES_DIR=\"$HOME/Open\n"
                     "XDG_PICTURES_DIRS=\"$HOME/Other\"\n"
                     "XDG_PICTURES_DIR=\"$HOMEX/y\"\n"
                     "XDG_PICTURES_DIR=\"$HOME/Junk\" and more\n"
                     "XDG_PICTURES_DIR=$HOME/Bare\n"
                     "XDG_PICTURES_DIR=\"~/Tilde\"\n",
         .folders = "home/Commented|home/Relative|home/Open|home/Other|home/Junk|home/Bare|"
                    "home/Pictures",
         .expected = "@/home/Pictures"},
        {.what = "the last line wins; blanks, a comment after and escaped quotes",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/First\"\n"
                     "  XDG_PICTURES_DIR = \"$HOME/My \\\"Shots\\\"\"  # mine\n",
         .folders = "home/First|home/My \"Shots\"",
         .expected = "@/home/My \"Shots\""},
        {.what = "a file without a final line break",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/Bilder\"",
         .folders = "home/Bilder",
         .expected = "@/home/Bilder"},
        {.what = "~/Pictures when nothing else names a folder",
         .folders = "home/Pictures",
         .expected = "@/home/Pictures"},
        {.what = "~/Pictures is a file", .folders = "home", .files = "home/Pictures"},
        {.what = "nothing at all", .folders = "home"},
        {.what = "no HOME: $HOME is not expanded and there is no ~/Pictures",
         .homeFile = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         .folders = "home/Bilder|home/Pictures",
         .withHome = false},
    };
    ScratchFolder scratch("root");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = scratch.path / "case";
        // All the cases share this root, so the folders of one must be gone before the next makes
        // its own.
        fs::remove_all(root);
        fs::create_directories(root);
        // The first round makes the folders, the second the files, with the same splitting of the
        // list.
        for (const bool folders : {true, false}) {
            std::string rest = folders ? c.folders : c.files;
            while (!rest.empty()) {
                // "shots|home/Bilder" gives "shots" and leaves "home/Bilder". There find returns
                // npos, substr takes the whole text and the rest becomes empty, which ends the
                // loop. An empty list makes nothing.
                const size_t bar = rest.find('|');
                const fs::path made = root / rest.substr(0, bar);
                if (folders) {
                    fs::create_directories(made);
                } else {
                    WriteText(made, "not a folder");
                }
                rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
            }
        }
        if (c.configFile) {
            WriteText(root / "config/user-dirs.dirs", AtRoot(c.configFile, root));
        }
        if (c.homeFile) {
            WriteText(root / "home/.config/user-dirs.dirs", AtRoot(c.homeFile, root));
        }
        // These strings own the text whose pointers go into the call below. Whether a pointer or
        // null is passed depends on the case's field and not on the string being empty.
        const std::string picturesDir = c.picturesDir ? AtRoot(c.picturesDir, root) : "";
        const std::string configHome = c.configHome ? AtRoot(c.configHome, root) : "";
        const std::string home = (root / "home").string();
        EXPECT_EQ(PicturesFolderChoose(c.picturesDir ? picturesDir.c_str() : nullptr,
                                       c.configHome ? configHome.c_str() : nullptr,
                                       c.withHome ? home.c_str() : nullptr),
                  AtRoot(c.expected, root));
    }
}

TEST(PicturesFolder, ALongUserDirsFileIsReadOnlyInPart)
{
    // A settings file that is really something else (a huge or endless one) costs a bounded
    // read: a line past the first 64 KiB is not seen.
    ScratchFolder scratch("root");
    // Both folders exist, so the answer depends only on whether the late line was read: the 70000
    // filler characters and the line break put it at offset 70001, past 65536.
    fs::create_directories(scratch.path / "home/Late");
    fs::create_directories(scratch.path / "home/Pictures");
    WriteText(scratch.path / "home/.config/user-dirs.dirs",
              std::string(70000, '#') + "\nXDG_PICTURES_DIR=\"$HOME/Late\"\n");
    const std::string home = (scratch.path / "home").string();
    EXPECT_EQ(PicturesFolderChoose(nullptr, nullptr, home.c_str()), home + "/Pictures");
}

// ---------------------------------------------------------------------------------------------
// Names and writes

class ScreenshotFileTest : public ::testing::Test {
protected:
    std::string previousZone;
    bool hadZone = false;
    mode_t previousMask = 0;

    // The names and the file modes depend on the process's time zone and umask, so both are set to
    // known values here; umask returns the old one to be put back.
    void SetUp() override
    {
        const char *zone = std::getenv("TZ");
        hadZone = zone != nullptr;
        previousZone = zone ? zone : "";
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ, which localtime_r is not required to do by
        // itself.
        tzset();
        previousMask = umask(022);
    }
    void TearDown() override
    {
        umask(previousMask);
        // An empty TZ is not the same as none (it selects UTC), so a variable that was unset is
        // removed again.
        if (hadZone) {
            setenv("TZ", previousZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
};

TEST_F(ScreenshotFileTest, NamesCarryTheLocalTimeAndANumberFromTwoOn)
{
    EXPECT_EQ(ScreenshotName(ShotTime, 1), ShotName);
    EXPECT_EQ(ScreenshotName(ShotTime, 2), "nurbs-20231114-221320-2.png");
    EXPECT_EQ(ScreenshotName(ShotTime, 99), "nurbs-20231114-221320-99.png");
    // The sign of a POSIX zone counts westwards: CET-1 lies one hour east of UTC, and 22:13:20
    // becomes 23:13:20. TearDown puts the old zone back.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(ScreenshotName(ShotTime, 1), "nurbs-20231114-231320.png");
}

TEST_F(ScreenshotFileTest, WritesThePixelsWithTheUsualPermissions)
{
    ScratchFolder folder("pictures");
    const Picture picture = PatternPicture(7, 5);
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(027)}) {
        // The trace prints the mask in decimal: 022 appears as 18, 002 as 2 and 027 as 23.
        SCOPED_TRACE(mask);
        // Emptied for each mask; with the last round's picture still there the new one would be
        // numbered 2.
        fs::remove_all(folder.path);
        fs::create_directories(folder.path);
        umask(mask);
        std::string path, error;
        ASSERT_EQ(ScreenshotWrite(&picture, folder.path.c_str(), ShotTime, &path, &error), 1)
            << error;
        EXPECT_EQ(path, (folder.path / ShotName).string());
        // The complete list, so a temporary file left beside the picture would show.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{ShotName});
        ExpectFileHolds(path, picture);
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        // Masks 022, 002 and 027 give 0644, 0664 and 0640. A picture that kept the private 0600 of
        // a typical temporary file would fail here.
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    }
    // A folder given with its final slash gives no doubled one.
    fs::remove_all(folder.path);
    fs::create_directories(folder.path);
    std::string path, error;
    ASSERT_EQ(ScreenshotWrite(&picture, (folder.path.string() + "/").c_str(), ShotTime, &path,
                              &error),
              1);
    EXPECT_EQ(path, (folder.path / ShotName).string());
}

TEST_F(ScreenshotFileTest, ATakenNameGetsTheNextNumberAndStaysAsItWas)
{
    ScratchFolder folder("pictures");
    // Takes the unnumbered name with a text that is no picture, so an overwrite could not go
    // unnoticed.
    WriteText(folder.path / ShotName, "an older picture");
    const Picture picture = PatternPicture(4, 3);
    std::string path, error;
    ASSERT_EQ(ScreenshotWrite(&picture, folder.path.c_str(), ShotTime, &path, &error), 1);
    EXPECT_EQ(path, (folder.path / "nurbs-20231114-221320-2.png").string());
    // Now the plain name and number 2 are both taken, so the search has to go on past the first
    // free number of the previous write.
    ASSERT_EQ(ScreenshotWrite(&picture, folder.path.c_str(), ShotTime, &path, &error), 1);
    EXPECT_EQ(path, (folder.path / "nurbs-20231114-221320-3.png").string());
    EXPECT_EQ(ReadText(folder.path / ShotName), "an older picture");
    ExpectFileHolds(folder.path / "nurbs-20231114-221320-2.png", picture);
    // The older file and the two new ones, and no temporary beside them.
    EXPECT_EQ(folder.Names().size(), 3u);
}

TEST(PicturePlace, EveryStepNamesAFreeNameAndLeavesATakenOne)
{
    // The later steps serve filesystems this machine's do not stand for; each is tried here on
    // its own, as such a filesystem would reach it.
    const char *names[PicturePlaceStepCount] = {"rename without replacing", "hard link",
                                                "rename after a look"};
    ScratchFolder folder("place");
    for (int32_t step = 0; step < PicturePlaceStepCount; ++step) {
        // The texts are matched to the steps by index, so they have to keep the order of
        // PicturePlaceSteps.
        SCOPED_TRACE(names[step]);
        const fs::path temporary = folder.path / "shot.png.tmp";
        // A target of its own for each step, since the picture placed by the step before is still
        // in the folder.
        const fs::path target = folder.path / ("shot-" + std::to_string(step) + ".png");
        WriteText(temporary, "new");
        WriteText(target, "older");
        int failure = 0;
        // A taken name has its own result, apart from a failure, and both files stay as they were.
        // The same temporary can therefore be offered again under the next number.
        EXPECT_EQ(PicturePlaceSteps[step](temporary.c_str(), target.c_str(), &failure),
                  PictureNameTaken);
        EXPECT_EQ(ReadText(target), "older");
        EXPECT_EQ(ReadText(temporary), "new");

        fs::remove(target);
        // With the target gone the same call succeeds. The temporary must have disappeared
        // whichever way the step works, a hard link included, where the old name does not vanish
        // by itself.
        EXPECT_EQ(PicturePlaceSteps[step](temporary.c_str(), target.c_str(), &failure),
                  PicturePlaced);
        EXPECT_EQ(ReadText(target), "new");
        EXPECT_FALSE(fs::exists(temporary));

        // The parent folder is missing, so no step can succeed here. The result has to be a
        // failure with its errno, and not a taken name, which would only invite the next number.
        const fs::path missing = folder.path / "gone" / "shot.png";
        WriteText(temporary, "new");
        EXPECT_EQ(PicturePlaceSteps[step](temporary.c_str(), missing.c_str(), &failure),
                  PicturePlaceFailed);
        EXPECT_EQ(failure, ENOENT);
        fs::remove(temporary);
    }
}

TEST_F(ScreenshotFileTest, EveryNameTakenFailsWithTheReasonAndLeavesNothing)
{
    ScratchFolder folder("pictures");
    // Occupies the plain name and every number up to the last one allowed.
    for (int32_t number = 1; number <= ScreenshotMaxNumber; ++number) {
        WriteText(folder.path / ScreenshotName(ShotTime, number), "taken");
    }
    const Picture picture = PatternPicture(4, 3);
    std::string path, error;
    EXPECT_EQ(ScreenshotWrite(&picture, folder.path.c_str(), ShotTime, &path, &error), 0);
    // The reason names the first name tried and the last.
    EXPECT_EQ(error, "cannot write " + (folder.path / ShotName).string() +
                         ": the names up to nurbs-20231114-221320-99.png are all taken");
    // The count is unchanged, so the refused write left no temporary file either.
    EXPECT_EQ(folder.Names().size(), size_t(ScreenshotMaxNumber));
    EXPECT_EQ(ReadText(folder.path / ScreenshotName(ShotTime, 99)), "taken");
}

TEST_F(ScreenshotFileTest, AFolderThatCannotBeWrittenGivesTheReasonAndNoFile)
{
    ScratchFolder folder("pictures");
    const fs::path locked = folder.path / "locked";
    fs::create_directories(locked);
    // Read and search stay allowed, so the folder can still be entered and listed by the check at
    // the end; only making a file in it is refused.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const Picture picture = PatternPicture(4, 3);
    struct Case {
        const char *what;
        fs::path folder;
        const char *reason;
    };
    const Case cases[] = {
        {"a folder without write permission", locked, "Permission denied"},
        {"a folder that is not there", folder.path / "gone", "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one round, so the override is back before the next case and before the folders
        // are removed.
        WithoutPermissionOverride unprivileged;
        ASSERT_TRUE(unprivileged.Holds());
        std::string path, error;
        EXPECT_EQ(ScreenshotWrite(&picture, c.folder.c_str(), ShotTime, &path, &error), 0);
        EXPECT_EQ(error, "cannot write " + (c.folder / ShotName).string() + ": " + c.reason);
        // The path is an output of success only: a caller finds it empty after a failure.
        EXPECT_TRUE(path.empty());
    }
    EXPECT_TRUE(fs::is_empty(locked));
    // The missing folder "gone" was not made by the attempt.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"locked"});
}

TEST_F(ScreenshotFileTest, AWriteStoppedHalfWayGivesItsReasonAndNoFile)
{
    ScratchFolder folder("pictures");
    // 128 * 128 * 3 is 49152 bytes of pixels that hardly shrink, six times the limit of 8192 set
    // below, so the write begins well and stops in the middle.
    const Picture picture = NoisePicture(128);   // about 49 KiB of PNG
    std::string path, error;
    {
        // The inner block lifts the limit before the expectations, whose output may itself go to a
        // file.
        FileSizeLimit limit(8192);
        EXPECT_EQ(ScreenshotWrite(&picture, folder.path.c_str(), ShotTime, &path, &error), 0);
    }
    EXPECT_EQ(error, "cannot write " + (folder.path / ShotName).string() + ": File too large");
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(ScreenshotFileTest, APictureWithoutPixelsIsRefused)
{
    ScratchFolder folder("pictures");
    Picture empty = {0, 0, {}};
    Picture cut = PatternPicture(4, 3);
    // The sizes still say 4 x 3, which needs 36 bytes, but only 5 are there. Looking at width and
    // height alone would let this one through.
    cut.rgb.resize(5);
    for (const Picture *picture : {&empty, &cut}) {
        std::string path, error;
        EXPECT_EQ(ScreenshotWrite(picture, folder.path.c_str(), ShotTime, &path, &error), 0);
        EXPECT_EQ(error,
                  "cannot write " + (folder.path / ShotName).string() + ": the picture has no "
                                                                        "pixels");
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST_F(ScreenshotFileTest, TheSnapshotFileReplacesAnOlderOneOnlyWhenWhole)
{
    ScratchFolder folder("out");
    const fs::path out = folder.path / "out.png";
    // Unlike a screenshot, the snapshot goes to a name the caller fixed, so an existing file is
    // meant to be replaced, but not before the new one is complete.
    WriteText(out, "an older snapshot");
    const Picture picture = NoisePicture(128);
    std::string error;
    {
        FileSizeLimit limit(8192);
        EXPECT_EQ(PictureWritePng(&picture, out.c_str(), &error), 0);
    }
    // Only the bare reason: the "cannot write" and the path in the screenshot tests are not part
    // of what PictureWritePng reports.
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(ReadText(out), "an older snapshot");
    // The partly written file must not stay beside the old one.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});

    ASSERT_EQ(PictureWritePng(&picture, out.c_str(), &error), 1) << error;
    ExpectFileHolds(out, picture);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});
}

// ---------------------------------------------------------------------------------------------
// Frames of the OpenGL driver

class ScreenshotFrameTest : public GlCameraEngineTest {
protected:
    // Where the screenshots of a test go. Its path is the value of the variable below, so the
    // folder is made first and removed last.
    std::unique_ptr<ScratchFolder> pictures;
    std::unique_ptr<ScopedVariable> picturesVariable;

    void SetUp() override
    {
        GlCameraEngineTest::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so it has to be
        // asked for here before going on without a window.
        if (HasFatalFailure()) {
            return;
        }
        pictures = std::make_unique<ScratchFolder>("pictures");
        picturesVariable =
            std::make_unique<ScopedVariable>("XDG_PICTURES_DIR", pictures->path.c_str());
    }
    void TearDown() override
    {
        // The variable goes first, so it does not name a removed folder. Both resets do nothing
        // when SetUp stopped early and the pointers are still null.
        picturesVariable.reset();
        pictures.reset();
        GlCameraEngineTest::TearDown();
    }

    // A rectangle of the back buffer in one colour; (x, y) is its top left, rows from the top.
    static void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t red,
                         uint8_t green, uint8_t blue)
    {
        // Saves the scissor test and its box, so that later drawing is not clipped to this
        // rectangle. The clear colour does not belong to this group and keeps the value of the
        // last fill.
        glPushAttrib(GL_SCISSOR_BIT);
        glEnable(GL_SCISSOR_TEST);
        // OpenGL counts rows from the bottom. In a window 480 high the top block (y 0, height 50)
        // starts at 430 and the bottom one (y 400, height 80) at 0.
        glScissor(x, WindowHeight - y - height, width, height);
        glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
    }

    // The frame: a backdrop, a block at the top left, one at the bottom right and a lone pixel,
    // so that a flipped or shifted read-back shows. The picture it should give.
    static Picture DrawKnownFrame()
    {
        ClearWindow(10, 20, 30);
        FillRect(0, 0, 100, 50, 200, 0, 0);
        FillRect(600, 400, 40, 80, 0, 180, 90);
        FillRect(321, 239, 1, 1, 255, 255, 255);
        // The expected picture is computed from the coordinates and not read back, so a mistake in
        // the read-back cannot appear on both sides of the comparison.
        Picture expected = {WindowWidth, WindowHeight,
                            std::vector<uint8_t>(size_t(WindowWidth) * WindowHeight * 3)};
        for (int32_t y = 0; y < WindowHeight; ++y) {
            for (int32_t x = 0; x < WindowWidth; ++x) {
                uint8_t *pixel = expected.rgb.data() + (size_t(y) * WindowWidth + size_t(x)) * 3;
                static const uint8_t backdrop[3] = {10, 20, 30}, topLeft[3] = {200, 0, 0},
                                     bottomRight[3] = {0, 180, 90}, lone[3] = {255, 255, 255};
                const uint8_t *colour = backdrop;
                // The same rectangles as the fills above; a change to one needs the other. The
                // bottom right block needs no upper bounds because 600 + 40 and 400 + 80 are the
                // edges of the window.
                if (x < 100 && y < 50) {
                    colour = topLeft;
                } else if (x >= 600 && y >= 400) {
                    colour = bottomRight;
                } else if (x == 321 && y == 239) {
                    colour = lone;
                }
                std::memcpy(pixel, colour, 3);
            }
        }
        return expected;
    }

    // PlatformSaveScreenshot into buffers of these sizes; sets path and error.
    int32_t Save(Camera *from, int32_t pathSize = 4096, int32_t errorSize = 512)
    {
        // Each buffer is one byte longer than the size passed on, and that last byte must still be
        // '?' afterwards. It shows a write one past the end without a memory checker.
        std::vector<char> pathBuffer(size_t(pathSize) + 1, '?');
        std::vector<char> errorBuffer(size_t(errorSize) + 1, '?');
        const int32_t saved =
            PlatformSaveScreenshot(from, pathBuffer.data(), pathSize, errorBuffer.data(),
                                   errorSize);
        // Both buffers are read as C strings, so the function has to end them with a zero on
        // failure too.
        path = pathBuffer.data();
        error = errorBuffer.data();
        EXPECT_EQ(pathBuffer[size_t(pathSize)], '?') << "written past the path's buffer";
        EXPECT_EQ(errorBuffer[size_t(errorSize)], '?') << "written past the error's buffer";
        return saved;
    }

    std::string path;
    std::string error;
};

TEST_F(ScreenshotFrameTest, SavesTheFrameAsDrawnIntoThePicturesFolder)
{
    const Picture expected = DrawKnownFrame();
    ASSERT_EQ(Save(camera), 1) << error;
    EXPECT_EQ(error, "");
    const std::vector<std::string> names = pictures->Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(path, (pictures->path / names[0]).string());
    // The name carries the real time, so only its fixed start and its length can be checked: 6 + 8
    // + 1 + 6 + 4 = 25 characters. A number at the end would make it longer, but the folder was
    // empty.
    EXPECT_EQ(names[0].rfind("nurbs-", 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), std::strlen(ShotName)) << names[0];
    ExpectFileHolds(path, expected);

    // Within the same second the next one takes a number; either way a second file.
    ASSERT_EQ(Save(camera), 1) << error;
    EXPECT_EQ(pictures->Names().size(), 2u);
    ExpectFileHolds(path, expected);
}

TEST_F(ScreenshotFrameTest, TheSnapshotRunStillWritesItsFrame)
{
    ScratchFolder folder("snapshot");
    const fs::path out = folder.path / "out.png";
    std::string reason;
    // The captured frame is kept in a global that outlives a test, so the case without a frame has
    // to be set up explicitly.
    SdlSnapshot.captured = 0;
    EXPECT_EQ(SnapshotWrite(out.c_str(), &reason), 0);
    EXPECT_EQ(reason, "no frame was drawn");

    const Picture expected = DrawKnownFrame();
    // Has to come before the window is cleared: the capture takes the pixels at this moment, and
    // SnapshotWrite later uses those and not the window.
    ASSERT_EQ(SnapshotCapture(camera), 1);
    ClearWindow(0, 0, 0);   // what a later frame does changes nothing of the captured one
    ASSERT_EQ(SnapshotWrite(out.c_str(), &reason), 1) << reason;
    ExpectFileHolds(out, expected);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.png"});
    // Leaves the global as a test without a snapshot expects it, and lets go of the pixels.
    SdlSnapshot.captured = 0;
    SdlSnapshot.frame = Picture{0, 0, {}};
}

TEST_F(ScreenshotFrameTest, NoFrameToReadFailsWithTheReason)
{
    DrawKnownFrame();
    EXPECT_EQ(Save(nullptr), 0);
    EXPECT_EQ(error, "cannot take the screenshot: the camera has no frame buffer to read");
    EXPECT_EQ(path, "");

    // A camera without a raster has to give the same reason as no camera at all.
    CameraSetRaster(camera, nullptr);
    EXPECT_EQ(Save(camera), 0);
    EXPECT_EQ(error, "cannot take the screenshot: the camera has no frame buffer to read");
    // Put back before the next part, which would otherwise stop at the missing raster and never
    // ask for memory.
    CameraSetRaster(camera, window);

    // 640 * 480 * 4 is 1228800 bytes, the frame at four bytes a pixel. The setting goes back to 0
    // straight after the call, so it touches nothing but this one read-back.
    TestMemory.refuseFrom = size_t(WindowWidth) * WindowHeight * 4;
    EXPECT_EQ(Save(camera), 0);
    TestMemory.refuseFrom = 0;
    ErrorTake();
    EXPECT_EQ(error, "cannot take the screenshot: no memory for a picture of 640 x 480 pixels");
    EXPECT_TRUE(pictures->Names().empty());
}

TEST_F(ScreenshotFrameTest, APathLongerThanItsBufferRemovesThePicture)
{
    DrawKnownFrame();
    // The folder fits but the file name does not: slash, 25 characters and the closing zero need
    // 27 bytes after the folder, and there are 10.
    const int32_t size = int32_t(pictures->path.string().size() + 10);
    EXPECT_EQ(Save(camera, size, 40), 0);
    EXPECT_EQ(path, "");
    // 40 bytes hold 39 characters and the closing zero.
    EXPECT_EQ(error.size(), 39u) << "the reason is cut to its buffer";
    EXPECT_EQ(error.rfind("the screenshot's path is longer than", 0), 0u) << error;
    // The caller could not learn the name of a picture whose path does not fit, so none may be
    // left in the folder.
    EXPECT_TRUE(pictures->Names().empty());

    // No path buffer at all: no picture either, and no error buffer is no fault.
    EXPECT_EQ(PlatformSaveScreenshot(camera, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(pictures->Names().empty());
}

TEST_F(ScreenshotFrameTest, AFolderThatCannotBeWrittenGivesTheReason)
{
    DrawKnownFrame();
    // The folder itself loses its write permission here; the destructor of ScratchFolder gives it
    // back before removing it.
    fs::permissions(pictures->path, fs::perms::owner_read | fs::perms::owner_exec);
    {
        WithoutPermissionOverride unprivileged;
        ASSERT_TRUE(unprivileged.Holds());
        EXPECT_EQ(Save(camera), 0);
    }
    // The time in the name is not known to the test, so the reason is checked by its start and its
    // end around the digits.
    const std::string start = "cannot write " + pictures->path.string() + "/nurbs-";
    EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    const std::string end = ".png: Permission denied";
    // The length is compared first because the subtraction is unsigned and would wrap around for a
    // reason shorter than the ending.
    EXPECT_TRUE(error.size() > end.size() &&
                error.compare(error.size() - end.size(), end.size(), end) == 0)
        << error;
    EXPECT_EQ(path, "");
    EXPECT_TRUE(pictures->Names().empty());
}

TEST_F(ScreenshotFrameTest, WithoutAPicturesFolderTheCurrentOneIsNamedInFull)
{
    const Picture expected = DrawKnownFrame();
    ScratchFolder home("home");
    ScratchFolder current("current");
    // The current folder belongs to the whole process, so it is remembered here for the tests that
    // follow.
    const fs::path previous = fs::current_path();
    fs::current_path(current.path);
    int32_t saved = 0;
    {
        // Hides the value the fixture set; leaving the block brings that one back. With the two
        // below, no variable names a folder and the home is empty, so the choice falls to the
        // current folder.
        ScopedVariable noPictures("XDG_PICTURES_DIR", nullptr);
        ScopedVariable noConfig("XDG_CONFIG_HOME", nullptr);
        ScopedVariable bareHome("HOME", home.path.c_str());
        saved = Save(camera);
    }
    // Goes back before the first assertion that can leave the test, and before the folder it stood
    // in is removed.
    fs::current_path(previous);
    ASSERT_EQ(saved, 1) << error;
    const std::vector<std::string> names = current.Names();
    ASSERT_EQ(names.size(), 1u);
    // The choice itself is just ".", but the reported path has to be absolute, so that it still
    // leads to the picture after the current folder has changed.
    EXPECT_EQ(path, (current.path / names[0]).string());
    ExpectFileHolds(path, expected);
    // No Pictures folder was made in the home for want of one.
    EXPECT_TRUE(home.Names().empty());
}
