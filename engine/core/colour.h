// Colours as the engine passes them: RGBA, one byte per channel (camera clears, materials,
// vertex colours).
#pragma once

#include <cstdint>

struct RGBA {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};
