// Terminal keys to PC codes: which key a terminal's input stands for, then the PC
// keyboard's tables (platform/term_backend.h) for what the PC gives for it.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/term_keys.h"

#include <ncursesw/curses.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr char CSI_START = '[';
constexpr char SS3_START = 'O';
constexpr char RXVT_SHIFTED_END = '$';   // rxvt's editing keys with Shift: CSI 2 $
constexpr size_t LONGEST_SEQUENCE = 32;  // past this, input is no sequence of a key
constexpr int NO_PARAMETER = -1;

constexpr TermKeyPress UNKNOWN_PRESS = {TERM_PRESS_UNKNOWN, 0};

constexpr TermKeyPress character_press(int code, int modifiers = 0) { return {code, modifiers}; }

// --- the library's key codes ---

struct LibraryKey {
    int key;
    int named_key;
    int modifiers;
};
// clang-format off
const LibraryKey LIBRARY_KEYS[] = {
    {KEY_UP, TERM_KEY_UP, 0},            {KEY_SR, TERM_KEY_UP, TERM_MOD_SHIFT},
    {KEY_DOWN, TERM_KEY_DOWN, 0},        {KEY_SF, TERM_KEY_DOWN, TERM_MOD_SHIFT},
    {KEY_LEFT, TERM_KEY_LEFT, 0},        {KEY_SLEFT, TERM_KEY_LEFT, TERM_MOD_SHIFT},
    {KEY_RIGHT, TERM_KEY_RIGHT, 0},      {KEY_SRIGHT, TERM_KEY_RIGHT, TERM_MOD_SHIFT},
    {KEY_HOME, TERM_KEY_HOME, 0},        {KEY_SHOME, TERM_KEY_HOME, TERM_MOD_SHIFT},
    {KEY_END, TERM_KEY_END, 0},          {KEY_SEND, TERM_KEY_END, TERM_MOD_SHIFT},
    {KEY_PPAGE, TERM_KEY_PGUP, 0},       {KEY_SPREVIOUS, TERM_KEY_PGUP, TERM_MOD_SHIFT},
    {KEY_NPAGE, TERM_KEY_PGDN, 0},       {KEY_SNEXT, TERM_KEY_PGDN, TERM_MOD_SHIFT},
    {KEY_IC, TERM_KEY_INS, 0},           {KEY_SIC, TERM_KEY_INS, TERM_MOD_SHIFT},
    {KEY_DC, TERM_KEY_DEL, 0},           {KEY_SDC, TERM_KEY_DEL, TERM_MOD_SHIFT},
    {KEY_BTAB, TERM_KEY_TAB, TERM_MOD_SHIFT},
    {KEY_ENTER, TERM_KEY_KEYPAD_ENTER, 0},
    {KEY_BACKSPACE, TERM_KEY_BACKSPACE, 0},
    // The keypad's corners, where a terminal tells them apart.
    {KEY_A1, TERM_KEY_HOME, 0},          {KEY_A3, TERM_KEY_PGUP, 0},
    {KEY_C1, TERM_KEY_END, 0},           {KEY_C3, TERM_KEY_PGDN, 0},
};
// clang-format on

// The library's names of the cursor and editing keys it learns from a terminal's
// description with a shift state: the name, then a digit for the shift keys held (one
// more than the modifier bits; no digit is Shift), as in kUP5 for Ctrl-Up.
struct KeyName {
    const char* prefix;
    int named_key;
};
// clang-format off
const KeyName KEY_NAMES[] = {
    {"kUP", TERM_KEY_UP},     {"kDN", TERM_KEY_DOWN},   {"kLFT", TERM_KEY_LEFT},
    {"kRIT", TERM_KEY_RIGHT}, {"kHOM", TERM_KEY_HOME},  {"kEND", TERM_KEY_END},
    {"kPRV", TERM_KEY_PGUP},  {"kNXT", TERM_KEY_PGDN},  {"kIC", TERM_KEY_INS},
    {"kDC", TERM_KEY_DEL},
};
// clang-format on

