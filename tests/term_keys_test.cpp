// Terminal keys to PC codes: the library's key codes and names, typed characters,
// escape sequences the library left alone, and Alt by an Esc in front of a key.
#include "platform/term_keys.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>

#include <string>

namespace {

// Follows a key from what the terminal delivers to the number a PC program would read. A key press
// comes either from term_library_key, for codes and characters the curses library returns, or from
// term_sequence_key, for the text after an Esc; term_with_alt may change a press in between, and
// term_pc_code gives the final number. term_sequence_open stands beside this path and says whether
// a sequence still lacks its end. The tests are tables of literal PC codes, with EXT added for
// keys that have an extended code instead of a character.
constexpr int EXT = TERM_EXTENDED_KEY;
// Expected both for real keys the PC has no code for, such as the mouse or the euro sign, and for
// text that is no key.
constexpr int NONE = TERM_NO_PC_CODE;

// Joins the two steps from library input to PC code. The defaults suit keys that need neither a
// name nor the Linux console's numbering.
int library_key(bool is_key_code, unsigned long key, const char* name = nullptr,
                TermFunctionKeys layout = TERM_FKEYS_XTERM) {
    return term_pc_code(term_library_key(is_key_code, key, name, layout));
}

// Characters arrive as Unicode and leave in the PC's code page, so a umlaut goes from 0xE4 to
// 0x84. F1 to F10 run on from 59, which makes F5 59 + 4 = 63, but F11 and F12 sit apart at 133 and
// 134. NUL is a key too, Ctrl-2, with the extended code 3.
TEST(TermKeysTest, KeysBecomePcCodes) {
    struct KeyCase {
        const char* name;
        bool is_key_code;
        // A curses key code or a Unicode character, depending on is_key_code. The same number
        // means different things: KEY_UP is the up arrow as a key code and nothing the PC knows as
        // a character.
        unsigned long key;
        int expected;
    };
    // clang-format off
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
        {"F13 is shifted F1", true, KEY_F(13), EXT + 0x54},
        {"mouse has no PC code but is a key", true, KEY_MOUSE, NONE},
        {"carriage return", false, '\r', 13},
        {"line feed is Ctrl-J, not Enter", false, '\n', 10},
        {"DEL is Backspace", false, 127, 8},
        {"ctrl-h is Backspace", false, 8, 8},
        {"escape", false, 27, 27},
        {"ctrl-c", false, 3, 3},
        {"ctrl-g", false, 7, 7},
        {"tab", false, '\t', 9},
        {"letter", false, 'a', 'a'},
        {"capital K is not the left arrow", false, 'K', 'K'},
        {"backslash", false, '\\', '\\'},
        {"a umlaut", false, 0x00E4, 0x84},
        {"sharp s", false, 0x00DF, 0xE1},
        {"light shade", false, 0x2591, 0xB0},
        {"pound sign", false, 0x00A3, 0x9C},
        {"euro sign is not in the code page: a key without a code", false, 0x20AC, NONE},
        {"cjk is not in the code page: a key without a code", false, 0x4E2D, NONE},
        {"NUL is Ctrl-2", false, 0, EXT + 3},
        {"a key code's number typed as a character", false, KEY_UP, NONE},
    };
    // clang-format on
    for (const KeyCase& c : cases) {
        EXPECT_EQ(library_key(c.is_key_code, c.key), c.expected) << c.name;
    }
}

