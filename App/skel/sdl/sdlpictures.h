// Screenshots into the user's pictures folder: the folder's choice and the file's name, kept
// apart from PlatformSaveScreenshot (platform.h) so that each can be tried on its own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct Picture;

// The most names tried for the screenshots of one second: nurbs-...png, then -2 to this.
constexpr int32_t ScreenshotMaxNumber = 99;

// The folder screenshots go to, from the environment's values (null or empty for unset):
// XDG_PICTURES_DIR; else the XDG_PICTURES_DIR line of user-dirs.dirs in XDG_CONFIG_HOME (an
// absolute one; else HOME/.config), where a leading $HOME is HOME; else HOME/Pictures; else
// ".". A candidate that is not an existing directory passes to the next; none is created.
std::string PicturesFolderChoose(const char *picturesDir, const char *configHome,
                                 const char *home);

// The screenshot's name for the local time `when`: nurbs-YYYYMMDD-HHMMSS.png, and before
// ".png" "-number" from 2 on. Empty when the clock gives no local time.
std::string ScreenshotName(time_t when, int32_t number);

// The steps that give the written temporary file its final name without replacing a file of
// that name, tried in order while the filesystem does not take one: the rename that refuses
// to replace; a hard link, then the temporary's removal, which is as safe; and where the
// filesystem has neither (FAT, some network shares) a rename after a look, which would replace
// a file made between the two. Each answers a PicturePlaceResult; on PicturePlaceFailed the
// errno is in `failure`.
enum PicturePlaceResult : int32_t {
    PicturePlaced = 1,             // the file has the name, the temporary name is gone
    PictureNameTaken = 0,          // a file of that name is there; nothing changed
    PicturePlaceFailed = -1,       // nothing changed, for the reason in `failure`
    PicturePlaceUnsupported = -2,  // the filesystem does not take this step; try the next
};

typedef int32_t (*PicturePlaceFunction)(const char *temporary, const char *target,
                                        int *failure);

int32_t PicturePlaceNoReplace(const char *temporary, const char *target, int *failure);
int32_t PicturePlaceByLink(const char *temporary, const char *target, int *failure);
int32_t PicturePlaceAfterLook(const char *temporary, const char *target, int *failure);

constexpr int32_t PicturePlaceStepCount = 3;
extern const PicturePlaceFunction PicturePlaceSteps[PicturePlaceStepCount];

// Writes the picture as a PNG into `folder` under the first name for `when` not taken yet,
// without ever replacing a file: 1 with its path in `path`; else 0 with the reason ("cannot
// write PATH: REASON") in `error` and no file left, temporary or not.
int32_t ScreenshotWrite(const Picture *picture, const char *folder, time_t when,
                        std::string *path, std::string *error);
