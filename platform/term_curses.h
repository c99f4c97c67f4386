// The terminal backend: the console's cells mirrored on an ncursesw screen, keys decoded
// to PC codes, the terminal restored on every way out. The mappings are pure functions.
#pragma once

#include <string>

#include "platform/term_backend.h"

// The backend the program runs on.
const TermBackend* term_curses_backend();
// Bytes the backend has written to the terminal since the program started.
long term_curses_bytes_sent();

// A key as the terminal library reports it: a key code when is_key_code (arrows,
// function keys, the library's Enter and Backspace), else a typed character.
// Returns the PC code (TERM_EXTENDED_KEY + scan code for an extended key), or -1 when
// the key has none and is dropped.
int term_pc_key(bool is_key_code, unsigned long key);

// How one attribute byte looks on a terminal with this many colours (8 or 16 and
// more): terminal colour numbers in the ANSI order, and the bold and blink flags.
struct TermCellStyle {
    int foreground;  // 0-15 on a 16-colour terminal, 0-7 on an 8-colour one
    int background;  // 0-7
    bool bold;       // the bright foreground on an 8-colour terminal
    bool blink;
};
TermCellStyle term_cell_style(int attribute, int terminal_colours);
// A PC colour number (0-15) in the terminal's numbering; the bright bit stays bit 3.
int term_ansi_colour(int pc_colour);
// The colour pair that shows this style's two colours: distinct for each of the
// foreground_colours x 8 combinations and below pairs_available. With room to spare
// pair 0 (the terminal's own colours) is left unused; with exactly enough, light grey on
// black is pair 0, which the backend then sets to those colours.
int term_colour_pair(int foreground, int background, int foreground_colours, int pairs_available);

// Rows first_row..last_row of the screen as they are left on the user's screen at the
// end: UTF-8 glyphs with colour sequences (the normal attribute as the terminal's own
// colours), trailing normal blanks dropped, each row ending "\r\n".
std::string term_banner_text(const TermScreen& screen, int first_row, int last_row, int colours);
