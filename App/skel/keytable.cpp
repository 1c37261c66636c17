// Key translation: the table from key index (PC set-1 scan code, plus 0x80 for extended keys,
// as on a 102-key keyboard) to the skeleton's key codes. Entry point: KeyCodeFromIndex.
#include <array>

#include "App/skel/skeleton.h"

// Evaluated at compile time to initialise KeyTable. Entries are unsigned char, so a key code must
// fit in 0 to 255. Letters are stored in lower case, and Shift plays no part here.
static constexpr std::array<unsigned char, 256> BuildKeyTable()
{
    std::array<unsigned char, 256> t{};
    // Every slot starts as KeyNone, so an index not assigned below, such as the 0 PlatformKeyIndex
    // gives for a key without a scan code, yields KeyNone.
    for (unsigned char &code : t) {
        code = KeyNone;
    }
    t[0x01] = KeyEscape;
    const char digits[] = "1234567890";       // 0x02-0x0B
    // The zero comes last, as on the keyboard row: i = 9 puts '0' at 0x0B. The bound leaves out
    // the string's terminator.
    for (int i = 0; i < 10; ++i) {
        t[0x02 + i] = digits[i];
    }
    t[0x0C] = '-';
    t[0x0D] = '=';
    t[0x0E] = KeyBackspace;
    t[0x0F] = KeyTab;
    const char row1[] = "qwertyuiop";          // 0x10-0x19
    for (int i = 0; i < 10; ++i) {
        t[0x10 + i] = row1[i];
    }
    t[0x1A] = '[';
    t[0x1B] = ']';
    t[0x1C] = KeyEnter;
    t[0x1D] = KeyLeftControl;
    const char row2[] = "asdfghjkl";           // 0x1E-0x26
    for (int i = 0; i < 9; ++i) {
        t[0x1E + i] = row2[i];
    }
    t[0x27] = ';';
    t[0x28] = '\'';
    t[0x29] = '`';
    t[0x2A] = KeyLeftShift;
    t[0x2B] = '#';
    const char row3[] = "zxcvbnm";             // 0x2C-0x32
    for (int i = 0; i < 7; ++i) {
        t[0x2C + i] = row3[i];
    }
    t[0x33] = ',';
    t[0x34] = '.';
    t[0x35] = '/';
    t[0x36] = KeyRightShift;
    t[0x37] = KeyPadMultiply;
    t[0x38] = KeyLeftAlt;
    t[0x39] = ' ';
    t[0x3A] = KeyCapsLock;
    for (int i = 0; i < 10; ++i) {             // F1-F10 at 0x3B-0x44
        // Relies on consecutive function key codes: i = 9 stores KeyF1 + 9 at 0x44.
        t[0x3B + i] = KeyF1 + i;
    }
    t[0x45] = KeyNumLock;
    t[0x47] = KeyHome;                         // pad 7 gives the Home code
    t[0x48] = KeyPad8;
    t[0x49] = KeyPad9;
    t[0x4A] = KeyPadMinus;
    t[0x4B] = KeyPad4;
    t[0x4C] = KeyPad5;
    t[0x4D] = KeyPad6;
    t[0x4E] = KeyPadPlus;
    t[0x4F] = KeyPad1;
    t[0x50] = KeyPad2;
    t[0x51] = KeyPad3;
    t[0x52] = KeyPad0;
    t[0x53] = KeyPadPoint;
    t[0x56] = '\\';
    // F11 and F12 sit apart because 0x45, right after F10, is Num Lock.
    t[0x57] = KeyF1 + 10;
    t[0x58] = KeyF12;
    // Extended keys from here on: 0x1C + 0x80 = 0x9C tells the pad's Enter from the main one.
    t[0x9C] = KeyPadEnter;
    t[0x9D] = KeyRightControl;
    t[0xB5] = KeyPadDivide;
    t[0xB8] = KeyRightAlt;
    t[0xC5] = KeyNumLock;
    // Same code as 0x47, so only the key index tells these two keys apart.
    t[0xC7] = KeyHome;
    t[0xC8] = KeyUp;
    t[0xC9] = KeyPageUp;
    t[0xCB] = KeyLeft;
    t[0xCD] = KeyRight;
    t[0xCF] = KeyEnd;
    t[0xD0] = KeyDown;
    t[0xD1] = KeyPageDown;
    t[0xD2] = KeyInsert;
    t[0xD3] = KeyDelete;
    return t;
}

static constexpr std::array<unsigned char, 256> KeyTable = BuildKeyTable();

int32_t KeyCodeFromIndex(int32_t keyIndex)
{
    // The array's operator[] does no range check, so indices outside the table are turned away
    // first.
    if (keyIndex < 0 || keyIndex > 255) {
        return KeyNone;
    }
    return KeyTable[keyIndex];
}
