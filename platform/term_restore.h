// Giving the terminal back: the one restoring function, called on the normal way out and
// from the handler of every signal that ends the program, and a stop from outside that
// gives the terminal back until the program goes on. What the handlers need is handed
// over beforehand, so that they only call tcsetattr and write.
#pragma once

#include <termios.h>

#include <cstddef>

// Chooses the signals to handle: every one whose default action ends the program except
// SIGXFSZ, which the program ignores (a file size limit is a write error), and the stop
// from outside; not those ignored when the program started (nohup, a shell's background
// job). Call before anything puts handlers of its own in place.
void term_restore_choose_signals();
// The terminal is taken: `shell` holds the modes to give back (null when unknown) and
// `leave` the bytes that give the screen back (keypad off, cursor and colours as they
// were, the user's screen). Installs the handlers and, once, the exit hook.
void term_restore_take(const struct termios* shell, const char* leave, size_t length);
// The keyboard modes in use now (the program's, or a child's while it runs): put back
// when the program goes on after a stop.
void term_restore_modes_in_use(const struct termios& modes);
// Whether the terminal is taken and not given back.
bool term_restore_taken();
// Gives the terminal back if it is taken: shell modes, then the leaving bytes. Safe in
// a signal handler.
void term_restore_terminal();
// True, once, after the program went on from a stop: the terminal has the program's
// modes again, but its screen is the user's until the program takes it back.
bool term_restore_screen_lost();
// Writes all the bytes to the terminal, as far as it takes them. Safe in a signal handler.
void term_write_all(const char* bytes, size_t length);
