// xclose: test tool that asks an X window to close the way a window manager would.
// Entry point main(); sends a WM_PROTOCOLS / WM_DELETE_WINDOW client message, which SDL turns
// into a window-close event and a quit (destroying the window instead kills SDL with BadWindow).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/xtest/xwindowid.h"

enum { XCLOSE_OK = 0, XCLOSE_FAILED = 1, XCLOSE_USAGE = 2 };

static const char *xcloseUsage =
    "usage: xclose WINDOW_ID\n"
    "Ask an X window to close by sending it WM_PROTOCOLS / WM_DELETE_WINDOW.\n"
    "WINDOW_ID is decimal or 0x hexadecimal, as printed by 'xdotool search'.\n"
    "Exit status: 0 sent, 1 display or window unreachable, 2 bad arguments.\n";

// Written only by the X error handler; read after each XSync.
static struct {
    int errorCode;  // first error since the last reset, 0 if none
} xcloseErrors;

static int XcloseOnXError(Display *display, XErrorEvent *error)
{
    if (xcloseErrors.errorCode == 0) xcloseErrors.errorCode = error->error_code;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(xcloseUsage, stdout);
        return XCLOSE_OK;
    }
    Window window = 0;
    if (argc != 2 || !WindowIdParse(argv[1], &window)) {
        if (argc != 2) fprintf(stderr, "xclose: expected one WINDOW_ID (see --help)\n");
        else fprintf(stderr, "xclose: bad WINDOW_ID '%s' (see --help)\n", argv[1]);
        return XCLOSE_USAGE;
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "xclose: cannot open display '%s'\n", XDisplayName(nullptr));
        return XCLOSE_FAILED;
    }
    XSetErrorHandler(XcloseOnXError);

    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || xcloseErrors.errorCode) {
        fprintf(stderr, "xclose: no window 0x%lx on this display\n", window);
        XCloseDisplay(display);
        return XCLOSE_FAILED;
    }

    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    // A window that does not list WM_DELETE_WINDOW would ignore the message and the test would
    // wait for a close that never comes; say so now instead.
    Atom *listed = nullptr;
    int listedCount = 0;
    int accepts = 0;
    if (XGetWMProtocols(display, window, &listed, &listedCount)) {
        for (int i = 0; i < listedCount; i++) accepts |= listed[i] == deleteWindow;
        XFree(listed);
    }
    if (!accepts) {
        fprintf(stderr, "xclose: window 0x%lx does not accept WM_DELETE_WINDOW\n", window);
        XCloseDisplay(display);
        return XCLOSE_FAILED;
    }

    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)deleteWindow;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);

    int failed = xcloseErrors.errorCode != 0;
    if (failed) {
        char text[128];
        XGetErrorText(display, xcloseErrors.errorCode, text, sizeof text);
        fprintf(stderr, "xclose: sending to window 0x%lx failed: %s\n", window, text);
    }
    XCloseDisplay(display);
    return failed ? XCLOSE_FAILED : XCLOSE_OK;
}