// The digit ending an extended name is 1 plus a sum of 1 for Shift, 2 for Alt and 4 for Ctrl. kUP6
// is Shift and Ctrl and counts as Ctrl; kUP7 is Alt and Ctrl and counts as Alt. So Alt wins over
// Ctrl and Ctrl over Shift, and Shift alone leaves a cursor key's code unchanged.
TEST(TermKeysTest, ShiftCtrlAndAltKeysTheLibraryKnows) {
    struct NamedCase {
        const char* what;
        unsigned long key;  // a fixed key code, or one the name stands for
        // Null for the key codes curses.h fixes. For LEARNT the number says nothing, and the name
        // alone decides the key.
        const char* name;
        // Decides what function keys above F12 mean. The xterm layout counts in twelves: F13
        // starts Shift, F25 Ctrl, F37 Ctrl with Shift, F49 Alt and F61 Alt with Shift. KEY_F(53)
        // is thus the fifth Alt key, 0x68 + 4 = 0x6C. On the Linux console F13 to F20 are Shift
        // with F3 to F10, so KEY_F(13) gives 0x56 there and 0x54 under xterm.
        TermFunctionKeys layout;
        int expected;
    };
    // Extended key names come with key codes the library hands out at run time.
    constexpr unsigned long LEARNT = KEY_MAX + 1;
    // clang-format off
    const NamedCase cases[] = {
        {"shift up is up", KEY_SR, nullptr, TERM_FKEYS_XTERM, EXT + 72},
        {"shift down is down", KEY_SF, nullptr, TERM_FKEYS_XTERM, EXT + 80},
        {"shift left is left", KEY_SLEFT, nullptr, TERM_FKEYS_XTERM, EXT + 75},
        {"shift home is home", KEY_SHOME, nullptr, TERM_FKEYS_XTERM, EXT + 71},
        {"shift delete is delete", KEY_SDC, nullptr, TERM_FKEYS_XTERM, EXT + 83},
        {"shift tab", KEY_BTAB, nullptr, TERM_FKEYS_XTERM, EXT + 0x0F},
        {"keypad 7 is home", KEY_A1, nullptr, TERM_FKEYS_XTERM, EXT + 71},
        {"keypad 3 is page down", KEY_C3, nullptr, TERM_FKEYS_XTERM, EXT + 81},
        {"keypad 5 has no code", KEY_B2, nullptr, TERM_FKEYS_XTERM, NONE},
        {"ctrl up", LEARNT, "kUP5", TERM_FKEYS_XTERM, EXT + 0x8D},
        {"ctrl down", LEARNT, "kDN5", TERM_FKEYS_XTERM, EXT + 0x91},
        {"ctrl left", LEARNT, "kLFT5", TERM_FKEYS_XTERM, EXT + 0x73},
        {"ctrl right", LEARNT, "kRIT5", TERM_FKEYS_XTERM, EXT + 0x74},
        {"ctrl home", LEARNT, "kHOM5", TERM_FKEYS_XTERM, EXT + 0x77},
        {"ctrl end", LEARNT, "kEND5", TERM_FKEYS_XTERM, EXT + 0x75},
        {"ctrl page up", LEARNT, "kPRV5", TERM_FKEYS_XTERM, EXT + 0x84},
        {"ctrl page down", LEARNT, "kNXT5", TERM_FKEYS_XTERM, EXT + 0x76},
        {"ctrl insert", LEARNT, "kIC5", TERM_FKEYS_XTERM, EXT + 0x92},
        {"ctrl delete", LEARNT, "kDC5", TERM_FKEYS_XTERM, EXT + 0x93},
        {"alt up", LEARNT, "kUP3", TERM_FKEYS_XTERM, EXT + 0x98},
        {"alt down", LEARNT, "kDN3", TERM_FKEYS_XTERM, EXT + 0xA0},
        {"alt left", LEARNT, "kLFT3", TERM_FKEYS_XTERM, EXT + 0x9B},
        {"alt right", LEARNT, "kRIT3", TERM_FKEYS_XTERM, EXT + 0x9D},
        {"alt home", LEARNT, "kHOM3", TERM_FKEYS_XTERM, EXT + 0x97},
        {"alt end", LEARNT, "kEND3", TERM_FKEYS_XTERM, EXT + 0x9F},
        {"alt page up", LEARNT, "kPRV3", TERM_FKEYS_XTERM, EXT + 0x99},
        {"alt page down", LEARNT, "kNXT3", TERM_FKEYS_XTERM, EXT + 0xA1},
        {"alt insert", LEARNT, "kIC3", TERM_FKEYS_XTERM, EXT + 0xA2},
        {"alt delete", LEARNT, "kDC3", TERM_FKEYS_XTERM, EXT + 0xA3},
        {"shift up by name", LEARNT, "kUP", TERM_FKEYS_XTERM, EXT + 72},
        {"ctrl shift up is ctrl up", LEARNT, "kUP6", TERM_FKEYS_XTERM, EXT + 0x8D},
        {"ctrl alt up is alt up", LEARNT, "kUP7", TERM_FKEYS_XTERM, EXT + 0x98},
        {"an unknown shift state", LEARNT, "kUP9", TERM_FKEYS_XTERM, NONE},
        {"a name of no key here", LEARNT, "kxIN", TERM_FKEYS_XTERM, NONE},
        {"shift F10", KEY_F(22), nullptr, TERM_FKEYS_XTERM, EXT + 0x5D},
        {"shift F11", KEY_F(23), nullptr, TERM_FKEYS_XTERM, EXT + 0x87},
        {"shift F12", KEY_F(24), nullptr, TERM_FKEYS_XTERM, EXT + 0x88},
        {"ctrl F1", KEY_F(25), nullptr, TERM_FKEYS_XTERM, EXT + 0x5E},
        {"ctrl F11", KEY_F(35), nullptr, TERM_FKEYS_XTERM, EXT + 0x89},
        {"ctrl F12", KEY_F(36), nullptr, TERM_FKEYS_XTERM, EXT + 0x8A},
        {"ctrl shift F1 is ctrl F1", KEY_F(37), nullptr, TERM_FKEYS_XTERM, EXT + 0x5E},
        {"alt F1", KEY_F(49), nullptr, TERM_FKEYS_XTERM, EXT + 0x68},
        {"alt F5", KEY_F(53), nullptr, TERM_FKEYS_XTERM, EXT + 0x6C},
        {"alt F10", KEY_F(58), nullptr, TERM_FKEYS_XTERM, EXT + 0x71},
        {"alt F11", KEY_F(59), nullptr, TERM_FKEYS_XTERM, EXT + 0x8B},
        {"alt F12", KEY_F(60), nullptr, TERM_FKEYS_XTERM, EXT + 0x8C},
        {"alt shift F3 is alt F3", KEY_F(63), nullptr, TERM_FKEYS_XTERM, EXT + 0x6A},
        {"linux console: F13 is shift F3", KEY_F(13), nullptr, TERM_FKEYS_LINUX, EXT + 0x56},
        {"linux console: F20 is shift F10", KEY_F(20), nullptr, TERM_FKEYS_LINUX, EXT + 0x5D},
        {"linux console: no F21", KEY_F(21), nullptr, TERM_FKEYS_LINUX, NONE},
        {"linux console: F11 itself", KEY_F(11), nullptr, TERM_FKEYS_LINUX, EXT + 133},
    };
    // clang-format on
    for (const NamedCase& c : cases) {
        EXPECT_EQ(library_key(true, c.key, c.name, c.layout), c.expected) << c.what;
    }
}

