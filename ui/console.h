// The 80x25 colour text screen and the keyboard, as every part of the switcher uses
// them: a cell buffer that is the truth, mirrored by a backend (terminal or test script).
#pragma once

#include "platform/term_backend.h"

// The screen as the backend lays it out.
constexpr int SCREEN_COLUMNS = TERM_COLUMNS;
constexpr int SCREEN_ROWS = TERM_ROWS;
constexpr int SCREEN_BYTES = TERM_SCREEN_BYTES;
constexpr int NORMAL_ATTRIBUTE = TERM_NORMAL_ATTRIBUTE;

// The sixteen PC text colours; 8-15 are the light variants of 0-7.
constexpr int BLACK = 0;
constexpr int BLUE = 1;
constexpr int GREEN = 2;
constexpr int CYAN = 3;
constexpr int RED = 4;
constexpr int MAGENTA = 5;
constexpr int BROWN = 6;
constexpr int LIGHT_GREY = 7;
constexpr int DARK_GREY = 8;
constexpr int LIGHT_BLUE = 9;
constexpr int LIGHT_GREEN = 10;
constexpr int LIGHT_CYAN = 11;
constexpr int LIGHT_RED = 12;
constexpr int LIGHT_MAGENTA = 13;
constexpr int YELLOW = 14;
constexpr int WHITE = 15;

// Cursor shapes set_cursor_shape takes.
constexpr int CURSOR_HIDDEN = TERM_CURSOR_HIDDEN;
constexpr int CURSOR_SOLID = TERM_CURSOR_SOLID;
constexpr int CURSOR_NORMAL = TERM_CURSOR_NORMAL;

// What read_key returns for an extended key; its scan code comes with the next call.
constexpr int CODE_EXTENDED = 0;

// read_line's buffer: the most it may hold (its NUL included), set by the caller; the
// count of characters read; then the text and its NUL.
constexpr int LINE_MAXIMUM_BYTE = 0;
constexpr int LINE_COUNT_BYTE = 1;
constexpr int LINE_TEXT_START = 2;

// The 80x25 colour text mode, the only one set_text_mode is asked for.
constexpr int COLOUR_TEXT_MODE = 3;

struct ConsoleState {
    int attribute;
    int x;  // cursor column, 1-based
    int y;  // cursor row, 1-based
};

void set_text_mode(int mode);
void clear_screen();
void set_cursor_shape(int shape);
void goto_xy(int x, int y);
void write_text(const char* text);
// Formatted print (only %s is used); returns the number of characters written.
int write_format(const char* format, ...);
void set_attribute(int attribute);
void set_foreground(int colour);
void set_background(int colour);
void clear_to_eol();
void save_rect(int left, int top, int right, int bottom, unsigned char* buffer);
void restore_rect(int left, int top, int right, int bottom, const unsigned char* buffer);
int read_key();
// Echoes typed characters until Enter; Backspace and Left erase one. The buffer is laid
// out as LINE_ above.
void read_line(unsigned char* buffer);
void get_console_state(ConsoleState* state);
int cursor_row();

// --- the console's own management, not drawing ---

// Attaches a backend and starts it; the buffer is cleared to blanks in NORMAL_ATTRIBUTE,
// the cursor at (1, 1), shape normal, no key pending. Returns false if the backend
// could not start.
bool console_open(const TermBackend* backend);
// Stops the backend; the rows written since the last clear_screen stay on the user's
// screen (the exit banner).
void console_close();
// Hands what changed to the backend now, before work that may take a while: drawn cells
// otherwise reach it once a frame old, or when the program waits.
void console_flush();
// The program's own way out, for the player who asks to leave while the program waits
// for a key and the screen cannot be shown (a terminal too small for it); it does not
// return. Without one, read_key gives Esc then.
void console_on_leave_request(void (*leave)());
// Around a child program: flush and lend it the terminal; take it back, redrawing
// nothing (the buffer is still the truth; what the child wrote stays until drawn over).
void console_suspend();
void console_resume();

// Read access for tests and backends.
const unsigned char* console_cells();
int console_attribute();
int console_cursor_shape();