constexpr int FUNCTION_KEYS = 12;  // F1-F12, each shift state's run
constexpr int XTERM_FUNCTION_KEYS = 63;
// xterm's runs of twelve, in order: the shift keys held for F1-F12, F13-F24, ...
constexpr int XTERM_FUNCTION_RUNS[] = {
    0,
    TERM_MOD_SHIFT,
    TERM_MOD_CTRL,
    TERM_MOD_CTRL | TERM_MOD_SHIFT,
    TERM_MOD_ALT,
    TERM_MOD_ALT | TERM_MOD_SHIFT,
};
constexpr int LINUX_SHIFTED_FIRST = 13;  // F13 is Shift-F3 on the Linux console
constexpr int LINUX_SHIFTED_LAST = 20;
constexpr int LINUX_SHIFT_OFFSET = 10;

TermKeyPress function_key(int number, TermFunctionKeys layout) {
    if (number < 1) return UNKNOWN_PRESS;
    if (number <= FUNCTION_KEYS) return term_named_press(TERM_KEY_F1 + number - 1);
    if (layout == TERM_FKEYS_LINUX) {
        if (number < LINUX_SHIFTED_FIRST || number > LINUX_SHIFTED_LAST) return UNKNOWN_PRESS;
        return term_named_press(TERM_KEY_F1 + number - LINUX_SHIFT_OFFSET - 1, TERM_MOD_SHIFT);
    }
    if (number > XTERM_FUNCTION_KEYS) return UNKNOWN_PRESS;
    const int index = number - 1;
    return term_named_press(TERM_KEY_F1 + index % FUNCTION_KEYS,
                            XTERM_FUNCTION_RUNS[index / FUNCTION_KEYS]);
}

TermKeyPress named_key_by_name(const char* name) {
    if (name == nullptr) return UNKNOWN_PRESS;
    for (const KeyName& entry : KEY_NAMES) {
        const size_t length = std::strlen(entry.prefix);
        if (std::strncmp(name, entry.prefix, length) != 0) continue;
        const char* rest = name + length;
        if (rest[0] == '\0') return term_named_press(entry.named_key, TERM_MOD_SHIFT);
        if (rest[0] >= '2' && rest[0] <= '8' && rest[1] == '\0')
            return term_named_press(entry.named_key, rest[0] - '1');
    }
    return UNKNOWN_PRESS;
}

// --- typed characters ---

// A character as typed: the keys that type a control code are named keys where the PC
// has them (Backspace, Tab, Enter, Esc); NUL is Ctrl-2 on a PC keyboard.
TermKeyPress typed_character(unsigned long character) {
    switch (character) {
    case 0: return character_press('2', TERM_MOD_CTRL);
    case CODE_BACKSPACE:
    case CODE_CTRL_BACKSPACE: return term_named_press(TERM_KEY_BACKSPACE);
    case CODE_TAB: return term_named_press(TERM_KEY_TAB);
    case CODE_ENTER: return term_named_press(TERM_KEY_ENTER);
    case CODE_ESC: return term_named_press(TERM_KEY_ESC);
    default: break;
    }
    if (character < 0x80) return character_press(static_cast<int>(character));
    const int code = cp437_from_unicode(static_cast<char32_t>(character));
    return code < 0 ? UNKNOWN_PRESS : character_press(code);
}

// --- the PC's codes for character keys ---

// Where a character stands on the keyboard: its row and place, and whether it is the
// key's shifted character.
bool find_key(int character, const TermKeyRow** row, int* place, bool* shifted) {
    if (character <= 0 || character >= 0x80) return false;
    for (const TermKeyRow& candidate : TERM_KEY_ROWS) {
        for (bool in_shifted : {false, true}) {
            const char* keys = in_shifted ? candidate.shifted : candidate.keys;
            if (const char* at = std::strchr(keys, character)) {
                *row = &candidate;
                *place = static_cast<int>(at - keys);
                *shifted = in_shifted;
                return true;
            }
        }
    }
    return false;
}

constexpr int CONTROL_CODE_MASK = 0x1F;
constexpr int FIRST_CONTROL_LETTER = 1;  // Ctrl-A
constexpr int LAST_CONTROL_LETTER = 26;  // Ctrl-Z

