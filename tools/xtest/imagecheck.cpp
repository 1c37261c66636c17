// imagecheck: compares pictures for the end-to-end tests, channel by channel with a tolerance:
// a capture against one colour everywhere, or against a golden picture of the same size (with
// an optional picture of the differences). Entry point main(); reads PNGs through pngfile.h.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "tools/xtest/pngfile.h"

// Compares a PNG with one colour or with a second PNG and answers through the exit status, so a
// script can branch on it. The first argument picks the check; each check parses its arguments
// before it reads a picture, then walks the pixels row by row. A pixel is judged by its worst
// channel and counted once, however many of its channels are off. Both checks hand their tally to
// one shared report, whose return value main passes on unchanged as the status.
enum { CHECK_MATCH = 0, CHECK_DIFFERS = 1, CHECK_USAGE = 2 };

static const char *checkUsage =
    "usage: imagecheck colour FILE.png R G B [TOLERANCE] [--region X Y W H]\n"
    "       imagecheck compare ACTUAL.png GOLDEN.png [TOLERANCE] [--diff DIFF.png]\n"
    "colour: every pixel's red, green and blue are within TOLERANCE of R G B (only the pixels\n"
    "of the rectangle at X, Y of W x H, cut to the picture, with --region).\n"
    "compare: both have the same size and every channel of every pixel is within TOLERANCE\n"
    "of the golden picture's; --diff writes the absolute differences, scaled up, as a PNG.\n"
    "TOLERANCE is 0 to 255 (default 2). Exit status: 0 match, 1 differs, 2 bad arguments or\n"
    "a picture that cannot be read.\n";

// A whole number 0 to 255, or -1.
static int CheckChannel(const char *text)
{
    // The end pointer catches trailing text, so "12a" is refused, and the test of the first
    // character refuses an empty string, which strtol would read as 0.
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*text && !*end && value >= 0 && value <= 255) ? int(value) : -1;
}

// Returns 1 when the picture was read and 0 after naming the path on stderr. Callers turn the 0
// into status 2, which keeps an unreadable picture apart from one that differs.
static int CheckRead(const char *path, PngPicture *picture)
{
    if (!PngRead(path, picture)) {
        fprintf(stderr, "imagecheck: cannot read %s\n", path);
        return 0;
    }
    return 1;
}

// Counts the pixels off by more than the tolerance and names the first one.
static int CheckReport(const char *what, long off, long total, int x, int y, const uint8_t *got,
                       const uint8_t *want, int largest)
{
    // The two colours are not read on this path, so callers need no real differing pixel when the
    // count is 0. The largest difference can still be above 0 here, up to the tolerance.
    if (off == 0) {
        printf("imagecheck: %s: all %ld pixels match (largest difference %d)\n", what, total,
               largest);
        return CHECK_MATCH;
    }
    printf("imagecheck: %s: %ld of %ld pixels differ (largest difference %d); first at (%d, %d):"
           " %d %d %d, expected %d %d %d\n",
           what, off, total, largest, x, y, got[0], got[1], got[2], want[0], want[1], want[2]);
    return CHECK_DIFFERS;
}

// A whole number 0 or above, or -1.
static int CheckCount(const char *text)
{
    char *end = nullptr;
    // A number too long for strtol comes back as the limit of long, and the upper bound refuses
    // it.
    const long value = std::strtol(text, &end, 10);
    return (*text && !*end && value >= 0 && value <= 1000000) ? int(value) : -1;
}

