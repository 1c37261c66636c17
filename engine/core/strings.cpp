// Text services: the default string-function table (the platform runtime's functions and the
// engine's own find, compare-ignoring-case and case changes), the strings module, and
// PathIsAbsolute.
#include "engine/core/strings.h"

#include <cstdio>
#include <cstring>

#include "engine/core/globals.h"
#include "engine/core/module.h"

// Thin file-local wrappers and a few hand-written ASCII routines fill DefaultStringFunctions, a
// constant table. Callers get a different object from EngineGetStringFunctions: the writable table
// inside the current globals, so CurrentGlobals must be set before that call. The module's open
// and close only keep a count, and PathIsAbsolute uses neither the table nor the globals.
static int StringFormat(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is the length the whole text needs, so a value of size or more means the text was
    // cut.
    const int written = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return written;
}

static int StringFormatList(char *buffer, size_t size, const char *format, va_list args)
{
    return std::vsnprintf(buffer, size, format, args);
}

static char *StringFindLast(const char *text, int c)
{
    const char *found = nullptr;
    for (const char *p = text;; ++p) {
        // The match is tested before the end of the text, so a search for 0 returns the terminator
        // instead of null.
        if (*p == char(c)) {
            found = p;
        }
        if (*p == '\0') {
            break;
        }
    }
    return const_cast<char *>(found);
}

static char *StringFindFirst(const char *text, int c)
{
    for (const char *p = text;; ++p) {
        if (*p == char(c)) {
            return const_cast<char *>(p);
        }
        if (*p == '\0') {
            return nullptr;
        }
    }
}

static char *StringFindText(const char *text, const char *sought)
{
    return const_cast<char *>(std::strstr(text, sought));
}

// Taking an unsigned char keeps bytes from 0x80 up positive, so they pass through unchanged and
// sort after ASCII in StringCompareIgnoringCase.
static unsigned char LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

static int StringCompareIgnoringCase(const char *a, const char *b)
{
    if (!a || !b) {
        return 0;
    }
    for (;; ++a, ++b) {
        const int difference = int(LowerAscii(*a)) - int(LowerAscii(*b));
        // With no difference, a zero in a means b ends here too, so testing one string is enough.
        // "Ab" against "aC" gives 0, then 'b' - 'c' = -1.
        if (difference != 0 || *a == '\0') {
            return difference;
        }
    }
}

static char *StringToUpper(char *text)
{
    if (text) {
        for (char *p = text; *p; ++p) {
            if (*p >= 'a' && *p <= 'z') {
                *p = char(*p - ('a' - 'A'));
            }
        }
    }
    return text;
}

static char *StringToLower(char *text)
{
    if (text) {
        for (char *p = text; *p; ++p) {
            *p = char(LowerAscii(static_cast<unsigned char>(*p)));
        }
    }
    return text;
}

static char *StringCopy(char *to, const char *from)
{
    return std::strcpy(to, from);
}

// When from has n or more characters, no terminator is written.
static char *StringCopyAtMost(char *to, const char *from, size_t n)
{
    return std::strncpy(to, from, n);
}

static char *StringAppend(char *to, const char *from)
{
    return std::strcat(to, from);
}

static char *StringAppendAtMost(char *to, const char *from, size_t n)
{
    return std::strncat(to, from, n);
}

static int StringCompare(const char *a, const char *b)
{
    return std::strcmp(a, b);
}

static size_t StringLength(const char *text)
{
    return std::strlen(text);
}

// The text is modified, and strtok keeps its place between calls, so two texts cannot be split in
// turns.
static char *StringTokenise(char *text, const char *delimiters)
{
    return std::strtok(text, delimiters);
}

// Entries are matched by position and must follow the member order of StringFunctionTable.
const StringFunctionTable DefaultStringFunctions = {
    StringFormat,        StringFormatList,   StringCopy,
    StringCopyAtMost,    StringAppend,       StringAppendAtMost,
    StringFindLast,      StringFindFirst,    StringFindText,
    StringCompare,       StringCompareIgnoringCase,
    StringLength,        StringToUpper,      StringToLower,
    StringTokenise,      std::sscanf,
};

StringFunctionTable *EngineGetStringFunctions()
{
    return &CurrentGlobals->stringFunctions;
}

int32_t PathIsAbsolute(const char *path)
{
    if (!path) {
        return 0;
    }
    const char c = path[0];
    if (c == '/' || c == '\\') {
        return 1;
    }
    // path[1] is read only after a letter, so an empty path stops at its terminator. "C:file"
    // counts as absolute, "ab" does not.
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

static int32_t StringModuleInstances;

static void *StringModuleOpen(void *globals, int32_t, int32_t)
{
    ++StringModuleInstances;
    return globals;
}

static void *StringModuleClose(void *globals, int32_t, int32_t)
{
    --StringModuleInstances;
    return globals;
}

// Nothing but its instance count, so no slice.
const EngineModule StringModule = {0x40D, 0, StringModuleOpen, StringModuleClose};
