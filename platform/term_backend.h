// The record of operations through which the console reaches a screen and keyboard:
// the ncursesw terminal for the program, a scripted one for tests. What passes between
// them is fixed here once: the cell layout, the attribute bits and the PC's key codes.
#pragma once

// --- the screen: cells ---

// TERM_COLUMNS x TERM_ROWS cells, row by row from the top left, TERM_CELL_BYTES each.
constexpr int TERM_COLUMNS = 80;
constexpr int TERM_ROWS = 25;
constexpr int TERM_CELL_BYTES = 2;
constexpr int TERM_CODE_BYTE = 0;       // a cell's CP437 code
constexpr int TERM_ATTRIBUTE_BYTE = 1;  // a cell's attribute
constexpr int TERM_SCREEN_BYTES = TERM_COLUMNS * TERM_ROWS * TERM_CELL_BYTES;

// Where cell (x, y), both 1-based, starts among the screen's bytes.
constexpr int term_cell_offset(int x, int y) {
    return ((y - 1) * TERM_COLUMNS + (x - 1)) * TERM_CELL_BYTES;
}

// --- the screen: attributes ---

// An attribute byte: the foreground colour (0-15) in the low nibble, whose bit 3 makes
// it bright, the background colour (0-7) above it, and blink in the top bit.
constexpr int TERM_FOREGROUND_MASK = 0x0F;
constexpr int TERM_BRIGHT_BIT = 0x08;
constexpr int TERM_BACKGROUND_MASK = 0x70;
constexpr int TERM_BACKGROUND_SHIFT = 4;
constexpr int TERM_BLINK_BIT = 0x80;
constexpr int TERM_NORMAL_ATTRIBUTE = 0x07;  // light grey on black

// The attribute of a foreground colour (0-15) on a background colour (0-7), no blink.
constexpr int term_attribute(int foreground, int background) {
    return (foreground & TERM_FOREGROUND_MASK) |
           ((background << TERM_BACKGROUND_SHIFT) & TERM_BACKGROUND_MASK);
}

// Cursor shapes.
constexpr int TERM_CURSOR_HIDDEN = 0;
constexpr int TERM_CURSOR_SOLID = 1;   // a full block
constexpr int TERM_CURSOR_NORMAL = 2;  // an underline

// --- the keyboard: the PC's key codes ---

// A plain key arrives as its code, 0-255 (a typed character's CP437 code, or one of the
// control codes below); an extended key as TERM_EXTENDED_KEY + its scan code.
constexpr int TERM_EXTENDED_KEY = 0x100;

constexpr int term_extended_key(int scan_code) { return TERM_EXTENDED_KEY + scan_code; }

// Not a key: the player asked to leave while the screen cannot be shown (Esc at the
// notice of a terminal too small for it). The console hands it to the program's way out.
constexpr int TERM_LEAVE_REQUEST = 0x200;

// Plain keys with a control code.
constexpr int CODE_CTRL_C = 3;
constexpr int CODE_BACKSPACE = 8;
constexpr int CODE_TAB = 9;
constexpr int CODE_LINE_FEED = 10;  // Ctrl-J, and Ctrl with Enter
constexpr int CODE_ENTER = 13;
constexpr int CODE_ESC = 27;
constexpr int CODE_CTRL_BACKSPACE = 127;

// Scan codes of the extended keys, one block for each group of keys.

// A key the PC has no code for: it still counts where any key will do, and nothing
// else takes it. The PC's own empty pair (Ctrl-Break) looks the same.
constexpr int SCAN_NONE = 0;

// Cursor and editing keys, alone or with Shift.
constexpr int SCAN_HOME = 71;
constexpr int SCAN_UP = 72;
constexpr int SCAN_PGUP = 73;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_END = 79;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_PGDN = 81;
constexpr int SCAN_INS = 82;
constexpr int SCAN_DEL = 83;

// The same keys with Ctrl.
constexpr int SCAN_CTRL_LEFT = 0x73;
constexpr int SCAN_CTRL_RIGHT = 0x74;
constexpr int SCAN_CTRL_END = 0x75;
constexpr int SCAN_CTRL_PGDN = 0x76;
constexpr int SCAN_CTRL_HOME = 0x77;
constexpr int SCAN_CTRL_PGUP = 0x84;
constexpr int SCAN_CTRL_UP = 0x8D;
constexpr int SCAN_CTRL_DOWN = 0x91;
constexpr int SCAN_CTRL_INS = 0x92;
constexpr int SCAN_CTRL_DEL = 0x93;

// The same keys with Alt.
constexpr int SCAN_ALT_HOME = 0x97;
constexpr int SCAN_ALT_UP = 0x98;
constexpr int SCAN_ALT_PGUP = 0x99;
constexpr int SCAN_ALT_LEFT = 0x9B;
constexpr int SCAN_ALT_RIGHT = 0x9D;
constexpr int SCAN_ALT_END = 0x9F;
constexpr int SCAN_ALT_DOWN = 0xA0;
constexpr int SCAN_ALT_PGDN = 0xA1;
constexpr int SCAN_ALT_INS = 0xA2;
constexpr int SCAN_ALT_DEL = 0xA3;