// The key that types a control code with Ctrl, unshifted ('a' for 1, '[' for 27).
int key_of_control_code(int code) {
    if (code >= FIRST_CONTROL_LETTER && code <= LAST_CONTROL_LETTER) return 'a' + code - 1;
    for (const TermCtrlKey& entry : TERM_CTRL_KEYS) {
        if (entry.code == code) return entry.key;
    }
    return -1;
}

int alt_character_code(int character) {
    if (character == ' ') return ' ';
    if (character < ' ') character = key_of_control_code(character);
    const TermKeyRow* row = nullptr;
    int place = 0;
    bool shifted = false;
    if (character < 0 || !find_key(character, &row, &place, &shifted)) return TERM_NO_PC_CODE;
    return term_extended_key(row->alt_scan_code + place);
}

int ctrl_character_code(int character) {
    if (character < ' ') return character;
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z'))
        return character & CONTROL_CODE_MASK;
    const TermKeyRow* row = nullptr;
    int place = 0;
    bool shifted = false;
    const int key = find_key(character, &row, &place, &shifted) ? row->keys[place] : character;
    for (const TermCtrlKey& entry : TERM_CTRL_KEYS) {
        if (entry.key == key) return entry.code;
    }
    return TERM_NO_PC_CODE;
}

// --- escape sequences ---

// Parameters of a control sequence: numbers separated by ';' (what follows a ':' in one
// is a detail no key here needs). A missing number is NO_PARAMETER.
std::vector<int> parameters(const std::string& text) {
    std::vector<int> values;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string field = text.substr(start, end - start);
        const size_t colon = field.find(':');
        const std::string number = field.substr(0, colon);
        values.push_back(number.empty() ? NO_PARAMETER : std::atoi(number.c_str()));
        start = end + 1;
    }
    return values;
}

int parameter(const std::vector<int>& values, size_t index) {
    return index < values.size() ? values[index] : NO_PARAMETER;
}

// The shift keys a sequence's modifier parameter names (1 or none: no shift key).
int modifiers_of(int parameter_value) { return parameter_value > 1 ? parameter_value - 1 : 0; }

// Cursor keys and F1-F4 by the final character of CSI and SS3 sequences.
struct FinalKey {
    char final_character;
    int named_key;
};
// clang-format off
const FinalKey CURSOR_FINALS[] = {
    {'A', TERM_KEY_UP},   {'B', TERM_KEY_DOWN}, {'C', TERM_KEY_RIGHT}, {'D', TERM_KEY_LEFT},
    {'H', TERM_KEY_HOME}, {'F', TERM_KEY_END},
    {'P', TERM_KEY_F1},   {'Q', TERM_KEY_F1 + 1}, {'R', TERM_KEY_F1 + 2}, {'S', TERM_KEY_F1 + 3},
};
// clang-format on

// rxvt's cursor keys with Shift (CSI a-d) and with Ctrl (SS3 a-d).
constexpr char RXVT_CURSOR_FINALS[] = "abcd";
constexpr int RXVT_CURSOR_KEYS[] = {TERM_KEY_UP, TERM_KEY_DOWN, TERM_KEY_RIGHT, TERM_KEY_LEFT};

// The keypad in application mode (SS3 j-y, X): the characters it types.
constexpr char KEYPAD_FINALS[] = "jklmnopqrstuvwxyX";
constexpr char KEYPAD_CHARACTERS[] = "*+,-./0123456789=";

