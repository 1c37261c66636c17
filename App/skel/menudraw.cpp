// Laying out and drawing the menu: MenuRender turns the logo on, fits the scrolling window into
// the lines the logo leaves, draws the visible entries in one batch per charset (base, current,
// disabled, then the decoration's separators and "(more)"), or hands the frame to the help page;
// then the auto-repeat ticks. Depends on the charset toolkit, the logo plugin and the camera.
#include <cstdio>
#include <cstring>

#include "App/skel/menu.h"
#include "App/skel/menu_local.h"
#include "engine/core/camera.h"
#include "engine/core/driver.h"
#include "engine/image/raster.h"
#include "engine/plugins/logo.h"

// Which charset an entry goes out with this frame: one pass per class.
enum MenuDrawClassValue : int32_t {
    MenuDrawBase = 0,
    MenuDrawCurrent = 1,
    MenuDrawDisabled = 2,
    MenuDrawDecoration = 3,   // separators
};

// A drawn line, cut at the buffer's 255 characters.
struct MenuLine {
    char text[MenuLineBufferSize];
    int32_t length;
};

static void MenuLineAppend(MenuLine *line, const char *text)
{
    while (*text && line->length < MenuLineBufferSize - 1) {
        line->text[line->length++] = *text++;
    }
    line->text[line->length] = '\0';
}

static void MenuLinePadTo(MenuLine *line, int32_t column)
{
    while (line->length < column && line->length < MenuLineBufferSize - 1) {
        line->text[line->length++] = ' ';
    }
    line->text[line->length] = '\0';
}

// The value as shown, with its trailing space. A value the application put outside the range
// of the names shows as its number.
static void MenuValueText(const MenuEntry *entry, char *text, size_t size)
{
    switch (entry->kind) {
    case MenuKindToggle:
        std::snprintf(text, size, "%s",
                      *static_cast<const int32_t *>(entry->value) ? " On " : "Off ");
        break;
    case MenuKindInt: {
        const int32_t value = *static_cast<const int32_t *>(entry->value);
        if (entry->valueNames && value >= entry->minimum && value <= entry->maximum) {
            std::snprintf(text, size, "%s ",
                          entry->valueNames[int64_t(value) - entry->minimum]);
        } else {
            std::snprintf(text, size, "%d ", value);
        }
        break;
    }
    case MenuKindFloat:
        std::snprintf(text, size, "%0.2f ", double(*static_cast<const float *>(entry->value)));
        break;
    default:
        std::snprintf(text, size, "%s", "  < ");
        break;
    }
}

// " label", the shortcut at column widest label + 2, the value ending at column widest line.
static void MenuComposeLine(const MenuEntry *entry, MenuLine *line)
{
    line->length = 0;
    line->text[0] = '\0';
    MenuLineAppend(line, " ");
    MenuLineAppend(line, entry->label);
    if (entry->shortcut) {
        char shortcut[8];
        if (entry->shortcut >= KeyF1 && entry->shortcut < KeyF1 + 9) {
            std::snprintf(shortcut, sizeof shortcut, "[F%c]", char('1' + entry->shortcut - KeyF1));
        } else {
            std::snprintf(shortcut, sizeof shortcut, "[%c]", char(entry->shortcut));
        }
        MenuLinePadTo(line, Menu.widestLabel + 2);
        MenuLineAppend(line, shortcut);
    }
    char value[MenuLineBufferSize];
    MenuValueText(entry, value, sizeof value);
    MenuLinePadTo(line, Menu.widestLine - int32_t(std::strlen(value)));
    MenuLineAppend(line, value);
}

static MenuEntry *MenuEntryAt(int32_t index)
{
    MenuEntry *entry = Menu.firstEntry;
    for (int32_t i = 0; entry && i < index; ++i) {
        entry = entry->previous;
    }
    return entry;
}

// A current entry that cannot be current (disabled since, or a separator at the top) gives way
// to the nearest selectable one, below first.
static void MenuSettleCurrent()
{
    if (Menu.current && !MenuEntrySelectable(Menu.current) && !MenuMoveDown()) {
        MenuMoveUp();
    }
}

// The window of entries first..last (inclusive) holds at most lines - 2 of them and always the
// current one; when it has room to spare after a scroll it takes back one line a frame.
static void MenuScrollWindow(int32_t lines)
{
    const int32_t span = lines - 3;
    const int32_t lastEntry = Menu.entryCount - 1;
    const int32_t current = Menu.currentIndex;
    int32_t first = Menu.firstVisible;
    int32_t last = first + span < lastEntry ? first + span : lastEntry;
    if (current > last) {
        last = current;
        first = current - span;
    } else if (current < first) {
        first = current;
        last = current + span < lastEntry ? current + span : lastEntry;
    }
    if (first > 0 && last - first < span) {
        --first;
    }
    Menu.firstVisible = first < 0 ? 0 : first;
    Menu.lastVisible = last;
}

