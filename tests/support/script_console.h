// The console on a scripted backend for tests: keys come from a list, nothing is
// shown, the cell buffer is read directly, the screen is kept as it stood at every
// key read, so a test can see what a modal routine showed while it waited, and the
// clock moves only when the test moves it.
#pragma once

#include <string>
#include <vector>

#include "platform/term_backend.h"

// PC key codes as a backend delivers them.
constexpr int KEY_ENTER = CODE_ENTER;
constexpr int KEY_ESC = CODE_ESC;
constexpr int KEY_BACKSPACE = CODE_BACKSPACE;
constexpr int KEY_UP = term_extended_key(SCAN_UP);
constexpr int KEY_DOWN = term_extended_key(SCAN_DOWN);
constexpr int KEY_LEFT = term_extended_key(SCAN_LEFT);
constexpr int KEY_RIGHT = term_extended_key(SCAN_RIGHT);
constexpr int KEY_F1 = term_extended_key(SCAN_F1);

// Opens the console on the script with these keys queued. A test that asks for more
// keys than it queued fails at once, naming the screen it stopped on. Returns false
// when the console did not open.
bool script_console_open(const std::vector<int>& keys = {});
void script_console_add_keys(const std::vector<int>& keys);
// Replaces whatever is still queued with these keys.
void script_console_set_keys(const std::vector<int>& keys);
void script_console_close();
int script_keys_left();
// How many times the backend was suspended for a child program and resumed.
int script_suspend_count();
// How many times the console handed the screen to the backend, and rang the bell.
int script_flush_count();
int script_bell_count();
// The backend's clock: it starts at 0 when the console opens and moves only when told.
void script_advance_clock(long long ms);

// The screen as the backend saw it at one key read.
struct ScreenSnapshot {
    std::vector<unsigned char> cells;  // SCREEN_BYTES: CP437 code, attribute per cell
    int cursor_x;
    int cursor_y;
    int cursor_shape;
};
// One snapshot per key read since the console was opened, oldest first.
const std::vector<ScreenSnapshot>& script_snapshots();
// Row y's characters from `from` to `to` and one cell's attribute in a snapshot, 1-based.
std::string snapshot_row(const ScreenSnapshot& shot, int y, int from, int to);
int snapshot_attr(const ScreenSnapshot& shot, int x, int y);
// Called at every key read, after the snapshot and before the key is handed out, so a
// test can record more of the moment (the current directory, say). Opening the console
// clears it; nullptr clears it too.
void script_on_key_read(void (*hook)());

// Cell access, 1-based (x, y).
int cell_char(int x, int y);
int cell_attr(int x, int y);
// Row y's characters from column `from` to `to` as bytes (CP437 codes).
std::string row_text(int y, int from = 1, int to = TERM_COLUMNS);
// The columns of the progress bar's row, from its first cell to the blank before
// "100%" (26 to 54 of row 19), that carry a mark, in order.
std::vector<int> progress_marks();
// The whole screen as one line of text a row, for failure messages.
std::string screen_dump();
