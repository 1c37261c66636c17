// The image-file readers: PngRead on the system libpng, turning a named file into a new Image
// through an engine file Stream that is closed before it returns. The application registers it
// as "png" with ImageRegisterFormat.
#pragma once

#include <cstdint>

struct Image;

// The module id under which the reader records its own codes; core codes (bit 31) are
// stored with module 0 as always.
constexpr int32_t PngReaderModuleId = 0x10D;

// The PNG reader's own code: libpng refused the data (its message accompanies the code). A file
// that ends early has the stream's end-of-stream code in the slot instead.
constexpr uint32_t PngErrorRefused = 1;

// The Image in the PNG file, or null: a null name records 0x80000016; libpng's refusals
// PngErrorRefused; a file that does not open, the stream's code. Grey becomes depth 8 with a
// grey-ramp palette, palette files depth 8 (depth 4 below 8 bits per index), everything else
// depth 32 with 255 where the file has no alpha.
Image *PngRead(const char *name);
