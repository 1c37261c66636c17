// The on-screen menu's entries and behaviour: registration with its measuring, open and close
// (the four charsets), the modes, moving the current entry, stepping values, the key and mouse
// handlers and the auto-repeat of a held key. Drawing is in menudraw.cpp, the help text in
// help.cpp. Depends on the charset toolkit, the engine's memory table and the platform's clock.
#include "App/skel/menu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/skel/menu_local.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/memory.h"

constexpr RGBA MenuDefaultForeground = {0, 255, 255, 255};
constexpr RGBA MenuDefaultBackground = {0, 0, 50, 0};

// The auto-repeat's timing, in milliseconds of ReadTimeMs.
constexpr uint64_t RepeatDelay = 700;
constexpr uint64_t RepeatInterval = 50;
constexpr uint64_t RepeatGiveUp = 1000;

// What a move with the mouse changes a float by, per pixel, as a share of its range.
constexpr float DragShare = 0.002f;

// The separator's value-name list: its first name is missing, which is what marks it.
static const char *const SeparatorNames[1] = {nullptr};

static MenuState MenuInitialState()
{
    MenuState state = {};
    state.mode = MenuHidden;
    state.firstVisible = 0;
    state.lastVisible = 1;
    state.foreground = MenuDefaultForeground;
    state.background = MenuDefaultBackground;
    return state;
}

MenuState Menu = MenuInitialState();

// ---------------------------------------------------------------------------------------------
// Colours of the charsets: the dim, half and highlight shades are blends in HSV, so that they
// keep the foreground's hue whatever the background.

struct Hsv {
    float hue;          // [0, 1), or -1 for a grey
    float saturation;
    float value;
};

static Hsv HsvFromColour(const RGBA &colour)
{
    const float red = colour.red / 255.0f;
    const float green = colour.green / 255.0f;
    const float blue = colour.blue / 255.0f;
    const float largest = std::fmax(red, std::fmax(green, blue));
    const float smallest = std::fmin(red, std::fmin(green, blue));
    const float range = largest - smallest;
    if (range < 0.05f) {
        return Hsv{-1.0f, 0.0f, largest};
    }
    float hue;
    if (red == largest) {
        hue = (green - blue) / range;
    } else if (green == largest) {
        hue = 2.0f + (blue - red) / range;
    } else {
        hue = 4.0f + (red - green) / range;
    }
    hue /= 6.0f;
    if (hue < 0.0f) {
        hue += 1.0f;
    }
    return Hsv{hue, range / largest, largest};
}

static uint8_t ColourChannel(float channel)
{
    const float scaled = channel * 255.0f + 0.5f;
    return uint8_t(scaled <= 0.0f ? 0 : scaled >= 255.0f ? 255 : int32_t(scaled));
}

static RGBA ColourFromHsv(const Hsv &hsv)
{
    const float hue = std::fmin(std::fmax(hsv.hue, 0.0f), 1.0f) * 6.0f;
    const int32_t sector = int32_t(hue) % 6;
    const float fraction = hue - std::floor(hue);
    const float v = hsv.value;
    const float s = hsv.saturation;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * fraction);
    const float t = v * (1.0f - s * (1.0f - fraction));
    const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return RGBA{ColourChannel(rgb[sector][0]), ColourChannel(rgb[sector][1]),
                ColourChannel(rgb[sector][2]), 255};
}

// a's hue at 0.6 of its saturation, its value blended with b's by t; opaque.
static RGBA BlendColourHsv(const RGBA &a, const RGBA &b, float t)
{
    const Hsv first = HsvFromColour(a);
    const Hsv second = HsvFromColour(b);
    return ColourFromHsv(
        Hsv{first.hue, 0.6f * first.saturation, t * first.value + (1.0f - t) * second.value});
}

// ---------------------------------------------------------------------------------------------
// Open and close.

