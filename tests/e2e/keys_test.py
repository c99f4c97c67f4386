#!/usr/bin/env python3
"""Keys as a PC reports them, typed into a real terminal: Alt with a letter, a digit or
a function key, Ctrl and Shift with the cursor keys, Shift-Tab. In the main menu, the
Install/Extract submenu, a message box and the directory field, each does what the
PC's code for it does there: Shift with an arrow moves like the arrow, the others are
extended keys a menu and the field pass over, Alt-] is 0 then 27 and so Esc to a menu,
any of them closes a message box. Ctrl-J in the field is a character, not Enter, and
Ctrl-G rings the terminal's bell. On TERM=screen, whose description lacks the keys with
shift states, the same keys arrive as sequences the switcher decodes itself."""

import sys

from demo_drive import Drive
from suite import BuildTestCase, main
from switcher_session import (DOOM_DIR, INSTALL_EXTRACT, INSTALL_HELP, MAIN_HELP, SOUND_DIR,
                              SOUND_PROMPT, Switcher)
from tmux_driver import expect

# Extended keys with no meaning in a menu or the field: Alt-X, Alt-5, Ctrl-Left,
# Shift-Tab, Alt-F5, Ctrl-Up, Alt-Enter.
PASSED_OVER = ["M-x", "M-5", "C-Left", "BTab", "M-F5", "C-Up", "M-Enter"]
NO_PC_CODE = "1bc3a9"  # Esc and an e acute: Alt with a letter the PC keyboard lacks


class KeysTest(BuildTestCase):

    def test_the_main_menu_passes_over_extended_keys_and_moves_with_shifted_arrows(self):
        for term_name in ("xterm-256color", "screen"):
            with self.subTest(TERM=term_name), Drive(self.build, "keys-menu") as drive, \
                    Switcher("keys-menu", drive, term=term_name) as switcher:
                term = switcher.terminal
                switcher.start()
                switcher.highlight(SOUND_DIR)
                term.keys(*PASSED_OVER)
                term.keys("S-Down")
                term.wait_for_row(25, MAIN_HELP[DOOM_DIR])
                expect("Main Menu" in term.lines()[12], "the main menu is gone after %s" % PASSED_OVER)
                term.keys("S-Up")
                term.wait_for_row(25, MAIN_HELP[SOUND_DIR])
                switcher.entry = SOUND_DIR
                expect(switcher.leave("Escape") == 0, "Esc did not end the switcher")

    def test_the_submenu_passes_over_extended_keys_and_takes_alt_bracket_as_esc(self):
        with Drive(self.build, "keys-chooser") as drive, Switcher("keys-chooser", drive) as switcher:
            term = switcher.terminal
            switcher.start()
            switcher.choose(INSTALL_EXTRACT)
            term.wait_for("the Install/Extract submenu",
                          lambda lines: "Install/Extract" in lines[15] and INSTALL_HELP in lines[24])
            term.keys(*PASSED_OVER)
            term.keys("S-Down")
            term.wait_for_row(25, "Extract DOOM sounds to your sound directory")
            term.keys("M-]")
            term.wait_for("the main menu back after Alt-]",
                          lambda lines: "Install/Extract" not in lines[15]
                          and MAIN_HELP[INSTALL_EXTRACT] in lines[24])
            expect(switcher.leave("Escape") == 0, "Esc did not end the switcher")

    def test_any_key_closes_a_message_box_and_leaves_its_code_for_the_menu(self):
        with Drive(self.build, "keys-box") as drive, Switcher("keys-box", drive) as switcher:
            term = switcher.terminal
            switcher.start()
            switcher.type_directory(DOOM_DIR, "nowhere", "NOWHERE")
            for key in ["M-x", "C-Left", "BTab", "M-F5", "H:" + NO_PC_CODE]:
                switcher.choose(INSTALL_EXTRACT)
                term.wait_for_row(25, INSTALL_HELP)
                term.keys("Enter")
                term.wait_for_text("Cannot find DOOM.WAD")
                if key.startswith("H:"):
                    term.tmux("send-keys", "-t", "wws", "-H", *split_hex(key[2:]))
                else:
                    term.keys(key)
                term.wait_for("the box closed by %s, the main menu back" % key,
                              lambda lines: not any("Cannot find DOOM.WAD" in l for l in lines)
                              and MAIN_HELP[INSTALL_EXTRACT] in lines[24])
            expect(switcher.leave("Escape") == 0, "Esc did not end the switcher")

    def test_the_directory_field_passes_over_extended_keys_and_takes_ctrl_j_and_ctrl_g(self):
        with Drive(self.build, "keys-field") as drive, Switcher("keys-field", drive) as switcher:
            term = switcher.terminal
            switcher.start()
            expect(term.flag("window_bell_flag") == "0", "the bell rang before anything was typed")
            switcher.choose(SOUND_DIR)
            term.wait_for_row(25, SOUND_PROMPT)
            term.type("abc")
            term.keys("S-Left")  # as Left: erases the c
            term.keys(*[k for k in PASSED_OVER if k != "M-Enter"])
            term.wait_for("the field showing ab",
                          lambda lines: lines[6][37:63] == "ab" + " " * 24)
            term.keys("C-g")
            term.wait_for("the bell", lambda lines: term.flag("window_bell_flag") == "1")
            term.keys("C-j")
            term.wait_for("the field still open after Ctrl-J", lambda lines: SOUND_PROMPT in lines[24])
            term.keys("Enter")
            term.wait_for_row(25, MAIN_HELP[SOUND_DIR])
            switcher.wait_panel(SOUND_DIR, "AB" + " " * 24)
            expect(switcher.leave("Escape") == 0, "Esc did not end the switcher")


def split_hex(text):
    return [text[i:i + 2] for i in range(0, len(text), 2)]


if __name__ == "__main__":
    sys.exit(main())
