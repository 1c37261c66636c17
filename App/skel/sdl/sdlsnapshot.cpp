// The snapshot's pixels and file: the camera's frame buffer read back through the driver as an
// Image, and its PNG written with libpng under a temporary name that is renamed at the end.
#include "App/skel/sdl/sdlsnapshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"

SdlSnapshotState SdlSnapshot = {0, 0, 0, 0, 0, 0, {}};

int32_t SnapshotCapture(Camera *camera)
{
    Raster *raster = camera ? CameraGetRaster(camera) : nullptr;
    if (!raster) {
        return 0;
    }
    Image *image = ImageCreate(RasterGetWidth(raster), RasterGetHeight(raster), 32);
    if (!image) {
        return 0;
    }
    const int32_t ok = ImageAllocatePixels(image) && ImageFromRaster(image, raster);
    if (ok) {
        const int32_t width = ImageGetWidth(image);
        const int32_t height = ImageGetHeight(image);
        SdlSnapshot.width = width;
        SdlSnapshot.height = height;
        SdlSnapshot.rgb.assign(size_t(width) * size_t(height) * 3, 0);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *from = ImageGetPixels(image) + size_t(y) * size_t(ImageGetStride(image));
            uint8_t *to = SdlSnapshot.rgb.data() + size_t(y) * size_t(width) * 3;
            for (int32_t x = 0; x < width; ++x) {
                to[x * 3 + 0] = from[x * 4 + 0];
                to[x * 3 + 1] = from[x * 4 + 1];
                to[x * 3 + 2] = from[x * 4 + 2];
            }
        }
        SdlSnapshot.captured = 1;
    }
    ImageDestroy(image);
    return ok;
}

// The PNG of the captured frame into an open file; 1 on success. libpng reports its failures
// by a long jump, which lands here and nowhere further.
static int32_t SnapshotWritePng(FILE *file)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    int32_t ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(SdlSnapshot.width), png_uint_32(SdlSnapshot.height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < SdlSnapshot.height; ++y) {
            png_write_row(png, SdlSnapshot.rgb.data() + size_t(y) * size_t(SdlSnapshot.width) * 3);
        }
        png_write_end(png, nullptr);
    } else {
        ok = 0;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

int32_t SnapshotWrite(const char *path, std::string *error)
{
    if (!SdlSnapshot.captured) {
        *error = "no frame was drawn";
        return 0;
    }
    std::string temporary = std::string(path) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return 0;
    }
    // mkstemp makes the file private; the picture gets the permissions a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        *error = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return 0;
    }
    int32_t ok = SnapshotWritePng(file);
    ok = (std::fflush(file) == 0) && ok;
    if (!ok) {
        *error = errno ? std::strerror(errno) : "the PNG could not be written";
    }
    ok = (std::fclose(file) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), path) != 0) {
        *error = std::strerror(errno);
        ok = 0;
    }
    if (!ok) {
        if (error->empty()) {
            *error = std::strerror(errno);
        }
        unlink(temporary.c_str());
    }
    return ok;
}
