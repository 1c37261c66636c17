// The image-file readers: PngRead on the system libpng and BmpRead written here, each turning a
// named file into a new Image through an engine file Stream that is closed before it returns.
// The application registers them as "bmp" and "png" with ImageRegisterFormat.
#pragma once

#include <cstdint>

struct Image;

// The module ids under which the readers record their own codes; core codes (bit 31) are
// stored with module 0 as always.
constexpr int32_t PngReaderModuleId = 0x10D;
constexpr int32_t BmpReaderModuleId = 0x19D;

// The PNG reader's own code: libpng refused the data (its message accompanies the code). A file
// that ends early has the stream's end-of-stream code in the slot instead.
constexpr uint32_t PngErrorRefused = 1;

// The BMP reader's own code: header fields no bitmap can have (a width below 1, a height of 0,
// pixel data said to start inside the headers, an information header shorter than 12 bytes).
constexpr uint32_t BmpErrorHeader = 1;

// The largest information header the BMP reader takes, in bytes (the longest form in use).
constexpr int32_t BmpInfoHeaderMax = 124;

// The Image in the PNG file, or null: a null name records 0x80000016; libpng's refusals
// PngErrorRefused; a file that does not open, the stream's code. Grey becomes depth 8 with a
// grey-ramp palette, palette files depth 8 (depth 4 below 8 bits per index), everything else
// depth 32 with 255 where the file has no alpha.
Image *PngRead(const char *name);

// The Image in the BMP file, or null: a null name records 0x80000016. Not a BMP, or cut short:
// null with no code of the reader's own. Impossible header fields: BmpErrorHeader. Bit counts
// other than 1, 4, 8, 15, 16, 24 and 32: 0x80000008. 4-bit run lengths, 8-bit run lengths of
// another bit count, other compressions, a palette after an information header of neither 12
// nor 40 bytes, top-down rows (a negative height), a position delta in run-length data and
// information headers longer than BmpInfoHeaderMax: 0x80000009. Bit counts 1 and 4 give depth
// 4, 8 gives depth 8, the rest depth 32.
Image *BmpRead(const char *name);
