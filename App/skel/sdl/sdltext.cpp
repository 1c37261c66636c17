// Text handed to SDL (window titles, message boxes) must be UTF-8: a path's bytes need not be.
// PlatformTextUtf8 keeps every valid sequence and puts U+FFFD in place of each byte that is
// not part of one, so that a name with bad bytes still shows as itself and not as a shorter,
// different name. It calls nothing of SDL; the tests run it on byte strings of their own.
#include <cstdint>
#include <string>

#include "App/skel/sdl/sdl_local.h"

// The length of the valid UTF-8 sequence at `text` (1 to 4), or 0 when it does not start one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
static int32_t Utf8SequenceLength(const unsigned char *text)
{
    const unsigned char lead = text[0];
    if (lead < 0x80) {
        return 1;
    }
    int32_t length;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high) {
        return 0;
    }
    for (int32_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string PlatformTextUtf8(const char *text)
{
    static const char Replacement[] = "\xEF\xBF\xBD";
    std::string out;
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*at) {
        const int32_t length = Utf8SequenceLength(at);
        if (length == 0) {
            out += Replacement;
            ++at;
            continue;
        }
        out.append(reinterpret_cast<const char *>(at), size_t(length));
        at += length;
    }
    return out;
}
