// xdnd: test tool that drops files onto an X window, acting as an XDND (version 5) drag source.
// Entry point main(): Enter, Position at the window's centre, wait for Status, Drop, answer the
// text/uri-list selection request, wait for Finished. Plain Xlib; every wait has a deadline.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/xtest/xwindowid.h"

enum { XDND_OK = 0, XDND_FAILED = 1, XDND_USAGE = 2, XDND_TIMEOUT = 3 };

static const char *xdndUsage =
    "usage: xdnd [--timeout SECONDS] WINDOW_ID FILE...\n"
    "Drop FILEs onto an XdndAware window as text/uri-list (action copy), as a drag would.\n"
    "WINDOW_ID is decimal or 0x hexadecimal; relative FILEs are taken from the current\n"
    "directory. The whole exchange must finish within SECONDS (default 5).\n"
    "Exit status: 0 dropped and accepted, 1 unreachable, not XdndAware or refused,\n"
    "2 bad arguments, 3 timed out.\n";

enum DndAtom {
    DND_AWARE, DND_SELECTION, DND_ENTER, DND_POSITION, DND_STATUS, DND_LEAVE, DND_DROP,
    DND_FINISHED, DND_ACTION_COPY, DND_URI_LIST, DND_TARGETS, DND_TIMESTAMP_PROBE, DND_ATOM_COUNT
};
static const char *dndAtomNames[DND_ATOM_COUNT] = {
    "XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
    "XdndDrop", "XdndFinished", "XdndActionCopy", "text/uri-list", "TARGETS", "XDND_TIMESTAMP",
};

// The one drag in progress; main() fills it in order, the X error handler writes errorCode.
static struct {
    Display *display;
    Window target, source;
    Atom atoms[DND_ATOM_COUNT];
    long version;         // protocol version spoken: min(5, the target's XdndAware)
    Time time;            // server time of the drag, used for ownership and the drop
    double deadline;      // monotonic seconds after which we give up
    std::string uriList;  // the selection's contents
    int errorCode;        // first X error since start, 0 if none
} dnd;

static int DndOnXError(Display *display, XErrorEvent *error)
{
    if (dnd.errorCode == 0) dnd.errorCode = error->error_code;
    return 0;
}

static double ClockNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// Absolute path with "." and empty components dropped (".." is kept: symlinks make it
// meaningful). Non-zero on success.
static int PathMakeAbsolute(const char *file, std::string *out)
{
    std::string joined;
    if (file[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return 0;
        joined = cwd;
        joined += '/';
    }
    joined += file;
    out->clear();
    for (size_t start = 0; start < joined.size();) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        std::string part = joined.substr(start, end - start);
        if (!part.empty() && part != ".") *out += '/' + part;
        start = end + 1;
    }
    if (out->empty()) *out = "/";
    return 1;
}

// file:// URI with every byte outside the unreserved set and '/' written as %XX.
static void UriAppendPath(std::string *uri, const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    *uri += "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            *uri += (char)c;
        } else {
            *uri += '%';
            *uri += hex[c >> 4];
            *uri += hex[c & 15];
        }
    }
}

// Next event, or 0 once the deadline has passed.
static int DndNextEvent(XEvent *event)
{
    while (!XPending(dnd.display)) {
        double left = dnd.deadline - ClockNow();
        if (left <= 0) return 0;
        pollfd fd = {ConnectionNumber(dnd.display), POLLIN, 0};
        poll(&fd, 1, (int)ceil(left * 1000));
    }
    XNextEvent(dnd.display, event);
    return 1;
}

// XDND messages all carry the source window in l[0]. Non-zero if the server took it.
static int DndSend(DndAtom type, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = dnd.target;
    event.xclient.message_type = dnd.atoms[type];
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)dnd.source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(dnd.display, dnd.target, False, NoEventMask, &event);
    XSync(dnd.display, False);
    return dnd.errorCode == 0;
}