// With Alt the PC reports the key's position, not its character, so x and X share 0x2D and ! gives
// the code of 1. Digits run from 0x78 for 1 to 0x80 for 9, and 0 follows at 0x81. A control
// character is taken back to its letter first: 0x18 is Ctrl-X, hence Alt-X. Space is the exception
// and stays a plain blank.
TEST(TermKeysTest, AnEscInFrontIsAlt) {
    struct AltCase {
        const char* what;
        bool is_key_code;
        unsigned long key;
        // NONE also for characters that have a code without Alt: a umlaut alone is 0x84, but no
        // key position is known for it.
        int expected;
    };
    // clang-format off
    const AltCase cases[] = {
        {"alt q", false, 'q', EXT + 0x10},        {"alt p", false, 'p', EXT + 0x19},
        {"alt a", false, 'a', EXT + 0x1E},        {"alt l", false, 'l', EXT + 0x26},
        {"alt z", false, 'z', EXT + 0x2C},        {"alt x", false, 'x', EXT + 0x2D},
        {"alt m", false, 'm', EXT + 0x32},        {"alt shift x is alt x", false, 'X', EXT + 0x2D},
        {"alt 1", false, '1', EXT + 0x78},        {"alt 5", false, '5', EXT + 0x7C},
        {"alt 9", false, '9', EXT + 0x80},        {"alt 0", false, '0', EXT + 0x81},
        {"alt minus", false, '-', EXT + 0x82},    {"alt equals", false, '=', EXT + 0x83},
        {"alt ! is alt 1", false, '!', EXT + 0x78},
        {"alt [", false, '[', EXT + 0x1A},        {"alt ]", false, ']', EXT + 0x1B},
        {"alt ;", false, ';', EXT + 0x27},        {"alt '", false, '\'', EXT + 0x28},
        {"alt `", false, '`', EXT + 0x29},        {"alt backslash", false, '\\', EXT + 0x2B},
        {"alt ,", false, ',', EXT + 0x33},        {"alt .", false, '.', EXT + 0x34},
        {"alt /", false, '/', EXT + 0x35},        {"alt space types a blank", false, ' ', ' '},
        {"alt esc", false, 27, EXT + 0x01},       {"alt backspace (DEL)", false, 127, EXT + 0x0E},
        {"alt backspace (ctrl-h)", false, 8, EXT + 0x0E},
        {"alt enter", false, '\r', EXT + 0x1C},   {"alt tab", false, '\t', EXT + 0xA5},
        {"ctrl alt x is alt x", false, 0x18, EXT + 0x2D},
        {"alt with a letter the PC lacks", false, 0x00E9, NONE},
        {"alt with a letter of the code page", false, 0x00E4, NONE},
        {"alt F5", true, KEY_F(5), EXT + 0x6C},   {"alt F12", true, KEY_F(12), EXT + 0x8C},
        {"alt up", true, KEY_UP, EXT + 0x98},     {"alt keypad enter", true, KEY_ENTER, EXT + 0xA6},
    };
    // clang-format on
    for (const AltCase& c : cases) {
        // The press is made without Alt first, as the library reports the key that follows the
        // Esc.
        const TermKeyPress press =
            term_library_key(c.is_key_code, c.key, nullptr, TERM_FKEYS_XTERM);
        // Function and cursor keys must end at the same codes as the library's own Alt keys: F5
        // with Alt gives 0x6C here, and KEY_F(53) gives it in the test above.
        EXPECT_EQ(term_pc_code(term_with_alt(press)), c.expected) << c.what;
    }
}