// Function keys: F1-F10 in one run for each shift state, F11 and F12 in a later one.
constexpr int SCAN_F1 = 59;
constexpr int SCAN_F2 = 60;
constexpr int SCAN_F3 = 61;
constexpr int SCAN_F4 = 62;
constexpr int SCAN_F5 = 63;
constexpr int SCAN_F6 = 64;
constexpr int SCAN_F7 = 65;
constexpr int SCAN_F8 = 66;
constexpr int SCAN_F9 = 67;
constexpr int SCAN_F10 = 68;
constexpr int SCAN_SHIFT_F1 = 0x54;  // to Shift-F10 0x5D
constexpr int SCAN_CTRL_F1 = 0x5E;   // to Ctrl-F10 0x67
constexpr int SCAN_ALT_F1 = 0x68;    // to Alt-F10 0x71
constexpr int SCAN_F11 = 133;
constexpr int SCAN_F12 = 134;
constexpr int SCAN_SHIFT_F11 = 0x87;
constexpr int SCAN_SHIFT_F12 = 0x88;
constexpr int SCAN_CTRL_F11 = 0x89;
constexpr int SCAN_CTRL_F12 = 0x8A;
constexpr int SCAN_ALT_F11 = 0x8B;
constexpr int SCAN_ALT_F12 = 0x8C;

// Keys of the main block that give an extended code with a shift key.
constexpr int SCAN_ALT_ESC = 0x01;
constexpr int SCAN_CTRL_2 = 0x03;  // Ctrl-2 (Ctrl-@): the PC's NUL key
constexpr int SCAN_ALT_BACKSPACE = 0x0E;
constexpr int SCAN_SHIFT_TAB = 0x0F;
constexpr int SCAN_ALT_ENTER = 0x1C;
constexpr int SCAN_CTRL_TAB = 0x94;
constexpr int SCAN_ALT_TAB = 0xA5;
constexpr int SCAN_ALT_KEYPAD_ENTER = 0xA6;
// Alt with the digit row: Alt-1 to Alt-9, Alt-0, Alt-- and Alt-= in one run.
constexpr int SCAN_ALT_1 = 0x78;

// --- the keyboard: the PC's keys and what each gives ---

// The keys that have a name rather than a character, and what the PC gives for each
// alone and with Shift, Ctrl or Alt. Where several are held, Alt wins over Ctrl and Ctrl
// over Shift, as the PC's keyboard routine tests them.
enum TermNamedKey {
    TERM_KEY_UP,
    TERM_KEY_DOWN,
    TERM_KEY_LEFT,
    TERM_KEY_RIGHT,
    TERM_KEY_HOME,
    TERM_KEY_END,
    TERM_KEY_PGUP,
    TERM_KEY_PGDN,
    TERM_KEY_INS,
    TERM_KEY_DEL,
    TERM_KEY_F1,  // F1 to F12 in order
    TERM_KEY_F12 = TERM_KEY_F1 + 11,
    TERM_KEY_ESC,
    TERM_KEY_BACKSPACE,
    TERM_KEY_TAB,
    TERM_KEY_ENTER,
    TERM_KEY_KEYPAD_ENTER,
    TERM_NAMED_KEY_COUNT
};

struct TermKeyCodes {
    int plain;
    int shift;
    int ctrl;
    int alt;
};

// What the PC gives where it has no code: see SCAN_NONE.
constexpr int TERM_NO_PC_CODE = term_extended_key(SCAN_NONE);

// A shorter name for the table below.
constexpr int term_ext(int scan_code) { return term_extended_key(scan_code); }

// F1 (index 0) to F12.
constexpr TermKeyCodes term_function_key_codes(int index) {
    if (index < 10) {
        return {term_ext(SCAN_F1 + index), term_ext(SCAN_SHIFT_F1 + index),
                term_ext(SCAN_CTRL_F1 + index), term_ext(SCAN_ALT_F1 + index)};
    }
    const int i = index - 10;
    return {term_ext(SCAN_F11 + i), term_ext(SCAN_SHIFT_F11 + i), term_ext(SCAN_CTRL_F11 + i),
            term_ext(SCAN_ALT_F11 + i)};
}