static void MenuDestroyCharsets()
{
    Charset **charsets[] = {&Menu.base, &Menu.disabled, &Menu.highlight, &Menu.decoration};
    for (Charset **charset : charsets) {
        if (*charset) {
            CharsetDestroy(*charset);
            *charset = nullptr;
        }
    }
}

static int32_t MenuCreateCharsets(int32_t makeBaseCharset)
{
    const RGBA &ink = Menu.foreground;
    const RGBA &paper = Menu.background;
    const RGBA dim = BlendColourHsv(ink, paper, 0.2f);
    const RGBA half = BlendColourHsv(ink, paper, 0.5f);
    if (makeBaseCharset && !(Menu.base = CharsetCreate(&ink, &paper))) {
        return 0;
    }
    return (Menu.disabled = CharsetCreate(&dim, &paper)) &&
           (Menu.highlight = CharsetCreate(&ink, &half)) &&
           (Menu.decoration = CharsetCreate(&half, &paper));
}

int32_t MenuOpen(int32_t makeBaseCharset, const RGBA *foreground, const RGBA *background)
{
    // Opened again, the menu makes its charsets anew in the colours now given.
    MenuDestroyCharsets();
    if (foreground) {
        Menu.foreground = *foreground;
    }
    if (background) {
        Menu.background = *background;
    }
    if (!MenuCreateCharsets(makeBaseCharset)) {
        MenuDestroyCharsets();
        return 0;
    }
    Menu.mode = MenuShown;
    HelpFreeLines();
    LoadHelpPages();
    return 1;
}