// The number after a semicolon is the shift state, counted as in the key names. In [1;5A the 5 is
// Ctrl and A the up arrow. In [120;3u the 120 is the character x and 3 is Alt, which gives 0x2D;
// [27;2;49~ has the state before the character, and Shift with 1 gives an exclamation mark. State
// 9 counts as Alt here, though the name kUP9 has no code.
TEST(TermKeysTest, SequencesTheLibraryLeftAlone) {
    struct SequenceCase {
        // The text without the Esc itself, which the caller has already taken; the failure message
        // puts it back.
        const char* after_escape;
        // Ctrl with a letter gives its control character, so [97;5u is 1, and Ctrl with 2 gives
        // the same code as a NUL. Ctrl with 1 has no PC code. An unfinished text such as [1;5
        // gives NONE as well, just like a complete report that is no key.
        int expected;
    };
    // clang-format off
    const SequenceCase cases[] = {
        // cursor keys, normal and application mode, and with shift states
        {"[A", EXT + 72},        {"OA", EXT + 72},        {"[1;2A", EXT + 72},
        {"[1;5A", EXT + 0x8D},   {"[1;3A", EXT + 0x98},   {"[1;9A", EXT + 0x98},
        {"[1;5B", EXT + 0x91},   {"[1;5D", EXT + 0x73},   {"[1;5C", EXT + 0x74},
        {"[1;5H", EXT + 0x77},   {"[1;5F", EXT + 0x75},   {"[H", EXT + 71},
        {"[1~", EXT + 71},       {"[4~", EXT + 79},       {"[7~", EXT + 71},
        {"[5;5~", EXT + 0x84},   {"[6;5~", EXT + 0x76},   {"[2;5~", EXT + 0x92},
        {"[3;5~", EXT + 0x93},   {"[5;3~", EXT + 0x99},   {"[3;3~", EXT + 0xA3},
        {"[Z", EXT + 0x0F},
        // function keys: xterm, VT220 and the Linux console
        {"OP", EXT + 59},        {"[1;2P", EXT + 0x54},   {"[1;5S", EXT + 0x61},
        {"[15~", EXT + 63},      {"[15;3~", EXT + 0x6C},  {"[15;2~", EXT + 0x58},
        {"[24;5~", EXT + 0x8A},  {"[23;3~", EXT + 0x8B},  {"[21~", EXT + 68},
        {"[[A", EXT + 59},       {"[[E", EXT + 63},       {"[25~", EXT + 0x56},
        {"[34~", EXT + 0x5D},
        // rxvt's shift states
        {"[a", EXT + 72},        {"Oa", EXT + 0x8D},      {"Od", EXT + 0x73},
        {"[2$", EXT + 82},       {"[2^", EXT + 0x92},
        // the keypad in application mode
        {"OM", 13},              {"Op", '0'},             {"Oy", '9'},
        {"Ok", '+'},             {"Oo", '/'},
        // keys reported by the extended keyboard protocols
        {"[27;5;9~", EXT + 0x94},  {"[9;5u", EXT + 0x94},   {"[9;3u", EXT + 0xA5},
        {"[120;3u", EXT + 0x2D},   {"[13;3u", EXT + 0x1C},  {"[13;5u", 10},
        {"[97;5u", 1},             {"[97;2u", 'A'},         {"[49;5u", NONE},
        {"[50;5u", EXT + 3},       {"[27;2;49~", '!'},
        // no key: mouse and terminal reports, numbers of no key, unfinished
        {"[<0;1;1M", NONE},      {"[?1;2c", NONE},        {"[99~", NONE},
        {"[1;5", NONE},          {"O", NONE},             {"X", NONE},
    };
    // clang-format on
    for (const SequenceCase& c : cases) {
        EXPECT_EQ(term_pc_code(term_sequence_key(c.after_escape)), c.expected)
            << "ESC " << c.after_escape;
    }
}

