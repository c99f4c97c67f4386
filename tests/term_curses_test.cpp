// The terminal backend's mappings: PC colours to terminal colours and attributes, the
// numbering of colour pairs, glyphs in a character set without them, the banner, and
// the cursor's shapes on the terminals players use.
#include "platform/term_curses.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the mapping functions on small tables of inputs and compares the results with literal
// values; the loops label their expectations with the row, so that a failure names the case that
// broke. The banner tests fill an 80 by 25 cell buffer through screen_with and compare the exact
// bytes of the text made from it. The glyph test passes a predicate in place of a locale's
// character set. The cursor test alone reads installed terminal descriptions: setupterm loads one,
// described copies its strings, and cursor_on_after replays the resulting sequence to find the
// cursor's state.
TEST(TermCursesTest, PcColoursSwapRedAndBlueForTheTerminal) {
    // PC order: black blue green cyan red magenta brown grey, then the bright ones.
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) {
        // Blue is bit 0 and red bit 2 of a PC colour, and the terminal has them the other way
        // round, so these two bits trade places while green (bit 1) and brightness (bit 3) stay.
        // PC 3, binary 011, becomes 110, which is 6; PC 9 becomes 12.
        EXPECT_EQ(term_ansi_colour(pc), ansi[pc]) << "PC colour " << pc;
    }
}

// The low four bits of an attribute are the foreground, the next three the background, and the top
// bit is blink. With eight colours a bright foreground loses 8 and turns bold instead. For 0xCF on
// 8 colours, foreground 15 becomes 7 with bold, background 4 becomes terminal colour 1, and blink
// is set.
TEST(TermCursesTest, AttributesOnSixteenAndEightColourTerminals) {
    struct StyleCase {
        int attribute;
        int colours;
        // Both are in the terminal's order, so 0x1F expects background 4 where the attribute
        // itself holds 1.
        int foreground, background;
        bool bold, blink;
    };
    // clang-format off
    const StyleCase cases[] = {
        {0x07, 16, 7, 0, false, false},  {0x07, 8, 7, 0, false, false},
        {0x1F, 16, 15, 4, false, false}, {0x1F, 8, 7, 4, true, false},
        {0x4E, 16, 11, 1, false, false}, {0x4E, 8, 3, 1, true, false},
        {0x70, 8, 0, 7, false, false},   {0x3B, 16, 14, 6, false, false},
        {0x9E, 16, 11, 4, false, true},  {0xCF, 8, 7, 1, true, true},
        {0x08, 16, 8, 0, false, false},  {0x08, 8, 0, 0, true, false},
        {0x61, 256, 4, 3, false, false},
    };
    // clang-format on
    for (const StyleCase& c : cases) {
        const TermCellStyle style = term_cell_style(c.attribute, c.colours);
        const std::string row = "attribute 0x" + std::to_string(c.attribute) + " on " +
                                std::to_string(c.colours) + " colours";
        EXPECT_EQ(style.foreground, c.foreground) << row;
        EXPECT_EQ(style.background, c.background) << row;
        EXPECT_EQ(style.bold, c.bold) << row;
        EXPECT_EQ(style.blink, c.blink) << row;
    }
}