int32_t MenuClose()
{
    HelpFreeLines();
    for (MenuEntry *entry = Menu.entries; entry;) {
        MenuEntry *next = entry->next;
        EngineFree(entry);
        entry = next;
    }
    MenuDestroyCharsets();
    Menu = MenuInitialState();
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Registration and measuring.

int32_t MenuEntryIsSeparator(const MenuEntry *entry)
{
    return entry->kind == MenuKindInt && entry->valueNames && !entry->valueNames[0];
}

int32_t MenuEntryEnabled(const MenuEntry *entry)
{
    return !entry->callback || entry->callback(MenuQueryEnabled) != 0;
}

int32_t MenuEntrySelectable(const MenuEntry *entry)
{
    return !MenuEntryIsSeparator(entry) && MenuEntryEnabled(entry);
}

// Widths beyond a drawn line are never shown, so measures stop there and sums cannot overflow.
static int32_t MenuTextWidth(size_t length)
{
    return length < size_t(MenuLineBufferSize - 1) ? int32_t(length) : MenuLineBufferSize - 1;
}

static int32_t MenuPrintedWidth(int written)
{
    return written < 0 ? 0 : MenuTextWidth(size_t(written));
}

static int32_t MenuValueWidth(const MenuEntry *entry)
{
    char text[MenuLineBufferSize];
    switch (entry->kind) {
    case MenuKindInt: {
        if (MenuEntryIsSeparator(entry)) {
            return 0;
        }
        if (entry->valueNames) {
            int32_t widest = 0;
            const int64_t names = int64_t(entry->maximum) - entry->minimum + 1;
            for (int64_t i = 0; i < names; ++i) {
                const int32_t width = MenuTextWidth(std::strlen(entry->valueNames[i]));
                widest = width > widest ? width : widest;
            }
            return widest;
        }
        const int32_t low =
            MenuPrintedWidth(std::snprintf(text, sizeof text, "%d", entry->minimum));
        const int32_t high =
            MenuPrintedWidth(std::snprintf(text, sizeof text, "%d", entry->maximum));
        return low > high ? low : high;
    }
    case MenuKindFloat: {
        const int32_t low =
            MenuPrintedWidth(std::snprintf(text, sizeof text, "%0.2f", double(entry->minimumF)));
        const int32_t high =
            MenuPrintedWidth(std::snprintf(text, sizeof text, "%0.2f", double(entry->maximumF)));
        return low > high ? low : high;
    }
    case MenuKindAction:
        return 3;   // "  <"
    default:
        return 3;   // "Off"
    }
}

// "Label_X" is shortcut X, "LabelF1".."LabelF9" the function key; the suffix leaves the label.
// Only printable characters are taken: a byte above 126 would read as one of the special keys.
static void MenuTakeShortcut(MenuEntry *entry)
{
    char *label = entry->label;
    const size_t length = std::strlen(label);
    if (length < 2) {
        return;
    }
    const uint8_t last = uint8_t(label[length - 1]);
    const uint8_t before = uint8_t(label[length - 2]);
    if (before == '_' && last > 31 && last < 127) {
        entry->shortcut = last;
        label[length - 2] = '\0';
    } else if (before == 'F' && last >= '1' && last <= '9') {
        entry->shortcut = KeyF1 + (last - '1');
        label[length - 2] = '\0';
    }
}

static void MenuWidenLine(const MenuEntry *entry)
{
    const int32_t width = Menu.widestLabel + entry->valueWidth + 8;
    Menu.widestLine = width > Menu.widestLine ? width : Menu.widestLine;
}

// The record and its own copy of the label, not yet linked; null without memory.
static MenuEntry *MenuEntryCreate(const char *label, int32_t kind)
{
    const size_t length = std::strlen(label);
    MenuEntry *entry = static_cast<MenuEntry *>(EngineAlloc(sizeof(MenuEntry) + length + 1));
    if (!entry) {
        return nullptr;
    }
    *entry = MenuEntry{};
    entry->kind = kind;
    entry->label = reinterpret_cast<char *>(entry + 1);
    std::memcpy(entry->label, label, length + 1);
    return entry;
}

// Links the filled entry in front (the first one also becomes current) and measures it. 1.
static int32_t MenuEntryAdd(MenuEntry *entry)
{
    entry->next = Menu.entries;
    if (Menu.entries) {
        Menu.entries->previous = entry;
    } else {
        Menu.firstEntry = entry;
        Menu.current = entry;
        Menu.currentIndex = 0;
    }
    Menu.entries = entry;
    ++Menu.entryCount;

    MenuTakeShortcut(entry);
    entry->valueWidth = MenuValueWidth(entry);
    const int32_t labelWidth = MenuTextWidth(std::strlen(entry->label));
    if (labelWidth > Menu.widestLabel) {
        Menu.widestLabel = labelWidth;
        for (const MenuEntry *each = Menu.entries; each; each = each->next) {
            MenuWidenLine(each);
        }
    } else {
        MenuWidenLine(entry);
    }
    return 1;
}

int32_t MenuAddToggle(const char *label, int32_t *value, MenuCallback callback)
{
    if (!label || !value) {
        return 0;
    }
    MenuEntry *entry = MenuEntryCreate(label, MenuKindToggle);
    if (!entry) {
        return 0;
    }
    entry->value = value;
    entry->minimum = 0;
    entry->maximum = 1;
    entry->step = 1;
    entry->callback = callback;
    return MenuEntryAdd(entry);
}

int32_t MenuAddInt(const char *label, int32_t *value, MenuCallback callback, int32_t minimum,
                   int32_t maximum, int32_t step, const char *const *valueNames)
{
    if (!label || !value || minimum > maximum) {
        return 0;
    }
    if (valueNames) {
        const int64_t names = int64_t(maximum) - minimum + 1;
        for (int64_t i = 0; i < names; ++i) {
            if (!valueNames[i]) {
                return 0;
            }
        }
    }
    MenuEntry *entry = MenuEntryCreate(label, MenuKindInt);
    if (!entry) {
        return 0;
    }
    entry->value = value;
    entry->minimum = minimum;
    entry->maximum = maximum;
    entry->step = step;
    entry->valueNames = valueNames;
    entry->callback = callback;
    return MenuEntryAdd(entry);
}

int32_t MenuAddFloat(const char *label, float *value, MenuCallback callback, float minimum,
                     float maximum, float step)
{
    // Written so that a NaN bound is refused as well.
    if (!label || !value || !(minimum <= maximum)) {
        return 0;
    }
    MenuEntry *entry = MenuEntryCreate(label, MenuKindFloat);
    if (!entry) {
        return 0;
    }
    entry->value = value;
    entry->minimumF = minimum;
    entry->maximumF = maximum;
    entry->stepF = step;
    entry->callback = callback;
    return MenuEntryAdd(entry);
}

int32_t MenuAddAction(const char *label, MenuCallback callback)
{
    if (!label) {
        return 0;
    }
    MenuEntry *entry = MenuEntryCreate(label, MenuKindAction);
    if (!entry) {
        return 0;
    }
    entry->callback = callback;
    return MenuEntryAdd(entry);
}

int32_t MenuAddSeparator()
{
    MenuEntry *entry = MenuEntryCreate("", MenuKindInt);
    if (!entry) {
        return 0;
    }
    entry->valueNames = SeparatorNames;
    return MenuEntryAdd(entry);
}

// ---------------------------------------------------------------------------------------------
// Modes, moves and values.

int32_t MenuGetMode()
{
    return Menu.mode;
}

int32_t MenuSetMode(int32_t mode)
{
    if (mode < MenuHidden || mode > MenuHelp) {
        return 0;
    }
    if (mode != Menu.mode) {
        Menu.mode = mode == MenuShown && Menu.entryCount == 0 ? MenuHelp : mode;
    }
    return 1;
}

int32_t MenuCycleMode()
{
    return MenuSetMode((Menu.mode + 1) % 3);
}

// Only a selectable entry becomes current: a run of separators and disabled entries up to the
// end of the list leaves the current entry where it was.
static int32_t MenuMove(int32_t down)
{
    const MenuEntry *start = Menu.current;
    MenuEntry *entry = Menu.current;
    int32_t index = Menu.currentIndex;
    while (entry) {
        entry = down ? entry->previous : entry->next;
        index += down ? 1 : -1;
        if (!entry || entry == start) {
            return 0;
        }
        if (MenuEntrySelectable(entry)) {
            Menu.current = entry;
            Menu.currentIndex = index;
            return 1;
        }
    }
    return 0;
}

int32_t MenuMoveUp()
{
    return MenuMove(0);
}

int32_t MenuMoveDown()
{
    return MenuMove(1);
}

// Toggles and integers wrap round their range, floats stop at its ends; then the callback is
// told. Its answer, 1 without one; 0 with nothing changed on a separator or a disabled entry.
static int32_t MenuStepValue(int32_t direction)
{
    MenuEntry *entry = Menu.current;
    if (!entry || !MenuEntrySelectable(entry)) {
        return 0;
    }
    switch (entry->kind) {
    case MenuKindToggle:
    case MenuKindInt: {
        int32_t *value = static_cast<int32_t *>(entry->value);
        const int64_t stepped = int64_t(*value) + int64_t(direction) * entry->step;
        *value = stepped > entry->maximum   ? entry->minimum
                 : stepped < entry->minimum ? entry->maximum
                                            : int32_t(stepped);
        break;
    }
    case MenuKindFloat: {
        float *value = static_cast<float *>(entry->value);
        const float stepped = *value + float(direction) * entry->stepF;
        *value = std::fmin(std::fmax(stepped, entry->minimumF), entry->maximumF);
        break;
    }
    default:
        break;   // an action only fires
    }
    return entry->callback ? entry->callback(MenuValueChanged) : 1;
}

// ---------------------------------------------------------------------------------------------
// Keys.

static int32_t KeyUpperCase(int32_t code)
{
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

// The most recently added enabled entry with this shortcut answers its key, down and up; down
// steps it once as if it were current. 1 when one answered.
static int32_t MenuShortcutKey(int32_t code, int32_t keyCode)
{
    const int32_t wanted = KeyUpperCase(keyCode);
    for (MenuEntry *entry = Menu.entries; entry; entry = entry->next) {
        if (!entry->shortcut || KeyUpperCase(entry->shortcut) != wanted ||
            !MenuEntryEnabled(entry)) {
            continue;
        }
        if (code == EventKeyDown) {
            MenuEntry *current = Menu.current;
            const int32_t currentIndex = Menu.currentIndex;
            Menu.current = entry;
            MenuStepValue(1);
            Menu.current = current;
            Menu.currentIndex = currentIndex;
        }
        return 1;
    }
    return 0;
}

static EventResult MenuListKey(int32_t keyCode)
{
    switch (keyCode) {
    case KeyUp:
        MenuMoveUp();
        return EventHandled;
    case KeyDown:
        MenuMoveDown();
        return EventHandled;
    case KeyLeft:
        MenuStepValue(-1);
        return EventHandled;
    case KeyRight:
        MenuStepValue(1);
        return EventHandled;
    default:
        return EventNotHandled;
    }
}

// Moves the help's scroll position, never below 0 nor past the last line; the page drawing
// pulls it back further when the last page would not be full.
static void HelpScroll(int32_t lines)
{
    const int64_t last = Menu.helpCount > 0 ? Menu.helpCount - 1 : 0;
    int64_t scroll = int64_t(Menu.helpScroll) + lines;
    scroll = scroll < 0 ? 0 : scroll > last ? last : scroll;
    Menu.helpScroll = int32_t(scroll);
}

static void HelpKey(int32_t keyCode)
{
    // Before the first page is drawn the capacity is unknown; a page is then one line.
    const int32_t page = Menu.helpCapacity - 2 > 1 ? Menu.helpCapacity - 2 : 1;
    switch (keyCode) {
    case KeyEscape:
        DispatchEvent(EventQuit, nullptr);
        break;
    case KeyPageUp:
        HelpScroll(-page);
        break;
    case KeyPageDown:
        HelpScroll(page);
        break;
    case KeyUp:
        HelpScroll(-1);
        break;
    case KeyDown:
        HelpScroll(1);
        break;
    default:
        break;
    }
}

// A key down starts (or keeps) the held key; Shift and Control never repeat. Any key up ends
// it.
static void MenuAutoRepeatUpdate(int32_t code, int32_t keyCode)
{
    if (code != EventKeyDown) {
        Menu.heldKey = 0;
        return;
    }
    if (keyCode >= KeyLeftShift && keyCode <= KeyRightControl) {
        return;
    }
    const uint64_t now = ReadTimeMs();
    if (!Menu.heldKey) {
        Menu.heldKey = keyCode;
        Menu.firstPressTime = now;
    }
    Menu.lastRepeatTime = now;
}

EventResult MenuKeyHandler(int32_t code, KeyEvent *key)
{
    if (!key || (code != EventKeyDown && code != EventKeyUp)) {
        return EventNotHandled;
    }
    const int32_t keyCode = key->keyCode;
    if (MenuShortcutKey(code, keyCode)) {
        return EventHandled;
    }
    if (code == EventKeyDown && keyCode == ' ') {
        MenuCycleMode();
        return EventHandled;
    }
    EventResult result = EventNotHandled;
    if (Menu.mode == MenuShown) {
        result = code == EventKeyDown ? MenuListKey(keyCode) : EventNotHandled;
    } else if (Menu.mode == MenuHelp) {
        if (code == EventKeyDown) {
            HelpKey(keyCode);
        }
        result = EventHandled;
    } else {
        // A key let go while the menu is hidden must not go on repeating once it shows again.
        if (code == EventKeyUp) {
            Menu.heldKey = 0;
        }
        return EventNotHandled;
    }
    MenuAutoRepeatUpdate(code, keyCode);
    return result;
}

void MenuAutoRepeatTick()
{
    if (!Menu.heldKey) {
        return;
    }
    const uint64_t now = ReadTimeMs();
    const uint64_t held = now - Menu.firstPressTime;
    const uint64_t sinceRepeat = now - Menu.lastRepeatTime;
    if (held < RepeatDelay || sinceRepeat < RepeatInterval || sinceRepeat > RepeatGiveUp) {
        return;
    }
    KeyEvent key = {0, Menu.heldKey};
    MenuKeyHandler(EventKeyDown, &key);
}

// ---------------------------------------------------------------------------------------------
// Mouse.

static void MenuDragValue(MenuEntry *entry, const MouseEvent *mouse)
{
    if (!mouse) {
        return;
    }
    const float change = std::fabs(mouse->dx) >= std::fabs(mouse->dy) ? mouse->dx : -mouse->dy;
    if (change == 0.0f) {
        return;
    }
    float *value = static_cast<float *>(entry->value);
    const float moved = *value + (entry->maximumF - entry->minimumF) * change * DragShare;
    *value = std::fmin(std::fmax(moved, entry->minimumF), entry->maximumF);
    if (entry->callback) {
        entry->callback(MenuValueChanged);
    }
}

// A float entry takes left drags over the window, but only its own: a button-up or a move
// reaches it only while a drag runs that began with a left button-down the menu took, so that
// a gesture the application began (and the wheel then put a float under) still ends there.
static EventResult MenuListMouse(int32_t code, void *payload)
{
    if (code == EventMouseWheel) {
        const int32_t *forward = static_cast<const int32_t *>(payload);
        if (forward) {
            *forward ? MenuMoveUp() : MenuMoveDown();
        }
        return EventHandled;
    }
    MenuEntry *entry = Menu.current;
    if (!entry || entry->kind != MenuKindFloat || !MenuEntryEnabled(entry)) {
        Menu.dragging = 0;
        return EventNotHandled;
    }
    switch (code) {
    case EventLeftButtonDown:
        Menu.dragging = 1;
        return EventHandled;
    case EventLeftButtonUp:
        if (!Menu.dragging) {
            return EventNotHandled;
        }
        Menu.dragging = 0;
        return EventHandled;
    case EventMouseMove:
        if (!Menu.dragging) {
            return EventNotHandled;
        }
        MenuDragValue(entry, static_cast<const MouseEvent *>(payload));
        return EventHandled;
    default:
        return EventNotHandled;
    }
}

EventResult MenuMouseHandler(int32_t code, void *payload)
{
    if (Menu.mode == MenuShown) {
        return MenuListMouse(code, payload);
    }
    // The menu's drag ends with its button wherever the mode went meanwhile.
    if (code == EventLeftButtonUp) {
        Menu.dragging = 0;
    }
    if (Menu.mode != MenuHelp) {
        return EventNotHandled;
    }
    // The help covers the scene: no mouse event gets through to it.
    const int32_t *forward = static_cast<const int32_t *>(payload);
    if (code == EventMouseWheel && forward) {
        HelpScroll(*forward ? -2 : 2);
    }
    return EventHandled;
}

// ---------------------------------------------------------------------------------------------
// Views for tests.

void MenuGetView(MenuView *view)
{
    if (!view) {
        return;
    }
    *view = MenuView{};
    view->entryCount = Menu.entryCount;
    view->currentIndex = Menu.currentIndex;
    view->currentLabel = Menu.current ? Menu.current->label : nullptr;
    view->currentShortcut = Menu.current ? Menu.current->shortcut : 0;
    view->firstVisible = Menu.firstVisible;
    view->lastVisible = Menu.lastVisible;
    view->widestLabel = Menu.widestLabel;
    view->widestLine = Menu.widestLine;
    view->dragging = Menu.dragging;
    view->heldKey = Menu.heldKey;
    view->helpLineCount = Menu.helpCount;
    view->helpScroll = Menu.helpScroll;
    view->helpCapacity = Menu.helpCapacity;
}

const char *MenuGetHelpLine(int32_t index)
{
    return index >= 0 && index < Menu.helpCount ? Menu.helpLines[index] : nullptr;
}
