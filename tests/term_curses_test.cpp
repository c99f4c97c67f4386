// The terminal backend's mappings: terminal keys to PC codes, PC colours to terminal
// colours and attributes, and the numbering of colour pairs.
#include "platform/term_curses.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>

#include <set>

namespace {

constexpr int EXT = TERM_EXTENDED_KEY;

TEST(TermCursesTest, KeysBecomePcCodes) {
    struct KeyCase {
        const char* name;
        bool is_key_code;
        unsigned long key;
        int expected;
    };
    const KeyCase cases[] = {
        {"up", true, KEY_UP, EXT + 72},
        {"down", true, KEY_DOWN, EXT + 80},
        {"left", true, KEY_LEFT, EXT + 75},
        {"right", true, KEY_RIGHT, EXT + 77},
        {"home", true, KEY_HOME, EXT + 71},
        {"end", true, KEY_END, EXT + 79},
        {"page up", true, KEY_PPAGE, EXT + 73},
        {"page down", true, KEY_NPAGE, EXT + 81},
        {"insert", true, KEY_IC, EXT + 82},
        {"delete", true, KEY_DC, EXT + 83},
        {"F1", true, KEY_F(1), EXT + 59},
        {"F5", true, KEY_F(5), EXT + 63},
        {"F10", true, KEY_F(10), EXT + 68},
        {"F11", true, KEY_F(11), EXT + 133},
        {"F12", true, KEY_F(12), EXT + 134},
        {"keypad enter", true, KEY_ENTER, 13},
        {"backspace key code", true, KEY_BACKSPACE, 8},
        {"shifted F1 has no PC code", true, KEY_F(13), -1},
        {"mouse has no PC code", true, KEY_MOUSE, -1},
        {"carriage return", false, '\r', 13},
        {"line feed is Enter", false, '\n', 13},
        {"DEL is Backspace", false, 127, 8},
        {"ctrl-h is Backspace", false, 8, 8},
        {"escape", false, 27, 27},
        {"ctrl-c", false, 3, 3},
        {"tab", false, '\t', 9},
        {"letter", false, 'a', 'a'},
        {"capital K is not the left arrow", false, 'K', 'K'},
        {"backslash", false, '\\', '\\'},
        {"a umlaut", false, 0x00E4, 0x84},
        {"sharp s", false, 0x00DF, 0xE1},
        {"light shade", false, 0x2591, 0xB0},
        {"pound sign", false, 0x00A3, 0x9C},
        {"euro sign is not in the code page", false, 0x20AC, -1},
        {"cjk is not in the code page", false, 0x4E2D, -1},
        {"NUL is dropped", false, 0, -1},
        {"a key code's number typed as a character", false, KEY_UP, -1},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(term_pc_key(c.is_key_code, c.key), c.expected) << c.name;
    }
}

TEST(TermCursesTest, PcColoursSwapRedAndBlueForTheTerminal) {
    // PC order: black blue green cyan red magenta brown grey, then the bright ones.
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(term_ansi_colour(pc), ansi[pc]) << "PC colour " << pc;
    }
}

TEST(TermCursesTest, AttributesOnSixteenAndEightColourTerminals) {
    struct StyleCase {
        int attribute;
        int colours;
        int foreground, background;
        bool bold, blink;
    };
    const StyleCase cases[] = {
        {0x07, 16, 7, 0, false, false},  {0x07, 8, 7, 0, false, false},
        {0x1F, 16, 15, 4, false, false}, {0x1F, 8, 7, 4, true, false},
        {0x4E, 16, 11, 1, false, false}, {0x4E, 8, 3, 1, true, false},
        {0x70, 8, 0, 7, false, false},   {0x3B, 16, 14, 6, false, false},
        {0x9E, 16, 11, 4, false, true},  {0xCF, 8, 7, 1, true, true},
        {0x08, 16, 8, 0, false, false},  {0x08, 8, 0, 0, true, false},
        {0x61, 256, 4, 3, false, false},
    };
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

TEST(TermCursesTest, ColourPairsAreDistinctAndFitTheTerminal) {
    for (int foregrounds : {8, 16}) {
        std::set<int> seen;
        for (int background = 0; background < 8; ++background) {
            for (int foreground = 0; foreground < foregrounds; ++foreground) {
                const int pair = term_colour_pair(foreground, background, foregrounds);
                EXPECT_GE(pair, 0) << foreground << " on " << background;
                EXPECT_LT(pair, foregrounds * 8) << foreground << " on " << background;
                EXPECT_TRUE(seen.insert(pair).second)
                    << foreground << " on " << background << " shares pair " << pair;
            }
        }
        EXPECT_EQ(term_colour_pair(7, 0, foregrounds), 0) << foregrounds << " colours";
    }
}

}  // namespace