// Eight backgrounds times the foregrounds must each get a pair of their own. With 8 foregrounds
// and 64 pairs, or 16 and 128, the combinations fill the range exactly, so pair 0 has to be used;
// with more pairs to spare it must stay free.
TEST(TermCursesTest, ColourPairsAreDistinctAndFitTheTerminal) {
    struct PairCase {
        int foregrounds;
        int pairs_available;
        bool uses_pair_zero;
    };
    const PairCase cases[] = {
        {8, 64, true}, {8, 256, false}, {16, 128, true}, {16, 256, false}, {16, 65536, false},
    };
    for (const PairCase& c : cases) {
        const std::string row = std::to_string(c.foregrounds) + " colours, " +
                                std::to_string(c.pairs_available) + " pairs";
        // A fresh set for each row, since pair numbers need to differ only within one terminal.
        std::set<int> seen;
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < c.foregrounds; ++foreground) {
                const int pair =
                    term_colour_pair(foreground, background, c.foregrounds, c.pairs_available);
                const std::string cell =
                    row + ": " + std::to_string(foreground) + " on " + std::to_string(background);
                EXPECT_GE(pair, c.uses_pair_zero ? 0 : 1) << cell;
                EXPECT_LT(pair, c.pairs_available) << cell;
                // insert reports false in second when the number is already in the set, which
                // means two colour combinations would share a pair.
                EXPECT_TRUE(seen.insert(pair).second) << cell << " shares pair " << pair;
            }
        }
        // Where pair 0 is needed it must go to grey on black, the normal text colours, and to no
        // other combination; where it is not needed, even grey on black gets another number.
        EXPECT_EQ(term_colour_pair(7, 0, c.foregrounds, c.pairs_available) == 0, c.uses_pair_zero)
            << row;
    }
}

// A screen of normal blanks with the given runs of text: (column, attribute, text).
struct TextRun {
    // Counted from 1, as the row given to screen_with is.
    int x;
    int attribute;
    const char* text;
};
// Each cell is two bytes, the character and then its attribute, in rows of 80 cells. A run at
// column 4 of row 3 starts at ((3 - 1) * 80 + 4 - 1) * 2 = byte 326. Runs must fit in their row,
// because the index simply goes on into the next one.
std::vector<unsigned char> screen_with(int row, const std::vector<TextRun>& runs) {
    std::vector<unsigned char> cells(80 * 25 * 2);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    // Runs are written in order, so a later one replaces an earlier one where they overlap.
    for (const TextRun& run : runs) {
        for (size_t i = 0; i < std::strlen(run.text); ++i) {
            const size_t at = ((row - 1) * 80 + run.x - 1 + i) * 2;
            cells[at] = static_cast<unsigned char>(run.text[i]);
            cells[at + 1] = static_cast<unsigned char>(run.attribute);
        }
    }
    return cells;
}

// Normal text (0x07) gets a bare reset, so that it keeps the terminal's own colours; other
// attributes are spelt out in full after a 0 and are reset at the end. For 0x1E on 16 colours, PC
// yellow 14 is terminal 11, written 90 + 3 = 93, and background 1 is terminal 4, written 44.
// Normal blanks at the end of a row are dropped.
TEST(TermCursesTest, BannerRowsInTheirColours) {
    struct BannerCase {
        const char* name;
        std::vector<TextRun> runs;
        int colours;
        std::string expected;
        // Rows that leave this out expect UTF-8 output; false asks for the locale's character set
        // instead.
        bool utf8 = true;
    };
    // clang-format off
    const std::vector<BannerCase> cases = {
        {"empty row", {}, 16, "\r\n"},
        {"normal text uses the terminal's colours", {{1, 0x07, "ok"}}, 16, "\033[0mok\r\n"},
        {"bright colour on 16 colours", {{1, 0x0B, "Hi"}}, 16, "\033[0;96;40mHi\033[0m\r\n"},
        {"bright colour on 8 colours is bold", {{1, 0x0B, "Hi"}}, 8, "\033[0;1;36;40mHi\033[0m\r\n"},
        {"blink", {{1, 0x8C, "!"}}, 16, "\033[0;5;91;40m!\033[0m\r\n"},
        {"colour changes within the row",
         {{1, 0x07, "a"}, {2, 0x0A, "b"}, {3, 0x07, "c"}}, 16,
         "\033[0ma\033[0;92;40mb\033[0mc\r\n"},
        {"glyphs as UTF-8", {{1, 0x07, "\xc4\x1b"}}, 16, "\033[0m\u2500\u2190\r\n"},
        {"leading blanks kept", {{4, 0x07, "x"}}, 16, "\033[0m   x\r\n"},
        {"coloured trailing blank kept", {{1, 0x07, "x"}, {2, 0x70, " "}}, 16,
         "\033[0mx\033[0;30;47m \033[0m\r\n"},
        {"background in terminal order", {{1, 0x1E, "w"}}, 16, "\033[0;93;44mw\033[0m\r\n"},
        // The tests run in the C locale, whose character set is ASCII.
        {"glyphs outside the character set as stand-ins", {{1, 0x07, "\xc4\x1b\x82"}}, 16,
         "\033[0m-<e\r\n", false},
        {"ASCII as itself outside UTF-8", {{1, 0x0B, "Hi"}}, 16, "\033[0;96;40mHi\033[0m\r\n",
         false},
    };
    // clang-format on
    for (const BannerCase& c : cases) {
        const std::vector<unsigned char> cells = screen_with(3, c.runs);
        const TermScreen screen = {cells.data(), 1, 4, 2};
        EXPECT_EQ(term_banner_text(screen, 3, 3, c.colours, c.utf8), c.expected) << c.name;
    }
}

