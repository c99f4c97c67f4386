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

// Plain keys with a control code.
constexpr int CODE_CTRL_C = 3;
constexpr int CODE_BACKSPACE = 8;
constexpr int CODE_TAB = 9;
constexpr int CODE_ENTER = 13;
constexpr int CODE_ESC = 27;

// Scan codes of the extended keys, one block for each group of keys.

// Cursor and editing keys.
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

// Function keys: F1-F10 in one run, F11 and F12 in a later one.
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
constexpr int SCAN_F11 = 133;
constexpr int SCAN_F12 = 134;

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
    // Waits for one key (flushing first is the console's job); returns a PC code as above.
    int (*read_key)(const TermScreen& screen);
    // Hands the terminal to a child program (cooked mode) and takes it back after.
    void (*suspend)();
    void (*resume)(const TermScreen& screen);
    // Gives the screen back; rows first_row..last_row (1-based, may be empty when
    // first_row > last_row) are printed on the user's own screen, in their colours.
    void (*stop)(const TermScreen& screen, int first_row, int last_row);
};
