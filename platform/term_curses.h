// The terminal backend: the console's cells mirrored on an ncursesw screen, keys decoded
// to PC codes, the terminal restored on every way out. The mappings are pure functions.
#pragma once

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
// foreground_colours x 8 combinations, from 0 to foreground_colours * 8 - 1, with
// light grey on black as pair 0 (the terminal's default pair, set to those colours).
int term_colour_pair(int foreground, int background, int foreground_colours);