TEST(TermCursesTest, BannerCoversExactlyTheGivenRows) {
    std::vector<unsigned char> cells = screen_with(1, {{1, 0x07, "one"}});
    const std::vector<unsigned char> row3 = screen_with(3, {{1, 0x07, "three"}});
    // A row is 80 cells of 2 bytes, so this copies row 3 into place and leaves row 2 blank between
    // two rows of text.
    std::memcpy(&cells[2 * 160], &row3[2 * 160], 160);
    const TermScreen screen = {cells.data(), 1, 4, 2};
    EXPECT_EQ(term_banner_text(screen, 1, 3, 16, true), "\033[0mone\r\n\r\n\033[0mthree\r\n");
    EXPECT_EQ(term_banner_text(screen, 3, 3, 16, true), "\033[0mthree\r\n");
    // A last row before the first gives no text at all, not even a line end.
    EXPECT_EQ(term_banner_text(screen, 1, 0, 16, true), "");
}

// The three predicates answer for a Unicode character, not a PC code, and so the glyph cases do
// not depend on the locale the tests run in.
bool shows_all(char32_t) { return true; }
bool shows_latin1(char32_t character) { return character <= 0xFF; }
bool shows_ascii(char32_t character) { return character < 0x80; }

TEST(TermCursesTest, GlyphsInTheLocalesCharacterSet) {
    struct GlyphCase {
        const char* name;
        bool (*shows)(char32_t);
        int code;
        char32_t character;
        bool line_drawing;
        bool reverse;
    };
    // clang-format off
    const GlyphCase cases[] = {
        {"UTF-8: the frame's corner", shows_all, 0xDA, U'\u250C', false, false},
        {"UTF-8: the dark shade", shows_all, 0xB2, U'\u2593', false, false},
        {"Latin-1: e acute as itself", shows_latin1, 0x82, U'\u00E9', false, false},
        {"Latin-1: pound sign as itself", shows_latin1, 0x9C, U'\u00A3', false, false},
        {"Latin-1: the corner from the line-drawing set", shows_latin1, 0xDA, U'l', true, false},
        {"Latin-1: the light shade as the checkerboard", shows_latin1, 0xB0, U'a', true, false},
        {"Latin-1: the dark shade as the checkerboard reversed", shows_latin1, 0xB2, U'a', true,
         true},
        {"Latin-1: the full block as a reversed blank", shows_latin1, 0xDB, U' ', false, true},
        {"Latin-1: a face as a letter", shows_latin1, 0x01, U'o', false, false},
        {"ASCII: e acute without its accent", shows_ascii, 0x82, U'e', false, false},
        {"ASCII: the horizontal line from the line-drawing set", shows_ascii, 0xC4, U'q', true,
         false},
        {"ASCII: a letter as itself", shows_ascii, 0x41, U'A', false, false},
    };
    // clang-format on
    for (const GlyphCase& c : cases) {
        const TermGlyph glyph = term_glyph(static_cast<unsigned char>(c.code), c.shows);
        // Compared as unsigned, so that a mismatch prints the two code numbers.
        EXPECT_EQ(static_cast<unsigned>(glyph.character), static_cast<unsigned>(c.character))
            << c.name;
        EXPECT_EQ(glyph.line_drawing, c.line_drawing) << c.name;
        EXPECT_EQ(glyph.reverse, c.reverse) << c.name;
    }
}

