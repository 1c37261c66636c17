// 8-bit RGB PNG files for the test helpers: PngWrite and PngRead on plain byte vectors (three
// bytes a pixel, rows top first), with libpng. Header-only: each helper program includes it.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

struct PngPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;   // width * height * 3
};

// Non-zero on success.
static inline int PngWrite(const char *path, const PngPicture &picture)
{
    FILE *file = std::fopen(path, "wb");
    if (!file) {
        return 0;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    int ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < picture.height; ++y) {
            png_write_row(png, picture.rgb.data() + size_t(y) * size_t(picture.width) * 3);
        }
        png_write_end(png, nullptr);
    } else {
        ok = 0;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

// Any PNG, read as 8-bit RGB (alpha dropped, grey and palettes expanded). Non-zero on success.
static inline int PngRead(const char *path, PngPicture *picture)
{
    FILE *file = std::fopen(path, "rb");
    if (!file) {
        return 0;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    int ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_user_limits(png, 16384, 16384);
        png_read_info(png, info);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_read_update_info(png, info);
        picture->width = int32_t(png_get_image_width(png, info));
        picture->height = int32_t(png_get_image_height(png, info));
        picture->rgb.assign(size_t(picture->width) * size_t(picture->height) * 3, 0);
        for (int32_t y = 0; y < picture->height; ++y) {
            png_read_row(png, picture->rgb.data() + size_t(y) * size_t(picture->width) * 3,
                         nullptr);
        }
    } else {
        ok = 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}