// Tells a reader whether to wait for more bytes. Digits and semicolons keep a sequence open and a
// letter or ~ closes it. A second [ does not close it, because the Linux console sends [[A for F1,
// while $ does, because rxvt ends its shifted keys with it.
TEST(TermKeysTest, WhereASequenceEnds) {
    struct OpenCase {
        const char* after_escape;
        // True while the closing byte is still to come. A lone O is open too, since it may begin
        // an application-mode key such as OA.
        bool open;
    };
    // clang-format off
    const OpenCase cases[] = {
        {"[", true},      {"[1", true},     {"[1;5", true},   {"[1;5A", false},
        {"[15~", false},  {"[[", true},     {"[[A", false},   {"[2$", false},
        {"O", true},      {"O5", true},     {"OA", false},    {"[<0;1;1M", false},
    };
    // clang-format on
    for (const OpenCase& c : cases) {
        EXPECT_EQ(term_sequence_open(c.after_escape), c.open) << "ESC " << c.after_escape;
    }
    // Digits alone would keep a sequence open for ever, so past some length it must count as
    // ended; 41 characters have to be beyond that limit. Otherwise a stream of such bytes would
    // hold up the keys behind it.
    EXPECT_FALSE(term_sequence_open("[" + std::string(40, '1'))) << "a sequence without end";
}

}  // namespace