// Reads the target's XdndAware version and its centre in root coordinates. Non-zero on success.
static int DndTargetInspect(int *rootX, int *rootY)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dnd.display, dnd.target, &attributes) || dnd.errorCode) {
        fprintf(stderr, "xdnd: no window 0x%lx on this display\n", dnd.target);
        return 0;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(dnd.display, dnd.target, dnd.atoms[DND_AWARE], 0, 1, False, XA_ATOM,
                       &type, &format, &count, &after, &data);
    long aware = (type == XA_ATOM && format == 32 && count == 1) ? *(long *)data : 0;
    if (data) XFree(data);
    if (aware < 3) {
        fprintf(stderr, "xdnd: window 0x%lx is not XdndAware (version 3 or later)\n", dnd.target);
        return 0;
    }
    dnd.version = aware < 5 ? aware : 5;
    Window child;
    XTranslateCoordinates(dnd.display, dnd.target, attributes.root, attributes.width / 2,
                          attributes.height / 2, rootX, rootY, &child);
    return dnd.errorCode == 0;
}

// Unmapped 1x1 window owning XdndSelection, with a real server time (from a property change,
// since the target passes our drop time to XConvertSelection). Non-zero on success.
static int DndSourceCreate(Window root)
{
    dnd.source = XCreateSimpleWindow(dnd.display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dnd.display, dnd.source, PropertyChangeMask);
    XChangeProperty(dnd.display, dnd.source, dnd.atoms[DND_TIMESTAMP_PROBE], XA_STRING, 8,
                    PropModeAppend, nullptr, 0);
    XEvent event;
    do {
        if (!DndNextEvent(&event)) return 0;
    } while (event.type != PropertyNotify);
    dnd.time = event.xproperty.time;
    XSetSelectionOwner(dnd.display, dnd.atoms[DND_SELECTION], dnd.source, dnd.time);
    return XGetSelectionOwner(dnd.display, dnd.atoms[DND_SELECTION]) == dnd.source;
}

// Gives the uri list (or the list of targets) to the requestor; anything else is refused.
static void DndSelectionAnswer(const XSelectionRequestEvent &request)
{
    Atom property = request.property != None ? request.property : request.target;
    if (request.selection != dnd.atoms[DND_SELECTION]) {
        property = None;
    } else if (request.target == dnd.atoms[DND_URI_LIST]) {
        XChangeProperty(dnd.display, request.requestor, property, request.target, 8,
                        PropModeReplace, (const unsigned char *)dnd.uriList.data(),
                        (int)dnd.uriList.size());
    } else if (request.target == dnd.atoms[DND_TARGETS]) {
        long targets[2] = {(long)dnd.atoms[DND_TARGETS], (long)dnd.atoms[DND_URI_LIST]};
        XChangeProperty(dnd.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        (const unsigned char *)targets, 2);
    } else {
        property = None;
    }
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(dnd.display, request.requestor, False, NoEventMask, &reply);
    XSync(dnd.display, False);
}

// Runs the exchange after Enter and Position; returns the exit status.
static int DndRun()
{
    int dropped = 0, requested = 0;
    XEvent event;
    while (DndNextEvent(&event)) {
        if (dnd.errorCode) break;
        if (event.type == SelectionRequest) {
            DndSelectionAnswer(event.xselectionrequest);
            requested = 1;
            continue;
        }
        if (event.type != ClientMessage || event.xclient.window != dnd.source) continue;
        const long *l = event.xclient.data.l;
        if (event.xclient.message_type == dnd.atoms[DND_STATUS] && !dropped) {
            if (!(l[1] & 1)) {
                DndSend(DND_LEAVE, 0, 0, 0, 0);
                fprintf(stderr, "xdnd: window 0x%lx refused the drag\n", dnd.target);
                return XDND_FAILED;
            }
            if (!DndSend(DND_DROP, 0, (long)dnd.time, 0, 0)) break;
            dropped = 1;
        } else if (event.xclient.message_type == dnd.atoms[DND_FINISHED]) {
            // Before version 5 Finished has no accepted flag: reading the data counts as taking it.
            if ((dnd.version >= 5 && (l[1] & 1)) || (dnd.version < 5 && requested))
                return XDND_OK;
            fprintf(stderr, "xdnd: window 0x%lx finished without accepting the drop\n", dnd.target);
            return XDND_FAILED;
        }
    }
    if (dnd.errorCode) {
        char text[128];
        XGetErrorText(dnd.display, dnd.errorCode, text, sizeof text);
        fprintf(stderr, "xdnd: X error while talking to window 0x%lx: %s\n", dnd.target, text);
        return XDND_FAILED;
    }
    if (!dropped) DndSend(DND_LEAVE, 0, 0, 0, 0);
    fprintf(stderr, "xdnd: timed out waiting for %s from window 0x%lx\n",
            !dropped ? "XdndStatus" : !requested ? "the selection request" : "XdndFinished",
            dnd.target);
    return XDND_TIMEOUT;
}

