// One run of the switcher on an open console: the main screen, the main loop over the
// five main-menu entries, and the exit banner.
#pragma once

// Fills the menu tables and puts up the main screen: text mode, hidden cursor, the
// stored image, the version in the title bar, the panel's values and the main menu.
void show_main_screen();
// Asks the main menu until Esc, or until an operation has run; starts each time at
// the entry chosen last.
void run_main_loop();
// Resets the console, clears the screen and prints the banner on rows 1-9, leaving
// the cursor at column 1 of row 10.
void show_exit_banner();
// The whole run: main screen, main loop, banner. Returns the exit status, always 0.
// Leaving from a key wait where the screen cannot be shown (Esc at the notice of a
// terminal too small for it) shows the banner too and ends the program with status 0.
int run_switcher();
