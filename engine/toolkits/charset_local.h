// What the files of the raster charset share and nothing else sees: the texture's layout of
// the glyphs and the toolkit's one state record, with its batch.
#pragma once

#include <cstdint>

#include "engine/toolkits/charset.h"
#include "engine/toolkits/charsetfont.h"

struct Im2DVertex;

// The smallest power of two from 32 whose square holds every glyph in rows of side / 8.
constexpr int32_t CharsetTextureSideFrom(int32_t side)
{
    const int32_t columns = side / CharsetFontWidth;
    const int32_t rows = (CharsetFontGlyphs + columns - 1) / columns;
    return rows * CharsetFontHeight <= side ? side : CharsetTextureSideFrom(side * 2);
}

constexpr int32_t CharsetTextureSide = CharsetTextureSideFrom(32);
constexpr int32_t CharsetTileColumns = CharsetTextureSide / CharsetFontWidth;
constexpr int32_t CharsetTileRows =
    (CharsetFontGlyphs + CharsetTileColumns - 1) / CharsetTileColumns;
static_assert(CharsetTextureSide == 128 && CharsetTileColumns == 16 && CharsetTileRows == 6);

// Characters one batch holds, and so one draw call at most.
constexpr int32_t CharsetBatchCapacity = 1024;

// The toolkit's state. CharsetOpen fills every field and CharsetClose empties them; in between
// the print operations add to the batch and CharsetFlush empties it (charsetdraw.cpp).
struct CharsetToolkitState {
    int32_t open;
    Im2DVertex *vertices;     // 4 a character, top-left, bottom-left, bottom-right, top-right
    uint32_t *indices;        // 6 a character: two triangles of its four vertices
    int32_t batched;          // characters in the batch
    Charset *batchCharset;    // whose characters they are; null while the batch is empty
};

extern CharsetToolkitState CharsetToolkit;
