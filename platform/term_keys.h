// Keys as terminals send them, turned into the codes a PC keyboard gives: the terminal
// library's key codes and the names of its extended keys, escape sequences it left
// undecoded, an Esc in front of a key (Alt) and the meta bit. Pure functions; the
// terminal backend reads the keys and looks the codes up here.
#pragma once

#include <string>

#include "platform/term_backend.h"

// The shift keys held with a key, as terminals number them in their sequences (where
// the number sent is one more than the sum of these bits).
constexpr int TERM_MOD_SHIFT = 1;
constexpr int TERM_MOD_ALT = 2;
constexpr int TERM_MOD_CTRL = 4;
constexpr int TERM_MOD_META = 8;  // taken as Alt

// A key: a character key, by the CP437 code it types (control codes included); a named
// key, TERM_PRESS_NAMED + its TermNamedKey; or TERM_PRESS_UNKNOWN, a key the PC keyboard
// has no counterpart of. With the shift keys held.
constexpr int TERM_PRESS_NAMED = 0x100;
constexpr int TERM_PRESS_UNKNOWN = -1;
struct TermKeyPress {
    int key;
    int modifiers;
};

constexpr TermKeyPress term_named_press(int named_key, int modifiers = 0) {
    return {TERM_PRESS_NAMED + named_key, modifiers};
}

// The code the PC gives for a key press (TERM_NO_PC_CODE where it gives none).
int term_pc_code(TermKeyPress press);

// How a terminal numbers the function keys it sends with a shift key held.
enum TermFunctionKeys {
    // xterm and its kind: F13-F24 are Shift with F1-F12, F25-F36 Ctrl, F37-F48
    // Ctrl-Shift, F49-F60 Alt, F61-F63 Alt-Shift.
    TERM_FKEYS_XTERM,
    // The Linux console: F13-F20 are Shift with F3-F10 (Shift-F1 and Shift-F2 send F11
    // and F12 themselves).
    TERM_FKEYS_LINUX,
};

// A key the terminal library read: a key code when is_key_code (name: the library's
// name for it, which is all that tells the keys it learnt from the terminal's
// description, such as "kUP5"; may be null), else a typed character (Unicode).
TermKeyPress term_library_key(bool is_key_code, unsigned long key, const char* name,
                              TermFunctionKeys function_keys);

// The key a sequence after Esc stands for ("[1;5A", "OP", "[15;3~"), in the forms that
// xterm, the Linux console, rxvt and screen send, and the key reports of the extended
// keyboard protocols (CSI 27;m;k~ and CSI k;m u). TERM_PRESS_UNKNOWN when it is none.
TermKeyPress term_sequence_key(const std::string& after_escape);
// True while `after_escape` ("[" or "O" and what followed) has not reached the final
// character of a sequence.
bool term_sequence_open(const std::string& after_escape);

// The same key with Alt held: what an Esc in front of it, or the meta bit, means.
TermKeyPress term_with_alt(TermKeyPress press);