static int32_t MenuDrawClass(const MenuEntry *entry)
{
    if (MenuEntryIsSeparator(entry)) {
        return MenuDrawDecoration;
    }
    if (!MenuEntryEnabled(entry)) {
        return MenuDrawDisabled;
    }
    return entry == Menu.current ? MenuDrawCurrent : MenuDrawBase;
}

// The separator's dashes, grown (never shrunk) to two fewer than the longest line drawn.
static void MenuGrowSeparator(int32_t longest)
{
    int32_t length = longest - 2 < MenuLineBufferSize - 1 ? longest - 2 : MenuLineBufferSize - 1;
    if (length > Menu.separatorLength) {
        std::memset(Menu.separator + Menu.separatorLength, '-',
                    size_t(length - Menu.separatorLength));
        Menu.separatorLength = length;
        Menu.separator[length] = '\0';
    }
}

static void MenuDrawList(Charset *base, const CharsetMetrics &cell, int32_t lines)
{
    Charset *const charsets[3] = {base, Menu.highlight, Menu.disabled};
    const int32_t first = Menu.firstVisible;
    const int32_t last = Menu.lastVisible;
    const int32_t firstLine = first > 0 ? 2 : 1;
    MenuEntry *top = MenuEntryAt(first);
    MenuEntry *past = MenuEntryAt(last + 1);   // null when the window ends at the last entry

    // Each visible entry's callback is asked once a frame, whatever the passes.
    for (MenuEntry *entry = top; entry && entry != past; entry = entry->previous) {
        entry->drawClass = MenuDrawClass(entry);
    }
    int32_t longest = 0;
    MenuLine line;
    for (int32_t pass = MenuDrawBase; pass <= MenuDrawDisabled; ++pass) {
        MenuEntry *entry = top;
        for (int32_t index = first; entry && entry != past; ++index, entry = entry->previous) {
            if (entry->drawClass != pass) {
                continue;
            }
            MenuComposeLine(entry, &line);
            longest = line.length > longest ? line.length : longest;
            CharsetPrintBuffered(charsets[pass], line.text, 3 * cell.width,
                                 (firstLine + index - first) * cell.height,
                                 pass != MenuDrawCurrent);
        }
    }

    MenuGrowSeparator(longest);
    MenuEntry *entry = top;
    for (int32_t index = first; entry && entry != past; ++index, entry = entry->previous) {
        if (entry->drawClass == MenuDrawDecoration && Menu.separatorLength > 0) {
            CharsetPrintBuffered(Menu.decoration, Menu.separator, 4 * cell.width,
                                 (firstLine + index - first) * cell.height, 1);
        }
    }
    const int32_t moreColumn = longest > 6 ? (longest - 6) / 2 : 0;
    const int32_t moreX = (3 + moreColumn) * cell.width;
    if (first > 0) {
        CharsetPrintBuffered(Menu.decoration, "(more)", moreX, cell.height, 1);
    }
    if (last < Menu.entryCount - 1) {
        CharsetPrintBuffered(Menu.decoration, "(more)", moreX, lines * cell.height, 1);
    }
    CharsetFlush();
}

int32_t MenuRender(Camera *camera, Charset *charset)
{
    if (!camera) {
        return 0;
    }
    // The logo's flag is only asked of an open plugin, so that a menu without one records no
    // error every frame.
    const Rect *logo = LogoGetRect();
    if (logo) {
        LogoSetCameraFlag(camera, 1);
    }
    if (!charset) {
        charset = Menu.base;
    }
    CharsetMetrics cell;
    const Raster *raster = CameraGetRaster(camera);
    if (Menu.mode == MenuHidden || !charset || !raster || !CharsetGetMetrics(charset, &cell) ||
        cell.height <= 0) {
        return 0;
    }
    const int32_t height = RasterGetHeight(raster);
    if (height <= 3 * cell.height) {
        return 0;
    }
    const int32_t capacity = height / cell.height - 2;
    Menu.helpCapacity = capacity;
    if (Menu.mode == MenuHelp) {
        HelpDrawPage(camera, charset, cell.width, cell.height);
    } else {
        int32_t lines = capacity;
        if (logo && logo->height >= 0) {
            lines -= logo->height / cell.height;
        }
        // Beside the logo there may be too few lines for one entry between the two "(more)".
        if (lines < 3 || !Menu.current) {
            return 0;
        }
        MenuSettleCurrent();
        MenuScrollWindow(lines);
        MenuDrawList(charset, cell, lines);
    }
    MenuAutoRepeatTick();
    return 1;
}
