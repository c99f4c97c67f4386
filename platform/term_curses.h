// The terminal backend: the console's cells mirrored on an ncursesw screen in what the
// locale's character set can show, keys decoded to PC codes (platform/term_keys.h), the
// terminal restored on every way out. The mappings are pure functions.
#pragma once

#include <string>

#include "platform/term_backend.h"

// The backend the program runs on.
const TermBackend* term_curses_backend();
// Why the last start failed, as a sentence for the player (what is wrong and what to
// do); empty when it did not fail.
const char* term_curses_refusal();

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

// How a cell's code is drawn where the character set shows only the characters `shows`
// accepts: its own glyph, else its fallback (platform/cp437.h): a VT100 line-drawing
// letter, or an ASCII stand-in; either may be shown in reverse video.
struct TermGlyph {
    char32_t character;
    bool line_drawing;
    bool reverse;
};
TermGlyph term_glyph(unsigned char code, bool (*shows)(char32_t));

// A terminal description's three cursor capabilities (civis, cnorm, cvvis), each empty
// where the description has none.
struct TermCursorCapabilities {
    std::string invisible;
    std::string normal;
    std::string very_visible;
};
// The bytes that give the cursor a shape (one of the TERM_CURSOR_ shapes) from any shape
// before: a shown cursor is always switched on, since a terminal's very-visible
// sequence may only change how a cursor that is on looks (screen's and tmux's);
// where the description cannot hide or show the cursor, the DEC private mode does.
std::string term_cursor_sequence(int shape, const TermCursorCapabilities& capabilities);

// Rows first_row..last_row of the screen as they are left on the user's screen at the
// end, with colour sequences (the normal attribute as the terminal's own colours),
// trailing normal blanks dropped, each row ending "\r\n". The glyphs are UTF-8 when
// utf8, else in the locale's character set where it has them, else their ASCII
// stand-ins.
std::string term_banner_text(const TermScreen& screen, int first_row, int last_row, int colours,
                             bool utf8);