// clang-format off
constexpr TermKeyCodes TERM_NAMED_KEYS[TERM_NAMED_KEY_COUNT] = {
    // alone               with Shift               with Ctrl                  with Alt
    {term_ext(SCAN_UP),    term_ext(SCAN_UP),       term_ext(SCAN_CTRL_UP),    term_ext(SCAN_ALT_UP)},
    {term_ext(SCAN_DOWN),  term_ext(SCAN_DOWN),     term_ext(SCAN_CTRL_DOWN),  term_ext(SCAN_ALT_DOWN)},
    {term_ext(SCAN_LEFT),  term_ext(SCAN_LEFT),     term_ext(SCAN_CTRL_LEFT),  term_ext(SCAN_ALT_LEFT)},
    {term_ext(SCAN_RIGHT), term_ext(SCAN_RIGHT),    term_ext(SCAN_CTRL_RIGHT), term_ext(SCAN_ALT_RIGHT)},
    {term_ext(SCAN_HOME),  term_ext(SCAN_HOME),     term_ext(SCAN_CTRL_HOME),  term_ext(SCAN_ALT_HOME)},
    {term_ext(SCAN_END),   term_ext(SCAN_END),      term_ext(SCAN_CTRL_END),   term_ext(SCAN_ALT_END)},
    {term_ext(SCAN_PGUP),  term_ext(SCAN_PGUP),     term_ext(SCAN_CTRL_PGUP),  term_ext(SCAN_ALT_PGUP)},
    {term_ext(SCAN_PGDN),  term_ext(SCAN_PGDN),     term_ext(SCAN_CTRL_PGDN),  term_ext(SCAN_ALT_PGDN)},
    {term_ext(SCAN_INS),   term_ext(SCAN_INS),      term_ext(SCAN_CTRL_INS),   term_ext(SCAN_ALT_INS)},
    {term_ext(SCAN_DEL),   term_ext(SCAN_DEL),      term_ext(SCAN_CTRL_DEL),   term_ext(SCAN_ALT_DEL)},
    term_function_key_codes(0), term_function_key_codes(1), term_function_key_codes(2),
    term_function_key_codes(3), term_function_key_codes(4), term_function_key_codes(5),
    term_function_key_codes(6), term_function_key_codes(7), term_function_key_codes(8),
    term_function_key_codes(9), term_function_key_codes(10), term_function_key_codes(11),
    {CODE_ESC,             CODE_ESC,                CODE_ESC,                  term_ext(SCAN_ALT_ESC)},
    {CODE_BACKSPACE,       CODE_BACKSPACE,          CODE_CTRL_BACKSPACE,       term_ext(SCAN_ALT_BACKSPACE)},
    {CODE_TAB,             term_ext(SCAN_SHIFT_TAB),term_ext(SCAN_CTRL_TAB),   term_ext(SCAN_ALT_TAB)},
    {CODE_ENTER,           CODE_ENTER,              CODE_LINE_FEED,            term_ext(SCAN_ALT_ENTER)},
    {CODE_ENTER,           CODE_ENTER,              CODE_LINE_FEED,            term_ext(SCAN_ALT_KEYPAD_ENTER)},
};
// clang-format on

// The character keys of the main block by their place, a row at a time, each with the
// character it types alone and with Shift (a US keyboard). Alt with a key gives its scan
// code, which runs on along the row from the row's first; the digit row's Alt codes run
// from SCAN_ALT_1 instead. Alt with the space bar types a blank.
struct TermKeyRow {
    int alt_scan_code;  // of the row's first key
    const char* keys;
    const char* shifted;
};
// clang-format off
constexpr TermKeyRow TERM_KEY_ROWS[] = {
    {SCAN_ALT_1, "1234567890-=",  "!@#$%^&*()_+"},
    {0x10,       "qwertyuiop[]",  "QWERTYUIOP{}"},
    {0x1E,       "asdfghjkl;'`",  "ASDFGHJKL:\"~"},
    {0x2B,       "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};
// clang-format on

// Ctrl with a character key gives the letter's control code (Ctrl-A 1 to Ctrl-Z 26), or
// one of these; with any other key, nothing.
struct TermCtrlKey {
    char key;  // unshifted
    int code;
};
// clang-format off
constexpr TermCtrlKey TERM_CTRL_KEYS[] = {
    {'[', 0x1B}, {'\\', 0x1C}, {']', 0x1D}, {'6', 0x1E}, {'-', 0x1F},
    {'2', term_ext(SCAN_CTRL_2)}, {' ', ' '},
};
// clang-format on

// --- the record ---

// What the backend mirrors: the console's cells and cursor, read only.
struct TermScreen {
    const unsigned char* cells;  // TERM_SCREEN_BYTES, laid out as above
    int cursor_x;                // 1-based column
    int cursor_y;                // 1-based row
    int cursor_shape;            // one of the TERM_CURSOR_ shapes
};

struct TermBackend {
    // Takes over the screen; returns false when that is impossible.
    bool (*start)();
    // Sends the cells that changed since the last flush, and the cursor.
    void (*flush)(const TermScreen& screen);
    // Waits for one key (flushing first is the console's job); returns a PC code as
    // above, or TERM_LEAVE_REQUEST.
    int (*read_key)(const TermScreen& screen);
    // Lends the terminal to a child program and takes it back after; the screen stays as
    // the child left it, nothing is redrawn.
    void (*suspend)();
    void (*resume)(const TermScreen& screen);
    // Gives the screen back; rows first_row..last_row (1-based, may be empty when
    // first_row > last_row) are printed on the user's own screen, in their colours.
    void (*stop)(const TermScreen& screen, int first_row, int last_row);
    // Rings the bell, as code 7 written to the screen does.
    void (*ring_bell)();
    // Milliseconds on a clock that only goes forward: when drawn cells are due.
    long long (*now_ms)();
};