static int CheckColour(int argc, char **argv)
{
    // The region, when given, is the last five arguments.
    int region[4] = {0, 0, 1 << 30, 1 << 30};
    // Six arguments with the program's name, plus the region's five, make 11; with a tolerance
    // there are 12. Dropping the five leaves 6 or 7 for the test below.
    if (argc >= 11 && !strcmp(argv[argc - 5], "--region")) {
        for (int i = 0; i < 4; ++i) {
            if ((region[i] = CheckCount(argv[argc - 4 + i])) < 0) {
                fputs(checkUsage, stderr);
                return CHECK_USAGE;
            }
        }
        argc -= 5;
    }
    if (argc != 6 && argc != 7) {
        fputs(checkUsage, stderr);
        return CHECK_USAGE;
    }
    // A refused channel is -1 and becomes 255 in this cast, so the arguments are tested again as
    // int before the colour is used.
    const uint8_t want[3] = {uint8_t(CheckChannel(argv[3])), uint8_t(CheckChannel(argv[4])),
                             uint8_t(CheckChannel(argv[5]))};
    const int tolerance = argc == 7 ? CheckChannel(argv[6]) : 2;
    if (CheckChannel(argv[3]) < 0 || CheckChannel(argv[4]) < 0 || CheckChannel(argv[5]) < 0 ||
        tolerance < 0) {
        fputs(checkUsage, stderr);
        return CHECK_USAGE;
    }
    PngPicture picture;
    if (!CheckRead(argv[2], &picture)) {
        return CHECK_USAGE;
    }
    const int left = std::min(region[0], picture.width);
    const int top = std::min(region[1], picture.height);
    // The right edge counts from the left edge already cut: in a picture 640 wide, X 600 and W 100
    // give columns 600 to 639. The default size of 1 << 30 is cut to the whole picture in the same
    // way.
    const int right = int(std::min<long>(long(left) + region[2], picture.width));
    const int bottom = int(std::min<long>(long(top) + region[3], picture.height));
    long off = 0;
    int firstX = 0, firstY = 0, largest = 0;
    const uint8_t *first = nullptr;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const uint8_t *got = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int(got[c]) - int(want[c])));
            }
            largest = std::max(largest, worst);
            // The count goes up only for a pixel beyond the tolerance, and its old value is 0 just
            // once, so the place kept is the topmost row's leftmost such pixel.
            if (worst > tolerance && off++ == 0) {
                first = got;
                firstX = x;
                firstY = y;
            }
        }
    }
    printf("imagecheck: %s is %d x %d\n", argv[2], picture.width, picture.height);
    // With no differing pixel the wanted colour stands in for the missing one, so the pointer
    // passed is not null.
    return CheckReport(argv[2], off, long(right - left) * long(bottom - top), firstX, firstY,
                       first ? first : want, want, largest);
}

static int CheckCompare(int argc, char **argv)
{
    const char *diffPath = nullptr;
    int tolerance = 2;
    int positional = 0;
    const char *paths[2] = {nullptr, nullptr};
    for (int i = 2; i < argc; ++i) {
        // The option and its path may stand anywhere after the command, since they do not count as
        // positional arguments.
        if (!strcmp(argv[i], "--diff") && i + 1 < argc) {
            diffPath = argv[++i];
        } else if (positional < 2) {
            paths[positional++] = argv[i];
        } else if (positional == 2 && (tolerance = CheckChannel(argv[i])) >= 0) {
            // Moving on to 3 makes a second number fall through to the usage text, as does a
            // tolerance out of range.
            ++positional;
        } else {
            fputs(checkUsage, stderr);
            return CHECK_USAGE;
        }
    }
    if (positional < 2) {
        fputs(checkUsage, stderr);
        return CHECK_USAGE;
    }
    PngPicture actual, golden;
    if (!CheckRead(paths[0], &actual) || !CheckRead(paths[1], &golden)) {
        return CHECK_USAGE;
    }
    // Sizes must agree before the loop, which uses one index for both pictures. A mismatch is
    // status 1, and no difference picture is written.
    if (actual.width != golden.width || actual.height != golden.height) {
        printf("imagecheck: %s is %d x %d, the golden picture %d x %d\n", paths[0], actual.width,
               actual.height, golden.width, golden.height);
        return CHECK_DIFFERS;
    }
    // The copy supplies the size; every channel is then overwritten.
    PngPicture diff = actual;
    long off = 0;
    int firstX = 0, firstY = 0, largest = 0;
    size_t firstAt = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            const size_t at = (size_t(y) * size_t(actual.width) + size_t(x)) * 3;
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(actual.rgb[at + c]) - int(golden.rgb[at + c]));
                // A difference of 2 is stored as 16, and from 32 upwards it is held at 255 so that
                // it does not wrap in the byte.
                diff.rgb[at + c] = uint8_t(std::min(255, d * 8));
                worst = std::max(worst, d);
            }
            largest = std::max(largest, worst);
            if (worst > tolerance && off++ == 0) {
                firstX = x;
                firstY = y;
                firstAt = at;
            }
        }
    }
    if (diffPath && !PngWrite(diffPath, diff)) {
        fprintf(stderr, "imagecheck: cannot write %s\n", diffPath);
    }
    return CheckReport(paths[0], off, long(actual.width) * actual.height, firstX, firstY,
                       &actual.rgb[firstAt], &golden.rgb[firstAt], largest);
}

int main(int argc, char **argv)
{
    if (argc >= 2 && !strcmp(argv[1], "colour")) {
        return CheckColour(argc, argv);
    }
    if (argc >= 2 && !strcmp(argv[1], "compare")) {
        return CheckCompare(argc, argv);
    }
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(checkUsage, stdout);
        return CHECK_MATCH;
    }
    // Reached with no command or an unknown one: the text goes to stderr with status 2, while help
    // that was asked for goes to stdout with 0.
    fputs(checkUsage, stderr);
    return CHECK_USAGE;
}