// Keys by the number of a CSI sequence ending in '~' (and rxvt's '$', '^', '@').
struct NumberedKey {
    int number;
    int named_key;
    int modifiers;
};
// clang-format off
const NumberedKey NUMBERED_KEYS[] = {
    {1, TERM_KEY_HOME, 0},  {2, TERM_KEY_INS, 0},  {3, TERM_KEY_DEL, 0},
    {4, TERM_KEY_END, 0},   {5, TERM_KEY_PGUP, 0}, {6, TERM_KEY_PGDN, 0},
    {7, TERM_KEY_HOME, 0},  {8, TERM_KEY_END, 0},
    {11, TERM_KEY_F1, 0},     {12, TERM_KEY_F1 + 1, 0}, {13, TERM_KEY_F1 + 2, 0},
    {14, TERM_KEY_F1 + 3, 0}, {15, TERM_KEY_F1 + 4, 0}, {17, TERM_KEY_F1 + 5, 0},
    {18, TERM_KEY_F1 + 6, 0}, {19, TERM_KEY_F1 + 7, 0}, {20, TERM_KEY_F1 + 8, 0},
    {21, TERM_KEY_F1 + 9, 0}, {23, TERM_KEY_F1 + 10, 0}, {24, TERM_KEY_F1 + 11, 0},
    // VT220 and Linux console numbering: F13-F20 are Shift with F3-F10.
    {25, TERM_KEY_F1 + 2, TERM_MOD_SHIFT}, {26, TERM_KEY_F1 + 3, TERM_MOD_SHIFT},
    {28, TERM_KEY_F1 + 4, TERM_MOD_SHIFT}, {29, TERM_KEY_F1 + 5, TERM_MOD_SHIFT},
    {31, TERM_KEY_F1 + 6, TERM_MOD_SHIFT}, {32, TERM_KEY_F1 + 7, TERM_MOD_SHIFT},
    {33, TERM_KEY_F1 + 8, TERM_MOD_SHIFT}, {34, TERM_KEY_F1 + 9, TERM_MOD_SHIFT},
};
// clang-format on
constexpr int MODIFY_OTHER_KEYS_NUMBER = 27;  // CSI 27;m;k~: key k with shift keys m

// The Linux console's F1-F5: CSI [ A to CSI [ E.
constexpr char LINUX_FUNCTION_FINALS[] = "ABCDE";

// A key reported by its character code (Unicode) with its shift keys.
TermKeyPress reported_key(int code, int modifiers) {
    if (code < 0) return UNKNOWN_PRESS;
    TermKeyPress press = typed_character(static_cast<unsigned long>(code));
    if (press.key == TERM_PRESS_UNKNOWN) return press;
    if (press.key < TERM_PRESS_NAMED && (modifiers & TERM_MOD_SHIFT)) {
        // Shift is reported beside the unshifted character; the shifted one is typed.
        const TermKeyRow* row = nullptr;
        int place = 0;
        bool shifted = false;
        if (find_key(press.key, &row, &place, &shifted) && !shifted)
            press.key = static_cast<unsigned char>(row->shifted[place]);
    }
    press.modifiers |= modifiers;
    return press;
}

TermKeyPress ss3_key(const std::string& body, char final_character) {
    const int modifiers = modifiers_of(body.empty() ? NO_PARAMETER : std::atoi(body.c_str()));
    for (const FinalKey& entry : CURSOR_FINALS) {
        if (entry.final_character == final_character)
            return term_named_press(entry.named_key, modifiers);
    }
    if (final_character == 'M') return term_named_press(TERM_KEY_KEYPAD_ENTER, modifiers);
    if (const char* at = std::strchr(RXVT_CURSOR_FINALS, final_character))
        return term_named_press(RXVT_CURSOR_KEYS[at - RXVT_CURSOR_FINALS], TERM_MOD_CTRL);
    if (const char* at = std::strchr(KEYPAD_FINALS, final_character))
        return character_press(KEYPAD_CHARACTERS[at - KEYPAD_FINALS], modifiers);
    return UNKNOWN_PRESS;
}

TermKeyPress numbered_key(const std::vector<int>& values, char final_character) {
    const int number = parameter(values, 0);
    int modifiers = modifiers_of(parameter(values, 1));
    if (final_character == '~' && number == MODIFY_OTHER_KEYS_NUMBER)
        return reported_key(parameter(values, 2), modifiers);
    if (final_character == '$') modifiers |= TERM_MOD_SHIFT;
    if (final_character == '^') modifiers |= TERM_MOD_CTRL;
    if (final_character == '@') modifiers |= TERM_MOD_CTRL | TERM_MOD_SHIFT;
    for (const NumberedKey& entry : NUMBERED_KEYS) {
        if (entry.number == number)
            return term_named_press(entry.named_key, entry.modifiers | modifiers);
    }
    return UNKNOWN_PRESS;
}

