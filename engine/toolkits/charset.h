// Raster charset: screen text from the built-in 8 x 14 font. A Charset is a texture Raster that
// holds every glyph in two colours; text goes out as textured quads through the 2D immediate
// mode, at once (CharsetPrint) or collected in a batch that one draw call empties (CharsetFlush).
#pragma once

#include <cstdint>

struct Raster;
struct RGBA;

// The charset is its texture raster: whoever holds a Charset may also hand it to the raster
// operations (its size, RasterDestroy once the toolkit is closed).
typedef Raster Charset;

// The toolkit's module id, under which its errors are recorded.
constexpr int32_t CharsetToolkitId = 0x180;

struct CharsetMetrics {
    int32_t width;         // of one character, in pixels (8)
    int32_t height;        // 14
    int32_t count;         // glyphs: the characters 32 (space) to 122 ("z")
    int32_t tileColumns;   // glyphs side by side in the texture
    int32_t tileRows;
};

// Between the engine's start and stop (the skeleton opens and closes it). Open: 1, or 0 when
// the batch cannot be allocated. Close frees the batch without drawing it.
int32_t CharsetOpen();
void CharsetClose();

// A charset of the two colours, or null (0x80000016 for a null colour; the driver's or the
// image module's error when the texture cannot be made). A background with alpha 0 leaves the
// boxes behind the letters transparent.
Charset *CharsetCreate(const RGBA *foreground, const RGBA *background);
// Draws the texture anew in the two colours; text of this charset still waiting in the batch
// goes out first, in the old ones. The charset, or null (nothing is changed then).
Charset *CharsetSetColours(Charset *charset, const RGBA *foreground, const RGBA *background);
// Batched text of this charset goes out first. 1, or 0 for null.
int32_t CharsetDestroy(Charset *charset);
Charset *CharsetGetMetrics(Charset *charset, CharsetMetrics *metrics);

// Text is taken byte by byte. Character i has its top-left corner at (x + 8 i, y) in pixels of
// the current camera's frame buffer and is cut at the frame buffer's edges; a byte outside 32 to
// 122 draws nothing and only takes its place. Needs a current camera.
//
// Draws the text now; the charset, or null when no character could be drawn or memory ran out
// (0x80000013).
Charset *CharsetPrint(Charset *charset, const char *text, int32_t x, int32_t y);
// Adds the text to the batch (the batch of another charset goes out first, and so does a full
// one); with skipSpaces a space takes its place without a quad. The charset, or null for an
// empty text or while the toolkit is closed.
Charset *CharsetPrintBuffered(Charset *charset, const char *text, int32_t x, int32_t y,
                              int32_t skipSpaces);
// Draws what the batch holds and empties it; 1.
int32_t CharsetFlush();
