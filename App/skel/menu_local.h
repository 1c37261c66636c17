// What the menu's files share and nothing else sees: the entry record, the menu's one state
// block (with the help lines), and the helpers that cross files. menu.cpp owns registration,
// modes, moves, values, the handlers and auto-repeat; menudraw.cpp the layout and drawing of
// the list; help.cpp the help text. Calls run menudraw -> menu -> help, never back.
#pragma once

#include <cstdint>

#include "App/skel/menu.h"
#include "engine/core/colour.h"
#include "engine/toolkits/charset.h"

enum MenuEntryKind : int32_t {
    MenuKindToggle = 0,
    MenuKindInt = 2,
    MenuKindFloat = 3,
    MenuKindAction = 4,
};

// One allocation per entry: the record, then its own copy of the label (suffix removed there).
// A separator is an integer entry with an empty label, no value, no callback and a value-name
// list whose first name is missing.
struct MenuEntry {
    int32_t kind;                    // MenuEntryKind
    char *label;                     // points just past the record
    void *value;                     // int32_t* or float*; null for actions and separators
    int32_t minimum, maximum, step;  // toggles (0, 1, 1) and integers
    float minimumF, maximumF, stepF; // floats
    const char *const *valueNames;   // one per integer from the minimum up, or null
    int32_t shortcut;                // key code, 0 for none
    int32_t valueWidth;              // characters of the widest value text, measured once
    MenuCallback callback;           // may be null
    MenuEntry *next;                 // registered before (displayed above); null at the top
    MenuEntry *previous;             // registered after (displayed below); null at the bottom
    int32_t drawClass;               // scratch of one frame's drawing (menudraw.cpp)
};

// Limits of the fixed buffers: drawn lines, the separator, the help text.
constexpr int32_t MenuLineBufferSize = 256;    // 255 characters and the terminator
constexpr int32_t HelpMaxLines = 1500;
constexpr int32_t HelpLineLength = 77;         // characters a help line holds

// The menu's state. Registration, moves and the handlers (menu.cpp) write the entry fields,
// the mode, the drag and the auto-repeat; MenuRender (menudraw.cpp) writes the window, the
// separator and the help capacity; help.cpp writes the help lines and their count; the scroll
// position is moved by the handlers and clamped by the help drawing.
struct MenuState {
    int32_t mode;                    // MenuModeValue
    MenuEntry *entries;              // the most recently added; the list runs to the first
    MenuEntry *firstEntry;           // the first registered: display line 0
    int32_t entryCount;
    MenuEntry *current;              // null only while there is no entry
    int32_t currentIndex;            // display index of the current entry
    int32_t firstVisible, lastVisible;
    int32_t widestLabel;             // characters, shortcut suffix removed
    int32_t widestLine;
    RGBA foreground, background;
    Charset *base, *disabled, *highlight, *decoration;
    int32_t dragging;                // a float drag begun by a left button-down the menu took
    char separator[MenuLineBufferSize];
    int32_t separatorLength;
    int32_t heldKey;                 // 0 for none
    uint64_t firstPressTime, lastRepeatTime;
    char *helpLines[HelpMaxLines];
    int32_t helpCount;
    int32_t helpScroll;
    int32_t helpCapacity;            // lines of a page, from the last MenuRender
};

extern MenuState Menu;

// menu.cpp: an entry is shown enabled unless its callback answers 0 to MenuQueryEnabled.
int32_t MenuEntryEnabled(const MenuEntry *entry);
int32_t MenuEntryIsSeparator(const MenuEntry *entry);
// Neither a separator nor disabled: an entry that may be current.
int32_t MenuEntrySelectable(const MenuEntry *entry);
// The current entry moves over separators and disabled entries to the next selectable one
// above or below; 1 when it moved, 0 (nothing changed) when there is none.
int32_t MenuMoveUp();
int32_t MenuMoveDown();
// A held key repeats after 700 ms, every 50 ms at most and once a frame, and never after a gap
// of over a second; MenuRender calls it once a frame in the menu and help modes.
void MenuAutoRepeatTick();

// help.cpp.
int32_t LoadHelpPages();
void HelpFreeLines();
// Clears the frame buffer, draws one page from the scroll position (clamped here) with the
// charset of cell (width, height), and turns the logo off for the camera.
void HelpDrawPage(Camera *camera, Charset *charset, int32_t width, int32_t height);