TermKeyPress csi_key(const std::string& body, char final_character) {
    // Private forms (mouse reports, answers to queries) are no keys.
    if (!body.empty() && std::strchr("<=>?", body[0]) != nullptr) return UNKNOWN_PRESS;
    const std::vector<int> values = parameters(body);
    const int modifiers = modifiers_of(parameter(values, 1));
    for (const FinalKey& entry : CURSOR_FINALS) {
        if (entry.final_character == final_character)
            return term_named_press(entry.named_key, modifiers);
    }
    if (final_character == 'Z') return term_named_press(TERM_KEY_TAB, modifiers | TERM_MOD_SHIFT);
    if (final_character == 'u') return reported_key(parameter(values, 0), modifiers);
    if (const char* at = std::strchr(RXVT_CURSOR_FINALS, final_character))
        return term_named_press(RXVT_CURSOR_KEYS[at - RXVT_CURSOR_FINALS], TERM_MOD_SHIFT);
    if (std::strchr("~$^@", final_character) != nullptr)
        return numbered_key(values, final_character);
    return UNKNOWN_PRESS;
}

bool is_final_character(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

int term_pc_code(TermKeyPress press) {
    if (press.key == TERM_PRESS_UNKNOWN) return TERM_NO_PC_CODE;
    const bool alt = (press.modifiers & (TERM_MOD_ALT | TERM_MOD_META)) != 0;
    const bool ctrl = (press.modifiers & TERM_MOD_CTRL) != 0;
    const bool shift = (press.modifiers & TERM_MOD_SHIFT) != 0;
    if (press.key >= TERM_PRESS_NAMED) {
        const int named = press.key - TERM_PRESS_NAMED;
        if (named >= TERM_NAMED_KEY_COUNT) return TERM_NO_PC_CODE;
        const TermKeyCodes& codes = TERM_NAMED_KEYS[named];
        return alt ? codes.alt : ctrl ? codes.ctrl : shift ? codes.shift : codes.plain;
    }
    if (alt) return alt_character_code(press.key);
    if (ctrl) return ctrl_character_code(press.key);
    // With Shift the terminal has typed the shifted character already.
    return press.key;
}

TermKeyPress term_library_key(bool is_key_code, unsigned long key, const char* name,
                              TermFunctionKeys function_keys) {
    if (!is_key_code) return typed_character(key);
    for (const LibraryKey& entry : LIBRARY_KEYS) {
        if (static_cast<unsigned long>(entry.key) == key)
            return term_named_press(entry.named_key, entry.modifiers);
    }
    if (key >= static_cast<unsigned long>(KEY_F0) && key <= static_cast<unsigned long>(KEY_F(63)))
        return function_key(static_cast<int>(key - KEY_F0), function_keys);
    return named_key_by_name(name);
}

bool term_sequence_open(const std::string& after_escape) {
    if (after_escape.empty()) return true;
    if (after_escape.size() >= LONGEST_SEQUENCE) return false;
    const char first = after_escape[0];
    const char last = after_escape.back();
    if (first == CSI_START) {
        if (after_escape.size() == 1) return true;
        // The Linux console's function keys: "[[" and one letter.
        if (after_escape[1] == CSI_START) return after_escape.size() < 3;
        return !is_final_character(last) && last != RXVT_SHIFTED_END;
    }
    if (first == SS3_START) return after_escape.size() == 1 || (last >= '0' && last <= '9');
    return false;
}

TermKeyPress term_sequence_key(const std::string& after_escape) {
    if (after_escape.size() < 2 || term_sequence_open(after_escape)) return UNKNOWN_PRESS;
    const char first = after_escape[0];
    const char final_character = after_escape.back();
    if (!is_final_character(final_character) && final_character != RXVT_SHIFTED_END)
        return UNKNOWN_PRESS;
    const std::string body = after_escape.substr(1, after_escape.size() - 2);
    if (first == SS3_START) return ss3_key(body, final_character);
    if (first != CSI_START) return UNKNOWN_PRESS;
    if (after_escape.size() == 3 && after_escape[1] == CSI_START) {
        const char* at = std::strchr(LINUX_FUNCTION_FINALS, final_character);
        if (at == nullptr) return UNKNOWN_PRESS;
        return term_named_press(TERM_KEY_F1 + static_cast<int>(at - LINUX_FUNCTION_FINALS));
    }
    return csi_key(body, final_character);
}

TermKeyPress term_with_alt(TermKeyPress press) {
    press.modifiers |= TERM_MOD_ALT;
    return press;
}
