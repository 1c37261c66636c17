// Frames read back and written as PNG files: a picture record (the camera's frame buffer as
// RGB rows), its capture and its safe write; and the snapshot run built on them, in which the
// viewer starts as usual on a hidden window (or SDL's offscreen driver), its first frame is read
// back instead of shown and written as a PNG file. The state block below is the one place the
// platform layer keeps what that run has seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Camera;

// A frame as read back: three bytes a pixel, rows top first, width * height * 3 bytes.
struct Picture {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> rgb;
};

// Written only by the platform layer.
struct SdlSnapshotState {
    int32_t active;             // this run takes a snapshot: no boxes, no window shown
    int32_t skipStartupList;    // files were named: they alone are shown, not "nurbs.ini"
    int32_t errors;             // messages a normal run would have shown in a box
    int32_t captured;           // the frame's pixels are in frame
    Picture frame;              // the captured frame
};

extern SdlSnapshotState SdlSnapshot;

// The camera's frame buffer as drawn (read through the driver, so before any presentation)
// into `picture`; 1, else 0 with the reason in `error` (no camera raster, no memory, the
// driver refused the read) and the picture left as it was.
int32_t PictureCapture(Camera *camera, Picture *picture, std::string *error);

// Writes the picture as an 8-bit RGB PNG into a new temporary file beside `path` (its name is
// path + ".XXXXXX"), with the permissions a new file gets and its bytes on the disk. 1 with
// that file's name in `temporary`; else 0 with the reason in `error` and no file left.
int32_t PictureWriteTemporary(const Picture *picture, const char *path, std::string *temporary,
                              std::string *error);

// Writes the picture as an 8-bit RGB PNG to `path`, through a temporary file in the same
// directory renamed over it at the end, so that a failure leaves no partial file (and an older
// file of the name as it was). 1 on success; else 0 with the reason in `error`.
int32_t PictureWritePng(const Picture *picture, const char *path, std::string *error);

// The snapshot run's frame: PictureCapture into SdlSnapshot; 1 on success.
int32_t SnapshotCapture(Camera *camera);

// PictureWritePng of the snapshot's frame; "no frame was drawn" before a capture.
int32_t SnapshotWrite(const char *path, std::string *error);
