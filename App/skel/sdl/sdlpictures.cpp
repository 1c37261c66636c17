// Screenshots: PlatformSaveScreenshot, the choice of the pictures folder from the environment
// and user-dirs.dirs, the dated name, and the final step that names the written file without
// replacing one that is there. The pixels and the PNG itself are sdlsnapshot's.
#include "App/skel/sdl/sdlpictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/skel/platform.h"
#include "App/skel/sdl/sdlsnapshot.h"
#include "App/skel/sdl/userdirs.h"

// Turns a camera's frame into a new PNG file and reports its path, or an error, in the caller's
// buffers. PlatformSaveScreenshot captures the pixels, picks a folder and hands both to
// ScreenshotWrite, which has the PNG encoded once under a temporary name and then tries numbered
// names through PicturePlace. The placing steps steer that loop by their result: a taken name
// moves on to the next number, an unsupported step to the next step, a failure ends the attempt.
// ScreenshotWrite owns the temporary until a step has placed it.
static int32_t PicturesIsFolder(const std::string &path)
{
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

static int32_t PicturesIsSet(const char *value)
{
    return value && value[0] != '\0';
}

// The folder user-dirs.dirs names for pictures (its last such line, as the shell that reads it
// would take), or "" when there is no file or no such line.
static std::string PicturesFromUserDirs(const char *configHome, const char *home)
{
    std::string file;
    // A relative XDG_CONFIG_HOME counts as unset, so the lookup goes on with HOME instead of
    // depending on the current folder.
    if (PicturesIsSet(configHome) && configHome[0] == '/') {
        file = std::string(configHome) + "/user-dirs.dirs";
    } else if (PicturesIsSet(home)) {
        file = std::string(home) + "/.config/user-dirs.dirs";
    } else {
        return "";
    }
    FILE *stream = std::fopen(file.c_str(), "rb");
    if (!stream) {
        return "";
    }
    std::string text(UserDirsMaxBytes, '\0');
    // Shrinks the buffer to the bytes really read; a file longer than UserDirsMaxBytes is cut
    // there, and a failed read leaves an empty text.
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    std::fclose(stream);
    return UserDirsPicturesFolder(text, home);
}

std::string PicturesFolderChoose(const char *picturesDir, const char *configHome,
                                 const char *home)
{
    if (PicturesIsSet(picturesDir) && PicturesIsFolder(picturesDir)) {
        return picturesDir;
    }
    const std::string desktop = PicturesFromUserDirs(configHome, home);
    // An empty result, for no file or no such line, fails this test too and falls through to HOME.
    if (PicturesIsFolder(desktop)) {
        return desktop;
    }
    if (PicturesIsSet(home) && PicturesIsFolder(std::string(home) + "/Pictures")) {
        return std::string(home) + "/Pictures";
    }
    return ".";
}

std::string ScreenshotName(time_t when, int32_t number)
{
    struct tm local;
    if (!localtime_r(&when, &local)) {
        return "";
    }
    char stamp[64];
    // strftime gives 0 when the stamp does not fit. With a four-digit year it takes 15 characters,
    // such as 20300102-030405.
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) {
        return "";
    }
    std::string name = std::string("nurbs-") + stamp;
    // Number 1 stays bare: nurbs-20300102-030405.png, then nurbs-20300102-030405-2.png.
    if (number > 1) {
        name += "-" + std::to_string(number);
    }
    return name + ".png";
}

// Must run directly after the failed call, before another one can change errno.
static int32_t PicturePlaceFailure(int *failure)
{
    *failure = errno;
    return PicturePlaceFailed;
}

int32_t PicturePlaceNoReplace(const char *temporary, const char *target, int *failure)
{
    // The kernel checks the name and renames in one operation, so no other process can create the
    // target in between.
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
        return PicturePlaced;
    }
    if (errno == EEXIST) {
        return PictureNameTaken;
    }
    // These codes mean that the kernel or the filesystem lacks the flagged rename, so the next
    // step may still work; other errors are final.
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
               ? PicturePlaceUnsupported
               : PicturePlaceFailure(failure);
}

int32_t PicturePlaceByLink(const char *temporary, const char *target, int *failure)
{
    // link refuses an existing target by itself. Until the unlink, both names refer to the same
    // finished file.
    if (link(temporary, target) == 0) {
        unlink(temporary);
        return PicturePlaced;
    }
    if (errno == EEXIST) {
        return PictureNameTaken;
    }
    return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK
               ? PicturePlaceUnsupported
               : PicturePlaceFailure(failure);
}

int32_t PicturePlaceAfterLook(const char *temporary, const char *target, int *failure)
{
    struct stat status;
    // lstat does not follow links, so even a symbolic link that points nowhere counts as a taken
    // name; the rename would replace it.
    if (lstat(target, &status) == 0) {
        return PictureNameTaken;
    }
    // Only ENOENT shows that the name is free; after another error, such as a denied search,
    // nothing is known about it.
    if (errno != ENOENT) {
        return PicturePlaceFailure(failure);
    }
    return std::rename(temporary, target) == 0 ? PicturePlaced : PicturePlaceFailure(failure);
}