// Reads the options and builds the uri list; returns the index of WINDOW_ID or 0 on bad usage.
static int DndArgumentsParse(int argc, char **argv, double *timeout)
{
    int i = 1;
    *timeout = 5;
    if (i + 1 < argc && !strcmp(argv[i], "--timeout")) {
        char *end = nullptr;
        *timeout = strtod(argv[i + 1], &end);
        if (end == argv[i + 1] || *end != '\0' || !(*timeout > 0 && *timeout <= 86400)) {
            fprintf(stderr, "xdnd: bad --timeout '%s' (seconds, more than 0; see --help)\n",
                    argv[i + 1]);
            return 0;
        }
        i += 2;
    }
    if (argc - i < 2) {
        fprintf(stderr, "xdnd: expected [--timeout SECONDS] WINDOW_ID FILE... (see --help)\n");
        return 0;
    }
    if (!WindowIdParse(argv[i], &dnd.target)) {
        fprintf(stderr, "xdnd: bad WINDOW_ID '%s' (see --help)\n", argv[i]);
        return 0;
    }
    for (int f = i + 1; f < argc; f++) {
        std::string path;
        if (argv[f][0] == '\0') {
            fprintf(stderr, "xdnd: empty FILE argument\n");
            return 0;
        }
        if (!PathMakeAbsolute(argv[f], &path)) {
            fprintf(stderr, "xdnd: cannot make an absolute path of '%s'\n", argv[f]);
            return 0;
        }
        if (f > i + 1) dnd.uriList += "\r\n";
        UriAppendPath(&dnd.uriList, path);
    }
    return i;
}

int main(int argc, char **argv)
{
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(xdndUsage, stdout);
        return XDND_OK;
    }
    double timeout = 0;
    if (!DndArgumentsParse(argc, argv, &timeout)) return XDND_USAGE;

    dnd.display = XOpenDisplay(nullptr);
    if (!dnd.display) {
        fprintf(stderr, "xdnd: cannot open display '%s'\n", XDisplayName(nullptr));
        return XDND_FAILED;
    }
    XSetErrorHandler(DndOnXError);
    dnd.deadline = ClockNow() + timeout;
    XInternAtoms(dnd.display, (char **)dndAtomNames, DND_ATOM_COUNT, False, dnd.atoms);

    // One property request carries the whole list; there is no INCR transfer for huge ones.
    long maxRequest = XExtendedMaxRequestSize(dnd.display);
    if (maxRequest == 0) maxRequest = XMaxRequestSize(dnd.display);
    int rootX = 0, rootY = 0;
    int status = XDND_FAILED;
    if ((long)dnd.uriList.size() > maxRequest * 4 - 64) {
        fprintf(stderr, "xdnd: the file list is too long for one X request\n");
    } else if (!DndTargetInspect(&rootX, &rootY)) {
        // message already given
    } else if (!DndSourceCreate(DefaultRootWindow(dnd.display))) {
        fprintf(stderr, "xdnd: cannot own XdndSelection\n");
    } else if (!DndSend(DND_ENTER, dnd.version << 24, (long)dnd.atoms[DND_URI_LIST], 0, 0) ||
               !DndSend(DND_POSITION, 0, ((long)rootX << 16) | (rootY & 0xFFFF), (long)dnd.time,
                        (long)dnd.atoms[DND_ACTION_COPY])) {
        fprintf(stderr, "xdnd: cannot send to window 0x%lx\n", dnd.target);
    } else {
        status = DndRun();
    }
    if (dnd.source) XDestroyWindow(dnd.display, dnd.source);
    XCloseDisplay(dnd.display);
    return status;
}
