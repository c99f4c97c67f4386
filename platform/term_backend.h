// The record of operations through which the console reaches a screen and keyboard:
// the ncursesw terminal for the program, a scripted one for tests.
#pragma once

// Keys arrive from a backend already as PC codes: 0-255 for a plain key, or
// TERM_EXTENDED_KEY + scan code for an extended one (arrows, function keys).
constexpr int TERM_EXTENDED_KEY = 0x100;

// What the backend mirrors: the console's cells and cursor, read only.
struct TermScreen {
    const unsigned char* cells;  // 80x25 cells, 2 bytes each: CP437 code, attribute
    int cursor_x;                // 1-based column
    int cursor_y;                // 1-based row
    int cursor_shape;            // 0 hidden, 1 solid block, 2 normal underline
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