// A terminal description's string capability without its padding; empty when absent.
std::string described(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    // tigetstr returns null for an absent capability and -1 for a name that is no string
    // capability; neither may reach the std::string below.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    // A copy is needed because the text belongs to the loaded description, which the caller
    // releases with del_curterm.
    std::string text = value;
    for (size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<")) {
        // Removes one delay mark, both ends included: in ESC [?25l$<5> the mark starts at 6 and
        // its > is at 9, so 4 characters go.
        text.erase(at, text.find('>', at) - at + 1);
    }
    return text;
}

// Whether the cursor is on after `bytes`, starting from `on`: the DEC private mode 25
// is what a terminal (and tmux's cursor flag) goes by, alone or among other modes.
bool cursor_on_after(const std::string& bytes, bool on) {
    for (size_t at = bytes.find("\033[?"); at != std::string::npos;
         at = bytes.find("\033[?", at + 1)) {
        // A sequence ending in another letter, such as ESC [?0c, makes this run on into the
        // following one. That does no harm: the text then holds ?25 and not ;25;, and the outer
        // search still visits the following sequence by itself.
        const size_t end = bytes.find_first_of("hl", at);
        if (end == std::string::npos) break;
        // The semicolons at both ends make 25 match only as a whole number: 12;25 contains it, 125
        // does not.
        const std::string modes = ";" + bytes.substr(at + 3, end - at - 3) + ";";
        if (modes.find(";25;") != std::string::npos) on = bytes[end] == 'h';
    }
    return on;
}

// Every shape on the installed descriptions, whether the cursor was on or off before:
// hidden is off, a shown one is on, and the solid block ends in the terminal's
// very-visible look where it has one.
TEST(TermCursesTest, CursorShapesOnEveryTerminalType) {
    const char* const terminals[] = {"xterm",         "xterm-256color", "screen", "screen-256color",
                                     "tmux-256color", "linux",          "vt100"};
    const int shapes[] = {TERM_CURSOR_HIDDEN, TERM_CURSOR_SOLID, TERM_CURSOR_NORMAL};
    for (const char* terminal : terminals) {
        int status = 0;
        // Given a status pointer, setupterm returns ERR for a description that is not installed;
        // with null it would print a message and exit the test program.
        ASSERT_EQ(setupterm(terminal, STDOUT_FILENO, &status), OK) << terminal;
        const TermCursorCapabilities capabilities = {described("civis"), described("cnorm"),
                                                     described("cvvis")};
        // Frees the description before the next one is loaded; the capabilities are copies and
        // stay usable.
        del_curterm(cur_term);
        for (int shape : shapes) {
            const std::string row = std::string(terminal) + ", shape " + std::to_string(shape);
            const std::string sequence = term_cursor_sequence(shape, capabilities);
            // A sequence that never touches mode 25 would leave the state as it was and pass from
            // one start only, so both are tried.
            for (bool on_before : {false, true}) {
                EXPECT_EQ(cursor_on_after(sequence, on_before), shape != TERM_CURSOR_HIDDEN)
                    << row << (on_before ? ", on before" : ", off before");
            }
            const std::string& look = capabilities.very_visible;
            if (shape == TERM_CURSOR_SOLID && !look.empty()) {
                // Without this check a sequence shorter than the look would make the subtraction
                // below wrap round.
                ASSERT_GE(sequence.size(), look.size()) << row;
                EXPECT_EQ(sequence.substr(sequence.size() - look.size()), look) << row;
            }
        }
    }
}

}  // namespace
