// Pictures of frames: the camera's frame buffer read back through the driver as an Image into a
// Picture, and its PNG written with libpng under a temporary name beside the target that is
// renamed at the end; the snapshot run's capture and file on top of them.
#include "App/skel/sdl/sdlsnapshot.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/tempfile.h"
#include "engine/image/image.h"
#include "engine/image/raster.h"

SdlSnapshotState SdlSnapshot = {0, 0, 0, 0, {0, 0, {}}};

int32_t PictureCapture(Camera *camera, Picture *picture, std::string *error)
{
    Raster *raster = camera ? CameraGetRaster(camera) : nullptr;
    if (!raster) {
        *error = "the camera has no frame buffer to read";
        return 0;
    }
    const std::string size =
        std::to_string(RasterGetWidth(raster)) + " x " + std::to_string(RasterGetHeight(raster));
    Image *image = ImageCreate(RasterGetWidth(raster), RasterGetHeight(raster), 32);
    if (!image) {
        *error = "no picture of " + size + " pixels can be made";
        return 0;
    }
    if (!ImageAllocatePixels(image)) {
        *error = "no memory for a picture of " + size + " pixels";
        ImageDestroy(image);
        return 0;
    }
    if (!ImageFromRaster(image, raster)) {
        *error = "the frame buffer could not be read";
        ImageDestroy(image);
        return 0;
    }
    const int32_t width = ImageGetWidth(image);
    const int32_t height = ImageGetHeight(image);
    picture->width = width;
    picture->height = height;
    picture->rgb.assign(size_t(width) * size_t(height) * 3, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = ImageGetPixels(image) + size_t(y) * size_t(ImageGetStride(image));
        uint8_t *to = picture->rgb.data() + size_t(y) * size_t(width) * 3;
        for (int32_t x = 0; x < width; ++x) {
            to[x * 3 + 0] = from[x * 4 + 0];
            to[x * 3 + 1] = from[x * 4 + 1];
            to[x * 3 + 2] = from[x * 4 + 2];
        }
    }
    ImageDestroy(image);
    return 1;
}

// Where libpng's output goes, and what went wrong there: the errno of the failed write (read
// at once, before any other call can change it) or libpng's own message.
struct PngOutput {
    FILE *file;
    int failure;
    char message[128];
};

static void PngOutputWrite(png_structp png, png_bytep data, size_t length)
{
    PngOutput *output = static_cast<PngOutput *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) != length) {
        output->failure = errno ? errno : EIO;
        png_error(png, "write error");
    }
}

static void PngOutputFlush(png_structp png)
{
    PngOutput *output = static_cast<PngOutput *>(png_get_io_ptr(png));
    if (std::fflush(output->file) != 0) {
        output->failure = errno ? errno : EIO;
        png_error(png, "write error");
    }
}

// libpng's default handlers print to standard error; the caller tells the user instead.
static void PngOutputError(png_structp png, png_const_charp message)
{
    PngOutput *output = static_cast<PngOutput *>(png_get_error_ptr(png));
    std::snprintf(output->message, sizeof output->message, "%s", message ? message : "");
    png_longjmp(png, 1);
}

static void PngOutputWarning(png_structp, png_const_charp) {}

// The PNG of the picture into the output; 1 on success. libpng reports its failures by a long
// jump, which lands here and nowhere further, so nothing here owns memory across it.
static int32_t PictureWritePngRows(const Picture *picture, PngOutput *output)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, output, PngOutputError,
                                              PngOutputWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    int32_t ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, output, PngOutputWrite, PngOutputFlush);
        png_set_IHDR(png, info, png_uint_32(picture->width), png_uint_32(picture->height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < picture->height; ++y) {
            png_write_row(png, picture->rgb.data() + size_t(y) * size_t(picture->width) * 3);
        }
        png_write_end(png, nullptr);
    } else {
        ok = 0;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

static int32_t PictureIsWhole(const Picture *picture)
{
    return picture && picture->width > 0 && picture->height > 0 &&
           picture->rgb.size() == size_t(picture->width) * size_t(picture->height) * 3;
}

int32_t PictureWriteTemporary(const Picture *picture, const char *path, std::string *temporary,
                              std::string *error)
{
    if (!PictureIsWhole(picture)) {
        *error = "the picture has no pixels";
        return 0;
    }
    std::string name(std::strlen(path) + TemporaryFileSuffixBytes + 1, '\0');
    const int fd = TemporaryFileCreate(path, name.data(), name.size());
    if (fd < 0) {
        *error = std::strerror(errno);
        return 0;
    }
    name.resize(std::strlen(name.c_str()));
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        *error = std::strerror(errno);
        close(fd);
        unlink(name.c_str());
        return 0;
    }
    PngOutput output = {file, 0, ""};
    int32_t ok = PictureWritePngRows(picture, &output);
    if (ok && std::fflush(file) != 0) {
        output.failure = errno;
        ok = 0;
    }
    // On the disk before the rename names it: after a crash the name holds the whole picture
    // or nothing, never an empty file.
    if (ok && fsync(fileno(file)) != 0) {
        output.failure = errno;
        ok = 0;
    }
    if (std::fclose(file) != 0 && ok) {
        output.failure = errno;
        ok = 0;
    }
    if (!ok) {
        if (output.failure) {
            *error = std::strerror(output.failure);
        } else {
            *error = std::string("the PNG could not be made (") + output.message + ")";
        }
        unlink(name.c_str());
        return 0;
    }
    *temporary = name;
    return 1;
}

int32_t PictureWritePng(const Picture *picture, const char *path, std::string *error)
{
    std::string temporary;
    if (!PictureWriteTemporary(picture, path, &temporary, error)) {
        return 0;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        *error = std::strerror(errno);
        unlink(temporary.c_str());
        return 0;
    }
    return 1;
}

int32_t SnapshotCapture(Camera *camera)
{
    std::string error;
    if (!PictureCapture(camera, &SdlSnapshot.frame, &error)) {
        return 0;
    }
    SdlSnapshot.captured = 1;
    return 1;
}

int32_t SnapshotWrite(const char *path, std::string *error)
{
    if (!SdlSnapshot.captured) {
        *error = "no frame was drawn";
        return 0;
    }
    return PictureWritePng(&SdlSnapshot.frame, path, error);
}
