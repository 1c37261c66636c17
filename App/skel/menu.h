// The on-screen menu and its help pages: entries bound to the application's variables (toggles,
// integers, floats, actions, separators) shown over the 3D view in a scrolling list with their
// values and shortcut keys, changed with the arrow keys, the wheel and mouse drags, plus the
// help text (readme.txt) in a second mode. The application's key and mouse handlers call the
// menu's first. All calls come from the UI thread; callbacks run inside the call that triggered
// them.
#pragma once

#include <cstdint>

#include "App/skel/skeleton.h"
#include "engine/toolkits/charset.h"

struct Camera;
struct RGBA;

enum MenuModeValue : int32_t {
    MenuHidden = 0,
    MenuShown = 1,
    MenuHelp = 2,
};

// Asked with MenuQueryEnabled, the answer is whether the entry is enabled (0 disabled); told
// with MenuValueChanged that the value changed or the action fired, its result becomes the
// change's (0 refused, 1 accepted).
enum MenuCallbackQuery : int32_t {
    MenuValueChanged = 0,
    MenuQueryEnabled = 1,
};
typedef int32_t (*MenuCallback)(int32_t query);

// Opens the menu with the colours given (null keeps the defaults (0, 255, 255, 255) on
// (0, 0, 50, 0)); makes the base charset only when asked. Mode 1 afterwards, help pages loaded.
// 1, or 0 when a charset cannot be made (none is kept then).
int32_t MenuOpen(int32_t makeBaseCharset, const RGBA *foreground, const RGBA *background);
// Frees the help lines and every entry and destroys the charsets; 1.
int32_t MenuClose();

// Registration: the label's shortcut suffix ("_X", or "F1".."F9") becomes the shortcut. Each
// answers 1, or 0 with nothing added (a missing label or value, an inverted range, a value
// name missing for the range, no memory). The entry keeps its own copy of the label.
int32_t MenuAddToggle(const char *label, int32_t *value, MenuCallback callback);
int32_t MenuAddInt(const char *label, int32_t *value, MenuCallback callback, int32_t minimum,
                   int32_t maximum, int32_t step, const char *const *valueNames);
int32_t MenuAddFloat(const char *label, float *value, MenuCallback callback, float minimum,
                     float maximum, float step);
int32_t MenuAddAction(const char *label, MenuCallback callback);
int32_t MenuAddSeparator();

// Lays out and draws the menu or the help page into the camera's frame buffer, inside its
// update; null charset means the base charset. 1 when something was laid out.
int32_t MenuRender(Camera *camera, Charset *charset);

EventResult MenuKeyHandler(int32_t code, KeyEvent *key);
EventResult MenuMouseHandler(int32_t code, void *payload);

int32_t MenuGetMode();
// 1, or 0 for a value other than 0, 1 or 2. Asking for the menu with no entries shows the help.
int32_t MenuSetMode(int32_t mode);
// Menu, help, hidden, menu.
int32_t MenuCycleMode();

// Read-only views of the menu's state for tests and diagnostics; nothing here changes it.
struct MenuView {
    int32_t entryCount;
    int32_t currentIndex;            // display index of the current entry (0 without entries)
    const char *currentLabel;        // as shown (suffix removed); null without entries
    int32_t currentShortcut;         // its key code, 0 for none
    int32_t firstVisible;            // the scrolling window as the last MenuRender left it
    int32_t lastVisible;
    int32_t widestLabel;
    int32_t widestLine;
    int32_t dragging;                // a float drag of the menu's own is running
    int32_t heldKey;                 // the key that auto-repeats, 0 for none
    int32_t helpLineCount;
    int32_t helpScroll;
    int32_t helpCapacity;            // lines of a help page, from the last MenuRender
};
void MenuGetView(MenuView *view);
// Help line `index`, or null outside 0 .. count - 1.
const char *MenuGetHelpLine(int32_t index);
