// Window ids on the command line of the X test helpers.
#pragma once

#include <X11/Xlib.h>

#include <cctype>
#include <cstdlib>

// Decimal or 0x hex, no sign, no trailing text, non-zero and within 32 bits. Non-zero on success.
static inline int WindowIdParse(const char *text, Window *window)
{
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (text[0] == '\0' || !(base == 16 ? isxdigit((unsigned char)text[0])
                                        : isdigit((unsigned char)text[0]))) {
        return 0;
    }
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, base);
    if (*end != '\0' || value == 0 || value > 0xFFFFFFFFull) {
        return 0;
    }
    *window = (Window)value;
    return 1;
}
