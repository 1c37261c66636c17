// Text services: the string-function table through which the engine and its applications handle
// text (the platform runtime's functions plus a few of the engine's own), the strings module
// (0x40D), and the test that tells absolute paths from relative ones.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct EngineModule;

struct StringFunctionTable {
    // Formatting is bounded by the buffer's size, so that a long name cannot run past it.
    int (*format)(char *buffer, size_t size, const char *format, ...);
    int (*formatList)(char *buffer, size_t size, const char *format, va_list args);
    char *(*copy)(char *to, const char *from);
    char *(*copyAtMost)(char *to, const char *from, size_t n);
    char *(*append)(char *to, const char *from);
    char *(*appendAtMost)(char *to, const char *from, size_t n);
    char *(*findLast)(const char *text, int c);        // searching for 0 finds the terminator
    char *(*findFirst)(const char *text, int c);
    char *(*findText)(const char *text, const char *sought);   // "" is found at the start
    int (*compare)(const char *a, const char *b);
    int (*compareIgnoringCase)(const char *a, const char *b);  // null for either gives 0
    size_t (*length)(const char *text);
    char *(*toUpper)(char *text);                       // in place, a-z only; null gives null
    char *(*toLower)(char *text);                       // in place, A-Z only; null gives null
    char *(*tokenise)(char *text, const char *delimiters);
    int (*scan)(const char *text, const char *format, ...);
};

// The table as the engine installs it.
extern const StringFunctionTable DefaultStringFunctions;

StringFunctionTable *EngineGetStringFunctions();

// True for "/..." (this platform's absolute form), and for a drive letter with a colon or a
// leading backslash, which files written elsewhere may carry.
int32_t PathIsAbsolute(const char *path);

extern const EngineModule StringModule;
