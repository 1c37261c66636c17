// The raster charset's built-in font as constant data (charsetfont.cpp, written by the font
// generator in tools/assets): what the charset draws its texture from, and what anything else
// that must match its letters reads (the logo's generator, the tests).
#pragma once

#include <cstdint>

constexpr int32_t CharsetFontFirst = 32;     // the space
constexpr int32_t CharsetFontLast = 122;     // "z"
constexpr int32_t CharsetFontGlyphs = CharsetFontLast - CharsetFontFirst + 1;
constexpr int32_t CharsetFontWidth = 8;
constexpr int32_t CharsetFontHeight = 14;

// Glyph g (character g + 32) is the 14 bytes from g * 14, one per scan line from the top; bit k
// of a byte is pixel k from the left.
extern const uint8_t CharsetFont[CharsetFontGlyphs * CharsetFontHeight];
