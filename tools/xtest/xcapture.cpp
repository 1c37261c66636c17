// xcapture: test tool that saves what an X window shows as an RGB PNG, so that end-to-end tests
// can check the viewer's pixels. Entry point main(); reads the window with XGetImage and turns
// each pixel into bytes through the visual's colour masks.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

#include "tools/xtest/pngfile.h"
#include "tools/xtest/xwindowid.h"

enum { XCAPTURE_OK = 0, XCAPTURE_FAILED = 1, XCAPTURE_USAGE = 2 };

static const char *xcaptureUsage =
    "usage: xcapture WINDOW_ID OUT.png\n"
    "Save the contents of an X window (its whole area, top row first) as an 8-bit RGB PNG.\n"
    "WINDOW_ID is decimal or 0x hexadecimal, as printed by 'xdotool search'.\n"
    "Exit status: 0 saved, 1 display, window or file unusable, 2 bad arguments.\n";

// Written only by the X error handler; read after each XSync.
static int xcaptureError;

static int XcaptureOnXError(Display *, XErrorEvent *error)
{
    if (xcaptureError == 0) {
        xcaptureError = error->error_code;
    }
    return 0;
}

// The 8-bit value of the channel under `mask` in `pixel`.
static uint8_t XcaptureChannel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (!(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    const unsigned long value = (pixel >> shift) & mask;
    return uint8_t(value * 255ul / mask);
}

int main(int argc, char **argv)
{
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(xcaptureUsage, stdout);
        return XCAPTURE_OK;
    }
    Window window = 0;
    if (argc != 3 || !WindowIdParse(argv[1], &window)) {
        fputs(xcaptureUsage, stderr);
        return XCAPTURE_USAGE;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "xcapture: cannot open the display\n");
        return XCAPTURE_FAILED;
    }
    XSetErrorHandler(XcaptureOnXError);
    XWindowAttributes attributes;
    const Status got = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    if (!got || xcaptureError) {
        fprintf(stderr, "xcapture: no window 0x%lx\n", (unsigned long)window);
        XCloseDisplay(display);
        return XCAPTURE_FAILED;
    }
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || xcaptureError) {
        fprintf(stderr, "xcapture: the window 0x%lx cannot be read (is it mapped?)\n",
                (unsigned long)window);
        XCloseDisplay(display);
        return XCAPTURE_FAILED;
    }
    PngPicture picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t *out = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            out[0] = XcaptureChannel(pixel, image->red_mask);
            out[1] = XcaptureChannel(pixel, image->green_mask);
            out[2] = XcaptureChannel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!PngWrite(argv[2], picture)) {
        fprintf(stderr, "xcapture: cannot write %s\n", argv[2]);
        return XCAPTURE_FAILED;
    }
    return XCAPTURE_OK;
}