// The order matters: the two steps that cannot replace a file come before the one that looks
// first.
const PicturePlaceFunction PicturePlaceSteps[PicturePlaceStepCount] = {
    PicturePlaceNoReplace,
    PicturePlaceByLink,
    PicturePlaceAfterLook,
};

// The temporary file under the name `target` by the first step the filesystem takes.
static int32_t PicturePlace(const char *temporary, const char *target, int *failure)
{
    for (const PicturePlaceFunction step : PicturePlaceSteps) {
        const int32_t result = step(temporary, target, failure);
        // A taken name ends the loop as well, because a later step would meet the same file; the
        // caller picks the next number.
        if (result != PicturePlaceUnsupported) {
            return result;
        }
    }
    *failure = EOPNOTSUPP;
    return PicturePlaceFailed;
}

static std::string PicturesJoin(const char *folder, const std::string &name)
{
    std::string path = folder;
    // Avoids a doubled separator: "/" gives "/name", "/a" gives "/a/name". An empty folder leaves
    // the bare name.
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + name;
}

int32_t ScreenshotWrite(const Picture *picture, const char *folder, time_t when,
                        std::string *path, std::string *error)
{
    const std::string first = ScreenshotName(when, 1);
    if (first.empty()) {
        *error = "cannot name the screenshot: the clock gives no local time";
        return 0;
    }
    const std::string firstPath = PicturesJoin(folder, first);
    std::string temporary;
    std::string reason;
    // The temporary is made beside the target, in the same folder, since neither a rename nor a
    // hard link can cross filesystems.
    if (!PictureWriteTemporary(picture, firstPath.c_str(), &temporary, &reason)) {
        *error = "cannot write " + firstPath + ": " + reason;
        return 0;
    }
    for (int32_t number = 1; number <= ScreenshotMaxNumber; ++number) {
        // The same `when` is used throughout, so the stamp stays fixed and only the number
        // changes.
        const std::string target = PicturesJoin(folder, ScreenshotName(when, number));
        int failure = 0;
        const int32_t placed = PicturePlace(temporary.c_str(), target.c_str(), &failure);
        if (placed == PicturePlaced) {
            *path = target;
            return 1;
        }
        // The reason is not the name, so further numbers are not tried.
        if (placed == PicturePlaceFailed) {
            unlink(temporary.c_str());
            *error = "cannot write " + target + ": " + std::strerror(failure);
            return 0;
        }
    }
    unlink(temporary.c_str());
    *error = "cannot write " + firstPath + ": the names up to " +
             ScreenshotName(when, ScreenshotMaxNumber) + " are all taken";
    return 0;
}

// The text into the caller's buffer, cut to fit; 1 when the whole text fitted.
static int32_t PlatformCopyText(char *buffer, int32_t size, const std::string &text)
{
    if (!buffer || size <= 0) {
        return 0;
    }
    std::snprintf(buffer, size_t(size), "%s", text.c_str());
    // The terminator needs one byte: with size 5, "abcd" fits, while "abcde" is cut to "abcd" and
    // gives 0.
    return text.size() < size_t(size);
}

// The current folder by its full name, so that the user is told where the picture went.
static std::string PicturesCurrentFolder()
{
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) ? std::string(folder) : std::string(".");
}

int32_t PlatformSaveScreenshot(Camera *camera, char *path, int32_t pathSize, char *error,
                               int32_t errorSize)
{
    // Both buffers start empty, so a failure leaves no stale path behind.
    PlatformCopyText(path, pathSize, "");
    PlatformCopyText(error, errorSize, "");
    // Checked before the capture, so that no file is written whose path could not be returned.
    if (!path || pathSize <= 0) {
        PlatformCopyText(error, errorSize, "no room was given for the screenshot's path");
        return 0;
    }
    Picture picture = {0, 0, {}};
    std::string reason;
    if (!PictureCapture(camera, &picture, &reason)) {
        PlatformCopyText(error, errorSize, "cannot take the screenshot: " + reason);
        return 0;
    }
    std::string folder = PicturesFolderChoose(std::getenv("XDG_PICTURES_DIR"),
                                              std::getenv("XDG_CONFIG_HOME"),
                                              std::getenv("HOME"));
    if (folder == ".") {
        folder = PicturesCurrentFolder();
    }
    std::string written;
    if (!ScreenshotWrite(&picture, folder.c_str(), std::time(nullptr), &written, &reason)) {
        PlatformCopyText(error, errorSize, reason);
        return 0;
    }
    // A cut path would name a different file, so the picture is removed again and the call fails
    // with an empty path.
    if (!PlatformCopyText(path, pathSize, written)) {
        unlink(written.c_str());
        PlatformCopyText(path, pathSize, "");
        PlatformCopyText(error, errorSize,
                         "the screenshot's path is longer than " + std::to_string(pathSize - 1) +
                             " bytes: " + written);
        return 0;
    }
    return 1;
}
